// Small helpers of the schematic side used well beyond it.
#pragma once

#include <cstdint>

// x rounded half away from zero.
int32_t Round(double x);
// Natural order without regard to case, for sorting routines: a and b point at text
// pointers. R2 sorts before R10, r3 equals R3, C1 sorts before R1.
int astricmp(const void* a, const void* b);
// True when the name has the form of one of the maker's part numbers ("QZ", "KXR" or "KXM"
// and four digits; four digits alone or followed by '-' and anything); the number part is
// written into out (at least 5 bytes, or the name's length plus one).
bool MightBeQZname(const char* name, char* out);
// False for null, "", a text beginning with '*' or ';', or with "(*" (any case).
bool IsValidAttributeValue(const char* text);
// strlen + 1, or 6 for null (the length "%s" prints for it, with the terminator).
int PrtStrLen(const char* text);
