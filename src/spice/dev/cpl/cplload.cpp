// Coupled lines: DC, transient and AC load, truncation.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"
#include "foundation/cpufeatures.h"
#include "spice/ckt/dctran.h"
#include "spice/ckt/tskdefs.h"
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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

namespace {

using Cplx = std::complex<Real>;

// The weight of the present point in the steps of the delays shorter than a step: 1/2 is
// the trapezoidal rule, which keeps an alternating wave of the step's period undamped; a
// little more takes it away within a few steps at a first-order error of that share.
constexpr double kTheta = 0.51;

// The fewest steps the shortest mode delay is cut into where the ends bend, and where waves
// too fast for the sections' steps are on the line.
constexpr int kBendSteps = 32;
constexpr int kFrontSteps = 128;
// The phase, in radians, by which the steps may lag the fastest wave on the line over a
// traversal of it: resonant lines keep a wave for tens of traversals.
constexpr double kDispersion = 3e-4;
// Lengths of time within this share of each other are one length: a step cut to a section's
// delay comes back from the sum and difference of its ends a few digits off, and the two
// precisions must not part on which side of the delay those digits fall.
constexpr double kSameTime = 1e-9;
// The step lengths whose factors are kept, and the rungs per octave of the ladder of step
// lengths that the truncation proposes.
constexpr size_t kFactors = 8;
constexpr int kRungs = 4;
// The share of the transient's tolerance by which a corner left between samples may move a
// port voltage before its arrival gets a sample: the misses of the sections add up along the
// line and over its traversals.
constexpr double kCornerShare = 0.1;
// That share where a largest step is set: a corner crosses every junction of the line on
// each traversal, and each sample that stands in for it within a step moves it by a part of
// that step, misses that add up along its way as the first power of the step, where a
// largest step asks for the second.
constexpr double kHeldCornerShare = 0.01;
// The largest step, as a share of the sources' fastest edge, down to which those shares hold.
// Below it they fall as the square of the step: what a corner's samples leave is then
// bounded as the step's own second-order error is, and the waveform converges as the square
// of the largest step, where a share fixed by the tolerance alone stops it at the tolerance.
constexpr double kHeldEdgeSteps = 50.0;
// How far beyond its least a corner's slope change must be for its arrival at a port to be
// asked for a section ahead of the junction that finds it.
constexpr double kOnwardShare = 16.0;

// y = m x for a matrix m of `rows` rows of `cols` (row by row): four rows at a time, so that
// their sums run side by side (each row's sum in the order of its columns).
inline void MatVec(int rows, int cols, const Real* m, const Real* x, Real* y) {
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const Real *m0 = m + size_t(r) * size_t(cols), *m1 = m0 + cols, *m2 = m1 + cols,
                   *m3 = m2 + cols;
        Real s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int c = 0; c < cols; c++) {
            const Real v = x[c];
            s0 += m0[c] * v;
            s1 += m1[c] * v;
            s2 += m2[c] * v;
            s3 += m3[c] * v;
        }
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r < rows; r++) {
        const Real* mr = m + size_t(r) * size_t(cols);
        Real s = 0.0;
        for (int c = 0; c < cols; c++) s += mr[c] * x[c];
        y[r] = s;
    }
}

// y = m x for a b-by-b matrix m held column by column (mt[c b + r] = m[r][c]): each row's
// sum in the order of its columns, as MatVec's. In the double build on a processor with
// AVX2, four rows at a time in the lanes of one register (IEEE addition and multiplication
// give the same bits in a lane as in scalar code, and the build forms no fused multiply-add).
#if defined(__x86_64__) && !CORVENA_EXTENDED
const bool kCPLhasAvx2 = ProcessorHasAvx2();

// All the rows' sums side by side, `Blocks` registers of four, so that no sum waits on the one
// before it.
template <int Blocks>
[[gnu::target("avx2")]] void ColumnMatVec4(const double* mt, const double* x, double* y) {
    constexpr int b = 4 * Blocks;
    __m256d s[Blocks];
#pragma GCC unroll 8
    for (int r = 0; r < Blocks; r++) s[r] = _mm256_setzero_pd();
    for (int c = 0; c < b; c++) {
        const __m256d v = _mm256_set1_pd(x[c]);
        const double* col = mt + size_t(c) * size_t(b);
#pragma GCC unroll 8
        for (int r = 0; r < Blocks; r++) s[r] = _mm256_add_pd(s[r], _mm256_mul_pd(_mm256_loadu_pd(col + 4 * r), v));
    }
#pragma GCC unroll 8
    for (int r = 0; r < Blocks; r++) _mm256_storeu_pd(y + 4 * r, s[r]);
}

[[gnu::target("avx2")]] void ColumnMatVec4(int b, const double* mt, const double* x, double* y) {
    switch (b / 4) {
    case 1: ColumnMatVec4<1>(mt, x, y); return;
    case 2: ColumnMatVec4<2>(mt, x, y); return;
    case 3: ColumnMatVec4<3>(mt, x, y); return;
    case 4: ColumnMatVec4<4>(mt, x, y); return;
    case 5: ColumnMatVec4<5>(mt, x, y); return;
    case 6: ColumnMatVec4<6>(mt, x, y); return;
    case 7: ColumnMatVec4<7>(mt, x, y); return;
    case 8: ColumnMatVec4<8>(mt, x, y); return;
    default: break;
    }
    for (int r = 0; r < b; r += 4) {
        __m256d s = _mm256_setzero_pd();
        for (int c = 0; c < b; c++)
            s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(mt + size_t(c) * size_t(b) + size_t(r)),
                                               _mm256_set1_pd(x[c])));
        _mm256_storeu_pd(y + r, s);
    }
}
#endif

inline void ColumnMatVec(int b, const Real* mt, const Real* x, Real* y) {
#if defined(__x86_64__) && !CORVENA_EXTENDED
    if (kCPLhasAvx2 && b % 4 == 0) {
        ColumnMatVec4(b, mt, x, y);
        return;
    }
#endif
    // Four rows' sums at a time in locals, then two, then one, so that no sum waits on a
    // store of the one before it (each row's sum in the order of its columns, as before).
    int r = 0;
    for (; r + 4 <= b; r += 4) {
        Real s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int c = 0; c < b; c++) {
            const Real v = x[c];
            const Real* col = mt + size_t(c) * size_t(b) + size_t(r);
            s0 += col[0] * v;
            s1 += col[1] * v;
            s2 += col[2] * v;
            s3 += col[3] * v;
        }
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r + 2 <= b; r += 2) {
        Real s0 = 0.0, s1 = 0.0;
        for (int c = 0; c < b; c++) {
            const Real v = x[c];
            const Real* col = mt + size_t(c) * size_t(b) + size_t(r);
            s0 += col[0] * v;
            s1 += col[1] * v;
        }
        y[r] = s0;
        y[r + 1] = s1;
    }
    for (; r < b; r++) {
        Real s0 = 0.0;
        for (int c = 0; c < b; c++) s0 += mt[size_t(c) * size_t(b) + size_t(r)] * x[c];
        y[r] = s0;
    }
}

// out += sign m x for an n-by-n matrix m (row by row).
inline void MulAdd(int n, const Real* m, const Real* x, Real* out, Real sign = 1.0) {
    Real s[kCPLmaxConductors];
    MatVec(n, n, m, x, s);
    for (int i = 0; i < n; i++) out[i] += sign * s[i];
}

// The unknowns of a line's step, K sections of n conductors, in blocks of 2 n: (I1, vA_0),
// (vB_0, vA_1), ..., (vB_(K-1), I2), currents times the reference impedance; vA_k and vB_k
// the voltages at the near and far end of section k. The rows likewise: the near port, the
// junctions, the far port.
struct Layout {
    int n, K;
    int I1() const { return 0; }
    int A(int k) const { return 2 * n * k + n; }
    int B(int k) const { return 2 * n * (k + 1); }
    int I2() const { return 2 * n * K + n; }
    int N() const { return 2 * n * (K + 1); }
};

// Block j's parts: P, Q / zr, S zr, T.
inline const Real* Part(const sCPLsections& sec, int n, int j, int part) {
    return &sec.blocks[(size_t(j) * 4 + size_t(part)) * size_t(n * n)];
}

// Adds sign m (n by n) at (row, col) of a system. The columns of every piece the line puts
// start at a multiple of n, so the n of a row lie side by side in one part of the system.
template <class Band>
void Put(Band& band, int n, int row, int col, const Real* m, Real sign = 1.0) {
    for (int i = 0; i < n; i++) {
        Real* at = &band.At(row + i, col);
        for (int j = 0; j < n; j++) at[j] += sign * m[i * n + j];
    }
}

template <class Band>
void PutIdentity(Band& band, int n, int row, int col, Real sign = 1.0) {
    for (int i = 0; i < n; i++) band.At(row + i, col + i) += sign;
}

// a b of two n-by-n matrices into out.
void Mul(int n, const Real* a, const Real* b, Real* out) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Real s = 0.0;
            for (int k = 0; k < n; k++) s += a[i * n + k] * b[k * n + j];
            out[i * n + j] = s;
        }
}

// Whether the step reads every wave of section k from the history (gives none a weight).
inline bool Still(const sCPLfactor& f, int n, int k) {
    for (int m = 0; m < n; m++)
        if (f.alpha[size_t(k * n + m)] != 0.0) return false;
    return true;
}

