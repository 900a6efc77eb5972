// The BSIM2 equations: drain current, threshold and saturation voltage and the intrinsic
// charges, in the orientation with vds >= 0. They run once over dual numbers in (vds, vbs,
// vgs), so that every conductance and capacitance is the exact derivative of what is computed.
// The BSIM2 load, the shared one with these equations compiled in, follows them.
#include "spice/precision.h"

#include "spice/dev/bsim1/b1dual.h"
#include "spice/dev/bsim1/b1loadone.h"
#include "spice/dev/bsim2/b2defs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using D = B1dual;
using Bk = B1bulk;
enum { kVds = kB1vds, kVbs = kB1vbs, kVgs = kB1vgs };

// exp(-30), the subthreshold drain factor's exponential at the bound of its exponent.
const Real kExpFloor = std::exp(Real(-30.0));

// How the effective gate drive was formed.
enum class eGateDrive { Strong, Exponential, Cubic };

// 0.5 (1 + vc + sqrt(1 + 2 vc)), the velocity-saturation factor of the saturation voltage;
// where a negative velocity-saturation term (beyond the fit's range) would take the root
// below 0 it stays at its value 0.25 there.
[[gnu::always_inline]] inline D Kk(const D& vc) {
    const D r = 1.0 + 2.0 * vc;
    return r > 0.0 ? 0.5 * (1.0 + vc + sqrt(r)) : D(0.25);
}

// The saturation voltage of a gate drive vg: vg / (Aa sqrt(Kk)), Kk of the velocity saturation
// with the vertical-field degradation uvert = 1 + vg (ua + vg ub), at least 0.2.
[[gnu::always_inline]] inline D Saturation(const D& vg, const Bk& aa, const Bk& ua, const Bk& ub,
                                          const Bk& u1s, D* uvert, D* kk) {
    *uvert = B1max(1.0 + vg * (ua + vg * ub), 0.2);
    *kk = Kk(u1s * vg / (aa * *uvert));
    return vg / (aa * sqrt(*kk));
}

