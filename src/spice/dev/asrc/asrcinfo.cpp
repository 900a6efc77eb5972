// The behavioral source's device descriptor.
#include "spice/precision.h"

#include "spice/dev/asrc/asrcdefs.h"

namespace SPICE_NS {

sDeviceInfo ASRCinfo = {
    .terminals = 2,
    .numInstanceParms = kASRCnumParms,
    .instanceParms = ASRCpTable.data(),
    .numModelParms = 0,
    .modelParms = nullptr,
    .nonlinear = ASRCnonlinear,
    .param = ASRCparam,
    .mParam = nullptr,
    .load = ASRCload,
    .setup = ASRCsetup,
    .temp = nullptr,
    .trunc = nullptr,
    .findBr = ASRCfindBr,
    .acLoad = ASRCacLoad,
    .accept = ASRCaccept,
    .destroy = ASRCdestroy,
    .getic = nullptr,
    .convTest = ASRCconvTest,
    .noise = ASRCnoise,
    .energy = nullptr,
    .currentSense = {{ASRCcurrent, "I(%s)"}},
    .ports = {{ASRCcurrent, ASRCcmplxCurrent, "I(%s)", ASRCvoltage, "V(%s)"}},
    .power = {{ASRCcurrent, ASRCvoltage}},
    .instanceSize = int(sizeof(sASRCinstance)),
    .modelSize = int(sizeof(sASRCmodel)),
};

}  // namespace SPICE_NS
