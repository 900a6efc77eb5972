// The BSIM3 bias evaluation over dual numbers: body-bias smoothing, threshold voltage,
// subthreshold swing, poly depletion, effective overdrive, series resistance, bulk charge
// factor, mobility, saturation voltage, output resistance, drain and substrate current, and
// the intrinsic charges of the four charge models.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3eval.h"
#include "spice/dev/devsup/bsimiv.h"
#include "spice/dev/devsup/devext.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using D = B3dual;
using std::exp;
using std::log;
using std::sqrt;

// Computes a transistor's currents, conductances, charges and capacitances from its drain, gate
// and body bias, carrying derivatives along in dual numbers so that they belong to the same
// expressions as the values. BSIM3evalConstants has to fill the instance's constants first.
// BSIM3evaluate then picks the AVX2 or the baseline build of one shared body, which refreshes the
// stored body-bias quantities through BodyChain only when that bias changed. Results go partly to
// the output record and partly to the instance, where BSIM3chargeShare later reads the
// capacitances of the last evaluation with charges.
constexpr Real kExpThreshold = 34.0;
// These are e^-34 and e^34. They belong to the threshold above: branches that replace an
// exponential by one of them meet it there without a jump, so the three must change together.
constexpr Real kMinExp = 1.713908431e-15;
constexpr Real kMaxExp = 5.834617425e14;
constexpr Real kEpsSi = 1.03594e-10;
constexpr Real kEpsOx = 3.453133e-11;
// Smoothing widths in volts, for the flat-band voltage and for the drain voltage of the charge
// models; larger values round the corners more.
constexpr Real kDelta3 = 0.02;
constexpr Real kDelta4 = 0.02;


// A quantity of the oriented body bias alone: its value and its one derivative.
using Db = Dual<Real, 1>;
// A body quantity as a dual in all three variables.
inline D EmbedB(const Db& x) {
    // The value depends on neither gate nor drain bias, so only the body slot receives a
    // derivative.
    D r(x.v);
    r.d[kB3b] = x.d[0];
    return r;
}

// The short-channel factor e^x (1 + 2 e^x), floored below the exponent threshold.
template <class T>
[[gnu::always_inline]] inline T ShortChannel(const T& x) {
    // For x = -1, e is 0.3679 and the result 0.3679 * 1.7358 = 0.6386. Below the threshold the
    // result is a constant with zero derivatives, equal to the curve's value at the threshold.
    if (x > -kExpThreshold) {
        const T e = exp(x);
        return e * (1.0 + 2.0 * e);
    }
    return T(kMinExp * (1.0 + 2.0 * kMinExp));
}

// T0 ln(1 + MIN_EXP), the floor of the capacitance overdrive: a double constant in the
// double build, the logarithm of the double 1 + MIN_EXP in the extended one.
Real LogOnePlusMinExp() {
    // In double, 1 + kMinExp rounds to 1.0000000000000018, whose logarithm is 1.776e-15 rather
    // than 1.714e-15. Both builds keep the rounded figure; an exact log1p would shift this floor
    // by about 4 percent.
    if constexpr (Build::kExtended) return std::log(Real(1.0000000000000018));
    return 1.7763568394002489e-15;
}

// The capacitance derivatives of a charge in the oriented frame: by gate, drain, source.
void Caps(const D& q, Real* cg, Real* cd, Real* cs) {
    *cg = q.d[kB3g];
    *cd = q.d[kB3d];
    *cs = -(q.d[kB3g] + q.d[kB3d] + q.d[kB3b]);
}

// The source charge of the linear region of charge models 1 and 2 by partition; T1 is
// 12 (Vgsteff - T0/2 + 1e-20).
D LinearSourceCharge(Real xpart, Real CoxWL, const D& Vgsteff, const D& T0, const D& T1,
                     const D& qgate, const D& qbulk) {
    // The partition decides how the channel charge is shared between source and drain. At zero
    // drain bias T0 is 0 and the three formulas agree on -CoxWL * Vgsteff / 2, half for each side.
    if (xpart > 0.5)
        return -CoxWL * (0.5 * Vgsteff + 0.25 * T0 - T0 * T0 / (2.0 * T1));
    if (xpart < 0.5) {
        const D T2 = T1 / 12.0;
        const D T3 = 0.5 * CoxWL / (T2 * T2);
        const D T4 = Vgsteff * (2.0 * T0 * T0 / 3.0 + Vgsteff * (Vgsteff - 4.0 * T0 / 3.0)) -
                     2.0 * T0 * T0 * T0 / 15.0;
        return -T3 * T4;
    }
    // Charge model 1 passes charges that already include the depletion part, model 2 passes them
    // without it. The sum is the same, because that part enters gate and bulk with opposite signs.
    return -0.5 * (qgate + qbulk);
}

