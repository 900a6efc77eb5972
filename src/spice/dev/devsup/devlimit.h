// Newton-step limiters, the Meyer gate capacitances and the state predictor shared by the
// device models.
//
// Each limiter sets *limited to 1 when the value it returns differs from vnew and leaves it
// alone otherwise: callers clear it before the device's first limiter and test it after the
// last.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

struct sCKTcircuit;

// Junction voltage (V): logarithmic compression of large forward steps. vt thermal voltage,
// vcrit the junction's critical voltage.
Real DEVpnjlim(Real vnew, Real vold, Real vt, Real vcrit, signed char* limited);
// Gate-source voltage of a FET (V), around the threshold vto.
Real DEVfetlim(Real vnew, Real vold, Real vto, signed char* limited);
// Drain-source voltage of a FET (V).
Real DEVlimvds(Real vnew, Real vold, signed char* limited);
// Half the Meyer gate capacitances (F) from the bias (V), the surface potential phi (V) and
// the oxide capacitance cox (F).
void DEVqmeyer(Real vgs, Real vgd, Real von, Real vdsat, Real* capgs, Real* capgd, Real* capgb,
               Real phi, Real cox);
// Linear extrapolation of a state from the last two time points.
Real DEVpred(sCKTcircuit* ckt, int state);

}  // namespace SPICE_NS
