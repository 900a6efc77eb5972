// The VBIC transistor's device descriptor: how the circuit core reaches the family.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/vbic/vbicdefs.h"

namespace SPICE_NS {

sDeviceInfo VBICinfo = {
    .terminals = 4,
    .numInstanceParms = kVBICnumParms,
    .instanceParms = VBICpTable.data(),
    .numModelParms = kVBICnumModParms,
    .modelParms = VBICmPTable.data(),
    .nonlinear = VBICnonlinear,
    .param = VBICparam,
    .mParam = VBICmParam,
    .load = VBICload,
    .setup = VBICsetup,
    .temp = VBICtemp,
    .trunc = VBICtrunc,
    .findBr = nullptr,
    .acLoad = VBICacLoad,
    .accept = VBICaccept,
    .destroy = VBICdestroy,
    .getic = VBICgetic,
    .convTest = VBICconvTest,
    .noise = VBICnoise,
    .energy = nullptr,
    .currentSense = {{VBIC_ic, "Ic(%s)"},
                     {VBIC_ib, "Ib(%s)"},
                     {VBIC_is, "Is(%s)"},
                     {VBIC_ie, "Ie(%s)"}},
    .ports = {{VBIC_ic, VBIC_cplxIc, "Ic(%s)", VBIC_vce, "Vce(%s)"},
              {VBIC_ib, VBIC_cplxIb, "Ib(%s)", VBIC_vbe, "Vbe(%s)"},
              {VBIC_is, VBIC_cplxIs, "Is(%s)", VBIC_vse, "Vse(%s)"},
              {VBIC_ie, VBIC_cplxIe, "Ie(%s)", nullptr, nullptr}},
    .power = {{VBIC_ic, VBIC_vce}, {VBIC_ib, VBIC_vbe}},
    .instanceSize = int(sizeof(sVBICinstance)),
    .modelSize = int(sizeof(sVBICmodel)),
};

// The family's registration (ckt/devfamily.h). Its Q cards are read by the bipolar
// transistor's parser, the first family of the letter.
const sDEVfamily VBICfamily = {
    .name = "VBIC",
    .letters = "Q",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "bipolar transistor",
    .info = &VBICinfo,
};

}  // namespace SPICE_NS
