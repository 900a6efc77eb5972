// The level-3 (semi-empirical short-channel) drain current: drain-induced barrier lowering,
// the short-channel and narrow-width body factor, weak inversion, gate-field mobility,
// velocity saturation, and channel-length modulation, smoothed below saturation when there
// is no velocity saturation and bent by the punch-through formula beyond half the channel.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {
constexpr Real kCharge = 1.602176462e-19;
constexpr Real kKoverQ = 8.617342301212761e-05;
}  // namespace

void MOS3drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs, Real,
                      sMOSdrain* o) {
    const Real lvds = vds;
    const Real Leff = h->Leff, w = h->w, phi = h->phiT;
    const Real vt = h->temp * kKoverQ;
    const Real B = h->beta;
    const Real xj = m->MOSxj, xd = m->MOSxd, nf = m->MOSnarrowFactor;

    const Real eta_s = m->MOSeta * 8.15e-22 / (m->MOScox * Leff * Leff * Leff);
    Real phibs, sqphbs, dsqdvb;
    if (vbs <= 0.0) {
        phibs = phi - vbs;
        sqphbs = std::sqrt(phibs);
        dsqdvb = -0.5 / sqphbs;
    } else {
        const Real sp = std::sqrt(phi);
        sqphbs = sp / (1.0 + vbs / (2.0 * phi));
        phibs = sqphbs * sqphbs;
        dsqdvb = -phibs / (2.0 * phi * sp);
    }
    Real fshort = 1.0, dfsdvb = 0.0;
    if (xj != 0.0 && xd != 0.0) {
        const Real djonxj = m->MOSld / xj;
        const Real wponxj = xd * sqphbs / xj;
        const Real arga = 0.0631353 + 0.8013292 * wponxj - 0.01110777 * wponxj * wponxj + djonxj;
        const Real argc = wponxj / (1.0 + wponxj);
        const Real argb = std::sqrt(1.0 - argc * argc);
        fshort = 1.0 - (xj / Leff) * (arga * argb - djonxj);
        const Real dadvb = (0.8013292 - 2.0 * 0.01110777 * wponxj) * xd * dsqdvb / xj;
        const Real dbdvb = -argc * argc * (1.0 - argc) * xd * dsqdvb / (argb * xd * sqphbs);
        dfsdvb = -(xj / Leff) * (dadvb * argb + arga * dbdvb);
    }
    const Real gammas = m->MOSgamma * fshort;
    const Real fbodys = 0.5 * gammas / (2.0 * sqphbs);
    const Real fbody = fbodys + nf / w;
    const Real onfbdy = 1.0 / (1.0 + fbody);
    const Real dfbdvb = fbodys * dfsdvb / fshort - fbodys * dsqdvb / sqphbs;
    const Real qbonco = gammas * sqphbs + nf * phibs / w;
    const Real dqbdvb = gammas * dsqdvb + m->MOSgamma * dfsdvb * sqphbs - nf / w;

    const Real vth = m->MOStype * h->vbiT - eta_s * lvds + qbonco;
    const Real dvtdvd = -eta_s, dvtdvb = dqbdvb;
    const bool nfs = m->MOSnfs != 0.0;
    Real von, xn = 1.0, dxndvb = 0.0, dvodvd = 0.0, dvodvb = 0.0;
    if (nfs) {
        xn = 1.0 + kCharge * m->MOSnfs * 1e4 * Leff * w / h->coxWL + qbonco / (2.0 * phibs);
        dxndvb = dqbdvb / (2.0 * phibs) - qbonco * dsqdvb / (phibs * sqphbs);
        von = vth + vt * xn;
        dvodvd = dvtdvd;
        dvodvb = dvtdvb + vt * dxndvb;
    } else {
        von = vth;
        if (vgs <= von) {
            o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
            o->vdsat = 0.0;
            o->von = von;
            h->region = 1;
            return;
        }
    }
    o->von = von;
    const Real vgsx = std::max(vgs, von);
    const Real vgst = vgsx - vth;

    const Real onfg = 1.0 + m->MOStheta * vgst;
    const Real fgate = 1.0 / onfg;
    const Real dfgdvg = -m->MOStheta * fgate * fgate;
    const Real dfgdvd = -dfgdvg * dvtdvd;
    const Real dfgdvb = -dfgdvg * dvtdvb;

    Real vdsat = vgst * onfbdy, dvsdvg, dvsdvb, onvdsc = 0.0;
    if (m->MOSvmax <= 0.0) {
        dvsdvg = onfbdy;
        dvsdvb = -dvsdvg * dvtdvb - vdsat * dfbdvb * onfbdy;
    } else {
        const Real vdsc = Leff * m->MOSvmax / (h->u0T * 1e-4 * fgate);
        onvdsc = 1.0 / vdsc;
        const Real a = vgst * onfbdy;
        const Real b = std::sqrt(a * a + vdsc * vdsc);
        vdsat = a + vdsc - b;
        const Real dvsdga = (1.0 - a / b) * onfbdy;
        dvsdvg = dvsdga - (1.0 - vdsc / b) * vdsc * dfgdvg * onfg;
        dvsdvb = -dvsdvg * dvtdvb - a * dvsdga * dfbdvb;
    }
    const Real dvsdvd = -dvsdvg * dvtdvd;
    o->vdsat = vdsat;

    const Real vdsx = std::min(lvds, vdsat);
    if (vdsx == 0.0) {
        o->cdrain = o->gm = o->gmbs = 0.0;
        o->gds = B * fgate * vgst;
        if (nfs && vgs < von) o->gds *= std::exp((vgs - von) / (vt * xn));
        return;
    }

    const Real cdnorm = (vgst - 0.5 * (1.0 + fbody) * vdsx) * vdsx;
    const Real cd1 = B * cdnorm;
    const Real Bf = B * fgate;
    Real cdrain = Bf * cdnorm;
    Real gm = Bf * vdsx + dfgdvg * cd1;
    Real gds = Bf * (vgst - (1.0 + fbody + dvtdvd) * vdsx) + dfgdvd * cd1;
    Real gmbs = Bf * (-dvtdvb - 0.5 * dfbdvb * vdsx) * vdsx;

    Real fdrain = 0.0, dfddvg = 0.0, dfddvd = 0.0, dfddvb = 0.0;
    if (m->MOSvmax != 0.0) {
        fdrain = 1.0 / (1.0 + vdsx * onvdsc);
        const Real fd2 = fdrain * fdrain;
        const Real argf = fd2 * vdsx * onvdsc * onfg;
        dfddvg = -dfgdvg * argf;
        dfddvd = -dfgdvd * argf - fd2 * onvdsc;
        dfddvb = -dfgdvb * argf;
        gm = fdrain * gm + dfddvg * cdrain;
        gds = fdrain * gds + dfddvd * cdrain;
        gmbs = fdrain * gmbs + dfddvb * cdrain;
        cdrain = fdrain * cdrain;
    }

    // Channel-length modulation.
    const Real kappa = m->MOSkappa, alpha = m->MOSalpha;
    Real delxl = 0.0, dldvd = 0.0, ddldvd = 0.0, ddldvg = 0.0, ddldvb = 0.0, g0 = 0.0;
    bool modulate = true;
    if (lvds <= vdsat) {
        if (m->MOSvmax <= 0.0 && alpha != 0.0) {
            h->region = 3;
            const Real r = lvds / vdsat;
            const Real s = std::sqrt(kappa * alpha * vdsat / 8.0);
            delxl = r * r * r * r * s;
            dldvd = 4.0 * s * r * r * r / vdsat;
            ddldvd = -dldvd;
        } else {
            h->region = 2;
            modulate = false;
        }
    } else if (m->MOSvmax <= 0.0) {
        const Real d = (lvds - vdsat) + vdsat / 8.0;
        delxl = std::sqrt(kappa * alpha * d);
        dldvd = d > 0.0 ? 0.5 * delxl / d : 0.0;
        ddldvd = -dldvd;
    } else if (alpha == 0.0) {
        modulate = false;
    } else {
        const Real gdsat = std::max<Real>(1e-12, cdrain * (1.0 - fdrain) * onvdsc);
        const Real gdoncd = gdsat / cdrain;
        const Real gdonfd = gdsat / (1.0 - fdrain);
        const Real gdonfg = gdsat * onfg;
        const Real dgdvg = gdoncd * gm - gdonfd * dfddvg + gdonfg * dfgdvg;
        const Real dgdvd = gdoncd * gds - gdonfd * dfddvd + gdonfg * dfgdvd;
        const Real dgdvb = gdoncd * gmbs - gdonfd * dfddvb + gdonfg * dfgdvb;
        const Real emax = kappa * cdrain / (Leff * gdsat);
        const Real emoncd = emax / cdrain;
        const Real emongd = emax / gdsat;
        const Real demdvg = emoncd * gm - emongd * dgdvg;
        const Real demdvd = emoncd * gds - emongd * dgdvd;
        const Real demdvb = emoncd * gmbs - emongd * dgdvb;
        const Real arga = 0.5 * emax * alpha;
        const Real argc = kappa * alpha;
        const Real argb = std::sqrt(arga * arga + argc * (lvds - vdsat));
        delxl = argb - arga;
        Real dldem = 0.0;
        if (argb > 0.0) {
            dldvd = argc / (2.0 * argb);
            dldem = 0.5 * (arga / argb - 1.0) * alpha;
        }
        ddldvg = dldem * demdvg;
        ddldvd = dldem * demdvd - dldvd;
        ddldvb = dldem * demdvb;
    }
    if (modulate) {
        if (delxl > 0.5 * Leff) {
            delxl = Leff - Leff * Leff / (4.0 * delxl);
            const Real f = 4.0 * (Leff - delxl) * (Leff - delxl) / (Leff * Leff);
            ddldvg *= f;
            ddldvd *= f;
            ddldvb *= f;
            dldvd *= f;
        }
        const Real xlfact = 1.0 / (1.0 - delxl / Leff);
        cdrain *= xlfact;
        const Real diddl = cdrain / (Leff - delxl);
        g0 = diddl * ddldvd;
        gm = xlfact * gm + diddl * ddldvg + g0 * dvsdvg;
        gmbs = xlfact * gmbs + diddl * ddldvb + g0 * dvsdvb;
        gds = xlfact * gds + diddl * dldvd + g0 * dvsdvd;
    }

    if (vgs < von) {
        const Real ondvt = 1.0 / (xn * vt);
        const Real wfact = std::exp((vgs - von) * ondvt);
        const Real gms = gm * wfact;
        cdrain *= wfact;
        const Real gmw = cdrain * ondvt;
        gm = gmw;
        if (lvds > vdsat) gm += g0 * dvsdvg * wfact;
        gds = gds * wfact + (gms - gmw) * dvodvd;
        gmbs = gmbs * wfact + (gms - gmw) * dvodvb - gmw * (vgs - von) * dxndvb / xn;
    }
    o->cdrain = cdrain;
    o->gm = gm;
    o->gds = gds;
    o->gmbs = gmbs;
}

}  // namespace SPICE_NS
