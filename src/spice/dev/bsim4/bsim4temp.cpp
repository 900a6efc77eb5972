// The temperature pass of the BSIM4 family: the model's temperature quantities, the binned
// size-dependent records (one per distinct width, length and finger count) and every
// instance's own temperature quantities, each instance ending with the parameter check.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/devext.h"
#include "foundation/miscutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Physical constants in SI units, with kKboQ in volts per kelvin, so that kKboQ times a
// temperature is a thermal voltage. Doping densities on the card are per cubic centimetre, which
// is why a factor of 1.0e6 goes with kQ further down.
constexpr Real kEps0 = 8.85418e-12;
constexpr Real kKboQ = 8.617087e-5;
constexpr Real kQ = 1.60219e-19;
// A fixed voltage that follows neither tnom nor the circuit temperature; vcrit is built from it.
constexpr Real kVt0 = 0.025864952917090102;
// kMinExp and kMaxExp are exp(-34) and exp(34), so they must change together with kExpThreshold or
// the limited exponentials below will jump at the threshold.
constexpr Real kMinExp = 1.713908431e-15;
constexpr Real kMaxExp = 5.834617425e14;
constexpr Real kExpThreshold = 34.0;
constexpr Real kPi = 3.141592654;
constexpr Real kDelta = 1e-9;

// The short-channel factor of the threshold: e/((e - 1)^2 + 2 e MIN_EXP), saturated.
Real Theta(Real x) {
    // At x = 2, e is 7.389 and the result is about 7.389 / 40.8 = 0.18. The kMinExp term keeps the
    // quotient finite at x = 0, where t is zero.
    if (x < kExpThreshold) {
        const Real e = std::exp(x);
        const Real t = e - 1.0;
        return e / (t * t + 2.0 * e * kMinExp);
    }
    // For large x the quotient tends to 1/e, which at the threshold is this value, so the function
    // stays continuous and std::exp never sees an argument that could overflow.
    return 1.7139084316226671e-15;
}

// exp(x) with the bounds of the trap-assisted tunnelling factors.
Real LimExp(Real x) {
    // Above the threshold the curve goes on as its tangent: value kMaxExp at 34, slope kMaxExp, so
    // 3 * kMaxExp at 36. Value and slope both match there, and below -34 the result is held
    // constant.
    if (x > kExpThreshold) return kMaxExp * (x + 1.0 - kExpThreshold);
    if (x < -kExpThreshold) return kMinExp;
    return std::exp(x);
}

// The units are mixed: toxe is a length, epsrox is relative to vacuum, but epssub is already an
// absolute permittivity. Multiply epsrox by kEps0 before combining it with epssub.
struct sGateStack {
    Real toxe, epsrox, epssub;
};

// With mtrlmod 0 the stack is silicon under oxide, 1.03594e-10 being 11.7 * kEps0. Otherwise the
// electrical thickness is eot, and 3.9 goes with it because eot is an equivalent oxide thickness.
sGateStack StackOf(const sBSIM4model* m) {
    if (m->mtrlmod == 0) return {m->toxe, m->epsrox, 1.03594e-10};
    return {m->eot, 3.9, m->epsrsub * kEps0};
}

