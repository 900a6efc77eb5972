// Level-6 MOSFET truncation, initial conditions, terminal currents and voltages, off-clearing
// and destroy.
#include "spice/precision.h"

#include "spice/dev/mos6/mos6defs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

namespace {

const sMOS6instance* As(const sGENinstance* i) { return static_cast<const sMOS6instance*>(i); }
Real TypeOf(const sMOS6instance* h) { return static_cast<const sMOS6model*>(h->GENmodPtr)->type; }
Real State0(const sCKTcircuit* ckt, const sMOS6instance* h, int slot) {
    return ckt->CKTstates[0][h->GENstate + slot];
}

}  // namespace

void MOS6trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sMOS6instance>(models, ts, QZstride(NtruncThreads), [&](sMOS6instance* h) {
        CKTterr(h->GENstate + MOS6qgs, ckt, &ts->stepLimit);
        CKTterr(h->GENstate + MOS6qgd, ckt, &ts->stepLimit);
        CKTterr(h->GENstate + MOS6qgb, ckt, &ts->stepLimit);
    });
}

void MOS6getic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sMOS6model*>(models); m;
         m = static_cast<sMOS6model*>(m->GENnextModel))
        for (auto* h = static_cast<sMOS6instance*>(m->GENinstances); h;
             h = static_cast<sMOS6instance*>(h->GENnextInstance)) {
            if (!(h->flags & MOS6_ICVBS_GIVEN)) h->icvbs = x[h->bNode()] - x[h->sNode()];
            if (!(h->flags & MOS6_ICVDS_GIVEN)) h->icvds = x[h->dNode()] - x[h->sNode()];
            if (!(h->flags & MOS6_ICVGS_GIVEN)) h->icvgs = x[h->gNode()] - x[h->sNode()];
        }
}

namespace {

// A gate charge's current (into the gate through that capacitance); none while the transient's
// operating point is reported, where the current slots hold nothing yet.
Real GateChargeCurrent(const sCKTcircuit* ckt, const sMOS6instance* h, int slot) {
    if ((ckt->CKTcurrentAnalysis & 8) && (ckt->CKTmode & MODETRANOP)) return 0.0;
    return State0(ckt, h, slot);
}

// The current of a bulk junction's gmin shunt at the last load's junction voltage: the load
// stamps it beside the junction (in the conductance, not in the junction's own current).
Real ShuntCurrent(const sCKTcircuit* ckt, const sMOS6instance* h, int slot) {
    return ckt->CKTgmin * State0(ckt, h, slot);
}

}  // namespace

// The drain terminal carries the channel and junction currents in cd (and the drain
// junction's shunt) and gives up what flows from the gate into it through the gate-drain
// charge.
Real MOS6_id(sCKTcircuit* ckt, sGENinstance* i) {
    const sMOS6instance* h = As(i);
    return TypeOf(h) *
           (h->cd - ShuntCurrent(ckt, h, MOS6vbd) - GateChargeCurrent(ckt, h, MOS6cqgd));
}

Real MOS6_ig(sCKTcircuit* ckt, sGENinstance* i) {
    const sMOS6instance* h = As(i);
    return TypeOf(h) * (GateChargeCurrent(ckt, h, MOS6cqgs) + GateChargeCurrent(ckt, h, MOS6cqgd) +
                        GateChargeCurrent(ckt, h, MOS6cqgb));
}

Real MOS6_ib(sCKTcircuit* ckt, sGENinstance* i) {
    const sMOS6instance* h = As(i);
    return TypeOf(h) * (h->cbd + h->cbs + ShuntCurrent(ckt, h, MOS6vbd) +
                        ShuntCurrent(ckt, h, MOS6vbs) - State0(ckt, h, MOS6cqgb));
}

Real MOS6_is(sCKTcircuit* ckt, sGENinstance* i) {
    return -(MOS6_id(ckt, i) + MOS6_ig(ckt, i) + MOS6_ib(ckt, i));
}

Real MOS6_vds(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->dNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real MOS6_vgs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->gNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real MOS6_vbs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->bNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}

bool MOS6clearOffDirective(sCKTcircuit* ckt) {
    if (!ckt || DEVices[DEV_MOS6] != &MOS6info) return false;
    bool any = false;
    for (auto* m = static_cast<sMOS6model*>(ckt->CKThead[DEV_MOS6]); m;
         m = static_cast<sMOS6model*>(m->GENnextModel))
        for (auto* h = static_cast<sMOS6instance*>(m->GENinstances); h;
             h = static_cast<sMOS6instance*>(h->GENnextInstance)) {
            if (h->flags & MOS6_OFF) any = true;
            h->flags &= ~MOS6_OFF;
        }
    return any;
}

void MOS6destroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS
