// The static evaluation of one BSIM-SOI instance over dual numbers in its node voltages.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoieval.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using D = SOIdual;
constexpr Real kQ = 1.60219e-19;
constexpr Real kEpsSi = 1.03594e-10;
// The two values are e^100 and e^-100, so the limited exponentials below join the real exp at x =
// 100 and x = -100 without a visible step.
constexpr Real kExp100 = 2.688117142e43;
constexpr Real kExpM100 = 3.720075976e-44;

// exp, continued linearly above 100 and constant below -100.
D LimExp(const D& x) {
    // The arguments to chain are the value and the slope. At x = 100 the value is e^100 and at x =
    // 102 it is 3 e^100, so a dual keeps a nonzero derivative above the limit. The branch below
    // -100 returns a plain constant, whose derivatives are zero.
    if (x.v > 100.0) return x.chain(kExp100 * (1.0 + x.v - 100.0), kExp100);
    if (x.v < -100.0) return D(kExpM100);
    return exp(x);
}
// exp, constant outside [-100, 100].
D ClampExp(const D& x) {
    // Unlike LimExp, the upper branch is flat: past 100 the result stops growing and carries no
    // derivatives.
    if (x.v > 100.0) return D(kExp100);
    if (x.v < -100.0) return D(kExpM100);
    return exp(x);
}
// B - ((B - x - delta) + sqrt((B - x - delta)^2 + eps)) / 2
D SmoothMin(const D& x, const D& B, Real delta, Real eps) {
    // With t well above zero the root is nearly t and the result is x + delta; with t well below
    // zero it approaches B. At t = 0 and eps = 0.02 it lies 0.0707 below B, and a positive eps
    // keeps it below B in exact arithmetic.
    const D t = B - x - delta;
    return B - (t + sqrt(t * t + eps)) * 0.5;
}
// The short-channel factor of the threshold voltage: 1 + x, continued rationally below -0.5.
D ShortFactor(const D& x) { return x.v >= -0.5 ? 1.0 + x : (1.0 + 3.0 * x) / (3.0 + 8.0 * x); }
// e^t (1 + 2 e^t), a constant at or below t = -100.
D Theta(const D& t) {
    // At t = -100 the term 2 e^t is negligible, so the constant e^-100 continues the formula.
    // Below that point the derivatives are zero.
    if (t.v <= -100.0) return D(kExpM100);
    const D e = exp(t);
    return e * (1.0 + 2.0 * e);
}
// At exactly zero x itself is returned with its derivatives; for a negative x both the value and
// the derivatives are zero.
D Max0(const D& x) { return x.v < 0.0 ? D(0.0) : x; }

// The temperature-dependent quantities, at the circuit temperature or, with self-heating,
// at the device temperature with their temperature derivatives.
struct sTemps {
    // Duals throughout, so the sections use the same formulas with and without self-heating.
    // Without it, the fields other than TempRatio are constants taken from the model or the size
    // parameters.
    D Vtm, TempRatio, vbi, vfbb, phi, sqrtPhi, Xdep0, jbjt, jdif, jrec, jtun, ahli0, u0temp,
        vsattemp, rds0, ua, ub, uc;
};

// Fills t from the temperature rise delTemp added to the circuit temperature. Only the
// self-heating path writes h->vtm and h->ni; the other path returns early and leaves both as they
// were.
void Temperature(const sB3SOImodel* m, sB3SOIinstance* h, const sCKTcircuit* ckt,
                 const D& delTemp, bool selfheat, sTemps& t) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const D Temp = delTemp + ckt->CKTtemp;
    t.TempRatio = Temp / m->tnom;
    if (!selfheat) {
        t.Vtm = D(m->vtm);
        t.vbi = D(p->vbi);
        t.vfbb = D(p->vfbb);
        t.phi = D(p->phi);
        t.sqrtPhi = D(p->sqrtPhi);
        t.Xdep0 = D(p->Xdep0);
        t.jbjt = D(p->jbjt);
        t.jdif = D(p->jdif);
        t.jrec = D(p->jrec);
        t.jtun = D(p->jtun);
        t.ahli0 = D(p->ahli0);
        t.u0temp = D(p->u0temp);
        t.vsattemp = D(p->vsattemp);
        t.rds0 = D(p->rds0);
        t.ua = D(p->ua);
        t.ub = D(p->ub);
        t.uc = D(p->uc);
        return;
    }
    t.Vtm = Temp * 8.617087e-5;
    // The band gap of silicon falls with temperature and sets the intrinsic density on the next
    // line. At Temp = 300.15, Eg is about 1.1151 and 2 Vtm about 0.05173, so the exponent nearly
    // cancels; the power of Temp also comes to 1, which leaves ni at about 1.45e10.
    const D Eg = 1.16 - 7.02e-4 * Temp * Temp / (Temp + 1108.0);
    const D ni = 1.45e10 * Temp * sqrt(Temp) * 1.9230584e-4 * exp(21.5565981 - Eg / (2.0 * t.Vtm));
    h->vtm = t.Vtm.v;
    h->ni = ni.v;
    t.vbi = t.Vtm * log(1.0e20 * p->nch / (ni * ni));
    // The sign of nsub selects the formula. A positive nsub needs only the ratio of the two
    // dopings; a negative one is negated inside the logarithm so that its argument stays positive,
    // and ni then brings in a further temperature dependence.
    t.vfbb = p->nsub > 0.0 ? -Real(m->type) * t.Vtm * std::log(p->nch / p->nsub)
                           : -Real(m->type) * t.Vtm * log(-p->nch * p->nsub / (ni * ni));
    // phi and the two values derived from it are built from the plain number h->phi, so they enter
    // as constants without temperature derivatives.
    t.phi = D(h->phi);
    t.sqrtPhi = D(std::sqrt(h->phi));
    t.Xdep0 = D(std::sqrt(2.07188e-10 / (p->nch * kQ * 1e6)) * std::sqrt(h->phi));
    // T3 is the relative rise above tnom and is zero at tnom. There T4 is zero too, the
    // exponentials below are 1 and the linear terms vanish, so each quantity falls back to its
    // unscaled parameter, for example jbjt = isbjt.
    const D T3 = t.TempRatio - 1.0;
    const D T4 = 1.115 * T3 / t.Vtm;
    const D ebjt = LimExp(p->xbjt * T4 / p->ndiode);
    t.jbjt = p->isbjt * ebjt;
    t.ahli0 = p->ahli * ebjt;
    t.jdif = p->isdif * LimExp(p->xdif * T4 / p->ndiode);
    t.jrec = p->isrec * LimExp(p->xrec * T4 / p->nrecf0);
    // The tunnelling current scales with T3 directly, not with T4, so its exponent has no division
    // by Vtm.
    t.jtun = p->istun * LimExp(p->xtun * T3);
    t.u0temp = p->u0 * pow(t.TempRatio, p->ute);
    t.vsattemp = p->vsat - p->at * T3;
    t.rds0 = (p->rdsw + p->prt * T3) / p->rds0denom;
    t.ua = p->uatemp + p->ua1 * T3;
    t.ub = p->ubtemp + p->ub1 * T3;
    t.uc = p->uctemp + p->uc1 * T3;
}

}  // namespace

// The slot order set here is shared: Channel reads x in it and seeds the derivatives by it, and
// the currents, charges and magnitudes in sSOIcurrents are indexed the same way. A new slot has to
// be added in all of these places.
void B3SOIslotNodes(const sB3SOIinstance* h, int nodes[kSOIslots]) {
    nodes[kSOIdp] = h->dNodePrime();
    nodes[kSOIsp] = h->sNodePrime;
    nodes[kSOIg] = h->gNode;
    nodes[kSOIb] = h->bNode();
    nodes[kSOIe] = h->eNode();
    nodes[kSOIp] = h->pNode();
    nodes[kSOIt] = h->tempNode();
    nodes[kSOIge] = h->gNodeExt();
    nodes[kSOIgm] = h->gNodeMid;
}

namespace {

// What the sections of the evaluation hand on: the slot voltages, the terminal and mode-frame
// bias, the temperature quantities and the channel's results.
struct sSOIbias {
    // Node voltages as the circuit has them, without the type sign, each carrying the derivative
    // for its own slot. Code that needs the n-channel sense multiplies a difference of two of them
    // by type.
    D X[kSOIslots];
    // The lower-case voltages are in the terminal frame, with the source node as reference. The
    // upper-case ones are in the mode frame, where drain and source are exchanged if needed so
    // that Vds is not negative.
    D vgs, vds, ves, Vds, Vbs, Vbd, Ves, Vps, Vgs_eff;
    bool fwd;
    // The slots that act as drain and source in the mode frame. Currents and charges computed in
    // that frame must be booked to these slots, not to kSOIdp and kSOIsp.
    int md, ms;
    Real wdios, wdiod;
    sTemps t;
    D Vth, Vbseff, sqrtPhis, n, Vgst, Vgsteff, Weff, Abulk0, Abulk, Vdseff, beta, Ids;
};
// The junction, bipolar and gate-induced leakage currents, and the diode exponentials and
// high-injection factors that the junction charges reuse.
struct sSOIbody {
    // When soiMod is 2 these keep the defaults that BodyCurrents sets first: zero for the currents
    // and exponentials, 1 for Ehlis and Ehlid.
    D Igidl, Igisl, Ibs, Ibd, Ic, ExpVbs, ExpVbd, Ehlis, Ehlid;
};
// The gate tunnelling currents: to the channel's source and drain ends, the overlaps, the body.
struct sSOIgate {
    D Igcs, Igcd, Igs, Igd, Igb;
};

// The sections below are out-of-line functions that run in turn, so their dual-number
// temporaries take the same stretch of stack one after another; as one function their frame
// came near the size of the L1 data cache and its cost moved with where the instances lay.

// The channel: mode frame, temperature, poly depletion, body potential, threshold voltage,
// overdrive, bulk charge, mobility, saturation and the drain current of one segment.
[[gnu::noinline]] void Channel(const sB3SOImodel* m, sB3SOIinstance* h, const sCKTcircuit* ckt,
                               const Real x[kSOIslots], sSOIbias& bias) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const Real type = m->type;
    const bool selfheat = h->selfHeat(m);
    int nodes[kSOIslots];
    B3SOIslotNodes(h, nodes);
    D* X = bias.X;
    // A slot whose node number is zero or negative is a constant zero: x is not read for it and no
    // derivative is seeded. The other slots become independent variables numbered by slot.
    for (int s = 0; s < kSOIslots; s++)
        X[s] = nodes[s] > 0 ? D::Var(x[s], s) : D(Real(0.0));

