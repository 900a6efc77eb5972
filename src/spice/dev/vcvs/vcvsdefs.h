// The voltage-controlled voltage source (E cards): records, parameter table and operations,
// and the piecewise-linear table shared with the voltage-controlled current source.
//
// Files: vcvsparm.cpp (table, setter, query), vcvstable.cpp (LookupTable, the "table" vector),
// vcvsload.cpp (setup, load, AC load, acceptance), vcvsquery.cpp (outputs, branch, destroy,
// uic check), vcvsinfo.cpp. The Laplace form is built on dev/laplace.
//
// Sign convention: the branch unknown is the current into the source at n+ and out at n-;
// the branch row reads V(n+) - V(n-) - R I(branch) - c Vc = rhs, Vc = V(nc+) - V(nc-).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/laplace/laplace.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// VCVSflags.
enum : uint32_t {
    VCVS_GAIN_GIVEN = 0x1,
    VCVS_NFFT_GIVEN = 0x2,
    VCVS_WINDOW_GIVEN = 0x4,
    VCVS_TABLE_GIVEN = 0x8,
    VCVS_MTOL_GIVEN = 0x10,
};

struct sVCVSinstance : sGENinstance {
    int VCVScache;                // cache multiplier of the Laplace convolution
    unsigned VCVSimpulsePoints;   // points of the impulse response
    int VCVShistCount;            // points in the Laplace history
    int VCVShistCapacity;
    int VCVSbranch;          // branch equation; 0 until made
    Real VCVSgain;           // V/V; a table source keeps its slope at the last load here
    Real* VCVSposIbrPtr;     // (n+, br)
    Real* VCVSnegIbrPtr;     // (n-, br)
    Real* VCVSibrPosPtr;     // (br, n+)
    Real* VCVSibrNegPtr;     // (br, n-)
    Real* VCVSibrContPosPtr; // (br, nc+)
    Real* VCVSibrContNegPtr; // (br, nc-)
    Real* VCVSibrIbrPtr;     // (br, br), only when a Thevenin limit applies
    Real* VCVStable;         // x0, y0, x1, y1 ... (owned)
    Real* VCVStableCursor;   // the pair where the last lookup ended
    int VCVStableLength;     // numbers in the table
    sINPparseTree* VCVSlaplace;  // owned, or null
    char* VCVSimpulseFile;       // owned, or null
    sLaplaceState VCVSlaplaceState;  // history, impulse response and convolution cache
    int VCVSmethod;
    int VCVSnfft;
    Real VCVSdcGain;         // Re H(0)
    Real VCVSwindow;         // s; after setup the window of the impulse response
    Real VCVSmtol;
    uint32_t VCVSflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    int contPosNode() const { return GENnode[2]; }
    int contNegNode() const { return GENnode[3]; }
};

struct sVCVSmodel : sGENmodel {};

constexpr int kVCVSnumParms = 10;
extern const std::array<sIFparm, kVCVSnumParms> VCVSpTable;
extern const sDEVparmTable<sVCVSinstance, uint32_t> VCVSparms;

extern sDeviceInfo VCVSinfo;

int VCVSparam(int id, uIFvalue* value, sGENinstance* inst);
int VCVSask(sGENinstance* inst, int id, uIFvalue* value);
void VCVSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void VCVSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VCVSacload(sGENmodel* models, sCKTcircuit* ckt);
void VCVSaccept(sCKTcircuit* ckt, sGENmodel* models);
int VCVSfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name);
void VCVSdestroy(sGENmodel** models);
Real VCVScurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real VCVSvoltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VCVScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
bool VCVSnonlinear(sGENmodel* models);
int VCVSvariableTypeIsValid(const char* keyword);

// The resistance of the Thevenin limit on a source with output nodes p, n; 0 for none.
Real CTRLtheveninLimit(int p, int n);

// The piecewise-linear function through count/2 pairs (x_i, y_i), flat beyond its ends.
// *cursor is the pair the search starts from and ends on; *slope gets dy/dx there.
Real LookupTable(Real* values, int count, Real** cursor, Real x, Real* slope);

// Takes a "table" vector over for a source named `name`: frees the previous numbers, keeps
// the new ones and their count and points the cursor at the first pair. A count that is not
// made of at least two pairs is refused (SpiceError during a run); when SpiceError returns
// (no run) the numbers are released and false is returned, so that no lookup ever reads a
// malformed table.
bool CTRLtakeTable(const char* name, uIFvalue* value, Real** table, int* length,
                   Real** cursor);

// Nonzero when an instance rules out the operating point by inspection.
int VCVSdevsNotOKwithUIC(sGENmodel* firstModel, sCKTcircuit* ckt);

}  // namespace SPICE_NS
