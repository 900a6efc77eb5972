// The repeatable random numbers behind rand(), random() and white(), in netlists and in plot
// expressions alike: a fixed pad of uniformly distributed bytes, folded over the digits of the
// argument in the base of the pad's size. Nothing here depends on the precision of a run.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace randpad {

constexpr int kSize = 2593;
constexpr uint64_t kSizeSquared = uint64_t(kSize) * kSize;
constexpr uint64_t kSizeCubed = kSizeSquared * kSize;
constexpr uint64_t kSizeFourth = kSizeCubed * kSize;
constexpr uint64_t kSizeFifth = kSizeFourth * kSize;
static_assert(kSizeFifth / kSizeFourth == uint64_t(kSize), "the fifth power fits in 64 bits");

// A fixed table of uniformly distributed bytes (splitmix64 from a fixed seed).
constexpr std::array<unsigned char, kSize> MakePad() {
    std::array<unsigned char, kSize> pad{};
    uint64_t s = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < kSize; ++i) {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        pad[i] = static_cast<unsigned char>(z >> 56);
    }
    return pad;
}

inline constexpr std::array<unsigned char, kSize> kPad = MakePad();

// Swaps neighbouring bits.
inline unsigned char Twiddle(unsigned char b) {
    return static_cast<unsigned char>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

// Reverses the bits within each nibble.
inline unsigned char Twiddle2(unsigned char b) {
    auto rev4 = [](unsigned v) {
        return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
    };
    return static_cast<unsigned char>((rev4(b >> 4) << 4) | rev4(b & 15));
}

inline void PadBytes(uint64_t m, unsigned char out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = kPad[(m + k) % kSize];
}

inline unsigned char Rotl(unsigned char b, int s) {
    return static_cast<unsigned char>((b << s) | (b >> (8 - s)));
}

// The 32 random bits of a nonzero index: the pad bytes at the index, mixed with those at each
// distinct quotient of the index by the powers of the pad's size.
inline uint32_t Fold(uint64_t n) {
    uint64_t q1 = n / kSize, q2 = n / kSizeSquared, q3 = n / kSizeCubed, q4 = n / kSizeFourth,
             q5 = n / kSizeFifth;
    unsigned char b[4], t[4];
    PadBytes(n, b);
    if (q1 != n) {
        PadBytes(q1, t);
        for (int k = 0; k < 4; ++k) b[k] ^= Rotl(t[k], 1);
    }
    if (q2 != n && q2 != q1) {
        PadBytes(q2, t);
        for (int k = 0; k < 4; ++k) b[k] ^= Rotl(t[k], 2);
    }
    if (q3 != n && q3 != q1 && q3 != q2) {
        PadBytes(q3, t);
        for (int k = 0; k < 4; ++k) b[k] ^= Rotl(t[k], 3);
    }
    if (q4 != n && q4 != q1 && q4 != q2 && q4 != q3) {
        PadBytes(q4, t);
        for (int k = 0; k < 4; ++k) b[k] ^= Twiddle(t[k]);
    }
    if (q5 != n && q5 != q1 && q5 != q2 && q5 != q3 && q5 != q4) {
        PadBytes(q5, t);
        for (int k = 0; k < 4; ++k) b[k] ^= Twiddle2(t[k]);
    }
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) {
        unsigned char s = static_cast<unsigned char>((b[k] << 4) | (b[k] >> 4));
        u = (u << 8) | s;
    }
    return u;
}

// The cubic between the random values at two neighbouring integers, flat at both ends.
// T is the scalar of the caller; rand is its rand().
template <class T, class Rand>
T SmoothStep(T x, T n, T f, T halfWidth, Rand rand) {
    T k = f > 0.0 ? n + 1.0 : n - 1.0;
    T m = (n + k) / 2.0;
    T t = x - m;
    T h = t <= 0.0 ? halfWidth : -halfWidth;
    T a = rand(n), b = rand(k);
    T D = (b - a) / 2.0;
    return (a + b) / 2.0 + D * t * (1.5 / h - 0.5 * t * t / (h * h * h));
}

// white(): the random value of the nearest integer less a half, joined smoothly between
// integers. round and rand are the caller's round() and rand().
template <class T, class Round, class Rand>
T White(T x, Round round, Rand rand) {
    T n = round(x);
    T f = x - n;
    if (f == 0.0) return rand(n) - 0.5;
    return SmoothStep<T>(x, n, f, 0.5, rand) - 0.5;
}

// random(): the random value of the nearest integer, flat for an eighth either side of it
// and joined smoothly between.
template <class T, class Round, class Rand>
T Random(T x, Round round, Rand rand) {
    constexpr T kHalfLevelFrac = 0.125;
    T n = round(x);
    T f = x - n;
    if (std::fabs(f) <= kHalfLevelFrac) return rand(n);
    return SmoothStep<T>(x, n, f, 0.5 - kHalfLevelFrac, rand);
}

}  // namespace randpad
