// Newton-Raphson iteration at one operating or time point, the node convergence test, the
// matrix and solution vectors it works on, and the adjoint solve of the noise analysis.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <limits>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

int NIiterationNumber = 0;
int Nfillins = 0;
Real MeasureEveryPoint = 0.0;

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
bool OnlyCurrentsFail(sCKTcircuit* ckt);

// A change of more than this many times what the convergence test allows is never rounding:
// the solution would have lost every digit the test asks for.
constexpr Real kNearMiss = 1e6;
// A DC iteration's stall is judged on changes up to this many times: the test of a stall holds
// them to what the rounding of the load moves the solution, and at tolerances near what the
// arithmetic holds (reltol 1e-10) a node held by picosiemens beside the 2 S of a series
// resistance is moved by a million tolerances and more. A transient's iterations keep the
// narrower filter, as most of its near misses converge at the next iteration.
constexpr Real kDcNearMiss = 1e9;
inline Real NearMissLimit(const sCKTcircuit* ckt) {
    return (ckt->CKTmode & MODETRAN) ? kNearMiss : kDcNearMiss;
}
bool NearMiss(sCKTcircuit* ckt);
// The change of the first equation that failed the convergence test over what the test
// allows there, and whether that equation is a branch current; infinite where a device
// failed it (or it is not a number).
Real MissRatio(sCKTcircuit* ckt, bool* current = nullptr);

// The iterations a solution that a fresh load finds a near miss has to converge or stall.
constexpr int kHoldsIterations = 20;

// Whether a converged iterate's equations are formed again addition by addition in the wider
// precision (WideNewtonStep) before it is accepted.
bool WideCheckDue(const sCKTcircuit* ckt);
bool WideCheckAllowed(const sCKTcircuit* ckt);
extern uint64_t EquationsMade;
// The largest change of an equation from the last iterate over its convergence tolerance.
Real WorstChange(sCKTcircuit* ckt, int* where);
// The equations of the circuit whose points are settled on the wide residual: those on which
// a point was found that the rounding of the stored matrix leaves unresolved (0 for none).
thread_local uint64_t WideEquations = 0;
// The equations on which the wide residual failed to settle a point, and how often.
thread_local uint64_t WideFailedEquations = 0;
thread_local int WideFailures = 0;
constexpr int kWideFailures = 2;
inline bool WideGivenUp() {
    return WideFailedEquations == EquationsMade && WideFailures >= kWideFailures;
}
inline void NoteWideFailure() {
    if (WideFailedEquations != EquationsMade) WideFailures = 0;
    WideFailedEquations = EquationsMade;
    if (++WideFailures >= kWideFailures) WideEquations = 0;
}
// One Newton step from CKTrhsOld on the residual of its equations formed addition by addition
// in the wider precision: CKTrhs is CKTrhsOld plus the solve of that residual with the factors
// of a load at the point, whose devices' states it leaves. False, with nothing solved, where a
// device limited its step there or the matrix did not factor.
bool WideNewtonStep(sCKTcircuit* ckt, bool reorder);
// Takes a converged iterate (CKTrhsOld, CKTrhs) by such steps to where they move it by a tenth
// of its tolerances, or by less than two of them twice running (what is left of the rounding),
// or else to the iterate of the least step where that is within two; an iterate whose first
// step is within two stays as it was. Leaves it as it was, and false, where they do not settle.
bool SettleOnWideResidual(sCKTcircuit* ckt);
// Whether the last NIiter that converged settled its point so.
thread_local bool LastSettled = false;

// A transient iteration that has come down to the floor of its arithmetic at a node held by
// picosiemens beside siemens, and converges there linearly. The stored diagonal of such a node
// (2 + 6e-11 S behind a diode's 0.5 ohm) holds its small part only to the last place of the 2,
// so the factors follow the junctions' conductances in steps of that place while the
// right-hand side, formed of small currents, follows them smoothly. Between two steps the map
// of the iteration is no Newton step: its slope is the node's voltage times the change of the
// small conductances over their sum (-0.65 at 0.17 V), the same at each iteration, and its
// fixed point lies where that step of the diagonal puts it, apart from the next by what one
// unit of the last place moves the node: the rounding of the load, which no iteration
// resolves. Ten iterations at such a rate do not bring a change from a start far off down to
// the tolerance, and a smaller step does not start any nearer where no charge holds the node,
// so the step fell to its least and the run went on with a heightened gmin, whose points
// solve other equations. A Newton iteration off that floor converges quadratically, each ratio
// of its changes far less than the one before; a steady ratio measured over several
// iterations is the floor's.
// The extended build's last place is 2,000 times finer, but at tolerances a thousand times
// tighter than usual (reltol 1e-10) the same node cycles there too, between two points 5
// tolerances apart, and each such step was cut until the run stopped: both builds take the test.
constexpr bool kFloorTest = true;
// The largest change the floor test records. It holds each change to what one rounding of the
// load moves the solution (Refinement.WithinResolution), so this bound only keeps out changes
// no rounding makes: the DC stall's. At tolerances a thousand times tighter (reltol 1e-10) a
// node held by 3e-12 S beside the 2 S of a diode's series resistance cycles between two
// points 1.2e6 tolerances apart at the floor; with the transient's near-miss bound of 1e6
// such a change started the record afresh, every step failed at its least, and the run went
// on with a heightened gmin.
constexpr Real kFloorNearMiss = kDcNearMiss;
class sTail {
public:
    void Start() { count_ = 0; }
    // After a failed convergence test of a transient iteration: records `change`, the first
    // failing equation's change over its tolerance (MissRatio; one that is no near miss, or
    // a device that failed, starts afresh), and says whether the point the last load was
    // made at is accepted: the changes fall at a steady rate, the load of the iteration was
    // taken (`taken`) and each change lies within what one rounding of that load moves the
    // solution, and the devices have converged. The solve at a point lies within that
    // rounding of the Newton step from it, which lies within its square of the solution: the
    // point is within its change and that rounding of the solution, as near as the
    // arithmetic resolves it.
    // At the last iteration the step is allowed (`last`) the changes need not fall steadily:
    // the same holds of any near miss within that rounding. At the floor the iterates of
    // some nodes cycle with periods of two to nine or drift away at a rate above one until
    // the next step of the diagonal throws them back, never settling, and failing there cut
    // each step to its least and sent the run to the heightened gmin.
    bool Accepts(sCKTcircuit* ckt, Real change, bool taken, bool last);
    // Before the load of an iteration: whether it is to be taken, the changes recorded so
    // far falling at a steady rate (a converging iteration's load is not otherwise taken).
    // Accepting a steady iteration's point only where the rate would not bring the change
    // within its tolerance in the iterations left, or only at the last, leaves more steps to
    // fail and more runs to the heightened gmin: at the floor no iteration comes nearer.
    // At the last iteration the load is taken where the iteration before it was a near miss.
    bool Takes(const sCKTcircuit* ckt, bool last) const;

private:
    static constexpr int kRates = 3;  // the ratios of changes that measure the rate
    // The largest rate: at the floor the slope of the map may be near 1 or a little beyond,
    // its iterates falling or drifting slowly within the rounding of the load.
    static constexpr Real kLargestRate = 1.25;
    // How far the measured ratios may differ: a Newton iteration that converges
    // quadratically cuts each ratio by far more.
    static constexpr Real kSpread = 1.25;
    // Whether the ratios of the changes recorded from `from` on are steady.
    bool Steady(int from = 1) const;
    void Record(sCKTcircuit* ckt, Real change);
    bool Converged(sCKTcircuit* ckt, bool taken, bool last);
    const sCKTcircuit* ckt_ = nullptr;
    int count_ = 0;  // changes recorded in a row
    int where_ = 0;  // the equation whose changes are recorded
    Real changes_[kRates + 1] = {};  // the newest last
};

// The last `Length` iterates of an iteration, whole (every unknown), to tell a closed cycle:
// an iterate that comes back bit for bit to one kept.
template <int Length>
class sIterateRing {
public:
    void Clear() {
        count_ = 0;
        head_ = 0;
    }
    // Keeps the iterate `now` (n unknowns), the oldest kept giving way; a new size starts afresh.
    void Keep(const Real* now, size_t n) {
        if (saved_.size() != n * Length) {
            saved_.assign(n * Length, 0.0);
            Clear();
        }
        std::copy(now, now + n, saved_.data() + n * size_t(head_));
        head_ = (head_ + 1) % Length;
        count_ = std::min(count_ + 1, Length);
    }
    // Whether the iterates kept move one way at some unknown: its net move from the oldest kept
    // to the newest more than twice the largest move between two in a row (and more than
    // `floor` of it). Iterates that scatter about a point, or cycle, come back; an iteration
    // that converges linearly at a rate near one moves by about the same step each time,
    // however small, and sums its steps. `floor` is given in the units of each unknown.
    template <class Floor>
    bool Drifts(size_t n, Floor floor) const {
        if (count_ < 3 || saved_.size() != n * Length) return false;
        auto at = [&](int j) { return saved_.data() + n * size_t((head_ - j + Length) % Length); };
        const Real* newest = at(1);
        const Real* oldest = at(count_);
        for (size_t i = 0; i < n; i++) {
            const Real net = std::fabs(newest[i] - oldest[i]);
            if (!(net > floor(i))) continue;
            Real step = 0.0;
            for (int j = 1; j < count_; j++)
                step = std::max(step, std::fabs(at(j)[i] - at(j + 1)[i]));
            if (net > 2.0 * step) return true;
        }
        return false;
    }
    // Whether `now` equals one of the iterates kept, the newest `skip` left out.
    bool Holds(const Real* now, size_t n, int skip = 0) const {
        if (saved_.size() != n * Length) return false;
        for (int j = skip + 1; j <= count_; j++) {
            const Real* earlier = saved_.data() + n * size_t((head_ - j + Length) % Length);
            // Values, not bytes: the extended build's numbers carry padding.
            if (std::equal(now, now + n, earlier)) return true;
        }
        return false;
    }

private:
    std::vector<Real> saved_;
    int head_ = 0;
    int count_ = 0;
};

