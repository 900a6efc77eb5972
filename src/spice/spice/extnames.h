// The extended-precision simulator's names for callers outside the simulator: the L names are
// the `alternate` builds of the records and tables, next to SpiceMainL (spiceentry.h).
#pragma once

#include "spice/spice/spiceentry.h"

namespace alternate {
struct sCKTcircuit;
struct sDeviceInfo;
extern sDeviceInfo* DEVices[];
}  // namespace alternate

using sCKTcircuitL = alternate::sCKTcircuit;
using sDeviceInfoL = alternate::sDeviceInfo;
inline sDeviceInfoL** const DEVicesL = alternate::DEVices;
