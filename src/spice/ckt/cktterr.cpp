// The local-truncation-error estimate of one charge state, shared by every charge-storing
// device family.
//
// The error of the integration formula at order k is C_k h^(k+1) times the (k+1)-th
// derivative of the charge; the derivative comes from divided differences over the state
// history (states 0 .. k+1 and the steps CKTdeltaOld[0 .. k]). The step that keeps the
// error within trtol x tolerance follows; only reads the circuit, so the truncation pass
// may run it on several threads at once.
#include "spice/precision.h"

#include "spice/ckt/cktterr.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

// The trapezoidal rule's second coefficient: the double build's decimal constant, 1/12 in
// extended precision in the extended build.
const Real TrapErrorCoefficients[2] = {
    0.5, Build::kExtended ? Real(1.0) / Real(12.0) : Real(0.0833333333333333)};
const Real GearErrorCoefficients[6] = {0.5,           0.2222222222222222, 0.1363636363636364,
                                       0.096,         0.07299270073,      0.0583090379};

Real sCKTterrPass::HighOrderDifference(int q) const {
    Real diff[kCKTmaxStates];
    Real deltmp[kCKTdeltaOld];
    Real* const* s = ckt->CKTstates;
    for (int i = 0; i <= order + 1; i++) diff[i] = s[i][q];
    for (int i = 0; i <= order; i++) deltmp[i] = h[i];
    for (int j = order; j >= 0; j--) {
        for (int i = 0; i <= j; i++) diff[i] = (diff[i] - diff[i + 1]) / deltmp[i];
        if (j > 0)
            for (int i = 0; i < j; i++) deltmp[i] = deltmp[i + 1] + h[i];
    }
    return diff[0];
}

namespace {

#if defined(__x86_64__)
// The charges and currents of the four charge states q, q + 2, q + 4, q + 6 of one vector:
// two loads and their shuffle.
[[gnu::target("avx2"), gnu::always_inline]] inline void Pairs(const double* v, int q,
                                                              __m256d* charges,
                                                              __m256d* currents) {
    const __m256d a = _mm256_loadu_pd(v + q), b = _mm256_loadu_pd(v + q + 4);
    // Lanes 0, 2, 1, 3 of the four states; put in order again.
    *charges = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
    *currents = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Abs(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

// The radicands of four charge states at once at order 1 or 2 (p.order), the operations of
// Radicand in its order in each lane: IEEE division, multiplication and addition give the
// same bits in a lane as in scalar code, and the build forms no fused multiply-add. The
// maximum instruction gives its second operand unless the first is greater, so
// std::max(a, b) is max(b, a). Only the double build calls it.
// x0 .. x3 are the charges of vectors 0 .. 3 (x3 read at order 2 only), i0, i1 the currents
// of vectors 0 and 1.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Radicands4(const sCKTterrPass& p,
                                                                      __m256d x0, __m256d x1,
                                                                      __m256d x2, __m256d x3,
                                                                      __m256d i0, __m256d i1) {
    const __m256d reltol = _mm256_set1_pd(double(p.reltol));
    const __m256d abstol = _mm256_set1_pd(double(p.abstol));
    const __m256d volttol = _mm256_add_pd(
        abstol, _mm256_mul_pd(reltol, _mm256_max_pd(Abs(i1), Abs(i0))));
    const __m256d most =
        _mm256_max_pd(_mm256_set1_pd(double(p.chgtol)), _mm256_max_pd(Abs(x1), Abs(x0)));
    const __m256d chargetol =
        _mm256_div_pd(_mm256_mul_pd(reltol, most), _mm256_set1_pd(double(p.delta)));
    const __m256d tol = _mm256_max_pd(chargetol, volttol);
    const __m256d d0 = _mm256_div_pd(_mm256_sub_pd(x0, x1), _mm256_set1_pd(double(p.h[0])));
    const __m256d d1 = _mm256_div_pd(_mm256_sub_pd(x1, x2), _mm256_set1_pd(double(p.h[1])));
    __m256d divided;
    if (p.order == 1) {
        divided = _mm256_div_pd(_mm256_sub_pd(d0, d1), _mm256_set1_pd(double(p.h01)));
    } else {
        const __m256d d2 =
            _mm256_div_pd(_mm256_sub_pd(x2, x3), _mm256_set1_pd(double(p.h[2])));
        const __m256d e0 = _mm256_div_pd(_mm256_sub_pd(d0, d1), _mm256_set1_pd(double(p.h01)));
        const __m256d e1 = _mm256_div_pd(_mm256_sub_pd(d1, d2), _mm256_set1_pd(double(p.h12)));
        divided = _mm256_div_pd(_mm256_sub_pd(e0, e1), _mm256_set1_pd(double(p.h012)));
    }
    const __m256d bound = _mm256_max_pd(
        _mm256_mul_pd(_mm256_set1_pd(double(p.factor)), Abs(divided)), abstol);
    return _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(double(p.trtol)), tol), bound);
}

// The radicands of the four charge states q, q + 2, q + 4, q + 6 into out.
[[gnu::target("avx2")]] void Radicands4(const sCKTterrPass& p, int q, double* out) {
    const double* s0 = reinterpret_cast<const double*>(p.s0);
    const double* s1 = reinterpret_cast<const double*>(p.s1);
    const double* s2 = reinterpret_cast<const double*>(p.s2);
    const double* s3 = reinterpret_cast<const double*>(p.s3);
    __m256d x0, x1, x2, x3 = _mm256_setzero_pd(), i0, i1, unused;
    Pairs(s0, q, &x0, &i0);
    Pairs(s1, q, &x1, &i1);
    Pairs(s2, q, &x2, &unused);
    if (p.order == 2) Pairs(s3, q, &x3, &unused);
    _mm256_storeu_pd(out, Radicands4(p, x0, x1, x2, x3, i0, i1));
}

// Asked while the program's constructors run, so the processor is looked at first.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

void sCKTterrMinimum::AddPairs(int first, size_t count) {
    constexpr int stride = 2;
    size_t k = 0;
    int q = first;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<Real, double>) {
        if (kHasAvx2 && (m_pass.order == 1 || m_pass.order == 2)) {
            double r[4];
            for (; k + 4 <= count; k += 4, q += 4 * stride) {
                Radicands4(m_pass, q, r);
                for (double x : r) AddRadicand(x);
            }
        }
    }
#endif
    for (; k < count; k++, q += stride) Add(q);
}

void QZ_CKTterr(int q, sCKTcircuit* ckt, Real* timeStep, Real reltol, Real abstol,
                Real chgtol) {
    const Real del = sCKTterrPass(ckt, reltol, abstol, chgtol).Allowed(q);
    *timeStep = std::min(*timeStep, del);
}

void CKTterr(int q, sCKTcircuit* ckt, Real* timeStep) {
    QZ_CKTterr(q, ckt, timeStep, ckt->CKTreltol, ckt->CKTabstol, ckt->CKTchgtol);
}

void CKTterrII(int q, sCKTcircuit* ckt, Real* timeStep, Real floor) {
    const Real del = std::max(sCKTterrPass(ckt).Allowed(q), floor);
    *timeStep = std::min(*timeStep, del);
}

}  // namespace SPICE_NS
