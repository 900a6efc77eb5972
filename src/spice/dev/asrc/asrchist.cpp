// Upkeep of the history of the time functions of behavioral expressions (ddt, idt, idtmod,
// delay) after every accepted transient point, and the thinning of the delay buffers.
#include "spice/precision.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

constexpr int kIdtmodCode = 49;
constexpr int kDelayCode = 53;
// New points a buffer must have taken in since its last thinning before it is thinned again.
constexpr int64_t kThinAfter = 257;

// Moves the buffer's points into a block of the new capacity; the block lives on the trash
// list like the tree it belongs to.
void Regrow(sDelayInfo* d, int64_t capacity) {
    auto* grown = static_cast<sTVpoint*>(AddTrash(tmalloc(sizeof(sTVpoint) * size_t(capacity))));
    if (d->points && d->count > 0)
        std::memcpy(grown, d->points, sizeof(sTVpoint) * size_t(d->count));
    if (d->points) FreeTrashItem(d->points);
    d->points = grown;
    d->capacity = capacity;
}

void Append(sCKTcircuit* ckt, sDelayInfo* d, Real value) {
    if (d->count >= d->capacity - 1) {
        if (d->count - d->thinned >= kThinAfter) Relinearize(ckt, d);
        if (d->count + 256 > d->capacity) Regrow(d, d->capacity > 0 ? 2 * d->capacity : 256);
    }
    d->points[d->count++] = sTVpoint{ckt->CKTtime, value};
}

void KeepHistory(sCKTcircuit* ckt, sINPparseTree* tree) {
    if (!tree || !tree->histories) return;
    for (int k = 0; k < tree->numHistory; ++k) {
        sHistoryInfo* h = tree->histories[k];
        if (!h) continue;
        h->accumulated += h->increment;
        if (h->atIC) {
            h->atIC = 0;
            h->accumulated = h->icValue;
            h->increment = 0.0;
        }
        h->prevInput = h->input;
        if (h->code == kDelayCode && h->delayInfo) Append(ckt, h->delayInfo, h->input);
        if (h->code == kIdtmodCode && h->modulus > 0.0) {
            const Real m = h->modulus;
            while (h->accumulated > m) h->accumulated -= m;
            while (h->accumulated < 0.0) h->accumulated += m;
        }
    }
}

}  // namespace

void ASRCbookkeep(sCKTcircuit* ckt) {
    if (!ckt) return;
    DEVforEach<sASRCinstance>(ckt->CKThead[DEV_ASRC],
                              [ckt](sASRCinstance* b) { KeepHistory(ckt, b->ASRCtree); });
}

bool IsLinear(sCKTcircuit* ckt, const sDelayInfo* d, int64_t a, int64_t b) {
    const sTVpoint& pa = d->points[a];
    const sTVpoint& pb = d->points[b];
    const Real dt = pb.time - pa.time;
    for (int64_t i = a + 1; i < b; ++i) {
        const sTVpoint& p = d->points[i];
        const Real line =
            dt != 0.0 ? pa.value + (p.time - pa.time) * (pb.value - pa.value) / dt : pa.value;
        if (std::fabs(line - p.value) >
            ckt->CKTreltol * (std::fabs(p.value) + std::fabs(line)) + ckt->CKTvoltTol)
            return false;
    }
    return true;
}

void Relinearize(sCKTcircuit* ckt, sDelayInfo* d) {
    const int64_t first = d->thinned > 0 ? d->thinned - 1 : 0;
    const int64_t last = d->count - 1;
    if (last - first >= 2) {
        std::vector<char> keep(size_t(d->count), 1);
        for (int64_t i = first + 1; i < last; ++i) keep[size_t(i)] = 0;
        // Each straight run from the anchor keeps only its ends.
        int64_t anchor = first;
        int64_t end = anchor + 2;
        while (end <= last) {
            if (IsLinear(ckt, d, anchor, end)) {
                ++end;
                continue;
            }
            keep[size_t(end - 1)] = 1;
            anchor = end - 1;
            end = anchor + 2;
        }
        int64_t n = 0;
        for (int64_t i = 0; i < d->count; ++i)
            if (keep[size_t(i)]) d->points[n++] = d->points[i];
        d->count = n;
    }
    d->thinned = d->count;
    d->hint = d->count / 2;
    ClearUneededHistory(ckt, d);
}

void ClearUneededHistory(sCKTcircuit* ckt, sDelayInfo* d) {
    if (!(d->maxDelay > 0.0) || d->count <= 0) return;
    const Real cut = ckt->CKTtime - d->maxDelay;
    int64_t k = 0;
    while (k < d->count && d->points[k].time < cut) ++k;
    if (k - 1 > 0) {
        std::memmove(d->points, d->points + (k - 1), sizeof(sTVpoint) * size_t(d->count - (k - 1)));
        d->count -= k - 1;
    }
    d->thinned = d->count;
    d->hint = d->count / 2;
}

}  // namespace SPICE_NS
