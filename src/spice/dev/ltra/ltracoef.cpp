// The lossy line's convolution coefficients and the functions of its line equations: the
// modified Bessel functions (polynomial approximations of Abramowitz and Stegun 9.8.1 to
// 9.8.4) and erfc (7.1.26, or a Chebyshev fit in the extended build), the RLC and RC impulse and ramp responses, the integrals of
// piecewise-linear functions, the interpolation weights and the straight-line tests.
//
// The coefficients turn a convolution with the line's impulse response into a sum over the
// stored time points: with the port quantity taken as piecewise linear between the points,
// the contribution of each point follows from the response integrated twice (a ramp
// response) at the lags t - t_j. Every routine here is a plain function of its arguments.
#include "spice/precision.h"

#include "spice/dev/devsup/fastexp.h"
#include "spice/dev/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kPi = 3.14159265358979323846;
// A coefficient beyond this magnitude counts as overflowed: 1e300 in the double build, where
// a value that is not a number counts too, and 1e308 in the extended build, which stores a
// value that is not a number as it is.
constexpr Real kCoeffLimit = Build::kExtended ? 1e308 : 1e300;

// e^e, taken as 0 below e = -700 (where it is below 1e-304 in both builds), without the
// library's slow path for a result that underflows (a line whose loss over its delay runs to
// thousands evaluates its responses near td there at every point).
inline Real ExpOrZero(Real e) { return e < -700.0 ? Real(0.0) : FastExp(e); }

inline bool Overflowed(Real c) {
    if constexpr (Build::kExtended) return std::fabs(c) > kCoeffLimit;
    return !(std::fabs(c) <= kCoeffLimit);
}

// 9.8.1: I0(x) for |x| < 3.75, in y = (x / 3.75)^2.
inline Real I0small(Real y) {
    return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 +
                 y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
}
// 9.8.2: sqrt(x) e^-x I0(x) for x >= 3.75, in y = 3.75 / x.
inline Real I0large(Real y) {
    return 0.39894228 + y * (0.01328592 + y * (0.00225319 + y * (-0.00157565 +
           y * (0.00916281 + y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 +
           y * 0.00392377)))))));
}
// 9.8.3: I1(x) / x for |x| < 3.75, in y = (x / 3.75)^2.
inline Real I1overXsmall(Real y) {
    return 0.5 + y * (0.87890594 + y * (0.51498869 + y * (0.15084934 +
                 y * (0.02658733 + y * (0.00301532 + y * 0.00032411)))));
}
// 9.8.4: sqrt(x) e^-x I1(x) for x >= 3.75, in y = 3.75 / x.
inline Real I1large(Real y) {
    return 0.39894228 + y * (-0.03988024 + y * (-0.00362018 + y * (0.00163801 +
           y * (-0.01031555 + y * (0.02282967 + y * (-0.02895312 + y * (0.01787654 -
           y * 0.00420059)))))));
}

