// The thread pool of the threaded passes and the self-tuning of their thread counts.
//
// A pass (matrix clear, device load, truncation, convergence test) runs on slots 0 .. n-1 of
// QZthreadState: the simulation thread runs slot 0 itself, worker threads (started on first
// need, one per slot) run the others. The simulation thread writes the job code and the
// slots, then clears the slots' done flags; each worker runs its share and sets its flag.
// Between passes an idle worker polls SpinCount times, pausing on the processor, and then
// sleeps on a condition variable, so that workers cost nothing while the simulation thread
// factors and solves a large matrix.
//
// A worker never unwinds across threads: a SpiceError (or any exception) raised in its share
// is caught and kept, and the simulation thread rethrows it once every thread has finished
// the pass.
#pragma once

#include "spice/precision.h"

#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <atomic>

namespace SPICE_NS {

struct sCKTcircuit;
struct sGENmodel;

// Job codes of MTjob.
enum : int { kMTjobClear = 1, kMTjobLoad = 2, kMTjobTrunc = 3, kMTjobConv = 4 };

// The job code of the present pass.
extern std::atomic<int> MTjob;

// The slot array for a pass: CreateThreadState(Nthreads), but never fewer than slot 0 (with
// the pool off Nthreads is not clamped, and the threads option may have set it to 0).
inline void EnsureThreadSlots() {
    const int n = Nthreads > 1 ? Nthreads : 1;
    if (n != NQZthreadStates) CreateThreadState(n);
}

// Starts a worker for every slot 1 .. n-1 that has none. Fewer than 2 threads: nothing.
void CreateExtraThreads(int n);

// The job loop of a slot: runs the job named by MTjob on the slot and sets done. A worker
// then waits for its next job and returns when asked to stop; slot 0 (called directly by the
// simulation thread) returns after the one job.
void mtClearLoadTruncConv(sQZthreadState* ts);

// True while any slot 1 .. n-1 has not finished its share.
bool OtherThreadsNotDone(int n);

// Called around a pause of the simulation thread; idle workers sleep by themselves.
void SuspendExtraWorkerThreads();
void ResumeExtraWorkerThreads();

// The largest instance count among the threaded families, and the number of instances of a
// model list.
int MaxNumberParallelizableDevices(sCKTcircuit* ckt);
int numberOfDevices(sGENmodel* models);

// Self-tuning across the passes.
void SelectReprofilingCandidate(int n);
bool NothingFoundButAllSearched();
void LobotomizeProfiles();
void GloballyAdjustThreadCounts();

// The thread count of one pass from its profile: state 0 uses the cap (at most Nthreads) or
// Nthreads; state 1 starts measuring on one thread; state 2 measures and steps the count
// down while the extra threads do not pay (a k-thread time is weighed by overhead^k for
// k > 2 and by twoThreadFactor for k = 2); state 3 keeps the count. Updates *count and
// returns whether this pass is to be timed.
bool ChoosePassThreads(sProfile* profile, int* count, double* singleTime, int cap,
                       double twoThreadFactor);

// Runs job on slots 0 .. n-1 (prepared by the caller except for circuit, index and done),
// waits for all of them, appends the wall time to profile when it is not null, and rethrows
// a failure of any slot.
void RunThreadedPass(int job, sCKTcircuit* ckt, int n, sProfile* profile);

// Worker threads alive now, and started since the process began (tests).
int WorkerThreadsAlive();
extern long WorkerThreadsStarted;

}  // namespace SPICE_NS