// The junctions that the step isolates, and their scattering matrices. At junction j the
// arriving waves beta = (bB of section j - 1, bA of section j) give the sources
// r = zr (q tv^T bB; T tv^T bB + tv^T bA) of block j (q, T block j's), its voltages
// (vB, vA) = D^-1 r, and the leaving waves 2 tv v / z - beta.
void Isolate(const sCPLstate& S, sCPLfactor* f, const sCPLfactor* donor, const uint8_t* same) {
    const sCPLsections& sec = S.sec;
    const int n = S.n, K = sec.K, b = 2 * n;
    const sCPLjunctions& J = f->junctions;
    f->isolated.assign(size_t(K + 1), 0);
    f->scatter.resize(size_t(K + 1) * size_t(b * b));
    for (int j = 1; j < K; j++) {
        if (!Still(*f, n, j - 1) || !Still(*f, n, j) || J.reaches[size_t(j)] || (J.reaches[size_t(j - 1)] & 2) ||
            (J.reaches[size_t(j + 1)] & 1) || f->zvLive[size_t(j)])
            continue;
        f->isolated[size_t(j)] = 1;
        Real* M = &f->scatter[size_t(j) * size_t(b * b)];  // column by column
        if (same && same[j] && donor->isolated[size_t(j)]) {
            // The same block between the same sections: the same matrix.
            std::copy_n(&donor->scatter[size_t(j) * size_t(b * b)], b * b, M);
            continue;
        }
        const Real *q = Part(sec, n, j, 1), *T = Part(sec, n, j, 3);
        // R: the sources per arriving wave.
        Real R[4 * kCPLmaxConductors * kCPLmaxConductors] = {};
        for (int i = 0; i < n; i++)
            for (int m = 0; m < n; m++) {
                Real sq = 0.0, sT = 0.0;
                for (int l = 0; l < n; l++) {
                    sq += q[i * n + l] * sec.tv[size_t(m * n + l)];
                    sT += T[i * n + l] * sec.tv[size_t(m * n + l)];
                }
                R[i * b + m] = sec.zr * sq;
                R[(n + i) * b + m] = sec.zr * sT;
                R[(n + i) * b + n + m] = sec.zr * sec.tv[size_t(m * n + i)];
            }
        const Real* Dinv = &J.diag[size_t(j) * size_t(b * b)];
        Real X[4 * kCPLmaxConductors * kCPLmaxConductors];
        for (int r = 0; r < b; r++)
            for (int c = 0; c < b; c++) {
                Real s = 0.0;
                for (int l = 0; l < b; l++) s += Dinv[r * b + l] * R[l * b + c];
                X[r * b + c] = s;
            }
        for (int end = 0; end < 2; end++)
            for (int m = 0; m < n; m++)
                for (int c = 0; c < b; c++) {
                    Real s = 0.0;
                    for (int i = 0; i < n; i++) s += sec.tv[size_t(m * n + i)] * X[(end * n + i) * b + c];
                    const int r = end * n + m;
                    M[c * b + r] = 2.0 * s / sec.z[m] - (r == c ? 1.0 : 0.0);
                }
    }
}

// The line's system over its junctions for the step h, factored, with the ports' response. A wave
// delayed by tau >= h is read by linear interpolation between the accepted points (weights
// in [0, 1]: a contraction on the unit circle). One delayed by less, within the step, is the
// delay's first Pade form (1 - s tau / 2) / (1 + s tau / 2) taken by the trapezoidal rule,
// y_n = a x_n + x_(n-1) - a y_(n-1) with r = tau / h and a = (1 - r) / (1 + r): an all-pass
// for every step (|H| = 1 on the unit circle), of second order where linear interpolation
// across the step would be of first, and equal to the history's reading at r = 1. So the
// line is passive for every step. Each section is then, per mode m of impedance z, the
// two-port
// i_A = (1 + a^2) v_A / ((1 - a^2) z) - 2 a v_B / ((1 - a^2) z) - j_A, and each block
// [V; I] beyond it = (P, Q; S, T) [V; I] before it.
void Build(const sCPLstate& S, Real h, sCPLfactor* f, const sCPLfactor* donor) {
    const sCPLsections& sec = S.sec;
    const int n = S.n, K = sec.K;
    const size_t nn = size_t(n * n);
    const Layout at{n, K};
    f->h = h;
    f->alpha.resize(size_t(K * n));
    f->still = true;
    f->y11.assign(size_t(K) * nn, 0.0);
    f->y12.assign(size_t(K) * nn, 0.0);
    for (int k = 0; k < K; k++) {
        Real d11[kCPLmaxConductors], d12[kCPLmaxConductors];
        for (int m = 0; m < n; m++) {
            // A section whose delay the step passes only by rounding is read as a delay.
            const Real rho = 0.5 * sec.tau[size_t(k * n + m)] / h;
            const Real a = rho < 0.5 * (1.0 - kSameTime) ? (Real(kTheta) - rho) / (Real(kTheta) + rho) : Real(0.0);
            f->alpha[size_t(k * n + m)] = a;
            f->still = f->still && a == 0.0;
            const Real w = sec.zr / ((1.0 - a * a) * sec.z[m]);
            d11[m] = (1.0 + a * a) * w;
            d12[m] = -2.0 * a * w;
        }
        Real* y11 = &f->y11[size_t(k) * nn];
        Real* y12 = &f->y12[size_t(k) * nn];
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                Real s11 = 0.0, s12 = 0.0;
                for (int m = 0; m < n; m++) {
                    const Real p = sec.tv[size_t(m * n + i)] * sec.tv[size_t(m * n + j)];
                    s11 += p * d11[m];
                    s12 += p * d12[m];
                }
                y11[i * n + j] = s11;
                y12[i * n + j] = s12;
            }
    }
    sCPLjunctions& band = f->junctions;
    band.Reset(n, K + 1);
    std::vector<Real> t1(nn), t2(nn);
    // The near port: vA_0 - q0 I1 = P0 V1; y11 vA_0 + y12 vB_0 - T0 I1 = s0 V1 + jA_0.
    PutIdentity(band, n, 0, at.A(0));
    Put(band, n, 0, at.I1(), Part(sec, n, 0, 1), -1.0);
    Put(band, n, n, at.A(0), &f->y11[0]);
    Put(band, n, n, at.B(0), &f->y12[0]);
    Put(band, n, n, at.I1(), Part(sec, n, 0, 3), -1.0);
    // Junction k, through block k + 1, with iB_k = y12 vA_k + y11 vB_k - jB_k:
    //   vA_(k+1) - P vB_k + q iB_k = 0 and y11' vA_(k+1) + y12' vB_(k+1) - s vB_k + T iB_k = jA_(k+1).
    for (int k = 0; k + 1 < K; k++) {
        const int row = 2 * n * (k + 1), j = k + 1;
        const Real *P = Part(sec, n, j, 0), *q = Part(sec, n, j, 1), *s = Part(sec, n, j, 2),
                   *T = Part(sec, n, j, 3);
        const Real *y11 = &f->y11[size_t(k) * nn], *y12 = &f->y12[size_t(k) * nn];
        PutIdentity(band, n, row, at.A(k + 1));
        Put(band, n, row, at.B(k), P, -1.0);
        Mul(n, q, y11, t1.data());
        Put(band, n, row, at.B(k), t1.data());
        Mul(n, q, y12, t1.data());
        Put(band, n, row, at.A(k), t1.data());
        Put(band, n, row + n, at.A(k + 1), &f->y11[size_t(k + 1) * nn]);
        Put(band, n, row + n, at.B(k + 1), &f->y12[size_t(k + 1) * nn]);
        Put(band, n, row + n, at.B(k), s, -1.0);
        Mul(n, T, y11, t2.data());
        Put(band, n, row + n, at.B(k), t2.data());
        Mul(n, T, y12, t2.data());
        Put(band, n, row + n, at.A(k), t2.data());
    }
    // The far port, through block K: P vB - q iB = V2 and s vB - T iB + I2 = 0.
    {
        const int row = 2 * n * K, k = K - 1;
        const Real *P = Part(sec, n, K, 0), *q = Part(sec, n, K, 1), *s = Part(sec, n, K, 2),
                   *T = Part(sec, n, K, 3);
        const Real *y11 = &f->y11[size_t(k) * nn], *y12 = &f->y12[size_t(k) * nn];
        Put(band, n, row, at.B(k), P);
        Mul(n, q, y11, t1.data());
        Put(band, n, row, at.B(k), t1.data(), -1.0);
        Mul(n, q, y12, t1.data());
        Put(band, n, row, at.A(k), t1.data(), -1.0);
        Put(band, n, row + n, at.B(k), s);
        Mul(n, T, y11, t2.data());
        Put(band, n, row + n, at.B(k), t2.data(), -1.0);
        Mul(n, T, y12, t2.data());
        Put(band, n, row + n, at.A(k), t2.data(), -1.0);
        PutIdentity(band, n, row + n, at.I2());
    }
    // A block between sections that read every wave from the history, here and in `donor`
    // (the factor of another step), has the same entries in both, and nothing before it
    // reaches it: its inverse, and its scattering matrix where it is isolated, are the
    // donor's. Most of a long line's blocks lie between such sections for most steps.
    std::vector<uint8_t> same;
    if (donor) {
        std::vector<uint8_t> both(size_t(K), 0);
        for (int k = 0; k < K; k++) both[size_t(k)] = Still(*f, n, k) && Still(*donor, n, k);
        same.assign(size_t(K + 1), 0);
        const size_t reach = size_t(2 * n) * size_t(n);
        for (int j = 0; j <= K; j++) {
            const auto lower = band.lower.begin() + std::ptrdiff_t(size_t(j) * reach);
            same[size_t(j)] = (j == 0 || both[size_t(j - 1)]) && (j == K || both[size_t(j)]) &&
                              std::all_of(lower, lower + std::ptrdiff_t(reach), [](Real v) { return v == 0.0; });
        }
    }
    if (!band.Factor(donor ? same.data() : nullptr, donor ? &donor->junctions : nullptr)) {
        f->h = -1.0;
        return;
    }
    // The response to unit port voltages, and the ports' admittance.
    const int N = at.N(), m2 = 2 * n;
    f->zv.assign(size_t(m2) * size_t(N), 0.0);
    f->yeff.assign(size_t(m2 * m2), 0.0);
    f->zvLive.assign(size_t(K + 1), 0);
    std::vector<Real> column(static_cast<size_t>(N));
    for (int c = 0; c < m2; c++) {
        Real* x = column.data();
        std::fill(column.begin(), column.end(), 0.0);
        if (c < n) {
            for (int i = 0; i < n; i++) {
                x[i] = Part(sec, n, 0, 0)[i * n + c];
                x[n + i] = Part(sec, n, 0, 2)[i * n + c];
            }
        } else {
            x[2 * n * K + (c - n)] = 1.0;
        }
        band.Solve(x);
        for (int r = 0; r < N; r++) f->zv[size_t(r) * size_t(m2) + size_t(c)] = x[r];
        for (int j = 0; j <= K; j++)
            for (int r = 0; r < m2; r++)
                if (x[j * m2 + r] != 0.0) f->zvLive[size_t(j)] = 1;
        for (int i = 0; i < n; i++) {
            f->yeff[size_t(i * m2 + c)] = x[at.I1() + i] / sec.zr;
            f->yeff[size_t((n + i) * m2 + c)] = x[at.I2() + i] / sec.zr;
        }
    }
    Isolate(S, f, donor, donor ? same.data() : nullptr);
}

