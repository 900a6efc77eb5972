// Weak stand-ins for what the Newton iteration and the load use of parts not built yet: the
// flags of the operating-point strategies and two device-family passes. Each owner's
// definition replaces its stand-in at link time; the stand-ins hold the values a run starts
// with and do what a circuit without such devices needs.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include <climits>

#define CORVENA_WEAK __attribute__((weak))

namespace SPICE_NS {

CORVENA_WEAK int AlwaysReorder = 0;
CORVENA_WEAK int DoNotQuitOnSingularMatrix = 0;
CORVENA_WEAK int SingularMatrix = 0;
CORVENA_WEAK int MaxFillins = INT_MAX;
CORVENA_WEAK int DoingDirectNewtonIteration = 0;
CORVENA_WEAK sRunDesc* DebugDotOpPlot = nullptr;

// Inductors with flux expressions or cores, and the Mextram stamps.
CORVENA_WEAK void INDpreLoad(sCKTcircuit*) {}
CORVENA_WEAK void MEX504stampLoad(sCKTcircuit*) {}

}  // namespace SPICE_NS
