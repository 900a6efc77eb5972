// The BSIM4 bias evaluation: junction diodes, threshold voltage, drain and substrate current,
// resistance conductances, GIDL/GISL, gate tunnelling and the intrinsic charges, all over
// dual numbers.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/dev/devsup/bsimiv.h"
#include "spice/dev/devsup/devext.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

using D = B4dual;
// A quantity of one bias alone (the body bias, or the drain bias where so noted): its value
// and its one derivative.
using Db = Dual<Real, 1>;
using std::exp;
using std::log;
using std::sqrt;

// The two bounds are e^-34 and e^34, so an exponential that switches to them at kExpThreshold
// keeps its value there. The threshold, both bounds, kMinExpLess1, kLogMin and the constant that
// ends Theta belong together: changing one alone puts a step into every clamped expression.
constexpr Real kMinExp = 1.713908431e-15;
constexpr Real kMaxExp = 5.834617425e14;
constexpr Real kExpThreshold = 34.0;
// MIN_EXP - 1 folded to one double constant.
constexpr Real kMinExpLess1 = -0.9999999999999983;
// ln(1 + MIN_EXP), the soft-plus below the threshold: a double constant in the double build,
// the logarithm of the double 1 + MIN_EXP in the extended one.
const Real kLogMin = Build::kExtended ? std::log(Real(1.0000000000000018))
                                      : Real(1.7763568394002489e-15);
constexpr Real kEps0 = 8.85418e-12;

// A one-variable dual as a dual in all three, its derivative in slot k.
inline D Embed(const Db& x, int k) {
    // The result starts as a constant with the value of x, and only slot k receives a derivative.
    // Passing the wrong slot leaves every value right and spoils only the conductances.
    D r(x.v);
    r.d[k] = x.d[0];
    return r;
}
inline D EmbedB(const Db& x) { return Embed(x, kB4b); }
// A quantity of the gate and body biases alone: derivatives by Vgs and Vbs.
using Dgb = Dual<Real, 2>;
inline D Embed(const Dgb& x) {
    D r(x.v);
    r.d[kB4g] = x.d[0];
    r.d[kB4b] = x.d[1];
    return r;
}
inline Dgb GateOf(const D& x) {  // of the gate bias alone
    // Only the gate derivative is carried over. The argument must therefore not depend on the
    // drain or body bias, since such a dependence would be dropped without notice.
    Dgb r(x.v);
    r.d[0] = x.d[kB4g];
    return r;
}
inline Dgb BodyOf(const Db& x) {
    Dgb r(x.v);
    r.d[1] = x.d[0];
    return r;
}

// The small helpers below are inlined: a call hands its duals over through memory, which
// costs more than their arithmetic.

// exp(x) saturated at the two bounds with a zero derivative beyond them.
template <class T>
[[gnu::always_inline]] inline T LimExp(const T& x) {
    // The value is continuous at both ends, because the constants equal e^34 and e^-34, but the
    // slope falls to zero there. Code that needs a growing current past the upper end has to
    // extend it itself, as Tunnelling does.
    if (x > kExpThreshold) return T(kMaxExp);
    if (x < -kExpThreshold) return T(kMinExp);
    return exp(x);
}

// The short-channel factor e/((e - 1)^2 + 2 e MIN_EXP), saturated above the threshold.
template <class T>
[[gnu::always_inline]] inline T Theta(const T& x) {
    // The term 2 e MIN_EXP keeps the denominator above zero when x is 0: there e is 1 and t is 0,
    // and the result is 1 / (2 MIN_EXP), about 2.9e14, where the plain quotient would divide by
    // zero. For large e the quotient tends to 1 / (e - 2), which is where the closing constant
    // comes from.
    if (x < kExpThreshold) {
        const T e = exp(x);
        const T t = e - 1.0;
        return e / (t * t + 2.0 * kMinExp * e);
    }
    return T(1.7139084316226671e-15);  // the double nearest 1 / (MAX_EXP - 2)
}


// T0 ln(1 + e^x) with its linear and tiny limits.
template <class T>
[[gnu::always_inline]] inline T SoftPlus(const T& x, Real T0) {
    // Callers pass x as a voltage divided by T0, so x * T0 gives that voltage back with unit
    // slope. At the lower end the result is a tiny constant with no derivative. In between, x = 0
    // gives T0 ln 2.
    if (x > kExpThreshold) return x * T0;
    if (x < -kExpThreshold) return T(T0 * kLogMin);
    return T0 * log(1.0 + exp(x));
}

// One side's junction diode: its current including gmin and its conductance.
[[gnu::always_inline]] inline void Junction(int diomod, Real v, Real Is, Real Nvt, Real bv, Real xjbv,
              Real xExpBV, Real vjmFwd, Real vjmRev, Real ivjmFwd, Real ivjmRev, Real slpFwd,
              Real slpRev, Real gmin, Real* c, Real* g) {
    Real cur, cond;
    // Without a saturation current the junction is only the gmin conductance. The branches below
    // may then take Is as positive.
    if (Is <= 0.0) {
        cond = gmin;
        cur = gmin * v;
    } else if (diomod == 0) {
        // This mode has no clamp on either exponential. The breakdown term T1 grows as v goes
        // below -bv; it is subtracted from the current but added to the conductance, because its
        // own slope is -T1 / Nvt.
        const Real evb = std::exp(v / Nvt);
        const Real T1 = xjbv * std::exp(-(bv + v) / Nvt);
        cond = Is * (evb + T1) / Nvt + gmin;
        cur = Is * (evb + xExpBV - T1 - 1.0) + gmin * v;
    } else if (diomod == 1) {
        const Real T2 = v / Nvt;
        // This mode has no breakdown term. Far in reverse the current settles at -Is (1 - e^-34)
        // and only gmin is left as conductance, so the matrix entry of an off junction does not
        // vanish.
        if (T2 < -kExpThreshold) {
            cond = gmin;
            cur = Is * kMinExpLess1 + gmin * v;
        } else if (v <= vjmFwd) {
            const Real e = std::exp(T2);
            cond = Is * e / Nvt + gmin;
            cur = Is * (e - 1.0) + gmin * v;
        } else {
            // Above vjmFwd the exponential is replaced by a straight line of slope ivjmFwd / Nvt,
            // which bounds the growth of the current. Here ivjmFwd stands for the exponential part
            // alone, so Is is still subtracted; the other limited mode below takes its ivjmFwd as
            // the whole current.
            const Real T0 = ivjmFwd / Nvt;
            cond = T0 + gmin;
            cur = ivjmFwd - Is + T0 * (v - vjmFwd) + gmin * v;
        }
    } else {
        Real evb, devb;
        const Real T0 = v / Nvt;
        if (T0 < -kExpThreshold) {
            evb = kMinExp;
            devb = 0.0;
        } else {
            evb = std::exp(T0);
            devb = evb / Nvt;
        }
        // Below vjmRev the current is the product of the diode factor and a straight line through
        // ivjmRev with slope slpRev. The conductance is therefore the product rule over both
        // factors, and the line alone is not enough.
        if (v < vjmRev) {
            const Real T1 = T0 < -kExpThreshold ? kMinExpLess1 : evb - 1.0;
            const Real T3 = ivjmRev + slpRev * (v - vjmRev);
            cur = T1 * T3;
            cond = devb * T3 + T1 * slpRev;
        } else if (v <= vjmFwd) {
            const Real T1 = (bv + v) / Nvt;
            Real T2, dT2;
            // The breakdown exponential is floored at e^-34 when v is far above -bv. Its
            // derivative is set to zero with it, so that current and conductance describe the same
            // curve.
            if (T1 > kExpThreshold) {
                T2 = kMinExp;
                dT2 = 0.0;
            } else {
                T2 = std::exp(-T1);
                dT2 = -T2 / Nvt;
            }
            cur = Is * (evb + xExpBV - 1.0 - xjbv * T2);
            cond = Is * (devb - xjbv * dT2);
        } else {
            cur = ivjmFwd + slpFwd * (v - vjmFwd);
            cond = slpFwd;
        }
        // None of the three branches above contains gmin, so it is added once here. The other
        // modes add it inside their branches.
        cur += gmin * v;
        cond += gmin;
    }
    *c = cur;
    *g = cond;
}

// One trap-assisted tunnelling term at the junction voltage v: the factor T of its
// saturation current (the current is -(T - 1) times it) and dT/dv.
void Tunnelling(Real v, Real vts, Real Nt, Real* T, Real* dT) {
    Real x, dx;
    // The exponent contains vts / (vts - v), which has a pole at v = vts. Once the gap is under a
    // thousandth of vts the ratio is held at 1000: with vts = 1 and v = 0.9995 the gap is 0.0005,
    // and x becomes -1000 v / Nt.
    if (vts - v < vts * 0.001) {
        x = -(v / Nt) * 1000.0;
        dx = 1000.0 / Nt;
    } else {
        const Real T9 = 1.0 / (vts - v);
        x = -(v / Nt) * vts * T9;
        // dx is the slope of x with its sign turned. E * dx is thus the rise of -(T - 1) with v,
        // which is why the callers add dT to the conductance while they subtract T - 1 from the
        // current.
        dx = (vts / Nt) * (T9 + v * T9 * T9);
    }
    Real E;
    // Above the threshold T goes on as a straight line, and E keeps the slope e^34, so value and
    // slope both join the exponential at x = 34. Below -34 the factor is constant and its slope
    // zero.
    if (x > kExpThreshold) {
        *T = kMaxExp * (1.0 + x - kExpThreshold);
        E = kMaxExp;
    } else if (x < -kExpThreshold) {
        *T = kMinExp;
        E = 0.0;
    } else {
        *T = E = std::exp(x);
    }
    *dT = E * dx;
}

