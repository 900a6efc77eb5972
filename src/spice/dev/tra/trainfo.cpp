// The lossless line's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/tra/tradefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Describes the lossless line to the simulator in two records: a descriptor with the parameter
// table, sizes and callbacks, and a family entry that points to it and adds the card parser and
// the delay query. Only the table's address is taken, so it need not be initialised before this
// descriptor. The last two ports report a current without a voltage, and power pairs the first two
// alone.
sDeviceInfo TRAinfo = {
    .terminals = 4,
    .numInstanceParms = kTRAnumParms,
    .instanceParms = TRApTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = nullptr,
    .param = TRAparam,
    .mParam = nullptr,
    .load = TRAload,
    .setup = TRAsetup,
    .temp = TRAtemp,
    .trunc = TRAtrunc,
    .findBr = nullptr,
    .acLoad = TRAacLoad,
    .accept = TRAaccept,
    .destroy = TRAdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {{TRAcurrent1, TRAcplxCurrent1, "Ia(%s)", TRAvoltage1, "V1(%s)"},
              {TRAcurrent2, TRAcplxCurrent2, "Ib(%s)", TRAvoltage2, "V2(%s)"},
              {TRAcurrent1ret, TRAcplxCurrent1ret, "Ic(%s)", nullptr, nullptr},
              {TRAcurrent2ret, TRAcplxCurrent2ret, "Id(%s)", nullptr, nullptr}},
    .power = {{TRAcurrent1, TRAvoltage1}, {TRAcurrent2, TRAvoltage2}},
    .instanceSize = int(sizeof(sTRAinstance)),
    .modelSize = int(sizeof(sTRAmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily TRAfamily = {
    .name = "Tranline",
    .letters = "T",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "lossless transmission line",
    .info = &TRAinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument stays unnamed because INP2T is passed only the circuit, tables and
        // card.
        return INP2T(ckt, tab, card);
    },
    .shortestDelay = ShortestTRAdelay,
};

}  // namespace SPICE_NS
