// Current-controlled switch noise: thermal noise of the conductance of the last load.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/csw/cswdefs.h"
#include "spice/dev/devsup/devext.h"

#include <cmath>

namespace SPICE_NS {

// Mode 1 registers one source name per switch and mode 2 adds one density per switch, in the same
// instance order. Other modes do nothing.
int CSWnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    DEVforEach<sCSWinstance>(models, [&](sCSWinstance* s) {
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, s->GENname ? s->GENname : "", 32,
                                              nullptr));
        } else if (mode == 2) {
            const Real g = ckt->CKTstates[0][s->GENstate + CSWcond];
            const Real d =
                NevalThermNoise(ckt, s->posNode(), s->negNode(), g, ckt->CKTtemp);
            // The output takes the root of the density, while the total sums densities, since
            // independent sources add in power: 4e-18 is output as 2e-9.
            NOISEaddOutput(data, std::sqrt(d));
            *totalDensity += d;
        }
    });
    return 0;
}

}  // namespace SPICE_NS
