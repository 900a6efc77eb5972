// The VBIC 1.2 branch currents and charges of one instance, written once over dual numbers
// whose derivatives are those by the branch voltages each element depends on (vbei, vbex,
// vbci, vbcx, vbep, vrci, vrbi, vrbp, vbcp): every conductance and capacitance the load
// stamps is the exact derivative of what is evaluated.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/vbic/vbicdefs.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// Each element is evaluated over a dual number of the few branch voltages it depends on.
using D1 = Dual<Real, 1>;
using D2 = Dual<Real, 2>;
using D3 = Dual<Real, 3>;
enum : int { kVbei = 0, kVbex, kVbci, kVbcx, kVbep, kVrci, kVrbi, kVrbp, kVbcp };

// x as a dual of more variables: its derivative k becomes derivative to[k].
template <int N, int M>
Dual<Real, N> Lift(const Dual<Real, M>& x, const int (&to)[M]) {
    Dual<Real, N> r(x.v);
    for (int k = 0; k < M; k++) r.d[to[k]] = x.d[k];
    return r;
}

constexpr Real kBoltz = 1.380662e-23;
constexpr Real kCharge = 1.602189e-19;

// The exponential of the epi-layer's boundary densities, continued as its tangent above an
// argument of 100 so that no value overflows.
template <class D>
[[gnu::always_inline]] inline D Exp(const D& x) {
    constexpr Real kMax = 100.0;
    if (x.v <= kMax) return exp(x);
    const Real e = std::exp(kMax);
    return x.chain(e * (1.0 + (x.v - kMax)), e);
}

Real Inv(Real x) { return x > 0.0 ? 1.0 / x : Real(0.0); }

// a^b for a constant exponent, the dual's power with the slope's a^(b - 1) taken as a itself
// where b - 1 is 1 (the knee's exponent 1/nkf at the default nkf = 0.5): the library's power
// is within a unit in the last place, so a^1, representable, is a to the bit. The slope keeps
// its own power call: forming it as b a^b / a moves the last bits, and with them which
// operating point a hard deck's Gmin stepping ends on.
template <class D>
[[gnu::always_inline]] inline D Pow(const D& a, Real b) {
    const Real p = std::pow(a.v, b);
    const Real s = b - 1.0;
    return a.chain(p, b * (s == 1.0 ? a.v : std::pow(a.v, s)));
}

// The exponential of the last argument it was asked for: the diodes of one junction whose
// emission coefficients give the same nvt (the defaults of 1 do) share one exponential.
struct sExpOnce {
    Real x = std::numeric_limits<Real>::quiet_NaN(), e = 0.0;
    Real operator()(Real arg) {
        if (!(arg == x)) {  // exp(-0) is exp(+0)
            x = arg;
            e = std::exp(arg);
        }
        return e;
    }
};

// A diode current is * (exp(v / nvt) - 1), nothing when is is zero. Where its conductance
// would exceed gmax it continues along the tangent of conductance gmax, so that no reverse
// breakdown or forward bias far beyond the knee overflows or swamps the matrix. The
// exponential comes from `ex`, kept for the other diodes of the same voltage.
template <class D>
[[gnu::always_inline]] inline D Diode(const D& v, Real is, Real nvt, Real gmax, sExpOnce& ex) {
    if (is == 0.0) return D(0.0);
    const Real x = v.v / nvt;
    if (x <= 700.0) {
        const Real e = ex(x), g = is * e / nvt;
        if (g <= gmax) return v.chain(is * (e - 1.0), g);
    }
    const Real vg = nvt * std::log(gmax * nvt / is);
    return v.chain(is * (std::exp(vg / nvt) - 1.0) + gmax * (v.v - vg), gmax);
}

// The normalised depletion charge at the forward corner of a junction without smoothing.
Real CornerCharge(Real p, Real mj, Real fc, Real pwq) {
    return p * (1.0 - pwq * (1.0 - fc) * (1.0 - fc)) / (1.0 - mj);
}

