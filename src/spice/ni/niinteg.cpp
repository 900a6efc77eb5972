// Integration coefficients and the companion model of a charge state.
//
// A reactive element keeps its charge (or flux) q in state slot q and the current through it
// in slot q + 1. For a step h the methods approximate dq/dt at the present point as
//     ccap = ag[0] q(n) + ag[1] q(n-1) [+ ag[2] q(n-2)]       (backward Euler, Gear)
//     ccap = ag[0] (q(n) - q(n-1)) - ag[1] ccap(n-1)          (trapezoidal, order 2)
// and the element's linearised current is geq v + ceq with geq = ag[0] C.
#include "spice/precision.h"

#include "spice/ni/nicharge.h"
#include "spice/ni/nidefs.h"

namespace SPICE_NS {

namespace {

enum : int { kTrapezoidal = 1, kGear = 2 };

// Variable-step second-order backward differentiation. The coefficients make the formula
// exact for q(t) = 1, t and t^2 at the points t(n), t(n) - s1, t(n) - s2, where s_i is the
// sum of the i newest steps; scaled by the present step h the conditions read
//     sum_i ag[i]             = 0
//     sum_i ag[i] (s_i/h)^j   = -1/h for j = 1, 0 for j = 2   (s_0 = 0)
// which is solved by LU decomposition without pivoting (the first pivot is 1, the second
// s1/h, never zero for a positive step).
void GearOrder2(sCKTcircuit* ckt) {
    const Real h = ckt->CKTdelta;
    Real m[3][3];
    Real b[3] = {0.0, -1.0 / h, 0.0};
    for (int i = 0; i < 3; i++) m[0][i] = 1.0;
    for (int j = 1; j < 3; j++) m[j][0] = 0.0;
    Real s = 0.0;
    for (int i = 1; i < 3; i++) {
        s += ckt->CKTdeltaOld[i - 1];
        const Real r = s / h;
        Real p = 1.0;
        for (int j = 1; j < 3; j++) {
            p *= r;
            m[j][i] = p;
        }
    }
    // Decompose in place: L below the diagonal (unit diagonal implied), U on and above.
    for (int k = 0; k < 3; k++)
        for (int j = k + 1; j < 3; j++) {
            m[j][k] /= m[k][k];
            for (int i = k + 1; i < 3; i++) m[j][i] -= m[j][k] * m[k][i];
        }
    for (int j = 1; j < 3; j++)
        for (int k = 0; k < j; k++) b[j] -= m[j][k] * b[k];
    for (int j = 2; j >= 0; j--) {
        for (int i = j + 1; i < 3; i++) b[j] -= m[j][i] * b[i];
        b[j] /= m[j][j];
    }
    for (int i = 0; i < 3; i++) ckt->CKTag[i] = b[i];
}

}  // namespace

void NIcomCof(sCKTcircuit* ckt) {
    const int method = ckt->CKTintegrateMethod;
    const int order = ckt->CKTorder;
    const Real h = ckt->CKTdelta;
    if (method != kTrapezoidal && method != kGear) return;
    if (order == 1) {
        // Backward Euler for both methods.
        ckt->CKTag[0] = 1.0 / h;
        ckt->CKTag[1] = -1.0 / h;
    } else if (order == 2) {
        if (method == kTrapezoidal) {
            // trapdamp = 0 is the plain trapezoidal rule (ag0 = 2/h, ag1 = 1); a positive
            // damping moves the weights towards backward Euler.
            const Real x = 0.5 - ckt->CKTtrapDamp;
            const Real a = 1.0 / (1.0 - x);
            ckt->CKTag[0] = a / h;
            ckt->CKTag[1] = a * x;
        } else {
            GearOrder2(ckt);
        }
    }
}

}  // namespace SPICE_NS
