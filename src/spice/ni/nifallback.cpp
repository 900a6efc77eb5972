// Weak stand-in for what the load uses of a device family not built yet: the Mextram stamps.
// The family's own definition replaces it at link time; until then a circuit has no such
// devices and the stand-in has nothing to stamp.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#define CORVENA_WEAK __attribute__((weak))

namespace SPICE_NS {

CORVENA_WEAK void MEX504stampLoad(sCKTcircuit*) {}

}  // namespace SPICE_NS
