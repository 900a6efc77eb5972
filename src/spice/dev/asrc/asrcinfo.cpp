// The behavioral source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/asrc/asrcdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Connects the behavioral source to the simulator through two tables. The device descriptor holds
// the entry points for load, setup, AC, noise and convergence, and the family record points to it
// and adds the card parser and the circuit-wide hooks. Null entries are services the source does
// not supply, such as a temperature update or a truncation estimate. The same current function
// serves the sense label, the port and the power product, so its sign must suit all three.
sDeviceInfo ASRCinfo = {
    .terminals = 2,
    .numInstanceParms = kASRCnumParms,
    .instanceParms = ASRCpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = ASRCnonlinear,
    .param = ASRCparam,
    .mParam = nullptr,
    .load = ASRCload,
    .setup = ASRCsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = ASRCfindBr,
    .acLoad = ASRCacLoad,
    .accept = ASRCaccept,
    .destroy = ASRCdestroy,
    .getic = nullptr,
    .convTest = ASRCconvTest,
    .noise = ASRCnoise,
    .energy = nullptr,
    .currentSense = {{ASRCcurrent, "I(%s)"}},
    .ports = {{ASRCcurrent, ASRCcmplxCurrent, "I(%s)", ASRCvoltage, "V(%s)"}},
    .power = {{ASRCcurrent, ASRCvoltage}},
    .instanceSize = int(sizeof(sASRCinstance)),
    .modelSize = int(sizeof(sASRCmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily ASRCfamily = {
    .name = "ASRC",
    .letters = "B",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "behavioral source",
    .info = &ASRCinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument is left unnamed because INP2B works from the circuit, tables and card
        // alone.
        return INP2B(ckt, tab, card);
    },
    .lateNodes = 2,
    .notMentionedIn = NotMentionedInASRC,
    .removeInstanceFrom = RemoveInstanceFromASRCs,
    .notOKwithUIC = BsourcesNotOKwithUIC,
    .settleNames = FixupASRCnames,
    .checkDangling = CheckForDanglingCurrentASRCs,
    .prepareRun = FindMaxVaraiblesForAlloca,
    .keepHistory = ASRCbookkeep,
};

}  // namespace SPICE_NS
