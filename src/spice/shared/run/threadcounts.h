// Thread counts and timing profiles of the threaded passes.
//
// The four threaded passes (matrix clear, device load, truncation error, convergence test)
// each time themselves and tune their own thread count within the budget Nthreads. Both
// solvers use the same figures (one simulation runs at a time), so they are compiled once.
// The run control resets them at the start of a run and of every step; everything here is
// read and written by the simulation thread only.
#pragma once

#include <cstdint>

// Timing profile of one pass.
struct sProfile {
    uint8_t state;        // 0 off (the count is fixed), 1 start, 2 measuring, 3 settled
    uint8_t reprofiles;   // times the pass was profiled again
    uint16_t nsamples;    // samples stored
    double samples[31];   // microseconds per pass
};

// Samples a profile takes for each thread count it tries.
constexpr int kProfileSamples = 31;

// The thread budget, 1 to 16.
extern int Nthreads;
constexpr int kMaxThreads = 16;
// User caps of the load, truncation, convergence and matrix-clear passes (options threads1
// to threads4); 0 = not set, which lets the pass tune itself.
extern int Nthreads1, Nthreads2, Nthreads3, Nthreads4;
// The present thread count of each pass.
extern int NloadThreads, NtruncThreads, NconvThreads, NspClearThreads;
// Characteristic one-thread time of each pass, microseconds (0 until measured).
extern double SingleThreadedLoadTime, SingleThreadedTruncTime, SingleThreadedConvTime,
    SingleThreadedspClearTime;

extern sProfile spClearProfile, LoadProfile, TruncProfile, ConvProfile;

// Polls an idle worker makes (pausing on the processor between them) before it sleeps until
// the next job; shown in the run summary after the stamp-cache size.
extern int SpinCount;

// Restarts a profile: state 1 when MultiThreadedSolver is on, else 0; no samples. The
// reprofile count is kept.
void ClearProfile(sProfile* profile);

// The sum of samples 2..31 of the profile (the first, which pays for cold caches and thread
// start-up, is left out) divided by 29.
double CharacteristicTime(const sProfile* profile);

// All four pass profiles are off (0) or settled (3).
bool FinishedProfiling();

// Clamps Nthreads to 1..16 in place when MultiThreadedSolver is on and uses it, else uses 1;
// stores the result in the four pass counts. Also called when a thread-count option is
// parsed.
void SetThreadCount();
