// MESFET AC load, truncation and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/mes/mesdefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// Serves the analyses that follow a MESFET load and work from the state slots it left. The AC load
// and the noise analysis read the small-signal values in CKTstates[0], so a small-signal load must
// come first: it replaces the charges in MESqgs and MESqgd by capacitances, which MESacLoad
// multiplies by omega to get susceptances. The truncation step instead needs those two slots to
// hold charges, as they do during a transient.
void MESacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sMESmodel*>(models); m;
         m = static_cast<sMESmodel*>(m->GENnextModel))
        for (auto* j = static_cast<sMESinstance*>(m->GENinstances); j;
             j = static_cast<sMESinstance*>(j->GENnextInstance)) {
            const int st = j->GENstate;
            const Real M = j->MESm, A = j->MESarea;
            const Real gdpr = m->MESdrainConduct * A, gspr = m->MESsourceConduct * A;
            const Real gm = s0[st + MESgm], gds = s0[st + MESgds];
            const Real ggs = s0[st + MESggs], ggd = s0[st + MESggd];
            const Real xgs = omega * s0[st + MESqgs], xgd = omega * s0[st + MESqgd];
            FETacStamp({.dd = j->MESdrainDrainPtr,
                        .gg = j->MESgateGatePtr,
                        .ss = j->MESsourceSourcePtr,
                        .dpdp = j->MESdrainPrimeDrainPrimePtr,
                        .spsp = j->MESsourcePrimeSourcePrimePtr,
                        .ddp = j->MESdrainDrainPrimePtr,
                        .gdp = j->MESgateDrainPrimePtr,
                        .gsp = j->MESgateSourcePrimePtr,
                        .ssp = j->MESsourceSourcePrimePtr,
                        .dpd = j->MESdrainPrimeDrainPtr,
                        .dpg = j->MESdrainPrimeGatePtr,
                        .dpsp = j->MESdrainPrimeSourcePrimePtr,
                        .spg = j->MESsourcePrimeGatePtr,
                        .sps = j->MESsourcePrimeSourcePtr,
                        .spdp = j->MESsourcePrimeDrainPrimePtr},
                       M, {gdpr, gspr, gm, gds, ggs, ggd, xgs, xgd});
        }
}

// Both gate charges are tested for the instances of this thread's slots. The limit goes into the
// thread's own stepLimit, so threads do not write to a common value.
void MEStrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sMESinstance>(models, ts, QZstride(NtruncThreads), [&](sMESinstance* j) {
        CKTterr(j->GENstate + MESqgs, ckt, &ts->stepLimit);
        CKTterr(j->GENstate + MESqgd, ckt, &ts->stepLimit);
    });
}

// Runs in two passes. Mode 1 registers five source names per instance, mode 2 computes and adds
// five values; other modes do nothing. Names and values must keep the same order, as nothing else
// ties them together.
int MESnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    static const char* const kSuffixes[] = {".rd", ".rs", ".sid", ".fid", ""};
    if (mode != 1 && mode != 2) return 0;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sMESmodel*>(models); m;
         m = static_cast<sMESmodel*>(m->GENnextModel))
        for (auto* j = static_cast<sMESinstance*>(m->GENinstances); j;
             j = static_cast<sMESinstance*>(j->GENnextInstance)) {
            if (mode == 1) {
                for (const char* suffix : kSuffixes) NOISEaddInstanceSource(data, j->GENname, suffix);
                continue;
            }
            const int st = j->GENstate;
            const Real T = ckt->CKTtemp, A = j->MESarea, M = j->MESm;
            const int d = j->drain(), s = j->source();
            const int dp = j->MESdrainPrime, sp = j->MESsourcePrime;
            Real rd = NevalThermNoise(ckt, dp, d, m->MESdrainConduct * A, T);
            Real rs = NevalThermNoise(ckt, sp, s, m->MESsourceConduct * A, T);
            // The channel counts as a conductance of two thirds of gm. The absolute value matters
            // because the load stores a negative gm when vds is below zero.
            Real sid = NevalThermNoise(ckt, dp, sp, 2.0 / 3.0 * std::fabs(s0[st + MESgm]), T);
            // A device without drain current still gives a finite flicker term.
            const Real cd = std::max(std::fabs(s0[st + MEScd]), Real(1e-300));
            // Flicker density is KF times the drain current to the power AF, divided by frequency,
            // then carried to the output by the transfer from the channel nodes.
            Real fid = m->MESfNcoef * std::pow(cd, m->MESfNexp) / NOISEfrequency(data) *
                       NTransconductance(ckt, dp, sp);
            // Parallel devices are uncorrelated, so M scales the densities and not the amplitudes:
            // M = 4 doubles each square root below.
            rd *= M;
            rs *= M;
            sid *= M;
            fid *= M;
            const Real total = rd + rs + sid + fid;
            *totalDensity += total;
            // Outputs are roots while totalDensity sums the densities themselves. Densities of 9
            // and 16 give 3 and 4, but a total of 5, not 7.
            NOISEaddOutput(data, std::sqrt(rd));
            NOISEaddOutput(data, std::sqrt(rs));
            NOISEaddOutput(data, std::sqrt(sid));
            NOISEaddOutput(data, std::sqrt(fid));
            NOISEaddOutput(data, std::sqrt(total));
        }
    return 0;
}

}  // namespace SPICE_NS