// The factored system for the step h: one of the last few, or made now. Every step no
// longer than the shortest section delay reads all its waves from the history and shares
// one system: the points that land on the waves' corners take steps of any length.
std::shared_ptr<const sCPLfactor> FactorFor(sCPLstate& S, Real h) {
    h = std::max(h, S.sec.tauMin);
    sCPLfactors& cache = *S.factors;
    for (const std::shared_ptr<sCPLfactor>& f : cache.list)
        if (f->h == h) {
            f->used = ++cache.uses;
            return f;
        }
    auto made = std::make_shared<sCPLfactor>();
    // The blocks that do not depend on the step come from the factor whose every wave is
    // read from the history, where there is one, else from the factor used last.
    const sCPLfactor* donor = S.knotFactor.get();
    for (const std::shared_ptr<sCPLfactor>& f : cache.list)
        if (!S.knotFactor && (!donor || f->used > donor->used)) donor = f.get();
    Build(S, h, made.get(), donor);
    if (made->h != h) return nullptr;
    made->used = ++cache.uses;
    if (cache.list.size() < kFactors) {
        cache.list.push_back(made);
    } else {
        auto oldest = std::min_element(
            cache.list.begin(), cache.list.end(),
            [](const std::shared_ptr<sCPLfactor>& a, const std::shared_ptr<sCPLfactor>& b) {
                return a->used < b->used;
            });
        *oldest = made;
    }
    return made;
}

// A sample of a block's outgoing waves: its time, and wave q at w[q - shift].
struct Sample {
    Real t = 0.0;
    const Real* w = nullptr;
    size_t shift = 0;
    Real At(size_t q) const { return w[q - shift]; }
};

// How many values a knot of a line of n conductors takes: its time and 2 n waves.
inline size_t KnotStride(int n) { return 1 + 2 * size_t(n); }

// Wave q of block j at `when`, which lies between the accepted points lo and hi, where the
// block has knots after lo: by linear interpolation between the samples about it.
[[gnu::noinline]] Real BetweenKnots(const sCPLstate& S, int j, size_t q, const Real* lo, const Real* hi,
                                    Real when, Real u) {
    const int n = S.n;
    const sCPLstate::Knots& kn = S.knots[size_t(j)];
    const size_t stride = KnotStride(n), count = kn.data.size() / stride;
    const size_t shift = size_t((2 * j - 1) * n);
    Real t0 = lo[0], v0 = lo[1 + q], t1 = hi[0], v1 = hi[1 + q];
    for (size_t i = kn.first; i < count; i++) {
        const Real* k = &kn.data[i * stride];
        if (!(k[0] > lo[0])) continue;
        if (!(k[0] < hi[0])) break;
        if (k[0] < when) {
            t0 = k[0];
            v0 = k[1 + q - shift];
        } else {
            t1 = k[0];
            v1 = k[1 + q - shift];
            break;
        }
    }
    if (t0 == lo[0] && t1 == hi[0]) return v0 + u * (v1 - v0);
    return v0 + (when - t0) / (t1 - t0) * (v1 - v0);
}

// What the delayed reads need of a line's history, held apart from the line's state, so that
// the reads' stores into the state give the compiler nothing to fetch again.
struct Reader {
    const sCPLstate* S;
    const Real *data, *dc, *inverse, *times, *knotLast;
    size_t stride, base, mask, head, last, erased;
    explicit Reader(const sCPLstate& s)
        : S(&s), data(s.history.data.data()), dc(s.history.dc.data()), inverse(s.history.inverse.data()),
          times(s.history.times.data()), knotLast(s.knotLast.data()), stride(s.history.stride), base(s.history.base), mask(s.history.mask),
          head(s.history.head), last(s.history.count - 1), erased(s.history.erased) {}
    size_t Slot(size_t k) const { return (base + k) & mask; }
    const Real* Entry(size_t k) const { return data + Slot(k) * stride; }
    Real Time(size_t k) const { return times[Slot(k)]; }
};

// Wave q of block j at `when`, which lies between the accepted points lo and hi, u of the
// way from lo: by linear interpolation between the samples about it, the block's knots
// among them.
inline Real Between(const Reader& R, int j, size_t q, const Real* lo, const Real* hi, Real when, Real u) {
    if (R.knotLast[j] > lo[0]) return BetweenKnots(*R.S, j, q, lo, hi, when, u);
    return lo[1 + q] + u * (hi[1 + q] - lo[1 + q]);
}

// The waves q1 and q2 (as they left their section ends) at `when`, into w1 and w2: from the
// operating point before the run, the newest point after it, else by linear interpolation
// between the points about it (the first at or after `when` walked to from point *cursor,
// counted from the run's first, and left there: the steps move it by a point or so).
[[gnu::always_inline]] inline void Delayed(const Reader& R, Real when, size_t* cursor, size_t q1, int j1,
                                           Real* w1, size_t q2, int j2, Real* w2) {
    if (when <= 0.0) {
        *w1 = R.dc[q1];
        *w2 = R.dc[q2];
        return;
    }
    if (when >= R.Time(R.last)) {
        *w1 = R.Entry(R.last)[1 + q1];
        *w2 = R.Entry(R.last)[1 + q2];
        return;
    }
    size_t i = std::clamp(size_t(*cursor - R.erased), R.head, R.last);
    while (i > R.head && R.Time(i - 1) >= when) i--;
    while (R.Time(i) < when) i++;
    *cursor = R.erased + i;
    const Real* hi = R.Entry(i);
    if (i == R.head) {
        *w1 = hi[1 + q1];
        *w2 = hi[1 + q2];
        return;
    }
    const Real* lo = R.Entry(i - 1);
    const Real u = (when - lo[0]) * R.inverse[R.Slot(i)];
    *w1 = Between(R, j1, q1, lo, hi, when, u);
    *w2 = Between(R, j2, q2, lo, hi, when, u);
}

// The delayed waves of every section end at time T for the step h ending there: the past
// part of each (the whole interpolated wave where the delay is at least the step, else what
// the last point gives of it), and the junctions' solution for zero port voltages.
bool MakeStep(sCPLstate& S, Real T, Real h, sCPLstep* st) {
    const std::shared_ptr<const sCPLfactor> made = FactorFor(S, h);
    if (!made) return false;
    const sCPLfactor* f = made.get();
    const sCPLsections& sec = S.sec;
    const sCPLhistory& H = S.history;
    const int n = S.n, K = sec.K;
    const Layout at{n, K};
    st->time = T;
    st->h = h;
    st->factor = made;
    st->beta.resize(size_t(2 * K * n));
    const size_t last = H.count - 1;
    const Real* newest = H.Entry(last);
    const Reader R(S);
    const Real *alpha = f->alpha.data(), *tau = sec.tau.data(), *incident = S.incident.data();
    Real* __restrict beta = st->beta.data();
    size_t* __restrict cursor = S.cursor.data();
    for (int k = 0; k < K; k++)
        for (int m = 0; m < n; m++) {
            const size_t km = size_t(k * n + m);
            const size_t qa = size_t((2 * k) * n + m), qb = size_t((2 * k + 1) * n + m);
            const Real a = alpha[km];
            Real wa, wb;  // the far end's wave reaching the near end, and the reverse
            if (a > 0.0) {
                const Real rho = 0.5 * tau[km] / h, w = 1.0 / (rho + Real(kTheta));
                const Real past = (rho + 1.0 - Real(kTheta)) * w, back = (rho - 1.0 + Real(kTheta)) * w;
                wa = past * newest[1 + qb] + back * incident[qa];
                wb = past * newest[1 + qa] + back * incident[qb];
            } else {
                Delayed(R, T - tau[km], &cursor[km], qb, k + 1, &wa, qa, k, &wb);
            }
            beta[qa] = wa;
            beta[qb] = wb;
        }
    // The sections' sources: per mode jA = (bA - a bB) / (1 - a^2), in conductors zr tv^T jA.
    const int N = at.N();
    // The isolated junctions' rows are neither formed nor read.
    st->rhs.resize(size_t(N));
    for (int j = 0; j <= K; j++)
        if (!f->isolated[size_t(j)])
            std::fill_n(st->rhs.begin() + std::ptrdiff_t(2 * n * j), 2 * n, Real(0.0));
    std::vector<Real>& jA = st->jA;
    std::vector<Real>& jB = st->jB;
    jA.resize(size_t(K * n));
    jB.resize(size_t(K * n));
    const uint8_t* isolated = f->isolated.data();
    for (int k = 0; k < K; k++) {
        if (isolated[k] && isolated[k + 1]) continue;
        Real ma[kCPLmaxConductors], mb[kCPLmaxConductors];
        for (int m = 0; m < n; m++) {
            const Real a = f->alpha[size_t(k * n + m)];
            const Real ba = st->beta[size_t(2 * k * n + m)], bb = st->beta[size_t((2 * k + 1) * n + m)];
            const Real w = sec.zr / (1.0 - a * a);
            ma[m] = (ba - a * bb) * w;
            mb[m] = (bb - a * ba) * w;
        }
        for (int i = 0; i < n; i++) {
            Real sa = 0.0, sb = 0.0;
            for (int m = 0; m < n; m++) {
                sa += sec.tv[size_t(m * n + i)] * ma[m];
                sb += sec.tv[size_t(m * n + i)] * mb[m];
            }
            jA[size_t(k * n + i)] = sa;
            jB[size_t(k * n + i)] = sb;
        }
    }
    Real* x = st->rhs.data();
    for (int i = 0; i < n; i++) x[n + i] += jA[size_t(i)];
    for (int k = 0; k + 1 < K; k++) {
        const int row = 2 * n * (k + 1), j = k + 1;
        if (isolated[j]) continue;
        MulAdd(n, Part(sec, n, j, 1), &jB[size_t(k * n)], x + row);
        for (int i = 0; i < n; i++) x[row + n + i] += jA[size_t((k + 1) * n + i)];
        MulAdd(n, Part(sec, n, j, 3), &jB[size_t(k * n)], x + row + n);
    }
    {
        const int row = 2 * n * K;
        MulAdd(n, Part(sec, n, K, 1), &jB[size_t((K - 1) * n)], x + row, -1.0);
        MulAdd(n, Part(sec, n, K, 3), &jB[size_t((K - 1) * n)], x + row + n, -1.0);
    }
    f->junctions.Solve(x, isolated);
    for (int i = 0; i < n; i++) {
        st->H[i] = -x[at.I1() + i] / sec.zr;
        st->H[n + i] = -x[at.I2() + i] / sec.zr;
    }
    return true;
}

