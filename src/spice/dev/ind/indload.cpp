// Inductor pre-load (flux states and the mutual-inductance stamps), load, truncation and
// acceptance.
//
// Branch form: the branch row reads v(n+) - v(n-) - (Rs + geq) i = veq, with the flux
// Lm x i integrated to vL = geq i + veq. No-branch form: the flux slot holds -Lm x i, so
// the integration gives vL = geq i - veq and the Norton pair G = 1/Z, I = veq/Z with
// Z = Rs + geq; the current from n+ to n- is G v + I.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {

namespace {

// Turns inductor currents into flux, integrates the flux into voltage and stamps the resulting
// companion model. INDpreLoad must finish for all inductors before INDload starts, because a
// coupled inductor's flux includes its partner's current. CKTstates[0] holds the present point and
// CKTstates[1] the previous one; INDload integrates the flux slots that INDpreLoad filled.
// INDtrunc then bounds the time step from the same states, and INDaccept commits the core to the
// accepted current. Inductors with INDm = 0 are skipped throughout, as the formulas divide by it.
template <class Fn>
void ForEachLiveInductor(sCKTcircuit* ckt, Fn fn) {
    DEVforEach<sINDinstance>(ckt->CKThead[DEV_IND], [&](sINDinstance* l) {
        if (l->INDm != 0.0) fn(l);
    });
}

// PreLoadOne and LoadOne share this test so that a nonlinear flux is integrated only when it has
// been evaluated. In a plain DC solution it is false, and the inductor is reduced to its series
// resistance.
bool Evaluates(long mode) {
    return (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
           ((mode & MODEUIC) && (mode & MODETRANOP));
}

void PreLoadOne(sCKTcircuit* ckt, sINDinstance* l) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int s = l->GENstate;
    const Real* x = ckt->CKTrhsOld;
    const Real Lm = l->INDinductT / l->INDm;
    const Real v = x[l->posNode()] - x[l->negNode()];
    const bool dotIC = l->INDflags & IND_DOTIC_GIVEN;

    if (!l->nonlinear()) {
        if (l->noBranch()) {
            Real i;
            // The first transient point takes its current from the DC solution, i = v m / Rser: 1
            // mV across 1 mOhm with INDm = 2 gives 2 A. With a .ic current the DC stamp was a
            // current source, so v says nothing about i and INDdotIC is used instead.
            if (mode & INITTRAN) {
                if (mode & MODEUIC)
                    i = l->INDinitCond;
                else if (dotIC)
                    i = l->INDdotIC;
                else
                    i = v * l->INDm / l->INDrser;
            } else if ((mode & MODEDC) && dotIC) {
                i = l->INDdotIC;
            } else {
                // The current is rebuilt from the Norton pair of the last load. Under INITPRED the
                // present state has no pair for the new point yet, so the previous one is read.
                const Real* src = (mode & INITPRED) ? s1 : s0;
                i = src[s + INDnbG] * v + src[s + INDnbI];
            }
            // LoadOne integrates INDnbFlux while INDtrunc reads INDflux, so both are written. With
            // Lm = 1 mH, 2 A is stored as -2 mWb.
            s0[s + INDflux] = s0[s + INDnbFlux] = -Lm * i;
        } else if (!(mode & (MODEDC | INITPRED))) {
            const Real i = ((mode & MODEUIC) && (mode & INITTRAN)) ? l->INDinitCond
                                                                   : x[l->branch()];
            s0[s + INDflux] = Lm * i;
        }
        return;
    }

    Real i;
    // The order of these tests matters: the uic start must be caught before the general INITJCT
    // case, which would set the current to zero.
    if (mode & INITSMSIG) {
        i = s0[s + INDcurrent];
    } else if (mode & INITTRAN) {
        i = s1[s + INDcurrent];
    } else if ((mode & MODEUIC) && (mode & MODETRANOP) && (mode & INITJCT)) {
        i = l->INDinitCond;
    } else if (mode & INITJCT) {
        i = 0.0;
    } else if (mode & INITPRED) {
        s0[s + INDcurrent] = s1[s + INDcurrent];
        i = DEVpred(ckt, s + INDcurrent);
    } else {
        i = x[l->branch()];
    }
    if (Evaluates(mode)) {
        Real inductance = 0.0, flux = 0.0;
        if (l->INDflags & IND_CORE)
            l->INDcore.IterateI(i, &inductance, &flux);
        else
            INDevaluateFlux(ckt, l, i, &flux, &inductance);
        s0[s + INDflux] = flux;
        // LoadOne takes this incremental inductance as the slope for geq, so it must belong to the
        // same current as the flux.
        l->INDinductT = inductance;
    }
    // LoadOne linearises about this value, so it must be the current at which the flux was
    // evaluated.
    s0[s + INDcurrent] = i;
}

}  // namespace

