// Coupled lines: the fits of the modes' functions along the frequency variable, with modal
// matrices that follow it (polynomials through their samples) and per entry fits by real poles.
// The set-up takes them where they hold their energy and falls back on the fits of one modal
// transformation elsewhere.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace SPICE_NS {

namespace {

// What stops a fit along the frequency variable: the set-up then takes the other fits.
struct FitRefused {};
[[noreturn]] void Refuse(const char*, ...) { throw FitRefused{}; }


constexpr int kSamples = 8;   // points of z, and coefficients of the fitted polynomials
constexpr int kMax = kCPLmaxConductors;
// The squared electrical length below which the fits have no poles (see CPLconstants).
constexpr double kShortLine = 0.1;

using Matrix = std::array<Real, kMax * kMax>;
using Poly = std::array<Real, kSamples>;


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
                    Refuse("Error in routine POLINT");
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

// The least-squares solution of m-by-k systems a x = b (row by row, m >= k) by Householder
// reflections, the matrix factored once for any number of right-hand sides.
struct LeastSquares {
    int m = 0, k = 0;
    std::vector<Real> a, head, norm;  // the reflectors below the diagonal, R above it
    bool ok = false;

    LeastSquares(int rows, int columns, std::vector<Real> matrix)
        : m(rows), k(columns), a(std::move(matrix)), head(size_t(columns)), norm(size_t(columns)) {
        auto A = [&](int i, int j) -> Real& { return a[size_t(i) * size_t(k) + size_t(j)]; };
        for (int c = 0; c < k; c++) {
            Real size = 0.0;
            for (int i = c; i < m; i++) size += A(i, c) * A(i, c);
            size = std::sqrt(size);
            if (!(size > 0.0)) return;
            const Real alpha = A(c, c) > 0.0 ? -size : size;
            A(c, c) -= alpha;
            Real vv = 0.0;
            for (int i = c; i < m; i++) vv += A(i, c) * A(i, c);
            for (int j = c + 1; j < k; j++) {
                Real dot = 0.0;
                for (int i = c; i < m; i++) dot += A(i, c) * A(i, j);
                const Real f = 2.0 * dot / vv;
                for (int i = c; i < m; i++) A(i, j) -= f * A(i, c);
            }
            head[size_t(c)] = A(c, c);
            norm[size_t(c)] = vv;
            A(c, c) = alpha;
        }
        ok = true;
    }

    // False when the matrix was singular or the solution is not finite.
    bool Solve(std::vector<Real> b, Real* x) const {
        if (!ok) return false;
        auto A = [&](int i, int j) { return a[size_t(i) * size_t(k) + size_t(j)]; };
        for (int c = 0; c < k; c++) {
            Real dot = head[size_t(c)] * b[size_t(c)];
            for (int i = c + 1; i < m; i++) dot += A(i, c) * b[size_t(i)];
            const Real f = 2.0 * dot / norm[size_t(c)];
            b[size_t(c)] -= f * head[size_t(c)];
            for (int i = c + 1; i < m; i++) b[size_t(i)] -= f * A(i, c);
        }
        for (int c = k - 1; c >= 0; c--) {
            Real s = b[size_t(c)];
            for (int j = c + 1; j < k; j++) s -= A(c, j) * x[j];
            x[c] = s / A(c, c);
            if (!std::isfinite(x[c])) return false;
        }
        return true;
    }
};

// The samples of one mode's functions on the j omega axis, their weights, and the poles
// they share.
struct PoleFit {
    std::vector<Real> omega;   // sample angular frequencies on the j omega axis, decreasing
    std::vector<Real> weight;  // per sample
    std::vector<Real> poles;   // p_k > 0: the terms p_k / (s + p_k), increasing
};

// The weights a_k of functions F(s) = g + sum a_k p_k / (s + p_k) that fit their samples in
// the weighted least squares, exactly at DC (the value dc) and, with `slope`, with that
// derivative at s = 0 (-sum a_k / p_k). The constraints take the place of the weights of the
// slowest poles: a_0 = u0 + sum_k e0_k a_k and a_1 = u1 + sum_k e1_k a_k over the others, with
// the constraints' rows scaled by the slowest pole, sum a_k = dc - g and sum (p_0 / p_k) a_k =
// -p_0 slope. The system depends on the samples' weights and the constraints' count only.
struct FitSystem {
    const PoleFit& fit;
    int K, r, free;
    std::vector<Real> e0, e1;
    LeastSquares lsq;

    static std::vector<Real> Matrix(const PoleFit& fit, int r, const std::vector<Real>& e0,
                                    const std::vector<Real>& e1) {
        using Cx = std::complex<Real>;
        const int K = int(fit.poles.size()), free = K - r;
        const size_t N = fit.omega.size();
        std::vector<Real> A(2 * N * size_t(std::max(free, 0)));
        for (size_t i = 0; i < N; i++) {
            const Cx s(0.0, fit.omega[i]);
            const Real w = fit.weight[i];
            auto phi = [&](int k) { return fit.poles[size_t(k)] / (s + fit.poles[size_t(k)]); };
            const Cx f0 = phi(0), f1 = r == 2 ? phi(1) : Cx(0.0);
            for (int k = r; k < K; k++) {
                const Cx v = w * (phi(k) + f0 * e0[size_t(k)] + f1 * e1[size_t(k)]);
                A[2 * i * size_t(free) + size_t(k - r)] = v.real();
                A[(2 * i + 1) * size_t(free) + size_t(k - r)] = v.imag();
            }
        }
        return A;
    }
    static std::vector<Real> Eliminated(const PoleFit& fit, int r, int row) {
        const int K = int(fit.poles.size());
        std::vector<Real> e(size_t(K), 0.0);
        if (r == 1) {
            if (row == 0)
                for (int k = 1; k < K; k++) e[size_t(k)] = -1.0;
            return e;
        }
        // [1 1; 1 q1] [a0; a1] = [d0 - sum a_k; d1 - sum q_k a_k], q_k = p0 / p_k.
        const Real q1 = fit.poles[0] / fit.poles[1], det = q1 - 1.0;
        for (int k = 2; k < K; k++) {
            const Real q = fit.poles[0] / fit.poles[size_t(k)];
            e[size_t(k)] = row == 0 ? (q - q1) / det : (1.0 - q) / det;
        }
        return e;
    }

