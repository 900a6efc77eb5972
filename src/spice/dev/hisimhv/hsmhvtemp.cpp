// The temperature pass of the HiSIM-HV family: per model two derived values, per instance the
// size-dependent values and, without self-heating, the values at the instance temperature.
#include "spice/precision.h"

#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/hisimhv/hsmhvtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

using namespace hsmhv;

// The length terms of the stress-dependent factors: 0 when the layout gives none.
Real StressDistance(const sHSMHVinstance* h) {
    // A single finger needs no sd, because i stays 0 in the loop and the spacing is multiplied
    // away. More fingers need a positive sd as well as sa and sb.
    if (!(h->sa > 0.0 && h->sb > 0.0 && (h->nf == 1.0 || (h->nf > 1.0 && h->sd > 0.0))))
        return 0.0;
    Real sum = 0.0;
    for (int i = 0; i < h->nf; i++) {
        const Real off = h->l / 2.0 + i * (h->l + h->sd);
        sum += 1.0 / (h->sa + off) + 1.0 / (h->sb + off);
    }
    // Harmonic mean of the 2·nf distances from finger centres to the two edges. With nf = 1, l =
    // 0.2 um and sa = sb = 1 um, off is 0.1 um and the result is 1.1 um.
    return 2.0 * h->nf / sum;
}

// exp(c·L^p) limited to e^34; the extended build takes the exponent with the opposite sign.
Real LengthExp(Real c, Real lUm, Real p) {
    const Real e = std::pow(lUm, p) * c;
    return std::min(std::exp(Build::kExtended ? -e : e), kE34);
}

// False when the run stops on a non-positive effective length or width.
bool SizeValues(sHSMHVmodel* m, sHSMHVinstance* h) {
    // A reference, not a copy: the corrections to mueph1, nsubp and nsubc below stay in the
    // instance after the return.
    sHSMHVbinned& b = h->bin;
    h->lgate = h->l + m->xl;
    const Real wg = h->w / h->nf + m->xw;
    h->wgUm = wg * 1e6;
    const Real Tnom = m->tnomK;
    h->egTnom = b.eg0 - Tnom * (Tnom * 1e-7 + 9.025e-5);
    h->epsGate = m->kappa * 8.8541878e-12;
    h->scp22Copy = m->scp22;
    h->pgd1Flag = b.pgd1 != 0.0;
    const Real lUm = h->lgate * 1e6, wUm = h->w * 1e6, lw = lUm * h->wgUm;
    h->clmFactor = 1.0 + m->clm6 * std::pow(lUm, m->clm5);

    const Real saEff = StressDistance(h);
    const Real saRef = 2.0 / (1.0 / (m->sbref + h->l / 2.0) + 1.0 / (m->saref + h->l / 2.0));

    // Every run starts from the binned values of setup.
    b.mueph1 = h->binMueph1;
    b.nsubp = h->binNsubp;
    b.nsubc = h->binNsubc;
    Real npext = b.npext;
    if (m->codfm == 1 && h->given(HVI_nsubcdfm)) {
        RANGECHECK(double(h->nsubcdfm), 1e16, 1e19, "NSUBCDFM");
        const Real n = h->nsubcdfmMks, d = n - b.nsubc;
        // Needs the old nsubc, as does d, so nsubc is overwritten last. When n equals nsubc the
        // logarithms cancel, d is 0 and nothing changes.
        b.mueph1 *= (std::log(n) - std::log(b.nsubc)) * m->mphdfm + 1.0;
        b.nsubp += d;
        // The shift goes into a local, so b.npext keeps its binned value and needs no reset at the
        // start.
        npext = b.npext + d;
        b.nsubc = n;
    }

    // Stress factor (1 + a·(c/s)^e) of a distance s, relative to the reference distance.
    auto stress = [&](Real c, Real e, Real c2) {
        // Without layout distances the factor is neutral, which also keeps c / saEff from dividing
        // by 0. Equal saEff and saRef give 1 too.
        if (!(saEff > 0.0)) return Real(1.0);
        const Real a = 1.0 / (1.0 + c2);
        return (1.0 + a * std::pow(c / saEff, e)) / (1.0 + a * std::pow(c / saRef, e));
    };
    h->muephSize = b.mueph1 * (1.0 + m->muephw / std::pow(h->wgUm, m->muepwp)) *
                   (1.0 + m->muephl / std::pow(lUm, m->mueplp)) *
                   (1.0 + m->muephs / std::pow(lw, m->muepsp)) *
                   stress(b.muesti1, b.muesti3, b.muesti2);
    h->muesrSize = m->muesr0 * (1.0 + m->muesrw / std::pow(h->wgUm, m->mueswp)) *
                   (1.0 + m->muesrl / std::pow(lUm, m->mueslp));
    const Real ldp = std::pow(lUm, m->ndeplp);
    // The length term saturates: ldp equal to ndepl gives half of ndep, and a much larger ldp
    // gives nearly all of it.
    h->ndepEff = b.ndep * ldp / (ldp + m->ndepl) / kEpsSi;
    h->ninvEff = b.ninv / kEpsSi;
    h->ninvdSize = m->ninvd * (1.0 + m->ninvdw / std::pow(h->wgUm, m->ninvdwp));

    const Real dL = m->mks.ll / std::pow(m->lld + h->lgate, m->lln);
    const Real dW = m->mks.wl / std::pow(m->wld + wg, m->wln);
    h->leff = h->lgate - (m->xld + dL + dL + m->xldld);
    // Written as a negated comparison so that a NaN length stops the run as well as a zero or
    // negative one.
    if (!(h->leff > 0.0)) {
        SpiceError("HiSIM_HV: MOSFET(%s) MODEL(%s): effective channel length is negative or 0",
                   h->GENname, m->GENmodName);
        return false;
    }
    h->lgSti = h->lgate + m->wl1 / std::pow(lw, m->wl1p);
    h->wl2Shift = b.wl2 / std::pow(lw, m->wl2p);
    h->wstiSize = (1.0 + m->wstil / std::pow(h->lgSti * 1e6, m->wstilp)) * b.wsti *
                  (1.0 + m->wstiw / std::pow(h->wgUm, m->wstiwp));
    h->weff = wg - 2.0 * (m->xwd + dW);
    h->weffLd = wg - 2.0 * (m->xwdld + dW);
    h->weffCv = wg - 2.0 * (m->xwdc + dW);
    if (!(h->weff > 0.0)) {
        SpiceError("HiSIM_HV: MOSFET(%s) MODEL(%s): effective channel width is negative or 0",
                   h->GENname, m->GENmodName);
        return false;
    }
    h->weffNf = h->nf * h->weff;
    h->weffCvNf = h->nf * h->weffCv;

    // Substrate profile with the pocket.
    const Real np = b.nsubp * (1.0 + m->nsubp0 / std::pow(h->wgUm, m->nsubwp)) *
                    stress(b.nsubpsti1, b.nsubpsti3, b.nsubpsti2);
    // Scales the instance's value in place. The reload from binNsubc above keeps a repeated run
    // from applying the width factor twice.
    b.nsubc *= 1.0 + m->nsubcw / std::pow(h->wgUm, m->nsubcwp);
    const Real nc = b.nsubc;
    // Both branches give np at lgate = lp, so the average has no step there. For longer gates it
    // is weighted by length: lgate = 4·lp gives (np + 3·nc) / 4.
    const Real nav = h->lgate <= m->lp ? np + (m->lp - h->lgate) * (np - nc) / m->lp
                                       : (np * m->lp + (h->lgate - m->lp) * nc) / h->lgate;
    Real hx = 1.0 / (1.0 / m->lpext + 1.0 / (h->lgate / 2.0 - m->lp));
    // At lgate = 2·lp the inner division is infinite and hx is 0. Shorter gates can turn it
    // negative; the cut to 0 then leaves nsubEff equal to nav.
    if (!(hx > 0.0)) hx = 0.0;
    h->nsubEff = nav + (npext - nc) * hx / h->lgate;
    h->qNsub = kQ * h->nsubEff;
    h->qNsubEps = h->qNsub * kEpsSi;
    h->qNsubEps2 = 2.0 * h->qNsubEps;
    // Continuous at the limit: lgate = 2·lp reduces the argument to nc / nc, whose logarithm is 0.
    // At lgate = lp it is np / nc.
    h->pocketLog = h->lgate <= 2.0 * m->lp
                       ? std::log((2.0 * np - (np - nc) * h->lgate / m->lp - nc) / nc)
                       : 0.0;
    h->stiCnst = std::sqrt(3.2043836e-19 * kEpsSi * b.nsti);
    h->stiInvN2 = 1.0 / (b.nsti * b.nsti);
    h->vmaxSize = (1.0 + m->vovers / std::pow(lw, m->voversp)) *
                  (1.0 + b.vover / std::pow(lUm, m->voverp));
    h->pb20 = std::log(h->nsubEff / 1.04e16) * 0.051702525384001115;
    h->pb20b = std::log(nc / 1.04e16) * 0.051702525384001115;
    h->polyFactor = std::pow(1.0 + 1.0 / lUm, m->pgd4) * b.pgd1;

    if (h->corg == 1) {
        const Real rg = ((h->weff / (3.0 * h->ngcon) + h->xgw) * m->rshg) /
                        ((h->lgate - h->xgl) * h->ngcon * h->nf);
        // Caps the conductance at 1000 per parallel device. Above the limit it is m / rg, so rg =
        // 50 with m = 2 gives 0.04.
        if (rg > 0.001) {
            h->grg = h->m / rg;
        } else {
            h->grg = h->m * 1000.0;
            QuietSpiceLog("warning(HiSIM_HV): The gate conductance reset to 1.0e3 mho.\n");
        }
    }
    h->rdSheet = m->rsh > 0.0 ? h->nrd * m->rsh : 0.0;
    h->rsSheet = m->rsh > 0.0 ? h->nrs * m->rsh : 0.0;
    const Real area = wUm * lUm;
    if (b.rd > 0.0 || b.rs > 0.0) {
        h->rdsSize = 1.0 + m->rds / std::pow(area, m->rdsp);
        if (b.rdvd != 0.0)
            h->rdvdSize = LengthExp(m->rdvdl, lUm, m->rdvdlp) *
                          (1.0 + m->rdvds / std::pow(area, m->rdvdsp));
    }
    if (b.rd23 != 0.0) {
        const Real x = b.rd23 * (1.0 + m->rd23s / std::pow(area, m->rd23sp)) *
                       LengthExp(m->rd23l, lUm, m->rd23lp);
        const Real delta = 1e-8;
        // Smooth replacement for max(x, 0) without a kink in x: x = 0 gives 1e-8, and a large
        // positive x comes back almost unchanged.
        h->rd23Eff = (std::sqrt(x * x + 4.0 * delta * delta) + x) / 2.0;
    } else {
        h->rd23Eff = 0.0;
    }
    if (h->corbnet == 1) {
        // Resistances below 0.001, zero included, become 1000 per device instead of dividing by 0;
        // gbmin is added only to the regular values.
        auto g = [&](Real r) { return r >= 0.001 ? h->m * (1.0 / r + m->gbmin) : h->m * 1000.0; };
        h->grbpb = g(h->rbpb);
        h->grbpd = g(h->rbpd);
        h->grbps = g(h->rbps);
    }
    const Real d = std::max(m->ddltslp * lUm + m->ddltict, Real(0.0));
    // For a positive ddltmax the factor runs from 1 at d = 0 towards 1 + ddltmax; d = ddltmax
    // gives 1 + ddltmax / 2.
    h->ddltFactor = 1.0 + m->ddltmax * d / (d + m->ddltmax);

    const Real wsv = std::pow(h->weff, m->svgswp);
    h->svgsSize = (wsv / (m->mks.svgsw + wsv)) *
                  (1.0 + m->mks.svgsl / std::pow(h->lgate, m->svgslp)) * b.svgs;
    h->svbsSize = (1.0 + m->mks.svbsl / std::pow(h->lgate, m->svbslp)) * b.svbs;
    h->slgSize = (1.0 + m->mks.slgl / std::pow(h->lgate, m->slglp)) * m->mks.slg;
    h->sub1Size = (1.0 + m->mks.sub1l / std::pow(h->lgate, m->sub1lp)) * b.sub1;
    h->sub2Size = (1.0 + m->mks.sub2l / h->lgate) * b.sub2;
    h->cFringe = h->weffNf * std::log(m->tpoly / m->tox + 1.0) * 2.1983327444149834e-11;
    h->xqyFactor = h->weffNf * 1e6 * m->xqy1 / std::pow(lUm, m->xqy2);

    const Real f = 1.0 + m->rth0w / std::pow(wUm, m->rth0wp);
    h->rthScale = f / (std::pow(h->nf, m->rth0nf) * h->m * h->weffNf);
    // Stored in tv here because HSMHVtemp does not call TempValues for a self-heating instance.
    h->tv.rthEff = b.rth0 * h->rthScale;
    h->cthEff = m->mks.cth0 * h->weffNf * h->m;
    return true;
}

}  // namespace

// True when the instance's temperature-dependent values follow its thermal node.
bool HSMHVselfHeating(const sHSMHVinstance* h) {
    // Both conditions count: node 5 must be a node other than ground, and the binned rth0 must not
    // be 0.
    return h->GENnode[5] > 0 && h->bin.rth0 != 0.0;
}

// Runs SizeValues before TempValues for each instance. A refused nominal temperature skips only
// that model with its instances, while a failed size or temperature check returns at once and
// leaves the remaining instances and models unprocessed.
void HSMHVtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel)) {
        if (DEVrefuseNominalAbsoluteZero("HiSIM-HV", m->GENmodName, m->tnomK)) continue;
        m->vcrit = 0.7302905134082804;
        // Requiring a nonzero qme2 protects the division below; qmeRatio is not written when the
        // flag is false.
        m->qmeFlag = (m->qme1 != 0.0 || m->qme3 != 0.0) && m->qme2 != 0.0;
        if (m->qmeFlag) m->qmeRatio = m->qme1 / (m->qme2 * m->qme2);
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance)) {
            if (!SizeValues(m, h)) return;
            const Real T = ckt->CKTtemp + (h->given(HVI_dtemp) ? h->dtemp : 0.0);
            if (!HSMHVselfHeating(h)) {
                TempValues(m, h, T, h->tv);
#define HV_TV_LIFT(n) h->tvDual.n = hsmhv::C(h->tv.n);
                // Expands the macro over the listed names, refilling tvDual from tv. It must
                // follow TempValues, or tvDual would carry the values of an earlier run.
                HV_TEMPVALS(HV_TV_LIFT)
#undef HV_TV_LIFT
            }
            // Near 0 K the intrinsic density underflows and the surface-potential iterations
            // cannot converge: the run stops naming the device and the temperature.
            if (!(T > 0.0) || !(h->tv.ni > 0.0 || HSMHVselfHeating(h))) {
                SpiceError("HiSIM_HV: MOSFET(%s) MODEL(%s): the temperature %g C is too low for "
                           "the model (the intrinsic carrier density is 0)",
                           h->GENname, m->GENmodName, double(T - 273.15));
                return;
            }
        }
    }
}

}  // namespace SPICE_NS
