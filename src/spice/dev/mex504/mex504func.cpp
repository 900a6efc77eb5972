// The numerical helpers of the Mextram equations: smooth maximum and minimum, hyperbolic
// smoothing, exponentials that cannot overflow, a power defined for every base, a diode with
// its conductance held to gmax, the normalised densities and extrinsic pieces, and the
// junction step limiter. Pure functions of their arguments, the instance's temperature
// values and the circuit's gmax: the load threads call them at once.
#include "spice/precision.h"

#include "spice/dev/mex504/mex504defs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// Shared by MUT_exp and the MUT_eval_exp without a ceiling; the overload with a ceiling has its
// own bound.
constexpr Real kExpLimit = 87.4237;

// exp(87.4237): the double build keeps the stored constant, the extended build evaluates it.
Real ExpAtLimit() {
    if constexpr (Build::kExtended)
        return std::exp(kExpLimit);
    else
        return 9.281763482814504e37;
}

}  // namespace

// Smooth maximum of x and y; w is the width of the transition and must be positive. The exponent
// is never above zero, so exp cannot overflow. With x = y = 1 and w = 0.1 the result is 1 + 0.1 ln
// 2 = 1.069 and *dx is 0.5.
Real hypexp1(Real x, Real y, Real w, Real* dx, Real* dw) {
    const Real t = -std::fabs(x - y) / w, e = std::exp(t), l = std::log1p(e);
    *dx = y > x ? e / (1.0 + e) : 1.0 / (1.0 + e);
    *dw = l - t * e / (1.0 + e);
    return (x > y ? x : y) + w * l;
}

// The mirror image of hypexp1: the correction is subtracted and the weights in *dx change places.
// With x = y = 1 and w = 0.1 it gives 0.931.
Real hypexp2(Real x, Real y, Real w, Real* dx, Real* dw) {
    const Real t = -std::fabs(x - y) / w, e = std::exp(t), l = std::log1p(e);
    *dx = y > x ? 1.0 / (1.0 + e) : e / (1.0 + e);
    *dw = t * e / (1.0 + e) - l;
    return (x < y ? x : y) - w * l;
}

// (x + sqrt(x^2 + 4a^2))/2 in four forms without cancellation.
Real hypf(Real x, Real a, Real* dx) {
    // The branches split at -w, 0 and w, with w = 2a and a positive. For x = 0.3 and a = 0.2, u is
    // 0.75 and s is 1.25, so the result is 0.3 + 0.2/2 = 0.4 with slope 0.8.
    const Real w = 2.0 * a;
    if (x >= w) {
        const Real r = w / x, s = std::sqrt(r * r + 1.0);
        *dx = 1.0 - r * r / (2.0 * (s + 1.0 + r * r));
        return x + a * r / (s + 1.0);
    }
    if (x >= 0.0) {
        const Real u = x / w, s = std::sqrt(u * u + 1.0);
        *dx = 0.5 * (1.0 + u / s);
        return x + a / (u + s);
    }
    // With u negative, s - u adds two positive numbers. For x = -0.3 and a = 0.2 this gives 0.2/2
    // = 0.1.
    if (x > -w) {
        const Real u = x / w, s = std::sqrt(u * u + 1.0);
        *dx = 0.5 * (1.0 + u / s);
        return a / (s - u);
    }
    const Real q = w * w / (x * x), s = std::sqrt(q + 1.0);
    *dx = q / (2.0 * (1.0 + s + q));
    return -0.5 * x * (s - 1.0);
}

Real MUT_hyp(Real x) {
    Real d;
    return hypf(x, 0.05, &d);
}

Real MUT_exp(Real x) { return x <= kExpLimit ? std::exp(x) : Real(1.7e36); }

void MUT_eval_exp(Real x, Real* f, Real* df) {
    // A NaN is sent through exp so that it reaches the caller. Above the limit the curve follows
    // its tangent, keeping value and slope continuous: one unit past the limit f is twice e.
    if (x <= kExpLimit || std::isnan(x)) {
        *f = *df = std::exp(x);
        return;
    }
    const Real e = ExpAtLimit();
    *df = e;
    *f = e * (1.0 + x - kExpLimit);
}

void MUT_eval_exp(Real x, Real ceiling, Real* f, Real* df) {
    // The bound of 708 keeps exp finite in double precision. Past the ceiling, which must be
    // positive, the tangent at ln(ceiling) takes over: a ceiling of 1000 and x = ln(1000) + 1 give
    // f = 2000 and df = 1000.
    if (x <= 708.0 || std::isnan(x)) {
        const Real e = std::exp(x);
        if (!(e > ceiling)) {
            *f = *df = e;
            return;
        }
    }
    *df = ceiling;
    *f = ceiling * (1.0 + x - std::log(ceiling));
}