    FitSystem(const PoleFit& f, bool sloped)
        : fit(f), K(int(f.poles.size())), r(sloped ? 2 : 1), free(K - r),
          e0(Eliminated(f, r, 0)), e1(Eliminated(f, r, 1)),
          lsq(2 * int(f.omega.size()), std::max(K - r, 0), Matrix(f, r, e0, e1)) {}

    // False when the system is singular.
    bool Solve(const std::complex<Real>* F, Real g, Real dc, Real slope,
               std::vector<Real>* a) const {
        using Cx = std::complex<Real>;
        Real u0 = dc - g, u1 = 0.0;
        if (r == 2) {
            const Real q1 = fit.poles[0] / fit.poles[1], det = q1 - 1.0;
            const Real d0 = dc - g, d1 = -fit.poles[0] * slope;
            u0 = (q1 * d0 - d1) / det;
            u1 = (d1 - d0) / det;
        }
        const size_t N = fit.omega.size();
        std::vector<Real> x(size_t(std::max(free, 0)), 0.0);
        if (free > 0) {
            if (2 * int(N) < free) return false;
            std::vector<Real> b(2 * N);
            for (size_t i = 0; i < N; i++) {
                const Cx s(0.0, fit.omega[i]);
                auto phi = [&](int k) { return fit.poles[size_t(k)] / (s + fit.poles[size_t(k)]); };
                const Cx f0 = phi(0), f1 = r == 2 ? phi(1) : Cx(0.0);
                const Cx rhs = fit.weight[i] * (F[i] - g - f0 * u0 - f1 * u1);
                b[2 * i] = rhs.real();
                b[2 * i + 1] = rhs.imag();
            }
            if (!lsq.Solve(std::move(b), x.data())) return false;
        }
        a->assign(size_t(K), 0.0);
        Real a0 = u0, a1 = u1;
        for (int k = r; k < K; k++) {
            (*a)[size_t(k)] = x[size_t(k - r)];
            a0 += e0[size_t(k)] * x[size_t(k - r)];
            a1 += e1[size_t(k)] * x[size_t(k - r)];
        }
        (*a)[0] = a0;
        if (r == 2) (*a)[1] = a1;
        return true;
    }
};

// The terms of one function from its fitted weights: the gain g on the first, the poles -p_k
// with the residues a_k p_k three to a term.
void Terms(const PoleFit& fit, Real g, const std::vector<Real>& a, sCPLterm* out, int parts) {
    for (int p = 0; p < parts; p++) {
        sCPLterm& t = out[p];
        t = sCPLterm{};
        t.present = 1;
        t.gain = p == 0 ? g : Real(0.0);
        for (int k = 0; k < 3; k++) {
            const size_t at = size_t(3 * p + k);
            t.x[k] = -fit.poles[at];
            t.c[k] = a[at] * fit.poles[at];
        }
    }
}


Matrix Transposed(int n, const Matrix& a) {
    Matrix out{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) out[size_t(i * n + j)] = a[size_t(j * n + i)];
    return out;
}

// The line's matrices, and the scale of the frequency variable: at the sample point f
// (f = sf / s, a length) the shunt admittance is C sf + G f and the series impedance
// L sf + R f, both s / sf times the line's own.
struct Line {
    int n;
    const Real *R, *L, *G, *C;
    Real length;
    Real sf;

    Matrix Shunt(Real f) const {
        Matrix y{};
        for (int k = 0; k < n * n; k++) y[size_t(k)] = C[k] * sf + G[k] * f;
        return y;
    }
    Matrix Series(Real f) const {
        Matrix z{};
        for (int k = 0; k < n * n; k++) z[size_t(k)] = L[k] * sf + R[k] * f;
        return z;
    }
};

// The modes at one sample point: the eigenvalues d of Y^1/2 Z Y^1/2 (the squared
// propagation constants of the modes, in units of sf / s squared) and the voltage-mode
// matrices sv and its inverse sv1, with Z Y = sv diag(d) sv1; both are scaled by the root of
// the smallest eigenvalue of Y.
struct Modes {
    Real d[kMax];
    Matrix sv, sv1;
    Matrix q;  // the eigenvectors of Y^1/2 Z Y^1/2 (columns)
};

// The eigenvalues d and eigenvectors q (columns) of the symmetric m. Given the modes `ref` of
// a nearby point, the decomposition goes on from their vectors (m is turned into their basis
// first), so that modes the rotations cannot tell apart keep the vectors they had. Modes of
// nearly equal constants (within 1e-4) are then taken apart within their own subspace, from
// the block of `split` (m itself, or at z = 0 the change of m with z) less its mean: the
// rotations, which stop at 1e-8 of the largest entry, separate them only where they differ by
// more than that, and a pair split by less (equal speeds in the lossless line, parted by a
// small loss) came out in the vectors of the conductors at one point and in its own at the
// next. A block that differs from a multiple of the identity by rounding only (`noise` and
// less) keeps the vectors it has.
void Decompose(int n, const Matrix& m, const Matrix* ref, const Matrix& split, Real noise,
               Real* d, Matrix& q) {
    Matrix a = m;
    if (ref) {
        a = CPLproduct(n, Transposed(n, *ref), CPLproduct(n, m, *ref));
        Matrix p{};
        CPLdiag(n, a, d, p);
        q = CPLproduct(n, *ref, p);
    } else {
        CPLdiag(n, a, d, q);
    }
    int order[kMax];
    for (int k = 0; k < n; k++) order[k] = k;
    std::sort(order, order + n, [&](int x, int y) { return d[x] < d[y]; });
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n) {
            const Real x = d[order[last]], y = d[order[last + 1]];
            if (std::fabs(y - x) > 1e-4 * std::max(std::fabs(x), std::fabs(y))) break;
            last++;
        }
        const int k = last - first + 1;
        const int* c = order + first;
        first = last + 1;
        if (k < 2) continue;
        // The cluster's block of split, less its mean diagonal.
        Matrix b{};
        Real mean = 0.0, spread = 0.0;
        for (int i = 0; i < k; i++)
            for (int j = 0; j < k; j++) {
                Real s = 0.0;
                for (int r = 0; r < n; r++)
                    for (int t = 0; t < n; t++)
                        s += q[size_t(r * n + c[i])] * split[size_t(r * n + t)] *
                             q[size_t(t * n + c[j])];
                b[size_t(i * k + j)] = s;
            }
        for (int i = 0; i < k; i++) mean += b[size_t(i * k + i)] / Real(k);
        for (int i = 0; i < k; i++) b[size_t(i * k + i)] -= mean;
        for (int i = 0; i < k * k; i++) spread = std::max(spread, std::fabs(b[size_t(i)]));
        if (!(spread > noise)) continue;
        Real e[kMax];
        Matrix p{};
        CPLdiag(k, b, e, p);
        Matrix old = q;
        for (int r = 0; r < n; r++)
            for (int j = 0; j < k; j++) {
                Real s = 0.0;
                for (int i = 0; i < k; i++) s += old[size_t(r * n + c[i])] * p[size_t(i * k + j)];
                q[size_t(r * n + c[j])] = s;
            }
        // The constants of the new vectors, from m.
        for (int j = 0; j < k; j++) {
            Real s = 0.0;
            for (int r = 0; r < n; r++)
                for (int t = 0; t < n; t++)
                    s += q[size_t(r * n + c[j])] * m[size_t(r * n + t)] * q[size_t(t * n + c[j])];
            d[c[j]] = s;
        }
    }
}

