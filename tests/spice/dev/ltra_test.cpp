// Lossy line on the device bench: the parameter tables and setup defaults, the line
// functions and convolution coefficients, the delayed values, the history with its
// compaction, the step limits, and the load threaded by model.
#include "devbench.h"
#include "devcheck.h"
#include "linebench.h"

#include "spice/dev/ltra/ltradefs.h"
#include "spice/dev/devsup/mtstate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

TEST(LossyLineDevice, TablesSettersAndSetupDefaults) {
    EXPECT_EQ(5, LTRAinfo.numInstanceParms);
    EXPECT_EQ(18, LTRAinfo.numModelParms);
    LineBench b;
    auto* m = b.Model("lossy", {{"r", 1.0}, {"l", 1e-9}, {"c", 1e-12}});
    // The last of several interpolation and step-limit flags wins; truncnr changes nothing.
    for (const char* flag : {"quadinterp", "mixedinterp", "nosteplimit", "steplimit",
                             "nosteplimit", "truncnr"})
        EXPECT_EQ(OK, DevBench::SetModel(m, flag, 0.0)) << flag;
    EXPECT_EQ(E_BADPARM, DevBench::SetModel(m, "nonesuch", 1.0));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, LTRAmParam(13, &v, m));
    EXPECT_EQ(OK, LTRAmParam(LTRA_MOD_LTRA, &v, m));
    auto* h = b.Line(m, "o1", "a", "b");
    // "ic" of one value sets v1 only; five values are refused.
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {2.0}));
    EXPECT_EQ(2.0, h->LTRAinitVolt1);
    EXPECT_EQ(0.0, h->LTRAinitCur1);
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {1, 2, 3, 4}));
    EXPECT_EQ(4.0, h->LTRAinitCur2);
    EXPECT_EQ(E_BADPARM, DevBench::SetVec(h, "ic", {1, 2, 3, 4, 5}));
    EXPECT_EQ(E_BADPARM, LTRAparam(11, &v, h));

    // With compaction on and no interpolation chosen the interpolation is linear.
    auto* plain = b.Model("plain", {{"l", 1e-9}, {"c", 1e-12}});
    b.ckt->CKTflags |= CKTF_TRYTOCOMPACT;
    b.Setup();
    EXPECT_EQ(LTRA_MOD_MIXEDINTERP, m->LTRAhowToInterp);
    EXPECT_EQ(LTRA_MOD_NOSTEPLIMIT, m->LTRAstepLimit);
    EXPECT_EQ(LTRA_TRUNCNR, m->LTRAflags & LTRA_TRUNCNR);
    EXPECT_EQ(LTRA_MOD_LININTERP, plain->LTRAhowToInterp);
    EXPECT_EQ(LTRA_MOD_STEPLIMIT, plain->LTRAstepLimit);
    EXPECT_EQ(LTRA_MOD_NOCONTROL, plain->LTRAlteConType);
    EXPECT_EQ(LTRA_MOD_RLC, m->LTRAspecialCase);
    EXPECT_EQ(LTRA_MOD_LC, plain->LTRAspecialCase);
    EXPECT_EQ(1.0, m->LTRAlength);
    EXPECT_EQ(1.0, m->LTRAreltol);
    EXPECT_EQ(1.0, m->LTRAabstol);
    EXPECT_EQ(b.ckt->CKTreltol, m->LTRAstLineReltol);
    EXPECT_EQ(b.ckt->CKTabstol, m->LTRAstLineAbstol);
    EXPECT_STREQ("o1#i2", CKTnodName(b.ckt, h->LTRAbrEq2));
    // The derived constants: 1 ohm over a 1n / 1p line.
    EXPECT_DOUBLE_EQ(std::sqrt(1e-9 / 1e-12), m->LTRAimped);
    EXPECT_DOUBLE_EQ(std::sqrt(1e-21), m->LTRAtd);
    EXPECT_DOUBLE_EQ(0.5e9, m->LTRAalpha);
    EXPECT_DOUBLE_EQ(std::exp(-0.5e9 * m->LTRAtd), m->LTRAattenuation);
    EXPECT_DOUBLE_EQ(1.0 - m->LTRAattenuation, m->LTRAintH2);
    EXPECT_GT(m->LTRAmaxSafeStep, 0.0);
    EXPECT_LT(m->LTRAmaxSafeStep, 9.0 * m->LTRAtd);

    // Delays: only models with instances, and only above 1e-6 of the stop time (the line
    // without its step limit and cut holds no step to its delay).
    b.ckt->CKTfinalTime = 1e-6;
    EXPECT_DOUBLE_EQ(m->LTRAtd, ShortestLTRAdelay(b.ckt));
    m->LTRAflags |= LTRA_TRUNCDONTCUT;
    b.ckt->CKTfinalTime = 1.0;
    EXPECT_EQ("(no error)", RunError([&] { EXPECT_EQ(Real(1e300), ShortestLTRAdelay(b.ckt)); }));
    EXPECT_TRUE(LossyLineIncluded(b.ckt));
    // A delay of just a millionth of the stop time bounds no step in either build: 250 nH/m
    // and 100 pF/m over 0.2 m make 1 ns in the double build's rounding and a little more in
    // the extended one's, where it halved the steps of a 1 ms run.
    {
        LineBench d;
        auto* ns = d.Model("ns", {{"r", 1.0}, {"l", 250e-9}, {"c", 100e-12}, {"len", 0.2}});
        d.Line(ns, "o1", "a", "b");
        d.Setup();
        d.ckt->CKTfinalTime = 1e-3;
        EXPECT_EQ("(no error)", RunError([&] { EXPECT_EQ(Real(1e300), ShortestLTRAdelay(d.ckt)); }));
        d.ckt->CKTfinalTime = 0.999e-3;
        EXPECT_EQ("(no error)", RunError([&] { EXPECT_EQ(ns->LTRAtd, ShortestLTRAdelay(d.ckt)); }));
    }
    m->LTRAresist = 0.0;
    EXPECT_FALSE(LossyLineIncluded(b.ckt));
}

