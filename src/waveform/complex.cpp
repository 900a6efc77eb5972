// The complex function library, written once over the record type.
#include "waveform/complex.h"

#include <cmath>

// Complex arithmetic and functions are written once as templates over a record with re and im,
// then stamped out for both record types by one macro at the end. The short templates (Mlt, Div,
// Exp, Log, Sqrt) are the building blocks, and the trigonometric, hyperbolic and power functions
// are composed from them. Many functions first test for an imaginary part of zero and then use the
// real library function, which keeps real input exactly real. The only shared state is
// RadianMeasure, read by some UI_ wrappers at each call.
const sComplex Zero = {0.0, 0.0};
const sComplex Unity = {1.0, 0.0};
const sComplex NegUnity = {-1.0, 0.0};

bool RadianMeasure = false;

namespace {

// These are double constants even when the record is the extended one: Const and Scaled convert
// them to the wider type, which adds no digits. Only Ln10 computes its value anew in extended
// precision.
constexpr double kLog10e = 0.4342944819032518;
constexpr double kLn10 = 2.302585092994046;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

// The type of one part of the record, so that each template computes in the precision of the
// record it is given.
template <class C>
using R = decltype(C::re);

template <class C>
C Make(R<C> re, R<C> im) {
    C z;
    z.re = re;
    z.im = im;
    return z;
}

template <class C>
C Real(R<C> x) {
    return Make<C>(x, R<C>(0.0));
}

template <class C>
C Const(double re, double im = 0.0) {
    return Make<C>(R<C>(re), R<C>(im));
}

// The program's own real functions of the inverse hyperbolic family and the cube root.
template <class T>
T RealAsinh(T x) {
    return std::log(x + std::sqrt(x * x + T(1.0)));
}
// The clamp returns 0 for any x up to 1, so the square root never sees a negative number. Acosh
// calls this only for x of at least 1.
template <class T>
T RealAcosh(T x) {
    return x <= T(1.0) ? T(0.0) : std::log(x + std::sqrt(x * x - T(1.0)));
}
// Beyond the bound the quotient would divide by zero or turn negative. With the clamp, x = 1 gives
// a finite value of about 17.6 in double precision.
template <class T>
T RealAtanh(T x) {
    const T lim = T(0.999999999999999);
    if (x > lim) x = lim;
    if (x < -lim) x = -lim;
    return T(0.5) * std::log((T(1.0) + x) / (T(1.0) - x));
}
// The logarithm needs a positive argument, so the sign is taken off first and put back after: -8
// gives -exp(ln 8 / 3) = -2.
template <class T>
T RealCbrt(T x) {
    if (x == T(0.0)) return T(0.0);
    if (x > T(0.0)) return std::exp(std::log(x) / T(3.0));
    return -std::exp(std::log(-x) / T(3.0));
}

template <class C>
C Add(C a, C b) {
    return Make<C>(a.re + b.re, a.im + b.im);
}
template <class C>
C Sub(C a, C b) {
    return Make<C>(a.re - b.re, a.im - b.im);
}
template <class C>
C Mlt(C a, C b) {
    return Make<C>(a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im);
}

// Smith's method: no test for a zero divisor (0/0 gives not-a-number parts).
template <class C>
C Div(C a, C b) {
    using T = R<C>;
    // The smaller part of the divisor is divided by the larger, so c*c + d*d is never formed and
    // can't overflow. For (1+2j)/(3+4j) the second branch runs: r = 0.75, den = 4 + 3*0.75 = 6.25,
    // giving (0.75+2)/6.25 = 0.44 and (1.5-1)/6.25 = 0.08.
    const T c = b.re, d = b.im;
    if (std::fabs(c) >= std::fabs(d)) {
        const T r = d / c;
        const T den = c + d * r;
        return Make<C>((a.re + a.im * r) / den, (a.im - a.re * r) / den);
    }
    const T r = c / d;
    const T den = d + c * r;
    return Make<C>((a.re * r + a.im) / den, (a.im * r - a.re) / den);
}

template <class C>
R<C> AbsOf(C z) {
    using T = R<C>;
    // Handling a zero part first also keeps 0/0 out of the scaled form below when both parts are
    // zero.
    if (z.re == T(0.0)) return std::fabs(z.im);
    if (z.im == T(0.0)) return std::fabs(z.re);
    // The larger part is factored out, so no square of a large part can overflow. For 3+4j: t =
    // 0.75 and 4 * sqrt(1.5625) = 5.
    const T p = std::fabs(z.re), q = std::fabs(z.im);
    if (p > q) {
        const T t = q / p;
        return p * std::sqrt(T(1.0) + t * t);
    }
    const T t = p / q;
    return q * std::sqrt(T(1.0) + t * t);
}

// jz, -jz and -j w written out as the products the formulas make.
template <class C>
C TimesJ(C z) {
    using T = R<C>;
    // The products with 0 are deliberate terms: an infinite re makes 0 * re not-a-number, as in
    // the full complex product. Shortening this to {-im, re} would change such results.
    return Make<C>(T(0.0) * z.re - z.im, T(0.0) * z.im + z.re);
}
template <class C>
C TimesMinusJ(C w) {
    using T = R<C>;
    return Make<C>(T(0.0) * w.re + w.im, T(0.0) * w.im - w.re);
}

template <class C>
C Exp(C z) {
    // Besides being exact, this keeps a large real exponent usable: exp(1000) is infinite in
    // double precision, and the product below would add infinity * sin(0), which is not-a-number,
    // to the imaginary part.
    if (z.im == R<C>(0.0)) return Real<C>(std::exp(z.re));
    return Mlt(Real<C>(std::exp(z.re)), Make<C>(std::cos(z.im), std::sin(z.im)));
}

template <class C>
C Log(C z) {
    using T = R<C>;
    // Zero also takes this path and gives -infinity with an imaginary part of 0. A negative real
    // number goes on to the phase form: -1 gives 0 + πj.
    if (z.im == T(0.0) && z.re >= T(0.0)) return Real<C>(std::log(z.re));
    return Make<C>(std::log(AbsOf(z)), std::atan2(z.im, z.re));
}

template <class C>
C Sqrt(C z) {
    using T = R<C>;
    // A negative real number gets a purely imaginary root with a positive sign, whichever sign its
    // zero imaginary part has: -4 gives 0 + 2j.
    if (z.im == T(0.0)) {
        if (z.re >= T(0.0)) return Real<C>(std::sqrt(z.re));
        return Make<C>(T(0.0), std::sqrt(-z.re));
    }
    const T r = std::sqrt(AbsOf(z));
    const T a = std::atan2(z.im, z.re) * T(0.5);
    // A phase that rounds to π halves to π/2, whose cosine comes out near 6e-17 in double
    // precision instead of 0. The real part is therefore set to an exact 0.
    if (a == T(kHalfPi)) return Make<C>(T(0.0), r);
    return Make<C>(r * std::cos(a), r * std::sin(a));
}

template <class C>
C Square(C z) {
    return Make<C>(z.re * z.re - z.im * z.im, R<C>(2.0) * z.re * z.im);
}

// Uses sin z = (e^(jz) - e^(-jz)) / 2j, where dividing by 2j is multiplying by -0.5j.
template <class C>
C Sin(C z) {
    if (z.im == R<C>(0.0)) return Real<C>(std::sin(z.re));
    return Mlt(Sub(Exp(TimesJ(z)), Exp(TimesMinusJ(z))), Const<C>(0.0, -0.5));
}
template <class C>
C Cos(C z) {
    if (z.im == R<C>(0.0)) return Real<C>(std::cos(z.re));
    return Mlt(Add(Exp(TimesJ(z)), Exp(TimesMinusJ(z))), Const<C>(0.5));
}
template <class C>
C Sinh(C z) {
    if (z.im == R<C>(0.0)) return Real<C>(std::sinh(z.re));
    // The products by 1 and -1 are full complex products too, so an infinite part of z spreads
    // here as it does in the other formulas.
    return Mlt(Sub(Exp(Mlt(Const<C>(1.0), z)), Exp(Mlt(Const<C>(-1.0), z))), Const<C>(0.5));
}
template <class C>
C Cosh(C z) {
    if (z.im == R<C>(0.0)) return Real<C>(std::cosh(z.re));
    return Mlt(Add(Exp(Mlt(Const<C>(1.0), z)), Exp(Mlt(Const<C>(-1.0), z))), Const<C>(0.5));
}
template <class C>
C Asinh(C z) {
    if (z.im == R<C>(0.0)) return Real<C>(RealAsinh(z.re));
    return Log(Add(z, Sqrt(Add(Square(z), Const<C>(1.0)))));
}
template <class C>
C Acosh(C z) {
    using T = R<C>;
    // A real argument below 1 has a complex result and must use the general form: 0.5 gives
    // sqrt(0.25 - 1) = 0.866j, then ln(0.5 + 0.866j) = 0 + 1.047j.
    if (z.im == T(0.0) && z.re >= T(1.0)) return Real<C>(RealAcosh(z.re));
    return Log(Add(z, Sqrt(Sub(Square(z), Const<C>(1.0)))));
}
template <class C>
C Atanh(C z) {
    using T = R<C>;
    // A real argument outside -1 to 1 has a complex result, so it takes the general logarithm
    // below.
    if (z.im == T(0.0) && std::fabs(z.re) <= T(1.0)) {
        // The extended form is the simulator's: the logarithm without a bound, so that +-1
        // gives +-infinity. The double form holds its argument inside +-(1 - 1e-15).
        if constexpr (sizeof(T) > sizeof(double))
            return Real<C>(T(0.5) * std::log((T(1.0) + z.re) / (T(1.0) - z.re)));
        return Real<C>(RealAtanh(z.re));
    }
    return Mlt(Log(Div(Add(Const<C>(1.0), z), Sub(Const<C>(1.0), z))), Const<C>(0.5));
}

// ln 10 of the decibel inverse: the double constant, or ln 10 in extended precision.
template <class C>
C Ln10() {
    // Where the platform's extended type is no wider than double, the constant is used for both
    // record types.
    if constexpr (sizeof(R<C>) > sizeof(double)) return Real<C>(std::log(R<C>(10.0)));
    return Const<C>(kLn10);
}

template <class C>
C Pow(C a, C b) {
    using T = R<C>;
    // This test must come first. With n = 0 the product loop below would leave p = a and return
    // 1/a; here everything to the power 0, zero included, is 1.
    if (b.re == T(0.0) && b.im == T(0.0)) return Const<C>(1.0);
    // An integral exponent that fits 32 bits: repeated products (no squaring).
    if (b.im == T(0.0) && b.re >= T(-2147483648.0) && b.re < T(2147483648.0)) {
        const long n = long(b.re);
        // True only when the exponent has no fraction. For 3 the loop multiplies twice, a*a*a; for
        // -2 it multiplies once and returns 1/(a*a). A negative real base thus keeps a real
        // result, which the logarithm form would only approximate.
        if (T(n) == b.re) {
            const long count = n > 0 ? n : -n;
            C p = a;
            for (long i = 1; i < count; i++) p = Mlt(p, a);
            return n > 0 ? p : Div(Const<C>(1.0), p);
        }
    }
    // Every other exponent uses a^b = e^(b ln a), with the product b ln a written out.
    const C l = Log(a);
    return Exp(Make<C>(l.re * b.re - l.im * b.im, l.im * b.re + l.re * b.im));
}

// A plain scaling of both parts, unlike Mlt with a constant: an infinite part doesn't disturb the
// other. The UI_ wrappers use it for the angle conversion.
template <class C>
C Scaled(C z, double k) {
    return Make<C>(z.re * R<C>(k), z.im * R<C>(k));
}

}  // namespace

