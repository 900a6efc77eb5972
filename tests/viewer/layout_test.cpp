// Label rows, pixel maps, hit tests, distances, the polyline batch and the colour distribution.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "viewerdata.h"

namespace {

// Checks the plot's layout arithmetic and its drawing batch with hand-computed numbers. Tests of
// pure helpers fill a bare pane with the fields the helper reads, while those needing traces, text
// measures or colours go through a view fixture whose characters are 8 pixels wide and 14 high.
// Drawing goes into canvases that record strokes, dots or glyphs, and the tests read these back.
// Ordinates grow upwards in panes and downwards on the canvas. Order matters in places: labels are
// measured before they are arranged, and a polyline is flushed before its strokes are counted.
std::unique_ptr<CRawSimDataSet> Small() {
    return Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}},
                     {Ramp(3, 0, 1), Ramp(3, 0, 1), Ramp(3, 1, 0)});
}

// Labels are 60 pixels wide, so a width of 250 holds three: five traces make rows of 3 and 2, 28
// pixels high, and seven make 3, 3 and 1. A width of 50 is less than one label and still gives one
// per row, so the column count never reaches zero here.
TEST(LabelRows, RowsAtAGivenWidth) {
    sPane p;
    p.m_traceLabelSize = {60, 14};
    struct {
        int traces;
        double width;
        int perRow, rows;
    } cases[] = {{5, 250, 3, 2}, {5, 400, 5, 1}, {5, 50, 1, 5}, {7, 250, 3, 3}};
    for (const auto& c : cases) {
        p.m_NlabeledTraces = c.traces;
        EXPECT_EQ(ArrangeTraceLabels(&p, c.width, 10), c.rows * 14.0) << c.traces << " at " << c.width;
        EXPECT_EQ(p.m_labelGrid.x, c.perRow);
        EXPECT_EQ(p.m_labelGrid.y, c.rows);
    }
    // With nothing labelled the strip keeps the height of one row.
    p.m_NlabeledTraces = 0;
    EXPECT_EQ(ArrangeTraceLabels(&p, 250, 10), 14.0);
    // Back to five traces, which took 28 pixels at this width above; squeezing replaces the row
    // height altogether.
    p.m_NlabeledTraces = 5;
    p.m_squeezeLabels = 1;
    EXPECT_EQ(ArrangeTraceLabels(&p, 250, 10), 5.0);
}

TEST(LabelHits, CellsOfTheGrid) {
    ViewFixture f(Small());
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(a)");
    AddTraceToList(p, nullptr, "V(b)");
    p->m_plotRect = {100, 50, 400, 200};
    p->m_NlabeledTraces = 2;
    CalcLabelSizes(p, f.data.get());
    EXPECT_EQ(p->m_traceLabelSize.width, 32);  // "V(a)": 4 characters of 8 pixels
    EXPECT_EQ(p->m_traceLabelSize.height, 14);
    // Needs the label size measured just above and the trace count set by hand; it fills the grid
    // that the hit tests below rely on.
    ArrangeTraceLabels(p, 400, 10);
    // Cells of 200 pixels: label centres at 200 and 400, the strip from 250 to 264.
    int index = -1;
    // Label 0 is 32 pixels wide around 200, so it covers 184 to 216 and x = 210 hits it. A hit
    // needs the label itself, not just its cell.
    EXPECT_STREQ(LabelHit(p, {210, 258}, f.metrics, &index), "V(a)");
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(LabelHit(p, {390, 258}, f.metrics, &index), "V(b)");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(LabelHit(p, {300, 258}, f.metrics, nullptr), nullptr);  // between the labels
    EXPECT_EQ(LabelHit(p, {210, 250}, f.metrics, nullptr), nullptr);  // on the plot's top edge
    // Centred on 400, the label starts at 400 - 16 = 384. It is one pixel smaller than the strip
    // at top and bottom: 251 to 263 within 250 to 264.
    const ViewRect r = LabelSize(p, 1, f.metrics);
    EXPECT_EQ(r.x, 384);
    EXPECT_EQ(r.y, 251);
    EXPECT_EQ(r.width, 32);
    EXPECT_EQ(r.height, 12);
    // Index 2 is past the last of the two traces and gives an empty rectangle.
    EXPECT_EQ(LabelSize(p, 2, f.metrics).width, 0);
}

