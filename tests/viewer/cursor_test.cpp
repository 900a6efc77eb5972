// The cursor engine on data sets built here and on the simulator's raw files: values on points,
// between points and at the ends, stepped runs, AC magnitude, phase and group delay, the arrow
// keys, the cursor-position label, and records holding indexes out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "cursorfixture.h"
#include "viewer/annot.h"
#include "viewer/cursor.h"
#include "viewer/cursorattach.h"
#include "viewer/waveformdoc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Lerp(double x0, double y0, double x1, double y1, double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); }

// A swept set (linear interpolation everywhere) with one trace.
std::unique_ptr<CRawSimDataSet> Swept(const std::vector<double>& x, const std::vector<double>& y,
                                      uint32_t flags = RAW_FORWARD) {
    return MakeRealSet("DC transfer characteristic", {{"v1", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}}, {x, y}, true,
                       flags);
}

struct Attached : ViewFixture {
    int refreshes = 0;
    explicit Attached(std::unique_ptr<CRawSimDataSet> d, double xlo, double xhi, double ylo, double yhi)
        : ViewFixture(std::move(d), "voltage") {
        view.m_cursorReadout = [this] { refreshes++; };
        EXPECT_TRUE(AddTraceToList(pane(), nullptr, "V(out)"));
        SetMaps(pane(), xlo, xhi, ylo, yhi);
        ChangeCursorActivation(pane(), 0, 0);
    }
    sCursor& cur(int c = 0) { return pane()->m_cursors[c]; }
};

TEST(CursorEngine, RealValuesOnBetweenAndBeyondThePoints) {
    const std::vector<double> x = {0, 1, 2, 3, 4}, y = {0, 10, 20, 40, 80};
    Attached f(Swept(x, y), 0, 4, 0, 100);
    ASSERT_TRUE(f.cur().m_state & kCursorOn);
    EXPECT_GT(f.refreshes, 0);
    const struct {
        double at, want;
    } cases[] = {{2, 20}, {2.5, 30}, {3.25, Lerp(3, 40, 4, 80, 3.25)}, {0, 0}, {4, 80}, {-3, 0}, {9, 80},
                 {0.5, 5}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, c.at), c.want) << c.at;
        EXPECT_EQ(f.cur().m_coordinate, FindWaveValue(f.pane(), 0, c.at));
        EXPECT_LE(f.cur().m_cache, 3u);
    }
    // Dragged beyond the right end the cursor stays on the last point; its pixel there.
    MoveCursor(f.pane(), 0, {900, 0}, 1);
    EXPECT_EQ(f.cur().m_ordinate, 4);
    EXPECT_EQ(f.cur().m_point.x, 700);
    EXPECT_DOUBLE_EQ(f.cur().m_point.y, 50 + 80 * 3.0);
    MoveCursor(f.pane(), 0, {250, 0}, 1);  // 1.0 on the axis
    EXPECT_DOUBLE_EQ(f.cur().m_ordinate, 1.0);
    EXPECT_DOUBLE_EQ(f.cur().m_coordinate, 10);
}

TEST(CursorEngine, OneAndThreePointTraces) {
    {
        Attached f(Swept({2.0}, {7.5}), 0, 4, 0, 10);
        ASSERT_TRUE(f.cur().m_state & kCursorOn);
        EXPECT_EQ(f.cur().m_coordinate, 7.5);
        EXPECT_EQ(f.cur().m_point.x, 400);  // the middle of the plot area
        EXPECT_EQ(FindWaveValue(f.pane(), 0, 123.0), 7.5);
        EXPECT_EQ(f.cur().m_cache, 0u);
        // The arrow keys and the run moves have nothing to step over: the cursor goes off.
        BumpCursorOrdinate(f.pane(), &f.cur(), 1);
        EXPECT_FALSE(f.cur().m_state & kCursorOn);
    }
    Attached f(Swept({0, 1, 2}, {5, 7, 3}), 0, 2, 0, 10);
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 1.5), 5);
    EXPECT_EQ(f.cur().m_cache, 1u);
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 2), 3);
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 0), 5);
    EXPECT_EQ(f.cur().m_cache, 0u);
    // The right arrow from the last point stays there.
    f.cur().m_cache = 2, f.cur().m_ordinate = 2;
    BumpCursorOrdinate(f.pane(), &f.cur(), 1);
    EXPECT_EQ(f.cur().m_ordinate, 2);
}

