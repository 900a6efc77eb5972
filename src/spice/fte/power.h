// Power, efficiency and device-rating report of a transient run.
//
// At every accepted point the output side integrates, over the measurement windows, the
// energy each instance dissipates and the statistics (average, mean absolute value, RMS,
// minimum, maximum) of each instance port and subcircuit pin. Two windows are told apart by a
// "which" bit: kPwrBurst (opened by the burst controllers' steady state) and kPwrContinuous
// (opened by the error amplifiers' steady state, or by the efficiency window). When the plot
// ends, the chosen window's integrals become average power, stored-energy change and port
// statistics, copied into a table the schematic side reads by name.
#pragma once

#include "spice/precision.h"

#include <cstdint>

#include "spice/ckt/gendefs.h"

namespace SPICE_NS {

struct sRunDesc;
struct sCKTcircuit;

constexpr unsigned kPwrBurst = 1;
constexpr unsigned kPwrContinuous = 2;

// The result table and the rating issues are the ones both solvers share.
using ::sDeviceRatingIssue;
using ::sPwrCalcResult;
using ::DeviceRatingIssue;
using ::NdeviceRatingIssues;
using ::NpwrCalcResults;
using ::PowerCalcsFinished;
using ::PwrCalcResults;
using ::PwrCalcResultsPeriod;

// Steady-state marks that make the windows active (defined by the steady-state detection,
// spice/ckt/steadystate.h).
extern uint8_t BurstSteadyStateSet;
extern uint8_t ContnSteadyStateSet;

// The power-report fields of an instance, allocated zero-filled on first use.
sPwrCalcInst& PwrCalcOf(sGENinstance* inst);

// Table filling (by the plot's start, for transient plots of circuits with power
// calculations): the top-level devices first, then each top-level subcircuit as its pins are
// collected. A device entry: no instance and no branches until the first window opens.
// A subcircuit entry: one branch per pin, pointing at the pin's live statistics.
void AddPwrCalcDeviceEntry(const char* name);
void AddPwrCalcSubcktEntry(const char* name, int pinCount, sPwrCalcPort* const* pins);
// Fills an empty table with one entry for every top-level device (a name without ':').
void FillPwrCalcResults(sRunDesc* plot);

void InitializePwrCalcReq(sRunDesc* plot, unsigned int which);
void UpdatePwrCalcReq(sRunDesc* plot, double dt);
void EndPwrCalcReq(sRunDesc* plot, unsigned int which);

// Index of the first entry named name (case ignored, null as ""), or -1; the non-null out
// pointers receive the entry's average power, energy change and branch count.
int LookUpPowerCalcResult(const char* name, double* power, double* energy, int* branchCount);
// The snapshot of a branch once the results are finished, else null.
const sPwrCalcPort* LookUpPowerCalcBranchResult(int entry, int branch);
void DestroyPowerCalcResults();

void AddDeviceRatingIssue(const char* device, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Number of issues of the device (case ignored); *list gets a new null-terminated array of
// copies of their messages (the caller frees both), or null when there are none.
int LookUpDeviceRatingIssues(const char* device, char*** list);
void DestroyDeviceRatingIssues();

// The instance name lies inside the subcircuit path: the text after its first ':' is path or
// begins with path followed by ':'.
bool isInsideSubckt(const char* name, const char* path);
// Sort comparator for arrays of text pointers: nulls are equal and sort last.
int astrcmp(const void* a, const void* b);

}  // namespace SPICE_NS
