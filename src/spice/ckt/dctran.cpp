// The transient analysis: the job's parameters, the circuit's time settings and the time
// loop.
//
// Times are seconds throughout. The loop keeps the step history newest first in
// CKTdeltaOld and the charge history in the rotating state vectors (0 the point being
// solved, 1 the last accepted one). A point is solved by Newton iteration from the
// prediction of the previous ones; it is accepted when it converges and the truncation
// error allows at least 0.9 of the step taken, and the next step is what the truncation
// pass allows, cut to land on the next breakpoint.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/ckt/acan.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/cktpt.h"
#include "spice/ckt/dcop.h"
#include "spice/ckt/steadystate.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/fftbins.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inppas.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/runstate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace SPICE_NS {

int DefCon = 0;
Real cktDeltaInitial = 0.0;
extern const Real InitialTstepFactor[NinitialTstepFactor] = {
    10.0, 0.1, 100.0, 0.01, 1000.0, 0.001, 1e4, 1e-4, 1e5, 1e-5, 1e6, 1e-6};
int DoPowerCalculations = 0;
sCKTcircuit* TranCircuit = nullptr;

namespace {

// How many times the step's iteration limit the steps taken before a gmin rescue may iterate.
// A junction turning off at a node it alone holds comes down its exponential one thermal
// voltage per Newton step (the tangent of a current that falls e-fold per vt), so a jump of
// 0.3 V takes some twelve iterations where a step allows ten.
constexpr int kUncheckedIterations = 5;

// The flag bit of each flag id (5 .. 10).
constexpr uint32_t kFlagBits[] = {MODEUIC,       MODESTARTUP, MODESTEADY,
                                  MODENODISCARD, MODESTEP,    MODEFRA};

constexpr uint32_t kSteadyKinds = MODESTEADY | MODESTEP | MODEFRA;

Real ToFloatPrecision(Real x) { return Real(float(x)); }

}  // namespace

// ---- Job parameters ------------------------------------------------------------------------

int TRANsetParm(sCKTcircuit* ckt, sTRANan* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1: job->TRANinitTime = value->rValue; return OK;
        case 2: job->TRANfinalTime = value->rValue; return OK;
        case 3: job->TRANstep = value->rValue; return OK;
        case 4: job->TRANmaxStep = value->rValue; return OK;
        case 5: case 6: case 7: case 8: case 9: case 10:
            job->TRANmode |= kFlagBits[id - 5];
            return OK;
        default: return -1;
    }
}

int TRANaskQuest(sCKTcircuit* ckt, sTRANan* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1: value->rValue = job->TRANinitTime; return OK;
        case 2: value->rValue = job->TRANfinalTime; return OK;
        case 3: value->rValue = job->TRANstep; return OK;
        case 4: value->rValue = job->TRANmaxStep; return OK;
        case 5: case 7: case 8: case 9: case 10:
            value->iValue = (job->TRANmode & kFlagBits[id - 5]) ? 1 : 0;
            return OK;
        default: return -1;
    }
}

bool IsValidTranFlag(const char* word) {
    if (!word) return false;
    const sAnalysisInfo* info = AnalInfo[ANAL_TRAN];
    for (int i = 0; i < info->numParms; i++)
        if (info->parms[i].dataType == IF_FLAG && std::strcmp(info->parms[i].keyword, word) == 0)
            return true;
    return false;
}

Real* TRANfinalTime(sJOB* job) {
    if (!job || job->JOBtype != ANAL_TRAN) return nullptr;
    return &static_cast<sTRANan*>(job)->TRANfinalTime;
}

Real* TRANmaxStep(sJOB* job) {
    if (!job || job->JOBtype != ANAL_TRAN) return nullptr;
    return &static_cast<sTRANan*>(job)->TRANmaxStep;
}

void ClearASCIIfileIfRequired(sTRANan* job) {
    if (!job || !(job->TRANmode & kSteadyKinds) || (job->TRANmode & MODENODISCARD)) return;
    if (!AsciiRawFile) return;
    AsciiRawFile = false;
    QuietSpiceLog(
        "NOTE: ASCII .raw files aren't supported for steady steady-\n"
        "      state because there's no provision implemented to\n"
        "      partially clear the waveform data of the non-steady\n"
        "      state period of simulation.  Reverting to binary files\n");
}

// ---- Time settings -------------------------------------------------------------------------

// An option maxstep caps a tmax that is not given or larger.
Real TRANlargestStep(const sCKTcircuit* ckt, const sTRANan* job) {
    const Real option = ckt->CKTmaxStepOption;
    return option > 0.0 && (job->TRANmaxStep == 0.0 || job->TRANmaxStep > option) ? option : job->TRANmaxStep;
}

