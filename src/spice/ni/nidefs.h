// Newton iteration, the device-evaluation load, the convergence tests and the integration
// formula of the reactive devices.
//
// Per Newton iteration: CKTload clears and fills the matrix and the right-hand side through
// the device descriptors; NIiter factors, solves, tests convergence and steps the devices'
// initialisation mode. NIcomCof turns the present step, method and order into CKTag, which
// every charge-storing device applies through NIintegrate.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ni/nicharge.h"

#include <string>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

struct sRunDesc;

// ---- Matrix and solution vectors ----------------------------------------------------------

// CKTniState = NIUNINITIALIZED and a new, empty matrix that may be factored as complex.
void NIinit(sCKTcircuit* ckt);
// CKTrhs, CKTrhsOld, CKTrhsSpare and CKTirhs, zero-filled, indexed by external equation
// number 0 .. CKTextEqCount; CKTniState = NISHOULDREORDER | NIACSHOULDREORDER.
void NIreinit(sCKTcircuit* ckt);
// Frees the matrix and the four vectors, leaving null pointers.
void NIdestroy(sCKTcircuit* ckt);

// ---- Newton iteration ---------------------------------------------------------------------

// Iterates to convergence at the present point from CKTrhsOld, in the mode CKTmode holds.
// Returns 0 converged (the last solve is in CKTrhs, the one before it, within tolerance of
// it, in CKTrhsOld, or the iteration stalled at the rounding of its arithmetic: its changes,
// near misses of the test and the devices converged, no longer shrink); 9 iteration limit,
// cancelled, escaped or too many fill-ins; 8 singular, only while DoNotQuitOnSingularMatrix
// is set (otherwise a singular matrix ends the run); another factorisation error as it came. Adds its loads to CKTstat->STATnumIter.
int NIiter(sCKTcircuit* ckt, int maxIter);

// Nonzero when CKTrhs (new) is not within tolerance of CKTrhsOld (old) at some equation,
// or when a device's convergence test objects. A value that is not finite never counts as
// converged.
int NIconvTest(sCKTcircuit* ckt);

// Whether the present solution (CKTrhsOld) satisfies the circuit's equations in the present
// mode: one fresh load there, a solve, and the Newton convergence test of the new iterate
// against it. Where that test fails by little, the Newton iteration goes on from the new
// iterate for a few iterations and the solution holds if it converges or stalls at the
// rounding of its arithmetic; CKTrhsOld then holds where it ended. The new iterate is left in
// CKTrhs.
bool NIsolutionHolds(sCKTcircuit* ckt);

// The wider precision of the residuals formed on the side of a solve: the x87 format for the
// double build, quadruple for the extended one.
using NIwideReal = std::conditional_t<Build::kExtended, __float128, long double>;
// The residual b - A x of the circuit's equations at x = CKTrhsOld, each addition that a load
// there makes taken on its own in the wider precision (a stored sum of 2 + 6e-11 S keeps the
// small part only to the last place of the 2). The load is recorded: the devices' states are
// those of a load at the point, and the matrix is left holding only the additions made
// outside the stamp caches, so a load must follow before the next solve. False where a device
// limited its step at the point, or before the matrix was first ordered (nothing loaded).
bool NIwideResidual(sCKTcircuit* ckt, std::vector<NIwideReal>* out);

// The kinds of solution whose resolution is logged, each once in a run.
enum class SolvedPoint { kOperatingPoint, kSweepPoint, kTransientStep };

// After NIsolutionHolds found the solution CKTrhsOld (an operating point), or after NIiter
// accepted CKTrhsOld on the stall rule (NIstalled; a sweep point or a transient step): logs,
// once in a run for each kind, the nodes whose voltage one rounding of each element and
// right-hand side entry of that load moves by more than its tolerance (reltol |v| + vntol),
// each with that move, a first-order bound of how finely the arithmetic resolves the node.
// `at` names the point ("V1 = 0.5", "time 2e-08 s"); the points left out are counted.
void NInoteResolution(sCKTcircuit* ckt, SolvedPoint kind = SolvedPoint::kOperatingPoint,
                      const char* at = nullptr);

// At the end of a transient: where a later step accepted on the stall rule left a node less
// finely resolved, against its tolerance, than the step NInoteResolution logged, logs that
// coarsest step's nodes in the same form (the first step's figure does not bound the later
// steps': a weak node's rounding grows as the junctions beside it move), once.
void NInoteCoarsestResolution();