    // Type-signed branch voltages of the terminals, then the mode frame.
    const D& vgs = bias.vgs = type * (X[kSOIg] - X[kSOIsp]);
    const D& vds = bias.vds = type * (X[kSOIdp] - X[kSOIsp]);
    const D vbs = type * (X[kSOIb] - X[kSOIsp]);
    const D& ves = bias.ves = type * (X[kSOIe] - X[kSOIsp]);
    const D vps = type * (X[kSOIp] - X[kSOIsp]);
    // vds = 0 counts as forward. In reverse the voltages are taken from the other end: with vgs =
    // 1 and vds = -0.5 the mode frame has Vds = 0.5 and Vgs = 1.5.
    const bool fwd = bias.fwd = vds.v >= 0.0;
    h->mode = fwd ? 1 : -1;
    const D& Vds = bias.Vds = fwd ? vds : -vds;
    const D Vgs = fwd ? vgs : vgs - vds;
    // The local names are references into bias, so a later write through one reaches the following
    // sections. Vbs is not const because it is replaced further down when soiMod is 2. Vbd is
    // formed before that, but the sections read it only for the other values of soiMod.
    D& Vbs = bias.Vbs = fwd ? vbs : vbs - vds;
    const D& Ves = bias.Ves = fwd ? ves : ves - vds;
    bias.Vps = fwd ? vps : vps - vds;
    bias.Vbd = Vbs - Vds;
    bias.md = fwd ? kSOIdp : kSOIsp;
    bias.ms = fwd ? kSOIsp : kSOIdp;
    bias.wdios = fwd ? p->wdios : p->wdiod;
    bias.wdiod = fwd ? p->wdiod : p->wdios;

    Temperature(m, h, ckt, X[kSOIt], selfheat, bias.t);
    const sTemps& t = bias.t;
    const D& Vtm = t.Vtm;
    const D& phi = t.phi;
    const D& sqrtPhi = t.sqrtPhi;
    const Real cox = m->cox, Leff = p->leff;
    const Real k1ox = p->k1eff;

    // Gate voltage after poly depletion.
    D& Vgs_eff = bias.Vgs_eff = Vgs;
    // Splits V = Vgs - vfb - phi into T2 and the drop T3 lost in the gate. The root is chosen so
    // that T2 + T3 = V with T3 = T2^2 / (2 T1), which can be checked by expanding T4^2 = 1 + 2V /
    // T1.
    if (p->ngate > 1.0e18 && p->ngate < 1.0e25 && Vgs.v > (p->vfb + phi).v) {
        const Real T1 = 1.6597727086e-23 * p->ngate / (cox * cox);
        const D T4 = sqrt(1.0 + 2.0 * (Vgs - p->vfb - phi) / T1);
        const D T2 = T1 * (T4 - 1.0);
        const D T3 = 0.5 * T2 * T2 / T1;
        // Limits the drop smoothly to less than 1.12. At T3 = 0, T7 is 1.07 and T6 is 1.17, so the
        // bracket below is 1.12 - 1.12 = 0 and the correction starts without a step at the edge of
        // the condition above.
        const D T7 = 1.12 - T3 - 0.05;
        const D T6 = sqrt(T7 * T7 + 0.224);
        Vgs_eff = Vgs - (1.12 - 0.5 * (T7 + T6));
    }

    // The threshold voltage at an effective body bias; with the limited bias Vbsh the
    // square-root body effect is continued linearly above the limit.
    D Theta0;
    // Besides returning the threshold, each call overwrites Theta0, which the subthreshold swing
    // reads later. The call at Vbseff must therefore stay the last one before that use. Vds is
    // captured and lowers the result through eta.
    auto threshold = [&](const D& Vbseff, const D* Vbsh, D* XdepOut) {
        // Needs Vbseff below phi, or the root has no real value. The callers keep to this by
        // limiting the bias to just under phi - 0.02 or 0.95 phi first.
        const D sqrtPhis = sqrt(phi - Vbseff);
        const D Xdep = t.Xdep0 * sqrtPhis / sqrtPhi;
        const D lc1 = m->factor1 * sqrt(Xdep) * ShortFactor(p->dvt2 * Vbseff);
        const D lcw = m->factor1 * sqrt(Xdep) * ShortFactor(p->dvt2w * Vbseff);
        Theta0 = Theta(-0.5 * p->dvt1 * Leff / lc1);
        const D thetavth = p->dvt0 * Theta0;
        const D Thetaw = Theta(-0.5 * p->dvt1w * p->weff * Leff / lcw);
        D eta = p->eta0 + p->etab * Vbseff;
        // The rational form meets eta at 1e-4, where it gives 1e-4 / 1, and tends to 5e-5 for very
        // negative eta. The drain term therefore keeps its sign whatever the body bias does to
        // eta.
        if (eta.v < 1e-4) eta = (2e-4 - eta) / (3.0 - 2e4 * eta);
        // The factor is the slope of the root at the body limit: at 0.95 phi, sqrt(phi - V) falls
        // by 1 / (2 sqrt(0.05)) = 2.2361 per volt, divided by sqrtPhi. A null Vbsh means no
        // extension, as in the first estimate for the film.
        const D ext = Vbsh ? (*Vbsh - Vbseff) * 2.2361 / sqrtPhi : D(Real(0.0));
        if (XdepOut) *XdepOut = Xdep;
        return (std::sqrt(1.0 + p->nlx / Leff) - 1.0) * k1ox * sqrtPhi +
               (t.TempRatio - 1.0) * (p->kt1 + p->kt1l / Leff + p->kt2 * Vbseff) +
               (p->k3 + p->k3b * Vbseff) * m->tox * phi / (p->weff + p->w0) +
               k1ox * (sqrtPhis - ext - sqrtPhi) + type * p->vth0 - p->k2 * Vbseff -
               (thetavth + p->dvt0w * Thetaw) * (t.vbi - phi) - Vds * eta * p->theta0vb0;
    };

    // Body voltage of the MOS equations.
    D Vbsmos = Vbs, Vbs0 = D(Real(0.0));
    if (h->soiMod != 0) {
        const Real ratio = Leff / p->litl;
        const Real te = std::exp(-m->dvbd1 * ratio);
        const Real Tdv = m->dvbd0 * (std::sqrt(te) + 2.0 * te);
        const D Vbs0t = phi - p->qsi / (2.0 * m->csi) + m->vbsa + (t.vbi - phi) * Tdv;
        const Real ue = std::exp(-m->dk2b * ratio);
        // Tk and Tc weight the back gate and the film potential like a capacitive divider between
        // cbox and csi. With k1b = 1 and k2b = 0 the two weights add up to 1.
        const Real Tk = (m->k1b - m->k2b * (std::sqrt(ue) + 2.0 * ue)) / (m->csi / m->cbox + 1.0);
        const Real Tc = 1.0 / (m->cbox / m->csi + 1.0);
        Vbs0 = Vbs0t * Tc + (Ves - t.vfbb) * Tk;
        // T2 is a smoothed positive part of top - v. Well above top it vanishes and v passes
        // almost unchanged; below top a term growing with the square of the distance is
        // subtracted.
        auto filmLimit = [&](const D& top, const D& v) {
            const D T0 = top - v - 0.005;
            const D T2 = 0.5 * (T0 + sqrt(T0 * T0 + 2.5e-5));
            return v - 0.5 * T2 * (m->csi * T2 / p->qsi);
        };
        Vbs0 = filmLimit(Vbs0t, Vbs0);
        // Holds the estimate below phi - 0.02 so that threshold, called next, can take its square
        // root.
        Vbs0 = SmoothMin(Vbs0, phi - 0.02, 0.005, 0.02);
        const D Vthfd = threshold(Vbs0, nullptr, nullptr);
        const Real nofffd = m->nofffd;
        const D nVtm = nofffd * Vtm;
        // A grows as the gate falls below the film threshold Vthfd, and Vgstfd grows as the gate
        // rises above it. Both are smoothed by the logarithm, and LimExp keeps the argument finite
        // for a large gate voltage.
        const D A = log(1.0 + LimExp((Vthfd - Vgs_eff - m->vofffd) / nVtm));
        const D Vgstfd = nVtm * log(1.0 + LimExp((Vgs_eff - Vthfd - m->vofffd) / nVtm));
        const Real Cr = cox / (1.0 / (1.0 / m->cbox + 1.0 / m->csi) + cox);
        // The potential rises above phi with the logarithm of the overdrive. At Vgstfd = 0 the
        // logarithm is zero and phiON equals phi.
        const D phiON = phi + Vtm * log(1.0 + Vgstfd * (Vgstfd + 2.0 * k1ox * sqrtPhi) /
                                                  (m->moinfd * k1ox * Vtm * Vtm));
        const D Vbs0t2 = (t.vbi - phi) * Tdv + phiON - nVtm * A * Cr - p->qsi / (2.0 * m->csi) +
                         m->vbsa;
        // Replaces the first estimate, which served only to find Vthfd. The new value uses the
        // gate-dependent Vbs0t2 in place of Vbs0t.
        Vbs0 = (Ves - t.vfbb) * Tk + Vbs0t2 * Tc;
        // For soiMod 2 the body terminal is ignored and the film sets the potential. Otherwise the
        // result is a smooth maximum of Vbs and Vbs0 + 0.02, so the film potential is a floor that
        // a higher body voltage can lift.
        if (h->soiMod == 2) {
            Vbsmos = Vbs0 + 0.02;
        } else {
            const D T0 = Vbs - (Vbs0 + 0.02) - 0.01;
            Vbsmos = (Vbs0 + 0.02) + 0.5 * (T0 + sqrt(T0 * T0 + 1e-4));
        }
        Vbsmos = filmLimit(Vbs0t2, Vbsmos);
    }
    // With no body node the ideal fully depleted body follows the model.
    if (h->soiMod == 2) Vbs = Vbs0 + 0.02;

