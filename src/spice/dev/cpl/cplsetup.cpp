// Coupled lines: modal decomposition, the fits of the modes' functions by real poles; setup,
// destroy and the step limit.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace SPICE_NS {

namespace {

constexpr int kMax = kCPLmaxConductors;
// The squared electrical length below which the fits have no poles (see CPLconstants).
constexpr double kShortLine = 0.1;
// The most by which the DC resistance of the fits along the frequency variable may miss the
// line's, relative to its largest entry.
constexpr double kDcMiss = 1e-6;
// The most by which the short-line hold may leave the fitted two-port off the line's, relative
// to its size, before it is tried again with more poles (see CPLconstants).
constexpr double kHoldMiss = 1e-2;
// The settling term's admittance, in units of the largest characteristic admittance at high
// frequency, and the most by which it may bend the waves at the longest delay, a kappa tau_max
// (a the term's pole). Stronger terms settle sooner but bend the waves more: a 10 ns line of
// 20 ohm/m settles within 2e-5 of its DC level in 3 us, and one of 0.2 ns at 50 ohm/m
// follows the single lossy line within 1.5e-2 of its swing.
constexpr double kSettleGain = 30.0;
constexpr double kSettleBend = 0.3;
// Modes whose R and G couple them less than this (relative) leave the line's DC to the fits'
// values and slopes there alone: they need no settling term.
constexpr double kUncoupled = 1e-9;

using Matrix = std::array<Real, kMax * kMax>;
using Cx = std::complex<Real>;

// One row's entry of the rotation list: the column of its largest magnitude right of the
// diagonal, and that magnitude.
struct RowMax {
    int row, column;
    Real magnitude;
};

// A magnitude as the rotation list compares it: times 1e7, truncated to a whole number, so
// that magnitudes closer than 1e-7 keep the earlier column.
int64_t Coarse(Real magnitude) {
    const Real scaled = std::trunc(1e7 * magnitude);
    return scaled < 9e18 ? int64_t(scaled) : int64_t(9e18);
}

}  // namespace

// Eigenvalues d and eigenvectors (the columns of v) of the symmetric n-by-n matrix in the
// upper triangle of a (row by row, n per row; overwritten), by Jacobi rotations. The matrix
// is scaled by 2 / (largest + smallest magnitude of its upper triangle) first. The largest
// entry right of the diagonal of every row is kept in a list ordered by decreasing
// magnitude; the head of the list is annihilated by a plane rotation, the two rotated rows
// are looked at again, and this repeats while the head exceeds 1e-8. The modes come out in
// the order the rotations leave them, never sorted.
void CPLdiag(int n, CPLmatrix& a, Real* d, CPLmatrix& v) {
    auto A = [&](int i, int j) -> Real& {
        return i <= j ? a[size_t(i * n + j)] : a[size_t(j * n + i)];
    };
    Real largest = std::fabs(A(0, 0)), smallest = largest;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            const Real m = std::fabs(A(i, j));
            if (m > largest)
                largest = m;
            else if (m < smallest)
                smallest = m;
        }
    const Real scale = largest + smallest > 0.0 ? 2.0 / (largest + smallest) : Real(1.0);
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) A(i, j) *= scale;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) v[size_t(i * n + j)] = i == j ? 1.0 : 0.0;

    RowMax list[kMax];
    int count = 0;
    auto rowMax = [&](int i) {
        int column = i + 1;
        for (int j = i + 2; j < n; j++)
            if (Coarse(std::fabs(A(i, j))) > Coarse(std::fabs(A(i, column)))) column = j;
        return RowMax{i, column, std::fabs(A(i, column))};
    };
    // Before the first entry of a smaller magnitude: after those of an equal one.
    auto insert = [&](const RowMax& e) {
        int at = 0;
        while (at < count && !(list[at].magnitude < e.magnitude)) at++;
        for (int k = count; k > at; k--) list[k] = list[k - 1];
        list[at] = e;
        count++;
    };
    auto refresh = [&](int i) {
        int at = 0;
        while (at < count && list[at].row != i) at++;
        for (int k = at; k + 1 < count; k++) list[k] = list[k + 1];
        if (at < count) count--;
        insert(rowMax(i));
    };
    for (int i = 0; i + 1 < n; i++) insert(rowMax(i));

    // Converged rotations end at the stop; the bound keeps a matrix of rounding noise from
    // circling there.
    for (int rotation = 0; count > 0 && list[0].magnitude > 1e-8 && rotation < 1000 * n * n;
         rotation++) {
        const int p = list[0].row, q = list[0].column;
        const Real apq = A(p, q);
        if (apq != 0.0) {
            const Real alpha = (A(p, p) - A(q, q)) / 2.0;
            const Real r = std::sqrt(alpha * alpha + apq * apq);
            const Real c = std::sqrt((std::fabs(alpha) + r) / (2.0 * r));
            const Real s = -(alpha >= 0.0 ? 1.0 : -1.0) * apq / (2.0 * r * c);
            for (int k = 0; k < n; k++) {
                if (k == p || k == q) continue;
                const Real akp = A(k, p), akq = A(k, q);
                A(k, p) = c * akp - s * akq;
                A(k, q) = s * akp + c * akq;
            }
            const Real app = A(p, p), aqq = A(q, q);
            A(p, p) = c * c * app - 2.0 * c * s * apq + s * s * aqq;
            A(q, q) = s * s * app + 2.0 * c * s * apq + c * c * aqq;
            A(p, q) = 0.0;
            for (int k = 0; k < n; k++) {
                Real& vkp = v[size_t(k * n + p)];
                Real& vkq = v[size_t(k * n + q)];
                const Real x = vkp, y = vkq;
                vkp = c * x - s * y;
                vkq = s * x + c * y;
            }
        }
        refresh(p);
        if (q < n - 1) refresh(q);
    }
    for (int i = 0; i < n; i++) d[i] = A(i, i) / scale;
}

// sqrt of the symmetric positive matrix with eigenvalues mu and eigenvectors u (columns),
// to the power +1/2 (sign 1) or -1/2 (sign -1).
CPLmatrix CPLroot(int n, const Real* mu, const CPLmatrix& u, int sign) {
    CPLmatrix out{};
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

CPLmatrix CPLproduct(int n, const CPLmatrix& a, const CPLmatrix& b) {
    CPLmatrix out{};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const Real aik = a[size_t(i * n + k)];
            if (aik == 0.0) continue;
            for (int j = 0; j < n; j++) out[size_t(i * n + j)] += aik * b[size_t(k * n + j)];
        }
    return out;
}

