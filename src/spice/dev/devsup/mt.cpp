// The thread pool of the threaded passes, the slot array and the self-tuning of the thread
// counts.
#include "spice/precision.h"

#include "spice/dev/devsup/mt.h"

#include "foundation/missinglink.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "foundation/missinglink.h"
#include "spice/shared/run/message.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace SPICE_NS {

std::atomic<int> MTjob{0};
long WorkerThreadsStarted = 0;

namespace {

// Workers, one per slot 1 .. kMaxThreads-1, and what each one's share of the present pass
// threw. A slot's failure is written by its own thread before it sets done and read by the
// simulation thread after it has seen done.
std::thread Workers[kMaxThreads];
std::exception_ptr Failures[kMaxThreads];

// Idle workers that ran out of polls sleep here until the next job or the stop request.
std::mutex IdleMutex;
std::condition_variable IdleCv;
std::atomic<int> SleepingWorkers{0};

// The simulation thread sleeps here when a pass's other slots take long to finish.
std::mutex DoneMutex;
std::condition_variable DoneCv;
std::atomic<int> MasterSleeping{0};

// Wakes the sleeping workers. A worker counts itself as sleeping before it looks at its flag
// a last time under IdleMutex; the caller changed the flags before calling (sequentially
// consistent on both sides), so either the worker sees the change or it is counted here.
void WakeWorkers() {
    if (SleepingWorkers.load() == 0) return;
    { std::lock_guard<std::mutex> lock(IdleMutex); }
    IdleCv.notify_all();
}

void WakeMaster() {
    if (MasterSleeping.load() == 0) return;
    { std::lock_guard<std::mutex> lock(DoneMutex); }
    DoneCv.notify_one();
}

// One poll interval of a spinning thread: a few microseconds on the processor. Yielding
// it instead would, on a busy machine, hand whole time slices to other processes.
void Pause() {
    for (int i = 0; i < 32; i++) CpuRelax();
}

double NowMicroseconds() {
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) /
           1000.0;
}

// One slot's share of the job named by MTjob.
void RunJob(sQZthreadState* ts) {
    sCKTcircuit* ckt = ts->ckt;
    switch (MTjob.load(std::memory_order_relaxed)) {
        case kMTjobClear:
            if (ts->matrix && ts->clearCount > 0)
                spClearElements(ts->matrix, ts->clearFirst, ts->clearCount);
            break;
        // The pass has brought the index to this circuit: only the types with models.
        case kMTjobLoad:
            for (int k = 0; k < NQZpresentThreadedTypes; k++) {
                const int type = QZpresentThreadedTypes[k];
                if (ckt->CKThead[type] && DEVices[type] && DEVices[type]->load)
                    DEVices[type]->load(ckt->CKThead[type], ckt, ts);
            }
            break;
        case kMTjobTrunc:
            for (int k = 0; k < NQZpresentTypes; k++) {
                const int type = QZpresentTypes[k];
                if (ckt->CKThead[type] && DEVices[type] && DEVices[type]->trunc)
                    DEVices[type]->trunc(ckt->CKThead[type], ckt, ts);
            }
            break;
        case kMTjobConv:
            for (int k = 0; k < NQZpresentTypes; k++) {
                if (ckt->CKTnoncon != 0) break;
                const int type = QZpresentTypes[k];
                if (ckt->CKThead[type] && DEVices[type] && DEVices[type]->convTest)
                    DEVices[type]->convTest(ckt->CKThead[type], ckt, ts);
            }
            break;
        default:
            break;
    }
}

// Waits for the slot's next job: true when there is one, false when the slot is to stop.
bool WaitForJob(sQZthreadState* ts) {
    for (int i = 0; i < SpinCount; i++) {
        if (ts->exitState.load() != 0) return false;
        if (ts->done.load() == 0) return true;
        Pause();
    }
    std::unique_lock<std::mutex> lock(IdleMutex);
    SleepingWorkers.fetch_add(1);
    IdleCv.wait(lock, [ts] { return ts->exitState.load() != 0 || ts->done.load() == 0; });
    SleepingWorkers.fetch_sub(1);
    return ts->exitState.load() == 0;
}

