// The complex function library: branch cuts, signed zeros, the constant products and the
// angle-unit wrappers.
#include "waveform/complex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

sComplex Z(double re, double im) { return sComplex{re, im}; }

void ExpectC(sComplex z, double re, double im, double tol = 1e-12) {
    EXPECT_NEAR(z.re, re, tol);
    EXPECT_NEAR(z.im, im, tol);
}

TEST(Complex, LogAndSqrtAtTheNegativeRealAxis) {
    ExpectC(CplxLog(Z(-2, 0)), std::log(2.0), kPi);
    ExpectC(CplxLog(Z(-2, -0.0)), std::log(2.0), -kPi);
    const sComplex l0 = CplxLog(Z(0, 0));
    EXPECT_TRUE(std::isinf(l0.re) && l0.re < 0);
    EXPECT_EQ(l0.im, 0.0);
    // The real shortcut of the square root ignores the sign of a zero imaginary part.
    ExpectC(CplxSqrt(Z(-4, 0)), 0, 2);
    ExpectC(CplxSqrt(Z(-4, -0.0)), 0, 2);
    // Just below the cut the root flips to the lower half plane.
    const sComplex below = CplxSqrt(Z(-4, -1e-300));
    EXPECT_NEAR(below.im, -2.0, 1e-12);
    ExpectC(CplxCbrt(Z(-8, 0)), -2, 0);
    ExpectC(CplxCbrt(Z(-8, 1e-300)), 1, 1.7320508075688772, 1e-12);
}

TEST(Complex, InverseFunctionsBeyondTheirRealDomain) {
    ExpectC(CplxAcosh(Z(-2, 0)), -1.3169578969248166, kPi);
    ExpectC(CplxAtanh(Z(2, 0)), 0.5493061443340549, -kPi / 2);
    EXPECT_DOUBLE_EQ(CplxAtanh(Z(1, 0)).re, 17.616361586450413);
    const sComplex acos2 = CplxAcos(Z(2, 0));
    const sComplex acosh2 = CplxAcosh(Z(2, 0));
    ExpectC(acos2, acosh2.im, -acosh2.re);
    // asin of a real beyond 1 keeps asin(sin w) = w in real part pi/2.
    const sComplex as = CplxAsin(Z(2, 0));
    EXPECT_NEAR(as.re, kPi / 2, 1e-12);
    ExpectC(CplxSin(as), 2, 0, 1e-12);
    ExpectC(CplxTan(CplxAtan(Z(0.5, 2))), 0.5, 2, 1e-12);
    ExpectC(CplxSinh(CplxAsinh(Z(0.3, -1.7))), 0.3, -1.7, 1e-12);
}

TEST(Complex, DivisionAbsAndConstantProducts) {
    const sComplex q = CplxDiv(Z(1, 0), Z(0, 0));
    EXPECT_TRUE(std::isnan(q.re) && std::isnan(q.im));
    ExpectC(CplxDiv(Z(1, 0), Z(0, 2)), 0, -0.5, 0);
    ExpectC(CplxAbs(Z(3, 4)), 5, 0, 0);
    EXPECT_NEAR(CplxAbs(Z(1e300, 1e300)).re, 1.4142135623730951e300, 1e286);
    ExpectC(CplxAbs(Z(0, -2)), 2, 0, 0);
    // ln 0 times a constant: the zero term of the product makes a not-a-number.
    const sComplex l10 = CplxLog10(Z(0, 0));
    EXPECT_TRUE(std::isinf(l10.re));
    EXPECT_TRUE(std::isnan(l10.im));
    const sComplex db0 = CplxDB(Z(0, 0));
    EXPECT_TRUE(std::isnan(db0.re) && std::isnan(db0.im));
    ExpectC(CplxDB(Z(1, 0)), 0, 0, 0);
    ExpectC(CplxDB(Z(0, 1)), 0, 8.685889638065035 * kPi / 2, 1e-12);
    EXPECT_EQ(CplxInvDB(Z(20, 0)).re, 10.000000000000002);
    const sComplex neg = CplxUminus(Z(0, 0));
    EXPECT_TRUE(std::signbit(neg.re) && std::signbit(neg.im));
}

TEST(Complex, PowerRules) {
    ExpectC(CplxPow(Z(0, 0), Z(0, 0)), 1, 0, 0);
    ExpectC(CplxPow(Z(0, 2), Z(2, 0)), -4, 0, 0);
    ExpectC(CplxPow(Z(2, 0), Z(-2, 0)), 0.25, 0, 0);
    const sComplex p = CplxPow(Z(0, 0), Z(0.5, 0));
    EXPECT_TRUE(std::isnan(p.re) && std::isnan(p.im));
    // 2^31 is not a 32-bit integer: it goes through exp and ln (no endless product loop).
    const sComplex big = CplxPow(Z(1, 0), Z(2147483648.0, 0));
    EXPECT_NEAR(big.re, 1.0, 1e-12);
    ExpectC(CplxPow(Z(-8, 0), Z(1.0 / 3.0, 0)), 1, 1.7320508075688772, 1e-12);
}

TEST(Complex, RealShortcutsAreTheLibraryValues) {
    for (double x : {-3.0, -0.5, 0.0, 0.7, 2.5}) {
        EXPECT_EQ(CplxSin(Z(x, 0)).re, std::sin(x));
        EXPECT_EQ(CplxExp(Z(x, 0)).re, std::exp(x));
        EXPECT_EQ(CplxCosh(Z(x, -0.0)).re, std::cosh(x));
        EXPECT_EQ(CplxSin(Z(x, 0)).im, 0.0);
    }
}

TEST(Complex, AngleAwareWrappers) {
    RadianMeasure = false;
    ExpectC(UI_CplxSin(Z(90, 0)), 1, 0);
    ExpectC(UI_CplxAtan(Z(1, 0)), 45, 0);
    ExpectC(UI_CplxPhase(Z(0, 1)), 90, 0);
    RadianMeasure = true;
    ExpectC(UI_CplxSin(Z(90, 0)), 0.8939966636005579, 0);
    ExpectC(UI_CplxAtan(Z(1, 0)), 0.7853981633974483, 0);
    ExpectC(UI_CplxPhase(Z(0, 1)), 1.5707963267948966, 0);
    RadianMeasure = false;
}

TEST(Complex, ExtendedTwinAgrees) {
    const sComplexL l = CplxLog(sComplexL{-2.0L, 0.0L});
    EXPECT_NEAR(double(l.im), kPi, 1e-15);
    const sComplexL s = CplxSqrt(sComplexL{-4.0L, -0.0L});
    EXPECT_EQ(double(s.im), 2.0);
    const sComplexL p = CplxPow(sComplexL{0.0L, 2.0L}, sComplexL{3.0L, 0.0L});
    EXPECT_NEAR(double(p.im), -8.0, 1e-15);
}

}  // namespace
