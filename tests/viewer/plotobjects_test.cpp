// Annotations drawn, found, moved, copied and deleted; trace labels moved between panes; the
// cursors kept on their traces while traces go; annotations through the plot settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "cursorfixture.h"
#include "schematic/orient.h"
#include "settings/userdefaults.h"
#include "spice/shared/run/runflags.h"
#include "viewer/annot.h"
#include "viewer/cursor.h"
#include "viewer/plotsettings.h"

namespace {

// Two panes over 0 .. 10 ms, each with a "V" axis 0 .. 10: pane 0 at the bottom, pane 1 above.
struct TwoPanes : ViewFixture {
    TwoPanes()
        : ViewFixture(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}},
                                {Ramp(11, 0, 10e-3), Ramp(11, 0, 10), Ramp(11, 10, 0)})) {
        view.AddPane();
        for (int i = 0; i < 2; i++) {
            sPane* p = pane(i);
            SetMaps(p, 0, 10e-3, 0, 10, 1, 420.0 * i);
            SetUnitText(p->m_YUnitAbbrev[0], "V");
            p->m_labelGrid = {2, 1};
            p->m_labelStripHeight = 14;
            p->m_traceLabelSize = {48, 14};
        }
    }
    // A graphic in data coordinates on the "V" axis.
    sAnnoShape Shape(double x1, double y1, double x2, double y2, const char* units = "V") {
        sAnnoShape s;
        s.color = 3;
        s.p1 = {x1, y1}, s.p2 = {x2, y2};
        SetUnitText(s.units, units);
        return s;
    }
    void AddText(sPane* p, const char* text, double x, double y, int justify) {
        sAnnoText t;
        t.text = copy(text);
        t.pos = {x, y};
        t.justify = justify;
        SetUnitText(t.units, "V");
        AppendAnnotation(p, t);
    }
    ViewPoint Px(int pane, ViewPoint data) { return AnnoToPixels(this->pane(pane), 0, data); }
    // Picks up with a click at q, then drops after moving the pointer by (dx, dy).
    void Carry(ViewPoint from, ViewPoint to) {
        view.m_objects.mark = view.m_objects.sprite = from;
        view.m_state |= kStateHolding;
        view.m_objects.sprite = to;
        AdoptThisSpritePosition(&view);
    }
};