TEST(CursorEngine, TransientQuadraticSegmentAndItsEnd) {
    // The negated second time marks a parabola through (0,0), (1,1), (2,4).
    auto d = Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {{0, -1, 2, 3}, {0, 1, 4, 5}});
    ASSERT_TRUE(d->IsQuadratic());
    ViewFixture f(std::move(d));
    ASSERT_TRUE(AddTraceToList(f.pane(), nullptr, "V(out)"));
    SetMaps(f.pane(), 0, 3, 0, 5);
    ChangeCursorActivation(f.pane(), 0, 0);
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 1.0), 1.0);  // the coded point by its magnitude
    SnapCursor(f.pane(), 0, 10000);                           // far right of the last time point
    EXPECT_EQ(f.pane()->m_cursors[0].m_ordinate, 3);
    EXPECT_DOUBLE_EQ(f.pane()->m_cursors[0].m_coordinate, 5);
}

TEST(CursorEngine, SimulatorTransient) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(ViewerFixture("flat5.raw").c_str()));
    CRawSimDataSet* d = doc.m_rawSimData;
    sPane* p = doc.m_view.Pane(0);
    sTrace* t = AddTraceToList(p, nullptr, "V(out)");
    ASSERT_TRUE(t);
    const uint32_t v = t->var;
    ASSERT_TRUE(doc.m_view.ReadMissingTraces());
    SetMaps(p, 0, 5e-3, 0, 5);
    ChangeCursorActivation(p, 0, 0);
    const uint64_t n = d->m_nPoints;
    ASSERT_GT(n, 10u);
    auto time = [&](uint64_t i) { return std::fabs(d->RealValue(0, i)); };
    // On the stored points (a negated time marks a parabola's middle point) and at both ends,
    // within the rounding of an interpolation that lands on its interval's end.
    for (uint64_t i : {uint64_t(0), uint64_t(1), n / 3, n / 2, n - 2, n - 1})
        EXPECT_NEAR(FindWaveValue(p, 0, time(i)), d->RealValue(v, i), 1e-12) << i;
    EXPECT_NEAR(FindWaveValue(p, 0, 1.0), d->RealValue(v, n - 1), 1e-12);  // beyond the end
    // Between two points of the charging curve the value lies between theirs.
    for (uint64_t i : {uint64_t(2), n / 2}) {
        const double at = (time(i) + time(i + 1)) / 2;
        const double lo = std::min(d->RealValue(v, i), d->RealValue(v, i + 1));
        const double hi = std::max(d->RealValue(v, i), d->RealValue(v, i + 1));
        const double got = FindWaveValue(p, 0, at);
        EXPECT_GE(got, lo - 1e-12);
        EXPECT_LE(got, hi + 1e-12);
    }
}