// The near misses of the running iteration, to tell an iteration that converges (however
// slowly: every change sets a new least) from one that has stalled at the rounding of its
// arithmetic, whose iterates scatter about the solution by what the rounding of each load and
// solve moves them and no further iteration brings them closer. The scatter is measured by
// the iterates themselves, not bounded: a node held by 1e-12 S beside 2 S whose iterates still
// converge is iterated to its tolerance.
class sStall {
public:
    // At the start of an iteration.
    void Start(sCKTcircuit* ckt);
    // After a failed convergence test: whether the iteration has stalled, every change a near
    // miss (the first equation that failed within a million times its tolerance in a
    // transient, a billion in DC, the device tests passed), the iterates refined (below), and
    // the largest change of each of the last kFlat iterates no less than the least of those
    // before (of the last kHistory). Logs the first such point of a run. `slow` is whether the
    // iteration was slow when it was loaded, `measured` whether its load was taken (Measure).
    // In INITFIX a stall lets the devices marked off go, and logs nothing.
    // `last` is whether it is the last iteration the point is allowed.
    bool Stalled(sCKTcircuit* ckt, bool slow, bool measured, bool last);
    // Whether the iteration is slow: once a near miss's first failing equation changed by as
    // much as the one before it did or more, where a Newton iteration that converges, however
    // slowly, cuts its changes from one iteration to the next. A slow DC iteration's solves
    // are refined; a transient's are not (a refined solve would move its branch currents by
    // their rounding and its steps with them), its iterates are only judged.
    bool Slow() const { return slow_; }
    // Whether a slow iteration's load is to be taken, to refine its solve or to measure the
    // rounding of its load: in DC each one. In a transient one to compare with (the second
    // slow iteration's) and then only those that the test of a stall may hold, the changes
    // recorded so far flat enough: a ring of transistors has thousands of slow transient
    // iterations, most of which converge or fall again, and a copy of the matrix at each
    // would cost it a tenth of its time.
    // The transient's test of a linear convergence at the rounding of its load, run first.
    const sTail& Floor() const { return floor_; }
    bool Measure(const sCKTcircuit* ckt) {
        const bool measured = slow_ && (!(ckt->CKTmode & MODETRAN) ||
                                        (count_ >= 1 && (takes_ == 0 || MayStallNext())));
        if (measured) takes_++;
        return measured;
    }

private:
    static constexpr int kHistory = 6;
    static constexpr int kFlat = 2;
    void Reset() {
        misses_ = 0;
        count_ = 0;
        takes_ = 0;
        slow_ = false;
        iterates_.Clear();
    }
    // Whether the present iterate, the newest of a transient's slow near misses recorded since
    // the last reset, is among those before it.
    bool Cycled(sCKTcircuit* ckt) const {
        return iterates_.Holds(ckt->CKTrhs + 1, size_t(CKTextEqCount(ckt)), 1);
    }
    // Whether the test of a stall may hold once the next change is recorded: the changes
    // already recorded that will be among the last kFlat are no less than the least of those
    // before them.
    bool MayStallNext() const {
        const int drop = count_ == kHistory ? 1 : 0;
        const int n = count_ - drop + 1;
        if (n < kFlat + 1) return false;
        const Real* e = changes_ + drop;
        const Real least = *std::min_element(e, e + n - kFlat);
        for (int j = n - kFlat; j < n - 1; j++)
            if (e[j] < least) return false;
        return true;
    }
    const sCKTcircuit* ckt_ = nullptr;
    int misses_ = 0;  // near misses in a row
    Real lastRatio_ = 0.0;  // the last near miss's
    bool slow_ = false;
    int count_ = 0;
    int takes_ = 0;  // loads taken since the last reset
    Real changes_[kHistory] = {};
    sIterateRing<kHistory> iterates_;
    std::vector<Real> addend_;  // each unknown's absolute tolerance
    sTail floor_;
};
thread_local sStall Stall;

// One step of iterative refinement of a solve, measuring its rounding instead of bounding it:
// the residual of the solution in the equations as loaded, formed in a wider precision than
// the solve's, solved with the same factors and added to the solution. A node held by 1e-12 S
// beside conductances of 2 S has a solution that the rounding of the solve moves by a
// ten-thousandth of its voltage; the refined solution holds it to the rounding of the residual
// over the same conductances, some thousand times less. What the refinement cannot remove is
// the rounding of the load itself, of the right-hand side it forms from the devices' currents.
class sRefinement {
public:
    // Before the factorisation: the loaded matrix and right-hand side.
    void Take(sCKTcircuit* ckt);
    // After the solve of the same iteration: refines CKTrhs.
    void Refine(sCKTcircuit* ckt);
    // Whether each equation's change from the last iterate is within the convergence test's
    // tolerance widened by what a few units of the last place of each entry of the loaded
    // right-hand side move the solution, through the factors of the same iteration. A branch
    // current is formed from terms up to the largest current that meets in a node equation
    // (a capacitor of 8 fF over 1e-17 s at 5 V carries 4 kA of companion current), whose
    // rounding the solve carries along chains of series elements, where the signs cancel it:
    // each current is allowed the rounding of that largest current as well.
    bool WithinLoadRounding(sCKTcircuit* ckt);
    // Whether each equation's change from the last iterate is within the convergence test's
    // tolerance widened by what one rounding of each loaded element and right-hand side moves
    // the solution there (Resolution, at the last iterate). Every element counts: a stored
    // diagonal of 2 + 6e-11 S rounds its small part whether or not the next load stores the
    // same sum.
    bool WithinResolution(sCKTcircuit* ckt);
    // What one rounding of each loaded element and right-hand side moves the solution x by,
    // to first order: the solve of |A| |x| + |b| times the unit of the last place, with the
    // factors of the last solve, into `out`. Empty when no load was taken for these
    // equations.
    void Resolution(sCKTcircuit* ckt, const Real* x, std::vector<Real>* out);
    // The devices' convergence test of a DC iterate on the changes of each equation beyond
    // what the rounding of the load moves it: that of the last WithinLoadRounding (`load`)
    // or WithinResolution. Each device predicts its currents at the new iterate along its
    // linearisation, so that they move by its conductances times the node changes: a node
    // held by picosiemens beside the siemens of a series resistance scatters by hundreds of
    // its tolerances at reltol 1e-10 (a few nanovolts, within that rounding), which moves a
    // channel of 10 uS beside it beyond its 1e-14 A, and no iterate would pass. A device that
    // fails on what is left of the changes is not at rest. A transient's devices, at its
    // operating point as at its steps, are tested on the whole changes: its steps start from
    // that point and hold its devices to their own tolerances. The steps retried at the
    // circuit's own gmin (NIsetRetryStall) are the exception, and only at equations whose
    // rounding exceeds their own tolerance: short of a fold the steps creep down to 1e-20 s,
    // where the rounding of the charges' companion currents moves a junction's voltage by a
    // hundred of its tolerances at every iteration, its current by a thousand, and no stalled
    // iterate would pass; the gmin was then raised, whose points solve other equations.
    // Any other stalled time step whose devices fail on the whole changes is tested again on
    // the same part of them, beyond that rounding, and passes if they converge there: a
    // drain held by nanosiemens beside a collector's 14 ohm scatters by its rounding at every
    // step, a gate charge's companion terms carry 2.5 times that scatter to the source node
    // beside it (held by millisiemens), and a diode on that node failed its test at one
    // stalled step in ten; the steps were cut to 1e-21 s, where the same holds, and the run
    // stopped. A step whose devices pass on the whole changes is tested no further, nor one
    // where the rounding of the loaded right-hand side alone moves a node so cut beyond its
    // tolerance: that is the rounding of the charges' companion currents, which grow as the
    // step shrinks, and a run creeping to a fold at 1e-17 s whose steps took it went across
    // on points hundreds of tolerances off, its end 2,400 tolerances from where finer steps
    // put it; the retry at the circuit's own gmin takes those steps.
    void DevicesTest(sCKTcircuit* ckt, bool load);

private:
    // DevicesTest's iterate: each change less what the rounding `bound` moves it, a time
    // step's only at the equations whose rounding exceeds their tolerance; whether there
    // were any.
    bool Beyond(sCKTcircuit* ckt, const std::vector<Real>& bound, bool load, bool step);
    // Whether what eight units of the last place of each entry of the loaded right-hand side
    // move the solution by, through the factors of the same iteration, lies within the
    // tolerance of each node whose change Beyond cut.
    bool RightSideRoundsWithin(sCKTcircuit* ckt);
    std::vector<Real> rhsBound_;
    // The double build's residual in the x87 format, the extended build's in quadruple.
    using Wide = std::conditional_t<Build::kExtended, __float128, long double>;
    std::vector<spEntry> elements_;
    std::vector<spEntry> last_;  // those of the iteration before, when it was taken
    std::vector<Real> rhs_;  // as loaded
    std::vector<Real> work_;
    std::vector<Real> moved_;  // WithinResolution's
    std::vector<Real> bound_;  // WithinLoadRounding's, with largest_ for the currents
    Real largest_ = 0.0;
    std::vector<Real> beyond_;  // DevicesTest's iterate
    // Where the matrix keeps the values of its elements, for as long as its structure and
    // order hold: a take then reads the values alone into entries whose rows and columns it
    // has written before. `made` numbers the layouts; each list of entries notes the one its
    // rows and columns are of.
    struct sLayout {
        const MatrixFrame* matrix = nullptr;
        uint64_t epoch = 0, equations = 0, made = 0;
        std::vector<const Real*> values;
    } layout_;
    uint64_t elementsMade_ = 0, lastMade_ = 0;
};
thread_local sRefinement Refinement;

