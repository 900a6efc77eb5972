// The drawing of sheets through the recording canvas: shapes, texts, labels, components and
// the view's fit, zoom and pan, checked call by call without a display. With the identity
// mapping (scale 1, no offsets) device coordinates equal sheet coordinates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "editors/schdraw.h"
#include "editors/schhittest.h"
#include "editors/schutil.h"
#include "foundation/recordcanvas.h"
#include "schdraw_env.h"
#include "schematic/orient.h"

using namespace schdrawtest;

namespace {

// The records keep their texts as char*; the drawer only reads the literals it is given.
char* N(const char* text) { return const_cast<char*>(text); }

SchDrawContext Identity() {
    SchDrawContext ctx = GreyContext();
    ctx.mx = 1;
    ctx.my = -1;
    return ctx;
}

// A sheet read from text in the fixture folder's context.
sSchematic* ParseSheet(const std::string& text) {
    InitLibrary();
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    bool missing = false;
    const std::string dir = FixtureDir() + "/";
    sSchematic* sch = ReadSchematic(f, dir.c_str(), &missing, false);
    std::fclose(f);
    EXPECT_NE(sch, nullptr);
    return sch;
}

std::vector<double> Numbers(const std::string& call) {
    std::istringstream in(call);
    std::string word;
    in >> word;
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// The drawn texts, in order.
std::vector<std::string> Texts(const RecordingCanvas& c) {
    std::vector<std::string> texts;
    for (const std::string& call : c.Calls("Text")) {
        std::istringstream in(call);
        std::string word, x, y, rest;
        in >> word >> x >> y;
        std::getline(in, rest);
        texts.push_back(rest.substr(1));
    }
    return texts;
}

bool Has(const RecordingCanvas& c, const std::string& line) {
    for (const std::string& l : c.Lines())
        if (l == line) return true;
    return false;
}

}  // namespace

// ---- Shapes ---------------------------------------------------------------------------------

TEST(SchDrawShapes, FilledRectangleWithoutStrokeHasNoOutline) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    const CanvasColor fill{9, 9, 9, 255};
    d.DrawRect({10, 40}, {0, 20}, 0, nullptr, &fill);
    EXPECT_EQ(c.Lines(), std::vector<std::string>{"Fill 0 20 10 20 9,9,9,255"});
    c.Clear();
    d.DrawRect({10, 40}, {0, 20}, 1, &fill, nullptr);
    EXPECT_TRUE(Has(c, "Pen 9,9,9,255 1 Dash"));
    EXPECT_TRUE(Has(c, "Rect 0 20 10 20"));
    EXPECT_TRUE(c.Calls("Fill").empty());
}

TEST(SchDrawShapes, ArcRunsFromTheStartAngleToTheEndAngle) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    // Box -10..10; end point on the +x axis, start on +y (below on the sheet).
    const sPoint arc[4] = {{-10, -10}, {10, 10}, {10, 0}, {0, 10}};
    d.DrawArc(arc, 0, nullptr, false);
    std::vector<double> p = Numbers(c.Calls("Polyline").at(0));
    ASSERT_EQ(p.size(), 66u);
    // From 90 degrees to 360: starts at (0, 10), passes (-10, 0) halfway-ish, ends at (10, 0).
    EXPECT_NEAR(p[0], 0, 1e-9);
    EXPECT_NEAR(p[1], 10, 1e-9);
    EXPECT_NEAR(p[64], 10, 1e-9);
    EXPECT_NEAR(p[65], 0, 1e-9);
    EXPECT_LT(p[33], 0);  // the middle point lies above the centre: the long way round
    // Mirrored runs from the end angle to the start angle: the quarter the other one left out.
    c.Clear();
    d.DrawArc(arc, 0, nullptr, true);
    p = Numbers(c.Calls("Polyline").at(0));
    EXPECT_NEAR(p[0], 10, 1e-9);
    EXPECT_NEAR(p[65], 10, 1e-9);
    EXPECT_GT(p[32], 0);
    EXPECT_GT(p[33], 0);
    // Start and end at one angle: the whole ellipse.
    c.Clear();
    const sPoint whole[4] = {{-10, -10}, {10, 10}, {10, 0}, {20, 0}};
    d.DrawArc(whole, 0, nullptr, false);
    p = Numbers(c.Calls("Polyline").at(0));
    EXPECT_NEAR(p[0], p[64], 1e-9);
    EXPECT_NEAR(p[1], p[65], 1e-9);
    EXPECT_NEAR(p[32], -10, 1e-9);
}

TEST(SchDrawShapes, BusKeepsThreePointsWhileLinesFollowThePenWidth) {
    for (double scale : {0.1, 4.0}) {
        SchDrawContext ctx = Identity();
        ctx.mx = scale;
        ctx.my = -scale;
        RecordingCanvas c;
        SchDrawer d(c, ctx);
        d.SetDefaultWidth(1.5);
        const CanvasColor wire{1, 2, 3, 255};
        d.DrawThickLine({0, 0}, {16, 0}, &wire);
        d.DrawLine({0, 0}, {16, 0}, 0, nullptr);
        const auto pens = c.Calls("Pen");
        ASSERT_EQ(pens.size(), 2u);
        EXPECT_EQ(pens[0], "Pen 1,2,3,255 3 Solid");
        EXPECT_EQ(pens[1], "Pen 1,2,3,255 1.5 Solid");
    }
}