// Generates the public functions for one record type. CplxDB keeps the scaled phase in im, so
// CplxInvDB can undo it: 10j gives about 20 + 13.64j and comes back as 10j. CplxCbrt treats the
// real axis apart: -8 gives the real root -2, while a number just above it gives the principal
// root near 1 + 1.73j. The UI_ sine, cosine and tangent convert the argument from degrees, their
// inverses convert the result to degrees.
#define CORVENA_CPLX_DEFINE(C)                                                                \
    C CplxAdd(C a, C b) { return Add(a, b); }                                                 \
    C CplxSub(C a, C b) { return Sub(a, b); }                                                 \
    C CplxMlt(C a, C b) { return Mlt(a, b); }                                                 \
    C CplxDiv(C a, C b) { return Div(a, b); }                                                 \
    C CplxAbs(C z) { return Real<C>(AbsOf(z)); }                                              \
    C CplxPhase(C z) { return Real<C>(std::atan2(z.im, z.re)); }                              \
    C UI_CplxPhase(C z) {                                                                     \
        const C p = CplxPhase(z);                                                             \
        return RadianMeasure ? p : Real<C>(p.re * R<C>(kDegPerRad));                          \
    }                                                                                         \
    C CplxReal(C z) { return Real<C>(z.re); }                                                 \
    C CplxImag(C z) { return Real<C>(z.im); }                                                 \
    C UI_CplxConjugate(C z) { return Make<C>(z.re, -z.im); }                                  \
    C CplxUplus(C z) { return z; }                                                            \
    C CplxUminus(C z) { return Make<C>(-z.re, -z.im); }                                       \
    C CplxExp(C z) { return Exp(z); }                                                         \
    C CplxLog(C z) { return Log(z); }                                                         \
    C CplxLog10(C z) { return Mlt(Log(z), Const<C>(kLog10e)); }                               \
    C CplxDB(C z) { return Mlt(Mlt(Log(z), Const<C>(kLog10e)), Const<C>(20.0)); }             \
    C CplxInvDB(C z) { return Exp(Mlt(Div(z, Const<C>(20.0)), Ln10<C>())); }                  \
    C CplxSqrt(C z) { return Sqrt(z); }                                                       \
    C CplxCbrt(C z) {                                                                         \
        if (z.im == R<C>(0.0)) return Real<C>(RealCbrt(z.re));                                \
        const R<C> m = std::exp(std::log(AbsOf(z)) / R<C>(3.0));                              \
        const R<C> a = std::atan2(z.im, z.re) / R<C>(3.0);                                    \
        return Make<C>(m * std::cos(a), m * std::sin(a));                                     \
    }                                                                                         \
    C CplxSin(C z) { return Sin(z); }                                                         \
    C CplxCos(C z) { return Cos(z); }                                                         \
    C CplxTan(C z) {                                                                          \
        if (z.im == R<C>(0.0)) return Real<C>(std::tan(z.re));                                \
        return Div(Sin(z), Cos(z));                                                           \
    }                                                                                         \
    C CplxSinh(C z) { return Sinh(z); }                                                       \
    C CplxCosh(C z) { return Cosh(z); }                                                       \
    C CplxTanh(C z) {                                                                         \
        if (z.im == R<C>(0.0)) return Real<C>(std::tanh(z.re));                               \
        return Div(Sinh(z), Cosh(z));                                                         \
    }                                                                                         \
    C CplxAsinh(C z) { return Asinh(z); }                                                     \
    C CplxAcosh(C z) { return Acosh(z); }                                                     \
    C CplxAtanh(C z) { return Atanh(z); }                                                     \
    C CplxAsin(C z) {                                                                         \
        if (z.im == R<C>(0.0) && std::fabs(z.re) <= R<C>(1.0))                                \
            return Real<C>(std::asin(z.re));                                                  \
        return TimesMinusJ(Asinh(TimesJ(z)));                                                 \
    }                                                                                         \
    C CplxAcos(C z) {                                                                         \
        if (z.im == R<C>(0.0) && std::fabs(z.re) <= R<C>(1.0))                                \
            return Real<C>(std::acos(z.re));                                                  \
        return TimesMinusJ(Acosh(z));                                                         \
    }                                                                                         \
    C CplxAtan(C z) {                                                                         \
        if (z.im == R<C>(0.0)) return Real<C>(std::atan(z.re));                               \
        return TimesMinusJ(Atanh(TimesJ(z)));                                                 \
    }                                                                                         \
    C CplxPow(C a, C b) { return Pow(a, b); }                                                 \
    C UI_CplxSin(C z) { return CplxSin(RadianMeasure ? z : Scaled(z, kRadPerDeg)); }          \
    C UI_CplxCos(C z) { return CplxCos(RadianMeasure ? z : Scaled(z, kRadPerDeg)); }          \
    C UI_CplxTan(C z) { return CplxTan(RadianMeasure ? z : Scaled(z, kRadPerDeg)); }          \
    C UI_CplxAsin(C z) {                                                                      \
        const C r = CplxAsin(z);                                                              \
        return RadianMeasure ? r : Scaled(r, kDegPerRad);                                     \
    }                                                                                         \
    C UI_CplxAcos(C z) {                                                                      \
        const C r = CplxAcos(z);                                                              \
        return RadianMeasure ? r : Scaled(r, kDegPerRad);                                     \
    }                                                                                         \
    C UI_CplxAtan(C z) {                                                                      \
        const C r = CplxAtan(z);                                                              \
        return RadianMeasure ? r : Scaled(r, kDegPerRad);                                     \
    }

// The two expansions are overloads of the same names, told apart by the argument type alone.
CORVENA_CPLX_DEFINE(sComplex)
CORVENA_CPLX_DEFINE(sComplexL)
