// Resistor stamps. The resistor is loaded on the simulation thread before the threaded
// families, so it adds straight into the matrix without the stamp cache.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {

Real RESacConductance(const sRESinstance* r) {
    if ((r->RESflags & RES_AC_GIVEN) && r->RESacResist != 0.0) return r->RESm / r->RESacResist;
    return r->RESconduct;
}

void RESload(sGENmodel* models, sCKTcircuit*, sQZthreadState*) {
    for (auto* m = static_cast<sRESmodel*>(models); m;
         m = static_cast<sRESmodel*>(m->GENnextModel))
        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance)) {
            if (r->RESm == 0.0) continue;
            const Real g = r->RESconduct;
            *r->RESposPosPtr += g;
            *r->RESnegNegPtr += g;
            *r->RESposNegPtr -= g;
            *r->RESnegPosPtr -= g;
        }
}

void RESacload(sGENmodel* models, sCKTcircuit*) {
    for (auto* m = static_cast<sRESmodel*>(models); m;
         m = static_cast<sRESmodel*>(m->GENnextModel))
        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance)) {
            if (r->RESm == 0.0) continue;
            // The two-port analysis stamps its own terminations.
            if ((r->RESflags & RES_DOTNET) && DoNotStampACsources) continue;
            const Real g = RESacConductance(r);
            *r->RESposPosPtr += g;  // real parts; the imaginary part follows each
            *r->RESnegNegPtr += g;
            *r->RESposNegPtr -= g;
            *r->RESnegPosPtr -= g;
        }
}

}  // namespace SPICE_NS
