// Coupled lines: DC, transient and AC load.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace SPICE_NS {

namespace {

using Cplx = std::complex<Real>;

// The factors e^(x h) of the line's poles and the weights of a step h, unless they are for
// it: the convolution with e^(x t) over the step of an input linear across it is
// w0 u(start) + w1 u(end), w1 = (e^(x h) - 1 - x h) / (x^2 h) and w0 = (e^(x h) - 1) / x - w1,
// by their series where x h is small.
void MakeStep(sCPLstep& st, const std::vector<Real>& poles, Real h) {
    if (st.h == h && st.e.size() == poles.size()) return;
    st.h = h;
    st.e.resize(poles.size());
    st.w0.resize(poles.size());
    st.w1.resize(poles.size());
    for (size_t k = 0; k < poles.size(); k++) {
        const Real x = poles[k], xh = x * h, e = std::exp(xh);
        st.e[k] = e;
        if (std::fabs(xh) < 1e-3) {
            st.w1[k] = h * (0.5 + xh * (1.0 / 6.0 + xh * (1.0 / 24.0 + xh / 120.0)));
            st.w0[k] = h * (0.5 + xh * (1.0 / 3.0 + xh * (1.0 / 8.0 + xh / 30.0)));
        } else {
            st.w1[k] = (e - 1.0 - xh) / (x * xh);
            st.w0[k] = (e - 1.0) / x - st.w1[k];
        }
    }
}

// A term's conductance for the end of a step: its gain and its residues times the weights.
Real Instant(const sCPLterm& t, const sCPLstep& st, size_t base) {
    return t.gain + t.c[0] * st.w1[base] + t.c[1] * st.w1[base + 1] + t.c[2] * st.w1[base + 2];
}

// The sum of a term's residues times the convolutions from `at` on.
Real Dot(const sCPLterm& t, const Real* at) {
    return t.c[0] * at[0] + t.c[1] * at[1] + t.c[2] * at[2];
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

void LoadTransient(sCKTcircuit* ckt, sCPLinstance* t) {
    sCPLstate& S = *t->CPLstate;
    sCPLhistory& H = S.history;
    sCPLline& P = S.primary;
    sCPLline& W = S.working;
    const int n = S.n;
    const size_t N = size_t(n), nn = N * N;
    const size_t K = P.poles.size(), parts = size_t(P.parts);
    const Real* x = ckt->CKTrhsOld;
    const Real dt = ckt->CKTdelta;
    const Real Tn = ckt->CKTtime, Tp = Tn - dt;
    // An entry: time, near-end voltages, far-end voltages, near-end currents, far-end
    // currents.
    std::vector<Real> entry(H.Stride());
    auto Read = [&](Real time) {
        entry[0] = time;
        for (int k = 0; k < n; k++) {
            entry[size_t(1 + k)] = x[t->CPLposNodes[k]];
            entry[size_t(1 + n + k)] = x[t->CPLnegNodes[k]];
            entry[size_t(1 + 2 * n + k)] = x[t->CPLbranch1[k]];
            entry[size_t(1 + 3 * n + k)] = x[t->CPLbranch2[k]];
        }
    };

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
        H.dv1.assign(N, 0.0);
        H.dv2.assign(N, 0.0);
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
        W = P;
        t->CPLflags |= CPL_HISTORY_STARTED;
    } else if (Tp - H.Time(H.count - 1) > 0.5 * ckt->CKTdelmin) {
        // The first load after a point was accepted: that point joins the history, and the
        // transfers' convolutions of its step become the accepted ones.
        P.v1 = W.v1;
        P.v2 = W.v2;
        P.i1 = W.i1;
        P.i2 = W.i2;
        P.exceeds = W.exceeds;
        std::copy(W.ratio, W.ratio + kCPLmaxConductors, P.ratio);
        const Real h = Tp - H.Time(H.count - 1);
        Read(Tp);
        H.Append(entry.data());
        for (size_t k = 0; k < N; k++) {
            const Real v1 = entry[1 + k], v2 = entry[1 + N + k];
            H.dv1[k] = (v1 - H.V1[k]) / h;
            H.dv2[k] = (v2 - H.V2[k]) / h;
            H.V1[k] = v1;
            H.V2[k] = v2;
        }
        MakeStep(S.step, P.poles, h);
        // The admittances' convolutions over the accepted interval, exact for voltages that
        // change linearly across it.
        for (size_t j = 0; j < N; j++)
            for (size_t k = 0; k < K; k++) {
                const Real e = S.step.e[k], xk = P.poles[k];
                const Real V1 = H.V1[j], V2 = H.V2[j], d1 = H.dv1[j], d2 = H.dv2[j];
                Real& a = P.y1[j * K + k];
                Real& b = P.y2[j * K + k];
                a = (a - h * d1 / xk) * e + (e - 1.0) * (V1 + d1 / xk) / xk;
                b = (b - h * d2 / xk) * e + (e - 1.0) * (V2 + d2 / xk) / xk;
            }
        if (P.exceeds) {
            // The share of the accepted values that the last step put into the matrix.
            for (size_t m = 0; m < N; m++) {
                const Real f = P.ratio[m];
                if (!(f > 0.0)) continue;
                for (size_t j = 0; j < N; j++)
                    for (size_t k = 0; k < K; k++) {
                        const size_t at = (m * N + j) * K + k;
                        const Real w = S.step.w1[k] * f;
                        P.v1[at] += w * entry[1 + j];
                        P.v2[at] += w * entry[1 + N + j];
                        P.i1[at] += w * entry[1 + 2 * N + j];
                        P.i2[at] += w * entry[1 + 3 * N + j];
                    }
            }
        }
    }
    MakeStep(S.step, P.poles, dt);
    const sCPLstep& st = S.step;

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
    // The admittances: the convolutions carried over the step, and the present voltages'
    // share in the matrix.
    std::vector<Real> near(N, 0.0), far(N, 0.0), q1(N * K), q2(N * K);
    for (size_t j = 0; j < N; j++)
        for (size_t k = 0; k < K; k++) {
            q1[j * K + k] = st.e[k] * P.y1[j * K + k] + st.w0[k] * H.V1[j];
            q2[j * K + k] = st.e[k] * P.y2[j * K + k] + st.w0[k] * H.V2[j];
        }
    // The set-up keeps the admittances' sum over the modes with the first mode.
    for (size_t at = 0; at < nn * parts; at++) {
        const sCPLterm& y = P.Y[at];
        if (!y.present) continue;
        const size_t ij = at / parts, i = ij / N, j = ij % N, base = 3 * (at % parts);
        Real** pair = t->CPLpairPtrs + 6 * ij;
        const Real v = Instant(y, st, base);
        *pair[0] += v;
        *pair[1] += v;
        near[i] -= Dot(y, &q1[j * K + base]);
        far[i] -= Dot(y, &q2[j * K + base]);
    }

    // The entries every mode still needs stay: the head follows the longest delay.
    Real longest = 0.0;
    for (int m = 0; m < n; m++) longest = std::max(longest, S.taul[m] * 1e-12);
    while (H.head + 1 < H.count && H.Time(H.head + 1) <= Tp - longest) H.head++;

    const int m4 = 4 * n;
    std::vector<Real> before(static_cast<size_t>(m4)), now(static_cast<size_t>(m4));
    W.exceeds = 0;
    const Real last = H.Time(H.count - 1);
    for (int m = 0; m < n; m++) {
        const Real delay = S.taul[m] * 1e-12;
        W.ratio[m] = 0.0;
        if (!At(H, Tp - delay, before.data())) {
            SpiceError("Your maximum time step is too large for tau.\ndecrease max time step "
                       "in .tran card and try again\n");
            return;
        }
        const Real Tnd = Tn - delay;
        if (!At(H, Tnd, now.data())) {
            // The step is longer than the delay: the share of the far end's present values
            // goes into the matrix.
            const Real ratio = (Tnd - last) / (Tn - last);
            const Real* l = H.Entry(H.count - 1);
            for (int k = 0; k < m4; k++) now[size_t(k)] = (1.0 - ratio) * l[1 + k];
            W.ratio[m] = ratio;
            W.exceeds = 1;
        }
        // The mode's convolutions of its delayed inputs over the step.
        for (size_t j = 0; j < N; j++)
            for (size_t k = 0; k < K; k++) {
                const size_t at = (size_t(m) * N + j) * K + k;
                const Real e = st.e[k], w0 = st.w0[k], w1 = st.w1[k];
                W.v1[at] = w0 * before[j] + w1 * now[j] + e * P.v1[at];
                W.v2[at] = w0 * before[N + j] + w1 * now[N + j] + e * P.v2[at];
                W.i1[at] = w0 * before[2 * N + j] + w1 * now[2 * N + j] + e * P.i1[at];
                W.i2[at] = w0 * before[3 * N + j] + w1 * now[3 * N + j] + e * P.i2[at];
            }
        for (size_t i = 0; i < N; i++)
            for (size_t j = 0; j < N; j++) {
                const size_t first = (size_t(m) * nn + i * N + j) * parts;
                const size_t in = (size_t(m) * N + j) * K;
                Real** pair = t->CPLpairPtrs + 6 * (i * N + j);
                for (size_t p = 0; p < parts; p++) {
                    const size_t base = 3 * p;
                    const sCPLterm& v = P.WV[first + p];
                    if (v.present) {
                        near[i] += v.gain * now[N + j] + Dot(v, &W.v2[in + base]);
                        far[i] += v.gain * now[j] + Dot(v, &W.v1[in + base]);
                        if (W.ratio[m] > 0.0) {
                            const Real gv = Instant(v, st, base) * W.ratio[m];
                            *pair[2] -= gv;
                            *pair[3] -= gv;
                        }
                    }
                    const sCPLterm& c = P.WI[first + p];
                    if (c.present) {
                        near[i] += c.gain * now[3 * N + j] + Dot(c, &W.i2[in + base]);
                        far[i] += c.gain * now[2 * N + j] + Dot(c, &W.i1[in + base]);
                        if (W.ratio[m] > 0.0) {
                            const Real gi = Instant(c, st, base) * W.ratio[m];
                            *pair[4] -= gi;
                            *pair[5] -= gi;
                        }
                    }
                }
            }
    }
    Real* rhs = ckt->CKTrhs;
    for (int i = 0; i < n; i++) {
        rhs[t->CPLbranch1[i]] += near[size_t(i)];
        rhs[t->CPLbranch2[i]] += far[size_t(i)];
    }
}
// The line at DC, per conductor k: i1_k + i2_k = 0 and V(pos_k) - V(neg_k) = sum_j R_kj length
// i1_j, the mutual resistances as given (the transient settles there too), with gmin / 100 on
// the end nodes. Into the real parts of a complex matrix too.
// The index of entry (r, c), r <= c, in a symmetric matrix of order n kept by its upper
// triangle row by row.
int UpperIndex(int n, int r, int c) {
    int at = 0;
    for (int i = 0; i < r; i++) at += n - i;
    return at + (c - r);
}

void LoadDc(const sCKTcircuit* ckt, const sCPLmodel* m, sCPLinstance* t) {
    const int n = t->CPLstate->n;
    const Real length = (t->CPLflags & CPL_LENGTH_GIVEN) ? t->CPLlength : m->CPLlength;
    const Real g = ckt->CKTgmin / 100.0;
    for (int k = 0; k < n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[4] += g;
        *own[5] += g;
        *own[6] += g;
        *own[7] += g;
        Real** pair = t->CPLpairPtrs + 6 * (k * n + k);
        *own[2] += 1.0;
        *own[3] += 1.0;
        *own[0] += 1.0;
        *pair[4] += 1.0;
        *pair[3] += 1.0;
        *pair[1] -= 1.0;
        // R_kk is the diagonal entry of the upper triangle's row k.
        *pair[5] -= m->CPLr[UpperIndex(n, k, k)] * length;
        if (!m->CPLrGiven) continue;
        for (int j = 0; j < n; j++) {
            if (j == k) continue;
            const Real rkj = m->CPLrGiven[UpperIndex(n, std::min(j, k), std::max(j, k))];
            if (rkj != 0.0) *t->CPLpairPtrs[6 * (k * n + j) + 5] -= rkj * length;
        }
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
        Real** pair = t->CPLpairPtrs + 6 * ij;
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
        [&](sCPLmodel* m, sCPLinstance* t) { LoadDc(ckt, m, t); },
        [&](sCPLmodel*, sCPLinstance* t) { LoadTransient(ckt, t); });
}

void CPLacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    // At zero frequency the wave equations of the two ends coincide for conductors without
    // shunt loss; the line is then what it is at DC.
    LINEforEach<sCPLmodel, sCPLinstance>(
        models, omega == 0.0, [](sCPLinstance* t) { return t->CPLstate != nullptr; },
        [&](sCPLmodel* m, sCPLinstance* t) { LoadDc(ckt, m, t); },
        [&](sCPLmodel*, sCPLinstance* t) { LoadAcExact(ckt, t, omega); });
}

}  // namespace SPICE_NS
