// The state machine's device descriptor.
#include "spice/precision.h"

#include "spice/dev/mach/machdefs.h"
#include "spice/ckt/devfamily.h"

namespace SPICE_NS {

// Connects the state machine to the circuit core. The load hook adds the stored output currents,
// the accept hook moves the state and recomputes them, and the trunc and convTest hooks keep steps
// short around a pending transition. With no parameters, both tables and both setters are null.
sDeviceInfo MachineInfo = {
    .terminals = 0,
    .numInstanceParms = 0,
    .instanceParms = nullptr,
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = MachineNonlinear,
    .param = nullptr,
    .mParam = nullptr,
    .load = MachineLoad,
    .setup = nullptr,
    .temp = nullptr,
    .trunc = MachineTrunc,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = MachineAccept,
    .destroy = MachineDestroy,
    .getic = nullptr,
    .convTest = MachineConvTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {},
    .power = {},
    .instanceSize = int(sizeof(sMachineInstance)),
    .modelSize = int(sizeof(sMachineModel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily MachineFamily = {
    .name = "Machine",
    .letters = "",
    .terminals = 0,
    .load = kDEVloadSingle,
    .cardNoun = "state machine",
    .info = &MachineInfo,
};

}  // namespace SPICE_NS
