// The level-3 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/dev/mos1/mosinfo.h"

namespace SPICE_NS {

// Builds the level-3 descriptor and family record with the helpers from mos1, passing in level 3's
// own tables, setters, load, off-clearing and operating-point dump.
constinit sDeviceInfo MOS3info = MOSdeviceInfo(MOS3pTable.data(), kMOS3numModParms,
                                                MOS3mPTable.data(), MOS3param, MOS3mParam,
                                                MOS3load);

constinit const sDEVfamily MOS3family =
    MOSfamily("Mos3", &MOS3info, MOS3clearOffDirective, DumpMOS3opPoint);

}  // namespace SPICE_NS
