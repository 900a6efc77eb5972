// The EKV 2.6 static model and its charge model. Both run their equations once over dual
// numbers in the three bulk-referenced voltages (VD, VG, VS) and read every conductance and
// capacitance from the derivatives, so the stamps are the exact derivatives of what is
// evaluated.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/ekv/ekvdefs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

constexpr Real kKoverQ = 8.617342301212761e-05;
constexpr Real kEpsSi = 1.03594314e-10;  // F/m

// Derivative slots of the duals.
enum { kVD = 0, kVG = 1, kVS = 2 };
using D3 = Dual<Real, 3>;

// F(v) of the model's interpolation function with its square root, as duals.
void Interp(const sEKVmodel* m, const D3& v, D3* F, D3* sqrtF) {
    Real f, s, d;
    if (m->ekvint == 0.0)
        F_v_n(v.v, &f, &s, &d);
    else
        F_v_simple(v.v, &f, &s, &d);
    *F = v.chain(f, d);
    *sqrtF = v.chain(s, d / (2.0 * s));
}

// The smoothed square root of X + phi.
D3 JunctionRoot(const D3& X, Real phi, Real vt) {
    const D3 u = X + phi;
    return sqrt((u + sqrt(u * u + 16.0 * vt * vt)) / 2.0);
}

// What the static model and the charge model share: the clamped gate voltage VG'' and its
// pinch-off voltage VP with the short- and narrow-channel body factor gamma'.
struct sEKVchannel {
    D3 vgSmooth, gammaP, vp;
};

sEKVchannel Channel(const sEKVmodel* m, const sEKVinstance* h, const D3& VD, const D3& vgPrime,
                    const D3& VS, Real vt, Real Leff, Real Weff) {
    const Real phi = h->phiT, gamma = m->gamma;
    const Real Ce = kEpsSi / m->cox;
    sEKVchannel c;
    c.vgSmooth = (vgPrime + sqrt(vgPrime * vgPrime + 32.0 * vt * vt)) / 2.0;
    const D3 vp0 = c.vgSmooth - phi - gamma * (sqrt(c.vgSmooth + gamma * gamma / 4.0) - gamma / 2.0);
    const D3 rD = JunctionRoot(VD, phi, vt), rS = JunctionRoot(VS, phi, vt);
    const D3 gamma0 = gamma - (m->leta * Ce / Leff) * (rS + rD) +
                      (3.0 * m->weta * Ce / Weff) * sqrt(vp0 + phi + 0.1 * vt);
    c.gammaP = (gamma0 + sqrt(gamma0 * gamma0 + 0.1 * vt)) / 2.0;
    c.vp = c.vgSmooth - phi - c.gammaP * (sqrt(c.vgSmooth + c.gammaP * c.gammaP / 4.0) - c.gammaP / 2.0);
    return c;
}

// |x| whose derivative is that of -x, whatever the sign: the model's mobility-reduction
// field takes the charge sum as negative.
D3 AbsAsNegative(const D3& x) {
    D3 r = -x;
    r.v = std::fabs(x.v);
    return r;
}

// The gate capacitance terms from the channel and the normalised currents of one bias:
// gate-source, gate-drain, gate-bulk.
void GateCaps(const sEKVmodel* m, const sEKVinstance* h, const sEKVchannel& c, const D3& iF,
              const D3& iR, Real vt, Real Leff, Real Weff, Real* capA, Real* capB, Real* capGB) {
    const Real phi = h->phiT;
    const Real Cox = m->cox * Weff * Leff;
    const D3& VP = c.vp;
    const D3 nq = 1.0 + c.gammaP / (2.0 * sqrt(VP / 2.0 + phi));
    const D3 xf = sqrt(iF + 0.25), xr = sqrt(iR + 0.25);
    const D3 xf2 = xf * xf, xr2 = xr * xr;
    // (4/15) / (xf + xr)^2 and -nq Vt Cox, shared by both charges.
    const D3 scale = (4.0 / 15.0) / ((xf + xr) * (xf + xr));
    const D3 pre = nq * (-vt * Cox);
    // QD = -nq Vt Cox ((4/15) (3 xr^3 + 6 xr^2 xf + 4 xr xf^2 + 2 xf^3) / (xf + xr)^2 - 1/2),
    // QS the same with xf and xr exchanged.
    const D3 QD = pre * ((xr2 * (3.0 * xr + 6.0 * xf) + xf2 * (4.0 * xr + 2.0 * xf)) * scale - 0.5);
    const D3 QS = pre * ((xf2 * (3.0 * xf + 6.0 * xr) + xr2 * (4.0 * xf + 2.0 * xr)) * scale - 0.5);
    const D3 QI = QD + QS;
    const D3 QB = -c.gammaP * Cox * sqrt(VP + phi + 1e-6) - ((nq - 1.0) / nq) * QI;
    // The gate charge balances the others, plus the accumulation charge Cox (VG' - VG'')
    // below the clamp.
    const D3 QDSB = QD + QS + QB;
    const Real dQGdVD = -QDSB.d[kVD], dQGdVS = -QDSB.d[kVS];
    const Real dQGdVG = -QDSB.d[kVG] + Cox * (1.0 - c.vgSmooth.d[kVG]);
    *capA = -dQGdVS;
    *capB = -dQGdVD;
    *capGB = dQGdVG + dQGdVD + dQGdVS;
}

