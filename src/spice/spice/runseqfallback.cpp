// Weak stand-ins for what the run sequence calls in parts of the simulator that are not built
// yet (declared in runseqfallback.h). Each owner's definition replaces its stand-in at link
// time; the stand-in does the least that keeps a run honest: nothing is kept.
#include "spice/precision.h"

#include "spice/spice/runseqfallback.h"

#include "foundation/miscutil.h"
#include "spice/ckt/tskdefs.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

#include <cstdlib>

#define WEAK __attribute__((weak))

namespace SPICE_NS {

// ---- Coupled lines: nothing kept ---------------------------------------------------------

WEAK void ClearVI_list() {}

}  // namespace SPICE_NS
