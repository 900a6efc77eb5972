// Diode load: junction voltages by the circuit mode, limiting, the area and sidewall
// junction currents and charges, integration, and the stamps, on every load thread; the
// ideal (piecewise-linear) mode's own path; the recombination current with high injection.
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nicharge.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kInf = std::numeric_limits<Real>::infinity();
constexpr Real kKoverQ = 8.617342301212761e-05;

// Stamp-cache entries of one instance: the junction, and the sidewall when it exists.
constexpr int kDIOjunctionEntries = 5;
constexpr int kDIOsidewallEntries = 8;
constexpr int kDIOidealEntries = 3;

// exp(x), with the arguments below the smallest denormal answered 0 at once: the same
// value, without the library's slow underflow path (reverse-biased junctions and the
// breakdown branches of forward-biased ones live there).
// The bound lies just below ln of the smallest denormal.
constexpr Real kUnderflow =
    Real(std::numeric_limits<Real>::min_exponent - std::numeric_limits<Real>::digits) *
        0.6931471805599453 -
    1.0;
inline Real Exp(Real x) { return x < kUnderflow ? Real(0.0) : std::exp(x); }

// a^-m of the depletion charge; the common grading 0.5 by a square root.
inline Real PowNeg(Real a, Real m) { return m == 0.5 ? 1.0 / std::sqrt(a) : std::pow(a, -m); }

// x / c, by a product where c is 1: the same value without the division's latency (the
// series count and the area are 1 on nearly every instance).
inline Real Over(Real x, Real c) { return c == 1.0 ? x : x / c; }

// Where the line gx v through the origin meets a junction's current Is (exp(k v) - 1) below
// zero bias, for a junction whose conductance at zero bias, Is k, exceeds gx. Newton's method
// on the difference, which is concave and rises to the left of the root, starts from -Is / gx
// (where the line alone carries -Is) and approaches the root from below, never past it.
Real CeilingLineEnd(Real Is, Real k, Real gx) {
    Real v = std::max(-Is / gx, -std::numeric_limits<Real>::max());
    for (int i = 0; i < 200; i++) {
        const Real e = Exp(k * v);
        const Real step = -(gx * v + Is * (1.0 - e)) / (gx - Is * k * e);
        if (!(step > std::fabs(v) * 1e-15)) break;
        v += step;
    }
    return v;
}

// A junction whose current Is (exp(k v) - 1) is held to the conductance gx: true when v
// lies on the held line, whose current, added to base, goes to *i; above tells whether the
// exponential's conductance at v exceeds gx. The line starts where that conductance reaches
// gx and rises with the given slope. Where it reaches gx already below zero bias (Is k > gx,
// a saturation current beyond any device), the line of slope gx runs through the origin
// instead, down to where it meets the exponential again: the junction carries no current at
// zero bias and its current stays continuous and rising.
inline bool OnCeilingLine(Real Is, Real k, Real v, bool above, Real gx, Real slope, Real base,
                          Real* i) {
    const Real g0 = Is * k;
    if (!(g0 > gx)) {
        if (!above) return false;
        const Real vx = std::log(gx / g0) / k;
        *i = base + Is * (std::exp(vx * k) - 1.0) + (v - vx) * slope;
        return true;
    }
    if (v < 0.0 && v < CeilingLineEnd(Is, k, gx)) return false;
    *i = base + gx * v;
    return true;
}

bool HasRecombination(const sDIOmodel* m) {
    return m->DIOisr > 0.0 || (m->DIOikf > 0.0 && m->DIOikf < kInf);
}

void LoadIdeal(sCKTcircuit* ckt, const sDIOmodel* m, sDIOinstance* d, sQZthreadState* ts) {
    QZmakeRoom(ts, kDIOidealEntries);
    const Real* x = ckt->CKTrhsOld;
    const int ai = d->DIOanodeInt, k = d->cathode();
    const Real v = (x[d->anode()] - x[k]) / d->DIOn;
    Real g;
    const Real I = IdealDiodeEval(m, v, &g);
    const Real gm = d->DIOm * g, Im = d->DIOm * I;
    ckt->CKTstates[0][d->GENstate + DIOcurrent] = Im;
    const Real ceq = v * gm - Im;
    const Real geq = (gm + ckt->CKTgmin) / d->DIOn;
    d->DIOgLin = geq;
    d->DIOiLin = ceq;
    QZstamp(ts, d->DIOanodeIntAnodeIntPtr, d->DIOcathodeCathodePtr, geq, geq);
    QZstamp(ts, d->DIOanodeIntCathodePtr, d->DIOcathodeAnodeIntPtr, -geq, -geq);
    QZstamp(ts, &ckt->CKTrhs[k], &ckt->CKTrhs[ai], -ceq, ceq);
}

