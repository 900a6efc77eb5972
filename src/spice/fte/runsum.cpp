/*
 * Writes the closing figures of a run into the log. com_rusage sets the order: printres with a
 * null name gives the times and the circuit's statistics, then come the solver, the thread vector
 * and the two matrix compilers. WriteCompilerHead leaves its line open, so the code after it has
 * to supply the line feed. The timings and thread figures are read from globals set elsewhere.
 */
#include "spice/precision.h"

#include "spice/fte/runsum.h"

#include <cstring>

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/dosim.h"
#include "spice/inp/inp2.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

namespace {

// Time of the last printres call that moved the marks ("cputime" or the summary).
int LastSeconds = 0;
int LastMilliseconds = 0;

// "name = value\n" of one statistic.
void WriteStatistic(variable* v) {
    // The word list is made for this line and freed here; v stays with the caller, which frees the
    // whole chain at the end.
    QuietSpiceLog3("%s = ", v->va_name);
    sWordlist* words = cp_varwl(v);
    wl_print(words);
    wl_free(words);
    QuietSpiceLog3("\n");
}

// A time of 1e300 or more counts as not taken, and so does a NaN, since comparing it gives false.
bool Measured(double a, double b, double c) { return a < 1e300 && b < 1e300 && c < 1e300; }

// The three timings of a compiler with the one of the mode in use in brackets. Mode 3 of the
// factor runs as mode 2. False (nothing written) for a mode outside 0..3.
bool WriteCompilerTimes(int mode, double t0, double t1, double t2) {
    // Mode 1 with 2.0, 1.5 and 1.2 gives "  2.0/[1.5]/1.2"; the line feed is part of the text.
    switch (mode) {
    case 0: QuietSpiceLog3("  [%.1f]/%.1f/%.1f\n", t0, t1, t2); return true;
    case 1: QuietSpiceLog3("  %.1f/[%.1f]/%.1f\n", t0, t1, t2); return true;
    case 2:
    case 3: QuietSpiceLog3("  %.1f/%.1f/[%.1f]\n", t0, t1, t2); return true;
    default: return false;
    }
}

// "Matrix Compilern: ..." up to the timings.
void WriteCompilerHead(int n, const unsigned char* objectCode, int objectSize,
                       bool opCodes, int opCount) {
    // Object code is named ahead of opcodes when both exist.
    if (objectCode && objectSize > 0)
        QuietSpiceLog3("Matrix Compiler%d: %s object code size", n,
                       MyStrFormatByteSize(unsigned(objectSize)));
    else if (opCodes && opCount > 0)
        QuietSpiceLog3("Matrix Compiler%d:%8u opcodes", n, unsigned(opCount));
    else
        QuietSpiceLog3("Matrix Compiler%d: off", n);
}

bool Settled(const sProfile& p) { return p.state == 3; }

}  // namespace

// ---- The summary ---------------------------------------------------------------------------

void printres(const char* name) {
    if (name && std::strcmp(name, "reset") == 0) {
        LastSeconds = LastMilliseconds = 0;
        return;
    }
    const bool summary = name == nullptr;
    const bool total = summary || std::strcmp(name, "totalcputime") == 0;
    const bool cpu = summary || std::strcmp(name, "cputime") == 0;

    timeb now;
    TimeNow(&now);
    int s = 0, ms = 0;
    timediff(&now, &timebegin, &s, &ms);
    if (total) {
        if (FastAccessConversionTime > 0.0)
            QuietSpiceLog3("Time to convert to fast access format: %.3f seconds.\n",
                           FastAccessConversionTime);
        // With s = 12, ms = 345 and 100 accumulated seconds this prints 112.345.
        QuietSpiceLog3("Total elapsed time: %.3f seconds.\n",
                       s + ms / 1000.0 + AccumulatedSeconds);
    }
    if (cpu) {
        LastSeconds = s;
        LastMilliseconds = ms;
    }
    // The two time names are done here; a summary or another name goes on, and if_getstat gets the
    // name as it is, null included.
    if (!summary && (total || cpu)) return;

    sCKTcircuit* circuit = ft_curckt ? ft_curckt->ci_ckt : nullptr;
    if (!circuit) return;
    variable* stats = if_getstat(circuit, name);
    if (!stats) return;
    if (summary) QuietSpiceLog3("\n");
    for (variable* v = stats; v; v = v->va_next) WriteStatistic(v);
    DestroyVars(stats);
}

void com_rusage() {
    printres(nullptr);
    QuietSpiceLog3("solver = %s\n", Build::kSolverName);

    // Tuning must have finished; after that one settled profile is enough, even when Nthreads is
    // below 2.
    if (FinishedProfiling() &&
        (Nthreads >= 2 || Settled(spClearProfile) || Settled(LoadProfile) ||
         Settled(TruncProfile) || Settled(ConvProfile))) {
        QuietSpiceLog3("Thread vector:");
        QuietSpiceLog3(" %.1f/%.1f[%d]", SingleThreadedLoadTime, CharacteristicTime(&LoadProfile),
                       NloadThreads);
        QuietSpiceLog3(" %.1f/%.1f[%d]", SingleThreadedTruncTime,
                       CharacteristicTime(&TruncProfile), NtruncThreads);
        QuietSpiceLog3(" %.1f/%.1f[%d]", SingleThreadedConvTime, CharacteristicTime(&ConvProfile),
                       NconvThreads);
        QuietSpiceLog3(" %.1f/%.1f[%d]", SingleThreadedspClearTime,
                       CharacteristicTime(&spClearProfile), NspClearThreads);
        QuietSpiceLog3("  %d/%d\n", StampCacheSize, SpinCount);
    }

    WriteCompilerHead(1, ObjectCode, NobjectCode, spcFactorOpsMade(), NfactorOpCodes);
    // WriteCompilerTimes ends the line itself. When a time is missing or the mode is outside 0..3
    // nothing was written, and the line feed here closes the head.
    if (!Measured(MatrixCompileTime0, MatrixCompileTime1, MatrixCompileTime2) ||
        !WriteCompilerTimes(CompileMatrix1, MatrixCompileTime0, MatrixCompileTime1,
                            MatrixCompileTime2))
        QuietSpiceLog3("\n");

    WriteCompilerHead(2, SolveObjectCode, NsolveObjectCode, SolveOpCode != nullptr, NsolveOpCodes);
    // The line feed below runs in either case: after the timings it leaves a blank line, without
    // them it ends the head.
    if (Measured(MatrixSolveTime0, MatrixSolveTime1, MatrixSolveTime2))
        WriteCompilerTimes(CompileMatrix2, MatrixSolveTime0, MatrixSolveTime1, MatrixSolveTime2);
    QuietSpiceLog3("\n");

    const sCKTcircuit* circuit = ft_curckt ? ft_curckt->ci_ckt : nullptr;
    if (circuit && (circuit->CKTflags & CKTF_ACCT) && !PrintListing) {
        DumpComponentStatistics();
        QuietSpiceLog("\n");
    }
    Putc('\n');
}

// Without a current circuit nothing is written, whereas com_rusage called directly still gives the
// times, the solver and the compiler lines.
void ft_cktcoms() {
    if (!ft_curckt) return;
    EndRepeatedWarnings();
    QuietSpiceLog3("\nDate: %s\n", datestring());
    com_rusage();
}

}  // namespace SPICE_NS