// The normalised depletion charge of a junction (V): potential p, grading mj, forward corner
// fc; a > 0 smooths the corner, a <= 0 continues the charge linearly in its capacitance from
// qcorner (CornerCharge), with the slope factor pwq = (1 - fc)^(-1 - mj); these and the
// reciprocals ip = 1 / p and ig = 1 / (1 - mj) are formed by the temperature pass (a dual's
// quotient by a scalar is its product with the reciprocal).
template <class D>
[[gnu::always_inline]] inline D Depletion(const D& v, Real p, Real mj, Real fc, Real a, Real pwq,
                                          Real qcorner, Real ip, Real ig) {
    const Real dv0 = -p * fc;
    if (a <= 0.0) {
        const D dvh = v + dv0;
        if (dvh.v > 0.0) return qcorner + dvh * (1.0 - fc + 0.5 * mj * dvh * ip) * pwq;
        return p * (1.0 - Pow(1.0 - v * ip, 1.0 - mj)) * ig;
    }
    const Real mv0 = std::sqrt(dv0 * dv0 + 4.0 * a * a);
    const Real vl0 = -0.5 * (dv0 + mv0);
    const Real q0 = -p * std::pow(1.0 - vl0 / p, 1.0 - mj) / (1.0 - mj);
    const D dv = v + dv0;
    const D mv = sqrt(dv * dv + 4.0 * a * a);
    const D vl = 0.5 * (dv - mv) - dv0;
    const D qlo = -p * Pow(1.0 - vl / p, 1.0 - mj) / (1.0 - mj);
    return qlo + std::pow(1.0 - fc, -mj) * (v - vl + vl0) - q0;
}

// The base-collector depletion charge with the reach-through voltage vrt and its smoothing
// art.
template <class D>
[[gnu::always_inline]] inline D DepletionRT(const D& v, Real p, Real mj, Real fc, Real a,
                                            Real pwq, Real qcorner, Real ip, Real ig, Real vrt,
                                            Real art) {
    const Real dv0 = -p * fc;
    if (a <= 0.0) {
        // Below -vrt the depleted epilayer charges linearly; elsewhere the plain junction.
        if (vrt > 0.0 && v.v < -vrt && v.v + dv0 <= 0.0)
            return p *
                   (1.0 - std::pow(1.0 + vrt / p, 1.0 - mj) *
                              (1.0 - ((1.0 - mj) * (v + vrt)) / (p + vrt))) /
                   (1.0 - mj);
        return Depletion(v, p, mj, fc, a, pwq, qcorner, ip, ig);
    }
    if (!(vrt > 0.0 && art > 0.0)) return Depletion(v, p, mj, fc, a, pwq, qcorner, ip, ig);
    const Real vn0 = (vrt + dv0) / (vrt - dv0);
    const Real vnl0 = 2.0 * vn0 /
                      (std::sqrt((vn0 - 1.0) * (vn0 - 1.0) + 4.0 * a * a) +
                       std::sqrt((vn0 + 1.0) * (vn0 + 1.0) + 4.0 * art * art));
    const Real vl0 = 0.5 * (vnl0 * (vrt - dv0) - vrt - dv0);
    const Real qlo0 = p * (1.0 - std::pow(1.0 - vl0 / p, 1.0 - mj)) / (1.0 - mj);
    const D vn = (2.0 * v + vrt + dv0) / (vrt - dv0);
    const D vnl = 2.0 * vn /
                  (sqrt((vn - 1.0) * (vn - 1.0) + 4.0 * a * a) +
                   sqrt((vn + 1.0) * (vn + 1.0) + 4.0 * art * art));
    const D vl = 0.5 * (vnl * (vrt - dv0) - vrt - dv0);
    const D qlo = p * (1.0 - Pow(1.0 - vl / p, 1.0 - mj)) / (1.0 - mj);
    const D sel = 0.5 * (vnl + 1.0);
    const Real crt = std::pow(1.0 + vrt / p, -mj);
    const Real cmx = std::pow(1.0 + dv0 / p, -mj);
    const D cl = (1.0 - sel) * crt + sel * cmx;
    return (v - vl + vl0) * cl + qlo - qlo0;
}

}  // namespace

