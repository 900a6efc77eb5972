// AC small-signal analysis: the job record, its parameters, the frequency list, the complex
// load and solve of one frequency, and the pieces the noise analysis shares with it.
//
// The parser sets the sweep through ACsetParm and calls PreInitACan, which turns every sweep
// (decade, octave, linear, list) into an explicit ascending list. ACan linearises the circuit
// at its operating point once (one CKTload in init-small-signal mode) and then, per
// frequency, loads the complex matrix (CKTacLoad), factors and solves it (NIacIter) and
// writes one complex point. Where every family of the circuit allows it, two points are
// loaded one after the other and factored and solved in one pass (spFactorSolveComplexPair),
// then written in turn with the bytes the one-point sweep writes.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"

#include <functional>

namespace SPICE_NS {

struct sACAN : sJOB {
    Real ACstartFreq;   // Hz; after preparation the first list entry
    Real ACstopFreq;    // Hz; after preparation the last list entry
    Real ACfreqRatio;   // between neighbouring points of a decade or octave sweep
    Real* ACfreqList;   // ascending; on the step's trash list, released at the end of ACan
    int ACnumFreqs;
    int ACfreqIndex;
    int ACstepType;     // 1 decade, 2 octave, 3 linear, 4 list (always 4 once prepared)
    int ACscaleFlags;   // 0x400 linear scale (linear, list), 0x800 logarithmic
    int ACnumberSteps;  // points per decade or octave, or all points of a linear sweep
};

enum : int { AC_DECADE = 1, AC_OCTAVE = 2, AC_LINEAR = 3, AC_LIST = 4 };
enum : int { AC_SCALE_LINEAR = 0x400, AC_SCALE_LOG = 0x800 };

// 2 pi as the analyses use it for CKTomega.
constexpr Real kTwoPi = 6.283185307179586;

// Parameter ids: 1 dec, 2 oct, 3 lin (flags), 4 start, 5 stop (Hz), 6 numsteps, 7 list.
// 0, or -1 for an id outside 1..7. A start or stop of 0 or less, and an empty list, end the
// run. The list's vector is taken over by the job.
int ACsetParm(sCKTcircuit* ckt, sACAN* job, int id, uIFvalue* value);
// 1..3 answer 1 for the present sweep kind, 4/5 start/stop, 6 the points; -1 otherwise.
int ACaskQuest(sCKTcircuit* ckt, sACAN* job, int id, uIFvalue* value);
// Turns the sweep into its frequency list; returns the number of points.
int PreInitACan(sACAN* job);
// Runs the analysis; 0, or the error code of the failing point's solve.
int ACan(sCKTcircuit* ckt);
// The analysis-table forms (restart is unused).
int ACsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int ACaskQuestJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int ACanJob(sCKTcircuit* ckt, int restart);

// The complex system at CKTomega: real parts of the admittances in each element's Real, the
// imaginary parts in Imag; excitations in CKTrhs (real) and CKTrhsSpare (imaginary).
void CKTacLoad(sCKTcircuit* ckt);
// True when the last CKTacLoad set the resistors' share from the sums it keeps of an earlier
// load instead of loading them (the values are the same).
bool CKTacLoadKeptResistors();
// One complex point: load, factor (reordering when asked or when the old order fails),
// solve. The solution ends in CKTrhsOld (real) and CKTirhs (imaginary). 0 or an error code.
int NIacIter(sCKTcircuit* ckt);
// The factor and solve of NIacIter with another load: load fills the complex system (and is
// called again when the matrix must be reordered).
int NIacSolve(sCKTcircuit* ckt, const std::function<void()>& load);

// The companion operating-point file of a raw file: everything from the last '.' of the file
// name replaced by ".op.raw" (appended without one); "" for a null or empty name. A static buffer, overwritten by the next call;
// a name whose companion would not fit in 1023 characters gives "".
const char* DotOpRawDataFile(const char* rawFileName);
// "<DC>" for 0, else the frequency scaled to an SI prefix ("1.5 KHz"). buffer: 32 bytes.
char* NiceFreqString(Real f, char* buffer);
// "Frequency = <f>  <p>% done" in StatusBuffer.
char* AC_StatusBar();
// Heap-sort comparison of two Reals.
int freqCmp(const void* a, const void* b);
// Removes entry i + 1 of the list (the rest moves down) and decrements *count.
void RemoveDuplicate(int i, Real* list, int* count);

// Whether the sweep may solve two points at a time (on by default; the tests compare the
// sweep with the one that solves each point alone), and how many pairs it has solved so far.
extern bool ACpairPoints;
extern uint64_t ACpairsSolved;

// The frequency being computed, its index and the number of points (status text).
extern Real CurrentAnalysisFreq;
extern int CurrentAnalysisFreqStep;
extern int NfreqSteps;

// Set by the two-port analysis around its own AC loads: the sources leave their
// excitations out.
extern int DoNotStampACsources;

namespace acdetail {

// The bounds of a frequency sweep, the same for the AC and the noise lists: at most 2^30
// points per decade, octave or sweep, and at most 262,140 steps, to which a decade or octave
// sweep lowers its points per decade.
constexpr int kMaxPoints = 1073741824;  // 2^30
constexpr int kMaxSteps = 262140;

// The rules that differ between the AC and the noise frequency lists.
struct FreqListRules {
    int maxPoints;          // upper bound of the points, 0 for none
    int maxSteps;           // most steps of a decade/octave/linear sweep
    bool reducePerDecade;   // a decade/octave sweep over maxSteps lowers its points
    bool logLinearLimit;    // a linear sweep over maxSteps is logged
    int internalError;      // internal error for an unknown sweep kind, 0 for none
    const char* badFrequency;  // message for a start or stop of 0 or less (not yet checked)
};

// The point count a setter stores: the magnitude of the given one (a negative count means its
// size), the most negative int taken as the largest count.
int CheckedPointCount(int given);

// Builds the list in *list (freed first) from the sweep. The fields are those of sACAN or
// NOISEAN; returns the number of points.
int BuildFrequencyList(const FreqListRules& rules, Real* start, Real* stop, Real* ratio,
                       Real** list, int* count, int* stepType, int* scaleFlags, int* points);

// A job's frequency list lives on the step's trash list, so that a run that ends before its
// analysis loses nothing; the analysis releases it early. Adopt registers a list (also one
// allocated elsewhere); Release frees it once and nulls the pointer.
void AdoptFreqList(Real* list);
void ReleaseFreqList(Real** list);

// Shared steps of the small-signal analyses.
void SingleThreadedSmallSignal();
void CheckTimeDomainModel(const char* command);
void WriteSaveBiasAtOp(sCKTcircuit* ckt);
// Writes the operating point in CKTrhsOld to the companion file (not on later .step steps);
// linear circuits delete a leftover companion file instead.
void WriteCompanionOp(sCKTcircuit* ckt, bool nonlinear);

}  // namespace acdetail

// Installs the analysis in the analysis table (CKTregisterAnalyses).
void ACregister();

}  // namespace SPICE_NS
