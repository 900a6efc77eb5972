// Convergence test and truncation of the MOSFET levels 1 to 3, on the convergence and
// truncation threads.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos1/moscurrent.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

Real MOSdrainCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return MOSdrainCurrentInline(ckt, h, x);
}

Real MOSbulkCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x) {
    return MOSbulkCurrentInline(ckt, h, x);
}

void MOSconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const Real ta = 1000.0 * ckt->CKTabstol, tr = 10.0 * ckt->CKTreltol;
    auto differ = [&](Real a, Real b) {
        return std::fabs(a - b) > tr * std::max(std::fabs(a), std::fabs(b)) + ta;
    };
    QZforSlotInstances<sMOSinstance>(models, ts, QZstride(NconvThreads), [&](sMOSinstance* h) {
        if (h->m == 0.0 || ckt->CKTnoncon != 0) return;
        if (differ(MOSdrainCurrentInline(ckt, h, ckt->CKTrhs),
                   MOSdrainCurrentInline(ckt, h, ckt->CKTrhsOld)) ||
            differ(MOSbulkCurrentInline(ckt, h, ckt->CKTrhs),
                   MOSbulkCurrentInline(ckt, h, ckt->CKTrhsOld))) {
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
