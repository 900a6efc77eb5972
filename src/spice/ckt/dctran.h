// The transient analysis (.tran) with its breakpoints and its truncation-error step control.
//
// TRANinit turns the job into the circuit's time settings; DCtran finds the initial point
// (operating point, or the initial conditions with uic), then advances time one accepted
// point at a time. Each step is the smaller of what the devices' local truncation error
// allows (CKTtrunc) and the distance to the next breakpoint (CKTsetBreak / CKTclrBreak); a
// point that fails to converge is retried with a smaller step, and a step that falls below
// CKTdelmin raises the "DefCon" recovery (gmin doubled, a 1 ns step) before the run gives up
// with "Time step too small".
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"

#include <algorithm>
#include <cstdint>

namespace SPICE_NS {

struct sRunDesc;

// The transient job. Times in seconds. TRANmode holds the flag bits of the card (MODEUIC,
// MODESTARTUP, MODESTEADY, MODENODISCARD, MODESTEP, MODEFRA); they become the initial
// CKTmode.
struct sTRANan : sJOB {
    Real TRANfinalTime;  // tstop
    Real TRANstep;       // tstep
    Real TRANmaxStep;    // tmax, 0 when not given
    Real TRANinitTime;   // tstart: no output before it
    uint32_t TRANmode;
    sRunDesc* TRANplot;  // the open plot while the analysis runs, else null
};

// Parameter ids: 1 tstart, 2 tstop, 3 tstep, 4 tmax (reals); 5 uic/skipbp, 6 startup,
// 7 steady, 8 nodiscard, 9 step, 10 fra (flags). 0, or -1 for an unknown id.
int TRANsetParm(sCKTcircuit* ckt, sTRANan* job, int id, uIFvalue* value);
// The same ids; flags answer 0 or 1 in iValue. Id 6 and unknown ids answer -1.
int TRANaskQuest(sCKTcircuit* ckt, sTRANan* job, int id, uIFvalue* value);
// The word is the keyword of a flag of the transient's parameter table (exact match).
bool IsValidTranFlag(const char* word);
// Addresses of the job's tstop and tmax (behavioral sources read and lower the maximum step
// through the second). Null for a job that is not a transient.
Real* TRANfinalTime(sJOB* job);
Real* TRANmaxStep(sJOB* job);
// The job's largest step as the run takes it: tmax, capped by an option maxstep (0 where
// neither is given).
Real TRANlargestStep(const sCKTcircuit* ckt, const sTRANan* job);
// The circuit's time settings from the job; fatal when a steady-state option finds no way to
// detect the steady state. Returns 0.
int TRANinit(sCKTcircuit* ckt, sTRANan* job);
// Steady-state, step and FRA runs clear the waveform past, which a text raw file cannot do:
// such a job switches the run to a binary raw file (with a note) unless it has nodiscard.
void ClearASCIIfileIfRequired(sTRANan* job);
// Runs the transient job of ckt->CKTcurJob. 0; every failure is fatal through SpiceError.
int DCtran(sCKTcircuit* ckt);
// Installs the analysis in the analysis table (CKTregisterAnalyses).
void TRANregister();

// ---- Progress of the step control ---------------------------------------------------------

// Watches a time loop for work without progress, over stretches of its length (the stop time
// of a transient, the time constant of the pseudo-transient): more than kStallCuts cuts to the
// smallest step while the time advances less than kStallStretch of the length, or more than
// kCrawlAttempts attempts within kCrawlStretch of it. One recovery taken to its end (51 raises,
// each after a cut to the smallest step and a failure there) makes about 102 such cuts, so a
// single recovery always ends by its own rule first; at the pace of the attempts a run would
// take 10^10 of them, far beyond any run that ends.
//
// Accepted steps are watched too: more than kTinyRun points in a row, each reached by a step
// below kTinyFraction of the length and below kTinyOfMaxStep of the largest step the loop may
// take, make no progress either (a run at that pace would take more than 10^8 points). A step
// the user's maximum step asks for is never that small, and a sharp edge passes in far fewer
// points.
//
// And the cuts for a Newton iteration that did not converge at a small step (below
// kFailFraction of the length and below kFailOfMaxStep of the largest step): more than
// kFailCuts of them while the time advances less than kFailStretch of the length. A step that
// grows from each cut, fails again at about the same size and is cut again (an iteration that
// converges only below some tiny step) passes between the tiny points and the attempts' count;
// at that pace a run would fail to converge at small steps 2 million times. A recovery taken
// to its end fails some 500 times; a sharp edge fails at the ordinary steps it is cut from.
//
// And the pace over a rolling window of the last kSlowPoints accepted points (moved on every
// kSlowEvery of them): the loop makes no progress when the time advanced less than
// kSlowStretch of the length over the window (at that pace a run takes more than a million
// points), less than kSlowOfMaxStep of the largest step a point on average, and at least
// kSlowFailures iterations did not converge meanwhile (one step in ten or more). Such a step is
// held down by the iteration, which converges only just below it, not by the truncation error:
// a long run of a fast circuit paces itself by the error and seldom fails.
class StepProgress {
public:
    static constexpr int kStallCuts = 200;
    static constexpr double kStallStretch = 1e-3;
    static constexpr int kFailCuts = 2000;
    static constexpr double kFailStretch = 1e-3;
    static constexpr double kFailFraction = 1e-6;
    static constexpr double kFailOfMaxStep = 1e-3;
    static constexpr int kCrawlAttempts = 10000;
    static constexpr double kCrawlStretch = 1e-6;
    static constexpr int kTinyRun = 10000;
    static constexpr double kTinyFraction = 1e-8;
    static constexpr double kTinyOfMaxStep = 1e-4;
    static constexpr int kSlowEvery = 1000;
    static constexpr int kSlowMarks = 10;
    static constexpr int kSlowPoints = kSlowEvery * kSlowMarks;
    static constexpr double kSlowStretch = 1e-2;
    static constexpr double kSlowOfMaxStep = 1e-2;
    static constexpr long kSlowFailures = kSlowPoints / 10;

