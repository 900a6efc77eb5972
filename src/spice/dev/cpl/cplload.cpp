// Coupled lines: DC, transient and AC load.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/dev/txl/txlpade.h"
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

// Steady convolution states of a term for constant inputs u1 (near end) and u2 (far end).
void Steady(sCPLterm& t, Real u1, Real u2) {
    if (!t.present) return;
    if (t.kind) {
        t.cnv1[0] = -t.c[0] * u1 / t.x[0];
        t.cnv2[0] = -t.c[0] * u2 / t.x[0];
        const Cplx q = -Cplx(t.c[1], t.c[2]) / Cplx(t.x[1], t.x[2]);
        t.cnv1[1] = (q * u1).real();
        t.cnv1[2] = (q * u1).imag();
        t.cnv2[1] = (q * u2).real();
        t.cnv2[2] = (q * u2).imag();
        return;
    }
    for (int k = 0; k < 3; k++) {
        t.cnv1[k] = -t.c[k] * u1 / t.x[k];
        t.cnv2[k] = -t.c[k] * u2 / t.x[k];
    }
}

// Makes the factors e^(x dt) of a term's poles for the step dt, unless they are for it.
void Factors(sCPLterm& t, Real dt) {
    if (t.edt == dt) return;
    t.edt = dt;
    const int real = t.kind ? 1 : 3;
    for (int k = 0; k < real; k++) t.e[k] = std::exp(t.x[k] * dt);
    if (t.kind) {
        const Real m = std::exp(t.x[1] * dt), angle = t.x[2] * dt;
        t.e[1] = m * std::cos(angle);
        t.e[2] = m * std::sin(angle);
    }
}

