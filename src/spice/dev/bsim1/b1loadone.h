// The load both BSIM families share, on every load thread: terminal voltages by the circuit
// mode, limiting, the bulk junctions, the family's evaluation, junction and overlap charges,
// integration and the stamps. A family instantiates it in the file of its evaluation, so that
// the evaluation is compiled into the load; on a thread that stamps directly each addition is
// made where it is computed, otherwise the instance's 13 entries go to the stamp cache.
#pragma once

#include "spice/precision.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mosstamps.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// The companion conductances and terminal charges of the intrinsic and overlap charges (both
// BSIM families): caps = {GD, GS, GB, capbd, capbs, cggb, cgdb, cgsb}; gc = gcggb, gcgdb,
// gcgsb, gcbgb, gcbdb, gcbsb, gcdgb, gcddb, gcdsb, gcsgb, gcsdb, gcssb; q = qgate, qbulk,
// qdrain (updated), qsource (written).
inline void B1mosCap(Real ag0, Real vgd, Real vgs, Real vgb, const Real c[8], Real cbgb,
                     Real cbdb, Real cbsb, Real cdgb, Real cddb, Real cdsb, Real* gc[12],
                     Real* q[4]) {
    const Real GD = c[0], GS = c[1], GB = c[2], capbd = c[3], capbs = c[4], cggb = c[5],
               cgdb = c[6], cgsb = c[7];
    *gc[0] = (cggb + GD + GS + GB) * ag0;
    *gc[1] = (cgdb - GD) * ag0;
    *gc[2] = (cgsb - GS) * ag0;
    *gc[3] = (cbgb - GB) * ag0;
    *gc[4] = (cbdb - capbd) * ag0;
    *gc[5] = (cbsb - capbs) * ag0;
    *gc[6] = (cdgb - GD) * ag0;
    *gc[7] = (cddb + capbd + GD) * ag0;
    *gc[8] = cdsb * ag0;
    *gc[9] = -(cggb + cbgb + cdgb + GS) * ag0;
    *gc[10] = -(cgdb + cbdb + cddb) * ag0;
    *gc[11] = (GS + capbs - (cgsb + cbsb + cdsb)) * ag0;
    const Real qgd = GD * vgd, qgs = GS * vgs, qgb = GB * vgb;
    *q[0] = *q[0] + qgd + qgs + qgb;
    *q[1] = *q[1] - qgb;
    *q[2] = *q[2] - qgd;
    *q[3] = -(*q[0] + *q[1] + *q[2]);
}

namespace bsimload {

inline constexpr Real kVt = kBSIMvt;
inline constexpr int kB1entries = 13;

// One bulk junction: current and conductance, both with the gmin leak; the exponent is capped
// so that a large forward voltage stays finite. isOverVt is is / kVt, formed with the geometry.
inline void Junction(Real is, Real isOverVt, Real v, Real gmin, Real* c, Real* g) {
    if (v <= 0.0) {
        *g = isOverVt + gmin;
        *c = *g * v;
    } else {
        const Real e = std::exp(std::min<Real>(690.0, v / kVt));
        *g = is * e / kVt + gmin;
        *c = is * (e - 1.0) + gmin * v;
    }
}

// The reverse-bias depletion charge pb cz (1 - arg^(1 - mj)) / (1 - mj) of one junction part
// (pbcz = pb cz, arg = 1 - v / pb, sarg = arg^-mj); at a grading of 1 its limit
// -pb cz ln(arg).
inline Real Depletion(Real pbcz, Real mj, Real arg, Real sarg) {
    return mj == 1.0 ? -pbcz * std::log(arg) : pbcz * (1.0 - arg * sarg) / (1.0 - mj);
}

// arg^-mj of a depletion capacitance; at the abrupt grading 0.5 the reciprocal square root,
// which costs a fraction of a logarithm and an exponential and is the more accurate of the two.
inline Real Grading(Real arg, Real mj) {
    return mj == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mj * std::log(arg));
}

// Depletion charge and capacitance of one bulk junction (bottom and sidewall).
[[gnu::always_inline]] inline void JunctionCharge(const sBSIMmodel* m, Real v,
                                                 const sBSIMjunction& j, Real* q, Real* cap) {
    if (v < 0.0) {
        const Real arg = 1.0 - v / m->pb, argsw = 1.0 - v / m->pbsw;
        const Real sarg = Grading(arg, m->mj), sargsw = Grading(argsw, m->mjsw);
        *q = Depletion(j.pbcz, m->mj, arg, sarg) + Depletion(j.pbswczsw, m->mjsw, argsw, sargsw);
        *cap = j.cz * sarg + j.czsw * sargsw;
    } else {
        *q = v * j.czsum + v * v * j.qforward;
        *cap = j.czsum + v * j.cforward;
    }
}

