// Weak stand-ins for what the circuit core calls in parts of the simulator that are not built
// yet (see ckt/cktextern.h). Each owner's definition replaces its stand-in at link time.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"

#include <cstring>

#define WEAK __attribute__((weak))

namespace SPICE_NS {

// Device family services: what they do for a circuit without such devices.
WEAK bool NotMentionedInAdevice(sCKTcircuit*, int) { return true; }
WEAK void RemoveInstanceFromAdevice(sCKTcircuit*, sGENinstance*) {}

// 1 for a command beginning with ".ac" or ".no" (case-sensitive).
WEAK int NeedAChack(const char* command) {
    if (!command) return 0;
    return (std::strncmp(command, ".ac", 3) == 0 || std::strncmp(command, ".no", 3) == 0) ? 1
                                                                                        : 0;
}

}  // namespace SPICE_NS
