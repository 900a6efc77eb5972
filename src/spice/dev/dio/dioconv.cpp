// Diode convergence test and truncation, on the convergence and truncation threads.
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SPICE_NS {

namespace {

bool Differ(Real a, Real b, Real rel, Real abs) {
    return std::fabs(a - b) > rel * std::max(std::fabs(a), std::fabs(b)) + abs;
}

// The tolerances of the test, read once for the pass.
struct sDIOtolerances {
    explicit sDIOtolerances(const sCKTcircuit* ckt)
        : rel(10.0 * ckt->CKTreltol), iTol(1000.0 * ckt->CKTabstol),
          vTol(1000.0 * ckt->CKTvoltTol) {}
    Real rel, iTol, vTol;
};

// An ordinary junction with m > 0: its current is JunctionCurrent's.
bool Fails(sCKTcircuit* ckt, const sDIOtolerances& tol, bool breakdown, sDIOinstance* d) {
    const Real rel = tol.rel, iTol = tol.iTol;
    if (Differ(d->DIOcdPrev, d->DIOcdLast, rel, iTol) &&
        Differ(JunctionCurrent(d, ckt->CKTrhsOld), JunctionCurrent(d, ckt->CKTrhs), rel, iTol))
        return true;
    if (breakdown) {
        const int ai = d->DIOanodeInt, k = d->cathode();
        const Real va = ckt->CKTrhsOld[ai] - ckt->CKTrhsOld[k] + d->DIObvT;
        const Real vb = ckt->CKTrhs[ai] - ckt->CKTrhs[k] + d->DIObvT;
        if (Differ(va, vb, rel, tol.vTol)) return true;
    }
    return false;
}

}  // namespace

void DIOconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads), slot = ts->index % n;
    // Each model's instances in list order, from the index when it describes the list: the
    // records are then fetched ahead instead of one after the other along the list.
    const sQZinstanceIndex* ix = QZindexOf(models);
    const sDIOtolerances tol(ckt);
    size_t mi = 0;
    for (auto* m = static_cast<sDIOmodel*>(models); m;
         m = static_cast<sDIOmodel*>(m->GENnextModel), mi++) {
        if (m->DIOidealMode || !(m->DIOis > 0.0)) continue;
        const bool breakdown = m->given(DIO_MOD_BV);
        auto fails = [&](sGENinstance* gi) {
            auto* d = static_cast<sDIOinstance*>(gi);
            if (!(d->DIOm > 0.0) || !Fails(ckt, tol, breakdown, d)) return false;
            ckt->CKTnoncon++;
            ckt->CKTtroubleElt = d;
            return true;
        };
        if (QZtestSlotInstances(ix, mi, m, slot, n, ckt->CKTnoncon, fails)) return;
    }
}

uint64_t DIOchangeCount = 0;

namespace {

// The charge states that the truncation takes, in the order of the instance walk, made from
// the index and held until the index or the diodes change: the single-threaded pass then
// reads one packed list instead of every record.
struct sDIOtruncList {
    const sGENmodel* head = nullptr;
    long epoch = -1;
    uint64_t changes = 0;
    std::vector<int> states;
};
sDIOtruncList DIOtruncStates;

template <class Fn>
void ForTruncStates(sGENmodel* models, sQZthreadState* ts, int n, Fn fn) {
    QZforSlotInstances<sDIOinstance>(models, ts, n, [&](sDIOinstance* d) {
        const auto* m = static_cast<const sDIOmodel*>(d->GENmodPtr);
        if (m->DIOidealMode || !(d->DIOm > 0.0)) return;
        fn(d->GENstate + DIOcapCharge);
        if (d->DIOcjswT > 0.0) fn(d->GENstate + DIOswCharge);
    });
}

const std::vector<int>* TruncStatesOf(sGENmodel* models, sQZthreadState* ts) {
    if (!QZindexOf(models)) return nullptr;
    sDIOtruncList& l = DIOtruncStates;
    if (l.head != models || l.epoch != PartitionEpoch || l.changes != DIOchangeCount) {
        l.states.clear();
        ForTruncStates(models, ts, 1, [&](int q) { l.states.push_back(q); });
        l.head = models;
        l.epoch = PartitionEpoch;
        l.changes = DIOchangeCount;
    }
    return &l.states;
}

}  // namespace

// The pass reads the tolerances and the step history once and takes one root for the
// thread's whole run.
void DIOtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    const int n = QZstride(NtruncThreads);
    const std::vector<int>* states =
        n == 1 && !QZorderedLoad ? TruncStatesOf(models, ts) : nullptr;
    if (states) {
        for (const int q : *states) least.Add(q);
    } else {
        ForTruncStates(models, ts, n, [&](int q) { least.Add(q); });
    }
    least.Finish();
}

}  // namespace SPICE_NS