namespace {



// ---- The fits -------------------------------------------------------------------------------
//
// The line is split into the modes of its lossless part, with one transformation for all
// frequencies: with C = E diag(mu) E^T, C^1/2 L C^1/2 = Q diag(d) Q^T, the voltages are
// V = Tv v and the currents I = Ti i, Tv = C^-1/2 Q and Ti = C^1/2 Q (Tv^-1 = Ti^T). Mode m
// is then a single line of inductance d_m, capacitance 1, and the modal diagonals r_m of
// Ti^T R Ti and g_m of Tv^T G Tv; its delay is length sqrt(d_m). Its characteristic
// admittance yc, its propagation p without the delay, and their product are fitted by sums
// of real poles shared by the line, F(s) = F(inf) + sum a_k p_k / (s + p_k), with the a_k of
// one sign (non-negative least squares on the j omega axis): an admittance whose real part
// is never negative, and a propagation that never exceeds its DC gain of at most 1. Each fit
// holds its DC value, and without shunt loss the propagation's slope there, exactly (with
// shunt loss, where the poles stop above both of a mode's corners, the propagation is held
// to no slope there). What the modal diagonals leave of R goes in series at the ends; with
// shunt loss what they leave of the line at DC is put back by the settling term of the load.

using Wide = long double;

// x >= 0 minimising |A x - b| (Lawson-Hanson), from the normal equations AtA (k by k, the
// columns scaled to unit length) and Atb. False when a system of the free set is singular.
bool Nnls(int k, const std::vector<Wide>& AtA, const std::vector<Wide>& Atb,
          std::vector<Wide>* out) {
    std::vector<Wide>& x = *out;
    x.assign(size_t(k), 0.0L);
    std::vector<char> free(size_t(k), 0);
    auto solve = [&](std::vector<Wide>* z) {
        std::vector<int> set;
        for (int i = 0; i < k; i++)
            if (free[size_t(i)]) set.push_back(i);
        const int m = int(set.size());
        std::vector<Wide> c(static_cast<size_t>(m * m)), y(static_cast<size_t>(m));
        for (int i = 0; i < m; i++) {
            for (int j = 0; j < m; j++)
                c[size_t(i * m + j)] = AtA[size_t(set[size_t(i)] * k + set[size_t(j)])];
            c[size_t(i * m + i)] *= 1.0L + 1e-15L;
            y[size_t(i)] = Atb[size_t(set[size_t(i)])];
        }
        // Cholesky.
        for (int j = 0; j < m; j++) {
            Wide d = c[size_t(j * m + j)];
            for (int p = 0; p < j; p++) d -= c[size_t(j * m + p)] * c[size_t(j * m + p)];
            if (!(d > 0.0L)) return false;
            d = std::sqrt(d);
            c[size_t(j * m + j)] = d;
            for (int i = j + 1; i < m; i++) {
                Wide s = c[size_t(i * m + j)];
                for (int p = 0; p < j; p++) s -= c[size_t(i * m + p)] * c[size_t(j * m + p)];
                c[size_t(i * m + j)] = s / d;
            }
        }
        for (int i = 0; i < m; i++) {
            Wide s = y[size_t(i)];
            for (int p = 0; p < i; p++) s -= c[size_t(i * m + p)] * y[size_t(p)];
            y[size_t(i)] = s / c[size_t(i * m + i)];
        }
        for (int i = m - 1; i >= 0; i--) {
            Wide s = y[size_t(i)];
            for (int p = i + 1; p < m; p++) s -= c[size_t(p * m + i)] * y[size_t(p)];
            y[size_t(i)] = s / c[size_t(i * m + i)];
        }
        z->assign(size_t(k), 0.0L);
        for (int i = 0; i < m; i++) (*z)[size_t(set[size_t(i)])] = y[size_t(i)];
        return true;
    };
    Wide scale = 0.0L;
    for (Wide v : Atb) scale = std::max(scale, std::fabs(v));
    const Wide tolerance = 1e-13L * scale;
    std::vector<Wide> z;
    for (int outer = 0; outer < 3 * k; outer++) {
        int best = -1;
        Wide most = tolerance;
        for (int j = 0; j < k; j++) {
            if (free[size_t(j)]) continue;
            Wide w = Atb[size_t(j)];
            for (int i = 0; i < k; i++) w -= AtA[size_t(j * k + i)] * x[size_t(i)];
            if (w > most) most = w, best = j;
        }
        if (best < 0) break;
        free[size_t(best)] = 1;
        for (int inner = 0; inner <= k; inner++) {
            if (!solve(&z)) return false;
            Wide alpha = 2.0L;
            for (int i = 0; i < k; i++)
                if (free[size_t(i)] && z[size_t(i)] <= 0.0L)
                    alpha = std::min(alpha, x[size_t(i)] / (x[size_t(i)] - z[size_t(i)]));
            if (alpha > 1.0L) break;
            for (int i = 0; i < k; i++) {
                if (!free[size_t(i)]) continue;
                x[size_t(i)] += alpha * (z[size_t(i)] - x[size_t(i)]);
                if (x[size_t(i)] <= 1e-30L * scale) x[size_t(i)] = 0.0L, free[size_t(i)] = 0;
            }
        }
        for (int i = 0; i < k; i++) x[size_t(i)] = free[size_t(i)] ? z[size_t(i)] : 0.0L;
    }
    return true;
}

// A function of one mode at the samples s = j omega, at infinite frequency and at DC.
struct Samples {
    std::vector<Cx> F;
    Real Finf, F0;
    // Per sample, where given: the share of the function whose error counts (1 where all of
    // it does); the sample's relative error is weighed by its inverse.
    std::vector<Real> scale;
};

// The weights a_k (one sign, that of F0 - Finf) of F(s) = Finf + sum a_k p_k / (s + p_k)
// fitted to the samples in the least squares relative to the function's size, with DC as a
// sample of ten times the largest weight. False when the system is singular.
bool FitScalar(const std::vector<Real>& poles, const std::vector<Real>& omega, const Samples& f,
               std::vector<Real>* a, const Real* slope = nullptr) {
    const int K = int(poles.size());
    const size_t N = omega.size();
    const Wide sign = f.F0 >= f.Finf ? 1.0L : -1.0L;
    Real largest = std::max(std::fabs(f.Finf), std::fabs(f.F0));
    for (const Cx& v : f.F) largest = std::max(largest, std::abs(v));
    a->assign(size_t(K), 0.0);
    if (!(largest > 0.0)) return true;
    std::vector<Wide> w(N);
    Wide top = 0.0L;
    for (size_t q = 0; q < N; q++) {
        w[q] = 1.0L / std::max(Wide(std::abs(f.F[q])), Wide(1e-3L) * largest);
        if (!f.scale.empty()) w[q] /= Wide(f.scale[q]);
        top = std::max(top, w[q]);
    }
    const Wide wdc = 10.0L * top;
    // Rows: per sample its real and imaginary part, then DC, then the slope at DC when asked
    // for (sum a_k / p_k, weighted as DC in units of the slowest pole).
    const size_t M = 2 * N + 1 + (slope ? 1 : 0);
    std::vector<Wide> A(M * size_t(K)), b(M);
    for (size_t q = 0; q < N; q++) {
        const Wide om = omega[q];
        for (int k = 0; k < K; k++) {
            const Wide p = poles[size_t(k)], den = p * p + om * om;
            A[(2 * q) * size_t(K) + size_t(k)] = sign * w[q] * p * p / den;
            A[(2 * q + 1) * size_t(K) + size_t(k)] = -sign * w[q] * p * om / den;
        }
        b[2 * q] = w[q] * (Wide(f.F[q].real()) - f.Finf);
        b[2 * q + 1] = w[q] * Wide(f.F[q].imag());
    }
    for (int k = 0; k < K; k++) A[(2 * N) * size_t(K) + size_t(k)] = sign * wdc;
    b[2 * N] = wdc * (Wide(f.F0) - f.Finf);
    if (slope) {
        const Wide ws = wdc * Wide(poles[0]);
        for (int k = 0; k < K; k++)
            A[(2 * N + 1) * size_t(K) + size_t(k)] = sign * ws / poles[size_t(k)];
        b[2 * N + 1] = ws * Wide(*slope);
    }
    std::vector<Wide> norm(size_t(K), 0.0L);
    for (int k = 0; k < K; k++) {
        for (size_t r = 0; r < M; r++) norm[size_t(k)] += A[r * size_t(K) + size_t(k)] * A[r * size_t(K) + size_t(k)];
        norm[size_t(k)] = std::sqrt(norm[size_t(k)]);
        if (!(norm[size_t(k)] > 0.0L)) return false;
        for (size_t r = 0; r < M; r++) A[r * size_t(K) + size_t(k)] /= norm[size_t(k)];
    }
    std::vector<Wide> AtA(size_t(K * K), 0.0L), Atb(size_t(K), 0.0L);
    for (size_t r = 0; r < M; r++) {
        const Wide* row = &A[r * size_t(K)];
        for (int i = 0; i < K; i++) {
            Atb[size_t(i)] += row[i] * b[r];
            for (int j = 0; j < K; j++) AtA[size_t(i * K + j)] += row[i] * row[j];
        }
    }
    std::vector<Wide> x;
    if (!Nnls(K, AtA, Atb, &x)) return false;
    for (int k = 0; k < K; k++) (*a)[size_t(k)] = Real(sign * x[size_t(k)] / norm[size_t(k)]);
    return true;
}

// e^a of the m by m matrix a (row by row) by scaling and squaring a Taylor series.
std::vector<Wide> Expm(int m, std::vector<Wide> a) {
    Wide size = 0.0L;
    for (int i = 0; i < m; i++) {
        Wide s = 0.0L;
        for (int j = 0; j < m; j++) s += std::fabs(a[size_t(i * m + j)]);
        size = std::max(size, s);
    }
    int squarings = 0;
    while (size > 0.25L && squarings < 2000) size /= 2.0L, squarings++;
    const Wide factor = std::ldexp(1.0L, -squarings);
    for (Wide& v : a) v *= factor;
    auto multiply = [&](const std::vector<Wide>& x, const std::vector<Wide>& y) {
        std::vector<Wide> out(size_t(m * m), 0.0L);
        for (int i = 0; i < m; i++)
            for (int k = 0; k < m; k++) {
                const Wide xik = x[size_t(i * m + k)];
                if (xik == 0.0L) continue;
                for (int j = 0; j < m; j++) out[size_t(i * m + j)] += xik * y[size_t(k * m + j)];
            }
        return out;
    };
    std::vector<Wide> sum(size_t(m * m), 0.0L), term(size_t(m * m), 0.0L);
    for (int i = 0; i < m; i++) sum[size_t(i * m + i)] = term[size_t(i * m + i)] = 1.0L;
    for (int k = 1; k <= 30; k++) {
        term = multiply(term, a);
        Wide largest = 0.0L;
        for (size_t i = 0; i < term.size(); i++) {
            term[i] /= Wide(k);
            sum[i] += term[i];
            largest = std::max(largest, std::fabs(term[i]));
        }
        if (largest < 1e-22L) break;
    }
    for (int k = 0; k < squarings; k++) sum = multiply(sum, sum);
    return sum;
}

// The inverse of the m by m matrix by Gauss-Jordan elimination with partial pivoting; false
// when it is singular.
bool InvertWide(int m, std::vector<Wide> a, std::vector<Wide>* inverse) {
    std::vector<Wide> x(size_t(m * m), 0.0L);
    for (int i = 0; i < m; i++) x[size_t(i * m + i)] = 1.0L;
    Wide size = 0.0L;
    for (Wide v : a) size = std::max(size, std::fabs(v));
    for (int c = 0; c < m; c++) {
        int pivot = c;
        for (int r = c + 1; r < m; r++)
            if (std::fabs(a[size_t(r * m + c)]) > std::fabs(a[size_t(pivot * m + c)])) pivot = r;
        const Wide p = a[size_t(pivot * m + c)];
        if (!(std::fabs(p) > 1e-17L * size)) return false;
        for (int j = 0; j < m; j++) {
            std::swap(a[size_t(c * m + j)], a[size_t(pivot * m + j)]);
            std::swap(x[size_t(c * m + j)], x[size_t(pivot * m + j)]);
        }
        for (int j = 0; j < m; j++) {
            a[size_t(c * m + j)] /= p;
            x[size_t(c * m + j)] /= p;
        }
        for (int r = 0; r < m; r++) {
            if (r == c) continue;
            const Wide f = a[size_t(r * m + c)];
            if (f == 0.0L) continue;
            for (int j = 0; j < m; j++) {
                a[size_t(r * m + j)] -= f * a[size_t(c * m + j)];
                x[size_t(r * m + j)] -= f * x[size_t(c * m + j)];
            }
        }
    }
    *inverse = std::move(x);
    return true;
}

// The value at s (complex) of a function of terms: gain + sum c_k / (s - x_k).
Cx TermsAt(const sCPLterm* t, int parts, Cx s) {
    Cx v = 0.0;
    for (int p = 0; p < parts; p++) {
        if (!t[p].present) continue;
        v += t[p].gain;
        for (int k = 0; k < 3; k++) v += t[p].c[k] / (s - t[p].x[k]);
    }
    return v;
}

// Whether the fitted terms of a line hold its energy: every pole in the left half-plane, the
// admittance's real part without a negative eigenvalue and no mode's transfer of its currents
// above 1 in magnitude, on the j omega axis from a decade below the slowest pole to a decade
// above the fastest, ten samples a decade.
bool HoldsEnergy(const sCPLline& line, int n) {
    if (line.poles.empty()) return true;
    const size_t N = size_t(n), nn = N * N, parts = size_t(line.parts);
    Real slowest = 0.0, fastest = 0.0;
    for (Real x : line.poles) {
        if (!(x < 0.0) || !std::isfinite(x)) return false;
        slowest = slowest > 0.0 ? std::min(slowest, -x) : -x;
        fastest = std::max(fastest, -x);
    }
    for (const std::vector<sCPLterm>* terms : {&line.Y, &line.WV, &line.WI})
        for (const sCPLterm& t : *terms) {
            if (!t.present) continue;
            if (!std::isfinite(t.gain)) return false;
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(t.c[k]) || (t.c[k] != 0.0 && !(t.x[k] < 0.0))) return false;
        }
    const Real step = std::pow(Real(10.0), Real(0.1));
    for (Real w = 0.1 * slowest; w <= 10.0 * fastest; w *= step) {
        const Cx s(0.0, w);
        Matrix re{};
        for (size_t i = 0; i < N; i++)
            for (size_t j = 0; j < N; j++) {
                const Real a = TermsAt(&line.Y[(i * N + j) * parts], int(parts), s).real();
                const Real b = TermsAt(&line.Y[(j * N + i) * parts], int(parts), s).real();
                re[i * N + j] = 0.5 * (a + b);
            }
        Real ev[kMax];
        Matrix v{};
        CPLdiag(n, re, ev, v);
        Real top = 0.0, least = 0.0;
        for (int k = 0; k < n; k++) {
            top = std::max(top, std::fabs(ev[k]));
            least = std::min(least, ev[k]);
        }
        if (least < -1e-6 * top) return false;
        for (size_t m = 0; m < N; m++) {
            Cx trace = 0.0;
            for (size_t i = 0; i < N; i++)
                trace += TermsAt(&line.WI[(m * nn + i * N + i) * parts], int(parts), s);
            if (std::abs(trace) > 1.0 + 1e-6) return false;
        }
    }
    return true;
}

