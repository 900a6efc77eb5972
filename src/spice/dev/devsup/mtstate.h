// Per-thread load state and the stamp cache.
//
// Every threaded pass (load, truncation, convergence, matrix clear) runs on slots of
// QZthreadState; slot 0 belongs to the simulation thread. During a threaded load a family
// writes only its own instances; every addition to a matrix value or a right-hand-side entry
// goes into the slot's stamp cache and reaches its target when the cache is flushed (under
// the process-wide lock while other load threads run).
//
// A cache entry holds two additions, so the symmetric two-terminal stamps cost one entry
// each: {(n+,n+), (n-,n-), g, g}, {(n+,n-), (n-,n+), -g, -g} and {rhs[n+], rhs[n-], -i, +i}.
//
// A family's threaded load, per instance:
//     QZmakeRoom(ts, entriesThisInstanceNeeds);
//     QZstamp(ts, ...);  // at most that many times
//
// A load on several threads sums every target in the order of the one-thread load, so that
// its numbers do not depend on which thread flushes first. A flush adds an entry's values
// straight into the targets that no other thread reaches (without the lock) and keeps the
// additions to the others, in order; once the pass is over, the simulation thread adds what
// was kept model by model, and in each model slot by slot, which is the one-thread order.
// The two sinks of the ground row (the matrix's trash element and rhs[0]) are summed per
// slot and added in slot order. Which thread reaches which target is learnt from the
// additions kept: a target is first taken as shared, is given to a slot once a whole load
// has seen only that slot reach it, and is shared for good once another slot reaches it
// (in that one load, should a family stamp it in some modes only, the other slot's additions
// follow all of the first slot's). Only the slot a target is given to ever adds into it
// during the pass.
// What was learnt is forgotten when the matrix, the thread count or the division of the
// instances among the slots changes.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/gendefs.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

struct sCKTcircuit;
struct MatrixFrame;
struct MatrixElement;
struct sGENmodel;
struct sGENinstance;

// One pending pair of additions: *a += va, *b += vb.
struct sQZstamp {
    Real* a;
    Real* b;
    Real va;
    Real vb;
};

// A count that its own slot's thread writes and other load threads read while it runs
// (the flush staggering looks at every slot's headroom). Reads and writes are relaxed
// atomics: plain moves on this machine, but without a data race.
class QZcounter {
public:
    QZcounter() = default;
    QZcounter(int v) : m_v(v) {}
    QZcounter(const QZcounter& o) : m_v(o.load()) {}
    QZcounter& operator=(const QZcounter& o) { store(o.load()); return *this; }
    QZcounter& operator=(int v) { store(v); return *this; }
    operator int() const { return load(); }
    int operator++(int) { const int v = load(); store(v + 1); return v; }
    QZcounter& operator+=(int d) { store(load() + d); return *this; }
    int load() const { return m_v.load(std::memory_order_relaxed); }
    void store(int v) { m_v.store(v, std::memory_order_relaxed); }

private:
    std::atomic<int> m_v{0};
};

struct sQZthreadState {
    sCKTcircuit* ckt;
    // 0 while the slot's share of the present job runs, 1 when finished. The simulation
    // thread clears it (release) after preparing the slot and the job; the slot's thread
    // sets it (release) after its last write of the job.
    std::atomic<int> done;
    int index;          // the slot number: which share of every model's instances it takes
    QZcounter fill;     // pending cache entries
    uint64_t threadId;  // 0 while no worker runs in the slot
    int size;           // cache capacity, entries
    QZcounter threshold;  // fill above which a load flushes early when nobody else flushes
    uint64_t handle;
    sQZstamp* cache;    // `size` entries
    Real stepLimit;     // the truncation job's proposed step for this slot, seconds
    MatrixFrame* matrix;
    int clearFirst;  // the slot's share of the threaded matrix clear: its first entry
    int clearCount;
    std::atomic<int> exitState;  // 0 running, 1 asked to stop, 2 stopped
    // The slot's additions go straight to their targets instead of into the cache: set on
    // the simulation thread's slot while no other thread loads, where the cache would only
    // apply the same additions in the same order later.
    bool direct;
};