// erfc(x) for x >= 0 given ex = e^(-x^2). The double build takes the rational
// approximation 7.1.26, erfc(x) = P(t) e^(-x^2); the extended build the Chebyshev fit
// t e^(-x^2 + Q(t)) with t = 1 / (1 + x/2), good to about 1.2e-7 everywhere, exactly 1 at 0.
inline Real Erfc(Real x, Real ex) {
    if constexpr (Build::kExtended) {
        if (x == 0.0) return 1.0;
        const Real t = 1.0 / (1.0 + 0.5 * x);
        return t * FastExp(-x * x - 1.26551223 +
                            t * (1.00002368 + t * (0.37409196 + t * (0.09678418 +
                            t * (-0.18628806 + t * (0.27886807 + t * (-1.13520398 +
                            t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    }
    const Real t = 1.0 / (1.0 + 0.3275911 * x);
    return t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 +
           t * (-1.453152027 + t * 1.061405429)))) * ex;
}

// The RC line's second and third twice-integrated responses at d > 0, which share their
// exponential e^-q, q = r c len^2 / 4d, with erfc(sqrt(q)) (taken as 0 once q reaches 100).
inline void RcH2H3(Real d, Real cbyr, Real rclsqr, Real* f2, Real* f3) {
    if (d <= 0.0) {
        *f2 = *f3 = 0.0;
        return;
    }
    const Real q = rclsqr / (4.0 * d);
    const Real ex = FastExp(-q);
    const Real erfcv = q >= 100.0 ? Real(0.0) : Erfc(std::sqrt(q), ex);
    *f2 = (rclsqr * 0.5 + d) * erfcv - std::sqrt(d * rclsqr / kPi) * ex;
    *f3 = std::sqrt(cbyr) * (2.0 * std::sqrt(d / kPi) * ex - std::sqrt(rclsqr) * erfcv);
}

// The repeated integrals i0erfc(z) .. i4erfc(z) of erfc at z = sqrt(q), by their recurrence
// 2k ikerfc = i(k-2)erfc - 2z i(k-1)erfc; false (and none) from q = 16 on, where they fall
// below 1.2e-7 of their values at 0 and the recurrence would only lose digits.
inline bool RcRepeatedErfc(Real q, Real i[5]) {
    if (q >= 16.0) return false;
    const Real z = std::sqrt(q), ex = FastExp(-q);
    i[0] = Erfc(z, ex);
    i[1] = ex / std::sqrt(kPi) - z * i[0];
    i[2] = (i[0] - 2.0 * z * i[1]) / 4.0;
    i[3] = (i[1] - 2.0 * z * i[2]) / 6.0;
    i[4] = (i[2] - 2.0 * z * i[3]) / 8.0;
    return true;
}

// The RLC line's h2 (LTRArlcH2Func) and the step response of h3' (LTRArlcH3dashIntFunc) at
// the same lag, which share their root, exponential and square root (alpha = beta). `ex`, where
// given, is e^(-beta u) as ExpOrZero has it, which the other responses at the lag share.
inline void RlcH2H3(Real u, Real td, Real alpha, Real beta, Real expTd, Real* h2, Real* h3,
                    const Real* ex = nullptr) {
    if (alpha == 0.0 || u < td) {
        *h2 = *h3 = 0.0;
        return;
    }
    const Real y = alpha * std::sqrt(std::max(Real(0.0), u * u - td * td));
    const Real e = -beta * u;
    if (y < 3.75) {
        const Real q = y / 3.75, exu = ex ? *ex : ExpOrZero(e);
        *h2 = alpha * alpha * td * I1overXsmall(q * q) * exu;
        *h3 = u > td && beta != 0.0 ? I0small(q * q) * exu - expTd : Real(0.0);
        return;
    }
    const Real r = 3.75 / y, scaled = ExpOrZero(e + y) / std::sqrt(y);
    *h2 = alpha * alpha * td * (scaled / y) * I1large(r);
    *h3 = beta != 0.0 ? scaled * I0large(r) - expTd : Real(0.0);
}

// h1's twice-integrated response at the lag t > 0 (LTRArlcH1dashTwiceIntFunc), t (e^-x (I0(x) +
// I1(x)) - 1) at x = beta t, given ex = e^-x where x < 3.75; beyond it the scaled forms carry
// e^-x.
inline Real RlcH1TwiceInt(Real t, Real beta, Real ex) {
    const Real arg = beta * t;
    if (arg >= 3.75) return t * BesselIplus0expX(arg) - t;
    const Real y = arg / 3.75;
    return t * ex * (I0small(y * y) + arg * I1overXsmall(y * y)) - t;
}

// The RLC line's responses at the lag u > 0: h1's twice-integrated one, and where `delayed`
// also h2 and h3's step response, with the one e^(-beta u) they share taken once. Each of
// a line's stored points meets all three at every time point.
inline void RlcLag(Real u, Real td, Real alpha, Real beta, Real expTd, bool delayed, Real* f1,
                   Real* h2, Real* h3) {
    // Below beta u = 3.75 h1' takes e^(-beta u); h2 and h3' take the same one where their y
    // (below alpha u) keeps them on their first form.
    const Real e = -beta * u;
    const bool shared = beta * u < 3.75;
    const Real ex = shared ? ExpOrZero(e) : Real(0.0);
    *f1 = beta == 0.0 ? Real(0.0) : RlcH1TwiceInt(u, beta, ex);
    if (delayed) RlcH2H3(u, td, alpha, beta, expTd, h2, h3, shared ? &ex : nullptr);
}

// The RLC line's three step responses at the lag a: e^-x I0(x) - 1 at x = beta a (h1's), h2
// itself and h3's, as the far history's nodes take them.
inline void RlcStepResponses(Real a, Real td, Real alpha, Real beta, Real expTd, Real* k1,
                             Real* h2, Real* k3) {
    // e^-x I0(x) at x = beta a, by its first form with e^-x (which h2 and h3' share) below
    // x = 3.75, else by its scaled one.
    const Real x = beta * a;
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75, ex = ExpOrZero(-x);
        *k1 = I0small(y * y) * ex - 1.0;
        RlcH2H3(a, td, alpha, beta, expTd, h2, k3, &ex);
        return;
    }
    *k1 = Real(1.0) / std::sqrt(ax) * I0large(3.75 / ax) - 1.0;
    RlcH2H3(a, td, alpha, beta, expTd, h2, k3);
}

}  // namespace

Real bessI0(Real x) {
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75;
        return I0small(y * y);
    }
    return FastExp(ax) / std::sqrt(ax) * I0large(3.75 / ax);
}

Real bessI1(Real x) {
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75;
        return x * I1overXsmall(y * y);
    }
    const Real v = FastExp(ax) / std::sqrt(ax) * I1large(3.75 / ax);
    return x < 0.0 ? -v : v;
}

Real bessI1xOverX(Real x) {
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75;
        return I1overXsmall(y * y);
    }
    return FastExp(ax) / (std::sqrt(ax) * ax) * I1large(3.75 / ax);
}

Real bessI0expX(Real x, Real e) {
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75;
        return I0small(y * y) * ExpOrZero(e);
    }
    return ExpOrZero(e + ax) / std::sqrt(ax) * I0large(3.75 / ax);
}

Real bessI1xOverXexpX(Real x, Real e) {
    const Real ax = std::fabs(x);
    if (ax < 3.75) {
        const Real y = x / 3.75;
        return I1overXsmall(y * y) * ExpOrZero(e);
    }
    return ExpOrZero(e + ax) / (std::sqrt(ax) * ax) * I1large(3.75 / ax);
}

Real BesselIplus0expX(Real x) {
    const Real ax = std::fabs(x);
    const Real y = 3.75 / ax;
    return (I0large(y) + I1large(y)) / std::sqrt(ax);
}

Real LTRAerfc(Real x) { return Erfc(x, FastExp(-x * x)); }

