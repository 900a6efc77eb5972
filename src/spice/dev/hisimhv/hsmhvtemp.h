// The temperature-dependent values of one HiSIM-HV instance over any scalar: Real in the
// temperature pass, a dual number of the device temperature in the self-heating evaluation.
#pragma once

#include "spice/precision.h"

#include "spice/dev/hisimhv/hsmhvdefs.h"

#include <cmath>

namespace SPICE_NS {

namespace hsmhv {

constexpr Real kQ = 1.6021918e-19;   // elementary charge
constexpr Real kBoltz = 1.3806226e-23;
constexpr Real kEpsSi = 1.034943e-10;
constexpr Real kE34 = 583461742500000.0;  // the cap of the exponential size terms

// Smooth lower and upper bounds: near max(v, a) and min(v, a) with a rounding width d.
template <class S>
S SmoothLower(const S& v, Real a, Real d) {
    using std::sqrt;
    const S u = (v - a) - d;
    return a + (u + sqrt(u * u + 4.0 * d * a)) / 2.0;
}
template <class S>
S SmoothUpper(const S& v, Real a, Real d) {
    using std::sqrt;
    const S u = (a - v) - d;
    return a - (u + sqrt(u * u + 4.0 * d * a)) / 2.0;
}

// The overlap (Vds-dependent) resistance of one side: overlap length lov, drift factor a.
template <class S>
S OverlapResistance(const sHSMHVmodel* m, const sHSMHVinstance* h, Real lov, Real a,
                    const S& dT, const S& dT2) {
    using std::sqrt;
    const Real& rdvd = h->bin.rdvd;
    const Real B = a * h->rdvdSize;
    const Real k = -m->rdov11 / (m->rdov12 + 1e-50);
    const Real s = B * (m->rdov11 + 1.0);
    const Real ra = SmoothLower(((lov * k * 1e6 + 1.0) + m->rdov11) * B, B, 0.01);
    const Real rb = SmoothUpper(ra, s, 5e-5);
    const Real w = (1.0 - h->bin.rdov13) * lov * 1e6 * B + rb - 5e-5;
    const Real g = w > 0.0 ? w : 0.0;
    const S F = g * ((rdvd + m->mks.rdvdtemp1 * dT) + m->mks.rdvdtemp2 * dT2);
    return SmoothLower(F, 0.005 * rdvd, 0.01 * rdvd);
}

// The drift-region length factor of one side.
inline Real DriftFactor(const sHSMHVmodel* m, const sHSMHVinstance* h, Real ldrift1,
                        Real ldrift2) {
    return (ldrift2 * m->rdslp2 * 1e6 + m->rdict2) * (ldrift1 * h->bin.rdslp1 * 1e6 + h->bin.rdict1);
}

// The temperatures at which four groups of temperature coefficients are taken: the device
// temperature or the ambient one (self-heating with the cotemp selector).
template <class S>
struct sHSMHVtempGroups {
    S velocity;    // vmaxt1, vmaxt2, ninvdt1, ninvdt2
    S resistance;  // rdtemp1, rdtemp2
    S overlap;     // rdvdtemp1, rdvdtemp2
    S thermal;     // rthtemp1, rthtemp2, prattemp1, prattemp2
};

// The values at device temperature T (kelvin), each coefficient group at its own temperature.
template <class S>
void TempValues(const sHSMHVmodel* m, const sHSMHVinstance* h, const S& T,
                const sHSMHVtempGroups<S>& groups, sHSMHVtempVals<S>& t) {
    using std::exp;
    using std::log;
    using std::pow;
    using std::sqrt;
    const sHSMHVbinned& b = h->bin;
    const Real Tnom = m->tnomK;
    const S dT = T - Tnom;
    const S dT2 = T * T - Tnom * Tnom;
    const S tr = T / Tnom;
    auto diff = [Tnom](const S& x, S& d1, S& d2) {
        d1 = x - Tnom;
        d2 = x * x - Tnom * Tnom;
    };
    S dTv, dT2v, dTr, dT2r, dTo, dT2o, dTt, dT2t;
    diff(groups.velocity, dTv, dT2v);
    diff(groups.resistance, dTr, dT2r);
    diff(groups.overlap, dTo, dT2o);
    diff(groups.thermal, dTt, dT2t);

    t.eg = (h->egTnom - b.bgtmp1 * dT) - b.bgtmp2 * dT2;
    t.sqrtEg = sqrt(t.eg);
    const S invT = 1.0 / T;
    const S x = ((m->egig + h->egTnom) + (invT - 1.0 / Tnom) * m->igtemp2) +
                (invT * invT - 1.0 / (Tnom * Tnom)) * m->igtemp3;
    t.egigT = sqrt(x);
    t.egigT32 = x * t.egigT;

    t.beta = kQ / (kBoltz * T);
    t.invBeta = 1.0 / t.beta;
    t.beta2 = t.beta * t.beta;
    t.betaTnom = S(kQ / (kBoltz * Tnom));
    const Real betaTnom = kQ / (kBoltz * Tnom);
    t.ni = 1.04e16 * pow(tr, 1.5) * exp(h->egTnom * betaTnom / 2.0 - t.eg * t.beta / 2.0);

    t.mueTemp = pow(tr, b.muetmp) / h->muephSize;
    t.mueTempPh0 = t.mueTemp * m->mueph0;
    t.pocketLogBeta = h->pocketLog / t.beta;

    t.vmaxT = (1.0 + m->vmaxt1 * dTv + m->vmaxt2 * dT2v) * h->vmaxSize * b.vmax /
              (1.8 + 0.4 * tr + 0.1 * tr * tr - b.vtmp * (1.0 - tr));
    t.ninvdT = (1.0 + m->ninvdt1 * dTv + m->ninvdt2 * dT2v) * h->ninvdSize;
    t.rthEff = (b.rth0 + m->rthtemp1 * dTt + m->rthtemp2 * dT2t) * h->rthScale;

    // Power ratio: above 0.05 clipped at 0, then smoothly kept below 1.
    const S p = b.powrat + m->prattemp1 * dTt + m->prattemp2 * dT2t;
    const S x5 = p - 0.05;
    const S a = x5 > 0.0 ? x5 : S(0.0);
    const S y = 0.95 - a;
    t.powratEff = 1.0 - (sqrt(y * y + 0.2) + y) / 2.0;

    t.pb2 = (2.0 / t.beta) * log(h->nsubEff / t.ni);
    t.depFactor = S(std::sqrt(1291908996.1638799 / h->nsubEff));
    t.depFactorP = S(std::sqrt(1291908996.1638799 / b.nsubp));
    t.cnst0 = sqrt(h->nsubEff * 3.3163543761348e-29 / t.beta);
    const S r = t.ni / h->nsubEff;
    t.cnst1 = r * r;

    auto overlap = [&](Real n, S& dep, S& lg) {
        if (n == 0.0) return;
        dep = std::sqrt(n / h->nsubEff) * t.cnst0;
        const S z = dep * m->tox / h->epsGate;
        const S nr = n / t.ni;
        lg = log(100.0 * nr * nr / (z * z)) / (t.beta + 0.2);
    };
    overlap(b.nover, t.noverDep, t.noverLog);
    overlap(b.novers, t.noversDep, t.noversLog);

    // Drain and source resistances.
    const Real ad = DriftFactor(m, h, h->ldrift1, h->ldrift2);
    const Real as = DriftFactor(m, h, h->ldrift1s, h->ldrift2s);
    auto series = [&](Real r0, Real af) {
        if (!(r0 > 0.0)) return S(0.0);
        const S R = af * h->rdsSize * ((r0 + m->mks.rdtemp1 * dTr) + m->mks.rdtemp2 * dT2r);
        return SmoothLower(R, 0.005 * r0, 0.01 * r0);
    };
    t.rd0 = series(b.rd, ad);
    t.rs0 = series(b.rs, as);
    if (b.rdvd > 0.0) {
        t.rdOvl = OverlapResistance(m, h, h->loverld, ad, dTo, dT2o);
        t.rsOvl = OverlapResistance(m, h, h->lovers, as, dTo, dT2o);
    } else {
        t.rdOvl = t.rsOvl = S(0.0);
    }

    // Junctions.
    const S x0 = h->egTnom * betaTnom - t.eg * t.beta;
    const S g = log(tr);
    const S e1 = m->xti * g + x0, e2 = m->xti2 * g + x0;
    const S js = b.js0 * exp(e1 / b.nj), jssw = b.js0sw * exp(e1 / m->njsw);
    const S js2 = b.js0 * exp(e2 / b.nj), jssw2 = b.js0sw * exp(e2 / m->njsw);
    t.isbdBot = h->pd * jssw + h->ad * js;
    t.isbdBot2 = h->pd * jssw2 + h->ad * js2;
    t.isbsBot = h->ps * jssw + h->as * js;
    t.isbsBot2 = h->ps * jssw2 + h->as * js2;
    const S nvtm = b.nj / t.beta;
    const S v = tr * tr * b.vdiffj;
    t.vbdLog = nvtm * log(v / (t.isbdBot + 1e-50) + 1.0);
    t.vbsLog = nvtm * log(v / (t.isbsBot + 1e-50) + 1.0);
    t.ctempFactor = exp((tr - 1.0) * m->ctemp);
    t.invNvtm = 1.0 / nvtm;
    t.expVbd = exp(t.vbdLog * t.invNvtm);
    t.expVbs = exp(t.vbsLog * t.invNvtm);

    t.stiCnstT = sqrt(t.invBeta) * h->stiCnst;
    t.stiCnstT2 = t.stiCnstT * t.stiCnstT;
    t.stiNi2 = h->stiInvN2 * t.ni * t.ni;
}

// Every group at the one temperature.
template <class S>
void TempValues(const sHSMHVmodel* m, const sHSMHVinstance* h, const S& T,
                sHSMHVtempVals<S>& t) {
    TempValues(m, h, T, sHSMHVtempGroups<S>{T, T, T, T}, t);
}

}  // namespace hsmhv

}  // namespace SPICE_NS
