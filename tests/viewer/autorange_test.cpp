// Data extents and autoranging on small data sets built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "foundation/engineering.h"
#include "viewer/axislimits.h"
#include "viewerdata.h"

namespace {

std::unique_ptr<CRawSimDataSet> Flat(double level, const char* plot = "Transient Analysis") {
    return MakeRealSet(plot, {{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}},
                       {Ramp(11, 0, 1e-3), std::vector<double>(11, level)}, true, RAW_FORWARD);
}

// The rounded limits of a flat trace hold the repaired range before rounding and are one grid
// step from it at most.
TEST(AutoRange, FlatTraces) {
    struct {
        double level, lo, hi;
    } cases[] = {{5.0, 4.995, 5.005}, {0.0, -0.001, 0.001}, {-2.0, -2.002, -1.998}};
    for (const auto& c : cases) {
        ViewFixture f(Flat(c.level));
        sPane* p = f.pane();
        AddTraceToList(p, nullptr, "V(out)");
        AutoRange(p, f.data.get(), kRangeFull);
        ASSERT_EQ(p->m_NYaxes, 1);
        EXPECT_STREQ(p->m_YUnitAbbrev[0], "V");
        const double g = p->m_Ygrid[0];
        EXPECT_GT(g, 0);
        EXPECT_LE(p->m_Ylow[0], c.lo + 1e-12) << c.level;
        EXPECT_GE(p->m_Ylow[0], c.lo - g - 1e-12) << c.level;
        EXPECT_GE(p->m_Yhigh[0], c.hi - 1e-12) << c.level;
        EXPECT_LE(p->m_Yhigh[0], c.hi + g + 1e-12) << c.level;
        EXPECT_LT((p->m_Yhigh[0] - p->m_Ylow[0]) / g, 20) << c.level;
        EXPECT_FALSE(BadAxisSetup(p));
        // The horizontal axis is the time of the data, rounded.
        EXPECT_EQ(p->m_Xlow, 0);
        EXPECT_NEAR(p->m_Xhigh, 1e-3, 1e-15);
        EXPECT_STREQ(p->m_XUnitAbbrev, "s");
    }
}

TEST(AutoRange, NoiseDensityOfZeroBecomesZeroToOneNano) {
    ViewFixture f(MakeRealSet(NoiseSpectralDensity, {{"frequency", VAR_FREQUENCY}, {"V(onoise)", VAR_VOLTAGE}},
                              {Ramp(11, 1, 1e6), std::vector<double>(11, 0.0)}, true, RAW_FORWARD | RAW_LOG),
                  "frequency");
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(onoise)");
    AutoRange(p, f.data.get(), kRangeFull);
    EXPECT_EQ(p->m_LogX, 1);
    EXPECT_EQ(p->m_Ylow[0], 0);
    EXPECT_NEAR(p->m_Yhigh[0], 1e-9, 1e-21);
    EXPECT_FALSE(BadAxisSetup(p));
}

TEST(AutoRange, TraceLeavingThroughTheRightEdgeIsInterpolated) {
    // v = 10 t on 0 .. 10; a window 0 .. 2.5 holds the points 0, 1, 2 (values 0 .. 20) and the
    // line to t = 3 gives 25 at the edge.
    ViewFixture f(MakeRealSet("DC transfer characteristic", {{"v1", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}},
                              {Ramp(11, 0, 10), Ramp(11, 0, 100)}, true, RAW_FORWARD),
                  "voltage");
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(out)");
    AssignVariablesToAxes(p, f.data.get());
    p->m_Xlow = 0.5;
    p->m_Xhigh = 2.5;
    p->m_Xtol = 1e-10;
    double lo[kMaxYaxes], hi[kMaxYaxes];
    FindVerticalExtents(p, f.data.get(), lo, hi, false);
    // Entering from the left adds only the points inside (10, 20); leaving adds 25.
    EXPECT_DOUBLE_EQ(lo[0], 10);
    EXPECT_DOUBLE_EQ(hi[0], 25);
    // A window between two points: the line is evaluated at both edges.
    p->m_Xlow = 3.2;
    p->m_Xhigh = 3.7;
    FindVerticalExtents(p, f.data.get(), lo, hi, false);
    EXPECT_DOUBLE_EQ(lo[0], 32);
    EXPECT_DOUBLE_EQ(hi[0], 37);
}

TEST(AutoRange, SteppedRunsHiddenByTheirFlags) {
    // Two runs of the same sweep: 0..1 V in run 0 and 10..11 V in run 1.
    std::vector<double> x, v;
    for (int run = 0; run < 2; run++)
        for (int i = 0; i <= 10; i++) {
            x.push_back(i * 0.1);
            v.push_back(run * 10 + i * 0.1);
        }
    ViewFixture f(MakeRealSet("DC transfer characteristic", {{"v1", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}},
                              {x, v}, true, RAW_FORWARD | RAW_STEPPED),
                  "voltage");
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(out)");
    AutoRange(p, f.data.get(), kRangeFull);
    EXPECT_LE(p->m_Ylow[0], 0.0);
    EXPECT_GE(p->m_Yhigh[0], 11.0);
    ExtendStepFlagArray(p, 2);
    p->m_stepFlags[1] = 0;
    AutoRange(p, f.data.get(), 0);
    EXPECT_LE(p->m_Ylow[0], 0.0);
    EXPECT_LT(p->m_Yhigh[0], 2.0);
    p->m_stepFlags[0] = 0;
    p->m_stepFlags[1] = 1;
    AutoRange(p, f.data.get(), 0);
    EXPECT_GE(p->m_Ylow[0], 9.0);
    EXPECT_GE(p->m_Yhigh[0], 11.0);
    // The horizontal range of stepped data is the smallest to the largest abscissa.
    double a = 5, b = 5;
    ClipToDataRange(p, f.data.get(), &a, &b, true);
    EXPECT_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 1.0);
}

