// The lossy line's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/ltra/ltradefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Two tables describe the device to the simulator: this one gathers the parameter tables, analysis
// hooks and struct sizes, and the family record below points to it and adds the card parser and
// load mode. Hooks left null, such as the convergence test and noise, are ones the line does not
// supply. Designated initializers must keep the order in which the struct declares its fields.
sDeviceInfo LTRAinfo = {
    .terminals = 4,
    .numInstanceParms = kLTRAnumParms,
    .instanceParms = LTRApTable.data(),
    .numModelParms = kLTRAnumModelParms,
    .modelParms = LTRAmPTable.data(),
    .nonlinear = nullptr,
    .param = LTRAparam,
    .mParam = LTRAmParam,
    .load = LTRAload,
    .setup = LTRAsetup,
    .temp = LTRAtemp,
    .trunc = LTRAtrunc,
    .findBr = nullptr,
    .acLoad = LTRAacLoad,
    .accept = LTRAaccept,
    .destroy = LTRAdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {{LTRAcurrent1, LTRAcplxCurrent1, "Ia(%s)", nullptr, nullptr},
              {LTRAcurrent2, LTRAcplxCurrent2, "Ib(%s)", nullptr, nullptr},
              {LTRAcurrent1ret, LTRAcplxCurrent1ret, "Ic(%s)", nullptr, nullptr},
              {LTRAcurrent2ret, LTRAcplxCurrent2ret, "Id(%s)", nullptr, nullptr}},
    .power = {},
    .instanceSize = int(sizeof(sLTRAinstance)),
    .modelSize = int(sizeof(sLTRAmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily LTRAfamily = {
    .name = "LTRA",
    .letters = "O",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "lossy transmission line",
    .info = &LTRAinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // INP2O takes no node argument, so the wrapper drops the unnamed fourth parameter and
        // passes INP2O's result straight back.
        return INP2O(ckt, tab, card);
    },
    .shortestDelay = ShortestLTRAdelay,
    .noiseIgnored = LossyLineIncluded,
};

}  // namespace SPICE_NS
