// Breakpoints of the transient: the list of coming times that a step must end on exactly,
// and the history of the breakpoints already stepped onto.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "foundation/miscutil.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

// A sorted list of times and its size and capacity (the breakpoints, the arrivals).
struct TimeList {
    Real** times;
    int* size;
    int* capacity;
};

// Room for one more entry; the capacity doubles.
void Grow(TimeList l) {
    if (*l.size < *l.capacity) return;
    const int grown = std::max(4, *l.capacity * 2);
    *l.times = static_cast<Real*>(trealloc(*l.times, sizeof(Real) * size_t(grown)));
    *l.capacity = grown;
}

void InsertAt(TimeList l, int at, Real time) {
    Grow(l);
    Real* b = *l.times;
    std::memmove(b + at + 1, b + at, sizeof(Real) * size_t(*l.size - at));
    b[at] = time;
    (*l.size)++;
}

// Inserts a time in order; one within minBreak of an entry merges with it (the earlier of
// the two wins).
void Insert(TimeList l, Real time, Real minBreak) {
    Real* b = *l.times;
    const int n = *l.size;
    // The first entry after the time: the list is sorted (the lines set thousands).
    const int first = int(std::upper_bound(b, b + n, time) - b);
    for (int i = first; i < n; i++) {
        if (b[i] - time <= minBreak) {
            b[i] = time;  // of two close breakpoints the earlier one wins
        } else if (i > 0 && time - b[i - 1] <= minBreak) {
            // already there
        } else {
            InsertAt(l, i, time);
        }
        return;
    }
    if (n > 0 && time - b[n - 1] <= minBreak) return;
    InsertAt(l, n, time);
}

TimeList Breaks(sCKTcircuit* ckt) {
    return {&ckt->CKTbreaks, &ckt->CKTbreakSize, &ckt->CKTbreakCapacity};
}

}  // namespace

int CKTsetBreak(sCKTcircuit* ckt, Real time) {
    if (time < ckt->CKTtime) {
        QuietSpiceLog("Breakpoint in the past!\n");
        return OK;
    }
    Insert(Breaks(ckt), time, ckt->CKTminBreak);
    return OK;
}

int CKTsetArrival(sCKTcircuit* ckt, Real time) {
    if (time < ckt->CKTtime) return OK;
    Insert({&ckt->CKTarrivals, &ckt->CKTarrivalSize, &ckt->CKTarrivalCapacity}, time,
           ckt->CKTminBreak);
    return OK;
}

void CKTclrArrivals(sCKTcircuit* ckt, Real time) {
    int drop = 0;
    while (drop < ckt->CKTarrivalSize && ckt->CKTarrivals[drop] <= time) drop++;
    if (drop == 0) return;
    std::memmove(ckt->CKTarrivals, ckt->CKTarrivals + drop,
                 sizeof(Real) * size_t(ckt->CKTarrivalSize - drop));
    ckt->CKTarrivalSize -= drop;
}

void CKTclrBreak(sCKTcircuit* ckt) {
    Real* b = ckt->CKTbreaks;
    const int n = ckt->CKTbreakSize;
    if (!b || n < 1) return;
    if (n < 3) {
        // The list never shrinks below two entries: the stop time stands in as the second.
        const Real next = n > 1 ? b[1] : ckt->CKTfinalTime;
        if (ckt->CKTbreakCapacity < 2) Grow(Breaks(ckt));
        b = ckt->CKTbreaks;
        b[0] = next;
        b[1] = ckt->CKTfinalTime;
        ckt->CKTbreakSize = 2;
        return;
    }
    std::memmove(b, b + 1, sizeof(Real) * size_t(n - 1));
    ckt->CKTbreakSize = n - 1;
}

void NoteBreakedPoint(sCKTcircuit* ckt) {
    if (!ckt->CKTbreaks || ckt->CKTbreakSize < 1) return;
    NoteBreakedTime(ckt, ckt->CKTbreaks[0]);
}

void NoteBreakedTime(sCKTcircuit* ckt, Real t) {
    int count = ckt->CKTbreakHistoryCount;
    int first = count > 0 ? ckt->CKTbreakHistoryFirst : 0;
    // The history stays in increasing order: a time before the last one noted (an arrival
    // that a step ends on short of the breakpoint noted for it) goes in its place.
    int at = count;
    while (at > 0 && ckt->CKTbreakHistory[first + at - 1] > t) at--;
    if (at > 0 && ckt->CKTbreakHistory[first + at - 1] == t) return;
    if (first + count >= ckt->CKTbreakHistoryCapacity && first > 0) {
        // The passed entries at the front make room before the history grows.
        std::memmove(ckt->CKTbreakHistory, ckt->CKTbreakHistory + first,
                     sizeof(Real) * size_t(count));
        first = 0;
    }
    if (first + count >= ckt->CKTbreakHistoryCapacity) {
        const int grown =
            ckt->CKTbreakHistoryCapacity + std::max(256, ckt->CKTbreakHistoryCapacity / 4);
        ckt->CKTbreakHistory = static_cast<Real*>(
            trealloc(ckt->CKTbreakHistory, sizeof(Real) * size_t(grown)));
        ckt->CKTbreakHistoryCapacity = grown;
    }
    Real* h = ckt->CKTbreakHistory + first;
    std::memmove(h + at + 1, h + at, sizeof(Real) * size_t(count - at));
    h[at] = t;
    ckt->CKTbreakHistoryFirst = first;
    ckt->CKTbreakHistoryCount = count + 1;
}

bool IsBreakedPoint(sCKTcircuit* ckt, Real t) {
    const int count = ckt->CKTbreakHistoryCount;
    if (!ckt->CKTbreakHistory || count < 1) return false;
    // Passed entries are dropped by moving the front index, so that asking with increasing
    // times costs constant time per question on average.
    const int first = ckt->CKTbreakHistoryFirst;
    const Real* h = ckt->CKTbreakHistory + first;
    const Real tol = 2.0 * ckt->CKTdelmin;
    auto dropFront = [&](int k) {
        if (k <= 0) return;
        ckt->CKTbreakHistoryCount = count - k;
        ckt->CKTbreakHistoryFirst = count > k ? first + k : 0;
    };
    if (std::fabs(h[0] - t) <= tol) return true;
    // Entries up to t + tol are examined, so that one that t hits exactly (or just short of)
    // is found also when an older entry still stands in front of it.
    for (int i = 1; i < count && h[i] <= t + tol; i++)
        if (std::fabs(h[i] - t) <= tol) {
            dropFront(i);
            return true;
        }
    int k = 0;
    while (k < count && h[k] < t) k++;
    dropFront(k);
    return false;
}

}  // namespace SPICE_NS
