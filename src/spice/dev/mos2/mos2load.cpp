// The level-2 drain current: Grove-Frohman saturation voltage, bulk charge with short-channel
// and narrow-width corrections, weak inversion through fast surface states, field-dependent
// mobility, the velocity-saturation quartic and channel-length modulation with a punch-
// through limit. Currents, conductances and the saturation voltage are clamped to 1e300.
//
// The current is written once over a dual number in (vgs, vds, vbs); gm, gds and gmbs are its
// derivatives, so the stamps and the small-signal model are exactly the slopes of the current
// the load evaluates (the quartic's closed-form root included).
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos1/mosdual.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kCharge = 1.602176462e-19;
constexpr Real kEpsSi = 1.0359431399069999e-10;
constexpr Real kPi = 3.141592653589793;

// Derivatives with respect to vgs, vds and vbs (mos1/mosdual.h).
using D = MOSdual;

// x^3, continued by its tangent above 1e90 so that it stays finite. Inlined: a call returns
// the number through memory, and reading it back stalls.
[[gnu::always_inline]] inline D Cube(const D& x) {
    if (x > 1e125) return D(2.9999999999999994e305);
    if (x > 1e90) return (x - 1e90) * 2.9999999999999996e180 + 9.999999999999998e269;
    return x * x * x;
}

[[gnu::always_inline]] inline D Clamp(const D& x) {
    return x > 1e300 ? D(1e300) : x < -1e300 ? D(-1e300) : x;
}
[[gnu::always_inline]] inline Real Clamp(Real x) {
    return x > 1e300 ? Real(1e300) : x < -1e300 ? Real(-1e300) : x;
}

// |u|^(1/3) as the quartic's resolvent takes it (the signs dropped), 0 at u = 0.
[[gnu::always_inline]] inline Real CubeRootOfMagnitude(Real u) {
    return u == 0.0 ? Real(0.0) : std::exp(std::log(std::fabs(u)) * (Real(1.0) / 3.0));
}

// The smallest positive root x of x^4 + a1 x^3 + b1 x^2 + c1 x + d1 whose residual is at
// most 1e-6, through the resolvent cubic and its four factor pairs; 0 when there is none.
// A quotient u / v is formed as u * (1 / v) throughout, as the dual numbers form it.
// Inlined, so that the VEX form of the current has it in that encoding too.
[[gnu::always_inline]] inline Real QuarticRoot(Real a1, Real b1, Real c1, Real d1) {
    constexpr Real kThird = Real(1.0) / 3.0, kTwentySeventh = Real(1.0) / 27.0;
    const Real a = -b1, b = a1 * c1 - 4.0 * d1, c = -d1 * (a1 * a1 - 4.0 * b1) - c1 * c1;
    const Real r = -a * a * kThird + b;
    const Real s = 2.0 * a * a * a * kTwentySeventh - a * b * kThird + c;
    const Real p = s * s * 0.25 + r * r * r * kTwentySeventh;
    Real y3;
    if (p >= 0.0) {
        const Real sp = std::sqrt(p);
        y3 = CubeRootOfMagnitude(-s * 0.5 + sp) + CubeRootOfMagnitude(-s * 0.5 - sp) - a * kThird;
    } else {
        const Real ro = std::exp(std::log(std::sqrt(s * s * 0.25 - p)) * kThird);
        const Real fi = std::atan(-2.0 * std::sqrt(-p) * (Real(1.0) / s));
        y3 = 2.0 * ro * std::cos(fi * kThird) - a * kThird;
    }
    const Real a3 = std::sqrt(a1 * a1 * 0.25 - b1 + y3);
    const Real b3 = std::sqrt(y3 * y3 * 0.25 - d1);
    // The factor pairs x^2 + a4 x + b4 with a4 = a1 / 2 +- a3 and b4 = y3 / 2 +- b3, each
    // a4 taken with each b4; of a4 its half, negated, and its square over 4.
    const Real a4[2] = {a1 * 0.5 + a3, a1 * 0.5 - a3};
    const Real b4[2] = {y3 * 0.5 + b3, y3 * 0.5 - b3};
    const Real mid[2] = {-a4[0] * 0.5, -a4[1] * 0.5};
    const Real quarter[2] = {a4[0] * a4[0] * 0.25, a4[1] * a4[1] * 0.25};
    Real best = 0.0;
    const auto consider = [&](Real x) __attribute__((always_inline)) {
        // Finite and positive (NaN fails the first test).
        if (!(x > 0.0) || x == std::numeric_limits<Real>::infinity()) return;
        const Real poly = (((x + a1) * x + b1) * x + c1) * x + d1;
        if (!(std::fabs(poly) <= 1e-6)) return;
        if (best == 0.0 || x < best) best = x;
    };
    for (int i = 0; i < 4; i++) {
        const Real delta4 = quarter[i & 1] - b4[i >> 1];
        if (!(delta4 >= 0.0)) continue;
        const Real sd = std::sqrt(delta4);
        consider(mid[i & 1] + sd);
        consider(mid[i & 1] - sd);
    }
    return best;
}