// Stops the workers of slots from .. to-1 and joins them; frees those slots' caches.
void KillSlaveThreads(int from, int to) {
    from = std::max(from, 1);
    to = std::min(to, std::min(NQZthreadStates, kMaxThreads));
    for (int i = from; i < to; i++)
        if (Workers[i].joinable()) QZthreadState[i].exitState.store(1);
    { std::lock_guard<std::mutex> lock(IdleMutex); }
    IdleCv.notify_all();
    for (int i = from; i < to; i++) {
        if (Workers[i].joinable()) Workers[i].join();
        sQZthreadState& ts = QZthreadState[i];
        ts.threadId = 0;
        ts.handle = 0;
        std::free(ts.cache);
        ts.cache = nullptr;
        Failures[i] = nullptr;
    }
}

// Empties a slot as a freshly zeroed one.
void ResetSlot(sQZthreadState& ts) {
    ts.ckt = nullptr;
    ts.done.store(0);
    ts.index = 0;
    ts.fill = 0;
    ts.threadId = 0;
    ts.size = 0;
    ts.threshold = 0;
    ts.handle = 0;
    std::free(ts.cache);
    ts.cache = nullptr;
    ts.stepLimit = 0.0;
    ts.matrix = nullptr;
    ts.clearFirst = 0;
    ts.clearCount = 0;
    ts.exitState.store(0);
}

void FreeAllSlots() {
    QZforgetInstances();
    if (!QZthreadState) return;
    KillSlaveThreads(1, NQZthreadStates);
    for (int i = 0; i < NQZthreadStates; i++) std::free(QZthreadState[i].cache);
    delete[] QZthreadState;
    QZthreadState = nullptr;
    NQZthreadStates = 0;
}

sQZstamp* NewCache(int size) {
    void* p = std::calloc(size_t(size), sizeof(sQZstamp));
    if (!p) OutOfMemory(size_t(size) * sizeof(sQZstamp));
    return static_cast<sQZstamp*>(p);
}

// The clear of a matrix on NspClearThreads threads: the list is cut into consecutive slices
// (each but the last ClearCount / n entries, the last the rest).
void ThreadedClear(MatrixFrame* matrix) {
    EnsureThreadSlots();
    if (Nthreads4 || Nthreads <= 1) spClearProfile.state = 0;
    const bool timed = ChoosePassThreads(&spClearProfile, &NspClearThreads,
                                         &SingleThreadedspClearTime, Nthreads4, 1.0);
    const int n = NspClearThreads;
    const int per = matrix->ClearCount / n;
    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        ts.matrix = matrix;
        ts.clearFirst = i * per;
        ts.clearCount = i < n - 1 ? per : matrix->ClearCount - i * per;
    }
    RunThreadedPass(kMTjobClear, nullptr, n, timed ? &spClearProfile : nullptr);
}

// The pool takes over the matrix clear whenever it is linked in.
const bool ClearInstalled = (spClearOnThreads = &ThreadedClear, true);

// Restarts the tuning of one pass.
void Reprofile(sProfile* profile, double* singleTime) {
    *singleTime = 0.0;
    ClearProfile(profile);
    profile->reprofiles++;
}

}  // namespace

void CreateThreadState(int n) {
    n = std::clamp(n, 0, kMaxThreads);
    if (n == NQZthreadStates) return;
    if (n == 0) {
        FreeAllSlots();
        return;
    }
    if (n < NQZthreadStates) {
        KillSlaveThreads(n, NQZthreadStates);
        for (int i = n; i < NQZthreadStates; i++) ResetSlot(QZthreadState[i]);
        NQZthreadStates = n;
        return;
    }
    FreeAllSlots();
    const int size = std::max(StampCacheSize, kMinStampCacheSize);
    QZthreadState = new sQZthreadState[size_t(n)]();
    NQZthreadStates = n;
    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        ResetSlot(ts);
        // Every pass aims its slots at its circuit and matrix.
        ts.ckt = nullptr;
        ts.matrix = nullptr;
        ts.index = i;
        ts.size = size;
        ts.threshold = size / 4 + size / 2;
        ts.cache = NewCache(size);
    }
}