TEST(CursorEngine, ArrowKeysStepByPointInBothDirections) {
    const std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {0, 1, 2, 3, 4, 5};
    Attached f(Swept(x, y), 0, 5, 0, 5);
    sPane* p = f.pane();
    sCursor& c = f.cur();
    FindWaveValue(p, 0, c.m_ordinate = 3.5);
    ASSERT_EQ(c.m_cache, 3u);
    // Between two points the left arrow first goes to the left point, then one further.
    BumpCursorOrdinate(p, &c, -1);
    ReSnapCursor(p, 0);
    EXPECT_EQ(c.m_ordinate, 3);
    BumpCursorOrdinate(p, &c, -1);
    ReSnapCursor(p, 0);
    EXPECT_EQ(c.m_ordinate, 2);
    for (int i = 0; i < 10; i++) {
        BumpCursorOrdinate(p, &c, 1);
        ReSnapCursor(p, 0);
    }
    EXPECT_EQ(c.m_ordinate, 5);
    EXPECT_EQ(c.m_coordinate, 5);
    for (int i = 0; i < 10; i++) BumpCursorOrdinate(p, &c, -1);
    EXPECT_EQ(c.m_ordinate, 0);
    BumpCursorOrdinate(p, &c, -1000000);
    EXPECT_EQ(c.m_ordinate, 0);
    // A record that is not one of the pane's cursors, and a zero step, do nothing.
    sCursor stranger = c;
    BumpCursorOrdinate(p, &stranger, 1);
    EXPECT_EQ(stranger.m_ordinate, 0);
    // The active cursor is the one attached last.
    EXPECT_EQ(ActiveCursorNumber(p), 0);
    ChangeCursorActivation(p, 1, 0);
    EXPECT_EQ(ActiveCursorNumber(p), 1);
    EXPECT_FALSE(c.m_state & kCursorAttached);
}

TEST(CursorEngine, UpAndDownArrowsCycleTheTraces) {
    auto d = MakeRealSet("DC transfer characteristic",
                         {{"v1", VAR_VOLTAGE}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}, {"V(c)", VAR_VOLTAGE}},
                         {Ramp(5, 0, 4), Ramp(5, 0, 4), Ramp(5, 0, 8), Ramp(5, 0, 12)});
    ViewFixture f(std::move(d), "voltage");
    sPane* p = f.pane();
    for (const char* t : {"V(a)", "V(b)", "V(c)"}) ASSERT_TRUE(AddTraceToList(p, nullptr, t));
    SetMaps(p, 0, 4, 0, 12);
    ChangeCursorActivation(p, 0, 2);
    SnapCursor(p, 0, HorzPixelMap(p, 1.5));
    sCursor& c = p->m_cursors[0];
    CycleCursorTraces(&f.view, 1);  // from the last trace round to the first
    EXPECT_EQ(c.m_trace, 0);
    EXPECT_DOUBLE_EQ(c.m_coordinate, 1.5);
    CycleCursorTraces(&f.view, -1);  // and back
    EXPECT_EQ(c.m_trace, 2);
    EXPECT_DOUBLE_EQ(c.m_coordinate, 4.5);
    CycleCursorTraces(&f.view, 1);
    CycleCursorTraces(&f.view, 1);
    EXPECT_EQ(c.m_trace, 1);
    EXPECT_DOUBLE_EQ(c.m_coordinate, 3);
    c.m_trace = 57;  // a stale index stays in range
    CycleCursorTraces(&f.view, -1);
    EXPECT_GE(c.m_trace, 0);
    EXPECT_LT(c.m_trace, 3);
    // The right arrow moves the active cursor by its step of points (from 1.5: two points on).
    BumpActiveCursorOrdinate(&f.view, 2);
    EXPECT_EQ(c.m_ordinate, 3);
    DeleteAllCursors(&f.view);
    EXPECT_FALSE(c.m_state & kCursorOn);
    BumpActiveCursorOrdinate(&f.view, 2);  // no cursor: nothing
    EXPECT_EQ(c.m_ordinate, 3);
}

TEST(CursorEngine, FallingAbscissaStepsByIndex) {
    Attached f(Swept({5, 4, 3, 2, 1}, {50, 40, 30, 20, 10}, RAW_REVERSE), 1, 5, 0, 50);
    sCursor& c = f.cur();
    EXPECT_DOUBLE_EQ(FindWaveValue(f.pane(), 0, 3.5), 35);
    c.m_cache = 1, c.m_ordinate = 4;
    BumpCursorOrdinate(f.pane(), &c, 1);
    EXPECT_EQ(c.m_ordinate, 3);  // the right arrow goes to the smaller abscissa
}

