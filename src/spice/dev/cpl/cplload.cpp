// Coupled lines: DC, transient and AC load.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace SPICE_NS {

namespace {

using Cplx = std::complex<Real>;

// The rate, per longest mode delay, at which the equations' integrated residuals are taken
// back.
constexpr double kSettle = 0.05;

// The fewest steps a mode delay is cut into where the ends bend.
constexpr int kBendSteps = 8;

// The factors e^(x h) of the line's poles and the weights of a step h, unless they are for
// it. With y = x h and phi_j(y) = sum over k of y^k / (k + j)! (phi_1 = (e^y - 1) / y,
// phi_2 = (phi_1 - 1) / y), the convolution with e^(x t) over the step of an input linear
// across it is w0 u(start) + w1 u(end), w1 = h phi_2 and w0 = h (phi_1 - phi_2): by their
// series where y is small, where the recurrence would cancel.
void MakeStep(sCPLstep& st, const std::vector<Real>& poles, Real h) {
    if (st.h == h && st.e.size() == poles.size()) return;
    st.h = h;
    const size_t K = poles.size();
    for (std::vector<Real>* v : {&st.e, &st.w0, &st.w1}) v->resize(K);
    Real inverse[20];  // 1 / m!
    inverse[0] = 1.0;
    for (int m = 1; m < 20; m++) inverse[m] = inverse[m - 1] / Real(m);
    for (size_t k = 0; k < K; k++) {
        const Real y = poles[k] * h;
        Real p1, p2;
        if (std::fabs(y) < 0.5) {
            // Horner over m = 17 .. 0 with the coefficients 1 / (m + j)!.
            p1 = p2 = 0.0;
            for (int m = 17; m >= 0; m--) {
                p1 = p1 * y + inverse[m + 1];
                p2 = p2 * y + inverse[m + 2];
            }
        } else {
            p1 = std::expm1(y) / y;
            p2 = (p1 - 1.0) / y;
        }
        st.e[k] = std::exp(y);
        st.w1[k] = h * p2;
        st.w0[k] = h * (p1 - p2);
    }
}

// The sum of a[k] b[k] over k < K, in four interleaved partial sums.
[[gnu::always_inline]] inline Real DotK(const Real* __restrict a, const Real* __restrict b,
                                        size_t K) {
    Real s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t k = 0;
    for (; k + 4 <= K; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < K; k++) s0 += a[k] * b[k];
    return (s0 + s2) + (s1 + s3);
}

// One input's convolutions over a step from u0 to u1, per pole: out = w0 u0 + w1 u1 + e in
// (with the integral's weights, the convolutions' integrals over the step).
void Convolve(const Real* __restrict w0, const Real* __restrict w1, const Real* __restrict e,
              Real u0, Real u1, const Real* __restrict in, Real* __restrict out, size_t K) {
    for (size_t k = 0; k < K; k++) out[k] = w0[k] * u0 + w1[k] * u1 + e[k] * in[k];
}

// The line's terms laid out per function over all poles.
void Flatten(const sCPLline& P, int n, sCPLflat& F) {
    const size_t N = size_t(n), nn = N * N, K = P.poles.size(), parts = size_t(P.parts);
    auto lay = [&](const std::vector<sCPLterm>& terms, size_t count, std::vector<Real>& g,
                   std::vector<Real>& c, std::vector<uint8_t>& on) {
        g.assign(count, 0.0);
        c.assign(count * K, 0.0);
        on.assign(count, 0);
        for (size_t f = 0; f < count; f++)
            for (size_t p = 0; p < parts; p++) {
                const sCPLterm& t = terms[f * parts + p];
                if (!t.present) continue;
                on[f] = 1;
                g[f] += t.gain;
                for (size_t r = 0; r < 3; r++) c[f * K + 3 * p + r] = t.c[r];
            }
    };
    // The set-up keeps the admittances' sum over the modes with the first mode.
    lay(P.Y, nn, F.yg, F.yc, F.yOn);
    lay(P.WV, N * nn, F.vg, F.vc, F.vOn);
    lay(P.WI, N * nn, F.ig, F.ic, F.iOn);
    auto dc = [&](const std::vector<Real>& g, const std::vector<Real>& c, std::vector<Real>& g0,
                  std::vector<Real>& d) {
        g0 = g;
        d.resize(c.size());
        for (size_t f = 0; f < g.size(); f++)
            for (size_t k = 0; k < K; k++) {
                d[f * K + k] = c[f * K + k] / P.poles[k];
                g0[f] -= d[f * K + k];
            }
    };
    dc(F.yg, F.yc, F.y0, F.yd);
    dc(F.vg, F.vc, F.v0, F.vd);
    dc(F.ig, F.ic, F.i0, F.id);
    F.built = true;
}

// The history's values at time T (s) from its head on, linearly interpolated, into out
// (4 n values); the operating point at or before 0. False when T lies past the last point.
bool At(const sCPLhistory& h, Real T, Real* out) {
    const int m = 4 * h.n;
    if (T <= 0.0) {
        std::copy(h.dc.begin() + 1, h.dc.end(), out);
        return true;
    }
    size_t i = h.head;
    while (i + 1 < h.count && h.Time(i + 1) < T) i++;
    const Real* a = h.Entry(i);
    if (i + 1 >= h.count) {
        if (T > a[0]) return false;
        std::copy(a + 1, a + 1 + m, out);
        return true;
    }
    if (T <= a[0]) {
        std::copy(a + 1, a + 1 + m, out);
        return true;
    }
    const Real* b = h.Entry(i + 1);
    const Real w = (T - a[0]) / (b[0] - a[0]);
    for (int k = 0; k < m; k++) out[k] = a[1 + k] + w * (b[1 + k] - a[1 + k]);
    return true;
}

// The integrals over [a, b] of the history's values from its head on, linear between its
// points and the operating point's before 0, into out (4 n values).
void Integral(const sCPLhistory& h, Real a, Real b, Real* out) {
    const int m = 4 * h.n;
    std::fill(out, out + m, Real(0.0));
    if (a < 0.0) {
        const Real span = std::min(b, Real(0.0)) - a;
        for (int k = 0; k < m; k++) out[k] += span * h.dc[size_t(1 + k)];
        a = 0.0;
    }
    size_t i = h.head;
    while (i + 1 < h.count && h.Time(i + 1) <= a) i++;
    for (; i + 1 < h.count && h.Time(i) < b; i++) {
        const Real *p = h.Entry(i), *q = h.Entry(i + 1);
        const Real lo = std::max(a, p[0]), hi = std::min(b, q[0]);
        if (!(hi > lo)) continue;
        const Real span = q[0] - p[0], wl = (lo - p[0]) / span, wh = (hi - p[0]) / span;
        for (int k = 0; k < m; k++) {
            const Real d = q[1 + k] - p[1 + k];
            out[k] += 0.5 * (hi - lo) * (2.0 * p[1 + k] + (wl + wh) * d);
        }
    }
}

// The settling term's input at a history entry (4 n values from `entry`) for each of the
// 2 n branch equations.
void SettleInput(const sCPLline& P, size_t N, const Real* entry, Real* out) {
    const size_t cols = 4 * N;
    for (size_t r = 0; r < 2 * N; r++) {
        const Real* g = &P.settle[r * cols];
        Real s = 0.0;
        for (size_t k = 0; k < cols; k++) s += g[k] * entry[k];
        out[r] = s;
    }
}

// The ends as the line's equations see them at the solution x, into entry (time, near-end
// voltages, far-end voltages, near-end currents, far-end currents): the voltages less the
// series part of the resistance times the end's currents.
void ReadEnds(const sCPLinstance* t, const Real* x, Real time, Real* entry) {
    const int n = t->CPLstate->n;
    const std::vector<Real>& D = t->CPLstate->primary.series;
    entry[0] = time;
    for (int k = 0; k < n; k++) {
        Real v1 = x[t->CPLposNodes[k]], v2 = x[t->CPLnegNodes[k]];
        if (!D.empty())
            for (int j = 0; j < n; j++) {
                v1 -= D[size_t(k * n + j)] * x[t->CPLbranch1[j]];
                v2 -= D[size_t(k * n + j)] * x[t->CPLbranch2[j]];
            }
        entry[1 + k] = v1;
        entry[1 + n + k] = v2;
        entry[1 + 2 * n + k] = x[t->CPLbranch1[k]];
        entry[1 + 3 * n + k] = x[t->CPLbranch2[k]];
    }
}

void LoadTransient(sCKTcircuit* ckt, sCPLinstance* t) {
    sCPLstate& S = *t->CPLstate;
    sCPLhistory& H = S.history;
    sCPLline& P = S.primary;
    sCPLline& W = S.working;
    sCPLload& C = S.load;
    const int n = S.n;
    const size_t N = size_t(n), nn = N * N;
    const size_t K = P.poles.size();
    const Real* x = ckt->CKTrhsOld;
    const Real dt = ckt->CKTdelta;
    const Real Tn = ckt->CKTtime, Tp = Tn - dt;
    Real longest = 0.0;  // the longest mode delay, s
    for (int m = 0; m < n; m++) longest = std::max(longest, S.taul[m] * 1e-12);
    if (!S.flat.built) Flatten(P, n, S.flat);
    const sCPLflat& F = S.flat;
    std::vector<Real> entry(H.Stride());
    auto Read = [&](Real time) { ReadEnds(t, x, time, entry.data()); };
    const std::vector<Real>& D = P.series;

    if (!(t->CPLflags & CPL_HISTORY_STARTED)) {
        // The line has carried the operating point's voltages and currents forever: each
        // convolution of a constant u with e^(x t) is -u / x.
        Read(0.0);
        H.dc = entry;
        H.data = entry;
        H.count = 1;
        H.head = 0;
        H.V1.assign(entry.begin() + 1, entry.begin() + 1 + n);
        H.V2.assign(entry.begin() + 1 + n, entry.begin() + 1 + 2 * n);
        for (std::vector<Real>* v : {&P.y1, &P.y2}) v->assign(N * K, 0.0);
        for (std::vector<Real>* v : {&P.v1, &P.v2, &P.i1, &P.i2}) v->assign(nn * K, 0.0);
        for (size_t j = 0; j < N; j++)
            for (size_t k = 0; k < K; k++) {
                const Real r = -1.0 / P.poles[k];
                P.y1[j * K + k] = r * entry[1 + j];
                P.y2[j * K + k] = r * entry[1 + N + j];
                for (size_t m = 0; m < N; m++) {
                    const size_t at = (m * N + j) * K + k;
                    P.v1[at] = r * entry[1 + j];
                    P.v2[at] = r * entry[1 + N + j];
                    P.i1[at] = r * entry[1 + 2 * N + j];
                    P.i2[at] = r * entry[1 + 3 * N + j];
                }
            }
        // The settling term starts at its input, that of the operating point.
        P.q.assign(2 * N, 0.0);
        SettleInput(P, N, entry.data() + 1, P.q.data());
        P.f1.assign(N, 0.0);
        P.f2.assign(N, 0.0);
        W = P;
        C.time = -1.0;
        C.U.assign(4 * N, 0.0);
        C.Ud.assign(N * 4 * N, 0.0);
        C.y1 = P.y1;
        C.y2 = P.y2;
        C.v1 = P.v1;
        C.v2 = P.v2;
        C.i1 = P.i1;
        C.i2 = P.i2;
        C.q = P.q;
        C.formed = 0.0;
        t->CPLflags |= CPL_HISTORY_STARTED;
    } else if (Tp - H.Time(H.count - 1) > 0.5 * ckt->CKTdelmin) {
        // The first load after a point was accepted: that point joins the history, and the
        // transfers' convolutions of its step become the accepted ones.
        const Real h = Tp - H.Time(H.count - 1);
        C.last.assign(H.Entry(H.count - 1), H.Entry(H.count - 1) + H.Stride());
        const std::vector<Real>& last = C.last;
        Read(Tp);
        H.Append(entry.data());
        MakeStep(S.accepted, P.poles, h);
        P.exceeds = W.exceeds;
        std::copy(W.ratio, W.ratio + kCPLmaxConductors, P.ratio);
        const sCPLstep& sh = S.accepted;
        // The inputs' integrals over the step: the ends' own linear across it, the delayed
        // ones from the history itself.
        for (size_t q = 0; q < 4 * N; q++) C.U[q] += 0.5 * h * (last[1 + q] + entry[1 + q]);
        C.X.resize(4 * N);
        for (size_t m = 0; m < N; m++) {
            const Real delay = S.taul[m] * 1e-12;
            Integral(H, Tp - h - delay, Tp - delay, C.X.data());
            for (size_t q = 0; q < 4 * N; q++) C.Ud[m * 4 * N + q] += C.X[q];
        }
        // The settling term over the accepted step, its input linear across it.
        if (P.settlePole > 0.0) {
            MakeStep(S.settleAccepted, std::vector<Real>{-P.settlePole}, h);
            const sCPLstep& ss = S.settleAccepted;
            Real u0[2 * kCPLmaxConductors], u1[2 * kCPLmaxConductors];
            SettleInput(P, N, last.data() + 1, u0);
            SettleInput(P, N, entry.data() + 1, u1);
            for (size_t r = 0; r < 2 * N; r++)
                P.q[r] = ss.e[0] * P.q[r] + P.settlePole * (ss.w0[0] * u0[r] + ss.w1[0] * u1[r]);
        }
        // The convolutions at the accepted point: the admittances' over the accepted interval,
        // the transfers' as the last load made them, with the share of the accepted values
        // that it put into the matrix.
        for (size_t j = 0; j < N; j++) {
            const Real u0 = last[1 + j], u1 = entry[1 + j], v0 = last[1 + N + j],
                       v1 = entry[1 + N + j];
            for (size_t k = 0; k < K; k++) {
                Real& a = P.y1[j * K + k];
                Real& b = P.y2[j * K + k];
                a = sh.e[k] * a + sh.w0[k] * u0 + sh.w1[k] * u1;
                b = sh.e[k] * b + sh.w0[k] * v0 + sh.w1[k] * v1;
            }
        }
        P.v1 = W.v1;
        P.v2 = W.v2;
        P.i1 = W.i1;
        P.i2 = W.i2;
        if (P.exceeds)
            for (size_t m = 0; m < N; m++) {
                const Real f = P.ratio[m];
                if (!(f > 0.0)) continue;
                for (size_t j = 0; j < N; j++)
                    for (size_t k = 0; k < K; k++) {
                        const size_t at = (m * N + j) * K + k;
                        const Real w = sh.w1[k] * f;
                        P.v1[at] += w * entry[1 + j];
                        P.v2[at] += w * entry[1 + N + j];
                        P.i1[at] += w * entry[1 + 2 * N + j];
                        P.i2[at] += w * entry[1 + 3 * N + j];
                    }
            }
        for (size_t k = 0; k < N; k++) {
            H.V1[k] = entry[1 + k];
            H.V2[k] = entry[1 + N + k];
        }
        // Each equation's residual integrated since the start, exactly for inputs linear
        // across the steps: a function g + sum c / (s - x) integrates to its DC gain times
        // the input's integral plus sum (c / x) (q(t) - q(0)), q the convolutions (q' = x q +
        // u), and the settling term q' = a (u - q) to the integral of its input less
        // (q(t) - q(0)) / a. The line's own equations hold these integrals at 0; the steps
        // hold the residuals at 0 at the points only, and what they leave between the points
        // sums to a lasting error where the line's DC resistance lies in its functions'
        // slopes. The delayed inputs are resampled at the steps' ends for the convolutions,
        // but their integrals are taken from the history itself, so that what a transfer
        // takes in over the run is what the far end gave. Formed again every quarter of the
        // longest delay, which is soon against the rate at which they are taken back.
        if (Tp - C.formed >= 0.25 * longest) {
            C.formed = Tp;
            auto since = [&](const Real* d, const std::vector<Real>& q, const std::vector<Real>& q0,
                             size_t at) {
                Real s = 0.0;
                for (size_t k = 0; k < K; k++) s += d[k] * (q[at + k] - q0[at + k]);
                return s;
            };
            Real settled[2 * kCPLmaxConductors];
            if (P.settlePole > 0.0) SettleInput(P, N, C.U.data(), settled);
            for (size_t i = 0; i < N; i++) {
                Real f1 = -C.U[2 * N + i], f2 = -C.U[3 * N + i];
                if (P.settlePole > 0.0) {
                    f1 += settled[i] - (P.q[i] - C.q[i]) / P.settlePole;
                    f2 += settled[N + i] - (P.q[N + i] - C.q[N + i]) / P.settlePole;
                }
                for (size_t j = 0; j < N; j++) {
                    const size_t ij = i * N + j;
                    if (!F.yOn[ij]) continue;
                    f1 += F.y0[ij] * C.U[j] + since(&F.yd[ij * K], P.y1, C.y1, j * K);
                    f2 += F.y0[ij] * C.U[N + j] + since(&F.yd[ij * K], P.y2, C.y2, j * K);
                }
                for (size_t m = 0; m < N; m++) {
                    const Real* U = &C.Ud[m * 4 * N];
                    for (size_t j = 0; j < N; j++) {
                        const size_t f = m * nn + i * N + j, in = (m * N + j) * K;
                        if (F.vOn[f]) {
                            f1 -= F.v0[f] * U[N + j] + since(&F.vd[f * K], P.v2, C.v2, in);
                            f2 -= F.v0[f] * U[j] + since(&F.vd[f * K], P.v1, C.v1, in);
                        }
                        if (F.iOn[f]) {
                            f1 -= F.i0[f] * U[3 * N + j] + since(&F.id[f * K], P.i2, C.i2, in);
                            f2 -= F.i0[f] * U[2 * N + j] + since(&F.id[f * K], P.i1, C.i1, in);
                        }
                    }
                }
                P.f1[i] = f1;
                P.f2[i] = f2;
            }
        }
    }

    // The branch equations.
    const Real g = ckt->CKTgmin / 100.0;
    for (int k = 0; k < n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[0] -= 1.0;
        *own[1] -= 1.0;
        *own[2] += 1.0;
        *own[3] += 1.0;
        *own[4] += g;
        *own[5] += g;
        *own[6] += g;
        *own[7] += g;
    }
    if (!(C.time == Tn && C.step == dt && C.points == H.count)) {
        C.time = Tn;
        C.step = dt;
        C.points = H.count;
        MakeStep(S.step, P.poles, dt);
        const sCPLstep& st = S.step;
        C.y.assign(nn, 0.0);
        C.rv.assign(nn, 0.0);
        C.ri.assign(nn, 0.0);
        C.near.assign(N, 0.0);
        C.far.assign(N, 0.0);
        C.q1.resize(N * K);
        C.q2.resize(N * K);
        // The admittances: the convolutions carried over the step, and the present voltages'
        // share in the matrix.
        for (size_t j = 0; j < N; j++)
            for (size_t k = 0; k < K; k++) {
                C.q1[j * K + k] = st.e[k] * P.y1[j * K + k] + st.w0[k] * H.V1[j];
                C.q2[j * K + k] = st.e[k] * P.y2[j * K + k] + st.w0[k] * H.V2[j];
            }
        for (size_t ij = 0; ij < nn; ij++) {
            if (!F.yOn[ij]) continue;
            const size_t i = ij / N, j = ij % N;
            const Real* c = &F.yc[ij * K];
            C.y[ij] = F.yg[ij] + DotK(c, st.w1.data(), K);
            C.near[i] -= DotK(c, &C.q1[j * K], K);
            C.far[i] -= DotK(c, &C.q2[j * K], K);
        }

        // The entries every mode still needs stay: the head follows the longest delay.
        while (H.head + 1 < H.count && H.Time(H.head + 1) <= Tp - longest) H.head++;

        const size_t m4 = 4 * N;
        C.before.resize(m4);
        C.now.resize(m4);
        Real* before = C.before.data();
        Real* now = C.now.data();
        W.exceeds = 0;
        const Real last = H.Time(H.count - 1);
        for (size_t m = 0; m < N; m++) {
            const Real delay = S.taul[m] * 1e-12;
            W.ratio[m] = 0.0;
            if (!At(H, Tp - delay, before)) {
                SpiceError("Your maximum time step is too large for tau.\ndecrease max time "
                           "step in .tran card and try again\n");
                return;
            }
            const Real Tnd = Tn - delay;
            if (!At(H, Tnd, now)) {
                // The step is longer than the delay: the share of the far end's present values
                // goes into the matrix.
                const Real ratio = (Tnd - last) / (Tn - last);
                const Real* l = H.Entry(H.count - 1);
                for (size_t k = 0; k < m4; k++) now[k] = (1.0 - ratio) * l[1 + k];
                W.ratio[m] = ratio;
                W.exceeds = 1;
            }
            // The mode's convolutions of its delayed inputs over the step.
            for (size_t j = 0; j < N; j++) {
                const size_t in = (m * N + j) * K;
                const Real* __restrict e = st.e.data();
                const Real* __restrict w0 = st.w0.data();
                const Real* __restrict w1 = st.w1.data();
                Convolve(w0, w1, e, before[j], now[j], &P.v1[in], &W.v1[in], K);
                Convolve(w0, w1, e, before[N + j], now[N + j], &P.v2[in], &W.v2[in], K);
                Convolve(w0, w1, e, before[2 * N + j], now[2 * N + j], &P.i1[in], &W.i1[in], K);
                Convolve(w0, w1, e, before[3 * N + j], now[3 * N + j], &P.i2[in], &W.i2[in], K);
            }
            const Real ratio = W.ratio[m];
            for (size_t i = 0; i < N; i++) {
                Real near = 0.0, far = 0.0;
                for (size_t j = 0; j < N; j++) {
                    const size_t f = m * nn + i * N + j, in = (m * N + j) * K;
                    if (F.vOn[f]) {
                        const Real* c = &F.vc[f * K];
                        near += F.vg[f] * now[N + j] + DotK(c, &W.v2[in], K);
                        far += F.vg[f] * now[j] + DotK(c, &W.v1[in], K);
                        if (ratio > 0.0) C.rv[i * N + j] += (F.vg[f] + DotK(c, st.w1.data(), K)) * ratio;
                    }
                    if (F.iOn[f]) {
                        const Real* c = &F.ic[f * K];
                        near += F.ig[f] * now[3 * N + j] + DotK(c, &W.i2[in], K);
                        far += F.ig[f] * now[2 * N + j] + DotK(c, &W.i1[in], K);
                        if (ratio > 0.0) C.ri[i * N + j] += (F.ig[f] + DotK(c, st.w1.data(), K)) * ratio;
                    }
                }
                C.near[i] += near;
                C.far[i] += far;
            }
        }
        C.extended = W.exceeds != 0;
        // The settling term: a w1 of its present input into the matrix, the rest of its value
        // over the step into the right-hand sides.
        if (P.settlePole > 0.0) {
            MakeStep(S.settleStep, std::vector<Real>{-P.settlePole}, dt);
            const sCPLstep& ss = S.settleStep;
            const size_t cols = 4 * N;
            C.settleGain.resize(2 * N * cols);
            const Real w1 = P.settlePole * ss.w1[0];
            for (size_t k = 0; k < C.settleGain.size(); k++) C.settleGain[k] = w1 * P.settle[k];
            Real u0[2 * kCPLmaxConductors];
            SettleInput(P, N, H.Entry(H.count - 1) + 1, u0);
            for (size_t i = 0; i < N; i++) {
                C.near[i] -= ss.e[0] * P.q[i] + P.settlePole * ss.w0[0] * u0[i];
                C.far[i] -= ss.e[0] * P.q[N + i] + P.settlePole * ss.w0[0] * u0[N + i];
            }
        }
    }
    if (P.settlePole > 0.0) {
        // The settling term's stamps: the near ends' rows, then the far ends'.
        const size_t cols = 4 * N;
        for (size_t i = 0; i < N; i++)
            for (size_t j = 0; j < N; j++) {
                Real** pair = t->CPLpairPtrs + 8 * (i * N + j);
                const Real* g1 = &C.settleGain[i * cols];
                const Real* g2 = &C.settleGain[(N + i) * cols];
                *pair[0] += g1[j];
                *pair[2] += g1[N + j];
                if (pair[6]) *pair[6] += g1[2 * N + j];
                *pair[4] += g1[3 * N + j];
                *pair[3] += g2[j];
                *pair[1] += g2[N + j];
                *pair[5] += g2[2 * N + j];
                if (pair[7]) *pair[7] += g2[3 * N + j];
            }
    }
    if (!D.empty()) {
        // The series part: each stamp on an end voltage also takes minus it times D on the
        // end's currents.
        for (size_t i = 0; i < N; i++)
            for (size_t l = 0; l < N; l++) {
                Real yd = 0.0, rd = 0.0;
                for (size_t j = 0; j < N; j++) {
                    if (F.yOn[i * N + j]) yd += C.y[i * N + j] * D[j * N + l];
                    if (C.extended) rd += C.rv[i * N + j] * D[j * N + l];
                }
                Real** pair = t->CPLpairPtrs + 8 * (i * N + l);
                *pair[6] -= yd;
                *pair[7] -= yd;
                *pair[4] += rd;
                *pair[5] += rd;
            }
    }
    for (size_t ij = 0; ij < nn; ij++) {
        Real** pair = t->CPLpairPtrs + 8 * ij;
        if (F.yOn[ij]) {
            *pair[0] += C.y[ij];
            *pair[1] += C.y[ij];
        }
        if (C.extended) {
            *pair[2] -= C.rv[ij];
            *pair[3] -= C.rv[ij];
            *pair[4] -= C.ri[ij];
            *pair[5] -= C.ri[ij];
        }
    }
    // The residuals' integrals that the steps have left are taken back at the rate kSettle per
    // longest mode delay: the equations are held at minus that rate times their integrals, so
    // that the integrals decay over some twenty delays, slowly against the line's own waves.
    const Real back = Real(kSettle) / std::max(dt, longest);
    Real* rhs = ckt->CKTrhs;
    for (int i = 0; i < n; i++) {
        rhs[t->CPLbranch1[i]] += C.near[size_t(i)] - back * P.f1[size_t(i)];
        rhs[t->CPLbranch2[i]] += C.far[size_t(i)] - back * P.f2[size_t(i)];
    }
}
// The line at DC: its exact two-port, the rows of sCPLline::dc as the branch equations, with
// gmin / 100 on the end nodes. Into the real parts of a complex matrix too.
void LoadDc(const sCKTcircuit* ckt, sCPLinstance* t) {
    const int n = t->CPLstate->n;
    const size_t N = size_t(n), cols = 4 * N;
    const std::vector<Real>& X = t->CPLstate->primary.dc;
    const Real g = ckt->CKTgmin / 100.0;
    for (int k = 0; k < n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[4] += g;
        *own[5] += g;
        *own[6] += g;
        *own[7] += g;
        *own[2] += 1.0;
        *own[3] += 1.0;
    }
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++) {
            // The two-port's current equations (its far rows) in the near ends' branch rows,
            // its voltage equations in the far ends'.
            Real** pair = t->CPLpairPtrs + 8 * (i * N + j);
            const Real* x1 = &X[(N + i) * cols];
            const Real* x2 = &X[i * cols];
            *pair[0] += x1[j];
            *pair[2] += x1[N + j];
            if (pair[6]) *pair[6] += x1[2 * N + j];
            *pair[4] += x1[3 * N + j];
            *pair[3] += x2[j];
            *pair[1] += x2[N + j];
            *pair[5] += x2[2 * N + j];
            if (pair[7]) *pair[7] += x2[3 * N + j];
        }
}

