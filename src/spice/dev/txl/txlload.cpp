// Single lossy line: DC and transient load.
#include "spice/precision.h"

#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/dev/txl/txldefs.h"
#include "spice/dev/txl/txlpade.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>
#include <complex>
#include <type_traits>
#include <vector>

namespace SPICE_NS {

namespace {

using Cplx = std::complex<Real>;

// The values of the history at time T (s), linearly interpolated from the head on; T at or
// before 0 reads the operating point.
sTXLentry At(const sTXLhistory& h, Real T) {
    if (T <= 0.0) return h.dc;
    size_t i = h.head;
    const size_t n = h.entries.size();
    while (i + 1 < n && h.entries[i + 1].time < T) i++;
    const sTXLentry& a = h.entries[i];
    if (i + 1 >= n || T <= a.time) return a;
    const sTXLentry& b = h.entries[i + 1];
    const Real w = (T - a.time) / (b.time - a.time);
    sTXLentry e;
    e.time = T;
    e.v1 = a.v1 + w * (b.v1 - a.v1);
    e.v2 = a.v2 + w * (b.v2 - a.v2);
    e.i1 = a.i1 + w * (b.i1 - a.i1);
    e.i2 = a.i2 + w * (b.i2 - a.i2);
    return e;
}

// Sets the convolution states of modes [0, count) to their steady values for constant
// inputs u1 and u2 (a complex pair in the last two when `pair`).
void Steady(sTXLmode* modes, int count, bool pair, Real u1, Real u2) {
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) {
        modes[k].cnv1 = -modes[k].c * u1 / modes[k].x;
        modes[k].cnv2 = -modes[k].c * u2 / modes[k].x;
    }
    if (pair) {
        sTXLmode& a = modes[count - 2];
        sTXLmode& b = modes[count - 1];
        const Cplx q = -Cplx(a.c, b.c) / Cplx(a.x, b.x);
        a.cnv1 = (q * u1).real();
        b.cnv1 = (q * u1).imag();
        a.cnv2 = (q * u2).real();
        b.cnv2 = (q * u2).imag();
    }
}

// The weights of a mode of pole x over a step h: the convolution of e^(x t) with a value that
// changes linearly across the step, from u0 to u1, is w0 u0 + w1 u1. The trapezoidal rule's
// h / 2 holds only where |x h| is small; a step many times the mode's time constant would
// weight the present value by far more than the mode's whole response, -1 / x, and make the
// line give energy.
template <class T>
void RampWeights(T x, Real h, T* w0, T* w1) {
    const T z = x * h;
    if (std::abs(z) < 0.1) {
        // w1 / h = sum z^k / (k + 2)!, w0 / h = sum (k + 1) z^k / (k + 2)!.
        T power = 1.0, s0 = 0.0, s1 = 0.0;
        Real factorial = 2.0;
        for (int k = 0; k < 12; k++) {
            s1 += power / factorial;
            s0 += Real(k + 1) * power / factorial;
            power *= z;
            factorial *= Real(k + 3);
        }
        *w0 = h * s0;
        *w1 = h * s1;
        return;
    }
    const T e = std::exp(z);
    T em1;
    if constexpr (std::is_same_v<T, Real>)
        em1 = std::expm1(z);
    else
        em1 = e - Real(1.0);
    *w1 = h * (em1 - z) / (z * z);
    *w0 = h * (z * e - em1) / (z * z);
}

// The factors of modes [0, count) for a step of dt (a pair's in complex arithmetic).
void Factors(sTXLmode* modes, int count, bool pair, Real dt) {
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) {
        sTXLmode& m = modes[k];
        m.e = std::exp(m.x * dt);
        RampWeights(m.x, dt, &m.w0, &m.w1);
    }
    if (pair) {
        sTXLmode& a = modes[count - 2];
        sTXLmode& b = modes[count - 1];
        const Cplx x(a.x, b.x), e = std::exp(x * dt);
        Cplx w0, w1;
        RampWeights(x, dt, &w0, &w1);
        a.e = e.real(), b.e = e.imag();
        a.w0 = w0.real(), b.w0 = w0.imag();
        a.w1 = w1.real(), b.w1 = w1.imag();
    }
}

// The modes' factors for the step dt, kept while the step stays.
void StepFactors(sTXLline& L, Real dt) {
    if (L.stepH == dt) return;
    const bool pair = L.ifImg != 0;
    Factors(L.h1, 3, false, dt);
    Factors(L.h2m, 3, pair, dt);
    Factors(L.h3m, 6, pair, dt);
    L.stepH = dt;
}

