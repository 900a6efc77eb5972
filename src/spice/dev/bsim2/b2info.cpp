// BSIM2's device descriptor and registration. The instance table and every operation after the
// evaluation are those BSIM1 and BSIM2 share.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim2/b2defs.h"

namespace SPICE_NS {

sDeviceInfo B2info = {
    .terminals = 4,
    .numInstanceParms = kB1numParms,
    .instanceParms = B1pTable.data(),
    .numModelParms = kB2numModParms,
    .modelParms = B2mPTable.data(),
    .nonlinear = B1nonlinear,
    .param = B1param,
    .mParam = B2mParam,
    .load = B2load,
    .setup = B2setup,
    .temp = B2temp,
    .trunc = B1trunc,
    .findBr = nullptr,
    .acLoad = B1acLoad,
    .accept = nullptr,
    .destroy = B2destroy,
    .getic = B1getic,
    .convTest = B1convTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{B1_id, "Id(%s)"}, {B1_ig, "Ig(%s)"}, {B1_ib, "Ib(%s)"},
                     {B1_is, "Is(%s)"}},
    .ports = {{B1_id, B2_cplxId, "Id(%s)", B1_vds, "Vds(%s)"},
              {B1_ig, nullptr, "Ig(%s)", B1_vgs, "Vgs(%s)"},
              {B1_ib, nullptr, "Ib(%s)", B1_vbs, "Vbs(%s)"},
              {B1_is, B2_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{B1_id, B1_vds}, {B1_ig, B1_vgs}, {B1_ib, B1_vbs}},
    .instanceSize = int(sizeof(sBSIM2instance)),
    .modelSize = int(sizeof(sBSIM2model)),
};

// M cards are parsed by the level-1 MOSFET's parser, which serves every MOSFET kind.
const sDEVfamily B2family = {
    .name = "BSIM2",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B2info,
    .clearOffDirective = BSIM2clearOffDirective,
};

}  // namespace SPICE_NS
