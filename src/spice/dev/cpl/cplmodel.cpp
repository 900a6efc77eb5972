// Coupled lines: the modes of the lossless line, the sections and their lumped loss, the
// check of the model against the exact line, the DC two-port and the state at DC; the dense
// and block-tridiagonal algebra they need.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "foundation/cpufeatures.h"
#include "waveform/dfft.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

using Cplx = std::complex<Real>;

namespace {

// The largest order of the dense matrices here: a 2n-port's.
constexpr int kMostOrder = 2 * kCPLmaxConductors;

// out = a b for complex matrices of order n (row by row with a stride of n); out is neither.
// In the double build on a processor with AVX2, two columns at a time in the lanes of one
// register: each lane forms ar br - ai bi or ar bi + ai br and adds it to its sum in the
// order of k, as the scalar loop does (IEEE addition and multiplication give the same bits
// in a lane, and the build forms no fused multiply-add).
#if defined(__x86_64__) && !CORVENA_EXTENDED
const bool kHasAvx2 = ProcessorHasAvx2();

// The sums of a row held in `Pairs` registers (two columns each) over the whole of k, where
// the order's columns fill them: no sum goes through memory between the k.
template <int Pairs>
[[gnu::target("avx2")]] void RowsAvx2(int n, const Cplx* a, const Cplx* b, Cplx* out) {
    for (int i = 0; i < n; i++) {
        __m256d sum[Pairs];
#pragma GCC unroll 8
        for (int p = 0; p < Pairs; p++) sum[p] = _mm256_setzero_pd();
        double tailRe = 0.0, tailIm = 0.0;
        for (int k = 0; k < n; k++) {
            const double ar = a[i * n + k].real(), ai = a[i * n + k].imag();
            if (ar == 0.0 && ai == 0.0) continue;
            const double* bk = reinterpret_cast<const double*>(b + k * n);
            const __m256d r = _mm256_set1_pd(ar), m = _mm256_set1_pd(ai);
#pragma GCC unroll 8
            for (int p = 0; p < Pairs; p++) {
                const __m256d v = _mm256_loadu_pd(bk + 4 * p);
                sum[p] = _mm256_add_pd(sum[p], _mm256_addsub_pd(_mm256_mul_pd(r, v),
                                                                _mm256_mul_pd(m, _mm256_permute_pd(v, 0x5))));
            }
            if (n % 2) {
                tailRe += ar * bk[2 * n - 2] - ai * bk[2 * n - 1];
                tailIm += ar * bk[2 * n - 1] + ai * bk[2 * n - 2];
            }
        }
        double* row = reinterpret_cast<double*>(out + i * n);
#pragma GCC unroll 8
        for (int p = 0; p < Pairs; p++) _mm256_storeu_pd(row + 4 * p, sum[p]);
        if (n % 2) out[i * n + n - 1] = Cplx(tailRe, tailIm);
    }
}

[[gnu::target("avx2")]] void ProductAvx2(int n, const Cplx* a, const Cplx* b, Cplx* out) {
    switch (n / 2) {
    case 0: RowsAvx2<0>(n, a, b, out); return;
    case 1: RowsAvx2<1>(n, a, b, out); return;
    case 2: RowsAvx2<2>(n, a, b, out); return;
    case 3: RowsAvx2<3>(n, a, b, out); return;
    case 4: RowsAvx2<4>(n, a, b, out); return;
    case 5: RowsAvx2<5>(n, a, b, out); return;
    case 6: RowsAvx2<6>(n, a, b, out); return;
    case 7: RowsAvx2<7>(n, a, b, out); return;
    case 8: RowsAvx2<8>(n, a, b, out); return;
    default: break;
    }
    for (int i = 0; i < n; i++) {
        double sum[2 * kMostOrder] = {};
        for (int k = 0; k < n; k++) {
            const double ar = a[i * n + k].real(), ai = a[i * n + k].imag();
            if (ar == 0.0 && ai == 0.0) continue;
            const double* bk = reinterpret_cast<const double*>(b + k * n);
            const __m256d r = _mm256_set1_pd(ar), m = _mm256_set1_pd(ai);
            int j = 0;
            for (; j + 2 <= n; j += 2) {
                const __m256d v = _mm256_loadu_pd(bk + 2 * j);
                const __m256d t = _mm256_addsub_pd(_mm256_mul_pd(r, v),
                                                   _mm256_mul_pd(m, _mm256_permute_pd(v, 0x5)));
                _mm256_storeu_pd(sum + 2 * j, _mm256_add_pd(_mm256_loadu_pd(sum + 2 * j), t));
            }
            for (; j < n; j++) {
                sum[2 * j] += ar * bk[2 * j] - ai * bk[2 * j + 1];
                sum[2 * j + 1] += ar * bk[2 * j + 1] + ai * bk[2 * j];
            }
        }
        for (int j = 0; j < n; j++) out[i * n + j] = Cplx(sum[2 * j], sum[2 * j + 1]);
    }
}
#endif

void Product(int n, const Cplx* a, const Cplx* b, Cplx* out) {
#if defined(__x86_64__) && !CORVENA_EXTENDED
    if (kHasAvx2) {
        ProductAvx2(n, a, b, out);
        return;
    }
#endif
    for (int i = 0; i < n; i++) {
        Real re[kMostOrder] = {}, im[kMostOrder] = {};
        for (int k = 0; k < n; k++) {
            const Real ar = a[i * n + k].real(), ai = a[i * n + k].imag();
            if (ar == 0.0 && ai == 0.0) continue;
            const Cplx* bk = b + k * n;
            for (int j = 0; j < n; j++) {
                re[j] += ar * bk[j].real() - ai * bk[j].imag();
                im[j] += ar * bk[j].imag() + ai * bk[j].real();
            }
        }
        for (int j = 0; j < n; j++) out[i * n + j] = Cplx(re[j], im[j]);
    }
}

Real Size(Real v) { return std::fabs(v); }
Real Size(const Cplx& v) { return std::norm(v); }

// The sum of the squares of a complex value's parts: within a few roundings of std::norm
// (which squares std::abs), without its hypot.
inline Real Square(const Cplx& v) { return v.real() * v.real() + v.imag() * v.imag(); }

// Whether the squares of two magnitudes lie so far apart, and within the range where they
// are formed without underflow or overflow, that Square orders them as std::norm does.
inline bool Apart(Real a, Real b) {
    constexpr Real kLow = std::numeric_limits<Real>::min() * Real(1e10);
    constexpr Real kHigh = std::numeric_limits<Real>::max() * Real(1e-10);
    return a >= kLow && b >= kLow && a <= kHigh && b <= kHigh && !(std::fabs(a - b) <= Real(1e-9) * std::max(a, b));
}

// Size(a) > Size(b), the same answer, with a hypot only where the squares are too near to tell.
inline bool Larger(Real a, Real b) { return std::fabs(a) > std::fabs(b); }
inline bool Larger(const Cplx& a, const Cplx& b) {
    const Real sa = Square(a), sb = Square(b);
    return Apart(sa, sb) ? sa > sb : std::norm(a) > std::norm(b);
}

// The largest std::abs of `count` complex values (the same bits): the squares find those
// that may be the largest, and only they take a hypot. A value that is not a number is
// passed over, as std::max passes over it.
Real LargestAbs(const Cplx* v, size_t count) {
    Real most = 0.0;
    for (size_t i = 0; i < count; i++) most = std::max(most, Square(v[i]));
    const bool ranged = most >= std::numeric_limits<Real>::min() * Real(1e10) &&
                        most <= std::numeric_limits<Real>::max() * Real(1e-10);
    const Real near = ranged ? most * Real(1.0 - 1e-9) : Real(0.0);
    Real largest = 0.0;
    for (size_t i = 0; i < count; i++)
        if (!ranged || Square(v[i]) >= near) largest = std::max(largest, std::abs(v[i]));
    return largest;
}

// b = a^-1 b for n-by-n a and b by Gauss-Jordan elimination with partial pivoting, a
// destroyed; false when a is singular. The determinant's magnitude in *det when asked. Of a,
// only the columns still to be eliminated are kept up to date: the others are read no more.
template <class T>
bool SolveInPlace(int n, T* a, T* b, Real* det = nullptr) {
    Real magnitude = 1.0;
    for (int c = 0; c < n; c++) {
        int pivot = c;
        for (int r = c + 1; r < n; r++)
            if (Larger(a[r * n + c], a[pivot * n + c])) pivot = r;
        const T p = a[pivot * n + c];
        if (!(Size(p) > 0.0) || !std::isfinite(Size(p))) return false;
        if (pivot != c) {
            for (int j = c; j < n; j++) std::swap(a[c * n + j], a[pivot * n + j]);
            for (int j = 0; j < n; j++) std::swap(b[c * n + j], b[pivot * n + j]);
        }
        if (det) magnitude *= std::abs(p);
        const T inv = Real(1.0) / p;
        for (int j = c + 1; j < n; j++) a[c * n + j] *= inv;
        for (int j = 0; j < n; j++) b[c * n + j] *= inv;
        for (int r = 0; r < n; r++) {
            const T f = a[r * n + c];
            if (r == c || f == T(0.0)) continue;
            for (int j = c + 1; j < n; j++) a[r * n + j] -= f * a[c * n + j];
            for (int j = 0; j < n; j++) b[r * n + j] -= f * b[c * n + j];
        }
    }
    if (det) *det = magnitude;
    return true;
}

// x = a^-1, a destroyed; false when singular.
template <class T>
bool GaussJordan(int n, T* a, T* x, Real* det = nullptr) {
    for (int k = 0; k < n * n; k++) x[k] = k % (n + 1) == 0 ? T(1.0) : T(0.0);
    return SolveInPlace(n, a, x, det);
}

}  // namespace

void CPLeigen(int n, CPLmatrix a, Real* d, CPLmatrix& v) {
    auto A = [&](int i, int j) -> Real& { return a[size_t(i * n + j)]; };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) v[size_t(i * n + j)] = i == j ? 1.0 : 0.0;
    Real size = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) size = std::max(size, std::fabs(A(i, j)));
    const Real eps = std::numeric_limits<Real>::epsilon();
    for (int sweep = 0; sweep < 64; sweep++) {
        Real off = 0.0;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) off = std::max(off, std::fabs(A(p, q)));
        if (!(off > eps * eps * size)) break;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) {
                const Real apq = A(p, q);
                if (apq == 0.0) continue;
                const Real theta = (A(q, q) - A(p, p)) / (2.0 * apq);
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
    }
    for (int i = 0; i < n; i++) d[i] = A(i, i);
}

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

// ---- Complex square matrices ---------------------------------------------------------------

CPLcvec CPLcidentity(int n) {
    CPLcvec c(size_t(n * n), Cplx(0.0));
    for (int i = 0; i < n; i++) c[size_t(i * n + i)] = 1.0;
    return c;
}

CPLcvec CPLcmul(const CPLcvec& a, const CPLcvec& b, int n) {
    CPLcvec c(size_t(n * n));
    Product(n, a.data(), b.data(), c.data());
    return c;
}

bool CPLcinv(CPLcvec a, int n, CPLcvec* inverse, Real* det) {
    CPLcvec x(size_t(n * n));
    if (!GaussJordan(n, a.data(), x.data(), det)) return false;
    *inverse = std::move(x);
    return true;
}

Real CPLcnorm1(const CPLcvec& a, int n) {
    Real largest = 0.0;
    for (int j = 0; j < n; j++) {
        Real sum = 0.0;
        for (int i = 0; i < n; i++) sum += std::abs(a[size_t(i * n + j)]);
        largest = std::max(largest, sum);
    }
    return largest;
}

CPLcvec CPLcexp(const CPLcvec& a, int n) {
    const Real size = CPLcnorm1(a, n);
    // A matrix with an infinite or undefined entry has no exponential to square up to.
    if (!std::isfinite(size)) return CPLcvec(a.size(), Cplx(std::numeric_limits<Real>::quiet_NaN()));
    int squarings = 0;
    if (size > 0.5) squarings = int(std::ceil(std::log2(size / 0.5)));
    const Real factor = std::ldexp(Real(1.0), -squarings);
    CPLcvec x = a;
    for (Cplx& v : x) v *= factor;
    CPLcvec sum = CPLcidentity(n), term = CPLcidentity(n);
    for (int k = 1; k <= 30; k++) {
        term = CPLcmul(term, x, n);
        for (Cplx& v : term) v /= Real(k);
        for (size_t i = 0; i < sum.size(); i++) sum[i] += term[i];
        const Real largest = LargestAbs(term.data(), term.size()), whole = LargestAbs(sum.data(), sum.size());
        if (largest <= std::numeric_limits<Real>::epsilon() * 1e-2 * whole) break;
    }
    for (int k = 0; k < squarings; k++) sum = CPLcmul(sum, sum, n);
    return sum;
}