// The outgoing waves of every section end once the step's port voltages are known.
void Outgoing(const sCPLstate& S, sCPLstep& st, const Real* V, Real* out) {
    const sCPLsections& sec = S.sec;
    const sCPLfactor& f = *st.factor;
    const int n = S.n, K = sec.K, N = Layout{n, K}.N(), m2 = 2 * n;
    std::vector<Real>& z = st.z;
    z.resize(size_t(N));
    for (int j = 0; j * m2 < N; j++)
        if (!f.isolated[size_t(j)])
            std::copy_n(st.rhs.begin() + std::ptrdiff_t(j * m2), m2, z.begin() + std::ptrdiff_t(j * m2));
    // Only the blocks the ports reach within the step see their voltages.
    for (int j = 0; j * m2 < N; j++) {
        if (!f.zvLive[size_t(j)]) continue;
        Real s[2 * kCPLmaxConductors];
        MatVec(m2, m2, &f.zv[size_t(j * m2) * size_t(m2)], V, s);
        for (int r = 0; r < m2; r++) z[size_t(j * m2 + r)] += s[r];
    }
    const Layout at{n, K};
    const uint8_t* isolated = f.isolated.data();
    // The isolated junctions' outgoing waves, from the waves arriving there alone: (bB of
    // section j - 1, bA of section j) lie side by side, as do the waves leaving.
    for (int j = 1; j < K; j++) {
        if (!isolated[j]) continue;
        const size_t from = size_t((2 * j - 1) * n);
        ColumnMatVec(m2, &f.scatter[size_t(j) * size_t(m2 * m2)], &st.beta[from], out + from);
    }
    for (int k = 0; k < K; k++) {
        if (isolated[k] && isolated[k + 1]) continue;
        const Real* vA = &z[size_t(at.A(k))];
        const Real* vB = &z[size_t(at.B(k))];
        for (int m = 0; m < n; m++) {
            Real a = 0.0, b = 0.0;
            for (int i = 0; i < n; i++) {
                a += sec.tv[size_t(m * n + i)] * vA[i];
                b += sec.tv[size_t(m * n + i)] * vB[i];
            }
            const Real al = f.alpha[size_t(k * n + m)], zi = 1.0 / sec.z[m];
            const Real ba = st.beta[size_t(2 * k * n + m)], bb = st.beta[size_t((2 * k + 1) * n + m)];
            const Real w = 1.0 / (1.0 - al * al);
            if (!isolated[k]) out[size_t(2 * k * n + m)] = (2.0 * a * zi - al * (2.0 * b * zi - bb) - ba) * w;
            if (!isolated[k + 1])
                out[size_t((2 * k + 1) * n + m)] = (2.0 * b * zi - al * (2.0 * a * zi - ba) - bb) * w;
        }
    }
}

// The ports at the solution x: time, V1, V2, I1, I2.
void ReadPorts(const sCPLinstance* t, const Real* x, Real time, std::vector<Real>* out) {
    const int n = t->CPLstate->n;
    out->resize(size_t(1 + 4 * n));
    Real* e = out->data();
    e[0] = time;
    for (int k = 0; k < n; k++) {
        e[1 + k] = x[t->CPLposNodes[k]];
        e[1 + n + k] = x[t->CPLnegNodes[k]];
        e[1 + 2 * n + k] = x[t->CPLbranch1[k]];
        e[1 + 3 * n + k] = x[t->CPLbranch2[k]];
    }
}

// The outgoing waves of every section end at the operating point: the voltage and current
// (from near to far) of each section from the ports' values, on the waves between the
// blocks, so that a long lossy line's state is found without the growth of a march from
// one end (a banded solve of the chain equations grows so, and moved a 260 km line's far
// end at the first step).
// False where the blocks have no scattering matrix.
bool DcWaves(sCPLstate& S, const Real* ports, Real* out) {
    const sCPLsections& sec = S.sec;
    const int n = S.n, K = sec.K;
    const Real *V1 = ports + 1, *V2 = ports + 1 + n, *I1 = ports + 1 + 2 * n, *I2 = ports + 1 + 3 * n;
    std::vector<Real> v(size_t(K * n), 0.0), i(size_t(K * n), 0.0);
    // The lines of one set-up share the part the ports' values do not change.
    sCPLdcSweep& sweep = *S.dcSweep;
    const Real z = CPLdcResistance(n, S.R.data(), S.G.data(), 1.0);
    if (!(sweep.formed && sweep.n == n && sweep.K == K && sweep.given == z) &&
        !CPLdcSweepOf(n, sec, z, &sweep))
        return false;
    CPLdcStatesFrom(sweep, V1, V2, I1, I2, v.data(), i.data());
    // Each section carries its voltage and current through: out = v_m / z + i_m at its near
    // end, v_m / z - i_m at its far end.
    for (int k = 0; k < K; k++)
        for (int m = 0; m < n; m++) {
            Real a = 0.0, c = 0.0;
            for (int r = 0; r < n; r++) {
                a += sec.tv[size_t(m * n + r)] * v[size_t(k * n + r)];
                c += sec.ti[size_t(m * n + r)] * i[size_t(k * n + r)];
            }
            out[size_t(2 * k * n + m)] = a / sec.z[m] + c;
            out[size_t((2 * k + 1) * n + m)] = a / sec.z[m] - c;
        }
    return true;
}

// The stamps of the node ends: each branch current leaves its node into the line, with
// gmin / 100 on the end nodes.
void LoadEnds(const sCKTcircuit* ckt, sCPLinstance* t) {
    const Real g = ckt->CKTgmin / 100.0;
    for (int k = 0; k < t->CPLstate->n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[2] += 1.0;
        *own[3] += 1.0;
        *own[4] += g;
        *own[5] += g;
        *own[6] += g;
        *own[7] += g;
    }
}

// The second derivative of port quantity q at b from the points a, b and c (time first in
// each), which lie apart in time.
inline Real Bend(const Real* a, const Real* b, const Real* c, int q) {
    const Real d0 = b[0] - a[0], d1 = c[0] - b[0];
    return 2.0 * std::fabs((c[q] - b[q]) / d1 - (b[q] - a[q]) / d0) / (d0 + d1);
}

// The square of a bend's angular frequency: the bend against the range quantity q has swept
// since the operating point, 0 where that range lies within the quantity's floor.
inline Real Content2(const sCPLstate& S, int q, Real bend, Real floor) {
    const Real range = S.seenHi[size_t(q)] - S.seenLo[size_t(q)];
    return range > floor ? bend / range : Real(0.0);
}

// The angular frequency of the ports' waves at b, from the points a, b and c: the largest
// of the quantities' bends against their ranges.
Real ContentOf(const sCPLstate& S, const Real* a, const Real* b, const Real* c, Real floorV,
               Real floorI) {
    const int n = S.n;
    if (!(b[0] - a[0] > 0.0) || !(c[0] - b[0] > 0.0)) return 0.0;
    Real w2 = 0.0;
    for (int q = 1; q <= 4 * n; q++)
        w2 = std::max(w2, Content2(S, q, Bend(a, b, c, q), q <= 2 * n ? floorV : floorI));
    return std::sqrt(w2);
}

Real LongestDelay(const sCPLstate& S) {
    Real longest = S.taul[0];
    for (int m = 1; m < S.n; m++) longest = std::max(longest, S.taul[m]);
    return Real(1e-12) * longest;
}

