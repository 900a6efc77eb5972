// The depletion root of the level-1 and level-6 drain currents.
#pragma once

#include "spice/precision.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// sqrt(phi - vbs) for a reverse or zero bulk bias; under forward bias the tangent of the
// root at vbs = 0, never below 0.
inline Real MOSdepletionRoot(Real phi, Real vbs) {
    if (vbs <= 0.0) return std::sqrt(phi - vbs);
    const Real sp = std::sqrt(phi);
    return std::max<Real>(0.0, sp - vbs / (2.0 * sp));
}

}  // namespace SPICE_NS
