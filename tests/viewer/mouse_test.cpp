// The plot view's mouse gestures and keys without a widget: presses kept inside the view, the
// zoom box across two panes and on a reversed axis, the band's status text, the label clicks
// that attach the cursors, a mirror line dragged, the drawing and edit tools completed by the
// mouse, the keys, and the cursor lines drawn through a recording canvas.
#include <gtest/gtest.h>

#include <cstring>

#include "cursorfixture.h"
#include "viewer/annot.h"
#include "viewer/cursor.h"
#include "viewer/mouse.h"
#include "viewer/plotobjects.h"

namespace {

// Two panes over 0 .. 10 ms, each with a "V" axis 0 .. 10 and the traces V(a), V(b) in pane 0
// and V(c) in pane 1; a view of 800 x 840.
struct Panes : ViewFixture {
    Panes()
        : ViewFixture(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}, {"V(c)", VAR_VOLTAGE}},
                                {Ramp(11, 0, 10e-3), Ramp(11, 0, 10), Ramp(11, 10, 0), Ramp(11, 5, 5)})) {
        view.AddPane();
        EXPECT_TRUE(AddTraceToList(pane(0), data.get(), "V(a)"));
        EXPECT_TRUE(AddTraceToList(pane(0), data.get(), "V(b)"));
        EXPECT_TRUE(AddTraceToList(pane(1), data.get(), "V(c)"));
        Layout();
    }
    // The layout a drawing would leave (an undo step brings panes without it).
    void Layout() {
        for (int i = 0; i < 2; i++) {
            sPane* p = pane(i);
            SetMaps(p, 0, 10e-3, 0, 10, 1, 420.0 * i);
            SetUnitText(p->m_YUnitAbbrev[0], "V");
            SetUnitText(p->m_XUnitAbbrev, "s");
            p->m_labelGrid = {2, 1};
            p->m_labelStripHeight = 14;
            p->m_traceLabelSize = {48, 14};
        }
    }
    ViewPoint Label(int p, int t) {
        const ViewRect r = LabelSize(pane(p), t, metrics);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    void Press(ViewPoint p, bool control = false) { MouseDown(&view, p, control, 800, 840); }
    void Click(ViewPoint p) {
        Press(p);
        MouseUp(&view, p);
    }
    void Drag(ViewPoint a, ViewPoint b) {
        Press(a);
        MouseDragged(&view, b);
        MouseUp(&view, b);
    }
};

TEST(Mouse, PressesStayInsideTheViewAndPaneHitsTestHeightOnly) {
    Panes f;
    f.Press({0, 0});
    EXPECT_EQ(f.view.m_mouse.m_MouseDown.x, 1);
    EXPECT_EQ(f.view.m_mouse.m_MouseDown.y, 1);
    MouseUp(&f.view, {0, 0});
    f.Press({900, 900});
    EXPECT_EQ(f.view.m_mouse.m_MouseDown.x, 799);
    EXPECT_EQ(f.view.m_mouse.m_MouseDown.y, 839);
    MouseUp(&f.view, {900, 900});
    EXPECT_EQ(HitPane(&f.view, {5000, 100}), 0);  // x is not tested
    EXPECT_EQ(HitPane(&f.view, {5, 500}), 1);
    EXPECT_EQ(HitPane(&f.view, {5, -1}), -1);
    // A box whose sampled diagonal stays in one pane names it; one across two panes names none.
    EXPECT_EQ(ZoomRectHitPane(&f.view, 100, 100, 300, 300), 0);
    EXPECT_EQ(ZoomRectHitPane(&f.view, 100, 300, 300, 600), -1);
}

