// Voltage-controlled switch load, acceptance and AC load.
//
// The switch is a companion branch from n+ to n-: i = Geq Vsw + Ieq with Vsw = V(n+) - V(n-),
// Geq = 1/Req, Req = 1/g plus the series inductance's companion resistance, Ieq = Veq/Req and
// Veq the series voltage plus the inductance's companion voltage. In the smooth band the
// transconductance gm adds gm (Vc - Vc0) to that current.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/sw/swdefs.h"
#include "spice/spice/profiling.h"

#include <cmath>

namespace SPICE_NS {

namespace {

void Trouble(sCKTcircuit* ckt, sSWinstance* s) {
    ckt->CKTnoncon++;
    ckt->CKTtroubleElt = s;
}

void LoadOne(sCKTcircuit* ckt, const sSWmodel* m, sSWinstance* s, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = s->GENstate;
    const int p = s->posNode(), n = s->negNode();
    const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();
    const Real* x = ckt->CKTrhsOld;
    Real vsw, vc;
    if constexpr (Build::kExtended) {
        // The extended build takes the voltages by mode: the small-signal load and the first
        // transient point reuse the stored ones, the junction start and a fixed "on" switch
        // start from set values, the predictor extrapolates them, and every other load reads
        // the solution and keeps what it read.
        if (mode & INITSMSIG) {
            vsw = s0[st + SWvsw];
            vc = s0[st + SWvc];
        } else if (mode & INITTRAN) {
            vsw = s1[st + SWvsw];
            vc = s1[st + SWvc];
        } else if (mode & INITJCT) {
            vsw = 0.0;
            vc = 0.0;
        } else if ((mode & INITFIX) && (s->SWflags & SW_ON)) {
            vsw = 0.0;
            vc = m->SWvt - 2.0 * m->SWvh;
        } else if (mode & INITPRED) {
            s0[st + SWvsw] = s1[st + SWvsw];
            s0[st + SWvc] = s1[st + SWvc];
            vsw = s0[st + SWvsw] = DEVpred(ckt, st + SWvsw);
            vc = s0[st + SWvc] = DEVpred(ckt, st + SWvc);
        } else {
            vsw = s0[st + SWvsw] = x[p] - x[n];
            vc = s0[st + SWvc] = x[cp] - x[cn];
        }
    } else {
        // The double build reads both voltages from the solution in every mode.
        vsw = x[p] - x[n];
        vc = x[cp] - x[cn];
    }
    // The companion of the last load: the previous point's in the predictor pass.
    const Real* comp = (mode & INITPRED) ? s1 : s0;
    const bool smooth = m->SWvh < 0.0;

    // Current bound; at vser + Vsw = 0 no current flows and nothing is bounded.
    Real gmax = 1e308;
    if (m->SWmflags & SW_MOD_ILIMIT) {
        const Real across = m->SWvser + vsw;
        if (across != 0.0) gmax = std::fabs(m->SWilimit / across);
    }

    Real state;
    if (mode & (INITJCT | INITFIX)) {
        state = (s->SWflags & SW_ON) ? 1.0 : 0.0;
        s0[st + SWstate] = state;
    } else if (mode & INITSMSIG) {
        state = s0[st + SWstate];
    } else if (mode & INITFLOAT) {
        const Real old = s0[st + SWstate];
        const Real wanted = vc > m->SWupper ? 1.0 : vc < m->SWlower ? 0.0 : old;
        state = wanted;
        if (!smooth && wanted != old && (mode & MODETRAN)) {
            // The switching-instant check of the predictor load holds for the Newton
            // iterations of a time point too: otherwise the next iteration switches anyway
            // and the step that jumped across the threshold is accepted. A refused change
            // keeps the point from converging, so the step is cut until it lands near the
            // crossing (or is at most ttol).
            const Real target = wanted != 0.0 ? m->SWvh : -m->SWvh;
            if (std::fabs(s->SWxAccepted - target) > m->SWvtol && ckt->CKTdelta > m->SWttol)
                state = old;
        }
        s0[st + SWstate] = state;
        if (!smooth && wanted != old) Trouble(ckt, s);
    } else if (mode & (INITTRAN | INITPRED)) {
        const Real prev = s1[st + SWstate] != 0.0 ? 1.0 : 0.0;
        state = vc > m->SWupper ? 1.0 : vc < m->SWlower ? 0.0 : prev;
        s0[st + SWstate] = state;
        if (!smooth && state != prev) {
            // Only switch at a step that lands near the threshold (or a tiny step).
            const Real target = state != 0.0 ? m->SWvh : -m->SWvh;
            const Real d = std::fabs(s->SWxAccepted - target);
            if (d > m->SWvtol && ckt->CKTdelta > m->SWttol) {
                state = prev;
                s0[st + SWstate] = prev;
                s1[st + SWstate] = prev;
                Trouble(ckt, s);
            }
        }
    } else {
        state = s0[st + SWstate];
    }

    Real xc = vc - m->SWvt;
    Real g;
    Real gm = 0.0, gmTerm = 0.0, slope = 0.0;
    if (!smooth) {
        g = state != 0.0 ? m->SWgon : m->SWgoff;
    } else {
        const Real w = -m->SWvh;
        // The double build limits the control's step between evaluations; the extended
        // build takes the control voltage as it comes.
        if (!Build::kExtended && !(mode & (INITJCT | INITFIX | INITSMSIG | INITTRAN))) {
            const Real x0 = s0[st + SWxLast];
            const Real stepMax = 0.3 * w;
            if (std::fabs(x0 - xc) > stepMax && (x0 > -w || xc > -w) && (x0 < w || xc < w)) {
                const Real limited = xc > x0 ? x0 + stepMax : x0 - stepMax;
                if (limited != xc) {
                    xc = limited;
                    Trouble(ckt, s);
                }
            }
        }
        const Real vser = m->SWvser;
        const bool blocks =
            vser != 0.0 && ((vser > 0.0 && vsw > -vser) || (vser < 0.0 && vsw < std::fabs(vser)));
        if (blocks || xc <= -w) {
            g = m->SWgoff;
        } else if (xc >= w) {
            g = m->SWgon;
        } else {
            g = std::exp((m->SWcubicA * xc * xc + m->SWcubicB) * xc + m->SWcubicC);
            Real across = vser + vsw;
            if (m->SWlser != 0.0) {
                const Real i0 = (mode & INITTRAN) ? vsw * g
                                                  : vsw * comp[st + SWgeq] + comp[st + SWieq];
                across = 0.1 * (vser + vsw + comp[st + SWveq] - comp[st + SWreq] * i0);
            }
            // The Newton iteration takes 0.99 of the slope, which damps its steps in the
            // control voltage; the small-signal analyses take the slope itself, that of the
            // DC current g (vser + Vsw) (the series inductance is a short there).
            const Real dlng = m->SWcubicB + 3.0 * m->SWcubicA * xc * xc;
            gm = dlng * 0.99 * across * g;
            slope = dlng * (vser + vsw) * g;
            if (g > gmax) gm = slope = 0.0;
            gmTerm = -gm * vc;
        }
    }

    s0[st + SWxLast] = xc;
    s0[st + SWtLast] = ckt->CKTtime;

    g = (g < gmax ? g : gmax) + ckt->CKTgmin;
    s->SWcond = g;

    Real geq = 0.0, ceq = 0.0;
    if (mode & INITPRED) {
        s0[st + SWflux] = s1[st + SWflux];
    } else {
        const Real i0 =
            (mode & INITTRAN) ? vsw * g : vsw * comp[st + SWgeq] + comp[st + SWieq];
        s0[st + SWflux] = -m->SWlser * i0;
        if (mode & INITTRAN) s1[st + SWflux] = s0[st + SWflux];
    }
    // The series inductance is a short outside the transient.
    if (m->SWlser != 0.0 && (mode & MODETRAN)) {
        NIintegrate(ckt, &geq, &ceq, m->SWlser, st + SWflux);
        if (mode & INITTRAN) s1[st + SWvflux] = s0[st + SWvflux];
    }

    Real req, Geq, Ieq;
    const Real veq = ceq + m->SWvser;
    if (g != 0.0) {
        req = 1.0 / g + geq;
    } else {
        req = 1e308;  // an open switch (gmin 0 and zero off conductance)
    }
    if (req != 0.0) {
        Geq = 1.0 / req;
        Ieq = veq / req;
    } else {
        // A negative resistance cancelled by the inductance: no branch at all.
        Geq = Ieq = 0.0;
    }
    s0[st + SWveq] = veq;
    s0[st + SWreq] = req;
    s0[st + SWgeq] = Geq;
    s0[st + SWieq] = Ieq;
    s->SWgeq = Geq;
    s->SWieq = Ieq;
    s->SWgm = gm;
    s->SWgmTerm = gmTerm;
    s->SWgmSlope = slope;

    QZmakeRoom(ts, kSWstampEntries);
    QZstampConductance(ts, s->SWposPosPtr, s->SWnegNegPtr, s->SWposNegPtr, s->SWnegPosPtr,
                       Geq);
    QZstampCurrent(ts, ckt->CKTrhs, p, n, Ieq);
    if (smooth && gm != 0.0) {
        QZstamp(ts, s->SWposCtrlPosPtr, s->SWnegCtrlNegPtr, gm, gm);
        QZstamp(ts, s->SWnegCtrlPosPtr, s->SWposCtrlNegPtr, -gm, -gm);
        // gm Vc leaves n+ on the matrix side; the right-hand side takes it back.
        QZstampCurrent(ts, ckt->CKTrhs, p, n, -gm * vc);
    }
}

}  // namespace

void SWload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sSWinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sSWinstance* s) {
        if (!s->SWposPosPtr) return;  // its model was refused by setup
        LoadOne(ckt, static_cast<const sSWmodel*>(s->GENmodPtr), s, ts);
    });
}

