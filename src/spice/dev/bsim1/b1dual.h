// The dual numbers both BSIM evaluations run on: the value and its derivatives in (vds, vbs,
// vgs) of the orientation with vds >= 0, and the charges' derivatives against the bulk.
#pragma once

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/bsim4/bsim4dual.h"

namespace SPICE_NS {

using B1dual = Dual<Real, 3>;
enum { kB1vds = 0, kB1vbs = 1, kB1vgs = 2 };

// max and min against a constant: where the constant wins, its derivatives are 0.
inline B1dual B1max(const B1dual& a, Real b) { return a.v > b ? a : B1dual(b); }
inline B1dual B1min(const B1dual& a, Real b) { return a.v < b ? a : B1dual(b); }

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