// How far the DC resistance of the fitted terms of a line without shunt loss lies from R
// length: the largest entry of the difference, relative to the largest of R length. With the
// admittance Yc and the transfers A of the far-end voltages and B of its currents (the modes'
// sum with their delays), a current I into one end and out of the other drops
// 2 (Yc + A)^-1 (1 - B) I across the line; taken at a frequency far below the slowest pole.
Real DcResistanceMiss(const sCPLline& line, int n, const Real* taul, const Real* R, Real length) {
    const size_t N = size_t(n), nn = N * N, parts = size_t(line.parts);
    Real slowest = 0.0;
    for (Real x : line.poles) slowest = slowest > 0.0 ? std::min(slowest, -x) : -x;
    if (!(slowest > 0.0)) return 1.0;
    const Cx s(0.0, 1e-4 * slowest);
    std::vector<Cx> a(nn * 2 * N, Cx(0.0));  // [Yc + A | 1 - B], row by row
    const size_t w = 2 * N;
    for (size_t i = 0; i < N; i++) {
        a[i * w + N + i] = 1.0;
        for (size_t j = 0; j < N; j++)
            a[i * w + j] = TermsAt(&line.Y[(i * N + j) * parts], int(parts), s);
    }
    for (size_t m = 0; m < N; m++) {
        const Cx delay = std::exp(-s * (taul[m] * Real(1e-12)));
        for (size_t i = 0; i < N; i++)
            for (size_t j = 0; j < N; j++) {
                const size_t at = (m * nn + i * N + j) * parts;
                a[i * w + j] += delay * TermsAt(&line.WV[at], int(parts), s);
                a[i * w + N + j] -= delay * TermsAt(&line.WI[at], int(parts), s);
            }
    }
    // Gauss-Jordan on the left block, the right block becoming (Yc + A)^-1 (1 - B).
    for (size_t c = 0; c < N; c++) {
        size_t pivot = c;
        for (size_t r = c + 1; r < N; r++)
            if (std::abs(a[r * w + c]) > std::abs(a[pivot * w + c])) pivot = r;
        if (!(std::abs(a[pivot * w + c]) > 0.0)) return 1.0;
        for (size_t j = 0; j < w; j++) std::swap(a[c * w + j], a[pivot * w + j]);
        const Cx inv = Real(1.0) / a[c * w + c];
        for (size_t j = 0; j < w; j++) a[c * w + j] *= inv;
        for (size_t r = 0; r < N; r++) {
            if (r == c) continue;
            const Cx f = a[r * w + c];
            for (size_t j = 0; j < w; j++) a[r * w + j] -= f * a[c * w + j];
        }
    }
    Real largest = 0.0, miss = 0.0;
    for (size_t k = 0; k < nn; k++) largest = std::max(largest, std::fabs(R[k] * length));
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++)
            miss = std::max(miss, std::fabs(2.0 * a[i * w + N + j].real() - R[i * N + j] * length));
    return largest > 0.0 ? miss / largest : 1.0;
}

// ---- The line where it is electrically short -----------------------------------------------

using CMatrix = CPLcmatrix;

CMatrix CIdentity(size_t N, Cx v = Cx(1.0)) {
    CMatrix m{};
    for (size_t i = 0; i < N; i++) m[i * N + i] = v;
    return m;
}

CMatrix CTimes(size_t N, const CMatrix& a, const CMatrix& b) { return CPLcproduct(int(N), a, b); }

// a x + b y, entry by entry.
CMatrix CSum(const CMatrix& a, Cx x, const CMatrix& b, Cx y) {
    CMatrix c{};
    for (size_t k = 0; k < a.size(); k++) c[k] = a[k] * x + b[k] * y;
    return c;
}

Real CLargest(const CMatrix& a) {
    Real m = 0.0;
    for (const Cx& v : a) m = std::max(m, std::abs(v));
    return m;
}

// tanh(sqrt X) / sqrt X of a matrix X: its series for X scaled down by four until it is
// small, then tanh 2u = 2 tanh u / (1 + tanh^2 u) back up, phi(X) = (1 + X / 4 phi(X / 4)^2)^-1
// phi(X / 4). False where a step cannot be inverted (X near a pole of tanh).
bool TanhRatio(size_t N, const CMatrix& X, CMatrix* out) {
    static const Wide c[] = {1.0L, -1.0L / 3.0L, 2.0L / 15.0L, -17.0L / 315.0L, 62.0L / 2835.0L,
                             -1382.0L / 155925.0L, 21844.0L / 6081075.0L,
                             -929569.0L / 638512875.0L};
    constexpr int kTerms = int(sizeof c / sizeof c[0]);
    int halvings = 0;
    Real norm = 0.0;
    for (size_t i = 0; i < N; i++) {
        Real row = 0.0;
        for (size_t j = 0; j < N; j++) row += std::abs(X[i * N + j]);
        norm = std::max(norm, row);
    }
    while (norm > 0.05 && halvings < 60) norm /= 4.0, halvings++;
    const Real scale = std::ldexp(Real(1.0), -2 * halvings);
    const CMatrix small = CSum(X, scale, X, 0.0);
    CMatrix phi = CIdentity(N, Cx(Real(c[kTerms - 1])));
    for (int k = kTerms - 2; k >= 0; k--) {
        phi = CTimes(N, phi, small);
        for (size_t i = 0; i < N; i++) phi[i * N + i] += Real(c[k]);
    }
    for (int h = halvings; h > 0; h--) {
        const CMatrix Xh = CSum(X, std::ldexp(Real(1.0), -2 * h), X, 0.0);
        CMatrix inv;
        if (!CPLcinvert(int(N), CSum(CIdentity(N), 1.0, CTimes(N, Xh, CTimes(N, phi, phi)), 1.0), &inv))
            return false;
        phi = CTimes(N, inv, phi);
    }
    *out = phi;
    return true;
}