// The quantities of the oriented body bias Vbs alone: effective body bias, surface potential,
// the body parts of the threshold voltage, of the DIBL shift, the swing, the width, the
// series resistance, the bulk-charge factor and the mobility.
CORVENA_AVX2_CLONES
void BodyChain(const sBSIM3model* m, const sBSIM3sizeParam* p, const sB3evalConsts& kc,
               const sCKTcircuit* ckt, Real vbs, sB3keptBody* k) {
    const Real Leff = p->leff;
    const Db Vbs = Db::Var(vbs, 0);

    // Body-bias smoothing and the surface potential.
    Db T0 = Vbs - p->vbsc - 0.001;
    // For a negative vbsc this bends Vbseff smoothly from Vbs towards the lower bound vbsc. With
    // vbsc = -3 and Vbs = 0, T0 is 2.999 and T1 is 3.001, so Vbseff is exactly 0.
    Db T1 = sqrt(T0 * T0 - 0.004 * p->vbsc);
    Db Vbseff = p->vbsc + 0.5 * (T0 + T1);
    // Under forward bias the smoothed value falls slightly short of Vbs: with vbsc = -3, a bias of
    // 1 gives 0.99975. Taking Vbs itself also makes the derivative 1.
    if (Vbseff < Vbs) Vbseff = Vbs;
    Db Phis, sqrtPhis;
    // Under forward bias phi - Vbseff could reach zero or below and spoil the root. The quotient
    // stays positive, 0.4 for phi = Vbseff = 0.8, and joins the other branch at zero bias with the
    // same value and slope.
    if (Vbseff > 0.0) {
        Phis = p->phi * p->phi / (p->phi + Vbseff);
        sqrtPhis = p->phis3 / (p->phi + 0.5 * Vbseff);
    } else {
        Phis = p->phi - Vbseff;
        sqrtPhis = sqrt(Phis);
    }
    const Db Xdep = p->xdep0 * sqrtPhis * kc.invSqrtPhi;

    // Threshold voltage.
    const Db sqrtXdep = sqrt(Xdep);
    const Real V0 = p->vbi - p->phi;
    const Db lt1 = m->factor1 * sqrtXdep * BSIMonePlusSmooth(p->dvt2 * Vbseff);
    const Db Theta0 = ShortChannel(-0.5 * p->dvt1 * Leff / lt1);
    const Db thetavth = p->dvt0 * Theta0;
    const Db Delt_vth = thetavth * V0;
    // The narrow-width short-channel term (nothing without dvt0w).
    Db Delt_vthw(0.0);
    if (p->dvt0w != 0.0) {
        const Db ltw = m->factor1 * sqrtXdep * BSIMonePlusSmooth(p->dvt2w * Vbseff);
        const Db Theta0w = ShortChannel(-0.5 * p->dvt1w * p->weff * Leff / ltw);
        Delt_vthw = p->dvt0w * Theta0w * V0;
    }
    // At the nominal temperature tempRatio is 0 and only the lateral-doping term remains.
    const Db Vth_nt = kc.vthLateral + (kc.kt1L + p->kt2 * Vbseff) * kc.tempRatio;
    const Real tmp2 = kc.narrowW;
    Db T3 = p->eta0 + p->etab * Vbseff;
    // Keeps the drain-induced shift's coefficient positive. At 1e-4 the quotient is 1e-4 again, at
    // 0 it is 6.7e-5, and for very negative input it tends to 5e-5.
    if (T3 < 1.0e-4) T3 = (2.0e-4 - T3) / (3.0 - 2.0e4 * T3);

    // Bulk-charge factor before its clamp, the clamped one and keta's factor.
    const Db A1 = 0.5 * p->k1ox / sqrtPhis;
    const Db A9 = sqrt(p->xj * Xdep);
    const Db A5 = Leff / (Leff + 2.0 * A9);
    const Db A2 = p->a0 * A5 + kc.b0Term;
    Db Abulk0 = 1.0 + A1 * A2;
    // Stored before the clamp, since Evaluate first subtracts the gate-dependent part and clamps
    // the difference. Abulk0Keta, used by the charge models, takes the clamped value.
    k->Abulk0 = Abulk0;
    k->AbulkAgs = A1 * p->ags * p->a0 * A5 * A5 * A5;
    if (Abulk0 < 0.1) Abulk0 = (0.2 - Abulk0) / (3.0 - 20.0 * Abulk0);
    const Db K = p->keta * Vbseff;
    // The second form replaces 1 / (1 + K) before its pole at -1. Both give 10 with equal slope at
    // K = -0.9, and the second levels off at 20.
    k->keta = K >= -0.9 ? 1.0 / (1.0 + K) : (17.0 + 20.0 * K) / (0.8 + K);
    k->Abulk0Keta = Abulk0 * k->keta;

    // The bias is stored as the key that Evaluate compares.
    k->valid = true;
    k->vbs = vbs;
    k->Vbseff = Vbseff;
    k->Phis = Phis;
    k->sqrtPhis = sqrtPhis;
    k->Theta0 = Theta0;
    k->thetavth = thetavth;
    // This is the whole threshold voltage except the part proportional to Vds. Multiplying vth0 by
    // the type matches the type-signed voltages, so a p-channel device's negative vth0 becomes
    // positive.
    k->VthBody = m->type * p->vth0 - p->k1 * p->sqrtPhi + p->k1ox * sqrtPhis -
                 p->k2ox * Vbseff - Delt_vth - Delt_vthw + (p->k3 + p->k3b * Vbseff) * tmp2 +
                 Vth_nt;
    k->e0theta = T3 * p->theta0vb0;
    k->nfactorTerm = p->nfactor * kEpsSi / Xdep;
    k->cdscBody = p->cdsc + p->cdscb * Vbseff;
    k->dwbTerm = p->dwb * (sqrtPhis - p->sqrtPhi);
    k->prwbTerm = p->prwb * (sqrtPhis - p->sqrtPhi);
    k->uaBody = p->ua + p->uc * Vbseff;
    k->ucBody = 1.0 + p->uc * Vbseff;
}

}  // namespace

