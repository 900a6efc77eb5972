// The level-3 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

sDeviceInfo MOS3info = {
    .terminals = 4,
    .numInstanceParms = kMOSnumParms,
    .instanceParms = MOS3pTable.data(),
    .numModelParms = kMOS3numModParms,
    .modelParms = MOS3mPTable.data(),
    .nonlinear = MOSnonlinear,
    .param = MOS3param,
    .mParam = MOS3mParam,
    .load = MOS3load,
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

const sDEVfamily MOS3family = {
    .name = "Mos3",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &MOS3info,
    .countedTerminals = 6,
    .clearOffDirective = MOS3clearOffDirective,
    .dumpOpPoint = DumpMOS3opPoint,
};

}  // namespace SPICE_NS
