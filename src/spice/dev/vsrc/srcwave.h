// The time functions of the independent sources, as the V and I families see them.
//
// The families store the kind and take over the coefficient vector when the card is parsed;
// the waveform engine (conditioning at setup, the value at a time, the time-step limit and
// the breakpoints) works on the record fields named here. The unit is the family's own (volts
// for V, amperes for I); times are seconds of waveform time.
//
// Coefficient positions (a position at or beyond the count is absent):
//   PULSE V1 V2 Td Tr Tf Ton Tperiod Ncycles
//   SINE  Voff Vamp Freq Td Theta Phi Ncycles
//   EXP   V1 V2 Td1 Tau1 Td2 Tau2 Trep Nrep Tburst
//   SFFM  Voff Vamp Fcar MDI Fsig
//   PWL   t0 V0 t1 V1 ... (count twice the pairs)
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
    int* pwlCursor;    // PWL: index of the pair the last evaluation started from
    Real* pwlLast;     // PWL: two values, the last (time, value) pair of the list
    Real dcValue;      // not used by the waveforms; kept for the families' callers
};

// Setup conditioning of a PULSE list, in place: negative times become 0 (logged), too short a
// period is raised, zero edges given on the card get a replacement edge time.
void ConditionPulseCoeff(const char* name, Real* coeffs, int count);
// Setup conditioning of an EXP list: delays given in the wrong order are swapped, keeping the
// sum of the rise term at the first delay and the fall term at the second.
void ConditionEXPcoeffs(Real* coeffs, int count);
// Merges pairs at equal times (mean value) and thins runs of equal values to their two ends;
// lowers *count. Removals are logged unless the list came from a wave file.
void CompressPWLCoeff(const char* name, Real* coeffs, int* count, bool fromWaveFile);
// Reads a .wav file into a PWL list of one (time, sample) pair per frame, samples scaled to a
// full scale of 1. *coeffs is allocated here (malloc family); *count is twice the frames.
// Returns false after the error message when the file cannot be used.
bool ReadWaveFile(const char* name, const char* waveFile, int channel, int* count,
                  Real** coeffs);

// The breakpoint the waveform asks for at the accepted time T; false when none.
bool SRCwaveNextBreak(sCKTcircuit* ckt, const sSRCwaveRef& w, Real T, Real* when);

// Reads the wave file into a PWL list (kind and coefficients replaced).
void SRCreadWaveFile(sCKTcircuit* ckt, const sSRCwaveRef& w);
// Checks and prepares the coefficients at setup (PULSE, EXP and PWL checks, PWL compression,
// the PWL cursor).
void SRCconditionWave(sCKTcircuit* ckt, const sSRCwaveRef& w);
// The waveform's value at time t (seconds from its start).
Real SRCwaveValue(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t);
// Lowers *step to what the waveform's corners after t allow.
void SRCwaveStepLimit(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t, Real* step);
// Sets the waveform's breakpoint after the accepted time t (CKTsetBreak).
void SRCwaveBreakpoints(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t);

}  // namespace SPICE_NS
