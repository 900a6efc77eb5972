// The HiSIM-HV load: biases by analysis mode, limiting, orientation, the evaluation, and
// every current and charge of the device linearised over the node variables (a dual number
// of the fourteen node roles), integrated and stamped.
#include "spice/precision.h"

#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/hisimhv/hsmhveval.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace SPICE_NS {

namespace {

using hsmhv::C;
using hsmhv::D;

// The load-frame biases (type-signed node differences; the temperature rise as it is).
struct sLoadBias {
    Real vds, vgs, vbs, vges, vdbd, vsbs, vsubs, vdse, vgse, vbse, deltemp, qiNqs, qbNqs;
};

// The node-role value of a node number; a missing node (number below 1) reads 0.
Real NodeValue(const Real* x, int node) { return node > 0 ? x[node] : 0.0; }

// The variables of the load: each the (type-signed) difference of two node roles, or the
// temperature rise alone.
enum : int {
    kLvds, kLvgs, kLvbs, kLvdbd, kLvsbs, kLvsubs, kLvdse, kLvgse, kLvbse, kLdt, kLvdd, kLvss,
    kLvgg, kLvbpb, kLvbpdb, kLvbpsb, kLqi, kLqb, kLvars,
};
constexpr signed char kPlus[kLvars] = {HVn_dP, HVn_gP, HVn_bP, HVn_db, HVn_sb, HVn_sub,
                                       HVn_d, HVn_gP, HVn_bP, HVn_temp, HVn_d, HVn_s,
                                       HVn_g, HVn_bP, HVn_bP, HVn_bP, HVn_qi, HVn_qb};
constexpr signed char kMinus[kLvars] = {HVn_sP, HVn_sP, HVn_sP, HVn_d, HVn_s, HVn_s,
                                        HVn_s, HVn_s, HVn_s, -1, HVn_dP, HVn_sP,
                                        HVn_gP, HVn_b, HVn_db, HVn_sb, -1, -1};
using L = Dual<Real, kLvars>;
static_assert(sizeof(sHSMHVinstance::convV) == kLvars * sizeof(Real), "the convergence test's table");

// The rows of each terminal's current (drain, gate, source, bulk): the terminal's own and
// those of its internal nodes, which count where they are the terminal's node.
constexpr int kTerminalRows[4][5] = {{HVn_d, HVn_dP, -1},
                                     {HVn_g, HVn_gP, -1},
                                     {HVn_s, HVn_sP, -1},
                                     {HVn_b, HVn_bP, HVn_db, HVn_sb, -1}};

// Clears n values (n even) by plain stores: the compiler forms a clearing of this size with a
// string store, which costs more to start than these few stores take.
template <int... I>
void ZeroPairs(Real* p, std::integer_sequence<int, I...>) {
#if CORVENA_SSE2_LANES
    (_mm_storeu_pd(p + 2 * I, _mm_setzero_pd()), ...);
#else
    ((p[2 * I] = 0.0, p[2 * I + 1] = 0.0), ...);
#endif
}
template <int N>
void Zero(Real* p) {
    static_assert(N % 2 == 0);
    ZeroPairs(p, std::make_integer_sequence<int, N / 2>{});
}

// A constant, and the load variable k at x, formed with those stores.
L Constant(Real x) {
    L r{DualUnset{}};
    r.v = x;
    Zero<kLvars>(r.d);
    return r;
}
L Variable(Real x, int k) {
    L r = Constant(x);
    r.d[k] = 1.0;
    return r;
}

// Currents (or charges) out of each node role, linearised over the load variables.
struct sTables {
    Real g[kHVnodes][kLvars];
    Real f[kHVnodes];
    Real mag[kHVnodes];  // the sum of the magnitudes of the currents in f
    // The rows something reads in this load; the others take no additions.
    bool live[kHVnodes];
    void Clear() {
        std::memset(this, 0, sizeof *this);
        std::fill(live, live + kHVnodes, true);
    }
    // The values and the rows of the roles in `rows` cleared, the other rows left as they are.
    void ClearLive(const bool rows[kHVnodes]) { ClearLive(rows, rows); }
    // The same with only the rows in `cleared` cleared: the others in `rows` are written
    // whole before anything reads them.
    void ClearLive(const bool rows[kHVnodes], const bool cleared[kHVnodes]) {
        Zero<kHVnodes>(f);
        Zero<kHVnodes>(mag);
        std::memcpy(live, rows, sizeof live);
        for (int a = 0; a < kHVnodes; a++)
            if (cleared[a]) Zero<kLvars>(g[a]);
    }
    // A current from role a through the device to role b (b < 0: to nowhere).
    void Flow(const L& i, int a, int b) {
        f[a] += i.v;
        mag[a] += std::fabs(i.v);
        if (live[a])
            for (int k = 0; k < kLvars; k++) g[a][k] += i.d[k];
        if (b < 0) return;
        f[b] -= i.v;
        mag[b] += std::fabs(i.v);
        if (live[b])
            for (int k = 0; k < kLvars; k++) g[b][k] -= i.d[k];
    }
    // The same for a current the map formed (zero by every load variable it does not reach,
    // so only the variables it reaches are added).
    void FlowMapped(const L& i, int a, int b) {
        static constexpr int kReached[] = {kLvds, kLvgs, kLvbs, kLvsubs, kLvdse, kLvgse, kLvbse, kLdt};
        f[a] += i.v;
        mag[a] += std::fabs(i.v);
        if (live[a])
            for (int k : kReached) g[a][k] += i.d[k];
        f[b] -= i.v;
        mag[b] += std::fabs(i.v);
        if (live[b])
            for (int k : kReached) g[b][k] -= i.d[k];
    }
    // The same for a current that only the load variables k and the temperature rise reach.
    void FlowAt(const L& i, int k, int a, int b) {
        f[a] += i.v;
        mag[a] += std::fabs(i.v);
        mag[b] += std::fabs(i.v);
        if (live[a]) {
            g[a][k] += i.d[k];
            g[a][kLdt] += i.d[kLdt];
        }
        f[b] -= i.v;
        if (live[b]) {
            g[b][k] -= i.d[k];
            g[b][kLdt] -= i.d[kLdt];
        }
    }
    // The node-role Jacobian of row a, every column in one pass over the load variables
    // (each column's terms are added in the order of the variables). The pass is unrolled
    // over the constant role tables, so every column is a fixed place the compiler may keep
    // in a register.
    void Row(int a, Real out[kHVnodes]) const {
        RowOf(g[a], out, std::make_integer_sequence<int, kLvars>{});
    }
    template <int... K>
    static void RowOf(const Real* gk, Real out[kHVnodes], std::integer_sequence<int, K...>) {
        for (int n = 0; n < kHVnodes; n++) out[n] = 0.0;
        ((out[kPlus[K]] += gk[K], Minus<K>(gk, out)), ...);
    }
    template <int K>
    static void Minus(const Real* gk, Real out[kHVnodes]) {
        if constexpr (kMinus[K] >= 0) out[kMinus[K]] -= gk[K];
    }
};

// The slopes (dg r_n) v + 0 of a series resistor's current for a slope r_n of its resistance
// (the +0 keeps a zero +0, as the sum with the conductance times 0 did).
L SeriesSlopes(const L& r, Real dg, Real v) {
    L out{DualUnset{}};
#if CORVENA_SSE2_LANES
    const __m128d a = _mm_set1_pd(dg), b = _mm_set1_pd(v), z = _mm_setzero_pd();
    for (int n = 0; n < kLvars; n += 2)
        _mm_store_pd(out.d + n, _mm_add_pd(_mm_mul_pd(_mm_mul_pd(a, _mm_load_pd(r.d + n)), b), z));
#else
    for (int n = 0; n < kLvars; n++) out.d[n] = (dg * r.d[n]) * v + 0.0;
#endif
    return out;
}

// The two tables of the load, kept from one load to the next. A load clears what something
// reads: every value, the rows of the roles with a node (the stamps and the right-hand side),
// the rows the convergence test reads, and in the small-signal pass every row. The other rows
// (roles on ground or left out) take their additions unread.
struct sLoadTables {
    sTables dc, dyn;
};
thread_local sLoadTables gLoadTables;

// The load variables of each node-role column, in the order of the variables, each with its
// sign (+1 where the role is the variable's plus side, -1 where it is its minus side). A
// column of a row is the signed sum of these entries of the row, from zero: the sum of
// Row's additions and subtractions for that column, in the same order (adding a term times
// -1 rounds as subtracting it).
struct sColumnTerms {
    int count;
    signed char var[kLvars];
    Real sign[kLvars];
};
constexpr sColumnTerms ColumnTermsOf(int n) {
    sColumnTerms t{};
    for (int k = 0; k < kLvars; k++) {
        if (kPlus[k] == n) {
            t.var[t.count] = static_cast<signed char>(k);
            t.sign[t.count++] = 1.0;
        } else if (kMinus[k] == n) {
            t.var[t.count] = static_cast<signed char>(k);
            t.sign[t.count++] = -1.0;
        }
    }
    return t;
}
template <int... N>
constexpr std::array<sColumnTerms, kHVnodes> ColumnTables(std::integer_sequence<int, N...>) {
    return {ColumnTermsOf(N)...};
}
constexpr std::array<sColumnTerms, kHVnodes> kColumns =
    ColumnTables(std::make_integer_sequence<int, kHVnodes>{});

// Column n of a row of each table, as above, with the terms unrolled: a term of sign -1 is
// subtracted (x + (-1) * g and x - g round alike).
template <int N, int... I>
void ColumnPairOf(const Real* gs, const Real* gq, Real& cs, Real& cq,
                  std::integer_sequence<int, I...>) {
    constexpr sColumnTerms t = kColumns[N];
    Real a = 0.0, b = 0.0;
    ((a = t.sign[I] > 0.0 ? a + gs[t.var[I]] : a - gs[t.var[I]],
      b = t.sign[I] > 0.0 ? b + gq[t.var[I]] : b - gq[t.var[I]]),
     ...);
    cs = a;
    cq = b;
}
template <int N>
void ColumnPair(const Real* gs, const Real* gq, Real& cs, Real& cq) {
    ColumnPairOf<N>(gs, gq, cs, cq, std::make_integer_sequence<int, kColumns[N].count>{});
}
// Column col of a row of each table: a switch, so that each column's sums are inlined (and
// the two sums stay in registers).
[[gnu::always_inline]] inline void ColumnPairAt(int col, const Real* gs, const Real* gq, Real& cs, Real& cq) {
    static_assert(kHVnodes == 14);
    switch (col) {
    case 0: return ColumnPair<0>(gs, gq, cs, cq);
    case 1: return ColumnPair<1>(gs, gq, cs, cq);
    case 2: return ColumnPair<2>(gs, gq, cs, cq);
    case 3: return ColumnPair<3>(gs, gq, cs, cq);
    case 4: return ColumnPair<4>(gs, gq, cs, cq);
    case 5: return ColumnPair<5>(gs, gq, cs, cq);
    case 6: return ColumnPair<6>(gs, gq, cs, cq);
    case 7: return ColumnPair<7>(gs, gq, cs, cq);
    case 8: return ColumnPair<8>(gs, gq, cs, cq);
    case 9: return ColumnPair<9>(gs, gq, cs, cq);
    case 10: return ColumnPair<10>(gs, gq, cs, cq);
    case 11: return ColumnPair<11>(gs, gq, cs, cq);
    case 12: return ColumnPair<12>(gs, gq, cs, cq);
    default: return ColumnPair<13>(gs, gq, cs, cq);
    }
}

// Maps the evaluation's variables (oriented frame) onto the load variables. In normal mode
// each variable is its own load variable; in reverse mode vds' = -vds, vgs' = vgs - vds,
// vbs' = vbs - vds, and the same for the external three. Each load variable's derivative is
// formed by adding its terms in the order of the evaluation's variables, from zero; the load
// variables no evaluation variable reaches stay zero.
struct sMap {
    bool forward;
    L operator()(const D& x) const { return Scaled<true>(x, 1.0, false); }
    L operator()(const C& x) const { return Scaled<false>(x, 1.0, false); }
    // The mapped dual times f, each component rounded as the product of the mapped one
    // with f (every component is written once, so none is reloaded before it is complete).
    L operator()(const D& x, Real f) const { return Scaled<true>(x, f, true); }
    L operator()(const C& x, Real f) const { return Scaled<false>(x, f, true); }

private:
    // The load variables no evaluation variable reaches are zero (the product of a zero
    // with f would differ at most in the sign of the zero, which no sum of the load keeps).
    // A channel quantity (no slopes by the external voltages) maps each of those slopes as
    // the zero it is: each sum that forms them gives +0.
    template <bool kExternal, class X>
    L Scaled(const X& x, Real f, bool scale) const {
        using namespace hsmhv;
        const Real* a = x.d;
        auto ext = [&](int k) { return kExternal ? a[k] : 0.0; };
        L r{DualUnset{}};
        auto set = [&](int k, Real t) { r.d[k] = scale ? t * f : t; };
        r.v = scale ? x.v * f : x.v;
        if (forward) {
            set(kLvds, 0.0 + a[kVds]);
            set(kLvdse, 0.0 + ext(kVdse));
        } else {
            set(kLvds, ((0.0 - a[kVbs]) - a[kVds]) - a[kVgs]);
            set(kLvdse, ((0.0 - ext(kVdse)) - ext(kVgse)) - ext(kVbse));
        }
        set(kLvgs, 0.0 + a[kVgs]);
        set(kLvbs, 0.0 + a[kVbs]);
        set(kLvgse, 0.0 + ext(kVgse));
        set(kLvbse, 0.0 + ext(kVbse));
        set(kLdt, 0.0 + a[kT]);
        set(kLvsubs, 0.0 + ext(kVsubs));
        r.d[kLvdbd] = r.d[kLvsbs] = 0.0;
        static_assert(kLvdd + 7 == kLqb && kLqb + 1 == kLvars);
        for (int k = kLvdd; k < kLvars; k++) r.d[k] = 0.0;
        return r;
    }
};

// Biases of the instance by analysis mode; false when they count as not converged.
bool Biases(const sHSMHVmodel* m, sHSMHVinstance* h, sCKTcircuit* ckt, sLoadBias& b) {
    const long mode = ckt->CKTmode;
    const int st = h->GENstate, type = m->type;
    Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    const Real* s2 = ckt->CKTstates[2];
    const bool sub = h->subNode() > 0, heat = h->tempNode() > 0, nqs = m->conqs != 0;
    auto fromStates = [&](const Real* s) {
        b.vbs = s[st + HVvbs];
        b.vgs = s[st + HVvgs];
        b.vds = s[st + HVvds];
        b.vges = s[st + HVvges];
        b.vdbd = s[st + HVvdbd];
        b.vsbs = s[st + HVvsbs];
        b.vdse = s[st + HVvdse];
        b.vgse = s[st + HVvgse];
        b.vbse = s[st + HVvbse];
        b.vsubs = sub ? s[st + HVvsubs] : 0.0;
        b.deltemp = heat ? s[st + HVdeltemp] : 0.0;
        b.qiNqs = nqs ? s[st + HVqiNqs] : 0.0;
        b.qbNqs = nqs ? s[st + HVqbNqs] : 0.0;
    };
    if (mode & INITSMSIG) {
        fromStates(s0);
        return false;
    }
    if (mode & INITTRAN) {
        fromStates(s1);
        return false;
    }
    if ((mode & INITJCT) && !h->off) {
        b = sLoadBias{};
        b.vds = type * h->icVDS;
        b.vgs = b.vges = type * h->icVGS;
        b.vbs = b.vsbs = type * h->icVBS;
        if (b.vds == 0.0 && b.vgs == 0.0 && b.vbs == 0.0 &&
            ((mode & (MODETRAN | MODEAC | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
            b.vbs = b.vdbd = b.vsbs = 0.0;
            b.vgs = b.vges = 0.1;
            b.vds = 0.1;
        }
        b.vdse = b.vds;
        b.vgse = b.vgs;
        b.vbse = b.vbs;
        return false;
    }
    if ((mode & (INITJCT | INITFIX)) && h->off) {
        b = sLoadBias{};
        return false;
    }
    if (mode & INITPRED) {
        const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
        for (int k : {HVvbs, HVvgs, HVvds, HVvdbd, HVvsbs, HVvges, HVvdse, HVvgse, HVvbse})
            s0[st + k] = s1[st + k];
        if (heat) s0[st + HVdeltemp] = s1[st + HVdeltemp];
        if (nqs)
            for (int k : {HVqiNqs, HVqbNqs}) s0[st + k] = s1[st + k];
        s0[st + HVvbd] = s1[st + HVvbs] - s1[st + HVvds];
        s0[st + HVvdbs] = s1[st + HVvdbd] + s1[st + HVvds];
        auto pred = [&](int k) { return (1.0 + xfact) * s1[st + k] - xfact * s2[st + k]; };
        b.vbs = pred(HVvbs);
        b.vgs = pred(HVvgs);
        b.vds = pred(HVvds);
        b.vges = pred(HVvges);
        b.vdbd = pred(HVvdbd);
        b.vsbs = pred(HVvsbs);
        b.vdse = pred(HVvdse);
        b.vgse = pred(HVvgse);
        b.vbse = pred(HVvbse);
        b.vsubs = sub ? pred(HVvsubs) : 0.0;
        b.deltemp = heat ? pred(HVdeltemp) : 0.0;
        b.qiNqs = nqs ? pred(HVqiNqs) : 0.0;
        b.qbNqs = nqs ? pred(HVqbNqs) : 0.0;
    } else {
        const int* nd = h->roleNode;
        const Real* x = ckt->CKTrhsOld;
        auto v = [&](int r) { return NodeValue(x, nd[r]); };
        const Real sp = v(HVn_sP), s = v(HVn_s), d = v(HVn_d);
        b.vds = type * (v(HVn_dP) - sp);
        b.vgs = type * (v(HVn_gP) - sp);
        b.vbs = type * (v(HVn_bP) - sp);
        b.vges = type * (v(HVn_g) - sp);
        b.vdbd = type * (v(HVn_db) - d);
        b.vsbs = type * (v(HVn_sb) - s);
        b.vsubs = sub ? type * (v(HVn_sub) - s) : 0.0;
        b.vdse = type * (d - s);
        b.vgse = type * (v(HVn_gP) - s);
        b.vbse = type * (v(HVn_bP) - s);
        b.deltemp = heat ? v(HVn_temp) : 0.0;
        b.qiNqs = nqs ? v(HVn_qi) : 0.0;
        b.qbNqs = nqs ? v(HVn_qb) : 0.0;
    }

    // Newton-step limiting against the values of the last pass.
    signed char limited = 0;
    const Real vt = 0.025864952917090102, von = h->von;
    const Real vds0 = s0[st + HVvds];
    Real vgd = b.vgs - b.vds, vbd = b.vbs - b.vds;
    if (vds0 >= 0.0) {
        const Real vgsIn = b.vgs;
        b.vgs = DEVfetlim(b.vgs, s0[st + HVvgs], von, &limited);
        if (b.vgs != vgsIn) b.vds = b.vgs - vgd;
        b.vds = DEVlimvds(b.vds, vds0, &limited);
        if (h->corg == 1) b.vges = DEVfetlim(b.vges, s0[st + HVvges], von, &limited);
    } else {
        const Real vdsIn = b.vds;
        vgd = DEVfetlim(vgd, s0[st + HVvgs] - vds0, von, &limited);
        b.vds = b.vgs - vgd;
        b.vds = -DEVlimvds(-b.vds, -vds0, &limited);
        b.vgs = vgd + b.vds;
        if (h->corg == 1) {
            Real vged = b.vges - vdsIn;
            vged = DEVfetlim(vged, s0[st + HVvges] - vds0, von, &limited);
            b.vges = vged + b.vds;
        }
    }
    if (b.vds >= 0.0) {
        b.vbs = DEVpnjlim(b.vbs, s0[st + HVvbs], vt, m->vcrit, &limited);
        if (h->corbnet) b.vsbs = DEVpnjlim(b.vsbs, s0[st + HVvsbs], vt, m->vcrit, &limited);
    } else {
        vbd = DEVpnjlim(vbd, s0[st + HVvbd], vt, m->vcrit, &limited);
        b.vbs = vbd + b.vds;
        if (h->corbnet) b.vdbd = DEVpnjlim(b.vdbd, s0[st + HVvdbd], vt, m->vcrit, &limited);
    }
    if (heat) {
        const Real t0 = s0[st + HVdeltemp];
        if (b.deltemp > t0 + 1.0) {
            b.deltemp = t0 + 1.0 + std::log10(b.deltemp - t0);
            limited = 1;
        } else if (b.deltemp < t0 - 1.0) {
            b.deltemp = t0 - 1.0 - std::log10(t0 - b.deltemp);
            limited = 1;
        }
    }
    return limited == 0;
}

void StoreBiases(const sHSMHVmodel* m, const sHSMHVinstance* h, Real* s0, const sLoadBias& b) {
    const int st = h->GENstate;
    if (m->conqs) {
        s0[st + HVqiNqs] = b.qiNqs;
        s0[st + HVqbNqs] = b.qbNqs;
    }
    s0[st + HVvbd] = b.vbs - b.vds;
    s0[st + HVvbs] = b.vbs;
    s0[st + HVvgs] = b.vgs;
    s0[st + HVvds] = b.vds;
    s0[st + HVvdbs] = b.vdbd + b.vdse;
    s0[st + HVvdbd] = b.vdbd;
    s0[st + HVvsbs] = b.vsbs;
    s0[st + HVvges] = b.vges;
    s0[st + HVvsubs] = b.vsubs;
    s0[st + HVdeltemp] = b.deltemp;
    s0[st + HVvdse] = b.vdse;
    s0[st + HVvgse] = b.vgse;
    s0[st + HVvbse] = b.vbse;
}

// The extrinsic charges (coadov 1), oriented frame: the overlap, gate-bulk overlap and
// outer fringing parts of the gate, drain, source and bulk charges and of the external drain
// and source nodes.
struct sExtrinsic {
    C qg, qd, qs, qb;
    D qfd, qfs;
};
sExtrinsic ExtrinsicCharges(const sHSMHVmodel* m, const sHSMHVinstance* h, const hsmhv::sEval& e,
                            const hsmhv::sBias& bias) {
    if (m->coadov != 1) return {};
    const D vdse = D::Var(bias.vdse, hsmhv::kVdse), vgse = D::Var(bias.vgse, hsmhv::kVgse);
    const C vgs = C::Var(bias.vgs, hsmhv::kVgs), vbs = C::Var(bias.vbs, hsmhv::kVbs);
    const C qgbo = h->bin.cgbo * h->lgate * (vgs - vbs);
    return {e.qovSimpleS + e.qovSimpleD + qgbo + e.qy - e.qovD - e.qovS,
            e.qbovD - e.qovSimpleD - e.qy,
            e.qbovS - e.qovSimpleS,
            -qgbo + e.qovS + e.qovD - e.qbovS - e.qbovD,
            e.qovDext - (h->cFringe + e.covConstD) * (vgse - vdse),
            e.qovSext - (h->cFringe + e.covConstS) * vgse};
}

// The derivatives of the overlap parts of the gate, drain and bulk charges by Vgs, Vds and
// Vbs, times m, into the instance's overlap set (rows and columns g, d, s, b).
void StoreOverlapCaps(sHSMHVinstance* h, const sExtrinsic& x) {
    const C* rows[4] = {&x.qg, &x.qd, nullptr, &x.qb};
    const int vars[4] = {hsmhv::kVgs, hsmhv::kVds, -1, hsmhv::kVbs};
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (rows[r] && vars[c] >= 0) h->ovlCap[r][c] = h->m * rows[r]->d[vars[c]];
}

// The overlap set with its source row and column closed by charge conservation: first the
// source row from the columns, then the source column from the rows.
void CompleteOverlapCaps(const Real in[4][4], Real out[4][4]) {
    std::copy(&in[0][0], &in[0][0] + 16, &out[0][0]);
    enum { g, d, s, b };
    for (int c : {d, g, b}) out[s][c] = -(out[d][c] + out[g][c] + out[b][c]);
    for (int r : {d, g, b}) out[r][s] = -(out[r][b] + out[r][d] + out[r][g]);
    out[s][s] = -(out[s][g] + out[s][d] + out[s][b]);
}

// The two tables by node role, kept for the small-signal load.
void StoreJacobians(sHSMHVinstance* h, const sTables& dc, const sTables* dyn) {
    for (int r = 0; r < kHVnodes; r++) {
        dc.Row(r, h->dcJacobian[r]);
        if (dyn)
            dyn->Row(r, h->dynJacobian[r]);
        else
            for (int c = 0; c < kHVnodes; c++) h->dynJacobian[r][c] = 0.0;
    }
}

// The derivative of a terminal-frame quantity by the voltage of one node role.
Real ByNode(const L& q, int node) {
    Real s = 0.0;
    for (int k = 0; k < kLvars; k++) {
        if (kPlus[k] == node) s += q.d[k];
        if (kMinus[k] == node) s -= q.d[k];
    }
    return s;
}

// The bias handed to the evaluation, and with info 6 or more the selectors.
void DumpInputs(const sHSMHVmodel* m, const sHSMHVinstance* h, const sLoadBias& b,
                const hsmhv::sBias& eb) {
    QuietSpiceLog("--- variables given to HSMHVevaluate() ----\n");
    QuietSpiceLog("type   = %s\n", m->type > 0 ? "NMOS" : "PMOS");
    QuietSpiceLog("mode   = %s\n", h->mode > 0 ? "NORMAL" : "REVERSE");
    QuietSpiceLog("vbse vbs    = %12.5e %12.5e\n", double(b.vbse), double(eb.vbs));
    QuietSpiceLog("vdse vds    = %12.5e %12.5e\n", double(b.vdse), double(eb.vds));
    QuietSpiceLog("vgse vgs    = %12.5e %12.5e\n", double(b.vgse), double(eb.vgs));
    if (m->info < 6) return;
    const std::pair<const char*, int> flags[] = {
        {"corsrd = %s\n", m->corsrd},   {"coadov = %s\n", m->coadov},   {"coisub = %s\n", m->coisub},
        {"coiigs = %s\n", m->coiigs},   {"cogidl = %s\n", m->cogidl},   {"coovlp = %s\n", m->coovlp},
        {"coovlps = %s\n", m->coovlps}, {"coflick = %s\n", m->coflick}, {"coisti = %s\n", m->coisti},
        {"conqs  = %s\n", m->conqs},    {"cothrml = %s\n", m->cothrml}, {"coign = %s\n", m->coign},
        {"cosym   = %s\n", m->cosym},   {"coselfheat = %s\n", m->coselfheat}};
    for (const auto& [format, v] : flags) QuietSpiceLog(format, v ? "true" : "false");
}

// What the debugging output shows of one evaluation, in the terminal frame.
struct sShown {
    Real ids, gds, gm, gbs;          // the evaluation's current and its derivatives
    Real ovl[4][4];                  // overlap capacitances, rows and columns g, d, s, b
    Real qg, qd, qs;
    Real cgg, cgs, cgd, cbg, cbs, cbd, cdg, cds, cdd;
    Real isub, gbgs, gbds, gbbs;
};

// Set when the first table line (with its header) has been written in this process.
bool gShowHeaderWritten = false;

void ShowPhysVals(const sHSMHVmodel* m, int mode, const sShown& v, bool first, Real vds, Real vgs,
                  Real vbs, Real vgb) {
    auto shown = [&](Real x) { return (std::fabs(x) < 1e-15 ? 0.0 : x) * m->type; };
    vds = shown(vds);
    vgs = shown(vgs);
    vbs = shown(vbs);
    vgb = shown(vgb);
    const Real cgb = -(v.cgg + v.cgs + v.cgd), csg = -(v.cgg + v.cbg + v.cdg);
    // The current from the drain terminal to the source terminal.
    const Real ids = mode * v.ids;
    const Real aIds = std::fabs(v.ids), lg = std::log10(aIds), gmr = v.gm / aIds;
    struct sLine {
        int show;
        const char* header;
        Real x, y;
    };
    const sLine lines[] = {
        {1, "Vds        Ids\n", vds, ids},         {2, "Vgs        Ids\n", vgs, ids},
        {3, "Vgs        log10(|Ids|)\n", vgs, lg}, {4, "log10(|Ids|)    gm/|Ids|\n", lg, gmr},
        {5, "Vds        gds\n", vds, v.gds},       {6, "Vgs        gm\n", vgs, v.gm},
        {7, "Vbs        gbs\n", vbs, v.gbs},       {8, "Vgs        Cgg\n", vgs, v.cgg},
        {9, "Vgs        Cgs\n", vgs, v.cgs},       {10, "Vgs        Cgd\n", vgs, v.cgd},
        {11, "Vgs        Cgb\n", vgs, cgb},        {12, "Vds        Csg\n", vds, csg},
        {13, "Vds        Cdg\n", vds, v.cdg},      {14, "Vds        Cbg\n", vds, v.cbg},
        {15, "Vds        Cgg\n", vds, v.cgg},      {16, "Vds        Cgs\n", vds, v.cgs},
        {17, "Vds        Cgd\n", vds, v.cgd},      {18, "Vds        Cgb\n", vds, cgb},
        {19, "Vgs        Csg\n", vgs, csg},        {20, "Vgs        Cdg\n", vgs, v.cdg},
        {21, "Vgs        Cbg\n", vgs, v.cbg},      {22, "Vgb        Cgb\n", vgb, cgb}};
    if (m->show == 50) {
        if (first)
            QuietSpiceLog("Vgs  Vds  Vbs  Vgb  Ids  log10(|Ids|)  gm/|Ids|  gm  gds  gbs  Cgg  "
                          "Cgs  Cgb  Cgd  Csg  Cbg  Cdg\n");
        QuietSpiceLog("%e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e\n", double(vgs),
                      double(vds), double(vbs), double(vgb), double(ids), double(lg),
                      double(gmr), double(v.gm), double(v.gds), double(v.gbs), double(v.cgg),
                      double(v.cgs), double(cgb), double(v.cgd), double(csg), double(v.cbg),
                      double(v.cdg));
        return;
    }
    for (const sLine& l : lines) {
        if (l.show != m->show) continue;
        if (first) QuietSpiceLog("%s", l.header);
        if (l.show == 4 && v.ids == 0.0)
            QuietSpiceLog("I can't show gm/Ids - log10(Ids), because Ids = 0.\n");
        else
            QuietSpiceLog("%e %e\n", double(l.x), double(l.y));
    }
}

void DumpResults(const sHSMHVinstance* h, const sShown& v, const hsmhv::sEval& e, Real mult,
                 Real gmin, const sLoadBias& b) {
    QuietSpiceLog("--- variables returned from HSMHVevaluate() ----\n");
    auto line = [](const char* label, Real x) { QuietSpiceLog("%-7s= %12.5e\n", label, double(x)); };
    line("von", h->von);
    line("vdsat", h->vdsat);
    line("ids", v.ids);
    line("gds", v.gds);
    line("gm", v.gm);
    line("gmbs", v.gbs);
    const char* ovl[3][3] = {{"cggo", "cgdo", "cgso"}, {"cdgo", "cddo", "cdso"}, {"csgo", "csdo", "csso"}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) line(ovl[r][c], v.ovl[r][c]);
    line("qg", v.qg);
    line("qd", v.qd);
    line("qs", v.qs);
    line("cggb", v.cgg);
    line("cgsb", v.cgs);
    line("cgdb", v.cgd);
    line("cbgb", v.cbg);
    line("cbsb", v.cbs);
    line("cbdb", v.cbd);
    line("cdgb", v.cdg);
    line("cdsb", v.cds);
    line("cddb", v.cdd);
    line("ibd", mult * (e.jd.i + gmin * b.vdbd));
    line("ibs", mult * (e.js.i + gmin * b.vsbs));
    line("gbd", mult * (e.jd.g + gmin));
    line("gbs", mult * (e.js.g + gmin));
    line("capbd", mult * e.jd.cap);
    line("capbs", mult * e.js.cap);
    line("qbd", mult * e.jd.q);
    line("qbs", mult * e.js.q);
    line("isub", v.isub);
    line("gbgs", v.gbgs);
    line("gbds", v.gbds);
    line("gbbs", v.gbbs);
    QuietSpiceLog("S_flicker_noise * ( freq / gain ) = %.16e\n", double(h->fnCoef));
    QuietSpiceLog("S_thermal_noise / ( gain * 4kT )  = %.16e\n", double(h->thermalNoiseG));
    QuietSpiceLog("S_induced_gate_noise / ( gain * freq^2 ) = %.16e\n", double(h->ignCoef));
    QuietSpiceLog("cross-correlation coefficient (= Sigid/sqrt(Sig*Sid) ) = %.16e\n",
                  double(h->ignFactor));
}

}  // namespace

void HSMHVload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    const long mode = ckt->CKTmode;
    const bool charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
                         ((mode & MODETRANOP) && (mode & MODEUIC));
    Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel)) {
        const Real type = m->type;
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance)) {
            const int noncon = ckt->CKTnoncon;
            sLoadBias b;  // every path of Biases sets every field
            const bool converged = Biases(m, h, ckt, b);

            // Orientation and evaluation.
            h->mode = b.vds >= 0.0 ? 1 : -1;
            hsmhv::sBias eb{};
            if (h->mode > 0) {
                eb = {b.vdse, b.vgse, b.vbse, b.vds, b.vgs, b.vbs, b.vsbs, b.vdbd, b.vsubs, b.deltemp};
            } else {
                eb = {-b.vdse, b.vgse - b.vdse, b.vbse - b.vdse, -b.vds, b.vgs - b.vds,
                      b.vbs - b.vds, b.vsbs, b.vdbd, b.vsubs, b.deltemp};
            }
            if (m->info >= 5) DumpInputs(m, h, b, eb);
            hsmhv::sEval e{};
            hsmhv::EvaluateChannel(m, h, eb, ckt->CKTtemp, e);
            hsmhv::EvaluateJunctions(m, h, eb, e);
            hsmhv::EvaluateCharges(m, h, eb, e);
            hsmhv::LateralFieldCharge(m, h, eb, e);
            hsmhv::NqsTimeConstants(m, mode, e);
            hsmhv::StorePrevious(h, eb, e);
            h->prev.evalCount++;
            h->von = e.vth;
            h->vdsat = e.vdsatOut;

            if (!converged && (!h->off || !(mode & INITFIX))) ckt->CKTnoncon++;
            StoreBiases(m, h, s0, b);

            // The load variables of this pass (the resistive ones from the node voltages).
            const int* nd = h->roleNode;
            const Real* x = ckt->CKTrhsOld;
            auto tv = [&](int p, int q) {
                return type * (NodeValue(x, nd[p]) - NodeValue(x, nd[q]));
            };
            Real v[kLvars] = {b.vds, b.vgs, b.vbs, b.vdbd, b.vsbs, b.vsubs, b.vdse, b.vgse,
                              b.vbse, b.deltemp, tv(HVn_d, HVn_dP), tv(HVn_s, HVn_sP),
                              tv(HVn_g, HVn_gP), tv(HVn_bP, HVn_b), tv(HVn_bP, HVn_db),
                              tv(HVn_bP, HVn_sb), b.qiNqs, b.qbNqs};
            auto var = [&](int k) { return Variable(v[k], k); };
            const sMap map{h->mode > 0};
            sTables& dc = gLoadTables.dc;
            sTables& dyn = gLoadTables.dyn;
            if (mode & INITSMSIG) {
                dc.Clear();
                dyn.Clear();
            } else {
                dc.ClearLive(h->liveDcRows);
                dyn.ClearLive(h->liveRows, charges ? h->unchargedRows : h->liveRows);
            }
            const Real mult = h->m, gmin = ckt->CKTgmin;

            // Channel current from d' to s' (the evaluation's runs from its drain to source),
            // with the part the substrate current adds through the bulk potential.
            const L ids = map(e.ids + e.idsIbpc, mult);
            const L ich = h->mode > 0 ? ids : -ids;
            // Currents of the oriented drain and source ends to the bulk (gate-induced leakage,
            // impact ionisation) and from the gate (tunnelling).
            const int dEnd = h->mode > 0 ? HVn_dP : HVn_sP, sEnd = h->mode > 0 ? HVn_sP : HVn_dP;
            const Real part = m->glpart1;
            // A current that is zero with all its derivatives (a leakage the card leaves off)
            // adds nothing to the tables and is not formed.
            auto flow = [&](const auto& i, int a, int c) {
                auto zero = [&] {
                    if (i.v != 0.0) return false;
                    for (Real dk : i.d)
                        if (dk != 0.0) return false;
                    return true;
                };
                if (!zero()) dc.FlowMapped(map(i, mult), a, c);
            };
            dc.FlowMapped(ich, HVn_dP, HVn_sP);
            // With its selector off a leakage is 0 (the evaluation leaves it so): not formed.
            if (m->cogidl) {
                flow(e.igidl, dEnd, HVn_bP);
                flow(e.igisl, sEnd, HVn_bP);
            }
            flow(e.isub, dEnd, HVn_bP);
            if (m->coiigs) {
                flow(e.igate * part - e.igd, HVn_gP, dEnd);
                flow(e.igate * (1.0 - part) - e.igs, HVn_gP, sEnd);
                flow(-e.igb, HVn_gP, HVn_bP);
            }
            {
                // The convergence test's currents out of d', g' and s': the device's own,
                // before the resistances and junctions join the table.
                const sTables& device = dc;
                Real* conv[3] = {h->convIds, h->convIg, h->convIs};
                const int rows[3] = {HVn_dP, HVn_gP, HVn_sP};
                for (int r = 0; r < 3; r++) {
                    conv[r][0] = device.f[rows[r]];
                    std::copy(device.g[rows[r]], device.g[rows[r]] + kLdt + 1, conv[r] + 1);
                }
            }

            // Series resistances of the physical drain and source.
            if (m->corsrd == 1 || m->corsrd == 3) {
                // The current (1 / r) times the voltage of load variable k, as the dual
                // quotient and product form it, in one pass.
                auto current = [&](const D& r, int k) {
                    L rr = map(r, 1.0 / mult);
                    if (rr.v < 1e-4) rr = Constant(1e-4);
                    const Real inv = 1.0 / rr.v, g = 1.0 * inv, dg = -1.0 * inv * inv;
                    const Real vk = v[k];
                    L i = SeriesSlopes(rr, dg, vk);
                    i.d[k] = (dg * rr.d[k]) * vk + g;
                    i.v = g * vk;
                    return i;
                };
                const D& rd = e.extForward ? e.rdHigh : e.rsLow;
                const D& rs = e.extForward ? e.rsLow : e.rdHigh;
                // A side without a resistance of its own has its terminal for its inner node:
                // the resistance carries nothing there, and its conductance (the floor of
                // 1e4 S) would only cancel itself in the terminal's diagonal element, taking
                // with it the rounding of what else meets there (a junction's gmin).
                if (nd[HVn_d] != nd[HVn_dP]) dc.Flow(current(rd, kLvdd), HVn_d, HVn_dP);
                if (nd[HVn_s] != nd[HVn_sP]) dc.Flow(current(rs, kLvss), HVn_s, HVn_sP);
            }
            if (m->corg > 0 && nd[HVn_g] != nd[HVn_gP]) {
                dc.Flow(h->grg * var(kLvgg), HVn_g, HVn_gP);
            }
            if (m->corbnet == 1) {
                if (h->rbpb > 0.0) dc.Flow(h->grbpb * var(kLvbpb), HVn_bP, HVn_b);
                if (h->rbpd > 0.0) dc.Flow(h->grbpd * var(kLvbpdb), HVn_bP, HVn_db);
                if (h->rbps > 0.0) dc.Flow(h->grbps * var(kLvbpsb), HVn_bP, HVn_sb);
            }

            // Junctions: from db to d and from sb to s.
            auto junction = [&](const hsmhv::sJunction& j, int k, int a, int c) {
                L i = Constant(mult * (j.i + gmin * v[k]));
                i.d[k] = mult * (j.g + gmin);
                i.d[kLdt] = mult * j.iT;
                dc.FlowAt(i, k, a, c);
                Real* conv = k == kLvdbd ? h->convIbd : h->convIbs;
                conv[0] = i.v;
                conv[1] = i.d[k];
                conv[2] = i.d[kLdt];
            };
            junction(e.jd, kLvdbd, HVn_db, HVn_d);
            junction(e.js, kLvsbs, HVn_sb, HVn_s);

            // Self-heating: the heat flow out of the temperature node.
            const bool heat = h->tempNode() > 0;
            if (heat) {
                const Real gth = h->tv.rthEff > 1e-4 ? 1.0 / h->tv.rthEff : 1e4;
                const L vds = var(kLvds), vdse = var(kLvdse);
                L veff;
                if (b.vds * (b.vdse - b.vds) < 0.0) veff = vds;
                else if (h->bin.powrat == 1.0) veff = vdse;
                else veff = vds + h->tv.powratEff * (vdse - vds);
                const L ith = gth * var(kLdt) - ich * veff;
                dc.Flow(ith, HVn_temp, -1);
            }

            // Non-quasi-static relaxation of the inversion and bulk charges (the charge nodes'
            // values) towards their quasi-static values with the delays of the evaluation.
            const bool nqs = m->conqs != 0;
            struct sRelaxed {
                L qiNqs, qbNqs, qiQs, qbQs, tauI, tauB, xd;
            };
            // Formed in place only with the model (an empty optional is cleared as a whole).
            alignas(sRelaxed) unsigned char relaxedStore[sizeof(sRelaxed)];
            const sRelaxed* rx = nullptr;
            if (nqs) {
                auto delay = [&](const C& t) { return t.v < 1e-18 ? Constant(1e-18) : map(t); };
                rx = ::new (relaxedStore)
                    sRelaxed{var(kLqi), var(kLqb), map(e.qdI + e.qsI, mult), map(e.qbI, mult),
                             delay(e.tau), delay(e.taub),
                             h->mode > 0 ? map(e.qdrat) : 1.0 - map(e.qdrat)};
                dc.Flow((rx->qiNqs - rx->qiQs) / rx->tauI, HVn_qi, -1);
                dc.Flow((rx->qbNqs - rx->qbQs) / rx->tauB, HVn_qb, -1);
            }

            // The static terminal currents and their linearisation for the convergence test.
            std::copy(v, v + kLvars, h->convV);
            for (int t = 0; t < 4; t++) {
                const int terminal = kTerminalRows[t][0];
                Real* row = h->convTermG[t];
                std::copy(dc.g[terminal], dc.g[terminal] + kLvars, row);
                Real sum = dc.f[terminal], mag = dc.mag[terminal];
                for (int k = 1; kTerminalRows[t][k] >= 0; k++) {
                    const int r = kTerminalRows[t][k];
                    if (nd[r] != nd[terminal]) continue;
                    sum += dc.f[r];
                    mag += dc.mag[r];
                    for (int j = 0; j < kLvars; j++) row[j] += dc.g[r][j];
                }
                h->convTerm[t] = sum;
                h->convTermMag[t] = mag;
            }

            // The terminal charges; the gate's also feeds the induced gate noise.
            const bool ign = m->coign && m->cothrml && e.ignOk && !e.noInv;
            const bool showIt = m->given(HVF_show) &&
                                (mode & (MODEDCOP | MODETRANOP | MODEDCTRANCURVE)) &&
                                !(mode & (INITFIX | INITJCT)) &&
                                (converged || (h->off && (mode & INITFIX)));
            const bool debug = m->info >= 4 || showIt;
            const bool overlap = charges || ign || debug;
            const sExtrinsic ex = overlap ? [&] {
                hsmhv::EvaluateOverlap(m, h, eb, e);
                return ExtrinsicCharges(m, h, e, eb);
            }() : sExtrinsic{};
            if (overlap && m->coadov == 1) StoreOverlapCaps(h, ex);
            const C qgOriented = overlap ? ex.qg + (nqs ? C(0.0) : e.qgI) : C(0.0);
            hsmhv::NoiseCoefficients(
                m, h, eb, e,
                qgOriented.d[hsmhv::kVds] + qgOriented.d[hsmhv::kVgs] + qgOriented.d[hsmhv::kVbs]);

            // In reverse the oriented source-end charges are the drain's (the other end's are
            // not used).
            const bool formed = charges || debug, fwd = h->mode > 0;
            const C zero(0.0);
            L qd = formed ? map((nqs ? zero : fwd ? e.qdI : e.qsI) + (fwd ? ex.qd : ex.qs), mult)
                          : Constant(0.0);
            const L qfd = formed ? map(fwd ? ex.qfd : ex.qfs, mult) : Constant(0.0);
            const L qfs = formed ? map(fwd ? ex.qfs : ex.qfd, mult) : Constant(0.0);
            L qg = formed ? map(qgOriented, mult) : Constant(0.0);
            L qbb = formed ? map((nqs ? zero : e.qbI) + ex.qb, mult) : Constant(0.0);
            if (formed && nqs) {
                qd += rx->xd * rx->qiNqs;
                qg -= rx->qiNqs + rx->qbNqs;
                qbb += rx->qbNqs;
            }
            if (debug) {
                sShown v{};
                const hsmhv::D idsE = e.ids + e.idsIbpc;
                v.ids = mult * idsE.v;
                v.gds = mult * idsE.d[hsmhv::kVds];
                v.gm = mult * idsE.d[hsmhv::kVgs];
                v.gbs = mult * idsE.d[hsmhv::kVbs];
                // The overlap set completed so that each row and column sums to zero (kept in
                // the instance by the result dump), then in the terminal frame.
                Real c4[4][4];
                CompleteOverlapCaps(h->ovlCap, c4);
                if (m->info >= 4) std::copy(&c4[0][0], &c4[0][0] + 16, &h->ovlCap[0][0]);
                const int term[4] = {0, h->mode > 0 ? 1 : 2, h->mode > 0 ? 2 : 1, 3};
                for (int r = 0; r < 4; r++)
                    for (int c = 0; c < 4; c++) v.ovl[r][c] = c4[term[r]][term[c]];
                v.qg = qg.v;
                v.qd = qd.v;
                v.qs = -(qd.v + qg.v + qbb.v);
                // With the relaxed charges, each charge also follows the bias through them:
                // one integration step moves a relaxed charge by (tau' I + qQs') / (tau a + 1)
                // per volt, I being its relaxation current and a the integration coefficient.
                const Real a = ckt->CKTag[0];
                auto relaxed = [&](const L& qQs, const L& tau, const L& q, int node) {
                    const Real i = (q.v - qQs.v) / tau.v;
                    return (ByNode(tau, node) * i + ByNode(qQs, node)) / (tau.v * a + 1.0);
                };
                auto cap = [&](const L& q, int node) {
                    Real c = ByNode(q, node);
                    if (nqs)
                        c += q.d[kLqi] * relaxed(rx->qiQs, rx->tauI, rx->qiNqs, node) +
                             q.d[kLqb] * relaxed(rx->qbQs, rx->tauB, rx->qbNqs, node);
                    return c;
                };
                v.cgg = cap(qg, HVn_gP) - v.ovl[0][0];
                v.cgs = cap(qg, HVn_sP) - v.ovl[0][2];
                v.cgd = cap(qg, HVn_dP) - v.ovl[0][1];
                v.cbg = cap(qbb, HVn_gP) - v.ovl[3][0];
                v.cbs = cap(qbb, HVn_sP) - v.ovl[3][2];
                v.cbd = cap(qbb, HVn_dP) - v.ovl[3][1];
                v.cdg = cap(qd, HVn_gP) - v.ovl[1][0];
                v.cds = cap(qd, HVn_sP) - v.ovl[1][2];
                v.cdd = cap(qd, HVn_dP) - v.ovl[1][1];
                const L isubT = map(e.isub, mult);
                v.isub = mult * e.isub.v;
                v.gbgs = isubT.d[kLvgs];
                v.gbds = isubT.d[kLvds];
                v.gbbs = isubT.d[kLvbs];
                if (showIt) {
                    ShowPhysVals(m, h->mode, v, !gShowHeaderWritten, b.vds, b.vgs, b.vbs, b.vgs - b.vbs);
                    gShowHeaderWritten = true;
                }
                if (m->info >= 4) DumpResults(h, v, e, mult, gmin, b);
            }

            const Real ag0 = ckt->CKTag[0];
            Real iq[kHVnodes];  // the charge currents by node, in a transient step
            Zero<kHVnodes>(iq);
            if (charges) {
                auto jq = [&](const hsmhv::sJunction& j, int k) {
                    L q = Constant(mult * j.q);
                    q.d[k] = mult * j.cap;
                    q.d[kLdt] = mult * j.qT;
                    return q;
                };
                const L qbd = jq(e.jd, kLvdbd), qbs = jq(e.js, kLvsbs);
                const L qth = heat ? h->cthEff * var(kLdt) : Constant(0.0);
                const int st = h->GENstate;
                s0[st + HVqb] = qbb.v;
                s0[st + HVqg] = qg.v;
                s0[st + HVqd] = qd.v;
                s0[st + HVqbs] = qbs.v;
                s0[st + HVqbd] = qbd.v;
                s0[st + HVqth] = qth.v;
                s0[st + HVqfd] = qfd.v;
                s0[st + HVqfs] = qfs.v;
                // Charge per node (its derivatives form the dynamic table).
                // Only the rows something reads are formed, each once and whole: as the
                // addition to a cleared row it was (0 + x, which makes a -0 +0).
                auto put = [&](const L& q, int a) {
                    for (int k = 0; k < kLvars; k++) dyn.g[a][k] = 0.0 + q.d[k];
                };
                const bool* on = dyn.live;
                if (on[HVn_d]) put(qfd - qbd, HVn_d);
                if (on[HVn_dP]) put(qd, HVn_dP);
                if (on[HVn_gP]) put(qg - qfd - qfs, HVn_gP);
                if (on[HVn_s]) put(qfs - qbs, HVn_s);
                if (on[HVn_sP]) put(-(qd + qg + qbb), HVn_sP);
                if (on[HVn_bP]) put(qbb, HVn_bP);
                if (on[HVn_db]) put(qbd, HVn_db);
                if (on[HVn_sb]) put(qbs, HVn_sb);
                if (on[HVn_temp]) put(qth, HVn_temp);
                if (nqs) {
                    if (on[HVn_qi]) put(rx->qiNqs, HVn_qi);
                    if (on[HVn_qb]) put(rx->qbNqs, HVn_qb);
                }
                if (mode & INITSMSIG) {
                    StoreJacobians(h, dc, &dyn);
                    continue;
                }
                Real* s1 = ckt->CKTstates[1];
                const int slots[] = {HVqb, HVqg, HVqd, HVqth, HVqbs, HVqbd, HVqfd, HVqfs,
                                     HVqiNqs, HVqbNqs};
                const int nSlots = nqs ? 10 : 8;
                if (mode & INITTRAN)
                    for (int i = 0; i < nSlots; i++) s1[st + slots[i]] = s0[st + slots[i]];
                for (int i = 0; i < nSlots; i++) NIintegrate(ckt, st + slots[i]);
                if (mode & INITTRAN)
                    for (int i = 0; i < nSlots; i++) s1[st + slots[i] + 1] = s0[st + slots[i] + 1];
                auto cur = [&](int k) { return s0[st + k + 1]; };
                iq[HVn_d] = cur(HVqfd) - cur(HVqbd);
                iq[HVn_dP] = cur(HVqd);
                iq[HVn_gP] = cur(HVqg) - cur(HVqfd) - cur(HVqfs);
                iq[HVn_s] = cur(HVqfs) - cur(HVqbs);
                iq[HVn_sP] = -(cur(HVqb) + cur(HVqg) + cur(HVqd));
                iq[HVn_bP] = cur(HVqb);
                iq[HVn_db] = cur(HVqbd);
                iq[HVn_sb] = cur(HVqbs);
                iq[HVn_temp] = cur(HVqth);
                if (nqs) {
                    iq[HVn_qi] = cur(HVqiNqs);
                    iq[HVn_qb] = cur(HVqbNqs);
                }
            } else if (mode & INITSMSIG) {
                StoreJacobians(h, dc, nullptr);
                continue;
            }

            // Stamps: voltage rows and columns in the type frame, the thermal node as it is.
            // Only the columns of the elements that exist are formed.
            for (int k = 0; k < h->numStamps; k++) {
                const sHSMHVinstance::sStamp& sp = h->stamps[k];
                Real cs, cq;
                ColumnPairAt(sp.col, dc.g[sp.row], dyn.g[sp.row], cs, cq);
                const Real val = cs + ag0 * cq;
                *sp.el += sp.typed ? type * val : val;
            }
            auto isVoltage = [](int r) { return r != HVn_temp && r != HVn_qi && r != HVn_qb; };
            // Each row of the tables times the load variables, over the variables that are not
            // 0 (in their order): a variable of 0 adds a zero to a sum that started at +0,
            // which leaves it as it is.
            int nzk[kLvars], count = 0;
            Real nzv[kLvars];
            for (int k = 0; k < kLvars; k++)
                if (v[k] != 0.0) {
                    nzk[count] = k;
                    nzv[count++] = v[k];
                }
            for (int r = 0; r < kHVnodes; r++) {
                if (nd[r] <= 0 || r == HVn_sub) continue;
                if ((r == HVn_qi || r == HVn_qb) && !m->conqs) continue;
                const Real* gs = dc.g[r];
                const Real* gq = dyn.g[r];
                Real ls = 0.0, lq = 0.0;
                if (charges) {
                    for (int i = 0; i < count; i++) {
                        ls += gs[nzk[i]] * nzv[i];
                        lq += gq[nzk[i]] * nzv[i];
                    }
                } else {
                    for (int i = 0; i < count; i++) ls += gs[nzk[i]] * nzv[i];
                }
                const Real qe = charges ? iq[r] - ag0 * lq : 0.0;
                const Real ieq = dc.f[r] - ls + qe;
                ckt->CKTrhs[nd[r]] -= isVoltage(r) ? type * ieq : ieq;
            }
            // Terminal currents: the device's current at the terminal's row, and at the rows of
            // its internal nodes that were left out (they are the terminal's node then).
            // The charge currents count among the currents that meet at the terminal.
            for (int t = 0; t < 4; t++) {
                const int terminal = kTerminalRows[t][0];
                Real sum = dc.f[terminal] + iq[terminal], charge = iq[terminal];
                for (int k = 1; kTerminalRows[t][k] >= 0; k++) {
                    const int r = kTerminalRows[t][k];
                    if (nd[r] != nd[terminal]) continue;
                    sum += dc.f[r] + iq[r];
                    charge += iq[r];
                }
                h->termI[t] = type * sum;
                h->convTermMag[t] += std::fabs(charge);
            }
            if (ckt->CKTnoncon != noncon) ckt->CKTtroubleElt = h;
        }
    }
}

