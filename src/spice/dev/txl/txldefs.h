// The single lossy line (Y cards with a txl model).
//
// Files: txlpade.h / txlpade.cpp (the third-order Pade fits and their poles and residues,
// shared with the coupled lines), txlparm.cpp (parameter tables and setters), txlsetup.cpp
// (line constants, setup, destroy, step limit), txlload.cpp (DC, transient and AC load),
// txlinfo.cpp (descriptor and registration).
//
// The line joins two nodes, both referred to ground, through the method of
// characteristics: the current into each end is the characteristic admittance acting on the
// end's own voltage less the propagation function acting on the wave that left the other end
// one delay earlier. The admittance and the propagation (with its pure delay split off) are
// third-order Pade approximations, sums of exponential modes, so that both convolutions run
// recursively over the accepted time points. A line with little loss is an exact delay line.
// Each corner of a wave leaving one end sets a breakpoint where it reaches the other.
// The fits are used only where set-up finds the fitted line passive and close to the exact
// one at every frequency; any other line (one without shunt loss among them, whose fitted
// admittance cannot follow the sqrt(s) of its low frequencies and whose fitted line gains
// energy) runs as a coupled line of one conductor, the sectioned model of dev/cpl.
// The history keeps the accepted times exactly (in seconds), so that steps shorter than a
// picosecond and runs of any length keep their true intervals.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/delaycorner.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>
#include <vector>

namespace SPICE_NS {

// sTXLmodel's given word.
enum : uint8_t {
    TXL_R_GIVEN = 0x1,
    TXL_L_GIVEN = 0x2,
    TXL_G_GIVEN = 0x4,
    TXL_C_GIVEN = 0x8,
    TXL_LEN_GIVEN = 0x10,
};

// sTXLinstance's flag word.
enum : uint8_t {
    TXL_HISTORY_STARTED = 0x4,
    TXL_LENGTH_GIVEN = 0x8,
};

// One exponential mode: residue c and pole x (1/s), with the convolution state of each end
// and its factors for a step (e^(x h) and the weights of the step's first and last value).
// A complex pair keeps its real parts in one mode and its imaginary parts in the next.
struct sTXLmode {
    Real c;
    Real x;
    Real cnv1;
    Real cnv2;
    Real e, w0, w1;
};

// The state of one line, kept twice: at the last accepted point and as the present load
// computes it.
struct sTXLline {
    int lossless;
    int exceeds;       // the last step was longer than the delay
    Real ratio;        // share of the delayed point inside that step
    Real taul;         // delay, ps
    Real sqtCdL;       // sqrt(c / l)
    Real h2;           // DC gain of the propagation
    Real h3;           // h2 sqrt(c / l)
    Real h1C;          // sum of the scaled admittance residues
    Real h1e[3];       // e^(x delta) of the admittance modes at the last load
    Real stepH;        // the step the modes' factors are for (0: none yet)
    int ifImg;         // the propagation poles 2 and 3 are a complex pair
    sTXLmode h1[3];    // admittance
    sTXLmode h2m[3];   // propagation
    sTXLmode h3m[6];   // admittance times propagation
};

// One accepted point: its time (s), the two end voltages and the two currents into the line.
struct sTXLentry {
    Real time;
    Real v1, v2, i1, i2;
};

// The history of one line, shared by its two states: entries from `head` on are live.
struct sTXLhistory {
    std::vector<sTXLentry> entries;
    size_t head = 0;
    // End voltages and slopes (per second) at the last accepted point.
    Real V1 = 0.0, dv1 = 0.0, V2 = 0.0, dv2 = 0.0;
    // Values before time 0 (the operating point).
    sTXLentry dc{};

