// Charge-expression capacitor AC load: the capacitance of the operating point as a
// susceptance.
#include "spice/precision.h"

#include "spice/dev/nlc/nlcdefs.h"

namespace SPICE_NS {

void NLCacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sNLCinstance>(models, [&](sNLCinstance* c) {
        if (c->NLCm == 0.0) return;
        const Real b = ckt->CKTomega * c->NLCcap * c->NLCm;
        // The imaginary part of a complex element follows its real part.
        c->NLCposPosPtr[1] += b;
        c->NLCnegNegPtr[1] += b;
        c->NLCposNegPtr[1] -= b;
        c->NLCnegPosPtr[1] -= b;
    });
}

}  // namespace SPICE_NS
