// BSIM1's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim1/b1defs.h"

namespace SPICE_NS {

sDeviceInfo B1info = {
    .terminals = 4,
    .numInstanceParms = kB1numParms,
    .instanceParms = B1pTable.data(),
    .numModelParms = kB1numModParms,
    .modelParms = B1mPTable.data(),
    .nonlinear = B1nonlinear,
    .param = B1param,
    .mParam = B1mParam,
    .load = B1load,
    .setup = B1setup,
    .temp = B1temp,
    .trunc = B1trunc,
    .findBr = nullptr,
    .acLoad = B1acLoad,
    .accept = nullptr,
    .destroy = B1destroy,
    .getic = B1getic,
    .convTest = B1convTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{B1_id, "Id(%s)"}, {B1_ig, "Ig(%s)"}, {B1_ib, "Ib(%s)"},
                     {B1_is, "Is(%s)"}},
    .ports = {{B1_id, nullptr, "Id(%s)", B1_vds, "Vds(%s)"},
              {B1_ig, nullptr, "Ig(%s)", B1_vgs, "Vgs(%s)"},
              {B1_ib, nullptr, "Ib(%s)", B1_vbs, "Vbs(%s)"},
              {B1_is, nullptr, "Is(%s)", nullptr, ""}},
    .power = {{B1_id, B1_vds}, {B1_ig, B1_vgs}, {B1_ib, B1_vbs}},
    .instanceSize = int(sizeof(sBSIM1instance)),
    .modelSize = int(sizeof(sBSIM1model)),
};

// M cards are parsed by the level-1 MOSFET's parser, which serves every MOSFET kind.
const sDEVfamily B1family = {
    .name = "BSIM1",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B1info,
    .clearOffDirective = BSIM1clearOffDirective,
};

}  // namespace SPICE_NS