TEST(CursorEngine, SteppedRunsFromTheSimulator) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(ViewerFixture("stepped.raw").c_str()));
    CRawSimDataSet* d = doc.m_rawSimData;
    ASSERT_EQ(d->GetNsteps(), 2);
    sPane* p = doc.m_view.Pane(0);
    sTrace* t = AddTraceToList(p, nullptr, "V(out)");
    ASSERT_TRUE(t);
    const uint32_t v = t->var;
    ASSERT_TRUE(doc.m_view.ReadMissingTraces());
    SetMaps(p, 0, 10, 0, 10);
    ChangeCursorActivation(p, 0, 0);
    sCursor& c = p->m_cursors[0];
    uint64_t second = 1;  // the first point of the second run: where V1 turns back
    while (second < d->m_nPoints && d->RealValue(0, second) >= d->RealValue(0, second - 1)) second++;
    ASSERT_GT(second, 2u);
    const uint64_t last = d->m_nPoints - 1;
    // In the second run the cursor reads the second run: 0.75 V1 there.
    c.m_cache = second + 3;
    const double x = 4.5;
    uint64_t k = second;
    while (d->RealValue(0, k + 1) < x) k++;
    const double want = Lerp(d->RealValue(0, k), d->RealValue(v, k), d->RealValue(0, k + 1), d->RealValue(v, k + 1), x);
    EXPECT_NEAR(want, 3.375, 1e-6);
    EXPECT_DOUBLE_EQ(FindWaveValue(p, 0, x), want);
    EXPECT_GE(c.m_cache, second);
    // A search from the first run stays in the first run: 0.5 V1.
    c.m_cache = 2;
    EXPECT_NEAR(FindWaveValue(p, 0, 8.5), 4.25, 1e-6);
    EXPECT_LT(c.m_cache, second);
    // The right arrow stops at the end of its run, the left arrow at its start.
    c.m_cache = second - 2, c.m_ordinate = d->RealValue(0, second - 2);
    for (int i = 0; i < 5; i++) BumpCursorOrdinate(p, &c, 1);
    EXPECT_EQ(c.m_cache, second - 1);
    c.m_cache = second + 1, c.m_ordinate = d->RealValue(0, second + 1);
    for (int i = 0; i < 5; i++) BumpCursorOrdinate(p, &c, -1);
    EXPECT_EQ(c.m_cache, second);
    // Moving between runs keeps the pixel and lands in the other run.
    c.m_cache = 3;
    SnapCursor(p, 0, 400);  // V1 = 5
    wrapCursorOrdinate(p, 0, 1);
    EXPECT_GE(c.m_cache, second);
    EXPECT_NEAR(c.m_coordinate, 3.75, 1e-6);
    wrapCursorOrdinate(p, 0, 1);  // no run after the last
    EXPECT_GE(c.m_cache, second);
    wrapCursorOrdinate(p, 0, -1);
    EXPECT_LT(c.m_cache, second);
    EXPECT_NEAR(c.m_coordinate, 2.5, 1e-6);
    // A hidden run: the cursor moves to the shown one; with every run hidden it goes off.
    ExtendStepFlagArray(p, 2);
    p->m_stepFlags[0] = 0;
    SnapCursorStepAttachment(p, 0);
    EXPECT_GE(c.m_cache, second);
    EXPECT_LE(c.m_cache, last);
    p->m_stepFlags[1] = 0;
    SnapCursorStepAttachment(p, 0);
    EXPECT_FALSE(c.m_state & kCursorOn);
}