TEST(LabelSizes, TickLabelsAndDigits) {
    ViewFixture f(Small());
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(a)");
    // The limits have to be set first, since the tick step, and with it the digits and the widest
    // label, follows from them.
    AutoRange(p, f.data.get(), kRangeFull);
    CalcLabelSizes(p, f.data.get());
    // 0 .. 1 s in steps of 0.1: "0.1s" ... one decimal; "1.0s" is the widest at 4 characters.
    EXPECT_EQ(p->m_NdigitsX, 1);
    EXPECT_EQ(p->m_XlabelSize.width, 32);
    EXPECT_EQ(p->m_NdigitsY[0], 1);
    EXPECT_EQ(p->m_YlabelSize[0].width, 32);
    const ViewSize need = LabelSizeRequirements(p, 0);
    EXPECT_EQ(need.width, 32);
}

TEST(PixelMaps, LinearLogAndInverse) {
    sPane p;
    p.m_plotRect = {0, 20, 100, 100};
    p.m_Xscale = 50;
    p.m_Xoffset = 10;
    p.m_Yscale[0] = 100;
    p.m_Yoffset[0] = 20;
    // Linear: 10 + 2 * 50 = 110, and back (110 - 10) / 50 = 2.
    EXPECT_EQ(HorzPixelMap(&p, 2), 110);
    EXPECT_EQ(HorzPixelInverseMap(&p, 110), 2);
    p.m_LogY[0] = 1;
    // On a logarithmic axis scale and offset apply to the base-10 logarithm: 20 + 1 * 100 = 120. A
    // value without a logarithm must still give a finite pixel, as the -1 below does.
    EXPECT_NEAR(VertPixelMap(&p, 10.0), 120, 1e-12);
    EXPECT_NEAR(VertPixelInverseMap(&p, 120), 10.0, 1e-12);
    EXPECT_EQ(VertPixelMap(&p, -1.0), 20);  // the bottom of the plot
    p.m_LogX = 1;
    EXPECT_NEAR(HorzPixelMap(&p, 100), 110, 1e-12);
}

TEST(Phase, ContinuousThroughMinus180) {
    sPane p;
    const double a = Atan2(&p, -0.01, -1);  // just below -180 going clockwise from there
    EXPECT_NEAR(a, -180 + 0.5729, 1e-3);
    // A plain arc tangent gives +179.427 here. The expected value is that less 360, so a phase
    // curve crossing the negative real axis moves by about 1.15 degrees instead of jumping a full
    // turn.
    const double b = Atan2(&p, 0.01, -1);
    EXPECT_NEAR(b, -180 - 0.5729, 1e-3);
}

TEST(Distances, LinesAndEllipses) {
    // Results are squared distances to the segment, not to the endless line: (15, 0) lies on the
    // line but 5 beyond its end, giving 25, and (3, 12) is measured to the end (0, 10), giving 9 +
    // 4 = 13.
    EXPECT_EQ(dxSqrBetweenLineAndPoint({5, 5}, {0, 0}, {10, 0}), 25);
    EXPECT_EQ(dxSqrBetweenLineAndPoint({15, 0}, {0, 0}, {10, 0}), 25);
    EXPECT_EQ(dxSqrBetweenLineAndPoint({3, 12}, {0, 0}, {0, 10}), 13);
    EXPECT_EQ(dxSqrBetweenLineAndPoint({0, 10}, {0, 0}, {10, 10}), 50);
    // The two points are opposite corners of the bounding box. Distance is to the outline, so the
    // centre of a circle of radius 5 gives 25 rather than 0.
    EXPECT_EQ(dxSqrBetweenCircleAndPoint({5, 5}, {0, 0}, {10, 10}), 25);
    EXPECT_EQ(dxSqrBetweenCircleAndPoint({20, 5}, {0, 0}, {10, 10}), 100);
    // The middle argument is the one tested against the other two, which may come in either order.
    // Outside them the gap loses its fraction: 12.7 - 10 gives 2.
    EXPECT_EQ(minDiff(0, 5, 10), 0);
    EXPECT_EQ(minDiff(10, 12.7, 0), 2);
    // An excess of 1e-13 counts as rounding and is let through; 1e-9 does not.
    EXPECT_TRUE(isbetween(1, 1 + 1e-13, 0));
    EXPECT_FALSE(isbetween(1, 1 + 1e-9, 0));
    EXPECT_EQ(limit(0, -1, 5), 0);
    EXPECT_EQ(limit(0, 7, 5), 5);
    EXPECT_FALSE(IsGoodPoint({INFINITY, 0}));
    EXPECT_TRUE(IsContained({1, 1}, 2, 0, 0, 2));
    // A negative abscissa marks the middle point of a parabola and stands for its magnitude, here
    // 1. The pair without such a mark further down is joined by a straight line: 1 + 0.5 * 1 =
    // 1.5.
    const double x[3] = {0, -1, 2};
    const double y[3] = {0, 1, 4};  // the parabola y = x²
    EXPECT_DOUBLE_EQ(interpQuadCoded1(x, y, 1.5), 2.25);
    const double lx[2] = {0, 2};
    const float ly[2] = {1, 3};
    EXPECT_DOUBLE_EQ(interpQuadCoded1(lx, ly, 0.5), 1.5);
}

