// The local-truncation-error estimate of one charge state, shared by every charge-storing
// device family.
//
// The error of the integration formula at order k is C_k h^(k+1) times the (k+1)-th
// derivative of the charge; the derivative comes from divided differences over the state
// history (states 0 .. k+1 and the steps CKTdeltaOld[0 .. k]). The step that keeps the
// error within trtol x tolerance follows; only reads the circuit, so the truncation pass
// may run it on several threads at once.
#include "spice/precision.h"

#include "foundation/cpufeatures.h"
#include "spice/ckt/cktterr.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

#if defined(__x86_64__) && !CORVENA_EXTENDED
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

// What the radicands of a pass read besides the states, in every lane.
struct sTerrConstants4 {
    __m256d reltol, abstol, chgtol, delta, h0, h1, h2, h01, h12, h012, factor, trtol;
};

[[gnu::target("avx2"), gnu::always_inline]] inline sTerrConstants4 Constants4(
    const sCKTterrPass& p) {
    return {_mm256_set1_pd(double(p.reltol)), _mm256_set1_pd(double(p.abstol)),
            _mm256_set1_pd(double(p.chgtol)), _mm256_set1_pd(double(p.delta)),
            _mm256_set1_pd(double(p.h[0])),   _mm256_set1_pd(double(p.h[1])),
            _mm256_set1_pd(double(p.h[2])),   _mm256_set1_pd(double(p.h01)),
            _mm256_set1_pd(double(p.h12)),    _mm256_set1_pd(double(p.h012)),
            _mm256_set1_pd(double(p.factor)), _mm256_set1_pd(double(p.trtol))};
}

// The radicands of four charge states at once at order 1 or 2 (kOrder), the operations of
// Radicand in its order in each lane: IEEE division, multiplication and addition give the
// same bits in a lane as in scalar code, and the build forms no fused multiply-add. The
// maximum instruction gives its second operand unless the first is greater, so
// std::max(a, b) is max(b, a). Only the double build calls it.
// x0 .. x3 are the charges of vectors 0 .. 3 (x3 read at order 2 only), i0, i1 the currents
// of vectors 0 and 1.
template <int kOrder>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Radicands4(
    const sTerrConstants4& k, __m256d x0, __m256d x1, __m256d x2, __m256d x3, __m256d i0,
    __m256d i1) {
    const __m256d volttol =
        _mm256_add_pd(k.abstol, _mm256_mul_pd(k.reltol, _mm256_max_pd(Abs(i1), Abs(i0))));
    const __m256d most = _mm256_max_pd(k.chgtol, _mm256_max_pd(Abs(x1), Abs(x0)));
    const __m256d chargetol = _mm256_div_pd(_mm256_mul_pd(k.reltol, most), k.delta);
    const __m256d tol = _mm256_max_pd(chargetol, volttol);
    const __m256d d0 = _mm256_div_pd(_mm256_sub_pd(x0, x1), k.h0);
    const __m256d d1 = _mm256_div_pd(_mm256_sub_pd(x1, x2), k.h1);
    __m256d divided;
    if constexpr (kOrder == 1) {
        divided = _mm256_div_pd(_mm256_sub_pd(d0, d1), k.h01);
    } else {
        const __m256d d2 = _mm256_div_pd(_mm256_sub_pd(x2, x3), k.h2);
        const __m256d e0 = _mm256_div_pd(_mm256_sub_pd(d0, d1), k.h01);
        const __m256d e1 = _mm256_div_pd(_mm256_sub_pd(d1, d2), k.h12);
        divided = _mm256_div_pd(_mm256_sub_pd(e0, e1), k.h012);
    }
    const __m256d bound = _mm256_max_pd(_mm256_mul_pd(k.factor, Abs(divided)), k.abstol);
    return _mm256_div_pd(_mm256_mul_pd(k.trtol, tol), bound);
}

