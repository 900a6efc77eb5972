// Bipolar transistor load: junction voltages by the circuit mode, limiting, the Gummel-Poon
// currents with the conductance ceiling, breakdown, the substrate diode, the epi region of
// quasi-saturation, excess phase, the charges and their integration, avalanche, and the
// stamps, on every load thread.
// The pairing of scalars into vectors is off here: it packs values the load has just stored one
// by one into a single wide load, and that load waits for both stores to retire (a tenth of the
// load's time). The operations stay the same, each in its own lane or alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include "spice/precision.h"

#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nicharge.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace SPICE_NS {

namespace {

constexpr Real kBoltz = 1.3806503e-23;
constexpr Real kCharge = 1.602176462e-19;
constexpr Real kKoverQ = 8.617342301212761e-05;

// Free cache entries secured before each instance: more than one instance queues.
constexpr int kBJTentries = 46;

// An exponential junction n*ln(...) with its conductance held to gmax: above the voltage
// where the slope reaches gmax the current continues as a straight line. Inline, as the
// depletion charge below: as calls, with the results through memory, they cost a twentieth of
// the load.
[[gnu::always_inline]] inline void Junction(Real v, Real Is, Real n, Real gmax, Real* c,
                                            Real* g) {
    const Real e = std::exp(std::min(v / n, Real(709.0)));
    const Real gv = Is * e / n;
    if (!(gmax > 0.0) || gv <= gmax) {
        *c = Is * (e - 1.0);
        *g = gv;
        return;
    }
    const Real vl = n * std::log(n * gmax / Is);
    *c = Is * (std::exp(vl / n) - 1.0) + gmax * (v - vl);
    *g = gmax;
}

// Depletion charge and capacitance of one junction from its constants (see sBJTdepletion).
[[gnu::always_inline]] inline void Depletion(Real v, const sBJTdepletion& d, Real* Q, Real* C,
                                             bool narrowed = false) {
    if (d.cz == 0.0) {
        *Q = *C = 0.0;
        return;
    }
    if (v < d.fcp) {
        const Real a = 1.0 - v / d.p;
        Real lna = std::log(a);
        if (Build::kExtended && narrowed) lna = double(lna);
        const Real sarg = std::exp(-d.mj * lna);
        *Q = d.graded ? d.pcz * (1.0 - a * sarg) / d.grade : d.pcz * (-lna);
        *C = d.cz * sarg;
    } else {
        *Q = d.czf1 + d.czfA * (d.fB * (v - d.fcp) + d.mjHalfP * (v * v - d.fcp2));
        *C = d.czfA * (d.fB + d.mj * v / d.p);
    }
}

// The constants of a depletion charge: cz zero-bias capacitance, p potential, mj grading, fcp
// the corner, f1, fA, fB the constants of the linear continuation. With `narrowed`, the
// extended build rounds 1 - mj (and the load ln(1 - v/p) of the reverse-bias branch) to
// double (the base-emitter and the external base-collector junctions). The products and
// quotients of constants are those the charge formed at every load before.
void DepletionConstants(Real cz, Real p, Real mj, Real fcp, Real f1, Real fA, Real fB,
                        bool narrowed, sBJTdepletion* d) {
    d->cz = cz;
    d->p = p;
    d->mj = mj;
    d->fcp = fcp;
    d->fB = fB;
    Real grade = 1.0 - mj;
    if (Build::kExtended && narrowed) grade = double(grade);
    d->grade = grade;
    d->graded = std::fabs(grade) > 1e-5;
    d->pcz = p * cz;
    d->czf1 = cz * f1;
    d->czfA = cz / fA;
    d->mjHalfP = mj / (2.0 * p);
    d->fcp2 = fcp * fcp;
}

// Substrate charge: depletion below zero, a quadratic above.
void SubstrateCharge(Real v, Real cz, Real p, Real mj, Real* Q, Real* C) {
    if (cz == 0.0) {
        *Q = *C = 0.0;
        return;
    }
    if (v < 0.0) {
        const Real a = 1.0 - v / p;
        const Real sarg = std::exp(-mj * std::log(a));
        *Q = std::fabs(1.0 - mj) > 1e-5 ? p * cz * (1.0 - a * sarg) / (1.0 - mj)
                                          : p * cz * (-std::log(a));
        *C = cz * sarg;
    } else {
        *Q = v * cz * (1.0 + mj * v / (2.0 * p));
        *C = cz * (1.0 + mj * v / p);
    }
}

// The per-instance constants of the load, derived once after each temperature pass or
// parameter change in the operations the load took at every call before.
const sBJTscaled& Scaled(const sBJTmodel* m, sBJTinstance* q) {
    sBJTscaled& k = q->BJTscaled;
    if (k.valid) return k;
    const Real A = q->BJTarea, M = q->BJTm, T = q->BJTtemp;
    const Real vt = kKoverQ * T;
    k.vt = vt;
    k.IBE = q->BJTtIBE * A;
    k.IBC = q->BJTtIBC * A;
    k.ISE = q->BJTtISE * A;
    k.ISC = q->BJTtISC * A;
    k.nfVt = m->BJTnf * vt;
    k.nrVt = m->BJTnr * vt;
    k.neVt = m->BJTne * vt;
    k.ncVt = m->BJTnc * vt;
    k.nbVt = m->BJTnbvbe * kBoltz * T / kCharge;
    k.nsVt = m->BJTns * vt;
    k.rbpr = q->BJTtRBM / A;
    k.rbpi = q->BJTtRB / A - k.rbpr;
    k.oik = q->BJTtInvIKF / A;
    k.oikr = m->BJTinvRollOffR / A;
    k.xjrb = m->BJTirb * A;
    k.xjtf = m->BJTitf * A;
    k.czbe = q->BJTtCJE * A;
    k.czbc = m->BJTxcjc * q->BJTtCJC * A;
    k.czbx = (1.0 - m->BJTxcjc) * q->BJTtCJC * A;
    k.czsub = m->BJTxcjs * m->BJTcjs * A;
    k.czsubx = (1.0 - m->BJTxcjs) * m->BJTcjs * A;
    k.qco = m->BJTqco * A;
    k.gepr = q->BJTtInvRE * A;
    k.gcpr = q->BJTtInvRC * A * M;
    k.vq = 1.0 / q->BJTqOverKT;
    DepletionConstants(k.czbe, q->BJTtVJE, m->BJTmje, q->BJTtDepCapBE, q->BJTtf1, m->BJTf2,
                       m->BJTf3, true, &k.be);
    DepletionConstants(k.czbc, q->BJTtVJC, m->BJTmjc, q->BJTtDepCapBC, q->BJTtf5, m->BJTf6,
                       m->BJTf7, false, &k.bc);
    DepletionConstants(k.czbx, q->BJTtVJC, m->BJTmjc, q->BJTtDepCapBC, q->BJTtf5, m->BJTf6,
                       m->BJTf7, true, &k.bx);
    k.moreLimits =
        q->BJTtISC > 0.0 || q->BJTtISE > 0.0 || q->BJTtISS != 0.0 || m->BJTrco != 0.0;
    // Zero at the model's level too, so that no temperature makes an instance plain or not.
    k.plain = m->BJTrco == 0.0 && m->BJTiss == 0.0 && q->BJTtISS == 0.0 && m->BJTcjs == 0.0 &&
              !m->BJTxcjsUsed && m->BJTbvcbo == 0.0 && !(q->BJTtBVCBO > 0.0) &&
              m->BJTexcessPhaseFactor == 0.0 && !q->BJTpnp && m->BJTise == 0.0 &&
              m->BJTisc == 0.0 && k.ISE == 0.0 && k.ISC == 0.0 && !(m->BJTbvbe > 0.0);
    if (k.plain) {
        // What the load of the parts a plain instance lacks leaves (the plain load skips it).
        q->BJTisub = 0.0;
        q->BJTceqA = q->BJTgA = q->BJTdA = 0.0;
        q->BJTceqS = q->BJTgS = q->BJTceqSx = q->BJTgSx = 0.0;
        q->BJTceqE = q->BJTgepiI = q->BJTgepiX = 0.0;
        q->BJTceqI = q->BJTgqI = q->BJTceqX = q->BJTgqX = 0.0;
    }
    k.valid = true;
    return k;
}

// Whether a new evaluation at vbc (and the ceiling gmax) finds the base-collector junction at
// the voltage of the kept evaluation J: its currents and conductances are then those J holds,
// and its depletion charge too where J holds charges (the same operations on the same numbers
// gave them). The base-collector junction often stays while the base-emitter one moves, the
// other way round seldom; the collector side is then mostly reverse-biased, where its charge
// costs a logarithm and an exponential.
struct sBJTkeptCollector {
    bool currents, charge;
};
[[gnu::always_inline]] inline sBJTkeptCollector KeptCollector(const sBJTjunctions& J, Real vbc,
                                                              Real gmax) {
    const bool same = J.kept && SameBits(J.vbc, vbc) && SameBits(J.gmax, gmax);
    return {same, same && J.charges};
}

// The junction currents and conductances, the base charge with its derivatives, the base
// current and the base resistance's conductance at vbe and vbc (unmultiplied by m).
template <bool Plain>
[[gnu::always_inline]] inline void EvaluateJunctions(const sBJTmodel* m, const sBJTinstance* q,
                                                   const sBJTscaled& k, Real vbe, Real vbc,
                                                   Real gmax, sBJTkeptCollector kept,
                                                   sBJTjunctions* J) {
    const Real IBE = k.IBE, IBC = k.IBC, ISE = k.ISE, ISC = k.ISC;
    const Real rbpr = k.rbpr, rbpi = k.rbpi;
    const Real oik = k.oik, oikr = k.oikr;
    const Real xjrb = k.xjrb;

    Real cbe, gbe, cbc, gbc;
    Junction(vbe, IBE, k.nfVt, gmax, &cbe, &gbe);
    Real cben = 0.0, gben = 0.0;
    if (!Plain && ISE != 0.0) {
        const Real nv = k.neVt, ex = std::exp(vbe / nv);
        cben = ISE * (ex - 1.0);
        gben = ISE * ex / nv;
    }
    if (!Plain && m->BJTbvbe > 0.0) {
        const Real nb = k.nbVt, ib = m->BJTibvbe;
        const Real ex = std::exp(-(vbe + m->BJTbvbe) / nb);
        const Real g = ib * ex / nb;
        if (!(gmax > 0.0) || g <= gmax) {
            gben += g;
            cben -= ib * ex;
        } else {
            const Real vl = -nb * std::log(gmax * nb / ib) - m->BJTbvbe;
            gben += gmax;
            cben -= gmax * (vl - vbe) + ib * std::exp(-(vl + m->BJTbvbe) / nb);
        }
    }
    Real cbcn = 0.0, gbcn = 0.0;
    if (kept.currents) {
        cbc = J->cbc;
        gbc = J->gbc;
        cbcn = J->cbcn;
        gbcn = J->gbcn;
    } else {
        Junction(vbc, IBC, k.nrVt, gmax, &cbc, &gbc);
        if (!Plain && ISC != 0.0) {
            const Real nv = k.ncVt, ex = std::exp(vbc / nv);
            cbcn = ISC * (ex - 1.0);
            gbcn = ISC * ex / nv;
        }
    }
    J->vbe = vbe;
    J->vbc = vbc;
    J->gmax = gmax;

    // Base charge.
    const Real ivaf = q->BJTtInvVAF, ivar = q->BJTtInvVAR;
    const Real q1 = 1.0 / (1.0 - vbc * ivaf - vbe * ivar);
    Real qb, dqbdve, dqbdvc;
    if (oik == 0.0 && oikr == 0.0) {
        qb = q1;
        dqbdve = q1 * q1 * ivar;
        dqbdvc = q1 * q1 * ivaf;
    } else {
        const Real arg = std::max(Real(0.0), 1.0 + 4.0 * (oik * cbe + oikr * cbc));
        if (m->BJTnk == 0.5) {
            const Real sq = arg == 0.0 ? Real(1.0) : std::sqrt(arg);
            qb = q1 * (1.0 + sq) * 0.5;  // a halving, the same to the bit as by division
            dqbdve = q1 * (qb * ivar + oik * gbe / sq);
            dqbdvc = q1 * (qb * ivaf + oikr * gbc / sq);
        } else {
            Real sfac;
            if (arg != 0.0) {
                qb = q1 * (1.0 + std::pow(arg, m->BJTnk)) * 0.5;
                sfac = 2.0 * m->BJTnk * std::pow(arg, m->BJTnk - 1.0);
            } else {
                qb = q1;
                sfac = 1.0;
            }
            dqbdve = q1 * (qb * ivar + oik * gbe * sfac);
            dqbdvc = q1 * (qb * ivaf + oikr * gbc * sfac);
        }
    }

    // Base current and resistance.
    const Real BF = q->BJTtBF, BR = q->BJTtBR;
    const Real cb = cbe / BF + cben + cbc / BR + cbcn;
    Real gx = rbpr + rbpi / qb;
    if (xjrb != 0.0) {
        const Real a1 = std::max(cb / xjrb, Real(1e-9));
        const Real a2 = (std::sqrt(1.0 + 14.59025 * a1) - 1.0) / 2.4317 / std::sqrt(a1);
        const Real t = std::tan(a2);
        gx = rbpr + 3.0 * rbpi * (t - a2) / (a2 * t * t);
    }
    if (gx != 0.0) gx = 1.0 / gx;

    J->cbe = cbe;
    J->gbe = gbe;
    J->cben = cben;
    J->gben = gben;
    J->cbc = cbc;
    J->gbc = gbc;
    J->cbcn = cbcn;
    J->gbcn = gbcn;
    J->qb = qb;
    J->dqbdve = dqbdve;
    J->dqbdvc = dqbdvc;
    J->cb = cb;
    J->gx = gx;
    J->gpi = gbe / BF + gben;
    J->gmu = gbc / BR + gbcn;
    // The collector current and the conductances without excess phase, in the load's
    // operations (the current's 0.0 + ... makes a negative zero positive there too).
    J->cc = 0.0 + (cbe - cbc) / qb - cbc / BR - cbcn;
    J->go = (gbc + (cbe - cbc) * dqbdvc / qb) / qb;
    J->gm = (gbe - (cbe - cbc) * dqbdve / qb) / qb - J->go;
}

// The depletion charges and capacitances of the base-emitter and base-collector junctions at
// vbe and vbc (the latter stays where `kept` finds it in J). A fresh evaluation takes them
// first, while few of the load's values are held in registers: every library call in them
// spills all of those.
[[gnu::always_inline]] inline void EvaluateDepletionCharges(const sBJTscaled& k, Real vbe,
                                                          Real vbc, sBJTkeptCollector kept,
                                                          sBJTjunctions* J) {
    Depletion(vbe, k.be, &J->qdbe, &J->cdbe, true);
    if (!kept.charge) Depletion(vbc, k.bc, &J->qdbc, &J->cdbc);
}

// The base-emitter and base-collector charges and capacitances at the voltages of J (the
// transit-time charges with their cross term, and the depletion charges of J).
[[gnu::always_inline]] inline void EvaluateJunctionCharges(const sBJTmodel* m,
                                                         const sBJTinstance* q,
                                                         const sBJTscaled& k, Real vbe,
                                                         Real vbc, sBJTjunctions* J) {
    const Real cbe = J->cbe, gbe = J->gbe, qb = J->qb;
    Real cbeQ = cbe, gbeQ = gbe, geqcb = 0.0;
    const Real tf = m->BJTtf, tr = m->BJTtr;
    if (tf != 0.0 && vbe > 0.0) {
        Real argtf = 0.0, arg2 = 0.0, arg3 = 0.0;
        const Real ovtf = m->BJTtransitTimeVBCFactor;
        if (m->BJTxtf != 0.0) {
            argtf = m->BJTxtf;
            if (ovtf != 0.0) argtf *= std::exp(vbc * ovtf);
            arg2 = argtf;
            const Real xjtf = k.xjtf;
            if (xjtf != 0.0) {
                const Real t = cbe / (cbe + xjtf);
                argtf *= t * t;
                arg2 = argtf * (3.0 - 2.0 * t);
            }
            arg3 = cbe * argtf * ovtf;
        }
        cbeQ = cbe * (1.0 + argtf) / qb;
        gbeQ = (gbe * (1.0 + arg2) - cbeQ * J->dqbdve) / qb;
        geqcb = tf * (arg3 - cbeQ * J->dqbdvc) / qb;
    }
    J->qbe = tf * cbeQ + J->qdbe;
    J->capbe = tf * gbeQ + J->cdbe;
    J->qbc = tr * J->cbc + J->qdbc;
    J->capbc = tr * J->gbc + J->cdbc;
    J->geqcb = geqcb;
}

// The companion conductance of charge state q with capacitance cap, its current written into
// the state vector: what NIintegrate does, with the coefficients read once for the pass.
inline void Integrate(const sNIcharge& f, Real* geq, Real cap, int q) {
    *geq = f.Current(q) ? f.ag0 * cap : Real(0.0);
}

// The additions of a load on the simulation thread's slot while no other thread loads, made
// at once in the order they come: what QZpairStamper does there.
struct sDirectAdd {
    explicit sDirectAdd(sQZthreadState*) {}
    void Add(Real* p, Real v) { *p += v; }
    void Flush() {}
};

// The nodes of an instance's stamps.
struct sBJTnodes {
    int c, b, s, ci, bp, ep, cp, cbx, xs;
};

// The stamps of one load from the values it keeps in the instance, in the order of the
// additions that make them (a repeated load at the same bias adds the same values again).
// With the emitter on ground (GroundedEmitter) the three stamps of the emitter's own row and
// column would go to the matrix's sink for ground, which no solution reads: they are left out.
template <class Adder, bool Plain, bool GroundedEmitter>
[[gnu::always_inline]] inline void Stamp(const sBJTmodel* m, const sBJTinstance* q,
                                         const sBJTscaled& k, const sBJTnodes& n, Real* rhs,
                                         Real gmin, Real vbc, Real weakRatio,
                                         sQZthreadState* ts) {
    Adder add(ts);
    const int c = n.c, b = n.b, s = n.s, ci = n.ci, bp = n.bp, ep = n.ep, cp = n.cp;
    const int cbx = n.cbx, xs = n.xs;

    // Avalanche multiplication.
    if (!Plain && q->BJTtBVCBO > 0.0 && vbc < 0.0) {
        const Real ceqA = q->BJTceqA, gA = q->BJTgA, dA = q->BJTdA;
        add.Add(q->BJTcibpPtr, gA - dA);
        add.Add(q->BJTciepPtr, -gA);
        add.Add(q->BJTbpbpPtr, dA - gA);
        add.Add(q->BJTbpepPtr, gA);
        add.Add(q->BJTciciPtr, dA);
        add.Add(q->BJTbpciPtr, -dA);
        add.Add(&rhs[ci], -ceqA);
        add.Add(&rhs[bp], ceqA);
    }

    // The substrate branch.
    if (!Plain && (q->BJTtISS != 0.0 || m->BJTcjs != 0.0)) {
        const Real gS = q->BJTgS, ceqS = q->BJTceqS;
        if (!m->BJTlateral) {
            add.Add(&rhs[xs], ceqS);
            add.Add(&rhs[s], -ceqS);
            add.Add(q->BJTxxPtr, gS);
            add.Add(q->BJTssPtr, gS);
            add.Add(q->BJTxsPtr, -gS);
            add.Add(q->BJTsxPtr, -gS);
            if (m->BJTxcjsUsed) {
                const Real gSx = q->BJTgSx, ceqSx = q->BJTceqSx;
                add.Add(&rhs[c], ceqSx);
                add.Add(&rhs[s], -ceqSx);
                add.Add(q->BJTccPtr, gSx);
                add.Add(q->BJTssPtr, gSx);
                add.Add(q->BJTcsPtr, -gSx);
                add.Add(q->BJTscPtr, -gSx);
            }
        } else {
            add.Add(&rhs[bp], -ceqS);
            add.Add(&rhs[s], ceqS);
            add.Add(q->BJTbpbpPtr, gS);
            add.Add(q->BJTssPtr, gS);
            add.Add(q->BJTbpsPtr, -gS);
            add.Add(q->BJTsbpPtr, -gS);
        }
    }

    // The epi region.
    if (!Plain && m->BJTrco != 0.0) {
        const Real gI = q->BJTgepiI, gX = q->BJTgepiX, ceqE = q->BJTceqE;
        add.Add(&rhs[cp], -ceqE);
        add.Add(&rhs[ci], ceqE);
        add.Add(q->BJTcpbpPtr, gI + gX);
        add.Add(q->BJTcpcpPtr, gmin - gX);
        add.Add(q->BJTcibpPtr, -gX - gI);
        add.Add(q->BJTcicpPtr, gX - gmin);
        add.Add(q->BJTciciPtr, gmin + gI);
        add.Add(q->BJTcpciPtr, -gI - gmin);
        if (m->BJTqco != 0.0) {
            const Real gqI = q->BJTgqI, gqX = q->BJTgqX, ceqI = q->BJTceqI, ceqX = q->BJTceqX;
            add.Add(&rhs[ci], ceqI);
            add.Add(&rhs[bp], -ceqI);
            add.Add(q->BJTciciPtr, gqI);
            add.Add(q->BJTbpbpPtr, gqI);
            add.Add(q->BJTcibpPtr, -gqI);
            add.Add(q->BJTbpciPtr, -gqI);
            add.Add(&rhs[cp], ceqX);
            add.Add(&rhs[bp], -ceqX);
            add.Add(q->BJTcpcpPtr, gqX);
            add.Add(q->BJTbpbpPtr, gqX);
            add.Add(q->BJTcpbpPtr, -gqX);
            add.Add(q->BJTbpcpPtr, -gqX);
        }
    }

    // The intrinsic transistor and the resistances. Its values are read before the first
    // addition, which might otherwise (to the compiler) have changed them.
    const Real ceqbx = q->BJTceqbx, ceqbc = q->BJTceqbc, ceqbe = q->BJTceqbe;
    const Real gepr = q->BJTgepr, geqbx = q->BJTgeqbx, geqcb = q->BJTgeqcb;
    const Real gm = q->BJTgm, go = q->BJTgo, gpi = q->BJTgpi, gmu = q->BJTgmu, gx = q->BJTgx;
    const Real gcpr = k.gcpr;
    if (gcpr != 0.0) {
        add.Add(q->BJTccPtr, gcpr);
        add.Add(q->BJTcpcpPtr, gcpr);
        add.Add(q->BJTcpcPtr, -gcpr);
        add.Add(q->BJTccpPtr, -gcpr);
    }
    add.Add(&rhs[b], -ceqbx);
    add.Add(&rhs[ci], ceqbc);
    add.Add(&rhs[cbx], ceqbx);
    add.Add(&rhs[bp], -ceqbe - ceqbc);
    add.Add(&rhs[ep], ceqbe);
    if (geqbx != 0.0) {
        Real* cbxcbx = m->BJTxcjc2Used ? q->BJTccPtr : q->BJTciciPtr;
        Real* bcbx = m->BJTxcjc2Used ? q->BJTbcPtr : q->BJTbciPtr;
        Real* cbxb = m->BJTxcjc2Used ? q->BJTcbPtr : q->BJTcibPtr;
        add.Add(cbxcbx, geqbx);
        add.Add(bcbx, -geqbx);
        add.Add(cbxb, -geqbx);
        add.Add(q->BJTbbPtr, geqbx);
    }
    add.Add(q->BJTbbPtr, gx);
    if (!GroundedEmitter) add.Add(q->BJTeePtr, gepr);
    add.Add(q->BJTciciPtr, gmu + go);
    // gpi and gmu hold the gmin at least: a series conductance below gmin / weakRatio keeps
    // every junction's share.
    if (std::max(std::max(gx, gepr), gcpr) * weakRatio > gmin) [[unlikely]]
        QZnoteWeak(QZweakSum(gx, gpi + gmu, weakRatio) | QZweakSum(gepr, gpi + go, weakRatio) |
                   QZweakSum(gcpr, gmu + go, weakRatio));
    if (QZrecording) [[unlikely]] {
        // The base and emitter resistances apart from the junctions at their inner nodes.
        add.Add(q->BJTbpbpPtr, gx);
        add.Add(q->BJTbpbpPtr, gpi + gmu + geqcb);
        add.Add(q->BJTepepPtr, gepr);
        add.Add(q->BJTepepPtr, gpi + gm + go);
    } else {
        add.Add(q->BJTbpbpPtr, gx + gpi + gmu + geqcb);
        add.Add(q->BJTepepPtr, gepr + gpi + gm + go);
    }
    add.Add(q->BJTbbpPtr, -gx);
    if (!GroundedEmitter) add.Add(q->BJTeepPtr, -gepr);
    add.Add(q->BJTcibpPtr, gm - gmu);
    add.Add(q->BJTciepPtr, -gm - go);
    add.Add(q->BJTbpbPtr, -gx);
    add.Add(q->BJTbpciPtr, -gmu - geqcb);
    add.Add(q->BJTbpepPtr, -gpi);
    if (!GroundedEmitter) add.Add(q->BJTepePtr, -gepr);
    add.Add(q->BJTepciPtr, geqcb - go);
    add.Add(q->BJTepbpPtr, -gm - gpi - geqcb);
    add.Flush();
}

// What a repeated load must find as the last one did, besides the instance's own voltages:
// the same for every instance of a pass.
struct sBJTpassKey {
    const sCKTcircuit* ckt;
    long mode;
    Real gmin, time, delta, deltaOld;
    const Real *s0, *s1, *s2;  // the integration formula: its state vectors and coefficients
    Real ag0, ag1, ag2;
    int kind;

