// Special-function blocks: AC load, OTA noise, pin currents and voltages, the saved-output
// rule and the services of the steady-state detection.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/ckt/steadystate.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inpptree.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// Loads the blocks' small-signal conductances into the complex matrix, computes the OTA's noise
// and reports pin currents and voltages. The AC load and the complex pin currents use the same
// stored conductances, so a term changed in one has to change in the other. The real pin currents
// instead rebuild the output stage from the state slots, the clamp slots and the capacitor's
// current. The steady-state services read the same state slots and are handed out through one
// table of functions.
inline sQZinstance* Inst(sGENinstance* g) { return static_cast<sQZinstance*>(g); }

// A small-signal conductance g + jb between pin p and pin 8.
void AcConductance(sQZinstance* q, Real* pp, Real* p8, Real* eightP, Real g, Real b) {
    // Both diagonals gain what the two off-diagonal elements lose, so each row sums to zero and
    // equal voltages on the two pins drive no current.
    ACadd(pp, g, b);
    ACadd(q->p88, g, b);
    ACadd(p8, -g, -b);
    ACadd(eightP, -g, -b);
}

// The pin-k voltage relative to pin 8 at the present solution.
Real Across(const sCKTcircuit* ckt, const sQZinstance* q, int k) {
    return ckt->CKTrhsOld[q->pin(k)] - ckt->CKTrhsOld[q->pin(8)];
}

// Current into an output pin from its state slot, clamp slot, extra conductance and the
// capacitor's companion current.
Real OutputCurrent(const sCKTcircuit* ckt, const sQZinstance* q, int pin, int stateSlot,
                   int clampSlot, Real extraG, Real capCurrent) {
    const Real* s0 = ckt->CKTstates[0];
    const Real x = s0[q->GENstate + stateSlot];
    const Real c = s0[q->GENstate + clampSlot];
    // The state x moves the stage linearly between its low and high ends: with gLow = 0.001, gSpan
    // = 0.099 and x = 0.5, the conductance is 0.0505 S before the extra term.
    Real G = q->gLow + x * q->gSpan + extraG;
    Real I = q->iLow + x * q->iSpan;
    // The clamp slot holds exact flag values, so plain equality works. An active clamp adds gClamp
    // * (v - vhigh) or gClamp * (v - vlow) to the result, which is zero when the pin sits right at
    // the limit.
    if (c == 1.0) {
        G += q->gClamp;
        I += q->vhigh * q->gClamp;
    } else if (c == -1.0) {
        G += q->gClamp;
        I += q->vlow * q->gClamp;
    }
    return Across(ckt, q, pin) * G + capCurrent - I;
}

sIFcomplex CplxAcross(const sCKTcircuit* ckt, const sQZinstance* q, int a, int b) {
    return {ckt->CKTrhsOld[q->pin(a)] - ckt->CKTrhsOld[q->pin(b)],
            ckt->CKTirhs[q->pin(a)] - ckt->CKTirhs[q->pin(b)]};
}

// Product of the admittance g + jb and a complex voltage: (2 + j1)(3 + j4) gives 6 - 4 = 2 and 8 +
// 3 = 11.
sIFcomplex Mul(Real g, Real b, sIFcomplex v) {
    return {g * v.real - b * v.imag, g * v.imag + b * v.real};
}

}  // namespace

void QZacload(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    DEVforEach<sQZinstance>(models, [&](sQZinstance* q) {
        const int code = QZcode(q);
        if (code == QZ_VARISTOR || code == QZ_OTA) {
            // The voltage between pins 1 and 2 controls a current into pin 7 that returns through
            // pin 8, so the pin-8 row repeats the pin-7 row with opposite signs.
            ACadd(q->p71, q->gmIn);
            ACadd(q->p72, -q->gmIn);
            ACadd(q->p81, -q->gmIn);
            ACadd(q->p82, q->gmIn);
        }
        if (code == QZ_OTA) {
            // Here the control voltage is pin 4 minus pin 3, the reverse of the first pair's
            // order. With both pins on one node the four additions would cancel, so they are left
            // out; QZ_cplxI7 makes the same test.
            if (q->pin(3) != q->pin(4)) {
                ACadd(q->p74, q->gmMul);
                ACadd(q->p73, -q->gmMul);
                ACadd(q->p84, -q->gmMul);
                ACadd(q->p83, q->gmMul);
            }
            // gMux decides whether the conductance is present, gMuxUsed gives its value.
            if (q->gMux != 0.0 && q->p77) AcConductance(q, q->p77, q->p78, q->p87, q->gMuxUsed, 0.0);
        }
        // Each connected output carries the whole of cout to pin 8, not a share of it.
        const Real b = w * q->cout;
        if (q->connected(6)) AcConductance(q, q->p66, q->p68, q->p86, q->gPin6, b);
        if (q->connected(7)) AcConductance(q, q->p77, q->p78, q->p87, q->gPin7, b);
    });
}

int QZnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalNoise) {
    // The order must match the four NOISEaddOutput calls below; the empty suffix names the total.
    static const char* const QZnoises[] = {".en", ".in", ".icm", ""};
    DEVforEach<sQZinstance>(models, [&](sQZinstance* q) {
        if (QZcode(q) != QZ_OTA || !(q->en || q->in || q->incm)) return;
        // Mode 1 only registers the names and mode 2 computes the values. The test above applies
        // to both, so an instance adds outputs exactly when it has registered sources.
        if (mode == 1) {
            for (const char* suffix : QZnoises) NOISEaddInstanceSource(data, q->GENname, suffix);
            return;
        }
        if (mode != 2) return;
        Real f = NOISEfrequency(data);
        // A stored tree reads its "freq" variables from the first value.
        const Real e = q->en ? PTnoiseEval(q->en->tree, &f) : Real(0.0);
        const Real i = q->in ? PTnoiseEval(q->in->tree, &f) : Real(0.0);
        const Real c = q->incm ? PTnoiseEval(q->incm->tree, &f) : Real(0.0);
        // The input voltage noise becomes a current through gmIn, so both are squared. The last
        // factor raises it at low frequency: with enk = 100 it is 2 at f = 100 and 1.1 at f =
        // 1000.
        const Real nen = NTransconductance(ckt, q->pin(7), q->pin(8)) * q->gmIn * q->gmIn * e * e *
                         (1.0 + q->enk / f);
        const Real nin = NTransconductance(ckt, q->pin(1), q->pin(2)) * i * i * (1.0 + q->ink / f);
        const Real* xr = ckt->CKTrhs;
        const Real* xi = ckt->CKTrhsSpare;
        const int p1 = q->pin(1), p2 = q->pin(2), p8 = q->pin(8);
        // Common-mode noise drives both inputs together, so the transfers of pins 1 and 2 are
        // added as complex amplitudes before squaring. Two equal transfers of 1 give 4, where
        // separate squares would give only 2.
        const Real cr = xr ? xr[p1] - xr[p8] + xr[p2] - xr[p8] : Real(0.0);
        const Real ci = xi ? xi[p1] - xi[p8] + xi[p2] - xi[p8] : Real(0.0);
        const Real nicm = (cr * cr + ci * ci) * c * c * (1.0 + q->incmk / f);
        const Real sum = nen + nin + nicm;
        *totalNoise += sum;
        // The contributions add as squares, but each output is a root: 9, 16 and 0 are reported as
        // 3, 4 and 0 with a total of 5.
        NOISEaddOutput(data, std::sqrt(nen));
        NOISEaddOutput(data, std::sqrt(nin));
        NOISEaddOutput(data, std::sqrt(nicm));
        NOISEaddOutput(data, std::sqrt(sum));
    });
    return OK;
}

// ---- Pin quantities ------------------------------------------------------------------------

Real QZ_i7(sCKTcircuit* ckt, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    if (!q->connected(7)) return 0.0;
    // Pin 7's capacitor current comes from its companion conductance and source, whereas QZ_i6
    // reads the finished current from a state slot.
    const Real cap = q->geq7 * Across(ckt, q, 7) + q->ceq7;
    Real i = OutputCurrent(ckt, q, 7, QZx, QZclamp7, q->gMuxUsed, cap);
    if (q->powered) i -= q->ioffset;
    return i;
}

Real QZ_i6(sCKTcircuit* ckt, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    if (!q->connected(6)) return 0.0;
    const Real cap = q->cout != 0.0 ? ckt->CKTstates[0][q->GENstate + QZi6] : Real(0.0);
    return OutputCurrent(ckt, q, 6, QZxc, QZclamp6, 0.0, cap);
}

Real QZ_i2(sCKTcircuit* ckt, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    if (QZcode(q) != QZ_EXTOSC || !q->connected(2)) return 0.0;
    // The pin is tied to vextres through 0.01 S, so it draws nothing at that voltage and 10 mA at
    // one volt above it.
    return 0.01 * Across(ckt, q, 2) - 0.01 * q->vextres;
}

Real QZ_i1(sCKTcircuit*, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    if (QZcode(q) != QZ_EXTOSC || !q->connected(1)) return 0.0;
    return -q->pin1Current;
}

Real QZ_i8(sCKTcircuit* ckt, sGENinstance* inst) {
    // Pin 8 returns whatever enters the other pins: 2 mA into pin 7 and -0.5 mA into pin 6 give
    // -1.5 mA. A current added to another pin has to join this sum.
    return -(QZ_i7(ckt, inst) + QZ_i6(ckt, inst) + QZ_i2(ckt, inst) + QZ_i1(ckt, inst));
}

Real QZ_v7(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt, Inst(inst), 7); }
Real QZ_v6(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt, Inst(inst), 6); }
Real QZ_v2(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt, Inst(inst), 2); }
Real QZ_v1(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt, Inst(inst), 1); }

