// The voltage-controlled current source (G cards): records, parameter table and operations.
//
// Files: vccsparm.cpp (table, setter, query), vccsload.cpp (setup, load, AC load,
// acceptance), vccsquery.cpp (outputs, nonlinearity, uic check, destroy), vccsinfo.cpp.
// The table lookup is shared with the E source (vcvsdefs.h), the Laplace form with
// dev/laplace.
//
// Sign convention: the output current I(Vc) flows from n+ through the source to n-,
// Vc = V(nc+) - V(nc-).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/laplace/laplace.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// VCCSflags.
enum : uint32_t {
    VCCS_NFFT_GIVEN = 0x1,
    VCCS_WINDOW_GIVEN = 0x2,
    VCCS_TABLE_GIVEN = 0x4,
    VCCS_GAIN_GIVEN = 0x8,
    VCCS_MTOL_GIVEN = 0x10,
};

struct sVCCSinstance : sGENinstance {
    unsigned VCCSimpulsePoints;  // points of the impulse response
    int VCCScache;           // cache multiplier of the Laplace convolution
    int VCCShistCapacity;
    int VCCShistCount;
    Real VCCSgain;           // S (or the square law's k, A/V^2); table and square-law
                             // sources keep dI/dVc of the last load here, Laplace sources
                             // the coefficient on Vc of the last load (Re H after an AC)
    Real* VCCSposContPosPtr; // (n+, nc+)
    Real* VCCSposContNegPtr; // (n+, nc-)
    Real* VCCSnegContPosPtr; // (n-, nc+)
    Real* VCCSnegContNegPtr; // (n-, nc-)
    Real* VCCSposPosPtr;     // (n+, n+), with "gmincurrents" only
    Real* VCCSposNegPtr;     // (n+, n-)
    Real* VCCSnegPosPtr;     // (n-, n+)
    Real* VCCSnegNegPtr;     // (n-, n-)
    Real* VCCStable;         // x0, y0, x1, y1 ...; for the square law one number, k (owned)
    Real* VCCStableCursor;
    int VCCSdir;             // square law: > 0 conducts for Vc > vto, < 0 for Vc < vto
    Real VCCSvto;            // V
    sLaplaceState VCCSlaplaceState;  // history, impulse response and convolution cache
    char* VCCSimpulseFile;   // owned, or null
    int VCCStableLength;
    Real VCCSoutCurrent;     // A, the last table or square-law current
    sINPparseTree* VCCSlaplace;  // owned, or null
    int VCCSmethod;
    int VCCSnfft;
    Real VCCSacImag;         // Im H at the last AC point
    Real VCCSlaplaceRhs;     // A, the history current the last transient load stamped
    Real VCCSdcGain;         // Re H(0)
    Real VCCSwindow;         // s; after setup the window of the impulse response
    Real VCCSmtol;
    uint32_t VCCSflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    int contPosNode() const { return GENnode[2]; }
    int contNegNode() const { return GENnode[3]; }
};

struct sVCCSmodel : sGENmodel {};

constexpr int kVCCSnumParms = 12;
extern const std::array<sIFparm, kVCCSnumParms> VCCSpTable;
extern const sDEVparmTable<sVCCSinstance, uint32_t> VCCSparms;

extern sDeviceInfo VCCSinfo;

int VCCSparam(int id, uIFvalue* value, sGENinstance* inst);
int VCCSask(sGENinstance* inst, int id, uIFvalue* value);
void VCCSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void VCCSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VCCSacload(sGENmodel* models, sCKTcircuit* ckt);
void VCCSaccept(sCKTcircuit* ckt, sGENmodel* models);
void VCCSdestroy(sGENmodel** models);
Real VCCScurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real VCCScurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real VCCSvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VCCScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
bool VCCSnonlinear(sGENmodel* models);
int VCCSvariableTypeIsValid(const char* keyword);

// The table or square-law current at vc, with dI/dVc in *slope.
Real VCCSnonlinearCurrent(sVCCSinstance* g, Real vc, Real* slope);

// Nonzero when an instance rules out the operating point by inspection.
int VCCSdevsNotOKwithUIC(sGENmodel* firstModel, sCKTcircuit* ckt);

}  // namespace SPICE_NS
