// The smooth voltage-controlled switch's device descriptor.
#include "spice/precision.h"

#include "spice/dev/sw2/sw2defs.h"
#include "spice/ckt/devfamily.h"

namespace SPICE_NS {

// Binds the switch's tables, load, noise and output functions into the device descriptor, and the
// descriptor into the family entry for S cards. A null entry marks work the switch has none of: no
// temperature update, no branch lookup, no initial conditions, no convergence test of its own and
// no energy. The load entry takes a thread state, which matches the threaded kind chosen in the
// family entry.
sDeviceInfo SW2info = {
    .terminals = 4,
    .numInstanceParms = kSW2numParms,
    .instanceParms = SW2pTable.data(),
    .numModelParms = kSW2numModParms,
    .modelParms = SW2mPTable.data(),
    .nonlinear = SW2nonlinear,
    .param = SW2param,
    .mParam = SW2mParam,
    .load = SW2load,
    .setup = SW2setup,
    .temp = nullptr,
    .trunc = SW2trunc,
    .findBr = nullptr,
    .acLoad = SW2acLoad,
    .accept = SW2accept,
    .destroy = SW2destroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = SW2noise,
    .energy = nullptr,
    .currentSense = {{SW2currentSense, "I(%s)"}},
    .ports = {{SW2current, SW2cplxCurrent, "I(%s)", SW2voltage, "V(%s)"}},
    .power = {{SW2current, SW2voltage}},
    .instanceSize = int(sizeof(sSW2instance)),
    .modelSize = int(sizeof(sSW2model)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily SW2family = {
    .name = "Switch2",
    .letters = "S",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "switch",
    .info = &SW2info,
};

}  // namespace SPICE_NS
