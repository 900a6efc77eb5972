// The Laplace helpers: transform sizes, group delay, the cosine difference, the exact
// convolution of piecewise-linear data and the history kept for it, and the evaluation of a
// parsed transfer function at a pole on the imaginary axis.
#include "spice/precision.h"

#include "spice/dev/laplace/laplace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../inp/ptree_fixture.h"
#include "spice/inp/ptcomplex.h"

using namespace SPICE_NS;

namespace {

TEST(Laplace, RoundDFFTbinsClampsToPowersOfTwo) {
    const unsigned cases[][2] = {{0, 4}, {3, 4}, {5, 8}, {1000, 1024}, {1024, 1024},
                                 {131073, 131072}, {200000, 131072}};
    for (const auto& c : cases) EXPECT_EQ(RoundDFFTbins(c[0]), c[1]) << c[0];
}

TEST(Laplace, GroupDelayUnwrapsByPi) {
    EXPECT_NEAR(BranchlessGroupDelay(3.0, -3.0, 10.0, 11.0), -(-6.0 + 2 * M_PI) / (2 * M_PI), 1e-12);
    EXPECT_LT(BranchlessGroupDelay(3.0, -3.0, 10.0, 11.0), 0.0);
    EXPECT_GT(BranchlessGroupDelay(-3.0, 3.0, 10.0, 11.0), 0.0);
    EXPECT_EQ(BranchlessGroupDelay(0.1, 0.2, 5.0, 5.0), 0.0);
}

TEST(Laplace, DeltaCosIsAccurateNearMultiplesOfTwoPi) {
    const double exact = -2.0 * std::sin((0.01 + 0.005) / 2) * std::sin((0.01 - 0.005) / 2);
    EXPECT_NEAR(deltaCOS(0.01, 0.005), exact, 1e-18);
    EXPECT_NEAR(deltaCOS(2 * M_PI + 0.01, 0.005), exact, 1e-15);
    EXPECT_NEAR(deltaCOS(1.0, 2.0), std::cos(1.0) - std::cos(2.0), 1e-15);
}

TEST(Laplace, InnerProductOfStraightPieces) {
    sDataPoint h2[] = {{0.0, 1.0}, {2.0, 1.0}};
    const double t = 5.0;
    sDataPoint flat[] = {{t - 1, 1.0}, {t, 1.0}};
    sDataPoint ramp[] = {{t - 1, 0.0}, {t, 1.0}};
    EXPECT_NEAR(InnerProduct(h2, 2, flat, 2, 0, t), 1.0, 1e-12);
    EXPECT_NEAR(InnerProduct(h2, 2, ramp, 2, 0, t), 0.5, 1e-12);
    // Beyond the response's end h falls straight to 0 at the oldest lag.
    sDataPoint h1[] = {{0.0, 1.0}, {1.0, 1.0}};
    sDataPoint longFlat[] = {{t - 2, 1.0}, {t, 1.0}};
    EXPECT_NEAR(InnerProduct(h1, 2, longFlat, 2, 0, t), 1.5, 1e-12);
    sDataPoint one[] = {{-1.0, 3.0}};
    EXPECT_EQ(InnerProduct(h1, 2, one, 1, 0, t), 0.0);
    // The open run from the frozen index counts as one straight piece.
    sDataPoint bent[] = {{t - 1, 0.0}, {t - 0.5, 7.0}, {t, 1.0}};
    EXPECT_NEAR(InnerProduct(h2, 2, bent, 3, 0, t), 0.5, 1e-12);
}

TEST(Laplace, InterpolationAndBreakpointSearch) {
    sDataPoint p[] = {{0, 0}, {1, 2}, {3, 2}};
    int cursor = 1;
    EXPECT_EQ(InterpolateDataPoint(p, 3, -0.1, &cursor), 0.0);
    EXPECT_EQ(InterpolateDataPoint(p, 3, 3.1, &cursor), 0.0);
    EXPECT_NEAR(InterpolateDataPoint(p, 3, 0.5, &cursor), 1.0, 1e-15);
    cursor = 2;
    EXPECT_TRUE(FirstIncludedPoint(p, 3, 2.0, 0.5, &cursor));
    EXPECT_EQ(cursor, 1);
    // A breakpoint at either end of the interval is not inside it.
    EXPECT_FALSE(FirstIncludedPoint(p, 3, 1.0, 0.5, &cursor));
    EXPECT_FALSE(FirstIncludedPoint(p, 3, 2.0, 1.0, &cursor));
}

TEST(Laplace, HistoryThinsStraightRunsAndCorners) {
    sLaplaceState st{};
    int count = 0, capacity = 0;
    LaplaceResetHistory(&st, &count, &capacity, 0.0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(st.history[0].t, -1.0);
    // A ramp stays one open run until it holds 101 points, then only its ends remain.
    for (int i = 0; i <= 100; i++)
        LaplaceAcceptPoint(&st, &count, &capacity, double(i), double(i), 1e9, 1e-3, 1e-6);
    EXPECT_LE(count - st.frozen, 100);
    EXPECT_LT(count, 10);
    const int before = count;
    // A corner: the next point breaks the line.
    LaplaceAcceptPoint(&st, &count, &capacity, 101.0, 0.0, 1e9, 1e-3, 1e-6);
    EXPECT_LE(count, before + 1);
    EXPECT_EQ(st.history[count - 1].t, 101.0);
    // Old corners beyond the window are dropped, one of them stays.
    for (int i = 102; i < 140; i++)
        LaplaceAcceptPoint(&st, &count, &capacity, double(i), (i & 1) ? 5.0 : -5.0, 10.0, 1e-3,
                           1e-6);
    EXPECT_LT(139.0 - st.history[1].t, 10.0 + 1e-9);
    EXPECT_GT(139.0 - st.history[0].t, 10.0);
    LaplaceFree(&st);
}

// The convolution through the running integrals is InnerProduct summed in another order:
// over a history of thousands of corners (a sine sampled at uneven steps, its old corners
// dropped past the window) with a steep, log-spaced response that ends inside the history
// (its line down to 0 beyond the last point included) and one that outlasts it, the two agree
// to the rounding of sums of that many pieces.
TEST(Laplace, ConvolutionThroughRunningIntegralsIsTheInnerProduct) {
    std::vector<sDataPoint> shortResponse, longResponse;
    shortResponse.push_back({0.0, 40.0});
    longResponse.push_back({0.0, 40.0});
    for (double s = 1e-6; s < 2e-3; s *= 1.05) shortResponse.push_back({s, 1.0 / std::sqrt(s)});
    for (double s = 1e-6; s < 0.1; s *= 1.05) longResponse.push_back({s, 1.0 / std::sqrt(s) - 3.0});
    sLaplaceState st{};
    int count = 0, capacity = 0;
    LaplaceResetHistory(&st, &count, &capacity, 0.0);
    double t = 0.0, worst = 0.0;
    int compared = 0;
    for (int i = 0; i < 40000; i++) {
        t += 1e-7 * (1.0 + 0.5 * std::sin(0.37 * i));
        const double v = std::sin(2 * M_PI * 1e3 * t) + 0.01 * ((i * 7) % 5) +
                         (i % 997 == 0 ? 0.3 : 0.0);
        LaplaceAcceptPoint(&st, &count, &capacity, t, v, 3e-3, 1e-3, 1e-6);
        if (i % 500 != 0 || st.frozen < 1) continue;
        for (auto* h : {&shortResponse, &longResponse}) {
            const int nh = int(h->size());
            for (double at : {t, t + 3e-8}) {
                const Real exact = InnerProduct(h->data(), nh, st.history, count, st.frozen, at);
                const Real fast = HistoryConvolution(&st, h->data(), nh, count, at);
                // The scale of the sum: the same integral of |h| and |u|.
                std::vector<sDataPoint> absU(st.history, st.history + count), absH(*h);
                for (sDataPoint& p : absU) p.v = std::fabs(p.v);
                for (sDataPoint& p : absH) p.v = std::fabs(p.v);
                const Real scale = InnerProduct(absH.data(), nh, absU.data(), count, st.frozen, at);
                ASSERT_GT(scale, 0.0);
                worst = std::max(worst, double(std::fabs(fast - exact) / scale));
                compared++;
            }
        }
    }
    EXPECT_GT(st.frozen, 1000);
    EXPECT_GT(compared, 300);
    // The running integrals span the whole history (milliseconds) while the differences taken
    // from them cover some microseconds, weighted by the response's steep slope there: about
    // five of the type's digits go (6e4 epsilon measured in both builds); a missed or doubled
    // history segment would be off by more than 1e-4.
    EXPECT_LT(worst, 1e6 * std::numeric_limits<Real>::epsilon());
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst", text);
    LaplaceFree(&st);
}

}  // namespace

namespace SPICE_NS {
namespace {

using LaplaceTree = PtreeTest;

// 1/(s^2 + 1) has its poles on the j omega axis at omega = 1: finite everywhere else, and a
// fatal error naming the frequency in hertz there.
TEST_F(LaplaceTree, SingularOnTheImaginaryAxisNamesItsFrequency) {
    std::string error;
    sINPparseTree* tree = Parse("1/(s^2+1)", &error, 1);
    ASSERT_TRUE(tree) << error;
    sComplex h{};
    EXPECT_EQ(PtFatalOf([&] { h = LaplaceEval(tree, 0.0); }), "");
    EXPECT_EQ(h.re, 1.0);
    EXPECT_EQ(h.im, 0.0);
    EXPECT_EQ(PtFatalOf([&] { h = LaplaceEval(tree, 2.0); }), "");
    EXPECT_NEAR(h.re, -1.0 / 3.0, 1e-15);
    EXPECT_EQ(PtFatalOf([&] { h = LaplaceEval(tree, 1.0); }),
              "The Laplacian is singular at 0.159155Hz");
    EXPECT_EQ(PtFatalOf([&] { MagLaplaceEval(tree, 1.0); }),
              "The Laplacian is singular at 0.159155Hz");
    // Near the pole the magnitude is large but finite.
    Real m = 0.0;
    EXPECT_EQ(PtFatalOf([&] { m = MagLaplaceEval(tree, 1.0 + 1e-9); }), "");
    EXPECT_NEAR(m, 0.5e9, 1e3);
}

}  // namespace
}  // namespace SPICE_NS
