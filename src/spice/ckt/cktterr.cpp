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
// The radicands of four charge states at once at order 1 or 2 (p.order), the operations of
// Radicand in its order in each lane: IEEE division, multiplication and addition give the
// same bits in a lane as in scalar code, and the build forms no fused multiply-add. The
// maximum instruction gives its second operand unless the first is greater, so
// std::max(a, b) is max(b, a). Only the double build calls it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Lanes(const double* v,
                                                                 const int* qs, int k) {
    return _mm256_set_pd(v[qs[3] + k], v[qs[2] + k], v[qs[1] + k], v[qs[0] + k]);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Abs(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

[[gnu::target("avx2")]] void Radicands4(const sCKTterrPass& p, const int* qs, double* out) {
    const double* s0 = reinterpret_cast<const double*>(p.s0);
    const double* s1 = reinterpret_cast<const double*>(p.s1);
    const double* s2 = reinterpret_cast<const double*>(p.s2);
    const double* s3 = reinterpret_cast<const double*>(p.s3);
    const __m256d reltol = _mm256_set1_pd(double(p.reltol));
    const __m256d abstol = _mm256_set1_pd(double(p.abstol));
    const __m256d x0 = Lanes(s0, qs, 0), x1 = Lanes(s1, qs, 0), x2 = Lanes(s2, qs, 0);
    const __m256d volttol = _mm256_add_pd(
        abstol,
        _mm256_mul_pd(reltol, _mm256_max_pd(Abs(Lanes(s1, qs, 1)), Abs(Lanes(s0, qs, 1)))));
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
            _mm256_div_pd(_mm256_sub_pd(x2, Lanes(s3, qs, 0)), _mm256_set1_pd(double(p.h[2])));
        const __m256d e0 = _mm256_div_pd(_mm256_sub_pd(d0, d1), _mm256_set1_pd(double(p.h01)));
        const __m256d e1 = _mm256_div_pd(_mm256_sub_pd(d1, d2), _mm256_set1_pd(double(p.h12)));
        divided = _mm256_div_pd(_mm256_sub_pd(e0, e1), _mm256_set1_pd(double(p.h012)));
    }
    const __m256d bound = _mm256_max_pd(
        _mm256_mul_pd(_mm256_set1_pd(double(p.factor)), Abs(divided)), abstol);
    _mm256_storeu_pd(out, _mm256_div_pd(
                              _mm256_mul_pd(_mm256_set1_pd(double(p.trtol)), tol), bound));
}

// Asked while the program's constructors run, so the processor is looked at first.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

void sCKTterrMinimum::AddRun(const int* qs, size_t count) {
    size_t k = 0;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<Real, double>) {
        if (kHasAvx2 && (m_pass.order == 1 || m_pass.order == 2)) {
            double r[4];
            for (; k + 4 <= count; k += 4) {
                Radicands4(m_pass, qs + k, r);
                for (double x : r) AddRadicand(x);
            }
        }
    }
#endif
    for (; k < count; k++) Add(qs[k]);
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
