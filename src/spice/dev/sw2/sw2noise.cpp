// Smooth switch noise: thermal noise of the conductance of the last load.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/sw2/sw2defs.h"

#include <cmath>

namespace SPICE_NS {

// Gives each switch one thermal noise source across n+ and n-, of the conductance SW2g left by the
// last load. Mode 1 registers the source names and mode 2 computes the densities; both walk the
// list in the same order and skip the same noiseless models, so names and outputs line up.
int SW2noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    for (auto* m = static_cast<sSW2model*>(models); m;
         m = static_cast<sSW2model*>(m->GENnextModel)) {
        if (m->SW2mflags & SW2_MOD_NOISELESS) continue;
        for (auto* s = static_cast<sSW2instance*>(m->GENinstances); s;
             s = static_cast<sSW2instance*>(s->GENnextInstance)) {
            if (mode == 1) {
                NOISEaddSourceName(data, IFnewUid(nullptr, s->GENname ? s->GENname : "", 32,
                                                  nullptr));
            } else if (mode == 2) {
                const Real d =
                    NevalThermNoise(ckt, s->posNode(), s->negNode(), s->SW2g, ckt->CKTtemp);
                // The output gets the root of the density, while the total adds the densities
                // themselves.
                NOISEaddOutput(data, std::sqrt(d));
                *totalDensity += d;
            }
        }
    }
    return 0;
}

}  // namespace SPICE_NS