// The value part of a dual number alone: each operation forms the value as MOSdual forms it
// (a quotient as a product with the reciprocal), to the bit. The saturation voltage is
// formed on it first; its slopes are formed only where the current reads them.
struct V {
    Real v;
    V(Real x = 0.0) : v(x) {}
};
[[gnu::always_inline]] inline V operator-(const V& a) { return V(-a.v); }
[[gnu::always_inline]] inline V operator+(const V& a, const V& b) { return V(a.v + b.v); }
[[gnu::always_inline]] inline V operator-(const V& a, const V& b) { return V(a.v - b.v); }
[[gnu::always_inline]] inline V operator*(const V& a, const V& b) { return V(a.v * b.v); }
[[gnu::always_inline]] inline V operator/(const V& a, const V& b) { return V(a.v * (1.0 / b.v)); }
[[gnu::always_inline]] inline V operator+(const V& a, Real s) { return V(a.v + s); }
[[gnu::always_inline]] inline V operator+(Real s, const V& a) { return V(a.v + s); }
[[gnu::always_inline]] inline V operator-(const V& a, Real s) { return V(a.v - s); }
[[gnu::always_inline]] inline V operator-(Real s, const V& a) { return V(-a.v + s); }
[[gnu::always_inline]] inline V operator*(const V& a, Real s) { return V(a.v * s); }
[[gnu::always_inline]] inline V operator*(Real s, const V& a) { return V(a.v * s); }
[[gnu::always_inline]] inline V operator/(const V& a, Real s) { return V(a.v * (1.0 / s)); }
[[gnu::always_inline]] inline V operator/(Real s, const V& b) { return V(s * (1.0 / b.v)); }
[[gnu::always_inline]] inline bool operator>(const V& a, Real s) { return a.v > s; }
[[gnu::always_inline]] inline bool operator<(const V& a, const V& b) { return a.v < b.v; }
[[gnu::always_inline]] inline V sqrt(const V& a) { return V(std::sqrt(a.v)); }
[[gnu::always_inline]] inline V Max(const V& a, const V& b) { return a < b ? b : a; }

// The coefficients a1, b1, c1, d1 of Baum's quartic, over a dual number or a value.
template <class N>
struct BaumQuartic {
    N a1, b1, c1, d1;
};
template <class N>
[[gnu::always_inline]] inline BaumQuartic<N> BaumCoefficients(const sMOS2geometry& c,
                                                              const N& vgsx, const N& vbin,
                                                              const N& phiMinVbs, const N& ueff,
                                                              const N& gammad, const N& sarg3) {
    const N e1 = (vgsx - vbin) * c.invEta + phiMinVbs, e2 = phiMinVbs;
    const N xv = c.vmaxLeff / ueff;
    return {gammad / 0.75, -2.0 * (e1 + xv), -2.0 * gammad * xv,
            2.0 * e1 * (e2 + xv) - e2 * e2 - 4.0 / 3.0 * gammad * sarg3};
}

