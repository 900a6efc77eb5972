// Coupled lines: modal decomposition, polynomial fits and Pade terms; setup, destroy and
// the step limit.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/txl/txlpade.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace SPICE_NS {

namespace {

constexpr int kSamples = 8;   // points of z, and coefficients of the fitted polynomials
constexpr int kMax = kCPLmaxConductors;

using Matrix = std::array<Real, kMax * kMax>;
using Poly = std::array<Real, kSamples>;

// Eigenvalues d and eigenvectors (the columns of v) of the symmetric n-by-n matrix a, by
// plane rotations that annihilate the largest off-diagonal entry until none exceeds 1e-14 of
// the scaled matrix. a is scaled by 2 / (largest + smallest magnitude of its upper triangle)
// first; it is overwritten.
void Jacobi(int n, Matrix& a, Real* d, Matrix& v) {
    Real largest = 0.0, smallest = -1.0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            const Real m = std::fabs(a[size_t(i * n + j)]);
            largest = std::max(largest, m);
            if (smallest < 0.0 || m < smallest) smallest = m;
        }
    const Real scale = largest + smallest > 0.0 ? 2.0 / (largest + smallest) : Real(1.0);
    for (int k = 0; k < n * n; k++) a[size_t(k)] *= scale;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) v[size_t(i * n + j)] = i == j ? 1.0 : 0.0;
    auto A = [&](int i, int j) -> Real& { return a[size_t(i * n + j)]; };
    for (int sweep = 0; sweep < 100 * n * n + 100; sweep++) {
        int p = 0, q = 1;
        Real big = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (std::fabs(A(i, j)) > big) big = std::fabs(A(i, j)), p = i, q = j;
        if (big <= 1e-14) break;
        const Real theta = (A(q, q) - A(p, p)) / (2.0 * A(p, q));
        const Real t = (theta >= 0.0 ? 1.0 : -1.0) /
                       (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const Real c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; k++) {
            const Real akp = A(k, p), akq = A(k, q);
            A(k, p) = c * akp - s * akq;
            A(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; k++) {
            const Real apk = A(p, k), aqk = A(q, k);
            A(p, k) = c * apk - s * aqk;
            A(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; k++) {
            Real& vkp = v[size_t(k * n + p)];
            Real& vkq = v[size_t(k * n + q)];
            const Real x = vkp, y = vkq;
            vkp = c * x - s * y;
            vkq = s * x + c * y;
        }
    }
    for (int i = 0; i < n; i++) d[i] = A(i, i) / scale;
}

// The coefficients of the polynomial of degree kSamples - 1 through the samples (z_k, y_k):
// each coefficient is the value at z = 0 of the interpolation (Neville) through the points
// left, after which the samples become (y - coefficient) / z without the point nearest 0.
Poly Match(const Real* z, const Real* y) {
    Real zs[kSamples], ys[kSamples];
    int count = kSamples;
    for (int k = 0; k < kSamples; k++) zs[k] = z[k], ys[k] = y[k];
    Poly out{};
    for (int j = 0; j < kSamples; j++) {
        Real p[kSamples] = {};
        for (int k = 0; k < count; k++) p[k] = ys[k];
        for (int m = 1; m < count; m++)
            for (int k = 0; k + m < count; k++) {
                const Real den = zs[k] - zs[k + m];
                if (den == 0.0) {
                    SpiceError("Error in routine POLINT");
                    return out;
                }
                p[k] = (zs[k + m] * p[k] - zs[k] * p[k + 1]) / (zs[k + m] - zs[k]);
            }
        out[size_t(j)] = p[0];
        int nearest = 0;
        for (int k = 1; k < count; k++)
            if (std::fabs(zs[k]) < std::fabs(zs[nearest])) nearest = k;
        int w = 0;
        for (int k = 0; k < count; k++) {
            if (k == nearest) continue;
            zs[w] = zs[k];
            ys[w] = (ys[k] - out[size_t(j)]) / zs[k];
            w++;
        }
        count = w;
    }
    return out;
}

// The product of two polynomials, truncated to kSamples coefficients.
Poly Times(const Poly& a, const Poly& b) {
    Poly out{};
    for (int i = 0; i < kSamples; i++)
        for (int j = 0; i + j < kSamples; j++) out[size_t(i + j)] += a[size_t(i)] * b[size_t(j)];
    return out;
}

// The Pade term of the series poly (its gain the constant term) with the value at DC; the
// z-coefficients scaled to the frequency s by the time T0.
void Term(const Poly& poly, Real dc, Real T0, sCPLterm* t) {
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    const Real gain = poly[0];
    t->gain = gain;
    t->present = 1;
    Real a[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 1; k < 6; k++) a[k] = poly[size_t(k)] / gain;
    Real p[3], q[3], c[3], x[3];
    PADEfit(a, dc / gain, 1e-28, "CPL: can not choose a pivot", p, q);
    Real scale = T0;
    for (int k = 0; k < 3; k++) {
        p[k] /= scale;
        q[k] /= scale;
        scale *= T0;
    }
    const int kind = PADEpoles(p, q, 1e-16, true, c, x);
    t->kind = kind == 2 ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        t->c[k] = c[k] * gain;
        t->x[k] = x[k];
    }
    // A pole in the right half-plane is a spurious pole of the fit (its residue is small
    // beside the others'); it would grow without bound in the convolution. It is mirrored
    // into the left half-plane with its residue's sign turned, which keeps the term's value
    // at DC (-c / x) and leaves its high-frequency part nearly as it was.
    auto mirror = [&](int k) {
        t->c[k] = -t->c[k];
        t->x[k] = -t->x[k];
    };
    if (t->x[0] > 0.0) mirror(0);
    if (t->kind) {
        if (t->x[1] > 0.0) mirror(1);  // the pair's real parts; the imaginary parts stay
    } else {
        for (int k = 1; k < 3; k++)
            if (t->x[k] > 0.0) mirror(k);
    }
    t->sum = t->kind ? t->c[0] + 2.0 * t->c[1] : t->c[0] + t->c[1] + t->c[2];
}

