// Diode convergence test and truncation, on the convergence and truncation threads; the
// accept-step carry of the charges.
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nicharge.h"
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

// What a single-threaded pass reads of the diodes of one model list, packed in the order of
// the instance walk, made from the index and held until the index or a diode record changes:
// the pass then reads one list instead of every record.
template <class T>
class sDIOpackedList {
public:
    // The list of `models`, made again by fill(add) where it no longer holds; null without an
    // index.
    template <class Fill>
    const std::vector<T>* Of(sGENmodel* models, Fill fill) {
        if (!QZindexOf(models)) return nullptr;
        if (head_ != models || epoch_ != PartitionEpoch || changes_ != DIOchangeCount) {
            items_.clear();
            fill([&](const T& item) { items_.push_back(item); });
            head_ = models;
            epoch_ = PartitionEpoch;
            changes_ = DIOchangeCount;
        }
        return &items_;
    }

private:
    const sGENmodel* head_ = nullptr;
    long epoch_ = -1;
    uint64_t changes_ = 0;
    std::vector<T> items_;
};

// The charge states that the truncation takes.
sDIOpackedList<int> DIOtruncStates;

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
    return DIOtruncStates.Of(models, [&](auto add) { ForTruncStates(models, ts, 1, add); });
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

namespace {

// What the accept-step carry reads of one instance with charges, packed: the load's
// capacitances are then the only fields it fetches from the record.
struct sDIOcarried {
    sDIOinstance* d;
    int st, ai, k;
    int sw;      // the sidewall junction's node when it has a charge, else -1
    bool relax;  // the model relaxes its diffusion charge, which reads the depletion charge
    Real n;
};

// What the carry reads of an instance that the load takes without its sidewall, of a model
// that does not relax its diffusion charge (the common diode): the junction's nodes. Its one
// capacitance is in its states (DIOplainCap).
struct sDIOcarriedPlain {
    int st, ai, k;
    Real n;
};

// The carried instances: the plain ones, and the others.
sDIOpackedList<sDIOcarriedPlain> DIOcarryPlain;
sDIOpackedList<sDIOcarried> DIOcarryList;

bool HasCharges(const sDIOmodel* m) {
    return !m->DIOidealMode && (m->DIOcjo != 0.0 || m->DIOtt != 0.0 || m->DIOcjsw != 0.0);
}

// The instances the load integrates charges for (the ordinary junctions it loads).
template <class Fn>
void ForCarried(sGENmodel* models, Fn fn) {
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        const auto* m = static_cast<const sDIOmodel*>(g);
        if (!HasCharges(m)) continue;
        for (sGENinstance* gi = g->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* d = static_cast<sDIOinstance*>(gi);
            if (!(Build::kExtended ? d->DIOm != 0.0 : d->DIOm > 0.0)) continue;
            fn(sDIOcarried{d, d->GENstate, d->DIOanodeInt, d->cathode(),
                           d->DIOcjswT > 0.0 ? d->DIOsidewallInt : -1, m->DIOvp != 0.0,
                           d->DIOn});
        }
    }
}

bool IsPlain(const sDIOcarried& c) { return !c.relax && c.sw < 0 && c.d->DIOplain; }

const std::vector<sDIOcarried>* CarriedOf(sGENmodel* models) {
    return DIOcarryList.Of(models, [&](auto add) {
        ForCarried(models, [&](const sDIOcarried& c) {
            if (!IsPlain(c)) add(c);
        });
    });
}

const std::vector<sDIOcarriedPlain>* PlainCarriedOf(sGENmodel* models) {
    return DIOcarryPlain.Of(models, [&](auto add) {
        ForCarried(models, [&](const sDIOcarried& c) {
            if (IsPlain(c)) add(sDIOcarriedPlain{c.st, c.ai, c.k, c.n});
        });
    });
}

// The charges are functions of one series junction's voltage: the change of the instance's
// over the series count, by a division only where the count is not 1.
[[gnu::always_inline]] inline void Carry(const sDIOcarried& c, const Real* x, Real* s0,
                                          Real ag0) {
    Real* s = s0 + c.st;
    const sDIOinstance* d = c.d;
    auto change = [&](int a, int state) {
        const Real dv = x[a] - x[c.k] - s[state];
        return c.n == 1.0 ? dv : dv / c.n;
    };
    const Real dv = change(c.ai, DIOvoltage);
    DEVcarryCharge(s + DIOcapCharge, d->DIOcapTotal * dv, ag0);
    if (c.relax) {
        // The depletion charge and its own current by their own capacitance.
        const Real dqj = d->DIOcapDep * dv;
        s[DIOdepCharge] += dqj;
        s[DIOdepCurrent] += ag0 * dqj;
    }
    if (c.sw >= 0) DEVcarryCharge(s + DIOswCharge, d->DIOcapSw * change(c.sw, DIOswVoltage), ag0);
}

}  // namespace

// The accept-step carry (see DEVforEachCarried): the junction charge and the sidewall charge
// move by the capacitances the last load stamped in their junction voltages. Where the model
// relaxes its diffusion charge, the depletion charge within the junction charge moves by its
// own part of that capacitance, so that the diffusion charge the relaxation reads next (their
// difference) moves by the rest. The instances the load passes over, the ideal mode and models
// without capacitances or a transit time have no charges.
void DIOaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (sNIcharge::KindOf(ckt->CKTintegrateMethod, ckt->CKTorder) == sNIcharge::kUnknown) return;
    const Real ag0 = ckt->CKTag[0];
    if (!(ckt->CKTmode & MODETRAN) || ag0 == 0.0) return;
    const Real* x = ckt->CKTrhs;
    Real* s0 = ckt->CKTstates[0];
    const std::vector<sDIOcarried>* list = CarriedOf(models);
    if (!list) {
        ForCarried(models, [&](const sDIOcarried& c) { Carry(c, x, s0, ag0); });
        return;
    }
    // Each instance moves its own states alone, so the plain ones go first, by a loop of
    // their own: the same operations as Carry's on each, with the capacitance that the load
    // stamped (DIOcapTotal) from the states, where it left it.
    for (const sDIOcarriedPlain& e : *PlainCarriedOf(models)) {
        Real* s = s0 + e.st;
        Real dv = x[e.ai] - x[e.k] - s[DIOvoltage];
        if (e.n != 1.0) dv = dv / e.n;
        DEVcarryCharge(s + DIOcapCharge, s[DIOplainCap] * dv, ag0);
    }
    const size_t count = list->size();
    const sDIOcarried* e = list->data();
    for (size_t p = 0; p < count; p++) {
        if (p + kQZprefetchAhead < count) {
            const sDIOcarried& ahead = e[p + kQZprefetchAhead];
            __builtin_prefetch(&ahead.d->DIOcapTotal);
            if (ahead.relax || ahead.sw >= 0) __builtin_prefetch(&ahead.d->DIOcapDep);
        }
        Carry(e[p], x, s0, ag0);
    }
}

static_assert(DIOcapCurrent == DIOcapCharge + 1 && DIOswCapCurrent == DIOswCharge + 1,
              "each charge's current follows it");

}  // namespace SPICE_NS
