// Convergence test, truncation, initial conditions, terminal currents and voltages, the
// "BSIM4 MOSFETS" operating-point table and the clearing of "off" of the BSIM4 family.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/ckt/cktterr.h"
#include "spice/ckt/opprint.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

const sBSIM4instance* As(const sGENinstance* i) { return static_cast<const sBSIM4instance*>(i); }
const sBSIM4model* ModelOf(const sGENinstance* i) {
    return static_cast<const sBSIM4model*>(i->GENmodPtr);
}

sBSIM4model* Models(const sCKTcircuit* ckt) {
    return static_cast<sBSIM4model*>(ckt->CKThead[DEV_B4]);
}

// True when the predicted currents of the last linearisation agree with the last currents.
bool Converged(const sCKTcircuit* ckt, const sBSIM4model* m, const sBSIM4instance* h,
               const Real* x, Real relScale = 1.0, Real absScale = 1.0) {
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real type = m->type;
    const Real vsp = x[h->sourcePrimeNode()];
    const Real vds = type * (x[h->drainPrimeNode()] - vsp);
    const Real vgs = type * (x[h->gatePrimeNode()] - vsp);
    const Real vbs = type * (x[h->bulkPrimeNode] - vsp);
    const Real vdbs = type * (x[h->drainBodyNode] - vsp);
    const Real vsbs = type * (x[h->sourceBodyNode] - vsp);
    const Real vses = type * (x[h->sourceNode()] - vsp);
    const Real vdes = type * (x[h->drainNode()] - vsp);
    const Real vbd = vbs - vds, vgd = vgs - vds;
    const Real vgdo = s0[B4vgs] - s0[B4vds];
    const Real delvbd = vbd - s0[B4vbd];
    const Real delvdbd = (vdbs - vds) - s0[B4vdbd];
    const Real delvgd = vgd - vgdo;
    const Real delvds = vds - s0[B4vds];
    const Real delvgs = vgs - s0[B4vgs];
    const Real delvbs = vbs - s0[B4vbs];
    const Real delvsbs = vsbs - s0[B4vsbs];
    const Real delvses = vses - s0[B4vses];
    const Real vdedo = s0[B4vdes] - s0[B4vds];
    const Real delvded = vdes - vds - vdedo;
    const Real delvbd_jct = h->rbodymod ? delvdbd : delvbd;
    const Real delvbs_jct = h->rbodymod ? delvsbs : delvbs;

    // With drain and source exchanged the extended build predicts the drain's GIDL and the
    // bulk's GISL through their drain and source conductances, the double build through the
    // source and drain ones.
    const Real gidlDs = Build::kExtended ? h->ggidld : h->ggidls;
    const Real gislDs = Build::kExtended ? h->ggisls : h->ggisld;

    Real Idtot, cdhat, Igstot, cgshat, Igdtot, cgdhat, Igbtot, cgbhat;
    if (h->mode >= 0) {
        Idtot = h->cd + h->csub - h->cbd + h->Igidl;
        cdhat = Idtot - h->gbd * delvbd_jct + (h->gmbs + h->gbbs + h->ggidlb) * delvbs +
                (h->gm + h->gbgs + h->ggidlg) * delvgs + (h->gds + h->gbds + h->ggidld) * delvds;
        Igstot = h->Igs + h->Igcs;
        cgshat = Igstot + (h->gIgsg + h->gIgcsg) * delvgs + h->gIgcsd * delvds + h->gIgcsb * delvbs;
        Igdtot = h->Igd + h->Igcd;
        cgdhat = Igdtot + h->gIgdg * delvgd + h->gIgcdg * delvgs + h->gIgcdd * delvds +
                 h->gIgcdb * delvbs;
        Igbtot = h->Igb;
        cgbhat = h->Igb + h->gIgbg * delvgs + h->gIgbd * delvds + h->gIgbb * delvbs;
    } else {
        Idtot = h->cd + h->cbd - h->Igidl;
        cdhat = Idtot + h->gbd * delvbd_jct + h->gmbs * delvbd + h->gm * delvgd -
                (h->gds + gidlDs) * delvds - h->ggidlg * delvgs - h->ggidlb * delvbs;
        Igstot = h->Igs + h->Igcd;
        cgshat = Igstot + h->gIgsg * delvgs + h->gIgcdg * delvgd - h->gIgcdd * delvds +
                 h->gIgcdb * delvbd;
        Igdtot = h->Igd + h->Igcs;
        cgdhat = Igdtot + (h->gIgdg + h->gIgcsg) * delvgd - h->gIgcsd * delvds + h->gIgcsb * delvbd;
        Igbtot = h->Igb;
        cgbhat = h->Igb + h->gIgbg * delvgd - h->gIgbd * delvds + h->gIgbb * delvbd;
    }
    const Real Isestot = h->gstot * s0[B4vses];
    const Real cseshat = Isestot + h->gstot * delvses + h->gstotd * delvds + h->gstotg * delvgs +
                         h->gstotb * delvbs;
    const Real Idedtot = h->gdtot * vdedo;
    const Real cdedhat = Idedtot + h->gdtot * delvded + h->gdtotd * delvds + h->gdtotg * delvgs +
                         h->gdtotb * delvbs;

    if (h->off && (ckt->CKTmode & INITFIX)) return true;
    const Real reltol = relScale * ckt->CKTreltol, abstol = absScale * ckt->CKTabstol;
    const Real pairs[6][2] = {{cdhat, Idtot},    {cseshat, Isestot}, {cdedhat, Idedtot},
                              {cgshat, Igstot}, {cgdhat, Igdtot},   {cgbhat, Igbtot}};
    for (const auto& pr : pairs) {
        const Real tol = reltol * std::max(std::fabs(pr[0]), std::fabs(pr[1])) + abstol;
        if (std::fabs(pr[0] - pr[1]) >= tol) return false;
    }
    const Real Ibtot = h->cbs + h->cbd - h->Igidl - h->Igisl - h->csub;
    Real cbhat;
    if (h->mode >= 0)
        cbhat = Ibtot + h->gbd * delvbd_jct + h->gbs * delvbs_jct - (h->gbbs + h->ggidlb) * delvbs -
                (h->gbgs + h->ggidlg) * delvgs - (h->gbds + h->ggidld) * delvds -
                h->ggislg * delvgd - h->ggislb * delvbd + h->ggisls * delvds;
    else
        cbhat = (Build::kExtended ? Ibtot + h->gbd * delvbd_jct + h->gbs * delvbs_jct
                                  : Ibtot + h->gbs * delvbs_jct + h->gbd * delvbd_jct) -
                (h->gbbs + h->ggislb) * delvbd -
                (h->gbgs + h->ggislg) * delvgd + (h->gbds + gislDs - gidlDs) * delvds -
                h->ggidlg * delvgs - h->ggidlb * delvbs;
    const Real tol = reltol * std::max(std::fabs(cbhat), std::fabs(Ibtot)) + abstol;
    return !(std::fabs(cbhat - Ibtot) > tol);
}

}  // namespace

