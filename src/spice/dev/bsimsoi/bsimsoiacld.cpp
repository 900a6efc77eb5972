// The small-signal load of the BSIM-SOI family: the conductances and capacitances by node
// that the load stored at the operating point, the series and gate-electrode conductances
// and the unit diagonals of the debug nodes.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoieval.h"

namespace SPICE_NS {

void B3SOIacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel)
        for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sB3SOIinstance*>(gi);
            int nodes[kSOIslots];
            B3SOIslotNodes(h, nodes);
            for (int r = 0; r < kSOIslots; r++) {
                if (nodes[r] <= 0) continue;
                for (int k = 0; k < kSOIslots; k++) {
                    Real* e = h->slotPtr[r][k];
                    if (!e || nodes[k] <= 0) continue;
                    e[0] += h->acG[r][k];
                    e[1] += omega * h->acC[r][k];
                }
            }
            auto conductance = [](Real* pp, Real* nn, Real* pn, Real* np, Real g) {
                *pp += g;
                *nn += g;
                *pn -= g;
                *np -= g;
            };
            conductance(h->DdPtr, h->DPdpPtr, h->DdpPtr, h->DPdPtr, h->drainConductance);
            conductance(h->SsPtr, h->SPspPtr, h->SspPtr, h->SPsPtr, h->sourceConductance);
            if (h->rgateMod == 1) conductance(h->GEgePtr, h->GgPtr, h->GEgPtr, h->GgePtr, h->grgeltd);
            if (h->rgateMod == 3)
                conductance(h->GEgePtr, h->GMgmPtr, h->GEgmPtr, h->GMgePtr, h->grgeltd);
            if (h->debugMod != 0)
                for (Real* e : h->debugPtr) *e += 1.0;
        }
}

}  // namespace SPICE_NS
