// The stamp-cache flush.
#include "spice/precision.h"

#include "spice/dev/devsup/mtstate.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/threadcounts.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SPICE_NS {

int StampCacheSize = kDefaultStampCacheSize;
std::atomic<int> Stamping{0};
sQZthreadState* QZthreadState = nullptr;
int NQZthreadStates = 0;
bool QZrecording = false;
std::atomic<int> QZweakSums{0};
void (*QZrecorder)(Real* target, Real value) = nullptr;

namespace {

// How far ahead the flush asks for its targets: the additions land all over the matrix, and
// each one would otherwise wait for its cache line on its own.
constexpr int kPrefetchAhead = 16;

// A recorded load's entries, each addition on its own to the recorder.
[[gnu::noinline]] void RecordEntries(sQZthreadState* ts) {
    const int fill = ts->fill;
    const sQZstamp* cache = ts->cache;
    for (int i = 0; i < fill; i++) {
        QZrecorder(cache[i].a, cache[i].va);
        QZrecorder(cache[i].b, cache[i].vb);
    }
    ts->fill = 0;
}

void ApplyEntries(sQZthreadState* ts) {
    if (QZrecording) [[unlikely]] {
        RecordEntries(ts);
        return;
    }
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

// ---- The load in the one-thread order ---------------------------------------------------

// Which slot reaches a target: slot k's tag is k + 1.
constexpr uint8_t kTagUnseen = 0;     // no load has kept an addition to it yet
constexpr uint8_t kTagSink = 0xFE;    // a sink of the ground row: summed per slot
constexpr uint8_t kTagShared = 0xFF;  // reached by several slots

struct sKept {
    Real* target;
    Real value;
};

// What one slot's flushes kept during the present load. Each slot's thread writes only its
// own record; the records are a cache line apart.
struct alignas(64) sSlotKept {
    std::vector<sKept> kept;
    std::vector<size_t> segmentEnds;  // kept.size() at the end of each model's share
    Real trash = 0.0;                 // the slot's sum into the matrix's trash element
    Real ground = 0.0;                // and into rhs[0]
};
sSlotKept SlotKept[kMaxThreads];

// The tags of the matrix elements (one per 8 bytes of the matrix's arena, from its base) and
// of the right-hand side, and what they were learnt for.
struct sTargetTags {
    const MatrixFrame* matrix = nullptr;
    const char* base = nullptr;
    int threads = 0;
    long partition = -1;
    std::vector<uint8_t> elements;
    std::vector<uint8_t> rhs;
};
sTargetTags Tags;


// What the load threads look the tags up in; written by the simulation thread before the
// pass.
struct sTagView {
    uintptr_t base = 0;
    size_t span = 0;  // bytes of the arena covered
    uint8_t* elements = nullptr;
    uintptr_t rhs = 0;
    size_t rhsBytes = 0;
    uint8_t* rhsTags = nullptr;
    Real* trash = nullptr;
    Real* ground = nullptr;
    int threads = 0;
};
sTagView View;

// The tag of a target, or null for one outside the matrix and the right-hand side (which is
// always kept and added in order).
inline uint8_t* TagOf(const Real* target) {
    const uintptr_t t = reinterpret_cast<uintptr_t>(target);
    const size_t off = t - View.base;
    if (off < View.span) return View.elements + (off >> 3);
    const size_t r = t - View.rhs;
    if (r < View.rhsBytes) return View.rhsTags + r / sizeof(Real);
    return nullptr;
}

inline void Route(sSlotKept& k, uint8_t me, Real* target, Real value) {
    const uint8_t* tag = TagOf(target);
    const uint8_t t = tag ? *tag : kTagUnseen;  // the load threads only read the tags
    if (t == me) {
        *target += value;
    } else if (t == kTagSink) {
        if (target == View.trash)
            k.trash += value;
        else
            k.ground += value;
    } else {
        k.kept.push_back({target, value});
    }
}

// The flush of an ordered load: the slot's own targets now, the others kept.
void RouteEntries(sQZthreadState* ts) {
    const int fill = ts->fill;
    const sQZstamp* cache = ts->cache;
    sSlotKept& k = SlotKept[ts->index];
    const uint8_t me = uint8_t(ts->index + 1);
    for (int i = 0; i < fill; i++) {
        if (i + kPrefetchAhead < fill) {
            __builtin_prefetch(cache[i + kPrefetchAhead].a, 1);
            __builtin_prefetch(cache[i + kPrefetchAhead].b, 1);
        }
        const sQZstamp& e = cache[i];
        Route(k, me, e.a, e.va);
        Route(k, me, e.b, e.vb);
    }
    ts->fill = 0;
}

// Adds slot `slot`'s kept additions from..to and learns who reaches their targets.
void AddKept(int slot, size_t from, size_t to) {
    const uint8_t me = uint8_t(slot + 1);
    const sKept* kept = SlotKept[slot].kept.data();
    for (size_t i = from; i < to; i++) {
        *kept[i].target += kept[i].value;
        if (uint8_t* tag = TagOf(kept[i].target)) {
            if (*tag == kTagUnseen)
                *tag = me;
            else if (*tag != me && *tag != kTagSink)
                *tag = kTagShared;
        }
    }
}

// The end of an ordered load (simulation thread, workers idle).
void FinishOrderedLoad() {
    QZorderedLoad = false;
    const int n = View.threads;
    for (int s = 0; s < n; s++) {
        RouteEntries(&QZthreadState[s]);
        SlotKept[s].segmentEnds.push_back(SlotKept[s].kept.size());
    }
    size_t segments = 0;
    for (int s = 0; s < n; s++) segments = std::max(segments, SlotKept[s].segmentEnds.size());
    size_t at[kMaxThreads] = {};
    for (size_t g = 0; g < segments; g++)
        for (int s = 0; s < n; s++) {
            const sSlotKept& k = SlotKept[s];
            const size_t end = g < k.segmentEnds.size() ? k.segmentEnds[g] : k.kept.size();
            AddKept(s, at[s], end);
            at[s] = end;
        }
    for (int s = 0; s < n; s++) {
        *View.trash += SlotKept[s].trash;
        *View.ground += SlotKept[s].ground;
    }
}

}  // namespace

bool QZorderedLoad = false;

void QZbeginOrderedLoad(sCKTcircuit* ckt, int n) {
    n = std::clamp(n, 1, std::min(NQZthreadStates, kMaxThreads));
    MatrixFrame* matrix = ckt->CKTmatrix;
    if (!matrix || !ckt->CKTrhs) return;  // the flushes lock as they always did
    const char* base = matrix->Arena.Base;
    if (matrix != Tags.matrix || base != Tags.base || n != Tags.threads ||
        PartitionEpoch != Tags.partition) {
        Tags.matrix = matrix;
        Tags.base = base;
        Tags.threads = n;
        Tags.partition = PartitionEpoch;
        Tags.elements.clear();
        Tags.rhs.clear();
    }
    // Elements made since the last load are unseen; so is a longer right-hand side.
    const size_t span = matrix->Arena.Used;
    if (Tags.elements.size() < (span + 7) / 8) Tags.elements.resize((span + 7) / 8, kTagUnseen);
    const size_t rhsCount = size_t(CKTextEqCount(ckt)) + 1;
    if (Tags.rhs.size() != rhsCount) Tags.rhs.assign(rhsCount, kTagUnseen);
    Real* trash = &matrix->TrashCan.Real;
    const size_t trashAt = size_t(reinterpret_cast<const char*>(trash) - base);
    if (trashAt < span) Tags.elements[trashAt >> 3] = kTagSink;
    Tags.rhs[0] = kTagSink;

    View.base = reinterpret_cast<uintptr_t>(base);
    View.span = span;
    View.elements = Tags.elements.data();
    View.rhs = reinterpret_cast<uintptr_t>(ckt->CKTrhs);
    View.rhsBytes = rhsCount * sizeof(Real);
    View.rhsTags = Tags.rhs.data();
    View.trash = trash;
    View.ground = &ckt->CKTrhs[0];
    View.threads = n;
    for (int s = 0; s < n; s++) {
        SlotKept[s].kept.clear();
        SlotKept[s].segmentEnds.clear();
        SlotKept[s].trash = SlotKept[s].ground = 0.0;
    }
    QZorderedLoad = true;
}

void QZendSegment(int slot) {
    RouteEntries(&QZthreadState[slot]);
    SlotKept[slot].segmentEnds.push_back(SlotKept[slot].kept.size());
}

void QZdiscardPending(int n) {
    n = std::min(n, NQZthreadStates);
    for (int s = 0; s < n; s++) QZthreadState[s].fill = 0;
    if (!QZorderedLoad) return;
    QZorderedLoad = false;
    for (int s = 0; s < View.threads; s++) {
        SlotKept[s].kept.clear();
        SlotKept[s].segmentEnds.clear();
    }
}

sQZinstanceIndex QZinstanceIndex[kQZindexTypes];
bool QZindexStale = false;
// Changes whenever the instance index is rebuilt or forgotten: the slots' shares changed.
long PartitionEpoch = 0;
int QZpresentTypes[kQZindexTypes];
int NQZpresentTypes = 0;
int QZpresentSingleTypes[kQZindexTypes];
int NQZpresentSingleTypes = 0;
int QZpresentThreadedTypes[kQZindexTypes];
int NQZpresentThreadedTypes = 0;

sCKTcircuit* QZindexedCircuit = nullptr;

namespace {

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
    PartitionEpoch++;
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
    const size_t n = ix.instances.size();
    ix.ahead.resize(n);
    for (size_t p = 0; p < n; p++)
        ix.ahead[p] = ix.instances[std::min(p + size_t(kQZprefetchAhead), n - 1)];
}
}  // namespace