void BSIM4convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads), slot = ts->index % n;
    // Each model's instances in list order, from the index when it describes the list: the
    // records are then fetched ahead instead of one after the other along the list.
    const sQZinstanceIndex* ix = QZindexOf(models);
    size_t mi = 0;
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel), mi++) {
        auto fails = [&](sGENinstance* g) {
            auto* h = static_cast<sBSIM4instance*>(g);
            if (Converged(ckt, m, h, ckt->CKTrhsOld) && Converged(ckt, m, h, ckt->CKTrhs, 10.0, 1000.0))
                return false;
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = h;
            return true;
        };
        if (QZtestSlotInstances(ix, mi, m, slot, n, ckt->CKTnoncon, fails)) return;
    }
}

// The pass reads the tolerances and the step history once and takes one root for the
// thread's whole run.
void BSIM4trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sBSIM4instance>(models, ts, QZstride(NtruncThreads), [&](sBSIM4instance* h) {
        const int st = h->GENstate;
        least.Add(st + B4qb);
        least.Add(st + B4qg);
        least.Add(st + B4qd);
        if (h->trnqsmod) least.Add(st + B4qcdump);
        if (h->rbodymod) {
            least.Add(st + B4qbs);
            least.Add(st + B4qbd);
        }
        if (h->rgatemod == 3) least.Add(st + B4qgmid);
    });
    least.Finish();
}

