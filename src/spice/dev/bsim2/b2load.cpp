// The complex terminal currents of BSIM2 through the series resistances, and off-clearing.
#include "spice/precision.h"

#include "spice/dev/bsim2/b2defs.h"

namespace SPICE_NS {

namespace {

// The AC current into an outer terminal through its series conductance g; 0 without one.
sIFcomplex Through(const sCKTcircuit* ckt, int outer, int inner, Real g) {
    if (outer == inner) return {0.0, 0.0};
    return {g * (ckt->CKTrhsOld[outer] - ckt->CKTrhsOld[inner]),
            g * (ckt->CKTirhs[outer] - ckt->CKTirhs[inner])};
}

}  // namespace

sIFcomplex B2_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = static_cast<const sBSIMinstance*>(inst);
    return Through(ckt, h->dNode(), h->dNodePrime, h->drainConductance);
}

sIFcomplex B2_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const auto* h = static_cast<const sBSIMinstance*>(inst);
    return Through(ckt, h->sNode(), h->sNodePrime, h->sourceConductance);
}

bool BSIM2clearOffDirective(sCKTcircuit* ckt) {
    return BSIMclearOffDirective(ckt, DEV_B2, &B2info);
}

}  // namespace SPICE_NS