void QZreindexInstances(sCKTcircuit* ckt) {
    static_assert(DEVmaxnum <= kQZindexTypes, "the instance index needs a slot per type");
    if (ckt != QZindexedCircuit) {
        QZforgetInstances();
        QZindexedCircuit = ckt;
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
    // The load lists are in type order, and so are these.
    NQZpresentSingleTypes = NQZpresentThreadedTypes = 0;
    for (int k = 0; k < NsingleThreaded; k++)
        if (ckt->CKThead[SingleThreaded[k]])
            QZpresentSingleTypes[NQZpresentSingleTypes++] = SingleThreaded[k];
    for (int k = 0; k < NmultiThreaded; k++)
        if (ckt->CKThead[MultiThreaded[k]])
            QZpresentThreadedTypes[NQZpresentThreadedTypes++] = MultiThreaded[k];
    QZindexStale = false;
}

void QZforgetInstances() {
    for (sQZinstanceIndex& ix : QZinstanceIndex) ix = sQZinstanceIndex{};
    NQZpresentTypes = NQZpresentSingleTypes = NQZpresentThreadedTypes = 0;
    QZindexedCircuit = nullptr;
    PartitionEpoch++;
    // The tags belong to the circuit's matrix, which may go with it.
    Tags = sTargetTags{};
    for (sSlotKept& k : SlotKept) k = sSlotKept{};
}

void HandleCritialStamp(sQZthreadState* ts) {
    const int size = ts->size;
    if (QZorderedLoad) {
        // No other thread adds into what this flush adds into now: no lock, and no
        // thresholds to stagger.
        RouteEntries(ts);
        ts->threshold = size - size / 8;
        return;
    }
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
    if (QZorderedLoad) FinishOrderedLoad();
    for (int i = 0; i < NQZthreadStates; i++) ApplyEntries(&QZthreadState[i]);
}

}  // namespace SPICE_NS
