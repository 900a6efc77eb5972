// The analysis test that the families' setups share.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"

#include <cstring>

namespace SPICE_NS {

int NeedAChack(const char* command) {
    if (!command) return 0;
    return (std::strncmp(command, ".ac", 3) == 0 || std::strncmp(command, ".no", 3) == 0) ? 1
                                                                                        : 0;
}

}  // namespace SPICE_NS