// The evaluation, compiled into the load. Compiled once for the baseline instruction set and
// once for AVX2 processors: the three-operand forms of the same operations spare most of the
// register copies of the dual numbers, and the AVX2 target brings no fused multiply-add, so
// both forms give the same bits.
[[gnu::always_inline]] inline sB1eval Evaluate(Real vdsIn, Real vbsIn, Real vgsIn,
                                              const sBSIM2instance* h, const sBSIM2model* m,
                                              bool charges) {
    const sBSIM2sizeDep& p = *h->sp;
    const Real vtm = m->Vtm, vdd = m->vdd;

    // The bias range of the fit.
    const D Vds = vdsIn > m->vdd2 ? D(m->vdd2) : D::Var(vdsIn, kVds);
    const D Vgs = vgsIn > m->vgg2 ? D(m->vgg2) : D::Var(vgsIn, kVgs);
    const Bk Vbs = vbsIn < m->vbb2 ? Bk{m->vbb2, 0.0} : Bk{vbsIn, 1.0};

    // Threshold: the surface potential with its forward-bias form, body factor and bulk charge
    // coefficient; what depends on the body bias alone carries its one slope.
    Bk phisb, t1s;
    if (Vbs.v <= 0.0) {
        phisb = p.phi - Vbs;
        t1s = sqrt(phisb);
    } else {
        phisb = p.phi * (p.phi / (p.phi + Vbs));
        t1s = p.phis3 / (p.phi + 0.5 * Vbs);
    }
    const Bk eta = p.eta0 + p.etab * Vbs;
    const Bk ua = p.ua0 + p.uab * Vbs, ub = p.ub0 + p.ubb * Vbs, u1s = p.u10 + p.u1b * Vbs;
    const D vth = p.vfb + p.phi + p.k1 * t1s - p.k2 * phisb - eta * Vds;
    const D vgst = Vgs - vth;
    const Bk gg = 1.0 - 1.0 / (1.744 + 0.8364 * phisb);
    const Bk aa = 1.0 + 0.5 * p.k1 * gg / t1s;

    // Effective gate drive: the overdrive in strong inversion, the exponential of the
    // subthreshold region below vglow, and between vglow and vghigh the cubic that meets both
    // with equal value and slope. The exponents stay within +-30 (an offset vof far beyond
    // the fit's range would overflow the exponential).
    eGateDrive form = eGateDrive::Strong;
    D vgeff = vgst, exp0, exp1;
    if (!(vgst >= p.vghigh || p.n0 == 0.0)) {
        const D vof = p.vof0 + p.vofb * Vbs + p.vofd * Vds;
        const D n = p.n0 + p.nb / t1s + p.nd * Vds;
        const D tmp = 0.5 / (n * vtm);
        // Many thermal voltages into the drain the exponent rests at its bound.
        const D drain = -Vds * m->invVtm;  // over vtm
        exp1 = drain.v > -30.0 ? exp(drain) : D(kExpFloor);
        if (vgst <= p.vglow) {
            form = eGateDrive::Exponential;
            exp0 = exp(B1min(0.5 * vof + B1max(vgst * tmp, -30.0), 30.0));
            vgeff = sqrt(2.0 * aa * B1max(1.0 - exp1, 1e-18)) * vtm * exp0;
        } else {
            form = eGateDrive::Cubic;
            exp0 = exp(B1min(0.5 * vof + B1max(p.vglow * tmp, -30.0), 30.0));
            // At vds = 0 the exponential form and its slope at vglow are 0.
            const D open = 1.0 - exp1;
            const D con3 = open > 0.0 ? sqrt(2.0 * aa * open) * vtm * exp0 : D(0.0);
            const D con4 = con3 * tmp;
            const Real hi = p.vghigh, lo = p.vglow;
            const Real T0 = 2.0 * hi, T1 = 2.0 * lo, T2 = 3.0 * hi * hi, T3 = 3.0 * lo * lo,
                       T4 = hi - lo, T5 = hi * hi - lo * lo, T6 = hi * hi * hi - lo * lo * lo;
            const D T7 = hi - con3;
            const Real delta = p.cubicDelta;
            const D cb = (T1 - con4 * T0) * T6 + (con4 * T2 - T3) * T5 + (T0 * T3 - T1 * T2) * T7;
            const D cc = (con4 - 1.0) * T6 + (T2 - T3) * T7 + (T3 - con4 * T2) * T4;
            const D cd = (T1 - T0) * T7 + (1.0 - con4) * T5 + (con4 * T0 - T1) * T4;
            const D ca = hi * hi * (cc + T0 * cd);
            vgeff = (ca + vgst * (cb + vgst * (cc + vgst * cd))) * delta;
        }
    }

    D ids(0.0), vdsat(0.0);
    if (vgeff > 0.0) {
        D uvert, kk;
        vdsat = B1max(Saturation(vgeff, aa, ua, ub, u1s, &uvert, &kk), 1e-18);
        // Gain: its value at vds = 0, the tanh-blended rise towards its value at vdd and the
        // quadratic drain dependence.
        const Bk beta0 = p.mu0 + p.mu0b * Vbs;
        const Bk betas = p.mus0 + p.musb * Vbs;
        const D beta2 = p.mu20 + p.mu2b * Vbs + p.mu2g * Vgs;
        const D beta3 = p.mu30 + p.mu3b * Vbs + p.mu3g * Vgs;
        const D beta4 = p.mu40 + p.mu4b * Vbs + p.mu4g * Vgs;
        const D beta1 = betas - (beta0 + vdd * (beta3 - vdd * beta4));
        const D x = B1min(Vds * beta2 / vdsat, 30.0);
        const Real th = std::tanh(x.v);
        const D beta = beta0 + beta1 * x.chain(th, 1.0 - th * th) + Vds * (beta3 - beta4 * Vds);
        // Hot-electron factor beyond saturation. A negative bi (a bulk coefficient beyond the
        // fit's range) would grow it without bound towards saturation: its exponent stays
        // within +-30 as it does above.
        const bool hot = Vds > vdsat && p.ai0 != 0.0;
        auto factor = [&] {
            const Bk ai = p.ai0 + p.aib * Vbs, bi = p.bi0 + p.bib * Vbs;
            return 1.0 + ai * exp(-B1max(B1min(bi / (Vds - vdsat), 30.0), -30.0));
        };
        if (form == eGateDrive::Exponential) {
            ids = beta * (vtm * vtm) * exp0 * exp0 * (1.0 - exp1);
            if (hot) ids *= factor();
        } else if (Vds <= vdsat) {
            const D t4 = Vds / vdsat - 1.0;
            const D u1 = u1s * (1.0 - p.u1d * t4 * t4);
            const D utot = B1max(uvert + u1 * Vds, 0.5);
            ids = beta / utot * (vgeff - 0.5 * aa * Vds) * Vds;
        } else {
            ids = beta / uvert * (0.5 * vgeff * vgeff / (aa * kk));
            if (hot) ids *= factor();
        }
    }

    sB1eval o;  // every field is written below
    o.cdrain = ids.v > 1e-50 ? ids.v : 1e-50;
    o.gm = ids.d[kVgs];
    o.gds = ids.d[kVds] > 1e-20 ? ids.d[kVds] : 1e-20;
    o.gmbs = ids.d[kVbs];
    o.von = vth.v;
    o.vdsat = vdsat.v;
    if (!charges) {
        B1noCharges(o);
        return o;
    }

    // Charges: accumulation, depletion and inversion with a 40/60 drain/source partition.
    const Bk vbseff = Vbs.v < 0.0 ? Vbs : p.phi - phisb;
    const D arg1 = Vgs - vbseff - p.vfb;
    const D qbulk = p.oneThirdCoxWL * (arg1 - vgst);
    D qg, qb, qd(0.0);
    if (arg1 <= 0.0) {
        qg = p.coxWL * arg1;
        qb = -qg;
    } else if (vgst <= 0.0) {
        const D t2 = arg1 / (arg1 - vgst);
        qg = p.coxWL * arg1 * (1.0 - t2 * (1.0 - t2 / 3.0));
        qb = -qg;
    } else {
        // Below vghigh the saturation voltage of the charges is that of the overdrive itself.
        D sat = vdsat;
        if (vgst < p.vghigh) {
            D uvert, kk;
            sat = Saturation(vgst, aa, ua, ub, u1s, &uvert, &kk);
            o.vdsat = sat.v;
        }
        qb = -qbulk;
        if (Vds >= sat) {
            qg = p.twoThirdCoxWL * vgst + qbulk;
            qd = -0.4 * p.twoThirdCoxWL * vgst;
        } else {
            const D vgdt = vgst * (1.0 - Vds / sat);
            const D t0 = vgst / (vgst + vgdt), t1 = vgdt / (vgst + vgdt);
            qg = p.twoThirdCoxWL * (vgst + vgdt - vgdt * t0) + qbulk;
            qd = -p.oneThirdCoxWL *
                 (0.2 * vgdt + 0.8 * vgst + vgdt * t1 + 0.2 * t0 * t1 * (vgdt - vgst));
        }
    }
    B1setCharges(o, qg, qb, qd);
    return o;
}