// The step of z (f = z length) over which the change of the product is taken at z = 0.
constexpr Real kSplitStep = 1.0 / 16.0;

// False after the run was stopped. `ref` as in Decompose; at f = 0, where the modes of one
// speed have no vectors of their own, they take those they have just above it.
bool LoopZY(const Line& line, Real f, Modes* result, const Matrix* ref = nullptr) {
    const int n = line.n;
    Modes& out = *result;
    Matrix y = line.Shunt(f), e{};
    Real mu[kMax];
    CPLdiag(n, y, mu, e);
    Real m0 = mu[0];
    for (int k = 1; k < n; k++) m0 = std::min(m0, mu[k]);
    if (!(m0 > 0.0)) {
        Refuse("The capacitance matrix of the multiconductor system is not positive "
                   "definite.");
        return false;
    }
    const Matrix y5 = CPLroot(n, mu, e, 1), y51 = CPLroot(n, mu, e, -1);
    const Matrix m = CPLproduct(n, y5, CPLproduct(n, line.Series(f), y5));
    Real scale = 0.0;
    for (int k = 0; k < n; k++) scale = std::max(scale, std::fabs(m[size_t(k * n + k)]));
    if (f == 0.0) {
        // The change of the product over a small step of z.
        const Real df = kSplitStep * line.length;
        Matrix ya = line.Shunt(df), ea{};
        Real mua[kMax];
        CPLdiag(n, ya, mua, ea);
        const Matrix y5a = CPLroot(n, mua, ea, 1);
        Matrix change = CPLproduct(n, y5a, CPLproduct(n, line.Series(df), y5a));
        for (int k = 0; k < n * n; k++) change[size_t(k)] -= m[size_t(k)];
        Decompose(n, m, ref, change, 1e-12 * scale, out.d, out.q);
    } else {
        Decompose(n, m, ref, m, 1e-12 * scale, out.d, out.q);
    }
    const Matrix& q = out.q;
    const Real root = std::sqrt(m0);
    out.sv1 = CPLproduct(n, Transposed(n, q), y5);
    out.sv = CPLproduct(n, y51, q);
    for (int k = 0; k < n * n; k++) {
        out.sv1[size_t(k)] /= root;
        out.sv[size_t(k)] *= root;
    }
    return true;
}

// The current-mode matrix si1 = diag(d)^-1/2 sv1 Z and its inverse si, by Gauss-Jordan
// elimination with partial pivoting. The characteristic admittance is si sv1.
struct CurrentModes {
    Matrix si, si1;
};

// False after the run was stopped.
bool EvalSi(const Line& line, const Modes& md, Real f, CurrentModes* result) {
    const int n = line.n;
    CurrentModes& out = *result;
    for (int k = 0; k < n; k++)
        if (!(md.d[k] > 0.0)) {
            Refuse("A mode frequency is not positive.");
            return false;
        }
    out.si1 = CPLproduct(n, md.sv1, line.Series(f));
    for (int i = 0; i < n; i++) {
        const Real r = std::sqrt(md.d[i]);
        for (int j = 0; j < n; j++) out.si1[size_t(i * n + j)] /= r;
    }
    Real a[kMax][2 * kMax];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            a[i][j] = out.si1[size_t(i * n + j)];
            a[i][n + j] = i == j ? 1.0 : 0.0;
        }
    for (int k = 0; k < n; k++) {
        int pivot = k;
        for (int r = k + 1; r < n; r++)
            if (std::fabs(a[r][k]) > std::fabs(a[pivot][k])) pivot = r;
        if (!(std::fabs(a[pivot][k]) >= 1e-88)) {
            Refuse("Can not choose a pivot in Gaussian_Elimination2()");
            return false;
        }
        if (pivot != k)
            for (int j = 0; j < 2 * n; j++) std::swap(a[k][j], a[pivot][j]);
        const Real inv = 1.0 / a[k][k];
        for (int j = 0; j < 2 * n; j++) a[k][j] *= inv;
        for (int r = 0; r < n; r++) {
            if (r == k || a[r][k] == 0.0) continue;
            const Real factor = a[r][k];
            for (int j = 0; j < 2 * n; j++) a[r][j] -= factor * a[k][j];
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) out.si[size_t(i * n + j)] = a[i][n + j];
    return true;
}

// The exact values of the fitted functions at a point z: the admittance si sv1 and, per
// mode k, the transfers si[i][k] w_k si1[k][j] and si[i][k] w_k sv1[k][j], with w_k the
// mode's propagation without its delay, e^-(sqrt(d_k(z)) - sqrt(d_k(0))) / z.
struct Values {
    std::vector<Real> yc, wi, wv;  // [(k n + i) n + j]
};

// Puts the modes of `now` in the order of those of `before`, a nearby point: each mode of
// `before` takes the eigenvector of `now` of the largest overlap with its own, turned to
// the same side. The decomposition leaves modes of nearly equal constants in either order
// and either sign from one point to the next; the fits follow each mode along its branch.
void Align(int n, Modes& now, const Modes& before) {
    bool taken[kMax] = {};
    int from[kMax];
    Real sign[kMax];
    for (int k = 0; k < n; k++) {
        int best = 0;
        Real overlap = -1.0, dotBest = 1.0;
        for (int c = 0; c < n; c++) {
            if (taken[c]) continue;
            Real dot = 0.0;
            for (int i = 0; i < n; i++)
                dot += before.q[size_t(i * n + k)] * now.q[size_t(i * n + c)];
            if (std::fabs(dot) > overlap) overlap = std::fabs(dot), best = c, dotBest = dot;
        }
        taken[best] = true;
        from[k] = best;
        sign[k] = dotBest < 0.0 ? -1.0 : 1.0;
    }
    const Modes old = now;
    for (int k = 0; k < n; k++) {
        const int c = from[k];
        now.d[k] = old.d[c];
        for (int i = 0; i < n; i++) {
            now.q[size_t(i * n + k)] = sign[k] * old.q[size_t(i * n + c)];
            now.sv[size_t(i * n + k)] = sign[k] * old.sv[size_t(i * n + c)];
            now.sv1[size_t(k * n + i)] = sign[k] * old.sv1[size_t(c * n + i)];
        }
    }
}

