// Noise of the HiSIM-HV family: thermal noise of the drain and source resistances and of the
// channel, flicker noise and the induced gate noise, from the coefficients the last load left.
#include "spice/precision.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"

#include <cmath>

namespace SPICE_NS {

// Two modes share one layout of six results per instance: mode 1 registers each source name with
// its suffix, and mode 2 computes the six values at the current frequency and hands over their
// square roots in the same order. The suffixes must therefore stay in step with the entries of n,
// the last one standing beside the sum of the other five. Both modes walk models and instances in
// the same order, and a mode other than 1 or 2 does nothing.
const char* const HSMHVnNames[6] = {".rd", ".rs", ".id", ".1ovf", ".ign", ""};

int HSMHVnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total) {
    if (mode != 1 && mode != 2) return 0;
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance)) {
            if (mode == 1) {
                for (const char* suffix : HSMHVnNames) NOISEaddInstanceSource(data, h->GENname, suffix);
                continue;
            }
            // With self-heating the temperature rise is read from state 0, so the resistances and
            // the channel are evaluated at the heated temperature; without a temperature node the
            // term is 0.
            const Real T = ckt->CKTtemp + (h->given(HVI_dtemp) ? h->dtemp : 0.0) +
                           (h->tempNode() > 0 ? ckt->CKTstates[0][h->GENstate + HVdeltemp] : 0.0);
            const Real f = data->freq;
            Real n[6] = {};
            if (m->corsrd == 1 || m->corsrd == 3) {
                n[0] = NevalThermNoise(ckt, h->dNodePrime(), h->dNode(), h->drainConductance, T);
                n[1] = NevalThermNoise(ckt, h->sNodePrime, h->sNode(), h->sourceConductance, T);
            }
            n[2] = NevalThermNoise(ckt, h->dNodePrime(), h->sNodePrime, h->thermalNoiseG, T);
            const Real gain = NTransconductance(ckt, h->dNodePrime(), h->sNodePrime);
            n[3] = h->fnCoef / std::pow(f, m->falph) * gain;
            n[4] = h->ignCoef * h->ignFactor * h->ignFactor * f * f * gain;
            n[5] = n[0] + n[1] + n[2] + n[3] + n[4];
            *total += n[5];
            for (Real v : n) NOISEaddOutput(data, std::sqrt(v));
        }
    return 0;
}

}  // namespace SPICE_NS
