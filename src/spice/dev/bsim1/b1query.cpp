// BSIM1 truncation, AC load, initial conditions, terminal currents and voltages, off-clearing
// and destroy.
#include "spice/precision.h"

#include "spice/ckt/cktterr.h"
#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

namespace {

// An unchecked downcast: the query functions below must be given an instance of this device
// family.
const sBSIMinstance* As(const sGENinstance* i) { return static_cast<const sBSIMinstance*>(i); }
// The type is a sign that turns the stored currents into terminal currents. B1setup makes it 1
// when the model names neither nmos nor pmos.
Real TypeOf(const sBSIMinstance* h) {
    return static_cast<const sBSIMmodel*>(h->GENmodPtr)->type;
}
Real State0(const sCKTcircuit* ckt, const sBSIMinstance* h, int slot) {
    // GENstate is the start of the instance's own block in the state vector, handed out by
    // BSIMsetupInstance, and slot counts from there. With GENstate 40 and slot 3 this reads entry
    // 43 of the newest vector.
    return ckt->CKTstates[0][h->GENstate + slot];
}

// The current of one terminal charge; none while the transient's operating point is reported,
// where the current slots hold nothing yet.
Real ChargeCurrent(const sCKTcircuit* ckt, const sBSIMinstance* h, int slot) {
    // Both conditions must hold. The mode bit alone does not suppress the current, and neither
    // does the analysis bit alone.
    if ((ckt->CKTcurrentAnalysis & 8) && (ckt->CKTmode & MODETRANOP)) return 0.0;
    return State0(ckt, h, slot);
}

}  // namespace

// B1trunc passes just the first slot and a count of 3, so the charges must lie at B1qb, B1qb + 2
// and B1qb + 4. Reordering the state slots would make it bound the step by the wrong values, hence
// the check at build time.
static_assert(B1qg == B1qb + 2 && B1qd == B1qg + 2, "the truncated charges are a run of pairs");

// The bulk, gate and drain charges of every instance bound the step; the pass reads the
// tolerances and the step history once and takes one root for the thread's whole run.
void B1trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    // The minimum is tied to the stepLimit of this thread's own state, so threads do not share a
    // result while they walk their instances.
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sBSIMinstance>(models, ts, QZstride(NtruncThreads),
                                       [&](sBSIMinstance* h) {
        least.AddPairs(h->GENstate + B1qb, 3);
    });
    // Must follow the loop, since it closes the minimum gathered over the instances this thread
    // has visited.
    least.Finish();
}

// Stamps the small-signal matrix from values stored in the state vector; nothing is evaluated
// again, so the operating point must already have left its conductances and capacitances there.
void B1acLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    for (auto* m = static_cast<sBSIMmodel*>(models); m;
         m = static_cast<sBSIMmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIMinstance*>(m->GENinstances); h;
             h = static_cast<sBSIMinstance*>(h->GENnextInstance)) {
            const Real* s = ckt->CKTstates[0] + h->GENstate;
            // Mode above 0 gives xnrm 1, xrev 0 and k 1; otherwise they are 0, 1 and -1. In
            // reverse mode drain and source swap roles, so gm and gmbs move to the other diagonal
            // and their gate and bulk entries change sign.
            const Real xnrm = h->mode > 0 ? 1.0 : 0.0, xrev = 1.0 - xnrm, k = xnrm - xrev;
            const Real gdpr = h->drainConductance, gspr = h->sourceConductance;
            const Real gm = s[B1gm], gds = s[B1gds], gmbs = s[B1gmbs], gbd = s[B1gbd],
                       gbs = s[B1gbs], capbd = s[B1capbd], capbs = s[B1capbs];
            const Real cggb = s[B1cggb], cgdb = s[B1cgdb], cgsb = s[B1cgsb], cbgb = s[B1cbgb],
                       cbdb = s[B1cbdb], cbsb = s[B1cbsb], cdgb = s[B1cdgb], cddb = s[B1cddb],
                       cdsb = s[B1cdsb];
            // The overlaps of the charges the transient integrates (drawn width, effective
            // length), so that the small-signal capacitances are their derivatives.
            const Real GD = m->cgdo * h->w, GS = m->cgso * h->w,
                       GB = m->cgbo * (h->l - m->dl * 1e-6);
            // No source charge is stored: its row is the negated sum of the gate, bulk and drain
            // rows, so every column adds up to zero. With w, GD, GS and GB all 1, cggb 5, cbgb -1
            // and cdgb -2, the gate column is xcggb 8, xcbgb -2, xcdgb -3 and xcsgb -3. An overlap
            // changed in one term must be changed in its partner too.
            const Real xcdgb = (cdgb - GD) * w, xcddb = (cddb + capbd + GD) * w,
                       xcdsb = cdsb * w, xcsgb = -(cggb + cbgb + cdgb + GS) * w,
                       xcsdb = -(cgdb + cbdb + cddb) * w,
                       xcssb = (capbs + GS - (cgsb + cbsb + cdsb)) * w,
                       xcggb = (cggb + GD + GS + GB) * w, xcgdb = (cgdb - GD) * w,
                       xcgsb = (cgsb - GS) * w, xcbgb = (cbgb - GB) * w,
                       xcbdb = (cbdb - capbd) * w, xcbsb = (cbsb - capbs) * w;
            // Where there is no series resistance, the inner node is the outer node itself and
            // gdpr is 0, so the gdpr stamps add nothing to the shared elements.
            ACadd(h->DdPtr, gdpr);
            ACadd(h->GgPtr, 0.0, xcggb);
            ACadd(h->SsPtr, gspr);
            // The bulk column entries are the negated sum of the other entries in their row, so
            // that shifting all node voltages together causes no current.
            ACadd(h->BbPtr, gbd + gbs, -xcbgb - xcbdb - xcbsb);
            // For gm 3 and gmbs 1 in reverse mode, this row gets 4 here, -3 in the gate column, -1
            // in the bulk column and 0 in the inner source column, which again sums to zero.
            ACadd(h->DPdpPtr, gdpr + gds + gbd + xrev * (gm + gmbs), xcddb);
            ACadd(h->SPspPtr, gspr + gds + gbs + xnrm * (gm + gmbs), xcssb);
            ACadd(h->DdpPtr, -gdpr);
            ACadd(h->GbPtr, 0.0, -xcggb - xcgdb - xcgsb);
            ACadd(h->GdpPtr, 0.0, xcgdb);
            ACadd(h->GspPtr, 0.0, xcgsb);
            ACadd(h->SspPtr, -gspr);
            ACadd(h->BdpPtr, -gbd, xcbdb);
            ACadd(h->BspPtr, -gbs, xcbsb);
            ACadd(h->DPspPtr, -gds - xnrm * (gm + gmbs), xcdsb);
            ACadd(h->DPdPtr, -gdpr);
            ACadd(h->BgPtr, 0.0, xcbgb);
            ACadd(h->DPgPtr, k * gm, xcdgb);
            ACadd(h->SPgPtr, -k * gm, xcsgb);
            ACadd(h->SPsPtr, -gspr);
            ACadd(h->DPbPtr, -gbd + k * gmbs, -xcdgb - xcddb - xcdsb);
            ACadd(h->SPbPtr, -gbs - k * gmbs, -xcsgb - xcsdb - xcssb);
            ACadd(h->SPdpPtr, -gds - xrev * (gm + gmbs), xcsdb);
        }
}

