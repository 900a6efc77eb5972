// The plot expression editor, the annotation editors, the step selection, the integration
// displays and the context menu, opened over the viewer's fixtures and driven through their
// controls.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <cstring>

#include "dialogs/qt/annoteditors.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/stepseldialog.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/traceintegration.h"
#include "dialogs/traceintegral.h"
#include "foundation/miscutil.h"
#include "plotdlgfixture.h"
#include "viewer/annot.h"
#include "waveform/stepinfo.h"

namespace {

QAction* Find(QMenu* menu, const char* title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return a;
        if (a->menu())
            if (QAction* inner = Find(a->menu(), title)) return inner;
    }
    return nullptr;
}

TEST_F(PlotDialogsTest, ExpressionEditorCleansCompilesAndApplies) {
    Open("flat5", {"V(out)", "V(in)"});
    sPane* p = pane();
    p->m_traces[0].flags &= ~kColorBits;  // colour word 0
    const uint32_t history = doc.m_view.m_histIdx;
    dialogs->OpenExpressionEditor(p, 0, TraceText(p->m_traces[0]), 0);
    PlotExpressionEditor* d = dialogs->m_thePlotExpressionEditor;
    ASSERT_TRUE(d->isRunning());
    EXPECT_EQ(d->m_popUp->currentIndex(), 0);
    // Escape cancels: nothing changes.
    QTest::keyClick(d->m_textView, Qt::Key_Escape);
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    // Blanks and line breaks go; Return accepts; the unchanged colour item stores word 1.
    dialogs->OpenExpressionEditor(p, 0, TraceText(p->m_traces[0]), 0);
    d->m_textView->setPlainText(" V(out) *\n 2 ");
    d->m_textView->moveCursor(QTextCursor::End);
    QTest::keyClick(d->m_textView, Qt::Key_Return);
    EXPECT_FALSE(d->isRunning());
    EXPECT_STREQ(p->m_traces[0].expression, "V(out)*2");
    EXPECT_EQ(p->m_traces[0].flags & kColorBits, 1u);
    EXPECT_EQ(doc.m_view.m_histIdx, history + 1);
    // An expression that does not compile keeps the dialog open with its message.
    dialogs->OpenExpressionEditor(p, 0, TraceText(p->m_traces[0]), 0);
    d->m_textView->setPlainText("V(nowhere) + 1");
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(d->m_textView->toPlainText(), "V(nowhere)+1");
    d->OnCancel();
    EXPECT_STREQ(p->m_traces[0].expression, "V(out)*2");
    // The variable's own name turns the trace back into that variable.
    dialogs->OpenExpressionEditor(p, 0, TraceText(p->m_traces[0]), 0);
    d->m_textView->setPlainText("v(out)");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_traces[0].expression, nullptr);
    EXPECT_STREQ(TraceText(p->m_traces[0]), "V(out)");
    // Only a new colour: one undo step, the axes stay.
    const double low = p->m_Ylow[0], high = p->m_Yhigh[0];
    const uint32_t before = doc.m_view.m_histIdx;
    dialogs->OpenExpressionEditor(p, 0, TraceText(p->m_traces[1]), 1);
    d->m_popUp->setCurrentIndex(5);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_traces[1].flags & kColorBits, 6u);
    EXPECT_EQ(doc.m_view.m_histIdx, before + 1);
    EXPECT_EQ(p->m_Ylow[0], low);
    EXPECT_EQ(p->m_Yhigh[0], high);
    // A trace index that no longer exists is ignored.
    dialogs->OpenExpressionEditor(p, 0, "V(in)", 7);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_Ntraces, 2);
}

TEST(AnnotationMenus, JustificationBothWaysAndUnits) {
    struct Case {
        int code, item;
        bool vertical;
    };
    for (const Case c : {Case{1, 0, false}, Case{2, 1, false}, Case{16, 2, false}, Case{4, 3, false},
                         Case{8, 4, false}, Case{40, 0, true}, Case{36, 1, true}, Case{48, 2, true},
                         Case{33, 3, true}, Case{34, 4, true}}) {
        EXPECT_EQ(JustifyItem(c.code), c.item) << c.code;
        EXPECT_EQ(JustifyCode(c.item, c.vertical), c.code) << c.code;
    }
    sPane p;
    p.m_NYaxes = 2;
    std::strcpy(p.m_YUnitAbbrev[0], "V");
    std::strcpy(p.m_YUnitAbbrev[1], "Ohm");
    const UnitMenu m = BuildUnitMenu(&p, "ohm");
    EXPECT_EQ(m.selected, 1);
    EXPECT_TRUE(m.enabled);
    p.m_NYaxes = 1;
    EXPECT_FALSE(BuildUnitMenu(&p, "V").enabled);
}

