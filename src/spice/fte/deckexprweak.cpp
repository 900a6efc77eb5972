// Stand-ins for the repeatable random functions of the behavioral expressions.
//
// Weak: the expression-function file's own definitions (built on its fixed pad of random
// bytes) replace these at link time. Until then rand and random in deck expressions are
// still repeatable functions of the integer part of their argument with the same ranges and
// the same shape, only not the same numbers.
#include "spice/precision.h"

#include "spice/fte/deckexpr.h"

#include <cmath>
#include <cstdint>

namespace SPICE_NS {

namespace {

// splitmix64 finaliser: a well-mixed 64-bit hash of n.
uint64_t Mix(uint64_t n) {
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

Real RoundHalfAway(Real x) { return x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

}  // namespace

// In [0, 1), depending only on the integer part of x; rand(0) is 0.5.
__attribute__((weak)) Real PTrand(Real x) {
    if (x < 0.0) x -= 0.5;
    uint64_t n = (x > -9.2e18 && x < 9.2e18) ? uint64_t(int64_t(x)) : 0;
    if (n == 0) return 0.5;
    return Real(uint32_t(Mix(n) >> 32)) * 2.3283064365386963e-10;
}

// A staircase of PTrand values with smooth cubic steps between the integers.
__attribute__((weak)) Real PTrandom(Real x) {
    Real n = RoundHalfAway(x);
    Real f = x - n;
    if (std::fabs(f) <= 0.125) return PTrand(n);
    Real k = f > 0.0 ? n + 1.0 : n - 1.0;
    Real m = (n + k) / 2.0;
    Real t = x - m;
    Real h = t <= 0.0 ? 0.375 : -0.375;
    Real a = PTrand(n), b = PTrand(k);
    Real d = (b - a) / 2.0;
    return (a + b) / 2.0 + d * t * (1.5 / h - 0.5 * t * t / (h * h * h));
}

}  // namespace SPICE_NS