// Needs the size record and the model's temperature-dependent values to be final, because Evaluate
// reads the results without recomputing them; a change to any source value requires another call.
// The reciprocals of thetaRout and pscbe2 may be infinite, but Evaluate reads them only in
// branches where the divisor is positive.
void BSIM3evalConstants(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt) {
    const sBSIM3sizeParam* p = h->sizeParam;
    sB3evalConsts& k = h->evalConsts;
    const Real cox = m->cox;
    const Real Leff = p->leff;
    k.invCox = 1.0 / cox;
    k.invTox = 1.0 / m->tox;
    k.invLeff = 1.0 / Leff;
    k.invThetaRout = 1.0 / p->thetaRout;
    k.invPscbe2 = 1.0 / p->pscbe2;
    k.coxOvVtmCdep0 = cox / (m->vtm * p->cdep0);
    k.pscbe1Litl = p->pscbe1 * p->litl;
    k.pscbe1Bound = p->pscbe1 * p->litl / kExpThreshold;
    k.vthLateral = p->k1ox * (std::sqrt(1.0 + p->nlx / Leff) - 1.0) * p->sqrtPhi;
    k.kt1L = p->kt1 + p->kt1l / Leff;
    k.narrowW = m->tox * p->phi / (p->weff + p->w0);
    k.b0Term = p->b0 / (p->weff + p->b1);
    k.invSqrtPhi = 1.0 / p->sqrtPhi;
    k.tempRatio = ckt->CKTtemp / m->tnom - 1.0;
    const Real alpha = p->alpha0 + p->alpha1 * Leff;
    // Both a non-positive alpha and a non-positive beta0 switch the substrate current off, and
    // Evaluate then writes zeros.
    k.subOn = !(alpha <= 0.0 || p->beta0 <= 0.0);
    k.subI2 = alpha / Leff;
    k.beta0Bound = p->beta0 / kExpThreshold;
    Real Cox = cox;
    if (m->capmod == 3 && m->dtoxcv != 0.0) Cox = kEpsOx / (m->tox - m->dtoxcv);
    // Evaluate narrows its own Cox the same way before multiplying by invCoxC. If only one of them
    // were narrowed, the capacitance ratios would be off in the extended build.
    Cox = Real(double(Cox));
    k.invCoxC = 1.0 / Cox;
    // The factor turns a voltage divided by Tox into a field in MV/cm: for 5e-9 m Tox is 0.5, and
    // 1 V gives 2.
    const Real Tox = 1.0e8 * (m->tox - m->dtoxcv);
    k.invTox8 = 1.0 / Tox;
    k.inv2Tox8 = 1.0 / (2.0 * Tox);
    Real Den;
    // Without a body coefficient the general formula would make Den zero. The replacement is that
    // formula with k1ox taken as 0.5, whose square is the 0.25 here.
    if (p->k1ox <= 0.0) {
        Den = 0.25 * p->moin * m->vtm;
        k.P0 = 0.5 * p->sqrtPhi;
    } else {
        Den = p->moin * m->vtm * p->k1ox * p->k1ox;
        k.P0 = p->k1ox * p->sqrtPhi;
    }
    k.invDen = 1.0 / Den;
    auto isat = [&](Real area, Real perim) {
        // A junction given neither area nor perimeter still gets a small nonzero saturation
        // current; one positive dimension is enough to use the densities.
        return (area <= 0.0 && perim <= 0.0)
                   ? 1.0e-14
                   : area * m->jctTempSatCurDensity + perim * m->jctSidewallTempSatCurDensity;
    };
    k.isatS = isat(h->as, h->ps);
    k.isatD = isat(h->ad, h->pd);
    k.nvtm = m->vtm * m->nj;
    k.gtauDiff = 16.0 * p->u0temp * m->vtm / (p->leffCV * p->leffCV) * 1.0e-9;
}

