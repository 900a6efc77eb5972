// The DC operating-point search: inspection, direct Newton, Gmin stepping, source stepping
// and the pseudo-transient, with the solver-state resets between them, the nodeset release
// and the status texts.
#include "spice/precision.h"

#include "spice/ckt/cktop.h"

#include "foundation/numlocale.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktpt.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/fte/outplot.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace SPICE_NS {

// ---- Globals ------------------------------------------------------------------------------

Real GminEnd = 0.0;
Real GminStart = 0.0;
bool OpFoundByPseudoTran = false;
bool OpDirectNewtonOnly = false;
Real SourceSteppingFactor = 0.0;
Real SourceStepSize = 0.0;

// Declared with the Newton iteration, which reads them on every solve.
int AlwaysReorder = 0;
int DoNotQuitOnSingularMatrix = 0;
int SingularMatrix = 0;
int MaxFillins = INT_MAX;
int SingularPivotRow = 0;
int SingularPivotCol = 0;
int DoingDirectNewtonIteration = 0;
sRunDesc* DebugDotOpPlot = nullptr;

// ---- Status texts -------------------------------------------------------------------------

char* NewtonIterationStatusBar() {
    ScopedCNumericLocale cLocale;
    std::snprintf(StatusBuffer, sizeof StatusBuffer,
                  "Doing Newton-Raphson iteration %d for the DC solution.  fill-ins: %d",
                  NIiterationNumber, Nfillins);
    return StatusBuffer;
}

char* GminStepStatusBar() {
    if (EscapeKeyHit) {
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "Proceeding to source stepping...");
        return StatusBuffer;
    }
    ScopedCNumericLocale cLocale;
    const double g = double(DiagGmin);
    const double r = double(1.0 - 1.0 / (0.25 * Vernier + 1.0));
    if (r > 0.001)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Gmin=%g step=%g%%   Newton-Raphson iterations: %d  fill-ins: %d",
                      g, r * 100.0, NIiterationNumber, Nfillins);
    else if (r > 1e-7)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Gmin=%g step=%g ppm   Newton-Raphson iterations: %d  fill-ins: %d",
                      g, r * 1e6, NIiterationNumber, Nfillins);
    else if (r > 1e-10)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Gmin=%g step=%g ppb   Newton-Raphson iterations: %d  fill-ins: %d",
                      g, r * 1e9, NIiterationNumber, Nfillins);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Gmin=%g step=%g   Newton-Raphson iterations: %d  fill-ins: %d", g,
                      r, NIiterationNumber, Nfillins);
    return StatusBuffer;
}

char* SourceStepStatusBar() {
    ScopedCNumericLocale cLocale;
    if (DiagGmin != 0.0)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Source Stepping -- Trying to find solution with sources off, Gmin=%g "
                      "iterations: %d  fill-ins: %d",
                      double(DiagGmin), NIiterationNumber, Nfillins);
    else if (SourceStepSize >= 0.001)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Source: %g%%  step size=%g%% N-R iterations: %d fill-ins: %d",
                      double(SourceSteppingFactor * 100.0), double(SourceStepSize * 100.0),
                      NIiterationNumber, Nfillins);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Stepping Source: %g%%  step size=%g N-R iterations: %d fill-ins: %d",
                      double(SourceSteppingFactor * 100.0), double(SourceStepSize),
                      NIiterationNumber, Nfillins);
    return StatusBuffer;
}

char* NodeSetAssertStatusBar() {
    ScopedCNumericLocale cLocale;
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "Releasing NodeSets: conductivity=%g(%g)",
                  double(NodeSetAssertCond), double(NodeSetDelta));
    return StatusBuffer;
}

// ---- Solver-state resets ------------------------------------------------------------------

void Lobotomate(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    if (ckt->CKTrhsOld) std::fill(ckt->CKTrhsOld, ckt->CKTrhsOld + size + 1, Real(0.0));
    if (ckt->CKTrhs) std::fill(ckt->CKTrhs, ckt->CKTrhs + size + 1, Real(0.0));
    const int last = std::min(ckt->CKTmaxOrder + 1, kCKTmaxStates - 1);
    for (int k = 0; k <= last; k++)
        if (ckt->CKTstates[k])
            std::fill(ckt->CKTstates[k], ckt->CKTstates[k] + ckt->CKTnumStates, Real(0.0));
    std::fill(ckt->CKTdeltaOld, ckt->CKTdeltaOld + kCKTdeltaOld, Real(0.0));
    std::fill(ckt->CKTag, ckt->CKTag + 7, Real(0.0));
    if (ckt->CKTmatrix) spClear(ckt->CKTmatrix);
    SingularMatrix = 0;
    ckt->CKTnodeSetCond = 0.0;
}