void SWaccept(sCKTcircuit* ckt, sGENmodel* models) {
    for (auto* m = static_cast<sSWmodel*>(models); m;
         m = static_cast<sSWmodel*>(m->GENnextModel))
        for (auto* s = static_cast<sSWinstance*>(m->GENinstances); s;
             s = static_cast<sSWinstance*>(s->GENnextInstance))
            s->SWxAccepted =
                ckt->CKTrhsOld[s->ctrlPosNode()] - ckt->CKTrhsOld[s->ctrlNegNode()] - m->SWvt;
}

void SWacLoad(sGENmodel* models, sCKTcircuit*) {
    for (auto* m = static_cast<sSWmodel*>(models); m;
         m = static_cast<sSWmodel*>(m->GENnextModel))
        for (auto* s = static_cast<sSWinstance*>(m->GENinstances); s;
             s = static_cast<sSWinstance*>(s->GENnextInstance)) {
            if (!s->SWposPosPtr) continue;
            const Real g = s->SWgeq;
            *s->SWposPosPtr += g;  // real parts; the imaginary part follows each
            *s->SWnegNegPtr += g;
            *s->SWposNegPtr -= g;
            *s->SWnegPosPtr -= g;
            if (m->SWvh < 0.0) {
                const Real gm = s->SWgmSlope;
                *s->SWposCtrlPosPtr += gm;
                *s->SWnegCtrlPosPtr -= gm;
                *s->SWposCtrlNegPtr -= gm;
                *s->SWnegCtrlNegPtr += gm;
            }
        }
}

}  // namespace SPICE_NS
