// Building the matrix: element lookup and creation, index translation, growth, clearing,
// fill-in stripping, row and column deletion and the column helpers of the small-signal code.
#include "spice/precision.h"
#include "spice/sparse/spdefs.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#if defined(__x86_64__) && !CORVENA_EXTENDED
#include <immintrin.h>
#endif

namespace SPICE_NS {

void (*spClearOnThreads)(MatrixFrame* matrix) = nullptr;

namespace {

// Grows both external maps so that index fits; new entries are -1 (not numbered).
void EnlargeExtMaps(MatrixFrame* matrix, int index) {
    int oldSize = matrix->AllocatedExtSize;
    if (index <= oldSize) return;
    int newSize = static_cast<int>(
        std::min<int64_t>(std::max<int64_t>(int64_t{kExpansionFactor} * oldSize, index),
                          kMaxExternalIndex));
    size_t oldBytes = (static_cast<size_t>(oldSize) + 1) * sizeof(int);
    size_t newBytes = (static_cast<size_t>(newSize) + 1) * sizeof(int);
    matrix->ExtToIntRowMap = static_cast<int*>(spRealloc(matrix->ExtToIntRowMap, oldBytes, newBytes));
    matrix->ExtToIntColMap = static_cast<int*>(spRealloc(matrix->ExtToIntColMap, oldBytes, newBytes));
    for (int i = oldSize + 1; i <= newSize; i++)
        matrix->ExtToIntRowMap[i] = matrix->ExtToIntColMap[i] = -1;
    matrix->AllocatedExtSize = newSize;
}

// Gives an external index its internal number (the same as a row and as a column) when it has
// none yet. Returns the internal number through the map that was asked.
void NumberExternal(MatrixFrame* matrix, int ext, int* map) {
    if (map[ext] != -1) return;
    int in = ++matrix->CurrentSize;
    matrix->ExtToIntRowMap[ext] = in;
    matrix->ExtToIntColMap[ext] = in;
    if (in > matrix->Size) EnlargeMatrix(matrix, in);
    matrix->IntToExtRowMap[in] = ext;
    matrix->IntToExtColMap[in] = ext;
}

// Translates external (row, col), numbering unknown indices; both must be in 1..max.
void Translate(MatrixFrame* matrix, int* row, int* col) {
    int larger = std::max(*row, *col);
    EnlargeExtMaps(matrix, larger);
    if (larger > matrix->ExtSize) matrix->ExtSize = larger;
    NumberExternal(matrix, *row, matrix->ExtToIntRowMap);
    *row = matrix->ExtToIntRowMap[*row];
    NumberExternal(matrix, *col, matrix->ExtToIntColMap);
    *col = matrix->ExtToIntColMap[*col];
}

bool IndexOutOfRange(int index) { return index < 0 || index > kMaxExternalIndex; }

// Internal number of an external column, or -1 when the matrix does not know it.
int KnownCol(const MatrixFrame* matrix, int ext) {
    if (ext < 1 || ext > matrix->AllocatedExtSize) return -1;
    return matrix->ExtToIntColMap[ext];
}

MatrixElement* FindDiagInCol(MatrixFrame* matrix, int i) {
    MatrixElement* e = matrix->FirstInCol[i];
    while (e && e->Row < i) e = e->NextInCol;
    return (e && e->Row == i) ? e : nullptr;
}

// Removes every element with Row == 0 from every column and row list.
void UnlinkMarked(MatrixFrame* matrix) {
    for (int i = 1; i <= matrix->Size; i++) {
        ElementLink* pp = &matrix->FirstInCol[i];
        while (*pp) {
            if ((*pp)->Row == 0) {
                if (matrix->Diag[i] == *pp) matrix->Diag[i] = nullptr;
                *pp = (*pp)->NextInCol;
            } else {
                pp = &(*pp)->NextInCol;
            }
        }
    }
    if (!matrix->RowsLinked) return;
    for (int i = 1; i <= matrix->Size; i++) {
        ElementLink* pp = &matrix->FirstInRow[i];
        while (*pp) {
            if ((*pp)->Row == 0)
                *pp = (*pp)->NextInRow;
            else
                pp = &(*pp)->NextInRow;
        }
    }
}

// The slot of (row, col) in the build table: the element there, or the empty slot where it
// goes.
MatrixElement** BuildSlot(MatrixFrame* matrix, int row, int col) {
    const size_t mask = matrix->BuildTableSize - 1;
    uint64_t h = uint64_t(uint32_t(row)) << 32 | uint32_t(col);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    for (size_t i = size_t(h ^ (h >> 31)) & mask;; i = (i + 1) & mask) {
        MatrixElement* e = matrix->BuildTable[i];
        if (!e || (e->Row == row && e->Col == col)) return &matrix->BuildTable[i];
    }
}

void BuildTableAdd(MatrixFrame* matrix, MatrixElement* e) {
    if (2 * (matrix->BuildTableUsed + 1) > matrix->BuildTableSize) {
        MatrixElement** old = matrix->BuildTable;
        const size_t oldSize = matrix->BuildTableSize;
        matrix->BuildTableSize = oldSize ? 2 * oldSize : 1024;
        matrix->BuildTable = static_cast<MatrixElement**>(
            spMalloc(matrix->BuildTableSize * sizeof(MatrixElement*)));
        for (size_t i = 0; i < oldSize; i++)
            if (old[i]) *BuildSlot(matrix, old[i]->Row, old[i]->Col) = old[i];
        spFree(old);
    }
    *BuildSlot(matrix, e->Row, e->Col) = e;
    matrix->BuildTableUsed++;
}

// The element (row, col), made when missing. The column stays sorted by row and a walk starts
// only at an element above the row, so the element found or made is the one a walk from the
// column's head gives.
MatrixElement* FindForBuild(MatrixFrame* matrix, int row, int col) {
    if (matrix->BuildEpoch != matrix->StructureEpoch) {
        // Something else changed the lists: no finger and no table entry holds.
        matrix->BuildGen++;
        spFree(matrix->BuildTable);
        matrix->BuildTable = nullptr;
        matrix->BuildTableSize = matrix->BuildTableUsed = 0;
        matrix->BuildEpoch = matrix->StructureEpoch;
    }
    if (matrix->BuildTable) {
        if (MatrixElement* known = *BuildSlot(matrix, row, col)) return known;
    }
    if (col > matrix->BuildFingerSize) {
        const int size = std::max(col, 2 * matrix->BuildFingerSize);
        matrix->BuildFinger = static_cast<MatrixFrame::sBuildFinger*>(spRealloc(
            matrix->BuildFinger,
            (static_cast<size_t>(matrix->BuildFingerSize) + 1) * sizeof(MatrixFrame::sBuildFinger),
            (static_cast<size_t>(size) + 1) * sizeof(MatrixFrame::sBuildFinger)));
        matrix->BuildFingerSize = size;
    }
    MatrixFrame::sBuildFinger& finger = matrix->BuildFinger[col];
    if (finger.Gen != matrix->BuildGen) finger = {nullptr, nullptr, matrix->BuildGen};
    // The walk starts after whichever of the two fingers lies nearest above the row.
    ElementLink* start = &matrix->FirstInCol[col];
    int above = 0;
    for (MatrixElement* f : {finger.Last, finger.Highest})
        if (f && f->Row < row && f->Row > above) {
            above = f->Row;
            start = &f->NextInCol;
        }
    MatrixElement* e = spcFindElementInCol(matrix, start, row, col, 1);
    // A new element only lengthens a list: the fingers and the table still hold.
    matrix->BuildEpoch = matrix->StructureEpoch;
    finger.Last = e;
    if (!finger.Highest || e->Row > finger.Highest->Row) finger.Highest = e;
    BuildTableAdd(matrix, e);
    return e;
}

}  // namespace

void spcReleaseBuildTable(MatrixFrame* matrix) {
    spFree(matrix->BuildTable);
    matrix->BuildTable = nullptr;
    matrix->BuildTableSize = matrix->BuildTableUsed = 0;
    // The fingers go too: a later look-up makes them again, empty, and walks from the heads.
    spFree(matrix->BuildFinger);
    matrix->BuildFinger = nullptr;
    matrix->BuildFingerSize = 0;
}

namespace {

// Whether e lies in a fill-in block: by its run of the clear list while the list is made.
bool InFillinBlock(const MatrixFrame* matrix, const MatrixElement* e) {
    if (matrix->ClearCount > 0) {
        const int r = spcClearRunOf(matrix, e);
        if (r >= 0) return matrix->ClearRunFillin[r] != 0;
    }
    for (const sFillinListNode* node = matrix->FirstFillinListNode; node; node = node->Next)
        if (e >= node->pFillinList && e < node->pFillinList + node->NumberOfFillinsInList) return true;
    return false;
}

// A look-up hands e to its caller, who may write it: a fill-in then takes no more part in
// the passes that leave out the fill-ins holding zero.
MatrixElement* HandedOut(MatrixFrame* matrix, MatrixElement* e) {
    if (e && matrix->Fillins > 0 && !matrix->FillinsReached && InFillinBlock(matrix, e)) {
        matrix->FillinsReached = 1;
        matrix->SkipRunsMade = 0;
        matrix->FillinRunsZero = 0;
    }
    return e;
}

}  // namespace

Real* spGetElement(MatrixFrame* matrix, int row, int col) {
    spcWriteFactor(matrix);
    if (IndexOutOfRange(row) || IndexOutOfRange(col)) {
        SpiceInternalError(kErrBadIndex);
        return &matrix->TrashCan.Real;
    }
    if (row == 0 || col == 0) return &matrix->TrashCan.Real;
    Translate(matrix, &row, &col);
    if (row == col && matrix->Diag[row]) return &HandedOut(matrix, matrix->Diag[row])->Real;
    return &HandedOut(matrix, FindForBuild(matrix, row, col))->Real;
}

MatrixElement* spcFindElementInCol(MatrixFrame* matrix, ElementLink* lastAddr, int row,
                                   int col, int createIfMissing) {
    MatrixElement* e = *lastAddr;
    while (e) {
        if (e->Row < row) {
            lastAddr = &e->NextInCol;
            e = *lastAddr;
        } else if (e->Row == row) {
            return e;
        } else {
            break;
        }
    }
    if (!createIfMissing) return nullptr;
    return spcCreateElement(matrix, row, col, lastAddr, 0);
}

MatrixElement* spcCreateElement(MatrixFrame* matrix, int row, int col, ElementLink* lastAddr,
                                int fillin) {
    matrix->StructureEpoch++;
    MatrixElement* e;
    if (matrix->RowsLinked) {
        if (fillin) {
            e = spcGetFillin(matrix);
            matrix->Fillins++;
        } else {
            e = spcGetElement(matrix);
            matrix->NeedsOrdering = 1;
        }
    } else {
        e = spcGetElement(matrix);
    }
    e->Row = row;
    e->Col = col;
    e->Real = 0.0;
    e->Imag = 0.0;
    e->NextInRow = nullptr;
    if (row == col) matrix->Diag[row] = e;
    e->NextInCol = *lastAddr;
    *lastAddr = e;
    if (matrix->FingerStep) {
        // An ordering keeps its rows out of order (see spfactor.cpp): to the front.
        e->NextInRow = matrix->FirstInRow[row];
        matrix->FirstInRow[row] = e;
    } else if (matrix->RowsLinked) {
        ElementLink* pp = &matrix->FirstInRow[row];
        while (*pp && (*pp)->Col < col) pp = &(*pp)->NextInRow;
        e->NextInRow = *pp;
        *pp = e;
    }
    return e;
}

void spcLinkRows(MatrixFrame* matrix) {
    matrix->StructureEpoch++;
    for (int i = 1; i <= matrix->Size; i++) matrix->FirstInRow[i] = nullptr;
    spcEachInListsDown<&MatrixElement::NextInCol>(matrix->FirstInCol, matrix->Size, 1,
                                                  [matrix](MatrixElement* e, int col) {
                                                      e->Col = col;
                                                      e->NextInRow = matrix->FirstInRow[e->Row];
                                                      matrix->FirstInRow[e->Row] = e;
                                                  });
    matrix->RowsLinked = 1;
}

void EnlargeMatrix(MatrixFrame* matrix, int newSize) {
    int oldAllocated = matrix->AllocatedSize;
    matrix->Size = newSize;
    if (newSize <= oldAllocated) return;
    int allocated = std::max(kExpansionFactor * oldAllocated, newSize);
    size_t oldN = static_cast<size_t>(oldAllocated) + 1;
    size_t newN = static_cast<size_t>(allocated) + 1;
    matrix->IntToExtColMap = static_cast<int*>(
        spRealloc(matrix->IntToExtColMap, oldN * sizeof(int), newN * sizeof(int)));
    matrix->IntToExtRowMap = static_cast<int*>(
        spRealloc(matrix->IntToExtRowMap, oldN * sizeof(int), newN * sizeof(int)));
    matrix->Diag = static_cast<MatrixElement**>(
        spRealloc(matrix->Diag, oldN * sizeof(MatrixElement*), newN * sizeof(MatrixElement*)));
    // The list heads are links, which live in the arena: new ones take the old ones' targets
    // (the old ones stay unused until the matrix goes).
    for (ElementLink** heads : {&matrix->FirstInCol, &matrix->FirstInRow}) {
        auto* grown = static_cast<ElementLink*>(spcArenaAlloc(matrix, newN * sizeof(ElementLink)));
        for (size_t i = 0; i < oldN; i++) grown[i] = (*heads)[i].get();
        *heads = grown;
    }
    for (size_t i = oldN; i < newN; i++)
        matrix->IntToExtColMap[i] = matrix->IntToExtRowMap[i] = static_cast<int>(i);
    matrix->AllocatedSize = allocated;
    // Made again, at the new size, by the next ordering. Intermediate lives in the arena and
    // is simply dropped.
    spFree(matrix->MarkowitzRow);
    spFree(matrix->MarkowitzCol);
    spFree(matrix->MarkowitzProd);
    matrix->MarkowitzRow = matrix->MarkowitzCol = nullptr;
    matrix->MarkowitzProd = nullptr;
    matrix->Intermediate = nullptr;
    matrix->InternalVectorsAllocated = 0;
}

int compareAddr(const MatrixElement* a, const MatrixElement* b) {
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

namespace {
// Moves on with every clear list made, in any matrix.
uint64_t ClearListsMade = 0;
}  // namespace

uint64_t spClearListEpoch() { return ClearListsMade; }

MatrixElement* spcClearRunLowest(const MatrixFrame* matrix, int r) {
    const int length = matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r];
    return kClearStep > 0 ? matrix->ClearRunStart[r] : matrix->ClearRunStart[r] - (length - 1);
}

MatrixElement* spcClearListEntry(const MatrixFrame* matrix, int j) {
    const int* runFirst = matrix->ClearRunFirst;
    const int r = static_cast<int>(std::upper_bound(runFirst, runFirst + matrix->ClearRuns, j) - runFirst) - 1;
    return matrix->ClearRunStart[r] + kClearStep * (j - runFirst[r]);
}

int spcClearRunOf(const MatrixFrame* matrix, const MatrixElement* e) {
    // The runs by rising address are r = 0, 1, .. in the extended build and r = ClearRuns-1,
    // .. 0 in the double build: the last whose lowest element lies at or below e.
    int lo = 0, hi = matrix->ClearRuns;  // a, in rising order of address
    auto run = [matrix](int a) { return kClearStep > 0 ? a : matrix->ClearRuns - 1 - a; };
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (spcClearRunLowest(matrix, run(mid)) <= e)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return -1;
    const int r = run(lo - 1);
    const MatrixElement* lowest = spcClearRunLowest(matrix, r);
    return e < lowest + (matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r]) ? r : -1;
}

