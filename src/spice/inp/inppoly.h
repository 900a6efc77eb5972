// Polynomial controlled sources.
//
// An e, f, g or h card with POLY(n) is rewritten into a behavioral-source card whose
// expression is the polynomial written out term by term: b, the byte 0xA7 and the card's own
// name, its two nodes, "v=" (e, h) or "i=" (f, g) and the expression. The controls are node
// pairs, v(a,b) or v(a) against ground, for e and g cards, and device currents i(name) for f
// and h cards. Coefficients follow the usual order: the constant, the linear terms, then each
// higher order with x1 times every term of the previous order from x1's own pure power on,
// x2 likewise from its pure power on, and so on.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

// The new card text (tmalloc), or null when the card is no POLY card, its dimension cannot
// be read or a control is missing (then a warning is logged and the card is parsed as an
// ordinary controlled source with a node named poly). The card text is not changed.
char* PolyTranslate(char* cardText);
// The dimension of the "poly" at *line, or 0. Moves *line past it on success.
int ParsePolyDim(const char** line);
// One node pair as "v(a,b)" or "v(a)"; "" or null when there is none. Static buffer; a null
// line frees it.
const char* GetVoltage(const char** line);
// One device current as "i(name)"; "" when there is none. Static buffer; a null line frees it.
const char* GetCurrent(const char** line);
// In place: outside curly braces '(', ')', ',', '<' and '>' become blanks. Stops the run with
// "Miss-matched curly braces" at a '}' that closes nothing.
void RemoveParenthesisAndCommas(char* text);
// The text is only repetitions of term separated by blanks, '*' or control characters.
bool IsPureTerm(const char* term, const char* text);
// The first of the n entries (stopping at a null one) that is a pure power of term, or -1.
int FirstPureTerm(const char* term, char** list, int n);

}  // namespace SPICE_NS
