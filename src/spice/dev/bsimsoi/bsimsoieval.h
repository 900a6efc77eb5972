// The bias evaluation of one BSIM-SOI instance: temperature under self-heating, poly
// depletion, the body potential of the fully depleted modes, threshold voltage, channel
// current, junction, bipolar, leakage, impact-ionisation, tunnelling and body-contact
// currents. The equations run once over dual numbers in the voltages of the instance's
// nodes, so every conductance is read from the derivatives.
#pragma once

#include "spice/precision.h"
#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/bsimsoi/bsimsoidefs.h"

namespace SPICE_NS {

// The node slots of the evaluation: internal drain and source, intrinsic gate, body,
// substrate, body contact, temperature node, card gate, mid gate.
enum : int { kSOIdp, kSOIsp, kSOIg, kSOIb, kSOIe, kSOIp, kSOIt, kSOIge, kSOIgm, kSOIslots };
using SOIdual = Dual<Real, kSOIslots>;
static_assert(kSOIslots == 9, "the instance's element table is 9 by 9");

// The stored charges with the slot whose charge each holds: body, gate, physical drain,
// substrate, thermal, mid gate; the source's is minus their sum. Electrical charges are kept
// in the n-channel sense. The thermal charge exists under self-heating, the mid gate's with
// the gate's middle node (rgateMod 3).
struct sSOIstoredCharge {
    int slot, state;
};
inline constexpr sSOIstoredCharge kSOIstoredCharges[6] = {
    {kSOIb, SOIqb}, {kSOIg, SOIqg}, {kSOIdp, SOIqd}, {kSOIe, SOIqe}, {kSOIt, SOIqth},
    {kSOIgm, SOIqgmid}};
inline bool B3SOIstoresCharge(const sB3SOIinstance* h, const sB3SOImodel* m, int k) {
    if (k == 4) return h->selfHeat(m);
    if (k == 5) return h->rgateMod == 3;
    return true;
}

// The node number of each slot.
void B3SOIslotNodes(const sB3SOIinstance* h, int nodes[kSOIslots]);

// The currents leaving each slot's node into the device (the thermal slot: the heat flow
// out of the temperature node, its thermal resistance included), with their derivatives by
// every slot's voltage. x holds the slot voltages (the temperature slot the rise in kelvin).
struct sSOIcurrents {
    SOIdual f[kSOIslots];
    SOIdual q[kSOIslots];  // the charges on each slot's node (with charges)
    // The sum of the magnitudes of the currents that meet in each slot's node (a floating
    // body's currents cancel there; their tolerance is that of the currents themselves).
    Real mag[kSOIslots];
};

// Evaluates the static currents at x and, with `charges`, the node charges: writes mode and
// the fields of the instance that the noise, convergence and output functions read.
void B3SOIevaluate(const sB3SOImodel* m, sB3SOIinstance* h, const sCKTcircuit* ckt,
                   const Real x[kSOIslots], bool charges, sSOIcurrents* out);

}  // namespace SPICE_NS
