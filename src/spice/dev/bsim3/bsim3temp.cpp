// The temperature pass of the BSIM3 family: the model's temperature quantities, the binned
// size-dependent records (one per distinct drawn length and width, checked once each) and
// every instance's series conductances, overlap capacitances and junction-current limits.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/bsim3/bsim3eval.h"
#include "foundation/miscutil.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>

namespace SPICE_NS {

namespace {

constexpr Real kKboQ = 8.617087e-5;
// This is a constant in its own right and only close to kKboQ * 300.15, which is 0.0258642.
// Deriving one from the other would shift vcrit slightly.
constexpr Real kVt0 = 0.025864952917090102;
constexpr Real kEpsRatio = 3.000000289592089;  // silicon over oxide permittivity
// This is e to the power -34, the exponential at the threshold used in ShortChannel, so the floor
// meets the curve there without a visible step.
constexpr Real kMinExp = 1.713908431e-15;

// The floor of the short-channel factor e^x (1 + 2 e^x) below the exponent threshold. The
// double build holds it as the double constant, the extended one forms it in its own type.
Real ThetaFloor() {
    if constexpr (Build::kExtended) return kMinExp * (1.0 + 2.0 * kMinExp);
    return 1.7139084310000058e-15;
}
// Evaluates e^x (1 + 2 e^x) for the negative exponents of the threshold corrections. For x=-1 the
// result is 0.3679 * 1.7358, about 0.639. At or below -34 the fixed floor is returned, so the
// factor does not underflow to zero for long devices.
Real ShortChannel(Real x) {
    if (x > -34.0) {
        const Real e = std::exp(x);
        return e * (1.0 + 2.0 * e);
    }
    return ThetaFloor();
}

// Values of one model at one temperature that BuildSizeRecord needs but the model does not keep: T
// / Tnom, T - Tnom, and the thermal voltage and intrinsic density, both at the nominal
// temperature.
struct sTempCtx {
    Real ratio, delTemp, vtm0, ni;
};

// Computes the quantities that depend on temperature but not on size, and clears the list of size
// records. It divides by both temperatures and takes their logarithm, so BSIM3temp screens them
// beforehand.
sTempCtx ModelTemperature(sBSIM3model* m, const sCKTcircuit* ckt) {
    // The floor is written back to the model parameter itself, so the message appears once and
    // later passes start from 0.1.
    auto floorPb = [](Real& pb, const char* message) {
        if (pb < 0.1) {
            pb = 0.1;
            QuietSpiceLog("%s", message);
        }
    };
    floorPb(m->pb, "Given pb is less than 0.1. Pb is set to 0.1.\n");
    floorPb(m->pbsw, "Given pbsw is less than 0.1. Pbsw is set to 0.1.\n");
    floorPb(m->pbswg, "Given pbswg is less than 0.1. Pbswg is set to 0.1.\n");
    // Records are looked up by length and width alone, so ones built for an earlier temperature
    // must be dropped here or they would be found again. Their memory is already registered with
    // AddTrash.
    m->sizeParams = nullptr;

    const Real T = ckt->CKTtemp, Tnom = m->tnom;
    sTempCtx c;
    c.ratio = T / Tnom;
    m->vcrit = kVt0 * std::log(kVt0 / (ckt->CKTzcrit * 1.0e-14));
    m->factor1 = std::sqrt(kEpsRatio * m->tox);
    c.vtm0 = kKboQ * Tnom;
    // The band gap in electronvolts at the nominal temperature, about 1.115 at 300.15 K. The
    // exponent in the next statement is then almost zero and the density comes out near 1.45e10
    // per cubic centimetre.
    const Real Eg0 = 1.16 - 7.02e-4 * Tnom * Tnom / (Tnom + 1108.0);
    c.ni = 1.45e10 * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) *
           std::exp(21.5565981 - Eg0 / (2.0 * c.vtm0));
    m->vtm = kKboQ * T;
    // At equal temperatures the exponent would be zero and the factor one, so this branch only
    // saves work and rounding. Both saturation densities share the factor T1.
    if (T != Tnom) {
        const Real Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
        const Real T0 = Eg0 / c.vtm0 - Eg / m->vtm + m->xti * std::log(T / Tnom);
        const Real T1 = std::exp(T0 / m->nj);
        m->jctTempSatCurDensity = m->js * T1;
        m->jctSidewallTempSatCurDensity = m->jsw * T1;
    } else {
        m->jctTempSatCurDensity = m->js;
        m->jctSidewallTempSatCurDensity = m->jsw;
    }
    if (m->jctTempSatCurDensity < 0.0) m->jctTempSatCurDensity = 0.0;
    if (m->jctSidewallTempSatCurDensity < 0.0) m->jctSidewallTempSatCurDensity = 0.0;

