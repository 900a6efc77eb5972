// The right click on the waveform window's plot, as the user gives it: on an axis it opens
// the axis dialog, on a trace label the expression editor, elsewhere the context menu, whose
// items act on the plot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/rawdocument.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "testpaths.h"
#include "viewer/cursor.h"
#include "viewer/paneengine.h"
#include "viewer/qt/plotwidget.h"

namespace fs = std::filesystem;

namespace {

class PlotRightClick : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvena-plotXXXXXX";
        dir = mkdtemp(pattern);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "flat5.raw", dir / "flat5.raw");
        std::string error;
        doc = dynamic_cast<RAWdocument*>(OpenDocument((dir / "flat5.raw").string(), "RAWdocument", false, &error));
        ASSERT_TRUE(doc) << error;
        // The new window asks what to plot.
        for (int i = 0; i < 100 && !(doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning()); i++)
            QApplication::processEvents();
        AddTrace* add = doc->m_dialogs->m_theAddTrace;
        ASSERT_TRUE(add && add->isRunning());
        add->m_expressions->setText("V(out)");
        QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
        doc->m_plot->grab();  // lays the panes out
    }
    void TearDown() override {
        if (doc) doc->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A right click at a point of the plot given in view coordinates (y up).
    void RightClick(double x, double y) {
        const QPoint at(int(x), doc->m_plot->height() - int(y));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, doc->m_plot->mapToGlobal(at));
        QApplication::sendEvent(doc->m_plot, &event);
    }
    sPane* pane() { return doc->m_doc.m_view.Pane(0); }

    fs::path dir;
    RAWdocument* doc = nullptr;
    std::vector<std::string> alerts;
};

TEST_F(PlotRightClick, TheLeftAxisOpensItsLimits) {
    const ViewRect r = pane()->m_plotRect;
    const double high = pane()->m_Yhigh[0];
    RightClick(r.x - 8, r.y + r.height / 2);
    VerticalPlotLimits* d = doc->m_dialogs->m_theVerticalPlotLimits;
    ASSERT_TRUE(d && d->isRunning());
    d->m_topField->setText("12");
    d->OnCancel();
    EXPECT_EQ(pane()->m_Yhigh[0], high);
    RightClick(r.x - 8, r.y + r.height / 2);
    d->m_topField->setText("12");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(pane()->m_Yhigh[0], 12);
}

TEST_F(PlotRightClick, TheHorizontalAxisOpensItsLimits) {
    const ViewRect r = pane()->m_plotRect;
    RightClick(r.x + r.width / 2, r.y - 8);
    HorizontalPlotLimits* d = doc->m_dialogs->m_theHorizontalPlotLimits;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(d->m_quantityField->text(), "time");
    d->OnCancel();
}

TEST_F(PlotRightClick, ATraceLabelOpensItsExpressionEditor) {
    const RawView& view = doc->m_doc.m_view;
    ASSERT_TRUE(view.m_metrics);
    const ViewRect label = LabelSize(pane(), 0, *view.m_metrics);
    RightClick(label.x + label.width / 2, label.y + label.height / 2);
    PlotExpressionEditor* d = doc->m_dialogs->m_thePlotExpressionEditor;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(d->m_textView->toPlainText(), "V(out)");
    // The RC charged from 0.1 ms reads 5 (1 - exp(-3.9)) V at 4 ms.
    ChangeCursorActivation(pane(), 0, 0);
    const double plain = FindWaveValue(pane(), 0, 4e-3);
    ASSERT_GT(plain, 4.8);
    d->m_textView->setPlainText("V(out)*2");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    EXPECT_STREQ(pane()->m_traces[0].expression, "V(out)*2");
    // The edited text is what the trace plots: the axis fits the doubled trace, and the cursor
    // reads it (the expression is interpolated like the column, so the ratio is exact but for
    // rounding).
    EXPECT_GE(pane()->m_Yhigh[0], 9.9);
    EXPECT_NEAR(FindWaveValue(pane(), 0, 4e-3), 2 * plain, 1e-5);
}

TEST_F(PlotRightClick, ElsewhereTheContextMenuActs) {
    const ViewRect r = pane()->m_plotRect;
    RightClick(r.x + r.width / 2, r.y + r.height / 2);
    QMenu* menu = doc->m_dialogs->m_contextMenu;
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QAction* addPane = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Add Plot Pane") addPane = a;
    ASSERT_TRUE(addPane);
    menu->hide();
    addPane->trigger();
    EXPECT_EQ(doc->m_doc.m_view.m_Npanes, 2);
    // The new pane is the active one: the next traces go there.
    EXPECT_EQ(doc->m_doc.m_view.m_activePane, 1);
    doc->m_dialogs->AddTraces();
    AddTrace* add = doc->m_dialogs->m_theAddTrace;
    ASSERT_TRUE(add && add->isRunning());
    add->m_expressions->setText("V(in)");
    QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    EXPECT_EQ(pane()->m_Ntraces, 1);
    ASSERT_EQ(doc->m_doc.m_view.Pane(1)->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(doc->m_doc.m_view.Pane(1)->m_traces[0]), "V(in)");
}

}  // namespace
