// The drain and bulk currents of a MOSFET (levels 1 to 3) across a solution, inline: the
// convergence test and the output columns form them in place. MOSdrainCurrentOn and
// MOSbulkCurrentOn give the same values out of line.
#pragma once

#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"

namespace SPICE_NS {

[[gnu::always_inline]] inline Real MOSdrainCurrentInline(const sCKTcircuit* ckt,
                                                         const sMOSinstance* h, const Real* x) {
    if (h->m == 0.0) return 0.0;
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    const int d = h->dNode(), dp = h->dNodePrime(), sp = h->sNodePrime(), b = h->bNode();
    if (dp != d) return h->m * h->drainConductance * (x[d] - x[dp]);
    const Real iqd = ckt->CKTstates[0][h->GENstate + MOSiqd];
    return h->m *
           (m->MOStype * (h->cd + iqd) + ckt->CKTgmin * ((x[dp] - x[b]) + (x[dp] - x[sp])) +
            m->MOSrdsConductance * (x[dp] - x[sp]));
}

[[gnu::always_inline]] inline Real MOSbulkCurrentInline(const sCKTcircuit* ckt,
                                                        const sMOSinstance* h, const Real* x) {
    if (h->m == 0.0) return 0.0;
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    const int B = h->bNodeTerm(), b = h->bNode(), dp = h->dNodePrime(), sp = h->sNodePrime();
    if (B != b) return h->m * h->bulkConductance * (x[B] - x[b]);
    const Real iqb = ckt->CKTstates[0][h->GENstate + MOSiqb];
    return h->m * (m->MOStype * (h->cbs + h->cbd + iqb) +
                   ckt->CKTgmin * ((x[b] - x[dp]) + (x[b] - x[sp])));
}

// The four output columns of an instance at once, in the order of its ports: out[0 .. 3] get
// what MOSport_id, MOSport_ig, MOSport_ib and MOSport_is give, each formed once (the source
// current sums the other three as MOSport_is does).
void MOSportCurrents(sCKTcircuit* ckt, sGENinstance* inst, Real* out);

}  // namespace SPICE_NS