// sqrt of the symmetric positive matrix with eigenvalues mu and eigenvectors u (columns),
// to the power +1/2 (sign 1) or -1/2 (sign -1).
Matrix Root(int n, const Real* mu, const Matrix& u, int sign) {
    Matrix out{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Real s = 0.0;
            for (int k = 0; k < n; k++) {
                const Real r = std::sqrt(mu[k]);
                s += u[size_t(i * n + k)] * (sign > 0 ? r : 1.0 / r) * u[size_t(j * n + k)];
            }
            out[size_t(i * n + j)] = s;
        }
    return out;
}

Matrix Product(int n, const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const Real aik = a[size_t(i * n + k)];
            if (aik == 0.0) continue;
            for (int j = 0; j < n; j++) out[size_t(i * n + j)] += aik * b[size_t(k * n + j)];
        }
    return out;
}

// The modes of the line at one point z: eigenvalues lambda (s^2 per unit length^2) and the
// current-mode vectors u = Y'^1/2 q and w = Y'^-1/2 q, with Y' = C + G z T0 and
// Z' = L + R z T0.
struct Modes {
    Real lambda[kMax];
    Matrix q, u, w;  // column m is mode m
};

Modes Decompose(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real zT0) {
    Matrix y{}, z{};
    for (int k = 0; k < n * n; k++) {
        y[size_t(k)] = C[k] + G[k] * zT0;
        z[size_t(k)] = L[k] + R[k] * zT0;
    }
    Real mu[kMax];
    Matrix uy{};
    Jacobi(n, y, mu, uy);
    for (int k = 0; k < n; k++)
        if (!(mu[k] > 0.0)) {
            SpiceError("The capacitance matrix of the multiconductor system is not positive "
                       "definite.");
            return {};
        }
    const Matrix s = Root(n, mu, uy, 1), si = Root(n, mu, uy, -1);
    Matrix m = Product(n, Product(n, s, z), s);
    Modes out{};
    Jacobi(n, m, out.lambda, out.q);
    for (int k = 0; k < n; k++)
        if (!(out.lambda[k] > 0.0)) {
            SpiceError("A mode frequency is not positive.");
            return out;
        }
    out.u = Product(n, s, out.q);
    out.w = Product(n, si, out.q);
    return out;
}

