// The plot widget driven by synthetic mouse and key events on Qt's offscreen platform: the zoom
// box, trace labels dragged out of the view and into another pane, a cursor attached by a label
// click and dragged along its trace, the arrow keys, and the cursor lines against a reviewed
// picture (CORVENA_UPDATE_GOLDENS=1 writes it anew).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <string>

#include "../../imagecompare.h"
#include "platform/qtcanvas.h"
#include "testpaths.h"
#include "viewer/cursor.h"
#include "viewer/mouse.h"
#include "viewer/paneengine.h"
#include "viewer/qt/plotwidget.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

namespace {

std::string Fixture(const std::string& name) { return std::string(testpaths::Fixtures()) + "/viewer/" + name; }

// A waveform document on flat5.raw in a shown 640 x 400 widget, drawn once, with the traces
// given in pane 0 and, when asked, a second pane with I(R1).
struct PlotWindow {
    WaveformDocument doc;
    RawView& view = doc.m_view;
    std::unique_ptr<PlotWidget> w;
    explicit PlotWindow(bool twoPanes) {
        EXPECT_TRUE(doc.OpenWaveFile(Fixture("flat5.raw").c_str()));
        EXPECT_TRUE(AddTraceToList(view.Pane(0), doc.m_rawSimData, "V(out)"));
        EXPECT_TRUE(AddTraceToList(view.Pane(0), doc.m_rawSimData, "V(in)"));
        if (twoPanes) {
            view.AddPane();
            EXPECT_TRUE(AddTraceToList(view.Pane(1), doc.m_rawSimData, "I(R1)"));
        }
        view.ZoomToFit();
        w = std::make_unique<PlotWidget>(view);
        w->resize(640, 400);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->repaint();
    }
    // View coordinates (y up) to the widget's (y down).
    QPoint At(ViewPoint p) const { return QPoint(int(std::lround(p.x)), w->height() - int(std::lround(p.y))); }
    // The centre of a trace label in view coordinates.
    ViewPoint Label(int pane, int trace) const {
        const ViewRect r = LabelSize(view.Pane(pane), trace, *view.m_metrics);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    void Move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w.get(), &e);
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, from);
        Move(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        Move(to);
        QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, to);
        w->repaint();
    }
};

struct FontScope {
    const char* name = RawFontName;
    int size = WaveFontSize;
    FontScope() {
        RawFontName = "DejaVu Sans";
        WaveFontSize = 12;
    }
    ~FontScope() {
        RawFontName = name;
        WaveFontSize = size;
    }
};

}  // namespace

// A box larger than 10 pixels each way zooms both axes of its pane; one 10 pixels wide (or high)
// zooms nothing, however large the other way.
TEST(PlotMouse, AnElevenPixelBoxZoomsATenPixelOneDoesNot) {
    struct Case {
        int dx, dy;
        bool zooms;
    };
    for (const Case& c : {Case{11, 11, true}, Case{10, 200, false}, Case{200, 10, false}, Case{-11, -11, true}}) {
        PlotWindow pw(false);
        const sPane* p = pw.view.Pane(0);
        const double x0 = p->m_Xlow, x1 = p->m_Xhigh, y0 = p->m_Ylow[0], y1 = p->m_Yhigh[0];
        const ViewRect& r = p->m_plotRect;
        const QPoint from = pw.At({r.x + r.width / 2, r.y + r.height / 2});
        pw.Drag(from, from + QPoint(c.dx, c.dy));
        const bool changed = p->m_Xlow != x0 || p->m_Xhigh != x1 || p->m_Ylow[0] != y0 || p->m_Yhigh[0] != y1;
        EXPECT_EQ(changed, c.zooms) << c.dx << " x " << c.dy;
        if (c.zooms) {
            // The nice limits hold the box.
            EXPECT_LT(p->m_Xhigh - p->m_Xlow, (x1 - x0) / 4);
            EXPECT_FALSE(pw.view.m_state & kStateFitAtEnd);
        }
        EXPECT_FALSE(pw.view.m_state & kStateZoomBox);
    }
}

