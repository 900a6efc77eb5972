// Convergence test, truncation, initial conditions, terminal currents and voltages, the
// "BSIM3 MOSFETS" operating-point table and the clearing of "off" of the BSIM3 family.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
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

const sBSIM3instance* As(const sGENinstance* i) { return static_cast<const sBSIM3instance*>(i); }
const sBSIM3model* ModelOf(const sGENinstance* i) {
    return static_cast<const sBSIM3model*>(i->GENmodPtr);
}
sBSIM3model* Models(const sCKTcircuit* ckt) {
    return static_cast<sBSIM3model*>(ckt->CKThead[DEV_B3]);
}

// 0 when the currents predicted by the last linearisation agree with the last currents, 1
// when the drain current does not, 2 when the bulk current does not.
int Failure(const sCKTcircuit* ckt, const sBSIM3model* m, const sBSIM3instance* h,
            const Real* x, Real relScale = 1.0, Real absScale = 1.0) {
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real type = m->type;
    const Real vsp = x[h->sourcePrimeNode()];
    const Real vbs = type * (x[h->bulkNode()] - vsp);
    const Real vgs = type * (x[h->gateNode()] - vsp);
    const Real vds = type * (x[h->drainPrimeNode()] - vsp);
    const Real vbd = vbs - vds, vgd = vgs - vds;
    const Real vgdo = s0[B3vgs] - s0[B3vds];
    const Real delvbs = vbs - s0[B3vbs], delvbd = vbd - s0[B3vbd], delvgs = vgs - s0[B3vgs],
               delvds = vds - s0[B3vds], delvgd = vgd - vgdo;
    Real cd = h->cd - h->cbd, cdhat;
    if (h->mode >= 0) {
        cd += h->csub;
        cdhat = cd - h->gbd * delvbd + (h->gmbs + h->gbbs) * delvbs +
                (h->gm + h->gbgs) * delvgs + (h->gds + h->gbds) * delvds;
    } else {
        cdhat = cd + (h->gmbs - h->gbd) * delvbd + h->gm * delvgd - h->gds * delvds;
    }
    if (h->off && (ckt->CKTmode & INITFIX)) return 0;
    const Real reltol = relScale * ckt->CKTreltol, abstol = absScale * ckt->CKTabstol;
    Real tol = reltol * std::max(std::fabs(cdhat), std::fabs(cd)) + abstol;
    if (std::fabs(cdhat - cd) >= tol) return 1;
    const Real Ibtot = h->cbs + h->cbd - h->csub;
    Real cbhat;
    if (h->mode >= 0)
        cbhat = Ibtot + h->gbd * delvbd + (h->gbs - h->gbbs) * delvbs - h->gbgs * delvgs -
                h->gbds * delvds;
    else
        cbhat = Ibtot + h->gbs * delvbs + (h->gbd - h->gbbs) * delvbd - h->gbgs * delvgd +
                h->gbds * delvds;
    tol = reltol * std::max(std::fabs(cbhat), std::fabs(Ibtot)) + abstol;
    return std::fabs(cbhat - Ibtot) > tol ? 2 : 0;
}

}  // namespace