namespace {

// The evaluation itself, compiled once for the baseline instruction set and once for AVX2
// processors: the three-operand forms of the same operations spare most of the register
// copies of the dual numbers. The AVX2 target brings no fused multiply-add, so both forms give
// the same bits.
[[gnu::always_inline]] inline void Evaluate(const sBSIM3model* m, sBSIM3instance* h,
                                            const sCKTcircuit* ckt, Real vds, Real vgs,
                                            Real vbs, bool charges, sB3evalOut* out) {
    const sBSIM3sizeParam* p = h->sizeParam;
    const sB3evalConsts& kc = h->evalConsts;
    // Each input has derivative 1 in its own slot, so the slots of any result are its partial
    // derivatives by drain, gate and body bias.
    const D Vds = D::Var(vds, kB3d), Vgs = D::Var(vgs, kB3g), Vbs = D::Var(vbs, kB3b);
    const Real Vtm = m->vtm;
    const Real Leff = p->leff;
    const Real cox = m->cox;

    // The quantities of the body bias alone.
    sB3keptBody& kb = h->keptBody;
    // The key is the body bias alone. A change to the model or the size record does not show in
    // it, so whoever makes one must clear the valid flag, or old quantities are reused.
    if (!kb.valid || !SameBits(kb.vbs, vbs)) BodyChain(m, p, kc, ckt, vbs, &kb);
    const D Vbseff = EmbedB(kb.Vbseff);
    const D DIBL_Sft = EmbedB(kb.e0theta) * Vds;
    const D Vth = EmbedB(kb.VthBody) - DIBL_Sft;
    h->von = Vth.v;
    h->thetavth = kb.thetavth.v;

    // Subthreshold swing.
    const D tmp4 = (EmbedB(kb.nfactorTerm) + (EmbedB(kb.cdscBody) + p->cdscd * Vds) *
                    EmbedB(kb.Theta0) + p->cit) * kc.invCox;
    const D n = BSIMonePlusSmooth(tmp4);

    // Poly-gate depletion.
    D Vgs_eff = Vgs;
    {
        const Real Vfbphi = p->vfb + p->phi;
        // The gate voltage is reduced by the drop in the poly layer. At the onset P4 is 1, P2 and
        // P3 are 0, P7 is 1.07 and P6 is 1.17, so P5 is 0 and Vgs_eff continues without a jump;
        // the smoothing keeps the drop below 1.12.
        if (p->ngate > 1.0e18 && p->ngate < 1.0e25 && Vgs > Vfbphi) {
            const Real P1 = 1.6597727086e-23 * p->ngate / (cox * cox);
            const D P4 = sqrt(1.0 + 2.0 * (Vgs - Vfbphi) / P1);
            const D P2 = P1 * (P4 - 1.0);
            const D P3 = 0.5 * P2 * P2 / P1;
            const D P7 = 1.12 - P3 - 0.05;
            const D P6 = sqrt(P7 * P7 + 0.224);
            const D P5 = 1.12 - 0.5 * (P7 + P6);
            Vgs_eff = Vgs - P5;
        }
    }

    // Effective gate overdrive.
    const D Vgst = Vgs_eff - Vth;
    const D T10 = 2.0 * n * Vtm;
    const D VgstNVt = Vgst / T10;
    const D ExpArg = (2.0 * p->voff - Vgst) / T10;
    D Vgsteff;
    // Far above threshold the logarithm equals its argument to rounding, so Vgst is used directly;
    // with n = 1 and Vtm = 0.02585 that starts near 1.76 V. Far below, A1 / A2 reduces to the
    // single exponential of the second branch, which avoids a huge exp(ExpArg). The last form
    // joins the two.
    if (VgstNVt > kExpThreshold) {
        Vgsteff = Vgst;
    } else if (ExpArg > kExpThreshold) {
        Vgsteff = Vtm * p->cdep0 / cox * exp((Vgst - p->voff) / (n * Vtm));
    } else {
        const D A1 = T10 * log(1.0 + exp(VgstNVt));
        const D A2 = 1.0 + T10 * kc.coxOvVtmCdep0 * exp(ExpArg);
        Vgsteff = A1 / A2;
    }
    h->Vgsteff = Vgsteff.v;

    // Effective width and series resistance.
    D Weff = p->weff - 2.0 * (p->dwg * Vgsteff + EmbedB(kb.dwbTerm));
    // Keeps the width positive: the quotient is 2e-8 at the limit, 1.33e-8 at zero and tends to
    // 1e-8.
    if (Weff < 2.0e-8) Weff = 2.0e-8 * (4.0e-8 - Weff) / (6.0e-8 - 2.0 * Weff);
    const D Tr = p->prwg * Vgsteff + EmbedB(kb.prwbTerm);
    // Both forms give 0.1 * rds0 at Tr = -0.9; below that the resistance tends to rds0 / 20
    // instead of turning negative.
    const D Rds = Tr >= -0.9 ? p->rds0 * (1.0 + Tr) : p->rds0 * (0.8 + Tr) / (17.0 + 20.0 * Tr);
    h->rds = Rds.v;

    // Bulk-charge factor.
    D Abulk = EmbedB(kb.Abulk0) - EmbedB(kb.AbulkAgs) * Vgsteff;
    // The same type of floor as for Abulk0: 0.1 at the limit and 0.05 far below. The instance
    // keeps this value before keta's factor is applied.
    if (Abulk < 0.1) Abulk = (0.2 - Abulk) / (3.0 - 20.0 * Abulk);
    h->Abulk = Abulk.v;
    Abulk = Abulk * EmbedB(kb.keta);
    const D Abulk0 = EmbedB(kb.Abulk0Keta);

    // Mobility.
    D T5;
    // The modes differ in the field and in where the body bias enters. Mode 2 leaves the threshold
    // voltage out of the field; in modes 1 and 2 the body bias shifts ua, in any other it scales
    // the whole term.
    if (m->mobmod == 1) {
        const D X = (Vgsteff + 2.0 * Vth) * kc.invTox;
        T5 = X * (EmbedB(kb.uaBody) + p->ub * X);
    } else if (m->mobmod == 2) {
        const D X = Vgsteff * kc.invTox;
        T5 = X * (EmbedB(kb.uaBody) + p->ub * X);
    } else {
        const D X = (Vgsteff + 2.0 * Vth) * kc.invTox;
        T5 = X * (p->ua + p->ub * X) * EmbedB(kb.ucBody);
    }
    // Both forms are 0.2 at T5 = -0.8, and the second never drops below 0.1, so ueff stays below
    // ten times u0temp.
    const D Denomi = T5 >= -0.8 ? 1.0 + T5 : (0.6 + T5) / (7.0 + 10.0 * T5);
    const D ueff = p->u0temp / Denomi;
    h->ueff = ueff.v;

    // Saturation voltage.
    const D WVCoxRds = Weff * p->vsattemp * cox * Rds;
    const D Esat = 2.0 * p->vsattemp / ueff;
    const D EsatL = Esat * Leff;
    const D Lambda = BSIMlambda(p->a1, p->a2, Vgsteff);
    const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
    h->AbovVgst2Vtm = (Abulk / Vgst2Vtm).v;
    const D Vdsat = BSIMvdsat(EsatL, Vgst2Vtm, Abulk, WVCoxRds, Lambda, Rds);
    h->vdsat = Vdsat.v;

    // Effective drain voltage.
    D Vdseff;
    if (vds == 0.0) {
        Vdseff = D(0.0);
    } else {
        // A smooth minimum of Vds and Vdsat. With delta 0.01 and both voltages at 0.5, E1 is
        // -0.01, E2 is 0.1418 and Vdseff is 0.434.
        const D E1 = Vdsat - Vds - p->delta;
        const D E2 = sqrt(E1 * E1 + 4.0 * p->delta * Vdsat);
        Vdseff = Vdsat - 0.5 * (E1 + E2);
        // Rounding could otherwise push Vdseff past Vds and make diffVds, used in the
        // output-resistance terms, negative.
        if (Vdseff > Vds) Vdseff = Vds;
    }
    const D diffVds = Vds - Vdseff;
    h->Vdseff = Vdseff.v;

    // Early voltages.
    const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff *
                                         (1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm)) /
                    (2.0 / Lambda - 1.0 + WVCoxRds * Abulk);
    D VACLM;
    // kMaxExp stands for an infinite Early voltage: in the parallel combination below, this
    // mechanism then drops out and nearly VADIBL alone remains.
    if (p->pclm > 0.0 && diffVds > 1.0e-10)
        VACLM = Leff * (Abulk + Vgsteff / EsatL) * diffVds / (p->pclm * Abulk * p->litl);
    else
        VACLM = D(kMaxExp);
    D VADIBL;
    if (p->thetaRout > 0.0) {
        const D AV = Abulk * Vdsat;
        VADIBL = (Vgst2Vtm - Vgst2Vtm * AV / (Vgst2Vtm + AV)) * kc.invThetaRout;
        const D B7 = p->pdiblcb * Vbseff;
        // Switches formula at -0.9, where both multiply by 10, to stay clear of the pole at B7 =
        // -1.
        VADIBL = B7 >= -0.9 ? VADIBL / (1.0 + B7) : VADIBL * (17.0 + 20.0 * B7) / (0.8 + B7);
    } else {
        VADIBL = D(kMaxExp);
    }
    const D G9 = p->pvag * Vgsteff / EsatL;
    const D G0 = G9 > -0.9 ? 1.0 + G9 : (0.8 + G9) / (17.0 + 20.0 * G9);
    const D Va = Vasat + G0 * VACLM * VADIBL / (VACLM + VADIBL);
    D VASCBE;
    if (p->pscbe2 > 0.0) {
        // At this bound the exponent is exactly 34, so the constant branch continues the curve. It
        // also covers diffVds = 0, which must not be a divisor.
        if (diffVds > kc.pscbe1Bound)
            VASCBE = Leff * exp(kc.pscbe1Litl / diffVds) * kc.invPscbe2;
        else
            VASCBE = D(kMaxExp * Leff / p->pscbe2);
    } else {
        VASCBE = D(kMaxExp);
    }