namespace {

int TotalIterations(const sCKTcircuit* ckt) { return ckt->CKTstat ? ckt->CKTstat->STATnumIter : 0; }

// The Newton iterations that one strategy (Gmin stepping, each source-stepping method, the
// pseudo-transient) may spend on one operating point. A strategy that gets there mostly needs
// some hundreds: a hundred-odd Gmin steps or some dozens of source steps of a few iterations
// each, a few hundred pseudo-transient points; a junction driven hard from its rail takes
// thousands (a bare diode across 1 kV: 4,500 in Gmin stepping, its steps limited at each
// iteration). One that has spent this many without getting there is going round in circles;
// a larger circuit is given more.
int StrategyBudget(const sCKTcircuit* ckt) {
    const long size = ckt->CKTmatrix ? ckt->CKTmatrix->Size : 0;
    return int(std::min(10000L + 20L * size, long(INT_MAX / 4)));
}

// An iteration limit doubled, held at the largest int (itl1 may be given up to it).
int Doubled(int limit) { return int(std::min(2L * limit, long(INT_MAX))); }

// The pseudo-transient's budget in strategy budgets.
constexpr int kPseudoTranBudgetFactor = 10;

// Source stepping's budget grows by this many iterations per step that srcsteps asks for.
constexpr long kIterationsPerSourceStep = 10;

// Where the running strategy's budget ends (in total iterations), and whether it did.
int BudgetEnd = INT_MAX;
bool BudgetSpent = false;

// extra: iterations on top of the circuit's budget that the strategy's own settings ask for
// (source stepping's srcsteps steps).
void StartBudget(sCKTcircuit* ckt, long extra = 0) {
    const long end = long(TotalIterations(ckt)) + StrategyBudget(ckt) + extra;
    BudgetEnd = int(std::min(end, long(INT_MAX)));
    BudgetSpent = false;
}

// Newton iteration for one strategy step. A success clears SingularMatrix: a singular
// matrix met by an earlier attempt of the same strategy must not make the reset at the end
// wipe the solution that was found after it. A strategy past its budget fails each step, and
// one step spends at most what is left of it (an itl1 near the largest int would otherwise
// keep a single step going about as long).
int Solve(sCKTcircuit* ckt, int iterLimit) {
    const long left = long(BudgetEnd) - TotalIterations(ckt);
    if (left <= 0) {
        BudgetSpent = true;
        return E_ITERLIM;
    }
    const int r = NIiter(ckt, int(std::min(long(iterLimit), left)));
    if (r == 0) SingularMatrix = 0;
    else if (TotalIterations(ckt) >= BudgetEnd) BudgetSpent = true;
    return r;
}

void LogBudgetSpent(const char* strategy) {
    QuietSpiceLog("%s gave up: its Newton iterations at this point are spent.\n", strategy);
}

void MarkForReorder(sCKTcircuit* ckt) { ckt->CKTniState |= NISHOULDREORDER; }

// Whether what a strategy found is a DC solution of the circuit itself: without the nodeset
// assertion, the diagonal gmin and the stepped sources, in the analysis's own mode. A
// strategy whose end state fails this has not found the operating point.
bool IsSolution(sCKTcircuit* ckt, long continueMode, const char* strategy) {
    ckt->CKTnodeSetCond = 0.0;
    ckt->CKTdiagGmin = 0.0;
    ckt->CKTsrcFact = 1.0;
    ckt->CKTgmin = GminEnd;
    ckt->CKTmode = continueMode;
    if (NIsolutionHolds(ckt)) {
        NInoteResolution(ckt);
        return true;
    }
    QuietSpiceLog("%s ended on a state that is not a DC solution of the circuit.\n", strategy);
    return false;
}

// The process-wide settings that the strategies change, as the caller had them, put back at
// every way out of the search. RestoreState puts them at rest on the search's own returns; a
// fatal error that unwinds out of a strategy (a singular matrix in the pseudo-transient, the
// stop of debugop, a device's error) would leave them as the strategy had them, for the
// analyses after it and the next run of the session.
class SearchSettings {
public:
    SearchSettings() = default;
    SearchSettings(const SearchSettings&) = delete;
    SearchSettings& operator=(const SearchSettings&) = delete;
    ~SearchSettings() {
        SpiceIsEscapable = escapable_;
        DoNotQuitOnSingularMatrix = doNotQuit_;
        AlwaysReorder = alwaysReorder_;
        MaxFillins = maxFillins_;
        DoingDirectNewtonIteration = direct_;
        GainStepFactor = gainStep_;
        Vernier = vernier_;
        DiagGmin = diagGmin_;
        BudgetEnd = budgetEnd_;
        PseudoTranIterationEnd = pseudoTranEnd_;
        if (std::uncaught_exceptions() > unwinding_) SingularMatrix = 0;
    }

private:
    uint8_t escapable_ = SpiceIsEscapable;
    int doNotQuit_ = DoNotQuitOnSingularMatrix;
    int alwaysReorder_ = AlwaysReorder;
    int maxFillins_ = MaxFillins;
    int direct_ = DoingDirectNewtonIteration;
    double gainStep_ = GainStepFactor;
    double vernier_ = Vernier;
    double diagGmin_ = DiagGmin;
    int budgetEnd_ = BudgetEnd;
    int pseudoTranEnd_ = PseudoTranIterationEnd;
    int unwinding_ = std::uncaught_exceptions();
};

// Puts every solver setting of the strategies back.
void RestoreState(sCKTcircuit* ckt, int savedBypass, StatusFunction savedStatus) {
    ckt->CKTsrcFact = ckt->CKTgainFact = 1.0;
    ckt->CKTdiagGmin = 0.0;
    ckt->CKTgmin = GminEnd;
    ckt->CKTbypass = savedBypass;
    DoNotQuitOnSingularMatrix = 0;
    SpiceIsEscapable = 0;
    GainStepFactor = Vernier = 1.0;
    DiagGmin = 0.0;
    InstallStatusBar(savedStatus);
    if (SingularMatrix) Lobotomate(ckt);
    QuietSpiceLog(nullptr);
    AlwaysReorder = 0;
    BudgetEnd = INT_MAX;
    PseudoTranIterationEnd = INT_MAX;
}

// Logarithmic interpolation from GminStart at s = 0 to GminEnd at s = 1.
Real GminSemilogInterpolate(Real s) {
    if (GminEnd <= 0.0) return 0.0;
    if (s <= 0.0) return GminStart;
    if (s >= 1.0 || GminStart == GminEnd) return GminEnd;
    const Real lnEnd = std::log(GminEnd);
    const Real g = std::exp((lnEnd - std::log(GminStart)) * (s - 1.0) + lnEnd);
    return std::clamp(g, std::min(GminEnd, GminStart), std::max(GminEnd, GminStart));
}

Real SteppingGmin(sCKTcircuit* ckt, Real extra) {
    (void)ckt;
    return (ScaleGainWithSource ? GminSemilogInterpolate(ckt->CKTsrcFact) : GminEnd) + extra;
}

// debugop: the strategy's iterations are in the debug plot; the run ends with its result.
void DebugStop(const char* text) {
    if (!DebugDotOp || !DebugDotOpPlot) return;
    sRunDesc* plot = DebugDotOpPlot;
    DebugDotOpPlot = nullptr;
    EndPlot(plot);
    SpiceFatal("%s", text);
}

void DebugPoint(sCKTcircuit* ckt, int* count) {
    if (DebugDotOp && DebugDotOpPlot) CKTdump(ckt, Real((*count)++), DebugDotOpPlot);
}

bool Cancelled() { return CancelSpiceRun != 0; }
bool Escaped() { return EscapeKeyHit != 0; }

const char* const kGminFailedDebug =
    "Gmin stepping failed to find .op point.  Use\n  \".option gminsteps=0\" to skip or use "
    "Visible\n  Traces to plot the diagnostic iterations";

// Outcome of one source-stepping method.
enum class SrcResult { Found, OtherMethod, PseudoTran, Cancelled };

// The most steps one source-stepping ramp may take before the method counts as failed. A
// ramp that makes progress needs far fewer: its smallest step is a quarter of mindeltagmin
// (1e-4 by default), so even at that size the sources are full within 40000 steps, and the
// step grows again after 50 successes.
constexpr int kMaxSourceSteps = 100000;

// The most steps a ramp may take without progress. Progress is a step that converges at a
// higher source factor than any before, or, with the sources full, at an extra gmin at most
// half the lowest one before (at full sources every step halves it). A ramp that is getting
// there goes without progress only while it climbs back from a failure at full sources,
// which the growing step ends within a few hundred steps. A ramp past the bound is one
// whose solutions come and go with the extra gmin (a device that turns its conductance
// around, at 100% for ever), which no further stepping resolves.
constexpr int kMaxSourceStepsWithoutProgress = 2000;

SrcResult SourceStepMethod(sCKTcircuit* ckt, long firstMode, long continueMode, int* L2,
                           int N, Real* X, bool second, StatusFunction savedStatus,
                           int savedBypass, int* dumpCount) {
    const SrcResult onFailure = second ? SrcResult::PseudoTran : SrcResult::OtherMethod;
    if (Cancelled()) return SrcResult::PseudoTran;
    ckt->CKTnodeSetCond = 1.0;
    DoNotQuitOnSingularMatrix = 1;
    *L2 = Doubled(*L2);
    QuietSpiceLog("Starting source stepping with srcstepmethod=%d\n",
                  ScaleGainWithSource == 0 ? 1 : 0);
    StartBudget(ckt, std::min(long(N), long(INT_MAX / 64)) * kIterationsPerSourceStep);
    Vernier = 1.0;
    ckt->CKTmode = firstMode;
    InstallStatusBar(SourceStepStatusBar);
    ckt->CKTsrcFact = SourceSteppingFactor = 0.0;
    EscapeKeyHit = 0;
    SpiceIsEscapable = 1;

    // Sources off.
    ckt->CKTgmin = SteppingGmin(ckt, *X);
    int r = Solve(ckt, *L2);
    if (r != 0) {
        if (SingularMatrix) Lobotomate(ckt);
        ckt->CKTdiagGmin = DiagGmin = 10.0;
        r = Solve(ckt, *L2);
        ckt->CKTmode = continueMode;
        while (r == 0 && ckt->CKTdiagGmin != 0.0 && !Cancelled() && !Escaped()) {
            ckt->CKTdiagGmin *= 0.8;
            if (ckt->CKTdiagGmin < ckt->CKTgmin) ckt->CKTdiagGmin = 0.0;
            DiagGmin = double(ckt->CKTdiagGmin);
            r = Solve(ckt, *L2);
        }
        ckt->CKTdiagGmin = DiagGmin = 0.0;
        if (SingularMatrix) Lobotomate(ckt);
        if (r != 0) {
            QuietSpiceLog("Could not converge to DC with sources off!\n");
            DebugStop("Could not converge to DC with sources off!\n");
            Lobotomate(ckt);
            RestoreState(ckt, savedBypass, savedStatus);
            return onFailure;
        }
    }

    // The method has failed: the sources go back to full for the next strategy.
    auto failed = [&] {
        DebugStop("Source stepping failed\n\n");
        if (second) QuietSpiceLog("Source stepping failed\n\n");
        ckt->CKTnodeSetCond = 0.0;
        ckt->CKTsrcFact = 1.0;
        GainStepFactor = 1.0;
        DoNotQuitOnSingularMatrix = 0;
        InstallStatusBar(savedStatus);
        return onFailure;
    };

    // Ramp the sources up.
    ckt->CKTmode = continueMode;
    EscapeKeyHit = 0;
    SpiceIsEscapable = 1;
    Real lastGood = 0.0;
    int successes = 0;
    int steps = 0;
    // The highest source factor converged at, the lowest extra gmin converged at from there
    // on, and the steps since either last improved.
    Real bestFactor = 0.0;
    Real bestExtra = 0.0;
    int sinceProgress = 0;
    while (!Cancelled() && !Escaped() && !(ckt->CKTsrcFact >= 1.0 && *X <= 0.0)) {
        if (ckt->CKTsrcFact > 0.9) *X = *X > GminEnd ? *X / 2.0 : Real(0.0);
        SourceStepSize = Vernier / Real(N);
        ckt->CKTsrcFact += SourceStepSize;
        if (ckt->CKTsrcFact >= 1.0) {
            ckt->CKTsrcFact = 1.0;
            GainStepFactor = 1.0;
        } else {
            GainStepFactor = double(ckt->CKTsrcFact * Vernier);
        }
        SourceSteppingFactor = ckt->CKTsrcFact;
        if (steps % 10 == 0) QuietSpiceLog("Source Step = %g%%\n", double(ckt->CKTsrcFact * 100.0));
        ckt->CKTgmin = SteppingGmin(ckt, *X);
        r = Solve(ckt, *L2);
        if (r == 0) {
            if (successes >= 50 && Vernier < 1.0) {
                Vernier = std::min(1.0, 1.5 * Vernier);
                QuietSpiceLog("vernier = %g\n", double(Vernier));
                successes = 0;
            } else {
                successes++;
            }
            lastGood = ckt->CKTsrcFact;
            if (ckt->CKTsrcFact > bestFactor) {
                bestFactor = ckt->CKTsrcFact;
                bestExtra = *X;
                sinceProgress = 0;
            } else if (ckt->CKTsrcFact >= 1.0 && *X <= 0.5 * bestExtra) {
                bestExtra = *X;
                sinceProgress = 0;
            }
            DebugPoint(ckt, dumpCount);
        } else if (SourceStepSize > ckt->CKTminDeltaGmin && !SingularMatrix) {
            ckt->CKTsrcFact = lastGood;
            Vernier *= 0.25;
            if (steps % 10 == 0) QuietSpiceLog("vernier = %g\n", double(Vernier));
            successes = 0;
            if (lastGood + Vernier / Real(N) >= 1.0) ckt->CKTsrcFact = lastGood - 0.33 / Real(N);
        } else {
            if (*X >= 1.0) return failed();
            successes = 0;
            *X = *X == 0.0 ? Real(1e-6) : Real(10.0) * *X;
        }
        if (r != 0 && BudgetSpent) {
            LogBudgetSpent("Source stepping");
            return failed();
        }
        if (++steps >= kMaxSourceSteps) {
            QuietSpiceLog("Source stepping gave up after %d steps.\n", kMaxSourceSteps);
            return failed();
        }
        if (++sinceProgress >= kMaxSourceStepsWithoutProgress) {
            QuietSpiceLog("Source stepping gave up after %d steps without progress.\n",
                          kMaxSourceStepsWithoutProgress);
            return failed();
        }
    }

    if (Cancelled()) {
        RestoreState(ckt, savedBypass, savedStatus);
        return SrcResult::Cancelled;
    }
    if (Escaped()) {
        EscapeKeyHit = 0;
        DebugStop("Source stepping aborted.\n");
        Lobotomate(ckt);
        QuietSpiceLog("Source stepping aborted.\n");
        RestoreState(ckt, savedBypass, savedStatus);
        return onFailure;
    }

    if (r == 0 && ckt->CKTsrcFact == 1.0 && *X == 0.0 && NnodeSetAsserts)
        r = RampDownNodeSetCond(ckt, *L2);
    ckt->CKTnodeSetCond = 0.0;
    const bool found = r == 0 && ckt->CKTsrcFact == 1.0 && GainStepFactor == 1.0 && *X == 0.0 &&
                       IsSolution(ckt, continueMode, "Source stepping");
    if (found) QuietSpiceLog("Source stepping succeeded in finding the operating point.\n\n");
    DebugStop(found ? "Source stepping succeeded in finding the operating point.\n\n"
                    : "Source stepping failed\n\n");
    ckt->CKTsrcFact = 1.0;
    GainStepFactor = 1.0;
    DoNotQuitOnSingularMatrix = 0;
    InstallStatusBar(savedStatus);
    if (found) {
        RestoreState(ckt, savedBypass, savedStatus);
        return SrcResult::Found;
    }
    return SrcResult::PseudoTran;
}

}  // namespace

