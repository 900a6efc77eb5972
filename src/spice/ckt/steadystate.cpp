// The steady-state detectors: registration of the error amplifiers and burst controllers,
// their per-point update, the convergence test and the condition marks.
#include "spice/precision.h"

#include "spice/ckt/steadystate.h"

#include "foundation/miscutil.h"
#include "spice/ckt/devdefs.h"
#include "spice/fte/outplot.h"
#include "spice/fte/power.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace SPICE_NS {

sSteadyStateErrorAmp SteadyStateErrorAmp[kMaxSteadyStateDetectors];
int NsteadyStateErrorAmps = 0;
sBurstController BurstController[kMaxSteadyStateDetectors];
int NburstControllers = 0;

double MarkBurstTime = 0.0;
double MarkContnTime = 0.0;
uint8_t BurstSteadyStateSet = 0;
uint8_t ContnSteadyStateSet = 0;
int32_t ContnWinClockCycles = 0;
uint8_t LatchConvergence = 0;

namespace {

// A head pointer of the special-function family is its instance (see steadystate.h).
sQZinstance* AsQZ(sGENinstance* g) { return reinterpret_cast<sQZinstance*>(g); }
sGENinstance* AsGEN(sQZinstance* q) { return reinterpret_cast<sGENinstance*>(q); }

bool Settings(sCKTcircuit* ckt, sQZinstance* inst, sQZsteadyStateSettings* out) {
    *out = sQZsteadyStateSettings{};
    return SteadyStateDevices->settings && SteadyStateDevices->settings(ckt, inst, out);
}

// The present point is the first of this plot's step: UpdatePlot has already counted it.
bool NoPointsWrittenYet(const sRunDesc* plot) {
    return !plot || plot->pointCount <= FirstPointThisStep + 1;
}

template <typename F>
int ForEachQZ(sCKTcircuit* ckt, F f) {
    int found = 0;
    if (!ckt) return 0;
    DEVforEach(ckt->CKThead[DEV_QZ], [&](sGENinstance* g) {
        sQZsteadyStateSettings s;
        if (Settings(ckt, AsQZ(g), &s) && f(AsQZ(g), s)) found++;
    });
    return found;
}

}  // namespace

// ---- Registration --------------------------------------------------------------------------

int FindSteadyStateErroramps(sCKTcircuit* ckt) {
    return ForEachQZ(ckt, [&](sQZinstance* q, const sQZsteadyStateSettings& s) {
        if (!s.eaclk) return false;
        AddSteadyStateErrorAmp(ckt, q);
        return true;
    });
}

int FindBurstControllers(sCKTcircuit* ckt) {
    return ForEachQZ(ckt, [&](sQZinstance* q, const sQZsteadyStateSettings& s) {
        if (!s.burst) return false;
        AddBurstController(ckt, q);
        return true;
    });
}

void SteadyStateClockName(const char* ampName, const char* eaclk, char* out) {
    const char* last = ampName ? std::strrchr(ampName, ':') : nullptr;
    if (!last || !eaclk[0]) {
        std::strcpy(out, eaclk);
        return;
    }
    char* p = out;
    *p++ = eaclk[0];
    const size_t middle = size_t(last - ampName);  // characters 1 .. the last ':'
    std::memcpy(p, ampName + 1, middle);
    p += middle;
    std::strcpy(p, eaclk + 1);
}

void AddSteadyStateErrorAmp(sCKTcircuit* ckt, sQZinstance* amp) {
    // At most kMaxSteadyStateDetectors amplifiers.
    if (NsteadyStateErrorAmps >= kMaxSteadyStateDetectors) {
        SpiceError("Too many error amp steady state conditions.");
        return;
    }
    sQZsteadyStateSettings s;
    Settings(ckt, amp, &s);
    const char* eaclk = s.eaclk ? s.eaclk : "";
    const char* name = s.name ? s.name : AsGEN(amp)->GENname;

    // The clock, in the amplifier's own subcircuit.
    std::vector<char> clockName(std::strlen(name ? name : "") + std::strlen(eaclk) + 2);
    SteadyStateClockName(name, eaclk, clockName.data());
    int type = DEV_QZ;
    sGENinstance* clock = nullptr;
    if (CKTfndDev(ckt, &type, &clock, clockName.data(), nullptr, nullptr) != OK || !clock) {
        SpiceInternalError(Build::ErrorNumber(46, 109));
        return;
    }

    // The new amplifier's record.
    sSteadyStateErrorAmp& a = SteadyStateErrorAmp[NsteadyStateErrorAmps];
    a = sSteadyStateErrorAmp{};
    a.amp = amp;
    a.clock = AsQZ(clock);

    // The reference magnitude.
    if (s.ierrGiven) {
        a.refMagnitude = double(std::fabs(s.ierr));  // a magnitude, whatever the sign given
    } else if (!s.errorAmpModel) {
        SpiceError("Model error, impossible error amp.");
        return;
    } else if (s.linear) {
        a.refMagnitude = double(std::fabs(s.ref * s.g));
    } else if (s.table && s.tableLength >= 2) {
        // The output values of the first and the last (x, y) pair.
        a.refMagnitude =
            double((std::fabs(s.table[1]) + std::fabs(s.table[s.tableLength - 1])) / 2.0);
    } else {
        a.refMagnitude = double(std::fabs(s.outputCoefficient));
    }
    NsteadyStateErrorAmps++;
}

void AddBurstController(sCKTcircuit* ckt, sQZinstance* inst) {
    if (NburstControllers >= kMaxSteadyStateDetectors) {
        SpiceError("Too many burst controllers in circuit.");
        return;
    }
    sBurstController& c = BurstController[NburstControllers++];
    c.controller = inst;
    c.prevState = SteadyStateDevices->burstState(ckt, inst) ? 1 : 0;
    c.count = 0;
}

