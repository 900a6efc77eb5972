// Smooth voltage-controlled switch: the switch law, load, time-step control, acceptance and
// AC load.
//
// The load linearises I(Vc, Vsw) at the present voltages: the current from n- to n+ is
// g Vsw + gm Vc - J.
#include "spice/precision.h"

#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/sw2/sw2defs.h"
#include "spice/spice/profiling.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Turns the control and switch voltages into a current and its two derivatives, and puts the
// linearised result into the matrix. LoadOne picks the voltages for the present mode, limits the
// control step and calls SW2eval, then keeps the voltages in state vector 0 and g, gm and J in the
// instance. The AC load reads g and gm back, so it needs an earlier load at the operating point.
// SW2eval also leaves the factor a in the instance, which SW2trunc compares with the copy
// SW2accept made.
Real Factor(const sSW2model* m, Real u) { return std::exp(m->SW2K1 * std::atan(u) + m->SW2K0); }

Real Sech2(Real t) {
    const Real c = std::cosh(t);
    return 1.0 / (c * c);  // 0 once cosh overflows
}

// x0 with sinh(2 a (eps - x0)) = a eps: the tanh that meets the quadratic start at
// z = eps with the same value and slope.
Real SolveX0(Real a, Real eps) {
    // Newton's method from the middle of (0, eps); the root lies in the upper half, since asinh(a
    // eps) is below a eps. With a = 1 and eps = 1 the first step goes from 0.5 to 0.557, and the
    // root is 0.559.
    Real x0 = eps / 2.0;
    for (int it = 0; it < 10; it++) {
        Real y = a * (eps - x0);
        // The first pass starts no further out than y = 100, so that sinh and cosh see at most 200
        // and stay finite: a = 1000 and eps = 1 move x0 from 0.5 to 0.9.
        if (it == 0 && y > 100.0) {
            x0 = eps - 100.0 / a;
            y = 100.0;
        }
        if (y < -100.0) y = -100.0;
        Real next = x0 - (std::sinh(2.0 * y) - a * eps) / (-2.0 * a * std::cosh(2.0 * y));
        if (next >= eps) next = (eps + x0) / 2.0;
        else if (next <= 0.0) next = x0 / 2.0;
        const Real denom = std::fabs(next) + std::fabs(x0);
        const bool done = denom == 0.0 || std::fabs(x0 - next) / denom < 5e-15;
        x0 = next;
        if (done) break;
    }
    return x0;
}

}  // namespace

Real SW2eval(sCKTcircuit*, const sSW2model* m, sSW2instance* s, Real vc, Real vsw, Real* gsw,
             Real* gm) {
    const Real il = m->SW2ilimit;
    const Real z = vsw - m->SW2vser;
    const Real u = (vc - m->SW2vt) / m->SW2vh;
    const Real a = Factor(m, u);
    // da/dVc by the chain rule: the derivative of atan(u) is 1/(1 + u^2), and u contributes 1/vh.
    const Real da = m->SW2K1 * a / (m->SW2vh * (1.0 + u * u));
    const Real eps = m->SW2epsilon;
    const bool oneway = m->SW2vser > 0.0 || (m->SW2mflags & SW2_MOD_ONEWAY);

    if (eps > 0.0 || oneway) {
        if (z <= 0.0) {
            *gsw = *gm = 0.0;
            // Zero marks the blocking state; the next conducting evaluation then finds a different
            // a and solves x0 again.
            s->SW2a = 0.0;
            return 0.0;
        }
    }
    if (eps > 0.0) {
        if (a != s->SW2a) s->SW2x0 = SolveX0(a, eps);
        s->SW2a = a;
        const Real x0 = s->SW2x0;
        const Real ye = a * (eps - x0);
        if (z >= eps) {
            // t equals a (z - eps) + ye. Differentiating sinh(2 ye) = a eps gives dye/da = (eps/2)
            // / cosh(2 ye), the second term in gm.
            const Real t = a * (z - x0);
            const Real sh = Sech2(t);
            *gsw = il * a * sh;
            *gm = da * il * sh * (z - eps + (eps / 2.0) / std::cosh(2.0 * ye));
            return il * std::tanh(t);
        }
        // The parabola il tanh(ye) (z/eps)^2 leaves z = 0 with no current and no slope, and
        // reaches the tanh value at z = eps.
        const Real ch = std::cosh(ye);
        const Real th = std::tanh(ye);
        *gsw = 2.0 * z * il * th / (eps * eps);
        *gm = 0.5 * da * il * z * z / (eps * ch * ch * std::cosh(2.0 * ye));
        return il * th * z * z / (eps * eps);
    }
    // Plain tanh: of z one way, of Vsw both ways.
    const Real v = oneway ? z : vsw;
    s->SW2a = a;
    const Real t = a * v;
    const Real sh = Sech2(t);
    *gsw = a * il * sh;
    *gm = il * sh * v * da;
    return il * std::tanh(t);
}