// ---- The modes on the j omega axis ---------------------------------------------------------
//
// At z = 1 / (j omega T0) the line's matrices are complex symmetric; their modes are the
// eigenvectors of a complex orthogonal decomposition (Q^T M Q diagonal, Q^T Q = I), found by
// Jacobi rotations with complex angles, each point going on from the vectors of the last.

using Cx = std::complex<Real>;
using CMat = CPLcmatrix;

CMat CTransposed(int n, const CMat& a) {
    CMat out{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) out[size_t(i * n + j)] = a[size_t(j * n + i)];
    return out;
}

// Eigenvalues d and vectors v (columns) of the complex symmetric a (full, overwritten) by
// cyclic Jacobi sweeps until the off-diagonal part is below 1e-14 of the matrix; false when
// a rotation cannot be formed (a defective matrix).
bool CDiag(int n, CMat& a, Cx* d, CMat& v) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) v[size_t(i * n + j)] = i == j ? 1.0 : 0.0;
    Real size = 0.0;
    for (int k = 0; k < n * n; k++) size = std::max(size, std::abs(a[size_t(k)]));
    for (int sweep = 0; sweep < 60; sweep++) {
        Real off = 0.0;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) off = std::max(off, std::abs(a[size_t(p * n + q)]));
        if (!(off > 1e-14 * size)) break;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) {
                const Cx apq = a[size_t(p * n + q)];
                if (std::abs(apq) <= 1e-300) continue;
                const Cx alpha = (a[size_t(p * n + p)] - a[size_t(q * n + q)]) / Real(2.0);
                Cx r = std::sqrt(alpha * alpha + apq * apq);
                if (std::abs(alpha - r) > std::abs(alpha + r)) r = -r;
                if (std::abs(r) == 0.0) return false;
                const Cx c = std::sqrt((alpha + r) / (Real(2.0) * r));
                if (std::abs(c) == 0.0) return false;
                const Cx s = -apq / (Real(2.0) * r * c);
                for (int k = 0; k < n; k++) {
                    const Cx akp = a[size_t(k * n + p)], akq = a[size_t(k * n + q)];
                    a[size_t(k * n + p)] = c * akp - s * akq;
                    a[size_t(k * n + q)] = s * akp + c * akq;
                }
                for (int k = 0; k < n; k++) {
                    const Cx apk = a[size_t(p * n + k)], aqk = a[size_t(q * n + k)];
                    a[size_t(p * n + k)] = c * apk - s * aqk;
                    a[size_t(q * n + k)] = s * apk + c * aqk;
                }
                a[size_t(p * n + q)] = a[size_t(q * n + p)] = 0.0;
                for (int k = 0; k < n; k++) {
                    const Cx x = v[size_t(k * n + p)], y = v[size_t(k * n + q)];
                    v[size_t(k * n + p)] = c * x - s * y;
                    v[size_t(k * n + q)] = s * x + c * y;
                }
            }
    }
    for (int i = 0; i < n; i++) {
        d[i] = a[size_t(i * n + i)];
        if (!std::isfinite(std::abs(d[i]))) return false;
    }
    return true;
}


// The modes at a complex point: the mode constants d and the vectors q (columns) of
// Y^1/2 Z Y^1/2, and Y^1/2.
struct CModes {
    Cx d[kMax];
    CMat q, y5;
};

// The modes at the complex f, going on from `ref` (its vectors, in its order and sides).
bool CLoopZY(const Line& line, Cx f, const CMat& ref, CModes* out) {
    const int n = line.n;
    CMat y{}, z{};
    for (int k = 0; k < n * n; k++) {
        y[size_t(k)] = line.C[k] * line.sf + line.G[k] * f;
        z[size_t(k)] = line.L[k] * line.sf + line.R[k] * f;
    }
    Cx mu[kMax];
    CMat e{};
    if (!CDiag(n, y, mu, e)) return false;
    CMat root{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Cx s = 0.0;
            for (int k = 0; k < n; k++)
                s += e[size_t(i * n + k)] * std::sqrt(mu[k]) * e[size_t(j * n + k)];
            root[size_t(i * n + j)] = s;
        }
    out->y5 = root;
    CMat m = CPLcproduct(n, CTransposed(n, ref), CPLcproduct(n, CPLcproduct(n, root, CPLcproduct(n, z, root)), ref));
    CMat p{};
    Cx d[kMax];
    if (!CDiag(n, m, d, p)) return false;
    // Each mode of ref takes the rotated vector nearest its own, on its side.
    bool taken[kMax] = {};
    for (int k = 0; k < n; k++) {
        int best = -1;
        Real overlap = -1.0;
        for (int c = 0; c < n; c++)
            if (!taken[c] && std::abs(p[size_t(k * n + c)]) > overlap)
                overlap = std::abs(p[size_t(k * n + c)]), best = c;
        taken[best] = true;
        const Real side = p[size_t(k * n + best)].real() < 0.0 ? -1.0 : 1.0;
        out->d[k] = d[best];
        for (int i = 0; i < n; i++) {
            Cx s = 0.0;
            for (int r = 0; r < n; r++) s += ref[size_t(i * n + r)] * p[size_t(r * n + best)];
            out->q[size_t(i * n + k)] = side * s;
        }
    }
    return true;
}