TEST(LossyLineDevice, BesselErfcAndTheLineFunctions) {
    for (double x : {0.0, 0.3, 1.0, 3.7, 3.8, 10.0, 40.0}) {
        const double i0 = std::cyl_bessel_i(0.0, x), i1 = std::cyl_bessel_i(1.0, x);
        EXPECT_NEAR(1.0, bessI0(x) / i0, 2e-7) << x;
        if (x > 0.0) {
            EXPECT_NEAR(1.0, bessI1(x) / i1, 2e-7) << x;
            EXPECT_NEAR(-bessI1(x), bessI1(-x), 1e-300) << x;
            EXPECT_NEAR(1.0, bessI1xOverX(x) / (i1 / x), 2e-7) << x;
            EXPECT_NEAR(1.0, bessI1xOverXexpX(x, -x) / (i1 / x * std::exp(-x)), 2e-7) << x;
        }
        EXPECT_NEAR(1.0, bessI0expX(x, -x) / (i0 * std::exp(-x)), 2e-7) << x;
        if (x > 5.0) {
            EXPECT_NEAR(1.0, BesselIplus0expX(x) / ((i0 + i1) * std::exp(-x)), 2e-7) << x;
        }
    }
    // The joined forms stay finite where I0 alone overflows.
    EXPECT_TRUE(std::isfinite(double(bessI0expX(1000.0, -1000.0))));
    EXPECT_NEAR(0.5, bessI1xOverX(0.0), 1e-15);
    for (double x : {0.0, 0.1, 0.5, 1.0, 2.0, 4.0}) EXPECT_NEAR(std::erfc(x), LTRAerfc(x), 2e-7);

    // h2 at td: alpha^2 td e^(-beta td) / 2; zero before td and without loss.
    const Real td = 1e-9, a = 2e8;
    EXPECT_DOUBLE_EQ(a * a * td * std::exp(-a * td) * 0.5, LTRArlcH2Func(td, td, a, a));
    EXPECT_EQ(0.0, LTRArlcH2Func(0.9 * td, td, a, a));
    EXPECT_EQ(0.0, LTRArlcH2Func(2 * td, td, 0.0, 0.0));
    EXPECT_EQ(0.0, LTRArlcH3dashIntFunc(td, td, a));
    // The ramp response of h1' starts as -beta t^2 / 2.
    EXPECT_NEAR(-a * 1e-12 * 1e-12 / 2.0, LTRArlcH1dashTwiceIntFunc(1e-12, a), 1e-3 * a * 1e-24);

    // The integrals of a line, against their closed forms: the line 3 + 2 (x - 1).
    // From 1 to 3: 3 u + u^2 at u = 2; integrated once more from 1, 3 u^2 / 2 + u^3 / 3.
    EXPECT_DOUBLE_EQ(10.0, intlinfunc(1.0, 3.0, 3.0, 5.0, 1.0, 2.0));
    EXPECT_NEAR(6.0 + 8.0 / 3.0, twiceintlinfunc(1, 3, 1, 3, 5, 1, 2), 1e-12);
    EXPECT_EQ(0.0, twiceintlinfunc(1, 3, 1, 3, 5, 2, 2));

    // Interpolation weights: exact at the nodes, untouched for coincident times.
    Real c1 = 7, c2 = 7, c3 = 7;
    EXPECT_TRUE(LTRAquadInterp(2.0, 1.0, 2.0, 4.0, &c1, &c2, &c3));
    EXPECT_EQ(0.0, c1);
    EXPECT_EQ(1.0, c2);
    EXPECT_EQ(0.0, c3);
    EXPECT_TRUE(LTRAquadInterp(3.0, 1.0, 2.0, 4.0, &c1, &c2, &c3));
    EXPECT_DOUBLE_EQ(9.0, c1 * 1 + c2 * 4 + c3 * 16);  // exact for x^2
    c1 = c2 = c3 = 7;
    EXPECT_FALSE(LTRAquadInterp(3.0, 1.0, 2.0, 2.0, &c1, &c2, &c3));
    EXPECT_EQ(7.0, c1);
    EXPECT_TRUE(LTRAlinInterp(1.5, 1.0, 3.0, &c1, &c2));
    EXPECT_DOUBLE_EQ(0.75, c1);
    EXPECT_FALSE(LTRAlinInterp(1.5, 3.0, 3.0, &c1, &c2));

    // The straight-line tests: strict, so never true with both tolerances 0.
    EXPECT_FALSE(LTRAstraightLineCheck(0, 1, 1, 2, 2, 3, 0.0, 0.0));
    EXPECT_TRUE(LTRAstraightLineCheck(0, 1, 1, 2, 2, 3, 1e-9, 0.0));
    EXPECT_FALSE(LTRAstraightLineCheck(0, 1, 1, 5, 2, 3, 1e-3, 0.0));
}

// Over any time list, the coefficients of a ramp response F convolve the unit ramp that
// starts at the first point into F itself: the first coefficient times the present value
// plus the sum over the stored points is F(t - t0).
TEST(LossyLineDevice, CoefficientsConvolveARampIntoItsRampResponse) {
    const std::vector<Real> times = {0.0, 1e-11, 3e-11, 4e-11, 9e-11, 2e-10, 2.1e-10, 5e-10};
    const int n = int(times.size()) - 1;
    const Real t = 5.7e-10;
    std::vector<Real> c1(times.size()), c2(times.size()), c3(times.size());
    auto ramp = [&](const Real* c, Real first) {
        Real s = first * (t - times[0]);
        for (int j = 1; j <= n; j++) s += c[j] * (times[size_t(j)] - times[0]);
        return s;
    };
    Real f1, f2, f3;
    const Real cbyr = 1e-15, rclsqr = 2e-10;
    LTRArcCoeffsSetup(&f1, &f2, &f3, c1.data(), c2.data(), c3.data(), n + 1, cbyr, rclsqr, t,
                      times.data(), n);
    const Real d = t - times[0];
    EXPECT_NEAR(1.0, ramp(c1.data(), f1) / LTRArcH1dashTwiceIntFunc(d, cbyr), 1e-12);
    EXPECT_NEAR(1.0, ramp(c2.data(), f2) / LTRArcH2TwiceIntFunc(d, rclsqr), 1e-12);
    EXPECT_NEAR(1.0, ramp(c3.data(), f3) / LTRArcH3dashTwiceIntFunc(d, cbyr, rclsqr), 1e-12);

    // The RLC line's h1' likewise; with td beyond the history there is no delayed part.
    int aux = -1;
    const Real beta = 4e9;
    LTRArlcCoeffsSetup(&f1, &f2, &f3, c1.data(), c2.data(), c3.data(), n + 1, 1e-9, beta, beta,
                       t, times.data(), n, &aux);
    EXPECT_NEAR(1.0, ramp(c1.data(), f1) / LTRArlcH1dashTwiceIntFunc(d, beta), 1e-12);
    EXPECT_EQ(0, aux);
    EXPECT_EQ(0.0, f2);
    EXPECT_EQ(0.0, f3);

    // The auxiliary index: the last point more than td before t; one exactly td before does
    // not count.
    LTRArlcCoeffsSetup(&f1, &f2, &f3, c1.data(), c2.data(), c3.data(), n + 1, 3.6e-10, beta,
                       beta, t, times.data(), n, &aux);
    EXPECT_EQ(5, aux);  // t - 2.1e-10 = td exactly
    EXPECT_GT(f2, 0.0);
    LTRArlcCoeffsSetup(&f1, &f2, &f3, c1.data(), c2.data(), c3.data(), n + 1, 3.5e-10, beta,
                       beta, t, times.data(), n, &aux);
    EXPECT_EQ(6, aux);
}