// Four radicands r of states in order: the positive ones lower *low lane by lane, the others
// lower *step by their roots at once, in the order of the lanes. Returns the lanes that were
// positive. The least of positive numbers does not depend on the order in which they are
// compared.
[[gnu::target("avx2"), gnu::always_inline]] inline int TakeRadicands4(const sCKTterrPass& p,
                                                                      __m256d r, __m256d* low,
                                                                      double* step) {
    const __m256d none = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d above = _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_GT_OQ);
    const int mask = _mm256_movemask_pd(above);
    *low = _mm256_min_pd(*low, _mm256_blendv_pd(none, r, above));
    if (mask != 0xf) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, r);
        for (int l = 0; l < 4; l++)
            if (!(mask >> l & 1)) *step = std::min(*step, double(p.Root(lanes[l])));
    }
    return mask;
}

// The least of four lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline double Least4(__m256d v) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
}

// The least positive radicand of the count charge states first, first + 2, ... (count a
// multiple of four) into *least, *any telling whether there was one; a radicand that is not
// positive lowers *step by its root at once, in the order of the states.
template <int kOrder>
[[gnu::target("avx2")]] void LeastRadicand4(const sCKTterrPass& p, int first, size_t count,
                                            double* least, bool* any, double* step) {
    const double* s0 = reinterpret_cast<const double*>(p.s0);
    const double* s1 = reinterpret_cast<const double*>(p.s1);
    const double* s2 = reinterpret_cast<const double*>(p.s2);
    const double* s3 = reinterpret_cast<const double*>(p.s3);
    const sTerrConstants4 k = Constants4(p);
    const __m256d zero = _mm256_setzero_pd();
    __m256d low = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    int positive = 0;  // some lane was positive
    int q = first;
    for (size_t g = 0; g < count; g += 4, q += 8) {
        __m256d x0, x1, x2, x3 = zero, i0, i1, unused;
        Pairs(s0, q, &x0, &i0);
        Pairs(s1, q, &x1, &i1);
        Pairs(s2, q, &x2, &unused);
        if constexpr (kOrder == 2) Pairs(s3, q, &x3, &unused);
        positive |= TakeRadicands4(p, Radicands4<kOrder>(k, x0, x1, x2, x3, i0, i1), &low, step);
    }
    *least = Least4(low);
    *any = positive != 0;
}

// The charges and currents of the four charge states q[0 .. 3] of one vector, wherever they
// lie: each state's charge and current are next to each other, so one load takes both.
[[gnu::target("avx2"), gnu::always_inline]] inline void Scattered(const double* v, const int* q,
                                                                  __m256d* charges,
                                                                  __m256d* currents) {
    // States 0 and 2, 1 and 3 in the two halves; unpacking puts them in order.
    const __m256d a = _mm256_set_m128d(_mm_loadu_pd(v + q[2]), _mm_loadu_pd(v + q[0]));
    const __m256d b = _mm256_set_m128d(_mm_loadu_pd(v + q[3]), _mm_loadu_pd(v + q[1]));
    *charges = _mm256_unpacklo_pd(a, b);
    *currents = _mm256_unpackhi_pd(a, b);
}