// A Newton iteration of a transient step, where the load's tests of the mode are decided by
// one bit (the prediction at a new time point): no initialisation but that, and not the
// operating point with initial conditions.
bool IsTransientIteration(long mode) {
    return (mode & MODETRAN) && !(mode & (INITSMSIG | INITTRAN | INITJCT | INITFIX)) &&
           !((mode & MODETRANOP) && (mode & MODEUIC));
}

// What the load reads once for the pass: the integration coefficients, the ratio of the
// present step to the last one that extrapolates the junction voltages at a new time point,
// and whether the pass is a transient iteration.
struct sDIOpass {
    explicit sDIOpass(sCKTcircuit* ckt)
        : f(ckt),
          predRatio((ckt->CKTmode & INITPRED) ? ckt->CKTdelta / ckt->CKTdeltaOld[1] : Real(0.0)),
          transient(IsTransientIteration(ckt->CKTmode)) {}
    sNIcharge f;
    Real predRatio;
    bool transient;
};

// What the load takes from an instance's model, read when the walk reaches another model.
struct sDIOmodelView {
    const sDIOmodel* model = nullptr;
    bool recombination = false;
    bool relaxation = false;  // the model relaxes its diffusion charge (vp given)
};

// Relaxation of the stored diffusion charge: while it falls, the charge tt cD lags its
// quasi-static value with the time constant tau = vp tt, by an implicit step of the
// integration method on tau dQ/dt = tt cD - Q: backward Euler at the first order, Gear's
// second order, and the trapezoidal rule's own step, which starts from the diffusion charge's
// current at the last point (the whole charge's less the depletion charge's). The step's
// solution is Q = Qd + dQ with dQ = (history + tt cD - Qd) / den, so that the charge's
// derivative by the junction voltage is tt gD / den: the capacitance *C the load stamps.
// Where Q meets tt cD both branches carry the same current (that step's), so that the current
// stays continuous across the switch. True where the charge relaxes, with its derivative
// (tt cD - Q) / tau in *dQdt. Apart from the common load: it runs only where vp is given.
[[gnu::noinline]] bool RelaxDiffusionCharge(sCKTcircuit* ckt, sDIOinstance* d, long mode, Real v,
                                            Real cD, Real gD, Real* C, Real* dQdt) {
    d->DIOrelaxEnd = kInf;
    const Real h = ckt->CKTdelta;
    if (!((mode & MODETRAN) && h > 0.0 && ckt->CKTstat && ckt->CKTstat->STATaccepted >= 5))
        return false;
    const auto* m = static_cast<const sDIOmodel*>(d->GENmodPtr);
    Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    const int st = d->GENstate;
    const Real tt = m->DIOtt;
    const Real Qd = s0[st + DIOcapCharge] - s0[st + DIOdepCharge];
    const Real Q1 = s1[st + DIOcapCharge] - s1[st + DIOdepCharge];
    const Real tau = m->DIOvp * tt;
    // The step's charge where its derivative vanishes, `end` (where the charge meets tt cD),
    // is the history's part of the step's solution over den - 1.
    Real dQ, den, end;
    if (ckt->CKTorder < 2) {
        const Real r = tau / h;
        den = r + 1.0;
        dQ = ((Q1 - Qd) * r + tt * cD - Qd) / den;
        end = Q1;
    } else if (ckt->CKTintegrateMethod != 2) {
        // Q - Q1 = h / 2 (f + i1) with f = (tt cD - Q) / tau.
        const Real i1 = s1[st + DIOcapCurrent] - s1[st + DIOdepCurrent];
        const Real r = 2.0 * tau / h;
        den = r + 1.0;
        dQ = ((Q1 - Qd) * r + tau * i1 + tt * cD - Qd) / den;
        end = Q1 + tau * i1 / r;
    } else {
        const Real* s2 = ckt->CKTstates[2];
        const Real h1 = ckt->CKTdeltaOld[1];
        const Real Q2 = s2[st + DIOcapCharge] - s2[st + DIOdepCharge];
        const Real g0 = -h, g1 = g0 - h1;
        den = 1.0 - tau / g0 - tau / g1;
        dQ = ((Q1 - Q2) * tau / (g0 - g1) + (Qd - Q2) * tau / g1 + (Qd - Q1) * tau / g0 +
              tt * cD - Qd) /
             den;
        end = ((Q1 - Q2) / (g0 - g1) - Q2 / g1 - Q1 / g0) * tau / (den - 1.0);
    }
    if (!(dQ > 0.0)) return false;
    s0[st + DIOcapCharge] += dQ;
    *C -= tt * gD * (1.0 - 1.0 / den);
    *dQdt = (tt * cD - Qd - dQ) / tau;
    // Where the junction conducts, tt cD grows by the factor e per cD / gD of voltage: the
    // estimate of the voltage where it reaches `end`, and a tenth of the junction's thermal
    // voltage beyond (the load limits a Newton step from the relaxed side to it).
    if (cD > 0.0 && gD > 0.0 && end > Qd && Qd > 0.0)
        d->DIOrelaxEnd = d->DIOn * (v + std::log(end / Qd) * (cD / gD)) + 0.1 * d->DIOvte;
    return true;
}