// The small-signal load: the conductances and capacitances that the small-signal
// initialisation pass kept, stamped as G + jwC.
void HSMHVacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance))
            for (int r = 0; r < kHVnodes; r++)
                for (int c = 0; c < kHVnodes; c++) {
                    Real* el = h->element[r][c];
                    if (!el) continue;
                    const bool vr = r != HVn_temp && r != HVn_qi && r != HVn_qb;
                    const bool vc = c != HVn_temp && c != HVn_qi && c != HVn_qb;
                    const Real s = vr != vc ? Real(m->type) : 1.0;
                    ACadd(el, s * h->dcJacobian[r][c], s * w * h->dynJacobian[r][c]);
                }
}

namespace {

// Whether the static current of every terminal, carried by the last load's linearisation to
// the new solution, stays within ten reltol of the currents meeting there and a thousand
// abstol of where the load put it: the terminal currents reported for the point are those of
// that load, and a current that moves on breaks their balance with the rest of the circuit
// however little the node voltages moved (a forward junction carries milliamperes per
// millivolt). The rounding of the node voltages (8 units of their last place) moves a
// prediction by its conductances times that; the allowance is formed only where a
// prediction fails without it.
bool TerminalsHold(const sCKTcircuit* ckt, sHSMHVinstance* h) {
    const auto* m = static_cast<const sHSMHVmodel*>(h->GENmodPtr);
    const int* nd = h->roleNode;
    const Real* x = ckt->CKTrhs;
    const Real type = m->type;
    Real dv[kLvars], largest = 0.0;
    for (int k = 0; k < kLvars; k++) {
        const Real plus = NodeValue(x, nd[kPlus[k]]);
        const Real minus = kMinus[k] >= 0 ? NodeValue(x, nd[kMinus[k]]) : 0.0;
        const bool typed = k != kLdt && k != kLqi && k != kLqb;
        // Without a substrate node the load holds its variable at 0.
        const Real now = k == kLvsubs && h->subNode() <= 0 ? 0.0 : (typed ? type : 1.0) * (plus - minus);
        dv[k] = now - h->convV[k];
        largest = std::max(largest, std::max(std::fabs(plus), std::fabs(minus)));
    }
    const Real rt = ckt->CKTreltol, at = ckt->CKTabstol;
    for (int t = 0; t < 4; t++) {
        if (nd[kTerminalRows[t][0]] <= 0) continue;
        const Real* g = h->convTermG[t];
        Real change = 0.0;
        for (int k = 0; k < kLvars; k++) change += g[k] * dv[k];
        const Real now = h->convTerm[t], mag = h->convTermMag[t];
        if (DEVpredictionHolds(rt, at, change, now, mag)) continue;
        Real sum = 0.0;
        for (int k = 0; k < kLvars; k++) sum += std::fabs(g[k]);
        if (!DEVpredictionHolds(rt, at, change, now, mag, DEVroundingOf(largest) * sum)) return false;
    }
    return true;
}

}  // namespace

