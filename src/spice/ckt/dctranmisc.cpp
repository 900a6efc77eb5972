// The transient's texts and small helpers: time formatting, the status texts, the uniform
// random generator and the band-limited noise stimulus of the frequency-response analysis.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/fte/outplot.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "waveform/dfft.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace SPICE_NS {

// ---- Small helpers -------------------------------------------------------------------------

char* NiceTimeString(double t, char* buffer) {
    ScopedCNumericLocale cLocale;
    const double a = std::fabs(t);
    // The size is fixed here and not passed in, so every caller must hand over at least 32 bytes,
    // as the status texts below do.
    const size_t size = 32;
    // Zero has its own branch because it would otherwise pass the first limit and read "0 fs". The
    // unit follows the magnitude and the sign stays with the number: -2.5e-9 is not below 1e-9 but
    // is below 1e-6, so it prints "-2.5 ns".
    if (t == 0.0)
        std::snprintf(buffer, size, "%g s", t);
    else if (a < 1e-12)
        std::snprintf(buffer, size, "%g fs", t * 1e15);
    else if (a < 1e-9)
        std::snprintf(buffer, size, "%g ps", t * 1e12);
    else if (a < 1e-6)
        std::snprintf(buffer, size, "%g ns", t * 1e9);
    else if (a < 1e-3)
        std::snprintf(buffer, size, NoGreekMus ? "%g us" : "%g \xB5s", t * 1e6);
    else if (a < 1.0)
        std::snprintf(buffer, size, "%g ms", t * 1e3);
    else
        std::snprintf(buffer, size, "%g s", t);
    return buffer;
}

double ToFloat(float x) { return double(x); }

unsigned RoundPower2(unsigned n) {
    // This bound also ends the doubling below: for an n above 2^31 a 32-bit p would shift out to 0
    // and the loop would never finish. The result can therefore be smaller than n.
    if (n > 65536) return 32768;
    // The smallest result is 4, also for n = 0; 5 gives 8, and an exact power such as 1024 is
    // returned unchanged.
    unsigned p = 4;
    while (p < n) p <<= 1;
    return p;
}

// ---- Status texts --------------------------------------------------------------------------

double lastRT = 0.0;
// Simulated time at the previous speed text. It pairs with the wall-clock time in lastRT, and
// SpeedText moves both together.
Real lastVT = 0.0;
Real lastSP = 0.0;

namespace {

// The simulation speed since the previous status text, averaged with the one before, as
// "<time>/s"; moves the reference point on.
const char* SpeedText() {
    // The returned pointer refers to this one static buffer, so the text holds only until the next
    // call.
    static char text[48];
    const double now = seconds();
    const double dt = now - lastRT;
    // When the clock has not advanced, the last speed is repeated, which avoids a division by
    // zero.
    const Real v = dt > 0.0 ? Real((TransSimTime - lastVT) / Real(dt)) : lastSP;
    // With 2e-6 s simulated in 1 s and a previous speed of 4e-6, the text shows 3e-6. The raw
    // speed is what gets stored below, not this average, so a sample influences two texts at most
    // while the clock advances.
    const Real shown = 0.5 * (v + lastSP);
    lastRT = now;
    lastVT = TransSimTime;
    lastSP = v;
    char nice[32];
    NiceTimeString(double(shown), nice);
    std::snprintf(text, sizeof text, "%s/s", nice);
    return text;
}

// A zero total gives 0 and not a division by zero. The result is not limited to 100.
Real Percent(Real done, Real total) { return total != 0.0 ? 100.0 * done / total : Real(0.0); }

}  // namespace

char* initializingPlotStatusBar() {
    // Every status function here writes the same StatusBuffer and returns it, so a text is valid
    // only until the next one is made.
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", "Initializing waveform file...");
    return StatusBuffer;
}

char* findingOperationgPointStatusBar() {
    ScopedCNumericLocale cLocale;
    if (EscapeKeyHit)
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", "Proceeding to Gmin stepping...");
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Finding initial operating point.  Newton-Raphson iterations: %d "
                      "fill-ins: %d",
                      NIiterationNumber, Nfillins);
    return StatusBuffer;
}