// Advances the states of modes [0, count) over the step of their factors from the inputs
// prev to now at each end (exact for inputs linear across it); *sum1 and *sum2 receive the
// states (a pair counts twice).
void Advance(sTXLmode* modes, int count, bool pair, Real prev1, Real now1, Real prev2,
             Real now2, Real* sum1, Real* sum2) {
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) {
        sTXLmode& m = modes[k];
        m.cnv1 = m.c * (m.w0 * prev1 + m.w1 * now1) + m.e * m.cnv1;
        m.cnv2 = m.c * (m.w0 * prev2 + m.w1 * now2) + m.e * m.cnv2;
        *sum1 += m.cnv1;
        *sum2 += m.cnv2;
    }
    if (pair) {
        sTXLmode& a = modes[count - 2];
        sTXLmode& b = modes[count - 1];
        const Cplx c(a.c, b.c), e(a.e, b.e), w0(a.w0, b.w0), w1(a.w1, b.w1);
        const Cplx s1 = c * (w0 * prev1 + w1 * now1) + e * Cplx(a.cnv1, b.cnv1);
        const Cplx s2 = c * (w0 * prev2 + w1 * now2) + e * Cplx(a.cnv2, b.cnv2);
        a.cnv1 = s1.real();
        b.cnv1 = s1.imag();
        a.cnv2 = s2.real();
        b.cnv2 = s2.imag();
        *sum1 += 2.0 * s1.real();
        *sum2 += 2.0 * s2.real();
    }
}

// The weight of the present value in the states of modes [0, count) over the step of their
// factors, the sum of c w1 (a pair twice its real part).
Real PresentWeight(const sTXLmode* modes, int count, bool pair) {
    Real sum = 0.0;
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) sum += modes[k].c * modes[k].w1;
    if (pair) {
        const sTXLmode& a = modes[count - 2];
        const sTXLmode& b = modes[count - 1];
        sum += 2.0 * (Cplx(a.c, b.c) * Cplx(a.w1, b.w1)).real();
    }
    return sum;
}

// Adds the share `ratio` of the present values u1 and u2 that a step of dt put into the
// matrix to the states of modes [0, count).
void AddShare(sTXLmode* modes, int count, bool pair, Real dt, Real ratio, Real u1, Real u2) {
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) {
        Real w0, w1;
        RampWeights(modes[k].x, dt, &w0, &w1);
        modes[k].cnv1 += modes[k].c * w1 * ratio * u1;
        modes[k].cnv2 += modes[k].c * w1 * ratio * u2;
    }
    if (pair) {
        sTXLmode& a = modes[count - 2];
        sTXLmode& b = modes[count - 1];
        Cplx w0, w1;
        RampWeights(Cplx(a.x, b.x), dt, &w0, &w1);
        const Cplx k = Cplx(a.c, b.c) * w1 * ratio;
        a.cnv1 += (k * u1).real();
        b.cnv1 += (k * u1).imag();
        a.cnv2 += (k * u2).real();
        b.cnv2 += (k * u2).imag();
    }
}