// A trace label dragged below the view deletes the trace (the undo key brings it back); dragged
// into the other pane it moves there; let go over its own pane it changes nothing.
TEST(PlotMouse, TraceLabelsDraggedOutDeleteAndIntoAnotherPaneMove) {
    PlotWindow pw(true);
    RawView& v = pw.view;
    ASSERT_EQ(v.Pane(0)->m_Ntraces, 2);
    const QPoint label = pw.At(pw.Label(0, 1));
    pw.Drag(label, QPoint(label.x(), pw.w->height() + 20));
    ASSERT_EQ(v.Pane(0)->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(v.Pane(0)->m_traces[0]), "V(out)");
    pw.w->setFocus();
    QTest::keyClick(pw.w.get(), Qt::Key_F9);
    pw.w->repaint();
    ASSERT_EQ(v.Pane(0)->m_Ntraces, 2);
    EXPECT_STREQ(TraceText(v.Pane(0)->m_traces[1]), "V(in)");

    const sPane* top = v.Pane(1);
    const ViewRect& r1 = top->m_plotRect;
    pw.Drag(pw.At(pw.Label(0, 1)), pw.At({r1.x + r1.width / 2, r1.y + r1.height / 2}));
    ASSERT_EQ(v.Pane(0)->m_Ntraces, 1);
    ASSERT_EQ(v.Pane(1)->m_Ntraces, 2);
    EXPECT_TRUE(SameText(TraceText(v.Pane(1)->m_traces[0]), "V(in)") || SameText(TraceText(v.Pane(1)->m_traces[1]), "V(in)"));
    EXPECT_STREQ(TraceText(v.Pane(0)->m_traces[0]), "V(out)");

    const ViewRect& r0 = v.Pane(0)->m_plotRect;
    pw.Drag(pw.At(pw.Label(0, 0)), pw.At({r0.x + 10, r0.y + 10}));
    EXPECT_EQ(v.Pane(0)->m_Ntraces, 1);
    EXPECT_EQ(v.Pane(1)->m_Ntraces, 2);
}

