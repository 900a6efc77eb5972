// Text operations on decks that both solvers share: taking cards of one kind out of a deck,
// the .temp and .step cards, library and comment cards, coupled-inductor cards, the circuit
// temperature, the options-line white space, and the listing of a deck.
//
// A deck is a chain of sCard with the title card first; unless said otherwise an operation
// walks the cards after the title. Texts are lower case by the time these run (InputDeck
// lower-cases everything but the title), so keyword tests are plain byte comparisons where
// the comments say "case-sensitive".
#pragma once

#include <cstdio>

struct sCard;

// Unlinks every top-level card (outside .subckt/.ends blocks) whose text begins with the
// prefix (case-insensitive) and returns them as a chain, the last one first; null when there
// is none or the deck has only its title. A .ends at depth 0 is logged as a stray and
// commented out.
sCard* GetTheseCards(sCard* deck, const char* prefix);
// Converts the .temp cards (ConvertDotTemp) and unlinks the top-level .step cards into a
// chain, the last one first.
sCard* GetSTEPcards(sCard* deck);
// Merges the texts of a .step chain (last card first) into its first card, in netlist order;
// the other cards keep a null text.
void ConsolodateSteps(sCard* chain);
// The new text of a .temp card (".step temp list ..." or ".option temp=..."), a heap text;
// null when the text is no .temp card or gives no value.
char* ConvertDotTemp(const char* text);
// The characters that end the keyword of a .temp card; false for NUL.
bool IsDotTempDelimiter(int c);

// Degrees Celsius from the first options card that gives temp= with a number; 27 when none.
double FindTemp(const sCard* deck);

// Comments out the library cards (fromLib) that stand outside subcircuit definitions, except
// .model cards. Walks the deck from its first card.
void RemoveLibGlobalScopeStuff(sCard* deck);
// Removes and frees every card after the first whose text begins with '*'.
void StripComments(sCard* deck);
// Splits every coupling card naming more than two inductors into one card per pair
// (name_A0, name_A1, ...). A card naming fewer than two raises SpiceError.
void ProcessMutualInductanceCards(sCard* deck);
// The number of inductor names (fields beginning with 'l') after the card's name.
int NumberCoupledInd(const char* text);

// True when the first non-blank character is one of "+-.0123456789{}".
bool MissingEqualSign(const char* text);
// Tabs become blanks, then every blank next to an '=' is removed; in place.
void PreConditionWhiteSpace(char* text);

// Writes the listing of the deck to the stream, or to the log when the stream is null: one
// line per card in the form the parser saw it, card errors after ";--> ". .end, unused
// .model (",model"), .param and .func cards are left out.
void inp_list(FILE* stream, const sCard* deck);
// The listing form of a card: annotation spans «...» removed, white space runs collapsed to
// their first character, no blanks inside parentheses or around '='. Static buffer, valid
// until the next call.
const char* PalatableCard(const char* text);

// Status texts of the reading and expansion phases (in StatusBuffer).
char* readingStatusBar();
char* expandingStatusBar();

// The analysis a dot card asks for: 1 ac, 2 dc, 3 noise, 4 op, 5 tran, 6 tf, else 0 (also for
// a null text). Leading blanks, tabs, vertical tabs and form feeds are skipped; the card must
// begin with '.', ".." or ','; its word (up to white space or ';') is compared ignoring case.
int AnalysisCommand(const char* text);
