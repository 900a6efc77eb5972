// Weak stand-ins for the services of devext.h. Each does what the service does for a circuit
// in which its owner has nothing to report; the owner's definition replaces it at link time.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// Without a noise analysis every node pair has unit noise gain.
CORVENA_WEAK Real NTransconductance(sCKTcircuit*, int, int) { return 1.0; }

CORVENA_WEAK Real NevalThermNoise(sCKTcircuit* ckt, int a, int b, Real g, Real T) {
    if (g == 0.0) return 0.0;
    return 4.0 * kDEVboltz * T * g * NTransconductance(ckt, a, b);
}

CORVENA_WEAK Real NOISEfrequency(const sNdata*) { return 0.0; }
CORVENA_WEAK void NOISEaddSourceName(sNdata*, char*) {}
CORVENA_WEAK void NOISEaddOutput(sNdata*, Real) {}

CORVENA_WEAK void CKTterr(int, sCKTcircuit*, Real*) {}
CORVENA_WEAK int CKTsetBreak(sCKTcircuit*, Real) { return 0; }

CORVENA_WEAK int DoNotStampACsources = 0;
CORVENA_WEAK char* DotNetInputSource = nullptr;

CORVENA_WEAK void OneTimeTreeSetupAndConversions(sINPparseTree*, const char*, sCKTcircuit*) {}
CORVENA_WEAK int MentionedInTree(sINPparseTree*, int) { return 0; }
CORVENA_WEAK void RemoveInstanceFromTree(sINPparseTree*, sGENinstance*) {}
CORVENA_WEAK void FreeParseTree(sINPparseTree*) {}

CORVENA_WEAK bool GotNonZeroInductorDotIC(sCKTcircuit*) { return false; }
CORVENA_WEAK bool GotNonZeroCapacitorIC(sCKTcircuit*) { return false; }
CORVENA_WEAK bool AdevicesNotOKwithUIC(sGENmodel*) { return false; }
CORVENA_WEAK int VCCSdevsNotOKwithUIC(sGENmodel*, sCKTcircuit*) { return 0; }
CORVENA_WEAK int VCVSdevsNotOKwithUIC(sGENmodel*, sCKTcircuit*) { return 0; }
CORVENA_WEAK int BsourcesNotOKwithUIC(sGENmodel*, sCKTcircuit*) { return 0; }

}  // namespace SPICE_NS