// Whether the last NIiter that converged accepted its solution on the stall rule.
thread_local bool AcceptedOnStall = false;

// Whether a transient's stalled iterate has its devices tested beyond the rounding of its
// load (NIsetRetryStall).
thread_local bool RetryStall = false;

// Whether every unknown's change from the last iterate lies within `fraction` of its
// convergence tolerance.
bool ChangesWithin(sCKTcircuit* ckt, Real fraction);
// Whether each node voltage's last change lies within `fraction` of vntol, the tolerance of a
// node at 0 V.
bool VoltageChangesWithinVntol(sCKTcircuit* ckt, Real fraction);
// The test hook's measuring load after a converged iteration (MeasureEveryPoint).
void MeasureShifted(sCKTcircuit* ckt);
// What "far inside" its tolerance means for a converged iterate's last change: the error that
// Newton's next step would take off is smaller still.
constexpr Real kFarWithin = 1e-3;
}  // namespace

bool NIstalled() { return AcceptedOnStall; }

void NIsetRetryStall(bool on) { RetryStall = on; }

int NIiter(sCKTcircuit* ckt, int maxIter) {
    if (ckt->CKTniState & NIUNINITIALIZED) NIreinit(ckt);
    MatrixFrame* matrix = ckt->CKTmatrix;
    int k = 0;
    int ipass = 0;
    // The transient's operating point takes one more iteration once converged (see below).
    bool confirmed = false;
    // A transient iteration whose iterates closed a cycle of rounding on branch currents alone
    // solves the next iteration refined (at `refineAt`), and accepts the point that refined
    // solve led to once its node voltages hold and its devices have converged (`refinedAt`).
    int refineAt = 0, refinedAt = 0;
    // The thread's records, reached once: each reach of a thread-local object tests whether it
    // is made yet.
    sStall& stall = Stall;
    sRefinement& refinement = Refinement;
    stall.Start(ckt);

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
        bool stalled = false;
        // A DC iteration that holds the devices marked off (INITFIX) stalls as a free one
        // does; it then goes on free from the stalled iterate.
        const bool slow = stall.Slow() && (ckt->CKTmode & (INITFLOAT | INITFIX));
        const bool last = k == maxIter;
        const bool refine = refineAt == k;
        const bool measured =
            (slow && stall.Measure(ckt)) || stall.Floor().Takes(ckt, last) || refine;
        if (measured) refinement.Take(ckt);

        // The right-hand side is complete: the refactorisation may take the forward solve along.
        // Its pivots are tested (spSmallPivot) only where the iteration may converge: not at
        // the first, nor where a device limited its step (neither is tested below).
        bool solved = false;
        if (!(ckt->CKTniState & NISHOULDREORDER)) {
            const bool mayConverge = ckt->CKTnoncon == 0 && k != 1;
            const int error = spFactorSolve(matrix, ckt->CKTrhs, mayConverge);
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
        if (measured && (refine || !(ckt->CKTmode & MODETRAN))) refinement.Refine(ckt);
        if (refine) refinedAt = k;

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

        if (ckt->CKTnoncon != 0 || k == 1) {
            ckt->CKTnoncon = 1;
            stall.Start(ckt);
        } else {
            ckt->CKTnoncon = NIconvTest(ckt);
            if (ckt->CKTnoncon != 0 && refinedAt != 0 && refinedAt == k - 1 &&
                OnlyCurrentsFail(ckt)) {
                // The point the refined solve led to: its currents are the refined solve's.
                ckt->CKTnoncon = 0;
            } else if (ckt->CKTnoncon != 0 && !refine && RoundingCycleClosed(ckt, k)) {
                // No iteration moves the cycle's points, but each may lie further from the
                // solution than from the others, by what the unrefined solve rounds it (a
                // current through 12 ohm that follows the last places of its node voltage was
                // accepted 56 tolerances from its solution, 9 beyond that rounding). The next
                // solve is refined instead.
                refineAt = k + 1;
            }
            // No test of a stall accepts a point of the cycle: neither where it closed nor at
            // the refined iteration, whose change is the whole error of that point.
            if (ckt->CKTnoncon != 0 && !refine && refineAt != k + 1 &&
                stall.Stalled(ckt, slow, measured, last)) {
                ckt->CKTnoncon = 0;
                stalled = true;
            }
        }
        const long mode = ckt->CKTmode;
        if (mode & INITFLOAT) {
            // A refactorisation keeps the pivot order of an earlier point, whatever its pivots
            // have become; one fallen below the ordering's threshold solves to rounding noise,
            // and an iteration that converges through it has found a fixed point of that noise,
            // not a solution (a DC sweep's point, in the order of a point far along the
            // sweep, or a transient's step in the order of a step long before). The converged
            // iterate is solved again in a new order.
            if (ckt->CKTnoncon == 0 && solved && spSmallPivot(matrix) != 0) {
                ckt->CKTniState |= NISHOULDREORDER;
                ckt->CKTnoncon = 1;
            }
            if ((mode & MODEDC) && (ckt->CKTflags & CKTF_HADNODESET)) {
                // One more iteration after the nodesets are let go.
                if (ipass) ckt->CKTnoncon = ipass;
                ipass = 0;
            }
            if (ckt->CKTnoncon == 0 && !stalled && !confirmed && (mode & MODETRANOP) &&
                DoingDirectNewtonIteration &&
                !(ChangesWithin(ckt, kFarWithin) && VoltageChangesWithinVntol(ckt, kFarWithin))) {
                // The transient's operating point is its charges' starting point: a node tied
                // by charge to a node of loose tolerance (a floating gate on a weak drain)
                // carries that node's error through the whole run, where the devices' tests
                // (ten times reltol, a thousand times abstol) let the iteration stop early. One
                // more Newton step, near quadratic there, takes that error down to what the
                // arithmetic resolves at the node, for one load and solve. An iteration whose
                // last changes are already far inside their tolerances has no error left to
                // take (the step would only move the run in its last digits). The node
                // voltages' changes are judged against vntol, the tolerance of a node near 0 V:
                // a change far inside the tolerance of a node at some volts (reltol 1e-3 at 3 V)
                // is the error charge carries onto a floating gate near 0 V, whose tolerance is
                // vntol alone.
                confirmed = true;
                ckt->CKTnoncon = 1;
            }
            if (ckt->CKTnoncon == 0) {
                // A point accepted where the iteration stalled at the rounding of its load is
                // settled on the wide residual, and so are the circuit's points after it.
                // A circuit whose points the wide residual twice failed to settle (a family
                // whose own sums it does not take apart, or tolerances finer than that
                // residual's own rounding) is not tried so again.
                if (stalled && WideCheckAllowed(ckt) && !WideGivenUp())
                    WideEquations = EquationsMade;
                // So is one whose last load summed a junction's conductance into a series
                // resistance's that keeps it to less than the tolerance asks.
                const bool weak = QZweakSums.load(std::memory_order_relaxed) != 0;
                LastSettled = false;
                if (weak || WideEquations == EquationsMade) [[unlikely]] {
                    const bool due =
                        WideCheckDue(ckt) || (weak && WideCheckAllowed(ckt) && !WideGivenUp());
                    LastSettled = due && SettleOnWideResidual(ckt);
                    if (due && !LastSettled) NoteWideFailure();
                }
                AddIterations(ckt, k);
                AcceptedOnStall = stalled;
                if (MeasureEveryPoint != 0.0) [[unlikely]]
                    MeasureShifted(ckt);
                return OK;
            }
        } else if (mode & INITJCT) {
            SetInitMode(ckt, INITFIX);
            ckt->CKTniState |= NISHOULDREORDER;
        } else if (mode & INITFIX) {
            if (ckt->CKTnoncon == 0) {
                SetInitMode(ckt, INITFLOAT);
                // The free iteration shows a stall of its own.
                stall.Start(ckt);
            }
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

namespace {

// Loads the devices at CKTrhsOld for a solve there, counting `iterations`: the matrix real and
// gshunt in (it reaches the matrix once, through the shunt table of the load, in the
// iteration itself). Whether no device limited its step.
bool LoadAtPoint(sCKTcircuit* ckt, int iterations) {
    ckt->CKTnoncon = 0;
    ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);
    CKTload(ckt);
    AddIterations(ckt, iterations);
    ckt->CKTmatrix->Complex = 0;
    LoadGmin(ckt->CKTmatrix, ckt->CKTdiagGmin);
    return ckt->CKTnoncon == 0;
}

// A fresh load and refined solve at CKTrhsOld: whether its devices are at rest there and the
// matrix factors. The solve is in CKTrhs.
bool LoadAndSolveAt(sCKTcircuit* ckt) {
    MatrixFrame* matrix = ckt->CKTmatrix;
    if (WideCheckDue(ckt)) {
        const bool solved = WideNewtonStep(ckt, true);
        ckt->CKTrhs[0] = 0.0;
        ckt->CKTrhsOld[0] = 0.0;
        return solved;
    }
    // The load evaluates the devices at CKTrhsOld; the solve overwrites CKTrhs. A device that
    // limited its step at the solution is not at rest there.
    if (!LoadAtPoint(ckt, 1)) return false;
    matrix->NeedsOrdering = 1;
    Refinement.Take(ckt);
    if (spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1) != 0)
        return false;
    ckt->CKTniState &= ~NISHOULDREORDER;
    spSolve(matrix, ckt->CKTrhs);
    Refinement.Refine(ckt);
    ckt->CKTrhs[0] = 0.0;
    ckt->CKTrhsOld[0] = 0.0;
    return true;
}

}  // namespace

namespace {

// The wide residual: b - A x at x = CKTrhsOld, every addition of a recorded load into a
// right-hand side entry or a matrix element taken on its own in the wider precision (a stored
// diagonal of 2 + 6e-11 S keeps a reverse junction's conductance only to the last place of
// the 2, which moves a node held by picosiemens beside it by tens of its tolerances at
// reltol 1e-7; each addition on its own holds it).
using WideReal = NIwideReal;
// Each row's products are taken about the row's own unknown, A_ij x_j = A_ij (x_j - x_i) +
// A_ij x_i, and the second terms summed as the row's values before one product with x_i: the
// 2 S of a series resistance meets its node and its inner node at nearly one voltage, and its
// two products of some 6 A, which cancel to picoamperes, would leave the rounding of the wide
// format there (4e-19 A, a tolerance of a node held by 1e-12 S at 3 V and reltol 1e-7); its
// difference of voltages is exact, and its values sum to the junction's alone.
struct sRecording {
    const MatrixFrame* matrix = nullptr;
    const Real* rhs = nullptr;  // the load's right-hand side, n entries
    size_t n = 0;
    const Real* x = nullptr;
    WideReal* residual = nullptr;
    WideReal* rowSum = nullptr;
};
thread_local sRecording Recording;
static_assert(offsetof(MatrixElement, Real) == 0, "an element's value is its first member");

// One matrix value of the row at the column's unknown, taken about the row's own unknown.
inline void AddRowProduct(WideReal* residual, WideReal* rowSum, const Real* x, int row, int col,
                          Real value) {
    residual[row] -= WideReal(value) * (WideReal(x[col]) - WideReal(x[row]));
    rowSum[row] += WideReal(value);
}

void RecordAddition(Real* target, Real value) {
    const sRecording& r = Recording;
    if (value == 0.0) return;
    if (target >= r.rhs && target < r.rhs + r.n) {
        r.residual[target - r.rhs] += WideReal(value);
        return;
    }
    if (target == &r.matrix->TrashCan.Real) return;
    const MatrixElement* e = reinterpret_cast<const MatrixElement*>(target);
    AddRowProduct(r.residual, r.rowSum, r.x, r.matrix->IntToExtRowMap[e->Row],
                  r.matrix->IntToExtColMap[e->Col], value);
}

}  // namespace

// The recorded load leaves in the matrix and the right-hand side only what went there outside
// the stamp caches (the controlled sources, the inductors and lines, the shunts, gshunt),
// which is taken from them.
bool NIwideResidual(sCKTcircuit* ckt, std::vector<NIwideReal>* out) {
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    MatrixFrame* matrix = ckt->CKTmatrix;
    // An element's column is known once the rows are linked (the matrix ordered).
    if (!matrix->RowsLinked) return false;
    out->assign(n, WideReal(0));
    static thread_local std::vector<WideReal> rowSum;
    rowSum.assign(n, WideReal(0));
    Recording = {matrix, ckt->CKTrhs, n, ckt->CKTrhsOld, out->data(), rowSum.data()};
    QZrecorder = RecordAddition;
    struct Recorded {
        Recorded() { QZrecording = true; }
        ~Recorded() { QZrecording = false; }
    };
    ckt->CKTnoncon = 0;
    ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);
    {
        const Recorded recorded;
        CKTload(ckt);
    }
    if (ckt->CKTnoncon != 0) return false;
    matrix->Complex = 0;
    LoadGmin(matrix, ckt->CKTdiagGmin);
    const Real* x = ckt->CKTrhsOld;
    for (size_t i = 1; i < n; i++) (*out)[i] += WideReal(ckt->CKTrhs[i]);
    static thread_local std::vector<spEntry> entries;
    size_t count = spTakeElements(matrix, entries.data(), entries.size(), nullptr, true);
    if (count > entries.size()) {
        entries.resize(count);
        count = spTakeElements(matrix, entries.data(), entries.size(), nullptr, true);
    }
    for (size_t j = 0; j < count; j++)
        AddRowProduct(out->data(), rowSum.data(), x, entries[j].row, entries[j].col,
                      entries[j].value);
    for (size_t i = 1; i < n; i++) (*out)[i] -= rowSum[i] * WideReal(x[i]);
    (*out)[0] = 0;
    return true;
}