void LTRArlcStepResponses(Real a, Real td, Real alpha, Real beta, Real expTd, Real* k1,
                          Real* h2, Real* k3) {
    RlcStepResponses(a, td, alpha, beta, expTd, k1, h2, k3);
}

void LTRArlcStepResponsesAt(const Real* lags, int count, Real td, Real alpha, Real beta,
                            Real expTd, Real* k1, Real* h2, Real* k3) {
    for (int i = 0; i < count; i++)
        RlcStepResponses(lags[i], td, alpha, beta, expTd, &k1[i], &h2[i], &k3[i]);
}

void LTRArcStepResponses(Real a, Real cbyr, Real rclsqr, Real* k1, Real* k2, Real* k3) {
    const Real q = rclsqr / (4.0 * a);
    const Real ex = FastExp(-q);
    *k1 = std::sqrt(cbyr / (kPi * a));
    *k2 = q >= 100.0 ? Real(0.0) : Erfc(std::sqrt(q), ex);
    *k3 = *k1 * ex;
}

Real LTRArlcH2Func(Real t, Real td, Real alpha, Real beta) {
    if (alpha == 0.0 || t < td) return 0.0;
    const Real y = alpha * std::sqrt(std::max(Real(0.0), t * t - td * td));
    return alpha * alpha * td * bessI1xOverXexpX(y, -beta * t);
}

Real LTRArlcH3dashIntFunc(Real t, Real td, Real beta) {
    if (t <= td || beta == 0.0) return 0.0;
    const Real y = beta * std::sqrt(t * t - td * td);
    return bessI0expX(y, -beta * t) - FastExp(-beta * td);
}

Real LTRArlcH1dashTwiceIntFunc(Real t, Real beta) {
    if (beta == 0.0 || t == 0.0) return 0.0;
    const Real arg = beta * t;
    return RlcH1TwiceInt(t, beta, arg < 3.75 ? FastExp(-arg) : Real(0.0));
}

Real LTRArcH1dashTwiceIntFunc(Real t, Real cbyr) { return std::sqrt(4.0 * cbyr * t / kPi); }

Real LTRArcH2TwiceIntFunc(Real t, Real rclsqr) {
    Real f2, f3;
    RcH2H3(t, 0.0, rclsqr, &f2, &f3);
    return f2;
}

Real LTRArcH3dashTwiceIntFunc(Real t, Real cbyr, Real rclsqr) {
    Real f2, f3;
    RcH2H3(t, cbyr, rclsqr, &f2, &f3);
    return f3;
}

Real intlinfunc(Real lo, Real hi, Real lv, Real hv, Real t1, Real t2) {
    if (t2 == t1) return 0.0;
    const Real m = (hv - lv) / (t2 - t1);
    const Real a = hi - t1, b = lo - t1;
    return (a * a - b * b) * m * 0.5 + (hi - lo) * lv;
}

Real twiceintlinfunc(Real lo, Real hi, Real olo, Real lv, Real hv, Real t1, Real t2) {
    if (t2 == t1) return 0.0;
    const Real m = (hv - lv) / (t2 - t1);
    const Real a = hi - olo, b = lo - olo;
    const Real c = hi - t1, d = lo - t1, e = olo - t1;
    return (lv * (a * a - b * b) + m * ((c * c * c - d * d * d) / 3.0 - e * e * (hi - lo))) *
           0.5;
}

bool LTRAquadInterp(Real t, Real t1, Real t2, Real t3, Real* c1, Real* c2, Real* c3) {
    if (t == t1) {
        *c1 = 1.0, *c2 = 0.0, *c3 = 0.0;
        return true;
    }
    if (t == t2) {
        *c1 = 0.0, *c2 = 1.0, *c3 = 0.0;
        return true;
    }
    if (t == t3) {
        *c1 = 0.0, *c2 = 0.0, *c3 = 1.0;
        return true;
    }
    if (t2 == t1 || t3 == t2 || t3 == t1) return false;
    *c1 = (t - t2) * (t - t3) / ((t1 - t2) * (t1 - t3));
    *c2 = (t - t1) * (t - t3) / ((t2 - t1) * (t2 - t3));
    *c3 = (t - t1) * (t - t2) / ((t3 - t1) * (t3 - t2));
    return true;
}

bool LTRAlinInterp(Real t, Real t2, Real t3, Real* c2, Real* c3) {
    if (t2 == t3) return false;
    if (t == t2) {
        *c2 = 1.0, *c3 = 0.0;
        return true;
    }
    if (t == t3) {
        *c2 = 0.0, *c3 = 1.0;
        return true;
    }
    const Real f = (t - t2) / (t3 - t2);
    *c2 = 1.0 - f;
    *c3 = f;
    return true;
}

bool LTRAstraightLineCheck(Real x1, Real y1, Real x2, Real y2, Real x3, Real y3, Real rel,
                           Real abs) {
    auto area = [](Real xa, Real ya, Real xb, Real yb) {
        return (std::fabs(ya) + std::fabs(yb)) * 0.5 * std::fabs(xb - xa);
    };
    const Real a12 = area(x1, y1, x2, y2), a23 = area(x2, y2, x3, y3);
    const Real a13 = area(x1, y1, x3, y3);
    return std::fabs(a13 - a12 - a23) < (a12 + a23) * rel + abs;
}

