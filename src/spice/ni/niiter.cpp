// Newton-Raphson iteration at one operating or time point, the node convergence test, the
// matrix and solution vectors it works on, and the adjoint solve of the noise analysis.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

int NIiterationNumber = 0;
int Nfillins = 0;

namespace {

constexpr int kErrPreorderFailed = Build::ErrorNumber(148, 143);
constexpr int kErrNoInitMode = Build::ErrorNumber(149, 144);

const char* const kFloatingHint =
    "\nThis circuit has floating nodes.\nTry menu command View=>SPICE Error Log.";

inline void AddIterations(sCKTcircuit* ckt, int k) {
    if (ckt->CKTstat) ckt->CKTstat->STATnumIter += k;
}

inline void SetInitMode(sCKTcircuit* ckt, long bit) {
    ckt->CKTmode = (ckt->CKTmode & ~long(INITF)) | bit;
}

// Reports a failed reordering factorisation at load k. Returns the error to hand back when
// the run goes on (DoNotQuitOnSingularMatrix, or no run to end).
int ReportSingular(sCKTcircuit* ckt, int error, int k) {
    int row = 0, col = 0;
    spWhereSingular(ckt->CKTmatrix, &row, &col);
    SingularPivotRow = row;
    SingularPivotCol = col;
    if (row == col)
        SpiceLog2("Singular matrix:  Check node %s\n   Iteration No. %d\n", CKTnodName(ckt, row),
                  k);
    else
        SpiceLog2("Singular matrix:  Check nodes %s and %s\n   Iteration No. %d\n",
                  CKTnodName(ckt, row), CKTnodName(ckt, col), k);
    SpiceLog2(nullptr);
    AddIterations(ckt, k);
    SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
    if (DoNotQuitOnSingularMatrix) {
        SingularMatrix = 1;
        return error;
    }
    const char* hint = ckt->CKTfloatingNodes ? kFloatingHint : "";
    if (row == col)
        SpiceError("Singular matrix:  check node %s\n   Iteration No. %d\n%s",
                   CKTnodName(ckt, row), k, hint);
    else
        SpiceError("Singular matrix:  check nodes %s and %s\n   Iteration No. %d\n%s",
                   CKTnodName(ckt, row), CKTnodName(ckt, col), k, hint);
    return error;
}

// Writes the present iterate to the debugop plot as the point k (the plot takes its values
// from CKTrhsOld, which is put back afterwards).
void DumpIterate(sCKTcircuit* ckt, int k) {
    const int size = CKTextEqCount(ckt);
    std::vector<Real> saved(ckt->CKTrhsOld, ckt->CKTrhsOld + size + 1);
    for (int i = 0; i <= size; i++) ckt->CKTrhsOld[i] = ckt->CKTrhs[i];
    CKTdump(ckt, Real(k), DebugDotOpPlot);
    for (int i = 0; i <= size; i++) ckt->CKTrhsOld[i] = saved[size_t(i)];
}

}  // namespace

namespace {
bool RoundingCycleClosed(sCKTcircuit* ckt, int k);
void TakeRowScales(sCKTcircuit* ckt);
bool WithinRounding(sCKTcircuit* ckt);
bool NearMiss(sCKTcircuit* ckt);
}  // namespace

