// The level-2 drain current: Grove-Frohman saturation voltage, bulk charge with short-channel
// and narrow-width corrections, weak inversion through fast surface states, field-dependent
// mobility, the velocity-saturation quartic and channel-length modulation with a punch-
// through limit. Currents, conductances and the saturation voltage are clamped to 1e300.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

constexpr Real kCharge = 1.602176462e-19;
constexpr Real kEpsSi = 1.0359431399069999e-10;
constexpr Real kPi = 3.141592653589793;

constexpr int kSig1[4] = {1, -1, 1, -1};
constexpr int kSig2[4] = {1, 1, -1, -1};

// x^3, continued by its tangent above 1e90 so that it stays finite.
inline Real Cube(Real x) {
    if (x > 1e125) return 2.9999999999999994e305;
    if (x > 1e90) return (x - 1e90) * 2.9999999999999996e180 + 9.999999999999998e269;
    return x * x * x;
}

inline Real Clamp(Real x) { return x > 1e300 ? Real(1e300) : x < -1e300 ? Real(-1e300) : x; }

}  // namespace

void MOS2drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* o) {
    const Real phi = h->phiT, Leff = h->Leff, Weff = h->Weff, coxWL = h->coxWL;
    const Real gamma = m->MOSgamma, xd = m->MOSxd, xj = m->MOSxj;
    const Real phiMinVbs = phi - vbs;
    const Real sphi = std::sqrt(phi), sphi3 = phi * sphi;
    Real sarg, dsrgdb, d2sdb2, barg, dbrgdb, d2bdb2;
    if (vbs <= 0.0) {
        sarg = std::sqrt(phiMinVbs);
        dsrgdb = -0.5 / sarg;
        d2sdb2 = 0.5 * dsrgdb / phiMinVbs;
    } else {
        sarg = sphi / (1.0 + 0.5 * vbs / phi);
        const Real t = sarg / sphi3;
        dsrgdb = -0.5 * sarg * t;
        d2sdb2 = -dsrgdb * t;
    }
    if (vds - vbs >= 0.0) {
        barg = std::sqrt(phiMinVbs + vds);
        dbrgdb = -0.5 / barg;
        d2bdb2 = 0.5 * dbrgdb / (phiMinVbs + vds);
    } else {
        barg = sphi / (1.0 + 0.5 * (vbs - vds) / phi);
        const Real t = barg / sphi3;
        dbrgdb = -0.5 * barg * t;
        d2bdb2 = -dbrgdb * t;
    }

    // Narrow-width factor and body charge.
    const Real factor = 0.125 * m->MOSdelta * 2.0 * kPi * kEpsSi * Leff / coxWL;
    const Real eta = 1.0 + factor;
    const Real vbin = m->MOStype * h->vbiT + factor * phiMinVbs;
    Real gamasd, dgddvb, dgdvds, dgddb2;
    if ((gamma > 0.0 || m->MOSnsub > 0.0) && xj > 0.0) {
        const Real argxs = 1.0 + 2.0 * xd * sarg / xj;
        const Real argxd = 1.0 + 2.0 * xd * barg / xj;
        const Real args = std::sqrt(argxs), argd = std::sqrt(argxd);
        const Real hh = 0.5 * xj / Leff;
        gamasd = gamma * (1.0 - hh * (args - 1.0) - hh * (argd - 1.0));
        dgddvb = -gamma * (0.5 * xd * dsrgdb / (Leff * args) + 0.5 * xd * dbrgdb / (Leff * argd));
        dgdvds = 0.5 * gamma * xd * dbrgdb / (Leff * argd);
        const Real dasdb2 = -xd * (d2sdb2 + dsrgdb * dsrgdb * xd / (xj * argxs)) / (Leff * args);
        const Real daddb2 = -xd * (d2bdb2 + dbrgdb * dbrgdb * xd / (xj * argxd)) / (Leff * argd);
        dgddb2 = -0.5 * gamma * (dasdb2 + daddb2);
    } else {
        gamasd = gamma;
        dgddvb = dgdvds = dgddb2 = 0.0;
    }

    // Threshold.
    Real von = vbin + gamasd * sarg;
    const Real vth = von;
    Real vdsat = 0.0;
    const bool nfs = m->MOSnfs != 0.0 && coxWL != 0.0;
    Real xn = 1.0, argg = 0.0;
    if (nfs) {
        const Real cdonco = -(gamasd * dsrgdb + dgddvb * sarg) + factor;
        xn = 1.0 + kCharge * m->MOSnfs * 1e4 * Weff * Leff / coxWL + cdonco;
        von = von + vtj * xn;
        argg = 1.0 / (vtj * xn);
    } else if (vgs <= von) {
        h->region = 1;
        o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
        o->von = von;
        o->vdsat = 0.0;
        return;
    }

    // Bulk-charge quantities and mobility.
    const Real sarg3 = Cube(sarg);
    const Real body = Cube(barg) - sarg3;
    const Real gdbdv = 2.0 * gamasd * (barg * barg * dbrgdb - sarg * sarg * dsrgdb);
    Real dodvbs = -factor + dgddvb * sarg + gamasd * dsrgdb;
    Real dxndvb = 0.0, dxndvd = 0.0, dodvds = 0.0;
    if (nfs) {
        dxndvb = 2.0 * dgddvb * dsrgdb + gamasd * d2sdb2 + dgddb2 * sarg;
        dodvbs = dodvbs + vtj * dxndvb;
        dxndvd = dgdvds * dsrgdb;
        dodvds = dgdvds * sarg + vtj * dxndvd;
    }
    const Real vgst = vgs - von;
    Real ufact = 1.0, ueff = m->MOSu0 * 1e-4, dudvgs = 0.0, dudvbs = 0.0;
    {
        const Real ucf = m->MOSucrit * 100.0 * kEpsSi / m->MOScox;
        if (coxWL > 0.0 && vgst > ucf) {
            ufact = std::exp(m->MOSuexp * std::log(ucf / vgst));
            ueff = m->MOSu0 * 1e-4 * ufact;
            dudvgs = -ufact * m->MOSuexp / vgst;
            dudvbs = m->MOSuexp * ufact * dodvbs / vgst;
        }
    }

    // Grove-Frohman saturation voltage.
    const Real vgsx = nfs ? std::max(vgs, von) : vgs;
    const Real gammad = gamasd / eta;
    Real dsdvgs, dsdvbs;
    if (gammad > 0.0) {
        const Real argv = (vgsx - vbin) / eta + phiMinVbs;
        if (argv <= 0.0) {
            vdsat = 0.0;
            dsdvgs = dsdvbs = 0.0;
        } else {
            const Real arg = std::sqrt(1.0 + 4.0 * argv / (gammad * gammad));
            vdsat = std::max<Real>(0.0, (vgsx - vbin) / eta + gammad * gammad * (1.0 - arg) / 2.0);
            dsdvgs = (1.0 - 1.0 / arg) / eta;
            dsdvbs = (gammad * (1.0 - arg) + 2.0 * argv / (gammad * arg)) / eta * dgddvb +
                     1.0 / arg + factor * dsdvgs;
        }
    } else {
        vdsat = std::max<Real>(0.0, (vgsx - vbin) / eta);
        dsdvgs = 1.0;
        dsdvbs = 0.0;
    }

    // Velocity saturation: the smallest admissible positive root of Baum's quartic.
    if (m->MOSvmax > 0.0) {
        const Real e1 = (vgsx - vbin) / eta + phiMinVbs, e2 = phiMinVbs;
        const Real xv = m->MOSvmax * Leff / ueff;
        const Real a1 = gammad / 0.75, b1 = -2.0 * (e1 + xv), c1 = -2.0 * gammad * xv;
        const Real d1 = 2.0 * e1 * (e2 + xv) - e2 * e2 - 4.0 / 3.0 * gammad * sarg3;
        const Real a = -b1, b = a1 * c1 - 4.0 * d1, c = -d1 * (a1 * a1 - 4.0 * b1) - c1 * c1;
        const Real r = -a * a / 3.0 + b;
        const Real s = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
        const Real p = s * s / 4.0 + r * r * r / 27.0;
        Real y3;
        if (p >= 0.0) {
            const Real sp = std::sqrt(p);
            y3 = std::exp(std::log(std::fabs(-s / 2.0 + sp)) / 3.0) +
                 std::exp(std::log(std::fabs(-s / 2.0 - sp)) / 3.0) - a / 3.0;
        } else {
            const Real ro = std::exp(std::log(std::sqrt(s * s / 4.0 - p)) / 3.0);
            const Real fi = std::atan(-2.0 * std::sqrt(-p) / s);
            y3 = 2.0 * ro * std::cos(fi / 3.0) - a / 3.0;
        }
        const Real a3 = std::sqrt(a1 * a1 / 4.0 - b1 + y3);
        const Real b3 = std::sqrt(y3 * y3 / 4.0 - d1);
        Real best = 0.0;
        bool found = false;
        for (int i = 0; i < 4; i++) {
            const Real a4 = a1 / 2.0 + kSig1[i] * a3;
            const Real b4 = y3 / 2.0 + kSig2[i] * b3;
            const Real delta4 = a4 * a4 / 4.0 - b4;
            if (!(delta4 >= 0.0)) continue;
            const Real sd = std::sqrt(delta4);
            for (const Real x : {-a4 / 2.0 + sd, -a4 / 2.0 - sd}) {
                if (!std::isfinite(x) || !(x > 0.0)) continue;
                const Real poly = (((x + a1) * x + b1) * x + c1) * x + d1;
                if (!(std::fabs(poly) <= 1e-6)) continue;
                if (!found || x < best) {
                    best = x;
                    found = true;
                }
            }
        }
        if (found) vdsat = best * best - phiMinVbs;
    }

    // Channel-length modulation.
    Real xlamda = m->MOSlambda;
    Real dldvgs = 0.0, dldvds = 0.0, dldvbs = 0.0;
    Real bsarg = 0.0, bodys = 0.0, gdbdvs = 0.0;
    if (vds != 0.0) {
        Real dbsrdb;
        if (vbs - vdsat <= 0.0) {
            bsarg = std::sqrt(vdsat + phiMinVbs);
            dbsrdb = -0.5 / bsarg;
        } else {
            bsarg = sphi / (1.0 + 0.5 * (vbs - vdsat) / phi);
            dbsrdb = -0.5 * bsarg * bsarg / sphi3;
        }
        bodys = Cube(bsarg) - sarg3;
        gdbdvs = 2.0 * gamasd * (bsarg * bsarg * dbsrdb - sarg * sarg * dsrgdb);
        bool haveDldsat = false;
        Real dldsat = 0.0;
        if (m->MOSvmax <= 0.0) {
            if (m->MOSnsub != 0.0 && m->MOSlambda <= 0.0) {
                const Real argv = (vds - vdsat) / 4.0;
                const Real sargv = std::sqrt(1.0 + argv * argv);
                xlamda = xd / (Leff * vds) * std::sqrt(argv + sargv);
                dldsat = vds * xlamda / (8.0 * sargv);
                haveDldsat = true;
            }
        } else {
            const Real argv = (vgsx - vbin) / eta - vdsat;
            const Real xdv = xd / std::sqrt(m->MOSneff);
            const Real xlv = m->MOSvmax * xdv / (2.0 * ueff);
            const Real vqchan = argv - gamasd * bsarg;
            const Real dqdsat = -1.0 + gamasd * dbsrdb;
            const Real vl = m->MOSvmax * Leff;
            const Real dfunds = vl * dqdsat - ueff * vqchan;
            const Real dfundg = (vl - ueff * vdsat) / eta;
            const Real dfundb = -vl * (1.0 + dqdsat - factor / eta) +
                                ueff * (gdbdvs - dgddvb * bodys / 1.5) / eta;
            dsdvgs = -dfundg / dfunds;
            dsdvbs = -dfundb / dfunds;
            if (m->MOSnsub != 0.0 && m->MOSlambda <= 0.0) {
                const Real xls = std::sqrt(xlv * xlv + std::max<Real>(0.0, vds - vdsat));
                xlamda = xdv / (Leff * vds) * (xls - xlv);
                dldsat = xdv / (2.0 * xls) / Leff;
                haveDldsat = true;
            }
        }
        if (haveDldsat) {
            dldvgs = dldsat * dsdvgs;
            dldvds = dldsat - xlamda;
            dldvbs = dldsat * dsdvbs;
        }
    }

    // Punch-through limit and effective beta.
    Real xwb = xd * std::sqrt(h->pbT);
    const Real xld = Leff - xwb;
    Real clfact = 1.0 - xlamda * vds;
    dldvds = -xlamda - dldvds;
    Real xleff = Leff * clfact;
    const Real deltal = xlamda * vds * Leff;
    if (m->MOSnsub == 0.0) xwb = 2.5e-7;
    if (xleff < xwb) {
        xleff = xwb / (1.0 + (deltal - xld) / xwb);
        clfact = xleff / Leff;
        const Real f = xleff * xleff / (xwb * xwb);
        dldvgs *= f;
        dldvds *= f;
        dldvbs *= f;
    }
    const Real beta1 = h->beta * ufact / clfact;

    o->von = von;
    if (vds <= 1e-10) {
        o->cdrain = o->gm = o->gmbs = 0.0;
        if (vgs > von)
            o->gds = beta1 * (vgs - vbin - gamasd * sarg);
        else if (!nfs)
            o->gds = 0.0;
        else
            o->gds = beta1 * (von - vbin - gamasd * sarg) * std::exp(argg * (vgs - von));
        o->gds = Clamp(o->gds);
        o->vdsat = vdsat;
        return;
    }
    if (vgs <= von) {
        // Weak inversion (only with fast surface states).
        if (vdsat <= 0.0) {
            o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
            o->vdsat = vdsat;
            return;
        }
        const Real vdson = std::min(vdsat, vds);
        Real bArg = barg, bBody = body, bGdbdv = gdbdv;
        if (vds > vdsat) {
            bArg = bsarg;
            bBody = bodys;
            bGdbdv = gdbdvs;
        }
        const Real cdson = beta1 * ((von - vbin - eta * vdson / 2.0) * vdson - gamasd * bBody / 1.5);
        const Real didvds = beta1 * (von - vbin - eta * vdson - gamasd * bArg);
        Real gdson = -cdson * dldvds / clfact - beta1 * dgdvds * bBody / 1.5;
        if (vds < vdsat) gdson += didvds;
        Real gbson = -cdson * dldvbs / clfact +
                     beta1 * (dodvbs * vdson + factor * vdson - dgddvb * bBody / 1.5 - bGdbdv);
        if (vds > vdsat) gbson += didvds * dsdvbs;
        const Real expg = std::exp(argg * (vgs - von));
        o->cdrain = Clamp(cdson * expg);
        const Real gmw = Clamp(o->cdrain * argg);
        o->gm = Clamp(vds > vdsat ? gmw + didvds * dsdvgs * expg : gmw);
        const Real t = gmw * (vgs - von) / xn;
        o->gds = Clamp(gdson * expg - o->gm * dodvds - t * dxndvd);
        o->gmbs = Clamp(gbson * expg - o->gm * dodvbs - t * dxndvb);
        o->vdsat = vdsat;
        return;
    }
    if (vds <= vdsat) {
        h->region = 2;
        o->cdrain = Clamp(beta1 * ((vgs - vbin - eta * vds / 2.0) * vds - gamasd * body / 1.5));
        o->gm = Clamp(o->cdrain * (dudvgs / ufact - dldvgs / clfact) + beta1 * vds);
        o->gds = Clamp(-o->cdrain * dldvds / clfact +
                       beta1 * (vgs - vbin - eta * vds - gamasd * barg - dgdvds * body / 1.5));
        o->gmbs = Clamp(o->cdrain * (dudvbs / ufact - dldvbs / clfact) -
                        beta1 * (gdbdv + dgddvb * body / 1.5 - factor * vds));
    } else {
        h->region = 3;
        o->cdrain =
            Clamp(beta1 * ((vgs - vbin - eta * vdsat / 2.0) * vdsat - gamasd * bodys / 1.5));
        const Real d = beta1 * (vgs - vbin - eta * vdsat - gamasd * bsarg);
        o->gm = Clamp(o->cdrain * (dudvgs / ufact - dldvgs / clfact) + beta1 * vdsat +
                      d * dsdvgs);
        o->gds = Clamp(-o->cdrain * dldvds / clfact - beta1 * dgdvds * bodys / 1.5);
        o->gmbs = Clamp(o->cdrain * (dudvbs / ufact - dldvbs / clfact) -
                        beta1 * (gdbdvs + dgddvb * bodys / 1.5 - factor * vdsat) + d * dsdvbs);
    }
    o->vdsat = vdsat;
}

}  // namespace SPICE_NS