// The currents of a relaxing model's junction charge, once the method has integrated it (none
// for an unknown method or order): the depletion charge's own current (by the method), and
// where the diffusion charge relaxed, the whole charge's current is that one and the
// relaxation's derivative, the one its step solved for. A recursion on the currents of the
// whole charge (the trapezoidal rule's) would ring from step to step where the charge leaves
// tt cD: a relaxed charge no longer depends on the junction voltage, and nothing damps the
// jump. The stamp, ag0 C, is the derivative of that sum (ag0 = 2 / h under the trapezoidal
// rule).
[[gnu::noinline]] void RelaxedCurrents(sCKTcircuit* ckt, const sNIcharge& f, int st, Real qj,
                                       bool relaxed, Real dQdt) {
    if (f.kind == sNIcharge::kUnknown) return;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const Real qj1 = s1[st + DIOdepCharge];
    Real idep = 0.0;
    switch (f.kind) {
    case sNIcharge::kOrder1: idep = f.ag0 * qj + f.ag1 * qj1; break;
    case sNIcharge::kTrapezoidal2:
        idep = f.ag0 * (qj - qj1) - f.ag1 * s1[st + DIOdepCurrent];
        break;
    case sNIcharge::kGear2:
        idep = f.ag0 * qj + f.ag1 * qj1 + f.ag2 * f.s2[st + DIOdepCharge];
        break;
    default: break;
    }
    s0[st + DIOdepCurrent] = idep;
    if (relaxed) s0[st + DIOcapCurrent] = idep + dQdt;
    if (ckt->CKTmode & INITTRAN) s1[st + DIOdepCurrent] = idep;
}