// The RLC line's delayed coefficients convolve a port history as h2 and h3' do: over random
// lines (loss over the delay from 1e-2 to 1e4) and time lists whose steps are broken by long
// spans, as the compaction leaves them (up to 10^4 steps, at every lag from the delay on),
// the coefficients' sums with a random piecewise-linear history (nil before its first entry)
// against the integrals of h2 times the history and of h3's step response times its slope,
// by Gauss-Legendre on fine panels in the logarithm of the lag beyond td. Both responses
// weigh at most about 1 and the history stays within +-1, so the differences are shares of
// the convolution's scale. Over this seed and 30 others at most 1.2e-5 (h2) and 6.1e-5 (h3);
// one Simpson panel in the lag over spans up to the bending scale, and h3's trapezoid mean
// up to a quarter of it, were 4.9e-4 and 1.5e-3 off on this seed, and log panels of an
// octave (in place of a ratio of 1.5) 1.4e-4 on h2 over the steep rise of a line of high
// loss. The integral that the run holds the weights to is checked here too: both
// quadratures meet the kink of the Bessel approximations at y = 3.75, hence 1e-8.
TEST(LossyLineDevice, LongSpansConvolveAsTheResponses) {
    static const long double gx[5] = {-0.9061798459386640L, -0.5384693101056831L, 0.0L,
                                      0.5384693101056831L, 0.9061798459386640L};
    static const long double gw[5] = {0.2369268850561891L, 0.4786286704993665L,
                                      0.5688888888888889L, 0.4786286704993665L,
                                      0.2369268850561891L};
    std::mt19937_64 rng(113);
    auto logUniform = [&](double lo, double hi) {
        return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
    };
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double worst2 = 0.0, worst3 = 0.0;
    for (int line = 0; line < 24; line++) {
        const Real td = Real(logUniform(1e-12, 1e-8));
        const Real alpha = Real(logUniform(1e-2, 1e4)) / td, beta = alpha;
        const Real expTd = std::exp(-beta * td);
        const double step = double(td) * logUniform(0.05, 2.0);
        std::vector<Real> times = {0.0};
        for (int j = 1; j < 400; j++)
            times.push_back(times.back() +
                            Real(step * (rng() % 40 == 0 ? logUniform(10.0, 1e4) : 1.0)));
        const int n = int(times.size()) - 1;
        // The present step within the delay, as the line holds it.
        const Real t = times.back() + std::min(Real(step), td) * Real(logUniform(0.1, 0.9));
        std::vector<Real> x(times.size());
        for (int j = 1; j <= n; j++) x[size_t(j)] = Real(unit(rng));
        std::vector<Real> c1(times.size()), c2(times.size()), c3(times.size());
        Real f1, f2, f3;
        int aux = 0;
        LTRAwindowEdge edge{};
        LTRArlcCoeffsSetup(&f1, &f2, &f3, c1.data(), c2.data(), c3.data(), n + 1, td, alpha,
                           beta, t, times.data(), n, &aux, 1, &edge);
        ASSERT_GT(aux, 10);
        // The history at t - td, on the line through its neighbours.
        Real c, d;
        ASSERT_TRUE(LTRAlinInterp(t - td, times[size_t(aux)], times[size_t(aux) + 1], &c, &d));
        long double sum2 = f2 * (c * x[size_t(aux)] + d * x[size_t(aux) + 1]);
        long double sum3 = f3 * (c * x[size_t(aux)] + d * x[size_t(aux) + 1]);
        for (int j = 1; j <= aux; j++) {
            sum2 += c2[size_t(j)] * x[size_t(j)];
            sum3 += c3[size_t(j)] * x[size_t(j)];
        }
        // The reference: over each segment's lags beyond td, with u = td - nu + e^w.
        const long double nu = 1.0L / (16.0L * alpha * (1.0L + 2.0L * alpha * td));
        long double ref1 = 0.0L, ref2 = 0.0L, ref3 = 0.0L;
        for (int j = n; j >= 1; j--) {
            const long double ulo = std::max<long double>(t - times[size_t(j)], td);
            const long double uhi = t - times[size_t(j) - 1];
            if (uhi <= td) continue;
            const long double slope = (x[size_t(j)] - x[size_t(j) - 1]) /
                                      (long double)(times[size_t(j)] - times[size_t(j) - 1]);
            const long double wlo = std::log(ulo - td + nu), whi = std::log(uhi - td + nu);
            const int panels = 1 + int((whi - wlo) / 0.02L);
            const long double pw = (whi - wlo) / panels;
            for (int p = 0; p < panels; p++)
                for (int g = 0; g < 5; g++) {
                    const long double w = wlo + pw * (p + 0.5L + 0.5L * gx[g]);
                    const long double xk = std::exp(w), u = td - nu + xk;
                    Real k1, h2, k3;
                    LTRArlcStepResponses(Real(u), td, alpha, beta, expTd, &k1, &h2, &k3);
                    const long double value =
                        x[size_t(j)] - slope * (u - (long double)(t - times[size_t(j)]));
                    const long double jw = 0.5L * pw * gw[g] * xk;
                    ref1 += jw * h2;
                    ref2 += jw * h2 * value;
                    ref3 += jw * k3 * slope;
                }
        }
        // The run's check: the weights' sum, h2's step response at the first entry's lag,
        // holds the integral in fine quadrature (itself held to this reference), and fails
        // where the largest span weight is 10 % off, wherever that is beyond the bound (on
        // lines of little loss h2 itself weighs less).
        const Real exact = LTRArlcH2Integral(td, t - times[0], td, alpha, beta);
        EXPECT_NEAR(double(ref1), double(exact), 1e-8) << "line " << line;
        Real off, broken = 0.0;
        EXPECT_TRUE(LTRAh2WeightsHold(edge.h2Step, exact, &off)) << "line " << line << " " << off;
        for (int j = 1; j <= aux; j++) broken = std::max(broken, std::fabs(c2[size_t(j)]));
        if (0.1 * broken > 2.0 * kLTRAh2WeightBound) {
            EXPECT_FALSE(LTRAh2WeightsHold(edge.h2Step + 0.1 * broken, exact, &off))
                << "line " << line << " " << broken;
        }
        const double e2 = double(std::fabs(sum2 - ref2)), e3 = double(std::fabs(sum3 - ref3));
        worst2 = std::max(worst2, e2);
        worst3 = std::max(worst3, e3);
        EXPECT_LT(e2, 1e-4) << "line " << line << " alpha td " << double(alpha * td);
        EXPECT_LT(e3, 1e-4) << "line " << line << " alpha td " << double(alpha * td);
    }
    RecordProperty("worst_h2", std::to_string(worst2));
    RecordProperty("worst_h3", std::to_string(worst3));
}

// The convolutions reach back only as far as the responses still weigh: beyond the cut lag
// the coefficients of the full history keep one sign and sum to at most the share of reltol
// the cut leaves them, so leaving that history out changes a convolution by no more than that
// share of the history's largest excursion, and the coefficients inside the window are
// those of the full history. The lines of the run fixtures and the benchmark, and random
// lines (fixed seed), on random time lists reaching three cut lags back.
// The RC line's quadratic weights are h F(h) less twice the integral of F over the step:
// held against Simpson's rule on F over steps from far below the line's diffusion time
// (the far-end responses not yet begun) to far above it, relative to h times each
// response's own scale (h for h2, sqrt(c/r) sqrt(h) for h1' and h3'). Simpson on 4000
// panels is good to about 1e-7 there; h1' is exact to that. h2 and h3' come from the repeated
// integrals of erfc, whose approximation (good to 1.5e-7) the recurrence magnifies up to
// a few 1e-4 where the responses begin within the step; a wrong integral is off by O(1).
TEST(LossyLineDevice, RcCurvatureWeightsIntegrateTheRampResponses) {
    const Real cbyr = 1e-15, rclsqr = 2e-10;
    for (Real h : {Real(1e-12), Real(2e-11), Real(1e-10), Real(2e-10), Real(1e-9), Real(3e-8)}) {
        SCOPED_TRACE(double(h));
        Real w[3];
        LTRArcCurvatureWeights(h, cbyr, rclsqr, w);
        auto f = [&](int k, Real u) {
            if (k == 0) return LTRArcH1dashTwiceIntFunc(u, cbyr);
            if (k == 1) return LTRArcH2TwiceIntFunc(u, rclsqr);
            return LTRArcH3dashTwiceIntFunc(u, cbyr, rclsqr);
        };
        for (int k = 0; k < 3; k++) {
            const int panels = 4000;
            Real g = 0.0;
            for (int i = 0; i <= panels; i++) {
                const Real weight = i == 0 || i == panels ? 1.0 : (i % 2 ? 4.0 : 2.0);
                g += weight * f(k, h * i / panels);
            }
            g *= h / panels / 3.0;
            const Real scale = h * (k == 1 ? h : LTRArcH1dashTwiceIntFunc(h, cbyr));
            EXPECT_NEAR(double(w[k] / scale), double((h * f(k, h) - 2.0 * g) / scale),
                        k == 0 ? 2e-6 : 1e-3) << k;
        }
    }
}

