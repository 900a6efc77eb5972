// Resistor stamps. The resistor is loaded on the simulation thread before the threaded
// families, so it adds straight into the matrix without the stamp cache.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {

void RESload(sGENmodel* models, sCKTcircuit*, sQZthreadState*) {
    QZforInstances<sRESinstance>(models, [&](sRESinstance* r) {
        if (r->RESm == 0.0) return;
        const Real g = r->RESconduct;
        *r->RESposPosPtr += g;
        *r->RESnegNegPtr += g;
        *r->RESposNegPtr -= g;
        *r->RESnegPosPtr -= g;
    });
}

void RESacload(sGENmodel* models, sCKTcircuit*) {
    QZforInstances<sRESinstance>(models, [&](sRESinstance* r) {
        if (r->RESm == 0.0) return;
        // The two-port analysis stamps its own terminations.
        if ((r->RESflags & RES_DOTNET) && DoNotStampACsources) return;
        const Real g = RESacConductance(r);
        *r->RESposPosPtr += g;  // real parts; the imaginary part follows each
        *r->RESnegNegPtr += g;
        *r->RESposNegPtr -= g;
        *r->RESnegPosPtr -= g;
    });
}

}  // namespace SPICE_NS
