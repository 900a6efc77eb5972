// Thread counts and timing profiles of a run.
//
// The four threaded passes (matrix clear, device load, truncation error, convergence test)
// and the two solver phases (factor, solve) each time themselves and tune how they run. The
// figures live for one run: the run entry clears them at the start of the run and of every
// step (ClearProfilingState). One simulation runs at a time.
#pragma once

#include "spice/precision.h"

#include <cstdint>

namespace SPICE_NS {

// Timing profile of one pass.
struct sProfile {
    uint8_t state;        // 0 off (the count is fixed), 1 start, 2 measuring, 3 settled
    uint8_t reprofiles;   // times the pass was profiled again
    uint16_t nsamples;    // samples stored
    double samples[31];   // microseconds per pass
};

// The thread budget, 1 to 16.
extern int Nthreads;
// User caps of the load, truncation, convergence and matrix-clear passes (options threads1
// to threads4); 0 = not set, which lets the pass tune itself.
extern int Nthreads1, Nthreads2, Nthreads3, Nthreads4;
// The present thread count of each pass (NspClearThreads is defined with the matrix).
extern int NloadThreads, NtruncThreads, NconvThreads, NspClearThreads;
// Characteristic one-thread time of each pass, microseconds (0 until measured).
extern double SingleThreadedLoadTime, SingleThreadedTruncTime, SingleThreadedConvTime,
    SingleThreadedspClearTime;

extern sProfile spClearProfile, LoadProfile, TruncProfile, ConvProfile;
extern sProfile FactorProfile, SolveProfile;

// The matrix compiler's measured times of the factor and of the solve in modes 0, 1 and 2
// (defined with the matrix compiler); kNotMeasured until measured.
extern double MatrixCompileTime0, MatrixCompileTime1, MatrixCompileTime2;
extern double MatrixSolveTime0, MatrixSolveTime1, MatrixSolveTime2;
constexpr double kNotMeasured = 1e308;

// Restarts a profile: state 1 when MultiThreadedSolver is on, else 0; no samples. The
// reprofile count is kept.
void ClearProfile(sProfile* profile);

// Clamps Nthreads to 1..16 in place when MultiThreadedSolver is on and uses it, else uses 1;
// stores the result in the four pass counts. Also called when a thread-count option is
// parsed.
void SetThreadCount();

// Resets the self-tuning: the four user caps to 0; the six profiles cleared as by
// ClearProfile, with their reprofile counts set to 0; the single-threaded times to 0; the
// matrix compile and solve times to kNotMeasured.
void ClearProfilingState();

}  // namespace SPICE_NS
