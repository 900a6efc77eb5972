// The impulse response h(t) of a transfer function, as compressed piecewise-linear points.
//
// Transform method (default): a band analysis of |H| settles the time window T and the
// transform size N; H is sampled on a uniform grid from 0 to the sample rate, weighted by
// cos^8(w dt / 4) (a short binomial smoothing in time), inverse-transformed, baselined,
// trimmed and compressed; a response that has not died away at the end of its window gets a
// doubled window, up to eight times. Direct integration ("method" 2): the inverse Fourier
// integral of piecewise-linear Re H and Im H on a logarithmic grid, evaluated exactly at
// 1000 logarithmically spaced times.
#include "spice/precision.h"

#include "spice/dev/laplace/laplace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/dctran.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "waveform/dfft.h"

namespace SPICE_NS {

namespace {

// Turns a transfer function into a list of time points whose straight segments describe its
// impulse response. The entry function at the end records the DC gain, settles the tolerance and
// hands over to one of two methods, which sample H through the same small accessor. The count and
// window arguments work both ways: on entry a positive value is a request, on return they hold the
// number of points and the length of the response. Both methods finish by deriving the shortest
// spacing, tightening the transient's step limit and writing the optional dump. Long loops poll a
// shared cancel flag and end the run through SpiceError with a null message.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// H and |H| of the expression or of the behavioral source's frequency table.
struct Transfer {
    sINPparseTree* tree;
    sASRCinstance* asrc;
    // Chooses the source for both accessors: the table through asrc when true, the parsed
    // expression when false. Both take w in radians per second.
    bool table;