    c.delTemp = T - Tnom;
    // Scales a junction capacitance linearly with temperature. A coefficient of 1e-3 and a rise of
    // 50 K give the factor 1.05; a coefficient of -0.02 and a rise of 60 K give T0 = -1.2, and a
    // positive capacitance is then set to zero instead of changing sign.
    auto cap = [&](Real coeff, Real param, Real& field, const char* message) {
        const Real T0 = coeff * c.delTemp;
        if (T0 >= -1.0) {
            field = param * (1.0 + T0);
        } else if (param > 0.0) {
            field = 0.0;
            QuietSpiceLog("%s", message);
        }
    };
    cap(m->tcj, m->cj, m->unitAreaTempJctCap,
        "Temperature effect has caused cj to be negative. Cj is clamped to zero.\n");
    cap(m->tcjsw, m->cjsw, m->unitLengthSidewallTempJctCap,
        "Temperature effect has caused cjsw to be negative. Cjsw is clamped to zero.\n");
    cap(m->tcjswg, m->cjswg, m->unitLengthGateSidewallTempJctCap,
        "Temperature effect has caused cjswg to be negative. Cjswg is clamped to zero.\n");
    // The potentials fall linearly with temperature: pb=1 and tpb=1e-3 at a rise of 100 K give
    // 0.9. The floor of 0.01 keeps them positive, and the given parameter is not changed.
    m->phiB = m->pb - m->tpb * c.delTemp;
    if (m->phiB < 0.01) {
        m->phiB = 0.01;
        QuietSpiceLog("Temperature effect has caused pb to be less than 0.01. Pb is clamped to 0.01.\n");
    }
    m->phiBSW = m->pbsw - m->tpbsw * c.delTemp;
    if (m->phiBSW <= 0.01) {
        m->phiBSW = 0.01;
        QuietSpiceLog("Temperature effect has caused pbsw to be less than 0.01. Pbsw is clamped to 0.01.\n");
    }
    m->phiBSWG = m->pbswg - m->tpbswg * c.delTemp;
    if (m->phiBSWG <= 0.01) {
        m->phiBSWG = 0.01;
        QuietSpiceLog("Temperature effect has caused pbswg to be less than 0.01. Pbswg is clamped to 0.01.\n");
    }
    return c;
}

// Geometry, binning and temperature of a new record; the check; its derived quantities.
void BuildSizeRecord(sBSIM3model* m, sBSIM3instance* h, sBSIM3sizeParam* p, const sTempCtx& c,
                     sCKTcircuit* ckt) {
    const Real L = h->l, W = h->w;
    const Real Ln = std::pow(L, m->lln), Wn = std::pow(W, m->lwn);
    // The reductions apply to each side, which is why they are subtracted twice below. With
    // lint=1e-8 and no other terms, a drawn length of 1e-6 becomes 9.8e-7. Length terms use the
    // exponents lln and lwn, width terms wln and wwn.
    p->dl = m->lint + m->ll / Ln + m->lw / Wn + m->lwl / (Ln * Wn);
    p->dlc = m->dlc + m->llc / Ln + m->lwc / Wn + m->lwlc / (Ln * Wn);
    const Real Lw = std::pow(L, m->wln), Ww = std::pow(W, m->wwn);
    p->dw = m->wint + m->wl / Lw + m->ww / Ww + m->wwl / (Lw * Ww);
    p->dwc = m->dwc + m->wlc / Lw + m->wwc / Ww + m->wwlc / (Lw * Ww);

    auto fatal = [&](const char* what) {
        SpiceError("BSIM3: mosfet %s, model %s: %s", Cap(h->GENname), m->GENmodName, what);
    };
    // A size that is not positive makes the reductions 0/0 for zero coefficients, so a
    // size that is not a positive number (NaN included) fails the test.
    p->leff = L - 2.0 * p->dl;
    if (!(p->leff > 0.0)) fatal("Effective channel length <= 0");
    p->weff = W - 2.0 * p->dw;
    if (!(p->weff > 0.0)) fatal("Effective channel width <= 0");
    p->leffCV = L - 2.0 * p->dlc;
    if (!(p->leffCV > 0.0)) fatal("Effective channel length for C-V <= 0");
    p->weffCV = W - 2.0 * p->dwc;
    if (!(p->weffCV > 0.0)) fatal("Effective channel width for C-V <= 0");

    Real invL, invW, invLW;
    // With binunit 1 the binning coefficients are taken per micrometre, so at leff=1e-6 invL is 1
    // and an l coefficient adds its own value. Otherwise they are per metre and invL would be 1e6.
    if (m->binunit == 1) {
        invL = 1.0e-6 / p->leff;
        invW = 1.0e-6 / p->weff;
        invLW = 1.0e-12 / (p->leff * p->weff);
    } else {
        invL = 1.0 / p->leff;
        invW = 1.0 / p->weff;
        invLW = 1.0 / (p->leff * p->weff);
    }
// Fills each binned field of the record from the base value and its l, w and p terms. The code
// below must read such parameters from p, not from m, or it would lose the size dependence.
#define B3_BIN(n, id) p->n = m->n + m->l##n * invL + m->w##n * invW + m->p##n * invLW;
    B3_BINNED(B3_BIN)
#undef B3_BIN

    p->abulkCVfactor = 1.0 + std::pow(p->clc / p->leffCV, p->cle);
    const Real T0 = c.ratio - 1.0;
    p->ua = p->ua + p->ua1 * T0;
    p->ub = p->ub + p->ub1 * T0;
    p->uc = p->uc + p->uc1 * T0;
    // A mobility above 1 is taken as cm^2/Vs and converted to m^2/Vs, so 670 becomes 0.067. The
    // test is made on the binned value, before the temperature factor is applied.
    if (p->u0 > 1.0) p->u0 = p->u0 / 1.0e4;
    p->u0temp = p->u0 * std::pow(c.ratio, p->ute);
    p->vsattemp = p->vsat - p->at * T0;
    // The effective width is expressed in micrometres before the power is taken: 500 at the
    // nominal temperature with a width of 2 um and wr=1 gives 250.
    p->rds0 = (p->rdsw + p->prt * T0) / std::pow(p->weff * 1.0e6, p->wr);

    // The check runs once the binned values and the first temperature adjustments are in place,
    // but before the logarithms, roots and divisions below use them. It receives the instance and
    // not the record, so h->sizeParam must already point at p.
    if (BSIM3checkModel(m, h, ckt))
        SpiceError("Fatal error(s) detected during BSIM3V3.2 parameter checking for %s in model %s",
                   Cap(h->GENname), m->GENmodName);

    p->cgdo = (m->cgdo + p->cf) * p->weffCV;
    p->cgso = (m->cgso + p->cf) * p->weffCV;
    p->cgbo = m->cgbo * p->leffCV;
    p->tconst = p->u0temp * p->elm / (m->cox * p->weffCV * p->leffCV * p->leffCV * p->leffCV);
    // Inverts the gamma1 formula further down: gamma1=0.6 and cox=2.302e-3 give a doping of about
    // 5.76e16. It has to happen before phi and the other quantities that depend on nch.
    if (!m->given(B3M_nch) && m->given(B3M_gamma1)) {
        const Real T = p->gamma1 * m->cox;
        p->nch = 3.021e22 * T * T;
    }
    // Twice the Fermi potential at the nominal temperature. A doping of 1.7e17 and a density of
    // 1.45e10 give about 0.842 V.
    p->phi = 2.0 * c.vtm0 * std::log(p->nch / c.ni);
    p->sqrtPhi = std::sqrt(p->phi);
    p->phis3 = p->sqrtPhi * p->phi;
    p->xdep0 = std::sqrt(2.07188e-10 / (1.60219e-19 * p->nch * 1.0e6)) * p->sqrtPhi;
    p->sqrtXdep0 = std::sqrt(p->xdep0);
    p->litl = std::sqrt(3.0 * p->xj * m->tox);
    p->vbi = c.vtm0 * std::log(1.0e20 * p->nch / (c.ni * c.ni));
    p->cdep0 = std::sqrt(1.6597727085999998e-29 * p->nch * 1.0e6 / 2.0 / p->phi);
    p->ldeb = std::sqrt(1.03594e-10 * c.vtm0 / (1.60219e-19 * p->nch * 1.0e6)) / 3.0;
    // The doping scales the parameter by a fourth root, so nch=3.2e17, sixteen times the
    // reference, halves it. From here on the record's value differs from the binned one.
    p->acde = p->acde * std::pow(p->nch / 2.0e16, -0.25);

    // There are two ways to describe the body effect. If k1 or k2 is on the card, the pair is used
    // directly, with a fixed value for a missing partner, and the doping inputs are only warned
    // about. Otherwise both are derived from vbx, vbm, gamma1 and gamma2.
    if (m->given(B3M_k1) || m->given(B3M_k2)) {
        if (!m->given(B3M_k1)) {
            QuietSpiceLog("Warning: k1 should be specified with k2.\n");
            p->k1 = 0.53;
        }
        if (!m->given(B3M_k2)) {
            QuietSpiceLog("Warning: k2 should be specified with k1.\n");
            p->k2 = -0.0186;
        }
        if (m->given(B3M_nsub)) QuietSpiceLog("Warning: nsub is ignored because k1 or k2 is given.\n");
        if (m->given(B3M_xt)) QuietSpiceLog("Warning: xt is ignored because k1 or k2 is given.\n");
        if (m->given(B3M_vbx)) QuietSpiceLog("Warning: vbx is ignored because k1 or k2 is given.\n");
        if (m->given(B3M_gamma1)) QuietSpiceLog("Warning: gamma1 is ignored because k1 or k2 is given.\n");
        if (m->given(B3M_gamma2)) QuietSpiceLog("Warning: gamma2 is ignored because k1 or k2 is given.\n");
    } else {
        if (!m->given(B3M_vbx)) p->vbx = p->phi - 7.7348e-4 * p->nch * p->xt * p->xt;
        // Body voltages are accepted with either sign and made negative, so 3.0 counts as -3.0.
        // The square roots of phi minus these voltages below depend on it.
        if (p->vbx > 0.0) p->vbx = -p->vbx;
        if (p->vbm > 0.0) p->vbm = -p->vbm;
        if (!m->given(B3M_gamma1)) p->gamma1 = 5.753e-12 * std::sqrt(p->nch) / m->cox;
        if (!m->given(B3M_gamma2)) p->gamma2 = 5.753e-12 * std::sqrt(p->nsub) / m->cox;
        // The difference of the two gammas drives k2. If they are equal, A is zero, k2 vanishes
        // and k1 is simply gamma2.
        const Real A = p->gamma1 - p->gamma2;
        const Real B = std::sqrt(p->phi - p->vbx) - p->sqrtPhi;
        const Real C = std::sqrt(p->phi * (p->phi - p->vbm)) - p->phi;
        p->k2 = A * B / (2.0 * C + p->vbm);
        p->k1 = p->gamma2 - 2.0 * p->k2 * std::sqrt(p->phi - p->vbm);
    }
    // With a negative k2 the body-bias limit is computed and held between -30 and -3. For k1=0.53,
    // k2=-0.0186 and phi=0.842 it comes to about -182 and is held at -30.
    if (p->k2 < 0.0) {
        const Real T = 0.5 * p->k1 / p->k2;
        p->vbsc = 0.9 * (p->phi - T * T);
        if (p->vbsc > -3.0) p->vbsc = -3.0;
        else if (p->vbsc < -30.0) p->vbsc = -30.0;
    } else {
        p->vbsc = -30.0;
    }
    // After this line the limit is never above vbm, even if vbm lies below the range just applied.
    if (p->vbsc > p->vbm) p->vbsc = p->vbm;

    const Real type = m->type;
    if (!m->given(B3M_vfb))
        p->vfb = m->given(B3M_vth0) ? type * p->vth0 - p->phi - p->k1 * p->sqrtPhi : -1.0;
    // Comes after vfb because it reads it, and only one of the two is derived from the other when
    // either is given. For vth0=0.7, phi=0.842 and k1=0.53 the line above yields vfb of about
    // -0.628. The type factor lets p-channel devices share the formulas.
    if (!m->given(B3M_vth0)) p->vth0 = type * (p->vfb + p->phi + p->k1 * p->sqrtPhi);
    p->k1ox = p->k1 * m->tox / m->toxm;
    p->k2ox = p->k2 * m->tox / m->toxm;

    const Real X0 = std::sqrt(kEpsRatio * m->tox * p->xdep0);
    // The same form e + 2 e^2 as in ShortChannel, but without its floor, so it can reach zero for
    // very long devices.
    Real E = std::exp(-0.5 * p->dsub * p->leff / X0);
    p->theta0vb0 = E + 2.0 * E * E;
    E = std::exp(-0.5 * p->drout * p->leff / X0);
    p->thetaRout = p->pdiblc1 * (E + 2.0 * E * E) + p->pdiblc2;

    // Mathematically the same length as X0, but built as a product of two roots, so the last
    // digits may differ. Replacing one by the other can change results slightly.
    const Real tmp2 = m->factor1 * std::sqrt(p->xdep0);
    const Real tmp1 = p->vbi - p->phi;
    const Real T2 = p->dvt0w * ShortChannel(-0.5 * p->dvt1w * p->weff * p->leff / tmp2) * tmp1;
    const Real T3 = p->dvt0 * ShortChannel(-0.5 * p->dvt1 * p->leff / tmp2) * tmp1;
    // The double build takes the charge thickness tox - dtoxcv here, the extended build tox.
    const Real toxT4 = Build::kExtended ? m->tox : m->tox - m->dtoxcv;
    const Real T4 = toxT4 * p->phi / (p->weff + p->w0);
    const Real T5 = p->k1ox * (std::sqrt(1.0 + p->nlx / p->leff) - 1.0) * p->sqrtPhi +
                    (p->kt1 + p->kt1l / p->leff) * (c.ratio - 1.0);
    // The flat-band voltage at zero bias, found by taking the size and temperature corrections,
    // phi and the body term from the threshold. If the corrections are zero and vth0 was derived
    // from vfb, the result is vfb again.
    p->vfbzb = type * p->vth0 - T2 - T3 + p->k3 * T4 + T5 - p->phi - p->k1 * p->sqrtPhi;
}

}  // namespace