// The Grove-Frohman saturation voltage, over a dual number or a value.
template <class N>
[[gnu::always_inline]] inline N GroveFrohman(const sMOS2geometry& c, const N& vgsx,
                                             const N& vbin, const N& phiMinVbs,
                                             const N& gammad) {
    const N over = (vgsx - vbin) * c.invEta;
    if (!(gammad > 0.0)) return Max(N(0.0), over);
    if (const N argv = over + phiMinVbs; argv > 0.0) {
        const N arg = sqrt(1.0 + 4.0 * argv / (gammad * gammad));
        return Max(N(0.0), over + gammad * gammad * (1.0 - arg) / 2.0);
    }
    return N(0.0);
}

}  // namespace

void MOS2geometryTerms(const sMOSmodel* m, sMOSinstance* h) {
    const Real Leff = h->Leff, coxWL = h->coxWL, phi = h->phiT;
    sMOS2geometry& c = h->mos2;
    c.sphi = std::sqrt(phi);
    c.sphi3 = phi * c.sphi;
    c.factor = 0.125 * m->MOSdelta * 2.0 * kPi * kEpsSi * Leff / coxWL;
    c.eta = 1.0 + c.factor;
    c.invEta = 1.0 / c.eta;
    c.invXj = 1.0 / m->MOSxj;
    c.hh = 0.5 * m->MOSxj / Leff;
    c.xnBase = 1.0 + kCharge * m->MOSnfs * 1e4 * h->Weff * Leff / coxWL;
    c.ucf = m->MOSucrit * 100.0 * kEpsSi / m->MOScox;
    c.xwb = m->MOSxd * std::sqrt(h->pbT);
    c.vbi = m->MOStype * h->vbiT;
    c.u0m = m->MOSu0 * 1e-4;
    c.vmaxLeff = m->MOSvmax * Leff;
    c.xdv = m->MOSxd / std::sqrt(m->MOSneff);
    c.vmaxXdv = m->MOSvmax * c.xdv;
    c.twoXd = 2.0 * m->MOSxd;
    c.halfXd = 0.5 * m->MOSxd;
    c.body.valid = false;
    c.last.valid = false;
}