TEST(Search, WindowAndCrossings) {
    sPane p;
    p.m_Xlow = 0;
    p.m_Xhigh = 1;
    p.m_Xtol = 1e-10;
    // The tolerance of 1e-10 keeps a point that misses the edge by rounding inside the window.
    EXPECT_EQ(Xbetween(&p, 1 + 1e-11), 0);
    EXPECT_EQ(Xbetween(&p, 1.001), 1);
    EXPECT_EQ(Xbetween(&p, -0.5), -1);
    p.m_Xlow = 1;
    p.m_Xhigh = 0;  // a descending axis: -1 is still before the left edge
    EXPECT_EQ(Xbetween(&p, 1.5), -1);
    EXPECT_EQ(Xbetween(&p, -0.5), 1);
    // The arguments are the window results of two neighbouring points. Before and then after gives
    // 2: the segment crosses the whole window although neither point lies in it, so it must not be
    // dropped.
    EXPECT_EQ(EndPointCase(-1, 1), 2);
    EXPECT_EQ(EndPointCase(0, -1), 0);
    EXPECT_EQ(EndPointCase(-1, 0), -1);
    EXPECT_EQ(EndPointCase(0, 1), 1);
    EXPECT_EQ(EndPointCase(-2, 1), 0);
    const double x[3] = {0, 1, 2};
    // The search steps towards the target only while there is room: index 0 cannot decrease even
    // for -5, and index 2 of 3 points cannot increase even for 9.
    EXPECT_TRUE(NeedToDecreaseForward(1, 0.5, x));
    EXPECT_FALSE(NeedToDecreaseForward(0, -5, x));
    EXPECT_TRUE(NeedToIncreaseForward(0, 3, 1.5, x));
    EXPECT_FALSE(NeedToIncreaseForward(2, 3, 9, x));
    // Descending data turns the comparisons round: at index 1 the value 1 is already past 1.5, so
    // the index goes back.
    const double r[3] = {2, 1, 0};
    EXPECT_TRUE(NeedToDecreaseReverse(1, 1.5, r));
    EXPECT_TRUE(NeedToIncreaseReverse(0, 3, 0.5, r));
    const double q[3] = {0, -1, 2};
    // The middle abscissa is compared by magnitude, so -1 counts as 1 and lies before 1.5.
    EXPECT_TRUE(NeedToIncreaseQuad(0, 3, 1.5, q));
    EXPECT_TRUE(NeedToDecreaseCache(0.5, 1, 2));
    EXPECT_TRUE(NeedToIncreaseCache(2.5, 1, 2));
}