// The fitted functions at z = 1 / (j omega T0) (f = z length), per mode k and pair (i, j)
// in the layout of Values; root0 the roots of the mode constants at z = 0.
bool CValues(const Line& line, const CModes& md, Cx zf, const Real* root0,
             std::vector<Cx>* yc, std::vector<Cx>* wi, std::vector<Cx>* wv) {
    const int n = line.n;
    const Cx f = zf * line.length;
    CMat z{};
    for (int k = 0; k < n * n; k++) z[size_t(k)] = line.L[k] * line.sf + line.R[k] * f;
    const CMat sv1 = CPLcproduct(n, CTransposed(n, md.q), md.y5);
    CMat si1 = CPLcproduct(n, sv1, z);
    for (int i = 0; i < n; i++) {
        const Cx r = std::sqrt(md.d[i]);
        for (int j = 0; j < n; j++) si1[size_t(i * n + j)] /= r;
    }
    CMat si{};
    if (!CPLcinvert(n, si1, &si)) return false;
    const size_t nn = size_t(n) * size_t(n);
    yc->assign(nn * size_t(n), 0.0);
    wi->assign(nn * size_t(n), 0.0);
    wv->assign(nn * size_t(n), 0.0);
    for (int k = 0; k < n; k++) {
        const Cx w = std::exp(-(std::sqrt(md.d[k]) - root0[k]) / zf);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                const size_t at = (size_t(k) * size_t(n) + size_t(i)) * size_t(n) + size_t(j);
                const Cx left = si[size_t(i * n + k)];
                (*yc)[at] = left * sv1[size_t(k * n + j)];
                (*wi)[at] = left * w * si1[size_t(k * n + j)];
                (*wv)[at] = (*yc)[at] * w;
            }
    }
    return true;
}

// The modes followed from the last sample on along their own branches (z growing).
struct Branches {
    const Line& line;
    const Real* root0;  // sqrt(d_k(0))
    Modes before;

    Branches(const Line& l, const Modes& last, const Real* r0) : line(l), root0(r0), before(last) {}

    // Moves on to z (not below the last point); false after the run was stopped.
    bool Step(Real z, Modes* now) {
        if (!LoopZY(line, z * line.length, now, &before.q)) return false;
        Align(line.n, *now, before);
        before = *now;
        return true;
    }

    bool At(Real z, Values* out) {
        const int n = line.n;
        const size_t nn = size_t(n) * size_t(n);
        Modes md{};
        if (!Step(z, &md)) return false;
        CurrentModes cm{};
        if (!EvalSi(line, md, z * line.length, &cm)) return false;
        out->yc.assign(nn * size_t(n), 0.0);
        out->wi.assign(nn * size_t(n), 0.0);
        out->wv.assign(nn * size_t(n), 0.0);
        for (int k = 0; k < n; k++) {
            const Real w = std::exp(-(std::sqrt(md.d[k]) - root0[k]) / z);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    const Real left = cm.si[size_t(i * n + k)];
                    const size_t at = (size_t(k) * size_t(n) + size_t(i)) * size_t(n) + size_t(j);
                    out->yc[at] = left * md.sv1[size_t(k * n + j)];
                    out->wi[at] = left * w * cm.si1[size_t(k * n + j)];
                    out->wv[at] = out->yc[at] * w;
                }
        }
        return true;
    }
};

// The values at DC (z -> infinity): each mode followed along its branch, z growing by
// `factor` from zLast, out to z = 1e12, where the values are within a few 1e-6 of their limits, which take the form
// a + b / sqrt(z) (a line without shunt loss) or a + b / z: the limit is extrapolated from z
// and 4 z as 2 v(4 z) - v(z). The values at every z of the way go to *walk (per z, the
// layout of Values) with the z's in *walkZ.
bool DcLimits(Branches& branches, Real zLast, Real factor, Values* out, Values* walk,
              std::vector<Real>* walkZ) {
    Real z = zLast;
    while (z < 1e12) {
        z *= factor;
        Values v{};
        if (!branches.At(z, &v)) return false;
        if (walk) {
            walkZ->push_back(z);
            walk->yc.insert(walk->yc.end(), v.yc.begin(), v.yc.end());
            walk->wi.insert(walk->wi.end(), v.wi.begin(), v.wi.end());
            walk->wv.insert(walk->wv.end(), v.wv.begin(), v.wv.end());
        }
    }
    Modes md{};
    Values v1{}, v2{};
    if (!branches.At(z, &v1) || !branches.Step(2.0 * z, &md) || !branches.At(4.0 * z, &v2))
        return false;
    out->yc.resize(v1.yc.size());
    out->wi.resize(v1.wi.size());
    out->wv.resize(v1.wv.size());
    for (size_t k = 0; k < v1.wi.size(); k++) {
        out->yc[k] = 2.0 * v2.yc[k] - v1.yc[k];
        out->wi[k] = 2.0 * v2.wi[k] - v1.wi[k];
        out->wv[k] = 2.0 * v2.wv[k] - v1.wv[k];
    }
    return true;
}