// The trapezoid's errors on the ramp responses over a step of lags, against Simpson's rule
// on F over the step (4000 panels), relative to the step times each response's own scale at
// u1 as above: from a step that starts at the corner (lag 0) to one long after it, below,
// across and far beyond the line's diffusion time. h1' comes in closed form (the cube of the
// roots' difference), held to 1e-5 of its own value: Simpson's rule on the root's corner at
// lag 0 is good to 2e-6 of it, and at u0 = 1000 h, where the trapezoid and the integral
// cancel to a part in 1e8, to about 1e-8. h2 and h3' come from the same repeated integrals
// of erfc as the curvature weights, and from 250 diffusion times on from the roots alone,
// held to 2e-3 of their own values there (their next terms weigh r c len^2 / 4u).
TEST(LossyLineDevice, RcTrapezoidErrorsAreWhatTheTrapezoidMissesOfTheRampResponses) {
    const Real cbyr = 1e-15, rclsqr = 2e-10;
    auto f = [&](int k, Real u) {
        if (k == 0) return LTRArcH1dashTwiceIntFunc(u, cbyr);
        if (k == 1) return LTRArcH2TwiceIntFunc(u, rclsqr);
        return LTRArcH3dashTwiceIntFunc(u, cbyr, rclsqr);
    };
    const struct {
        Real u0, h;
    } steps[] = {{0.0, 1e-12}, {0.0, 1e-10}, {0.0, 3e-8},    {1e-11, 1e-12}, {5e-11, 5e-11},
                 {2e-10, 1e-10}, {1e-9, 1e-11}, {1e-9, 1e-9}, {1e-7, 1e-10},
                 {4e-8, 3e-8},   {1e-6, 1e-9}};
    for (const auto& c : steps) {
        SCOPED_TRACE(testing::Message() << double(c.u0) << " " << double(c.h));
        const Real u1 = c.u0 + c.h;
        Real e[3];
        LTRArcTrapezoidErrors(c.u0, u1, cbyr, rclsqr, e);
        for (int k = 0; k < 3; k++) {
            const int panels = 4000;
            Real g = 0.0;
            for (int i = 0; i <= panels; i++) {
                const Real weight = i == 0 || i == panels ? 1.0 : (i % 2 ? 4.0 : 2.0);
                g += weight * f(k, c.u0 + c.h * i / panels);
            }
            g *= c.h / panels / 3.0;
            const Real expect = 0.5 * c.h * (f(k, c.u0) + f(k, u1)) - g;
            const Real scale = c.h * (k == 1 ? u1 : LTRArcH1dashTwiceIntFunc(u1, cbyr));
            // Long after the diffusion time the roots alone stand in, to a share of 1e-3.
            const bool far = c.u0 >= kLTRAfarLags * rclsqr;
            const Real tolerance = k == 0 ? 1e-5 * std::fabs(expect / scale)
                                   : far  ? 2e-3 * std::fabs(expect / scale)
                                          : Real(1e-3);
            EXPECT_NEAR(double(e[k] / scale), double(expect / scale), double(tolerance)) << k;
        }
    }
    // Steps that are empty or run backwards miss nothing.
    Real e[3] = {1.0, 1.0, 1.0};
    LTRArcTrapezoidErrors(1e-9, 1e-9, cbyr, rclsqr, e);
    EXPECT_EQ(e[0] + e[1] + e[2], 0.0);
}

TEST(LossyLineDevice, RlcTrapezoidErrorsAreWhatTheTrapezoidMissesOfTheRampResponses) {
    // Each error against the integral of (u - um) times the response's step response over the
    // step (h1' and h3' from their closed step responses, h2 from h2's fine integral), by
    // Simpson on 200 panels (the trapezoid of the ramp response less its integral, the same
    // figure, keeps too few digits of the Bessel functions' polynomials); and the
    // lossless part's delta by its closed form. The midpoints and the lines between their
    // nodes hold each to some 6e-4 of itself here (measured 3e-4 at most), within 1e-3: a
    // wrong derivative or weight is off by its whole size, the lines between nodes spaced as
    // 0.1 of the lag 3 % off.
    struct Line {
        Real r, l, c, len;
    };
    const Line lines[] = {{60.6945721361, 1.56592081502e-07, 6.40622920808e-11, 4.50603818677},
                          {5.0, 2.5e-7, 1e-10, 1.0}, {400.0, 4e-7, 8e-11, 0.3}};
    std::mt19937_64 rng(113);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Line& line : lines) {
        const Real td = std::sqrt(line.l * line.c) * line.len, beta = 0.5 * line.r / line.l;
        SCOPED_TRACE(testing::Message() << "td " << double(td) << " beta " << double(beta));
        auto simpson = [](Real a, Real b, auto f) {
            const int panels = 200;
            Real g = 0.0;
            for (int i = 0; i <= panels; i++)
                g += (i == 0 || i == panels ? 1.0 : (i % 2 ? 4.0 : 2.0)) * f(a + (b - a) * i / panels);
            return g * (b - a) / panels / 3.0;
        };
        // Uneven lags at the step's end falling with k: one group young, one reaching across
        // td, each with a step of a fifth of its responses' bending scale (long enough that
        // the references, which take the errors as small differences of the responses, keep
        // more digits than the bound needs: the Bessel functions' polynomials hold 1e-7).
        const Real nearScale = 1.0 / (beta * (1.0 + 2.0 * beta * td));
        for (const bool young : {true, false}) {
            const Real h = 0.2 * (young ? 1.0 / beta : nearScale);
            const Real start = young ? h : std::max(h, td - 3.0 * h);
            std::vector<Real> lags;
            Real u = start;
            for (int k = 0; k < 24; k++, u += h * (0.01 + 2.0 * unit(rng))) lags.push_back(u);
            std::reverse(lags.begin(), lags.end());
            std::vector<Real> e(4 * lags.size());
            LTRArlcTrapezoidErrors(h, lags.data(), int(lags.size()), td, beta, beta, true, true,
                                   e.data());
            for (size_t k = 0; k < lags.size(); k++) {
                const Real u1 = lags[k], u0 = u1 - h, um = 0.5 * (u0 + u1);
                SCOPED_TRACE(testing::Message() << "lag " << double(u0));
                const Real e1 = simpson(u0, u1, [&](Real x) {
                    Real k1, h2, k3;
                    LTRArlcStepResponses(x, td, beta, beta, std::exp(-beta * td), &k1, &h2, &k3);
                    return (x - um) * k1;
                });
                EXPECT_NEAR(double(e[4 * k] / e1), 1.0, 1e-3);
                if (!(u1 > td)) {
                    EXPECT_EQ(double(e[4 * k + 1]), 0.0);
                    EXPECT_EQ(double(e[4 * k + 3]), 0.0);
                    continue;
                }
                const Real a = std::max(u0, td);
                const Real e2 = simpson(a, u1, [&](Real x) {
                    return (x - um) * LTRArlcH2Integral(td, x, td, beta, beta);
                });
                const Real e3 = simpson(a, u1, [&](Real x) {
                    return (x - um) * LTRArlcH3dashIntFunc(x, td, beta);
                });
                EXPECT_NEAR(double(e[4 * k + 1] / e2), 1.0, 1e-3);
                EXPECT_NEAR(double(e[4 * k + 2] / e3), 1.0, 1e-3);
                const Real delta = u0 < td ? 0.5 * (td - u0) * (u1 - td) : Real(0.0);
                EXPECT_EQ(double(e[4 * k + 3]), double(delta));
            }
        }
    }
    // An empty step misses nothing.
    const Real lag = 1e-9;
    Real e[4] = {1.0, 1.0, 1.0, 1.0};
    LTRArlcTrapezoidErrors(0.0, &lag, 1, 1e-9, 1e8, 1e8, true, true, e);
    EXPECT_EQ(e[0] + e[1] + e[2] + e[3], 0.0);
}

