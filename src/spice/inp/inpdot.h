// The dot-command parser: analysis cards, initial conditions, node sets, two-port requests
// and the .step card of a run.
//
// INP2dot is called by pass 2 for every dot card of the expanded deck, after the element
// cards, so every node of the circuit exists when an analysis names one. Problems a run can
// go on after are appended to the card's error text; the rest are fatal through SpiceError.
#pragma once

#include "spice/precision.h"

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sINPtables;
struct sJOB;
struct sTSKtask;

// One dot card; gnd is the ground node, used where a reference node is left out.
void INP2dot(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, sCKTnode* gnd);

// The STEP job of the run's one consolidated .step card (kind ANAL_STEP, on no task's job
// list); null for an empty list or a first card that is no .step card. The caller owns the
// job (freed with free; its vectors and texts belong to the step sweep).
sJOB* ParseDotStep(sCard* card);

// Text tests; each skips white space (blank and 9 to 13) first.
// An optional sign, an optional '.', then a digit.
bool NextTokenIsNumber(const char* text);
// The word "list" followed by a white-space character.
bool NextTokenIsList(const char* text);
bool NameIsAnIndependentSource(const char* name);
// v[out], v([out]) and v[out,ref] become v(out) and v(out,ref), in place.
void FixupSquareBracesIfPresent(char* text);
// x1:x2:l5 -> l:x1:x2:5: the letter after the last ':' moved to the front. Null for a null or
// empty name or one without a ':' followed by a character. The result lives in a buffer of
// the function that the next call overwrites.
const char* FromNewStyleName(const char* name);

// The noise job's input is a current source (read by the raw writer for the gain's unit).
extern bool NoiseCurrentInput;

}  // namespace SPICE_NS
