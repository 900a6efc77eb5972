// Weak stand-ins for the services of devext.h. Each does what the service does for a circuit
// in which its owner has nothing to report; the owner's definition replaces it at link time.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#define CORVENA_WEAK __attribute__((weak))

namespace SPICE_NS {

CORVENA_WEAK char* Cap(const char* name) {
    static thread_local char buffers[2][512];
    static thread_local int which = 0;
    which ^= 1;
    char* out = buffers[which];
    std::snprintf(out, sizeof buffers[0], "%s", name ? name : "");
    if (!std::strchr(out, ':'))
        out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

CORVENA_WEAK void CKTterr(int, sCKTcircuit*, Real*) {}
CORVENA_WEAK int CKTsetBreak(sCKTcircuit*, Real) { return 0; }

CORVENA_WEAK char* DotNetInputSource = nullptr;


CORVENA_WEAK bool AdevicesNotOKwithUIC(sGENmodel*) { return false; }
CORVENA_WEAK int BsourcesNotOKwithUIC(sGENmodel*, sCKTcircuit*) { return 0; }

}  // namespace SPICE_NS
