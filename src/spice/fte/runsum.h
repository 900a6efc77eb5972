// The run summary at the end of the log: the date, the elapsed time, the statistics of the
// circuit, the solver's name, the thread counts the self-tuning settled on and the matrix
// compiler figures.
//
// Every line goes through the summary writer of the log (QuietSpiceLog3), so a stepped run
// writes it once, on its last step.
#pragma once

#include "spice/precision.h"

#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

// "\nDate: <date>\n" and com_rusage, when there is a current circuit.
void ft_cktcoms();

// printres(null), "solver = Normal" (the extended build names itself), the thread vector
// when tuning has finished and threads were used, both matrix compilers, the component
// statistics when asked for, and a closing line feed.
void com_rusage();

// Run-time counters and statistics into the log:
//   "reset"         forgets the time of the last call, writes nothing;
//   null            the conversion time (when a conversion ran), "Total elapsed time: ...",
//                   then a blank line and one "name = value" line per statistic;
//   "totalcputime"  the elapsed time only;
//   "cputime"       nothing of its own;
//   any other name  the line of that one statistic.
// The elapsed time is the time since the run began plus AccumulatedSeconds (time before a
// pause).
void printres(const char* name);

// The thread figures of the summary (FinishedProfiling, CharacteristicTime, SpinCount) are
// declared in spice/shared/run/threadcounts.h.

}  // namespace SPICE_NS