TEST(SchDrawShapes, JunctionSizeHasItsFloor) {
    struct Case {
        double scale, width, side;
    } cases[] = {{0.1, 1, 3}, {1, 1, 10}, {0.2, 2, 6}, {1, 2, 20}};
    for (const Case& k : cases) {
        SchDrawContext ctx = Identity();
        ctx.mx = k.scale;
        ctx.my = -k.scale;
        ctx.penWidth = k.width;
        RecordingCanvas c;
        SchDrawer d(c, ctx);
        d.DrawJunction(sJunct{0, {0, 0}});
        const std::vector<double> f = Numbers(c.Calls("Fill").at(0));
        EXPECT_NEAR(f[2], k.side, 1e-12) << k.scale;
        EXPECT_NEAR(f[0], -k.side / 2, 1e-12);
    }
}

TEST(SchDrawShapes, GroundsCommonsAndTaps) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    d.DrawGround({100, 100});
    d.DrawInvertedGround({100, 100});
    d.DrawLeftGround({100, 100});
    d.DrawRightCommon({100, 100});
    sTap horizontal{0, nullptr, {{0, 0}, {16, 0}}};
    d.DrawTap(horizontal);
    sTap vertical{0, nullptr, {{0, 0}, {16, 16}}};
    d.DrawTap(vertical);
    const auto polygons = c.Calls("Polygon");
    ASSERT_EQ(polygons.size(), 5u);
    EXPECT_EQ(polygons[0], "Polygon 86 100 114 100 100 114");  // apex below
    EXPECT_EQ(polygons[1], "Polygon 86 100 114 100 100 86");   // apex above
    EXPECT_EQ(polygons[2], "Polygon 100 86 100 114 86 100");   // apex left
    EXPECT_EQ(c.Calls("Polyline").at(0), "Polyline 86 114 100 100 86 86");
    EXPECT_EQ(polygons[3], "Polygon 0 4 16 0 0 -4");  // base upright at the first end
    EXPECT_EQ(polygons[4], "Polygon -4 0 16 16 4 0");
    EXPECT_TRUE(Has(c, "Pen " + Grey(kSchWires) + " 1 Solid"));
}

TEST(SchDrawShapes, LogoIsRedAndPointSymmetric) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    d.DrawLogo({0, 0});
    EXPECT_EQ(c.Calls("Pen").at(0), "Pen 255,0,0,255 1 Solid");
    const auto lines = c.Calls("Line");
    // 40 bands, each and its half turn, n + 1 = 3 strokes at scale 1.
    ASSERT_EQ(lines.size(), 40u * 2 * 3);
    for (size_t i = 0; i < lines.size(); i += 6) {
        const auto a = Numbers(lines[i]), b = Numbers(lines[i + 3]);
        for (int k = 0; k < 4; k++) EXPECT_NEAR(a[k], -b[k], 1e-9);
        for (double v : a) EXPECT_LE(std::fabs(v), 30);
        EXPECT_LE(std::fabs(a[1]), 16);
    }
}

// ---- Text -----------------------------------------------------------------------------------

TEST(SchDrawText, SizeIndexIsClamped) {
    struct Case {
        int size;
        double pixels;
    } cases[] = {{9, 7 * 22 * 2.0 / 3}, {-1, 0.625 * 22 * 2.0 / 3}, {2, 22}};
    for (const Case& k : cases) {
        SchDrawContext ctx = Identity();
        RecordingCanvas c;
        SchDrawer d(c, ctx);
        d.DrawText({0, 0}, "R1", 1, nullptr, k.size);
        char expected[64];
        std::snprintf(expected, sizeof expected, "Font Fixed %g", k.pixels);
        EXPECT_EQ(c.Calls("Font").at(0), expected) << k.size;
    }
}

TEST(SchDrawText, OverbarHidesTheUnderscoreAndCentresOnTheDrawnLetters) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    d.DrawText({100, 50}, "_RESET", 8, nullptr, 2);
    // Five letters of width 11: from 100 - 27.5; baseline 4.4 above the anchor.
    const auto texts = c.Calls("Text");
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Text 72.5 45.6 R");
    EXPECT_EQ(texts[4], "Text 116.5 45.6 T");
    const auto bars = c.Calls("Line");
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[0], "Line 72.5 25 83.5 25");  // 25 units above the line box's bottom
    EXPECT_EQ(bars[4], "Line 116.5 25 127.5 25");
    EXPECT_TRUE(Has(c, "Pen 0,0,0,255 1.69231 Solid"));  // 22 / 13
}

