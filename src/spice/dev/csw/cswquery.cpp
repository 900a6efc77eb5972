// Current-controlled switch outputs, the clearing of the "on" flags, and destroy.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

Real Conductance(const sCKTcircuit* ckt, const sGENinstance* inst) {
    return ckt->CKTstates[0][inst->GENstate + CSWcond];
}

}  // namespace

Real CSWvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

Real CSWcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return CSWvoltage(ckt, inst) * Conductance(ckt, inst);
}

// After a solve the right-hand side holds the newest solution.
Real CSWcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return (ckt->CKTrhs[inst->GENnode[0]] - ckt->CKTrhs[inst->GENnode[1]]) *
           Conductance(ckt, inst);
}

sIFcomplex CSWcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real g = Conductance(ckt, inst);
    const int p = inst->GENnode[0], n = inst->GENnode[1];
    return {(ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n]) * g, (ckt->CKTirhs[p] - ckt->CKTirhs[n]) * g};
}

bool CSWclearOnDirective(sCKTcircuit* ckt) {
    bool had = false;
    DEVforEach<sCSWinstance>(ckt->CKThead[DEV_CSW], [&](sCSWinstance* s) {
        if (s->CSWflags & CSW_ON) had = true;
        s->CSWflags &= uint8_t(~CSW_ON);
    });
    return had;
}

// The control name belongs to the parser's name table.
void CSWdestroy(sGENmodel** models) { DEVdestroyModels(models, 2); }

}  // namespace SPICE_NS
