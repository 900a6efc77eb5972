// The coupled multiconductor lines (P cards, and Y cards naming a cpl model).
//
// Files: cplparm.cpp (parameter tables and setters), cplsetup.cpp (the modes of one
// transformation and their fits, the choice of fits, setup, destroy, step limit),
// cplfreqfit.cpp (the fits along the frequency variable), cplload.cpp (DC, transient and AC
// load).
//
// n conductors over a common ground, each from a near-end node to a far-end node, described
// by symmetric matrices R, L, G, C per unit length. The line is split into propagation modes;
// per mode its characteristic admittance and the transfer of the far end's voltages and
// currents are fitted by sums of real poles shared by the line, each mode with its own delay.
// A line without shunt loss takes the fits along the frequency variable z = 1 / (s T0), T0
// the shortest mode delay (modal matrices that follow z), where those hold the line's energy
// and its DC resistance; every other line takes one modal transformation from L and C, with
// fits on the j omega axis whose weights keep one sign (no gain, no negative admittance), what
// the modes leave of R in series at the ends or, with shunt loss, a settling term towards the
// exact DC two-port. Without shunt loss either fits' two-port is then held to the line's
// where it is electrically short. The near-end current of conductor i is then
//   sum_m sum_j (Yc_m,ij * v1_j  -  (WV_m,ij * v2_j + WI_m,ij * i2_j)(t - tau_m))
// and the far-end current likewise, all convolutions recursive over the accepted points.
// Without shunt loss the functions vanish at DC and the line's resistance lies in their
// slopes; the transient then settles where the time integrals of the branch equations'
// residuals are 0, and what the steps leave of those integrals is taken back slowly. DC
// analyses stamp the exact two-port of R and G.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace SPICE_NS {

// Most conductors of a line.
constexpr int kCPLmaxConductors = 16;

// A square matrix of the line's size, row by row.
using CPLmatrix = std::array<Real, kCPLmaxConductors * kCPLmaxConductors>;
// Eigenvalues d and eigenvectors (the columns of v) of the symmetric n-by-n matrix in the
// upper triangle of a (overwritten), by Jacobi rotations.
void CPLdiag(int n, CPLmatrix& a, Real* d, CPLmatrix& v);
// The symmetric positive matrix of eigenvalues mu and eigenvectors u (columns) to the power
// +1/2 (sign 1) or -1/2 (sign -1).
CPLmatrix CPLroot(int n, const Real* mu, const CPLmatrix& u, int sign);
// The product a b of two n-by-n matrices.
CPLmatrix CPLproduct(int n, const CPLmatrix& a, const CPLmatrix& b);
// A complex square matrix of the line's size, row by row; the product a b of two n by n, and
// the inverse by Gauss-Jordan elimination with partial pivoting (false when singular).
using CPLcmatrix = std::array<std::complex<Real>, kCPLmaxConductors * kCPLmaxConductors>;
CPLcmatrix CPLcproduct(int n, const CPLcmatrix& a, const CPLcmatrix& b);
bool CPLcinvert(int n, CPLcmatrix a, CPLcmatrix* out);

// sCPLmodel's given word.
enum : uint8_t {
    CPL_R_GIVEN = 0x1,
    CPL_L_GIVEN = 0x2,
    CPL_G_GIVEN = 0x4,
    CPL_C_GIVEN = 0x8,
    CPL_LEN_GIVEN = 0x10,
};

// sCPLinstance's flag word.
enum : uint8_t {
    CPL_HISTORY_STARTED = 0x4,
    CPL_LENGTH_GIVEN = 0x8,
    CPL_DIMENSION_GIVEN = 0x10,
};

// One term: gain + sum_k c_k / (s - x_k) over three real poles x_k < 0.
struct sCPLterm {
    int present;
    Real gain;
    Real c[3], x[3];
};

