// The inductor's and the mutual inductance's device descriptors.
#include "spice/precision.h"

#include "spice/dev/ind/inddefs.h"

namespace SPICE_NS {

sDeviceInfo INDinfo = {
    .terminals = 2,
    .numInstanceParms = kINDnumParms,
    .instanceParms = INDpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = INDnonlinear,
    .param = INDparam,
    .mParam = nullptr,
    .load = INDload,
    .setup = INDsetup,
    .temp = INDtemp,
    .trunc = INDtrunc,
    .findBr = INDfindBr,
    .acLoad = INDacLoad,
    .accept = INDaccept,
    .destroy = INDdestroy,
    .getic = INDgetic,
    .convTest = nullptr,
    .noise = INDnoise,
    .energy = INDenergy,
    .currentSense = {{INDcurrentSense, "I(%s)"}},
    .ports = {{INDstate, INDcplxCurrent, "I(%s)", INDvoltage, "V(%s)"}},
    .power = {{INDiserLoss, INDvserLoss}, {INDiparLoss, INDvoltage}},
    .instanceSize = int(sizeof(sINDinstance)),
    .modelSize = int(sizeof(sINDmodel)),
};

sDeviceInfo MUTinfo = {
    .terminals = 0,
    .numInstanceParms = kMUTnumParms,
    .instanceParms = MUTpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = MUTparam,
    .mParam = nullptr,
    .load = nullptr,
    .setup = MUTsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = MUTacLoad,
    .accept = nullptr,
    .destroy = MUTdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = MUTenergy,
    .currentSense = {},
    .ports = {},
    .power = {},
    .instanceSize = int(sizeof(sMUTinstance)),
    .modelSize = int(sizeof(sMUTmodel)),
};

}  // namespace SPICE_NS