void LTRArcCoeffsSetup(Real* h1dashFirst, Real* h2First, Real* h3dashFirst, Real* h1dash,
                       Real* h2, Real* h3dash, int, Real cbyr, Real rclsqr, Real t,
                       const Real* times, int n, int from, LTRAwindowEdge* edge) {
    auto clean = [](Real c) { return Overflowed(c) ? Real(0.0) : c; };
    const Real dn = t - times[n];
    Real f1 = LTRArcH1dashTwiceIntFunc(dn, cbyr), f2, f3;
    RcH2H3(dn, cbyr, rclsqr, &f2, &f3);
    Real s1 = clean(f1 / dn), s2 = clean(f2 / dn), s3 = clean(f3 / dn);
    *h1dashFirst = s1;
    *h2First = s2;
    *h3dashFirst = s3;
    for (int j = n; j >= std::max(from, 1); j--) {
        const Real d = t - times[j - 1];
        const Real dt = times[j] - times[j - 1];
        const Real g1 = LTRArcH1dashTwiceIntFunc(d, cbyr);
        Real g2, g3;
        RcH2H3(d, cbyr, rclsqr, &g2, &g3);
        const Real n1 = (g1 - f1) / dt, n2 = (g2 - f2) / dt, n3 = (g3 - f3) / dt;
        h1dash[j] = clean(n1 - s1);
        h2[j] = clean(n2 - s2);
        h3dash[j] = clean(n3 - s3);
        s1 = n1, s2 = n2, s3 = n3;
        f1 = g1, f2 = g2, f3 = g3;
    }
    if (edge) {
        *edge = {{s1, s2, s3}, 0.0, true};
        for (Real a : edge->avg) edge->reached = edge->reached && !Overflowed(a);
    }
}

void LTRArcRampAt(Real u, Real cbyr, Real rclsqr, LTRArcRamp* r) {
    *r = {};
    r->root = std::sqrt(u);
    // F2 = 4u i2erfc(z), F3 = sqrt(c/r) 2 sqrt(u) i1erfc(z) and their integrals 16u^2 i4erfc(z),
    // sqrt(c/r) 8 u^1.5 i3erfc(z), as in the curvature weights.
    Real i[5];
    if (!(u > 0.0) || !RcRepeatedErfc(rclsqr / (4.0 * u), i)) return;
    const Real root = std::sqrt(cbyr) * std::sqrt(u);
    r->f[0] = 4.0 * u * i[2];
    r->g[0] = 16.0 * u * u * i[4];
    r->f[1] = 2.0 * root * i[1];
    r->g[1] = 8.0 * root * u * i[3];
}

void LTRArcTrapezoidErrors(Real u0, Real u1, const LTRArcRamp& a, const LTRArcRamp& b,
                           Real cbyr, Real e[3]) {
    e[0] = e[1] = e[2] = 0.0;
    if (!(u1 > u0) || u0 < 0.0) return;
    // h1': F1 = A sqrt(u), whose error comes out as -A (sqrt(u1) - sqrt(u0))^3 / 6 without
    // the cancellation of the trapezoid against the integral.
    const Real ds = (u1 - u0) / (a.root + b.root);
    e[0] = -LTRArcH1dashTwiceIntFunc(1.0, cbyr) * ds * ds * ds / 6.0;
    const Real h = u1 - u0;
    for (int r = 0; r < 2; r++) e[r + 1] = 0.5 * h * (a.f[r] + b.f[r]) - (b.g[r] - a.g[r]);
}

void LTRArcTrapezoidErrorsFar(Real u0, Real u1, Real s0, Real s1, Real a, Real rlen,
                              Real e[3]) {
    // Long after the diffusion time F2 = u + r c len^2 / 2 - r len A sqrt(u) and F3 =
    // A sqrt(u) - sqrt(c/r) sqrt(r c len^2), each to a share r c len^2 / 4u of its root's
    // term: only the roots bend.
    const Real ds = (u1 - u0) / (s0 + s1);
    e[0] = -a * ds * ds * ds / 6.0;
    e[1] = -rlen * e[0];
    e[2] = e[0];
}

void LTRArcTrapezoidErrors(Real u0, Real u1, Real cbyr, Real rclsqr, Real e[3]) {
    if (u0 >= kLTRAfarLags * rclsqr && u1 > u0) {
        LTRArcTrapezoidErrorsFar(u0, u1, std::sqrt(u0), std::sqrt(u1),
                                 LTRArcH1dashTwiceIntFunc(1.0, cbyr), std::sqrt(rclsqr / cbyr), e);
        return;
    }
    LTRArcRamp a, b;
    LTRArcRampAt(u0, cbyr, rclsqr, &a);
    LTRArcRampAt(u1, cbyr, rclsqr, &b);
    LTRArcTrapezoidErrors(u0, u1, a, b, cbyr, e);
}

bool LTRArcCurvedStep(const sLTRAmodel* m, const sCKTcircuit* ckt) {
    const int n = ckt->CKTtimeIndex - 1;
    if (n < 1 || !ckt->CKTtimePoints) return false;
    const Real* t = ckt->CKTtimePoints;
    const Real h = ckt->CKTtime - t[n], hp = t[n] - t[n - 1];
    return t[n - 1] >= m->LTRAcornerTime && h > 0.0 && hp > 0.0 && h <= kLTRAcurveStepRatio * hp;
}