    const sTXLentry& Last() const { return entries.back(); }
    void Append(const sTXLentry& e);
    // Drops the entries before head once they are the larger part.
    void Compact();
};

// A line that runs as a coupled line of one conductor: its model and instance, in no list of
// the circuit, on the line's own nodes, branch equations and matrix elements.
struct sTXLsectioned {
    sCPLmodel model{};
    sCPLinstance line{};
};

struct sTXLmodel : sGENmodel {
    Real TXLr, TXLl, TXLg, TXLc, TXLlength;
    uint8_t TXLgivenFlags;
};

struct sTXLinstance : sGENinstance {
    int TXLposNode;   // first end
    int TXLnegNode;   // second end
    int TXLbranch1;   // current into the line at the first end
    int TXLbranch2;   // current into the line at the second end
    Real TXLlength;
    sTXLline TXLprimary;
    sTXLline TXLworking;
    sTXLhistory* TXLhistory;  // owned
    sTXLsectioned* TXLsectioned;  // owned; null where the fits serve
    // The waves that leave end 1 and end 2 for the other end, watched for their corners.
    DelayCornerWatch TXLwatch[2];
    Real* TXLbr1br1Ptr;
    Real* TXLbr2br2Ptr;
    Real* TXLposbr1Ptr;
    Real* TXLnegbr2Ptr;
    Real* TXLbr1posPtr;
    Real* TXLbr2negPtr;
    Real* TXLbr1negPtr;
    Real* TXLbr2posPtr;
    Real* TXLbr1br2Ptr;
    Real* TXLbr2br1Ptr;
    uint8_t TXLflags;
};

constexpr int kTXLnumParms = 3;
constexpr int kTXLnumModelParms = 7;
extern const std::array<sIFparm, kTXLnumParms> TXLpTable;
extern const std::array<sIFparm, kTXLnumModelParms> TXLmPTable;
extern sDeviceInfo TXLinfo;

int TXLparam(int id, uIFvalue* value, sGENinstance* inst);
int TXLmParam(int id, uIFvalue* value, sGENmodel* model);
void TXLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void TXLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// After an accepted point: each corner of a wave leaving one end sets a breakpoint where it
// reaches the other, a delay later, so that no step straddles its arrival; a line run as a
// coupled line also takes the point into that line's history, which does the same section
// by section.
void TXLaccept(sCKTcircuit* ckt, sGENmodel* models);
// The step the lines that run as coupled lines allow.
void TXLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// The small-signal stamps: the line's two-port at the circuit's frequency, from the fitted
// admittance and propagation with the delay.
void TXLacLoad(sGENmodel* models, sCKTcircuit* ckt);
void TXLdestroy(sGENmodel** models);
// The smallest delay of the lines in whole picoseconds, as seconds (at least 1e-12); 0
// without lines.
Real maxTXLtimestep(sCKTcircuit* ckt);

// The line constants of r, l, g, c per unit length over a length (l at least 1e-12): the
// delay, the gains and the modes; states zero. False where the line is neither lossless nor
// held by its fits (TXLfitHolds).
bool TXLconstants(Real r, Real l, Real g, Real c, Real length, sTXLline* line);

// Whether the fitted line of `line` is stable (every pole in the left half-plane), passive and
// close to the exact line of r, l, g, c over the length, at zero frequency and from 1e-5 to
// 1e5 over the delay, 40 points a decade: the even and odd parts of its scattering matrix
// within kTXLfitTolerance referred to sqrt(l / c), and within kTXLfitEndsTolerance referred
// to every impedance from 10^-kTXLfitEnds to 10^kTXLfitEnds times it, so that the fits also
// hold between ends far from the line's own impedance. The wider bound is measured: random
// lines up to 0.039 there held their exact responses within 1 % of the swing, one of 0.11
// did not.
constexpr Real kTXLfitTolerance = 5e-3;
constexpr Real kTXLfitEndsTolerance = 0.05;
constexpr int kTXLfitEnds = 5;
// The share of the coupled line's corner tolerance a line run as one takes: lines between
// ends that reflect nearly all ring for many passes, and each pass may cut a corner.
constexpr Real kTXLcornerShare = 0.35;
bool TXLfitHolds(Real r, Real l, Real g, Real c, Real length, const sTXLline& line);

}  // namespace SPICE_NS