sIFcomplex QZ_cplxI7(sCKTcircuit* ckt, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    const Real w = ckt->CKTomega;
    const sIFcomplex vc = CplxAcross(ckt, q, 7, 8);
    sIFcomplex i = Mul(q->gPin7, w * q->cout, vc);
    const int code = QZcode(q);
    if (code == QZ_VARISTOR || code == QZ_OTA) {
        const sIFcomplex d = CplxAcross(ckt, q, 1, 2);
        i.real += q->gmIn * d.real;
        i.imag += q->gmIn * d.imag;
    }
    if (code == QZ_OTA) {
        if (q->pin(3) != q->pin(4)) {
            // Pins 4 and 3 are taken in this order to match the signs of the gmMul elements in
            // QZacload.
            const sIFcomplex d = CplxAcross(ckt, q, 4, 3);
            i.real += q->gmMul * d.real;
            i.imag += q->gmMul * d.imag;
        }
        if (q->gMux != 0.0) {
            i.real += q->gMuxUsed * vc.real;
            i.imag += q->gMuxUsed * vc.imag;
        }
    }
    return i;
}

sIFcomplex QZ_cplxI6(sCKTcircuit* ckt, sGENinstance* inst) {
    const sQZinstance* q = Inst(inst);
    return Mul(q->gPin6, ckt->CKTomega * q->cout, CplxAcross(ckt, q, 6, 8));
}

sIFcomplex QZ_cplxI8(sCKTcircuit* ckt, sGENinstance* inst) {
    const sIFcomplex a = QZ_cplxI6(ckt, inst), b = QZ_cplxI7(ckt, inst);
    return {-(a.real + b.real), -(a.imag + b.imag)};
}

bool QZbranchUsed(sGENinstance* inst, int k) {
    const sQZinstance* q = Inst(inst);
    const bool extosc = QZcode(q) == QZ_EXTOSC;
    // Cases 1 to 4 stand for pins 7, 6, 2 and 1. The last two also require QZ_EXTOSC, because
    // QZ_i2 and QZ_i1 return zero for other codes.
    switch (k) {
    case 0: return true;
    case 1: return q->connected(7);
    case 2: return q->connected(6);
    case 3: return extosc && q->connected(2);
    case 4: return extosc && q->connected(1);
    default: return false;
    }
}

// ---- Steady-state services -----------------------------------------------------------------

Real ErrorCurrent(sCKTcircuit* ckt, sQZinstance* q) {
    if (!q->connected(7)) return 0.0;
    if (!q->powered) return q->iLow;
    const Real x = ckt->CKTstates[0][q->GENstate + QZx];
    // The same balance as in QZ_i7 but without the clamp terms, so current taken by an active
    // clamp does not appear here.
    Real i = Across(ckt, q, 7) * (q->gLow + x * q->gSpan + q->gMuxUsed) +
             q->geq7 * Across(ckt, q, 7) + q->ceq7 - (q->iLow + x * q->iSpan) - q->ioffset;
    if (q->ibuck) i += QZevaluate(ckt, q, q->ibuck, 23);
    return i;
}

bool BurstState(sCKTcircuit* ckt, sQZinstance* q) {
    const Real* s0 = ckt->CKTstates[0];
    const int code = QZcode(q);
    // These two codes keep their state in the hysteresis slot, where exactly 0.5 counts as on; for
    // the others the level has to exceed 0.5.
    if (code == QZ_TIMER || code == QZ_EXTOSC) return s0[q->GENstate + QZhystEnable] >= 0.5;
    return s0[q->GENstate + QZlevel] > 0.5;
}

bool ErrampClk(sCKTcircuit* ckt, sQZinstance* q) {
    return ckt->CKTstates[0][q->GENstate + QZlevel] > 0.5;
}

namespace {

bool Settings(sCKTcircuit*, sQZinstance* q, sQZsteadyStateSettings* out) {
    out->name = q->GENname;
    out->eaclk = q->eaclk;
    out->burst = q->burst != nullptr;
    out->ierrGiven = q->given(QZG_IERR);
    out->ierr = q->ierr;
    out->errorAmpModel = QZcode(q) == QZ_OTA;
    out->linear = q->given(QZF_LINEAR);
    out->ref = q->ref;
    out->g = q->g;
    // The table and its length depend on the same flag, so without a table the receiver gets null
    // together with length 0.
    out->table = q->given(QZF_TABLE) ? q->table : nullptr;
    out->tableLength = q->given(QZF_TABLE) ? q->tableCount : 0;
    out->outputCoefficient = q->iSpan;
    return true;
}

}  // namespace

// The entries are positional. BurstState and ErrampClk have the same signature, so exchanging them
// would still compile.
const sSteadyStateDeviceServices QZsteadyStateServices = {
    Settings,
    BurstState,
    ErrampClk,
    ErrorCurrent,
};

}  // namespace SPICE_NS
