// F-source outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/cccs/cccsdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

inline sCCCSinstance* Inst(sGENinstance* i) { return static_cast<sCCCSinstance*>(i); }

// The output current from the solution x; the gain factor of source stepping is not in it.
Real CurrentFrom(const sCKTcircuit* ckt, const sCCCSinstance* f, const Real* x) {
    Real i = f->CCCSgain * x[f->CCCScontBranch];
    if (ckt->CKTflags & CKTF_GMINCURRENTS)
        i += ckt->CKTgmin * (x[f->posNode()] - x[f->negNode()]);
    return i;
}

}  // namespace

Real CCCScurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentFrom(ckt, Inst(inst), ckt->CKTrhsOld);
}

Real CCCScurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentFrom(ckt, Inst(inst), ckt->CKTrhs);
}

Real CCCSvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

sIFcomplex CCCScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCCCSinstance* f = Inst(inst);
    const Real* re = ckt->CKTrhsOld;
    const Real* im = ckt->CKTirhs;
    sIFcomplex i{f->CCCSgain * re[f->CCCScontBranch], f->CCCSgain * im[f->CCCScontBranch]};
    if (ckt->CKTflags & CKTF_GMINCURRENTS) {
        i.real += ckt->CKTgmin * (re[f->posNode()] - re[f->negNode()]);
        i.imag += ckt->CKTgmin * (im[f->posNode()] - im[f->negNode()]);
    }
    return i;
}

// The control name belongs to the parser's name table.
void CCCSdestroy(sGENmodel** models) { DEVdestroyModels(models, 2); }

}  // namespace SPICE_NS