namespace {

// Whether the last load left only finite numbers in the matrix and the right-hand side.
bool LoadIsFinite(const sCKTcircuit* ckt) {
    const MatrixFrame* matrix = ckt->CKTmatrix;
    if (!matrix) return true;
    if (!spAllFinite(matrix)) return false;
    for (int n = 1; n <= matrix->Size; n++)
        if (!std::isfinite(ckt->CKTrhs[n])) return false;
    return true;
}

}  // namespace

bool CKTopByInspection(sCKTcircuit* ckt) {
    const long mode = ckt->CKTmode;
    // The operating-point load is judged on its own: the small-signal load that follows
    // stamps nothing for some families, and would hide what the first one computed (device
    // currents that are NaN at the zero state).
    ckt->CKTmode = MODEDCOP | INITFIX;
    CKTload(ckt);
    bool finite = LoadIsFinite(ckt);
    if (finite) {
        ckt->CKTmode = MODEDCOP | INITSMSIG;
        CKTload(ckt);
        finite = LoadIsFinite(ckt);
    }
    ckt->CKTmode = mode;
    if (!finite) return false;
    QuietSpiceLog(".OP point found by inspection.\n");
    return true;
}

int RampDownNodeSetCond(sCKTcircuit* ckt, int iterLimit) {
    const StatusFunction savedStatus = InstallStatusBar(NodeSetAssertStatusBar);
    const Real floor = std::max(ckt->CKTgmin, Real(1e-14));
    SingularMatrix = 0;
    EscapeKeyHit = 0;
    const EscapableScope escapable;
    Real lastGood = ckt->CKTnodeSetCond;
    Real d = 0.01;
    while (!SingularMatrix && !Escaped() && ckt->CKTnodeSetCond > floor) {
        NodeSetDelta = double(d);
        ckt->CKTnodeSetCond *= 1.0 - d;
        NodeSetAssertCond = double(ckt->CKTnodeSetCond);
        const int r = NIiter(ckt, iterLimit);
        if (r != 0) {
            ckt->CKTnodeSetCond = lastGood;
            d *= 0.128;
        } else {
            lastGood = ckt->CKTnodeSetCond;
            if (d < 0.6) d *= 1.1;
        }
        // The release gives up below this step: 1e-5 in the double build, 1e-6 in the
        // extended one.
        if (d < Real(Build::kExtended ? 1e-6 : 1e-5)) {
            ckt->CKTnodeSetCond = 0.0;
            InstallStatusBar(savedStatus);
            return E_NODESETS;
        }
    }
    ckt->CKTnodeSetCond = 0.0;
    if (SingularMatrix || Escaped()) {
        InstallStatusBar(savedStatus);
        return 1;
    }
    const int r = NIiter(ckt, iterLimit);
    InstallStatusBar(savedStatus);
    return r;
}