TEST(CursorEngine, AcMagnitudePhaseAndGroupDelayFromTheSimulator) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(ViewerFixture("lowpass.raw").c_str()));
    CRawSimDataSet* d = doc.m_rawSimData;
    sPane* p = doc.m_view.Pane(0);
    sTrace* t = AddTraceToList(p, nullptr, "V(out)");
    ASSERT_TRUE(t);
    const uint32_t v = t->var;
    SetMaps(p, 0, 6, -60, 0, 2);  // log10 of 1 Hz .. 1 MHz
    sCursor& c = p->m_cursors[0];
    ChangeCursorActivation(p, 0, 0);
    ASSERT_TRUE(c.m_state & kCursorOn);
    // Between points 20 and 21 (100 Hz .. 126 Hz).
    const uint64_t k = 20;
    const double f0 = d->ComplexValue(0, k).re, f1 = d->ComplexValue(0, k + 1).re, f = (f0 + f1) / 2;
    const sComplex z0 = d->ComplexValue(v, k), z1 = d->ComplexValue(v, k + 1);
    const double m0 = std::hypot(z0.re, z0.im), m1 = std::hypot(z1.re, z1.im);
    ASSERT_TRUE(c.m_state & kCursorLeftAxis);
    EXPECT_DOUBLE_EQ(FindWaveValue(p, 0, f), Lerp(f0, m0, f1, m1, f));  // linear even on a dB axis
    EXPECT_EQ(c.m_cache, k);
    const double ph = Lerp(f0, std::atan2(z0.im, z0.re), f1, std::atan2(z1.im, z1.re), f);
    c.m_state &= ~kCursorLeftAxis;
    EXPECT_NEAR(FindWaveValue(p, 0, f), ph * 180 / kPi, 1e-9);
    // The RC's group delay at 113 Hz: tau / (1 + (w tau)^2) with tau = 100 us, within the
    // difference quotient's error over a tenth of a decade, (w tau)^2 ~ 0.5 %.
    p->m_PltDel = 1;
    const double tau = 1e-4, w = 2 * kPi * f;
    EXPECT_NEAR(FindWaveValue(p, 0, f), tau / (1 + w * w * tau * tau), 5e-3 * tau);
    EXPECT_NEAR(c.m_delay, tau / (1 + w * w * tau * tau), 5e-3 * tau);
    // At both ends.
    EXPECT_EQ(FindWaveValue(p, 0, 1e9), c.m_delay);
    EXPECT_EQ(c.m_cache, d->m_nPoints - 2);
    c.m_state |= kCursorLeftAxis;
    EXPECT_NEAR(FindWaveValue(p, 0, 0.0), std::hypot(d->ComplexValue(v, 0).re, d->ComplexValue(v, 0).im), 1e-15);
}

TEST(CursorEngine, PhaseWindsPastHalfATurnUnlessWrapped) {
    // z = e^{-j 2 pi f / 4}: the phase falls by 90 degrees per hertz, through two turns.
    std::vector<std::vector<std::complex<double>>> rows;
    for (int i = 0; i <= 8; i++) rows.push_back({{double(i), 0}, std::polar(1.0, -kPi / 2 * i)});
    auto d = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows);
    ViewFixture f(std::move(d), "frequency");
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    p->m_LogX = 0;
    SetMaps(p, 0, 8, 0, 1, 2);
    ChangeCursorActivation(p, 0, 0);
    sCursor& c = p->m_cursors[0];
    c.m_state &= ~kCursorLeftAxis;
    p->m_PltPhiWrapped = 0;
    FindWaveValue(p, 0, 1);
    EXPECT_NEAR(FindWaveValue(p, 0, 7), -630, 1e-9);
    // A jump of six points by the arrow keys keeps the turns in between.
    FindWaveValue(p, 0, c.m_ordinate = 1);
    BumpCursorOrdinate(p, &c, 6);
    ReSnapCursor(p, 0);
    EXPECT_EQ(c.m_ordinate, 7);
    EXPECT_NEAR(c.m_phi * 180 / kPi, -630, 1e-9);
    c.m_state &= ~kCursorPhaseValid;
    p->m_PltPhiWrapped = 1;
    EXPECT_NEAR(FindWaveValue(p, 0, 7), 90, 1e-9);
}