// The static model, and with caps the gate capacitance terms of the same bias.
void Evaluate(Real vds, Real vbs, Real vgs, sEKVinstance* h, const sEKVmodel* m, Real* von,
              Real* vdsat, Real* caps);

}  // namespace

void F_v_simple(Real v, Real* i, Real* sqrtI, Real* dI) {
    const Real h = v / 2.0;
    if (h > 20.0) {
        *sqrtI = h;
        *i = h * h;
        *dI = h;
    } else if (h > -18.0) {
        const Real e = std::exp(h), L = std::log(1.0 + e);
        *sqrtI = L;
        *i = L * L;
        *dI = L * e / (1.0 + e);
    } else {
        const Real e = std::exp(h) + 1e-32;
        *sqrtI = e;
        *i = e * e;
        *dI = e * e;
    }
}

void F_v_n(Real v, Real* i, Real* sqrtI, Real* q) {
    Real y;
    if (v > -15.0) {
        // Two fixed steps on v = 2y + ln y.
        const Real z0 = v > -0.35 ? 2.0 / (1.3 + v - std::log(v + 1.6)) : 1.55 + std::exp(-v);
        const Real z1 = (2.0 + z0) / (1.0 + v + std::log(z0));
        y = (1.0 + v + std::log(z1)) / (2.0 + z1);
    } else if (v > -23.0) {
        y = 1.0 / (2.0 + std::exp(-v));
    } else {
        y = std::exp(v) + 1e-64;
    }
    *i = (1.0 + y) * y;
    *sqrtI = std::sqrt((1.0 + y) * y);
    *q = y;
}

void EKVevaluate(Real vds, Real vbs, Real vgs, sEKVinstance* h, const sEKVmodel* m, Real* von,
                 Real* vdsat) {
    Evaluate(vds, vbs, vgs, h, m, von, vdsat, nullptr);
}

void EKVevaluateWithCaps(Real vds, Real vbs, Real vgs, sEKVinstance* h, const sEKVmodel* m,
                         Real* von, Real* vdsat, Real* capA, Real* capB, Real* capGB) {
    Real caps[3];
    Evaluate(vds, vbs, vgs, h, m, von, vdsat, caps);
    *capA = caps[0];
    *capB = caps[1];
    *capGB = caps[2];
}