// While a load is recorded (set on the simulation thread around a load on it alone), every
// addition that goes through a stamp cache reaches QZrecorder instead of its target, one by
// one, and the families that sum a series resistance's or a channel's conductance with a
// junction's before they stamp it (the diode, the bipolar transistor, the JFET) stamp them
// apart; the resistors give their conductances to it as well.
extern bool QZrecording;
extern void (*QZrecorder)(Real* target, Real value);

// Set during a load (and cleared at its start) by a device that adds a series resistance's (or
// a channel's) conductance g and a junction's gj into one diagonal where gj * reltol <
// g * epsilon: the
// stored sum keeps gj to less than the tolerance asks, and a node held through that junction
// alone may lie off its solution by more than its tolerance (QZnoteWeakSum).
extern std::atomic<int> QZweakSums;
// epsilon / reltol, below which a junction's share of a series conductance is weak.
inline Real QZweakRatio(Real reltol) { return std::numeric_limits<Real>::epsilon() / reltol; }
inline bool QZweakSum(Real series, Real junction, Real ratio) { return junction < series * ratio; }
inline void QZnoteWeak(bool weak) {
    if (weak) [[unlikely]]
        QZweakSums.store(1, std::memory_order_relaxed);
}
inline void QZnoteWeakSum(Real series, Real junction, Real reltol) {
    QZnoteWeak(junction * reltol < series * std::numeric_limits<Real>::epsilon());
}

// Entries per stamp cache (option "cache", at least 144).
extern int StampCacheSize;
constexpr int kMinStampCacheSize = 144;
constexpr int kDefaultStampCacheSize = 2592;

// Threads flushing their caches at this moment. Only a hint that keeps a load from flushing
// early while another thread holds the lock; atomic because every load thread raises it.
extern std::atomic<int> Stamping;

// The slot array and the number of slots in it.
extern sQZthreadState* QZthreadState;
extern int NQZthreadStates;

// Makes the slot array hold n slots (at most 16), each with a cache of StampCacheSize entries
// and the threshold size/4 + size/2, and no circuit or matrix yet (each pass aims the slots
// at its own); 0 stops every worker thread and frees everything. The same n again changes nothing; a smaller n
// stops (and joins) the workers of the surplus slots and empties those slots; a larger n
// tears everything down and rebuilds the array (workers start again on first need).
// Defined with the thread pool (mt.cpp).
void CreateThreadState(int n);

// Applies every pending entry of the slot and empties its cache. With more than one load
// thread the entries are applied under the process-wide lock and the slot's threshold is
// staggered against the other slots; with one, directly.
void HandleCritialStamp(sQZthreadState* ts);

// Applies the pending entries of every slot without the lock (the workers are idle). After
// a load on several threads, also adds what its flushes kept, in the one-thread order.
void FlushAllStampCaches();

// Set by the simulation thread while a load runs on several threads (see the top of this
// file); read by the load threads.
extern bool QZorderedLoad;

// Prepares a load of `n` slots (n >= 2) of the circuit in the one-thread order
// (simulation thread, before the pass).
void QZbeginOrderedLoad(sCKTcircuit* ckt, int n);

// Ends a model's share of a slot's instances during an ordered load: the additions the slot
// kept before it go in before those that every other slot keeps after it.
void QZendSegment(int slot);

// Drops what a failed load left in the caches of slots 0 .. n-1 and in its kept additions.
void QZdiscardPending(int n);

// The number of threads a pass strides over: the pass's thread count, but never more than
// the slots that exist (and at least 1).
inline int QZstride(int passThreads) {
    int n = passThreads < NQZthreadStates ? passThreads : NQZthreadStates;
    return n < 1 ? 1 : n;
}

