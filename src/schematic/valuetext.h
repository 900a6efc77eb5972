// Value suffix tidying and overbar marks of pin names and labels.
#pragma once

#include "schematic/records.h"

// Tidies the scale-suffix letter of the component's own Value in place (M to m unless Meg,
// P to p, N to n, u to the micro sign or back with NoGreekMus) for components of type C, E,
// F, G, H, I, L, R, V and for hierarchical blocks (no type letter).
void BeautifyValue(sComp* comp);
// One byte per character: 0 not drawn (the underscore that starts a bar), 1 plain, 2 with an
// overbar. The array is at least as long as the text; no terminator is written.
void FindBarFlags(const char* text, char* flags);
// For p at an underscore: after any further underscores, a character that is no separator.
bool IsBarable(const char* p);
// The current calendar year in local time.
int TheYear();
