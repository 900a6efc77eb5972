// Vertical power MOSFET load: gate charges, body diode, channel voltages with limiting, the
// channel current with the subthreshold smoothing, and the stamps, on every load thread.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"
#include "spice/dev/vdmos/vdmosdefs.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

// Evaluates the vertical MOSFET at the present voltages and stamps its linearised form. LoadOne
// takes the gate charges first, then the body diode, then the channel, and leaves voltages,
// charges and currents in state vector 0, where the next iteration's limiters and the accept step
// find them. Vectors 1 and 2 hold the earlier time points used for prediction and integration.
// Accept corrects the charges for the last move of the solution. The shunt conductance is a
// function of its own because the terminal currents must carry the same value; gmin enters it once
// per instance, not times m.
Real VDMOS1shuntConductance(const sCKTcircuit* ckt, const sVDMOS1model* m,
                            const sVDMOS1instance* h) {
    return h->m * m->gdsr + (DefCon ? 10.0 : 1.0) * ckt->CKTgmin;
}

namespace {

// Times the temperature in kelvin this gives the thermal voltage, about 0.02587 V at 300.15 K.
constexpr Real kKoverQ = 8.617342301212761e-05;
// The most QZstamp calls one LoadOne makes: 3 for each gate charge, 5 for the body diode, 7 for
// the channel, 2 for the gate resistance and 2 for the shunt. Room is reserved once, so an added
// stamp must raise this.
constexpr int kVDMOSentries = 22;

// The body diode's own current and conductance at its forward voltage x (Is carries m).
void BodyDiode(const sCKTcircuit* ckt, const sVDMOS1model* m, Real Is, Real nVt, Real vt,
               Real x, Real* i, Real* g) {
    const Real gmax = ckt->CKTgmax;
    *i = 0.0;
    *g = 0.0;
    if (Is > 0.0) {
        if (x >= -3.0 * nVt) {
            const Real e = std::exp(x / nVt);
            *g = Is * e / nVt;
            // An exponential that overflows to infinity fails this test as well and ends in the
            // linear branch.
            if (*g <= gmax) {
                *i = Is * (e - 1.0);
            } else {
                // x0 is where the slope reaches gmax; from there the curve goes on as a straight
                // line with the same value and slope. With Is = 1e-12, nVt = 0.025 and gmax = 100,
                // x0 is about 0.714 V.
                const Real x0 = nVt * std::log(nVt * gmax / Is);
                *i = (x - x0) * gmax + Is * (std::exp(x0 / nVt) - 1.0);
                *g = gmax;
            }
        } else {
            // Cubic reverse tail. At x = -3 nVt, r is -1/e, so current and slope equal those of
            // the exponential, and far below that the current settles at -Is.
            const Real r = 3.0 * nVt / (2.718281828459045 * x);
            const Real r3 = r * r * r;
            *i = -Is * (1.0 + r3);
            *g = 3.0 * Is * r3 / x;
        }
    }
    if (m->bv > 0.0) {
        const Real kb = 1.0 / (m->nbv * vt);
        // Breakdown current, equal to ibv at x = -bv and growing exponentially below it.
        Real eb = m->ibv * std::exp(-(x + m->bv) * kb);
        Real gb = kb * eb;
        if (gb > gmax) {
            // The voltage where the breakdown slope reaches gmax; below it the current continues
            // linearly, as in the forward direction.
            const Real xb = -std::log(gmax / (kb * m->ibv)) / kb - m->bv;
            eb = (xb - x) * gmax + m->ibv * std::exp(-(m->bv + xb) * kb);
            gb = gmax;
        }
        *i -= eb;
        *g += gb;
    }
}

// Two conventions run through this function. Gate-source and gate-drain states hold the charge of
// one device and take the multiplicity at the stamp, whereas the body diode's Is and junction
// capacitance carry it from the start. Equations work in device polarity, and a factor of type
// converts to or from circuit voltages.
void LoadOne(sCKTcircuit* ckt, const sVDMOS1model* m, sVDMOS1instance* h, sQZthreadState* ts) {
    QZmakeRoom(ts, kVDMOSentries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real* s2 = ckt->CKTstates[2];
    Real* rhs = ckt->CKTrhs;
    const Real* x = ckt->CKTrhsOld;
    const int st = h->GENstate;
    const int type = m->type;
    const Real mult = h->m;
    const bool off = h->flags & VDMOS_OFF;
    const int s = h->source(), gi = h->gateInt, di = h->drainInt,
              si = h->sourceInt, bi = h->bodyInt;
    const bool initVal = ((mode & MODEDC) && (mode & INITJCT)) ||
                         ((mode & MODEUIC) && (mode & INITTRAN));
    const bool uicOp = (mode & MODETRANOP) && (mode & MODEUIC);
    const bool charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) || uicOp;
    const bool uicJct = (mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC);

    // Gate-source charge.
    if ((mode & (MODETRAN | MODEAC | MODETRANOP)) && h->cgsT != 0.0) {
        const Real u = initVal ? h->icvgs : x[gi] - x[si];
        // The operating point only records the charge, which later integration starts from; a
        // capacitor carries no current here.
        if (mode & MODETRANOP) {
            s0[st + VDMOSqgs] = u * h->cgsT;
        } else {
            if (mode & INITPRED) {
                s0[st + VDMOSqgs] = s1[st + VDMOSqgs];
            } else {
                s0[st + VDMOSqgs] = u * h->cgsT;
                // The first time step has no earlier point, so the charge is copied back and the
                // step starts without a charge change.
                if (mode & INITTRAN) s1[st + VDMOSqgs] = s0[st + VDMOSqgs];
            }
            Real geq, ceq;
            NIintegrate(ckt, &geq, &ceq, h->cgsT, st + VDMOSqgs);
            if (mode & INITTRAN) s1[st + VDMOScqgs] = s0[st + VDMOScqgs];
            geq *= mult;
            ceq *= mult;
            QZstamp(ts, &rhs[gi], &rhs[si], -ceq, ceq);
            QZstamp(ts, h->GiGiPtr, h->SiSiPtr, geq, geq);
            QZstamp(ts, h->SiGiPtr, h->GiSiPtr, -geq, -geq);
        }
    }

    // Gate-drain charge.
    if (m->cgdmax != 0.0) {
        Real v;
        bool solved = false;
        if (mode & INITSMSIG) {
            v = s0[st + VDMOSvdg];
        } else if (mode & INITTRAN) {
            v = s1[st + VDMOSvdg];
        } else if (uicJct) {
            v = h->icvds - h->icvgs;
        } else if (mode & INITJCT) {
            v = 0.0;
        } else if (mode & INITPRED) {
            // Copies slots 9 to 11, so the predicted point starts from the accepted one's values.
            for (int k = VDMOSvdg; k <= VDMOSgeqgd; k++) s0[st + k] = s1[st + k];
            v = DEVpred(ckt, st + VDMOSvdg);
        } else {
            v = DEVsettled(x[di] - x[gi], s0[st + VDMOSvdg], h->gateDrainSolved);
            solved = true;
        }
        // Tells the next load whether the voltage stored now came from a solution.
        h->gateDrainSolved = solved;
        Real cur = 0.0, geq = 0.0;
        bool stamp = true;
        if (charges) {
            Real q, C;
            VDMOS1gateDrain(m, type * v, &q, &C);
            s0[st + VDMOSqgd] = type * q;
            // With initial conditions the operating point needs the charge but no capacitor
            // current, so cur and geq stay 0.
            if (uicOp) {
                C = 0.0;
            } else if (mode & INITSMSIG) {
                // Small-signal initialisation stores the capacitance itself in the current's slot
                // and stamps nothing.
                s0[st + VDMOScqgd] = C;
                s0[st + VDMOSvdg] = v;
                stamp = false;
            } else {
                if (mode & INITTRAN) s1[st + VDMOSqgd] = s0[st + VDMOSqgd];
                Real ceqIgnored;
                NIintegrate(ckt, &geq, &ceqIgnored, C, st + VDMOSqgd);
                cur = s0[st + VDMOScqgd];
                if (mode & INITTRAN) s1[st + VDMOScqgd] = s0[st + VDMOScqgd];
            }
        }
        if (stamp) {
            s0[st + VDMOSvdg] = v;
            s0[st + VDMOScqgd] = cur;
            s0[st + VDMOSgeqgd] = geq;
            // The constant part of the current line through the present point: cur = 2 mA, v = 3 V
            // and geq = 1 mS leave -1 mA.
            const Real ceq = (cur - v * geq) * mult, g = geq * mult;
            QZstamp(ts, &rhs[gi], &rhs[di], ceq, -ceq);
            QZstamp(ts, h->GiGiPtr, h->DiDiPtr, g, g);
            QZstamp(ts, h->GiDiPtr, h->DiGiPtr, -g, -g);
        }
    }

    signed char limited = 0;

    // Body diode, anode the source for n-channel.
    {
        const Real T = h->temp, vt = kKoverQ * T;
        const Real Is = h->isBodyT * mult, nVt = m->n * vt;
        // Must come before the new current overwrites ibodyJunction, or the two loads could not be
        // compared.
        s0[st + VDMOSibodyOld] = h->ibodyJunction;
        bool solved = false;
        Real vb;
        if (mode & INITSMSIG) {
            vb = s0[st + VDMOSvbody];
        } else if (mode & INITTRAN) {
            vb = s1[st + VDMOSvbody];
        } else if (uicJct) {
            vb = -h->icvds;
        } else if (mode & INITJCT) {
            vb = off ? 0.0 : h->vcritBody * ckt->CKTsrcFact;
        } else if ((mode & INITFIX) && off) {
            vb = 0.0;
        } else {
            if (mode & INITPRED) {
                for (int k = VDMOSvbody; k <= VDMOSgbody; k++) s0[st + k] = s1[st + k];
                vb = DEVpred(ckt, st + VDMOSvbody);
            } else {
                vb = DEVsettled(x[s] - x[bi], s0[st + VDMOSvbody], h->bodySolved);
                solved = true;
            }
            // The junction limiter works on the forward voltage, so both arguments are turned to
            // device polarity and the result is turned back. Its reference is the voltage of the
            // load before, or after a prediction that of the accepted point copied above.
            vb = type * DEVpnjlim(type * vb, type * s0[st + VDMOSvbody], nVt, h->vcritBody,
                                  &limited);
        }
        h->bodySolved = solved;
        const Real xd = type * vb;
        Real i, g;
        BodyDiode(ckt, m, Is, nVt, vt, xd, &i, &g);
        Real id = type * i + vb * ckt->CKTgmin;
        g += ckt->CKTgmin;
        h->ibodyJunction = id;
        bool stampBody = true;
        if (charges && h->hasBodyCharge) {
            const Real czero = h->cjBodyT * mult, vj = h->vjBodyT, mj = m->mj;
            Real q, C;
            const Real a = 1.0 - xd / vj;
            // Below depVBody the charge is the integral of czero * a^-mj. With vj = 1, mj = 0.5
            // and a forward voltage of -3, a is 4, C is czero / 2 and q is -2 czero. The test on a
            // keeps the power and the logarithm off arguments that are not positive.
            if (xd < h->depVBody && a > 0.0) {
                // The power form divides by 1 - mj, so a grading near 1 takes the logarithm, its
                // limit.
                if (std::fabs(1.0 - mj) <= 1e-5)
                    q = -vj * czero * std::log(a);
                else
                    q = vj * czero * (1.0 - std::pow(a, 1.0 - mj)) / (1.0 - mj);
                C = czero * std::pow(a, -mj);
            } else {
                // From depVBody up the capacitance grows linearly, which avoids the pole at vj;
                // the charge is its integral added to that at the boundary.
                const Real dv = h->depVBody;
                q = (czero / m->f2) * ((xd * xd - dv * dv) * mj / (2.0 * vj) + (xd - dv) * m->f3) +
                    czero * h->f1Body;
                C = (czero / m->f2) * (mj * xd / vj + m->f3);
            }
            // The transit-time charge follows the diode's own current, so it and its capacitance
            // must be taken before the charge current joins id and g.
            s0[st + VDMOSqbody] = q + m->tt * type * id;
            C += m->tt * g;
            // The accept step uses this capacitance to correct the charge.
            h->capBody = C;
            if (mode & INITSMSIG) {
                s0[st + VDMOScqbody] = C;
                stampBody = false;
            } else if (!uicOp) {
                if (mode & INITTRAN) s1[st + VDMOSqbody] = s0[st + VDMOSqbody];
                Real geq, ceqIgnored;
                NIintegrate(ckt, &geq, &ceqIgnored, C, st + VDMOSqbody);
                g += geq;
                // The body charge is kept in device polarity, unlike the gate-drain charge, so its
                // current needs type here.
                id += type * s0[st + VDMOScqbody];
                if (mode & INITTRAN) s1[st + VDMOScqbody] = s0[st + VDMOScqbody];
            }
        }
        s0[st + VDMOSvbody] = vb;
        s0[st + VDMOSibody] = id;
        s0[st + VDMOSgbody] = g;
        if (stampBody) {
            // From here id includes the charge current, while ibodyJunction keeps the diode's part
            // alone. The series resistance gbr is per device and still needs the multiplicity.
            const Real ieq = id - vb * g, gb = h->gbr * mult;
            QZstamp(ts, &rhs[bi], &rhs[s], ieq, -ieq);
            QZstamp(ts, h->DdPtr, h->BiBiPtr, gb, gb);
            QZstamp(ts, h->DBiPtr, h->BiDPtr, -gb, -gb);
            QZstamp(ts, h->BiBiPtr, h->SsPtr, g, g);
            QZstamp(ts, h->SBiPtr, h->BiSPtr, -g, -g);
        }
    }

    // Channel voltages in device polarity.
    Real vgs, vds;
    if (((mode & INITJCT) || ((mode & INITFIX) && off)) &&
        !(mode & (INITFLOAT | INITSMSIG | INITTRAN | INITPRED))) {
        vgs = vds = 0.0;
        if ((mode & INITJCT) && !off) {
            vds = type * h->icvds;
            vgs = type * h->icvgs;
            if (vds == 0.0 && vgs == 0.0 &&
                ((mode & (MODETRAN | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
                // With no initial voltages given, the channel starts at its threshold: for type -1
                // and vtoT = -3 this is 3 V in device polarity.
                vgs = type * h->vtoT;
                vds = 0.0;
            }
        }
    } else {
        if (mode & (INITTRAN | INITPRED)) {
            // Linear extrapolation from the last two points: 2 V then 3 V, with a step half as
            // long as the last, predicts 1.5 * 3 - 0.5 * 2 = 3.5 V. The states are already in
            // device polarity.
            const Real f = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            s0[st + VDMOSvgs] = s1[st + VDMOSvgs];
            s0[st + VDMOSvds] = s1[st + VDMOSvds];
            vgs = (1.0 + f) * s1[st + VDMOSvgs] - f * s2[st + VDMOSvgs];
            vds = (1.0 + f) * s1[st + VDMOSvds] - f * s2[st + VDMOSvds];
        } else {
            vgs = type * (x[gi] - x[si]);
            vds = type * (x[di] - x[si]);
        }
        const Real von = type * h->vth;
        const Real vgs0 = s0[st + VDMOSvgs], vds0 = s0[st + VDMOSvds];
        // The limiter acts on the gate voltage of whichever end served as source at the stored
        // point. The opposite gate voltage is held meanwhile: with vgs = 8 and vds = 5, vgd is 3,
        // so cutting vgs to 5 makes vds 2 before its own limit applies.
        if (vds0 >= 0.0) {
            const Real vgd = vgs - vds;
            vgs = DEVfetlim(vgs, vgs0, von, &limited);
            vds = DEVlimvds(vgs - vgd, vds0, &limited);
        } else {
            const Real vgd = DEVfetlim(vgs - vds, vgs0 - vds0, von, &limited);
            const Real r = DEVlimvds(vgd - vgs, -vds0, &limited);
            vgs = vgd - r;
            vds = -r;
        }
    }

    // Channel current.
    h->mosMode = vds >= 0.0 ? 1 : -1;
    const Real vth = type * h->vtoT;
    // For negative vds the drain acts as the source, so the drive is the gate-drain voltage.
    Real vgst = (h->mosMode > 0 ? vgs : vgs - vds) - vth;
    Real dsm = 1.0;
    if (h->ksub > 0.0) {
        const Real k = h->ksub, u = vgst / k;
        // In double precision the clamp keeps the exponential finite, so e / (1 + e) cannot become
        // infinity over infinity.
        const Real e = std::exp(std::clamp(u, Real(-500.0), Real(500.0)));
        // The slope of the smoothed drive against the raw one, which gm needs by the chain rule;
        // at threshold it is 0.5.
        dsm = e / (1.0 + e);
        if (u < 10.0) {
            vgst = k * std::log(1.0 + e);
        } else {
            // For large u, k * log(1 + e) equals vgst + k * log(1 + t) with t = exp(-u), and the
            // series gives that logarithm. Using the clamped e instead would hold the drive at 500
            // k.
            const Real t = std::exp(-std::min(u, Real(500.0)));
            vgst = vgst + k * t * (1.0 - t / 2.0 + t * t / 3.0 - t * t * t / 4.0);
        }
    }
    Real id = 0.0, gm = 0.0, gds = 0.0;
    if (!(vgst <= 0.0 || (m->has(VDM_ONEWAY) && vds < 0.0))) {
        const Real mt = m->mtriode, lambda = m->lambda, beta = h->betaT;
        const Real vdsm = std::fabs(vds) * mt;
        // The mobility reduction divides the whole current: its slope enters gm (through
        // d(1/den)/dvgst = -theta/den^2) and gds (the lambda term over den).
        const bool reduced = m->theta * vgst > 0.0;
        const Real den = reduced ? 1.0 + m->theta * vgst : 1.0;
        const Real dlnden = reduced ? m->theta / den : 0.0;
        const Real betap = beta * (1.0 + lambda * vdsm) / den;
        // Both branches give betap * vgst^2 / 2 where vgst equals vdsm, so the current is
        // continuous. With betap = 2, vgst = 3 and no lambda or theta, vdsm = 1 gives 5 and vdsm =
        // 5 gives 9.
        if (vgst <= vdsm) {
            id = betap * vgst * vgst / 2.0;
            gm = (betap * vgst - dlnden * id) * dsm;
            gds = beta * mt * lambda * vgst * vgst / (2.0 * den);
        } else {
            id = betap * vdsm * (vgst - vdsm / 2.0);
            gm = (betap * vdsm - dlnden * id) * dsm;
            gds = mt * (lambda * beta * vdsm * (vgst - vdsm / 2.0) / den + betap * (vgst - vdsm));
        }
    }
    h->vth = type * vth;
    h->cdrain = h->mosMode * id;
    h->gm = gm;
    h->gds = gds;
    // The limited voltages are stored, since the next load measures its change from the point
    // stamped here.
    s0[st + VDMOSvgs] = vgs;
    s0[st + VDMOSvds] = vds;

    // A limited voltage means the stamps belong to another point than the solution, so the
    // iteration may not end here. A device held off is exempt.
    if (limited && !((mode & INITFIX) && off)) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = h;
    }

    // Channel stamps.
    const Real xn = vds >= 0.0 ? 1.0 : 0.0, xr = 1.0 - xn;
    // Current left at zero bias of the linearised channel: id = 9, gm = 6, gds = 0 and vgs = 5
    // give 9 - 30 = -21, and the line returns 9 at vgs = 5. In reverse the controlling voltage is
    // vgd and the current changes sign.
    const Real ceq = (vds >= 0.0 ? type * (id - gds * vds - gm * vgs)
                                 : -type * (id + gds * vds - gm * (vgs - vds))) *
                     mult;
    const Real gdr = h->gdr * mult, gsr = h->gsr * mult, gmm = gm * mult, gdsm = gds * mult;
    QZstamp(ts, &rhs[di], &rhs[si], -ceq, ceq);
    QZstamp(ts, h->DdPtr, h->SsPtr, gdr, gsr);
    // Just one of xn and xr is 1, so gm lands on the diagonal of the end acting as source. The
    // channel terms in each row then sum to zero, and a common shift of the three nodes changes no
    // current.
    QZstamp(ts, h->DiDiPtr, h->SiSiPtr, gdr + gdsm + xr * gmm, gsr + gdsm + xn * gmm);
    QZstamp(ts, h->DDiPtr, h->DiDPtr, -gdr, -gdr);
    QZstamp(ts, h->SSiPtr, h->SiSPtr, -gsr, -gsr);
    QZstamp(ts, h->DiGiPtr, h->SiGiPtr, (xn - xr) * gmm, -(xn - xr) * gmm);
    QZstamp(ts, h->DiSiPtr, h->SiDiPtr, -(xn * gmm + gdsm), -(xr * gmm + gdsm));
    const Real gg = h->ggr * mult;
    if (gg != 0.0) {
        QZstamp(ts, h->GgPtr, h->GiGiPtr, gg, gg);
        QZstamp(ts, h->GGiPtr, h->GiGPtr, -gg, -gg);
    }
    // The multiplicity is already inside this conductance.
    const Real gx = VDMOS1shuntConductance(ckt, m, h);
    QZstamp(ts, h->DiDiPtr, h->SiSiPtr, gx, gx);
    QZstamp(ts, h->DiSiPtr, h->SiDiPtr, -gx, -gx);
}

}  // namespace

// The capacitance falls from cgdmax at strongly negative x to cgdmin at strongly positive x, and q
// is its integral with q(0) = 0. For limits of 100 pF and 1100 pF it is about 711 pF at x = 0,
// where the arctangent and hyperbolic halves meet. The parameter a divides here and must not be 0.
void VDMOS1gateDrain(const sVDMOS1model* m, Real x, Real* q, Real* c) {
    constexpr Real kC = 0.3889845296483427, kCp = 0.6110154703516586;
    const Real a = m->a, t = x * a;
    Real Q, F;
    if (x >= 0.0) {
        Q = kCp * x - kC * (x * std::atan(t) - std::log(1.0 + t * t) / (2.0 * a));
        F = std::atan(t);
    } else {
        // For large arguments log(cosh(t)) is |t| - log(2) to double accuracy, and this form
        // avoids the overflow of cosh.
        const Real L = std::fabs(t) > 20.0 ? std::fabs(t) - 0.6931471805599453
                                           : std::log(std::cosh(t));
        Q = kCp * x - kC * L / a;
        F = std::tanh(t);
    }
    *q = m->cgdmin * x + (m->cgdmax - m->cgdmin) * Q;
    *c = m->cgdmin + (m->cgdmax - m->cgdmin) * (kCp - kC * F);
}

void VDMOS1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sVDMOS1instance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                        [&](sVDMOS1instance* h) {
                                            // With a multiplicity of 0 the instance adds nothing
                                            // to the matrix and its states are left untouched.
                                            if (h->m == 0.0) return;
                                            LoadOne(ckt,
                                                    static_cast<const sVDMOS1model*>(h->GENmodPtr),
                                                    h, ts);
                                        });
}