// Orders the modes of `now` like those of `before` (by the overlap of their vectors), or
// by increasing eigenvalue without `before`.
void OrderModes(int n, Modes& now, const Modes* before) {
    int order[kMax];
    if (!before) {
        for (int k = 0; k < n; k++) order[k] = k;
        std::sort(order, order + n, [&](int a, int b) { return now.lambda[a] < now.lambda[b]; });
    } else {
        bool taken[kMax] = {};
        for (int m = 0; m < n; m++) {
            int best = -1;
            Real bestOverlap = -1.0;
            for (int k = 0; k < n; k++) {
                if (taken[k]) continue;
                Real dot = 0.0;
                for (int i = 0; i < n; i++)
                    dot += before->q[size_t(i * n + m)] * now.q[size_t(i * n + k)];
                if (std::fabs(dot) > bestOverlap) bestOverlap = std::fabs(dot), best = k;
            }
            taken[best] = true;
            order[m] = best;
        }
    }
    Modes sorted = now;
    for (int m = 0; m < n; m++) {
        sorted.lambda[m] = now.lambda[order[m]];
        for (int i = 0; i < n; i++) {
            sorted.q[size_t(i * n + m)] = now.q[size_t(i * n + order[m])];
            sorted.u[size_t(i * n + m)] = now.u[size_t(i * n + order[m])];
            sorted.w[size_t(i * n + m)] = now.w[size_t(i * n + order[m])];
        }
    }
    now = sorted;
}

// Terms whose gain is this small against the largest of their kind are left out.
constexpr Real kNegligibleGain = 1e-9;

}  // namespace