TEST(CursorEngine, ParametricNyquistAndEyeDiagramPanes) {
    {
        // Horizontal V(a) = 2 v1, trace V(b) = 10 v1: at V(a) = 4.5 the cursor reads 22.5.
        auto d = MakeRealSet("DC transfer characteristic",
                             {{"v1", VAR_VOLTAGE}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}},
                             {Ramp(5, 0, 4), Ramp(5, 0, 8), Ramp(5, 0, 40)});
        ViewFixture f(std::move(d), "voltage");
        sPane* p = f.pane();
        ASSERT_TRUE(AddTraceToList(p, nullptr, "V(b)"));
        p->m_Parametric = copy("V(a)");
        SetMaps(p, 0, 8, 0, 40);
        ChangeCursorActivation(p, 0, 0);
        sCursor& c = p->m_cursors[0];
        MoveCursor(p, 0, {HorzPixelMap(p, 4.5), 0}, 1);
        EXPECT_DOUBLE_EQ(c.m_paramOrdinate, 4.5);
        EXPECT_DOUBLE_EQ(c.m_ordinate, 2.25);
        EXPECT_DOUBLE_EQ(c.m_coordinate, 22.5);
        EXPECT_DOUBLE_EQ(c.m_point.y, VertPixelMap(p, 22.5, 0));
        EXPECT_EQ(c.m_cache, 2u);      // the nearer point
        BumpCursorOrdinate(p, &c, 1);  // to the next point: v1 = 3, V(a) = 6
        EXPECT_DOUBLE_EQ(c.m_paramOrdinate, 6);
        EXPECT_DOUBLE_EQ(c.m_coordinate, 30);
    }
    {
        // Nyquist: Re z = f, Im z = 2 f; the cursor walks the real part.
        std::vector<std::vector<std::complex<double>>> rows;
        for (int i = 1; i <= 5; i++) rows.push_back({{double(i), 0}, {double(i), 2.0 * i}});
        ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows),
                      "frequency");
        sPane* p = f.pane();
        ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
        p->m_Representation = 1;
        p->m_LogX = 0, p->m_LogY[0] = 0;
        SetMaps(p, 0, 6, 0, 12);
        ChangeCursorActivation(p, 0, 0);
        sCursor& c = p->m_cursors[0];
        MoveCursor(p, 0, {HorzPixelMap(p, 2.5), 0}, 1);
        EXPECT_DOUBLE_EQ(c.m_ordinate, 2.5);
        EXPECT_DOUBLE_EQ(c.m_paramOrdinate, 2.5);
        EXPECT_DOUBLE_EQ(c.m_point.y, VertPixelMap(p, 5, 0));
        BumpCursorOrdinate(p, &c, 1);
        EXPECT_EQ(c.m_ordinate, 3);
        EXPECT_EQ(c.m_point.x, HorzPixelMap(p, 3));
        EXPECT_EQ(c.m_point.y, VertPixelMap(p, 6, 0));
    }
    // Eye diagram of two 1 ms bits: a drag keeps the cursor in its own part of the eye.
    Attached f(Swept(Ramp(11, 0, 10e-3), Ramp(11, 0, 10)), 0, 2e-3, 0, 10);
    sPane* p = f.pane();
    p->m_EyeDiagram = 1, p->m_NeyeDiagPeriods = 2, p->m_EyeBitTime = 1e-3;
    sCursor& c = f.cur();
    c.m_ordinate = 5.5e-3;
    SnapCursor(p, 0, HorzPixelMap(p, 1e-3));
    EXPECT_NEAR(c.m_ordinate, 5e-3, 1e-15);
    EXPECT_NEAR(c.m_coordinate, 5, 1e-9);
    EXPECT_NEAR(c.m_point.x, HorzPixelMap(p, 1e-3), 1e-9);
}