// The quantities of the mode's body bias Vbs alone: effective body bias, surface potential,
// the body parts of the threshold voltage, of the DIBL shift and of the bulk-charge factor.
CORVENA_AVX2_CLONES
void BodyChain(const sBSIM4model* m, const sBSIM4instance* h, const sCKTcircuit* ckt, Real Vbs,
               sB4keptBody* k) {
    const sBSIM4sizeParam* p = h->sizeParam;
    const sB4evalConsts& kc = h->evalConsts;
    const Real type = m->type;
    const Real epssub = m->mtrlmod == 0 ? 1.03594e-10 : m->epsrsub * kEps0;
    const Real Leff = p->leff;

    // ---- Effective body bias ----------------------------------------------------------
    Db Vbseff_b;
    {
        // Smooth lower limit of the body bias at vbsc, which has to be negative for the root to
        // stay real. The 0.001 offset makes zero bias map to zero: with vbsc = -3 and Vbs = 0, T0
        // is 2.999, T1 is 3.001 and the result is -3 + 3 = 0. The second arm is the same
        // expression rewritten so that a negative T0 and a nearly equal T1 do not cancel.
        const Db T0 = Db::Var(Vbs, 0) - h->vbsc - 0.001;
        const Db T1 = sqrt(T0 * T0 - 0.004 * h->vbsc);
        if (T0 >= 0.0) Vbseff_b = h->vbsc + 0.5 * (T0 + T1);
        else Vbseff_b = h->vbsc * (1.0 + (-0.002) / (T1 - T0));
        // Smooth upper limit at 0.95 phi, again leaving zero at zero. For a positive phi the
        // result stays below that limit, so Phis stays above 0.05 phi and the square root and the
        // divisions by sqrtPhis that follow are defined.
        const Real T9 = 0.95 * p->phi;
        const Db T2 = T9 - Vbseff_b - 0.001;
        const Db T3 = sqrt(T2 * T2 + 0.004 * T9);
        Vbseff_b = T9 - 0.5 * (T2 + T3);
    }
    const Db Phis_b = p->phi - Vbseff_b;
    const Db sqrtPhis_b = sqrt(Phis_b);
    const Db Xdep_b = p->xdep0 * sqrtPhis_b / p->sqrtPhi;

    // ---- Threshold voltage ------------------------------------------------------------
    const Real V0 = p->vbi - p->phi;
    const Db T3x = sqrt(Xdep_b);
    const Db lt1 = m->factor1 * T3x * BSIMonePlusSmooth(p->dvt2 * Vbseff_b);
    const Db ltw = m->factor1 * T3x * BSIMonePlusSmooth(p->dvt2w * Vbseff_b);
    const Db Theta0 = Theta(p->dvt1 * Leff / lt1);
    const Db thetavth = p->dvt0 * Theta0;
    const Db Delt_vth = thetavth * V0;
    // The narrow-width short-channel term (nothing without dvt0w).
    const Db T2w = p->dvt0w == 0.0 ? Db(0.0) : p->dvt0w * Theta(p->dvt1w * p->weff * Leff / ltw) * V0;
    // The lateral-doping, temperature and narrow-width factors are of the size and the
    // temperature alone (the instance's constants).
    const Db T1t = kc.lpeTerm + (kc.kt1L + p->kt2 * Vbseff_b) * kc.tempRatio;
    const Real Vth_NarrowW = kc.narrowW;
    Db e0 = h->eta0 + p->etab * Vbseff_b;
    // Keeps the DIBL coefficient positive. The replacement meets the line at 1e-4 in value and
    // slope, gives 6.7e-5 at e0 = 0 and tends to 5e-5 for very negative e0. Without it a strong
    // body bias could turn the sign of the drain's effect on the threshold.
    if (e0 < 1.0e-4) e0 = (2.0e-4 - e0) / (3.0 - 2.0e4 * e0);
    const Real Lpe_Vb = kc.lpeVb;

    // ---- Bulk-charge factor (before its clamps) ---------------------------------------
    const Db T1 = kc.halfK1oxLpeVb / sqrtPhis_b + h->k2ox - kc.k3bNarrowW;
    const Db T5 = Leff / (Leff + 2.0 * sqrt(p->xj * Xdep_b));
    const Db x = p->keta * Vbseff_b;

    // The kept values are looked up by Vbs alone. They hold only while the size parameters, the
    // model and the instance constants stay as they are; after a change to those, valid has to be
    // cleared or the old values are used again at the same bias.
    k->valid = true;
    k->vbs = Vbs;
    k->Vbseff = Vbseff_b;
    k->Phis = Phis_b;
    k->sqrtPhis = sqrtPhis_b;
    k->Theta0 = Theta0;
    k->thetavth = thetavth.v;
    // Every part of the threshold voltage that does not depend on the drain bias. Evaluate
    // completes it by subtracting e0theta * Vds and the pocket-implant shift.
    k->VthBody = type * h->vth0 + (p->k1ox * sqrtPhis_b - p->k1 * p->sqrtPhi) * Lpe_Vb -
                 h->k2ox * Vbseff_b - Delt_vth - T2w +
                 (p->k3 + p->k3b * Vbseff_b) * Vth_NarrowW + T1t;
    k->e0theta = e0 * p->theta0vb0;
    k->tmp1 = epssub / Xdep_b;
    k->nstar = kc.vtmOvQ * (m->coxe + k->tmp1.v + p->cit);
    // The bulk-charge factor is linear in the gate overdrive, so it is kept in two pieces:
    // Evaluate forms Abulk0 - AbulkAgs * Vgsteff. Abulk0 is kept without its clamp, because the
    // clamp has to act on the complete difference.
    k->Abulk0 = 1.0 + T1 * (p->a0 * T5 + kc.b0Term);
    k->AbulkAgs = T1 * (p->ags * p->a0 * T5 * T5 * T5);
    // This is 1 / (1 + x) down to x = -0.9 and then a curve that avoids the pole at -1. Both give
    // 10 with slope -100 at -0.9, and the second tends to 20 for very negative x.
    k->keta = x >= -0.9 ? 1.0 / (1.0 + x) : (17.0 + 20.0 * x) * (1.0 / (0.8 + x));

    // ---- Body terms of the bias chain ---------------------------------------------------
    k->cdscBody = p->cdsc + p->cdscb * Vbseff_b;
    k->nfactorTmp1 = p->nfactor * k->tmp1;
    const Db dsqrtPhis = sqrtPhis_b - p->sqrtPhi;
    k->dwbTerm = p->dwb * dsqrtPhis;
    k->prwbTerm = p->prwb * dsqrtPhis;
    // A copy is clamped and multiplied by keta for the uses without a gate term: the C-V
    // bulk-charge factor and the noise charge. Below 0.1 the curve (0.2 - A) / (3 - 20 A) takes
    // over, equal in value and slope at 0.1, with 0.067 at A = 0 and a floor of 0.05.
    Db Abulk0 = k->Abulk0;
    if (Abulk0 < 0.1) Abulk0 = (0.2 - Abulk0) * (1.0 / (3.0 - 20.0 * Abulk0));
    Abulk0 *= k->keta;
    k->Abulk0Keta = Abulk0;
    k->AbulkCV = Abulk0 * p->abulkCVfactor;
    k->uaucBody = p->ua + p->uc * Vbseff_b;
    k->ucBody = 1.0 + p->uc * Vbseff_b;
    const Db xd = p->pdiblcb * Vbseff_b;
    // Below xd = -0.9 the stored factor is already the reciprocal, so the flag tells Evaluate
    // whether to divide or multiply by it. The two agree at the switch: dividing by 0.1 equals
    // multiplying by (17 - 18) / (0.8 - 0.9) = 10.
    k->diblDivides = xd >= -0.9;
    k->dibl = k->diblDivides ? 1.0 + xd : (17.0 + 20.0 * xd) * (1.0 / (0.8 + xd));
    k->VbseffCV = Vbseff_b < 0.0 ? Vbseff_b : p->phi - Phis_b;
}

// VdseffCV of the C-V models: a smooth minimum of VdsatCV and Vds.
[[gnu::always_inline]] inline D VdseffCVof(const D& VdsatCV, const D& Vds) {
    // The offset 0.02 and the factor 0.08 belong together. At Vds = 0 the radicand is the square
    // of VdsatCV + 0.02, so the minimum comes out as zero there. For Vds far above VdsatCV the
    // result approaches VdsatCV.
    const D T0 = VdsatCV - Vds - 0.02;
    const D T1 = sqrt(T0 * T0 + 0.08 * VdsatCV);
    D r = T0 >= 0.0 ? VdsatCV - 0.5 * (T0 + T1) : VdsatCV * (1.0 - 0.04 / (T1 - T0));
    if (Vds == 0.0) r = D(0.0);
    return r;
}

}  // namespace