int TRANinit(sCKTcircuit* ckt, sTRANan* job) {
    TranCircuit = ckt;

    ckt->CKTfinalTime = job->TRANfinalTime;
    ckt->CKTstep = job->TRANstep;
    ckt->CKTinitTime = job->TRANinitTime;
    ckt->CKTmaxStep = TRANlargestStep(ckt, job);

    // The steady-state detector.
    ClearSteadyStateConditions();
    ckt->CKTsteadystate = 0;
    const uint32_t mode = job->TRANmode;
    if (mode & kSteadyKinds) {
        if (FindSteadyStateErroramps(ckt) > 0) ckt->CKTsteadystate |= 2;
        if (FindBurstControllers(ckt) > 0) ckt->CKTsteadystate |= 1;
        if (ckt->CKTsteadystate == 0) {
            SpiceError("Don't know how to detect this circuit's steady state.");
            return E_BADPARM;
        }
    }
    const bool power = (mode & MODESTEADY) && !(mode & MODEFRA);
    ckt->CKTdoPwrCalc = power ? 1 : 0;
    DoPowerCalculations = power ? 1 : 0;

    // The frequency-response stimulus: 2B bins of tbin seconds over one period of the
    // lowest frequency.
    if (mode & MODEFRA) {
        if (ckt->CKTfraStop == 0.0) ckt->CKTfraStop = 10.0;
        if (ckt->CKTfraStart == 0.0) ckt->CKTfraStart = 1000.0;
        if (ckt->CKTfraAmp == 0.0) ckt->CKTfraAmp = 0.01;
        ckt->CKT_fraCurrentAmp = 0.0;
        // Without oversampling the bin count would be zero; one bin is the least there is.
        const int oversample = std::max(ckt->CKToversample, 1);
        const double wanted =
            std::floor(double(Real(oversample) * ckt->CKTfraStop / ckt->CKTfraStart + 0.5));
        const unsigned requested =
            wanted < 1.0 ? 1u : (wanted > 1073741823.0 ? 1073741823u : unsigned(wanted));
        const unsigned bins = std::max(RoundDFFTbins(requested), 1u);
        ckt->CKT_NfraStim = int(2 * bins);
        ckt->CKTfraStop = Real(2 * bins) * ckt->CKTfraStart;
        std::free(ckt->CKT_fraStim);
        ckt->CKT_fraStim = nullptr;
        ckt->CKT_fraTbin = (1.0 / ckt->CKTfraStart) / Real(2 * bins);
        const Real quarter = ckt->CKT_fraTbin / 4.0;
        if (ckt->CKTmaxStep == 0.0 || ckt->CKTmaxStep > quarter) ckt->CKTmaxStep = quarter;
    } else {
        ckt->CKT_fraCurrentAmp = 0.0;
        ckt->CKT_NfraStim = 1;
        ckt->CKT_fraTbin = 1.0;
    }

    // The smallest step: from the maximum step, else from the interval.
    if (ckt->CKTmaxStep != 0.0) {
        ckt->CKTdelmin = 1e-9 * ckt->CKTmaxStep;
    } else {
        ckt->CKTmaxStep = ckt->CKTfinalTime / 1024.0;
        ckt->CKTdelmin = std::min(Real(1e-9) * ckt->CKTmaxStep, Real(1e-12));
    }
    ckt->CKTrampTime = 0.001 * ckt->CKTmaxStep;

    // The mode of the run and the first suggested step.
    ckt->CKTmode = long(mode);
    ckt->CKTmaxSuggestedStep = ckt->CKTmaxStep;

    // The first-step proposal.
    if (ckt->CKTstep == 0.0 || ckt->CKTstep > ckt->CKTmaxStep / 100.0)
        ckt->CKTstep = ckt->CKTmaxStep / 1000.0;
    if (ckt->CKTstep == 0.0 || ckt->CKTstep > 1e-7) ckt->CKTstep = 1e-7;

    // No step below the diodes' transit times allow, and never above 1e-18 s.
    ckt->CKTdelmin = std::min(ckt->CKTdelmin, Real(2.5e-6) * DEVminTransitTime(ckt));
    ckt->CKTdelmin = std::min(ckt->CKTdelmin, Real(1e-18));
    return OK;
}

// ---- The time loop -------------------------------------------------------------------------

namespace {

void CopyState(sCKTcircuit* ckt, int to, int from) {
    if (ckt->CKTnumStates > 0 && ckt->CKTstates[to] && ckt->CKTstates[from])
        std::memcpy(ckt->CKTstates[to], ckt->CKTstates[from],
                    sizeof(Real) * size_t(ckt->CKTnumStates));
}

// Each state vector moves one place older; the oldest becomes state 0.
void RotateStates(sCKTcircuit* ckt) {
    const int last = std::min(ckt->CKTmaxOrder + 1, kCKTmaxStates - 1);
    if (last < 1) return;
    Real* oldest = ckt->CKTstates[last];
    for (int k = last; k > 0; k--) ckt->CKTstates[k] = ckt->CKTstates[k - 1];
    ckt->CKTstates[0] = oldest;
}

bool HasLossyLines(const sCKTcircuit* ckt) { return ckt->CKThead[DEV_LTRA] != nullptr; }

// A step whose Newton iteration accepted its point where it had stalled: how far its load
// resolves its nodes, logged for the first such step of the run that leaves one unresolved.
void NoteStalledStep(sCKTcircuit* ckt) {
    char at[64];
    std::snprintf(at, sizeof at, "time %g s", double(ckt->CKTtime));
    NInoteResolution(ckt, SolvedPoint::kTransientStep, at);
}

void AppendAcceptedTime(sCKTcircuit* ckt) {
    if (ckt->CKTtimeIndex >= ckt->CKTtimeListSize) {
        const int grown = std::max(4, ckt->CKTtimeListSize * 2);
        ckt->CKTtimePoints =
            static_cast<Real*>(trealloc(ckt->CKTtimePoints, sizeof(Real) * size_t(grown)));
        ckt->CKTtimeListSize = grown;
    }
    ckt->CKTtimePoints[ckt->CKTtimeIndex++] = ckt->CKTtime;
}

bool BiasConditionsHold(const sCKTcircuit* ckt, const sSaveBiasCmd* c) {
    if ((c->flags & kSaveBiasTempGiven) && !(std::fabs(c->temperature - ckt->CKTtemp) <= 1e-6))
        return false;
    if ((c->flags & kSaveBiasStepGiven) && uint64_t(c->step) != CurrentStep) return false;
    return true;
}

// The .savebias requests that the operating point satisfies.
void SaveBiasAtOperatingPoint(sCKTcircuit* ckt) {
    for (int i = 0; i < ckt->CKTnumSaveBias && ckt->CKTsaveBias; i++) {
        sSaveBiasCmd* c = &ckt->CKTsaveBias[i];
        if ((c->flags & kSaveBiasWritten) || !BiasConditionsHold(ckt, c)) continue;
        if ((c->flags & kSaveBiasTimeGiven) && c->nextTime != 0.0) continue;
        if (c->analysis == 0 || c->analysis == 3) {
            DumpBiasFile(ckt, c, 3, 0);
            c->flags |= kSaveBiasWritten;
        } else if (c->analysis == 4) {
            DumpBiasFile(ckt, c, 4, 0);
            c->flags |= kSaveBiasWritten;
        }
    }
}

// The .savebias requests whose time has come at an accepted point.
void SaveBiasAtTimePoint(sCKTcircuit* ckt) {
    for (int i = 0; i < ckt->CKTnumSaveBias && ckt->CKTsaveBias; i++) {
        sSaveBiasCmd* c = &ckt->CKTsaveBias[i];
        if (c->flags & kSaveBiasWritten) continue;
        if (c->analysis != 0 && c->analysis != 4) continue;
        if (!BiasConditionsHold(ckt, c)) continue;
        if (!(c->flags & kSaveBiasTimeGiven) || c->nextTime > ckt->CKTtime) continue;
        DumpBiasFile(ckt, c, 4, 0);
        if ((c->flags & kSaveBiasRepeat) && c->period > 0.0)
            c->nextTime += c->period;
        else
            c->flags |= kSaveBiasWritten;
    }
}

// The operating point as its own plot in the companion file.
void WriteOperatingPointFile(sCKTcircuit* ckt, int nameCount, char** names) {
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i];
    BeginOpRawFile();
    sRunDesc* plot = BeginPlot(ckt, kOPPlotName, nullptr, nameCount, names, PLOT_REAL, 0);
    if (plot) {
        CKTdump(ckt, 0.0, plot);
        EndPlot(plot);
    }
    EndOpRawFile();
}