void CPLconstants(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                  Real length, sCPLline* line, Real* taul) {
    const size_t nn = size_t(n) * size_t(n);
    line->exceeds = 0;
    for (Real& r : line->ratio) r = 0.0;
    line->Y.assign(nn, sCPLterm{});
    line->WV.assign(nn * size_t(n), sCPLterm{});
    line->WI.assign(nn * size_t(n), sCPLterm{});

    // The shortest mode delay sets the scale of z.
    Modes first = Decompose(n, R, L, G, C, 0.0);
    Real lmin = first.lambda[0];
    for (int k = 1; k < n; k++) lmin = std::min(lmin, first.lambda[k]);
    if (!(lmin > 0.0)) return;
    const Real T0 = length * std::sqrt(lmin);

    // Samples at z = 0, 8, ..., 56.
    Real zs[kSamples];
    std::vector<Real> eig(size_t(n) * kSamples), yc(nn * kSamples), wv(nn * size_t(n) * kSamples),
        wi(nn * size_t(n) * kSamples);
    Modes before{};
    for (int k = 0; k < kSamples; k++) {
        zs[k] = 8.0 * k;
        Modes md = k == 0 ? first : Decompose(n, R, L, G, C, zs[k] * T0);
        OrderModes(n, md, k == 0 ? nullptr : &before);
        for (int m = 0; m < n; m++) {
            eig[size_t(m) * kSamples + size_t(k)] = md.lambda[m];
            const Real inv = 1.0 / std::sqrt(md.lambda[m]);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    const Real ui = md.u[size_t(i * n + m)], uj = md.u[size_t(j * n + m)];
                    const Real wj = md.w[size_t(j * n + m)];
                    const size_t ij = size_t(i * n + j);
                    yc[ij * kSamples + size_t(k)] += inv * ui * uj;
                    wv[(size_t(m) * nn + ij) * kSamples + size_t(k)] = inv * ui * uj;
                    wi[(size_t(m) * nn + ij) * kSamples + size_t(k)] = ui * wj;
                }
        }
        before = md;
    }

    // Per mode its delay and the propagation polynomial: sqrt(lambda(z)) = sqrt(w0) f(z),
    // f = 1 + a1 z + a2 z^2 / 2 + ..., and the mode's transfer without its delay is
    // e^-(tau / T0)(f(z) - 1) / z.
    std::vector<Poly> prop(static_cast<size_t>(n));
    for (int m = 0; m < n; m++) {
        const Poly w = Match(zs, &eig[size_t(m) * kSamples]);
        const Real w0 = w[0];
        Real wn[7];
        for (int k = 0; k < 7; k++) wn[k] = w[size_t(k)] / w0;
        Real a[7];
        a[1] = wn[1] / 2.0;
        a[2] = wn[2] - a[1] * a[1];
        a[3] = 3.0 * wn[3] - 3.0 * a[1] * a[2];
        a[4] = -4.0 * a[1] * a[3] + 12.0 * wn[4] - 3.0 * a[2] * a[2];
        a[5] = -5.0 * a[1] * a[4] + 60.0 * wn[5] - 10.0 * a[2] * a[3];
        a[6] = 360.0 * wn[6] - 15.0 * a[2] * a[4] - 10.0 * a[3] * a[3] - 6.0 * a[1] * a[5];
        const Real tau = std::sqrt(w0) * length;
        taul[m] = tau * 1e12;
        const Real X = tau / T0;
        // Exponent coefficients of z^1 ... z^5.
        Real E[6] = {0.0};
        Real factorial = 1.0;
        for (int k = 1; k <= 5; k++) {
            factorial *= Real(k + 1);
            E[k] = -X * a[k + 1] / factorial;
        }
        Poly series{};
        series[0] = 1.0;
        for (int k = 1; k <= 5; k++) {
            Real s = 0.0;
            for (int j = 1; j <= k; j++) s += Real(j) * E[j] * series[size_t(k - j)];
            series[size_t(k)] = s / Real(k);
        }
        const Real gain = std::exp(-X * a[1]);
        for (Real& v : series) v *= gain;
        prop[size_t(m)] = series;
    }

    // The fitted terms: admittance per pair, and per mode and pair the transfer of the far
    // end's voltages and currents.
    std::vector<Poly> ycp(nn), wvp(nn * size_t(n)), wip(nn * size_t(n));
    Real bigY = 0.0, bigV = 0.0, bigI = 0.0;
    for (size_t ij = 0; ij < nn; ij++) {
        ycp[ij] = Match(zs, &yc[ij * kSamples]);
        bigY = std::max(bigY, std::fabs(ycp[ij][0]));
    }
    for (int m = 0; m < n; m++)
        for (size_t ij = 0; ij < nn; ij++) {
            const size_t at = size_t(m) * nn + ij;
            wvp[at] = Times(Match(zs, &wv[at * kSamples]), prop[size_t(m)]);
            wip[at] = Times(Match(zs, &wi[at * kSamples]), prop[size_t(m)]);
            bigV = std::max(bigV, std::fabs(wvp[at][0]));
            bigI = std::max(bigI, std::fabs(wip[at][0]));
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const size_t ij = size_t(i * n + j);
            const Real Rii = R[size_t(i * n + i)], Gii = G[size_t(i * n + i)];
            const Real yDC = i == j ? std::sqrt(Gii / Rii) : Real(0.0);
            if (std::fabs(ycp[ij][0]) > kNegligibleGain * bigY)
                Term(ycp[ij], yDC, T0, &line->Y[ij]);
            for (int m = 0; m < n; m++) {
                const size_t at = size_t(m) * nn + ij;
                const bool own = i == j && j == m;
                const Real w = own ? std::exp(-std::sqrt(Gii * Rii) * length) : Real(0.0);
                if (std::fabs(wip[at][0]) > kNegligibleGain * bigI)
                    Term(wip[at], w, T0, &line->WI[at]);
                if (std::fabs(wvp[at][0]) > kNegligibleGain * bigV)
                    Term(wvp[at], own ? w * std::sqrt(Gii / Rii) : Real(0.0), T0, &line->WV[at]);
            }
        }
}

void sCPLhistory::Append(const Real* entry) {
    const size_t stride = Stride();
    if (head >= 256 && 2 * head >= count) {
        data.erase(data.begin(), data.begin() + std::ptrdiff_t(head * stride));
        count -= head;
        head = 0;
    }
    data.insert(data.end(), entry, entry + stride);
    count++;
}

namespace {

// The matrix of n conductors from its upper triangle, row by row.
void Unpack(int n, const Real* v, Real* out) {
    int k = 0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            out[i * n + j] = out[j * n + i] = v[k];
            k++;
        }
}

// Checks the count of a given matrix vector; false after the run was stopped.
bool CheckCount(const sCPLinstance* t, const sCPLmodel* m, const char* key, int count, int n) {
    const int want = n * (n + 1) / 2;
    if (count == want) return true;
    SpiceError("CPL: %s: the \"%s\" matrix of model \"%s\" has %d values; %d conductors need "
               "%d (the upper triangle, row by row)",
               Cap(t->GENname), key, m->GENmodName, count, n, want);
    return false;
}