void BSIM4evalConstants(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt) {
    // Collects what depends only on the model, the size and the temperature, so that Evaluate does
    // no divisions or roots for it at each bias. It must run before the first evaluation and again
    // after any of these inputs changes.
    const sBSIM4sizeParam* p = h->sizeParam;
    sB4evalConsts& k = h->evalConsts;
    const Real epsrox = m->mtrlmod == 0 ? m->epsrox : 3.9;
    const Real toxe = m->mtrlmod == 0 ? m->toxe : m->eot;
    const Real epsgate = m->mtrlmod == 0 ? 1.03594e-10 : m->epsrgate * kEps0;
    const Real Leff = p->leff;
    const Real Vtm = m->vtm;
    const Real Vt = m->tempmod < 2 ? Vtm : m->vtm0;
    // Poly depletion applies only for a gate doping strictly between 1e18 and 1e25 and a gate
    // permittivity that is not zero. Otherwise Evaluate uses the terminal gate voltage as it is.
    k.polyOn = p->ngate > 1.0e18 && p->ngate < 1.0e25 && epsgate != 0.0;
    k.polyT1 = 1.602176462e-13 * epsgate * p->ngate / (m->coxe * m->coxe);
    k.coxeOvCdep0 = m->coxe / p->cdep0;
    k.invToxe = 1.0 / toxe;
    k.invTox1 = 1.0 / (1.0e8 * m->toxp);
    k.invTox2 = 1.0 / (2.0e8 * m->toxp);
    k.invLeff = 1.0 / Leff;
    k.invCoxe = 1.0 / m->coxe;
    k.fpSqrtLeff = p->fprout * std::sqrt(Leff);
    // This reciprocal and those of thetaRout, pdits and pscbe2 are formed without a test and are
    // infinite for a zero parameter. Evaluate reads each one only after testing the parameter
    // itself, and a new use needs the same test.
    k.invPclmLitl = 1.0 / (p->pclm * p->litl);
    k.invThetaRout = 1.0 / p->thetaRout;
    k.invPdits = 1.0 / p->pdits;
    k.invPscbe2 = 1.0 / p->pscbe2;
    k.pscbe1Litl = p->pscbe1 * p->litl;
    k.invGidlT0 = 1.0 / (m->mtrlmod == 0 ? 3.0 * toxe : m->epsrsub * toxe / epsrox);
    k.invIgcT0 = 1.0 / (Vt * p->nigc);
    k.invIgbTa = 1.0 / (Vt * p->nigbacc);
    k.invIgbTi = 1.0 / (Vt * p->nigbinv);
    // The form without k1ox avoids a division by zero when the body-effect coefficient is zero or
    // negative. The capmod 2 surface-potential shift divides by this quantity.
    k.invDenomi = 1.0 / (p->k1ox <= 0.0 ? 0.25 * p->moin * Vtm : p->moin * Vtm * p->k1ox * p->k1ox);
    // Above this drain voltage excess the exponent pscbe1Litl / diffVds is below 34 and the
    // exponential can be evaluated. At the bound itself it equals e^34, and that gives vascbeMax,
    // so the early voltage does not jump where Evaluate changes over.
    k.pscbe1Bound = k.pscbe1Litl / kExpThreshold;
    k.vascbeMax = kMaxExp * Leff / p->pscbe2;
    const Real Tsub = p->alpha0 + p->alpha1 * Leff;
    k.subOn = Tsub > 0.0 && p->beta0 > 0.0;
    k.gidlOn = !(p->agidl <= 0.0 || p->bgidl <= 0.0 || p->cgidl <= 0.0);
    k.gislOn = !(p->agisl <= 0.0 || p->bgisl <= 0.0 || p->cgisl <= 0.0);
    // The same arrangement for the substrate current: at diffVds = beta0 / 34 the factor
    // exp(-beta0 / diffVds) is e^-34, which subT2Min contains. Smaller excesses use the straight
    // line, so nothing is divided by a diffVds of zero.
    k.beta0Bound = p->beta0 / kExpThreshold;
    k.subT2 = Tsub / Leff;
    k.subT2Min = k.subT2 * kMinExp;
    k.igcT0 = Vt * p->nigc;
    k.igbTa = Vt * p->nigbacc;
    k.igbTi = Vt * p->nigbinv;
    k.igbT11acc = 4.97232e-7 * p->weff * p->leff * p->toxRatio;
    k.igbT12acc = -7.45669e11 * toxe;
    k.igbT11inv = k.igbT11acc * 0.75610;
    k.igbT12inv = k.igbT12acc * 1.31724;
    // The tunnelling exponents have the form (a - b V)(1 + c V). Multiplied out this is a + (a c -
    // b) V - b c V^2, and the pairs Acb and Bc hold the two coefficients. With a = 1, b = 0.5 and
    // c = 0.2 they are -0.3 and 0.1.
    k.igcAcb = p->aigc * p->cigc - p->bigc;
    k.igcBc = p->bigc * p->cigc;
    k.igbAccAcb = p->aigbacc * p->cigbacc - p->bigbacc;
    k.igbAccBc = p->bigbacc * p->cigbacc;
    k.igbInvAcb = p->aigbinv * p->cigbinv - p->bigbinv;
    k.igbInvBc = p->bigbinv * p->cigbinv;
    k.lpeTerm = p->k1ox * (std::sqrt(1.0 + p->lpe0 / Leff) - 1.0) * p->sqrtPhi;
    k.kt1L = p->kt1 + p->kt1l / Leff;
    // Zero at the nominal temperature, so the kt1, kt1l and kt2 parts of the threshold voltage
    // vanish there.
    k.tempRatio = ckt->CKTtemp / m->tnom - 1.0;
    k.narrowW = toxe * p->phi / (p->weff + p->w0);
    k.lpeVb = std::sqrt(1.0 + p->lpeb / Leff);
    k.halfK1oxLpeVb = 0.5 * p->k1ox * k.lpeVb;
    k.k3bNarrowW = p->k3b * k.narrowW;
    k.vtmOvQ = m->vtm / 1.60219e-19;
    k.b0Term = p->b0 / (p->weff + p->b1);
}

namespace {

bool SameBias(const sB4setBias& a, const sB4setBias& c) {
    // Evaluate also reads vbd, vgd, vbs_jct and vbd_jct, which are not compared here. They must
    // follow from the ten values that are, or a kept result would be returned for a different
    // bias.
    return SameBits(a.vds, c.vds) && SameBits(a.vgs, c.vgs) && SameBits(a.vbs, c.vbs) &&
           SameBits(a.vges, c.vges) && SameBits(a.vgms, c.vgms) && SameBits(a.vdbs, c.vdbs) &&
           SameBits(a.vsbs, c.vsbs) && SameBits(a.vses, c.vses) && SameBits(a.vdes, c.vdes) &&
           SameBits(a.qdef, c.qdef);
}

// Keeps the evaluation just made with what it was made at.
inline void KeepEvaluation(sBSIM4instance* h, const sB4bias& b, bool charges, Real gmin,
                           const sB4evalOut* out) {
    // Has to be the last step of an evaluation, since it copies gtau and the finished output. The
    // other results are not copied: a later hit relies on the instance still holding them as this
    // evaluation left them.
    sB4keptEval& ke = h->keptEval;
    ke.valid = true;
    ke.charges = charges;
    ke.gmin = gmin;
    ke.gtau = h->gtau;
    ke.b = b;
    ke.out = *out;
}

}  // namespace

Real BSIM4inversionCharge(const sBSIM4model* m, const sBSIM4instance* h) {
    const sBSIM4sizeParam* p = h->sizeParam;
    // Needs an earlier evaluation with tnoimod 0, because only that one fills the qinv fields. The
    // finger count enters here, as the kept capacitance is per unit area.
    const Real Ab = h->qinvAbulk0 * p->abulkCVfactor;
    const Real Vgsteff = h->Vgsteff, Vds = h->qinvVds;
    const Real Vdsat2 = Vgsteff / Ab;
    // The same smooth minimum as in the C-V charges, here in plain numbers because noise needs no
    // derivatives. At Vds = 0 the drop Vde is zero, and the result reduces to the gate capacitance
    // times Vgsteff. The 1e-20 in A1 guards the quotient when the overdrive vanishes.
    const Real T0 = Vdsat2 - Vds - 0.02;
    const Real T1 = std::sqrt(T0 * T0 + 0.08 * Vdsat2);
    Real Vde = T0 >= 0.0 ? Vdsat2 - 0.5 * (T0 + T1) : Vdsat2 * (1.0 - 0.04 / (T1 - T0));
    if (Vds == 0.0) Vde = 0.0;
    const Real A0 = Ab * Vde;
    const Real A1 = 12.0 * (Vgsteff - 0.5 * A0 + 1.0e-20);
    return h->qinvCoxeff * p->weffCV * h->nf * p->leffCV * (Vgsteff - 0.5 * A0 + Ab * A0 * Vde / A1);
}