TEST(SchDrawText, JustificationCodesPlaceTheLineBox) {
    // "AB" is 22 wide and 22 high; the baseline lies 4.4 above the box's bottom.
    struct Case {
        int code;
        const char* first;  // the first drawing call
    } cases[] = {
        {1, "Text 0 6.6 AB"},      // left, centred on the anchor's height
        {2, "Text -22 6.6 AB"},    // ending at the anchor
        {9, "Text 0 -4.4 AB"},     // above the anchor
        {4, "Text -11 17.6 AB"},   // below the anchor, centred
        {8, "Text -11 -4.4 AB"},   // above the anchor, centred
        {16, "Text -11 6.6 AB"},
        {34, "Translate -4.4 11"},  // upward, centred, left of the anchor
        {33, "Translate 17.6 11"},
        {40, "Translate 6.6 0"},    // upward from the anchor
        {36, "Translate 6.6 22"},   // ending at the anchor
    };
    for (const Case& k : cases) {
        SchDrawContext ctx = Identity();
        RecordingCanvas c;
        SchDrawer d(c, ctx);
        d.DrawText({0, 0}, "AB", k.code, nullptr, 2);
        const auto& lines = c.Lines();
        std::string first;
        for (const std::string& l : lines)
            if (l.rfind("Text", 0) == 0 || l.rfind("Translate", 0) == 0) {
                first = l;
                break;
            }
        EXPECT_EQ(first, k.first) << k.code;
        if (k.code & 32) {
            EXPECT_TRUE(Has(c, "Rotate -90")) << k.code;
        }
    }
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    d.DrawText({0, 0}, "AB", 0, nullptr, 2);
    d.DrawText({0, 0}, "", 1, nullptr, 2);
    EXPECT_TRUE(c.Calls("Text").empty());
}

TEST(SchDrawText, BlocksStackLinesByTheirPitch) {
    SchDrawContext ctx = Identity();
    ctx.searchString = "res";
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    char three[] = "one\r\ntwo RES\r\nthree";
    d.DrawTextBlock(sText{0, 0, {0, 100}, 8, 2, three, nullptr});
    auto texts = c.Calls("Text");
    ASSERT_EQ(texts.size(), 3u);
    // Bottom: the first line two pitches (44) above the point, the last one at it.
    EXPECT_EQ(Numbers(texts[0])[1], 56 - 4.4);
    EXPECT_EQ(Numbers(texts[2])[1], 100 - 4.4);
    // Only the line holding the search text in any case is highlighted; comments otherwise.
    const auto pens = c.Calls("Pen");
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(pens[0], "Pen " + Grey(kSchCommentText) + " 1 Solid");
    EXPECT_EQ(pens[1], "Pen " + Grey(kSchHighlight) + " 1 Solid");

    c.Clear();
    char gap[] = "first\r\n\r\nsecond";
    d.DrawTextBlock(sText{0, 1, {0, 100}, 1, 2, gap, nullptr});
    texts = c.Calls("Text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(Numbers(texts[1])[1] - Numbers(texts[0])[1], 22);  // one pitch apart
    EXPECT_EQ(c.Calls("Pen").at(0), "Pen " + Grey(kSchDirectiveText) + " 1 Solid");
    // Size index 0: the pitch is 9.17 units, truncated at each step.
    c.Clear();
    d.DrawTextBlock(sText{0, 0, {0, 0}, 1, 0, gap, nullptr});
    texts = c.Calls("Text");
    EXPECT_NEAR(Numbers(texts[1])[1] - Numbers(texts[0])[1], 9, 1e-9);
}

TEST(SchDrawText, LongLabelsAreKeptWhole) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    const std::string text(5000, 'x');
    d.DrawText({0, 0}, text.c_str(), 1, nullptr, 2);
    EXPECT_EQ(Texts(c).at(0).size(), 5000u);
    EXPECT_EQ(d.GetTextExtent(text.c_str()).x, 5000 * 11.0);
}

// ---- Labels ---------------------------------------------------------------------------------

TEST(SchDrawLabels, TextPlacementTable) {
    struct Case {
        uint32_t mask, port;
        int justify, dx, dy;
    } cases[] = {
        {1, 0, 36, 0, 0},   {1, 1, 36, 0, 11},   {1, 2, 36, 0, 3},   {2, 3, 40, 0, -11},
        {3, 0, 34, -3, 0},  {3, 1, 1, 11, 0},    {3, 2, 1, 0, 0},    {4, 1, 2, -11, 0},
        {7, 0, 2, -5, 0},   {7, 3, 2, -11, 0},   {8, 2, 1, 3, 0},    {11, 0, 1, 5, 0},
        {12, 0, 8, 0, 0},   {12, 1, 40, 0, -11}, {12, 2, 40, 0, 0},  {5, 0, 4, 0, 0},
        {5, 1, 2, -11, 0},  {9, 2, 1, 5, 0},     {13, 3, 36, 0, 11}, {6, 0, 8, 0, 0},
        {6, 2, 2, -5, 0},   {10, 1, 1, 11, 0},   {14, 0, 8, 0, 0},   {14, 2, 40, 0, -5},
        {15, 0, 9, 2, 0},   {15, 1, 9, 11, 0},   {0, 3, 1, 11, 0},   {0, 2, 1, 3, 0},
        {0, 1, 2, -11, 0},  {0, 0, 8, 0, 0},
    };
    for (const Case& k : cases) {
        sFlag flag{};
        flag.pnt = {100, 200};
        flag.wireDir = k.mask;
        flag.port = k.port;
        sPoint p;
        EXPECT_EQ(FindFlagJustification(&flag, &p), k.justify)
            << k.mask << " " << k.port;
        EXPECT_EQ(p.x, 100 + k.dx) << k.mask << " " << k.port;
        EXPECT_EQ(p.y, 200 + k.dy) << k.mask << " " << k.port;
    }
}

