// Capacitor outputs, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

Real Across(const Real* x, const sGENinstance* inst) {
    return x[inst->GENnode[0]] - x[inst->GENnode[1]];
}

const sCAPinstance* AsCap(const sGENinstance* inst) {
    return static_cast<const sCAPinstance*>(inst);
}

}  // namespace

Real CAPvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    if (AsCap(inst)->CAPm == 0.0) return 0.0;
    return Across(ckt->CKTrhsOld, inst);
}

Real CAPcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    return Across(ckt->CKTrhsOld, inst) * c->CAPg + c->CAPi;
}

Real CAPcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    return Across(ckt->CKTrhs, inst) * c->CAPg + c->CAPi;
}

sIFcomplex CAPcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    // An AC load of this frequency made the admittance (and skipped the instance when its
    // multiplicity was 0).
    const bool loaded = c->CAPacOmega == ckt->CKTomega && c->CAPacYvalid;
    const sIFcomplex y = loaded ? sIFcomplex{c->CAPacY[0], c->CAPacY[1]}
                                : CAPadmittance(c, ckt->CKTomega, false);
    const Real vr = Across(ckt->CKTrhsOld, inst), vi = Across(ckt->CKTirhs, inst);
    return {y.real * vr - y.imag * vi, y.real * vi + y.imag * vr};
}

Real CAPiserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTstates[0][inst->GENstate + CAPccap];
}

Real CAPvserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    if (!(c->CAPm > 0.0)) return 0.0;
    return CAPiserLoss(ckt, inst) * c->CAPrser / c->CAPm;
}

Real CAPiparLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    if (c->CAPgpar == 0.0 || c->CAPm == 0.0) return 0.0;
    return c->CAPgpar * Across(ckt->CKTrhsOld, inst);
}

Real CAPenergy(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    const Real Ce = c->CAPm * c->CAPcapac;
    if (Ce == 0.0) return 0.0;
    const Real* s0 = ckt->CKTstates[0];
    const Real q = s0[c->GENstate + CAPqcap], i = s0[c->GENstate + CAPccap];
    const Real Ls = c->CAPlser / c->CAPm, Cp = c->CAPm * c->CAPcpar;
    const Real v = Across(ckt->CKTrhsOld, inst);
    return (Ls * i * i + Cp * v * v + q * q / Ce) / 2.0;
}

void CAPgetic(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sCAPinstance>(models, [ckt](sCAPinstance* c) {
        if (c->CAPm != 0.0 && !(c->CAPflags & CAP_IC_GIVEN))
            c->CAPinitCond = Across(ckt->CKTrhs, c);
    });
}

bool GotNonZeroCapacitorIC(sCKTcircuit* ckt) {
    return DEVfind<sCAPinstance>(ckt->CKThead[DEV_CAP], [](const sCAPinstance* c) {
               return c->CAPm != 0.0 && (c->CAPflags & CAP_IC_GIVEN) && c->CAPinitCond != 0.0;
           }) != nullptr;
}

void CAPdestroy(sGENmodel** models) {
    DEVdestroyModels<sCAPinstance>(models, 2, [](sCAPinstance* c) { std::free(c->CAPtcVec); });
}

}  // namespace SPICE_NS
