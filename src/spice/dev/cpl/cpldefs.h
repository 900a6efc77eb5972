// The coupled multiconductor lines (P cards, and Y cards naming a cpl model).
//
// Files: cplparm.cpp (parameter tables and setters), cplsetup.cpp (setup, destroy, step
// limit), cplmodel.cpp (the line's modes, its sections and their check against the exact
// line, the DC two-port and the state at DC, the dense and block-tridiagonal algebra), cplload.cpp (DC,
// transient and AC load, truncation).
//
// n conductors over a common ground, each from a near-end node to a far-end node, described
// by symmetric matrices R, L, G, C per unit length. The line is cut into K sections. Each
// section is lossless and coupled: the modes of L and C (C^1/2 L C^1/2 = U Lambda U^T) are
// exact lossless lines of impedance sqrt(lambda_m) and delay d sqrt(lambda_m), solved by
// the method of characteristics on the outgoing waves of both ends. The loss lies between
// them in lumped blocks, each the exact R-G two-port of its length, e^(l [[0, -R], [-G, 0]])
// in chain form: half a section's length at each port, the mean of two sections' lengths
// between them. At DC every section is a through connection, so the model is the line's
// exact DC two-port; the DC analyses stamp that two-port, formed by scattering products of
// short pieces so that no long lossy line overflows.
//
// A transient step reads each delayed wave by linear interpolation in the history of the
// other end's outgoing waves. Where a mode's delay over a section is shorter than the step,
// the delay is its first Pade form taken by the trapezoidal rule (an all-pass), the present
// wave enters with the weight (1 - tau / h) / (1 + tau / h) and the section's two ends couple
// within the step; the whole line is then one block-tridiagonal system over its junctions,
// factored once per step length, whose Schur complement is stamped at the ports:
//   [I1; I2] = Yeff(h) [V1; V2] - H,
// I the currents into the line. The sections' count and lengths follow from the line's loss
// per characteristic impedance, graded from both ends; set-up compares the model's scattering
// matrix with the exact line's up to well above the fastest edge the line carries and
// refines until they agree. A long lossy line whose every wave dies away by e^-25 well short
// of its middle is modelled by the depths of its two ends joined directly: what lies beyond
// comes back to an end below e^-50 and carries nothing across; its delays, DC two-port and AC
// remain the whole line's.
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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

// Most conductors of a line.
constexpr int kCPLmaxConductors = 16;

// A square matrix of the line's size, row by row.
using CPLmatrix = std::array<Real, kCPLmaxConductors * kCPLmaxConductors>;
// The symmetric positive matrix of eigenvalues mu and eigenvectors u (columns) to the power
// +1/2 (sign 1) or -1/2 (sign -1).
CPLmatrix CPLroot(int n, const Real* mu, const CPLmatrix& u, int sign);
// The product a b of two n-by-n matrices.
CPLmatrix CPLproduct(int n, const CPLmatrix& a, const CPLmatrix& b);

// Complex square matrices of order n, row by row: the product, the inverse by Gauss-Jordan
// elimination with partial pivoting (false when singular; the determinant's magnitude in
// *det when asked), the largest column sum of magnitudes, e^a by scaling and squaring, and
// the identity.
using CPLcvec = std::vector<std::complex<Real>>;
CPLcvec CPLcmul(const CPLcvec& a, const CPLcvec& b, int n);
bool CPLcinv(CPLcvec a, int n, CPLcvec* inverse, Real* det = nullptr);
Real CPLcnorm1(const CPLcvec& a, int n);
CPLcvec CPLcexp(const CPLcvec& a, int n);
CPLcvec CPLcidentity(int n);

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

