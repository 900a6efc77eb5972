// Display names and card letters of the device types (from the registration table).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

// The type's display name; "" for a type outside the table or without a name (the IGBT,
// whose cards are Z cards naming an IGBT model).
const char* DeviceNameFromType(int type);
// The first card letter of the type; 0 outside the table or for a type without cards (the
// state machine, the IGBT).
char DevicePrefixFromType(int type);

}  // namespace SPICE_NS