TEST(AutoRange, BodeMagnitudeAndPhase) {
    // A one-pole low pass at 1 kHz over 1 Hz .. 1 MHz, and a point whose magnitude is 0.
    std::vector<std::vector<std::complex<double>>> rows;
    for (int i = 0; i <= 60; i++) {
        const double fr = std::pow(10.0, i / 10.0);
        const std::complex<double> h = 1.0 / std::complex<double>(1.0, fr / 1e3);
        rows.push_back({{fr, 0}, i == 60 ? std::complex<double>(0, 0) : h});
    }
    ViewFixture f(MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}}, rows,
                                 RAW_LOG),
                  "frequency");
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(out)");
    p->m_GridStyle = 1;
    AutoRange(p, f.data.get(), kRangeFull);
    EXPECT_EQ(p->m_LogX, 1);
    EXPECT_EQ(p->m_LogY[0], 2);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "dB");
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "\xB0");
    // Magnitudes 1 .. 1.26e-3 (0 dB .. -58 dB at 794 kHz) before rounding; the zero at 1 MHz does
    // not pull the low limit.
    EXPECT_GE(p->m_Yhigh[0], 1.0);
    EXPECT_GT(p->m_Ylow[0], 0.0);
    EXPECT_LE(p->m_Ylow[0], 1.26e-3);
    EXPECT_GE(p->m_Ylow[0], 1e-4);
    // Phase 0 .. -90 degrees.
    EXPECT_LE(p->m_Ylow[1], -89.9);
    EXPECT_GE(p->m_Ylow[1], -120);
    EXPECT_GE(p->m_Yhigh[1], -0.06);
    // With the grid on both axes have the same number of intervals.
    const double left = (db(p->m_Yhigh[0]) - db(p->m_Ylow[0])) / p->m_Ygrid[0];
    const double right = (p->m_Yhigh[1] - p->m_Ylow[1]) / p->m_Ygrid[1];
    EXPECT_NEAR(left, right, 1e-6);
}

