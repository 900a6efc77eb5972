// Two-port network analysis: the request table, port resolution, the terminated solves and
// the S, Z, Y and H parameters.
#include "spice/precision.h"

#include "spice/ckt/netan.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include "foundation/miscutil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {

// Entries 0 to NdotNets - 1 are in use and NmaxNdotNets is the allocated capacity. The array may
// move when AddDotNet enlarges it, so a pointer to an entry must not be kept across an add.
sDotNet* DotNet = nullptr;
int NdotNets = 0;
int NmaxNdotNets = 0;
// Borrowed pointer to the DNinSrc of the request being evaluated, null otherwise. It doubles as a
// failure signal: DotStep nulls it when a solve fails, and EvaluateDotNets tests it after each
// request.
char* DotNetInputSource = nullptr;

namespace {

constexpr int kErrEmptyDotNetSource = 153;

char* CopyOrNull(const char* s) { return s ? copy(s) : nullptr; }

sComplex Sub(sComplex a, sComplex b) { return {a.re - b.re, a.im - b.im}; }
sComplex Mul(sComplex a, sComplex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
sComplex Scale(sComplex a, Real k) { return {a.re * k, a.im * k}; }

// The named instance of a type as a port, through its family (0 when it has none).
int PortNets(sCKTcircuit* ckt, int type, const char* name, int* first, int* second,
             sGENinstance** found) {
    // A family without the hook gives 0, the same answer as a name that is not found, so callers
    // need one test for both.
    const auto hook = DEVfamilies[type].portNets;
    return hook ? hook(ckt, name, first, second, found) : 0;
}

int NortonPort(sCKTcircuit* ckt, const char* name, int* first, int* second, Real* r) {
    const auto hook = DEVfamilies[DEV_VSRC].nortonPort;
    return hook ? hook(ckt, name, first, second, r) : 0;
}

// Conductance of the output termination. The terminations are doubles and their
// conductances are formed in double precision in both builds.
Real OutputConductance(const sDotNet* n) {
    // SetUpDotNets leaves DNrout at zero only when the output is a resistor, and the conductance
    // is then asked of that resistor at every call. An explicit output resistance takes precedence
    // over the resistor's own value.
    if (n->DNrout == 0.0 && n->DNoutRes)
        return DEVfamilies[DEV_RES].portConductance(n->DNoutRes);
    return Real(1.0 / double(n->DNrout));
}

// Relies on SetUpDotNets having replaced a zero DNrin; before that the division has no valid
// divisor.
Real InputConductance(const sDotNet* n) { return Real(1.0 / double(n->DNrin)); }

// Port voltage of the present solution (real part CKTrhsOld, imaginary part CKTirhs).
sComplex Across(const sCKTcircuit* ckt, int pos, int neg) {
    return {ckt->CKTrhsOld[pos] - ckt->CKTrhsOld[neg], ckt->CKTirhs[pos] - ckt->CKTirhs[neg]};
}

// The load of one terminated solve: the circuit without its AC excitations, then the
// request's terminations and the excitation of one port.
void LoadDotStep(sCKTcircuit* ckt, sDotNet* net, int which) {
    ckt->CKTnoncon = 0;
    // The flag is global, so it is raised for this one load and dropped again at once. With the
    // circuit's own AC sources silent, the port excitation stamped below is the only drive, which
    // the parameter formulas in EvaluateOne assume.
    DoNotStampACsources = 1;
    CKTacLoad(ckt);
    DoNotStampACsources = 0;
    StampDotNetImpedance(net);
    // 1 drives the output port, any other value the input port. Both terminations are in place
    // either way; only the right-hand side differs.
    if (which == 1)
        StampDotNetOutputSignal(ckt, net);
    else
        StampDotNetInputSignal(ckt, net);
}

// Two complex equations per row pair: for (p11, p12, p21, p22) of one family,
//   y1 = p11 x1 + p12 x2 and y2 = p21 x1 + p22 x2
// at the two excitations (x1, x2 | y1, y2 of solve 1 and of solve 2). Returns the four in the
// order p11, p12, p21, p22.
void SolvePortFamily(sComplex x1a, sComplex x2a, sComplex y1a, sComplex y2a, sComplex x1b,
                     sComplex x2b, sComplex y1b, sComplex y2b, sComplex* p11, sComplex* p12,
                     sComplex* p21, sComplex* p22) {
    const sComplex zero{0.0, 0.0};
    // The unknowns are ordered p11, p12, p21, p22. Rows 0 and 1 are the y1 and y2 equations of
    // solve 1, rows 2 and 3 those of solve 2; row 0, for instance, reads p11 x1a + p12 x2a = y1a.
    sComplex a[16] = {x1a, x2a, zero, zero,  //
                      zero, zero, x1a, x2a,  //
                      x1b, x2b, zero, zero,  //
                      zero, zero, x1b, x2b};
    sComplex b[4] = {y1a, y2a, y1b, y2b};
    // Overwrites both local arrays: a ends up holding elimination factors and b the four
    // parameters.
    SolveUnknownVector(4, a, b);
    *p11 = b[0];
    *p12 = b[1];
    *p21 = b[2];
    *p22 = b[3];
}

}  // namespace

// ---- Complex helpers ------------------------------------------------------------------------

Real fabs(sComplex z) {
    // Magnitude with the larger part factored out, so that no large part is squared directly. For
    // 3 + 4i the swap gives a = 4, b = 3, q = 0.75, and 4 * sqrt(1.5625) = 5. The zero tests come
    // first, which also keeps 0 / 0 out of q.
    Real a = std::fabs(z.re), b = std::fabs(z.im);
    if (a == 0.0) return b;
    if (b == 0.0) return a;
    if (a < b) std::swap(a, b);
    const Real q = b / a;
    return a * std::sqrt(1.0 + q * q);
}

sComplex Minus(sComplex z) { return {-z.re, -z.im}; }

// Multiplies through by the conjugate of b. For (1 + 2i) / (3 + 4i), d is 25 and the result is
// 11/25 + 2i/25 = 0.44 + 0.08i.
sComplex CplxDiv(sComplex a, sComplex b) {
    const Real d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// ---- Display names --------------------------------------------------------------------------

char* Cap(const char* name) {
    // Two buffers are used in turn, so one message can show two names. A result is overwritten by
    // the second call after the one that made it, and the caller must not free it.
    static std::string buffers[2];
    static int next = 0;
    std::string& out = buffers[next];
    next ^= 1;
    out.clear();
    if (name && *name) {
        const char* shown = NewStyleDeviceName(name);
        out = shown ? shown : name;
        // Only a plain name gets its first letter raised: vin is shown as Vin, while a name
        // containing a colon keeps its case. A null or empty name yields an empty string.
        if (out.find(':') == std::string::npos && out[0] >= 'a' && out[0] <= 'z')
            out[0] = char(out[0] - 'a' + 'A');
    }
    return out.data();
}

// ---- The request table ----------------------------------------------------------------------

bool DotNetIsTwoPort(const sDotNet* net) {
    // Null and empty both count as not given, and either a node or a device is enough. The answer
    // decides the number of solves, the number of output names and the number of values written,
    // so all of them must ask here.
    return (net->DNoutNode && *net->DNoutNode) || (net->DNoutDevice && *net->DNoutDevice);
}

// Only reports; it gives the caller no result. That is why AddDotNet scans the table again before
// recording the request.
void CheckUniqueInputSourceName(const char* name) {
    if (!name || !*name) {
        SpiceInternalError(kErrEmptyDotNetSource);
        return;
    }
    for (int i = 0; i < NdotNets; i++)
        if (DotNet[i].DNinSrc && std::strcmp(DotNet[i].DNinSrc, name) == 0) {
            SpiceError("Duplicate .net source name: %s", Cap(name));
            return;
        }
}

void AddDotNet(const char* inSrc, const char* outNode, const char* refNode,
               const char* outDevice, Real rin, Real rout) {
    // Anything but a lower-case i or v name is dropped without a message. SetUpDotNets depends on
    // this when it takes every name not starting with v for a current source.
    if (!inSrc || (inSrc[0] != 'i' && inSrc[0] != 'v')) return;
    CheckUniqueInputSourceName(inSrc);
    // SpiceError returns when no run is armed: a duplicate is then not recorded.
    for (int i = 0; i < NdotNets; i++)
        if (DotNet[i].DNinSrc && std::strcmp(DotNet[i].DNinSrc, inSrc) == 0) return;
    // Grows before the table is full: the capacity goes 1, 2, 4, 8 for the first four requests and
    // the fifth fits without growth. The slot written below is therefore always inside the array.
    if (NdotNets + 1 >= NmaxNdotNets) {
        const int capacity = NmaxNdotNets ? 2 * NmaxNdotNets : 1;
        // trealloc zeroes the part that grows.
        DotNet = static_cast<sDotNet*>(trealloc(DotNet, sizeof(sDotNet) * size_t(capacity)));
        NmaxNdotNets = capacity;
    }
    sDotNet& n = DotNet[NdotNets++];
    n = sDotNet{};
    // The table owns copies of all four names; DestroyDotNets frees them.
    n.DNinSrc = copy(inSrc);
    n.DNoutNode = CopyOrNull(outNode);
    n.DNrefNode = CopyOrNull(refNode);
    n.DNoutDevice = CopyOrNull(outDevice);
    // A zero resistance stands for "not given" and is resolved later by SetUpDotNets.
    n.DNrin = rin;
    n.DNrout = rout;
}

// Frees only the names and the array. The resistor and matrix element pointers in an entry are
// borrowed and are left alone. The counts return to zero, so a repeated call does nothing and new
// requests can be added.
void DestroyDotNets() {
    for (int i = 0; i < NdotNets; i++) {
        std::free(DotNet[i].DNinSrc);
        std::free(DotNet[i].DNoutNode);
        std::free(DotNet[i].DNrefNode);
        std::free(DotNet[i].DNoutDevice);
    }
    std::free(DotNet);
    DotNet = nullptr;
    NdotNets = 0;
    NmaxNdotNets = 0;
    DotNetInputSource = nullptr;
}

// ---- Setup ----------------------------------------------------------------------------------

void SetUpDotNets(MatrixFrame* matrix, sCKTcircuit* ckt) {
    for (int i = 0; i < NdotNets; i++) {
        sDotNet* n = &DotNet[i];
        // Clears whatever an earlier setup found. StampDotNetImpedance chooses its stamps by
        // testing DNoutOutOut, DNbranch and DNinPosPos, so a leftover value would direct it to
        // elements of another matrix or to the wrong kind of input.
        n->DNoutRes = nullptr;
        n->DNbranch = 0;
        n->DNoutOutOut = n->DNoutOutRef = n->DNoutRefOut = n->DNoutRefRef = nullptr;
        n->DNinPosPos = n->DNinPosNeg = n->DNinNegPos = n->DNinNegNeg = nullptr;
        n->DNbranchBranch = nullptr;

        // Output port.
        bool output = false;
        // An output node wins over an output device when both are given.
        if (n->DNoutNode && *n->DNoutNode) {
            // Without a reference node the port is taken against ground, node 0.
            const char* ref = n->DNrefNode && *n->DNrefNode ? n->DNrefNode : "0";
            n->DNout = FindNodeNumber(ckt, n->DNoutNode);
            n->DNref = FindNodeNumber(ckt, ref);
            // The parser checked the names; a node that is gone by now cannot be a port.
            if (n->DNout < 0) {
                SpiceError("Unknown output node for .net statement: %s", n->DNoutNode);
                return;
            }
            if (n->DNref < 0) {
                SpiceError("Unknown output node for .net statement: %s", ref);
                return;
            }
            output = true;
        } else if (n->DNoutDevice && *n->DNoutDevice) {
            sGENinstance* res = nullptr;
            if (!PortNets(ckt, DEV_RES, n->DNoutDevice, &n->DNout, &n->DNref, &res)) {
                SpiceError("Unknown output resistor for .net statement: %s",
                           Cap(n->DNoutDevice));
                return;
            }
            // Kept so that OutputConductance can use the resistor's value when no output
            // resistance was given.
            n->DNoutRes = res;
            output = true;
        }
        if (output) {
            // The four matrix places of a conductance between the port's nodes. They are looked up
            // once here, and each solve then adds to them through the pointers.
            n->DNoutOutOut = spGetElement(matrix, n->DNout, n->DNout);
            n->DNoutOutRef = spGetElement(matrix, n->DNout, n->DNref);
            n->DNoutRefOut = spGetElement(matrix, n->DNref, n->DNout);
            n->DNoutRefRef = spGetElement(matrix, n->DNref, n->DNref);
        }

        // Input port.
        bool inputElements = false;
        if (n->DNinSrc[0] != 'v') {
            sGENinstance* src = nullptr;
            if (!PortNets(ckt, DEV_ISRC, n->DNinSrc, &n->DNinPos, &n->DNinNeg, &src)) {
                SpiceError("Unknown input source for .net statement: %s", Cap(n->DNinSrc));
                return;
            }
            inputElements = true;
        } else {
            Real r = 0.0;
            // A voltage source that its family offers as a Norton port is handled like a current
            // source, by node stamps alone. Its own resistance r serves as the termination unless
            // the request gave one.
            if (NortonPort(ckt, n->DNinSrc, &n->DNinPos, &n->DNinNeg, &r)) {
                inputElements = true;
                if (n->DNrin == 0.0) n->DNrin = r;
            } else {
                // Otherwise the source has its own branch equation, and a nonzero DNbranch selects
                // the series-resistance form in the stamp functions. Equation 0 means that no
                // branch was found.
                n->DNbranch = CKTfndBranch(ckt, n->DNinSrc);
                if (n->DNbranch == 0) {
                    SpiceError("Could not find .net input voltage source: \"%s\"",
                               Cap(n->DNinSrc));
                    return;
                }
                n->DNbranchBranch = spGetElement(matrix, n->DNbranch, n->DNbranch);
            }
        }
        if (inputElements) {
            n->DNinPosPos = spGetElement(matrix, n->DNinPos, n->DNinPos);
            n->DNinPosNeg = spGetElement(matrix, n->DNinPos, n->DNinNeg);
            n->DNinNegPos = spGetElement(matrix, n->DNinNeg, n->DNinPos);
            n->DNinNegNeg = spGetElement(matrix, n->DNinNeg, n->DNinNeg);
        }

        // Falls back to 1 ohm, so the conductances have a nonzero divisor. With an output resistor
        // DNrout stays zero on purpose, as the sign to OutputConductance to ask the resistor.
        if (n->DNrin == 0.0) n->DNrin = 1.0;
        if (n->DNrout == 0.0 && !n->DNoutRes) n->DNrout = 1.0;
    }
}

// ---- Terminations and excitations -----------------------------------------------------------

void StampDotNetImpedance(sDotNet* n) {
    // Must run after the circuit load of the same solve, since it adds to the loaded elements. A
    // conductance goes with plus sign on the two diagonal places and minus on the two cross
    // places.
    if (DotNetIsTwoPort(n) && n->DNoutOutOut) {
        const Real g = OutputConductance(n);
        *n->DNoutOutOut += g;
        *n->DNoutRefRef += g;
        *n->DNoutOutRef -= g;
        *n->DNoutRefOut -= g;
    }
    if (n->DNbranch) {
        // A series resistance in the source's branch equation.
        *n->DNbranchBranch -= n->DNrin;
    } else if (n->DNinPosPos) {
        const Real g = InputConductance(n);
        *n->DNinPosPos += g;
        *n->DNinNegNeg += g;
        *n->DNinPosNeg -= g;
        *n->DNinNegPos -= g;
    }
}

void StampDotNetInputSignal(sCKTcircuit* ckt, sDotNet* n) {
    if (n->DNbranch) {
        ckt->CKTrhs[n->DNbranch] += 1.0;  // 1 V in the branch equation
        return;
    }
    // 1 V behind Rin as its Norton equivalent.
    const Real g = InputConductance(n);
    // Current g enters the positive node and leaves the negative one. With Rin = 50, g is 0.02 and
    // 0.02 A into 50 ohms gives the 1 V open-circuit voltage.
    ckt->CKTrhs[n->DNinNeg] -= g;
    ckt->CKTrhs[n->DNinPos] += g;
}

// Also 1 V behind the termination. The output port has no branch form, so the Norton equivalent is
// used in every case.
void StampDotNetOutputSignal(sCKTcircuit* ckt, sDotNet* n) {
    const Real g = OutputConductance(n);
    ckt->CKTrhs[n->DNref] -= g;
    ckt->CKTrhs[n->DNout] += g;
}

// ---- The terminated solve -------------------------------------------------------------------

int NIacIterDotStep(sCKTcircuit* ckt, sDotNet* net, int which) {
    // A singular matrix loads everything again, terminations and excitation included.
    return NIacSolve(ckt, [&] { LoadDotStep(ckt, net, which); });
}

// Gaussian elimination with scaled partial pivoting on a row-major n by n matrix. Rows never move;
// o lists them in pivot order. On return b holds the solution and a the factors.
void SolveUnknownVector(int n, sComplex* a, sComplex* b) {
    if (n <= 0) return;
    auto at = [&](int row, int col) -> sComplex& { return a[size_t(row) * size_t(n) + col]; };
    std::vector<int> o(static_cast<size_t>(n));
    std::vector<Real> s(static_cast<size_t>(n));
    std::vector<sComplex> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        o[i] = i;
        // The row's largest magnitude is the yardstick for its pivots. A row (1, 1000) scores
        // 0.001 in the first column and a row (1, 1) scores 1, so the second is chosen although
        // both leading entries are equal.
        Real largest = 0.0;
        for (int j = 0; j < n; j++) largest = std::max(largest, fabs(at(i, j)));
        s[i] = largest;
    }
    for (int k = 0; k < n - 1; k++) {
        int best = k;
        Real bestRatio = fabs(at(o[k], k)) / s[o[k]];
        for (int i = k + 1; i < n; i++) {
            const Real ratio = fabs(at(o[i], k)) / s[o[i]];
            if (ratio > bestRatio) {
                bestRatio = ratio;
                best = i;
            }
        }
        // Only the order is swapped. s is indexed by the physical row, so it needs no matching
        // swap.
        std::swap(o[k], o[best]);
        const int pivotRow = o[k];
        for (int i = k + 1; i < n; i++) {
            const int r = o[i];
            const sComplex f = CplxDiv(at(r, k), at(pivotRow, k));
            // The multiplier takes the place of the entry it eliminates, where the pass over b
            // below finds it again.
            at(r, k) = f;
            for (int j = k + 1; j < n; j++) at(r, j) = Sub(at(r, j), Mul(f, at(pivotRow, j)));
        }
    }
    // Repeats the row operations on the right-hand side in pivot order. By step k, b[o[k]] has
    // received all its corrections and may be used for the rows after it.
    for (int k = 0; k < n - 1; k++)
        for (int i = k + 1; i < n; i++) b[o[i]] = Sub(b[o[i]], Mul(at(o[i], k), b[o[k]]));
    x[n - 1] = CplxDiv(b[o[n - 1]], at(o[n - 1], n - 1));
    // Back substitution, last unknown first, since each row needs the unknowns to its right.
    for (int i = n - 2; i >= 0; i--) {
        sComplex sum = b[o[i]];
        for (int j = i + 1; j < n; j++) sum = Sub(sum, Mul(at(o[i], j), x[j]));
        x[i] = CplxDiv(sum, at(o[i], i));
    }
    // The solution is built in x because b is still read in row order through o; writing it into b
    // earlier would destroy entries yet to be used.
    for (int i = 0; i < n; i++) b[i] = x[i];
}

// ---- Evaluation -----------------------------------------------------------------------------

namespace {

// Solves one port excitation; false (after the fatal message) when the matrix fails.
bool DotStep(sCKTcircuit* ckt, sDotNet* n, int which) {
    if (NIacIterDotStep(ckt, n, which) == 0) return true;
    // Cleared before the message, because SpiceError need not return while a run is armed.
    DotNetInputSource = nullptr;
    SpiceError("Trouble solving matrix for .net");
    return false;
}

// Solve 0 drives the input port and solve 1 the output port. Each solve replaces the circuit's
// solution, so the port voltages are copied out before the next one starts.
void EvaluateOne(sCKTcircuit* ckt, sDotNet* n) {
    const sComplex one{1.0, 0.0};
    const Real gin = InputConductance(n);

    if (!DotStep(ckt, n, 0)) return;
    const sComplex v11 = Across(ckt, n->DNinPos, n->DNinNeg);
    // The current that the 1 V source sends through Rin. With Rin = 50 and a 100 ohm network, v11
    // is 2/3, i11 is 1/150, S11 is 4/3 - 1 = 1/3 and Zin is 100.
    const sComplex i11 = Scale(Sub(one, v11), gin);
    n->DNs11 = Sub(Scale(v11, 2.0), one);
    if (!DotNetIsTwoPort(n)) {
        n->DNzin = CplxDiv(v11, i11);
        n->DNyin = CplxDiv(i11, v11);
        return;
    }
    const sComplex v21 = Across(ckt, n->DNout, n->DNref);
    // Not final yet: the scaling for unequal terminations follows after the second solve.
    n->DNs21 = Scale(v21, 2.0);

    if (!DotStep(ckt, n, 1)) return;
    const sComplex v12 = Across(ckt, n->DNinPos, n->DNinNeg);
    const sComplex v22 = Across(ckt, n->DNout, n->DNref);
    n->DNs12 = Scale(v12, 2.0);
    n->DNs22 = Sub(Scale(v22, 2.0), one);

    const Real gout = OutputConductance(n);
    // Waves normalised to different reference resistances at the two ports.
    const Real k = std::sqrt(gout * n->DNrin);
    // k is sqrt(Rin / Rout). With 50 ohms at the input and 200 at the output it is 0.5, so S21 is
    // halved and S12 doubled; equal terminations leave both unchanged. S11 and S22 each concern a
    // single port and need no scaling.
    n->DNs21 = Scale(n->DNs21, k);
    n->DNs12 = Scale(n->DNs12, 1.0 / k);

    // Port currents into the network.
    const sComplex i21 = Scale(v21, -gout);
    // An undriven port has only its termination, which carries current out of the network, hence
    // the minus sign here and for i21. The driven port's current comes from its 1 V source
    // instead.
    const sComplex i12 = Scale(v12, -gin);
    const sComplex i22 = Scale(Sub(one, v22), gout);

    // Z takes the currents as x and the voltages as y; the Y call below exchanges the two.
    SolvePortFamily(i11, i21, v11, v21, i12, i22, v12, v22,  //
                    &n->DNz11, &n->DNz12, &n->DNz21, &n->DNz22);
    SolvePortFamily(v11, v21, i11, i21, v12, v22, i12, i22,  //
                    &n->DNy11, &n->DNy12, &n->DNy21, &n->DNy22);
    // H mixes them: x is (i1, v2) and y is (v1, i2).
    SolvePortFamily(i11, v21, v11, i21, i12, v22, v12, i22,  //
                    &n->DNh11, &n->DNh12, &n->DNh21, &n->DNh22);

    // These ratios hold with the other port terminated, so Zin generally differs from Z11, which
    // belongs to an open output.
    n->DNzin = CplxDiv(v11, i11);
    n->DNzout = CplxDiv(v22, i22);
    n->DNyin = CplxDiv(i11, v11);
    n->DNyout = CplxDiv(i22, v22);
}

}  // namespace

void EvaluateDotNets(sCKTcircuit* ckt) {
    for (int i = 0; i < NdotNets; i++) {
        DotNetInputSource = DotNet[i].DNinSrc;
        EvaluateOne(ckt, &DotNet[i]);
        // Requests after the failed one are not evaluated in this call.
        if (!DotNetInputSource) return;  // a failed solve (the run did not unwind)
    }
    DotNetInputSource = nullptr;
}

// ---- Output ---------------------------------------------------------------------------------

namespace {

// The order is shared with UpdateDotNetPlotVector: value j of a request belongs to name j, with 21
// before 12 and the output impedance before the input one. A change here must be made there too.
const char* const kTwoPortNames[20] = {
    "S11(%s)", "S21(%s)", "S12(%s)", "S22(%s)", "Z11(%s)",  "Z21(%s)",  "Z12(%s)",
    "Z22(%s)", "Y11(%s)", "Y21(%s)", "Y12(%s)", "Y22(%s)",  "H11(%s)",  "H21(%s)",
    "H12(%s)", "H22(%s)", "Zout(%s)", "Yout(%s)", "Zin(%s)", "Yin(%s)"};
const char* const kOnePortNames[3] = {"S11(%s)", "Zin(%s)", "Yin(%s)"};

int NameCount(const sDotNet* n) { return DotNetIsTwoPort(n) ? 20 : 3; }

}  // namespace

// Returns the number of names and hands over the array in *names, null when there are no requests.
// The texts themselves are registered with AddTrash.
int FindDotNetNames(char*** names) {
    int total = 0;
    for (int i = 0; i < NdotNets; i++) total += NameCount(&DotNet[i]);
    if (total == 0) {
        *names = nullptr;
        return 0;
    }
    auto** list = static_cast<char**>(tmalloc(sizeof(char*) * size_t(total)));
    int k = 0;
    for (int i = 0; i < NdotNets; i++) {
        const sDotNet* n = &DotNet[i];
        const bool two = DotNetIsTwoPort(n);
        const char* const* formats = two ? kTwoPortNames : kOnePortNames;
        const int count = two ? 20 : 3;
        for (int j = 0; j < count; j++) {
            // The longest format is "Zout(%s)": 6 characters besides the name.
            const size_t size = std::strlen(n->DNinSrc) + 8;
            // For a source named vin the size is 11, and the longest text, Zout(vin), needs 10
            // with its terminator.
            auto* text = static_cast<char*>(tmalloc(size));
            std::snprintf(text, size, formats[j], n->DNinSrc);
            list[k++] = static_cast<char*>(AddTrash(text));
        }
    }
    *names = list;
    return total;
}

// Writes from values[first] on, as many entries as FindDotNetNames counted and in the same request
// order; the caller must provide that room.
void UpdateDotNetPlotVector(int first, sIFcomplex* values) {
    sIFcomplex* out = values + first;
    auto put = [&](sComplex z) { *out++ = {z.re, z.im}; };
    for (int i = 0; i < NdotNets; i++) {
        const sDotNet& n = DotNet[i];
        if (!DotNetIsTwoPort(&n)) {
            put(n.DNs11);
            put(n.DNzin);
            put(n.DNyin);
            continue;
        }
        for (const sComplex& z : {n.DNs11, n.DNs21, n.DNs12, n.DNs22, n.DNz11, n.DNz21, n.DNz12,
                                  n.DNz22, n.DNy11, n.DNy21, n.DNy12, n.DNy22, n.DNh11, n.DNh21,
                                  n.DNh12, n.DNh22, n.DNzout, n.DNyout, n.DNzin, n.DNyin})
            put(z);
    }
}

}  // namespace SPICE_NS
