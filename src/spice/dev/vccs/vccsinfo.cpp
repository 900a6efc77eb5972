// The G source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/vccs/vccsdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// The designated initializers must keep the order in which sDeviceInfo declares its members. G
// sources have no model parameters, hence the zero count and null table and setter, but modelSize
// is still set because instances hang from an sVCCSmodel record.
sDeviceInfo VCCSinfo = {
    .terminals = 4,
    .numInstanceParms = kVCCSnumParms,
    .instanceParms = VCCSpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = VCCSnonlinear,
    .param = VCCSparam,
    .mParam = nullptr,
    .load = VCCSload,
    .setup = VCCSsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = VCCSacload,
    .accept = VCCSaccept,
    .destroy = VCCSdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{VCCScurrentSense, "I(%s)"}},
    .ports = {{VCCScurrent, VCCScplxCurrent, "I(%s)", VCCSvoltage, "V(%s)"}},
    .power = {{VCCScurrent, VCCSvoltage}},
    .instanceSize = int(sizeof(sVCCSinstance)),
    .modelSize = int(sizeof(sVCCSmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily VCCSfamily = {
    .name = "VCCS",
    .letters = "G",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "VCCS",
    .info = &VCCSinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // INP2G takes the tables before the card, as the lambda receives them; the node argument
        // goes unused.
        return INP2G(ckt, tab, card);
    },
    .notOKwithUIC = VCCSdevsNotOKwithUIC,
};

}  // namespace SPICE_NS