void RemoveOperatingPointFile() {
    const char* name = DotOpRawDataFile(ft_rawfile);
    if (name && *name) std::remove(name);
}

// Room for the breakpoint list of a new run: {0, tstop} or {0, tstart, tstop}.
void StartBreakpoints(sCKTcircuit* ckt, Real tstart, Real tstop) {
    if (ckt->CKTbreakCapacity < 4) {
        std::free(ckt->CKTbreaks);
        ckt->CKTbreaks = static_cast<Real*>(tmalloc(sizeof(Real) * 4));
        ckt->CKTbreakCapacity = 4;
    }
    int n = 0;
    ckt->CKTbreaks[n++] = 0.0;
    if (tstart > 0.0) ckt->CKTbreaks[n++] = tstart;
    ckt->CKTbreaks[n++] = tstop;
    ckt->CKTbreakSize = n;
    ckt->CKTbreakHistoryCount = 0;
    ckt->CKTarrivalSize = 0;
}

// The smallest step grows with the time to this fraction of it (the point loop's first
// step), the resolution of a time in double precision with some room.
constexpr double kSmallestRelativeStep = 1e-14;

class TranRun {
public:
    TranRun(sCKTcircuit* ckt, sTRANan* job) : ckt_(ckt), job_(job), stat_(ckt->CKTstat) {}
    int Run();

private:
    // What follows an attempt.
    enum class Next { kAttemptAgain, kNextPoint, kFailed, kCancelled };

    bool Prepare();      // steps 1 to 13; false after a fatal error (no run armed)
    void InitialPoint();
    bool AcceptPoint();  // steps 1 to 8 of the point loop; false when the analysis is done
    void ProposeStep();  // steps 9 to 11
    Next Attempt();      // steps 12 to 17
    void Output();
    void Finish(bool defConLineOpen);
    void EndDefConLine();
    void TooSmall();
    long Keep() const { return ckt_->CKTmode & MODEKEEPTRAN; }

    sCKTcircuit* ckt_;
    sTRANan* job_;
    sCKTstat* stat_;
    sRunDesc* plot_ = nullptr;
    char** names_ = nullptr;
    int nameCount_ = 0;
    Real tstart_ = 0.0, tstop_ = 0.0;
    Real savedGmin_ = 0.0;
    Real firstBase_ = 0.0;     // D: the base of the first step
    bool first_ = true;        // the first point after the initial one is not yet accepted
    bool suppressFirst_ = false;
    bool firstOutput_ = true;
    bool defConLine_ = false;  // a "Heightened Def Con" line waits for its end
    std::string gminNote_;     // the note on steps solved at a raised gmin, until it is logged
    // A recovery ended at the last point: its level, its gmin and its step, taken up again
    // where the steps at the circuit's own gmin fail at once (0: none pending), the time it
    // reached, and whether the retry across a fold (unchecked_) has been tried from it.
    int endedLevel_ = 0;
    bool endedRetried_ = false;
    Real endedGmin_ = 0.0;
    Real endedStep_ = 0.0;
    Real endedAt_ = 0.0;
    int k_ = 0;                // rejections in a row from the same time point
    // The end of the last step that converged and was rejected by the truncation test alone
    // (-1 when none is pending), and whether the run now takes steps without that test at the
    // circuit's own gmin (see the too-small step below).
    Real crossedTo_ = -1.0;
    bool unchecked_ = false;
    Real firstFailed_ = 0.0;   // the first step from the present point that did not converge
    int seed_ = 0;             // first-step seed retries made at this point
    Real lastRejected_ = -1.0;
    Real lastOutput_ = 0.0;
    StepProgress progress_{0.0};  // over the stop time, from Prepare on
    Real acceptedStep_ = 0.0;     // the step that reached the point being accepted
    Real arrivalCut_ = 0.0;       // the step proposed before it was cut short to end on an
                                  // arrival (0: not cut)
    bool crawled_ = false;        // the run ended for accepted steps without progress
    int startIter_ = 0;
};

