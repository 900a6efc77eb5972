// The general-N transform against the definition, both precisions.
#include "waveform/dfft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Reference for the tests: evaluates the defining sum directly, n terms for each of n bins, in the
// component type of C. Forward uses the exponent -2*pi*i*j*k/n without scaling; inverse flips the
// sign and divides by n.
template <class C>
std::vector<C> Naive(const std::vector<C>& x, bool inverse) {
    using T = decltype(C::re);
    const long n = long(x.size());
    std::vector<C> out(x.size());
    const T sign = inverse ? T(1.0) : T(-1.0);
    for (long k = 0; k < n; k++) {
        T re = 0, im = 0;
        for (long j = 0; j < n; j++) {
            // The product k*j is reduced modulo n in integers, so the angle stays within one turn
            // and keeps its precision. With n=8, k=3, j=5 the product 15 becomes 7, that is 7/8 of
            // a turn.
            const T a = sign * T(2.0) * T(3.141592653589793238462643383279L) * T((k * j) % n) / T(n);
            re += x[size_t(j)].re * std::cos(a) - x[size_t(j)].im * std::sin(a);
            im += x[size_t(j)].re * std::sin(a) + x[size_t(j)].im * std::cos(a);
        }
        if (inverse) {
            re /= T(n);
            im /= T(n);
        }
        out[size_t(k)].re = re;
        out[size_t(k)].im = im;
    }
    return out;
}

template <class C>
std::vector<C> Signal(long n) {
    std::vector<C> x(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) {
        x[size_t(i)].re = std::sin(0.37 * double(i)) + 0.25 * double(i % 5);
        x[size_t(i)].im = std::cos(1.3 * double(i)) - 0.1 * double(i % 3);
    }
    return x;
}

template <class C>
void CheckLengths(double tol) {
    for (long n : {1L, 2L, 4L, 8L, 16L, 32L, 64L, 256L, 1024L, 3L, 5L, 7L, 12L, 30L, 45L, 49L,
                   97L, 210L}) {
        for (int inverse = 0; inverse < 2; inverse++) {
            std::vector<C> x = Signal<C>(n);
            // The reference must be computed first, because DFFT overwrites x with its result.
            const std::vector<C> want = Naive(x, inverse != 0);
            ASSERT_EQ(DFFT(x.data(), (signed char)inverse, n), 0);
            double scale = 0;
            // Errors are judged against the largest bin, since a bin close to zero has no useful
            // relative error of its own. A peak of 500 with tol 1e-13 allows 5e-11.
            for (const C& w : want) scale = std::max(scale, double(std::hypot(w.re, w.im)));
            for (long k = 0; k < n; k++) {
                EXPECT_NEAR(double(x[size_t(k)].re), double(want[size_t(k)].re), tol * scale)
                    << "n=" << n << " inverse=" << inverse << " k=" << k;
                EXPECT_NEAR(double(x[size_t(k)].im), double(want[size_t(k)].im), tol * scale)
                    << "n=" << n << " inverse=" << inverse << " k=" << k;
            }
        }
        // Forward then inverse gives the input back.
        std::vector<C> x = Signal<C>(n);
        const std::vector<C> orig = x;
        DFFT(x.data(), 0, n);
        DFFT(x.data(), 1, n);
        for (long k = 0; k < n; k++) {
            // The round trip needs no extra factor, as the inverse already carries the 1/n. This
            // bound is absolute: 1e-10 for a tol of 1e-13.
            EXPECT_NEAR(double(x[size_t(k)].re), double(orig[size_t(k)].re), 1e3 * tol);
            EXPECT_NEAR(double(x[size_t(k)].im), double(orig[size_t(k)].im), 1e3 * tol);
        }
    }
}

TEST(Dfft, MatchesTheDefinitionForAnyLength) { CheckLengths<sComplex>(1e-13); }

TEST(Dfft, ExtendedTwinMatchesTheDefinition) { CheckLengths<sComplexL>(1e-13); }

TEST(Dfft, SmallKnownTransforms) {
    sComplex a[4] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
    DFFT(a, 0, 4);
    for (const sComplex& z : a) {
        EXPECT_DOUBLE_EQ(z.re, 1.0);
        EXPECT_DOUBLE_EQ(z.im, 0.0);
    }
    // An impulse at index 1 pins down the sign of the exponent: bin k is exp(-2*pi*i*k/4), so 1,
    // -i, -1, i. With the opposite sign, bins 1 and 3 would trade places.
    sComplex b[4] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
    DFFT(b, 0, 4);
    const double want[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(b[k].re, want[k][0], 1e-15);
        EXPECT_NEAR(b[k].im, want[k][1], 1e-15);
    }
    DFFT(b, 1, 4);
    EXPECT_NEAR(b[1].re, 1.0, 1e-15);
    EXPECT_NEAR(b[0].re, 0.0, 1e-15);
    // A single point is its own transform, and the scaling divides by 1, so the comparison can be
    // exact.
    sComplex one[1] = {{3, -2}};
    DFFT(one, 1, 1);
    EXPECT_EQ(one[0].re, 3.0);
    EXPECT_EQ(one[0].im, -2.0);
}

// Long transforms exercise the restart of the rotation recurrence every 128 steps.
TEST(Dfft, LongPowerOfTwoStaysAccurate) {
    const long n = 1 << 14;
    std::vector<sComplex> x(size_t(n), sComplex{0, 0});
    // An impulse at index 3 gives bins exp(-2*pi*i*3k/n), all of magnitude 1, so the absolute
    // error below is also the relative one.
    x[3] = {1, 0};
    DFFT(x.data(), 0, n);
    double worst = 0;
    for (long k = 0; k < n; k++) {
        const double a = -2.0 * M_PI * double((3 * k) % n) / double(n);
        worst = std::max(worst, std::hypot(x[size_t(k)].re - std::cos(a), x[size_t(k)].im - std::sin(a)));
    }
    EXPECT_LT(worst, 1e-12);
}

}  // namespace
