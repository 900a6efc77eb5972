// The integration formula of the present step, read once for a whole pass over a family's
// charge states: what NIintegrate does for one state, without looking up the method, the
// order and the coefficients again for every state. The operations are NIintegrate's, in
// its order, so the results are the same to the bit.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

struct sNIcharge {
    enum Kind : int { kUnknown, kOrder1, kTrapezoidal2, kGear2 };

    Real* s0;
    const Real* s1;
    const Real* s2;
    Real ag0, ag1, ag2;
    Kind kind;

    explicit sNIcharge(const sCKTcircuit* ckt)
        : s0(ckt->CKTstates[0]),
          s1(ckt->CKTstates[1]),
          s2(ckt->CKTstates[2]),
          ag0(ckt->CKTag[0]),
          ag1(ckt->CKTag[1]),
          ag2(ckt->CKTag[2]),
          kind(KindOf(ckt->CKTintegrateMethod, ckt->CKTorder)) {}

    static Kind KindOf(int method, int order) {
        if ((method != 1 && method != 2) || (order != 1 && order != 2)) return kUnknown;
        if (order == 1) return kOrder1;
        return method == 1 ? kTrapezoidal2 : kGear2;
    }

    // The current of charge state q (written into vector 0 at q + 1); false, writing
    // nothing, for an unknown method or order.
    [[gnu::always_inline]] bool Current(int q) const {
        switch (kind) {
        case kOrder1:
            s0[q + 1] = ag0 * s0[q] + ag1 * s1[q];
            return true;
        case kTrapezoidal2:
            s0[q + 1] = ag0 * (s0[q] - s1[q]) - ag1 * s1[q + 1];
            return true;
        case kGear2:
            s0[q + 1] = ag0 * s0[q] + ag1 * s1[q] + ag2 * s2[q];
            return true;
        default:
            return false;
        }
    }

    // The companion model of charge state q with capacitance cap: geq v + ceq is the
    // linearised current. Both are 0 for an unknown method or order.
    [[gnu::always_inline]] bool Integrate(Real* geq, Real* ceq, Real cap, int q) const {
        if (!Current(q)) {
            *geq = 0.0;
            *ceq = 0.0;
            return false;
        }
        *ceq = s0[q + 1] - ag0 * s0[q];
        *geq = ag0 * cap;
        return true;
    }
};

}  // namespace SPICE_NS