TEST(StepFlags, ExtendKeepsOldFlags) {
    sPane p;
    ExtendStepFlagArray(&p, 3);
    p.m_stepFlags[1] = 0;
    // Growing has to carry over the cleared flag of step 1 and set the added ones, so that newly
    // arrived steps are shown.
    ExtendStepFlagArray(&p, 5);
    ASSERT_EQ(p.m_NstepFlags, 5u);
    const uint8_t want[5] = {1, 0, 1, 1, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(p.m_stepFlags[i], want[i]) << i;
    ExtendStepFlagArray(&p, 2);  // never shrinks
    EXPECT_EQ(p.m_NstepFlags, 5u);
    EXPECT_EQ(DrawThisStep(&p, 1), 0);
    // A step beyond the array has no flag and is drawn.
    EXPECT_EQ(DrawThisStep(&p, 99), 1);
}

// A pane whose pixel maps are the identity, over a recording canvas.
struct Batch {
    // The view points to the canvas and the pane to the view. Declared in this order, they are
    // destroyed in reverse, so no pointer outlives its target; a copied Batch would still point
    // into the original.
    StrokeRecorder canvas;
    RawView view;
    sPane pane;
    Batch() {
        view.m_canvas = &canvas;
        pane.m_view = &view;
        pane.m_Xscale = pane.m_Yscale[0] = 1;
    }
};

TEST(Polyline, StrokesOfAtMost511PointsThatJoin) {
    Batch b;
    MoveTo(&b.pane, {0, 0}, false);
    for (int i = 1; i < 2000; i++) LineTo(&b.pane, {double(i), double(i % 7) * 3});
    // Strokes the points still waiting in the batch; without it the tail would be missing from the
    // counts.
    Flush(&b.pane);
    // The first stroke brings up to 511 new points and later ones 510, since each repeats the
    // previous end: 511 + 510 + 510 = 1531, so 2000 points need a fourth.
    ASSERT_GE(b.canvas.polylines.size(), 4u);
    size_t total = 0;
    for (size_t k = 0; k < b.canvas.polylines.size(); k++) {
        const auto& line = b.canvas.polylines[k];
        EXPECT_LE(line.size(), 511u);
        if (k) {
            EXPECT_EQ(line.front().x, b.canvas.polylines[k - 1].back().x);
            EXPECT_EQ(line.front().y, b.canvas.polylines[k - 1].back().y);
        }
        total += line.size() - (k ? 1 : 0);
    }
    EXPECT_EQ(total, 2000u);  // one point per pixel column: none dropped
}

TEST(Polyline, InfiniteOrdinatesAreJumpedOver) {
    Batch b;
    MoveTo(&b.pane, {0, 0}, false);
    LineTo(&b.pane, {1, INFINITY});
    LineTo(&b.pane, {2, 5});
    Flush(&b.pane);
    // The infinite point is left out without breaking the stroke: one line runs from (0, 0)
    // straight to (2, 5).
    ASSERT_EQ(b.canvas.polylines.size(), 1u);
    ASSERT_EQ(b.canvas.polylines[0].size(), 2u);
    EXPECT_EQ(b.canvas.polylines[0][1].x, 2);
}

TEST(Polyline, DotsExceptTheFirstWhenAsked) {
    Batch b;
    b.pane.m_LargePixels = 1;
    // The true suppresses the dot of the starting point, leaving those at 10 and 20.
    MoveTo(&b.pane, {0, 0}, true);
    LineTo(&b.pane, {10, 0});
    LineTo(&b.pane, {20, 0});
    Flush(&b.pane);
    ASSERT_EQ(b.canvas.dots.size(), 2u);
    EXPECT_EQ(b.canvas.dots[0].x, 10);
}

TEST(Polyline, OnePixelColumnKeepsItsLowestAndHighestPoint) {
    Batch b;
    MoveTo(&b.pane, {0, 0}, false);
    // 1000 points per column over 100 columns, swinging between -50 and +50 within each.
    for (int i = 1; i < 100000; i++) LineTo(&b.pane, {i / 1000.0, 50 * std::sin(i * 0.37)});
    Flush(&b.pane);
    size_t points = 0;
    double lo = 0, hi = 0;
    for (const auto& line : b.canvas.polylines)
        for (const CanvasPoint& q : line) {
            points++;
            lo = std::min(lo, q.y);
            hi = std::max(hi, q.y);
        }
    // Two points per column make 200, with 2 to spare for the ends. The sine repeats about every
    // 17 points, some 59 times per column, so each column comes close to both extremes.
    EXPECT_LE(points, 2u * 100 + 2);
    EXPECT_GE(points, 2u * 100 - 2);
    EXPECT_LT(lo, -49.9);  // the swing is kept
    EXPECT_GT(hi, 49.9);
}

TEST(Colours, TwelveThenAThirteenth) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {Ramp(3, 0, 1), Ramp(3, 0, 1)}));
    sPane* p = f.pane();
    // Each expression has its own text, so each trace asks for its own colour: twelve traces take
    // 2 to 13, and the thirteenth starts again at 2.
    for (int i = 0; i < 12; i++) AddTraceToList(p, nullptr, ("V(a)*" + std::to_string(i + 2)).c_str());
    f.view.DivyUpColors();
    for (int i = 0; i < 12; i++) EXPECT_EQ(p->m_traces[i].flags & kColorMask, uint32_t(i + 2)) << i;
    AddTraceToList(p, nullptr, "V(a)*99");
    f.view.DivyUpColors();
    EXPECT_EQ(p->m_traces[12].flags & kColorMask, 2u);
    EXPECT_TRUE(f.view.ColorMapIsOk());
    EXPECT_EQ(f.view.m_histogram[2].count, 2u);
}