    // Drain current.
    const D beta = ueff * cox * Weff * kc.invLeff;
    h->beta = beta.v;
    const D fgche1 = Vgsteff * (1.0 - 0.5 * Abulk * Vdseff / Vgst2Vtm);
    const D fgche2 = 1.0 + Vdseff / EsatL;
    const D gche = beta * fgche1 / fgche2;
    // The series resistance is folded in closed form: with gche = 0.01 and Rds = 20 the current is
    // divided by 1.2.
    const D Idl = gche * Vdseff / (1.0 + gche * Rds);
    const D Idsa = Idl * (1.0 + diffVds / Va);
    const D Ids = Idsa * (1.0 + diffVds / VASCBE);
    out->cdrain = Ids.v;
    h->gds = Ids.d[kB3d];
    h->gm = Ids.d[kB3g];
    h->gmbs = Ids.d[kB3b];

    // Substrate current.
    if (!kc.subOn) {
        h->csub = h->gbds = h->gbgs = h->gbbs = 0.0;
    } else {
        const Real I2 = kc.subI2;
        D I1;
        // The exponent reaches -34 at the bound, and below it the factor stays at kMinExp, so the
        // current falls linearly to 0 with diffVds without a division by zero.
        if (diffVds > kc.beta0Bound)
            I1 = I2 * diffVds * exp(-p->beta0 / diffVds);
        else
            I1 = I2 * kMinExp * diffVds;
        // The product uses Idsa, the drain current before the VASCBE factor is applied.
        const D Isub = I1 * Idsa;
        h->csub = Isub.v;
        h->gbds = Isub.d[kB3d];
        h->gbgs = Isub.d[kB3g];
        h->gbbs = Isub.d[kB3b];
    }

    // Without charges the caller gets zeros here, while the instance's capacitances keep the
    // values of an earlier evaluation.
    out->qgate = out->qbulk = out->qdrn = 0.0;
    if (!charges) return;
    // A negative xpart switches the charge model off, so the capacitances have to be cleared to
    // remove earlier values.
    if (m->xpart < 0.0 || m->capmod < 0 || m->capmod > 3) {
        h->cggb = h->cgdb = h->cgsb = h->cbgb = h->cbdb = h->cbsb = h->cdgb = h->cddb =
            h->cdsb = 0.0;
        h->cqgb = h->cqdb = h->cqsb = h->cqbb = 0.0;
        h->gtau = 0.0;
        return;
    }

