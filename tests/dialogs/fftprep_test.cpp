// The steps before an FFT: windows with unit coherent gain, smoothing, the mean, forced
// quadratic interpolation and the resampling cursor over stepped data.
#include "dialogs/fftprep.h"

#include "../waveform/rawtestfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<sComplex> Ones(unsigned long n) { return std::vector<sComplex>(n, sComplex{1.0, 0.0}); }

// The parameters the FFT dialog starts each window with.
double DefaultParameter(int index) {
    switch (index) {
        case 14: return 7.0;
        case 10:
        case 19: return 0.5;
        default: return 2.0;
    }
}

}  // namespace

TEST(FftWindows, EveryWindowKeepsAMeanOfOneAndFiniteWeights) {
    for (unsigned long n : {16ul, 17ul, 1024ul}) {
        for (int w = 1; w < kWindowCount; w++) {
            std::vector<sComplex> s = Ones(n);
            ApplyWindow(w, s.data(), n, DefaultParameter(w));
            double sum = 0.0;
            for (const sComplex& z : s) {
                ASSERT_TRUE(std::isfinite(z.re)) << WindowPreviewName(w) << " n=" << n;
                sum += z.re;
            }
            // n rounded products summed: a few ulps of n.
            EXPECT_NEAR(sum / double(n), 1.0, 1e-12) << WindowPreviewName(w) << " n=" << n;
        }
    }
}

TEST(FftWindows, EdgeWeights) {
    const unsigned long n = 16;
    std::vector<sComplex> hann = Ones(n);
    HannWindow(hann.data(), n);
    EXPECT_EQ(hann[0].re, 0.0);
    // 0.5 + 0.5 cos sums to n/2, so the weight 1 at the centre becomes 2.
    EXPECT_NEAR(hann[n / 2].re, 2.0, 1e-15);

    // The length n + 1 keeps the first Kaiser-Bessel weight above 0.
    std::vector<sComplex> kb = Ones(n);
    KaiserBesselWindow(kb.data(), n, 7.0);
    EXPECT_GT(kb[0].re, 0.0);

    // The Blackman, Bohman and Lanczos windows start at exactly 0.
    for (int w : {3, 6, 15}) {
        std::vector<sComplex> s = Ones(n);
        ApplyWindow(w, s.data(), n, 0.0);
        EXPECT_EQ(s[0].re, 0.0) << WindowPreviewName(w);
        EXPECT_GT(s[1].re, 0.0) << WindowPreviewName(w);
    }

    // A window multiplies the signal: twice the input gives twice the output.
    std::vector<sComplex> two(n, sComplex{2.0, 0.0});
    HannWindow(two.data(), n);
    EXPECT_NEAR(two[n / 2].re, 4.0, 1e-15);

    // Parzen is continuous where its two pieces meet (|t| = 1) and symmetric about the centre.
    std::vector<sComplex> parzen = Ones(64);
    ParzenWindow(parzen.data(), 64);
    const double quarter = parzen[32 + 16].re, centre = parzen[32].re;
    EXPECT_NEAR(quarter / centre, 0.25, 1e-15);
    EXPECT_NEAR(parzen[32 + 8].re, parzen[32 - 8].re, 1e-15);
}

TEST(FftWindows, DolphChebyshevIsFiniteAndSymmetric) {
    const unsigned long n = 16;
    std::vector<sComplex> s = Ones(n);
    DolphChebyshevWindow(s.data(), n, 2.0);
    for (unsigned long i = 0; i < n; i++) ASSERT_TRUE(std::isfinite(s[i].re)) << i;
    // The weights peak at the centre and fall off symmetrically about it.
    for (unsigned long i = 1; i < n / 2; i++) {
        EXPECT_NEAR(s[n / 2 - i].re, s[n / 2 + i].re, 1e-9) << i;
        EXPECT_LT(s[n / 2 + i].re, s[n / 2].re) << i;
    }
}

TEST(FftWindows, ListNamesAndParameters) {
    EXPECT_STREQ(WindowPreviewName(0), "(none)");
    EXPECT_STREQ(WindowPreviewName(9), "Flat Top");
    EXPECT_STREQ(WindowPreviewName(14), "Kaiser-Bessel");
    EXPECT_STREQ(WindowPreviewName(20), "Welch");
    EXPECT_STREQ(WindowPreviewName(21), "");
    int withParameter = 0;
    for (int w = 0; w < kWindowCount; w++) withParameter += WindowHasParameter(w);
    EXPECT_EQ(withParameter, 6);
    std::vector<sComplex> s = Ones(16);
    ApplyWindow(0, s.data(), 16, 0.0);
    ApplyWindow(99, s.data(), 16, 0.0);
    EXPECT_EQ(s[0].re, 1.0);
}

