// The load of the MOSFET levels 1, 2 and 3 on every load thread: branch voltages by the
// circuit mode, limiting, the bulk junctions, the level's drain current, the junction and
// Yang-Chatterjee charges, integration and the stamps. The level-1 drain current is here.
#include "spice/precision.h"

#include "spice/dev/devsup/mosdepletion.h"
#include "spice/dev/mos1/moscharge.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nicharge.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kKoverQ = 8.617342301212761e-05;

inline Real Clamp300(Real x) { return x > 1e300 ? Real(1e300) : x < -1e300 ? Real(-1e300) : x; }

// The level-3 junctions of the extended build take their roots, exponentials and logarithms
// in double precision (the argument rounded to double, the result widened): Narrow.
template <bool Narrow> Real Exp(Real x) { return Narrow ? Real(std::exp(double(x))) : std::exp(x); }
template <bool Narrow> Real Log(Real x) { return Narrow ? Real(std::log(double(x))) : std::log(x); }

// a^-m of the depletion charge; grading 0.5 by a square root. A junction at 0 V (a source
// tied to the bulk) has a = 1, whose every power is exactly 1: no call for it.
template <bool Narrow>
Real PowNeg(Real a, Real m) {
    if (a == 1.0) return 1.0;
    if constexpr (Narrow)
        return m == 0.5 ? 1.0 / Real(std::sqrt(double(a))) : Exp<true>(-m * Log<true>(a));
    return m == 0.5 ? 1.0 / std::sqrt(a) : std::pow(a, -m);
}

// Junction charge and capacitance at v (type-normalised bulk-to-diffusion voltage).
template <bool Narrow>
[[gnu::always_inline]] inline void JunctionCharge(const sMOSmodel* m, const sMOSinstance* h,
                                                  bool on, Real v, Real cz, Real czsw, Real f2,
                                                  Real f3, Real f4, Real current, Real g,
                                                  sMOSjunctionTerms* t, Real* q, Real* cap) {
    if (!on) {
        *q = 0.0;
        *cap = 0.0;
        return;
    }
    const Real tt = m->MOStt;
    if (v >= h->depCapT) {
        *q = f4 + v * (f2 + v * f3 / 2.0) + tt * current;
        *cap = f2 + f3 * v + tt * g;
        return;
    }
    const Real arg = 1.0 - v / h->pbT;
    const Real mj = m->MOSmj, mjsw = m->MOSmjsw;
    if (t->arg != arg) {  // the gradings: the temperature pass empties the set
        auto Cf = [arg](Real x, Real s) {
            // Narrow: the grading's distance from 1 is tested in double.
            const Real off = Narrow ? Real(std::fabs(double(1.0 - x))) : std::fabs(1.0 - x);
            return off > 1e-5 ? (1.0 - arg * s) / (1.0 - x) : -Log<Narrow>(arg);
        };
        t->arg = arg;
        t->sarg = PowNeg<Narrow>(arg, mj);
        t->sargsw = PowNeg<Narrow>(arg, mjsw);
        t->qf = Cf(mj, t->sarg);
        t->qfsw = Cf(mjsw, t->sargsw);
    }
    const Real sarg = t->sarg, sargsw = t->sargsw;
    *q = tt * current + h->pbT * (cz * t->qf + czsw * t->qfsw);
    *cap = cz * sarg + czsw * sargsw + tt * g;
}

// One bulk junction's current and conductance (gmin included), with the conductance capped
// at gmax and the current continued linearly beyond.
template <bool Narrow>
[[gnu::always_inline]] inline void JunctionCurrent(Real is, Real v, Real vtj, Real gmin,
                                                   Real gmax, sMOSjunctionTerms* t, Real* c,
                                                   Real* g) {
    *c = 0.0;
    *g = 0.0;
    if (!(is > 0.0)) return;
    const Real x = v / vtj;
    // Deep in reverse bias exp(x) is below a quarter of the precision's epsilon, so that
    // e - 1 rounds to -1 exactly; and with is below gmin vtj, is e / vtj is below a quarter
    // epsilon of gmin, so that adding gmin leaves gmin exactly (both with a margin of more
    // than two for the rounding of the terms): the current and the conductance of the full
    // evaluation to the bit, without the exponential.
    constexpr Real kDeep = -(std::numeric_limits<Real>::digits + 2) * Real(0.6931471805599453) - 1.0;
    if (x < kDeep && is < gmin * vtj && gmin <= gmax) {
        *g = gmin;
        *c = -is;
        return;
    }
    if (x != t->x) {
        t->x = x;
        t->e = Exp<Narrow>(x);
    }
    const Real e = t->e;
    *g = is * e / vtj + gmin;
    if (*g <= gmax) {
        *c = is * (e - 1.0);
        return;
    }
    *g = gmax;
    const Real vlim = vtj * Log<Narrow>((gmax - gmin) * vtj / is);
    const Real ev = Narrow ? Real(std::exp(double(vlim / vtj)) - 1.0) : std::exp(vlim / vtj) - 1.0;
    *c = (v - vlim) * gmax + gmin * v + is * ev;
}

