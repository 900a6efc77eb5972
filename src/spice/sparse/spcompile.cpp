// Recorded and generated factor and solve code: the op-code lists, their interpreter, the mode
// switch points and the tuner that keeps the fastest form of each phase.
#include "spice/precision.h"
#include "spice/sparse/spcompile.h"

#include "spice/sparse/spcode.h"
#include "spice/sparse/spdefs.h"
#include "spice/shared/run/threadcounts.h"
#include "spice/spice/profiling.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace SPICE_NS {

int UICompileMatrix = 2;
// Records of the factor list up to which the double build keeps the list itself and
// generates code from it; a larger refactorisation is recorded in the interpreter's stream
// alone, made straight from the matrix. The list (24 bytes a record) and the code (about 20
// bytes an update) would hold several times the stream's memory (8 bytes an update), and at
// that size the stream is also the fastest form: each refactorisation is bound by the bytes it
// reads (the timing's choice on RC meshes: 0.53 million records, stream 2.1 ms against code
// 2.7 ms; 2.1 million, 10 against 18 ms). The extended build keeps the list, and makes its
// generated code from it.
long long spcListedFactorOpCodes = 1LL << 18;
// Above that limit, a refactorisation whose stream would outgrow the factor itself is done by
// columns from the factor's structure (the column form, below): on an RC mesh of 10^4 nodes
// (13.6 million records) the stream holds 125 MB, seven times the factor's elements, and each
// refactorisation reads all of it; the columns hold 10 MB.
double spcColumnsAboveMatrix = 1.0;
// Records above which an ordering gets no factor list and no stream (24 and about 8 bytes a
// record); the double build's column form, whose memory follows the factor's positions, may
// still serve it.
long long spcMaxFactorOpCodes = 1LL << 25;
// Records of the solve list above which no list is kept beside the generated code (the stream
// serves the op-code form): the code and the stream are made straight from the matrix, and
// the list only where the code cannot be; 24 bytes a record, 10.7 MB on that mesh.
long long spcListedSolveOpCodes = 1LL << 12;
long long spcSolveListsMade = 0;
long long spcListedFactorOpCodesBesideCode = 1LL << 12;
int spcComplexLeanSteps = 0;
int CompileMatrix1 = 0;
int CompileMatrix2 = 0;
sFactorOpCode* FactorOpCode = nullptr;
int NfactorOpCodes = 0;
unsigned char* ObjectCode = nullptr;
int NobjectCode = 0;
sSolveOpCode* SolveOpCode = nullptr;
int NsolveOpCodes = 0;
int Nphase1 = 0;
unsigned char* SolveObjectCode = nullptr;
int NsolveObjectCode = 0;
unsigned char RIPsegmentFault = 0;
double MatrixCompileTime0 = 1e308, MatrixCompileTime1 = 1e308, MatrixCompileTime2 = 1e308;
double MatrixSolveTime0 = 1e308, MatrixSolveTime1 = 1e308, MatrixSolveTime2 = 1e308;

// The timing profiles of the factor and the solve (cleared by the run, profiling.h).
sProfile FactorProfile, SolveProfile;

namespace {

// Records and code belong to the matrix they were made from; code of another matrix is
// never run on this one.
MatrixFrame* gFactorOwner = nullptr;
MatrixFrame* gSolveOwner = nullptr;

// What the present ordering has had made so far. The lists and code of an ordering are
// made when they are first of use: the factor lists by its first refactorisation, the solve
// lists by its second solve (an ordering whose one solve follows the ordering itself, as in
// each step of a Gmin or source stepping, never pays for them).
bool gFactorListsMade = false;
int gSolvesOfOrdering = 0;

// The op-code lists keep their storage between orderings (it is only given back with
// ClearMatrixObjectCode); FactorOpCode and SolveOpCode point into it while a list exists.
sFactorOpCode* gFactorStore = nullptr;
long long gFactorStoreSize = 0;
sSolveOpCode* gSolveStore = nullptr;
long long gSolveStoreSize = 0;

template <typename T>
T* Storage(T** store, long long* size, long long count) {
    if (count > *size) {
        void* grown = std::realloc(*store, size_t(count) * sizeof(T));
        if (!grown) return nullptr;
        *store = static_cast<T*>(grown);
        *size = count;
    }
    return *store;
}

// The interpreter's own form of each op-code list: a stream of 32-bit words in which an op 0
// and its op-1 records form one group, every address is the index of a Real counted from the
// arena's base (every element lives there), and a value that the preceding
// records have just computed is taken from a register instead of being read back from memory.
// The interpreter does the same operations in the same order as the list; it only spares the
// reload of what it has just stored, which on a chain of dependent steps (a ladder's pivots,
// one after the other) costs as much as the arithmetic itself. A list whose addresses do not
// fit in 32-bit indices gets no stream and is interpreted record by record.
//
// Factor stream, one group after the other:
//   op 0 with n op 1: [kind | n << 3] [a] [b] then n pairs [a] [b]
//   op 2:             [kind | kFromFirst?] [a] [step]
//   end:              [kFactorEnd]
// A pivot's last update is often the first op 1 of the group just before it (the element
// right below the previous pivot, first in its column): kFromFirst marks a pivot of kind
// kPivot whose value the real interpreter keeps from that op 1 (the complex one reads it
// from memory).
enum : uint32_t {
    kGroup = 0,         // op 0 reads a and b from memory
    kGroupFromPivot,    // b is the reciprocal the last op 2 stored
    kGroupFromLast,     // a is the value the last op 1 stored
    kGroupFromBoth,
    kPivot,             // op 2 reads a from memory
    kPivotFromLast,     // a is the value the last op 1 stored
    kFactorEnd,
};
constexpr uint32_t kFromFirst = 8;

uint32_t* gFactorStream = nullptr;   // valid while gFactorStreamMade
long long gFactorStreamSize = 0;
bool gFactorStreamMade = false;
uint32_t* gSolveStream = nullptr;
long long gSolveStreamSize = 0;
bool gSolveStreamMade = false;
int gSolveStreamRows = 0;
// The stream of a long solve stands for its op codes while the tuning measures them (its
// code is given back then).
bool gSolveStreamMeasured = false;

// Index of the Real at `address` from `base`, or false when it has none in 32 bits.
inline bool IndexOf(const Real* base, const Real* address, uint32_t* index) {
    auto from = reinterpret_cast<uintptr_t>(base), at = reinterpret_cast<uintptr_t>(address);
    if (at < from || (at - from) % sizeof(Real) != 0) return false;
    uintptr_t k = (at - from) / sizeof(Real);
    if (k > UINT32_MAX) return false;
    *index = static_cast<uint32_t>(k);
    return true;
}

inline Real* StreamBase(MatrixFrame* matrix) { return reinterpret_cast<Real*>(matrix->Arena.Base); }

// Makes the factor stream record by record, in the order of the op-code list: Add takes each
// record (false when its addresses have no 32-bit index), Finish closes the stream. The words
// are those that the list's records give, whether they come from the list or straight from the
// matrix.
class FactorStreamMaker {
public:
    FactorStreamMaker(MatrixFrame* matrix, uint32_t* w)
        : base_(StreamBase(matrix)), w_(w), pivotAt_(&matrix->Diag[1]->Real) {}

    bool Add(uint32_t op, const Real* ra, const Real* rb) {
        uint32_t a = 0, b = 0;
        if (!IndexOf(base_, ra, &a)) return false;
        if (op == 2) {
            CloseGroup();
            // What the registers hold: the last reciprocal (Diag[1] is inverted before the
            // list runs) and the last op-1 result, each with its address while memory still
            // holds that value.
            w_[n_++] = ra == lastAt_    ? kPivotFromLast
                       : ra == firstAt_ ? kPivot | kFromFirst
                                        : kPivot;
            firstAt_ = nullptr;
            w_[n_++] = a;
            w_[n_++] = static_cast<uint32_t>(reinterpret_cast<intptr_t>(rb));
            pivotAt_ = ra;
            if (lastAt_ == ra) lastAt_ = nullptr;
            return true;
        }
        if (!IndexOf(base_, rb, &b)) return false;
        if (op == 1) {
            if (head_ < 0) return false;
            w_[n_++] = a;
            w_[n_++] = b;
            if (ra == pivotAt_) pivotAt_ = nullptr;
            if (count_ == 0) firstAt_ = ra;
            lastAt_ = ra;
            count_++;
            return true;
        }
        if (op != 0) return false;
        CloseGroup();
        uint32_t kind = (rb == pivotAt_ ? kGroupFromPivot : kGroup) | (ra == lastAt_ ? 2u : 0u);
        if (ra == pivotAt_) pivotAt_ = nullptr;
        if (ra == lastAt_) lastAt_ = nullptr;
        firstAt_ = nullptr;
        head_ = n_;
        w_[n_++] = kind;
        w_[n_++] = a;
        w_[n_++] = b;
        return true;
    }

    void Finish() {
        CloseGroup();
        w_[n_++] = kFactorEnd;
    }

private:
    void CloseGroup() {
        if (head_ >= 0) w_[head_] |= count_ << 3;
        head_ = -1;
        count_ = 0;
    }