// The fitted terms' near-end equation I1 = Y V1 - A V2 - B I2 at s: Y, and A and B, the
// modes' transfers of the far-end voltages and currents with their delays.
void FittedEnds(const sCPLline& line, size_t N, const Real* taul, Cx s, CMatrix* Y, CMatrix* A,
                CMatrix* B) {
    const size_t nn = N * N;
    const int parts = line.parts;
    *Y = CMatrix{};
    *A = CMatrix{};
    *B = CMatrix{};
    for (size_t ij = 0; ij < nn; ij++) (*Y)[ij] = TermsAt(&line.Y[ij * size_t(parts)], parts, s);
    for (size_t m = 0; m < N; m++) {
        const Cx delay = std::exp(-s * (taul[m] * Real(1e-12)));
        for (size_t ij = 0; ij < nn; ij++) {
            const size_t at = (m * nn + ij) * size_t(parts);
            (*A)[ij] += delay * TermsAt(&line.WV[at], parts, s);
            (*B)[ij] += delay * TermsAt(&line.WI[at], parts, s);
        }
    }
}

// Where the line is electrically short its ends' equations give its series impedance as
// (Y + A)^-1 (1 - B) and its shunt admittance as (1 + B)^-1 (Y - A): without shunt loss both
// are small differences of the fitted functions, and what the fits miss of them there makes
// poles of the line's two-port below its loss corners, whose slow tails hold a circuit off its
// DC long after its sources have settled (a pair of 10 ohm into 50 ohm stood 0.29 mV off its
// divider after 1 us). The residues of the poles below `poleBand` in the transfers of one mode
// are moved so that both follow the line's own, l phi(l^2 Z Y) Z and l phi(l^2 Y Z) Y (l half
// the length, Z = R + s L, Y = G + s C, phi(x) = tanh(sqrt x) / sqrt x), in the least squares
// relative to their size on the j omega axis from a decade below the slowest pole to three
// times `band`, eight samples a decade: first the voltages' transfers for the shunt
// admittance, then the currents' for the series impedance. Each function keeps its value at
// DC, and the currents' transfers make up at DC for the slope the voltages' have taken, so
// that the line's DC resistance stays. The mode is the one whose transfer of its currents lies
// furthest inside the unit circle at the slowest pole, where the changes are largest. With
// `between` the line first gains poles at the geometric midpoints of those below `poleBand`
// (in parts of three, their residues nil in every other function), whose residues move too.
// *left is what the result misses of either ratio at worst, relative to its size. False
// where there is too little to move or it cannot be formed, the terms then changed in part.
bool HoldShortBand(sCPLline* line, int n, const Real* taul, const Real* R, const Real* L,
                   const Real* G, const Real* C, Real length, Real band, Real poleBand,
                   bool between, Real* left) {
    const size_t N = size_t(n), nn = N * N;
    std::vector<size_t> slow;
    Real slowest = 0.0;
    for (size_t q = 0; q < line->poles.size(); q++) {
        const Real p = -line->poles[q];
        if (p < poleBand) slow.push_back(q);
        slowest = slowest > 0.0 ? std::min(slowest, p) : p;
    }
    if (slow.size() < 4) return false;
    if (between) {
        std::vector<Real> mids;
        const size_t K = line->poles.size();
        // Whole parts of three: the last ones between the poles next above.
        for (size_t q = 0; q + 1 < K && (-line->poles[q] < poleBand || mids.size() % 3 != 0); q++)
            mids.push_back(std::sqrt(line->poles[q] * line->poles[q + 1]));
        if (mids.size() % 3 != 0) return false;
        const size_t old = size_t(line->parts), wider = old + mids.size() / 3;
        for (std::vector<sCPLterm>* terms : {&line->Y, &line->WV, &line->WI}) {
            const size_t F = terms->size() / old;
            std::vector<sCPLterm> out(F * wider, sCPLterm{});
            for (size_t f = 0; f < F; f++) {
                std::copy_n(terms->begin() + std::ptrdiff_t(f * old), old,
                            out.begin() + std::ptrdiff_t(f * wider));
                for (size_t p = old; p < wider; p++)
                    for (size_t k = 0; k < 3; k++) out[f * wider + p].x[k] = -mids[3 * (p - old) + k];
            }
            terms->swap(out);
        }
        for (Real p : mids) {
            slow.push_back(line->poles.size());
            line->poles.push_back(-p);
        }
        line->parts = int(wider);
    }
    const size_t parts = size_t(line->parts);
    size_t carrier = 0;
    Real margin = -1.0;
    for (size_t m = 0; m < N; m++) {
        Cx trace = 0.0;
        for (size_t i = 0; i < N; i++)
            trace += TermsAt(&line->WI[(m * nn + i * N + i) * parts], int(parts), Cx(0.0, slowest));
        if (1.0 - std::abs(trace) > margin) margin = 1.0 - std::abs(trace), carrier = m;
    }
    const Real tau = taul[carrier] * Real(1e-12), half = length / 2.0;
    std::vector<Real> omega;
    const Real step = std::pow(Real(10.0), Real(1.0) / 8.0);
    for (Real w = 0.1 * slowest; w <= 3.0 * band; w *= step) omega.push_back(w);
    const size_t W = omega.size();
    if (W < 8) return false;
    // The line's own ratios at the samples.
    std::vector<CMatrix> Zs(W), Ys(W);
    for (size_t w = 0; w < W; w++) {
        const Cx s(0.0, omega[w]);
        CMatrix Z{}, Y{};
        for (size_t ij = 0; ij < nn; ij++) {
            Z[ij] = R[ij] + s * L[ij];
            Y[ij] = G[ij] + s * C[ij];
        }
        const Cx h2(half * half);
        CMatrix phiZY, phiYZ;
        if (!TanhRatio(N, CSum(CTimes(N, Z, Y), h2, Z, 0.0), &phiZY) ||
            !TanhRatio(N, CSum(CTimes(N, Y, Z), h2, Y, 0.0), &phiYZ))
            return false;
        Zs[w] = CSum(CTimes(N, phiZY, Z), half, Z, 0.0);
        Ys[w] = CSum(CTimes(N, phiYZ, Y), half, Y, 0.0);
    }
    const CMatrix I = CIdentity(N);
    // One entry's change sum_q a_q p_q / (s + p_q) over the slow poles, its value at DC 0 and,
    // unless free, its slope there `slope` (-sum a_q / p_q): the slowest poles' weights follow
    // from the others', found by the normal equations in extended precision.
    auto pole = [&](size_t k) { return -line->poles[slow[k]]; };
    const Real p0 = pole(0), p1 = pole(1);
    auto fit = [&](const std::vector<Cx>& target, const std::vector<Real>& scale, bool free,
                   Real slope, std::vector<Real>* a) {
        // Held: a0 = c0 + sum alpha a, a1 = c1 + sum beta a with c0 + c1 = 0 and c0 / p0 +
        // c1 / p1 = -slope; free: a0 = -sum a.
        const size_t first = free ? 1 : 2, K = slow.size() - first;
        std::vector<Real> alpha(K), beta(K, 0.0);
        for (size_t k = 0; k < K; k++) {
            alpha[k] = free ? Real(-1.0)
                            : (1.0 / p1 - 1.0 / pole(k + first)) / (1.0 / p0 - 1.0 / p1);
            if (!free) beta[k] = -1.0 - alpha[k];
        }
        const Real c0 = free ? 0.0 : -slope / (1.0 / p0 - 1.0 / p1), c1 = -c0;
        std::vector<Cx> phi(K);
        std::vector<Wide> M(K * (K + 1), 0.0L);
        for (size_t w = 0; w < W; w++) {
            const Cx s(0.0, omega[w]);
            const Cx f0 = p0 / (s + p0), f1 = p1 / (s + p1);
            for (size_t k = 0; k < K; k++)
                phi[k] = pole(k + first) / (s + pole(k + first)) + alpha[k] * f0 + beta[k] * f1;
            const Wide wt = 1.0L / (Wide(scale[w]) * Wide(scale[w]));
            const Cx t = target[w] - c0 * f0 - (free ? Cx(0.0) : c1 * f1);
            for (size_t r = 0; r < K; r++) {
                for (size_t c = 0; c < K; c++)
                    M[r * (K + 1) + c] += wt * (Wide(phi[r].real()) * Wide(phi[c].real()) +
                                                Wide(phi[r].imag()) * Wide(phi[c].imag()));
                M[r * (K + 1) + K] += wt * (Wide(phi[r].real()) * Wide(t.real()) +
                                            Wide(phi[r].imag()) * Wide(t.imag()));
            }
        }
        for (size_t c = 0; c < K; c++) {
            size_t p = c;
            for (size_t r = c + 1; r < K; r++)
                if (std::fabs(M[r * (K + 1) + c]) > std::fabs(M[p * (K + 1) + c])) p = r;
            if (!(std::fabs(M[p * (K + 1) + c]) > 0.0L)) return false;
            for (size_t j = 0; j <= K; j++) std::swap(M[c * (K + 1) + j], M[p * (K + 1) + j]);
            for (size_t r = 0; r < K; r++) {
                if (r == c) continue;
                const Wide f = M[r * (K + 1) + c] / M[c * (K + 1) + c];
                for (size_t j = c; j <= K; j++) M[r * (K + 1) + j] -= f * M[c * (K + 1) + j];
            }
        }
        a->assign(slow.size(), 0.0);
        (*a)[0] = c0;
        if (!free) (*a)[1] = c1;
        for (size_t k = 0; k < K; k++) {
            const Real v = Real(M[k * (K + 1) + K] / M[k * (K + 1) + k]);
            if (!std::isfinite(v)) return false;
            (*a)[k + first] += v;
            (*a)[0] += alpha[k] * v;
            if (!free) (*a)[1] += beta[k] * v;
        }
        return true;
    };
    // The change of one entry of the carrier's terms.
    auto apply = [&](std::vector<sCPLterm>& terms, size_t ij, const std::vector<Real>& a) {
        sCPLterm* t = &terms[(carrier * nn + ij) * parts];
        for (size_t p = 0; p < parts; p++)
            if (!t[p].present) {
                t[p] = sCPLterm{};
                t[p].present = 1;
                for (int k = 0; k < 3; k++) t[p].x[k] = line->poles[3 * p + size_t(k)];
            }
        for (size_t k = 0; k < slow.size(); k++) {
            const size_t q = slow[k];
            t[q / 3].c[q % 3] += a[k] * pole(k);
        }
    };
    std::vector<Cx> target(W);
    std::vector<Real> scale(W), a;
    // What the fitted terms miss at the samples: of the shunt admittance, (Y - A) - (1 + B) Ys,
    // or of the series impedance, (1 - B) - (Y + A) Zs; each against the size of its second
    // term.
    std::vector<CMatrix> miss(W);
    auto misses = [&](bool shunt) {
        for (size_t w = 0; w < W; w++) {
            CMatrix Yf, Af, Bf;
            FittedEnds(*line, N, taul, Cx(0.0, omega[w]), &Yf, &Af, &Bf);
            const CMatrix own = shunt ? CTimes(N, CSum(I, 1.0, Bf, 1.0), Ys[w])
                                      : CTimes(N, CSum(Yf, 1.0, Af, 1.0), Zs[w]);
            miss[w] = CSum(shunt ? CSum(Yf, 1.0, Af, -1.0) : CSum(I, 1.0, Bf, -1.0), 1.0, own, -1.0);
            scale[w] = CLargest(own);
            if (!(scale[w] > 0.0)) return false;
        }
        return true;
    };
    // The voltages' transfers for the shunt admittance.
    std::vector<Real> slopeA(nn, 0.0);
    if (!misses(true)) return false;
    for (size_t ij = 0; ij < nn; ij++) {
        for (size_t w = 0; w < W; w++) target[w] = std::exp(Cx(0.0, omega[w] * tau)) * miss[w][ij];
        if (!fit(target, scale, true, 0.0, &a)) return false;
        apply(line->WV, ij, a);
        Real s = 0.0;
        for (size_t k = 0; k < a.size(); k++) s -= a[k] / pole(k);
        slopeA[ij] = s;
    }
    // Then the currents' transfers for the series impedance, their slope at DC -dA'(0) R
    // length / 2.
    if (!misses(false)) return false;
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++) {
            const size_t ij = i * N + j;
            Real slope = 0.0;
            for (size_t k = 0; k < N; k++) slope -= slopeA[i * N + k] * R[k * N + j] * half;
            for (size_t w = 0; w < W; w++) target[w] = std::exp(Cx(0.0, omega[w] * tau)) * miss[w][ij];
            if (!fit(target, scale, false, slope, &a)) return false;
            apply(line->WI, ij, a);
        }
    *left = 0.0;
    for (bool shunt : {true, false}) {
        if (!misses(shunt)) return false;
        for (size_t w = 0; w < W; w++) *left = std::max(*left, CLargest(miss[w]) / scale[w]);
    }
    return true;
}

}  // namespace

