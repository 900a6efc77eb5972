// The JFET's device descriptor and registration: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// The descriptor binds the parameter tables, the setters and the analysis functions of the family
// into one record, which the registration below it hands to the circuit core under the letter J.
// There is no separate convergence test because the load counts its own failures. Power is formed
// from two pairs, Id with Vds and Ig with Vgs, both voltages taken against the source, so the
// source current needs no voltage of its own.
sDeviceInfo JFETinfo = {
    .terminals = 3,
    .numInstanceParms = kJFETnumParms,
    .instanceParms = JFETpTable.data(),
    .numModelParms = kJFETnumModParms,
    .modelParms = JFETmPTable.data(),
    .nonlinear = JFETnonlinear,
    .param = JFETparam,
    .mParam = JFETmParam,
    .load = JFETload,
    .setup = JFETsetup,
    .temp = JFETtemp,
    .trunc = JFETtrunc,
    .findBr = nullptr,
    .acLoad = JFETacLoad,
    .accept = nullptr,
    .destroy = JFETdestroy,
    .getic = JFETgetic,
    .convTest = nullptr,
    .noise = JFETnoise,
    .energy = nullptr,
    .currentSense = {{JFET_id, "Id(%s)"}, {JFET_ig, "Ig(%s)"}, {JFET_is, "Is(%s)"}},
    .ports = {{JFET_id, JFET_cplxId, "Id(%s)", JFET_vds, "Vds(%s)"},
              {JFET_ig, JFET_cplxIg, "Ig(%s)", JFET_vgs, "Vgs(%s)"},
              {JFET_is, JFET_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{JFET_id, JFET_vds}, {JFET_ig, JFET_vgs}},
    .instanceSize = int(sizeof(sJFETinstance)),
    .modelSize = int(sizeof(sJFETmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily JFETfamily = {
    .name = "JFET",
    .letters = "J",
    .terminals = 3,
    .load = kDEVloadThreaded,
    .cardNoun = "JFET",
    .info = &JFETinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument is left unnamed and unused; the card parser's result is passed back as
        // it is.
        return INP2J(ckt, tab, card);
    },
    .clearOffDirective = JFETclearOffDirective,
    .dumpOpPoint = DumpJFETopPoint,
};

}  // namespace SPICE_NS