int CKTop(sCKTcircuit* ckt, long firstMode, long continueMode, int iterLimit) {
    const SearchSettings settings;
    OpFoundByPseudoTran = false;
    // Preparation; a run with every strategy switched off gets the defaults back.
    DEVprepareRun(ckt);
    if ((ckt->CKTflags & CKTF_NOOPITER) && ckt->CKTnumGminSteps == 0 &&
        ckt->CKTnumSrcSteps == 0 && ckt->CKTptranTau == 0.0) {
        QuietSpiceLog("All DC solution strategies were disabled!  Resetting to defaults.\n");
        ckt->CKTflags &= uint16_t(~CKTF_NOOPITER);
        ckt->CKTnumGminSteps = 10;
        ckt->CKTnumSrcSteps = 33;
        ckt->CKTptranTau = 0.1;
    }

    // The gmin targets, the reordering and the saved solver state.
    GminEnd = ckt->CKTgmin;
    GminStart = std::sqrt(ckt->CKTgmin);
    DoingDirectNewtonIteration = 0;
    AlwaysReorder = 1;
    const StatusFunction savedStatus = StatusBarString;
    const int L = std::max(iterLimit, 50);
    const int savedBypass = ckt->CKTbypass;
    ckt->CKTbypass = 0;
    ckt->CKTmode = firstMode;
    int dumpCount = 0;

    // The all-zero state.
    const char* cmd = ckt->CKTanalysisCmd;
    if (!(cmd && std::strncmp(cmd, ".tf", 3) == 0) && UICisDotOpbyInspection(ckt) &&
        CKTopByInspection(ckt)) {
        RestoreState(ckt, savedBypass, savedStatus);
        return 0;
    }

    // Direct Newton iteration.
    if (!(ckt->CKTflags & CKTF_NOOPITER)) {
        InstallStatusBar(NewtonIterationStatusBar);
        DoNotQuitOnSingularMatrix = 1;
        SingularMatrix = 0;
        MaxFillins = 2 * (ckt->CKTmatrix ? ckt->CKTmatrix->Size : 0);
        DoingDirectNewtonIteration = 1;
        ckt->CKTnodeSetCond = 1.0;
        int r = NIiter(ckt, L);
        if (r == 0 && NnodeSetAsserts) r = RampDownNodeSetCond(ckt, L);
        ckt->CKTnodeSetCond = 0.0;
        if (r == 0 && !IsSolution(ckt, continueMode, "Direct Newton iteration")) r = E_ITERLIM;
        DoingDirectNewtonIteration = 0;
        MaxFillins = INT_MAX;
        if (SingularMatrix) Lobotomate(ckt);
        DoNotQuitOnSingularMatrix = 0;
        SingularMatrix = 0;
        DebugStop(r == 0 ? "Direct Newton iteration for .op point succeeded."
                         : "Direct Newton iteration failed to find .op point.");
        if (r == 0) {
            QuietSpiceLog("Direct Newton iteration for .op point succeeded.\n");
            MarkForReorder(ckt);
            InstallStatusBar(savedStatus);
            RestoreState(ckt, savedBypass, savedStatus);
            return 0;
        }
        QuietSpiceLog(
            "Direct Newton iteration failed to find .op point.  (Use \".option noopiter\" to "
            "skip.)\n");
        if (ckt->CKTmatrix) spStripFills(ckt->CKTmatrix);
        InstallStatusBar(savedStatus);
    } else {
        QuietSpiceLog("Direct Newton iteration for .op point skipped.\n");
    }

    // A cancelled run stops here, and one that asked for the direct Newton iteration alone.
    if (Cancelled() || OpDirectNewtonOnly) {
        const bool cancelled = Cancelled();
        RestoreState(ckt, savedBypass, savedStatus);
        return cancelled ? E_CANCELLED : E_ITERLIM;
    }
    if (Cancelled()) {
        RestoreState(ckt, savedBypass, savedStatus);
        return E_CANCELLED;
    }

    // From here on no device is forced into an initial state.
    int L2 = Doubled(L);
    DEVclearOffDirectives(ckt);

    // Gmin stepping.
    if (ckt->CKTnumGminSteps != 0) {
        ckt->CKTnodeSetCond = 1.0;
        DoNotQuitOnSingularMatrix = 1;
        SingularMatrix = 0;
        QuietSpiceLog("Starting Gmin stepping\n");
        StartBudget(ckt);
        EscapeKeyHit = 0;
        Vernier = 1.0;
        ckt->CKTmode = firstMode;
        ckt->CKTdiagGmin = DiagGmin = InitialGmin;
        InstallStatusBar(GminStepStatusBar);

        // Ramp up until a solution exists. The bound is tested on the diagonal gmin that the
        // loop raises, so the loop ends even when every attempt fails.
        int r;
        for (;;) {
            GainStepFactor = Vernier;
            r = Solve(ckt, L2);
            if (r != 0 && !SingularMatrix) {
                ckt->CKTdiagGmin *= 10.0;
                DiagGmin = double(ckt->CKTdiagGmin);
                QuietSpiceLog("Increasing initial diagonal Gmin to %g\n", double(ckt->CKTdiagGmin));
            }
            if (r == 0 || SingularMatrix || Cancelled() || Escaped() || ckt->CKTdiagGmin >= 1e6)
                break;
        }

        bool stepped = false;
        if (r != 0 || SingularMatrix) {
            QuietSpiceLog("Initial Gmin=%g failed\n", double(ckt->CKTdiagGmin));
            QuietSpiceLog(nullptr);
            if (SingularMatrix) Lobotomate(ckt);
        } else {
            stepped = true;
            // Step down from the converged diagonal gmin.
            ckt->CKTmode = continueMode;
            SpiceIsEscapable = 1;
            Real terminal = 0.1 * ckt->CKTgmin;
            bool final = false;
            int steps = 0;
            int successes = 0;
            Real lastGood = ckt->CKTdiagGmin;
            for (;;) {
                if (Cancelled() || Escaped() || ckt->CKTdiagGmin == 0.0) break;
                MarkForReorder(ckt);
                if (ckt->CKTdiagGmin < terminal || final) {
                    ckt->CKTdiagGmin = 0.0;
                    GainStepFactor = 1.0;
                } else {
                    GainStepFactor = Vernier;
                }
                if (steps % 10 == 0) QuietSpiceLog("Gmin = %g\n", double(ckt->CKTdiagGmin));
                r = Solve(ckt, L2);
                if (r == 0) {
                    if (successes >= 5 && Vernier < 1.0) {
                        Vernier = std::min(1.0, 1.333333 * Vernier);
                        QuietSpiceLog("vernier = %g\n", double(Vernier));
                        successes = 0;
                    } else {
                        successes++;
                    }
                    lastGood = ckt->CKTdiagGmin;
                    if (lastGood != 0.0) ckt->CKTdiagGmin = lastGood / (0.25 * Vernier + 1.0);
                    DebugPoint(ckt, &dumpCount);
                } else {
                    if (SingularMatrix || final) break;
                    if (BudgetSpent) {
                        LogBudgetSpent("Gmin stepping");
                        break;
                    }
                    if (ckt->CKTdiagGmin != 0.0) {
                        double v = 0.5 * Vernier;
                        if (std::fabs(1.0 / (0.25 * v + 1.0) - 1.0) > ckt->CKTminDeltaGmin) {
                            Vernier = v;
                            QuietSpiceLog("vernier = %g\n", double(Vernier));
                        } else {
                            v = 0.75 * Vernier;
                            if (std::fabs(1.0 / (0.25 * v + 1.0) - 1.0) > ckt->CKTminDeltaGmin) {
                                Vernier = v;
                                QuietSpiceLog("vernier = %g\n", double(Vernier));
                            } else {
                                final = true;
                            }
                        }
                    } else {
                        terminal *= 0.1;
                        QuietSpiceLog("Terminal Gmin changed to %g\n", double(terminal));
                    }
                    ckt->CKTdiagGmin = lastGood;
                    successes = 0;
                }
                DiagGmin = double(ckt->CKTdiagGmin);
                steps++;
            }
        }

        if (stepped) {
            // Final solve without the diagonal gmin.
            SpiceIsEscapable = 0;
            ckt->CKTdiagGmin = DiagGmin = 0.0;
            QuietSpiceLog("Gmin = %g\n", 0.0);
            GainStepFactor = 1.0;
            MarkForReorder(ckt);
            r = Solve(ckt, L2);
            if (r == 0 && NnodeSetAsserts) r = RampDownNodeSetCond(ckt, L2);
            ckt->CKTnodeSetCond = 0.0;
            if (r == 0 && !IsSolution(ckt, continueMode, "Gmin stepping")) r = E_ITERLIM;
            if (r == 0) {
                DebugStop("Gmin stepping succeeded in finding the operating point.\n\n");
                QuietSpiceLog("Gmin stepping succeeded in finding the operating point.\n\n");
                RestoreState(ckt, savedBypass, savedStatus);
                return 0;
            }
        }

        // Failure.
        if (Cancelled()) {
            RestoreState(ckt, savedBypass, savedStatus);
            return E_CANCELLED;
        }
        if (Escaped()) {
            EscapeKeyHit = 0;
            QuietSpiceLog("Gmin stepping aborted per request.\n\n");
        } else {
            QuietSpiceLog("Gmin stepping failed\n\n");
        }
        ckt->CKTnodeSetCond = 0.0;
        DoNotQuitOnSingularMatrix = 0;
        DebugStop(kGminFailedDebug);
    } else {
        QuietSpiceLog("Gmin stepping method for .op point skipped.\n");
    }

    // Reset.
    GainStepFactor = 1.0;
    ckt->CKTdiagGmin = DiagGmin = 0.0;
    if (SingularMatrix) Lobotomate(ckt);
    if (Cancelled()) {
        RestoreState(ckt, savedBypass, savedStatus);
        return E_CANCELLED;
    }

    // Source stepping, with the present method and then the other.
    if (ckt->CKTnumSrcSteps <= 0) {
        QuietSpiceLog("Source stepping method for .op point skipped.\n");
    } else if (ckt->CKTnumSrcSteps > 1) {
        Real extra = 0.0;
        for (int method = 0; method < 2; method++) {
            const SrcResult s = SourceStepMethod(ckt, firstMode, continueMode, &L2,
                                                 ckt->CKTnumSrcSteps, &extra, method == 1,
                                                 savedStatus, savedBypass, &dumpCount);
            if (s == SrcResult::Found) return 0;
            if (s == SrcResult::Cancelled) return E_CANCELLED;
            if (s == SrcResult::PseudoTran) break;
            ScaleGainWithSource = !ScaleGainWithSource;
        }
    }

    // Pseudo-transient.
    EscapeKeyHit = 0;
    Lobotomate(ckt);
    ScaleGainWithSource = 1;
    if (ckt->CKTptranTau <= 0.0) {
        RestoreState(ckt, savedBypass, savedStatus);
        return E_ITERLIM;
    }
    ckt->CKTsrcFact = ckt->CKTgainFact = 1.0;
    ckt->CKTdiagGmin = 0.0;
    ckt->CKTgmin = GminEnd;
    ckt->CKTbypass = savedBypass;
    DoNotQuitOnSingularMatrix = 0;
    SpiceIsEscapable = 0;
    GainStepFactor = Vernier = 1.0;
    DiagGmin = 0.0;
    InstallStatusBar(savedStatus);
    if (SingularMatrix) Lobotomate(ckt);
    QuietSpiceLog(nullptr);
    AlwaysReorder = 0;
    ckt->CKTnodeSetCond = 1.0;
    // The last strategy, and the one that reaches circuits that no stepping does, gets the
    // most: a settling transient of some thousands of points.
    StartBudget(ckt, long(kPseudoTranBudgetFactor - 1) * StrategyBudget(ckt));
    PseudoTranIterationEnd = BudgetEnd;
    PseudoTranInit(ckt);
    int result;
    bool unInit = true;
    const int r = PseudoTran(ckt);
    if (r == 100) {
        QuietSpiceLog(
            "Pseudo transient terminated via PtranMax, solution accepted ready or not!\n");
        result = 0;
    } else if (r == 0) {
        result = NnodeSetAsserts ? RampDownNodeSetCond(ckt, L2) : 0;
        // The settled state is judged after the transient settings are back.
        if (result == 0) {
            PseudoTranUnInit(ckt);
            unInit = false;
            if (!IsSolution(ckt, continueMode, "Pseudo Transient")) result = E_ITERLIM;
        }
        if (result == 0)
            QuietSpiceLog("Pseudo Transient succeeded in finding the operating point.\n");
        else
            QuietSpiceLog("Pseudo Transient failed in finding the operating point.\n");
    } else {
        QuietSpiceLog("Pseudo Transient failed in finding the operating point.\n");
        result = E_ITERLIM;
    }
    PseudoTranIterationEnd = INT_MAX;
    BudgetEnd = INT_MAX;
    if (unInit) PseudoTranUnInit(ckt);
    ckt->CKTnodeSetCond = 0.0;
    RestoreState(ckt, savedBypass, savedStatus);
    OpFoundByPseudoTran = result == 0;
    return result;
}

void DumpDeviceInfo(sCKTcircuit* ckt) {
    if (!DEVhasOpPointModels(ckt)) return;
    QuietSpiceLog("Semiconductor Device Operating Points:\n");
    DEVdumpOpPoints(ckt);
    QuietSpiceLog("\n");
}

}  // namespace SPICE_NS