// A block-tridiagonal system of `blocks` blocks of 2n unknowns, whose row block j reaches
// only the last n unknowns of block j - 1 and the first n of block j + 1: the junctions of a
// line's sections in a step. Factored block by block without exchanges between blocks (the
// passive line's Schur complements are its admittances), with partial pivoting within one.
struct sCPLjunctions {
    int n = 0, blocks = 0;
    // Per block: its reach into the block before (2n by n), its own (2n by 2n) and its reach
    // into the block after (2n by n). Factor() leaves in them the multipliers, the inverse
    // of the block's Schur complement and that inverse times the reach after.
    std::vector<Real> lower, diag, upper;
    // Per block, after Factor(): whether its reach before (bit 1) and its factored reach
    // after (bit 2) hold anything. A section whose waves all take a step or more to cross it
    // couples its ends through nothing within the step, and the solve skips it.
    std::vector<uint8_t> reaches;
    void Reset(int conductors, int count);
    Real& At(int r, int c);
    // False when a block is singular. A block marked in `same` (none without it) holds the
    // entries it holds in `from`, a system of the same line factored before, and no block
    // before it reaches it in either: its inverse is taken from there.
    bool Factor(const uint8_t* same = nullptr, const sCPLjunctions* from = nullptr);
    // The blocks marked in `skip` (none without it) are left as they stand: blocks that
    // reach no other and that no other reaches.
    void Solve(Real* x, const uint8_t* skip = nullptr) const;
};

// The sections of a line and what its transient needs of them.
struct sCPLsections {
    int K = 0;
    Real zr = 1.0;             // the reference impedance the currents are scaled by
    std::vector<Real> d;       // section lengths
    std::vector<Real> tau;     // [k n + m]: mode m's delay over section k, s
    Real tauMin = 0.0, tauMax = 0.0;  // the shortest and the longest of them
    Real z[kCPLmaxConductors] = {};  // the modes' impedances sqrt(lambda)
    CPLmatrix tv{}, ti{};      // modal voltages tv v, modal currents ti v; i = tv^T i_m
    // Per block j (0 .. K): its chain matrix e^(b_j [[0, -R], [-G, 0]]) as P, Q / zr, S zr, T
    // (n by n each, row by row), [j 4 n n + part n n].
    std::vector<Real> blocks;
};

// One factored step length: the system of the junctions, the sections' admittances
// and the ports' response.
struct sCPLfactor {
    Real h = -1.0;
    uint64_t used = 0;
    sCPLjunctions junctions;
    std::vector<Real> alpha;        // [k n + m]: the present wave's weight (0 where tau >= h)
    bool still = true;              // every weight 0: every wave is read from the history
    std::vector<Real> y11, y12;     // per section, zr times its admittances (n by n)
    std::vector<Real> zv;           // the solution for unit port voltages: [row 2 n + column]
    std::vector<uint8_t> zvLive;    // per block of 2 n rows: whether its rows of zv hold anything
    // The junctions (blocks 1 .. K - 1) between two sections whose every wave takes the step
    // or longer to cross them: nothing else reaches them within the step, and the waves
    // leaving them are a fixed matrix of those arriving. Per isolated junction j, 2 n by 2 n
    // at [j 4 n n] column by column, over (section j - 1's far end, section j's near end).
    std::vector<uint8_t> isolated;
    std::vector<Real> scatter;
    std::vector<Real> yeff;         // 2 n by 2 n, the ports' admittance
};

// The step lengths factored last, shared by the lines of one set-up (one model, conductor
// count and length): each factor is an object of its own, so that the one a line's step holds
// stays whole while the others' steps move the cache on.
struct sCPLfactors {
    std::vector<std::shared_ptr<sCPLfactor>> list;
    uint64_t uses = 0;
};

