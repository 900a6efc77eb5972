// The BSIM1 equations: drain current, threshold and saturation voltage and the intrinsic
// charges, in the orientation with vds >= 0. They run once over dual numbers in (vds, vbs,
// vgs), so that every conductance and capacitance is the exact derivative of what is computed.
// The BSIM1 load, the shared one with these equations compiled in, follows them.
#include "spice/precision.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/bsim1/b1dual.h"
#include "spice/dev/bsim1/b1loadone.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using D = B1dual;
using Bk = B1bulk;
enum { kVds = kB1vds, kVbs = kB1vbs, kVgs = kB1vgs };

constexpr Real kVt0 = 0.025864952917090102;  // kT/q at 300.15 K

D Max(const D& a, Real b) { return B1max(a, b); }
Bk Max(const Bk& a, Real b) { return B1max(a, b); }

// A value that is not positive (or not a number) becomes 0 with its derivatives.
Real Positive(Real x) { return x > 0.0 ? x : 0.0; }

// The evaluation, compiled into the load. Compiled once for the baseline instruction set and
// once for AVX2 processors: the three-operand forms of the same operations spare most of the
// register copies of the dual numbers, and the AVX2 target brings no fused multiply-add, so
// both forms give the same bits.
[[gnu::always_inline]] inline sB1eval Evaluate(Real vdsIn, Real vbsIn, Real vgsIn,
                                              const sBSIM1instance* h, const sBSIM1model* m,
                                              bool charges) {
    const sBSIM1binned& p = h->p;
    const D vds = D::Var(vdsIn, kVds), vgs = D::Var(vgsIn, kVgs);
    // What depends on the body bias alone carries its one slope.
    const Bk vbs{vbsIn, 1.0};
    const Real vdd = m->vdd;

    // Mobility degradation, velocity saturation and drain-induced barrier lowering.
    Bk ugs = p.u0 + p.x2u0 * vbs;
    if (ugs.v <= 0.0) ugs = Bk{0.0, 0.0};
    D uds = p.u1 + p.x2u1 * vbs + p.x3u1 * (vds - vdd);
    uds = uds <= 0.0 ? D(0.0) : uds * h->invLeff;  // over the effective length in µm
    D eta = p.eta + p.x2e * vbs + p.x3e * (vds - vdd);
    if (eta <= 0.0)
        eta = D(0.0);
    else if (eta > 1.0)
        eta = D(1.0);
    const Bk vpb = vbsIn < 0.0 ? p.phi - vbs : Bk{p.phi, 0.0};
    const Bk sqrtVpb = sqrt(vpb);
    const D vth = p.vfb + p.phi + p.k1 * sqrtVpb - p.k2 * vpb - eta * vds;
    const D vgt = vgs - vth;
    const Bk g = 1.0 - 1.0 / (1.744 + 0.8364 * vpb);
    const Bk a = Max(1.0 + 0.5 * g * p.k1 / sqrtVpb, 1.0);
    const D arg = Max(1.0 + ugs * vgt, 1.0);

    D ids(0.0);
    Real vdsat = 0.0;
    if (vgt >= 0.0) {
        // Gain at this drain bias: linear above vdd, below it the parabola through the gain at
        // vds = 0 and at vdd with the slope of the linear part at vdd.
        const Bk bvdd = p.betaVdd + p.betaVddB * vbs;
        const Real slope = std::max<Real>(p.betaVddD, 0.0);
        D beta0;
        if (vdsIn > vdd) {
            beta0 = bvdd + slope * (vds - vdd);
        } else {
            const Bk b0 = p.betaZero + p.betaZeroB * vbs;
            const Bk c1 = (b0 - bvdd + slope * vdd) * m->invVdd2;
            const Bk c2 = 2.0 * (bvdd - b0) * m->invVdd - slope;
            beta0 = (c1 * vds + c2) * vds + b0;
        }
        const D beta = beta0 / arg;
        const D vc = Max(uds * vgt / a, 0.0);
        const D t1 = sqrt(1.0 + 2.0 * vc);
        const D k = 0.5 * (1.0 + vc + t1);
        vdsat = Positive((vgt / (a * sqrt(k))).v);
        if (vdsIn < vdsat) {
            const D l1 = Max(1.0 + uds * vds, 1.0);
            ids = beta * (vgt - 0.5 * a * vds) * vds / l1;
        } else {
            ids = 0.5 * beta * vgt * vgt / (a * k);
        }
    }
    // Subthreshold current, added in every region.
    if (p.n0 < 200.0) {
        const D n = Max(p.n0 + p.nb * vbs + p.nd * vds, 0.5);
        const Real vt2 = Real(double(kVt0 * kVt0));
        const D wds = 1.0 - exp(-vds / kVt0);
        const D wgs = exp(vgt / (n * kVt0));
        const Real ilim = 4.5 * vt2 * p.betaZero;
        const Real warg2 = 6.04965 * vt2 * p.betaZero;
        const D iexp = warg2 * wgs * wds;
        D sub = ilim * iexp / (ilim + iexp);
        // The tail saturates at ilim within a few vt of vds = 0 in strong inversion, a step the
        // exact slope would follow with conductances beyond any pivot: the output conductance
        // takes the limiter's weight at full drain factor, (ilim / (ilim + wgs warg2))^2 in
        // place of (ilim / (ilim + iexp))^2, which is the same once vds is many vt.
        const Real full = (ilim + iexp.v) / (ilim + wgs.v * warg2);
        sub.d[kVds] *= full * full;
        ids += sub;
    }

    sB1eval o;  // every field is written below
    o.cdrain = Positive(ids.v);
    o.gm = Positive(ids.d[kVgs]);
    o.gds = Positive(ids.d[kVds]);
    o.gmbs = Positive(ids.d[kVbs]);
    o.von = vth.v;
    o.vdsat = vdsat;
    if (!charges) {
        B1noCharges(o);
        return o;
    }

    // Charges.
    const Real wlCox = h->wlCox;
    const Real phi = std::max<Real>(p.phi, 0.1);
    const Bk vth0 = p.vfb + phi + p.k1 * sqrtVpb;
    const D vg0 = vgs - vth0;
    const D a1 = a * vds;
    const D vgbf = vgs - vbs - p.vfb;
    D qg, qb, qd(0.0);
    if (vgbf < 0.0) {
        qg = wlCox * vgbf;
        qb = -qg;
    } else if (vgs.v < vth0.v) {
        // Without body effect (k1 = 0) the depletion charge is its limit, that of the oxide.
        if (p.k1 > 0.0) {
            const D r = sqrt(1.0 + 4.0 * vgbf / (p.k1 * p.k1));
            qg = 0.5 * wlCox * p.k1 * p.k1 * (r - 1.0);
        } else {
            qg = wlCox * vgbf;
        }
        qb = -qg;
    } else if (vdsIn < Positive((vg0 / a).v)) {
        const D a2 = vg0 - 0.5 * a1;
        const D a3 = vds - a1;
        const D ent = Max(a2, 1e-8);
        const bool open = ent > 1e-8;
        const D l5 = open ? a1 / ent : D(2.0);
        const D l7 = l5 / 12.0;
        qg = wlCox * (vgs - p.vfb - phi - 0.5 * vds + vds * l7);
        qb = wlCox * (-vth0 + p.vfb + phi + 0.5 * a3 - a3 * l7);
        if (m->xpart >= 1.0) {
            qd = -wlCox * (0.5 * vg0 - 0.75 * a1 + 0.125 * a1 * l5);
        } else {
            const D vcom = vg0 * vg0 / 6.0 - 0.125 * a1 * vg0 + 0.025 * a1 * a1;
            D l6(4.0 / 15.0);
            if (open) {
                l6 = vcom / (ent * ent);
                l6.v = Real(double(l6.v));
            }
            qd = -wlCox * (0.5 * (vg0 - a1) + a1 * l6);
        }
    } else {
        const Bk s1 = 1.0 / (3.0 * a);
        qg = wlCox * (vgs - p.vfb - phi - vg0 * s1);
        qb = wlCox * (p.vfb + phi - vth0 + (1.0 - a) * vg0 * s1);
        if (m->xpart < 1.0) qd = -(4.0 / 15.0) * wlCox * vg0;
    }
    B1setCharges(o, qg, qb, qd);
    return o;
}