// The instances of one device type's model list as arrays, made by the simulation thread
// before a pass on several threads: a thread then reaches its share of a long list without
// walking every instance of it (walking a list of 1e5 instances costs each thread about as
// much as evaluating its share). Instances are only ever added (at the front of a model's
// list) while a circuit is parsed, which the first instance of each model detects; the index
// is forgotten with the thread slots and when a circuit is destroyed.
struct sQZinstanceIndex {
    sGENmodel* head = nullptr;          // the model list indexed; null when none
    std::vector<sGENmodel*> models;     // its models in list order
    std::vector<sGENinstance*> firsts;  // each model's first instance when indexed
    std::vector<int> start;             // models.size() + 1 offsets into instances
    std::vector<sGENinstance*> instances;
    // The record to fetch while instances[p] is visited: the one kQZprefetchAhead places on,
    // the last instance near the end (a walk then needs no test for the end of the list).
    std::vector<sGENinstance*> ahead;
};
constexpr int kQZindexTypes = 64;
extern sQZinstanceIndex QZinstanceIndex[kQZindexTypes];
// Set when an instance or a model is made, so that no walk trusts the index until
// QZindexInstances has looked at every list again (which it does only then, or for another
// circuit). Taking an instance out of a list forgets the index.
extern bool QZindexStale;

// Brings the index up to date for every model list of the circuit (simulation thread).
// Every Newton iteration asks several times: nothing made since the last look at this
// circuit's lists is answered here.
extern sCKTcircuit* QZindexedCircuit;
void QZreindexInstances(sCKTcircuit* ckt);
inline void QZindexInstances(sCKTcircuit* ckt) {
    if (ckt != QZindexedCircuit || QZindexStale) QZreindexInstances(ckt);
}
// Moves on whenever an index is rebuilt or forgotten. A list that a family makes from an
// index walk holds the instances of the model list, in list order, for as long as the index
// is not stale and this count has not moved since.
extern long PartitionEpoch;
// The index of one model list when it describes the list (nothing made since it was built,
// the same head and first instance), else null.
inline const sQZinstanceIndex* QZindexOf(const sGENmodel* models) {
    if (QZindexStale || !models || unsigned(models->GENmodType) >= unsigned(kQZindexTypes))
        return nullptr;
    const sQZinstanceIndex& ix = QZinstanceIndex[models->GENmodType];
    if (ix.head != models || ix.firsts.front() != models->GENinstances) return nullptr;
    return &ix;
}
// The entry of inst among `entries`, arrays made from an index walk in list order. The
// outputs ask for a family's currents in list order, one point after the other, so the entry
// after the one asked last (`cursor`) is tried first, then the same one again, then the first
// one. Null when the guess misses.
template <class Entry>
inline const Entry* QZentryInListOrder(const std::vector<Entry>& entries, size_t& cursor,
                                       const sGENinstance* inst) {
    const size_t n = entries.size();
    size_t k = cursor + 1;
    if (k >= n || entries[k].inst != inst) {
        k = cursor < n && entries[cursor].inst == inst ? cursor : 0;
        if (n == 0 || entries[k].inst != inst) return nullptr;
    }
    cursor = k;
    return &entries[k];
}
// The device types of the indexed circuit that have models, in increasing order: what a
// pass over every type needs to visit.
extern int QZpresentTypes[kQZindexTypes];
extern int NQZpresentTypes;
// The same types split by how the load runs them: the single-threaded and the threaded
// families that have models, each in increasing order (the order of the load lists).
extern int QZpresentSingleTypes[kQZindexTypes];
extern int NQZpresentSingleTypes;
extern int QZpresentThreadedTypes[kQZindexTypes];
extern int NQZpresentThreadedTypes;
// Forgets every index (its circuit is going away).
void QZforgetInstances();

// A walk over an index fetches the record this many places ahead: its head's first line
// (state index, terminals) and the first two lines of the family's own fields, where each
// family keeps what its load reads. The index breaks the chain of dependent loads that a
// list walk is, and records reached from it no longer wait for memory one by one.
constexpr long kQZprefetchAhead = 8;
inline void QZprefetchRecord(const void* record) {
    const char* p = static_cast<const char*>(record);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(sGENinstance));
    __builtin_prefetch(p + sizeof(sGENinstance) + 64);
}

