// Stand-in descriptors of the device families that are not built yet.
//
// Each is weak: the family's own descriptor replaces it at link time. A stand-in has the
// family's terminal count, no parameters and only the default operations, so a circuit that
// names such a family can be built and set up but the family contributes nothing.
#include "spice/precision.h"

#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

#define CORVENA_PLACEHOLDER(name, terminals) \
    __attribute__((weak)) sDeviceInfo name = {terminals}

CORVENA_PLACEHOLDER(URCinfo, 3);
CORVENA_PLACEHOLDER(BJTinfo, 4);
CORVENA_PLACEHOLDER(VBICinfo, 4);
CORVENA_PLACEHOLDER(MEX504info, 4);
CORVENA_PLACEHOLDER(B1info, 4);
CORVENA_PLACEHOLDER(B2info, 4);
CORVENA_PLACEHOLDER(B3info, 4);
CORVENA_PLACEHOLDER(B4info, 4);
CORVENA_PLACEHOLDER(B3SOIinfo, 4);
CORVENA_PLACEHOLDER(EKVinfo, 4);
CORVENA_PLACEHOLDER(MOS1info, 4);
CORVENA_PLACEHOLDER(MOS2info, 4);
CORVENA_PLACEHOLDER(MOS3info, 4);
CORVENA_PLACEHOLDER(MOS6info, 4);
CORVENA_PLACEHOLDER(VDMOS1info, 3);
CORVENA_PLACEHOLDER(JFETinfo, 3);
CORVENA_PLACEHOLDER(LTRAinfo, 4);
CORVENA_PLACEHOLDER(MESinfo, 3);
CORVENA_PLACEHOLDER(TRAinfo, 4);
CORVENA_PLACEHOLDER(QZinfo, 8);
CORVENA_PLACEHOLDER(TXLinfo, 4);
CORVENA_PLACEHOLDER(CPLinfo, 4);
CORVENA_PLACEHOLDER(COSIMinfo, 32);
CORVENA_PLACEHOLDER(HiSIMHVinfo, 4);
CORVENA_PLACEHOLDER(IGBTinfo, 3);

#undef CORVENA_PLACEHOLDER

}  // namespace SPICE_NS