void LTRArcCurvatureWeights(Real h, Real cbyr, Real rclsqr, Real w[3]) {
    w[0] = w[1] = w[2] = 0.0;
    if (!(h > 0.0)) return;
    // h1': F1 = 2 sqrt(c/r) sqrt(h / pi), whose integral is 2 h F1 / 3.
    w[0] = -h * LTRArcH1dashTwiceIntFunc(h, cbyr) / 3.0;
    // h2 and h3': F2 = 4h i2erfc(z) and F3 = sqrt(c/r) 2 sqrt(h) i1erfc(z), z = sqrt(q), with
    // integrals 16 h^2 i4erfc(z) and sqrt(c/r) 8 h^1.5 i3erfc(z), q = r c len^2 / 4h. Beyond
    // q = 16 the responses have not yet begun within the step.
    Real i[5];
    if (!RcRepeatedErfc(rclsqr / (4.0 * h), i)) return;
    w[1] = 4.0 * h * h * (i[2] - 8.0 * i[4]);
    w[2] = std::sqrt(cbyr) * h * std::sqrt(h) * (2.0 * i[1] - 16.0 * i[3]);
}

// Spans of lag longer than this share of h2's bending scale are integrated by Simpson's rule:
// on one panel up to kLogSpan of it, beyond that on panels of equal ratio in the lag beyond
// td, each reaching at most kPanelSpan times the scale at its young end (and no more than
// kMostPanels). Panels of half the scale follow the steep rise of h2 on a line of high loss
// (as e^(-alpha td^2 / 2u)), which panels of a whole scale left 1e-4 off.
constexpr Real kSimpsonSpan = 0.02;
constexpr Real kLogSpan = 0.25;
constexpr Real kPanelSpan = 0.5;
constexpr int kMostPanels = 256;

