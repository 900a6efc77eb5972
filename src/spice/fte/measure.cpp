// The .meas evaluation after the last step. It is not built yet: nothing is evaluated (the
// measurement settings that options set are kept in spice/shared/run/settings.h).
#include "spice/precision.h"

#include "spice/fte/dosim.h"

namespace SPICE_NS {

void DoDotMeasureCommands(const char*) {}

}  // namespace SPICE_NS