void CreateExtraThreads(int n) {
    n = std::min(n, std::min(NQZthreadStates, kMaxThreads));
    for (int i = 1; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        if (ts.threadId != 0 || Workers[i].joinable()) continue;
        ts.exitState.store(0);
        Workers[i] = std::thread(mtClearLoadTruncConv, &ts);
        WorkerThreadsStarted++;
        ts.handle = uint64_t(Workers[i].native_handle());
        ts.threadId = uint64_t(std::hash<std::thread::id>{}(Workers[i].get_id())) | 1u;
    }
}

void mtClearLoadTruncConv(sQZthreadState* ts) {
    for (;;) {
        // Read before done is set: afterwards the simulation thread may prepare the slot
        // for the next pass.
        const int index = ts->index;
        try {
            RunJob(ts);
        } catch (...) {
            Failures[index] = std::current_exception();
        }
        ts->done.store(1);
        if (index == 0) return;
        WakeMaster();
        if (!WaitForJob(ts)) {
            ts->exitState.store(2);
            return;
        }
    }
}

bool OtherThreadsNotDone(int n) {
    for (int i = 1; i < n && i < NQZthreadStates; i++)
        if (QZthreadState[i].done.load() == 0) return true;
    return false;
}

void RunThreadedPass(int job, sCKTcircuit* ckt, int n, sProfile* profile) {
    n = std::clamp(n, 1, std::max(NQZthreadStates, 1));
    const double start = profile ? NowMicroseconds() : 0.0;
    MTjob.store(job, std::memory_order_relaxed);
    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        if (ckt) {
            ts.ckt = ckt;
            if (job != kMTjobClear) ts.matrix = ckt->CKTmatrix;
        }
        ts.index = i;
    }
    if (ckt && job != kMTjobClear) QZindexInstances(ckt);
    if (n == 1) {
        // The simulation thread alone: no worker to publish the job to or to wait for, and
        // its additions go straight into the matrix. What it throws passes straight through.
        sQZthreadState& ts = QZthreadState[0];
        ts.direct = ts.fill == 0;
        struct Undirect {
            sQZthreadState& ts;
            ~Undirect() { ts.direct = false; }
        } undirect{ts};
        RunJob(&ts);
        if (profile && profile->nsamples < kProfileSamples)
            profile->samples[profile->nsamples++] = NowMicroseconds() - start;
        return;
    }
    for (int i = 0; i < n; i++) Failures[i] = nullptr;
    if (ckt && job == kMTjobLoad && n >= 2) QZbeginOrderedLoad(ckt, n);
    // Publishes the job and the slots: a worker reads them only after it sees its flag.
    for (int i = 0; i < n; i++) QZthreadState[i].done.store(0);
    CreateExtraThreads(n);
    WakeWorkers();
    mtClearLoadTruncConv(&QZthreadState[0]);
    if (n >= 2) {
        for (int polls = 0; OtherThreadsNotDone(n); polls++) {
            if (polls < SpinCount) {
                Pause();
                continue;
            }
            std::unique_lock<std::mutex> lock(DoneMutex);
            MasterSleeping.store(1);
            DoneCv.wait(lock, [n] { return !OtherThreadsNotDone(n); });
            MasterSleeping.store(0);
        }
    }
    if (profile && profile->nsamples < kProfileSamples)
        profile->samples[profile->nsamples++] = NowMicroseconds() - start;
    for (int i = 0; i < n; i++)
        if (Failures[i]) {
            std::exception_ptr failure = Failures[i];
            for (int k = 0; k < n; k++) Failures[k] = nullptr;
            // The stamps of a load that failed belong to no matrix the run will use.
            if (job == kMTjobLoad && n >= 2) QZdiscardPending(n);
            std::rethrow_exception(failure);
        }
}