namespace {

bool WideNewtonStep(sCKTcircuit* ckt, bool reorder) {
    static thread_local std::vector<WideReal> residual;
    // The recorded load and this one count as two.
    if (!NIwideResidual(ckt, &residual) || !LoadAtPoint(ckt, 2)) return false;
    MatrixFrame* matrix = ckt->CKTmatrix;
    // A fresh solve at a point (reorder) takes the loaded matrix for the resolution its note
    // states and its tests of a near miss read, as the solve on the stored sums does.
    if (reorder) Refinement.Take(ckt);
    int error = 1;
    if (!reorder && !(ckt->CKTniState & NISHOULDREORDER)) {
        error = spFactor(matrix);
        if (error == 0 && spSmallPivot(matrix) != 0) error = 1;
    }
    if (error != 0) {
        matrix->NeedsOrdering = 1;
        if (spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1) != 0)
            return false;
        ckt->CKTniState &= ~NISHOULDREORDER;
    }
    const size_t n = residual.size();
    Real* step = ckt->CKTrhs;
    for (size_t i = 0; i < n; i++) step[i] = Real(residual[i]);
    step[0] = 0.0;
    spSolve(matrix, step);
    const Real* x = ckt->CKTrhsOld;
    for (size_t i = 1; i < n; i++) step[i] += x[i];
    step[0] = 0.0;
    return true;
}

bool SettleOnWideResidual(sCKTcircuit* ckt) {
    // The steps shrink by a third or faster where the stored matrix holds a node's own
    // conductance to a few digits: a change within a tenth of the tolerances leaves less
    // than a twentieth of them.
    constexpr int kRounds = 8;
    constexpr Real kSettled = 0.1;
    // Where a chain of such nodes is weakly held at both its ends, what is left of the
    // rounding (the devices' own currents, formed in the build's precision) moves the steps
    // by one or two tolerances of 1e-7, which no longer shrink: two such steps running settle
    // the point as well, and so does the iterate of the least of them.
    constexpr Real kScatter = 2.0;
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    static thread_local std::vector<Real> point, solved;
    point.assign(ckt->CKTrhsOld, ckt->CKTrhsOld + n);
    solved.assign(ckt->CKTrhs, ckt->CKTrhs + n);
    const long noncon = ckt->CKTnoncon;
    static thread_local std::vector<Real> best, bestSolved;
    Real bestChange = INFINITY, lastChange = INFINITY;
    bool scattered = false;
    MatrixFrame* matrix = ckt->CKTmatrix;
    // Loads the devices at CKTrhsOld and factors the matrix there; CKTrhs becomes `solve`.
    auto restoreAt = [&](const std::vector<Real>& solve) {
        LoadAtPoint(ckt, 1);
        if (spFactor(matrix) != 0) ckt->CKTniState |= NISHOULDREORDER;
        std::copy(solve.begin(), solve.end(), ckt->CKTrhs);
        ckt->CKTnoncon = noncon;
    };
    for (int round = 0; round < kRounds; round++) {
        // A device that limited its step at the new point remembers the limited voltage: the
        // step is taken again from the same point, once.
        if (!WideNewtonStep(ckt, false) && !(ckt->CKTnoncon != 0 && WideNewtonStep(ckt, false)))
            break;
        int where = 0;
        const Real change = WorstChange(ckt, &where);
        if (round == 0 && change <= kScatter) {
            // The iterate lies within its tolerances of the solution already: it stays as the
            // iteration left it (its devices are loaded there again, its solve is the one
            // the iteration made).
            std::copy(solved.begin(), solved.end(), ckt->CKTrhs);
            ckt->CKTnoncon = noncon;
            return true;
        }
        if (change <= kSettled || (change <= kScatter && scattered)) {
            ckt->CKTnoncon = noncon;
            return true;
        }
        if (change < bestChange) {
            bestChange = change;
            best.assign(ckt->CKTrhsOld, ckt->CKTrhsOld + n);
            bestSolved.assign(ckt->CKTrhs, ckt->CKTrhs + n);
        }
        scattered = change <= kScatter;
        // Steps that no longer shrink by half swing about the solution (a stored Jacobian that
        // keeps a node's own conductance to no digit at all makes Newton's map cycle between
        // two points a tolerance or two apart): half steps take the point between them.
        const Real part = round > 0 && change > 0.5 * lastChange ? Real(0.5) : Real(1.0);
        lastChange = change;
        Real* x = ckt->CKTrhsOld;
        const Real* next = ckt->CKTrhs;
        for (size_t i = 1; i < n; i++) x[i] += part * (next[i] - x[i]);
    }
    if (bestChange <= kScatter) {
        // The steps scattered by more than two tolerances about the solution, one of them
        // less: the iterate it was taken from.
        std::copy(best.begin(), best.end(), ckt->CKTrhsOld);
        restoreAt(bestSolved);
        return true;
    }
    // Back to the iterate as it was, its devices loaded there and its matrix factored.
    std::copy(point.begin(), point.end(), ckt->CKTrhsOld);
    restoreAt(solved);
    return false;
}