TEST(FftPrep, BesselSeriesSmoothingAndMean) {
    // The eleven-term series is exact to rounding for small arguments.
    for (double x : {0.0, 0.5, 1.0, 2.0})
        EXPECT_NEAR(Io(x), std::cyl_bessel_i(0.0, x), 1e-15 * std::cyl_bessel_i(0.0, x)) << x;

    std::vector<sComplex> s = {{0, 1}, {0, 1}, {4, 1}, {0, 1}, {0, 1}};
    BinomialSmooth(s.data(), s.size());
    const double expected[] = {0, 1, 2.25, 0.5625, 0};
    for (size_t i = 0; i < s.size(); i++) {
        EXPECT_DOUBLE_EQ(s[i].re, expected[i]) << i;
        EXPECT_EQ(s[i].im, 0.0) << i;
    }

    std::vector<sComplex> d = {{1, 0}, {2, 0}, {6, 0}};
    RemoveDC(d.data(), d.size());
    EXPECT_DOUBLE_EQ(d[0].re, -2.0);
    EXPECT_DOUBLE_EQ(d[2].re, 3.0);
}

TEST(FftPrep, ForcedQuadraticInterpolationFollowsAParabola) {
    // Unequal spacing: y = t^2 is reproduced exactly between any three samples.
    const double x[] = {0.0, 0.5, 1.5, 2.0, 3.5, 4.0};
    double y[6];
    float yf[6];
    for (int i = 0; i < 6; i++) {
        y[i] = x[i] * x[i];
        yf[i] = float(y[i]);
    }
    const int64_t last = 6 - 2;
    for (double t : {0.1, 0.7, 1.5, 1.9, 2.7, 3.9}) {
        for (int64_t position = 0; position <= last; position++) {
            EXPECT_NEAR(forceQuadInterpDouble(position, last, x, y, t), t * t, 1e-12) << t;
            EXPECT_NEAR(forceQuadInterpFloat(position, last, x, yf, t), t * t, 1e-12) << t;
        }
    }
    // At a sample's abscissa the value is the sample's own.
    const double wiggly[] = {1.0, -3.0, 7.0, 2.0, 5.0, -1.0};
    for (int i = 1; i <= 4; i++)
        EXPECT_DOUBLE_EQ(forceQuadInterpDouble(i, last, x, wiggly, x[i]), wiggly[i]) << i;
}

class FftCursor : public RawFileTest {};

TEST_F(FftCursor, AStepEndsTheAdvanceUntilMoreStepsMovesOn) {
    // Two steps of a transient: times 0..3 twice, values step*10 + time.
    TestRaw raw;
    raw.flags = " real forward stepped";
    raw.vars = TestVars(2);
    for (int step = 0; step < 2; step++)
        for (int t = 0; t <= 3; t++) raw.rows.push_back({double(t), 10.0 * step + t});
    auto set = Read(Write(raw.Bytes()));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(LoadColumnForFFT(set.get(), 1));
    ResamplingCursor cursor;
    cursor.Set(set.get(), 1);
    EXPECT_DOUBLE_EQ(cursor.InterpolateWaveform(false, 1.5), 1.5);
    EXPECT_DOUBLE_EQ(cursor.InterpolateWaveform(false, 3.0), 3.0);
    EXPECT_EQ(cursor.Position(), 2u);
    // Past the first step's end the cursor stops on the step's last sample: it never moves
    // into the second step by itself.
    cursor.InterpolateWaveform(false, 5.0);
    EXPECT_EQ(cursor.Position(), 3u);
    ASSERT_TRUE(cursor.MoreSteps());
    EXPECT_EQ(cursor.Position(), 4u);
    EXPECT_DOUBLE_EQ(cursor.InterpolateWaveform(false, 0.5), 10.5);
    EXPECT_DOUBLE_EQ(cursor.InterpolateWaveform(true, 2.0), 12.0);
    EXPECT_FALSE(cursor.MoreSteps());

    // Unstepped data has no further step.
    TestRaw plain;
    plain.vars = TestVars(2);
    plain.rows = TestRows(2, 5);
    auto one = Read(Write(plain.Bytes(), "plain.raw"));
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(LoadColumnForFFT(one.get(), 1));
    ResamplingCursor c2;
    c2.Set(one.get(), 1);
    EXPECT_DOUBLE_EQ(c2.InterpolateWaveform(true, 2.5), 10.0 + 2.5 / 4.0);
    EXPECT_FALSE(c2.MoreSteps());
}