// An ordinary junction. kSidewall false: one that has no sidewall junction at all (no stamps,
// no current, no charge), for which the sidewall's tests are left out. kTransient: the pass
// is a transient iteration, whose mode is then known but for the prediction bit.
// kRelaxation: the model relaxes its diffusion charge (only then is its code there).
template <bool kSidewall, bool kTransient, bool kRelaxation>
void LoadJunction(sCKTcircuit* ckt, const sDIOpass& pass, const sDIOmodelView& mv,
                  sDIOinstance* d, sQZthreadState* ts) {
    const sNIcharge& f = pass.f;
    const sDIOmodel* m = mv.model;
    const bool hasSidewall = kSidewall && !d->DIOnoSidewall;
    const bool swCurrent = kSidewall && d->DIOiswT > 0.0;
    const bool swCharge = kSidewall && d->DIOcjswT > 0.0;
    QZmakeRoom(ts, kDIOjunctionEntries + (hasSidewall ? kDIOsidewallEntries : 0));
    // In a transient iteration every other bit that the tests below read is known: the word
    // is made of the known bits and the prediction bit, and those tests fold away.
    const long mode = kTransient ? (ckt->CKTmode & INITPRED) | MODETRAN : ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = d->GENstate;
    const int k = d->cathode(), ai = d->DIOanodeInt, sw = d->DIOsidewallInt;
    const bool off = d->DIOflags & DIO_OFF;
    const Real n = d->DIOn;
    const Real T = d->DIOtemp;
    // Without a sidewall current or charge its junction voltage is not needed: it then
    // follows the area junction's instead of being extrapolated or settled on its own.
    const bool sidewall = swCurrent || swCharge;

    // Junction voltages of the whole instance.
    Real vd, vsw;
    bool limit = false, solved = false;
    if (mode & INITSMSIG) {
        vd = s0[st + DIOvoltage];
        vsw = s0[st + DIOswVoltage];
    } else if (mode & INITTRAN) {
        vd = s1[st + DIOvoltage];
        vsw = s1[st + DIOswVoltage];
    } else if ((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) {
        vd = vsw = d->DIOic;
    } else if (mode & INITJCT) {
        // The starting voltages are limited against the stored ones like any other.
        limit = true;
        if (off) {
            vd = vsw = 0.0;
        } else {
            vd = d->DIOvcrit * ckt->CKTsrcFact;
            vsw = d->DIOvcritSw * ckt->CKTsrcFact;
        }
    } else if ((mode & INITFIX) && off) {
        vd = vsw = 0.0;
    } else {
        limit = true;
        if (mode & INITPRED) {
            s0[st + DIOvoltage] = s1[st + DIOvoltage];
            vd = DEVpredAtRatio(pass.predRatio, s1[st + DIOvoltage],
                                ckt->CKTstates[2][st + DIOvoltage]);
            if (sidewall) {
                s0[st + DIOswVoltage] = s1[st + DIOswVoltage];
                vsw = DEVpredAtRatio(pass.predRatio, s1[st + DIOswVoltage],
                                     ckt->CKTstates[2][st + DIOswVoltage]);
            } else {
                vsw = vd;
            }
            s0[st + DIOcurrent] = s1[st + DIOcurrent];
            if (kSidewall) s0[st + DIOswCurrent] = s1[st + DIOswCurrent];
            s0[st + DIOconduct] = s1[st + DIOconduct];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vd = DEVsettled(x[ai] - x[k], s0[st + DIOvoltage], d->DIOsolved);
            vsw = sidewall ? DEVsettled(x[sw] - x[k], s0[st + DIOswVoltage], d->DIOsolved) : vd;
            solved = true;
        }
    }
    d->DIOsolved = solved;

    signed char limited = 0;
    if (limit) {
        const Real bvT = d->DIObvT;
        if (m->given(DIO_MOD_BV) && vd < std::min(Real(0.0), 10.0 * d->DIOvte - bvT)) {
            const Real vd0 = s0[st + DIOvoltage];
            vd = LimitChange(vd, vd0, 2.0 * bvT, &limited);
            vd = -(DEVpnjlim(-(vd + bvT), -(vd0 + bvT), d->DIOvteBv, d->DIOvcritBv, &limited) +
                   bvT);
        } else {
            if (d->DIOisT > 0.0)
                vd = DEVpnjlim(vd, s0[st + DIOvoltage], d->DIOvte, d->DIOvcrit, &limited);
            if (swCurrent)
                vsw = DEVpnjlim(vsw, s0[st + DIOswVoltage], m->DIOns * kKoverQ * T,
                                d->DIOvcritSw, &limited);
        }
    }

    // A relaxed diffusion charge leaves the current almost flat in the junction voltage,
    // steep again once tt cD passes the charge: a Newton step from the flat side would go far
    // past that switch. It stops just beyond it, on the steep side.
    if (kRelaxation && solved && (mode & MODETRAN) && vd > d->DIOrelaxEnd) {
        vd = d->DIOrelaxEnd;
        limited = 1;
    }

    const Real v = Over(vd, n), w = Over(vsw, n);
    // The area junction's exponential as soon as v is known, and what comes after it read
    // after it: few values then live across the call.
    const Real isT = d->DIOisT;
    const Real e = isT > 0.0 ? Exp(v * d->DIOinvVt) : Real(0.0);
    const Real gmin = ckt->CKTgmin, gmax = ckt->CKTgmax;
    const Real gm = Over(gmin, d->DIOareaM);
    if (kSidewall) d->DIOgdswLin = d->DIOgcapswLin = d->DIOiswLin = 0.0;

    // The area junction's depletion charge and capacitance, from v alone: taken before the
    // currents so that its divisions and root run alongside the exponential.
    const bool charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
                         ((mode & MODETRANOP) && (mode & MODEUIC));
    Real qj = 0.0, cj = 0.0;
    if (charges) {
        const Real czero = d->DIOareaM * d->DIOcjoT;
        const Real vjT = d->DIOvjT, depV = d->DIOdepV, mj = m->DIOmj;
        if (v >= depV || 1.0 - v / vjT <= 0.0) {
            qj = (czero / m->DIOf2) *
                     ((v * v - depV * depV) * mj / (2.0 * vjT) + (v - depV) * m->DIOf3) +
                 czero * d->DIOf1T;
            cj = (czero / m->DIOf2) * (mj * v / vjT + m->DIOf3);
        } else {
            const Real arg = 1.0 - v / vjT;
            const Real sarg = PowNeg(arg, mj);
            // With the grading 0.5 the division by 1 - m is the exact product by 2.
            qj = mj == 0.5 ? vjT * czero * (1.0 - arg * sarg) * 2.0
                 : std::fabs(1.0 - mj) > 1e-5 ? vjT * czero * (1.0 - arg * sarg) / (1.0 - mj)
                                              : -vjT * czero * std::log(arg);
            cj = czero * sarg;
        }
    }

    // The sidewall junction.
    Real csw = 0.0, gsw0 = 0.0;
    if (swCurrent) {
        const Real ks = 1.0 / (m->DIOns * kKoverQ * T);
        const Real e = Exp(w * ks);
        gsw0 = d->DIOiswT * ks * e;
        // Below zero bias only a junction held there already can lie on the line.
        if ((gsw0 <= gmax && !(w < 0.0 && d->DIOiswT * ks > gmax)) ||
            !OnCeilingLine(d->DIOiswT, ks, w, gsw0 > gmax, gmax, gmax, 0.0, &csw)) {
            csw = d->DIOiswT * (e - 1.0);
        } else {
            gsw0 = gmax;
        }
        d->DIOgdswLin = Over(gsw0, n) + gmin;
        d->DIOiswLin = csw - w * gsw0;
    }

    // The area junction, per unit area.
    Real cd = isT * (e - 1.0);
    Real gd = isT * e * d->DIOinvVt;
    if (mv.recombination) {
        if (v < d->DIOvKnee || d->DIOvKnee <= 0.0) {
            Real K = 1.0, dK = 0.0;
            const Real ikf = d->DIOikfT;
            if (ikf > 0.0 && cd / ikf > 1e-16) {
                K = std::sqrt(ikf / (ikf + cd));
                dK = -0.5 / K * ikf / ((cd + ikf) * (cd + ikf)) * gd;
            }
            const Real xj = 1.0 - v / d->DIOvjT;
            const Real base = xj * xj + 0.005;
            const Real P = std::pow(base, m->DIOmj / 2.0);
            const Real P1 = std::pow(base, m->DIOmj / 2.0 - 1.0);
            const Real er = Exp(v * d->DIOinvVtr);
            const Real ir = d->DIOisrT * (er - 1.0);
            gd = dK * cd + gd * K - (xj * m->DIOmj * P1 / d->DIOvjT) * ir +
                 d->DIOisrT * er * P * d->DIOinvVtr + gm;
            cd = gm * v + ir * P + cd * K;
        } else {
            gd = d->DIOgKnee;
            cd = (gm + d->DIOgKnee) * (v - d->DIOvKnee) + d->DIOiKnee;
        }
    } else {
        gd += gm;
        // The ceiling holds the conductance, gmin's included, to gmax; where gmin alone
        // reaches gmax, the exponential's own conductance is held to gmax beside gmin.
        const Real ceiling = gm < gmax ? gmax : gm + gmax;
        Real line;
        if ((gd <= ceiling && !(v < 0.0 && isT * d->DIOinvVt > ceiling - gm)) ||
            !OnCeilingLine(isT, d->DIOinvVt, v, gd > ceiling, ceiling - gm, gmax, gm * v, &line)) {
            cd = gm * v + cd;
        } else {
            cd = line;
            gd = ceiling;
        }
    }
    const Real bvT = d->DIObvT;
    if (bvT != 0.0) {
        const Real kb = d->DIOinvVtBv;
        const Real eb = m->DIOibv * Exp(-(v + bvT) * kb);
        const Real gb = kb * eb;
        if (gb <= gmax) {
            gd += gb;
            cd -= eb;
        } else {
            const Real vb = -std::log(gmax / (m->DIOibv * kb)) / kb - bvT;
            gd += gmax;
            cd -= (vb - v) * gmax + m->DIOibv * std::exp(-(bvT + vb) * kb);
        }
    }
    if (d->DIOibvl != 0.0) {
        const Real kl = d->DIOinvVtBvl;
        const Real il = d->DIOibvl * Exp(-(v + bvT) * kl) - d->DIOibvlShift;
        const Real gl = kl * il;
        if (gl <= gmax) {
            gd += gl;
            cd -= il;
        } else {
            const Real vl = -std::log((d->DIOibvlShift + gmax) / (d->DIOibvl * kl)) / kl - bvT;
            gd += gmax;
            cd -= (vl - v) * gmax + (d->DIOibvl * std::exp(-(bvT + vl) * kl) - d->DIOibvlShift);
        }
    }
    Real gD = gd * d->DIOareaM, cD = cd * d->DIOareaM;

    // Charges.
    if (charges) {
        const Real tt = m->DIOtt;
        s0[st + DIOdepCharge] = qj;
        s0[st + DIOcapCharge] = tt * cD + qj;
        Real C = cj + tt * gD;
        // Only the relaxed charge's carry reads the depletion capacitance on its own.
        if (kRelaxation) d->DIOcapDep = cj;

        Real Cs = 0.0;
        if (swCharge) {
            const Real vjsw = d->DIOvjswT, mjsw = m->DIOmjsw, cjsw = d->DIOcjswT;
            const Real dsw = m->DIOfcs * vjsw;
            Real qs;
            if (w >= dsw) {
                Cs = (w * mjsw / vjsw + m->DIOf3sw) * cjsw / m->DIOf2sw;
                qs = cjsw * (((w * w - dsw * dsw) * (mjsw / vjsw) / 2.0 + (w - dsw) * m->DIOf3sw) /
                                 m->DIOf2sw +
                             d->DIOf1swT);
            } else {
                const Real arg = 1.0 - w / vjsw;
                Cs = cjsw * std::pow(arg, -mjsw);
                qs = std::fabs(1.0 - mjsw) >= 1e-5
                         ? cjsw * vjsw * (1.0 - std::pow(arg, 1.0 - mjsw)) / (1.0 - mjsw)
                         : -cjsw * vjsw * std::log(arg);
            }
            s0[st + DIOswCharge] = tt * csw + qs;
            Cs += tt * gsw0;
            d->DIOcapSw = Cs;
        }

        bool relaxed = false;
        Real dQdt = 0.0;  // the relaxed charge's derivative (tt cD - Q) / tau, 0 where it is not
        if (kRelaxation) relaxed = RelaxDiffusionCharge(ckt, d, mode, v, cD, gD, &C, &dQdt);

        d->DIOcapTotal = C;
        if (!kSidewall) s0[st + DIOplainCap] = C;
        if (!((mode & MODETRANOP) && (mode & MODEUIC))) {
            if (mode & INITSMSIG) {
                s0[st + DIOcapCurrent] = C;
                s0[st + DIOswCapCurrent] = Cs;
                return;
            }
            if (mode & INITTRAN) {
                s1[st + DIOcapCharge] = s0[st + DIOcapCharge];
                s1[st + DIOdepCharge] = s0[st + DIOdepCharge];
                s1[st + DIOswCharge] = s0[st + DIOswCharge];
            }
            Real geq, ceq;
            f.Integrate(&geq, &ceq, C, st + DIOcapCharge);
            if (kRelaxation) RelaxedCurrents(ckt, f, st, qj, relaxed, dQdt);
            gD += geq;
            cD += s0[st + DIOcapCurrent];
            if (swCharge) {
                Real geqs, ceqsIgnored;
                f.Integrate(&geqs, &ceqsIgnored, Cs, st + DIOswCharge);
                d->DIOgcapswLin = Over(geqs, n);
                d->DIOiswLin += s0[st + DIOswCapCurrent] - w * geqs;
            }
            if (mode & INITTRAN) {
                s1[st + DIOcapCurrent] = s0[st + DIOcapCurrent];
                s1[st + DIOswCapCurrent] = s0[st + DIOswCapCurrent];
            }
        }
    }

    if (limited && !((mode & INITFIX) && off)) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = d;
    }

    // Without a sidewall its voltage state follows the area junction's.
    s0[st + DIOvoltage] = n * v;
    s0[st + DIOswVoltage] = kSidewall ? n * w : s0[st + DIOvoltage];
    s0[st + DIOcurrent] = cD;
    s0[st + DIOconduct] = gD;
    // The sidewall current's state is read only where the instance has a sidewall junction
    // (DIOnoSidewall clear), which the load without the sidewall never has: its slot holds
    // the capacitance instead (DIOplainCap).
    if (kSidewall) s0[st + DIOswCurrent] = csw;
    const Real ieq = cD - v * gD;
    const Real gJ = Over(gD, n) + d->DIOgleak;
    if (!(d->DIOgspr != 0.0 || (mode & INITPRED))) {
        d->DIOgLin = d->DIOgpar + gJ;
        d->DIOiLin = ieq;
    }
    d->DIOcdPrev = d->DIOcdLast;
    d->DIOcdLast = s0[st + DIOcurrent];

    // The sidewall: its junction and its charge in one conductance and current, and the
    // sidewall series resistance.
    if (hasSidewall) {
        const Real gS = d->DIOgdswLin + d->DIOgcapswLin, iS = d->DIOiswLin;
        if (gS != 0.0 || iS != 0.0) {
            QZstamp(ts, d->DIOswSwPtr, d->DIOcathodeCathodePtr, gS, gS);
            QZstamp(ts, d->DIOswCathodePtr, d->DIOcathodeSwPtr, -gS, -gS);
            QZstamp(ts, &ckt->CKTrhs[k], &ckt->CKTrhs[sw], iS, -iS);
        }
        if (d->DIOgsw > 0.0) {
            const Real g = d->DIOgsw;
            QZstamp(ts, d->DIOswSwPtr, d->DIOanodeAnodePtr, g, g);
            QZstamp(ts, d->DIOswAnodePtr, d->DIOanodeSwPtr, -g, -g);
        }
    }

    const Real gspr = d->DIOgspr, gp = d->DIOgpar + gJ;
    QZnoteWeakSum(gspr, gp, ckt->CKTreltol);
    QZstamp(ts, &ckt->CKTrhs[k], &ckt->CKTrhs[ai], ieq, -ieq);
    if (QZrecording) [[unlikely]] {
        // The series resistance and the junction apart: their sum keeps a reverse junction's
        // conductance only to the last place of the resistance's.
        QZmakeRoom(ts, 1);
        QZstamp(ts, d->DIOanodeAnodePtr, d->DIOanodeIntAnodeIntPtr, gspr, gspr);
        QZstamp(ts, d->DIOanodeIntAnodeIntPtr, d->DIOanodeIntAnodeIntPtr, gp, 0.0);
    } else {
        QZstamp(ts, d->DIOanodeAnodePtr, d->DIOanodeIntAnodeIntPtr, gspr, gspr + gp);
    }
    QZstamp(ts, d->DIOcathodeCathodePtr, d->DIOanodeAnodeIntPtr, gp, -gspr);
    QZstamp(ts, d->DIOcathodeAnodeIntPtr, d->DIOanodeIntAnodePtr, -gp, -gspr);
    QZstamp(ts, d->DIOanodeIntCathodePtr, d->DIOanodeIntCathodePtr, -gp, 0.0);
}

}  // namespace

