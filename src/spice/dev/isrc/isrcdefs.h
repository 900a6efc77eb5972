// The independent current source (I cards): records, parameter table and operations.
//
// Files: isrcparm.cpp (table, setter, query), isrcsetup.cpp (setup, temperature and the setup
// services), isrcload.cpp (load and AC load), isrctran.cpp (truncation and acceptance),
// isrcquery.cpp (outputs, services of the analyses, destroy), isrcinfo.cpp (the descriptor).
//
// Sign convention: a positive current I flows from n+ through the source to n-; the load adds
// I to the right-hand side at n- and subtracts it at n+.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/vsrc/srcwave.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// ISRCflags.
enum : uint8_t {
    ISRC_LOAD = 0x1,  // sinks current only in the direction that absorbs power
    ISRC_DC_GIVEN = 0x2,
    ISRC_R_GIVEN = 0x4,
    ISRC_AC_GIVEN = 0x8,
    ISRC_ACMAG_GIVEN = 0x10,
    ISRC_ACPHASE_GIVEN = 0x20,
    ISRC_WAVE_GIVEN = 0x40,
};

struct sISRCinstance : sGENinstance {
    int ISRCfunctionType;   // SRC_ kind of the time function
    int ISRCfunctionOrder;  // coefficients
    int ISRCstepCount;
    int ISRCtableCount;     // values in ISRCtable (twice the pairs)
    int ISRCchannel;        // wave-file channel
    char* ISRCwaveFile;     // owned
    Real* ISRCcoeffs;       // owned
    Real* ISRCsteps;        // A, owned
    Real* ISRCtable;        // (V, A) pairs, voltages increasing; owned
    Real* ISRCnegNegPtr;    // (n-, n-)
    Real* ISRCposPosPtr;    // (n+, n+)
    Real* ISRCnegPosPtr;    // (n-, n+)
    Real* ISRCposNegPtr;    // (n+, n-)
    int ISRCpwlCursor;
    Real ISRCpwlLast[2];
    Real ISRCdcValue;       // A
    Real ISRCresist;        // ohm: the source is a resistor
    Real ISRCacPhase;       // degrees
    Real ISRCacMag;         // A
    Real ISRCacReal;        // phasor, A
    Real ISRCacImag;
    Real ISRCpresent;       // A of the last load
    Real ISRCeqCurrent;     // A: table form, I - slope x v of the last load
    Real ISRCslope;         // S: table form, dI/dv of the last load
    Real ISRCacSlope;       // S stamped by the AC load
    uint8_t ISRCflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    sSRCwaveRef wave() {
        return {GENname, &ISRCfunctionType, &ISRCfunctionOrder, &ISRCcoeffs, &ISRCchannel,
                &ISRCwaveFile, &ISRCpwlCursor, ISRCpwlLast, ISRCdcValue};
    }
};

struct sISRCmodel : sGENmodel {};

constexpr int kISRCnumParms = 19;
extern const std::array<sIFparm, kISRCnumParms> ISRCpTable;
extern const sDEVparmTable<sISRCinstance, uint8_t> ISRCparms;

extern sDeviceInfo ISRCinfo;

int ISRCparam(int id, uIFvalue* value, sGENinstance* inst);
int ISRCask(sGENinstance* inst, int id, uIFvalue* value);

void ISRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void ISRCtemp(sGENmodel* models, sCKTcircuit* ckt);
void ISRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void ISRCacLoad(sGENmodel* models, sCKTcircuit* ckt);
void ISRCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void ISRCaccept(sCKTcircuit* ckt, sGENmodel* models);
void ISRCdestroy(sGENmodel** models);

Real ISRCcurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real ISRCcurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real ISRCvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex ISRCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

// The table's current and slope at voltage v (flat beyond the ends).
void ISRCtableLookup(const sISRCinstance* inst, Real v, Real* current, Real* slope);
// Removes repeated consecutive step currents; false (after the error) when fewer than two
// remain.
bool CheckAndAdjustStepList(sCKTcircuit* ckt, sISRCinstance* inst);

void FlagLoads(sCKTcircuit* ckt);
void CheckForDanglingISRCs(sCKTcircuit* ckt);
int FindIsrcNets(sCKTcircuit* ckt, const char* name, int* a, int* b);
// The same, with the instance found.
int ISRCportNets(sCKTcircuit* ckt, const char* name, int* a, int* b, sGENinstance** found);
// Clears the AC excitation of every current source (the noise analysis' input takes it).
void ISRCclearAcExcitation(sCKTcircuit* ckt);
bool ISRC_DCset(sGENinstance* inst);
bool ISRCacSourceFound(sCKTcircuit* ckt);
int IsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt);

}  // namespace SPICE_NS