char* TranStatusBar() {
    ScopedCNumericLocale cLocale;
    char now[32];
    NiceTimeString(double(TransSimTime), now);
    // Without a final time there is no percentage. The return comes before SpeedText, so the
    // speed's reference point stays and the next speed text covers this interval too.
    if (TransFinalTime == 0.0) {
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Simulation Time = %s  Transient Analysis 0%% done.", now);
        return StatusBuffer;
    }
    const double percent = double(Percent(TransSimTime, TransFinalTime));
    // Called even when the DefCon text leaves the speed out, because the call moves the reference
    // point. The first speed shown afterwards then covers only the time since the last status
    // text.
    const char* speed = SpeedText();
    if (DefCon)
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Simulation Time = %s  Transient Analysis %04.1f%% done. Def Con %d  "
                      "inter=%d fill-ins: %d",
                      now, percent, DefCon, NIiterationNumber, Nfillins);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Simulation Time = %s  Transient Analysis %04.1f%% done. Simulation "
                      "Speed: %s inter=%d fill-ins: %d",
                      now, percent, speed, NIiterationNumber, Nfillins);
    return StatusBuffer;
}

char* BurstStatusBar() {
    ScopedCNumericLocale cLocale;
    char now[32];
    NiceTimeString(double(TransSimTime), now);
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "Simulation Time = %s  Simulation Speed: %s",
                  now, SpeedText());
    return StatusBuffer;
}

char* FRAstatusBar() {
    ScopedCNumericLocale cLocale;
    char now[32];
    NiceTimeString(double(TransSimTime), now);
    if (TransFinalTime == 0.0) {
        std::snprintf(StatusBuffer, sizeof StatusBuffer,
                      "Simulation Time = %s  FRA Analysis 0%% done.", now);
        return StatusBuffer;
    }
    const sCKTcircuit* ckt = TranCircuit;
    const int bins = ckt && ckt->CKT_NfraStim > 0 ? ckt->CKT_NfraStim : 1;
    // Progress counts frequency bins, not time: FRAtbin starts from 0 in this sum, so bin 0 of 4
    // reads 25.0%.
    const double percent = double(Percent(Real(FRAtbin + 1), Real(bins)));
    std::snprintf(StatusBuffer, sizeof StatusBuffer,
                  "Simulation Time = %s  FRA Analysis %04.1f%% done. Simulation Speed: %s", now,
                  percent, SpeedText());
    return StatusBuffer;
}

// ---- Random numbers ------------------------------------------------------------------------

namespace {

// Three linear congruential generators: the first two make the fraction, the third picks
// the shuffle-table entry that is returned and refilled.
constexpr long kM1 = 259200, kIA1 = 7141, kIC1 = 54773;
// The multipliers and moduli keep each step within 32 bits; the largest intermediate value is 7141
// * 259199 + 54773 = 1850994832.
constexpr long kM2 = 134456, kIA2 = 8121, kIC2 = 28411;
constexpr long kM3 = 243000, kIA3 = 4561, kIC3 = 51349;
constexpr double kRM1 = 1.0 / double(kM1);
constexpr double kRM2 = 1.0 / double(kM2);

struct Ran1State {
    bool seeded = false;
    long ix1 = 0, ix2 = 0, ix3 = 0;
    // Entries 1 to 97 are used; entry 0 only keeps the indices one-based.
    float r[98] = {};
};
// ran1 and the FRA stimulus draw from this single state, so reseeding or drawing in one changes
// what the other gets next.
Ran1State ranState;

void Ran1Seed(long seed) {
    Ran1State& s = ranState;
    s.ix1 = (kIC1 - seed) % kM1;
    // The remainder takes the sign of the dividend, so a large positive seed leaves a negative
    // value: 100000 gives -45227, which becomes 213973.
    if (s.ix1 < 0) s.ix1 += kM1;
    s.ix1 = (kIA1 * s.ix1 + kIC1) % kM1;
    s.ix2 = s.ix1 % kM2;
    s.ix1 = (kIA1 * s.ix1 + kIC1) % kM1;
    s.ix3 = s.ix1 % kM3;
    for (int j = 1; j <= 97; j++) {
        s.ix1 = (kIA1 * s.ix1 + kIC1) % kM1;
        s.ix2 = (kIA2 * s.ix2 + kIC2) % kM2;
        // The second generator supplies the digits below the first one's step of 1/259200. The sum
        // is below 1 as a double, but rounding to float can make it exactly 1.
        s.r[j] = float((double(s.ix1) + double(s.ix2) * kRM2) * kRM1);
    }
    s.seeded = true;
}

float Ran1Next() {
    Ran1State& s = ranState;
    s.ix1 = (kIA1 * s.ix1 + kIC1) % kM1;
    s.ix2 = (kIA2 * s.ix2 + kIC2) % kM2;
    s.ix3 = (kIA3 * s.ix3 + kIC3) % kM3;
    // The integer division yields 0 to 96, so j runs from 1 to 97; ix3 = 121500 gives 48 and picks
    // entry 49.
    int j = 1 + int((97 * s.ix3) / kM3);
    j = std::clamp(j, 1, 97);
    const float value = s.r[j];
    s.r[j] = float((double(s.ix1) + double(s.ix2) * kRM2) * kRM1);
    return value;
}

}  // namespace