bool spcSkipZeroFillins = true;
bool spcCheckSkippedRuns = false;
std::atomic<uint64_t> spcSkippedRunFaults{0};
std::atomic<uint64_t> spcPassesLeavingRunsOut{0};

// Runs worth leaving out: below a quarter of the list the passes gain less than what the
// record's zeroing of the memo's values costs.
constexpr int kSkipShareDivisor = 4;

const uint8_t* spcSkippableRuns(MatrixFrame* matrix) {
    if (matrix->SkipRunsMade && matrix->SkipEpoch == matrix->StructureEpoch) return matrix->ClearRunSkip;
    // What the runs held was known for another set: nothing is known of the new one.
    matrix->FillinRunsZero = 0;
    matrix->SkipRunsMade = 1;
    matrix->SkipEpoch = matrix->StructureEpoch;
    matrix->SkipVersion++;
    spFree(matrix->ClearRunSkip);
    matrix->ClearRunSkip = nullptr;
    const int runs = matrix->ClearRuns;
    if (!spcSkipZeroFillins || matrix->FillinsReached || matrix->ClearCount == 0 || runs == 0)
        return nullptr;
    auto* skip = static_cast<uint8_t*>(spMalloc(size_t(runs)));
    for (int r = 0; r < runs; r++) skip[r] = matrix->ClearRunFillin[r];
    for (int i = 1; i <= matrix->Size; i++) {
        if (!matrix->Diag[i]) continue;
        const int r = spcClearRunOf(matrix, matrix->Diag[i]);
        if (r >= 0) skip[r] = 0;
    }
    long long left = 0;
    for (int r = 0; r < runs; r++)
        if (skip[r]) left += matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r];
    if (left * kSkipShareDivisor < matrix->ClearCount) {
        spFree(skip);
        return nullptr;
    }
    matrix->ClearRunSkip = skip;
    return skip;
}

