// Reading the header of a raw data file: the line reader, the header labels and their values,
// the variable lines and the rewriting of variable names. One set of rules for every reader
// of raw files: the data set of the viewer and the fast-access converter, which the
// simulator runs too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Flag bits of the "Flags:" header line.
constexpr uint32_t RAW_REAL = 0x1;
constexpr uint32_t RAW_COMPLEX = 0x2;
constexpr uint32_t RAW_FORWARD = 0x4;
constexpr uint32_t RAW_REVERSE = 0x8;
constexpr uint32_t RAW_STEPPED = 0x10;
constexpr uint32_t RAW_LINEAR = 0x400;
constexpr uint32_t RAW_LOG = 0x800;
constexpr uint32_t RAW_DOUBLE = 0x1000;
constexpr uint32_t RAW_FASTACCESS = 0x2000;
constexpr uint32_t RAW_NOCOMPRESSION = 0x4000;

// Identification text of the other tool's raw-file dialect in the "Command:" line (its
// files store doubles); null leaves the dialect out.
extern const char* ICCAPversion;

// Room for one line of ReadRawLine: 1022 characters and the terminator.
constexpr size_t kRawLineBuf = 1024;

// The next line that is not blank (white space only), at most 1022 characters of it (the
// rest of a longer line is skipped). A line ends at LF, CR, NUL or the end of the file,
// which is consumed. False at the end of the input: the end of the file, or an empty line
// ended by a NUL byte. *unterminated tells whether the line was cut by the end of the file.
bool ReadRawLine(FILE* f, char* buf, bool* unterminated = nullptr);

bool RawIsWhite(char c);
const char* RawSkipWhite(const char* s);
// Decimal numbers in the "C" notation whatever the locale, a leading '+' allowed; the end of
// the number, or null when none begins at s.
const char* RawParseDouble(const char* s, const char* end, double* out);
const char* RawParseUnsigned(const char* s, const char* end, uint64_t* out);

// The bits of the words of a "Flags:" value (separated by blanks, tabs or commas); unknown
// words are ignored.
uint32_t RawParseFlags(const char* value);

// Everything the header lines say, before it is applied.
struct RawHeader {
    bool sawVariables = false;
    bool sawFlags = false;
    bool sawVarCount = false;
    bool sawPoints = false;
    uint32_t flags = RAW_REAL;  // the default when there is no "Flags:" line
    bool dialectDouble = false; // the "Command:" line names the other tool's dialect
    std::optional<std::string> title, date, plotName, output, outputRef;
    uint64_t nVars = 0;
    uint64_t nPoints = 0;
    bool badCount = false;      // a count that is not a number, or more than 2^32 - 1 variables
    std::optional<double> offset, baudRate, eyeDelay;
    std::vector<std::string> backAnno;

    uint32_t Flags() const { return flags | (dialectDouble ? RAW_DOUBLE : 0u); }
};

// Header lines up to "Variables:", the end of the input or a line without a colon.
void ReadRawHeader(FILE* f, RawHeader& h);

struct RawVarLine {
    uint64_t index;
    std::string name, type;
};
// "index name type", fields separated by white space; false when a field is missing or the
// index is not a decimal number.
bool ParseRawVarLine(const char* line, RawVarLine* out);

// Display name of a variable line's name: "vampmeter_" cut, "#branch" and "#internal"
// suffixes turned into I(...) and Int...(...).
std::string RawDisplayName(const char* name);