// A click on a label attaches cursor 0 to that trace, a second click cursor 1; a cursor line
// dragged sideways follows the pointer and reads what the engine computes at its abscissa; the
// arrow keys step the active cursor by points (by 16 with Shift and Control) and the up arrow
// moves it to the next trace of its pane.
TEST(PlotMouse, CursorsByClickDragAndKeys) {
    PlotWindow pw(false);
    RawView& v = pw.view;
    sPane* p = v.Pane(0);
    const QPoint label = pw.At(pw.Label(0, 0));
    QTest::mouseClick(pw.w.get(), Qt::LeftButton, Qt::NoModifier, label);
    sCursor& c0 = p->m_cursors[0];
    ASSERT_TRUE(c0.m_state & kCursorOn);
    EXPECT_EQ(c0.m_trace, 0);
    QTest::mouseClick(pw.w.get(), Qt::LeftButton, Qt::NoModifier, label);
    ASSERT_TRUE(p->m_cursors[1].m_state & kCursorOn);
    EXPECT_EQ(p->m_cursors[1].m_trace, 0);

    // The flat5 run has 25 points; the cursor's search keeps it within them.
    ASSERT_EQ(pw.doc.m_rawSimData->m_nPoints, 25u);
    // Drag cursor 0's vertical line 120 pixels to the left.
    pw.w->repaint();
    const ViewRect& r = p->m_plotRect;
    const double fromX = c0.m_point.x;
    const QPoint from = pw.At({fromX, r.y + 5});
    const QPoint to = from - QPoint(120, 0);
    pw.Drag(from, to);
    EXPECT_FALSE(v.m_state & kStateCursorDrag);
    EXPECT_NEAR(c0.m_point.x, to.x(), 1e-9);
    const double expected = HorzPixelInverseMap(p, to.x());
    EXPECT_NEAR(c0.m_ordinate, expected, 1e-12 * std::fabs(p->m_Xhigh - p->m_Xlow));
    const double value = c0.m_coordinate;
    sCursor saved = c0;
    EXPECT_DOUBLE_EQ(FindWaveValue(p, 0, c0.m_ordinate), value);
    c0 = saved;
    EXPECT_TRUE(c0.m_state & kCursorAttached);           // the dragged cursor is the active one
    EXPECT_FALSE(p->m_cursors[1].m_state & kCursorAttached);

    pw.w->setFocus();
    const uint64_t at = c0.m_cache;
    QTest::keyClick(pw.w.get(), Qt::Key_Right);
    EXPECT_EQ(c0.m_cache, at + 1);
    QTest::keyClick(pw.w.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(c0.m_cache, at + 5);
    QTest::keyClick(pw.w.get(), Qt::Key_Left);
    EXPECT_EQ(c0.m_cache, at + 4);
    // Further left than the first point stops there; Shift and Control step 16 points.
    QTest::keyClick(pw.w.get(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(c0.m_cache, 0u);
    QTest::keyClick(pw.w.get(), Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(c0.m_cache, 16u);
    QTest::keyClick(pw.w.get(), Qt::Key_Up);
    EXPECT_EQ(c0.m_trace, 1);
    QTest::keyClick(pw.w.get(), Qt::Key_Up);
    EXPECT_EQ(c0.m_trace, 0);  // round from the last trace to the first
    QTest::keyClick(pw.w.get(), Qt::Key_Down);
    EXPECT_EQ(c0.m_trace, 1);

    // Escape ends a tool; F5 chooses the delete tool, whose click on a label deletes its trace.
    QTest::keyClick(pw.w.get(), Qt::Key_F5);
    EXPECT_TRUE(v.m_state & kStateDeleteTool);
    QTest::keyClick(pw.w.get(), Qt::Key_Escape);
    EXPECT_FALSE(v.m_state & kStateAnyTool);
}

// Two cursors on the RC's output, each with its crossing lines and the box around its trace's
// label, the mirror lines in a second pane of the same time axis, and the position label of
// cursor 0.
TEST(PlotMouse, CursorLinesMatchTheirReviewedPicture) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
    FontScope font;
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("flat5.raw").c_str()));
    RawView& v = doc.m_view;
    ASSERT_TRUE(AddTraceToList(v.Pane(0), doc.m_rawSimData, "V(out)"));
    ASSERT_TRUE(AddTraceToList(v.Pane(0), doc.m_rawSimData, "V(in)"));
    v.AddPane();
    ASSERT_TRUE(AddTraceToList(v.Pane(1), doc.m_rawSimData, "I(R1)"));
    v.ZoomToFit();
    RenderPlotImage(v, 640, 400);  // lays the panes out
    sPane* p = v.Pane(0);
    ChangeCursorActivation(p, 0, 0);
    ChangeCursorActivation(p, 1, 1);
    const ViewRect& r = p->m_plotRect;
    MoveCursor(p, 0, {r.x + r.width * 0.2, 0}, 1);
    MoveCursor(p, 1, {r.x + r.width * 0.7, 0}, 1);
    // Cursor 0's position label: a text and an arrow pointing at it.
    QtTextMetrics metrics;
    v.m_metrics = &metrics;  // as the widget measures
    AddLabel(p, &p->m_cursors[0]);
    v.m_metrics = nullptr;
    ASSERT_EQ(p->m_Ntexts, 1);
    const QImage image = RenderPlotImage(v, 640, 400);
    EXPECT_TRUE(v.Pane(1)->m_cursors[0].m_state & kCursorMirror);
    const std::string path = Fixture("goldens/viewer-cursors.png");
    if (std::getenv("CORVENA_UPDATE_GOLDENS")) {
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(path.c_str())));
        return;
    }
    const QImage reviewed(QString::fromLocal8Bit(path.c_str()));
    ASSERT_FALSE(reviewed.isNull()) << path;
    const golden::Difference d = golden::Compare(image, reviewed);
    const std::string actual = std::string(testpaths::BinaryDir()) + "/viewer-cursors-actual.png";
    if (d.share > golden::kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
    EXPECT_LE(d.share, golden::kDifferingShare) << d.share * 100 << " % of the pixels differ; see " << actual;
}
