// Display names and card letters of the device types.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

struct sDeviceName {
    const char* name;
    char letter;  // first letter of the element cards; 0 for the state machine
};

// Rows for types 0 .. 41; the IGBT (42) has none: its cards are Z cards whose model is an
// IGBT model.
constexpr int kNumDeviceNames = 42;
extern const sDeviceName DeviceNames[kNumDeviceNames];

// "" for a type below 0 or above 41.
const char* DeviceNameFromType(int type);
// 0 for a type below 0 or above 41.
char DevicePrefixFromType(int type);

}  // namespace SPICE_NS