void LTRArlcCoeffsSetup(Real* h1dashFirst, Real* h2First, Real* h3dashFirst, Real* h1dash,
                        Real* h2, Real* h3dash, int, Real td, Real alpha, Real beta, Real t,
                        const Real* times, int n, int* auxIndex, int from,
                        LTRAwindowEdge* edge) {
    // The last time point more than td before t (one exactly td before does not count).
    int aux = 0;
    if (t - td > 0.0) {
        for (int j = n; j >= 1; j--) {
            const Real d = t - times[j];
            if (d == td) {
                aux = j - 1;
                break;
            }
            if (d > td) {
                aux = j;
                break;
            }
        }
    }
    *auxIndex = aux;

    const Real expTd = FastExp(-beta * td);
    auto H2 = [&](Real u) { return LTRArlcH2Func(u, td, alpha, beta); };
    auto H2H3 = [&](Real u, Real* h2v, Real* h3v) {
        RlcH2H3(u, td, alpha, beta, expTd, h2v, h3v);
    };
    // h3's step response at an infinite lag, less its value at td.
    const Real expTd3 = beta != 0.0 ? expTd : Real(0.0);

    // The first coefficients: h2 and h3' over the lags from td to t - t_aux, h1' over the
    // lags from 0 to t - t_n.
    // h2 has no closed step response, nor h3' a closed ramp response: over each span of lags
    // h2 and the step response of h3' are taken as the line through their values at the
    // span's ends where the span is short against the scale h2 bends on there, else by
    // Simpson's rule: one panel in the lag up to a quarter of that scale (most spans), and
    // beyond it panels of equal ratio in the lag beyond td, each within half the scale at its
    // young end (a few for every doubling of the lag, where the history's compaction has
    // joined a long straight stretch), so that the weights of a history add up to the step
    // responses to some 1e-5 of them. The lines alone left the line's DC off by their error, a few thousandths of
    // h2's integral on a grid near its decay time, from which the far end drifted without
    // bound on long runs; one Simpson panel over a compacted span of many bending scales
    // put up to 1 % of the swing on the near end each time the compaction ran.
    // `Span` gives, for the span [a, b] with h2 (and h3's step response) ha, hb (ka, kb) at
    // its ends: the weight it puts on the history's value at its end a (the integral of h2
    // times (b - u) / (b - a)), h2's whole integral over it, and the mean of h3's step
    // response over it.
    // h2 bends on the scale of its lag beyond td, and near td on that of its argument
    // alpha^2 (u^2 - td^2) reaching 1.
    const Real near = 1.0 / (alpha * (1.0 + 2.0 * alpha * td));
    struct SpanSums {
        Real share, whole, mean3;
    };
    auto Span = [&](Real a, Real b, Real ha, Real hb, Real ka, Real kb) {
        const Real len = b - a, scale = a - td + near;
        if (!(len > kSimpsonSpan * scale))
            return SpanSums{len * (2.0 * ha + hb) / 6.0, len * (ha + hb) * 0.5, (ka + kb) * 0.5};
        // h2 and h3's step response rise as e^(-beta u + y), whose exponent grows with the
        // lag (from -beta td at td): where both are nil at the span's old end (that
        // exponent below -700), they are nil over the whole span.
        if (hb == 0.0 && kb == -expTd3 && b > td) return SpanSums{0.0, 0.0, -expTd3};
        // A span up to kLogSpan of the scale: one Simpson panel in the lag.
        if (!(len > kLogSpan * scale)) {
            Real hm, km;
            H2H3(0.5 * (a + b), &hm, &km);
            return SpanSums{len * (ha + 2.0 * hm) / 6.0, len * (ha + 4.0 * hm + hb) / 6.0,
                            (ka + 4.0 * km + kb) / 6.0};
        }
        // Composite Simpson in w = log(u - td + near), on which h2 and h3's step response
        // bend on a scale of about one whatever the lag: panels of equal w, each reaching at
        // most kPanelSpan times the bending scale at its young end. Where uniform panels in u
        // must all be as short as the one at the span's young end, these grow with the lag,
        // so a span of many scales takes a handful of panels (1.7 for every doubling of its
        // lag beyond td) and each of them is held to the same share of its own scale. The
        // nodes are u_k = td - near + x_a r^k, and du = x dw. h3's step response less its
        // value at an infinite lag (-e^-beta td, a constant, integrated exactly) decays
        // with the lag as h2 does.
        const Real xa = scale, xb = b - td + near;
        const Real wide = std::log(xb / xa);
        const int logPanels =
            int(std::min(Real(kMostPanels), std::ceil(wide / std::log1p(kPanelSpan))));
        const int nodes = 2 * logPanels;
        const Real r = FastExp(wide / Real(nodes));
        Real share = 0.0, whole = 0.0, mean3 = 0.0, x = xa;
        for (int k = 0; k <= nodes; k++, x *= r) {
            const Real u = k == nodes ? b : k == 0 ? a : td - near + x;
            const Real xk = k == nodes ? xb : k == 0 ? xa : x;
            Real h2v = ha, k3v = ka;
            if (k == nodes) h2v = hb, k3v = kb;
            else if (k > 0) H2H3(u, &h2v, &k3v);
            const Real w = (k == 0 || k == nodes ? 1.0 : (k % 2 ? 4.0 : 2.0)) * xk;
            whole += w * h2v;
            share += w * h2v * (b - u);
            mean3 += w * (k3v + expTd3);
        }
        const Real f = wide / (6.0 * Real(logPanels));
        return SpanSums{share * f / len, whole * f, mean3 * f / len - expTd3};
    };
    Real h2f = 0.0, h3f = 0.0;
    const Real H2td = H2(td);
    Real lo = 0.0, H2lo = 0.0, H3lo = 0.0;
    Real prevWhole = 0.0;
    if (aux != 0) {
        lo = t - times[aux];
        H2H3(lo, &H2lo, &H3lo);
        const SpanSums sp = Span(td, lo, H2td, H2lo, 0.0, H3lo);
        h2f = sp.share;
        prevWhole = sp.whole;
        h3f = sp.mean3;
    }
    // The h2 step response at the lag lo, by the spans of the lags visited.
    Real step2 = prevWhole;
    const Real dn = t - times[n];
    Real f1 = LTRArlcH1dashTwiceIntFunc(dn, beta);
    Real h1f = f1 / dn;
    if (Overflowed(h1f)) h1f = 0.0;
    if (Overflowed(h2f)) h2f = 0.0;
    if (Overflowed(h3f)) h3f = 0.0;
    *h1dashFirst = h1f;
    *h2First = h2f;
    *h3dashFirst = h3f;

    Real s1 = h1f;
    Real prevQ = h2f, prevAvg = h3f;
    Real avg2 = h2f;
    bool going = true;
    for (int j = n; j >= std::max(from, 1); j--) {
        const bool delayed = j <= aux;
        if (!going) {
            h1dash[j] = 0.0;
            if (delayed) h2[j] = h3dash[j] = 0.0;
            continue;
        }
        const Real d = t - times[j - 1];
        const Real dt = times[j] - times[j - 1];
        Real g1, H2hi = 0.0, H3hi = 0.0;
        RlcLag(d, td, alpha, beta, expTd, delayed, &g1, &H2hi, &H3hi);
        const Real n1 = (g1 - f1) / dt;
        const Real c1 = n1 - s1;
        s1 = n1;
        f1 = g1;
        Real c2 = 0.0, c3 = 0.0;
        if (delayed) {
            const Real hi = d;
            // The short spans (most of them) inline.
            const Real len = hi - lo;
            const SpanSums sp = len > kSimpsonSpan * (lo - td + near)
                                    ? Span(lo, hi, H2lo, H2hi, H3lo, H3hi)
                                    : SpanSums{len * (2.0 * H2lo + H2hi) / 6.0,
                                               len * (H2lo + H2hi) * 0.5, (H3lo + H3hi) * 0.5};
            const Real q = sp.share;
            c2 = q - prevQ + prevWhole;
            const Real avg = sp.mean3;
            c3 = avg - prevAvg;
            avg2 = q + step2;
            prevWhole = sp.whole;
            step2 += prevWhole;
            prevQ = q, prevAvg = avg;
            lo = hi, H2lo = H2hi, H3lo = H3hi;
        }
        if (Overflowed(c1) || (delayed && (Overflowed(c2) || Overflowed(c3)))) {
            // Everything from here into the past is dropped.
            going = false;
            h1dash[j] = 0.0;
            if (delayed) h2[j] = h3dash[j] = 0.0;
            continue;
        }
        h1dash[j] = c1;
        if (delayed) {
            h2[j] = c2;
            h3dash[j] = c3;
        }
    }
    if (edge) *edge = {{s1, avg2, prevAvg}, step2, going};
}

