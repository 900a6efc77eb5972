// Two components side by side, each operation the same one on both: the packed operation forms
// each lane as the scalar one would, to the bit. In the double build the pair is one SSE2
// register, so that a dual number keeps more of its components in registers; the extended
// build holds two scalars.
#pragma once

#include "spice/precision.h"

#if defined(__SSE2__) && !CORVENA_EXTENDED
#include <emmintrin.h>
#define CORVENA_SSE2_LANES 1
#else
#define CORVENA_SSE2_LANES 0
#endif

namespace SPICE_NS {

#if CORVENA_SSE2_LANES
struct Lanes {
    __m128d x;
    static Lanes Set(Real lo, Real hi) { return {_mm_set_pd(hi, lo)}; }
    static Lanes Splat(Real a) { return {_mm_set1_pd(a)}; }
    Real Lo() const { return _mm_cvtsd_f64(x); }
    Real Hi() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }
    // Lane k (0 the low one) in place.
    Real& operator[](int k) { return reinterpret_cast<Real*>(&x)[k]; }
    Lanes operator-() const { return {_mm_xor_pd(x, _mm_set1_pd(-0.0))}; }
    Lanes operator+(Lanes o) const { return {_mm_add_pd(x, o.x)}; }
    Lanes operator-(Lanes o) const { return {_mm_sub_pd(x, o.x)}; }
    Lanes operator*(Lanes o) const { return {_mm_mul_pd(x, o.x)}; }
};
#else
struct Lanes {
    Real lo, hi;
    static Lanes Set(Real a, Real b) { return {a, b}; }
    static Lanes Splat(Real a) { return {a, a}; }
    Real Lo() const { return lo; }
    Real Hi() const { return hi; }
    Real& operator[](int k) { return k == 0 ? lo : hi; }
    Lanes operator-() const { return {-lo, -hi}; }
    Lanes operator+(Lanes o) const { return {lo + o.lo, hi + o.hi}; }
    Lanes operator-(Lanes o) const { return {lo - o.lo, hi - o.hi}; }
    Lanes operator*(Lanes o) const { return {lo * o.lo, hi * o.hi}; }
};
#endif

}  // namespace SPICE_NS