int NIiter(sCKTcircuit* ckt, int maxIter) {
    if (ckt->CKTniState & NIUNINITIALIZED) NIreinit(ckt);
    MatrixFrame* matrix = ckt->CKTmatrix;
    int k = 0;
    int ipass = 0;
    bool nearMiss = false;  // the last test failed by little

    for (;;) {
        k++;
        ckt->CKTnoncon = 0;
        ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);

        CKTload(ckt);

        if (AlwaysReorder) matrix->NeedsOrdering = 1;
        NIiterationNumber = k - 1;
        Nfillins = matrix->Fillins;

        if (!(ckt->CKTniState & NIDIDPREORDER)) {
            // The preordering judges the diagonals by the threshold the orderings will use.
            if (ckt->CKTpivotAbsTol >= 0.0) matrix->AbsThreshold = ckt->CKTpivotAbsTol;
            spMNA_Preorder(matrix);
            if (matrix->Error) {
                AddIterations(ckt, k);
                SpiceInternalError(kErrPreorderFailed);
                return matrix->Error;
            }
            ckt->CKTniState |= NIDIDPREORDER;
        }

        if ((ckt->CKTmode & INITJCT) || ((ckt->CKTmode & INITTRAN) && k == 1))
            ckt->CKTniState |= NISHOULDREORDER;

        matrix->Complex = 0;
        // gshunt reaches the matrix once, through the shunt table of the load, in both builds.
        LoadGmin(matrix, ckt->CKTdiagGmin);
        // An iteration after a test that failed by little: the scales its rounding is judged
        // by, from the matrix as loaded.
        const bool scales = nearMiss && (ckt->CKTmode & INITFLOAT);
        if (scales) TakeRowScales(ckt);

        // The right-hand side is complete: the refactorisation may take the forward solve along.
        bool solved = false;
        if (!(ckt->CKTniState & NISHOULDREORDER)) {
            const int error = spFactorSolve(matrix, ckt->CKTrhs);
            if (error == E_SINGULAR) {
                // The present pivot order no longer works: reload and reorder.
                ckt->CKTniState |= NISHOULDREORDER;
                continue;
            }
            if (error != 0) {
                AddIterations(ckt, k);
                return error;
            }
            solved = true;
        } else {
            const int error = spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol,
                                               ckt->CKTpivotAbsTol, 1);
            if (error != 0) return ReportSingular(ckt, error, k);
            ckt->CKTniState &= ~NISHOULDREORDER;
        }

        if (!solved) spSolve(matrix, ckt->CKTrhs);

        if (DebugDotOp && DebugDotOpPlot && DoingDirectNewtonIteration) DumpIterate(ckt, k);

        ckt->CKTrhs[0] = 0.0;
        ckt->CKTrhsOld[0] = 0.0;

        if (CancelSpiceRun.load() || EscapeKeyHit.load() || k - 1 >= maxIter) {
            AddIterations(ckt, k);
            return E_ITERLIM;
        }
        if (matrix->Fillins > MaxFillins) {
            QuietSpiceLog2("Early termination of direct N-R iteration.\n");
            return E_ITERLIM;
        }

        nearMiss = false;
        if (ckt->CKTnoncon != 0 || k == 1) {
            ckt->CKTnoncon = 1;
        } else {
            ckt->CKTnoncon = NIconvTest(ckt);
            if (ckt->CKTnoncon != 0 && RoundingCycleClosed(ckt, k)) ckt->CKTnoncon = 0;
            if (ckt->CKTnoncon != 0 && scales && WithinRounding(ckt)) ckt->CKTnoncon = 0;
            nearMiss = ckt->CKTnoncon != 0 && NearMiss(ckt);
        }

        const long mode = ckt->CKTmode;
        if (mode & INITFLOAT) {
            if ((mode & MODEDC) && (ckt->CKTflags & CKTF_HADNODESET)) {
                // One more iteration after the nodesets are let go.
                if (ipass) ckt->CKTnoncon = ipass;
                ipass = 0;
            }
            if (ckt->CKTnoncon == 0) {
                AddIterations(ckt, k);
                return OK;
            }
        } else if (mode & INITJCT) {
            SetInitMode(ckt, INITFIX);
            ckt->CKTniState |= NISHOULDREORDER;
        } else if (mode & INITFIX) {
            if (ckt->CKTnoncon == 0) SetInitMode(ckt, INITFLOAT);
            ipass = 1;
        } else if (mode & INITSMSIG) {
            SetInitMode(ckt, INITFLOAT);
        } else if (mode & INITTRAN) {
            if (k <= 1) ckt->CKTniState |= NISHOULDREORDER;
            SetInitMode(ckt, INITFLOAT);
        } else if (mode & INITPRED) {
            SetInitMode(ckt, INITFLOAT);
        } else {
            AddIterations(ckt, k);
            SpiceInternalError(kErrNoInitMode);
            return E_ITERLIM;
        }

        Real* swap = ckt->CKTrhs;
        ckt->CKTrhs = ckt->CKTrhsOld;
        ckt->CKTrhsOld = swap;
    }
}

