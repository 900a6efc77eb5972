// Voltage-source noise: the thermal noise of its series resistance.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>

namespace SPICE_NS {

int VSRCnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        if (!(v->VSRCflags & VSRC_RSER_GIVEN)) return;
        const Real R = v->VSRCrser / v->VSRCm;
        // A stepped run keeps the same noise sources in every step, zero ones included.
        if (R == 0.0 && !(StepState & kStepStepped)) return;
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, v->GENname, 32, nullptr));
        } else if (mode == 2) {
            const Real g = (R == 0.0 || v->VSRCm == 0.0) ? Real(0.0) : 1.0 / R;
            const Real density =
                NevalThermNoise(ckt, v->posNode(), v->negNode(), g, ckt->CKTtemp);
            *totalDensity += density;
            NOISEaddOutput(data, std::sqrt(density));
        }
    });
    return 0;
}

}  // namespace SPICE_NS