// True when a time of the sorted list lies within `near` of t.
bool Landed(const Real* first, int size, Real t, Real near) {
    const Real* last = first + size;
    const Real* next = std::lower_bound(first, last, t - near);
    return next != last && *next <= t + near;
}

// The last three samples of block j's waves, oldest first: the accepted points and the
// block's knots among them (at the run's start the first repeats). False before two.
bool LastSamples(const sCPLstate& S, int j, Sample* out) {
    const sCPLhistory& H = S.history;
    const int n = S.n;
    const size_t stride = KnotStride(n);
    const bool knotted = j >= 1 && j < S.sec.K && !S.knots.empty();
    const std::vector<Real>* kd = knotted ? &S.knots[size_t(j)].data : nullptr;
    size_t g = H.count, kn = kd ? kd->size() / stride : 0;
    const size_t kFirst = kd ? S.knots[size_t(j)].first : 0;
    Sample found[3];
    int got = 0;
    while (got < 3 && (g > 0 || kn > kFirst)) {
        const bool knot = kn > kFirst && (g == 0 || (*kd)[(kn - 1) * stride] > H.Time(g - 1));
        if (knot) {
            kn--;
            found[got++] = Sample{(*kd)[kn * stride], kd->data() + kn * stride + 1, size_t((2 * j - 1) * n)};
        } else {
            g--;
            found[got++] = Sample{H.Time(g), H.Entry(g) + 1, 0};
        }
    }
    if (got < 2) return false;
    out[2] = found[0];
    out[1] = found[1];
    out[0] = got == 3 ? found[2] : found[1];
    return true;
}

// A time on the grid of spacing q (a power of two): the same value in both precisions for
// the same time, wherever the time lies more than its rounding off a midpoint of the grid.
inline Real OnGrid(Real t, Real q) { return std::nearbyint(t / q) * q; }

// The grid of the corners' arrivals. The arrival of a corner at a junction is the arrival at
// the junction before plus a section's delay, over thousands of junctions in a run: summed
// as they come, the times carry each precision's own rounding (1e-12 of the time after a few
// thousand sums), and the tests of a knot against its junction's delay, or of a sample
// serving a corner, then fall either way. On a grid of a power of two, with the delays held
// on it too, every such sum is exact in both. The spacing is 2^-36 of the shortest delay
// (a 1e-11 part, far inside the billionth by which lengths of time are one), but no finer
// than 2^-50 of the run's end, so that every time of the run is a whole number of spacings
// that a double holds; it is taken from the double rounding of both, so that the two
// precisions take the same.
void ArrivalGrid(const sCKTcircuit* ckt, sCPLstate* S) {
    const double shortest = double(S->sec.tauMin), end = double(ckt->CKTfinalTime + S->sec.tauMax);
    const int e = std::max(std::ilogb(shortest) - 36, std::ilogb(std::max(end, shortest)) - 50);
    S->grid = std::ldexp(Real(1.0), e);
    S->gridTau.resize(S->sec.tau.size());
    for (size_t k = 0; k < S->sec.tau.size(); k++) S->gridTau[k] = OnGrid(Real(double(S->sec.tau[k])), S->grid);
}

// The share of the transient's tolerance the corners take where a largest step is set: all
// of it, or the square of the step over a fiftieth of the sources' fastest edge where the
// step is finer than that.
Real HeldScale(sCKTcircuit* ckt) {
    const Real tmax = TheJob && TheJob->JOBtype == ANAL_TRAN
                          ? Real(static_cast<const sTRANan*>(TheJob)->TRANmaxStep)
                          : Real(0.0);
    const Real held = CPLfastestDrive(ckt) / Real(kHeldEdgeSteps);
    if (!(tmax > 0.0) || !(held > 0.0) || !(tmax < held * (1.0 - kSameTime))) return 1.0;
    return (tmax / held) * (tmax / held);
}

// What makes a corner worth a point or a knot, from the transient's state at a point.
struct CornerRule {
    // The tolerance, and the share of it by which a sample may miss a corner and still serve.
    // A point of the circuit (a port's, or a junction's that the steps couple) serves within
    // `point` of it, since each such point costs a step of the whole circuit.
    Real tol = 0.0, serve = 0.0, point = 0.0, after = 0.0, end = 0.0;
    Real volts[kCPLmaxConductors] = {}, least[kCPLmaxConductors] = {};
};

CornerRule RuleFor(const sCKTcircuit* ckt, const sCPLstate& S) {
    const sCPLhistory& H = S.history;
    const int n = S.n;
    CornerRule rule;
    const Real h2 = H.count >= 2 ? H.Time(H.count - 1) - H.Time(H.count - 2) : 0.0;
    const Real h1 = H.count >= 3 ? H.Time(H.count - 2) - H.Time(H.count - 3) : h2;
    Real swing = 0.0;
    for (int q = 1; q <= 2 * n; q++)
        swing = std::max(swing, S.seenHi[size_t(q)] - S.seenLo[size_t(q)]);
    // The transient's own accuracy: its truncation tolerance, or the tolerance itself where
    // a largest step asks for more.
    const bool tmax = TheJob && TheJob->JOBtype == ANAL_TRAN &&
                      static_cast<const sTRANan*>(TheJob)->TRANmaxStep > 0.0;
    Real shortest = S.taul[0];
    for (int m = 1; m < n; m++) shortest = std::min(shortest, S.taul[m]);
    const Real passes =
        std::max(Real(1.0), std::min(S.passes, ckt->CKTfinalTime / (Real(1e-12) * shortest)));
    rule.tol = S.cornerShare / std::sqrt(passes) * (tmax ? S.heldScale : ckt->CKTtrtol) *
               (ckt->CKTreltol * swing + ckt->CKTvoltTol);
    const Real h = std::min(Real(1e-12) * shortest / Real(kBendSteps),
                            std::max(ckt->CKTmaxStep, std::max(h1, h2)));
    // With knots the corners inside the line get no point of the circuit, which would have
    // sampled every other wave there too: the share of each is smaller, and a knot serves a
    // corner only within that same share (one within the whole tolerance stood up to most of
    // a step off the corner, and the next junction took the corner from that knot's time).
    // With the default steps a point of the circuit still serves within the whole tolerance.
    const Real share = !S.knotFactor ? Real(1.0) : tmax ? Real(kHeldCornerShare) : Real(kCornerShare);
    rule.serve = share * rule.tol;
    rule.point = (tmax ? share : Real(1.0)) * rule.tol;
    rule.after = ckt->CKTtime + ckt->CKTminBreak;
    rule.end = ckt->CKTfinalTime;
    // The least slope change worth a sample falls one power of the step faster than the
    // share where a held step is finer than a fiftieth of the edge: a corner left between
    // samples misses by its slope change times the step, and is read again on every
    // traversal and by every junction after it, so that the corners below a least falling
    // as the step alone (many small ones: the modes' arrivals and their reflections) left a
    // first-order part; falling as its square, each leaves a part of the step's third power.
    const Real least = tmax ? std::sqrt(S.heldScale) : Real(1.0);
    for (int m = 0; m < n; m++) {
        // Port volts per unit of the mode's wave: a forward wave w carries modal voltage
        // z w / 2, on conductor i ti[m][i] times that.
        Real most = 0.0;
        for (int i = 0; i < n; i++) most = std::max(most, std::fabs(S.sec.ti[size_t(m * n + i)]));
        rule.volts[m] = 0.5 * S.sec.z[m] * most;
        rule.least[m] = 4.0 * share * rule.tol / (h * rule.volts[m]) * least;
    }
    return rule;
}

// A corner reaching block j at `arrival`: a knot where the junction's steps isolate it, a
// point of the circuit elsewhere (the ports, and junctions that the steps couple), unless
// a sample within `near` (a knot's) or `pointNear` (a point's) serves.
void Request(sCKTcircuit* ckt, sCPLstate& S, int j, Real arrival, Real near, Real pointNear) {
    const bool knot = j >= 1 && j < S.sec.K && S.knotFactor && S.knotFactor->isolated[size_t(j)] &&
                      S.isoDelay[size_t(j)] * (1.0 + kSameTime) >= ckt->CKTdelta;
    if (!knot) near = pointNear;
    if (Landed(ckt->CKTbreaks, ckt->CKTbreakSize, arrival, near) ||
        Landed(ckt->CKTarrivals, ckt->CKTarrivalSize, arrival, near))
        return;
    if (knot) {
        // Samples closer than the transient's least break apart would turn rounding into
        // slopes: a knot keeps that far from the other samples of its junction.
        near = std::max(near, ckt->CKTminBreak);
        std::vector<sCPLstate::KnotDue>& due = S.knotsDue;
        auto at = std::lower_bound(due.begin(), due.end(), arrival - near,
                                   [](const sCPLstate::KnotDue& d, Real t) { return d.time < t; });
        // A knot already due there serves, within the nearer of the two reaches: a corner
        // of a smaller slope change asked first would otherwise let a point that far off
        // stand in for a sharp one, and every junction after it take the corner from there.
        for (auto i = at; i != due.end() && i->time <= arrival + near; ++i)
            if (i->junction == j) {
                i->near = std::min(i->near, near);
                return;
            }
        while (at != due.end() && at->time <= arrival) ++at;
        due.insert(at, sCPLstate::KnotDue{arrival, near, j});
        return;
    }
    CKTsetArrival(ckt, arrival);
    std::vector<Real>& mine = S.arrivals;
    mine.insert(std::upper_bound(mine.begin(), mine.end(), arrival), arrival);
}