int TranRun::Run() {
    // However the run ends, the coarsest of its stalled steps' resolutions is stated.
    struct CoarsestNote {
        ~CoarsestNote() { NInoteCoarsestResolution(); }
    } coarsest;
    if (!Prepare()) return E_BADPARM;
    InitialPoint();

    // The plot; the steady-state control starts afresh with it.
    ResetSteadyStateControl();
    plot_ = BeginPlot(ckt_, job_->JOBname ? job_->JOBname : kTranPlotName,
                      IFnewUid(nullptr, "time", 32, nullptr), nameCount_, names_,
                      PLOT_REAL | PLOT_FORWARD, 1);
    job_->TRANplot = plot_;
    if (ckt_->CKTmode & MODEFRA)
        InstallStatusBar(FRAstatusBar);
    else if (ckt_->CKTsteadystate != 0)
        InstallStatusBar(BurstStatusBar);
    else
        InstallStatusBar(TranStatusBar);

    // The first point counted; first order with the maximum step as its history.
    stat_->STATtimePts++;
    ckt_->CKTorder = 1;
    for (Real& d : ckt_->CKTdeltaOld) d = ckt_->CKTmaxSuggestedStep;
    ckt_->CKTdelta = ToFloatPrecision(firstBase_ / 10.0);
    ckt_->CKTsaveDelta = tstop_ / 50.0;
    ckt_->CKTmode = Keep() | MODETRAN | INITTRAN;
    ckt_->CKTag[0] = ckt_->CKTag[1] = 0.0;
    CopyState(ckt_, 1, 0);
    // The first step orders the matrix afresh. The operating point's orderings were made on
    // the DC matrix, and each of them kept the fill-ins of the one before as structure: a node
    // whose diagonal holds almost nothing at DC (a floating body) fails the pivot test there,
    // and the orderings that step around it can fill a ring of such transistors nearly dense.
    // With its charges on the diagonal the transient's matrix passes those pivots, so the order
    // it takes from its own first load keeps to the structure (and is tested as every order is).
    if (ckt_->CKTmatrix) spStripFills(ckt_->CKTmatrix);
    first_ = true;
    k_ = 0;
    lastRejected_ = -1.0;
    lastOutput_ = 0.0;
    startIter_ = stat_->STATnumIter;

    // One point after the other until the run ends.
    for (;;) {
        if (!AcceptPoint()) return crawled_ ? E_ITERLIM : OK;
        ProposeStep();
        Next next;
        while ((next = Attempt()) == Next::kAttemptAgain) {
        }
        if (next == Next::kFailed) return E_ITERLIM;
        if (next == Next::kCancelled) return OK;
    }
}

bool TranRun::Prepare() {
    // A steady-state run is not stepped unless its points are kept.
    const uint32_t flags = job_->TRANmode;
    if ((flags & kSteadyKinds) && (StepState & kStepStepped) && !(flags & MODENODISCARD)) {
        SpiceError(
            "NOTE: Automatic steady state detection conflicts with .STEP\n"
            "when \"Don't reset T=0 when steady state is detected(nodiscard)\"\n"
            "is not selected.  Support for this will be added at a later time.\n");
        return false;
    }

    // The interval and the plot's first point.
    tstop_ = job_->TRANfinalTime;
    tstart_ = job_->TRANinitTime;
    progress_ = StepProgress(tstop_);
    FirstUpdatePlot = 1;
    DefCon = 0;
    savedGmin_ = ckt_->CKTgmin;
    FRAtbin = -1;
    TransFinalTime = tstop_;
    TransInitTime = tstart_;
    if (tstop_ <= 0.0) {
        SpiceError("The .TRAN stop time, %g, must be greater than zero.", double(tstop_));
        return false;
    }
    if (tstop_ <= tstart_) {
        SpiceError(
            "The .TRAN start time, %g, is not chronologically before the end time, %g\n"
            "No data would be generated.",
            double(tstart_), double(tstop_));
        return false;
    }

    // The stop time to the viewer.
    SendMessage(TheChartWindow, kMsgTranStopTime,
                WPARAM(reinterpret_cast<intptr_t>(&TransFinalTime)), 0);
    TransSimTime = 0.0;
    lastRT = 0.0;
    lastVT = 0.0;
    lastSP = 0.0;

    // The efficiency window.
    if (ckt_->CKTeffStop < 0.0) {
        SpiceLog("Negative values for \"effstop\" are not allowed -- setting to zero.\n");
        ckt_->CKTeffStop = 0.0;
    }
    if (ckt_->CKTeffStop != 0.0 && ckt_->CKTeffStart > ckt_->CKTeffStop) {
        SpiceLog("\"effstop\" must be later than \"effstart\" -- ignoring.\n");
        ckt_->CKTeffStop = 0.0;
    }

    // Iteration limits and a real matrix.
    ckt_->CKTtranMaxIter = std::clamp(ckt_->CKTtranMaxIter, 5, 10);
    if (ckt_->CKTmatrix) ckt_->CKTmatrix->Complex = 0;
    ckt_->CKTtranDone = 0;
    ckt_->CKTtime = 0.0;

    // The base of the first step.
    firstBase_ = std::min(tstop_ / 50.0, ckt_->CKTstep);

    // Half the shortest transmission-line delay.
    ckt_->CKTmaxStep = std::min(ckt_->CKTmaxStep, Real(0.5) * DEVshortestDelay(ckt_));

    // The start-up ramp of the sources bounds the suggested step.
    if ((ckt_->CKTmode & MODESTARTUP) && ckt_->CKTtime < StartUpRampTime)
        ckt_->CKTmaxSuggestedStep =
            std::min(ckt_->CKTmaxSuggestedStep, Real(0.001) * StartUpRampTime);

    // The lines' own step limits.
    DEVlimitMaxStep(ckt_, true);

    // A maximum step at or below the smallest step the loop takes near the stop time would
    // never get there (a circuit without charges never cuts its step to find out).
    if (ckt_->CKTmaxStep <= kSmallestRelativeStep * tstop_) {
        const char* text = CKTtrouble(ckt_, "Time step too small");
        SpiceError("%s", text ? text : "Analysis:  Time step too small; cause unrecorded.\n");
        return false;
    }

    // The accepted times of the lossy lines.
    if (HasLossyLines(ckt_)) {
        const Real d = std::max(ckt_->CKTstep, ckt_->CKTmaxSuggestedStep);
        const double count = d > 0.0 ? std::round(double(tstop_ / d)) : 0.0;
        const unsigned capacity = RoundPower2(count > 1e9 ? 70000u : unsigned(count));
        std::free(ckt_->CKTtimePoints);
        ckt_->CKTtimePoints = static_cast<Real*>(tmalloc(sizeof(Real) * capacity));
        ckt_->CKTtimeListSize = int(capacity);
        ckt_->CKTtimeIndex = 0;
    }

    // The breakpoints and the smallest distance between them.
    StartBreakpoints(ckt_, tstart_, tstop_);
    if (ckt_->CKTminBreak == 0.0) ckt_->CKTminBreak = tstop_ * 1e-12;
    ckt_->CKTminBreak = std::max(ckt_->CKTminBreak, Real(10.0) * ckt_->CKTdelmin);

    // The plot's vectors.
    InstallStatusBar(initializingPlotStatusBar);
    nameCount_ = CKTnames(ckt_, &names_);
    AddTrash(names_);
    InstallStatusBar(findingOperationgPointStatusBar);

    // Time 0, at a breakpoint.
    ckt_->CKTdelta = ckt_->CKTtimeOld = ckt_->CKTtime = 0.0;
    ckt_->CKTbreak = 1;
    return true;
}