    Real* base_;
    uint32_t* w_;
    long long n_ = 0;
    long long head_ = -1;  // the open group's head word, or -1
    uint32_t count_ = 0;   // its op-1 records so far
    const Real* pivotAt_;
    const Real* lastAt_ = nullptr;
    const Real* firstAt_ = nullptr;  // the first op-1 target of the group just made
};

void BuildFactorStream(MatrixFrame* matrix) {
    // Without a list there is nothing to make it from (or the stream was made without one).
    if (!FactorOpCode) return;
    gFactorStreamMade = false;
    if (NfactorOpCodes == 0 || !matrix->Diag[1]) return;
    // At most three words per record, plus the end.
    uint32_t* w = Storage(&gFactorStream, &gFactorStreamSize, 3LL * NfactorOpCodes + 1);
    if (!w) return;
    FactorStreamMaker maker(matrix, w);
    for (int i = 0; i < NfactorOpCodes; i++) {
        const sFactorOpCode& r = FactorOpCode[i];
        if (!maker.Add(r.op, r.a, r.b)) return;
    }
    maker.Finish();
    gFactorStreamMade = true;
}

// The factor stream in real arithmetic; the same operations as InterpretFactor. Once column k
// is done (its pivot inverted), pivoted(k) runs; a singular pivot ends the stream there.
template <class Pivoted>
[[gnu::always_inline]] inline void RunFactorStream(MatrixFrame* matrix, Pivoted pivoted) {
    Real* const x = StreamBase(matrix);
    const uint32_t* p = gFactorStream;
    Real mult = 0.0, recip = matrix->Diag[1]->Real, last = 0.0, first = 0.0;
    for (;;) {
        const uint32_t head = p[0];
        switch (head & 7u) {
            case kGroup: mult = (x[p[1]] *= x[p[2]]); break;
            case kGroupFromPivot: mult = (x[p[1]] *= recip); break;
            case kGroupFromLast: mult = x[p[1]] = last * x[p[2]]; break;
            case kGroupFromBoth: mult = x[p[1]] = last * recip; break;
            case kPivot:
            case kPivotFromLast: {
                // Separate paths, so that the register paths never wait for the load.
                Real v;
                if (head & kFromFirst)
                    v = first;
                else if ((head & 7u) == kPivot)
                    v = x[p[1]];
                else
                    v = last;
                if (v == 0.0) {
                    int step = static_cast<int>(p[2]);
                    matrix->SingularRow = matrix->IntToExtRowMap[step];
                    matrix->SingularCol = matrix->IntToExtColMap[step];
                    matrix->Error = 8;
                    return;
                }
                recip = 1.0 / v;
                x[p[1]] = recip;
                pivoted(static_cast<int>(p[2]));
                p += 3;
                continue;
            }
            default: return;
        }
        const uint32_t* q = p + 3;
        uint32_t k = head >> 3;
        if (k > 0) {
            first = last = (x[q[0]] -= mult * x[q[1]]);
            q += 2;
            k--;
        }
        for (; k > 0; k--, q += 2) last = (x[q[0]] -= mult * x[q[1]]);
        p = q;
    }
}

// One group record of the complex factor stream at p (head its first word): the multiplier,
// its operands from the registers where the record's kind says so, and the updates it makes;
// lr/li come out as the last update. Returns the record after it.
[[gnu::always_inline]] inline const uint32_t* ComplexGroupRecord(Real* x, const uint32_t* p,
                                                                 uint32_t head, Real rr, Real ri,
                                                                 Real& lr, Real& li) {
    const uint32_t kind = head & 7u;
    Real* a = &x[p[1]];
    Real ar, ai, br, bi;
    if (kind & 2u) {
        ar = lr;
        ai = li;
    } else {
        ar = a[0];
        ai = a[1];
    }
    if (kind & 1u) {
        br = rr;
        bi = ri;
    } else {
        br = x[p[2]];
        bi = x[p[2] + 1];
    }
    const Real mr = ar * br - ai * bi;
    const Real mi = ar * bi + ai * br;
    a[0] = mr;
    a[1] = mi;
    const uint32_t* q = p + 3;
    for (uint32_t k = head >> 3; k > 0; k--, q += 2) {
        Real* d = &x[q[0]];
        const Real* l = &x[q[1]];
        lr = (d[0] -= mr * l[0] - mi * l[1]);
        li = (d[1] -= mr * l[1] + mi * l[0]);
    }
    return q;
}

// The value a pivot record of the complex factor stream inverts: its element's, or the last
// update's, held in the registers.
[[gnu::always_inline]] inline void ComplexPivotValue(uint32_t kind, const Real* a, Real lr,
                                                     Real li, Real* vr, Real* vi) {
    if (kind == kPivot) {
        *vr = a[0];
        *vi = a[1];
    } else {
        *vr = lr;
        *vi = li;
    }
}

// The factor stream in complex arithmetic (the imaginary part is the Real after the real
// part); the same operations as InterpretComplexFactor. Once column k is done (its pivot
// inverted), pivoted(k) runs; a singular pivot ends the stream there.
template <class Pivoted>
[[gnu::always_inline]] inline void RunComplexFactorStream(MatrixFrame* matrix, Pivoted pivoted) {
    Real* const x = StreamBase(matrix);
    const uint32_t* p = gFactorStream;
    Real rr = matrix->Diag[1]->Real, ri = matrix->Diag[1]->Imag;
    Real lr = 0.0, li = 0.0;
    for (;;) {
        const uint32_t head = p[0];
        const uint32_t kind = head & 7u;
        if (kind <= kGroupFromBoth) {
            p = ComplexGroupRecord(x, p, head, rr, ri, lr, li);
            continue;
        }
        if (kind == kFactorEnd) return;
        Real* a = &x[p[1]];
        Real vr, vi;
        ComplexPivotValue(kind, a, lr, li, &vr, &vi);
        if (vr == 0.0 && vi == 0.0) {
            int step = static_cast<int>(p[2]);
            matrix->SingularRow = matrix->IntToExtRowMap[step];
            matrix->SingularCol = matrix->IntToExtColMap[step];
            matrix->Error = 8;
            return;
        }
        CmplxReciprocal(vr, vi);
        a[0] = rr = vr;
        a[1] = ri = vi;
        pivoted(static_cast<int>(p[2]));
        p += 3;
    }
}

// The column form of the refactorisation, for a factor whose op codes would hold many times
// the factor's own memory (a mesh or a grid, where every pivot row updates dozens of columns).
// Instead of one record per update it keeps the factor's structure once: per column its
// elements in list order (row and value index from the arena's base) and where its diagonal
// is. Column k is gathered into a dense row-indexed work vector, updated there by the finished
// columns j < k that it has elements in (each j in rising order: the multiplier of a(j, k)
// with the reciprocal of pivot j, then every element below pivot j), and written back when its
// pivot is inverted. The finished values are also kept in a packed copy in column order, so
// that the updates read the factor's columns one after the other instead of element by element
// through the arena. The same operations in the same order as the loops, the op codes and the
// stream, on every element: the factor's bits are the same.
struct sColumns {
    int size = 0;
    uint32_t* start = nullptr;  // [1..size+1]: column k is positions start[k] .. start[k+1]-1
    uint32_t* diag = nullptr;   // [1..size]: the position of column k's diagonal
    uint32_t* row = nullptr;    // [positions] the element's row
    uint32_t* at = nullptr;     // [positions] the index of its Real from the arena's base
    Real* value = nullptr;      // [positions] finished values ([2 x positions] with pairs)
    Real* work = nullptr;       // [size + 1] the column being factored, by row (or pairs)
    bool pairs = false;         // value and work hold complex pairs
    long long positions = 0;
    void* words = nullptr;      // the block of the four index arrays
    size_t wordsBytes = 0;
    void* reals = nullptr;      // the block of value and work
    size_t realsBytes = 0;
};
sColumns gColumns;
bool gFactorColumnsMade = false;

void FreeColumns() {
    std::free(gColumns.words);
    std::free(gColumns.reals);
    gColumns = sColumns{};
    gFactorColumnsMade = false;
}

// The values of the column form as single Reals or as complex pairs (false, and the form left
// as it was, when memory runs out). A real refactorisation needs only half the room.
bool ColumnValues(sColumns& c, bool pairs) {
    const size_t per = pairs ? 2 : 1;
    const size_t reals = per * (size_t(c.positions) + size_t(c.size) + 1) * sizeof(Real);
    if (reals > c.realsBytes) {
        // The values are rewritten by every refactorisation: nothing needs to be kept.
        std::free(c.reals);
        c.reals = std::malloc(reals);
        c.realsBytes = c.reals ? reals : 0;
        if (!c.reals) return false;
    }
    c.value = static_cast<Real*>(c.reals);
    c.work = c.value + per * size_t(c.positions);
    c.pairs = pairs;
    return true;
}

// Makes the column form of the present ordering (false, and none made, when an address has no
// 32-bit index or memory runs out). Every column must have its diagonal.
bool BuildColumns(MatrixFrame* matrix, long long positions) {
    gFactorColumnsMade = false;
    const int size = matrix->Size;
    if (positions <= 0 || positions > INT32_MAX || size < 1) return false;
    sColumns& c = gColumns;
    const size_t words = (2 * (size_t(size) + 2) + 2 * size_t(positions)) * sizeof(uint32_t);
    if (words > c.wordsBytes) {
        void* grown = std::realloc(c.words, words);
        if (!grown) return false;
        c.words = grown;
        c.wordsBytes = words;
    }
    c.size = size;
    c.positions = positions;
    if (!ColumnValues(c, matrix->Complex != 0)) return false;
    auto* w = static_cast<uint32_t*>(c.words);
    c.start = w;
    c.diag = w + size + 2;
    c.row = w + 2 * (size_t(size) + 2);
    c.at = c.row + positions;
    const Real* base = StreamBase(matrix);
    uint32_t n = 0;
    for (int k = 1; k <= size; k++) {
        c.start[k] = n;
        c.diag[k] = UINT32_MAX;
        for (MatrixElement* e = matrix->FirstInCol[k]; e; e = e->NextInCol) {
            if (n >= positions || !IndexOf(base, &e->Real, &c.at[n])) return false;
            if (e == matrix->Diag[k]) c.diag[k] = n;
            c.row[n++] = static_cast<uint32_t>(e->Row);
        }
        if (c.diag[k] == UINT32_MAX) return false;
    }
    c.start[size + 1] = n;
    gFactorColumnsMade = n == positions;
    return gFactorColumnsMade;
}

// The real refactorisation by columns (Diag[1] already inverted). Once column k is done (its
// pivot inverted and its values written back), pivoted(k) runs; a singular pivot writes its
// column back as it stands and ends the refactorisation there.
template <class Pivoted>
[[gnu::always_inline]] inline void RunFactorColumns(MatrixFrame* matrix, Pivoted pivoted) {
    Real* const x = StreamBase(matrix);
    const sColumns& c = gColumns;
    const uint32_t* const start = c.start;
    const uint32_t* const diag = c.diag;
    const uint32_t* const row = c.row;
    const uint32_t* const at = c.at;
    Real* const v = c.value;
    Real* const w = c.work;
    for (uint32_t p = start[1]; p < start[2]; p++) v[p] = x[at[p]];
    for (int k = 2; k <= c.size; k++) {
        const uint32_t first = start[k], pivotAt = diag[k], end = start[k + 1];
        for (uint32_t p = first; p < end; p++) w[row[p]] = x[at[p]];
        for (uint32_t p = first; p < pivotAt; p++) {
            const uint32_t j = row[p];
            const uint32_t jd = diag[j];
            const Real mult = (w[j] *= v[jd]);
            for (uint32_t q = jd + 1, qEnd = start[j + 1]; q < qEnd; q++) w[row[q]] -= mult * v[q];
        }
        const Real pivot = w[k];
        if (pivot == 0.0) {
            for (uint32_t p = first; p < end; p++) x[at[p]] = w[row[p]];
            matrix->SingularRow = matrix->IntToExtRowMap[k];
            matrix->SingularCol = matrix->IntToExtColMap[k];
            matrix->Error = 8;
            return;
        }
        w[k] = 1.0 / pivot;
        for (uint32_t p = first; p < end; p++) v[p] = x[at[p]] = w[row[p]];
        pivoted(k);
    }
}

// The complex refactorisation by columns, on pairs (the imaginary part is the Real after the
// real part); the same operations as the complex loops.
template <class Pivoted>
[[gnu::always_inline]] inline void RunComplexFactorColumns(MatrixFrame* matrix, Pivoted pivoted) {
    Real* const x = StreamBase(matrix);
    const sColumns& c = gColumns;
    const uint32_t* const start = c.start;
    const uint32_t* const diag = c.diag;
    const uint32_t* const row = c.row;
    const uint32_t* const at = c.at;
    Real* const v = c.value;
    Real* const w = c.work;
    auto load = [&](uint32_t p) __attribute__((always_inline)) {
        Real* d = &w[2 * size_t(row[p])];
        const Real* s = &x[at[p]];
        d[0] = s[0];
        d[1] = s[1];
    };
    auto store = [&](uint32_t p) __attribute__((always_inline)) {
        const Real* s = &w[2 * size_t(row[p])];
        Real* d = &x[at[p]];
        d[0] = v[2 * size_t(p)] = s[0];
        d[1] = v[2 * size_t(p) + 1] = s[1];
    };
    for (uint32_t p = start[1]; p < start[2]; p++) {
        v[2 * size_t(p)] = x[at[p]];
        v[2 * size_t(p) + 1] = x[at[p] + 1];
    }
    for (int k = 2; k <= c.size; k++) {
        const uint32_t first = start[k], pivotAt = diag[k], end = start[k + 1];
        for (uint32_t p = first; p < end; p++) load(p);
        for (uint32_t p = first; p < pivotAt; p++) {
            const uint32_t j = row[p];
            const uint32_t jd = diag[j];
            Real* const a = &w[2 * size_t(j)];
            const Real* const b = &v[2 * size_t(jd)];
            const Real mr = a[0] * b[0] - a[1] * b[1];
            const Real mi = a[0] * b[1] + a[1] * b[0];
            a[0] = mr;
            a[1] = mi;
            for (uint32_t q = jd + 1, qEnd = start[j + 1]; q < qEnd; q++) {
                Real* const d = &w[2 * size_t(row[q])];
                const Real* const l = &v[2 * size_t(q)];
                d[0] -= mr * l[0] - mi * l[1];
                d[1] -= mr * l[1] + mi * l[0];
            }
        }
        Real* const d = &w[2 * size_t(k)];
        if (d[0] == 0.0 && d[1] == 0.0) {
            for (uint32_t p = first; p < end; p++) {
                const Real* s = &w[2 * size_t(row[p])];
                x[at[p]] = s[0];
                x[at[p] + 1] = s[1];
            }
            matrix->SingularRow = matrix->IntToExtRowMap[k];
            matrix->SingularCol = matrix->IntToExtColMap[k];
            matrix->Error = 8;
            return;
        }
        CmplxReciprocal(d[0], d[1]);
        for (uint32_t p = first; p < end; p++) store(p);
        pivoted(k);
    }
}

// The present ordering's refactorisation in its recorded form (the column form or the stream),
// real or complex.
template <class Pivoted>
[[gnu::always_inline]] inline void RunFactorForm(MatrixFrame* matrix, Pivoted pivoted) {
    if (gFactorColumnsMade)
        RunFactorColumns(matrix, pivoted);
    else
        RunFactorStream(matrix, pivoted);
}

template <class Pivoted>
[[gnu::always_inline]] inline void RunComplexFactorForm(MatrixFrame* matrix, Pivoted pivoted) {
    if (gFactorColumnsMade)
        RunComplexFactorColumns(matrix, pivoted);
    else
        RunComplexFactorStream(matrix, pivoted);
}

// The solve in the interpreter's form, made from the matrix in the order of the solve op codes:
// one head word per row and phase (the row's count of updates, shifted left by one, and in bit
// 0 whether its first value is in a register), and the row's words: forward the diagonal's
// index and per element below it [row] [element], back per element right of the diagonal
// [element] [column]. Element addresses are indices from the arena's base, x positions are
// rows, so that the complex solve runs the same stream on pairs. Rows run in order, so a zero
// entry skips its column without a chain of reads through the stream. A third table gives per
// row the last row whose right-hand side must be in x before the row's forward step (its own,
// the next one and every row it updates, and never less than for the rows before it): the
// forward sweep reads the right-hand side as it goes instead of in a pass of its own.
void BuildSolveStream(MatrixFrame* matrix) {
    gSolveStreamMade = false;
    gSolveStreamRows = 0;
    int size = matrix->Size;
    long long words = 3LL * size + 3;
    for (int i = 1; i <= size; i++) {
        if (!matrix->Diag[i]) return;
        words++;
        for (MatrixElement* e = matrix->Diag[i]->NextInCol; e; e = e->NextInCol) words += 2;
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) words += 2;
    }
    if (size == 0 || words > UINT32_MAX) return;
    uint32_t* w = Storage(&gSolveStream, &gSolveStreamSize, words);
    if (!w) return;
    Real* base = StreamBase(matrix);
    uint32_t* forwardHead = w;              // [1..size]
    uint32_t* backHead = w + size + 1;      // [1..size]
    uint32_t* gatherTo = w + 2 * size + 2;  // [1..size]
    long long n = 3LL * size + 3;
    uint32_t index = 0;
    int lastRow = 0;  // target of the previous row's last update
    int reach = 0;    // the rows read so far
    for (int i = 1; i <= size; i++) {
        MatrixElement* pivot = matrix->Diag[i];
        if (!IndexOf(base, &pivot->Real, &index)) return;
        w[n++] = index;
        uint32_t count = 0;
        uint32_t fromLast = lastRow == i ? 1u : 0u;
        lastRow = 0;
        reach = std::max(reach, std::min(i + 1, size));
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol, count++) {
            if (!IndexOf(base, &e->Real, &index)) return;
            w[n++] = static_cast<uint32_t>(e->Row);
            w[n++] = index;
            lastRow = e->Row;
            reach = std::max(reach, e->Row);
        }
        forwardHead[i] = count << 1 | fromLast;
        gatherTo[i] = static_cast<uint32_t>(reach);
    }
    for (int i = size; i >= 1; i--) {
        uint32_t count = 0, fromLast = 0;
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow, count++) {
            if (!IndexOf(base, &e->Real, &index)) return;
            if (count == 0 && e->Col == i + 1) fromLast = 1;
            w[n++] = index;
            w[n++] = static_cast<uint32_t>(e->Col);
        }
        backHead[i] = count << 1 | fromLast;
    }
    gSolveStreamRows = size;
    gSolveStreamMade = true;
}

