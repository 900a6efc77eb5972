// Hit tests of the schematic view against the tolerances, orders and tie-breaks they must
// keep: wires and their crossings, pins of turned and mirrored parts, attribute texts before
// their component, labels, texts, graphics.
#include <cstring>
#include <string>

#include "editors/schhittest.h"
#include "editors/schprobe.h"
#include "editors/schviewstate.h"
#include "editors_env.h"
#include "schematic/attributes.h"

namespace {

// A sheet whose element arrays point at arrays the test owns (nothing is freed).
struct CodeSheet {
    sSchematic sch{};
    ~CodeSheet() { std::memset(&sch, 0, sizeof sch); }
};

TEST(SchHitTest, SquaredDistanceToWires) {
    struct Case {
        sWire wire;
        sPoint p;
        int squared;
    };
    const Case cases[] = {
        {{0, 0, nullptr, {{96, 0}, {0, 0}}}, {48, 8}, 64},      // 8 beside a level wire
        {{0, 0, nullptr, {{96, 0}, {0, 0}}}, {48, 9}, 81},
        {{0, 0, nullptr, {{96, 0}, {0, 0}}}, {100, 0}, 16},     // beyond its end
        {{0, 0, nullptr, {{96, 0}, {0, 0}}}, {104, 4}, 80},
        {{0, 0, nullptr, {{0, 0}, {0, 64}}}, {-3, 70}, 45},     // plumb, beyond an end
        {{0, 0, nullptr, {{0, 0}, {32, 32}}}, {16, 0}, 128},    // slanted: to the foot (8, 8)
        {{0, 0, nullptr, {{0, 0}, {32, 32}}}, {40, 40}, 128},   // past the end: to the end
        {{0, 0, nullptr, {{0, 0}, {96, 0}}}, {20000, 0}, 100000000},
        {{0, 0, nullptr, {{5, 5}, {5, 5}}}, {5, 8}, 9},         // a zero-length wire
    };
    for (const Case& c : cases)
        EXPECT_EQ(dxSqrBetweenWireAndPoint(&c.wire, c.p), c.squared)
            << "point " << c.p.x << "," << c.p.y;
    EXPECT_EQ(minDiff(10, 5, 0), 0);
    EXPECT_EQ(minDiff(0, 13, 10), 3);
}

TEST(SchHitTest, WireCrossingsCountDifferentNets) {
    for (bool groundFirst : {false, true}) {
        const char* a = "a";
        const char* b = "b";
        sWire wires[2] = {{0, 0, a, {{16, 0}, {-16, 0}}}, {0, 0, b, {{0, 16}, {0, -16}}}};
        CodeSheet s;
        s.sch.wire = wires;
        s.sch.nWires = 2;
        int count = 0;
        EXPECT_EQ(MousedWire(&s.sch, {0, 0}, &count), &wires[0]);
        EXPECT_EQ(count, 2);
        // A named net crossing the ground net gives the named net, unambiguous, either order.
        wires[groundFirst ? 0 : 1].net = "0";
        sWire* hit = MousedWire(&s.sch, {0, 0}, &count);
        ASSERT_NE(hit, nullptr);
        EXPECT_STRNE(hit->net, "0");
        EXPECT_EQ(count, 1);
        // Nearer beats any tie; nothing within a squared distance of 65 is no wire.
        EXPECT_EQ(MousedWire(&s.sch, {0, 5}, &count), &wires[1]);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(MousedWire(&s.sch, {9, 9}, &count), nullptr);
    }
}

TEST(SchHitTest, PinsOfTurnedAndMirroredParts) {
    auto sheet = edtest::LoadSheet("parts.asc");
    ASSERT_TRUE(sheet);
    struct Case {
        sPoint p;
        const char* part;  // null: no pin
        uint32_t order;
    };
    const Case cases[] = {
        {{338, 2}, "Q1", 1},     // npn mirrored: collector at (336, 0)
        {{408, 40}, "Q1", 2},    // base at (400, 48), 8 off in both axes
        {{409, 48}, nullptr, 0}, // 9 off: not the pin
        {{344, 104}, "Q1", 3},   // emitter at (336, 96)
        {{600, 152}, "M1", 1},   // nmos turned R270: drain at (600, 152)
        {{680, 200}, "M1", 2},   // gate
        {{696, 152}, "M1", 3},   // source
        {{176, 0}, "R1", 1},     // resistor turned R90: first pin at (176, 0)
        {{96, 0}, "R1", 2},
    };
    for (const Case& c : cases) {
        uint32_t order = 99;
        const sComp* comp = MousedComponentPin(sheet.get(), c.p, &order);
        if (!c.part) {
            EXPECT_EQ(comp, nullptr) << c.p.x << "," << c.p.y;
            continue;
        }
        ASSERT_NE(comp, nullptr) << c.p.x << "," << c.p.y;
        EXPECT_STREQ(GetComponentName(comp), c.part);
        EXPECT_EQ(order, c.order) << c.p.x << "," << c.p.y;
    }
}

TEST(SchHitTest, OnlyTheFirstComponentWhoseBodyHoldsThePointIsSearchedForPins) {
    // Two parts overlap; the point is 10 units from the first part's pin and on the second's.
    edtest::Part first("R", "R1", {{"A", {0, 0}}, {"B", {32, 64}}});
    edtest::Part second("R", "R2", {{"A", {10, 0}}, {"B", {10, 64}}});
    sComp comps[2] = {first.comp, second.comp};
    CodeSheet s;
    s.sch.comp = comps;
    s.sch.nComps = 2;
    uint32_t order = 0;
    EXPECT_EQ(MousedComponentPin(&s.sch, {10, 0}, &order), nullptr);
    std::swap(comps[0], comps[1]);
    EXPECT_EQ(MousedComponentPin(&s.sch, {10, 0}, &order), &comps[0]);
    // Of two bodies holding the point the smaller wins.
    edtest::Part big("X", "U1", {{"A", {-100, -100}}, {"B", {100, 100}}});
    comps[1] = big.comp;
    EXPECT_EQ(MousedComponent(&s.sch, {10, 30}), &comps[0]);
}

TEST(SchHitTest, AttributeTextComesBeforeItsComponentAndHiddenTextIsNeverHit) {
    auto sheet = edtest::LoadSheet("parts.asc");
    ASSERT_TRUE(sheet);
    sComp* r1 = &sheet->comp[2];
    sAttribute* name = GetAttributeByID(r1, ATTR_INSTNAME);
    ASSERT_NE(name, nullptr);
    int32_t box[4];
    ASSERT_TRUE(JustifiedAttributeWindow(box, r1, name));
    const sPoint centre = {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
    int kind = 99;
    void* object = nullptr;
    sAttribute* attribute = nullptr;
    const char* text = WhatIsAtThisPosition(sheet.get(), centre, &kind, nullptr, &object,
                                            &attribute, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(kind, kHitAttribute);
    EXPECT_STREQ(text, "R1");
    EXPECT_EQ(object, r1);
    EXPECT_EQ(attribute, name);
    name->window.justify = kJustifyInvisible;
    EXPECT_FALSE(HitAttributeTextTest(r1, centre, name));
    text = WhatIsAtThisPosition(sheet.get(), centre, &kind, nullptr, &object, &attribute, nullptr);
    EXPECT_TRUE(!text || kind != kHitAttribute);
}

TEST(SchHitTest, GroundLabelIsHitOnItsSymbolAndOtherLabelsOnTheirName) {
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    const sFlag* ground = nullptr;
    const sFlag* out = nullptr;
    for (uint32_t i = 0; i < sheet->nFlags; ++i) {
        if (sheet->flag[i].pnt.x == 0) ground = &sheet->flag[i];
        if (std::strcmp(sheet->flag[i].name, "out") == 0) out = &sheet->flag[i];
    }
    ASSERT_TRUE(ground && out);
    // The source's pin comes from above: the ground symbol hangs below the point.
    EXPECT_EQ(MousedFlag(sheet.get(), {0, 96 + 14}), ground);
    EXPECT_EQ(MousedFlag(sheet.get(), {15, 100}), nullptr);
    // "out" with its wire leaving to the left is written to the right of its point.
    EXPECT_EQ(out->wireDir & 8u, 8u);
    EXPECT_EQ(MousedFlag(sheet.get(), {262, 0}), out);
    EXPECT_EQ(MousedFlag(sheet.get(), {250, 0}), nullptr);
}

TEST(SchHitTest, LabelTextPlacementByDirectionAndPort) {
    struct Case {
        uint32_t mask, port;
        int32_t justify;
        sPoint anchor;  // from the label point (0, 0)
    };
    const Case cases[] = {
        {1, 0, 36, {0, 0}},  {1, 1, 36, {0, 11}}, {2, 2, 40, {0, -3}}, {3, 0, 34, {-3, 0}},
        {3, 3, 1, {11, 0}},  {3, 2, 1, {0, 0}},   {4, 1, 2, {-11, 0}}, {7, 0, 2, {-5, 0}},
        {8, 2, 1, {3, 0}},   {11, 3, 1, {11, 0}}, {12, 0, 8, {0, 0}},  {12, 1, 40, {0, -11}},
        {12, 2, 40, {0, 0}}, {5, 0, 4, {0, 0}},   {5, 2, 2, {-5, 0}},  {13, 1, 36, {0, 11}},
        {6, 0, 8, {0, 0}},   {10, 1, 1, {11, 0}}, {14, 2, 40, {0, -5}}, {15, 0, 9, {2, 0}},
        {15, 3, 9, {11, 0}}, {0, 3, 1, {11, 0}},  {0, 2, 1, {3, 0}},   {0, 1, 2, {-11, 0}},
        {0, 0, 8, {0, 0}},
    };
    for (const Case& c : cases) {
        sFlag f{};
        f.wireDir = c.mask;
        f.port = c.port;
        sPoint anchor{};
        EXPECT_EQ(FindFlagJustification(&f, &anchor), c.justify) << c.mask << "/" << c.port;
        EXPECT_EQ(anchor.x, c.anchor.x) << c.mask << "/" << c.port;
        EXPECT_EQ(anchor.y, c.anchor.y) << c.mask << "/" << c.port;
    }
}

TEST(SchHitTest, FreeTextsLineByLine) {
    char text[] = "one\r\ntwo";
    sText t{};
    t.text = text;
    t.size = 2;
    CodeSheet s;
    s.sch.text = &t;
    s.sch.nTexts = 1;
    struct Case {
        int32_t justify;
        sPoint p;
        bool hit;
    };
    // Lines are 22 units apart at size 2; a Bottom text starts one line higher.
    const Case cases[] = {
        {1, {2, 0}, true},    {1, {2, 22}, true},  {1, {-2, 0}, false}, {1, {2, -30}, false},
        {8, {0, -30}, true},  {8, {0, 5}, false},  {2, {-2, 22}, true}, {-1, {2, 0}, false},
    };
    for (const Case& c : cases) {
        t.justify = c.justify;
        EXPECT_EQ(WhatTextIsAtThisPosition(&s.sch, c.p) != nullptr, c.hit)
            << c.justify << " at " << c.p.x << "," << c.p.y;
    }
}

TEST(SchHitTest, GraphicsAndBusTaps) {
    sLine line{0, 0, {{0, 0}, {32, 0}}};
    EXPECT_EQ(dxSqrBetweenLineAndPoint(&line, {16, 0}), 0);
    EXPECT_EQ(dxSqrBetweenLineAndPoint(&line, {16, 3}), 9);
    EXPECT_EQ(dxSqrBetweenLineAndPoint(&line, {16, 5}), kFarSquare);  // outside the box + 4
    sCircle circle{0, 0, {{0, 0}, {32, 32}}};
    EXPECT_EQ(dxSqrBetweenCircleAndPoint(&circle, {16, 0}), 0);
    EXPECT_EQ(dxSqrBetweenCircleAndPoint(&circle, {16, -3}), 9);
    EXPECT_EQ(dxSqrBetweenCircleAndPoint(&circle, {16, 16}), 256);
    // A quarter arc from three o'clock (32, 16) to six o'clock (16, 32) of that circle.
    sArc arc{0, 0, {{0, 0}, {32, 32}, {16, 32}, {32, 16}}};
    EXPECT_EQ(dxSqrBetweenArcAndPoint(&arc, {27, 27}), 0);  // on the arc at 45 degrees
    EXPECT_GT(dxSqrBetweenArcAndPoint(&arc, {5, 5}), 16);   // on the circle, not on the arc
    sRect rect{0, 0, {{0, 0}, {64, 64}}};
    CodeSheet s;
    s.sch.line = &line;
    s.sch.nLines = 1;
    s.sch.rect = &rect;
    s.sch.nRects = 1;
    EXPECT_EQ(MousedLine(&s.sch, {16, 4}), &line);  // 16 < 17
    EXPECT_EQ(MousedLine(&s.sch, {40, 0}), nullptr);
    EXPECT_EQ(MousedRect(&s.sch, {7, 32}), &rect);
    EXPECT_EQ(MousedRect(&s.sch, {8, 32}), nullptr);
    EXPECT_EQ(MousedRect(&s.sch, {32, 32}), nullptr);  // inside, far from the edges
    int kind = 0;
    void* object = nullptr;
    EXPECT_STREQ(WhatIsAtThisPosition(&s.sch, {16, 1}, &kind, nullptr, &object, nullptr, nullptr), "L");
    EXPECT_EQ(kind, kHitGraphic);
    // Without asking for the object the graphics are not searched.
    EXPECT_EQ(WhatIsAtThisPosition(&s.sch, {16, 1}, &kind, nullptr, nullptr, nullptr, nullptr), nullptr);

    sTap tap{0, nullptr, {{0, 0}, {0, 16}}};
    s.sch.tap = &tap;
    s.sch.nTaps = 1;
    EXPECT_EQ(MousedBusTap(&s.sch, {1, 8}), &tap);
    EXPECT_EQ(MousedBusTap(&s.sch, {2, 8}), nullptr);
    EXPECT_EQ(MousedBusTap(&s.sch, {0, 16}), nullptr);  // strictly between the ends
}

TEST(SchHitTest, ReferenceMarker) {
    SchViewState view;
    view.m_referenceLocation = {100, 100};
    EXPECT_FALSE(HitReferenceProbe(view, {100, 100}));  // no reference net
    view.m_ReferenceNode = "out";
    EXPECT_TRUE(HitReferenceProbe(view, {107, 93}));
    EXPECT_FALSE(HitReferenceProbe(view, {108, 100}));
    // The markers stand at the view points of their locations.
    view.mx = 2.0;
    view.my = -2.0;
    view.bx = 10.0;
    view.by = 500.0;
    const ProbeMarker reference = ReferenceMarker(view, 0, 32.0);
    EXPECT_TRUE(reference.shown);
    EXPECT_DOUBLE_EQ(reference.lowerLeft.x, 210.0);
    EXPECT_DOUBLE_EQ(reference.lowerLeft.y, 300.0);
    EXPECT_DOUBLE_EQ(reference.size, 32.0);
    view.m_xprobeLocation = {16, 16};
    EXPECT_FALSE(ActiveProbeMarker(view, 24, 32.0).shown);
    view.m_mouseDownNode = "in";
    const ProbeMarker active = ActiveProbeMarker(view, 24, 32.0);
    EXPECT_DOUBLE_EQ(active.lowerLeft.y, 500.0 - 32.0 - 1.0);
    EXPECT_DOUBLE_EQ(active.size, 24.0);
}

}  // namespace
