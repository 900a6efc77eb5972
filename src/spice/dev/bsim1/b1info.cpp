// BSIM1's device descriptor and registration, and the descriptor both BSIM families share.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim1/b1defs.h"

namespace SPICE_NS {

// Builds the table of sizes, parameter lists and function pointers that describes a BSIM device.
// What both families have in common is filled in here, and the caller supplies what differs: the
// model parameters, load, setup, temperature pass, destroy, complex currents and record sizes.
// B1info is the result for BSIM1, and B1family refers to it by address only, so it does not need
// B1info to be filled first.
sDeviceInfo BSIMdescriptor(int numModelParms, const sIFparm* modelParms,
                           decltype(sDeviceInfo::mParam) mParam, decltype(sDeviceInfo::load) load,
                           decltype(sDeviceInfo::setup) setup, decltype(sDeviceInfo::temp) temp,
                           decltype(sDeviceInfo::destroy) destroy, DEVcplxCurrentFn cplxId,
                           DEVcplxCurrentFn cplxIs, int instanceSize, int modelSize) {
    // The shared operations see only the common records, so a family's instance and model types
    // must extend sBSIMinstance and sBSIMmodel, while the sizes given are those of the full
    // records. The source is the reference of vds, vgs and vbs: its port has no voltage, and three
    // products suffice for the power because the source's own would be zero.
    return {
        .terminals = 4,
        .numInstanceParms = kB1numParms,
        .instanceParms = B1pTable.data(),
        .numModelParms = numModelParms,
        .modelParms = modelParms,
        .nonlinear = B1nonlinear,
        .param = B1param,
        .mParam = mParam,
        .load = load,
        .setup = setup,
        .temp = temp,
        .trunc = B1trunc,
        .findBr = nullptr,
        .acLoad = B1acLoad,
        .accept = B1accept,
        .destroy = destroy,
        .getic = B1getic,
        .convTest = B1convTest,
        .noise = nullptr,
        .energy = nullptr,
        .currentSense = {{B1_id, "Id(%s)"}, {B1_ig, "Ig(%s)"}, {B1_ib, "Ib(%s)"},
                         {B1_is, "Is(%s)"}},
        .ports = {{B1_id, cplxId, "Id(%s)", B1_vds, "Vds(%s)"},
                  {B1_ig, nullptr, "Ig(%s)", B1_vgs, "Vgs(%s)"},
                  {B1_ib, nullptr, "Ib(%s)", B1_vbs, "Vbs(%s)"},
                  {B1_is, cplxIs, "Is(%s)", nullptr, ""}},
        .power = {{B1_id, B1_vds}, {B1_ig, B1_vgs}, {B1_ib, B1_vbs}},
        .instanceSize = instanceSize,
        .modelSize = modelSize,
    };
}

// BSIM1 has no complex current functions.
sDeviceInfo B1info = BSIMdescriptor(kB1numModParms, B1mPTable.data(), B1mParam, B1load, B1setup,
                                    B1temp, B1destroy, nullptr, nullptr,
                                    int(sizeof(sBSIM1instance)), int(sizeof(sBSIM1model)));

// M cards are parsed by the level-1 MOSFET's parser, which serves every MOSFET kind.
const sDEVfamily B1family = {
    .name = "BSIM1",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B1info,
    .clearOffDirective = BSIM1clearOffDirective,
};

}  // namespace SPICE_NS
