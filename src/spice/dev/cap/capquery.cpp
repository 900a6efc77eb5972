// Capacitor outputs, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capoutput.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/recordjob.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

// The sign convention for the results here: first node minus second, so 5 V and 2 V give 3 V. The
// node numbers index x directly, so x must be a solution vector of the same circuit.
Real Across(const Real* x, const sGENinstance* inst) {
    return x[inst->GENnode[0]] - x[inst->GENnode[1]];
}

const sCAPinstance* AsCap(const sGENinstance* inst) {
    return static_cast<const sCAPinstance*>(inst);
}

}  // namespace

Real CAPvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    // An instance with multiplicity 0 reports 0, whatever its nodes carry.
    if (AsCap(inst)->CAPm == 0.0) return 0.0;
    return Across(ckt->CKTrhsOld, inst);
}

namespace {

// The companion of inst's last transient load across x: from the arrays while they hold it,
// else from the record (brought up to date first).
Real Companion(const sCKTcircuit* ckt, const Real* x, const sGENinstance* inst) {
    // Not const: the lookup below moves the shared cursor, so even a current query changes state.
    sCAParrays& a = CAParrays;
    if (a.live) {
        // The lookup leaves tranCursor on the entry it found, and that index also selects the
        // companion. Read the companion before another lookup moves the cursor.
        if (CAParraysCurrent(ckt))
            if (const sCAPtranOutput* o = QZentryInListOrder(a.tranOut, a.tranCursor, inst))
                return CAPtranCurrentOf(*o, a.tranCompanions[a.tranCursor], x);
        // Reached when the arrays no longer describe the circuit or have no entry for inst. CAPg
        // and CAPi may be out of date until this writes the companions back, so it must come
        // before the read below.
        CAPflushCompanions();
    }
    const sCAPinstance* c = AsCap(inst);
    // With 2 V across, CAPg 0.5 and CAPi -0.3, the current is 2 * 0.5 - 0.3 = 0.7.
    return Across(x, inst) * c->CAPg + c->CAPi;
}

}  // namespace

const sCAPtranOutput* CAPtranOutputs(const sCKTcircuit* ckt) {
    sCAParrays& a = CAParrays;
    if (!a.live) return nullptr;
    if (CAParraysCurrent(ckt)) return a.tranOut.data();
    CAPflushCompanions();
    return nullptr;
}

const sCAPacOutput* CAPacOutputs(const sCKTcircuit* ckt) {
    // Nothing is flushed here, unlike the transient case: a caller given null can still get the
    // admittance from CAPcplxCurrent, which works it out again if need be.
    const sCAParrays& a = CAParrays;
    return a.acLive && CAParraysCurrent(ckt) ? a.acOut.data() : nullptr;
}

// Differs from CAPcurrent only in the solution vector: CKTrhsOld here, CKTrhs there, with the same
// companion.
Real CAPcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return Companion(ckt, ckt->CKTrhsOld, inst);
}

Real CAPcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    return Companion(ckt, ckt->CKTrhs, inst);
}

sIFcomplex CAPcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    // An AC load of this frequency made the admittance (and skipped the instance when its
    // multiplicity was 0): through the arrays, or into the record when they were not used.
    sCAParrays& a = CAParrays;
    if (a.acLive) {
        const sCAPacOutput* o = CAParraysCurrent(ckt)
                                    ? QZentryInListOrder(a.acOut, a.acCursor, inst)
                                    : nullptr;
        // Without a usable entry the admittance is worked out afresh. The record's CAPacY is not
        // consulted, since the last AC load went through the arrays.
        if (!o) {
            const sIFcomplex y = CAPadmittance(c, ckt->CKTomega, false);
            const Real vr = Across(ckt->CKTrhsOld, inst), vi = Across(ckt->CKTirhs, inst);
            return {y.real * vr - y.imag * vi, y.real * vi + y.imag * vr};
        }
        const sCAPacSet& set = a.acSets[a.acRead];
        // The entry's position in acOut is also its index in the set's y and valid.
        const size_t k = size_t(o - a.acOut.data());
        return CAPacCurrentOf(*o, set.y[k], set.valid[k] != 0, set.omega, ckt->CKTomega,
                              ckt->CKTrhsOld, ckt->CKTirhs);
    }
    // Both tests are needed: the stored admittance serves only the exact frequency it was made at,
    // and only while marked valid.
    const bool loaded = c->CAPacOmega == ckt->CKTomega && c->CAPacYvalid;
    const sIFcomplex y = loaded ? sIFcomplex{c->CAPacY[0], c->CAPacY[1]}
                                : CAPadmittance(c, ckt->CKTomega, false);
    const Real vr = Across(ckt->CKTrhsOld, inst), vi = Across(ckt->CKTirhs, inst);
    // Complex product of admittance and voltage: y = 0.5j and v = 2 + 1j give -0.5 + 1j.
    return {y.real * vr - y.imag * vi, y.real * vi + y.imag * vr};
}

Real CAPiserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTstates[0][inst->GENstate + CAPccap];
}

Real CAPvserLoss(sCKTcircuit* ckt, sGENinstance* inst) {
    const sCAPinstance* c = AsCap(inst);
    // Written as a negated test so that a NaN multiplicity also returns 0, and the division below
    // never sees zero. A current of 2 with CAPrser 0.1 and CAPm 4 gives 0.05.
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
    // Guards both divisions: a nonzero Ce means CAPm is nonzero as well, so Ls is safe to form
    // below.
    if (Ce == 0.0) return 0.0;
    const Real* s0 = ckt->CKTstates[0];
    const Real q = s0[c->GENstate + CAPqcap], i = s0[c->GENstate + CAPccap];
    const Real Ls = c->CAPlser / c->CAPm, Cp = c->CAPm * c->CAPcpar;
    const Real v = Across(ckt->CKTrhsOld, inst);
    // With CAPm 2, CAPcapac 1, CAPlser 2, CAPcpar 0, q 4 and i 1: Ls is 1 and Ce is 2, so the
    // energy is (1 + 0 + 16 / 2) / 2 = 4.5.
    return (Ls * i * i + Cp * v * v + q * q / Ce) / 2.0;
}

void CAPgetic(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sCAPinstance>(models, [ckt](sCAPinstance* c) {
        // A condition given by the user is kept. The given flag is not set for a computed one, so
        // a later call replaces it and GotNonZeroCapacitorIC does not count it.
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
    // A record job may read the instances of the output entries it copied.
    WaitForRecordJob();
    // The output entries point at instances, so the arrays are dropped after the job has finished
    // with them and before the models are freed.
    CAParrays = sCAParrays{};
    DEVdestroyModels<sCAPinstance>(models, 2, [](sCAPinstance* c) { std::free(c->CAPtcVec); });
}

}  // namespace SPICE_NS
