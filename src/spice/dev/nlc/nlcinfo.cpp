// The charge-expression capacitor's device descriptor.
#include "spice/precision.h"

#include "spice/dev/nlc/nlcdefs.h"
#include "spice/ckt/devfamily.h"

namespace SPICE_NS {

// Binds the family's functions into one descriptor and wraps that in the registration record. Null
// entries mark steps for which the family supplies no function, such as the temperature pass, the
// convergence test and noise. The sensed current, the port and the power entry share NLCCurrent
// and NLCVoltage, so a change to either function shows in all of them.
sDeviceInfo NLCinfo = {
    .terminals = 2,
    .numInstanceParms = kNLCnumParms,
    .instanceParms = NLCpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = NLCnonlinear,
    .param = NLCparam,
    .mParam = nullptr,
    .load = NLCload,
    .setup = NLCsetup,
    .temp = nullptr,
    .trunc = NLCtrunc,
    .findBr = nullptr,
    .acLoad = NLCacLoad,
    .accept = nullptr,
    .destroy = NLCdestroy,
    .getic = NLCgetic,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{NLCCurrent, "I(%s)"}},
    .ports = {{NLCCurrent, NLCcplxCurrent, "I(%s)", NLCVoltage, "V(%s)"}},
    .power = {{NLCCurrent, NLCVoltage}},
    .instanceSize = int(sizeof(sNLCinstance)),
    .modelSize = int(sizeof(sNLCmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily NLCfamily = {
    .name = "NLC",
    .letters = "C",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "capacitor",
    .info = &NLCinfo,
    .lateNodes = 2,
    .notMentionedIn = NotMentionedInNLC,
    .removeInstanceFrom = RemoveInstanceFromNLC,
    // A charge-expression capacitor stays.
    .keptWhenDangling = [](sCKTcircuit* ckt, sGENinstance* inst) {
        // IsNotNLC is true for an instance it cannot find in the circuit's NLC list, so the
        // negation keeps exactly the listed ones.
        return !IsNotNLC(ckt, inst);
    },
};

}  // namespace SPICE_NS
