// Inductor outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/shared/log/spicelog.h"

#include <complex>
#include <cstdlib>

namespace SPICE_NS {

namespace {

const sINDinstance* AsInd(const sGENinstance* i) { return static_cast<const sINDinstance*>(i); }

Real Across(const Real* x, const sINDinstance* l) { return x[l->posNode()] - x[l->negNode()]; }

}  // namespace

Real INDinductorCurrent(const sCKTcircuit* ckt, const sINDinstance* l, const Real* x) {
    // With a branch equation the current is itself an unknown of the matrix and is read straight
    // from x. Otherwise it is rebuilt below from the node voltages and the stored companion
    // values.
    if (!l->noBranch()) return x[l->branch()];
    const Real* s0 = ckt->CKTstates[0];
    const Real z = s0[l->GENstate + INDnbZ];
    // Guards the division below; while z is 0 the .ic current is the answer.
    if (z == 0.0) return l->INDdotIC;
    // With 5 V across the inductor, a stored voltage of 1 and z of 2, the current is (5 + 1) / 2 =
    // 3 A.
    return (Across(x, l) + s0[l->GENstate + INDnbVeq]) / z;
}

namespace {

Real TerminalCurrent(sCKTcircuit* ckt, const sINDinstance* l, const Real* vx) {
    // A multiplier of 0 marks a removed inductor. Setup gives it no states, so its GENstate must
    // not be used as an index.
    if (l->INDm == 0.0) return 0.0;
    if (l->noBranch()) return Across(vx, l) * l->INDg + l->INDi;
    const Real* x = ckt->CKTrhsOld;
    // The parallel conductance lies beside the branch, so its current is added: 2 V across 0.5 S
    // plus a branch current of 1 A gives 2 A.
    Real i = Across(x, l) * l->INDgpar + x[l->branch()];
    if (l->INDflags & IND_CPAR) i += ckt->CKTstates[0][l->GENstate + INDcparI];
    return i;
}

}  // namespace

Real INDcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return TerminalCurrent(ckt, AsInd(inst), ckt->CKTrhsOld);
}

Real INDstate(sCKTcircuit* ckt, sGENinstance* inst) {
    return TerminalCurrent(ckt, AsInd(inst), ckt->CKTrhs);
}

sIFcomplex INDcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sINDinstance* l = AsInd(inst);
    if (l->INDm == 0.0) return {0.0, 0.0};
    const Real w = ckt->CKTomega;
    const std::complex<Real> v(Across(ckt->CKTrhsOld, l), Across(ckt->CKTirhs, l));
    std::complex<Real> i;
    // Without a branch the current is the voltage over the series impedance. Both parts are
    // divided by m for m devices in parallel, so an rser of 0.002 with m = 2 counts as 0.001.
    if (l->noBranch())
        i = v / std::complex<Real>(l->INDrser / l->INDm, w * l->INDinductT / l->INDm);
    else
        i = {ckt->CKTrhsOld[l->branch()], ckt->CKTirhs[l->branch()]};
    // The parallel paths are added as an admittance. INDgparAC is used because INDgpar may hold
    // damping that setup keeps out of the small-signal matrix.
    if (l->INDgparAC != 0.0 || (l->INDflags & IND_CPAR))
        i += std::complex<Real>(l->INDgparAC, w * l->INDcpar * l->INDm) * v;
    return {i.real(), i.imag()};
}

Real INDvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return Across(ckt->CKTrhsOld, AsInd(inst));
}

Real INDiserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sINDinstance* l = AsInd(inst);
    if (l->INDm == 0.0) return 0.0;
    return INDinductorCurrent(ckt, l, ckt->CKTrhsOld);
}

Real INDvserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sINDinstance* l = AsInd(inst);
    if (l->INDm == 0.0) return 0.0;
    // The m series resistors are in parallel: 3 A through an rser of 0.2 with m = 2 drops 0.3 V.
    // The test above keeps a zero m out of the division.
    return INDiserLoss(ckt, inst) * l->INDrser / l->INDm;
}

Real INDiparLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sINDinstance* l = AsInd(inst);
    return l->INDgpar * Across(ckt->CKTrhsOld, l);
}

Real INDenergy(sCKTcircuit* ckt, sGENinstance* inst) {
    const sINDinstance* l = AsInd(inst);
    if (l->INDm == 0.0) return 0.0;
    const Real v = Across(ckt->CKTrhsOld, l);
    const Real i = INDinductorCurrent(ckt, l, ckt->CKTrhsOld);
    // In parallel, capacitance grows with m and inductance shrinks with it. With no capacitor, L =
    // 2, m = 2 and i = 3, the result is (1 * 9) / 2 = 4.5.
    return (l->INDm * l->INDcpar * v * v + l->INDinductT / l->INDm * i * i) / 2.0;
}

void INDgetic(sGENmodel* models, sCKTcircuit* ckt) {
    if (!ckt->CKTrhs) return;
    // The coupled fluxes of the first step are made from these currents.
    DEVforEach<sINDinstance>(models, [ckt](sINDinstance* l) {
        // Removed and branchless inductors have no current unknown to preset, and a branch number
        // of 0 means none was assigned.
        if (l->INDm != 0.0 && !l->noBranch() && l->branch() > 0)
            ckt->CKTrhs[l->branch()] = l->INDinitCond;
    });
}

void INDdestroy(sGENmodel** models) {
    DEVdestroyModels<sINDinstance>(models, 2, [](sINDinstance* l) {
        // The flux tree belongs to the instance, so it has to be freed along with it.
        if (l->INDfluxTree) FreeParseTree(l->INDfluxTree);
    });
}

}  // namespace SPICE_NS
