// The level-6 MOSFET load on every load thread (branch voltages by the circuit mode, bypass,
// limiting, the bulk junctions, the power-law drain current, the junction and Meyer charges,
// integration, the stamps) and its convergence test.
#include "spice/precision.h"

#include "spice/dev/mos6/mos6defs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mosdepletion.h"
#include "spice/dev/devsup/mosstamps.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Evaluates each device at a trial bias and stamps its linearised currents and charges into the
// circuit equations, then judges whether the new solution agrees with that linearisation. LoadOne
// picks branch voltages, either keeps the last operating values or limits the voltages and
// recomputes, and leaves results in the instance and in state vector 0. MOS6convTest must follow a
// load, because it reads those stored conductances, currents and voltages. Predicted serves both
// the bypass decision and the convergence test, so the two extrapolate currents in the same way.
constexpr Real kKoverQ = 8.617342301212761e-05;
constexpr int kMOS6entries = 14;

// One bulk junction: current and conductance (gmin in the conductance only); the exponent is
// capped so that a large forward voltage stays finite.
void Junction(Real is, Real v, Real vt, Real gmin, Real* c, Real* g) {
    // Reverse bias uses a straight line of slope is/vt, so the current keeps growing with reverse
    // voltage instead of levelling off at -is. Both branches give zero current and the conductance
    // is/vt + gmin at v = 0, so they join without a step.
    if (v <= 0.0) {
        *g = is / vt;
        *c = *g * v;
        *g += gmin;
    } else {
        // The cap holds e near 1e299, within double range. Past it the current stays constant
        // while the conductance keeps its large capped value.
        const Real e = std::exp(std::min<Real>(690.0, v / vt));
        *g = is * e / vt + gmin;
        *c = is * (e - 1.0);
    }
}

// a^-m of the depletion charge; grading 0.5 by a square root.
inline Real PowNeg(Real a, Real m) { return m == 0.5 ? 1.0 / std::sqrt(a) : std::pow(a, -m); }

// Depletion charge and capacitance of one bulk junction at v: the power law below the knee
// fc pb, its quadratic continuation above.
void DepletionCharge(const sMOS6model* m, const sMOS6instance* h, Real v, Real cz, Real czsw,
                     Real f2, Real f3, Real f4, Real* q, Real* cap) {
    // With no junction capacitance the powers and logarithms are skipped, but both outputs are
    // still written, since the caller integrates the charge slot.
    if (cz == 0.0 && czsw == 0.0) {
        *q = 0.0;
        *cap = 0.0;
        return;
    }
    // Below the knee arg stays positive as long as depCapT is less than pbT, which the negative
    // powers and the logarithm both need.
    if (v < h->depCapT) {
        const Real arg = 1.0 - v / h->pbT;
        const Real sarg = PowNeg(arg, m->mj), sargsw = PowNeg(arg, m->mjsw);
        // Integral of the capacitance law from 0 to v, in units of pbT. As the grading nears 1 the
        // quotient becomes 0/0, so its limit -log(arg) is used. For v = -3 pbT and grading 0.5,
        // arg is 4 and s is 0.5, giving (1 - 2) / 0.5 = -2, and the capacitance is half its
        // zero-bias value.
        auto factor = [arg](Real grading, Real s) {
            return std::fabs(1.0 - grading) > 1e-5 ? (1.0 - arg * s) / (1.0 - grading)
                                                   : -std::log(arg);
        };
        *q = h->pbT * (cz * factor(m->mj, sarg) + czsw * factor(m->mjsw, sargsw));
        *cap = cz * sarg + czsw * sargsw;
    } else {
        *q = f4 + v * (f2 + v * f3 / 2.0);
        *cap = f2 + f3 * v;
    }
}

// The power-law drain current in the orientation with vdx >= 0 (vgx, vbx the gate and bulk
// voltages against the acting source).
struct sMOS6drain {
    // All values are type-normalised and refer to the acting source; the caller puts back the
    // channel direction and the polarity.
    Real cdrain, gm, gds, gmbs, von, vdsat;
};

