// The lossless transmission line (T cards).
//
// Files: traparm.cpp (parameter table and setter), tra.cpp (setup, temperature, load, AC
// load, acceptance, truncation, outputs, destroy), trainfo.cpp (descriptor and
// registration).
//
// Each port is a resistor of z0 from its + terminal to an internal node, in series with a
// voltage source from the internal node to its - terminal (the port's branch current flows
// into + and out of -). The source of port 1 carries the wave that left port 2 td earlier,
// V2 + z0 I2, and the source of port 2 the wave that left port 1, V1 + z0 I1. The waves of
// past time points are kept in a history and interpolated quadratically at t - td, never
// across a corner of the waves: each corner of a wave entering one port sets a breakpoint
// where it reaches the other, td later.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/delaycorner.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// TRAgivenFlags.
enum : uint16_t {
    TRA_Z0_GIVEN = 0x1,
    TRA_TD_GIVEN = 0x2,
    TRA_NL_GIVEN = 0x4,
    TRA_F_GIVEN = 0x8,
    TRA_V1_GIVEN = 0x10,
    TRA_I1_GIVEN = 0x20,
    TRA_V2_GIVEN = 0x40,
    TRA_I2_GIVEN = 0x80,
    TRA_REL_GIVEN = 0x100,
    TRA_ABS_GIVEN = 0x200,
};

// One history entry: the time and the waves travelling toward port 1 and toward port 2.
struct sTRAhistory {
    Real time;
    Real toPort1;
    Real toPort2;
};

struct sTRAinstance : sGENinstance {
    int TRAintNode1;    // internal node of port 1 ("int1")
    int TRAintNode2;    // internal node of port 2 ("int2")
    Real TRAz0;         // ohm, required
    Real TRAconduct;    // 1/z0
    Real TRAtd;         // s; given, or nl/f
    Real TRAnl;         // wavelengths at f
    Real TRAf;          // Hz
    Real TRAinput1;     // source of port 1: the wave toward port 1 at t - td
    Real TRAinput2;     // source of port 2
    Real TRAv1, TRAi1, TRAv2, TRAi2;  // initial port voltages and currents (uic)
    Real TRArel;        // relative tolerance of the slope-change test
    Real TRAabs;        // absolute tolerance of the slope-change test
    sTRAhistory* TRAhistory;  // owned; entries 0 .. TRAhistoryLast are valid
    int TRAhistoryLast;
    int TRAhistoryCapacity;   // index of the last entry the array holds
    // The waves entering at port 1 and port 2, watched for their corners, and the corners'
    // times, which the interpolation does not reach across.
    DelayCornerWatch TRAwatch[2];
    DelayCorners TRAcorners;
    int TRAbranch1;     // port 1 current ("i1")
    int TRAbranch2;     // port 2 current ("i2")
    Real* TRAbr1br2Ptr;
    Real* TRAbr1int1Ptr;
    Real* TRAbr1neg1Ptr;
    Real* TRAbr1neg2Ptr;
    Real* TRAbr1pos2Ptr;
    Real* TRAbr2br1Ptr;
    Real* TRAbr2int2Ptr;
    Real* TRAbr2neg1Ptr;
    Real* TRAbr2neg2Ptr;
    Real* TRAbr2pos1Ptr;
    Real* TRAint1br1Ptr;
    Real* TRAint1int1Ptr;
    Real* TRAint1pos1Ptr;
    Real* TRAint2br2Ptr;
    Real* TRAint2int2Ptr;
    Real* TRAint2pos2Ptr;
    Real* TRAneg1br1Ptr;
    Real* TRAneg2br2Ptr;
    Real* TRApos1int1Ptr;
    Real* TRApos1pos1Ptr;
    Real* TRApos2int2Ptr;
    Real* TRApos2pos2Ptr;
    uint16_t TRAgivenFlags;

    int pos1() const { return GENnode[0]; }
    int neg1() const { return GENnode[1]; }
    int pos2() const { return GENnode[2]; }
    int neg2() const { return GENnode[3]; }
};

struct sTRAmodel : sGENmodel {};

constexpr int kTRAnumParms = 12;
extern const std::array<sIFparm, kTRAnumParms> TRApTable;
extern sDeviceInfo TRAinfo;

int TRAparam(int id, uIFvalue* value, sGENinstance* inst);
void TRAsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void TRAtemp(sGENmodel* models, sCKTcircuit* ckt);
void TRAload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void TRAacLoad(sGENmodel* models, sCKTcircuit* ckt);
void TRAaccept(sCKTcircuit* ckt, sGENmodel* models);
void TRAtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void TRAdestroy(sGENmodel** models);
// The shortest delay of the lines, counting only delays above 1e-6 of the stop time; 1e300
// when none qualifies.
Real ShortestTRAdelay(sCKTcircuit* ckt);

Real TRAcurrent1(sCKTcircuit* ckt, sGENinstance* inst);
Real TRAcurrent2(sCKTcircuit* ckt, sGENinstance* inst);
Real TRAcurrent1ret(sCKTcircuit* ckt, sGENinstance* inst);
Real TRAcurrent2ret(sCKTcircuit* ckt, sGENinstance* inst);
Real TRAvoltage1(sCKTcircuit* ckt, sGENinstance* inst);
Real TRAvoltage2(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex TRAcplxCurrent1(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex TRAcplxCurrent2(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex TRAcplxCurrent1ret(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex TRAcplxCurrent2ret(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
