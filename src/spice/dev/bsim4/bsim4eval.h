// The bias evaluation of one BSIM4 instance: threshold voltage, drain and substrate current,
// gate and source/drain resistance conductances, leakage and tunnelling currents, intrinsic
// charges. The equations run once over dual numbers; every conductance and capacitance is
// read from the derivatives.
#pragma once

#include "spice/precision.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4dual.h"

#include <cmath>

namespace SPICE_NS {

// Derivative slots of the mode-oriented variables (Vds, Vgs, Vbs) and of the terminal
// variables (vds, vgs, vbs).
enum : int { kB4d = 0, kB4g = 1, kB4b = 2 };
using B4dual = Dual<Real, 3>;

// Evaluates the instance at the bias (the mode, the junction currents and the instance
// fields of the DC model, the leakage and tunnelling currents; with `charges` also the
// intrinsic charges and capacitances). No state slot is touched.
void BSIM4evaluate(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt,
                   const sB4bias& b, bool charges, sB4evalOut* out);
// The same evaluation compiled for the baseline instruction set, whatever the processor:
// the AVX2 form that BSIM4evaluate takes where it can is held to it, to the bit.
void BSIM4evaluateBaseline(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt,
                           const sB4bias& b, bool charges, sB4evalOut* out);

// The inversion charge of the thermal-noise model (tnoimod 0) at the last evaluation.
Real BSIM4inversionCharge(const sBSIM4model* m, const sBSIM4instance* h);

// The channel-charge partition that xpart selects. The extended build counts any xpart within
// about 1e-15 of 0.5 (from 0.499999999999999 to 0.500000000000001) as 0.5.
enum class B4partition { k0_100, k40_60, k50_50 };
inline B4partition BSIM4partition(Real xpart) {
    const Real hi = Build::kExtended ? Real(0.500000000000001) : Real(0.5);
    const Real lo = Build::kExtended ? Real(0.499999999999999) : Real(0.5);
    return xpart > hi ? B4partition::k0_100
                      : xpart < lo ? B4partition::k40_60 : B4partition::k50_50;
}

// The bias-independent factors of the evaluation (the instance's evalConsts), after the
// instance's temperature quantities.
void BSIM4evalConstants(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt);

// The poly-gate depletion of a gate voltage where it applies, with its factor
// T1 = q eps ngate / coxe^2, over a real or a dual number.
template <class T>
[[gnu::always_inline]] inline T BSIM4polyDepletionOf(Real phi, Real T1, const T& Vgs) {
    using std::sqrt;
    if (Vgs > phi) {
        const T T8 = Vgs - phi;
        const T T4 = sqrt(1.0 + 2.0 * T8 / T1);
        const T T2 = 2.0 * T8 / (T4 + 1.0);
        const T T3 = 0.5 * T2 * T2 / T1;
        const T T7 = 1.12 - T3 - 0.05;
        const T T6 = sqrt(T7 * T7 + 0.224);
        const T T5 = 1.12 - 0.5 * (T7 + T6);
        return Vgs - T5;
    }
    return Vgs;
}

// The poly-gate depletion of a gate voltage, over a real or a dual number.
template <class T>
T BSIM4polyDepletion(Real phi, Real ngate, Real epsgate, Real coxe, const T& Vgs) {
    if (ngate > 1.0e18 && ngate < 1.0e25 && epsgate != 0.0)
        return BSIM4polyDepletionOf(phi, 1.602176462e-13 * epsgate * ngate / (coxe * coxe), Vgs);
    return Vgs;
}

}  // namespace SPICE_NS