TEST(SchDrawLabels, GroundAndCommonSymbolsReplaceTheName) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    sFlag ground{0, 2, 0, 0, N("0"), {100, 100}};
    d.DrawFlag(ground);  // a wire below: the triangle points up
    EXPECT_EQ(c.Calls("Polygon").at(0), "Polygon 86 100 114 100 100 86");
    sFlag free{0, 0, 0, 0, N("GND"), {100, 100}};
    d.DrawFlag(free);
    EXPECT_EQ(c.Calls("Polygon").at(1), "Polygon 86 100 114 100 100 114");
    sFlag com{0, 0, 0, 0, N("Com"), {100, 100}};
    d.DrawFlag(com);
    EXPECT_EQ(c.Calls("Polyline").at(0), "Polyline 86 86 100 100 114 86");
    EXPECT_TRUE(c.Calls("Text").empty());
    EXPECT_TRUE(Has(c, "Pen " + Grey(kSchGraphicFlag) + " 1 Solid"));
    // A port named com is a label with its name and outline.
    c.Clear();
    sFlag port{0, 8, 1, 0, N("com"), {100, 100}};
    d.DrawFlag(port);
    EXPECT_EQ(Texts(c), std::vector<std::string>{"com"});
    const auto outline = c.Calls("Polygon");
    ASSERT_EQ(outline.size(), 1u);
    // An input pointing at its point: (0, 0) then s = 11 along, the name's height 22 across.
    const auto v = Numbers(outline[0]);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[0], 100);
    EXPECT_EQ(v[1], 100);
    EXPECT_EQ(v[2], 111);
    EXPECT_EQ(v[3], 89);
    EXPECT_EQ(v[4], 111 + 33 + 11);  // name of three letters plus one space
}

TEST(SchDrawLabels, PortOutlines) {
    SchDrawContext ctx = Identity();
    struct Case {
        uint32_t port;
        const char* outline;
    } cases[] = {
        // A wire to the left (mask 8); the label runs rightward from its point.
        {1, "Polygon 0 0 11 -11 55 -11 55 11 11 11"},
        {2, "Polygon 0 -11 44 -11 55 0 44 11 0 11"},
        {3, "Polygon 0 0 11 -11 55 -11 66 0 55 11 11 11"},
    };
    for (const Case& k : cases) {
        RecordingCanvas c;
        SchDrawer d(c, ctx);
        sFlag flag{0, 8, k.port, 0, N("ABC"), {0, 0}};
        d.DrawFlag(flag);
        EXPECT_EQ(c.Calls("Polygon").at(0), k.outline) << k.port;
    }
}

TEST(SchDrawLabels, GlobalFrameAndHighlightAndUnconnectedMark) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    sFlag global{0, 8, 0, 0, N("$G_VDD"), {0, 0}};
    d.DrawFlag(global);
    // Six letters (66) plus two spaces (22), centred on the point's height.
    EXPECT_EQ(c.Calls("Rect").at(0), "Rect 0 -11 88 22");
    EXPECT_TRUE(c.Calls("Fill").empty());

    c.Clear();
    ctx.searchString = "lonely";
    sFlag lonely{0, 0, 1, 1, N("LONELY"), {0, 0}};
    d.DrawFlag(lonely);
    for (const std::string& pen : c.Calls("Pen"))
        EXPECT_EQ(pen.rfind("Pen " + Grey(kSchHighlight), 0), 0u) << pen;
    EXPECT_EQ(c.Calls("Fill").at(0), "Fill -2 -2 4 4 " + Grey(kSchHighlight));
    ctx.searchString.clear();
    c.Clear();
    d.DrawFlag(lonely);
    EXPECT_EQ(c.Calls("Fill").at(0), "Fill -2 -2 4 4 255,255,255,255");
    EXPECT_TRUE(Has(c, "Pen " + Grey(kSchUnconnectedPin) + " 1 Solid"));
}