void B1getic(sGENmodel* models, sCKTcircuit* ckt) {
    // Reads the solution in CKTrhs, whereas the voltage queries below read CKTrhsOld.
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sBSIMmodel*>(models); m;
         m = static_cast<sBSIMmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIMinstance*>(m->GENinstances); h;
             h = static_cast<sBSIMinstance*>(h->GENnextInstance)) {
            // A value the user gave is kept. The rest are taken between the outer terminals, so a
            // drop across the series resistances is part of them.
            if (!(h->flags & B1_VBS_GIVEN)) h->icVBS = x[h->bNode()] - x[h->sNode()];
            if (!(h->flags & B1_VDS_GIVEN)) h->icVDS = x[h->dNode()] - x[h->sNode()];
            if (!(h->flags & B1_VGS_GIVEN)) h->icVGS = x[h->gNode()] - x[h->sNode()];
        }
}

// The drain terminal carries cd (channel less the bulk-drain junction) and the current of the
// drain charge.
Real B1_id(sCKTcircuit* ckt, sGENinstance* i) {
    const sBSIMinstance* h = As(i);
    return TypeOf(h) * (State0(ckt, h, B1cd) + ChargeCurrent(ckt, h, B1cqd));
}

Real B1_ig(sCKTcircuit* ckt, sGENinstance* i) {
    const sBSIMinstance* h = As(i);
    return TypeOf(h) * ChargeCurrent(ckt, h, B1cqg);
}

Real B1_ib(sCKTcircuit* ckt, sGENinstance* i) {
    const sBSIMinstance* h = As(i);
    // The bulk-drain junction current enters here with a plus and is already taken off in cd, so
    // it cancels when B1_is adds the terminals up.
    return TypeOf(h) * (State0(ckt, h, B1cbd) + State0(ckt, h, B1cbs) +
                        ChargeCurrent(ckt, h, B1cqb));
}

Real B1_is(sCKTcircuit* ckt, sGENinstance* i) {
    // The four terminal currents must sum to zero, so the source takes the rest. The three terms
    // already carry the type sign, which must not be applied again.
    return -(B1_id(ckt, i) + B1_ig(ckt, i) + B1_ib(ckt, i));
}

Real B1_vds(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->dNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real B1_vgs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->gNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real B1_vbs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->bNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}

bool BSIMclearOffDirective(sCKTcircuit* ckt, int type, const sDeviceInfo* info) {
    // The null test must come first. Comparing the table entry with info makes sure that the list
    // under this type really holds the expected device before its models are cast.
    if (!ckt || DEVices[type] != info) return false;
    bool any = false;
    for (auto* m = static_cast<sBSIMmodel*>(ckt->CKThead[type]); m;
         m = static_cast<sBSIMmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIMinstance*>(m->GENinstances); h;
             h = static_cast<sBSIMinstance*>(h->GENnextInstance)) {
            // Noted before the bit is cleared on the next line. A second call therefore finds
            // nothing and returns false.
            if (h->flags & B1_OFF) any = true;
            h->flags &= ~B1_OFF;
        }
    return any;
}

bool BSIM1clearOffDirective(sCKTcircuit* ckt) {
    return BSIMclearOffDirective(ckt, DEV_B1, &B1info);
}

void B1destroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS
