// The load of the EKV MOSFET on every load thread (branch voltages by the circuit mode,
// limiting, bulk junctions, the EKV evaluation, junction charges, the Meyer-style gate
// capacitances and their integration, the stamps), its convergence test and truncation.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/ekv/ekvdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Volts per kelvin: multiplied by an absolute temperature it gives the thermal voltage, about
// 0.02586 V at 300.15 K.
constexpr Real kKoverQ = 8.617342301212761e-05;
// The count matches the thirteen QZstamp calls of LoadInstance, two for the right-hand side and
// eleven for the matrix, with two targets per call. A stamp call added or removed there must
// change this number too.
constexpr int kEntries = 13;  // stamp-cache entries of one instance

// One bulk junction at v: the current without gmin, the conductance with it.
void Junction(Real is, Real v, Real vt, Real gmin, Real* c, Real* g) {
    // At or below zero the exponential gives way to its tangent at the origin. Both branches meet
    // at v = 0 with zero current and the conductance is / vt + gmin, so the Newton iteration sees
    // no jump there.
    if (v <= 0.0) {
        *g = is / vt + gmin;
        *c = is * v / vt;
    } else {
        // The cap on the exponent keeps the result finite in double precision: exp(690) is about
        // 4.6e299, while the largest double is about 1.8e308.
        const Real e = std::exp(std::min<Real>(v / vt, 690.0));
        *g = is * e / vt + gmin;
        *c = is * (e - 1.0);
    }
}

// The depletion charge of one junction and its capacitance at v.
void JunctionCharge(const sEKVmodel* m, const sEKVinstance* h, Real v, Real cz, Real czsw,
                    Real f2, Real f3, Real f4, Real* q, Real* cap) {
    // Without any capacitance both results are zero, and the logarithms below are skipped. From
    // tDepCap up, the charge follows the quadratic whose coefficients ChargeCoefficients prepared,
    // because the depletion formula would blow up as v nears pbT.
    if (cz == 0.0 && czsw == 0.0) {
        *q = 0.0;
        *cap = 0.0;
    } else if (v >= h->tDepCap) {
        *q = f4 + v * (f2 + v * f3 / 2.0);
        *cap = f2 + f3 * v;
    } else {
        // Here v is below tDepCap = fc * pbT, and EKVtemp has brought fc below 1, so for a
        // positive pbT arg stays above 1 - fc and can go to the square root and the logarithm.
        // With fc = 0.5 it is above 0.5.
        const Real arg = 1.0 - v / h->pbT;
        // Computes arg to the power -mj. The common grading of 0.5 takes the cheaper square root
        // with the same result: arg = 0.25 gives 2 either way.
        auto power = [arg](Real mj) {
            return mj == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mj * std::log(arg));
        };
        // The capacitance is the derivative of the charge with respect to v, and the two must stay
        // a pair for the integration. At v = 0 arg is 1, so the charge is 0 and the capacitance is
        // cz + czsw. The divisors 1 - mj and 1 - mjsw are the reason EKVtemp refuses a grading of
        // 1.
        const Real sarg = power(m->mj), sargsw = power(m->mjsw);
        *q = h->pbT * (cz * (1.0 - arg * sarg) / (1.0 - m->mj) +
                       czsw * (1.0 - arg * sargsw) / (1.0 - m->mjsw));
        *cap = cz * sarg + czsw * sargsw;
    }
}