bool CPLdcRows(int n, const Real* R, const Real* G, Real length, std::vector<Real>* rows) {
    // [V(len); I(len)] = e^(len [[0, -R], [-G, 0]]) [V(0); I(0)], V(len) = V2, I(len) = -I2.
    const int m = 2 * n;
    std::vector<Wide> a(size_t(m * m), 0.0L);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            a[size_t(i * m + n + j)] = -Wide(length) * Wide(R[i * n + j]);
            a[size_t((n + i) * m + j)] = -Wide(length) * Wide(G[i * n + j]);
        }
    const std::vector<Wide> T = Expm(m, a);
    const size_t cols = size_t(4 * n);
    rows->assign(size_t(m) * cols, 0.0);
    for (int i = 0; i < n; i++) {
        std::vector<Wide> near(cols, 0.0L), far(cols, 0.0L);
        near[size_t(n + i)] = 1.0L;      // V2_i
        far[size_t(3 * n + i)] = -1.0L;  // -I2_i
        for (int j = 0; j < n; j++) {
            near[size_t(j)] -= T[size_t(i * m + j)];
            near[size_t(2 * n + j)] -= T[size_t(i * m + n + j)];
            far[size_t(j)] -= T[size_t((n + i) * m + j)];
            far[size_t(2 * n + j)] -= T[size_t((n + i) * m + n + j)];
        }
        for (auto* row : {&near, &far}) {
            Wide largest = 0.0L;
            for (Wide v : *row) largest = std::max(largest, std::fabs(v));
            if (!(largest < 1e30L)) return false;
            const size_t at = size_t(row == &near ? i : n + i) * cols;
            for (size_t k = 0; k < cols; k++) (*rows)[at + k] = Real((*row)[k] / largest);
        }
    }
    return true;
}

