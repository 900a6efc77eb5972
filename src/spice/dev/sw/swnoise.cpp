// Voltage-controlled switch noise: thermal noise of the conductance in use.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/sw/swdefs.h"

#include <cmath>

namespace SPICE_NS {

// Adds the thermal noise of the switches to the analysis, in a naming pass (mode 1) and an
// evaluation pass (mode 2). Both walk the same lists and skip noiseless models alike, so names and
// values keep the same order. The conductance is the SWcond left by the last load, with current
// limit and gmin already applied.
int SWnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    for (auto* m = static_cast<sSWmodel*>(models); m;
         m = static_cast<sSWmodel*>(m->GENnextModel)) {
        if (m->SWmflags & SW_MOD_NOISELESS) continue;
        for (auto* s = static_cast<sSWinstance*>(m->GENinstances); s;
             s = static_cast<sSWinstance*>(s->GENnextInstance)) {
            if (mode == 1) {
                NOISEaddSourceName(data, IFnewUid(nullptr, s->GENname ? s->GENname : "", 32,
                                                  nullptr));
            } else if (mode == 2) {
                const Real d =
                    NevalThermNoise(ckt, s->posNode(), s->negNode(), s->SWcond, ckt->CKTtemp);
                // The source's own output is a root, while the total sums densities: 4e-18 and
                // 9e-18 are output as 2e-9 and 3e-9 but total 1.3e-17.
                NOISEaddOutput(data, std::sqrt(d));
                *totalDensity += d;
            }
        }
    }
    return 0;
}

}  // namespace SPICE_NS
