// The fast-access layout of a raw data file: the same header (flags in their own order and
// the word "fastaccess" last, an offset of 0) over a transposed data section, so that each
// variable is one contiguous run: first every scale value as an 8-byte double (absolute:
// the offset added, a negated midpoint stays negated), then each further variable's values
// as 4-byte floats (8-byte doubles with the "double" flag).
//
// Shared by both solvers; pure file work.
#pragma once

#include <string>

// Converts the binary real raw file at source into the fast-access layout at target. False,
// with the reason in *error when given, for a text or complex file, a file whose data are
// shorter than its point count, or a file that cannot be read or written. The source is
// never changed.
bool ConvertRawToFastAccess(const char* source, const char* target, std::string* error);