    // Limited body bias.
    D T0 = Vbsmos + 5.0 - 0.001;
    // Smooth limits at -5, at 1.5 and, for Vbseff, at 0.95 phi follow one another. Offsets and
    // root terms are matched so that zero bias stays zero: in the first step T0 = 4.999, the root
    // is 5.001 and the result is -5 + 5 = 0. Changing one constant of a pair shifts the unbiased
    // device.
    D Vbsh = -5.0 + 0.5 * (T0 + sqrt(T0 * T0 + 0.02));
    T0 = 1.5 - Vbsh - 0.002;
    Vbsh = 1.5 - 0.5 * (T0 + sqrt(T0 * T0 + 0.012));
    const D phi95 = 0.95 * phi;
    const D T1b = phi95 - Vbsh - 0.002;
    const D& Vbseff = bias.Vbseff = phi95 - 0.5 * (T1b + sqrt(T1b * T1b + 0.008 * phi95));
    h->vbseff = Vbseff.v;

    D Xdep;
    // The call with the final body bias also delivers Xdep and leaves Theta0 at the value for this
    // bias; the swing and the bulk charge below depend on both.
    const D& Vth = bias.Vth = threshold(Vbseff, &Vbsh, &Xdep);
    h->vth = Vth.v;
    const D& sqrtPhis = bias.sqrtPhis = sqrt(phi - Vbseff);

    // Subthreshold swing.
    const D tmp = (p->nfactor * kEpsSi / Xdep + (p->cdsc + p->cdscb * Vbseff + p->cdscd * Vds) * Theta0 +
                   p->cit) / cox;
    // Both branches give 0.5 at tmp = -0.5. The rational one then tends to 0.375, so n stays
    // positive and can divide the exponents below.
    const D& n = bias.n = tmp.v >= -0.5 ? 1.0 + tmp : (1.0 + 3.0 * tmp) / (3.0 + 8.0 * tmp);
    h->nstar = (kEpsSi / Xdep.v + cox + p->cit) * m->vtm / kQ;

    // Effective gate overdrive.
    const D& Vgst = bias.Vgst = Vgs_eff - Vth;
    const D T10 = 2.0 * n * Vtm;
    D& Vgsteff = bias.Vgsteff;
    // The outer branches are limits of the last one, used where its exponentials would become
    // extreme. Far above threshold the logarithm reduces to Vgst; far below, numerator and
    // denominator combine into one exponential of (Vgst - voff) / (n Vtm).
    if ((Vgst / T10).v > 100.0) {
        Vgsteff = Vgst;
    } else if (((2.0 * p->voff - Vgst) / T10).v > 100.0) {
        Vgsteff = Vtm * p->cdep0 / cox * exp((Vgst - p->voff) / (n * Vtm));
    } else {
        const D T1 = T10 * log(1.0 + exp(Vgst / T10));
        const D dT2 = -cox / (Vtm * p->cdep0) * exp((2.0 * p->voff - Vgst) / T10);
        Vgsteff = T1 / (1.0 - T10 * dT2);
    }
    h->vgsteff = Vgsteff.v;

    // Effective width and series resistance.
    D& Weff = bias.Weff =
        p->weff - (2.0 - h->nbc) * (p->dwg * Vgsteff + p->dwb * (sqrtPhis - sqrtPhi));
    // Meets Weff at 2e-8 and tends to 1e-8 for large negative input, so the width remains
    // positive.
    if (Weff.v < 2e-8) Weff = 2e-8 * (4e-8 - Weff) / (6e-8 - 2.0 * Weff);
    const D Tr = p->prwg * Vgsteff + p->prwb * (sqrtPhis - sqrtPhi);
    // At Tr = -0.9 both forms give a factor of 0.1, and the rational one tends to 0.05. The
    // resistance therefore keeps the sign of rds0 under strong bias corrections.
    const D Rds = Tr.v >= -0.9 ? t.rds0 * (1.0 + Tr) : t.rds0 * (Tr + 0.8) / (17.0 + 20.0 * Tr);
    h->rds = Rds.v;

    // Bulk charge factor.
    auto floor001 = [](const D& a) { return a.v < 0.01 ? (0.02 - a) / (3.0 - 200.0 * a) : a; };
    D& Abulk0 = bias.Abulk0 = D(Real(1.0));
    D& Abulk = bias.Abulk = D(Real(1.0));
    if (p->a0 != 0.0) {
        const D T10k = p->keta * Vbsh;
        // At T10k = -0.9 both forms give 10. The second tends to 20 instead of running into the
        // pole at -1.
        const D T11 = T10k.v >= -0.9 ? 1.0 / (1.0 + T10k) : (17.0 + 20.0 * T10k) / (0.8 + T10k);
        const D T13 = Vbsh * T11 / (phi + p->ketas);
        // Replaces the inverse root before it diverges at T13 = 1. At 0.96 the root form gives 5
        // and the rational form about 5.002.
        const D T14 = T13.v < 0.96 ? 1.0 / sqrt(1.0 - T13)
                                   : (6.00167 - 6.26044 * T13) / (1.0 - 1.043406 * T13);
        const D T1 = 0.5 * k1ox / sqrt(phi + p->ketas) * T14;
        const D T9 = sqrt(p->xj * Xdep);
        const D T5 = Leff / (Leff + 2.0 * T9);
        Abulk0 = 1.0 + T1 * (p->a0 * T5 + p->b0 / (p->weff + p->b1));
        // Abulk subtracts a gate-dependent part from Abulk0. Abulk0 is kept apart because the
        // charge model builds AbulkCV from it. Both are floored afterwards: the floor starts at
        // 0.01 and tends to 0.005.
        Abulk = Abulk0 - T1 * p->a0 * p->ags * T5 * T5 * T5 * Vgsteff;
        Abulk0 = floor001(Abulk0);
        Abulk = floor001(Abulk);
    }
    h->abulk = Abulk.v;

    // Mobility.
    D T5;
    // The modes differ in the field and in the body term. Mode 2 uses the overdrive without the
    // threshold voltage, mode 1 adds uc * Vbseff to ua, and the remaining case multiplies the
    // whole sum by 1 + uc * Vbseff.
    if (m->mobmod == 1) {
        const D T3 = (Vgsteff + 2.0 * Vth) / m->tox;
        T5 = T3 * (t.ua + t.uc * Vbseff + t.ub * T3);
    } else if (m->mobmod == 2) {
        T5 = Vgsteff / m->tox * (t.ua + t.uc * Vbseff + t.ub * Vgsteff / m->tox);
    } else {
        const D T3 = (Vgsteff + 2.0 * Vth) / m->tox;
        T5 = T3 * (t.ua + t.ub * T3) * (1.0 + t.uc * Vbseff);
    }
    // Both forms give 0.2 at T5 = -0.8, and the second tends to 0.1, so ueff cannot exceed about
    // ten times u0temp.
    const D Denomi = T5.v >= -0.8 ? 1.0 + T5 : (0.6 + T5) / (7.0 + 10.0 * T5);
    const D ueff = t.u0temp / Denomi;
    h->ueff = ueff.v;