// The level-1 drain current (MOS1drainCurrent), inlined into the load.
[[gnu::always_inline]] inline void Mos1Drain(const sMOSmodel* m, sMOSinstance* h, Real vgs,
                                             Real vds, Real vbs, Real, sMOSdrain* o) {
    // The body terms, kept for the bulk voltage they were formed at; either zero is the key
    // of the other (the terms see the voltage at 0 only through phi - vbs, phi or +0 for both).
    sMOS1bodyTerms& body = h->mos1body;
    if (!(body.valid && body.vbs == vbs)) {
        const Real sarg = MOSdepletionRoot(h->phiT, vbs);
        body.valid = true;
        body.vbs = vbs;
        body.von = m->MOStype * h->vbiT + m->MOSgamma * sarg;
        body.arg = sarg > 0.0 ? m->MOSgamma / (2.0 * sarg) : 0.0;
    }
    o->von = body.von;
    const Real vgst = vgs - o->von;
    o->vdsat = std::max<Real>(vgst, 0.0);
    const Real arg = body.arg;
    if (vgst <= 0.0) {
        o->cdrain = o->gm = o->gds = o->gmbs = 0.0;
        h->region = 1;
        return;
    }
    const Real beta = h->beta, lambda = m->MOSlambda;
    // The extended build rounds vds and betap to double and forms the linear gm in double.
    if constexpr (Build::kExtended) vds = Real(double(vds));
    Real betap = beta * (1.0 + lambda * vds);
    if constexpr (Build::kExtended) betap = Real(double(betap));
    if (vgst <= vds) {
        h->region = 3;
        o->cdrain = betap * vgst * vgst * 0.5;
        o->gm = betap * vgst;
        o->gds = lambda * beta * vgst * vgst * 0.5;
    } else {
        h->region = 2;
        o->cdrain = betap * vds * (vgst - 0.5 * vds);
        o->gm = Build::kExtended ? Real(double(betap) * double(vds)) : betap * vds;
        o->gds = betap * (vgst - vds) + lambda * beta * vds * (vgst - 0.5 * vds);
    }
    o->gmbs = o->gm * arg;
}

// The stamps of one instance. Through the stamp cache (not Direct) in pairs; directly, each
// addition straight into its target, leaving out a target in the ground row or column (its
// bit in the ground set: the test made once per instance, not at every stamp), except for the
// targets that the shape sums together: each group of those is one element, read by Open
// before the first stamp, summed here in the order of the stamps and written back by Close,
// which adds to it the same values in the same order as the additions through memory would.
// The sums are named locals, so that they stay in registers. Grounding: the ground set as a
// compile-time constant (MOSground), or the instance's own, read at run time; a constant set
// folds the tests away, with the stamps it leaves out.
template <bool Direct, int Shape, int Grounding>
struct Stamper {
    sQZthreadState* ts;
    uint32_t groundAtRunTime;
    Real s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;

    [[gnu::always_inline]] uint32_t Ground() const {
        if constexpr (Grounding == MOSgroundAtRunTime) return groundAtRunTime;
        else return MOSgroundTargets(Grounding);
    }