    // Intrinsic charges.
    const Real xpart = m->xpart;
    Real CoxWL = cox * p->weffCV * p->leffCV;
    D qgate, qbulk, qdrn, qinv;
    if (m->capmod == 0) {
        const D VbC = Vbseff < 0.0 ? Vbs : p->phi - EmbedB(kb.Phis);
        const Real Vfb = p->vfbcv;
        const D VthC = Vfb + p->phi + p->k1ox * EmbedB(kb.sqrtPhis);
        const D VgstC = Vgs_eff - VthC;
        const D Arg1 = Vgs_eff - VbC - Vfb;
        // The three regions are accumulation, depletion and inversion. At Arg1 = 0 the root equals
        // C1, so the depletion charge starts from zero.
        if (Arg1 <= 0.0) {
            qgate = CoxWL * Arg1;
            qbulk = -qgate;
            qdrn = D(0.0);
            qinv = D(0.0);
        } else if (VgstC <= 0.0) {
            const Real C1 = 0.5 * p->k1ox;
            qgate = CoxWL * p->k1ox * (sqrt(C1 * C1 + Arg1) - C1);
            qbulk = -qgate;
            qdrn = D(0.0);
            qinv = D(0.0);
        } else {
            const D AbulkCV = Abulk0 * p->abulkCVfactor;
            const D VdsatC = VgstC / AbulkCV;
            // In saturation the channel charge C2 is two thirds of CoxWL * VgstC, and the drain's
            // part is 0, 0.4 or 0.5 of it by partition.
            if (Vds >= VdsatC) {
                qgate = CoxWL * (Vgs_eff - Vfb - p->phi - VdsatC / 3.0);
                const D C2 = -(2.0 / 3.0) * CoxWL * VgstC;
                qbulk = -(qgate + C2);
                if (xpart > 0.5) qdrn = D(0.0);
                else if (xpart < 0.5) qdrn = 0.4 * C2;
                else qdrn = 0.5 * C2;
            } else {
                // These formulas meet the saturated ones: at Vds = VdsatC, C1 is VdsatC and C3 a
                // third of it, so the drain charge is 0 for the first partition and -CoxWL * VgstC
                // / 3 for the equal one.
                const D C1 = 2.0 * VdsatC - Vds;
                const D C2 = Vds / (3.0 * C1);
                const D C3 = C2 * Vds;
                const D C4 = 0.25 * CoxWL * VgstC / VdsatC;
                qgate = CoxWL * (Vgs_eff - Vfb - p->phi - 0.5 * (Vds - C3));
                if (xpart > 0.5) {
                    qdrn = C4 * (2.0 * Vds - C1 - 3.0 * C3);
                    qbulk = -(qgate + qdrn + C4 * (C3 - C1 - 2.0 * Vds));
                } else if (xpart < 0.5) {
                    const D C6 = 8.0 * VdsatC * VdsatC - 6.0 * VdsatC * Vds + 1.2 * Vds * Vds;
                    qdrn = C4 * (Vds - C1 - (C2 / C1) * C6);
                    qbulk = -(qgate - 2.0 * C4 * (C1 + C3));
                } else {
                    qdrn = -C4 * (C1 + C3);
                    qbulk = -(qgate + 2.0 * qdrn);
                }
            }
            qinv = -(qgate + qbulk);
        }
    } else {
        const D VbseffCV = Vbseff < 0.0 ? Vbseff : p->phi - EmbedB(kb.Phis);
        const D nCV = n * p->noff;
        const D C0 = Vtm * nCV;
        const D VgstNVtC = (Vgst - p->voffcv) / C0;
        // The floor is a tiny positive value rather than zero, because the charge formulas divide
        // by expressions in VgsteffC.
        D VgsteffC;
        if (VgstNVtC > kExpThreshold) VgsteffC = Vgst - p->voffcv;
        else if (VgstNVtC < -kExpThreshold) VgsteffC = C0 * LogOnePlusMinExp();
        else VgsteffC = C0 * log(1.0 + exp(VgstNVtC));
        const D AbulkCV = Abulk0 * p->abulkCVfactor;

        if (m->capmod == 1) {
            // Subtracting VgsteffC stops the depletion charge from growing once inversion takes up
            // further gate voltage.
            const D Arg1 = Vgs_eff - VbseffCV - p->vfbzb - VgsteffC;
            if (Arg1 <= 0.0) {
                qgate = CoxWL * Arg1;
            } else {
                const Real K0 = 0.5 * p->k1ox;
                qgate = CoxWL * p->k1ox * (sqrt(K0 * K0 + Arg1) - K0);
            }
            qbulk = -qgate;
            const D VdsatCV = VgsteffC / AbulkCV;
            D qsrc;
            if (VdsatCV < Vds) {
                qgate = qgate + CoxWL * (VgsteffC - VdsatCV / 3.0);
                qbulk = qbulk + (CoxWL / 3.0) * (VdsatCV - VgsteffC);
                // The channel holds 2/3 of CoxWL * VgsteffC. A source part of 2/3, 0.4 or 1/3
                // therefore leaves the drain 0, 0.267 or 1/3.
                if (xpart > 0.5) qsrc = -(2.0 / 3.0) * CoxWL * VgsteffC;
                else if (xpart < 0.5) qsrc = -0.4 * CoxWL * VgsteffC;
                else qsrc = -(1.0 / 3.0) * CoxWL * VgsteffC;
            } else {
                const D L0 = AbulkCV * Vds;
                const D L1 = 12.0 * (VgsteffC - 0.5 * L0 + 1.0e-20);
                const D L3 = L0 * Vds / L1;
                qgate = qgate + CoxWL * (VgsteffC - 0.5 * Vds + L3);
                qbulk = qbulk + CoxWL * (1.0 - AbulkCV) * (0.5 * Vds - L3);
                qsrc = LinearSourceCharge(xpart, CoxWL, VgsteffC, L0, L1, qgate, qbulk);
            }
            // The drain charge is the remainder, which makes the four terminal charges sum to
            // zero.
            qdrn = -(qgate + qbulk + qsrc);
            qinv = -(qgate + qbulk);
        } else {
            // Charge models 2 and 3 share the flat-band smoothing.
            Real Cox = cox;
            if (m->capmod == 3 && m->dtoxcv != 0.0) {
                const Real Toxe = m->tox - m->dtoxcv;
                Cox = kEpsOx / Toxe;
                CoxWL *= m->tox / Toxe;
            }
            // The centroid corrections use the oxide capacitance as a double in both builds.
            Cox = Real(double(Cox));
            // Vfbeff is a smooth minimum of vfbzb and Vgs_eff - VbseffCV, so Vfbeff - vfbzb is the
            // accumulation voltage and close to zero elsewhere. The sign under the root follows
            // vfbzb to keep the added term from being negative.
            const D V3 = p->vfbzb - Vgs_eff + VbseffCV - kDelta3;
            const D F0 = p->vfbzb <= 0.0 ? sqrt(V3 * V3 - 4.0 * kDelta3 * p->vfbzb)
                                         : sqrt(V3 * V3 + 4.0 * kDelta3 * p->vfbzb);
            const D Vfbeff = p->vfbzb - 0.5 * (V3 + F0);
            auto depletion = [&](const D& cw) __attribute__((always_inline)) {
                const Real K0 = 0.5 * p->k1ox;
                const D K3 = Vgs_eff - Vfbeff - VbseffCV - VgsteffC;
                D K1;
                // A zero k1ox must be caught before the division. For negative K3 the line K0 + K3
                // / k1ox is the root's tangent at zero, so value and slope continue.
                if (p->k1ox == 0.0) K1 = D(0.0);
                else if (K3 < 0.0) K1 = K0 + K3 / p->k1ox;
                else K1 = sqrt(K0 * K0 + K3);
                return cw * p->k1ox * (K1 - K0);
            };
            if (m->capmod == 2) {
                const D Qac0 = CoxWL * (Vfbeff - p->vfbzb);
                const D Qsub0 = depletion(CoxWL);
                const D VdsatCV = VgsteffC / AbulkCV;
                D VdseffCV;
                if (vds == 0.0) {
                    VdseffCV = D(0.0);
                } else {
                    const D V4 = VdsatCV - Vds - kDelta4;
                    VdseffCV = VdsatCV - 0.5 * (V4 + sqrt(V4 * V4 + 4.0 * kDelta4 * VdsatCV));
                }
                const D L0 = AbulkCV * VdseffCV;
                const D L1 = 12.0 * (VgsteffC - 0.5 * L0 + 1.0e-20);
                const D L3 = L0 * VdseffCV / L1;
                qinv = -CoxWL * (VgsteffC - 0.5 * L0 + AbulkCV * L3);
                qgate = CoxWL * (VgsteffC - 0.5 * VdseffCV + L3);
                qbulk = CoxWL * (1.0 - AbulkCV) * (0.5 * VdseffCV - L3);
                const D qsrc = LinearSourceCharge(xpart, CoxWL, VgsteffC, L0, L1, qgate, qbulk);
                // Accumulation and depletion charge are added to the gate and taken from the bulk,
                // leaving the channel charge untouched.
                qgate = qgate + Qac0 + Qsub0;
                qbulk = qbulk - (Qac0 + Qsub0);
                qdrn = -(qgate + qbulk + qsrc);
            } else {
                const Real Toxe = m->tox - m->dtoxcv;
                // Accumulation and depletion centroid.
                const D A0 = (Vgs_eff - VbseffCV - p->vfbzb) * kc.invTox8;
                const D tmp = A0 * p->acde;
                D Tcen;
                // The exponent is limited to 34 either way, so extreme bias cannot overflow the
                // centroid.
                if (tmp > -kExpThreshold && tmp < kExpThreshold) Tcen = p->ldeb * exp(tmp);
                else if (tmp <= -kExpThreshold) Tcen = D(p->ldeb * kMinExp);
                else Tcen = D(p->ldeb * kMaxExp);
                const Real LINK = 1.0e-3 * Toxe;
                const D W3 = p->ldeb - Tcen - LINK;
                // Limits the centroid smoothly to ldeb: for a very large Tcen, W3 is strongly
                // negative, its sum with the root tends to zero and Tcen becomes ldeb.
                Tcen = p->ldeb - 0.5 * (W3 + sqrt(W3 * W3 + 4.0 * LINK * p->ldeb));
                D Ccen = kEpsSi / Tcen;
                // Oxide and centroid layer act as capacitors in series, so Coxeff stays below Cox;
                // the ratio to Cox then scales the area capacitance.
                D Coxeff = Cox * Ccen / (Cox + Ccen);
                D CoxWLcen = CoxWL * Coxeff * kc.invCoxC;
                const D Qac0 = CoxWLcen * (Vfbeff - p->vfbzb);
                const D Qsub0 = depletion(CoxWLcen);
                // Surface-potential shift.
                const D DeltaPhi =
                    Vtm * log(1.0 + (2.0 * kc.P0 + VgsteffC) * VgsteffC * kc.invDen);
                const D G0 = VgsteffC - DeltaPhi - 0.001;
                const D VgDP = 0.5 * (G0 + sqrt(G0 * G0 + 0.004 * VgsteffC));
                // Inversion centroid.
                const D B3 = 4.0 * (Vth - p->vfbzb - p->phi);
                // B0 has to be positive because its logarithm is taken next to form the power 0.7.
                // A negative B3 is therefore dropped and 1e-20 added. At B0 = 1 the centroid is
                // 0.95e-9.
                const D B0 = B3 >= 0.0 ? (VgsteffC + B3) * kc.inv2Tox8
                                       : (VgsteffC + 1.0e-20) * kc.inv2Tox8;
                Tcen = 1.9e-9 / (1.0 + exp(0.7 * log(B0)));
                Ccen = kEpsSi / Tcen;
                Coxeff = Cox * Ccen / (Cox + Ccen);
                CoxWLcen = CoxWL * Coxeff * kc.invCoxC;

                const D VdsatCV = VgDP / AbulkCV;
                D VdseffCV;
                if (vds == 0.0) {
                    VdseffCV = D(0.0);
                } else {
                    const D V4 = VdsatCV - Vds - kDelta4;
                    const D R0 = sqrt(V4 * V4 + 4.0 * kDelta4 * VdsatCV);
                    // Both forms are algebraically equal, as (R0 + V4)(R0 - V4) = 4 * kDelta4 *
                    // VdsatCV. For negative V4 the second avoids subtracting nearly equal numbers
                    // in R0 + V4.
                    VdseffCV = V4 >= 0.0 ? VdsatCV - 0.5 * (V4 + R0)
                                         : VdsatCV * (1.0 - 2.0 * kDelta4 / (R0 - V4));
                }
                const D Q0 = AbulkCV * VdseffCV;
                const D Q1 = VgDP;
                const D Q2 = 12.0 * (Q1 - 0.5 * Q0 + 1.0e-20);
                const D Q3 = Q0 / Q2;
                const D qinoi = CoxWLcen * (Q1 - Q0 * (0.5 - Q3));
                qgate = qinoi;
                qbulk = CoxWLcen * (1.0 - AbulkCV) * (0.5 * VdseffCV - Q0 * VdseffCV / Q2);
                D qsrc;
                if (xpart > 0.5) {
                    qsrc = -CoxWLcen * (Q1 / 2.0 + Q0 / 4.0 - 0.5 * Q0 * Q0 / Q2);
                } else if (xpart < 0.5) {
                    const D Q4 = Q2 / 12.0;
                    qsrc = -(0.5 * CoxWLcen / (Q4 * Q4)) *
                           (Q1 * (2.0 * Q0 * Q0 / 3.0 + Q1 * (Q1 - 4.0 * Q0 / 3.0)) -
                            2.0 * Q0 * Q0 * Q0 / 15.0);
                } else {
                    // qgate still holds only the channel part here, so half of it is the source's;
                    // this must come before the gate charge is completed.
                    qsrc = -0.5 * qgate;
                }
                // The order matters: qbulk must still be its inversion part alone, or the
                // accumulation and depletion charges would be counted twice. Afterwards gate and
                // bulk together sum to qinoi.
                qgate = qgate + Qac0 + Qsub0 - qbulk;
                qbulk = qbulk - (Qac0 + Qsub0);
                qdrn = -(qgate + qbulk + qsrc);
                qinv = -qinoi;
            }
        }
    }
    h->qinv = qinv.v;
    // Caps takes the source derivative as minus the sum of the other three, since raising the
    // source lowers all three bias voltages equally.
    Caps(qgate, &h->cggb, &h->cgdb, &h->cgsb);
    Caps(qbulk, &h->cbgb, &h->cbdb, &h->cbsb);
    Caps(qdrn, &h->cdgb, &h->cddb, &h->cdsb);
    out->qgate = qgate.v;
    out->qbulk = qbulk.v;
    out->qdrn = qdrn.v;
}

