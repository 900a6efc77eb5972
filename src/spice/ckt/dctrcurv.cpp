// The DC sweep: the job's setter, the normalisation of the sweep card and the
// sweep loop over up to three nested levels.
#include "spice/precision.h"

#include "spice/ckt/dctrcurv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/acan.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/dcop.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/gendefs.h"
#include "spice/ckt/stepdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inppas.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

Real sweep = 0.0;
const char* DCsweepName = nullptr;
const char* DCsweepUnits = nullptr;

char* VsweepStatusBar() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, ".DC analysis: V = %g", double(sweep));
    return StatusBuffer;
}

char* IsweepStatusBar() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, ".DC analysis: I = %g", double(sweep));
    return StatusBuffer;
}

char* TsweepStatusBar() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, ".DC analysis: T = %g\xB0" "C",
                  double(sweep));
    return StatusBuffer;
}

int DCTsetParm(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    (void)ckt;
    if (id < 1 || id > 24) return -1;
    auto* t = static_cast<TRCV*>(job);
    const int level = (id - 1) / 8;
    switch ((id - 1) % 8 + 1) {
        case 1: t->TRCVvName[level] = value->sValue; break;
        case 2: t->TRCVvStart[level] = value->rValue; break;
        case 3: t->TRCVvStop[level] = value->rValue; break;
        case 4: t->TRCVvStep[level] = value->rValue; break;
        case 5: t->TRCVsweepKind[level] = SWEEP_LIN; break;
        case 6: t->TRCVsweepKind[level] = SWEEP_OCT; break;
        case 7: t->TRCVsweepKind[level] = SWEEP_DEC; break;
        case 8:
            t->TRCVsweepKind[level] = SWEEP_LIST;
            // The list lives on the step's trash list, so a job that never runs (or a run
            // that ends before its sweep) leaves nothing behind.
            if (t->TRCVlist[level] != value->v.vec.rVec) FreeTrashItem(t->TRCVlist[level]);
            t->TRCVlist[level] = static_cast<Real*>(AddTrash(value->v.vec.rVec));
            t->TRCVlistCount[level] = value->v.vec.rVec ? value->v.numValue : 0;
            t->TRCVlistIndex[level] = 0;
            break;
    }
    if (t->TRCVnestLevel < level) t->TRCVnestLevel = level;
    return 0;
}

Real DCTaskStep1(sJOB* job) {
    if (!job || job->JOBtype != ANAL_DCT) return 0.0;
    return static_cast<TRCV*>(job)->TRCVvStep[0];
}

bool IsDCsteped(sCKTcircuit* ckt) {
    if (!ckt || !ckt->CKTcurJob || ckt->CKTcurJob->JOBtype != ANAL_DCT) return false;
    return static_cast<TRCV*>(ckt->CKTcurJob)->TRCVnestLevel > 0;
}

