// H-source outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/ccvs/ccvsdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {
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

void CCVSdestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* m = *models; m;) {
        sGENmodel* nextModel = m->GENnextModel;
        for (sGENinstance* gi = m->GENinstances; gi;) {
            sGENinstance* next = gi->GENnextInstance;
            AddTrash(gi->GENname);
            std::free(gi->GENnodeName[0]);
            std::free(gi->GENnodeName[1]);
            std::free(gi);  // the control name belongs to the parser's name table
            gi = next;
        }
        AddTrash(m->GENmodName);
        std::free(m);
        m = nextModel;
    }
    *models = nullptr;
}

}  // namespace SPICE_NS
