// Noise of the BSIM4 family: thermal noise of the resistances and the channel, flicker noise
// and the shot noise of the gate tunnelling currents.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {
// Elementary charge in coulombs; it turns a charge per area into a carrier count per area.
constexpr Real kQ = 1.602176462e-19;
constexpr Real kBoltz = 1.3806503e-23;
}  // namespace

// Sums a channel term and, when DelClm is positive, a second term over that length. The result
// carries neither the multiplicity nor the transfer gain; BSIM4noise applies both. The vds passed
// in must be a magnitude, since it is compared with Vdseff.
Real Eval1ovFNoise(Real vds, const sBSIM4model* m, const sBSIM4instance* h, Real freq, Real temp) {
    const sBSIM4sizeParam* p = h->sizeParam;
    const Real cd = std::fabs(h->cd);
    // lintnoi is taken off both ends: leff 100e-9 with lintnoi 5e-9 leaves 90e-9.
    const Real Leff = p->leff - 2.0 * m->lintnoi;
    const Real Leffsq = Leff * Leff;
    const Real esat = 2.0 * h->vsattemp / h->ueff;
    Real DelClm = 0.0;
    if (m->em > 0.0) {
        const Real T0 = (m->em + (vds - h->Vdseff) / p->litl) / esat;
        // The floor keeps the logarithm finite when T0 is zero or negative. Any T0 below 1 gives a
        // negative length, which the next line clamps to zero; T0 of 0.5 gives -0.69 litl and so
        // 0.
        DelClm = p->litl * std::log(std::max<Real>(T0, 1.0e-300));
        if (DelClm < 0.0) DelClm = 0.0;
    }
    const Real EffFreq = std::pow(freq, m->ef);
    const Real T1 = 3.544087093444663e-61 * cd * temp * h->ueff;
    const Real T2 = 1.0e10 * EffFreq * h->Abulk * m->coxe * Leffsq;
    const Real N0 = m->coxe * h->Vgsteff / kQ;
    // Carrier density at the far end of the channel. With Vdseff zero it equals N0, so T3, T4 and
    // T5 all vanish and the first term contributes nothing.
    const Real Nl = m->coxe * h->Vgsteff * (1.0 - h->AbovVgst2Vtm * h->Vdseff) / kQ;
    const Real T3 = m->noia * std::log(std::max<Real>((N0 + h->nstar) / (Nl + h->nstar), 1.0e-300));
    const Real T4 = m->noib * (N0 - Nl);
    const Real T5 = m->noic * 0.5 * (N0 * N0 - Nl * Nl);
    Real S = T1 / T2 * (T3 + T4 + T5);
    // DelClm is exactly zero when em is not positive or the clamp took effect, so the exact
    // comparison is enough.
    if (DelClm != 0.0) {
        const Real T6 = kBoltz * temp * (cd * cd);
        const Real T7 = 1.0e10 * EffFreq * Leffsq * p->weff * h->nf;
        const Real T8 = m->noia + m->noib * Nl + m->noic * (Nl * Nl);
        const Real T9 = (Nl + h->nstar) * (Nl + h->nstar);
        S += T6 / T7 * DelClm * T8 / T9;
    }
    return S;
}

