// The resistor currents of the output columns, read from the compact output array: nothing
// here writes, so callers that have checked the entries of their columns may read disjoint
// ranges of entries on several threads at once. REScurrent and REScplxCurrent give the same
// values.
#pragma once

#include "spice/precision.h"

#include "spice/dev/res/resstamps.h"

namespace SPICE_NS {

// The transient current of the entry's resistor across x.
inline Real REStranCurrentOf(const sRESoutput& o, const Real* x) {
    return (x[o.pos] - x[o.neg]) * o.g;
}

// The complex current of the entry's resistor.
inline sIFcomplex RESacCurrentOf(const sRESoutput& o, const Real* xr, const Real* xi) {
    const Real g = o.gac;
    return {(xr[o.pos] - xr[o.neg]) * g, (xi[o.pos] - xi[o.neg]) * g};
}

// The output entries while the arrays describe this circuit's resistors; null otherwise.
inline const sRESoutput* RESoutputs(const sCKTcircuit* ckt) {
    const sRESarrays& a = RESarrays;
    if (a.head == nullptr || a.head != ckt->CKThead[DEV_RES] || QZindexStale ||
        a.epoch != PartitionEpoch || a.changes != RESchangeCount)
        return nullptr;
    return a.outputs.data();
}

}  // namespace SPICE_NS