// The real solve of rhs in place through the stream, on x = Intermediate: the right-hand side
// is read into x (through the row map) just ahead of the forward sweep, and each solution value
// is written out (through the column map) as the back sweep makes it. The same operations as
// InterpretSolve between the gather and the scatter of spSolve. The forward sweep goes one row
// at a time, so that it may follow the refactorisation column by column: row i needs only the
// factors' column i and the rows before it.
class RealSolveSweep {
public:
    RealSolveSweep(MatrixFrame* matrix, const Real* rhs)
        : e_(StreamBase(matrix)), x_(matrix->Intermediate), rowMap_(matrix->IntToExtRowMap),
          colMap_(matrix->IntToExtColMap), rhs_(rhs), size_(gSolveStreamRows),
          forwardHead_(gSolveStream), backHead_(gSolveStream + size_ + 1),
          gatherTo_(gSolveStream + 2 * size_ + 2), q_(gSolveStream + 3 * size_ + 3),
          rel_(matrix->RelThreshold) {}

    // Row i's forward step; with TestPivots also the test of spSmallPivot on column i (the
    // values below its pivot, which the step reads, against the reciprocal pivot), whether
    // any step fails kept in PivotFailed(). A skipped column's values are read for the test.
    template <bool TestPivots = false>
    [[gnu::always_inline]] inline void Forward(int i) {
        const Real* const e = e_;
        Real* const x = x_;
        for (const uint32_t to = gatherTo_[i]; read_ < to;) {
            read_++;
            x[read_] = rhs_[rowMap_[read_]];
        }
        const uint32_t head = forwardHead_[i];
        const uint32_t count = head >> 1;
        const uint32_t* q = q_;
        // Two paths, so that the register path never waits for the load.
        Real t;
        if (head & 1u)
            t = last_;
        else
            t = x[i];
        if (t == 0.0) {
            if constexpr (TestPivots) {
                Real largest = 0.0;
                for (const uint32_t* r = q + 1; r != q + 1 + 2 * count; r += 2)
                    largest = std::max(largest, std::fabs(e[r[1]]));
                NotePivot(largest, e[q[0]]);
            }
            // The column is skipped: the next row finds its value in memory (x has a spare
            // entry after the last row).
            q_ = q + 1 + 2 * count;
            last_ = x[i + 1];
            return;
        }
        const Real recip = e[q[0]];
        t *= recip;
        x[i] = t;
        q++;
        Real last = last_;
        if constexpr (TestPivots) {
            Real largest = 0.0;
            for (uint32_t k = count; k > 0; k--, q += 2) {
                const Real l = e[q[1]];
                largest = std::max(largest, std::fabs(l));
                last = (x[q[0]] -= t * l);
            }
            NotePivot(largest, recip);
        } else {
            for (uint32_t k = count; k > 0; k--, q += 2) last = (x[q[0]] -= t * e[q[1]]);
        }
        last_ = last;
        q_ = q;
    }

    // Whether the pivot of any swept row may have failed the test: every one that fails is
    // among them (a walk finds which).
    bool PivotFailed() const { return !(worst_ < 1.0) || unordered_; }

    // After the forward sweep of every row.
    [[gnu::always_inline]] inline void Back(Real* rhs) {
        const Real* const e = e_;
        Real* const x = x_;
        const int* const colMap = colMap_;
        const uint32_t* q = q_;
        Real previous = 0.0;
        for (int i = size_; i >= 1; i--) {
            const uint32_t head = backHead_[i];
            uint32_t count = head >> 1;
            Real t = x[i];
            if (head & 1u) {
                t -= e[q[0]] * previous;
                q += 2;
                count--;
            }
            for (; count > 0; count--, q += 2) t -= e[q[0]] * x[q[1]];
            x[i] = t;
            rhs[colMap[i]] = t;
            previous = t;
        }
    }

