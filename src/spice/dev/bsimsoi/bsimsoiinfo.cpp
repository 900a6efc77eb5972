// The BSIM-SOI device descriptor. The family's registration record follows once its load
// and stamps are built; until then its cards stop the run as a family not built yet.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"

namespace SPICE_NS {

constinit sDeviceInfo B3SOIinfo = {
    .terminals = 4,
    .numInstanceParms = kSOInumInstanceParms,
    .instanceParms = B3SOIpTable,
    .numModelParms = kSOInumModelParms,
    .modelParms = B3SOImPTable,
    .nonlinear = B3SOInonlinear,
    .param = B3SOIparam,
    .mParam = B3SOImParam,
    .load = B3SOIload,
    .setup = B3SOIsetup,
    .temp = B3SOItemp,
    .trunc = B3SOItrunc,
    .acLoad = B3SOIacLoad,
    .destroy = B3SOIdestroy,
    .getic = B3SOIgetic,
    .instanceSize = int(sizeof(sB3SOIinstance)),
    .modelSize = int(sizeof(sB3SOImodel)),
};

}  // namespace SPICE_NS