// Whether a point of the circuit can be settled so: real equations, factored, and no node's
// row forced to its initial condition.
bool WideCheckAllowed(const sCKTcircuit* ckt) {
    if (ckt->CKTmatrix->Complex || !ckt->CKTmatrix->RowsLinked) return false;
    if ((ckt->CKTmode & (MODETRANOP | MODEUIC)) == MODETRANOP)
        for (const sCKTnode* node = ckt->CKTnodes; node; node = node->next)
            if (node->flags & NODE_HAS_IC) return false;
    return true;
}

}  // namespace

bool NIsolutionHolds(sCKTcircuit* ckt) {
    if (ckt->CKTniState & NIUNINITIALIZED) return false;
    if (!LoadAndSolveAt(ckt)) return false;
    if (NIconvTest(ckt) == 0) return true;
    // A near miss may be the rounding of the solve: the iteration goes on from the point, and
    // holds it where it converges or stalls there.
    if (!NearMiss(ckt)) return false;
    // The point is kept where the fresh solve moves it only within what the rounding of the
    // load resolves (the resolution its note states): at a node held by picosiemens the
    // iterates wander within that resolution, and a few more iterations from the point need
    // not show a stall of their own.
    static thread_local std::vector<Real> point;
    const bool resolved = Refinement.WithinResolution(ckt);
    if (resolved) point.assign(ckt->CKTrhsOld, ckt->CKTrhsOld + CKTextEqCount(ckt) + 1);
    std::swap(ckt->CKTrhs, ckt->CKTrhsOld);
    if (NIiter(ckt, kHoldsIterations) == OK) return true;
    if (!resolved) return false;
    std::copy(point.begin(), point.end(), ckt->CKTrhsOld);
    if (!LoadAndSolveAt(ckt)) return false;
    if (!Refinement.WithinResolution(ckt)) return false;
    ckt->CKTnoncon = 0;
    Refinement.DevicesTest(ckt, false);
    return ckt->CKTnoncon == 0;
}

namespace {

// Moves on when the equations are set up afresh (NIinit, NIreinit, NIdestroy): the node
// numbers may have changed.
uint64_t EquationsMade = 0;

bool WideCheckDue(const sCKTcircuit* ckt) {
    return WideEquations == EquationsMade && WideCheckAllowed(ckt);
}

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

// The first equation whose change from the last iterate exceeds `fraction` of its
// convergence tolerance, or 0.
int FirstBeyond(sCKTcircuit* ckt, Real fraction) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    const Real reltol = fraction * ckt->CKTreltol;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = fraction * (run.current ? ckt->CKTabstol : ckt->CKTvoltTol);
        const int end = run.first + run.count;
        const int i = FirstFailure(now, old, run.first, end, reltol, addend);
        if (i < end) return i;
    }
    return 0;
}

bool ChangesWithin(sCKTcircuit* ckt, Real fraction) { return FirstBeyond(ckt, fraction) == 0; }

bool VoltageChangesWithinVntol(sCKTcircuit* ckt, Real fraction) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    const Real addend = fraction * ckt->CKTvoltTol;
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (run.current) continue;
        const int end = run.first + run.count;
        if (FirstFailure(now, old, run.first, end, Real(0.0), addend) < end) return false;
    }
    return true;
}

}  // namespace

int NIconvTest(sCKTcircuit* ckt) {
    if (const int i = FirstBeyond(ckt, 1.0)) {
        ckt->CKTtroubleNode = i;
        ckt->CKTtroubleElt = nullptr;
        return 1;
    }
    CKTconvTest(ckt);
    if (ckt->CKTtroubleElt.load() != nullptr) ckt->CKTtroubleNode = 0;
    return ckt->CKTnoncon;
}

namespace {

// The iterates of the running transient iteration whose only failures were branch currents,
// and the iteration they belong to.
constexpr int kCycleLength = 4;
struct sRoundingCycle {
    const sCKTcircuit* ckt = nullptr;
    int size = 0;
    int lastK = 0;
    sIterateRing<kCycleLength> iterates;
};
thread_local sRoundingCycle Cycle;

// Whether the equations of the present iterate that fail the convergence test are branch
// currents alone: the first row that failed is a current, and every node voltage is within
// its tolerance of the last iterate.
bool CurrentsAloneFail(sCKTcircuit* ckt) {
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
    return current;
}

// Those, and every device has converged. Leaves the circuit's trouble record as the failed
// test left it.
bool OnlyCurrentsFail(sCKTcircuit* ckt) {
    if (!CurrentsAloneFail(ckt)) return false;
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
// theirs and the devices have converged; the currents of each point of the cycle are the
// unrefined solve's, which may lie further from the solution than from each other, and the
// iteration refines its next solve before it accepts a point.
bool RoundingCycleClosed(sCKTcircuit* ckt, int k) {
    sRoundingCycle& c = Cycle;
    if (!(ckt->CKTmode & MODETRAN) || !(ckt->CKTmode & INITFLOAT)) return false;
    const int size = CKTextEqCount(ckt);
    if (c.ckt != ckt || c.size != size || c.lastK != k - 1 || k <= 2) {
        c.ckt = ckt;
        c.size = size;
        c.iterates.Clear();
    }
    c.lastK = k;
    if (!OnlyCurrentsFail(ckt)) {
        c.iterates.Clear();
        return false;
    }
    const Real* now = ckt->CKTrhs + 1;
    if (c.iterates.Holds(now, size_t(size))) return true;
    c.iterates.Keep(now, size_t(size));
    return false;
}

// Whether a failed convergence test missed by a margin that rounding may explain: its first
// failing equation (not a device) changed by at most a million times what the test allows
// there in a transient, a billion in DC (a change beyond that is rounding only where the
// solution has lost every digit the test asks for).
bool NearMiss(sCKTcircuit* ckt) { return MissRatio(ckt) <= NearMissLimit(ckt); }

Real MissRatio(sCKTcircuit* ckt, bool* current) {
    const int i = ckt->CKTtroubleNode;
    if (i <= 0 || ckt->CKTtroubleElt.load() != nullptr) return INFINITY;
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (i < run.first || i >= run.first + run.count) continue;
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        const Real now = ckt->CKTrhs[i], old = ckt->CKTrhsOld[i];
        if (current) *current = run.current;
        return std::fabs(now - old) /
               (ckt->CKTreltol * std::max(std::fabs(now), std::fabs(old)) + addend);
    }
    return INFINITY;
}

// Whether no equation of a block from i can be the worst so far: each change no more than
// `worst` times its tolerance, every tolerance positive. The same operations on each lane as
// WorstChange's own test, two equations at a time (the packed maximum returns |now| on a
// NaN, as std::max does). Where the addend is positive and the relative tolerance no less
// than zero (Positive), each tolerance is a NaN or no less than the addend, and one that the
// first test holds passes the second: that one is left out.
template <bool Positive>
inline bool BlockBelow(const double* now, const double* old, int i, double reltol_,
                       double addend_, double worst_) {
    const __m128d reltol = _mm_set1_pd(reltol_), addend = _mm_set1_pd(addend_);
    const __m128d worst = _mm_set1_pd(worst_);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d zero = _mm_setzero_pd();
    __m128d below = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    for (int j = 0; j < kBlock; j += 2) {
        const __m128d n = _mm_loadu_pd(now + i + j);
        const __m128d o = _mm_loadu_pd(old + i + j);
        const __m128d tol = _mm_add_pd(
            _mm_mul_pd(reltol, _mm_max_pd(_mm_and_pd(o, magnitude), _mm_and_pd(n, magnitude))),
            addend);
        const __m128d change = _mm_and_pd(_mm_sub_pd(n, o), magnitude);
        below = _mm_and_pd(below, _mm_cmple_pd(change, _mm_mul_pd(worst, tol)));
        if constexpr (!Positive) below = _mm_and_pd(below, _mm_cmpgt_pd(tol, zero));
    }
    return _mm_movemask_pd(below) == 3;
}

// The extended build tests each equation.
template <bool Positive, class T>
inline bool BlockBelow(const T*, const T*, int, T, T, T) {
    return false;
}

// The worst change over the equations [from, to) (WorstChange), from the worst so far.
template <bool Positive>
void WorstIn(const Real* now, const Real* old, int from, int to, Real reltol, Real addend,
             Real* worst, int* where) {
    for (int i = from; i < to;) {
        // Blocks in which no equation passes the test below are passed over whole (the worst
        // changes only within the test, so each lane meets the worst it would).
        if (i + kBlock <= to && BlockBelow<Positive>(now, old, i, reltol, addend, *worst)) {
            i += kBlock;
            continue;
        }
        for (const int stop = std::min(to, i + kBlock); i < stop; i++) {
            const Real tol = reltol * std::max(std::fabs(now[i]), std::fabs(old[i])) + addend;
            const Real change = std::fabs(now[i] - old[i]);
            // Divided only where it may be the worst (a slow transient iteration tests every
            // equation at each step); a NaN is the worst of all.
            if (!(change <= *worst * tol) || !(tol > 0.0)) {
                const Real ratio = change / tol;
                if (!(ratio <= *worst)) {
                    *worst = ratio;
                    *where = i;
                }
            }
        }
    }
}

// The largest change of the present iterate from the last over what the convergence test
// allows, over every equation, and the equation where it is.
Real WorstChange(sCKTcircuit* ckt, int* where) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    const Real reltol = ckt->CKTreltol;
    Real worst = 0.0;
    *where = 0;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        const int end = run.first + run.count;
        if (addend > 0.0 && reltol >= 0.0)
            WorstIn<true>(now, old, run.first, end, reltol, addend, &worst, where);
        else
            WorstIn<false>(now, old, run.first, end, reltol, addend, &worst, where);
    }
    return worst;
}