namespace {

// The carry of an instance with the transient charge node (trnqsmod), the gate's middle node
// (rgatemod 3) or the body network (rbodymod): besides the gate, bulk and drain charges the
// middle gate's overlap charge (in vgmb), the body junctions' charges (in their own junction
// voltages), the charge node's relaxing charge (1e-9 times its value, exact) and the
// quasi-static channel charge it relaxes to move, each by the capacitances the load stamped
// in the case it took.
[[gnu::noinline]] void CarryExtraNodes(sBSIM4instance* h, const Real* x, Real* s, Real ag0) {
    const Real type = static_cast<const sBSIM4model*>(h->GENmodPtr)->type;
    const int sp = h->sourcePrimeNode();
    const Real vsp = x[sp];
    const Real vbs = type * (x[h->bulkPrimeNode] - vsp);
    const Real vgs = type * (x[h->gatePrimeNode()] - vsp);
    const Real vds = type * (x[h->drainPrimeNode()] - vsp);
    const Real dvbs = vbs - s[B4vbs], dvbd = (vbs - vds) - s[B4vbd];
    const Real dvgb = (vgs - vbs) - (s[B4vgs] - s[B4vbs]);
    const bool gmid = h->rgatemod == 3, body = h->rbodymod != 0, nqs = h->trnqsmod != 0;
    const Real dvgmb =
        gmid ? (type * (x[h->gateMidNode()] - vsp) - vbs) - (s[B4vgms] - s[B4vbs]) : Real(0.0);
    // The junctions' own voltages: with the body network the body nodes' to the source and
    // drain primes, else the bulk prime's.
    Real dvbsj = dvbs, dvbdj = dvbd;
    if (body) {
        const Real vsbs = type * (x[h->sourceBodyNode] - vsp);
        const Real vdbd = type * (x[h->drainBodyNode] - vsp) - vds;
        dvbsj = vsbs - s[B4vsbs];
        dvbdj = vdbd - s[B4vdbd];
    }
    const Real cgdo = h->cgdo, cgso = h->cgso, cgbo = h->sizeParam->cgbo;
    const Real capbd = h->capbd, capbs = h->capbs;
    const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb, cbdb = h->cbdb,
               cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb, cdsb = h->cdsb;
    const bool fwd = h->mode > 0;
    // Each row's capacitances, as the load stamps them: in vgb, vbd and vbs, the drain's and
    // bulk's in vgmb, the drain's in its junction voltage.
    Real cgg = 0, cgd = 0, cgs = 0, cdg = 0, cdd, cds = 0, cbg = 0, cbd, cbs;
    Real cdgm = 0, cbgm = 0, cddj = 0;
    if (gmid) {
        cdgm = -cgdo;
        cbgm = -cgbo;
    }
    if (!nqs) {
        if (gmid) {
            cgg = cggb;
            cgd = fwd ? cgdb : cgsb;
            cgs = fwd ? cgsb : cgdb;
            cdg = fwd ? cdgb : -(cggb + cbgb + cdgb);
            cbg = cbgb;
        } else {
            cgg = cggb + cgdo + cgso + cgbo;
            cgd = (fwd ? cgdb : cgsb) - cgdo;
            cgs = (fwd ? cgsb : cgdb) - cgso;
            cdg = fwd ? cdgb - cgdo : -(cggb + cbgb + cdgb + cgdo);
            cbg = cbgb - cgbo;
        }
        cdd = fwd ? cddb + capbd + cgdo : capbd + cgdo - (cgsb + cbsb + cdsb);
        cds = fwd ? cdsb : -(cgdb + cbdb + cddb);
        cbd = fwd ? cbdb : cbsb;
        cbs = fwd ? cbsb : cbdb;
        if (!body) {
            cbd -= capbd;
            cbs -= capbs;
        }
    } else {
        if (!gmid) {
            cgg = cgdo + cgso + cgbo;
            cgd = -cgdo;
            cgs = -cgso;
            cdg = -cgdo;
            cbg = -cgbo;
        }
        cdd = capbd + cgdo;
        cbd = body ? Real(0.0) : -capbd;
        cbs = body ? Real(0.0) : -capbs;
    }
    if (body) cddj = -capbd;
    DEVcarryCharge(s + B4qg, cgg * dvgb - cgd * dvbd - cgs * dvbs, ag0);
    DEVcarryCharge(s + B4qb, cbg * dvgb + cbgm * dvgmb - cbd * dvbd - cbs * dvbs, ag0);
    DEVcarryCharge(s + B4qd, cdg * dvgb + cdgm * dvgmb - (cdd + cddj) * dvbd + cddj * dvbdj -
                                 cds * dvbs,
                   ag0);
    if (gmid)
        DEVcarryCharge(s + B4qgmid, (cgdo + cgso + cgbo) * dvgmb + cgdo * dvbd + cgso * dvbs, ag0);
    if (body) {
        DEVcarryCharge(s + B4qbs, capbs * dvbsj, ag0);
        DEVcarryCharge(s + B4qbd, capbd * dvbdj, ag0);
    }
    if (nqs) {
        DEVcarryCharge(s + B4qcdump, 1.0e-9 * (type * x[h->chargeNode]) - s[B4qcdump], ag0);
        const Real cqd = fwd ? h->cqdb : h->cqsb, cqs = fwd ? h->cqsb : h->cqdb;
        DEVcarryCharge(s + B4qcheq, h->cqgb * dvgb - cqd * dvbd - cqs * dvbs, ag0);
    }
}

}  // namespace