namespace {

bool PositiveZero(Real v) {
    return v == 0.0 && !std::signbit(v);
}

}  // namespace

void spcNoteRunsLeftOut(const MatrixFrame* matrix, const uint8_t* skip, const Real* values) {
    spcPassesLeavingRunsOut.fetch_add(1, std::memory_order_relaxed);
    if (!spcCheckSkippedRuns) return;
    for (int r = 0; r < matrix->ClearRuns; r++) {
        if (!skip[r]) continue;
        const int n = matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r];
        const MatrixElement* e = spcClearRunLowest(matrix, r);
        bool zero = true;
        for (int k = 0; k < n; k++) zero &= PositiveZero(e[k].Real);
        if (values)
            for (int j = matrix->ClearRunFirst[r]; j < matrix->ClearRunFirst[r + 1]; j++)
                zero &= PositiveZero(values[j]);
        if (!zero) spcSkippedRunFaults.fetch_add(1, std::memory_order_relaxed);
    }
}

bool spValuesZeroOnFillins(const MatrixFrame* matrix, const Real* values) {
    for (int r = 0; r < matrix->ClearRuns; r++) {
        if (!matrix->ClearRunFillin[r]) continue;
        for (int j = matrix->ClearRunFirst[r]; j < matrix->ClearRunFirst[r + 1]; j++)
            if (!PositiveZero(values[j])) return false;
    }
    return true;
}