void CPLconstants(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                  Real length, sCPLline* line, Real* taul, const char* name) {
    const size_t N = size_t(n), nn = N * N;
    const char* who = name ? name : "the line";
    line->exceeds = 0;
    for (Real& r : line->ratio) r = 0.0;

    // The modes of the lossless line.
    Matrix c{}, e{}, l{};
    for (size_t k = 0; k < nn; k++) c[k] = C[k], l[k] = L[k];
    Real mu[kMax];
    CPLdiag(n, c, mu, e);
    for (int k = 0; k < n; k++)
        if (!(mu[k] > 0.0)) {
            SpiceError("The capacitance matrix of the multiconductor system is not positive "
                       "definite.");
            return;
        }
    const Matrix ch = CPLroot(n, mu, e, 1), chi = CPLroot(n, mu, e, -1);
    Matrix m = CPLproduct(n, ch, CPLproduct(n, l, ch)), q{};
    Real d[kMax];
    CPLdiag(n, m, d, q);
    for (int k = 0; k < n; k++)
        if (!(d[k] > 0.0)) {
            SpiceError("A mode frequency is not positive.");
            return;
        }
    // Modes of one speed leave their basis free: it is turned so that the modal R (or, where
    // R leaves it free too, the modal G) of each group of one speed is diagonal, so that the
    // modes carry the line's losses apart wherever they can.
    {
        const Matrix t0 = CPLproduct(n, ch, q), v0 = CPLproduct(n, chi, q);
        Real dmax = 0.0;
        for (int k = 0; k < n; k++) dmax = std::max(dmax, d[k]);
        std::vector<int> done(size_t(n), 0);
        for (int a = 0; a < n; a++) {
            if (done[size_t(a)]) continue;
            std::vector<int> group;
            for (int b = a; b < n; b++)
                if (!done[size_t(b)] && std::fabs(d[b] - d[a]) <= 1e-6 * dmax) {
                    group.push_back(b);
                    done[size_t(b)] = 1;
                }
            const int gsz = int(group.size());
            if (gsz < 2) continue;
            auto block = [&](const Real* M, const Matrix& t, Matrix* out, Real* off, Real* diag) {
                *off = 0.0;
                *diag = 0.0;
                for (int x = 0; x < gsz; x++)
                    for (int y = 0; y < gsz; y++) {
                        Real v = 0.0;
                        for (int i = 0; i < n; i++)
                            for (int j = 0; j < n; j++)
                                v += t[size_t(i * n + group[size_t(x)])] * M[i * n + j] *
                                     t[size_t(j * n + group[size_t(y)])];
                        (*out)[size_t(x * gsz + y)] = v;
                        if (x == y)
                            *diag = std::max(*diag, std::fabs(v));
                        else
                            *off = std::max(*off, std::fabs(v));
                    }
            };
            Matrix b{}, rot{};
            Real off = 0.0, diag = 0.0, ev[kMax];
            block(R, t0, &b, &off, &diag);
            if (!(off > 1e-12 * diag)) block(G, v0, &b, &off, &diag);
            if (!(off > 1e-12 * diag)) continue;
            CPLdiag(gsz, b, ev, rot);
            Matrix turned = q;
            for (int i = 0; i < n; i++)
                for (int x = 0; x < gsz; x++) {
                    Real v = 0.0;
                    for (int y = 0; y < gsz; y++)
                        v += q[size_t(i * n + group[size_t(y)])] * rot[size_t(y * gsz + x)];
                    turned[size_t(i * n + group[size_t(x)])] = v;
                }
            q = turned;
        }
    }
    const Matrix tv = CPLproduct(n, chi, q), ti = CPLproduct(n, ch, q);
    Real rm[kMax], gm[kMax];
    Real T0 = 0.0, Tmax = 0.0;
    // What the modes leave out: the largest off-diagonal entry of the modal R and G, relative
    // to their diagonals.
    Real coupling = 0.0;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) {
            if (a == b) continue;
            Real r = 0.0, g = 0.0, ra = 0.0, rb = 0.0, ga = 0.0, gb = 0.0;
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    const Real ti_a = ti[size_t(i * n + a)], ti_b = ti[size_t(i * n + b)];
                    const Real tv_a = tv[size_t(i * n + a)], tv_b = tv[size_t(i * n + b)];
                    r += ti_a * R[i * n + j] * ti[size_t(j * n + b)];
                    ra += ti_a * R[i * n + j] * ti[size_t(j * n + a)];
                    rb += ti_b * R[i * n + j] * ti[size_t(j * n + b)];
                    g += tv_a * G[i * n + j] * tv[size_t(j * n + b)];
                    ga += tv_a * G[i * n + j] * tv[size_t(j * n + a)];
                    gb += tv_b * G[i * n + j] * tv[size_t(j * n + b)];
                }
            if (ra * rb > 0.0) coupling = std::max(coupling, std::fabs(r) / std::sqrt(ra * rb));
            if (ga * gb > 0.0) coupling = std::max(coupling, std::fabs(g) / std::sqrt(ga * gb));
        }
    // Without shunt loss, what the modes leave out of R goes in series at the ends, half at
    // each: D = Tv offdiag(Ti^T R Ti) Tv^T length / 2, where the ends' impedance at high
    // frequency (Tv diag(sqrt d) Tv^T) with D stays positive definite; elsewhere the settling
    // term takes the line to its DC.
    bool shunt = false;
    for (size_t k = 0; k < nn; k++) shunt = shunt || G[k] != 0.0;
    line->series.clear();
    if (!shunt && coupling >= kUncoupled) {
        Matrix rm{};
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++) {
                if (a == b) continue;
                Real v = 0.0;
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++)
                        v += ti[size_t(i * n + a)] * R[i * n + j] * ti[size_t(j * n + b)];
                rm[size_t(a * n + b)] = v;
            }
        std::vector<Real> series(nn, 0.0);
        Matrix z{};
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                Real v = 0.0, w = 0.0;
                for (int a = 0; a < n; a++) {
                    w += tv[size_t(i * n + a)] * std::sqrt(d[a]) * tv[size_t(j * n + a)];
                    for (int b = 0; b < n; b++)
                        v += tv[size_t(i * n + a)] * rm[size_t(a * n + b)] * tv[size_t(j * n + b)];
                }
                series[size_t(i * n + j)] = 0.5 * length * v;
                z[size_t(i * n + j)] = w + 0.5 * length * v;
            }
        Real ev[kMax];
        Matrix v{};
        CPLdiag(n, z, ev, v);
        bool positive = true;
        for (int k = 0; k < n; k++) positive = positive && ev[k] > 0.0;
        if (positive) {
            line->series = series;
            coupling = 0.0;
        }
    }
    for (int k = 0; k < n; k++) {
        Real r = 0.0, g = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                r += ti[size_t(i * n + k)] * R[i * n + j] * ti[size_t(j * n + k)];
                g += tv[size_t(i * n + k)] * G[i * n + j] * tv[size_t(j * n + k)];
            }
        rm[k] = std::max(r, Real(0.0));
        gm[k] = std::max(g, Real(0.0));
        const Real tau = length * std::sqrt(d[k]);
        taul[k] = tau * 1e12;
        T0 = k ? std::min(T0, tau) : tau;
        Tmax = std::max(Tmax, tau);
    }
    if (!(T0 >= 1e-18) || !std::isfinite(Tmax)) {
        SpiceError("CPL: %s: its fastest mode's delay of %g s is too short to follow (the "
                   "line needs at least 1e-18 s)",
                   who, double(T0));
        return;
    }

    const size_t cols = 4 * N, rowsN = 2 * N;
    std::vector<Real> X;
    if (!CPLdcRows(n, R, G, length, &X)) {
        SpiceError("CPL: %s: the line's DC transfer cannot be formed: it is too long for its "
                   "loss", who);
        return;
    }
    // The poles: four to a decade, from below the slowest loss corner (r / l or g / c of a
    // mode) or where the line is electrically short, to a decade above 1 / T0 and the
    // fastest corner.
    sCPLcorners corners;
    for (int k = 0; k < n; k++) {
        corners.Add(rm[k] / d[k]);
        corners.Add(gm[k]);
    }
    corners.Close(T0);
    const Real slow = corners.slow, fast = corners.fast;
    const Real top = std::max(Real(10.0) / T0, Real(10.0) * fast);
    // |gamma length|^2 of the mode with the most loss and delay, growing with omega.
    auto electrical = [&](Real omega) {
        Real u2 = 0.0;
        for (int k = 0; k < n; k++) {
            const Cx s(0.0, omega);
            u2 = std::max(u2, std::abs((rm[k] + s * d[k]) * (gm[k] + s)) * length * length);
        }
        return u2;
    };
    const Real shortBelow = CPLshortBelow(top, kShortLine, electrical);
    // Without shunt loss, where the line is electrically short (|gamma length|^2 below 1) the
    // fits' two-port is held to the line's of resistance `held` with the poles below half that
    // frequency, where that keeps the line's energy and its DC resistance.
    // Where that leaves the two-port more than kHoldMiss off (conductors of very different
    // loss, electrically short up to frequencies far apart: a 1 ohm/m conductor beside ones of
    // 124 and 309 ohm/m stood 9.4e-5 of its drive off its DC after 400 round trips), the hold
    // is made again from the fits as they were, with poles between the slow ones and the
    // residues moved up to four times that frequency, and taken where it misses less.
    auto holdShortBand = [&](sCPLline* fits, const Real* delays, const Real* held) {
        const Real band = CPLshortBelow(top, 1.0, electrical);
        const sCPLline before = *fits;
        // One hold from the fits as they were, taken where it misses less than `bound`.
        auto hold = [&](bool wider, Real bound, Real* left) {
            sCPLline changed = before;
            if (!HoldShortBand(&changed, n, delays, held, L, G, C, length, band,
                               (wider ? 4.0 : 0.5) * band, wider, left) ||
                !(*left < bound) || !HoldsEnergy(changed, n) ||
                DcResistanceMiss(changed, n, delays, held, length) > kDcMiss)
                return false;
            *fits = std::move(changed);
            return true;
        };
        Real left = 0.0, again = 0.0;
        if (hold(false, std::numeric_limits<Real>::infinity(), &left) && left > kHoldMiss)
            hold(true, left, &again);
    };
    // Without shunt loss the fits along the frequency variable follow the line more closely,
    // and settle where its whole resistance matrix puts it: they are taken where they hold the
    // line's energy.
    if (!shunt) {
        sCPLline along;
        Real delays[kMax];
        const bool formed = CPLfrequencyFit(n, R, L, G, C, length, &along, delays);
        if (formed && HoldsEnergy(along, n) &&
            DcResistanceMiss(along, n, delays, R, length) <= kDcMiss) {
            holdShortBand(&along, delays, R);
            line->poles = along.poles;
            line->parts = along.parts;
            line->Y = along.Y;
            line->WV = along.WV;
            line->WI = along.WI;
            for (int k = 0; k < n; k++) taul[k] = delays[k];
            line->settle.assign(rowsN * cols, 0.0);
            line->settlePole = 0.0;
            line->series.clear();
            line->dc = X;
            return;
        }
    }

    Real gFloor = 0.0;
    for (int k = 0; k < n; k++)
        if (gm[k] > 0.0) gFloor = gFloor > 0.0 ? std::min(gFloor, 0.1 * gm[k]) : 0.1 * gm[k];
    // Where every mode has shunt loss its functions level off towards DC, and where the line
    // is electrically short its ends' equations need only its DC two-port, which the settling
    // term holds: poles there would add only slow tails, which the fits' small misses leave
    // uncancelled (a 5 cm line of six conductors stood 2e-3 of its drive off its DC after 400
    // round trips). The poles then reach below the slowest corner only down to where the line
    // becomes short.
    bool everyShunt = true;
    for (int k = 0; k < n; k++) everyShunt = everyShunt && gm[k] > 0.0;
    const Real belowCorners = everyShunt ? std::max(Real(0.5) * slow, shortBelow) : Real(0.5) * slow;
    const Real firstBottom = std::min({std::max({Real(1e-8) / T0, shortBelow, gFloor}),
                                        belowCorners, top / 100.0});
    // Where the slowest pole is too fast for a mode's slope at DC (its weights cannot add up
    // to it), the poles reach a decade further down, a few times at most.
    Real bottom = firstBottom;
    int count = 0, parts = 0;
    std::vector<Real> poles, omega;
    Real yInf = 0.0;
    for (int attempt = 0;; attempt++) {
        bool held = true;
        constexpr Real kPerDecade = 4.0;
        count = int(std::ceil(kPerDecade * std::log10(top / bottom))) + 1;
        parts = (count + 2) / 3;
        count = 3 * parts;
        poles.clear();
        for (int k = 0; k < count; k++)
            poles.push_back(bottom * std::pow(top / bottom, Real(k) / Real(count - 1)));
        line->poles.clear();
        for (Real p : poles) line->poles.push_back(-p);
        omega.clear();
        const Real step = std::pow(Real(10.0), Real(-1.0) / 8.0);
        for (Real w = 10.0 * top; w >= 3.0 * bottom; w *= step) omega.push_back(w);

        line->parts = parts;
        const size_t terms = nn * N;
        line->Y.assign(terms * size_t(parts), sCPLterm{});
        line->WV.assign(terms * size_t(parts), sCPLterm{});
        line->WI.assign(terms * size_t(parts), sCPLterm{});
        // One function into the terms of cell `at` of `out`, times the factor f.
        auto put = [&](std::vector<sCPLterm>& out, size_t at, Real f, Real gain,
                       const std::vector<Real>& a) {
            for (int p = 0; p < parts; p++) {
                sCPLterm& t = out[at * size_t(parts) + size_t(p)];
                if (!t.present) t = sCPLterm{}, t.present = 1;
                if (p == 0) t.gain += f * gain;
                for (int k = 0; k < 3; k++) {
                    const size_t at3 = size_t(3 * p + k);
                    t.x[k] = -poles[at3];
                    t.c[k] += f * a[at3] * poles[at3];
                }
            }
        };
        yInf = 0.0;
        for (int k = 0; k < n; k++) {
            const Real r = rm[k], g = gm[k], lk = d[k], root = std::sqrt(lk);
            Samples yc, p, wv;
            yc.Finf = 1.0 / root;
            yc.F0 = r > 0.0 ? std::sqrt(g / r) : yc.Finf;
            p.Finf = std::exp(-length * (r / root + g * root) / 2.0);
            p.F0 = std::exp(-length * std::sqrt(r * g));
            wv.Finf = yc.Finf * p.Finf;
            wv.F0 = yc.F0 * p.F0;
            for (Real w : omega) {
                const Cx s(0.0, w);
                const Cx y = std::sqrt((g + s) / (r + s * lk));
                // gamma - s sqrt(l) = s sqrt(l) u / (sqrt(1 + u) + 1), (1 + u) = (1 + r / (s l))
                // (1 + g / s).
                const Cx u = r / (s * lk) + g / s + r * g / (s * s * lk);
                const Cx ex = s * root * u / (std::sqrt(Real(1.0) + u) + Real(1.0));
                const Cx pw = std::exp(-length * ex);
                yc.F.push_back(y);
                p.F.push_back(pw);
                wv.F.push_back(y * pw);
                // Where the line is electrically short its ends' equations hang on 1 - P (with the
                // delay), about gamma length: the propagation's error counts against that, down
                // to 1e-4, so that the slow terms that cancel in the line's own functions cancel
                // in the fits too.
                p.scale.push_back(
                    std::min(std::max(length * std::abs(s * root + ex), Real(1e-4)), Real(1.0)));
            }
            // Each fit holds its DC value exactly. Without shunt loss the functions vanish at DC
            // (the propagation tends to 1) and the mode's resistance lies in their slopes there:
            // the difference of the two ends' equations gives V1 - V2 = -2 P'(0) / (Yc'(0) +
            // (Yc P)'(0)) I1, P'(0) with the delay's -tau, so the propagation is fitted with its
            // slope held to r length times the admittances' mean slope, less tau, and then set to
            // it exactly.
            std::vector<Real> ay, ap, av;
            auto slopeOf = [&](const std::vector<Real>& a) {
                Real s = 0.0;
                for (size_t q = 0; q < a.size(); q++) s += a[q] / poles[q];
                return s;
            };
            auto pinDc = [&](const Samples& f, std::vector<Real>& a) {
                Real sum = 0.0;
                for (Real v : a) sum += v;
                if (sum == 0.0) return f.F0 == f.Finf;
                for (Real& v : a) v *= (f.F0 - f.Finf) / sum;
                return true;
            };
            bool fitted = FitScalar(poles, omega, yc, &ay) && FitScalar(poles, omega, wv, &av) &&
                          pinDc(yc, ay) && pinDc(wv, av);
            const bool openMode = !(g > 0.0);
            Real slope = 0.0;
            if (fitted && openMode) {
                slope = -r * length * (slopeOf(ay) + slopeOf(av)) / 2.0 - length * root;
                fitted = FitScalar(poles, omega, p, &ap, &slope);
            } else if (fitted) {
                // With shunt loss the propagation's slope at DC comes from below the mode's
                // corners (r / l and g), where its diffusion delays it by length (gamma'(0) -
                // sqrt(l)). Where both corners lie below the slowest pole the fit cannot follow
                // that, and what slope it takes there is an artefact of where its slowest poles
                // lie, which puts a slow real root into the ends' equations (a 5 cm pair of 196
                // and 1.1 ohm/m stood 1 % of its drive off its ladder for 100 ns, at 1.2e-6 of
                // it off its DC after 400 round trips, in a tail of 2e7 1/s). There the fit is
                // asked for no slope at DC, weighted as its DC value: below the slowest pole its
                // phase is the mode's delay.
                const Real none = 0.0;
                const bool flat = bottom > std::max(r / lk, g);
                fitted = FitScalar(poles, omega, p, &ap, flat ? &none : nullptr);
            }
            fitted = fitted && pinDc(p, ap);
            if (fitted && openMode) {
                // The slowest and the fastest half of the poles scaled apart, so that the DC value
                // and the slope both hold; where that would turn a sign, what the fit leaves of the
                // slope is made up by moving weight between poles, which keeps DC and every
                // weight's sign.
                const size_t half = poles.size() / 2;
                Real l0 = 0.0, l1 = 0.0, h0 = 0.0, h1 = 0.0;
                for (size_t q = 0; q < poles.size(); q++) {
                    (q < half ? l0 : h0) += ap[q];
                    (q < half ? l1 : h1) += ap[q] / poles[q];
                }
                const Real dcTarget = p.F0 - p.Finf, det = l0 * h1 - l1 * h0;
                const Real alpha = det != 0.0 ? (dcTarget * h1 - slope * h0) / det : -1.0;
                const Real beta = det != 0.0 ? (l0 * slope - l1 * dcTarget) / det : -1.0;
                if (alpha > 0.0 && beta > 0.0 && std::isfinite(alpha) && std::isfinite(beta)) {
                    for (size_t q = 0; q < poles.size(); q++) ap[q] *= q < half ? alpha : beta;
                } else {
                    // Too little slope: weight moves from the slowest poles up to the slowest of
                    // all; too much: from each pole to the next faster one, from the slowest on.
                    Real miss = slope - slopeOf(ap);
                    const size_t K = poles.size();
                    if (miss > 0.0) {
                        for (size_t hi = 1; hi < K && miss > 0.0; hi++) {
                            const Real per = 1.0 / poles[0] - 1.0 / poles[hi];
                            const Real delta = std::min(ap[hi], miss / per);
                            ap[hi] -= delta;
                            ap[0] += delta;
                            miss -= delta * per;
                        }
                    } else {
                        for (size_t lo = 0; lo + 1 < K && miss < 0.0; lo++) {
                            const Real per = 1.0 / poles[lo] - 1.0 / poles[lo + 1];
                            const Real delta = std::min(ap[lo], -miss / per);
                            ap[lo] -= delta;
                            ap[lo + 1] += delta;
                            miss += delta * per;
                        }
                    }
                }
            }
            if (openMode && !(std::fabs(slope - slopeOf(ap)) <= 1e-12 * std::fabs(slope)))
                held = false;
            if (!fitted) {
                SpiceError("CPL: %s: the line's functions cannot be fitted", who);
                return;
            }
            // An admittance that rises towards high frequencies keeps a real part of at least its
            // DC value, and a propagation stays within its DC gain: both held to their limits.
            Real sum = 0.0;
            for (Real v : ay) sum += v;
            if (yc.Finf + sum < 0.0)
                for (Real& v : ay) v *= yc.Finf / -sum;
            sum = 0.0;
            for (Real v : ap) sum += v;
            if (p.Finf + sum > p.F0)
                for (Real& v : ap) v *= (p.F0 - p.Finf) / sum;
            Real largest = 0.0;
            for (size_t ij = 0; ij < nn; ij++)
                largest = std::max(largest, std::fabs(ti[size_t((ij / N) * N + size_t(k))]));
            for (size_t i = 0; i < N; i++)
                for (size_t j = 0; j < N; j++) {
                    const Real fy = ti[i * N + size_t(k)] * ti[j * N + size_t(k)];
                    const Real fp = ti[i * N + size_t(k)] * tv[j * N + size_t(k)];
                    const size_t at = size_t(k) * nn + i * N + j;
                    if (std::fabs(fy) > 1e-14 * largest * largest) {
                        put(line->Y, i * N + j, fy, yc.Finf, ay);
                        put(line->WV, at, fy, wv.Finf, av);
                    }
                    if (std::fabs(fp) > 1e-14) put(line->WI, at, fp, p.Finf, ap);
                }
            for (size_t i = 0; i < N; i++)
                yInf = std::max(yInf, ti[i * N + size_t(k)] * ti[i * N + size_t(k)] / root);
        }
        if (held || attempt == 4) break;
        bottom /= 10.0;
    }
    if (!shunt) {
        // The resistance the modes hold, Tv diag(rm) Tv^T: what they leave of R is in series at
        // the ends or in the settling term.
        std::vector<Real> Rm(nn, 0.0);
        for (size_t i = 0; i < N; i++)
            for (size_t j = 0; j < N; j++)
                for (int k = 0; k < n; k++)
                    Rm[i * N + j] += tv[i * N + size_t(k)] * rm[k] * tv[j * N + size_t(k)];
        holdShortBand(line, taul, Rm.data());
    }

    // The DC of the line, exactly: its two-port rows X (2 n by 4 n over V1, V2, I1, I2) and
    // the fitted terms' own rows at DC, E0. The load adds to its branch equations a term of
    // one pole a that tends to (W X - E0) x, W = E0 X^+ + [[kappa, 0], [0, 0]]: at DC the
    // equations are W X x = 0, the line's own DC whatever the fits leave there, and above a
    // the term fades. kappa, an admittance, makes W regular where E0 is not (without shunt
    // loss E0 says only I1 + I2 = 0).
    std::vector<Wide> E0(rowsN * cols, 0.0L);
    for (size_t i = 0; i < N; i++) {
        E0[i * cols + 2 * N + i] = -1.0L;
        E0[(N + i) * cols + 3 * N + i] = -1.0L;
        for (size_t j = 0; j < N; j++) {
            const Wide y0 = TermsAt(&line->Y[(i * N + j) * size_t(parts)], parts, 0.0).real();
            E0[i * cols + j] += y0;
            E0[(N + i) * cols + N + j] += y0;
            for (size_t k = 0; k < N; k++) {
                const size_t at = (k * nn + i * N + j) * size_t(parts);
                const Wide v0 = TermsAt(&line->WV[at], parts, 0.0).real();
                const Wide i0 = TermsAt(&line->WI[at], parts, 0.0).real();
                E0[i * cols + N + j] -= v0;
                E0[i * cols + 3 * N + j] -= i0;
                E0[(N + i) * cols + j] -= v0;
                E0[(N + i) * cols + 2 * N + j] -= i0;
            }
        }
    }
    std::vector<Wide> xxt(rowsN * rowsN, 0.0L), inv;
    for (size_t i = 0; i < rowsN; i++)
        for (size_t j = 0; j < rowsN; j++)
            for (size_t k = 0; k < cols; k++)
                xxt[i * rowsN + j] += Wide(X[i * cols + k]) * Wide(X[j * cols + k]);
    if (!InvertWide(int(rowsN), xxt, &inv)) {
        SpiceError("CPL: %s: the line's DC transfer cannot be formed: it is too long for its "
                   "loss", who);
        return;
    }
    // W = E0 X^T (X X^T)^-1 + kappa on the near rows' own block.
    std::vector<Wide> ex(rowsN * rowsN, 0.0L), W(rowsN * rowsN, 0.0L);
    for (size_t i = 0; i < rowsN; i++)
        for (size_t j = 0; j < rowsN; j++)
            for (size_t k = 0; k < cols; k++) ex[i * rowsN + j] += E0[i * cols + k] * Wide(X[j * cols + k]);
    for (size_t i = 0; i < rowsN; i++)
        for (size_t j = 0; j < rowsN; j++)
            for (size_t k = 0; k < rowsN; k++) W[i * rowsN + j] += ex[i * rowsN + k] * inv[k * rowsN + j];
    // Where every mode has shunt loss, E0 is regular and its own DC lies near the line's:
    // W = E0 X^+ needs no kappa, and what is left of the term is small, taken at the rate of
    // the longest delay.
    const Real settlePole = everyShunt ? 1.0 / Tmax : bottom;
    const Wide kappa = everyShunt ? 0.0L
                                  : -kSettleGain *
                                        std::min(1.0L, Wide(kSettleBend) /
                                                           (Wide(settlePole) * Wide(Tmax))) *
                                        Wide(yInf);
    for (size_t i = 0; i < N; i++) W[i * rowsN + i] += kappa;
    line->settle.assign(rowsN * cols, 0.0);
    for (size_t i = 0; i < rowsN; i++)
        for (size_t k = 0; k < cols; k++) {
            Wide s = -E0[i * cols + k];
            for (size_t j = 0; j < rowsN; j++) s += W[i * rowsN + j] * Wide(X[j * cols + k]);
            line->settle[i * cols + k] = coupling < kUncoupled ? 0.0 : Real(s);
        }
    line->settlePole = coupling < kUncoupled ? 0.0 : settlePole;
    line->dc = X;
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
    t->CPLpairPtrs = static_cast<Real**>(std::calloc(size_t(8 * n * n), sizeof(Real*)));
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
            Real** pair = t->CPLpairPtrs + 8 * (k * n + j);
            const int pj = t->CPLposNodes[j], qj = t->CPLnegNodes[j];
            pair[0] = spGetElement(matrix, b1, pj);
            pair[1] = spGetElement(matrix, b2, qj);
            pair[2] = spGetElement(matrix, b1, qj);
            pair[3] = spGetElement(matrix, b2, pj);
            pair[4] = spGetElement(matrix, b1, t->CPLbranch2[j]);
            pair[5] = spGetElement(matrix, b2, t->CPLbranch1[j]);
            // The couplings of one end's currents among themselves: a conductor's own are
            // there already; those between conductors only where the line needs them.
            pair[6] = j == k ? own[0] : nullptr;
            pair[7] = j == k ? own[1] : nullptr;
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
    // The resistances as given, kept for the AC, where the line's own functions serve.
    if (!m->CPLrGiven) {
        m->CPLrGiven = static_cast<Real*>(std::malloc(size_t(m->CPLnr) * sizeof(Real)));
        if (!m->CPLrGiven) {
            SpiceError("CPL: %s: out of memory", Cap(t->GENname));
            return false;
        }
        std::copy(m->CPLr, m->CPLr + m->CPLnr, m->CPLrGiven);
    }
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
    // A resistance or conductance matrix with a negative eigenvalue describes an active line.
    for (auto [matrixOf, key] : {std::pair{&R, "resistance"}, {&G, "conductance"}}) {
        Matrix a{}, v{};
        Real e[kMax];
        for (int k = 0; k < n * n; k++) a[size_t(k)] = (*matrixOf)[size_t(k)];
        CPLdiag(n, a, e, v);
        Real most = 0.0, least = 0.0;
        for (int k = 0; k < n; k++) most = std::max(most, std::fabs(e[k])), least = std::min(least, e[k]);
        if (least < -1e-9 * most) {
            SpiceError("CPL: %s: the %s matrix of model \"%s\" has a negative eigenvalue "
                       "(%g): the line would give energy",
                       Cap(t->GENname), key, m->GENmodName, double(least));
            return false;
        }
    }
    CPLconstants(n, R.data(), L.data(), G.data(), C.data(), length, &s.primary, s.taul,
                 Cap(t->GENname));
    if (s.primary.dc.empty()) return false;
    // Shunt loss couples the far ends' currents into the near ends' DC equations, and the
    // settling term takes every end value.
    bool couples = false;
    for (Real v : G) couples = couples || v != 0.0;
    for (Real v : s.primary.settle) couples = couples || v != 0.0;
    couples = couples || !s.primary.series.empty();
    if (couples)
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++) {
                if (j == k) continue;
                Real** pair = t->CPLpairPtrs + 8 * (k * n + j);
                pair[6] = spGetElement(matrix, t->CPLbranch1[k], t->CPLbranch1[j]);
                pair[7] = spGetElement(matrix, t->CPLbranch2[k], t->CPLbranch2[j]);
            }
    // The AC's matrices: each conductor's resistance as the DC load has it, the mutual ones
    // as given (the floor keeps the fitted terms from a lossless limit, and a raised zero
    // would couple the conductors through a resistance they do not share).
    std::vector<Real> given(size_t(n * n), 0.0);
    Unpack(n, m->CPLrGiven, given.data());
    for (int i = 0; i < n; i++) given[size_t(i * n + i)] = R[size_t(i * n + i)];
    for (auto [to, from] : {std::pair{&s.R, &given}, {&s.L, &L}, {&s.G, &G}, {&s.C, &C}}) {
        *to = *from;
        for (Real& v : *to) v *= length;
    }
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
        for (Real** v : {&m->CPLr, &m->CPLl, &m->CPLc, &m->CPLg, &m->CPLrGiven}) {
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