// The accept-step carry (see DEVforEachCarried): the gate, bulk and drain charges and their
// currents move from the last load's voltages to the accepted solution by the capacitances
// that load stamped: the intrinsic ones in the orientation it took, the overlaps and the bulk
// junctions. An instance with the transient charge node, the gate's middle node or the body
// network takes the wider carry above.
void BSIM4accept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sBSIM4instance>(ckt, models, [](sBSIM4instance* h, const Real* x, Real* s0,
                                                      Real ag0) {
        if (h->trnqsmod || h->rgatemod == 3 || h->rbodymod) {
            CarryExtraNodes(h, x, s0 + h->GENstate, ag0);
            return;
        }
        const Real type = static_cast<const sBSIM4model*>(h->GENmodPtr)->type;
        Real* s = s0 + h->GENstate;
        const int sp = h->sourcePrimeNode();
        const Real vbs = type * (x[h->bulkPrimeNode] - x[sp]);
        const Real vgs = type * (x[h->gatePrimeNode()] - x[sp]);
        const Real vds = type * (x[h->drainPrimeNode()] - x[sp]);
        const Real dvbs = vbs - s[B4vbs], dvbd = (vbs - vds) - s[B4vbd];
        const Real dvgb = (vgs - vbs) - (s[B4vgs] - s[B4vbs]);
        const Real cgdo = h->cgdo, cgso = h->cgso, cgbo = h->sizeParam->cgbo;
        const Real capbd = h->capbd, capbs = h->capbs;
        const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb,
                   cbdb = h->cbdb, cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb,
                   cdsb = h->cdsb;
        // Each row's capacitances in vgb, vbd and vbs, as the load stamps them.
        const bool fwd = h->mode > 0;
        const Real cgd = (fwd ? cgdb : cgsb) - cgdo, cgs = (fwd ? cgsb : cgdb) - cgso;
        const Real cdg = fwd ? cdgb - cgdo : -(cggb + cbgb + cdgb + cgdo);
        const Real cdd = fwd ? cddb + capbd + cgdo : capbd + cgdo - (cgsb + cbsb + cdsb);
        const Real cds = fwd ? cdsb : -(cgdb + cbdb + cddb);
        const Real cbd = (fwd ? cbdb : cbsb) - capbd, cbs = (fwd ? cbsb : cbdb) - capbs;
        DEVcarryCharge(s + B4qg, (cggb + cgdo + cgso + cgbo) * dvgb - cgd * dvbd - cgs * dvbs, ag0);
        DEVcarryCharge(s + B4qb, (cbgb - cgbo) * dvgb - cbd * dvbd - cbs * dvbs, ag0);
        DEVcarryCharge(s + B4qd, cdg * dvgb - cdd * dvbd - cds * dvbs, ag0);
    });
}