    // Saturation.
    const D Esat = 2.0 * t.vsattemp / ueff;
    const D EsatL = Esat * Leff;
    const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
    h->abovVgst2Vtm = (Abulk / Vgst2Vtm).v;
    D Lambda;
    // Lambda is a2 + a1 * Vgsteff, smoothly held below 1 when a1 is positive and above 0 when a1
    // is negative. At zero overdrive either form returns a2 itself: for a1 > 0 the root equals T0l
    // + 0.0001 and cancels the offset.
    if (p->a1 == 0.0) {
        Lambda = D(p->a2);
    } else if (p->a1 > 0.0) {
        const Real T0l = 1.0 - p->a2;
        const D T1 = T0l - p->a1 * Vgsteff - 0.0001;
        Lambda = p->a2 + T0l - 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * T0l));
    } else {
        const D T1 = p->a2 + p->a1 * Vgsteff - 0.0001;
        Lambda = 0.5 * (T1 + sqrt(T1 * T1 + 0.0004 * p->a2));
    }
    const D WVCoxRds = t.vsattemp * Weff * cox * Rds;
    D Vdsat;
    // With no series resistance and Lambda = 1, Ta below is zero and the quadratic solution would
    // divide by it. The closed form is the value the quadratic reduces to, Tc / Tb.
    if (Rds.v == 0.0 && Lambda.v == 1.0) {
        Vdsat = EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
    } else {
        const D Ta = 2.0 * Abulk * (Abulk * WVCoxRds - 1.0 + 1.0 / Lambda);
        const D Tb = Vgst2Vtm * (2.0 / Lambda - 1.0) + Abulk * EsatL + 3.0 * Abulk * Vgst2Vtm * WVCoxRds;
        const D Tc = Vgst2Vtm * (EsatL + 2.0 * Vgst2Vtm * WVCoxRds);
        Vdsat = (Tb - sqrt(Tb * Tb - 2.0 * Ta * Tc)) / Ta;
    }

    h->vdsat = Vdsat.v;
    // Effective drain voltage; at or above Vds the value is Vds (Vds = 0 gives 0).
    const D T1d = Vdsat - Vds - p->delta;
    D& Vdseff = bias.Vdseff = Vdsat - 0.5 * (T1d + sqrt(T1d * T1d + 4.0 * p->delta * Vdsat));
    // Rounding could leave Vdseff a little above Vds and make diffVds negative. Only the value is
    // corrected; the derivatives of the smooth formula stay.
    if (Vdseff.v > Vds.v) Vdseff.v = Vds.v;
    h->vdseff = Vdseff.v;
    const D diffVds = Vds - Vdseff;

    // Early voltage.
    const D Vasat = (EsatL + Vdsat + 2.0 * WVCoxRds * Vgsteff * (1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm)) /
                    (2.0 / Lambda - 1.0 + Abulk * WVCoxRds);
    // The huge constant stands for an absent effect: in the parallel combination in Va the other
    // voltage then decides. The lower bound on diffVds avoids a VACLM near zero at the edge of
    // saturation.
    const D VACLM = (p->pclm > 0.0 && diffVds.v > 1e-10)
                        ? Leff * (Abulk + Vgsteff / EsatL) * diffVds / (p->pclm * Abulk * p->litl)
                        : D(kExp100);
    D VADIBL = D(kExp100);
    if (p->thetaRout > 0.0) {
        VADIBL = (Vgst2Vtm - Vgst2Vtm * Abulk * Vdsat / (Vgst2Vtm + Abulk * Vdsat)) / p->thetaRout;
        const D T7 = p->pdiblcb * Vbseff;
        VADIBL = T7.v >= -0.9 ? VADIBL / (1.0 + T7) : VADIBL * (17.0 + 20.0 * T7) / (0.8 + T7);
    }
    const D T9 = p->pvag * Vgsteff / EsatL;
    const D Tp = T9.v <= -0.9 ? (T9 + 0.8) / (17.0 + 20.0 * T9) : 1.0 + T9;
    const D Va = Vasat + Tp * VACLM * VADIBL / (VACLM + VADIBL);

    // Channel current of one segment.
    const D& beta = bias.beta = ueff * cox * Weff / Leff;
    const D fgche1 = Vgsteff * (1.0 - 0.5 * Abulk * Vdseff / Vgst2Vtm);
    const D fgche2 = 1.0 + Vdseff / EsatL;
    const D gche = beta * fgche1 / fgche2;
    const D Idl = gche * Vdseff / (1.0 + gche * Rds);
    // The series resistance is already folded into Idl through 1 + gche * Rds. The factor with Va
    // adds the finite output slope, which is 1 when Vdseff equals Vds, and nseg splits the total
    // among the segments.
    const D& Ids = bias.Ids = Idl * (1.0 + diffVds / Va) / h->nseg;
    h->ids = Ids.v;
}

// The junction, bipolar, tunnelling and gate-induced leakage currents of the body.
[[gnu::noinline]] void BodyCurrents(const sB3SOImodel* m, sB3SOIinstance* h, const sSOIbias& bias,
                                    sSOIbody& o) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const sTemps& t = bias.t;
    const D& Vtm = t.Vtm;
    const D &Vds = bias.Vds, &Vgs_eff = bias.Vgs_eff, &Vbs = bias.Vbs, &Vbd = bias.Vbd;
    const Real wdios = bias.wdios, wdiod = bias.wdiod;
    const D zero(Real(0.0));
    // Every output is set before the soiMod test, because the later sections read them all even
    // when no body current is computed.
    D& Igidl = o.Igidl = zero;
    D& Igisl = o.Igisl = zero;
    D& Ibs = o.Ibs = zero;
    D& Ibd = o.Ibd = zero;
    D& Ic = o.Ic = zero;
    D& ExpVbs = o.ExpVbs = zero;
    D& ExpVbd = o.ExpVbd = zero;
    D& Ehlis = o.Ehlis = D(Real(1.0));
    D& Ehlid = o.Ehlid = D(Real(1.0));
    D E1 = zero, E2 = zero;
    const D NVtm1 = Vtm * p->ndiode;
    const Real tsi = m->tsi;
    if (h->soiMod != 2) {
        if (p->agidl > 0.0 && p->bgidl > 0.0) {
            auto gidl = [&](const D& T, Real w) {
                // A field at or below zero gives no current. When the exponent would pass -100 the
                // fixed e^-100 is used, so the result stays proportional to T and joins the full
                // formula at that point.
                if (T.v <= 0.0) return zero;
                const Real r = p->bgidl / T.v;
                if (r >= 100.0) return p->agidl * w * T * kExpM100;
                return p->agidl * w * T * exp(-p->bgidl / T);
            };
            Igidl = gidl((Vds - Vgs_eff - p->ngidl) / (3.0 * m->tox), wdiod);
            Igisl = gidl((-Vgs_eff - p->ngidl) / (3.0 * m->tox), wdios);
        }
        // Computed even when jdif is zero, since the bipolar current here and the diffusion charge
        // in Charges use the same exponentials.
        ExpVbs = LimExp(Vbs / NVtm1);
        ExpVbd = LimExp(Vbd / NVtm1);
        if (t.jdif.v != 0.0) {
            Ibs += t.jdif * wdios * tsi * (ExpVbs - 1.0);
            Ibd += t.jdif * wdiod * tsi * (ExpVbd - 1.0);
        }
        if (t.jrec.v != 0.0) {
            const D NVtmf = 0.026 * p->nrecf0 * (1.0 + p->ntrecf * (t.TempRatio - 1.0));
            const D NVtmr = 0.026 * p->nrecr0 * (1.0 + p->ntrecr * (t.TempRatio - 1.0));
            auto rec = [&](const D& V) {
                // The reverse exponent has a pole at V = vrec0. Closer than 0.001 the distance is
                // fixed at 0.001, which is the factor 1000, and the term becomes a constant
                // without derivatives. At V = 0 both exponentials are 1, so the current is zero.
                const D rev = p->vrec0 - V.v >= 0.001
                                  ? LimExp(-V * p->vrec0 / (NVtmr * (p->vrec0 - V)))
                                  : D(std::exp(-1000.0 * V.v * p->vrec0 / NVtmr.v));
                return LimExp(V / NVtmf) - rev;
            };
            Ibs += t.jrec * wdios * tsi * rec(Vbs);
            Ibd += t.jrec * wdiod * tsi * rec(Vbd);
        }
        const D Ien = t.jbjt * (p->weff / h->nseg * tsi) * p->lratio;
        if (t.jbjt.v != 0.0) {
            E1 = t.ahli0 * (ExpVbs - 1.0);
            E2 = t.ahli0 * (ExpVbd - 1.0);
            // Cutting small values to zero also removes the negative ones of a reverse-biased
            // junction, so the roots below are at least 1 and Ehlis and Ehlid do not exceed 1.
            if (E1.v < 1e-5) E1 = zero;
            if (E2.v < 1e-5) E2 = zero;
            Ehlis = 1.0 / sqrt(1.0 + E1);
            Ehlid = 1.0 / sqrt(1.0 + E2);
            // The share 1 - arfabjt of the bipolar current goes to the junctions; the share
            // arfabjt is carried from drain to source as Ic further down.
            const D Ibs3 = Ien * (1.0 - p->arfabjt) * (ExpVbs - 1.0) * Ehlis;
            const D Ibd3 = Ien * (1.0 - p->arfabjt) * (ExpVbd - 1.0) * Ehlid;
            Ibs += Ibs3;
            Ibd += Ibd3;
            // itun collects the negated drain-side bipolar and tunnelling parts. It has to be
            // assigned here or zeroed below before the tunnelling block subtracts its share.
            h->itun = -Ibd3.v;
        } else {
            h->itun = 0.0;
        }
        if (t.jtun.v != 0.0) {
            const Real NVtmt = 0.026 * p->ntun;
            auto tun = [&](const D& V, Real w) {
                // Guards the pole at vtun0 in the same manner as the recombination term, with the
                // distance fixed at 0.001 once V comes closer.
                if (p->vtun0 - V.v >= 0.001)
                    return t.jtun * w * tsi * (1.0 - LimExp(-V * p->vtun0 / (NVtmt * (p->vtun0 - V))));
                return D((1.0 - std::exp(-1000.0 * V.v * p->vtun0 / NVtmt)) * t.jtun.v * w * tsi);
            };
            const D Ibd4 = tun(Vbd, wdiod);
            Ibs += tun(Vbs, wdios);
            Ibd += Ibd4;
            h->itun -= Ibd4.v;
        }
        if (t.jbjt.v != 0.0 && h->bjtoff != 1 && Vds.v != 0.0) {
            const D T0 = 1.0 + (Vbs + Vbd) / p->vearly;
            // T2 is the positive root of T2^2 - T0 T2 - (E1 + E2) = 0. With both junctions at zero
            // bias and no high injection it is 1 and leaves Ic unscaled. Below 0.1 the factor is
            // held at 10, without derivatives.
            const D T2 = 0.5 * (T0 + sqrt(T0 * T0 + 4.0 * (E1 + E2)));
            const D factor = T2.v >= 0.1 ? 1.0 / T2 : D(Real(10.0));
            Ic = Ien * p->arfabjt * (ExpVbs - ExpVbd) * factor;
        }
    } else {
        h->itun = 0.0;
    }
}