void INDpreLoad(sCKTcircuit* ckt) {
    // Self flux is assigned and mutual flux is added to it, so this pass has to come first; in the
    // other order the coupling would be overwritten.
    ForEachLiveInductor(ckt, [&](sINDinstance* l) { PreLoadOne(ckt, l); });

    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    const Real* x = ckt->CKTrhsOld;
    DEVforEach<sMUTinstance>(ckt->CKThead[DEV_MUT], [&](sMUTinstance* k) {
        if (!k->MUTind1 || !k->MUTind2 || !k->MUTbr1br2Ptr) return;
        // Under these modes PreLoadOne leaves a linear branch inductor's flux unwritten, and
        // adding here would pile onto an old value. Otherwise M = 1 mH and 3 A in the partner add
        // 3 mWb.
        if (!(mode & (MODEDC | INITPRED))) {
            s0[k->MUTind1->GENstate + INDflux] += k->MUTfactor * x[k->MUTind2->branch()];
            s0[k->MUTind2->GENstate + INDflux] += k->MUTfactor * x[k->MUTind1->branch()];
        }
        *k->MUTbr1br2Ptr -= k->MUTfactor * ckt->CKTag[0];
        *k->MUTbr2br1Ptr -= k->MUTfactor * ckt->CKTag[0];
    });
}

