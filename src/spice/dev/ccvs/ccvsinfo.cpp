// The H source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/ccvs/ccvsdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Describes a linear two-terminal source to the simulator through callbacks, sizes and output
// readers, and ties that descriptor to the card letter H. Null entries are steps the device does
// without: it keeps no history, so it has no truncation, convergence or accept step. The port and
// power entries share the same current and voltage readers.
sDeviceInfo CCVSinfo = {
    .terminals = 2,
    .numInstanceParms = kCCVSnumParms,
    .instanceParms = CCVSpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = CCVSparam,
    .mParam = nullptr,
    .load = CCVSload,
    .setup = CCVSsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = CCVSfindBr,
    .acLoad = CCVSacLoad,
    .accept = nullptr,
    .destroy = CCVSdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{CCVScurrentSense, "I(%s)"}},
    .ports = {{CCVScurrent, CCVScplxCurrent, "I(%s)", CCVSvoltage, "V(%s)"}},
    .power = {{CCVScurrent, CCVSvoltage}},
    .instanceSize = int(sizeof(sCCVSinstance)),
    .modelSize = int(sizeof(sCCVSmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily CCVSfamily = {
    .name = "CCVS",
    .letters = "H",
    .terminals = 2,
    .load = kDEVloadSingle,
    .cardNoun = "CCVS",
    .info = &CCVSinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument goes unused; INP2H gets the circuit, the tables and the card.
        return INP2H(ckt, tab, card);
    },
};

}  // namespace SPICE_NS
