// Word and number readers shared by the schematic and symbol file readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Blank or a control character 9 to 13.
inline bool IsBlankOrWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Coordinates read from files are limited to this magnitude, so that scaling and placement
// arithmetic stays inside 32 bits.
constexpr int32_t kMaxCoordinate = 1 << 26;

// Skips white space, then reads a decimal integer (optional sign); false when there is none.
// The value is limited to plus or minus kMaxCoordinate.
bool ReadInt(const char*& p, int32_t& value);
// The whole text is one decimal integer (surrounding white space allowed).
bool ParseInt(const char* text, int32_t& value);
// Skips white space and copies the next word (cut to size - 1); false at the end of the text.
bool ReadWord(const char*& p, char* out, size_t size);
void SkipWord(const char*& p);
// A symbol name with backslash-blank and double-backslash escapes, ended by an unescaped
// blank or tab; cut to size - 1.
void ReadEscapedName(const char*& p, char* out, size_t size);
// Removes blanks and white space at both ends.
void TrimBlanks(std::string& s);
