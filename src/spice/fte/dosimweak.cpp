// Weak defaults of the post-processing services that DoSim calls (declared in dosim.h).
// Each owner's definition replaces its default at link time:
// - .meas: nothing is evaluated.
#include "spice/precision.h"

#include "spice/fte/dosim.h"

#define WEAK __attribute__((weak))

namespace SPICE_NS {

WEAK void DoDotMeasureCommands(const char*) {}

}  // namespace SPICE_NS