// Calls fn(instance) for the instances of one model list that belong to the slot: with the
// list indexed, the index-th of n consecutive runs of every model's instances; otherwise in
// every model the one at position index, then every n-th after it. Either way a single slot
// (n 1) takes every instance in list order.
template <class Inst, class Model, class Fn>
inline void QZforSlotInstances(Model* models, const sQZthreadState* ts, int n, Fn fn) {
    if (const sQZinstanceIndex* found = QZindexOf(models)) {
        const sQZinstanceIndex& ix = *found;
        // Each thread takes one contiguous run of every model's instances: neighbouring
        // instances keep their records and states in the same cache lines, which
        // threads writing every n-th instance would pass back and forth.
        const int k = ts->index % n;
        for (size_t m = 0; m < ix.models.size(); m++) {
            const long first = ix.start[m], count = ix.start[m + 1] - first;
            const long from = first + count * k / n, to = first + count * (k + 1) / n;
            sGENinstance* const* list = ix.instances.data();
            sGENinstance* const* ahead = ix.ahead.data();
            for (long p = from; p < to; p++) {
                QZprefetchRecord(ahead[p]);
                fn(static_cast<Inst*>(list[p]));
            }
            if (QZorderedLoad) QZendSegment(ts->index);
        }
        return;
    }
    for (Model* m = models; m; m = static_cast<Model*>(m->GENnextModel)) {
        int pos = 0;
        for (auto* i = m->GENinstances; i; i = i->GENnextInstance, pos++)
            if (pos % n == ts->index % n) fn(static_cast<Inst*>(i));
        if (QZorderedLoad) QZendSegment(ts->index);
    }
}

// A copy of an instance, put back over it when the copy goes: a load that only measures a point
// (the circuit's CKTmeasureLoad) keeps one round each instance's load, so that it stamps that
// point and leaves the instance as the iteration left it. What a family keeps in its instances
// between loads (the last currents and linearisation, the solved flags, the companions) is
// read by the next load, the convergence test and the outputs, which must see the iteration's
// point, not the measured one.
template <class Inst>
class QZkeptInstance {
public:
    static_assert(std::is_trivially_copyable_v<Inst>, "an instance is put back by copy");
    // Byte for byte, padding included (an extended scalar's padding too).
    explicit QZkeptInstance(Inst* at) : at_(at) { std::memcpy(kept_, at, sizeof(Inst)); }
    ~QZkeptInstance() { std::memcpy(at_, kept_, sizeof(Inst)); }
    QZkeptInstance(const QZkeptInstance&) = delete;
    QZkeptInstance& operator=(const QZkeptInstance&) = delete;

private:
    Inst* at_;
    alignas(Inst) unsigned char kept_[sizeof(Inst)];
};

// A family's load walk: QZforSlotInstances, each instance kept round its load when the load
// only measures (`measuring`, see QZkeptInstance).
// (The measuring walk is kept out of line, so that the iteration's walk is laid out as
// before.)
template <class Inst, class Model, class Fn>
[[gnu::noinline, gnu::cold]] void QZmeasureSlotInstances(Model* models, const sQZthreadState* ts,
                                                         int n, const Fn& fn) {
    QZforSlotInstances<Inst>(models, ts, n, [&](Inst* i) {
        const QZkeptInstance<Inst> kept(i);
        fn(i);
    });
}
template <class Inst, class Model, class Fn>
inline void QZloadSlotInstances(Model* models, bool measuring, const sQZthreadState* ts, int n,
                                Fn fn) {
    if (measuring) [[unlikely]] {
        QZmeasureSlotInstances<Inst>(models, ts, n, fn);
        return;
    }
    QZforSlotInstances<Inst>(models, ts, n, fn);
}