void TranRun::InitialPoint() {
    // The first point: from the initial conditions or from the operating point.
    if (ckt_->CKTmode & MODEUIC) {
        // CKTic left the .ic node values in CKTrhs; as the last solution they are the first
        // point's values and the first step's starting guess (the load clears CKTrhs).
        std::swap(ckt_->CKTrhs, ckt_->CKTrhsOld);
        DEVprepareRun(ckt_);
        CKTload(ckt_);
        QuietSpiceLog("Per .tran options, skipping operating point for transient analysis.\n");
        RemoveOperatingPointFile();
        return;
    }
    const long keep = ckt_->CKTmode & MODEKEEPTRAN;
    const int r = [&] {
        const EscapableScope escapable;
        return CKTop(ckt_, keep + (MODETRANOP | INITJCT), keep | MODETRANOP | INITFLOAT,
                     ckt_->CKTdcMaxIter);
    }();
    ckt_->CKTnodeSetCond = 0.0;
    if (r != 0) {
        SpiceLog(
            "Trouble finding operating point....skipping operating point for Transient "
            "analysis.\n");
        Lobotomate(ckt_);
        RemoveOperatingPointFile();
        suppressFirst_ = true;
        return;
    }
    // The companion file belongs to the first step; a bias request names its own step.
    if (!StepPastFirst()) WriteOperatingPointFile(ckt_, nameCount_, names_);
    SaveBiasAtOperatingPoint(ckt_);
}

bool TranRun::AcceptPoint() {
    // The smallest step grows with the time.
    if (ckt_->CKTtime * 1e-15 > ckt_->CKTdelmin) {
        ckt_->CKTdelmin = kSmallestRelativeStep * ckt_->CKTtime;
        ckt_->CKTminBreak = std::max(ckt_->CKTminBreak, Real(10.0) * ckt_->CKTdelmin);
    }
    // The accepted point: the lossy lines' history, the families' accept, past breakpoints.
    if (HasLossyLines(ckt_)) AppendAcceptedTime(ckt_);
    if (!DefCon) CKTaccept(ckt_);
    if (ckt_->CKTbreakSize > 0 && ckt_->CKTtime > ckt_->CKTbreaks[0]) CKTclrBreak(ckt_);
    CKTclrArrivals(ckt_, ckt_->CKTtime + ckt_->CKTdelmin);
    // The point counts as accepted.
    TransSimTime = ckt_->CKTtime;
    stat_->STATaccepted++;
    ckt_->CKTbreak = 0;
    // Its output.
    // While the step is being rescued, only points far enough apart are written: 1e-10 s in
    // the double build, 1e-11 s in the extended one. The run's last point is written however
    // near it lies to the one before: the waveform ends where the run did.
    const bool atEnd = ckt_->CKTtime > ckt_->CKTfinalTime - 0.9 * ckt_->CKTminBreak;
    if (DefCon == 0 || atEnd ||
        ckt_->CKTtime - lastOutput_ > Real(Build::kExtended ? 1e-11 : 1e-10))
        Output();
    // The iteration count of the point.
    stat_->STAToldIter = stat_->STATnumIter;
    // The end of the interval, or a cancelled run.
    if (ckt_->CKTtranDone || CancelSpiceRun || atEnd) {
        Finish(defConLine_);
        return false;
    }
    // Accepted steps that stay far too short, or come slowly while the iteration keeps
    // failing, would never get to the end either.
    if (acceptedStep_ > 0.0 && (!progress_.Accepted(acceptedStep_, ckt_->CKTmaxStep) ||
                                !progress_.Reached(ckt_->CKTtime, ckt_->CKTmaxStep))) {
        crawled_ = true;
        TooSmall();
        return false;
    }
    // The user's pause.
    PauseSpiceThread();
    return true;
}