bool ChoosePassThreads(sProfile* profile, int* count, double* singleTime, int cap,
                       double twoThreadFactor) {
    bool timed = false;
    switch (profile->state) {
        case 0:
            *count = cap ? std::min(cap, Nthreads) : Nthreads;
            break;
        case 1:
            *count = 1;
            profile->state = 2;
            timed = true;
            break;
        case 2: {
            timed = true;
            if (profile->nsamples < kProfileSamples) break;
            const double t = CharacteristicTime(profile);
            const int k = *count;
            if (k <= 1) {
                *singleTime = t;
                ClearProfile(profile);
                profile->state = 2;
                *count = Nthreads;
            } else if (k == 2) {
                if (t * twoThreadFactor > *singleTime) *count = 1;
                profile->state = 3;
                GloballyAdjustThreadCounts();
                timed = false;
            } else if (t * std::pow(1.05, k) > *singleTime) {
                ClearProfile(profile);
                profile->state = 2;
                *count = k - 1;
            } else {
                profile->state = 3;
                GloballyAdjustThreadCounts();
                timed = false;
            }
            break;
        }
        default:
            break;
    }
    *count = std::clamp(*count, 1, std::max(NQZthreadStates, 1));
    return timed;
}

bool NothingFoundButAllSearched() {
    for (const sProfile* p : {&LoadProfile, &TruncProfile, &ConvProfile})
        if (p->state != 3 || p->reprofiles != 0) return false;
    return true;
}

void LobotomizeProfiles() {
    Reprofile(&LoadProfile, &SingleThreadedLoadTime);
    Reprofile(&TruncProfile, &SingleThreadedTruncTime);
    Reprofile(&ConvProfile, &SingleThreadedConvTime);
}

void SelectReprofilingCandidate(int n) {
    struct Candidate {
        sProfile* profile;
        int count;
        double* singleTime;
    };
    const Candidate candidates[] = {{&LoadProfile, NloadThreads, &SingleThreadedLoadTime},
                                    {&TruncProfile, NtruncThreads, &SingleThreadedTruncTime},
                                    {&ConvProfile, NconvThreads, &SingleThreadedConvTime}};
    for (const Candidate& c : candidates)
        if (c.count < n && *c.singleTime > 5.0 && c.profile->reprofiles < 3) {
            Reprofile(c.profile, c.singleTime);
            return;
        }
    if (NloadThreads < NtruncThreads && SingleThreadedLoadTime > 5.0 &&
        1.5 * SingleThreadedLoadTime > CharacteristicTime(&LoadProfile))
        NloadThreads = NtruncThreads;
}

void GloballyAdjustThreadCounts() {
    if (!FinishedProfiling()) return;
    const int n = std::max({NloadThreads, NtruncThreads, NconvThreads, NspClearThreads});
    if (n < Nthreads) {
        if (NothingFoundButAllSearched()) {
            LobotomizeProfiles();
            return;
        }
        Nthreads = n;
        CreateThreadState(n);
    }
    SelectReprofilingCandidate(n);
}

void SuspendExtraWorkerThreads() {}
void ResumeExtraWorkerThreads() {}

int numberOfDevices(sGENmodel* models) {
    int count = 0;
    DEVforEach(models, [&](sGENinstance*) { count++; });
    return count;
}

int MaxNumberParallelizableDevices(sCKTcircuit* ckt) {
    if (!ckt) return 0;
    int most = 0;
    for (int k = 0; k < NmultiThreaded; k++)
        most = std::max(most, numberOfDevices(ckt->CKThead[MultiThreaded[k]]));
    return most;
}

int WorkerThreadsAlive() {
    int alive = 0;
    for (const std::thread& t : Workers)
        if (t.joinable()) alive++;
    return alive;
}

}  // namespace SPICE_NS