namespace {

// The evaluation itself, compiled once for the baseline instruction set and once for AVX2
// processors: the three-operand forms of the same operations spare most of the register
// copies of the dual numbers. The AVX2 target brings no fused multiply-add, so both forms give
// the same bits.
[[gnu::always_inline]] inline void Evaluate(const sBSIM4model* m, sBSIM4instance* h,
                                            const sCKTcircuit* ckt, const sB4bias& b, bool charges,
                                            sB4evalOut* out) {
    // A device whose terminals have not moved since its last evaluation (the same gmin and
    // charge request) holds that evaluation's results already: the operating point's
    // iterations meet this for every device that has settled while others still move.
    const Real gmin = ckt->CKTgmin;
    {
        const sB4keptEval& ke = h->keptEval;
        if (ke.valid && ke.charges == charges && SameBits(ke.gmin, gmin) && SameBias(ke.b, b)) {
            // gtau is the one instance field put back on a hit. All other instance results are
            // taken to be in place still, so code that overwrites them between evaluations has to
            // clear valid.
            h->gtau = ke.gtau;
            *out = ke.out;
            return;
        }
    }
    // The steps below build on one another: body terms, threshold, overdrive, mobility, saturation
    // voltage, current, then leakage and charges. Each dual carries its derivatives along, so a
    // changed formula also changes its conductances without further work.
    const sBSIM4sizeParam* p = h->sizeParam;
    const sB4evalConsts& kc = h->evalConsts;
    const Real type = m->type;

    // ---- Junction currents -------------------------------------------------------------
    // Each side's current and conductance are kept with their voltage and gmin: a junction
    // tied to its source sees the same voltage at every iteration.
    {
        sB4keptJunction& ks = h->keptJunction[0];
        // The stored pair already contains gmin and the tunnelling terms, hence gmin is part of
        // the key. Entry 0 is the source side and entry 1 the drain side.
        if (!ks.valid || ks.v != b.vbs_jct || ks.gmin != gmin) {
            const Real Nvtms = m->vtm * m->njs;
            Real Iss;
            // With neither area nor perimeter the saturation current is a fixed 1e-14, and the
            // gate-edge part is left out too. The diode is thus still present for an instance
            // given without junction geometry.
            if (h->Aseff <= 0.0 && h->Pseff <= 0.0) Iss = 1.0e-14;
            else
                Iss = h->Aseff * m->sjctTempSatCurDensity + h->Pseff * m->sjctSidewallTempSatCurDensity +
                      p->weffCJ * h->nf * m->sjctGateSidewallTempSatCurDensity;
            Real c, g;
            Junction(m->diomod, b.vbs_jct, Iss, Nvtms, m->bvs, m->xjbvs, h->xExpBVS, h->vjsmFwd,
                     h->vjsmRev, h->ivjsmFwd, h->ivjsmRev, h->sslpFwd, h->sslpRev, gmin, &c, &g);
            // Trap-assisted tunnelling, bottom, sidewall and gate edge; the three terms are
            // summed before they are applied. A side without tunnelling saturation current
            // (the usual card) adds nothing and is skipped.
            if (h->sjctTempRevSatCur != 0.0 || h->sswTempRevSatCur != 0.0 ||
                h->sswgTempRevSatCur != 0.0) {
                Real T[3], dT[3];
                Tunnelling(b.vbs_jct, m->vtss, m->njtsTemp * m->vtm0, &T[0], &dT[0]);
                Tunnelling(b.vbs_jct, m->vtssws, m->njtsswTemp * m->vtm0, &T[1], &dT[1]);
                Tunnelling(b.vbs_jct, m->vtsswgs, m->njtsswgTemp * m->vtm0, &T[2], &dT[2]);
                // The sum of the slopes is added while the sum of T - 1 is subtracted, in keeping
                // with the sign that Tunnelling gives dT. At zero bias each T is 1, so the three
                // terms add no current.
                g += dT[0] * h->sjctTempRevSatCur + dT[1] * h->sswTempRevSatCur +
                     dT[2] * h->sswgTempRevSatCur;
                c -= (T[0] - 1.0) * h->sjctTempRevSatCur + (T[1] - 1.0) * h->sswTempRevSatCur +
                     (T[2] - 1.0) * h->sswgTempRevSatCur;
            }
            ks = {true, b.vbs_jct, gmin, c, g};
        }
        h->cbs = ks.c;
        h->gbs = ks.g;

        sB4keptJunction& kd = h->keptJunction[1];
        if (!kd.valid || kd.v != b.vbd_jct || kd.gmin != gmin) {
            const Real Nvtmd = m->vtm * m->njd;
            Real Isd;
            if (h->Adeff <= 0.0 && h->Pdeff <= 0.0) Isd = 1.0e-14;
            else
                Isd = h->Adeff * m->djctTempSatCurDensity + h->Pdeff * m->djctSidewallTempSatCurDensity +
                      p->weffCJ * h->nf * m->djctGateSidewallTempSatCurDensity;
            Real c, g;
            Junction(m->diomod, b.vbd_jct, Isd, Nvtmd, m->bvd, m->xjbvd, h->xExpBVD, h->vjdmFwd,
                     h->vjdmRev, h->ivjdmFwd, h->ivjdmRev, h->dslpFwd, h->dslpRev, gmin, &c, &g);
            if (h->djctTempRevSatCur != 0.0 || h->dswTempRevSatCur != 0.0 ||
                h->dswgTempRevSatCur != 0.0) {
                Real T[3], dT[3];
                Tunnelling(b.vbd_jct, m->vtsd, m->njtsdTemp * m->vtm0, &T[0], &dT[0]);
                Tunnelling(b.vbd_jct, m->vtsswd, m->njtsswdTemp * m->vtm0, &T[1], &dT[1]);
                Tunnelling(b.vbd_jct, m->vtsswgd, m->njtsswgdTemp * m->vtm0, &T[2], &dT[2]);
                g += dT[0] * h->djctTempRevSatCur + dT[1] * h->dswTempRevSatCur +
                     dT[2] * h->dswgTempRevSatCur;
                c -= (T[0] - 1.0) * h->djctTempRevSatCur + (T[1] - 1.0) * h->dswTempRevSatCur +
                     (T[2] - 1.0) * h->dswgTempRevSatCur;
            }
            kd = {true, b.vbd_jct, gmin, c, g};
        }
        h->cbd = kd.c;
        h->gbd = kd.g;
    }

    // ---- Mode and gate stack ---------------------------------------------------------------
    h->mode = b.vds >= 0.0 ? 1 : -1;
    const bool fwd = h->mode > 0;
    const D Vds = D::Var(fwd ? b.vds : -b.vds, kB4d);
    const D Vbs = D::Var(fwd ? b.vbs : b.vbd, kB4b);
    const Real toxe = m->mtrlmod == 0 ? m->toxe : m->eot;
    const Real epssub = m->mtrlmod == 0 ? 1.03594e-10 : m->epsrsub * kEps0;
    const Real Vtm = m->vtm;
    const Real Leff = p->leff;

    // ---- Quantities of the body bias alone ----------------------------------------------
    // Kept with the body bias they belong to: a device whose body is tied to its source
    // sees the same one at every iteration.
    sB4keptBody& kb = h->keptBody;
    if (!kb.valid || kb.vbs != Vbs.v) BodyChain(m, h, ckt, Vbs.v, &kb);
    const Db& Vbseff_b = kb.Vbseff;
    const Db& Phis_b = kb.Phis;
    const Db& sqrtPhis_b = kb.sqrtPhis;
    const D Vbseff = EmbedB(Vbseff_b);
    const Db& Theta0 = kb.Theta0;
    h->thetavth = kb.thetavth;
    const D DIBL_Sft = EmbedB(kb.e0theta) * Vds;
    D Vth = EmbedB(kb.VthBody) - DIBL_Sft;

    // ---- Subthreshold swing -----------------------------------------------------------
    h->nstar = kb.nstar;
    const D tmp3 = EmbedB(kb.cdscBody) + p->cdscd * Vds;
    const D n = BSIMonePlusSmooth((EmbedB(kb.nfactorTmp1) + tmp3 * EmbedB(Theta0) + p->cit) /
                                  m->coxe);

    // ---- Pocket implant ---------------------------------------------------------------
    if (p->dvtp0 > 0.0) {
        // Of the drain bias alone (a one-variable dual in Vds).
        const Db T0 = -p->dvtp1 * Db::Var(Vds.v, 0);
        const Db T2 = T0 < -kExpThreshold ? Db(kMinExp) : exp(T0);
        const Db T3 = Leff + p->dvtp0 * (1.0 + T2);
        const Real V = m->tempmod < 2 ? Vtm : m->vtm0;
        Vth -= n * Embed(V * log(Leff / T3), kB4d);
    }
    // Recorded only now, after the drain and pocket-implant shifts, so it is the complete
    // threshold voltage used by the overdrive below.
    h->von = Vth.v;

    // ---- Poly depletion -------------------------------------------------------------
    const Real vfbphi = h->vfb + p->phi;
    // Of the gate voltage alone: the mode's Vgs_eff is the terminal one of its side. The
    // other side's is formed only for the GIDL or GISL current that reads it.
    using D1 = Dual<Real, 1>;
    auto depleted = [&](Real v) __attribute__((always_inline)) {
        return kc.polyOn ? BSIM4polyDepletionOf(vfbphi, kc.polyT1, D1::Var(v, 0)) : D1::Var(v, 0);
    };
    D1 gs, gd;
    if (fwd || kc.gidlOn) gs = depleted(b.vgs);
    if (!fwd || kc.gislOn) gd = depleted(b.vgd);
    D Vgs_eff = Embed(fwd ? gs : gd, kB4g);
    const Dgb Vgs_eff_gb = GateOf(Vgs_eff), Vbseff_gb = BodyOf(Vbseff_b);

    // ---- Effective gate overdrive ---------------------------------------------------
    const D Vgst = Vgs_eff - Vth;
    const D nVtm = n * Vtm;
    D Vgsteff;
    {
        // Well above threshold T10 tends to mstar * Vgst and T9 to mstar, so the quotient is Vgst.
        // Below threshold the exponential in T9 takes over and the overdrive falls off
        // exponentially instead of turning negative. With mstar = 0.5, Vgst = 1 and nVtm = 0.026,
        // x is about 19 and T10 is 0.5, which gives about 1 when y is strongly negative.
        const D T1 = p->mstar * Vgst;
        const D x = T1 / nVtm;
        D T10;
        if (x > kExpThreshold) T10 = T1;
        else if (x < -kExpThreshold) T10 = n * (Vtm * kLogMin);
        else T10 = nVtm * log(1.0 + exp(x));
        const D y = (p->voffcbn - (1.0 - p->mstar) * Vgst) / nVtm;
        const D T9 = p->mstar + n * kc.coxeOvCdep0 * LimExp(y);
        Vgsteff = T10 / T9;
    }
    h->Vgsteff = Vgsteff.v;

    // ---- Effective width ------------------------------------------------------------
    // The bias dependence of the width (nothing without dwg and dwb).
    D Weff = p->dwg == 0.0 && p->dwb == 0.0
                 ? D(p->weff)
                 : p->weff - 2.0 * (p->dwg * Vgsteff + EmbedB(kb.dwbTerm));
    // Keeps the width positive when its bias terms would use it up. The curve equals 2e-8 at the
    // limit, is 1.33e-8 for a computed width of zero and tends to 1e-8, so later divisions by the
    // width-dependent capacitance stay finite.
    if (Weff < 2.0e-8) {
        const D T0 = 1.0 / (6.0e-8 - 2.0 * Weff);
        Weff = 2.0e-8 * (4.0e-8 - Weff) * T0;
    }

    // ---- Intrinsic source/drain resistance ------------------------------------------
    D Rds(0.0);
    if (m->rdsmod == 0) {
        // The root makes T3 positive even when the body term drives T2 below zero, so a
        // non-negative rds0 cannot pull Rds under rdswmin. For T2 = 1, T3 is about 2.005 and Rds
        // is about rdswmin + 1.0025 rds0. With rdsmod set Rds stays zero here, and the resistance
        // is expressed as terminal conductances further down.
        const D T0 = 1.0 + p->prwg * Vgsteff;
        const D T2 = 1.0 / T0 + EmbedB(kb.prwbTerm);
        const D T3 = T2 + sqrt(T2 * T2 + 0.01);
        Rds = p->rdswmin + 0.5 * p->rds0 * T3;
        h->rdsEval = Rds.v;  // the noise analysis forms its conductance
    }

    // ---- Bulk-charge factor ---------------------------------------------------------
    const Db& Abulk0 = kb.Abulk0Keta;  // of the body bias alone, clamped, with keta
    D Abulk;
    {
        Abulk = EmbedB(kb.Abulk0) - EmbedB(kb.AbulkAgs) * Vgsteff;
        if (Abulk < 0.1) Abulk = (0.2 - Abulk) * (1.0 / (3.0 - 20.0 * Abulk));
        // The recorded value lacks the body factor keta, while the local one used from here on
        // includes it.
        h->Abulk = Abulk.v;
        const Db& k = kb.keta;
        Abulk *= EmbedB(k);
    }

    // ---- Mobility -------------------------------------------------------------------
    {
        const Real T14 = m->mtrlmod ? 2.0 * type * (m->phig - m->easub - 0.5 * m->eg0 + 0.45) : 0.0;
        // The Coulomb-scattering term (nothing without ud).
        D coulomb(0.0);
        if (p->ud != 0.0) {
            // The root acts as a smooth magnitude of Vth that does not go below 0.01, so the
            // denominator stays positive at a zero threshold voltage.
            const D T12 = sqrt(Vth * Vth + 1.0e-4);
            const D T10 = 1.0 / (Vgsteff + 2.0 * T12) * toxe;
            coulomb = p->ud * (T10 * T10) * Vth * Vth;
        }
        D T5;
        if (m->mobmod == 0) {
            const D T3 = (Vgsteff + 2.0 * Vth - T14) * kc.invToxe;
            T5 = T3 * (EmbedB(kb.uaucBody) + p->ub * T3) + coulomb;
        } else if (m->mobmod == 1) {
            const D T3 = (Vgsteff + 2.0 * Vth - T14) * kc.invToxe;
            T5 = T3 * (p->ua + p->ub * T3) * EmbedB(kb.ucBody) + coulomb;
        } else {
            // The power is formed through a logarithm, so Vgsteff + vtfbphi1 has to be positive
            // here.
            const D T0 = (Vgsteff + h->vtfbphi1) * kc.invToxe;
            T5 = exp(p->eu * log(T0)) * EmbedB(kb.uaucBody) + coulomb;
        }
        // Keeps the mobility denominator positive. Both forms give 0.2 at T5 = -0.8, and the
        // second tends to 0.1, so ueff cannot exceed ten times u0temp.
        const D Denomi = T5 >= -0.8 ? 1.0 + T5 : (0.6 + T5) * (1.0 / (7.0 + 10.0 * T5));
        const D ueff = h->u0temp / Denomi;
        h->ueff = ueff.v;

        // ---- Saturation voltage --------------------------------------------------------
        const D Esat = 2.0 * h->vsattemp / ueff;
        D EsatL = Esat * Leff;
        const D Lambda = BSIMlambda(p->a1, p->a2, Vgsteff);
        const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
        const D WVCoxRds = Weff * h->vsattemp * m->coxe * Rds;
        // Without a1, Lambda is the constant a2.
        const D Vdsat = p->a1 == 0.0
                            ? BSIMvdsat(EsatL, Vgst2Vtm, Abulk, WVCoxRds, Lambda.v, Rds)
                            : BSIMvdsat(EsatL, Vgst2Vtm, Abulk, WVCoxRds, Lambda, Rds);
        h->vdsat = Vdsat.v;

        // ---- Effective drain voltage -----------------------------------------------
        D Vdseff;
        {
            // Smooth minimum of Vdsat and Vds with delta as its width. With Vdsat = 0.5, delta =
            // 0.01 and Vds = 0, T1 is 0.49, T2 is 0.51 and the result is 0.5 - 0.5 = 0.
            const D T1 = Vdsat - Vds - p->delta;
            const D T2 = sqrt(T1 * T1 + 4.0 * p->delta * Vdsat);
            if (T1 >= 0.0) Vdseff = Vdsat - 0.5 * (T1 + T2);
            else Vdseff = Vdsat * (1.0 - 2.0 * p->delta / (T2 - T1));
            // Removes the rounding residue at zero drain voltage. The drain derivative must
            // survive: the current is Ids * Vdseff, so at Vds = 0 it alone supplies gds.
            if (Vds == 0.0) {
                Vdseff.v = 0.0;
                Vdseff.d[kB4g] = 0.0;
                Vdseff.d[kB4b] = 0.0;
            }
            // Rounding may lift the minimum just above Vds. Only the value is pulled back, which
            // keeps diffVds from going negative while the derivatives stay those of the smooth
            // curve.
            if (Vdseff > Vds) Vdseff.v = Vds.v;
        }
        h->Vdseff = Vdseff.v;
        const D diffVds = Vds - Vdseff;

        // ---- Velocity overshoot ----------------------------------------------------
        if (m->given(B4M_lambda) && m->lambda > 0.0) {
            const D T2 = p->lambda / (Leff * ueff);
            // T8 is zero at diffVds = 0, where T6 is 1, and tends to 1 in deep saturation; T6 = 3
            // gives 0.8. The overshoot therefore fades in with saturation. Vdsat and Vdseff were
            // formed with the EsatL from before this step, so moving the block up would change
            // them.
            const D T6 = 1.0 + diffVds * (1.0 / (Esat * p->litl));
            const D T8 = 1.0 - 2.0 / (T6 * T6 + 1.0);
            const D T10v = 1.0 + T2 * T8;
            if (T10v != 1.0) EsatL *= T10v;
        }
        h->EsatL = EsatL.v;

        // ---- Linear-region current -------------------------------------------------
        const D Tc0 = (Vgsteff + h->vtfbphi2) * kc.invTox2;
        const D Tcen = m->ados * 1.9e-9 / (1.0 + exp(0.7 * m->bdos * log(Tc0)));
        // The oxide capacitance in series with the layer epssub / Tcen. Tcen shrinks as the
        // overdrive grows, for positive ados and bdos, so Coxeff approaches coxp in strong
        // inversion.
        const D Coxeff = epssub * m->coxp / (epssub + m->coxp * Tcen);
        const D CoxeffWovL = Coxeff * Weff * kc.invLeff;
        const D beta = ueff * CoxeffWovL;
        const D AbovVgst2Vtm = Abulk / Vgst2Vtm;
        h->AbovVgst2Vtm = AbovVgst2Vtm.v;
        const D gche = beta * (Vgsteff * (1.0 - 0.5 * Vdseff * Abulk / Vgst2Vtm)) /
                       (1.0 + Vdseff / EsatL);
        // This and the Idsa and Ids built from it are currents per volt of Vdseff. The
        // multiplication by Vdseff comes only at the drain current, which leaves the ratio finite
        // at zero drain voltage.
        const D Idl = gche / (1.0 + gche * Rds);

        // ---- Output resistance -----------------------------------------------------
        const D FP = p->fprout > 0.0 ? 1.0 / (1.0 + kc.fpSqrtLeff / Vgst2Vtm) : D(1.0);
        const D xv = p->pvag / EsatL * Vgsteff;
        const D PvagTerm = xv > -0.9 ? 1.0 + xv : (0.8 + xv) * (1.0 / (17.0 + 20.0 * xv));
        const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff *
                                             (1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm)) /
                        (2.0 / Lambda - 1.0 + Abulk * WVCoxRds);
        D Cclm, VACLM;
        // When channel-length modulation is off or there is no excess drain voltage, both
        // quantities become e^34. The logarithm divided by Cclm is then negligible: for Vasat = 1
        // it is about 34 / 5.8e14, and the factor is 1 to rounding.
        if (p->pclm > kMinExp && diffVds > 1.0e-10) {
            Cclm = FP * PvagTerm * (1.0 + Rds * Idl) * (Leff + Vdsat / Esat) * kc.invPclmLitl;
            VACLM = Cclm * diffVds;
        } else {
            Cclm = VACLM = D(kMaxExp);
        }
        D VADIBL;
        if (p->thetaRout > kMinExp) {
            const D T8 = Abulk * Vdsat;
            // Algebraically this is Vgst2Vtm^2 / (Vgst2Vtm + T8), a positive voltage that falls as
            // Abulk * Vdsat grows. A larger VADIBL means a weaker dependence of the current on the
            // drain.
            VADIBL = (Vgst2Vtm - Vgst2Vtm * T8 / (Vgst2Vtm + T8)) * kc.invThetaRout;
            if (kb.diblDivides) VADIBL /= EmbedB(kb.dibl);
            else VADIBL *= EmbedB(kb.dibl);
            VADIBL *= PvagTerm;
        } else {
            VADIBL = D(kMaxExp);
        }
        D VADITS;
        if (p->pdits > kMinExp) {
            const Db T0 = p->pditsd * Db::Var(Vds.v, 0);  // of the drain bias alone
            const Db T1 = T0 > kExpThreshold ? Db(kMaxExp) : exp(T0);
            VADITS = FP * Embed(1.0 + (1.0 + m->pditsl * Leff) * T1, kB4d) * kc.invPdits;
        } else {
            VADITS = D(kMaxExp);
        }
        D VASCBE;
        if (p->pscbe2 > 0.0) {
            if (diffVds > kc.pscbe1Bound)
                VASCBE = Leff * exp(kc.pscbe1Litl / diffVds) * kc.invPscbe2;
            else
                VASCBE = D(kc.vascbeMax);
        } else {
            VASCBE = D(kMaxExp);
        }
        const D Va = Vasat + VACLM;
        // Each effect multiplies the current by one plus the excess voltage over its early
        // voltage, so an effect set to e^34 drops out. The pscbe factor is kept apart because the
        // substrate current below is formed from Idsa, without it.
        const D Idsa = Idl * (1.0 + diffVds / VADIBL) * (1.0 + diffVds / VADITS) *
                       (1.0 + log(Va / Vasat) / Cclm);
        const D Ids = Idsa * (1.0 + diffVds / VASCBE);

        // ---- Substrate current -----------------------------------------------------
        {
            D Isub(0.0);
            if (kc.subOn) {
                D T1;
                if (diffVds > kc.beta0Bound) T1 = kc.subT2 * diffVds * exp(-p->beta0 / diffVds);
                else T1 = kc.subT2Min * diffVds;
                Isub = T1 * Idsa * Vdseff;
            }
            h->csub = Isub.v;
            h->gbds = Isub.d[kB4d];
            h->gbgs = Isub.d[kB4g];
            h->gbbs = Isub.d[kB4b];
        }

        // ---- Drain current ---------------------------------------------------------
        D cdrain = Ids * Vdseff;
        if (m->given(B4M_vtl) && m->vtl > 0.0) {
            // vs is the carrier velocity implied by the current. Dividing by (1 + T1^6)^(1/6)
            // leaves small currents nearly untouched, lowers the current to about 0.89 of itself
            // at T1 = 1 and caps the velocity near vtl * tfactor. The test on T1 keeps the
            // logarithm away from the zero that occurs at Vds = 0.
            const D vs = cdrain * (1.0 / Leff / CoxeffWovL / Vgsteff);
            const D T1 = vs / (p->vtl * p->tfactor);
            if (T1 > 0.0) {
                const D T2 = 1.0 + exp(6.0 * log(T1));
                cdrain *= 1.0 / exp(log(T2) / 6.0);
            }
        }
        h->gds = cdrain.d[kB4d];
        h->gm = cdrain.d[kB4g];
        h->gmbs = cdrain.d[kB4b];
        // The floor of 1e-9 keeps this ratio positive for an off device. It is applied per finger,
        // before the scaling further down.
        h->IdovVds = std::max<Real>(Ids.v, 1.0e-9);

        // ---- Gate-resistance conductances ---------------------------------------------
        if (h->rgatemod > 1 || h->trnqsmod || h->acnqsmod) {
            D g = p->xrcrg1 * (p->xrcrg2 * Vtm * beta + Ids);
            // The finger count is applied here, so these conductances must stay out of the scaling
            // list below.
            if (h->nf != 1.0) g *= h->nf;
            Real gcrg = g.v, gd = g.d[kB4d], gg = g.d[kB4g], gb = g.d[kB4b];
            if (h->rgatemod == 2) {
                // With rgatemod 2 the electrode conductance is in series with the channel one, and
                // the derivatives shrink by (grgeltd / T11)^2. With both equal to 1 the result is
                // 0.5 and the factor 0.25.
                const Real T11 = h->grgeltd + gcrg;
                const Real s = h->grgeltd * h->grgeltd / (T11 * T11);
                gcrg = h->grgeltd * gcrg / T11;
                gg *= s;
                gd *= s;
                gb *= s;
            }
            h->gcrg = gcrg;
            h->gcrgd = gd;
            h->gcrgg = gg;
            h->gcrgb = gb;
            // The conductance depends only on voltage differences, so the four terminal
            // derivatives add up to zero and the source one follows from the rest.
            h->gcrgs = -(gd + gg + gb);
        }

        // ---- Bias-dependent source and drain resistance -------------------------------
        if (m->rdsmod) {
            using D2 = Dual<Real, 2>;
            auto total = [&](Real vg, Real vb, Real rmin, Real r0, Real G) {
                const D2 vgs2 = D2::Var(vg, 0), vbs2 = D2::Var(vb, 1);
                const D2 T0 = vgs2 - p->vfbsd;
                // ve is a smooth positive part of the gate voltage over vfbsd, 0.005 at T0 = 0.
                // The result is the fixed conductance G in series with the bias-dependent R.
                const D2 ve = 0.5 * (T0 + sqrt(T0 * T0 + 1.0e-4));
                const D2 T2 = 1.0 / (1.0 + p->prwg * ve) - p->prwb * vbs2;
                const D2 T3 = T2 + sqrt(T2 * T2 + 0.01);
                const D2 R = rmin + 0.5 * r0 * T3;
                return G / (1.0 + G * R);
            };
            const D2 gs = total(b.vgs, b.vbs, p->rswmin, p->rs0, h->sourceConductance);
            const D2 gd = total(b.vgd, b.vbd, p->rdwmin, p->rd0, h->drainConductance);
            h->gstot = gs.v;
            h->gstotd = 0.0;
            h->gstotg = b.vses * gs.d[0];
            h->gstotb = b.vses * gs.d[1];
            h->gstots = b.vses * -(gs.d[0] + gs.d[1]);
            // Drop between the outer and the inner drain node. The derivatives of gdtot are
            // multiplied by it, as those of gstot are by vses, so the stored values are
            // derivatives of a current and not of a conductance.
            const Real dd = b.vdes - b.vds;
            h->gdtot = gd.v;
            h->gdtotg = dd * gd.d[0];
            h->gdtotb = dd * gd.d[1];
            h->gdtotd = dd * -(gd.d[0] + gd.d[1]);
            h->gdtots = 0.0;
        } else {
            h->gstot = h->gstotd = h->gstotg = h->gstots = h->gstotb = 0.0;
            h->gdtot = h->gdtotd = h->gdtotg = h->gdtots = h->gdtotb = 0.0;
        }

        // ---- GIDL and GISL (terminal frame) -------------------------------------------
        {
            const Real sd = m->mtrlmod ? p->vfbsd : 0.0;
            const D vds = D::Var(b.vds, kB4d), vbs = D::Var(b.vbs, kB4b);
            auto leak = [&](const D& T1, Real a, Real bb, Real c, const D& vbx)
                            __attribute__((always_inline)) {
                // No leakage without a positive field or with a forward-biased body junction. From
                // T2 = 100 on, e^-100 is used as a constant, which joins the exponential there.
                // The last factor rises from 0 at vbx = 0: with c = 0.5 and vbx = -1 it is 1 /
                // 1.5.
                if (T1 <= 0.0 || vbx > 0.0) return D(0.0);
                const D T2 = bb / T1;
                D I = T2 < 100.0 ? a * p->weffCJ * T1 * exp(-T2)
                                 : a * p->weffCJ * 3.720075976e-44 * T1;
                const D T5 = -vbx * vbx * vbx;
                return I * (T5 / (c + T5));
            };
            D gidl(0.0), gisl(0.0);
            if (kc.gidlOn) {
                D vgsE(gs.v);
                vgsE.d[kB4g] = gs.d[0];
                gidl = leak((vds - vgsE - p->egidl + sd) * kc.invGidlT0, p->agidl, p->bgidl,
                            p->cgidl, vbs - vds);
            }
            if (kc.gislOn) {
                D vgdE(gd.v);  // a function of vgd = vgs - vds
                vgdE.d[kB4g] = gd.d[0];
                vgdE.d[kB4d] = -gd.d[0];
                gisl = leak((-vds - vgdE - p->egisl + sd) * kc.invGidlT0, p->agisl, p->bgisl,
                            p->cgisl, vbs);
            }
            h->Igidl = gidl.v;
            h->ggidld = gidl.d[kB4d];
            h->ggidlg = gidl.d[kB4g];
            h->ggidlb = gidl.d[kB4b];
            h->Igisl = gisl.v;
            h->ggislg = gisl.d[kB4g];
            h->ggislb = gisl.d[kB4b];
            // Formed per finger, because it is in the scaling list; ggidls and ggisld are formed
            // after the scaling instead.
            h->ggisls = -(gisl.d[kB4d] + gisl.d[kB4g] + gisl.d[kB4b]);
        }

        // ---- Gate tunnelling --------------------------------------------------------
        Dgb Voxacc(0.0);
        D Voxdepinv(0.0);
        if (m->igcmod || m->igbmod) {
            const Real Vfb = h->vfbzb;
            // Smooth minimum of Vfb and the gate-to-body voltage. The sign of the 0.08 Vfb term is
            // chosen so that it adds to the square, which keeps the radicand from going negative
            // for either sign of Vfb. The excess of Vfb over it is the oxide voltage in
            // accumulation; the clamp afterwards takes away a negative rounding residue.
            const Dgb V3 = Vfb - Vgs_eff_gb + Vbseff_gb - 0.02;
            const Dgb T0 = Vfb <= 0.0 ? sqrt(V3 * V3 - 0.08 * Vfb) : sqrt(V3 * V3 + 0.08 * Vfb);
            const Dgb Vfbeff = Vfb - 0.5 * (V3 + T0);
            Voxacc = Vfb - Vfbeff;
            if (Voxacc < 0.0) Voxacc = Dgb(0.0);
            const D T3 = Embed(Vgs_eff_gb - Vfbeff - Vbseff_gb) - Vgsteff;
            if (p->k1ox == 0.0) Voxdepinv = D(0.0);
            else if (T3 < 0.0) Voxdepinv = -T3;
            else Voxdepinv = p->k1ox * (sqrt(p->k1ox * p->k1ox / 4.0 + T3) - p->k1ox / 2.0);
            Voxdepinv += Vgsteff;
        }
        if (m->igcmod) {
            const Real T0 = kc.igcT0;
            // With igcmod 1 of the gate bias alone.
            const D Vaux = m->igcmod == 1 ? Embed(SoftPlus((Vgs_eff_gb - type * h->vth0) * kc.invIgcT0, T0))
                                          : SoftPlus((Vgs_eff - Vth) * kc.invIgcT0, T0);
            const D Igc = p->aechvb * Vgs_eff * Vaux *
                          LimExp(p->bechvb * (p->aigc + kc.igcAcb * Voxdepinv -
                                              kc.igcBc * Voxdepinv * Voxdepinv));
            D T7;
            if (m->given(B4M_pigcd)) {
                T7 = -p->pigcd * Vdseff;
            } else {
                const D T12 = Vgsteff + 1.0e-20;
                const D Pigcd = p->bechvb * toxe / (T12 * T12) * (1.0 - 0.5 * Vdseff / T12);
                T7 = -Pigcd * Vdseff;
            }
            // Splits the channel tunnelling current between source and drain. At Vdseff = 0, T7 is
            // 0 and T9 is 1, so both quotients are 1e-4 / 2e-4 and each side gets half. The small
            // constants keep the quotient defined there, and changing one alone would upset the
            // even split.
            const D T8 = T7 * T7 + 2.0e-4;
            const D T9 = LimExp(T7);
            const D Igcs = Igc * (T9 - 1.0 + 1.0e-4 - T7) / T8;
            const D Igcd = Igc * (T7 * T9 - T9 + 1.0 + 1.0e-4) / T8;
            h->Igcs = Igcs.v;
            h->gIgcsg = Igcs.d[kB4g];
            h->gIgcsd = Igcs.d[kB4d];
            h->gIgcsb = Igcs.d[kB4b];
            h->Igcd = Igcd.v;
            h->gIgcdg = Igcd.d[kB4g];
            h->gIgcdd = Igcd.d[kB4d];
            h->gIgcdb = Igcd.d[kB4b];
            using D1 = Dual<Real, 1>;
            auto edge = [&](Real v, Real aech, Real a, Real bb, Real c) {
                const D1 vg = D1::Var(v, 0);
                // u is a smooth magnitude of the overdrive that does not go below 0.01. The edge
                // currents use the terminal voltages vgs and vgd in both modes, while Igcs and
                // Igcd belong to the frame of the mode.
                const D1 t = vg - (p->vfbsd + p->vfbsdoff);
                const D1 u = sqrt(t * t + 1.0e-4);
                const D1 x = p->bechvbEdge * (a + (a * c - bb) * u - bb * c * u * u);
                const D1 e = x > kExpThreshold ? D1(kMaxExp) : x < -kExpThreshold ? D1(kMinExp) : exp(x);
                return aech * vg * u * e;
            };
            const D1 Igs = edge(b.vgs, p->aechvbEdgeS, p->aigs, p->bigs, p->cigs);
            const D1 Igd = edge(b.vgd, p->aechvbEdgeD, p->aigd, p->bigd, p->cigd);
            h->Igs = Igs.v;
            h->gIgsg = Igs.d[0];
            h->gIgss = -Igs.d[0];
            h->Igd = Igd.v;
            h->gIgdg = Igd.d[0];
            h->gIgdd = -Igd.d[0];
        } else {
            h->Igcs = h->gIgcsg = h->gIgcsd = h->gIgcsb = 0.0;
            h->Igcd = h->gIgcdg = h->gIgcdd = h->gIgcdb = 0.0;
            h->Igs = h->gIgsg = h->gIgss = 0.0;
            h->Igd = h->gIgdg = h->gIgdd = 0.0;
        }
        if (m->igbmod) {
            // The accumulation part depends on gate and body alone and uses two-variable duals.
            // The drain derivative of Igb comes only from Voxdepinv in the inversion part.
            const Dgb gap = Vgs_eff_gb - Vbseff_gb;
            const Dgb Vauxa =
                SoftPlus((-Vgs_eff_gb + Vbseff_gb + h->vfbzb) * kc.invIgbTa, kc.igbTa);
            const Dgb Igbacc =
                kc.igbT11acc * gap * Vauxa *
                LimExp(kc.igbT12acc * (p->aigbacc + kc.igbAccAcb * Voxacc -
                                       kc.igbAccBc * Voxacc * Voxacc));
            const D Vauxi = SoftPlus((Voxdepinv - p->eigbinv) * kc.invIgbTi, kc.igbTi);
            const D Igbinv =
                Embed(kc.igbT11inv * gap) * Vauxi *
                LimExp(kc.igbT12inv * (p->aigbinv + kc.igbInvAcb * Voxdepinv -
                                       kc.igbInvBc * Voxdepinv * Voxdepinv));
            const D Igb = Embed(Igbacc) + Igbinv;
            h->Igb = Igb.v;
            h->gIgbg = Igb.d[kB4g];
            h->gIgbd = Igb.d[kB4d];
            h->gIgbb = Igb.d[kB4b];
        } else {
            h->Igb = h->gIgbg = h->gIgbd = h->gIgbs = h->gIgbb = 0.0;
        }

        // ---- Finger scaling and sums ------------------------------------------------
        Real cd = cdrain.v;
        // Everything in the list was formed for one finger. A new per-finger result has to be
        // added here, while quantities that already contain nf, such as gcrg and the charges, must
        // not be.
        if (h->nf != 1.0) {
            const Real k = h->nf;
            cd *= k;
            for (Real* f : {&h->gds, &h->gm, &h->gmbs, &h->IdovVds, &h->gbbs, &h->gbgs, &h->gbds,
                            &h->csub, &h->Igidl, &h->ggidld, &h->ggidlg, &h->ggidlb, &h->Igisl,
                            &h->ggisls, &h->ggislg, &h->ggislb, &h->Igcs, &h->gIgcsg,
                            &h->gIgcsd, &h->gIgcsb, &h->Igcd, &h->gIgcdg, &h->gIgcdd,
                            &h->gIgcdb, &h->Igs, &h->gIgsg, &h->gIgss, &h->Igd, &h->gIgdg,
                            &h->gIgdd, &h->Igb, &h->gIgbg, &h->gIgbd, &h->gIgbb})
                *f *= k;
        }
        // The remaining derivatives follow from the rule that the four terminal derivatives of a
        // current add up to zero. Formed after the scaling, they already contain the finger count.
        h->ggidls = -(h->ggidld + h->ggidlg + h->ggidlb);
        h->ggisld = -(h->ggisls + h->ggislg + h->ggislb);
        h->gIgbs = -(h->gIgbg + h->gIgbd + h->gIgbb);
        h->gIgcss = -(h->gIgcsg + h->gIgcsd + h->gIgcsb);
        h->gIgcds = -(h->gIgcdg + h->gIgcdd + h->gIgcdb);
        h->cd = cd;
        out->cdrain = cd;

        // ---- Inversion charge of the thermal-noise model ------------------------------
        // Only the noise analysis reads it: what it is made of is kept, the charge is formed
        // there (BSIM4inversionCharge).
        if (m->tnoimod == 0) {
            h->qinvAbulk0 = Abulk0.v;
            h->qinvCoxeff = Coxeff.v;
            h->qinvVds = Vds.v;
        }

        // ---- Intrinsic charges --------------------------------------------------------
        out->charges = false;
        // Contains the finger count, so charges and capacitances need no scaling of their own.
        const Real CoxWL = m->coxe * p->weffCV * p->leffCV * h->nf;
        // A request without charges, or a negative xpart, clears the capacitances so that none
        // from an earlier bias remain. This early exit also has to keep the evaluation, with gtau
        // already zero.
        if (!(charges && m->xpart >= 0.0)) {
            out->qgate = out->qbulk = out->qdrn = 0.0;
            h->cggb = h->cgsb = h->cgdb = 0.0;
            h->cdgb = h->cdsb = h->cddb = 0.0;
            h->cbgb = h->cbsb = h->cbdb = 0.0;
            h->csgb = h->csdb = h->cssb = h->cgbb = h->cdbb = h->cbbb = h->csbb = 0.0;
            h->cqgb = h->cqdb = h->cqsb = h->cqbb = 0.0;
            h->gtau = 0.0;
            KeepEvaluation(h, b, charges, gmin, out);
            return;
        }
        out->charges = true;
        D qgate, qbulk, qdrn;
        const int part = int(BSIM4partition(m->xpart));  // 0/100, 40/60, 50/50
        if (m->capmod == 0) {
            const D VbseffCV = Vbseff < 0.0 ? Vbs : EmbedB(p->phi - Phis_b);
            const Real Vfb = p->vfbcv;
            const D VthC = EmbedB(Vfb + p->phi + p->k1ox * sqrtPhis_b);
            const D VgstC = Vgs_eff - VthC;
            const D Arg1 = Vgs_eff - VbseffCV - Vfb;
            // Accumulation: the gate charge is not positive, the bulk mirrors it and the drain has
            // none. The depletion branch below starts from zero at Arg1 = 0, where T2 equals T1,
            // so the charge is continuous.
            if (Arg1 <= 0.0) {
                qgate = CoxWL * Arg1;
                qbulk = -qgate;
                qdrn = D(0.0);
            } else if (VgstC <= 0.0) {
                const Real T1 = 0.5 * p->k1ox;
                const D T2 = sqrt(T1 * T1 + Arg1);
                qgate = CoxWL * p->k1ox * (T2 - T1);
                qbulk = -qgate;
                qdrn = D(0.0);
            } else {
                const D AbulkCV = EmbedB(kb.AbulkCV);
                const D VdsatC = VgstC / AbulkCV;
                // In saturation the channel holds two thirds of CoxWL * VgstC, of which the drain
                // gets none, 40 percent or half.
                if (VdsatC <= Vds) {
                    qgate = CoxWL * (Vgs_eff - Vfb - p->phi - VdsatC / 3.0);
                    const D T2 = -(2.0 / 3.0) * CoxWL * VgstC;
                    qbulk = -(qgate + T2);
                    qdrn = part == 0 ? D(0.0) : part == 1 ? 0.4 * T2 : 0.5 * T2;
                } else {
                    const D Alphaz = VgstC / VdsatC;
                    // VdsatC exceeds Vds here, so T1 is positive. At Vds = VdsatC, T2 is 1/3 and
                    // T3 is VdsatC / 3, which makes the subtracted term VdsatC / 3 and meets the
                    // gate charge of the saturation branch.
                    const D T1 = 2.0 * VdsatC - Vds;
                    const D T2 = Vds / (3.0 * T1);
                    const D T3 = T2 * Vds;
                    const D T4 = 0.25 * CoxWL * Alphaz;
                    qgate = CoxWL * (Vgs_eff - Vfb - p->phi - 0.5 * (Vds - T3));
                    if (part == 0) {
                        const D T7 = 2.0 * Vds - T1 - 3.0 * T3;
                        const D T8 = T3 - T1 - 2.0 * Vds;
                        qdrn = T4 * T7;
                        qbulk = -(qgate + qdrn + T4 * T8);
                    } else if (part == 1) {
                        const D T6 = 8.0 * VdsatC * VdsatC - 6.0 * VdsatC * Vds + 1.2 * Vds * Vds;
                        const D T7 = Vds - T1 - (T2 / T1) * T6;
                        qdrn = T4 * T7;
                        qbulk = -(qgate - T4 * (2.0 * (T1 + T3)));
                    } else {
                        qdrn = -T4 * (T1 + T3);
                        qbulk = -(qgate + qdrn + qdrn);
                    }
                }
            }
        } else {
            // The flat-band and accumulation pieces are of the gate and body biases alone.
            const Dgb VbseffCV_gb = BodyOf(kb.VbseffCV);
            D VgsteffCV;
            if (m->cvchargemod == 0) {
                // The overdrive is formed anew for the charges with its own offset parameters. The
                // mode without cvchargemod uses a plain soft-plus; the other repeats the
                // construction of Vgsteff.
                const D T0 = Vtm * (n * p->noff);
                const D x = (Vgst - p->voffcv) / T0;
                if (x > kExpThreshold) VgsteffCV = Vgst - p->voffcv;
                else if (x < -kExpThreshold) VgsteffCV = T0 * kLogMin;
                else VgsteffCV = T0 * log(1.0 + exp(x));
            } else {
                const D x = p->mstarcv * Vgst / nVtm;
                D T10;
                if (x > kExpThreshold) T10 = p->mstarcv * Vgst;
                else if (x < -kExpThreshold) T10 = n * (Vtm * kLogMin);
                else T10 = nVtm * log(1.0 + exp(x));
                const D y = (p->voffcbncv - (1.0 - p->mstarcv) * Vgst) / nVtm;
                const D T9 = p->mstarcv + n * kc.coxeOvCdep0 * LimExp(y);
                VgsteffCV = T10 / T9;
            }
            const Real Vfb = h->vfbzb;
            const Dgb V3 = Vfb - Vgs_eff_gb + VbseffCV_gb - 0.02;
            const Dgb T0f = Vfb <= 0.0 ? sqrt(V3 * V3 - 0.08 * Vfb) : sqrt(V3 * V3 + 0.08 * Vfb);
            const Dgb Vfbeff = Vfb - 0.5 * (V3 + T0f);
            const D AbulkCV = EmbedB(kb.AbulkCV);
            const D VgFlat = Embed(Vgs_eff_gb - Vfbeff - VbseffCV_gb);
            auto qsub = [&](const D& cox, const D& VgstCV) {
                const D T3 = VgFlat - VgstCV;
                if (p->k1ox == 0.0) return D(0.0);
                const Real T0 = 0.5 * p->k1ox;
                // The straight line is the tangent of the root at T3 = 0, where the slope is 1 /
                // k1ox. It continues the depletion charge below zero without a kink and without a
                // negative radicand.
                const D T1 = T3 < 0.0 ? T0 + T3 / p->k1ox : sqrt(T0 * T0 + T3);
                return cox * p->k1ox * (T1 - T0);
            };
            // The channel charges of a gate overdrive Vg over a capacitance cox.
            auto channel = [&](const D& cox, const D& Vg, const D& Qac0, const D& Qsub0)
                               __attribute__((always_inline)) {
                const D VdsatCV = Vg / AbulkCV;
                const D VdseffCV = VdseffCVof(VdsatCV, Vds);
                // Writes qgate, qbulk and qdrn of the enclosing scope. At zero drain voltage T0 is
                // 0 and each partition gives the source half the channel charge. At VdseffCV = Vg
                // / AbulkCV, T0 is Vg and T1 is 6 Vg: the first partition then gives the source
                // 2/3 cox Vg, all of the channel, and the second 0.4 cox Vg, which is 60 percent
                // of it.
                const D T0 = AbulkCV * VdseffCV;
                const D T1 = 12.0 * (Vg - 0.5 * T0 + 1.0e-20);
                const D T3 = T0 * (VdseffCV / T1);
                qgate = cox * (Vg - 0.5 * VdseffCV + T3);
                qbulk = cox * (1.0 - AbulkCV) * (0.5 * VdseffCV - T3);
                D qsrc;
                if (part == 0) {
                    qsrc = -cox * (0.5 * Vg + 0.25 * T0 - T0 * T0 / (2.0 * T1));
                } else if (part == 1) {
                    const D T1p = T1 / 12.0;
                    qsrc = -(cox / (2.0 * T1p * T1p)) *
                           (Vg * (2.0 * T0 * T0 / 3.0 + Vg * (Vg - 4.0 * T0 / 3.0)) -
                            2.0 * T0 * T0 * T0 / 15.0);
                } else {
                    qsrc = -0.5 * (qgate + qbulk);
                }
                // Accumulation and depletion charge enter gate and bulk with opposite signs, so
                // their sum, and with it the drain charge, is not affected.
                qgate += Qac0 + Qsub0;
                qbulk -= Qac0 + Qsub0;
                qdrn = -(qgate + qbulk + qsrc);
            };
            if (m->capmod == 1) {
                const D Qac0 = Embed(CoxWL * (Vfbeff - Vfb));
                channel(D(CoxWL), VgsteffCV, Qac0, qsub(D(CoxWL), VgsteffCV));
            } else {
                // The charge layer in accumulation has an exponential thickness, bounded at both
                // ends of the exponent. The smooth minimum below then holds it under ldeb; it
                // would be zero only for a zero Tcen0, so the division by it is defined for a
                // positive ldeb.
                const Dgb tmp = (Vgs_eff_gb - VbseffCV_gb - Vfb) * kc.invTox1 * p->acde;
                Dgb Tcen0;
                if (tmp > -kExpThreshold && tmp < kExpThreshold) Tcen0 = p->ldeb * exp(tmp);
                else if (tmp <= -kExpThreshold) Tcen0 = Dgb(p->ldeb * kMinExp);
                else Tcen0 = Dgb(p->ldeb * kMaxExp);
                const Real LINK = 1.0e-3 * m->toxp;
                const Dgb V3c = p->ldeb - Tcen0 - LINK;
                Tcen0 = p->ldeb - 0.5 * (V3c + sqrt(V3c * V3c + 4.0 * LINK * p->ldeb));
                const Dgb Ccen0 = epssub / Tcen0;
                const Dgb Coxeff0 = m->coxp * Ccen0 / (m->coxp + Ccen0);
                const Dgb CoxWLcen0 = CoxWL * Coxeff0 * kc.invCoxe;
                const D Qac0 = Embed(CoxWLcen0 * (Vfbeff - Vfb));
                const D Qsub0 = qsub(Embed(CoxWLcen0), VgsteffCV);
                const Real T0d = p->k1ox <= 0.0 ? 0.5 * p->sqrtPhi : p->k1ox * p->sqrtPhi;
                const D T1d = 2.0 * T0d + VgsteffCV;
                const D DeltaPhi = Vtm * log(1.0 + T1d * VgsteffCV * kc.invDenomi);
                // The surface potential's growth is taken off the overdrive, and the root keeps
                // VgDP positive when little overdrive is left.
                const D T0v = VgsteffCV - DeltaPhi - 0.001;
                const D VgDP = 0.5 * (T0v + sqrt(T0v * T0v + 0.004 * VgsteffCV));
                const D T0c = (VgsteffCV + h->vtfbphi2) * kc.invTox2;
                const D tmpc = exp(0.7 * m->bdos * log(T0c));
                const D Tcen2 = m->ados * 1.9e-9 / (1.0 + tmpc);
                const D Ccen = epssub / Tcen2;
                const D Coxeff2 = m->coxp * Ccen / (m->coxp + Ccen);
                const D CoxWLcen = CoxWL * Coxeff2 * kc.invCoxe;
                channel(CoxWLcen, VgDP, Qac0, Qsub0);
            }
        }
        out->qgate = qgate.v;
        out->qbulk = qbulk.v;
        out->qdrn = qdrn.v;
        // Charges depend on voltage differences only, so the source derivative is minus the sum of
        // the other three. The source row then follows from the four charges adding up to zero,
        // and the body column from each row adding up to zero.
        auto S = [](const D& q) { return -(q.d[kB4g] + q.d[kB4d] + q.d[kB4b]); };
        h->cggb = qgate.d[kB4g];
        h->cgdb = qgate.d[kB4d];
        h->cgsb = S(qgate);
        h->cbgb = qbulk.d[kB4g];
        h->cbdb = qbulk.d[kB4d];
        h->cbsb = S(qbulk);
        h->cdgb = qdrn.d[kB4g];
        h->cddb = qdrn.d[kB4d];
        h->cdsb = S(qdrn);
        h->csgb = -(h->cggb + h->cdgb + h->cbgb);
        h->csdb = -(h->cgdb + h->cddb + h->cbdb);
        h->cssb = -(h->cgsb + h->cdsb + h->cbsb);
        h->cgbb = -(h->cgdb + h->cggb + h->cgsb);
        h->cdbb = -(h->cddb + h->cdgb + h->cdsb);
        h->cbbb = -(h->cbgb + h->cbdb + h->cbsb);
        h->csbb = -(h->cgbb + h->cdbb + h->cbbb);
        h->qgate = qgate.v;
        h->qbulk = qbulk.v;
        h->qdrn = qdrn.v;
        h->qsrc = -(qgate.v + qbulk.v + qdrn.v);
        if (h->trnqsmod || h->acnqsmod) {
            // The channel charge is minus the sum of gate and bulk charge, and its derivatives
            // follow the same rule.
            h->qchqs = -(qbulk.v + qgate.v);
            h->cqgb = -(h->cggb + h->cbgb);
            h->cqdb = -(h->cgdb + h->cbdb);
            h->cqsb = -(h->cgsb + h->cbsb);
            h->cqbb = -(h->cqgb + h->cqdb + h->cqsb);
            // Uses the gcrg formed earlier in this evaluation; that block runs under the same two
            // flags, and so it must come before this line.
            h->gtau = h->gcrg / CoxWL * 1.0e-9;
            if (h->acnqsmod) h->taunet = CoxWL / h->gcrg;
        }
    }
    // Comes after gtau is set, because a later hit restores the copy made here.
    KeepEvaluation(h, b, charges, gmin, out);
}