// Forms the saturation current and its slopes first, then scales them down when vdx is below
// vdsat. The caller must exchange source and drain beforehand so that vdx is not negative.
sMOS6drain DrainCurrent(const sMOS6model* m, const sMOS6instance* h, Real betac, Real vgx,
                        Real vdx, Real vbx) {
    sMOS6drain o{};
    const Real phiT = h->phiT;
    const Real sarg = MOSdepletionRoot(phiT, vbx);
    o.von = m->type * h->vbiT + m->gamma * sarg - m->gamma1 * vbx;
    const Real vgon = vgx - o.von;
    // In cutoff only von is filled in; the current, conductances and vdsat keep the zeros of the
    // initialiser. The return also keeps the logarithm and the divisions by vgon away from zero
    // and negative values.
    if (vgon <= 0.0) return o;
    Real dvon = 0.0;
    // dvon is how fast the threshold falls as the bulk voltage rises, so dvon times gm is the body
    // part of gmbs. The test on sarg avoids a division by zero once the depletion root has
    // vanished.
    if (sarg > 0.0)
        dvon = m->gamma1 + m->gamma / (2.0 * (vbx <= 0.0 ? sarg : std::sqrt(phiT)));
    // One logarithm serves both powers. At an overdrive of 1 V it is 0, leaving vdsat = kv and
    // idsat = betac; at 2 V with nc = 2, idsat is 4 betac.
    const Real L = std::log(vgon);
    o.vdsat = m->kv * std::exp(m->nv * L);
    const Real idsat = betac * std::exp(m->nc * L);
    const Real lambda = m->lambda0 - m->lambda1 * vbx;
    o.cdrain = idsat * (1.0 + lambda * vdx);
    o.gm = m->nc * o.cdrain / vgon;
    o.gds = lambda * idsat + m->sigma * o.gm;
    o.gmbs = dvon * o.gm - idsat * m->lambda1 * vdx;
    // The factor f = r (2 - r) is 0 at vdx = 0 and 1 at vdsat, where its slope 2 (1 - r) is 0, so
    // current and conductances meet the saturation values there. Half way, r = 0.5 gives f = 0.75.
    // As vdx is not negative, entering here implies vdsat > 0, so the division is sound.
    if (vdx < o.vdsat) {
        const Real r = vdx / o.vdsat;
        const Real f = r * (2.0 - r);
        // Change of r with the overdrive: vdsat grows as the power nv of vgon, so r shrinks when
        // the gate rises at fixed vdx.
        const Real dr = -m->nv * r / vgon;
        // Must use the unscaled saturation current, so it is formed before cdrain is multiplied by
        // f below.
        const Real hh = 2.0 * (1.0 - r) * o.cdrain;
        o.gds = hh * (dr * m->sigma + 1.0 / o.vdsat) + f * o.gds;
        o.gmbs = f * o.gmbs + dvon * dr * hh;
        o.gm = f * o.gm + dr * hh;
        o.cdrain = f * o.cdrain;
    }
    return o;
}

// The drain and bulk currents that the last load's operating values predict for the changes
// of the junction voltages against its own. The companion conductances of the junction
// charges are left out: that part of the current is linear in the voltages, so the Newton
// solution meets it exactly, and its change under the rounding of the node voltages (the
// companion of 1 nF at a 1 fs step is 2e6 S) would hold the test above the tolerance at any
// step short enough to follow an edge.
struct sMOS6predicted {
    // cd is the drain current with the bulk-drain junction current already subtracted; cb is the
    // sum of both junction currents.
    Real cd, cb;
};

sMOS6predicted Predicted(const sMOS6instance* h, Real delvbs, Real delvbd, Real delvgs,
                         Real delvds, Real delvgd) {
    const Real gbd = h->gbd - h->gcbd, gbs = h->gbs - h->gcbs;
    // With source and drain exchanged, the gate acts through its voltage to the drain, so gm
    // multiplies delvgd and enters with a minus sign.
    const Real cd = h->mode >= 0
                        ? h->cd - gbd * delvbd + h->gmbs * delvbs + h->gm * delvgs +
                              h->gds * delvds
                        : h->cd - (gbd - h->gmbs) * delvbd - h->gm * delvgd + h->gds * delvds;
    return {cd, h->cbs + h->cbd + gbd * delvbd + gbs * delvbs};
}