TEST(LossyLineDevice, ConvolutionWindowLeavesOutOnlyWhatTheResponsesNoLongerWeigh) {
    struct Line {
        const char* what;
        Real r, l, c, len;
    };
    std::vector<Line> lines = {
        {"run fixture", 1.0, 50e-9, 20e-12, 1.0},
        {"benchmark", 10.0, 50e-9, 20e-12, 1.0},
        {"delay above the floor", 3.0, 1e-17, 0.5e-11, 10.0},
        {"vanishing inductance", 0.3, 2.6e-40, 4e-13, 6.3},
        {"extreme loss", 1e12, 1e-17, 1e-30, 1e6},
        {"RC fixture", 1e3, 0.0, 1e-12, 1.0},
    };
    std::mt19937_64 rng(20261231);
    auto logUniform = [&](double lo, double hi) {
        return Real(std::exp(std::uniform_real_distribution<double>(std::log(lo),
                                                                    std::log(hi))(rng)));
    };
    for (int k = 0; k < 8; k++)
        lines.push_back({"random RLC", logUniform(0.1, 1e4), logUniform(1e-13, 1e-6),
                         logUniform(1e-13, 1e-10), logUniform(0.01, 10.0)});
    for (int k = 0; k < 4; k++)
        lines.push_back({"random RC", logUniform(1.0, 1e5), 0.0, logUniform(1e-13, 1e-10),
                         logUniform(0.01, 1.0)});

    const Real eps = kLTRAtailShare * 1e-3;
    const int n = 3000;
    std::uniform_real_distribution<double> jitter(0.2, 1.8), value(-1.0, 1.0);
    for (const Line& line : lines) {
        SCOPED_TRACE(std::string(line.what) + " r=" + std::to_string(double(line.r)) +
                     " l=" + std::to_string(double(line.l)) + " c=" +
                     std::to_string(double(line.c)) + " len=" + std::to_string(double(line.len)));
        const bool rlc = line.l > 0.0;
        const Real td = std::sqrt(line.l * line.c) * line.len, alpha = 0.5 * line.r / line.l;
        const Real cbyr = line.c / line.r, rclsqr = line.r * line.c * line.len * line.len;
        const Real cut = rlc ? LTRArlcCutLag(td, alpha, alpha, eps) : LTRArcCutLag(rclsqr, eps);
        ASSERT_TRUE(std::isfinite(double(cut)));
        // Three cut lags of history in about n steps, the present time one step on.
        std::vector<Real> times(size_t(n) + 1, 0.0);
        const Real step = 3.0 * cut / n;
        for (size_t j = 1; j < times.size(); j++) times[j] = times[j - 1] + step * jitter(rng);
        const Real t = times.back() + step * jitter(rng);
        const int from = LTRAwindowFrom(t, cut, times.data(), n);
        ASSERT_GT(from, 1);
        EXPECT_GE(t - times[size_t(from)], cut);
        EXPECT_LT(t - times[size_t(from) + 1], cut);

        const size_t size = times.size();
        std::vector<Real> full[3], window[3];
        Real ff[3], wf[3];
        int fullAux = -1, windowAux = -1;
        for (int f = 0; f < 3; f++) {
            full[f].assign(size, 0.0);
            window[f].assign(size, std::numeric_limits<Real>::quiet_NaN());
        }
        if (rlc) {
            LTRArlcCoeffsSetup(&ff[0], &ff[1], &ff[2], full[0].data(), full[1].data(),
                               full[2].data(), n + 1, td, alpha, alpha, t, times.data(), n,
                               &fullAux);
            LTRArlcCoeffsSetup(&wf[0], &wf[1], &wf[2], window[0].data(), window[1].data(),
                               window[2].data(), n + 1, td, alpha, alpha, t, times.data(), n,
                               &windowAux, from);
            EXPECT_EQ(fullAux, windowAux);
        } else {
            LTRArcCoeffsSetup(&ff[0], &ff[1], &ff[2], full[0].data(), full[1].data(),
                              full[2].data(), n + 1, cbyr, rclsqr, t, times.data(), n);
            LTRArcCoeffsSetup(&wf[0], &wf[1], &wf[2], window[0].data(), window[1].data(),
                              window[2].data(), n + 1, cbyr, rclsqr, t, times.data(), n, from);
            fullAux = n;
        }
        // h1' multiplies the port admittance, the RC line's h1' and h3' are admittances
        // themselves: in the units of 1 / (r len).
        const Real scale[3] = {rlc ? 1.0 : line.r * line.len, 1.0,
                               rlc ? 1.0 : line.r * line.len};
        Real heaviest = 0.0;
        std::vector<Real> x(size);
        for (Real& v : x) v = Real(value(rng));
        for (int f = 0; f < 3; f++) {
            SCOPED_TRACE(f);
            EXPECT_EQ(ff[f], wf[f]);
            const int last = f == 0 ? n : fullAux;
            Real fullSum = 0.0, windowSum = 0.0;
            for (int j = from; j <= last; j++) {
                ASSERT_EQ(full[f][size_t(j)], window[f][size_t(j)]) << j;
                windowSum += window[f][size_t(j)] * x[size_t(j)];
            }
            // The part left out: one sign, and at most eps of the excursion.
            Real dropped = 0.0, positive = 0.0, negative = 0.0;
            for (int j = 1; j < std::min(from, last + 1); j++) {
                const Real c = full[f][size_t(j)] * scale[f];
                dropped += std::fabs(c);
                (c > 0.0 ? positive : negative) += std::fabs(c);
            }
            for (int j = 1; j <= last; j++) fullSum += full[f][size_t(j)] * x[size_t(j)];
            // Rounding in the second differences of the twice-integrated responses far out
            // gives coefficients of the other sign about 1e-6 of eps.
            EXPECT_LE(std::min(positive, negative), 1e-3 * eps);
            EXPECT_LE(dropped, eps * 1.001);
            EXPECT_LE(std::fabs(fullSum - windowSum) * scale[f], eps * 1.001);
            heaviest = std::max(heaviest, dropped);
        }
        // The cut is no further back than it must be: the heaviest response falls as
        // lag^-1/2 beyond it, so what it leaves out of a history reaching from the cut lag to
        // t comes near eps (1 - sqrt(cut / t)).
        EXPECT_GE(heaviest, 0.95 * eps * (1.0 - std::sqrt(cut / t)));
    }
}

// Through the transient load: the branch sources an RC and an RLC line draw from a random
// history reaching three cut lags back differ from those of the full history (the lines with
// their cut taken away) by at most eps of the history's excursion in each of the three
// convolutions, and they differ at all.
TEST(LossyLineDevice, LoadedSourcesStayWithinTheCutsShareOfTheFullConvolution) {
    struct Case {
        const char* what;
        Real r, l;
        bool random;  // else a steady 1 A into port 1 and nothing else
    };
    const Case cases[] = {{"RC, random history", 1e5, 0.0, true},
                          {"RLC, random history", 1e5, 1e-7, true},
                          {"RC, steady current", 1e5, 0.0, false},
                          {"RLC, steady current", 1e5, 1e-7, false}};
    std::mt19937_64 rng(1231);
    std::uniform_real_distribution<double> value(-1.0, 1.0), jitter(0.2, 1.8);
    const Real eps = kLTRAtailShare * 1e-3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBench b;
        auto* m = b.Model("wire", {{"r", c.r}, {"l", c.l}, {"c", 2e-10}, {"len", 3e-3}});
        auto* h = b.Line(m, "o1", "a", "b");
        b.Setup();
        const Real cut = m->LTRAcutLag;
        ASSERT_TRUE(std::isfinite(double(cut)));
        const Real step = 3.0 * cut / 3000.0;
        std::vector<Real> x = b.X({});
        if (!c.random) x[size_t(h->LTRAbrEq1)] = 1.0;
        Real t = 0.0;
        for (int k = 0; k <= 3000; k++) {
            if (c.random)
                for (size_t i = 1; i < x.size(); i++) x[i] = Real(value(rng));
            b.Accept(t, x);
            t += step * Real(jitter(rng));
        }
        b.ckt->CKTtime = t;
        // The cut alone, without the far history that would stand in for what it leaves out.
        m->LTRAblockCount = 0;
        m->LTRAfarEnd = 0;
        std::vector<Real> sources[2];
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) m->LTRAcutLag = std::numeric_limits<Real>::infinity();
            devcheck::Evaluate(b, x, MODETRAN | INITPRED | MODEUIC);
            sources[pass] = {h->LTRAinput1, h->LTRAinput2};
            if (pass == 0) {
                EXPECT_GT(m->LTRAwindowFrom, 1);
            }
        }
        if (!c.random) {
            // Only h2 carries the port-1 current to port 2, and its dropped tail, falling as
            // lag^-1/2, weighs eps (1 - sqrt(cut / t)) of it.
            const Real diff = std::fabs(sources[0][1] - sources[1][1]);
            EXPECT_LE(diff, eps * 1.001);
            EXPECT_GE(diff, 0.9 * eps * (1.0 - std::sqrt(cut / t)));
            continue;
        }
        // Each port source is three convolutions of histories within [-1, 1]: the voltage ones
        // in the units of the admittance (Y0, or 1 / (r len) for the RC line).
        const Real y = c.l > 0.0 ? m->LTRAadmit : 1.0 / (c.r * m->LTRAlength);
        for (int port = 0; port < 2; port++) {
            const Real diff = std::fabs(sources[0][size_t(port)] - sources[1][size_t(port)]);
            EXPECT_LE(diff, eps * (2.0 * y + 1.0)) << port;
            EXPECT_GT(diff, 0.0) << port;
        }
    }
}

