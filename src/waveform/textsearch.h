// Text scanning shared by netlist lines, plot expressions, .meas statements and the texts of
// the dialogs: the bracket that closes the one at hand, a keyword found without regard to
// case outside parameter blocks in braces, keywords that stand as whole tokens, and the value
// written after a named parameter (Rser=10, rin 1k, tbl({a b})).
//
// Plain 8-bit NUL-terminated texts; case is folded by ASCII rules only. Nothing here changes
// the text it searches or allocates, but for the one result buffer of ParseNamedParamter.
#pragma once

#include "foundation/dstring.h"

// The bracket that closes the one at text[0] (one of "{}()[]<>"; its partner is the character
// that follows it in that list), counting only that one kind of bracket; null when the text
// ends first or text[0] is no bracket.
char* ClosingBrace2(const char* text);

// The first place where word stands in text, case ignored, outside every block in braces;
// null when there is none (and for an unmatched "{" before it).
char* ParseStristr(const char* text, const char* word);

// Token ends: "(){}=,", blank, the control characters 9 to 13 and NUL.
bool IsDelimiter(char c);
// The same without the braces.
bool IsIgnorableDelimiter(char c);

// Just behind the first place where word stands in text as a whole token (outside braces,
// case ignored); null when there is none.
char* FindToken(const char* text, const char* word);

// The value written after the token name in text into out: a quoted text with its quotes, a
// block in braces with its braces, or the characters up to the next ignorable delimiter.
// True when a non-empty value was read; when name is not in text, out stays as it was.
bool ParseOutNamedParamter(const char* name, const char* text, DString& out);

// The same value as a text ("" when there is none), in one buffer of the routine that the
// next call overwrites.
const char* ParseNamedParamter(const char* name, const char* text);
