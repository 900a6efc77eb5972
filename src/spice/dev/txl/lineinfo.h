// What the single lossy line and the coupled lines share: their device descriptor (four
// terminals, a load, an AC load, a setup and a destroy and nothing else, and the waveforms of
// the line currents at both ends with the voltages of the two ports) and the walk of their
// loads.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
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

// Calls atDc(model, instance) for every line of the model list that was set up (setUp says
// so) when the line stands as it does at DC, else other(model, instance).
template <class Model, class Instance, class SetUp, class AtDc, class Other>
void LINEforEach(sGENmodel* models, bool dc, SetUp setUp, AtDc atDc, Other other) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<Model*>(gm);
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* t = static_cast<Instance*>(gi);
            if (!setUp(t)) continue;
            if (dc)
                atDc(m, t);
            else
                other(m, t);
        }
    }
}

// A load stands the lines as at DC in the DC analyses and in the pseudo-transient
// operating-point search, which steps towards the DC solution.
inline bool LINEatDc(const sCKTcircuit* ckt) {
    return (ckt->CKTmode & MODEDC) || ckt->CKTinPseudoTran;
}

}  // namespace SPICE_NS