void CompileClearList(MatrixFrame* matrix) {
    ClearListsMade++;
    // Every element lies in the arena at a multiple of 8 bytes from its base: one mark per
    // 8 bytes of the arena, set for each element of the column lists, gives the elements in
    // address order without a list of them.
    static_assert(sizeof(MatrixElement) % 8 == 0, "elements lie at multiples of 8 bytes");
    constexpr size_t kStep = sizeof(MatrixElement) / 8;
    const char* const base = matrix->Arena.Base;
    const size_t words = (matrix->Arena.Used / 8 + 64) / 64;
    auto* marks = static_cast<uint64_t*>(spMalloc(words * sizeof(uint64_t)));
    int count = 0;
    for (int i = 1; i <= matrix->Size; i++) {
        for (MatrixElement* e = matrix->FirstInCol[i]; e; e = e->NextInCol) {
            const size_t slot = size_t(reinterpret_cast<const char*>(e) - base) / 8;
            marks[slot / 64] |= uint64_t{1} << (slot % 64);
            count++;
        }
    }
    // The fill-in blocks' slots, [first, end) by rising address: no stretch holds both kinds.
    std::vector<std::pair<size_t, size_t>> blocks;
    for (const sFillinListNode* node = matrix->FirstFillinListNode; node; node = node->Next) {
        const size_t first = size_t(reinterpret_cast<const char*>(node->pFillinList) - base) / 8;
        blocks.emplace_back(first, first + size_t(node->NumberOfFillinsInList) * kStep);
    }
    std::sort(blocks.begin(), blocks.end());
    // Whether slot lies in a fill-in block, and the first slot above it where that changes.
    auto kindAt = [&blocks](size_t slot, size_t* change) {
        auto above = std::upper_bound(blocks.begin(), blocks.end(), std::make_pair(slot, SIZE_MAX));
        if (above != blocks.begin() && slot < std::prev(above)->second) {
            *change = std::prev(above)->second;
            return true;
        }
        *change = above == blocks.end() ? SIZE_MAX : above->first;
        return false;
    };
    // The stretches of the pools that the elements cover without a gap and of one kind, in
    // rising address order: f(lowest slot, length, fill-ins) for each.
    auto eachStretch = [&](auto&& f) {
        size_t start = 0, length = 0, change = 0;
        bool fillins = false;
        for (size_t w = 0; w < words; w++) {
            for (uint64_t bits = marks[w]; bits; bits &= bits - 1) {
                const size_t slot = w * 64 + size_t(__builtin_ctzll(bits));
                if (length > 0 && slot == start + length * kStep && slot < change) {
                    length++;
                    continue;
                }
                if (length > 0) f(start, length, fillins);
                start = slot;
                length = 1;
                fillins = kindAt(slot, &change);
            }
        }
        if (length > 0) f(start, length, fillins);
    };
    int runs = 0;
    eachStretch([&runs](size_t, size_t, bool) { runs++; });
    spFree(matrix->ClearRunFirst);
    spFree(matrix->ClearRunStart);
    spFree(matrix->ClearRunFillin);
    spFree(matrix->ClearRunSkip);
    matrix->ClearRunSkip = nullptr;
    matrix->SkipRunsMade = 0;
    matrix->ClearRunFirst = static_cast<int*>(spMalloc(static_cast<size_t>(runs + 1) * sizeof(int)));
    matrix->ClearRunStart = static_cast<MatrixElement**>(
        spMalloc(static_cast<size_t>(std::max(runs, 1)) * sizeof(MatrixElement*)));
    matrix->ClearRunFillin = static_cast<uint8_t*>(spMalloc(static_cast<size_t>(std::max(runs, 1))));
    // The list runs by falling address in the double build (each stretch from its highest
    // element down, the highest stretch first) and by rising address in the extended build.
    int below = 0, a = 0;
    eachStretch([&](size_t slot, size_t length, bool fillins) {
        auto* lowest = reinterpret_cast<MatrixElement*>(const_cast<char*>(base) + slot * 8);
        const int n = static_cast<int>(length);
        const int r = kClearStep > 0 ? a : runs - 1 - a;
        if (kClearStep > 0) {
            matrix->ClearRunFirst[r] = below;
            matrix->ClearRunStart[r] = lowest;
        } else {
            matrix->ClearRunFirst[r] = count - below - n;
            matrix->ClearRunStart[r] = lowest + (n - 1);
        }
        matrix->ClearRunFillin[r] = fillins ? 1 : 0;
        below += n;
        a++;
    });
    spFree(marks);
    matrix->ClearRunFirst[runs] = count;
    matrix->ClearRuns = runs;
    matrix->ClearCount = count;
}

