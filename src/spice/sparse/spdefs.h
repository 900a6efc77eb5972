// Internal operations of the sparse matrix, shared by its source files only.
#pragma once

#include "spice/precision.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

namespace SPICE_NS {

// Pool sizes: 128 elements per allocated row and 64 fill-ins per allocated row at creation,
// then element blocks of 1024; allocation-list records in blocks of 1024.
constexpr int kMinimumAllocatedSize = 128;
constexpr int kElementsPerRowAtCreation = 128;
constexpr int kFillinsPerRowAtCreation = 64;
constexpr int kElementsPerAllocation = 1024;
constexpr int kRecordsPerAllocation = 1024;
// Expansion factor of the internal and external arrays.
constexpr int kExpansionFactor = 2;
// Tie-breaking in the pivot searches stops after this many ties per unit of Markowitz product.
constexpr int kTiesMultiplier = 5;
// Largest external index accepted: the maps hold index + 1 ints and double when they grow.
constexpr int kMaxExternalIndex = 1 << 28;
constexpr int64_t kLargestLong = INT64_MAX;

// Internal error numbers raised here.
enum : int {
    kErrNegativeSize = Build::ErrorNumber(150, 145),     // spCreate with a negative size
    kErrBadIndex = 151,         // a negative or absurdly large row or column
    kErrUnknownIndex = 152,     // a row or column the matrix does not know
    kErrNotFactored = 153,      // a solve before any factorisation, or a null vector
    kErrBadClearSlice = 154,    // a clear slice outside the clear list
};

// The solver's heap blocks, through the common tmalloc/trealloc (foundation/miscutil.h):
// zero-filled, never null for a nonzero size, the program ends when memory runs out;
// spRealloc zeroes what grows (oldBytes only states the caller's view of the block).
void* spMalloc(size_t bytes);
void* spRealloc(void* block, size_t oldBytes, size_t newBytes);
void spFree(void* block);

// Arena of the frame: 16-byte aligned, zero-filled blocks that live until spDestroy.
void* spcArenaAlloc(MatrixFrame* matrix, size_t bytes);
// Hands the arena's committed pages past its last allocation back to the system (they read
// as zero when next touched).
void spcArenaGiveBackTail(MatrixFrame* matrix);

void RecordAllocation(MatrixFrame* matrix, void* block);
MatrixElement* spcGetElement(MatrixFrame* matrix);
MatrixElement* spcGetFillin(MatrixFrame* matrix);
MatrixElement* spcFindElementInCol(MatrixFrame* matrix, ElementLink* lastAddr, int row,
                                   int col, int createIfMissing);
MatrixElement* spcCreateElement(MatrixFrame* matrix, int row, int col, ElementLink* lastAddr,
                                int fillin);
void spcLinkRows(MatrixFrame* matrix);
// Calls f(e, i) for the elements e of the lists heads[i], i = hi down to lo, each list in its
// order. A list's walk is a chain of dependent loads: four lists are walked side by side and
// their elements gathered before f sees them, so that the loads of four are in flight
// together. f may change any link but the lists' own (Next).
template <ElementLink MatrixElement::*Next, class F>
void spcEachInListsDown(ElementLink* heads, int hi, int lo, F&& f) {
    std::vector<MatrixElement*> seg[4];
    for (int i = hi; i >= lo; i -= 4) {
        const int n = std::min(4, i - lo + 1);
        MatrixElement* e[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int q = 0; q < n; q++) {
            e[q] = heads[i - q];
            seg[q].clear();
        }
        while (e[0] || e[1] || e[2] || e[3])
            for (int q = 0; q < 4; q++)
                if (e[q]) {
                    seg[q].push_back(e[q]);
                    e[q] = e[q]->*Next;
                }
        for (int q = 0; q < n; q++)
            for (MatrixElement* x : seg[q]) f(x, i - q);
    }
}
// Gives back the building table and fingers (a later spGetElement makes them again as it
// looks elements up).
void spcReleaseBuildTable(MatrixFrame* matrix);
// The address step from one entry of the clear list to the next within a run.
constexpr int kClearStep = Build::kExtended ? 1 : -1;
// The element of clear run r (of ClearRunStart) at the lowest address.
MatrixElement* spcClearRunLowest(const MatrixFrame* matrix, int r);
// The run of the clear list that holds element e, or -1 (the list made).
int spcClearRunOf(const MatrixFrame* matrix, const MatrixElement* e);
// The clear list's runs that hold +0.0 while FillinRunsZero holds, made again when the
// structure or the order has moved since (which drops FillinRunsZero); null when none.
const uint8_t* spcSkippableRuns(MatrixFrame* matrix);
// The same without making them: null as well when they are not made for this structure.
inline const uint8_t* spcSkippableRunsMade(const MatrixFrame* matrix) {
    return matrix->SkipRunsMade && matrix->SkipEpoch == matrix->StructureEpoch ? matrix->ClearRunSkip
                                                                               : nullptr;
}
// Notes a pass that leaves the runs of skip (a set of spcSkippableRuns) out: counts it and,
// while spcCheckSkippedRuns, checks that they hold +0.0 in every element and values (when
// given) at every entry, counting a fault for each run that does not.
void spcNoteRunsLeftOut(const MatrixFrame* matrix, const uint8_t* skip, const SPICE_NS::Real* values);
// Off: every clear, comparison and record goes over every element (the passes over the
// fill-in runs that hold zero are kept).
extern bool spcSkipZeroFillins;
// On: every pass that leaves out the runs that hold zero first checks that they do (and that
// the values or the memo's record hold zero there), counting each run found otherwise.
extern bool spcCheckSkippedRuns;
extern std::atomic<uint64_t> spcSkippedRunFaults;
// Counts the passes (clears, comparisons, records) that left runs out.
extern std::atomic<uint64_t> spcPassesLeavingRunsOut;
// The element of entry j of the clear list (0 <= j < ClearCount).
MatrixElement* spcClearListEntry(const MatrixFrame* matrix, int j);
void EnlargeMatrix(MatrixFrame* matrix, int newSize);
void CompileClearList(MatrixFrame* matrix);
int compareAddr(const MatrixElement* a, const MatrixElement* b);
int CountTwins(MatrixFrame* matrix, int col, MatrixElement** ppTwin1, MatrixElement** ppTwin2);
void SwapCols(MatrixFrame* matrix, MatrixElement* pTwin1, MatrixElement* pTwin2);

void spcCreateInternalVectors(MatrixFrame* matrix);
void spcFreeOrderingMemo(MatrixFrame* matrix);
// Gives back the lists of spSmallPivot.
void spcFreePivotCheck(MatrixFrame* matrix);
// The bytes held by the parts of the ordering memo (capacities of its lists): name and size
// of each part, into parts[0 .. max-1]; returns the number of parts (for the benchmarks).
struct sMemoryPart {
    const char* name;
    size_t bytes;
};
int spcOrderingMemoParts(const MatrixFrame* matrix, sMemoryPart* parts, int max);
// How many full orderings of the matrix were made as a factorisation in the order that an
// ordering of the same start kept before (for the tests and benchmarks).
int spcKeptOrderings(const MatrixFrame* matrix);
// The largest list of update targets that the factorisation in a kept order keeps (4 MB;
// lowered by tests); a larger one goes by the stretches of rows of the factor's columns.
extern size_t spcKeptUpdateListBytes;
// Whether the factorisation in a kept order, and the memo's record of a start and its
// comparison with one, take their AVX2 forms (four values at a time, the same operations on
// each value in the same order): set at start-up where the double build runs on a processor
// with AVX2 (spcKeptAvx2Available), cleared by tests for the baseline forms.
extern bool spcKeptAvx2;
bool spcKeptAvx2Available();
// RealSubstitution through the position lists of the ordering memo, while the structure is
// the one the memo holds (an ordering kept it) and the memo's own copy of the factor is the
// matrix's factor; the same operations in the same order, on the copy column by column
// instead of a walk along the element lists. False, and nothing done, otherwise.
bool spcKeptSubstitution(MatrixFrame* matrix);
// Whether spcKeptSubstitution would solve with the present factor: the memo's copy is the
// matrix's factor, and the elements have not taken it yet.
bool spcKeptFactorServes(const MatrixFrame* matrix);
// Every factorisation but the memo's own calls this first: the elements will no longer hold
// the factor that the memo's solve would read in its place.
void spcForgetKeptFactor(MatrixFrame* matrix);
// Writes the memo's factor into the elements when a factorisation left it unwritten
// (FactorUnwritten): after it the elements hold the factor, as after any factorisation.
void spcWriteUnwrittenFactor(MatrixFrame* matrix);
inline void spcWriteFactor(MatrixFrame* matrix) {
    if (matrix->FactorUnwritten) spcWriteUnwrittenFactor(matrix);
}
void spcRowExchange(MatrixFrame* matrix, int row1, int row2);
void spcColExchange(MatrixFrame* matrix, int col1, int col2);
MatrixElement* CreateFillin(MatrixFrame* matrix, int row, int col);
void RealRowColElimination(MatrixFrame* matrix, MatrixElement* pivot);
void ComplexRowColElimination(MatrixFrame* matrix, MatrixElement* pivot);
Real FindLargestInCol(MatrixElement* element);
Real FindBiggestInColExclude(MatrixFrame* matrix, MatrixElement* element, int step);
// The first step of a complex refactorisation whose pivot is no longer above the relative
// threshold times the largest eliminated value below it, or 0 when every pivot is. The
// values are read `offset` bytes from the elements (another set of them in the arena's
// layout, or 0 for the matrix's own); the diagonal holds the reciprocal pivots.
int spcSmallComplexPivot(const MatrixFrame* matrix, ptrdiff_t offset);

// A link from which a walk down column col reaches the first element with Row >= row: the
// column finger when the ordering keeps one above that row, else the column head.
inline ElementLink* ColLinkAbove(MatrixFrame* m, int col, int row) {
    MatrixElement* f = m->FingerStep ? m->ColFinger[col] : nullptr;
    return (f && f->Row < row) ? &f->NextInCol : &m->FirstInCol[col];
}

inline Real ElementMag(const MatrixElement* e) { return std::fabs(e->Real) + std::fabs(e->Imag); }

// Complex reciprocal in place, the form that avoids overflow for either large part.
inline void CmplxReciprocal(Real& re, Real& im) {
    Real r;
    if ((re >= im && re > -im) || (re < im && re <= -im)) {
        r = im / re;
        re = 1.0 / (re + r * im);
        im = -r * re;
    } else {
        r = re / im;
        im = -1.0 / (im + r * re);
        re = -r * im;
    }
}

// The interpreted loops of the real refactorisation (column steps 2 to Size, Diag[1] already
// inverted; a zero pivot sets Error 8 and the singular position) and of the real forward and
// back substitution on Intermediate. The recorded and compiled forms must match them exactly.
void RealFactorColumns(MatrixFrame* matrix);
void RealSubstitution(MatrixFrame* matrix);
// The complex forward and back substitution on the pairs of Intermediate.
void ComplexSubstitution(MatrixFrame* matrix);

}  // namespace SPICE_NS