// ---- Block-tridiagonal junctions ------------------------------------------------------------

void sCPLjunctions::Reset(int conductors, int count) {
    n = conductors;
    blocks = count;
    const size_t b = size_t(2 * n), cells = size_t(blocks);
    lower.assign(cells * b * size_t(n), 0.0);
    diag.assign(cells * b * b, 0.0);
    upper.assign(cells * b * size_t(n), 0.0);
    reaches.assign(cells, 0);
}

namespace {

bool AnyNonzero(const Real* a, size_t count) {
    for (size_t k = 0; k < count; k++)
        if (a[k] != 0.0) return true;
    return false;
}

}  // namespace

Real& sCPLjunctions::At(int r, int c) {
    const int b = 2 * n, j = r / b, i = r % b, jc = c / b, ic = c % b;
    if (jc == j) return diag[size_t(j * b + i) * size_t(b) + size_t(ic)];
    if (jc < j) return lower[size_t(j * b + i) * size_t(n) + size_t(ic - n)];
    return upper[size_t(j * b + i) * size_t(n) + size_t(ic)];
}

bool sCPLjunctions::Factor(const uint8_t* same, const sCPLjunctions* from) {
    const int b = 2 * n;
    for (int j = 0; j < blocks; j++) {
        Real* D = &diag[size_t(j) * size_t(b * b)];
        if (same && same[j]) {
            // Nothing before reaches it: its Schur complement is the block itself, whose
            // inverse the other system holds.
            std::copy_n(&from->diag[size_t(j) * size_t(b * b)], b * b, D);
        } else {
            // The Schur complement: less the reach before times the block before's solution
            // for the unknowns this block shares with it.
            if (j > 0) {
                const Real* L = &lower[size_t(j) * size_t(b * n)];
                const Real* E = &upper[size_t(j - 1) * size_t(b * n) + size_t(n * n)];
                for (int i = 0; i < b; i++)
                    for (int c = 0; c < n; c++) {
                        Real s = 0.0;
                        for (int q = 0; q < n; q++) s += L[i * n + q] * E[q * n + c];
                        D[i * b + c] -= s;
                    }
            }
            // Its inverse.
            Real a[kMostOrder * kMostOrder], x[kMostOrder * kMostOrder];
            std::copy_n(D, b * b, a);
            if (!GaussJordan(b, a, x)) return false;
            std::copy_n(x, b * b, D);
        }
        if (j + 1 < blocks) {
            Real* U = &upper[size_t(j) * size_t(b * n)];
            Real e[kMostOrder * kCPLmaxConductors];
            for (int i = 0; i < b; i++)
                for (int c = 0; c < n; c++) {
                    Real s = 0.0;
                    for (int q = 0; q < b; q++) s += D[i * b + q] * U[q * n + c];
                    e[i * n + c] = s;
                }
            std::copy_n(e, b * n, U);
        }
    }
    for (int j = 0; j < blocks; j++) {
        const size_t at = size_t(j) * size_t(b * n), count = size_t(b * n);
        reaches[size_t(j)] = uint8_t((j > 0 && AnyNonzero(&lower[at], count) ? 1 : 0) |
                                     (j + 1 < blocks && AnyNonzero(&upper[at], count) ? 2 : 0));
    }
    return true;
}

void sCPLjunctions::Solve(Real* x, const uint8_t* skip) const {
    const int b = 2 * n;
    for (int j = 0; j < blocks; j++) {
        if (skip && skip[j]) continue;
        Real* xj = x + size_t(j) * size_t(b);
        if (reaches[size_t(j)] & 1) {
            const Real* L = &lower[size_t(j) * size_t(b * n)];
            const Real* w = xj - n;
            for (int i = 0; i < b; i++) {
                Real s = 0.0;
                for (int q = 0; q < n; q++) s += L[i * n + q] * w[q];
                xj[i] -= s;
            }
        }
        Real y[kMostOrder];
        std::copy_n(xj, b, y);
        const Real* D = &diag[size_t(j) * size_t(b * b)];
        for (int i = 0; i < b; i++) {
            Real s = 0.0;
            for (int q = 0; q < b; q++) s += D[i * b + q] * y[q];
            xj[i] = s;
        }
    }
    for (int j = blocks - 2; j >= 0; j--) {
        if (!(reaches[size_t(j)] & 2)) continue;
        Real* xj = x + size_t(j) * size_t(b);
        const Real* E = &upper[size_t(j) * size_t(b * n)];
        const Real* next = xj + b;
        for (int i = 0; i < b; i++) {
            Real s = 0.0;
            for (int q = 0; q < n; q++) s += E[i * n + q] * next[q];
            xj[i] -= s;
        }
    }
}

// ---- Scattering matrices --------------------------------------------------------------------
//
// A 2n-port's scattering matrix referred to the characteristic admittance Yc = W^2 of the
// lossless line: at each port the incident wave a = (W V + W^-1 I) / 2 and the reflected
// b = (W V - W^-1 I) / 2, I the current into the port; b = S a. Every passive piece has
// |S| <= 1, so products of them never overflow.

namespace {

// An n-by-n complex matrix, row by row with a stride of n, and a 2n-port's scattering
// matrix as its four n-by-n blocks.
using CMat = std::array<Cplx, kCPLmaxConductors * kCPLmaxConductors>;
struct Scat {
    CMat s11, s12, s21, s22;
};

void Mul(int n, const CMat& a, const CMat& b, CMat& out) { Product(n, a.data(), b.data(), out.data()); }

void AddTo(int n, CMat& a, const CMat& b) {
    for (int k = 0; k < n * n; k++) a[size_t(k)] += b[size_t(k)];
}

bool Inverse(int n, CMat a, CMat& x) { return GaussJordan(n, a.data(), x.data()); }

// Element (r, c) of a 2n-port's scattering matrix.
Cplx& At(Scat& s, int n, int r, int c) {
    CMat& b = r < n ? (c < n ? s.s11 : s.s12) : (c < n ? s.s21 : s.s22);
    return b[size_t((r % n) * n + c % n)];
}

const Cplx& At(const Scat& s, int n, int r, int c) { return At(const_cast<Scat&>(s), n, r, c); }

// The scattering matrix of piece a followed by piece b (a's far port joined to b's near one):
// with D = (I - a22 b11)^-1, and so (I - b11 a22)^-1 = I + b11 D a22,
// out11 = a11 + a12 b11 D a21, out12 = (a12 + a12 b11 D a22) b12, out21 = b21 D a21 and
// out22 = b22 + b21 D a22 b12. out must be neither.
bool Star(int n, const Scat& a, const Scat& b, Scat& out) {
    CMat p, d, q, h, g;
    Mul(n, a.s22, b.s11, p);
    for (int k = 0; k < n * n; k++) p[size_t(k)] = (k % (n + 1) == 0 ? Cplx(1.0) : Cplx(0.0)) - p[size_t(k)];
    if (!Inverse(n, p, d)) return false;
    Mul(n, b.s11, d, q);
    Mul(n, a.s12, q, h);
    Mul(n, h, a.s21, out.s11);
    AddTo(n, out.s11, a.s11);
    Mul(n, h, a.s22, p);
    AddTo(n, p, a.s12);
    Mul(n, p, b.s12, out.s12);
    Mul(n, b.s21, d, g);
    Mul(n, g, a.s21, out.s21);
    Mul(n, g, a.s22, p);
    Mul(n, p, b.s12, out.s22);
    AddTo(n, out.s22, b.s22);
    return true;
}

// The matrix of a 2n-by-2n matrix's block (r, c).
CPLcvec Block(const CPLcvec& m, int n, int r, int c) {
    CPLcvec out(size_t(n * n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) out[size_t(i * n + j)] = m[size_t((r * n + i) * 2 * n + c * n + j)];
    return out;
}

void Place(CPLcvec& m, int n, int r, int c, const CPLcvec& b) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) m[size_t((r * n + i) * 2 * n + c * n + j)] = b[size_t(i * n + j)];
}

CMat Small(const CPLcvec& m, int n) {
    CMat out{};
    std::copy_n(m.begin(), size_t(n * n), out.begin());
    return out;
}

CPLcvec Complex(const CPLmatrix& m, int n) {
    CPLcvec c(size_t(n * n));
    for (int k = 0; k < n * n; k++) c[size_t(k)] = m[size_t(k)];
    return c;
}

// The scattering matrix of a piece of chain matrix phi ([V; I] at its far side from those at
// its near side, I flowing from near to far); false where it has none.
bool ChainToS(const CPLcvec& phi, int n, const CPLcvec& w, const CPLcvec& wi, Scat* S) {
    // [a1; b1] = F [Va; Ia], [b2; a2] = F [Vb; Ib], F = [[W, W^-1], [W, -W^-1]] / 2, F^-1 =
    // [[W^-1, W^-1], [W, -W]]; T = F phi F^-1 maps [a1; b1] to [b2; a2].
    const int m = 2 * n;
    CPLcvec F(size_t(m * m)), Fi(size_t(m * m));
    CPLcvec wh = w, wih = wi, mwih = wi, mw = w;
    for (Cplx& v : wh) v *= Real(0.5);
    for (Cplx& v : wih) v *= Real(0.5);
    for (Cplx& v : mwih) v *= Real(-0.5);
    for (Cplx& v : mw) v = -v;
    Place(F, n, 0, 0, wh);
    Place(F, n, 0, 1, wih);
    Place(F, n, 1, 0, wh);
    Place(F, n, 1, 1, mwih);
    Place(Fi, n, 0, 0, wi);
    Place(Fi, n, 0, 1, wi);
    Place(Fi, n, 1, 0, w);
    Place(Fi, n, 1, 1, mw);
    const CPLcvec T = CPLcmul(F, CPLcmul(phi, Fi, m), m);
    const CMat t11 = Small(Block(T, n, 0, 0), n), t12 = Small(Block(T, n, 0, 1), n),
               t21 = Small(Block(T, n, 1, 0), n), t22 = Small(Block(T, n, 1, 1), n);
    CMat t22i, x;
    if (!Inverse(n, t22, t22i)) return false;
    Mul(n, t22i, t21, x);
    for (int k = 0; k < n * n; k++) S->s11[size_t(k)] = -x[size_t(k)];
    S->s12 = t22i;
    Mul(n, t12, x, S->s21);
    for (int k = 0; k < n * n; k++) S->s21[size_t(k)] = t11[size_t(k)] - S->s21[size_t(k)];
    Mul(n, t12, t22i, S->s22);
    return true;
}

// The chain matrix e^(l [[0, -Z], [-Y, 0]]) of a short piece.
CPLcvec PieceChain(int n, const CPLcvec& Z, const CPLcvec& Y, Real l) {
    const int m = 2 * n;
    CPLcvec a(size_t(m * m), Cplx(0.0));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            a[size_t(i * m + n + j)] = -l * Z[size_t(i * n + j)];
            a[size_t((n + i) * m + j)] = -l * Y[size_t(i * n + j)];
        }
    return CPLcexp(a, m);
}

// The exact line's scattering matrix at s: pieces short enough that their chain matrices
// are well within range, joined by doubling.
// The scattering matrix of the exact line's piece of length / 2^halvings that is short enough.
bool ExactPiece(int n, const CPLcvec& Z, const CPLcvec& Y, Real length, const CPLcvec& w,
                const CPLcvec& wi, Scat* S, int* halvings) {
    const Real size = length * std::max(CPLcnorm1(Z, n), CPLcnorm1(Y, n));
    *halvings = 0;
    // More than 200 halvings, an infinite size or none at all: no piece is short enough.
    if (!(size <= std::ldexp(Real(0.25), 200))) return false;
    if (size > 0.25) *halvings = std::min(200, int(std::ceil(std::log2(size / 0.25))));
    const Real piece = std::ldexp(length, -*halvings);
    return ChainToS(PieceChain(n, Z, Y, piece), n, w, wi, S);
}