namespace {

// The charge of Cpar across the terminals, stamped like a capacitor.
void LoadCpar(sCKTcircuit* ckt, sINDinstance* l, sQZthreadState* ts, Real v) {
    const long mode = ckt->CKTmode;
    if (!(l->INDflags & IND_CPAR) || !(mode & (MODETRAN | MODEAC | MODETRANOP))) return;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int q = l->GENstate + INDqpar;
    const Real Cp = l->INDcpar * l->INDm;
    const bool zero = ((mode & MODEDC) && (mode & INITJCT)) ||
                      ((mode & MODEUIC) && (mode & INITTRAN));
    const Real vt = zero ? 0.0 : v;
    // In the operating point before a transient only the charge is recorded; the capacitor carries
    // no current, so nothing is stamped.
    if (!(mode & (MODETRAN | MODEAC))) {
        s0[q] = Cp * vt;
        return;
    }
    if (mode & INITPRED)
        s0[q] = s1[q];
    else
        s0[q] = Cp * vt;
    // Equal present and previous charges keep the first step free of a false jump. The current in
    // slot q + 1 can be copied only after NIintegrate has produced it.
    if (mode & INITTRAN) s1[q] = s0[q];
    Real geq, ceq;
    NIintegrate(ckt, &geq, &ceq, Cp, q);
    if (mode & INITTRAN) s1[q + 1] = s0[q + 1];
    QZstampConductance(ts, l->INDposPosPtr, l->INDnegNegPtr, l->INDposNegPtr, l->INDnegPosPtr,
                       geq);
    QZstampCurrent(ts, ckt->CKTrhs, l->posNode(), l->negNode(), ceq);
    // These add to the values LoadOne has just set, so Cpar must be loaded last.
    l->INDg += geq;
    l->INDi += ceq;
}

void LoadOne(sCKTcircuit* ckt, sINDinstance* l, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int s = l->GENstate;
    const int p = l->posNode(), n = l->negNode(), b = l->branch();
    const Real m = l->INDm;
    const Real Rs = l->INDrser / m;
    const Real Lm = l->INDinductT / m;
    const Real v = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    Real* rhs = ckt->CKTrhs;
    QZmakeRoom(ts, kINDstampEntries);

    auto branchStamps = [&](Real diag, Real veq) {
        QZstamp(ts, l->INDposBrPtr, l->INDbrPosPtr, 1.0, 1.0);
        QZstamp(ts, l->INDnegBrPtr, l->INDbrNegPtr, -1.0, -1.0);
        QZstamp(ts, l->INDbrBrPtr, &rhs[b], -diag, veq);
    };

    if (!l->nonlinear() && !l->noBranch()) {
        Real geq = 0.0, veq = 0.0;
        if (mode & MODEDC) {
            if (l->INDflags & IND_DOTIC_GIVEN) {
                // Holds the .ic current through a stiff 100 kOhm.
                geq = 100000.0;
                // The row becomes v - (Rs + 100000) i = -100000 INDdotIC. For 2 A, v = 1 V and Rs
                // = 0 this gives i = 2.00001 A.
                veq = -100000.0 * l->INDdotIC;
            }
        } else {
            // PreLoadOne skips this flux under INITPRED, so the previous value is carried over
            // before integration.
            if (mode & INITPRED) s0[s + INDflux] = s1[s + INDflux];
            if (mode & INITTRAN) s1[s + INDflux] = s0[s + INDflux];
            NIintegrate(ckt, &geq, &veq, Lm, s + INDflux);
            if (mode & INITTRAN) s1[s + INDvolt] = s0[s + INDvolt];
        }
        branchStamps(Rs + geq, veq);
        const Real z = Rs + geq;
        // The branch row solved for current is (v - veq) / z, which gives the pair kept for the
        // outputs. An ideal inductor in DC has z = 0, hence the test.
        l->INDg = z != 0.0 ? 1.0 / z : 0.0;
        l->INDi = z != 0.0 ? -veq / z : 0.0;
    } else if (!l->nonlinear()) {
        Real geq = 0.0, veq = 0.0;
        if (!(mode & MODEDC) && Lm != 0.0) {
            if (mode & INITPRED) s0[s + INDnbFlux] = s1[s + INDnbFlux];
            if (mode & INITTRAN) s1[s + INDnbFlux] = s0[s + INDnbFlux];
            NIintegrate(ckt, &geq, &veq, Lm, s + INDnbFlux);
            if (mode & INITTRAN) s1[s + INDnbVolt] = s0[s + INDnbVolt];
        }
        // The division needs no zero test because the no-branch form has at least 1 mOhm in
        // series.
        Real z = Rs + geq, g = 1.0 / z, i = veq / z;
        if ((mode & MODEDC) && (l->INDflags & IND_DOTIC_GIVEN)) {
            // A current source of the .ic value.
            g = 0.0;
            z = 0.0;
            i = l->INDdotIC;
        }
        // PreLoadOne reads INDnbG and INDnbI back at the next pass. They are stored before the
        // parallel conductance is added, so they describe the inductor path alone.
        s0[s + INDnbVeq] = veq;
        s0[s + INDnbZ] = z;
        s0[s + INDnbG] = g;
        s0[s + INDnbI] = i;
        QZstampConductance(ts, l->INDposPosPtr, l->INDnegNegPtr, l->INDposNegPtr,
                           l->INDnegPosPtr, g);
        QZstampCurrent(ts, rhs, p, n, i);
        l->INDg = g;
        l->INDi = i;
    } else {
        Real geq = 0.0, veq = 0.0;
        if (Evaluates(mode)) {
            if (mode & INITTRAN) s1[s + INDflux] = s0[s + INDflux];
            NIintegrate(ckt, &geq, l->INDinductT, s + INDflux);
            // Flux is not proportional to current here, so veq comes from the tangent at
            // INDcurrent. With INDvolt = 5 V, i = 2 A and geq = 2 ohm, veq is 1 V, and 2.5 A would
            // give 6 V.
            veq = s0[s + INDvolt] - s0[s + INDcurrent] * geq;
        }
        const Real diag = m == 1.0 ? l->INDrser + geq : (l->INDrser + geq) / m;
        branchStamps(diag, m == 1.0 ? veq : veq / m);
        l->INDg = diag != 0.0 ? 1.0 / diag : 0.0;
        l->INDi = diag != 0.0 ? -(m == 1.0 ? veq : veq / m) / diag : 0.0;
    }

    if (l->INDgpar != 0.0) {
        QZstampConductance(ts, l->INDposPosPtr, l->INDnegNegPtr, l->INDposNegPtr,
                           l->INDnegPosPtr, l->INDgpar);
        l->INDg += l->INDgpar;
    }
    LoadCpar(ckt, l, ts, v);
}

}  // namespace

void INDload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sINDinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sINDinstance* l) {
        if (l->INDm != 0.0) LoadOne(ckt, l, ts);
    });
}

void INDtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // The double build makes no estimate while devices are unconverged; the extended build
    // always makes it.
    if (!Build::kExtended && ckt->CKTnoncon) return;
    QZforSlotInstances<sINDinstance>(models, ts, QZstride(NtruncThreads), [&](sINDinstance* l) {
        if (l->INDm == 0.0) return;
        // This works for both forms, since PreLoadOne fills INDflux for no-branch inductors too.
        // The limit goes into the thread's own state.
        CKTterr(l->GENstate + INDflux, ckt, &ts->stepLimit);
        if (l->INDflags & IND_CPAR) CKTterr(l->GENstate + INDqpar, ckt, &ts->stepLimit);
    });
}

void INDaccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        if (l->INDm != 0.0 && (l->INDflags & IND_CORE))
            l->INDcore.MoveI(ckt->CKTrhsOld[l->branch()]);
    });
}

}  // namespace SPICE_NS