// The gate tunnelling currents and the oxide voltages they follow.
[[gnu::noinline]] void GateCurrents(const sB3SOImodel* m, sB3SOIinstance* h, const sSOIbias& bias,
                                    sSOIgate& o) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const Real type = m->type;
    const sTemps& t = bias.t;
    const D &Vtm = t.Vtm, &phi = t.phi, &sqrtPhi = t.sqrtPhi;
    const Real Leff = p->leff, k1ox = p->k1eff;
    const D &vgs = bias.vgs, &vds = bias.vds, &Vds = bias.Vds, &Vbs = bias.Vbs,
            &Vgs_eff = bias.Vgs_eff, &Vgsteff = bias.Vgsteff, &Vbseff = bias.Vbseff,
            &Weff = bias.Weff;
    const D zero(Real(0.0));

    // Oxide voltages of the gate currents.
    D Vgb = Vgs_eff - Vbs, Vfb = D(Real(0.0)), Voxacc = zero, Voxdepinv = zero;
    // The flat-band and oxide voltages are needed only by the tunnelling models; with both
    // switched off they stay zero and are not used.
    if (m->igmod != 0 || m->igcmod != 0) {
        Vfb = type * p->vth0 - phi - k1ox * sqrtPhi;
        const D T3 = Vfb - Vgs_eff + Vbs - 0.02;
        // Choosing the sign by Vfb makes the added term non-negative, so the root is real for a
        // flat-band voltage of either sign.
        const D T4 = Vfb.v <= 0.0 ? sqrt(T3 * T3 - 0.08 * Vfb) : sqrt(T3 * T3 + 0.08 * Vfb);
        const D Vfbeff = Vfb - 0.5 * (T3 + T4);
        // Vfbeff follows the gate-to-body voltage below Vfb and stays near Vfb above it, so the
        // difference is the oxide voltage in accumulation and is close to zero otherwise.
        Voxacc = Max0(Vfb - Vfbeff);
        const D T0o = Vgs_eff - Vgsteff - Vfbeff - Vbseff;
        if (k1ox != 0.0) {
            // T1 solves T1^2 + k1ox * T1 = T0o. For negative T0o the line T0o / k1ox takes over,
            // which is the tangent at zero, so value and slope are continuous.
            const D T1 = T0o.v >= 0.0 ? 0.5 * k1ox * (sqrt(1.0 + 4.0 * T0o / (k1ox * k1ox)) - 1.0)
                                      : T0o / k1ox;
            Voxdepinv = Vgs_eff - T1 * T1 - Vbs - Vfb;
        }
    }
    // Gate to channel and the overlaps.
    D& Igcs = o.Igcs = zero;
    D& Igcd = o.Igcd = zero;
    D& Igs = o.Igs = zero;
    D& Igd = o.Igd = zero;
    if (m->igcmod != 0) {
        const D T0g = p->nigc * Vtm;
        const D xg = (Vgs_eff - type * p->vth0) / T0g;
        // The logarithm tends to xg for a large argument and to zero for a very negative one; the
        // outer cases use these limits directly, so exp is not asked for extreme values.
        const D Vaux = xg.v > 100.0 ? Vgs_eff - type * p->vth0
                                    : xg.v < -100.0 ? zero : T0g * log(1.0 + exp(xg));
        const D Igc = p->Aechvb * Vgs_eff * Vaux *
                      ClampExp(p->Bechvb * (p->aigc + (p->aigc * p->cigc - p->bigc) * Voxdepinv -
                                            p->bigc * p->cigc * Voxdepinv * Voxdepinv));
        // Divides Igc between the two channel ends. The small constants settle the 0/0 at Vds = 0:
        // there T7 = 0 and T9 = 1, so each end receives 1e-4 / 2e-4, one half of Igc.
        const D T7 = -p->pigcd * Vds;
        const D T9 = ClampExp(T7);
        const D T8 = T7 * T7 + 2e-4;
        Igcs = Igc * (T9 - 1.0 + 1e-4 - T7) / T8;
        Igcd = Igc * (T7 * T9 - (T9 - 1.0 - 1e-4)) / T8;
        auto overlap = [&](const D& v) {
            const D ve = sqrt((v - p->vfbsd) * (v - p->vfbsd) + 1e-4);
            return p->AechvbEdge * v * ve *
                   ClampExp(p->BechvbEdge * (p->aigsd + (p->aigsd * p->cigsd - p->bigsd) * ve -
                                             p->bigsd * p->cigsd * ve * ve));
        };
        // Evaluated in the terminal frame, so Igs and Igd belong to the real source and drain
        // nodes in either mode, while Igcs and Igcd belong to the mode frame.
        Igs = overlap(vgs);
        Igd = overlap(vgs - vds);
    }
    h->igcs = Igcs.v;
    h->igcd = Igcd.v;
    h->igs = Igs.v;
    h->igd = Igd.v;
    // Gate to body.
    D& Igb = o.Igb = zero;
    if (m->igmod != 0 && h->soiMod != 2) {
        auto smoothVox = [&](const D& v) {
            // A smooth upper limit at voxh. For v = 0 the root is voxh + deltavox and the result
            // is exactly zero, so the limiter adds no offset to an unbiased oxide.
            const D T = m->voxh - v - m->deltavox;
            return m->voxh - 0.5 * (T + sqrt(T * T + 4.0 * m->deltavox * m->voxh));
        };
        auto floorTv = [](D tv) { return tv.v < 0.01 ? D(Real(0.01)) : tv; };
        const Real area = p->oxideRatio / h->nseg;
        // Inversion-side tunnelling uses Voxdepinv, accumulation-side tunnelling Voxacc. Both
        // expressions are proportional to Vgb, so they meet at zero current where the branch
        // changes.
        if (Vgb.v >= 0.0) {
            const D Voxinv = smoothVox(Voxdepinv);
            const D L1 = m->vevb * log(1.0 + LimExp((Voxinv - m->ebg) / m->vevb));
            const D Tv = floorTv(m->vgb1 != 0.0 ? 1.0 - Voxinv / m->vgb1 : D(Real(1.0)));
            Igb = Weff * Leff * 3.7622e-7 * area * Vgb * L1 *
                  LimExp(-3.1051e10 * m->toxqm * (p->alphagb1 - p->betagb1 * Voxinv) / Tv);
        } else {
            const D Vox = smoothVox(Voxacc);
            const D L2 = m->vecb * log(1.0 + LimExp((Vfb - Vgb) / m->vecb));
            const D Tv = floorTv(m->vgb2 != 0.0 ? 1.0 - Vox / m->vgb2 : D(Real(1.0)));
            Igb = Weff * Leff * 4.9758e-7 * area * Vgb * L2 *
                  LimExp(-2.357e10 * m->toxqm * (p->alphagb2 - p->betagb2 * Vox) / Tv);
        }
    }
    h->ig = Igb.v;
}

