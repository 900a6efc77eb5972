// The junction diode's device descriptor: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"

namespace SPICE_NS {

sDeviceInfo DIOinfo = {
    .terminals = 2,
    .numInstanceParms = kDIOnumParms,
    .instanceParms = DIOpTable.data(),
    .numModelParms = kDIOnumModParms,
    .modelParms = DIOmPTable.data(),
    .nonlinear = DIOnonlinear,
    .param = DIOparam,
    .mParam = DIOmParam,
    .load = DIOload,
    .setup = DIOsetup,
    .temp = DIOtemp,
    .trunc = DIOtrunc,
    .findBr = nullptr,
    .acLoad = DIOacLoad,
    .accept = nullptr,
    .destroy = DIOdestroy,
    .getic = DIOgetic,
    .convTest = DIOconvTest,
    .noise = DIOnoise,
    .energy = nullptr,
    .currentSense = {{DIOCurrentSense, "I(%s)"}},
    .ports = {{DIOCurrent, DIOcplxCurrent, "I(%s)", DIOstate, "V(%s)"}},
    .power = {{DIOCurrent, DIOstate}},
    .instanceSize = int(sizeof(sDIOinstance)),
    .modelSize = int(sizeof(sDIOmodel)),
};

}  // namespace SPICE_NS
