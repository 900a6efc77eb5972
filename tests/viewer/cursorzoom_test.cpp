// Zooms change what the plot shows, not where a cursor was put: through box zooms, Zoom to Fit,
// limits wider than the data, undo and redo, each cursor keeps its abscissa and its readout,
// is drawn while its abscissa is in view and is neither drawn nor caught by the pointer while
// it is not.
#include <gtest/gtest.h>

#include <cmath>

#include "cursorfixture.h"
#include "viewer/cursor.h"
#include "viewer/cursorattach.h"
#include "viewer/mouse.h"

namespace {

// 10 ms of a sine and a falling ramp, 401 points; cursor 0 on V(a) at 1.5 ms and cursor 1 on
// V(b) at 6.67 ms; a view of 800 x 500.
struct Zoomed : ViewFixture {
    static std::vector<double> Sine() {
        std::vector<double> v = Ramp(401, 0, 10e-3);
        for (double& t : v) t = 0.4 * std::sin(2 * M_PI * 300 * t);
        return v;
    }
    int readouts = 0;
    double ordinate[2] = {1.5e-3, 6.67e-3};
    double reading[2] = {};

    Zoomed()
        : ViewFixture(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}},
                                {Ramp(401, 0, 10e-3), Sine(), Ramp(401, 0.3, -0.3)})) {
        view.m_cursorReadout = [this] { readouts++; };
        EXPECT_TRUE(AddTraceToList(pane(), data.get(), "V(a)"));
        EXPECT_TRUE(AddTraceToList(pane(), data.get(), "V(b)"));
        view.Autorange();
        Draw();
        for (int c = 0; c < 2; c++) {
            ChangeCursorActivation(pane(), c, c);
            sCursor& cur = pane()->m_cursors[c];
            cur.m_ordinate = ordinate[c];
            ReSnapCursor(pane(), c);
            reading[c] = cur.m_coordinate;
        }
        Draw();
    }
    // The full drawing with the cursors over it, as the window paints.
    std::vector<std::string> Draw() {
        StrokeRecorder picture;
        view.DrawAll(picture, 800, 500, true);
        RecordCanvas overlay;
        DrawCursors(&view, overlay, 500);
        return overlay.With("line");
    }
    // A box zoom dragged from one abscissa to another, over most of the plot's height.
    void Box(double from, double to) {
        const ViewRect& r = pane()->m_plotRect;
        const ViewPoint a{HorzPixelMap(pane(), from), r.Bottom() + 0.93 * r.height};
        const ViewPoint b{HorzPixelMap(pane(), to), r.Bottom() + 0.07 * r.height};
        for (const sCursor& cur : pane()->m_cursors)
            ASSERT_TRUE(std::fabs(cur.m_point.y - a.y) >= 3 && std::fabs(cur.m_point.x - a.x) >= 3)
                << "the press would catch a cursor";
        MouseDown(&view, a, false, 800, 500);
        MouseDragged(&view, b);
        MouseUp(&view, b);
        ASSERT_FALSE(view.m_state & kStateZoomBox);
    }
};