Real LimitChange(Real vnew, Real vold, Real step, signed char* limited) {
    if (vnew < -1e308) vnew = -1e308;
    if (vnew < vold - step) {
        vnew = vold - step;
        *limited = 1;
    }
    return vnew;
}

Real IdealDiodeEval(const sDIOmodel* m, Real v, Real* g) {
    const Real goff = m->DIOgoff;
    if (v > -m->DIOvrev && v < m->DIOvfwd) {
        *g = goff;
        return goff * v;
    }
    if (v >= m->DIOvfwd) {
        const Real u = v - m->DIOvfwd;
        if (m->DIOepsilon > 0.0 && u <= m->DIOepsilon) {
            *g = 2.0 * m->DIOaFwd * u + goff;
            return m->DIOaFwd * u * u + goff * u + m->DIOgoffVfwd;
        }
        const Real up = m->DIOepsilon > 0.0 ? u - m->DIOxFwd : u;
        if (m->DIOilimit > 0.0) {
            const Real c = std::cosh(up * m->DIOkFwd);
            *g = m->DIOilimit * m->DIOkFwd / (c * c);
            return m->DIOilimit * std::tanh(up * m->DIOkFwd) + m->DIOgoffVfwd;
        }
        *g = m->DIOgon;
        return up * m->DIOgon + m->DIOgoffVfwd;
    }
    const Real w = v + m->DIOvrev;
    if (m->DIOrevepsilon > 0.0 && w >= -m->DIOrevepsilon) {
        *g = -2.0 * m->DIOaRev * w + goff;
        return goff * w - m->DIOgoffVrev - m->DIOaRev * w * w;
    }
    const Real wp = m->DIOrevepsilon > 0.0 ? w + m->DIOxRev : w;
    if (m->DIOrevilimit > 0.0) {
        const Real c = std::cosh(wp * m->DIOkRev);
        *g = m->DIOrevilimit * m->DIOkRev / (c * c);
        return m->DIOrevilimit * std::tanh(wp * m->DIOkRev) - m->DIOgoffVrev;
    }
    *g = m->DIOgrev;
    return wp * m->DIOgrev - m->DIOgoffVrev;
}

