// The current-controlled voltage source (H cards): records, parameter table and operations.
//
// Files: ccvsparm.cpp (table, setter, query), ccvsload.cpp (setup, branch and the load that
// serves DC, transient and AC), ccvsquery.cpp (outputs, destroy), ccvsinfo.cpp.
//
// The branch unknown is the current into the source at n+; the branch row reads
// V(n+) - V(n-) - R I(branch) - gain I(control) = 0, R the Thevenin limit when one applies.
// A single-threaded family: it adds straight into the matrix.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// CCVSflags.
enum : uint32_t { CCVS_GAIN_GIVEN = 0x1 };

struct sCCVSinstance : sGENinstance {
    int CCVSbranch;          // the source's own branch equation; 0 until made
    int CCVScontBranch;      // branch equation of the controlling element
    char* CCVScontName;      // the controlling element (borrowed from the parser's name table)
    Real CCVSgain;           // ohm, the transresistance
    Real* CCVSposIbrPtr;     // (n+, br)
    Real* CCVSnegIbrPtr;     // (n-, br)
    Real* CCVSibrPosPtr;     // (br, n+)
    Real* CCVSibrNegPtr;     // (br, n-)
    Real* CCVSibrContBrPtr;  // (br, controlling branch)
    Real* CCVSibrIbrPtr;     // (br, br), only when a Thevenin limit applies
    uint32_t CCVSflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sCCVSmodel : sGENmodel {};

constexpr int kCCVSnumParms = 2;
extern const std::array<sIFparm, kCCVSnumParms> CCVSpTable;
extern const sDEVparmTable<sCCVSinstance, uint32_t> CCVSparms;

extern sDeviceInfo CCVSinfo;

int CCVSparam(int id, uIFvalue* value, sGENinstance* inst);
int CCVSask(sGENinstance* inst, int id, uIFvalue* value);
void CCVSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
int CCVSfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name);
// DC, transient and AC alike (the AC analysis reads the real parts).
void CCVSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void CCVSacLoad(sGENmodel* models, sCKTcircuit* ckt);
void CCVSdestroy(sGENmodel** models);
Real CCVScurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real CCVScurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real CCVSvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex CCVScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
