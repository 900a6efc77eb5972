// Resistor noise: thermal noise of its conductance and, with a model kf above 0, flicker
// noise of its operating-point current.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace SPICE_NS {

// Computes the resistor's noise at one frequency and hands it to the noise analysis. RESnoise
// registers source names in mode 1 and adds the values in mode 2; both walk the lists in the same
// order, so names and values pair up by position. Flicker needs RESopCurrent, which
// NoteResistorDotOpCurrent must have stored beforehand.
bool RESnoiseDensities(sCKTcircuit* ckt, const sRESinstance* r, Real frequency, Real* thermal,
                       Real* flicker) {
    *thermal = *flicker = 0.0;
    if (r->RESm == 0.0 || (r->RESflags & RES_NOISELESS)) return false;
    const auto* m = static_cast<const sRESmodel*>(r->GENmodPtr);
    const int p = r->posNode(), n = r->negNode();
    const Real g = RESacConductance(r);
    if (!(m->RESkf > 0.0)) {
        *thermal = NevalThermNoise(ckt, p, n, g, r->REStemp) * m->RESnoise;
        return true;
    }
    // A given instance factor replaces the model's; the two are not multiplied.
    const Real factor = (r->RESflags & RES_NOISE_GIVEN) ? r->RESnoise : m->RESnoise;
    Real leff = r->RESlength - 2.0 * m->RESdlr;
    const Real dW = (m->RESmflags & RES_MOD_DW) ? m->RESdw : m->RESnarrow / 2.0;
    Real weff = r->RESwidth - 2.0 * dW;
    // A length or width that is not positive becomes 1, and 1 to any power is 1, so that dimension
    // drops out of the flicker formula.
    if (!(leff > 0.0)) leff = 1.0;
    if (!(weff > 0.0)) weff = 1.0;
    *thermal = NevalThermNoise(ckt, p, n, g, r->REStemp) * factor;
    *flicker = m->RESkf * std::pow(std::fabs(r->RESopCurrent), m->RESaf) /
               std::pow(leff, m->RESlf) / std::pow(weff, m->RESwf) /
               std::pow(frequency, m->RESef) * NTransconductance(ckt, p, n) * factor;
    return true;
}

namespace {

void AddName(sNdata* data, const char* instance, const char* suffix) {
    std::string text = std::string(instance ? instance : "") + suffix;
    NOISEaddSourceName(data, IFnewUid(nullptr, text.c_str(), 32, nullptr));
}

}  // namespace

int RESnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    for (auto* m = static_cast<sRESmodel*>(models); m;
         m = static_cast<sRESmodel*>(m->GENnextModel))
        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance)) {
            // Skipped in both modes, which keeps the pairing. A resistor with m 0 is not skipped:
            // it keeps its names and reports zeros.
            if (r->RESflags & RES_NOISELESS) continue;
            const bool withFlicker = m->RESkf > 0.0;
            if (mode == 1) {
                if (withFlicker) {
                    AddName(data, r->GENname, ".r");
                    AddName(data, r->GENname, ".fid");
                }
                AddName(data, r->GENname, "");
                continue;
            }
            if (mode != 2) continue;
            Real thermal, flicker;
            RESnoiseDensities(ckt, r, NOISEfrequency(data), &thermal, &flicker);
            // Same order as the names: ".r", ".fid", then the plain name. Outputs are square
            // roots, but the total sums densities: 9 and 16 give 3, 4 and 5, and add 25.
            if (withFlicker) {
                NOISEaddOutput(data, std::sqrt(thermal));
                NOISEaddOutput(data, std::sqrt(flicker));
                NOISEaddOutput(data, std::sqrt(thermal + flicker));
                *totalDensity += thermal + flicker;
            } else {
                NOISEaddOutput(data, std::sqrt(thermal));
                *totalDensity += thermal;
            }
        }
    return 0;
}

}  // namespace SPICE_NS
