// Noise of the BSIM-SOI family: thermal noise of the series resistances, the gate electrode
// and the channel, flicker noise by the model's selector, shot noise of the floating body's
// junction current and of the gate tunnelling currents.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// Puts a density on each noise source of an instance and reports it to the noise analysis, in two
// passes chosen by mode. Mode 1 registers one name per instance and suffix; mode 2 fills ten
// densities, the tenth being the sum of the other nine, adds that sum to the caller's total and
// emits square roots. Both passes walk the same lists in the same order, so this table and the
// array n must keep the same positions.
const char* const B3SOInNames[10] = {".rd", ".rs", ".rg", ".id", ".1overf", ".fb", ".igs", ".igd",
                                      ".igb", ""};

namespace {

constexpr Real kQ = 1.602176462e-19;
constexpr Real kBoltz = 1.3806503e-23;

// The unified flicker noise: the strong-inversion and weak-inversion parts in parallel.
Real UnifiedFlicker(const sB3SOImodel* m, const sB3SOIinstance* h, Real vds, Real f, Real T) {
    const sB3SOIsizeDependParam* p = h->pParam;
    const Real cd = std::fabs(h->cd), esat = 2.0 * p->vsattemp / h->ueff;
    const Real leff2 = p->leff * p->leff;
    // A channel-length term that is absent for em of zero or less. The floor of 1e-300 holds the
    // logarithm at about -691 where its argument would otherwise be zero or negative.
    const Real DelClm =
        m->em <= 0.0 ? 0.0
                     : p->litl * std::log(std::max<Real>((m->em + (vds - h->vdseff) / p->litl) / esat,
                                                         1e-300));
    const Real EffFreq = std::pow(f, m->ef);
    const Real T1 = kQ * kQ * kBoltz * h->ueff * cd * T;
    const Real T2 = 1e10 * EffFreq * h->abulk * m->cox * leff2;
    const Real N0 = m->cox * h->vgsteff / kQ;
    // With vdseff at 0 this equals N0, so T3, the noib difference and T4 all vanish and only the
    // DelClm term is left in Ssi.
    const Real Nl = m->cox * h->vgsteff * (1.0 - h->vdseff * h->abovVgst2Vtm) / kQ;
    const Real T3 = std::log(std::max<Real>((N0 + h->nstar) / (Nl + h->nstar), 1e-300));
    const Real T4 = m->noic * (N0 * N0 - Nl * Nl) / 2.0;
    const Real Ssi = (m->noia * T3 + m->noib * (N0 - Nl) + T4) * T1 / T2 +
                     kBoltz * T * cd * cd * DelClm * (m->noia + m->noib * Nl + m->noic * Nl * Nl) /
                         (1e10 * EffFreq * leff2 * p->weff * (Nl + h->nstar) * (Nl + h->nstar));
    const Real Swi = m->noia * kBoltz * T * cd * cd /
                     (p->weff * p->leff * EffFreq * 1e10 * h->nstar * h->nstar);
    // The smaller part dominates: equal parts S give S/2. At zero drain current both parts are 0,
    // and the test avoids 0/0.
    return Ssi + Swi > 0.0 ? Ssi * Swi / (Ssi + Swi) : 0.0;
}

}  // namespace

int B3SOInoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total) {
    if (mode != 1 && mode != 2) return 0;
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        const auto* m = static_cast<const sB3SOImodel*>(gm);
        for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance) {
            const auto* h = static_cast<const sB3SOIinstance*>(gi);
            if (mode == 1) {
                for (const char* suffix : B3SOInNames) NOISEaddInstanceSource(data, h->GENname, suffix);
                continue;
            }
            const sB3SOIsizeDependParam* p = h->pParam;
            const Real T = ckt->CKTtemp, f = NOISEfrequency(data);
            const int dp = h->dNodePrime(), sp = h->sNodePrime;
            // Zeroed because n[2] is written only for rgateMod 1 to 3 and n[9] is accumulated.
            Real n[10] = {};
            n[0] = NevalThermNoise(ckt, dp, h->dNode(), h->drainConductance, T);
            n[1] = NevalThermNoise(ckt, sp, h->sNode(), h->sourceConductance, T);
            if (h->rgateMod == 3)
                n[2] = NevalThermNoise(ckt, h->gNodeMid, h->gNodeExt(), h->grgeltd, T);
            else if (h->rgateMod == 1 || h->rgateMod == 2)
                n[2] = NevalThermNoise(ckt, h->gNode, h->gNodeExt(), h->grgeltd, T);
            if (m->tnoimod == 0) {
                const Real q = std::fabs(h->qinv);
                // The rds term lowers the channel conductance: where ueff * q * rds equals leff
                // squared, it is half of what rds = 0 would give.
                n[3] = NevalThermNoise(ckt, dp, sp,
                                       m->ntnoi * h->ueff * q /
                                           (p->leff * p->leff + h->ueff * q * h->rds), T);
            } else {
                const Real G = h->gm + h->gmbs;
                const Real tt = h->vgsteff / (2.0 * p->vsattemp / h->ueff) / p->leff;
                const Real t2 = tt * tt;
                const Real bn = m->rnoia * (1.0 + m->tnoia * t2 * p->leff);
                const Real tn = m->rnoib * (1.0 + m->tnoib * t2 * p->leff);
                // Zero current would divide by zero, so it yields no channel noise here. With bn =
                // 1 and tn = 0.5 the bracket is 0.75 * (G + gds) squared.
                const Real g = h->cd != 0.0 ? ((bn * G + h->gds) * (bn * G + h->gds) -
                                               tn * tn * (G + h->gds) * (G + h->gds)) *
                                                  h->vdseff / h->cd
                                            : 0.0;
                n[3] = NevalThermNoise(ckt, dp, sp, g, T);
            }
            const Real gain = NTransconductance(ckt, dp, sp);
            if (m->fnoimod == 0) {
                // The floor keeps the power finite at zero current even for a negative af.
                n[4] = gain * m->kf * std::pow(std::max<Real>(std::fabs(h->cd), 1e-300), m->af) /
                       (std::pow(f, m->ef) * p->leff * p->leff * m->cox);
            } else {
                // The stored voltage can be negative, while UnifiedFlicker subtracts vdseff from a
                // magnitude.
                const Real vds = std::fabs(ckt->CKTstates[0][h->GENstate + SOIvds]);
                n[4] = gain * UnifiedFlicker(m, h, vds, f, T);
            }
            // Shot noise goes with the magnitude of a current: a reverse-biased junction's
            // negative current would give a negative density.
            n[5] = NevalShotNoise(ckt, sp, h->bNode(), 2.0 * m->noif * std::fabs(h->ibs));
            n[6] = NevalShotNoise(ckt, h->gNode, sp, std::fabs(h->igs + h->igcs));
            n[7] = NevalShotNoise(ckt, h->gNode, dp, std::fabs(h->igd + h->igcd));
            n[8] = NevalShotNoise(ckt, h->gNode, h->bNode(), std::fabs(h->ig));
            // Stops before index 9 so that the sum does not include itself.
            for (int k = 0; k < 9; k++) n[9] += n[k];
            *total += n[9];
            // Densities add but their roots do not: sources of 9 and 16 go out as 3 and 4, and
            // their total as 5.
            for (Real v : n) NOISEaddOutput(data, std::sqrt(v));
        }
    }
    return 0;
}

}  // namespace SPICE_NS
