// Display names and card letters of the device types.
#include "spice/precision.h"

#include "spice/fte/devnames.h"

#include "spice/ckt/devfamily.h"

namespace SPICE_NS {

const char* DeviceNameFromType(int type) {
    if (type < 0 || type >= DEVmaxnum) return "";
    DEVregister();
    const char* name = DEVfamilies[type].name;
    return name ? name : "";
}

char DevicePrefixFromType(int type) {
    if (type < 0 || type >= DEVmaxnum) return 0;
    DEVregister();
    const char* letters = DEVfamilies[type].letters;
    return letters ? letters[0] : 0;
}

}  // namespace SPICE_NS
