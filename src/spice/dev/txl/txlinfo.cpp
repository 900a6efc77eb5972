// The single lossy line's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/txl/txldefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

sDeviceInfo TXLinfo = {
    .terminals = 4,
    .numInstanceParms = kTXLnumParms,
    .instanceParms = TXLpTable.data(),
    .numModelParms = kTXLnumModelParms,
    .modelParms = TXLmPTable.data(),
    .nonlinear = nullptr,
    .param = TXLparam,
    .mParam = TXLmParam,
    .load = TXLload,
    .setup = TXLsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = nullptr,
    .destroy = TXLdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {},
    .ports = {{nullptr, nullptr, "Ia(%s)", nullptr, "V1(%s)"},
              {nullptr, nullptr, "Ib(%s)", nullptr, "V2(%s)"},
              {nullptr, nullptr, "Ic(%s)", nullptr, nullptr},
              {nullptr, nullptr, "Id(%s)", nullptr, nullptr}},
    .power = {},
    .instanceSize = int(sizeof(sTXLinstance)),
    .modelSize = int(sizeof(sTXLmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily TXLfamily = {
    .name = "TransLine",
    .letters = "Y",
    .terminals = 4,
    .load = kDEVloadSingle,
    .cardNoun = "single lossy line",
    .info = &TXLinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2Y(ckt, tab, card);
    },
    .maxTimestep = maxTXLtimestep,
    .timestepNote = "TXL",
};

}  // namespace SPICE_NS