bool FitAlong(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
              sCPLline* line, Real* taul) {
    const size_t nn = size_t(n) * size_t(n);
    line->exceeds = 0;
    for (Real& r : line->ratio) r = 0.0;
    line->Y.assign(nn * size_t(n), sCPLterm{});
    line->WV.assign(nn * size_t(n), sCPLterm{});
    line->WI.assign(nn * size_t(n), sCPLterm{});

    // The lossless line sets the scale: sf = 1 / sqrt of its smallest mode constant, so that
    // the fastest mode has the constant 1 and the delay T0 = length / sf.
    Line ln{n, R, L, G, C, length, 1.0};
    Modes first{};
    if (!LoopZY(ln, 0.0, &first)) return false;
    Real dmin = first.d[0];
    for (int k = 1; k < n; k++) dmin = std::min(dmin, first.d[k]);
    if (!(dmin > 0.0)) {
        Refuse("A mode frequency is not positive.");
        return false;
    }
    ln.sf = std::sqrt(1.0 / dmin);
    const Real T0 = length / ln.sf;

    // Samples at z = k / 2, k = 0 .. 7 (z = 1 / (s T0), the point f = z length): the
    // polynomials through them give the mode delays and the functions' values at infinite
    // frequency (z = 0). Each sample's modes go on from the last one's.
    Real zs[kSamples];
    Modes lastModes{}, zeroModes{};
    std::vector<Real> eig(size_t(n) * kSamples), si(nn * kSamples), si1(nn * kSamples),
        sv1(nn * kSamples);
    for (int k = 0; k < kSamples; k++) {
        zs[k] = 0.5 * k;
        const Real f = zs[k] * length;
        Modes md{};
        if (!LoopZY(ln, f, &md, k ? &lastModes.q : nullptr)) return false;
        if (k > 0) Align(n, md, lastModes);
        CurrentModes cm{};
        if (!EvalSi(ln, md, f, &cm)) return false;
        for (size_t ij = 0; ij < nn; ij++) {
            si[ij * kSamples + size_t(k)] = cm.si[ij];
            si1[ij * kSamples + size_t(k)] = cm.si1[ij];
            sv1[ij * kSamples + size_t(k)] = md.sv1[ij];
        }
        for (int m = 0; m < n; m++) eig[size_t(m) * kSamples + size_t(k)] = md.d[m];
        lastModes = md;
        if (k == 0) zeroModes = md;
    }
    Real root0[kMax];
    for (int m = 0; m < n; m++) root0[m] = std::sqrt(Match(zs, &eig[size_t(m) * kSamples])[0]);
    std::vector<Poly> sip(nn), si1p(nn), sv1p(nn);
    for (size_t ij = 0; ij < nn; ij++) {
        sip[ij] = Match(zs, &si[ij * kSamples]);
        si1p[ij] = Match(zs, &si1[ij * kSamples]);
        sv1p[ij] = Match(zs, &sv1[ij * kSamples]);
    }

    // Per mode its delay and the propagation polynomial: sqrt(d(z)) = sqrt(w0) f(z),
    // f = 1 + b1 z + b2 z^2 / 2 + ..., and the mode's transfer without its delay is
    // e^-(tau / T0)(f(z) - 1) / z.
    std::vector<Poly> prop(static_cast<size_t>(n));
    for (int m = 0; m < n; m++) {
        const Poly w = Match(zs, &eig[size_t(m) * kSamples]);
        const Real w0 = w[0];
        Real q[7];
        for (int k = 0; k < 7; k++) q[k] = w[size_t(k)] / w0;
        Real b[7];
        b[1] = q[1] / 2.0;
        b[2] = q[2] - b[1] * b[1];
        b[3] = 3.0 * q[3] - 3.0 * b[1] * b[2];
        b[4] = 12.0 * q[4] - 3.0 * b[2] * b[2] - 4.0 * b[1] * b[3];
        b[5] = 60.0 * q[5] - 10.0 * b[2] * b[3] - 5.0 * b[1] * b[4];
        b[6] = 360.0 * q[6] - 15.0 * b[2] * b[4] - 10.0 * b[3] * b[3] - 6.0 * b[1] * b[5];
        const Real X = std::sqrt(w0);  // the mode's delay in units of T0
        taul[m] = X * T0 * 1e12;
        // Exponent coefficients of z^1 ... z^5.
        Real E[6] = {0.0};
        Real factorial = 1.0;
        for (int k = 1; k <= 5; k++) {
            factorial *= Real(k + 1);
            E[k] = -X * b[k + 1] / factorial;
        }
        Poly series{};
        series[0] = 1.0;
        for (int k = 1; k <= 5; k++) {
            Real s = 0.0;
            for (int j = 1; j <= k; j++) s += Real(j) * E[j] * series[size_t(k - j)];
            series[size_t(k)] = s / Real(k);
        }
        const Real gain = std::exp(-X * b[1]);
        for (Real& v : series) v *= gain;
        prop[size_t(m)] = series;
    }

    // The poles: spread evenly in log s from below the slowest loss corner (R / L or G / C of
    // a conductor) to a decade above 1 / T0 and the fastest corner, four to a decade. Below
    // its corner a line without shunt loss has an admittance and a 1 - P that both vanish as
    // sqrt(s); a sum of real poles follows sqrt(s) only over the decades its poles span, and
    // below its slowest pole vanishes linearly. The DC level of the transient is then set by
    // the ratio of the fits' slopes at s = 0, which the fits are held to (below); the decades
    // above the slowest pole are followed in the least squares.
    sCPLcorners corners;
    for (int k = 0; k < n; k++) {
        const Real l = L[k * n + k], c = C[k * n + k];
        corners.Add(l > 0.0 ? R[k * n + k] / l : Real(0.0));
        corners.Add(c > 0.0 ? G[k * n + k] / c : Real(0.0));
    }
    corners.Close(T0);
    const Real slow = corners.slow, fast = corners.fast;
    // Where the line is electrically short (its squared electrical length |gamma length|^2 =
    // |s C (R + s L)| length^2 small, at most that of the conductor with the most R, L and C),
    // the ends' equations depend on the ratios of its functions, which the fits hold (the
    // slopes at DC, and the transfers fitted with the admittance's error, below), not on
    // their shapes; poles there add only a slow tail to the transient, each lasting its
    // 1 / p, from the little by which the fits' ratios miss the line's: a 200 ohm/m pair with
    // poles down to 5e4 rad/s stood 5e-5 off its divider 20 us after its step. The slowest
    // pole sits where the squared electrical length is 0.1, or lower where the line is long
    // against its loss, down to four decades below the slowest corner and not below
    // 1e-8 / T0; and always at least 20 times below the slowest corner (the ringing of a line
    // with open ends decays at half that corner, and its fits follow the functions there)
    // and two decades below the fastest pole.
    const Real top = std::max(Real(10.0) / T0, Real(10.0) * fast);
    auto electrical = [&](Real omega) {
        const Cx sq(0.0, omega);
        Real u2 = 0.0;
        for (int k = 0; k < n; k++) {
            const size_t kk = size_t(k * n + k);
            u2 = std::max(u2, std::abs(sq * C[kk] * (R[kk] + sq * L[kk])) * length * length);
        }
        return u2;
    };
    const Real shortBelow = CPLshortBelow(top, kShortLine, electrical);
    const Real bottom = std::min({std::max({Real(1e-4) * slow, Real(1e-8) / T0, shortBelow}),
                                  Real(5e-2) * slow, top / 100.0});
    constexpr Real kPerDecade = 4.0;
    int count = int(std::ceil(kPerDecade * std::log10(top / bottom))) + 1;
    const int parts = (count + 2) / 3;
    count = 3 * parts;
    PoleFit fit;
    line->poles.clear();
    for (int k = 0; k < count; k++) {
        fit.poles.push_back(bottom * std::pow(top / bottom, Real(k) / Real(count - 1)));
        line->poles.push_back(-fit.poles.back());
    }

    // The values at DC, each mode followed along the real axis from the last sample.
    Values dc{};
    {
        Branches branches(ln, lastModes, root0);
        if (!DcLimits(branches, zs[kSamples - 1], 2.0, &dc, nullptr, nullptr)) return false;
    }
    // The exact functions on the j omega axis, each mode followed from z = 0 (each point's
    // modes go on from the last one's), from a decade above the fastest pole to three times
    // the slowest, eight points to a decade. Below its slowest poles a sum of real poles
    // cannot follow sqrt(s); samples there only pull the fits off in the decades they can
    // follow (by 1e-2 of a 200 ohm/m pair's admittance a decade above its slowest pole,
    // against 4e-4 without them).
    const size_t terms = nn * size_t(n);
    std::vector<std::complex<Real>> walkY, walkI, walkV;
    {
        CMat ref{};
        for (int k = 0; k < n * n; k++) ref[size_t(k)] = zeroModes.q[size_t(k)];
        const Real step = std::pow(Real(10.0), Real(-1.0) / 8.0);
        std::vector<std::complex<Real>> yc, wi, wv;
        for (Real omega = 10.0 * top; omega >= 3.0 * bottom; omega *= step) {
            const Cx zf = Real(1.0) / (Cx(0.0, omega) * T0);
            CModes md{};
            if (!CLoopZY(ln, zf * length, ref, &md) || !CValues(ln, md, zf, root0, &yc, &wi, &wv)) {
                Refuse("CPL: the modes of the line at %g Hz cannot be formed",
                           double(omega / (2.0 * M_PI)));
                return false;
            }
            ref = md.q;
            fit.omega.push_back(omega);
            walkY.insert(walkY.end(), yc.begin(), yc.end());
            walkI.insert(walkI.end(), wi.begin(), wi.end());
            walkV.insert(walkV.end(), wv.begin(), wv.end());
        }
    }
    const size_t samples = fit.omega.size();
    // Where the line is electrically short, 1 - P is Yc R length and the voltage transfer Yc
    // (to first order in the line's length; a mode's electrical length |gamma length|^2 is
    // at most that of the conductor with the most R, L and C per length), and the transfers
    // of a held mode are fitted with the error that its fitted admittance makes there: the
    // exact function less the admittance's error times R length for the currents, plus that
    // error for the voltages. The fits then err alike where they follow sqrt(s) from their
    // poles, and the ratio that sets the line's resistance below its loss corner stays the
    // line's own. A sample of electrical length u takes the share 1 / (1 + u^2) of the error.
    std::vector<Real> chi(samples, 1.0);
    for (size_t q = 0; q < samples; q++) chi[q] = 1.0 / (1.0 + electrical(fit.omega[q]));
    // Only a line that keeps its waves: one that takes more than e^-4 of them at high frequency
    // (a conductor's R length beyond 8 times its sqrt(L / C)) has functions too small there
    // against the admittance's error times R length, and its fits are kept to the functions.
    bool lowLoss = true;
    for (int k = 0; k < n; k++) {
        const size_t kk = size_t(k * n + k);
        if (C[kk] > 0.0 && R[kk] * length > 8.0 * std::sqrt(L[kk] / C[kk])) lowLoss = false;
    }
    // The admittance fit's error at the samples, (fitted - exact) of mode m's admittance
    // (i, k), into the transfer (i, j) of that mode: kind 2 the voltage transfer, 1 the current
    // transfer.
    auto Follow = [&](const std::vector<sCPLterm>& Y, int kind, int m, size_t ij,
                      const std::vector<Real>& share, std::vector<Cx>& target) {
        const size_t i = ij / size_t(n), j = ij % size_t(n);
        for (int k = 0; k < n; k++) {
            const size_t kj = size_t(k * n) + j;
            if (kind == 2 && size_t(k) != j) continue;
            const size_t ik = size_t(m) * nn + i * size_t(n) + size_t(k);
            const sCPLterm* y = &Y[ik * size_t(line->parts)];
            for (size_t q = 0; q < samples; q++) {
                const Cx sq(0.0, fit.omega[q]);
                const Cx f = kind == 2 ? Cx(1.0) : -(R[kj] + sq * L[kj]) * length;
                Cx v = 0.0;
                for (int p = 0; p < line->parts; p++) {
                    if (!y[p].present) continue;
                    v += y[p].gain;
                    for (int r = 0; r < 3; r++) v += y[p].c[r] / (sq - y[p].x[r]);
                }
                target[q] += share[q] * f * (v - walkY[q * nn * size_t(n) + ik]);
            }
        }
    };
    bool shunt = false;
    for (size_t k = 0; k < nn; k++) shunt = shunt || G[k] != 0.0;

    line->parts = parts;
    line->Y.assign(terms * size_t(parts), sCPLterm{});
    line->WV.assign(terms * size_t(parts), sCPLterm{});
    line->WI.assign(terms * size_t(parts), sCPLterm{});

    // The fitted terms, per mode k and pair (i, j): the admittance si[i][k] sv1[k][j] and
    // the transfers of the far end's currents si[i][k] w_k si1[k][j] and of its voltages
    // si[i][k] w_k sv1[k][j], each at infinite frequency (z = 0) exactly and exact at DC.
    // Each mode keeps its own admittance, so that a mode's voltage transfer stays its
    // admittance times its propagation in the fits too (their sums over the modes, fitted
    // apart, part where the line is electrically short but lossy and let a line with open
    // ends run away). A function that vanishes is left out.
    //
    // Without shunt loss the line's DC equations are those of the functions' first order
    // in s: with each function f0 + f1 s, Yc1 (V1 - V2) = (tau WI0 - WI1) (I1 - I2) and
    // WV1 = Yc1 summed over the modes, and the line's resistance is Yc1^-1 (tau WI0 - WI1).
    // Per mode the exact functions have 1 - P = Yc R length near DC, so the fits' slopes are
    // held to WV1 = Yc1 and WI1 = tau WI0 - Yc1 R length, and the transient settles at the
    // line's resistance.
    std::vector<std::complex<Real>> F(samples);
    std::vector<Real> a, yc1(nn);
    std::vector<Real> gains(terms * 3);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const size_t ij = size_t(i * n + j);
            for (int m = 0; m < n; m++) {
                const size_t at = size_t(m) * nn + ij;
                const Poly& left = sip[size_t(i * n + m)];
                gains[3 * at] = Times(left, sv1p[size_t(m * n + j)])[0];
                gains[3 * at + 1] = Times(left, Times(si1p[size_t(m * n + j)], prop[size_t(m)]))[0];
                gains[3 * at + 2] = gains[3 * at] * prop[size_t(m)][0];
            }
        }
    for (int m = 0; m < n; m++) {
        const Real tau = taul[m] * 1e-12;
        // A mode whose admittance vanishes at DC (a line without shunt loss, the mode's
        // resistance not 0) takes the slopes; a lossless mode keeps its admittance down to
        // DC.
        Real ycDc = 0.0, ycTop = 0.0;
        for (size_t ij = 0; ij < nn; ij++) {
            ycDc = std::max(ycDc, std::fabs(dc.yc[size_t(m) * nn + ij]));
            ycTop = std::max(ycTop, std::fabs(gains[3 * (size_t(m) * nn + ij)]));
        }
        const bool held = !shunt && ycDc <= 1e-6 * ycTop;
        // kind 0 the admittance, 1 the current transfer, 2 the voltage transfer; the
        // admittance first, whose slopes the others follow.
        for (int kind : {0, 2, 1}) {
            const std::vector<std::complex<Real>>& values =
                kind == 0 ? walkY : kind == 1 ? walkI : walkV;
            const std::vector<Real>& limits = kind == 0 ? dc.yc : kind == 1 ? dc.wi : dc.wv;
            std::vector<sCPLterm>& out = kind == 0 ? line->Y : kind == 1 ? line->WI : line->WV;
            auto dcOf = [&](size_t at) {
                return held && kind != 1 ? Real(0.0) : limits[at];
            };
            // The samples weigh by the mode's distance from DC, summed over the pairs, so
            // that each decade counts alike.
            Real largest = 0.0;
            std::vector<Real> env(samples, 0.0), envHigh(samples, 0.0);
            for (size_t q = 0; q < samples; q++) {
                for (size_t ij = 0; ij < nn; ij++) {
                    const size_t at = size_t(m) * nn + ij;
                    const std::complex<Real> v = values[q * terms + at];
                    env[q] += std::abs(v - dcOf(at));
                    envHigh[q] += std::abs(v - gains[3 * at + size_t(kind)]);
                    largest = std::max(largest, std::abs(v));
                }
            }
            Real envTop = 0.0;
            for (Real e : env) envTop = std::max(envTop, e);
            // Near infinite frequency the distance from the gain counts: the first terms of
            // the way from it set the waves' shape (and the loss of a nearly lossless line).
            for (size_t q = 0; q < samples; q++) env[q] = std::min(env[q], envHigh[q]);
            fit.weight.resize(samples);
            for (size_t q = 0; q < samples; q++)
                fit.weight[q] = 1.0 / std::max(env[q], Real(1e-12) * envTop + Real(1e-300));
            // The transfers of a mode whose admittance vanishes at DC take the slopes.
            const FitSystem system(fit, held && kind != 0);
            for (size_t ij = 0; ij < nn; ij++) {
                const size_t at = size_t(m) * nn + ij;
                const Real g = gains[3 * at + size_t(kind)];
                Real size = std::fabs(g);
                for (size_t q = 0; q < samples; q++) {
                    F[q] = values[q * terms + at];
                    size = std::max(size, std::abs(F[q]));
                }
                if (kind == 0) yc1[ij] = 0.0;
                if (!(size > 1e-12 * std::max(largest, std::fabs(g))) || size == 0.0) continue;
                if (held && kind != 0 && lowLoss) Follow(line->Y, kind, m, ij, chi, F);
                Real slope = 0.0;
                if (held && kind == 2) {
                    slope = yc1[ij];
                } else if (held && kind == 1) {
                    const size_t i = ij / size_t(n), j = ij % size_t(n);
                    slope = tau * limits[at];
                    for (int k = 0; k < n; k++)
                        slope -= yc1[i * size_t(n) + size_t(k)] * R[size_t(k * n) + j] * length;
                }
                if (!system.Solve(F.data(), g, dcOf(at), slope, &a)) {
                    Refuse("CPL: the line's functions cannot be fitted");
                    return false;
                }
                if (kind == 0) {
                    Real s1 = 0.0;
                    for (size_t k = 0; k < a.size(); k++) s1 -= a[k] / fit.poles[k];
                    yc1[ij] = s1;
                }
                Terms(fit, g, a, &out[at * size_t(parts)], parts);
            }
        }
    }
    // The admittances carry no delay and share the poles: their sum over the modes is one
    // list of terms per pair, kept with the first mode.
    for (size_t ij = 0; ij < nn; ij++)
        for (int m = 1; m < n; m++)
            for (int p = 0; p < parts; p++) {
                sCPLterm& from = line->Y[(size_t(m) * nn + ij) * size_t(parts) + size_t(p)];
                if (!from.present) continue;
                sCPLterm& to = line->Y[ij * size_t(parts) + size_t(p)];
                if (!to.present) {
                    to = from;
                } else {
                    to.gain += from.gain;
                    for (int k = 0; k < 3; k++) to.c[k] += from.c[k];
                }
                from = sCPLterm{};
            }
    return true;
}

}  // namespace

