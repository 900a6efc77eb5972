// The cursor readouts and the label gestures of a waveform window, driven as the user does: a
// click on a trace label attaches a cursor and opens its readout, a drag and the arrow keys move
// it, the readout's close removes the cursors; a control-click integrates the trace; the "a"
// keys ask what to plot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/rawdocument.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/cursorreadout.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/traceintegration.h"
#include "foundation/engineering.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "testpaths.h"
#include "viewer/cursorattach.h"
#include "viewer/paneengine.h"
#include "viewer/qt/plotwidget.h"

namespace fs = std::filesystem;

namespace {

std::string Eng(double v, const char* unit) {
    char buf[kEngineeringFormatSize];
    return EngineeringFormat(v, unit, buf, 0, -1);
}

class Readouts : public ::testing::Test {
protected:
    // Opens a fixture and plots the expressions the new window asks for.
    void Open(const char* fixture, const char* expressions) {
        char pattern[] = "/tmp/corvena-readoutXXXXXX";
        dir = mkdtemp(pattern);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / fixture, dir / fixture);
        std::string error;
        doc = dynamic_cast<RAWdocument*>(OpenDocument((dir / fixture).string(), "RAWdocument", false, &error));
        ASSERT_TRUE(doc) << error;
        AddTrace* add = WaitForAddTrace();
        ASSERT_TRUE(add);
        add->m_expressions->setText(expressions);
        QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
        doc->window()->show();
        doc->m_plot->grab();  // lays the panes out
    }
    AddTrace* WaitForAddTrace() {
        for (int i = 0; i < 100 && !(doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning()); i++)
            QApplication::processEvents();
        AddTrace* add = doc->m_dialogs->m_theAddTrace;
        return add && add->isRunning() ? add : nullptr;
    }
    void TearDown() override {
        if (doc) doc->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    RawView& view() { return doc->m_doc.m_view; }
    sPane* pane() { return view().Pane(0); }
    // The centre of a trace label, in the widget's coordinates (y down).
    QPoint Label(int trace) {
        QtTextMetrics metrics;
        const ViewRect r = LabelSize(pane(), trace, view().m_metrics ? *view().m_metrics : metrics);
        return QPoint(int(r.x + r.width / 2), doc->m_plot->height() - int(r.y + r.height / 2));
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(doc->m_plot, Qt::LeftButton, mods, at);
    }
    RealCursorReadout* real() { return doc->m_readouts->m_real.data(); }
    CplxCursorReadout* cplx() { return doc->m_readouts->m_cplx.data(); }
    std::string Text(const QLineEdit* field) { return field->text().toLatin1().toStdString(); }

    fs::path dir;
    RAWdocument* doc = nullptr;
    std::vector<std::string> alerts;
};

TEST_F(Readouts, AttachingMovingAndClosingFollowTheCursors) {
    Open("flat5.raw", "V(out)");
    EXPECT_FALSE(real());
    Click(Label(0));
    RealCursorReadout* r = real();
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->isVisible());
    EXPECT_EQ(r->windowTitle().toStdString(), "flat5.raw");
    const sCursor& c0 = pane()->m_cursors[0];
    ASSERT_TRUE(c0.m_state & kCursorOn);
    EXPECT_EQ(Text(r->m_name0), "V(out)");
    EXPECT_EQ(Text(r->m_horz0), Eng(c0.m_ordinate, "s"));
    EXPECT_EQ(Text(r->m_vert0), Eng(c0.m_coordinate, "V"));
    // One cursor: the second cursor and the differences have no values, the frequency is hidden.
    EXPECT_EQ(Text(r->m_horz1), "-- N/A --");
    EXPECT_FALSE(r->m_horz1->isEnabled());
    EXPECT_EQ(Text(r->m_dVert), "-- N/A --");
    EXPECT_EQ(Text(r->m_slope), "-- N/A --");
    EXPECT_TRUE(r->m_Freq->isHidden());
    EXPECT_TRUE(r->m_freqLabel->isHidden());

    // The arrow keys move the cursor a point at a time and the readout follows.
    const double before = c0.m_ordinate;
    doc->m_plot->setFocus();
    for (int i = 0; i < 5; i++) QTest::keyClick(doc->m_plot, Qt::Key_Right);
    EXPECT_GT(c0.m_ordinate, before);
    EXPECT_EQ(Text(r->m_horz0), Eng(c0.m_ordinate, "s"));
    EXPECT_EQ(Text(r->m_vert0), Eng(c0.m_coordinate, "V"));

