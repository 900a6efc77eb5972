// The Fowler-Nordheim diode's device descriptor: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/fnd/fnddefs.h"

namespace SPICE_NS {

sDeviceInfo FNDinfo = {
    .terminals = 2,
    .numInstanceParms = kFNDnumParms,
    .instanceParms = FNDpTable.data(),
    .numModelParms = kFNDnumModParms,
    .modelParms = FNDmPTable.data(),
    .nonlinear = FNDnonlinear,
    .param = FNDparam,
    .mParam = FNDmParam,
    .load = FNDload,
    .setup = FNDsetup,
    .temp = FNDtemp,
    .trunc = FNDtrunc,
    .findBr = nullptr,
    .acLoad = FNDacLoad,
    .accept = nullptr,
    .destroy = FNDdestroy,
    .getic = FNDgetic,
    .convTest = nullptr,
    .noise = FNDnoise,
    .energy = nullptr,
    .currentSense = {{FNDCurrentSense, "I(%s)"}},
    .ports = {{FNDCurrent, FNDcplxCurrent, "I(%s)", FNDvoltage, "V(%s)"}},
    .power = {{FNDCurrent, FNDvoltage}},
    .instanceSize = int(sizeof(sFNDinstance)),
    .modelSize = int(sizeof(sFNDmodel)),
};

// The family's registration (ckt/devfamily.h); its D cards go through the diode's parser.
const sDEVfamily FNDfamily = {
    .name = "Fowler-Nordheim Diode",
    .letters = "D",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "diode",
    .info = &FNDinfo,
    .dumpOpPoint = DumpFNDopPoint,
};

}  // namespace SPICE_NS