bool Exact(int n, const CPLcvec& Z, const CPLcvec& Y, Real length, const CPLcvec& w,
           const CPLcvec& wi, Scat* S) {
    int halvings = 0;
    if (!ExactPiece(n, Z, Y, length, w, wi, S, &halvings)) return false;
    for (int k = 0; k < halvings; k++) {
        Scat twice;
        if (!Star(n, *S, *S, twice)) return false;
        *S = twice;
    }
    return true;
}

// The line's references: W = Yc^1/2 and its inverse.
void References(int n, const sCPLsections& sec, CPLmatrix* w, CPLmatrix* wi) {
    CPLmatrix yc{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Real s = 0.0;
            for (int m = 0; m < n; m++)
                s += sec.tv[size_t(m * n + i)] * sec.tv[size_t(m * n + j)] / sec.z[m];
            yc[size_t(i * n + j)] = s;
        }
    CPLmatrix u{};
    Real mu[kCPLmaxConductors];
    CPLeigen(n, yc, mu, u);
    *w = CPLroot(n, mu, u, 1);
    *wi = CPLroot(n, mu, u, -1);
}

// The chain matrix of block j as a complex 2n-by-2n matrix.
CPLcvec BlockChain(const sCPLsections& sec, int n, int j) {
    const size_t nn = size_t(n * n);
    const Real* b = &sec.blocks[size_t(j) * 4 * nn];
    CPLcvec phi(4 * nn);
    const Real scale[4] = {1.0, sec.zr, 1.0 / sec.zr, 1.0};
    for (int part = 0; part < 4; part++)
        for (int i = 0; i < n; i++)
            for (int c = 0; c < n; c++)
                phi[size_t((((part / 2) * n + i) * 2 * n) + (part % 2) * n + c)] =
                    b[size_t(part) * nn + size_t(i * n + c)] * scale[part];
    return phi;
}

struct Matrices {
    CPLcvec R, L, G, C;
};

Matrices Pack(int n, const Real* R, const Real* L, const Real* G, const Real* C) {
    Matrices m;
    for (auto [to, from] : {std::pair{&m.R, R}, {&m.L, L}, {&m.G, G}, {&m.C, C}}) {
        to->resize(size_t(n * n));
        for (int k = 0; k < n * n; k++) (*to)[size_t(k)] = from[k];
    }
    return m;
}

// The exact line's scattering matrix at the complex frequency s.
bool ExactAtS(int n, const Matrices& m, Real length, Cplx s, const CPLcvec& w, const CPLcvec& wi,
              Scat* S) {
    CPLcvec Z(m.R.size()), Y(m.R.size());
    for (size_t k = 0; k < Z.size(); k++) {
        Z[k] = m.R[k] + s * m.L[k];
        Y[k] = m.G[k] + s * m.C[k];
    }
    return Exact(n, Z, Y, length, w, wi, S);
}

bool ExactAt(int n, const Matrices& m, Real length, Real omega, const CPLcvec& w,
             const CPLcvec& wi, Scat* S) {
    return ExactAtS(n, m, length, Cplx(0.0, omega), w, wi, S);
}

// The checked band: from DC to ten times the inverse of the fastest mode's delay over the
// model's length, on a logarithmic grid seven decades down, with the exact line's scattering
// matrices there (the same for every division of the line into sections).
constexpr int kCheckPoints = 48;
constexpr double kCheckTop = 10.0;

struct CheckBand {
    bool ok = true;
    Real top = 0.0;
    CPLcvec w, wi;
    std::vector<Real> omega;
    std::vector<Scat> exact;
};

// The band for the references wr = W and wir = W^-1, of the exact line of its length and up
// to the traversals of the model's (shorter where the model joins the depths of the ends of a
// line whose middle is dead).
CheckBand Band(int n, const Matrices& mats, Real length, Real kept, const sCPLsections& sec,
               const CPLmatrix& wr, const CPLmatrix& wir) {
    CheckBand band;
    band.w = Complex(wr, n);
    band.wi = Complex(wir, n);
    Real fastest = sec.z[0];
    for (int m = 1; m < n; m++) fastest = std::min(fastest, sec.z[m]);
    band.top = Real(kCheckTop) * 2.0 * M_PI / (fastest * kept);
    band.omega.resize(kCheckPoints + 1);
    band.exact.resize(kCheckPoints + 1);
    for (int p = 0; p <= kCheckPoints; p++) {
        band.omega[size_t(p)] =
            p == 0 ? Real(0.0)
                   : band.top * std::pow(Real(10.0), Real(-7.0) * Real(kCheckPoints - p) / Real(kCheckPoints - 1));
        band.ok = band.ok && ExactAt(n, mats, length, band.omega[size_t(p)], band.w, band.wi,
                                     &band.exact[size_t(p)]);
    }
    return band;
}

// The sections' transfer X e^(-s tau) X^-1 with X = W ti^T and X^-1 = tv W^-1 = z X^T
// (X^T X = z^-1, z the modes' impedances): Q = X z^1/2 is orthogonal and the transfer
// Q e^(-s tau) Q^T. A model is joined up on the waves Q^T a, on which the sections are
// diagonal, and turned back to compare.
void ModalTurn(int n, const CPLcvec& w, const sCPLsections& sec, CMat* Q, CMat* Qt) {
    CPLmatrix tiT{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) tiT[size_t(i * n + j)] = sec.ti[size_t(j * n + i)];
    *Q = Small(CPLcmul(w, Complex(tiT, n), n), n);
    for (int i = 0; i < n; i++)
        for (int m = 0; m < n; m++) (*Q)[size_t(i * n + m)] *= std::sqrt(sec.z[m]);
    for (int i = 0; i < n; i++)
        for (int m = 0; m < n; m++) (*Qt)[size_t(m * n + i)] = (*Q)[size_t(i * n + m)];
}

// s = left s right, block by block.
void Turn(int n, const CMat& left, const CMat& right, Scat& s) {
    CMat u;
    for (CMat* b : {&s.s11, &s.s12, &s.s21, &s.s22}) {
        Mul(n, left, *b, u);
        Mul(n, u, right, *b);
    }
}

// A grading's blocks on the modes' waves Q^T a, on which the sections are diagonal, ready to
// be joined up at any frequency. Where the sections and blocks read the same from both ends
// (the grading is symmetric), the far half is the near half turned round, so only the near
// half is joined up, to the middle of the middle block.
struct Joined {
    bool ok = false, mirrored = false;
    int sections = 0;
    CMat Q, Qt;
    std::vector<Scat> blocks;
};

Joined Join(int n, const CPLcvec& R, const CPLcvec& G, const CPLcvec& w, const CPLcvec& wi,
            const sCPLsections& sec) {
    Joined joined;
    const int K = sec.K;
    bool mirrored = K % 2 == 0;
    for (int k = 0; mirrored && k < K / 2; k++) mirrored = sec.d[size_t(k)] == sec.d[size_t(K - 1 - k)];
    joined.mirrored = mirrored;
    joined.sections = mirrored ? K / 2 : K;
    ModalTurn(n, w, sec, &joined.Q, &joined.Qt);
    joined.blocks.resize(size_t(joined.sections + 1));
    for (int j = 0; j <= joined.sections; j++) {
        const CPLcvec phi = mirrored && j == joined.sections
                                ? PieceChain(n, R, G, Real(0.25) * (sec.d[size_t(j - 1)] + sec.d[size_t(j)]))
                                : BlockChain(sec, n, j);
        if (!ChainToS(phi, n, w, wi, &joined.blocks[size_t(j)])) return joined;
        Turn(n, joined.Qt, joined.Q, joined.blocks[size_t(j)]);
    }
    joined.ok = true;
    return joined;
}

// The model's scattering matrix at the complex frequency s, on the conductors' waves (false
// where a join cannot be formed).
bool ModelAt(int n, const Joined& joined, const sCPLsections& sec, Cplx s, Scat* out) {
    Scat one = joined.blocks[0], other;
    Scat* model = &one;
    Scat* next = &other;
    for (int k = 0; k < joined.sections; k++) {
        // Through section k, of reflection nil and transmission e^(-s tau) both ways.
        Cplx e[kCPLmaxConductors];
        for (int m = 0; m < n; m++) {
            const Real tau = sec.tau[size_t(k * n + m)];
            e[m] = s.real() == 0.0 ? std::polar(Real(1.0), -s.imag() * tau) : std::exp(-s * tau);
        }
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                const size_t ij = size_t(i * n + j);
                model->s12[ij] *= e[j];
                model->s21[ij] *= e[i];
                model->s22[ij] *= e[i] * e[j];
            }
        if (!Star(n, *model, joined.blocks[size_t(k + 1)], *next)) return false;
        std::swap(model, next);
    }
    if (joined.mirrored) {
        Scat turned{model->s22, model->s21, model->s12, model->s11};
        if (!Star(n, *model, turned, *next)) return false;
        std::swap(model, next);
    }
    Turn(n, joined.Q, joined.Qt, *model);
    *out = *model;
    return true;
}

// The model's differences from the exact line over the band. The frequencies are taken from
// the top down (a model misses most at its highest); where `settled` says of a worst figure
// that any larger one would be used alike, the check ends as soon as one is reached, and
// says so in `partial`.
sCPLcheck Check(int n, const CPLcvec& R, const CPLcvec& G, const CheckBand& band,
                const sCPLsections& sec, bool (*settled)(Real) = nullptr, bool* partial = nullptr) {
    if (partial) *partial = false;
    sCPLcheck check;
    check.top = band.top;
    const Real bad = std::numeric_limits<Real>::infinity();
    if (!band.ok) {
        check.worst = bad;
        return check;
    }
    const Joined joined = Join(n, R, G, band.w, band.wi, sec);
    if (!joined.ok) {
        check.worst = bad;
        return check;
    }
    for (size_t p = band.omega.size(); p-- > 0;) {
        Scat model;
        if (!ModelAt(n, joined, sec, Cplx(0.0, band.omega[p]), &model)) {
            check.worst = bad;
            return check;
        }
        const Scat& exact = band.exact[p];
        Cplx miss[4 * kCPLmaxConductors * kCPLmaxConductors];
        bool number = true;
        for (int r = 0; r < 2 * n; r++)
            for (int c = 0; c < 2 * n; c++) {
                const Cplx d = At(model, n, r, c) - At(exact, n, r, c);
                number = number && !std::isnan(d.real()) && !std::isnan(d.imag());
                miss[r * 2 * n + c] = d;
            }
        // A figure that is not a number is no better than the worst: the refinement goes on.
        if (!number) {
            check.worst = bad;
            return check;
        }
        check.worst = std::max(check.worst, LargestAbs(miss, size_t(4 * n * n)));
        if (settled && p > 0 && settled(check.worst)) {
            *partial = true;
            return check;
        }
    }
    return check;
}

// The near end's early response to the run's fastest edge. The edge enters a port as a
// smooth step whose steepest slope is that of the edge's ramp (a sin^2 bell of twice the
// edge as its derivative, whose transform falls as the fourth power of the frequency, so
// that a spectrum cut at 4 samples an edge moves the figure by some 1e-5 of the swing), and
// what the port sends back is compared with the exact line's over the early window: until a
// wave from the model's middle could return, the run's end, or as many edges as the FFT of
// the cost cap holds. Nothing deeper than the depth a wave reaches and returns from within
// the window comes back in it, for the model nor the line, so the exact line there is that
// of this depth, ended in the lossless line's admittance; it is formed once a model at the
// complex frequencies of a damped inverse FFT over twice the window, whose wrapped-round
// tail is damped by e^-20. The model's part costs one pass over the sections of that depth
// a frequency and one FFT of each of its n^2 entries a refinement round.
constexpr int kNearPoints = 8192;
constexpr double kNearDamping = 20.0;
constexpr int kNearSamplesPerEdge = 4;

struct NearBand {
    bool used = false;
    Real edge = 0.0, window = 0.0, depth = 0.0, period = 0.0, damping = 0.0;
    int points = 0;
    CPLcvec w, wi;
    // The k = 0..N/2 frequencies of the FFT, the edge's transform there, and the exact
    // line's reflection at its near port on the modes' waves Q^T a.
    std::vector<Cplx> s, input;
    std::vector<CMat> exact;
};