TEST_F(PlotDialogsTest, TextAnnotationEditorRangesJustificationAndUnits) {
    Open("flat5", {"V(out)", "I(R1)"});
    sPane* p = pane();
    ASSERT_GE(p->m_NYaxes, 2);
    std::strcpy(p->m_YUnitAbbrev[1], "Ohm");
    sAnnoText t;
    t.color = 20;
    t.justify = 36;
    t.text = copy("note");
    std::strcpy(t.units, "V");
    AppendAnnotation(p, t);
    dialogs->OpenAnnotation(p, int(AnnoKind::Text), 0);
    AnnoTextEditor* d = dialogs->m_theAnnoTextEditor;
    ASSERT_TRUE(d->isRunning());
    EXPECT_EQ(d->m_colorPopUp->currentIndex(), 12);  // 20 shows as 13
    EXPECT_TRUE(d->m_vertical->isChecked());
    EXPECT_EQ(d->m_justPupUp->currentIndex(), 1);
    EXPECT_EQ(d->m_unitPopUp->itemText(1), QString(QChar(0x03A9)));
    EXPECT_TRUE(d->m_unitPopUp->isEnabled());
    // OK without changes gives 36 again; the colour comes back in range.
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_texts[0].justify, 36);
    EXPECT_EQ(p->m_texts[0].color, 13);
    // The unit menu gives "Ohm" back; a new text takes it and is held for placing.
    p->m_texts[0].color = 0;
    dialogs->OpenAnnotation(p, int(AnnoKind::Text), 0);
    EXPECT_EQ(d->m_colorPopUp->currentIndex(), 0);  // 0 shows as 1
    d->m_unitPopUp->setCurrentIndex(1);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(d->m_UnitAbbrev, "Ohm");
    // Cancel leaves the text and takes the undo step back.
    const uint32_t history = doc.m_view.m_histIdx;
    dialogs->OpenAnnotation(p, int(AnnoKind::Text), 0);
    Type(d->m_text, "other");
    d->OnCancel();
    EXPECT_STREQ(p->m_texts[0].text, "note");
    EXPECT_EQ(doc.m_view.m_histIdx, history);
}

TEST_F(PlotDialogsTest, GraphicAnnotationEditorPreviewsCancelsAndReports) {
    Open("flat5", {"V(out)"});
    sPane* p = pane();
    sAnnoShape line;
    line.color = 3;
    line.style = 0;
    std::strcpy(line.units, "V");
    AppendAnnotation(p, AnnoKind::Line, line);
    const uint32_t history = doc.m_view.m_histIdx;
    dialogs->OpenAnnotation(p, int(AnnoKind::Line), 0);
    AnnoGraphicEditor* d = dialogs->m_theAnnoGraphicEditor;
    ASSERT_TRUE(d->isRunning());
    EXPECT_EQ(d->m_title->text(), "Edit Line Properties");
    EXPECT_FALSE(d->m_unitPopUp->isEnabled());  // one unit
    // A new colour shows at once; Cancel puts the old one back and leaves no undo step.
    const int drawn = redraws;
    d->m_colorPopUp->setCurrentIndex(6);
    d->OnColorChange();
    EXPECT_EQ(p->m_lines[0].color, 7);
    EXPECT_GT(redraws, drawn);
    d->OnCancel();
    EXPECT_EQ(p->m_lines[0].color, 3);
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    // OK without a change answers 0 and leaves no undo step.
    dialogs->OpenAnnotation(p, int(AnnoKind::Line), 0);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(d->result(), 0);
    EXPECT_EQ(doc.m_view.m_histIdx, history);
    // A new line type is kept with its undo step.
    dialogs->OpenAnnotation(p, int(AnnoKind::Line), 0);
    d->m_lineTypePopUp->setCurrentIndex(2);
    d->OnLineTypeChange();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(p->m_lines[0].style, 2);
    EXPECT_EQ(doc.m_view.m_histIdx, history + 1);
}