void LoadTransient(sCKTcircuit* ckt, sTXLinstance* t) {
    sTXLhistory& H = *t->TXLhistory;
    sTXLline& P = t->TXLprimary;
    sTXLline& W = t->TXLworking;
    const Real* x = ckt->CKTrhsOld;
    const int pos = t->TXLposNode, neg = t->TXLnegNode;
    const int b1 = t->TXLbranch1, b2 = t->TXLbranch2;
    const bool pair = P.ifImg != 0;
    const Real dt = ckt->CKTdelta;
    const Real Tn = ckt->CKTtime;
    const Real Tp = Tn - dt;

    if (!(t->TXLflags & TXL_HISTORY_STARTED)) {
        // The line has carried the operating point's voltages and currents forever.
        H.dc = {0.0, x[pos], x[neg], x[b1], x[b2]};
        H.entries.assign(1, H.dc);
        H.head = 0;
        H.V1 = H.dc.v1;
        H.V2 = H.dc.v2;
        H.dv1 = H.dv2 = 0.0;
        if (!P.lossless) {
            Steady(P.h1, 3, false, H.dc.v1, H.dc.v2);
            Steady(P.h3m, 6, pair, H.dc.v1, H.dc.v2);
            Steady(P.h2m, 3, pair, H.dc.i1, H.dc.i2);
        }
        W = P;
        t->TXLflags |= TXL_HISTORY_STARTED;
    } else if (Tp - H.Last().time > 0.5 * ckt->CKTdelmin) {
        // The first load after a point was accepted: that point joins the history.
        P = W;
        const sTXLentry e{Tp, x[pos], x[neg], x[b1], x[b2]};
        const Real h = Tp - H.Last().time;
        H.Append(e);
        H.dv1 = (e.v1 - H.V1) / h;
        H.dv2 = (e.v2 - H.V2) / h;
        H.V1 = e.v1;
        H.V2 = e.v2;
        if (!P.lossless) {
            // The admittance convolution over the accepted interval, exact for voltages
            // that change linearly across it.
            for (int k = 0; k < 3; k++) {
                sTXLmode& m = P.h1[k];
                const Real ek = P.h1e[k];
                const Real tk = m.c / m.x;
                const Real s1 = H.dv1 * tk, s2 = H.dv2 * tk;
                m.cnv1 = (m.cnv1 - h * s1) * ek + (ek - 1.0) * (e.v1 * tk + s1 / m.x);
                m.cnv2 = (m.cnv2 - h * s2) * ek + (ek - 1.0) * (e.v2 * tk + s2 / m.x);
            }
            if (P.exceeds && P.ratio > 0.0) {
                // The share of the accepted values that the last step put into the matrix.
                AddShare(P.h3m, 6, pair, h, P.ratio, e.v1, e.v2);
                AddShare(P.h2m, 3, pair, h, P.ratio, e.i1, e.i2);
            }
        }
    }

    Real Y = P.sqtCdL;
    if (!P.lossless) {
        StepFactors(P, dt);
        for (int k = 0; k < 3; k++) Y += P.h1[k].c * P.h1[k].w1;
    }
    *t->TXLbr1br1Ptr -= 1.0;
    *t->TXLbr2br2Ptr -= 1.0;
    *t->TXLposbr1Ptr += 1.0;
    *t->TXLnegbr2Ptr += 1.0;
    *t->TXLbr1posPtr += Y;
    *t->TXLbr2negPtr += Y;

    W = P;
    Real sum1 = 0.0, sum2 = 0.0;
    if (!P.lossless) {
        for (int k = 0; k < 3; k++) {
            const sTXLmode& m = P.h1[k];
            W.h1e[k] = m.e;
            sum1 -= m.e * m.cnv1 + m.c * m.w0 * H.V1;
            sum2 -= m.e * m.cnv2 + m.c * m.w0 * H.V2;
        }
    }

    // The far-end values one delay back, at the start and at the end of the step.
    const Real delay = P.taul * 1e-12;
    const Real Tpd = Tp - delay, Tnd = Tn - delay;
    while (H.head + 1 < H.entries.size() && H.entries[H.head + 1].time <= Tpd) H.head++;
    const sTXLentry before = At(H, Tpd);
    sTXLentry now;
    Real ratio = 0.0;
    if (Tnd > H.Last().time && Tnd > 0.0) {
        // The step is longer than the delay: the part of the far end's present value goes
        // into the matrix.
        ratio = (Tnd - H.Last().time) / (Tn - H.Last().time);
        const sTXLentry& l = H.Last();
        now = {Tnd, (1.0 - ratio) * l.v1, (1.0 - ratio) * l.v2, (1.0 - ratio) * l.i1,
               (1.0 - ratio) * l.i2};
    } else {
        now = At(H, Tnd);
    }

    Real* rhs = ckt->CKTrhs;
    if (P.lossless) {
        rhs[b1] += P.h2 * now.i2 + P.h3 * now.v2;
        rhs[b2] += P.h2 * now.i1 + P.h3 * now.v1;
    } else {
        Real prop1 = 0.0, prop2 = 0.0, prod1 = 0.0, prod2 = 0.0;
        Advance(W.h2m, 3, pair, before.i1, now.i1, before.i2, now.i2, &prop1, &prop2);
        Advance(W.h3m, 6, pair, before.v1, now.v1, before.v2, now.v2, &prod1, &prod2);
        rhs[b1] += sum1 + P.h3 * now.v2 + prod2 + P.h2 * now.i2 + prop2;
        rhs[b2] += sum2 + P.h3 * now.v1 + prod1 + P.h2 * now.i1 + prop1;
    }
    if (ratio > 0.0) {
        Real gv = P.h3, gi = P.h2;
        if (!P.lossless) {
            gv += PresentWeight(P.h3m, 6, pair);
            gi += PresentWeight(P.h2m, 3, pair);
        }
        *t->TXLbr1negPtr -= ratio * gv;
        *t->TXLbr2posPtr -= ratio * gv;
        *t->TXLbr1br2Ptr -= ratio * gi;
        *t->TXLbr2br1Ptr -= ratio * gi;
        W.exceeds = 1;
        W.ratio = ratio;
    } else {
        W.exceeds = 0;
        W.ratio = 0.0;
    }
}

}  // namespace