void TranRun::Output() {
    if (ckt_->CKTtime < tstart_) {
        DEVkeepHistory(ckt_);
        return;
    }
    if (firstOutput_) {
        firstOutput_ = false;
        if (tstart_ > 0.0)
            ckt_->CKTmaxStep = std::min(ckt_->CKTmaxStep, Real(0.004) * (tstop_ - tstart_));
    }
    lastOutput_ = ckt_->CKTtime;
    if (suppressFirst_) {
        suppressFirst_ = false;
        return;
    }
    if (MarkStartOfEff == 0 && ckt_->CKTeffStart != 0.0 && ckt_->CKTtime >= ckt_->CKTeffStart)
        MarkStartOfEff = 1;
    if (MarkStartOfEff == 2 && ckt_->CKTeffStop != 0.0 && ckt_->CKTtime >= ckt_->CKTeffStop)
        MarkStartOfEff = 3;
    CKTdump(ckt_, ckt_->CKTtime, plot_);
    FirstUpdatePlot = 0;
    DEVkeepHistory(ckt_);
    SaveBiasAtTimePoint(ckt_);
}

void TranRun::Finish(bool defConLineOpen) {
    FinalTranFlush = 1;
    if (plot_) EndPlot(plot_);
    plot_ = nullptr;
    // The detectors belong to the plot that has just ended.
    ClearSteadyStateConditions();
    job_->TRANplot = nullptr;
    FinalTranFlush = 0;
    ckt_->CKTcurrentAnalysis = 0;
    stat_->STATtranIter += stat_->STATnumIter - startIter_;
    InstallStatusBar(nullptr);
    if (defConLineOpen) EndDefConLine();
    TranCircuit = nullptr;
}

// Ends the "Heightened Def Con" line with the time the recovery reached, and logs the note on
// the steps it solved at the raised gmin, if it is due.
void TranRun::EndDefConLine() {
    if (defConLine_)
        QuietSpiceLog("to %g\n", double(endedLevel_ > 0 ? endedAt_ : ckt_->CKTtime));
    endedLevel_ = 0;
    defConLine_ = false;
    if (!gminNote_.empty()) QuietSpiceLog("%s", gminNote_.c_str());
    gminNote_.clear();
}

void TranRun::ProposeStep() {
    // No more than the suggested step.
    ckt_->CKTdelta = std::min(ckt_->CKTdelta, ckt_->CKTmaxSuggestedStep);

    arrivalCut_ = 0.0;
    // Breakpoints.
    const Real time = ckt_->CKTtime;
    const Real delmin = ckt_->CKTdelmin;
    const Real next = ckt_->CKTbreaks[0];
    if (next - time <= delmin) {
        // On a breakpoint: start over at order 1 with a small step.
        if (ckt_->CKTdoAntiTrap) NoteBreakedPoint(ckt_);
        ckt_->CKTorder = 1;
        const Real gap = ckt_->CKTbreakSize > 1 ? ckt_->CKTbreaks[1] - next : ckt_->CKTsaveDelta;
        ckt_->CKTdelta = std::min(ckt_->CKTdelta, Real(0.1) * std::min(ckt_->CKTsaveDelta, gap));
        if (first_)
            ckt_->CKTdelta = ToFloatPrecision(ckt_->CKTtseed > 0.0 ? ckt_->CKTtseed
                                                                   : ckt_->CKTdelta / 10.0);
        ckt_->CKTdelta = std::max(ckt_->CKTdelta, Real(2.0) * delmin);
    } else if (time + ckt_->CKTdelta + delmin >= next) {
        // The step would end on or just short of the breakpoint: end it there.
        if (ckt_->CKTdoAntiTrap) NoteBreakedPoint(ckt_);
        ckt_->CKTsaveDelta = ckt_->CKTdelta;
        ckt_->CKTdelta = next - time;
        ckt_->CKTbreak = 1;
    }
    // Arrivals within the smallest breakpoint spacing of the next breakpoint are reached
    // with it: an arrival carried down the lines from a source's corner can fall on a later
    // corner of that source, and rounding alone would otherwise decide which of the two comes
    // first, and so whether the step after them starts over.
    while (ckt_->CKTarrivalSize > 0 &&
           std::fabs(ckt_->CKTarrivals[0] - next) <= ckt_->CKTminBreak)
        CKTclrArrivals(ckt_, ckt_->CKTarrivals[0]);
    // The arrival of a delay line's corner: the step ends on it (the integration goes on
    // from it as it stands).
    if (ckt_->CKTarrivalSize > 0) {
        const Real at = ckt_->CKTarrivals[0];
        if (at - time > delmin && time + ckt_->CKTdelta + delmin >= at) {
            if (at < time + ckt_->CKTdelta - delmin) ckt_->CKTbreak = 0;  // short of it
            if (at - time < ckt_->CKTdelta) arrivalCut_ = ckt_->CKTdelta;
            ckt_->CKTdelta = at - time;
            // The output's ringing filter leaves the point alone, as it does a breakpoint.
            if (ckt_->CKTdoAntiTrap) NoteBreakedTime(ckt_, at);
        }
    }

    // The step enters the history.
    for (int i = kCKTdeltaOld - 1; i > 0; i--) ckt_->CKTdeltaOld[i] = ckt_->CKTdeltaOld[i - 1];
    ckt_->CKTdeltaOld[0] = ckt_->CKTdelta;
    cktDeltaInitial = ckt_->CKTdelta;
    RotateStates(ckt_);
    seed_ = 0;
}