bool NIsolutionHolds(sCKTcircuit* ckt) {
    if (ckt->CKTniState & NIUNINITIALIZED) return false;
    MatrixFrame* matrix = ckt->CKTmatrix;
    // The load evaluates the devices at CKTrhsOld; the solve overwrites CKTrhs.
    ckt->CKTnoncon = 0;
    ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);
    CKTload(ckt);
    AddIterations(ckt, 1);
    // A device that limited its step at the solution is not at rest there.
    if (ckt->CKTnoncon != 0) return false;
    matrix->Complex = 0;
    matrix->NeedsOrdering = 1;
    // gshunt is in the load already, as in the iteration itself.
    LoadGmin(matrix, ckt->CKTdiagGmin);
    TakeRowScales(ckt);
    if (spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1) != 0)
        return false;
    ckt->CKTniState &= ~NISHOULDREORDER;
    spSolve(matrix, ckt->CKTrhs);
    ckt->CKTrhs[0] = 0.0;
    ckt->CKTrhsOld[0] = 0.0;
    return NIconvTest(ckt) == 0 || WithinRounding(ckt);
}

namespace {

// Moves on when the equations are set up afresh (NIinit, NIreinit, NIdestroy): the node
// numbers may have changed.
uint64_t EquationsMade = 0;

// The node list after ground as the convergence test reads it: runs of consecutive
// equation numbers of one kind, in list order (one run per kind for most circuits), so
// that the test reads the two solutions in order and never the nodes.
struct sConvRun {
    int first;  // equation number
    int count;
    bool current;
};
struct sConvNodes {
    const sCKTcircuit* ckt = nullptr;
    sCKTnode* const* nodes = nullptr;
    int count = -1;
    int size = -1;
    uint64_t made = 0;
    std::vector<sConvRun> runs;
};
sConvNodes ConvNodes;

const std::vector<sConvRun>& ConvRuns(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    sConvNodes& c = ConvNodes;
    if (c.ckt == ckt && c.nodes == nodes && c.count == count && c.size == size &&
        c.made == EquationsMade)
        return c.runs;
    c.ckt = ckt;
    c.nodes = nodes;
    c.count = count;
    c.size = size;
    c.made = EquationsMade;
    c.runs.clear();
    for (int k = 1; k < count; k++) {
        const int i = nodes[k]->number;
        if (i <= 0 || i > size) continue;
        const bool current = nodes[k]->type == SP_CURRENT;
        if (!c.runs.empty()) {
            sConvRun& last = c.runs.back();
            if (last.current == current && last.first + last.count == i) {
                last.count++;
                continue;
            }
        }
        c.runs.push_back({i, 1, current});
    }
    return c.runs;
}

// Written so that a NaN fails the test, and an infinite solution is never accepted (its
// tolerance would be infinite too).
template <class T>
inline bool Fails(T now, T old, T reltol, T addend) {
    const T tol = reltol * std::max(std::fabs(now), std::fabs(old)) + addend;
    return !(std::fabs(now) <= std::numeric_limits<T>::max()) |
           !(std::fabs(now - old) <= tol);
}

constexpr int kBlock = 8;

// Whether a block of equations from i all pass, two at a time: the same operations on each
// lane as Fails (a packed maximum returns its second operand on a NaN, as std::max does its
// first, here |now|).
inline bool BlockPasses(const double* now, const double* old, int i, __m128d reltol,
                        __m128d addend) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128d pass = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (int j = 0; j < kBlock; j += 2) {
        const __m128d n = _mm_loadu_pd(now + i + j);
        const __m128d o = _mm_loadu_pd(old + i + j);
        const __m128d an = _mm_and_pd(n, magnitude);
        const __m128d ao = _mm_and_pd(o, magnitude);
        const __m128d tol = _mm_add_pd(_mm_mul_pd(reltol, _mm_max_pd(ao, an)), addend);
        const __m128d change = _mm_and_pd(_mm_sub_pd(n, o), magnitude);
        pass = _mm_and_pd(pass, _mm_and_pd(_mm_cmple_pd(an, largest), _mm_cmple_pd(change, tol)));
    }
    return _mm_movemask_pd(pass) == 3;
}

