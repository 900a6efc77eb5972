// Sort keys and record comparisons of the component databases.
#include "cmpdb/compsort.h"

#include "foundation/miscutil.h"

#include <cctype>
#include <cstdlib>

// Compares component records, either by a configurable list of keys or by maker and part number.
// The three order arrays are shared state: each entry is a key number of the matching trait
// function, and a negative one reverses that key. CompareByList walks the list until a key tells
// the records apart. The unique comparisons fall back on that list when a part number is absent,
// so their result can then depend on the current order.
std::array<int, 8> CapSortOrder = {1, 2, 3, 4, 5, 6, 7, 8};
std::array<int, 7> IndSortOrder = {1, 2, 3, 4, 5, 6, 7};
std::array<int, 5> ResSortOrder = {1, 2, 3, 4, 5};

namespace {

template <size_t N>
void Reset(std::array<int, N>& order) {
    // Keys count from 1 because the sign carries the direction and 0 could not be negated.
    for (size_t i = 0; i < N; i++) order[i] = int(i) + 1;
}

template <class Rec, size_t N>
int CompareByList(const Rec* a, const Rec* b, const std::array<int, N>& order,
                  int (*trait)(const Rec*, const Rec*, int)) {
    for (int key : order) {
        int d = trait(a, b, std::abs(key));
        // With an order that starts -2, 1, capacitors sort by falling voltage, then by rising
        // capacitance. A key the trait function does not know yields 0 and is passed over.
        if (d) return key < 0 ? -d : d;
    }
    return 0;
}

bool HasPartNumber(const char* pn) { return pn && *pn; }

}  // namespace

void ResetCapSort() { Reset(CapSortOrder); }
void ResetIndSort() { Reset(IndSortOrder); }
void ResetResSort() { Reset(ResSortOrder); }

bool IsInfinate(const char* text) {
    if (!text) return false;
    // Five letters are enough, in either case and with blanks or tabs skipped: "        infin."
    // and "Infinite" match, while "inf" ends after three and does not.
    static const char kWord[] = "infin";
    int matched = 0;
    for (const char* p = text; *p && matched < 5; p++) {
        if (*p == ' ' || *p == '\t') continue;
        if (tolower(static_cast<unsigned char>(*p)) != kWord[matched]) return false;
        matched++;
    }
    return matched == 5;
}

int FloatCompare(const char* a, const char* b) {
    const bool infA = IsInfinate(a), infB = IsInfinate(b);
    // Infinity ranks above every number and equals itself. DbTextValue would read such a text as 0
    // and sort it among the smallest.
    if (infA || infB) return infA == infB ? 0 : infA ? 1 : -1;
    return FloatCompare(float(DbTextValue(a)), float(DbTextValue(b)));
}

int NSStringIcmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; p++, q++) {
        // Only ASCII letters are folded, whatever the locale; other bytes compare by unsigned
        // value. "ab" against "ABC" agrees twice, then gives 0 - 67, so the shorter text sorts
        // first.
        int x = (*p >= 'a' && *p <= 'z') ? *p - 32 : *p;
        int y = (*q >= 'a' && *q <= 'z') ? *q - 32 : *q;
        if (x != y || !x) return x - y;
    }
}

int compareCapacitorTrait(const sCap* a, const sCap* b, int key) {
    switch (key) {
        case 1: return FloatCompare(a->value, b->value);
        case 2: return FloatCompare(a->voltage, b->voltage);
        case 3: return FloatCompare(a->Irms, b->Irms);
        case 4: return FloatCompare(a->Rser, b->Rser);
        case 5: return FloatCompare(a->Lser, b->Lser);
        case 6: return NSStringIcmp(a->type, b->type);
        case 7: return NSStringIcmp(a->mfg, b->mfg);
        case 8: return NSStringIcmp(a->pn, b->pn);
    }
    return 0;
}

int compareInductorTrait(const sInd* a, const sInd* b, int key) {
    switch (key) {
        case 1: return FloatCompare(a->L, b->L);
        case 2: return FloatCompare(a->Ipk, b->Ipk);
        case 3: return FloatCompare(a->Rser, b->Rser);
        case 4: return FloatCompare(a->Rpar, b->Rpar);
        case 5: return FloatCompare(a->Cpar, b->Cpar);
        case 6: return NSStringIcmp(a->mfg, b->mfg);
        case 7: return NSStringIcmp(a->pn, b->pn);
    }
    return 0;
}

int compareResistorTrait(const sRes* a, const sRes* b, int key) {
    switch (key) {
        case 1: return FloatCompare(a->R, b->R);
        case 2: return FloatCompare(a->pwr, b->pwr);
        case 3: return FloatCompare(a->tol, b->tol);
        case 4: return NSStringIcmp(a->mfg, b->mfg);
        case 5: return NSStringIcmp(a->pn, b->pn);
    }
    return 0;
}

int compareCapacitors(const sCap* a, const sCap* b) {
    return CompareByList(a, b, CapSortOrder, compareCapacitorTrait);
}
int compareInductors(const sInd* a, const sInd* b) {
    return CompareByList(a, b, IndSortOrder, compareInductorTrait);
}
int compareResistors(const sRes* a, const sRes* b) {
    return CompareByList(a, b, ResSortOrder, compareResistorTrait);
}

int compareUniqueCapacitors(const sCap* a, const sCap* b) {
    // With both part numbers present, ratings play no part: records of the same mfg and pn are
    // equal even if their values differ.
    if (!HasPartNumber(a->pn) || !HasPartNumber(b->pn)) return compareCapacitors(a, b);
    int d = NSStringIcmp(a->mfg, b->mfg);
    return d ? d : NSStringIcmp(a->pn, b->pn);
}
int compareUniqueInductors(const sInd* a, const sInd* b) {
    if (!HasPartNumber(a->pn) || !HasPartNumber(b->pn)) return compareInductors(a, b);
    int d = NSStringIcmp(a->mfg, b->mfg);
    return d ? d : NSStringIcmp(a->pn, b->pn);
}
int compareUniqueResistors(const sRes* a, const sRes* b) {
    if (!HasPartNumber(a->pn) || !HasPartNumber(b->pn)) return compareResistors(a, b);
    int d = NSStringIcmp(a->mfg, b->mfg);
    return d ? d : NSStringIcmp(a->pn, b->pn);
}
