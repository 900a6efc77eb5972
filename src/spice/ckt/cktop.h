// The DC operating-point search and its strategies.
//
// CKTop tries, each only when the one before it failed: the all-zero state by inspection,
// direct Newton iteration, Gmin stepping (a conductance on every diagonal entry, reduced
// step by step), source stepping (two methods, with an extra gmin when a step will not
// converge) and the pseudo-transient. Every strategy releases the .nodeset assertion
// gradually at its end. Every exit puts the solver state back (RestoreState): no diagonal
// gmin, source factor 1, gmin, bypass and status function as they were.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/shared/run/opsteps.h"

namespace SPICE_NS {

// Returns 0 found; 9 every strategy failed; 12 cancelled; 13 the nodesets could not be
// released; another solver code when a strategy returned one. firstMode and continueMode
// are the CKTmode of a strategy's first solve and of its continuation solves.
int CKTop(sCKTcircuit* ckt, long firstMode, long continueMode, int iterLimit);

// The operating point by inspection (the all-zero state, which UICisDotOpbyInspection
// allows): loads the circuit for the operating point and then for the small-signal values,
// puts the mode back and logs the note. False, with nothing logged, when either load leaves a
// NaN or an infinity in the matrix or the right-hand side (a conductance that overflowed):
// the zero state is no solution then, and the search goes on as without the inspection.
bool CKTopByInspection(sCKTcircuit* ckt);

// Releases the nodeset assertion by lowering CKTnodeSetCond to 0 in adaptive steps, solving
// at each. Returns the last solve's result, 1 after a singular matrix or escape, 13 when the
// steps become too small.
int RampDownNodeSetCond(sCKTcircuit* ckt, int iterLimit);

// Zeroes the solution and state vectors, the step history and the integration coefficients,
// clears the matrix and forgets a singular matrix, so the next strategy starts from zero.
void Lobotomate(sCKTcircuit* ckt);

// Logs the device operating-point tables of the semiconductor families present.
void DumpDeviceInfo(sCKTcircuit* ckt);

// The trouble report of a failing analysis, in a static buffer; null without a circuit or a
// running job.
char* CKTtrouble(sCKTcircuit* ckt, const char* text);

// Status texts of the strategies (in StatusBuffer).
char* NewtonIterationStatusBar();
char* GminStepStatusBar();
char* SourceStepStatusBar();
char* NodeSetAssertStatusBar();

// Globals of the strategies (the stepping values they share with the other solver are in
// opsteps.h).
extern Real GminEnd;               // the target gmin: CKTgmin at entry
extern Real GminStart;             // sqrt(CKTgmin): gmin with the sources off
// True after CKTop found its point through the pseudo-transient: the matrix last factored
// then holds the companion stamps of its last time step, not the DC Jacobian.
extern bool OpFoundByPseudoTran;
// While set, CKTop tries the direct Newton iteration alone (a DC sweep sets it after a run of
// failing points, whose full search has shown that the ladder does not help there).
extern bool OpDirectNewtonOnly;
extern Real SourceSteppingFactor;  // status text
extern Real SourceStepSize;        // status text

}  // namespace SPICE_NS