    sComplex At(Real w) const { return table ? LaplaceFreqEval(asrc, w) : LaplaceEval(tree, w); }
    Real Mag(Real w) const {
        if (!table) return MagLaplaceEval(tree, w);
        const sComplex z = LaplaceFreqEval(asrc, w);
        return std::sqrt(z.re * z.re + z.im * z.im);
    }
};

// The flag is shared with the rest of the run, so it is read atomically. Loops that stop early on
// it leave partial results, which must not be used before the caller has checked again.
bool Cancelled() { return CancelSpiceRun.load() != 0; }

// Shortest spacing, "cache" and the transient's maximum step (shared by both methods).
void FinishOutputs(sCKTcircuit* ckt, const sDataPoint* p, unsigned n, Real* shortest,
                   int* cache) {
    // With fewer than two points there is no spacing; s stays 0 and the step limit below is left
    // alone.
    Real s = n >= 2 ? p[1].t - p[0].t : Real(0.0);
    for (unsigned i = 2; i < n; i++) s = std::min(s, p[i].t - p[i - 1].t);
    if (*cache < 0) *cache = 0;
    // Values 0 and 1 leave the spacing as it is; a cache of 4 turns a spacing of 1 ns into 4 ns.
    if (*cache > 0) s *= Real(*cache);
    *shortest = s;
    // The limit is only ever tightened, with 0 taken as not set: 10 ns becomes 4 ns for s = 4 ns,
    // but 1 ns stays.
    if (Real* tmax = TRANmaxStep(LaplaceTranJob(ckt)))
        if (s > 0.0 && (*tmax == 0.0 || *tmax > s)) *tmax = s;
}

void WriteDump(const char* name, const char* dumpFile, const sDataPoint* p, unsigned n,
               int nfft, Real window) {
    if (!dumpFile || !*dumpFile) return;
    // A relative name is taken from the netlist's directory, not from the current one.
    const std::string path = IsAbsolutePathName(dumpFile)
                                 ? std::string(dumpFile)
                                 : JoinPath(TheNetlistDir, dumpFile, nullptr);
    // Paths of the run are held in 1024 characters: a longer one is not written (and said so)
    // rather than written to a cut-off name.
    if (path.size() >= 1024) {
        QuietSpiceLog("%s: impulse response file name too long, not written\n", Cap(name));
        return;
    }
    // The text may stand anywhere in the name and in either case. Raw files are opened in binary
    // mode because newline translation would corrupt the packed values.
    const bool raw = stristr(dumpFile, ".raw") != nullptr;
    FILE* f = efopen(path.c_str(), raw ? "wb" : "w");
    if (!f) return;
    if (raw) {
        // The header has to agree with the data that follows: the point count with the loop, and
        // the flag word with the width of the values.
        std::fprintf(f,
                     "Plotname: Transient Analysis\nFlags: real forward%s\nNo. Variables: 2\n"
                     "No. Points: %d\nVariables:\n\t0\ttime\ttime\n\t1\t%s\tv\n%s:\n",
                     // The values are doubles in both builds; the extended build's flag word
                     // names its own precision (readers take "double" and skip "long").
                     RawDouble ? (Build::kExtended ? " long double" : " double") : "", int(n),
                     name ? name : "",
                     AsciiRawFile ? "Values" : "Binary");
        for (unsigned i = 0; i < n; i++) {
            if (AsciiRawFile) {
                std::fprintf(f, "%d\t\t%.15le\n\t%.15le\n", int(i), double(p[i].t),
                             double(p[i].v));
            } else {
                // Time is written as an 8-byte double in either case, while the value takes 4 or 8
                // bytes, so a point occupies 12 or 16 bytes. The casts come first so that the
                // extended build writes the same layout.
                const double t = double(p[i].t);
                std::fwrite(&t, sizeof t, 1, f);
                if (RawDouble) {
                    const double v = double(p[i].v);
                    std::fwrite(&v, sizeof v, 1, f);
                } else {
                    const float v = float(p[i].v);
                    std::fwrite(&v, sizeof v, 1, f);
                }
            }
        }
    } else {
        // The text form prints six significant digits, so it is coarser than the raw form and
        // close times may look equal.
        char when[64];
        std::fprintf(f, "\n\"%s Impulse nfft=%d window=%s\"\n", name ? name : "", nfft,
                     NiceTimeString(double(window), when));
        for (unsigned i = 0; i < n; i++)
            std::fprintf(f, "%g\t%g\n", double(p[i].t), double(p[i].v));
    }
    std::fclose(f);
}

// ---- Band analysis of an expression ---------------------------------------------------------

struct Band {
    // The three frequencies are in hertz, while Transfer works in radians per second; AnalyseBand
    // converts on the way out.
    Real fMax = 0.0;
    Real bandwidth = 0.0;
    Real peakFreq = 0.0;
    // False when no upper band edge could be located; the transform method then takes its window
    // from the transient's length.
    bool found = false;
};

// Finds the peak with a coarse and then a fine sweep, walks down from the top for the highest
// frequency that matters, and measures the width around the peak. A frequency table is handed to
// SniffFrequencyTable instead.
Band AnalyseBand(const Transfer& h, Real reltol) {
    Band b;
    if (h.table) {
        b.found = SniffFrequencyTable(h.asrc, 0.0, &b.fMax, &b.bandwidth, &b.peakFreq);
        return b;
    }
    const Real m0 = h.Mag(0.0);
    // An integrator such as 1/s is infinite at DC. Starting from 0 then keeps that value from
    // hiding every later peak.
    Real peak = (m0 > -1e308 && m0 < 1e308) ? m0 : Real(0.0);
    Real wp = 0.0;
    const Real wLow = kTwoPi * 1e-12, wHigh = kTwoPi * 1e12;
    // Steps of 1 percent cover 24 decades. The test against the old peak must come before the peak
    // is raised, and on a level stretch wp moves to its upper end.
    for (Real w = wLow; w < wHigh && !Cancelled(); w *= 1.01) {
        const Real m = h.Mag(w);
        if (m >= peak) wp = w;
        peak = std::max(peak, m);
    }
    // A wp of 0 means that DC is the peak and there is nothing to refine. Otherwise 0.1 percent
    // steps from half to twice wp catch a narrow resonance that the coarse steps passed beside.
    if (wp > 0.0) {
        const Real stop = std::min(2.0 * wp, Real(kTwoPi * 2e12));
        for (Real w = wp / 2.0; w < stop && !Cancelled(); w *= 1.001) {
            const Real m = h.Mag(w);
            if (m >= peak) wp = w;
            peak = std::max(peak, m);
        }
    }
    b.peakFreq = wp / kTwoPi;

    const Real t1 = reltol * peak;
    Real w = wHigh;
    Real m = h.Mag(w);
    // Walks down while |H| is below reltol times the peak. For a single pole at 1 MHz and reltol =
    // 1e-3 it stops near 1 GHz.
    while (t1 > m && w > wp && !Cancelled()) {
        w /= 1.002;
        m = h.Mag(w);
    }
    // Goes back up one step, to the last frequency at which |H| was still negligible.
    b.fMax = 1.002 * w / kTwoPi;
    // Fails when |H| still matters at the top of the range, so that w never moved, or when the
    // walk came down to the peak itself.
    b.found = w > wp && w < wHigh;

    // The width is measured where |H| has fallen to about 0.708 of the peak. For a low-pass the
    // lower edge runs down to the bottom of the range, so the width is practically the upper edge;
    // a peak with edges at 0.9 and 1.1 MHz gives 0.2 MHz.
    const Real t3 = peak * 0.7079457843841379;
    Real wa = wp > 0.0 ? wp : wLow;
    Real wb = wa;
    while (!Cancelled() && h.Mag(wb) >= t3 && wb < kTwoPi * 1e15) wb *= 1.001;
    while (!Cancelled() && h.Mag(wa) > t3 && wa > wLow) wa *= 0.99;
    b.bandwidth = wb / kTwoPi - wa / kTwoPi;
    // A cancelled sweep leaves a half-measured band, so the run ends here before anything is sized
    // from it.
    if (Cancelled()) SpiceError(nullptr);
    return b;
}

// The limits come before the cast because converting an out-of-range value to unsigned is
// undefined. The negated test sends NaN to the smallest size as well.
unsigned Bins(Real x) {
    if (!(x > 0.0)) return RoundDFFTbins(0);
    if (x > 4e9) return RoundDFFTbins(4000000000u);
    return RoundDFFTbins(unsigned(x));
}

// ---- Transform method ------------------------------------------------------------------------

sDataPoint* TransformMethod(sCKTcircuit* ckt, const Transfer& h, unsigned* count,
                            Real* window, Real* shortest, int* cache, Real m,
                            const char* name, const char* dumpFile) {
    const Real reltol = ckt->CKTreltol;
    // Both values must be given to switch off the window doubling and the log line. One given
    // value is kept as a starting point and the other is derived from it.
    const bool userGiven = *window > 0.0 && *count > 0;
    const Band band = AnalyseBand(h, reltol);

    Real T = *window;
    unsigned N = *count;
    if (band.found) {
        Real B = band.bandwidth;
        if (B <= 0.0) B = band.fMax;
        // The window spans eight reciprocal bandwidths, and N makes the sample rate N / T twice
        // fMax. A bandwidth of 1 MHz with fMax = 1 GHz gives T = 8 us and N = 16000 before
        // rounding.
        if (T <= 0.0) T = 8.0 / B;
        if (N == 0) N = Bins(2.0 * band.fMax * T + 0.5);
        N = RoundDFFTbins(N);
        // The window grows in step with N, which keeps the sample rate: raising N from 512 to 1024
        // turns 8 us into 16 us. A count given by the user is raised in the same way.
        const unsigned nMin = std::max(1024u, Bins(1.0 / reltol + 0.5));
        if (N < nMin) {
            T = T * Real(nMin) / Real(N);
            N = nMin;
        }
    } else {
        if (T <= 0.0) {
            // Without a band the transient's length is the only scale to go by. Without a final
            // time T stays 0 and the check below stops the run.
            const Real* tstop = TRANfinalTime(LaplaceTranJob(ckt));
            T = 2.0 * (tstop ? *tstop : Real(0.0));
        }
        if (N == 0) N = 32768;
    }
    if (!(T > 0.0)) SpiceFatal("%s: Cannot determine the window of the impulse response", Cap(name));
    *window = T;

    std::vector<sComplex> y;
    unsigned kept = 0;
    Real dt = 0.0, peak2 = 0.0;
    for (int retries = 0;; retries++) {
        N = RoundDFFTbins(N);
        *count = N;
        // Formed anew on each pass, since a retry changes both N and T.
        const Real fs = Real(N) / T;
        dt = T / Real(N);
        y.assign(N, sComplex{});
        for (unsigned k = 0; k < N; k++) {
            // The bin's 2 pi k is formed in double in both builds.
            const Real w = fs * Real(kTwoPi * double(k)) / Real(N - 1);
            const sComplex hk = h.At(w);
            // The nine spectra delayed by -4h ... +4h (h = dt/2) with binomial weights sum to
            // the spectrum weighted by cos^8(w dt / 4).
            const Real c = std::cos(w * dt / 4.0);
            // Three squarings give the eighth power. At k = 0 the weight is 1, in the middle of
            // the grid about 1/16, and at the last bin the angle reaches pi / 2 and the weight 0.
            const Real c2 = c * c, c4 = c2 * c2, wgt = c4 * c4;
            y[k].re = hk.re * wgt;
            y[k].im = hk.im * wgt;
            if ((k & 1023) == 0 && Cancelled()) SpiceError(nullptr);
        }
        // Transforms y in place, so the sampled spectrum is gone afterwards and a retry has to
        // sample H again.
        if (DFFT(y.data(), 1, long(N)) == -1)
            SpiceFatal("%s: Out of memory for the impulse response (%u points)", Cap(name), N);
        std::vector<Real> v(N);
        for (unsigned k = 0; k < N; k++) v[k] = y[k].re * 2.0 * Real(N) / T;
        // The transform is periodic, so its last samples lie just before time zero. Moving five of
        // them to the front keeps them from being cut off with the end of the period below.
        if (!band.found) std::rotate(v.begin(), v.end() - 5, v.end());
        // Drops the last thirty-second of the period, for example 1024 samples to 992.
        const unsigned M = N - N / 32;
        v.resize(M);

        // Baseline: the level the response settles to, extrapolated when it is still
        // decaying exponentially.
        const unsigned s = std::max(M / 32, 1u);
        // Three levels at equal distances near the end: with M = 992, s is 31 and the samples are
        // 899, 930 and 961.
        const Real y1 = v[M - 3 * s], y2 = v[M - 2 * s], y3 = v[M - s];
        const Real d1 = y2 - y1, d2 = y3 - y2, half = (y3 - y1) / 2.0;
        // The relative curvature, which approximates the decay per step s. On a flat tail this is
        // 0 / 0; the NaN fails the test below and the last level y3 is used.
        const Real r = -(d2 - d1) / half;
        Real base = y3;
        if (r > 0.0 && d1 * d2 > 0.0 && !(y3 * 1e12 > half)) {
            // Adds the remaining distance of an exponential decay to y1. The levels 0, -0.1 and
            // -0.19 give r = 0.105 and a base of about -1.003, where the exact limit is -1.
            const Real b = y1 + (half / r) * std::exp(r);
            if (std::isfinite(b)) base = b;
        }
        for (Real& x : v) x -= base;
        if (band.found && M >= 4) {
            // Fourier inversion yields half the height at a jump, so the sample at time zero is
            // doubled. The second sample becomes the mean of the line through its two successors
            // and the average of its neighbours: 10, 8 and 7 at indices 0, 2 and 3 give 9.
            v[0] *= 2.0;
            v[1] = (2.0 * v[2] - v[3] + (v[0] + v[2]) / 2.0) / 2.0;
        }

        // Trimming.
        unsigned n = M;
        unsigned p = 0;
        Real mx = 0.0, sum = 0.0;
        for (unsigned k = 0; k < M; k++) {
            const Real a = std::fabs(v[k]);
            if (a > mx) {
                mx = a;
                p = k;
            }
            sum += a;
        }
        // A stretch at either end counts as negligible while its running sum stays below 0.025
        // percent of the total and each of its samples below a tenth of mx / M.
        const Real sumTol = 0.00025 * sum, ampTol = 0.1 * mx / Real(M);
        Real run = 0.0;
        // Walks back from the end and stops at the first sample that matters. If that is 900, n is
        // 902 and the zeroed sample 901 stays, so the response ends at 0. Index 0 is not touched.
        for (unsigned k = M - 1; k >= 1; k--) {
            run += std::fabs(v[k]);
            if (run < sumTol && std::fabs(v[k]) < ampTol) {
                v[k] = 0.0;
                n = k + 1;
                continue;
            }
            if (k >= 200) {
                // Fades the last percent of what is left so that it meets the zero smoothly,
                // sparing samples of 10 * ampTol or more. At k = 900, q is 9 and the factors run
                // from 0.03 at the end to 0.97 seven samples further in.
                const unsigned q = k / 100;
                for (unsigned w = 1; w < q; w++) {
                    Real& x = v[k - (w - 1)];
                    if (std::fabs(x) < 10.0 * ampTol) x *= (1.0 - std::cos(kPi * Real(w) / Real(q))) / 2.0;
                }
            }
            break;
        }
        run = 0.0;
        // Noise ahead of the peak is zeroed but not removed, because the index is the time and
        // removal would shorten the delay.
        for (unsigned k = 0; k < p; k++) {
            run += std::fabs(v[k]);
            if (!(run < sumTol && std::fabs(v[k]) < ampTol)) break;
            v[k] = 0.0;
        }
        *window = Real(n) * dt;
        peak2 = 0.0;
        for (unsigned k = 0; k < n; k++) peak2 = std::max(peak2, std::fabs(v[k]));
        kept = n;
        y.resize(n);
        for (unsigned k = 0; k < n; k++) y[k] = sComplex{v[k], 0.0};

        // A trimmed tail ends in 0 and passes; this catches a response still alive at the end of
        // the window. With reltol = 1e-3 the limit is about 3.2 percent of the peak.
        if (!userGiven && retries < 8 && std::fabs(v[n - 1]) > std::sqrt(reltol) * peak2) {
            T *= 2.0;
            *window = T;
            // N restarts from the kept count and is rounded again at the top of the loop; it is
            // not doubled along with T.
            N = n;
            continue;
        }
        break;
    }

    unsigned points = 0;
    // The absolute tolerance follows the peak, so the result does not depend on the scale of H:
    // with m = 1 and reltol = 1e-3 it is about 3.2e-5 of the peak.
    sDataPoint* out = LinearilizeImpulse(&points, y.data(), kept, dt, m * reltol,
                                         peak2 * std::sqrt(reltol) * m * reltol);
    FinishOutputs(ckt, out, points, shortest, cache);
    // Saved for the log and the dump before the count is overwritten with the number of points.
    const unsigned nfft = *count;
    if (!userGiven) {
        char text[kEngineeringFormatSize];
        QuietSpiceLog("Laplace(%s):", Cap(name));
        QuietSpiceLog(" Window=%s Nfft=%d\n", EngineeringFormat(double(T), "s", text, '\0', -1),
                      int(nfft));
    }
    *count = points;
    // The dump names the transform window T, while the caller gets the trimmed length.
    WriteDump(name, dumpFile, out, points, int(nfft), T);
    return out;
}

// ---- Direct integration ----------------------------------------------------------------------

struct Record {
    // One sample of H, with w in radians per second.
    Real re, im, w;
};

// X = w_b cos xb - w_a cos xa by the cosine series when both angles are tiny.
Real CosineMoment(Real wa, Real wb, Real xa, Real xb) {
    if (std::fabs(xa) < 0.005 && std::fabs(xb) < 0.005) {
        Real sum = 0.0, pa = 1.0, pb = 1.0, fact = 1.0, sign = 1.0;
        // The first term is wb - wa and fact runs through 1, 2, 24 and so on, the factorials of
        // 2n. With angles below 0.005 the first term left out lies far below double precision.
        for (int n = 0; n <= 4; n++) {
            sum += sign * (wb * pb - wa * pa) / fact;
            pa *= xa * xa;
            pb *= xb * xb;
            fact *= Real((2 * n + 1) * (2 * n + 2));
            sign = -sign;
        }
        return sum;
    }
    return wb * std::cos(xb) - wa * std::cos(xa);
}

// Whether |H| still rises at the top of the direct method's band (1e15 Hz against 1e12 Hz):
// a numerator of higher degree than the denominator.
bool Grows(const Transfer& h) {
    // The points are three decades apart: H = s gives a ratio of 1000, a constant gives 1 and a
    // low-pass less. A value that is not finite counts as growth.
    const sComplex top = h.At(kTwoPi * 1e15), below = h.At(kTwoPi * 1e12);
    const Real a = std::hypot(top.re, top.im), b = std::hypot(below.re, below.im);
    return std::isfinite(a) && std::isfinite(b) ? a > 2.0 * b : true;
}

sDataPoint* DirectMethod(sCKTcircuit* ckt, const Transfer& h, unsigned* count, Real* window,
                         Real* shortest, int* cache, Real m, const char* name,
                         const char* dumpFile) {
    const Real reltol = ckt->CKTreltol;
    constexpr int kRecords = 10001;
    std::vector<Record> g(kRecords);
    {
        // DC gets its own record because a logarithmic grid cannot reach zero.
        const sComplex z = h.At(0.0);
        g[0] = {z.re, z.im, 0.0};
    }
    // 10^(30/9998): the double build's literal, computed in extended precision in the
    // extended build.
    const Real ratio = Build::kExtended ? std::pow(Real(10.0), Real(30.0) / Real(9998.0))
                                        : Real(1.006933060258557);
    // Thirty decades in 9998 steps: record 1 stands at 1e-15 Hz, record 9999 at 1e15 Hz and the
    // last one a step beyond.
    Real w = kTwoPi * 1e-15;
    for (int k = 1; k < kRecords; k++, w *= ratio) {
        const sComplex z = h.At(w);
        g[size_t(k)] = {z.re, z.im, w};
        if ((k & 255) == 0 && Cancelled()) SpiceError(nullptr);
    }

    // Thinning: keep the records where a straight line in w stops fitting.
    const Real tol = m * reltol / 2.0;
    std::vector<Record> kept;
    kept.push_back(g[0]);
    // Stretches a chord from record a until some record between its ends misses it, then keeps the
    // last end that fitted. If j = 5 is the first misfit from a = 0, record 4 is kept. As j starts
    // at 2, each round moves on by at least one record, and the last record is always kept.
    for (int a = 0; a < kRecords - 1;) {
        int j = 2;
        for (; j < kRecords - a; j++) {
            const Record& ra = g[size_t(a)];
            const Record& rb = g[size_t(a + j)];
            bool fits = true;
            if constexpr (Build::kExtended) {
                // The chord through the two ends, its end values, slopes and intercepts
                // rounded to double; the comparisons in extended precision.
                const Real dw = rb.w - ra.w;
                const Real mR = double((double(rb.re) - double(ra.re)) / dw);
                const Real mI = double((double(rb.im) - double(ra.im)) / dw);
                const Real cR = double(Real(double(ra.re)) - ra.w * mR);
                const Real cI = double(Real(double(ra.im)) - ra.w * mI);
                for (int i = a + 1; i < a + j && fits; i++) {
                    const Record& r = g[size_t(i)];
                    const Real lr = r.w * mR + cR;
                    fits = !(std::fabs(lr - r.re) > tol * (std::fabs(r.re) + std::fabs(lr)));
                }
                for (int i = a + 1; i < a + j && fits; i++) {
                    const Record& r = g[size_t(i)];
                    const Real li = r.w * mI + cI;
                    fits = !(std::fabs(li - r.im) > tol * (std::fabs(r.im) + std::fabs(li)));
                }
            } else {
                for (int i = a + 1; i < a + j && fits; i++) {
                    const Record& r = g[size_t(i)];
                    const Real f = (r.w - ra.w) / (rb.w - ra.w);
                    const Real lr = ra.re + (rb.re - ra.re) * f, li = ra.im + (rb.im - ra.im) * f;
                    // Real and imaginary part are each judged against their own size. Near 1, with
                    // m = 1 and reltol = 1e-3, the limit is 0.0005 * 2 = 0.001.
                    if (std::fabs(lr - r.re) > tol * (std::fabs(r.re) + std::fabs(lr)) ||
                        std::fabs(li - r.im) > tol * (std::fabs(r.im) + std::fabs(li)))
                        fits = false;
                }
            }
            if (!fits) break;
        }
        const int next = a + j - 1;
        kept.push_back(g[size_t(next)]);
        a = next;
    }
    const size_t n = kept.size();

    // The smallest group delay before the phase stops falling.
    Real gdMin = 1e308;
    if (n >= 3) {
        // Begins at the first record above DC and ends at the first delay that is not positive.
        for (size_t i = 1; i + 1 < n; i++) {
            const Real d = BranchlessGroupDelay(std::atan2(kept[i].im, kept[i].re),
                                                std::atan2(kept[i + 1].im, kept[i + 1].re),
                                                kept[i].w / kTwoPi, kept[i + 1].w / kTwoPi);
            if (d <= 0.0) break;
            gdMin = std::min(gdMin, d);
        }
    }
    // A small margin, so that rounding in the delay does not cut into the real onset.
    gdMin *= 1.0 - reltol;

    const Real* tstop = TRANfinalTime(LaplaceTranJob(ckt));
    constexpr int kPoints = 1000;
    std::vector<sDataPoint> p(kPoints);
    // Four decades in 996 steps: point 1 stands at 1e-4 of the final time, point 997 at the final
    // time and the last about 1.9 percent past it.
    Real t = 1e-4 * (tstop ? *tstop : Real(0.0));
    p[0].t = 0.0;
    // 10^(4/996), as the frequency ratio above.
    const Real timeRatio = Build::kExtended ? std::pow(Real(10.0), Real(4.0) / Real(996.0))
                                            : Real(1.0092902183438432);
    for (int i = 1; i < kPoints; i++, t *= timeRatio) p[size_t(i)].t = t;

    Real v0 = 0.0;
    // At time zero the cosine is 1 and the sine 0, leaving the integral of Re H. The sum omits the
    // trapezoid's division by 2 and so gives twice the integral, which is the value just after a
    // jump instead of its midpoint.
    for (size_t i = 0; i + 1 < n; i++) v0 += (kept[i + 1].w - kept[i].w) * (kept[i].re + kept[i + 1].re);
    p[0].v = v0 / kPi;
    for (int k = 1; k < kPoints; k++) {
        const Real tk = p[size_t(k)].t;
        Real sum = 0.0;
        for (size_t i = 0; i + 1 < n; i++) {
            const Record& a = kept[i];
            const Record& b = kept[i + 1];
            const Real dw = b.w - a.w;
            if (dw == 0.0) continue;
            // Each part of H is a straight line in w between two records, so its product with a
            // cosine or sine has a closed integral and needs no finer grid, however fast it
            // oscillates.
            const Real mr = (b.re - a.re) / dw, cr = a.re - mr * a.w;
            const Real mi = (b.im - a.im) / dw, ci = a.im - mi * a.w;
            const Real xa = a.w * tk, xb = b.w * tk;
            const Real dC = deltaCOS(xb, xa);
            Real dS;
            // At small angles the plain difference serves. Larger ones use sin x = cos(x - pi / 2)
            // to share the cosine helper, and from 1e9 radians on the difference is taken as 0.
            if (-1.0 < xb && xb < 1.0)
                dS = std::sin(xb) - std::sin(xa);
            else if (-1e9 < xb && xb < 1e9)
                dS = deltaCOS(xb - kPi / 2.0, xa - kPi / 2.0);
            else
                dS = 0.0;
            const Real X = CosineMoment(a.w, b.w, xa, xb);
            // The integral of Re H cos(w t) - Im H sin(w t) over the segment. The terms in mr and
            // mi come from integrating w times the cosine and the sine by parts.
            sum += (ci * dC + mr * (dC / tk + b.w * std::sin(xb) - a.w * std::sin(xa)) + cr * dS -
                    mi * (dS / tk - X)) /
                   tk;
        }
        p[size_t(k)].v = sum / kPi;
        if ((k & 63) == 0 && Cancelled()) SpiceError(nullptr);
    }

    // Start taper: nothing can come out before the smallest group delay.
    if (gdMin > 0.0 && gdMin < 1e100) {
        Real mx = 0.0;
        for (const sDataPoint& q : p) mx = std::max(mx, std::fabs(q.v));
        bool early = false;
        for (const sDataPoint& q : p) {
            // A sample above half the peak well before the delay contradicts the estimate, and
            // then nothing is tapered, since that would erase real response.
            if (std::fabs(q.v) > mx / 2.0) early = true;
            if (q.t > 0.9 * gdMin) break;
        }
        if (!early)
            for (sDataPoint& q : p) {
                if (q.t > gdMin) continue;
                if (q.t < gdMin / 2.0)
                    q.v = 0.0;
                else {
                    // A quadratic ramp from half the delay up to the delay. For a delay of 10 ns,
                    // a point at 4 ns becomes 0, one at 7.5 ns keeps a quarter and one at 10 ns is
                    // unchanged.
                    const Real f = (q.t - gdMin / 2.0) / (gdMin / 2.0);
                    q.v *= f * f;
                }
            }
    }
    for (int pass = 0; pass < 5; pass++) {
        // The pass reads from a copy, so that no sample is averaged with a neighbour already
        // smoothed in the same pass.
        std::vector<Real> prev(kPoints);
        for (int i = 0; i < kPoints; i++) prev[size_t(i)] = p[size_t(i)].v;
        for (int i = 1; i < kPoints - 1; i++) {
            const sDataPoint& a = p[size_t(i - 1)];
            const sDataPoint& b = p[size_t(i + 1)];
            // The neighbours are interpolated at the sample's own time because the spacing is
            // uneven. A lone 1 between zeros becomes 0.5 in one pass; the two end points keep
            // their values.
            const Real l = prev[size_t(i - 1)] +
                           (prev[size_t(i + 1)] - prev[size_t(i - 1)]) * (p[size_t(i)].t - a.t) / (b.t - a.t);
            p[size_t(i)].v = (prev[size_t(i)] + l) / 2.0;
        }
    }
    Real peak = 0.0;
    for (const sDataPoint& q : p) peak = std::max(peak, std::fabs(q.v));
    // Compresses in place; the surviving points stand at the front of p.
    const unsigned points =
        CompressDataPoints(p.data(), kPoints, m * reltol, peak * std::sqrt(reltol) * m * reltol);
    // p is released on return, so the points move to a heap block of exactly their number, which
    // passes to the caller.
    sDataPoint* out = static_cast<sDataPoint*>(tmalloc(sizeof(sDataPoint) * points));
    std::memcpy(out, p.data(), sizeof(sDataPoint) * points);
    *count = points;
    // The extended build keeps the window at double precision.
    *window = Build::kExtended ? Real(double(out[points - 1].t)) : out[points - 1].t;
    FinishOutputs(ckt, out, points, shortest, cache);
    // There is no transform here, so the number of points stands in for its size in the dump.
    WriteDump(name, dumpFile, out, points, int(points), *window);
    return out;
}

}  // namespace

// Method 2 selects direct integration and any other value the transform. The DC gain is set before
// either runs and does not depend on the choice.
sDataPoint* ImpluseResponse(sCKTcircuit* ckt, sINPparseTree* tree, unsigned* count,
                            Real* window, Real* dcGain, Real* shortest, int* cache, Real mtol,
                            const char* name, const char* dumpFile, sASRCinstance* asrc,
                            unsigned method) {
    int tableCount = 0;
    const Real* table = asrc ? ASRCfrequencyTable(asrc, &tableCount) : nullptr;
    // A table needs at least three entries to be used; otherwise H comes from the expression.
    const Transfer h{tree, asrc, table && tableCount >= 3};
    if (!h.table && tree && tree->numVars >= 2)
        SpiceFatal("%s: Bad Laplace expression", Cap(name));
    *dcGain = h.At(0.0).re;

    // Zero, negative and NaN mean 1; the rest is limited to 0.01 through 10, so 50 becomes 10. The
    // factor scales reltol in the thinning and compression.
    Real m = mtol > 0.0 ? mtol : Real(1.0);
    m = std::clamp(m, Real(0.01), Real(10.0));
    // The growth test is made for expressions; a frequency table goes to the direct method without
    // it.
    if (method == 2 && !h.table && Grows(h)) {
        // An improper transfer function has no impulse response the direct integration can
        // hold: it would creep at tiny steps with an ever longer convolution.
        QuietSpiceLog("%s: The transfer function grows without bound with frequency; the "
                      "direct method is not used.\n",
                      Cap(name));
        method = 0;
    }
    if (method == 2) return DirectMethod(ckt, h, count, window, shortest, cache, m, name, dumpFile);
    return TransformMethod(ckt, h, count, window, shortest, cache, m, name, dumpFile);
}

}  // namespace SPICE_NS