template <class T>
inline bool BlockPasses(const T* now, const T* old, int i, T reltol, T addend) {
    bool bad = false;
    for (int j = 0; j < kBlock; j++) bad |= Fails(now[i + j], old[i + j], reltol, addend);
    return !bad;
}

// The first equation of [from, to) that fails, or to. Blocks of equations are tested
// without a branch per equation; the block that fails is looked at again one by one.
template <class T>
int FirstFailure(const T* now, const T* old, int from, int to, T reltol, T addend) {
    int i = from;
    if constexpr (std::is_same_v<T, double>) {
        const __m128d r = _mm_set1_pd(reltol), a = _mm_set1_pd(addend);
        while (i + kBlock <= to && BlockPasses(now, old, i, r, a)) i += kBlock;
    } else {
        while (i + kBlock <= to && BlockPasses(now, old, i, reltol, addend)) i += kBlock;
    }
    for (; i < to; i++)
        if (Fails(now[i], old[i], reltol, addend)) return i;
    return to;
}

}  // namespace

int NIconvTest(sCKTcircuit* ckt) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    const Real reltol = ckt->CKTreltol;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        const int end = run.first + run.count;
        const int i = FirstFailure(now, old, run.first, end, reltol, addend);
        if (i < end) {
            ckt->CKTtroubleNode = i;
            ckt->CKTtroubleElt = nullptr;
            return 1;
        }
    }
    CKTconvTest(ckt);
    if (ckt->CKTtroubleElt.load() != nullptr) ckt->CKTtroubleNode = 0;
    return ckt->CKTnoncon;
}

namespace {

// The iterates of the running transient iteration whose only failures were branch currents,
// the newest at (head - 1) mod kCycleLength, and the iteration they belong to.
constexpr int kCycleLength = 4;
struct sRoundingCycle {
    const sCKTcircuit* ckt = nullptr;
    int size = 0;
    int count = 0;
    int head = 0;
    int lastK = 0;
    std::vector<Real> saved;
};
thread_local sRoundingCycle Cycle;

// Whether the present iterate, which failed the convergence test, fails only on branch
// currents: the first row that failed is a current, every node voltage is within its
// tolerance of the last iterate and every device has converged. Leaves the circuit's trouble
// record as the failed test left it.
bool OnlyCurrentsFail(sCKTcircuit* ckt) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    bool current = false;  // a branch current failed
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (run.current && current) continue;
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        const int end = run.first + run.count;
        if (FirstFailure(now, old, run.first, end, ckt->CKTreltol, addend) < end) {
            if (!run.current) return false;
            current = true;
        }
    }
    // Without a current among the failures it was a device that failed.
    if (!current) return false;
    const int node = ckt->CKTtroubleNode;
    sGENinstance* const element = ckt->CKTtroubleElt.load();
    ckt->CKTnoncon = 0;
    CKTconvTest(ckt);
    const bool devices = ckt->CKTnoncon == 0;
    ckt->CKTnoncon = 1;
    ckt->CKTtroubleNode = node;
    ckt->CKTtroubleElt = element;
    return devices;
}