    explicit StepProgress(Real length) : length_(length) {}
    // An attempt from the time t; false when the loop makes no progress.
    bool Attempt(Real t) { return crawl_.Count(t, kCrawlStretch * length_, kCrawlAttempts); }
    // A cut to the smallest step at the time t; false when the loop makes no progress.
    bool CutToSmallest(Real t) { return stall_.Count(t, kStallStretch * length_, kStallCuts); }
    // After CutToSmallest said no: true, with the count begun anew, where no recovery has been
    // granted over the stretch the count covers; false where one has.
    bool RecoverFromStall() {
        if (stall_.granted == stall_.since) return false;
        stall_.granted = stall_.since;
        stall_.count = 0;
        return true;
    }
    // A cut from the time t after an iteration that did not converge at a step of the length
    // step, with maxStep the largest step the loop may take; false when the loop makes no
    // progress.
    bool NotConverged(Real t, Real step, Real maxStep) {
        failures_++;
        const Real small = std::min(Real(kFailFraction) * length_, Real(kFailOfMaxStep) * maxStep);
        if (!(step < small)) return true;
        return fail_.Count(t, kFailStretch * length_, kFailCuts);
    }
    // A point accepted after a step of the length step, with maxStep the largest step the
    // loop may take; false when too many points in a row came by tiny steps.
    bool Accepted(Real step, Real maxStep) {
        const Real tiny = std::min(Real(kTinyFraction) * length_, Real(kTinyOfMaxStep) * maxStep);
        if (!(step < tiny)) {
            tinyRun_ = 0;
            return true;
        }
        return ++tinyRun_ <= kTinyRun;
    }
    // A point accepted at the time t, with maxStep the largest step the loop may take; false
    // when the last kSlowPoints points came too slowly (above).
    bool Reached(Real t, Real maxStep) {
        // A time before the last one (a steady-state run starting over) begins anew.
        if (t < lastTime_) {
            marksMade_ = 0;
            sinceMark_ = 0;
        }
        lastTime_ = t;
        if (++sinceMark_ < kSlowEvery) return true;
        sinceMark_ = 0;
        Mark& slot = marks_[marksMade_ % kSlowMarks];
        const Mark old = slot;
        slot = {t, failures_};
        if (++marksMade_ <= kSlowMarks) return true;
        const Real stretch = std::min(Real(kSlowStretch) * length_,
                                      Real(kSlowOfMaxStep) * Real(kSlowPoints) * maxStep);
        return !(t - old.time < stretch && failures_ - old.failures >= kSlowFailures);
    }

private:
    struct Window {
        Real since = -1.0;  // the time the present count began
        Real granted = -1.0;  // the count's beginning when a recovery was granted over it
        int count = 0;
        bool Count(Real t, Real stretch, int most) {
            // A time before the count began (a steady-state run starting over) begins anew.
            if (since < 0.0 || t < since || t - since > stretch) {
                since = t;
                count = 0;
            }
            return ++count <= most;
        }
    };
    struct Mark {
        Real time = 0.0;
        long failures = 0;  // iterations that did not converge before it
    };
    Real length_;
    Window crawl_, stall_, fail_;
    int tinyRun_ = 0;  // points in a row reached by tiny steps
    long failures_ = 0;  // iterations that did not converge, all told
    Real lastTime_ = 0.0;
    Mark marks_[kSlowMarks];  // every kSlowEvery points, the oldest overwritten
    long marksMade_ = 0;
    int sinceMark_ = 0;  // points since the last mark
};

// ---- Texts and small helpers --------------------------------------------------------------

// t in seconds with an SI prefix ("2.5 ms", "10 \xB5s"; "us" with NoGreekMus). buffer: at
// least 32 bytes; returns buffer.
char* NiceTimeString(double t, char* buffer);
double ToFloat(float x);
// The smallest power of two >= max(n, 4); above 65536, 32768.
unsigned RoundPower2(unsigned n);

char* initializingPlotStatusBar();
char* findingOperationgPointStatusBar();
char* TranStatusBar();
char* BurstStatusBar();
char* FRAstatusBar();

// The uniform generator "ran1" (three linear congruential generators with a 97-entry
// shuffle table) on (0, 1). A negative seed, or the first call, restarts it from the seed.
float ran1(int seed);
// Fills the circuit's FRA stimulus table (CKT_NfraStim values) with band-limited noise from
// the seed and sizes the two FRA bin buffers; uses the running transient's circuit, else the
// current circuit.
void InitializeFRArandomNumbers(double seed);

// ---- Globals ------------------------------------------------------------------------------

extern double lastRT;   // seconds of run time at the previous status text
extern Real lastVT;     // simulated seconds at the previous status text
extern Real lastSP;     // simulated seconds per second at the previous status text
extern int DefCon;      // step-size recovery level, 0 when off
extern Real cktDeltaInitial;  // the step proposed for the present point, seconds
constexpr int NinitialTstepFactor = 12;
// Factors of the first-step retries: 10, 0.1, 100, 0.01 ... 1e6, 1e-6.
extern const Real InitialTstepFactor[NinitialTstepFactor];
extern int DoPowerCalculations;
// The circuit of the running transient (from TRANinit to the end of DCtran), else null.
extern sCKTcircuit* TranCircuit;

// ---- Breakpoints --------------------------------------------------------------------------

// CKTbreaks holds the coming breakpoints in increasing order, the next one first, and never
// fewer than two entries. A new time within CKTminBreak of an existing entry merges with it
// (the earlier of the two wins). A time before CKTtime is logged and ignored. Returns 0.
int CKTsetBreak(sCKTcircuit* ckt, Real time);
// Drops the passed first entry; a list of two becomes {second entry, CKTfinalTime}.
void CKTclrBreak(sCKTcircuit* ckt);
// CKTarrivals holds the coming arrivals of the delay lines' corners, in increasing order,
// merged like breakpoints. A time before CKTtime is ignored. Returns 0. The transient drops
// an arrival that lies within CKTminBreak of the next breakpoint: the step ends on the
// breakpoint in its place.
int CKTsetArrival(sCKTcircuit* ckt, Real time);
// Drops the arrivals up to `time`.
void CKTclrArrivals(sCKTcircuit* ckt, Real time);
// The history of breakpoints the transient has stepped onto (kept for the output's
// treatment of trapezoidal ringing): appends the present first breakpoint unless it is the
// last one noted.
void NoteBreakedPoint(sCKTcircuit* ckt);
// The same for a time of its own (a delay line's corner arriving), kept in order.
void NoteBreakedTime(sCKTcircuit* ckt, Real t);
// Whether t lies within 2 CKTdelmin of a noted breakpoint. Asked with increasing times: the
// entries that lie before t and did not match are dropped from the front.
bool IsBreakedPoint(sCKTcircuit* ckt, Real t);

// ---- Truncation error ---------------------------------------------------------------------

// Lowers *timeStep to the step that the local truncation error of charge state q allows
// (states q and q + 1 hold the charge and its current in every state vector).
void CKTterr(int q, sCKTcircuit* ckt, Real* timeStep);
// The same, with the device's allowed step first raised to at least `floor`.
void CKTterrII(int q, sCKTcircuit* ckt, Real* timeStep, Real floor);
// The same, with the caller's tolerances in place of the circuit's.
void QZ_CKTterr(int q, sCKTcircuit* ckt, Real* timeStep, Real reltol, Real abstol,
                Real chgtol);
// The largest step every device accepts, starting from twice *timeStep; also restarts
// CKTmaxSuggestedStep from CKTmaxStep (the devices may lower it again).
void CKTtrunc(sCKTcircuit* ckt, Real* timeStep);

// Local-truncation-error constants by order - 1.
extern const Real TrapErrorCoefficients[2];
extern const Real GearErrorCoefficients[6];

}  // namespace SPICE_NS
