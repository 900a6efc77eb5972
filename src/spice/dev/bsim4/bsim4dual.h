// A forward-mode dual number: a value and its derivatives with respect to N independent
// variables, over any floating scalar. The BSIM4 evaluation runs its equations once over it
// and reads every conductance and capacitance from the derivatives.
//
// The double build gives the three-slope dual (Dual<double, 3>) a layout of its own: two of the
// slopes side by side on one pair of lanes (one SSE2 register), the value and the third slope
// scalars. Each operation forms every component by the same operations in the same order as
// the general form, to the bit; the evaluation keeps more of its numbers in registers.
#pragma once

#include "spice/precision.h"
#include "foundation/cpufeatures.h"
#include "spice/dev/devsup/lanes.h"

// The BSIM3 and BSIM4 evaluations and loads have an AVX2 build beside the baseline one in the
// double build on x86-64 (the extended build's x87 arithmetic gains nothing from it): the
// three-operand forms of the same operations, without fused multiply-add, give the same bits.
// The loads pick theirs through an indirect function, resolved while the program is relocated;
// a thread-sanitizer build runs no code that early (its runtime is not up yet), and clang makes
// no such clones of function templates, so those builds keep the baseline loads alone.
#if defined(__x86_64__) && CORVENA_SSE2_LANES
#define CORVENA_AVX2_FORMS 1
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define CORVENA_AVX2_CLONES
#else
#define CORVENA_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#endif
#else
#define CORVENA_AVX2_FORMS 0
#define CORVENA_AVX2_CLONES
#endif

#include <cmath>
#include <type_traits>

namespace SPICE_NS {

// Selects the constructor that leaves a dual's components unset, for a result every
// component of which is written next (the general form still clears them).
struct DualUnset {};

// What every layout of the dual shares, over its value v and its slopes d[k].
template <class D, class S>
struct DualBasics {
    // The independent variable k at value x.
    static D Var(S x, int k) {
        D r(x);
        r.d[k] = S(1);
        return r;
    }
    // Derivatives cleared: the value as a constant.
    D constant() const { return D(static_cast<const D&>(*this).v); }
};

template <class S, int N>
struct Dual : DualBasics<Dual<S, N>, S> {
    S v{};
    S d[N]{};

    constexpr Dual() = default;
    constexpr Dual(S value) : v(value) {}  // a constant
    explicit Dual(DualUnset) {}

    // The derivative loops are unrolled (in full up to sixteen variables): a kept loop stores and
    // reloads every derivative through memory, which costs more than the arithmetic.
    Dual& operator+=(const Dual& b) {
        v += b.v;
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) d[i] += b.d[i];
        return *this;
    }
    Dual& operator-=(const Dual& b) {
        v -= b.v;
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) d[i] -= b.d[i];
        return *this;
    }
    Dual& operator*=(const Dual& b) {
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) d[i] = d[i] * b.v + v * b.d[i];
        v *= b.v;
        return *this;
    }
    Dual& operator/=(const Dual& b) {
        const S inv = S(1) / b.v;
        const S q = v * inv;
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) d[i] = (d[i] - q * b.d[i]) * inv;
        v = q;
        return *this;
    }
    Dual& operator+=(S b) { v += b; return *this; }
    Dual& operator-=(S b) { v -= b; return *this; }
    Dual& operator*=(S b) {
        v *= b;
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) d[i] *= b;
        return *this;
    }
    Dual& operator/=(S b) { return *this *= S(1) / b; }

    // f(v) with the derivative f'(v).
    Dual chain(S f, S df) const {
        Dual r(f);
        #pragma GCC unroll 16
        for (int i = 0; i < N; i++) r.d[i] = df * d[i];
        return r;
    }
};

#if CORVENA_SSE2_LANES
template <>
struct Dual<double, 3> : DualBasics<Dual<double, 3>, double> {
    using S = double;
    // The slot off the lanes; the other two share them in ascending order. BSIM4 and BSIM3
    // count vds, vgs, vbs: vds and vgs on the lanes evaluate in the fewest instructions.
    static constexpr int kOff = 2;
    // The three slopes. d[k] reads or writes slot k as the general form's array does.
    struct Slopes {
        Lanes p = Lanes::Splat(0.0);
        S s = 0.0;
        S& operator[](int k) { return k == kOff ? s : p[k - (k > kOff)]; }
        S operator[](int k) const { return const_cast<Slopes&>(*this)[k]; }
        // The slots in order, for reading.
        struct Iter {
            const Slopes* of;
            int k;
            S operator*() const { return (*of)[k]; }
            Iter& operator++() { ++k; return *this; }
            bool operator!=(const Iter& o) const { return k != o.k; }
        };
        Iter begin() const { return {this, 0}; }
        Iter end() const { return {this, 3}; }
    };
    S v = 0.0;
    Slopes d;

    Dual() = default;
    Dual(S value) : v(value) {}  // a constant

    Dual& operator+=(S b) { v += b; return *this; }
    Dual& operator-=(S b) { v -= b; return *this; }
    Dual& operator*=(S b) {
        v *= b;
        d.p = d.p * Lanes::Splat(b);
        d.s *= b;
        return *this;
    }
    Dual& operator/=(S b) { return *this *= S(1) / b; }
    Dual& operator+=(const Dual& b) {
        v += b.v;
        d.p = d.p + b.d.p;
        d.s += b.d.s;
        return *this;
    }
    Dual& operator-=(const Dual& b) {
        v -= b.v;
        d.p = d.p - b.d.p;
        d.s -= b.d.s;
        return *this;
    }
    Dual& operator*=(const Dual& b) {
        d.p = d.p * Lanes::Splat(b.v) + Lanes::Splat(v) * b.d.p;
        d.s = d.s * b.v + v * b.d.s;
        v *= b.v;
        return *this;
    }
    Dual& operator/=(const Dual& b) {
        const S inv = S(1) / b.v;
        const S q = v * inv;
        d.p = (d.p - Lanes::Splat(q) * b.d.p) * Lanes::Splat(inv);
        d.s = (d.s - q * b.d.s) * inv;
        v = q;
        return *this;
    }

