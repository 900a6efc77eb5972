// The BSIM3 device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim3/bsim3defs.h"

namespace SPICE_NS {

// Ties the BSIM3 functions, parameter tables and probe names to the simulator through two
// constant-initialized records. The family record points to the descriptor, which stays writable
// because it is constinit but not const. The source is the reference of the three port voltages,
// so its port has no voltage and it has no power pair.
constinit sDeviceInfo B3info = {
    .terminals = 4,
    .numInstanceParms = kB3numInstanceParms,
    .instanceParms = BSIM3pTable,
    .numModelParms = kB3numModelParms,
    .modelParms = BSIM3mPTable,
    .nonlinear = BSIM3nonlinear,
    .param = BSIM3param,
    .mParam = BSIM3mParam,
    .load = BSIM3load,
    .setup = BSIM3setup,
    .temp = BSIM3temp,
    .trunc = BSIM3trunc,
    .findBr = nullptr,
    .acLoad = BSIM3acLoad,
    .accept = BSIM3accept,
    .destroy = BSIM3destroy,
    .getic = BSIM3getic,
    .convTest = BSIM3convTest,
    .noise = BSIM3noise,
    .energy = nullptr,
    .currentSense = {{B3_id, "Id(%s)"}, {B3_ig, "Ig(%s)"}, {B3_ib, "Ib(%s)"}, {B3_is, "Is(%s)"}},
    .ports = {{B3_id, B3_cplxId, "Id(%s)", B3_vds, "Vds(%s)"},
              {B3_ig, B3_cplxIg, "Ig(%s)", B3_vgs, "Vgs(%s)"},
              {B3_ib, B3_cplxIb, "Ib(%s)", B3_vbs, "Vbs(%s)"},
              {B3_is, B3_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{B3_id, B3_vds}, {B3_ig, B3_vgs}, {B3_ib, B3_vbs}},
    .instanceSize = int(sizeof(sBSIM3instance)),
    .modelSize = int(sizeof(sBSIM3model)),
};

// The instance letter and thread-aware load mode belong to the family, while per-device entry
// points are reached through info. B3info must therefore have static storage.
constinit const sDEVfamily B3family = {
    .name = "BSIM3",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B3info,
    .clearOffDirective = BSIM3clearOffDirective,
    .dumpOpPoint = DumpBSIM3opPoint,
};

}  // namespace SPICE_NS