namespace {

// h1' = d/du e^-x I0(x) = beta e^-x (I1(x) - I0(x)), x = beta u.
Real RlcH1dash(Real u, Real beta) {
    const Real x = beta * u;
    if (x < 3.75) {
        const Real q = x / 3.75;
        return beta * FastExp(-x) * (x * I1overXsmall(q * q) - I0small(q * q));
    }
    const Real r = 3.75 / x;
    return beta * (I1large(r) - I0large(r)) / std::sqrt(x);
}

// h2 = alpha^2 td (I1(y) / y) e^-beta u and h3' = d/du e^-beta u I0(y) =
// beta e^-beta u (beta u I1(y) / y - I0(y)), y = beta sqrt(u^2 - td^2) (alpha = beta), at
// the lag u (0 up to td); they share their root and exponential, as in RlcH2H3.
void RlcH2H3dash(Real u, Real td, Real alpha, Real beta, Real* h2, Real* k3) {
    *h2 = *k3 = 0.0;
    if (alpha == 0.0 || u <= td) return;
    const Real y = alpha * std::sqrt(u * u - td * td);
    const Real e = -beta * u;
    Real i1y, i0;
    if (y < 3.75) {
        const Real q = y / 3.75, ex = ExpOrZero(e);
        i1y = I1overXsmall(q * q) * ex;
        i0 = I0small(q * q) * ex;
    } else {
        const Real r = 3.75 / y, scaled = ExpOrZero(e + y) / std::sqrt(y);
        i1y = scaled / y * I1large(r);
        i0 = scaled * I0large(r);
    }
    *h2 = alpha * alpha * td * i1y;
    *k3 = beta != 0.0 ? beta * (beta * u * i1y - i0) : Real(0.0);
}

}  // namespace


