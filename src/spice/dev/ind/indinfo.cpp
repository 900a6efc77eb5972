// The inductor's and the mutual inductance's device descriptors.
#include "spice/precision.h"

#include "spice/dev/ind/inddefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Fills the tables through which the simulator reaches the inductor and mutual-inductance code.
// Each sDeviceInfo holds the per-device callbacks and record sizes, and each sDEVfamily points to
// one of them and adds the parser and the hooks around setup and load. The two families are tied
// together: INDpreLoad also walks the mutual inductances, so they have no pre-load hook of their
// own.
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

// A null load does not mean the coupling is absent: INDpreLoad stamps it for DC and transient, and
// MUTacLoad does so for AC. There are no terminals because a mutual inductance acts on the branch
// rows of its two inductors.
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

// The family's registration (ckt/devfamily.h).
const sDEVfamily INDfamily = {
    .name = "Inductor",
    .letters = "L",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "inductor",
    .info = &INDinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2L(ckt, tab, card);
    },
    .lateNodes = 2,
    .notMentionedIn = NotMentionedInInductor,
    .removeInstanceFrom = RemoveInstanceFromInductor,
    .preSetup = INDsetup1,
    .preLoad = INDpreLoad,
    // A coupled inductor stays.
    .keptWhenDangling = [](sCKTcircuit* ckt, sGENinstance* inst) {
        // The answer is inverted: a coupled inductor yields true and is kept, since a mutual
        // inductance still refers to its record and branch.
        return !IsNotCoupled(ckt, inst);
    },
    .acLoadPairs = [] { return DEVices[DEV_IND]->acLoad == INDacLoad; },
};

// MUTsetup1 and the topology check are the hooks particular to this family.
const sDEVfamily MUTfamily = {
    .name = "mutual",
    .letters = "K",
    .terminals = 0,
    .load = kDEVloadThreaded,
    .cardNoun = "mutual inductance",
    .info = &MUTinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2K(ckt, tab, card);
    },
    .preSetup = MUTsetup1,
    .checkTopology = CheckForNonPhysicalXformers,
};

}  // namespace SPICE_NS
