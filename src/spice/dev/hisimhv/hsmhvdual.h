// The dual number of the HiSIM-HV channel evaluation: a value and its four slopes by Vbs, Vds,
// Vgs and the device temperature, the only variables the channel's equations reach (the
// external voltages join later, in the series resistances, the drift-region correction of
// the current and the external overlap charges, which use the eight-slope dual).
//
// In the double build the four slopes sit in one vector of four lanes (two pairs of SSE2 lanes,
// or one AVX register in the AVX2 build of the evaluation). Every operation forms each
// component by the same operations in the same order as the general form, so each slope is,
// to the bit, the one the eight-slope dual forms in the same slot (the four slopes it leaves
// out are zero there).
#pragma once

#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"

#include <cmath>


namespace SPICE_NS {

namespace hsmhv {

#if CORVENA_SSE2_LANES
// The four slopes as one vector of four lanes: two SSE2 pairs in the baseline build, one
// AVX register in the evaluation's AVX2 build (each lane formed by the same operation).
typedef double CoreLanes __attribute__((vector_size(4 * sizeof(double))));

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

    // The operations on the slopes go through local vectors only (a vector of this size
    // passed or returned would take another calling convention in the AVX2 build).
    CoreDual& operator+=(const CoreDual& b) {
        v += b.v;
        CoreLanes x, y;
        __builtin_memcpy(&x, d, sizeof x);
        __builtin_memcpy(&y, b.d, sizeof y);
        x += y;
        __builtin_memcpy(d, &x, sizeof x);
        return *this;
    }
    CoreDual& operator-=(const CoreDual& b) {
        v -= b.v;
        CoreLanes x, y;
        __builtin_memcpy(&x, d, sizeof x);
        __builtin_memcpy(&y, b.d, sizeof y);
        x -= y;
        __builtin_memcpy(d, &x, sizeof x);
        return *this;
    }
    CoreDual& operator*=(const CoreDual& b) {
        CoreLanes x, y;
        __builtin_memcpy(&x, d, sizeof x);
        __builtin_memcpy(&y, b.d, sizeof y);
        x = x * b.v + v * y;
        __builtin_memcpy(d, &x, sizeof x);
        v *= b.v;
        return *this;
    }
    CoreDual& operator/=(const CoreDual& b) {
        const S inv = S(1) / b.v;
        const S q = v * inv;
        CoreLanes x, y;
        __builtin_memcpy(&x, d, sizeof x);
        __builtin_memcpy(&y, b.d, sizeof y);
        x = (x - q * y) * inv;
        __builtin_memcpy(d, &x, sizeof x);
        v = q;
        return *this;
    }
    CoreDual& operator+=(S b) { v += b; return *this; }
    CoreDual& operator-=(S b) { v -= b; return *this; }
    CoreDual& operator*=(S b) {
        v *= b;
        CoreLanes x;
        __builtin_memcpy(&x, d, sizeof x);
        x *= b;
        __builtin_memcpy(d, &x, sizeof x);
        return *this;
    }
    CoreDual& operator/=(S b) { return *this *= S(1) / b; }

    // f(v) with the derivative f'(v).
    CoreDual chain(S f, S df) const {
        CoreDual r{DualUnset{}};
        r.v = f;
        CoreLanes x;
        __builtin_memcpy(&x, d, sizeof x);
        x = df * x;
        __builtin_memcpy(r.d, &x, sizeof x);
        return r;
    }
};

inline CoreDual operator-(CoreDual a) {
    a.v = -a.v;
    CoreLanes x;
    __builtin_memcpy(&x, a.d, sizeof x);
    x = -x;
    __builtin_memcpy(a.d, &x, sizeof x);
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
