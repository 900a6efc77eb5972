// The junction diode's device descriptor: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/dio/diodefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Ties the diode's separate routines and parameter tables into two static records: the family
// record points to the device descriptor, whose entries are the functions to call. Each parameter
// count must match the table beside it, since the table is passed as a bare pointer. The threaded
// load kind goes with DIOload, which stamps through the thread state it is given. Designated
// initializers must keep the order in which the struct declares its fields.
sDeviceInfo DIOinfo = {
    .terminals = 2,
    .numInstanceParms = kDIOnumParms,
    .instanceParms = DIOpTable.data(),
    .numModelParms = kDIOnumModParms,
    .modelParms = DIOmPTable.data(),
    .nonlinear = DIOnonlinear,
    .param = DIOparam,
    .mParam = DIOmParam,
    .load = DIOload,
    .setup = DIOsetup,
    .temp = DIOtemp,
    .trunc = DIOtrunc,
    .findBr = nullptr,
    .acLoad = DIOacLoad,
    .accept = DIOaccept,
    .destroy = DIOdestroy,
    .getic = DIOgetic,
    .convTest = DIOconvTest,
    .noise = DIOnoise,
    .energy = nullptr,
    .currentSense = {{DIOCurrentSense, "I(%s)"}},
    .ports = {{DIOCurrent, DIOcplxCurrent, "I(%s)", DIOstate, "V(%s)"}},
    .power = {{DIOCurrent, DIOstate}},
    .instanceSize = int(sizeof(sDIOinstance)),
    .modelSize = int(sizeof(sDIOmodel)),
};

// The family's registration (ckt/devfamily.h). D cards of Fowler-Nordheim models are parsed
// here too.
const sDEVfamily DIOfamily = {
    .name = "Diode",
    .letters = "D",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "diode",
    .info = &DIOinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The unnamed node argument is dropped here, as INP2D takes only the circuit, the tables
        // and the card.
        return INP2D(ckt, tab, card);
    },
    .dumpOpPoint = DumpDIOopPoint,
    .minTransitTime = MinNonZeroDiodeTransitTime,
    .checkRatings = DIOcheckRatings,
};

}  // namespace SPICE_NS