// Where the corners of the waves that left block j at its sample b (of the samples a, b, c)
// reach the sections' other ends. A wave read by linear interpolation across a corner of
// slope change ds misses it by up to ds h / 4, h the step there, which may be as long as the
// run's largest step or the line's shortest delay: a corner whose miss would move a port
// voltage by more than a tenth of the transient's tolerance (reltol of the largest swing a
// port voltage has made, plus vntol) gets a sample on its arrival, which then turns the next section's
// waves there, and so on along the line: the corners of the sources travel on samples, as on
// a lossless line. At a port the sample is a point of the circuit: an arrival, not a
// breakpoint, so that the integration goes on from it at its order and step, where a
// breakpoint would start it over with a tenth of a step.
// The inverses of the gaps between three samples; false where they do not lie apart.
bool Inverses(const Sample* s, Real* r) {
    const Real h2 = s[2].t - s[1].t, h1 = s[0].w != s[1].w ? s[1].t - s[0].t : h2;
    if (!(h1 > 0.0) || !(h2 > 0.0)) return false;
    r[0] = 1.0 / h1;
    r[1] = 1.0 / h2;
    return true;
}

// The slope changes |(c - b) r2 - (b - a) r1| of n waves at three samples a, b, c (r1 and r2
// the inverses of their gaps) into ds; true where one is beyond its least. In the double
// build on a processor with AVX2, four waves in the lanes of one register (the same bits).
#if defined(__x86_64__) && !CORVENA_EXTENDED
[[gnu::target("avx2")]] bool TurnsAvx2(int n, const double* a, const double* b, const double* c, double r1,
                                       double r2, const double* least, double* ds) {
    const __m256d v1 = _mm256_set1_pd(r1), v2 = _mm256_set1_pd(r2), sign = _mm256_set1_pd(-0.0);
    __m256d beyond = _mm256_setzero_pd();
    for (int m = 0; m < n; m += 4) {
        const __m256d va = _mm256_loadu_pd(a + m), vb = _mm256_loadu_pd(b + m), vc = _mm256_loadu_pd(c + m);
        const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(vc, vb), v2),
                                                               _mm256_mul_pd(_mm256_sub_pd(vb, va), v1)));
        _mm256_storeu_pd(ds + m, d);
        beyond = _mm256_or_pd(beyond, _mm256_cmp_pd(d, _mm256_loadu_pd(least + m), _CMP_GT_OQ));
    }
    return _mm256_movemask_pd(beyond) != 0;
}
#endif

inline bool Turns(int n, const Real* a, const Real* b, const Real* c, Real r1, Real r2, const Real* least,
                  Real* ds) {
#if defined(__x86_64__) && !CORVENA_EXTENDED
    if (kCPLhasAvx2 && n % 4 == 0) return TurnsAvx2(n, a, b, c, r1, r2, least, ds);
#endif
    bool any = false;
    for (int m = 0; m < n; m++) {
        ds[m] = std::fabs((c[m] - b[m]) * r2 - (b[m] - a[m]) * r1);
        any |= ds[m] > least[m];
    }
    return any;
}

void CornersAt(sCKTcircuit* ckt, sCPLstate& S, const CornerRule& rule, int j, const Sample* s,
               const Real* inverses) {
    const Sample &a = s[0], &b = s[1], &c = s[2];
    const Real r1 = inverses[0], r2 = inverses[1];
    const int n = S.n, K = S.sec.K;
    // The far end of section j - 1 sends to block j - 1, the near end of section j to j + 1.
    for (int side = 0; side < 2; side++) {
        const int k = side == 0 ? j - 1 : j;
        if (k < 0 || k >= K) continue;
        const size_t q0 = size_t((2 * k + (side == 0 ? 1 : 0)) * n);
        const Real *wa = a.w + (q0 - a.shift), *wb = b.w + (q0 - b.shift), *wc = c.w + (q0 - c.shift);
        Real ds[kCPLmaxConductors];
        if (!Turns(n, wa, wb, wc, r1, r2, rule.least, ds)) continue;
        const int target = side == 0 ? j - 1 : j + 1;
        for (int m = 0; m < n; m++) {
            if (!(ds[m] > rule.least[m])) continue;
            const Real arrival = OnGrid(b.t + S.gridTau[size_t(k * n + m)], S.grid);
            // A sample within serve / (4 ds volts) of the corner misses it by a quarter of
            // that share of the tolerance: one already there (another section's, mode's or
            // line's) serves.
            const Real per = 0.25 / (ds[m] * rule.volts[m]);
            if (arrival > rule.after && arrival < rule.end)
                Request(ckt, S, target, arrival, rule.serve * per, rule.point * per);
            // The corners at a junction are found once the step after its sample is taken:
            // where the steps are longer than the last section's delay, the corner's arrival
            // at the port beyond that section is asked for now, before they can pass it.
            const int port = side == 0 ? target - 1 : target + 1;
            if (port != 0 && port != K) continue;
            const Real last = S.gridTau[size_t((side == 0 ? 0 : K - 1) * n + m)];
            if (!(last < ckt->CKTdelta) || !(ds[m] > kOnwardShare * rule.least[m])) continue;
            const Real onward = OnGrid(arrival + last, S.grid);
            if (onward > rule.after && onward < rule.end) Request(ckt, S, port, onward, rule.serve * per, rule.point * per);
        }
    }
}

// The corners at the point before the last, in every block.
void Corners(sCKTcircuit* ckt, sCPLstate& S) {
    const sCPLhistory& H = S.history;
    if (H.count < 2) return;
    const CornerRule rule = RuleFor(ckt, S);
    std::vector<Real>& mine = S.arrivals;
    mine.erase(mine.begin(), std::upper_bound(mine.begin(), mine.end(), rule.after));
    // Before the first entry the line has carried its operating point forever: a drive that
    // turns at the run's start turns the waves there from a level.
    Sample grid[3];
    for (int i = 0; i < 3; i++) {
        const size_t g = H.count >= 3 ? H.count - 3 + size_t(i) : H.count - 2 + size_t(std::max(i - 1, 0));
        grid[i] = Sample{H.Time(g), H.Entry(g) + 1, 0};
    }
    Real inverses[2];
    const bool spaced = Inverses(grid, inverses);
    const bool anyKnots = !S.knotLast.empty();
    for (int j = 0; j <= S.sec.K; j++) {
        if (!anyKnots || !(S.knotLast[size_t(j)] > grid[0].t)) {
            if (spaced) CornersAt(ckt, S, rule, j, grid, inverses);
            continue;
        }
        Sample s[3];
        Real own[2];
        if (LastSamples(S, j, s) && Inverses(s, own)) CornersAt(ckt, S, rule, j, s, own);
    }
}

// The knots due before Tp, from the history before it (a knot's waves left their ends at
// least its distance from the last point before), in order of time, each followed by the
// corners it turns. A knot within its reach of a point is that point's; one that a step too
// long for its junction spans is dropped (the truncation keeps such steps off it).
void FormKnots(sCKTcircuit* ckt, sCPLstate& S, Real Tp) {
    std::vector<sCPLstate::KnotDue>& due = S.knotsDue;
    if (due.empty() || !(due.front().time < Tp)) return;
    const sCPLhistory& H = S.history;
    const sCPLsections& sec = S.sec;
    const Real last = H.Time(H.count - 1);
    const int n = S.n, b = 2 * n;
    const CornerRule rule = RuleFor(ckt, S);
    size_t used = 0;
    for (; used < due.size() && due[used].time < Tp; used++) {
        const sCPLstate::KnotDue d = due[used];
        const int j = d.junction;
        if (!(d.time > last + d.near && d.time < Tp - d.near) ||
            !(d.time - last <= S.isoDelay[size_t(j)] * (1.0 + kSameTime)))
            continue;
        // The waves arriving: (those of section j - 1's near end at its far end, those of
        // section j's far end at its near end), as an isolated junction's step reads them.
        Real in[2 * kCPLmaxConductors], out[2 * kCPLmaxConductors], unused;
        const Reader R(S);
        for (int m = 0; m < n; m++) {
            size_t cursor = H.erased + H.count - 1;
            const size_t from = size_t(2 * (j - 1) * n + m);
            Delayed(R, d.time - sec.tau[size_t((j - 1) * n + m)], &cursor, from, j - 1, &in[m], from,
                    j - 1, &unused);
            cursor = H.erased + H.count - 1;
            const size_t back = size_t((2 * j + 1) * n + m);
            Delayed(R, d.time - sec.tau[size_t(j * n + m)], &cursor, back, j + 1, &in[n + m], back,
                    j + 1, &unused);
        }
        ColumnMatVec(b, &S.knotFactor->scatter[size_t(j) * size_t(b * b)], in, out);
        std::vector<Real>& kd = S.knots[size_t(j)].data;
        kd.push_back(d.time);
        kd.insert(kd.end(), out, out + b);
        S.knotLast[size_t(j)] = d.time;
        Sample s[3];
        Real own[2];
        if (LastSamples(S, j, s) && Inverses(s, own)) CornersAt(ckt, S, rule, j, s, own);
    }
    due.erase(due.begin(), due.begin() + std::ptrdiff_t(used));
}

// The knots that neither a read nor a corner needs any more go: those before the oldest point
// read and the last three.
void DropKnots(sCPLstate& S) {
    const sCPLhistory& H = S.history;
    if (S.knots.empty() || H.count == 0) return;
    const Real oldest = H.Time(std::min(H.head, H.count >= 3 ? H.count - 3 : size_t(0)));
    const size_t stride = KnotStride(S.n);
    for (sCPLstate::Knots& kn : S.knots) {
        const size_t count = kn.data.size() / stride;
        while (kn.first < count && kn.data[kn.first * stride] < oldest) kn.first++;
        if (kn.first >= 8 && 2 * kn.first >= count) {
            kn.data.erase(kn.data.begin(), kn.data.begin() + std::ptrdiff_t(kn.first * stride));
            kn.first = 0;
        }
    }
}