// After NIiter converged on a transient step with the gmin raised to rescue the run (the
// circuit's own gmin is `gmin`): the note, once in a run, that such steps need not solve the
// circuit, with the equation that one Newton step from the point at the circuit's gmin moves
// the most against its tolerance, and by how much; empty after the first (later such steps
// are counted for the run's summary). The step's solution, its states and the iteration's
// vectors are left as they were.
std::string NIraisedGminNote(sCKTcircuit* ckt, Real gmin);

// Whether the last NIiter that converged accepted its solution where its iteration had
// stalled at the rounding of its arithmetic (the solution its load was taken at).
bool NIstalled();

// Whether the next NIiters of a transient, the steps retried at the circuit's own gmin before
// the gmin is raised, test the devices of a stalled iterate on the node changes beyond what
// the rounding of the load moves them, as DC does, instead of on the whole changes. Off by
// default; the transient sets it for those steps alone.
void NIsetRetryStall(bool on);

// Runs every device type's convTest slot; each may raise CKTnoncon (and record the trouble
// element). Stops before the next type once CKTnoncon is set.
void CKTconvTest(sCKTcircuit* ckt);

// Noise: solves the transposed complex system for a unit current into posNode and out of
// negNode. CKTrhs and CKTrhsSpare receive the real and imaginary parts.
void NInzIter(sCKTcircuit* ckt, int posNode, int negNode);

// ---- Device evaluation --------------------------------------------------------------------

// Builds the linear system of one Newton iteration: zeroes CKTrhs, clears the matrix, loads
// every family, adds the circuit-wide stamps (initial-condition nortons, leakage paths,
// the families' pre-load stamps, shunts, nodeset assertion), then the threaded families and
// the families' post-load stamps, flushes the stamp caches and, in the DC
// modes, replaces the rows of .nodeset (init-junction and init-fix) and .ic (transient
// operating point without uic) nodes.
void CKTload(sCKTcircuit* ckt);

// ---- Integration --------------------------------------------------------------------------

// CKTag for the present CKTdelta, CKTdeltaOld, CKTintegrateMethod (1 trapezoidal, 2 Gear)
// and CKTorder (1, 2). Any other method or order leaves CKTag as it was.
void NIcomCof(sCKTcircuit* ckt);

// The charge state q of state vector 0 (and its history in vectors 1, 2) gives the current
// through the element, which is written to state q + 1 of vector 0 (ccap). The first form
// also returns the companion model: geq = ag0 x cap (siemens for a capacitance in farads)
// and ceq = ccap - ag0 x charge (amperes). Returns 0, or E_BADPARM (nothing written but
// geq = ceq = 0) for an unknown method or order.
// Inline, so that a device's load reads the formula where it stands.
[[gnu::always_inline]] inline int NIintegrate(sCKTcircuit* ckt, Real* geq, Real* ceq, Real cap,
                                              int q) {
    return sNIcharge(ckt).Integrate(geq, ceq, cap, q) ? OK : E_BADPARM;
}
[[gnu::always_inline]] inline int NIintegrate(sCKTcircuit* ckt, Real* geq, Real cap, int q) {
    const sNIcharge f(ckt);
    if (!f.Current(q)) {
        *geq = 0.0;
        return E_BADPARM;
    }
    *geq = f.ag0 * cap;
    return OK;
}
[[gnu::always_inline]] inline int NIintegrate(sCKTcircuit* ckt, int q) {
    return sNIcharge(ckt).Current(q) ? OK : E_BADPARM;
}

// ---- Globals ------------------------------------------------------------------------------

// Load number minus one of the running NIiter, and the matrix's fill-ins at that load
// (status texts).
extern int NIiterationNumber;
extern int Nfillins;

// Set by the operating-point strategies around their attempts.
extern int AlwaysReorder;              // ask for a new pivot order at every iteration
extern int DoNotQuitOnSingularMatrix;  // a singular matrix returns 8 instead of ending the run
extern int SingularMatrix;             // a singular matrix was met (kept until cleared)
extern int MaxFillins;                 // fill-in limit of the direct attempt; 2147483647 else
// The row and column of the last singular pivot met by a reordering (0 when none since the
// caller cleared them): a DC sweep names them for a point that fails.
extern int SingularPivotRow, SingularPivotCol;
extern int DoingDirectNewtonIteration;
extern sRunDesc* DebugDotOpPlot;  // the debugop plot that every iterate is written to

// Tests only (0 otherwise): when nonzero, every Newton iteration that converges is followed by
// a measuring load, as the raised-gmin note takes one, at the point moved by this many volts
// (amperes for a branch current) on every equation and a thousand times the gmin. The run must
// go on as it would without it: a family that keeps state between loads leaves it as the
// iteration left it.
extern Real MeasureEveryPoint;

}  // namespace SPICE_NS
