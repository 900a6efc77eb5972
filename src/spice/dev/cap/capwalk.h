// The capacitor passes' walk over the instance index: the instances of a slot in the order of
// QZforSlotInstances (every instance in list order for one slot), with what each pass reads
// fetched ahead in two stages. The lines of a record that the pass reads are fetched far
// ahead (a capacitor reads its head's state index and terminals as well as its own fields,
// which the generic walk does not fetch); nearer, its targets, whose addresses the record
// holds (matrix elements, state slots), are fetched from the record that has arrived by
// then.
#pragma once

#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/mtstate.h"


namespace SPICE_NS {

constexpr long kCAPfetchRecord = 24;   // places ahead that a record's lines are fetched
constexpr long kCAPfetchTargets = 12;  // places ahead that its targets are fetched

// The lines of a record that a pass reads: the head's state index and terminals, and the
// fields from CAPm to `last` (the walk hands the model over). Always inlined: the compiler takes a function that only
// fetches ahead for one without effects and drops its calls.
[[gnu::always_inline]] inline void CAPprefetchRecord(const sCAPinstance* c, const void* last) {
    __builtin_prefetch(&c->GENstate);
    __builtin_prefetch(&c->GENnode[1]);
    const char* f = reinterpret_cast<const char*>(&c->CAPm);
    const char* l = static_cast<const char*>(last) + sizeof(Real) - 1;
    for (const char* a = f; a < l; a += 64) __builtin_prefetch(a);
    __builtin_prefetch(l);
}

// Calls fn(instance, model) for every instance of the models that slot `index` of n takes (see
// QZforSlotInstances), with fetch(instance) kCAPfetchRecord places ahead and
// targets(instance) kCAPfetchTargets places ahead; `segments` ends each model's share as an
// ordered load needs. fetch and targets must be inlined (see CAPprefetchRecord).
template <class Fetch, class Targets, class Fn>
inline void CAPwalk(sGENmodel* models, int index, int n, bool segments, Fetch fetch,
                    Targets targets, Fn fn) {
    if (!QZindexStale && models && unsigned(models->GENmodType) < unsigned(kQZindexTypes)) {
        const sQZinstanceIndex& ix = QZinstanceIndex[models->GENmodType];
        if (ix.head == models && ix.firsts.front() == models->GENinstances) {
            const int k = index % n;
            sGENinstance* const* list = ix.instances.data();
            for (size_t m = 0; m < ix.models.size(); m++) {
                const auto* model = static_cast<const sCAPmodel*>(ix.models[m]);
                const long first = ix.start[m], count = ix.start[m + 1] - first;
                const long from = first + count * k / n, to = first + count * (k + 1) / n;
                for (long p = from; p < to && p < from + kCAPfetchRecord; p++)
                    fetch(static_cast<const sCAPinstance*>(list[p]));
                for (long p = from; p < to; p++) {
                    if (p + kCAPfetchRecord < to)
                        fetch(static_cast<const sCAPinstance*>(list[p + kCAPfetchRecord]));
                    if (p + kCAPfetchTargets < to)
                        targets(static_cast<const sCAPinstance*>(list[p + kCAPfetchTargets]));
                    fn(static_cast<sCAPinstance*>(list[p]), model);
                }
                if (segments) QZendSegment(index);
            }
            return;
        }
    }
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        const auto* model = static_cast<const sCAPmodel*>(m);
        int pos = 0;
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance, pos++)
            if (pos % n == index % n) fn(static_cast<sCAPinstance*>(i), model);
        if (segments) QZendSegment(index);
    }
}

}  // namespace SPICE_NS