#if CORVENA_AVX2_FORMS
[[gnu::target("avx2")]] sB1eval EvaluateAvx2(Real vdsIn, Real vbsIn, Real vgsIn,
                                             const sBSIM2instance* h, const sBSIM2model* m,
                                             bool charges) {
    return Evaluate(vdsIn, vbsIn, vgsIn, h, m, charges);
}
#endif

}  // namespace

sB1eval B2evaluateBaseline(Real vdsIn, Real vbsIn, Real vgsIn, const sBSIM2instance* h,
                           const sBSIM2model* m, bool charges) {
    return Evaluate(vdsIn, vbsIn, vgsIn, h, m, charges);
}

sB1eval B2evaluate(Real vdsIn, Real vbsIn, Real vgsIn, const sBSIM2instance* h,
                   const sBSIM2model* m, bool charges) {
#if CORVENA_AVX2_FORMS
    if (DualAvx2Form()) return EvaluateAvx2(vdsIn, vbsIn, vgsIn, h, m, charges);
#endif
    return B2evaluateBaseline(vdsIn, vbsIn, vgsIn, h, m, charges);
}

void B2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    BSIMload(models, ckt, ts, [](Real vds, Real vbs, Real vgs, const sBSIMinstance* h,
                                 bool charges) __attribute__((always_inline)) {
        return Evaluate(vds, vbs, vgs, static_cast<const sBSIM2instance*>(h),
                        static_cast<const sBSIM2model*>(h->GENmodPtr), charges);
    });
}

}  // namespace SPICE_NS
