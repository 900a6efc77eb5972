// The descriptor and registration the three MOSFET levels share: a level differs only in its
// parameter tables, its parameter setters, its drain-current load and its directive hooks.
#pragma once

#include "spice/ckt/devfamily.h"
#include "spice/dev/mos1/mosdefs.h"

namespace SPICE_NS {

// Fills in, as constant expressions, the device descriptor and the family record of a MOSFET
// level. The level passes its own tables, setters, load and directive hooks, and the routines and
// sizes common to the levels are wired in here. The descriptor is built first, because the family
// record refers to it by address.
constexpr sDeviceInfo MOSdeviceInfo(const sIFparm* instanceParms, int numModelParms,
                                    const sIFparm* modelParms,
                                    int (*param)(int, uIFvalue*, sGENinstance*),
                                    int (*mParam)(int, uIFvalue*, sGENmodel*),
                                    void (*load)(sGENmodel*, sCKTcircuit*, sQZthreadState*)) {
    // The instance table has no count argument, so each level's table must hold kMOSnumParms
    // entries, while the model table brings its own length. Voltages are taken to the source, so
    // the source port has no voltage and the power list has no source term.
    return {
        .terminals = 4,
        .numInstanceParms = kMOSnumParms,
        .instanceParms = instanceParms,
        .numModelParms = numModelParms,
        .modelParms = modelParms,
        .nonlinear = MOSnonlinear,
        .param = param,
        .mParam = mParam,
        .load = load,
        .setup = MOSsetup,
        .temp = MOStemp,
        .trunc = MOStrunc,
        .findBr = nullptr,
        .acLoad = MOSacLoad,
        .accept = MOSaccept,
        .destroy = MOSdestroy,
        .getic = MOSgetic,
        .convTest = MOSconvTest,
        .noise = MOSnoise,
        .energy = nullptr,
        .currentSense = {{MOS_id, "Id(%s)"}, {MOS_ig, "Ig(%s)"}, {MOS_ib, "Ib(%s)"},
                         {MOS_is, "Is(%s)"}},
        .ports = {{MOSport_id, MOS_cplxId, "Id(%s)", MOS_vds, "Vds(%s)"},
                  {MOSport_ig, MOS_cplxIg, "Ig(%s)", MOS_vgs, "Vgs(%s)"},
                  {MOSport_ib, MOS_cplxIb, "Ib(%s)", MOS_vbs, "Vbs(%s)"},
                  {MOSport_is, MOS_cplxIs, "Is(%s)", nullptr, ""}},
        .power = {{MOSport_id, MOS_vds}, {MOSport_ig, MOS_vgs}, {MOSport_ib, MOS_vbs}},
        .instanceSize = int(sizeof(sMOSinstance)),
        .modelSize = int(sizeof(sMOSmodel)),
    };
}

// Stores the info pointer without copying the descriptor, so that object must live as long as the
// family record.
constexpr sDEVfamily MOSfamily(const char* name, sDeviceInfo* info,
                               bool (*clearOffDirective)(sCKTcircuit*),
                               void (*dumpOpPoint)(sCKTcircuit*)) {
    return {
        .name = name,
        .letters = "M",
        .terminals = 4,
        .load = kDEVloadThreaded,
        .cardNoun = "MOSFET",
        .info = info,
        .countedTerminals = 6,
        .clearOffDirective = clearOffDirective,
        .dumpOpPoint = dumpOpPoint,
    };
}

}  // namespace SPICE_NS
