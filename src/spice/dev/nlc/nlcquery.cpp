// Charge-expression capacitor outputs, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

// Answers output requests from the present solution and the companion values of the last load,
// fills in missing initial conditions and frees the instances with their expressions.
Real Across(const Real* x, const sGENinstance* inst) {
    return x[inst->GENnode[0]] - x[inst->GENnode[1]];
}

const sNLCinstance* AsNLC(const sGENinstance* inst) {
    return static_cast<const sNLCinstance*>(inst);
}

}  // namespace

Real NLCVoltage(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt->CKTrhsOld, inst); }

Real NLCCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sNLCinstance* c = AsNLC(inst);
    // NLCg and NLCi are per device, so the multiplicity enters here: 2 V across 0.5 S with a
    // companion current of -0.9 A and m = 2 gives (1.0 - 0.9) * 2 = 0.2 A.
    return (Across(ckt->CKTrhsOld, inst) * c->NLCg + c->NLCi) * c->NLCm;
}

sIFcomplex NLCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sNLCinstance* c = AsNLC(inst);
    const Real b = ckt->CKTomega * c->NLCcap * c->NLCm;
    const Real vr = Across(ckt->CKTrhsOld, inst), vi = Across(ckt->CKTirhs, inst);
    // j b (vr + j vi)
    return {-b * vi, b * vr};
}

void NLCgetic(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sNLCinstance>(models, [&](sNLCinstance* c) {
        // An "ic" from the card wins; otherwise the solved terminal voltage becomes the value
        // LoadOne uses at a uic start.
        if (!(c->NLCflags & NLC_IC_GIVEN)) c->NLCinitCond = Across(ckt->CKTrhs, c);
    });
}

void NLCdestroy(sGENmodel** models) {
    DEVdestroyModels<sNLCinstance>(models, 2,
                                   [](sNLCinstance* c) { FreeParseTree(c->NLCtree); });
}

}  // namespace SPICE_NS