    Dual chain(S f, S df) const {
        Dual r(f);
        r.d.p = Lanes::Splat(df) * d.p;
        r.d.s = df * d.s;
        return r;
    }
};

inline Dual<double, 3> operator-(Dual<double, 3> a) {
    a.v = -a.v;
    a.d.p = -a.d.p;
    a.d.s = -a.d.s;
    return a;
}
#endif

template <class S, int N> inline Dual<S, N> operator-(Dual<S, N> a) {
    a.v = -a.v;
    #pragma GCC unroll 16
    for (int i = 0; i < N; i++) a.d[i] = -a.d[i];
    return a;
}
template <class S, int N> inline Dual<S, N> operator+(Dual<S, N> a, const Dual<S, N>& b) { return a += b; }
template <class S, int N> inline Dual<S, N> operator-(Dual<S, N> a, const Dual<S, N>& b) { return a -= b; }
template <class S, int N> inline Dual<S, N> operator*(Dual<S, N> a, const Dual<S, N>& b) { return a *= b; }
template <class S, int N> inline Dual<S, N> operator/(Dual<S, N> a, const Dual<S, N>& b) { return a /= b; }
// A scalar operand takes the dual's scalar type (a double literal works in every build).
template <class S> using Scalar = std::type_identity_t<S>;

template <class S, int N> inline Dual<S, N> operator+(Dual<S, N> a, Scalar<S> b) { return a += b; }
template <class S, int N> inline Dual<S, N> operator-(Dual<S, N> a, Scalar<S> b) { return a -= b; }
template <class S, int N> inline Dual<S, N> operator*(Dual<S, N> a, Scalar<S> b) { return a *= b; }
template <class S, int N> inline Dual<S, N> operator/(Dual<S, N> a, Scalar<S> b) { return a /= b; }
template <class S, int N> inline Dual<S, N> operator+(Scalar<S> a, Dual<S, N> b) { return b += a; }
template <class S, int N> inline Dual<S, N> operator-(Scalar<S> a, const Dual<S, N>& b) { return -b + a; }
template <class S, int N> inline Dual<S, N> operator*(Scalar<S> a, Dual<S, N> b) { return b *= a; }
template <class S, int N> inline Dual<S, N> operator/(Scalar<S> a, const Dual<S, N>& b) {
    const S inv = S(1) / b.v;
    return b.chain(a * inv, -a * inv * inv);
}

template <class S, int N> inline bool operator<(const Dual<S, N>& a, Scalar<S> b) { return a.v < b; }
template <class S, int N> inline bool operator<=(const Dual<S, N>& a, Scalar<S> b) { return a.v <= b; }
template <class S, int N> inline bool operator>(const Dual<S, N>& a, Scalar<S> b) { return a.v > b; }
template <class S, int N> inline bool operator>=(const Dual<S, N>& a, Scalar<S> b) { return a.v >= b; }
template <class S, int N> inline bool operator==(const Dual<S, N>& a, Scalar<S> b) { return a.v == b; }
template <class S, int N> inline bool operator!=(const Dual<S, N>& a, Scalar<S> b) { return a.v != b; }
template <class S, int N> inline bool operator<(const Dual<S, N>& a, const Dual<S, N>& b) { return a.v < b.v; }
template <class S, int N> inline bool operator>(const Dual<S, N>& a, const Dual<S, N>& b) { return a.v > b.v; }
template <class S, int N> inline bool operator<=(const Dual<S, N>& a, const Dual<S, N>& b) { return a.v <= b.v; }
template <class S, int N> inline bool operator>=(const Dual<S, N>& a, const Dual<S, N>& b) { return a.v >= b.v; }

template <class S, int N> inline Dual<S, N> sqrt(const Dual<S, N>& a) {
    const S r = std::sqrt(a.v);
    return a.chain(r, S(0.5) / r);
}
template <class S, int N> inline Dual<S, N> exp(const Dual<S, N>& a) {
    const S e = std::exp(a.v);
    return a.chain(e, e);
}
template <class S, int N> inline Dual<S, N> log(const Dual<S, N>& a) {
    return a.chain(std::log(a.v), S(1) / a.v);
}
// a^b for a constant exponent.
template <class S, int N> inline Dual<S, N> pow(const Dual<S, N>& a, Scalar<S> b) {
    const S p = std::pow(a.v, b);
    return a.chain(p, b * std::pow(a.v, b - S(1)));
}
template <class S, int N> inline Dual<S, N> fabs(const Dual<S, N>& a) {
    return a.v < S(0) ? -a : a;
}

// Whether this processor runs the AVX2 forms of the evaluations over these numbers (asked once).
inline bool DualAvx2Form() {
#if CORVENA_AVX2_FORMS
    return ProcessorHasAvx2();
#else
    return false;
#endif
}

}  // namespace SPICE_NS

// The paired-lane form of the wide duals.
#include "spice/dev/bsim4/dualpairs.h"
