// Dual numbers of eight and eighteen slopes (HiSIM-HV's evaluation and load) in the double
// build: the slopes in pairs of SSE2 lanes. Every operation forms each component
// by the same operations in the same order as the general form, so the results are those of
// the general form to the bit; the packed form needs half the arithmetic instructions and
// loads. The slopes stay a plain array (d[k] reads and writes slot k as before).
//
// The general header includes this one at its end, so no translation unit sees the general form
// of these widths.
#pragma once

#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"

#if CORVENA_SSE2_LANES
#include <emmintrin.h>

namespace SPICE_NS {

template <int N>
    requires(N == 8 || N == 18)
struct Dual<double, N> : DualBasics<Dual<double, N>, double> {
    using S = double;
    static constexpr int kPairs = N / 2;
    S v;
    alignas(16) S d[N];

    constexpr Dual() : v(0.0), d{} {}
    constexpr Dual(S value) : v(value), d{} {}  // a constant
    explicit Dual(DualUnset) {}  // every component to be written by the caller

    static __m128d At(const S* p, int i) { return _mm_load_pd(p + 2 * i); }
    static void Put(S* p, int i, __m128d x) { _mm_store_pd(p + 2 * i, x); }

    Dual& operator+=(const Dual& b) {
        v += b.v;
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++) Put(d, i, _mm_add_pd(At(d, i), At(b.d, i)));
        return *this;
    }
    Dual& operator-=(const Dual& b) {
        v -= b.v;
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++) Put(d, i, _mm_sub_pd(At(d, i), At(b.d, i)));
        return *this;
    }
    Dual& operator*=(const Dual& b) {
        const __m128d bv = _mm_set1_pd(b.v), av = _mm_set1_pd(v);
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++)
            Put(d, i, _mm_add_pd(_mm_mul_pd(At(d, i), bv), _mm_mul_pd(av, At(b.d, i))));
        v *= b.v;
        return *this;
    }
    Dual& operator/=(const Dual& b) {
        const S inv = S(1) / b.v;
        const S q = v * inv;
        const __m128d qv = _mm_set1_pd(q), iv = _mm_set1_pd(inv);
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++)
            Put(d, i, _mm_mul_pd(_mm_sub_pd(At(d, i), _mm_mul_pd(qv, At(b.d, i))), iv));
        v = q;
        return *this;
    }
    Dual& operator+=(S b) { v += b; return *this; }
    Dual& operator-=(S b) { v -= b; return *this; }
    Dual& operator*=(S b) {
        v *= b;
        const __m128d bv = _mm_set1_pd(b);
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++) Put(d, i, _mm_mul_pd(At(d, i), bv));
        return *this;
    }
    Dual& operator/=(S b) { return *this *= S(1) / b; }

    // f(v) with the derivative f'(v).
    Dual chain(S f, S df) const {
        Dual r{DualUnset{}};
        r.v = f;
        const __m128d dv = _mm_set1_pd(df);
        #pragma GCC unroll 16
        for (int i = 0; i < kPairs; i++) Put(r.d, i, _mm_mul_pd(dv, At(d, i)));
        return r;
    }
};

template <int N>
    requires(N == 8 || N == 18)
inline Dual<double, N> operator-(Dual<double, N> a) {
    a.v = -a.v;
    const __m128d sign = _mm_set1_pd(-0.0);
    #pragma GCC unroll 16
    for (int i = 0; i < Dual<double, N>::kPairs; i++)
        Dual<double, N>::Put(a.d, i, _mm_xor_pd(Dual<double, N>::At(a.d, i), sign));
    return a;
}

}  // namespace SPICE_NS
#endif