// The most FFT points a line of n conductors is given: the exact line's 2n-by-2n products
// a point make the reference's cost grow as n^3.
int NearPoints(int n) {
    int points = kNearPoints;
    for (int m = 2; m < n && points > 512; m *= 2) points /= 4;
    return points;
}

// The FFT's points for an edge over a window, the window cut to what they hold.
int EdgePoints(int n, Real edge, Real* window, int least = 256) {
    const int most = NearPoints(n);
    int points = least;
    while (points < most && Real(points) < Real(2 * kNearSamplesPerEdge) * *window / edge) points += 64;
    *window = std::min(*window, Real(points) * edge / Real(2 * kNearSamplesPerEdge));
    return points;
}

// The smooth edge's transform: its derivative (2 / u) sin^2(pi t / u) over u = 2 edge has
// H(s) = (1 - e^-su) 4 b^2 / (u s (s^2 + 4 b^2)) with b = pi / u; the step is H / s.
Cplx EdgeInput(Real edge, Cplx s) {
    const Real u = 2.0 * edge, b2 = 4.0 * Real(M_PI * M_PI) / (u * u);
    return (Real(1.0) - std::exp(-s * u)) * b2 / (u * s * s * (s * s + b2));
}

// Entry q's spectrum X at the FFT's point k of N, with its conjugate at N - k (a real wave).
void PlaceSpectrum(std::vector<sComplex>& wave, int N, int q, int k, Cplx x) {
    const int half = N / 2;
    sComplex* to = &wave[size_t(q) * size_t(N)];
    to[k] = {x.real(), x.imag()};
    if (k > 0 && k < half) to[N - k] = {x.real(), -x.imag()};
    if (k == half) to[k].im = 0.0;
}

// The largest column sum over the conductors of the n-by-n waves whose spectra `wave` holds,
// over the window: x(t) = e^(c t) / T sum_k X(c + j k 2 pi / T) e^(j k 2 pi t / T), the
// inverse FFT having divided by N; each sample is turned by Q x Qt where Q is given.
Real WindowWorst(int n, std::vector<sComplex>& wave, int N, Real period, Real damping, Real window,
                 const CMat* Q, const CMat* Qt) {
    const Real bad = std::numeric_limits<Real>::infinity();
    const int nn = n * n;
    for (int q = 0; q < nn; q++)
        if (DFFT(&wave[size_t(q) * size_t(N)], 1, N) != 0) return bad;
    const Real dt = period / Real(N);
    const int shown = int(window / dt);
    Real worst = 0.0;
    CMat x, u;
    for (int m = 0; m <= shown; m++) {
        const Real scale = std::exp(damping * Real(m) * dt) * Real(N) / period;
        for (int q = 0; q < nn; q++) x[size_t(q)] = Cplx(wave[size_t(q) * size_t(N) + size_t(m)].re * scale, 0.0);
        if (Q) {
            Mul(n, *Q, x, u);
            Mul(n, u, *Qt, x);
        }
        for (int c = 0; c < n; c++) {
            Real column = 0.0;
            for (int i = 0; i < n; i++) column += std::abs(x[size_t(i * n + c)]);
            if (!(column <= worst)) worst = column;
        }
    }
    return std::isnan(worst) ? bad : worst;
}

NearBand Near(int n, const Matrices& mats, const sCPLsections& sec, Real edge, Real window,
              const CPLmatrix& wr, const CPLmatrix& wir) {
    NearBand near;
    Real slowness = sec.z[0];
    for (int m = 1; m < n; m++) slowness = std::min(slowness, sec.z[m]);
    if (!(edge > 0.0) || !(window > edge) || !(slowness > 0.0)) return near;
    const int points = EdgePoints(n, edge, &window);
    near.edge = edge;
    near.window = window;
    near.period = 2.0 * window;
    near.damping = Real(kNearDamping) / near.period;
    near.depth = 0.5 * window / slowness;
    near.points = points;
    near.w = Complex(wr, n);
    near.wi = Complex(wir, n);
    CMat Q, Qt;
    ModalTurn(n, near.w, sec, &Q, &Qt);
    const int half = points / 2;
    near.s.resize(size_t(half + 1));
    near.input.resize(size_t(half + 1));
    near.exact.resize(size_t(half + 1));
    const int nn = n * n;
    std::vector<Cplx> work(size_t(5 * nn));
    Cplx *A = &work[0], *T = A + nn, *P = T + nn, *D = P + nn, *U = D + nn;
    Scat piece;
    for (int k = 0; k <= half; k++) {
        const Cplx s(near.damping, 2.0 * M_PI * Real(k) / near.period);
        near.s[size_t(k)] = s;
        near.input[size_t(k)] = EdgeInput(edge, s);
        CPLcvec Z(mats.R.size()), Y(mats.R.size());
        for (size_t q = 0; q < Z.size(); q++) {
            Z[q] = mats.R[q] + s * mats.L[q];
            Y[q] = mats.G[q] + s * mats.C[q];
        }
        // A uniform piece reads the same from both ends (s22 = s11 = A, s12 = s21 = T), so
        // that two joined are A + T A D T and T D T with D = (I - A A)^-1.
        int halvings = 0;
        if (!ExactPiece(n, Z, Y, near.depth, near.w, near.wi, &piece, &halvings)) return near;
        std::copy_n(piece.s11.begin(), nn, A);
        std::copy_n(piece.s21.begin(), nn, T);
        for (int h = 0; h < halvings; h++) {
            Product(n, A, A, P);
            for (int q = 0; q < nn; q++) P[q] = (q % (n + 1) == 0 ? Cplx(1.0) : Cplx(0.0)) - P[q];
            if (!GaussJordan(n, P, D)) return near;
            Product(n, A, D, P);
            Product(n, P, T, U);
            Product(n, T, U, P);
            for (int q = 0; q < nn; q++) A[q] += P[q];
            Product(n, T, D, P);
            Product(n, P, T, U);
            std::copy_n(U, nn, T);
        }
        Product(n, Qt.data(), A, P);
        Product(n, P, Q.data(), near.exact[size_t(k)].data());
    }
    near.used = true;
    return near;
}

// The model's near-end reflection, on the modes' waves, at the frequencies k0 .. k0 + kLanes
// - 1 side by side in the lanes of each entry (so that the compiler forms a lane's arithmetic
// for all of them at once), for n conductors (N of them fixed at compile time, or 0 for any
// n): the blocks from the depth back to the port, each ended in the reflection so far,
// gamma <- B11 + B12 gamma (I - B22 gamma)^-1 B21. The elimination takes no pivot where
// (I - B22 gamma) is strictly diagonally dominant by columns, as it is but for blocks of a
// large loss: partial pivoting would then swap no row either. A lane where it is not is
// solved on its own with pivoting.
constexpr int kLanes = 4;

// The lanes of one entry: in the double build a vector of the compiler's, which it keeps in
// registers and adds lane by lane (a scalar operand stands for that value in every lane);
// elsewhere an array with the same lane-by-lane operations.
#if defined(__GNUC__) && !CORVENA_EXTENDED
typedef Real Lane __attribute__((vector_size(kLanes * sizeof(Real))));
#else
struct Lane {
    Real v[kLanes];
    Real& operator[](int l) { return v[l]; }
    Real operator[](int l) const { return v[l]; }
};
#define CPL_LANE_OP(op)                                                      \
    inline Lane operator op(Lane a, const Lane& b) {                         \
        for (int l = 0; l < kLanes; l++) a.v[l] = a.v[l] op b.v[l];          \
        return a;                                                            \
    }                                                                        \
    inline Lane operator op(Real a, Lane b) {                                \
        for (int l = 0; l < kLanes; l++) b.v[l] = a op b.v[l];               \
        return b;                                                            \
    }                                                                        \
    inline Lane& operator op##=(Lane& a, const Lane& b) { return a = a op b; }
CPL_LANE_OP(+)
CPL_LANE_OP(-)
CPL_LANE_OP(*)
CPL_LANE_OP(/)
#undef CPL_LANE_OP
inline Lane operator-(Lane a) {
    for (int l = 0; l < kLanes; l++) a.v[l] = -a.v[l];
    return a;
}
#endif

template <int N>
[[gnu::always_inline]] inline bool NearLanesBody(int nrt, int count, const Real* blocks, const Real* er,
                                                 const Real* ei, int valid, Real (*outRe)[kLanes],
                                                 Real (*outIm)[kLanes]) {
    constexpr int L = kLanes;
    static_assert(L == 4, "the lanes are set out four at a time");
    constexpr int M = N ? N * N : kCPLmaxConductors * kCPLmaxConductors;
    constexpr int E = N ? N : kCPLmaxConductors;
    const int n = N ? N : nrt, nn = n * n;
    Lane gr[M], gi[M], tr[M], ti[M], xr[M], xi[M];
    const Real* end = blocks + size_t(count) * 4 * size_t(nn);
    for (int q = 0; q < nn; q++) gr[q] = Lane{end[q], end[q], end[q], end[q]}, gi[q] = Lane{0.0, 0.0, 0.0, 0.0};
    for (int j = count - 1; j >= 0; j--) {
        // The section's delay on both sides: gamma_ic e_i e_c.
        const Real *jr = er + size_t(j) * size_t(n) * L, *ji = ei + size_t(j) * size_t(n) * L;
        Lane fr[E], fi[E];
        for (int i = 0; i < n; i++) {
            std::memcpy(&fr[i], jr + i * L, sizeof(Lane));
            std::memcpy(&fi[i], ji + i * L, sizeof(Lane));
        }
        for (int i = 0; i < n; i++)
            for (int c = 0; c < n; c++) {
                const Lane pr = fr[i] * fr[c] - fi[i] * fi[c];
                const Lane pi = fr[i] * fi[c] + fi[i] * fr[c];
                const Lane a = gr[i * n + c], b = gi[i * n + c];
                gr[i * n + c] = a * pr - b * pi;
                gi[i * n + c] = a * pi + b * pr;
            }
        const Real *B11 = blocks + size_t(j) * 4 * size_t(nn), *B12 = B11 + nn, *B21 = B12 + nn,
                   *B22 = B21 + nn;
        // t = I - B22 gamma, x = B21.
        for (int i = 0; i < n; i++)
            for (int c = 0; c < n; c++) {
                Lane sr = {0.0, 0.0, 0.0, 0.0}, si = sr;
                for (int q = 0; q < n; q++) {
                    const Real b = B22[i * n + q];
                    sr += b * gr[q * n + c];
                    si += b * gi[q * n + c];
                }
                tr[i * n + c] = (i == c ? Real(1.0) : Real(0.0)) - sr;
                ti[i * n + c] = -si;
                const Real x = B21[i * n + c];
                xr[i * n + c] = Lane{x, x, x, x};
                xi[i * n + c] = Lane{0.0, 0.0, 0.0, 0.0};
            }
        // |z| lies between max(|re|, |im|) and |re| + |im|.
        bool dominant[L];
        for (int l = 0; l < L; l++) dominant[l] = true;
        for (int c = 0; c < n; c++) {
            Real off[L] = {};
            for (int r = 0; r < n; r++)
                if (r != c)
                    for (int l = 0; l < L; l++) off[l] += std::fabs(tr[r * n + c][l]) + std::fabs(ti[r * n + c][l]);
            for (int l = 0; l < L; l++)
                dominant[l] = dominant[l] &&
                              std::max(std::fabs(tr[c * n + c][l]), std::fabs(ti[c * n + c][l])) > off[l];
        }
        // (a lane solved on its own keeps its t and x here, before the elimination.)
        std::vector<Cplx> lone;
        bool alone[L];
        for (int l = 0; l < L; l++) {
            alone[l] = l < valid && !dominant[l];
            if (!alone[l]) continue;
            lone.resize(size_t(2 * L * nn));
            Cplx* to = &lone[size_t(2 * l * nn)];
            for (int q = 0; q < nn; q++) to[q] = Cplx(tr[q][l], ti[q][l]), to[nn + q] = Cplx(xr[q][l], xi[q][l]);
        }
        for (int c = 0; c < n; c++) {
            const Lane pr = tr[c * n + c], pi = ti[c * n + c], m = pr * pr + pi * pi;
            const Lane vr = pr / m, vi = -pi / m;
            for (int q = c + 1; q < n; q++) {
                const Lane a = tr[c * n + q], b = ti[c * n + q];
                tr[c * n + q] = a * vr - b * vi;
                ti[c * n + q] = a * vi + b * vr;
            }
            for (int q = 0; q < n; q++) {
                const Lane a = xr[c * n + q], b = xi[c * n + q];
                xr[c * n + q] = a * vr - b * vi;
                xi[c * n + q] = a * vi + b * vr;
            }
            for (int r = 0; r < n; r++) {
                if (r == c) continue;
                const Lane er_ = tr[r * n + c], ei_ = ti[r * n + c];
                for (int q = c + 1; q < n; q++) {
                    const Lane a = tr[c * n + q], b = ti[c * n + q];
                    tr[r * n + q] -= er_ * a - ei_ * b;
                    ti[r * n + q] -= er_ * b + ei_ * a;
                }
                for (int q = 0; q < n; q++) {
                    const Lane a = xr[c * n + q], b = xi[c * n + q];
                    xr[r * n + q] -= er_ * a - ei_ * b;
                    xi[r * n + q] -= er_ * b + ei_ * a;
                }
            }
        }
        for (int l = 0; l < L; l++) {
            if (!alone[l]) continue;
            Cplx* t = &lone[size_t(2 * l * nn)];
            if (!SolveInPlace(n, t, t + nn)) return false;
            for (int q = 0; q < nn; q++) xr[q][l] = t[nn + q].real(), xi[q][l] = t[nn + q].imag();
        }
        // t = gamma x, then gamma = B11 + B12 t.
        for (int i = 0; i < n; i++)
            for (int c = 0; c < n; c++) {
                Lane sr = {0.0, 0.0, 0.0, 0.0}, si = sr;
                for (int q = 0; q < n; q++) {
                    const Lane ar = gr[i * n + q], ai = gi[i * n + q];
                    const Lane br = xr[q * n + c], bi = xi[q * n + c];
                    sr += ar * br - ai * bi;
                    si += ar * bi + ai * br;
                }
                tr[i * n + c] = sr;
                ti[i * n + c] = si;
            }
        for (int i = 0; i < n; i++)
            for (int c = 0; c < n; c++) {
                const Real e = B11[i * n + c];
                Lane sr = {e, e, e, e}, si = {0.0, 0.0, 0.0, 0.0};
                for (int q = 0; q < n; q++) {
                    const Real b = B12[i * n + q];
                    sr += b * tr[q * n + c];
                    si += b * ti[q * n + c];
                }
                gr[i * n + c] = sr;
                gi[i * n + c] = si;
            }
    }
    for (int q = 0; q < nn; q++)
        for (int l = 0; l < L; l++) outRe[q][l] = gr[q][l], outIm[q][l] = gi[q][l];
    return true;
}

