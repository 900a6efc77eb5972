// The BSIM4 parameter check of one instance: warnings and fatal findings in the log, the
// resets of some out-of-range values, and the version comparison.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Checks one instance against its model card and size record, logging each finding and returning 1
// if at least one was fatal, otherwise 0. A fatal finding does not end the run, so a single call
// reports them all and leaves the reaction to the caller. The first part runs whatever the card
// says; the second, from the paramchk test on, is optional. Both parts also overwrite some
// out-of-range fields in the records, so the call belongs before code that reads those fields.
// Model fields and size records outlive the call, and a later check through the same record sees
// the corrected values.
int BSIM4checkModel(sBSIM4model* model, sBSIM4instance* h, sCKTcircuit* ckt) {
    sBSIM4sizeParam* p = h->sizeParam;
    int fatal = 0;
    // Captures fatal by reference, so every true condition marks the result even when the lambda
    // is handed to another function. The cast gives %g the double it needs; messages without a
    // conversion simply leave the default 0.0 unused.
    auto F = [&fatal](bool cond, const char* format, Real v = 0.0) {
        if (!cond) return;
        QuietSpiceLog(format, double(v));
        fatal = 1;
    };
    auto W = [](bool cond, const char* format, Real v = 0.0) {
        if (cond) QuietSpiceLog(format, double(v));
    };
    // A read-only view of the same record: values reset through model below are seen through m at
    // once.
    const sBSIM4model* m = model;

    // A version mismatch only warns and the check goes on. A null version is printed as an empty
    // string.
    if (!IsRecognizedBSIMversion(BSIM4version, m->version))
        QuietSpiceLog("Warning: Corvena uses BSIM4 version %s. Your model specified an "
                      "unrecognized version number: %s\n",
                      BSIM4version, m->version ? m->version : "");
    // Only a warning: neither selector is changed, so both stay in force.
    if ((h->rgatemod == 2 || h->rgatemod == 3) && (h->trnqsmod == 1 || h->acnqsmod == 1))
        QuietSpiceLog("Warning: You've selected both Rg and charge deficit NQS; select one only.\n");

    F(m->toxe <= 0.0, "Fatal: Toxe = %g is not positive.\n", m->toxe);
    F(m->toxp <= 0.0, "Fatal: Toxp = %g is not positive.\n", m->toxp);
    F(m->eot <= 0.0, "Fatal: EOT = %g is not positive.\n", m->eot);
    F(m->epsrgate < 0.0, "Fatal: Epsrgate = %g is not positive.\n", m->epsrgate);
    F(m->epsrsub < 0.0, "Fatal: Epsrsub = %g is not positive.\n", m->epsrsub);
    F(m->easub < 0.0, "Fatal: Easub = %g is not positive.\n", m->easub);
    F(m->ni0sub <= 0.0, "Fatal: Ni0sub = %g is not positive.\n", m->ni0sub);
    F(m->toxm <= 0.0, "Fatal: Toxm = %g is not positive.\n", m->toxm);
    F(m->toxref <= 0.0, "Fatal: Toxref = %g is not positive.\n", m->toxref);
    // The threshold shift takes sqrt(1 + lpe0/Leff). With Leff = 1e-7 and lpe0 = -2e-7 the
    // radicand would be -1; lpe0 = -Leff gives zero and still passes. The lpeb test below guards
    // the same form of root.
    F(p->lpe0 < -p->leff, "Fatal: Lpe0 = %g is less than -Leff.\n", p->lpe0);
    // Lintnoi comes off both ends of the channel: with Leff = 1e-7, a lintnoi of 6e-8 exceeds 5e-8
    // and would leave -2e-8.
    F(m->lintnoi > 0.5 * p->leff,
      "Fatal: Lintnoi = %g is too large - Leff for noise is negative.\n", m->lintnoi);
    F(p->lpeb < -p->leff, "Fatal: Lpeb = %g is less than -Leff.\n", p->lpeb);
    F(p->ndep <= 0.0, "Fatal: Ndep = %g is not positive.\n", p->ndep);
    // Written out because the message carries three values and F passes one, so fatal has to be
    // set by hand.
    if (p->phi <= 0.0) {
        QuietSpiceLog("Fatal: Phi = %g is not positive. Please check Phin and Ndep\n"
                      "       Phin = %g  Ndep = %g \n",
                      double(p->phi), double(p->phin), double(p->ndep));
        fatal = 1;
    }
    // Passing F lets the shared checks report into this function's fatal flag.
    BSIMcommonFatalChecks(p, h->u0temp, h->vsattemp, F);
    F(h->nf < 1.0, "Fatal: Number of finger = %g is smaller than one.\n", h->nf);
    // Layout stress counts only with both end distances positive and, for more than one finger, a
    // positive finger spacing too. With sa and sb set and sd = 0, nf = 1 gives true and nf = 4
    // gives false. The stress parameters are checked only when this holds, here and again further
    // down.
    const bool stress = h->sa > 0.0 && h->sb > 0.0 &&
                        (h->nf == 1.0 || (h->nf > 1.0 && h->sd > 0.0));
    F(stress && m->saref <= 0.0, "Fatal: SAref = %g is not positive.\n", m->saref);
    F(stress && m->sbref <= 0.0, "Fatal: SBref = %g is not positive.\n", m->sbref);
    // Equality is fatal too. With l = 1e-7 and xl = -2e-8 the length is 8e-8, so an xgl of 9e-8
    // fails.
    F(h->l + m->xl <= m->xgl, "Fatal: The parameter Xgl must be smaller than Ldrawn + XL.\n");
    // Must come before the reset below, which would hide a value under one. An ngcon of 0.5 is
    // reported as fatal and then also set to 1; an ngcon of 3 only warns, and becomes 1, not 2.
    F(h->ngcon < 1.0, "Fatal: The parameter ngcon cannot be smaller than one.\n");
    if (h->ngcon != 1.0 && h->ngcon != 2.0) {
        h->ngcon = 1.0;
        QuietSpiceLog("Warning: Ngcon must be equal to one or two; reset to 1.\n");
    }
    W(m->gbmin < 1.0e-20, "Warning: Gbmin = %g is too small.\n", m->gbmin);
    F(p->fprout < 0.0, "Fatal: fprout = %g is negative.\n", p->fprout);
    F(p->pdits < 0.0, "Fatal: pdits = %g is negative.\n", p->pdits);
    F(m->pditsl < 0.0, "Fatal: pditsl = %g is negative.\n", m->pditsl);
    // Tunnelling parameters matter only when their selector is nonzero, so a bad value under a
    // disabled model is not reported.
    if (m->igbmod) {
        F(p->nigbinv <= 0.0, "Fatal: nigbinv = %g is non-positive.\n", p->nigbinv);
        F(p->nigbacc <= 0.0, "Fatal: nigbacc = %g is non-positive.\n", p->nigbacc);
    }
    if (m->igcmod) {
        F(p->nigc <= 0.0, "Fatal: nigc = %g is non-positive.\n", p->nigc);
        F(p->poxedge <= 0.0, "Fatal: poxedge = %g is non-positive.\n", p->poxedge);
        F(p->pigcd <= 0.0, "Fatal: pigcd = %g is non-positive.\n", p->pigcd);
    }
    F(p->clc < 0.0, "Fatal: Clc = %g is negative.\n", p->clc);
    // This clamp and the next stand before the paramchk test, so the lower bound of 0.02 holds
    // after every call. The old value is logged before it is overwritten.
    if (p->ckappas < 0.02) {
        QuietSpiceLog("Warning: ckappas = %g is too small. Set to 0.02\n", double(p->ckappas));
        p->ckappas = 0.02;
    }
    if (p->ckappad < 0.02) {
        QuietSpiceLog("Warning: ckappad = %g is too small. Set to 0.02\n", double(p->ckappad));
        p->ckappad = 0.02;
    }
    F(m->vtss < 0.0, "Fatal: Vtss = %g is negative.\n", m->vtss);
    F(m->vtsd < 0.0, "Fatal: Vtsd = %g is negative.\n", m->vtsd);
    F(m->vtssws < 0.0, "Fatal: Vtssws = %g is negative.\n", m->vtssws);
    F(m->vtsswd < 0.0, "Fatal: Vtsswd = %g is negative.\n", m->vtsswd);
    F(m->vtsswgs < 0.0, "Fatal: Vtsswgs = %g is negative.\n", m->vtsswgs);
    F(m->vtsswgd < 0.0, "Fatal: Vtsswgd = %g is negative.\n", m->vtsswgd);

    // With paramchk other than 1 nothing below runs, neither the warnings nor the resets: a
    // negative cgdo or an mjs of 1.2 then stays as given. A new check that must always apply
    // belongs above this line.
    if (m->paramchk != 1) return fatal;

    W(p->leff <= 1.0e-9, "Warning: Leff = %g <= 1e-9. Recommended Leff >= 1e-8\n", p->leff);
    W(p->leffCV <= 1.0e-9, "Warning: Leff for CV = %g <= 1e-9. Recommended LeffCV >=1e-8\n",
      p->leffCV);
    W(p->weff <= 1.0e-9, "Warning: Weff = %g <= 1e-9. Recommended Weff >=1e-7\n", p->weff);
    W(p->weffCV <= 1.0e-9, "Warning: Weff for CV = %g <= 1e-9. Recommended WeffCV >= 1e-7\n",
      p->weffCV);
    // The limit is 1 angstrom in metres, while the text recommends 5: a toxe of 3e-10 passes
    // silently. A nonpositive value, already reported as fatal, is logged here again.
    W(m->toxe < 1.0e-10, "Warning: Toxe = %g is less than 1A. Recommended Toxe >= 5A\n", m->toxe);
    W(m->toxp < 1.0e-10, "Warning: Toxp = %g is less than 1A. Recommended Toxp >= 5A\n", m->toxp);
    W(m->toxm < 1.0e-10, "Warning: Toxm = %g is less than 1A. Recommended Toxm >= 5A\n", m->toxm);
    if (p->ndep <= 1.0e12) W(true, "Warning: Ndep = %g may be too small.\n", p->ndep);
    else W(p->ndep >= 1.0e21, "Warning: Ndep = %g may be too large.\n", p->ndep);
    if (p->nsub <= 1.0e14) W(true, "Warning: Nsub = %g may be too small.\n", p->nsub);
    else W(p->nsub >= 1.0e21, "Warning: Nsub = %g may be too large.\n", p->nsub);
    // An ngate of zero or less is passed over; 5e17 warns, and so does 1e18 itself.
    W(p->ngate > 0.0 && p->ngate <= 1.0e18, "Warning: Ngate = %g is less than 1.E18cm^-3.\n",
      p->ngate);
    W(p->dvt0 < 0.0, "Warning: Dvt0 = %g is negative.\n", p->dvt0);
    // True when the sum's magnitude is below 1e-9: w0 = -9.95e-8 with weff = 1e-7 leaves 5e-10,
    // and the ratio is 20. The sum divides the narrow-width term, as b1 + weff divides the b0 term
    // below.
    W(std::fabs(1.0e-8 / (p->w0 + p->weff)) > 10.0, "Warning: (W0 + Weff) may be too small.\n");
    W(p->nfactor < 0.0, "Warning: Nfactor = %g is negative.\n", p->nfactor);
    W(p->cdsc < 0.0, "Warning: Cdsc = %g is negative.\n", p->cdsc);
    W(p->cdscd < 0.0, "Warning: Cdscd = %g is negative.\n", p->cdscd);
    W(h->eta0 < 0.0, "Warning: Eta0 = %g is negative.\n", h->eta0);
    W(std::fabs(1.0e-8 / (p->b1 + p->weff)) > 10.0, "Warning: (B1 + Weff) may be too small.\n");
    // Keeps a2 within 0.01 to 1. Only the upper side clears a1 as well, since a1 adds a gate-bias
    // term to a2 and could carry the sum past 1 again.
    if (p->a2 < 0.01) {
        QuietSpiceLog("Warning: A2 = %g is too small. Set to 0.01.\n", double(p->a2));
        p->a2 = 0.01;
    } else if (p->a2 > 1.0) {
        QuietSpiceLog("Warning: A2 = %g is larger than 1.  Setting A2 1 and A1 to 0.\n",
                      double(p->a2));
        p->a2 = 1.0;
        p->a1 = 0.0;
    }
    if (p->prwg < 0.0) {
        QuietSpiceLog("Warning: Prwg = %g was negative. Setting to zero.\n", double(p->prwg));
        p->prwg = 0.0;
    }
    // A negative rdsw clears rds0, its value at temperature, along with it. If rdsw is acceptable
    // but rds0 is still negative, only rds0 is cleared.
    if (p->rdsw < 0.0) {
        QuietSpiceLog("Warning: Rdsw = %g was negative. Setting to zero.\n", double(p->rdsw));
        p->rdsw = 0.0;
        p->rds0 = 0.0;
    } else if (p->rds0 < 0.0) {
        QuietSpiceLog("Warning: Rds at current temperature = %g was negative. Setting to zero.\n",
                      double(p->rds0));
        p->rds0 = 0.0;
    }
    if (p->rdswmin < 0.0) {
        QuietSpiceLog("Warning: Rdswmin at current temperature = %g was negative. Setting to "
                      "zero.\n",
                      double(p->rdswmin));
        p->rdswmin = 0.0;
    }
    W(p->pscbe2 <= 0.0, "Warning: Pscbe2 = %g is not positive.\n", p->pscbe2);
    W(p->vsattemp < 1.0e3, "Warning: Vsat at current temperature = %g may be too small.\n",
      p->vsattemp);
    W(m->given(B4M_lambda) && p->lambda > 0.0 && p->lambda > 1.0e-9,
      "Warning: Lambda = %g may be too large.\n", p->lambda);
    // The xn and lc corrections apply only when the card gives vtl and its binned value is
    // positive; otherwise both fields are left alone.
    if (m->given(B4M_vtl) && p->vtl > 0.0) {
        W(p->vtl < 6.0e4, "Warning: Thermal velocity vtl = %g may be too small.\n", p->vtl);
        if (p->xn < 3.0) {
            QuietSpiceLog("Warning: back scattering coeff xn = %g was too small.  Setting to 3.\n",
                          double(p->xn));
            p->xn = 3.0;
        }
        if (m->lc < 0.0) p->lc = 0.0;
    }
    W(p->pdiblc1 < 0.0, "Warning: Pdibl1 = %g is negative.\n", p->pdiblc1);
    W(p->pdiblc2 < 0.0, "Warning: Pdibl2 = %g is negative.\n", p->pdiblc2);
    W(stress && m->lodk2 <= 0.0, "Warning: LODK2 = %g is not positive.\n", m->lodk2);
    W(stress && m->lodeta0 <= 0.0, "Warning: LODETA0 = %g is not positive.\n", m->lodeta0);
    // At most one message: a bad rshg hides the xrcrg1 test.
    if (h->rgatemod == 2) {
        if (m->rshg <= 0.0) W(true, "Warning: rshg <= 0. for rgateMod = 2.\n");
        else W(p->xrcrg1 <= 0.0, "Warning: xrcrg1 <= 0. for rgateMod = 2.\n");
    }
    W(h->rgatemod == 1 && m->rshg <= 0.0, "Warning: rshg should be positive for rgateMod = 1.\n");
    if (h->rgatemod == 3) {
        if (m->rshg <= 0.0) W(true, "Warning: rshg should be positive for rgateMod = 3.\n");
        else W(p->xrcrg1 <= 0.0, "Warning: xrcrg1 should be positive for rgateMod = 3.\n");
    }
    W(p->moin < 5.0, "Warning: Moin = %g is too small.\n", p->moin);
    W(p->moin > 25.0, "Warning: Moin = %g is too large.\n", p->moin);
    if (m->capmod == 2) {
        W(p->acde < 0.1, "Warning:  Acde = %g is too small.\n", p->acde);
        W(p->acde > 1.6, "Warning:  Acde = %g is too large.\n", p->acde);
    }
    // Takes the field by reference, logs the old value and then stores the new one. Callers pass
    // fields through model or h, because m points to const and cannot bind to Real&.
    auto reset = [](bool cond, const char* format, Real& v, Real to) {
        if (!cond) return;
        QuietSpiceLog(format, double(v));
        v = to;
    };
    reset(model->cgdo < 0.0, "Warning: cgdo = %g was negative. Setting to zero.\n", model->cgdo, 0.0);
    reset(model->cgso < 0.0, "Warning: cgso = %g was negative. Setting to zero.\n", model->cgso, 0.0);
    reset(model->cgbo < 0.0, "Warning: cgbo = %g was negative. Setting to zero.\n", model->cgbo, 0.0);
    if (m->tnoimod == 1) {
        reset(model->tnoia < 0.0, "Warning: tnoia = %g was negative. Setting to zero.\n", model->tnoia, 0.0);
        reset(model->tnoib < 0.0, "Warning: tnoib = %g was negative. Setting to zero.\n", model->tnoib, 0.0);
        reset(model->rnoia < 0.0, "Warning: rnoia = %g was negative. Setting to zero.\n", model->rnoia, 0.0);
        reset(model->rnoib < 0.0, "Warning: rnoib = %g was negative. Setting to zero.\n", model->rnoib, 0.0);
    }
    W(m->njs < 0.0, "Warning: Njs = %g is negative.\n", m->njs);
    W(m->njd < 0.0, "Warning: Njd = %g is negative.\n", m->njd);
    const double T = double(ckt->CKTtemp);
    // Separate from W because these messages print two numbers, the value and the circuit
    // temperature.
    auto njts = [T](bool cond, const char* format, Real v) {
        if (cond) QuietSpiceLog(format, double(v), T);
    };
    njts(m->njtsTemp < 0.0, "Warning: Njts = %g is negative at temperature = %g.\n", m->njtsTemp);
    njts(m->njtsswTemp < 0.0, "Warning: Njtssw = %g is negative at temperature = %g.\n",
         m->njtsswTemp);
    njts(m->njtsswgTemp < 0.0, "Warning: Njtsswg = %g is negative at temperature = %g.\n",
         m->njtsswgTemp);
    // The given flag keeps a drain-side value that the card did not set from being reported.
    njts(m->given(B4M_njtsd) && m->njtsdTemp < 0.0,
         "Warning: Njtsd = %g is negative at temperature = %g.\n", m->njtsdTemp);
    njts(m->given(B4M_njtsswd) && m->njtsswdTemp < 0.0,
         "Warning: Njtsswd = %g is negative at temperature = %g.\n", m->njtsswdTemp);
    njts(m->given(B4M_njtsswgd) && m->njtsswgdTemp < 0.0,
         "Warning: Njtsswgd = %g is negative at temperature = %g.\n", m->njtsswgdTemp);
    reset(model->ntnoi < 0.0, "Warning: ntnoi = %g was negative. Setting to zero.\n", model->ntnoi, 0.0);
    // The junction charge integral divides by 1 - mj, which is zero at 1; the cap of 0.99 keeps
    // that factor at 100. The test includes 0.99 itself.
    reset(model->mjs >= 0.99, "Warning: MJS = %g was too big. Setting to 0.99.\n", model->mjs, 0.99);
    reset(model->mjsws >= 0.99, "Warning: MJSWS = %g was too big. Setting to 0.99.\n", model->mjsws, 0.99);
    reset(model->mjswgs >= 0.99, "Warning: MJSWGS = %g was too big. Setting to 0.99.\n", model->mjswgs, 0.99);
    reset(model->mjd >= 0.99, "Warning: MJD = %g was too big. Setting to 0.99.\n", model->mjd, 0.99);
    reset(model->mjswd >= 0.99, "Warning: MJSWD = %g was too big. Setting to 0.99.\n", model->mjswd, 0.99);
    reset(model->mjswgd >= 0.99, "Warning: MJSWGD = %g was too big. Setting to 0.99.\n", model->mjswgd, 0.99);
    if (m->wpemod == 1) {
        // Reset to a small positive length, not to zero as the instance values below are, because
        // this reference distance has to stay above zero.
        reset(model->scref <= 0.0, "Warning: SCREF = %g was not positive. Setting to 1e-6.\n", model->scref, 1.0e-6);
        reset(h->sca < 0.0, "Warning: SCA = %g was negative. Setting to 0.\n", h->sca, 0.0);
        reset(h->scb < 0.0, "Warning: SCB = %g was negative. Setting to 0.\n", h->scb, 0.0);
        reset(h->scc < 0.0, "Warning: SCC = %g was negative. Setting to 0.\n", h->scc, 0.0);
        reset(h->sc < 0.0, "Warning: SC = %g was negative. Setting to 0.\n", h->sc, 0.0);
    }
    return fatal;
}

}  // namespace SPICE_NS
