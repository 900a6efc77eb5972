// MESFET load: junction voltages by the circuit mode, limiting, the gate junctions, the
// Statz drain current, the Statz gate charge and its integration, the convergence test and
// the stamps, on every load thread.
#include "spice/precision.h"

#include "spice/dev/mes/mesdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// Linearises each MESFET around its present junction voltages and stamps the result. MESload hands
// a thread its instances; LoadOne picks vgs and vgd by circuit mode, limits them, computes
// junction and channel currents, adds the charge currents from MESqggnew, tests convergence, saves
// the state and stamps. State slot 0 holds the present values and slot 1 the previous time point.
// Area scaling is inside the saved values, while the multiplier M enters only at the stamps.
constexpr int kMESentries = 9;

// For an IEEE double this is about -745.4, below which exp rounds to zero anyway, so Exp skips the
// call without changing the result.
constexpr Real kUnderflow =
    Real(std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits) *
        0.6931471805599453 -
    1.0;
inline Real Exp(Real x) { return x < kUnderflow ? Real(0.0) : std::exp(x); }

void LoadOne(sCKTcircuit* ckt, const sMESmodel* m, sMESinstance* z, sQZthreadState* ts) {
    // Must match the nine QZstamp calls at the end, each with two targets: 3 right-hand sides and
    // 15 matrix entries.
    QZmakeRoom(ts, kMESentries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = z->GENstate;
    const int g = z->gate(), dp = z->MESdrainPrime, sp = z->MESsourcePrime;
    const Real A = z->MESarea, M = z->MESm, P = Real(m->MEStype);
    const Real gmin = ckt->CKTgmin, vt = kMESvt0, vto = m->MESthreshold;
    const Real betaA = m->MESbeta * A;
    const Real gdpr = m->MESdrainConduct * A, gspr = m->MESsourceConduct * A;
    const Real csat = m->MESgateSatCur * A;
    const Real alpha = m->MESalpha, lambda = m->MESlModulation, b = m->MESb;

    Real vgs, vgd, cghat = 0.0, cdhat = 0.0;
    bool normal = false, solved = false;
    signed char limited = 0;
    if (mode & INITSMSIG) {
        vgs = s0[st + MESvgs];
        vgd = s0[st + MESvgd];
    } else if (mode & INITTRAN) {
        vgs = s1[st + MESvgs];
        vgd = s1[st + MESvgd];
    } else if ((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) {
        const Real vds = P * z->MESicVDS;
        vgs = P * z->MESicVGS;
        // Initial values of vds = 2 and vgs = -1 on an n-channel device give vgd = -3.
        vgd = vgs - vds;
    } else if ((mode & INITJCT) && !z->MESoff) {
        // Both junctions start equally reverse biased, at -1 V for a source factor of 1, so vds
        // starts at zero.
        vgs = vgd = -ckt->CKTsrcFact;
    } else if ((mode & INITJCT) || ((mode & INITFIX) && z->MESoff)) {
        vgs = vgd = 0.0;
    } else {
        normal = true;
        if (mode & INITPRED) {
            // Copies slots 0 to 7, so the estimates and limits below start from the previous time
            // point. The charge slots are left alone.
            for (int k = 0; k <= MESggd; k++) s0[st + k] = s1[st + k];
            vgs = DEVpred(ckt, st + MESvgs);
            vgd = DEVpred(ckt, st + MESvgd);
        } else {
            const Real* x = ckt->CKTrhsOld;
            vgs = DEVsettled(P * (x[g] - x[sp]), s0[st + MESvgs], z->MESsolved);
            vgd = DEVsettled(P * (x[g] - x[dp]), s0[st + MESvgd], z->MESsolved);
            solved = true;
        }
        const Real delvgs = vgs - s0[st + MESvgs];
        const Real delvgd = vgd - s0[st + MESvgd];
        // Currents expected at the new voltages from the last linearisation, formed before
        // limiting. The change of vds is delvgs - delvgd.
        cghat = s0[st + MEScg] + s0[st + MESggd] * delvgd + s0[st + MESggs] * delvgs;
        cdhat = s0[st + MEScd] + s0[st + MESgm] * delvgs + s0[st + MESgds] * (delvgs - delvgd) -
                s0[st + MESggd] * delvgd;
        const Real vgs0 = s0[st + MESvgs], vgd0 = s0[st + MESvgd];
        // The junction limit comes first, then the limit around the threshold, both against the
        // old voltage. A change by any of the four calls sets limited and forces another
        // iteration.
        vgs = DEVpnjlim(vgs, vgs0, vt, m->MESvcrit, &limited);
        vgd = DEVpnjlim(vgd, vgd0, vt, m->MESvcrit, &limited);
        vgs = DEVfetlim(vgs, vgs0, vto, &limited);
        vgd = DEVfetlim(vgd, vgd0, vto, &limited);
    }
    // Written only now because DEVsettled above needs the value from the previous load.
    z->MESsolved = solved;
    const Real vds = vgs - vgd;

    // Gate junctions over the whole bias range.
    const Real egs = Exp(vgs / vt), egd = Exp(vgd / vt);
    // Each conductance is the derivative of the current below it; gmin keeps it above zero in deep
    // reverse bias.
    Real ggs = csat * egs / vt + gmin, ggd = csat * egd / vt + gmin;
    Real cgs = csat * (egs - 1.0) + gmin * vgs, cgd = csat * (egd - 1.0) + gmin * vgd;
    Real cg = cgs + cgd;

    // The Statz drain current.
    Real cdrain = 0.0, gm = 0.0, gds = 0.0;
    if (vds >= 0.0) {
        const Real vgst = vgs - vto;
        if (vgst > 0.0) {
            const Real prod = 1.0 + lambda * vds, betap = betaA * prod;
            const Real denom = 1.0 + b * vgst, inv = 1.0 / denom;
            // Saturation starts at 3 / alpha. With alpha = 2 that is 1.5 V; at 0.75 V afact is 0.5
            // and lfact 0.875, and at 1.5 V lfact reaches 1, so the two branches join smoothly.
            if (vds >= 3.0 / alpha) {
                cdrain = betap * vgst * vgst * inv;
                // Derivative of vgst² / (1 + b vgst): for b = 1 and vgst = 1 it is 1 · 3 / 4 =
                // 0.75.
                gm = betap * vgst * (1.0 + denom) * inv * inv;
                gds = lambda * betaA * vgst * vgst * inv;
            } else {
                const Real afact = 1.0 - alpha * vds / 3.0;
                const Real lfact = 1.0 - afact * afact * afact;
                cdrain = betap * vgst * vgst * inv * lfact;
                gm = betap * vgst * (1.0 + denom) * inv * inv * lfact;
                gds = betaA * vgst * vgst * inv * (alpha * afact * afact * prod + lfact * lambda);
            }
        }
    } else {
        // Drain and source swap roles, so vgd controls the channel and the current is negative.
        const Real vgst = vgd - vto;
        if (vgst > 0.0) {
            const Real prod = 1.0 - lambda * vds, betap = betaA * prod;
            const Real denom = 1.0 + b * vgst, inv = 1.0 / denom;
            if (-vds >= 3.0 / alpha) {
                cdrain = -betap * vgst * vgst * inv;
                gm = -betap * vgst * (1.0 + denom) * inv * inv;
                // Raising vds at fixed vgs also lowers vgd, which adds the term -gm; gm is
                // negative here.
                gds = lambda * betaA * vgst * vgst * inv - gm;
            } else {
                const Real afact = 1.0 + alpha * vds / 3.0;
                const Real lfact = 1.0 - afact * afact * afact;
                cdrain = -betap * vgst * vgst * inv * lfact;
                gm = -betap * vgst * (1.0 + denom) * inv * inv * lfact;
                gds = betaA * vgst * vgst * inv * (alpha * afact * afact * prod + lfact * lambda) -
                      gm;
            }
        }
    }
    Real cd = cdrain - cgd;

    // The Statz gate charge, split between the two junctions by the bias changes.
    if ((mode & (MODETRAN | INITSMSIG)) || ((mode & MODETRANOP) && (mode & MODEUIC))) {
        const Real czgs = m->MEScapGS * A, czgd = m->MEScapGD * A;
        const Real phib = m->MESgatePot, vcap = 1.0 / alpha;
        const Real vgs1 = s1[st + MESvgs], vgd1 = s1[st + MESvgd];
        Real capgs, capgd, unused1, unused2;
        // The charge at the four pairings of new and old vgs with new and old vgd.
        const Real qgga = MESqggnew(vgs, vgd, phib, vcap, vto, czgs, czgd, &capgs, &capgd);
        const Real qggb = MESqggnew(vgs1, vgd, phib, vcap, vto, czgs, czgd, &unused1, &unused2);
        const Real qggc = MESqggnew(vgs, vgd1, phib, vcap, vto, czgs, czgd, &unused1, &unused2);
        const Real qggd = MESqggnew(vgs1, vgd1, phib, vcap, vto, czgs, czgd, &unused1, &unused2);
        if (mode & INITTRAN) {
            // The voltages equal the previous ones in this mode, so the differences below vanish
            // and only this starting value remains.
            s1[st + MESqgs] = qgga;
            s1[st + MESqgd] = qgga;
        }
        // Each junction takes the mean of its change at the new and at the old voltage of the
        // other. Charges a, b, c, d of 10, 7, 8, 4 give 3.5 and 2.5, together the full change of
        // 6.
        s0[st + MESqgs] = s1[st + MESqgs] + 0.5 * (qgga - qggb + qggc - qggd);
        s0[st + MESqgd] = s1[st + MESqgd] + 0.5 * (qgga - qggc + qggb - qggd);
        if (!((mode & MODETRANOP) && (mode & MODEUIC))) {
            if (mode & INITSMSIG) {
                // The charge slots now hold capacitances for AC and noise. Returning here leaves
                // the saved conductances as they were and stamps nothing.
                s0[st + MESqgs] = capgs;
                s0[st + MESqgd] = capgd;
                return;
            }
            if (mode & INITTRAN) {
                s1[st + MESqgs] = s0[st + MESqgs];
                s1[st + MESqgd] = s0[st + MESqgd];
            }
            Real geq, ceq;
            // ceq goes unused: the capacitor current is added to cg, cd and cgd, and the stamps
            // derive the constant part from those totals.
            NIintegrate(ckt, &geq, &ceq, capgs, st + MESqgs);
            ggs += geq;
            NIintegrate(ckt, &geq, &ceq, capgd, st + MESqgd);
            ggd += geq;
            cg += s0[st + MEScqgs] + s0[st + MEScqgd];
            cd -= s0[st + MEScqgd];
            cgd += s0[st + MEScqgd];
            if (mode & INITTRAN) {
                s1[st + MEScqgs] = s0[st + MEScqgs];
                s1[st + MEScqgd] = s0[st + MEScqgd];
            }
        }
    }

    // Convergence; the initialisation modes form no prediction and count as not converged.
    if (!((mode & INITFIX) && (mode & MODEUIC))) {
        // With reltol = 1e-3, currents near 1 mA may differ by about 1 uA plus abstol.
        const Real reltol = ckt->CKTreltol, abstol = ckt->CKTabstol;
        const bool gateOk =
            std::fabs(cghat - cg) < reltol * std::max(std::fabs(cghat), std::fabs(cg)) + abstol;
        const bool drainOk =
            std::fabs(cdhat - cd) <= reltol * std::max(std::fabs(cdhat), std::fabs(cd)) + abstol;
        if (!normal || limited || !gateOk || !drainOk) {
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = z;
        }
    }

    // The limited voltages are saved, so they are the reference for the next iteration.
    s0[st + MESvgs] = vgs;
    s0[st + MESvgd] = vgd;
    s0[st + MEScg] = cg;
    s0[st + MEScd] = cd;
    s0[st + MESgm] = gm;
    s0[st + MESgds] = gds;
    s0[st + MESggs] = ggs;
    s0[st + MESggd] = ggd;

    Real* rhs = ckt->CKTrhs;
    // Constant part of each branch: current minus conductance times voltage, with P restoring the
    // circuit's sign. cd + cgd gives back the channel current.
    const Real ceqgd = P * (cgd - ggd * vgd);
    const Real ceqgs = P * ((cg - cgd) - ggs * vgs);
    const Real cdreq = P * ((cd + cgd) - gds * vds - gm * vgs);
    // The three right-hand sides sum to zero, as does each matrix row; a changed term needs its
    // counterpart changed too.
    QZstamp(ts, &rhs[g], &rhs[dp], -M * (ceqgs + ceqgd), M * (ceqgd - cdreq));
    QZstamp(ts, &rhs[sp], z->MESdrainDrainPrimePtr, M * (cdreq + ceqgs), -M * gdpr);
    QZstamp(ts, z->MESgateDrainPrimePtr, z->MESgateSourcePrimePtr, -M * ggd, -M * ggs);
    QZstamp(ts, z->MESsourceSourcePrimePtr, z->MESdrainPrimeDrainPtr, -M * gspr, -M * gdpr);
    QZstamp(ts, z->MESdrainPrimeGatePtr, z->MESdrainPrimeSourcePrimePtr, M * (gm - ggd),
            -M * (gds + gm));
    QZstamp(ts, z->MESsourcePrimeGatePtr, z->MESsourcePrimeSourcePtr, -M * (ggs + gm),
            -M * gspr);
    QZstamp(ts, z->MESsourcePrimeDrainPrimePtr, z->MESdrainDrainPtr, -M * gds, M * gdpr);
    QZstamp(ts, z->MESgateGatePtr, z->MESsourceSourcePtr, M * (ggs + ggd), M * gspr);
    QZstamp(ts, z->MESdrainPrimeDrainPrimePtr, z->MESsourcePrimeSourcePrimePtr,
            M * (gdpr + gds + ggd), M * (gspr + gds + gm + ggs));
}

}  // namespace

// veff1 is a smooth maximum of vgs and vgd, veff2 a smooth minimum. For vgs = 0, vgd = -0.3 and
// vcap = 0.4, veroot is 0.5, giving 0.1 and -0.4. vcap must not be zero, or equal voltages would
// divide by zero in cfact.
Real MESqggnew(Real vgs, Real vgd, Real phib, Real vcap, Real vto, Real cgs, Real cgd,
               Real* capGS, Real* capGD) {
    constexpr Real vmax = 0.5;
    const Real veroot = std::sqrt((vgs - vgd) * (vgs - vgd) + vcap * vcap);
    const Real veff1 = 0.5 * (vgs + vgd + veroot);
    const Real veff2 = veff1 - veroot;
    const Real vnroot = std::sqrt((veff1 - vto) * (veff1 - vto) + 0.04);
    // A smooth maximum of veff1 and vto; where they are equal it lies 0.1 above vto.
    Real vnew1 = 0.5 * (veff1 + vto + vnroot);
    Real ext = 0.0;
    // Above vmax the charge continues as a straight line with the slope reached there, which keeps
    // the root below real. This needs phib above 0.5.
    if (vnew1 >= vmax) {
        ext = (vnew1 - vmax) / std::sqrt(1.0 - vmax / phib);
        vnew1 = vmax;
    }
    const Real qroot = std::sqrt(1.0 - vnew1 / phib);
    const Real charge = cgs * (2.0 * phib * (1.0 - qroot) + ext) + cgd * veff2;
    const Real par1 = 0.5 * (1.0 + (veff1 - vto) / vnroot) * cgs / qroot;
    const Real cfact = (vgs - vgd) / veroot;
    // Shares of vgs and vgd in veff1, which sum to 1 and swap for veff2; equal voltages give 0.5
    // each.
    const Real cplus = 0.5 * (1.0 + cfact);
    const Real cminus = cplus - cfact;
    *capGS = par1 * cplus + cgd * cminus;
    *capGD = par1 * cminus + cgd * cplus;
    return charge;
}

void MESload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sMESinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sMESinstance* z) {
        LoadOne(ckt, static_cast<const sMESmodel*>(z->GENmodPtr), z, ts);
    });
}

}  // namespace SPICE_NS
