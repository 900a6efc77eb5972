// Weak stand-ins for the special-function family's services to the steady-state detection
// (declared in steadystate.h). The family's own definitions replace them at link time; until
// then no instance has settings, so no detector is ever registered and a steady-state run
// ends with "Don't know how to detect this circuit's steady state.".
#include "spice/precision.h"

#include "spice/ckt/steadystate.h"

#define CORVENA_WEAK __attribute__((weak))

namespace SPICE_NS {

CORVENA_WEAK bool QZsteadyStateSettings(sCKTcircuit*, sQZinstance*, sQZsteadyStateSettings*) {
    return false;
}
CORVENA_WEAK bool BurstState(sCKTcircuit*, sQZinstance*) { return false; }
CORVENA_WEAK bool ErrampClk(sCKTcircuit*, sQZinstance*) { return false; }
CORVENA_WEAK Real ErrorCurrent(sCKTcircuit*, sQZinstance*) { return 0.0; }

}  // namespace SPICE_NS