namespace {

// Three-point Gauss-Legendre over the lags a .. b (within the step u0 .. u1) of
// (u - u0) (u1 - u) / 2 times the responses `at` gives (count of them) into out.
template <class At>
void GaussWeighed(Real a, Real b, Real u0, Real u1, int count, At at, Real* out) {
    static constexpr Real kNode = 0.7745966692414834;  // sqrt(3/5)
    const Real c = 0.5 * (a + b), d = 0.5 * (b - a) * kNode;
    const Real nodes[3] = {c - d, c, c + d};
    const Real weights[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
    for (int k = 0; k < count; k++) out[k] = 0.0;
    for (int q = 0; q < 3; q++) {
        Real v[2];
        at(nodes[q], v);
        const Real w = weights[q] * (b - a) * 0.5 * (nodes[q] - u0) * (u1 - nodes[q]);
        for (int k = 0; k < count; k++) out[k] += w * v[k];
    }
}

}  // namespace

void LTRArlcTrapezoidErrors(Real h, const Real* lags, int count, Real td, Real alpha, Real beta,
                            bool nearToo, bool delayedToo, Real* e) {
    for (int k = 0; k < 4 * count; k++) e[k] = 0.0;
    if (!(h > 0.0) || count <= 0) return;
    const Real w3 = h * h * h / 12.0;
    const Real nearScale = 1.0 / (beta * (1.0 + 2.0 * beta * td));
    auto h1 = [&](Real u, Real* v) { v[0] = RlcH1dash(u, beta); };
    auto h23 = [&](Real u, Real* v) { RlcH2H3dash(u, td, alpha, beta, &v[0], &v[1]); };
    const int n = std::min(count, 2 * kLTRArlcChargeMost + 1);
    // One pass over the lags (falling with k) for `width` responses from e's slot `slot`:
    // where ok(k) (the step short against the scale), the midpoint's responses times h^3 / 12,
    // from nodes of lags (beyond the response's start, plus the scale) growing by the share
    // kLTRArlcLagRatio, between two nodes the line through them in the lag; elsewhere
    // other(k).
    auto pass = [&](int width, int slot, Real start, Real scale, auto ok, auto at, auto other) {
        int last = -1;  // the latest node, by k from the end
        Real lastX = 0.0;
        Real lastV[2] = {0.0, 0.0};
        for (int k = n - 1; k >= 0; k--) {
            if (!ok(k)) {
                other(k);
                continue;
            }
            const Real u = lags[k] - 0.5 * h, x = u - start + scale;
            const bool end = k == 0 || !ok(k - 1);
            // An entry is passed over while the next one still lies within the ratio of the
            // latest node, so that no two nodes lie further apart.
            if (last >= 0 && !end &&
                lags[k - 1] - 0.5 * h - start + scale <= lastX * (1.0 + kLTRArlcLagRatio))
                continue;
            Real v[2];
            at(u, v);
            for (int r = 0; r < width; r++) e[4 * k + slot + r] = w3 * v[r];
            // The entries between the node before and this one, by the line through both.
            if (last > k + 1) {
                const Real per = 1.0 / (x - lastX), from = lastX + 0.5 * h + start - scale;
                for (int q = last - 1; q > k; q--) {
                    const Real f = (lags[q] - from) * per;
                    for (int r = 0; r < width; r++)
                        e[4 * q + slot + r] = w3 * (lastV[r] + f * (v[r] - lastV[r]));
                }
            }
            last = k, lastX = x;
            for (int r = 0; r < width; r++) lastV[r] = v[r];
            if (end) last = -1;
        }
    };
    if (nearToo) {
        const Real early = 1.0 / beta - h, least = h / kLTRArlcMidpointSpan;
        pass(
            1, 0, 0.0, 1.0 / beta,
            [&](int k) { return lags[k] >= h && lags[k] + early > least; }, h1,
            [&](int k) {
                const Real u1 = lags[k], u0 = u1 - h;
                if (u0 >= 0.0) GaussWeighed(u0, u1, u0, u1, 1, h1, &e[4 * k]);
            });
    }
    if (!delayedToo || alpha == 0.0) return;
    const Real late = td + h, least = h / kLTRArlcMidpointSpan + td - nearScale;
    pass(
        2, 1, td, nearScale, [&](int k) { return lags[k] >= late && lags[k] - h > least; },
        h23, [&](int k) {
            const Real u1 = lags[k], u0 = u1 - h;
            Real* ek = e + 4 * k;
            if (!(u1 > td) || u0 < 0.0) return;
            Real part[2];
            GaussWeighed(std::max(u0, td), u1, u0, u1, 2, h23, part);
            ek[1] = part[0], ek[2] = part[1];
            // The lossless part's ramp response (u - td)+ turns within the step.
            if (u0 < td) ek[3] = 0.5 * (td - u0) * (u1 - td);
        });
}

Real LTRArlcH2Integral(Real lo, Real hi, Real td, Real alpha, Real beta) {
    static constexpr Real kNode = 0.7745966692414834;  // sqrt(3/5)
    if (!(alpha > 0.0) || !(hi > lo)) return 0.0;
    lo = std::max(lo, td);
    if (!(hi > lo)) return 0.0;
    // In w = log(u - td + near), u = td - near + e^w and du = e^w dw, as the spans' panels.
    const Real near = 1.0 / (alpha * (1.0 + 2.0 * alpha * td));
    const Real wlo = std::log(lo - td + near), whi = std::log(hi - td + near);
    // A loss so small that the near point is out of range leaves the tail nothing to carry.
    if (!std::isfinite(whi - wlo)) return 0.0;
    const int panels = std::max(1, int(std::ceil((whi - wlo) / 0.02)));
    const Real pw = (whi - wlo) / Real(panels);
    auto f = [&](Real w) {
        const Real x = FastExp(w);
        return x * LTRArlcH2Func(td - near + x, td, alpha, beta);
    };
    Real sum = 0.0;
    for (int p = 0; p < panels; p++) {
        const Real c = wlo + pw * (Real(p) + 0.5), d = 0.5 * pw * kNode;
        sum += 5.0 * (f(c - d) + f(c + d)) + 8.0 * f(c);
    }
    return pw * sum / 18.0;
}

bool LTRAh2WeightsHold(Real weights, Real exact, Real* off) {
    *off = weights - exact;
    return std::fabs(*off) <= kLTRAh2WeightBound;
}

Real LTRArlcCutLag(Real td, Real alpha, Real beta, Real eps) {
    constexpr Real kNever = std::numeric_limits<Real>::infinity();
    if (!(alpha > 0.0) || !(beta > 0.0) || !(eps > 0.0) || !(td >= 0.0)) return kNever;
    // h1' integrates beyond the lag T to -e^-x I0(x), x = beta T, which falls monotonically
    // (as 1 / sqrt(2 pi x)); h1' itself is negative at every lag.
    auto h1tail = [](Real x) { return bessI0expX(x, -x); };
    Real hi = 1.0;
    while (h1tail(hi) > eps) {
        hi *= 2.0;
        if (hi > 1e60) return kNever;
    }
    Real lo = hi * 0.5;
    for (int i = 0; i < 60 && hi - lo > 1e-12 * hi; i++) {
        const Real mid = 0.5 * (lo + hi);
        (h1tail(mid) > eps ? lo : hi) = mid;
    }
    const Real h1cut = hi / beta;
    // h2 = alpha^2 td e^-beta u I1(y) / y with y < alpha u, and I1(x) < e^x / sqrt(2 pi x):
    // h2 < alpha^2 td (alpha u)^-3/2 / sqrt(2 pi), whose integral beyond T is
    // td sqrt(2 alpha / (pi T)).
    const Real h2cut = 2.0 * alpha * td * td / (kPi * eps * eps);
    // h3' integrates beyond T to -e^-beta T I0(beta sqrt(T^2 - td^2)), below the h1' tail;
    // it is positive just after td and negative once the lag passes beta td^2 (and a few td).
    const Real signCut = 2.0 * std::max(td, beta * td * td);
    const Real cut = std::max({h1cut, h2cut, signCut});
    return std::isfinite(cut) ? cut : kNever;
}

Real LTRArcCutLag(Real rclsqr, Real eps) {
    constexpr Real kNever = std::numeric_limits<Real>::infinity();
    if (!(rclsqr > 0.0) || !(eps > 0.0)) return kNever;
    // With the port admittance 1 / (r len) as the scale, all three responses weigh at most
    // sqrt(r c len^2 / (pi T)) beyond the lag T: h1' exactly (its step response is
    // sqrt(c / (r pi T))), h2 as erf(sqrt(q)) < 2 sqrt(q / pi), q = r c len^2 / 4T, and h3'
    // as sqrt(c / (r pi T)) e^-q. h3' changes sign at q = 1/2, the others never.
    const Real cut = std::max(rclsqr / (kPi * eps * eps), rclsqr);
    return std::isfinite(cut) ? cut : kNever;
}

int LTRAwindowFrom(Real t, Real cutLag, const Real* times, int n) {
    if (!(cutLag < std::numeric_limits<Real>::infinity()) || n < 1) return 1;
    // The last index j with times[j] <= t - cutLag (the times increase).
    const Real edge = t - cutLag;
    const int j = int(std::upper_bound(times, times + n + 1, edge) - times) - 1;
    return std::max(j, 1);
}

}  // namespace SPICE_NS
