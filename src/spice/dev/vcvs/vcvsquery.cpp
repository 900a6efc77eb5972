// E-source outputs, branch lookup, nonlinearity, the uic objection and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {
// Answers questions about E sources from outside the load and frees them at the end. Currents are
// read from the solution at the branch row and voltages from the node rows, so they are meaningful
// only after setup and a solve. The questions about a whole model list stop at the first source
// that fits.
inline sVCVSinstance* Inst(sGENinstance* i) { return static_cast<sVCVSinstance*>(i); }
}  // namespace

int VCVSfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name) {
    if (!name) return 0;
    sVCVSinstance* e = DEVfindNamed<sVCVSinstance>(models, name);
    if (!e) return 0;
    // Called before setup, this makes the branch that setup then keeps, so the number is the same
    // whichever runs first.
    if (e->VCVSbranch == 0) e->VCVSbranch = CKTmkCur(ckt, e->GENname, "branch")->number;
    return e->VCVSbranch;
}

// Positive when current enters at the positive node and leaves at the negative one, following the
// +1 in the positive node's row.
Real VCVScurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[Inst(inst)->VCVSbranch];
}

Real VCVSvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

sIFcomplex VCVScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const int br = Inst(inst)->VCVSbranch;
    return {ckt->CKTrhsOld[br], ckt->CKTirhs[br]};
}

bool VCVSnonlinear(sGENmodel* models) {
    return DEVfind<sVCVSinstance>(models, [](sVCVSinstance* e) {
               return (e->VCVSflags & VCVS_TABLE_GIVEN) != 0;
           }) != nullptr;
}

// A table source whose output is not 0 at Vc = 0 cannot start from an all-zero solution.
int VCVSdevsNotOKwithUIC(sGENmodel* models, sCKTcircuit*) {
    return DEVfind<sVCVSinstance>(models, [](sVCVSinstance* e) {
               // The lookup also rewrites the cursor and VCVSgain; a load looks the table up again
               // before using the gain.
               return !e->VCVSlaplace && e->VCVStable &&
                      LookupTable(e->VCVStable, e->VCVStableLength, &e->VCVStableCursor, 0.0,
                                  &e->VCVSgain) != 0.0;
           }) ? 1 : 0;
}

void VCVSdestroy(sGENmodel** models) {
    DEVdestroyModels<sVCVSinstance>(models, 4, [](sVCVSinstance* e) {
        if (e->VCVSlaplace) FreeParseTree(e->VCVSlaplace);
        LaplaceFree(&e->VCVSlaplaceState);
        std::free(e->VCVSimpulseFile);
        // The cursor points into this array and needs no free of its own.
        std::free(e->VCVStable);
    });
}

}  // namespace SPICE_NS