// A box over both panes zooms the horizontal axis only (of both panes: they are locked); on a
// reversed axis the zoom keeps it reversed.
TEST(Mouse, ZoomAcrossPanesAndOnAReversedAxis) {
    Panes f;
    f.Drag({250, 300}, {400, 600});  // 2.5 ms .. 5 ms, pane 1's y range
    sPane* p0 = f.pane(0);
    // The nice limits hold the box: 2.4 ms .. 5.1 ms.
    EXPECT_NEAR(p0->m_Xlow, 2.4e-3, 1e-9);
    EXPECT_NEAR(p0->m_Xhigh, 5.1e-3, 1e-9);
    EXPECT_EQ(p0->m_Ylow[0], 0);
    EXPECT_EQ(p0->m_Yhigh[0], 10);
    EXPECT_EQ(f.pane(1)->m_Xlow, p0->m_Xlow);
    EXPECT_EQ(f.pane(1)->m_Xhigh, p0->m_Xhigh);
    EXPECT_EQ(f.view.m_histIdx, 1u);

    Panes r;
    sPane* p = r.pane(0);
    SetMaps(p, 10e-3, 0, 0, 10, 1, 0);  // 10 ms at the left
    r.view.m_lockHorzAxis = 0;
    r.Drag({250, 100}, {400, 250});
    EXPECT_GT(p->m_Xlow, p->m_Xhigh);
    EXPECT_GE(p->m_Xlow, 7.5e-3);
    EXPECT_LE(p->m_Xhigh, 5e-3);
    EXPECT_LT(p->m_Xlow - p->m_Xhigh, 5e-3);
    EXPECT_LT(p->m_Yhigh[0] - p->m_Ylow[0], 10);
}

// The band's status: dx in the horizontal unit, for a time axis followed directly by its
// frequency, then dy per axis.
TEST(Mouse, TheZoomBandShowsItsSize) {
    Panes f;
    f.Press({200, 100});
    MouseDragged(&f.view, {260, 130});  // 1 ms, 1 V
    ASSERT_TRUE(f.view.m_mouse.m_haveStatus);
    const std::string s = f.view.m_mouse.m_status;
    // 1 ms (shown as 1000 microseconds after rounding) and 1 kHz, then about 1 V.
    EXPECT_EQ(s.rfind("dx = 1000", 0), 0u) << s;
    EXPECT_NE(s.find("s(1KHz)    dy = 1000.0mV"), std::string::npos) << s;
    EXPECT_TRUE(f.view.m_state & kStateZoomBox);
    EXPECT_EQ(f.view.m_mouse.m_overlay, MouseOverlay::Band);
    MouseUp(&f.view, {260, 130});
    EXPECT_FALSE(f.view.m_state & kStateZoomBox);
}

// Clicks on labels: the first attaches cursor 0, the second on the same label cursor 1; with
// both on in the pane a click moves the one that is not active; a dragged cursor line follows
// the pointer and becomes the active one.
TEST(Mouse, LabelClicksAttachTheCursorsAndCursorLinesDrag) {
    Panes f;
    sPane* p = f.pane(0);
    f.Click(f.Label(0, 0));
    EXPECT_TRUE(p->m_cursors[0].m_state & kCursorOn);
    EXPECT_EQ(p->m_cursors[0].m_trace, 0);
    f.Click(f.Label(0, 0));
    EXPECT_TRUE(p->m_cursors[1].m_state & kCursorOn);
    EXPECT_EQ(p->m_cursors[1].m_trace, 0);
    ASSERT_TRUE(p->m_cursors[1].m_state & kCursorAttached);  // attached last
    f.Click(f.Label(0, 1));
    EXPECT_EQ(p->m_cursors[0].m_trace, 1);  // cursor 0 was not the active one
    EXPECT_EQ(p->m_cursors[1].m_trace, 0);
    EXPECT_TRUE(p->m_cursors[0].m_state & kCursorOn);
    EXPECT_TRUE(p->m_cursors[1].m_state & kCursorOn);

    // Drag cursor 0 (on the falling V(b)) to 3 ms: it reads 7 V there.
    ReSnapCursors(p);
    const double x = p->m_cursors[0].m_point.x;
    f.Drag({x, 60}, {280, 60});
    EXPECT_NEAR(p->m_cursors[0].m_ordinate, 3e-3, 1e-12);
    EXPECT_NEAR(p->m_cursors[0].m_coordinate, 7.0, 1e-9);
    EXPECT_TRUE(p->m_cursors[0].m_state & kCursorAttached);
    EXPECT_FALSE(p->m_cursors[1].m_state & kCursorAttached);
    EXPECT_FALSE(f.view.m_state & kStateCursorDrag);

    // Drawn, pane 1 shows cursor 0 as a mirror line; dragging the mirror moves the real cursor.
    RecordCanvas canvas;
    DrawCursors(&f.view, canvas, 840);
    ASSERT_TRUE(f.pane(1)->m_cursors[0].m_state & kCursorMirror);
    const double mx = f.pane(1)->m_cursors[0].m_point.x;
    EXPECT_NEAR(mx, 280, 1e-9);
    f.Drag({mx, 600}, {340, 600});
    EXPECT_NEAR(p->m_cursors[0].m_ordinate, 4e-3, 1e-12);
    EXPECT_NEAR(p->m_cursors[0].m_coordinate, 6.0, 1e-9);
}

