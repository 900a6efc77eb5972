// The bipolar transistor's device descriptor: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bjt/bjtdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Binds the bipolar transistor's functions, parameter tables and struct sizes into one
// constant-like record, which the family registration below points to, so a caller holding the
// registration reaches load, setup and the rest through function pointers. Each parameter table
// goes in as a pointer with a separate count, and the two must agree. The null findBr and energy
// entries mark operations this device does not supply. Ports pair a current with a voltage named
// against the emitter, so the emitter's own row has none. C++ requires these designated
// initializers to keep the members' declaration order.
sDeviceInfo BJTinfo = {
    .terminals = 4,
    .numInstanceParms = kBJTnumParms,
    .instanceParms = BJTpTable.data(),
    .numModelParms = kBJTnumModParms,
    .modelParms = BJTmPTable.data(),
    .nonlinear = BJTnonlinear,
    .param = BJTparam,
    .mParam = BJTmParam,
    .load = BJTload,
    .setup = BJTsetup,
    .temp = BJTtemp,
    .trunc = BJTtrunc,
    .findBr = nullptr,
    .acLoad = BJTacLoad,
    .accept = BJTaccept,
    .destroy = BJTdestroy,
    .getic = BJTgetic,
    .convTest = BJTconvTest,
    .noise = BJTnoise,
    .energy = nullptr,
    .currentSense = {{BJT_iSenseC, "Ic(%s)"},
                     {BJT_iSenseB, "Ib(%s)"},
                     {BJT_iSenseS, "Is(%s)"},
                     {BJT_iSenseE, "Ie(%s)"}},
    .ports = {{BJT_ic, BJT_cplxIc, "Ic(%s)", BJT_vce, "Vce(%s)"},
              {BJT_ib, BJT_cplxIb, "Ib(%s)", BJT_vbe, "Vbe(%s)"},
              {BJT_is, BJT_cplxIs, "Is(%s)", BJT_vse, "Vse(%s)"},
              {BJT_ie, BJT_cplxIe, "Ie(%s)", nullptr, nullptr}},
    .power = {{BJT_ic, BJT_vce}, {BJT_ib, BJT_vbe}},
    .instanceSize = int(sizeof(sBJTinstance)),
    .modelSize = int(sizeof(sBJTmodel)),
};

// The family's registration (ckt/devfamily.h). Q cards of VBIC and Mextram models are parsed
// here too.
const sDEVfamily BJTfamily = {
    .name = "BJT",
    .letters = "Q",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "bipolar transistor",
    .info = &BJTinfo,
    .parse = INP2Q,
    .clearOffDirective = BJTclearOffDirective,
    .dumpOpPoint = DumpBJTopPoint,
};

}  // namespace SPICE_NS