// ---- The exact line in AC ----------------------------------------------------------------
//
// With Z = R + j w L and Y = G + j w C (times the length), the current waves of the line
// travel as e^(-x S), S = sqrt(Y Z); the characteristic admittance is Yc = S Z^-1, and the
// waves leaving and reaching each end give
//   Yc V1 - I1 - P (Yc V2 + I2) = 0,   Yc V2 - I2 - P (Yc V1 + I1) = 0,   P = e^-S,
// with I the currents into the line. S and P are matrix functions formed without
// eigenvectors, so that modes of one speed (a repeated eigenvalue) need no basis of their own:
// the square root by the scaled Denman-Beavers iteration on -j Y Z, whose eigenvalues lie in
// the closed right half-plane, and the exponential by scaling and squaring.

using CMatrix = std::vector<Cplx>;

CMatrix Multiply(const CMatrix& a, const CMatrix& b, int n) {
    CMatrix c(size_t(n * n), Cplx(0.0));
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const Cplx aik = a[size_t(i * n + k)];
            if (aik == Cplx(0.0)) continue;
            for (int j = 0; j < n; j++) c[size_t(i * n + j)] += aik * b[size_t(k * n + j)];
        }
    return c;
}

CMatrix Identity(int n) {
    CMatrix c(size_t(n * n), Cplx(0.0));
    for (int i = 0; i < n; i++) c[size_t(i * n + i)] = 1.0;
    return c;
}