void VBICfix(const sVBICmodel* m, sVBICinstance* q) {
    q->VBICkept.valid = false;
    q->VBICrepeat.kept = false;
    auto& k = q->VBICfixed;
    const Real Vtv = (q->VBICdevTemp + 273.15) * kBoltz / kCharge;
    k.vt = Vtv;
    k.nvtF = q->tNF * Vtv;
    k.nvtR = q->tNR * Vtv;
    k.nvtEI = m->nei * Vtv;
    k.nvtEN = m->nen * Vtv;
    k.nvtCI = m->nci * Vtv;
    k.nvtCN = m->ncn * Vtv;
    k.nvtFP = m->nfp * Vtv;
    k.nvtCIP = m->ncip * Vtv;
    k.nvtCNP = m->ncnp * Vtv;
    k.iVEF = Inv(m->vef);
    k.iVER = Inv(m->ver);
    k.iIKF = Inv(q->tIKF);
    k.iIKR = Inv(m->ikr);
    k.iIKP = Inv(m->ikp);
    k.iVO = Inv(q->tVO);
    k.iHRCF = Inv(m->hrcf);
    k.iVTF = Inv(m->vtf);
    k.iITF = Inv(m->itf);
    k.qloE = CornerCharge(q->tPE, m->me, m->fc, m->fwdPowE);
    k.qloC = CornerCharge(q->tPC, m->mc, m->fc, m->fwdPowC);
    k.qloS = CornerCharge(q->tPS, m->ms, m->fc, m->fwdPowS);
    k.ipE = 1.0 / q->tPE;
    k.ipC = 1.0 / q->tPC;
    k.ipS = 1.0 / q->tPS;
    k.igE = 1.0 / (1.0 - m->me);
    k.igC = 1.0 / (1.0 - m->mc);
    k.igS = 1.0 / (1.0 - m->ms);
    k.ivt = 1.0 / Vtv;
    k.iRCI = 1.0 / q->tRCI;
    k.iRBI = 1.0 / q->tRBI;
    k.iRBP = 1.0 / q->tRBP;
}

