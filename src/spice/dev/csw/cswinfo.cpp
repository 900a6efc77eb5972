// The current-controlled switch's device descriptor.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"

namespace SPICE_NS {

sDeviceInfo CSWinfo = {
    .terminals = 2,
    .numInstanceParms = kCSWnumParms,
    .instanceParms = CSWpTable.data(),
    .numModelParms = kCSWnumModParms,
    .modelParms = CSWmPTable.data(),
    .nonlinear = CSWnonlinear,
    .param = CSWparam,
    .mParam = CSWmParam,
    .load = CSWload,
    .setup = CSWsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = CSWacLoad,
    .accept = nullptr,
    .destroy = CSWdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = CSWnoise,
    .energy = nullptr,
    .currentSense = {{CSWcurrentSense, "I(%s)"}},
    .ports = {{CSWcurrent, CSWcplxCurrent, "I(%s)", CSWvoltage, "V(%s)"}},
    .power = {{CSWcurrent, CSWvoltage}},
    .instanceSize = int(sizeof(sCSWinstance)),
    .modelSize = int(sizeof(sCSWmodel)),
};

}  // namespace SPICE_NS
