// The capacitor's device descriptor.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

sDeviceInfo CAPinfo = {
    .terminals = 2,
    .numInstanceParms = kCAPnumParms,
    .instanceParms = CAPpTable.data(),
    .numModelParms = kCAPnumModParms,
    .modelParms = CAPmPTable.data(),
    .nonlinear = nullptr,
    .param = CAPparam,
    .mParam = CAPmParam,
    .load = CAPload,
    .setup = CAPsetup,
    .temp = CAPtemp,
    .trunc = CAPtrunc,
    .findBr = nullptr,
    .acLoad = CAPacLoad,
    .accept = nullptr,
    .destroy = CAPdestroy,
    .getic = CAPgetic,
    .convTest = nullptr,
    .noise = CAPnoise,
    .energy = CAPenergy,
    .currentSense = {{CAPcurrentSense, "I(%s)"}},
    .ports = {{CAPcurrent, CAPcplxCurrent, "I(%s)", CAPvoltage, "V(%s)"}},
    .power = {{CAPiserLoss, CAPvserLoss}, {CAPiparLoss, CAPvoltage}},
    .instanceSize = int(sizeof(sCAPinstance)),
    .modelSize = int(sizeof(sCAPmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily CAPfamily = {
    .name = "Capacitor",
    .letters = "C",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "capacitor",
    .info = &CAPinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2C(ckt, tab, card);
    },
    .lateNodes = 2,
};

}  // namespace SPICE_NS
