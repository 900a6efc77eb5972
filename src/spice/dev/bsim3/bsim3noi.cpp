// Noise of the BSIM3 family: thermal noise of the series resistances and the channel, and
// flicker noise, by the noise model selectors.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {
// The code works in two passes over the model and instance chains: one registers a name for each
// noise source, the other evaluates the densities at one frequency. In the second pass each
// instance builds drain and source resistance noise, a channel term and a flicker term in a local
// array, scales them by the instance multiplier, then sums them. The sum goes into the caller's
// running total, while the square roots go to the output. Bias comes from the instance fields and
// the state slots, so an operating point must already be loaded.
constexpr Real kQ = 1.602176462e-19;
}  // namespace

// Builds the flicker density from carrier densities at the two channel ends, N0 and Nl, and adds a
// saturation part when the channel is shortened. As freq enters as a divisor through pow(freq,
// ef), it must be above zero for a positive ef.
Real StrongInversionNoiseEval(Real vds, const sBSIM3model* m, const sBSIM3instance* h,
                              Real freq, Real temp) {
    const sBSIM3sizeParam* p = h->sizeParam;
    const Real cdA = std::fabs(h->cd);
    const Real Leff = p->leff - 2.0 * m->lintnoi;
    const Real Leffsq = Leff * Leff;
    Real DelClm = 0.0;
    if (m->em > 0.0) {
        const Real esat = 2.0 * p->vsattemp / h->ueff;
        const Real T0 = ((vds - h->Vdseff) / p->litl + m->em) / esat;
        // The floor keeps the logarithm finite when T0 is zero or negative. A T0 below 1 gives a
        // negative length, which the next line clamps: T0 = 0.5 gives litl * -0.69, hence 0, and
        // the saturation part is skipped.
        DelClm = p->litl * std::log(std::max<Real>(T0, 1.0e-300));
        if (DelClm < 0.0) DelClm = 0.0;
    }
    const Real E = std::pow(freq, m->ef);
    const Real T1 = cdA * 2.212727636063454e-42 * temp * h->ueff;
    const Real T2 = E * 1.0e8 * h->Abulk * m->cox * Leffsq;
    const Real N0 = m->cox * h->Vgsteff / kQ;
    // At Vdseff = 0 this equals N0, so T3, T4 and T5 all vanish.
    const Real Nl = (1.0 - h->AbovVgst2Vtm * h->Vdseff) * (m->cox * h->Vgsteff) / kQ;
    const Real T3 = m->noia * std::log(std::max<Real>((N0 + 2.0e14) / (2.0e14 + Nl), 1.0e-300));
    const Real T4 = m->noib * (N0 - Nl);
    const Real T5 = (N0 * N0 - Nl * Nl) * (m->noic * 0.5);
    Real S = (T4 + T3 + T5) * (T1 / T2);
    if (DelClm != 0.0) {
        const Real T6 = temp * 8.62e-5 * cdA * cdA;
        const Real T7 = E * 1.0e8 * Leffsq * p->weff;
        const Real T8 = Nl * (m->noic * Nl) + (m->noia + m->noib * Nl);
        const Real T9 = (2.0e14 + Nl) * (2.0e14 + Nl);
        S += T6 / T7 * DelClm * T8 / T9;
    }
    return S;
}

