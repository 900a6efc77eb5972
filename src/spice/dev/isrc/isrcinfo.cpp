// The current source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/isrc/isrcdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Binds the current source's functions, parameter table and record sizes into the two records
// through which the simulator reaches this device. Null entries mark what the source does without:
// model parameters, a branch equation, a convergence test and noise. The descriptor carries the
// per-analysis calls, while the family record below it adds parsing, the circuit-wide checks and
// the AC services. Its last entry compares the installed AC load with ISRCacLoad, so it answers
// false once another function is put in that slot.
sDeviceInfo ISRCinfo = {
    .terminals = 2,
    .numInstanceParms = kISRCnumParms,
    .instanceParms = ISRCpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = ISRCparam,
    .mParam = nullptr,
    .load = ISRCload,
    .setup = ISRCsetup,
    .temp = ISRCtemp,
    .trunc = ISRCtrunc,
    .findBr = nullptr,
    .acLoad = ISRCacLoad,
    .accept = ISRCaccept,
    .destroy = ISRCdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{ISRCcurrentSense, "I(%s)"}},
    .ports = {{ISRCcurrent, ISRCcplxCurrent, "I(%s)", ISRCvoltage, "V(%s)"}},
    .power = {{ISRCcurrent, ISRCvoltage}},
    .instanceSize = int(sizeof(sISRCinstance)),
    .modelSize = int(sizeof(sISRCmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily ISRCfamily = {
    .name = "Isource",
    .letters = "I",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "current source",
    .info = &ISRCinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument of the callback goes unused.
        return INP2I(ckt, tab, card);
    },
    .notOKwithUIC = IsourcesNotOKwithUIC,
    .flagLoads = FlagLoads,
    .checkDangling = CheckForDanglingISRCs,
    .ask = ISRCask,
    .clearAcExcitation = ISRCclearAcExcitation,
    .acStimulus = ISRCacSourceFound,
    .portNets = ISRCportNets,
    .acLoadPairs = [] { return DEVices[DEV_ISRC]->acLoad == ISRCacLoad; },
};

}  // namespace SPICE_NS
