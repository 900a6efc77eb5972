// The capacitor passes' walk over the instance index: the instances of a slot in the order of
// QZforSlotInstances (every instance in list order for one slot), with what each pass reads
// fetched ahead in two stages. A record's lines are fetched far ahead; nearer, its targets,
// whose addresses the record holds (matrix elements, state slots), are fetched from the
// record that has arrived by then. A capacitor reads its head's state index and terminals
// as well as its own fields, which the generic walk does not fetch.
#pragma once

#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/mt/mtstate.h"

#include <cstddef>

namespace SPICE_NS {

constexpr long kCAPfetchRecord = 16;   // places ahead that a record's lines are fetched
constexpr long kCAPfetchTargets = 8;   // places ahead that its targets are fetched

// The lines of a record that the passes read: the head's model, state index and terminals,
// and the fields from CAPm to CAPcpar.
inline void CAPprefetchRecord(const sCAPinstance* c) {
    const char* p = reinterpret_cast<const char*>(c);
    __builtin_prefetch(p);
    __builtin_prefetch(p + offsetof(sGENinstance, GENnode) + sizeof(int));
    const char* f = reinterpret_cast<const char*>(&c->CAPm);
    const char* l = reinterpret_cast<const char*>(&c->CAPcpar) + sizeof(Real) - 1;
    __builtin_prefetch(f);
    __builtin_prefetch(f + 64);
    __builtin_prefetch(f + 128);
    __builtin_prefetch(l);
}

// Calls targets(instance) kCAPfetchTargets places ahead and fn(instance) for every instance
// of the models that slot `index` of n takes (see QZforSlotInstances); `segments` ends each
// model's share as an ordered load needs.
template <class Targets, class Fn>
inline void CAPwalk(sGENmodel* models, int index, int n, bool segments, Targets targets,
                    Fn fn) {
    if (!QZindexStale && models && unsigned(models->GENmodType) < unsigned(kQZindexTypes)) {
        const sQZinstanceIndex& ix = QZinstanceIndex[models->GENmodType];
        if (ix.head == models && ix.firsts.front() == models->GENinstances) {
            const int k = index % n;
            sGENinstance* const* list = ix.instances.data();
            for (size_t m = 0; m < ix.models.size(); m++) {
                const long first = ix.start[m], count = ix.start[m + 1] - first;
                const long from = first + count * k / n, to = first + count * (k + 1) / n;
                for (long p = from; p < to && p < from + kCAPfetchRecord; p++)
                    CAPprefetchRecord(static_cast<const sCAPinstance*>(list[p]));
                for (long p = from; p < to; p++) {
                    if (p + kCAPfetchRecord < to)
                        CAPprefetchRecord(static_cast<const sCAPinstance*>(list[p + kCAPfetchRecord]));
                    if (p + kCAPfetchTargets < to)
                        targets(static_cast<const sCAPinstance*>(list[p + kCAPfetchTargets]));
                    fn(static_cast<sCAPinstance*>(list[p]));
                }
                if (segments) QZendSegment(index);
            }
            return;
        }
    }
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        int pos = 0;
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance, pos++)
            if (pos % n == index % n) fn(static_cast<sCAPinstance*>(i));
        if (segments) QZendSegment(index);
    }
}

}  // namespace SPICE_NS
