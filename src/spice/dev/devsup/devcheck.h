// Checks of instance values that the device families share.
#pragma once

#include "spice/precision.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

// A negative area or multiplier turns the device's conductances around, which no operating
// point search can resolve: the run stops with the card's display name. Zero is kept (it
// removes the device's stamps).
inline void DEVrefuseNegativeScale(const char* card, Real area, Real m) {
    if (area < 0.0) SpiceError("%s: area=%g must not be negative", Cap(card), double(area));
    if (m < 0.0) SpiceError("%s: multiplier m=%g must not be negative", Cap(card), double(m));
}

}  // namespace SPICE_NS