// The equation number of the node of that name (the last of that name), or -1.
int NodeNamed(sCKTcircuit* ckt, const char* name) {
    int number = -1;
    for (sCKTnode* node = ckt->CKTnodes; node; node = node->next)
        if (node->name && name && std::strcmp(node->name, name) == 0) number = node->number;
    return number;
}

bool SetupOne(MatrixFrame* matrix, sCPLmodel* m, sCPLinstance* t, sCKTcircuit* ckt) {
    const int n = t->CPLdimension;
    if (n < 1 || n > kCPLmaxConductors || t->CPLnumPos != n || t->CPLnumNeg != n) {
        SpiceError("CPL: %s: a coupled line needs 1 to %d conductors, each with a near-end and "
                   "a far-end node",
                   Cap(t->GENname), kCPLmaxConductors);
        return false;
    }
    for (int k = 0; k < n; k++) {
        t->CPLposNodes[k] = NodeNamed(ckt, t->CPLposNames[k]);
        t->CPLnegNodes[k] = NodeNamed(ckt, t->CPLnegNames[k]);
        if (t->CPLposNodes[k] < 0 || t->CPLnegNodes[k] < 0) {
            SpiceError("CPL: %s: node %s is not in the circuit", Cap(t->GENname),
                       t->CPLposNodes[k] < 0 ? t->CPLposNames[k] : t->CPLnegNames[k]);
            return false;
        }
        if (t->CPLbranch1[k] == 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "branch1_%d", k);
            t->CPLbranch1[k] = CKTmkCur(ckt, t->GENname, suffix)->number;
        }
        if (t->CPLbranch2[k] == 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "branch2_%d", k);
            t->CPLbranch2[k] = CKTmkCur(ckt, t->GENname, suffix)->number;
        }
    }
    std::free(t->CPLownPtrs);
    std::free(t->CPLpairPtrs);
    t->CPLownPtrs = static_cast<Real**>(std::calloc(size_t(8 * n), sizeof(Real*)));
    t->CPLpairPtrs = static_cast<Real**>(std::calloc(size_t(6 * n * n), sizeof(Real*)));
    for (int k = 0; k < n; k++) {
        const int p = t->CPLposNodes[k], q = t->CPLnegNodes[k];
        const int b1 = t->CPLbranch1[k], b2 = t->CPLbranch2[k];
        Real** own = t->CPLownPtrs + 8 * k;
        own[0] = spGetElement(matrix, b1, b1);
        own[1] = spGetElement(matrix, b2, b2);
        own[2] = spGetElement(matrix, p, b1);
        own[3] = spGetElement(matrix, q, b2);
        own[4] = spGetElement(matrix, p, p);
        own[5] = spGetElement(matrix, q, q);
        own[6] = spGetElement(matrix, p, q);
        own[7] = spGetElement(matrix, q, p);
        AddFloatingNodeConnection(p, q);
        for (int j = 0; j < n; j++) {
            Real** pair = t->CPLpairPtrs + 6 * (k * n + j);
            const int pj = t->CPLposNodes[j], qj = t->CPLnegNodes[j];
            pair[0] = spGetElement(matrix, b1, pj);
            pair[1] = spGetElement(matrix, b2, qj);
            pair[2] = spGetElement(matrix, b1, qj);
            pair[3] = spGetElement(matrix, b2, pj);
            pair[4] = spGetElement(matrix, b1, t->CPLbranch2[j]);
            pair[5] = spGetElement(matrix, b2, t->CPLbranch1[j]);
        }
    }

    if (!(m->CPLgivenFlags & CPL_R_GIVEN) || !m->CPLr) {
        SpiceError("Missing resistance per length of coupled transmission line model \"%s\"",
                   m->GENmodName);
        return false;
    }
    if (!CheckCount(t, m, "r", m->CPLnr, n)) return false;
    if (m->CPLl && !CheckCount(t, m, "l", m->CPLnl, n)) return false;
    if (m->CPLc && !CheckCount(t, m, "c", m->CPLnc, n)) return false;
    if (m->CPLg && !CheckCount(t, m, "g", m->CPLng, n)) return false;
    // Resistances below 1e-4 per length are raised to it, in the model too.
    for (int k = 0; k < m->CPLnr; k++) m->CPLr[k] = std::max(m->CPLr[k], Real(1e-4));
    std::vector<Real> R(size_t(n * n), 0.0), L(size_t(n * n), 0.0), G(size_t(n * n), 0.0),
        C(size_t(n * n), 0.0);
    Unpack(n, m->CPLr, R.data());
    if (m->CPLl) Unpack(n, m->CPLl, L.data());
    if (m->CPLc) Unpack(n, m->CPLc, C.data());
    if (m->CPLg) Unpack(n, m->CPLg, G.data());

    const Real length = (t->CPLflags & CPL_LENGTH_GIVEN) ? t->CPLlength : m->CPLlength;
    if (!(length > 0.0) || !std::isfinite(length)) {
        SpiceError("CPL: %s: the length of a coupled line must be positive", Cap(t->GENname));
        return false;
    }

    delete t->CPLstate;
    t->CPLstate = new sCPLstate();
    sCPLstate& s = *t->CPLstate;
    s.n = n;
    CPLconstants(n, R.data(), L.data(), G.data(), C.data(), length, &s.primary, s.taul);
    // A maximum step already held (by an earlier analysis) that exceeds a mode delay.
    for (int k = 0; k < n; k++) {
        if (ckt->CKTmaxStep > s.taul[k] * 1e-12) {
            SpiceError("Tau of coupled lines is larger than max time step");
            return false;
        }
    }
    s.working = s.primary;
    s.history.n = n;
    t->CPLflags = uint8_t(t->CPLflags & ~CPL_HISTORY_STARTED);
    return true;
}

}  // namespace

void CPLsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sCPLmodel*>(gm);
        if (!(m->CPLgivenFlags & CPL_LEN_GIVEN) || !(m->CPLlength > 0.0)) m->CPLlength = 1.0;
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance)
            if (!SetupOne(matrix, m, static_cast<sCPLinstance*>(gi), ckt)) return;
    }
}

void CPLdestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* gm = *models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sCPLmodel*>(gm);
        for (Real** v : {&m->CPLr, &m->CPLl, &m->CPLc, &m->CPLg}) {
            std::free(*v);
            *v = nullptr;
        }
    }
    DEVdestroyModels<sCPLinstance>(models, 0, [](sCPLinstance* t) {
        for (int k = 0; k < t->CPLnumPos; k++) std::free(t->CPLposNames[k]);
        for (int k = 0; k < t->CPLnumNeg; k++) std::free(t->CPLnegNames[k]);
        std::free(t->CPLposNames);
        std::free(t->CPLnegNames);
        std::free(t->CPLownPtrs);
        std::free(t->CPLpairPtrs);
        delete t->CPLstate;
        t->CPLstate = nullptr;
    });
}

Real maxCPLtimestep(sCKTcircuit* ckt) {
    // The pseudo-transient operating-point search takes the lines as they stand at DC, so
    // their delays bound nothing there.
    if (ckt->CKTinPseudoTran) return 0.0;
    Real shortest = 0.0;
    bool any = false;
    DEVforEach<sCPLinstance>(ckt->CKThead[DEV_CPL], [&](sCPLinstance* t) {
        if (!t->CPLstate) return;
        for (int k = 0; k < t->CPLstate->n; k++) {
            const Real ps = std::floor(t->CPLstate->taul[k]);
            if (!any || ps < shortest) shortest = ps;
            any = true;
        }
    });
    if (!any) return 0.0;
    return std::max(shortest * 1e-12, Real(1e-12));
}

bool CPLnotMentionedIn(sCKTcircuit* ckt, int node) {
    bool free = true;
    DEVforEach<sCPLinstance>(ckt->CKThead[DEV_CPL], [&](sCPLinstance* t) {
        for (char** names : {t->CPLposNames, t->CPLnegNames}) {
            if (!names) continue;
            const int count = names == t->CPLposNames ? t->CPLnumPos : t->CPLnumNeg;
            for (int k = 0; k < count && free; k++)
                if (NodeNamed(ckt, names[k]) == node) free = false;
        }
    });
    return free;
}

}  // namespace SPICE_NS
