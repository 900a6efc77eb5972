// The E source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Ties the E source's callbacks and parameter table into one descriptor, which the registration
// below pairs with the card parser INP2E. The load is registered as threaded, so it gets a thread
// state to stamp through. Null entries are steps this device does not supply, such as a
// temperature update or truncation. E cards set instance parameters only, hence the model
// parameter count of 0 with no table or setter.
sDeviceInfo VCVSinfo = {
    .terminals = 4,
    .numInstanceParms = kVCVSnumParms,
    .instanceParms = VCVSpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = VCVSnonlinear,
    .param = VCVSparam,
    .mParam = nullptr,
    .load = VCVSload,
    .setup = VCVSsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = VCVSfindBr,
    .acLoad = VCVSacload,
    .accept = VCVSaccept,
    .destroy = VCVSdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{VCVScurrent, "I(%s)"}},
    .ports = {{VCVScurrent, VCVScplxCurrent, "I(%s)", VCVSvoltage, "V(%s)"}},
    .power = {{VCVScurrent, VCVSvoltage}},
    .instanceSize = int(sizeof(sVCVSinstance)),
    .modelSize = int(sizeof(sVCVSmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily VCVSfamily = {
    .name = "VCVS",
    .letters = "E",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "VCVS",
    .info = &VCVSinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2E(ckt, tab, card);
    },
    .notOKwithUIC = VCVSdevsNotOKwithUIC,
};

}  // namespace SPICE_NS
