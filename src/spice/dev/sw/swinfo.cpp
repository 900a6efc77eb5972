// The voltage-controlled switch's device descriptor.
#include "spice/precision.h"

#include "spice/dev/sw/swdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Binds the switch's parameter tables and operations into one descriptor, then wraps that in a
// family record which claims the letter S and passes its cards to INP2S. The tables come with
// their entry counts, and the record sizes are those of the derived structs, which hold more than
// the generic instance and model. Temperature, truncation and convergence hooks stay null: model
// constants are settled in SWsetup, and SWload reports trouble itself.
sDeviceInfo SWinfo = {
    .terminals = 4,
    .numInstanceParms = kSWnumParms,
    .instanceParms = SWpTable.data(),
    .numModelParms = kSWnumModParms,
    .modelParms = SWmPTable.data(),
    .nonlinear = SWnonlinear,
    .param = SWparam,
    .mParam = SWmParam,
    .load = SWload,
    .setup = SWsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = SWacLoad,
    .accept = SWaccept,
    .destroy = SWdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = SWnoise,
    .energy = SWenergy,
    .currentSense = {{SWcurrentSense, "I(%s)"}},
    .ports = {{SWcurrent, SWcplxCurrent, "I(%s)", SWvoltage, "V(%s)"}},
    .power = {{SWcurrent, SWvoltage}},
    .instanceSize = int(sizeof(sSWinstance)),
    .modelSize = int(sizeof(sSWmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily SWfamily = {
    .name = "Switch",
    .letters = "S",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "switch",
    .info = &SWinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The fourth parameter stays unnamed because INP2S works from the circuit, table and card
        // alone.
        return INP2S(ckt, tab, card);
    },
    .clearOffDirective = SWclearOnDirective,
};

}  // namespace SPICE_NS