// A transient iteration whose iterate comes back bit for bit to one of the last few, each of
// them failing on branch currents alone, is in a cycle of rounding: the map of the iteration
// repeats, so no further iteration moves the currents, which differ by the rounding of the
// solve (a conductance of 1e12 S or a companion current of 1e9 A rounds a current by
// milliamperes or tenths of a microampere, far above its tolerance). The voltages agree within
// theirs and the devices have converged: the iterate is as converged as the arithmetic allows.
bool RoundingCycleClosed(sCKTcircuit* ckt, int k) {
    sRoundingCycle& c = Cycle;
    if (!(ckt->CKTmode & MODETRAN) || !(ckt->CKTmode & INITFLOAT)) return false;
    const int size = CKTextEqCount(ckt);
    if (c.ckt != ckt || c.size != size || c.lastK != k - 1 || k <= 2) {
        c.ckt = ckt;
        c.size = size;
        c.count = 0;
        c.head = 0;
    }
    c.lastK = k;
    if (!OnlyCurrentsFail(ckt)) {
        c.count = 0;
        return false;
    }
    const size_t n = size_t(size);
    if (c.saved.size() < n * kCycleLength) c.saved.resize(n * kCycleLength);
    const Real* now = ckt->CKTrhs + 1;
    for (int i = 0; i < c.count; i++) {
        const Real* earlier = c.saved.data() + n * size_t(i);
        // Values, not bytes: the extended build's numbers carry padding.
        if (std::equal(now, now + n, earlier)) return true;
    }
    std::copy(now, now + n, c.saved.data() + n * size_t(c.head));
    c.head = (c.head + 1) % kCycleLength;
    c.count = std::min(c.count + 1, kCycleLength);
    return false;
}

// What the rounding of a solve makes of its solution, per equation: the magnitudes that each
// row's product with the iterate and its right-hand side are rounded against (|A| |x| + |b|),
// a few units of their last place, carried through the factored matrix. A node held to the
// rest of the circuit by far less than the conductances inside its group (an open base behind
// its base resistances: 1e-12 S beside 0.07 S) has a solution that the rounding of every
// solve moves by a millionth of its voltage, far above a reltol of 1e-7: its iterates scatter
// by that much however close they start, and the test would pass only by chance.
struct sRowScales {
    const sCKTcircuit* ckt = nullptr;
    uint64_t made = 0;
    std::vector<Real> scale;  // by equation, until the factorisation; then the levels
};
thread_local sRowScales RowScales;

// Whether a failed convergence test missed by a margin that rounding may explain: its first
// failing equation (not a device) changed by at most a million times what the test allows
// there (a change beyond that is rounding only where the solution has lost every digit the
// test asks for). Only then are the row scales of the next iteration taken.
bool NearMiss(sCKTcircuit* ckt) {
    const int i = ckt->CKTtroubleNode;
    if (i <= 0 || ckt->CKTtroubleElt.load() != nullptr) return false;
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (i < run.first || i >= run.first + run.count) continue;
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        const Real now = ckt->CKTrhs[i], old = ckt->CKTrhsOld[i];
        return std::fabs(now - old) <=
               1e6 * (ckt->CKTreltol * std::max(std::fabs(now), std::fabs(old)) + addend);
    }
    return false;
}

// From the matrix as loaded (before it is factored), the iterate it was loaded at and the
// right-hand side.
void TakeRowScales(sCKTcircuit* ckt) {
    sRowScales& r = RowScales;
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    r.scale.assign(n, 0.0);
    spRowMagnitudes(ckt->CKTmatrix, ckt->CKTrhsOld, r.scale.data());
    for (size_t i = 1; i < n; i++) r.scale[i] += std::fabs(ckt->CKTrhs[i]);
    r.ckt = ckt;
    r.made = EquationsMade;
}

