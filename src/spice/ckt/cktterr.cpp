// The local-truncation-error estimate of one charge state, shared by every charge-storing
// device family.
//
// The error of the integration formula at order k is C_k h^(k+1) times the (k+1)-th
// derivative of the charge; the derivative comes from divided differences over the state
// history (states 0 .. k+1 and the steps CKTdeltaOld[0 .. k]). The step that keeps the
// error within trtol x tolerance follows; only reads the circuit, so the truncation pass
// may run it on several threads at once.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// The trapezoidal rule's second coefficient: the double build's decimal constant, 1/12 in
// extended precision in the extended build.
const Real TrapErrorCoefficients[2] = {
    0.5, Build::kExtended ? Real(1.0) / Real(12.0) : Real(0.0833333333333333)};
const Real GearErrorCoefficients[6] = {0.5,           0.2222222222222222, 0.1363636363636364,
                                       0.096,         0.07299270073,      0.0583090379};

namespace {

// The step charge state q allows; the caller takes the minimum.
Real AllowedStep(int q, const sCKTcircuit* ckt, Real reltol, Real abstol, Real chgtol) {
    int order = ckt->CKTorder;
    if (order < 1) order = 1;
    const bool gear = ckt->CKTintegrateMethod == 2;
    const int maxOrder = gear ? 6 : 2;
    if (order > maxOrder) order = maxOrder;
    // The history reaches back order + 1 states; never past the vectors that exist.
    if (order + 1 >= kCKTmaxStates) order = kCKTmaxStates - 2;

    Real* const* s = ckt->CKTstates;
    const Real volttol =
        abstol + reltol * std::max(std::fabs(s[0][q + 1]), std::fabs(s[1][q + 1]));
    const Real chargetol =
        reltol * std::max({std::fabs(s[0][q]), std::fabs(s[1][q]), chgtol}) / ckt->CKTdelta;
    const Real tol = std::max(volttol, chargetol);

    // The divided difference of order + 1. Orders 1 and 2 (every trapezoidal step) are
    // written out: the same operations as the general loop below, without its arrays.
    const Real* h = ckt->CKTdeltaOld;
    Real divided;
    if (order == 1) {
        const Real x0 = s[0][q], x1 = s[1][q], x2 = s[2][q];
        const Real d0 = (x0 - x1) / h[0], d1 = (x1 - x2) / h[1];
        divided = (d0 - d1) / (h[1] + h[0]);
    } else if (order == 2) {
        const Real x0 = s[0][q], x1 = s[1][q], x2 = s[2][q], x3 = s[3][q];
        const Real d0 = (x0 - x1) / h[0], d1 = (x1 - x2) / h[1], d2 = (x2 - x3) / h[2];
        const Real t0 = h[1] + h[0], t1 = h[2] + h[1];
        const Real e0 = (d0 - d1) / t0, e1 = (d1 - d2) / t1;
        divided = (e0 - e1) / (t1 + h[0]);
    } else {
        Real diff[kCKTmaxStates];
        Real deltmp[kCKTdeltaOld];
        for (int i = 0; i <= order + 1; i++) diff[i] = s[i][q];
        for (int i = 0; i <= order; i++) deltmp[i] = h[i];
        for (int j = order; j >= 0; j--) {
            for (int i = 0; i <= j; i++) diff[i] = (diff[i] - diff[i + 1]) / deltmp[i];
            if (j > 0)
                for (int i = 0; i < j; i++) deltmp[i] = deltmp[i + 1] + h[i];
        }
        divided = diff[0];
    }

    const Real factor = gear ? GearErrorCoefficients[order - 1] : TrapErrorCoefficients[order - 1];
    Real del = ckt->CKTtrtol * tol / std::max(abstol, factor * std::fabs(divided));
    if (order == 2)
        del = std::sqrt(del);
    else if (order > 2)
        del = std::pow(del, Real(1.0) / Real(order));
    return del;
}

}  // namespace

void QZ_CKTterr(int q, sCKTcircuit* ckt, Real* timeStep, Real reltol, Real abstol,
                Real chgtol) {
    const Real del = AllowedStep(q, ckt, reltol, abstol, chgtol);
    *timeStep = std::min(*timeStep, del);
}

void CKTterr(int q, sCKTcircuit* ckt, Real* timeStep) {
    QZ_CKTterr(q, ckt, timeStep, ckt->CKTreltol, ckt->CKTabstol, ckt->CKTchgtol);
}

void CKTterrII(int q, sCKTcircuit* ckt, Real* timeStep, Real floor) {
    const Real del = std::max(AllowedStep(q, ckt, ckt->CKTreltol, ckt->CKTabstol,
                                          ckt->CKTchgtol),
                              floor);
    *timeStep = std::min(*timeStep, del);
}

}  // namespace SPICE_NS
