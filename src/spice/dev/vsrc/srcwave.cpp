// The waveform operations of the independent sources, in the form they take until the
// waveform engine replaces them: a waveform holds the source's DC value, needs no
// conditioning, and neither limits the step nor sets breakpoints.
#include "spice/precision.h"

#include "spice/dev/vsrc/srcwave.h"

namespace SPICE_NS {

void SRCreadWaveFile(sCKTcircuit*, const sSRCwaveRef&) {}
void SRCconditionWave(sCKTcircuit*, const sSRCwaveRef& w) {
    if (w.pwlCursor) *w.pwlCursor = 0;
}
Real SRCwaveValue(sCKTcircuit*, const sSRCwaveRef& w, Real) { return w.dcValue; }
void SRCwaveStepLimit(sCKTcircuit*, const sSRCwaveRef&, Real, Real*) {}
void SRCwaveBreakpoints(sCKTcircuit*, const sSRCwaveRef&, Real) {}

}  // namespace SPICE_NS