    int Rows() const { return size_; }

private:
    const Real* const e_;
    Real* const x_;
    const int* const rowMap_;
    const int* const colMap_;
    const Real* const rhs_;
    const int size_;
    const uint32_t* const forwardHead_;
    const uint32_t* const backHead_;
    const uint32_t* const gatherTo_;
    // rel largest / |pivot| below 1, with the pivot's reciprocal, as spSmallPivot's walk
    // forms it: the largest of those products, and whether any was not a number, without a
    // branch. The test almost always passes; a step whose product is 1 or more, or not a
    // number, fails it (unless it has no value below its pivot, which the walk passes).
    [[gnu::always_inline]] inline void NotePivot(Real largest, Real recip) {
        const Real v = rel_ * largest * std::fabs(recip);
        worst_ = std::max(worst_, v);
        unordered_ |= v != v;
    }
    const uint32_t* q_;
    uint32_t read_ = 0;
    Real last_ = 0.0;
    const Real rel_;
    Real worst_ = 0.0;
    bool unordered_ = false;
};

void RunSolveStream(MatrixFrame* matrix, Real* rhs) {
    RealSolveSweep sweep(matrix, rhs);
    for (int i = 1, n = sweep.Rows(); i <= n; i++) sweep.Forward(i);
    sweep.Back(rhs);
}

// The complex solve through the same stream on pairs of x, with the right-hand side read and
// the solution written as in RunSolveStream; the same operations as the loops of
// SolveComplexMatrix. The forward sweep goes one row at a time, so that it may follow the
// refactorisation column by column: row i needs only the factors' column i and the rows
// before it.
class ComplexSolveSweep {
public:
    ComplexSolveSweep(MatrixFrame* matrix, const Real* re, const Real* im)
        : ComplexSolveSweep(matrix, StreamBase(matrix), matrix->Intermediate, re, im) {}
    // Over the values from e (in the arena's layout) and x as its Intermediate.
    ComplexSolveSweep(MatrixFrame* matrix, const Real* e, Real* x, const Real* re, const Real* im)
        : e_(e), x_(x), rowMap_(matrix->IntToExtRowMap),
          colMap_(matrix->IntToExtColMap), re_(re), im_(im), size_(gSolveStreamRows),
          forwardHead_(gSolveStream), backHead_(gSolveStream + size_ + 1),
          gatherTo_(gSolveStream + 2 * size_ + 2), q_(gSolveStream + 3 * size_ + 3) {}

    [[gnu::always_inline]] inline void Forward(int i) {
        Real* const x = x_;
        for (const uint32_t to = gatherTo_[i]; read_ < to;) {
            read_++;
            const int ext = rowMap_[read_];
            x[2 * read_] = re_[ext];
            x[2 * read_ + 1] = im_[ext];
        }
        const uint32_t head = forwardHead_[i];
        const uint32_t count = head >> 1;
        const uint32_t* q = q_;
        Real tr, ti;
        if (head & 1u) {
            tr = lr_;
            ti = li_;
        } else {
            tr = x[2 * i];
            ti = x[2 * i + 1];
        }
        if (tr == 0.0 && ti == 0.0) {
            q_ = q + 1 + 2 * count;
            if (i < size_) {
                lr_ = x[2 * i + 2];
                li_ = x[2 * i + 3];
            }
            return;
        }
        const Real* pivot = &e_[q[0]];
        Real r = tr * pivot[0] - ti * pivot[1];
        Real m = tr * pivot[1] + ti * pivot[0];
        x[2 * i] = r;
        x[2 * i + 1] = m;
        q++;
        Real lr = lr_, li = li_;
        for (uint32_t k = count; k > 0; k--, q += 2) {
            Real* d = &x[2 * q[0]];
            const Real* l = &e_[q[1]];
            lr = (d[0] -= r * l[0] - m * l[1]);
            li = (d[1] -= r * l[1] + m * l[0]);
        }
        lr_ = lr;
        li_ = li;
        q_ = q;
    }

    // After the forward sweep of every row.
    void Back(Real* re, Real* im) {
        const Real* const e = e_;
        Real* const x = x_;
        const uint32_t* q = q_;
        Real pr = 0.0, pi = 0.0;
        for (int i = size_; i >= 1; i--) {
            const uint32_t head = backHead_[i];
            uint32_t count = head >> 1;
            Real tr = x[2 * i];
            Real ti = x[2 * i + 1];
            if (head & 1u) {
                const Real* u = &e[q[0]];
                tr -= u[0] * pr - u[1] * pi;
                ti -= u[0] * pi + u[1] * pr;
                q += 2;
                count--;
            }
            for (; count > 0; count--, q += 2) {
                const Real* u = &e[q[0]];
                Real vr = x[2 * q[1]];
                Real vi = x[2 * q[1] + 1];
                tr -= u[0] * vr - u[1] * vi;
                ti -= u[0] * vi + u[1] * vr;
            }
            x[2 * i] = pr = tr;
            x[2 * i + 1] = pi = ti;
            const int ext = colMap_[i];
            re[ext] = tr;
            im[ext] = ti;
        }
    }

    int Rows() const { return size_; }

    // Carry on after rows that another runner has swept: q at the next row's words, the rows
    // read into x so far and the last update's value.
    void Resume(const uint32_t* q, uint32_t read, Real lr, Real li) {
        q_ = q;
        read_ = read;
        lr_ = lr;
        li_ = li;
    }

private:
    const Real* const e_;
    Real* const x_;
    const int* const rowMap_;
    const int* const colMap_;
    const Real* const re_;
    const Real* const im_;
    const int size_;
    const uint32_t* const forwardHead_;
    const uint32_t* const backHead_;
    const uint32_t* const gatherTo_;
    const uint32_t* q_;
    uint32_t read_ = 0;
    Real lr_ = 0.0, li_ = 0.0;
};

void RunComplexSolveStream(MatrixFrame* matrix, Real* re, Real* im) {
    ComplexSolveSweep sweep(matrix, re, im);
    for (int i = 1, n = sweep.Rows(); i <= n; i++) sweep.Forward(i);
    sweep.Back(re, im);
}

// The complex refactorisation and the forward sweep as one stream of their own, one record per
// step k (2 to Size) of the refactorisation together with forward row k - 1. Most steps of a
// chain of nodes share one pattern: column k has one element a above its diagonal, a(k-1, k),
// whose multiplier takes the last reciprocal; its one update falls on the diagonal d(k), from
// l(k, k-1), the one element below diagonal k - 1; the pivot is d(k) just updated; and forward
// row k - 1 has l as its one element, into row k. Such a step gets a lean record
//   [kLeanStep | fromLast << 1] [a] [d] [l]
// (fromLast: forward row k - 1 starts from the last update's value, as its head says), run with
// the reciprocals and the running values in registers: the forward row's pivot is the
// reciprocal before step k's, and l is read once for both. Any other step gets [kFallbackStep]
// [p] [q] and runs its records of the factor stream from word p and its row of the solve stream
// from word q (counted from the rows' words) as they are; [kFusedEnd | q << 5] follows step
// Size, with the position of the last row's words. The
// operations are those of RunComplexFactorStream and ComplexSolveSweep::Forward, in the same
// order on each element and entry.
// A lean record's head also says which entries of the right-hand side forward row k - 1 reads
// first: kLeanReadOne entry k alone, kLeanReadNone none, neither flag as its gather table says.
enum : uint32_t {
    kFallbackStep = 0,
    kLeanStep = 1,
    kLeanFromLast = 2,
    kLeanReadOne = 4,
    kLeanReadNone = 8,
    kFusedEnd = 16,
};

uint32_t* gFusedStream = nullptr;
long long gFusedStreamSize = 0;
bool gFusedStreamMade = false;

void BuildFusedStream(MatrixFrame* matrix) {
    gFusedStreamMade = false;
    spcComplexLeanSteps = 0;
    const int size = gSolveStreamRows;
    if (!gFactorStreamMade || !gSolveStreamMade || size != matrix->Size || size < 2) return;
    uint32_t* w = Storage(&gFusedStream, &gFusedStreamSize, 4LL * size + 1);
    if (!w) return;
    const uint32_t* const forwardHead = gSolveStream;
    const uint32_t* const gatherTo = gSolveStream + 2LL * size + 2;
    const uint32_t* const rows = gSolveStream + 3LL * size + 3;
    const uint32_t* q = rows;
    const uint32_t* p = gFactorStream;
    long long n = 0;
    int lean = 0;
    uint32_t read = 0;  // the entries read before forward row k - 1
    for (int k = 2; k <= size; k++) {
        const uint32_t head = forwardHead[k - 1];
        const uint32_t step = static_cast<uint32_t>(k);
        const uint32_t to = std::max(read, gatherTo[k - 1]);
        const uint32_t reads = to == read                     ? kLeanReadNone
                               : to == read + 1 && to == step ? kLeanReadOne
                                                              : 0u;
        read = to;
        // The reads stop at the first mismatch, so none passes the end of the stream.
        if (p[0] == (kGroupFromPivot | 1u << 3) && p[5] == kPivotFromLast && p[6] == p[3] &&
            p[7] == step && head >> 1 == 1 && q[1] == step && q[2] == p[4]) {
            w[n++] = kLeanStep | (head & 1u ? kLeanFromLast : 0u) | reads;
            w[n++] = p[1];
            w[n++] = p[3];
            w[n++] = p[4];
            p += 8;
            lean++;
        } else {
            w[n++] = kFallbackStep;
            w[n++] = static_cast<uint32_t>(p - gFactorStream);
            w[n++] = static_cast<uint32_t>(q - rows);
            for (;;) {
                const uint32_t kind = p[0] & 7u;
                if (kind <= kGroupFromBoth) {
                    p += 3 + 2 * static_cast<std::size_t>(p[0] >> 3);
                    continue;
                }
                if ((kind != kPivot && kind != kPivotFromLast) || p[2] != step) return;
                p += 3;
                break;
            }
        }
        q += 1 + 2 * static_cast<std::size_t>(head >> 1);
    }
    if (p[0] != kFactorEnd || q - rows >= (1LL << 27)) return;
    w[n++] = kFusedEnd | static_cast<uint32_t>(q - rows) << 5;
    spcComplexLeanSteps = lean;
    gFusedStreamMade = true;
}

[[gnu::noinline]] void SingularStep(MatrixFrame* matrix, int step) {
    matrix->SingularRow = matrix->IntToExtRowMap[step];
    matrix->SingularCol = matrix->IntToExtColMap[step];
    matrix->Error = 8;
}

// Whether both parts are zero (of either sign); in the double build by their bits, a shorter
// test than two comparisons that each must also rule out an unordered result.
inline bool BothZero(Real a, Real b) {
    if constexpr (sizeof(Real) == sizeof(uint64_t)) {
        uint64_t ua, ub;
        std::memcpy(&ua, &a, sizeof ua);
        std::memcpy(&ub, &b, sizeof ub);
        return ((ua | ub) << 1) == 0;
    } else {
        return a == 0.0 && b == 0.0;
    }
}

