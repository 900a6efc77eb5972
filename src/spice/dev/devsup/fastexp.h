// e^x for the line responses' hot loops, at the build's own precision.
//
// The double build takes the library's exp. The extended build's library expl costs about three
// times as much, and a lossy line evaluates its responses, each with an exponential, at every
// stored point of its history at every time point, so there it is computed here: x = k ln2 / 32
// + r with |r| <= ln2 / 64, e^x = 2^(k / 32) e^r, the power of two from a table of 32 entries and
// a power of two built from its bits, e^r by its Taylor polynomial to r^7.
//
// The bound (relative): each 2^(j/32) is the sum of two doubles, rounded once into the 64-bit
// mantissa (2^-64); ln2 / 32 is split into a 44-bit head, whose product with any |k| < 2^16 is
// exact, and a 53-bit tail, so r comes out within its own rounding (6e-22) and 2e-28; the
// polynomial leaves r^8 / 8! < 4.7e-21 and its coefficients' rounding to double (from r^3 on,
// r^3 / 6 2^-53 < 2.5e-23); q = e^r - 1 is summed to within 6e-22, t q to the same, and t + t q
// rounds by 2^-64. In all under 2 2^-64 + 6.5e-21 < 1.2e-19, against the library's 1.1e-19 (one
// unit in the last place); a double exponential's 1.1e-16 would be a thousand times more.
// Beyond |x| = 700 (where the power of two would leave a double's exponents) and for a value
// that is not a number, the library's expl answers.
#pragma once

#include "spice/precision.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace SPICE_NS {

namespace fastexp {

// 2^(j / 32) as a double and the double nearest what it leaves.
struct Pair {
    double hi, lo;
};
inline constexpr Pair kPow2[32] = {
    {1.0, 0.0},
    {1.0218971486541166, 5.109225028973444e-17},
    {1.0442737824274138, 8.551889705537965e-17},
    {1.0671404006768237, -7.899853966841582e-17},
    {1.0905077326652577, -3.046782079812471e-17},
    {1.1143867425958924, 1.0410278456845571e-16},
    {1.1387886347566916, 8.912812676025408e-17},
    {1.1637248587775775, 3.8292048369240935e-17},
    {1.189207115002721, 3.982015231465646e-17},
    {1.215247359980469, -7.712630692681488e-17},
    {1.241857812073484, 4.658027591836937e-17},
    {1.2690509571917332, 2.667932131342186e-18},
    {1.2968395546510096, 2.5382502794888315e-17},
    {1.3252366431597413, -2.8587312100388614e-17},
    {1.3542555469368927, 7.70094837980299e-17},
    {1.383909881963832, -6.770511658794786e-17},
    {1.4142135623730951, -9.667293313452913e-17},
    {1.4451808069770467, -3.0237581349939873e-17},
    {1.4768261459394993, -3.483994556892796e-17},
    {1.5091644275934228, -1.016455327754295e-16},
    {1.5422108254079407, 7.949834809697621e-17},
    {1.5759808451078865, -1.0136916471278304e-17},
    {1.6104903319492543, 2.4707192569797888e-17},
    {1.645755478153965, -1.0125679913674773e-16},
    {1.681792830507429, 8.199010020581497e-17},
    {1.718619298122478, -1.851380418263111e-17},
    {1.7562521603732995, 2.960140695448873e-17},
    {1.7947090750031072, 1.8227458427912087e-17},
    {1.8340080864093424, 3.283107224245627e-17},
    {1.8741676341103, -6.122763413004143e-17},
    {1.9152065613971474, -1.0619946056195963e-16},
    {1.9571441241754002, 8.960767791036668e-17},
};

inline long double ExtendedExp(long double x) {
    if (!(std::fabs(x) < 700.0)) return std::exp(x);
    // Adding 1.5 2^63 rounds x 32 / ln2 to the integer k, which the 64-bit mantissa then holds
    // in its low bits.
    constexpr long double kShift = 13835058055282163712.0;  // 1.5 2^63
    const long double big = x * 46.16624130844683 + kShift;
    std::uint64_t bits;
    std::memcpy(&bits, &big, 8);
    const std::int64_t k = std::int64_t(bits - (std::uint64_t(3) << 62));
    const long double kf = big - kShift;
    const long double r = (x - kf * 0.02166084939249835) - kf * -5.825589605388448e-17;
    // e^r - 1 to r^7, in two halves (Estrin's scheme, a shorter chain than Horner's).
    const long double r2 = r * r;
    const long double high =
        (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
    const long double q = r + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * high);
    const int j = int(k & 31);
    const long double t = static_cast<long double>(kPow2[j].hi) + kPow2[j].lo;
    // 2^(k >> 5), |k >> 5| <= 1010, as a double from its bits.
    const std::uint64_t pbits = std::uint64_t((k >> 5) + 1023) << 52;
    double p;
    std::memcpy(&p, &pbits, 8);
    return (t + t * q) * p;
}

}  // namespace fastexp

inline Real FastExp(Real x) {
    if constexpr (Build::kExtended) return fastexp::ExtendedExp(x);
    else return std::exp(x);
}

}  // namespace SPICE_NS