TEST(SchDrawLabels, DataFlagShowsItsValueOrQuestionMarks) {
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    sDataFlag onNet{0, 12, N("OUT"), "2.5V", nullptr, {0, 0}};
    d.DrawDataFlag(onNet);
    EXPECT_EQ(Texts(c), std::vector<std::string>{"2.5V"});
    EXPECT_TRUE(c.Calls("Fill").empty());
    c.Clear();
    sDataFlag alone{0, 0, N(""), "", nullptr, {0, 0}};
    d.DrawDataFlag(alone);
    EXPECT_EQ(Texts(c), std::vector<std::string>{"???"});
    EXPECT_EQ(c.Calls("Fill").size(), 1u);
}

// ---- Components -----------------------------------------------------------------------------

TEST(SchDrawComponent, BlockSymbolsAreFilledAndResistorsNot) {
    sSchematic* sch = ParseSheet(
        "Version 4\nSHEET 1 880 680\nSYMBOL latch 0 0 R0\nSYMATTR InstName U1\n"
        "SYMBOL res 200 0 R0\nSYMATTR InstName R1\nSYMATTR Value 1k\n");
    ASSERT_NE(sch, nullptr);
    ASSERT_EQ(sch->nComps, 2u);
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    d.DrawComponent(&sch->comp[0]);
    EXPECT_EQ(c.Calls("Fill").at(0), "Fill -96 -64 192 128 " + Grey(kSchComponentFill));
    // The same block read as a symbol file of the predecessor (".sym") is not filled.
    sSymbol* sym = ComponentSymbol(&sch->comp[0]);
    std::string saved = sym->name;
    std::snprintf(sym->name, sizeof sym->name, "%s", "/x/latch.SYM");
    c.Clear();
    d.DrawComponent(&sch->comp[0]);
    EXPECT_EQ(c.Calls("Fill").size(), 5u);  // only the pins' white squares
    std::snprintf(sym->name, sizeof sym->name, "%s", saved.c_str());
    c.Clear();
    d.DrawComponent(&sch->comp[1]);
    for (const std::string& f : c.Calls("Fill")) EXPECT_NE(f.find("255,255,255"), std::string::npos);
    DestroySchematic(sch, true);
}

TEST(SchDrawComponent, PinsAttributesAndHighlight) {
    sSchematic* sch = ParseSheet(
        "Version 4\nSHEET 1 880 680\nWIRE -96 -32 -160 -32\nSYMBOL latch 0 0 R0\n"
        "SYMATTR InstName U1\nSYMATTR Value {10k*2}\n");
    ASSERT_NE(sch, nullptr);
    sComp& comp = sch->comp[0];
    SchDrawContext ctx = Identity();
    RecordingCanvas c;
    SchDrawer d(c, ctx);
    // After the reader's connectivity only the four pins without a wire show the square.
    d.DrawComponent(&comp);
    EXPECT_EQ(c.Calls("Fill").size(), 1u + 4u);
    // Pin names (overbars drop the underscore), then the name and value windows.
    const auto texts = Texts(c);
    EXPECT_EQ(texts.front(), "D");
    EXPECT_EQ(texts.back(), "{10k*2}");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "_"), 0);
    // Before connectivity every pin is unconnected.
    const char** nets = comp.net;
    comp.net = nullptr;
    c.Clear();
    d.DrawComponent(&comp);
    EXPECT_EQ(c.Calls("Fill").size(), 1u + 5u);
    comp.net = nets;
    // The search text 10k as a token of {10k*2}: graphics, pin names and values highlighted.
    ctx.searchString = "10K";
    c.Clear();
    d.DrawComponent(&comp);
    EXPECT_TRUE(Has(c, "Pen " + Grey(kSchHighlight) + " 1 Solid"));
    EXPECT_FALSE(Has(c, "Pen " + Grey(kSchComponentBody) + " 1 Solid"));
    ctx.searchString = "10";
    c.Clear();
    d.DrawComponent(&comp);
    EXPECT_FALSE(Has(c, "Pen " + Grey(kSchHighlight) + " 1 Solid"));
    // A hidden window and the window being dragged are not drawn.
    ctx.searchString.clear();
    sAttribute* value = nullptr;
    for (int i = 0; i < comp.nAttributes; i++)
        if (comp.attribute[i].id == ATTR_VALUE) value = &comp.attribute[i];
    ASSERT_NE(value, nullptr);
    comp.uflags = 0x10;
    comp.spritedWindow = value;
    c.Clear();
    d.DrawComponent(&comp);
    EXPECT_EQ(Texts(c).back(), "U1");
    comp.uflags = 0;
    value->window.justify = -1;
    c.Clear();
    d.DrawComponent(&comp);
    EXPECT_EQ(Texts(c).back(), "U1");
    DestroySchematic(sch, true);
}

