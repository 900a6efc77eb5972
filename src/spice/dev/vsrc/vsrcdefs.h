// The independent voltage source (V cards): records, parameter table and operations.
//
// Files: vsrcparm.cpp (table, setter, query), vsrcsetup.cpp (setup, temperature, branch),
// vsrcload.cpp (load and AC load), vsrctran.cpp (truncation, acceptance, convergence test,
// trigger), vsrcnoise.cpp, vsrcquery.cpp (outputs, services of the analyses, destroy),
// vsrcinfo.cpp (the descriptor), srcwave.h (the waveform operations shared with the current
// source).
//
// Sign convention: the branch current I flows from n+ through the source to n-; the branch
// row reads V(n+) - V(n-) - R I = value.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/vsrc/srcwave.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// VSRCflags.
enum : uint16_t {
    VSRC_NORTON = 0x1,       // stamped as its Norton equivalent, no branch
    VSRC_DC_GIVEN = 0x2,
    VSRC_AC_GIVEN = 0x4,
    VSRC_ACMAG_GIVEN = 0x8,
    VSRC_ACPHASE_GIVEN = 0x10,
    VSRC_WAVE_GIVEN = 0x20,
    VSRC_RSER_GIVEN = 0x40,
    VSRC_CPAR_GIVEN = 0x80,
    VSRC_M_GIVEN = 0x100,
    VSRC_NOBRKPNTS = 0x200,
    VSRC_WAVEFILE_GIVEN = 0x400,
    VSRC_CHANNEL_GIVEN = 0x800,
    VSRC_TRIGGER_GIVEN = 0x1000,
};

// State slots from GENstate: the parallel capacitance's charge and current, the trigger value.
enum : int { VSRCqcap = 0, VSRCccap = 1, VSRCtrigState = 2, VSRCnumStates = 3 };

struct sVSRCinstance : sGENinstance {
    int VSRCbranch;            // branch equation; 0 until made
    int VSRCfunctionType;      // SRC_ kind of the time function
    int VSRCfunctionOrder;     // coefficients
    int VSRCchannel;           // wave-file channel
    int VSRCtriggered;         // the trigger value of the present load was above 0.5
    int VSRCtriggeredAtAccept; // the same at the last accepted time point
    char* VSRCwaveFile;        // owned
    Real* VSRCcoeffs;          // owned
    Real VSRCdcValue;          // V
    Real VSRCacPhase;          // degrees
    Real VSRCacMag;            // V
    Real VSRCacReal;           // phasor, V
    Real VSRCacImag;
    Real VSRCrser;             // ohm
    Real VSRCcpar;             // F
    Real VSRCm;                // multiplicity; 0 leaves the source out of the matrix
    Real VSRCvalue;            // V stamped by the last load (after the source factor)
    Real VSRCtriggerTime;      // s: circuit time at which the waveform restarted
    Real* VSRCposIbrPtr;       // (n+, br)
    Real* VSRCnegIbrPtr;       // (n-, br)
    Real* VSRCibrPosPtr;       // (br, n+)
    Real* VSRCibrNegPtr;       // (br, n-)
    Real* VSRCibrIbrPtr;       // (br, br), or null
    // Norton form: (n+,n+), (n-,n-), (n+,n-), (n-,n+). Branch form with cpar: (br,n+),
    // (br,n-), (n+,br), (n-,br). Otherwise null.
    Real* VSRCextra[4];
    int VSRCpwlCursor;
    Real VSRCpwlLast[2];
    sINPparseTree* VSRCtrigger;  // owned, or null
    uint16_t VSRCflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    bool norton() const { return VSRCflags & VSRC_NORTON; }
    sSRCwaveRef wave() {
        return {GENname, &VSRCfunctionType, &VSRCfunctionOrder, &VSRCcoeffs, &VSRCchannel,
                &VSRCwaveFile, &VSRCpwlCursor, VSRCpwlLast, VSRCdcValue};
    }
};

struct sVSRCmodel : sGENmodel {};

constexpr int kVSRCnumParms = 20;
extern const std::array<sIFparm, kVSRCnumParms> VSRCpTable;
extern const sDEVparmTable<sVSRCinstance, uint16_t> VSRCparms;

extern sDeviceInfo VSRCinfo;

int VSRCparam(int id, uIFvalue* value, sGENinstance* inst);
int VSRCask(sGENinstance* inst, int id, uIFvalue* value);

void VSRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void VSRCtemp(sGENmodel* models, sCKTcircuit* ckt);
int VSRCfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name);
void VSRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VSRCacLoad(sGENmodel* models, sCKTcircuit* ckt);
void VSRCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VSRCaccept(sCKTcircuit* ckt, sGENmodel* models);
void VSRCconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
int VSRCnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void VSRCdestroy(sGENmodel** models);

Real VSRCcurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real VSRCvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VSRCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

// The value of the trigger expression at the present iterate (variables filled from the
// present solution, the time and the temperature).
Real VSRCtriggerValue(sCKTcircuit* ckt, sVSRCinstance* inst);
// The waveform's own time at the present load (0 in the DC modes; trigger-relative with a
// trigger expression).
Real VSRCwaveTime(sCKTcircuit* ckt, const sVSRCinstance* inst);
// The source value before the source factor.
Real VSRCsourceValue(sCKTcircuit* ckt, sVSRCinstance* inst);

bool VSRC_DCset(sGENinstance* inst);
bool VoltageSourceHasRser(sGENinstance* inst);
bool VSRCacSourceFound(sCKTcircuit* ckt);
// Clears the AC excitation of every voltage source (the noise analysis' input takes it).
void VSRCclearAcExcitation(sCKTcircuit* ckt);
int NortonEquivUsed(sCKTcircuit* ckt, const char* name, int* first, int* second, Real* r);
bool NotMentionedInVSRC(sCKTcircuit* ckt, int node);
void RemoveInstanceFromVSRC(sCKTcircuit* ckt, sGENinstance* inst);
// The starting phase (radians) of the sine source whose current "i(name)" names, in the
// circuit; 0 when there is no such sine source.
int SineSourceAngle(sCKTcircuit* ckt, const char* name, Real* angle);
int VsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt);

// Start-up phase of a transient: ramps a top-level source (no ':' in its name) over the
// first StartUpRampTime; true when the ramp applies at the present time.
bool SRCinStartUpRamp(const sCKTcircuit* ckt, const char* name);

}  // namespace SPICE_NS
