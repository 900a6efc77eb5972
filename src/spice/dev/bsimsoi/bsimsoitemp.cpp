// Temperature pass of the BSIM-SOI family: the model's thermal quantities, one binned
// size-dependent set per distinct length, width, rth0 and cth0, and the per-instance values
// that depend on the instance's own areas, perimeters and squares.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// An exponential that cannot overflow. Between -100 and 100 it is exact. Above, it continues as a
// straight line whose value and slope match at 100, so 101 gives twice 2.688117142e43. Below -100
// it stays at a small positive constant with slope 0. The slope pointer may be null when only the
// value is wanted.
Real B3SOIboundedExp(Real a, Real* slope) {
    Real v, s;
    if (a > 100.0) {
        v = 2.688117142e43 * (1.0 + a - 100.0);
        s = 2.688117142e43;
    } else if (a < -100.0) {
        v = 3.720075976e-44;
        s = 0.0;
    } else {
        v = s = std::exp(a);
    }
    if (slope) *slope = s;
    return v;
}

namespace {

constexpr Real kQ = 1.60219e-19;

// The model's values at the circuit temperature, shared by all its sets.
struct sTempFrame {
    // T and Tnom are in kelvin. TRatio is T/Tnom and ratio is TRatio - 1, so 330.165 against
    // 300.15 gives 1.1 and 0.1. At the nominal temperature ratio is 0 and the linear temperature
    // terms vanish. vtm belongs to T, Vtm0 to Tnom.
    Real T, Tnom, ratio, TRatio, vtm, Vtm0, ni, ni2;
};

// Effective dimensions, each tested when formed; a failure ends the run.
void Dimensions(sB3SOIsizeDependParam* p, const sB3SOImodel* m, const sB3SOIinstance* h) {
    const Real L = h->l, W = h->w;
    // Not a positive number, NaN included (a zero width makes the offsets 0/0).
    auto fatal = [&](Real v, const char* format) {
        if (!(v > 0.0)) SpiceError(format, Cap(h->GENname), m->GENmodName);
    };
    // A drawn size of 0 would make the offsets 0/0 and name the other dimension.
    fatal(W, "MOSFET %s, model %s: Effective channel width <= 0");
    fatal(L, "MOSFET %s, model %s: Effective channel length <= 0");
    // Each segment carries weff/nseg: fewer than one is no device.
    if (!(h->nseg >= 1.0))
        SpiceError("MOSFET %s, model %s: the number of segments nseg=%g must be at least 1",
                   Cap(h->GENname), m->GENmodName, double(h->nseg));
    // Each offset is a base value plus terms that fade with drawn length, drawn width and their
    // product. With lln = 1, ll = 1e-15 and L = 1e-6 the length term adds 1e-9 to lint.
    const Real A = std::pow(L, m->lln), B = std::pow(W, m->lwn);
    p->dl = m->lint + m->ll / A + m->lw / B + m->lwl / (A * B);
    p->dlc = m->dlc + m->llc / A + m->lwc / B + m->lwlc / (A * B);
    // Shares its size terms with dlc and differs only in the base value.
    p->dlcig = m->dlcig + m->llc / A + m->lwc / B + m->lwlc / (A * B);
    const Real C = std::pow(L, m->wln), D = std::pow(W, m->wwn);
    p->dw = m->wint + m->wl / C + m->ww / D + m->wwl / (C * D);
    p->dwc = m->dwc + m->wlc / C + m->wwc / D + m->wwlc / (C * D);
    // The offset is taken off at both ends: 1e-6 drawn with dl = 5e-8 leaves 9e-7.
    p->leff = L - 2.0 * p->dl;
    fatal(p->leff, "MOSFET %s, model %s: Effective channel length <= 0");
    // Each body contact replaces one edge's dw by dwbc. W = 1e-5 with nbc = 1, dwbc = 1e-7 and dw
    // = 2e-8 leaves 9.88e-6.
    p->weff = W - h->nbc * m->dwbc - (2.0 - h->nbc) * p->dw;
    fatal(p->weff, "MOSFET %s, model %s: Effective channel width <= 0");
    // The width of one segment plus the part added by the body contact: weff = 1e-5 in two
    // segments with pdbcp = 1e-6 gives 6e-6. Drain and source differ only in that added part.
    p->wdiod = p->weff / h->nseg + h->pdbcp;
    p->wdios = p->weff / h->nseg + h->psbcp;
    p->leffCV = L - 2.0 * p->dlc;
    fatal(p->leffCV, "B3SOI: mosfet %s, model %s: Effective channel length for C-V <= 0");
    p->weffCV = W - h->nbc * m->dwbc - (2.0 - h->nbc) * p->dwc;
    fatal(p->weffCV, "B3SOI: mosfet %s, model %s: Effective channel width for C-V <= 0");
    p->wdiodCV = p->weffCV / h->nseg + h->pdbcp;
    p->wdiosCV = p->weffCV / h->nseg + h->psbcp;
    // The body length starts from the C-V length and the back-gate length from the body one. With
    // dlcb and dlbg at their default of 0 all three are equal.
    p->leffCVb = p->leffCV - m->dlcb;
    fatal(p->leffCVb,
          "B3SOI: mosfet %s, model %s: Effective channel length for C-V (body) <= 0");
    p->leffCVbg = p->leffCVb + 2.0 * m->dlbg;
    fatal(p->leffCVbg,
          "B3SOI: mosfet %s, model %s: Effective channel length for C-V (backgate) <= 0");
}

// P = P0 + lP f/leff + wP f/weff + pP f^2/(leff weff) for every binned parameter.
void Bin(sB3SOIsizeDependParam* p, const sB3SOImodel* m) {
    // With binunit 1 the size coefficients are per micrometre: leff = 2e-6 gives invL = 0.5,
    // against 5e5 for any other binunit. Dimensions must have set leff and weff.
    const Real f = m->binunit == 1 ? 1.0e-6 : 1.0;
    const Real invL = f / p->leff, invW = f / p->weff, invLW = f * f / (p->leff * p->weff);
#define SOI_BIN(n, il, iw, ip) p->n = m->n + m->l##n * invL + m->w##n * invW + m->p##n * invLW;
    SOI_BINNED(SOI_BIN)
#undef SOI_BIN
}

// Doping, buried-oxide thresholds, surface potential, tunnelling factors, k1 and k2, the
// body-bias clamp, flat-band and threshold voltages and the short-channel factors.
void ThresholdQuantities(sB3SOIsizeDependParam* p, sB3SOImodel* m, const sB3SOIinstance* h,
                         const sTempFrame& t) {
    const Real type = m->type;
    const Real vtm = t.vtm;
    // nsub carries the sign of the body doping relative to the channel, so the second form negates
    // it to keep the logarithm's argument positive.
    if (p->nsub > 0.0) p->vfbb = -type * vtm * std::log(p->nch / p->nsub);
    else p->vfbb = -type * vtm * std::log(-p->nch * p->nsub / t.ni2);
    if (!m->given(SOIM_vsdfb)) {
        if (p->nsub > 0.0) p->vsdfb = -type * (vtm * std::log(1e20 * p->nsub / t.ni2) - 0.3);
        else if (p->nsub < 0.0) p->vsdfb = -type * (vtm * std::log(-1e20 / p->nsub) + 0.3);
    }
    const Real U = 2.0 * vtm * std::log(std::fabs(p->nsub) / t.ni);
    const Real G = 5.753e-12 * std::sqrt(std::fabs(p->nsub)) / m->cbox;
    if (!m->given(SOIM_vsdth)) {
        // True when the sign of nsub agrees with the device type; the back threshold then lies
        // above its flat band, otherwise below. InstanceQuantities repeats this test to choose its
        // formulas.
        const bool same = (p->nsub > 0.0 && type > 0) || (p->nsub < 0.0 && type < 0);
        p->vsdth = same ? p->vsdfb + U + G * std::sqrt(U) : p->vsdfb - U - G * std::sqrt(U);
    }
    if (!m->given(SOIM_csdmin)) {
        const Real E = 1.03594e-10 / std::sqrt(U * 2.07188e-10 / (std::fabs(p->nsub) * kQ * 1e6));
        // Two capacitances in series, so the result is smaller than either of them.
        m->csdmin = E * m->cbox / (E + m->cbox);
    }
    // Most of what follows builds on phi, so it comes first. For nch = 1.7e17 at 300.15 K, where
    // ni is about 1.45e10, it is about 0.842.
    p->phi = 2.0 * vtm * std::log(p->nch / t.ni);
    p->sqrtPhi = std::sqrt(p->phi);
    p->phis3 = p->sqrtPhi * p->phi;
    p->Xdep0 = std::sqrt(2.07188e-10 / (p->nch * kQ * 1e6)) * p->sqrtPhi;
    p->sqrtXdep0 = std::sqrt(p->Xdep0);
    p->litl = std::sqrt(3.0 * p->xj * m->tox);
    p->vbi = vtm * std::log(1.0e20 * p->nch / t.ni2);
    p->cdep0 = std::sqrt(p->nch * 1.6597727085999998e-29 * 1e6 * 0.5 / p->phi);
    p->vfbsd = p->ngate > 0.0 ? t.Vtm0 * std::log(p->ngate / 1.0e20) : 0.0;

    // Gate tunnelling through the channel and the overlap edges.
    const bool n = m->type == 1;
    const Real A = n ? 4.97232e-7 : 3.42537e-7, B = n ? 7.45669e11 : 1.16645e12;
    // The power (toxref/toxqm)^ntox is written as exp of a logarithm and divided by toxqm squared.
    // The edge version puts toxqm * poxedge in place of toxqm, so both agree when poxedge is 1.
    const Real toxRatio = std::exp(m->ntox * std::log(m->toxref / m->toxqm)) / m->toxqm / m->toxqm;
    const Real toxRatioEdge = std::exp(m->ntox * std::log(m->toxref / (m->toxqm * p->poxedge))) /
                              m->toxqm / m->toxqm / p->poxedge / p->poxedge;
    p->AechvbEdge = A * p->weff / h->nseg * p->dlcig * toxRatioEdge;
    p->BechvbEdge = -(p->poxedge * B * m->toxqm);
    p->Aechvb = p->weff / h->nseg * p->leff * toxRatio * A;
    p->Bechvb = -B * m->toxqm;

    // Either coefficient on the card selects this branch: the missing one takes a fixed value with
    // a warning, and the doping-profile parameters are ignored. With neither given, both are
    // derived from that profile below.
    if (m->given(SOIM_k1) || m->given(SOIM_k2)) {
        if (!m->given(SOIM_k1)) {
            QuietSpiceLog("Warning: k1 should be specified with k2.\n");
            p->k1 = 0.53;
        }
        if (!m->given(SOIM_k2)) {
            QuietSpiceLog("Warning: k2 should be specified with k1.\n");
            p->k2 = -0.0186;
        }
        const struct {
            int id;
            const char* note;
        } ignored[] = {
            {SOIM_xt, "Warning: xt is ignored because k1 or k2 is given.\n"},
            {SOIM_vbx, "Warning: vbx is ignored because k1 or k2 is given.\n"},
            {SOIM_vbm, "Warning: vbm is ignored because k1 or k2 is given.\n"},
            {SOIM_gamma1, "Warning: gamma1 is ignored because k1 or k2 is given.\n"},
            {SOIM_gamma2, "Warning: gamma2 is ignored because k1 or k2 is given.\n"},
        };
        for (const auto& i : ignored)
            if (m->given(i.id)) QuietSpiceLog("%s", i.note);
    } else {
        if (!m->given(SOIM_vbx)) p->vbx = p->phi - 7.7348e-4 * p->nch * p->xt * p->xt;
        // Both biases are forced to be non-positive, whichever sign the card used, which keeps phi
        // - vbx and phi - vbm positive under the roots that follow.
        if (p->vbx > 0.0) p->vbx = -p->vbx;
        if (p->vbm > 0.0) p->vbm = -p->vbm;
        if (!m->given(SOIM_gamma1)) p->gamma1 = 5.753e-12 * std::sqrt(p->nch) / m->cox;
        if (!m->given(SOIM_gamma2)) p->gamma2 = 5.753e-12 * std::sqrt(p->nsub) / m->cox;
        const Real T1 = std::sqrt(p->phi - p->vbx) - p->sqrtPhi;
        const Real T2 = std::sqrt(p->phi * (p->phi - p->vbm)) - p->phi;
        // k2 has to be computed first because k1 is built from it.
        p->k2 = (p->gamma1 - p->gamma2) * T1 / (2.0 * T2 + p->vbm);
        p->k1 = p->gamma2 - 2.0 * p->k2 * std::sqrt(p->phi - p->vbm);
    }
    if (p->k2 < 0.0) {
        // Only a negative k2 gives a bias at which the body effect turns around. With k1 = 0.53,
        // k2 = -0.0186 and phi = 0.842 the formula yields about -182, which the clamp raises to
        // -30. The test after this block then keeps vbsc from lying above vbm.
        const Real v = 0.9 * (p->phi - (0.5 * p->k1 / p->k2) * (0.5 * p->k1 / p->k2));
        p->vbsc = std::clamp(v, Real(-30.0), Real(-3.0));
    } else {
        p->vbsc = -30.0;
    }
    if (p->vbsc > p->vbm) p->vbsc = p->vbm;
    // The width correction's denominator is held at 1e-8 or more, so a negative k1w2 cannot make
    // it zero or negative.
    p->k1eff = p->k1 * (1.0 + p->k1w1 / std::max(Real(1e-8), p->weff + p->k1w2));
    // vfb and vth0 are tied by type * vth0 = vfb + phi + sqrtPhi * k1eff. A given threshold fixes
    // the flat band; otherwise the flat band is -1 and the threshold follows from it, replacing
    // the default set at setup.
    if (m->given(SOIM_vth0)) {
        p->vfb = type * p->vth0 - p->phi - p->sqrtPhi * p->k1eff;
    } else {
        p->vfb = -1.0;
        p->vth0 = type * (-1.0 + p->phi + p->sqrtPhi * p->k1eff);
    }
    const Real R = m->tox / m->toxm;
    // Scaled only after vfb and vth0 were formed with the unscaled value. With toxm left at its
    // default the factor is 1.
    p->k1eff *= R;
    p->k2 *= R;
    const Real lt0 = std::sqrt(m->tox * 3.000000289592089 * p->Xdep0);
    // E falls towards 0 as leff grows past lt0, so theta0vb0 vanishes for long channels and
    // thetaRout tends to pdiblc2.
    const Real E = std::exp(-0.5 * p->dsub * p->leff / lt0);
    p->theta0vb0 = E + 2.0 * E * E;
    const Real F = std::exp(-0.5 * p->drout * p->leff / lt0);
    p->thetaRout = p->pdiblc1 * (F + 2.0 * F * F) + p->pdiblc2;
}

// A new set for the instance's key: dimensions, binning, temperature, the parameter check
// and the derived quantities.
void FillSet(sB3SOIsizeDependParam* p, sB3SOImodel* m, sB3SOIinstance* h, sCKTcircuit* ckt,
             const sTempFrame& t) {
    // These four drawn values are the key that B3SOItemp compares. They are stored exactly as the
    // instance has them, not as effective sizes.
    p->width = h->w;
    p->length = h->l;
    p->rth0 = h->rth0;
    p->cth0 = h->cth0;
    Dimensions(p, m, h);
    // Working copies: ThresholdQuantities may derive or change the sign of these in the set, while
    // the model keeps the values from its card.
    p->gamma1 = m->gamma1;
    p->gamma2 = m->gamma2;
    p->vbx = m->vbx;
    p->vbm = m->vbm;
    p->xt = m->xt;
    p->cf = m->cf;
    p->clc = m->clc;
    p->cle = m->cle;
    p->abulkCVfactor = 1.0 + std::pow(m->clc / p->leffCV, m->cle);
    Bin(p, m);
    // Must follow Bin, which fills acde and nch. The factor is 1 at nch = 2e16 and 0.5 at 3.2e17.
    p->acde *= std::pow(p->nch / 2.0e16, -0.25);
    // Keeps the mobility coefficients as they were before the temperature shift applied to ua, ub
    // and uc below.
    p->uatemp = p->ua;
    p->ubtemp = p->ub;
    p->uctemp = p->uc;
    p->rds0denom = std::pow(p->weff * 1e6, p->wr);
    // Width and segments act on rth and cth in opposite directions, so their product stays rth0 *
    // cth0 whatever the size.
    p->rth = h->rth0 / (m->wth0 + p->weff) * h->nseg;
    p->cth = h->cth0 * (m->wth0 + p->weff) / h->nseg;
    p->rbodyEff = p->weff * (h->frbody * m->rbody * m->rhalo / (2.0 * m->rbody + m->rhalo * p->leff)) /
                  h->nseg;
    p->oxideRatio = std::pow(m->toxref / m->toxqm, m->ntox) / m->toxqm / m->toxqm;
    p->ua += p->ua1 * t.ratio;
    p->ub += p->ub1 * t.ratio;
    p->uc += p->uc1 * t.ratio;
    // A mobility above 1 is taken to be in cm^2/Vs and converted, so 670 becomes 0.067. This has
    // to happen before u0temp is formed.
    if (p->u0 > 1.0) p->u0 /= 1.0e4;
    p->u0temp = p->u0 * std::pow(t.TRatio, p->ute);
    p->vsattemp = p->vsat - p->at * t.ratio;
    p->rds0 = (p->rdsw + p->prt * t.ratio) / p->rds0denom;
    if (B3SOIcheckModel(m, h, ckt))
        SpiceError("Fatal error(s) detected during B3SOIV3 parameter checking for %s in model %s",
                   Cap(h->GENname), m->GENmodName);
    p->cgdo = (m->cgdo + p->cf) * p->wdiodCV;
    p->cgso = (p->cf + m->cgso) * p->wdiosCV;
    p->cgeo = m->cgeo * p->leffCV;
    // Inverts the relation gamma1 = 5.753e-12 * sqrt(nch) / cox. It comes before
    // ThresholdQuantities so that phi and what is built on it use this doping.
    if (m->given(SOIM_gamma1) && !m->given(SOIM_nch))
        p->nch = 3.021e22 * (p->gamma1 * m->cox) * (p->gamma1 * m->cox);
    // Junction saturation currents at the circuit temperature.
    const Real T7 = 1.115 / t.vtm * t.ratio;
    const Real a = B3SOIboundedExp(p->xbjt * T7 / p->ndiode);
    p->ahli0 = p->ahli * a;
    p->jbjt = a * p->isbjt;
    p->jdif = p->isdif * B3SOIboundedExp(p->xdif * T7 / p->ndiode);
    p->jrec = B3SOIboundedExp(p->xrec * T7 / p->nrecf0) * p->isrec;
    p->jtun = B3SOIboundedExp(p->xtun * t.ratio) * p->istun;
    ThresholdQuantities(p, m, h, t);
}

// What depends on the instance's own areas, perimeters and squares, for a new and a shared
// set alike.
void InstanceQuantities(sB3SOIinstance* h, sB3SOImodel* m, const sTempFrame& t) {
    // Needs h->pParam to point at a filled set, so it runs after the lookup or FillSet for the
    // instance.
    sB3SOIsizeDependParam* p = h->pParam;
    h->csbox = m->cbox * h->sourceArea;
    h->csmin = m->csdmin * h->sourceArea;
    h->cdbox = m->cbox * h->drainArea;
    h->cdmin = m->csdmin * h->drainArea;
    // The two branches swap the roles of vsdfb and vsdth, and of the box and minimum capacitances,
    // to suit the order of the two voltages. sdt1 is the point a fraction asd of the way from the
    // lower to the upper one: with D = 2 and asd = 0.3 it lies 0.6 above.
    if ((p->nsub > 0.0 && m->type > 0) || (p->nsub < 0.0 && m->type < 0)) {
        const Real D = p->vsdth - p->vsdfb;
        p->sdt1 = p->vsdfb + m->asd * D;
        const Real S = h->csbox - h->csmin, R = h->cdbox - h->cdmin;
        h->st2 = S / D / D / m->asd;
        h->st3 = S / D / D / (1.0 - m->asd);
        h->st4 = D * S * (1.0 + m->asd) / 3.0 - h->csmin * p->vsdfb;
        h->dt2 = R / D / D / m->asd;
        h->dt3 = R / D / D / (1.0 - m->asd);
        h->dt4 = D * R * (1.0 + m->asd) / 3.0 - h->cdmin * p->vsdfb;
    } else {
        const Real D = p->vsdfb - p->vsdth;
        p->sdt1 = p->vsdth + m->asd * D;
        const Real S = h->csmin - h->csbox, R = h->cdmin - h->cdbox;
        h->st2 = S / D / D / m->asd;
        h->st3 = S / D / D / (1.0 - m->asd);
        h->st4 = D * S * (1.0 + m->asd) / 3.0 - h->csbox * p->vsdth;
        h->dt2 = R / D / D / m->asd;
        h->dt3 = R / D / D / (1.0 - m->asd);
        h->dt4 = D * R * (1.0 + m->asd) / 3.0 - h->cdbox * p->vsdth;
    }
    const Real K = m->csdesw * std::log(1.0 + m->tsi / m->tbox);
    // Only the perimeter beyond the gate width counts: 1.2e-5 with a width of 5e-6 leaves 7e-6. A
    // perimeter no larger than the width, such as the default 0, gives 0 and not a negative
    // capacitance.
    h->csesw = h->sourcePerimeter - h->w > 0.0 ? (h->sourcePerimeter - h->w) * K : 0.0;
    h->cdesw = h->drainPerimeter - h->w > 0.0 ? (h->drainPerimeter - h->w) * K : 0.0;
    h->phi = p->phi;
    // Two squares at rsh = 50 give 0.01. Zero stands for no resistance, the case in which setup
    // makes the inner and outer nodes one.
    h->drainConductance = h->drainSquares * m->rsh > 0.0 ? 1.0 / (h->drainSquares * m->rsh) : 0.0;
    h->sourceConductance =
        m->rsh * h->sourceSquares > 0.0 ? 1.0 / (m->rsh * h->sourceSquares) : 0.0;
    h->cgso = p->cgso;
    h->cgdo = p->cgdo;
    // The floor keeps the divisions by ln and its square below finite.
    if (m->ln < 1e-15) m->ln = 1e-15;
    p->arfabjt = B3SOIboundedExp(-0.5 * p->leff * p->leff / (m->ln * m->ln));
    const Real X = m->lbjt0 * (1.0 / m->ln + 1.0 / p->leff);
    p->lratio = std::pow(X, p->nbjt);
    p->lratiodif = 1.0 + m->ldif0 * std::pow(X, p->ndif);
    p->vearly = std::max(Real(1.0), p->vabjt + p->aely * p->leff);
    // Zero-bias threshold of the charge-centroid model.
    const Real q2 = m->factor1 * std::sqrt(p->Xdep0), V = p->vbi - p->phi;
    auto shortChannel = [](Real x) {
        // Written as a negated test so that a NaN also takes the small constant. The largest
        // arguments matter most: x = 0 gives 3.
        if (!(x > -100.0)) return Real(3.720075976e-44);
        const Real e = std::exp(x);
        return e * (1.0 + 2.0 * e);
    };
    const Real P2 = p->dvt0w * shortChannel(-0.5 * p->dvt1w * p->weff * p->leff / q2) * V;
    const Real P3 = p->dvt0 * shortChannel(-0.5 * p->dvt1 * p->leff / q2) * V;
    const Real P4 = (m->tox - m->dtoxcv) * p->phi / (p->weff + p->w0);
    const Real P5 = (std::sqrt(1.0 + p->nlx / p->leff) - 1.0) * p->k1eff * p->sqrtPhi +
                    (p->kt1 + p->kt1l / p->leff) * t.ratio;
    p->vthzb = m->type * p->vth0 - P2 - P3 + p->k3 * P4 + P5 - p->phi - p->k1eff * p->sqrtPhi;
    p->qsi = m->nch * kQ * (1.0 + p->nlx / p->leff) * 1e6 * m->tsi;
    const Real g = m->rshg * (m->xgw + p->weff / h->nseg / 3.0 / m->ngcon) /
                   (m->ngcon * (h->l - m->xgl));
    // g is a resistance and grgeltd its reciprocal. With rshg = 0.1, one segment, one contact, no
    // xgw or xgl, and weff = l, g is 0.1/3 and the conductance 30. A result that is not positive
    // is replaced by 1000, with a warning only when the instance uses a gate resistance.
    if (g > 0.0) {
        h->grgeltd = 1.0 / g;
    } else {
        h->grgeltd = 1000.0;
        if (h->rgateMod != 0) QuietSpiceLog("Warning: The gate conductance reset to 1.0e3 mho.\n");
    }
    p->ldeb = std::sqrt(1.03594e-10 * t.Vtm0 / (p->nch * kQ * 1e6)) / 3.0;
}

}  // namespace