// Model temperature quantities and the clamps of the junction parameters.
void ModelTemperature(sBSIM4model* m, sCKTcircuit* ckt, Real* niOut) {
    // The clamp writes back into the model, so a second temperature pass finds the corrected value
    // and does not log it again.
    auto clampPb = [](Real& pb, const char* message) {
        if (pb < 0.1) {
            pb = 0.1;
            QuietSpiceLog("%s", message);
        }
    };
    clampPb(m->pbs, "Given pbs is less than 0.1. Pbs is set to 0.1.\n");
    clampPb(m->pbsws, "Given pbsws is less than 0.1. Pbsws is set to 0.1.\n");
    clampPb(m->pbswgs, "Given pbswgs is less than 0.1. Pbswgs is set to 0.1.\n");
    clampPb(m->pbd, "Given pbd is less than 0.1. Pbd is set to 0.1.\n");
    clampPb(m->pbswd, "Given pbswd is less than 0.1. Pbswd is set to 0.1.\n");
    clampPb(m->pbswgd, "Given pbswgd is less than 0.1. Pbswgd is set to 0.1.\n");

    if (m->mtrlmod == 0) {
        // The given flags decide the direction: toxp = 2.0 nm with dtox = 0.3 nm and no toxe makes
        // toxe 2.3 nm, while toxe alone makes toxp by subtraction. The flags are not changed here,
        // so a repeated pass derives the same way.
        const bool ge = m->given(B4M_toxe), gp = m->given(B4M_toxp), gd = m->given(B4M_dtox);
        if (ge && gp && gd && m->toxe != m->toxp + m->dtox) {
            QuietSpiceLog("Warning: toxe, toxp and dtox all given and toxe != toxp + dtox;"
                          " dtox ignored.\n");
        } else if (gp && !ge) {
            m->toxe = m->toxp + m->dtox;
        } else if (ge && !gp) {
            m->toxp = m->toxe - m->dtox;
        }
    }
    const sGateStack gs = StackOf(m);
    // The thickness must be settled before this point, since the overlap defaults, factor1 and
    // much of the size record build on coxe.
    m->coxe = gs.epsrox * kEps0 / gs.toxe;
    // For other mtrlmod values coxp comes from the thickness iteration at the end of
    // InstanceTemperature.
    if (m->mtrlmod == 0) m->coxp = m->epsrox * kEps0 / m->toxp;

    if (!m->given(B4M_cgdo))
        m->cgdo = (m->given(B4M_dlc) && m->dlc > 0.0) ? m->dlc * m->coxe - m->cgdl
                                                      : 0.6 * m->xj * m->coxe;
    if (!m->given(B4M_cgso))
        m->cgso = (m->given(B4M_dlc) && m->dlc > 0.0) ? m->dlc * m->coxe - m->cgsl
                                                      : 0.6 * m->xj * m->coxe;
    if (!m->given(B4M_cgbo)) m->cgbo = 2.0 * m->dwc * m->coxe;
    // The size records hold temperature-dependent values, so the list starts empty in each pass
    // and BSIM4temp builds it again.
    m->sizeParams = nullptr;

    m->vcrit = kVt0 * std::log(kVt0 / (ckt->CKTzcrit * 1.0e-14));
    // Chosen so that factor1 * sqrt(Xdep0) is the characteristic length sqrt(epssub / epsox * toxe
    // * Xdep0) used by the roll-off terms.
    m->factor1 = std::sqrt(gs.epssub / (gs.epsrox * kEps0) * gs.toxe);

    const Real Tnom = m->tnom, T = ckt->CKTtemp;
    const Real TRatio = T / Tnom, delT = T - Tnom;
    const Real Vtm0 = kKboQ * Tnom;
    m->vtm0 = Vtm0;
    // Eg0 and ni belong to the nominal temperature, Eg to the circuit temperature. The size
    // records use ni together with vtm0, so their potentials are nominal ones.
    Real Eg0, Eg, ni;
    if (m->mtrlmod == 0) {
        Eg0 = 1.16 - 7.02e-4 * Tnom * Tnom / (Tnom + 1108.0);
        // The constant in the exponent cancels Eg0 / (2 * Vtm0) at 300.15 K, where Eg0 is about
        // 1.1151 and ni therefore comes out as 1.45e10 per cubic centimetre.
        ni = 1.45e10 * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) *
             std::exp(21.5565981 - Eg0 / (2.0 * Vtm0));
        Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
    } else {
        Eg0 = m->bg0sub - m->tbgasub * Tnom * Tnom / (Tnom + m->tbgbsub);
        // This is the band gap at 300.15 K, 90090.0225 being its square, so at that nominal
        // temperature the exponent is zero and ni equals ni0sub.
        const Real T0 = m->bg0sub - m->tbgasub * 90090.0225 / (300.15 + m->tbgbsub);
        ni = m->ni0sub * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) *
             std::exp((T0 - Eg0) / (2.0 * Vtm0));
        Eg = m->bg0sub - m->tbgasub * T * T / (T + m->tbgbsub);
    }
    *niOut = ni;
    m->eg0 = Eg0;
    m->vtm = kKboQ * T;

    // At equal temperatures both terms of the exponent are zero and the factors would be one, so
    // the densities are copied without the exponentials. Source and drain need separate factors
    // because njs, xtis and njd, xtid may differ.
    if (T != Tnom) {
        const Real T0 = Eg0 / Vtm0 - Eg / m->vtm;
        const Real T1 = std::log(TRatio);
        const Real fs = std::exp((T0 + m->xtis * T1) / m->njs);
        const Real fd = std::exp((T0 + m->xtid * T1) / m->njd);
        m->sjctTempSatCurDensity = m->jss * fs;
        m->sjctSidewallTempSatCurDensity = m->jsws * fs;
        m->sjctGateSidewallTempSatCurDensity = m->jswgs * fs;
        m->djctTempSatCurDensity = m->jsd * fd;
        m->djctSidewallTempSatCurDensity = m->jswd * fd;
        m->djctGateSidewallTempSatCurDensity = m->jswgd * fd;
    } else {
        m->sjctTempSatCurDensity = m->jss;
        m->sjctSidewallTempSatCurDensity = m->jsws;
        m->sjctGateSidewallTempSatCurDensity = m->jswgs;
        m->djctTempSatCurDensity = m->jsd;
        m->djctSidewallTempSatCurDensity = m->jswd;
        m->djctGateSidewallTempSatCurDensity = m->jswgd;
    }
    // The scale factors are positive, so a negative density here comes from the card itself; it is
    // set to zero without a message.
    for (Real* j : {&m->sjctTempSatCurDensity, &m->sjctSidewallTempSatCurDensity,
                    &m->sjctGateSidewallTempSatCurDensity, &m->djctTempSatCurDensity,
                    &m->djctSidewallTempSatCurDensity, &m->djctGateSidewallTempSatCurDensity})
        if (*j < 0.0) *j = 0.0;

    // Scales one capacitance pair, source and drain, by the same linear factor. With tc = -0.01
    // per kelvin, a rise of 50 K halves both; a rise of 120 K would give a factor of -0.2, so
    // positive capacitances are set to zero and logged instead.
    auto caps = [&](Real tc, Real cs, Real cd, Real& ts, Real& td, const char* ms,
                    const char* md) {
        const Real T0 = tc * delT;
        if (T0 >= -1.0) {
            ts = cs * (1.0 + T0);
            td = cd * (1.0 + T0);
            return;
        }
        if (cs > 0.0) {
            ts = 0.0;
            QuietSpiceLog("%s", ms);
        }
        if (cd > 0.0) {
            td = 0.0;
            QuietSpiceLog("%s", md);
        }
    };
    caps(m->tcj, m->cjs, m->cjd, m->sunitAreaTempJctCap, m->dunitAreaTempJctCap,
         "Temperature effect has caused cjs to be negative. Cjs is clamped to zero.\n",
         "Temperature effect has caused cjd to be negative. Cjd is clamped to zero.\n");
    caps(m->tcjsw, m->cjsws, m->cjswd, m->sunitLengthSidewallTempJctCap,
         m->dunitLengthSidewallTempJctCap,
         "Temperature effect has caused cjsws to be negative. Cjsws is clamped to zero.\n",
         "Temperature effect has caused cjswd to be negative. Cjswd is clamped to zero.\n");
    caps(m->tcjswg, m->cjswgs, m->cjswgd, m->sunitLengthGateSidewallTempJctCap,
         m->dunitLengthGateSidewallTempJctCap,
         "Temperature effect has caused cjswgs to be negative. Cjswgs is clamped to zero.\n",
         "Temperature effect has caused cjswgd to be negative. Cjswgd is clamped to zero.\n");

    // The built-in potential falls linearly with temperature: 1.0 V with tpb = 0.001 becomes 0.9 V
    // after 100 K. The floor keeps it positive however large the rise.
    m->phiBS = m->pbs - m->tpb * delT;
    if (m->phiBS < 0.01) {
        m->phiBS = 0.01;
        QuietSpiceLog("Temperature effect has caused pbs to be less than 0.01. Pbs is clamped to 0.01.\n");
    }
    m->phiBD = m->pbd - m->tpb * delT;
    if (m->phiBD < 0.01) {
        m->phiBD = 0.01;
        QuietSpiceLog("Temperature effect has caused pbd to be less than 0.01. Pbd is clamped to 0.01.\n");
    }
    // Source and drain potentials differ, but the sidewall pair shares tpbsw and the gate-edge
    // pair shares tpbswg.
    auto sidePhi = [&](Real& phi, Real pb, Real tp, const char* message) {
        phi = pb - tp * delT;
        if (phi <= 0.01) {
            phi = 0.01;
            QuietSpiceLog("%s", message);
        }
    };
    sidePhi(m->phiBSWS, m->pbsws, m->tpbsw, "Temperature effect has caused pbsws to be less than 0.01. Pbsws is clamped to 0.01.\n");
    sidePhi(m->phiBSWD, m->pbswd, m->tpbsw, "Temperature effect has caused pbswd to be less than 0.01. Pbswd is clamped to 0.01.\n");
    sidePhi(m->phiBSWGS, m->pbswgs, m->tpbswg, "Temperature effect has caused pbswgs to be less than 0.01. Pbswgs is clamped to 0.01.\n");
    sidePhi(m->phiBSWGD, m->pbswgd, m->tpbswg, "Temperature effect has caused pbswgd to be less than 0.01. Pbswgd is clamped to 0.01.\n");

    // The limiting currents must be positive because the junction step takes logarithms of their
    // ratio to the saturation current. The format string is handed through with one value, so it
    // must hold exactly one conversion for a double.
    auto ijth = [](Real& v, const char* format) {
        if (v <= 0.0) {
            v = 0.1;
            QuietSpiceLog(format, 0.1);
        }
    };
    ijth(m->ijthdfwd, "Ijthdfwd reset to %g.\n");
    ijth(m->ijthsfwd, "Ijthsfwd reset to %g.\n");
    ijth(m->ijthdrev, "Ijthdrev reset to %g.\n");
    ijth(m->ijthsrev, "Ijthsrev reset to %g.\n");
    // Zero is accepted with diomod 0, where it merely removes the breakdown term. With diomod 2
    // the reverse limit point divides by this value and takes a logarithm, so zero is reset as
    // well.
    if ((m->xjbvd <= 0.0 && m->diomod == 2) || (m->xjbvd < 0.0 && m->diomod == 0)) {
        m->xjbvd = 1.0;
        QuietSpiceLog("Xjbvd reset to %g.\n", 1.0);
    }
    if (m->bvd <= 0.0) {
        m->bvd = 10.0;
        QuietSpiceLog("BVD reset to %g.\n", 10.0);
    }
    if ((m->xjbvs <= 0.0 && m->diomod == 2) || (m->xjbvs < 0.0 && m->diomod == 0)) {
        m->xjbvs = 1.0;
        QuietSpiceLog("Xjbvs reset to %g.\n", 1.0);
    }
    if (m->bvs <= 0.0) {
        m->bvs = 10.0;
        QuietSpiceLog("BVS reset to %g.\n", 10.0);
    }
}

// Fills a new size record of the instance's width, length and finger count.
bool FillSizeRecord(sBSIM4model* m, sBSIM4instance* h, sBSIM4sizeParam* p, sCKTcircuit* ckt,
                    Real ni) {
    // Expects ModelTemperature to have run, since it reads coxe, vtm0, eg0 and factor1 from the
    // model. It returns false once an effective dimension is unusable, leaving the rest of the
    // record unfilled.
    const sGateStack gs = StackOf(m);
    const Real toxe = gs.toxe, epsrox = gs.epsrox, epssub = gs.epssub;
    const Real Tnom = m->tnom, T = ckt->CKTtemp;
    const Real TRatio = T / Tnom, delT = T - Tnom;
    const Real Vtm0 = m->vtm0;
    const Real type = m->type;

    // These three are the search key that BSIM4temp compares, so they hold the instance's drawn
    // values, before any offset.
    p->width = h->w;
    p->length = h->l;
    p->nFinger = h->nf;
    const Real Lnew = h->l + m->xl;
    // The width is per finger: w = 10 um with nf = 4 gives 2.5 um plus xw.
    const Real Wnew = h->w / h->nf + m->xw;

    // Each offset is a constant plus terms falling with a power of length, of width and of their
    // product. The same two powers serve both the current and the capacitance length offsets; the
    // width offsets use their own exponents.
    Real T0 = std::pow(Lnew, m->lln), T1 = std::pow(Wnew, m->lwn);
    p->dl = m->lint + m->ll / T0 + m->lw / T1 + m->lwl / (T0 * T1);
    p->dlc = m->dlc + m->llc / T0 + m->lwc / T1 + m->lwlc / (T0 * T1);
    Real T2 = std::pow(Lnew, m->wln), T3 = std::pow(Wnew, m->wwn);
    p->dw = m->wint + m->wl / T2 + m->ww / T3 + m->wwl / (T2 * T3);
    const Real dwcTerms = m->wlc / T2 + m->wwc / T3 + m->wwlc / (T2 * T3);
    p->dwc = m->dwc + dwcTerms;
    p->dwj = m->dwj + dwcTerms;

    // The offsets count once for each edge, hence the factor of two: Lnew = 100 nm with dl = 5 nm
    // leaves leff = 90 nm.
    p->leff = Lnew - 2.0 * p->dl;
    p->weff = Wnew - 2.0 * p->dw;
    p->leffCV = Lnew - 2.0 * p->dlc;
    p->weffCV = Wnew - 2.0 * p->dwc;
    p->weffCJ = Wnew - 2.0 * p->dwj;
    const char* what = nullptr;
    // The comparisons are negated so that a NaN fails them too. The first failing dimension is the
    // one reported, and the check must precede the divisions, powers and logarithms of these sizes
    // below.
    if (!(p->leff > 0.0)) what = "Effective channel length <= 0";
    else if (!(p->weff > 0.0)) what = "Effective channel width <= 0";
    else if (!(p->leffCV > 0.0)) what = "Effective channel length for C-V <= 0";
    else if (!(p->weffCV > 0.0)) what = "Effective channel width for C-V <= 0";
    else if (!(p->weffCJ > 0.0)) what = "Effective channel width for S/D junctions <= 0";
    if (what) {
        SpiceError("BSIM4: mosfet %s, model %s: %s", Cap(h->GENname), m->GENmodName, what);
        return false;
    }

    // With binunit 1 the binning coefficients are in micrometre units: leff = 0.1 um gives InvL =
    // 10. Otherwise they are in metres and InvL would be 1e7.
    const Real k = m->binunit == 1 ? 1.0e-6 : 1.0;
    const Real InvL = k / p->leff, InvW = k / p->weff;
    const Real InvLW = (m->binunit == 1 ? 1.0e-12 : 1.0) / (p->leff * p->weff);
// Each binned parameter needs four model fields, the base name and its l, w and p forms, and one
// field of the base name in the record. Everything after this step must read the binned value from
// p, not the base value from m.
#define B4_BIN(n) p->n = m->n + m->l##n * InvL + m->w##n * InvW + m->p##n * InvLW;
    B4_BINNED(B4_BIN)
    B4_BIN(kvth0we)
    B4_BIN(k2we)
    B4_BIN(ku0we)
#undef B4_BIN

    p->abulkCVfactor = 1.0 + std::pow(p->clc / p->leffCV, p->cle);
    // The effective junction width in micrometres raised to wr, times the finger count. It needs
    // the binned wr and so cannot move above the binning.
    const Real PowWeffWr = std::pow(p->weffCJ * 1.0e6, p->wr) * h->nf;
    Real Rdw = 0.0, Rdwmin = 0.0, Rsw = 0.0, Rswmin = 0.0;
    // Two scaling laws: tempmod 0 adds a coefficient times the relative temperature change, the
    // other modes multiply by one plus a coefficient times the change in kelvin. The mobility
    // terms are overwritten in place, so this may run just once per record.
    if (m->tempmod == 0) {
        const Real t = TRatio - 1.0;
        p->ua += p->ua1 * t;
        p->ub += p->ub1 * t;
        p->uc += p->uc1 * t;
        p->ud += p->ud1 * t;
        p->vsattemp = p->vsat - p->at * t;
        const Real T10 = p->prt * t;
        // PowWeffWr already contains nf, so the factor here cancels it and rds0 is a per-finger
        // value, while rd0 and rs0 below are for the whole device. With rdsw = 200, weffCJ = 1 um,
        // wr = 1 and nf = 4, rds0 is 200; an rdw of 100 gives rd0 = 25.
        p->rds0 = (p->rdsw + T10) * h->nf / PowWeffWr;
        p->rdswmin = (m->rdswmin + T10) * h->nf / PowWeffWr;
        if (m->rdsmod) {
            Rdw = p->rdw + T10;
            Rdwmin = m->rdwmin + T10;
            Rsw = p->rsw + T10;
            Rswmin = m->rswmin + T10;
        }
    } else {
        p->ua *= 1.0 + p->ua1 * delT;
        p->ub *= 1.0 + p->ub1 * delT;
        p->uc *= 1.0 + p->uc1 * delT;
        p->ud *= 1.0 + p->ud1 * delT;
        p->vsattemp = p->vsat * (1.0 - p->at * delT);
        const Real T10 = 1.0 + p->prt * delT;
        p->rds0 = p->rdsw * T10 * h->nf / PowWeffWr;
        p->rdswmin = m->rdswmin * T10 * h->nf / PowWeffWr;
        if (m->rdsmod) {
            Rdw = p->rdw * T10;
            Rdwmin = m->rdwmin * T10;
            Rsw = p->rsw * T10;
            Rswmin = m->rswmin * T10;
        }
    }
    auto nonNeg = [](Real& r, const char* message) {
        if (r < 0.0) {
            r = 0.0;
            QuietSpiceLog("%s", message);
        }
    };
    nonNeg(Rdw, "Warning: Rdw at current temperature was negative.  Setting to 0.\n");
    nonNeg(Rdwmin, "Warning: Rdwmin at current temperature was negative.  Setting to 0.\n");
    nonNeg(Rsw, "Warning: Rsw at current temperature was negative.  Setting to 0.\n");
    nonNeg(Rswmin, "Warning: Rswmin at current temperature was negative.  Setting to 0.\n");
    // With rdsmod 0 the four numerators are still zero, so the separate source and drain
    // resistances vanish.
    p->rd0 = Rdw / PowWeffWr;
    p->rdwmin = Rdwmin / PowWeffWr;
    p->rs0 = Rsw / PowWeffWr;
    p->rswmin = Rswmin / PowWeffWr;

    // A mobility above 1 is taken as square centimetres per volt-second and converted: 670 becomes
    // 0.067, while 0.067 stays. Only the record's copy changes, not the card's.
    if (p->u0 > 1.0) p->u0 /= 1.0e4;
    // Mobility loses the fraction up * exp(-leff / lp) in short channels and then follows the
    // temperature ratio to the power ute.
    p->u0temp = p->u0 * (1.0 - p->up * std::exp(-p->leff / p->lp)) * std::pow(TRatio, p->ute);
    if (p->eu < 0.0) {
        p->eu = 0.0;
        QuietSpiceLog("Warning: eu was negative.  Setting to 0.\n");
    }
    p->vfbsdoff *= 1.0 + p->tvfbsdoff * delT;
    p->voff *= 1.0 + p->tvoff * delT;
    if (m->given(B4M_vtl) && m->vtl > 0.0) {
        p->lc = std::max<Real>(m->lc, 0.0);
        // With xn = 3 and lc = 0, t is 1/3 and tfactor is (2/3) / (4/3) = 0.5.
        const Real t = p->leff / (p->xn * p->leff + p->lc);
        p->tfactor = (1.0 - t) / (1.0 + t);
    }
    // The source and drain overlaps are for one finger, whereas cgbo already covers all nf of
    // them.
    p->cgso = (m->cgso + p->cf) * p->weffCV;
    p->cgdo = (m->cgdo + p->cf) * p->weffCV;
    p->cgbo = m->cgbo * p->leffCV * h->nf;

    // A body-effect coefficient given without a doping fixes the doping; this roughly inverts the
    // gamma1 formula used further down. It has to come first because phi, the depletion width and
    // nearly every quantity after them depend on ndep.
    if (!m->given(B4M_ndep) && m->given(B4M_gamma1))
        p->ndep = 3.01248e22 * (p->gamma1 * m->coxe) * (p->gamma1 * m->coxe);
    // For ndep = 1.7e17 and ni = 1.45e10 the logarithm is 16.28, so phi is about 0.421 + 0.4 =
    // 0.821 V before phin is added.
    p->phi = Vtm0 * std::log(p->ndep / ni) + p->phin + 0.4;
    p->sqrtPhi = std::sqrt(p->phi);
    p->phis3 = p->sqrtPhi * p->phi;
    // The 1.0e6 turns the doping into a density per cubic metre. The doping and phi of the example
    // above give a depletion width of about 79 nm.
    p->xdep0 = std::sqrt(2.0 * epssub / (kQ * p->ndep * 1.0e6)) * p->sqrtPhi;
    p->sqrtXdep0 = std::sqrt(p->xdep0);
    // The 3.0 stands for the silicon to oxide permittivity ratio, 11.7 / 3.9; other stacks use
    // their own ratio.
    p->litl = m->mtrlmod == 0 ? std::sqrt(3.0 * p->xj * toxe)
                              : std::sqrt(m->epsrsub / epsrox * p->xj * toxe);
    p->vbi = Vtm0 * std::log(p->nsd * p->ndep / (ni * ni));
    if (m->mtrlmod == 0) {
        // A zero ngate means no polysilicon doping is stated, and the logarithm must not be taken.
        p->vfbsd = p->ngate > 0.0 ? Vtm0 * std::log(p->ngate / p->nsd) : 0.0;
    } else {
        // The Fermi level offset is capped at half the band gap, so heavy doping cannot push it
        // past the band edge.
        const Real t = std::min<Real>(Vtm0 * std::log(p->nsd / ni), m->eg0 / 2.0);
        p->vfbsd = m->phig - (m->easub + m->eg0 / 2.0 - type * t);
    }
    p->cdep0 = std::sqrt(kQ * epssub * p->ndep * 1.0e6 / 2.0 / p->phi);
    // This is (toxref / toxe) to the power ntox, divided by toxe squared, written through exp and
    // log. At toxe = toxref it reduces to 1 / toxe squared.
    p->toxRatio = std::exp(p->ntox * std::log(m->toxref / toxe)) / (toxe * toxe);
    p->toxRatioEdge = std::exp(p->ntox * std::log(m->toxref / (toxe * p->poxedge))) /
                      (toxe * toxe) / (p->poxedge * p->poxedge);
    // The tunnelling constants depend on the channel polarity alone. The B products are stored
    // negative, ready to be used in an exponent.
    const Real A = type > 0 ? 4.97232e-7 : 3.42537e-7;
    const Real B = type > 0 ? 7.45669e11 : 1.16645e12;
    p->aechvbEdgeS = A * p->weff * m->dlcig * p->toxRatioEdge;
    p->aechvbEdgeD = A * p->weff * m->dlcigd * p->toxRatioEdge;
    p->bechvbEdge = -B * toxe * p->poxedge;
    p->aechvb = A * p->weff * p->leff * p->toxRatio;
    p->bechvb = -B * toxe;
    // The arctangent maps any real minv into the open range from 0 to 1, with minv = 0 giving 0.5.
    p->mstar = 0.5 + std::atan(p->minv) / kPi;
    p->mstarcv = 0.5 + std::atan(p->minvcv) / kPi;
    p->voffcbn = p->voff + m->voffl / p->leff;
    p->voffcbncv = p->voffcv + m->voffcvl / p->leff;
    p->ldeb = std::sqrt(epssub * Vtm0 / (kQ * p->ndep * 1.0e6)) / 3.0;
    // At sixteen times the reference doping, 3.2e17, acde is halved.
    p->acde *= std::pow(p->ndep / 2.0e16, -0.25);

    // Without k1 and k2 both are derived from the doping profile through gamma1 and gamma2. Once
    // either one is given, the profile parameters are ignored and a missing partner gets a fixed
    // default.
    if (!m->given(B4M_k1) && !m->given(B4M_k2)) {
        if (!m->given(B4M_vbx)) p->vbx = p->phi - 7.7348e-4 * p->ndep * p->xt * p->xt;
        // Both bias limits are forced to be non-positive whatever sign the card used, which keeps
        // phi - vbx and phi - vbm at or above phi under the roots.
        if (p->vbx > 0.0) p->vbx = -p->vbx;
        if (p->vbm > 0.0) p->vbm = -p->vbm;
        if (!m->given(B4M_gamma1)) p->gamma1 = 5.753e-12 * std::sqrt(p->ndep) / m->coxe;
        if (!m->given(B4M_gamma2)) p->gamma2 = 5.753e-12 * std::sqrt(p->nsub) / m->coxe;
        const Real t0 = p->gamma1 - p->gamma2;
        const Real t1 = std::sqrt(p->phi - p->vbx) - p->sqrtPhi;
        const Real t2 = std::sqrt(p->phi * (p->phi - p->vbm)) - p->phi;
        // k2 has to come before k1, whose formula uses it.
        p->k2 = t0 * t1 / (2.0 * t2 + p->vbm);
        p->k1 = p->gamma2 - 2.0 * p->k2 * std::sqrt(p->phi - p->vbm);
    } else {
        if (!m->given(B4M_k1)) {
            QuietSpiceLog("Warning: k1 should be specified with k2.\n");
            p->k1 = 0.53;
        }
        if (!m->given(B4M_k2)) {
            QuietSpiceLog("Warning: k2 should be specified with k1.\n");
            p->k2 = -0.0186;
        }
        if (m->given(B4M_nsub)) QuietSpiceLog("Warning: nsub is ignored because k1 or k2 is given.\n");
        if (m->given(B4M_xt)) QuietSpiceLog("Warning: xt is ignored because k1 or k2 is given.\n");
        if (m->given(B4M_vbx)) QuietSpiceLog("Warning: vbx is ignored because k1 or k2 is given.\n");
        if (m->given(B4M_gamma1)) QuietSpiceLog("Warning: gamma1 is ignored because k1 or k2 is given.\n");
        if (m->given(B4M_gamma2)) QuietSpiceLog("Warning: gamma2 is ignored because k1 or k2 is given.\n");
    }

    // Flat-band voltage and threshold are two forms of one relation, so whichever is missing is
    // derived from the other. With type 1, vth0 = 0.7, phi = 0.82 and k1 * sqrtPhi = 0.453, vfb is
    // -0.573. This needs the final k1 from the step above.
    if (!m->given(B4M_vfb)) {
        if (m->given(B4M_vth0)) {
            p->vfb = type * p->vth0 - p->phi - p->k1 * p->sqrtPhi;
        } else if (m->mtrlmod && m->given(B4M_phig) && m->given(B4M_nsub)) {
            const Real t = std::min<Real>(Vtm0 * std::log(p->nsub / ni), m->eg0 / 2.0);
            p->vfb = m->phig - (m->easub + m->eg0 / 2.0 + type * t);
        } else {
            // With nothing to derive it from, vfb falls back to -1 V, and the next step computes a
            // threshold that was not given from it.
            p->vfb = -1.0;
        }
    }
    if (!m->given(B4M_vth0)) p->vth0 = type * (p->vfb + p->phi + p->k1 * p->sqrtPhi);
    // k1 belongs to the thickness toxm and is scaled to the actual electrical thickness; the two
    // are equal when toxe = toxm.
    p->k1ox = p->k1 * toxe / m->toxm;

    // The DIBL factors' characteristic length: one square root of the product in the extended
    // build, factor1 times sqrt(Xdep0) in the double one (which the roll-off terms use in both).
    const Real lchar = m->factor1 * p->sqrtXdep0;
    const Real ldibl = Build::kExtended
                           ? std::sqrt(epssub / (epsrox * kEps0) * toxe * p->xdep0)
                           : lchar;
    p->theta0vb0 = Theta(p->dsub * p->leff / ldibl);
    p->thetaRout = p->pdiblc1 * Theta(p->drout * p->leff / ldibl) + p->pdiblc2;
    const Real K = m->tempmod < 2 ? (p->kt1 + p->kt1l / p->leff) * (TRatio - 1.0)
                                  : -p->kt1 * (TRatio - 1.0);
    const Real V0 = p->vbi - p->phi;
    const Real T8 = p->dvt0w * Theta(p->dvt1w * p->weff * p->leff / lchar) * V0;
    const Real T9 = p->dvt0 * Theta(p->dvt1 * p->leff / lchar) * V0;
    const Real lpe = p->k1ox * (std::sqrt(1.0 + p->lpe0 / p->leff) - 1.0) * p->sqrtPhi;
    if constexpr (Build::kExtended) {
        // The narrow-width term and the temperature term grouped as their own values.
        const Real T4 = toxe * p->phi / (p->weff + p->w0);
        const Real T5 = lpe + K;
        // Collects the terms of the zero-bias flat-band voltage except the threshold. Stress, well
        // proximity and delvto shift the threshold per instance, so InstanceTemperature adds it
        // afterwards.
        p->vfbzbFactor = -T8 - T9 + p->k3 * T4 + T5 - p->phi - p->k1 * p->sqrtPhi;
    } else {
        p->vfbzbFactor = -T8 - T9 + p->k3 * toxe * p->phi / (p->weff + p->w0) + lpe + K -
                         p->phi - p->k1 * p->sqrtPhi;
    }

    // A local copy is clamped, so the model keeps its value and the warning comes again with each
    // new size record.
    Real wlod = m->wlod;
    if (wlod < 0.0) {
        QuietSpiceLog("Warning: WLOD = %g is less than 0. 0.0 is used\n", double(wlod));
        wlod = 0.0;
    }
    const Real Wl = Wnew + wlod;
    const Real Ll = std::pow(Lnew, m->llodku0), Wk = std::pow(Wl, m->wlodku0);
    p->ku0Lod = 1.0 + m->lku0 / Ll + m->wku0 / Wk + m->pku0 / (Ll * Wk);
    const Real Lv = std::pow(Lnew, m->llodvth), Wv = std::pow(Wl, m->wlodvth);
    const Real K0 = 1.0 + m->lkvth0 / Lv + m->wkvth0 / Wv + m->pkvth0 / (Lv * Wv);
    // A smooth absolute value: it never falls below sqrt(1e-9), about 3.2e-5, so the stress shifts
    // can divide by it and raise it to a power even when K0 is zero or negative.
    p->kvth0Lod = std::sqrt(K0 * K0 + kDelta);
    p->ku0Temp = p->ku0Lod * (1.0 + m->tku0 * (TRatio - 1.0)) + kDelta;
    // The reference distances saref and sbref go through the same formula as the instance's own
    // distances, so that an instance laid out like the reference sees no stress shift.
    p->invOdRef = 1.0 / (m->saref + 0.5 * h->l) + 1.0 / (m->sbref + 0.5 * h->l);
    p->rhoRef = m->ku0 / p->ku0Temp * p->invOdRef;
    return true;
}

// Body resistance R(x0, xl, xw, xnf) of the layout-scaled network.
Real BodyR(Real x0, Real xl, Real xw, Real xnf, Real lnl, Real lnw, Real lnnf) {
    // Equals x0 * L^xl * W^xw * nf^xnf with sizes in micrometres. For x0 = 50, xl = 1, L = 0.1 um
    // and the other exponents zero, the result is 5 ohms.
    return std::exp(std::log(x0) + xl * lnl + xw * lnw + xnf * lnnf);
}

// Needs h->sizeParam filled and the model's temperature quantities in place. The size record is
// shared by instances of equal size and is read-only here; shifts belonging to one instance go
// into h. Stress comes first, then well proximity, then whatever is derived from the shifted
// threshold.
void InstanceTemperature(sBSIM4model* m, sBSIM4instance* h, sCKTcircuit* ckt) {
    const sBSIM4sizeParam* p = h->sizeParam;
    const sGateStack gs = StackOf(m);
    const Real toxe = gs.toxe, epsrox = gs.epsrox, epssub = gs.epssub;
    const Real Tnom = m->tnom, T = ckt->CKTtemp, TRatio = T / Tnom;
    const Real type = m->type;
    const Real Ldrn = h->l, Wdrn = h->w / h->nf, Lnew = h->l + m->xl;

    // Stress (length of diffusion).
    if (h->sa > 0.0 && h->sb > 0.0 && (h->nf == 1.0 || (h->nf > 1.0 && h->sd > 0.0))) {
        Real kvsat = m->kvsat;
        if (kvsat < -1.0) {
            QuietSpiceLog("Warning: KVSAT = %g is too small; -1.0 is used.\n", double(kvsat));
            kvsat = -1.0;
        }
        if (kvsat > 1.0) {
            QuietSpiceLog("Warning: KVSAT = %g is too big; 1.0 is used.\n", double(kvsat));
            kvsat = 1.0;
        }
        Real Inv_sa = 0.0, Inv_sb = 0.0;
        // Averages the inverse distance from each gate's centre to the diffusion edge over the
        // fingers. For nf = 2, sa = 1, sd = 0.2 and length 0.1 um, the distances are 1.05 and
        // 1.35, so Inv_sa is 0.847 per um.
        for (int i = 0; i < h->nf; i++) {
            const Real T0 = 1.0 / h->nf / (h->sa + 0.5 * Ldrn + i * (h->sd + Ldrn));
            const Real T1 = 1.0 / h->nf / (h->sb + 0.5 * Ldrn + i * (h->sd + Ldrn));
            Inv_sa += T0;
            Inv_sb += T1;
        }
        const Real rho = m->ku0 / p->ku0Temp * (Inv_sa + Inv_sb);
        // Dividing by the reference term makes the correction relative: a single finger with sa =
        // saref and sb = sbref gives rho = rhoRef and OD_offset = 0, and every quantity keeps its
        // record value.
        h->u0temp = p->u0temp * (1.0 + rho) / (1.0 + p->rhoRef);
        h->vsattemp = p->vsattemp * (1.0 + kvsat * rho) / (1.0 + kvsat * p->rhoRef);
        const Real OD_offset = Inv_sa + Inv_sb - p->invOdRef;
        h->vth0 = p->vth0 + m->kvth0 / p->kvth0Lod * OD_offset;
        h->eta0 = p->eta0 + m->steta0 / std::pow(p->kvth0Lod, m->lodeta0) * OD_offset;
        h->k2 = p->k2 + m->stk2 / std::pow(p->kvth0Lod, m->lodk2) * OD_offset;
    } else {
        h->u0temp = p->u0temp;
        h->vsattemp = p->vsattemp;
        h->vth0 = p->vth0;
        h->eta0 = p->eta0;
        h->k2 = p->k2;
    }

    // Well proximity.
    if (m->wpemod) {
        // A single given coefficient is enough to suppress the derivation from sc. Derived values
        // do not set the given flags here, so a later pass computes them afresh.
        if (!h->given(B4I_sca) && !h->given(B4I_scb) && !h->given(B4I_scc)) {
            if (h->given(B4I_sc) && h->sc > 0.0) {
                const Real T1 = h->sc + Wdrn, sc = h->sc, ref = m->scref;
                // The three coefficients are averages over the finger width, with distance from
                // the well edge running from sc to sc + Wdrn. This one averages (ref / x) squared,
                // which integrates to the closed form; sc = Wdrn = ref gives 0.5.
                h->sca = ref * ref / (sc * T1);
                const Real T2 = 1.0 / ref;
                // The average of (x / ref) * exp(-10 x / ref), as the difference of its integral
                // at the two ends. The next coefficient is the same with 20 in the exponent.
                h->scb = ((0.1 * sc + 0.01 * ref) * std::exp(-10.0 * sc * T2) -
                          (0.1 * T1 + 0.01 * ref) * std::exp(-10.0 * T1 * T2)) / Wdrn;
                h->scc = ((0.05 * sc + 0.0025 * ref) * std::exp(-20.0 * sc * T2) -
                          (0.05 * T1 + 0.0025 * ref) * std::exp(-20.0 * T1 * T2)) / Wdrn;
            } else {
                QuietSpiceLog("Warning: No WPE as none of SCA, SCB, SCC, SC is given and/or SC"
                              " not positive.\n");
            }
        }
        const Real sceff = h->sca + m->web * h->scb + m->wec * h->scc;
        h->vth0 += p->kvth0we * sceff;
        h->k2 += p->k2we * sceff;
        Real F = 1.0 + p->ku0we * sceff;
        // A strongly negative ku0we would turn the mobility negative, so the factor stops at zero.
        if (F <= 0.0) {
            F = 0.0;
            QuietSpiceLog("Warning: ku0we = %g is negatively too high. Negative mobility!\n",
                          double(p->ku0we));
        }
        h->u0temp *= F;
    }

    // Threshold-related values.
    h->vth0 += h->delvto;
    // The flat-band voltage moves by the same amount as the threshold, so delvto cancels in T3 and
    // leaves vtfbphi1 and vtfbphi2 unchanged.
    h->vfb = p->vfb + type * h->delvto;
    const Real T3 = type * h->vth0 - h->vfb - p->phi;
    h->vtfbphi1 = std::max<Real>(0.0, (type > 0 ? 2.0 : 2.5) * T3);
    h->vtfbphi2 = std::max<Real>(0.0, 4.0 * T3);
    // For negative k2 the body bias limit follows from k1 and k2 and is held between -30 and -3.
    // With k1 = 0.53, k2 = -0.0186 and phi = 0.82 the formula gives about -182, so -30 is used. A
    // vbm below the result then takes its place.
    if (h->k2 < 0.0) {
        const Real t = 0.5 * p->k1 / h->k2;
        h->vbsc = 0.9 * (p->phi - t * t);
        if (h->vbsc > -3.0) h->vbsc = -3.0;
        else if (h->vbsc < -30.0) h->vbsc = -30.0;
    } else {
        h->vbsc = -30.0;
    }
    if (h->vbsc > p->vbm) h->vbsc = p->vbm;
    h->k2ox = h->k2 * toxe / m->toxm;
    h->vfbzb = p->vfbzbFactor + type * h->vth0;
    h->cgso = p->cgso;
    h->cgdo = p->cgdo;

    // Body resistances.
    const Real lnl = std::log(p->leff * 1.0e6), lnw = std::log(p->weff * 1.0e6),
               lnnf = std::log(h->nf);
    // Selects how much of the body network the model describes: 5 is the whole network, 3 lacks a
    // side pair for source or drain, and 1 lacks rbps0 or rbpd0 and leaves just the centre
    // resistance to be scaled.
    int bodymode = 5;
    if (!m->given(B4M_rbps0) || !m->given(B4M_rbpd0)) bodymode = 1;
    else if ((!m->given(B4M_rbsbx0) && !m->given(B4M_rbsby0)) ||
             (!m->given(B4M_rbdbx0) && !m->given(B4M_rbdby0)))
        bodymode = 3;
    if (h->rbodymod == 2) {
        if (bodymode == 5) {
            const Real sx = BodyR(m->rbsbx0, m->rbsdbxl, m->rbsdbxw, m->rbsdbxnf, lnl, lnw, lnnf);
            const Real sy = BodyR(m->rbsby0, m->rbsdbyl, m->rbsdbyw, m->rbsdbynf, lnl, lnw, lnnf);
            // The x and y paths are in parallel, so 100 and 300 ohms give 75. The drain side below
            // has its own base values but shares the scaling exponents of the source side.
            h->rbsb = sx * sy / (sx + sy);
            const Real dx = BodyR(m->rbdbx0, m->rbsdbxl, m->rbsdbxw, m->rbsdbxnf, lnl, lnw, lnnf);
            const Real dy = BodyR(m->rbdby0, m->rbsdbyl, m->rbsdbyw, m->rbsdbynf, lnl, lnw, lnnf);
            h->rbdb = dx * dy / (dx + dy);
        }
        if (bodymode == 3 || bodymode == 5) {
            h->rbps = BodyR(m->rbps0, m->rbpsl, m->rbpsw, m->rbpsnf, lnl, lnw, lnnf);
            h->rbpd = BodyR(m->rbpd0, m->rbpdl, m->rbpdw, m->rbpdnf, lnl, lnw, lnnf);
        }
        const Real bx = BodyR(m->rbpbx0, m->rbpbxl, m->rbpbxw, m->rbpbxnf, lnl, lnw, lnnf);
        const Real by = BodyR(m->rbpby0, m->rbpbyl, m->rbpbyw, m->rbpbynf, lnl, lnw, lnnf);
        h->rbpb = bx * by / (bx + by);
    }
    // Resistances under a milliohm, zero included, become 1e3 mho instead of being divided by.
    // Otherwise gbmin is added: 50 ohms gives 0.02 mho plus gbmin.
    auto cond = [m](Real r) { return r < 1.0e-3 ? Real(1.0e3) : m->gbmin + 1.0 / r; };
    if (h->rbodymod == 1 || (h->rbodymod == 2 && bodymode == 5)) {
        h->grbdb = cond(h->rbdb);
        h->grbpb = cond(h->rbpb);
        h->grbps = cond(h->rbps);
        h->grbsb = cond(h->rbsb);
        h->grbpd = cond(h->rbpd);
    } else if (h->rbodymod == 2 && bodymode == 3) {
        h->grbdb = h->grbsb = m->gbmin;
        h->grbpb = cond(h->rbpb);
        h->grbps = cond(h->rbps);
        h->grbpd = cond(h->rbpd);
    } else if (h->rbodymod == 2) {
        // Without side data the direct source and drain branches are left at gbmin, while the
        // branches along the body are nearly shorted, so rbpb determines the resistance.
        h->grbdb = h->grbsb = m->gbmin;
        h->grbps = h->grbpd = 1.0e3;
        h->grbpb = cond(h->rbpb);
    }

    // Gate electrode resistance.
    {
        // Distributed resistance across the width, reduced by the gate contacts, over the number
        // of contacts and fingers and the gate length. A zero sheet resistance gives the large
        // fallback conductance, logged just when rgatemod is in use.
        const Real R = m->rshg * (h->xgw + p->weffCJ / 3.0 / h->ngcon) /
                       (h->ngcon * h->nf * (Lnew - m->xgl));
        if (R > 0.0) {
            h->grgeltd = 1.0 / R;
        } else {
            h->grgeltd = 1.0e3;
            if (h->rgatemod != 0) QuietSpiceLog("Warning: The gate conductance reset to 1e3 mho.\n");
        }
    }

    // Diffusion geometry.
    const Real DMCG = m->dmcg - m->dmcgt, DMCI = m->dmci, DMDG = m->dmdg - m->dmcgt;
    {
        // Each value the card does not give takes one call of the layout function (so that
        // its notes come once for each), keeping the one result it needs.
        enum { kPs, kPd, kAs, kAd };
        auto layout = [&](int which) {
            Real r[4] = {0.0, 0.0, 0.0, 0.0};
            BSIM4PAeffGeo(h->nf, h->geomod, h->min, p->weffCJ, DMCG, DMCI, DMDG, &r[kPs],
                          &r[kPd], &r[kAs], &r[kAd]);
            return r[which];
        };
        // With permod other than 0 a given perimeter includes the gate edge. The junction current
        // below counts that edge by itself, so it is removed here: ps = 6 um, weffCJ = 1 um and nf
        // = 2 leave 4 um.
        if (h->given(B4I_ps)) h->Pseff = m->permod == 0 ? h->ps : h->ps - p->weffCJ * h->nf;
        else h->Pseff = layout(kPs);
        if (h->given(B4I_pd)) h->Pdeff = m->permod == 0 ? h->pd : h->pd - p->weffCJ * h->nf;
        else h->Pdeff = layout(kPd);
        h->Aseff = h->given(B4I_as) ? h->as : layout(kAs);
        h->Adeff = h->given(B4I_ad) ? h->ad : layout(kAd);
    }

    // Diffusion series conductances.
    h->sourceConductance = 0.0;
    // A separate inner node exists when there is a resistance to model; with the nodes merged the
    // conductance stays zero. A given nrs wins over the layout formula, and with neither R stays
    // zero and the near-short value is used. The drain follows the same rules with nrd.
    if (h->sourcePrimeNode() != h->sourceNode()) {
        Real R = 0.0;
        if (h->given(B4I_nrs)) R = m->rsh * h->nrs;
        else if (h->rgeomod > 0)
            BSIM4RdseffGeo(h->nf, h->geomod, h->rgeomod, h->min, p->weffCJ, m->rsh, DMCG, DMCI,
                           DMDG, 1, &R);
        if (R > 0.0) {
            h->sourceConductance = 1.0 / R;
        } else {
            h->sourceConductance = 1.0e3;
            QuietSpiceLog("Warning: Source conductance reset to 1e3 mho.\n");
        }
    }
    h->drainConductance = 0.0;
    if (h->drainPrimeNode() != h->drainNode()) {
        Real R = 0.0;
        if (h->given(B4I_nrd)) R = m->rsh * h->nrd;
        else if (h->rgeomod > 0)
            BSIM4RdseffGeo(h->nf, h->geomod, h->rgeomod, h->min, p->weffCJ, m->rsh, DMCG, DMCI,
                           DMDG, 0, &R);
        if (R > 0.0) {
            h->drainConductance = 1.0 / R;
        } else {
            h->drainConductance = 1.0e3;
            QuietSpiceLog("Warning: Drain conductance reset to 1e3 mho.\n");
        }
    }

    // Junction saturation currents and the limit points of the diodes.
    auto junction = [&](Real nj, Real Aeff, Real Peff, Real jA, Real jP, Real jG, Real xjbv,
                        Real bv, Real ijthfwd, Real& ijthrev, Real& xExpBV, Real& vjmFwd,
                        Real& ivjmFwd, Real& slpFwd, Real& vjmRev, Real& ivjmRev, Real& slpRev,
                        const char* revWarning) {
        // One body serves both junctions. It writes its results through the reference parameters,
        // and which of them it writes depends on diomod.
        const Real Nvtm = m->vtm * nj;
        Real Isb;
        // A junction without area or perimeter gets a tiny fixed current instead of zero, which
        // keeps the ratios to Isb below defined.
        if (Aeff <= 0.0 && Peff <= 0.0) Isb = 1.0e-14;
        else Isb = Aeff * jA + Peff * jP + p->weffCJ * h->nf * jG;
        // The limit points divide by Isb and take logarithms of the ratio, so for a current that
        // is not positive they are not computed.
        if (!(Isb > 0.0)) return;
        auto breakdown = [&] {
            const Real t = bv / Nvtm;
            // For bv = 10 and Nvtm = 0.0259 the exponent is about 386, far past the threshold, so
            // the breakdown term is simply xjbv * kMinExp.
            xExpBV = t > kExpThreshold ? xjbv * kMinExp : xjbv * std::exp(-t);
        };
        switch (m->diomod) {
            case 0: breakdown(); break;
            case 1:
                // Without a breakdown term the limit voltage is Nvtm * log(1 + ijthfwd / Isb), so
                // the exponential current stored next equals Isb + ijthfwd.
                BSIM4DioIjthVjmEval(Nvtm, ijthfwd, Isb, 0.0, &vjmFwd);
                ivjmFwd = Isb * std::exp(vjmFwd / Nvtm);
                break;
            case 2: {
                breakdown();
                BSIM4DioIjthVjmEval(Nvtm, ijthfwd, Isb, xExpBV, &vjmFwd);
                const Real E = std::exp(vjmFwd / Nvtm);
                // At the voltage just solved, E - xExpBV / E equals 1 + ijthfwd / Isb - xExpBV, so
                // this current comes back as ijthfwd. slpFwd is its derivative with respect to the
                // voltage, which lets the diode curve be continued as a straight line.
                ivjmFwd = Isb * (E - xExpBV / E + xExpBV - 1.0);
                slpFwd = Isb * (E + xExpBV / E) / Nvtm;
                Real T2 = ijthrev / Isb;
                // A reverse limit below the saturation current would make the logarithm's argument
                // negative. The replacement ratio is local, so ijthrev on the model stays as
                // given.
                if (T2 < 1.0) {
                    T2 = 10.0;
                    QuietSpiceLog("%s", revWarning);
                }
                // Solves for the voltage where the breakdown exponential equals T2 - 1, so T1
                // comes back as that number. With the ratio reset to 10, T1 is 9 and ivjmRev is
                // ten times Isb.
                vjmRev = -bv - Nvtm * std::log((T2 - 1.0) / xjbv);
                const Real T1 = xjbv * std::exp(-(bv + vjmRev) / Nvtm);
                ivjmRev = Isb * (1.0 + T1);
                slpRev = -Isb * T1 / Nvtm;
                break;
            }
            default: QuietSpiceLog("Specified dioMod = %d not matched\n", m->diomod); break;
        }
    };
    junction(m->njs, h->Aseff, h->Pseff, m->sjctTempSatCurDensity,
             m->sjctSidewallTempSatCurDensity, m->sjctGateSidewallTempSatCurDensity, m->xjbvs,
             m->bvs, m->ijthsfwd, m->ijthsrev, h->xExpBVS, h->vjsmFwd, h->ivjsmFwd, h->sslpFwd,
             h->vjsmRev, h->ivjsmRev, h->sslpRev,
             "Warning: ijthsrev too small and set to 10 times IsbSat.\n");
    junction(m->njd, h->Adeff, h->Pdeff, m->djctTempSatCurDensity,
             m->djctSidewallTempSatCurDensity, m->djctGateSidewallTempSatCurDensity, m->xjbvd,
             m->bvd, m->ijthdfwd, m->ijthdrev, h->xExpBVD, h->vjdmFwd, h->ivjdmFwd, h->dslpFwd,
             h->vjdmRev, h->ivjdmRev, h->dslpRev,
             "Warning: ijthdrev too small and set to 10 times IdbSat.\n");

    // Trap-assisted tunnelling.
    m->njtsTemp = m->njts * (1.0 + m->tnjts * (TRatio - 1.0));
    // These emission coefficients depend on the model and temperature alone, so each instance
    // writes the same values again.
    m->njtsswTemp = m->njtssw * (1.0 + m->tnjtssw * (TRatio - 1.0));
    m->njtsswgTemp = m->njtsswg * (1.0 + m->tnjtsswg * (TRatio - 1.0));
    m->njtsdTemp = m->njtsd * (1.0 + m->tnjtsd * (TRatio - 1.0));
    m->njtsswdTemp = m->njtsswd * (1.0 + m->tnjtsswd * (TRatio - 1.0));
    m->njtsswgdTemp = m->njtsswgd * (1.0 + m->tnjtsswgd * (TRatio - 1.0));
    // Zero at the nominal temperature, where the limited exponentials are one and the currents are
    // simply density times area, perimeter or gate-edge width. LimExp bounds them far from it.
    const Real T7 = m->eg0 / m->vtm * (TRatio - 1.0);
    h->sjctTempRevSatCur = m->jtss * LimExp(m->xtss * T7) * h->Aseff;
    h->djctTempRevSatCur = m->jtsd * LimExp(m->xtsd * T7) * h->Adeff;
    h->sswTempRevSatCur = m->jtssws * LimExp(m->xtssws * T7) * h->Pseff;
    h->dswTempRevSatCur = m->jtsswd * LimExp(m->xtsswd * T7) * h->Pdeff;
    h->sswgTempRevSatCur = m->jtsswgs * LimExp(m->xtsswgs * T7) * p->weffCJ * h->nf;
    h->dswgTempRevSatCur = m->jtsswgd * LimExp(m->xtsswgd * T7) * p->weffCJ * h->nf;

    // Physical oxide thickness from the equivalent oxide thickness.
    if (m->mtrlmod != 0) {
        // The supply is turned positive for either polarity, so the calculation below can work in
        // n-channel signs throughout.
        const Real Vdd = type * m->vddeot;
        Real Vgs_eff;
        const Real epsg = m->epsrgate * kEps0;
        // Polysilicon depletion is considered just for a gate doping inside this range and a
        // supply beyond flat band plus phi; otherwise the full supply acts on the channel.
        if (p->ngate > 1.0e18 && p->ngate < 1.0e25 && h->vfb + p->phi < Vdd && epsg != 0.0) {
            const Real T1 = 1.602176462e-13 * epsg * p->ngate / (m->coxe * m->coxe);
            const Real T8 = Vdd - (h->vfb + p->phi);
            // The positive root of the depletion quadratic, written as a quotient to avoid
            // subtracting nearly equal numbers when T8 is small against T1.
            const Real T2 = 2.0 * T8 / (std::sqrt(1.0 + 2.0 * T8 / T1) + 1.0);
            // Limits the depletion drop smoothly to 1.12 V. With no drop T7b is 1.07, the root is
            // 1.17 and their mean is 1.12, so Vgs_eff equals Vdd exactly.
            const Real T7b = 1.12 - T2 * T2 / (2.0 * T1) - 0.05;
            Vgs_eff = Vdd - (1.12 - (T7b + std::sqrt(T7b * T7b + 0.224)) / 2.0);
        } else {
            Vgs_eff = Vdd;
        }
        const Real V0 = p->vbi - p->phi;
        const Real lchar = m->factor1 * p->sqrtXdep0;
        const Real Theta0 = Theta(p->dvt1 * p->leff / lchar);
        const Real T5 = Theta(p->dvt1w * p->weff * p->leff / lchar);
        const Real Lpe_Vb = std::sqrt(1.0 + p->lpeb / p->leff);
        const Real lpe = p->k1ox * (std::sqrt(1.0 + p->lpe0 / p->leff) - 1.0) * p->sqrtPhi;
        const Real kt = (p->kt1 + p->kt1l / p->leff) * (T / Tnom - 1.0);
        Real Vth;
        if constexpr (Build::kExtended) {
            // The narrow-width voltage and the length and temperature terms as their own values.
            const Real Vth_NarrowW = toxe * p->phi / (p->weff + p->w0);
            const Real T1 = lpe + kt;
            Vth = type * h->vth0 + (p->k1ox - p->k1) * p->sqrtPhi * Lpe_Vb -
                  p->dvt0 * Theta0 * V0 - p->dvt0w * T5 * V0 + p->k3 * Vth_NarrowW + T1;
        } else {
            Vth = type * h->vth0 + (p->k1ox - p->k1) * p->sqrtPhi * Lpe_Vb -
                  p->dvt0 * Theta0 * V0 - p->dvt0w * T5 * V0 +
                  p->k3 * toxe * p->phi / (p->weff + p->w0) + lpe + kt;
        }
        const Real tmp1 = epssub / p->xdep0;
        h->nstar = m->vtm / 1.60219e-19 * (m->coxe + tmp1 + p->cit);
        const Real tmp3 = (p->nfactor * tmp1 + p->cdsc * Theta0 + p->cit) / m->coxe;
        // The two forms meet at tmp3 = -0.5, where both give 0.5; the second keeps n positive for
        // any lower value.
        const Real n = tmp3 >= -0.5 ? 1.0 + tmp3 : (1.0 + 3.0 * tmp3) / (3.0 + 8.0 * tmp3);
        if (p->dvtp0 > 0.0) {
            const Real V = m->tempmod < 2 ? m->vtm : m->vtm0;
            // The logarithm is negative for a positive dvtp0, so this raises Vth.
            Vth -= n * V * std::log(p->leff / (p->leff + 2.0 * p->dvtp0));
        }
        Real toxpf = toxe, toxpi;
        int count = 0;
        // Fixed-point iteration: the charge centroid Tcen depends on the field, which depends on
        // the physical thickness sought. It starts from the electrical thickness and ends after
        // five rounds or once a step is no more than 1e-12 m.
        do {
            toxpi = toxpf;
            const Real arg = (Vgs_eff - Vth + h->vtfbphi2) / (2.0e8 * toxpf);
            const Real Tcen =
                m->ados * 1.9e-9 / (1.0 + std::exp(0.7 * m->bdos * std::log(arg)));
            toxpf = toxe - epsrox / m->epsrsub * Tcen;
        } while (++count < 5 && std::fabs(toxpf - toxpi) > 1e-12);
        // These are model fields computed from instance values, so each instance replaces them;
        // BSIM4evalConstants runs straight afterwards, while this instance's values are in place.
        m->toxp = toxpf;
        m->coxp = epsrox * kEps0 / m->toxp;
    }

    if (BSIM4checkModel(m, h, ckt))
        SpiceError("Fatal error(s) detected during BSIM4.6.1 parameter checking for %s in model %s",
                   Cap(h->GENname), m->GENmodName);
}

}  // namespace