TEST(Annotations, DrawnInDataCoordinatesAndHiddenWithoutTheirAxis) {
    TwoPanes f;
    sPane* p = f.pane();
    AppendAnnotation(p, AnnoKind::Rect, f.Shape(1e-3, 2, 2e-3, 4));
    AppendAnnotation(p, AnnoKind::Arrow, f.Shape(5e-3, 5, 6e-3, 5, "A"));
    f.AddText(p, "hi", 5e-3, 5, 16);
    RecordCanvas canvas;
    DrawAnnotations(&f.view, canvas, 420);
    // The rectangle from (160, 110) to (220, 170) in view pixels, y turned downward.
    ASSERT_EQ(canvas.With("poly").size(), 1u);
    EXPECT_EQ(canvas.With("poly")[0], "poly 5 160 310 160 250 220 250 220 310 160 310");
    EXPECT_EQ(canvas.With("clip")[0], "clip 100 70 600 300");
    // The text centred at (400, 200): 16 px wide, 14 high, its glyphs from x = 392.
    const auto texts = canvas.With("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].substr(0, 9), "text 392 ");
    // Zooming in keeps the rectangle on 1 ms .. 2 ms.
    SetMaps(p, 0, 5e-3, 0, 10);
    RecordCanvas zoomed;
    DrawAnnotations(&f.view, zoomed, 420);
    EXPECT_EQ(zoomed.With("poly")[0], "poly 5 220 310 220 250 340 250 340 310 220 310");
    // The current arrow: neither drawn nor found until the pane has an "A" axis.
    AnnoHit hit;
    EXPECT_FALSE(WhatAnnotationIsAtThisPosition(&f.view, AnnoToPixels(p, 0, {6e-3, 5}), &hit));
    SetUnitText(p->m_YUnitAbbrev[1], "A");
    p->m_NYaxes = 2;
    p->m_Yscale[1] = p->m_Yscale[0], p->m_Yoffset[1] = p->m_Yoffset[0];
    ASSERT_TRUE(WhatAnnotationIsAtThisPosition(&f.view, AnnoToPixels(p, 1, {6e-3, 5}), &hit));
    EXPECT_EQ(hit.kind, AnnoKind::Arrow);
    RecordCanvas both;
    DrawAnnotations(&f.view, both, 420);
    EXPECT_EQ(both.With("line").size(), 1u);  // the shaft; the head is a polyline
}

TEST(Annotations, HitTestDistances) {
    TwoPanes f;
    sPane* p = f.pane();
    PlotLineThickness = 1.0;  // T = 2.5 pixels
    AppendAnnotation(p, AnnoKind::Line, f.Shape(0, 5, 10e-3, 5));  // (100, 200) .. (700, 200)
    AnnoHit hit;
    EXPECT_TRUE(WhatAnnotationIsAtThisPosition(&f.view, {98, 200}, &hit));   // 2 px from the end
    EXPECT_FALSE(WhatAnnotationIsAtThisPosition(&f.view, {400, 202}, &hit));  // 2 px from the middle
    EXPECT_TRUE(WhatAnnotationIsAtThisPosition(&f.view, {400, 201}, &hit));
    EXPECT_EQ(hit.pane, p);
    EXPECT_EQ(hit.index, 0);
    // Vertical text (33) reaches 3/4 of its height right of its anchor: 14 px high, 24 wide.
    f.AddText(p, "abc", 5e-3, 8, 33);  // anchor (400, 290)
    EXPECT_TRUE(WhatAnnotationIsAtThisPosition(&f.view, {410, 295}, &hit));
    EXPECT_EQ(hit.kind, AnnoKind::Text);
    EXPECT_FALSE(WhatAnnotationIsAtThisPosition(&f.view, {412, 295}, &hit));
    EXPECT_FALSE(WhatAnnotationIsAtThisPosition(&f.view, {395, 295}, &hit));
    // Far-off coordinates (a zoom far in) are skipped, never turned into out-of-range integers.
    AppendAnnotation(p, AnnoKind::Line, f.Shape(-1e300, 1e300, 1e300, NAN));
    EXPECT_FALSE(WhatAnnotationIsAtThisPosition(&f.view, {300, 100}, &hit));
}

TEST(PlotObjects, RectangleMovedOrCopiedToAnotherPane) {
    for (bool copyIt : {false, true}) {
        TwoPanes f;
        AppendAnnotation(f.pane(0), AnnoKind::Rect, f.Shape(1e-3, 2, 2e-3, 4));
        const ViewPoint q = f.Px(0, {1e-3, 3});  // on its left side
        ASSERT_EQ((copyIt ? CopyClickedGraphic : SpriteClickedGraphic)(&f.view, q, q), 1);
        if (!copyIt) {
            RecordCanvas c;
            DrawAnnotations(&f.view, c, 840);
            EXPECT_TRUE(c.With("poly").empty());  // held: left to the sprite drawing
        }
        RecordCanvas sprites;
        DrawSprites(&f.view, sprites, 840);
        EXPECT_EQ(sprites.With("poly").size(), 1u);
        f.Carry(q, {q.x + 60, q.y + 420});  // into pane 1, 1 ms to the right
        ASSERT_EQ(f.pane(1)->m_Nrects, 1);
        const sAnnoRect& r = f.pane(1)->m_rects[0];
        EXPECT_NEAR(r.p1.x, 2e-3, 1e-15);
        EXPECT_NEAR(r.p2.x, 3e-3, 1e-15);
        EXPECT_NEAR(r.p1.y, 2, 1e-12);
        EXPECT_NEAR(r.p2.y, 4, 1e-12);
        EXPECT_EQ(r.hidden, 0u);
        EXPECT_STREQ(r.units, "V");
        EXPECT_EQ(f.pane(0)->m_Nrects, copyIt ? 1 : 0);
        EXPECT_TRUE(f.view.m_objects.Empty());
    }
}

TEST(PlotObjects, BoxesTakeWholeObjectsAndTheDragToolStretches) {
    TwoPanes f;
    sPane* p = f.pane();
    AppendAnnotation(p, AnnoKind::Line, f.Shape(1e-3, 1, 3e-3, 3));  // (160, 80) .. (280, 140)
    // Move tool: a box over one end takes nothing.
    OnMoveStuff(&f.view);
    EXPECT_EQ(SpriteGraphicsInBox(&f.view, {150, 70}, {170, 90}), 0);
    // Drag tool: the same box takes the line with only p1 following.
    OnDragStuff(&f.view);
    ASSERT_EQ(SpriteGraphicsInBox(&f.view, {150, 70}, {170, 90}), 1);
    EXPECT_EQ(f.view.m_objects.Shapes(AnnoKind::Line)[0].shape.hidden, kHeldP1);
    f.Carry({160, 80}, {160, 110});  // p1 up by 10 V / 300 px * 30 px = 1 V
    ASSERT_EQ(p->m_Nlines, 1);
    EXPECT_NEAR(p->m_lines[0].p1.y, 2, 1e-12);
    EXPECT_NEAR(p->m_lines[0].p2.y, 3, 1e-12);
    EXPECT_NEAR(p->m_lines[0].p2.x, 3e-3, 1e-15);
    // An arrow whose head sticks out of the box is neither copied nor deleted by it.
    AppendAnnotation(p, AnnoKind::Arrow, f.Shape(5e-3, 5, 6e-3, 5));  // (400, 200) .. (460, 200), head to y 195.2 .. 204.8
    EXPECT_EQ(CopyGraphicsInBox(&f.view, {395, 197}, {461, 203}), 0);
    EXPECT_EQ(DeleteGraphicsInBox(&f.view, {395, 197}, {461, 203}), 0);
    EXPECT_EQ(DeleteGraphicsInBox(&f.view, {390, 190}, {470, 210}), 1);
    EXPECT_EQ(p->m_Narrows, 0);
    EXPECT_EQ(p->m_arrows, nullptr);
}

TEST(PlotObjects, ThousandsInABoxAndHoldsAcrossChanges) {
    TwoPanes f;
    sPane* p0 = f.pane(0);
    for (int i = 0; i < 3000; i++) AppendAnnotation(p0, AnnoKind::Line, f.Shape(1e-3, 1, 2e-3, 2));
    AppendAnnotation(f.pane(1), AnnoKind::Line, f.Shape(1e-3, 1, 2e-3, 2));
    OnMoveStuff(&f.view);
    EXPECT_EQ(SpriteGraphicsInBox(&f.view, {0, 0}, {800, 840}), kMaxHeld);
    // Dropped into pane 1: the 2047 taken lines move, the rest stay, nothing is read twice.
    f.Carry({0, 0}, {0, 420});
    EXPECT_EQ(p0->m_Nlines, 3000 - kMaxHeld);
    EXPECT_EQ(f.pane(1)->m_Nlines, 1 + kMaxHeld);
    // A hold cancelled shows the originals unchanged.
    OnMoveStuff(&f.view);
    ASSERT_EQ(SpriteClickedGraphic(&f.view, f.Px(1, {1.5e-3, 1.5}), f.Px(1, {1.5e-3, 1.5})), 1);
    const ViewPoint before = f.pane(1)->m_lines[0].p1;
    CancelHeldObjects(&f.view);
    EXPECT_EQ(f.pane(1)->m_lines[0].hidden, 0u);
    EXPECT_EQ(f.pane(1)->m_lines[0].p1.x, before.x);
    // An undo snapshot taken while an object is held brings it back at rest, not invisible.
    ASSERT_EQ(SpriteClickedGraphic(&f.view, f.Px(1, {1.5e-3, 1.5}), f.Px(1, {1.5e-3, 1.5})), 1);
    ASSERT_NE(f.pane(1)->m_lines[0].hidden, 0u);
    f.view.HistorySnapShot();
    CancelHeldObjects(&f.view);
    RemoveAnnotation(f.pane(1), AnnoKind::Line, 0);
    f.view.undo();
    ASSERT_EQ(f.view.Pane(1)->m_Nlines, 1 + kMaxHeld);
    EXPECT_EQ(f.view.Pane(1)->m_lines[0].hidden, 0u);
    for (int i = 0; i < 2; i++) {  // the layout of the restored panes, as the next drawing makes it
        SetMaps(f.pane(i), 0, 10e-3, 0, 10, 1, 420.0 * i);
        SetUnitText(f.pane(i)->m_YUnitAbbrev[0], "V");
    }
    // The panes replaced while objects are held (an undo): the drop touches no freed pane.
    ASSERT_EQ(SpriteClickedGraphic(&f.view, f.Px(1, {1.5e-3, 1.5}), f.Px(1, {1.5e-3, 1.5})), 1);
    f.view.ReplacePanes(1);
    f.view.Pane(0)->m_paneRect = {0, 0, 800, 420};
    f.Carry({0, 0}, {10, 10});
    EXPECT_TRUE(f.view.m_objects.Empty());
}

TEST(PlotObjects, HeldTextTurnsItsJustification) {
    TwoPanes f;
    f.AddText(f.pane(), "abc", 5e-3, 5, 1);
    OnMoveStuff(&f.view);
    const ViewPoint q = f.Px(0, {5e-3, 5});
    ASSERT_EQ(SpriteClickedGraphic(&f.view, {q.x + 4, q.y}, {q.x + 4, q.y}), 1);
    EXPECT_FALSE(OnRotate(&f.view));  // nothing held yet by the mode's reckoning
    f.view.m_state |= kStateHolding;
    f.view.m_objects.mark = f.view.m_objects.sprite = q;
    EXPECT_TRUE(OnRotate(&f.view));
    AdoptThisSpritePosition(&f.view);
    ASSERT_EQ(f.pane()->m_Ntexts, 1);
    EXPECT_STREQ(f.pane()->m_texts[0].text, "abc");
    EXPECT_EQ(f.pane()->m_texts[0].justify, RotateJustification(1, "R90"));
    EXPECT_NE(f.pane()->m_texts[0].justify, 1);
}

TEST(PlotObjects, TraceLabelsMovedCopiedDroppedAndDeleted) {
    for (int mode = 0; mode < 3; mode++) {  // move, copy, drop outside
        TwoPanes f;
        ASSERT_TRUE(AddTraceToList(f.pane(0), nullptr, "V(a)"));
        const ViewPoint label{250, 357};  // the first label's slot: centre x 250, top 364
        const int taken = mode == 1 ? CopyClickedTrace(&f.view, label, label) : SpriteClickedTrace(&f.view, label, label);
        ASSERT_EQ(taken, 1);
        f.Carry(label, mode == 2 ? ViewPoint{250, 5000} : ViewPoint{250, 357 + 420});
        EXPECT_EQ(f.pane(0)->m_Ntraces, mode == 1 ? 1 : 0);
        EXPECT_EQ(f.pane(1)->m_Ntraces, mode == 2 ? 0 : 1);
    }
    // A label carried off keeps the other trace's cursor on its trace.
    {
        TwoPanes f;
        ASSERT_TRUE(AddTraceToList(f.pane(), nullptr, "V(a)"));
        ASSERT_TRUE(AddTraceToList(f.pane(), nullptr, "V(b)"));
        ChangeCursorActivation(f.pane(), 0, 1);
        ASSERT_EQ(SpriteClickedTrace(&f.view, {250, 357}, {250, 357}), 1);
        EXPECT_EQ(f.pane()->m_cursors[0].m_trace, 0);
        EXPECT_STREQ(TraceText(f.pane()->m_traces[f.pane()->m_cursors[0].m_trace]), "V(b)");
        EXPECT_NEAR(FindWaveValue(f.pane(), 0, 4e-3), 6, 1e-9);
        CancelHeldObjects(&f.view);
    }
    // Deleting traces keeps the cursors on the traces they read; the deleted trace's cursor goes.
    TwoPanes f;
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(a)"));
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(b)"));
    ChangeCursorActivation(p, 0, 1);
    ChangeCursorActivation(p, 1, 0);
    const double at = p->m_cursors[0].m_ordinate;
    ASSERT_EQ(DeleteClickedTraceLabel(&f.view, {250, 357}, {250, 357}), 1);
    ASSERT_EQ(p->m_Ntraces, 1);
    EXPECT_TRUE(p->m_cursors[0].m_state & kCursorOn);
    EXPECT_EQ(p->m_cursors[0].m_trace, 0);
    EXPECT_EQ(p->m_cursors[0].m_ordinate, at);
    EXPECT_FALSE(p->m_cursors[1].m_state & kCursorOn);
    // Panes: one with traces, and the last one, stay.
    EXPECT_EQ(DeleteClickedEmptyPane(&f.view, {400, 200}, {400, 200}), 0);
    EXPECT_EQ(DeleteClickedEmptyPane(&f.view, {400, 620}, {400, 620}), 1);
    EXPECT_EQ(f.view.m_Npanes, 1);
    RemoveTraceFromList(p, 0);
    EXPECT_EQ(DeleteClickedEmptyPane(&f.view, {400, 200}, {400, 200}), 0);
}

TEST(PlotObjects, LogAxisMoveKeepsTheDataPlace) {
    TwoPanes f;
    sPane* p = f.pane();
    p->m_LogX = 1;
    SetMaps(p, 0, 3, 0, 10);  // 1 .. 1000 across the plot
    AppendAnnotation(p, AnnoKind::Line, f.Shape(10, 1, 100, 2));
    OnMoveStuff(&f.view);
    const ViewPoint q = AnnoToPixels(p, 0, {10, 1});
    ASSERT_EQ(SpriteClickedGraphic(&f.view, q, q), 1);
    f.Carry(q, {q.x + 200, q.y});  // one decade to the right
    EXPECT_NEAR(p->m_lines[0].p1.x, 100, 1e-9);
    EXPECT_NEAR(p->m_lines[0].p2.x, 1000, 1e-9);
}

TEST(CursorAttachments, AxesQueriesAndPauses) {
    TwoPanes f;
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(a)"));
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(a)*V(b)"));
    AssignVariablesToAxes(p, f.data.get());
    ASSERT_EQ(p->m_NYaxes, 2);
    const double low1 = p->m_Ylow[1] = -7;
    EXPECT_TRUE(IsPlottedInAnyPane(&f.view, "v(A)"));
    EXPECT_FALSE(IsPlottedInAnyPane(&f.view, "V(b)"));
    EXPECT_EQ(NonDataFileExpressions(&f.view), std::vector<std::string>{"V(a)*V(b)"});
    // The only trace of the volt axis goes: its axis goes, the other keeps its limits.
    std::string second = p->m_YUnitAbbrev[1];
    SaveAttachedCurorConfig(&f.view);
    RemoveTraceFromList(p, 0);
    RestoreAttachedCurorConfig(&f.view);
    EXPECT_EQ(p->m_NYaxes, 1);
    EXPECT_EQ(second, p->m_YUnitAbbrev[0]);
    EXPECT_EQ(p->m_Ylow[0], low1);

    // Pauses only while this view's document runs the simulation.
    const int base = GUIpause.load();
    PauseGUI(&f.view);
    EXPECT_EQ(GUIpause.load(), base);
    bool running = true;
    f.view.m_isRunning = [&] { return running; };
    PauseGUI(&f.view);
    PauseGUI(&f.view);
    EXPECT_EQ(GUIpause.load(), base + 2);
    ReleaseGUI(&f.view);
    EXPECT_EQ(GUIpause.load(), base + 1);
    int closed = 0;
    f.view.m_closeSheets = [&] { closed++; };
    ClearGUIpauses(&f.view);
    EXPECT_EQ(GUIpause.load(), base);
    EXPECT_EQ(closed, 1);
    ClearGUIpauses(&f.view);  // no pause held: the sheets stay
    EXPECT_EQ(closed, 1);
    ReleaseGUI(&f.view);  // holds none: lowers nothing
    EXPECT_EQ(GUIpause.load(), base);
}

TEST(Annotations, SheetsAndTools) {
    TwoPanes f;
    sPane* p = f.pane(1);
    // A new text: blanks only, or no pane, hold nothing and take no undo step.
    EXPECT_EQ(PaneForNewText(&f.view, {10, 2000}), nullptr);
    ASSERT_EQ(PaneForNewText(&f.view, {10, 500}), p);
    const uint32_t steps = f.view.m_histIdx;
    EXPECT_FALSE(HoldNewText(&f.view, p, "  \t ", 2, 16, "V"));
    EXPECT_EQ(f.view.m_histIdx, steps);
    ASSERT_TRUE(HoldNewText(&f.view, p, "  gain  ", 2, 16, "V"));
    EXPECT_EQ(f.view.m_histIdx, steps + 1);
    AdoptThisSpritePosition(&f.view);  // put down where it was held: the middle of the pane
    ASSERT_EQ(p->m_Ntexts, 1);
    EXPECT_STREQ(p->m_texts[0].text, "gain");
    EXPECT_NEAR(p->m_texts[0].pos.x, 5e-3, 1e-15);
    EXPECT_NEAR(p->m_texts[0].pos.y, VertPixelInverseMap(p, 630, 0), 1e-12);
    // Editing it: cancel drops the sheet's snapshot; OK with blanks changes nothing.
    f.view.HistorySnapShot();
    EXPECT_FALSE(EndEditText(&f.view, &p->m_texts[0], 0, "x", 3, 1));
    f.view.HistorySnapShot();
    EXPECT_FALSE(EndEditText(&f.view, &p->m_texts[0], 1, "   ", 3, 1));
    EXPECT_EQ(f.view.m_histIdx, steps + 1);
    f.view.HistorySnapShot();
    EXPECT_TRUE(EndEditText(&f.view, &p->m_texts[0], 1, " loss ", 3, 1));
    EXPECT_STREQ(p->m_texts[0].text, "loss");
    EXPECT_EQ(p->m_texts[0].justify, 1);
    // A graphic's unit changed: its y values move to that axis at the same pixel height.
    SetUnitText(p->m_YUnitAbbrev[1], "A");
    p->m_NYaxes = 2;
    p->m_Yscale[1] = 300 / 0.01, p->m_Yoffset[1] = 470;  // 0 .. 10 mA
    AppendAnnotation(p, AnnoKind::Line, f.Shape(1e-3, 5, 2e-3, 10));
    sAnnoLine& l = p->m_lines[0];
    const double y1 = VertPixelMap(p, l.p1.y, 0);
    EndEditGraphic(&f.view, p, &l, 1, "v");  // the same unit ignoring case: nothing
    EXPECT_EQ(l.p1.y, 5);
    EndEditGraphic(&f.view, p, &l, 1, "A");
    EXPECT_STREQ(l.units, "A");
    EXPECT_NEAR(VertPixelMap(p, l.p1.y, 1), y1, 1e-9);
    EXPECT_NEAR(l.p2.y, 0.01, 1e-15);
    // A drawing tool: begins at the pointer, completes on the axis-0 unit in data values.
    ASSERT_TRUE(OnDrawTool(&f.view, AnnoKind::Arrow, {10, 500}));
    EXPECT_TRUE(f.view.m_state & kStateArrowTool);
    f.view.m_objects.sprite = {100, 470};
    ASSERT_TRUE(StartShape(&f.view, AnnoKind::Arrow));
    f.view.m_objects.sprite = {700, 770};
    ASSERT_TRUE(CompleteDrawnShape(&f.view, AnnoKind::Arrow));
    ASSERT_EQ(p->m_Narrows, 1);
    EXPECT_STREQ(p->m_arrows[0].units, "V");
    EXPECT_NEAR(p->m_arrows[0].p2.x, 10e-3, 1e-15);
    EXPECT_NEAR(p->m_arrows[0].p2.y, 10, 1e-12);
    EXPECT_TRUE(f.view.m_objects.Empty());
}

TEST(PlotSettingsFile, AnnotationsSavedAndReadInDataCoordinates) {
    TwoPanes f;
    ASSERT_TRUE(AddTraceToList(f.pane(0), nullptr, "V(a)"));
    ASSERT_TRUE(AddTraceToList(f.pane(1), nullptr, "V(b)"));
    AppendAnnotation(f.pane(1), AnnoKind::Arrow, f.Shape(1.25e-3, 2.5, 3e-3, 7.125));
    AppendAnnotation(f.pane(0), AnnoKind::Circle, f.Shape(1e-3, 1, 2e-3, 2));
    f.AddText(f.pane(1), "note \"x\"", 4e-3, 6, 34);
    char dir[] = "/tmp/annotpltXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/t.plt";
    ASSERT_EQ(SavePlotSetting(&f.view, path), "");
    // Moved in between: the read restores the saved places.
    f.pane(1)->m_arrows[0].p1 = {9, 9};
    ASSERT_EQ(LoadPlotSetting(&f.view, path), "");
    ASSERT_EQ(f.view.m_Npanes, 2);
    sPane* top = f.pane(1);
    ASSERT_EQ(top->m_Narrows, 1);
    EXPECT_EQ(top->m_arrows[0].p1.x, 1.25e-3);
    EXPECT_EQ(top->m_arrows[0].p1.y, 2.5);
    EXPECT_EQ(top->m_arrows[0].p2.y, 7.125);
    EXPECT_STREQ(top->m_arrows[0].units, "V");
    EXPECT_EQ(top->m_arrows[0].color, 3);
    ASSERT_EQ(top->m_Ntexts, 1);
    EXPECT_STREQ(top->m_texts[0].text, "note \"x\"");
    EXPECT_EQ(top->m_texts[0].justify, 34);
    EXPECT_EQ(top->m_texts[0].pos.x, 4e-3);
    ASSERT_EQ(f.pane(0)->m_Ncircles, 1);
    EXPECT_EQ(f.pane(0)->m_circles[0].p2.y, 2);
    // A file whose annotation coordinates are not finite numbers: those records are not taken.
    {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("Circle:");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "Line: \"V\" 1 0 (nan,1) (2,inf)\n      ");
        std::ofstream(path) << text;
    }
    ASSERT_EQ(LoadPlotSetting(&f.view, path), "");
    EXPECT_EQ(f.pane(0)->m_Nlines, 0);
    EXPECT_EQ(f.pane(0)->m_Ncircles, 1);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
