// What deck assembly and the deck hand-over call in parts of the front end that live in
// other files: the card rewrites of the preconditioning, the brace operations of the
// parameter code, the parser's passes and model records, and the step machinery's model
// words.
//
// inpdeckhooks.cpp gives each one a weak stand-in that leaves the deck as it is (a rewrite
// that finds nothing to do, a pass that parses nothing); the owner's definition replaces the
// stand-in at link time. Where the owner's header exists, this file should be reduced to an
// include of it.
#pragma once

#include "spice/precision.h"

struct sCard;

// Card rewrites (shared by both solvers): each returns a new heap text for a card of its
// kind, or null when the card is none of its business. The input is never changed.
char* PreconditionASRCs(const char* text);
char* PreconditionNLCs(const char* text);
char* PreconditionRs(const char* text);
char* ValueTranslate(const char* text);
char* TableTranslate(const char* text);
char* LaplaceTranslate(char* text);
char* FreqLookupTblTranslate(char* text);
char* PreconditionLaplace(char* text);
// Brace operations: deletes blanks and tabs inside every {...}, in place; braces the first
// bare name used as a value (a new heap text, or null when there is none).
void RemoveWhiteSpaceInsideCurlies(char* text);
char* CurlyBraceOneSimpleton(const char* text);

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;
struct sTSKtask;

// True for the model type words that make a .dc or .step sweep a model-parameter sweep.
bool isModelName(const char* word);

// Pass 1 (models) over the whole deck, pass 2 (elements and dot cards) from the first card
// after the title.
void INPpas1(sCKTcircuit* ckt, sCard* deck, sINPtables* tab);
void INPpas2(sCKTcircuit* ckt, sCard* first, sINPtables* tab, sTSKtask* task);
// The parser's model records: frees them; whether a device used the model of that name.
void INPkillMods();
bool IsUsedModel(const char* name);
// Per-letter card counts of pass 2: the log note, and the check that the circuit is more
// than current sources.
void DumpComponentStatistics();
void CheckComponentStatistics();
// The engineering value after the last stand-alone occurrence of the keyword in the text;
// the default when there is none.
double FindParameter(const char* text, const char* keyword, double fallback);

}  // namespace SPICE_NS
