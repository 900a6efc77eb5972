// Weak stand-ins for what the circuit core calls in parts of the simulator that are not built
// yet (see ckt/cktextern.h). Each owner's definition replaces its stand-in at link time.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/sparse/spmatrix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define WEAK __attribute__((weak))

WEAK int NumDotMeasureDigits = 6;
WEAK int DefaultComplexFormat = 1;

namespace SPICE_NS {

// Matrix and solution vectors.
WEAK void NIinit(sCKTcircuit* ckt) {
    ckt->CKTniState = NIUNINITIALIZED;
    ckt->CKTmatrix = spCreate(0, 1);
}

WEAK void NIreinit(sCKTcircuit* ckt) {
    size_t n = size_t(CKTextEqCount(ckt)) + 1;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsOld = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsSpare = cktalloc::Alloc<Real>(n);
    ckt->CKTirhs = cktalloc::Alloc<Real>(n);
    ckt->CKTniState = NISHOULDREORDER | NIACSHOULDREORDER;
}

WEAK void NIdestroy(sCKTcircuit* ckt) {
    if (ckt->CKTmatrix) spDestroy(ckt->CKTmatrix);
    ckt->CKTmatrix = nullptr;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = ckt->CKTrhsOld = ckt->CKTrhsSpare = ckt->CKTirhs = nullptr;
}

// "prefix#name", or a copy of the name; owned by the step's trash list.
WEAK char* IFnewUid(const char* prefix, const char* name, int kind, sCKTnode** node) {
    (void)kind;
    (void)node;
    if (!name) name = "";
    size_t n = std::strlen(name) + (prefix ? std::strlen(prefix) + 1 : 0) + 1;
    char* text = static_cast<char*>(cktalloc::AllocBytes(n));
    if (prefix)
        std::snprintf(text, n, "%s#%s", prefix, name);
    else
        std::snprintf(text, n, "%s", name);
    return static_cast<char*>(AddTrash(text));
}

WEAK int FindNodeNumber(sCKTcircuit* ckt, const char* name) {
    if (!name) return -1;
    if (std::strcmp(name, "gnd") == 0) name = "0";
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->name && std::strcmp(n->name, name) == 0) return n->number;
    return -1;
}

WEAK void UpdatePlot(sRunDesc*, Real, uIFvalue*) {}
WEAK int RawDouble = 0;

WEAK void SetUpDotNets(MatrixFrame*, sCKTcircuit*) {}
WEAK int FindDotNetNames(char*** names) {
    *names = nullptr;
    return 0;
}
WEAK void UpdateDotNetPlotVector(int, sIFcomplex*) {}
WEAK void DestroyGlobalSpiceNets() {}

WEAK void FreeSaveBiasCmds(sSaveBiasCmd* cmds, int) { std::free(cmds); }

// Device family services: what they do for a circuit without such devices.
WEAK void INDsetup1(sGENmodel*, sCKTcircuit*) {}
WEAK void MUTsetup1(sGENmodel*, sCKTcircuit*) {}
WEAK void FlagLoads(sCKTcircuit*) {}
WEAK void FixupASRCnames(sCKTcircuit*) {}
WEAK void SHUNTCAPsetup(MatrixFrame*, sCKTcircuit*, int*) {}
WEAK void SHUNTRESsetup(MatrixFrame*, sCKTcircuit*) {}
WEAK void NodeSetAssertSetup(MatrixFrame*, sCKTcircuit*) {}
WEAK void SHUNTCAPdestroy() {}
WEAK void SHUNTRESdestroy() {}
WEAK void NodeSetAssertDestroy() {}
WEAK void CheckForDanglingISRCs(sCKTcircuit*) {}
WEAK void CheckForDanglingCurrentASRCs(sCKTcircuit*) {}
WEAK void CheckForNonPhysicalXformers(sCKTcircuit*) {}
WEAK bool NotMentionedInASRC(sCKTcircuit*, int) { return true; }
WEAK bool NotMentionedInInductor(sCKTcircuit*, int) { return true; }
WEAK bool NotMentionedInAdevice(sCKTcircuit*, int) { return true; }
WEAK bool NotMentionedInNLC(sCKTcircuit*, int) { return true; }
WEAK bool NotMentionedInVSRC(sCKTcircuit*, int) { return true; }
WEAK void RemoveInstanceFromASRCs(sCKTcircuit*, sGENinstance*) {}
WEAK void RemoveInstanceFromInductor(sCKTcircuit*, sGENinstance*) {}
WEAK void RemoveInstanceFromAdevice(sCKTcircuit*, sGENinstance*) {}
WEAK void RemoveInstanceFromNLC(sCKTcircuit*, sGENinstance*) {}
WEAK void RemoveInstanceFromVSRC(sCKTcircuit*, sGENinstance*) {}
WEAK bool IsNotNLC(sCKTcircuit*, sGENinstance*) { return true; }
WEAK bool IsNotCoupled(sCKTcircuit*, sGENinstance*) { return true; }

// 1 for a command beginning with ".ac" or ".no" (case-sensitive).
WEAK int NeedAChack(const char* command) {
    if (!command) return 0;
    return (std::strncmp(command, ".ac", 3) == 0 || std::strncmp(command, ".no", 3) == 0) ? 1
                                                                                        : 0;
}

// Matrix compiler, thread counts and stamp cache.
WEAK int CompileMatrix1 = 2;
WEAK int CompileMatrix2 = 2;
WEAK int LimitCompileMatrix(int value, int max) { return value < 0 ? 0 : (value < max ? value : max); }
WEAK void ResetFactorProfile() {}
WEAK void ResetSolveProfile() {}
WEAK int Nthreads = 1;
WEAK int Nthreads1 = 0;
WEAK int Nthreads2 = 0;
WEAK int Nthreads3 = 0;
WEAK int Nthreads4 = 0;
WEAK int StampCacheSize = 144;
WEAK void SetThreadCount() {
    if (Nthreads < 1) Nthreads = 1;
    if (Nthreads > 16) Nthreads = 16;
}

}  // namespace SPICE_NS
