// The local-truncation-error estimate of one charge state, shared by every charge-storing
// device family.
//
// The error of the integration formula at order k is C_k h^(k+1) times the (k+1)-th
// derivative of the charge; the derivative comes from divided differences over the state
// history (states 0 .. k+1 and the steps CKTdeltaOld[0 .. k]). The step that keeps the
// error within trtol x tolerance follows; only reads the circuit, so the truncation pass
// may run it on several threads at once.
#include "spice/precision.h"

#include "spice/ckt/cktterr.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// The trapezoidal rule's second coefficient: the double build's decimal constant, 1/12 in
// extended precision in the extended build.
const Real TrapErrorCoefficients[2] = {
    0.5, Build::kExtended ? Real(1.0) / Real(12.0) : Real(0.0833333333333333)};
const Real GearErrorCoefficients[6] = {0.5,           0.2222222222222222, 0.1363636363636364,
                                       0.096,         0.07299270073,      0.0583090379};

Real sCKTterrPass::HighOrderDifference(int q) const {
    Real diff[kCKTmaxStates];
    Real deltmp[kCKTdeltaOld];
    Real* const* s = ckt->CKTstates;
    for (int i = 0; i <= order + 1; i++) diff[i] = s[i][q];
    for (int i = 0; i <= order; i++) deltmp[i] = h[i];
    for (int j = order; j >= 0; j--) {
        for (int i = 0; i <= j; i++) diff[i] = (diff[i] - diff[i + 1]) / deltmp[i];
        if (j > 0)
            for (int i = 0; i < j; i++) deltmp[i] = deltmp[i + 1] + h[i];
    }
    return diff[0];
}

void QZ_CKTterr(int q, sCKTcircuit* ckt, Real* timeStep, Real reltol, Real abstol,
                Real chgtol) {
    const Real del = sCKTterrPass(ckt, reltol, abstol, chgtol).Allowed(q);
    *timeStep = std::min(*timeStep, del);
}

void CKTterr(int q, sCKTcircuit* ckt, Real* timeStep) {
    QZ_CKTterr(q, ckt, timeStep, ckt->CKTreltol, ckt->CKTabstol, ckt->CKTchgtol);
}

void CKTterrII(int q, sCKTcircuit* ckt, Real* timeStep, Real floor) {
    const Real del = std::max(sCKTterrPass(ckt).Allowed(q), floor);
    *timeStep = std::min(*timeStep, del);
}

}  // namespace SPICE_NS
