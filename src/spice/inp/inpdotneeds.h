// Services of other parts of the simulator that the dot-command parser and the deck passes
// call.
//
// Each is referenced weakly: a build that links without its owner (the unit tests of this
// folder, or a tree where the owner has not landed yet) finds a null address, and the caller
// then does the least that keeps the card's meaning: it checks the keyword but drops the
// value, or leaves the card as it stands. Once the owner is linked, its definition is used.
#pragma once

#include "spice/precision.h"

#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sJOB;
struct sACAN;

// Parameter setting and message joining of the card parsers.
int INPapName(sCKTcircuit* ckt, int analysisType, sJOB* job, const char* keyword,
              uIFvalue* value, char** errorText) __attribute__((weak));
char* INPerrCat(char* a, char* b) __attribute__((weak));
// Registers one .model card.
void INPdomodel(sCKTcircuit* ckt, sCard* card, sINPtables* tab) __attribute__((weak));

// The behavioral-source text of a POLY controlled source, or null when the card is none.
char* PolyTranslate(char* cardText) __attribute__((weak));
// The list of .global nets of subcircuit expansion.
void AddGlobalSpiceNets(const char* name) __attribute__((weak));
// Sets the initial current of the inductor of that (expanded, lower-case) name.
void SetInductorDotIC(sCKTcircuit* ckt, char* name, Real current) __attribute__((weak));
// Records one two-port request of .net.
void AddDotNet(const char* inSrc, const char* outNode, const char* refNode,
               const char* outDevice, Real rin, Real rout) __attribute__((weak));
// Turn the sweep of an AC or noise job into its frequency list; the number of points.
int PreInitACan(sACAN* job) __attribute__((weak));
int PreInitNOISE(sJOB* job) __attribute__((weak));

// Joins b to a the way card messages are joined (INPerrCat when linked; the same rule
// otherwise). Both are freed; either may be null.
char* DotErrCat(char* a, char* b);
// Sets one parameter of an analysis job by keyword through the analysis' setter. An unknown
// keyword appends "No such parameter for this analysis." to the card's error text (card may be
// null). vector: the value holds a number array that is freed when nobody takes it.
void DotSetJobParm(sCKTcircuit* ckt, sJOB* job, const char* keyword, uIFvalue* value,
                   sCard* card, bool vector = false);
// Appends a copy of text to the card's error text.
void DotCardError(sCard* card, const char* text);

}  // namespace SPICE_NS
