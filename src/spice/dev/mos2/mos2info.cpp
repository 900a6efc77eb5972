// The level-2 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/dev/mos1/mosinfo.h"

namespace SPICE_NS {

// Both objects are constant-initialized, so they are ready before any dynamic initializer runs.
constinit sDeviceInfo MOS2info = MOSdeviceInfo(MOS2pTable.data(), kMOS2numModParms,
                                                MOS2mPTable.data(), MOS2param, MOS2mParam,
                                                MOS2load);

// MOS2info has static storage, so its address can be used in this constant initializer although
// the descriptor itself is mutable.
constinit const sDEVfamily MOS2family =
    MOSfamily("Mos2", &MOS2info, MOS2clearOffDirective, DumpMOS2opPoint);

}  // namespace SPICE_NS
