// The BSIM4 device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim4/bsim4defs.h"

namespace SPICE_NS {

// Initialised at compile time, so it doesn't depend on the order in which other static objects are
// constructed. Designated initialisers must stay in the member order of sDeviceInfo. Voltages are
// referred to the source, which is why the source port has no voltage and the power list needs
// only the drain, gate and bulk pairs.
constinit sDeviceInfo B4info = {
    .terminals = 4,
    .numInstanceParms = kB4numInstanceParms,
    .instanceParms = BSIM4pTable,
    .numModelParms = kB4numModelParms,
    .modelParms = BSIM4mPTable,
    .nonlinear = BSIM4nonlinear,
    .param = BSIM4param,
    .mParam = BSIM4mParam,
    .load = BSIM4load,
    .setup = BSIM4setup,
    .temp = BSIM4temp,
    .trunc = BSIM4trunc,
    .findBr = nullptr,
    .acLoad = BSIM4acLoad,
    .accept = BSIM4accept,
    .destroy = BSIM4destroy,
    .getic = BSIM4getic,
    .convTest = BSIM4convTest,
    .noise = BSIM4noise,
    .energy = nullptr,
    .currentSense = {{B4_id, "Id(%s)"}, {B4_ig, "Ig(%s)"}, {B4_ib, "Ib(%s)"}, {B4_is, "Is(%s)"}},
    .ports = {{B4_id, B4_cplxId, "Id(%s)", B4_vds, "Vds(%s)"},
              {B4_ig, B4_cplxIg, "Ig(%s)", B4_vgs, "Vgs(%s)"},
              {B4_ib, B4_cplxIb, "Ib(%s)", B4_vbs, "Vbs(%s)"},
              {B4_is, B4_cplxIs, "Is(%s)", nullptr, ""}},
    .power = {{B4_id, B4_vds}, {B4_ig, B4_vgs}, {B4_ib, B4_vbs}},
    .instanceSize = int(sizeof(sBSIM4instance)),
    .modelSize = int(sizeof(sBSIM4model)),
};

// Holds the address of B4info, a constant expression because that object has static storage. The
// terminal count appears in both and has to be changed in both.
constinit const sDEVfamily B4family = {
    .name = "BSIM4",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B4info,
    .clearOffDirective = BSIM4clearOffDirective,
    .dumpOpPoint = DumpBSIM4opPoint,
    .copyModel = BSIM4copyModel,
};

}  // namespace SPICE_NS
