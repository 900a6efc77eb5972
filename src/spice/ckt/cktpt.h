// The pseudo-transient operating point: a transient of the circuit with its sources ramped
// up smoothly over ptrantau, without output, until the solution stops changing. The last
// step of the operating-point search (cktop.h). PseudoTranInit, PseudoTran and
// PseudoTranUnInit always run as a triple; the circuit leaves it with its transient
// settings, mode and maximum order as before, the time at 0 and the source factor at 1.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

// Saves the transient settings it changes and sets those of the pseudo-transient.
void PseudoTranInit(sCKTcircuit* ckt);
// 0 the solution settled; 100 ptranmax reached (the solution is taken as it is); 12 escape
// requested; -1 cancelled or the step-size recovery exhausted.
int PseudoTran(sCKTcircuit* ckt);
// Restores the saved settings; CKTtime = 0, CKTsrcFact = 1, frees the work vector.
void PseudoTranUnInit(sCKTcircuit* ckt);
// The source ramp: 0 at t = 0 to 1 at t = tau, S-shaped (2x^2, then 1 - 2(1-x)^2).
Real PseudoRamp(Real t, Real tau);
char* PseudoTranStatusBar();

// The running pseudo-transient gives up (-1) once the circuit's total Newton iterations
// (CKTstat) reach this; the operating-point search sets it, INT_MAX leaves it unbounded.
extern int PseudoTranIterationEnd;

extern Real PtranTau;  // ptrantau of the running pseudo-transient, seconds (status text)

// The pseudo-transient shares the transient's machinery (dctran.h), its steady-state reset
// (steadystate.h) and the families' step limits (devfamily.h).

}  // namespace SPICE_NS
