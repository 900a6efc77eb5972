// Newton-step limiters, the Meyer gate capacitances and the state predictor shared by the
// device models.
//
// Each limiter sets *limited to 1 when the value it returns differs from vnew and leaves it
// alone otherwise: callers clear it before the device's first limiter and test it after the
// last.
#pragma once

#include "spice/precision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

struct sCKTcircuit;

// Junction voltage (V): logarithmic compression of large forward steps. vt thermal voltage,
// vcrit the junction's critical voltage. Inline: every junction of every load calls it.
inline Real DEVpnjlim(Real vnew, Real vold, Real vt, Real vcrit, signed char* limited) {
    if (!(vcrit > 0.0)) return vnew;
    if constexpr (Build::kExtended) {
        // The extended build limits only a forward step above 0.6 vcrit logarithmically; a
        // large reverse step from above vcrit is cut to 500 V per iteration like any other.
        Real result = vnew;
        if (vnew > 0.6 * vcrit && vnew - vold > 5.0 * vt) {
            const Real base = std::max(Real(0.6) * vcrit, vold);
            const Real a = (vnew - base - 5.0 * vt) / vt;
            if (a > 0.0) result = base + 5.0 * vt + vt * std::log(1.0 + a);
        } else if (vnew - vold > 500.0) {
            result = vold + 500.0;
        } else if (vnew - vold < -500.0) {
            result = vold - 500.0;
        }
        if (result != vnew) *limited = 1;
        return result;
    }
    if (!(std::fabs(vnew - vold) > 5.0 * vt)) return vnew;
    Real result = vnew;
    if (vnew > 0.6 * vcrit) {
        const Real base = std::max(Real(0.6) * vcrit, vold);
        const Real a = (vnew - base - 5.0 * vt) / vt;
        if (a > 0.0) result = base + 5.0 * vt + vt * std::log(1.0 + a);
    } else if (vold > vcrit) {
        const Real a = (vold - vnew - 5.0 * vt) / vt;
        if (a > 0.0) result = vold - vt * std::log(1.0 + a) - 5.0 * vt;
    } else if (vnew - vold > 500.0) {
        result = vold + 500.0;
    } else if (vnew - vold < -500.0) {
        result = vold - 500.0;
    }
    if (result != vnew) *limited = 1;
    return result;
}

// Gate-source voltage of a FET (V), around the threshold vto.
Real DEVfetlim(Real vnew, Real vold, Real vto, signed char* limited);
// Drain-source voltage of a FET (V).
Real DEVlimvds(Real vnew, Real vold, signed char* limited);

// The same two limiters inline (the out-of-line ones call these), for a load that calls them on
// every iteration of every instance.
[[gnu::always_inline]] inline Real DEVfetlimInline(Real vnew, Real vold, Real vto,
                                                   signed char* limited) {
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
    if (result != vnew) *limited = 1;
    return result;
}

[[gnu::always_inline]] inline Real DEVlimvdsInline(Real vnew, Real vold, signed char* limited) {
    Real result = vnew;
    if (vold >= 3.5) {
        if (vnew > vold) result = std::min(vnew, 3.0 * vold + 2.0);
        else if (vnew < 3.5) result = std::max(vnew, Real(2.0));
    } else {
        if (vnew > vold) result = std::min(vnew, Real(4.0));
        else if (vnew < vold) result = std::max(vnew, Real(-0.5));
    }
    if (result != vnew) *limited = 1;
    return result;
}

// Half the Meyer gate capacitances (F) from the bias (V), the surface potential phi (V) and
// the oxide capacitance cox (F).
void DEVqmeyer(Real vgs, Real vgd, Real von, Real vdsat, Real* capgs, Real* capgd, Real* capgb,
               Real phi, Real cox);
// Linear extrapolation of a state from the last two time points.
Real DEVpred(sCKTcircuit* ckt, int state);
// Its arithmetic, from the step ratio r = delta / deltaOld[1] and the state at the last (s1) and
// the one before (s2) time points, for a load that forms the ratio once a pass.
inline Real DEVpredAtRatio(Real r, Real s1, Real s2) { return (1.0 + r) * s1 - r * s2; }

// The voltage of a nonlinear charge at this iteration: one that differs from the voltage of
// the last iteration's solution by no more than the solution's own rounding (8 ulp) is that
// voltage. A charge behind a series resistance evaluated at such a neighbouring value moves
// its companion current by rounding alone, amplified by the integration coefficient (an
// ampere-scale conductance at femtosecond steps), and the iteration can then circle between
// neighbouring solutions without end.
// What 8 units of the last place of a voltage of magnitude v are.
inline Real DEVroundingOf(Real v) {
    return 8.0 * std::numeric_limits<Real>::epsilon() * v;
}

// Whether a device's current `now`, moved by `change` on its linearisation to the new
// solution, stays where it is within ten reltol of `magnitude` (the currents that meet in
// its node, at least the larger of the two values) and a thousand abstol, plus `rounding`:
// the tolerances the MOSFETs' convergence tests hold their currents to.
inline bool DEVpredictionHolds(Real reltol, Real abstol, Real change, Real now, Real magnitude,
                               Real rounding = 0.0) {
    const Real size = std::max(magnitude, std::max(std::fabs(now), std::fabs(now + change)));
    return std::fabs(change) <= 10.0 * reltol * size + 1000.0 * abstol + rounding;
}

inline Real DEVsettled(Real now, Real last, bool lastWasSolution) {
    constexpr Real kRounding = 8.0 * std::numeric_limits<Real>::epsilon();
    if (lastWasSolution &&
        std::fabs(now - last) <= kRounding * std::max(std::fabs(now), std::fabs(last)))
        return last;
    return now;
}

}  // namespace SPICE_NS
