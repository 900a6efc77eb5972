// The BSIM3 parameter check of one size record: warnings and fatal findings in the log, the
// resets of some out-of-range values, and the version comparison.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/devsup/bsimversion.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>

namespace SPICE_NS {

// Tests one instance's size record and its model, logging every finding instead of stopping at the
// first, and returns 1 if a fatal one was met, else 0. The tests before the paramchk return run on
// each call; the further warnings and the resets run only when paramchk is 1. Resets are written
// into the size record and the model, so instances that share them see the corrected value, and a
// later call no longer reports it.
int BSIM3checkModel(sBSIM3model* m, sBSIM3instance* h, sCKTcircuit*) {
    sBSIM3sizeParam* p = h->sizeParam;
    int fatal = 0;
    // Fatal findings accumulate in the captured flag. The value is converted to double because %g
    // takes a double from a variable argument list, whatever type Real is; formats without a
    // conversion just leave the default unused.
    auto F = [&fatal](bool cond, const char* format, Real v = 0.0) {
        if (!cond) return;
        QuietSpiceLog(format, double(v));
        fatal = 1;
    };
    auto W = [](bool cond, const char* format, Real v = 0.0) {
        if (cond) QuietSpiceLog(format, double(v));
    };

    // An unrecognized version is only reported and leaves the result unchanged.
    if (!IsRecognizedBSIMversion(BSIM3version, m->version))
        QuietSpiceLog("Warning: Corvena supports BSIM3 version %s. Your model specified an "
                      "unrecognized version: %s\n",
                      BSIM3version, m->version ? m->version : "");
    // BSIM3evalConstants takes sqrt(1 + nlx / leff). With leff 1e-7 and nlx -2e-7 that would be
    // the root of -1; nlx equal to -leff still passes, as the root is then 0.
    F(p->nlx < -p->leff, "Fatal: Nlx = %g is less than -Leff.\n", p->nlx);
    F(m->tox <= 0.0, "Fatal: Tox = %g is not positive.\n", m->tox);
    F(m->toxm <= 0.0, "Fatal: Toxm = %g is not positive.\n", m->toxm);
    F(m->lintnoi > 0.5 * p->leff, "Fatal: Lintnoi = %g is too large - Leff for noise is negative.\n",
      m->lintnoi);
    F(p->nch <= 0.0, "Fatal: Nch = %g is not positive.\n", p->nch);
    BSIMcommonFatalChecks(p, p->u0temp, p->vsattemp, F);
    // This is no more than a warning because the evaluation uses pscbe2 only when it is positive
    // and otherwise takes a practically infinite voltage in its place.
    W(p->pscbe2 <= 0.0, "Warning: Pscbe2 = %g is not positive.\n", p->pscbe2);
    if (m->cjsw > 0.0 || m->cjswg > 0.0) {
        W(h->pd < p->weff, "Warning: Pd = %g is less than W.\n", h->pd);
        W(h->ps < p->weff, "Warning: Ps = %g is less than W.\n", h->ps);
    }
    W(p->noff < 0.1, "Warning: Noff = %g is too small.\n", p->noff);
    W(p->noff > 4.0, "Warning: Noff = %g is too large.\n", p->noff);
    W(p->voffcv < -0.5, "Warning: Voffcv = %g is too small.\n", p->voffcv);
    W(p->voffcv > 0.5, "Warning: Voffcv = %g is too large.\n", p->voffcv);
    F(m->ijth < 0.0, "Fatal: Ijth = %g cannot be negative.\n", m->ijth);
    F(p->clc < 0.0, "Fatal: Clc = %g is negative.\n", p->clc);
    W(p->moin < 5.0, "Warning: Moin = %g is too small.\n", p->moin);
    W(p->moin > 25.0, "Warning: Moin = %g is too large.\n", p->moin);
    // Only charge model 3 reads acde in the evaluation, whereas moin enters BSIM3evalConstants for
    // any capmod and is therefore tested unconditionally above.
    if (m->capmod == 3) {
        W(p->acde < 0.4, "Warning:  Acde = %g is too small.\n", p->acde);
        W(p->acde > 1.6, "Warning:  Acde = %g is too large.\n", p->acde);
    }
    // With any other paramchk the out-of-range values below are neither reported nor reset, so the
    // evaluation has to cope with them as they are.
    if (m->paramchk != 1) return fatal;

    W(p->leff <= 5.0e-8, "Warning: Leff = %g may be too small.\n", p->leff);
    W(p->leffCV <= 5.0e-8, "Warning: Leff for CV = %g may be too small.\n", p->leffCV);
    W(p->weff <= 1.0e-7, "Warning: Weff = %g may be too small.\n", p->weff);
    W(p->weffCV <= 1.0e-7, "Warning: Weff for CV = %g may be too small.\n", p->weffCV);
    W(p->nlx < 0.0, "Warning: Nlx = %g is negative.\n", p->nlx);
    // The limit of 1e-9 m is 10 angstroms; the byte \xC5 is the angstrom sign in Latin-1, not
    // UTF-8.
    W(m->tox < 1.0e-9, "Warning: Tox = %g is less than 10\xC5.\n", m->tox);
    if (p->nch <= 1.0e15) W(true, "Warning: Nch = %g may be too small.\n", p->nch);
    else W(p->nch >= 1.0e21, "Warning: Nch = %g may be too large.\n", p->nch);
    if (p->nsub <= 1.0e14) W(true, "Warning: Nsub = %g may be too small.\n", p->nsub);
    else W(p->nsub >= 1.0e21, "Warning: Nsub = %g may be too large.\n", p->nsub);
    // Poly depletion is evaluated only for ngate above 1e18, so a value in this range leaves it
    // off. Zero draws no warning.
    W(p->ngate > 0.0 && p->ngate <= 1.0e18, "Warning: Ngate = %g is less than 1.E18cm^-3.\n",
      p->ngate);
    W(p->dvt0 < 0.0, "Warning: Dvt0 = %g is negative.\n", p->dvt0);
    // The test fires when |w0 + weff| is below 1e-7, including a sum of zero, whose quotient is
    // infinite. The sum is the divisor of the narrow-width factor; b1 + weff below divides b0 in
    // the same way.
    W(std::fabs(1.0e-6 / (p->w0 + p->weff)) > 10.0, "Warning: (W0 + Weff) may be too small.\n");
    W(p->nfactor < 0.0, "Warning: Nfactor = %g is negative.\n", p->nfactor);
    W(p->cdsc < 0.0, "Warning: Cdsc = %g is negative.\n", p->cdsc);
    W(p->cdscd < 0.0, "Warning: Cdscd = %g is negative.\n", p->cdscd);
    W(p->eta0 < 0.0, "Warning: Eta0 = %g is negative.\n", p->eta0);
    W(std::fabs(1.0e-6 / (p->b1 + p->weff)) > 10.0, "Warning: (B1 + Weff) may be too small.\n");
    // The message comes before the assignment so that it shows the rejected value. Only the upper
    // limit also clears a1.
    if (p->a2 < 0.01) {
        W(true, "Warning: A2 = %g is too small. Setting to 0.01.\n", p->a2);
        p->a2 = 0.01;
    } else if (p->a2 > 1.0) {
        W(true, "Warning: A2 = %g is larger than 1. Setting A2 1 and A1 to 0.\n", p->a2);
        p->a2 = 1.0;
        p->a1 = 0.0;
    }
    // The evaluation scales rds0, not rdsw, so clearing rdsw alone would leave a negative
    // resistance in use. The second branch catches an rds0 that is negative although rdsw is not.
    if (p->rdsw < 0.0) {
        W(true, "Warning: Rdsw = %g is negative. Setting to zero.\n", p->rdsw);
        p->rdsw = 0.0;
        p->rds0 = 0.0;
    } else if (p->rds0 < 0.0) {
        W(true, "Warning: Rds at current temperature = %g is negative. Setting to zero.\n", p->rds0);
        p->rds0 = 0.0;
    }
    W(p->vsattemp < 1.0e3, "Warning: Vsat at current temperature = %g may be too small.\n",
      p->vsattemp);
    W(p->pdiblc1 < 0.0, "Warning: Pdibl1 = %g is negative.\n", p->pdiblc1);
    W(p->pdiblc2 < 0.0, "Warning: Pdibl2 = %g is negative.\n", p->pdiblc2);
    if (m->cgdo < 0.0) {
        W(true, "Warning: cgdo = %g is negative. Setting to zero.\n", m->cgdo);
        m->cgdo = 0.0;
    }
    if (m->cgso < 0.0) {
        W(true, "Warning: cgso = %g is negative. Setting to zero.\n", m->cgso);
        m->cgso = 0.0;
    }
    if (m->cgbo < 0.0) {
        W(true, "Warning: cgbo = %g is negative. Setting to zero.\n", m->cgbo);
        m->cgbo = 0.0;
    }
    // The difference is a divisor in BSIM3evalConstants. With dtoxcv at zero it becomes tox, which
    // the fatal test above requires to be positive; this finding itself does not set the fatal
    // flag.
    if (m->tox - m->dtoxcv <= 0.0) {
        QuietSpiceLog("Error: tox - dtoxcv <= 0.  Setting dtoxcv equal to zero.\n");
        m->dtoxcv = 0.0;
    }
    return fatal;
}

}  // namespace SPICE_NS
