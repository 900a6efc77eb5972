// The VBIC 1.2 branch currents and charges of one instance, written once over a dual number
// whose nine derivatives are those by the branch voltages vbei, vbex, vbci, vbcx, vbep,
// vrci, vrbi, vrbp and vbcp: every conductance and capacitance the load stamps is the exact
// derivative of what is evaluated.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/vbic/vbicdefs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using D = Dual<Real, 9>;
enum : int { kVbei = 0, kVbex, kVbci, kVbcx, kVbep, kVrci, kVrbi, kVrbp, kVbcp };

constexpr Real kBoltz = 1.380662e-23;
constexpr Real kCharge = 1.602189e-19;

// The exponential of a junction, continued as its tangent above an argument of 100 so that
// no current or conductance overflows (reverse breakdown voltages far beyond the knee are
// not limited by the junction limiting).
D Exp(const D& x) {
    constexpr Real kMax = 100.0;
    if (x.v <= kMax) return exp(x);
    const Real e = std::exp(kMax);
    return x.chain(e * (1.0 + (x.v - kMax)), e);
}

Real Inv(Real x) { return x > 0.0 ? 1.0 / x : Real(0.0); }

// The normalised depletion charge of a junction (V): potential p, grading mj, forward corner
// fc; a > 0 smooths the corner, a <= 0 continues the charge linearly in its capacitance.
D Depletion(const D& v, Real p, Real mj, Real fc, Real a) {
    const Real dv0 = -p * fc;
    if (a <= 0.0) {
        const D dvh = v + dv0;
        if (dvh.v > 0.0) {
            const Real pwq = std::pow(1.0 - fc, -1.0 - mj);
            const Real qlo = p * (1.0 - pwq * (1.0 - fc) * (1.0 - fc)) / (1.0 - mj);
            return qlo + dvh * (1.0 - fc + 0.5 * mj * dvh / p) * pwq;
        }
        return p * (1.0 - pow(1.0 - v / p, 1.0 - mj)) / (1.0 - mj);
    }
    const Real mv0 = std::sqrt(dv0 * dv0 + 4.0 * a * a);
    const Real vl0 = -0.5 * (dv0 + mv0);
    const Real q0 = -p * std::pow(1.0 - vl0 / p, 1.0 - mj) / (1.0 - mj);
    const D dv = v + dv0;
    const D mv = sqrt(dv * dv + 4.0 * a * a);
    const D vl = 0.5 * (dv - mv) - dv0;
    const D qlo = -p * pow(1.0 - vl / p, 1.0 - mj) / (1.0 - mj);
    return qlo + std::pow(1.0 - fc, -mj) * (v - vl + vl0) - q0;
}

// The base-collector depletion charge with the reach-through voltage vrt and its smoothing
// art.
D DepletionRT(const D& v, Real p, Real mj, Real fc, Real a, Real vrt, Real art) {
    const Real dv0 = -p * fc;
    if (a <= 0.0) {
        const D dvh = v + dv0;
        if (dvh.v > 0.0) {
            const Real pwq = std::pow(1.0 - fc, -1.0 - mj);
            const Real qlo = p * (1.0 - pwq * (1.0 - fc) * (1.0 - fc)) / (1.0 - mj);
            return qlo + dvh * (1.0 - fc + 0.5 * mj * dvh / p) * pwq;
        }
        if (vrt > 0.0 && v.v < -vrt)
            return p *
                   (1.0 - std::pow(1.0 + vrt / p, 1.0 - mj) *
                              (1.0 - ((1.0 - mj) * (v + vrt)) / (p + vrt))) /
                   (1.0 - mj);
        return p * (1.0 - pow(1.0 - v / p, 1.0 - mj)) / (1.0 - mj);
    }
    if (!(vrt > 0.0 && art > 0.0)) return Depletion(v, p, mj, fc, a);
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
    const D qlo = p * (1.0 - pow(1.0 - vl / p, 1.0 - mj)) / (1.0 - mj);
    const D sel = 0.5 * (vnl + 1.0);
    const Real crt = std::pow(1.0 + vrt / p, -mj);
    const Real cmx = std::pow(1.0 + dv0 / p, -mj);
    const D cl = (1.0 - sel) * crt + sel * cmx;
    return (v - vl + vl0) * cl + qlo - qlo0;
}

}  // namespace

