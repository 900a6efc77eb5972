// The DC sweep (.dc): up to three nested sweeps of an independent voltage source, an
// independent current source or the circuit temperature ("temp").
//
// Level 0 is the innermost sweep (the first on the card) and gives the abscissa. Every
// combination is solved as a DC operating point starting from the previous solution; each
// completed inner sweep is announced as a step, so a viewer shows one curve per outer value.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/tskdefs.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sGENinstance;

// The DC sweep job. Arrays are indexed by level.
struct TRCV : sJOB {
    Real TRCVvStart[3];
    Real TRCVvStop[3];
    Real TRCVvStep[3];      // linear: the increment; decade/octave: points per decade/octave
    Real TRCVincr[3];       // loop increment (linear) or factor between points (logarithmic)
    Real* TRCVlist[3];      // values of a list sweep (owned; freed when the sweep ends)
    int TRCVlistIndex[3];
    int TRCVlistCount[3];
    char* TRCVvName[3];     // the source name, or "temp"; not owned (parser tables)
    sGENinstance* TRCVvElt[3];  // the swept source, null for the temperature
    int TRCVvType[3];       // DEV_VSRC, DEV_ISRC, or -1 for the temperature
    Real TRCVvTemp[3];      // a temperature level's present value (deg C) as it was set
    int TRCVvParm[3];       // the id of the swept source's "dc" parameter
    int TRCVsweepKind[3];   // SWEEP_DEC, SWEEP_OCT, SWEEP_LIN, SWEEP_LIST; 0 when not given
    int TRCVnestLevel;      // levels in use minus one
};

// Ids 1..8 for level 0, 9..16 level 1, 17..24 level 2: name, start, stop, step, lin, oct,
// dec, list (a list takes the value's vector over). 0, or -1 for an unknown id.
int DCTsetParm(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
// The step of level 0.
Real DCTaskStep1(sJOB* job);
// The running job is a DC sweep with more than one level.
bool IsDCsteped(sCKTcircuit* ckt);
// Runs the sweep of ckt->CKTcurJob. 0, or 3 when a swept source does not exist.
int DCtrCurv(sCKTcircuit* ckt);
// Installs the analysis in the table (CKTregisterAnalyses; idempotent).
void DCTregister();

// The present value of the sweep (for the status texts).
extern Real sweep;
// The innermost sweep's source name ("temperature" for temp), or null.
extern const char* DCsweepName;
// The unit word of the abscissa: "voltage", "current" or "temperature"; null outside a sweep.
extern const char* DCsweepUnits;

char* VsweepStatusBar();
char* IsweepStatusBar();
char* TsweepStatusBar();

}  // namespace SPICE_NS
