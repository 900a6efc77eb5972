// The dual number of the level-2 and level-3 drain currents: a value with its derivatives
// with respect to vgs (g), vds (d) and vbs (b). Each operation forms every component as the
// general dual number (Dual<Real, 3>) does, to the bit: the same operations in the same order.
//
// The value and the slope in vbs are scalars; the slopes in vgs and vds are one pair of
// lanes, in one SSE2 register in the double build, so that the evaluation keeps more of its
// numbers in registers. The value stays off the lanes: the chain of values (divisions and
// roots among them) decides how long an evaluation takes, and the slopes follow off it.
#pragma once

#include "spice/precision.h"
#include "spice/dev/devsup/lanes.h"

#include <cmath>

namespace SPICE_NS {

struct MOSdual {
    Real v = 0.0;
    Lanes gd = Lanes::Set(0.0, 0.0);
    Real b = 0.0;
    MOSdual() = default;
    MOSdual(Real value) : v(value) {}  // a constant
    MOSdual(Real value, Real dg, Real dd, Real db) : v(value), gd(Lanes::Set(dg, dd)), b(db) {}
    MOSdual(Real value, Lanes slopes, Real db) : v(value), gd(slopes), b(db) {}

    Real g() const { return gd.Lo(); }
    Real d() const { return gd.Hi(); }

    // f(v) with the derivative f'(v).
    MOSdual chain(Real f, Real df) const { return MOSdual(f, Lanes::Splat(df) * gd, df * b); }
};

inline MOSdual operator-(const MOSdual& a) { return MOSdual(-a.v, -a.gd, -a.b); }
inline MOSdual operator+(const MOSdual& a, const MOSdual& b) {
    return MOSdual(a.v + b.v, a.gd + b.gd, a.b + b.b);
}
inline MOSdual operator-(const MOSdual& a, const MOSdual& b) {
    return MOSdual(a.v - b.v, a.gd - b.gd, a.b - b.b);
}
inline MOSdual operator*(const MOSdual& a, const MOSdual& b) {
    return MOSdual(a.v * b.v, a.gd * Lanes::Splat(b.v) + Lanes::Splat(a.v) * b.gd,
                   a.b * b.v + a.v * b.b);
}
// q = a.v / b.v as a.v (1 / b.v); each slope (a.x - q b.x) / b.v the same way.
inline MOSdual operator/(const MOSdual& a, const MOSdual& b) {
    const Real inv = 1.0 / b.v;
    const Real q = a.v * inv;
    return MOSdual(q, (a.gd - Lanes::Splat(q) * b.gd) * Lanes::Splat(inv),
                   (a.b - q * b.b) * inv);
}
inline MOSdual operator+(const MOSdual& a, Real s) { return MOSdual(a.v + s, a.gd, a.b); }
inline MOSdual operator+(Real s, const MOSdual& a) { return MOSdual(a.v + s, a.gd, a.b); }
inline MOSdual operator-(const MOSdual& a, Real s) { return MOSdual(a.v - s, a.gd, a.b); }
inline MOSdual operator-(Real s, const MOSdual& a) { return MOSdual(-a.v + s, -a.gd, -a.b); }
inline MOSdual operator*(const MOSdual& a, Real s) {
    return MOSdual(a.v * s, a.gd * Lanes::Splat(s), a.b * s);
}
inline MOSdual operator*(Real s, const MOSdual& a) { return a * s; }
inline MOSdual operator/(const MOSdual& a, Real s) { return a * (1.0 / s); }
inline MOSdual operator/(Real s, const MOSdual& b) {
    const Real inv = 1.0 / b.v;
    return b.chain(s * inv, -s * inv * inv);
}

inline bool operator<(const MOSdual& a, const MOSdual& b) { return a.v < b.v; }
inline bool operator<=(const MOSdual& a, const MOSdual& b) { return a.v <= b.v; }
inline bool operator>(const MOSdual& a, const MOSdual& b) { return a.v > b.v; }
inline bool operator>=(const MOSdual& a, const MOSdual& b) { return a.v >= b.v; }
inline bool operator<(const MOSdual& a, Real s) { return a.v < s; }
inline bool operator<=(const MOSdual& a, Real s) { return a.v <= s; }
inline bool operator>(const MOSdual& a, Real s) { return a.v > s; }
inline bool operator>=(const MOSdual& a, Real s) { return a.v >= s; }
inline bool operator==(const MOSdual& a, Real s) { return a.v == s; }
inline bool operator!=(const MOSdual& a, Real s) { return a.v != s; }

// The operand chosen, component by component: a choice of the whole operand by reference
// would keep both in memory.
inline MOSdual Pick(bool second, const MOSdual& a, const MOSdual& b) {
    return MOSdual(second ? b.v : a.v, second ? b.gd : a.gd, second ? b.b : a.b);
}
inline MOSdual Min(const MOSdual& a, const MOSdual& b) { return Pick(b < a, a, b); }
inline MOSdual Max(const MOSdual& a, const MOSdual& b) { return Pick(a < b, a, b); }

// A dual number kept in memory as four numbers: its value and its slopes in vgs, vds, vbs.
inline MOSdual MOSdualLoad(const Real* k) { return MOSdual(k[0], k[1], k[2], k[3]); }
inline void MOSdualStore(const MOSdual& x, Real* k) {
    k[0] = x.v;
    k[1] = x.g();
    k[2] = x.d();
    k[3] = x.b;
}

// The roots, exponentials and logarithms in the precision of Real.
inline MOSdual sqrt(const MOSdual& a) {
    const Real r = std::sqrt(a.v);
    return a.chain(r, 0.5 / r);
}
inline MOSdual exp(const MOSdual& a) {
    const Real e = std::exp(a.v);
    return a.chain(e, e);
}
inline MOSdual log(const MOSdual& a) { return a.chain(std::log(a.v), 1.0 / a.v); }

}  // namespace SPICE_NS
