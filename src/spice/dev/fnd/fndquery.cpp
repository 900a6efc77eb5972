// Fowler-Nordheim diode currents, the "F-N Diodes" table, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/ckt/cktop.h"
#include "spice/ckt/opprint.h"
#include "spice/dev/fnd/fnddefs.h"
#include "spice/dev/devsup/devdestroy.h"

namespace SPICE_NS {

namespace {

const sFNDinstance* AsFnd(const sGENinstance* inst) {
    return static_cast<const sFNDinstance*>(inst);
}

// Positive from the first node to the second, the same sign the load uses; x may be any solution
// vector indexed by node.
Real Across(const Real* x, const sGENinstance* inst) {
    return x[inst->GENnode[0]] - x[inst->GENnode[1]];
}

// The order must match the row built in DumpFNDopPoint, and the count is repeated there as 5.
const char* const kOpPointLabels[] = {"Name: ", "Model:", "Id:   ", "Vd:   ", "CAP:  "};

}  // namespace

// Rebuilds the current from the last load's tangent instead of evaluating the exponential again.
// Instances with m == 0 are never loaded, so their tangent is unset and zero is returned.
Real FNDCurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    const sFNDinstance* d = AsFnd(inst);
    if (d->FNDm == 0.0) return 0.0;
    return Across(ckt->CKTrhsOld, inst) * d->FNDgLin + d->FNDiLin;
}

Real FNDCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sFNDinstance* d = AsFnd(inst);
    if (d->FNDm == 0.0) return 0.0;
    return Across(ckt->CKTrhs, inst) * d->FNDgLin + d->FNDiLin;
}

sIFcomplex FNDcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sFNDinstance* d = AsFnd(inst);
    if (d->FNDm == 0.0) return {0.0, 0.0};
    const Real ur = Across(ckt->CKTrhsOld, inst), ui = Across(ckt->CKTirhs, inst);
    const Real b = ckt->CKTomega * d->FNDcox / d->FNDn;
    // This is (g + jb)(ur + j ui) split into parts: g = 2, b = 3, ur = 1, ui = 0 gives 2 + 3j.
    return {d->FNDgLin * ur - b * ui, d->FNDgLin * ui + b * ur};
}

Real FNDvoltage(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt->CKTrhsOld, inst); }

void DumpFNDopPoint(sCKTcircuit* ckt) {
    // Nothing when the type is served by another descriptor (a test family).
    sGENmodel* models = DEVices[DEV_FND] == &FNDinfo ? ckt->CKThead[DEV_FND] : nullptr;
    if (!models) return;
    InitOpPoint("F-N Diodes", kOpPointLabels, 5);
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            const sFNDinstance* d = AsFnd(gi);
            if (d->FNDm == 0.0) continue;
            Real id = FNDCurrent(ckt, gi);
            Real vd = Across(ckt->CKTrhs, gi);
            Real cap = d->FNDcox;
            // The row holds addresses of the locals above, so they must live until the dump call
            // returns.
            void* row[5] = {gi->GENname, m->GENmodName, &id, &vd, &cap};
            DumpDeviceOpPoint(row);
        }
    // Sent once after the last model, even when every instance was skipped, because the header has
    // been started by then.
    DumpDeviceOpPoint(nullptr);
}

// Fills in only the initial voltages the card left out, from the present solution; LoadOne then
// starts from FNDic whether it was given or taken here.
void FNDgetic(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sFNDinstance>(models, [ckt](sFNDinstance* d) {
        if (!(d->FNDflags & FND_IC_GIVEN)) d->FNDic = Across(ckt->CKTrhs, d);
    });
}

void FNDdestroy(sGENmodel** models) { DEVdestroyModels(models, 2); }

}  // namespace SPICE_NS