// Finds the voltage where the forward current reaches Ijth, as the positive root of E^2 - Tb * E -
// XExpBV = 0 with E = exp(V / Nvtm). For Ijth = 0.1, Isb = 1e-14, no breakdown term and Nvtm =
// 0.02586, E is 1e13 and the voltage about 0.774. Isb must be above zero.
void BSIM4DioIjthVjmEval(Real Nvtm, Real Ijth, Real Isb, Real XExpBV, Real* Vjm) {
    const Real Tb = 1.0 + Ijth / Isb - XExpBV;
    const Real Tc = XExpBV;
    const Real Tm = std::sqrt(Tb * Tb + 4.0 * Tc);
    *Vjm = Nvtm * std::log((Tb + Tm) / 2.0);
}

// For each model the order is fixed: ModelTemperature, then per instance the size record,
// InstanceTemperature and BSIM4evalConstants, each reading what the one before wrote.
void BSIM4temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel)) {
        // The devices run at the circuit's temperature.
        if (m->GENinstances &&
            DEVrefuseAbsoluteZero(m->GENinstances->GENname, ckt->CKTtemp, "BSIM4", m->GENmodName))
            return;
        // A refused nominal temperature skips just this model, whereas a refused circuit
        // temperature above ends the whole pass.
        if (DEVrefuseNominalAbsoluteZero("BSIM4", m->GENmodName, m->tnom)) continue;
        Real ni = 0.0;
        ModelTemperature(m, ckt, &ni);
        // Tail of this model's record list, kept so that new records are appended in instance
        // order.
        sBSIM4sizeParam* last = nullptr;
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            sBSIM4sizeParam* found = nullptr;
            // The sizes are compared exactly, so instances share a record when their values are
            // identical, not merely close.
            for (sBSIM4sizeParam* p = m->sizeParams; p; p = p->next)
                if (p->length == h->l && p->width == h->w && p->nFinger == h->nf) {
                    found = p;
                    break;
                }
            if (found) {
                h->sizeParam = found;
            } else {
                // The record is registered with AddTrash and linked into the list before it is
                // filled; the instance holds a plain pointer to it and does not own it.
                auto* p = static_cast<sBSIM4sizeParam*>(tmalloc(sizeof(sBSIM4sizeParam)));
                AddTrash(p);
                p->next = nullptr;
                if (last) last->next = p;
                else m->sizeParams = p;
                last = p;
                h->sizeParam = p;
                // A record whose effective size is not positive has stopped the run.
                if (!FillSizeRecord(m, h, p, ckt, ni)) return;
            }
            InstanceTemperature(m, h, ckt);
            BSIM4evalConstants(m, h, ckt);
            // Results kept from earlier evaluations rest on the previous temperature quantities,
            // so their flags are cleared here to prevent reuse.
            h->keptBody.valid = false;
            h->keptEval.valid = false;
            h->keptJunction[0].valid = h->keptJunction[1].valid = false;
            h->junctionChargeFactors[0].valid = h->junctionChargeFactors[1].valid = false;
            h->acRowsKept = false;
            h->acFixedState = 0;
        }
    }
}

}  // namespace SPICE_NS
