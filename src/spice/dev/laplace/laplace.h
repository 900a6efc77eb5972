// Sources defined by a transfer function H(s): the impulse response computed from H at
// setup, and the convolution of that response with the history of the controlling signal in
// the transient. The E, G and B families use these the same way; each keeps the fields of
// sLaplaceState in its instance beside its own counts (impulse points, history count and
// capacity, "cache"), the window and the DC gain.
//
// Files: impulse.cpp (ImpluseResponse, band analysis, transform and direct-integration
// methods, dump file), impulsesup.cpp (compression, group delay, small helpers),
// convolve.cpp (history and convolution), laplacesrc.cpp (the protocol the families share:
// setup, evaluation at a transient load, update at an accepted point).
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/fftbins.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/ptcomplex.h"
#include "waveform/complex.h"

namespace SPICE_NS {

struct sASRCinstance;

// One point of a piecewise-linear signal: time (s) and value.
struct sDataPoint {
    Real t;
    Real v;
};

// The Laplace state of one source instance.
struct sLaplaceState {
    Real histEndAtCaching;  // time of the newest history point when the cache was filled
    Real cachedNow;         // the convolution at cacheTime
    Real nextCacheTime;     // cacheTime + cacheInterval
    Real cachedLater;       // the convolution at nextCacheTime
    Real cacheInterval;     // shortest response spacing times "cache" (from ImpluseResponse)
    Real lastEvalTime;      // the time the convolution was last computed for
    sDataPoint* history;    // the controlling signal (owned)
    int frozen;             // index of the history point where the open straight run begins
    Real cacheTime;         // the time cachedNow was computed for
    Real convolution;       // the history part of the output in force
    sDataPoint* impulse;    // the impulse response (owned), or null
    // The running integrals of the history from its first point to each corner (the points
    // up to the frozen one), two per point: of u, and of (time - momentOrigin) u. With them
    // the convolution costs a search per response point instead of a pass over the history.
    // Kept by the accept update (laplacesrc.cpp); momentCount 0 when none are kept.
    Real* moments;          // owned
    int momentCount;        // points whose integrals moments holds (from index 0)
    int momentCapacity;     // points moments has room for
    Real momentOrigin;      // the time the second integral is taken from
};

// ---- Impulse response -----------------------------------------------------------------------

// The name of the instance whose impulse response is being computed (for the status text).
extern const char* LaplaceDevice;
// "[name: ]Calculating the impulse response from the Laplacian..." (in StatusBuffer).
char* LaplaceStatusBar();

// The impulse response of H (the tree, or the frequency table of a behavioral instance) as
// compressed piecewise-linear points from t = 0. In: *count = "nfft" (0: choose),
// *window = "window" (<= 0: choose), *cache = "cache". Out: *count = points returned,
// *window = duration covered, *dcGain = Re H(0), *shortest = smallest spacing (times cache),
// *cache >= 0. Lowers the transient's maximum step to the shortest spacing. method 2 is the
// direct integration, any other the transform method. Fatal on a singular H.
sDataPoint* ImpluseResponse(sCKTcircuit* ckt, sINPparseTree* tree, unsigned* count,
                            Real* window, Real* dcGain, Real* shortest, int* cache, Real mtol,
                            const char* name, const char* dumpFile, sASRCinstance* asrc,
                            unsigned method);

// Band analysis of a behavioral source's frequency table: highest frequency, bandwidth and
// peak frequency (Hz); true when the response is band-limited.
bool SniffFrequencyTable(sASRCinstance* asrc, Real unused, Real* highest, Real* bandwidth,
                         Real* peak);
// The group delay (s) between two phases (radians) at two frequencies (Hz), the phase
// difference unwrapped by steps of pi.
Real BranchlessGroupDelay(Real phaseA, Real phaseB, Real freqA, Real freqB);
// cos(x) - cos(y), accurate when both are near a multiple of 2 pi.
Real deltaCOS(Real x, Real y);
// The points strictly between a and b lie on the line from a to b.
bool IsAstraightLine(sDataPoint* a, sDataPoint* b, Real reltol, Real abstol);
// Greedy straight-line compression in place: each straight run keeps only its ends. Returns
// the number of points kept.
unsigned CompressDataPoints(sDataPoint* p, unsigned n, Real reltol, Real abstol);
// Points (i dt, Re samples[i]) for i < n, compressed; *count gets the number kept.
sDataPoint* LinearilizeImpulse(unsigned* count, sComplex* samples, unsigned n, Real dt,
                               Real reltol, Real abstol);
// The path begins with '/' or '~' (false for null).
bool IsAbsolutePathName(const char* path);

// A behavioral source's frequency table (frequency, dB, phase triples) and its value at an
// angular frequency; null / not called when the instance has none. Provided by the
// behavioral-source family.
const Real* ASRCfrequencyTable(sASRCinstance* asrc, int* count);
sComplex LaplaceFreqEval(sASRCinstance* asrc, Real omega);

// ---- Convolution ----------------------------------------------------------------------------

// Appends (t, v); a full array grows to 256 points, then doubles. Returns the array.
sDataPoint* AddPoint(int* count, int* capacity, sDataPoint** array, Real t, Real v);
// Frees the array and starts it again with the single point (-1, v).
sDataPoint* InitHistory(int unused, sDataPoint* unusedPoints, int* count, int* capacity,
                        sDataPoint** array, Real v);
bool AreAstraightLine(sDataPoint* points, int n, Real reltol, Real abstol);
// The piecewise-linear value at x (0 outside the points); *cursor is a search hint.
Real InterpolateDataPoint(sDataPoint* points, int n, Real x, int* cursor);
// *cursor = the largest i >= 1 with points[i].t < x0 (0 for none); true when
// x1 < points[i].t < x0.
bool FirstIncludedPoint(sDataPoint* points, int n, Real x0, Real x1, int* cursor);
// The integral over the lags of h(s) u(t - s), the history after index `frozen` taken as one
// straight piece.
Real InnerProduct(sDataPoint* h, int nh, sDataPoint* history, int nu, int frozen, Real t);
// InnerProduct of the state's history (nu points, its frozen index) at time t, through the
// state's running integrals over the corners; the same integral, summed in another order.
Real HistoryConvolution(const sLaplaceState* state, sDataPoint* h, int nh, int nu, Real t);
// Brings the state's running integrals up to its frozen point, after the first `dropped`
// points of the history were removed (0 for none).
void UpdateHistoryMoments(sLaplaceState* state, int dropped);
// The part of the convolution coming from the history after t0, taken as one straight piece.
Real PartialInnerProduct(sDataPoint* h, int nh, sDataPoint* history, int nu, int unused,
                         Real t, Real t0);

// ---- The protocol of the families ------------------------------------------------------------

// The transient job of the run, or null.
sJOB* LaplaceTranJob(sCKTcircuit* ckt);

// Setup of a Laplace source: with a transient job the impulse response (status text,
// "nfft" copied into *count), else only the guarded DC evaluation ("%s: Trouble evaluating
// Laplacian at DC.\n" logged, DC gain 0). The state's impulse response is replaced.
void LaplaceSetup(sCKTcircuit* ckt, sLaplaceState* state, sINPparseTree* tree,
                  sASRCinstance* asrc, const char* name, unsigned* count, int nfft,
                  Real* window, Real* dcGain, int* cache, Real mtol, const char* dumpFile,
                  unsigned method);
// The history part of the output at a transient load at time t (not the operating point).
Real LaplaceConvolution(sLaplaceState* state, unsigned count, int histCount, int cache,
                        Real t);
// Resets the history to the single point (-1, v) and drops the cached convolution.
void LaplaceResetHistory(sLaplaceState* state, int* histCount, int* histCapacity, Real v);
// The history update at an accepted time point t with the controlling value v.
void LaplaceAcceptPoint(sLaplaceState* state, int* histCount, int* histCapacity, Real t,
                        Real v, Real window, Real reltol, Real vntol);
// Frees the history and the impulse response.
void LaplaceFree(sLaplaceState* state);

}  // namespace SPICE_NS