    static constexpr bool Present(int g) {
        return g == 1   ? (Shape & MOSshapeNoSeries) != 0
               : g == 2 ? Shape != MOSshapeGeneral
                        : (Shape & MOSshapeTied) != 0;
    }
    template <int G>
    [[gnu::always_inline]] Real& Sum() {
        static_assert(G >= 1 && G < kMOSshapeGroups);
        if constexpr (G == 1) return s1;
        else if constexpr (G == 2) return s2;
        else if constexpr (G == 3) return s3;
        else if constexpr (G == 4) return s4;
        else if constexpr (G == 5) return s5;
        else if constexpr (G == 6) return s6;
        else return s7;
    }
    // Group G's element: `target`, of the member `bit` (any member would do); opening reads it
    // into the group's sum, closing stores the sum back.
    template <int G, bool Opening>
    [[gnu::always_inline]] void Group(uint32_t bit, Real* target) {
        if constexpr (Direct && Present(G)) {
            if (!(Ground() & bit)) {
                if constexpr (Opening) Sum<G>() = *target;
                else *target = Sum<G>();
            }
        }
    }
    // Every group's element, in one list for the opening and the closing.
    template <bool Opening>
    [[gnu::always_inline]] void Groups(const sMOSinstance* h, Real* rhsSP) {
        Group<1, Opening>(MOSsDPdp, h->DPdpPtr);
        Group<2, Opening>(MOSsSPsp, h->SPspPtr);
        Group<3, Opening>(MOSsGsp, h->GspPtr);
        Group<4, Opening>(MOSsSPg, h->SPgPtr);
        Group<5, Opening>(MOSsDPsp, h->DPspPtr);
        Group<6, Opening>(MOSsSPdp, h->SPdpPtr);
        Group<7, Opening>(MOSsRhsSP, rhsSP);
    }
    template <uint32_t T>
    [[gnu::always_inline]] void Add(Real* target, Real v) {
        constexpr int g = MOSstampGroup(Shape, T);
        if constexpr (g != 0)
            Sum<g>() += v;
        else if (!(Ground() & T))
            *target += v;
    }
    template <uint32_t Ta, uint32_t Tb>
    [[gnu::always_inline]] void Pair(Real* a, Real* b, Real va, Real vb) {
        if constexpr (Direct) {
            Add<Ta>(a, va);
            Add<Tb>(b, vb);
        } else {
            QZstamp(ts, a, b, va, vb);
        }
    }
};

using DrainLaw = void (*)(const sMOSmodel*, sMOSinstance*, Real, Real, Real, Real, sMOSdrain*);

// The law is a template argument, so that the level-1 current (in this file) is inlined. The
// conductances and currents are held in locals: the stamps write through pointers that the
// compiler cannot tell from the instance's fields, and would read those back after each one.
// Unit: an instance of multiplicity 1, whose every product with the multiplicity is exact
// and left out. Shape: how the stamp targets coincide (MOSshape bits), general but for a
// direct load of an instance whose gate and bulk resistors conduct nothing. Grounding: its
// ground targets, known at compile time for the common wirings of a tied shape (MOSground).
template <int Level, DrainLaw law, bool Direct, bool Unit, int Shape,
          int Grounding = MOSgroundAtRunTime>