namespace {

// (int)x == 0 without the conversion, which is undefined for intervals beyond the int range.
bool TruncatesToZero(Real x) { return x > -1.0 && x < 1.0; }

bool IsLog(int kind) { return kind == SWEEP_DEC || kind == SWEEP_OCT; }

// A swept source's DC value is its "dc" parameter, read and set as a card's parameter is.
// A temperature level keeps the value it set: the circuit's temperature in kelvin does not
// give it back exactly (27.3 + 273.15 - 273.15 is 27.30000000000001), and the sweep's end
// and its clamp to the stop compare the very value.
Real LevelValue(sCKTcircuit*, const TRCV* t, int level) {
    if (t->TRCVvElt[level])
        return DEVaskRealParm(t->TRCVvType[level], t->TRCVvElt[level], t->TRCVvParm[level],
                              0.0);
    return t->TRCVvTemp[level];
}

void SetLevelValue(sCKTcircuit* ckt, TRCV* t, int level, Real value) {
    if (t->TRCVvElt[level]) {
        DEVsetRealParm(t->TRCVvType[level], t->TRCVvElt[level], t->TRCVvParm[level], value);
        return;
    }
    t->TRCVvTemp[level] = value;
    ckt->CKTtemp = value + 273.15;
    CKTtemp(ckt);
}

const char* UnitWord(const TRCV* t, int level) {
    switch (t->TRCVvType[level]) {
        case DEV_VSRC: return "voltage";
        case DEV_ISRC: return "current";
        default: return "temperature";
    }
}

StatusFunction StatusFor(const TRCV* t, int level) {
    switch (t->TRCVvType[level]) {
        case DEV_VSRC: return VsweepStatusBar;
        case DEV_ISRC: return IsweepStatusBar;
        default: return TsweepStatusBar;
    }
}

sGENinstance* FindSource(sCKTcircuit* ckt, int type, const char* name) {
    return DEVfindNamed(ckt->CKThead[type], name);
}

// Normalises level k in place. False after a fatal error (when no run is armed to unwind).
bool Normalise(TRCV* t, int k) {
    Real& start = t->TRCVvStart[k];
    Real& stop = t->TRCVvStop[k];
    Real& step = t->TRCVvStep[k];
    int& kind = t->TRCVsweepKind[k];
    if (kind == SWEEP_LIST) {
        if (!t->TRCVlist[k] || t->TRCVlistCount[k] <= 0) {
            SpiceError("Missing points after LIST in .dc analysis.");
            return false;
        }
        start = t->TRCVlist[k][0];
        stop = t->TRCVlist[k][t->TRCVlistCount[k] - 1];
        t->TRCVlistIndex[k] = 0;
        return true;
    }
    if (IsLog(kind)) {
        if (step < 0.0) {
            SpiceLog(".dc sweep: number of steps per OCT/DEC was negative -- fixing...\n");
            step = -step;
        }
    } else {
        kind = SWEEP_LIN;
        if ((stop - start) * step < 0.0) {
            SpiceLog(".dc sweep increment has wrong sign -- fixing...\n");
            step = -step;
        }
    }
    if (IsLog(kind)) {
        if (step == 0.0) step = k == 0 ? 100.0 : 10.0;
        if (start == 0.0)
            start = stop / step;
        else if (stop == 0.0)
            stop = start / step;
        if (stop == 0.0) {
            SpiceError("Can't do log sweeps to/from zero.");
            return false;
        }
        if (stop / start < 0.0) {
            SpiceError("Can't do log sweeps through zero.");
            return false;
        }
        if (step < 1.0) {
            if (kind == SWEEP_OCT)
                SpiceLog("Increasing .dc sweep number of steps per octave from %g to 1.\n",
                         double(step));
            else
                SpiceLog("Increasing .dc sweep number of steps per decade from %g to 1.\n",
                         double(step));
            step = 1.0;
        }
        // ln 2 and ln 10 are double values in both builds (widened in the extended one).
        Real factor = std::exp(Real(std::log(kind == SWEEP_OCT ? 2.0 : 10.0)) / step);
        if (stop / start < 1.0) factor = 1.0 / factor;
        t->TRCVincr[k] = factor;
        return true;
    }
    if (step == 0.0) step = (stop - start) * (k == 0 ? 0.001 : (k == 1 ? 0.1 : 0.2));
    // A zero step is left only when start equals stop: one point.
    if (step == 0.0 || TruncatesToZero((stop - start) / step + 1e-6)) {
        if (k == 0)
            SpiceLog(".dc: Increment so large that there's only one step.\n");
        else
            QuietSpiceLog(".dc: Increment so large that there's only one step.\n");
    }
    t->TRCVincr[k] = step;
    return true;
}

// The sweep's points in all levels together may not pass this (as .step's combinations).
constexpr double kMaxSweepPoints = 2147483647.0;

// Points of a normalised level; infinite when its values cannot be reached.
double LevelPoints(const TRCV* t, int k) {
    const int kind = t->TRCVsweepKind[k];
    if (kind == SWEEP_LIST) return double(t->TRCVlistCount[k]);
    const double start = double(t->TRCVvStart[k]), stop = double(t->TRCVvStop[k]);
    if (IsLog(kind)) {
        const double factor = double(t->TRCVincr[k]);
        if (start == stop) return 1.0;
        return std::floor(std::fabs(std::log(stop / start) / std::log(factor)) + 1e-6) + 1.0;
    }
    const double step = double(t->TRCVincr[k]);
    // A level that starts at its stop has that one point, whatever its step.
    if (step == 0.0 || start == stop) return 1.0;
    // A value that the increment no longer changes never reaches the stop.
    if (start + step == start || stop - step == stop) return HUGE_VAL;
    return std::floor(std::fabs((stop - start) / step) + 1e-6) + 1.0;
}

// Refuses a sweep with a bound or a step that is not a finite number, and one with more
// points than a run can take; false after the error.
bool CheckSweepSize(sCKTcircuit* ckt, const TRCV* t, int levels) {
    const char* card = ckt->CKTanalysisCmd ? ckt->CKTanalysisCmd : ".dc";
    double points = 1.0;
    for (int k = 0; k <= levels; ++k) {
        const bool listed = t->TRCVsweepKind[k] == SWEEP_LIST;
        bool finite = std::isfinite(double(t->TRCVvStart[k])) &&
                      std::isfinite(double(t->TRCVvStop[k]));
        if (listed) {
            for (int i = 0; i < t->TRCVlistCount[k] && finite; ++i)
                finite = std::isfinite(double(t->TRCVlist[k][i]));
        } else {
            finite = finite && std::isfinite(double(t->TRCVvStep[k])) &&
                     std::isfinite(double(t->TRCVincr[k]));
        }
        if (!finite) {
            SpiceError("The values of a .dc sweep must be finite numbers: \"%s\"", card);
            return false;
        }
        // One level may hold as many points as one .ac or .noise sweep.
        const double level = LevelPoints(t, k);
        if (std::isinf(level)) {
            SpiceError("Too many .dc sweep points (the step does not change the swept value): "
                       "\"%s\"", card);
            return false;
        }
        if (!(level <= double(acdetail::kMaxSteps))) {
            SpiceError("Too many .dc sweep points (%g in one level, more than %d): \"%s\"",
                       level, acdetail::kMaxSteps, card);
            return false;
        }
        points *= level;
    }
    if (!(points <= kMaxSweepPoints)) {
        SpiceError("Too many .dc sweep points (more than %d): \"%s\"",
                   int(kMaxSweepPoints), card);
        return false;
    }
    return true;
}

// Per-level flag of a level whose value has been bumped from its stop: it has taken its last
// point, also where the increment does not move the value past the stop (a zero step, or one
// too small to change a level that starts at its stop).
struct SweepState {
    bool bumped[3] = {false, false, false};
};

bool DoneWithScan(sCKTcircuit* ckt, TRCV* t, int level, SweepState* state) {
    const int kind = t->TRCVsweepKind[level];
    if (kind == SWEEP_LIST) {
        if (t->TRCVlistIndex[level] >= t->TRCVlistCount[level]) {
            t->TRCVlistIndex[level] = 0;
            return true;
        }
        return false;
    }
    if (state->bumped[level]) return true;
    const Real value = LevelValue(ckt, t, level);
    const Real incr = t->TRCVincr[level];
    const Real stop = t->TRCVvStop[level];
    if (IsLog(kind)) {
        const Real r = value / (stop * (1.0 + 0.001 * (incr - 1.0)));
        return incr > 1.0 ? r > 1.0 : r < 1.0;
    }
    if (incr == 0.0) return false;
    const Real limit = stop + 0.001 * incr;
    return incr > 0.0 ? value > limit : value < limit;
}

Real BumpAndLimitValue(sCKTcircuit* ckt, TRCV* t, int level, SweepState* state) {
    const int kind = t->TRCVsweepKind[level];
    if (kind == SWEEP_LIST) {
        const int index = ++t->TRCVlistIndex[level];
        const int last = t->TRCVlistCount[level] - 1;
        return t->TRCVlist[level][index < last ? index : last];
    }
    const Real old = LevelValue(ckt, t, level);
    const Real incr = t->TRCVincr[level];
    const Real stop = t->TRCVvStop[level];
    if (old == stop) state->bumped[level] = true;
    if (IsLog(kind)) {
        Real value = old * incr;
        if (old != stop) {
            if (std::fabs(value / stop - 1.0) < 0.099999999999 * std::fabs(incr - 1.0))
                value = stop;
            const bool beyond = incr > 1.0 ? value / stop > 1.0 : value / stop < 1.0;
            if (beyond) value = stop;
        }
        return value;
    }
    if (incr == 0.0) state->bumped[level] = true;
    Real value = old + incr;
    if (old != stop) {
        const bool beyond = incr > 0.0 ? value > stop : value < stop;
        if (std::fabs(value - stop) < std::fabs(0.001 * incr) || beyond) value = stop;
    }
    return value;
}

// Sets a level back to its first value.
void Restart(sCKTcircuit* ckt, TRCV* t, int level, SweepState* state) {
    state->bumped[level] = false;
    t->TRCVlistIndex[level] = 0;
    SetLevelValue(ckt, t, level, t->TRCVvStart[level]);
}

}  // namespace

