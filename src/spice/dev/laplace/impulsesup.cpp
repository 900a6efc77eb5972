// Small helpers of the impulse-response code: group delay, the accurate
// cosine difference, straight-line tests and compression, path test, status text.
#include "spice/precision.h"

#include "spice/dev/laplace/laplace.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/miscutil.h"

namespace SPICE_NS {

// Turns sampled impulse responses into short piecewise-linear point lists and supplies the numeric
// helpers around that work. LinearilizeImpulse builds the points and hands them to
// CompressDataPoints, which asks IsAstraightLine how far each run may stretch. The band analysis,
// group delay and cosine difference keep no state between calls. The status text does: it reads
// LaplaceDevice, which LaplaceSetup sets around the computation, and writes the shared
// StatusBuffer.
bool IsAbsolutePathName(const char* path) {
    return path && (path[0] == '/' || path[0] == '~');
}

// Borrowed pointer, non-null only while LaplaceSetup computes a transient response; its Restore
// guard nulls it even when an exception unwinds.
const char* LaplaceDevice = nullptr;

char* LaplaceStatusBar() {
    static const char kText[] = "Calculating the impulse response from the Laplacian...";
    const char* name = LaplaceDevice;
    // A missing, empty or over-99-character name is left out, so the message itself is not cut
    // short by a long name.
    if (!name || !*name || std::strlen(name) > 99)
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", kText);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s: %s", name, kText);
    return StatusBuffer;
}

bool SniffFrequencyTable(sASRCinstance* asrc, Real, Real* highest, Real* bandwidth,
                         Real* peakFreq) {
    int n = 0;
    const Real* t = ASRCfrequencyTable(asrc, &n);
    const int rows = t ? n / 3 : 0;
    if (rows < 1) {
        *highest = *bandwidth = *peakFreq = 0.0;
        return false;
    }
    auto level = [&](Real f) {
        const sComplex z = LaplaceFreqEval(asrc, 6.283185307179586 * f);
        // The level is taken in double in both builds: the sum rounded, then log10.
        return 10.0 * std::log10(double(z.re * z.re + z.im * z.im));
    };
    const Real fHighest = t[3 * (rows - 1)];
    int peakRow = 0;
    for (int r = 1; r < rows; r++)
        if (t[3 * r + 1] > t[3 * peakRow + 1]) peakRow = r;
    const Real fPeak = t[3 * peakRow];
    // The band edges lie 6 dB below the highest table row; on a tie the earliest row is the peak.
    const Real lvl = t[3 * peakRow + 1] - 6.0;
    const bool multi = rows >= 2;
    Real fHi = fPeak;
    // Scaling by 1.01 cannot leave zero, so a peak at DC starts the climb at a tenth of the second
    // row's frequency.
    if (fHi == 0.0) fHi = multi ? 0.1 * t[3] : Real(0.0);
    if (fHi != 0.0) {
        do fHi *= 1.01;
        while (fHi < fHighest && level(fHi) > lvl);
    }
    Real fLo = t[0];
    if (fLo == 0.0 && multi) fLo = 0.01 * t[3];
    Real fL = fPeak;
    if (fLo != 0.0) {
        do fL *= 0.99;
        while (fL > fLo && level(fL) > lvl);
    }
    *highest = fHighest;
    *peakFreq = fPeak;
    *bandwidth = fHi - fL != 0.0 ? fHi - fL : fHighest;
    return fHighest > fHi;
}

Real BranchlessGroupDelay(Real pa, Real pb, Real fa, Real fb) {
    constexpr Real kPi = 3.141592653589793;
    Real d = pb - pa;
    if (d == d) {
        // Brings d into -pi/2..pi/2: a difference of 3.0 becomes about -0.14. The outer test skips
        // NaN.
        if (std::fabs(d) > std::fabs(d - kPi))
            while (std::fabs(d) > std::fabs(d - kPi)) d -= kPi;
        else
            while (std::fabs(d) > std::fabs(d + kPi)) d += kPi;
    }
    if (fb == fa) return 0.0;
    // The factor is -1/(2 pi), turning radians per Hz into seconds.
    return d * -0.1591549430918954 / (fb - fa);
}

