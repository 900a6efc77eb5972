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
#pragma once

#include "spice/precision.h"

#include <atomic>
#include <cstdint>

namespace SPICE_NS {

struct sCKTcircuit;
struct MatrixFrame;
struct MatrixElement;

// One pending pair of additions: *a += va, *b += vb.
struct sQZstamp {
    Real* a;
    Real* b;
    Real va;
    Real vb;
};

struct sQZthreadState {
    sCKTcircuit* ckt;
    int done;           // 0 while the slot's share of the present job runs, 1 when finished
    int index;          // the slot number; thread k of n takes instances k, k + n, k + 2n ...
    int fill;           // pending cache entries
    uint64_t threadId;  // 0 while no worker runs in the slot
    int size;           // cache capacity, entries
    int threshold;      // fill above which a load flushes early when nobody else flushes
    uint64_t handle;
    sQZstamp* cache;    // `size` entries
    Real stepLimit;     // the truncation job's proposed step for this slot, seconds
    MatrixFrame* matrix;
    MatrixElement** clearList;  // the slot's share of the threaded matrix clear
    int clearCount;
    int exitState;      // 0 running, 1 asked to stop, 2 stopped
};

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

// Makes the slot array hold n slots, each with a cache of StampCacheSize entries and the
// threshold size/4 + size/2, the current circuit (ft_curckt) and its matrix; 0 frees
// everything. The same n again changes nothing; a smaller n zero-fills (and frees the caches
// of) the surplus slots; a larger n rebuilds the array. The worker threads of slots that go
// away are stopped by the thread pool before it asks for fewer slots.
void CreateThreadState(int n);

// Applies every pending entry of the slot and empties its cache. With more than one load
// thread the entries are applied under the process-wide lock and the slot's threshold is
// staggered against the other slots; with one, directly.
void HandleCritialStamp(sQZthreadState* ts);

// Applies the pending entries of every slot without the lock (the workers are idle).
void FlushAllStampCaches();

// The number of threads a pass strides over: the pass's thread count, but never more than
// the slots that exist (and at least 1).
inline int QZstride(int passThreads) {
    int n = passThreads < NQZthreadStates ? passThreads : NQZthreadStates;
    return n < 1 ? 1 : n;
}

// Calls fn(instance) for the instances of one model list that belong to the slot: in every
// model the one at position index, then every n-th after it.
template <class Inst, class Model, class Fn>
inline void QZforSlotInstances(Model* models, const sQZthreadState* ts, int n, Fn fn) {
    for (Model* m = models; m; m = static_cast<Model*>(m->GENnextModel)) {
        int pos = 0;
        for (auto* i = m->GENinstances; i; i = i->GENnextInstance, pos++)
            if (pos % n == ts->index % n) fn(static_cast<Inst*>(i));
    }
}

// Makes room for `entries` more entries: flushes early when the fill is above the threshold
// and nobody else is flushing, otherwise only when the entries would not fit.
inline void QZmakeRoom(sQZthreadState* ts, int entries) {
    if ((ts->fill > ts->threshold && Stamping == 0) || ts->fill + entries >= ts->size)
        HandleCritialStamp(ts);
}

inline void QZstamp(sQZthreadState* ts, Real* a, Real* b, Real va, Real vb) {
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

// A current i flowing from n+ through the element to n-: one entry.
inline void QZstampCurrent(sQZthreadState* ts, Real* rhs, int np, int nn, Real i) {
    QZstamp(ts, &rhs[np], &rhs[nn], -i, i);
}

}  // namespace SPICE_NS