namespace {

// Zeroes the elements lo .. hi (addresses ascending), real parts or both parts.
void ClearStretch(MatrixElement* lo, MatrixElement* hi, bool both) {
    if (both) {
        for (MatrixElement* e = lo; e <= hi; e++) {
            e->Real = 0.0;
            e->Imag = 0.0;
        }
    } else {
        for (MatrixElement* e = lo; e <= hi; e++) e->Real = 0.0;
    }
}

}  // namespace

void spClearElements(MatrixFrame* matrix, int first, int count) {
    if (first < 0 || count < 0 || first > matrix->ClearCount - count) {
        SpiceInternalError(kErrBadClearSlice);
        return;
    }
    if (count == 0) return;
    // A slice leaves the rest as they are: they hold the factor first.
    spcWriteFactor(matrix);
    const bool both = matrix->Complex || matrix->PreviousMatrixWasComplex;
    // The run that holds entry `first`, then run by run to the end of the slice.
    const int* runFirst = matrix->ClearRunFirst;
    int r = static_cast<int>(std::upper_bound(runFirst, runFirst + matrix->ClearRuns, first) - runFirst) - 1;
    const int end = first + count;
    for (int at = first; at < end; r++) {
        const int stop = std::min(end, runFirst[r + 1]);
        MatrixElement* start = matrix->ClearRunStart[r];
        MatrixElement* a = start + kClearStep * (at - runFirst[r]);
        MatrixElement* b = start + kClearStep * (stop - 1 - runFirst[r]);
        ClearStretch(std::min(a, b), std::max(a, b), both);
        at = stop;
    }
}