// The accept-step carry (see DEVforEachCarried) of the gate-source, gate-drain and body
// charges.
void VDMOS1accept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sVDMOS1instance>(ckt, models, [](sVDMOS1instance* h, const Real* x,
                                                       Real* s0, Real ag0) {
        const auto* m = static_cast<const sVDMOS1model*>(h->GENmodPtr);
        Real* s = s0 + h->GENstate;
        // Each call passes the charge change between the loaded point and the final solution.
        // Gate-source is linear and takes the exact difference, gate-drain recovers its
        // capacitance as geq / ag0, and the body uses capBody with type to match its stored
        // polarity.
        if (h->cgsT != 0.0)
            DEVcarryCharge(s + VDMOSqgs,
                           h->cgsT * (x[h->gateInt] - x[h->sourceInt]) - s[VDMOSqgs], ag0);
        if (m->cgdmax != 0.0)
            DEVcarryCharge(s + VDMOSqgd,
                           s[VDMOSgeqgd] / ag0 * ((x[h->drainInt] - x[h->gateInt]) - s[VDMOSvdg]),
                           ag0);
        if (h->hasBodyCharge)
            DEVcarryCharge(
                s + VDMOSqbody,
                m->type * h->capBody * ((x[h->source()] - x[h->bodyInt]) - s[VDMOSvbody]), ag0);
    });
}

static_assert(VDMOScqgs == VDMOSqgs + 1 && VDMOScqgd == VDMOSqgd + 1 &&
                  VDMOScqbody == VDMOSqbody + 1,
              "each charge's current follows it");

}  // namespace SPICE_NS