TEST(Colours, SameTextSharesUserColourKeptAndColourReturns) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {Ramp(3, 0, 1), Ramp(3, 0, 1)}));
    f.view.AddPane();
    AddTraceToList(f.pane(0), nullptr, "V(a)");
    f.view.DivyUpColors();
    AddTraceToList(f.pane(1), nullptr, "v(a)");  // takes the colour the text has
    // Three traces on one user-chosen colour and nothing else: balancing may not move them.
    for (int i = 0; i < 3; i++) AddTraceToList(f.pane(1), nullptr, ("V(a)+" + std::to_string(i)).c_str())->flags |=
                                    4 | kUserColor;
    f.view.DivyUpColors();
    EXPECT_EQ(f.pane(0)->m_traces[0].flags & kColorMask, f.pane(1)->m_traces[0].flags & kColorMask);
    // Two traces share this colour, but they carry the same text apart from case and count once.
    EXPECT_EQ(f.view.m_histogram[f.pane(0)->m_traces[0].flags & kColorMask].count, 1u);
    for (int i = 1; i < 4; i++) EXPECT_EQ(f.pane(1)->m_traces[i].flags & kColorBits, 4u | kUserColor) << i;
    // Removed and added again by the same text: its colour comes back.
    const uint32_t c = f.pane(0)->m_traces[0].flags & kColorMask;
    // Removed from both panes, so no trace holds the colour any more; what returns below has to be
    // remembered by text.
    RemoveTraceFromList(f.pane(0), 0);
    RemoveTraceFromList(f.pane(1), 0);
    f.view.DivyUpColors();
    sTrace* t = AddTraceToList(f.pane(0), nullptr, "V(a)");
    f.view.DivyUpColors();
    EXPECT_EQ(t->flags & kColorMask, c);
}

TEST(PlotText, ExtentsAndPlacement) {
    ViewFixture f(Small());
    const RawView& v = f.view;
    EXPECT_EQ(v.GetTextExtent("").width, 0);
    EXPECT_EQ(v.GetTextExtent("V(out)").width, 48);
    EXPECT_EQ(v.GetTextExtent("_RESET").width, 40);  // the overbar marker is not drawn
    EXPECT_EQ(v.GetTextExtent("10Kohm").width, 48);  // measured as drawn, whole
    // These two justifications give direction 0, which means nothing is drawn.
    EXPECT_EQ(v.PlaceText({100, 100}, "AB", 32).direction, 0);
    EXPECT_EQ(v.PlaceText({100, 100}, "AB", 17).direction, 0);
    // Two characters are 16 pixels wide, so centring starts them at 100 - 8 = 92.
    const auto c = v.PlaceText({100, 100}, "AB", 16);
    EXPECT_EQ(c.direction, 1);
    EXPECT_EQ(c.start.x, 92);
    EXPECT_EQ(c.start.y, 95);
    // Upward text that ends at the point: it starts 16 pixels lower, at 84.
    const auto up = v.PlaceText({100, 100}, "AB", 36);
    EXPECT_EQ(up.direction, 3);
    EXPECT_EQ(up.start.x, 102.5);
    EXPECT_EQ(up.start.y, 84);
}

}  // namespace

namespace {

TEST(Colours, WordsAreBlueGreenRed) {
    // Red is the lowest byte, then green, then blue. The top byte is zero here, yet the colour
    // comes out opaque.
    const CanvasColor c = ColorFromWord(0x00AF0080);
    EXPECT_EQ(c.r, 0x80);
    EXPECT_EQ(c.g, 0x00);
    EXPECT_EQ(c.b, 0xAF);
    EXPECT_EQ(c.a, 255);
}

}  // namespace