// The accepted point Tp joins the history: the ports there, the frequency of the waves that
// left the ends, and every section end's outgoing waves. Where one of those waves turned a
// corner at the point before, an arrival lands a point where the corner reaches the
// section's other end, so that the straight lines the delayed waves are read by keep it.
// False after the run was stopped.
bool AppendPoint(sCKTcircuit* ckt, sCPLinstance* t, Real Tp) {
    sCPLstate& S = *t->CPLstate;
    sCPLhistory& H = S.history;
    const int n = S.n, K = S.sec.K;
    const size_t m2 = 2 * size_t(n);
    const Real* x = ckt->CKTrhsOld;
    const Real h = Tp - H.Time(H.count - 1);
    if (!(S.step.time == Tp && S.step.h == h) && !MakeStep(S, Tp, h, &S.step)) {
        SpiceError("CPL: %s: the line's step of %g s cannot be formed", Cap(t->GENname),
                   double(h));
        return false;
    }
    std::swap(S.older, S.ports[0]);
    std::swap(S.ports[0], S.ports[1]);
    ReadPorts(t, x, Tp, &S.ports[1]);
    for (size_t q = 1; q < S.ports[1].size(); q++) {
        S.seenLo[q] = std::min(S.seenLo[q], S.ports[1][q]);
        S.seenHi[q] = std::max(S.seenHi[q], S.ports[1][q]);
    }
    // The waves that left the ends at this point stay on the line for a traversal:
    // the frequencies of the last traversal's, largest first.
    {
        const Real w = ContentOf(S, S.older.data(), S.ports[0].data(), S.ports[1].data(),
                                 ckt->CKTvoltTol, ckt->CKTabstol);
        auto& c = S.content;
        while (c.size() > S.contentHead && c.back().second <= w) c.pop_back();
        const Real gone = Tp - LongestDelay(S);
        while (S.contentHead < c.size() && c[S.contentHead].first < gone) S.contentHead++;
        if (S.contentHead > 64 && 2 * S.contentHead > c.size()) {
            c.erase(c.begin(), c.begin() + std::ptrdiff_t(S.contentHead));
            S.contentHead = 0;
        }
        c.emplace_back(Tp, w);
    }
    FormKnots(ckt, S, Tp);
    Real V[2 * kCPLmaxConductors];
    for (size_t k = 0; k < m2; k++) V[k] = S.ports[1][1 + k];
    Real* entry = H.Open();
    entry[0] = Tp;
    Outgoing(S, S.step, V, entry + 1);
    // The waves that reached each section end at that point: the delayed waves alone where
    // the step gives no present wave a weight (it has served, and the next step forms its own).
    const std::vector<Real>& alpha = S.step.factor->alpha;
    if (S.step.factor->still) {
        S.incident.swap(S.step.beta);
        S.step.time = -1.0;
    } else {
        for (int k = 0; k < K; k++)
            for (int m = 0; m < n; m++) {
                const size_t qa = size_t(2 * k * n + m), qb = size_t((2 * k + 1) * n + m);
                const Real a = alpha[size_t(k * n + m)];
                S.incident[qa] = a * entry[1 + qb] + S.step.beta[qa];
                S.incident[qb] = a * entry[1 + qa] + S.step.beta[qb];
            }
    }
    H.Close(S.sec.tauMax);
    Corners(ckt, S);
    DropKnots(S);
    return true;
}

void LoadTransient(sCKTcircuit* ckt, sCPLinstance* t) {
    sCPLstate& S = *t->CPLstate;
    sCPLhistory& H = S.history;
    const int n = S.n, K = S.sec.K;
    const size_t N = size_t(n), m2 = 2 * N;
    const Real* x = ckt->CKTrhsOld;
    const Real Tn = ckt->CKTtime, Tp = Tn - ckt->CKTdelta;
    const size_t waves = size_t(2 * K * n);

    if (!(t->CPLflags & CPL_HISTORY_STARTED)) {
        // The line has carried the operating point forever.
        ReadPorts(t, x, 0.0, &S.ports[1]);
        S.ports[0] = S.ports[1];
        S.seenLo = S.ports[1];
        S.seenHi = S.ports[1];
        S.older = S.ports[1];
        S.content.clear();
        S.contentHead = 0;
        H.dc.assign(waves, 0.0);
        if (!DcWaves(S, S.ports[1].data(), H.dc.data())) {
            SpiceError("CPL: %s: the line's state at the operating point cannot be formed",
                       Cap(t->GENname));
            return;
        }
        H.Start(waves, H.dc.data());
        S.cursor.assign(size_t(K * n), 0);
        S.incident.resize(waves);
        for (int k = 0; k < K; k++)
            for (int m = 0; m < n; m++) {
                const size_t qa = size_t(2 * k * n + m), qb = size_t((2 * k + 1) * n + m);
                S.incident[qa] = H.dc[qb];
                S.incident[qb] = H.dc[qa];
            }
        S.step.time = -1.0;
        // The knots' junctions: those between two sections (no port's), and the longest step
        // each stays isolated in. A line whose owner asks for a finer share of the tolerance
        // (a single lossy line) keeps every corner on a point of the circuit.
        S.knots.assign(size_t(K + 1), sCPLstate::Knots{});
        S.knotLast.assign(size_t(K + 1), -std::numeric_limits<Real>::infinity());
        S.knotsDue.clear();
        S.isoDelay.assign(size_t(K + 1), 0.0);
        for (int j = 1; j < K; j++) {
            Real least = S.sec.tau[size_t(j * n)];
            for (int m = 0; m < n; m++)
                least = std::min({least, S.sec.tau[size_t((j - 1) * n + m)], S.sec.tau[size_t(j * n + m)]});
            S.isoDelay[size_t(j)] = least;
        }
        S.knotFactor = K > 1 && S.cornerShare >= 1.0 ? FactorFor(S, S.sec.tauMin) : nullptr;
        S.heldScale = HeldScale(ckt);
        ArrivalGrid(ckt, &S);
        t->CPLflags |= CPL_HISTORY_STARTED;
    } else if (Tp - H.Time(H.count - 1) > 0.5 * ckt->CKTdelmin) {
        // The first load after a point was accepted without the accept hook (while the step
        // is being rescued): its outgoing waves join the history.
        if (!AppendPoint(ckt, t, Tp)) return;
    }
    const Real h = Tn - H.Time(H.count - 1);
    if (!(h > 0.0)) return;
    if (!(S.step.time == Tn && S.step.h == h) && !MakeStep(S, Tn, h, &S.step)) {
        SpiceError("CPL: %s: the line's step of %g s cannot be formed", Cap(t->GENname),
                   double(h));
        return;
    }
    const sCPLstep& st = S.step;
    const std::vector<Real>& Y = st.factor->yeff;
    LoadEnds(ckt, t);
    for (size_t i = 0; i < N; i++) {
        Real** own = t->CPLownPtrs + 8 * i;
        *own[0] -= 1.0;
        *own[1] -= 1.0;
        for (size_t j = 0; j < N; j++) {
            Real** pair = t->CPLpairPtrs + 8 * (i * N + j);
            *pair[0] += Y[i * m2 + j];
            *pair[2] += Y[i * m2 + N + j];
            *pair[3] += Y[(N + i) * m2 + j];
            *pair[1] += Y[(N + i) * m2 + N + j];
        }
    }
    Real* rhs = ckt->CKTrhs;
    for (int i = 0; i < n; i++) {
        rhs[t->CPLbranch1[i]] += st.H[i];
        rhs[t->CPLbranch2[i]] += st.H[n + i];
    }
}

