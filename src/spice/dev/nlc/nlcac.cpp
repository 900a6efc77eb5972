// Charge-expression capacitor AC load: the capacitance of the operating point as a
// susceptance.
#include "spice/precision.h"

#include "spice/dev/nlc/nlcdefs.h"

namespace SPICE_NS {

void NLCacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* c = static_cast<sNLCinstance*>(gi);
            if (c->NLCm == 0.0) continue;
            const Real b = ckt->CKTomega * c->NLCcap * c->NLCm;
            // The imaginary part of a complex element follows its real part.
            c->NLCposPosPtr[1] += b;
            c->NLCnegNegPtr[1] += b;
            c->NLCposNegPtr[1] -= b;
            c->NLCnegPosPtr[1] -= b;
        }
}

}  // namespace SPICE_NS
