// Small services the schematic view's commands share: naming prefixes of components and the
// cache of the highest number handed out per prefix, the token match of the search
// highlight, the choice of component editors, integer 2 × 2 matrix products for turning what
// follows the pointer, and the orthogonal snap of a wire being drawn.
#pragma once

#include <array>
#include <string>

#include "schematic/records.h"

// The leading name characters (letters, '$', '_', bytes from 128) of the instance name (R12
// gives R, Q$1 gives Q$); without any, the device letter in upper case, "U" for X and "X"
// for none.
std::string NamingPrefix(const sComp* comp);
// Null empties the cache; otherwise records the number after the component's prefix in its
// name under that prefix (24 prefixes at most; later ones are not cached).
void CachePrefix(const sComp* comp);
// The number cached for the component's prefix; -1 when none.
int LookUpPrefixCache(const sComp* comp);
// The name is non-empty and equals the component's instance name ignoring case.
bool NameConflicts(const sComp* comp, const char* name);
// The first n characters of a and b agree, letters folded to lower case and the micro sign
// (byte 181) read as 'u'; false when either is shorter, missing or empty, or n is 0.
bool valuencmp(const char* a, const char* b, size_t n);
// The name occurs in the text as a token (bounded by delimiters or the text's ends).
bool IsEmbeded(const char* text, const char* name);
// Some attribute value of the component embeds the name; for the name "a" the Description is
// not searched.
bool IsEmbededAnywhere(const sComp* comp, const char* name);
// Line feeds become the two characters backslash and n.
void ExcapeNewLines(std::string& text);
// A PWL source with a REPEAT block or scale factors, which the source editor cannot edit.
bool UnsupportedPWL(const char* text);
bool IsFerriteBead(const sComp* comp);

using SchMatrix = std::array<int32_t, 4>;  // row-major: (x, y) -> (m0 x + m1 y, m2 x + m3 y)
SchMatrix MatMult(const int32_t* a, const int32_t* b);
sPoint MatMult(const int32_t* a, sPoint p);
// The unturned justification that the orientation turns into code (0 gives 0; none: code).
int32_t LookUpJustificationToGetThis(int32_t code, const char* orientation);
// Makes the wire level or plumb by moving its second end; a tie goes to plumb.
void OrthoSnapWire(sWire* wire);
