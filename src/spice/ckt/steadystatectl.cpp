// The steady-state control sequence at each point of a transient in steady-state mode: it
// advances the detectors, opens the measurement windows, ends the run once the circuit has
// settled (CKTtranDone), walks the load steps of a step-load run and decides when the
// waveform past is dropped. The writer's TranSideDuties.
#include "spice/precision.h"

#include "spice/ckt/steadystate.h"

#include "spice/fte/outplot.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

#include <algorithm>

namespace SPICE_NS {

int NjunkableClocks = 0;

namespace {

// The load-step bookkeeping of a step-load run.
struct LoadStepState {
    bool learned;    // the hold time of the present load step is known
    Real hold;       // seconds the present load step lasts at least
    Real stepStart;  // seconds: when the present load step (or its measurement) began
};
LoadStepState loadStep{};

// The run's records would take more than an eighth of the machine's memory. Unknown memory
// figures (0) never count as pressure.
bool MemoryPressure(const sRunDesc* plot) {
    const double memory = PhysicalMemory();
    if (memory <= 0.0) return false;
    const double record = 4.0 * double(PlotColumns(plot) - 1) + 8.0;
    return double(plot->pointCount) * record > memory / 8.0;
}

int MaxBurstCount(int* smallest) {
    int largest = 0;
    *smallest = NburstControllers ? BurstController[0].count : 0;
    for (int k = 0; k < NburstControllers; k++) {
        largest = std::max(largest, int(BurstController[k].count));
        *smallest = std::min(*smallest, int(BurstController[k].count));
    }
    return largest;
}

// Step 5 of the sequence, the load steps. Returns the step to go on with (6 or 7); may ask
// for the past to be cleared.
int StepLoad(sRunDesc* plot, sCKTcircuit* ckt, int* past) {
    const Real t = ckt->CKTtime;
    LoadStepState& s = loadStep;
    // a, b.
    if (!s.learned) {
        s.hold = 3.0 * (t - s.stepStart);
        s.learned = true;
    }
    ckt->CKTloadStepCycles++;
    // c. The first steady state: the measurement of the first load step begins here.
    if (!(ckt->CKTmode & MODENODISCARD)) {
        s.stepStart = t;
        s.hold = std::min(std::max(t, Real(0.0001)), Real(0.1));
        s.learned = true;
        if (!ManualWaveClearCtrl) *past = kClearPastAfterPoint;
        return 6;
    }
    // d. The present load step goes on.
    if (ckt->CKTloadStepCycles < ckt->CKTcyclesPerStep || t - s.stepStart < s.hold) {
        if (ckt->CKTloadStep != 0) return 6;
        if (t - s.stepStart >= 0.75 * s.hold) return 6;
        // Early in the first load step only every 52nd point keeps the past.
        if (NjunkableClocks >= 51) {
            NjunkableClocks = 0;
            if (!ManualWaveClearCtrl) *past = kClearPastAfterPoint;
        } else {
            NjunkableClocks++;
        }
        return 6;
    }
    // e. The next load step.
    s.learned = false;
    s.stepStart = t;
    ckt->CKTloadStep++;
    LatchConvergence = 0;
    ckt->CKTloadStepCycles = 0;
    if (ckt->CKTloadStep >= ckt->CKTnumLoadSteps) {
        ckt->CKTloadStep = std::max(ckt->CKTnumLoadSteps - 1, 0);
        // The last load step has settled once its ramp is over.
        if (t >= ckt->CKTlastLoadStepTime + ckt->CKTloadStepRampTime) return 7;
        return 6;
    }
    BurstSteadyStateSet = 0;
    ContnSteadyStateSet = 0;
    ckt->CKTlastLoadStepTime = t;
    (void)plot;
    return 6;
}

}  // namespace

void ResetSteadyStateControl() {
    loadStep = LoadStepState{};
    NjunkableClocks = 0;
    LatchConvergence = 0;
    ContnWinClockCycles = 0;
    MarkBurstTime = 0.0;
    MarkContnTime = 0.0;
}

int SteadyStateSideDuties(sRunDesc* plot, Real d, uIFvalue* values) {
    (void)d;
    (void)values;
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt || !(ckt->CKTmode & MODESTEADY)) return kKeepPast;
    const bool burstOption = (ckt->CKTsteadystate & 1) != 0;
    const bool contnOption = (ckt->CKTsteadystate & 2) != 0;
    const bool nodiscard = (ckt->CKTmode & MODENODISCARD) != 0;
    int past = kKeepPast;
    bool pressure = false;