template <int N>
bool NearLanes(int nrt, int count, const Real* blocks, const Real* er, const Real* ei, int valid,
               Real (*outRe)[kLanes], Real (*outIm)[kLanes]) {
    return NearLanesBody<N>(nrt, count, blocks, er, ei, valid, outRe, outIm);
}

#if defined(__x86_64__) && !CORVENA_EXTENDED
// The same in the processor's wider registers.
template <int N>
[[gnu::target("avx2")]] bool NearLanesAvx2(int nrt, int count, const Real* blocks, const Real* er,
                                           const Real* ei, int valid, Real (*outRe)[kLanes],
                                           Real (*outIm)[kLanes]) {
    return NearLanesBody<N>(nrt, count, blocks, er, ei, valid, outRe, outIm);
}
#endif

// The most by which the model's near-end reflection of the edge differs from the exact
// line's within the window: the largest column sum over the conductors of the differences
// of the waves sent back, as a fraction of the edge's swing (infinite where the model's
// pieces cannot be formed).
Real NearMiss(int n, const CPLcvec& R, const CPLcvec& G, const NearBand& near,
              const sCPLsections& sec) {
    const Real bad = std::numeric_limits<Real>::infinity();
    // The sections down to the depth, each block before them, and the first half of the
    // block after the last (so that the lumped loss is that of the sections' length), on the
    // modes' waves.
    CMat Q, Qt;
    ModalTurn(n, near.w, sec, &Q, &Qt);
    int count = 0;
    Real reached = 0.0;
    while (count < sec.K && reached < near.depth) reached += sec.d[size_t(count++)];
    const int N = near.points, half = N / 2, nn = n * n;
    // Each block's four n-by-n parts side by side (s11, s12, s21, s22; real, the blocks being
    // R and G alone and Q real), and each section's modes' transfer e^(-s tau) at the
    // frequency in hand, stepped on from one frequency to the next by e^(-j dw tau).
    std::vector<Real> blocks(size_t(count + 1) * 4 * size_t(nn));
    for (int j = 0; j <= count; j++) {
        const CPLcvec phi = j == count && count < sec.K
                                ? PieceChain(n, R, G, Real(0.5) * sec.d[size_t(j - 1)])
                                : BlockChain(sec, n, j);
        Scat S;
        if (!ChainToS(phi, n, near.w, near.wi, &S)) return bad;
        Turn(n, Qt, Q, S);
        Real* to = &blocks[size_t(j) * 4 * size_t(nn)];
        for (const CMat* b : {&S.s11, &S.s12, &S.s21, &S.s22})
            for (int q = 0; q < nn; q++) *to++ = (*b)[size_t(q)].real();
    }
    // Each section's modes' transfer e^(-s tau) at the lanes' frequencies, stepped on from
    // one batch to the next by e^(-j kLanes dw tau).
    constexpr int L = kLanes;
    const Real dw = 2.0 * M_PI / near.period;
    const size_t waves = size_t(count) * size_t(n);
    std::vector<Real> er(waves * L), ei(waves * L);
    std::vector<Cplx> step(waves);
    for (size_t q = 0; q < waves; q++) {
        Cplx e = std::exp(-near.damping * sec.tau[q]);
        const Cplx turn = std::polar(Real(1.0), -dw * sec.tau[q]);
        for (int l = 0; l < L; l++) {
            er[q * L + size_t(l)] = e.real();
            ei[q * L + size_t(l)] = e.imag();
            e *= turn;
        }
        step[q] = std::polar(Real(1.0), -Real(L) * dw * sec.tau[q]);
    }
    // The kernel of n conductors fixed at compile time (0 for more than 8).
    auto fixed = [n](auto kernel) {
        switch (n) {
        case 1: return kernel(std::integral_constant<int, 1>{});
        case 2: return kernel(std::integral_constant<int, 2>{});
        case 3: return kernel(std::integral_constant<int, 3>{});
        case 4: return kernel(std::integral_constant<int, 4>{});
        case 5: return kernel(std::integral_constant<int, 5>{});
        case 6: return kernel(std::integral_constant<int, 6>{});
        case 7: return kernel(std::integral_constant<int, 7>{});
        case 8: return kernel(std::integral_constant<int, 8>{});
        default: return kernel(std::integral_constant<int, 0>{});
        }
    };
    auto lanes = [&](Real (*re)[L], Real (*im)[L], int valid) {
        const Real *b = blocks.data(), *r = er.data(), *i = ei.data();
#if defined(__x86_64__) && !CORVENA_EXTENDED
        if (kHasAvx2)
            return fixed([&](auto N) { return NearLanesAvx2<decltype(N)::value>(n, count, b, r, i, valid, re, im); });
#endif
        return fixed([&](auto N) { return NearLanes<decltype(N)::value>(n, count, b, r, i, valid, re, im); });
    };
    std::vector<sComplex> wave(size_t(nn) * size_t(N));
    std::vector<Real> gamma(size_t(2 * nn) * L);
    auto* gre = reinterpret_cast<Real(*)[L]>(gamma.data());
    auto* gim = gre + nn;
    for (int k0 = 0; k0 <= half; k0 += L) {
        const int valid = std::min(L, half + 1 - k0);
        if (!lanes(gre, gim, valid)) return bad;
        for (size_t q = 0; q < waves; q++)
            for (int l = 0; l < L; l++) {
                const Real a = er[q * L + size_t(l)], b = ei[q * L + size_t(l)];
                er[q * L + size_t(l)] = a * step[q].real() - b * step[q].imag();
                ei[q * L + size_t(l)] = a * step[q].imag() + b * step[q].real();
            }
        for (int l = 0; l < valid; l++) {
            const int k = k0 + l;
            for (int q = 0; q < nn; q++) {
                PlaceSpectrum(wave, N, q, k,
                              (Cplx(gre[q][l], gim[q][l]) - near.exact[size_t(k)][size_t(q)]) *
                                  near.input[size_t(k)]);
            }
        }
    }
    // The waves turn back from the modes' to the conductors'.
    return WindowWorst(n, wave, N, near.period, near.damping, near.window, &Q, &Qt);
}

// The far end's response to the run's fastest edge, from its first arrival over a traversal
// of the fastest mode (until a double reflection could follow it), compared with the exact
// line's as the near end's is: the transmissions at the complex frequencies of a damped
// inverse FFT, the edge entering the near port and the far port's waves taken past the
// fastest mode's delay (e^(s tau) on the spectrum: nothing reaches the far port before it,
// in the model or the line). The transmission is that of the whole line, so a check costs a
// join of the near half's sections a frequency. The window holds at most kFarEdges edges
// after the arrival (the arriving edge's corners and what the loss makes of them; the late
// response is the band's): 128 FFT points at four samples an edge, so that the far check
// costs about what the band's does.
constexpr int kFarEdges = 16;

struct FarBand {
    bool used = false;
    Real window = 0.0, period = 0.0, damping = 0.0;
    int points = 0;
    CPLcvec w, wi;
    // The k = 0..N/2 frequencies, the delayed edge's transform there, and the exact line's
    // transmission on the conductors' waves.
    std::vector<Cplx> s, input;
    std::vector<CMat> exact;
};

FarBand Far(int n, const Matrices& mats, Real length, const sCPLsections& sec, Real edge, Real window,
            const CPLmatrix& wr, const CPLmatrix& wir) {
    FarBand far;
    Real slowness = sec.z[0];
    for (int m = 1; m < n; m++) slowness = std::min(slowness, sec.z[m]);
    if (!(edge > 0.0) || !(window > edge) || !(slowness > 0.0)) return far;
    const Real shift = slowness * length;
    far.points = EdgePoints(n, edge, &window, 2 * kFarEdges * kNearSamplesPerEdge);
    far.window = window;
    far.period = 2.0 * window;
    far.damping = Real(kNearDamping) / far.period;
    far.w = Complex(wr, n);
    far.wi = Complex(wir, n);
    const int half = far.points / 2;
    far.s.resize(size_t(half + 1));
    far.input.resize(size_t(half + 1));
    far.exact.resize(size_t(half + 1));
    for (int k = 0; k <= half; k++) {
        const Cplx s(far.damping, 2.0 * M_PI * Real(k) / far.period);
        far.s[size_t(k)] = s;
        far.input[size_t(k)] = EdgeInput(edge, s) * std::exp(s * shift);
        Scat S;
        if (!ExactAtS(n, mats, length, s, far.w, far.wi, &S)) return far;
        far.exact[size_t(k)] = S.s21;
    }
    far.used = true;
    return far;
}

// The most by which the model's far-end waves differ from the exact line's within the far
// window, as a fraction of the edge's swing (infinite where the model cannot be joined).
Real FarMiss(int n, const CPLcvec& R, const CPLcvec& G, const FarBand& far, const sCPLsections& sec) {
    const Real bad = std::numeric_limits<Real>::infinity();
    const Joined joined = Join(n, R, G, far.w, far.wi, sec);
    if (!joined.ok) return bad;
    const int N = far.points, half = N / 2, nn = n * n;
    std::vector<sComplex> wave(size_t(nn) * size_t(N));
    for (int k = 0; k <= half; k++) {
        Scat model;
        if (!ModelAt(n, joined, sec, far.s[size_t(k)], &model)) return bad;
        for (int q = 0; q < nn; q++)
            PlaceSpectrum(wave, N, q, k, (model.s21[size_t(q)] - far.exact[size_t(k)][size_t(q)]) * far.input[size_t(k)]);
    }
    return WindowWorst(n, wave, N, far.period, far.damping, far.window, nullptr, nullptr);
}

}  // namespace

void CPLexactScattering(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                        Real length, Real omega, const CPLmatrix& w, const CPLmatrix& wi,
                        std::complex<Real>* S) {
    Scat out;
    const bool ok =
        ExactAt(n, Pack(n, R, L, G, C), length, omega, Complex(w, n), Complex(wi, n), &out);
    for (int r = 0; r < 2 * n; r++)
        for (int c = 0; c < 2 * n; c++)
            S[r * 2 * n + c] = ok ? At(out, n, r, c) : Cplx(std::numeric_limits<Real>::quiet_NaN());
}