// One set of values that the fused stream runs over: elements addressed from e by the streams'
// offsets, x its Intermediate, (re, im) its right-hand side, and the running values of its
// chain. The matrix's own arena is one such set; a copy of its layout (the shadow, below)
// another.
struct FusedLane {
    Real* e;
    Real* x;
    Real* re;
    Real* im;
    Real rr, ri;              // the last reciprocal
    Real lr = 0.0, li = 0.0;  // the refactorisation's last update (of a general record)
    Real fr = 0.0, fi = 0.0;  // the forward sweep's last update
    uint32_t read = 0;
};

// The fused stream: the refactorisation (after Diag[1] of each set has been inverted) and the
// solve of each set's (re, im) in place, record by record, each record for every set in turn:
// the sets' chains of dependent divisions are independent, so that the processor overlaps
// them. Each set sees the operations, in the order, that it would see alone. Returns -1, or
// the set whose pivot was zero (Error set; no re or im written, as the back sweeps come
// last). Kept out of line and without the pairing of scalar operations into vector
// ones, which on these short dependent chains only adds shuffles (each operation and its order
// stay as written).
template <int N>
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] int RunFusedLanes(
    MatrixFrame* matrix, const FusedLane (&given)[N]) {
    static_assert(N == 1 || N == 2, "one set or two");
    // Each set's values as locals of their own, so that they stay in registers.
    FusedLane lanes[N];
    for (int n = 0; n < N; n++) lanes[n] = given[n];
    // f on each set in turn while it returns true; the set for which it returned false, or -1.
    auto each = [&lanes](auto f) __attribute__((always_inline)) {
        if (!f(lanes[0])) return 0;
        if constexpr (N == 2)
            if (!f(lanes[1])) return 1;
        return -1;
    };
    const int* const rowMap = matrix->IntToExtRowMap;
    const int size = gSolveStreamRows;
    const uint32_t* const forwardHead = gSolveStream;
    const uint32_t* const gatherTo = gSolveStream + 2 * size + 2;
    const uint32_t* const rows = gSolveStream + 3 * size + 3;
    const uint32_t* s = gFusedStream;
    auto gather = [rowMap, gatherTo](FusedLane& L, int i) __attribute__((always_inline)) {
        for (const uint32_t to = gatherTo[i]; L.read < to;) {
            L.read++;
            const int ext = rowMap[L.read];
            L.x[2 * L.read] = L.re[ext];
            L.x[2 * L.read + 1] = L.im[ext];
        }
    };
    for (int i = 1;; i++) {  // forward row i = k - 1 along with step k
        const uint32_t h = s[0];
        if (h & kLeanStep) {
            const uint32_t ao = s[1], dof = s[2], lo = s[3];
            s += 4;
            const int bad = each([&](FusedLane& L) __attribute__((always_inline)) {
                Real* const xi = L.x + 2 * i;  // row k is xi + 2
                const Real pr = L.rr, pi = L.ri;  // the reciprocal of pivot i
                Real* const a = &L.e[ao];
                Real* const d = &L.e[dof];
                const Real* const l = &L.e[lo];
                const Real ar = a[0], ai = a[1];
                const Real mr = ar * pr - ai * pi;
                const Real mi = ar * pi + ai * pr;
                a[0] = mr;
                a[1] = mi;
                const Real l0 = l[0], l1 = l[1];
                // The updated pivot reaches memory only where it stays (a singular step): the
                // reciprocal overwrites it otherwise.
                Real vr = d[0] - (mr * l0 - mi * l1);
                Real vi = d[1] - (mr * l1 + mi * l0);
                if (BothZero(vr, vi)) [[unlikely]] {
                    d[0] = vr;
                    d[1] = vi;
                    return false;
                }
                CmplxReciprocal(vr, vi);
                d[0] = L.rr = vr;
                d[1] = L.ri = vi;
                if (h & kLeanReadOne) {
                    const int ext = rowMap[++L.read];
                    xi[2] = L.re[ext];
                    xi[3] = L.im[ext];
                } else if (!(h & kLeanReadNone)) {
                    gather(L, i);
                }
                Real tr, ti;
                if (h & kLeanFromLast) {
                    tr = L.fr;
                    ti = L.fi;
                } else {
                    tr = xi[0];
                    ti = xi[1];
                }
                if (BothZero(tr, ti)) {
                    L.fr = xi[2];
                    L.fi = xi[3];
                    return true;
                }
                const Real r = tr * pr - ti * pi;
                const Real m = tr * pi + ti * pr;
                xi[0] = r;
                xi[1] = m;
                L.fr = (xi[2] -= r * l0 - m * l1);
                L.fi = (xi[3] -= r * l1 + m * l0);
                return true;
            });
            if (bad >= 0) [[unlikely]] {
                SingularStep(matrix, i + 1);
                return bad;
            }
            continue;
        }
        if (h & kFusedEnd) break;
        const int k = i + 1;
        const uint32_t* const p0 = gFactorStream + s[1];
        const uint32_t* const q0 = rows + s[2];
        s += 3;
        const int bad = each([&](FusedLane& L) __attribute__((always_inline)) {
            Real* const e = L.e;
            Real* const x = L.x;
            // Step k's records of the factor stream, up to and including its pivot.
            for (const uint32_t* p = p0;;) {
                const uint32_t head = p[0];
                const uint32_t kind = head & 7u;
                if (kind <= kGroupFromBoth) {
                    p = ComplexGroupRecord(e, p, head, L.rr, L.ri, L.lr, L.li);
                    continue;
                }
                Real* a = &e[p[1]];
                Real vr, vi;
                ComplexPivotValue(kind, a, L.lr, L.li, &vr, &vi);
                if (vr == 0.0 && vi == 0.0) return false;
                CmplxReciprocal(vr, vi);
                a[0] = L.rr = vr;
                a[1] = L.ri = vi;
                break;
            }
            // Forward row i through its words of the solve stream.
            gather(L, i);
            const uint32_t head = forwardHead[i];
            const uint32_t count = head >> 1;
            Real tr, ti;
            if (head & 1u) {
                tr = L.fr;
                ti = L.fi;
            } else {
                tr = x[2 * i];
                ti = x[2 * i + 1];
            }
            if (tr == 0.0 && ti == 0.0) {
                L.fr = x[2 * k];
                L.fi = x[2 * k + 1];
                return true;
            }
            const uint32_t* q = q0;
            const Real* pivot = &e[q[0]];
            const Real r = tr * pivot[0] - ti * pivot[1];
            const Real m = tr * pivot[1] + ti * pivot[0];
            x[2 * i] = r;
            x[2 * i + 1] = m;
            q++;
            for (uint32_t c = count; c > 0; c--, q += 2) {
                Real* d = &x[2 * q[0]];
                const Real* l = &e[q[1]];
                L.fr = (d[0] -= r * l[0] - m * l[1]);
                L.fi = (d[1] -= r * l[1] + m * l[0]);
            }
            return true;
        });
        if (bad >= 0) {
            SingularStep(matrix, k);
            return bad;
        }
    }
    // The last row's words follow those of row Size - 1.
    const uint32_t* const last = rows + (s[0] >> 5);
    each([&](FusedLane& L) {
        ComplexSolveSweep sweep(matrix, L.e, L.x, L.re, L.im);
        sweep.Resume(last, L.read, L.fr, L.fi);
        sweep.Forward(size);
        sweep.Back(L.re, L.im);
        return true;
    });
    return -1;
}

// The fused stream over the matrix's own values: false when a pivot is zero (Error set, re
// and im untouched).
bool RunFusedComplexStream(MatrixFrame* matrix, Real* re, Real* im) {
    const FusedLane lane[1] = {{StreamBase(matrix), matrix->Intermediate, re, im,
                                matrix->Diag[1]->Real, matrix->Diag[1]->Imag}};
    return RunFusedLanes<1>(matrix, lane) < 0;
}

// The shadow: a region of the arena's data layout that holds a second set of the matrix's
// values, for the fused stream over two loads at once. Only the elements are copied into it
// (the stream reads nothing else of the arena before writing it); its Intermediate is its own.
struct sShadow {
    const MatrixFrame* owner = nullptr;
    Real* base = nullptr;
    size_t bytes = 0;
    bool kept = false;  // holds the owner's values as spcKeepComplexValues copied them
};
sShadow gShadow;

void FreeShadow() {
    std::free(gShadow.base);
    gShadow = sShadow{};
}

void FreeFactorOpCodes() {
    FactorOpCode = nullptr;
    NfactorOpCodes = 0;
    gFactorStreamMade = false;
    gFactorColumnsMade = false;
    gFusedStreamMade = false;
}

void ClearFactorObjectCode(MatrixFrame* live) {
    FreeFactorOpCodes();
    ReleaseFactorCode(live);
}

void ClearPseudoSolveObjectCode() {
    SolveOpCode = nullptr;
    NsolveOpCodes = 0;
    Nphase1 = 0;
    gSolveStreamMade = false;
    gSolveStreamMeasured = false;
    gFusedStreamMade = false;
}

double NowMicroseconds() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

void Append(sProfile* p, double microseconds) {
    if (p->nsamples < 31) p->samples[p->nsamples++] = microseconds;
}

void RestartProfile(sProfile* p) {
    p->nsamples = 0;
    for (double& s : p->samples) s = 0.0;
}

void InterpretFactor(MatrixFrame* matrix) {
    Real mult = 0.0;
    for (int i = 0; i < NfactorOpCodes; i++) {
        const sFactorOpCode& r = FactorOpCode[i];
        switch (r.op) {
            case 0:
                // The multiplier stays a Real, as in the loops and the generated code (whose x87
                // stack holds it in the extended build's own format): every form rounds alike,
                // so that the tuner's choice moves only the speed.
                mult = (*r.a *= *r.b);
                break;
            case 1: *r.a -= mult * *r.b; break;
            case 2:
                if (*r.a == 0.0) {
                    int step = static_cast<int>(reinterpret_cast<intptr_t>(r.b));
                    matrix->SingularRow = matrix->IntToExtRowMap[step];
                    matrix->SingularCol = matrix->IntToExtColMap[step];
                    matrix->Error = 8;
                    return;
                }
                *r.a = 1.0 / *r.a;
                break;
            default: break;
        }
    }
}

void InterpretSolve() {
    Real t = 0.0;
    for (int i = 0; i < NsolveOpCodes; i++) {
        const sSolveOpCode& r = SolveOpCode[i];
        switch (r.op) {
            case 0:
                t = *r.a;
                if (t == 0.0) i += static_cast<int>(r.count);
                break;
            case 1:
                t *= *r.b;
                *r.a = t;
                break;
            case 2: *r.a -= t * *r.b; break;
            case 3: t = *r.a; break;
            case 4: t -= *r.a * *r.b; break;
            case 5: *r.a = t; break;
            default: break;
        }
    }
}

