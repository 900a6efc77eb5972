// The resistor's device descriptor.
#include "spice/precision.h"

#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {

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

}  // namespace SPICE_NS