void spClear(MatrixFrame* matrix) {
    // Every value is overwritten: a factor not yet written in is not needed.
    matrix->FactorUnwritten = 0;
    if (matrix->ClearCount == 0) CompileClearList(matrix);
    // The slices of the sorted list are disjoint, so several threads may clear them at once.
    // Leaving out the runs that hold zero already takes most of the work away: the rest is
    // cleared on the calling thread.
    const bool both = matrix->Complex || matrix->PreviousMatrixWasComplex;
    const uint8_t* skip = both ? nullptr : spcSkippableRuns(matrix);
    if (!matrix->FillinRunsZero) skip = nullptr;
    if (skip) {
        spcNoteRunsLeftOut(matrix, skip, nullptr);
        NspClearThreads = 1;
        for (int r = 0; r < matrix->ClearRuns; r++) {
            if (skip[r]) continue;
            MatrixElement* lowest = spcClearRunLowest(matrix, r);
            ClearStretch(lowest, lowest + (matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r] - 1), false);
        }
    } else if (spClearOnThreads) {
        spClearOnThreads(matrix);
    } else {
        NspClearThreads = 1;
        spClearElements(matrix, 0, matrix->ClearCount);
    }
    matrix->FillinRunsZero = 1;
    matrix->Error = 0;
    matrix->SingularRow = 0;
    matrix->SingularCol = 0;
    matrix->TrashCan.Real = 0.0;
    matrix->TrashCan.Imag = 0.0;
    matrix->PreviousMatrixWasComplex = matrix->Complex;
}