Real RecombinationCurrentGfwd(const sCKTcircuit* ckt, const sDIOmodel* m, const sDIOinstance* d,
                              Real v, Real* current) {
    const Real gm = ckt->CKTgmin / d->DIOareaM;
    const Real e1 = std::exp(v * d->DIOinvVt);
    const Real i1 = d->DIOisT * (e1 - 1.0);
    const Real g1 = d->DIOisT * e1 * d->DIOinvVt;
    Real K = 1.0, dK = 0.0;
    const Real ikf = d->DIOikfT;
    if (ikf > 0.0 && i1 / ikf > 1e-16) {
        K = std::sqrt(ikf / (ikf + i1));
        dK = -0.5 / K * ikf / ((i1 + ikf) * (i1 + ikf)) * g1;
    }
    const Real e2 = std::exp(v * d->DIOinvVtr);
    const Real ir = d->DIOisrT * (e2 - 1.0);
    const Real x = 1.0 - v / m->DIOvj;
    const Real base = x * x + 0.005;
    const Real P = std::pow(base, m->DIOmj / 2.0);
    const Real P1 = std::pow(base, m->DIOmj / 2.0 - 1.0);
    *current = v * gm + ir * P + i1 * K;
    return d->DIOisrT * e2 * P * d->DIOinvVtr + g1 * K + dK * i1 - (P1 * m->DIOmj * x / m->DIOvj) * ir +
           gm;
}

