// The current-controlled current source (F cards): records, parameter table and operations.
//
// Files: cccsparm.cpp (table, setter, query), cccsload.cpp (setup and the load that serves
// DC, transient and AC), cccsquery.cpp (outputs, destroy), cccsinfo.cpp.
//
// The current gain x I(control) flows from n+ through the source to n-. A single-threaded
// family: it adds straight into the matrix.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// CCCSflags.
enum : uint32_t { CCCS_GAIN_GIVEN = 0x1 };

struct sCCCSinstance : sGENinstance {
    int CCCScontBranch;     // branch equation of the controlling element, found at setup
    Real* CCCSposPosPtr;    // (n+, n+), with "gmincurrents" only
    Real* CCCSposNegPtr;    // (n+, n-)
    Real* CCCSnegPosPtr;    // (n-, n+)
    Real* CCCSnegNegPtr;    // (n-, n-)
    char* CCCScontName;     // the controlling element (borrowed from the parser's name table)
    Real CCCSgain;          // A/A
    Real* CCCSposContBrPtr; // (n+, controlling branch)
    Real* CCCSnegContBrPtr; // (n-, controlling branch)
    uint32_t CCCSflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sCCCSmodel : sGENmodel {};

constexpr int kCCCSnumParms = 2;
extern const std::array<sIFparm, kCCCSnumParms> CCCSpTable;
extern const sDEVparmTable<sCCCSinstance, uint32_t> CCCSparms;

extern sDeviceInfo CCCSinfo;

int CCCSparam(int id, uIFvalue* value, sGENinstance* inst);
int CCCSask(sGENinstance* inst, int id, uIFvalue* value);
void CCCSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
// DC, transient and AC alike (the AC analysis reads the real parts).
void CCCSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void CCCSacLoad(sGENmodel* models, sCKTcircuit* ckt);
void CCCSdestroy(sGENmodel** models);
Real CCCScurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real CCCScurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real CCCSvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex CCCScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