void LoadInstance(sCKTcircuit* ckt, const sNIcharge& integ, const sMOSmodel* m,
                  sMOSinstance* h, sQZthreadState* ts) {
    if constexpr (!Direct) QZmakeRoom(ts, 24);  // the most one instance adds
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    Real* s2 = ckt->CKTstates[2];
    const int st = h->GENstate;
    const Real type = m->MOStype;
    const Real mult = Unit ? Real(1.0) : h->m;
    const Real gmin = ckt->CKTgmin, gmax = ckt->CKTgmax;
    const Real vtj = h->temp * kKoverQ * m->MOSn;
    const bool off = h->off();
    const bool uicStart = CKTuicStart(mode);  // the initial conditions are the bias
    const int dp = h->dNodePrime(), sp = h->sNodePrime(), g = h->gNode(), b = h->bNode();

    Real vbs, vgs, vds, vbd;
    bool solved = false;
    signed char limited = 0;
    if ((mode & (INITFLOAT | INITTRAN | INITPRED | INITSMSIG)) || ((mode & INITFIX) && !off)) {
        if (mode & (INITPRED | INITTRAN)) {
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            auto predict = [&](int slot) {
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            vbs = predict(MOSvbs);
            vgs = predict(MOSvgs);
            vds = predict(MOSvds);
            s0[st + MOSvbd] = s0[st + MOSvbs] - s0[st + MOSvds];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vbs = DEVsettled(type * (x[b] - x[sp]), s0[st + MOSvbs], h->solved);
            vgs = DEVsettled(type * (x[g] - x[sp]), s0[st + MOSvgs], h->solved);
            vds = DEVsettled(type * (x[dp] - x[sp]), s0[st + MOSvds], h->solved);
            solved = true;
        }
        // Limiting against the values of the last load.
        const Real vgs0 = s0[st + MOSvgs], vds0 = s0[st + MOSvds];
        const Real vgdo = vgs0 - vds0;
        Real vgd = vgs - vds;
        const Real vonN = type * h->von;
        if (vds0 >= 0.0) {
            vgs = DEVfetlimInline(vgs, vgs0, vonN, &limited);
            vds = vgs - vgd;
            vds = DEVlimvdsInline(vds, vds0, &limited);
        } else {
            vgd = DEVfetlimInline(vgd, vgdo, vonN, &limited);
            vds = vgs - vgd;
            vds = -DEVlimvdsInline(-vds, -vds0, &limited);
            vgs = vgd + vds;
        }
        if (vds >= 0.0) {
            vbs = DEVpnjlim(vbs, s0[st + MOSvbs], vtj, h->vcritS, &limited);
        } else {
            vbd = DEVpnjlim(vbs - vds, s0[st + MOSvbd], vtj, h->vcritD, &limited);
            vbs = vbd + vds;
        }
    } else if (((mode & INITJCT) || uicStart) && !off) {
        vds = type * h->icvds;
        vgs = type * h->icvgs;
        vbs = type * h->icvbs;
        if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
            ((mode & (MODETRAN | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
            const Real s = ckt->CKTsrcFact;
            vbs = -s;
            vgs = type * h->vtoT * s;
            vds = 0.0;
        }
    } else {
        vbs = vgs = vds = 0.0;
    }
    h->solved = solved;

    vbd = vbs - vds;
    const Real vgd = vgs - vds;
    const Real vgb = vgs - vbs;

    constexpr bool kNarrow = Build::kExtended && Level == 3;
    Real cbs, gbs, cbd, gbd;
    JunctionCurrent<kNarrow>(h->isS, vbs, vtj, gmin, gmax, &h->junctionS, &cbs, &gbs);
    JunctionCurrent<kNarrow>(h->isD, vbd, vtj, gmin, gmax, &h->junctionD, &cbd, &gbd);
    h->cbs = cbs;
    h->gbs = gbs;
    h->cbd = cbd;
    h->gbd = gbd;

    // The orientation in a local: after the drain current's call the compiler would read
    // h->mode again.
    const int dir = vds >= 0.0 ? 1 : -1;
    h->mode = dir;
    const bool normal = dir > 0;
    sMOSdrain r;
    if (normal)
        law(m, h, vgs, vds, vbs, vtj, &r);
    else
        law(m, h, vgd, -vds, vbd, vtj, &r);
    const Real gm = r.gm, gds = r.gds, gmbs = r.gmbs;
    h->gm = gm;
    h->gds = gds;
    h->gmbs = gmbs;
    h->von = type * r.von;
    if (Level == 2) {
        h->vdsat = Clamp300(type * r.vdsat);
        h->cd = Clamp300(dir * r.cdrain - cbd);
    } else {
        h->vdsat = type * r.vdsat;
        h->cd = dir * r.cdrain - cbd;
    }

    // Junction charges.
    Real capbs = 0.0, capbd = 0.0;
    if ((mode & (MODETRAN | MODETRANOP | INITSMSIG)) || uicStart) {
        JunctionCharge<kNarrow>(m, h, h->qbsOn, vbs, h->czbs, h->czbssw, h->f2s, h->f3s,
                                h->f4s, cbs, gbs, &h->junctionS, &s0[st + MOSqbs], &capbs);
        JunctionCharge<kNarrow>(m, h, h->qbdOn, vbd, h->czbd, h->czbdsw, h->f2d, h->f3d,
                                h->f4d, cbd, gbd, &h->junctionD, &s0[st + MOSqbd], &capbd);
    }

    // Intrinsic charges, in the orientation with vds >= 0.
    sYCcharges q;
    if (normal)
        YCevaluate<false>(vds, vbs, vgs, h->coxWL, m->MOSk1, h->phiT, &h->ycBulk, &q);
    else
        YCevaluate<false>(-vds, vbd, vgd, h->coxWL, m->MOSk1, h->phiT, &h->ycBulk, &q);

    s0[st + MOSvbd] = vbd;
    s0[st + MOSvbs] = vbs;
    s0[st + MOSvgs] = vgs;
    s0[st + MOSvds] = vds;
    s0[st + MOScggb] = q.cggb;
    s0[st + MOScbgb] = q.cbgb;
    if (normal) {
        s0[st + MOScgdb] = q.cgdb;
        s0[st + MOScgsb] = q.cgsb;
        s0[st + MOScbdb] = q.cbdb;
        s0[st + MOScbsb] = q.cbsb;
        s0[st + MOScdgb] = q.cdgb;
        s0[st + MOScddb] = q.cddb;
        s0[st + MOScdsb] = q.cdsb;
        s0[st + MOScsgb] = s0[st + MOScssb] = s0[st + MOScsdb] = 0.0;
    } else {
        s0[st + MOScgdb] = q.cgsb;
        s0[st + MOScgsb] = q.cgdb;
        s0[st + MOScbdb] = q.cbsb;
        s0[st + MOScbsb] = q.cbdb;
        s0[st + MOScdgb] = s0[st + MOScddb] = s0[st + MOScdsb] = 0.0;
        s0[st + MOScsgb] = q.cdgb;
        s0[st + MOScssb] = q.cddb;
        s0[st + MOScsdb] = q.cdsb;
    }
    s0[st + MOScapbs] = capbs;
    s0[st + MOScapbd] = capbd;

    if (mode & INITSMSIG) return;

    // Overlap and junction capacitances, charge conductances and terminal charges, in the
    // same orientation, then read back onto the physical terminals.
    sYCconductances c;
    Real qG = q.qg, qB = q.qb, qD = q.qd, qS;
    if (normal) {
        const Real args[8] = {h->cgdoW, h->cgsoW, h->cgboL, capbd, capbs, q.cggb, q.cgdb, q.cgsb};
        YCcap(integ.ag0, vgd, vgs, vgb, args, q.cbgb, q.cbdb, q.cbsb, q.cdgb, q.cddb, q.cdsb,
              &c, &qG, &qB, &qD, &qS);
    } else {
        const Real args[8] = {h->cgsoW, h->cgdoW, h->cgboL, capbs, capbd, q.cggb, q.cgdb, q.cgsb};
        sYCconductances x;
        YCcap(integ.ag0, vgs, vgd, vgb, args, q.cbgb, q.cbdb, q.cbsb, q.cdgb, q.cddb, q.cdsb,
              &x, &qG, &qB, &qD, &qS);
        c.gcggb = x.gcggb;
        c.gcgdb = x.gcgsb;
        c.gcgsb = x.gcgdb;
        c.gcbgb = x.gcbgb;
        c.gcbdb = x.gcbsb;
        c.gcbsb = x.gcbdb;
        c.gcdgb = x.gcsgb;
        c.gcddb = x.gcssb;
        c.gcdsb = x.gcsdb;
        c.gcsgb = x.gcdgb;
        c.gcsdb = x.gcdsb;
        c.gcssb = x.gcddb;
        std::swap(qD, qS);
    }
    s0[st + MOSqg] = qG;
    s0[st + MOSqd] = qD - s0[st + MOSqbd];
    s0[st + MOSqb] = qB + s0[st + MOSqbd] + s0[st + MOSqbs];

    Real* rhs = ckt->CKTrhs;
    Stamper<Direct, Shape, Grounding> out{ts, h->groundStamps};
    out.template Groups<true>(h, &rhs[sp]);
    if ((mode & MODETRAN) && !(mode & INITTRAN)) {
        integ.Current(st + MOSqb);
        integ.Current(st + MOSqg);
        integ.Current(st + MOSqd);
        const Real tm = type * mult;
        const Real ceqqg = tm * (s0[st + MOSiqg] - c.gcggb * vgb + c.gcgdb * vbd + c.gcgsb * vbs);
        const Real ceqqb = tm * (s0[st + MOSiqb] - c.gcbgb * vgb + c.gcbdb * vbd + c.gcbsb * vbs);
        const Real ceqqd = tm * (s0[st + MOSiqd] - c.gcdgb * vgb + c.gcddb * vbd + c.gcdsb * vbs);
        out.template Pair<MOSsRhsG, MOSsRhsB>(&rhs[g], &rhs[b], -ceqqg, -ceqqb);
        out.template Pair<MOSsRhsDP, MOSsRhsSP>(&rhs[dp], &rhs[sp],
                      -ceqqd, ceqqg + ceqqb + ceqqd);
        const Real k = mult;
        out.template Pair<MOSsGg, MOSsBb>(h->GgPtr, h->BbPtr,
                      k * c.gcggb, -k * (c.gcbgb + c.gcbdb + c.gcbsb));
        out.template Pair<MOSsDPdp, MOSsSPsp>(h->DPdpPtr, h->SPspPtr,
                      k * c.gcddb, k * c.gcssb);
        out.template Pair<MOSsGb, MOSsBg>(h->GbPtr, h->BgPtr,
                      -k * (c.gcggb + c.gcgdb + c.gcgsb), k * c.gcbgb);
        out.template Pair<MOSsBdp, MOSsBsp>(h->BdpPtr, h->BspPtr, k * c.gcbdb, k * c.gcbsb);
        out.template Pair<MOSsDPg, MOSsSPg>(h->DPgPtr, h->SPgPtr, k * c.gcdgb, k * c.gcsgb);
        out.template Pair<MOSsDPb, MOSsDPsp>(h->DPbPtr, h->DPspPtr,
                      -k * (c.gcdgb + c.gcddb + c.gcdsb), k * c.gcdsb);
        out.template Pair<MOSsSPb, MOSsSPdp>(h->SPbPtr, h->SPdpPtr,
                      -k * (c.gcsgb + c.gcsdb + c.gcssb), k * c.gcsdb);
        out.template Pair<MOSsGdp, MOSsGsp>(h->GdpPtr, h->GspPtr, k * c.gcgdb, k * c.gcgsb);
    }

    // The linearised currents.
    const Real ceqbs = type * (cbs - (gbs - gmin) * vbs);
    const Real ceqbd = type * (cbd - (gbd - gmin) * vbd);
    Real cdreq;
    if (normal)
        cdreq = type * (r.cdrain - gds * vds - gm * vgs - gmbs * vbs);
    else
        cdreq = -type * (r.cdrain + gds * vds - gm * vgd - gmbs * vbd);
    if (Level == 2) cdreq = Clamp300(cdreq);
    const Real gdsT = gds + m->MOSrdsConductance + gmin;
    const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0, sgn = xnrm - xrev;
    const Real k = mult;
    const Real gd = h->drainConductance, gs = h->sourceConductance;
    const Real gmgmb = gm + gmbs;
    out.template Pair<MOSsRhsB, MOSsRhsDP>(&rhs[b], &rhs[dp],
                  -k * (ceqbs + ceqbd), k * (ceqbd - cdreq));
    out.template Pair<MOSsRhsSP, MOSsDd>(&rhs[sp], h->DdPtr, k * (cdreq + ceqbs), k * gd);
    out.template Pair<MOSsSs, MOSsBb>(h->SsPtr, h->BbPtr, k * gs, k * (gbd + gbs));
    out.template Pair<MOSsDPdp, MOSsSPsp>(h->DPdpPtr, h->SPspPtr,
                  k * (gd + gdsT + gbd + xrev * gmgmb), k * (gs + gdsT + gbs + xnrm * gmgmb));
    out.template Pair<MOSsDdp, MOSsDPd>(h->DdpPtr, h->DPdPtr, -k * gd, -k * gd);
    out.template Pair<MOSsSsp, MOSsSPs>(h->SspPtr, h->SPsPtr, -k * gs, -k * gs);
    out.template Pair<MOSsBdp, MOSsBsp>(h->BdpPtr, h->BspPtr, -k * gbd, -k * gbs);
    out.template Pair<MOSsDPg, MOSsDPb>(h->DPgPtr, h->DPbPtr,
                  k * sgn * gm, k * (sgn * gmbs - gbd));
    out.template Pair<MOSsDPsp, MOSsSPg>(h->DPspPtr, h->SPgPtr,
                  -k * (gdsT + xnrm * gmgmb), -k * sgn * gm);
    out.template Pair<MOSsSPb, MOSsSPdp>(h->SPbPtr, h->SPdpPtr,
                  -k * (gbs + sgn * gmbs), -k * (gdsT + xrev * gmgmb));
    if (Shape == MOSshapeGeneral && k * h->gateConductance != 0.0) {
        const Real gg = k * h->gateConductance;
        out.template Pair<MOSsGTgt, MOSsGg>(h->GTgtPtr, h->GgPtr, gg, gg);
        out.template Pair<MOSsGTg, MOSsGgt>(h->GTgPtr, h->GgtPtr, -gg, -gg);
    }
    if (Shape == MOSshapeGeneral && k * h->bulkConductance != 0.0) {
        const Real gb = k * h->bulkConductance;
        out.template Pair<MOSsBTbt, MOSsBb>(h->BTbtPtr, h->BbPtr, gb, gb);
        out.template Pair<MOSsBTb, MOSsBbt>(h->BTbPtr, h->BbtPtr, -gb, -gb);
    }
    out.template Groups<false>(h, &rhs[sp]);

    if (limited && (!off || !(mode & (INITFIX | INITSMSIG)))) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = h;
    }
}

template <int Level, DrainLaw law>
void LoadAll(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const sNIcharge integ(ckt);  // the integration formula, read once for the pass
    const int stride = QZstride(NloadThreads);
    auto modelOf = [](const sMOSinstance* h) {
        return static_cast<const sMOSmodel*>(h->GENmodPtr);
    };
    // Through the stamp cache or straight into the matrix: the thread's for the whole pass.
    if (!ts->direct) {
        QZforSlotInstances<sMOSinstance>(models, ts, stride, [&](sMOSinstance* h) {
            if (h->m == 0.0) return;
            LoadInstance<Level, law, false, false, MOSshapeGeneral>(ckt, integ, modelOf(h), h, ts);
        });
        return;
    }
    QZforSlotInstances<sMOSinstance>(models, ts, stride, [&](sMOSinstance* h) {
        if (h->m == 0.0) return;
        const sMOSmodel* m = modelOf(h);
        if (h->m != 1.0) {
            LoadInstance<Level, law, true, false, MOSshapeGeneral>(ckt, integ, m, h, ts);
            return;
        }
        const int shape = h->gateConductance == 0.0 && h->bulkConductance == 0.0
                              ? h->stampShape
                              : int(MOSshapeGeneral);
        switch (shape) {
        case MOSshapeNoSeries:
            LoadInstance<Level, law, true, true, MOSshapeNoSeries>(ckt, integ, m, h, ts);
            break;
        case MOSshapeTied:
            LoadInstance<Level, law, true, true, MOSshapeTied>(ckt, integ, m, h, ts);
            break;
        case MOSshapeBoth:
            if (h->groundStamps == MOSgroundTargets(MOSgroundNone))
                LoadInstance<Level, law, true, true, MOSshapeBoth, MOSgroundNone>(ckt, integ, m,
                                                                                 h, ts);
            else if (h->groundStamps == MOSgroundTargets(MOSgroundSourceBulk))
                LoadInstance<Level, law, true, true, MOSshapeBoth, MOSgroundSourceBulk>(
                    ckt, integ, m, h, ts);
            else
                LoadInstance<Level, law, true, true, MOSshapeBoth>(ckt, integ, m, h, ts);
            break;
        default:
            LoadInstance<Level, law, true, true, MOSshapeGeneral>(ckt, integ, m, h, ts);
        }
    });
}

}  // namespace

void MOS1drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* o) {
    Mos1Drain(m, h, vgs, vds, vbs, vtj, o);
}

void MOS1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    LoadAll<1, Mos1Drain>(models, ckt, ts);
}
void MOS2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    LoadAll<2, MOS2drainCurrent>(models, ckt, ts);
}
void MOS3load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    LoadAll<3, MOS3drainCurrent>(models, ckt, ts);
}

}  // namespace SPICE_NS
