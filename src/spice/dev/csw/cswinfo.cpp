// The current-controlled switch's device descriptor.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// The null entries are steps the switch does without: it has no temperature pass, no truncation
// bound on the time step and no convergence test of its own. A state change is reported from
// within CSWload through CKTnoncon instead. The sizes are those of the derived records, because
// the hooks cast the generic pointers to them.
sDeviceInfo CSWinfo = {
    .terminals = 2,
    .numInstanceParms = kCSWnumParms,
    .instanceParms = CSWpTable.data(),
    .numModelParms = kCSWnumModParms,
    .modelParms = CSWmPTable.data(),
    .nonlinear = CSWnonlinear,
    .param = CSWparam,
    .mParam = CSWmParam,
    .load = CSWload,
    .setup = CSWsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = CSWacLoad,
    .accept = nullptr,
    .destroy = CSWdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = CSWnoise,
    .energy = nullptr,
    .currentSense = {{CSWcurrentSense, "I(%s)"}},
    .ports = {{CSWcurrent, CSWcplxCurrent, "I(%s)", CSWvoltage, "V(%s)"}},
    .power = {{CSWcurrent, CSWvoltage}},
    .instanceSize = int(sizeof(sCSWinstance)),
    .modelSize = int(sizeof(sCSWmodel)),
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily CSWfamily = {
    .name = "CSwitch",
    .letters = "W",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "current-controlled switch",
    .info = &CSWinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // INP2W needs no fourth argument, so the node goes unnamed.
        return INP2W(ckt, tab, card);
    },
    .clearOffDirective = CSWclearOnDirective,
};

}  // namespace SPICE_NS
