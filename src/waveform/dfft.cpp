// Glassman's general-N FFT. N is factored into non-decreasing factors by trial division;
// each factor makes one pass from one array into the other, so the result comes out in
// natural order without a reordering step. Pairs of factors 2 run as one pass of 4.
//
// A pass with m (product of the factors done), f (this factor) and r (the factors to come),
// m f r = N:  out[ib + r (ia + m ic)] = sum over jc of in[ib + r (jc + f ia)] w^jc,
// w = e^(s j 2 pi (ic m + ia) / (m f)), s = -1 forward, +1 inverse; Horner's rule from the
// highest jc.
#include "waveform/dfft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;
constexpr long double kHalfPiL = 1.570796326794896619231321691639L;
constexpr long double kTwoPiOver5L = kTwoPiL / 5.0L;

// The double transform: the rotation factor follows a recurrence in extended precision,
// restarted from the exact cosine and sine every 128 steps, and partial sums are stored as
// doubles.
void Pass(long m, long r, long f, long double angle, const sComplex* in, sComplex* out,
          signed char inverse) {
    const long double s = inverse ? 1.0L : -1.0L;
    const long double dRe = std::cos(angle), dIm = s * std::sin(angle);
    long double wRe = 1.0L, wIm = 0.0L;
    long k = 0;
    for (long ic = 0; ic < f; ic++) {
        for (long ia = 0; ia < m; ia++) {
            for (long ib = 0; ib < r; ib++) {
                sComplex sum = in[ib + r * ((f - 1) + f * ia)];
                for (long jc = f - 2; jc >= 0; jc--) {
                    const sComplex x = in[ib + r * (jc + f * ia)];
                    const long double re = wRe * sum.re - wIm * sum.im + x.re;
                    const long double im = wRe * sum.im + wIm * sum.re + x.im;
                    sum.re = double(re);
                    sum.im = double(im);
                }
                out[ib + r * (ia + m * ic)] = sum;
            }
            k++;
            if (k % 128 == 0) {
                const long double a = double(angle * (long double)k);
                wRe = std::cos(a);
                wIm = s * std::sin(a);
            } else {
                const long double re = wRe * dRe - wIm * dIm;
                const long double im = wRe * dIm + wIm * dRe;
                wRe = re;
                wIm = im;
            }
        }
    }
}

// The extended transform: the rotation factor from the double cosine and sine of angle k at
// every step; everything else in extended precision.
void Pass(long m, long r, long f, long double angle, const sComplexL* in, sComplexL* out,
          signed char inverse) {
    const double s = inverse ? 1.0 : -1.0;
    long k = 0;
    for (long ic = 0; ic < f; ic++) {
        for (long ia = 0; ia < m; ia++, k++) {
            const double a = double(angle * (long double)k);
            const long double wRe = std::cos(a), wIm = s * std::sin(a);
            for (long ib = 0; ib < r; ib++) {
                sComplexL sum = in[ib + r * ((f - 1) + f * ia)];
                for (long jc = f - 2; jc >= 0; jc--) {
                    const sComplexL x = in[ib + r * (jc + f * ia)];
                    const long double re = wRe * sum.re - wIm * sum.im + x.re;
                    const long double im = wRe * sum.im + wIm * sum.re + x.im;
                    sum.re = re;
                    sum.im = im;
                }
                out[ib + r * (ia + m * ic)] = sum;
            }
        }
    }
}

template <class C>
void spcpft(long m, long r, long f, const C* in, C* out, signed char inverse) {
    Pass(m, r, f, kTwoPiL / (long double)(m * f), in, out, inverse);
}

template <class C>
void spcpft4(long m, long r, const C* in, C* out, signed char inverse) {
    Pass(m, r, 4, kHalfPiL / (long double)m, in, out, inverse);
}

template <class C>
void spcpft5(long m, long r, const C* in, C* out, signed char inverse) {
    Pass(m, r, 5, kTwoPiOver5L / (long double)m, in, out, inverse);
}

template <class C>
int Transform(C* data, signed char inverse, long n) {
    using T = decltype(C::re);
    if (!data || n < 1) return 0;
    C* scratch = static_cast<C*>(std::malloc(sizeof(C) * size_t(n)));
    if (!scratch) return -1;
    C* source = data;
    C* target = scratch;
    if (n >= 2) {
        long m = 1, p = 1, rest = n;
        while (rest > 1) {
            long f = p == 1 ? 2 : p;
            while (rest % f != 0) f++;
            m *= p;
            rest /= f;
            if (f == 2 && rest % 2 == 0) {
                rest /= 2;
                spcpft4(m, rest, source, target, inverse);
                m *= 2;
            } else if (f == 5) {
                spcpft5(m, rest, source, target, inverse);
            } else {
                spcpft(m, rest, f, source, target, inverse);
            }
            p = f;
            C* t = source;
            source = target;
            target = t;
        }
    }
    if (source == scratch) std::memcpy(data, scratch, sizeof(C) * size_t(n));
    if (inverse) {
        const T scale = T(1.0) / T(n);
        for (long i = 0; i < n; i++) {
            data[i].re *= scale;
            data[i].im *= scale;
        }
    }
    std::free(scratch);
    return 0;
}

}  // namespace

int DFFT(sComplex* data, signed char inverse, long n) { return Transform(data, inverse, n); }
int DFFT(sComplexL* data, signed char inverse, long n) { return Transform(data, inverse, n); }
