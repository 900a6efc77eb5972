// The resistor's device descriptor.
#include "spice/precision.h"

#include "spice/dev/res/resdefs.h"
#include "spice/dev/res/resstamps.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Gathers the resistor's tables and functions into the two records through which the rest of the
// simulator reaches them. The descriptor serves the general device calls: parameter setting,
// setup, temperature, loads, noise and current outputs. The family record adds card parsing,
// queries and the noise and two-port services, and points back to the descriptor. Its acLoadPairs
// compares the live device table with RESacload, so it answers true just while that slot still
// holds this function.
sDeviceInfo RESinfo = {
    .terminals = 2,
    .numInstanceParms = kRESnumParms,
    .instanceParms = RESpTable.data(),
    .numModelParms = kRESnumModParms,
    .modelParms = RESmPTable.data(),
    .nonlinear = nullptr,
    .param = RESparam,
    .mParam = RESmParam,
    .load = RESload,
    .setup = RESsetup,
    .temp = REStemp,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = RESacload,
    .accept = nullptr,
    .destroy = RESdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = RESnoise,
    .energy = nullptr,
    .currentSense = {{REScurrentSense, "I(%s)"}},
    .ports = {{REScurrent, REScplxCurrent, "I(%s)", RESvoltage, "V(%s)"}},
    .power = {{REScurrent, RESvoltage}},
    .instanceSize = int(sizeof(sRESinstance)),
    .modelSize = int(sizeof(sRESmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily RESfamily = {
    .name = "Resistor",
    .letters = "R",
    .terminals = 2,
    .load = kDEVloadSingle,
    .cardNoun = "resistor",
    .info = &RESinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument goes unused: circuit, tables and card are passed on, and INP2R's
        // result is returned as it is.
        return INP2R(ckt, tab, card);
    },
    .ask = RESask,
    .noiseNeedsOp = GotResistorFlicker,
    .noteNoiseOp = NoteResistorDotOpCurrent,
    .portNets = FindResistorNets,
    .portConductance = GetConductance,
    .acLoadPairs = [] { return DEVices[DEV_RES]->acLoad == RESacload; },
    .acFixedArrays = RESacFixedArrays,
};

}  // namespace SPICE_NS