bool CPLdcSweepOf(int n, const sCPLsections& sec, Real z, sCPLdcSweep* sweep) {
    // On waves referred to the resistance z: at a point between the blocks up to section k
    // (A) and those after it (B), the wave going on f = A21 a1 + A22 g and the one coming
    // back g = B11 f + B12 a2, a1 and a2 the waves entering at the ports. Every block is
    // passive, so nothing here grows along the line, however long and lossy it is.
    const int K = sec.K;
    const size_t nn = size_t(n * n);
    sweep->formed = false;
    sweep->n = n;
    sweep->K = K;
    sweep->given = z;
    if (!(z > 0.0) || !std::isfinite(z)) z = sec.zr;
    sweep->z = z;
    const Real root = std::sqrt(z);
    CPLmatrix wm{}, wim{};
    for (int r = 0; r < n; r++) {
        wm[size_t(r * n + r)] = 1.0 / root;
        wim[size_t(r * n + r)] = root;
    }
    const CPLcvec w = Complex(wm, n), wi = Complex(wim, n);
    // The blocks after each section, from the far port back: B11 and B12.
    sweep->b11.resize(size_t(K) * nn);
    sweep->b12.resize(size_t(K) * nn);
    sweep->a21.resize(size_t(K) * nn);
    sweep->a22.resize(size_t(K) * nn);
    sweep->inverse.resize(size_t(K) * nn);
    Scat after, block, joined;
    if (!ChainToS(BlockChain(sec, n, K), n, w, wi, &after)) return false;
    for (int k = K - 1; k >= 0; k--) {
        std::copy_n(after.s11.begin(), nn, &sweep->b11[size_t(k) * nn]);
        std::copy_n(after.s12.begin(), nn, &sweep->b12[size_t(k) * nn]);
        if (k == 0) break;
        if (!ChainToS(BlockChain(sec, n, k), n, w, wi, &block) || !Star(n, block, after, joined))
            return false;
        after = joined;
    }
    // The blocks before each section, from the near port on: A21, A22 and (I - A22 B11)^-1.
    Scat before;
    if (!ChainToS(BlockChain(sec, n, 0), n, w, wi, &before)) return false;
    for (int k = 0; k < K; k++) {
        const Cplx* B11 = &sweep->b11[size_t(k) * nn];
        std::copy_n(before.s21.begin(), nn, &sweep->a21[size_t(k) * nn]);
        std::copy_n(before.s22.begin(), nn, &sweep->a22[size_t(k) * nn]);
        CMat m{}, inverse;
        for (int r = 0; r < n; r++)
            for (int q = 0; q < n; q++) {
                Cplx p = 0.0;
                for (int j = 0; j < n; j++) p += before.s22[size_t(r * n + j)] * B11[size_t(j * n + q)];
                m[size_t(r * n + q)] = (r == q ? Cplx(1.0) : Cplx(0.0)) - p;
            }
        if (!Inverse(n, m, inverse)) return false;
        std::copy_n(inverse.begin(), nn, &sweep->inverse[size_t(k) * nn]);
        if (k + 1 == K) break;
        if (!ChainToS(BlockChain(sec, n, k + 1), n, w, wi, &block) || !Star(n, before, block, joined))
            return false;
        before = joined;
    }
    sweep->formed = true;
    return true;
}

namespace {

// y = start + m x for a complex n-by-n matrix m (row by row), each row's sum in the order of
// its columns after its start (0 without one).
void MulAddVec(int n, const Cplx* m, const Cplx* x, const Cplx* start, Cplx* y) {
    for (int r = 0; r < n; r++) {
        Cplx s = start ? start[r] : Cplx(0.0);
        for (int q = 0; q < n; q++) s += m[size_t(r * n + q)] * x[q];
        y[r] = s;
    }
}

}  // namespace

void CPLdcStatesFrom(const sCPLdcSweep& sweep, const Real* V1, const Real* V2, const Real* I1,
                     const Real* I2, Real* v, Real* i) {
    const int n = sweep.n, K = sweep.K;
    const size_t nn = size_t(n * n);
    const Real root = std::sqrt(sweep.z);
    Cplx a1[kCPLmaxConductors], a2[kCPLmaxConductors];
    for (int r = 0; r < n; r++) {
        a1[r] = Real(0.5) * (V1[r] / root + root * I1[r]);
        a2[r] = Real(0.5) * (V2[r] / root + root * I2[r]);
    }
    for (int k = 0; k < K; k++) {
        const Cplx *B11 = &sweep.b11[size_t(k) * nn], *B12 = &sweep.b12[size_t(k) * nn];
        const Cplx *A21 = &sweep.a21[size_t(k) * nn], *A22 = &sweep.a22[size_t(k) * nn];
        const Cplx* inverse = &sweep.inverse[size_t(k) * nn];
        // (I - A22 B11) f = A21 a1 + A22 B12 a2.
        Cplx c[kCPLmaxConductors], rhs[kCPLmaxConductors];
        MulAddVec(n, B12, a2, nullptr, c);
        for (int r = 0; r < n; r++) {
            Cplx s = 0.0;
            for (int q = 0; q < n; q++) s += A21[size_t(r * n + q)] * a1[q] + A22[size_t(r * n + q)] * c[q];
            rhs[r] = s;
        }
        Cplx f[kCPLmaxConductors], g[kCPLmaxConductors];
        MulAddVec(n, inverse, rhs, nullptr, f);
        MulAddVec(n, B11, f, c, g);
        for (int r = 0; r < n; r++) {
            v[size_t(k * n + r)] = root * (f[r] + g[r]).real();
            i[size_t(k * n + r)] = (f[r] - g[r]).real() / root;
        }
    }
}

bool CPLdcStates(int n, const sCPLsections& sec, Real z, const Real* V1, const Real* V2,
                 const Real* I1, const Real* I2, Real* v, Real* i) {
    sCPLdcSweep sweep;
    if (!CPLdcSweepOf(n, sec, z, &sweep)) return false;
    CPLdcStatesFrom(sweep, V1, V2, I1, I2, v, i);
    return true;
}

sCPLcheck CPLcheckModel(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                        Real length, const sCPLsections& sec) {
    const Matrices mats = Pack(n, R, L, G, C);
    CPLmatrix wr{}, wir{};
    References(n, sec, &wr, &wir);
    Real kept = 0.0;
    for (Real d : sec.d) kept += d;
    return Check(n, mats.R, mats.G, Band(n, mats, length, kept, sec, wr, wir), sec);
}

Real CPLnearEndMiss(int n, const Real* R, const Real* L, const Real* G, const Real* C,
                    const sCPLsections& sec, Real edge, Real window) {
    const Matrices mats = Pack(n, R, L, G, C);
    CPLmatrix wr{}, wir{};
    References(n, sec, &wr, &wir);
    const NearBand near = Near(n, mats, sec, edge, window, wr, wir);
    return near.used ? NearMiss(n, mats.R, mats.G, near, sec) : std::numeric_limits<Real>::infinity();
}

Real CPLfarEndMiss(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
                   const sCPLsections& sec, Real edge, Real window) {
    const Matrices mats = Pack(n, R, L, G, C);
    CPLmatrix wr{}, wir{};
    References(n, sec, &wr, &wir);
    const FarBand far = Far(n, mats, length, sec, edge, window, wr, wir);
    return far.used ? FarMiss(n, mats.R, mats.G, far, sec) : std::numeric_limits<Real>::infinity();
}

namespace {

// The largest absolute row sum of an n-by-n matrix.
Real NormInf(int n, const Real* a) {
    Real largest = 0.0;
    for (int i = 0; i < n; i++) {
        Real s = 0.0;
        for (int j = 0; j < n; j++) s += std::fabs(a[i * n + j]);
        largest = std::max(largest, s);
    }
    return largest;
}

// The section lengths of a line: at most `fine` long at both ends (fine = eta / kappa, kappa
// the loss per length against the characteristic impedance), growing by at most half a
// length from one to the next, no longer than fine e^(a x) at a distance x from the nearer
// end (a the least attenuated mode's attenuation per length, so that what a longer section
// misses dies away before it reaches an end); within `reach` of an end (the depth from
// which a wave returns within the run), no longer than what a lumped step of loss of
// `floor` against the characteristic impedance asks where its reflection has come back
// attenuated (floor e^(2 a x), but at least `port`: a lumped block reflects an edge as a
// step where the distributed loss reflects a ramp); never longer than `longest` (so that no
// block's chain matrix grows beyond what its scattering matrix and the step's system can
// be formed from); within `near` of an end, the depth the near end's early response is
// checked over, `nearFloor` in place of `floor`; and never all of one length (sections of one length reflect together
// where their delay is half a period). A grading that would take more than `most` sections
// (a loss so high that its fine length is a tiny part of the line) stops there and returns
// most + 1 lengths, which the caller refuses, instead of growing without bound.
std::vector<Real> Grade(size_t most, Real length, Real fine, Real attenuation, Real port, Real longest,
                        Real reach, Real floor, Real near = 0.0, Real nearFloor = 0.0) {
    port = std::min({port, fine, longest});
    if (!(port < length)) return {length};
    const Real half = 0.5 * length;
    std::vector<Real> sizes;
    Real sum = 0.0;
    // The lengths are scaled to the half length at the end, so the fine depth is graded on
    // as far as it reaches once scaled.
    for (Real graded = near;;) {
        sizes.clear();
        Real x = 0.0, d = port;
        while (x < half) {
            Real allowed = fine * std::exp(std::min(Real(600.0), attenuation * x));
            if (x < reach || x < graded)
                allowed = std::min(allowed, std::max(port, (x < graded ? nearFloor : floor) *
                                                               std::exp(std::min(Real(600.0), 2.0 * attenuation * x))));
            d = std::min({d * Real(d < fine ? 1.2 : 1.5), allowed, half, longest});
            if (sizes.empty()) d = std::min(port, half);
            sizes.push_back(d);
            x += d;
            // Each half's lengths are taken twice.
            if (2 * sizes.size() > most) return std::vector<Real>(most + 1, length / Real(most + 1));
        }
        // Spread out: a fixed sequence of lengths within 20 % of each other, then scaled
        // to the half length.
        const Real golden = 0.6180339887498949;
        sum = 0.0;
        Real depth = 0.0;
        for (size_t k = 0; k < sizes.size(); k++) {
            const Real f = std::fmod(Real(k + 1) * golden, Real(1.0));
            if (depth < graded) depth += sizes[k] * (1.0 + 0.2 * (f - 0.5));
            sizes[k] *= 1.0 + 0.2 * (f - 0.5);
            sum += sizes[k];
        }
        if (!(near > 0.0) || depth * half / sum >= near || graded >= half) break;
        graded *= Real(1.05) * near * sum / (depth * half);
    }
    for (Real& s : sizes) s *= half / sum;
    std::vector<Real> out(sizes.begin(), sizes.end());
    for (size_t k = sizes.size(); k-- > 0;) out.push_back(sizes[k]);
    return out;
}

}  // namespace

Real CPLdcResistance(int n, const Real* R, const Real* G, Real length) {
    const Real series = NormInf(n, R) * length, shunt = NormInf(n, G) * length;
    return series / std::max(Real(1.0), std::sqrt(series * shunt));
}