// The cursor lines: cursor 0 at 3 ms on V(a) (3 V) crosses pane 0's plot area both ways and
// leaves a vertical line in pane 1; a box frames its trace's label.
TEST(Mouse, CursorLinesAreDrawnWithTheirMirror) {
    Panes f;
    sPane* p = f.pane(0);
    ChangeCursorActivation(p, 0, 0);
    p->m_cursors[0].m_ordinate = 3e-3;
    ReSnapCursors(p);
    RecordCanvas canvas;
    DrawCursors(&f.view, canvas, 840);
    const auto lines = canvas.With("line");
    // y up 140 is 700 down in an 840-high view; the plot area runs from y 50 to 350 (790..490).
    const std::vector<std::string> want = {"line 100 700 700 700", "line 280 790 280 490", "line 280 370 280 70"};
    EXPECT_EQ(lines, want);
}

// The line tool draws connected segments with successive presses; the delete tool's click
// removes the annotation under it; a click on nothing takes its undo step back.
TEST(Mouse, DrawingAndEditToolsCompleteWithTheMouse) {
    Panes f;
    ASSERT_TRUE(OnDrawTool(&f.view, AnnoKind::Line, {400, 200}));
    // (2 ms, 2 V), (3 ms, 5 V), (5 ms, 2 V).
    for (ViewPoint q : {ViewPoint{220, 110}, ViewPoint{280, 200}, ViewPoint{400, 110}}) {
        f.Press(q);
        MouseUp(&f.view, q);
    }
    sPane* p = f.pane(0);
    ASSERT_EQ(p->m_Nlines, 2);
    EXPECT_NEAR(p->m_lines[0].p1.x, 2e-3, 1e-12);
    EXPECT_NEAR(p->m_lines[1].p1.x, 3e-3, 1e-12);
    EXPECT_NEAR(p->m_lines[1].p1.y, 5.0, 1e-12);
    EXPECT_NEAR(p->m_lines[1].p2.y, 2.0, 1e-12);
    // A right click drops the segment that follows the pointer from C; the tool stays; a second
    // right click ends the tool.
    ASSERT_EQ(f.view.m_objects.Shapes(AnnoKind::Line).size(), 1u);
    EXPECT_TRUE(RightClickEndsMouseMode(&f.view));
    EXPECT_TRUE(f.view.m_objects.Shapes(AnnoKind::Line).empty());
    EXPECT_TRUE(f.view.m_state & kStateLineTool);
    EXPECT_EQ(p->m_Nlines, 2);
    EXPECT_TRUE(RightClickEndsMouseMode(&f.view));
    EXPECT_FALSE(f.view.m_state & kStateLineTool);
    EXPECT_FALSE(RightClickEndsMouseMode(&f.view));  // no mode: the menu may open
    ClearViewState(&f.view);
    EXPECT_FALSE(f.view.m_state & kStateAnyTool);
    EXPECT_TRUE(f.view.m_objects.Empty());

    OnDeleteStuff(&f.view);
    const uint32_t before = f.view.m_histIdx;
    f.Click({600, 300});  // nothing there
    EXPECT_EQ(f.view.m_histIdx, before);
    EXPECT_EQ(p->m_Nlines, 2);
    f.Click({250, 155});  // the middle of the first line
    EXPECT_EQ(p->m_Nlines, 1);
    EXPECT_EQ(f.view.m_histIdx, before + 1);

    // The copy tool's box takes the line; the next press puts the copy down 100 pixels right.
    OnCopyStuff(&f.view);
    f.Drag({270, 100}, {410, 210});
    ASSERT_TRUE(f.view.m_state & kStateHolding);
    MouseMovedHolding(&f.view, {400, 155});  // 60 pixels right of where it was taken: 1 ms
    f.Press({400, 155});
    MouseUp(&f.view, {400, 155});
    ASSERT_EQ(p->m_Nlines, 2);
    EXPECT_NEAR(p->m_lines[1].p1.x, 4e-3, 1e-12);
    EXPECT_FALSE(f.view.m_state & kStateHolding);
}