// Whether the present value of the level is the sweep point nearest to target.
static bool IsCloseEnough(sCKTcircuit* ckt, Real target, TRCV* t, int level) {
    const Real value = LevelValue(ckt, t, level);
    const Real d = std::fabs(target - value);
    switch (t->TRCVsweepKind[level]) {
        case SWEEP_LIST: {
            const int count = t->TRCVlistCount[level];
            int index = t->TRCVlistIndex[level];
            const Real* list = t->TRCVlist[level];
            if (index >= count) index = count - 1;
            if (index > 0 && d > std::fabs(target - list[index - 1])) return false;
            if (index < count - 1 && d > std::fabs(target - list[index + 1])) return false;
            return true;
        }
        case SWEEP_DEC:
        case SWEEP_OCT: {
            Real a = value / t->TRCVincr[level], b = value * t->TRCVincr[level];
            if (a > b) std::swap(a, b);
            return target > a && target < b;
        }
        default:
            if (t->TRCVincr[level] == 0.0) return d == 0.0;
            return std::fabs(d / t->TRCVincr[level]) < 0.51;
    }
}

namespace {

bool BiasConditionsHold(sCKTcircuit* ckt, const sSaveBiasCmd* c) {
    if ((c->flags & kSaveBiasTempGiven) && std::fabs(c->temperature - ckt->CKTtemp) > 1e-6)
        return false;
    if ((c->flags & kSaveBiasStepGiven) && uint64_t(c->step) != CurrentStep) return false;
    return true;
}

void WriteBiasRequests(sCKTcircuit* ckt, TRCV* t, bool firstPoint) {
    for (int n = 0; n < ckt->CKTnumSaveBias; ++n) {
        sSaveBiasCmd* c = &ckt->CKTsaveBias[n];
        if ((c->flags & kSaveBiasWritten) || !BiasConditionsHold(ckt, c)) continue;
        if (!(c->flags & kSaveBiasDc1Given)) {
            if (firstPoint && (c->analysis == 0 || c->analysis == 3)) {
                DumpBiasFile(ckt, c, 3, 0);
                c->flags |= kSaveBiasWritten;
            }
            continue;
        }
        if (c->analysis != 0 && c->analysis != 2) continue;
        if (!IsCloseEnough(ckt, c->dc1, t, 0)) continue;
        if ((c->flags & kSaveBiasDc2Given) && t->TRCVnestLevel >= 1 &&
            !IsCloseEnough(ckt, c->dc2, t, 1))
            continue;
        if ((c->flags & kSaveBiasDc3Given) && t->TRCVnestLevel >= 2 &&
            !IsCloseEnough(ckt, c->dc3, t, 2))
            continue;
        DumpBiasFile(ckt, c, 2, 0);
        c->flags |= kSaveBiasWritten;
    }
}

void RotateStates(sCKTcircuit* ckt) {
    int last = ckt->CKTmaxOrder + 1;
    if (last >= kCKTmaxStates) last = kCKTmaxStates - 1;
    if (last < 1) return;
    Real* oldest = ckt->CKTstates[last];
    for (int i = last; i > 0; --i) ckt->CKTstates[i] = ckt->CKTstates[i - 1];
    ckt->CKTstates[0] = oldest;
}

// The text " name=value" of every outer level, as announced when an inner sweep ends.
std::string OuterLevelsText(sCKTcircuit* ckt, TRCV* t) {
    std::string text;
    char item[64];
    for (int k = 1; k <= t->TRCVnestLevel; ++k) {
        const Real value = LevelValue(ckt, t, k);
        std::snprintf(item, sizeof item, "=%g", double(value));
        text += ' ';
        text += t->TRCVvType[k] == -1 ? "temp" : t->TRCVvName[k];
        text += item;
    }
    return text;
}

// The viewer names the curves of a nested sweep by the .step lines of its log: one line for
// each outer point is the sweep's own record, so every one is logged however many there are.
void AnnounceStep(sCKTcircuit* ckt, TRCV* t) {
    std::string text = OuterLevelsText(ckt, t);
    if (StepJob && StepInfo && *StepInfo) text += StepInfo;
    QuietSpiceLog2(".step%s\n", text.c_str());
    SendMessage(TheChartWindow, kMsgStepInfo, 0, LPARAM(reinterpret_cast<intptr_t>(text.c_str())));
}

// Ends the run quietly when the interface answers a question with 2.
void AskInterface(int code, const char* model, const char* command) {
    if (!TheChartWindow) return;
    LRESULT answer = SendMessage(TheChartWindow, code, WPARAM(reinterpret_cast<intptr_t>(model)),
                                 LPARAM(reinterpret_cast<intptr_t>(command)));
    if (answer == 2) SpiceError(nullptr);
}

void FreeLists(TRCV* t) {
    for (int k = 0; k < 3; ++k) {
        FreeTrashItem(t->TRCVlist[k]);
        t->TRCVlist[k] = nullptr;
        t->TRCVlistCount[k] = 0;
    }
}

// What a sweep leaves behind on every way out, the unwinding error path included: the list
// values freed, the output's view of the sweep cleared and the circuit's temperature the one
// it had before (the devices take it again on the way out that goes on with the run).
struct SweepCleanup {
    TRCV* t;
    sCKTcircuit* ckt;
    Real temperature = ckt->CKTtemp;
    bool sweptTemperature = false;

