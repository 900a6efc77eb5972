// The voltage source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Ties the voltage source to the simulator through two records. The descriptor gives the
// operations, output senses and record sizes. The registration points at the descriptor and adds
// the parser and the services the analyses ask for. V models carry no parameters, hence the null
// model table and setter. Current, port and power outputs share VSRCcurrent and its sign, so a
// source delivering energy shows negative power.
sDeviceInfo VSRCinfo = {
    .terminals = 2,
    .numInstanceParms = kVSRCnumParms,
    .instanceParms = VSRCpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = VSRCparam,
    .mParam = nullptr,
    .load = VSRCload,
    .setup = VSRCsetup,
    .temp = VSRCtemp,
    .trunc = VSRCtrunc,
    .findBr = VSRCfindBr,
    .acLoad = VSRCacLoad,
    .accept = VSRCaccept,
    .destroy = VSRCdestroy,
    .getic = nullptr,
    .convTest = VSRCconvTest,
    .noise = VSRCnoise,
    .energy = nullptr,
    .currentSense = {{VSRCcurrent, "I(%s)"}},
    .ports = {{VSRCcurrent, VSRCcplxCurrent, "I(%s)", VSRCvoltage, "V(%s)"}},
    .power = {{VSRCcurrent, VSRCvoltage}},
    .instanceSize = int(sizeof(sVSRCinstance)),
    .modelSize = int(sizeof(sVSRCmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily VSRCfamily = {
    .name = "Vsource",
    .letters = "V",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "voltage source",
    .info = &VSRCinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The callback's node argument has no use for a V card, so the lambda drops it.
        return INP2V(ckt, tab, card);
    },
    .lateNodes = 2,
    .notMentionedIn = NotMentionedInVSRC,
    .removeInstanceFrom = RemoveInstanceFromVSRC,
    .notOKwithUIC = VsourcesNotOKwithUIC,
    .ask = VSRCask,
    .clearAcExcitation = VSRCclearAcExcitation,
    .acStimulus = VSRCacSourceFound,
    .nortonPort = NortonEquivUsed,
    .acLoadPairs = [] { return DEVices[DEV_VSRC]->acLoad == VSRCacLoad; },
};

}  // namespace SPICE_NS
