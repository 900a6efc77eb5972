// Vertical power MOSFET setup (defaults, nodes, elements, states), temperature and the
// subthreshold fit.
#include "spice/precision.h"

#include "spice/dev/vdmos/vdmosdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>

namespace SPICE_NS {

// The subthreshold fit works in double precision in both builds: the quotients under the
// roots, the roots, the exponentials and logarithms and the residual are doubles; only the
// products with the smoothing voltage and the final current are formed in the build's own.
Real IsubOld(Real beta, Real lambda, Real i0) {
    // A current of zero or below means no subthreshold conduction. Returning here also keeps r
    // above zero for the division in the exponent.
    if (i0 <= 0.0) return 0.0;
    // a * r * r / 2 is the square-law current, so r is the overdrive at which it equals i0.
    // Overdrive is capped at 1, with s set to the current there: beta = 2, lambda = 0 and i0 = 4
    // give r = 2, cut to 1, s = 1 and a result of exp(-4), about 0.018.
    const Real a = (lambda + 1.0) * beta;
    Real r = std::sqrt(double(2.0 * i0 / a)), s = i0;
    if (r > 1.0) {
        s = a / 2.0;
        r = 1.0;
    }
    return std::exp(double(-2.0 * (1.0 + r) / r)) * s;
}

// Finds the smoothing voltage k for which k * ln(1 + exp(-1/k)), squared and put through the
// square law, gives the current i. The equation has no closed solution, so k is scaled up or down
// until the steps become tiny.
Real SubThresConstant(Real beta, Real lambda, Real i) {
    if (i <= 0.0) return 0.0;
    // Step factors per level, from coarse to fine. Both arrays need the same length, which the
    // test level > 7 also relies on.
    static constexpr double kUp[8] = {1.5,    1.1,     1.01,     1.001,
                                      1.0001, 1.00001, 1.000001, 1.0000001};
    static constexpr double kDown[8] = {0.75,   0.9,     0.99,     0.999,
                                        0.9999, 0.99999, 0.999999, 0.9999999};
    const double target = std::sqrt(double(2.0 * i / ((lambda + 1.0) * beta)));
    Real k = 0.1;
    double prev = 0.0;
    int level = 0;
    for (int it = 0; it < 100000; it++) {
        // The subtracted term grows with k, so a positive error means k is too small. For a target
        // of 0.01, k goes 0.1, 0.15, 0.225, 0.3375; there the term is about 0.017, so k drops to
        // 0.253 and the next level begins.
        const double err = double(target - k * std::log(1.0 + std::exp(double(-1.0 / k))));
        // Has to precede the table lookup: after the eighth sign change level is 8, one past the
        // last entry.
        if (level > 7) return k;
        k *= err > 0.0 ? kUp[level] : kDown[level];
        // A sign change means the root was passed, so the step is refined. Resetting prev to 0
        // stops the next pass from counting as another crossing.
        if ((err > 0.0 && prev < 0.0) || (err < 0.0 && prev > 0.0)) {
            level++;
            prev = 0.0;
        } else {
            prev = err;
        }
    }
    return k;
}

namespace {

// Values that would put NaN or a negative capacitance into the matrix, or switch the body
// diode off unseen, stop the run with the model's name.
void CheckModel(const sVDMOS1model* m) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // The tests are written as a negated comparison so that NaN, which fails every comparison, is
    // refused too. They run after the defaults: a missing n has become 1 by now, while an explicit
    // 0 stops the run.
    if (!(m->n > 0.0))
        SpiceError("VDMOS model %s: emission coefficient n=%g must be positive", name,
                   double(m->n));
    if (!(m->cjo >= 0.0))
        SpiceError("VDMOS model %s: body-diode capacitance cjo=%g must not be negative", name,
                   double(m->cjo));
    if (m->cgdmax != 0.0 && !(m->a > 0.0))
        SpiceError("VDMOS model %s: gate-drain capacitance shape a=%g must be positive", name,
                   double(m->a));
}

}  // namespace

