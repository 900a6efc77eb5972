// The accept-step carry of the families that integrate charges: at an accepted transient
// point each charge and its current move from the last load's voltages to the solution of that
// load's linear system, by the capacitance the load stamped. The history then holds the charges
// the iteration balanced, so that a node held only by charge keeps it from step to step.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

// Calls fn(instance, x, s0, ag0) for every instance of the models for which carries(model)
// holds, at a transient point that integrated (none at the operating point or the start, where
// ag0 is 0); x is the solution. A model without the charges in question is passed over whole.
template <class Inst, class Carries, class Fn>
inline void DEVforEachCarried(sCKTcircuit* ckt, sGENmodel* models, Carries carries, Fn fn) {
    const Real ag0 = ckt->CKTag[0];
    if (!(ckt->CKTmode & MODETRAN) || ag0 == 0.0) return;
    const Real* x = ckt->CKTrhs;
    Real* s0 = ckt->CKTstates[0];
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        if (!carries(m)) continue;
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            fn(static_cast<Inst*>(i), x, s0, ag0);
    }
}

// The same over every model.
template <class Inst, class Fn>
inline void DEVforEachCarried(sCKTcircuit* ckt, sGENmodel* models, Fn fn) {
    DEVforEachCarried<Inst>(ckt, models, [](const sGENmodel*) { return true; }, fn);
}

// Moves the charge in q[0], and its current in q[1], by dq.
inline void DEVcarryCharge(Real* q, Real dq, Real ag0) {
    q[0] += dq;
    q[1] += ag0 * dq;
}

}  // namespace SPICE_NS