    // The detectors take in the present point.
    const bool b = UpdateBurstControllers(plot);
    const bool e = UpdateErrorAmps(plot);

    // The efficiency window: its start opens the measurement windows, its end ends the
    // run; while it runs the detectors decide nothing.
    if (MarkStartOfEff == 1) {
        if (burstOption) MarkBurstSteadyStateDeviceCondition(plot);
        if (contnOption) MarkContnSteadyStateDeviceCondition(plot);
        past = kClearPast;
        MarkStartOfEff = 2;
    } else if (MarkStartOfEff == 3) {
        ckt->CKTtranDone = burstOption ? 1 : 2;
    } else if (MarkStartOfEff == 0 && (b || e)) {
        // The continuous steady state, once the burst condition is out of the way.
        if (!burstOption || !b) {
            if (contnOption && e && ContnSteadyStateSet) {
                ContnWinClockCycles++;
                if (ContnWinClockCycles >= ckt->CKTminClocks) {
                    if (ContnModeHasConverged(plot)) {
                        ckt->CKTtranDone = 2;
                        if (!nodiscard) ClearHistorySince = Real(MarkContnTime);
                    } else {
                        ckt->CKTtranDone &= ~2;
                        ContnSteadyStateSet = 0;
                        pressure = !nodiscard && MemoryPressure(plot);
                    }
                }
            }
        } else {
            ContnSteadyStateSet = 0;
            ContnWinClockCycles = 0;
            if (BurstSteadyStateSet && NburstControllers) {
                int smallest = 0;
                const int largest = MaxBurstCount(&smallest);
                if (smallest < 4) {
                    ckt->CKTtranDone &= ~1;
                    BurstSteadyStateSet = 0;
                } else if (largest > 5) {
                    ckt->CKTtranDone = 1;
                    if (!nodiscard) ClearHistorySince = Real(MarkBurstTime);
                }
            }
        }

        // 5 .. 7. The load steps.
        int next = 8;
        if ((ckt->CKTmode & MODESTEP) && ckt->CKTtranDone) next = StepLoad(plot, ckt, &past);
        if (next == 6) ckt->CKTtranDone = 0;
        if (next == 6 || next == 7) ckt->CKTmode |= MODENODISCARD;

        // A closed window opens again at once.
        const bool burstClosed = burstOption && !BurstSteadyStateSet;
        const bool contnClosed = contnOption && !ContnSteadyStateSet;
        if (ckt->CKTtranDone == 0 && (burstClosed || contnClosed)) {
            if (burstClosed) MarkBurstSteadyStateDeviceCondition(plot);
            if (contnClosed) MarkContnSteadyStateDeviceCondition(plot);
            if ((pressure || burstClosed) && !(ckt->CKTmode & MODENODISCARD) &&
                !ManualWaveClearCtrl)
                past = kClearPastAfterPoint;
        }
    }

    // In a frequency-response run the steady state starts the measurement.
    if ((ckt->CKTmode & MODEFRA) && ckt->CKTtranDone) {
        ckt->CKTtranDone = 0;
        past = kClearPastAfterPoint;
        ckt->CKTmode &= ~long(MODESTEADY);
    }
    return past;
}


}  // namespace SPICE_NS
