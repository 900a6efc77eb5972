// The device descriptor that the single lossy line and the coupled lines share: four
// terminals, a load, an AC load, a setup and a destroy and nothing else, and the waveforms of
// the line currents at both ends with the voltages of the two ports.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/devdefs.h"

#include <array>
#include <cstddef>

namespace SPICE_NS {

template <class Instance, class Model, size_t kInstanceParms, size_t kModelParms>
constexpr sDeviceInfo LossyLineInfo(const std::array<sIFparm, kInstanceParms>& instanceParms,
                                    const std::array<sIFparm, kModelParms>& modelParms,
                                    decltype(sDeviceInfo::param) param,
                                    decltype(sDeviceInfo::mParam) mParam,
                                    decltype(sDeviceInfo::load) load,
                                    decltype(sDeviceInfo::acLoad) acLoad,
                                    decltype(sDeviceInfo::setup) setup,
                                    decltype(sDeviceInfo::destroy) destroy) {
    return {
        .terminals = 4,
        .numInstanceParms = int(kInstanceParms),
        .instanceParms = instanceParms.data(),
        .numModelParms = int(kModelParms),
        .modelParms = modelParms.data(),
        .nonlinear = nullptr,
        .param = param,
        .mParam = mParam,
        .load = load,
        .setup = setup,
        .temp = nullptr,
        .trunc = nullptr,
        .findBr = nullptr,
        .acLoad = acLoad,
        .accept = nullptr,
        .destroy = destroy,
        .getic = nullptr,
        .convTest = nullptr,
        .noise = nullptr,
        .energy = nullptr,
        .currentSense = {},
        .ports = {{nullptr, nullptr, "Ia(%s)", nullptr, "V1(%s)"},
                  {nullptr, nullptr, "Ib(%s)", nullptr, "V2(%s)"},
                  {nullptr, nullptr, "Ic(%s)", nullptr, nullptr},
                  {nullptr, nullptr, "Id(%s)", nullptr, nullptr}},
        .power = {},
        .instanceSize = int(sizeof(Instance)),
        .modelSize = int(sizeof(Model)),
    };
}

}  // namespace SPICE_NS