void sRefinement::Take(sCKTcircuit* ckt) {
    std::swap(last_, elements_);
    std::swap(lastMade_, elementsMade_);
    const MatrixFrame* matrix = ckt->CKTmatrix;
    sLayout& l = layout_;
    const bool kept = l.matrix == matrix && l.epoch == matrix->StructureEpoch &&
                      l.equations == EquationsMade && l.made != 0;
    if (kept && elementsMade_ == l.made) {
        // Four at a time: the loads of a group are independent of one another.
        const size_t n = elements_.size();
        spEntry* const out = elements_.data();
        const Real* const* const in = l.values.data();
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const Real a = *in[j], b = *in[j + 1], c = *in[j + 2], d = *in[j + 3];
            out[j].value = a;
            out[j + 1].value = b;
            out[j + 2].value = c;
            out[j + 3].value = d;
        }
        for (; j < n; j++) out[j].value = *in[j];
    } else {
        // A layout's places are noted in the walk of its second take: the single take of an
        // operating point's check neither walks again nor holds them, and leaves out the
        // elements that hold zero, the fill-ins that no load writes (a factored resistor grid
        // has five times as many of them as elements of its own). The takes after the first
        // list every element, as the layout does.
        const bool note = kept && l.values.empty();
        if (note) l.values.resize(elements_.size());
        size_t n = spTakeElements(matrix, elements_.data(), elements_.size(),
                                  note ? l.values.data() : nullptr, !kept);
        if (n > elements_.size()) {
            elements_.resize(n);
            if (note) l.values.resize(n);
            n = spTakeElements(matrix, elements_.data(), elements_.size(),
                               note ? l.values.data() : nullptr, !kept);
        }
        elements_.resize(n);
        if (note) l.values.resize(n);
        if (!kept) {
            l.values.clear();
            l.matrix = matrix;
            l.epoch = matrix->StructureEpoch;
            l.equations = EquationsMade;
            l.made++;
        }
        elementsMade_ = !l.values.empty() && l.values.size() == n ? l.made : 0;
    }
    rhs_.assign(ckt->CKTrhs, ckt->CKTrhs + CKTextEqCount(ckt) + 1);
}

void sRefinement::Refine(sCKTcircuit* ckt) {
    const size_t n = rhs_.size();
    Real* x = ckt->CKTrhs;
    std::vector<Wide> residual(rhs_.begin(), rhs_.end());
    for (const spEntry& e : elements_) residual[size_t(e.row)] -= Wide(e.value) * Wide(x[e.col]);
    work_.assign(n, 0.0);
    for (size_t i = 1; i < n; i++) work_[i] = Real(residual[i]);
    spSolve(ckt->CKTmatrix, work_.data());
    for (size_t i = 1; i < n; i++) x[i] += work_[i];
}

bool sRefinement::WithinLoadRounding(sCKTcircuit* ckt) {
    // Eight units of the last place: the rounding of a sum of a few device currents.
    constexpr Real kUnits = 8.0 * std::numeric_limits<Real>::epsilon();
    const size_t n = rhs_.size();
    work_.assign(n, 0.0);
    for (size_t i = 1; i < n; i++) work_[i] = std::fabs(rhs_[i]);
    // A device forms its part of the right-hand side from its currents and its conductances
    // times its voltages (I - g v), rounded against those terms: the elements that the last
    // two loads formed differently are the devices' own (a resistor's and a source's are the
    // same at every load and put nothing there). A reordering between the loads counts every
    // element.
    const Real* x = ckt->CKTrhsOld;
    // The last load compared with must be of the same layout: the first take of a run must
    // not read the elements a run before it left (a second run of the same deck would find
    // them equal and count none).
    const bool same = last_.size() == elements_.size() && lastMade_ == elementsMade_ &&
                      elementsMade_ != 0;
    for (size_t j = 0; j < elements_.size(); j++) {
        const spEntry& e = elements_[j];
        if (same && last_[j].row == e.row && last_[j].col == e.col && last_[j].value == e.value)
            continue;
        work_[size_t(e.row)] += std::fabs(e.value * x[e.col]);
    }
    for (size_t i = 1; i < n; i++) work_[i] *= kUnits;
    Real largest = 0.0;
    for (const sConvRun& run : ConvRuns(ckt))
        if (!run.current)
            for (int i = run.first; i < run.first + run.count; i++)
                largest = std::max(largest, work_[size_t(i)]);
    spSolve(ckt->CKTmatrix, work_.data());
    bound_.assign(work_.begin(), work_.end());
    largest_ = largest;
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = run.current ? ckt->CKTabstol + largest : ckt->CKTvoltTol;
        for (int i = run.first; i < run.first + run.count; i++)
            if (Fails(now[i], old[i], ckt->CKTreltol, addend + std::fabs(work_[size_t(i)])))
                return false;
    }
    return true;
}

bool sRefinement::WithinResolution(sCKTcircuit* ckt) {
    Resolution(ckt, ckt->CKTrhsOld, &moved_);
    if (moved_.empty()) return false;
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        for (int i = run.first; i < run.first + run.count; i++)
            if (Fails(now[i], old[i], ckt->CKTreltol, addend + std::fabs(moved_[size_t(i)])))
                return false;
    }
    return true;
}

void sRefinement::DevicesTest(sCKTcircuit* ckt, bool load) {
    const std::vector<Real>& bound = load ? bound_ : moved_;
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    const bool step = (ckt->CKTmode & MODETRAN) != 0;
    if ((ckt->CKTmode & MODETRANOP) || (step && !load) || bound.size() != n) {
        CKTconvTest(ckt);
        return;
    }
    // Other time steps test their devices on the whole changes first, and again beyond the
    // rounding only where that fails.
    const bool again = step && !RetryStall;
    if (again) {
        CKTconvTest(ckt);
        if (ckt->CKTnoncon == 0 || !Beyond(ckt, bound, load, step) || !RightSideRoundsWithin(ckt))
            return;
        ckt->CKTnoncon = 0;
    } else {
        Beyond(ckt, bound, load, step);
    }
    Real* const iterate = ckt->CKTrhs;
    ckt->CKTrhs = beyond_.data();
    CKTconvTest(ckt);
    ckt->CKTrhs = iterate;
    // The device that failed on the whole changes is not the trouble of a point accepted.
    if (again && ckt->CKTnoncon == 0) ckt->CKTtroubleElt = nullptr;
}

bool sRefinement::RightSideRoundsWithin(sCKTcircuit* ckt) {
    constexpr Real kUnits = 8.0 * std::numeric_limits<Real>::epsilon();
    const size_t n = rhs_.size();
    rhsBound_.assign(n, 0.0);
    for (size_t i = 1; i < n; i++) rhsBound_[i] = kUnits * std::fabs(rhs_[i]);
    spSolve(ckt->CKTmatrix, rhsBound_.data());
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (run.current) continue;
        for (int i = run.first; i < run.first + run.count; i++) {
            // Only the equations whose change was cut.
            if (beyond_[size_t(i)] == now[i]) continue;
            const Real tol =
                ckt->CKTreltol * std::max(std::fabs(now[i]), std::fabs(old[i])) + ckt->CKTvoltTol;
            if (!(std::fabs(rhsBound_[size_t(i)]) <= tol)) return false;
        }
    }
    return true;
}

bool sRefinement::Beyond(sCKTcircuit* ckt, const std::vector<Real>& bound, bool load,
                         bool step) {
    const Real* now = ckt->CKTrhs;
    const Real* old = ckt->CKTrhsOld;
    beyond_.assign(old, old + bound.size());
    bool cut = false;
    for (const sConvRun& run : ConvRuns(ckt)) {
        const Real extra = load && run.current ? largest_ : 0.0;
        const Real addend = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
        for (int i = run.first; i < run.first + run.count; i++) {
            const Real change = now[i] - old[i];
            const Real rounding = std::fabs(bound[size_t(i)]) + extra;
            // A time step's equation whose rounding lies within its own tolerance keeps its
            // whole change.
            if (step && !(rounding > ckt->CKTreltol * std::max(std::fabs(now[i]),
                                                               std::fabs(old[i])) + addend)) {
                beyond_[size_t(i)] = now[i];
                continue;
            }
            cut = true;
            const Real left = std::fabs(change) - rounding;
            if (left > 0.0) beyond_[size_t(i)] = old[i] + std::copysign(left, change);
        }
    }
    return cut;
}

void sRefinement::Resolution(sCKTcircuit* ckt, const Real* x, std::vector<Real>* out) {
    const size_t n = rhs_.size();
    out->clear();
    if (n != size_t(CKTextEqCount(ckt)) + 1) return;
    constexpr Real kUnit = 0.5 * std::numeric_limits<Real>::epsilon();
    out->assign(n, 0.0);
    for (size_t i = 1; i < n; i++) (*out)[i] = std::fabs(rhs_[i]);
    for (const spEntry& e : elements_) (*out)[size_t(e.row)] += std::fabs(e.value * x[e.col]);
    for (size_t i = 1; i < n; i++) (*out)[i] *= kUnit;
    spSolve(ckt->CKTmatrix, out->data());
    (*out)[0] = 0.0;
}