// A label dragged out of the view deletes its trace, into the other pane moves it there; a
// control-click on a label asks for the integration of its trace.
TEST(Mouse, LabelsDraggedAndControlClicked) {
    Panes f;
    // While dragged the label alone is drawn over the picture, centred on the pointer.
    f.Press(f.Label(0, 1));
    MouseDragged(&f.view, {400, 200});
    EXPECT_EQ(f.view.m_mouse.m_pointer, MousePointer::ClosedHand);
    RecordCanvas overlay;
    DrawOverlay(&f.view, overlay, 840);
    const auto glyphs = overlay.With("text");
    ASSERT_EQ(glyphs.size(), 4u);  // V ( b )
    EXPECT_EQ(glyphs[0].substr(0, 9), "text 384 ");  // 32 pixels wide around x = 400
    EXPECT_TRUE(overlay.With("line").empty());       // no cursor lines
    MouseDragged(&f.view, {400, 900});
    EXPECT_EQ(f.view.m_mouse.m_pointer, MousePointer::Disappearing);
    MouseUp(&f.view, {400, 900});
    ASSERT_EQ(f.pane(0)->m_Ntraces, 1);
    EXPECT_TRUE(f.view.m_mouse.m_redraw);
    f.Drag(f.Label(0, 0), {400, 600});
    EXPECT_EQ(f.pane(0)->m_Ntraces, 0);
    ASSERT_EQ(f.pane(1)->m_Ntraces, 2);
    EXPECT_STREQ(TraceText(f.pane(1)->m_traces[1]), "V(a)");
    sPane* asked = nullptr;
    int trace = -1;
    f.view.m_mouse.m_integrate = [&](sPane* pane, int t) {
        asked = pane;
        trace = t;
    };
    f.Press(f.Label(1, 1), true);
    EXPECT_EQ(asked, f.pane(1));
    EXPECT_EQ(trace, 1);
    MouseUp(&f.view, f.Label(1, 1));
}

TEST(Mouse, KeysChooseToolsUndoAndAskTheOwner) {
    Panes f;
    struct Case {
        PlotKey key;
        int ch;
        unsigned mods;
        KeyAction action;
        uint32_t tool;
    };
    const Case cases[] = {
        {PlotKey::Delete, 0, 0, KeyAction::Done, kStateDeleteTool},
        {PlotKey::ForwardDelete, 0, 0, KeyAction::Done, kStateDeleteTool},
        {PlotKey::F5, 0, 0, KeyAction::Done, kStateDeleteTool},
        {PlotKey::F6, 0, 0, KeyAction::Done, kStateCopyTool},
        {PlotKey::F7, 0, 0, KeyAction::Done, kStateMoveTool},
        {PlotKey::F8, 0, 0, KeyAction::Done, kStateDragTool},
        {PlotKey::Other, 'a', 0, KeyAction::AddTraces, 0},
        {PlotKey::Other, 'A', kKeyShift, KeyAction::AddTraces, 0},
        {PlotKey::Other, 'a', kKeyControl, KeyAction::AddTraces, 0},
        {PlotKey::Other, 0xE5, kKeyOption, KeyAction::AddTraces, 0},
        {PlotKey::Space, 0, 0, KeyAction::ReloadPlotSettings, 0},
        {PlotKey::Other, 'r', kKeyControl, KeyAction::Beep, 0},  // nothing held to rotate
        {PlotKey::Other, 'e', kKeyCommand, KeyAction::Beep, 0},
        {PlotKey::Other, 'e', 0, KeyAction::None, 0},
        {PlotKey::Other, 'x', 0, KeyAction::None, 0},
    };
    for (const Case& c : cases) {
        ClearViewState(&f.view);
        EXPECT_EQ(KeyDown(&f.view, c.key, c.ch, c.mods), c.action) << int(c.key) << " " << c.ch;
        EXPECT_EQ(f.view.m_state & kStateAnyTool, c.tool) << int(c.key);
    }
    KeyDown(&f.view, PlotKey::Escape, 0, 0);
    EXPECT_FALSE(f.view.m_state & kStateAnyTool);

    // F9 undoes, Shift+F9 redoes.
    f.view.HistorySnapShot();
    RemoveTraceFromList(f.pane(0), 0);
    KeyDown(&f.view, PlotKey::F9, 0, 0);
    EXPECT_EQ(f.pane(0)->m_Ntraces, 2);
    KeyDown(&f.view, PlotKey::F9, 0, kKeyShift);
    EXPECT_EQ(f.pane(0)->m_Ntraces, 1);
}