namespace {

// The chain matrices of the blocks between the sections of lengths d.
bool MakeBlocks(int n, const Real* R, const Real* G, sCPLsections* sec) {
    const int K = sec->K;
    const size_t nn = size_t(n * n);
    sec->blocks.assign(size_t(K + 1) * 4 * nn, 0.0);
    CPLcvec Z(nn), Y(nn);
    for (size_t k = 0; k < nn; k++) Z[k] = R[k], Y[k] = G[k];
    auto lengthOf = [&](int j) {
        return j == 0 ? 0.5 * sec->d[0]
               : j == K ? 0.5 * sec->d[size_t(K - 1)]
                        : 0.5 * (sec->d[size_t(j - 1)] + sec->d[size_t(j)]);
    };
    for (int j = 0; j <= K; j++) {
        const Real l = lengthOf(j);
        Real* b = &sec->blocks[size_t(j) * 4 * nn];
        // A symmetric grading's far half repeats its near half's blocks.
        if (2 * j > K && lengthOf(K - j) == l) {
            std::copy_n(&sec->blocks[size_t(K - j) * 4 * nn], 4 * nn, b);
            continue;
        }
        const CPLcvec phi = PieceChain(n, Z, Y, l);
        const Real scale[4] = {1.0, 1.0 / sec->zr, sec->zr, 1.0};
        for (int part = 0; part < 4; part++)
            for (int i = 0; i < n; i++)
                for (int c = 0; c < n; c++) {
                    const Cplx v = phi[size_t((((part / 2) * n + i) * 2 * n) + (part % 2) * n + c)];
                    if (!std::isfinite(v.real())) return false;
                    b[size_t(part) * nn + size_t(i * n + c)] = v.real() * scale[part];
                }
    }
    return true;
}

// The most a model may differ from the exact line, as scattering matrices referred to the
// lossless line's characteristic admittance, and the most sections it may take.
constexpr double kCheckBound = 5e-3;
// The most the near end's early reflection of the run's fastest edge may differ from the
// exact line's, as a fraction of the edge's swing: a fifth of the 1 % a run with a fine
// maximum step holds a line to, so that the sections near the ports take a small share of
// it and leave the rest to the step (a tighter bound costs long lines more sections than
// their runs can bear: 1e-3 took one to 22 times its reference simulator's time).
constexpr double kNearBound = 2e-3;
// That bound, and the far end's, on a short line whose run does not set a largest step that
// resolves the edge: a third of the 3 % such a run holds a line to, the rest being the
// step's (the default steps' own error reaches 1.4 % of the swing on the tables' lines, and a
// grading held to 6e-3 there took a line from 90 sections to 124 and 1.8 times the run's
// time, for a near end that missed by 7.5e-3 where the run was 0.36 % off the exact line).
constexpr double kNearStepBound = 1e-2;
constexpr int kMaxSections = 4096;
// The most nepers of growth a block's chain matrix may have.
constexpr double kBlockNepers = 6.0;
// The nepers by which every wave must have died away at the depth a long lossy line's model
// keeps from each end: what lies beyond comes back to an end below e^-50, beneath the last
// digit of either precision.
constexpr double kKeptNepers = 25.0;

// The least decay per length of any wave of the line at DC, sqrt of RG's least eigenvalue
// (that of G^1/2 R G^1/2); 0 where G is singular (a mode then carries DC end to end).
Real DcDecay(int n, const Real* R, const Real* G) {
    CPLmatrix g{}, u{};
    std::copy_n(G, size_t(n * n), g.begin());
    Real mu[kCPLmaxConductors];
    CPLeigen(n, g, mu, u);
    Real most = 0.0;
    for (int k = 0; k < n; k++) most = std::max(most, std::fabs(mu[k]));
    for (int k = 0; k < n; k++)
        if (!(mu[k] > 1e-12 * most)) return 0.0;
    CPLmatrix r{};
    std::copy_n(R, size_t(n * n), r.begin());
    const CPLmatrix gh = CPLroot(n, mu, u, 1);
    CPLmatrix m = CPLproduct(n, gh, CPLproduct(n, r, gh)), v{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++)
            m[size_t(i * n + j)] = m[size_t(j * n + i)] = 0.5 * (m[size_t(i * n + j)] + m[size_t(j * n + i)]);
    Real lambda[kCPLmaxConductors];
    CPLeigen(n, m, lambda, v);
    Real least = lambda[0];
    for (int k = 1; k < n; k++) least = std::min(least, lambda[k]);
    return least > 0.0 ? std::sqrt(least) : Real(0.0);
}

// The factor by which a grading whose model misses the exact line by `worst` is made
// finer: the model converges as the square of the sections' length, so by what that asks,
// with a margin, but by a fifth at least and by half at most where the error has not yet
// settled into that order. A miss that gives the least factor gives it whatever the other
// frequencies miss, so the check need not go on past it.
Real Finer(Real worst) {
    return std::clamp(Real(0.9) * std::sqrt(Real(kCheckBound) / worst), Real(0.5), Real(0.8));
}

// The most the check may miss by on a grading made coarser than the first: half the bound,
// so that a coarsened line keeps the check's guarantee with a margin of two (the edges of
// a run carry frequencies above the check's band, whose error grows with the sections as
// the check's own does).
constexpr double kCoarseBound = 0.5 * kCheckBound;

// The factor by which a grading that misses the exact line by `worst` may be made coarser
// towards kCoarseBound: what the second order asks, with a margin, by twice at most, and 1
// (no coarsening) where that is less than a tenth.
Real Coarser(Real worst) {
    const Real by = std::min(Real(0.9) * std::sqrt(Real(kCoarseBound) / worst), Real(2.0));
    return by >= Real(1.1) ? by : Real(1.0);
}

// The depth from each end that the model of a line must keep: the whole half length, or,
// where every wave has died away by kKeptNepers well before the middle, that depth. The
// middle beyond it carries nothing back to an end and nothing across, so the model joins the
// two ends' depths directly: a long lossy line costs the sections of its ends, not some
// thousands of blocks of a few nepers each in a middle no wave of the run comes back from.
// The decay is taken as the least of the DC's and the high frequencies' (`attenuation`) and
// then confirmed on the exact line of that depth at DC and from a hundredth of the lower of
// the loss's corner frequencies (R/L, G/C) to a thousand times the higher, six points a
// decade (above that every wave decays at its high frequencies' rate, which `attenuation`
// bounds): its transmission must be below e^-kKeptNepers; where it is not, the depth grows
// by half until it is, or the whole line is kept.
Real KeptDepth(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
               Real attenuation, const CPLcvec& w, const CPLcvec& wi) {
    const Real half = 0.5 * length;
    const Real decay = std::min(attenuation, DcDecay(n, R, G));
    if (!(decay > 0.0)) return half;
    Real depth = Real(kKeptNepers) / decay;
    if (!(depth < 0.25 * length)) return half;
    const Real rl = NormInf(n, R) / NormInf(n, L), gc = NormInf(n, G) / NormInf(n, C);
    const Real lo = Real(1e-2) * std::min(rl, gc), hi = Real(1e3) * std::max(rl, gc);
    if (!(lo > 0.0) || !std::isfinite(hi) || !std::isfinite(hi / lo)) return half;
    const int points = int(std::ceil(6.0 * double(std::log10(std::max(hi / lo, Real(10.0))))));
    const Matrices mats = Pack(n, R, L, G, C);
    const Real bound = std::exp(-Real(kKeptNepers));
    for (; depth < 0.25 * length; depth *= 1.5) {
        bool dead = true;
        for (int p = -1; dead && p <= points; p++) {
            const Real omega = p < 0 ? Real(0.0) : lo * std::pow(hi / lo, Real(p) / Real(points));
            Scat S;
            if (!ExactAt(n, mats, depth, omega, w, wi, &S)) return half;
            for (int j = 0; dead && j < n; j++) {
                Real column = 0.0;
                for (int i = 0; i < n; i++) column += std::abs(S.s21[size_t(i * n + j)]);
                dead = column <= bound;
            }
        }
        if (dead) return depth;
    }
    return half;
}

}  // namespace