namespace {

// The exact line at s = j w, its two ends taken as the sum and the difference of the
// waves: with x = gamma length, gamma = sqrt((r + j w l) (g + j w c)), E = e^-x and
// phi = (1 - E) / x,
//   (1 + E) (I1 + I2) - (g + j w c) length phi (V1 + V2) = 0,
//   (1 + E) (V1 - V2) - (r + j w l) length phi (I1 - I2) = 0,
// the line's own y-parameters (I1 + I2 = y0 tanh(x / 2) (V1 + V2), V1 - V2 = z0 tanh(x / 2)
// (I1 - I2)) times 1 + E, so that no row grows with the delay's phase or the loss. Every
// coefficient is finite from zero frequency up, and at w = 0 the rows are the line's exact
// DC two-port (without shunt loss its series resistance); the fitted admittance, whose
// three poles cannot follow its sqrt(s) below the loss corner, serves the transient alone.
// add(element, re, im) puts a coefficient into the matrix.
template <class Add>
void LoadExact(const sTXLmodel* m, sTXLinstance* t, Real omega, Add add) {
    const Real length = (t->TXLflags & TXL_LENGTH_GIVEN) ? t->TXLlength : m->TXLlength;
    const Real l = std::max(m->TXLl, Real(1e-12));
    const Cplx z(m->TXLr, omega * l), y(m->TXLg, omega * m->TXLc);
    const Cplx x = std::sqrt(z * y) * length;
    // 1 - e^-x without the cancellation of a small x: e^-a cos b - 1 from expm1 and sin^2.
    const Real decay = std::exp(-x.real()), half = std::sin(0.5 * x.imag());
    const Cplx oneLess(-std::expm1(-x.real()) * std::cos(x.imag()) + 2.0 * half * half,
                       decay * std::sin(x.imag()));
    const Cplx onePlus = Real(2.0) - oneLess;
    const Cplx phi = (x.real() == 0.0 && x.imag() == 0.0) ? Cplx(1.0) : oneLess / x;
    const Cplx shunt = -y * length * phi, series = -z * length * phi;
    *t->TXLposbr1Ptr += 1.0;
    *t->TXLnegbr2Ptr += 1.0;
    add(t->TXLbr1br1Ptr, onePlus.real(), onePlus.imag());
    add(t->TXLbr1br2Ptr, onePlus.real(), onePlus.imag());
    add(t->TXLbr1posPtr, shunt.real(), shunt.imag());
    add(t->TXLbr1negPtr, shunt.real(), shunt.imag());
    add(t->TXLbr2posPtr, onePlus.real(), onePlus.imag());
    add(t->TXLbr2negPtr, -onePlus.real(), -onePlus.imag());
    add(t->TXLbr2br1Ptr, series.real(), series.imag());
    add(t->TXLbr2br2Ptr, -series.real(), -series.imag());
}

}  // namespace

void TXLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    const bool dc = LINEatDc(ckt);
    if (!dc && !(ckt->CKTmode & MODETRAN)) return;
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sTXLmodel*>(gm);
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* t = static_cast<sTXLinstance*>(gi);
            if (!t->TXLhistory) continue;
            if (t->TXLsectioned)
                CPLload(&t->TXLsectioned->model, ckt, nullptr);
            else if (dc)
                LoadExact(m, t, 0.0, [](Real* e, Real re, Real) { *e += re; });
            else
                LoadTransient(ckt, t);
        }
    }
}

void TXLaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (ckt->CKTinPseudoTran) return;
    const Real* x = ckt->CKTrhsOld;
    const bool atBreak = DelayCornerAtBreakpoint(ckt);
    DEVforEach<sTXLinstance>(models, [&](sTXLinstance* t) {
        if (!t->TXLhistory) return;
        // A line run as a coupled line takes the point into its history here, so that the
        // corners it finds land points on their arrivals within the next step, not only
        // beyond it (as where the next load would take the point in). Its ends' corners are
        // watched as well: the coupled line passes on only those that would cut its port
        // voltages by the truncation's tolerance, the watch those of a tenth of reltol.
        if (t->TXLsectioned) CPLaccept(ckt, &t->TXLsectioned->model);
        const Real y = t->TXLprimary.sqtCdL, delay = t->TXLprimary.taul * 1e-12;
        // The wave leaving an end, in amperes: the current into the line there and the
        // characteristic admittance times the end's voltage.
        DelayCornerAccept(ckt, &t->TXLwatch[0], nullptr,
                          y * x[t->TXLposNode] + x[t->TXLbranch1], atBreak, delay,
                          ckt->CKTabstol);
        DelayCornerAccept(ckt, &t->TXLwatch[1], nullptr,
                          y * x[t->TXLnegNode] + x[t->TXLbranch2], atBreak, delay,
                          ckt->CKTabstol);
    });
}

void TXLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread) {
    if (ckt->CKTinPseudoTran) return;
    const Real* x = ckt->CKTrhsOld;
    const Real now = ckt->CKTtime;
    DEVforEach<sTXLinstance>(models, [&](sTXLinstance* t) {
        if (t->TXLsectioned) CPLtrunc(&t->TXLsectioned->model, ckt, thread);
    });
    QZforSlotInstances<sTXLinstance>(models, thread, QZstride(NtruncThreads), [&](sTXLinstance* t) {
        if (t->TXLsectioned || !t->TXLhistory || !(t->TXLflags & TXL_HISTORY_STARTED)) return;
        // The convolutions take each end's voltage and current as straight across a step,
        // and the delayed values are read as straight between the accepted points: both
        // miss a quantity of second derivative u'' by up to u'' h^2 / 8. The step holds that
        // within the truncation tolerance of each end's voltage and of its current in volts
        // across the line's impedance (so that an end's accuracy is relative to what it
        // carries, not to the other end's), no lower than a thirty-second of the delay (a
        // corner bends without bound, and the breakpoints of its arrival serve it).
        const std::vector<sTXLentry>& E = t->TXLhistory->entries;
        if (E.size() < 2) return;
        const sTXLentry& a = E[E.size() - 2];
        const sTXLentry& b = E.back();
        const Real d0 = b.time - a.time, d1 = now - b.time;
        if (!(d0 > 0.0) || !(d1 > 0.0)) return;
        const Real least = t->TXLprimary.taul * 1e-12 / 32.0;
        // A step held below the floor already (a small maximum step) needs no bend.
        const Real held = ckt->CKTmaxStep > 0.0 ? std::min(thread->stepLimit, ckt->CKTmaxStep)
                                                 : thread->stepLimit;
        if (!(held > least)) return;
        const Real z = 1.0 / t->TXLprimary.sqtCdL;
        const Real av[4] = {a.v1, a.v2, z * a.i1, z * a.i2};
        const Real bv[4] = {b.v1, b.v2, z * b.i1, z * b.i2};
        const Real cv[4] = {x[t->TXLposNode], x[t->TXLnegNode], z * x[t->TXLbranch1],
                            z * x[t->TXLbranch2]};
        Real limit = thread->stepLimit;
        for (int q = 0; q < 4; q++) {
            const Real bend =
                2.0 * std::fabs((cv[q] - bv[q]) / d1 - (bv[q] - av[q]) / d0) / (d0 + d1);
            if (!(bend > 0.0)) continue;
            const Real tol =
                ckt->CKTreltol * std::max(std::fabs(cv[q]), std::fabs(bv[q])) + ckt->CKTvoltTol;
            limit = std::min(limit, std::max(least, std::sqrt(8.0 * ckt->CKTtrtol * tol / bend)));
        }
        thread->stepLimit = limit;
    });
}


void TXLacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    LINEforEach<sTXLmodel, sTXLinstance>(
        models, false, [](sTXLinstance* t) { return t->TXLhistory != nullptr; },
        [](sTXLmodel*, sTXLinstance*) {},
        [&](sTXLmodel* m, sTXLinstance* t) { LoadExact(m, t, omega, ACadd); });
}

}  // namespace SPICE_NS
