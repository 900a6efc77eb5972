// What the axes and the traces of a pane draw, recorded in view coordinates (y up): the pixel
// maps, ticks and decade labels, the logarithmic floor, stepped runs and their colours, the
// eye-diagram fold and the phase and group delay of complex traces.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "viewer/plotdraw.h"
#include "viewerdata.h"
#include "waveform/rawdataset.h"

namespace {

// Keeps lines, rectangles and, with every polyline, the pen it was stroked in.
class PlotRecorder : public StrokeRecorder {
public:
    struct Segment {
        double x0, y0, x1, y1;
    };
    std::vector<Segment> lines;
    int rects = 0, texts = 0;
    CanvasColor pen;
    CanvasPenStyle style = CanvasPenStyle::Solid;
    std::vector<CanvasColor> polylinePens;
    std::vector<CanvasPenStyle> polylineStyles;
    void SetPen(CanvasColor c, double, CanvasPenStyle s) override {
        pen = c;
        style = s;
    }
    void DrawLine(double x0, double y0, double x1, double y1) override { lines.push_back({x0, y0, x1, y1}); }
    void DrawRect(double, double, double, double) override { rects++; }
    void DrawText(double, double, std::string_view) override { texts++; }
    void DrawPolyline(const CanvasPoint* p, size_t n) override {
        StrokeRecorder::DrawPolyline(p, n);
        polylinePens.push_back(pen);
        polylineStyles.push_back(style);
    }
};

constexpr ViewRect kPlot{50, 40, 500, 300};

// A pane laid out by hand: the plot area, the axes the traces ask for and the given limits.
void Layout(ViewFixture& f, double xlo, double xhi, double ylo, double yhi) {
    sPane* p = f.pane();
    AssignVariablesToAxes(p, f.data.get());
    p->m_plotRect = kPlot;
    p->m_paneRect = {0, 0, 600, 400};
    p->m_Xlow = xlo;
    p->m_Xhigh = xhi;
    p->m_Ylow[0] = ylo;
    p->m_Yhigh[0] = yhi;
    DrawTicksAndAxes(p, f.data.get(), 1, 7, true);
}

CanvasColor TraceColor(int c) { return ColorFromWord(Color[c]); }

}  // namespace

TEST(PlotAxes, ComputeOnlySetsThePixelMapsAndDrawsNothing) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {Ramp(5, 0, 1e-3), Ramp(5, 0, 2)}));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    Layout(f, 0, 1e-3, -1, 3);
    const sPane* p = f.pane();
    EXPECT_DOUBLE_EQ(p->m_Xscale, 500 / 1e-3);
    EXPECT_DOUBLE_EQ(p->m_Xoffset, 50);
    EXPECT_DOUBLE_EQ(p->m_Yscale[0], 75);
    EXPECT_DOUBLE_EQ(p->m_Yoffset[0], 40 + 75);
    EXPECT_EQ(p->m_Xmult, EngineeringMult(0, 1e-3));
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(rec.rects, 0);
    // A zero span gets the identity map.
    f.pane()->m_Xhigh = f.pane()->m_Xlow = 1;
    DrawTicksAndAxes(f.pane(), f.data.get(), 1, 7, true);
    EXPECT_EQ(p->m_Xscale, 1);
    EXPECT_EQ(p->m_Xoffset, 0);
}

TEST(PlotAxes, AnEmptyPaneWithoutItsOwnAxisGetsOnlyItsFrame) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {Ramp(5, 0, 1e-3), Ramp(5, 0, 2)}));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    Layout(f, 0, 1e-3, 0, 1);
    f.pane()->m_drawHorzAxis = 0;
    DrawTicksAndAxes(f.pane(), f.data.get(), 0, 7, true);
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(rec.texts, 0);
    EXPECT_EQ(rec.rects, 1);
}