TEST(SchDrawComponent, TokenMatchOfTheSearch) {
    sSchematic* sch = ParseSheet(
        "Version 4\nSHEET 1 880 680\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n"
        "SYMATTR Value 1\xb5\nSYMATTR Description a resistor\n");
    ASSERT_NE(sch, nullptr);
    const sComp* comp = &sch->comp[0];
    struct Case {
        const char* search;
        bool found;
    } cases[] = {{"R1", true}, {"r1", true}, {"R10", false}, {"1u", true},
                 {"a", false}, {"", false},  {"resistor", true}};
    for (const Case& k : cases) EXPECT_EQ(IsEmbededAnywhere(comp, k.search), k.found) << k.search;
    DestroySchematic(sch, true);
}

// ---- The view -------------------------------------------------------------------------------

TEST(SchDrawView, EmptySheetShowsTheSheetAreaAndEndsTheFit) {
    sSchematic* sch = NewBlankSchematic();
    SchDrawContext ctx = GreyContext();
    FitSchematicView(ctx, sch, 0, 0, 886, 686);
    EXPECT_FALSE(ctx.autoScale);
    EXPECT_EQ(ctx.Xmin, 0);
    EXPECT_EQ(ctx.Xmax, 880);
    EXPECT_EQ(ctx.Ymax, 680);
    EXPECT_DOUBLE_EQ(ctx.mx, 1.0);
    // The window's centre 2 points right of and above the frame's centre.
    EXPECT_DOUBLE_EQ(ctx.mx * 440 + ctx.bx, 443 + 2);
    EXPECT_DOUBLE_EQ(ctx.my * 340 + ctx.by, 343 + 2);
    DestroySchematic(sch, true);
}

TEST(SchDrawView, TinyFramesAndFarPointsStayFinite) {
    sSchematic* sch = NewBlankSchematic();
    SchDrawContext ctx = GreyContext();
    FitSchematicView(ctx, sch, 0, 0, 0, 0);
    EXPECT_GT(ctx.mx, 0);
    const sPoint far = InverseMap(ctx, {1e300, -1e300});
    EXPECT_EQ(far.x, 2147483647);
    EXPECT_EQ(far.y, 2147483647);  // view y up, sheet y down
    RecordingCanvas c;
    RedrawSchematic(c, ctx, sch, 0, 0, false);
    DestroySchematic(sch, true);
}

TEST(SchDrawView, SingleResistorGetsTheLeastWindow) {
    sSchematic* sch = ParseSheet("Version 4\nSHEET 1 880 680\nSYMBOL res 0 0 R0\n");
    ASSERT_NE(sch, nullptr);
    SchDrawContext ctx = GreyContext();
    FitSchematicView(ctx, sch, 0, 0, 400, 300);
    EXPECT_DOUBLE_EQ(ctx.Xmax - ctx.Xmin, 125);
    EXPECT_DOUBLE_EQ(ctx.Ymax - ctx.Ymin, 125);
    EXPECT_DOUBLE_EQ((ctx.Xmin + ctx.Xmax) / 2, (sch->boundBox[0].x + sch->boundBox[1].x) / 2.0);
    EXPECT_DOUBLE_EQ(ctx.mx, 294.0 / 125);
    DestroySchematic(sch, true);
}

TEST(SchDrawView, GridDotsOnlyFromAQuarterPointPerUnit) {
    sSchematic* sch = ParseSheet("Version 4\nSHEET 1 880 680\nWIRE 0 0 160 0\n");
    ASSERT_NE(sch, nullptr);
    for (double w : {400.0, 40.0}) {
        SchDrawContext ctx = GreyContext();
        SwitchesKept kept;
        DrawSchematicGrid = true;
        RecordingCanvas c;
        RedrawSchematic(c, ctx, sch, w, w, false);
        const size_t dots = c.Calls("Rect").size();
        if (ctx.mx >= 0.25) {
            EXPECT_GT(dots, 50u);
            for (const std::string& r : c.Calls("Rect")) {
                const auto v = Numbers(r);
                EXPECT_GT(v[0] + 0.2, 0);
                EXPECT_LT(v[0] + 0.2, w);
            }
        } else {
            EXPECT_EQ(dots, 0u) << ctx.mx;
        }
    }
    DestroySchematic(sch, true);
}

TEST(SchDrawView, ZoomRefusals) {
    struct Case {
        double w, h, k;
        bool done;
    } cases[] = {{120, 100, -0.1, false}, {120, 300, -0.1, true},
                 {12000, 11000, 0.1, false}, {12000, 300, 0.1, true}, {120, 100, 0.1, true}};
    for (const Case& k : cases) {
        SchDrawContext ctx;
        ctx.Xmax = k.w;
        ctx.Ymax = k.h;
        EXPECT_EQ(DoMagnify(ctx, k.k, {50, 50}, 0, 0, 100, 100), k.done) << k.w << " " << k.h;
        EXPECT_EQ(ctx.autoScale, !k.done);
    }
}

