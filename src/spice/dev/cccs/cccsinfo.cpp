// The F source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/cccs/cccsdefs.h"

namespace SPICE_NS {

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

}  // namespace SPICE_NS
