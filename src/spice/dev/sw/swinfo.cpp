// The voltage-controlled switch's device descriptor.
#include "spice/precision.h"

#include "spice/dev/sw/swdefs.h"

namespace SPICE_NS {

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

}  // namespace SPICE_NS
