// G-source outputs, nonlinearity, the uic objection and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vccs/vccsdefs.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

inline sVCCSinstance* Inst(sGENinstance* i) { return static_cast<sVCCSinstance*>(i); }

// The output current from the solution x (A, n+ through the source to n-).
Real CurrentFrom(const sCKTcircuit* ckt, const sVCCSinstance* g, const Real* x) {
    const Real vc = x[g->contPosNode()] - x[g->contNegNode()];
    if (g->VCCSlaplace) {
        // The current the last load stamped: the whole present-step term (the DC gain at the
        // operating point and without a transient) plus the history part.
        return vc * g->VCCSgain + g->VCCSlaplaceRhs;
    }
    if (g->VCCStable) return g->VCCSoutCurrent;
    Real i = vc * g->VCCSgain;
    if (ckt->CKTflags & CKTF_GMINCURRENTS)
        i += (x[g->posNode()] - x[g->negNode()]) * ckt->CKTgmin;
    return i;
}

}  // namespace

Real VCCScurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentFrom(ckt, Inst(inst), ckt->CKTrhsOld);
}

Real VCCScurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentFrom(ckt, Inst(inst), ckt->CKTrhs);
}

Real VCCSvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

sIFcomplex VCCScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sVCCSinstance* g = Inst(inst);
    const Real* re = ckt->CKTrhsOld;
    const Real* im = ckt->CKTirhs;
    const Real vr = re[g->contPosNode()] - re[g->contNegNode()];
    const Real vi = im[g->contPosNode()] - im[g->contNegNode()];
    sIFcomplex i{g->VCCSgain * vr, g->VCCSgain * vi};
    if (ckt->CKTflags & CKTF_GMINCURRENTS) {
        i.real += ckt->CKTgmin * (re[g->posNode()] - re[g->negNode()]);
        i.imag += ckt->CKTgmin * (im[g->posNode()] - im[g->negNode()]);
    }
    if (g->VCCSlaplace) {  // j Im H Vc
        i.real -= g->VCCSacImag * vi;
        i.imag += g->VCCSacImag * vr;
    }
    return i;
}

bool VCCSnonlinear(sGENmodel* models) {
    return DEVfind<sVCCSinstance>(models, [](const sVCCSinstance* g) {
               return (g->VCCSflags & VCCS_TABLE_GIVEN) || g->VCCSdir != 0;
           }) != nullptr;
}

// A table or square-law source that drives a current at Vc = 0 cannot start from an
// all-zero solution.
int VCCSdevsNotOKwithUIC(sGENmodel* models, sCKTcircuit*) {
    return DEVfind<sVCCSinstance>(models, [](sVCCSinstance* g) {
               return !g->VCCSlaplace && g->VCCStable &&
                      VCCSnonlinearCurrent(g, 0.0, &g->VCCSgain) != 0.0;
           }) ? 1 : 0;
}

void VCCSdestroy(sGENmodel** models) {
    DEVdestroyModels<sVCCSinstance>(models, 4, [](sVCCSinstance* g) {
        if (g->VCCSlaplace) FreeParseTree(g->VCCSlaplace);
        std::free(g->VCCStable);
        LaplaceFree(&g->VCCSlaplaceState);
        std::free(g->VCCSimpulseFile);
    });
}

}  // namespace SPICE_NS