// The history of the sections' outgoing waves at the accepted points: per point its time,
// then [(k 2 + end) n + m] (end 0 the section's near end, 1 its far end). The points lie in a
// ring of a power of two of entries, the oldest kept at `base`: dropping the points no read
// needs moves nothing.
// The values of a history ring, in one block of memory that grows by realloc: a large block
// is then remapped, not copied, and no value is set before it is written (a long line's ring
// runs to tens of megabytes, which zeroing and copying at each doubling cost a third of its
// run).
class sCPLvalues {
    static_assert(std::is_trivially_copyable_v<Real>, "the ring's values are moved by realloc");

public:
    sCPLvalues() = default;
    sCPLvalues(const sCPLvalues& o) { *this = o; }
    sCPLvalues& operator=(const sCPLvalues& o) {
        if (this != &o) {
            Resize(o.size_);
            if (size_) std::memcpy(p_, o.p_, size_ * sizeof(Real));
        }
        return *this;
    }
    ~sCPLvalues() { std::free(p_); }
    // The block holds `size` values; the first of those it held before keep theirs, the
    // others are unset.
    void Resize(size_t size) {
        if (size == size_) return;
        Real* grown = size ? static_cast<Real*>(std::realloc(p_, size * sizeof(Real))) : nullptr;
        if (size && !grown) throw std::bad_alloc();
        if (!size) std::free(p_);
        p_ = grown;
        size_ = size;
    }
    Real* data() { return p_; }
    const Real* data() const { return p_; }
    Real& operator[](size_t k) { return p_[k]; }
    const Real& operator[](size_t k) const { return p_[k]; }
    size_t size() const { return size_; }

private:
    Real* p_ = nullptr;
    size_t size_ = 0;
};

struct sCPLhistory {
    size_t stride = 0;
    sCPLvalues data;
    size_t count = 0, head = 0;
    size_t erased = 0;     // the points dropped from the front so far
    size_t base = 0, mask = 0;  // the ring's first kept entry, and its size less one
    std::vector<Real> dc;  // the waves of the operating point
    // Per entry, the inverse of its time's distance from the entry before (formed once, for
    // the reads of every wave that falls between the two).
    std::vector<Real> inverse;
    // Per entry, its time (as the entry's first value), side by side, so that the reads'
    // walks to their intervals touch a few lines of memory and not one an entry.
    std::vector<Real> times;
    size_t Slot(size_t k) const { return (base + k) & mask; }
    const Real* Entry(size_t k) const { return data.data() + Slot(k) * stride; }
    Real Time(size_t k) const { return times[Slot(k)]; }
    Real Inverse(size_t k) const { return inverse[Slot(k)]; }
    // The history of the one point `first` (time, waves), for waves of `stride` - 1 values.
    void Start(size_t waves, const Real* first);
    // The entry of a new point, to be filled and then closed: Close counts it and drops from
    // the reads the points older than it less `keep` (the longest section delay).
    Real* Open();
    void Close(Real keep);
};

// What a transient load stamps at one time point and step, kept for the further loads there.
struct sCPLstep {
    Real time = -1.0, h = -1.0;
    std::shared_ptr<const sCPLfactor> factor;
    std::vector<Real> beta;    // [(k 2 + end) n + m]: the delayed waves' past parts
    std::vector<Real> rhs;     // the junctions' solution for zero port voltages
    Real H[2 * kCPLmaxConductors] = {};
    // Scratch of the accepted points, kept so that a step allocates nothing: the sections'
    // sources at both ends ([k n + i]) and the system's solution at the ports' voltages.
    std::vector<Real> jA, jB, z;
};

// What of a line's state at DC (CPLdcStates) its ports' values do not change, per section k: the blocks after it
// (B11, B12), those before it (A21, A22) and (I - A22 B11)^-1, each n by n; formed once for
// the lines of one set-up.
struct sCPLdcSweep {
    bool formed = false;
    int n = 0, K = 0;
    Real given = 0.0, z = 0.0;  // the resistance asked for, and the one the waves refer to
    std::vector<std::complex<Real>> b11, b12, a21, a22, inverse;
};