TEST(CursorZoom, ZoomsKeepEveryCursorsPlaceAndReadout) {
    Zoomed f;
    struct Step {
        const char* what;
        void (*act)(Zoomed&);
    };
    const Step steps[] = {
        // The user's case: cursor 1 lies right of a box over 0.6 .. 2.8 ms.
        {"box over 0.6 .. 2.8 ms", [](Zoomed& z) { z.Box(0.6e-3, 2.8e-3); }},
        // Both cursors outside, one on each side.
        {"box over 2 .. 5 ms", [](Zoomed& z) { z.Box(2e-3, 5e-3); }},
        {"Zoom to Fit",
         [](Zoomed& z) {
             z.view.HistorySnapShot();
             z.view.ZoomToFit();
         }},
        // Cursor 0 lies left of the box, cursor 1 inside.
        {"box over 5 .. 8 ms", [](Zoomed& z) { z.Box(5e-3, 8e-3); }},
        {"undo", [](Zoomed& z) { z.view.undo(); }},
        {"redo", [](Zoomed& z) { z.view.redo(); }},
        // Limits wider than the data, as the horizontal axis dialog sets them.
        {"zoom out to -5 .. 20 ms",
         [](Zoomed& z) {
             z.view.HistorySnapShot();
             z.pane()->m_Xlow = -5e-3;
             z.pane()->m_Xhigh = 20e-3;
         }},
        {"undo", [](Zoomed& z) { z.view.undo(); }},
        {"undo", [](Zoomed& z) { z.view.undo(); }},
        {"undo", [](Zoomed& z) { z.view.undo(); }},
        {"undo", [](Zoomed& z) { z.view.undo(); }},
        {"undo back to the start", [](Zoomed& z) { z.view.undo(); }},
        {"redo", [](Zoomed& z) { z.view.redo(); }},
        {"undo back to the start", [](Zoomed& z) { z.view.undo(); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(&s - steps) + ": " + s.what);
        s.act(f);
        const std::vector<std::string> lines = f.Draw();
        ASSERT_TRUE(f.alerts.empty()) << f.alerts.back();
        const sPane* p = f.pane();  // an undo or redo makes the panes anew
        const double lo = std::min(p->m_Xlow, p->m_Xhigh), hi = std::max(p->m_Xlow, p->m_Xhigh);
        size_t vertical = 0;
        for (int c = 0; c < 2; c++) {
            SCOPED_TRACE(c);
            const sCursor& cur = p->m_cursors[c];
            ASSERT_TRUE(cur.m_state & kCursorOn);
            EXPECT_EQ(cur.m_trace, c);
            // Each drawing maps the cursor's pixel back to its abscissa: a few units of the last
            // place of a pixel; a cursor moved by a zoom moves by a pixel (16 us here) or more.
            EXPECT_NEAR(cur.m_ordinate, f.ordinate[c], 1e-12);
            EXPECT_NEAR(cur.m_coordinate, f.reading[c], 1e-9);
            const bool shown = cur.m_ordinate >= lo && cur.m_ordinate <= hi;
            EXPECT_EQ(CursorInView(p, cur), shown) << lo << " .. " << hi;
            vertical += shown;
            // The pointer catches only a cursor that is shown.
            sPane* hitPane = nullptr;
            int hit = -1;
            const ViewPoint on{cur.m_point.x, p->m_plotRect.Bottom() + 1};
            const bool caught = HitCursor(&f.view, on, &hitPane, &hit) && hit == c;
            if (!shown) EXPECT_FALSE(caught);
            if (shown) EXPECT_TRUE(caught);
        }
        // A shown cursor draws its vertical line (and its horizontal one when its value is in
        // view): no line stands at an edge for a cursor that is not shown.
        size_t verticals = 0;
        for (const std::string& l : lines) {
            double x0, y0, x1, y1;
            ASSERT_EQ(std::sscanf(l.c_str(), "line %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << l;
            verticals += x0 == x1;
        }
        EXPECT_EQ(verticals, vertical);
    }
    // Back at the start, in full view, both cursors are where they were put.
    EXPECT_TRUE(CursorInView(f.pane(), f.pane()->m_cursors[0]));
    EXPECT_TRUE(CursorInView(f.pane(), f.pane()->m_cursors[1]));
}

// A cursor dragged to the edge of a zoomed plot sits on the edge's abscissa and stays shown.
TEST(CursorZoom, ACursorDraggedToTheEdgeStaysShown) {
    Zoomed f;
    f.Box(0.6e-3, 2.8e-3);
    f.Draw();
    sPane* p = f.pane();
    const ViewRect& r = p->m_plotRect;
    MouseDown(&f.view, {p->m_cursors[0].m_point.x, r.Bottom() + 1}, false, 800, 500);
    ASSERT_TRUE(f.view.m_state & kStateCursorDrag);
    MouseDragged(&f.view, {r.Right() + 40, r.Bottom() + 1});
    MouseUp(&f.view, {r.Right() + 40, r.Bottom() + 1});
    f.Draw();
    EXPECT_NEAR(p->m_cursors[0].m_ordinate, p->m_Xhigh, 1e-12);
    EXPECT_TRUE(CursorInView(p, p->m_cursors[0]));
    EXPECT_NEAR(p->m_cursors[1].m_ordinate, 6.67e-3, 1e-12);
    EXPECT_FALSE(CursorInView(p, p->m_cursors[1]));
}

}  // namespace