#if CORVENA_AVX2_FORMS
[[gnu::target("avx2")]] sB1eval EvaluateAvx2(Real vdsIn, Real vbsIn, Real vgsIn,
                                             const sBSIM1instance* h, const sBSIM1model* m,
                                             bool charges) {
    return Evaluate(vdsIn, vbsIn, vgsIn, h, m, charges);
}
#endif

}  // namespace

sB1eval B1evaluateBaseline(Real vdsIn, Real vbsIn, Real vgsIn, const sBSIM1instance* h,
                           const sBSIM1model* m, bool charges) {
    return Evaluate(vdsIn, vbsIn, vgsIn, h, m, charges);
}

sB1eval B1evaluate(Real vdsIn, Real vbsIn, Real vgsIn, const sBSIM1instance* h,
                   const sBSIM1model* m, bool charges) {
#if CORVENA_AVX2_FORMS
    if (DualAvx2Form()) return EvaluateAvx2(vdsIn, vbsIn, vgsIn, h, m, charges);
#endif
    return B1evaluateBaseline(vdsIn, vbsIn, vgsIn, h, m, charges);
}

void B1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    BSIMload(models, ckt, ts, [](Real vds, Real vbs, Real vgs, const sBSIMinstance* h,
                                 bool charges) __attribute__((always_inline)) {
        return Evaluate(vds, vbs, vgs, static_cast<const sBSIM1instance*>(h),
                        static_cast<const sBSIM1model*>(h->GENmodPtr), charges);
    });
}

}  // namespace SPICE_NS
