// Current-model pieces the BSIM3 and BSIM4 evaluations share, written over any number type
// (a real or a dual number): the smoothed 1 + x of the short-channel and body-effect
// factors, the Lambda of the saturation voltage and the saturation voltage itself.
#pragma once

#include "spice/precision.h"

#include <cmath>

namespace SPICE_NS {

// 1 + x, continued below x = -0.5 by (1 + 3x) / (3 + 8x).
template <class D>
D BSIMonePlusSmooth(const D& x) {
    if (x >= -0.5) return 1.0 + x;
    return (1.0 + 3.0 * x) / (3.0 + 8.0 * x);
}

// The Lambda factor of the saturation voltage from a1, a2 and the overdrive. It and the
// saturation voltage are inlined: a call hands its dual numbers over through memory.
template <class D>
[[gnu::always_inline]] inline D BSIMlambda(Real a1, Real a2, const D& Vgsteff) {
    using std::sqrt;
    if (a1 == 0.0) return D(a2);
    if (a1 > 0.0) {
        const Real T0 = 1.0 - a2;
        const D T1 = T0 - a1 * Vgsteff - 0.0001;
        return a2 + T0 - 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * T0));
    }
    const D T1 = a2 + a1 * Vgsteff - 0.0001;
    return 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * a2));
}

// The saturation voltage with velocity saturation (EsatL), the bulk charge factor and the
// source/drain resistance (WVCoxRds); without resistance and with Lambda 1 its closed form.
// Lambda is a number of the same type or, where it is a constant, a real.
template <class D, class L>
[[gnu::always_inline]] inline D BSIMvdsat(const D& EsatL, const D& Vgst2Vtm, const D& Abulk,
                                          const D& WVCoxRds, const L& Lambda, const D& Rds) {
    using std::sqrt;
    if (Rds == 0.0 && Lambda == 1.0) return EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
    const D T9 = Abulk * WVCoxRds;
    const D T0 = 2.0 * Abulk * (T9 - 1.0 + 1.0 / Lambda);
    const D T1 = Vgst2Vtm * (2.0 / Lambda - 1.0) + Abulk * EsatL + 3.0 * Vgst2Vtm * T9;
    const D T2 = Vgst2Vtm * (EsatL + 2.0 * Vgst2Vtm * WVCoxRds);
    return (T1 - sqrt(T1 * T1 - 2.0 * T0 * T2)) / T0;
}

}  // namespace SPICE_NS