// Compiled a second time for AVX2 processors with the family's evaluation inside it (the
// processor picks one as the program starts; the same operations, no fused multiply-add: the
// same bits).
template <bool kDirect, class Eval>
CORVENA_AVX2_CLONES
void LoadOne(sCKTcircuit* ckt, const sBSIMmodel* m, sBSIMinstance* h, sQZthreadState* ts,
             const Eval& eval) {
    if constexpr (!kDirect) QZmakeRoom(ts, kB1entries);
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const Real* s2 = ckt->CKTstates[2];
    const int st = h->GENstate;
    const Real type = m->type;
    const Real gmin = ckt->CKTgmin;
    const bool off = h->off();
    const bool uicStart = CKTuicStart(mode);
    const int g = h->gNode(), b = h->bNode();
    const int dp = h->dNodePrime, sp = h->sNodePrime;
    signed char limited = 0;

    const sBSIMgeometry& geo = h->geo;
    const Real isD = geo.isD, isS = geo.isS;
    const Real GS = geo.GS, GD = geo.GD, GB = geo.GB;

    // Terminal voltages.
    Real vbs, vgs, vds;
    if (mode & INITSMSIG) {
        vbs = s0[st + B1vbs];
        vgs = s0[st + B1vgs];
        vds = s0[st + B1vds];
    } else if (mode & INITTRAN) {
        vbs = s1[st + B1vbs];
        vgs = s1[st + B1vgs];
        vds = s1[st + B1vds];
    } else if (((mode & INITJCT) || uicStart) && !off) {
        vds = type * h->icVDS;
        vgs = type * h->icVGS;
        vbs = type * h->icVBS;
        if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 &&
            ((mode & (MODETRAN | MODEAC | MODEDCOP | MODEDCTRANCURVE)) || !(mode & MODEUIC))) {
            vbs = -1.0;
            vgs = type * h->vt0;
            vds = 0.0;
        }
    } else if (((mode & (INITJCT | INITFIX)) || uicStart) && off) {
        vbs = vgs = vds = 0.0;
    } else {
        if (mode & INITPRED) {
            const Real xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            auto predict = [&](int slot) {
                s0[st + slot] = s1[st + slot];
                return (1.0 + xfact) * s1[st + slot] - xfact * s2[st + slot];
            };
            vbs = predict(B1vbs);
            vgs = predict(B1vgs);
            vds = predict(B1vds);
            s0[st + B1vbd] = s0[st + B1vbs] - s0[st + B1vds];
            // The currents, conductances and capacitances of the last point would be copied
            // here only to be overwritten below, before anything reads them.
        } else {
            const Real* x = ckt->CKTrhsOld;
            vbs = type * (x[b] - x[sp]);
            vgs = type * (x[g] - x[sp]);
            vds = type * (x[dp] - x[sp]);
        }
        Real vbd = vbs - vds, vgd = vgs - vds;
        const Real vgdo = s0[st + B1vgs] - s0[st + B1vds];
        const Real von = type * h->von;
        if (s0[st + B1vds] >= 0.0) {
            vgs = DEVfetlimInline(vgs, s0[st + B1vgs], von, &limited);
            vds = vgs - vgd;
            vds = DEVlimvdsInline(vds, s0[st + B1vds], &limited);
        } else {
            vgd = DEVfetlimInline(vgd, vgdo, von, &limited);
            vds = vgs - vgd;
            vds = -DEVlimvdsInline(-vds, -s0[st + B1vds], &limited);
            vgs = vgd + vds;
        }
        const Real zcrit = ckt->CKTzcrit;
        auto& crit = h->crit;
        if (!crit.valid || crit.zcrit != zcrit) {
            crit.vcritS = kVt * std::log(kVt / (zcrit * isS));
            crit.vcritD = kVt * std::log(kVt / (zcrit * isD));
            crit.zcrit = zcrit;
            crit.valid = true;
        }
        if (vds >= 0.0) {
            vbs = DEVpnjlim(vbs, s0[st + B1vbs], kVt, crit.vcritS, &limited);
        } else {
            vbd = DEVpnjlim(vbd, s0[st + B1vbd], kVt, crit.vcritD, &limited);
            vbs = vbd + vds;
        }
    }
    const Real vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;

    // Bulk junctions.
    Real cbs, gbs, cbd, gbd;
    Junction(isS, geo.gS, vbs, gmin, &cbs, &gbs);
    Junction(isD, geo.gD, vbd, gmin, &cbd, &gbd);

    // Channel, in the orientation with the higher potential as drain.
    const bool charges = B1chargesNeeded(mode);
    const bool forward = vds >= 0.0;
    h->mode = forward ? 1 : -1;
    // One call site, so that an evaluation compiled into the load is compiled in once.
    const sB1eval e = eval(forward ? vds : -vds, forward ? vbs : vbd, forward ? vgs : vgd, h,
                           charges);
    h->von = type * e.von;
    h->vdsat = type * e.vdsat;
    const Real cdrain = e.cdrain, gm = e.gm, gds = e.gds, gmbs = e.gmbs;
    const Real cd = h->mode * cdrain - cbd;
    // The nine derivatives in the real drain/source frame; in reverse the evaluation gives the
    // source row, and the drain row follows from charge conservation.
    Real cggb = e.cggb, cgdb = e.cgdb, cgsb = e.cgsb, cbgb = e.cbgb, cbdb = e.cbdb,
         cbsb = e.cbsb, cdgb = e.cdgb, cddb = e.cddb, cdsb = e.cdsb;
    Real csgb = 0.0, cssb = 0.0, csdb = 0.0;
    if (h->mode < 0) {
        cgdb = e.cgsb;
        cgsb = e.cgdb;
        cbdb = e.cbsb;
        cbsb = e.cbdb;
        csgb = e.cdgb;
        cssb = e.cddb;
        csdb = e.cdsb;
        cdgb = -(cggb + cbgb + csgb);
        cddb = -(cgdb + cbdb + csdb);
        cdsb = -(cgsb + cbsb + cssb);
    }

    // Junction charges.
    Real capbs = 0.0, capbd = 0.0;
    if (charges) {
        JunctionCharge(m, vbs, geo.source, &s0[st + B1qbs], &capbs);
        JunctionCharge(m, vbd, geo.drain, &s0[st + B1qbd], &capbd);
    }

    if (limited && (!off || !(mode & INITFIX))) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = h;
    }

    auto storeCaps = [&]() __attribute__((always_inline)) {
        s0[st + B1cggb] = cggb;
        s0[st + B1cgdb] = cgdb;
        s0[st + B1cgsb] = cgsb;
        s0[st + B1cbgb] = cbgb;
        s0[st + B1cbdb] = cbdb;
        s0[st + B1cbsb] = cbsb;
        s0[st + B1cdgb] = cdgb;
        s0[st + B1cddb] = cddb;
        s0[st + B1cdsb] = cdsb;
        s0[st + B1capbd] = capbd;
        s0[st + B1capbs] = capbs;
    };
    s0[st + B1vbs] = vbs;
    s0[st + B1vbd] = vbd;
    s0[st + B1vgs] = vgs;
    s0[st + B1vds] = vds;
    s0[st + B1cd] = cd;
    s0[st + B1cbs] = cbs;
    s0[st + B1cbd] = cbd;
    s0[st + B1gm] = gm;
    s0[st + B1gds] = gds;
    s0[st + B1gmbs] = gmbs;
    s0[st + B1gbd] = gbd;
    s0[st + B1gbs] = gbs;
    storeCaps();

    // Charges and their companion currents.
    Real gcggb = 0.0, gcgdb = 0.0, gcgsb = 0.0, gcbgb = 0.0, gcbdb = 0.0, gcbsb = 0.0,
         gcdgb = 0.0, gcddb = 0.0, gcdsb = 0.0, gcsgb = 0.0, gcsdb = 0.0, gcssb = 0.0;
    Real ceqqg = 0.0, ceqqb = 0.0, ceqqd = 0.0;
    if (charges) {
        const Real ag0 = ckt->CKTag[0];
        Real qgate = e.qgate, qbulk = e.qbulk, qdrain = 0.0, qsource = 0.0;
        if (h->mode > 0) {
            qdrain = e.qdrain;
            const Real caps[8] = {GD, GS, GB, capbd, capbs, cggb, cgdb, cgsb};
            Real* gc[12] = {&gcggb, &gcgdb, &gcgsb, &gcbgb, &gcbdb, &gcbsb,
                            &gcdgb, &gcddb, &gcdsb, &gcsgb, &gcsdb, &gcssb};
            Real* q[4] = {&qgate, &qbulk, &qdrain, &qsource};
            B1mosCap(ag0, vgd, vgs, vgb, caps, cbgb, cbdb, cbsb, cdgb, cddb, cdsb, gc, q);
        } else {
            qsource = e.qdrain;
            const Real caps[8] = {GS, GD, GB, capbs, capbd, cggb, cgsb, cgdb};
            Real* gc[12] = {&gcggb, &gcgsb, &gcgdb, &gcbgb, &gcbsb, &gcbdb,
                            &gcsgb, &gcssb, &gcsdb, &gcdgb, &gcdsb, &gcddb};
            Real* q[4] = {&qgate, &qbulk, &qsource, &qdrain};
            B1mosCap(ag0, vgs, vgd, vgb, caps, cbgb, cbsb, cbdb, csgb, cssb, csdb, gc, q);
        }
        s0[st + B1qg] = qgate;
        s0[st + B1qd] = qdrain - s0[st + B1qbd];
        s0[st + B1qb] = qbulk + s0[st + B1qbd] + s0[st + B1qbs];

        if ((((mode & (MODETRAN | MODEAC | MODETRANOP | MODEUIC)) == (MODETRANOP | MODEUIC)) ||
             uicStart)) {
            gcggb = gcgdb = gcgsb = gcbgb = gcbdb = gcbsb = 0.0;
            gcdgb = gcddb = gcdsb = gcsgb = gcsdb = gcssb = 0.0;
        } else if (mode & INITSMSIG) {
            storeCaps();
            return;
        } else {
            if (mode & INITTRAN) {
                s1[st + B1qb] = s0[st + B1qb];
                s1[st + B1qg] = s0[st + B1qg];
                s1[st + B1qd] = s0[st + B1qd];
            }
            NIintegrate(ckt, st + B1qb);
            NIintegrate(ckt, st + B1qg);
            NIintegrate(ckt, st + B1qd);
            ceqqg = s0[st + B1cqg] - gcggb * vgb + gcgdb * vbd + gcgsb * vbs;
            ceqqb = s0[st + B1cqb] - gcbgb * vgb + gcbdb * vbd + gcbsb * vbs;
            ceqqd = s0[st + B1cqd] - gcdgb * vgb + gcddb * vbd + gcdsb * vbs;
            if (mode & INITTRAN) {
                s1[st + B1cqb] = s0[st + B1cqb];
                s1[st + B1cqg] = s0[st + B1cqg];
                s1[st + B1cqd] = s0[st + B1cqd];
            }
        }
    }

    // Stamps.
    Real* rhs = ckt->CKTrhs;
    // cbs and cbd carry the gmin leak that gbs and gbd hold: the stamps give them as they are.
    const Real ceqbs = type * (cbs - gbs * vbs);
    const Real ceqbd = type * (cbd - gbd * vbd);
    const Real cdreq = h->mode > 0 ? type * (cdrain - gds * vds - gm * vgs - gmbs * vbs)
                                   : -type * (cdrain + gds * vds - gm * vgd - gmbs * vbd);
    const Real xnrm = h->mode > 0 ? 1.0 : 0.0, xrev = 1.0 - xnrm, k = xnrm - xrev;
    const Real gdpr = h->drainConductance, gspr = h->sourceConductance;
    MosStampPairs(ts, kDirect, h->groundStamps, h, rhs, g, b, dp, sp,
                  {-type * ceqqg, -(ceqbs + ceqbd + type * ceqqb), ceqbd - cdreq - type * ceqqd,
                   cdreq + ceqbs + type * (ceqqg + ceqqb + ceqqd),
                   // Dd, Gg, Ss, Bb
                   gdpr, gcggb, gspr, gbd + gbs - gcbgb - gcbdb - gcbsb,
                   // DPdp, SPsp
                   gdpr + gds + gbd + xrev * (gm + gmbs) + gcddb,
                   gspr + gds + gbs + xnrm * (gm + gmbs) + gcssb,
                   // Ddp, Gb, Gdp, Gsp, Ssp, Bg, Bdp, Bsp
                   -gdpr, -(gcggb + gcgdb + gcgsb), gcgdb, gcgsb, -gspr, gcbgb, gcbdb - gbd,
                   gcbsb - gbs,
                   // DPd, DPg, DPb, DPsp
                   -gdpr, k * gm + gcdgb, -gbd + k * gmbs - gcdgb - gcddb - gcdsb,
                   -gds - xnrm * (gm + gmbs) + gcdsb,
                   // SPg, SPs, SPb, SPdp
                   -k * gm + gcsgb, -gspr, -gbs - k * gmbs - gcsgb - gcsdb - gcssb,
                   -gds - xrev * (gm + gmbs) + gcsdb});
}

}  // namespace bsimload

// The load of one family with its evaluation eval(vds, vbs, vgs, instance, charges), which is
// to be inlined into both builds of the load (an always-inline call operator).
template <class Eval>
void BSIMload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts, const Eval& eval) {
    QZloadSlotInstances<sBSIMinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads),
                                      [&](sBSIMinstance* h) {
        const auto* m = static_cast<const sBSIMmodel*>(h->GENmodPtr);
        if (ts->direct) bsimload::LoadOne<true>(ckt, m, h, ts, eval);
        else bsimload::LoadOne<false>(ckt, m, h, ts, eval);
    });
}

}  // namespace SPICE_NS
