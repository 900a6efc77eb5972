// The shared "MOSFET Transistors" operating-point table.
#include "spice/precision.h"

#include "spice/dev/mos1/mosoppoint.h"

#include "spice/ckt/devfamily.h"
#include "spice/ckt/opprint.h"

namespace SPICE_NS {

// Fills one shared table in three steps: the first listed type opens it, each instance adds a
// column, and the last listed type with a dump hook closes it. Opening and closing apply the same
// test for models, so they stay paired. The order of this list therefore decides who opens and who
// closes.
const int MOSopPointTypes[] = {DEV_MOS1, DEV_MOS2, DEV_MOS3, DEV_EKV, DEV_B3SOI};
const int NMOSopPointTypes = int(sizeof(MOSopPointTypes) / sizeof(MOSopPointTypes[0]));

const char* const MOSopPointLabels[kMOSopPointRows] = {
    "Name:     ", "Model:    ", "Id:       ", "Vgs:      ", "Vds:      ", "Vbs:      ",
    "Vth:      ", "Vdsat:    ", "Gm:       ", "Gds:      ", "Gmb:      ", "Cbd:      ",
    "Cbs:      ", "Cgsov:    ", "Cgdov:    ", "Cgbov:    ", "Cgs:      ", "Cgd:      ",
    "Cgb:      "};

bool MOSopPointTableNeeded(const sCKTcircuit* ckt) {
    for (int k = 0; k < NMOSopPointTypes; k++)
        if (ckt->CKThead[MOSopPointTypes[k]]) return true;
    return false;
}

void MOSopPointBegin(const sCKTcircuit* ckt, int type) {
    if (type == MOSopPointTypes[0] && MOSopPointTableNeeded(ckt))
        InitOpPoint("MOSFET Transistors", MOSopPointLabels, kMOSopPointRows);
}

void MOSopPointColumn(const sMOSopPointColumn& c) {
    void* row[kMOSopPointRows];
    // A null name prints as an empty string.
    row[0] = const_cast<char*>(c.name ? c.name : "");
    row[1] = const_cast<char*>(c.model ? c.model : "");
    // Values start two rows down: row 2 (Id) takes values[0] and row 18 (Cgb) takes values[16].
    for (int k = 2; k < kMOSopPointRows; k++) row[k] = const_cast<Real*>(&c.values[k - 2]);
    DumpDeviceOpPoint(row);
}

void MOSopPointEnd(const sCKTcircuit* ckt, int type) {
    // The last sharing type whose family writes its columns closes the table.
    int last = -1;
    for (int k = 0; k < NMOSopPointTypes; k++)
        if (DEVfamilies[MOSopPointTypes[k]].dumpOpPoint) last = MOSopPointTypes[k];
    // The null row pointer ends the table instead of adding a column.
    if (type == last && MOSopPointTableNeeded(ckt)) DumpDeviceOpPoint(nullptr);
}

}  // namespace SPICE_NS
