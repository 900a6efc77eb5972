#include "viewer/axislimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct NiceCase {
    double low, high, wantLow, wantHigh, wantStep;
};

TEST(NiceLimits, RoundsOutwardToRoundSteps) {
    const NiceCase cases[] = {
        {0, 1, 0, 1, 0.1},       {0.5, 2.7, 0.4, 2.8, 0.2}, {-3, 7, -3, 7, 1},
        {0, 9.1, 0, 9.9, 0.9},   {-1e-9, 3e-9, -1.2e-9, 3.2e-9, 4e-10}, {1000, 1000.5, 1000, 1000.5, 0.05},
    };
    for (const auto& c : cases) {
        double lo = c.low, hi = c.high, step = 0;
        niceLimits(&lo, &hi, &step);
        // The limits are multiples of the step computed in doubles: a few ulps of the span.
        EXPECT_NEAR(step, c.wantStep, 1e-12 * c.wantStep) << c.low << ".." << c.high;
        EXPECT_NEAR(lo, c.wantLow, 1e-12 * c.wantStep) << c.low << ".." << c.high;
        EXPECT_NEAR(hi, c.wantHigh, 1e-9 * c.wantStep) << c.low << ".." << c.high;
    }
}

TEST(NiceLimits, EqualLimitsAndStepUntouched) {
    double lo = 2, hi = 2, step = 42;
    niceLimits(&lo, &hi, &step);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 2);
    EXPECT_EQ(step, 42);
    // Limits that are not finite are left alone as well (no integer conversion of infinity).
    double a = -INFINITY, b = INFINITY;
    niceLimits(&a, &b, &step);
    EXPECT_EQ(step, 42);
    // Limits so near zero that their decade underflows to zero leave it alone too.
    double c = 4.9e-324, d = 9.9e-324;
    niceLimits(&c, &d, &step);
    EXPECT_EQ(step, 42);
    EXPECT_EQ(c, 4.9e-324);
    EXPECT_EQ(d, 9.9e-324);
}

TEST(NiceDBLimits, ZeroRangeWorksOnMinusTwentyToZeroDecibels) {
    double lo = 0, hi = 0, step = 0;
    niceDBlimits(&lo, &hi, &step);
    EXPECT_NEAR(lo, 0.1, 1e-12);
    EXPECT_NEAR(hi, 1.0, 1e-12);
    EXPECT_NEAR(step, 2.0, 1e-12);  // -20 .. 0 dB in steps of 2 dB
}

