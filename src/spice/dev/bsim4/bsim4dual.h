// A forward-mode dual number: a value and its derivatives with respect to N independent
// variables, over any floating scalar. The BSIM4 evaluation runs its equations once over it
// and reads every conductance and capacitance from the derivatives.
#pragma once

#include <cmath>
#include <type_traits>

namespace SPICE_NS {

template <class S, int N>
struct Dual {
    S v{};
    S d[N]{};

    constexpr Dual() = default;
    constexpr Dual(S value) : v(value) {}  // a constant

    // The independent variable k at value x.
    static Dual Var(S x, int k) {
        Dual r(x);
        r.d[k] = S(1);
        return r;
    }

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
    // Derivatives cleared: the value as a constant.
    Dual constant() const { return Dual(v); }
};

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

}  // namespace SPICE_NS