// The factor op codes in complex arithmetic, on the elements whose real parts they address
// (the imaginary part follows the real part in an element); the same operations in the same
// order as the complex column loop.
void InterpretComplexFactor(MatrixFrame* matrix) {
    Real mr = 0.0, mi = 0.0;
    for (int i = 0; i < NfactorOpCodes; i++) {
        const sFactorOpCode& r = FactorOpCode[i];
        MatrixElement* a = reinterpret_cast<MatrixElement*>(r.a);
        switch (r.op) {
            case 0: {
                const MatrixElement* pivot = reinterpret_cast<const MatrixElement*>(r.b);
                mr = a->Real * pivot->Real - a->Imag * pivot->Imag;
                mi = a->Real * pivot->Imag + a->Imag * pivot->Real;
                a->Real = mr;
                a->Imag = mi;
                break;
            }
            case 1: {
                const MatrixElement* l = reinterpret_cast<const MatrixElement*>(r.b);
                a->Real -= mr * l->Real - mi * l->Imag;
                a->Imag -= mr * l->Imag + mi * l->Real;
                break;
            }
            case 2:
                if (a->Real == 0.0 && a->Imag == 0.0) {
                    int step = static_cast<int>(reinterpret_cast<intptr_t>(r.b));
                    matrix->SingularRow = matrix->IntToExtRowMap[step];
                    matrix->SingularCol = matrix->IntToExtColMap[step];
                    matrix->Error = 8;
                    return;
                }
                CmplxReciprocal(a->Real, a->Imag);
                break;
            default: break;
        }
    }
}

// Runs generated code with the x87 unit rounding every result to double precision in the double
// build. The process default rounds to 64 significant bits, so a product kept on the x87 stack
// and added there would be rounded once where the loops and the op codes round twice: the forms
// would give results that differ in their last bits, and the run would depend on which form
// the timing picked. The x87 stack keeps its own wider exponent whatever the precision, so in
// the double build the forms agree bit for bit while every value stays within the normal range
// of a double: a value kept on the stack that would be subnormal (below 2.2e-308) or overflow
// as a double is rounded apart from the loops, which no x87 code can avoid.
void RunCode(unsigned char* code) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    // The extended build's code works in the x87 format itself, at its full 64-bit precision.
    const unsigned short precision =
        Build::kExtended ? static_cast<unsigned short>(saved | 0x0300u)
                         : static_cast<unsigned short>((saved & ~0x0300u) | 0x0200u);
    __asm__ volatile("fldcw %0" : : "m"(precision));
    reinterpret_cast<void (*)()>(code)();
    __asm__ volatile("fldcw %0" : : "m"(saved));
#else
    reinterpret_cast<void (*)()>(code)();
#endif
}

// Whether no reciprocal on the diagonal from step `from` on is infinite, tested two at a time
// without a branch for each (the double build; the extended build walks the steps).
template <class T = Real>
bool NoInfiniteReciprocal(const MatrixFrame* matrix, int from) {
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, double>) {
        MatrixElement* const* diag = matrix->Diag;
        const int size = matrix->Size;
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
        __m128d found = _mm_setzero_pd();
        int k = from;
        for (; k + 1 <= size; k += 2) {
            const T* lo = &diag[k]->Real;
            const T* hi = &diag[k + 1]->Real;
            const __m128d v = _mm_loadh_pd(_mm_load_sd(lo), hi);
            found = _mm_or_pd(found, _mm_cmpeq_pd(_mm_and_pd(v, magnitude), inf));
        }
        if (k <= size && std::isinf(diag[k]->Real)) return false;
        return _mm_movemask_pd(found) == 0;
    }
#endif
    return false;
}

// The generated factor code makes no zero test: a zero pivot leaves an infinite reciprocal on
// the diagonal. Report it as the loops do, at the first such step.
void FindZeroPivot(MatrixFrame* matrix) {
    if (NoInfiniteReciprocal(matrix, 2)) return;
    for (int k = 2; k <= matrix->Size; k++) {
        if (std::isinf(matrix->Diag[k]->Real)) {
            matrix->SingularRow = matrix->IntToExtRowMap[k];
            matrix->SingularCol = matrix->IntToExtColMap[k];
            matrix->Error = 8;
            return;
        }
    }
}

// The records of the factor op-code list of the present ordering, in order, handed to
// record(op, a, b) (false stops the walk, and the walk returns false). Uses Intermediate as
// scratch.
template <class Record>
bool WalkFactorOpCodes(MatrixFrame* matrix, Record record) {
    auto** dest = reinterpret_cast<MatrixElement**>(matrix->Intermediate);
    for (int k = 2; k <= matrix->Size; k++) {
        for (MatrixElement* e = matrix->FirstInCol[k]; e; e = e->NextInCol) dest[e->Row] = e;
        for (MatrixElement* e = matrix->FirstInCol[k]; e && e->Row < k; e = e->NextInCol) {
            MatrixElement* pivot = matrix->Diag[e->Row];
            if (!record(0u, &e->Real, &pivot->Real)) return false;
            for (MatrixElement* l = pivot->NextInCol; l; l = l->NextInCol)
                if (!record(1u, &dest[l->Row]->Real, &l->Real)) return false;
        }
        if (!record(2u, &matrix->Diag[k]->Real, reinterpret_cast<Real*>(static_cast<intptr_t>(k))))
            return false;
    }
    return true;
}

// The stream of a long solve beside its code serves nothing that would not make it again (the
// complex solves and the tuning's measurement of the op codes do): it is not kept then.
void DropSolveStream() {
    std::free(gSolveStream);
    gSolveStream = nullptr;
    gSolveStreamSize = 0;
    gSolveStreamMade = false;
    gSolveStreamRows = 0;
    gSolveStreamMeasured = false;
    gFusedStreamMade = false;
}

// Whether the present ordering's solve op codes exist: the list, or the stream alone of a long
// solve, beside its code or while the tuning measures the op codes.
bool SolveOpsMade() {
    return SolveOpCode != nullptr ||
           (gSolveStreamMade && (SolveObjectCode || gSolveStreamMeasured));
}

// Whether the present ordering's factor op codes exist: the list, the stream alone or the
// column form.
bool FactorOpsMade() { return FactorOpCode != nullptr || gFactorStreamMade || gFactorColumnsMade; }

// The list's and the stream's storage, of no use while the columns serve.
void FreeRecordedFactorStorage() {
    std::free(gFactorStream);
    gFactorStream = nullptr;
    gFactorStreamSize = 0;
    std::free(gFactorStore);
    gFactorStore = nullptr;
    gFactorStoreSize = 0;
}

void BuildFactorOpCodes(MatrixFrame* matrix) {
    gFactorStreamMade = false;
    gFactorColumnsMade = false;
    int size = matrix->Size;
    // The records counted from the structure, one walk over the elements: an op 0 for each
    // element above a diagonal, with an op 1 for each element below that element's pivot
    // (counted per column as it is passed, into Intermediate), and an op 2 per pivot.
    int* const below = reinterpret_cast<int*>(matrix->Intermediate);
    long long count = 0, groups = 0, positions = 0;
    for (int k = 1; k <= size; k++) {
        if (!matrix->Diag[k] && k > 1) return;  // no pivot: the loops report the singular step
        int under = 0;
        for (MatrixElement* e = matrix->FirstInCol[k]; e; e = e->NextInCol) {
            positions++;
            if (e->Row < k) {
                count += 1 + below[e->Row];
                groups++;
            } else if (e->Row > k) {
                under++;
            }
        }
        below[k] = under;
        if (k > 1) count++;
        // The count is kept (and printed) as an int: beyond it nothing is made.
        if (count > INT32_MAX) return;
    }
    if (count == 0) return;
    if (count > spcMaxFactorOpCodes) {
        // Too many records for a list or a stream: only the column form, made from the
        // structure, can stand for them (the extended build has no column form).
        if (Build::kExtended || !matrix->Diag[1] || !BuildColumns(matrix, positions)) {
            FreeColumns();
            return;
        }
        FreeRecordedFactorStorage();
        NfactorOpCodes = static_cast<int>(count);
        return;
    }
    if (!Build::kExtended && count > spcListedFactorOpCodes) {
        gFactorStreamMade = false;
        if (!matrix->Diag[1]) return;
        // The stream's words: two per update and three per group and per pivot. Above the
        // factor's own bytes, the column form does the same work from the factor's structure.
        const double streamBytes = 4.0 * (2.0 * double(count) + double(groups) + size);
        if (streamBytes > spcColumnsAboveMatrix * double(positions) * sizeof(MatrixElement)) {
            if (BuildColumns(matrix, positions)) {
                FreeRecordedFactorStorage();
                NfactorOpCodes = static_cast<int>(count);
                return;
            }
        }
        FreeColumns();
        uint32_t* w = Storage(&gFactorStream, &gFactorStreamSize, 3LL * count + 1);
        if (!w) return;
        FactorStreamMaker maker(matrix, w);
        if (!WalkFactorOpCodes(matrix, [&maker](uint32_t op, const Real* a, const Real* b) {
                return maker.Add(op, a, b);
            }))
            return;
        maker.Finish();
        NfactorOpCodes = static_cast<int>(count);
        gFactorStreamMade = true;
        return;
    }
    FreeColumns();
    auto* list = Storage(&gFactorStore, &gFactorStoreSize, count);
    if (!list) return;
    long long n = 0;
    WalkFactorOpCodes(matrix, [&](uint32_t op, Real* a, Real* b) {
        list[n++] = {op, a, b};
        return true;
    });
    FactorOpCode = list;
    NfactorOpCodes = static_cast<int>(n);
}

// Which form a phase runs: the generated code, the op codes or the loops.
enum class Form { kLoops, kOpCodes, kCode };

Form PickForm(bool measuring, int mode, bool haveCode, bool haveOps) {
    if (measuring) {
        if (haveCode && mode >= 2) return Form::kCode;
        if (haveOps && mode >= 1) return Form::kOpCodes;
        return Form::kLoops;
    }
    if (haveCode) return Form::kCode;
    if (haveOps) return Form::kOpCodes;
    return Form::kLoops;
}

// Below this, two forms' mean times are not told apart by the clock the tuning reads.
constexpr double kUnresolvedMicroseconds = 0.05;