// Loads one instance: picks and limits the branch voltages, evaluates junctions and channel,
// integrates the charges, then stamps. Voltages are multiplied by the channel type, so a p-channel
// device is worked out with n-channel signs and type comes back in at the stamps. The currents and
// conductances left on h are what EKVconvTest later extrapolates from.
void LoadInstance(sCKTcircuit* ckt, const sEKVmodel* m, sEKVinstance* h, sQZthreadState* ts) {
    QZmakeRoom(ts, kEntries);
    const long mode = ckt->CKTmode;
    // s0 is the state being written by this load; s1 and s2 are the two earlier time points and
    // are read only.
    Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const Real* s1 = ckt->CKTstates[1] + h->GENstate;
    const Real* s2 = ckt->CKTstates[2] + h->GENstate;
    const Real type = m->channelType;
    const Real gmin = ckt->CKTgmin;
    const Real vt = h->temp * kKoverQ;
    const bool off = h->off();
    const int g = h->gNode(), b = h->bNode();
    const int dp = h->dNodePrime(), sp = h->sNodePrime();
    const Real Leff = h->l + m->dl, Weff = h->w + m->dw;

    Real drainSatCur, sourceSatCur;
    // Density times area applies when the density and both areas are non-zero; one zero area sends
    // both junctions back to isT. EKVtemp uses the same condition for the critical voltages, so
    // the two must change together.
    if (h->jsT != 0.0 && h->ad != 0.0 && h->as != 0.0) {
        drainSatCur = h->jsT * h->ad;
        sourceSatCur = h->jsT * h->as;
    } else {
        drainSatCur = sourceSatCur = h->isT;
    }
    const Real gsOverlapCap = m->cgso * Weff, gdOverlapCap = m->cgdo * Weff,
               gbOverlapCap = m->cgbo * Leff;

    Real vbs, vgs, vds, xfact = 0.0;
    signed char check = 0;
    if ((mode & (INITFLOAT | INITSMSIG | INITTRAN | INITPRED)) || ((mode & INITFIX) && !off)) {
        if (mode & (INITPRED | INITTRAN)) {
            // Ratio of the present step to the one before, used for a linear extrapolation. With a
            // step twice the previous one xfact is 2, and a voltage that went from 0.9 to 1.0 is
            // predicted as 3 * 1.0 - 2 * 0.9 = 1.2.
            xfact = ckt->CKTdelta / ckt->CKTdeltaOld[1];
            // The limiting below compares against s0, so on a predicted pass s0 must first take
            // over the last time point's voltages.
            s0[EKVvbs] = s1[EKVvbs];
            s0[EKVvgs] = s1[EKVvgs];
            s0[EKVvds] = s1[EKVvds];
            vbs = (1.0 + xfact) * s1[EKVvbs] - xfact * s2[EKVvbs];
            vgs = (1.0 + xfact) * s1[EKVvgs] - xfact * s2[EKVvgs];
            vds = (1.0 + xfact) * s1[EKVvds] - xfact * s2[EKVvds];
            s0[EKVvbd] = s1[EKVvbs] - s1[EKVvds];
        } else {
            const Real* x = ckt->CKTrhsOld;
            vbs = type * (x[b] - x[sp]);
            vgs = type * (x[g] - x[sp]);
            vds = type * (x[dp] - x[sp]);
        }
        // Both drain-side voltages are taken before the limiting, because the reverse branch
        // limits vgd instead of vgs.
        Real vbd = vbs - vds, vgd = vgs - vds;
        const Real vgdo = s0[EKVvgs] - s0[EKVvds];
        // h->von is stored with the channel type folded in, so a second multiplication by type (1
        // or -1) takes it back to the device frame. It is the value of the previous evaluation.
        const Real von = type * h->von;
        // The sign of the old vds decides which end acts as the source. Forward, vgs is limited
        // and vds is rebuilt from the unlimited vgd: vgs = 3 and vds = 1 give vgd = 2, and if vgs
        // is cut to 2.5, then 0.5 goes on to DEVlimvds. Reverse does the same with vgd, passing
        // vds negated so that the limiter sees a positive voltage.
        if (s0[EKVvds] >= 0.0) {
            vgs = DEVfetlim(vgs, s0[EKVvgs], von, &check);
            vds = DEVlimvds(vgs - vgd, s0[EKVvds], &check);
        } else {
            vgd = DEVfetlim(vgd, vgdo, von, &check);
            vds = -DEVlimvds(-(vgs - vgd), -s0[EKVvds], &check);
            vgs = vgd + vds;
        }
        // One junction is limited directly, the one at the end that acts as the source; the other
        // follows through vds, which keeps vbd = vbs - vds.
        if (vds >= 0.0) {
            vbs = DEVpnjlim(vbs, s0[EKVvbs], vt, h->sourceVcrit, &check);
        } else {
            // The extended build limits the drain junction from the voltages before the
            // channel limiting, the double build from those after it.
            if constexpr (!Build::kExtended) vbd = vbs - vds;
            vbd = DEVpnjlim(vbd, s0[EKVvbd], vt, h->drainVcrit, &check);
            vbs = vbd + vds;
        }
    } else if ((mode & INITJCT) && !off) {
        vds = type * h->icvds;
        vgs = type * h->icvgs;
        vbs = type * h->icvbs;
        // Initial conditions that are all zero are normally replaced by a starting bias at the
        // threshold with the bulk at -1 V. With MODEUIC and none of the three analysis flags the
        // zeros are kept as they are. For a p-channel vtoT of -0.5 the starting vgs is +0.5 in the
        // device frame.
        const bool icAlone = (mode & MODEUIC) && !(mode & (MODETRAN | MODEDCOP | MODEDCTRANCURVE));
        if (!icAlone && vds == 0.0 && vgs == 0.0 && vbs == 0.0) {
            vbs = -1.0;
            vgs = type * h->vtoT;
            vds = 0.0;
        }
    } else {
        // An off device lands here during the INITJCT and INITFIX passes and is evaluated at zero
        // bias.
        vbs = vgs = vds = 0.0;
    }

    // Derived again from the final voltages, since limiting may have moved any of the three.
    const Real vbd = vbs - vds, vgd = vgs - vds, vgb = vgs - vbs;
    Junction(sourceSatCur, vbs, vt, gmin, &h->cbs, &h->gbs);
    Junction(drainSatCur, vbd, vt, gmin, &h->cbd, &h->gbd);

    // Zero vds counts as forward, so the mode is 1 or -1 and can serve as a sign below.
    h->mode = vds >= 0.0 ? 1 : -1;
    const bool normal = h->mode > 0;
    const bool charges = (mode & (MODETRAN | MODETRANOP | INITSMSIG)) != 0;
    // The gate capacitance terms of the same bias come with the evaluation where the charges
    // are needed (the charge model in the frame of the evaluation: its gate-source term on
    // the real source, or drain in reverse mode).
    Real von, vdsat, capA = 0.0, capB = 0.0, capGB = 0.0;
    // In reverse mode drain and source trade places for the evaluation. With vds = -2, vgs = 1 and
    // vbs = -3, vbd is -1 and vgd is 3, so the model is called with 2, -1 and 3.
    if (normal && charges)
        EKVevaluateWithCaps(vds, vbs, vgs, h, m, &von, &vdsat, &capA, &capB, &capGB);
    else if (normal)
        EKVevaluate(vds, vbs, vgs, h, m, &von, &vdsat);
    else if (charges)
        EKVevaluateWithCaps(-vds, vbd, vgd, h, m, &von, &vdsat, &capA, &capB, &capGB);
    else
        EKVevaluate(-vds, vbd, vgd, h, m, &von, &vdsat);
    // The evaluation leaves the channel current in h->cd. It has to be saved before the assignment
    // below turns h->cd into the drain terminal current, signed by the mode and less the drain
    // junction's share.
    const Real cdrain = h->cd;
    h->von = type * von;
    h->vdsat = type * vdsat;
    h->cd = h->mode * cdrain - h->cbd;

    if (charges) {
        // The charges go straight into s0 because the integration takes them from the state vector
        // by index; this has to precede the NIintegrate calls.
        JunctionCharge(m, h, vbs, h->czbs, h->czbssw, h->f2s, h->f3s, h->f4s, &s0[EKVqbs], &h->capbs);
        JunctionCharge(m, h, vbd, h->czbd, h->czbdsw, h->f2d, h->f3d, h->f4d, &s0[EKVqbd], &h->capbd);
        if ((mode & MODETRAN) || ((mode & INITTRAN) && !(mode & MODEUIC))) {
            const int st = h->GENstate;
            Real geq = 0.0;
            // The charging current joins the junction current and its conductance joins gbd. The
            // drain terminal current loses the same amount, as it already contains -cbd.
            NIintegrate(ckt, &geq, h->capbd, st + EKVqbd);
            h->gbd += geq;
            h->cbd += s0[EKVcqbd];
            h->cd -= s0[EKVcqbd];
            NIintegrate(ckt, &geq, h->capbs, st + EKVqbs);
            h->gbs += geq;
            h->cbs += s0[EKVcqbs];
        }
    }

    // A limited voltage means the equations were not evaluated at the solver's own solution, so
    // another iteration is requested. An off device is exempt while INITFIX or INITSMSIG is set.
    if (check && (!off || !(mode & (INITFIX | INITSMSIG)))) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = h;
    }

    // The limited voltages are stored, not the solver's. The next iteration limits against them
    // and EKVconvTest measures its changes from them, so the old values must not be overwritten
    // any earlier.
    s0[EKVvbs] = vbs;
    s0[EKVvbd] = vbd;
    s0[EKVvgs] = vgs;
    s0[EKVvds] = vds;

    Real gcgs = 0.0, gcgd = 0.0, gcgb = 0.0, ceqgs = 0.0, ceqgd = 0.0, ceqgb = 0.0;
    if (charges) {
        // The charge model gives the full derivatives of the gate charge; the slots keep half
        // of them, as Meyer's do, because the load adds two time points' (or doubles one).
        s0[normal ? EKVcapgs : EKVcapgd] = 0.5 * capA;
        s0[normal ? EKVcapgd : EKVcapgs] = 0.5 * capB;
        s0[EKVcapgb] = 0.5 * capGB;
        const Real vgs1 = s1[EKVvgs], vgd1 = vgs1 - s1[EKVvds], vgb1 = vgs1 - s1[EKVvbs];
        Real capgs, capgd, capgb;
        // With no second time point to average, the stored half is doubled. A full derivative of 2
        // fF is stored as 1 fF and gives 2 fF here; in a transient with 0.8 fF stored at the
        // previous point it gives 1.8 fF, plus the overlap.
        if (mode & (MODETRANOP | INITSMSIG)) {
            capgs = 2.0 * s0[EKVcapgs] + gsOverlapCap;
            capgd = 2.0 * s0[EKVcapgd] + gdOverlapCap;
            capgb = 2.0 * s0[EKVcapgb] + gbOverlapCap;
        } else {
            capgs = s0[EKVcapgs] + s1[EKVcapgs] + gsOverlapCap;
            capgd = s0[EKVcapgd] + s1[EKVcapgd] + gdOverlapCap;
            capgb = s0[EKVcapgb] + s1[EKVcapgb] + gbOverlapCap;
        }
        if (mode & (INITPRED | INITTRAN)) {
            for (int q : {EKVqgs, EKVqgd, EKVqgb}) s0[q] = (1.0 + xfact) * s1[q] - xfact * s2[q];
        } else if (mode & MODETRAN) {
            // The charge grows from the last time point by the averaged capacitance times the
            // voltage change: 10 fF and a rise from 1.0 V to 1.2 V add 2 fC. On the predicted
            // passes above it is extrapolated with the same xfact as the voltages.
            s0[EKVqgs] = (vgs - vgs1) * capgs + s1[EKVqgs];
            s0[EKVqgd] = (vgd - vgd1) * capgd + s1[EKVqgd];
            s0[EKVqgb] = (vgb - vgb1) * capgb + s1[EKVqgb];
        } else {
            s0[EKVqgs] = capgs * vgs;
            s0[EKVqgd] = capgd * vgd;
            s0[EKVqgb] = capgb * vgb;
        }
        if ((mode & MODETRAN) && !(mode & INITTRAN)) {
            // A capacitance of zero clears its current slot first, so that no current of an
            // earlier load is carried into the integration.
            if (capgs == 0.0) s0[EKVcqgs] = 0.0;
            if (capgd == 0.0) s0[EKVcqgd] = 0.0;
            if (capgb == 0.0) s0[EKVcqgb] = 0.0;
            const int st = h->GENstate;
            const Real ag0 = ckt->CKTag[0];
            NIintegrate(ckt, &gcgs, &ceqgs, capgs, st + EKVqgs);
            NIintegrate(ckt, &gcgd, &ceqgd, capgd, st + EKVqgd);
            NIintegrate(ckt, &gcgb, &ceqgb, capgb, st + EKVqgb);
            // The source term is rebased from the charge to the present voltage: ag0 * q goes back
            // in and gcgs * vgs comes out, to match the conductance gcgs stamped in the matrix.
            ceqgs = ceqgs - gcgs * vgs + ag0 * s0[EKVqgs];
            ceqgd = ceqgd - gcgd * vgd + ag0 * s0[EKVqgd];
            ceqgb = ceqgb - gcgb * vgb + ag0 * s0[EKVqgb];
        }
    }

    // The junction becomes a conductance plus a source. Junction leaves gmin out of the current
    // but puts it in the conductance, so it is taken off again here; at the solution the branch
    // then carries cbs + gmin * vbs.
    Real ceqbs = type * (h->cbs - (h->gbs - gmin) * vbs);
    Real ceqbd = type * (h->cbd - (h->gbd - gmin) * vbd);
    // The impact-ionisation current, linearised in the device frame (vds, vgs, vbs of the
    // evaluation), leaves the device source row for the bulk row.
    const sEKVimpactStamp ii = EKVimpactStamp(h, normal);
    const Real gmbs = ii.gmbsTotal;
    Real cdreq;
    if (normal) {
        cdreq = type * (cdrain - h->gds * vds - h->gm * vgs - gmbs * vbs);
        ceqbs -= type * (h->isub - h->giiDs * vds - h->giiGs * vgs - h->giiBs * vbs);
    } else {
        // The evaluation saw -vds, which turns the sign of the gds term, and the leading minus
        // maps its current back to the real drain.
        cdreq = -type * (cdrain + h->gds * vds - h->gm * vgd - gmbs * vbd);
        ceqbd -= type * (h->isub + h->giiDs * vds - h->giiGs * vgd - h->giiBs * vbd);
    }
    // The controlling source is the internal source node in normal mode and the internal drain
    // node in reverse. These switches put gm + gmbs on the matching diagonal and off-diagonal,
    // while sgn turns the gate and bulk columns.
    const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0;
    const Real sgn = h->mode;
    // The multiplier scales every stamp and nothing on h, so the stored currents and conductances
    // stay those of a single device.
    const Real k = h->m;
    const Real gd = h->drainConductance, gs = h->sourceConductance;
    const Real gmgmb = h->gm + gmbs;
    Real* rhs = ckt->CKTrhs;
    // The four right-hand sides add up to zero, since what leaves one node enters another. A
    // changed term must keep that sum.
    QZstamp(ts, &rhs[g], &rhs[b], -type * (ceqgs + ceqgb + ceqgd) * k,
            -(ceqbs + ceqbd - type * ceqgb) * k);
    QZstamp(ts, &rhs[dp], &rhs[sp], (ceqbd - cdreq + type * ceqgd) * k,
            (cdreq + ceqbs + type * ceqgs) * k);
    // Leaving the ii terms aside, every matrix row below sums to zero, because the currents depend
    // on voltage differences. That is a quick check after changing a stamp.
    QZstamp(ts, h->DdPtr, h->GgPtr, gd * k, (gcgd + gcgs + gcgb) * k);
    QZstamp(ts, h->SsPtr, h->BbPtr, gs * k, (h->gbd + h->gbs + gcgb + ii.bb) * k);
    QZstamp(ts, h->DPdpPtr, h->SPspPtr, (gd + h->gds + h->gbd + xrev * gmgmb + gcgd + ii.dpdp) * k,
            (gs + h->gds + h->gbs + xnrm * gmgmb + gcgs + ii.spsp) * k);
    QZstamp(ts, h->DdpPtr, h->GbPtr, -gd * k, -gcgb * k);
    QZstamp(ts, h->GdpPtr, h->GspPtr, -gcgd * k, -gcgs * k);
    QZstamp(ts, h->SspPtr, h->BgPtr, -gs * k, (ii.bg - gcgb) * k);
    QZstamp(ts, h->BdpPtr, h->BspPtr, (ii.bdp - h->gbd) * k, (ii.bsp - h->gbs) * k);
    QZstamp(ts, h->DPdPtr, h->DPgPtr, -gd * k, (sgn * h->gm - gcgd + ii.dpg) * k);
    QZstamp(ts, h->DPbPtr, h->DPspPtr, (sgn * gmbs - h->gbd + ii.dpb) * k,
            (ii.dpsp - (h->gds + xnrm * gmgmb)) * k);
    QZstamp(ts, h->SPgPtr, h->SPsPtr, (ii.spg - sgn * h->gm - gcgs) * k, -gs * k);
    QZstamp(ts, h->SPbPtr, h->SPdpPtr, (ii.spb - (h->gbs + sgn * gmbs)) * k,
            (ii.spdp - (h->gds + xrev * gmgmb)) * k);
}

}  // namespace