Real MUT_pow(Real b, Real p) {
    if (b > 0.0) return p == 0.5 ? std::sqrt(b) : std::pow(b, p);
    // A zero base with a negative exponent gives 0, not infinity.
    if (b == 0.0) return p == 0.0 ? Real(1.0) : Real(0.0);
    const Real r = std::pow(-b, p);
    // A negative base with a fractional exponent yields the power of its magnitude, so (-4, 0.5)
    // gives 2. Whole exponents keep the usual sign: (-2, 3) gives -8 and (-2, 2) gives 4.
    if (std::floor(p) != p) return r;
    const bool even = p >= 0.0 ? p - 2.0 * std::floor(p / 2.0) == 0.0
                               : p + 2.0 * std::floor(-p / 2.0) == 0.0;
    return even ? r : -r;
}

Real MUT_eval_diode(Real is, Real v, Real nV, Real* g, const sCKTcircuit* ckt) {
    if (!(is > 0.0)) {
        *g = 0.0;
        return 0.0;
    }
    const Real a = 1.0 / nV, gmax = ckt->CKTgmax;
    // The exponent is tested before exp is taken, so a large forward voltage goes straight to the
    // linear part.
    if (a * v <= 700.0) {
        const Real e = std::exp(a * v);
        *g = is * a * e;
        if (*g <= gmax) return is * (e - 1.0);
    }
    *g = gmax;
    // vg is the voltage at which the conductance reaches gmax. The current continues from there as
    // a straight line of slope gmax, without a jump in value or slope.
    const Real vg = nV * std::log(gmax / (a * is));
    return gmax * (v - vg) + is * (std::exp(a * vg) - 1.0);
}

void func_n0(Real v, Real* n, Real* dn, Real* d2n, const sMEX504instance* q,
             const sCKTcircuit* ckt) {
    const Real A = q->fourIsIk, k = q->invVt;
    // A zero prefactor would otherwise divide by zero in the logarithm for v0.
    if (A == 0.0) {
        *n = *dn = *d2n = 0.0;
        return;
    }
    const Real c = (3.0 * ckt->CKTgmax * k) * (3.0 * ckt->CKTgmax * k);
    Real f = 0.0, fp = 0.0;
    bool linear = k * v > 700.0;
    if (!linear) {
        f = A * std::exp(k * v);
        fp = k * f;
        linear = fp > c;
    }
    if (linear) {
        // At v0 the slope of the exponential equals c and its value is c/k, so the line joins it
        // smoothly.
        const Real v0 = std::log(c / (k * A)) / k;
        f = c * (v - v0) + c / k;
        fp = c;
    }
    // f/(1 + s) equals sqrt(1 + f) - 1 but does not lose digits when f is tiny. For f = 3, s is 2
    // and n is 1.
    const Real s = std::sqrt(1.0 + f);
    *n = f / (1.0 + s);
    *dn = fp / (2.0 * s);
    *d2n = k * fp / (2.0 * s) - fp * fp / (4.0 * s * s * s);
}

void func_nbex(Real v, Real* n, Real* dn, const sMEX504instance* q, const sCKTcircuit* ckt) {
    const Real A = q->fourIsIk, k = q->invVt;
    if (!(A > 0.0)) {
        *n = *dn = 0.0;
        return;
    }
    const Real gmax = ckt->CKTgmax;
    Real e, de;
    // The ceiling bounds the slope of the exponential, not its value, which keeps growing
    // linearly; the root below then follows that line.
    MUT_eval_exp(k * v, 0.001 * gmax * gmax * gmax, &e, &de);
    const Real g = A * e;
    *n = g / (1.0 + std::sqrt(1.0 + g));
    *dn = 0.5 * A * k * de / std::sqrt(1.0 + g);
}

void func_Isub(Real v, Real* i, Real* di, const sMEX504instance* q, const sCKTcircuit* ckt) {
    const Real k = q->invVt, gmax = ckt->CKTgmax;
    Real e, de;
    MUT_eval_exp(k * v, 100.0 * gmax * gmax * gmax, &e, &de);
    // While c times e is small the current is close to tISS (e - 1); for large e it grows as the
    // square root of e. At v = 0, e is 1 and the current is exactly zero.
    const Real c = 4.0 * q->tIS * q->invIKS, s = std::sqrt(1.0 + c * e);
    *i = 2.0 * q->tISS * (e - 1.0) / (1.0 + s);
    *di = 2.0 * q->tISS / (1.0 + s) * (k * de - (e - 1.0) * c * k * de / (2.0 * s * (1.0 + s)));
}