// Runs one Newton pass for one device. The order matters: voltage changes are measured against
// state 0 before the new voltages overwrite it, and the charges need the final, limited voltages.
// On bypass everything up to the gate capacitances is kept from the last load, yet the device is
// still stamped.
void LoadOne(sCKTcircuit* ckt, const sMOS6model* m, sMOS6instance* h, sQZthreadState* ts) {
    QZmakeRoom(ts, kMOS6entries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    const Real* s2 = ckt->CKTstates[2];
    const int st = h->GENstate;
    const Real type = m->type;
    const Real gmin = ckt->CKTgmin;
    const bool off = h->off();
    const bool uicStart = CKTuicStart(mode);  // the initial conditions are the bias
    const int g = h->gNode(), b = h->bNode();
    const int dp = h->dNodePrime, sp = h->sNodePrime;
    signed char limited = 0;

    const Real vt = h->temp * kKoverQ;
    const Real Leff = h->l - 2.0 * m->ld;
    Real isD, isS;
    // The current density is used only when both areas are nonzero; if either is missing, both
    // junctions take the total current isT.
    if (h->jsT != 0.0 && h->ad != 0.0 && h->as != 0.0) {
        isD = h->jsT * h->ad;
        isS = h->jsT * h->as;
    } else {
        isD = isS = h->isT;
    }
    const Real betac = h->kcT * h->w / Leff;
    const Real cgso = m->cgso * h->w, cgdo = m->cgdo * h->w, cgbo = m->cgbo * Leff;
    const Real coxWL = m->cox * Leff * h->w;

    // Branch voltages.
    Real vbs, vgs, vds, vbd, vgd, vgb;
    Real cdrain = 0.0, von = 0.0, vdsat = 0.0;
    bool bypassed = false;
    // Devices with a usable previous bias go this way. An off device in an INITFIX pass falls to
    // the other branch and is held at zero bias.
    if ((mode & (INITFLOAT | INITSMSIG | INITTRAN | INITPRED)) || ((mode & INITFIX) && !off)) {
        if (mode & (INITTRAN | INITPRED)) {
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            // Extrapolates linearly through the last two time points and also copies the latest
            // one into state 0, so that the changes and the limiting below are measured from it.
            // With a step half the previous one, 0.8 V then 1.0 V predicts 1.5 * 1.0 - 0.5 * 0.8 =
            // 1.1 V.
            auto predict = [&](int slot) {
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            vbs = predict(MOS6vbs);
            vgs = predict(MOS6vgs);
            vds = predict(MOS6vds);
            s0[st + MOS6vbd] = s0[st + MOS6vbs] - s0[st + MOS6vds];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vbs = type * (x[b] - x[sp]);
            vgs = type * (x[g] - x[sp]);
            vds = type * (x[dp] - x[sp]);
        }
        vbd = vbs - vds;
        vgd = vgs - vds;
        // The gate-drain voltage has no state slot of its own and is rebuilt from two that have.
        const Real vgdo = s0[st + MOS6vgs] - s0[st + MOS6vds];
        const Real delvbs = vbs - s0[st + MOS6vbs];
        const Real delvbd = vbd - s0[st + MOS6vbd];
        const Real delvgs = vgs - s0[st + MOS6vgs];
        const Real delvds = vds - s0[st + MOS6vds];
        const Real delvgd = vgd - vgdo;
        const sMOS6predicted hat = Predicted(h, delvbs, delvbd, delvgs, delvds, delvgd);
        const Real cdhat = hat.cd, cbhat = hat.cb;

        // Nothing moved since the last load: its operating values stand (the extended
        // build evaluates every instance in every pass).
        if (!Build::kExtended && !(mode & (INITSMSIG | INITTRAN | INITPRED)) && ckt->CKTbypass) {
            const Real rel = ckt->CKTreltol, abs = ckt->CKTabstol, vntol = ckt->CKTvoltTol;
            // vntol sits inside the product with rel, so it only sets a tiny floor: with rel 1e-3
            // and vntol 1e-6, a voltage resting at 0 may move by less than 1e-9 V.
            auto still = [&](Real del, Real now, Real slot) {
                return std::fabs(del) < rel * std::max(std::fabs(now), std::fabs(slot) + vntol);
            };
            const Real cb = h->cbs + h->cbd;
            if (std::fabs(cbhat - cb) < rel * (std::max(std::fabs(cbhat), std::fabs(cb)) + abs) &&
                still(delvbs, vbs, s0[st + MOS6vbs]) && still(delvbd, vbd, s0[st + MOS6vbd]) &&
                still(delvgs, vgs, s0[st + MOS6vgs]) && still(delvds, vds, s0[st + MOS6vds]) &&
                std::fabs(cdhat - h->cd) <
                    rel * std::max(std::fabs(cdhat), std::fabs(h->cd)) + abs) {
                // The stored voltages replace the new ones because the kept currents and
                // conductances belong to them; stamping with the new ones would shift the
                // linearisation.
                vbs = s0[st + MOS6vbs];
                vbd = s0[st + MOS6vbd];
                vgs = s0[st + MOS6vgs];
                vds = s0[st + MOS6vds];
                vgd = vgs - vds;
                vgb = vgs - vbs;
                // Undoes cd = mode * cdrain - cbd. A junction charging current cancels in the sum,
                // since it was added to cbd and taken from cd.
                cdrain = h->mode * (h->cd + h->cbd);
                bypassed = true;
            }
        }
        if (!bypassed) {
            const Real vonN = type * h->von;
            // The sign of the last vds tells which end acted as source, and the gate voltage to
            // that end is limited. vds is then rebuilt from the limited gate voltage and limited
            // itself, and the other gate voltage follows, so vgd = vgs - vds holds throughout.
            if (s0[st + MOS6vds] >= 0.0) {
                vgs = DEVfetlim(vgs, s0[st + MOS6vgs], vonN, &limited);
                vds = DEVlimvds(vgs - vgd, s0[st + MOS6vds], &limited);
                vgd = vgs - vds;
            } else {
                vgd = DEVfetlim(vgd, vgdo, vonN, &limited);
                vds = -DEVlimvds(-(vgs - vgd), -s0[st + MOS6vds], &limited);
                vgs = vgd + vds;
            }
            // Only the junction at the acting source is limited, by the sign of the new vds; the
            // other follows from vds, so the three voltages stay consistent.
            if (vds >= 0.0) {
                vbs = DEVpnjlim(vbs, s0[st + MOS6vbs], vt, h->vcritS, &limited);
                vbd = vbs - vds;
            } else {
                vbd = DEVpnjlim(vbd, s0[st + MOS6vbd], vt, h->vcritD, &limited);
                vbs = vbd + vds;
            }
        }
    } else {
        if (((mode & INITJCT) || uicStart) && !off) {
            vds = type * h->icvds;
            vgs = type * h->icvgs;
            vbs = type * h->icvbs;
            // Initial conditions that are all zero are replaced by a start with the gate at vtoT
            // and the bulk 1 V reverse biased. They are taken literally only when MODEUIC is set
            // without any of the three listed analysis modes.
            if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
                ((mode & (MODETRAN | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
                vbs = -1.0;
                vgs = type * h->vtoT;
                vds = 0.0;
            }
        } else {
            vbs = vgs = vds = 0.0;
        }
    }
    if (!bypassed) {
        vbd = vbs - vds;
        vgd = vgs - vds;
    }
    vgb = vgs - vbs;

    if (!bypassed) {
        // Bulk junctions.
        Junction(isS, vbs, vt, gmin, &h->cbs, &h->gbs);
        Junction(isD, vbd, vt, gmin, &h->cbd, &h->gbd);

        // Drain current in the orientation of the channel.
        h->mode = vds >= 0.0 ? 1 : -1;
        // Reverse conduction swaps the roles of source and drain: vgs = 1 and vds = -2 are
        // evaluated as a gate voltage of 3 and a drain voltage of 2.
        const sMOS6drain r = h->mode > 0 ? DrainCurrent(m, h, betac, vgs, vds, vbs)
                                         : DrainCurrent(m, h, betac, vgd, -vds, vbd);
        cdrain = r.cdrain;
        h->gm = r.gm;
        h->gds = r.gds;
        h->gmbs = r.gmbs;
        von = r.von;
        vdsat = r.vdsat;
        // Kept in the device's own polarity, which is why the limiting above multiplies it by type
        // again.
        h->von = type * von;
        h->vdsat = type * vdsat;
        h->cd = h->mode * cdrain - h->cbd;

        // Junction charges.
        h->gcbd = h->gcbs = 0.0;
        if ((mode & (MODETRAN | MODETRANOP | INITSMSIG)) || uicStart) {
            Real capbs, capbd;
            DepletionCharge(m, h, vbs, h->czbs, h->czbssw, h->f2s, h->f3s, h->f4s,
                            &s0[st + MOS6qbs], &capbs);
            DepletionCharge(m, h, vbd, h->czbd, h->czbdsw, h->f2d, h->f3d, h->f4d,
                            &s0[st + MOS6qbd], &capbd);
            // The charges just written to state 0 are integrated here, and the resulting current
            // is read from the slot after each charge. The charge conductance goes into gbd and
            // gbs for the stamps and is also kept apart in gcbd and gcbs so that Predicted can
            // subtract it.
            if (mode & MODETRAN) {
                Real geq;
                NIintegrate(ckt, &geq, capbd, st + MOS6qbd);
                h->gcbd = geq;
                h->gbd += geq;
                h->cbd += s0[st + MOS6cqbd];
                h->cd -= s0[st + MOS6cqbd];
                NIintegrate(ckt, &geq, capbs, st + MOS6qbs);
                h->gcbs = geq;
                h->gbs += geq;
                h->cbs += s0[st + MOS6cqbs];
            }
            h->capbd = capbd;
            h->capbs = capbs;
        }

        // A limited voltage means the device was not evaluated at the solver's bias, so another
        // iteration is requested, except for an off device in the INITFIX and INITSMSIG passes.
        if (limited && (!off || !(mode & (INITFIX | INITSMSIG)))) {
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = h;
        }

        // These are the voltages actually evaluated, after limiting; the next pass and the
        // convergence test measure their changes from them.
        s0[st + MOS6vbs] = vbs;
        s0[st + MOS6vbd] = vbd;
        s0[st + MOS6vgs] = vgs;
        s0[st + MOS6vds] = vds;
    }

    // Meyer gate capacitances and charges.
    Real capgs = 0.0, capgd = 0.0, capgb = 0.0;
    if (bypassed) {
        if (mode & (MODETRAN | MODETRANOP)) {
            capgs = s0[st + MOS6capgs] + s1[st + MOS6capgs] + cgso;
            capgd = s0[st + MOS6capgd] + s1[st + MOS6capgd] + cgdo;
            capgb = s0[st + MOS6capgb] + s1[st + MOS6capgb] + cgbo;
        }
    } else if ((mode & (MODETRAN | MODETRANOP | INITSMSIG)) || uicStart) {
        // In reverse conduction both the voltages and the output slots are exchanged, so capgs
        // always ends up describing the real source side.
        if (h->mode > 0)
            DEVqmeyer(vgs, vgd, von, vdsat, &s0[st + MOS6capgs], &s0[st + MOS6capgd],
                      &s0[st + MOS6capgb], h->phiT, coxWL);
        else
            DEVqmeyer(vgd, vgs, von, vdsat, &s0[st + MOS6capgd], &s0[st + MOS6capgs],
                      &s0[st + MOS6capgb], h->phiT, coxWL);
        const Real vgs1 = s1[st + MOS6vgs];
        const Real vgd1 = vgs1 - s1[st + MOS6vds];
        const Real vgb1 = vgs1 - s1[st + MOS6vbs];
        // Without an earlier time point the half-capacitance is doubled. In a transient the halves
        // of the two points are added, which averages the full values: 2 fF and 3 fF give 5 fF,
        // the mean of 4 and 6. The overlap part is added whole.
        if ((mode & (MODETRANOP | INITSMSIG)) || uicStart) {
            capgs = 2.0 * s0[st + MOS6capgs] + cgso;
            capgd = 2.0 * s0[st + MOS6capgd] + cgdo;
            capgb = 2.0 * s0[st + MOS6capgb] + cgbo;
        } else {
            capgs = s0[st + MOS6capgs] + s1[st + MOS6capgs] + cgso;
            capgd = s0[st + MOS6capgd] + s1[st + MOS6capgd] + cgdo;
            capgb = s0[st + MOS6capgb] + s1[st + MOS6capgb] + cgbo;
        }
        if (mode & (INITTRAN | INITPRED)) {
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            for (int slot : {MOS6qgs, MOS6qgd, MOS6qgb})
                s0[st + slot] = (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
        } else if (mode & MODETRAN) {
            // The capacitance varies with bias, so charge is accumulated as the averaged
            // capacitance times the voltage change since the last time point, not as capacitance
            // times voltage.
            s0[st + MOS6qgs] = (vgs - vgs1) * capgs + s1[st + MOS6qgs];
            s0[st + MOS6qgd] = (vgd - vgd1) * capgd + s1[st + MOS6qgd];
            s0[st + MOS6qgb] = (vgb - vgb1) * capgb + s1[st + MOS6qgb];
        } else {
            s0[st + MOS6qgs] = vgs * capgs;
            s0[st + MOS6qgd] = vgd * capgd;
            s0[st + MOS6qgb] = vgb * capgb;
        }
    }

    // Companion values of the gate charges.
    Real gcgs = 0.0, ceqgs = 0.0, gcgd = 0.0, ceqgd = 0.0, gcgb = 0.0, ceqgb = 0.0;
    // The first transient pass is left out, so the gate charges then contribute no conductance or
    // current to the stamps.
    if ((mode & MODETRAN) && !(mode & INITTRAN)) {
        if (capgs == 0.0) s0[st + MOS6cqgs] = 0.0;
        if (capgd == 0.0) s0[st + MOS6cqgd] = 0.0;
        if (capgb == 0.0) s0[st + MOS6cqgb] = 0.0;
        NIintegrate(ckt, &gcgs, &ceqgs, capgs, st + MOS6qgs);
        NIintegrate(ckt, &gcgd, &ceqgd, capgd, st + MOS6qgd);
        NIintegrate(ckt, &gcgb, &ceqgb, capgb, st + MOS6qgb);
        const Real ag0 = ckt->CKTag[0];
        // Recasts the source term for a conductance multiplying the voltage. The accumulated
        // charge is not capacitance times voltage, so the ag0 q part has to be exchanged for gcgs
        // vgs explicitly.
        ceqgs = ceqgs - gcgs * vgs + ag0 * s0[st + MOS6qgs];
        ceqgd = ceqgd - gcgd * vgd + ag0 * s0[st + MOS6qgd];
        ceqgb = ceqgb - gcgb * vgb + ag0 * s0[st + MOS6qgb];
    }

    // Stamps.
    Real* rhs = ckt->CKTrhs;
    const Real gd = h->drainConductance, gs = h->sourceConductance;
    const Real gbd = h->gbd, gbs = h->gbs, gm = h->gm, gds = h->gds, gmbs = h->gmbs;
    // Exactly one of xnrm and xrev is 1. They place gm and gmbs in the column of the acting
    // source, and sgn gives the channel direction.
    const Real xnrm = h->mode > 0 ? 1.0 : 0.0, xrev = 1.0 - xnrm, sgn = xnrm - xrev;
    // gmin is taken out of the slope because the junction current does not include it; the matrix
    // entry alone then carries the current gmin * vbs.
    const Real ceqbs = type * (h->cbs - (gbs - gmin) * vbs);
    const Real ceqbd = type * (h->cbd - (gbd - gmin) * vbd);
    const Real cdreq = h->mode > 0 ? type * (cdrain - gds * vds - gm * vgs - gmbs * vbs)
                                   : -type * (cdrain + gds * vds - gm * vgd - gmbs * vbd);
    // The right-hand sides add up to zero, and so do the conductances along each of the g, b, dp
    // and sp rows once the series resistances are counted. Any changed term needs its counterpart,
    // or current is no longer conserved.
    MosStampPairs(ts, ts->direct, h->groundStamps, h, rhs, g, b, dp, sp,
                  {-type * (ceqgs + ceqgb + ceqgd), -(ceqbs + ceqbd - type * ceqgb),
                   ceqbd - cdreq + type * ceqgd, cdreq + ceqbs + type * ceqgs,
                   // Dd, Gg, Ss, Bb
                   gd, gcgd + gcgs + gcgb, gs, gbd + gbs + gcgb,
                   // DPdp, SPsp
                   gd + gds + gbd + xrev * (gm + gmbs) + gcgd,
                   gs + gds + gbs + xnrm * (gm + gmbs) + gcgs,
                   // Ddp, Gb, Gdp, Gsp, Ssp, Bg, Bdp, Bsp
                   -gd, -gcgb, -gcgd, -gcgs, -gs, -gcgb, -gbd, -gbs,
                   // DPd, DPg, DPb, DPsp
                   -gd, sgn * gm - gcgd, -gbd + sgn * gmbs, -gds - xnrm * (gm + gmbs),
                   // SPg, SPs, SPb, SPdp
                   -sgn * gm - gcgs, -gs, -gbs - sgn * gmbs, -gds - xrev * (gm + gmbs)});
}

}  // namespace

// Every visited instance goes through LoadOne, which finds its model through the instance's own
// pointer.
void MOS6load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sMOS6instance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sMOS6instance* h) {
        LoadOne(ckt, static_cast<const sMOS6model*>(h->GENmodPtr), h, ts);
    });
}

void MOS6convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    const Real rel = ckt->CKTreltol, abs = ckt->CKTabstol;
    // Reads the new solution, whereas the load took its voltages from CKTrhsOld.
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sMOS6model*>(models); m;
         m = static_cast<sMOS6model*>(m->GENnextModel)) {
        const Real type = m->type;
        int pos = 0;
        for (auto* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
            // Threads share out the instances by position, counted afresh for each model: with a
            // stride of 4, thread 1 takes positions 1, 5, 9 and so on.
            if (pos % n != ts->index % n) continue;
            // One failing device settles the answer, so remaining work is dropped once the count
            // is nonzero, whether set here, by another thread or by limiting in the load.
            if (ckt->CKTnoncon != 0) return;
            auto* h = static_cast<sMOS6instance*>(gi);
            const int st = h->GENstate, sp = h->sNodePrime;
            const Real vbs = type * (x[h->bNode()] - x[sp]);
            const Real vgs = type * (x[h->gNode()] - x[sp]);
            const Real vds = type * (x[h->dNodePrime] - x[sp]);
            const Real vbd = vbs - vds, vgd = vgs - vds;
            const Real vgdo = s0[st + MOS6vgs] - s0[st + MOS6vds];
            const Real delvbs = vbs - s0[st + MOS6vbs];
            const Real delvbd = vbd - s0[st + MOS6vbd];
            const Real delvgs = vgs - s0[st + MOS6vgs];
            const Real delvds = vds - s0[st + MOS6vds];
            const Real delvgd = vgd - vgdo;
            const sMOS6predicted hat = Predicted(h, delvbs, delvbd, delvgs, delvds, delvgd);
            const Real cdhat = hat.cd, cbhat = hat.cb;
            const Real cb = h->cbs + h->cbd;
            // Compares the currents predicted at the new voltages with those of the load. With rel
            // 1e-3 and abs 1e-12, a drain current of 1 mA may differ by about 1 uA.
            if (std::fabs(cdhat - h->cd) >=
                    rel * std::max(std::fabs(cdhat), std::fabs(h->cd)) + abs ||
                std::fabs(cbhat - cb) > rel * std::max(std::fabs(cbhat), std::fabs(cb)) + abs) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

}  // namespace SPICE_NS