TEST(SchDrawView, WheelStepMovesEachEdgeByItsDistance) {
    SchDrawContext ctx;
    ctx.mx = 2;
    ctx.my = -2;
    ctx.Xmin = 0, ctx.Xmax = 400, ctx.Ymin = 0, ctx.Ymax = 300;
    const double k = ScrollWheelFactor(ctx, 1, false);
    EXPECT_DOUBLE_EQ(k, 0.005);
    ASSERT_TRUE(DoMagnify(ctx, k, {100, 50}, 0, 0, 800, 600));
    EXPECT_DOUBLE_EQ(ctx.Xmax, 400 + 700 * 0.005);
    EXPECT_DOUBLE_EQ(ctx.Xmin, -100 * 0.005);
    EXPECT_DOUBLE_EQ(ctx.Ymax, 300 + 50 * 0.005);
    EXPECT_DOUBLE_EQ(ctx.Ymin, -550 * 0.005);
    EXPECT_DOUBLE_EQ(ScrollWheelFactor(ctx, 1, true), -0.005);
    EXPECT_DOUBLE_EQ(ScrollWheelFactor(ctx, 1000, false), 5);  // clamped by the zoom
}

TEST(SchDrawView, ZoomBoxAndPanKeepSheetCoordinates) {
    sSchematic* sch = LoadFixture("junctions.asc");
    ASSERT_NE(sch, nullptr);
    SchDrawContext ctx = GreyContext();
    const double w = 606, h = 406;
    FitSchematicView(ctx, sch, 0, 0, w, h);
    // A box from view (100, 300) to (400, 100): its corners' sheet points become the window.
    const sPoint a = InverseMap(ctx, {100, 300}), b = InverseMap(ctx, {400, 100});
    EXPECT_FALSE(ZoomToBox(ctx, {100, 300}, {104, 100}));  // 5 points or less: no zoom
    ASSERT_TRUE(ZoomToBox(ctx, {100, 300}, {400, 100}));
    EXPECT_FALSE(ctx.autoScale);
    EXPECT_EQ(ctx.Xmin, std::min(a.x, b.x));
    EXPECT_EQ(ctx.Xmax, std::max(a.x, b.x));
    EXPECT_EQ(ctx.Ymin, std::min(a.y, b.y));
    EXPECT_EQ(ctx.Ymax, std::max(a.y, b.y));
    FitSchematicView(ctx, sch, 0, 0, w, h);
    // The window stays as set, and its centre lands on the frame's centre plus two points.
    EXPECT_EQ(ctx.Xmin, std::min(a.x, b.x));
    EXPECT_DOUBLE_EQ(ctx.mx * (ctx.Xmin + ctx.Xmax) / 2 + ctx.bx, w / 2 + 2);
    EXPECT_DOUBLE_EQ(ctx.my * (ctx.Ymin + ctx.Ymax) / 2 + ctx.by, h / 2 + 2);

    // A pan: the sheet point under the pointer follows it exactly.
    const SchViewPoint from{200, 150}, to{260, 110};
    const double sx = (from.x - ctx.bx) / ctx.mx, sy = (from.y - ctx.by) / ctx.my;
    PanView(ctx, from, to);
    FitSchematicView(ctx, sch, 0, 0, w, h);
    EXPECT_NEAR(ctx.mx * sx + ctx.bx, to.x, 1e-9);
    EXPECT_NEAR(ctx.my * sy + ctx.by, to.y, 1e-9);
    // Zoom to fit again shows the sheet's box.
    ctx.autoScale = true;
    FitSchematicView(ctx, sch, 0, 0, w, h);
    EXPECT_EQ(ctx.Xmin, sch->boundBox[0].x);
    EXPECT_EQ(ctx.Ymax, sch->boundBox[1].y);
    DestroySchematic(sch, true);
}

TEST(SchDrawView, WhatLiesOutsideTheFrameIsNotDrawn) {
    sSchematic* sch = ParseSheet(
        "Version 4\nSHEET 1 880 680\nWIRE 0 200 100 200\nWIRE 5000 200 5100 200\n"
        "SYMBOL res 0 0 R0\nSYMATTR InstName R1\nSYMBOL res 5000 0 R0\nSYMATTR InstName R2\n"
        "SYMBOL res 300 0 R0\nSYMATTR InstName R3\n"
        "FLAG 50 200 inside\nFLAG 5000 200 faraway\n");
    ASSERT_NE(sch, nullptr);
    SchDrawContext ctx = GreyContext();
    ctx.autoScale = false;
    // The window holds R1 whole and the body of R3 only partly, at its right edge.
    ctx.Xmin = -50, ctx.Xmax = 330, ctx.Ymin = -50, ctx.Ymax = 250;
    RecordingCanvas c;
    RedrawSchematic(c, ctx, sch, 386, 306, false);
    const auto texts = Texts(c);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "R1"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "R3"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "R2"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "inside"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "faraway"), texts.end());
    const SheetFrame frame(ctx, 386, 306);
    EXPECT_EQ(frame.Count(sch), 3u);  // R1, R3 and the wire under R1
    // A band of the top rows holds neither wire.
    EXPECT_FALSE(SheetFrame(ctx, 386, 306, 0, 10).HoldsWire(sch->wire[0]));
    EXPECT_TRUE(SheetFrame(ctx, 386, 306, 200, 306).HoldsWire(sch->wire[0]));
    // A label's long name reaches a frame its point lies outside of.
    sFlag along = sch->flag[1];
    along.pnt = {-50 - 30 * FontSize, 200};
    EXPECT_FALSE(frame.HoldsFlag(along));
    std::string name(40, 'W');
    along.name = name.data();
    EXPECT_TRUE(frame.HoldsFlag(along));
    DestroySchematic(sch, true);
}