// The state of one line, kept twice: at the last accepted point and as the present load
// computes it. Each function is a list of `parts` terms, [((m n + i) n + j) parts + p], all
// with the poles of `poles` (part p the three from 3 p on): the first carries the gain, the
// others add poles only (their gain 0). The convolutions are kept once per input and pole
// (the terms' states are their residues times these): of the end voltages for the
// admittances, [j K + k], and of each mode's delayed end voltages and currents for the
// transfers, [(m n + j) K + k], K the number of poles; 1 the near end, 2 the far end.
struct sCPLline {
    int exceeds;
    int parts = 1;
    Real ratio[kCPLmaxConductors];  // per mode
    std::vector<Real> poles;        // the poles x of the terms (negative), 3 per part
    std::vector<sCPLterm> Y;        // the admittance of mode m between conductors i and j
    std::vector<sCPLterm> WV;       // far-end voltages of mode m
    std::vector<sCPLterm> WI;       // the same for the currents
    std::vector<Real> y1, y2, v1, v2, i1, i2;
    // Per conductor, the time integrals of the near-end and far-end equations' residuals
    // since the start (0 for the line itself; the steps' rounding of the waves leaves some).
    std::vector<Real> f1, f2;
    // The line's DC two-port: 2 n rows (the near ends', then the far ends') over the 4 n
    // values V1, V2, I1, I2, e^(length [[0, -R], [-G, 0]]) written as equations.
    std::vector<Real> dc;
    // The settling term: per branch equation (the near ends', then the far ends') the gains
    // over V1, V2, I1, I2 of its input, through one real pole -settlePole; and its state at
    // the last accepted point.
    std::vector<Real> settle;
    Real settlePole = 0.0;
    // What the modes leave out of the line's resistance, R length less that of the modes, put
    // half in series at each end (n by n, row by row; empty without): the line's own equations
    // see each end's voltages less it times the end's currents.
    std::vector<Real> series;
    std::vector<Real> q;
};

// Per pole of a line, for a step h: e^(x h) and the weights w0, w1 of the inputs at the
// step's start and end in the convolution over it (exact for inputs linear across it).
struct sCPLstep {
    Real h = -1.0;
    std::vector<Real> e, w0, w1;
};

// The accepted points: per point its time, then the near-end voltages, far-end voltages,
// near-end currents and far-end currents of the n conductors.
struct sCPLhistory {
    int n = 0;
    std::vector<Real> data;
    size_t count = 0;
    size_t head = 0;
    std::vector<Real> dc;   // the operating point in the same layout (time 0)
    std::vector<Real> V1, V2;  // end voltages at the last point

    size_t Stride() const { return size_t(1 + 4 * n); }
    const Real* Entry(size_t k) const { return data.data() + k * Stride(); }
    Real Time(size_t k) const { return data[k * Stride()]; }
    void Append(const Real* entry);
};

// The fitted terms of a line laid out for its load: per function its gain and its residues
// over all K poles, [f K + k]; the admittances per pair ij, the transfers per mode and pair
// [m n n + ij]; a function without terms is off.
struct sCPLflat {
    bool built = false;
    std::vector<Real> yg, yc, vg, vc, ig, ic;
    // Per function its DC gain (its gain less the sum of its residues over its poles) and its
    // residues over their poles, [f K + k].
    std::vector<Real> y0, yd, v0, vd, i0, id;
    std::vector<uint8_t> yOn, vOn, iOn;
};

// What a transient load of a line stamps, kept for the further loads at the same time point
// and step (the line is linear and its history is fixed within a time point), and the
// loads' scratch.
struct sCPLload {
    Real time = -1.0, step = -1.0;
    size_t points = 0;       // history points when it was made
    bool extended = false;   // ratio stamps present
    std::vector<Real> y, rv, ri;    // per pair: admittance stamp, ratio stamps of WV and WI
    std::vector<Real> near, far;    // per conductor: the right-hand sides
    std::vector<Real> q1, q2, before, now, last, X;
    std::vector<Real> settleGain;  // per branch equation and input, the settling's stamp
    // The time integrals since the start of the inputs: the ends' own (4 n, the history's
    // order) and, per mode, the delayed ones ([m 4 n + q]); the convolutions and the settling
    // term at the start; the time at which the equations' integrals were last formed.
    std::vector<Real> U, Ud;
    std::vector<Real> y1, y2, v1, v2, i1, i2, q;
    Real formed = 0.0;
};

struct sCPLstate {
    int n = 0;
    Real taul[kCPLmaxConductors] = {};  // mode delays, ps
    // The line's matrices per unit length times its length, n by n row by row (the AC).
    std::vector<Real> R, L, G, C;
    sCPLline primary, working;
    sCPLhistory history;
    sCPLstep step, accepted;  // the present step's weights and the last accepted step's
    sCPLstep settleStep, settleAccepted;  // the same for the settling term's pole
    sCPLflat flat;
    sCPLload load;
};

struct sCPLmodel : sGENmodel {
    Real* CPLr;  // owned vectors of the upper triangles, row by row
    Real* CPLl;
    Real* CPLc;
    Real* CPLg;
    Real* CPLrGiven;  // owned: the resistances as given, before the set-up's floor
    int CPLnr, CPLnl, CPLnc, CPLng;
    Real CPLlength;
    uint8_t CPLgivenFlags;
};