// One trapezoidal step of dt of a term's states from the inputs prev to now at both ends;
// *s1 and *s2 receive the states (a pair counts twice).
void Advance(sCPLterm& t, Real dt, Real prev1, Real now1, Real prev2, Real now2, Real* s1,
             Real* s2) {
    const Real half = dt / 2.0;
    const int real = t.kind ? 1 : 3;
    Factors(t, dt);
    for (int k = 0; k < real; k++) {
        const Real e = t.e[k];
        t.cnv1[k] = t.c[k] * half * (e * prev1 + now1) + e * t.cnv1[k];
        t.cnv2[k] = t.c[k] * half * (e * prev2 + now2) + e * t.cnv2[k];
        *s1 += t.cnv1[k];
        *s2 += t.cnv2[k];
    }
    if (t.kind) {
        const Cplx c(t.c[1], t.c[2]);
        const Cplx e(t.e[1], t.e[2]);
        const Cplx a = c * half * (e * prev1 + now1) + e * Cplx(t.cnv1[1], t.cnv1[2]);
        const Cplx b = c * half * (e * prev2 + now2) + e * Cplx(t.cnv2[1], t.cnv2[2]);
        t.cnv1[1] = a.real();
        t.cnv1[2] = a.imag();
        t.cnv2[1] = b.real();
        t.cnv2[2] = b.imag();
        *s1 += 2.0 * a.real();
        *s2 += 2.0 * b.real();
    }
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
    const size_t nn = size_t(n) * size_t(n);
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
        // The line has carried the operating point's voltages and currents forever.
        Read(0.0);
        H.dc = entry;
        H.data = entry;
        H.count = 1;
        H.head = 0;
        H.V1.assign(entry.begin() + 1, entry.begin() + 1 + n);
        H.V2.assign(entry.begin() + 1 + n, entry.begin() + 1 + 2 * n);
        H.dv1.assign(size_t(n), 0.0);
        H.dv2.assign(size_t(n), 0.0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                const size_t ij = size_t(i * n + j);
                for (int m = 0; m < n; m++) {
                    const size_t at = size_t(m) * nn + ij;
                    Steady(P.Y[at], H.V1[size_t(j)], H.V2[size_t(j)]);
                    Steady(P.WV[at], entry[size_t(1 + j)], entry[size_t(1 + n + j)]);
                    Steady(P.WI[at], entry[size_t(1 + 2 * n + j)], entry[size_t(1 + 3 * n + j)]);
                }
            }
        W = P;
        t->CPLflags |= CPL_HISTORY_STARTED;
    } else if (Tp - H.Time(H.count - 1) > 0.5 * ckt->CKTdelmin) {
        // The first load after a point was accepted: that point joins the history.
        P = W;
        const Real h = Tp - H.Time(H.count - 1);
        Read(Tp);
        H.Append(entry.data());
        for (int k = 0; k < n; k++) {
            const Real v1 = entry[size_t(1 + k)], v2 = entry[size_t(1 + n + k)];
            H.dv1[size_t(k)] = (v1 - H.V1[size_t(k)]) / h;
            H.dv2[size_t(k)] = (v2 - H.V2[size_t(k)]) / h;
            H.V1[size_t(k)] = v1;
            H.V2[size_t(k)] = v2;
        }
        // The admittance convolutions over the accepted interval, exact for voltages that
        // change linearly across it.
        for (size_t at = 0; at < nn * size_t(n); at++) {
            const size_t j = at % size_t(n);
            sCPLterm& y = P.Y[at];
            if (!y.present) continue;
            const Real V1 = H.V1[size_t(j)], V2 = H.V2[size_t(j)];
            const Real d1 = H.dv1[size_t(j)], d2 = H.dv2[size_t(j)];
            if (y.kind == 0) {
                for (int k = 0; k < 3; k++) {
                    const Real e = y.e[k], tk = y.c[k] / y.x[k];
                    y.cnv1[k] = (y.cnv1[k] - h * d1 * tk) * e + (e - 1.0) * (V1 + d1 / y.x[k]) * tk;
                    y.cnv2[k] = (y.cnv2[k] - h * d2 * tk) * e + (e - 1.0) * (V2 + d2 / y.x[k]) * tk;
                }
            } else {
                const Real e = y.e[0], tk = y.c[0] / y.x[0];
                y.cnv1[0] = (y.cnv1[0] - h * d1 * tk) * e + (e - 1.0) * (V1 + d1 / y.x[0]) * tk;
                y.cnv2[0] = (y.cnv2[0] - h * d2 * tk) * e + (e - 1.0) * (V2 + d2 / y.x[0]) * tk;
                const Cplx c(y.c[1], y.c[2]), xc(y.x[1], y.x[2]);
                const Cplx E(y.e[1], y.e[2]), tc = c / xc;
                const Cplx a = (Cplx(y.cnv1[1], y.cnv1[2]) - h * d1 * tc) * E +
                               (E - Real(1.0)) * (V1 + d1 / xc) * tc;
                const Cplx b = (Cplx(y.cnv2[1], y.cnv2[2]) - h * d2 * tc) * E +
                               (E - Real(1.0)) * (V2 + d2 / xc) * tc;
                y.cnv1[1] = a.real();
                y.cnv1[2] = a.imag();
                y.cnv2[1] = b.real();
                y.cnv2[2] = b.imag();
            }
        }
        if (P.exceeds) {
            // The share of the accepted values that the last step put into the matrix.
            for (int m = 0; m < n; m++) {
                if (!(P.ratio[m] > 0.0)) continue;
                const Real f = h / 2.0 * P.ratio[m];
                for (size_t ij = 0; ij < nn; ij++) {
                    const int j = int(ij % size_t(n));
                    sCPLterm& v = P.WV[size_t(m) * nn + ij];
                    sCPLterm& c = P.WI[size_t(m) * nn + ij];
                    for (int k = 0; k < 3; k++) {
                        v.cnv1[k] += v.c[k] * f * entry[size_t(1 + j)];
                        v.cnv2[k] += v.c[k] * f * entry[size_t(1 + n + j)];
                        c.cnv1[k] += c.c[k] * f * entry[size_t(1 + 2 * n + j)];
                        c.cnv2[k] += c.c[k] * f * entry[size_t(1 + 3 * n + j)];
                    }
                }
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
    for (size_t at = 0; at < nn * size_t(n); at++) {
        const sCPLterm& y = P.Y[at];
        if (!y.present) continue;
        Real** pair = t->CPLpairPtrs + 6 * (at % nn);
        const Real v = y.gain + y.sum * dt / 2.0;
        *pair[0] += v;
        *pair[1] += v;
    }

    W = P;
    std::vector<Real> near(static_cast<size_t>(n), 0.0), far(static_cast<size_t>(n), 0.0);
    for (size_t at = 0; at < nn * size_t(n); at++) {
        const size_t i = (at % nn) / size_t(n), j = at % size_t(n);
        sCPLterm& y = W.Y[at];
        if (!y.present) continue;
        Real ce = 0.0;
        Factors(y, dt);
        if (y.kind == 0) {
            for (int k = 0; k < 3; k++) {
                near[size_t(i)] -= y.e[k] * y.cnv1[k];
                far[size_t(i)] -= y.e[k] * y.cnv2[k];
                ce += y.c[k] * y.e[k];
            }
        } else {
            near[size_t(i)] -= y.e[0] * y.cnv1[0];
            far[size_t(i)] -= y.e[0] * y.cnv2[0];
            ce += y.c[0] * y.e[0];
            const Cplx E(y.e[1], y.e[2]);
            near[size_t(i)] -= 2.0 * (E * Cplx(y.cnv1[1], y.cnv1[2])).real();
            far[size_t(i)] -= 2.0 * (E * Cplx(y.cnv2[1], y.cnv2[2])).real();
            ce += 2.0 * (Cplx(y.c[1], y.c[2]) * E).real();
        }
        near[size_t(i)] -= ce * dt / 2.0 * H.V1[size_t(j)];
        far[size_t(i)] -= ce * dt / 2.0 * H.V2[size_t(j)];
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
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                const size_t at = size_t(m) * nn + size_t(i * n + j);
                sCPLterm& v = W.WV[at];
                if (v.present) {
                    Real s1 = 0.0, s2 = 0.0;
                    Advance(v, dt, before[size_t(j)], now[size_t(j)], before[size_t(n + j)],
                            now[size_t(n + j)], &s1, &s2);
                    near[size_t(i)] += v.gain * now[size_t(n + j)] + s2;
                    far[size_t(i)] += v.gain * now[size_t(j)] + s1;
                }
                sCPLterm& c = W.WI[at];
                if (c.present) {
                    Real s1 = 0.0, s2 = 0.0;
                    Advance(c, dt, before[size_t(2 * n + j)], now[size_t(2 * n + j)],
                            before[size_t(3 * n + j)], now[size_t(3 * n + j)], &s1, &s2);
                    near[size_t(i)] += c.gain * now[size_t(3 * n + j)] + s2;
                    far[size_t(i)] += c.gain * now[size_t(2 * n + j)] + s1;
                }
                if (W.ratio[m] > 0.0) {
                    Real** pair = t->CPLpairPtrs + 6 * (i * n + j);
                    if (v.present) {
                        const Real gv = (v.gain + dt / 2.0 * v.sum) * W.ratio[m];
                        *pair[2] -= gv;
                        *pair[3] -= gv;
                    }
                    if (c.present) {
                        const Real gi = (c.gain + dt / 2.0 * c.sum) * W.ratio[m];
                        *pair[4] -= gi;
                        *pair[5] -= gi;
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

// The line at DC, per conductor k: i1_k + i2_k = 0 and V(pos_k) - V(neg_k) = R_kk length i1_k,
// with gmin / 100 on the end nodes. Into the real parts of a complex matrix too.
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
        int at = 0;
        for (int r = 0; r < k; r++) at += n - r;
        *pair[5] -= m->CPLr[at] * length;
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