// Tests the instances of one model that belong to the slot (the slot-th and every n-th after
// it, in list order) with fails(instance), through the model's run of the index `ix` (mi its
// place among the models) when there is one. Returns true, having stopped, at the first
// instance that fails or once the non-convergence count is set.
template <class Fn>
inline bool QZtestSlotInstances(const sQZinstanceIndex* ix, size_t mi, sGENmodel* m, int slot,
                                int n, const std::atomic<int>& noncon, Fn fails) {
    if (ix) {
        sGENinstance* const* list = ix->instances.data() + ix->start[mi];
        const long count = ix->start[mi + 1] - ix->start[mi];
        for (long pos = slot; pos < count; pos += n) {
            if (noncon != 0) return true;
            if (pos + kQZprefetchAhead * n < count)
                QZprefetchRecord(list[pos + kQZprefetchAhead * n]);
            if (fails(list[pos])) return true;
        }
        return false;
    }
    int pos = 0;
    for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
        if (pos % n != slot) continue;
        if (noncon != 0) return true;
        if (fails(gi)) return true;
    }
    return false;
}

// Calls fn(instance) for every instance of one model list in list order, through the index
// when it describes the list (on the simulation thread, outside the threaded passes).
template <class Inst, class Model, class Fn>
inline void QZforInstances(Model* models, Fn fn) {
    if (const sQZinstanceIndex* found = QZindexOf(models)) {
        const sQZinstanceIndex& ix = *found;
        sGENinstance* const* list = ix.instances.data();
        sGENinstance* const* ahead = ix.ahead.data();
        const long count = long(ix.instances.size());
        for (long p = 0; p < count; p++) {
            QZprefetchRecord(ahead[p]);
            fn(static_cast<Inst*>(list[p]));
        }
        return;
    }
    for (Model* m = models; m; m = static_cast<Model*>(m->GENnextModel))
        for (auto* i = m->GENinstances; i; i = i->GENnextInstance) fn(static_cast<Inst*>(i));
}

// Makes room for `entries` more entries: flushes early when the fill is above the threshold
// and nobody else is flushing, otherwise only when the entries would not fit.
inline void QZmakeRoom(sQZthreadState* ts, int entries) {
    if (ts->direct) return;
    if ((ts->fill > ts->threshold && Stamping == 0) || ts->fill + entries >= ts->size)
        HandleCritialStamp(ts);
}

inline void QZstamp(sQZthreadState* ts, Real* a, Real* b, Real va, Real vb) {
    if (ts->direct) {
        *a += va;
        *b += vb;
        return;
    }
    sQZstamp& e = ts->cache[ts->fill++];
    e.a = a;
    e.b = b;
    e.va = va;
    e.vb = vb;
}

// The symmetric conductance stamp of a two-terminal branch: two entries.
inline void QZstampConductance(sQZthreadState* ts, Real* pp, Real* nn, Real* pn, Real* np,
                               Real g) {
    QZstamp(ts, pp, nn, g, g);
    QZstamp(ts, pn, np, -g, -g);
}

// Single matrix or right-hand-side additions paired into cache entries in the order they
// are made; an odd one out is padded with a zero added to its own target (Flush, also at the
// end of the stamper's life).
class QZpairStamper {
public:
    explicit QZpairStamper(sQZthreadState* ts) : ts_(ts) {}
    ~QZpairStamper() { Flush(); }
    QZpairStamper(const QZpairStamper&) = delete;
    QZpairStamper& operator=(const QZpairStamper&) = delete;
    void Add(Real* p, Real v) {
        if (held_) {
            QZstamp(ts_, held_, p, heldV_, v);
            held_ = nullptr;
        } else {
            held_ = p;
            heldV_ = v;
        }
    }
    void Flush() {
        if (held_) QZstamp(ts_, held_, held_, heldV_, 0.0);
        held_ = nullptr;
    }

private:
    sQZthreadState* ts_;
    Real* held_ = nullptr;
    Real heldV_ = 0.0;
};

// A current i flowing from n+ through the element to n-: one entry.
inline void QZstampCurrent(sQZthreadState* ts, Real* rhs, int np, int nn, Real i) {
    QZstamp(ts, &rhs[np], &rhs[nn], -i, i);
}

}  // namespace SPICE_NS
