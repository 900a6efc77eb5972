// The threaded load of the BSIM3 family: bias acquisition and Newton-step limiting, the
// junction diodes, the evaluation, junction and overlap charges, the non-quasi-static
// charge, integration of the charge states, the equivalent currents and every stamp queued
// in the thread's stamp cache.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3eval.h"
#include "spice/dev/devsup/bsimcharge.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// Turns the present bias of each BSIM3 instance into matrix and right-hand-side additions for one
// Newton iteration. LoadInstance takes voltages from the state history or the node solution,
// limits them, evaluates junctions and channel, integrates the charges and stamps the linearized
// currents. Working voltages are multiplied by the model type, and drain and source trade places
// for the channel when vds is negative; the results are mapped back to the real terminals before
// stamping. State vector 0 and von carry the last evaluation into the next limiting step, so they
// are read before they are overwritten. Small-signal initialization ends before any stamp.
constexpr Real kVt0 = 0.025864952917090102;
constexpr int kMaxEntries = 18;  // the most one instance queues

// One junction diode: the current with gmin and its conductance, exponential up to the
// voltage where the current reaches ijth and linear beyond it.
[[gnu::always_inline]] inline void Diode(const sBSIM3model* m, Real Isat, Real Nvtm, Real v, Real vjm, Real isEvjm,
           Real gmin, Real* c, Real* g) {
    // Without saturation current only gmin is left across the junction, so the conductance stays
    // nonzero as long as gmin does.
    if (Isat <= 0.0) {
        *g = gmin;
        *c = gmin * v;
    } else if (m->ijth == 0.0 || v < vjm) {
        // An ijth of zero turns the linear extension off, and the exponential then applies at
        // every voltage.
        const Real e = std::exp(v / Nvtm);
        *g = Isat * e / Nvtm + gmin;
        *c = Isat * (e - 1.0) + gmin * v;
    } else {
        // Tangent to the exponential at vjm, where isEvjm stands for Isat times the exponential.
        // With isEvjm 0.1 A and Nvtm 0.025 V the slope is 4 S, so 10 mV beyond vjm adds 40 mA
        // instead of growing exponentially.
        const Real T0 = isEvjm / Nvtm;
        *g = T0 + gmin;
        *c = isEvjm - Isat + T0 * (v - vjm) + gmin * v;
    }
}

// Queued for the thread's stamp cache, or with kDirect added straight to their targets (the
// simulation thread's slot while no other thread loads), in the same order either way.
template <bool kDirect>
[[gnu::always_inline]] inline void Stamp(sQZthreadState* ts, Real* a, Real* b, Real va, Real vb) {
    if constexpr (kDirect) {
        *a += va;
        *b += vb;
    } else {
        // There is no bounds check here; the caller must have reserved room for every entry it
        // queues.
        sQZstamp& e = ts->cache[ts->fill++];
        e.a = a;
        e.b = b;
        e.va = va;
        e.vb = vb;
    }
}

