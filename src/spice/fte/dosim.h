// Running the parsed circuit of a step: the task through CKTdoJob, a failure turned into the
// run's fatal error, and the post-processing on the closed raw file (.four after every step,
// .meas after the last, the optional fast-access conversion).
//
// Also the statistics the options analysis can report (iteration counts, matrix size, ...)
// read back as option variables for the run summary.
#pragma once

#include "spice/precision.h"
#include "spice/shared/output/rawfast.h"

struct variable;

// Seconds spent converting the raw file into the fast-access layout in this run; 0 when no
// conversion ran. Read by the run summary.
extern double FastAccessConversionTime;
// Set while the run converts its raw file (the converter reads it).
extern bool SimulatorOptionFastAccess;

// ConvertToFastAccess and RawFastAccessConvertStatus: spice/shared/output/rawfast.h.

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;
union uIFvalue;
struct sIFparm;

// Runs the analyses of ft_curckt into rawFile and the post-processing. Raises "No circuits
// loaded.", "Circuit not parsed." or "No analysis request found." before anything runs.
void DoSim(const char* rawFile);

// Runs the default task of the circuit; returns only on success. A failing analysis raises
// "Analysis Failed: <text of the code>"; a cancelled one unwinds with an empty message.
void if_run(sCKTcircuit* circuit, sINPtables* tables);

// The statistic of that name as a one-element chain, or for a null name every statistic the
// circuit reports, in the order of the options table; null when there is none. The caller
// frees the chain with DestroyVars.
variable* if_getstat(sCKTcircuit* circuit, const char* name);

// A new variable named after the parameter's keyword holding the value: flag -> boolean,
// integer -> integer, real or complex -> real (the real part), string -> string (copied, so
// the variable owns it like every other), real vector -> list, last element first. Any other
// type is internal error 53 and gives null.
variable* parmtovar(uIFvalue* value, const sIFparm* parameter);

// A command of the current circuit begins with ".four" (any case).
bool ThereAreFourierCommands();

// Converts the raw file in place with fastAccessStatus shown; a failure is logged, never
// fatal.
void ConvertRawfileToFastAccess(const char* rawFile);
// The converter's progress text, in StatusBuffer.
char* fastAccessStatus();

// Services of the post-processing that this file calls by their owners' names: the .four
// evaluation (four.cpp) and the .meas driver (dotmeasdrv.cpp), which installs
// DotMeasureStatusBar while it runs.
void DoFourierCommands(const char* rawPath);
void DoDotMeasureCommands(const char* rawPath);
char* DotMeasureStatusBar();

}  // namespace SPICE_NS
