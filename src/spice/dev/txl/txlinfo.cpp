// The single lossy line's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/txl/txldefs.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Builds the lossy line's descriptor at compile time from the shared lossy-line template, then
// registers it with its card parser and timestep query.
constinit sDeviceInfo TXLinfo = [] {
    sDeviceInfo info = LossyLineInfo<sTXLinstance, sTXLmodel>(
        TXLpTable, TXLmPTable, TXLparam, TXLmParam, TXLload, TXLacLoad, TXLsetup, TXLdestroy);
    // The shared descriptor leaves trunc and accept null; without them nothing would limit the
    // step by waveform bend or set breakpoints at corner arrivals.
    info.trunc = TXLtrunc;
    info.accept = TXLaccept;
    return info;
}();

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
