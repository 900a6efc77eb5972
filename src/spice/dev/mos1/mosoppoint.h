// The "MOSFET Transistors" operating-point table that several MOSFET families fill.
//
// The table is one log table with one column per instance. The families that share it are
// listed in MOSopPointTypes in the order the operating-point printout calls their dumps
// (DEVopPointOrder); each family's dump calls MOSopPointBegin first, adds its columns with
// MOSopPointColumn and ends with MOSopPointEnd. Begin opens the table in the first sharing
// family's dump when the circuit has models of any sharing type; End closes it in the dump
// of the last sharing family that is built. A new family joins the table by adding its type
// to MOSopPointTypes (in its printout position) and following that protocol.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

// The sharing device types, in printout order.
extern const int MOSopPointTypes[];
extern const int NMOSopPointTypes;

constexpr int kMOSopPointRows = 19;
extern const char* const MOSopPointLabels[kMOSopPointRows];

// One column: the instance and model names and the 17 numbers of the rows after them (Id,
// Vgs, Vds, Vbs, Vth, Vdsat, Gm, Gds, Gmb, Cbd, Cbs, Cgsov, Cgdov, Cgbov, Cgs, Cgd, Cgb).
struct sMOSopPointColumn {
    const char* name;
    const char* model;
    Real values[kMOSopPointRows - 2];
};

// True when the circuit has a model of any sharing type.
bool MOSopPointTableNeeded(const sCKTcircuit* ckt);
// Opens the table when `type` is the first sharing type and the circuit needs the table.
void MOSopPointBegin(const sCKTcircuit* ckt, int type);
void MOSopPointColumn(const sMOSopPointColumn& column);
// Closes the table when `type` is the last sharing type whose family is built.
void MOSopPointEnd(const sCKTcircuit* ckt, int type);

}  // namespace SPICE_NS
