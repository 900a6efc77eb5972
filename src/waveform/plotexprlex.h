// Lexer pieces that the real and complex plot-expression compilers and the syntax checker
// share: number literals with their units, step selections, error marking.
#pragma once

#include <cstdint>
#include <string>

// What the compilers' error return unwinds with; the message is kept by the expression.
struct sPlotRaised {};

struct DString;

// The state of one lexer run over a text.
struct sPlotLexer {
    const char* text;
    const char* pos;
    const char* tokStart;
    const char* prevStart;
    uint32_t last;
    bool body;  // the body lexer of user-function expansion
    DString* token;
};

struct sPlotNumber {
    const char* end;      // after the literal, unit included
    const char* errorAt;  // last character to mark when the literal is refused
    double value;         // EngAtof of the literal as written
    bool imaginary;       // (complex letters) the literal ends in i or I
    char unit[32];        // the unit letters, when units are wanted; else empty
};

// Reads the number literal at text (a digit or '.'). complexLetters adds i and I to the scale
// letters; braces lets { and } follow an exponent. Returns 0, or the lexer error code: 4 too
// many decimal points, 5 bad scientific notation, 6 non-integer exponent, 10 no digits.
int PlotLexNumber(const char* text, bool complexLetters, bool wantUnits, bool braces,
                  sPlotNumber* out);
// "Error: %s in: \"...\"" with the text from tokStart through the character at pos marked
// between 0xAB and 0xBB.
std::string PlotLexErrorText(const char* text, const char* tokStart, const char* pos, int code);
// "@" and decimal digits at *pos: the step number, *pos moved past them.
bool PlotTakeStep(const char** pos, int64_t* step);
// Moves the ends of [*begin, *end) past blanks and the characters 9 to 13.
void PlotTrim(const char** begin, const char** end);
// The bracket that closes the '(' or '{' at open, nested brackets counted; null when none.
const char* PlotMatchingClose(const char* open);
// e, pi, k and q (case ignored).
bool PlotNamedConstant(const char* name, double* value);
// "-- Syntax Error --\n" and the text with 0xAB after the character at which the previous
// token began (at the start when there is none) and 0xBB after that of the offending token
// (at the end when it is the end).
std::string PlotSyntaxErrorText(const char* text, const char* prevStart, const char* tokStart);