// Whether the present iterate, which failed the convergence test, differs from the last one by
// no more than the test allows widened by what the rounding of the solve moves it: every
// equation within that, and every device converged. Uses, once, the row scales taken from
// this iteration's matrix before its factorisation, whose factors are still in place; leaves
// the trouble record as the failed test left it when it does not hold.
bool WithinRounding(sCKTcircuit* ckt) {
    sRowScales& r = RowScales;
    const bool taken = r.ckt == ckt && r.made == EquationsMade;
    r.ckt = nullptr;
    // A device that failed is not a matter of rounding.
    if (!taken || ckt->CKTtroubleElt.load() != nullptr) return false;
    // Eight units of the last place of each row's magnitudes: the rounding of a sum of a few
    // products, of the right-hand side's own, and of the elimination.
    constexpr Real kUnits = 8.0 * std::numeric_limits<Real>::epsilon();
    // A branch current is formed, in the equations of the nodes it joins, from terms up to
    // the largest current that meets in a node equation (a capacitor of 8 fF over a step of
    // 1e-17 s at 5 V carries 4 kA of companion current, a resistor of 6 mOhm at 5 V 833 A),
    // and that rounding is carried along chains of series elements, where the solve of the
    // scales cancels it by their signs: each current is allowed the rounding of that largest
    // magnitude as well.
    Real largest = 0.0;
    for (const sConvRun& run : ConvRuns(ckt))
        if (!run.current)
            for (int i = run.first; i < run.first + run.count; i++)
                largest = std::max(largest, r.scale[size_t(i)]);
    const Real currentRounding = kUnits * largest;
    for (Real& v : r.scale) v *= kUnits;
    spSolve(ckt->CKTmatrix, r.scale.data());
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = run.current ? ckt->CKTabstol + currentRounding : ckt->CKTvoltTol;
        for (int i = run.first; i < run.first + run.count; i++)
            if (Fails(now[i], old[i], ckt->CKTreltol, addend + std::fabs(r.scale[size_t(i)])))
                return false;
    }
    const int node = ckt->CKTtroubleNode;
    ckt->CKTnoncon = 0;
    CKTconvTest(ckt);
    if (ckt->CKTnoncon == 0) return true;
    if (ckt->CKTtroubleElt.load() == nullptr) ckt->CKTtroubleNode = node;
    return false;
}

}  // namespace

void NIinit(sCKTcircuit* ckt) {
    EquationsMade++;
    ckt->CKTniState = NIUNINITIALIZED;
    ckt->CKTmatrix = spCreate(0, 1);
}

void NIreinit(sCKTcircuit* ckt) {
    // The vectors are indexed by external equation number. Setup may have taken a dangling
    // node's row out of the matrix without renumbering, so the matrix's own size can be
    // smaller than the highest number in use.
    EquationsMade++;
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsOld = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsSpare = cktalloc::Alloc<Real>(n);
    ckt->CKTirhs = cktalloc::Alloc<Real>(n);
    ckt->CKTniState = NISHOULDREORDER | NIACSHOULDREORDER;
}

void NIdestroy(sCKTcircuit* ckt) {
    EquationsMade++;
    if (ckt->CKTmatrix) spDestroy(ckt->CKTmatrix);
    ckt->CKTmatrix = nullptr;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = ckt->CKTrhsOld = ckt->CKTrhsSpare = ckt->CKTirhs = nullptr;
}

void NInzIter(sCKTcircuit* ckt, int posNode, int negNode) {
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) {
        ckt->CKTrhs[i] = 0.0;
        ckt->CKTrhsSpare[i] = 0.0;
    }
    // With posNode = negNode the second write wins: -1 at that entry. A node outside the
    // equations injects nothing.
    if (posNode >= 0 && posNode <= size) ckt->CKTrhs[posNode] = 1.0;
    if (negNode >= 0 && negNode <= size) ckt->CKTrhs[negNode] = -1.0;
    SolveComplexTransposedMatrix(ckt->CKTmatrix, ckt->CKTrhs, ckt->CKTrhsSpare);
    ckt->CKTrhs[0] = 0.0;
    ckt->CKTrhsSpare[0] = 0.0;
}

}  // namespace SPICE_NS
