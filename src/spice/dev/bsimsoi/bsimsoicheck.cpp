// The BSIM-SOI parameter check: findings on the model and a size-dependent set written to
// the log, a few of them correcting the value; fatal findings end the run in the caller.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <initializer_list>

namespace SPICE_NS {

namespace {

// A value that is logged when negative.
struct sNegative {
    Real value;
    // Must hold one %g conversion, because the value is passed along with it.
    const char* message;
};

// Logs the rows in the order given and changes nothing: a negative value here is neither corrected
// nor counted as fatal. Zero passes without a message. The values are copied into the rows when
// the call is made, so a list placed after a correction sees the corrected value.
void Negatives(std::initializer_list<sNegative> rows) {
    for (const sNegative& r : rows)
        if (r.value < 0.0) QuietSpiceLog(r.message, double(r.value));
}

}  // namespace

// Returns true if at least one fail condition held. It doesn't stop at the first one, so a single
// run logs the findings together. h->pParam must already point to a filled size set, temperature
// values included. Corrections written through p reach every instance that shares the set, those
// through m reach the whole model, and those through h touch this instance alone.
bool B3SOIcheckModel(sB3SOImodel* m, sB3SOIinstance* h, sCKTcircuit*) {
    sB3SOIsizeDependParam* p = h->pParam;
    bool fatal = false;
    // Captures by reference because it has to set the local flag. Nothing below clears that flag
    // again.
    auto fail = [&](bool cond, const char* message, Real value) {
        if (!cond) return;
        QuietSpiceLog(message, double(value));
        fatal = true;
    };
    // Captures nothing, so a warning can't alter the result.
    auto warn = [](bool cond, const char* message, Real value) {
        if (cond) QuietSpiceLog(message, double(value));
    };

    // A moderately negative nlx is allowed. With leff = 1e-7, an nlx of -1.5e-7 is fatal, while
    // -5e-8 passes here and only draws the later warning, if paramchk is 1.
    fail(p->nlx < -p->leff, "Fatal: Nlx = %g is less than -Leff.\n", p->nlx);
    fail(m->tox <= 0.0, "Fatal: Tox = %g is not positive.\n", m->tox);
    fail(m->toxm <= 0.0, "Fatal: Toxm = %g is not positive.\n", m->toxm);
    // Tests the difference, since both thicknesses can look valid alone: tox = 1e-8 with dtoxcv =
    // 1e-8 leaves 0 and is fatal.
    fail(m->tox - m->dtoxcv <= 0.0, "Fatal: Tox - dtoxcv = %g is not positive.\n",
         m->tox - m->dtoxcv);
    fail(m->tbox <= 0.0, "Fatal: Tbox = %g is not positive.\n", m->tbox);
    // The silicon film's capacitance is eps/tsi: a film of no thickness has none to give.
    fail(!(m->tsi > 0.0), "Fatal: Tsi = %g is not positive.\n", m->tsi);
    fail(p->nch <= 0.0, "Fatal: Nch = %g is not positive.\n", p->nch);
    // Zero is accepted, here and by the low-doping warning further down, which starts above zero.
    fail(p->ngate < 0.0, "Fatal: Ngate = %g is not positive.\n", p->ngate);
    fail(p->ngate > 1.0e25, "Fatal: Ngate = %g is too high.\n", p->ngate);
    fail(p->dvt1 < 0.0, "Fatal: Dvt1 = %g is negative.\n", p->dvt1);
    fail(p->dvt1w < 0.0, "Fatal: Dvt1w = %g is negative.\n", p->dvt1w);
    // Only an exact zero sum is fatal; near misses are left to the 1e-6 / (w0 + weff) warning. The
    // message has no conversion, so the 0.0 is just a filler for the lambda's third argument. The
    // b1 test works the same way.
    fail(p->w0 == -p->weff, "Fatal: (W0 + Weff) = 0 cauing divided-by-zero.\n", 0.0);
    fail(p->dsub < 0.0, "Fatal: Dsub = %g is negative.\n", p->dsub);
    fail(p->b1 == -p->weff, "Fatal: (B1 + Weff) = 0 causing divided-by-zero.\n", 0.0);
    // This is the temperature-adjusted mobility, not the card's u0, so the check is meaningful
    // only once the temperature values of the set have been computed.
    fail(p->u0temp <= 0.0, "Fatal: u0 at current temperature = %g is not positive.\n",
         p->u0temp);
    fail(p->delta < 0.0, "Fatal: Delta = %g is less than zero.\n", p->delta);
    fail(p->vsattemp <= 0.0, "Fatal: Vsat at current temperature = %g is not positive.\n",
         p->vsattemp);
    fail(p->pclm <= 0.0, "Fatal: Pclm = %g is not positive.\n", p->pclm);
    fail(p->drout < 0.0, "Fatal: Drout = %g is negative.\n", p->drout);
    // The perimeters matter here only when there is a gate-side sidewall capacitance. A perimeter
    // below weff is raised to it: with weff = 1e-6, a drainPerimeter of 0 becomes 1e-6. This
    // happens whatever paramchk is and doesn't count as fatal.
    if (m->cjswg > 0.0) {
        if (h->drainPerimeter < p->weff) {
            QuietSpiceLog("%s: Warning: Pd = %g is less than W.\n", Cap(h->GENname),
                          double(h->drainPerimeter));
            h->drainPerimeter = p->weff;
        }
        if (h->sourcePerimeter < p->weff) {
            QuietSpiceLog("%s: Warning: Ps = %g is less than W.\n", Cap(h->GENname),
                          double(h->sourcePerimeter));
            h->sourcePerimeter = p->weff;
        }
    }
    fail(p->clc < 0.0, "Fatal: Clc = %g is negative.\n", p->clc);
    // The limits themselves are accepted: 0.1 and 4.0 both pass silently.
    warn(p->noff < 0.1, "Warning: Noff = %g is too small.\n", p->noff);
    warn(p->noff > 4.0, "Warning: Noff = %g is too large.\n", p->noff);
    warn(p->moin < 5.0, "Warning: Moin = %g is too small.\n", p->moin);
    warn(p->moin > 25.0, "Warning: Moin = %g is too large.\n", p->moin);
    warn(m->moinfd < 5.0, "Warning: MoinFD = %g is too small.\n", m->moinfd);
    if (m->capmod == 3) {
        warn(p->acde < 0.1, "Warning: Acde = %g is too small.\n", p->acde);
        warn(p->acde > 1.6, "Warning: Acde = %g is too large.\n", p->acde);
    }
    // Any paramchk other than 1 ends the check here. That skips not only the warnings below but
    // also the corrections of a2, rdsw, rds0 and the overlap capacitances, and the later fatal
    // tests.
    if (m->paramchk != 1) return fatal;

    warn(p->leff <= 5.0e-8, "Warning: Leff = %g may be too small.\n", p->leff);
    warn(p->leffCV <= 5.0e-8, "Warning: Leff for CV = %g may be too small.\n", p->leffCV);
    warn(p->weff <= 1.0e-7, "Warning: Weff = %g may be too small.\n", p->weff);
    warn(p->weffCV <= 1.0e-7, "Warning: Weff for CV = %g may be too small.\n", p->weffCV);
    warn(p->nlx < 0.0, "Warning: Nlx = %g is negative.\n", p->nlx);
    // 1e-9 m is 10 angstrom. \xC5 is the angstrom letter as a single Latin-1 byte; the full stop
    // after it ends the hex escape, which would otherwise take in any hex digits that followed.
    warn(m->tox < 1.0e-9, "Warning: Tox = %g is less than 10\xC5.\n", m->tox);
    warn(p->nch <= 1.0e15, "Warning: Nch = %g may be too small.\n", p->nch);
    warn(p->nch >= 1.0e21, "Warning: Nch = %g may be too large.\n", p->nch);
    warn(std::fabs(p->nsub) >= 1.0e21, "Warning: Nsub = %g may be too large.\n", p->nsub);
    warn(p->ngate > 0.0 && p->ngate <= 1.0e18, "Warning: Ngate = %g is less than 1.E18cm^-3.\n",
         p->ngate);
    warn(p->dvt0 < 0.0, "Warning: Dvt0 = %g is negative.\n", p->dvt0);
    // The ratio exceeds 10 when the sum is smaller than 1e-7 in magnitude, whichever its sign.
    warn(std::fabs(1.0e-6 / (p->w0 + p->weff)) > 10.0, "Warning: (W0 + Weff) may be too small.\n",
         0.0);
    Negatives({{p->nfactor, "Warning: Nfactor = %g is negative.\n"},
               {p->cdsc, "Warning: Cdsc = %g is negative.\n"},
               {p->cdscd, "Warning: Cdscd = %g is negative.\n"},
               {p->eta0, "Warning: Eta0 = %g is negative.\n"}});
    warn(std::fabs(1.0e-6 / (p->b1 + p->weff)) > 10.0, "Warning: (B1 + Weff) may be too small.\n",
         0.0);
    // Keeps a2 within 0.01 to 1. Only the upper branch also clears a1: a2 = 1.2 becomes 1 with a1
    // = 0, while a2 = 0.005 becomes 0.01 and a1 stays. The message comes before the assignment so
    // that it shows the rejected value.
    if (p->a2 < 0.01) {
        QuietSpiceLog("Warning: A2 = %g is too small. Setting to 0.01.\n", double(p->a2));
        p->a2 = 0.01;
    } else if (p->a2 > 1.0) {
        QuietSpiceLog("Warning: A2 = %g is larger than 1.  Setting A2 to 1 and A1 to 0.\n",
                      double(p->a2));
        p->a2 = 1.0;
        p->a1 = 0.0;
    }
    // Both fields are cleared, because zeroing rdsw alone would leave rds0 as it was. With rdsw
    // not negative, a tiny rds0 such as 0.0005 is dropped to 0, whereas 0.001 is kept and 0 draws
    // no message.
    if (p->rdsw < 0.0) {
        QuietSpiceLog("Warning: Rdsw = %g is negative. Setting to zero.\n", double(p->rdsw));
        p->rdsw = 0.0;
        p->rds0 = 0.0;
    } else if (p->rds0 > 0.0 && p->rds0 < 0.001) {
        QuietSpiceLog(
            "Warning: Rds at current temperature = %g is less than 0.001 ohm. Set to zero.\n",
            double(p->rds0));
        p->rds0 = 0.0;
    }
    warn(p->vsattemp < 1.0e3, "Warning: Vsat at current temperature = %g may be too small.\n",
         p->vsattemp);
    Negatives({{p->pdiblc1, "Warning: Pdibl1 = %g is negative.\n"},
               {p->pdiblc2, "Warning: Pdibl2 = %g is negative.\n"}});
    // Takes the field by reference so that the zero lands in the model itself. A later call then
    // finds 0 and stays silent, unless the field has been set again.
    auto zeroNegative = [](Real& v, const char* message) {
        if (v < 0.0) {
            QuietSpiceLog(message, double(v));
            v = 0.0;
        }
    };
    zeroNegative(m->cgdo, "Warning: cgdo = %g is negative. Setting to zero.\n");
    zeroNegative(m->cgso, "Warning: cgso = %g is negative. Setting to zero.\n");
    zeroNegative(m->cgeo, "Warning: cgeo = %g is negative. Set to zero.\n");
    Negatives({{m->ntun, "Warning: Ntun = %g is negative.\n"},
               {m->ndiode, "Warning: Ndiode = %g is negative.\n"},
               {m->isbjt, "Warning: Isbjt = %g is negative.\n"},
               {m->isdif, "Warning: Isdif = %g is negative.\n"},
               {m->isrec, "Warning: Isrec = %g is negative.\n"},
               {m->istun, "Warning: Istun = %g is negative.\n"},
               {m->tt, "Warning: Tt = %g is negative.\n"},
               {m->csdmin, "Warning: Csdmin = %g is negative.\n"},
               {m->csdesw, "Warning: Csdesw = %g is negative.\n"},
               {m->asd, "Warning: Asd = %g should be within (0, 1).\n"},
               {m->rth0, "Warning: Rth0 = %g is negative.\n"},
               {m->cth0, "Warning: Cth0 = %g is negative.\n"},
               {m->rbody, "Warning: Rbody = %g is negative.\n"},
               {m->rbsh, "Warning: Rbsh = %g is negative.\n"}});
    // These three are binned parameters, so the values tested are those of this size set, and one
    // model can pass for one geometry and fail for another.
    fail(p->nigc <= 0.0, "Fatal: nigc = %g is non-positive.\n", p->nigc);
    fail(p->poxedge <= 0.0, "Fatal: poxedge = %g is non-positive.\n", p->poxedge);
    fail(p->pigcd <= 0.0, "Fatal: pigcd = %g is non-positive.\n", p->pigcd);
    Negatives({{m->wth0, "Warning:  Wth0 = %g is negative.\n"},
               {m->rhalo, "Warning:  Rhalo = %g is negative.\n"},
               {m->ntox, "Warning:  Ntox = %g is negative.\n"}});
    // Written as a warning, counted as fatal.
    fail(m->toxref < 0.0, "Warning:  Toxref = %g is negative.\n", m->toxref);
    // The alphagb and betagb rows read the size set because those parameters are binned; the
    // others in this list have one value per model.
    Negatives({{m->ebg, "Warning:  Ebg = %g is negative.\n"},
               {m->vevb, "Warning:  Vevb = %g is negative.\n"},
               {p->alphagb1, "Warning:  AlphaGB1 = %g is negative.\n"},
               {p->betagb1, "Warning:  BetaGB1 = %g is negative.\n"},
               {m->vgb1, "Warning:  Vgb1 = %g is negative.\n"},
               {m->vecb, "Warning:  Vecb = %g is negative.\n"},
               {p->alphagb2, "Warning:  AlphaGB2 = %g is negative.\n"},
               {p->betagb2, "Warning:  BetaGB2 = %g is negative.\n"},
               {m->vgb2, "Warning:  Vgb2 = %g is negative.\n"}});
    fail(m->toxqm <= 0.0, "Fatal: Toxqm = %g is not positive.\n", m->toxqm);
    Negatives({{m->voxh, "Warning:  Voxh = %g is negative.\n"}});
    fail(m->deltavox <= 0.0, "Fatal: Deltavox = %g is not positive.\n", m->deltavox);
    // Rows reading m test the model's own base value, even for binned names such as k1w1 and
    // beta0; the size set's value isn't looked at.
    Negatives({{m->k1w1, "Warning:  K1w1 = %g is negative.\n"},
               {m->k1w2, "Warning:  K1w2 = %g is negative.\n"},
               {m->ketas, "Warning:  Ketas = %g is negative.\n"},
               {m->dwbc, "Warning:  Dwbc = %g is negative.\n"},
               {m->beta0, "Warning:  Beta0 = %g is negative.\n"},
               {m->beta1, "Warning:  Beta1 = %g is negative.\n"},
               {m->beta2, "Warning:  Beta2 = %g is negative.\n"},
               {m->tii, "Warning:  Tii = %g is negative.\n"},
               {m->lii, "Warning:  Lii = %g is negative.\n"},
               {m->sii1, "Warning:  Sii1 = %g is negative.\n"},
               {m->sii2, "Warning:  Sii2 = %g is negative.\n"},
               {m->siid, "Warning:  Siid = %g is negative.\n"},
               {m->fbjtii, "Warning:  fbjtii = %g is negative.\n"},
               {m->vrec0, "Warning:  Vrec0 = %g is negative.\n"},
               {m->vtun0, "Warning:  Vtun0 = %g is negative.\n"},
               {m->nbjt, "Warning:  Nbjt = %g is negative.\n"},
               {m->aely, "Warning:  Aely = %g is negative.\n"},
               {m->ahli, "Warning:  Ahli = %g is negative.\n"},
               {m->rbody, "Warning:  Rbody = %g is negative.\n"},
               {m->rbsh, "Warning:  Rbsh = %g is negative.\n"},
               {p->ntrecf, "Warning:  Ntrecf = %g is negative.\n"},
               {p->ntrecr, "Warning:  Ntrecr = %g is negative.\n"},
               {m->tcjswg, "Warning:  Tcjswg = %g is negative.\n"},
               {m->tpbswg, "Warning:  Tpbswg = %g is negative.\n"}});
    // Tests the model's base value whatever capmod is, unlike the earlier acde test on the size
    // set. With capmod 3 an out-of-range acde can therefore be logged by both.
    warn(m->acde < 0.1 || m->acde > 1.6, "Warning:  Acde = %g is out of range.\n", m->acde);
    warn(m->moin < 5.0 || m->moin > 25.0, "Warning:  Moin = %g is out of range.\n", m->moin);
    Negatives({{m->dlbg, "Warning:  dlbg = %g is negative.\n"},
               {m->agidl, "Warning:  Agidl = %g is negative.\n"},
               {m->bgidl, "Warning:  Bgidl = %g is negative.\n"},
               {m->ngidl, "Warning:  Ngidl = %g is negative.\n"}});
    warn(m->esatii < 0.0, "Warning: Esatii = %g should be positive.\n", m->esatii);
    // Written out because the message takes two values and the lambdas pass just one.
    if (p->xj > m->tsi)
        QuietSpiceLog("Warning: Xj = %g is thicker than Tsi = %g.\n", double(p->xj),
                      double(m->tsi));
    // Logged only; capmod keeps its value and the result is unaffected.
    if (m->capmod < 2) QuietSpiceLog("Warning: capMod < 2 is not supported by BSIM3SOI.\n");
    return fatal;
}

}  // namespace SPICE_NS
