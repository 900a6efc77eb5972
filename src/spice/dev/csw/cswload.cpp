// Current-controlled switch load and AC load: a conductance g between n+ and n-, nothing on
// the right-hand side.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/profiling.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// Picks the conductance g by analysis mode, stores it with the on/off state, then stamps it. The
// stored g is what CSWacLoad and CSWnoise read later.
void LoadOne(sCKTcircuit* ckt, const sCSWmodel* m, sCSWinstance* s, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    const int st = s->GENstate;
    // The controlling current comes from the previous iterate's solution, so the switch follows it
    // one iteration behind.
    const Real i = ckt->CKTrhsOld[s->CSWcontBranch];

    // Modes that decide nothing below keep this state; the smooth form also carries it through
    // unchanged.
    Real state = s0[st + CSWstate];
    Real g;
    if (mode & (INITJCT | INITFIX)) {
        const bool on = s->CSWflags & CSW_ON;
        state = on ? 1.0 : 0.0;
        g = on ? m->CSWgon : m->CSWgoff;
    } else if (mode & INITSMSIG) {
        // Small-signal setup reuses the operating point's conductance rather than evaluating it
        // again.
        g = s0[st + CSWcond];
    } else if (m->CSWih < 0.0) {
        // With it = 1 mA and ih = -0.2 mA, a current of 0.7 mA gives x = -0.3 mA and goff, 1.3 mA
        // gives gon, and 1.1 mA falls on the cubic.
        const Real x = i - m->CSWit;
        if (x <= m->CSWih) g = m->CSWgoff;
        else if (x >= -m->CSWih) g = m->CSWgon;
        else g = std::exp((m->CSWcubicA * x * x + m->CSWcubicB) * x + m->CSWcubicC);
    } else {
        // With it = 1 mA and ih = 0.2 mA the thresholds are 1.2 and 0.8 mA. The comparisons are
        // strict, so a current exactly on a threshold holds the state.
        const Real upper = m->CSWit + m->CSWih, lower = m->CSWit - m->CSWih;
        if (mode & INITFLOAT) {
            const Real old = state;
            state = i > upper ? 1.0 : i < lower ? 0.0 : old;
            // A flip changes the matrix, so it counts as non-convergence and the solution is
            // iterated again.
            if (state != old) {
                ckt->CKTnoncon++;
                ckt->CKTtroubleElt = s;
            }
        } else if (mode & (INITTRAN | INITPRED)) {
            // At the start of a time point the held state comes from the previous point, not from
            // the slot this load overwrites.
            state = i > upper ? 1.0 : i < lower ? 0.0 : s1[st + CSWstate];
        }
        g = state != 0.0 ? m->CSWgon : m->CSWgoff;
    }
    s0[st + CSWstate] = state;
    s0[st + CSWcond] = g;

    QZmakeRoom(ts, kCSWstampEntries);
    QZstampConductance(ts, s->CSWposPosPtr, s->CSWnegNegPtr, s->CSWposNegPtr, s->CSWnegPosPtr,
                       g);
}

}  // namespace

// Each call loads only the instances of its thread's slot.
void CSWload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sCSWinstance>(models, ts, QZstride(NloadThreads), [&](sCSWinstance* s) {
        if (!s->CSWposPosPtr) return;  // refused by setup
        LoadOne(ckt, static_cast<const sCSWmodel*>(s->GENmodPtr), s, ts);
    });
}

void CSWacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* s0 = ckt->CKTstates[0];
    DEVforEach<sCSWinstance>(models, [&](sCSWinstance* s) {
        if (!s->CSWposPosPtr) return;
        // The conductance must already be in the state vector from an earlier CSWload.
        const Real g = s0[s->GENstate + CSWcond];
        *s->CSWposPosPtr += g;  // real parts; the imaginary part follows each
        *s->CSWnegNegPtr += g;
        *s->CSWposNegPtr -= g;
        *s->CSWnegPosPtr -= g;
    });
}

}  // namespace SPICE_NS
