// The bias evaluation of one BSIM3 instance: threshold voltage, drain and substrate current
// and the intrinsic charges. The equations run once over dual numbers in the oriented
// drain-source, gate-source and bulk-source voltages; every conductance and capacitance is
// read from the derivatives.
#pragma once

#include "spice/precision.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/bsim4/bsim4dual.h"

namespace SPICE_NS {

// Derivative slots of the oriented variables (Vds, Vgs, Vbs).
enum : int { kB3d = 0, kB3g = 1, kB3b = 2 };
using B3dual = Dual<Real, 3>;

// What the evaluation hands on besides the instance fields it writes.
struct sB3evalOut {
    Real cdrain;              // drain current of the oriented device
    Real qgate, qbulk, qdrn;  // intrinsic charges (zero without charges)
};

// Evaluates the channel at the oriented voltages: writes the DC fields of the instance (von,
// thetavth, Vgsteff, rds, Abulk, ueff, AbovVgst2Vtm, vdsat, Vdseff, beta, gm, gds, gmbs,
// csub, gbgs, gbds, gbbs) and, with `charges`, qinv and the nine intrinsic capacitances.
void BSIM3evaluate(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt, Real Vds,
                   Real Vgs, Real Vbs, bool charges, sB3evalOut* out);
// The same evaluation compiled for the baseline instruction set, whatever the processor:
// the AVX2 form that BSIM3evaluate takes where it can is held to it, to the bit.
void BSIM3evaluateBaseline(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt,
                           Real Vds, Real Vgs, Real Vbs, bool charges, sB3evalOut* out);

// The bias-independent factors of the evaluation (the instance's evalConsts), after the
// instance's size record and the model's temperature quantities.
void BSIM3evalConstants(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt);

// The drain and source shares of the non-quasi-static channel charge qcheq, whose drain
// part is qdrn, and their derivatives by the drain, gate, source and bulk voltages (index
// 0 to 3) of the evaluation, from the stored capacitances. A channel charge within 1e-5 of
// cox W L takes the fixed share of xpart; the orientation decides which side qdrn is.
struct sB3share {
    Real dxpart, sxpart;
    Real ddxpart[4], dsxpart[4];
};
sB3share BSIM3chargeShare(const sBSIM3model* m, const sBSIM3instance* h, bool fwd, Real qcheq,
                          Real qdrn);

}  // namespace SPICE_NS
