// Noise analysis: the job record, the record handed to every device noise operation, and the
// helpers that turn a thermal or shot noise source between two nodes into its density at the
// output.
//
// Per frequency the analysis solves the circuit driven by the input source alone (the gain),
// then the adjoint system once (NInzIter): entry k of that solution is the output voltage per
// unit current injected at node k, so a noise current between nodes a and b reaches the
// output with the power transfer |A(a) - A(b)|^2.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"

namespace SPICE_NS {

struct sRunDesc;

struct NOISEAN : sJOB {
    sCKTnode* NoutputNode;  // required
    sCKTnode* NoutputRef;   // required; ground allowed
    char* NinputSrc;        // a voltage or current source; not owned (parser tables)
    Real NstartFreq, NstopFreq;  // Hz
    Real NfreqRatio;
    int NstepType;    // 1 decade, 2 octave, 3 linear, 4 list
    int NscaleFlags;  // 0x400 linear, 0x800 logarithmic
    Real* NfreqList;  // ascending; on the step's trash list, released at the end of NOISEan
    int NnumFreqs;
    int NfreqIndex;
    int NnumSteps;    // points per decade or octave, or all points of a linear sweep
};

// Handed to every device noise operation.
struct sNdata {
    Real freq;         // Hz; flicker models read it
    Real GainSqInv;    // 1 / |gain|^2 (gain: output volts per unit input excitation)
    int outNumber;     // next entry of outpVector to fill
    int numNames;
    Real* outpVector;  // one value per name, V/sqrt(Hz) (A/sqrt(Hz) for an input current)
    sRunDesc* plot;
    char** namelist;   // the output names in plot order (the names belong to the trash list)
};

// Physical constants of the noise densities.
constexpr Real kNoiseBoltz = 1.3806503e-23;    // J/K
constexpr Real kNoiseCharge = 1.602176462e-19;  // C

// Ids: 1 output node, 2 reference node, 3 input source, 4 start, 5 stop (Hz), 6 numsteps,
// 8 list, 9 dec, 10 oct, 11 lin. 0, or -1 for id 7 and ids outside 1..11.
int NsetParm(sCKTcircuit* ckt, NOISEAN* job, int id, uIFvalue* value);
// Ids 1..6 and 9..11; 1 for any other id.
int NaskQuest(sCKTcircuit* ckt, NOISEAN* job, int id, uIFvalue* value);
// Prepares the frequency list; returns its length.
int PreInitNOISE(sJOB* job);
// 0, or the error code of the operating point or of a small-signal solve.
int NOISEan(sCKTcircuit* ckt);
int NsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int NaskQuestJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
int NOISEanJob(sCKTcircuit* ckt, int restart);

// Mode 1 collects the names, 2 evaluates the present frequency and writes it, 3 finishes.
void CKTnoise(sCKTcircuit* ckt, int mode, sNdata* data);

// |A(a) - A(b)|^2 of the adjoint solution (CKTrhs real, CKTrhsSpare imaginary).
Real NTransconductance(sCKTcircuit* ckt, int nodeA, int nodeB);
// 4kTg |A(a) - A(b)|^2, V^2/Hz at the output; 0 for g = 0.
Real NevalThermNoise(sCKTcircuit* ckt, int nodeA, int nodeB, Real g, Real T);
// 2qI |A(a) - A(b)|^2 (magnitude), V^2/Hz.
Real NevalShotNoise(sCKTcircuit* ckt, int nodeA, int nodeB, Real I);

// Access of the device noise operations to sNdata.
Real NOISEfrequency(const sNdata* data);
void NOISEaddSourceName(sNdata* data, char* name);
void NOISEaddOutput(sNdata* data, Real rootDensity);

// Sets the AC value of every independent source to 0 and clears its AC-given flags.
void ClearACsources(sCKTcircuit* ckt);
// 0 when the noise job's output or (non-ground) reference node has this name (case
// ignored), else 1.
int IsNotNoiseOutput(const char* nodeName, sJOB* job);

// Output and reference node names of the running noise analysis; "" for ground.
extern char* NoiseOutput;
extern char* NoiseOutputRef;

// Installs the analysis in the analysis table (CKTregisterAnalyses).
void NOISEregister();

}  // namespace SPICE_NS