void VDMOS1setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sVDMOS1model*>(models); m;
         m = static_cast<sVDMOS1model*>(m->GENnextModel)) {
        // nbv and ibv have no given bit, so zero or a negative number stands for "not set".
        if (m->nbv <= 0.0) m->nbv = 1.0;
        if (m->ibv <= 0.0) m->ibv = 1e-10;
        if (!m->has(VDM_MTRIODE) || m->mtriode <= 0.0) m->mtriode = 1.0;
        if (!m->has(VDM_TYPE)) m->type = 1;
        if (!m->has(VDM_N)) m->n = 1.0;
        if (!m->has(VDM_IS)) m->is = 1e-14;
        if (!m->has(VDM_FC)) m->fc = 0.5;
        if (!m->has(VDM_M)) m->mj = 0.5;
        if (!m->has(VDM_CGS)) m->cgso = 0.0;
        if (!m->has(VDM_VTO)) m->vto = 0.0;
        if (!m->has(VDM_KP)) m->kp = 1.0;
        if (!m->has(VDM_PHI)) m->phi = 0.6;
        // mtriode has to be made positive first, as it is the divisor here. With lambda = 0.02 and
        // mtriode = 2 the model goes on with 0.01.
        m->lambda = m->has(VDM_LAMBDA) ? m->lambda / m->mtriode : 0.0;
        if (m->subthres < 0.0) m->subthres = 0.0;
        if (!m->has(VDM_KF)) m->kf = 0.0;
        if (!m->has(VDM_AF)) m->af = 1.0;
        if (!m->has(VDM_EG)) m->eg = 1.11;
        if (!m->has(VDM_XTI)) m->xti = 3.0;
        if (m->vj == 0.0) m->vj = 1.0;
        if (!m->has(VDM_A)) m->a = 1.0;
        m->gdsr = (m->has(VDM_RDS) && m->rds != 0.0) ? 1.0 / m->rds : 0.0;
        CheckModel(m);

        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            // Leaves before states, nodes and matrix elements are assigned. The later loops over
            // instances therefore test h->m before using GENstate or the element pointers.
            if ((h->flags & VDMOS_M_GIVEN) && h->m == 0.0) {
                SpiceLog("%s: Setting m to zero removes the MOSFET from the circuit\n",
                         Cap(h->GENname));
                continue;
            }
            if (!(h->flags & VDMOS_M_GIVEN)) h->m = 1.0;
            if (!(h->flags & VDMOS_ICVDS_GIVEN)) h->icvds = 0.0;
            if (!(h->flags & VDMOS_ICVGS_GIVEN)) h->icvgs = 0.0;
            // Reserves a consecutive block: the instance keeps the start, and the shared counter
            // moves on for the next one.
            h->GENstate = *numStates;
            *numStates += VDMOSnumStates;

            const int d = h->drain(), g = h->gate(), s = h->source();
            // An internal node is made just for a nonzero resistance; otherwise it is the terminal
            // itself. Without rb the body node falls back to the drain, not the source.
            h->gateInt = m->rg != 0.0 ? CKTmkVolt(ckt, h->GENname, "gate")->number : g;
            h->drainInt = m->rd != 0.0 ? CKTmkVolt(ckt, h->GENname, "drain")->number : d;
            h->sourceInt = m->rs != 0.0 ? CKTmkVolt(ckt, h->GENname, "source")->number : s;
            h->bodyInt = m->rb != 0.0 ? CKTmkVolt(ckt, h->GENname, "body")->number : d;
            const int gi = h->gateInt, di = h->drainInt, si = h->sourceInt, bi = h->bodyInt;
            // Where nodes coincide, several pointers name one element. With rd = 0, DdPtr, DiDiPtr
            // and DDiPtr all stand for (d, d), which works because the stamps add up.
            auto el = [&](int r, int c) { return spGetElement(matrix, r, c); };
            h->DdPtr = el(d, d);
            h->GiGiPtr = el(gi, gi);
            h->SsPtr = el(s, s);
            h->DiDiPtr = el(di, di);
            h->SiSiPtr = el(si, si);
            h->GgPtr = el(g, g);
            h->BiBiPtr = el(bi, bi);
            h->DDiPtr = el(d, di);
            h->DiDPtr = el(di, d);
            h->GiDiPtr = el(gi, di);
            h->DiGiPtr = el(di, gi);
            h->GiSiPtr = el(gi, si);
            h->SiGiPtr = el(si, gi);
            h->SSiPtr = el(s, si);
            h->SiSPtr = el(si, s);
            h->DiSiPtr = el(di, si);
            h->SiDiPtr = el(si, di);
            h->GGiPtr = el(g, gi);
            h->GiGPtr = el(gi, g);
            h->BiDPtr = el(bi, d);
            h->DBiPtr = el(d, bi);
            h->BiSPtr = el(bi, s);
            h->SBiPtr = el(s, bi);
            AddFloatingNodeConnection(s, d);
            AddFloatingNode(g);
        }
    }
}