static_assert(B4cqg == B4qg + 1 && B4cqb == B4qb + 1 && B4cqd == B4qd + 1 &&
                  B4cqgmid == B4qgmid + 1 && B4cqbs == B4qbs + 1 && B4cqbd == B4qbd + 1 &&
                  B4cqcheq == B4qcheq + 1 && B4cqcdump == B4qcdump + 1,
              "each charge's current follows it");

void BSIM4getic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            const Real vs = x[h->sourceNode()];
            if (!h->given(B4I_icVds)) h->icVds = x[h->drainNode()] - vs;
            if (!h->given(B4I_icVgs)) h->icVgs = x[h->gateNode()] - vs;
            if (!h->given(B4I_icVbs)) h->icVbs = x[h->bulkNode()] - vs;
        }
}

namespace {

// The charging currents leave the gate in the DC analyses and at the transient's operating
// point, where the state slots hold no currents of this analysis.
bool GateChargesFlow(const sCKTcircuit* ckt) {
    const int a = ckt->CKTcurrentAnalysis;
    return !((a & 1) || (a & 2) || ((a & 8) && (ckt->CKTmode & MODETRANOP)));
}

// With trnqsmod the channel charge's deficit (the charge node's value) relaxes through gtau:
// it leaves the gate prime node and enters the drain and source by their shares. The current
// of that path into the gate, at the last solution.
Real ChargeDeficitCurrent(const sCKTcircuit* ckt, const sBSIM4instance* h) {
    if (!h->trnqsmod || !GateChargesFlow(ckt)) return 0.0;
    return -h->m * h->gtau * ckt->CKTrhsOld[h->chargeNode];
}

// The port currents, inline for the single columns and for the call that forms all four.
[[gnu::always_inline]] inline Real DrainCurrent(const sCKTcircuit* ckt, const sBSIM4instance* h) {
    const sBSIM4model* m = ModelOf(h);
    if (h->drainConductance > 0.0) {
        const Real G = m->rdsmod ? h->gdtot : h->drainConductance;
        return h->m * G * (ckt->CKTrhsOld[h->drainNode()] - ckt->CKTrhsOld[h->drainPrimeNode()]);
    }
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real C = h->mode >= 0 ? h->cd + h->csub + h->Igidl : -h->cd - h->Igidl;
    return m->type * h->m * (C - h->cbd + s0[B4cqd] - h->Igd - h->Igcd) -
           h->dxpart * ChargeDeficitCurrent(ckt, h);
}

// Into the gate: the tunnelling currents, and outside DC the gate charge's current, with
// rgatemod 3 the mid-gate overlap charge's, and with trnqsmod the charge-deficit path.
[[gnu::always_inline]] inline Real GateCurrent(const sCKTcircuit* ckt, const sBSIM4instance* h) {
    const sBSIM4model* m = ModelOf(h);
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    Real cq = 0.0;
    if (GateChargesFlow(ckt)) cq = s0[B4cqg] + (h->rgatemod == 3 ? s0[B4cqgmid] : Real(0.0));
    return m->type * h->m * (h->Igs + h->Igd + h->Igb + h->Igcs + h->Igcd + cq) +
           ChargeDeficitCurrent(ckt, h);
}

// Into the bulk; with rbodymod the junction charges are states of their own beside the bulk
// charge.
[[gnu::always_inline]] inline Real BulkCurrent(const sCKTcircuit* ckt, const sBSIM4instance* h) {
    const sBSIM4model* m = ModelOf(h);
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real cq = s0[B4cqb] + (h->rbodymod ? s0[B4cqbs] + s0[B4cqbd] : Real(0.0));
    return m->type * h->m *
           (cq + h->cbd + h->cbs - h->csub - h->Igidl - h->Igisl - h->Igb);
}

}  // namespace