// Said once in a run, with the node, when an iterate is accepted where the iteration stalled.
RepeatedWarning StalledPoints("Note: a solution was accepted where its Newton iteration had "
                              "stalled at the rounding of the arithmetic",
                              1);

// Said once in a run, with the node, when a transient iterate is accepted whose changes fell
// by a steady factor within the rounding of its load.
RepeatedWarning FloorPoints("Note: a time step's solution was accepted where its Newton "
                            "iteration converged linearly at the rounding of its load",
                            1);

// Said once in a run, with the node, when a transient iterate is accepted at the last
// iteration of its step whose changes, not settling, lay within the rounding of its load.
RepeatedWarning UnsettledPoints("Note: a time step's solution was accepted where its Newton "
                                "iteration kept moving at the rounding of its load to its "
                                "last iteration",
                                1);

void sStall::Start(sCKTcircuit* ckt) {
    ckt_ = ckt;
    Reset();
    floor_.Start();
}

bool sStall::Stalled(sCKTcircuit* ckt, bool slow, bool measured, bool last) {
    if (ckt != ckt_ || !(ckt->CKTmode & (INITFLOAT | INITFIX))) return false;
    bool current = false;
    const Real ratio = MissRatio(ckt, &current);
    // The last iteration's rule holds node voltages: a branch current that fails alone has
    // the test of a cycle of rounding (RoundingCycleClosed).
    if (kFloorTest && (ckt->CKTmode & MODETRAN) &&
        floor_.Accepts(ckt, ratio, measured, last && !current))
        return true;
    const Real near = NearMissLimit(ckt);
    if (!(ratio <= near)) {
        Reset();
        return false;
    }
    // Until the changes stop falling a near miss costs the test of its first failing
    // equation: the usual last steps of a converging iteration. A transient's node voltage
    // stalls as a DC one does: a node held by picosiemens behind a diode's series resistance
    // of 2 S at 2 V resolves its current only to the 4e-16 A that one unit of the last place
    // of either end moves through the resistance, which is many tolerances of 1e-7 at that
    // node. A smaller step does not hold it better where no charge does, so the step was cut
    // to its least and the run went on with a heightened gmin, whose points solve other
    // equations and moved the node by tenths of a volt.
    if (++misses_ >= 2 && ratio >= lastRatio_) slow_ = true;
    lastRatio_ = ratio;
    if (!slow) return false;
    int where = 0;
    const Real change = WorstChange(ckt, &where);
    if (!(change <= near)) {
        Reset();
        return false;
    }
    if (count_ == kHistory) {
        std::copy(changes_ + 1, changes_ + kHistory, changes_);
        count_--;
    }
    changes_[count_++] = change;
    iterates_.Keep(ckt->CKTrhs + 1, size_t(CKTextEqCount(ckt)));
    if (count_ < kFlat + 1) return false;
    // The measure compares this load with an earlier one of the same iteration.
    if (!measured || takes_ < 2) return false;
    // Converging, however slowly, each change sets a new least; stalled, the last kFlat
    // iterations have all changed by as much as the least before them or more.
    const Real least = *std::min_element(changes_, changes_ + count_ - kFlat);
    for (int j = count_ - kFlat; j < count_; j++)
        if (changes_[j] < least) return false;
    // Nor has an iteration stalled whose iterates keep moving one way: a node held by
    // picosiemens behind a diode's 0.5 ohm, whose stored diagonal holds its small part only to
    // the last place of the 2 S, converges linearly at a rate near one, each step about as
    // large as the last and within what the rounding of the load bounds, and was accepted
    // 0.034 V (70,000 tolerances) short of the solution that the next few steps reach.
    if (!(ckt->CKTmode & MODETRAN)) {
        addend_.assign(size_t(CKTextEqCount(ckt)), ckt->CKTvoltTol);
        for (const sConvRun& run : ConvRuns(ckt))
            if (run.current)
                for (int i = run.first; i < run.first + run.count; i++)
                    addend_[size_t(i - 1)] = ckt->CKTabstol;
        const Real* now = ckt->CKTrhs + 1;
        if (iterates_.Drifts(addend_.size(), [&](size_t i) {
                return ckt->CKTreltol * std::fabs(now[i]) + addend_[i];
            }))
            return false;
    }
    // What is left after the refinement is the rounding of the load: the changes must lie
    // within what it moves the solution. A time step whose iterate comes back bit for bit to
    // one of the last it recorded here, beyond what the elements that differ between its last
    // two loads move it, may still lie within what one rounding of every element moves it:
    // no further iteration moves a closed cycle, and a drain beside 2 mS that carries a bulk
    // charge's companion terms of a thousand siemens cycles by their rounding, which the
    // loads' elements show only in part, while a node behind a diode's 0.5 ohm held by
    // 1.5e-11 S follows it by nanovolts, against tolerances of picovolts; its steps were cut
    // to 1e-20 s and the gmin raised. Its devices are then held to the whole changes. An
    // iterate that is no cycle may go on to meet the narrower bound and solve its equations
    // more closely (a capacitor's node was accepted 41 tolerances from its solution where
    // iterating on put it within 3).
    bool load = true;
    if (!Refinement.WithinLoadRounding(ckt)) {
        if (!(ckt->CKTmode & MODETRAN) || !Cycled(ckt) || !Refinement.WithinResolution(ckt))
            return false;
        load = false;
    }
    // A device that has not converged is not a matter of rounding.
    const int node = ckt->CKTtroubleNode;
    ckt->CKTnoncon = 0;
    Refinement.DevicesTest(ckt, load);
    if (ckt->CKTnoncon != 0) {
        if (ckt->CKTtroubleElt.load() == nullptr) ckt->CKTtroubleNode = node;
        return false;
    }
    ckt->CKTnoncon = 1;
    // Where the devices marked off were held, they are let go: no solution is accepted.
    if (!(ckt->CKTmode & INITFLOAT)) return true;
    if (StalledPoints.Due())
        QuietSpiceLog("%s: at node %s, whose iterates move by %.3g times its tolerance "
                       "between iterations and no longer less.\n",
                       StalledPoints.text(), CKTnodName(ckt, where), double(change));
    return true;
}

bool sTail::Accepts(sCKTcircuit* ckt, Real change, bool taken, bool last) {
    Record(ckt, change);
    return Converged(ckt, taken, last);
}

void sTail::Record(sCKTcircuit* ckt, Real change) {
    // The changes of one equation, the first that fails: a measure of the rate that costs
    // nothing more at each failed test (every equation is judged where a point is accepted).
    const int where = ckt->CKTtroubleNode;
    if (ckt != ckt_ || where != where_) count_ = 0;
    ckt_ = ckt;
    if (!(change <= kFloorNearMiss) || !(change > 0.0)) {
        count_ = 0;
        return;
    }
    if (count_ == kRates + 1) {
        std::copy(changes_ + 1, changes_ + kRates + 1, changes_);
        count_--;
    }
    changes_[count_++] = change;
    where_ = where;
}

bool sTail::Takes(const sCKTcircuit* ckt, bool last) const {
    // The newest ratios recorded must be steady already; the next load gives the last.
    return kFloorTest && ckt == ckt_ && (ckt->CKTmode & MODETRAN) && (ckt->CKTmode & INITFLOAT) &&
           ((count_ >= kRates && Steady(count_ - kRates + 1)) || (last && count_ >= 1));
}

bool sTail::Steady(int from) const {
    if (count_ < kRates + 1 && from == 1) return false;
    Real least = INFINITY, largest = 0.0;
    for (int j = from; j < count_; j++) {
        const Real rate = changes_[j] / changes_[j - 1];
        least = std::min(least, rate);
        largest = std::max(largest, rate);
    }
    return largest <= kLargestRate && largest <= kSpread * least;
}

bool sTail::Converged(sCKTcircuit* ckt, bool taken, bool last) {
    // A change that was no near miss left nothing recorded.
    const bool steady = Steady();
    if (ckt != ckt_ || !taken || !(steady || (last && count_ >= 1)) ||
        !Refinement.WithinResolution(ckt))
        return false;
    // A device that has not converged is not at rest at the point.
    const int node = ckt->CKTtroubleNode;
    ckt->CKTnoncon = 0;
    CKTconvTest(ckt);
    const bool devices = ckt->CKTnoncon == 0;
    ckt->CKTnoncon = 1;
    if (ckt->CKTtroubleElt.load() == nullptr) ckt->CKTtroubleNode = node;
    if (devices && steady && FloorPoints.Due())
        QuietSpiceLog("%s: at node %s, whose changes fell by a steady factor to within what "
                      "the rounding of its load moves it (%.3g times its tolerance).\n",
                      FloorPoints.text(), CKTnodName(ckt, where_), double(changes_[kRates]));
    if (devices && !steady && UnsettledPoints.Due())
        QuietSpiceLog("%s: at node %s, whose iterates still moved at the last iteration, by "
                      "%.3g times its tolerance, within what the rounding of its load moves "
                      "it.\n",
                      UnsettledPoints.text(), CKTnodName(ckt, where_),
                      double(changes_[count_ - 1]));
    return devices;
}

}  // namespace