Real deltaCOS(Real x, Real y) {
    constexpr Real kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
    auto reduce = [&](Real a) {
        if constexpr (Build::kExtended) {
            // The multiple of 2 pi removed is formed in double, the reduced angle is rounded
            // to double. (An angle whose turns do not fit 30 bits is reduced directly.)
            const Real turns = std::floor(a / kTwoPi);
            if (std::fabs(turns) < 1073741824.0)
                a += Real(double(2 * int(turns)) * -3.141592653589793);
            else
                a -= kTwoPi * turns;
            if (a > kPi) a -= kTwoPi;
            return Real(double(a));
        }
        a -= kTwoPi * std::floor(a / kTwoPi);
        // Folds into (-pi, pi], so 6.28 becomes about -0.003 and can take the series below.
        if (a > kPi) a -= kTwoPi;
        return a;
    };
    x = reduce(x);
    y = reduce(y);
    if (-0.02 < x && x < 0.02 && -0.02 < y && y < 0.02) {
        // Near zero both cosines are almost 1 and subtracting them loses digits. The Taylor
        // series, through the eighth power, cancels the ones beforehand: x = 0.01, y = 0 gives
        // about -0.00005.
        const Real x2 = x * x, y2 = y * y;
        const Real x4 = x2 * x2, y4 = y2 * y2;
        return (y2 - x2) * 0.5 + (x4 - y4) * 0.041666666666666664 +
               (y4 * y2 - x4 * x2) * 0.001388888888888889 + (x4 * x4 - y4 * y4) * 2.48015873015873e-05;
    }
    return std::cos(x) - std::cos(y);
}

bool IsAstraightLine(sDataPoint* a, sDataPoint* b, Real reltol, Real abstol) {
    if (b - a < 2) return true;
    // One tolerance serves the whole run, scaled by its larger end: ends 1 and 2 with reltol 0.001
    // allow 0.002 plus abstol.
    const Real tol = std::max(std::fabs(a->v), std::fabs(b->v)) * reltol + abstol;
    const Real slope = (b->v - a->v) / (b->t - a->t);
    const bool sparse = b - a > 128;
    for (sDataPoint* p = a + 1; p < b;) {
        const Real line = a->v + slope * (p->t - a->t);
        if (std::fabs(p->v - line) > tol) return false;
        // Long runs: every fourth point until close to the end.
        p += sparse && b - p > 16 ? 4 : 1;
    }
    return true;
}

// Works in place and needs increasing times, since slopes divide by the time difference. Fewer
// than three points return unchanged.
unsigned CompressDataPoints(sDataPoint* p, unsigned n, Real reltol, Real abstol) {
    unsigned count = n;
    unsigned a = 0;
    for (unsigned i = a + 2; i < count; i = a + 2) {
        unsigned e = i;
        unsigned extensions = 0;
        // The cap limits a run to 10000 points, because every extension rescans it from p[a]; a
        // longer line is kept as several pieces.
        while (e < count && IsAstraightLine(&p[a], &p[e], reltol, abstol) && extensions < 9998) {
            e++;
            extensions++;
        }
        // p[a] ... p[e - 1] is straight: keep its ends.
        if (e >= a + 3) {
            // Five collinear points from a = 0 stop at e = 5: three are removed and p[4] moves to
            // p[1].
            const unsigned removed = e - 2 - a;
            std::memmove(&p[a + 1], &p[e - 1], sizeof(sDataPoint) * (count - (e - 1)));
            count -= removed;
        }
        // The kept end of this run becomes the start of the next, so the segments stay joined.
        a++;
    }
    return count;
}

// The caller owns the returned array, which keeps its full n-point allocation after compression.
sDataPoint* LinearilizeImpulse(unsigned* count, sComplex* samples, unsigned n, Real dt,
                               Real reltol, Real abstol) {
    sDataPoint* p = static_cast<sDataPoint*>(tmalloc(sizeof(sDataPoint) * (n ? n : 1)));
    for (unsigned i = 0; i < n; i++) p[i] = {Real(i) * dt, samples[i].re};
    *count = n > 2 ? CompressDataPoints(p, n, reltol, abstol) : n;
    return p;
}

}  // namespace SPICE_NS