#if CORVENA_AVX2_FORMS
[[gnu::target("avx2")]] void EvaluateAvx2(const sBSIM3model* m, sBSIM3instance* h,
                                          const sCKTcircuit* ckt, Real vds, Real vgs, Real vbs,
                                          bool charges, sB3evalOut* out) {
    Evaluate(m, h, ckt, vds, vgs, vbs, charges, out);
}
#endif

}  // namespace

void BSIM3evaluateBaseline(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt,
                           Real vds, Real vgs, Real vbs, bool charges, sB3evalOut* out) {
    Evaluate(m, h, ckt, vds, vgs, vbs, charges, out);
}

// Both forms write the same instance fields and output record, so callers need not know which ran.
// The AVX2 one is entered only after DualAvx2Form agrees.
void BSIM3evaluate(const sBSIM3model* m, sBSIM3instance* h, const sCKTcircuit* ckt, Real vds,
                   Real vgs, Real vbs, bool charges, sB3evalOut* out) {
#if CORVENA_AVX2_FORMS
    if (DualAvx2Form()) {
        EvaluateAvx2(m, h, ckt, vds, vgs, vbs, charges, out);
        return;
    }
#endif
    BSIM3evaluateBaseline(m, h, ckt, vds, vgs, vbs, charges, out);
}