void VBICevaluate(const sVBICmodel* m, const sVBICinstance* q, const Real v[9], Real vbe,
                  Real vbc, Real gmin, bool charges, sVBICeval* out) {
    const D vbei = D::Var(v[kVbei], kVbei), vbex = D::Var(v[kVbex], kVbex),
            vbci = D::Var(v[kVbci], kVbci), vbcx = D::Var(v[kVbcx], kVbcx),
            vbep = D::Var(v[kVbep], kVbep), vrci = D::Var(v[kVrci], kVrci),
            vrbi = D::Var(v[kVrbi], kVrbi), vrbp = D::Var(v[kVrbp], kVrbp),
            vbcp = D::Var(v[kVbcp], kVbcp);
    const Real Vtv = (q->VBICdevTemp + 273.15) * kBoltz / kCharge;

    const Real ivef = Inv(m->vef), iver = Inv(m->ver), iikf = Inv(q->tIKF), iikr = Inv(m->ikr),
               iikp = Inv(m->ikp), ivo = Inv(q->tVO), ihrcf = Inv(m->hrcf),
               ivtf = Inv(m->vtf), iitf = Inv(m->itf);
    const Real slTF = m->itf <= 0.0 ? 1.0 : 0.0;

    // Depletion charges of the base-emitter and base-collector junctions (normalised).
    const bool early = ivef != 0.0 || iver != 0.0;
    D qdbe, qdbc;
    if (early || charges) {
        qdbe = Depletion(vbei, q->tPE, m->me, m->fc, m->aje);
        qdbc = DepletionRT(vbci, q->tPC, m->mc, m->fc, m->ajc, m->vrt, m->art);
    }

    // Transport current and the normalised base charge.
    const D Ifi = q->tIS * (Exp(vbei / (q->tNF * Vtv)) - 1.0);
    const D Iri = q->tIS * q->tISRR * (Exp(vbci / (q->tNR * Vtv)) - 1.0);
    const D q1z = 1.0 + qdbe * iver + qdbc * ivef;
    const D q1 = 0.5 * (sqrt((q1z - 1e-4) * (q1z - 1e-4) + 1e-8) + q1z - 1e-4) + 1e-4;
    const D q2 = Ifi * iikf + Iri * iikr;
    D qb;
    if (m->qbm < 0.5)
        qb = 0.5 * (q1 + pow(pow(q1, 1.0 / m->nkf) + 4.0 * q2, m->nkf));
    else
        qb = 0.5 * q1 * (1.0 + pow(1.0 + 4.0 * q2, m->nkf));
    const D Itzf = Ifi / qb;
    const D Itzr = Iri / qb;

    // Parasitic transport current and base charge.
    D Ifp, Iccp, qbp(1.0);
    if (q->tISP > 0.0) {
        Ifp = q->tISP * (m->wsp * Exp(vbep / (m->nfp * Vtv)) +
                         (1.0 - m->wsp) * Exp(vbci / (m->nfp * Vtv)) - 1.0);
        const D q2p = Ifp * iikp;
        qbp = 0.5 * (1.0 + sqrt(1.0 + 4.0 * q2p));
        const D Irp = q->tISP * (Exp(vbcp / (m->nfp * Vtv)) - 1.0);
        Iccp = (Ifp - Irp) / qbp;
    }

    // Base-emitter currents, split between the intrinsic and the extrinsic junction.
    auto beDiode = [&](const D& x) {
        D i = q->tIBEI * (Exp(x / (m->nei * Vtv)) - 1.0) +
              q->tIBEN * (Exp(x / (m->nen * Vtv)) - 1.0);
        if (q->tVBBE > 0.0)
            i -= m->ibbe * (Exp(-(x + q->tVBBE) / (q->tNBBE * Vtv)) - m->ebbe);
        return i;
    };
    D Ibe, Ibex;
    if (m->wbe == 1.0) {
        Ibe = beDiode(vbei);
    } else if (m->wbe == 0.0) {
        Ibex = beDiode(vbex);
    } else {
        Ibe = m->wbe * beDiode(vbei);
        Ibex = (1.0 - m->wbe) * beDiode(vbex);
    }

    // Base-collector currents with weak avalanche.
    const D Ibcj = q->tIBCI * (Exp(vbci / (m->nci * Vtv)) - 1.0) +
                   q->tIBCN * (Exp(vbci / (m->ncn * Vtv)) - 1.0);
    D Ibc = Ibcj;
    if (m->avc1 > 0.0) {
        const D d = q->tPC - vbci;
        const D vl = 0.5 * (sqrt(d * d + 0.01) + d);
        const D avalf = m->avc1 * vl * exp(-q->tAVC2 * pow(vl, m->mc - 1.0));
        Ibc = Ibcj - (Itzf - Itzr - Ibcj) * avalf;
    }
    D Ibep;
    if (q->tIBEIP > 0.0 || q->tIBENP > 0.0)
        Ibep = q->tIBEIP * (Exp(vbep / (m->nci * Vtv)) - 1.0) +
               q->tIBENP * (Exp(vbep / (m->ncn * Vtv)) - 1.0);
    D Ibcp;
    if (q->tIBCIP > 0.0 || q->tIBCNP > 0.0)
        Ibcp = q->tIBCIP * (Exp(vbcp / (m->ncip * Vtv)) - 1.0) +
               q->tIBCNP * (Exp(vbcp / (m->ncnp * Vtv)) - 1.0);

    // The epi-layer current of quasi-saturation.
    D Irci, Kbci, Kbcx;
    const bool epi = q->tRCI > 0.0;
    if (epi || (charges && m->qco != 0.0)) {
        Kbci = sqrt(1.0 + q->tGAMM * Exp(vbci / Vtv));
        Kbcx = sqrt(1.0 + q->tGAMM * Exp(vbcx / Vtv));
    }
    if (epi) {
        const D rKp1 = (Kbci + 1.0) / (Kbcx + 1.0);
        const D Iohm = (vrci + Vtv * (Kbci - Kbcx - log(rKp1))) / q->tRCI;
        const D derf =
            ivo * q->tRCI * Iohm / (1.0 + 0.5 * ivo * ihrcf * sqrt(vrci * vrci + 0.01));
        Irci = Iohm / sqrt(1.0 + derf * derf);
    }

    // Intrinsic and parasitic base resistances.
    D Irbi, Irbp;
    if (q->tRBI > 0.0) Irbi = vrbi * qb / q->tRBI;
    if (q->tRBP > 0.0) Irbp = vrbp * qbp / q->tRBP;

    const Real s = q->VBICarea * q->VBICm;
    Real* i = out->i;
    auto put = [s](Real* to, const D& x, std::initializer_list<int> by) {
        *to++ = s * x.v;
        for (int k : by) *to++ = s * x.d[k];
    };
    put(i + (VBICibe - VBICibe), Ibe, {kVbei});
    put(i + (VBICibex - VBICibe), Ibex, {kVbex});
    put(i + (VBICitzf - VBICibe), Itzf, {kVbei, kVbci});
    put(i + (VBICitzr - VBICibe), Itzr, {kVbci, kVbei});
    put(i + (VBICibc - VBICibe), Ibc, {kVbci, kVbei});
    put(i + (VBICibep - VBICibe), Ibep, {kVbep});
    put(i + (VBICirci - VBICibe), Irci, {kVrci, kVbci, kVbcx});
    put(i + (VBICirbi - VBICibe), Irbi, {kVrbi, kVbei, kVbci});
    put(i + (VBICirbp - VBICibe), Irbp, {kVrbp, kVbep, kVbci});
    put(out->ip + (VBICibcp - VBICibcp), Ibcp, {kVbcp});
    put(out->ip + (VBICiccp - VBICibcp), Iccp, {kVbep, kVbci, kVbcp});

    // gmin, added once whatever the device's size.
    auto gminOn = [&](int slot, Real vb, std::initializer_list<int> derivs) {
        Real* base = slot >= VBICibcp ? out->ip - VBICibcp : i - VBICibe;
        base[slot] += gmin * vb;
        for (int d : derivs) base[d] += gmin;
    };
    gminOn(VBICibe, v[kVbei], {VBICibe_Vbei});
    gminOn(VBICibex, v[kVbex], {VBICibex_Vbex});
    gminOn(VBICibc, v[kVbci], {VBICibc_Vbci});
    gminOn(VBICibep, v[kVbep], {VBICibep_Vbep});
    gminOn(VBICibcp, v[kVbcp], {VBICibcp_Vbcp});
    gminOn(VBICirci, v[kVrci], {VBICirci_Vrci, VBICirci_Vbci, VBICirci_Vbcx});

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
    const D rIf = Ifi * (sgIf * iitf);
    const D mIf = rIf / (rIf + 1.0);
    const Real ex = std::exp(vbci.v * ivtf / 1.44);
    const D eVtf = vbci.chain(ex, ex * ivtf * 0.6944444);
    const D tff = m->tf * (1.0 + m->qtf * q1) * (1.0 + m->xtf * eVtf * (slTF + mIf * mIf) * sgIf);

    const D Qbe = q->tCJE * qdbe * m->wbe + tff * Ifi / qb;
    const D qdbex = Depletion(vbex, q->tPE, m->me, m->fc, m->aje);
    const D Qbex = q->tCJE * qdbex * (1.0 - m->wbe);
    const D Qbc = q->tCJC * qdbc + m->tr * Iri + m->qco * Kbci;
    const D Qbcx = m->qco * Kbcx;
    const D qdbep = DepletionRT(vbep, q->tPC, m->mc, m->fc, m->ajc, m->vrt, m->art);
    const D Qbep = q->tCJEP * qdbep + m->tr * Ifp;
    D Qbcp = m->ccso * vbcp;
    if (q->tCJCP > 0.0) Qbcp += q->tCJCP * Depletion(vbcp, q->tPS, m->ms, m->fc, m->ajs);

    out->qbe = s * Qbe.v;
    out->cbe = s * Qbe.d[kVbei];
    out->cbeci = s * Qbe.d[kVbci];
    out->qbex = s * Qbex.v;
    out->cbex = s * Qbex.d[kVbex];
    out->qbc = s * Qbc.v;
    out->cbc = s * Qbc.d[kVbci];
    out->qbcx = s * Qbcx.v;
    out->cbcx = s * Qbcx.d[kVbcx];
    out->qbep = s * Qbep.v;
    out->cbep = s * Qbep.d[kVbep];
    out->cbepci = s * Qbep.d[kVbci];
    out->qbcp = s * Qbcp.v;
    out->cbcp = s * Qbcp.d[kVbcp];
}

}  // namespace SPICE_NS
