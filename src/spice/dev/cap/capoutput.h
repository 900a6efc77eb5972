// The capacitor currents of the output columns, read from the compact output arrays one
// entry at a time. Nothing here writes: callers that have checked the arrays (and the
// entries of their columns) beforehand may read disjoint ranges of entries on several
// threads at once. CAPcurrent and CAPcplxCurrent give the same values through these.
#pragma once

#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"

namespace SPICE_NS {

// The transient current of the entry's capacitor across x, while the arrays are live and
// current: the companion of its last load, kept in gi (the entry's in tranCompanions, or a
// copy of it) or in the record.
inline Real CAPtranCurrentOf(const sCAPtranOutput& o, const sCAPcompanion& gi, const Real* x) {
    if (o.own) return (x[o.pos] - x[o.neg]) * gi.g + gi.i;
    const sCAPinstance* c = static_cast<const sCAPinstance*>(o.inst);
    return (x[o.pos] - x[o.neg]) * c->CAPg + c->CAPi;
}

// The complex current of the entry's capacitor at omega, while the arrays are current and
// the last AC load went through them: its admittance y in a set of that load (the arrays'
// set acRead, or the one a record job holds) made at setOmega, when valid and made at this
// frequency, else worked out again.
inline sIFcomplex CAPacCurrentOf(const sCAPacOutput& o, const sCAPacAdmittance& y, bool valid,
                                 Real setOmega, Real omega, const Real* xr, const Real* xi) {
    const sIFcomplex a =
        valid && setOmega == omega
            ? sIFcomplex{y.y[0], y.y[1]}
            : CAPadmittance(static_cast<const sCAPinstance*>(o.inst), omega, false);
    const Real vr = xr[o.pos] - xr[o.neg];
    const Real vi = xi[o.pos] - xi[o.neg];
    return {a.real * vr - a.imag * vi, a.real * vi + a.imag * vr};
}

// The transient output entries, when the arrays hold the companions of the last load for
// this circuit (in tranCompanions); null when the records do (live companions of arrays that
// no longer describe the circuit are written back first, as CAPcurrent would). Simulation
// thread.
const sCAPtranOutput* CAPtranOutputs(const sCKTcircuit* ckt);
// The AC output entries, when the last AC load went through arrays that describe this
// circuit; null otherwise.
const sCAPacOutput* CAPacOutputs(const sCKTcircuit* ckt);

}  // namespace SPICE_NS