namespace {

// Records each character drawn, with where it went.
class TextRecorder : public StrokeRecorder {
public:
    struct Glyph {
        double x, y;
        std::string text;
    };
    std::vector<Glyph> glyphs;
    std::vector<std::array<double, 4>> lines;
    double dx = 0, dy = 0;
    // Keeps only the latest offset and drops it on restore, which suffices for one translation at
    // a time; nested ones would lose the outer offset. Lines are recorded without it.
    void Translate(double x, double y) override {
        dx = x;
        dy = y;
    }
    void Restore() override { dx = dy = 0; }
    void DrawText(double x, double y, std::string_view t) override { glyphs.push_back({x + dx, y + dy, std::string(t)}); }
    void DrawLine(double a, double b, double c, double d) override { lines.push_back({a, b, c, d}); }
};

TEST(PlotText, DrawnCharacterByCharacterWithOverbars) {
    ViewFixture f(Small());
    TextRecorder c;
    // "_RESET" centred at (100, 100) in a view 200 high: 5 visible characters of 8 pixels.
    f.view.DrawText(c, {100, 100}, "_RESET", 16, nullptr, 200);
    ASSERT_EQ(c.glyphs.size(), 5u);
    EXPECT_EQ(c.glyphs[0].text, "R");
    // 40 pixels centred on 100 start at 80; the fifth character stands 4 * 8 further on, at 112.
    EXPECT_EQ(c.glyphs[0].x, 80);
    EXPECT_EQ(c.glyphs[4].x, 112);
    EXPECT_EQ(c.glyphs[0].y, 200 - (95 + 4));  // baseline above the descent
    ASSERT_EQ(c.lines.size(), 5u);              // one overbar per barred character
    EXPECT_EQ(c.lines[0][1], 200 - (95 + 14 + 3));
    c.glyphs.clear();
    f.view.DrawText(c, {100, 100}, "AB", 2, nullptr, 200);  // right to left, ending at the point
    ASSERT_EQ(c.glyphs.size(), 2u);
    EXPECT_EQ(c.glyphs[0].text, "B");
    EXPECT_EQ(c.glyphs[0].x, 92);
    EXPECT_EQ(c.glyphs[1].x, 84);
    c.glyphs.clear();
    f.view.DrawText(c, {100, 100}, "AB", 40, nullptr, 200);  // upwards from the point
    ASSERT_EQ(c.glyphs.size(), 2u);
    EXPECT_EQ(c.glyphs[0].x, 102.5);
    EXPECT_EQ(c.glyphs[0].y, 100);
    // Canvas ordinates grow downwards, so the second character of upward text is 8 less.
    EXPECT_EQ(c.glyphs[1].y, 92);
    c.glyphs.clear();
    f.view.DrawText(c, {100, 100}, "AB", 32, nullptr, 200);
    EXPECT_TRUE(c.glyphs.empty());
}

}  // namespace

namespace {

// The column form strokes exactly what one LineTo per point strokes, unusable points included.
TEST(Polyline, ColumnsGiveWhatSinglePointsGive) {
    // At 0.013 per point about 77 points share a pixel column. The two NaN values test unusable
    // points, one in the middle of a block and one at its very end.
    std::vector<double> x, y;
    for (int i = 0; i < 50000; i++) {
        x.push_back(i * 0.013);
        y.push_back(i == 777 || i == 20000 ? NAN : 40 * std::sin(i * 0.01) + 7 * std::cos(i * 1.3));
    }
    // In the logarithmic round the many negative values have no logarithm, so both forms must also
    // treat those alike.
    for (char logY : {0, 1}) {
        Batch one, all;
        one.pane.m_LogY[0] = all.pane.m_LogY[0] = logY;
        MoveTo(&one.pane, {x[0], y[0]}, false);
        for (size_t i = 1; i < x.size(); i++) LineTo(&one.pane, {x[i], y[i]});
        Flush(&one.pane);
        MoveTo(&all.pane, {x[0], y[0]}, false);
        // Takes points 1 to 20000, so the block ends on the second NaN. The next call goes on at
        // 20001 without a new start, which works only if the pending column is carried between
        // calls.
        LineTo(&all.pane, x.data() + 1, y.data() + 1, 20000);
        LineTo(&all.pane, x.data() + 20001, y.data() + 20001, x.size() - 20001);
        Flush(&all.pane);
        ASSERT_EQ(one.canvas.polylines.size(), all.canvas.polylines.size());
        for (size_t k = 0; k < one.canvas.polylines.size(); k++) {
            // Stops before the indexing below could run past a shorter stroke.
            ASSERT_EQ(one.canvas.polylines[k].size(), all.canvas.polylines[k].size()) << k;
            for (size_t j = 0; j < one.canvas.polylines[k].size(); j++) {
                // Compared exactly, so both forms must do the same arithmetic; a NaN that reached
                // a stroke would fail too, as it equals nothing.
                EXPECT_EQ(one.canvas.polylines[k][j].x, all.canvas.polylines[k][j].x);
                EXPECT_EQ(one.canvas.polylines[k][j].y, all.canvas.polylines[k][j].y);
            }
        }
    }
}

}  // namespace