TranRun::Next TranRun::Attempt() {
    // Steps that pass but stay far too short would never get to the end.
    if (!progress_.Attempt(ckt_->CKTtime)) {
        TooSmall();
        return Next::kFailed;
    }

    // The new time point.
    ckt_->CKTtimeOld = ckt_->CKTtime;
    ckt_->CKTtime += ckt_->CKTdelta;
    ckt_->CKTdeltaOld[0] = ckt_->CKTdelta;
    const Real attempted = ckt_->CKTdelta;
    NIcomCof(ckt_);
    NIsetRetryStall(unchecked_);
    const int r = NIiter(ckt_, unchecked_ ? kUncheckedIterations * ckt_->CKTtranMaxIter
                                          : ckt_->CKTtranMaxIter);
    NIsetRetryStall(false);
    if (r == 0 && NIstalled()) NoteStalledStep(ckt_);
    // Said once the "Heightened Def Con" line it concerns has ended.
    if (r == 0 && DefCon) {
        std::string note = NIraisedGminNote(ckt_, savedGmin_);
        if (!note.empty()) gminNote_ = std::move(note);
    }
    stat_->STATtimePts++;
    ckt_->CKTmode = Keep() | MODETRAN | INITPRED;

    // A cancelled iteration reports non-convergence; cutting the step down for it would end
    // a cancelled run as a failed one. The run ends here as it does at an accepted point.
    if (r != 0 && CancelSpiceRun) {
        ckt_->CKTtime = ckt_->CKTtimeOld;
        Finish(defConLine_);
        return Next::kCancelled;
    }

    // The first step is retried with other seeds before it is cut down.
    if (first_) {
        if (r != 0 && seed_ < NinitialTstepFactor) {
            ckt_->CKTtime = ckt_->CKTtimeOld;
            ckt_->CKTdelta = ToFloatPrecision(cktDeltaInitial * InitialTstepFactor[seed_]);
            seed_++;
            QuietSpiceLog("Changing Tseed to %g\n", double(ckt_->CKTdelta));
            return Next::kAttemptAgain;
        }
        CopyState(ckt_, 2, 1);
        if (ckt_->CKTmaxOrder >= 2) CopyState(ckt_, 3, 1);
    }

    // The first step after a recovery ended. Converged at the circuit's own gmin, it ends
    // the recovery for good. Where it fails, it is retried at once as a step that would be
    // cut down to the least step is (the retry across a fold below: the same step with the
    // longer iteration limit). Where that fails too, the recovery ended where its truncation
    // test let the step grow but short of where the circuit can go on at its own gmin (a fold
    // it is crossing): it goes on from the point it reached with its own gmin and step. Cut
    // down to the least step instead, each such failure would start a recovery anew, whose
    // raises of the gmin come back to the same point, and a fold crossed that way a few
    // femtoseconds a recovery would end the run for cuts to the least step that make no
    // progress.
    if (endedLevel_ > 0) {
        if (r == 0) {
            EndDefConLine();
        } else {
            ckt_->CKTtime = ckt_->CKTtimeOld;
            stat_->STATrejected++;
            ckt_->CKTorder = 1;
            arrivalCut_ = 0.0;
            crossedTo_ = -1.0;
            if (!endedRetried_ && !unchecked_) {
                endedRetried_ = true;
                unchecked_ = true;
                return Next::kAttemptAgain;
            }
            unchecked_ = false;
            DefCon = endedLevel_;
            ckt_->CKTgmin = endedGmin_;
            ckt_->CKTdelta = endedStep_;
            endedLevel_ = 0;
            return Next::kAttemptAgain;
        }
    }

    if (r == 0) {
        acceptedStep_ = attempted;
        // Converged: the first point is taken as it is.
        if (first_) {
            first_ = false;
            return Next::kNextPoint;
        }
        // A step cut short to end on an arrival goes on from the step it was cut from: the
        // integration does not start over there, and growing back from a sliver would take
        // a string of short steps after every arrival.
        const Real base = std::max(ckt_->CKTdelta, arrivalCut_);
        Real n = base;
        CKTtrunc(ckt_, &n);
        if (DefCon || unchecked_ || n > 0.9 * ckt_->CKTdelta) {
            if (ckt_->CKTorder == 1) {
                // Try the next order: kept only when it allows a clearly longer step.
                n = base;
                ckt_->CKTorder = std::min(ckt_->CKTmaxOrder, 2);
                CKTtrunc(ckt_, &n);
                if (n <= 1.05 * ckt_->CKTdelta) ckt_->CKTorder = 1;
                if (DefCon) {
                    if (n >= 0.9 * ckt_->CKTdelta) {
                        // The line ends with the next step (above).
                        endedLevel_ = DefCon;
                        endedRetried_ = false;
                        endedGmin_ = ckt_->CKTgmin;
                        endedStep_ = ckt_->CKTdelta;
                        endedAt_ = ckt_->CKTtime;
                        DefCon = 0;
                        ckt_->CKTgmin = savedGmin_;
                    } else {
                        n = ckt_->CKTdelta;
                    }
                } else if (unchecked_) {
                    if (n >= 0.9 * ckt_->CKTdelta)
                        unchecked_ = false;
                    else
                        n = ckt_->CKTdelta;
                }
            }
            ckt_->CKTdelta = n;
            return Next::kNextPoint;
        }
        crossedTo_ = ckt_->CKTtime;
        ckt_->CKTtime = ckt_->CKTtimeOld;
        stat_->STATrejected++;
        ckt_->CKTdelta = n;
        arrivalCut_ = 0.0;
    } else {
        // Not converged: a much smaller step, smaller still while the failures keep
        // coming from the same time point.
        ckt_->CKTtime = ckt_->CKTtimeOld;
        stat_->STATrejected++;
        if (!progress_.NotConverged(ckt_->CKTtime, attempted, ckt_->CKTmaxStep)) {
            TooSmall();
            return Next::kFailed;
        }
        if (lastRejected_ != ckt_->CKTtimeOld) {
            firstFailed_ = attempted;
            ckt_->CKTdelta /= 8.0;
            k_ = 0;
        } else {
            k_++;
            ckt_->CKTdelta /= Real(k_ + 8);
        }
        if (first_) {
            if (ckt_->CKTdelta > 4.0 * ckt_->CKTdelmin) ckt_->CKTdelta /= 2.0;
            ckt_->CKTmode = Keep() | MODETRAN | INITTRAN;
        }
        ckt_->CKTorder = 1;
        arrivalCut_ = 0.0;
        lastRejected_ = ckt_->CKTtimeOld;
    }

    // Too small a step.
    if (ckt_->CKTdelta <= ckt_->CKTdelmin) {
        // Recoveries that pass a step and fail again at once would cycle without end. So
        // would steps at the least step that the iteration accepts where it stalls, each
        // followed at once by a failure: before any recovery, those go to the recovery below
        // (once over the stretch the count covers) instead of ending the run.
        bool stalled = false;
        if (!progress_.CutToSmallest(ckt_->CKTtime)) {
            if (DefCon > 0 || !progress_.RecoverFromStall()) {
                TooSmall();
                return Next::kFailed;
            }
            stalled = true;
        }
        // A retry at the circuit's own gmin (below) is not tried again at the least step.
        if (!stalled && attempted > ckt_->CKTdelmin && !unchecked_) {
            ckt_->CKTdelta = ckt_->CKTdelmin;
            return Next::kAttemptAgain;
        }
        if (DefCon > 50) {
            TooSmall();
            return Next::kFailed;
        }
        // A node without capacitance whose solution ends at a fold jumps there. A step across
        // the jump converges, but the charges it moves give a truncation error that no
        // shorter step makes smaller, and steps that end short of the fold creep up to it,
        // where Newton's iterates no longer settle and a step across needs more iterations
        // than a step allows. Before the gmin is raised, the run tries once more at the
        // circuit's own gmin, to the end of the last step that converged and was rejected by
        // the truncation test alone (or with the first step that failed from the point), with
        // a longer iteration limit. Its points are accepted as the recovery below accepts them
        // (order 1, the step kept until the truncation test allows it), but they solve the
        // circuit. It does not retry the least step the cuts came down to: there (5e-21 s at
        // 5 ns) the companion current of a gate charge of 20 fC is millions of amperes and
        // rounds by nanoamperes, which move a mode held by nanosiemens by 1e-4 V. The
        // iteration's test of a stall at the rounding of the load allows that much, so a point
        // it takes there is not one the convergence test confirms, and no truncation test
        // follows. Nor is a retry that failed cut down to the least step and tried there once
        // more (see above): it goes to the recovery (a ring of 51 floating-body inverters
        // retried 42 such least steps for 2,100 iterations and none converged).
        if (!stalled && DefCon == 0 && !unchecked_) {
            unchecked_ = true;
            ckt_->CKTdelta = crossedTo_ > ckt_->CKTtime + ckt_->CKTdelmin
                                 ? std::min(crossedTo_ - ckt_->CKTtime, Real(1e-9))
                                 : std::max(firstFailed_, attempted);
            ckt_->CKTorder = 1;
            crossedTo_ = -1.0;
            return Next::kAttemptAgain;
        }
        unchecked_ = false;
        // Recovery: from the last accepted state, with twice the gmin and a 1 ns step.
        CopyState(ckt_, 0, 1);
        ckt_->CKTdelta = 1e-9;
        ckt_->CKTorder = 1;
        ckt_->CKTgmin *= 2.0;
        if (DefCon == 0) {
            QuietSpiceLog("Heightened Def Con from %g ", double(ckt_->CKTtime));
            defConLine_ = true;
            SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
        } else {
            QuietSpiceLog("+");
        }
        DefCon++;
        acceptedStep_ = 0.0;  // the same point again, not a step taken
        return Next::kNextPoint;
    }
    // The same time point is tried again.
    return Next::kAttemptAgain;
}