TEST(PlotAxes, LogarithmicHorizontalTicksMarkDecadesLongAndTheirStepsShort) {
    ViewFixture f(Transient({{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, {Ramp(5, 1, 1000), Ramp(5, 0, 2)}),
                  "frequency");
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    f.pane()->m_LogX = 1;
    Layout(f, 1, 1000, 0, 2);
    sPane* p = f.pane();
    p->m_drawHorzAxis = 1;
    p->m_GridStyle = 1;
    DrawTicksAndAxes(p, f.data.get(), 0, 8, true);
    int decades = 0, steps = 0, grid = 0;
    for (const auto& l : rec.lines) {
        if (l.x0 != l.x1) continue;
        if (l.y0 == kPlot.Bottom() && l.y1 == kPlot.Bottom() - 8) decades++;
        if (l.y0 == kPlot.Bottom() && l.y1 == kPlot.Bottom() - 4) steps++;
        if (l.y0 == kPlot.Bottom() && l.y1 == kPlot.Top()) grid++;
    }
    EXPECT_EQ(decades, 4);   // 1, 10, 100, 1000
    EXPECT_EQ(steps, 3 * 8);  // 2..9 of three decades
    EXPECT_EQ(grid, 3 * 9 - 1);  // every position but the two on the edges
}

TEST(PlotTraces, OnePointIsALineAcrossThePlot) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {{0}, {0.5}}));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    Layout(f, 0, 1, 0, 1);
    EXPECT_EQ(DrawTraces(f.pane(), f.data.get(), false, false), 0);
    ASSERT_FALSE(rec.lines.empty());
    const auto& l = rec.lines.back();
    EXPECT_EQ(l.x0, kPlot.Left());
    EXPECT_EQ(l.x1, kPlot.Right());
    EXPECT_DOUBLE_EQ(l.y0, kPlot.Bottom() + 150);
}

TEST(PlotTraces, ALogarithmicAxisDropsAndRisesVerticallyAtItsFloor) {
    ViewFixture f(MakeRealSet("DC transfer characteristic", {{"v-sweep", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}},
                              {{0, 1, 2, 3}, {0.5, 0, -1, 0.2}}, true, RAW_FORWARD));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    f.pane()->m_LogY[0] = 1;
    Layout(f, 0, 3, 1e-3, 1);
    EXPECT_EQ(DrawTraces(f.pane(), f.data.get(), false, false), 0);
    const double x0 = HorzPixelMap(f.pane(), 0), x3 = HorzPixelMap(f.pane(), 3), floor = kPlot.Bottom();
    ASSERT_EQ(rec.polylines.size(), 2u);
    // Down at the first abscissa to the floor, hidden there, up at the abscissa of 0.2.
    ASSERT_EQ(rec.polylines[0].size(), 2u);
    EXPECT_DOUBLE_EQ(rec.polylines[0][0].x, x0);
    EXPECT_DOUBLE_EQ(rec.polylines[0][1].x, x0);
    EXPECT_NEAR(rec.polylines[0][1].y, floor, 1e-9);
    ASSERT_EQ(rec.polylines[1].size(), 2u);
    EXPECT_DOUBLE_EQ(rec.polylines[1][0].x, x3);
    EXPECT_NEAR(rec.polylines[1][0].y, floor, 1e-9);
    EXPECT_NEAR(rec.polylines[1][1].y, VertPixelMap(f.pane(), 0.2), 1e-9);
}

