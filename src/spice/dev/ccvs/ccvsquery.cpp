// H-source outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/ccvs/ccvsdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {
// Reads the source's current and voltage straight from the solution vectors, using the branch
// number that setup assigned, and frees the models. A positive current enters the source at the
// first node and leaves at the second, as the load stamps it. The complex reader pairs a real and
// an imaginary vector at the same branch index.
inline sCCVSinstance* Inst(sGENinstance* i) { return static_cast<sCCVSinstance*>(i); }
}  // namespace

Real CCVScurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[Inst(inst)->CCVSbranch];
}

Real CCVScurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhs[Inst(inst)->CCVSbranch];
}

Real CCVSvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

sIFcomplex CCVScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const int br = Inst(inst)->CCVSbranch;
    return {ckt->CKTrhsOld[br], ckt->CKTirhs[br]};
}

// The control name belongs to the parser's name table.
void CCVSdestroy(sGENmodel** models) { DEVdestroyModels(models, 2); }

}  // namespace SPICE_NS