struct sCPLinstance : sGENinstance {
    int CPLdimension;
    char** CPLposNames;  // owned: the near-end node names
    char** CPLnegNames;  // owned: the far-end node names
    int CPLnumPos, CPLnumNeg;
    Real CPLlength;
    int CPLposNodes[kCPLmaxConductors];
    int CPLnegNodes[kCPLmaxConductors];
    int CPLbranch1[kCPLmaxConductors];
    int CPLbranch2[kCPLmaxConductors];
    sCPLstate* CPLstate;  // owned
    // Per conductor k: (br1,br1), (br2,br2), (pos,br1), (neg,br2), (pos,pos), (neg,neg),
    // (pos,neg), (neg,pos); per pair [k n + j]: (br1_k,pos_j), (br2_k,neg_j), (br1_k,neg_j),
    // (br2_k,pos_j), (br1_k,br2_j), (br2_k,br1_j), (br1_k,br1_j), (br2_k,br2_j). Owned arrays.
    Real** CPLownPtrs;   // 8 per conductor
    Real** CPLpairPtrs;  // 8 per pair
    uint8_t CPLflags;
};

constexpr int kCPLnumParms = 4;
constexpr int kCPLnumModelParms = 6;
extern const std::array<sIFparm, kCPLnumParms> CPLpTable;
extern const std::array<sIFparm, kCPLnumModelParms> CPLmPTable;
extern sDeviceInfo CPLinfo;

int CPLparam(int id, uIFvalue* value, sGENinstance* inst);
int CPLmParam(int id, uIFvalue* value, sGENmodel* model);
void CPLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void CPLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// The step a line's ends allow: where they bend within a step, one short enough for the
// convolutions' straight line across it to follow them.
void CPLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// The small-signal stamps: the 2n-port at the circuit's frequency, from the fitted terms with
// the mode delays.
void CPLacLoad(sGENmodel* models, sCKTcircuit* ckt);
void CPLdestroy(sGENmodel** models);
// The smallest mode delay of the lines in whole picoseconds, as seconds (at least 1e-12); 0
// without lines.
Real maxCPLtimestep(sCKTcircuit* ckt);
// False when the node is a near-end or far-end node of a line.
bool CPLnotMentionedIn(sCKTcircuit* ckt, int node);

// The modal analysis and the fitted terms of a line of n conductors with the matrices R, L,
// G, C (n by n, row by row) over a length: fills the terms of *line and the mode delays
// (ps). Stops the run on a line it cannot decompose or fit.
void CPLconstants(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                  Real length, sCPLline* line, Real* taul, const char* name = nullptr);
// The fits of CPLconstants along the frequency variable, with modal matrices that follow it:
// the terms of *line and the mode delays (ps); false where they cannot be formed.
bool CPLfrequencyFit(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                     Real length, sCPLline* line, Real* taul);
// The DC two-port of a line of n conductors with R and G (n by n, row by row) over a length, as
// in sCPLline::dc, each row scaled to a largest coefficient of 1; false when it overflows.
bool CPLdcRows(int n, const Real* R, const Real* G, Real length, std::vector<Real>* rows);

// The frequency (rad/s) below which a line's squared electrical length |gamma length|^2,
// growing with omega, stays under `limit`: top where it does up to top, else found by
// bisection in log omega from 1e-12 top.
template <typename Electrical>
Real CPLshortBelow(Real top, Real limit, Electrical electrical) {
    if (!(electrical(top) > limit)) return top;
    Real lo = Real(1e-12) * top, hi = top;
    for (int k = 0; k < 64 && hi > 1.0001 * lo; k++) {
        const Real mid = std::sqrt(lo * hi);
        (electrical(mid) < limit ? lo : hi) = mid;
    }
    return lo;
}

// The slowest and the fastest of a line's loss corners (r / l and g / c, in 1/s): corners
// that are not positive and finite are left out; without any, both are 1 / T0.
struct sCPLcorners {
    Real slow = 0.0, fast = 0.0;
    void Add(Real corner) {
        if (!(corner > 0.0) || !std::isfinite(corner)) return;
        slow = slow > 0.0 ? std::min(slow, corner) : corner;
        fast = std::max(fast, corner);
    }
    void Close(Real T0) {
        if (!(slow > 0.0)) slow = fast = 1.0 / T0;
    }
};

}  // namespace SPICE_NS
