// Steady-state detection of a transient run (.tran flags steady, step and fra).
//
// A switching regulator has settled when its error amplifiers, averaged over each period of
// the clock they name, no longer deliver an error current (continuous operation), or when
// its burst-mode controllers keep bursting (burst operation). Both kinds of detector are
// special-function instances (family DEV_QZ). The detectors are registered at the
// transient's setup, advanced at every written point, and tested at the clock ticks of an
// open continuous window. Marking a condition opens its measurement window of the power
// report (power.h): kPwrBurst for the burst controllers, kPwrContinuous for the error
// amplifiers.
//
// Per point the output side runs the control sequence (SteadyStateSideDuties, installed as
// the writer's TranSideDuties): it updates the detectors, marks the conditions, ends the run
// through CKTtranDone (1 burst, 2 continuous steady state), steps the load of a step-load
// run and asks for the waveform past to be cleared.
//
// Everything here runs on the simulation thread.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"

#include <cstdint>

namespace SPICE_NS {

struct sRunDesc;
// The special-function family's instance record. It begins with the sGENinstance head like
// every family's (single, non-virtual base), so a head pointer of DEV_QZ is one of these.
struct sQZinstance;

// One recorded clock period of an error amplifier.
struct sClkAve {
    double time;     // seconds: the middle of the period
    double average;  // amperes: the mean error current over it
};

// One registered error amplifier.
struct sSteadyStateErrorAmp {
    sQZinstance* amp;
    sQZinstance* clock;   // the device whose level clocks the amplifier's periods
    uint8_t prevClk;      // clock level at the previous point
    double refMagnitude;  // amperes: the test is relative to this error current
    double prevCurrent;   // amperes
    double prevTime;      // seconds
    double periodStart;   // seconds
    double integral;      // ampere-seconds of the present period so far
    double periodLength;  // seconds of the present period so far
    int32_t count;        // recorded periods
    int32_t capacity;     // 64 at the first record, doubling
    sClkAve* periods;     // owned
};

// One registered burst controller.
struct sBurstController {
    sQZinstance* controller;
    uint8_t prevState;
    int32_t count;  // rising edges of the burst state seen
};

constexpr int kMaxSteadyStateDetectors = 16;

extern sSteadyStateErrorAmp SteadyStateErrorAmp[kMaxSteadyStateDetectors];
extern int NsteadyStateErrorAmps;
extern sBurstController BurstController[kMaxSteadyStateDetectors];
extern int NburstControllers;

// Simulated times at which the burst and the continuous condition were last marked.
extern double MarkBurstTime;
extern double MarkContnTime;
// The conditions are marked: their measurement windows are open.
extern uint8_t BurstSteadyStateSet;
extern uint8_t ContnSteadyStateSet;
// Clock ticks since the continuous condition was marked (counted by the control sequence).
extern int32_t ContnWinClockCycles;
// Step-load run: the continuous steady state once found stays found until the next load
// step begins.
extern uint8_t LatchConvergence;

// ---- What the detector needs of the special-function family ------------------------------

// The settings of one special-function instance that the detector reads.
struct sQZsteadyStateSettings {
    const char* name;      // the instance's (flattened) name
    const char* eaclk;     // the clock device an error amplifier names; null when not one
    bool burst;            // a burst-mode controller
    bool ierrGiven;
    Real ierr;             // amperes: the reference error current when given
    bool errorAmpModel;    // the model's kind has an error amplifier
    bool linear;
    Real ref, g;           // with linear: the reference magnitude is |ref x g|
    const Real* table;     // x, y pairs; null when not given
    int tableLength;       // reals in table
    Real outputCoefficient;  // what ErrorCurrent multiplies by the amplifier's state
};

// The family's services, called through this table. The family hands its table over in its
// registration record (devfamily.h); until it does, every entry is null, no instance has
// settings and no detector is registered. A test may point the table at its own.
struct sSteadyStateDeviceServices {
    // Fills the settings of an instance of DEV_QZ; false when it has none to give.
    bool (*settings)(sCKTcircuit* ckt, sQZinstance* inst, sQZsteadyStateSettings* out);
    // The controller's burst state at the present point.
    bool (*burstState)(sCKTcircuit* ckt, sQZinstance* inst);
    // The clock device's level at the present point (true: high).
    bool (*clockLevel)(sCKTcircuit* ckt, sQZinstance* clock);
    // The amplifier's present output (error) current, amperes.
    Real (*errorCurrent)(sCKTcircuit* ckt, sQZinstance* amp);
};
extern const sSteadyStateDeviceServices* SteadyStateDevices;

// ---- Registration --------------------------------------------------------------------------

// Register every DEV_QZ instance that names a clock (eaclk) as an error amplifier, and every
// one with burst set as a burst controller; return how many were registered.
int FindSteadyStateErroramps(sCKTcircuit* ckt);
int FindBurstControllers(sCKTcircuit* ckt);
// Fatal: a 17th amplifier, a model that cannot be an error amplifier, and (internal error
// 46) a clock device that does not exist in the amplifier's subcircuit.
void AddSteadyStateErrorAmp(sCKTcircuit* ckt, sQZinstance* amp);
// Fatal: a 17th controller.
void AddBurstController(sCKTcircuit* ckt, sQZinstance* inst);
void AddClkAve(sSteadyStateErrorAmp* amp, double time, double average);

// The clock's flattened name for an amplifier: within a subcircuit the clock is looked up in
// the amplifier's own subcircuit (first letter of eaclk, the amplifier's name from its
// second character through its last ':', eaclk from its second character). out: at least
// strlen(ampName) + strlen(eaclk) + 1 bytes.
void SteadyStateClockName(const char* ampName, const char* eaclk, char* out);

// ---- Per point -----------------------------------------------------------------------------

// Advance every amplifier by the present point; true when one recorded a clock period.
bool UpdateErrorAmps(sRunDesc* plot);
// Advance every controller; true when one began a burst.
bool UpdateBurstControllers(sRunDesc* plot);
bool ErrorAmpsAreInSteadyState(sRunDesc* plot);
bool ContnModeHasConverged(sRunDesc* plot);
// Mark a condition: its window (and its power-report window) opens at the present time.
void MarkBurstSteadyStateDeviceCondition(sRunDesc* plot);
void MarkContnSteadyStateDeviceCondition(sRunDesc* plot);

// Forget the detectors and the marks (the transient's setup and end, the pseudo-transient,
// the run entry).
void DestroySteadyStateErrorAmps();
void ClearSteadyStateConditions();

// ---- The control sequence ------------------------------------------------------------------

// Counts the points of the step-load's first load step whose past may be dropped.
extern int NjunkableClocks;
// The control sequence at one point of a transient plot (the writer's TranSideDuties): d is
// the step of the scale since the previous point. Returns kKeepPast, kClearPastAfterPoint or
// kClearPast (outplot.h).
int SteadyStateSideDuties(sRunDesc* plot, Real d, uIFvalue* values);
// Forgets the control sequence's own bookkeeping (load steps, memory pressure); called when
// a transient plot begins.
void ResetSteadyStateControl();

}  // namespace SPICE_NS
