// The level-3 drain current inline (the load forms it in place; MOS3drainCurrent gives the
// same values out of line): drain-induced barrier lowering, the short-channel and
// narrow-width body factor, weak inversion, gate-field mobility, velocity saturation, and
// channel-length modulation, smoothed below saturation when there is no velocity saturation
// and bent by the punch-through formula beyond half the channel.
//
// The current is written once over a dual number in (vgs, vds, vbs); gm, gds and gmbs are its
// derivatives, so the stamps and the small-signal model are exactly the slopes of the current
// the load evaluates (the dual number of mos1/mosdual.h).
#pragma once

#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos1/mosdual.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

// The body terms at vbs, formed into h->mos3body (out of line: a device whose bulk voltage
// stays put forms them once).
void MOS3formBodyTerms(const sMOSmodel* m, sMOSinstance* h, Real vbs);

namespace mos3 {

constexpr Real kKoverQ = 8.617342301212761e-05;

using D = MOSdual;

// The roots and exponentials of the drain current. The extended build takes them in double
// precision (the argument rounded to double, the result widened), as the double build does.
[[gnu::always_inline]] inline Real Sqrt(Real x) {
#if CORVENA_SSE2_LANES
    // The instruction alone: the library root forms the same bits (the same NaN below 0) and
    // is called only to set errno there, a call whose cold path spills the registers.
    const __m128d v = _mm_set_sd(x);
    return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
#else
    return Build::kExtended ? Real(std::sqrt(double(x))) : std::sqrt(x);
#endif
}
[[gnu::always_inline]] inline Real Exp(Real x) {
    return Build::kExtended ? Real(std::exp(double(x))) : std::exp(x);
}
// The root of a^2 + b^2, as Sqrt takes it. A sum outside the normal range of double precision
// (a velocity-saturation voltage far beyond any bias, from a gate-field factor near zero)
// would overflow there, or lose its digits below it: it is scaled by the larger term first,
// in this build's precision.
[[gnu::always_inline]] inline Real RootOfSquares(Real a, Real b) {
    const Real sum = a * a + b * b;
    const double rounded = double(sum);
    if (rounded >= std::numeric_limits<double>::min() &&
        rounded <= std::numeric_limits<double>::max()) [[likely]]
        return Sqrt(sum);
    const Real s = std::max(std::fabs(a), std::fabs(b));
    if (!(s > 0.0) || !(s <= std::numeric_limits<Real>::max())) return Sqrt(sum);
    const Real x = a / s, y = b / s;
    return s * std::sqrt(x * x + y * y);
}
// The square root of x whose value r is formed already.
[[gnu::always_inline]] inline D RootOf(const D& x, Real r) { return x.chain(r, 0.5 / r); }
[[gnu::always_inline]] inline D Sqrt(const D& x) { return RootOf(x, Sqrt(x.v)); }
[[gnu::always_inline]] inline D Exp(const D& x) {
    const Real e = Exp(x.v);
    return x.chain(e, e);
}

// The square root of a quantity that may reach 0 (and then has no finite slope): 0 there,
// a constant, as the length modulation it feeds vanishes with it.
[[gnu::always_inline]] inline D RootOrZero(const D& x) { return x.v > 0.0 ? Sqrt(x) : D(0.0); }

}  // namespace mos3