int BSIM3noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total) {
    if (mode != 1 && mode != 2) return 0;
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            if (mode == 1) {
                for (const char* suffix : BSIM3nNames)
                    NOISEaddInstanceSource(data, h->GENname, suffix);
                continue;
            }
            const sBSIM3sizeParam* p = h->sizeParam;
            const Real T = ckt->CKTtemp, f = NOISEfrequency(data);
            const int d = h->drainNode(), s = h->sourceNode(), dp = h->drainPrimeNode(),
                      sp = h->sourcePrimeNode();
            const Real vgsSlot = ckt->CKTstates[0][h->GENstate + B3vgs];
            const Real vdsSlot = ckt->CKTstates[0][h->GENstate + B3vds];
            // Zeroed so that a selector with no matching case, or a channel below threshold under
            // nlev 3, contributes nothing.
            Real n[5] = {};
            n[0] = NevalThermNoise(ckt, dp, d, h->drainConductance, T);
            n[1] = NevalThermNoise(ckt, sp, s, h->sourceConductance, T);
            const Real gsum = std::fabs(h->gm + h->gds + h->gmbs);
            switch (m->noimod) {
                case 1:
                case 3:
                    if (m->nlev != 3) {
                        n[2] = NevalThermNoise(ckt, dp, sp, 2.0 * gsum / 3.0, T);
                    } else if (!(h->von > vgsSlot)) {
                        const Real R = NevalThermNoise(ckt, dp, sp, h->beta * 0.6666666666666666, T);
                        // At vds = 0, a = 1 and the bias factor is 3/2, cancelling the 2/3 above;
                        // from vdsat upward a stays 0 and the factor is 1.
                        Real a = 1.0 - vdsSlot / h->vdsat;
                        if (a < 0.0) a = 0.0;
                        const Real X = (vgsSlot - h->von) * (a * a + (1.0 + a)) / (1.0 + a);
                        n[2] = R * std::fabs(X * m->gdsnoi);
                    }
                    break;
                case 2:
                case 4: {
                    const Real q = std::fabs(h->qinv);
                    // With rds = 0 this is ueff * q / leff²; for large q it levels off at 1 / rds.
                    n[2] = NevalThermNoise(ckt, dp, sp,
                                           h->ueff * q / (q * h->ueff * h->rds + p->leff * p->leff), T);
                    break;
                }
                case 5:
                case 6: {
                    // The factor (3 - r) / 3 falls from 1 at vds = 0 to 2/3 once vds reaches
                    // vdsat.
                    const Real r = std::min(vdsSlot, h->vdsat) / h->vdsat;
                    n[2] = NevalThermNoise(ckt, dp, sp, (3.0 - r) * gsum / 3.0, T);
                    break;
                }
                default: break;
            }
            // Flicker noise. Selectors without a flicker form give none.
            const Real G = NTransconductance(ckt, dp, sp);
            const Real E = std::pow(f, m->ef);
            switch (m->noimod) {
                case 1:
                case 4:
                case 5:
                    if (m->nlev == 0)
                        n[3] = std::pow(std::fabs(h->cd), m->af) * m->kf /
                               (E * p->leff * p->leff * m->cox) * G;
                    else if (m->nlev == 1)
                        n[3] = std::pow(std::fabs(h->cd), m->af) * m->kf /
                               (E * p->leff * p->weff * m->cox) * G;
                    else if (m->nlev == 2 || m->nlev == 3)
                        n[3] = m->kf * h->gm * h->gm / (E * p->weff * p->leff * m->cox) * G;
                    break;
                case 2:
                case 3:
                case 6: {
                    const Real Ssi = StrongInversionNoiseEval(std::fabs(vdsSlot), m, h, f, T);
                    const Real T10 = m->noia * 8.62e-5 * T;
                    const Real T11 = E * (p->weff * p->leff) * 4.0e36;
                    const Real Swi = T10 / T11 * h->cd * h->cd;
                    const Real T1 = Ssi + Swi;
                    // The smaller density dominates: 4 and 1 combine to 0.8. The test avoids 0/0
                    // when the drain current is zero.
                    n[3] = T1 > 0.0 ? Swi * Ssi / T1 * G : 0.0;
                    break;
                }
                default: break;
            }
            // Scaling precedes the sum so the total includes it. These are powers, so a multiplier
            // of 4 only doubles the root written below.
            for (int k = 0; k < 4; k++) n[k] *= h->m;
            n[4] = n[1] + n[0] + n[2] + n[3];
            *total += n[4];
            // Roots do not add: densities 9 and 16 are written as 3 and 4, their total 25 as 5.
            for (int k = 0; k < 5; k++) NOISEaddOutput(data, std::sqrt(n[k]));
        }
    return 0;
}

}  // namespace SPICE_NS
