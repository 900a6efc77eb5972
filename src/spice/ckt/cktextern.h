// What the circuit core calls in the other parts of the simulator.
//
// Each of these is defined by the part that owns it (device families, Newton iteration,
// parser, output, run control). Those whose owner is not built yet (the behavioral sources, the charge-expression capacitors, the special-function devices,
// the timing profiles, the .ac/.noise check and the measurement globals) have a weak
// stand-in in fte/cktfallback.cpp that does what a circuit without them would do; the
// owner's definition replaces it at link time.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/shared/run/threadcounts.h"

#include <cstdio>

namespace SPICE_NS {

struct sINPparseTree;

// Newton iteration: matrix and solution vectors.
void NIinit(sCKTcircuit* ckt);
void NIreinit(sCKTcircuit* ckt);
void NIdestroy(sCKTcircuit* ckt);

// Unique names of internal nodes (kind 16 enters the node under the name).
char* IFnewUid(const char* prefix, const char* name, int kind, sCKTnode** node);

// Output side.
int FindNodeNumber(sCKTcircuit* ckt, const char* name);
void UpdatePlot(sRunDesc* plot, Real scale, uIFvalue* values);
extern int RawDouble;

// Two-port analysis (netan.cpp).
void SetUpDotNets(MatrixFrame* matrix, sCKTcircuit* ckt);
int FindDotNetNames(char*** names);
void UpdateDotNetPlotVector(int first, sIFcomplex* values);

// .savebias requests (the parser's records) with the texts they own.
void FreeSaveBiasCmds(sSaveBiasCmd* cmds, int count);

// Global net names of the subcircuit expansion.
void DestroyGlobalSpiceNets();

// Device family services used by setup.
void INDsetup1(sGENmodel* inductorModels, sCKTcircuit* ckt);
void MUTsetup1(sGENmodel* mutualModels, sCKTcircuit* ckt);
void FlagLoads(sCKTcircuit* ckt);
void FixupASRCnames(sCKTcircuit* ckt);
void SHUNTCAPsetup(MatrixFrame* matrix, sCKTcircuit* ckt, int* numStates);
void SHUNTRESsetup(MatrixFrame* matrix, sCKTcircuit* ckt);
void NodeSetAssertSetup(MatrixFrame* matrix, sCKTcircuit* ckt);
void SHUNTCAPdestroy();
void SHUNTRESdestroy();
void NodeSetAssertDestroy();
void CheckForDanglingISRCs(sCKTcircuit* ckt);
void CheckForDanglingCurrentASRCs(sCKTcircuit* ckt);
void CheckForNonPhysicalXformers(sCKTcircuit* ckt);
bool NotMentionedInASRC(sCKTcircuit* ckt, int node);
bool NotMentionedInInductor(sCKTcircuit* ckt, int node);
bool NotMentionedInAdevice(sCKTcircuit* ckt, int node);
bool NotMentionedInNLC(sCKTcircuit* ckt, int node);
bool NotMentionedInVSRC(sCKTcircuit* ckt, int node);
void RemoveInstanceFromASRCs(sCKTcircuit* ckt, sGENinstance* inst);
void RemoveInstanceFromInductor(sCKTcircuit* ckt, sGENinstance* inst);
void RemoveInstanceFromAdevice(sCKTcircuit* ckt, sGENinstance* inst);
void RemoveInstanceFromNLC(sCKTcircuit* ckt, sGENinstance* inst);
void RemoveInstanceFromVSRC(sCKTcircuit* ckt, sGENinstance* inst);
bool IsNotNLC(sCKTcircuit* ckt, sGENinstance* inst);
bool IsNotCoupled(sCKTcircuit* ckt, sGENinstance* inst);
int NeedAChack(const char* command);

// Globals of the measurement side that options set.
}  // namespace SPICE_NS
extern int NumDotMeasureDigits;
extern int DefaultComplexFormat;  // 1 polar, 2 cartesian, 3 bode
namespace SPICE_NS {

// Matrix compiler, thread counts and stamp cache set by options.
extern int CompileMatrix1;
extern int CompileMatrix2;
int LimitCompileMatrix(int value, int max);
void ResetFactorProfile();
void ResetSolveProfile();
// Nthreads, Nthreads1..4 and SetThreadCount: spice/shared/run/threadcounts.h.
extern int StampCacheSize;
// The largest stamp cache the option cache asks for (entries per thread).
constexpr int kMaxStampCacheSize = 1 << 20;

}  // namespace SPICE_NS