    // Dragging its vertical line: the readout follows through the drag and after the release.
    doc->m_plot->repaint();
    const ViewRect& plot = pane()->m_plotRect;
    const QPoint from(int(std::lround(c0.m_point.x)), doc->m_plot->height() - int(plot.y + 5));
    const QPoint to = from + QPoint(80, 0);
    const double startX = c0.m_ordinate;
    QTest::mousePress(doc->m_plot, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(doc->m_plot->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(doc->m_plot, &move);
    EXPECT_GT(c0.m_ordinate, startX);
    EXPECT_EQ(Text(r->m_horz0), Eng(c0.m_ordinate, "s"));
    QTest::mouseRelease(doc->m_plot, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(Text(r->m_horz0), Eng(c0.m_ordinate, "s"));
    EXPECT_EQ(Text(r->m_vert0), Eng(c0.m_coordinate, "V"));

    // A second click on the label attaches cursor 2: both cursors and their difference.
    Click(Label(0));
    const sCursor& c1 = pane()->m_cursors[1];
    ASSERT_TRUE(c1.m_state & kCursorOn);
    for (int i = 0; i < 40; i++) QTest::keyClick(doc->m_plot, Qt::Key_Right);
    ASSERT_NE(c1.m_ordinate, c0.m_ordinate);
    const double dH = c1.m_ordinate - c0.m_ordinate;
    EXPECT_EQ(Text(r->m_horz1), Eng(c1.m_ordinate, "s"));
    EXPECT_EQ(Text(r->m_dHorz), Eng(dH, "s"));
    EXPECT_EQ(Text(r->m_dVert), Eng(c1.m_coordinate - c0.m_coordinate, "V"));
    EXPECT_EQ(Text(r->m_Freq), Eng(std::fabs(1 / dH), "Hz"));
    EXPECT_TRUE(r->m_Freq->isVisibleTo(r) && r->m_freqLabel->isVisibleTo(r));

    // Closing the readout removes both cursors; a new attachment opens it again.
    r->close();
    EXPECT_FALSE(FindEnabledCursor(&view(), 0, nullptr));
    EXPECT_FALSE(FindEnabledCursor(&view(), 1, nullptr));
    Click(Label(0));
    EXPECT_TRUE(r->isVisible());

    // The readout is gone with its window.
    QPointer<RealCursorReadout> kept(r);
    doc->close();
    doc = nullptr;
    QApplication::processEvents();
    EXPECT_TRUE(kept.isNull());
}

// A box zoom with the mouse, Zoom to Fit and undo change what the window shows: the readout of
// two cursors, one of them outside the box, stays as it was.
TEST_F(Readouts, ZoomsLeaveTheCursorsAndTheirReadout) {
    Open("flat5.raw", "V(out)");
    Click(Label(0));
    Click(Label(0));
    RealCursorReadout* r = real();
    ASSERT_TRUE(r);
    const sCursor& c0 = pane()->m_cursors[0];
    const sCursor& c1 = pane()->m_cursors[1];
    ASSERT_TRUE((c0.m_state & kCursorOn) && (c1.m_state & kCursorOn));
    doc->m_plot->setFocus();
    for (int i = 0; i < 150; i++) QTest::keyClick(doc->m_plot, Qt::Key_Right);
    doc->m_plot->repaint();
    ASSERT_GT(c1.m_point.x, c0.m_point.x + 60);
    auto readout = [&] {
        return std::vector<std::string>{Text(r->m_horz0), Text(r->m_vert0), Text(r->m_horz1),
                                        Text(r->m_vert1), Text(r->m_dHorz), Text(r->m_dVert)};
    };
    const std::vector<std::string> before = readout();
    const double x0 = c0.m_ordinate, x1 = c1.m_ordinate;
    const double fullHigh = pane()->m_Xhigh;

    // A box from the plot's left to halfway between the cursors: cursor 2 lies outside it.
    const ViewRect plot = pane()->m_plotRect;
    const int h = doc->m_plot->height();
    const QPoint from(int(plot.x + 4), h - int(plot.Top() - 8));
    const QPoint to(int((c0.m_point.x + c1.m_point.x) / 2), h - int(plot.y + 8));
    for (const sCursor* c : {&c0, &c1})
        for (const QPoint& at : {from, to}) ASSERT_GE(std::fabs(c->m_point.y - (h - at.y())), 3.0);
    QTest::mousePress(doc->m_plot, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(doc->m_plot->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(doc->m_plot, &move);
    QTest::mouseRelease(doc->m_plot, Qt::LeftButton, Qt::NoModifier, to);
    doc->m_plot->repaint();
    ASSERT_LT(pane()->m_Xhigh, x1);  // zoomed, cursor 2 outside
    EXPECT_GT(pane()->m_Xhigh, x0);
    EXPECT_EQ(readout(), before);
    EXPECT_EQ(c1.m_ordinate, x1);

    // Zoom to Fit brings cursor 2 into view where it was; undo (F9) goes back to the box.
    QTest::mouseClick(doc->m_ZoomToFitButton, Qt::LeftButton);
    doc->m_plot->repaint();
    EXPECT_EQ(pane()->m_Xhigh, fullHigh);
    EXPECT_EQ(readout(), before);
    QTest::keyClick(doc->m_plot, Qt::Key_F9);
    doc->m_plot->repaint();
    ASSERT_LT(pane()->m_Xhigh, pane()->m_cursors[1].m_ordinate);
    EXPECT_EQ(readout(), before);
    EXPECT_NEAR(pane()->m_cursors[0].m_ordinate, x0, 1e-15);
    EXPECT_NEAR(pane()->m_cursors[1].m_ordinate, x1, 1e-15);
}

TEST_F(Readouts, TheComplexReadoutFollowsTheChosenQuantity) {
    Open("lowpass.raw", "V(out)");
    Click(Label(0));
    CplxCursorReadout* r = cplx();
    ASSERT_TRUE(r && r->isVisible());
    EXPECT_FALSE(real() && real()->isVisible());
    const sCursor& c0 = pane()->m_cursors[0];
    EXPECT_EQ(Text(r->m_name[0]), "V(out)");
    EXPECT_EQ(Text(r->m_freq[0]), Eng(c0.m_ordinate, "Hz"));
    EXPECT_EQ(Text(r->m_phase[0]), Eng(c0.m_phi * 180 / M_PI, "\xB0"));
    EXPECT_EQ(Text(r->m_delay[0]), Eng(c0.m_delay, "s"));
    EXPECT_EQ(Text(r->m_dMag), "-- N/A --");
    // A Bode pane: the buttons pick the magnitude or the phase, one at a time.
    ASSERT_TRUE(r->m_phaseButton[0]->isEnabled());
    QTest::mouseClick(r->m_phaseButton[0], Qt::LeftButton);
    EXPECT_FALSE(c0.m_state & kCursorLeftAxis);
    EXPECT_TRUE(r->m_phaseButton[0]->isChecked());
    EXPECT_FALSE(r->m_magButton[0]->isChecked());
    QTest::mouseClick(r->m_magButton[0], Qt::LeftButton);
    EXPECT_TRUE(c0.m_state & kCursorLeftAxis);
    EXPECT_TRUE(r->m_magButton[0]->isChecked());
    EXPECT_FALSE(r->m_phaseButton[0]->isChecked());
}

TEST_F(Readouts, AControlClickOnALabelIntegratesTheTrace) {
    // V(in) is a 5 V supply: its average and RMS over any range are 5 V.
    Open("flat5.raw", "V(in)");
    Click(Label(0), Qt::ControlModifier);
    EXPECT_FALSE(FindEnabledCursor(&view(), 0, nullptr));
    WaveformIntegrationDisplay* d = doc->m_dialogs->m_theWaveformIntegrationDisplay;
    ASSERT_TRUE(d && d->isRunning());
    EXPECT_EQ(d->m_title, "V(in)");
    EXPECT_EQ(d->m_ave.substr(0, 1), "5");
    EXPECT_EQ(d->m_ave.back(), 'V');
    EXPECT_EQ(d->m_rms, d->m_ave);
    EXPECT_NE(d->m_aveField->text().toStdString().find('5'), std::string::npos);
    d->OnOK();
}

TEST_F(Readouts, TheAKeysAskWhatToPlot) {
    Open("flat5.raw", "V(out)");
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{Qt::Key_A, Qt::NoModifier}, {Qt::Key_A, Qt::ShiftModifier}, {Qt::Key_A, Qt::ControlModifier}};
    for (const auto& k : keys) {
        doc->m_plot->setFocus();
        QTest::keyClick(doc->m_plot, Qt::Key(k.key), k.mods);
        AddTrace* add = WaitForAddTrace();
        ASSERT_TRUE(add) << int(k.mods);
        add->OnCancel();
        EXPECT_EQ(pane()->m_Ntraces, 1);
    }
}

}  // namespace

namespace {

// A cursor placed by a click on a trace's label stays on that trace when traces added later
// through the add-trace dialog are sorted into axis order in front of it; the readout keeps
// naming it.
TEST_F(Readouts, ACursorStaysOnItsTraceWhenAddedTracesAreSorted) {
    Open("flat5.raw", "V(out) I(R1)");
    ASSERT_EQ(pane()->m_Ntraces, 2);
    ASSERT_STREQ(TraceText(pane()->m_traces[1]), "I(R1)");
    Click(Label(1));
    const sCursor& c0 = pane()->m_cursors[0];
    ASSERT_TRUE(c0.m_state & kCursorOn);
    ASSERT_EQ(c0.m_trace, 1);
    ASSERT_TRUE(real());
    EXPECT_EQ(Text(real()->m_name0), "I(R1)");

    doc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(doc->window()));
    QTest::keyClick(doc->window()->windowHandle(), Qt::Key_A);  // "a" opens Add Traces
    AddTrace* add = WaitForAddTrace();
    ASSERT_TRUE(add);
    add->m_expressions->setText("V(in)");
    QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    ASSERT_EQ(pane()->m_Ntraces, 3);
    doc->m_plot->repaint();
    // The voltage went in front of the current: the cursor moved with its trace.
    ASSERT_STREQ(TraceText(pane()->m_traces[2]), "I(R1)");
    EXPECT_STREQ(TraceText(pane()->m_traces[c0.m_trace]), "I(R1)");
    EXPECT_EQ(Text(real()->m_name0), "I(R1)");
}

}  // namespace

namespace {

// A cursor on an AC trace, the pane made a Nyquist plot in its axis dialog, then the change
// undone from the Edit menu's key: the cursor stays, and the readout shows the restored pane,
// never the Nyquist values of a pane that is gone.
TEST_F(Readouts, AnUndoBackToBodeRefreshesTheReadout) {
    Open("lowpass.raw", "V(out)");
    QWidget* w = doc->window();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWindow* window = w->windowHandle();
    auto inWindow = [&](QPoint p) { return doc->m_plot->mapTo(w, p); };
    QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(Label(0)));
    CplxCursorReadout* r = cplx();
    ASSERT_TRUE(r && r->isVisible());
    ASSERT_TRUE(r->m_magButton[0]->isVisibleTo(r));  // a Bode pane: the buttons choose
    ASSERT_EQ(pane()->m_Representation, 0);
    const std::string bodeFreq = Text(r->m_freq[0]), bodeMag = Text(r->m_mag[0]);

    // A right click on the left axis opens its dialog; Nyquist is chosen there.
    const ViewRect& plot = pane()->m_plotRect;
    const double y = plot.y + plot.height / 2;
    int x = -1;
    for (int k = int(plot.x) - 1; k >= 0 && x < 0; --k)
        if (view().InALeftAxis({double(k), y}) >= 0) x = k;
    ASSERT_GE(x, 0);
    QTest::mouseClick(window, Qt::RightButton, {}, inWindow(QPoint(x, doc->m_plot->height() - int(y))));
    LeftCplxPlotLimits* d = doc->m_dialogs->m_theLeftCplxPlotLimits;
    ASSERT_TRUE(d && d->isRunning());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->m_combo->setFocus();
    QTest::keyClick(d->m_combo, Qt::Key_Down);
    ASSERT_EQ(d->m_combo->currentText(), "Nyquist");
    QTest::mouseClick(d->m_OKbutton, Qt::LeftButton);
    ASSERT_FALSE(d->isRunning());
    ASSERT_EQ(pane()->m_Representation, 1);
    doc->m_plot->repaint();
    ASSERT_TRUE(r->isVisible());
    EXPECT_FALSE(r->m_magButton[0]->isVisibleTo(r));  // Nyquist: no choice

    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(pane()->m_Representation, 0);
    doc->m_plot->repaint();
    // The cursor comes back on the restored pane where it was, and the readout shows that
    // pane's Bode values again, not the Nyquist ones of the pane that is gone.
    ASSERT_TRUE(FindEnabledCursor(&view(), 0, nullptr));
    ASSERT_TRUE(r->isVisible());
    EXPECT_TRUE(r->m_magButton[0]->isVisibleTo(r));
    EXPECT_EQ(Text(r->m_freq[0]), bodeFreq);
    EXPECT_EQ(Text(r->m_mag[0]), bodeMag);
}

}  // namespace