void DIOload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sDIOpass pass(ckt);
    sDIOmodelView mv;
    // The dispatch is inlined into the walk's loop: one call per instance (its load) instead
    // of two.
    auto load = [&](sDIOinstance* d) __attribute__((always_inline)) {
        // The ideal branch takes m > 0 in both builds; the ordinary branch takes m > 0 in
        // the double build and every m other than 0 in the extended build.
        const auto* m = static_cast<const sDIOmodel*>(d->GENmodPtr);
        if (m->DIOidealMode) {
            if (d->DIOm > 0.0) LoadIdeal(ckt, m, d, ts);
        } else if (Build::kExtended ? d->DIOm != 0.0 : d->DIOm > 0.0) {
            if (m != mv.model) {
                mv.model = m;
                mv.recombination = HasRecombination(m);
                mv.relaxation = m->DIOvp != 0.0;
            }
            if (mv.relaxation)
                LoadJunction<true, false, true>(ckt, pass, mv, d, ts);
            else if (!d->DIOplain)
                LoadJunction<true, false, false>(ckt, pass, mv, d, ts);
            else if (pass.transient)
                LoadJunction<false, true, false>(ckt, pass, mv, d, ts);
            else
                LoadJunction<false, false, false>(ckt, pass, mv, d, ts);
        }
    };
    QZloadSlotInstances<sDIOinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                      load);
}

}  // namespace SPICE_NS