// Must follow B3SOIsetup, whose defaults and cbox it reads. The sets are discarded and built again
// on each call, since they depend on the circuit temperature and on instance sizes.
void B3SOItemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sB3SOImodel*>(gm);
        // A refused model is skipped whole: its sets and its instances' values stay as they were.
        if (DEVrefuseNominalAbsoluteZero("BSIM-SOI", m->GENmodName, m->tnom)) continue;
        if (m->pbswg < 0.1) m->pbswg = 0.1;
        for (sB3SOIsizeDependParam* p = m->sizeParams; p;) {
            // The link is read before the delete, because the set that holds it is gone
            // afterwards.
            sB3SOIsizeDependParam* next = p->next;
            delete p;
            p = next;
        }
        m->sizeParams = nullptr;
        // Points at the link to write next, so appending works the same for an empty list. Until
        // the instance loop reassigns them, the instances' pParam pointers still refer to the
        // deleted sets and must not be read.
        sB3SOIsizeDependParam** tail = &m->sizeParams;

        const Real vt0 = 0.025864952917090102;
        m->vcrit = vt0 * std::log(vt0 / (ckt->CKTzcrit * 1.0e-14));
        m->factor1 = std::sqrt(m->tox * 3.000000289592089);
        sTempFrame t{};
        t.T = ckt->CKTtemp;
        t.Tnom = m->tnom;
        t.TRatio = t.T / t.Tnom;
        t.ratio = -1.0 + t.TRatio;
        m->Eg0 = 1.16 - 7.02e-4 * t.Tnom * t.Tnom / (t.Tnom + 1108.0);
        t.vtm = m->vtm = t.T * 8.617087e-5;
        t.Vtm0 = t.Tnom * 8.617087e-5;
        const Real Eg = 1.16 - 7.02e-4 * t.T * t.T / (1108.0 + t.T);
        // At 300.15 K the exponential is about 1, which leaves 1.45e10. Both the power of T and
        // the exponential shrink as the circuit gets colder.
        t.ni = (t.T / 300.15) * 1.45e10 * std::sqrt(t.T / 300.15) *
               std::exp(Eg / (-2.0 * t.T * 8.617087e-5) + 21.5565981);
        t.ni2 = t.ni * t.ni;
        // Near 0 K the intrinsic density underflows and every potential built on it is
        // infinite: the run stops naming the model and the temperature.
        if (!(t.T > 0.0) || !(t.ni2 > 0.0))
            SpiceError("BSIM-SOI model %s: the temperature %g C is too low for the model (the "
                       "intrinsic carrier density is 0)",
                       m->GENmodName, double(t.T - 273.15));

        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sB3SOIinstance*>(gi);
            h->rbodyext = h->bodySquares * m->rbsh;
            sB3SOIsizeDependParam* found = nullptr;
            // The comparison is exact, so lengths that differ only by rounding get separate sets.
            for (sB3SOIsizeDependParam* p = m->sizeParams; p && !found; p = p->next)
                if (p->length == h->l && p->width == h->w && p->rth0 == h->rth0 &&
                    p->cth0 == h->cth0)
                    found = p;
            if (found) {
                h->pParam = found;
            } else {
                // The set joins the list before it is filled, so a fatal error leaves it owned.
                auto* p = new sB3SOIsizeDependParam{};
                *tail = p;
                // pParam is set before FillSet because the parameter check inside it receives the
                // instance and not the set.
                tail = &p->next;
                h->pParam = p;
                FillSet(p, m, h, ckt, t);
            }
            InstanceQuantities(h, m, t);
        }
    }
}

}  // namespace SPICE_NS