float ran1(int seed) {
    // A negative seed restarts the sequence on every call, so repeating it returns the same
    // number. Other seeds matter only if nothing has seeded the state yet.
    if (seed < 0 || !ranState.seeded) Ran1Seed(seed);
    return Ran1Next();
}

// ---- FRA stimulus --------------------------------------------------------------------------

void InitializeFRArandomNumbers(double seed) {
    sCKTcircuit* ckt = TranCircuit ? TranCircuit : (ft_curckt ? ft_curckt->ci_ckt : nullptr);
    if (!ckt) return;
    const int n = ckt->CKT_NfraStim;
    if (n < 1) return;

    ckt->CKT_fraStim =
        static_cast<Real*>(trealloc(ckt->CKT_fraStim, sizeof(Real) * size_t(n)));
    // Each buffer holds n complex values (real and imaginary part in turn).
    for (Real** buffer : {&ckt->CKT_fraBufIn, &ckt->CKT_fraBufOut}) {
        *buffer = static_cast<Real*>(trealloc(*buffer, sizeof(Real) * 2 * size_t(n)));
        std::fill(*buffer, *buffer + 2 * size_t(n), Real(0.0));
    }

    // The seed restarts the generator always, also when it rounds to 0 (a seed of 0 would
    // otherwise go on with the sequence of the previous run).
    const double magnitude = std::min(std::fabs(seed), double(INT_MAX));
    // The sign and fraction of the seed are dropped: 7, -7 and 7.2 give the same stimulus.
    Ran1Seed(-long(std::llround(magnitude)));
    std::vector<sComplex> bins(static_cast<size_t>(n));
    // Subtracting 0.5 centres the noise on zero.
    for (sComplex& b : bins) b = {double(Ran1Next()) - 0.5, 0.0};

    if (DFFT(bins.data(), 0, long(n)) == -1) {
        SpiceError("Out of memory for the FRA stimulus (%d bins).", n);
        return;
    }
    // Keep the band below the bin rate over twice the oversampling; within it, no bin is
    // weaker than 0.3 of the mean, so that every frequency of the band is excited.
    const int oversample = std::max(ckt->CKToversample, 1);
    // With n = 1024 and an oversampling of 4 the cut is 128, so bins 0 to 127 stay.
    const int cut = n / (2 * oversample);
    for (int k = std::max(cut, 0); k < n; k++) bins[size_t(k)] = {0.0, 0.0};
    // With a cut of 1 there is no bin between 1 and the cut, and the mean would divide by zero.
    if (cut >= 2) {
        // The magnitudes and their mean are taken in the precision of the transform.
        Real mean = 0.0;
        for (int k = 1; k < cut; k++) mean += std::hypot(bins[size_t(k)].re, bins[size_t(k)].im);
        mean /= Real(cut - 1);
        // The floor is fixed before any bin is raised, so the order of the bins does not matter.
        const Real floor = 0.3 * mean;
        for (int k = 1; k < cut; k++) {
            sComplex& b = bins[size_t(k)];
            const Real mag = std::hypot(b.re, b.im);
            // Scaling both parts keeps the phase: (0.06, 0.08) has magnitude 0.1 and, with a floor
            // of 0.3, becomes (0.18, 0.24). A zero bin has no phase to keep and gets a real value.
            if (mag >= floor) continue;
            if (mag > 0.0)
                b = {b.re * floor / mag, b.im * floor / mag};
            else
                b = {floor, 0.0};
        }
    }
    if (DFFT(bins.data(), 1, long(n)) == -1) {
        SpiceError("Out of memory for the FRA stimulus (%d bins).", n);
        return;
    }
    // The zeroing above also removed the mirrored upper bins, so the transformed values are
    // complex; the stimulus takes their real part.
    for (int i = 0; i < n; i++) ckt->CKT_fraStim[i] = Real(bins[size_t(i)].re);
}

}  // namespace SPICE_NS
