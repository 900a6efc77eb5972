// Convergence test and truncation of the MOSFET levels 1 to 3, on the convergence and
// truncation threads.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Inline here, so that the convergence test forms the four currents of an instance in place.
[[gnu::always_inline]] inline Real DrainCurrentOn(const sCKTcircuit* ckt, const sMOSinstance* h,
                                                  const Real* x) {
    if (h->m == 0.0) return 0.0;
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    const int d = h->dNode(), dp = h->dNodePrime(), sp = h->sNodePrime(), b = h->bNode();
    if (dp != d) return h->m * h->drainConductance * (x[d] - x[dp]);
    const Real iqd = ckt->CKTstates[0][h->GENstate + MOSiqd];
    return h->m * (m->MOStype * (h->cd + iqd) + ckt->CKTgmin * ((x[dp] - x[b]) + (x[dp] - x[sp])) +
                   m->MOSrdsConductance * (x[dp] - x[sp]));
}

[[gnu::always_inline]] inline Real BulkCurrentOn(const sCKTcircuit* ckt, const sMOSinstance* h,
                                                 const Real* x) {
    if (h->m == 0.0) return 0.0;
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    const int B = h->bNodeTerm(), b = h->bNode(), dp = h->dNodePrime(), sp = h->sNodePrime();
    if (B != b) return h->m * h->bulkConductance * (x[B] - x[b]);
    const Real iqb = ckt->CKTstates[0][h->GENstate + MOSiqb];
    return h->m * (m->MOStype * (h->cbs + h->cbd + iqb) +
                   ckt->CKTgmin * ((x[b] - x[dp]) + (x[b] - x[sp])));
}

}  // namespace

Real MOSdrainCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return DrainCurrentOn(ckt, h, x);
}

Real MOSbulkCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return BulkCurrentOn(ckt, h, x);
}

void MOSconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const Real ta = 1000.0 * ckt->CKTabstol, tr = 10.0 * ckt->CKTreltol;
    auto differ = [&](Real a, Real b) {
        return std::fabs(a - b) > tr * std::max(std::fabs(a), std::fabs(b)) + ta;
    };
    QZforSlotInstances<sMOSinstance>(models, ts, QZstride(NconvThreads), [&](sMOSinstance* h) {
        if (h->m == 0.0 || ckt->CKTnoncon != 0) return;
        if (differ(DrainCurrentOn(ckt, h, ckt->CKTrhs), DrainCurrentOn(ckt, h, ckt->CKTrhsOld)) ||
            differ(BulkCurrentOn(ckt, h, ckt->CKTrhs), BulkCurrentOn(ckt, h, ckt->CKTrhsOld))) {
            ckt->CKTnoncon = 1;
            ckt->CKTtroubleElt = h;
        }
    });
}

static_assert(MOSqg == MOSqb + 2 && MOSqd == MOSqg + 2, "the truncated charges are a run of pairs");

// The bulk, gate and drain charges of every instance bound the step; the pass reads the
// tolerances and the step history once and takes one root for the thread's whole run.
void MOStrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sMOSinstance>(models, ts, QZstride(NtruncThreads), [&](sMOSinstance* h) {
        if (h->m == 0.0) return;
        least.AddPairs(h->GENstate + MOSqb, 3);
    });
    least.Finish();
}

}  // namespace SPICE_NS