struct sCPLstate {
    int n = 0;
    Real taul[kCPLmaxConductors] = {};  // mode delays over the whole line, ps
    // The line's matrices per unit length times its length, n by n row by row (the AC).
    std::vector<Real> R, L, G, C;
    // The DC two-port: 2 n rows over V1, V2, I1, I2 (4 n columns); in admittance form, each
    // row holding its own current alone, where the line has a DC admittance.
    std::vector<Real> dc;
    bool admittance = false;
    sCPLsections sec;
    std::shared_ptr<sCPLfactors> factors = std::make_shared<sCPLfactors>();
    std::shared_ptr<sCPLdcSweep> dcSweep = std::make_shared<sCPLdcSweep>();
    // The share of the transient's tolerance by which a corner left between points may move
    // a port voltage before its arrival gets a point (less than 1 where the line's owner
    // asks for more, as the single lossy lines do).
    Real cornerShare = 1.0;
    // The passes along the line a wave may survive, as its owner bounds them (a single lossy
    // line by its loss), or the traversals the run holds where those are fewer. What each
    // arrival leaves of a corner falls at an instant unrelated to the steps of the arrival
    // before, so the passes' errors add as a random walk: each arrival takes the corner
    // share divided by the root of the passes.
    Real passes = 1.0;
    // The share of the transient's tolerance the corners take where a largest step is set,
    // fixed when the run starts: 1, or less where the step is finer than the sources' edges
    // ask for (it falls as the square of the step there).
    Real heldScale = 1.0;
    sCPLhistory history;
    std::vector<Real> incident;  // the waves reaching each section end at the last point
    sCPLstep step;
    // The ports at the last two accepted points: time, V1, V2, I1, I2.
    std::vector<Real> ports[2];
    std::vector<Real> seenLo, seenHi;
    std::vector<Real> older;  // the ports at the point before ports[0]
    // The frequency of the waves that left the ends at each accepted point, oldest first.
    std::vector<std::pair<Real, Real>> content;
    size_t contentHead = 0;
    // Per section and mode [k n + m]: the point (counted from the run's first, erased ones
    // too) that its delayed wave was last read at.
    std::vector<size_t> cursor;
    // The coming arrivals of the corners this line set, in order.
    std::vector<Real> arrivals;
    // The waves leaving a junction between the accepted points. Where a corner reaches a
    // junction that its steps leave coupled to nothing (every wave of its two sections takes
    // the step or longer to cross them), the waves leaving it at the corner's arrival are its
    // scattering matrix times waves already in the history: kept per block j as knots (per
    // knot its time, then waves (2 j - 1) n .. (2 j + 1) n), read with the accepted points,
    // so that the corner travels on along the line without a point of the circuit.
    struct Knots {
        std::vector<Real> data;
        size_t first = 0;  // the oldest knot a read or a corner may still need
    };
    std::vector<Knots> knots;
    std::vector<Real> knotLast;  // per block, its newest knot's time (-inf before one)
    // The knots still to be formed, in order of time: when, how near another sample of the
    // junction serves, and the junction.
    struct KnotDue {
        Real time, near;
        int junction;
    };
    std::vector<KnotDue> knotsDue;
    // Per block: the shortest delay of a wave over its sections (the longest step in which
    // nothing else reaches it).
    std::vector<Real> isoDelay;
    // The grid the corners' arrival times are held on (a power of two, s), and the sections'
    // delays on it (per section and mode): arrivals carried from junction to junction are then
    // exact sums, which both precisions form alike.
    Real grid = 0.0;
    std::vector<Real> gridTau;
    // The factor whose scattering matrices form the knots (every junction isolated).
    std::shared_ptr<const sCPLfactor> knotFactor;
};

