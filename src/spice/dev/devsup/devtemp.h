// Physical constants and the silicon temperature rules shared by the semiconductor families'
// temperature adjustment: the band gap at T and the shift of a junction potential from the
// reference temperature to T.
#pragma once

#include "spice/precision.h"

#include <cmath>

namespace SPICE_NS {

inline constexpr Real kBoltz = 1.3806503e-23;
inline constexpr Real kCharge = 1.602176462e-19;
inline constexpr Real kKoverQ = 8.617342301212761e-05;
inline constexpr Real kRefTemp = 300.15;

// The silicon band gap (eV) at T.
inline Real EnergyGap(Real T) { return 1.16 - 7.02e-4 * T * T / (T + 1108.0); }

// The junction-potential shift of the temperature rule at T.
inline Real PbFactor(Real T) {
    const Real vt = kKoverQ * T;
    return -2.0 * vt *
           (1.5 * std::log(T / kRefTemp) +
            kCharge * (-EnergyGap(T) / (2.0 * kBoltz * T) +
                       1.1150877 / (2.0 * kBoltz * kRefTemp)));
}

}  // namespace SPICE_NS