namespace {

void Evaluate(Real vds, Real vbs, Real vgs, sEKVinstance* h, const sEKVmodel* m, Real* von,
              Real* vdsat, Real* caps) {
    const D3 VD = D3::Var(vds - vbs, kVD), VG = D3::Var(vgs - vbs, kVG), VS = D3::Var(-vbs, kVS);
    const Real Leff = h->l + m->dl, Weff = h->w + m->dw;
    const Real vt = h->temp * kKoverQ;
    const Real phi = h->phiT, gamma = m->gamma, lambda = m->lambda, ucrit = h->ucritT;
    const Real Ce = kEpsSi / m->cox;
    const Real Lc = std::sqrt(Ce * m->xj);
    const Real VC = ucrit * Leff;
    const Real VTO = m->channelType * h->vtoT;

    // Reverse short-channel shift of the threshold.
    Real dVrsce = 0.0;
    if (m->q0 != 0.0 && m->lk != 0.0) {
        const Real xi = 0.28 * (Leff / m->lk - 0.1);
        const Real den = 1.0 + (xi + std::sqrt(xi * xi + 0.001936)) / 2.0;
        dVrsce = (2.0 * m->q0 / m->cox) / (den * den);
    }
    const D3 vgPrime = VG - VTO - dVrsce + phi + gamma * std::sqrt(phi);
    const sEKVchannel c = Channel(m, h, VD, vgPrime, VS, vt, Leff, Weff);
    const D3& VP = c.vp;

    D3 iF, sqrtIf, iR, sqrtIr;
    Interp(m, (VP - VS) / vt, &iF, &sqrtIf);
    Interp(m, (VP - VD) / vt, &iR, &sqrtIr);

    // Saturation voltage, channel-length modulation and the velocity-saturated reverse
    // current.
    const D3 vdss = VC * (sqrt(0.25 + (vt / VC) * sqrtIf) - 0.5);
    const D3 dv2 = 16.0 * vt * vt * (lambda * (sqrtIf - vdss / vt) + 0.015625);
    const D3 Vds = (VD - VS) / 2.0;
    const D3 vip = sqrt(vdss * vdss + dv2) - sqrt((Vds - vdss) * (Vds - vdss) + dv2);
    const D3 vdssP = VC * (sqrt(0.25 + (vt / VC) * (sqrtIf - 0.75 * log(iF))) - 0.5) +
                     vt * (std::log(VC / (2.0 * vt)) - 1.0);
    D3 iRp, sqrtIrp;
    Interp(m,
           (VP - (VD + VS) / 2.0 - sqrt(vdssP * vdssP + dv2) +
            sqrt((Vds - vdssP) * (Vds - vdssP) + dv2)) / vt,
           &iRp, &sqrtIrp);

    // Equivalent channel length.
    const D3 dL = lambda * Lc * log(1.0 + (Vds - vip) / (Lc * ucrit));
    const D3 Lp = Leff - dL + (Vds + vip) / ucrit;
    const D3 Leq = (Lp + sqrt(Lp * Lp + (0.1 * Leff) * (0.1 * Leff))) / 2.0;

    // Mobility reduction.
    D3 beta;
    if (m->e0 != 0.0) {
        const D3 xf = sqrt(0.25 + iF), xr = sqrt(0.25 + iR);
        const D3 s = sqrt(VP + phi + 1e-6);
        const D3 nq = 1.0 + gamma / (2.0 * s);
        const D3 QI = -nq * vt * ((4.0 / 3.0) * (xf * xf + xf * xr + xr * xr) / (xf + xr) - 1.0);
        const D3 QB = -gamma * s - ((nq - 1.0) / nq) * QI;
        const Real eta = m->channelType > 0 ? 0.5 : 0.3333333333333;
        const Real K = 1.0 / (m->e0 * Ce);
        beta = h->kpT * Weff / Leq * (1.0 + K * gamma * std::sqrt(phi)) /
               (1.0 + K * AbsAsNegative(QB + eta * QI));
    } else {
        const D3 vps = (VP + sqrt(VP * VP + 2.0 * vt * vt)) / 2.0;
        beta = h->kpT * Weff / (Leq * (1.0 + m->theta * vps));
    }

    const D3 n = 1.0 + gamma / (2.0 * sqrt(VP + phi + 4.0 * vt));
    const D3 IS = 2.0 * n * beta * vt * vt;
    const D3 ids = IS * (iF - iRp);

    *von = vgs - n.v * (VP.v - VS.v);
    *vdsat = vdss.v;

    // Impact ionisation.
    D3 iii(0.0);
    const D3 vib = VD - VS - 2.0 * m->ibn * vdss;
    const Real ibb = h->ibbT;
    if (vib.v > 0.0 && m->iba / ibb > 0.0)
        iii = ids * (m->iba / ibb) * vib * exp(-ibb * Lc / vib);

    const D3 total = ids + iii;
    h->cd = total.v;
    h->isub = iii.v;
    h->gds = total.d[kVD];
    h->gm = total.d[kVG];
    h->gms = -total.d[kVS];
    h->gmbs = -(ids.d[kVD] + ids.d[kVG] + ids.d[kVS]);
    h->giiDs = iii.d[kVD];
    h->giiGs = iii.d[kVG];
    h->giiBs = -(iii.d[kVD] + iii.d[kVG] + iii.d[kVS]);
    h->ifwd = iF.v;
    h->irev = iR.v;
    h->vp = VP.v;
    h->vgPrime = vgPrime.v;
    h->vgPrimeSmooth = c.vgSmooth.v;
    if (caps) GateCaps(m, h, c, iF, iR, vt, Leff, Weff, &caps[0], &caps[1], &caps[2]);
}

}  // namespace

void EKVcap(const sEKVmodel* m, const sEKVinstance* h, Real vds, Real vbs, Real* capA,
            Real* capB, Real* capGB) {
    const D3 VD = D3::Var(vds - vbs, kVD), VS = D3::Var(-vbs, kVS);
    // VG enters through VG' = VG - constant.
    const D3 vgPrime = D3::Var(h->vgPrime, kVG);
    const Real Leff = h->l + m->dl, Weff = h->w + m->dw;
    const Real vt = h->temp * kKoverQ;
    const sEKVchannel c = Channel(m, h, VD, vgPrime, VS, vt, Leff, Weff);
    D3 iF, sqrtIf, iR, sqrtIr;
    Interp(m, (c.vp - VS) / vt, &iF, &sqrtIf);
    Interp(m, (c.vp - VD) / vt, &iR, &sqrtIr);
    GateCaps(m, h, c, iF, iR, vt, Leff, Weff, capA, capB, capGB);
}

}  // namespace SPICE_NS
