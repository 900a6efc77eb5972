// Smooth voltage-controlled switch outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/sw2/sw2defs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

// The current from n- to n+ at the solution x, linearised at the last load.
Real CurrentAt(const Real* x, const sGENinstance* inst) {
    const auto* s = static_cast<const sSW2instance*>(inst);
    return (x[s->negNode()] - x[s->posNode()]) * s->SW2g +
           (x[s->ctrlPosNode()] - x[s->ctrlNegNode()]) * s->SW2gm - s->SW2j;
}

}  // namespace

Real SW2currentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentAt(ckt->CKTrhsOld, inst);
}

// After a solve the right-hand side holds the newest solution.
Real SW2current(sCKTcircuit* ckt, sGENinstance* inst) { return CurrentAt(ckt->CKTrhs, inst); }

Real SW2voltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[1]] - ckt->CKTrhsOld[inst->GENnode[0]];
}

sIFcomplex SW2cplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* s = static_cast<const sSW2instance*>(inst);
    const Real* re = ckt->CKTrhsOld;
    const Real* im = ckt->CKTirhs;
    const int p = s->posNode(), n = s->negNode();
    const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();
    return {(re[n] - re[p]) * s->SW2g + (re[cp] - re[cn]) * s->SW2gm,
            (im[n] - im[p]) * s->SW2g + (im[cp] - im[cn]) * s->SW2gm};
}

void SW2destroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS
