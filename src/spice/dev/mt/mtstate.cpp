// The per-thread slots and the stamp-cache flush.
#include "spice/precision.h"

#include "spice/dev/mt/mtstate.h"
#include "spice/shared/run/message.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"
#include "spice/ckt/cktdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace SPICE_NS {

int StampCacheSize = kDefaultStampCacheSize;
std::atomic<int> Stamping{0};
sQZthreadState* QZthreadState = nullptr;
int NQZthreadStates = 0;

namespace {

template <class T>
T* ZeroAlloc(size_t count) {
    void* p = std::calloc(count ? count : 1, sizeof(T));
    if (!p) {
        std::fprintf(stderr, "Unable to allocate %lu byes.\n",
                     static_cast<unsigned long>(count * sizeof(T)));
        std::exit(EXIT_FAILURE);
    }
    return static_cast<T*>(p);
}

void ApplyEntries(sQZthreadState* ts) {
    for (int i = 0; i < ts->fill; i++) {
        const sQZstamp& e = ts->cache[i];
        *e.a += e.va;
        *e.b += e.vb;
    }
    ts->fill = 0;
}

void FreeSlots() {
    for (int i = 0; i < NQZthreadStates; i++) std::free(QZthreadState[i].cache);
    std::free(QZthreadState);
    QZthreadState = nullptr;
    NQZthreadStates = 0;
}

}  // namespace

void CreateThreadState(int n) {
    if (n < 0) n = 0;
    if (n == NQZthreadStates) return;
    if (n == 0) {
        FreeSlots();
        return;
    }
    if (n < NQZthreadStates) {
        // Worker threads of the surplus slots are stopped by the thread pool before it asks
        // for fewer slots; here the slots are only emptied.
        for (int i = n; i < NQZthreadStates; i++) {
            std::free(QZthreadState[i].cache);
            std::memset(&QZthreadState[i], 0, sizeof(sQZthreadState));
        }
        NQZthreadStates = n;
        return;
    }
    FreeSlots();
    int size = std::max(StampCacheSize, kMinStampCacheSize);
    QZthreadState = ZeroAlloc<sQZthreadState>(size_t(n));
    NQZthreadStates = n;
    sCKTcircuit* ckt = ft_curckt ? ft_curckt->ci_ckt : nullptr;
    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        ts.ckt = ckt;
        ts.matrix = ckt ? ckt->CKTmatrix : nullptr;
        ts.index = i;
        ts.size = size;
        ts.threshold = size / 4 + size / 2;
        ts.cache = ZeroAlloc<sQZstamp>(size_t(size));
    }
}

void HandleCritialStamp(sQZthreadState* ts) {
    const int size = ts->size;
    if (NloadThreads > 1) {
        for (int i = 0; i < 1000 && Stamping != 0; i++) std::this_thread::yield();
        Stamping++;
        if (LockMutex()) {
            ApplyEntries(ts);
            UnLockMutex();
        }
        int busy = Stamping.load();
        while (busy > 0 && !Stamping.compare_exchange_weak(busy, busy - 1)) {
        }
        // Stagger the thresholds so that the slots rarely fill up together.
        int headroom = 0;
        for (int i = 0; i < NloadThreads && i < NQZthreadStates; i++) {
            if (&QZthreadState[i] == ts) continue;
            headroom = std::max(headroom, QZthreadState[i].threshold - QZthreadState[i].fill);
        }
        ts->threshold = std::min((headroom + size) / 2, size - size / 8);
    } else {
        ApplyEntries(ts);
        ts->threshold = size - size / 8;
    }
    ts->fill = 0;
}

void FlushAllStampCaches() {
    for (int i = 0; i < NQZthreadStates; i++) ApplyEntries(&QZthreadState[i]);
}

}  // namespace SPICE_NS