TEST_F(PlotDialogsTest, StepSelectionChoosesRunsForThePanes) {
    Open("stepped", {"V(out)"});
    ASSERT_TRUE(doc.m_stepinfo);
    const int runs = doc.m_stepinfo->nRuns;
    ASSERT_GE(runs, 2);
    // One pane: the apply-to-all box is hidden.
    dialogs->OnSelectSteps();
    SelectSteps* d = dialogs->m_theSelectSteps;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_TRUE(d->m_applyAll->isHidden());
    EXPECT_EQ(d->m_tableView->rowCount(), runs);
    EXPECT_EQ(d->m_tableView->item(0, 0)->text(), "0");
    // OK with no row: its message, and the flags stay.
    d->m_tableView->clearSelection();
    alerts.clear();
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(d->isRunning());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No steps are selected.");
    for (int r = 0; r < runs; r++) EXPECT_EQ(pane()->m_stepFlags[r], 1);
    // Row 1 only.
    d->m_tableView->selectRow(1);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(d->isRunning());
    for (int r = 0; r < runs; r++) EXPECT_EQ(pane()->m_stepFlags[r], r == 1 ? 1 : 0) << r;
    // With a second pane the box shows, on; the choice goes to every pane.
    doc.m_view.AddPane();
    doc.m_view.m_activePane = 0;
    dialogs->OnSelectSteps();
    EXPECT_FALSE(d->m_applyAll->isHidden());
    EXPECT_TRUE(d->m_applyAll->isChecked());
    d->m_tableView->clearSelection();
    d->m_tableView->selectRow(0);
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_TRUE(pane(1)->m_stepFlags);
    for (int r = 0; r < runs; r++) EXPECT_EQ(pane(1)->m_stepFlags[r], r == 0 ? 1 : 0) << r;
    // A run that replaces the step table closes the sheet without change.
    dialogs->OnSelectSteps();
    sStepInfo* table = doc.m_stepinfo;
    doc.m_stepinfo = nullptr;
    d->ClickColumn(0);
    EXPECT_FALSE(d->isRunning());
    doc.m_stepinfo = table;
}

TEST_F(PlotDialogsTest, IntegrationDisplaysShowTheirRowsAndDismissOnKeys) {
    Open("flat5", {"V(out)"});
    IntegrationResult r;
    r.kind = IntegrationResult::Waveform;
    r.title = "V(out)", r.start = "0s", r.end = "1ms", r.ave = "2.5V", r.rms = "3V";
    dialogs->ShowIntegration(r);
    WaveformIntegrationDisplay* w = dialogs->m_theWaveformIntegrationDisplay;
    ASSERT_TRUE(w && w->isRunning());
    EXPECT_EQ(w->m_rmsLabel->text(), "RMS:");
    EXPECT_FALSE(w->m_rmsField->isHidden());
    EXPECT_EQ(w->m_aveField->text(), "2.5V");
    QTest::keyClick(w, Qt::Key_A);
    EXPECT_FALSE(w->isRunning());
    // A power trace against time: the row is the integral in joules.
    r.noRMS = true, r.energy = true, r.rms = "1mJ";
    dialogs->ShowIntegration(r);
    EXPECT_EQ(w->m_rmsLabel->text(), "Integral:");
    EXPECT_EQ(w->m_rmsField->text(), "1mJ");
    // Command alone does not dismiss it; Shift does.
    QTest::keyClick(w, Qt::Key_Meta);
    EXPECT_TRUE(w->isRunning());
    QTest::keyClick(w, Qt::Key_Shift);
    EXPECT_FALSE(w->isRunning());
    // Another unit: the row is hidden.
    r.energy = false;
    dialogs->ShowIntegration(r);
    EXPECT_TRUE(w->m_rmsField->isHidden());
    w->OnOK();
    // Command dismisses the bandwidth display.
    r.kind = IntegrationResult::Bandwidth;
    r.reference = "1V @ 1KHz", r.bw = "1KHz", r.powerBW = "1KHz";
    dialogs->ShowIntegration(r);
    BandwidthIntegrationDisplay* b = dialogs->m_theBandwidthIntegrationDisplay;
    ASSERT_TRUE(b->isRunning());
    EXPECT_EQ(b->m_refField->text(), "1V @ 1KHz");
    QTest::keyClick(b, Qt::Key_Meta);
    EXPECT_FALSE(b->isRunning());
    // A message instead of a display.
    r.kind = IntegrationResult::Message;
    r.message = "Parametric plots can't be integrated.";
    alerts.clear();
    dialogs->ShowIntegration(r);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], r.message);
}