void VBICevaluate(const sVBICmodel* m, const sVBICinstance* q, const Real v[9], Real vbe,
                  Real vbc, Real gmin, Real gmax, bool charges, sVBICeval* out) {
    const auto& k = q->VBICfixed;
    const Real Vtv = k.vt;
    const Real ivef = k.iVEF, iver = k.iVER, iikf = k.iIKF, iikr = k.iIKR, iikp = k.iIKP,
               ivo = k.iVO, ihrcf = k.iHRCF, ivtf = k.iVTF, iitf = k.iITF;
    const Real slTF = m->itf <= 0.0 ? 1.0 : 0.0;

    // The intrinsic transistor over (vbei, vbci).
    const D2 vbei = D2::Var(v[kVbei], 0), vbci = D2::Var(v[kVbci], 1);
    const bool early = ivef != 0.0 || iver != 0.0;
    D2 qdbe, qdbc;
    if (early || charges) {
        qdbe = Depletion(vbei, q->tPE, m->me, m->fc, m->aje, m->fwdPowE, k.qloE, k.ipE, k.igE);
        qdbc = DepletionRT(vbci, q->tPC, m->mc, m->fc, m->ajc, m->fwdPowC, k.qloC, k.ipC, k.igC,
                           m->vrt,
                           m->art);
    }
    // One exponential per junction voltage and distinct nvt.
    sExpOnce exBei, exBci, exBex, exBep, exBcp;
    const D2 Ifi = Diode(vbei, q->tIS, k.nvtF, gmax, exBei);
    const D2 Iri = Diode(vbci, q->tIS * q->tISRR, k.nvtR, gmax, exBci);
    const D2 q1z = 1.0 + qdbe * iver + qdbc * ivef;
    const D2 q1 = 0.5 * (sqrt((q1z - 1e-4) * (q1z - 1e-4) + 1e-8) + q1z - 1e-4) + 1e-4;
    const D2 q2 = Ifi * iikf + Iri * iikr;
    D2 qb;
    if (m->qbm < 0.5)
        qb = 0.5 * (q1 + Pow(Pow(q1, 1.0 / m->nkf) + 4.0 * q2, m->nkf));
    else
        qb = 0.5 * q1 * (1.0 + Pow(1.0 + 4.0 * q2, m->nkf));
    const D2 Itzf = Ifi / qb;
    const D2 Itzr = Iri / qb;

    // Base-collector currents with weak avalanche.
    const D2 Ibcj = Diode(vbci, q->tIBCI, k.nvtCI, gmax, exBci) +
                   Diode(vbci, q->tIBCN, k.nvtCN, gmax, exBci);
    D2 Ibc = Ibcj;
    if (m->avc1 > 0.0) {
        const D2 d = q->tPC - vbci;
        const D2 vl = 0.5 * (sqrt(d * d + 0.01) + d);
        const D2 avalf = m->avc1 * vl * exp(-q->tAVC2 * Pow(vl, m->mc - 1.0));
        Ibc = Ibcj - (Itzf - Itzr - Ibcj) * avalf;
    }

    // Base-emitter currents, split between the intrinsic and the extrinsic junction.
    auto beDiode = [&](Real x, sExpOnce& ex) __attribute__((always_inline)) {
        const D1 u = D1::Var(x, 0);
        D1 i = Diode(u, q->tIBEI, k.nvtEI, gmax, ex) +
               Diode(u, q->tIBEN, k.nvtEN, gmax, ex);
        // ibbe (exp(-(v + vbbe)/(nbbe Vt)) - ebbe), as a diode on -(v + vbbe).
        if (q->tVBBE > 0.0) {
            sExpOnce exBreak;
            i -= Diode(-(u + q->tVBBE), m->ibbe, q->tNBBE * Vtv, gmax, exBreak) +
                 m->ibbe * (1.0 - m->ebbe);
        }
        return i;
    };
    D1 Ibe, Ibex;
    if (m->wbe == 1.0) {
        Ibe = beDiode(v[kVbei], exBei);
    } else if (m->wbe == 0.0) {
        Ibex = beDiode(v[kVbex], exBex);
    } else {
        Ibe = m->wbe * beDiode(v[kVbei], exBei);
        Ibex = (1.0 - m->wbe) * beDiode(v[kVbex], exBex);
    }

    // The parasitic transistor: forward current over (vbep, vbci), reverse over vbcp.
    const D2 vbepP = D2::Var(v[kVbep], 0), vbciP = D2::Var(v[kVbci], 1);
    D2 Ifp, qbp(1.0);
    D3 Iccp;
    if (q->tISP > 0.0) {
        Ifp = Diode(vbepP, q->tISP * m->wsp, k.nvtFP, gmax, exBep) +
              Diode(vbciP, q->tISP * (1.0 - m->wsp), k.nvtFP, gmax, exBci);
        qbp = 0.5 * (1.0 + sqrt(1.0 + 4.0 * (Ifp * iikp)));
        const D1 Irp = Diode(D1::Var(v[kVbcp], 0), q->tISP, k.nvtFP, gmax, exBcp);
        Iccp = (Lift<3>(Ifp, {0, 1}) - Lift<3>(Irp, {2})) / Lift<3>(qbp, {0, 1});
    }
    D1 Ibep, Ibcp;
    if (q->tIBEIP > 0.0 || q->tIBENP > 0.0) {
        const D1 u = D1::Var(v[kVbep], 0);
        Ibep = Diode(u, q->tIBEIP, k.nvtCI, gmax, exBep) +
               Diode(u, q->tIBENP, k.nvtCN, gmax, exBep);
    }
    if (q->tIBCIP > 0.0 || q->tIBCNP > 0.0) {
        const D1 u = D1::Var(v[kVbcp], 0);
        Ibcp =
            Diode(u, q->tIBCIP, k.nvtCIP, gmax, exBcp) +
            Diode(u, q->tIBCNP, k.nvtCNP, gmax, exBcp);
    }

    // The epi-layer current of quasi-saturation over (vrci, vbci, vbcx).
    D3 Irci;
    D1 Kbci, Kbcx;
    const bool epi = q->tRCI > 0.0;
    if (epi || (charges && m->qco != 0.0)) {
        Kbci = sqrt(1.0 + q->tGAMM * Exp(D1::Var(v[kVbci], 0) * k.ivt));
        Kbcx = sqrt(1.0 + q->tGAMM * Exp(D1::Var(v[kVbcx], 0) * k.ivt));
    }
    if (epi) {
        const D3 vrci = D3::Var(v[kVrci], 0), Ki = Lift<3>(Kbci, {1}), Kx = Lift<3>(Kbcx, {2});
        const D3 rKp1 = (Ki + 1.0) / (Kx + 1.0);
        const D3 Iohm = (vrci + Vtv * (Ki - Kx - log(rKp1))) * k.iRCI;
        const D3 derf =
            ivo * q->tRCI * Iohm / (1.0 + 0.5 * ivo * ihrcf * sqrt(vrci * vrci + 0.01));
        Irci = Iohm / sqrt(1.0 + derf * derf);
    }

    // Intrinsic and parasitic base resistances, modulated by the base charges.
    D3 Irbi, Irbp;
    if (q->tRBI > 0.0) Irbi = D3::Var(v[kVrbi], 0) * Lift<3>(qb, {1, 2}) * k.iRBI;
    if (q->tRBP > 0.0) Irbp = D3::Var(v[kVrbp], 0) * Lift<3>(qbp, {1, 2}) * k.iRBP;

    const Real s = q->VBICarea * q->VBICm;
    Real* i = out->i;
    // Itzr, Ibc and the parasitic forward current list vbci before vbei.
    auto swapped = [](const D2& x) { return Lift<2>(x, {1, 0}); };
    auto putAll = [&](auto scaled) __attribute__((always_inline)) {
        auto put = [&](Real* to, const auto& x) __attribute__((always_inline)) {
            *to++ = scaled(x.v);
            for (Real d : x.d) *to++ = scaled(d);
        };
        put(i + (VBICibe - VBICibe), Ibe);
        put(i + (VBICibex - VBICibe), Ibex);
        put(i + (VBICitzf - VBICibe), Itzf);
        put(i + (VBICitzr - VBICibe), swapped(Itzr));
        put(i + (VBICibc - VBICibe), swapped(Ibc));
        put(i + (VBICibep - VBICibe), Ibep);
        put(i + (VBICirci - VBICibe), Irci);
        put(i + (VBICirbi - VBICibe), Irbi);
        put(i + (VBICirbp - VBICibe), Irbp);
        put(out->ip + (VBICibcp - VBICibcp), Ibcp);
        put(out->ip + (VBICiccp - VBICibcp), Iccp);
    };
    // A unit device (s = 1) takes the values as they are, which the products would give.
    if (s == 1.0)
        putAll([](Real x) { return x; });
    else
        putAll([s](Real x) { return s * x; });

    // gmin, added once whatever the device's size: a conductance across each junction and
    // across the epi layer, so each current gains gmin times its own branch voltage and only
    // its derivative by that voltage gains gmin (the epi current's derivatives by vbci and
    // vbcx stay those of the current).
    // A slot and its derivatives lie in one of the two tables, the parasitic's from VBICibcp.
    auto gminOn = [&](int slot, Real vb, int deriv) __attribute__((always_inline)) {
        const bool parasitic = slot >= VBICibcp;
        auto at = [&](int k) -> Real& {
            return parasitic ? out->ip[k - VBICibcp] : i[k - VBICibe];
        };
        at(slot) += gmin * vb;
        at(deriv) += gmin;
    };
    gminOn(VBICibe, v[kVbei], VBICibe_Vbei);
    gminOn(VBICibex, v[kVbex], VBICibex_Vbex);
    gminOn(VBICibc, v[kVbci], VBICibc_Vbci);
    gminOn(VBICibep, v[kVbep], VBICibep_Vbep);
    gminOn(VBICibcp, v[kVbcp], VBICibcp_Vbcp);
    gminOn(VBICirci, v[kVrci], VBICirci_Vrci);

    out->gcx = s * Inv(q->tRCX);
    out->gbx = s * Inv(q->tRBX);
    out->ge = s * Inv(q->tRE);
    out->gs = s * Inv(q->tRS);

    out->qbeo = s * m->cbeo * vbe;
    out->qbco = s * m->cbco * vbc;
    out->cbeo = s * m->cbeo;
    out->cbco = s * m->cbco;
    if (!charges) return;

    // Forward transit time; the derivative of its base-collector exponential carries the
    // factor 0.6944444 for 1/1.44.
    const Real sgIf = Ifi.v > 0.0 ? 1.0 : 0.0;
    const D2 rIf = Ifi * (sgIf * iitf);
    const D2 mIf = rIf / (rIf + 1.0);
    // Without vtf the exponential is exp(0) = 1.
    const Real ex = ivtf == 0.0 ? Real(1.0) : std::exp(vbci.v * ivtf / 1.44);
    const D2 eVtf = vbci.chain(ex, ex * ivtf * 0.6944444);
    const D2 tff =
        m->tf * (1.0 + m->qtf * q1) * (1.0 + m->xtf * eVtf * (slTF + mIf * mIf) * sgIf);

    const D2 Qbe = q->tCJE * qdbe * m->wbe + tff * Ifi / qb;
    D1 Qbex;
    if (m->wbe != 1.0)
        Qbex = q->tCJE *
               Depletion(D1::Var(v[kVbex], 0), q->tPE, m->me, m->fc, m->aje, m->fwdPowE, k.qloE,
                         k.ipE, k.igE) *
               (1.0 - m->wbe);
    const D2 Qbc = q->tCJC * qdbc + m->tr * Iri + m->qco * Lift<2>(Kbci, {1});
    const D1 Qbcx = m->qco * Kbcx;
    D2 Qbep = m->tr * Ifp;
    if (q->tCJEP != 0.0)
        Qbep += q->tCJEP * DepletionRT(vbepP, q->tPC, m->mc, m->fc, m->ajc, m->fwdPowC, k.qloC, k.ipC,
                                       k.igC, m->vrt,
                                       m->art);
    const D1 vbcp = D1::Var(v[kVbcp], 0);
    D1 Qbcp = m->ccso * vbcp;
    if (q->tCJCP > 0.0)
        Qbcp += q->tCJCP * Depletion(vbcp, q->tPS, m->ms, m->fc, m->ajs, m->fwdPowS, k.qloS, k.ipS,
                                     k.igS);

    out->qbe = s * Qbe.v;
    out->cbe = s * Qbe.d[0];
    out->cbeci = s * Qbe.d[1];
    out->qbex = s * Qbex.v;
    out->cbex = s * Qbex.d[0];
    out->qbc = s * Qbc.v;
    out->cbc = s * Qbc.d[1];
    out->qbcx = s * Qbcx.v;
    out->cbcx = s * Qbcx.d[0];
    out->qbep = s * Qbep.v;
    out->cbep = s * Qbep.d[0];
    out->cbepci = s * Qbep.d[1];
    out->qbcp = s * Qbcp.v;
    out->cbcp = s * Qbcp.d[0];
}

}  // namespace SPICE_NS