CPLcmatrix CPLcproduct(int n, const CPLcmatrix& a, const CPLcmatrix& b) {
    CPLcmatrix out{};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const Cx aik = a[size_t(i * n + k)];
            for (int j = 0; j < n; j++) out[size_t(i * n + j)] += aik * b[size_t(k * n + j)];
        }
    return out;
}

bool CPLcinvert(int n, CPLcmatrix a, CPLcmatrix* out) {
    CPLcmatrix x{};
    for (int i = 0; i < n; i++) x[size_t(i * n + i)] = 1.0;
    for (int c = 0; c < n; c++) {
        int pivot = c;
        for (int r = c + 1; r < n; r++)
            if (std::abs(a[size_t(r * n + c)]) > std::abs(a[size_t(pivot * n + c)])) pivot = r;
        const Cx p = a[size_t(pivot * n + c)];
        if (!(std::abs(p) > 0.0)) return false;
        for (int j = 0; j < n; j++) {
            std::swap(a[size_t(c * n + j)], a[size_t(pivot * n + j)]);
            std::swap(x[size_t(c * n + j)], x[size_t(pivot * n + j)]);
        }
        const Cx inv = Real(1.0) / p;
        for (int j = 0; j < n; j++) {
            a[size_t(c * n + j)] *= inv;
            x[size_t(c * n + j)] *= inv;
        }
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const Cx f = a[size_t(r * n + c)];
            if (f == Cx(0.0)) continue;
            for (int j = 0; j < n; j++) {
                a[size_t(r * n + j)] -= f * a[size_t(c * n + j)];
                x[size_t(r * n + j)] -= f * x[size_t(c * n + j)];
            }
        }
    }
    *out = x;
    return true;
}

bool CPLfrequencyFit(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                     Real length, sCPLline* line, Real* taul) {
    try {
        return FitAlong(n, R, L, G, C, length, line, taul);
    } catch (const FitRefused&) {
        return false;
    }
}

}  // namespace SPICE_NS
