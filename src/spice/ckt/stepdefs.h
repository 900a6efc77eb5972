// Parameter stepping: the .step record of a run and its operations.
//
// A run repeats its whole simulation over up to three nested sweeps. Each sweep steps a
// .param parameter ("param"), the circuit temperature ("temp"), the DC value of an
// independent source (a name beginning with 'i' or 'v') or one parameter of a .model card
// (name = the model type word). STEPinit turns every sweep into a point list and returns the
// number of steps; the run entry then, for each step, applies the current values to a fresh
// copy of the deck, rebuilds the step text (PrintStepInfo) and advances (AdvanceSTEP).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/tskdefs.h"

#include <cstddef>

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sParamTable;

// Sweep kinds (also those of the DC sweep).
enum : int { SWEEP_DEC = 1, SWEEP_OCT = 2, SWEEP_LIN = 3, SWEEP_LIST = 4 };

// The .step job (kind ANAL_STEP); index 0 is the first sweep written on the card. The texts
// and arrays belong to the record (FreeSTEP releases them).
struct STEP : sJOB {
    Real start[3];   // first value (a list's first value after sorting)
    Real stop[3];    // last value
    Real step[3];    // linear increment, or points per octave/decade; 0 when not given
    Real mult[3];    // increment (linear) or ratio (octave, decade) between points
    Real* values[3]; // the point list of the sweep, owned
    int index[3];    // the current point
    int count[3];    // points; 0 for a sweep that does not exist
    char* name[3];   // "param", "temp", a source name or a model type word, owned
    char* model[3];  // model name of a model-parameter sweep, else null; owned
    char* param[3];  // parameter of a .param or model-parameter sweep, else null; owned
    int kind[3];     // SWEEP_ kind; 0 until set (taken as linear)
    int lastLevel;   // the last sweep that any keyword touched (0, 1 or 2)
};

// The descriptor's setter: ids 1..10 for the first sweep, 12..21 and 22..31 for the others
// (name, model, param, start, stop, step, lin, oct, dec, list). A list takes the vector
// (values and count) over. 0, or -1 for an unknown id.
int STEPsetParm(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value);
// Installs the .step job in the analysis table (done at start-up by this file; idempotent).
void STEPregister();

// The number of steps (product of the point counts); 0 for a null record. Fatal errors go
// through SpiceError.
int STEPinit(STEP* step);
// Moves to the next combination, the first sweep fastest; 1 while one follows, 0 after the
// last (the indices are then back at 0).
int AdvanceSTEP(STEP* step);
// Frees the record with everything it owns; null is accepted.
void FreeSTEP(STEP* step);

// "param r", "npn q1(bf)", "temp", "v1". In a buffer of the function that the next call
// overwrites; "" for a null record.
const char* StepDescription(STEP* step, int level);
// The name and the kind of the first sweep's quantity, for the stepped ordinate of a plot.
const char* StepName(STEP* step);
const char* StepNameType(STEP* step);

// The description of the current step: items " name=value", one per sweep shown. Null when
// there is none. StepInfoSz is its capacity in bytes.
extern char* StepInfo;
extern size_t StepInfoSz;
// The run's .step record (null when the run is not stepped); defined with the run state.
extern STEP* StepJob;

void LogStep(const char* name, const char* model, const char* param, Real value);
void PrintStepInfo(STEP* step);
void BuggeredPrintStepInfo(STEP* step);
bool NeedStepInfo(STEP* step);
void ClearStepInfo();

// Applying the current step.
sParamTable* AssignSteppedParams(STEP* step, sParamTable* table);
sParamTable* SetParam(sParamTable* table, const char* name, Real value);
sParamTable* FindParam(sParamTable* table, const char* name);
// The step's temperature in degrees Celsius.
Real SetSteppedTemp(STEP* step, sCard* deck);
void SetSteppedSources(STEP* step, sCard* deck);
void SetSteppedModelParameters(STEP* step, sCard* deck);
bool SetSourceStep(sCard* deck, const char* name, Real value);
bool SetSteppedModelParameters(sCard* deck, const char* type, const char* model,
                               const char* param, Real value);

bool isModelName(const char* word);

}  // namespace SPICE_NS