Real B4_id(sCKTcircuit* ckt, sGENinstance* inst) { return DrainCurrent(ckt, As(inst)); }
Real B4_ig(sCKTcircuit* ckt, sGENinstance* inst) { return GateCurrent(ckt, As(inst)); }
Real B4_ib(sCKTcircuit* ckt, sGENinstance* inst) { return BulkCurrent(ckt, As(inst)); }

Real B4_is(sCKTcircuit* ckt, sGENinstance* inst) {
    return -B4_id(ckt, inst) - B4_ig(ckt, inst) - B4_ib(ckt, inst);
}

void B4portCurrents(sCKTcircuit* ckt, sGENinstance* inst, Real* out) {
    const sBSIM4instance* h = As(inst);
    const Real id = DrainCurrent(ckt, h), ig = GateCurrent(ckt, h), ib = BulkCurrent(ckt, h);
    out[0] = id;
    out[1] = ig;
    out[2] = ib;
    out[3] = -id - ig - ib;
}

Real B4_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    return ckt->CKTrhsOld[h->drainNode()] - ckt->CKTrhsOld[h->sourceNode()];
}
Real B4_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    return ckt->CKTrhsOld[h->gateNode()] - ckt->CKTrhsOld[h->sourceNode()];
}
Real B4_vbs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    return ckt->CKTrhsOld[h->bulkNode()] - ckt->CKTrhsOld[h->sourceNode()];
}

namespace {
const char* const kOpLabels[13] = {"Name: ", "Model:", "Id:   ", "Vgs:  ", "Vds:  ",
                                   "Vbs:  ", "Vth:  ", "Vdsat:", "Gm:   ", "Gds:  ",
                                   "Gmb   ", "Cbd:  ", "Cbs:  "};
}  // namespace

void DumpBSIM4opPoint(sCKTcircuit* ckt) {
    if (!Models(ckt)) return;
    InitOpPoint("BSIM4 MOSFETS", kOpLabels, 13);
    for (sBSIM4model* m = Models(ckt); m; m = static_cast<sBSIM4model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            const Real* x = ckt->CKTrhsOld;
            Real v[11];
            const Real vsN = x[h->sourceNode()];
            v[0] = B4_id(ckt, h);
            v[1] = x[h->gateNode()] - vsN;
            v[2] = x[h->drainNode()] - vsN;
            v[3] = x[h->bulkNode()] - vsN;
            v[4] = m->type * h->von;
            v[5] = m->type * h->vdsat;
            // The table is for the double-precision printer: the multiplicity is rounded to
            // double before the products.
            const Real mult = Real(double(h->m));
            v[6] = mult * h->gm;
            v[7] = mult * h->gds;
            v[8] = mult * h->gmbs;
            v[9] = mult * h->capbd;
            v[10] = mult * h->capbs;
            void* row[13];
            row[0] = h->GENname;
            row[1] = m->GENmodName;
            for (int k = 0; k < 11; k++) row[k + 2] = &v[k];
            DumpDeviceOpPoint(row);
        }
    DumpDeviceOpPoint(nullptr);
}

bool BSIM4clearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sBSIM4model* m = Models(ckt); m; m = static_cast<sBSIM4model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance))
            if (h->off) {
                h->off = 0;
                any = true;
            }
    return any;
}

}  // namespace SPICE_NS