// Impact ionisation and the body contact, then the currents leaving each node with their
// magnitudes, the gate resistance and the heat flow of self-heating.
[[gnu::noinline]] void NodeCurrents(const sB3SOImodel* m, sB3SOIinstance* h,
                                    const Real x[kSOIslots], const sSOIbias& bias,
                                    const sSOIbody& body, const sSOIgate& gate,
                                    sSOIcurrents* out) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const Real type = m->type;
    const bool selfheat = h->selfHeat(m);
    const D* X = bias.X;
    const D &Vds = bias.Vds, &Vbs = bias.Vbs, &Vps = bias.Vps, &Vgst = bias.Vgst,
            &Vgsteff = bias.Vgsteff, &Abulk = bias.Abulk, &Vdseff = bias.Vdseff,
            &beta = bias.beta, &Ids = bias.Ids;
    const D& Vtm = bias.t.Vtm;
    const sTemps& t = bias.t;
    const int md = bias.md, ms = bias.ms;
    const Real cox = m->cox, Leff = p->leff;
    const D &Igidl = body.Igidl, &Igisl = body.Igisl, &Ibs = body.Ibs, &Ibd = body.Ibd,
            &Ic = body.Ic;
    const D &Igcs = gate.Igcs, &Igcd = gate.Igcd, &Igs = gate.Igs, &Igd = gate.Igd,
            &Igb = gate.Igb;
    const D zero(Real(0.0));

    // Impact ionisation.
    D Iii = zero;
    if (h->soiMod != 2 && p->alpha0 > 0.0) {
        const Real S = p->sii0 * p->esatii * Leff / (1.0 + p->esatii * Leff);
        const D Vdsatii = p->vdsatii0 * (1.0 + m->tii * (t.TempRatio - 1.0)) - p->lii / Leff +
                          S * Vgst * (p->sii2 + 1.0 / (1.0 + p->sii1 * Vgsteff)) / (1.0 + p->siid * Vds);
        const D Vdiff = Vds - Vdsatii;
        // The floor keeps the division positive and finite when the polynomial falls to zero or
        // below. The exponent is then limited at 100 on both sides and the ratio capped at 10; a
        // capped ratio carries no derivatives of its own, but Iii still follows Ids and Ic.
        D T = p->beta0 * Vdiff * Vdiff + p->beta1 * Vdiff + p->beta2;
        if (T.v < 1e-5) T = D(Real(1e-5));
        const D arg = Vdiff / T;
        D Ratio = arg.v > 100.0    ? D(p->alpha0 * kExp100)
                  : arg.v < -100.0 ? D(p->alpha0 * kExpM100)
                                   : p->alpha0 * exp(arg);
        if (Ratio.v > 10.0) Ratio = D(Real(10.0));
        Iii = Ratio * (Ids + p->fbjtii * Ic);
    }
    // Body contact.
    D Ibp = zero;
    if (h->soiMod != 2 && h->bodyMod == 1) {
        // The internal resistance is put in series with the external one. An internal value below
        // 0.001 is left out, and if neither counts the conductance is 1000, the inverse of that
        // limit.
        const Real g = p->rbodyEff >= 0.001 ? 1.0 / (p->rbodyEff + h->rbodyext)
                       : h->rbodyext > 0.001 ? 1.0 / h->rbodyext
                                             : 1000.0;
        Ibp = (Vbs - Vps) * g;
    }

    h->ic = Ic.v;
    h->ibs = Ibs.v;
    h->ibd = Ibd.v;
    h->iii = Iii.v;
    h->igidl = Igidl.v;
    h->ibp = Ibp.v;
    h->cdrain = (Ids + Ic).v;
    h->cd = (Ids + Ic - Ibd + Iii + Igidl).v;
    h->cb = (Ibs + Ibd + Ibp - Iii - Igidl - Igisl - Igb).v;
    h->cjs = Ibs.v;
    h->cjd = Ibd.v;
    // A value from the drain current's own quantities. Charges overwrites it when the intrinsic
    // charge model is active.
    h->qinv = -cox * p->weff * Leff * Vgsteff.v * (1.0 - 0.5 * Abulk.v * Vdseff.v / (Vgsteff.v + 2.0 * Vtm.v));

    // Mode-frame conductances of the drain current and the junction branches, read by the
    // convergence test and the noise.
    auto dV = [&](const D& q, int slot) { return q.d[slot] * type; };
    // The duals differentiate by raw node voltages; multiplying by type turns the result into a
    // derivative by the type-signed voltage. gds is taken at the mode-frame drain slot.
    h->gm = dV(Ids + Ic, kSOIg);
    h->gds = dV(Ids + Ic, md);
    h->gmbs = dV(Ids + Ic, kSOIb);
    h->gjsb = dV(Ibs, kSOIb);
    h->gjdb = dV(Ibd - Iii - Igidl, kSOIb);

    // Currents leaving each node into the device, in the n-channel sense: the channel and
    // bipolar current from drain to source, the junctions from the body, impact ionisation
    // and gate-induced leakage into the body, the tunnelling currents out of the gate.
    D f[kSOIslots];
    for (D& v : f) v = zero;
    const D Ich = Ids + Ic;
    // Each current appears once with each sign across the slots, so the sum over them is zero.
    // Iii, for example, leaves at md and returns at the body. A current added here needs its
    // opposite entry and a term in mag as well.
    f[md] += Ich + Iii + Igidl - Ibd - Igcd;
    f[ms] += -Ich - Ibs + Igisl - Igcs;
    f[kSOIdp] -= Igd;
    f[kSOIsp] -= Igs;
    f[kSOIg] += Igcs + Igcd + Igs + Igd + Igb;
    f[kSOIb] += Ibs + Ibd + Ibp - Iii - Igidl - Igisl - Igb;
    f[kSOIp] -= Ibp;
    // The temperature slot is left out because heat flow has no channel polarity. It stays at the
    // zero set by B3SOIevaluate unless self-heating fills it below.
    for (int s = 0; s < kSOIslots; s++)
        if (s != kSOIt) out->f[s] = type * f[s];
    {
        // Sums of absolute values, so large currents that cancel in f still show their size here.
        Real* mag = out->mag;
        for (int s = 0; s < kSOIslots; s++) mag[s] = 0.0;
        auto a = [](const D& i) { return std::fabs(i.v); };
        mag[md] += a(Ich) + a(Iii) + a(Igidl) + a(Ibd) + a(Igcd);
        mag[ms] += a(Ich) + a(Ibs) + a(Igisl) + a(Igcs);
        mag[kSOIdp] += a(Igd);
        mag[kSOIsp] += a(Igs);
        mag[kSOIg] += a(Igcs) + a(Igcd) + a(Igs) + a(Igd) + a(Igb);
        mag[kSOIb] += a(Ibs) + a(Ibd) + a(Ibp) + a(Iii) + a(Igidl) + a(Igisl) + a(Igb);
        mag[kSOIp] += a(Ibp);
    }

    // Gate resistance of modes 2 and 3: the bias-dependent channel-side conductance.
    if (h->rgateMod > 1) {
        D gcrg = p->xrcrg1 * (Ids + p->xrcrg2 * m->vtm * beta);
        // Mode 2 has one resistor between the outer and inner gate, so grgeltd and the
        // channel-side conductance are combined in series: two equal conductances give half of
        // one. Otherwise gcrg alone connects the mid gate to the inner gate.
        if (h->rgateMod == 2) gcrg = h->grgeltd * gcrg / (h->grgeltd + gcrg);
        h->gcrg = gcrg.v;
        const int from = h->rgateMod == 2 ? kSOIge : kSOIgm;
        // Uses raw node voltages, since a resistor behaves alike for both channel types. That is
        // why it is added to out->f after the type sign has been applied.
        const D I = gcrg * (X[from] - X[kSOIg]);
        out->f[from] += I;
        out->f[kSOIg] -= I;
        out->mag[from] += std::fabs(I.v);
        out->mag[kSOIg] += std::fabs(I.v);
    }
    // Self-heating: the channel power heats the temperature node through rth.
    if (selfheat) {
        // Balanced when the temperature rise equals rth times the power: with rth = 1000 and 1 mW
        // the rise is 1. Only Ids * Vds counts as heat; Ic is not part of it.
        out->f[kSOIt] = X[kSOIt] / p->rth - Ids * Vds;
        out->mag[kSOIt] = std::fabs(x[kSOIt] / p->rth) + std::fabs((Ids * Vds).v);
    }
}

