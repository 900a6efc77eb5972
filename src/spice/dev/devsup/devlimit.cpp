// Newton-step limiters, Meyer capacitances and the predictor.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devlimit.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// Gives the two FET limiters out-of-line forms that forward to the header's inline ones, so both
// kinds of caller get the same result, beside the Meyer capacitances and a predictor fed from the
// circuit's state history.
Real DEVfetlim(Real vnew, Real vold, Real vto, signed char* limited) {
    return DEVfetlimInline(vnew, vold, vto, limited);
}

Real DEVlimvds(Real vnew, Real vold, signed char* limited) {
    return DEVlimvdsInline(vnew, vold, limited);
}

void DEVqmeyer(Real vgs, Real vgd, Real von, Real vdsat, Real* capgs, Real* capgd, Real* capgb,
               Real phi, Real cox) {
    const Real vgst = vgs - von;
    // The regions join without a jump: at vgst = -phi/2 capgb is cox/4 and capgs 0, at vgst = 0
    // they are 0 and cox/3.
    if (vgst <= -phi) {
        *capgb = cox / 2.0;
        *capgs = 0.0;
        *capgd = 0.0;
    } else if (vgst <= -phi / 2.0) {
        *capgb = -vgst * cox / (2.0 * phi);
        *capgs = 0.0;
        *capgd = 0.0;
    } else if (vgst <= 0.0) {
        *capgb = -vgst * cox / (2.0 * phi);
        *capgs = vgst * cox / (1.5 * phi) + cox / 3.0;
        *capgd = 0.0;
    } else {
        const Real vds = vgs - vgd;
        if (vdsat <= vds) {
            *capgs = cox / 3.0;
            *capgd = 0.0;
        } else {
            // At vds = 0 both come to cox/4; at vds = vdsat they reach the saturated 0 and cox/3.
            const Real d = 2.0 * vdsat - vds;
            const Real d2 = d * d;
            *capgd = cox * (1.0 - vdsat * vdsat / d2) / 3.0;
            *capgs = cox * (1.0 - (vdsat - vds) * (vdsat - vds) / d2) / 3.0;
        }
        *capgb = 0.0;
    }
}

// With equal steps the ratio is 1, giving 2 * s1 - s2.
Real DEVpred(sCKTcircuit* ckt, int state) {
    return DEVpredAtRatio(ckt->CKTdelta / ckt->CKTdeltaOld[1], ckt->CKTstates[1][state],
                          ckt->CKTstates[2][state]);
}

}  // namespace SPICE_NS
