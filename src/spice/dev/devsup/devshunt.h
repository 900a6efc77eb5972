// Circuit-wide stamps that belong to no netlist device: a shunt capacitance from every voltage
// node to ground ("cshunt", "cshuntintern" for device-internal nodes, optionally in series
// with "rsercshunt"), a shunt conductance from every ordinary voltage node to ground
// ("gshunt"), and the .nodeset enforcement through the circuit's ramped nodeset conductance.
// Also the test whether a transient with uic may take its starting point by inspection.
//
// The three tables are rebuilt at every circuit setup and hold element pointers into that
// circuit's matrix; they are freed with the circuit. All of it runs on the simulation
// thread, before the threaded device load.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

#include <cstdint>

namespace SPICE_NS {

struct sSHUNTCAP {
    int state;      // first of its state slots: charge, current; with rsercshunt also the
                    // folded conductance and current of the last load
    int node;
    uint8_t internal;
    Real* diag;     // (node, node)
};

struct sNodeSetAssert {
    int node;
    Real* diag;
    Real* value;  // the node's .nodeset value
};

extern sSHUNTCAP* SHUNTCAP;
extern int Nshuntcaps;
extern Real** SHUNTRESposPosptr;
extern int Nshuntress;
extern sNodeSetAssert* NodeSetAssert;
extern int NnodeSetAsserts;

// State slots of one shunt capacitor.
enum : int { SHUNTqcap = 0, SHUNTccap = 1, SHUNTgeq = 2, SHUNTieq = 3 };

void SHUNTCAPsetup(MatrixFrame* matrix, sCKTcircuit* ckt, int* numStates);
void SHUNTCAPload(sCKTcircuit* ckt);
void SHUNTCAPtrunc(sCKTcircuit* ckt, Real* step);
void SHUNTCAPacLoad(sCKTcircuit* ckt);
void SHUNTCAPdestroy();

void SHUNTRESsetup(MatrixFrame* matrix, sCKTcircuit* ckt);
void SHUNTRESload(sCKTcircuit* ckt);
void SHUNTRESdestroy();

void NodeSetAssertSetup(MatrixFrame* matrix, sCKTcircuit* ckt);
void StampAssertNodeSets(sCKTcircuit* ckt);
void NodeSetAssertDestroy();

// True when the text from the node name's last '#' names a device-internal node: '#' and one
// of the internal-node names, or "hi"/"lo" followed by digits only.
bool IsInternalNode(const char* name);

int UICisDotOpbyInspection(sCKTcircuit* ckt);

}  // namespace SPICE_NS