    // Gives the devices the temperature of before the sweep again.
    void RestoreTemperature() {
        if (!sweptTemperature) return;
        sweptTemperature = false;
        ckt->CKTtemp = temperature;
        CKTtemp(ckt);
    }
    ~SweepCleanup() {
        if (sweptTemperature) ckt->CKTtemp = temperature;
        FreeLists(t);
        DCsweepUnits = nullptr;
        DCsweepSourceName = nullptr;
        DCsweepUnitWord = nullptr;
        DCsweepDirection = 1;
    }
};

// Keeps a singular matrix from ending the run while it lives.
struct SingularMatrixTolerated {
    int saved = DoNotQuitOnSingularMatrix;
    SingularMatrixTolerated() { DoNotQuitOnSingularMatrix = 1; }
    ~SingularMatrixTolerated() { DoNotQuitOnSingularMatrix = saved; }
};

// Holds what the log is sent while a point is solved: a point that converges writes what was
// held, unless it is one more point that needed the operating-point search past the bound on
// such points; a failing one writes it only while the failing points are within theirs. An
// unwind out of the point writes it too.
class HeldPointMessages {
public:
    explicit HeldPointMessages(bool hold) {
        if (hold) Hold();
    }
    HeldPointMessages(const HeldPointMessages&) = delete;
    HeldPointMessages& operator=(const HeldPointMessages&) = delete;
    ~HeldPointMessages() { Release(true); }

