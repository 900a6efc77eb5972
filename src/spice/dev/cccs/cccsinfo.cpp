// The F source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/cccs/cccsdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Ties the F source's functions and parameter table into one descriptor, and registers the family
// under the letter F. The null entries are passes the family has no function for: it is linear and
// keeps no state, so it has no truncation, convergence test or temperature step. The AC entry
// forwards to the same stamps as the DC and transient load.
sDeviceInfo CCCSinfo = {
    .terminals = 2,
    .numInstanceParms = kCCCSnumParms,
    .instanceParms = CCCSpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = CCCSparam,
    .mParam = nullptr,
    .load = CCCSload,
    .setup = CCCSsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = CCCSacLoad,
    .accept = nullptr,
    .destroy = CCCSdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{CCCScurrentSense, "I(%s)"}},
    .ports = {{CCCScurrent, CCCScplxCurrent, "I(%s)", CCCSvoltage, "V(%s)"}},
    .power = {{CCCScurrent, CCCSvoltage}},
    .instanceSize = int(sizeof(sCCCSinstance)),
    .modelSize = int(sizeof(sCCCSmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily CCCSfamily = {
    .name = "CCCS",
    .letters = "F",
    .terminals = 2,
    .load = kDEVloadSingle,
    .cardNoun = "CCCS",
    .info = &CCCSinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The unnamed last parameter, a node, is dropped because INP2F is not given one.
        return INP2F(ckt, tab, card);
    },
};

}  // namespace SPICE_NS
