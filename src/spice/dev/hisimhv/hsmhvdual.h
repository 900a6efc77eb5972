// The dual number of the HiSIM-HV channel evaluation: a value and its four slopes by Vbs, Vds,
// Vgs and the device temperature, the only variables the channel's equations reach (the
// external voltages join later, in the series resistances, the drift-region correction of
// the current and the external overlap charges, which use the eight-slope dual).
//
// In the double build the four slopes sit in two pairs of SSE2 lanes. Every operation forms
// each component by the same operations in the same order as the general form, so each slope
// is, to the bit, the one the eight-slope dual forms in the same slot (the four slopes it
// leaves out are zero there).
#pragma once

#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"

#include <cmath>

#if CORVENA_SSE2_LANES
#include <emmintrin.h>
#endif

namespace SPICE_NS {

namespace hsmhv {

#if CORVENA_SSE2_LANES
struct CoreDual {
    using S = double;
    S v;
    alignas(16) S d[4];

    constexpr CoreDual() : v(0.0), d{} {}
    constexpr CoreDual(S value) : v(value), d{} {}  // a constant
    explicit CoreDual(DualUnset) {}  // every component to be written by the caller

    static CoreDual Var(S x, int k) {
        CoreDual r(x);
        r.d[k] = 1.0;
        return r;
    }
    CoreDual constant() const { return CoreDual(v); }

    __m128d Lo() const { return _mm_load_pd(d); }
    __m128d Hi() const { return _mm_load_pd(d + 2); }
    void Put(__m128d lo, __m128d hi) {
        _mm_store_pd(d, lo);
        _mm_store_pd(d + 2, hi);
    }

    CoreDual& operator+=(const CoreDual& b) {
        v += b.v;
        Put(_mm_add_pd(Lo(), b.Lo()), _mm_add_pd(Hi(), b.Hi()));
        return *this;
    }
    CoreDual& operator-=(const CoreDual& b) {
        v -= b.v;
        Put(_mm_sub_pd(Lo(), b.Lo()), _mm_sub_pd(Hi(), b.Hi()));
        return *this;
    }
    CoreDual& operator*=(const CoreDual& b) {
        const __m128d bv = _mm_set1_pd(b.v), av = _mm_set1_pd(v);
        Put(_mm_add_pd(_mm_mul_pd(Lo(), bv), _mm_mul_pd(av, b.Lo())),
            _mm_add_pd(_mm_mul_pd(Hi(), bv), _mm_mul_pd(av, b.Hi())));
        v *= b.v;
        return *this;
    }
    CoreDual& operator/=(const CoreDual& b) {
        const S inv = S(1) / b.v;
        const S q = v * inv;
        const __m128d qv = _mm_set1_pd(q), iv = _mm_set1_pd(inv);
        Put(_mm_mul_pd(_mm_sub_pd(Lo(), _mm_mul_pd(qv, b.Lo())), iv),
            _mm_mul_pd(_mm_sub_pd(Hi(), _mm_mul_pd(qv, b.Hi())), iv));
        v = q;
        return *this;
    }
    CoreDual& operator+=(S b) { v += b; return *this; }
    CoreDual& operator-=(S b) { v -= b; return *this; }
    CoreDual& operator*=(S b) {
        v *= b;
        const __m128d bv = _mm_set1_pd(b);
        Put(_mm_mul_pd(Lo(), bv), _mm_mul_pd(Hi(), bv));
        return *this;
    }
    CoreDual& operator/=(S b) { return *this *= S(1) / b; }

    // f(v) with the derivative f'(v).
    CoreDual chain(S f, S df) const {
        CoreDual r{DualUnset{}};
        r.v = f;
        const __m128d dv = _mm_set1_pd(df);
        r.Put(_mm_mul_pd(dv, Lo()), _mm_mul_pd(dv, Hi()));
        return r;
    }
};

inline CoreDual operator-(CoreDual a) {
    a.v = -a.v;
    const __m128d sign = _mm_set1_pd(-0.0);
    a.Put(_mm_xor_pd(a.Lo(), sign), _mm_xor_pd(a.Hi(), sign));
    return a;
}
inline CoreDual operator+(CoreDual a, const CoreDual& b) { return a += b; }
inline CoreDual operator-(CoreDual a, const CoreDual& b) { return a -= b; }
inline CoreDual operator*(CoreDual a, const CoreDual& b) { return a *= b; }
inline CoreDual operator/(CoreDual a, const CoreDual& b) { return a /= b; }
inline CoreDual operator+(CoreDual a, double b) { return a += b; }
inline CoreDual operator-(CoreDual a, double b) { return a -= b; }
inline CoreDual operator*(CoreDual a, double b) { return a *= b; }
inline CoreDual operator/(CoreDual a, double b) { return a /= b; }
inline CoreDual operator+(double a, CoreDual b) { return b += a; }
inline CoreDual operator-(double a, const CoreDual& b) { return -b + a; }
inline CoreDual operator*(double a, CoreDual b) { return b *= a; }
inline CoreDual operator/(double a, const CoreDual& b) {
    const double inv = 1.0 / b.v;
    return b.chain(a * inv, -a * inv * inv);
}

inline bool operator<(const CoreDual& a, double b) { return a.v < b; }
inline bool operator<=(const CoreDual& a, double b) { return a.v <= b; }
inline bool operator>(const CoreDual& a, double b) { return a.v > b; }
inline bool operator>=(const CoreDual& a, double b) { return a.v >= b; }
inline bool operator==(const CoreDual& a, double b) { return a.v == b; }
inline bool operator!=(const CoreDual& a, double b) { return a.v != b; }
inline bool operator<(const CoreDual& a, const CoreDual& b) { return a.v < b.v; }
inline bool operator>(const CoreDual& a, const CoreDual& b) { return a.v > b.v; }
inline bool operator<=(const CoreDual& a, const CoreDual& b) { return a.v <= b.v; }
inline bool operator>=(const CoreDual& a, const CoreDual& b) { return a.v >= b.v; }

inline CoreDual sqrt(const CoreDual& a) {
    const double r = std::sqrt(a.v);
    return a.chain(r, 0.5 / r);
}
inline CoreDual exp(const CoreDual& a) {
    const double e = std::exp(a.v);
    return a.chain(e, e);
}
inline CoreDual log(const CoreDual& a) { return a.chain(std::log(a.v), 1.0 / a.v); }
// a^b for a constant exponent.
inline CoreDual pow(const CoreDual& a, double b) {
    const double p = std::pow(a.v, b);
    return a.chain(p, b * std::pow(a.v, b - 1.0));
}
inline CoreDual fabs(const CoreDual& a) { return a.v < 0.0 ? -a : a; }

using C = CoreDual;
#else
using C = Dual<Real, 4>;
#endif

}  // namespace hsmhv

}  // namespace SPICE_NS