// Once the present time lies more than the cut lag on, the window holds the same number of
// points however long the history has grown: the cost of a step stops growing.
TEST(LossyLineDevice, ConvolutionWindowStopsGrowingWithTheHistory) {
    const Real td = 1e-12, alpha = 1.5e12;  // r = 3, l = 1 nH/m, c = 1 pF/m, 1 mm
    const Real cut = LTRArlcCutLag(td, alpha, alpha, kLTRAtailShare * 1e-3);
    const Real h = cut / 1000.0;
    std::vector<Real> times;
    std::vector<int> visited;
    for (int n = 0; n < 5000; n++) {
        times.push_back(n * h);
        const int from = LTRAwindowFrom(n * h + h, cut, times.data(), n);
        visited.push_back(n - from + 1);
    }
    EXPECT_EQ(visited[500], 500);  // the whole history, before the cut lag has passed
    for (int n = 1100; n < 5000; n++) EXPECT_NEAR(visited[size_t(n)], 1000, 1) << n;
    // A line without loss, or a run without a tolerance, convolves the whole history.
    EXPECT_EQ(LTRArlcCutLag(td, 0.0, 0.0, 1e-4), std::numeric_limits<Real>::infinity());
    EXPECT_EQ(LTRArcCutLag(1e-9, 0.0), std::numeric_limits<Real>::infinity());
    EXPECT_EQ(1, LTRAwindowFrom(1.0, std::numeric_limits<Real>::infinity(), times.data(), 4999));
}

TEST(LossyLineDevice, DelayedValuesAndSourcesOfTheLosslessCase) {
    LineBench b;
    auto* m = b.Model("lc", {{"l", 50e-9}, {"c", 20e-12}});  // 50 ohm, 1 ns
    auto* h = b.Line(m, "o1", "a", "b");
    b.Setup();
    const int a = b.Node("a");
    // A first point at 0 and nothing else yet, then a step longer than td: the delayed
    // values hold those of the only stored point.
    b.Accept(0.0, b.X({{a, 1.0}, {h->LTRAbrEq1, 0.02}}));
    b.ckt->CKTtime = 2e-9;
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.Load();
    EXPECT_NEAR(1.0 / 50.0 + 0.02, h->LTRAinput2, 1e-15);
    EXPECT_NEAR(0.0, h->LTRAinput1, 1e-15);
    EXPECT_EQ(1.0, h->LTRAinitVolt1);  // the operating point's values

    // Port 1 rising 1 V per ns: at 3.25 ns the delayed value is that of 2.25 ns.
    for (int k = 1; k <= 30; k++) b.Accept(k * 1e-10, b.X({{a, 1.0 + k * 0.1}}));
    b.ckt->CKTtime = 3.25e-9;
    b.ckt->CKTmode = MODETRAN | INITPRED;
    b.Load();
    EXPECT_NEAR((1.0 + 2.25) / 50.0, h->LTRAinput2, 1e-12);
    EXPECT_NEAR((1.0 + 2.25) / 50.0, b.rhs[size_t(h->LTRAbrEq2)], 1e-12);
    // Later iterations of the point stamp the same sources.
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    b.rhsOld[size_t(a)] = 100.0;
    b.Load();
    EXPECT_NEAR((1.0 + 2.25) / 50.0, b.rhs[size_t(h->LTRAbrEq2)], 1e-12);
    EXPECT_NEAR(1.0 / 50.0, b.M(h->LTRAbrEq1, a), 1e-15);
    EXPECT_EQ(-1.0, b.M(h->LTRAbrEq1, h->LTRAbrEq1));
}

TEST(LossyLineDevice, HistoryGrowsAndCompactsStraightStretches) {
    for (const bool compact : {false, true}) {
        LineBench b;
        // r c len^2 = 1 ps, a tenth of a step: the compaction may join up to the latest point.
        auto* m = b.Model("rc", {{"r", 1e3}, {"c", 1e-15}});
        auto* h = b.Line(m, "o1", "a", "b");
        if (compact) b.ckt->CKTflags |= CKTF_TRYTOCOMPACT;
        b.Setup();
        const int a = b.Node("a");
        // 150 points on a straight ramp with one kink at point 60. Compaction waits for
        // 100 new points: at point 101 each straight run (0 to 60, 60 to 101) keeps its ends
        // and two entries at a third and two thirds of its span, and the points after it
        // stay until the next hundred.
        auto onRamp = [](Real t) { return t <= 60e-11 ? 1e9 * t : 0.6 - 2e9 * (t - 60e-11); };
        for (int k = 0; k <= 150; k++) {
            b.Accept(k * 1e-11, b.X({{a, onRamp(k * 1e-11)}}));
            if (compact && k == 101) {
                ASSERT_EQ(7, b.ckt->CKTtimeIndex);
                const Real kept[7] = {0.0, 20e-11, 40e-11, 60e-11, 60e-11 + 41e-11 / 3.0,
                                      60e-11 + 82e-11 / 3.0, 101e-11};
                for (int j = 0; j < 7; j++)
                    EXPECT_NEAR(kept[j], b.ckt->CKTtimePoints[j], 1e-20) << j;
                EXPECT_EQ(6, b.ckt->CKTtimeCompactFrom);
            }
        }
        const int n = b.ckt->CKTtimeIndex - 1;
        EXPECT_GE(h->LTRAinstListSize, n + 1);
        if (!compact) {
            EXPECT_EQ(150, n);
            // Doubled from 16 in the double build, from 10 in the extended build.
            EXPECT_EQ(Build::kExtended ? 160 : 256, h->LTRAinstListSize);
            continue;
        }
        ASSERT_EQ(55, n);
        for (int j = 0; j <= n; j++)
            EXPECT_NEAR(onRamp(b.ckt->CKTtimePoints[j]), h->LTRAv1[j], 1e-12) << j;
        // The coefficients of the next point cover the shorter list.
        b.ckt->CKTtime = 151e-11;
        b.ckt->CKTmode = MODETRAN | INITPRED;
        b.Load();
        EXPECT_GE(m->LTRAmodelListSize, n + 1);
    }
}