// Derives the temperature-dependent values. It needs the defaults from VDMOS1setup, among them
// lambda already divided by mtriode, because the subthreshold fit uses it.
void VDMOS1temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sVDMOS1model*>(models); m;
         m = static_cast<sVDMOS1model*>(m->GENnextModel)) {
        if (!m->has(VDM_TNOM)) m->tnom = ckt->CKTnomTemp;
        const Real tnom = m->tnom;
        // A refused nominal temperature skips the whole model, f2 and f3 included, before anything
        // is divided by tnom.
        if (DEVrefuseNominalAbsoluteZero("VDMOS", m->GENmodName, tnom)) continue;
        const Real fact1 = tnom / kRefTemp;
        const Real pbfact1 = PbFactor(tnom);
        const Real xfc = std::log(1.0 - m->fc);
        const Real mj = m->mj, N = m->n;

        for (auto* h = static_cast<sVDMOS1instance*>(m->GENinstances); h;
             h = static_cast<sVDMOS1instance*>(h->GENnextInstance)) {
            if (h->m == 0.0) continue;
            if (!(h->flags & VDMOS_TEMP_GIVEN)) h->temp = ckt->CKTtemp;
            if (!(h->flags & VDMOS_L_GIVEN)) h->l = m->has(VDM_L) ? m->l : 1.0;
            if (!(h->flags & VDMOS_W_GIVEN)) h->w = m->has(VDM_W) ? m->w : 1.0;
            // The channel's beta divides by l.
            if (!(h->l > 0.0))
                SpiceError("%s: channel length l=%g must be positive", Cap(h->GENname),
                           double(h->l));
            const Real T = h->temp;
            if (DEVrefuseAbsoluteZero(h->GENname, T, "VDMOS", m->GENmodName)) continue;
            const Real vt = kKoverQ * T;
            const Real fact2 = T / kRefTemp;
            const Real pbfact = PbFactor(T);
            const Real r = T / tnom;

            // The transconductance falls with the 1.5th power of the temperature ratio: r = 1.21
            // has the root 1.1, so kp is divided by 1.331.
            h->kpT = m->kp / (r * std::sqrt(r));
            // Band-gap shift plus half the change in phi, the latter signed by type. At T equal to
            // tnom both parts cancel and vtoT is vto.
            h->vtoT = m->vto + 0.5 * (EnergyGap(tnom) - EnergyGap(T)) +
                      m->type * 0.5 * (((m->phi - pbfact1) / fact1) * fact2 + pbfact - m->phi);

            // vj and cjo are first taken from tnom back to kRefTemp, then forward to T. At T =
            // tnom the two steps undo each other and the model's own values return.
            const Real pbo = (m->vj - pbfact1) / fact1;
            const Real c0 = m->cjo / (1.0 + mj * (4e-4 * (tnom - kRefTemp) - (m->vj - pbo) / pbo));
            h->vjBodyT = fact2 * pbo + pbfact;
            // Heat can drive the junction potential to zero or below, and later terms scale with
            // it, so it is held at 1% of vj. This must happen before cjBodyT and f1Body use it.
            if (h->vjBodyT < 0.01 * m->vj) {
                QuietSpiceLog("%s: Temperature adjusted diode Vj too small.\n", Cap(h->GENname));
                h->vjBodyT = 0.01 * m->vj;
            }
            h->cjBodyT = c0 * (1.0 + mj * (4e-4 * (T - kRefTemp) - (h->vjBodyT - pbo) / pbo));
            h->isBodyT = m->is * std::exp((m->xti / N) * std::log(r) + (r - 1.0) * m->eg / (N * vt));
            // Near mj = 1 the general formula becomes 0/0, so its limit is used. With fc = 0.5
            // that is 0.693 * vjBodyT, against 0.586 * vjBodyT for mj = 0.5.
            if (std::fabs(1.0 - mj) <= 1e-5)
                h->f1Body = -h->vjBodyT * xfc;
            else
                h->f1Body = h->vjBodyT * (1.0 - std::exp((1.0 - mj) * xfc)) / (1.0 - mj);
            h->depVBody = h->vjBodyT * m->fc;
            // A zero saturation current would be a divisor inside the logarithm, so the critical
            // voltage is then set to 1.
            h->vcritBody =
                h->isBodyT != 0.0 ? N * vt * std::log(N * vt / (h->isBodyT * ckt->CKTzcrit)) : 1.0;
            if (N < 0.5) h->vcritBody *= std::sqrt(N);

            h->gdr = (m->has(VDM_RD) && m->rd != 0.0) ? 1.0 / m->rd : 0.0;
            h->gsr = (m->has(VDM_RS) && m->rs != 0.0) ? 1.0 / m->rs : 0.0;
            h->ggr = (m->has(VDM_RG) && m->rg != 0.0) ? 1.0 / m->rg : 0.0;
            h->gbr = m->rb != 0.0 ? 1.0 / m->rb : 0.0;
            // cgso counts per unit of width; for w = 0 it is taken as the total capacitance.
            h->cgsT = h->w != 0.0 ? m->cgso * h->w : m->cgso;
            h->betaT = h->w * h->kpT / h->l;
            h->hasBodyCharge = (m->tt != 0.0 || m->cjo != 0.0);
            // A positive ksubthres is used directly and skips the fit. Otherwise betaT must be set
            // already, and subthres = 0 passes through both functions as 0.
            h->ksub = m->ksubthres > 0.0
                          ? m->ksubthres
                          : SubThresConstant(h->betaT, m->lambda,
                                             IsubOld(h->betaT, m->lambda, m->subthres));
        }
        // Constants for the junction above fc * vj, kept per model since they do not vary with T.
        // With fc = mj = 0.5, f2 is about 0.354 and f3 is 0.25.
        m->f2 = std::exp((1.0 + mj) * std::log(1.0 - m->fc));
        m->f3 = 1.0 - (1.0 + mj) * m->fc;
    }
}

}  // namespace SPICE_NS