bool CPLmodel(int n, const Real* R, const Real* L, const Real* G, const Real* C, Real length,
              sCPLstate* state, const char* name, Real finest, Real span, Real edge, Real tmax) {
    sCPLsections& sec = state->sec;
    const size_t nn = size_t(n * n);
    // The modes of the lossless line.
    CPLmatrix c{}, l{}, e{};
    for (size_t k = 0; k < nn; k++) c[k] = C[k], l[k] = L[k];
    Real mu[kCPLmaxConductors];
    CPLeigen(n, c, mu, e);
    Real muMax = 0.0;
    for (int k = 0; k < n; k++) muMax = std::max(muMax, std::fabs(mu[k]));
    for (int k = 0; k < n; k++)
        if (!(mu[k] > 1e-12 * muMax)) {
            SpiceError("CPL: %s: The capacitance matrix of the multiconductor system is not "
                       "positive definite.",
                       name);
            return false;
        }
    const CPLmatrix ch = CPLroot(n, mu, e, 1), chi = CPLroot(n, mu, e, -1);
    CPLmatrix m = CPLproduct(n, ch, CPLproduct(n, l, ch)), u{};
    Real lambda[kCPLmaxConductors];
    CPLeigen(n, m, lambda, u);
    Real lamMax = 0.0;
    for (int k = 0; k < n; k++) lamMax = std::max(lamMax, std::fabs(lambda[k]));
    for (int k = 0; k < n; k++)
        if (!(lambda[k] > 1e-12 * lamMax)) {
            SpiceError("CPL: %s: A mode frequency is not positive.", name);
            return false;
        }
    // tv = U^T C^1/2, ti = U^T C^-1/2.
    CPLmatrix ut{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) ut[size_t(i * n + j)] = u[size_t(j * n + i)];
    sec.tv = CPLproduct(n, ut, ch);
    sec.ti = CPLproduct(n, ut, chi);
    Real fastest = 0.0, slowest = 0.0;
    for (int k = 0; k < n; k++) {
        sec.z[k] = std::sqrt(lambda[k]);
        state->taul[k] = sec.z[k] * length * 1e12;
        const Real tau = sec.z[k] * length;
        fastest = k ? std::min(fastest, tau) : tau;
        slowest = std::max(slowest, tau);
    }
    if (!(fastest >= 1e-18) || !std::isfinite(slowest)) {
        SpiceError("CPL: %s: its fastest mode's delay of %g s is too short to follow (the "
                   "line needs at least 1e-18 s)",
                   name, double(fastest));
        return false;
    }
    // The characteristic admittance, its inverse, and the modal losses.
    std::vector<Real> yc(nn, 0.0), zc(nn, 0.0);
    Real trace = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Real y = 0.0, z = 0.0;
            for (int q = 0; q < n; q++) {
                y += sec.tv[size_t(q * n + i)] * sec.tv[size_t(q * n + j)] / sec.z[q];
                z += sec.ti[size_t(q * n + i)] * sec.ti[size_t(q * n + j)] * sec.z[q];
            }
            yc[size_t(i * n + j)] = y;
            zc[size_t(i * n + j)] = z;
        }
    for (int i = 0; i < n; i++) trace += yc[size_t(i * n + i)];
    sec.zr = Real(n) / trace;
    const Real kappa = NormInf(n, R) * NormInf(n, yc.data()) + NormInf(n, G) * NormInf(n, zc.data());
    // The slowest decay of any wave on the line, by which the sections may grow towards the
    // middle: a forward wave a (V = W^-1 a, I = W a, carrying a^T a) loses a^T (W R W +
    // W^-1 G W^-1) a a metre, so its amplitude decays at least at half the least eigenvalue
    // of that loss. The lossless modes' own losses one by one do not bound it: where R or G
    // mixes modes of near speeds, a mixture of them decays far slower than each.
    CPLmatrix wr{}, wir{};
    References(n, sec, &wr, &wir);
    CPLmatrix loss{}, lossModes{};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Real s = 0.0;
            for (int p = 0; p < n; p++)
                for (int q = 0; q < n; q++)
                    s += wr[size_t(i * n + p)] * R[p * n + q] * wr[size_t(q * n + j)] +
                         wir[size_t(i * n + p)] * G[p * n + q] * wir[size_t(q * n + j)];
            loss[size_t(i * n + j)] = s;
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++)
            loss[size_t(i * n + j)] = loss[size_t(j * n + i)] =
                0.5 * (loss[size_t(i * n + j)] + loss[size_t(j * n + i)]);
    Real decay[kCPLmaxConductors];
    CPLeigen(n, loss, decay, lossModes);
    Real attenuation = decay[0];
    for (int q = 1; q < n; q++) attenuation = std::min(attenuation, decay[q]);
    attenuation = std::max(Real(0.5) * attenuation, Real(0.0));

    // The model's length: the whole line, or the depths of its two ends where its middle is
    // dead (it is then checked against the whole exact line over the band of its own length).
    const Real kept = 2.0 * KeptDepth(n, R, L, G, C, length, attenuation, Complex(wr, n), Complex(wir, n));
    // The sections at the ports: no longer than a quarter of what the fastest wave travels in
    // the run's finest time (the drive's edges enter the line there long before any wave of
    // a long line returns), growing towards the middle as the grading allows; but no shorter
    // than a loss of 1 % of the characteristic impedance asks, below which a port's lumped
    // loss moves nothing.
    const Real port = finest > 0.0 && kappa > 0.0
                          ? std::max(Real(0.25) * finest / (fastest / length), Real(0.01) / kappa)
                          : kept;
    // The depth from which a wave returns to an end within the run, where that is short of
    // the middle: there the check's band (a line's own delay) lies far below what the run
    // carries, and the sections within that depth are held to a lumped loss of 4 % of the
    // characteristic impedance where their reflections come back (a line whose middle is
    // within reach is checked over the frequencies of its own traversals).
    Real reach = Real(0.5) * span * length / fastest;
    if (!(reach < 0.5 * kept) || !(kappa > 0.0)) reach = 0.0;
    const Real floor = kappa > 0.0 ? Real(0.04) / kappa : kept;
    // No block longer than a few nepers of the fastest growth its chain matrix can have,
    // e^(l sqrt(|R| |G|)): the chain form of a longer one holds its decaying waves only in
    // digits that cancel (a 43 km block of a 260 km line had a transmission of 333).
    const Real growth = std::sqrt(NormInf(n, R) * NormInf(n, G));
    const Real longest = growth > 0.0 ? Real(kBlockNepers) / growth : kept;
    // Sections finer and finer until the model holds its bound.
    const Matrices mats = Pack(n, R, L, G, C);
    const CheckBand band = Band(n, mats, length, kept, sec, wr, wir);
    // Where no wave returns from the middle within the run, the near end's early response to
    // the run's fastest edge is held to kNearBound of its swing: the sections within the depth
    // it reaches are refined (by `scale`, on the port sections and the reach's floor) until it
    // is. A grading the whole-line check has passed is kept should that take more sections
    // than a model may have.
    //
    // A line whose middle is within reach is checked the same way where the run's fastest
    // edge carries frequencies above the band: its near end's response to that edge over a
    // traversal of the fastest mode, the time a wave takes to the middle and back, and its
    // far end's from the edge's arrival over a traversal or kFarEdges edges (the whole line's
    // transmission). Where the largest step resolves the edge (a tenth of it or less) both
    // are held to kNearBound; with coarser or default steps, whose own share of the
    // waveform's error is the larger, to kNearStepBound, so that the sections are not made
    // finer for what the step hides. There the grading is first as the band asks; a failing
    // near check refines the sections towards the middle by `scale` at the ports, fading as
    // the loss damps what comes back from deeper, and a failing far check the whole grading.
    const bool within = !(reach > 0.0);
    const Real nearEdge = edge > 0.0 ? edge : finest;
    const bool resolved = tmax > 0.0 && tmax <= Real(0.1) * nearEdge;
    const Real nearWindow = !within ? span
                            : kappa > 0.0 && Real(2.0 * M_PI) / nearEdge > band.top
                                ? std::min(span, fastest * kept / length)
                                : Real(0.0);
    const Real nearBound = !within || resolved ? Real(kNearBound) : Real(kNearStepBound);
    const FarBand far = within && nearWindow > 0.0 && kept == length
                            ? Far(n, mats, length, sec, nearEdge,
                                  std::min({span - fastest, fastest, Real(kFarEdges) * nearEdge}), wr, wir)
                            : FarBand{};
    const NearBand near = nearWindow > 0.0 ? Near(n, mats, sec, nearEdge, nearWindow, wr, wir) : NearBand{};
    Real scale = 1.0;
    bool recheck = true;
    sCPLsections passed;
    bool anyPassed = false;
    Real eta = 0.4;
    sCPLcheck check;
    check.worst = std::numeric_limits<Real>::infinity();
    check.top = band.top;
    // The sections of a grading and their delays.
    auto layOut = [&](Real fine, Real by) {
        const bool graded = near.used && (!within || by < Real(1.0));
        sec.d = Grade(size_t(kMaxSections), kept, fine, attenuation, port * by, longest, reach, floor, graded ? near.depth : Real(0.0),
                      (within ? fine : floor) * by);
        sec.K = int(sec.d.size());
        if (sec.K > kMaxSections) return;
        sec.tau.assign(size_t(sec.K) * size_t(n), 0.0);
        sec.tauMax = 0.0;
        sec.tauMin = std::numeric_limits<Real>::infinity();
        for (int k = 0; k < sec.K; k++)
            for (int q = 0; q < n; q++) {
                const Real t = sec.d[size_t(k)] * sec.z[q];
                sec.tau[size_t(k * n + q)] = t;
                sec.tauMax = std::max(sec.tauMax, t);
                sec.tauMin = std::min(sec.tauMin, t);
            }
    };
    bool partial = false;
    Real checkedFine = 0.0, checkedScale = 1.0;
    // A first grading that passes the check well inside its bound is made coarser while the
    // check still holds within kCoarseBound, the coarsest that does, as the refinement finds
    // the finest needed: the grading is sized by the largest loss of any conductor, which
    // the check's figure, not the loss, shows to be far finer than the line needs.
    bool coarsen = kappa > 0.0;
    sCPLsections finer;
    sCPLcheck finerCheck;
    Real finerEta = eta;
    // Back to the last grading that passed the coarsening's bound.
    auto keepFiner = [&]() {
        sec = finer;
        check = finerCheck;
        eta = finerEta;
        coarsen = false;
    };
    while (band.ok) {
        const Real fine = kappa > 0.0 ? eta / kappa : kept;
        layOut(fine, scale);
        if (sec.K > kMaxSections) {
            if (anyPassed) sec = passed;
            break;
        }
        if (!MakeBlocks(n, R, G, &sec)) {
            if (!coarsen || finer.K == 0) break;
            keepFiner();
            continue;
        }
        if (recheck) {
            check = Check(n, mats.R, mats.G, band, sec, [](Real worst) { return Finer(worst) <= Real(0.5); },
                          &partial);
            checkedFine = fine;
            checkedScale = scale;
        }
        if (coarsen) {
            const bool first = finer.K == 0;
            if (!first && !(check.worst <= Real(kCoarseBound) && sec.K < finer.K)) {
                keepFiner();
                partial = false;
            } else if (check.worst <= Real(kCoarseBound)) {
                const Real by = Coarser(check.worst);
                if (by > Real(1.0)) {
                    finer = sec;
                    finerCheck = check;
                    finerEta = eta;
                    eta *= by;
                    continue;
                }
                coarsen = false;
            } else {
                coarsen = false;
            }
        }
        if (check.worst <= kCheckBound) {
            const Real miss = near.used ? NearMiss(n, mats.R, mats.G, near, sec) : Real(0.0);
            if (miss <= nearBound) {
                // The far end's response: a miss there is the sections' along the whole
                // line, so the whole grading is made finer, by what the second order asks.
                const Real farMiss = far.used ? FarMiss(n, mats.R, mats.G, far, sec) : Real(0.0);
                if (farMiss <= nearBound) break;
                passed = sec;
                anyPassed = true;
                eta *= std::clamp(Real(0.95) * std::sqrt(nearBound / farMiss), Real(0.2), Real(0.8));
                recheck = true;
                coarsen = false;
                continue;
            }
            passed = sec;
            anyPassed = true;
            // A lumped block's reflection stands for a ramp of the distributed loss's as a
            // step, first order in the sections' length where they are longer than the edge
            // and second order where shorter (the drive's edges are mostly longer than the
            // sections): a finer grading by what the second order asks, with a small margin
            // (the tables' lines measure orders of 1.4 to 2.8), by a fifth at least and by
            // five times at most.
            scale *= std::clamp(Real(0.95) * std::sqrt(nearBound / miss), Real(0.2), Real(0.8));
            // A grading refined within the near depth alone shortens the sections there and
            // leaves the others as they were but for the few per cent of the scaling to the
            // half length, which moves the whole-line figure (second order in the sections'
            // length) by far less than half: a figure within half the bound stands.
            recheck = !(check.worst <= Real(0.5) * Real(kCheckBound));
            continue;
        }
        if (sec.K == 1 && fine >= kept) eta = kappa * kept;
        eta *= Finer(check.worst);
    }
    // A line refused names its model's whole miss: a check that ended early is taken again
    // in full on the grading it was made for.
    if (partial && !(check.worst <= kCheckBound)) {
        layOut(checkedFine, checkedScale);
        if (MakeBlocks(n, R, G, &sec)) check = Check(n, mats.R, mats.G, band, sec);
    }
    if (!(check.worst <= kCheckBound) || sec.K > kMaxSections) {
        SpiceError("CPL: %s: the line cannot be represented within %g of its exact two-port "
                   "with %d sections (it differs by %g up to %g Hz)",
                   name, double(kCheckBound), kMaxSections, double(check.worst),
                   double(check.top / (2.0 * M_PI)));
        return false;
    }

    // The DC two-port from the exact line's scattering matrix at DC: (W - S W) V - (W^-1 +
    // S W^-1) I = 0 over both ports, each row scaled to a largest coefficient of 1. The DC
    // line is R and G alone, and so is its reference: W = z^-1/2 I with z the series
    // resistance of the line, or its DC characteristic resistance where that is smaller. (A
    // reference of L and C far from R's scale leaves the DC in the last digits of S.)
    const Real z = CPLdcResistance(n, R, G, length);
    CPLmatrix wd{}, wid{};
    for (int i = 0; i < n; i++) {
        wd[size_t(i * n + i)] = 1.0 / std::sqrt(z);
        wid[size_t(i * n + i)] = std::sqrt(z);
    }
    Scat S;
    if (!ExactAt(n, mats, length, 0.0, Complex(wd, n), Complex(wid, n), &S)) {
        SpiceError("CPL: %s: the line's DC two-port cannot be formed", name);
        return false;
    }
    const int m2 = 2 * n;
    const size_t cols = size_t(4 * n);
    state->dc.assign(size_t(m2) * cols, 0.0);
    for (int r = 0; r < m2; r++) {
        Real* row = &state->dc[size_t(r) * cols];
        const int port = r / n, ri = r % n;
        for (int p = 0; p < 2; p++)
            for (int col = 0; col < n; col++) {
                Real v = port == p ? wd[size_t(ri * n + col)] : Real(0.0);
                Real i = port == p ? -wid[size_t(ri * n + col)] : Real(0.0);
                for (int q = 0; q < n; q++) {
                    const Real s = At(S, n, r, p * n + q).real();
                    v -= s * wd[size_t(q * n + col)];
                    i -= s * wid[size_t(q * n + col)];
                }
                row[size_t(p * n + col)] = v;
                row[size_t(2 * n + p * n + col)] = i;
            }
        Real largest = 0.0;
        for (size_t k = 0; k < cols; k++) largest = std::max(largest, std::fabs(row[k]));
        if (!(largest > 0.0) || !std::isfinite(largest)) {
            SpiceError("CPL: %s: the line's DC two-port cannot be formed", name);
            return false;
        }
        for (size_t k = 0; k < cols; k++) row[k] /= largest;
    }
    // Where the line has a DC admittance (its resistance is not singular in any mode), the rows
    // become I = Y V: each branch row then holds its own current alone.
    state->admittance = false;
    CPLcvec mi(size_t(m2 * m2)), inverse;
    Real size = 0.0;
    for (int r = 0; r < m2; r++)
        for (int c = 0; c < m2; c++) {
            mi[size_t(r * m2 + c)] = state->dc[size_t(r) * cols + size_t(m2 + c)];
            size = std::max(size, std::abs(mi[size_t(r * m2 + c)]));
        }
    if (CPLcinv(mi, m2, &inverse)) {
        Real most = 0.0;
        for (const Cplx& v : inverse) most = std::max(most, std::abs(v));
        if (most * size < 1e10) {
            std::vector<Real> rows(size_t(m2) * cols, 0.0);
            for (int r = 0; r < m2; r++) {
                rows[size_t(r) * cols + size_t(m2 + r)] = 1.0;
                for (int c = 0; c < m2; c++) {
                    Real y = 0.0;
                    for (int k = 0; k < m2; k++)
                        y += inverse[size_t(r * m2 + k)].real() * state->dc[size_t(k) * cols + size_t(c)];
                    rows[size_t(r) * cols + size_t(c)] = y;
                }
            }
            state->dc = std::move(rows);
            state->admittance = true;
        }
    }
    return true;
}

}  // namespace SPICE_NS