    bool Same(const sBJTpassKey& o) const {
        return ckt == o.ckt && mode == o.mode && SameBits(gmin, o.gmin) &&
               SameBits(time, o.time) && SameBits(delta, o.delta) &&
               SameBits(deltaOld, o.deltaOld) && s0 == o.s0 && s1 == o.s1 && s2 == o.s2 &&
               kind == o.kind && SameBits(ag0, o.ag0) && SameBits(ag1, o.ag1) &&
               SameBits(ag2, o.ag2);
    }
};


// What every load of a pass reads from the circuit, with the decisions that follow from the
// mode alone: taken once for the pass.
struct sBJTpass {
    sCKTcircuit* ckt;
    sNIcharge f;
    long mode;
    Real *s0, *s1, *s2;
    const Real* x;
    Real* rhs;
    Real gmin, gmax, time, delta, deltaOld, xfact;
    Real weakRatio;  // QZweakRatio of the circuit's reltol
    bool uicStart, uicOp, iterating, charges, dynamic;
    bool repeatable;  // a load from the solution that may repeat the last one's stamps
    uint64_t number;  // of the pass's key (PassNumber)

    explicit sBJTpass(sCKTcircuit* c)
        : ckt(c),
          f(c),
          mode(c->CKTmode),
          s0(c->CKTstates[0]),
          s1(c->CKTstates[1]),
          s2(c->CKTstates[2]),
          x(c->CKTrhsOld),
          rhs(c->CKTrhs),
          gmin(c->CKTgmin),
          gmax(c->CKTgmax),
          time(c->CKTtime),
          delta(c->CKTdelta),
          deltaOld(c->CKTdeltaOld[1]),
          xfact((mode & INITPRED) ? c->CKTdelta / c->CKTdeltaOld[1] : Real(0.0)),
          weakRatio(QZweakRatio(c->CKTreltol)) {
        uicStart = CKTuicStart(mode);
        uicOp = ((mode & MODETRANOP) && (mode & MODEUIC)) || uicStart;
        // An instance that is off and loads in INITFIX does not iterate either.
        iterating = !(mode & (INITSMSIG | INITTRAN | INITJCT)) && !uicStart;
        charges = (mode & (MODETRAN | MODEAC | INITSMSIG)) || uicOp;
        dynamic = (mode & (MODETRAN | MODEAC)) != 0;
        repeatable = iterating && !(mode & INITPRED) && !uicOp;
        number = PassNumber(sBJTpassKey{c, mode, gmin, time, delta, deltaOld, f.s0, f.s1, f.s2, f.ag0,
                             f.ag1, f.ag2, int(f.kind)});
    }
};

// The load of one instance. `Plain` is the instance without the parts most circuits leave out
// (see sBJTscaled::plain): its tests of them are constant, and the voltages that only those
// parts read (vbcx, vsub, vsubx) are neither formed nor kept.
template <class Adder, bool Plain>
void LoadOne(const sBJTpass& p, const sBJTmodel* m, sBJTinstance* q, const sBJTscaled& k,
             sQZthreadState* ts) {
    QZmakeRoom(ts, kBJTentries);
    sCKTcircuit* const ckt = p.ckt;
    const sNIcharge& f = p.f;
    const long mode = p.mode;
    Real* s0 = p.s0;
    Real* s1 = p.s1;
    Real* s2 = p.s2;
    const int st = q->GENstate;
    const Real* x = p.x;
    Real* rhs = p.rhs;
    const Real P = m->BJTtype;
    const Real A = q->BJTarea, M = q->BJTm;
    const Real vt = k.vt;
    const Real gmin = p.gmin, gmax = p.gmax;
    const bool off = q->BJTflags & BJT_OFF;
    const bool lateral = m->BJTlateral;
    const bool xcjs = !Plain && m->BJTxcjsUsed;
    const bool epi = !Plain && m->BJTrco != 0.0;
    const bool substrate = !Plain && (q->BJTtISS != 0.0 || m->BJTcjs != 0.0);

    const int c = q->col(), b = q->base(), s = q->subst();
    const int ci = q->colInt(), bp = q->basePrime(), ep = q->emitPrime(), cp = q->colPrime();
    const int cbx = BJTcbxNode(m, q), xs = BJTsubNode(m, q);
    const sBJTnodes nodes{c, b, s, ci, bp, ep, cp, cbx, xs};

    Real gepr = k.gepr;
    const Real td = Plain ? Real(0.0) : m->BJTexcessPhaseFactor;
    Real gcsub = 0.0, gcsubx = 0.0, geqbx = 0.0;

    // Junction voltages.
    auto fromSolution = [&](Real* vbe, Real* vbc, Real* vbcx, Real* vsub, Real* vsubx) {
        *vbe = P * (x[bp] - x[ep]);
        *vbc = P * (x[bp] - x[ci]);
        if (Plain) return;
        *vbcx = P * (x[bp] - x[cp]);
        if (lateral) {
            *vsub = P * (x[bp] - x[s]);
            *vsubx = 0.0;
        } else {
            *vsub = P * (x[s] - x[xs]);
            *vsubx = P * (x[s] - x[c]);
        }
    };
    Real vbe, vbc, vbcx = 0.0, vsub = 0.0, vsubx = 0.0, vbx;
    auto stamp = [&]() __attribute__((always_inline)) {
        if (q->emit() == 0)
            Stamp<Adder, Plain, true>(m, q, k, nodes, rhs, gmin, vbc, p.weakRatio, ts);
        else
            Stamp<Adder, Plain, false>(m, q, k, nodes, rhs, gmin, vbc, p.weakRatio, ts);
    };
    bool limit = false, solved = false;
    // The first load of a transient with uic takes the initial conditions as the bias, and
    // its charges there without integrating them.
    const bool uicStart = p.uicStart;
    const bool uicOp = p.uicOp;
    // A Newton iteration (the common case first): the predicted or solved voltages,
    // limited; otherwise one of the initial modes.
    const bool iterating = p.iterating && !((mode & INITFIX) && off);
    if (iterating) {
        limit = true;
        if (mode & INITPRED) {
            const Real xfact = p.xfact;
            auto pred = [&](int slot) {
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            vbe = pred(BJTvbe);
            vbc = pred(BJTvbc);
            if (!Plain) {
                vbcx = pred(BJTvbcx);
                vsub = pred(BJTvsub);
                vsubx = pred(BJTvsubx);
            }
        } else {
            fromSolution(&vbe, &vbc, &vbcx, &vsub, &vsubx);
            solved = true;
        }
        vbx = P * (x[b] - x[cbx]);
        // A junction voltage within its own rounding (8 ulp) of the last one is held there
        // (DEVsettled), but only while the device is at rest: while every junction differs
        // from its last voltage by no more than the rounding of the device's node voltages.
        // One held while another still moves keeps its charge's companion current off by its
        // conductance times the rounding it dropped; behind a floating node (an open
        // collector whose base-collector charge is huge) that error moves the node by more
        // than the iteration's tolerance, back and forth without end.
        if (solved && q->BJTsolved) {
            // The largest of the node voltages, in the order of the nodes.
            auto wider = [&](Real scale, int n) { return std::max(scale, std::fabs(x[n])); };
            Real scale = wider(wider(wider(wider(wider(0.0, b), bp), ep), ci), cbx);
            if (!Plain) scale = wider(wider(wider(wider(scale, cp), c), s), xs);
            constexpr Real kRounding = 8.0 * std::numeric_limits<Real>::epsilon();
            auto still = [&](Real now, Real last) {
                return std::fabs(now - last) <=
                       kRounding * std::max(std::max(scale, std::fabs(now)), std::fabs(last));
            };
            const bool atRest =
                still(vbe, s0[st + BJTvbe]) && still(vbc, s0[st + BJTvbc]) &&
                still(vbx, q->BJTvbxLast) &&
                (Plain || (still(vbcx, s0[st + BJTvbcx]) && still(vsub, s0[st + BJTvsub]) &&
                           still(vsubx, s0[st + BJTvsubx])));
            if (atRest) {
                vbe = DEVsettled(vbe, s0[st + BJTvbe], true);
                vbc = DEVsettled(vbc, s0[st + BJTvbc], true);
                vbx = DEVsettled(vbx, q->BJTvbxLast, true);
                if (!Plain) {
                    vbcx = DEVsettled(vbcx, s0[st + BJTvbcx], true);
                    vsub = DEVsettled(vsub, s0[st + BJTvsub], true);
                    vsubx = DEVsettled(vsubx, s0[st + BJTvsubx], true);
                }
            }
        }
    } else if (mode & INITSMSIG) {
        vbe = s0[st + BJTvbe];
        vbc = s0[st + BJTvbc];
        if (!Plain) {
            vbcx = s0[st + BJTvbcx];
            vsub = s0[st + BJTvsub];
            vsubx = s0[st + BJTvsubx];
        }
        vbx = P * (x[b] - x[cbx]);
    } else if (mode & INITTRAN) {
        vbe = s1[st + BJTvbe];
        vbc = s1[st + BJTvbc];
        if (!Plain) vbcx = s1[st + BJTvbcx];
        if ((mode & MODETRAN) && (mode & MODEUIC)) {
            vbx = P * (q->BJTicvbe - q->BJTicvce);
            vsub = vsubx = 0.0;
        } else {
            if (!Plain) {
                vsub = s1[st + BJTvsub];
                vsubx = s1[st + BJTvsubx];
            }
            vbx = P * (x[b] - x[cbx]);
        }
    } else if (((mode & INITJCT) && (mode & MODETRANOP) && (mode & MODEUIC)) || uicStart) {
        vbe = P * q->BJTicvbe;
        vbc = vbx = P * (q->BJTicvbe - q->BJTicvce);
        if (!Plain) vbcx = vbc;
        vsub = vsubx = 0.0;
    } else if (mode & INITJCT) {
        vbc = vbx = vsub = vsubx = 0.0;
        if (off) {
            vbe = 0.0;
            if (!Plain) vbcx = 0.0;
        } else {
            vbe = ckt->CKTsrcFact * q->BJTvcritBE;
            if (!Plain) vbcx = -0.5 * ckt->CKTsrcFact * q->BJTvcritBC;
        }
    } else {  // INITFIX, off
        vbe = vbc = vbcx = vsub = vsubx = vbx = 0.0;
    }
    q->BJTsolved = solved;
    q->BJTvbxLast = vbx;
    signed char limited = 0;
    if (limit) {
        vbe = DEVpnjlim(vbe, s0[st + BJTvbe], vt, q->BJTvcritBE, &limited);
        vbc = DEVpnjlim(vbc, s0[st + BJTvbc], vt, q->BJTvcritBC, &limited);
        if (!Plain && k.moreLimits) {
            if (q->BJTtISC > 0.0)
                vbc = DEVpnjlim(vbc, s0[st + BJTvbc], q->BJTncVt, q->BJTvcritBCleak, &limited);
            if (q->BJTtISE > 0.0)
                vbe = DEVpnjlim(vbe, s0[st + BJTvbe], q->BJTneVt, q->BJTvcritBEleak, &limited);
            if (q->BJTtISS != 0.0)
                vsub = DEVpnjlim(vsub, s0[st + BJTvsub], q->BJTnsVt, q->BJTvcritSub, &limited);
            if (epi) vbcx = DEVpnjlim(vbcx, s0[st + BJTvbcx], vt, q->BJTvcritBC, &limited);
        }
    }

    // The junctions, the base charge, the base current and resistance.
    sBJTjunctions& J = q->BJTjunctions;
    sBJTrepeat& R = q->BJTrepeat;
    if (J.kept && SameBits(J.vbe, vbe) && SameBits(J.vbc, vbc) && SameBits(J.gmax, gmax)) {
        // The same iteration state as the last load: its stamps again.
        if (R.kept && solved && !limited && !uicOp && R.pass == p.number &&
            (Plain || (SameBits(R.vbcx, vbcx) && SameBits(R.vsub, vsub) &&
                       SameBits(R.vsubx, vsubx))) &&
            SameBits(R.vbx, vbx)) {
            stamp();
            if (!Plain && q->BJTpnp) PPload(ckt, m, q->BJTpnp, ts);
            return;
        }
    } else {
        const sBJTkeptCollector kept = KeptCollector(J, vbc, gmax);
        if (p.charges) EvaluateDepletionCharges(k, vbe, vbc, kept, &J);
        EvaluateJunctions<Plain>(m, q, k, vbe, vbc, gmax, kept, &J);
        J.kept = true;
        J.charges = false;
        if (p.charges) {
            EvaluateJunctionCharges(m, q, k, vbe, vbc, &J);
            J.charges = true;
        }
    }
    R.kept = false;
    const Real cbe = J.cbe, gbe = J.gbe, cbc = J.cbc, gbc = J.gbc, cbcn = J.cbcn;
    const Real qb = J.qb, dqbdve = J.dqbdve, dqbdvc = J.dqbdvc;

    // Excess phase, and the terminal currents and conductances of the intrinsic transistor.
    Real cc = J.cc, go = J.go, gm = J.gm;
    if (!Plain && (mode & (MODETRAN | MODEAC)) && td != 0.0) {
        Real arg1 = ckt->CKTdelta / td;
        const Real arg2 = 3.0 * arg1;
        arg1 = arg2 * arg1;
        const Real denom = 1.0 + arg1 + arg2;
        const Real arg3 = arg1 / denom;
        if (mode & INITTRAN) s1[st + BJTcexbc] = s2[st + BJTcexbc] = cbe / qb;
        const Real r = ckt->CKTdelta / ckt->CKTdeltaOld[1];
        cc = (s1[st + BJTcexbc] * (1.0 + r + arg2) - s2[st + BJTcexbc] * r) / denom;
        const Real cex = cbe * arg3, gex = gbe * arg3;
        s0[st + BJTcexbc] = cc + cex / qb;
        cc = cc + (cex - cbc) / qb - cbc / q->BJTtBR - cbcn;
        go = (gbc + (cex - cbc) * dqbdvc / qb) / qb;
        gm = (gex - (cex - cbc) * dqbdve / qb) / qb - go;
    }
    Real cb = J.cb;
    Real gx = J.gx;
    Real gpi = J.gpi;
    Real gmu = J.gmu;

    // Substrate diode.
    Real isub = 0.0, gsub = 0.0, ceqsubd = 0.0;
    if (!Plain) {
        if (q->BJTtISS != 0.0) {
            Junction(vsub, q->BJTtISS, k.nsVt, gmax, &isub, &gsub);
            ceqsubd = isub - vsub * gsub;
        }
        q->BJTisub = isub;
    }

    // The epi region between C' and Ci.
    Real Iepi = 0.0, dIdvbc = 0.0, dIdvbcx = 0.0, eI = 0.0, eX = 0.0, KI = 1.0, KX = 1.0;
    const Real vq = k.vq;
    if (epi) {
        const Real gam = q->BJTtGamma;
        eI = gam * std::exp(vbc / vq);
        eX = gam * std::exp(vbcx / vq);
        KI = std::sqrt(1.0 + eI);
        KX = std::sqrt(1.0 + eX);
        const Real dv = vbc - vbcx;
        const Real N = dv / vq + KI - KX - std::log((KI + 1.0) / (KX + 1.0));
        const Real D = q->BJTtRCO * (1.0 + std::fabs(dv) / q->BJTtVO) / vq;
        Iepi = A * N / D;
        const Real sg = vbc < vbcx ? -q->BJTqOverKTrcoVo : q->BJTqOverKTrcoVo;
        dIdvbc = A * ((eI / (2.0 * vq * KI)) * (1.0 - 1.0 / (KI + 1.0)) + 1.0 / vq - N * sg / D) / D;
        dIdvbcx =
            A * ((eX / (2.0 * vq * KX)) * (1.0 / (KX + 1.0) - 1.0) - 1.0 / vq + N * sg / D) / D;
        s0[st + BJTiepi] = Iepi;
        s0[st + BJTdIepiDvbc] = dIdvbc;
        s0[st + BJTdIepiDvbcx] = dIdvbcx;
    }

    // Charges.
    Real geqcb = 0.0, geqI = 0.0, geqX = 0.0;
    Real capbe = 0.0, capbc = 0.0, capbx = 0.0, capsub = 0.0, capsubx = 0.0;
    Real capI = 0.0, capX = 0.0;
    const bool charges = p.charges;
    if (charges) {
        const Real czsub = k.czsub, czsubx = k.czsubx;
        if (!J.charges) {
            EvaluateDepletionCharges(k, vbe, vbc, sBJTkeptCollector{}, &J);
            EvaluateJunctionCharges(m, q, k, vbe, vbc, &J);
            J.charges = true;
        }
        s0[st + BJTqbe] = J.qbe;
        capbe = J.capbe;
        s0[st + BJTqbc] = J.qbc;
        capbc = J.capbc;
        geqcb = J.geqcb;
        Real Qd;
        Depletion(vbx, k.bx, &Qd, &capbx, true);
        s0[st + BJTqbx] = Qd;
        if (Plain) {
            s0[st + BJTqsub] = 0.0;  // no substrate junction: what its charge would give
        } else {
            SubstrateCharge(vsub, czsub, m->BJTvjs, m->BJTmjs, &Qd, &capsub);
            s0[st + BJTqsub] = Qd;
        }
        if (xcjs) {
            SubstrateCharge(vsubx, czsubx, m->BJTvjs, m->BJTmjs, &Qd, &capsubx);
            s0[st + BJTqsubx] = Qd;
        }
        if (epi) {
            const Real qco = k.qco, gam = q->BJTtGamma;
            s0[st + BJTqepiI] = qco * (KI - 1.0 - gam / 2.0);
            s0[st + BJTqepiX] = qco * (KX - 1.0 - gam / 2.0);
            capI = qco * eI / (2.0 * vq * KI);
            capX = qco * eX / (2.0 * vq * KX);
        }
        q->BJTcapbx = capbx;

        if (mode & INITSMSIG) {
            s0[st + BJTcqbe] = capbe;
            s0[st + BJTcqbc] = capbc;
            s0[st + BJTcqsub] = capsub;
            s0[st + BJTcqsubx] = capsubx;
            s0[st + BJTcqbx] = capbx;
            s0[st + BJTcexbc] = geqcb;
            s0[st + BJTcqepiI] = capI;
            s0[st + BJTcqepiX] = capX;
            if (!Plain && q->BJTpnp) PPload(ckt, m, q->BJTpnp, ts);
            return;
        }
        if (!uicOp) {
            if (mode & INITTRAN) {
                for (int slot : {BJTqbe, BJTqbc, BJTqbx, BJTqsub, BJTqsubx, BJTqepiI, BJTqepiX})
                    s1[st + slot] = s0[st + slot];
            }
            Real geqbe, geqbc;
            Integrate(f, &geqbe, capbe, st + BJTqbe);
            geqcb *= ckt->CKTag[0];
            Integrate(f, &geqbc, capbc, st + BJTqbc);
            if (epi) {
                Integrate(f, &geqI, capI, st + BJTqepiI);
                Integrate(f, &geqX, capX, st + BJTqepiX);
            }
            gpi += geqbe;
            gmu += geqbc;
            cb += s0[st + BJTcqbe] + s0[st + BJTcqbc];
            cc -= s0[st + BJTcqbc];
            if (mode & INITTRAN) {
                for (int slot : {BJTcqbe, BJTcqbc, BJTcqepiI, BJTcqepiX})
                    s1[st + slot] = s0[st + slot];
            }
        }
    }

    if (limited && !((mode & INITFIX) && off)) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = q;
    }

    const bool dynamic = p.dynamic;
    if (dynamic) {
        Integrate(f, &gcsub, capsub, st + BJTqsub);
        if (xcjs) Integrate(f, &gcsubx, capsubx, st + BJTqsubx);
        Integrate(f, &geqbx, capbx, st + BJTqbx);
        if (mode & INITTRAN) {
            s1[st + BJTcqbx] = s0[st + BJTcqbx];
            s1[st + BJTcqsub] = s0[st + BJTcqsub];
            s1[st + BJTcqsubx] = s0[st + BJTcqsubx];
        }
    }

    s0[st + BJTvbe] = vbe;
    s0[st + BJTvbc] = vbc;
    if (!Plain) {
        s0[st + BJTvbcx] = vbcx;
        s0[st + BJTvsub] = vsub;
        s0[st + BJTvsubx] = vsubx;
    }
    s0[st + BJTgeqcb] = geqcb;
    s0[st + BJTgcsub] = gcsub;
    if (!Plain) s0[st + BJTgcsubx] = gcsubx;
    s0[st + BJTgeqbx] = geqbx;

    if (!Plain) {
        // Avalanche multiplication at the base-collector junction: the current (Mf - 1) cc
        // enters at Ci and leaves at B', linearised in vbe and vbc.
        q->BJTceqA = q->BJTgA = q->BJTdA = 0.0;
        const Real bv = q->BJTtBVCBO;
        if (bv > 0.0 && vbc < 0.0) {
            const Real nbv = m->BJTnbvcbo;
            const Real xr = -vbc / bv;
            const Real xc = std::min(xr, Real(0.9999999));
            const Real Mf = 1.0 / (1.0 - std::pow(xc, nbv));
            const Real t = (Mf - 1.0) * (gm + go);
            Real d = (Mf - 1.0) * (go + gmu);
            if (xr <= 0.9999999) d += nbv * std::pow(xc, nbv - 1.0) * cc * Mf * Mf / bv;
            q->BJTceqA = P * M * ((Mf - 1.0) * cc - t * vbe + d * vbc);
            q->BJTgA = M * t;
            q->BJTdA = M * d;
        }

        // The substrate branch.
        q->BJTceqS = q->BJTgS = q->BJTceqSx = q->BJTgSx = 0.0;
        if (substrate) {
            const Real cqsub = dynamic ? s0[st + BJTcqsub] : 0.0;
            q->BJTgS = (gsub + gcsub) * M + gmin;
            q->BJTceqS = P * M * (ceqsubd + cqsub - vsub * gcsub);
            if (!lateral && xcjs) {
                const Real cqsubx = dynamic ? s0[st + BJTcqsubx] : 0.0;
                q->BJTceqSx = P * M * (cqsubx - vsubx * gcsubx);
                q->BJTgSx = M * gcsubx;
            }
        }

        // The epi region.
        q->BJTceqE = q->BJTgepiI = q->BJTgepiX = 0.0;
        q->BJTceqI = q->BJTgqI = q->BJTceqX = q->BJTgqX = 0.0;
        if (epi) {
            q->BJTceqE = P * M * (Iepi - vbc * dIdvbc - vbcx * dIdvbcx);
            q->BJTgepiI = M * dIdvbc;
            q->BJTgepiX = M * dIdvbcx;
            if (m->BJTqco != 0.0) {
                const Real cqI = dynamic ? s0[st + BJTcqepiI] : 0.0;
                const Real cqX = dynamic ? s0[st + BJTcqepiX] : 0.0;
                q->BJTceqI = P * M * (cqI - vbc * geqI);
                q->BJTgqI = M * geqI;
                q->BJTceqX = P * M * (cqX - vbcx * geqX);
                q->BJTgqX = M * geqX;
            }
        }
    }

    // The intrinsic transistor and the resistances.
    const Real cqbx = dynamic ? s0[st + BJTcqbx] : 0.0;
    Real ceqbx = P * (cqbx - vbx * geqbx);
    Real ceqbe = P * (cc + cb - vbe * (gm + go + gpi) + vbc * (go - geqcb));
    Real ceqbc = P * (-cc + vbe * (gm + go) - vbc * (gmu + go));
    if (M != 1.0) {
        ceqbx *= M;
        ceqbc *= M;
        ceqbe *= M;
        gepr *= M;
        geqbx *= M;
        geqcb *= M;
        gm *= M;
        go *= M;
        gpi *= M;
        gmu *= M;
        gx *= M;
    }
    gpi += gmin;
    gmu += gmin;
    q->BJTceqbx = ceqbx;
    q->BJTceqbc = ceqbc;
    q->BJTceqbe = ceqbe;
    q->BJTgepr = gepr;
    q->BJTgeqbx = geqbx;
    q->BJTgeqcb = geqcb;
    q->BJTcc = cc;
    q->BJTcb = cb;
    q->BJTgpi = gpi;
    q->BJTgmu = gmu;
    q->BJTgm = gm;
    q->BJTgo = go;
    q->BJTgx = gx;
    stamp();
    if (solved && !uicOp && !limited) {
        R.kept = true;
        R.pass = p.number;
        if (!Plain) {
            R.vbcx = vbcx;
            R.vsub = vsub;
            R.vsubx = vsubx;
        }
        R.vbx = vbx;
    }
    if (!Plain && q->BJTpnp) PPload(ckt, m, q->BJTpnp, ts);
}

// A load from the solution whose junction voltages each lie within their own rounding of the
// last load's (DEVsettled), in the same pass key, where the last load kept its stamps: the rest
// test then holds every voltage at its last value (its bound is at least DEVsettled's), the
// limiting leaves them there, the kept evaluation is theirs, and the load adds the kept stamps
// again. This is most loads of a circuit whose transistors mostly sit still; they take the
// stamps here without the set-up of the full load. False, doing nothing, for every other load.
template <class Adder, bool Plain>
[[gnu::always_inline]] inline bool RepeatLoad(const sBJTpass& p, const sBJTmodel* m,
                                              sBJTinstance* q, const sBJTscaled& k,
                                              sQZthreadState* ts) {
    const sBJTrepeat& R = q->BJTrepeat;
    const sBJTjunctions& J = q->BJTjunctions;
    if (!p.repeatable || !R.kept || R.pass != p.number || !J.kept || !q->BJTsolved ||
        !SameBits(J.gmax, p.gmax) || ((p.mode & INITFIX) && (q->BJTflags & BJT_OFF)))
        return false;
    const Real* x = p.x;
    const Real* s0 = p.s0 + q->GENstate;
    const Real P = m->BJTtype;
    const int c = q->col(), b = q->base(), s = q->subst();
    const int ci = q->colInt(), bp = q->basePrime(), ep = q->emitPrime(), cp = q->colPrime();
    const int cbx = BJTcbxNode(m, q), xs = BJTsubNode(m, q);
    constexpr Real kRounding = 8.0 * std::numeric_limits<Real>::epsilon();
    // Whether `now` is held at `last` and `last` is the kept evaluation's `kept`.
    auto held = [](Real now, Real last, Real kept) {
        return std::fabs(now - last) <=
                   kRounding * std::max(std::fabs(now), std::fabs(last)) &&
               SameBits(last, kept);
    };
    const Real vbc = s0[BJTvbc];
    if (!held(P * (x[bp] - x[ep]), s0[BJTvbe], J.vbe) || !held(P * (x[bp] - x[ci]), vbc, J.vbc) ||
        !held(P * (x[b] - x[cbx]), q->BJTvbxLast, R.vbx))
        return false;
    if (!Plain) {
        const Real vsub = m->BJTlateral ? P * (x[bp] - x[s]) : P * (x[s] - x[xs]);
        const Real vsubx = m->BJTlateral ? Real(0.0) : P * (x[s] - x[c]);
        if (!held(P * (x[bp] - x[cp]), s0[BJTvbcx], R.vbcx) || !held(vsub, s0[BJTvsub], R.vsub) ||
            !held(vsubx, s0[BJTvsubx], R.vsubx))
            return false;
    }
    // A pass that adds straight into the matrix has no cache to make room in.
    if constexpr (!std::is_same_v<Adder, sDirectAdd>) QZmakeRoom(ts, kBJTentries);
    const sBJTnodes nodes{c, b, s, ci, bp, ep, cp, cbx, xs};
    if (q->emit() == 0)
        Stamp<Adder, Plain, true>(m, q, k, nodes, p.rhs, p.gmin, vbc, p.weakRatio, ts);
    else
        Stamp<Adder, Plain, false>(m, q, k, nodes, p.rhs, p.gmin, vbc, p.weakRatio, ts);
    if (!Plain && q->BJTpnp) PPload(p.ckt, m, q->BJTpnp, ts);
    return true;
}

template <class Adder>
[[gnu::always_inline]] inline void LoadInstance(const sBJTpass& p, const sBJTmodel* m,
                                                sBJTinstance* q, sQZthreadState* ts) {
    const sBJTscaled& k = Scaled(m, q);
    if (k.plain) {
        if (!RepeatLoad<Adder, true>(p, m, q, k, ts)) LoadOne<Adder, true>(p, m, q, k, ts);
    } else {
        if (!RepeatLoad<Adder, false>(p, m, q, k, ts)) LoadOne<Adder, false>(p, m, q, k, ts);
    }
}

}  // namespace

