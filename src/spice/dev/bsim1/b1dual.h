// The dual numbers both BSIM evaluations run on: the value and its derivatives in (vds, vbs,
// vgs) of the orientation with vds >= 0, and the charges' derivatives against the bulk.
#pragma once

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/bsim4/bsim4dual.h"

#include <cmath>

namespace SPICE_NS {

using B1dual = Dual<Real, 3>;
enum { kB1vds = 0, kB1vbs = 1, kB1vgs = 2 };

// max and min against a constant: where the constant wins, its derivatives are 0.
inline B1dual B1max(const B1dual& a, Real b) { return a.v > b ? a : B1dual(b); }
inline B1dual B1min(const B1dual& a, Real b) { return a.v < b ? a : B1dual(b); }

// A quantity of the body bias alone: its value and its slope in vbs. Each operation forms
// value and slope by the same operations in the same order as the full dual does on its vbs
// slot, so that a bulk quantity widened where it meets the drain or gate voltage is the full
// dual's own to the bit, and the two slopes that are 0 cost nothing until then.
struct B1bulk {
    Real v, d;
};

inline B1dual B1wide(const B1bulk& a) {
    B1dual r(a.v);
#if CORVENA_SSE2_LANES
    static_assert(kB1vbs == 1 && B1dual::kOff == kB1vgs, "vds and vbs share the lanes");
    r.d.p = Lanes::Set(0.0, a.d);
#else
    r.d[kB1vbs] = a.d;
#endif
    return r;
}

inline B1bulk operator-(const B1bulk& a) { return {-a.v, -a.d}; }
inline B1bulk operator+(const B1bulk& a, const B1bulk& b) { return {a.v + b.v, a.d + b.d}; }
inline B1bulk operator-(const B1bulk& a, const B1bulk& b) { return {a.v - b.v, a.d - b.d}; }
inline B1bulk operator*(const B1bulk& a, const B1bulk& b) {
    return {a.v * b.v, a.d * b.v + a.v * b.d};
}
inline B1bulk operator/(const B1bulk& a, const B1bulk& b) {
    const Real inv = 1.0 / b.v;
    const Real q = a.v * inv;
    return {q, (a.d - q * b.d) * inv};
}
inline B1bulk operator+(const B1bulk& a, Real b) { return {a.v + b, a.d}; }
inline B1bulk operator+(Real a, const B1bulk& b) { return {b.v + a, b.d}; }
inline B1bulk operator-(const B1bulk& a, Real b) { return {a.v - b, a.d}; }
inline B1bulk operator-(Real a, const B1bulk& b) { return {-b.v + a, -b.d}; }
inline B1bulk operator*(const B1bulk& a, Real b) { return {a.v * b, a.d * b}; }
inline B1bulk operator*(Real a, const B1bulk& b) { return {b.v * a, b.d * a}; }
inline B1bulk operator/(const B1bulk& a, Real b) { return a * (1.0 / b); }
inline B1bulk operator/(Real a, const B1bulk& b) {
    const Real inv = 1.0 / b.v;
    return {a * inv, -a * inv * inv * b.d};
}
inline B1bulk sqrt(const B1bulk& a) {
    const Real r = std::sqrt(a.v);
    return {r, Real(0.5) / r * a.d};
}
inline B1bulk B1max(const B1bulk& a, Real b) { return a.v > b ? a : B1bulk{b, 0.0}; }

// A bulk quantity meeting a full dual: widened, then the full dual's operation.
inline B1dual operator+(const B1bulk& a, const B1dual& b) { return B1wide(a) + b; }
inline B1dual operator+(const B1dual& a, const B1bulk& b) { return a + B1wide(b); }
inline B1dual operator-(const B1bulk& a, const B1dual& b) { return B1wide(a) - b; }
inline B1dual operator-(const B1dual& a, const B1bulk& b) { return a - B1wide(b); }
inline B1dual operator*(const B1bulk& a, const B1dual& b) { return B1wide(a) * b; }
inline B1dual operator*(const B1dual& a, const B1bulk& b) { return a * B1wide(b); }
inline B1dual operator/(const B1bulk& a, const B1dual& b) { return B1wide(a) / b; }
inline B1dual operator/(const B1dual& a, const B1bulk& b) { return a / B1wide(b); }

// An evaluation without charges: the charges and their derivatives are 0.
inline void B1noCharges(sB1eval& o) {
    o.qgate = o.qbulk = o.qdrain = 0.0;
    o.cggb = o.cgdb = o.cgsb = o.cbgb = o.cbdb = o.cbsb = o.cdgb = o.cddb = o.cdsb = 0.0;
}

// The three charges and their nine derivatives against the bulk: d/dvg = d/dvgs,
// d/dvd = d/dvds, d/dvs = -(the sum of all three).
inline void B1setCharges(sB1eval& o, const B1dual& qg, const B1dual& qb, const B1dual& qd) {
    auto against = [](const B1dual& q, Real* cg, Real* cd, Real* cs) {
        *cg = q.d[kB1vgs];
        *cd = q.d[kB1vds];
        *cs = -(q.d[kB1vgs] + q.d[kB1vds] + q.d[kB1vbs]);
    };
    o.qgate = qg.v;
    o.qbulk = qb.v;
    o.qdrain = qd.v;
    against(qg, &o.cggb, &o.cgdb, &o.cgsb);
    against(qb, &o.cbgb, &o.cbdb, &o.cbsb);
    against(qd, &o.cdgb, &o.cddb, &o.cdsb);
}

}  // namespace SPICE_NS