Real Norm1(const CMatrix& a, int n) {
    Real largest = 0.0;
    for (int j = 0; j < n; j++) {
        Real sum = 0.0;
        for (int i = 0; i < n; i++) sum += std::abs(a[size_t(i * n + j)]);
        largest = std::max(largest, sum);
    }
    return largest;
}

// The inverse by Gauss-Jordan elimination with partial pivoting, and the determinant's
// magnitude in *det; false for a singular matrix.
bool Invert(CMatrix a, int n, CMatrix* inverse, Real* det) {
    CMatrix x = Identity(n);
    Real magnitude = 1.0;
    for (int c = 0; c < n; c++) {
        int pivot = c;
        for (int r = c + 1; r < n; r++)
            if (std::abs(a[size_t(r * n + c)]) > std::abs(a[size_t(pivot * n + c)])) pivot = r;
        const Cplx p = a[size_t(pivot * n + c)];
        if (p == Cplx(0.0) || !std::isfinite(std::abs(p))) return false;
        if (pivot != c)
            for (int j = 0; j < n; j++) {
                std::swap(a[size_t(c * n + j)], a[size_t(pivot * n + j)]);
                std::swap(x[size_t(c * n + j)], x[size_t(pivot * n + j)]);
            }
        magnitude *= std::abs(p);
        const Cplx inv = Real(1.0) / p;
        for (int j = 0; j < n; j++) {
            a[size_t(c * n + j)] *= inv;
            x[size_t(c * n + j)] *= inv;
        }
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const Cplx f = a[size_t(r * n + c)];
            if (f == Cplx(0.0)) continue;
            for (int j = 0; j < n; j++) {
                a[size_t(r * n + j)] -= f * a[size_t(c * n + j)];
                x[size_t(r * n + j)] -= f * x[size_t(c * n + j)];
            }
        }
    }
    *inverse = std::move(x);
    *det = magnitude;
    return true;
}