// The convergence test: each terminal current predicted from the stored linearisation at
// the previous iterate must lie within the tolerances of its stored value; and each
// terminal's current carried to the new solution stays where the last load put it.
void HSMHVconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const Real* x = ckt->CKTrhsOld;
    const Real* s0 = ckt->CKTstates[0];
    QZforSlotInstances<sHSMHVinstance>(models, ts, QZstride(NconvThreads), [&](sHSMHVinstance* h) {
        if (ckt->CKTnoncon) return;
        if (h->off && (ckt->CKTmode & INITFIX)) return;
        const auto* m = static_cast<const sHSMHVmodel*>(h->GENmodPtr);
        const int* nd = h->roleNode;
        const int st = h->GENstate;
        const Real type = m->type;
        auto dv = [&](int p, int q, int slot) {
            return type * (NodeValue(x, nd[p]) - NodeValue(x, nd[q])) - s0[st + slot];
        };
        const Real d[kLdt + 1] = {
            dv(HVn_dP, HVn_sP, HVvds), dv(HVn_gP, HVn_sP, HVvgs), dv(HVn_bP, HVn_sP, HVvbs),
            dv(HVn_db, HVn_d, HVvdbd), dv(HVn_sb, HVn_s, HVvsbs),
            h->subNode() > 0 ? dv(HVn_sub, HVn_s, HVvsubs) : 0.0,
            dv(HVn_d, HVn_s, HVvdse),  dv(HVn_gP, HVn_s, HVvgse), dv(HVn_bP, HVn_s, HVvbse),
            h->tempNode() > 0 ? NodeValue(x, nd[HVn_temp]) - s0[st + HVdeltemp] : 0.0};
        Real idPred = h->convIds[0], igPred = h->convIg[0], isPred = h->convIs[0];
        for (int k = 0; k <= kLdt; k++) {
            idPred += h->convIds[k + 1] * d[k];
            igPred += h->convIg[k + 1] * d[k];
            isPred += h->convIs[k + 1] * d[k];
        }
        // The internal drain, gate and source, then the two junctions.
        const Real pairs[5][2] = {
            {h->convIds[0], idPred},
            {h->convIg[0], igPred},
            {h->convIs[0], isPred},
            {h->convIbd[0], h->convIbd[0] + h->convIbd[1] * d[kLvdbd] + h->convIbd[2] * d[kLdt]},
            {h->convIbs[0], h->convIbs[0] + h->convIbs[1] * d[kLvsbs] + h->convIbs[2] * d[kLdt]}};
        for (const auto& pr : pairs) {
            const Real tol =
                ckt->CKTreltol * std::max(std::fabs(pr[0]), std::fabs(pr[1])) + ckt->CKTabstol;
            if (std::fabs(pr[1] - pr[0]) >= tol) {
                ckt->CKTnoncon++;
                return;
            }
        }
        if (!TerminalsHold(ckt, h)) ckt->CKTnoncon++;
    });
}

Real HSMHV_id(sCKTcircuit*, sGENinstance* inst) {
    return static_cast<const sHSMHVinstance*>(inst)->termI[0];
}
Real HSMHV_ig(sCKTcircuit*, sGENinstance* inst) {
    return static_cast<const sHSMHVinstance*>(inst)->termI[1];
}
Real HSMHV_is(sCKTcircuit*, sGENinstance* inst) {
    return static_cast<const sHSMHVinstance*>(inst)->termI[2];
}
Real HSMHV_ib(sCKTcircuit*, sGENinstance* inst) {
    return static_cast<const sHSMHVinstance*>(inst)->termI[3];
}
Real HSMHV_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[2]];
}
Real HSMHV_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[1]] - ckt->CKTrhsOld[inst->GENnode[2]];
}
Real HSMHV_vbs(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[3]] - ckt->CKTrhsOld[inst->GENnode[2]];
}

}  // namespace SPICE_NS