void func_Qex(Real v, Real nBex, Real* Q, Real* dQdv, Real* dQdn, const sMEX504instance* q) {
    const Real k = q->invVt;
    Real e, de;
    MUT_eval_exp(k * (v - q->tVDC), &e, &de);
    const Real s = std::sqrt(1.0 + 4.0 * e);
    // p is sqrt(1 + 4e) - 1 in a form that stays accurate for small e; at v = tVDC, e is 1 and p
    // is about 1.236. *dQdv holds nBex fixed, so a caller adds *dQdn times the slope of nBex.
    const Real p = 4.0 * e / (1.0 + s), dp = 0.5 * 4.0 * k * de / s;
    *Q = 0.5 * q->taurRatio * (q->qB0 * nBex + q->qEpi0 * p);
    *dQdv = 0.5 * q->taurRatio * q->qEpi0 * dp;
    *dQdn = 0.5 * q->taurRatio * q->qB0;
}

void func_Qtex(Real v, Real* Q, Real* dQ, const sMEX504instance* q) {
    const auto* m = static_cast<const sMEX504model*>(q->GENmodPtr);
    Real dVj, dw;
    // Vj follows v in reverse and levels off near tVFC in forward bias, and the bjc term carries
    // the charge on linearly from there.
    const Real Vj = hypexp2(v, q->tVFC, 0.1 * q->tVDC, &dVj, &dw);
    const Real u = 1.0 - Vj * q->invVDC;
    Real P = 0.0, w = 0.0;
    // w is u to the power -pc, obtained by dividing P by u, hence the test for zero. With pc = 0.5
    // and u = 0.25, P is 0.5 and w is 2.
    if (u != 0.0) {
        P = MUT_pow(u, 1.0 - m->pc);
        w = P / u;
    }
    const Real scale = (1.0 - m->xcjc) * q->tCJC, xp = q->tXP;
    *Q = scale * ((1.0 - xp) * (q->tVDC / (1.0 - m->pc) * (1.0 - P) + q->bjc * (v - Vj)) +
                  xp * v);
    *dQ = scale * (xp + (1.0 - xp) * (q->bjc * (1.0 - dVj) + w * dVj));
}

void func_Fex(Real v, Real i1, Real i2, Real* F, Real* dFdv, Real* dFdi1, Real* dFdi2,
              const sMEX504instance* q) {
    const auto* m = static_cast<const sMEX504model*>(q->GENmodPtr);
    *F = 1.0;
    *dFdv = *dFdi1 = *dFdi2 = 0.0;
    // The outputs are preset to a factor of 1 with zero slopes, so an early return leaves them
    // valid. The logarithm for vex needs g above zero.
    if (!(q->tIS > 0.0)) return;
    const Real g = m->xext * q->tRCC * (q->tIS * q->invBRI + q->tISS);
    if (!(g > 0.0)) return;
    const Real vex = q->vt * (2.0 - std::log(q->invVt * g));
    Real dvb;
    const Real vb = hypf(v - vex, 0.055, &dvb);
    if (vb == 0.0) return;
    // vb is also part of D, which is why the slope over v carries the factor 1 - F.
    const Real D = (i1 + i2) * q->tRCC + g + vb;
    *F = vb / D;
    *dFdv = (1.0 - *F) * dvb / D;
    *dFdi1 = *dFdi2 = -q->tRCC * *F / D;
}

// *limited is set to 1 when the step is cut and is never cleared here, so the caller must
// initialise it.
Real trunc_ev(Real vt, Real vnew, Real vold, Real vlow, Real vhigh, signed char* limited) {
    const Real w = 2.0 * vt;
    if (vnew > vhigh) {
        if (vnew - vold <= w) return vnew;
        // Near the window's top the step is measured from vold, otherwise from vhigh. With vt =
        // 0.025, vhigh = vold = 0.8 and vnew = 1.1, r is 10 and the result is 0.85 + 0.025 ln 11 =
        // 0.91.
        const bool near = vold >= vhigh - w;
        const Real r = near ? (vnew - vold - w) / vt : (vnew - vhigh) / vt;
        if (!(r > 0.0)) return vnew;
        *limited = 1;
        return (near ? vold + w : vhigh) + vt * std::log1p(r);
    }
    // A junction already below vlow gets a wider window: vlow = -1 and vold = -3 put v1 at -4, and
    // any vnew down to there passes unchanged.
    const Real v1 = vold < vlow ? vlow - 1.5 * (vlow - vold) : vlow;
    if (vnew >= v1) return vnew;
    // The scale of the reverse compression; a window ending at 0 V compresses on VT.
    Real s = std::fabs(v1 / vhigh) * vt;
    if (!(s > 0.0) || !std::isfinite(s)) s = vt;
    const Real r = (v1 - vnew) / s;
    if (!(r > 0.0)) return vnew;
    *limited = 1;
    return v1 - s * std::log1p(r);
}

}  // namespace SPICE_NS
