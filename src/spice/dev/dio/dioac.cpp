// Diode AC load and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/dio/diodefs.h"
#include "spice/dev/devsup/devac.h"
#include "spice/dev/devsup/devext.h"

#include <cmath>
#include <string>

namespace SPICE_NS {

// Supplies the diode's small-signal analyses from a bias point solved earlier: DIOacLoad stamps
// the linearised junctions into the AC matrix, and DIOnoise turns the same point into spectral
// densities. Both walk the model list and each model's instances, reading the first state vector
// and the conductances kept in the instance records, so a load has to have filled these first.
// Neither writes to the states or the records. Ideal-mode models take a shorter path with one
// conductance and no capacitance or sidewall.
void DIOacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sDIOmodel*>(models); m;
         m = static_cast<sDIOmodel*>(m->GENnextModel))
        for (auto* d = static_cast<sDIOinstance*>(m->GENinstances); d;
             d = static_cast<sDIOinstance*>(d->GENnextInstance)) {
            // Written as a negation so that a NaN multiplier is skipped along with zero and
            // negative ones.
            if (!(d->DIOm > 0.0)) continue;
            if (m->DIOidealMode) {
                const Real g = d->DIOgLin;
                ACadd(d->DIOcathodeCathodePtr, g);
                ACadd(d->DIOanodeIntAnodeIntPtr, g);
                ACadd(d->DIOcathodeAnodeIntPtr, -g);
                ACadd(d->DIOanodeIntCathodePtr, -g);
                continue;
            }
            // The series conductance at the device temperature and the junction's with the
            // leakage conductance, as the DC load stamps them.
            const Real n = d->DIOn;
            const Real gS = d->DIOgspr;
            const Real g = s0[d->GENstate + DIOconduct] / n + d->DIOgleak;
            // In small-signal initialisation this slot holds a capacitance, not a current. It
            // belongs to one of n series junctions, so the chain has 1/n of it: 4 pF with n = 2 at
            // omega = 1e6 gives b = 2e-6 S.
            const Real b = omega * s0[d->GENstate + DIOcapCurrent] / n;
            ACadd(d->DIOanodeAnodePtr, gS);
            ACadd(d->DIOcathodeCathodePtr, g + d->DIOgpar, b);
            ACadd(d->DIOanodeIntAnodeIntPtr, g + gS + d->DIOgpar, b);
            ACadd(d->DIOanodeAnodeIntPtr, -gS);
            ACadd(d->DIOcathodeAnodeIntPtr, -g - d->DIOgpar, -b);
            ACadd(d->DIOanodeIntAnodePtr, -gS);
            ACadd(d->DIOanodeIntCathodePtr, -g - d->DIOgpar, -b);
            if (d->DIOnoSidewall) continue;
            // Not divided by n: JunctionCurrent multiplies this conductance by the whole voltage
            // from the sidewall node to the cathode, so it already describes the full chain.
            const Real gsw = d->DIOgdswLin;
            const Real bs = omega * s0[d->GENstate + DIOswCapCurrent] / n;
            ACadd(d->DIOswSwPtr, gsw, bs);
            ACadd(d->DIOcathodeCathodePtr, gsw, bs);
            ACadd(d->DIOswCathodePtr, -gsw, -bs);
            ACadd(d->DIOcathodeSwPtr, -gsw, -bs);
            // Without a sidewall resistance the sidewall node is the internal anode itself, so the
            // stamps above already connect it.
            if (d->DIOgsw > 0.0) {
                ACadd(d->DIOswSwPtr, d->DIOgsw);
                ACadd(d->DIOanodeAnodePtr, d->DIOgsw);
                ACadd(d->DIOswAnodePtr, -d->DIOgsw);
                ACadd(d->DIOanodeSwPtr, -d->DIOgsw);
            }
        }
}

int DIOnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    // Mode 1 registers the names in this order and mode 2 must output its values in the same
    // order: resistive, shot, flicker, total.
    static const char* const kSuffixes[] = {".rs", ".sid", ".fid", ""};
    const Real* s0 = ckt->CKTstates[0];
    for (auto* m = static_cast<sDIOmodel*>(models); m;
         m = static_cast<sDIOmodel*>(m->GENnextModel)) {
        if (m->given(DIO_MOD_NOISELESS)) continue;
        for (auto* d = static_cast<sDIOinstance*>(m->GENinstances); d;
             d = static_cast<sDIOinstance*>(d->GENnextInstance)) {
            // A switched-off instance has no nodes and no noise.
            if (!(d->DIOm > 0.0)) continue;
            // The skips above come before the mode is looked at, so both modes visit the same
            // instances and names stay matched with values.
            if (mode == 1) {
                for (const char* suffix : kSuffixes) NOISEaddInstanceSource(data, d->GENname, suffix);
                continue;
            }
            if (mode != 2) continue;
            const Real T = d->DIOtemp, f = NOISEfrequency(data);
            const Real id = s0[d->GENstate + DIOcurrent];
            const Real n = d->DIOn, mult = d->DIOm, kf = m->DIOkf, af = m->DIOaf;
            const int a = d->anode(), k = d->cathode(), ai = d->DIOanodeInt;
            Real rs, shot, flicker = 0.0;
            if (m->DIOidealMode) {
                rs = NevalThermNoise(ckt, a, k, d->DIOgLin, T);
                // The same current crosses n junctions whose independent noise adds in power while
                // their resistance adds linearly, which leaves 1/n of one junction's density: a
                // quarter for n = 4.
                shot = NevalShotNoise(ckt, a, k, std::fabs(id)) / n;
                if (kf != 0.0)
                    flicker = std::pow(std::fabs(id), af) * kf / f * NTransconductance(ckt, a, k);
            } else {
                const Real Is = d->DIOisT * d->DIOarea * mult / m->DIOnEmit;
                Real shotI = std::fabs(id);
                if (id >= 0.0)
                    shotI += 2.0 * Is;
                else if (Is > 0.0)
                    shotI += 2.0 * (id + Is);
                rs = NevalThermNoise(ckt, ai, a, d->DIOgspr, T);
                shot = NevalShotNoise(ckt, ai, k, shotI) / n +
                       NevalThermNoise(ckt, ai, k, ckt->CKTgmin, T);
                // The power law applies to the current of one parallel device, and the densities
                // of the mult devices then add. With af = 2 and mult = 2 this gives half of what
                // the whole current would give in one device.
                if (kf != 0.0)
                    flicker = std::pow(shotI / mult, af) * mult * kf / f *
                              NTransconductance(ckt, ai, k) / n;
                if (!d->DIOnoSidewall) {
                    const int sw = d->DIOsidewallInt;
                    if (d->DIOgsw > 0.0) rs += NevalThermNoise(ckt, sw, a, d->DIOgsw, T);
                    // The state is the current of one series junction, which the whole chain
                    // shares, so only the density is divided by n.
                    const Real isw = std::fabs(s0[d->GENstate + DIOswCurrent]);
                    shot += NevalShotNoise(ckt, sw, k, isw) / n +
                            NevalThermNoise(ckt, sw, k, ckt->CKTgmin, T);
                    if (kf != 0.0)
                        flicker += std::pow(isw / mult, af) * mult * kf / f *
                                   NTransconductance(ckt, sw, k) / n;
                }
            }
            // Densities add as powers, and the caller's sum is accumulated across instances, not
            // reset here.
            const Real total = rs + shot + flicker;
            *totalDensity += total;
            // Outputs are square roots of densities, so the parts do not sum to the total:
            // densities 9, 16 and 0 are output as 3, 4 and 0 with a total of 5.
            NOISEaddOutput(data, std::sqrt(rs));
            NOISEaddOutput(data, std::sqrt(shot));
            NOISEaddOutput(data, std::sqrt(flicker));
            NOISEaddOutput(data, std::sqrt(total));
        }
    }
    return 0;
}

}  // namespace SPICE_NS