// The node charges: intrinsic, body junctions, overlaps, and source and drain to the substrate.
[[gnu::noinline]] void Charges(const sB3SOImodel* m, sB3SOIinstance* h, const sCKTcircuit* ckt,
                               const sSOIbias& bias, const sSOIbody& body, sSOIcurrents* out) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const Real type = m->type;
    const bool selfheat = h->selfHeat(m);
    const D* X = bias.X;
    const sTemps& t = bias.t;
    const D &Vtm = t.Vtm, &phi = t.phi, &sqrtPhi = t.sqrtPhi;
    const Real cox = m->cox, Leff = p->leff, k1ox = p->k1eff, tsi = m->tsi;
    const D &vds = bias.vds, &ves = bias.ves, &Vds = bias.Vds, &Vbs = bias.Vbs, &Vbd = bias.Vbd,
            &Ves = bias.Ves, &Vgs_eff = bias.Vgs_eff, &Vth = bias.Vth, &Vbseff = bias.Vbseff,
            &sqrtPhis = bias.sqrtPhis, &n = bias.n, &Vgst = bias.Vgst, &Vgsteff = bias.Vgsteff,
            &Abulk0 = bias.Abulk0;
    const bool fwd = bias.fwd;
    const int md = bias.md, ms = bias.ms;
    const D &ExpVbs = body.ExpVbs, &ExpVbd = body.ExpVbd, &Ehlis = body.Ehlis,
            &Ehlid = body.Ehlid;
    const D zero(Real(0.0));

    // The node charges in the n-channel sense (times type at the end) and the
    // source/drain-to-substrate charges in the circuit's own polarity.
    D Qn[kSOIslots], Qr[kSOIslots];
    for (int k = 0; k < kSOIslots; k++) Qn[k] = Qr[k] = zero;
    const Real W = p->weffCV / h->nseg;
    // A negative xpart or another capmod leaves out the intrinsic charge only. The junction,
    // overlap and buried-oxide charges below are still computed.
    if (m->xpart >= 0.0 && (m->capmod == 2 || m->capmod == 3)) {
        // The overdrive of the charge model, with the offsets noff and delvt.
        const D VgstNVt = Vgst / (2.0 * n * Vtm);
        D VgsteffCV = Vgsteff;
        // e * e is exp(Vgst / (n Vtm)), so with noff = 1 the result is the smooth overdrive
        // shifted down by delvt. Outside the range the channel's own Vgsteff is kept.
        if (VgstNVt.v > -100.0 && VgstNVt.v < 100.0) {
            const D nn = n * p->noff;
            const D e = exp(VgstNVt);
            VgsteffCV = nn * Vtm * log(1.0 + e * e * exp(-p->delvt / (nn * Vtm)));
        }
        const bool cm3 = m->capmod == 3;
        const Real toxcv = m->tox - m->dtoxcv;
        const Real Coxc = cm3 ? 3.453133e-11 / toxcv : cox;
        const Real CoxWL = cox * (W * p->leffCV + h->agbcp);
        Real CoxWLb = m->fbody * cox * (W * p->leffCVb + h->agbcp);
        // The body-side capacitance gets the thinner-oxide correction here; the channel-side CoxWL
        // gets it later, in CoxWLcen. Applying it to CoxWL as well would count it twice.
        if (cm3) CoxWLb *= m->tox / toxcv;
        const bool film = h->soiMod != 2;
        // The partition: 0/100 above one half, 40/60 below, 50/50 at it; the extended build
        // takes a band of 1e-15 around it as the half.
        const Real band = Build::kExtended ? 1e-15 : 0.0;
        const bool part0 = m->xpart > 0.5 + band, part40 = m->xpart < 0.5 - band;
        const D AbulkCV = Abulk0 * p->abulkCVfactor;
        auto flatBand = [&](const D& Vfb, Real delta) {
            const D V3 = Vfb - Vgs_eff + Vbseff - delta;
            return Vfb - 0.5 * (V3 + sqrt(V3 * V3 + 4.0 * delta * fabs(Vfb)));
        };
        auto depletion = [&](const D& Vfbeff, Real scale) {
            if (k1ox == 0.0) return zero;
            const D T3 = Vgs_eff - Vfbeff - Vbseff - VgsteffCV;
            // The linear branch is the tangent at T3 = 0: both give k1ox / 2 there with slope 1 /
            // k1ox. After the subtraction below the charge is zero at that point.
            const D T1 = T3.v < 0.0 ? k1ox / 2.0 + T3 / k1ox : sqrt(k1ox * k1ox / 4.0 + T3);
            return scale * k1ox * (T1 - k1ox / 2.0);
        };
        auto vdseffCV = [&](const D& VdsatCV) {
            // At Vds = 0 the root is VdsatCV + 0.02, so the effective voltage is exactly zero.
            const D V4 = VdsatCV - Vds - 0.02;
            return VdsatCV - 0.5 * (V4 + sqrt(V4 * V4 + 4.0 * 0.02 * VdsatCV));
        };
        D qinv, qbulk = zero, Qac0 = zero, Qsub0 = zero, qsrc, qgate;
        if (!cm3) {
            const D Vfb = Vth - phi - k1ox * sqrtPhis + p->delvt;
            if (film) {
                const D Vfbeff = flatBand(Vfb, 0.08);
                Qac0 = CoxWLb * (Vfbeff - Vfb);
                Qsub0 = depletion(Vfbeff, CoxWLb);
            }
            const D VdseffCV = vdseffCV(VgsteffCV / AbulkCV);
            const D T0 = AbulkCV * VdseffCV;
            // The added 1e-20 keeps the divisor from vanishing when the overdrive and T0 are both
            // zero.
            const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
            const D T3 = T0 * VdseffCV / T1;
            qinv = CoxWL * (VgsteffCV - 0.5 * VdseffCV + T3);
            if (film) qbulk = CoxWLb * (1.0 - AbulkCV) * (0.5 * VdseffCV - T3);
            h->qinv = -qinv.v;
            qgate = qinv + Qac0 + Qsub0;
            if (part0) {
                // At Vds = 0, T0 is zero and each partition gives the source the same charge, half
                // of -CoxWL * VgsteffCV. The partitions part only as the drain voltage rises.
                qsrc = -CoxWL * (0.5 * VgsteffCV + 0.25 * T0 - T0 * T0 / (2.0 * T1));
            } else if (part40) {
                const D T1b = T1 / 12.0;
                const D T3b = VgsteffCV * (2.0 * T0 * T0 / 3.0 + VgsteffCV * (VgsteffCV - 4.0 * T0 / 3.0)) -
                              2.0 * T0 * T0 * T0 / 15.0;
                qsrc = -(0.5 * CoxWL / (T1b * T1b)) * T3b;
            } else {
                // The gate and body charges add up to qinv + qbulk here, so half of that with the
                // opposite sign goes to each end. In capmod 3 the gate charge already has qbulk
                // taken off, and half of qinv is enough.
                qsrc = -0.5 * (qinv + qbulk);
            }
        } else {
            // Charge centroids: the accumulation layer grows with acde, the inversion layer
            // with the overdrive; each is a capacitance in series with the oxide.
            const Real Tox = 1.0e8 * toxcv;
            D Vfbzb;
            // With self-heating the flat-band voltage is rebuilt from its parts so that it carries
            // temperature derivatives; otherwise the stored vthzb serves.
            if (selfheat) {
                const Real lt0 = m->factor1 * std::sqrt(p->Xdep0);
                auto th = [](Real tt) {
                    // The negated comparison also sends a NaN to the constant branch. Plain
                    // numbers suffice in th because its arguments do not depend on the node
                    // voltages.
                    if (!(tt > -100.0)) return Real(kExpM100);
                    const Real e = std::exp(tt);
                    return e * (1.0 + 2.0 * e);
                };
                const Real Tw = th(-0.5 * p->dvt1w * p->weff * Leff / lt0);
                const Real Tl = th(-0.5 * p->dvt1 * Leff / lt0);
                const D Vthzb = type * p->vth0 - p->dvt0w * Tw * (t.vbi - phi) -
                                p->dvt0 * Tl * (t.vbi - phi) +
                                p->k3 * toxcv * phi / (p->weff + p->w0) +
                                (p->kt1 + p->kt1l / Leff) * (t.TempRatio - 1.0) +
                                k1ox * sqrtPhi * (std::sqrt(1.0 + p->nlx / Leff) - 1.0);
                Vfbzb = Vthzb - phi - k1ox * sqrtPhi + p->delvt;
            } else {
                Vfbzb = D(p->vthzb + p->delvt);
            }
            D CoxWLcenb = zero;
            if (film) {
                const D Vfbeff = flatBand(Vfbzb, 0.02);
                const D arg = p->acde * (Vgs_eff - Vbseff - Vfbzb) / Tox;
                D Tcen = arg.v <= -100.0 ? D(p->ldeb * kExpM100)
                         : arg.v >= 100.0 ? D(p->ldeb * kExp100)
                                          : p->ldeb * exp(arg);
                const Real LINK = 1e-3 * toxcv;
                // Limits the accumulation thickness smoothly to ldeb, so Ccen does not fall
                // towards zero as the exponential grows.
                const D V3 = p->ldeb - Tcen - LINK;
                Tcen = p->ldeb - 0.5 * (V3 + sqrt(V3 * V3 + 4.0 * LINK * p->ldeb));
                const D Ccen = kEpsSi / Tcen;
                const D Coxeff = Coxc * Ccen / (Coxc + Ccen);
                CoxWLcenb = CoxWLb * Coxeff / Coxc;
                Qac0 = CoxWLcenb * (Vfbeff - Vfbzb);
                Qsub0 = depletion(Vfbeff, 1.0) * CoxWLcenb;
            }
            D T0q, D0;
            // Without a body effect the usual D0 would be zero and divide the logarithm's
            // argument, so a separate pair of values is used.
            if (k1ox <= 0.0) {
                D0 = 0.25 * p->moin * Vtm;
                T0q = 0.5 * sqrtPhi;
            } else {
                D0 = p->moin * Vtm * k1ox * k1ox;
                T0q = k1ox * sqrtPhi;
            }
            const D DeltaPhi = Vtm * log(1.0 + (2.0 * T0q + VgsteffCV) * VgsteffCV / D0);
            D T3 = 4.0 * (Vth - Vfbzb - phi);
            // The smooth positive part makes T0c positive, which pow with the exponent 0.7 needs.
            T3 = 0.5 * (T3 + sqrt(T3 * T3 + 1e-4));
            const D T0c = (VgsteffCV + T3) / (2.0 * Tox);
            const D Tcen = 1.9e-9 / (1.0 + pow(T0c, 0.7));
            const D Ccen = kEpsSi / Tcen;
            const D Coxeff = Coxc * Ccen / (Coxc + Ccen);
            const D CoxWLcen = CoxWL * (m->tox / toxcv) * Coxeff / Coxc;
            const D VdseffCV = vdseffCV((VgsteffCV - DeltaPhi) / AbulkCV);
            const D T0 = AbulkCV * VdseffCV;
            const D T1 = VgsteffCV - DeltaPhi;
            const D T2 = 12.0 * (T1 - 0.5 * T0 + 1e-20);
            qinv = CoxWLcen * (T1 - T0 * (0.5 - T0 / T2));
            if (film) qbulk = CoxWLcenb * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T2);
            h->qinv = 0.0;
            qgate = qinv + Qac0 + Qsub0 - qbulk;
            if (part0) {
                qsrc = -CoxWLcen * (T1 / 2.0 + T0 / 4.0 - 0.5 * T0 * T0 / T2);
            } else if (part40) {
                const D T2b = T2 / 12.0;
                const D T4 = T1 * (2.0 * T0 * T0 / 3.0 + T1 * (T1 - 4.0 * T0 / 3.0)) -
                             2.0 * T0 * T0 * T0 / 15.0;
                qsrc = -(0.5 * CoxWLcen / (T2b * T2b)) * T4;
            } else {
                qsrc = -0.5 * qinv;
            }
        }
        D qbody = qbulk - Qac0 - Qsub0, qsub = zero;
        if (film) {
            // The back gate couples the substrate to the film.
            const Real CboxWL = p->kb1 * m->fbody * m->cbox * (W * p->leffCVbg + h->aebcp);
            const D Qe1 = CboxWL * (Ves - t.vfbb - Vbs);
            qbody -= Qe1;
            // The same Qe1 is taken from the body and given to the substrate, so the coupling
            // leaves the total charge unchanged.
            qsub = Qe1;
        }
        h->dbgQbf = -(Qsub0 + Qac0).v;
        Qn[kSOIg] += qgate;
        Qn[kSOIb] += qbody;
        Qn[kSOIe] += qsub;
        Qn[ms] += qsrc;
        // The drain takes whatever balances the other terminals, so the intrinsic charges sum to
        // zero for every partition.
        Qn[md] -= qgate + qbody + qsub + qsrc;
    } else {
        h->dbgQbf = 0.0;
    }
    // Body junctions: depletion plus diffusion charge, the depletion part continued
    // linearly above 0.9 pb.
    h->dbgQjs = h->dbgQjd = 0.0;
    if (h->soiMod != 2) {
        const D dTj = X[kSOIt] + (ckt->CKTtemp - m->tnom);
        const D PbT = m->pbswg - m->tpbswg * dTj;
        const Real mj = m->mjswg;
        auto junction = [&](const D& V, Real width, const D& Idiff) {
            const Real Cj0 = width * m->cjswg * m->tsi / 1e-7;
            const D CjT = Cj0 * (1.0 + m->tcjswg * dTj);
            const D knee = 0.9 * PbT;
            // T1 stops at 0.1 beyond the knee, which keeps the root and the logarithm away from
            // zero. The depletion charge is zero at V = 0, where T1 and T2 are 1; mj must differ
            // from 1 because 1 - mj divides.
            const D T1 = 1.0 - (V.v < knee.v ? V : knee) / PbT;
            const D T2 = mj == 0.5 ? 1.0 / sqrt(T1) : exp(-mj * log(T1));
            D Qdep = PbT * (1.0 - T1 * T2) / (1.0 - mj);
            // T2 is the slope of the charge at the knee, so the straight part continues it without
            // a kink.
            if (V.v > knee.v) Qdep += (V - knee) * T2;
            return m->tt * Idiff + CjT * Qdep;
        };
        D Idiffs = zero, Idiffd = zero;
        if (t.jbjt.v != 0.0) {
            // Reuses the exponentials and high-injection factors from BodyCurrents, so that
            // section has to run before this one. lratiodif takes the place of lratio.
            const D Idiff0 = t.jbjt * (p->weff / h->nseg * tsi) * p->lratiodif;
            Idiffs = Idiff0 * (ExpVbs - 1.0) * Ehlis;
            Idiffd = Idiff0 * (ExpVbd - 1.0) * Ehlid;
        }
        const Real wsCV = fwd ? p->wdiosCV : p->wdiodCV, wdCV = fwd ? p->wdiodCV : p->wdiosCV;
        const D Qjs = junction(Vbs, wsCV, Idiffs), Qjd = junction(Vbd, wdCV, Idiffd);
        h->dbgQjs = Qjs.v;
        h->dbgQjd = Qjd.v;
        Qn[kSOIb] += Qjs + Qjd;
        Qn[md] -= Qjd;
        Qn[ms] -= Qjs;
    }
    h->dbgCbg = type * Qn[kSOIb].d[kSOIg];
    h->dbgCbb = type * Qn[kSOIb].d[kSOIb];
    h->dbgCbd = type * Qn[kSOIb].d[md];

    // Overlaps in the terminal frame, on the mid gate with gate resistance mode 3.
    const int gx = h->rgateMod == 3 ? kSOIgm : kSOIg;
    const D vgx = type * (X[gx] - X[kSOIsp]);
    auto overlap = [&](const D& V, Real T3, Real cgxo, Real* cap) {
        const D T0 = V + 0.02;
        // The root exceeds the size of T0, so T2 is negative and, with a positive ckappa, T4 is at
        // least 1. The value stored through cap is the derivative of the returned charge by V,
        // written out by hand; a change to one needs the same change in the other.
        const D T1 = sqrt(T0 * T0 + 0.08);
        const D T2 = 0.5 * (T0 - T1);
        const D T4 = sqrt(1.0 - 4.0 * T2 / p->ckappa);
        *cap = (cgxo + T3 - T3 * (1.0 - 1.0 / T4) * (0.5 - 0.5 * T0 / T1)).v;
        return (cgxo + T3) * V - T3 * (T2 + 0.5 * p->ckappa * (T4 - 1.0));
    };
    // Widths are not exchanged with the mode, because these overlaps belong to the physical drain
    // and source.
    const D qgdo = overlap(vgx - vds, p->wdiodCV * p->cgdl, p->cgdo, &h->cgdo);
    const D qgso = overlap(vgx, p->wdiosCV * p->cgsl, p->cgso, &h->cgso);
    const D qge = p->cgeo * (vgx - ves);
    Qn[gx] += qgdo + qgso + qge;
    Qn[kSOIdp] -= qgdo;
    Qn[kSOIsp] -= qgso;
    Qn[kSOIe] -= qge;

    // Source and drain to the substrate through the buried oxide, in the circuit's polarity.
    const bool sameSign = (p->nsub > 0.0 && type > 0.0) || (p->nsub < 0.0 && type < 0.0);
    auto box = [&](const D& V, Real cb, Real cmin, Real t2, Real t3, Real t4) {
        if (m->csdmin == 0.0) return cb * V;
        const Real a = sameSign ? p->vsdfb : p->vsdth, z = sameSign ? p->vsdth : p->vsdfb;
        const Real ca = sameSign ? cb : cmin, cz = sameSign ? cmin : cb;
        // The charge is zero at a. The cubic beyond starts there with slope ca, and the last two
        // pieces meet at z with slope cz. The join at sdt1 rests on the stored coefficients t2, t3
        // and t4, so these must match cb, cmin and the corner voltages.
        if (V.v < a) return ca * (V - a);
        if (V.v < p->sdt1) {
            const D T0 = V - a;
            return (ca - t2 * T0 * T0 / 3.0) * T0;
        }
        if (V.v < z) {
            const D T0 = V - z;
            return cz * V + t4 + t3 * T0 * T0 * T0 / 3.0;
        }
        return cz * V + t4;
    };
    // These differences have no type factor, so their charges go to Qr and skip the sign at the
    // end. The instance fields qse and qde are stored with the type sign.
    const D vse = X[kSOIsp] - X[kSOIe], vde = X[kSOIdp] - X[kSOIe];
    const D qse = box(vse, h->csbox, h->csmin, h->st2, h->st3, h->st4) + h->csesw * vse;
    const D qde = box(vde, h->cdbox, h->cdmin, h->dt2, h->dt3, h->dt4) + h->cdesw * vde;
    h->qse = type * qse.v;
    h->qde = type * qde.v;
    Qr[kSOIsp] += qse;
    Qr[kSOIdp] += qde;
    Qr[kSOIe] -= qse + qde;
    // The heat stored in the device is treated as the charge of the temperature node, with cth as
    // its capacitance.
    if (selfheat) Qr[kSOIt] = p->cth * X[kSOIt];
    for (int k = 0; k < kSOIslots; k++) out->q[k] = type * Qn[k] + Qr[k];
}

}  // namespace

// The order of the calls matters: Channel fills bias for all the others, and NodeCurrents combines
// the body and gate currents. With charges false, out->q stays zero and the instance's charge
// fields keep their earlier values.
void B3SOIevaluate(const sB3SOImodel* m, sB3SOIinstance* h, const sCKTcircuit* ckt,
                   const Real x[kSOIslots], bool charges, sSOIcurrents* out) {
    // Cleared on every call because the sections do not write all slots: the temperature entry,
    // for instance, is set only with self-heating.
    for (D& f : out->f) f = D(Real(0.0));
    for (D& q : out->q) q = D(Real(0.0));
    sSOIbias bias;
    Channel(m, h, ckt, x, bias);
    sSOIbody body;
    BodyCurrents(m, h, bias, body);
    sSOIgate gate;
    GateCurrents(m, h, bias, gate);
    NodeCurrents(m, h, x, bias, body, gate, out);
    if (charges) Charges(m, h, ckt, bias, body, out);
}

}  // namespace SPICE_NS