void EKVload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // The walker hands over the instances of this thread's slot, and their contributions go
    // through ts rather than directly into the shared matrix.
    QZloadSlotInstances<sEKVinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sEKVinstance* h) {
        LoadInstance(ckt, static_cast<const sEKVmodel*>(h->GENmodPtr), h, ts);
    });
}

// Takes the new solution, extrapolates the drain and bulk currents from the last load's
// conductances, and compares them with the loaded currents. It depends on LoadInstance having
// filled both h and s0.
void EKVconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const Real reltol = ckt->CKTreltol, abstol = ckt->CKTabstol;
    QZforSlotInstances<sEKVinstance>(models, ts, QZstride(NconvThreads), [&](sEKVinstance* h) {
        // One failure settles the answer for the whole circuit, so the remaining instances are
        // skipped.
        if (ckt->CKTnoncon != 0) return;
        const auto* m = static_cast<const sEKVmodel*>(h->GENmodPtr);
        const Real* x = ckt->CKTrhs;
        const Real* s0 = ckt->CKTstates[0] + h->GENstate;
        const Real type = m->channelType;
        const int sp = h->sNodePrime();
        const Real vbs = type * (x[h->bNode()] - x[sp]);
        const Real vgs = type * (x[h->gNode()] - x[sp]);
        const Real vds = type * (x[h->dNodePrime()] - x[sp]);
        const Real vbd = vbs - vds, vgd = vgs - vds;
        const Real vgdo = s0[EKVvgs] - s0[EKVvds];
        const Real delvbs = vbs - s0[EKVvbs], delvbd = vbd - s0[EKVvbd];
        const Real delvgs = vgs - s0[EKVvgs], delvds = vds - s0[EKVvds];
        const Real delvgd = vgd - vgdo;
        // The drain current contains -cbd, hence the negative sign of gbd.
        const Real cdhat =
            h->mode > 0
                ? h->cd - h->gbd * delvbd + h->gmbs * delvbs + h->gm * delvgs + h->gds * delvds
                : h->cd - (h->gbd - h->gmbs) * delvbd - h->gm * delvgd + h->gds * delvds;
        const Real cbhat = h->cbs + h->cbd + h->gbd * delvbd + h->gbs * delvbs;
        const Real cb = h->cbs + h->cbd;
        // With reltol 1e-3, abstol 1e-12 and a drain current of 1 mA, a prediction about 1 uA away
        // forces another iteration.
        if (std::fabs(cdhat - h->cd) >=
                reltol * std::max(std::fabs(cdhat), std::fabs(h->cd)) + abstol ||
            std::fabs(cbhat - cb) > reltol * std::max(std::fabs(cbhat), std::fabs(cb)) + abstol) {
            ckt->CKTnoncon = 1;
            ckt->CKTtroubleElt = h;
        }
    });
}

// The three gate charges bound the next time step; the junction charges are not passed on. The
// limit is gathered in the thread's own stepLimit, so threads do not write to a common value here.
void EKVtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sEKVinstance>(models, ts, QZstride(NtruncThreads), [&](sEKVinstance* h) {
        CKTterr(h->GENstate + EKVqgs, ckt, &ts->stepLimit);
        CKTterr(h->GENstate + EKVqgd, ckt, &ts->stepLimit);
        CKTterr(h->GENstate + EKVqgb, ckt, &ts->stepLimit);
    });
}

}  // namespace SPICE_NS