// Compiled a second time for AVX2 processors (the processor picks one as the program starts).
template <bool kDirect>
CORVENA_AVX2_CLONES
void LoadInstance(sCKTcircuit* ckt, const sBSIM3model* m, sBSIM3instance* h, sQZthreadState* ts,
                  bool charges) {
    // Room is made once for the whole instance: 3 right-hand-side entries, 11 matrix entries and 4
    // for the charge node make the 18 of kMaxEntries. Each entry carries two additions. A new
    // Stamp call below must raise that constant.
    if constexpr (!kDirect) QZmakeRoom(ts, kMaxEntries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real* s2 = ckt->CKTstates[2];
    const int st = h->GENstate;
    const Real type = m->type;
    const sBSIM3sizeParam* p = h->sizeParam;
    signed char limited = 0;

    Real vbs, vgs, vds, qdef;
    // Small-signal initialization reuses the operating point stored in state 0, without limiting.
    if (mode & INITSMSIG) {
        vbs = s0[st + B3vbs];
        vgs = s0[st + B3vgs];
        vds = s0[st + B3vds];
        qdef = s0[st + B3qdef];
    } else if (mode & INITTRAN) {
        // The first transient step starts from the bias in state 1.
        vbs = s1[st + B3vbs];
        vgs = s1[st + B3vgs];
        vds = s1[st + B3vds];
        qdef = s1[st + B3qdef];
    } else if (((mode & INITJCT) || CKTuicStart(mode)) && !h->off) {
        vds = type * h->icVds;
        vgs = type * h->icVgs;
        vbs = type * h->icVbs;
        qdef = 0.0;
        // All-zero initial voltages give way to a bias just above threshold, so that the channel
        // conducts at the start. For type -1 and vth0 -0.7 this gives vgs 0.8 and vds 0.1, already
        // in oriented signs.
        if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
            ((mode & (MODETRAN | MODEAC | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
            vbs = 0.0;
            vgs = type * p->vth0 + 0.1;
            vds = 0.1;
        }
    } else if (((mode & (INITJCT | INITFIX)) || CKTuicStart(mode)) && h->off) {
        // A device marked off is held at zero bias through these initialization passes and joins
        // the normal iteration afterwards.
        vbs = vgs = vds = qdef = 0.0;
    } else {
        if (mode & INITPRED) {
            // Linear extrapolation from the last two time points. With a step half as long as the
            // previous one xfact is 0.5, and values 0.8 then 1.0 predict 1.1. The helper also
            // copies state 1 into state 0, so the limiting below compares against the last time
            // point.
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            auto predict = [&](int slot) {
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            vbs = predict(B3vbs);
            vgs = predict(B3vgs);
            vds = predict(B3vds);
            qdef = predict(B3qdef);
            // Must follow the predictions of vbs and vds, which have just refreshed the two state
            // 0 values used here.
            s0[st + B3vbd] = s0[st + B3vbs] - s0[st + B3vds];
        } else {
            const Real* x = ckt->CKTrhsOld;
            const Real vsp = x[h->sourcePrimeNode()];
            vbs = type * (x[h->bulkNode()] - vsp);
            vgs = type * (x[h->gateNode()] - vsp);
            vds = type * (x[h->drainPrimeNode()] - vsp);
            qdef = type * x[h->chargeNode()];
        }
        // Newton-step limiting against the values of the last evaluation.
        Real vbd = vbs - vds, vgd = vgs - vds;
        const Real vds0 = s0[st + B3vds];
        const Real vgdo = s0[st + B3vgs] - vds0;
        // The old orientation chooses the gate voltage to limit: vgs if the device was forward,
        // vgd if it was reversed. The other gate voltage is held while vds is rebuilt from the
        // pair, and only then is vds itself limited. The reversed branch negates vds going in and
        // coming out, so the limiter works on positive values.
        if (vds0 >= 0.0) {
            vgs = DEVfetlimInline(vgs, s0[st + B3vgs], h->von, &limited);
            vds = vgs - vgd;
            vds = DEVlimvdsInline(vds, vds0, &limited);
        } else {
            vgd = DEVfetlimInline(vgd, vgdo, h->von, &limited);
            vds = vgs - vgd;
            vds = -DEVlimvdsInline(-vds, -vds0, &limited);
            vgs = vgd + vds;
        }
        // The new sign of vds chooses the junction: vbd is vbs minus vds, so the one limited is
        // the more forward biased of the two. The other follows from vds.
        if (vds >= 0.0) {
            vbs = DEVpnjlim(vbs, s0[st + B3vbs], kVt0, m->vcrit, &limited);
        } else {
            vbd = DEVpnjlim(vbd, s0[st + B3vbd], kVt0, m->vcrit, &limited);
            vbs = vbd + vds;
        }
    }
    // Recomputed after limiting so that all the branch voltages agree with the final vgs, vds and
    // vbs.
    const Real vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;

    // Junction diodes.
    const Real gmin = ckt->CKTgmin;
    const sB3evalConsts& kc = h->evalConsts;
    // Each side's current and conductance are kept with their voltage and gmin: a junction
    // tied to its source sees the same voltage at every iteration.
    auto junction = [&](sB3keptJunction& k, Real isat, Real v, Real vjm, Real isEvjm, Real* c,
                        Real* g) {
        // The kept pair is reused only when voltage and gmin both match. The saturation current,
        // nvtm and the vjm values are not compared, so code that changes them must also clear
        // valid.
        if (!k.valid || !SameBits(k.v, v) || !SameBits(k.gmin, gmin)) {
            Real cur, cond;
            Diode(m, isat, kc.nvtm, v, vjm, isEvjm, gmin, &cur, &cond);
            k = {true, v, gmin, cur, cond};
        }
        *c = k.c;
        *g = k.g;
    };
    junction(h->keptJunction[0], kc.isatS, vbs, h->vjsm, h->isEvjsm, &h->cbs, &h->gbs);
    junction(h->keptJunction[1], kc.isatD, vbd, h->vjdm, h->isEvjdm, &h->cbd, &h->gbd);

    // Orientation and the channel.
    h->mode = vds >= 0.0 ? 1 : -1;
    const bool fwd = h->mode > 0;
    sB3evalOut ev{};
    // In reverse the real drain acts as the source. For vds -1, vgs 0.5 and vbs 0 the evaluation
    // receives Vds 1, Vgs 1.5 and Vbs 1. Its derivatives then refer to these swapped terminals,
    // which the stamps below have to undo.
    if (fwd) BSIM3evaluate(m, h, ckt, vds, vgs, vbs, charges, &ev);
    else BSIM3evaluate(m, h, ckt, -vds, vgd, vbd, charges, &ev);
    const Real cdrain = ev.cdrain;
    h->qgate = ev.qgate;
    h->qbulk = ev.qbulk;
    h->qdrn = ev.qdrn;
    h->cd = cdrain;

    // Junction charges with the transit-time charge.
    if (charges) {
        sBSIMjunctionFactors* fs = &h->junctionChargeFactors[0];
        sBSIMjunctionFactors* fd = &h->junctionChargeFactors[1];
        // These factors depend on geometry and model values, not on bias, so they are kept across
        // iterations. If either side is not valid, both are computed again.
        if (!fs->valid || !fd->valid) {
            const Real czbd = m->unitAreaTempJctCap * h->ad, czbs = m->unitAreaTempJctCap * h->as;
            // Splits a junction perimeter into the part along the gate and the rest. The gate edge
            // takes at most weff: a perimeter of 3 um with weff 1 um gives 1 um of gate edge and 2
            // um of sidewall, and a perimeter of 0.5 um is all gate edge.
            auto sidewalls = [&](Real perim, Real* sw, Real* swg) {
                if (perim < p->weff) {
                    *sw = 0.0;
                    *swg = m->unitLengthGateSidewallTempJctCap * perim;
                } else {
                    *sw = m->unitLengthSidewallTempJctCap * (perim - p->weff);
                    *swg = m->unitLengthGateSidewallTempJctCap * p->weff;
                }
            };
            Real czd[3] = {czbd, 0, 0}, czs[3] = {czbs, 0, 0};
            sidewalls(h->pd, &czd[1], &czd[2]);
            sidewalls(h->ps, &czs[1], &czs[2]);
            const Real phi[3] = {m->phiB, m->phiBSW, m->phiBSWG};
            const Real mj[3] = {m->mj, m->mjsw, m->mjswg};
            BSIMjunctionChargeFactors(czs, phi, mj, fs);
            BSIMjunctionChargeFactors(czd, phi, mj, fd);
        }
        BSIMjunctionCharge(vbs, fs, &s0[st + B3qbs], &h->capbs);
        BSIMjunctionCharge(vbd, fd, &s0[st + B3qbd], &h->capbd);
        // Adds a charge proportional to the diode current, with the matching conductance term in
        // the capacitance. It accumulates onto the depletion charge, so it must come after the two
        // calls above.
        if (m->tt != 0.0) {
            s0[st + B3qbd] += m->tt * h->cbd;
            h->capbd += m->tt * h->gbd;
            s0[st + B3qbs] += m->tt * h->cbs;
            h->capbs += m->tt * h->gbs;
        }
    }

    // A limited voltage is not the solver's own solution, so the iteration may not be accepted as
    // converged. Devices held off during INITFIX are exempt.
    if (limited && (!h->off || !(mode & INITFIX))) ckt->CKTnoncon++;
    // The limited voltages are stored, not the raw solution, because the next limiting step must
    // start from the point that was really evaluated.
    s0[st + B3vbs] = vbs;
    s0[st + B3vbd] = vbd;
    s0[st + B3vgs] = vgs;
    s0[st + B3vds] = vds;
    s0[st + B3qdef] = qdef;

    Real gcggb = 0, gcgdb = 0, gcgsb = 0, gcdgb = 0, gcddb = 0, gcdsb = 0, gcsgb = 0, gcsdb = 0,
         gcssb = 0, gcbgb = 0, gcbdb = 0, gcbsb = 0;
    Real ggtg = 0, ggtd = 0, ggts = 0, ggtb = 0, gqdef = 0, gcqgb = 0, gcqdb = 0, gcqsb = 0,
         gcqbb = 0;
    // The drain and source shares of the channel charge (fixed without the charge node).
    sB3share part{};
    part.dxpart = fwd ? 0.4 : 0.6;
    part.sxpart = 1.0 - part.dxpart;
    Real ceqqg = 0, ceqqb = 0, ceqqd = 0, cqdef = 0, cqcheq = 0;
    const Real gtauDiff = kc.gtauDiff;

    if (!charges) {
        h->gtau = h->nqsmod ? gtauDiff : 0.0;
    } else {
        Real qgate = ev.qgate, qbulk = ev.qbulk, qdrn = ev.qdrn;
        const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb,
                   cbdb = h->cbdb, cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb,
                   cdsb = h->cdsb;
        Real qcheq = 0.0;
        if (h->nqsmod || h->acnqsmod) {
            // The channel charge is whatever balances gate and bulk. Its bulk derivative is the
            // negative sum of the other three, since an equal shift of all terminals must leave
            // the charge unchanged.
            qcheq = -(qbulk + qgate);
            h->cqgb = -(cggb + cbgb);
            h->cqdb = -(cgdb + cbdb);
            h->cqsb = -(cgsb + cbsb);
            h->cqbb = -(h->cqgb + h->cqdb + h->cqsb);
            // Relaxation conductance of the charge node: a part proportional to the size of the
            // channel charge plus the constant diffusion part.
            h->gtau = std::fabs(p->tconst * qcheq) * 1.0e-9 + gtauDiff;
            if (h->acnqsmod) h->taunet = 1.0e-9 / h->gtau;
        }

        // Overlap charges.
        Real Cgd, Qgd, Cgs, Qgs;
        if (m->capmod == 0) {
            Cgd = p->cgdo;
            Qgd = Cgd * vgd;
            Cgs = p->cgso;
            Qgs = Cgs * vgs;
        } else if (m->capmod == 1) {
            // Below zero bias the cl part of the capacitance falls off as a square root. At v
            // equal to -0.75 ckappa, T1 is 2 and that part is halved. At v zero T1 is 1, so
            // capacitance and charge both join the other branch without a step.
            auto edge = [&](Real v, Real c0, Real cl, Real* c, Real* q) {
                if (v < 0.0) {
                    const Real T1 = std::sqrt(1.0 - 4.0 * v / p->ckappa);
                    *c = c0 + p->weffCV * cl / T1;
                    *q = c0 * v - 0.5 * p->weffCV * cl * p->ckappa * (T1 - 1.0);
                } else {
                    *c = c0 + p->weffCV * cl;
                    *q = *c * v;
                }
            };
            edge(vgd, p->cgdo, p->cgdl, &Cgd, &Qgd);
            edge(vgs, p->cgso, p->cgsl, &Cgs, &Qgs);
        } else {
            BSIMoverlapCharge(vgd, p->cgdo, p->cgdl, p->ckappa, p->weffCV, &Cgd, &Qgd);
            BSIMoverlapCharge(vgs, p->cgso, p->cgsl, p->ckappa, p->weffCV, &Cgs, &Qgs);
        }
        h->cgdo = Cgd;
        h->cgso = Cgs;
        const Real cgbo = p->cgbo, Qgb = cgbo * vgb;
        const Real capbd = h->capbd, capbs = h->capbs;
        const Real ag0 = ckt->CKTag[0];

        if (!h->nqsmod) {
            gcggb = (cggb + Cgd + Cgs + cgbo) * ag0;
            gcbgb = (cbgb - cgbo) * ag0;
            // Rows are the real terminals. The source row is the negative sum of the gate, bulk
            // and drain rows, which conserves charge; cgbo and Cgd cancel in that sum, leaving
            // only Cgs in gcsgb.
            if (fwd) {
                gcgdb = (cgdb - Cgd) * ag0;
                gcgsb = (cgsb - Cgs) * ag0;
                gcdgb = (cdgb - Cgd) * ag0;
                gcddb = (cddb + capbd + Cgd) * ag0;
                gcdsb = cdsb * ag0;
                gcsgb = -(cggb + cbgb + cdgb + Cgs) * ag0;
                gcsdb = -(cgdb + cbdb + cddb) * ag0;
                gcssb = (capbs + Cgs - (cgsb + cbsb + cdsb)) * ag0;
                gcbdb = (cbdb - capbd) * ag0;
                gcbsb = (cbsb - capbs) * ag0;
            } else {
                // Reversed, the channel's source derivatives belong to the real drain column and
                // the other way round. The cd capacitances now describe the real source, so here
                // the drain row is the negative sum.
                gcgdb = (cgsb - Cgd) * ag0;
                gcgsb = (cgdb - Cgs) * ag0;
                gcdgb = -(cggb + cbgb + cdgb + Cgd) * ag0;
                gcddb = (capbd + Cgd - (cgsb + cbsb + cdsb)) * ag0;
                gcdsb = -(cgdb + cbdb + cddb) * ag0;
                gcsgb = (cdgb - Cgs) * ag0;
                gcsdb = cdsb * ag0;
                gcssb = (cddb + capbs + Cgs) * ag0;
                gcbdb = (cbsb - capbd) * ag0;
                gcbsb = (cbdb - capbs) * ag0;
            }
            // Gate and bulk need their overlap charges first, because the reversed drain charge is
            // what balances the other terminals. With qgate 5, qbulk -2, qdrn -1 and Qgs 0.5 the
            // real source holds -1.5 and the drain gets -1.5.
            qgate += Qgd + Qgs + Qgb;
            qbulk -= Qgb;
            if (fwd) qdrn -= Qgd;
            else qdrn = -(qgate + qbulk + qdrn - Qgs);
        } else {
            // T0 times a channel capacitance is qdef times the voltage derivative of gtau. The
            // sign flip comes from the absolute value taken in gtau; a qcheq of zero takes the
            // negative side.
            Real T0 = p->tconst * qdef * 1.0e-9;
            if (qcheq <= 0.0) T0 = -T0;
            h->gtg = T0 * h->cqgb;
            h->gtd = T0 * h->cqdb;
            h->gts = T0 * h->cqsb;
            h->gtb = T0 * h->cqbb;
            ggtg = h->gtg;
            ggtb = h->gtb;
            ggtd = fwd ? h->gtd : h->gts;
            ggts = fwd ? h->gts : h->gtd;
            gqdef = 1.0e-9 * ag0;
            gcqgb = h->cqgb * ag0;
            gcqbb = h->cqbb * ag0;
            gcqdb = (fwd ? h->cqdb : h->cqsb) * ag0;
            gcqsb = (fwd ? h->cqsb : h->cqdb) * ag0;
            // The intrinsic charge reaches the terminals through the charge node here, so only
            // overlap and junction capacitances remain in the direct terms.
            gcggb = (Cgd + Cgs + cgbo) * ag0;
            gcgdb = gcdgb = -Cgd * ag0;
            gcgsb = gcsgb = -Cgs * ag0;
            gcddb = (capbd + Cgd) * ag0;
            gcssb = (capbs + Cgs) * ag0;
            gcdsb = gcsdb = 0.0;
            gcbgb = -cgbo * ag0;
            gcbdb = -capbd * ag0;
            gcbsb = -capbs * ag0;

            // The drain share of the channel charge.
            part = BSIM3chargeShare(m, h, fwd, qcheq, qdrn);
            qgate = Qgd + Qgs + Qgb;
            qbulk = -Qgb;
            qdrn = -Qgd;
        }

        if (h->nqsmod) {
            // The charge node's unknown is scaled by 1e-9: a charge of 1 fC appears there as 1e-6,
            // closer in size to the other unknowns.
            s0[st + B3qcdump] = qdef * 1.0e-9;
            s0[st + B3qcheq] = qcheq;
        }
        s0[st + B3qg] = qgate;
        // The junction charges sit between bulk and diffusion, so qbd leaves the drain and enters
        // the bulk. The source charge is not stored; its current follows from the other three.
        s0[st + B3qd] = qdrn - s0[st + B3qbd];
        s0[st + B3qb] = qbulk + s0[st + B3qbd] + s0[st + B3qbs];

        if (mode & INITSMSIG) return;
        // With no earlier charge to compare against, the previous charges are set equal to the
        // present ones before integration, so the first step sees no false charge jump.
        if (mode & INITTRAN) {
            s1[st + B3qb] = s0[st + B3qb];
            s1[st + B3qg] = s0[st + B3qg];
            s1[st + B3qd] = s0[st + B3qd];
            if (h->nqsmod) {
                s1[st + B3qcheq] = s0[st + B3qcheq];
                s1[st + B3qcdump] = s0[st + B3qcdump];
            }
        }
        NIintegrate(ckt, st + B3qb);
        NIintegrate(ckt, st + B3qg);
        NIintegrate(ckt, st + B3qd);
        if (h->nqsmod) {
            NIintegrate(ckt, st + B3qcdump);
            NIintegrate(ckt, st + B3qcheq);
        }
        // Each is the integrated current less its linear part at this bias. The capacitances refer
        // to the bulk, so the drain and source voltages are -vbd and -vbs, which makes those terms
        // positive. The integration above must have filled the current slots first.
        ceqqg = s0[st + B3cqg] - gcggb * vgb + gcgdb * vbd + gcgsb * vbs;
        ceqqb = s0[st + B3cqb] - gcbgb * vgb + gcbdb * vbd + gcbsb * vbs;
        ceqqd = s0[st + B3cqd] - gcdgb * vgb + gcddb * vbd + gcdsb * vbs;
        if (h->nqsmod) {
            const Real T0 = ggtg * vgb - ggtd * vbd - ggts * vbs;
            ceqqg += T0;
            const Real T1 = qdef * h->gtau;
            ceqqd -= part.dxpart * T0 +
                     T1 * (part.ddxpart[1] * vgb - part.ddxpart[0] * vbd - part.ddxpart[2] * vbs);
            cqdef = s0[st + B3cqcdump] - gqdef * qdef;
            cqcheq = s0[st + B3cqcheq] - (gcqgb * vgb - gcqdb * vbd - gcqsb * vbs) + T0;
        }
        // The current history is seeded only after integration, when the state 0 currents exist.
        if (mode & INITTRAN) {
            s1[st + B3cqb] = s0[st + B3cqb];
            s1[st + B3cqg] = s0[st + B3cqg];
            s1[st + B3cqd] = s0[st + B3cqd];
            if (h->nqsmod) {
                s1[st + B3cqcheq] = s0[st + B3cqcheq];
                s1[st + B3cqcdump] = s0[st + B3cqcdump];
            }
        }
    }
    if (mode & INITSMSIG) return;

    // Equivalent currents of the channel and the substrate current.
    Real Gm, Gmbs, FwdSum, RevSum, cdreq, ceqbd, ceqbs;
    // The names bind by position, so their order must match the fields of the returned structure.
    const auto [gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp] =
        BSIMsubstrateConductances(fwd, h->gbds, h->gbgs, h->gbbs);
    // FwdSum and RevSum place gm plus gmbs on whichever real terminal acts as the source. In
    // reverse Gm and Gmbs are negative, so the shared stamps below need no orientation test. The
    // substrate current is charged to the drain junction when forward and to the source junction
    // when reversed.
    if (fwd) {
        Gm = h->gm;
        Gmbs = h->gmbs;
        FwdSum = Gm + Gmbs;
        RevSum = 0.0;
        cdreq = type * (cdrain - h->gds * vds - Gm * vgs - Gmbs * vbs);
        ceqbd = -type * (h->csub - h->gbds * vds - h->gbgs * vgs - h->gbbs * vbs);
        ceqbs = 0.0;
    } else {
        Gm = -h->gm;
        Gmbs = -h->gmbs;
        FwdSum = 0.0;
        RevSum = -(Gm + Gmbs);
        cdreq = -type * (cdrain + h->gds * vds + Gm * vgd + Gmbs * vbd);
        ceqbs = -type * (h->csub + h->gbds * vds - h->gbgs * vgd - h->gbbs * vbd);
        ceqbd = 0.0;
    }
    // Equivalent currents return to real polarity here. Conductances need no such change, because
    // voltage and current both flip sign and the two cancel.
    if (type > 0.0) {
        ceqbs += h->cbs - h->gbs * vbs;
        ceqbd += h->cbd - h->gbd * vbd;
    } else {
        ceqbs -= h->cbs - h->gbs * vbs;
        ceqbd -= h->cbd - h->gbd * vbd;
        ceqqg = -ceqqg;
        ceqqb = -ceqqb;
        ceqqd = -ceqqd;
        cqdef = -cqdef;
        cqcheq = -cqcheq;
    }
    const Real T1 = qdef * h->gtau;

    const Real M = h->m;
    const Real gdpr = h->drainConductance, gspr = h->sourceConductance;
    const Real gds = h->gds, gbd = h->gbd, gbs = h->gbs;
    Real* rhs = ckt->CKTrhs;
    const int gN = h->gateNode(), bN = h->bulkNode(), dp = h->drainPrimeNode(),
              sp = h->sourcePrimeNode();
    // The four terminal entries sum to zero, so the instance injects no net current; a term added
    // to one must be balanced in another. M scales every stamp of the instance.
    Stamp<kDirect>(ts, &rhs[gN], &rhs[bN], -M * ceqqg, -M * (ceqbs + ceqbd + ceqqb));
    Stamp<kDirect>(ts, &rhs[dp], &rhs[sp], M * (ceqbd - cdreq - ceqqd),
            M * (cdreq + ceqbs + ceqqg + ceqqb + ceqqd));
    // Stamp takes targets in pairs, so the second addition is a zero to the same place.
    if (h->nqsmod)
        Stamp<kDirect>(ts, &rhs[h->chargeNode()], &rhs[h->chargeNode()], M * (cqcheq - cqdef), 0.0);
    Stamp<kDirect>(ts, h->ddPtr, h->ggPtr, M * gdpr, M * (gcggb - ggtg));
    Stamp<kDirect>(ts, h->ssPtr, h->bbPtr, M * gspr, M * (gbd + gbs - gcbgb - gcbdb - gcbsb - h->gbbs));
    Stamp<kDirect>(ts, h->dpdpPtr, h->spspPtr,
            M * (gdpr + gds + gbd + RevSum + gcddb + part.dxpart * ggtd + T1 * part.ddxpart[0] + gbdpdp),
            M * (gspr + gds + gbs + FwdSum + gcssb + part.sxpart * ggts + T1 * part.dsxpart[2] + gbspsp));
    Stamp<kDirect>(ts, h->ddpPtr, h->gbPtr, -M * gdpr, -M * (gcggb + gcgdb + gcgsb + ggtb));
    Stamp<kDirect>(ts, h->gdpPtr, h->gspPtr, M * (gcgdb - ggtd), M * (gcgsb - ggts));
    Stamp<kDirect>(ts, h->sspPtr, h->bgPtr, -M * gspr, M * (gcbgb - h->gbgs));
    Stamp<kDirect>(ts, h->bdpPtr, h->bspPtr, M * (gcbdb - gbd + gbbdp), M * (gcbsb - gbs + gbbsp));
    Stamp<kDirect>(ts, h->dpdPtr, h->dpgPtr, -M * gdpr,
            M * (Gm + gcdgb + part.dxpart * ggtg + T1 * part.ddxpart[1] + gbdpg));
    // The bulk entry balances the channel, junction and capacitance terms in the rest of the row,
    // so shifting every terminal by the same voltage changes no current. A term added to another
    // column must be matched here.
    Stamp<kDirect>(ts, h->dpbPtr, h->dpspPtr,
            -M * (gbd - Gmbs + gcdgb + gcddb + gcdsb - part.dxpart * ggtb - T1 * part.ddxpart[3] - gbdpb),
            -M * (gds + FwdSum - gcdsb - part.dxpart * ggts - T1 * part.ddxpart[2] - gbdpsp));
    Stamp<kDirect>(ts, h->spgPtr, h->spsPtr,
            M * (gcsgb - Gm + part.sxpart * ggtg + T1 * part.dsxpart[1] + gbspg), -M * gspr);
    Stamp<kDirect>(ts, h->spbPtr, h->spdpPtr,
            -M * (gbs + Gmbs + gcsgb + gcsdb + gcssb - part.sxpart * ggtb - T1 * part.dsxpart[3] - gbspb),
            -M * (gds + RevSum - gcsdb - part.sxpart * ggtd - T1 * part.dsxpart[0] - gbspdp));
    if (h->nqsmod) {
        // The current qdef times gtau leaves the charge node, and the drain and source receive it
        // by their shares while the gate takes the opposite sign. The shares must add to one for
        // these columns to balance.
        Stamp<kDirect>(ts, h->qqPtr, h->dpqPtr, M * (gqdef + h->gtau), M * part.dxpart * h->gtau);
        Stamp<kDirect>(ts, h->spqPtr, h->gqPtr, M * part.sxpart * h->gtau, -M * h->gtau);
        Stamp<kDirect>(ts, h->qgPtr, h->qdpPtr, M * (ggtg - gcqgb), M * (ggtd - gcqdb));
        Stamp<kDirect>(ts, h->qspPtr, h->qbPtr, M * (ggts - gcqsb), M * (ggtb - gcqbb));
    }
}

}  // namespace

// The charge decision depends only on the analysis mode, so it is made once for all instances. The
// direct flag picks the template form here, which keeps that test out of the individual stamps.
void BSIM3load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (!models) return;
    const long mode = ckt->CKTmode;
    const bool charges = BSIMchargeComputationNeeded(mode);
    QZloadSlotInstances<sBSIM3instance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                       [&](sBSIM3instance* h) {
        const auto* m = static_cast<const sBSIM3model*>(h->GENmodPtr);
        if (ts->direct) LoadInstance<true>(ckt, m, h, ts, charges);
        else LoadInstance<false>(ckt, m, h, ts, charges);
    });
}

}  // namespace SPICE_NS