// Runs after BSIM3setup and again whenever the temperature changes. For each model it computes the
// shared quantities, then gives each instance a size record, and finally the values that depend on
// the instance's own areas, perimeters and squares.
void BSIM3temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel)) {
        // The temperature equations divide by the temperature and take its logarithm.
        if (!(ckt->CKTtemp > 0.0) && m->GENinstances)
            SpiceFatal("%s: temp=%g C is at or below absolute zero (BSIM3 model %s)",
                       Cap(m->GENinstances->GENname), double(ckt->CKTtemp - 273.15),
                       m->GENmodName);
        // A refused model is skipped before anything divides by its nominal temperature, and its
        // instances get no size record in this pass.
        if (DEVrefuseNominalAbsoluteZero("BSIM3", m->GENmodName, m->tnom)) continue;
        const sTempCtx c = ModelTemperature(m, ckt);
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            sBSIM3sizeParam* found = nullptr;
            sBSIM3sizeParam* last = nullptr;
            // Sizes are matched by exact equality of the drawn length and width, so devices share
            // a record only if both numbers are identical. The walk also remembers the tail, where
            // a new record is appended.
            for (sBSIM3sizeParam* p = m->sizeParams; p; p = p->next) {
                last = p;
                if (p->length == h->l && p->width == h->w) {
                    found = p;
                    break;
                }
            }
            if (!found) {
                auto* p = static_cast<sBSIM3sizeParam*>(tmalloc(sizeof(sBSIM3sizeParam)));
                AddTrash(p);
                p->next = nullptr;
                if (last) last->next = p;
                else m->sizeParams = p;
                // The instance is linked before the record is built, because the parameter check
                // inside BuildSizeRecord works from the instance.
                h->sizeParam = p;
                p->width = h->w;
                p->length = h->l;
                BuildSizeRecord(m, h, p, c, ckt);
            } else {
                h->sizeParam = found;
            }
            const sBSIM3sizeParam* p = h->sizeParam;

            // The sheet resistance times the squares wins if positive, otherwise the fixed
            // resistance is used: rsh=10 and 2 squares give 0.05 S. With neither, the conductance
            // is 0, which fits the merged nodes from BSIM3setup.
            auto conductance = [](Real squares, Real rsh, Real r) {
                Real x = rsh * squares;
                if (!(x > 0.0)) x = r;
                return x > 0.0 ? 1.0 / x : 0.0;
            };
            h->drainConductance = conductance(h->nrd, m->rsh, m->rd);
            h->sourceConductance = conductance(h->nrs, m->rsh, m->rs);
            h->cgso = p->cgso;
            h->cgdo = p->cgdo;

            const Real Nvtm = m->vtm * m->nj;
            // Finds the junction voltage at which the diode current reaches ijth, and the
            // exponential term there. For Isat=1e-14, ijth=0.1 and Nvtm=0.02586 the voltage is
            // about 0.774 and the term about 0.1. If Isat or ijth is not positive, both outputs
            // keep their previous values.
            auto limit = [&](Real area, Real perim, Real& vjm, Real& isEvjm) {
                // A junction without area and perimeter still gets a small saturation current, so
                // the logarithm below has a finite argument.
                const Real Isat = (area <= 0.0 && perim <= 0.0)
                                      ? 1.0e-14
                                      : area * m->jctTempSatCurDensity +
                                            perim * m->jctSidewallTempSatCurDensity;
                if (Isat > 0.0 && m->ijth > 0.0) {
                    vjm = Nvtm * std::log(m->ijth / Isat + 1.0);
                    isEvjm = Isat * std::exp(vjm / Nvtm);
                }
            };
            limit(h->as, h->ps, h->vjsm, h->isEvjsm);
            limit(h->ad, h->pd, h->vjdm, h->isEvjdm);
            // The valid flags here and after the next call are cleared because stored results
            // belong to the previous temperature and must be computed again.
            h->junctionChargeFactors[0].valid = h->junctionChargeFactors[1].valid = false;
            BSIM3evalConstants(m, h, ckt);
            h->keptBody.valid = false;
            h->keptJunction[0].valid = h->keptJunction[1].valid = false;
        }
    }
}

}  // namespace SPICE_NS