TEST(AutoRange, TwoRealAxesWithTheGridOnAlign) {
    ViewFixture f(MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}},
                              {Ramp(11, 0, 1), Ramp(11, 0, 7.3), Ramp(11, -2e-3, 3e-3)}, true, RAW_FORWARD));
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(out)");
    AddTraceToList(p, nullptr, "I(R1)");
    p->m_GridStyle = 1;
    AutoRange(p, f.data.get(), kRangeFull);
    ASSERT_EQ(p->m_NYaxes, 2);
    const double left = (p->m_Yhigh[0] - p->m_Ylow[0]) / p->m_Ygrid[0];
    const double right = (p->m_Yhigh[1] - p->m_Ylow[1]) / p->m_Ygrid[1];
    EXPECT_NEAR(left, right, 1e-6);
    EXPECT_LE(p->m_Ylow[0], 0);
    EXPECT_GE(p->m_Yhigh[0], 7.3);
    EXPECT_LE(p->m_Ylow[1], -2e-3);
    EXPECT_GE(p->m_Yhigh[1], 3e-3);
}

TEST(NiceXLimits, EqualLimitsAreWidenedFirst) {
    ViewFixture f(Flat(1));
    sPane* p = f.pane();
    p->m_Xlow = p->m_Xhigh = 0;
    NiceXLimits(p, nullptr, false);
    EXPECT_EQ(p->m_Xlow, 0);
    EXPECT_NEAR(p->m_Xhigh, 1e-6, 1e-18);
    p->m_Xlow = p->m_Xhigh = 2;
    NiceXLimits(p, nullptr, false);
    EXPECT_LE(p->m_Xlow, 2);
    EXPECT_GE(p->m_Xhigh, 2.000002);
    EXPECT_LT(p->m_Xhigh, 2.00001);
}

TEST(AutorangeBadAxes, UnusableLimitsAreRangedAgain) {
    ViewFixture f(Flat(3));
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(out)");
    AutoRange(p, f.data.get(), kRangeFull);
    p->m_Ylow[0] = NAN;
    EXPECT_TRUE(BadAxisSetup(p));
    EXPECT_EQ(AutorangeBadVerticalAxes(p), 0);
    EXPECT_FALSE(BadAxisSetup(p));
    EXPECT_LE(p->m_Ylow[0], 3.0);
}

TEST(EyeDiagram, FoldByDivisionAndGuardThePeriod) {
    sPane p;
    p.m_Xhigh = 2e-9;
    p.m_NeyeDiagPeriods = 2;
    p.m_EyeBitTime = 1e-9;
    p.m_EyeDiagDelay = 0.5e-9;
    // 1 s folds into the window in one step (a loop of subtractions would take 5e8 of them).
    const double t = EyeDaigramTimeXlation(&p, 1.0);
    EXPECT_LE(t, 2e-9);
    EXPECT_GT(t, 0.0 - 1e-18);
    EXPECT_NEAR(EyeDaigramTimeXlation(&p, 5.5e-9), 1e-9, 1e-20);  // 5e-9 minus one period of 2 ns
    EXPECT_NEAR(EyeDaigramTimeXlation(&p, -1.5e-9), 1e-9, 1e-20);  // the sign is a marker
    p.m_NeyeDiagPeriods = 0;  // no period: the time stays
    EXPECT_EQ(EyeDaigramTimeXlation(&p, 1.0), 1.0 - 0.5e-9);
    p.m_NeyeDiagPeriods = -3;
    EXPECT_EQ(EyeDaigramTimeXlation(&p, 1.0), 1.0 - 0.5e-9);
}

TEST(DataSet, StaysOnTheSameRun) {
    std::vector<double> x = {0, 1, 2, 0, 1, 2}, v = {0, 1, 2, 3, 4, 5};
    auto d = MakeRealSet("DC transfer characteristic", {{"v1", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}}, {x, v}, true,
                         RAW_FORWARD | RAW_STEPPED);
    EXPECT_TRUE(StaysOnDataSet(d.get(), 1, 1, true));
    EXPECT_FALSE(StaysOnDataSet(d.get(), 2, 1, true));  // the next run begins
    EXPECT_FALSE(StaysOnDataSet(d.get(), 3, -1, true));
    EXPECT_FALSE(StaysOnDataSet(d.get(), 0, -1, true));
    EXPECT_FALSE(StaysOnDataSet(d.get(), 5, 1, true));
    EXPECT_TRUE(StaysOnDataSet(d.get(), 5, 0, true));  // the last point itself
    double lo, hi;
    PhysicalSimulationRange(d.get(), &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
}

}  // namespace