// One tuning step before a factorisation (solve); true when this call is measured.
bool Tune(sProfile* p, int* mode, double* time0, double* time1, double* time2, bool solve,
          MatrixFrame* matrix) {
    if (p->state == 1) {
        *mode = UICompileMatrix;
        p->state = 2;
        RestartProfile(p);
        return true;
    }
    if (p->state != 2) return false;
    if (p->nsamples < 31) return true;
    int m = *mode >= 3 ? 2 : *mode;
    if (m == 2) {
        *time2 = CharacteristicTime(p);
        RestartProfile(p);
        *mode = 1;
        // The op codes of a long solve whose list was never made are its stream. Its code
        // and its stream are never held at once: the code goes while the other forms are
        // measured and is made again if the tuning settles on it.
        if (solve && !SolveOpCode && SolveObjectCode) {
            DiscardSolveObjectCode(matrix);
            if (!gSolveStreamMade) BuildSolveStream(matrix);
            gSolveStreamMeasured = gSolveStreamMade;
        }
        return true;
    }
    if (m == 1) {
        *time1 = CharacteristicTime(p);
        RestartProfile(p);
        *mode = 0;
        // The loops need no stream; a settling on the op codes makes them again.
        if (solve && gSolveStreamMeasured) DropSolveStream();
        return true;
    }
    if (m != 0) return false;
    *time0 = CharacteristicTime(p);
    RestartProfile(p);
    // The three forms give the same bits (the loops, the op codes and the generated code do
    // the same operations in the same order and round alike): the choice moves only the speed.
    // Times that differ by less than the clock resolves (its two readings cost some 40 ns) are
    // a tie, and the op codes take it: only they let a refactorisation carry the solve's
    // forward sweep along (spcFactorSolveRecorded), which a small matrix's time step feels.
    const bool tie2 = *time1 - *time2 < kUnresolvedMicroseconds;
    const bool tie0 = *time1 - *time0 < kUnresolvedMicroseconds;
    if (*time1 >= 0.95 * *time2 && *time0 >= 0.95 * *time2 && !tie2) {
        *mode = 2;
    } else if (*time0 >= 0.95 * *time1 || tie0) {
        *mode = 1;
        if (solve) ClearSolveObjectCode(matrix); else ReleaseFactorCode(matrix);
    } else {
        *mode = 0;
        if (solve) {
            ClearSolveObjectCode(matrix);
            ClearPseudoSolveObjectCode();
        } else {
            ClearFactorObjectCode(matrix);
        }
    }
    p->state = 3;
    if (solve && *mode == 2 && SolveObjectCode && !SolveOpCode && gSolveStreamMade) DropSolveStream();
    if (solve && ((*mode == 2 && !SolveObjectCode) || (*mode == 1 && !SolveOpCode)))
        CompilespSolve(matrix);
    return false;
}

}  // namespace

sProfile* spcFactorProfile() { return &FactorProfile; }
bool spcFactorOpsMade() { return FactorOpsMade(); }
bool spcFactorColumnsMade() { return gFactorColumnsMade; }

int spcRecordedFormParts(sMemoryPart* parts, int max) {
    int n = 0;
    auto add = [&](const char* name, size_t bytes) {
        if (n < max) parts[n++] = {name, bytes};
    };
    add("factorList", size_t(gFactorStoreSize) * sizeof(sFactorOpCode));
    add("factorStream", size_t(gFactorStreamSize) * sizeof(uint32_t));
    add("factorColumns", gColumns.wordsBytes + gColumns.realsBytes);
    add("factorCode", size_t(std::max(NobjectCode, 0)));
    add("solveList", size_t(gSolveStoreSize) * sizeof(sSolveOpCode));
    add("solveStream", size_t(gSolveStreamSize) * sizeof(uint32_t));
    add("fusedStream", size_t(gFusedStreamSize) * sizeof(uint32_t));
    add("solveCode", size_t(std::max(NsolveObjectCode, 0)));
    add("shadow", gShadow.bytes);
    return n;
}
sProfile* spcSolveProfile() { return &SolveProfile; }

void ResetFactorProfile() {
    sProfile* p = spcFactorProfile();
    p->state = 0;
    RestartProfile(p);
}

void ResetSolveProfile() {
    sProfile* p = spcSolveProfile();
    p->state = 0;
    RestartProfile(p);
}

int LimitCompileMatrix(int value, int max) {
    if (value < 0) return 0;
    return value < max ? value : max;
}

void CompilespSolve(MatrixFrame* matrix) {
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(matrix);
    if (CompileMatrix2 < 1) return;
    int size = matrix->Size;
    long long count = 0, forward = 0;
    for (int i = 1; i <= size; i++) {
        if (!matrix->Diag[i]) return;
        forward += 2;
        for (MatrixElement* e = matrix->Diag[i]->NextInCol; e; e = e->NextInCol) forward++;
        count += 2;
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) count++;
    }
    count += forward;
    if (count == 0 || count > INT32_MAX / 2) return;
    // A long list would only serve to make the code and then be given back (below): the
    // code is made straight from the matrix instead, and the list is made only when the code
    // cannot be. The stream, the op codes of such a solve, is made only while the tuning
    // measures them (or a complex solve runs it), never beside the code.
    if (CompileMatrix2 >= 2 && count > spcListedSolveOpCodes) {
        DropSolveStream();
        GenerateSolveCodeFromMatrix(matrix);
        if (SolveObjectCode) {
            std::free(gSolveStore);
            gSolveStore = nullptr;
            gSolveStoreSize = 0;
            Nphase1 = static_cast<int>(forward);
            NsolveOpCodes = static_cast<int>(count);
            return;
        }
    }
    auto* list = Storage(&gSolveStore, &gSolveStoreSize, count);
    if (!list) return;
    spcSolveListsMade++;
    long long n = 0;
    ForEachSolveOpCode(matrix, [&](const sSolveOpCode& r) { list[n++] = r; });
    Nphase1 = static_cast<int>(forward);
    SolveOpCode = list;
    NsolveOpCodes = static_cast<int>(n);
    BuildSolveStream(matrix);
    if (CompileMatrix2 < 2) return;
    GenerateSolveCode(matrix);
    // A long list has served once the code is made from it: the stream is the op-code form of
    // every solve (a settling on the op codes makes the list again, for the run's summary).
    if (SolveObjectCode && gSolveStreamMade && NsolveOpCodes > spcListedSolveOpCodes) {
        SolveOpCode = nullptr;
        std::free(gSolveStore);
        gSolveStore = nullptr;
        gSolveStoreSize = 0;
    }
}

void spPartition(MatrixFrame* matrix) {
    if (matrix->Partitioned) return;
    // A new ordering: the lists and code of the old one no longer fit. The new ones are made
    // when first of use (MakeFactorLists, MakeSolveLists).
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(matrix);
    ClearFactorObjectCode(matrix);
    gFactorOwner = gSolveOwner = spcCodeOwner = matrix;
    matrix->Partitioned = 1;
    gFactorListsMade = false;
    gSolvesOfOrdering = 0;
}

namespace {

void MakeFactorLists(MatrixFrame* matrix) {
    if (gFactorListsMade) return;
    gFactorListsMade = true;
    if (CompileMatrix1 < 1) return;
    BuildFactorOpCodes(matrix);
    BuildFactorStream(matrix);
    if (CompileMatrix1 < 2 || !FactorOpCode) return;
    GenerateFactorCode(matrix);
    // A long list has served once the code and the stream are made from it: the stream is the
    // op-code form of every refactorisation.
    if (ObjectCode && gFactorStreamMade && NfactorOpCodes > spcListedFactorOpCodesBesideCode) {
        FactorOpCode = nullptr;
        std::free(gFactorStore);
        gFactorStore = nullptr;
        gFactorStoreSize = 0;
    }
}

// True when the solve lists of the present ordering exist (made now on its second solve);
// false for its first solve, which the loops do.
bool MakeSolveLists(MatrixFrame* matrix) {
    // The lists' solves read the factor from the elements.
    if (gSolvesOfOrdering >= 2) {
        spcWriteFactor(matrix);
        return true;
    }
    // Another solve with the factor that the ordering left in its memo (a refined solve of the
    // same iterate) is the memo's substitution again, and tells nothing of the solves to come:
    // lists and code are made once a refactorisation has followed the ordering.
    if (gSolvesOfOrdering >= 1 && spcKeptFactorServes(matrix)) return false;
    if (++gSolvesOfOrdering < 2) return false;
    spcWriteFactor(matrix);
    CompilespSolve(matrix);
    return true;
}

}  // namespace

void ClearMatrixObjectCode() {
    // The matrices the code was made for may be gone: their arenas are only forgotten.
    ClearFactorObjectCode(nullptr);
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(nullptr);
    gFactorOwner = gSolveOwner = spcCodeOwner = nullptr;
    gFactorListsMade = false;
    gSolvesOfOrdering = 0;
    std::free(gFactorStore);
    std::free(gSolveStore);
    std::free(gFactorStream);
    std::free(gSolveStream);
    std::free(gFusedStream);
    gFusedStream = nullptr;
    gFusedStreamSize = 0;
    gFusedStreamMade = false;
    gFactorStore = nullptr;
    gSolveStore = nullptr;
    gFactorStream = nullptr;
    gSolveStream = nullptr;
    gFactorStoreSize = gSolveStoreSize = 0;
    gFactorStreamSize = gSolveStreamSize = 0;
    FreeShadow();
    FreeColumns();
}

bool spcFactorRecorded(MatrixFrame* matrix) {
    spcForgetKeptFactor(matrix);
    if (!(CompileMatrix1 || CompileMatrix2) && gFactorOwner != matrix) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        // The lists in hand belong to another matrix (or ordering): make this one's.
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    MakeFactorLists(matrix);
    sProfile* p = spcFactorProfile();
    bool measuring = Tune(p, &CompileMatrix1, &MatrixCompileTime0, &MatrixCompileTime1,
                          &MatrixCompileTime2, false, matrix);
    Form form = PickForm(measuring, CompileMatrix1, ObjectCode != nullptr, FactorOpsMade());
    double start = measuring ? NowMicroseconds() : 0.0;
    switch (form) {
        case Form::kCode:
            RunCode(ObjectCode);
            FindZeroPivot(matrix);
            break;
        case Form::kOpCodes:
            if (gFactorStreamMade || gFactorColumnsMade)
                RunFactorForm(matrix, [](int) {});
            else
                InterpretFactor(matrix);
            break;
        case Form::kLoops: RealFactorColumns(matrix); break;
    }
    if (measuring) Append(p, NowMicroseconds() - start);
    return true;
}

namespace {

// The factor op codes of the present ordering for the complex refactorisation, made when
// missing; false when the loops do the work.
bool spcComplexFactorLists(MatrixFrame* matrix) {
    if (CompileMatrix1 < 1) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    // Only the op codes serve complex values; the generated code's arithmetic is real.
    if (!gFactorListsMade) {
        gFactorListsMade = true;
        BuildFactorOpCodes(matrix);
        BuildFactorStream(matrix);
    }
    // Column values made for a real refactorisation take pairs now.
    if (gFactorColumnsMade && !gColumns.pairs && !ColumnValues(gColumns, true)) FreeColumns();
    return FactorOpsMade();
}

}  // namespace

