// Weak stand-ins for the services of devext.h. Each does what the service does for a circuit
// in which its owner has nothing to report; the owner's definition replaces it at link time.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"

#define CORVENA_WEAK __attribute__((weak))

namespace SPICE_NS {

CORVENA_WEAK bool AdevicesNotOKwithUIC(sGENmodel*) { return false; }

}  // namespace SPICE_NS