    // Holds from here on (once).
    void Hold() {
        if (held_ || !cp_out) return;
        held_ = open_memstream(&text_, &size_);
        if (!held_) return;
        log_ = cp_out;
        cp_out = held_;
    }
    // Nothing was held (or nothing is being held).
    bool Empty() {
        if (!held_) return true;
        std::fflush(held_);
        return size_ == 0;
    }
    void Release(bool write) {
        if (!held_) return;
        std::fclose(held_);
        held_ = nullptr;
        cp_out = log_;
        if (write && text_ && size_) std::fwrite(text_, 1, size_, log_);
        std::free(text_);
        text_ = nullptr;
    }

private:
    FILE* held_ = nullptr;
    FILE* log_ = nullptr;
    char* text_ = nullptr;
    size_t size_ = 0;
};

// One operating point of the sweep, from the previous solution. When the Newton iteration from
// there fails, the operating-point search runs, with its messages held, and searched is set;
// stalled is set when the iteration accepted its point where it had stalled.
int SolvePoint(sCKTcircuit* ckt, HeldPointMessages* held, bool* searched, bool* stalled) {
    SingularMatrixTolerated tolerated;
    if (UICisDotOpbyInspection(ckt)) {
        // The previous point's solution would otherwise be written again: the all-zero
        // state is the solution here. The devices' own voltages go to zero with it: their
        // limiting would otherwise hold the inspection's loads near the previous point's
        // junction voltages, and the currents written for this point would be a load's there.
        for (int n = 0; n < ckt->CKTmaxEqNum; ++n) {
            if (ckt->CKTrhsOld) ckt->CKTrhsOld[n] = 0.0;
            if (ckt->CKTrhs) ckt->CKTrhs[n] = 0.0;
        }
        if (ckt->CKTstates[0])
            std::fill(ckt->CKTstates[0], ckt->CKTstates[0] + ckt->CKTnumStates, Real(0.0));
        // Each outer point of a nested sweep whose inner level starts at the all-zero state
        // gives the same notes: logged at the first, counted after.
        RepeatedNotesPass notes;
        if (CKTopByInspection(ckt)) return OK;
    }
    int r = NIiter(ckt, ckt->CKTdcTrcvMaxIter);
    *stalled = r == OK && NIstalled();
    if (r != OK) {
        *searched = true;
        held->Hold();
        const long uic = ckt->CKTmode & MODEUIC;
        r = CKTop(ckt, uic + (MODEDCTRANCURVE | INITJCT), uic | MODEDCTRANCURVE | INITFLOAT,
                  ckt->CKTdcMaxIter);
        ckt->CKTnodeSetCond = 0.0;
    }
    return r;
}

// After this many failing points in a row, the next points try the direct Newton iteration
// alone until one converges: each full operating-point search that failed has shown that it
// does not help on this stretch of the sweep, and each costs as much as hundreds of points.
constexpr int kFullSearchesInARow = 5;

// Solves the point with the full search, or with the direct Newton iteration alone.
int SolvePointBounded(sCKTcircuit* ckt, bool directOnly, HeldPointMessages* held,
                      bool* searched, bool* stalled) {
    struct Reset {
        ~Reset() { OpDirectNewtonOnly = false; }
    } reset;
    OpDirectNewtonOnly = directOnly;
    SingularPivotRow = SingularPivotCol = 0;
    return SolvePoint(ckt, held, searched, stalled);
}

// The operating-point searches repeat the same messages at every point that needs one; the
// first failing points log them in full, later ones only their one-line summary, and the
// first points that the search found log them in full, later ones nothing; the end of the run
// says how many were left out.
RepeatedWarning FailingPointSearches("DC sweep: the operating-point search's messages of a "
                                     "failing point");
RepeatedWarning SearchedPoints("DC sweep: the operating-point search's messages of a point "
                               "that it found");

// The point's text as the log names it: "name=value" of the innermost level, then " name=value"
// of each outer one.
std::string PointText(sCKTcircuit* ckt, TRCV* t) {
    char item[64];
    std::snprintf(item, sizeof item, "=%g", double(LevelValue(ckt, t, 0)));
    std::string text = t->TRCVvType[0] == -1 ? "temp" : t->TRCVvName[0];
    text += item;
    if (t->TRCVnestLevel > 0) text += OuterLevelsText(ckt, t);
    return text;
}

// One line for a point whose operating point was not found.
void LogFailedPoint(sCKTcircuit* ckt, TRCV* t) {
    const std::string point = PointText(ckt, t);
    const int node = ckt->CKTtroubleNode;
    const int size = CKTextEqCount(ckt);
    // A matrix that was singular names its pivot's node (the usual cause: a floating node).
    const int row = SingularPivotRow, col = SingularPivotCol;
    if (row > 0 && row <= size && col > 0 && col <= size) {
        if (row == col)
            QuietSpiceLog("DC sweep: no operating point at %s (singular matrix at node "
                          "\"%s\").\n",
                          point.c_str(), CKTnodName(ckt, row));
        else
            QuietSpiceLog("DC sweep: no operating point at %s (singular matrix at nodes "
                          "\"%s\" and \"%s\").\n",
                          point.c_str(), CKTnodName(ckt, row), CKTnodName(ckt, col));
    } else if (node > 0 && node <= size)
        QuietSpiceLog("DC sweep: no operating point at %s (trouble with node \"%s\").\n",
                      point.c_str(), CKTnodName(ckt, node));
    else
        QuietSpiceLog("DC sweep: no operating point at %s.\n", point.c_str());
}

int RunSweep(sCKTcircuit* ckt, TRCV* t) {
    SweepCleanup cleanup{t, ckt};
    Nthreads2 = 0;
    NtruncThreads = 0;
    TruncProfile.state = 0;
    DCsweepName = nullptr;

    if (TimeDomainModelUsed) AskInterface(kMsgAnalysisStart, TimeDomainModelUsed, ".dc");

    const int levels = (t->TRCVnestLevel < 0 ? 0 : (t->TRCVnestLevel > 2 ? 2 : t->TRCVnestLevel));
    t->TRCVnestLevel = levels;
    for (int i = 0; i <= levels; ++i) {
        if (!t->TRCVvName[i]) {
            SpiceError("DC sweep: Source \"%s\" not found", "");
            return E_NODEV;
        }
        if (i == 0)
            DCsweepName = std::strcmp(t->TRCVvName[0], "temp") == 0 ? "temperature"
                                                                     : t->TRCVvName[0];
        for (int j = i + 1; j <= levels; ++j)
            if (t->TRCVvName[j] && std::strcmp(t->TRCVvName[i], t->TRCVvName[j]) == 0) {
                SpiceError("Duplicate source swept on .DC card: %s", t->TRCVvName[i]);
                return E_BADPARM;
            }
    }

    // The plot flags follow the kind as written on the card.
    // 5 is real and forward; adding 4 turns forward (0x4) into reverse (0x8).
    unsigned flags = PLOT_REAL | PLOT_FORWARD;
    if (t->TRCVsweepKind[0] == SWEEP_LIST && t->TRCVlist[0] && t->TRCVlistCount[0] > 0) {
        if (t->TRCVlist[0][t->TRCVlistCount[0] - 1] < t->TRCVlist[0][0]) flags += 4;
    } else if (t->TRCVvStop[0] < t->TRCVvStart[0]) {
        flags += 4;
    }
    if (IsLog(t->TRCVsweepKind[0]))
        flags += PLOT_LOG;
    else if (t->TRCVsweepKind[0] == SWEEP_LIN || t->TRCVsweepKind[0] == SWEEP_LIST)
        flags += PLOT_LINEAR;
    if (levels > 0) flags |= PLOT_STEPPED;

    for (int k = 0; k <= levels; ++k)
        if (!Normalise(t, k)) return E_BADPARM;
    if (!CheckSweepSize(ckt, t, levels)) return E_BADPARM;

    ckt->CKTtime = 0.0;
    ckt->CKTdelta = 1.0;
    ckt->CKTmode = (ckt->CKTmode & MODEUIC) | MODEDCTRANCURVE | INITJCT;
    ckt->CKTorder = 1;
    for (int i = 0; i < kCKTdeltaOld; ++i) ckt->CKTdeltaOld[i] = 1.0;

    for (int k = 0; k <= levels; ++k) {
        const char* name = t->TRCVvName[k];
        t->TRCVvElt[k] = nullptr;
        if (sGENinstance* v = FindSource(ckt, DEV_VSRC, name)) {
            t->TRCVvElt[k] = v;
            t->TRCVvType[k] = DEV_VSRC;
        } else if (sGENinstance* i = FindSource(ckt, DEV_ISRC, name)) {
            t->TRCVvElt[k] = i;
            t->TRCVvType[k] = DEV_ISRC;
        }
        if (t->TRCVvElt[k]) {
            t->TRCVvParm[k] = DEVinstanceParmId(t->TRCVvType[k], "dc");
        } else if (std::strcmp(name, "temp") == 0) {
            t->TRCVvType[k] = -1;
            cleanup.sweptTemperature = true;
            if (TempuratureUsedInDeckExpression) {
                if (TheChartWindow)
                    AskInterface(kMsgTempVarUsed, nullptr, nullptr);
                else
                    QuietSpiceLog(
                        "This circuit uses \"temp\" in it's parameterized netlist.  .dc temp "
                        "analyses\ndo not re-evaluate these expressions at each temperature so "
                        "the simulation may\nbe in error.  \".dc temp\" is meant to be a fast "
                        "solver while trading flexibility\nin this regard.  Use the \".step "
                        "temp\" command syntax to reevaluate expressions\nat each data "
                        "point.\n\n");
            }
        } else {
            SpiceError("DC sweep: Source \"%s\" not found", name);
            return E_NODEV;
        }
        SetLevelValue(ckt, t, k, t->TRCVvStart[k]);
    }

    char** names = nullptr;
    const int nameCount = CKTnames(ckt, &names);
    const cktalloc::Owned<char*> ownedNames(names);  // also when the plot cannot begin
    char* scale = IFnewUid(nullptr, "sweep", 32, nullptr);
    DCsweepUnits = UnitWord(t, 0);
    DCsweepSourceName = DCsweepName;
    DCsweepUnitWord = DCsweepUnits;
    DCsweepDirection = (flags & PLOT_REVERSE) ? -1 : 1;
    sRunDesc* plot = BeginPlot(ckt, t->JOBname, scale, nameCount, names, flags, 1);
    if (const char* companion = DotOpRawDataFile(ft_rawfile); companion && *companion)
        std::remove(companion);
    DEVprepareRun(ckt);

    SweepState state;
    sweep = LevelValue(ckt, t, 0);
    InstallStatusBar(StatusFor(t, 0));
    int i = 0;
    bool first = true;
    bool cancelled = false;
    long written = 0;
    int failedInARow = 0;
    for (;;) {
        if (CancelSpiceRun) {
            cancelled = true;
            break;
        }
        PauseSpiceThread();
        if (!DoneWithScan(ckt, t, i, &state)) {
            if (i >= 1) {
                for (int j = i - 1; j >= 0; --j) Restart(ckt, t, j, &state);
                i = 0;
            }
            RotateStates(ckt);
            // Past either bound the whole point is held: the Newton iteration's own messages
            // before the search belong to it.
            HeldPointMessages held(FailingPointSearches.count() >= RepeatedWarning::kLogged ||
                                   SearchedPoints.count() >= RepeatedWarning::kLogged);
            bool searched = false, stalled = false;
            const int r = SolvePointBounded(ckt, failedInARow >= kFullSearchesInARow, &held,
                                            &searched, &stalled);
            if (r != OK)
                held.Release(CancelSpiceRun || FailingPointSearches.Due());
            else
                held.Release(!searched || held.Empty() || SearchedPoints.Due());
            // A point the Newton iteration accepted where it had stalled: how far its load
            // resolves its nodes (a searched point's is judged by the search's own check).
            if (r == OK && stalled)
                NInoteResolution(ckt, SolvedPoint::kSweepPoint, PointText(ckt, t).c_str());
            ckt->CKTmode = (ckt->CKTmode & MODEUIC) | MODEDCTRANCURVE | INITPRED;
            DCsweepUnits = UnitWord(t, 0);
            const Real abscissa = LevelValue(ckt, t, 0);
            if (r == OK && !CancelSpiceRun && !EscapeKeyHit) {
                CKTdump(ckt, abscissa, plot);
                WriteBiasRequests(ckt, t, first);
                written++;
                failedInARow = 0;
            } else if (r != OK && !CancelSpiceRun) {
                LogFailedPoint(ckt, t);
                if (++failedInARow == kFullSearchesInARow)
                    QuietSpiceLog("DC sweep: %d points in a row failed; the next points try the "
                                  "direct Newton iteration alone until one converges.\n",
                                  kFullSearchesInARow);
            }
            EscapeKeyHit = 0;
            if (first && ckt->CKTstates[0] && ckt->CKTstates[1] && ckt->CKTnumStates > 0)
                std::memcpy(ckt->CKTstates[1], ckt->CKTstates[0],
                            size_t(ckt->CKTnumStates) * sizeof(Real));
            first = false;
        } else {
            if (i == 0 && levels > 0) AnnounceStep(ckt, t);
            ckt->CKTmode = (ckt->CKTmode & MODEUIC) | MODEDCTRANCURVE | INITJCT;
            if (i == levels) break;
            ++i;
        }
        const Real next = BumpAndLimitValue(ckt, t, i, &state);
        SetLevelValue(ckt, t, i, next);
        sweep = next;
        InstallStatusBar(StatusFor(t, i));
    }

    EndPlot(plot);
    InstallStatusBar(nullptr);
    cleanup.RestoreTemperature();
    if (cancelled || CancelSpiceRun) {
        SpiceError(nullptr);
        return E_CANCELLED;
    }
    // A sweep that produced no point has failed.
    if (written == 0) {
        SpiceError("DC sweep: no operating point was found at any point of the sweep.");
        return E_ITERLIM;
    }
    return OK;
}

int DCTanalysis(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return DCtrCurv(ckt);
}

}  // namespace

int DCtrCurv(sCKTcircuit* ckt) {
    if (!ckt || !ckt->CKTcurJob || ckt->CKTcurJob->JOBtype != ANAL_DCT) return E_BADPARM;
    return RunSweep(ckt, static_cast<TRCV*>(ckt->CKTcurJob));
}

void DCTregister() {
    CKTregisterAnalysis(ANAL_DCT, DCTsetParm, nullptr, nullptr, DCTanalysis, int(sizeof(TRCV)));
}

}  // namespace SPICE_NS
