// What the circuit core calls in the other parts of the simulator.
//
// Each of these is defined by the part that owns it (device families, Newton iteration,
// parser, output, run control). The device families' services that only some families
// have are reached through the registration table (devfamily.h), not named here.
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

// The device services that setup calls by name (the current-source load flags and dangling
// check, the behavioral-source names and dangling check, the transformer check, the removal
// tests of the pruning, the shunts) are declared in their owners' headers.

// The measurement settings that options set (NumDotMeasureDigits, DefaultComplexFormat):
// spice/shared/run/settings.h.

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
