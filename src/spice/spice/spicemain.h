// The simulator's entry: one whole simulation of one netlist, and the helpers of its road.
#pragma once

#include "spice/precision.h"

struct sCard;

namespace SPICE_NS {

// Runs one simulation on the calling thread. argv[0] is never read; the other elements are
// the netlist path and the options -a (ASCII raw file), -b (binary raw file), -o file
// (standard output into that file), -r file (the raw file) and -q (no log, no listing), the
// option letter read case-insensitively. Returns 0 when the run ends without an unwind, 1 on
// an argument error found before the netlist is opened, and -1 after a fatal error or a
// cancellation (the message, if any, in SpiceErrMessage and as the log's last line).
int SpiceMain(int argc, const char* const* argv);

// Frees the old TheNetlistDir; for a null path or one without '/' or '\' leaves it null;
// otherwise stores the text before the last separator and, when that is not empty, makes it
// the process's working directory.
void SetTheNetlistDir(const char* path);

// True when the file exists and its size is 0.
bool FileIsEmpty(const char* path);

// A new heap text ".param name=value" with the value to 22 significant digits.
char* ParamLine(const char* name, Real value);

// True when a card after the first begins with ".meas" (case ignored).
bool ThereIsADotMeasureStatement(const sCard* deck);

// Stops the worker threads, frees their slots and resets the self-tuning of the threaded
// passes (ClearProfilingState).
void ClearGrandThreadState();

// The text of the first card of the current circuit's deck; "" when there is no circuit,
// deck or text.
const char* CircuitTitle();

}  // namespace SPICE_NS