sB3share BSIM3chargeShare(const sBSIM3model* m, const sBSIM3instance* h, bool fwd, Real qcheq,
                          Real qdrn) {
    const sBSIM3sizeParam* p = h->sizeParam;
    sB3share s{};
    Real share, d[4] = {0.0, 0.0, 0.0, 0.0};  // by the first side, gate, second side, bulk
    // The limit equals the charge of 1e-5 V on the channel capacitance. Below it the quotient
    // would be mostly noise, so the share is the fixed 0.4, 0 or 0.5 with zero derivatives.
    if (std::fabs(qcheq) <= 1.0e-5 * m->cox * p->weffCV * p->leffCV) {
        share = m->xpart < 0.5 ? 0.4 : (m->xpart > 0.5 ? 0.0 : 0.5);
    } else {
        share = qdrn / qcheq;
        const Real Csd = -(h->cgdb + h->cddb + h->cbdb), Csg = -(h->cggb + h->cdgb + h->cbgb),
                   Css = -(h->cgsb + h->cdsb + h->cbsb);
        // The quotient rule for qdrn / qcheq. It takes the derivative of qcheq as drain plus
        // source capacitance, so the caller has to pass the sum of the drain and source charges.
        d[0] = (h->cddb - share * (h->cddb + Csd)) / qcheq;
        d[1] = (h->cdgb - share * (h->cdgb + Csg)) / qcheq;
        d[2] = (h->cdsb - share * (h->cdsb + Css)) / qcheq;
        d[3] = -(d[0] + d[1] + d[2]);
    }
    // Forward, the share is the drain's; reversed, the source's with the sides exchanged.
    Real* mine = fwd ? s.ddxpart : s.dsxpart;
    Real* other = fwd ? s.dsxpart : s.ddxpart;
    (fwd ? s.dxpart : s.sxpart) = share;
    (fwd ? s.sxpart : s.dxpart) = 1.0 - share;
    // With the sides exchanged, the derivatives by drain and source trade places, while those by
    // gate and bulk stay.
    mine[0] = fwd ? d[0] : d[2];
    mine[1] = d[1];
    mine[2] = fwd ? d[2] : d[0];
    mine[3] = d[3];
    // The two shares add up to 1, so their derivatives are opposite.
    for (int k = 0; k < 3; k++) other[k] = -mine[k];
    other[3] = -(other[0] + other[1] + other[2]);
    return s;
}

}  // namespace SPICE_NS