TEST(CursorEngine, SteppedAcKeepsItsRun) {
    // Two runs over 1 .. 4 Hz: |z| = 1 in the first, 2 in the second.
    std::vector<std::vector<std::complex<double>>> rows;
    for (int run = 1; run <= 2; run++)
        for (int i = 1; i <= 4; i++) rows.push_back({{double(i), 0}, {double(run), 0}});
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows,
                                 RAW_STEPPED),
                  "frequency");
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    p->m_LogX = 0;
    SetMaps(p, 1, 4, 0, 3, 2);
    ChangeCursorActivation(p, 0, 0);
    sCursor& c = p->m_cursors[0];
    c.m_cache = 5;
    c.m_state &= ~kCursorPhaseValid;  // as after attaching the cursor to another trace
    EXPECT_DOUBLE_EQ(FindWaveValue(p, 0, 2.5), 2);
    EXPECT_EQ(c.m_cache, 5u);
    wrapCursorOrdinate(p, 0, -1);
    EXPECT_DOUBLE_EQ(c.m_mag, 1);
    EXPECT_LT(c.m_cache, 4u);
    for (int i = 0; i < 5; i++) BumpCursorOrdinate(p, &c, 1);  // the run's end stops the keys
    EXPECT_EQ(c.m_cache, 3u);
}

TEST(CursorEngine, IndexesOutOfRangeAreBounded) {
    Attached f(Swept({0, 1, 2}, {0, 1, 2}), 0, 2, 0, 2);
    sPane* p = f.pane();
    sCursor& c = f.cur();
    c.m_cache = uint64_t(1) << 60;
    EXPECT_DOUBLE_EQ(FindWaveValue(p, 0, 0.5), 0.5);
    c.m_cache = uint64_t(1) << 60;
    BumpCursorOrdinate(p, &c, -1);
    EXPECT_LE(c.m_cache, 2u);
    c.m_cache = uint64_t(1) << 60;
    wrapCursorOrdinate(p, 0, 1);
    ReSnapCursors(p);
    c.m_trace = 57;  // a trace index after the trace list changed
    EXPECT_EQ(FindWaveValue(p, 0, 1), 0);
    EXPECT_FALSE(c.m_state & kCursorOn);
    ChangeCursorActivation(p, 0, 5);  // no such trace: nothing
    EXPECT_FALSE(c.m_state & kCursorOn);
    AddLabel(p, &c);
    EXPECT_EQ(p->m_Ntexts, 0);
    // A column that is not in memory detaches the cursor.
    ChangeCursorActivation(p, 0, 0);
    ASSERT_TRUE(c.m_state & kCursorOn);
    std::free(f.data->Columns()[1]);
    f.data->Columns()[1] = nullptr;
    EXPECT_EQ(FindWaveValue(p, 0, 1), 0);
    EXPECT_EQ(c.m_trace, -1);
    EXPECT_FALSE(c.m_state & kCursorOn);
}

TEST(CursorEngine, PositionLabelStaysInsideThePlot) {
    Attached f(Swept({0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}), 0, 4, 0, 4);
    sPane* p = f.pane();
    SetUnitText(p->m_YUnitAbbrev[0], "V");
    SetUnitText(p->m_XUnitAbbrev, "V");
    const double x[] = {1, 4};  // mid-plot, then at the top right corner
    for (int i = 0; i < 2; i++) {
        sCursor& c = f.cur();
        SnapCursor(p, 0, HorzPixelMap(p, x[i]));
        AddLabel(p, &c);
        ASSERT_EQ(p->m_Ntexts, i + 1);
        ASSERT_EQ(p->m_Narrows, i + 1);
        const sAnnoText& t = p->m_texts[i];
        const sAnnoArrow& a = p->m_arrows[i];
        EXPECT_STREQ(t.units, "V");
        EXPECT_EQ(a.p2.x, x[i]);
        EXPECT_EQ(a.p2.y, x[i]);
        EXPECT_EQ(a.p1.x, t.pos.x);
        EXPECT_EQ(a.p1.y, t.pos.y);
        if (i == 0) {
            EXPECT_GT(t.pos.x, x[i]);  // right of the cursor, text above
            EXPECT_EQ(t.justify, 8);
            EXPECT_STREQ(t.text, "1V,1V");
        } else {
            EXPECT_LT(t.pos.x, x[i]);  // left of it, text below
            EXPECT_EQ(t.justify, 4);
            EXPECT_LT(t.pos.y, x[i]);
        }
    }
    // The command labels the active cursor after an undo snapshot.
    const uint32_t before = f.view.m_histIdx;
    EXPECT_TRUE(OnDrawCursorPosition(&f.view));
    EXPECT_EQ(f.view.m_histIdx, before + 1);
    EXPECT_EQ(p->m_Ntexts, 3);
    f.cur().m_state &= ~kCursorOn;
    EXPECT_FALSE(OnDrawCursorPosition(&f.view));
}

}  // namespace

