// The run summary at the end of the log: the date, the elapsed time, the statistics of the
// circuit, the solver's name, the thread counts the self-tuning settled on and the matrix
// compiler figures.
//
// Every line goes through the summary writer of the log (QuietSpiceLog3), so a stepped run
// writes it once, on its last step.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

struct sProfile;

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

// Thread self-tuning figures read by the summary. The worker-thread pool defines them;
// runsum.cpp keeps weak defaults that follow the same definitions.
// All four pass profiles are off (0) or settled (3).
bool FinishedProfiling();
// The sum of samples 2..31 of the profile (the first is left out) divided by 29.
double CharacteristicTime(sProfile* profile);
// Spin count of the worker threads shown after the stamp-cache size.
extern int SpinCount;

}  // namespace SPICE_NS