TEST(PlotTraces, SteppedRunsTakeTheirOwnColoursAndHiddenRunsAreWalkedOver) {
    // Three runs of a sweep from 0 to 2, one trace: per-run colouring.
    ViewFixture f(MakeRealSet("DC transfer characteristic", {{"v-sweep", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}},
                              {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 1, 2, 0, 2, 4, 0, 3, 6}}, true,
                              RAW_FORWARD | RAW_STEPPED));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    sTrace* t = AddTraceToList(f.pane(), f.data.get(), "V(out)");
    ASSERT_TRUE(t);
    t->flags = (t->flags & ~kColorMask) | 13;  // the next run wraps to colour 2
    Layout(f, 0, 2, 0, 6);
    f.pane()->m_NlabeledTraces = 1;
    static uint8_t flags[3] = {1, 0, 1};
    f.pane()->m_stepFlags = static_cast<uint8_t*>(std::malloc(3));
    std::memcpy(f.pane()->m_stepFlags, flags, 3);
    f.pane()->m_NstepFlags = 3;
    EXPECT_EQ(DrawTraces(f.pane(), f.data.get(), false, false), 0);
    // The middle run is not drawn; the third keeps the third colour.
    std::vector<CanvasColor> drawn;
    for (size_t i = 0; i < rec.polylines.size(); i++)
        if (rec.polylines[i].size() > 1) drawn.push_back(rec.polylinePens[i]);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], TraceColor(13));
    EXPECT_EQ(drawn[1], TraceColor(3));
}

TEST(PlotTraces, TheEyeFoldWrapsAcrossTheWindowEdges) {
    // 1 ns bits, two periods shown: the points at 1.9 and 2.1 ns straddle the fold.
    ViewFixture f(MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}},
                              {{0, 1.9e-9, 2.1e-9, 3.5e-9}, {0, 1, 0, 1}}, true, RAW_FORWARD | RAW_STEPPED));
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    Layout(f, 0, 2e-9, 0, 1);
    sPane* p = f.pane();
    p->m_EyeDiagram = 1;
    p->m_EyeBitTime = 1e-9;
    p->m_NeyeDiagPeriods = 0;  // raised to 1 and written back
    EXPECT_EQ(DrawTraces(p, f.data.get(), false, false), 0);
    EXPECT_EQ(p->m_NeyeDiagPeriods, 1);
    rec = PlotRecorder();
    p->m_NeyeDiagPeriods = 2;
    EXPECT_EQ(DrawTraces(p, f.data.get(), false, false), 0);
    auto X = [&](double t) { return HorzPixelMap(p, t); };
    ASSERT_EQ(rec.polylines.size(), 2u);
    // 0 -> 1.9 ns, on past the right edge to 2.1 ns; then from -0.1 ns on to 0.1 ns and 3.5 ns
    // folded to 1.5 ns.
    const auto& a = rec.polylines[0];
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[1].x, X(1.9e-9), 1e-6);
    EXPECT_NEAR(a[2].x, X(2.1e-9), 1e-6);
    const auto& b = rec.polylines[1];
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[0].x, X(-0.1e-9), 1e-6);
    EXPECT_NEAR(b[1].x, X(0.1e-9), 1e-6);
    EXPECT_NEAR(b[2].x, X(1.5e-9), 1e-6);
}

TEST(PlotTraces, PhaseRunsOnThroughMinus180UnlessWrapped) {
    // Phases -170, -190, -210 degrees at three frequencies.
    std::vector<std::vector<std::complex<double>>> rows;
    for (int k = 0; k < 3; k++) {
        const double deg = -170 - 20 * k;
        rows.push_back({{10.0 * (k + 1), 0}, std::polar(1.0, deg * M_PI / 180)});
    }
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows),
                  "frequency");
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    sPane* p = f.pane();
    p->m_PltMag = 0;
    p->m_PltPhi = 1;
    p->m_NYaxes = 2;
    p->m_plotRect = kPlot;
    p->m_Xlow = 10;
    p->m_Xhigh = 30;
    p->m_Ylow[1] = -360;
    p->m_Yhigh[1] = 360;
    p->m_Ylow[0] = 0;
    p->m_Yhigh[0] = 1;
    DrawTicksAndAxes(p, f.data.get(), 1, 7, true);
    auto phases = [&] {
        std::vector<double> out;
        for (const auto& line : rec.polylines)
            for (const auto& q : line) out.push_back(VertPixelInverseMap(p, q.y, 1));
        return out;
    };
    EXPECT_EQ(DrawTraces(p, f.data.get(), false, false), 0);
    std::vector<double> unwrapped = phases();
    ASSERT_EQ(unwrapped.size(), 3u);
    EXPECT_NEAR(unwrapped[1], -190, 1e-9);
    EXPECT_NEAR(unwrapped[2], -210, 1e-9);
    ASSERT_FALSE(rec.polylineStyles.empty());
    EXPECT_EQ(rec.polylineStyles[0], CanvasPenStyle::Dot);  // the phase axis is dotted
    rec = PlotRecorder();
    p->m_PltPhiWrapped = 1;
    EXPECT_EQ(DrawTraces(p, f.data.get(), false, false), 0);
    std::vector<double> wrapped = phases();
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_NEAR(wrapped[1], 170, 1e-9);
    EXPECT_NEAR(wrapped[2], 150, 1e-9);
}