void TranRun::TooSmall() {
    ckt_->CKTcurrentAnalysis = 8;
    stat_->STATtranIter += stat_->STATnumIter - startIter_;
    InstallStatusBar(nullptr);
    if (plot_) EndPlot(plot_);
    plot_ = nullptr;
    ClearSteadyStateConditions();
    job_->TRANplot = nullptr;
    TranCircuit = nullptr;
    // The recovery's line stays without its end; a note on its steps follows on a line of
    // its own.
    if (!gminNote_.empty())
        QuietSpiceLog("%s%s", defConLine_ ? "\n" : "", gminNote_.c_str());
    gminNote_.clear();
    const char* text = CKTtrouble(ckt_, "Time step too small");
    SpiceFatal("%s", text ? text : "Analysis:  Time step too small; cause unrecorded.\n");
}

int TRANsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return TRANsetParm(ckt, static_cast<sTRANan*>(job), id, value);
}

int TRANaskQuestJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return TRANaskQuest(ckt, static_cast<sTRANan*>(job), id, value);
}

int TRANinitJob(sCKTcircuit* ckt, sJOB* job) {
    return TRANinit(ckt, static_cast<sTRANan*>(job));
}

int DCtranJob(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return DCtran(ckt);
}

}  // namespace

int DCtran(sCKTcircuit* ckt) {
    if (!ckt || !ckt->CKTcurJob || ckt->CKTcurJob->JOBtype != ANAL_TRAN) return E_BADPARM;
    TranCircuit = ckt;
    TranRun run(ckt, static_cast<sTRANan*>(ckt->CKTcurJob));
    return run.Run();
}

void TRANregister() {
    CKTregisterAnalysis(ANAL_TRAN, TRANsetParmJob, TRANaskQuestJob, TRANinitJob, DCtranJob,
                        int(sizeof(sTRANan)));
}

}  // namespace SPICE_NS