// The least positive radicand of the eight charge states q[0 .. 7] into *least, whether there
// was one returned; the others lower *step as in LeastRadicand4. Two groups of four lanes,
// whose chains of divisions overlap.
template <int kOrder>
[[gnu::target("avx2")]] bool GroupRadicands8(const sCKTterrPass& p, const int* q,
                                             double* least, double* step) {
    const double* s0 = reinterpret_cast<const double*>(p.s0);
    const double* s1 = reinterpret_cast<const double*>(p.s1);
    const double* s2 = reinterpret_cast<const double*>(p.s2);
    const double* s3 = reinterpret_cast<const double*>(p.s3);
    const sTerrConstants4 k = Constants4(p);
    __m256d r[2];
    for (int g = 0; g < 8; g += 4) {
        const int* at = q + g;
        __m256d x0, x1, i0, i1;
        Scattered(s0, at, &x0, &i0);
        Scattered(s1, at, &x1, &i1);
        const __m256d x2 = _mm256_setr_pd(s2[at[0]], s2[at[1]], s2[at[2]], s2[at[3]]);
        __m256d x3 = _mm256_setzero_pd();
        if constexpr (kOrder == 2)
            x3 = _mm256_setr_pd(s3[at[0]], s3[at[1]], s3[at[2]], s3[at[3]]);
        r[g / 4] = Radicands4<kOrder>(k, x0, x1, x2, x3, i0, i1);
    }
    __m256d low = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    // The lanes of the first four states reach the step before those of the others.
    int positive = TakeRadicands4(p, r[0], &low, step);
    positive |= TakeRadicands4(p, r[1], &low, step);
    *least = Least4(low);
    return positive != 0;
}

// The same eight charge states at a time, where the processor has 512-bit vectors (which
// divide eight lanes in the time of four).
[[gnu::target("avx512f"), gnu::always_inline]] inline void Pairs8(const double* v, int q,
                                                                 __m512d* charges,
                                                                 __m512d* currents) {
    const __m512d a = _mm512_loadu_pd(v + q), b = _mm512_loadu_pd(v + q + 8);
    *charges = _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    *currents = _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
}

// The maximum instruction as _mm512_max_pd, whose unused mask source the compiler's headers
// leave undefined (and then warn about).
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512d Max8(__m512d a, __m512d b) {
    return _mm512_mask_max_pd(a, __mmask8(0xff), a, b);
}

template <int kOrder>
[[gnu::target("avx512f")]] void LeastRadicand8(const sCKTterrPass& p, int first, size_t count,
                                               double* least, bool* any, double* step) {
    const double* s0 = reinterpret_cast<const double*>(p.s0);
    const double* s1 = reinterpret_cast<const double*>(p.s1);
    const double* s2 = reinterpret_cast<const double*>(p.s2);
    const double* s3 = reinterpret_cast<const double*>(p.s3);
    const __m512d reltol = _mm512_set1_pd(double(p.reltol));
    const __m512d abstol = _mm512_set1_pd(double(p.abstol));
    const __m512d chgtol = _mm512_set1_pd(double(p.chgtol));
    const __m512d delta = _mm512_set1_pd(double(p.delta));
    const __m512d h0 = _mm512_set1_pd(double(p.h[0])), h1 = _mm512_set1_pd(double(p.h[1]));
    const __m512d h2 = _mm512_set1_pd(double(p.h[2])), h01 = _mm512_set1_pd(double(p.h01));
    const __m512d h12 = _mm512_set1_pd(double(p.h12)), h012 = _mm512_set1_pd(double(p.h012));
    const __m512d factor = _mm512_set1_pd(double(p.factor));
    const __m512d trtol = _mm512_set1_pd(double(p.trtol));
    const __m512d zero = _mm512_setzero_pd();
    __m512d low = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    unsigned positive = 0;
    int q = first;
    for (size_t g = 0; g < count; g += 8, q += 16) {
        __m512d x0, x1, x2, x3 = zero, i0, i1, unused;
        Pairs8(s0, q, &x0, &i0);
        Pairs8(s1, q, &x1, &i1);
        Pairs8(s2, q, &x2, &unused);
        if constexpr (kOrder == 2) Pairs8(s3, q, &x3, &unused);
        // Radicands4's operations, eight lanes wide.
        const __m512d volttol = _mm512_add_pd(
            abstol, _mm512_mul_pd(reltol, Max8(_mm512_abs_pd(i1), _mm512_abs_pd(i0))));
        const __m512d most =
            Max8(chgtol, Max8(_mm512_abs_pd(x1), _mm512_abs_pd(x0)));
        const __m512d chargetol = _mm512_div_pd(_mm512_mul_pd(reltol, most), delta);
        const __m512d tol = Max8(chargetol, volttol);
        const __m512d d0 = _mm512_div_pd(_mm512_sub_pd(x0, x1), h0);
        const __m512d d1 = _mm512_div_pd(_mm512_sub_pd(x1, x2), h1);
        __m512d divided;
        if constexpr (kOrder == 1) {
            divided = _mm512_div_pd(_mm512_sub_pd(d0, d1), h01);
        } else {
            const __m512d d2 = _mm512_div_pd(_mm512_sub_pd(x2, x3), h2);
            const __m512d e0 = _mm512_div_pd(_mm512_sub_pd(d0, d1), h01);
            const __m512d e1 = _mm512_div_pd(_mm512_sub_pd(d1, d2), h12);
            divided = _mm512_div_pd(_mm512_sub_pd(e0, e1), h012);
        }
        const __m512d bound =
            Max8(_mm512_mul_pd(factor, _mm512_abs_pd(divided)), abstol);
        const __m512d r = _mm512_div_pd(_mm512_mul_pd(trtol, tol), bound);
        const __mmask8 above = _mm512_cmp_pd_mask(r, zero, _CMP_GT_OQ);
        positive |= above;
        low = _mm512_mask_min_pd(low, above, low, r);
        if (above != 0xff) {
            alignas(64) double lanes[8];
            _mm512_store_pd(lanes, r);
            for (int l = 0; l < 8; l++)
                if (!(above >> l & 1)) *step = std::min(*step, double(p.Root(lanes[l])));
        }
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, low);
    *least = *std::min_element(lanes, lanes + 8);
    *any = positive != 0;
}

