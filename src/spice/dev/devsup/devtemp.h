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

// Stops the run when a device's temperature (kelvin) is at or below absolute zero, where the
// temperature rules divide by it and take its logarithm; NaN is refused too. The message
// names the device, its temperature in degrees Celsius, the family and the model ("D1:
// temp=-273.15 C is at or below absolute zero (diode model dd)"). True when refused: outside
// a run nothing unwinds, and the caller leaves the device alone.
bool DEVrefuseAbsoluteZero(const char* device, Real kelvin, const char* family,
                           const char* model);

// The same bound for a model's nominal temperature (kelvin; the option tnom when the model
// gives none), which the temperature rules divide by too. The message names the family and
// the model ("Diode model Dd: tnom=-273.15 C is at or below absolute zero"). True when
// refused.
bool DEVrefuseNominalAbsoluteZero(const char* family, const char* model, Real kelvin);

}  // namespace SPICE_NS
