// The sparse matrix of the circuit equations: records and every public operation.
//
// One MatrixFrame per circuit. Devices ask spGetElement for the address of each position they
// stamp during setup and keep it until spDestroy: elements never move. Per solution point the
// caller runs spClear, the load, LoadGmin, spFactor (or spOrderAndFactor) and a solve.
//
// Indices: callers use external equation numbers (0 is ground, 1.. the equations); the matrix
// renumbers them internally (1-based) and records the pivot order in the four maps. A row or
// column 0 request yields the trash element, whose value is never part of the equations.
//
// Error codes returned and left in Error: 0 success (also after a small pivot), 8 singular.
#pragma once

#include "spice/precision.h"
#include "spice/shared/run/threadcounts.h"

#include <cstddef>
#include <cstdint>

namespace SPICE_NS {

struct MatrixElement;

// A link to an element in 32 bits: the distance from the link itself to the element, in units
// of 4 bytes, or 0 for none. Links live only in the matrix arena (the elements' own and the
// list heads), whose data part is at most 8 GiB, so every distance fits; an element never
// starts where a link lies, so no link reaches distance 0. A link is read and written as an
// element pointer and is never copied as it stands (a copy elsewhere would point elsewhere).
class ElementLink {
public:
    ElementLink() = default;
    ElementLink(const ElementLink&) = delete;
    ElementLink& operator=(const ElementLink& other) { return *this = other.get(); }
    inline ElementLink& operator=(MatrixElement* e);
    inline MatrixElement* get() const;
    operator MatrixElement*() const { return get(); }
    MatrixElement* operator->() const { return get(); }

private:
    int32_t distance_;
};

// One stored position. Field order is fixed: callers receive &Real and reach the imaginary
// part as the next Real.
struct MatrixElement {
    SPICE_NS::Real Real;  // value; after factoring the factor's value (a pivot holds 1/pivot)
    SPICE_NS::Real Imag;  // imaginary part, used in complex mode
    int32_t Row;          // internal row (1-based); 0 marks a stripped fill-in
    int32_t Col;          // internal column; valid once the rows are linked
    ElementLink NextInRow;  // next element to the right (increasing Col)
    ElementLink NextInCol;  // next element below (increasing Row)
};

inline ElementLink& ElementLink::operator=(MatrixElement* e) {
    distance_ = e ? static_cast<int32_t>((reinterpret_cast<char*>(e) -
                                          reinterpret_cast<char*>(this)) / 4)
                  : 0;
    return *this;
}

inline MatrixElement* ElementLink::get() const {
    char* self = const_cast<char*>(reinterpret_cast<const char*>(this));
    return distance_ ? reinterpret_cast<MatrixElement*>(self + ptrdiff_t(distance_) * 4) : nullptr;
}

// Exchanges the targets of two links.
inline void SwapLinks(ElementLink& a, ElementLink& b) {
    MatrixElement* t = a;
    a = b.get();
    b = t;
}

// One block of fill-in elements.
struct sFillinListNode {
    MatrixElement* pFillinList;  // the block
    int NumberOfFillinsInList;
    sFillinListNode* Next;
};

// One entry of the allocation list; records come in blocks, the first record of each block
// records the block itself.
struct sAllocationRecord {
    void* AllocatedPtr;
    sAllocationRecord* NextRecord;
};

// The address-space region that holds the frame, every element and Intermediate. It is
// reserved whole at creation and committed as it grows. Its first CodeReserved bytes
// are kept inaccessible for generated factor and solve code: code placed there reaches every
// datum within the first 2 GiB of the region with a 32-bit RIP-relative displacement, and no
// data depends on where the C library puts small blocks. Released whole by spDestroy.
struct sMatrixArena {
    char* Base;                // start of the data part (CodeBase + CodeReserved)
    std::size_t Reserved;      // bytes reserved for data from Base
    std::size_t Committed;     // bytes readable and writable from Base
    std::size_t Used;          // bytes handed out from Base
    char* CodeBase;            // start of the whole region and of the code part
    std::size_t CodeReserved;  // bytes of the code part (inaccessible until code is made)
};

struct MatrixFrame {
    SPICE_NS::Real AbsThreshold;   // absolute pivot threshold; set by each ordering
    int AllocatedSize;             // capacity of the internal arrays (at least 128)
    int AllocatedExtSize;          // capacity of the external-to-internal maps
    int Complex;                   // factor and solve as complex (set by the caller)
    int CurrentSize;               // internal indices handed out so far
    MatrixElement** Diag;          // [0..AllocatedSize] diagonal element of each row, or null
    int Error;                     // 0 or 8 (singular); above 6 is fatal for a factorisation
    int ExtSize;                   // largest external index seen
    int* ExtToIntColMap;           // [0..AllocatedExtSize], -1 when not numbered, [0] = 0
    int* ExtToIntRowMap;           // [0..AllocatedExtSize], -1 when not numbered, [0] = 0
    int Fillins;                   // fill-ins made by the factorisation
    ElementLink* FirstInCol;       // [0..AllocatedSize] head of each column list (in the arena)
    ElementLink* FirstInRow;       // [0..AllocatedSize] head of each row list (once linked)
    SPICE_NS::Real* Intermediate;  // 2 x (Size + 1) scratch values (in the arena)
    int InternalVectorsAllocated;  // Intermediate and the Markowitz arrays exist
    int* IntToExtColMap;           // [0..AllocatedSize] internal column to external
    int* IntToExtRowMap;           // [0..AllocatedSize] internal row to external
    int* MarkowitzRow;             // [0..Size] other elements in the row, active submatrix
    int* MarkowitzCol;             // [0..Size] other elements in the column, active submatrix
    int64_t* MarkowitzProd;        // [0..Size+1] products; two spare slots for the search
    int NeedsOrdering;             // the next factorisation must order
    int Partitioned;               // the recorded and generated code belongs to this ordering
    int PreviousMatrixWasComplex;  // last loaded in complex mode: a clear also zeroes Imag
    SPICE_NS::Real RelThreshold;   // relative pivot threshold (0.001 at creation)
    int RowsLinked;                // row lists and Col fields are built
    int SingularCol;               // external column of a singular pivot, else 0
    int SingularRow;               // external row of a singular pivot, else 0
    int Singletons;                // zero Markowitz products in the active submatrix
    int Size;                      // internal rows and columns in use
    MatrixElement TrashCan;        // target of every stamp into row or column 0
    sAllocationRecord* TopOfAllocationList;
    int RecordsRemaining;
    MatrixElement* NextAvailElement;
    int ElementsRemaining;
    MatrixElement* NextAvailFillin;
    int FillinsRemaining;
    sFillinListNode* FirstFillinListNode;
    sFillinListNode* LastFillinListNode;
    int ClearCount;                // entries in the clear list; 0 means rebuild it
    sMatrixArena Arena;            // where the frame, the elements and Intermediate live
    // Ordering scratch, valid while FingerStep (the ordering's present step) is nonzero:
    // ColFinger[j] is the element of column j in the last finished row (null when none). The
    // ordering keeps each column's finished rows first, up to the finger, and its active rows
    // after it in any order, and its rows in any order (see spfactor.cpp).
    MatrixElement** ColFinger;
    int FingerStep;
    // Also while an ordering runs: ColBiggest[j] is what FindBiggestInColExclude gives for the
    // diagonal of column j at the present step, while ColBiggestKnown[j] is set. The searches
    // ask it of the same unchanged columns step after step; a column's entry is dropped when
    // an elimination changes or finishes one of its elements, and every entry when an
    // exchange moves a diagonal off its column.
    SPICE_NS::Real* ColBiggest;
    uint8_t* ColBiggestKnown;
    // Set while an ordering has renumbered elements or added fill-ins, whose lists are then
    // out of order until the ordering ends and relinks them.
    int ListsOutOfOrder;
    // The last ordering that kept the order and the structure: what it started from and what
    // it gave (owned; see spOrderAndFactor).
    struct sOrderingMemo* Memo;
    // The smallest magnitude that passed the absolute pivot threshold in the present (or last)
    // ordering, and the largest that failed it.
    SPICE_NS::Real AbsPassedLeast;
    SPICE_NS::Real AbsFailedMost;
    // The clear list: every element, sorted by address, held as its stretches of consecutive
    // elements. Run r holds the entries ClearRunFirst[r] .. from the element ClearRunStart[r]
    // on, down in the double build (whose list is sorted by falling address) and up in the
    // extended build (rising address), and ClearRunFirst[ClearRuns] is ClearCount. The clear
    // sweeps each stretch in address order.
    int ClearRuns;
    int* ClearRunFirst;
    MatrixElement** ClearRunStart;
    // Per run of the clear list: 1 when it lies in the fill-in blocks (a run holds fill-ins
    // only or none; made with the list).
    uint8_t* ClearRunFillin;
    // The runs that the clear, the memo's comparison and its record may pass over while
    // FillinRunsZero holds (see spcSkippableRuns): fill-in runs that hold no diagonal (which a
    // Gmin load writes), none while a look-up has handed out a fill-in. Made for the
    // StructureEpoch SkipEpoch while SkipRunsMade; SkipVersion counts the sets made (a memo's
    // record of zeros names the set it holds them for); null when no run is worth passing over.
    uint8_t* ClearRunSkip;
    int SkipRunsMade;
    uint64_t SkipEpoch;
    uint64_t SkipVersion;
    // Every element of the runs in ClearRunSkip holds +0.0 (set by the clears, dropped by
    // every other write that can reach them: a factorisation in the elements, a column
    // operation, writing the memo's factor in).
    int FillinRunsZero;
    // A look-up has returned a fill-in: a caller may write it, so no run is passed over.
    int FillinsReached;
    // Counts the changes of the structure or the order (a new element, a linking of the rows,
    // an exchange, a strip, a deletion, a preordering swap): what the memo of the orderings
    // made of the structure holds while it does not move.
    uint64_t StructureEpoch;
    // Building: while BuildGen holds (BuildEpoch is the StructureEpoch that spGetElement
    // left; any other change of the structure moves BuildGen on), BuildFinger[j] holds the
    // elements of column j that spGetElement found or made last and of the largest row it
    // found or made there (valid while its Gen is BuildGen), and BuildTable holds
    // every element it found or made since an ordering last gave the table back, by position
    // (open addressing, BuildTableSize slots, a power of two). A look-up is then one probe for a known element and a few steps from a
    // finger for a new one: a node shared by many devices costs what its elements do.
    struct sBuildFinger {
        MatrixElement* Last;
        MatrixElement* Highest;
        uint64_t Gen;
    };
    sBuildFinger* BuildFinger;  // [0..BuildFingerSize]
    int BuildFingerSize;
    MatrixElement** BuildTable;
    size_t BuildTableSize;
    size_t BuildTableUsed;
    uint64_t BuildEpoch;
    uint64_t BuildGen;
    // Set when a factorisation by the ordering memo has left its factor in the memo alone:
    // the elements still hold the values it was made from. Every reader of element values
    // writes the factor in first (spcWriteFactor); a clear, which overwrites every value,
    // drops it instead.
    int FactorUnwritten;
    // The lists that the real test of the pivots after a refactorisation reads (spSmallPivot),
    // made for one structure and order; null until it first runs.
    struct sPivotCheck* PivotCheck;
    // The same test made by the refactorisation that carried the forward sweep along
    // (spcFactorSolveRecorded), which reads every value below each pivot anyway: 0 when every
    // step passed at the relative threshold SweptPivotRel, -1 when one failed (a walk finds
    // which), while SweptPivotHeld says the elements still hold that factor. Every
    // factorisation lets it go (spcForgetKeptFactor).
    int SweptPivotHeld;
    int SweptSmallPivot;
    SPICE_NS::Real SweptPivotRel;
};

// Creation and destruction. A negative size is internal error 150.
MatrixFrame* spCreate(int size, int complex);
void spDestroy(MatrixFrame* matrix);

// Building. A negative (or absurdly large) index is internal error 151 and yields the trash
// element; no write lands outside the matrix.
SPICE_NS::Real* spGetElement(MatrixFrame* matrix, int row, int col);
void spClear(MatrixFrame* matrix);
// Zeroes the clear list's entries first .. first+count-1; the per-thread body of spClear. A slice outside
// the list is internal error 154.
void spClearElements(MatrixFrame* matrix, int first, int count);
// Counts the clear lists made in any matrix: a value kept per clear-list entry stays valid
// while it does not move.
uint64_t spClearListEpoch();
// Like spClear of a real matrix, but sets the entries of the clear list to values[0 ..
// ClearCount-1] (clear-list order) instead of zero. False, and nothing done, when the list is
// not made or the matrix is or was complex.
// zeroOnFillins: values[] holds +0.0 at every entry of the fill-in runs (see
// spValuesZeroOnFillins); the clear then need not write the runs that hold zero already.
bool spClearToValues(MatrixFrame* matrix, const SPICE_NS::Real* values, bool zeroOnFillins);
// Whether values[0 .. ClearCount-1] (clear-list order) holds +0.0 at every entry of the
// clear list's fill-in runs.
bool spValuesZeroOnFillins(const MatrixFrame* matrix, const SPICE_NS::Real* values);

// The real parts of the clear list's entries, in its order.
void spClearListValues(const MatrixFrame* matrix, SPICE_NS::Real* values);
// Like spClear of a matrix whose clear sets both parts (it is or was complex), but sets the
// real parts of the clear list's entries to values[0 .. ClearCount-1] (clear-list order) and
// the imaginary parts to zero, and the trash element's real part to trash. False, and
// nothing done, when the list is not made or the clear would leave the imaginary parts.
bool spClearToComplexValues(MatrixFrame* matrix, const SPICE_NS::Real* values,
                            SPICE_NS::Real trash);
// The clear over several threads, installed by the thread pool when it is linked in (it
// chooses NspClearThreads and cuts the clear list into slices); while it is null, spClear
// clears the whole list on the calling thread.
extern void (*spClearOnThreads)(MatrixFrame* matrix);
void spWhereSingular(MatrixFrame* matrix, int* row, int* col);
void spStripFills(MatrixFrame* matrix);
void spDeleteRowAndCol(MatrixFrame* matrix, int row, int col);
void spMNA_Preorder(MatrixFrame* matrix);
void LoadGmin(MatrixFrame* matrix, SPICE_NS::Real gmin);
MatrixElement* SMPfindElt(MatrixFrame* matrix, int row, int col, int create);
int SMPcZeroCol(MatrixFrame* matrix, int col);
int SMPcAddCol(MatrixFrame* matrix, int accumCol, int addCol);

// Ordering and factorisation.
int spOrderAndFactor(MatrixFrame* matrix, SPICE_NS::Real* rhs, SPICE_NS::Real relThreshold,
                     SPICE_NS::Real absThreshold, int diagPivoting);
int spFactor(MatrixFrame* matrix);
// spFactor of a complex matrix and, when it succeeds, SolveComplexMatrix of (re, im), with the
// same results; the recorded forms run the forward sweep along with the refactorisation.
// A failed factor leaves (re, im) as they were.
int spFactorSolveComplex(MatrixFrame* matrix, SPICE_NS::Real* re, SPICE_NS::Real* im);
// Two loads of one complex matrix factored and solved together: after the first load
// spKeepComplexValues copies the matrix's values aside (false when it cannot); after the
// second, spFactorSolveComplexPair runs spFactorSolveComplex's pass over the kept values with
// (re0, im0) and over the matrix's own with (re1, im1), the two interleaved, each point's
// results bit for bit those of its own spFactorSolveComplex. Only while
// spFactorSolveComplexPairReady: the matrix's ordering has its fused pass made, none pending.
// Returns 0, 8 (singular; *failed is 0 or 1, the point whose pivot was zero, SingularRow and
// SingularCol its position) or -1 (nothing kept for this matrix, or not ready: nothing ran).
// After a failure the matrix and both right-hand sides must be loaded again.
bool spFactorSolveComplexPairReady(MatrixFrame* matrix);
bool spKeepComplexValues(MatrixFrame* matrix);
int spFactorSolveComplexPair(MatrixFrame* matrix, SPICE_NS::Real* re0, SPICE_NS::Real* im0,
                             SPICE_NS::Real* re1, SPICE_NS::Real* im1, int* failed);
// spFactor of a real matrix and, when it succeeds, spSolve of rhs, with the same results; once
// the recorded forms of both have been chosen, the forward sweep runs along with the
// refactorisation. A failed factor leaves rhs as it was. The one pass tests the pivots for
// spSmallPivot as it sweeps unless `testPivots` says that no test will be asked of this
// factor (the walk then tests it if one is).
int spFactorSolve(MatrixFrame* matrix, SPICE_NS::Real* rhs, bool testPivots = true);
// After a real factorisation: the first step whose pivot is not above the relative threshold
// of the last ordering times the largest value eliminated below it, or 0 when every pivot is.
// A refactorisation keeps the pivots of its ordering whatever their values have become; one
// that has fallen to the rounding of its column's values gives a solution of rounding noise,
// which a Newton iteration can take for its fixed point.
int spSmallPivot(MatrixFrame* matrix);

// True when every element of the matrix is a finite number.
bool spAllFinite(const MatrixFrame* matrix);
// The elements of the matrix by external row and column, as they are: called before
// the matrix is factored, the matrix that a residual of its solution is formed with. They
// come column by column in the internal order, down each column. Returns how many there
// are; a capacity that holds them all receives them all. With `where`, notes
// where each value lies: valid while the matrix's StructureEpoch holds, so that a caller
// that takes the elements again and again reads the values alone. With `nonzero`, the
// elements that hold zero are left out (the fill-ins, which no load writes, are most of a
// factored matrix's elements and add nothing to a residual).
struct spEntry {
    int row, col;
    SPICE_NS::Real value;
};
size_t spTakeElements(const MatrixFrame* matrix, spEntry* out, size_t capacity,
                      const SPICE_NS::Real** where = nullptr, bool nonzero = false);

// Solving, in place; vectors are indexed by external equation number, entry 0 untouched.
void spSolve(MatrixFrame* matrix, SPICE_NS::Real* rhs);
void SolveComplexMatrix(MatrixFrame* matrix, SPICE_NS::Real* re, SPICE_NS::Real* im);
void SolveComplexTransposedMatrix(MatrixFrame* matrix, SPICE_NS::Real* re, SPICE_NS::Real* im);

// Recorded and generated factor and solve code for the present ordering (spcompile.h).
void spPartition(MatrixFrame* matrix);

}  // namespace SPICE_NS

#include "spice/sparse/spcompile.h"
