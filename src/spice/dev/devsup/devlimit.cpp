// Newton-step limiters, Meyer capacitances and the predictor.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devlimit.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

inline Real Mark(Real result, Real vnew, signed char* limited) {
    if (result != vnew) *limited = 1;
    return result;
}

}  // namespace

Real DEVfetlim(Real vnew, Real vold, Real vto, signed char* limited) {
    const Real hi = std::fabs(2.0 * (vold - vto)) + 2.0;
    const Real lo = hi / 2.0 + 2.0;
    const Real delv = vnew - vold;
    const Real vtox = vto + 3.5;
    Real result = vnew;
    if (vold >= vtox) {  // on
        if (delv <= 0.0) {
            if (vnew >= vtox) {
                if (-delv > lo) result = vold - lo;
            } else {
                result = std::max(vnew, vto + 2.0);
            }
        } else if (delv >= hi) {
            result = vold + hi;
        }
    } else if (vold >= vto) {  // middle
        result = delv <= 0.0 ? std::max(vnew, vto - 0.5) : std::min(vnew, vto + 4.0);
    } else {  // off
        if (delv <= 0.0) {
            if (-delv > hi) result = vold - hi;
        } else if (vnew > vto + 0.5) {
            result = vto + 0.5;
        } else if (delv > lo) {
            result = vold + lo;
        }
    }
    return Mark(result, vnew, limited);
}

Real DEVlimvds(Real vnew, Real vold, signed char* limited) {
    Real result = vnew;
    if (vold >= 3.5) {
        if (vnew > vold) result = std::min(vnew, 3.0 * vold + 2.0);
        else if (vnew < 3.5) result = std::max(vnew, Real(2.0));
    } else {
        if (vnew > vold) result = std::min(vnew, Real(4.0));
        else if (vnew < vold) result = std::max(vnew, Real(-0.5));
    }
    return Mark(result, vnew, limited);
}

void DEVqmeyer(Real vgs, Real vgd, Real von, Real vdsat, Real* capgs, Real* capgd, Real* capgb,
               Real phi, Real cox) {
    const Real vgst = vgs - von;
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
            const Real d = 2.0 * vdsat - vds;
            const Real d2 = d * d;
            *capgd = cox * (1.0 - vdsat * vdsat / d2) / 3.0;
            *capgs = cox * (1.0 - (vdsat - vds) * (vdsat - vds) / d2) / 3.0;
        }
        *capgb = 0.0;
    }
}

Real DEVpred(sCKTcircuit* ckt, int state) {
    return DEVpredAtRatio(ckt->CKTdelta / ckt->CKTdeltaOld[1], ckt->CKTstates[1][state],
                          ckt->CKTstates[2][state]);
}

}  // namespace SPICE_NS