// The drain current at a bias (MOS3drainCurrent).
[[gnu::always_inline]] inline void MOS3current(const sMOSmodel* m, sMOSinstance* h, Real vgsIn,
                                               Real vdsIn, Real vbsIn, sMOSdrain* o) {
    using namespace mos3;
    const D vgs(vgsIn, 1.0, 0.0, 0.0), lvds(vdsIn, 0.0, 1.0, 0.0);
    const Real Leff = h->Leff;
    const Real vt = h->mos3.vt;
    const Real B = h->beta;
    const Real theta = m->MOStheta, vmax = m->MOSvmax;
    const Real kappa = m->MOSkappa, alpha = m->MOSalpha, invLeff = h->mos3.invLeff;
    const sMOS3geometry& c = h->mos3;

    // Drain-induced barrier lowering.
    const Real eta_s = c.etaS;
    // The body terms, kept for the bulk voltage they were formed at. Either zero is the key
    // of the other: the terms take the voltage at 0 only through phi - vbs, which is phi (or
    // +0) for both, so a source tied to the bulk keeps them when its voltage's sign flips
    // (a p-channel device's -0 of the solution, the +0 of the prediction).
    sMOS3bodyTerms& body = h->mos3body;
    const bool nfs = m->MOSnfs != 0.0;
    if (!body.valid || body.vbs != vbsIn) MOS3formBodyTerms(m, h, vbsIn);
    const D fbody = MOSdualLoad(body.fbody), qbonco = MOSdualLoad(body.qbonco);
    const D xn = MOSdualLoad(body.xn);

    const D vth = c.vbi - eta_s * lvds + qbonco;
    D von;
    if (nfs) {
        // At or above von only its value is read: its slopes are formed below it alone.
        const Real vonV = vth.v + xn.v * vt;
        von = vonV;
        if (vgs.v < vonV) von = vth + vt * xn;
    } else {
        von = vth;
        if (vgs <= von) {
            o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
            o->vdsat = 0.0;
            o->von = von.v;
            h->region = 1;
            return;
        }
    }
    const D vgst = Max(vgs, von) - vth;

    // Gate-field mobility.
    const D fgate = 1.0 / (1.0 + theta * vgst);

    // Saturation voltage, lowered by velocity saturation. Below it the lowered voltage is
    // read for its value alone, so its slopes are formed only beyond it.
    D vdsat = vgst / (1.0 + fbody), onvdsc = 0.0;
    Real vdsatV = vdsat.v;
    if (vmax > 0.0) {
        const D vdsc = c.vmaxLeff / (c.u0m * fgate);
        onvdsc = 1.0 / vdsc;
        const D a = vdsat;
        const Real root = RootOfSquares(a.v, vdsc.v);
        vdsatV = a.v + vdsc.v - root;
        if (!(vdsIn <= vdsatV)) vdsat = a + vdsc - RootOf(a * a + vdsc * vdsc, root);
    }
    const bool saturated = !(vdsIn <= vdsatV);

    // The smaller of vds and vdsat (vds where vdsat is NaN).
    const D vdsx = vdsatV < vdsIn ? vdsat : lvds;
    if (vdsx == 0.0) {
        // No current along vds = 0: only the channel conductance there.
        o->cdrain = o->gm = o->gmbs = 0.0;
        o->gds = B * fgate.v * vgst.v;
        if (nfs && vgs < von) o->gds *= Exp((vgs.v - von.v) / (vt * xn.v));
        o->von = von.v;
        o->vdsat = vdsatV;
        return;
    }

    D cdrain = B * fgate * (vgst - 0.5 * (1.0 + fbody) * vdsx) * vdsx;
    D fdrain = 1.0;
    if (vmax != 0.0) {
        fdrain = 1.0 / (1.0 + vdsx * onvdsc);
        cdrain = fdrain * cdrain;
    }

    // Channel-length modulation.
    D delxl = 0.0;
    bool modulate = true;
    if (!saturated) {
        if (vmax <= 0.0 && alpha != 0.0) {
            h->region = 3;
            const D r = lvds / vdsat;
            delxl = r * r * r * r * RootOrZero(c.kappaAlpha * vdsat / 8.0);
        } else {
            h->region = 2;
            modulate = false;
        }
    } else {
        // Saturation.
        h->region = 3;
        if (vmax <= 0.0) {
            delxl = RootOrZero(c.kappaAlpha * ((lvds - vdsat) + vdsat / 8.0));
        } else if (alpha == 0.0) {
            modulate = false;
        } else {
            const D gdsat = Max(D(1e-12), cdrain * (1.0 - fdrain) * onvdsc);
            const D emax = kappa * cdrain / (Leff * gdsat);
            const D arga = 0.5 * emax * alpha;
            const D argb = RootOrZero(arga * arga + c.kappaAlpha * (lvds - vdsat));
            delxl = argb - arga;
        }
    }
    if (modulate) {
        // Punch-through: the modulation never reaches the channel length.
        if (delxl > c.halfLeff) delxl = Leff - c.leffSq / (4.0 * delxl);
        cdrain = cdrain / (1.0 - delxl * invLeff);
    }

    // Weak inversion.
    if (vgs < von) cdrain = cdrain * Exp((vgs - von) / (xn * vt));
    // The results are written last: the compiler takes a store through o for one that may
    // reach the model or the instance, and would read their fields again after it.
    o->von = von.v;
    o->vdsat = vdsatV;
    o->cdrain = cdrain.v;
    o->gm = cdrain.g();
    o->gds = cdrain.d();
    o->gmbs = cdrain.b;
}

}  // namespace SPICE_NS
