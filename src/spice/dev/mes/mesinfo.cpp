// The MESFET's device descriptor and registration: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/mes/mesdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Gives the circuit core its entry points to the MESFET and registers the family under the letter
// Z. Loading is threaded, and convTest is null because the load does its own convergence test.
// Currents are listed as drain, gate, source. The source port has no voltage, and power needs just
// two pairs, Id with Vds and Ig with Vgs, since both voltages are measured from the source.
sDeviceInfo MESinfo = {
    .terminals = 3,
    .numInstanceParms = kMESnumParms,
    .instanceParms = MESpTable.data(),
    .numModelParms = kMESnumModParms,
    .modelParms = MESmPTable.data(),
    .nonlinear = MESnonlinear,
    .param = MESparam,
    .mParam = MESmParam,
    .load = MESload,
    .setup = MESsetup,
    .temp = MEStemp,
    .trunc = MEStrunc,
    .findBr = nullptr,
    .acLoad = MESacLoad,
    .accept = nullptr,
    .destroy = MESdestroy,
    .getic = MESgetic,
    .convTest = nullptr,
    .noise = MESnoise,
    .energy = nullptr,
    .currentSense = {{MES_id, "Id(%s)"}, {MES_ig, "Ig(%s)"}, {MES_is, "Is(%s)"}},
    .ports = {{MES_id, MES_cplxId, "Id(%s)", MES_vds, "Vds(%s)"},
              {MES_ig, MES_cplxIg, "Ig(%s)", MES_vgs, "Vgs(%s)"},
              {MES_is, MES_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{MES_id, MES_vds}, {MES_ig, MES_vgs}},
    .instanceSize = int(sizeof(sMESinstance)),
    .modelSize = int(sizeof(sMESmodel)),
};

// The family's registration (ckt/devfamily.h). Z cards of IGBT models are parsed here too.
const sDEVfamily MESfamily = {
    .name = "MES",
    .letters = "Z",
    .terminals = 3,
    .load = kDEVloadThreaded,
    .cardNoun = "MESFET and IGBT",
    .info = &MESinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument of the parse hook is not needed by INP2Z and is dropped.
        return INP2Z(ckt, tab, card);
    },
    .clearOffDirective = MESclearOffDirective,
    .dumpOpPoint = DumpMESopPoint,
};

}  // namespace SPICE_NS