namespace {
// Said once in a run for each kind of point, with the nodes, where a point's node voltages
// are resolved less finely than the tolerance asks.
RepeatedWarning UnresolvedNodes("Note: node voltages of this operating point are resolved only "
                                "as far as the rounding of its loaded equations allows",
                                1);
RepeatedWarning UnresolvedSweepNodes("Note: node voltages of a DC sweep point accepted where its "
                                     "Newton iteration had stalled are resolved only as far as "
                                     "the rounding of its loaded equations allows",
                                     1);
RepeatedWarning UnresolvedStepNodes("Note: node voltages of a transient step accepted where its "
                                    "Newton iteration had stalled are resolved only as far as "
                                    "the rounding of its loaded equations allows",
                                    1);
// Of a transient's steps accepted on the stall rule: the largest ratio of a node's resolution
// to its tolerance that the run has logged, and the nodes of the step, not logged, whose
// ratio is larger still (empty while there is none).
thread_local Real StatedStepRatio = 0.0;
thread_local Real CoarsestStepRatio = 0.0;
thread_local std::string CoarsestStep;
}  // namespace

void NInoteResolution(sCKTcircuit* ckt, SolvedPoint kind, const char* at) {
    RepeatedWarning& note = kind == SolvedPoint::kSweepPoint      ? UnresolvedSweepNodes
                            : kind == SolvedPoint::kTransientStep ? UnresolvedStepNodes
                                                                  : UnresolvedNodes;
    std::vector<Real> moved;
    Refinement.Resolution(ckt, ckt->CKTrhsOld, &moved);
    if (moved.empty()) return;
    const Real* x = ckt->CKTrhsOld;
    const bool step = kind == SolvedPoint::kTransientStep;
    // The nodes beyond their tolerance, the first few of them kept to be named, and the largest
    // ratio of the two.
    constexpr int kNamed = 10;
    struct Beyond {
        int node;
        Real by, tol;
    } beyond[kNamed];
    int count = 0;
    Real ratio = 0.0;
    for (const sConvRun& run : ConvRuns(ckt)) {
        if (run.current) continue;
        for (int i = run.first; i < run.first + run.count; i++) {
            const Real tol = ckt->CKTreltol * std::fabs(x[i]) + ckt->CKTvoltTol;
            const Real by = std::fabs(moved[size_t(i)]);
            if (!(by > tol)) continue;
            if (count < kNamed) beyond[count] = {i, by, tol};
            count++;
            ratio = std::max(ratio, by / tol);
        }
    }
    if (count == 0) return;
    // The point is settled on the residual formed addition by addition in the wider
    // precision, and so are the circuit's points after it, where that resolves it.
    if (WideCheckAllowed(ckt) && !WideGivenUp()) {
        if (WideCheckDue(ckt) && LastSettled) return;
        WideEquations = EquationsMade;
        if (SettleOnWideResidual(ckt)) return;
        NoteWideFailure();
    }
    const bool due = note.Due();
    // A later transient step is kept for the run's end where it is the coarsest so far.
    if (!due && !(step && ratio > StatedStepRatio && ratio > CoarsestStepRatio)) return;
    // The first few such nodes are named, the rest counted.
    std::string nodes;
    for (int k = 0; k < std::min(count, kNamed); k++) {
        char text[160];
        std::snprintf(text, sizeof text, "%s node %s to %.3g V (tolerance %.3g V)",
                      nodes.empty() ? "" : ",", CKTnodName(ckt, beyond[k].node),
                      double(beyond[k].by), double(beyond[k].tol));
        nodes += text;
    }
    if (count > kNamed) nodes += ", and " + std::to_string(count - kNamed) + " more";
    if (!due) {
        CoarsestStepRatio = ratio;
        CoarsestStep = std::string(at ? " at " : "") + (at ? at : "") + (at ? ":" : "") + nodes;
        return;
    }
    if (step) {
        // The first of the run.
        StatedStepRatio = ratio;
        CoarsestStepRatio = 0.0;
        CoarsestStep.clear();
    }
    QuietSpiceLog("%s (a node held by conductances far smaller than the others at it, which "
                  "the rounding of their sums moves):%s%s%s%s.\n",
                  note.text(), at ? " at " : "", at ? at : "", at ? ":" : "", nodes.c_str());
}

void NInoteCoarsestResolution() {
    if (CoarsestStep.empty()) return;
    QuietSpiceLog("Note: the transient step accepted where its Newton iteration had stalled "
                  "that its arithmetic resolves least finely is resolved only as far as the "
                  "rounding of its loaded equations allows:%s.\n",
                  CoarsestStep.c_str());
    CoarsestStep.clear();
    CoarsestStepRatio = 0.0;
}

namespace {
RepeatedWarning RaisedGminSteps("Warning: transient steps were solved with the gmin raised to "
                                "rescue the run, so they need not solve the circuit",
                                1);
}  // namespace

namespace {
// What one Newton step from the converged point at another gmin shows: the equation it moves
// the most against its tolerance (0 when the matrix does not solve in the iteration's pivot
// order), and whether the devices limited their voltages there.
struct sMeasuredStep {
    int worst = 0;
    bool current = false;
    bool limited = false;
    Real ratio = 0.0, by = 0.0;
};

// One Newton step from the point at `gmin`: how far the raised gmin (and whatever the
// iteration left) holds the point from a solution of the circuit. The solve keeps the
// iteration's pivot order (a singular one gives no figure) and is not counted as an
// iteration; the step's right-hand side, its states, the non-convergence count and the gmin
// are put back, and every family leaves its instances as the iteration left them, so that
// the run goes on as it would without the measure.
sMeasuredStep MeasureStep(sCKTcircuit* ckt, Real gmin) {
    const size_t size = size_t(CKTextEqCount(ckt)) + 1;
    const std::vector<Real> rhs(ckt->CKTrhs, ckt->CKTrhs + size);
    const std::vector<Real> state0(ckt->CKTstates[0], ckt->CKTstates[0] + ckt->CKTnumStates);
    const int noncon = ckt->CKTnoncon;
    const Real raised = ckt->CKTgmin;
    ckt->CKTgmin = gmin;
    ckt->CKTnoncon = 0;
    ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);
    ckt->CKTmeasureLoad = true;
    CKTload(ckt);
    ckt->CKTmeasureLoad = false;
    sMeasuredStep m;
    m.limited = ckt->CKTnoncon != 0;
    ckt->CKTgmin = raised;
    MatrixFrame* matrix = ckt->CKTmatrix;
    matrix->Complex = 0;
    LoadGmin(matrix, ckt->CKTdiagGmin);
    const bool solved = !(ckt->CKTniState & NISHOULDREORDER) &&
                        spFactorSolve(matrix, ckt->CKTrhs) == 0;
    if (solved) {
        const Real* x = ckt->CKTrhsOld;
        const Real* step = ckt->CKTrhs;
        for (const sConvRun& run : ConvRuns(ckt)) {
            const Real floor = run.current ? ckt->CKTabstol : ckt->CKTvoltTol;
            for (int i = run.first; i < run.first + run.count; i++) {
                const Real moved = std::fabs(step[i] - x[i]);
                const Real tol =
                    ckt->CKTreltol * std::max(std::fabs(x[i]), std::fabs(step[i])) + floor;
                // A NaN is taken as the worst.
                if (!(moved / tol <= m.ratio)) {
                    m.worst = i;
                    m.current = run.current;
                    m.ratio = moved / tol;
                    m.by = moved;
                }
            }
        }
    }
    std::copy(rhs.begin(), rhs.end(), ckt->CKTrhs);
    std::copy(state0.begin(), state0.end(), ckt->CKTstates[0]);
    ckt->CKTnoncon = noncon;
    return m;
}

// The test hook's measure (see MeasureEveryPoint): at the converged point moved by the
// hook's amount, a thousand times the gmin. The point is put back.
void MeasureShifted(sCKTcircuit* ckt) {
    const size_t size = size_t(CKTextEqCount(ckt)) + 1;
    const std::vector<Real> point(ckt->CKTrhsOld, ckt->CKTrhsOld + size);
    for (size_t i = 1; i < size; i++) ckt->CKTrhsOld[i] += MeasureEveryPoint;
    MeasureStep(ckt, 1e3 * ckt->CKTgmin);
    std::copy(point.begin(), point.end(), ckt->CKTrhsOld);
}
}  // namespace

std::string NIraisedGminNote(sCKTcircuit* ckt, Real gmin) {
    // Only the first such step in a run is measured; the others are counted.
    if (RaisedGminSteps.count() > 0) {
        RaisedGminSteps.Due();
        return {};
    }
    const Real raised = ckt->CKTgmin;
    const sMeasuredStep m = MeasureStep(ckt, gmin);
    const int worst = m.worst;
    const bool current = m.current, limited = m.limited;
    const Real ratio = m.ratio, by = m.by;
    if (!RaisedGminSteps.Due()) return {};
    char text[600];
    if (worst == 0) {
        std::snprintf(text, sizeof text,
                      "%s (%g S, the circuit's is %g S): at the first, time %g s, its equations "
                      "at the circuit's gmin do not solve in the iteration's pivot order.\n",
                      RaisedGminSteps.text(), double(raised), double(gmin),
                      double(ckt->CKTtime));
    } else {
        std::snprintf(text, sizeof text,
                      "%s (%g S, the circuit's is %g S): at the first, time %g s, one Newton "
                      "step at the circuit's gmin moves %s %s by %.3g %s, %.3g times its "
                      "tolerance%s.\n",
                      RaisedGminSteps.text(), double(raised), double(gmin),
                      double(ckt->CKTtime), current ? "the current" : "node",
                      CKTnodName(ckt, worst), double(by), current ? "A" : "V", double(ratio),
                      limited ? ", and its devices limit their voltages there" : "");
    }
    return text;
}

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