void AddClkAve(sSteadyStateErrorAmp* amp, double time, double average) {
    if (amp->count >= amp->capacity) {
        const int32_t capacity = amp->capacity ? 2 * amp->capacity : 64;
        amp->periods = static_cast<sClkAve*>(
            trealloc(amp->periods, sizeof(sClkAve) * size_t(capacity)));
        amp->capacity = capacity;
    }
    amp->periods[amp->count++] = {time, average};
}

// ---- Per point -----------------------------------------------------------------------------

bool UpdateErrorAmps(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return false;
    bool recorded = false;
    const bool none = NoPointsWrittenYet(plot);
    for (int k = 0; k < NsteadyStateErrorAmps; k++) {
        sSteadyStateErrorAmp& a = SteadyStateErrorAmp[k];
        // The stored figures are doubles; the differences are formed at the circuit's
        // precision first.
        const bool clk = SteadyStateDevices->clockLevel(ckt, a.clock);
        const double current = double(SteadyStateDevices->errorCurrent(ckt, a.amp));
        const Real t = ckt->CKTtime;
    // The error current integrated over the period so far.
        if (!none) {
            const double dt = double(t - Real(a.prevTime));
            a.integral += (a.prevCurrent + current) * dt * 0.5;
            a.periodLength += dt;
        } else {
            a.integral = 0.0;
            a.periodLength = 0.0;
        }
        // The present point becomes the previous one.
        a.prevCurrent = current;
        a.prevTime = double(t);
        // A rising edge closes the period.
        if (clk && !a.prevClk && a.periodLength != 0.0) {
            AddClkAve(&a, double((t + Real(a.periodStart)) * 0.5), a.integral / a.periodLength);
            a.integral = 0.0;
            a.periodLength = 0.0;
            a.periodStart = double(t);
            recorded = true;
        }
        // The clock level for the next edge test.
        a.prevClk = clk ? 1 : 0;
    }
    return recorded;
}

bool UpdateBurstControllers(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return false;
    bool began = false;
    const bool none = NoPointsWrittenYet(plot);
    for (int k = 0; k < NburstControllers; k++) {
        sBurstController& c = BurstController[k];
        const uint8_t s = SteadyStateDevices->burstState(ckt, c.controller) ? 1 : 0;
        if (none) c.prevState = s;
        if (s && !c.prevState) {
            c.count++;
            began = true;
        }
        c.prevState = s;
    }
    return began;
}

bool ErrorAmpsAreInSteadyState(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return false;
    const double tol = double(ckt->CKTsstol);
    for (int j = 0; j < NsteadyStateErrorAmps; j++) {
        const sSteadyStateErrorAmp& a = SteadyStateErrorAmp[j];
        const sClkAve* r = a.periods;
        // Enough periods recorded to decide.
        const int n = a.count;
        if (n == 0 || n < 2 * ckt->CKTminClocks) return false;
        // The records from the last mark on, plus the one before as the left end.
        int k = n;
        while (k > 0 && r[k - 1].time >= MarkContnTime) k--;
        if (k < 1) k = 1;
        // The peak of the averages in the window.
        double peak = 0.0;
        for (int i = k - 1; i < n; i++) peak = std::fmax(peak, std::fabs(r[i].average));
        // Without an interval in the window only the peak is tested.
        const double ref = a.refMagnitude;
        if (k <= n - 1) {
            double area = 0.0;
            for (int i = k; i < n; i++)
                area += (r[i - 1].average + r[i].average) * (r[i].time - r[i - 1].time);
            const double mean = 0.5 * area / (r[n - 1].time - r[k - 1].time);
            if (!(std::fabs(mean) / ref <= tol)) return false;
        }
        if (!(peak / ref <= 3.0 * tol)) return false;
    }
    return true;
}

bool ContnModeHasConverged(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return false;
    // With an efficiency window the end of that window decides.
    if (ckt->CKTeffStart != 0.0) return false;
    if (LatchConvergence) return true;
    const bool r = ErrorAmpsAreInSteadyState(plot);
    if (r && (ckt->CKTmode & MODESTEP)) LatchConvergence = 1;
    return r;
}

void MarkBurstSteadyStateDeviceCondition(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return;
    MarkBurstTime = double(ckt->CKTtime);
    BurstSteadyStateSet = 1;
    if (ckt->CKTdoPwrCalc && plot->isTran) InitializePwrCalcReq(plot, kPwrBurst);
}

void MarkContnSteadyStateDeviceCondition(sRunDesc* plot) {
    sCKTcircuit* ckt = plot ? plot->circuit : nullptr;
    if (!ckt) return;
    MarkContnTime = double(ckt->CKTtime);
    ContnSteadyStateSet = 1;
    if (ckt->CKTdoPwrCalc && plot->isTran) InitializePwrCalcReq(plot, kPwrContinuous);
    ContnWinClockCycles = 0;
}

void DestroySteadyStateErrorAmps() {
    for (int k = 0; k < kMaxSteadyStateDetectors; k++) {
        std::free(SteadyStateErrorAmp[k].periods);
        SteadyStateErrorAmp[k] = sSteadyStateErrorAmp{};
    }
    NsteadyStateErrorAmps = 0;
}

void ClearSteadyStateConditions() {
    DestroySteadyStateErrorAmps();
    for (sBurstController& c : BurstController) c = sBurstController{};
    NburstControllers = 0;
    BurstSteadyStateSet = 0;
    ContnSteadyStateSet = 0;
}

}  // namespace SPICE_NS