bool spClearToValues(MatrixFrame* matrix, const Real* values, bool zeroOnFillins) {
    if (matrix->ClearCount == 0 || matrix->Complex || matrix->PreviousMatrixWasComplex)
        return false;
    matrix->FactorUnwritten = 0;
    // Where the values are zero, the runs that hold zero already are left as they are.
    const uint8_t* skip = spcSkippableRuns(matrix);
    if (!zeroOnFillins || !matrix->FillinRunsZero) skip = nullptr;
    if (skip) spcNoteRunsLeftOut(matrix, skip, values);
    matrix->FillinRunsZero = zeroOnFillins;
    const int* runFirst = matrix->ClearRunFirst;
    // Each stretch is set in ascending address order (the values run the other way in the
    // double build), the direction in which the processor's prefetch brings in the element
    // lines ahead. Four at a time as far as they go: the values and elements are then
    // counted once for four stores.
    constexpr int d = kClearStep;
    for (int r = 0; r < matrix->ClearRuns; r++) {
        if (skip && skip[r]) continue;
        int n = runFirst[r + 1] - runFirst[r];
        MatrixElement* e = spcClearRunLowest(matrix, r);
        int i = d > 0 ? runFirst[r] : runFirst[r + 1] - 1;
        for (; n >= 4; n -= 4, i += 4 * d, e += 4) {
            e[0].Real = values[i];
            e[1].Real = values[i + d];
            e[2].Real = values[i + 2 * d];
            e[3].Real = values[i + 3 * d];
        }
        for (; n > 0; n--, i += d, e++) e->Real = values[i];
    }
    matrix->Error = 0;
    matrix->SingularRow = 0;
    matrix->SingularCol = 0;
    matrix->TrashCan.Real = 0.0;
    matrix->TrashCan.Imag = 0.0;
    return true;
}

#if defined(__x86_64__) && !CORVENA_EXTENDED
static_assert(offsetof(MatrixElement, Imag) == offsetof(MatrixElement, Real) + sizeof(double),
              "the two parts of an element lie side by side");
#endif

bool spClearToComplexValues(MatrixFrame* matrix, const Real* values, Real trash) {
    if (matrix->ClearCount == 0 || !(matrix->Complex || matrix->PreviousMatrixWasComplex))
        return false;
    matrix->FactorUnwritten = 0;
    matrix->FillinRunsZero = 0;
    const int* runFirst = matrix->ClearRunFirst;
    constexpr int d = kClearStep;
    for (int r = 0; r < matrix->ClearRuns; r++) {
        MatrixElement* e = spcClearRunLowest(matrix, r);
        const int n = runFirst[r + 1] - runFirst[r];
        for (int k = 0, i = d > 0 ? runFirst[r] : runFirst[r + 1] - 1; k < n; k++, i += d, e++) {
#if defined(__x86_64__) && !CORVENA_EXTENDED
            // Both parts in one store.
            _mm_storeu_pd(&e->Real, _mm_set_sd(values[i]));
#else
            e->Real = values[i];
            e->Imag = 0.0;
#endif
        }
    }
    matrix->Error = 0;
    matrix->SingularRow = 0;
    matrix->SingularCol = 0;
    matrix->TrashCan.Real = trash;
    matrix->TrashCan.Imag = 0.0;
    matrix->PreviousMatrixWasComplex = matrix->Complex;
    return true;
}

void spClearListValues(const MatrixFrame* matrix, Real* values) {
    spcWriteFactor(const_cast<MatrixFrame*>(matrix));
    const int* runFirst = matrix->ClearRunFirst;
    for (int r = 0; r < matrix->ClearRuns; r++) {
        const MatrixElement* e = matrix->ClearRunStart[r];
        for (int i = runFirst[r]; i < runFirst[r + 1]; i++, e += kClearStep) values[i] = e->Real;
    }
}

void spWhereSingular(MatrixFrame* matrix, int* row, int* col) {
    if (matrix->Error == 8) {
        *row = matrix->SingularRow;
        *col = matrix->SingularCol;
    } else {
        *row = *col = 0;
    }
}

void spStripFills(MatrixFrame* matrix) {
    spcWriteFactor(matrix);
    matrix->StructureEpoch++;
    if (matrix->Fillins == 0) return;
    matrix->NeedsOrdering = 1;
    matrix->Fillins = 0;
    // Every block in use up to the last one: its fill-ins are marked and unlinked.
    for (sFillinListNode* n = matrix->FirstFillinListNode; n; n = n->Next) {
        for (int i = 0; i < n->NumberOfFillinsInList; i++) n->pFillinList[i].Row = 0;
        if (n == matrix->LastFillinListNode) break;
    }
    sFillinListNode* node = matrix->FirstFillinListNode;
    matrix->LastFillinListNode = node;
    matrix->NextAvailFillin = node->pFillinList;
    matrix->FillinsRemaining = node->NumberOfFillinsInList;
    UnlinkMarked(matrix);
    matrix->ClearCount = 0;
}