// The principal square root of m (no eigenvalue on the closed negative real axis).
bool SquareRoot(const CMatrix& m, int n, CMatrix* root) {
    const Real scale = Norm1(m, n);
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    CMatrix y = m, z = Identity(n);
    for (Cplx& v : y) v /= scale;
    const Real tolerance = 64.0 * std::numeric_limits<Real>::epsilon();
    for (int iteration = 0; iteration < 100; iteration++) {
        CMatrix yi, zi;
        Real dy = 0.0, dz = 0.0;
        if (!Invert(y, n, &yi, &dy) || !Invert(z, n, &zi, &dz)) return false;
        // Determinant scaling while far from the root; plain steps near it.
        Real mu = 1.0;
        if (iteration < 20) mu = std::pow(dy * dz, Real(-0.5) / Real(n));
        if (!std::isfinite(mu) || !(mu > 0.0)) mu = 1.0;
        Real change = 0.0, size = 0.0;
        for (size_t k = 0; k < y.size(); k++) {
            const Cplx next = Real(0.5) * (mu * y[k] + zi[k] / mu);
            change = std::max(change, std::abs(next - y[k]));
            size = std::max(size, std::abs(next));
            z[k] = Real(0.5) * (mu * z[k] + yi[k] / mu);
            y[k] = next;
        }
        if (change <= tolerance * size) break;
    }
    const Real root2 = std::sqrt(scale);
    for (Cplx& v : y) v *= root2;
    *root = std::move(y);
    return true;
}