bool spcComplexFactorRecorded(MatrixFrame* matrix) {
    if (!spcComplexFactorLists(matrix)) return false;
    if (gFactorStreamMade || gFactorColumnsMade)
        RunComplexFactorForm(matrix, [](int) {});
    else
        InterpretComplexFactor(matrix);
    return true;
}

int spcComplexFactorSolveRecorded(MatrixFrame* matrix, Real* re, Real* im) {
    if (!spcComplexFactorLists(matrix)) return 0;
    if (!(gFactorStreamMade || gFactorColumnsMade) || gSolveOwner != matrix) {
        spcComplexFactorRecorded(matrix);
        return 1;
    }
    if (!gSolveStreamMade) {
        gFusedStreamMade = false;
        BuildSolveStream(matrix);
    }
    if (!gSolveStreamMade || gSolveStreamRows != matrix->Size) {
        RunComplexFactorForm(matrix, [](int) {});
        return 1;
    }
    if (!gFusedStreamMade && gFactorStreamMade) BuildFusedStream(matrix);
    if (gFusedStreamMade) return RunFusedComplexStream(matrix, re, im) ? 2 : 1;
    // Forward row k - 1 follows step k of the refactorisation: it reads nothing of the steps
    // after its column, and one step behind, its inputs are there when it is issued, so that
    // the processor works it while the next pivots, a chain of dependent divisions, are made.
    ComplexSolveSweep sweep(matrix, re, im);
    RunComplexFactorForm(matrix, [&sweep](int k) { sweep.Forward(k - 1); });
    if (matrix->Error != 0) return 1;
    sweep.Forward(sweep.Rows());
    sweep.Back(re, im);
    return 2;
}

bool spcComplexSolveRecorded(MatrixFrame* matrix, Real* re, Real* im) {
    // Only for the ordering the factor's lists were made for (a solve right after an
    // ordering runs the loops), and only while the recorded forms are in use.
    if (CompileMatrix1 < 1 || gSolveOwner != matrix || !matrix->Partitioned) return false;
    if (!gSolveStreamMade) BuildSolveStream(matrix);
    if (!gSolveStreamMade || gSolveStreamRows != matrix->Size) return false;
    RunComplexSolveStream(matrix, re, im);
    return true;
}

namespace {

// The right-hand side into x in internal row order, and the solution out of it in external
// column order, around a form that works on x alone.
void GatherRhs(MatrixFrame* matrix, const Real* rhs) {
    Real* x = matrix->Intermediate;
    for (int i = matrix->Size; i >= 1; i--) x[i] = rhs[matrix->IntToExtRowMap[i]];
}

void ScatterSolution(MatrixFrame* matrix, Real* rhs) {
    const Real* x = matrix->Intermediate;
    for (int i = matrix->Size; i >= 1; i--) rhs[matrix->IntToExtColMap[i]] = x[i];
}

}  // namespace

bool spcSolveRecorded(MatrixFrame* matrix, Real* rhs) {
    if (!(CompileMatrix1 || CompileMatrix2) && gFactorOwner != matrix) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    if (!MakeSolveLists(matrix)) return false;
    sProfile* p = spcSolveProfile();
    bool measuring = Tune(p, &CompileMatrix2, &MatrixSolveTime0, &MatrixSolveTime1,
                          &MatrixSolveTime2, true, matrix);
    Form form = PickForm(measuring, CompileMatrix2, SolveObjectCode != nullptr, SolveOpsMade());
    // Every form is timed with the gather and the scatter: the stream does both within its
    // sweeps, and its time would otherwise hold work that the times of the others leave out.
    const double start = measuring ? NowMicroseconds() : 0.0;
    if (form == Form::kOpCodes && gSolveStreamMade) {
        RunSolveStream(matrix, rhs);
        if (measuring) Append(p, NowMicroseconds() - start);
        return true;
    }
    GatherRhs(matrix, rhs);
    switch (form) {
        case Form::kCode: RunCode(SolveObjectCode); break;
        case Form::kOpCodes: InterpretSolve(); break;
        case Form::kLoops: RealSubstitution(matrix); break;
    }
    ScatterSolution(matrix, rhs);
    if (measuring) Append(p, NowMicroseconds() - start);
    return true;
}

bool spcFactorSolveReady(MatrixFrame* matrix) {
    // Neither tuner may be measuring (a fused pass would stand in for the two forms it times
    // apart), and both must have settled on their streams for this matrix's present ordering:
    // the forms the separate calls would pick now, with nothing left to make.
    auto measuring = [](const sProfile* p) { return p->state == 1 || p->state == 2; };
    if (gFactorOwner != matrix || gSolveOwner != matrix || !matrix->Partitioned) return false;
    if (!gFactorListsMade || gSolvesOfOrdering < 2) return false;
    if (measuring(spcFactorProfile()) || measuring(spcSolveProfile())) return false;
    if (!(gFactorStreamMade || gFactorColumnsMade) || !gSolveStreamMade ||
        gSolveStreamRows != matrix->Size)
        return false;
    return PickForm(false, CompileMatrix1, ObjectCode != nullptr, FactorOpsMade()) ==
               Form::kOpCodes &&
           PickForm(false, CompileMatrix2, SolveObjectCode != nullptr, SolveOpsMade()) ==
               Form::kOpCodes;
}

namespace {

template <bool TestPivots>
void FactorSolveRecorded(MatrixFrame* matrix, Real* rhs) {
    // Forward row k - 1 follows step k of the refactorisation, as in the complex pass: its
    // inputs are there when it is issued, so the processor works it while the next pivots, a
    // chain of dependent divisions, are made. The right-hand side is only written by the back
    // sweep, after the last pivot: a singular pivot leaves it as it was.
    // The step is inlined into the stream's loop: a call per pivot would cost more than most
    // forward rows do.
    RealSolveSweep sweep(matrix, rhs);
    RunFactorForm(matrix, [&sweep](int k) __attribute__((always_inline)) {
        sweep.template Forward<TestPivots>(k - 1);
    });
    if (matrix->Error != 0) return;
    sweep.template Forward<TestPivots>(sweep.Rows());
    sweep.Back(rhs);
    if constexpr (TestPivots) {
        matrix->SweptSmallPivot = sweep.PivotFailed() ? -1 : 0;
        matrix->SweptPivotRel = matrix->RelThreshold;
        matrix->SweptPivotHeld = 1;
    }
}

}  // namespace

void spcFactorSolveRecorded(MatrixFrame* matrix, Real* rhs, bool testPivots) {
    spcForgetKeptFactor(matrix);
    if (testPivots)
        FactorSolveRecorded<true>(matrix, rhs);
    else
        FactorSolveRecorded<false>(matrix, rhs);
}

bool spcComplexPairReady(MatrixFrame* matrix) {
    // The conditions under which spcComplexFactorSolveRecorded runs the fused stream without
    // making anything first.
    return CompileMatrix1 >= 1 && gFactorOwner == matrix && matrix->Partitioned &&
           gFactorListsMade && FactorOpsMade() && gFactorStreamMade &&
           gSolveOwner == matrix && gSolveStreamMade && gSolveStreamRows == matrix->Size &&
           gFusedStreamMade;
}

bool spcKeepComplexValues(MatrixFrame* matrix) {
    const size_t used = matrix->Arena.Used;
    sShadow& sh = gShadow;
    sh.kept = false;
    if (sh.bytes < used || !sh.base) {
        FreeShadow();
        // Aligned as the arena's lines are, in whole lines.
        const size_t bytes = (used + 63) / 64 * 64;
        sh.base = static_cast<Real*>(std::aligned_alloc(64, bytes));
        if (!sh.base) return false;
        sh.bytes = bytes;
    }
    sh.owner = matrix;
    char* const to = reinterpret_cast<char*>(sh.base);
    const char* const from = matrix->Arena.Base;
    if (matrix->ClearCount > 0) {
        // The stretches of consecutive elements that the clear list records (every element,
        // fill-ins included), each whole in one copy: less work than a copy of the whole used
        // part or one of the two values element by element.
        for (int r = 0; r < matrix->ClearRuns; r++) {
            const int length = matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r];
            const MatrixElement* low = spcClearRunLowest(matrix, r);
            const size_t at = size_t(reinterpret_cast<const char*>(low) - from);
            std::memcpy(to + at, low, size_t(length) * sizeof(MatrixElement));
        }
    } else {
        std::memcpy(to, from, used);
    }
    sh.kept = true;
    return true;
}

int spcComplexFactorSolvePair(MatrixFrame* matrix, Real* re0, Real* im0, Real* re1, Real* im1) {
    sShadow& sh = gShadow;
    // The kept values serve this pass alone (it factors them in place), run or not.
    const bool kept = sh.kept && sh.owner == matrix && sh.bytes >= matrix->Arena.Used;
    sh.kept = false;
    if (!kept || !spcComplexPairReady(matrix)) return 2;
    Real* const live = StreamBase(matrix);
    Real* const shadow = sh.base;
    MatrixElement* const first = matrix->Diag[1];
    // Diag[1] of the kept values, at the same place in the shadow's layout.
    auto* const keptFirst = reinterpret_cast<MatrixElement*>(
        reinterpret_cast<char*>(shadow) + (reinterpret_cast<char*>(first) - matrix->Arena.Base));
    MatrixElement* const firsts[2] = {keptFirst, first};
    for (int n = 0; n < 2; n++) {
        MatrixElement* d = firsts[n];
        if (d->Real == 0.0 && d->Imag == 0.0) {
            SingularStep(matrix, 1);
            return n;
        }
    }
    for (MatrixElement* d : firsts) CmplxReciprocal(d->Real, d->Imag);
    const FusedLane lanes[2] = {
        {shadow, shadow + (matrix->Intermediate - live), re0, im0, keptFirst->Real,
         keptFirst->Imag},
        {live, matrix->Intermediate, re1, im1, first->Real, first->Imag}};
    const int bad = RunFusedLanes<2>(matrix, lanes);
    if (bad >= 0) return bad;
    // A pivot of either set that fell to its column's relative threshold fails as a zero one.
    const ptrdiff_t offsets[2] = {reinterpret_cast<char*>(shadow) - matrix->Arena.Base, 0};
    for (int n = 0; n < 2; n++) {
        if (const int step = spcSmallComplexPivot(matrix, offsets[n])) {
            SingularStep(matrix, step);
            return n;
        }
    }
    return -1;
}

}  // namespace SPICE_NS
