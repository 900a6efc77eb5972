// Services of other parts of the simulator that the dot-command parser and the deck passes
// call.
//
// The parameter setting, message joining, model registration and POLY translation come from
// their own headers; the two-port request (AddDotNet) is netan.cpp's.
#pragma once

#include "spice/precision.h"

#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inppoly.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sJOB;
struct sACAN;

// The list of .global nets of subcircuit expansion.
void AddGlobalSpiceNets(const char* name);
// Sets the initial current of the inductor of that (expanded, lower-case) name.
void SetInductorDotIC(sCKTcircuit* ckt, char* name, Real current);
// Records one two-port request of .net.
void AddDotNet(const char* inSrc, const char* outNode, const char* refNode,
               const char* outDevice, Real rin, Real rout);
// Turn the sweep of an AC or noise job into its frequency list; the number of points.
int PreInitACan(sACAN* job);
int PreInitNOISE(sJOB* job);

// Joins b to a the way card messages are joined (INPerrCat). Both are freed; either may be
// null.
char* DotErrCat(char* a, char* b);
// Sets one parameter of an analysis job by keyword through the analysis' setter. An unknown
// keyword appends "No such parameter for this analysis." to the card's error text (card may be
// null). vector: the value holds a number array that is freed when nobody takes it.
void DotSetJobParm(sCKTcircuit* ckt, sJOB* job, const char* keyword, uIFvalue* value,
                   sCard* card, bool vector = false);
// Appends a copy of text to the card's error text.
void DotCardError(sCard* card, const char* text);

}  // namespace SPICE_NS