void BSIM3convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel)) {
        int pos = 0;
        for (auto* g = m->GENinstances; g; g = g->GENnextInstance, pos++) {
            if (pos % n != ts->index % n) continue;
            if (ckt->CKTnoncon) return;
            auto* h = static_cast<sBSIM3instance*>(g);
            int f = Failure(ckt, m, h, ckt->CKTrhsOld);
            if (!f) f = Failure(ckt, m, h, ckt->CKTrhs, 10.0, 1000.0);
            if (f) {
                ckt->CKTnoncon = 1;
                // The double build names the instance for a bulk-current failure only.
                if (f == 2 || Build::kExtended) ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

// The pass reads the tolerances and the step history once and takes one root for the
// thread's whole run.
void BSIM3trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sBSIM3instance>(models, ts, QZstride(NtruncThreads), [&](sBSIM3instance* h) {
        const int st = h->GENstate;
        least.Add(st + B3qb);
        least.Add(st + B3qg);
        least.Add(st + B3qd);
    });
    least.Finish();
}

namespace {

// The changes of vbs, vbd and vgb from the last load's voltages (kept in the state) to the
// solution x, in the device's own polarity.
struct sB3changes {
    Real dvbs, dvbd, dvgb;
};
inline sB3changes CarriedChanges(const sBSIM3instance* h, const Real* x, const Real* s) {
    const Real type = static_cast<const sBSIM3model*>(h->GENmodPtr)->type;
    const int sp = h->sourcePrimeNode();
    const Real vbs = type * (x[h->bulkNode()] - x[sp]), vgs = type * (x[h->gateNode()] - x[sp]);
    const Real vds = type * (x[h->drainPrimeNode()] - x[sp]);
    return {vbs - s[B3vbs], (vbs - vds) - s[B3vbd], (vgs - vbs) - (s[B3vgs] - s[B3vbs])};
}

// The carry of an instance with the charge node: the gate, bulk and drain charges hold only
// the overlaps and the junctions there, the charge node's relaxing charge is 1e-9 times its
// value (set exactly) and the quasi-static channel charge it relaxes to moves by its
// capacitances in the orientation the load took.
[[gnu::noinline]] void CarryChargeNode(sBSIM3instance* h, const Real* x, Real* s, Real ag0) {
    const Real type = static_cast<const sBSIM3model*>(h->GENmodPtr)->type;
    const auto [dvbs, dvbd, dvgb] = CarriedChanges(h, x, s);
    const Real Cgd = h->cgdo, Cgs = h->cgso, cgbo = h->sizeParam->cgbo;
    const Real capbd = h->capbd, capbs = h->capbs;
    DEVcarryCharge(s + B3qg, (Cgd + Cgs + cgbo) * dvgb + Cgd * dvbd + Cgs * dvbs, ag0);
    DEVcarryCharge(s + B3qb, -cgbo * dvgb + capbd * dvbd + capbs * dvbs, ag0);
    DEVcarryCharge(s + B3qd, -Cgd * dvgb - (capbd + Cgd) * dvbd, ag0);
    DEVcarryCharge(s + B3qcdump, 1.0e-9 * (type * x[h->chargeNode()]) - s[B3qcdump], ag0);
    const bool fwd = h->mode > 0;
    const Real cqd = fwd ? h->cqdb : h->cqsb, cqs = fwd ? h->cqsb : h->cqdb;
    DEVcarryCharge(s + B3qcheq, h->cqgb * dvgb - cqd * dvbd - cqs * dvbs, ag0);
}

}  // namespace

// The accept-step carry (see DEVforEachCarried): the gate, bulk and drain charges and their
// currents move from the last load's voltages to the accepted solution by the capacitances
// that load stamped: the intrinsic ones in the orientation it took, the overlaps and the bulk
// junctions. An instance with the charge node (nqsmod) takes the carry of its own below.
void BSIM3accept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sBSIM3instance>(ckt, models, [](sBSIM3instance* h, const Real* x, Real* s0,
                                                      Real ag0) {
        if (h->nqsmod) {
            CarryChargeNode(h, x, s0 + h->GENstate, ag0);
            return;
        }
        Real* s = s0 + h->GENstate;
        const auto [dvbs, dvbd, dvgb] = CarriedChanges(h, x, s);
        const Real Cgd = h->cgdo, Cgs = h->cgso, cgbo = h->sizeParam->cgbo;
        const Real capbd = h->capbd, capbs = h->capbs;
        const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb,
                   cbdb = h->cbdb, cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb,
                   cdsb = h->cdsb;
        // Each row's capacitances in vgb, vbd and vbs, as the load stamps them.
        Real cgd, cgs, cdg, cdd, cds, cbd, cbs;
        if (h->mode > 0) {
            cgd = cgdb - Cgd;
            cgs = cgsb - Cgs;
            cdg = cdgb - Cgd;
            cdd = cddb + capbd + Cgd;
            cds = cdsb;
            cbd = cbdb - capbd;
            cbs = cbsb - capbs;
        } else {
            cgd = cgsb - Cgd;
            cgs = cgdb - Cgs;
            cdg = -(cggb + cbgb + cdgb + Cgd);
            cdd = capbd + Cgd - (cgsb + cbsb + cdsb);
            cds = -(cgdb + cbdb + cddb);
            cbd = cbsb - capbd;
            cbs = cbdb - capbs;
        }
        DEVcarryCharge(s + B3qg, (cggb + Cgd + Cgs + cgbo) * dvgb - cgd * dvbd - cgs * dvbs, ag0);
        DEVcarryCharge(s + B3qb, (cbgb - cgbo) * dvgb - cbd * dvbd - cbs * dvbs, ag0);
        DEVcarryCharge(s + B3qd, cdg * dvgb - cdd * dvbd - cds * dvbs, ag0);
    });
}

static_assert(B3cqg == B3qg + 1 && B3cqb == B3qb + 1 && B3cqd == B3qd + 1 &&
                  B3cqcheq == B3qcheq + 1 && B3cqcdump == B3qcdump + 1,
              "each charge's current follows it");

void BSIM3getic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            const Real vs = x[h->sourceNode()];
            if (!h->given(B3I_icVbs)) h->icVbs = x[h->bulkNode()] - vs;
            if (!h->given(B3I_icVds)) h->icVds = x[h->drainNode()] - vs;
            if (!h->given(B3I_icVgs)) h->icVgs = x[h->gateNode()] - vs;
        }
}