TEST(PlotTraces, GroupDelayOfAnRcLowPassIsItsTimeConstantAtLowFrequencies) {
    // 1 kOhm and 100 nF: 100 us, drawn between the frequency points.
    const double rc = 1e-4;
    std::vector<std::vector<std::complex<double>>> rows;
    for (int k = 0; k <= 40; k++) {
        const double f = std::pow(10.0, k / 10.0);
        rows.push_back({{f, 0}, 1.0 / std::complex<double>(1, 2 * M_PI * f * rc)});
    }
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows),
                  "frequency");
    PlotRecorder rec;
    f.view.m_canvas = &rec;
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    sPane* p = f.pane();
    p->m_PltMag = 0;
    p->m_PltDel = 1;
    p->m_LogX = 1;
    p->m_NYaxes = 2;
    p->m_plotRect = kPlot;
    p->m_Xlow = 1;
    p->m_Xhigh = 1e4;
    p->m_Ylow[1] = 0;
    p->m_Yhigh[1] = 2e-4;
    DrawTicksAndAxes(p, f.data.get(), 1, 7, true);
    EXPECT_EQ(DrawTraces(p, f.data.get(), false, false), 0);
    ASSERT_FALSE(rec.polylines.empty());
    const CanvasPoint first = rec.polylines[0][0];
    // The first point stands midway between 1 Hz and 1.26 Hz; the phase difference over that step
    // differs from -2 pi f RC df by (2 pi f RC)^2 ~ 4e-7 relative, so 1e-4 holds any sound
    // delay and no delay off by a sign or a factor of 2 pi.
    EXPECT_NEAR(HorzPixelInverseMap(p, first.x), (1 + std::pow(10.0, 0.1)) / 2, 1e-9);
    EXPECT_NEAR(VertPixelInverseMap(p, first.y, 1), rc, rc * 1e-4);
}

TEST(PlotView, NoDataDrawsTheBackgroundAndALowWindowNoTraces) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {Ramp(50, 0, 1e-3), Ramp(50, 0, 2)}));
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    f.view.Autorange();
    {
        PlotRecorder rec;
        f.view.DrawAll(rec, 640, 400, true);
        EXPECT_FALSE(rec.polylines.empty());
        EXPECT_FALSE(f.view.m_tooSmall);
    }
    // Three panes in 40 pixels: each too low to show a trace; the axes only get their pixel
    // maps (the axis drawing is asked to compute only).
    f.view.AddPane();
    f.view.AddPane();
    ASSERT_TRUE(AddTraceToList(f.pane(1), f.data.get(), "V(out)"));
    {
        PlotRecorder rec;
        f.view.DrawAll(rec, 640, 40, true);
        EXPECT_TRUE(f.view.m_tooSmall) << f.pane(0)->m_plotRect.height;
        EXPECT_TRUE(rec.polylines.empty());
        EXPECT_EQ(rec.rects, 0);
        EXPECT_GT(f.pane(2)->m_Xscale, 0);
    }
    CRawSimDataSet* data = f.view.m_data;
    f.view.m_data = nullptr;
    PlotRecorder rec;
    f.view.DrawAll(rec, 640, 400, true);
    EXPECT_TRUE(rec.polylines.empty());
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(rec.rects, 0);
    f.view.m_data = data;
}