TEST(NiceLogLimits, Cases) {
    struct {
        double lo, hi;
        int result;
        double wantLo, wantHi;
    } cases[] = {{1, 20, 1, 0.2, 20}, {1, 100, 0, 1, 100}, {3, 4000, 0, 1, 10000}, {0, 0, 0, 1e-16, 1}};
    for (const auto& c : cases) {
        double lo = c.lo, hi = c.hi, step = 0;
        EXPECT_EQ(niceLogLimits(&lo, &hi, &step, false), c.result) << c.lo << ".." << c.hi;
        EXPECT_NEAR(lo / c.wantLo, 1.0, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_NEAR(hi / c.wantHi, 1.0, 1e-12) << c.lo << ".." << c.hi;
        if (c.result) {
            EXPECT_NEAR(step, 2, 1e-12);
        }
    }
    double lo = 1, hi = 20, step = 0;
    EXPECT_EQ(niceLogLimits(&lo, &hi, &step, true), 0);  // forced: decades
    EXPECT_NEAR(hi, 100, 1e-9);
}

TEST(BigGrid, HalfTheLabelsFitOrNot) {
    EXPECT_FALSE(UseBigGrid(10, 60, 0, 10, 1));  // half the labels fit
    EXPECT_TRUE(UseBigGrid(10, 40, 0, 10, 1));
    EXPECT_FALSE(UseBigGrid(10, 101, 0, 10, 1));  // all fit
    EXPECT_FALSE(UseBigGrid(10, 35, 0, 9, 1));    // a third of 9 labels fits
    EXPECT_TRUE(UseBigGrid(10, 29, 0, 9, 1));
    EXPECT_FALSE(UseBigGrid(10, 29, 0, 9, 0));  // an axis without a step has no grid to thin
    EXPECT_FALSE(UseBigGrid(10, 29, 0, 9, 1e-320));
}

TEST(TickHelpers, BoundsAndFactors) {
    EXPECT_TRUE(ShouldDrawTick(0, 1, 1));
    EXPECT_TRUE(ShouldDrawTick(1, 0, 0));
    EXPECT_FALSE(ShouldDrawTick(0, 1.000001, 1));
    EXPECT_EQ(GoodDxFactor(1), 0.0001);
    EXPECT_EQ(GoodDxFactor(4), 0.001);
    EXPECT_EQ(GoodDxFactor(19), 0.01);
    EXPECT_EQ(GoodDxFactor(20), 0.1);
    EXPECT_TRUE(ShouldBeLinear(1, 20));
    EXPECT_FALSE(ShouldBeLinear(1, 100));
}

TEST(TickTexts, LogRangeValues) {
    char t[kAxisTextSize];
    EXPECT_EQ(FormatLogRangeValue(t, 1e5), 1);
    EXPECT_STREQ(t, "1.0e+5");
    EXPECT_EQ(FormatLogRangeValue(t, 1.25e-7), 2);
    EXPECT_STREQ(t, "1.25e-7");
    EXPECT_EQ(FormatLogRangeValue(t, 1.0), 1);
    EXPECT_STREQ(t, "1.0e+0");
    char a[kAxisTextSize], b[kAxisTextSize];
    FormatLogRangeValuePair(a, 1e5, b, 1.25e-7);  // the common precision keeps the exponent zeros
    EXPECT_STREQ(a, "1.00e+05");
    EXPECT_STREQ(b, "1.25e-07");
}

TEST(TickTexts, AxisStringsByScale) {
    char a[kAxisTextSize] = "keep", b[kAxisTextSize] = "keep";
    InitializeAxisStrings(0, "V", a, b, 0.001, 2.5);
    EXPECT_EQ(std::string(a), "1mV");
    EXPECT_EQ(std::string(b), "2.5V");
    InitializeAxisStrings(2, "dB", a, b, 0.1, 10);  // decibels of the magnitudes
    EXPECT_EQ(std::string(a), "-20dB");
    EXPECT_EQ(std::string(b), "20dB");
    InitializeAxisStrings(1, "", a, b, 1e-3, 1e3);
    EXPECT_EQ(std::string(a), "1.0e-3");
    EXPECT_EQ(std::string(b), "1.0e+3");
    InitializeAxisStrings(7, "", a, b, 5, 6);  // an unknown mode leaves the texts
    EXPECT_EQ(std::string(a), "1.0e-3");
}

TEST(TickTexts, ThreeFiguresAndDegrees) {
    char buf[kAxisTextSize];
    EXPECT_EQ(std::string(ThreeFiguresEngineeringFormat(1.5e-3, "V", buf)), "1.5mV");
    EXPECT_EQ(std::string(ThreeFiguresEngineeringFormat(1.234e-3, "A", buf)), "1.234mA");
    // Mega reads back as mega (not milli): no needless decimals.
    EXPECT_EQ(std::string(ThreeFiguresEngineeringFormat(1.5e6, "Hz", buf)), "1.5MHz");
    EXPECT_EQ(std::string(ThreeFiguresEngineeringFormat(-90.0, "\xB0", buf)), "-90.0\xB0");
}

TEST(Colours, WrapAndOhm) {
    int c = 12;
    WrapColor(&c);
    EXPECT_EQ(c, 13);
    WrapColor(&c);
    EXPECT_EQ(c, 2);
    WrapColor(&c);
    EXPECT_EQ(c, 3);
    EXPECT_TRUE(IsOhm("ohm"));
    EXPECT_TRUE(IsOhm("OhMs"));
    EXPECT_FALSE(IsOhm("oh"));
    EXPECT_FALSE(IsOhm(nullptr));
}

}  // namespace