namespace {

// The port currents, inline for the single columns and for the call that forms all four.
[[gnu::always_inline]] inline Real DrainCurrent(const sCKTcircuit* ckt, const sBSIM3instance* h) {
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real C = h->mode >= 0 ? h->cd + h->csub : -h->cd;
    return ModelOf(h)->type * h->m * (C - h->cbd + s0[B3cqd]);
}

[[gnu::always_inline]] inline Real GateCurrent(const sCKTcircuit* ckt, const sBSIM3instance* h) {
    const int a = ckt->CKTcurrentAnalysis;
    if ((a & 1) || (a & 2) || ((a & 8) && (ckt->CKTmode & MODETRANOP))) return 0.0;
    return ModelOf(h)->type * h->m * ckt->CKTstates[0][h->GENstate + B3cqg];
}

[[gnu::always_inline]] inline Real BulkCurrent(const sCKTcircuit* ckt, const sBSIM3instance* h) {
    const Real cqb = ckt->CKTstates[0][h->GENstate + B3cqb];
    return ModelOf(h)->type * h->m * (cqb + h->cbd + h->cbs - h->csub);
}

}  // namespace

Real B3_id(sCKTcircuit* ckt, sGENinstance* inst) { return DrainCurrent(ckt, As(inst)); }
Real B3_ig(sCKTcircuit* ckt, sGENinstance* inst) { return GateCurrent(ckt, As(inst)); }
Real B3_ib(sCKTcircuit* ckt, sGENinstance* inst) { return BulkCurrent(ckt, As(inst)); }

Real B3_is(sCKTcircuit* ckt, sGENinstance* inst) {
    return -B3_id(ckt, inst) - B3_ig(ckt, inst) - B3_ib(ckt, inst);
}

void B3portCurrents(sCKTcircuit* ckt, sGENinstance* inst, Real* out) {
    const sBSIM3instance* h = As(inst);
    const Real id = DrainCurrent(ckt, h), ig = GateCurrent(ckt, h), ib = BulkCurrent(ckt, h);
    out[0] = id;
    out[1] = ig;
    out[2] = ib;
    out[3] = -id - ig - ib;
}

Real B3_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM3instance* h = As(inst);
    return ckt->CKTrhsOld[h->drainNode()] - ckt->CKTrhsOld[h->sourceNode()];
}
Real B3_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM3instance* h = As(inst);
    return ckt->CKTrhsOld[h->gateNode()] - ckt->CKTrhsOld[h->sourceNode()];
}
Real B3_vbs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM3instance* h = As(inst);
    return ckt->CKTrhsOld[h->bulkNode()] - ckt->CKTrhsOld[h->sourceNode()];
}

const char* const BSIM3opPointLabels[25] = {
    "Name:   ", "Model:  ", "Id:     ", "Vgs:    ", "Vds:    ", "Vbs:    ", "Vth:    ",
    "Vdsat:  ", "Gm:     ", "Gds:    ", "Gmb     ", "Cbd:    ", "Cbs:    ", "Cgsov:  ",
    "Cgdov:  ", "Cgbov:  ", "dQgdVgb:", "dQgdVdb:", "dQgdVsb:", "dQddVgb:", "dQddVdb:",
    "dQddVsb:", "dQbdVgb:", "dQbdVdb:", "dQbdVsb:"};

void DumpBSIM3opPoint(sCKTcircuit* ckt) {
    if (!Models(ckt)) return;
    InitOpPoint("BSIM3 MOSFETS", BSIM3opPointLabels, 25);
    for (sBSIM3model* m = Models(ckt); m; m = static_cast<sBSIM3model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            const Real* x = ckt->CKTrhsOld;
            const Real vsN = x[h->sourceNode()];
            const Real M = h->m;
            const Real cgbo = h->sizeParam ? h->sizeParam->cgbo : 0.0;
            Real v[23] = {
                B3_id(ckt, h),
                x[h->gateNode()] - vsN,
                x[h->drainNode()] - vsN,
                x[h->bulkNode()] - vsN,
                m->type * h->von,
                m->type * h->vdsat,
                M * h->gm,
                M * h->gds,
                M * h->gmbs,
                M * h->capbd,
                M * h->capbs,
                M * h->cgso,
                M * h->cgdo,
                M * cgbo,
                M * (h->cggb + h->cgdo + h->cgso + cgbo),
                M * (h->cgdb - h->cgdo),
                M * (h->cgsb - h->cgso),
                M * (h->cdgb - h->cgdo),
                M * (h->cddb + h->capbd + h->cgdo),
                M * h->cdsb,
                M * (h->cbgb - cgbo),
                M * (h->cbdb - h->capbd),
                M * (h->cbsb - h->capbs),
            };
            void* row[25];
            row[0] = h->GENname;
            row[1] = m->GENmodName;
            for (int k = 0; k < 23; k++) row[k + 2] = &v[k];
            DumpDeviceOpPoint(row);
        }
    DumpDeviceOpPoint(nullptr);
}

bool BSIM3clearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sBSIM3model* m = Models(ckt); m; m = static_cast<sBSIM3model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance))
            if (h->off) {
                h->off = 0;
                any = true;
            }
    return any;
}

}  // namespace SPICE_NS