struct sCPLmodel : sGENmodel {
    Real* CPLr;  // owned vectors of the upper triangles, row by row
    Real* CPLl;
    Real* CPLc;
    Real* CPLg;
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
// The sources' fastest edge in a transient (0 outside one, or where no source has an edge).
Real CPLfastestDrive(sCKTcircuit* ckt);
void CPLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void CPLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// The step a line's ends allow: where they bend within a step, one short enough for the
// delayed waves' straight line across it to follow them.
void CPLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
// At an accepted point: the point joins each line's history, and arrivals land points
// where the corners of its waves reach the sections' other ends.
void CPLaccept(sCKTcircuit* ckt, sGENmodel* models);
// The small-signal stamps: the exact line's 2n-port at the circuit's frequency.
void CPLacLoad(sGENmodel* models, sCKTcircuit* ckt);
void CPLdestroy(sGENmodel** models);
// The smallest mode delay of the lines in whole picoseconds, as seconds (at least 1e-12); 0
// without lines.
Real maxCPLtimestep(sCKTcircuit* ckt);
// False when the node is a near-end or far-end node of a line.
bool CPLnotMentionedIn(sCKTcircuit* ckt, int node);

// Eigenvalues d and eigenvectors (the columns of v) of the symmetric n-by-n matrix a, by
// cyclic Jacobi rotations to full precision.
void CPLeigen(int n, CPLmatrix a, Real* d, CPLmatrix& v);

// The modes, sections, DC two-port and mode delays of a line of n conductors with the
// matrices R, L, G, C per unit length (n by n, row by row) over a length, checked against the
// exact line; the sections at the ports resolve the run's finest time scale `finest` (s; 0
// for none) as deep as a wave returns from within the run's span `span` (s; 0 for none).
// Where no wave returns from the middle within the span, the near end's early response to
// the drive's fastest edge `edge` (s; the finest time scale where 0) is held to the exact
// line's; so it is where a wave does return, if that edge carries frequencies above those of
// the line's own delay and the largest step `tmax` (s; 0 for none) resolves it (a tenth of
// the edge or less). Stops the run (naming the line) on a line it cannot represent; false then.
bool CPLmodel(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
              sCPLstate* state, const char* name, Real finest = 0.0, Real span = 0.0,
              Real edge = 0.0, Real tmax = 0.0);

// The resistance of a line's DC scale, R and G per length over a length: its series
// resistance, or its DC characteristic resistance where that is smaller.
Real CPLdcResistance(int n, const Real* R, const Real* G, Real length);

// The voltages v and currents i (from near to far) in each of a line's K sections at DC
// (each [k n + r]), from the ports' voltages and the currents into the line there, on waves
// referred to the resistance z (of the DC line's own scale): a long lossy line's state
// without the growth of a march from one end. False where a block has no scattering matrix.
bool CPLdcStates(int n, const sCPLsections& sec, Real z, const Real* V1, const Real* V2,
                 const Real* I1, const Real* I2, Real* v, Real* i);
// False where a block has no scattering matrix.
bool CPLdcSweepOf(int n, const sCPLsections& sec, Real z, sCPLdcSweep* sweep);
void CPLdcStatesFrom(const sCPLdcSweep& sweep, const Real* V1, const Real* V2, const Real* I1,
                     const Real* I2, Real* v, Real* i);

// The most by which the model's scattering matrix differs from the exact line's over the
// checked band, and that band's top (rad/s): for tests and the set-up's log.
struct sCPLcheck {
    Real worst = 0.0, top = 0.0;
};
sCPLcheck CPLcheckModel(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                        Real length, const sCPLsections& sec);

// The most by which the model's near-end reflection of a smooth edge of the given steepest
// slope (s) differs from the exact line's within the window (s), as a fraction of the edge's
// swing: for tests.
Real CPLnearEndMiss(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                    const sCPLsections& sec, Real edge, Real window);

// The same of the far end's waves, over the window from the fastest mode's arrival: for tests.
Real CPLfarEndMiss(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
                   const sCPLsections& sec, Real edge, Real window);

// The exact line's scattering matrix (2 n by 2 n, referred to w, whose inverse is wi) at
// s = j omega, row by row; complex.
void CPLexactScattering(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                        Real length, Real omega, const CPLmatrix& w, const CPLmatrix& wi,
                        std::complex<Real>* S);

}  // namespace SPICE_NS