void spDeleteRowAndCol(MatrixFrame* matrix, int row, int col) {
    spcWriteFactor(matrix);
    matrix->StructureEpoch++;
    if (row < 1 || col < 1 || row > matrix->AllocatedExtSize || col > matrix->AllocatedExtSize ||
        matrix->ExtToIntRowMap[row] < 1 || matrix->ExtToIntColMap[col] < 1) {
        SpiceInternalError(kErrUnknownIndex);
        return;
    }
    if (!matrix->RowsLinked) spcLinkRows(matrix);
    int r = matrix->ExtToIntRowMap[row];
    int c = matrix->ExtToIntColMap[col];
    int last = matrix->Size;
    spcRowExchange(matrix, r, last);
    spcColExchange(matrix, c, last);
    if (r == c) {
        std::swap(matrix->Diag[r], matrix->Diag[last]);
    } else {
        matrix->Diag[r] = FindDiagInCol(matrix, r);
        matrix->Diag[c] = FindDiagInCol(matrix, c);
    }
    // Unlink the last row from the columns and the last column from the rows.
    for (MatrixElement* e = matrix->FirstInRow[last]; e; e = e->NextInRow) {
        ElementLink* pp = &matrix->FirstInCol[e->Col];
        while (*pp && *pp != e) pp = &(*pp)->NextInCol;
        if (*pp) *pp = e->NextInCol;
    }
    for (MatrixElement* e = matrix->FirstInCol[last]; e; e = e->NextInCol) {
        ElementLink* pp = &matrix->FirstInRow[e->Row];
        while (*pp && *pp != e) pp = &(*pp)->NextInRow;
        if (*pp) *pp = e->NextInRow;
    }
    matrix->Size--;
    matrix->CurrentSize--;
    matrix->Diag[last] = nullptr;
    matrix->FirstInRow[last] = nullptr;
    matrix->FirstInCol[last] = nullptr;
    matrix->ExtToIntRowMap[row] = -1;
    matrix->ExtToIntColMap[col] = -1;
    matrix->NeedsOrdering = 1;
    matrix->ClearCount = 0;
}

void LoadGmin(MatrixFrame* matrix, Real gmin) {
    if (gmin == 0.0) return;
    spcWriteFactor(matrix);
    for (int i = matrix->Size; i >= 1; i--)
        if (matrix->Diag[i]) matrix->Diag[i]->Real += gmin;
}

MatrixElement* SMPfindElt(MatrixFrame* matrix, int row, int col, int create) {
    if (IndexOutOfRange(row) || IndexOutOfRange(col)) {
        SpiceInternalError(kErrBadIndex);
        return nullptr;
    }
    spcWriteFactor(matrix);
    // The extended build's look-up never creates an element.
    if (create && !Build::kExtended)
        return reinterpret_cast<MatrixElement*>(spGetElement(matrix, row, col));
    if (row == 0 || col == 0) return &matrix->TrashCan;
    if (row > matrix->AllocatedExtSize || col > matrix->AllocatedExtSize) return nullptr;
    int r = matrix->ExtToIntRowMap[row];
    int c = matrix->ExtToIntColMap[col];
    if (r < 1 || c < 1) return nullptr;
    if (r == c && matrix->Diag[r]) return HandedOut(matrix, matrix->Diag[r]);
    return HandedOut(matrix, spcFindElementInCol(matrix, &matrix->FirstInCol[c], r, c, 0));
}

int SMPcZeroCol(MatrixFrame* matrix, int col) {
    if (IndexOutOfRange(col)) {
        SpiceInternalError(kErrBadIndex);
        return matrix->Error;
    }
    int c = KnownCol(matrix, col);
    if (c < 1) return matrix->Error;
    spcWriteFactor(matrix);
    matrix->FillinRunsZero = 0;
    for (MatrixElement* e = matrix->FirstInCol[c]; e; e = e->NextInCol) {
        e->Real = 0.0;
        e->Imag = 0.0;
    }
    return matrix->Error;
}

int SMPcAddCol(MatrixFrame* matrix, int accumCol, int addCol) {
    if (IndexOutOfRange(accumCol) || IndexOutOfRange(addCol)) {
        SpiceInternalError(kErrBadIndex);
        return matrix->Error;
    }
    if (accumCol == 0 || addCol == 0) return matrix->Error;
    spcWriteFactor(matrix);
    matrix->FillinRunsZero = 0;
    int ca = KnownCol(matrix, addCol);
    if (ca < 1) return matrix->Error;
    // The accumulating column is numbered when it is new.
    EnlargeExtMaps(matrix, accumCol);
    if (accumCol > matrix->ExtSize) matrix->ExtSize = accumCol;
    NumberExternal(matrix, accumCol, matrix->ExtToIntColMap);
    int acc = matrix->ExtToIntColMap[accumCol];
    ElementLink* last = &matrix->FirstInCol[acc];
    for (MatrixElement* e = matrix->FirstInCol[ca]; e; e = e->NextInCol) {
        MatrixElement* target = spcFindElementInCol(matrix, last, e->Row, acc, 1);
        target->Real += e->Real;
        target->Imag += e->Imag;
        last = &target->NextInCol;
    }
    return matrix->Error;
}

}  // namespace SPICE_NS