TEST_F(PlotDialogsTest, ContextMenuItemsFollowThePlot) {
    Open("flat5", {"V(out)"});
    doc.m_view.LayoutPanes({0, 0, 800, 500});
    const ViewRect r = pane()->m_plotRect;
    dialogs->m_rightMouseDown = {r.x + r.width / 2, r.y + r.height / 2};
    QMenu* menu = dialogs->BuildContextMenu();
    for (const char* title : {"Zoom to Fit", "Autorange Y-Axis", "Grid", "Mark Data Points", "Select Steps", "FFT",
                              "Reload Plot Settings", "Control Panel", "Add Traces", "Add Plot Pane", "Delete Pane",
                              "Sync Horizontal Axes", "Text", "Arrow", "Line", "Rectangle", "Circle",
                              "Cursor Position", "Move", "Drag", "Delete", "Duplicate", "Undo", "Redo"})
        EXPECT_TRUE(Find(menu, title)) << title;
    EXPECT_FALSE(Find(menu, "Delete Pane")->isEnabled());  // one pane
    EXPECT_FALSE(Find(menu, "Select Steps")->isEnabled());  // not stepped
    EXPECT_TRUE(Find(menu, "FFT")->isEnabled());
    EXPECT_FALSE(Find(menu, "Control Panel")->isEnabled());
    // The grid item toggles the pane's grid, and shows it checked afterwards.
    Find(menu, "Grid")->trigger();
    EXPECT_EQ(pane()->m_GridStyle, 1);
    menu = dialogs->BuildContextMenu();
    EXPECT_TRUE(Find(menu, "Grid")->isChecked());
    // A second pane, then the delete item removes the pane under the click.
    Find(menu, "Add Plot Pane")->trigger();
    EXPECT_EQ(doc.m_view.m_Npanes, 2);
    menu = dialogs->BuildContextMenu();
    ASSERT_TRUE(Find(menu, "Delete Pane")->isEnabled());
    doc.m_view.LayoutPanes({0, 0, 800, 500});
    const ViewRect top = pane(1)->m_plotRect;
    dialogs->m_rightMouseDown = {top.x + top.width / 2, top.y + top.height / 2};
    Find(dialogs->BuildContextMenu(), "Delete Pane")->trigger();
    EXPECT_EQ(doc.m_view.m_Npanes, 1);
    // The lock item copies the active pane's horizontal axis when it comes on.
    doc.m_view.m_lockHorzAxis = 0;
    doc.m_view.AddPane();
    pane(1)->m_Xlow = 7, pane(1)->m_Xhigh = 9;
    doc.m_view.m_activePane = 0;
    Find(dialogs->BuildContextMenu(), "Sync Horizontal Axes")->trigger();
    EXPECT_EQ(doc.m_view.m_lockHorzAxis, 1);
    EXPECT_EQ(pane(1)->m_Xlow, pane(0)->m_Xlow);
    EXPECT_EQ(pane(1)->m_Xhigh, pane(0)->m_Xhigh);
    // The Add Traces item opens its dialog.
    Find(dialogs->BuildContextMenu(), "Add Traces")->trigger();
    ASSERT_TRUE(dialogs->m_theAddTrace);
    EXPECT_TRUE(dialogs->m_theAddTrace->isRunning());
}

TEST_F(PlotDialogsTest, ANewRunClosesTheOpenSheetsWithoutChange) {
    Open("flat5", {"V(out)"});
    dialogs->OpenVertical(pane(), 0);
    VerticalPlotLimits* d = dialogs->m_theVerticalPlotLimits;
    Type(d->m_topField, "100");
    const double high = pane()->m_Yhigh[0];
    ASSERT_TRUE(doc.MarchRestart(doc.m_path.c_str()));
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(pane()->m_Yhigh[0], high);
    // The sheets of a window that goes end as well.
    dialogs->AddTraces();
    AddTrace* add = dialogs->m_theAddTrace;
    dialogs.reset();
    EXPECT_FALSE(add->isRunning());
}

TEST_F(PlotDialogsTest, LockingOnANyquistSourceMakesEveryPaneNyquist) {
    Open("lowpass", {"V(out)"});
    doc.m_view.AddPane();
    pane(1)->m_Representation = 0;
    pane(0)->m_Representation = 1;
    dialogs->CopyHorzAxis(pane(0));
    EXPECT_EQ(pane(1)->m_Representation, 1);
    EXPECT_EQ(pane(1)->m_LogX, 0);
    EXPECT_EQ(pane(1)->m_PltMag, 1);
    EXPECT_EQ(pane(1)->m_PltPhi, 0);
}

}  // namespace
