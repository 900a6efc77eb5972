// The column sort state of the component databases and the record comparisons built on it,
// shared by the list documents and the database merges.
//
// One list of signed keys per record kind lives for the whole program; a positive key sorts
// its column ascending, a negative one descending, and a record comparison walks the list
// until one key differs. Keys:
//   key  capacitor  inductor  resistor
//   1    value      L         R
//   2    voltage    Ipk       pwr
//   3    Irms       Rser      tol
//   4    Rser       Rpar      mfg
//   5    Lser       Cpar      pn
//   6    type       mfg
//   7    mfg        pn
//   8    pn
#pragma once

#include "cmpdb/compdb.h"

#include <array>
#include <cstddef>
#include <utility>

extern std::array<int, 8> CapSortOrder;
extern std::array<int, 7> IndSortOrder;
extern std::array<int, 5> ResSortOrder;
// Back to the default order 1, 2, ..., n.
void ResetCapSort();
void ResetIndSort();
void ResetResSort();

// A text whose first five characters other than blanks and tabs are "infin" (any case).
bool IsInfinate(const char* text);
// Number texts: an "infin" text is greater than any other and equal to another such; else the
// two are read as single-precision numbers. -1, 0 or 1.
int FloatCompare(const char* a, const char* b);
// Character by character on the low 8 bits with lower-case letters upper-cased: the first
// difference decides; a text that is a prefix of the other comes first. Null reads as "".
int NSStringIcmp(const char* a, const char* b);

// One key (its sign ignored here).
int compareCapacitorTrait(const sCap* a, const sCap* b, int key);
int compareInductorTrait(const sInd* a, const sInd* b, int key);
int compareResistorTrait(const sRes* a, const sRes* b, int key);
// The first non-zero key of the current list, negated for a negative key.
int compareCapacitors(const sCap* a, const sCap* b);
int compareInductors(const sInd* a, const sInd* b);
int compareResistors(const sRes* a, const sRes* b);
// When both records have a non-empty pn: mfg, then pn; otherwise the record comparison.
int compareUniqueCapacitors(const sCap* a, const sCap* b);
int compareUniqueInductors(const sInd* a, const sInd* b);
int compareUniqueResistors(const sRes* a, const sRes* b);

// The heap sort every ordered list of records uses (the order of equal records is the heap
// sort's own).
template <class T, class Compare>
void HeapSortRecords(T* a, size_t n, Compare cmp) {
    if (n < 2) return;
    auto siftDown = [&](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && cmp(&a[child], &a[child + 1]) < 0) child++;
            if (cmp(&a[root], &a[child]) >= 0) return;
            std::swap(a[root], a[child]);
            root = child;
        }
    };
    for (size_t i = n / 2; i-- > 0;) siftDown(i, n);
    for (size_t end = n - 1; end > 0; --end) {
        std::swap(a[0], a[end]);
        siftDown(0, end);
    }
}
