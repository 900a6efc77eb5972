// Weak stand-ins for the services of devext.h and for the topology records of the circuit
// core that the families call. Each does what the service does for a circuit in which its
// owner has nothing to report; the owner's definition replaces it at link time.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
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

CORVENA_WEAK char* IFnewUid(const char* prefix, const char* name, int, sCKTnode**) {
    char* text = static_cast<char*>(std::malloc(std::strlen(prefix ? prefix : "") +
                                                std::strlen(name ? name : "") + 2));
    if (!text) std::abort();
    std::sprintf(text, "%s%s%s", prefix ? prefix : "", prefix ? "#" : "", name ? name : "");
    return text;
}

// Trapezoidal (method 1) or Gear (2) with the circuit's coefficients.
CORVENA_WEAK int NIintegrate(sCKTcircuit* ckt, Real* geq, Real* ceq, Real cap, int qcap) {
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real current = 0.0;
    if (ckt->CKTintegrateMethod == 2) {
        for (int i = 0; i <= ckt->CKTorder && i < kCKTmaxStates; i++)
            if (ckt->CKTstates[i]) current += ckt->CKTag[i] * ckt->CKTstates[i][qcap];
    } else if (ckt->CKTorder <= 1) {
        current = ckt->CKTag[0] * s0[qcap] + ckt->CKTag[1] * s1[qcap];
    } else {
        current = -s1[qcap + 1] * ckt->CKTag[1] + ckt->CKTag[0] * (s0[qcap] - s1[qcap]);
    }
    s0[qcap + 1] = current;
    *geq = ckt->CKTag[0] * cap;
    *ceq = current - ckt->CKTag[0] * s0[qcap];
    return 0;
}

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

// Circuit-core topology records and the initial-condition test.
CORVENA_WEAK void AddFloatingNodeConnection(int, int) {}
CORVENA_WEAK void AddFloatingNode(int) {}
CORVENA_WEAK void AddVoltageShort(const char*, int, int) {}

CORVENA_WEAK bool GotNonZeroIC(sCKTcircuit* ckt) {
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if ((n->flags & NODE_HAS_IC) && n->ic != 0.0) return true;
    for (int i = 0; i < ckt->CKTnumDiffICs; i++)
        if (ckt->CKTdiffICs[i].value != 0.0) return true;
    return false;
}

}  // namespace SPICE_NS
