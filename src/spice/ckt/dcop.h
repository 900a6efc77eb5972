// The operating-point analysis and the bias output every analysis shares for its operating
// point: the "Operating Bias Point Solution:" table of the log and the .savebias files.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

struct sDataDesc;

// Runs the .op job of the circuit: the operating point (cktop.h) as the one point of an
// "Operating Point" plot, the device tables and the bias table in the log, and the .savebias
// files that ask for an operating point. 0, or the strategies' error code (returned at once,
// without a point or a bias file).
int DCop(sCKTcircuit* ckt);

// Logs the values of a one-point plot under "Operating Bias Point Solution:".
void DumpBiasInfo(sCKTcircuit* ckt, sRunDesc* plot);

// Writes one .savebias request's file: the solution as a .nodeset card. kind: 3 from the
// operating point of any analysis, 2 from the DC sweep, 4 from the transient. The last
// argument has no effect. A file that cannot be created is reported in the log and skipped.
void DumpBiasFile(sCKTcircuit* ckt, sSaveBiasCmd* request, int kind, signed char unused = 0);

// The present value of one output variable of a plot, from CKTrhsOld. The long has no
// effect.
Real EvaluateDataValue(sCKTcircuit* ckt, long unused, sDataDesc* dd);

// The name of the debugop plot's scale: a text no node can be named, shown as "Iteration".
extern const char* const kDebugOpScaleName;

// Installs the analysis in the analysis table (CKTregisterAnalyses).
void DCOregister();

}  // namespace SPICE_NS
