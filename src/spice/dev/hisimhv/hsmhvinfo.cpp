// The HiSIM-HV device descriptor: its four terminal currents and three terminal voltages
// for the device columns, saves, plots and expressions, as the other MOSFET families have.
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
    .currentSense = {{HSMHV_id, "Id(%s)"}, {HSMHV_ig, "Ig(%s)"}, {HSMHV_ib, "Ib(%s)"},
                     {HSMHV_is, "Is(%s)"}},
    .ports = {{HSMHV_id, nullptr, "Id(%s)", HSMHV_vds, "Vds(%s)"},
              {HSMHV_ig, nullptr, "Ig(%s)", HSMHV_vgs, "Vgs(%s)"},
              {HSMHV_ib, nullptr, "Ib(%s)", HSMHV_vbs, "Vbs(%s)"},
              {HSMHV_is, nullptr, "Is(%s)", nullptr, ""}},
    .power = {{HSMHV_id, HSMHV_vds}, {HSMHV_ig, HSMHV_vgs}, {HSMHV_ib, HSMHV_vbs}},
    .instanceSize = int(sizeof(sHSMHVinstance)),
    .modelSize = int(sizeof(sHSMHVmodel)),
};

// M cards of level 73; the family is loaded on the simulation thread alone. The substrate and
// temperature nodes count as connections, so a network on either is not taken for dangling.
constinit const sDEVfamily HiSIMHVfamily = {
    .name = "HiSIMHV",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadSingle,
    .cardNoun = "MOSFET",
    .info = &HSMHVinfo,
    .countedTerminals = 6,
    .searchedTerminals = 6,
};

}  // namespace SPICE_NS
