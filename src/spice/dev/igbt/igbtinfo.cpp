// The IGBT's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/igbt/igbtdefs.h"

namespace SPICE_NS {

sDeviceInfo IGBTinfo = {
    .terminals = 3,
    .numInstanceParms = kIGBTnumParms,
    .instanceParms = IGBTpTable.data(),
    .numModelParms = kIGBTnumModParms,
    .modelParms = IGBTmPTable.data(),
    .nonlinear = IGBTnonlinear,
    .param = IGBTparam,
    .mParam = IGBTmParam,
    .load = nullptr,
    .setup = IGBTsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = nullptr,
    .destroy = IGBTdestroy,
    .getic = nullptr,
    .convTest = nullptr,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{IGBT_ic, "Id(%s)"}, {IGBT_ig, "Ig(%s)"}, {IGBT_ie, "Is(%s)"}},
    .ports = {{IGBT_ic, IGBT_cplxIc, "Id(%s)", IGBT_vce, "Vds(%s)"},
              {IGBT_ig, IGBT_cplxIg, "Ig(%s)", IGBT_vge, "Vgs(%s)"},
              {IGBT_ie, IGBT_cplxIe, "Is(%s)", nullptr, ""}},
    .power = {{IGBT_ic, IGBT_vce}, {IGBT_ig, IGBT_vge}},
    .instanceSize = int(sizeof(sIGBTinstance)),
    .modelSize = int(sizeof(sIGBTmodel)),
};

// No card letter and no name of its own: its cards are Z cards naming an IGBT model, parsed
// by the MESFET's parser; its setup turns it into other devices, so it is in no load list.
const sDEVfamily IGBTfamily = {
    .name = "",
    .letters = "",
    .terminals = 3,
    .load = kDEVloadNone,
    .cardNoun = "MESFET and IGBT",
    .info = &IGBTinfo,
};

}  // namespace SPICE_NS