#if CORVENA_AVX2_FORMS
[[gnu::target("avx2")]] void EvaluateAvx2(const sBSIM4model* m, sBSIM4instance* h,
                                          const sCKTcircuit* ckt, const sB4bias& b, bool charges,
                                          sB4evalOut* out) {
    // Evaluate is forced inline, so its body is compiled here under the AVX2 target. As an
    // ordinary call it would keep the baseline instruction set.
    Evaluate(m, h, ckt, b, charges, out);
}
#endif

}  // namespace

void BSIM4evaluateBaseline(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt,
                           const sB4bias& b, bool charges, sB4evalOut* out) {
    Evaluate(m, h, ckt, b, charges, out);
}

void BSIM4evaluate(const sBSIM4model* m, sBSIM4instance* h, const sCKTcircuit* ckt,
                   const sB4bias& b, bool charges, sB4evalOut* out) {
#if CORVENA_AVX2_FORMS
    // The AVX2 form may run only where the processor supports it, so the choice is made at run
    // time. Both paths share one body and one set of kept values.
    if (DualAvx2Form()) {
        EvaluateAvx2(m, h, ckt, b, charges, out);
        return;
    }
#endif
    BSIM4evaluateBaseline(m, h, ckt, b, charges, out);
}

}  // namespace SPICE_NS
