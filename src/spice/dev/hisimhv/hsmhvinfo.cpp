// The HiSIM-HV device descriptor. It names four terminal currents and three voltages but
// gives no function for them: a HiSIM-HV device offers no current, voltage or power to a
// save, a plot or an expression.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"

namespace SPICE_NS {

constinit sDeviceInfo HSMHVinfo = {
    .terminals = 4,
    .numInstanceParms = kHVnumInstanceParms,
    .instanceParms = HSMHVpTable,
    .numModelParms = kHVnumModelParms,
    .modelParms = HSMHVmPTable,
    .nonlinear = HSMHVnonlinear,
    .param = HSMHVparam,
    .mParam = HSMHVmParam,
    .load = HSMHVload,
    .setup = HSMHVsetup,
    .temp = HSMHVtemp,
    .trunc = HSMHVtrunc,
    .findBr = nullptr,
    .acLoad = HSMHVacLoad,
    .accept = nullptr,
    .destroy = HSMHVdestroy,
    .getic = HSMHVgetic,
    .convTest = HSMHVconvTest,
    .noise = HSMHVnoise,
    .energy = nullptr,
    .currentSense = {{nullptr, "Id(%s)"}, {nullptr, "Ig(%s)"}, {nullptr, "Ib(%s)"},
                     {nullptr, "Is(%s)"}},
    .ports = {{nullptr, nullptr, "Id(%s)", nullptr, "Vds(%s)"},
              {nullptr, nullptr, "Ig(%s)", nullptr, "Vgs(%s)"},
              {nullptr, nullptr, "Ib(%s)", nullptr, "Vbs(%s)"},
              {nullptr, nullptr, "Is(%s)", nullptr, ""}},
    .power = {},
    .instanceSize = int(sizeof(sHSMHVinstance)),
    .modelSize = int(sizeof(sHSMHVmodel)),
};

// M cards of level 73; the family is loaded on the simulation thread alone.
constinit const sDEVfamily HiSIMHVfamily = {
    .name = "HiSIMHV",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadSingle,
    .cardNoun = "MOSFET",
    .info = &HSMHVinfo,
};

}  // namespace SPICE_NS
