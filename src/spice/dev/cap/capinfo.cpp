// The capacitor's device descriptor.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/ckt/devfamily.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// Ties the capacitor code to the simulator through tables of constants and function pointers, with
// CAPfamily pointing to both CAPinfo and CAPacSets. The callbacks of CAPacSets work on the shared
// CAParrays: a load through the arrays fills set acNext and then makes it acRead. So writeOutside
// has to come before the load it redirects, and a setRead holds only until the next such load.
sDeviceInfo CAPinfo = {
    .terminals = 2,
    .numInstanceParms = kCAPnumParms,
    .instanceParms = CAPpTable.data(),
    .numModelParms = kCAPnumModParms,
    .modelParms = CAPmPTable.data(),
    .nonlinear = nullptr,
    .param = CAPparam,
    .mParam = CAPmParam,
    .load = CAPload,
    .setup = CAPsetup,
    .temp = CAPtemp,
    .trunc = CAPtrunc,
    .findBr = nullptr,
    .acLoad = CAPacLoad,
    .accept = CAPaccept,
    .destroy = CAPdestroy,
    .getic = CAPgetic,
    .convTest = nullptr,
    .noise = CAPnoise,
    .energy = CAPenergy,
    .currentSense = {{CAPcurrentSense, "I(%s)"}},
    .ports = {{CAPcurrent, CAPcplxCurrent, "I(%s)", CAPvoltage, "V(%s)"}},
    .power = {{CAPiserLoss, CAPvserLoss}, {CAPiparLoss, CAPvoltage}},
    .instanceSize = int(sizeof(sCAPinstance)),
    .modelSize = int(sizeof(sCAPmodel)),
};

// The admittance sets of the arrays, which the AC sweep keeps apart point by point.
const sDEVacSets CAPacSets = {
    .current = [](sCKTcircuit* ckt) { return CAParrays.acLive && CAParraysCurrent(ckt); },
    .read = [] { return CAParrays.acRead; },
    .setRead = [](int set) { CAParrays.acRead = set; },
    .writeOutside = [](unsigned held) { CAParrays.acNext = CAPacSetOutside(held); },
    .bit = CAPacSetBit,
};

// The family's registration (ckt/devfamily.h).
const sDEVfamily CAPfamily = {
    .name = "Capacitor",
    .letters = "C",
    .terminals = 2,
    .load = kDEVloadThreaded,
    .cardNoun = "capacitor",
    .info = &CAPinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        // The node argument is left unnamed and dropped; the parser gets only circuit, tables and
        // card.
        return INP2C(ckt, tab, card);
    },
    .lateNodes = 2,
    .acLoadPairs = [] { return DEVices[DEV_CAP]->acLoad == CAPacLoad; },
    // The plain capacitors' admittances have no real part.
    .acImaginaryOnly = [](bool last) {
        // With last, the answer is what the latest load found: one Rser giving a nonzero real part
        // makes it false, and so does a load that walked the records. Otherwise only the installed
        // load function is compared, before any admittance is known.
        return last ? CAParrays.acRealsZero : DEVices[DEV_CAP]->acLoad == CAPacLoad;
    },
    .acSets = &CAPacSets,
};

}  // namespace SPICE_NS