namespace {

// Adding a trace re-sorts the pane's traces into axis order: each cursor stays on the trace it
// was on, whichever order the traces were added in.
TEST(CursorEngine, CursorsStayOnTheirTracesWhenTheTracesAreSorted) {
    const std::vector<std::string> orders[] = {{"I(R1)", "V(a)", "V(b)"}, {"V(a)", "I(R1)", "V(b)"}};
    bool moved = false;
    for (const auto& order : orders) {
        ViewFixture f(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}, {"V(b)", VAR_VOLTAGE}},
                                {Ramp(5, 0, 4), Ramp(5, 0, 1), Ramp(5, 0, 2e-3), Ramp(5, 1, 0)}));
        sPane* p = f.pane();
        ASSERT_TRUE(AddTraceToList(p, nullptr, order[0].c_str()));
        ASSERT_TRUE(AddTraceToList(p, nullptr, order[1].c_str()));
        AssignVariablesToAxes(p, f.data.get());
        ChangeCursorActivation(p, 0, 0);
        ChangeCursorActivation(p, 1, 1);
        const std::string on0 = TraceText(p->m_traces[p->m_cursors[0].m_trace]);
        const std::string on1 = TraceText(p->m_traces[p->m_cursors[1].m_trace]);
        ASSERT_TRUE(AddTraceToList(p, nullptr, order[2].c_str()));
        AssignVariablesToAxes(p, f.data.get());
        moved = moved || TraceText(p->m_traces[2]) != order[2];
        EXPECT_EQ(TraceText(p->m_traces[p->m_cursors[0].m_trace]), on0) << order[0];
        EXPECT_EQ(TraceText(p->m_traces[p->m_cursors[1].m_trace]), on1) << order[0];
    }
    EXPECT_TRUE(moved) << "no order re-sorted the traces: the case shows nothing";
}

// In a Nyquist pane the readout is refreshed with one point's frequency, magnitude, phase and
// parts: between two points the cursor's record holds them all at its own frequency. Re z = f,
// Im z = f^2, so the magnitude is not linear in the real part and a reading of the wrong point
// shows.
TEST(CursorEngine, NyquistReadoutReadsOnePoint) {
    std::vector<std::vector<std::complex<double>>> rows;
    for (int i = 1; i <= 5; i++) rows.push_back({{double(i), 0}, {double(i), double(i * i)}});
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows),
                  "frequency");
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    p->m_Representation = 1;
    p->m_LogX = 0, p->m_LogY[0] = 0;
    SetMaps(p, 0, 6, 0, 30);
    ChangeCursorActivation(p, 0, 0);
    sCursor& c = p->m_cursors[0];
    struct Reading {
        double f, mag, re, im;
    };
    std::vector<Reading> seen;
    f.view.m_cursorReadout = [&] { seen.push_back({c.m_ordinate, c.m_mag, c.m_re, c.m_im}); };
    MoveCursor(p, 0, {HorzPixelMap(p, 2.5), 0}, 1);
    ASSERT_FALSE(seen.empty());
    // Between the points at 2 and 3 Hz, halfway: every quantity is the halfway interpolation.
    const double mag = (std::hypot(2.0, 4.0) + std::hypot(3.0, 9.0)) / 2;
    for (const Reading& r : {seen.back(), Reading{c.m_ordinate, c.m_mag, c.m_re, c.m_im}}) {
        EXPECT_DOUBLE_EQ(r.f, 2.5);
        EXPECT_DOUBLE_EQ(r.mag, mag);
        EXPECT_DOUBLE_EQ(r.re, 2.5);
        EXPECT_DOUBLE_EQ(r.im, 6.5);
    }
}

}  // namespace