// The compaction's joins keep each history's charge and centre: the integral and first
// moment of the piecewise-linear history over the whole run are those of the points as
// accepted (chords would lose 8e-5 of the whole here),
// and every kept entry lies within the join's tolerance of the curve.
TEST(LossyLineDevice, CompactionKeepsTheHistorysIntegralAndFirstMoment) {
    LineBench b;
    auto* m = b.Model("rc", {{"r", 1e3}, {"c", 1e-12}});
    auto* h = b.Line(m, "o1", "a", "b");
    b.ckt->CKTflags |= CKTF_TRYTOCOMPACT;
    b.Setup();
    const int a = b.Node("a");
    auto curve = [](Real t) { return 1.0 + 0.05 * std::sin(t / 20e-11); };
    std::vector<Real> t0, v0;
    for (int k = 0; k <= 150; k++) {
        t0.push_back(k * 1e-11);
        v0.push_back(curve(t0.back()));
        b.Accept(t0.back(), b.X({{a, v0.back()}}));
    }
    auto moments = [](const Real* t, const Real* v, int n, Real* m0, Real* m1) {
        *m0 = *m1 = 0.0;
        for (int j = 0; j < n; j++) {
            const Real w = t[j + 1] - t[j];
            *m0 += 0.5 * w * (v[j] + v[j + 1]);
            *m1 += w * (v[j] * (2.0 * t[j] + t[j + 1]) + v[j + 1] * (t[j] + 2.0 * t[j + 1])) / 6.0;
        }
    };
    const int n = b.ckt->CKTtimeIndex - 1;
    ASSERT_LT(n, 120);  // the joins took out more than 30 entries
    ASSERT_NEAR(t0.back(), b.ckt->CKTtimePoints[n], 1e-22);
    Real a0, a1, c0, c1;
    moments(t0.data(), v0.data(), 150, &a0, &a1);
    moments(b.ckt->CKTtimePoints, h->LTRAv1, n, &c0, &c1);
    // Rounding of some 150 terms: 1e-13 of each moment.
    EXPECT_NEAR(c0, a0, 1e-13 * std::fabs(a0));
    EXPECT_NEAR(c1, a1, 1e-13 * std::fabs(a1));
    for (int j = 0; j <= n; j++) {
        const Real at = b.ckt->CKTtimePoints[j];
        EXPECT_NEAR(curve(at), h->LTRAv1[j], 2e-3) << j;
    }
}

