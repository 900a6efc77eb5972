// The time functions of the independent sources, as the V and I families see them.
//
// The families store the kind and take over the coefficient vector when the card is parsed;
// the waveform engine (conditioning at setup, the value at a time, the time-step limit and
// the breakpoints) works on the record fields named here. Until the engine is in place, the
// value of a waveform is the source's DC value and the other operations do nothing.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"

namespace SPICE_NS {

// Waveform kinds.
enum : int {
    SRC_NONE = 0,
    SRC_PULSE = 1,
    SRC_SINE = 2,
    SRC_EXP = 3,
    SRC_SFFM = 4,
    SRC_PWL = 5,
};

// One source's waveform as both families keep it (their records point at their own fields).
struct sSRCwaveRef {
    const char* name;  // instance name, for messages
    int* kind;
    int* count;        // coefficients
    Real** coeffs;     // owned by the instance
    int* channel;      // wave-file channel
    char** waveFile;   // owned by the instance, or null
    int* pwlCursor;
    Real* pwlLast;     // two values: the last (time, value) pair used
    Real dcValue;      // the value before the engine supplies its own
};

// Reads the wave file into a PWL list (kind and coefficients replaced).
void SRCreadWaveFile(sCKTcircuit* ckt, const sSRCwaveRef& w);
// Checks and prepares the coefficients at setup (PULSE, EXP and PWL checks, PWL compression,
// the PWL cursor).
void SRCconditionWave(sCKTcircuit* ckt, const sSRCwaveRef& w);
// The waveform's value at time t (seconds from its start).
Real SRCwaveValue(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t);
// Lowers *step to what the waveform's corners after t allow.
void SRCwaveStepLimit(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t, Real* step);
// Sets the waveform's breakpoints after time t.
void SRCwaveBreakpoints(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t);

}  // namespace SPICE_NS