// e^a by scaling and squaring with a Taylor series of the scaled matrix.
CMatrix Exponential(const CMatrix& a, int n) {
    const Real size = Norm1(a, n);
    int squarings = 0;
    if (size > 0.5) squarings = int(std::ceil(std::log2(size / 0.5)));
    const Real factor = std::ldexp(Real(1.0), -squarings);
    CMatrix x = a;
    for (Cplx& v : x) v *= factor;
    CMatrix sum = Identity(n), term = Identity(n);
    for (int k = 1; k <= 24; k++) {
        term = Multiply(term, x, n);
        for (Cplx& v : term) v /= Real(k);
        Real largest = 0.0;
        for (size_t i = 0; i < sum.size(); i++) {
            sum[i] += term[i];
            largest = std::max(largest, std::abs(term[i]));
        }
        if (largest <= std::numeric_limits<Real>::epsilon() * 1e-3) break;
    }
    for (int k = 0; k < squarings; k++) sum = Multiply(sum, sum, n);
    return sum;
}

void LoadAcExact(const sCKTcircuit* ckt, sCPLinstance* t, Real omega) {
    const sCPLstate& S = *t->CPLstate;
    const int n = S.n;
    const size_t nn = size_t(n) * size_t(n);
    const Real g = ckt->CKTgmin / 100.0;
    for (int k = 0; k < n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[0] -= 1.0;
        *own[1] -= 1.0;
        *own[2] += 1.0;
        *own[3] += 1.0;
        *own[4] += g;
        *own[5] += g;
        *own[6] += g;
        *own[7] += g;
    }
    CMatrix z(nn), y(nn);
    for (size_t k = 0; k < nn; k++) {
        z[k] = Cplx(S.R[k], omega * S.L[k]);
        y[k] = Cplx(S.G[k], omega * S.C[k]);
    }
    // sqrt(Y Z) = e^(j pi / 4) sqrt(-j Y Z).
    CMatrix m = Multiply(y, z, n);
    for (Cplx& v : m) v *= Cplx(0.0, -1.0);
    CMatrix root, zi;
    Real det = 0.0;
    if (!SquareRoot(m, n, &root) || !Invert(z, n, &zi, &det)) {
        SpiceError("CPL: %s: the line's functions at %g Hz cannot be formed", t->GENname,
                   double(omega / (2.0 * M_PI)));
        return;
    }
    const Cplx turn = std::polar(Real(1.0), Real(M_PI / 4.0));
    for (Cplx& v : root) v *= turn;
    const CMatrix yc = Multiply(root, zi, n);
    CMatrix minus = root;
    for (Cplx& v : minus) v = -v;
    const CMatrix p = Exponential(minus, n);
    const CMatrix pyc = Multiply(p, yc, n);
    for (size_t ij = 0; ij < nn; ij++) {
        Real** pair = t->CPLpairPtrs + 8 * ij;
        ACadd(pair[0], yc[ij].real(), yc[ij].imag());
        ACadd(pair[1], yc[ij].real(), yc[ij].imag());
        ACadd(pair[2], -pyc[ij].real(), -pyc[ij].imag());
        ACadd(pair[3], -pyc[ij].real(), -pyc[ij].imag());
        ACadd(pair[4], -p[ij].real(), -p[ij].imag());
        ACadd(pair[5], -p[ij].real(), -p[ij].imag());
    }
}

}  // namespace

void CPLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    const bool dc = LINEatDc(ckt);
    if (!dc && !(ckt->CKTmode & MODETRAN)) return;
    LINEforEach<sCPLmodel, sCPLinstance>(
        models, dc, [](sCPLinstance* t) { return t->CPLstate != nullptr; },
        [&](sCPLmodel*, sCPLinstance* t) { LoadDc(ckt, t); },
        [&](sCPLmodel*, sCPLinstance* t) { LoadTransient(ckt, t); });
}

void CPLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    const Real now = ckt->CKTtime;
    QZforSlotInstances<sCPLinstance>(models, ts, QZstride(NtruncThreads), [&](sCPLinstance* t) {
        if (!t->CPLstate || !(t->CPLflags & CPL_HISTORY_STARTED)) return;
        const sCPLhistory& H = t->CPLstate->history;
        const int n = t->CPLstate->n;
        // The convolutions take each end's voltages and currents as linear across a step,
        // which misses a quantity of second derivative u'' by up to u'' h^2 / 8: the step
        // holds that within the truncation tolerance of the larger of its last two values.
        // A kink (a ramp's corner) bends without bound: the step goes no lower for it than an
        // eighth of the shortest mode delay, and where it is that short already there is
        // nothing to hold.
        Real shortest = t->CPLstate->taul[0];
        for (int m = 1; m < n; m++) shortest = std::min(shortest, t->CPLstate->taul[m]);
        const Real least = Real(1e-12) * shortest / Real(kBendSteps);
        if (H.count < 2 || !(ts->stepLimit > least)) return;
        const Real* a = H.Entry(H.count - 2);
        const Real* b = H.Entry(H.count - 1);
        const Real d0 = b[0] - a[0], d1 = now - b[0];
        if (!(d0 > 0.0) || !(d1 > 0.0)) return;
        Real present[1 + 4 * kCPLmaxConductors];
        ReadEnds(t, ckt->CKTrhsOld, now, present);
        Real limit = ts->stepLimit;
        for (int q = 1; q <= 4 * n; q++) {
            const Real bend = 2.0 * std::fabs((present[q] - b[q]) / d1 - (b[q] - a[q]) / d0) /
                              (d0 + d1);
            if (!(bend > 0.0)) continue;
            const Real floor = q <= 2 * n ? ckt->CKTvoltTol : ckt->CKTabstol;
            const Real tol =
                ckt->CKTreltol * std::max(std::fabs(present[q]), std::fabs(b[q])) + floor;
            limit = std::min(limit, std::max(least, std::sqrt(8.0 * ckt->CKTtrtol * tol / bend)));
        }
        ts->stepLimit = limit;
    });
}

void CPLacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    // At zero frequency the wave equations of the two ends coincide for conductors without
    // shunt loss; the line is then what it is at DC.
    LINEforEach<sCPLmodel, sCPLinstance>(
        models, omega == 0.0, [](sCPLinstance* t) { return t->CPLstate != nullptr; },
        [&](sCPLmodel*, sCPLinstance* t) { LoadDc(ckt, t); },
        [&](sCPLmodel*, sCPLinstance* t) { LoadAcExact(ckt, t, omega); });
}

}  // namespace SPICE_NS
