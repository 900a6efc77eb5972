// The level-2 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

sDeviceInfo MOS2info = {
    .terminals = 4,
    .numInstanceParms = kMOSnumParms,
    .instanceParms = MOS2pTable.data(),
    .numModelParms = kMOS2numModParms,
    .modelParms = MOS2mPTable.data(),
    .nonlinear = MOSnonlinear,
    .param = MOS2param,
    .mParam = MOS2mParam,
    .load = MOS2load,
    .setup = MOSsetup,
    .temp = MOStemp,
    .trunc = MOStrunc,
    .findBr = nullptr,
    .acLoad = MOSacLoad,
    .accept = nullptr,
    .destroy = MOSdestroy,
    .getic = MOSgetic,
    .convTest = MOSconvTest,
    .noise = MOSnoise,
    .energy = nullptr,
    .currentSense = {{MOS_id, "Id(%s)"}, {MOS_ig, "Ig(%s)"}, {MOS_ib, "Ib(%s)"},
                     {MOS_is, "Is(%s)"}},
    .ports = {{MOSport_id, MOS_cplxId, "Id(%s)", MOS_vds, "Vds(%s)"},
              {MOSport_ig, MOS_cplxIg, "Ig(%s)", MOS_vgs, "Vgs(%s)"},
              {MOSport_ib, MOS_cplxIb, "Ib(%s)", MOS_vbs, "Vbs(%s)"},
              {MOSport_is, MOS_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{MOSport_id, MOS_vds}, {MOSport_ig, MOS_vgs}, {MOSport_ib, MOS_vbs}},
    .instanceSize = int(sizeof(sMOSinstance)),
    .modelSize = int(sizeof(sMOSmodel)),
};

const sDEVfamily MOS2family = {
    .name = "Mos2",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &MOS2info,
    .countedTerminals = 6,
    .clearOffDirective = MOS2clearOffDirective,
    .dumpOpPoint = DumpMOS2opPoint,
};

}  // namespace SPICE_NS
