// The level-6 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/mos6/mos6defs.h"

namespace SPICE_NS {

// Describes the level-6 device to the simulator: a descriptor gathers its parameter tables and
// functions, and a family record ties that descriptor to the M card letter and the threaded load.
// Null entries stand for operations the device does not supply, such as the .ac load, noise and
// energy. The power list pairs the drain, gate and bulk currents with voltages taken against the
// source, so the source current, whose voltage there is zero, adds no term.
sDeviceInfo MOS6info = {
    .terminals = 4,
    .numInstanceParms = kMOS6numParms,
    .instanceParms = MOS6pTable.data(),
    .numModelParms = kMOS6numModParms,
    .modelParms = MOS6mPTable.data(),
    .nonlinear = MOS6nonlinear,
    .param = MOS6param,
    .mParam = MOS6mParam,
    .load = MOS6load,
    .setup = MOS6setup,
    .temp = MOS6temp,
    .trunc = MOS6trunc,
    .findBr = nullptr,
    .acLoad = nullptr,
    .accept = nullptr,
    .destroy = MOS6destroy,
    .getic = MOS6getic,
    .convTest = MOS6convTest,
    .noise = nullptr,
    .energy = nullptr,
    .currentSense = {{MOS6_id, "Id(%s)"}, {MOS6_ig, "Ig(%s)"}, {MOS6_ib, "Ib(%s)"},
                     {MOS6_is, "Is(%s)"}},
    .ports = {{MOS6_id, nullptr, "Id(%s)", MOS6_vds, "Vds(%s)"},
              {MOS6_ig, nullptr, "Ig(%s)", MOS6_vgs, "Vgs(%s)"},
              {MOS6_ib, nullptr, "Ib(%s)", MOS6_vbs, "Vbs(%s)"},
              {MOS6_is, nullptr, "Is(%s)", nullptr, ""}},
    .power = {{MOS6_id, MOS6_vds}, {MOS6_ig, MOS6_vgs}, {MOS6_ib, MOS6_vbs}},
    .instanceSize = int(sizeof(sMOS6instance)),
    .modelSize = int(sizeof(sMOS6model)),
};

// M cards are parsed by the level-1 MOSFET's parser, which serves every MOSFET kind.
const sDEVfamily MOS6family = {
    .name = "Mos6",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &MOS6info,
    .clearOffDirective = MOS6clearOffDirective,
};

}  // namespace SPICE_NS