// A convolving line that holds every time step so small that the stop time would take more
// than 10^8 steps is refused at the transient's start, naming the line; one that holds the
// steps to fewer runs, each step convolving its exact window and its far history's blocks.
// A line that limits only the steps where its waves bend is not refused, nor a lossless line,
// which convolves nothing.
TEST(LossyLineDevice, LinesHoldingEveryStepFarBelowTheRunAreRefused) {
    enum Held { kNone, kDelay, kSafeStep, kSmaller };
    struct Case {
        const char* what;
        Real r, l;
        std::vector<const char*> flags;
        Held held;
    };
    const Case cases[] = {
        {"LC, held to its delay", 0.0, 50e-9, {}, kDelay},
        {"LC without the step limit", 0.0, 50e-9, {"nosteplimit"}, kNone},
        {"RLC, held to its delay and safe step", 300.0, 50e-9, {}, kSmaller},
        {"RLC without the step limit", 300.0, 50e-9, {"nosteplimit"}, kSafeStep},
        {"RLC without the cut", 300.0, 50e-9, {"truncdontcut"}, kDelay},
        {"RLC without limit or cut", 300.0, 50e-9, {"nosteplimit", "truncdontcut"}, kNone},
        // l = 2.6e-40 H/m: a delay of 7e-26 s and 1e38 of loss per second.
        {"RLC with a vanishing inductance", 0.3, 2.6e-40, {}, kSmaller},
        // l = 1e-17 H/m: a delay of 70.7 fs, 1,131,371 steps over 40 ns.
        {"RLC held to 35 fs", 3.0, 1e-17, {}, kSmaller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBench b;
        auto* m = b.Model("line", {{"r", c.r}, {"l", c.l}, {"c", 20e-12}});
        for (const char* flag : c.flags) EXPECT_EQ(OK, DevBench::SetModel(m, flag, 0.0));
        b.Line(m, "o1", "a", "b");
        b.Setup();
        if (c.held == kNone) {
            // A delay below a millionth of the stop time bounds no step.
            b.ckt->CKTfinalTime = 1e12 * m->LTRAtd;
            EXPECT_EQ("(no error)", RunError([&] { ShortestLTRAdelay(b.ckt); }));
            // One above it holds every step to half the delay through the maximum step.
            b.ckt->CKTfinalTime = Real(1e6) * 0.5 * m->LTRAtd * (1.0 - 1e-9);
            EXPECT_EQ("(no error)", RunError([&] { ShortestLTRAdelay(b.ckt); }));
            continue;
        }
        const Real own = c.held == kDelay      ? m->LTRAtd
                         : c.held == kSafeStep ? m->LTRAmaxSafeStep
                                               : std::min(m->LTRAtd, m->LTRAmaxSafeStep);
        // A stop time of 40 ns, where a delay above a millionth of it bounds the maximum step
        // to half the delay as well; one of the most steps the line may hold (its delay far
        // below a millionth of it), and one a little longer.
        b.ckt->CKTfinalTime = 40e-9;
        if (40e-9 / std::min(own, Real(0.5) * m->LTRAtd) <= kLTRAmostSteps) {
            EXPECT_EQ("(no error)", RunError([&] { ShortestLTRAdelay(b.ckt); }));
        }
        b.ckt->CKTfinalTime = Real(kLTRAmostSteps) * own * (1.0 - 1e-9);
        EXPECT_EQ("(no error)", RunError([&] { ShortestLTRAdelay(b.ckt); }));
        b.ckt->CKTfinalTime = Real(kLTRAmostSteps) * own * (1.0 + 1e-9);
        const std::string error = RunError([&] { ShortestLTRAdelay(b.ckt); });
        if (c.r == 0.0) {
            EXPECT_EQ("(no error)", error);
            continue;
        }
        EXPECT_EQ(0u, error.find("O1: the lossy line holds every time step to ")) << error;
        EXPECT_NE(std::string::npos, error.find(" steps, more than 100000000")) << error;
    }
}

// A line whose steps are held far below its delay convolves the points within the delay one
// by one (a point joins the far history only once older than the delay): a run held to
// 1,000 steps a delay runs, one held to 300,000 steps a delay is refused with that window.
TEST(LossyLineDevice, LinesAreRefusedOnlyByTheirExactWindow) {
    for (const double perDelay : {1000.0, 300000.0}) {
        SCOPED_TRACE(perDelay);
        LineBench b;
        auto* m = b.Model("line", {{"r", 300.0}, {"l", 50e-9}, {"c", 20e-12}});
        b.Line(m, "o1", "a", "b");
        b.Setup();
        m->LTRAmaxSafeStep = m->LTRAtd / Real(perDelay);
        m->LTRAcutLag = std::numeric_limits<Real>::infinity();
        const Real held = m->LTRAmaxSafeStep;
        // A stop time of 800,000 held steps, whose millionth lies below the delay.
        b.ckt->CKTfinalTime = 800000.0 * held;
        const std::string error = RunError([&] { ShortestLTRAdelay(b.ckt); });
        if (perDelay < kLTRAmostHeldSteps) {
            EXPECT_EQ("(no error)", error);
            continue;
        }
        EXPECT_EQ("O1: the lossy line holds every time step to 3.33333e-15 s (its delay is 1e-09 "
                  "s): the transient's stop time (2.66667e-09 s) would take 800000 steps, each "
                  "convolving the 300129 steps within its delay one by one, more than 200000",
                  error);
    }
}

// Whatever holds the steps so small, a convolving line whose exact window grows past
// 200,000 points stops the run at that point, naming the line: an RLC line whose steps are
// a ten-millionth of its delay. A lossless line, which only looks up its delayed values,
// goes on, and so do lines whose points join the far history: an RC line, and an RLC line
// at steps of its delay.
TEST(LossyLineDevice, HistoryPastTheMostHeldStepsStopsTheRun) {
    struct Case {
        const char* what;
        Real r, l, step;
        bool stops;
    };
    const Case cases[] = {
        {"RLC", 300.0, 50e-9, 1e-16, true},
        {"RLC at steps of its delay", 300.0, 50e-9, 1e-9, false},
        {"RC", 300.0, 0.0, 1e-16, false},
        {"LC", 0.0, 50e-9, 1e-16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBench b;
        auto* m = b.Model("line", {{"r", c.r}, {"l", c.l}, {"c", 20e-12}});
        b.Line(m, "o1", "a", "b");
        b.Setup();
        b.ckt->CKTfinalTime = 1e-3;
        const std::vector<Real> x = b.X({});
        std::string error;
        for (int k = 0; k < kLTRAmostHeldSteps; k++)
            error = RunError([&] { b.Accept(k * c.step, x); });
        EXPECT_EQ("(no error)", error);
        error = RunError([&] { b.Accept(kLTRAmostHeldSteps * c.step, x); });
        if (!c.stops) {
            EXPECT_EQ("(no error)", error);
            continue;
        }
        EXPECT_EQ("O1: the lossy line has stored 200001 time points by 2e-11 s of the transient "
                  "to 0.001 s (1e-16 s a step), each step convolving the line's whole history, "
                  "more than 200000",
                  error);
    }
    // A line whose responses have died away within the window the load last used runs on
    // however long its history; one whose window still reaches over more points stops.
    for (const int window : {1000, kLTRAmostHeldSteps + 10}) {
        SCOPED_TRACE(window);
        LineBench b;
        auto* m = b.Model("line", {{"r", 300.0}, {"l", 50e-9}, {"c", 20e-12}});
        b.Line(m, "o1", "a", "b");
        b.Setup();
        b.ckt->CKTfinalTime = 1e-3;
        const std::vector<Real> x = b.X({});
        std::string error = "(no error)";
        const int points = kLTRAmostHeldSteps + 100;
        for (int k = 0; k < points && error == "(no error)"; k++) {
            m->LTRAwindowFrom = std::max(2, k - window + 1);
            error = RunError([&] { b.Accept(k * 1e-16, x); });
        }
        if (window < kLTRAmostHeldSteps) {
            EXPECT_EQ("(no error)", error);
            continue;
        }
        EXPECT_EQ("O1: the lossy line has stored 200002 time points by 2.00001e-11 s of the "
                  "transient to 0.001 s (1e-16 s a step), each step convolving the 200001 points "
                  "within 2e-11 s before it one by one, more than 200000",
                  error);
    }
}

TEST(LossyLineDevice, StepLimits) {
    // Five lines side by side between the same nodes, of 1 ns each.
    LineBench b;
    auto* lc = b.Model("lc", {{"l", 50e-9}, {"c", 20e-12}});
    auto* free = b.Model("free", {{"l", 50e-9}, {"c", 20e-12}});
    EXPECT_EQ(OK, DevBench::SetModel(free, "nosteplimit", 0.0));
    // r = 300 over the line: the impulse response h2 bends within the delay.
    auto* rlc = b.Model("rlc", {{"r", 300.0}, {"l", 50e-9}, {"c", 20e-12}});
    auto* uncut = b.Model("uncut", {{"r", 300.0}, {"l", 50e-9}, {"c", 20e-12}});
    EXPECT_EQ(OK, DevBench::SetModel(uncut, "truncdontcut", 0.0));
    auto* rc = b.Model("rc", {{"r", 5.0}, {"c", 20e-12}});
    int k = 0;
    for (sGENmodel* m : {(sGENmodel*)lc, (sGENmodel*)free, (sGENmodel*)rlc, (sGENmodel*)uncut,
                         (sGENmodel*)rc})
        b.Line(m, ("o" + std::to_string(k++)).c_str(), "a", "b");
    b.Setup();
    // The limit one model proposes from a step proposal of 1 s.
    auto limit = [&](sGENmodel* m) {
        sGENmodel* next = m->GENnextModel;
        m->GENnextModel = nullptr;
        QZthreadState[0].stepLimit = 1.0;
        LTRAtrunc(m, b.ckt, &QZthreadState[0]);
        m->GENnextModel = next;
        return QZthreadState[0].stepLimit;
    };
    const int a = b.Node("a");
    b.ckt->CKTtrtol = 7.0;
    for (int j = 0; j <= 2; j++) b.Accept(j * 1e-10, b.X({{a, 0.1 * j}}));
    const Real td = 1e-9;
    b.ckt->CKTtime = 3e-10;
    b.rhsOld[size_t(a)] = 0.3;  // port 1 keeps its slope
    EXPECT_DOUBLE_EQ(td, limit(lc));
    EXPECT_EQ(1.0, limit(free));
    // An RC line whose ports keep their slope needs no limit; one whose port turns within
    // the step is cut below it (its convolution takes the port as straight or quadratic).
    EXPECT_EQ(1.0, limit(rc));
    b.rhsOld[size_t(a)] = 0.0;  // the wave leaving port 1 turns
    EXPECT_DOUBLE_EQ(td, limit(free));
    EXPECT_LT(limit(rc), 1e-10);
    const Real safe = rlc->LTRAmaxSafeStep;
    EXPECT_LT(safe, td);
    EXPECT_DOUBLE_EQ(safe, limit(rlc));
    EXPECT_DOUBLE_EQ(td, limit(uncut));
    // Nothing while the operating point is sought by pseudo-transient stepping.
    b.ckt->CKTinPseudoTran = 1;
    EXPECT_EQ(1.0, limit(lc));
}

TEST(LossyLineDevice, EightThreadsStampWhatOneStamps) {
    // Eleven models of all four kinds, two lines each, on their own nodes, so that every
    // thread's share of the models differs; in DC and at the first load of a time point
    // with a history behind it.
    for (const long mode : {long(MODEDCOP | INITJCT), long(MODETRAN | INITPRED)}) {
        std::vector<Real> results[2];
        for (int pass = 0; pass < 2; pass++) {
            const int threads = pass == 0 ? 1 : 8;
            LineBench b;
            if (threads > 1) CreateThreadState(threads);
            for (int k = 0; k < 11; k++) {
                const Real s = 1.0 + 0.1 * k;
                sLTRAmodel* m = nullptr;
                const std::string name = "m" + std::to_string(k);
                switch (k % 4) {
                    case 0: m = b.Model(name.c_str(), {{"l", 50e-9 * s}, {"c", 20e-12}}); break;
                    case 1:
                        m = b.Model(name.c_str(), {{"r", 3.0 * s}, {"l", 5e-8}, {"c", 2e-11}});
                        break;
                    case 2: m = b.Model(name.c_str(), {{"r", 1e3 * s}, {"c", 1e-12}}); break;
                    default: m = b.Model(name.c_str(), {{"r", s}, {"g", 1e-3}}); break;
                }
                for (int i = 0; i < 2; i++) {
                    const std::string id = std::to_string(k) + "_" + std::to_string(i);
                    b.Line(m, ("o" + id).c_str(), ("a" + id).c_str(), ("b" + id).c_str());
                }
            }
            b.Setup();
            std::vector<Real> x(b.rhsOld.size(), 0.0);
            for (size_t i = 1; i < x.size(); i++) x[i] = 0.01 * Real(i % 17) - 0.05;
            for (int k = 0; k <= 3; k++) {
                for (Real& v : x) v *= 1.1;
                b.Accept(k * 2e-10, x);
            }
            b.ckt->CKTtime = 7e-10;
            const devcheck::Eval e = devcheck::Evaluate(b, x, mode, threads);
            for (size_t i = 1; i < e.G.size(); i++) {
                results[pass].push_back(e.rhs[i]);
                for (size_t j = 1; j < e.G.size(); j++) results[pass].push_back(e.G[i][j]);
            }
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t i = 0; i < results[0].size(); i++)
            EXPECT_NEAR(double(results[0][i]), double(results[1][i]),
                        1e-12 * std::fabs(double(results[0][i])) + 1e-300)
                << mode << " " << i;
    }
}

}  // namespace
}  // namespace SPICE_NS
