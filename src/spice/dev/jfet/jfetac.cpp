// JFET AC load, truncation and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>

namespace SPICE_NS {

// Gives the JFET's small-signal matrix entries, its time-step limit and its noise, all from the
// operating point held in the circuit's state vectors and the instance. The AC load and the noise
// read state 0, so a converged bias must be there first. Parallel devices are covered by the
// multiplier, applied to conductances in the AC load and to power densities in the noise.
void JFETacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sJFETmodel*>(models); m;
         m = static_cast<sJFETmodel*>(m->GENnextModel))
        for (auto* j = static_cast<sJFETinstance*>(m->GENinstances); j;
             j = static_cast<sJFETinstance*>(j->GENnextInstance)) {
            const int st = j->GENstate;
            const Real M = j->JFETm, A = j->JFETarea;
            const Real gdpr = m->JFETdrainConduct * A, gspr = m->JFETsourceConduct * A;
            const Real gm = s0[st + JFETgm], gds = s0[st + JFETgds];
            const Real ggs = s0[st + JFETggs], ggd = s0[st + JFETggd];
            // These become susceptances only if the two slots hold capacitances at this point, not
            // charges.
            const Real xgs = omega * s0[st + JFETqgs], xgd = omega * s0[st + JFETqgd];
            FETacStamp({.dd = j->JFETdrainDrainPtr,
                        .gg = j->JFETgateGatePtr,
                        .ss = j->JFETsourceSourcePtr,
                        .dpdp = j->JFETdrainPrimeDrainPrimePtr,
                        .spsp = j->JFETsourcePrimeSourcePrimePtr,
                        .ddp = j->JFETdrainDrainPrimePtr,
                        .gdp = j->JFETgateDrainPrimePtr,
                        .gsp = j->JFETgateSourcePrimePtr,
                        .ssp = j->JFETsourceSourcePrimePtr,
                        .dpd = j->JFETdrainPrimeDrainPtr,
                        .dpg = j->JFETdrainPrimeGatePtr,
                        .dpsp = j->JFETdrainPrimeSourcePrimePtr,
                        .spg = j->JFETsourcePrimeGatePtr,
                        .sps = j->JFETsourcePrimeSourcePtr,
                        .spdp = j->JFETsourcePrimeDrainPrimePtr},
                       M, {gdpr, gspr, gm, gds, ggs, ggd, xgs, xgd});
            // Impact ionisation: its current into the gate, linearised as the DC load does.
            const Real G = M * j->JFETiiGgate, D = M * j->JFETiiGds;
            if (G == 0.0 && D == 0.0) continue;
            // Forward, a current G x vgs + D x vds leaves the inner drain and enters the gate.
            // Each row sums to zero, so a voltage common to all nodes drives nothing: G = 2 and D
            // = 3 give the gate row -2, -3 and 5.
            if (j->JFETiiForward) {
                ACadd(j->JFETgateGatePtr, -G);
                ACadd(j->JFETgateDrainPrimePtr, -D);
                ACadd(j->JFETgateSourcePrimePtr, G + D);
                ACadd(j->JFETdrainPrimeGatePtr, G);
                ACadd(j->JFETdrainPrimeDrainPrimePtr, D);
                ACadd(j->JFETdrainPrimeSourcePrimePtr, -(G + D));
            } else {
                // Reversed, the inner source supplies the current and vgd takes the place of vgs,
                // while D still multiplies vds. With the same numbers the gate row is -2, -1 and
                // 3.
                ACadd(j->JFETgateGatePtr, -G);
                ACadd(j->JFETgateDrainPrimePtr, G - D);
                ACadd(j->JFETgateSourcePrimePtr, D);
                ACadd(j->JFETsourcePrimeGatePtr, G);
                ACadd(j->JFETsourcePrimeDrainPrimePtr, D - G);
                ACadd(j->JFETsourcePrimeSourcePrimePtr, -D);
            }
        }
}

void JFETtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // The double build bounds no step while the circuit has not converged.
    if (!Build::kExtended && ckt->CKTnoncon) return;
    QZforSlotInstances<sJFETinstance>(models, ts, QZstride(NtruncThreads), [&](sJFETinstance* j) {
        // Both gate charges can shorten the step, through the limit held in this thread's state.
        CKTterr(j->GENstate + JFETqgs, ckt, &ts->stepLimit);
        CKTterr(j->GENstate + JFETqgd, ckt, &ts->stepLimit);
    });
}

// Mode 1 registers the names of the noise outputs and mode 2 computes their values; other modes do
// nothing. Values are added in the order of the suffixes, the empty one being the device total, so
// a new source needs the same place in both.
int JFETnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    static const char* const kSuffixes[] = {".rd", ".rs", ".sid", ".fid", ""};
    if (mode != 1 && mode != 2) return 0;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sJFETmodel*>(models); m;
         m = static_cast<sJFETmodel*>(m->GENnextModel))
        for (auto* j = static_cast<sJFETinstance*>(m->GENinstances); j;
             j = static_cast<sJFETinstance*>(j->GENnextInstance)) {
            if (mode == 1) {
                for (const char* suffix : kSuffixes) NOISEaddInstanceSource(data, j->GENname, suffix);
                continue;
            }
            const int st = j->GENstate;
            const Real T = j->JFETtemp, A = j->JFETarea, M = j->JFETm;
            const int d = j->drain(), s = j->source();
            const int dp = j->JFETdrainPrime, sp = j->JFETsourcePrime;
            Real rd = NevalThermNoise(ckt, dp, d, m->JFETdrainConduct * A, T);
            Real rs = NevalThermNoise(ckt, sp, s, m->JFETsourceConduct * A, T);
            Real sid = 0.0;
            // Below level 3 the channel noise follows the transconductance alone. From level 3 on
            // it follows the bias, so it does not vanish at zero drain voltage.
            if (m->JFETnlev < 3) {
                sid = NevalThermNoise(ckt, dp, sp, 2.0 / 3.0 * std::fabs(s0[st + JFETgm]), T);
            } else {
                const Real vgs = s0[st + JFETvgs], vgd = s0[st + JFETvgd];
                const Real vds = vgs - vgd;
                // With the drain voltage reversed, drain and source swap roles and vgd controls
                // the channel.
                const Real vgst = (vds >= 0.0 ? vgs : vgd) - j->JFETtThreshold;
                // A channel that is off keeps zero noise, and the division by vgst below is never
                // by zero.
                if (vgst > 0.0) {
                    // a falls from 1 at zero vds to 0 at saturation. For vgst = 2 and vds = 1 it
                    // is 0.5, and the factor (1 + 0.5 + 0.25) / 1.5 is about 1.17, between 1.5 at
                    // zero vds and 1 in saturation.
                    const Real a = vgst >= std::fabs(vds) ? 1.0 - std::fabs(vds) / vgst : 0.0;
                    const Real gn = j->JFETtBeta * vgst * (1.0 + a + a * a) / (1.0 + a) *
                                    m->JFETgdsnoi;
                    sid = NevalThermNoise(ckt, dp, sp, 2.0 / 3.0 * gn, T);
                }
            }
            Real fid = m->JFETfNcoef == 0.0 ? Real(0.0) : m->JFETfNcoef * std::pow(std::fabs(s0[st + JFETcd]), m->JFETfNexp) /
                       NOISEfrequency(data) * NTransconductance(ckt, dp, sp);
            // Noise of parallel devices is uncorrelated, so power densities scale with M: four
            // devices give four times the density but twice the square root written below.
            rd *= M;
            rs *= M;
            sid *= M;
            fid *= M;
            const Real total = rd + rs + sid + fid;
            *totalDensity += total;
            // The outputs are square roots of densities, while the caller's total gathers the
            // densities themselves and is added to, not reset.
            NOISEaddOutput(data, std::sqrt(rd));
            NOISEaddOutput(data, std::sqrt(rs));
            NOISEaddOutput(data, std::sqrt(sid));
            NOISEaddOutput(data, std::sqrt(fid));
            NOISEaddOutput(data, std::sqrt(total));
        }
    return 0;
}

}  // namespace SPICE_NS