TEST(SchDrawView, RedrawOrderAndSearchOverdraw) {
    sSchematic* sch = LoadFixture("labels.asc");
    ASSERT_NE(sch, nullptr);
    SchDrawContext ctx = GreyContext();
    RecordingCanvas screen;
    RedrawSchematic(screen, ctx, sch, 500, 300, false);
    EXPECT_EQ(screen.Lines().at(0), "Fill 0 0 500 300 " + Grey(kSchBackground));
    // Buses are thick, junctions filled in their colour; paper has no background.
    EXPECT_TRUE(Has(screen, "Pen " + Grey(kSchWires) + " 3 Solid"));
    RecordingCanvas paper;
    RedrawSchematic(paper, ctx, sch, 500, 300, true);
    EXPECT_NE(paper.Lines().at(0).rfind("Fill 0 0 500 300", 0), 0u);
    DestroySchematic(sch, true);

    sch = ParseSheet(
        "Version 4\nSHEET 1 880 680\nWIRE -32 48 64 48\nSYMBOL res 0 0 R0\n"
        "SYMATTR InstName R1\nSYMATTR Value 10k\n");
    ctx.searchString = "10k";
    RecordingCanvas c;
    RedrawSchematic(c, ctx, sch, 300, 300, false);
    // The matching component is drawn again after the wire that crosses it.
    const auto& lines = c.Lines();
    size_t wire = 0, lastHighlight = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] == "Pen " + Grey(kSchWires) + " 1 Solid") wire = i;
        if (lines[i] == "Pen " + Grey(kSchHighlight) + " 1 Solid") lastHighlight = i;
    }
    EXPECT_GT(wire, 0u);
    EXPECT_GT(lastHighlight, wire);
    DestroySchematic(sch, true);
}

// ---- Values of data labels ------------------------------------------------------------------

#include "testpaths.h"
#include "waveform/rawdataset.h"

TEST(SchDataFlagValue, OperatingPointValues) {
    const std::string path = std::string(testpaths::BinaryDir()) + "/dataflag_op.raw";
    std::ofstream(path, std::ios::binary)
        << "Title: * op\nDate: today\nPlotname: Operating Point\nFlags: real\n"
           "No. Variables: 3\nNo. Points: 1\nOffset: 0\nCommand: test\nVariables:\n"
           "\t0\tV(out)\tvoltage\n\t1\tV(in)\tvoltage\n\t2\tI(V1)\tdevice_current\n"
           "Values:\n0\t2.5\n\t5\n\t-0.001\n";
    CRawSimDataSet op;
    std::snprintf(op.m_path, sizeof op.m_path, "%s", path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(op.ReadRawSimDataSet(f));
    std::fclose(f);

    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {{nullptr, "2.5V"}, {"$*2", "5V"}, {"V(in)-$", "2.5V"}, {"V(nowhere)", "???"},
                 {"sqrt(-1)", "???"}, {"V(out", "???"}};
    for (const Case& k : cases) {
        sDataFlag flag{0, 0, N("out"), "old", k.expression ? strdup(k.expression) : nullptr,
                       {0, 0}};
        EvaluateDataFlag(flag, &op, "out");
        EXPECT_STREQ(flag.value, k.value) << (k.expression ? k.expression : "V(out)");
        std::free(flag.expression);
    }
    // No operating point: an earlier value stays, an empty one becomes ???.
    sDataFlag kept{0, 0, N("out"), "1.2V", nullptr, {0, 0}};
    EvaluateDataFlag(kept, nullptr, "out");
    EXPECT_STREQ(kept.value, "1.2V");
    sDataFlag fresh{0, 0, N("out"), "", nullptr, {0, 0}};
    EvaluateDataFlag(fresh, nullptr, "out");
    EXPECT_STREQ(fresh.value, "???");

    // A whole sheet: the two labels on out, one on a net the run did not save, one on no net.
    sSchematic* sch = LoadFixture("dataflags.asc");
    ASSERT_NE(sch, nullptr);
    std::vector<std::string> asked;
    const int n = EvaluateAllOpDataFlags(sch, &op, [&](const char* net) {
        asked.push_back(net);
        return std::string(net);
    });
    EXPECT_EQ(n, 4);
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_STREQ(sch->dataFlag[0].value, "2.5V");
    EXPECT_STREQ(sch->dataFlag[1].value, "5V");
    EXPECT_STREQ(sch->dataFlag[2].value, "???");
    EXPECT_STREQ(sch->dataFlag[3].value, "???");
    DestroySchematic(sch, true);
}