// A move of trace labels cancelled by Escape gives the labels back.
TEST(Mouse, EscapeTakesAHalfFinishedMoveBack) {
    Panes f;
    OnMoveStuff(&f.view);
    f.Click(f.Label(0, 1));
    ASSERT_TRUE(f.view.m_state & kStateHolding);
    ASSERT_EQ(f.pane(0)->m_Ntraces, 1);
    KeyDown(&f.view, PlotKey::Escape, 0, 0);
    EXPECT_EQ(f.pane(0)->m_Ntraces, 2);
    EXPECT_FALSE(f.view.m_state & (kStateHolding | kStateAnyTool));
}

// The hover help over annotations and while objects are held.
TEST(Mouse, HoverNamesAnnotationsAndTheRotateKeys) {
    Panes f;
    sPane* p = f.pane(0);
    sAnnoShape line;
    line.p1 = {1e-3, 2}, line.p2 = {9e-3, 2};
    SetUnitText(line.units, "V");
    AppendAnnotation(p, AnnoKind::Line, line);
    sAnnoText text;
    text.text = copy("hi");
    text.pos = {5e-3, 8};
    text.justify = 16;
    SetUnitText(text.units, "V");
    AppendAnnotation(p, text);
    RawView::Hover h = f.view.MouseOverHelp({400, 110});
    EXPECT_EQ(h.status, "Right click to edit this line's properties.");
    EXPECT_EQ(h.pointer, RawView::Pointer::PointingHand);
    h = f.view.MouseOverHelp({400, 290});
    EXPECT_EQ(h.status, "Right click to edit \"hi\"");
    EXPECT_EQ(h.pointer, RawView::Pointer::IBeam);
    // A cursor under the pointer: the closed hand.
    ChangeCursorActivation(p, 0, 0);
    p->m_cursors[0].m_ordinate = 7e-3;
    ReSnapCursors(p);
    EXPECT_EQ(f.view.MouseOverHelp({520, 200}).pointer, RawView::Pointer::ClosedHand);

    // Held by the move tool: a graphic among the held objects names the rotate keys, held trace
    // labels alone leave the status empty; the held objects follow the pointer.
    OnMoveStuff(&f.view);
    f.Click({400, 110});
    ASSERT_TRUE(f.view.m_state & kStateHolding);
    h = f.view.MouseOverHelp({420, 130});
    EXPECT_EQ(h.status, "Type Ctrl-R to rotate/Ctrl-E to mirror");
    EXPECT_EQ(h.pointer, RawView::Pointer::Unchanged);
    EXPECT_EQ(f.view.m_objects.sprite.x, 420);
    EXPECT_EQ(KeyDown(&f.view, PlotKey::Other, 'r', kKeyControl), KeyAction::Done);
    ClearViewState(&f.view);
    f.Layout();
    OnMoveStuff(&f.view);
    f.Click(f.Label(0, 0));
    ASSERT_TRUE(f.view.m_state & kStateHolding);
    EXPECT_EQ(f.view.MouseOverHelp({420, 130}).status, "");
}

}  // namespace
