// The vertical power MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/vdmos/vdmosdefs.h"

namespace SPICE_NS {

sDeviceInfo VDMOS1info = {
    .terminals = 3,
    .numInstanceParms = kVDMOS1numParms,
    .instanceParms = VDMOS1pTable.data(),
    .numModelParms = kVDMOS1numModParms,
    .modelParms = VDMOS1mPTable.data(),
    .nonlinear = VDMOS1nonlinear,
    .param = VDMOS1param,
    .mParam = VDMOS1mParam,
    .load = VDMOS1load,
    .setup = VDMOS1setup,
    .temp = VDMOS1temp,
    .trunc = VDMOS1trunc,
    .findBr = nullptr,
    .acLoad = VDMOS1acLoad,
    .accept = VDMOS1accept,
    .destroy = VDMOS1destroy,
    .getic = VDMOS1getic,
    .convTest = VDMOS1convTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{VDMOS1_id, "Id(%s)"}, {VDMOS1_ig, "Ig(%s)"}, {VDMOS1_is, "Is(%s)"}},
    .ports = {{VDMOS1_id, VDMOS1_cplxId, "Id(%s)", VDMOS1_vds, "Vds(%s)"},
              {VDMOS1_ig, VDMOS1_cplxIg, "Ig(%s)", VDMOS1_vgs, "Vgs(%s)"},
              {VDMOS1_is, VDMOS1_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{VDMOS1_id, VDMOS1_vds}, {VDMOS1_ig, VDMOS1_vgs}},
    .instanceSize = int(sizeof(sVDMOS1instance)),
    .modelSize = int(sizeof(sVDMOS1model)),
};

// M cards are parsed by the first built family of the letter (the level-1 MOSFET's parser
// serves vertical MOSFET models too).
const sDEVfamily VDMOS1family = {
    .name = "Vdmos1",
    .letters = "M",
    .terminals = 3,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &VDMOS1info,
    .countedTerminals = 4,
    .clearOffDirective = VDMOS1clearOffDirective,
    .dumpOpPoint = DumpVDMOS1opPoint,
};

}  // namespace SPICE_NS