namespace {

// The drain current at a bias (MOS2drainCurrent without the result it keeps).
[[gnu::always_inline]] inline void Evaluate(const sMOSmodel* m, sMOSinstance* h, Real vgsIn,
                                            Real vdsIn, Real vbsIn, Real vtj, sMOSdrain* o) {
    const D vgs(vgsIn, 1.0, 0.0, 0.0), vds(vdsIn, 0.0, 1.0, 0.0), vbs(vbsIn, 0.0, 0.0, 1.0);
    const Real phi = h->phiT, Leff = h->Leff, coxWL = h->coxWL;
    const Real gamma = m->MOSgamma, xd = m->MOSxd, xj = m->MOSxj;
    const sMOS2geometry& c = h->mos2;
    const D phiMinVbs = phi - vbs;
    const Real sphi = c.sphi, sphi3 = c.sphi3;
    const bool shortChannel = (gamma > 0.0 || m->MOSnsub > 0.0) && xj > 0.0;
    const Real hh = c.hh;
    // Depletion square roots and their slopes in vbs (the slopes enter the weak-inversion
    // slope factor). The source's terms are kept for the bulk voltage they were formed at.
    // Either zero is the key of the other: the terms take the voltage at 0 only through
    // phi - vbs, which is phi for both.
    auto& kept = h->mos2.body;
    D sarg, dsrgdb, sarg3, gamasdS, dgddvbS;
    if (kept.valid && kept.vbs == vbsIn) {
        sarg = MOSdualLoad(kept.sarg);
        dsrgdb = MOSdualLoad(kept.dsrgdb);
        sarg3 = MOSdualLoad(kept.sarg3);
        gamasdS = MOSdualLoad(kept.gamasdS);
        dgddvbS = MOSdualLoad(kept.dgddvbS);
    } else {
        if (vbs <= 0.0) {
            sarg = sqrt(phiMinVbs);
            dsrgdb = -0.5 / sarg;
        } else {
            sarg = sphi / (1.0 + 0.5 * vbs / phi);
            dsrgdb = -0.5 * sarg * (sarg / sphi3);
        }
        sarg3 = Cube(sarg);
        if (shortChannel) {
            const D args = sqrt(1.0 + c.twoXd * sarg * c.invXj);
            gamasdS = 1.0 - hh * (args - 1.0);
            dgddvbS = c.halfXd * dsrgdb / (Leff * args);
        }
        kept.valid = true;
        kept.vbs = vbsIn;
        MOSdualStore(sarg, kept.sarg);
        MOSdualStore(dsrgdb, kept.dsrgdb);
        MOSdualStore(sarg3, kept.sarg3);
        MOSdualStore(gamasdS, kept.gamasdS);
        MOSdualStore(dgddvbS, kept.dgddvbS);
    }
    D barg, dbrgdb;
    if (vds - vbs >= 0.0) {
        barg = sqrt(phiMinVbs + vds);
        dbrgdb = -0.5 / barg;
    } else {
        barg = sphi / (1.0 + 0.5 * (vbs - vds) / phi);
        dbrgdb = -0.5 * barg * (barg / sphi3);
    }

    // Narrow-width factor and body charge.
    const Real factor = c.factor;
    const Real eta = c.eta;
    const D vbin = c.vbi + factor * phiMinVbs;
    D gamasd = gamma, dgddvb = 0.0;
    if (shortChannel) {
        const D argd = sqrt(1.0 + c.twoXd * barg * c.invXj);
        gamasd = gamma * (gamasdS - hh * (argd - 1.0));
        dgddvb = -gamma * (dgddvbS + c.halfXd * dbrgdb / (Leff * argd));
    }

    // Threshold.
    D von = vbin + gamasd * sarg;
    const bool nfs = m->MOSnfs != 0.0 && coxWL != 0.0;
    D xn = 1.0;
    if (nfs) {
        const D cdonco = -(gamasd * dsrgdb + dgddvb * sarg) + factor;
        xn = c.xnBase + cdonco;
        von = von + vtj * xn;
    } else if (vgs <= von && !(vbs > 0.0)) {
        h->region = 1;
        o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
        o->von = von.v;
        o->vdsat = 0.0;
        return;
    }

    // Bulk charge and mobility (of the model's u0).
    const D vgst = vgs - von;
    D ufact = 1.0;
    D ueff = c.u0m;
    {
        const Real ucf = c.ucf;
        if (coxWL > 0.0 && vgst > ucf) {
            ufact = exp(m->MOSuexp * log(ucf / vgst));
            ueff = c.u0m * ufact;
        }
    }

    // Velocity saturation: the smallest admissible positive root of Baum's quartic, else the
    // Grove-Frohman saturation voltage. Both are formed on values first: the resolvent cubic
    // and the candidate roots are values anyway, and the slopes of the saturation voltage are
    // read only at or beyond it and by the length modulation that follows from xd. Where
    // they are read they are formed over the dual numbers (the same values again), the
    // root's by implicit differentiation of the quartic.
    const D vgsx = nfs ? Max(vgs, von) : vgs;
    const D gammad = gamasd * c.invEta;
    Real root = 0.0;
    if (m->MOSvmax > 0.0) {
        const BaumQuartic<V> k = BaumCoefficients<V>(c, vgsx.v, vbin.v, phiMinVbs.v, ueff.v,
                                                     gammad.v, sarg3.v);
        root = QuarticRoot(k.a1.v, k.b1.v, k.c1.v, k.d1.v);
    }
    const bool rooted = root > 0.0;
    const Real vdsatV = rooted ? root * root - phiMinVbs.v
                               : GroveFrohman<V>(c, vgsx.v, vbin.v, phiMinVbs.v, gammad.v).v;
    const bool lengthFromXd = vds != 0.0 && m->MOSnsub != 0.0 && m->MOSlambda <= 0.0;
    D vdsat = vdsatV;
    if (!(vds.v < vdsatV) || lengthFromXd) {
        if (rooted) {
            // F(x) = x^4 + a1 x^3 + b1 x^2 + c1 x + d1 = 0 along the bias: dx = -dF / F'(x)
            // with the root held (a double root, F' = 0, has no slope; none is taken).
            const BaumQuartic<D> k =
                BaumCoefficients<D>(c, vgsx, vbin, phiMinVbs, ueff, gammad, sarg3);
            const Real x = root, x2 = x * x, x3 = x2 * x;
            const Real slope = ((4.0 * x + 3.0 * k.a1.v) * x + 2.0 * k.b1.v) * x + k.c1.v;
            D r(x);
            if (slope != 0.0) {
                const Real kk = -1.0 / slope;
                using L = Lanes;
                r.gd = L::Splat(kk) * (L::Splat(x3) * k.a1.gd + L::Splat(x2) * k.b1.gd +
                                       L::Splat(x) * k.c1.gd + k.d1.gd);
                r.b = kk * (x3 * k.a1.b + x2 * k.b1.b + x * k.c1.b + k.d1.b);
            }
            vdsat = r * r - phiMinVbs;
        } else {
            vdsat = GroveFrohman<D>(c, vgsx, vbin, phiMinVbs, gammad);
        }
    }

    // Channel-length modulation.
    D xlamda = m->MOSlambda;
    if (vds != 0.0) {
        if (lengthFromXd) {
            if (m->MOSvmax <= 0.0) {
                const D argv = (vds - vdsat) / 4.0;
                xlamda = xd / (Leff * vds) * sqrt(argv + sqrt(1.0 + argv * argv));
            } else {
                const Real xdv = c.xdv;
                const D xlv = c.vmaxXdv / (2.0 * ueff);
                const D over = vds - vdsat;
                const D xls = sqrt(xlv * xlv + (over > 0.0 ? over : D(0.0)));
                xlamda = xdv / (Leff * vds) * (xls - xlv);
            }
        }
    }

    // Punch-through limit and effective beta.
    Real xwb = c.xwb;
    const Real xld = Leff - xwb;
    D clfact = 1.0 - xlamda * vds;
    if (m->MOSnsub == 0.0) xwb = 2.5e-7;
    if (Leff * clfact < xwb) {
        const D deltal = xlamda * vds * Leff;
        clfact = xwb / (1.0 + (deltal - xld) / xwb) / Leff;
    }
    const D beta1 = h->beta * ufact / clfact;

    // The weak-inversion slope, and the bulk charges at the drain and at the saturation
    // voltage: formed only where the current takes them (inlined: a call returns the number
    // through memory, and reading it back stalls).
    const auto argg = [&]() __attribute__((always_inline)) { return 1.0 / (vtj * xn); };
    const auto bodyAtDrain = [&]() __attribute__((always_inline)) { return Cube(barg) - sarg3; };
    const auto bodyAtSaturation = [&]() __attribute__((always_inline)) {
        const D bsarg = vbs - vdsat <= 0.0 ? sqrt(vdsat + phiMinVbs)
                                           : sphi / (1.0 + 0.5 * (vbs - vdsat) / phi);
        return Cube(bsarg) - sarg3;
    };

    o->von = von.v;
    o->vdsat = vdsat.v;
    if (vds <= 1e-10) {
        // Along vds = 0 the channel is its conductance: the current is that conductance times
        // vds, so that it rises from 0 as the conductance the Jacobian carries says (a current
        // of 0 up to 1e-10 V and the channel's current beyond left a node that the channel
        // ties to another, held by less than the jump, without a solution).
        o->gm = o->gmbs = 0.0;
        if (vgs > von)
            o->gds = beta1.v * (vgs.v - vbin.v - gamasd.v * sarg.v);
        else if (!nfs)
            o->gds = 0.0;
        else
            o->gds = beta1.v * (von.v - vbin.v - gamasd.v * sarg.v) *
                     std::exp(argg().v * (vgs.v - von.v));
        o->gds = Clamp(o->gds);
        o->cdrain = o->gds * vds.v;
        return;
    }
    D cdrain;
    if (!nfs && vgs <= von) {
        // The bulk forward of the source: the threshold takes the depletion root's forward
        // approximation, the saturation voltage the root itself, which vanishes below the
        // threshold. The square law carries the channel down to where its saturation voltage
        // vanishes, so that its current falls continuously to 0 there (cut off at the
        // threshold it jumped by a fraction of a microampere).
        if (!(vdsat > 0.0)) {
            h->region = 1;
            o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
            return;
        }
    }
    if (nfs && vgs <= von) {
        // Weak inversion (only with fast surface states): the current at von, falling
        // exponentially below it.
        if (vdsat <= 0.0) {
            o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
            return;
        }
        const D vdson = Min(vdsat, vds);
        const D bBody = vds > vdsat ? bodyAtSaturation() : bodyAtDrain();
        const D cdson = beta1 * ((von - vbin - eta * vdson / 2.0) * vdson - gamasd * bBody / 1.5);
        cdrain = cdson * exp(argg() * (vgs - von));
    } else if (vds <= vdsat) {
        h->region = 2;
        cdrain = beta1 * ((vgs - vbin - eta * vds / 2.0) * vds - gamasd * bodyAtDrain() / 1.5);
    } else {
        h->region = 3;
        const D bBody = bodyAtSaturation();
        cdrain = beta1 * ((vgs - vbin - eta * vdsat / 2.0) * vdsat - gamasd * bBody / 1.5);
    }
    cdrain = Clamp(cdrain);
    o->cdrain = cdrain.v;
    o->gm = Clamp(cdrain.g());
    o->gds = Clamp(cdrain.d());
    o->gmbs = Clamp(cdrain.b);
}

// The same number, its sign included.
[[gnu::always_inline]] inline bool Same(Real a, Real b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

// A bias met again at once (a device whose voltages the iteration left as they were)
// takes the result kept from it: the evaluation is a function of the bias and of the terms
// the temperature pass forms, and the region it sets is set already.
[[gnu::always_inline]] inline void Current(const sMOSmodel* m, sMOSinstance* h, Real vgs,
                                           Real vds, Real vbs, Real vtj, sMOSdrain* o) {
    auto& last = h->mos2.last;
    if (last.valid && Same(last.vgs, vgs) && Same(last.vds, vds) && Same(last.vbs, vbs) &&
        Same(last.vtj, vtj)) {
        *o = {last.cdrain, last.gm, last.gds, last.gmbs, last.von, last.vdsat};
        return;
    }
    Evaluate(m, h, vgs, vds, vbs, vtj, o);
    last = {true, vgs, vds, vbs, vtj, o->cdrain, o->gm, o->gds, o->gmbs, o->von, o->vdsat};
}

}  // namespace

void MOS2drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* o) {
    Current(m, h, vgs, vds, vbs, vtj, o);
}

#if CORVENA_MOS_VEX
void MOS2drainCurrentVex(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                         Real vtj, sMOSdrain* o) {
    Current(m, h, vgs, vds, vbs, vtj, o);
}
#endif

}  // namespace SPICE_NS