// Asked while the program's constructors run, so the processor is looked at first.
const bool kHasAvx2 = ProcessorHasAvx2();
const bool kHasAvx512 = ProcessorHasAvx512f();
#endif

}  // namespace

#if defined(__x86_64__) && !CORVENA_EXTENDED
const bool sCKTterrMinimum::kGroups = kHasAvx2;
#endif

void sCKTterrMinimum::AddGroup() {
    m_count = 0;
#if defined(__x86_64__) && !CORVENA_EXTENDED
    double low;
    const bool any = m_pass.order == 1 ? GroupRadicands8<1>(m_pass, m_waiting, &low, m_step)
                                       : GroupRadicands8<2>(m_pass, m_waiting, &low, m_step);
    AddLeast(any, low);
#else
    for (int l = 0; l < kGroup; l++) AddRadicand(m_pass.Radicand(m_waiting[l]));
#endif
}

void sCKTterrMinimum::AddLongPairs(int first, size_t count) {
    constexpr int stride = 2;
    size_t k = 0;
    int q = first;
#if defined(__x86_64__) && !CORVENA_EXTENDED
    // Fewer states than a vector holds join the waiting group as single states do (a few
    // pairs of each instance fill the group over several instances); the vectors of a longer
    // run take what waits first, so that the states reach the step in their order.
    if (count >= 4 && kHasAvx2 && (m_pass.order == 1 || m_pass.order == 2)) {
        TakeWaiting();
        // The least positive radicand of whole vectors of states, eight or four at a time.
        auto wide = [&](auto least, size_t width) {
            const size_t n = (count - k) / width * width;
            if (n == 0) return;
            double low;
            bool any;
            least(m_pass, q, n, &low, &any, m_step);
            AddLeast(any, low);
            k += n;
            q += int(n) * stride;
        };
        const bool one = m_pass.order == 1;
        if (kHasAvx512) wide(one ? LeastRadicand8<1> : LeastRadicand8<2>, 8);
        wide(one ? LeastRadicand4<1> : LeastRadicand4<2>, 4);
    }
#endif
    if (m_grouped) {
        // Add's waiting, without its call for each state.
        for (; k < count; k++, q += stride) {
            m_waiting[m_count++] = q;
            if (m_count == kGroup) AddGroup();
        }
        return;
    }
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