int BSIM4noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total) {
    if (mode != 1 && mode != 2) return 0;
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            // Mode 1 only registers the source names and evaluates nothing; the densities are
            // formed in mode 2.
            if (mode == 1) {
                for (const char* suffix : BSIM4nNames)
                    NOISEaddInstanceSource(data, h->GENname, suffix);
                continue;
            }
            const sBSIM4sizeParam* p = h->sizeParam;
            const Real T = ckt->CKTtemp, f = NOISEfrequency(data);
            const int d = h->drainNode(), g = h->gateNode(), s = h->sourceNode(),
                      b = h->bulkNode(), dp = h->drainPrimeNode(), gp = h->gatePrimeNode(),
                      gm = h->gateMidNode(), sp = h->sourcePrimeNode(), bp = h->bulkPrimeNode,
                      db = h->drainBodyNode, sb = h->sourceBodyNode;
            const Real vdsSlot = ckt->CKTstates[0][h->GENstate + B4vds];
            // Starts at zero so that sources this instance lacks still deliver a zero, keeping
            // each position fixed. Slots 0 to 12 are the sources and 13 is their sum.
            Real n[14] = {};
            Real gdpr, gspr, tmp = 0.0, npart_beta = 0.0, npart_theta = 0.0;
            if (m->rdsmod == 0) {
                gdpr = h->drainConductance;
                gspr = h->sourceConductance;
            } else {
                gdpr = h->gdtot;
                gspr = h->gstot;
            }
            if (m->tnoimod == 0) {
                if (m->rdsmod == 0) {
                    const Real grdsw = h->rdsEval > 0.0 ? 1.0 / h->rdsEval : 0.0;
                    // Yields rdsEval again, up to rounding, or zero when it is not positive. With
                    // rdsmod set, tmp stays zero and the channel noise below loses its resistance
                    // term.
                    tmp = grdsw > 0.0 ? 1.0 / grdsw : 0.0;
                }
            } else {
                const Real T5 = (h->Vgsteff / h->EsatL) * (h->Vgsteff / h->EsatL);
                npart_beta = m->rnoia * (1.0 + T5 * m->tnoia * p->leff);
                npart_theta = m->rnoib * (1.0 + T5 * m->tnoib * p->leff);
                const Real t2 = npart_theta * npart_theta;
                // The sign of the stored vds tells which end acts as the source, and only that
                // end's conductance is reduced. With t2 0.25 and gspr equal to IdovVds, gspr is
                // divided by 1.25.
                if (vdsSlot >= 0.0) gspr = gspr / (1.0 + t2 * gspr / h->IdovVds);
                else gdpr = gdpr / (1.0 + t2 * gdpr / h->IdovVds);
            }
            n[0] = NevalThermNoise(ckt, dp, d, gdpr, T);
            n[1] = NevalThermNoise(ckt, sp, s, gspr, T);
            switch (h->rgatemod) {
                case 1: n[2] = NevalThermNoise(ckt, gp, g, h->grgeltd, T); break;
                case 2: {
                    // Only part of the noise counts when gcrg is in series: equal conductances
                    // give r = 2 and a quarter of grgeltd.
                    const Real r = 1.0 + h->grgeltd / h->gcrg;
                    n[2] = NevalThermNoise(ckt, gp, g, h->grgeltd / (r * r), T);
                    break;
                }
                case 3: n[2] = NevalThermNoise(ckt, gm, g, h->grgeltd, T); break;
                default: break;
            }
            if (h->rbodymod) {
                // Picks how many body resistors make noise: 5, 3 (grbps, grbpd, grbpb) or 1 (grbpb
                // alone). Only rbodymod 2 can drop below 5, depending on which model parameters
                // were given.
                int bodymode = 5;
                if (h->rbodymod == 2) {
                    if (!m->given(B4M_rbps0) || !m->given(B4M_rbpd0)) bodymode = 1;
                    else if ((!m->given(B4M_rbsbx0) && !m->given(B4M_rbsby0)) ||
                             (!m->given(B4M_rbdbx0) && !m->given(B4M_rbdby0)))
                        bodymode = 3;
                }
                if (bodymode >= 3) {
                    n[3] = NevalThermNoise(ckt, bp, sb, h->grbps, T);
                    n[4] = NevalThermNoise(ckt, bp, db, h->grbpd, T);
                }
                n[5] = NevalThermNoise(ckt, bp, b, h->grbpb, T);
                if (bodymode == 5) {
                    n[6] = NevalThermNoise(ckt, b, sb, h->grbsb, T);
                    n[7] = NevalThermNoise(ckt, b, db, h->grbdb, T);
                }
            }
            if (m->tnoimod == 0) {
                const Real T0 = h->ueff * std::fabs(BSIM4inversionCharge(m, h));
                // With tmp zero the conductance reduces to ntnoi T0 / leff^2; a positive
                // resistance enlarges the denominator and lowers the noise.
                const Real T1 = T0 * tmp + p->leff * p->leff;
                // The extended build forms ntnoi T0 / T1, the double one T0 / T1 ntnoi.
                const Real g = Build::kExtended ? m->ntnoi * T0 / T1 : T0 / T1 * m->ntnoi;
                n[8] = NevalThermNoise(ckt, dp, sp, g, T);
            } else {
                const Real gsum = h->gm + h->gmbs + h->gds;
                // The share tied to npart_theta is subtracted from the channel noise. If beta and
                // theta were both 1, t would equal gsum and the difference would be zero.
                const Real igsquare = npart_theta * npart_theta * (gsum * gsum) / h->IdovVds;
                const Real t = npart_beta * (h->gm + h->gmbs) + h->gds;
                n[8] = NevalThermNoise(ckt, dp, sp, t * t / h->IdovVds - igsquare, T);
            }
            const Real gain = NTransconductance(ckt, dp, sp);
            if (m->fnoimod == 0) {
                // Forms |cd|^af through the logarithm; the floor keeps it finite at zero current,
                // where af of 1 gives 1e-300.
                n[9] = gain * m->kf *
                       std::exp(m->af * std::log(std::max<Real>(std::fabs(h->cd), 1e-300))) /
                       (std::pow(f, m->ef) * (p->leff * p->leff) * m->coxe);
            } else {
                const Real vds = std::fabs(vdsSlot);
                const Real Ssi = Eval1ovFNoise(vds, m, h, f, T);
                // The extended build multiplies by cd^2 before it divides, the double one after.
                const Real den = p->weff * h->nf * p->leff * std::pow(f, m->ef) * 1.0e10 *
                                 (h->nstar * h->nstar);
                const Real cd2 = h->cd * h->cd;
                const Real Swi = Build::kExtended ? m->noia * kBoltz * T * cd2 / den
                                                  : m->noia * kBoltz * T / den * cd2;
                // Combines the two densities like parallel resistances, so the smaller dominates:
                // 4 and 4 give 2. The guard avoids 0/0 when both vanish, as at zero drain current.
                n[9] = Ssi + Swi > 0.0 ? gain * Ssi * Swi / (Ssi + Swi) : 0.0;
            }
            // Igcs and Igcd follow the channel's own orientation, so in reverse mode they change
            // places between the source and drain prime nodes, while Igs and Igd stay put.
            if (h->mode >= 0) {
                n[10] = NevalShotNoise(ckt, gp, sp, h->Igs + h->Igcs);
                n[11] = NevalShotNoise(ckt, gp, dp, h->Igd + h->Igcd);
            } else {
                n[10] = NevalShotNoise(ckt, gp, sp, h->Igs + h->Igcd);
                n[11] = NevalShotNoise(ckt, gp, dp, h->Igd + h->Igcs);
            }
            n[12] = NevalShotNoise(ckt, gp, bp, h->Igb);
            Real sum = 0.0;
            for (int k = 0; k < 13; k++) {
                // Parallel devices add noise power, so each density scales linearly with the
                // multiplicity. The sum is taken after scaling and must not be scaled again.
                n[k] *= h->m;
                sum += n[k];
            }
            n[13] = sum;
            *total += sum;
            // Outputs are square roots of the densities, whereas total accumulates the densities
            // themselves and is never reset here, so the caller must initialise it.
            for (int k = 0; k < 14; k++) NOISEaddOutput(data, std::sqrt(n[k]));
        }
    return 0;
}

}  // namespace SPICE_NS