namespace {

void Trouble(sCKTcircuit* ckt, sSW2instance* s) {
    ckt->CKTnoncon++;
    ckt->CKTtroubleElt = s;
}

// Keeps a Newton step of the control voltage from jumping across the transition.
Real LimitControl(sCKTcircuit* ckt, const sSW2model* m, sSW2instance* s, Real vc, Real vc0) {
    const Real vt = m->SW2vt, vh = m->SW2vh;
    const Real u0 = (vc0 - vt) / vh, u = (vc - vt) / vh;
    // Small moves pass, and so do moves that stay well on one side: u0 = 3 and u = 10 give a
    // product of 30.
    if (!(std::fabs(u - u0) > 0.5 && u0 * u < 1.0)) return vc;
    Real limited = vc;
    if ((u0 < -2.0 && u > 2.0) || (u0 > 2.0 && u < -2.0)) {
        const Real mx = std::max(std::fabs(u0), std::fabs(u));
        // A jump over the whole transition lands near its middle: u0 = -4 and u = 8 give (-0.5 +
        // 1)/2, so u becomes 0.25.
        limited = vt + vh * (u0 / mx + u / mx) / 2.0;
    } else if (u0 * u < 0.0 && std::fabs(u - u0) > 0.3) {
        limited = u > u0 ? vc0 + 0.01 * vh : vc0 - 0.01 * vh;
    } else if (!(std::fabs(u0) >= 10.0 && std::fabs(u) >= 10.0) && m->SW2K1 != 0.0) {
        // The control voltage at which a is the mean of the two factors (with ron = roff
        // a is constant and there is nothing to limit).
        const Real mean = (Factor(m, u0) + Factor(m, u)) / 2.0;
        // Inverts the factor law. With K1 = 7.33 and K0 = -6.91, a step from u = 0 to u = 1 is cut
        // to about 0.83.
        limited = vt + vh * std::tan((std::log(mean) - m->SW2K0) / m->SW2K1);
    }
    if (limited != vc) Trouble(ckt, s);
    return limited;
}

void LoadOne(sCKTcircuit* ckt, const sSW2model* m, sSW2instance* s, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = s->GENstate;
    const int p = s->posNode(), n = s->negNode();
    const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();

    Real vc, vsw;
    if (mode & INITSMSIG) {
        vc = s0[st + SW2vc];
        vsw = s0[st + SW2vsw];
    } else if (mode & INITTRAN) {
        vc = s1[st + SW2vc];
        vsw = s1[st + SW2vsw];
    } else if (mode & INITJCT) {
        vc = vsw = 0.0;
    } else if ((mode & INITFIX) && (s->SW2flags & SW2_OFF)) {
        vc = m->SW2vt - 2.0 * m->SW2vh;
        vsw = 0.0;
    } else {
        Real vc0;
        if (mode & INITPRED) {
            s0[st + SW2vc] = s1[st + SW2vc];
            s0[st + SW2vsw] = s1[st + SW2vsw];
            vsw = DEVpred(ckt, st + SW2vsw);
            vc = DEVpred(ckt, st + SW2vc);
            vc0 = s1[st + SW2vc];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vsw = x[n] - x[p];
            vc = x[cp] - x[cn];
            vc0 = s0[st + SW2vc];
        }
        vc = LimitControl(ckt, m, s, vc, vc0);
    }

    Real gsw, gm;
    const Real i = SW2eval(ckt, m, s, vc, vsw, &gsw, &gm);
    // Stores the limited control voltage, the point of this linearisation, so that the next step
    // is limited from there.
    s0[st + SW2vc] = vc;
    s0[st + SW2vsw] = vsw;
    const Real j = gsw * vsw + gm * vc - i;
    const Real g = gsw + ckt->CKTgmin;
    s->SW2g = g;
    s->SW2gm = gm;
    s->SW2j = j;

    QZmakeRoom(ts, kSW2stampEntries);
    QZstamp(ts, s->SW2posCtrlPosPtr, s->SW2negCtrlNegPtr, -gm, -gm);
    QZstamp(ts, s->SW2negCtrlPosPtr, s->SW2posCtrlNegPtr, gm, gm);
    QZstampConductance(ts, s->SW2posPosPtr, s->SW2negNegPtr, s->SW2posNegPtr, s->SW2negPosPtr,
                       g);
    QZstampCurrent(ts, ckt->CKTrhs, p, n, j);
}

}  // namespace

void SW2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sSW2instance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sSW2instance* s) {
        if (!s->SW2posPosPtr) return;  // its model was refused by setup
        LoadOne(ckt, static_cast<const sSW2model*>(s->GENmodPtr), s, ts);
    });
}

void SW2trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sSW2instance>(models, ts, QZstride(NtruncThreads), [&](sSW2instance* s) {
        if (!(s->SW2mtol > 0.0)) return;
        const Real a = s->SW2a, acc = s->SW2aAccepted;
        const Real top = std::max(acc, a);
        if (!(top > 0.0)) return;  // blocking at both points: a did not change
        const Real rel = std::fabs(acc - a) / top;
        // With mtol = 1 and reltol = 0.001, tol is 0.032; a change of a from 1 to 2 gives rel =
        // 0.5, and the floor of 0.2 sets the step to a fifth of the present one.
        const Real tol = s->SW2mtol * std::sqrt(ckt->CKTreltol);
        if (!(rel > tol)) return;
        const Real h = std::max(Real(0.2), tol / rel) * ckt->CKTdelta;
        if (h < ts->stepLimit && h > 10.0 * ckt->CKTminBreak) ts->stepLimit = h;
    });
}

void SW2accept(sCKTcircuit*, sGENmodel* models) {
    DEVforEach<sSW2instance>(models, [](sSW2instance* s) { s->SW2aAccepted = s->SW2a; });
}

void SW2acLoad(sGENmodel* models, sCKTcircuit*) {
    DEVforEach<sSW2instance>(models, [&](sSW2instance* s) {
        if (!s->SW2posPosPtr) return;
        const Real g = s->SW2g, gm = s->SW2gm;
        *s->SW2posPosPtr += g;  // real parts; the imaginary part follows each
        *s->SW2negNegPtr += g;
        *s->SW2posNegPtr -= g;
        *s->SW2negPosPtr -= g;
        *s->SW2posCtrlPosPtr -= gm;
        *s->SW2negCtrlPosPtr += gm;
        *s->SW2posCtrlNegPtr += gm;
        *s->SW2negCtrlNegPtr -= gm;
    });
}

}  // namespace SPICE_NS
