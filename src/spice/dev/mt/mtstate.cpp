// The stamp-cache flush.
#include "spice/precision.h"

#include "spice/dev/mt/mtstate.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>

namespace SPICE_NS {

int StampCacheSize = kDefaultStampCacheSize;
std::atomic<int> Stamping{0};
sQZthreadState* QZthreadState = nullptr;
int NQZthreadStates = 0;

namespace {

// How far ahead the flush asks for its targets: the additions land all over the matrix, and
// each one would otherwise wait for its cache line on its own.
constexpr int kPrefetchAhead = 16;

void ApplyEntries(sQZthreadState* ts) {
    const int fill = ts->fill;
    const sQZstamp* cache = ts->cache;
    for (int i = 0; i < fill; i++) {
        if (i + kPrefetchAhead < fill) {
            __builtin_prefetch(cache[i + kPrefetchAhead].a, 1);
            __builtin_prefetch(cache[i + kPrefetchAhead].b, 1);
        }
        const sQZstamp& e = cache[i];
        *e.a += e.va;
        *e.b += e.vb;
    }
    ts->fill = 0;
}

}  // namespace

sQZinstanceIndex QZinstanceIndex[kQZindexTypes];
bool QZindexStale = false;
int QZpresentTypes[kQZindexTypes];
int NQZpresentTypes = 0;

namespace {
sCKTcircuit* IndexedCircuit = nullptr;

// True when the index still describes the model list: the same models, each with the same
// first instance.
bool StillValid(const sQZinstanceIndex& ix, sGENmodel* head) {
    if (ix.head != head) return false;
    size_t m = 0;
    for (sGENmodel* model = head; model; model = model->GENnextModel, m++)
        if (m >= ix.models.size() || ix.models[m] != model ||
            ix.firsts[m] != model->GENinstances)
            return false;
    return m == ix.models.size();
}

void Rebuild(sQZinstanceIndex& ix, sGENmodel* head) {
    ix.head = head;
    ix.models.clear();
    ix.firsts.clear();
    ix.start.assign(1, 0);
    ix.instances.clear();
    for (sGENmodel* model = head; model; model = model->GENnextModel) {
        ix.models.push_back(model);
        ix.firsts.push_back(model->GENinstances);
        for (sGENinstance* i = model->GENinstances; i; i = i->GENnextInstance)
            ix.instances.push_back(i);
        ix.start.push_back(int(ix.instances.size()));
    }
}
}  // namespace

void QZindexInstances(sCKTcircuit* ckt) {
    static_assert(DEVmaxnum <= kQZindexTypes, "the instance index needs a slot per type");
    // Nothing made since the last look at this circuit's lists: they are as indexed.
    if (ckt == IndexedCircuit && !QZindexStale) return;
    if (ckt != IndexedCircuit) {
        QZforgetInstances();
        IndexedCircuit = ckt;
    }
    for (int t = 0; t < DEVmaxnum; t++) {
        sQZinstanceIndex& ix = QZinstanceIndex[t];
        sGENmodel* head = ckt->CKThead[t];
        if (!head) {
            if (ix.head) ix = sQZinstanceIndex{};
            continue;
        }
        if (!StillValid(ix, head)) Rebuild(ix, head);
    }
    NQZpresentTypes = 0;
    for (int t = 0; t < DEVmaxnum; t++)
        if (ckt->CKThead[t]) QZpresentTypes[NQZpresentTypes++] = t;
    QZindexStale = false;
}

void QZforgetInstances() {
    for (sQZinstanceIndex& ix : QZinstanceIndex) ix = sQZinstanceIndex{};
    NQZpresentTypes = 0;
    IndexedCircuit = nullptr;
}

void HandleCritialStamp(sQZthreadState* ts) {
    const int size = ts->size;
    if (NloadThreads > 1) {
        // Another thread is flushing: let it finish first (a short, bounded wait).
        for (int i = 0; i < 1000 && Stamping.load(std::memory_order_relaxed) != 0; i++)
            CpuRelax();
        Stamping.fetch_add(1, std::memory_order_relaxed);
        if (LockMutex()) {
            ApplyEntries(ts);
            UnLockMutex();
        } else {
            // The run is being cancelled: the additions are of no use any more, but the
            // cache must not overflow on the way out of the load.
            ts->fill = 0;
        }
        int busy = Stamping.load(std::memory_order_relaxed);
        while (busy > 0 && !Stamping.compare_exchange_weak(busy, busy - 1,
                                                           std::memory_order_relaxed)) {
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