// The line at DC: its exact two-port, the rows of sCPLstate::dc as the branch equations (the
// near port's in the near ends' branch rows, the far port's in the far ends'). Into the real
// parts of a complex matrix too.
void LoadDc(const sCKTcircuit* ckt, sCPLinstance* t) {
    const int n = t->CPLstate->n;
    const size_t N = size_t(n), cols = 4 * N;
    const std::vector<Real>& X = t->CPLstate->dc;
    LoadEnds(ckt, t);
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++) {
            Real** pair = t->CPLpairPtrs + 8 * (i * N + j);
            const Real* x1 = &X[i * cols];
            const Real* x2 = &X[(N + i) * cols];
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

// The principal square root of m (no eigenvalue on the closed negative real axis).
bool SquareRoot(const CPLcvec& m, int n, CPLcvec* root) {
    const Real scale = CPLcnorm1(m, n);
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    CPLcvec y = m, z = CPLcidentity(n);
    for (Cplx& v : y) v /= scale;
    const Real tolerance = 64.0 * std::numeric_limits<Real>::epsilon();
    for (int iteration = 0; iteration < 100; iteration++) {
        CPLcvec yi, zi;
        Real dy = 0.0, dz = 0.0;
        if (!CPLcinv(y, n, &yi, &dy) || !CPLcinv(z, n, &zi, &dz)) return false;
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

void LoadAcExact(const sCKTcircuit* ckt, sCPLinstance* t, Real omega) {
    const sCPLstate& S = *t->CPLstate;
    const int n = S.n;
    const size_t nn = size_t(n) * size_t(n);
    LoadEnds(ckt, t);
    for (int k = 0; k < n; k++) {
        Real** own = t->CPLownPtrs + 8 * k;
        *own[0] -= 1.0;
        *own[1] -= 1.0;
    }
    CPLcvec z(nn), y(nn);
    for (size_t k = 0; k < nn; k++) {
        z[k] = Cplx(S.R[k], omega * S.L[k]);
        y[k] = Cplx(S.G[k], omega * S.C[k]);
    }
    // sqrt(Y Z) = e^(j pi / 4) sqrt(-j Y Z).
    CPLcvec m = CPLcmul(y, z, n);
    for (Cplx& v : m) v *= Cplx(0.0, -1.0);
    CPLcvec root, zi;
    if (!SquareRoot(m, n, &root) || !CPLcinv(z, n, &zi)) {
        SpiceError("CPL: %s: the line's functions at %g Hz cannot be formed", t->GENname,
                   double(omega / (2.0 * M_PI)));
        return;
    }
    const Cplx turn = std::polar(Real(1.0), Real(M_PI / 4.0));
    for (Cplx& v : root) v *= turn;
    const CPLcvec yc = CPLcmul(root, zi, n);
    CPLcvec minus = root;
    for (Cplx& v : minus) v = -v;
    const CPLcvec p = CPLcexp(minus, n);
    const CPLcvec pyc = CPLcmul(p, yc, n);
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

void sCPLhistory::Start(size_t waves, const Real* first) {
    stride = 1 + waves;
    data.Resize(stride);
    data[0] = 0.0;
    std::copy(first, first + waves, data.data() + 1);
    inverse.assign(1, 0.0);
    times.assign(1, 0.0);
    count = 1;
    head = 0;
    erased = 0;
    base = 0;
    mask = 0;
}

Real* sCPLhistory::Open() {
    // The points no step reads any more leave the ring, all but the last two (the corners
    // are found on the last three): a line's history holds what its longest section delay
    // spans (an entry is the waves of every section end, kilobytes on a line of many
    // sections).
    const size_t drop = std::min(head, count >= 2 ? count - 2 : size_t(0));
    base = (base + drop) & mask;
    count -= drop;
    head -= drop;
    erased += drop;
    // A full ring doubles in place: the entries that had wrapped round to its front, before
    // the oldest, move on to just after its old end, where the larger ring reads them.
    if (count == mask + 1) {
        const size_t old = mask + 1, size = 2 * old;
        data.Resize(size * stride);
        inverse.resize(size);
        times.resize(size);
        std::copy_n(data.data(), base * stride, data.data() + old * stride);
        std::copy_n(inverse.begin(), base, inverse.begin() + std::ptrdiff_t(old));
        std::copy_n(times.begin(), base, times.begin() + std::ptrdiff_t(old));
        mask = size - 1;
    }
    return data.data() + Slot(count) * stride;
}

void sCPLhistory::Close(Real keep) {
    count++;
    times[Slot(count - 1)] = Entry(count - 1)[0];
    inverse[Slot(count - 1)] = 1.0 / (Time(count - 1) - Time(count - 2));
    // A later step reads no wave older than the newest point less the longest section delay.
    const Real oldest = Time(count - 1) - keep;
    while (head + 1 < count && Time(head + 1) <= oldest) head++;
}

void CPLload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    const bool dc = LINEatDc(ckt);
    if (!dc && !(ckt->CKTmode & MODETRAN)) return;
    LINEforEach<sCPLmodel, sCPLinstance>(
        models, dc, [](sCPLinstance* t) { return t->CPLstate != nullptr; },
        [&](sCPLmodel*, sCPLinstance* t) { LoadDc(ckt, t); },
        [&](sCPLmodel*, sCPLinstance* t) { LoadTransient(ckt, t); });
}

void CPLaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (ckt->CKTinPseudoTran || !(ckt->CKTmode & MODETRAN)) return;
    const Real now = ckt->CKTtime;
    DEVforEach<sCPLinstance>(models, [&](sCPLinstance* t) {
        if (!t->CPLstate || !(t->CPLflags & CPL_HISTORY_STARTED)) return;
        const sCPLhistory& H = t->CPLstate->history;
        if (now - H.Time(H.count - 1) > 0.5 * ckt->CKTdelmin) AppendPoint(ckt, t, now);
    });
}

// The step towards a line's next corner arrival: where it lies within a few steps, steps of
// one length reach it, so that the last of them is not cut short just before it (the steps
// after a short one grow back by doubling, a point each). Never shorter than the step just
// taken: the truncation's limit also judges the point just found, which a shorter one would
// reject.
Real EvenTo(const std::vector<Real>& arrivals, const sCKTcircuit* ckt, Real limit) {
    const Real now = ckt->CKTtime;
    const auto next = std::upper_bound(arrivals.begin(), arrivals.end(), now + ckt->CKTdelmin);
    if (next == arrivals.end()) return limit;
    const Real h = std::min(limit, ckt->CKTmaxStep), gap = *next - now;
    if (!(h > 0.0) || gap > 4.0 * h) return limit;
    // A gap within rounding of a whole number of steps takes that number: the two
    // precisions must not part on which side of it the last digits fall.
    const Real steps = std::ceil(gap / h * (1.0 - kSameTime));
    if (!(steps > 1.0)) return limit;
    const Real even = gap / steps;
    return even >= ckt->CKTdelta * (1.0 - kSameTime) ? std::min(limit, even) : limit;
}

void CPLtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    const Real now = ckt->CKTtime;
    QZforSlotInstances<sCPLinstance>(models, ts, QZstride(NtruncThreads), [&](sCPLinstance* t) {
        if (!t->CPLstate || !(t->CPLflags & CPL_HISTORY_STARTED)) return;
        const sCPLstate& S = *t->CPLstate;
        const int n = S.n;
        // The delayed waves are read as straight lines between the accepted points, which
        // misses a quantity of second derivative u'' by up to u'' h^2 / 8: the step holds
        // that within the truncation tolerance of the larger of its last two values. A kink
        // (a ramp's corner) bends without bound: the step goes no lower for it than a
        // thirty-second of the shortest mode delay (the sections' waves pass through within
        // it), and where it is that short already there is nothing to hold.
        Real shortest = S.taul[0];
        for (int m = 1; m < n; m++) shortest = std::min(shortest, S.taul[m]);
        const Real least = Real(1e-12) * shortest / Real(kBendSteps);
        const Real longest = LongestDelay(S);
        const Real finest = Real(1e-12) * shortest / Real(kFrontSteps);
        if (!(ts->stepLimit > finest)) return;
        const Real* a = S.ports[0].data();
        const Real* b = S.ports[1].data();
        if (!(b[0] - a[0] > 0.0) || !(now - b[0] > 0.0)) return;
        std::vector<Real> present;
        ReadPorts(t, ckt->CKTrhsOld, now, &present);
        Real limit = ts->stepLimit;
        Real w2 = 0.0;  // the present point's content, as ContentOf would give it
        for (int q = 1; q <= 4 * n; q++) {
            const Real bend = Bend(a, b, present.data(), q);
            if (!(bend > 0.0)) continue;
            const Real floor = q <= 2 * n ? ckt->CKTvoltTol : ckt->CKTabstol;
            w2 = std::max(w2, Content2(S, q, bend, floor));
            const Real tol =
                ckt->CKTreltol * std::max(std::fabs(present[size_t(q)]), std::fabs(b[q])) + floor;
            limit = std::min(limit, std::max(least, std::sqrt(8.0 * ckt->CKTtrtol * tol / bend)));
        }
        // The sections' trapezoidal steps lag a wave of angular frequency w by a share
        // (w h)^2 / 12 of its phase, which over a traversal of the line comes to
        // w^3 h^2 T / 12 and adds up over the traversals a resonant line keeps; and the
        // weight kTheta above a half damps it, to first order in the step: a section of
        // delay tau takes its steps at s = j w + (kTheta - 1/2) w^2 h, which loses a share
        // (kTheta - 1/2) w^2 h tau of the wave, (kTheta - 1/2) w^2 h T over a traversal. At
        // the corners of a drive's edges that loss is the larger (a line of 42 sections
        // shorter than its steps rounded each arriving corner by 1.1 % of the swing). The
        // step holds both within kDispersion for the fastest waves still on the line,
        // those that left an end within the last traversal, down to a kFrontSteps-th of the
        // shortest mode delay (the loss to the shortest section's delay).
        {
            Real w = std::sqrt(w2);
            for (size_t i = S.contentHead; i < S.content.size(); i++)
                if (S.content[i].first >= now - longest) {
                    w = std::max(w, S.content[i].second);
                    break;
                }
            if (w > 0.0) {
                const Real lag = std::sqrt(12.0 * kDispersion / (w * w * w * longest));
                // A step within the shortest section's delay takes no section within it.
                const Real loss = std::max(S.sec.tauMin, kDispersion / ((kTheta - 0.5) * w * w * longest));
                limit = std::min(limit, std::max(finest, std::min(lag, loss)));
            }
        }
        // On a ladder of step lengths, quarter octaves down from the shortest mode delay, so
        // that the line's factors for them are reused.
        if (limit < ts->stepLimit) {
            const Real top = Real(1e-12) * shortest;
            const Real rungs = std::floor(Real(kRungs) * std::log2(limit / top));
            limit = std::max(finest, top * std::exp2(rungs / Real(kRungs)));
        }
        ts->stepLimit = limit;
    });
    QZforSlotInstances<sCPLinstance>(models, ts, QZstride(NtruncThreads), [&](sCPLinstance* t) {
        if (!t->CPLstate || !(t->CPLflags & CPL_HISTORY_STARTED)) return;
        const sCPLstate& S = *t->CPLstate;
        Real limit = EvenTo(S.arrivals, ckt, ts->stepLimit);
        // A step that spans a knot is no longer than its junction's delays, so that the
        // waves it is formed of lie in the history and the corners it turns arrive after
        // the step: the point just found is judged by the knots it spans, the next step by
        // those it would reach.
        const Real from = S.history.Time(S.history.count - 1);
        for (const sCPLstate::KnotDue& d : S.knotsDue) {
            if (!(d.time < now + limit)) break;
            const Real most = S.isoDelay[size_t(d.junction)];
            if (d.time > now || now - from > most * (1.0 + kSameTime)) limit = std::min(limit, most);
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