void BJTload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sBJTpass p(ckt);
    // Whether the additions go straight into the matrix holds for the whole pass.
    auto pass = [&]<class Adder>() {
        QZloadSlotInstances<sBJTinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sBJTinstance* q) {
            LoadInstance<Adder>(p, static_cast<const sBJTmodel*>(q->GENmodPtr), q, ts);
        });
    };
    if (ts->direct)
        pass.template operator()<sDirectAdd>();
    else
        pass.template operator()<QZpairStamper>();
}

// The accept-step carry (see DEVforEachCarried) of the substrate charges, each by the
// capacitance its last load stamped (its companion conductance over ag0), from the junction
// voltage of that load to the solution's. Models without a substrate capacitance are passed over
// whole.
void BJTaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (sNIcharge::KindOf(ckt->CKTintegrateMethod, ckt->CKTorder) == sNIcharge::kUnknown) return;
    auto substrate = [](const sGENmodel* g) {
        return static_cast<const sBJTmodel*>(g)->BJTcjs != 0.0;
    };
    DEVforEachCarried<sBJTinstance>(ckt, models, substrate, [](sBJTinstance* q, const Real* x,
                                                               Real* s0, Real ag0) {
        const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
        const Real P = m->BJTtype;
        const int s = q->subst(), xs = BJTsubNode(m, q);
        Real* st = s0 + q->GENstate;
        const Real vsub = m->BJTlateral ? P * (x[q->basePrime()] - x[s]) : P * (x[s] - x[xs]);
        DEVcarryCharge(st + BJTqsub, st[BJTgcsub] / ag0 * (vsub - st[BJTvsub]), ag0);
        if (!m->BJTlateral && m->BJTxcjsUsed)
            DEVcarryCharge(st + BJTqsubx,
                           st[BJTgcsubx] / ag0 * (P * (x[s] - x[q->col()]) - st[BJTvsubx]), ag0);
    });
}

static_assert(BJTcqsub == BJTqsub + 1 && BJTcqsubx == BJTqsubx + 1,
              "each charge's current follows it");

}  // namespace SPICE_NS
