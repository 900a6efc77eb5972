// Number literals, step selections and error marks of the plot-expression lexers.
#include "waveform/plotexprlex.h"

#include <cstring>
#include <strings.h>

#include "foundation/engineering.h"
#include "waveform/plotfuncs.h"

namespace {
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// The mask folds a negative char into 0..255. Bytes from 0x80 up count as letters, so a unit
// written with an 8-bit symbol stays in one piece.
bool IsLetter(int c) {
    c &= 0xFF;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
}  // namespace

// Works in three stages: scan digits and dots, find where exponent, scale letter and unit end,
// then hand the whole literal to EngAtof. On a nonzero return only errorAt is meaningful; end is
// not set.
int PlotLexNumber(const char* text, bool complexLetters, bool wantUnits, bool braces,
                  sPlotNumber* out) {
    const char* p = text;
    int dots = 0, digits = 0;
    out->value = 0.0;
    out->imaginary = false;
    out->unit[0] = '\0';
    for (; IsDigit((unsigned char)*p) || *p == '.'; p++) (*p == '.' ? dots : digits)++;
    // Marks the last character scanned; p - 1 would fall before the text if nothing was scanned.
    out->errorAt = p > text ? p - 1 : p;
    // Tested before the digit count, so ".." gives 4 while a lone "." gives 10.
    if (dots >= 2) return 4;
    if (digits == 0) return 10;
    const char* unit = p;
    const char* unitEnd = p;
    const char* end = p;
    const char* scale = complexLetters ? "fpnumkgti%FPNUMKGTI\xB5" : "fpnumkgt%FPNUMKGT\xB5";
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (!IsDigit((unsigned char)*q)) {
            // At the end of the text the mark steps back, so "1e-" marks the '-' and not the
            // terminator.
            out->errorAt = *q ? q : q - 1;
            return 5;
        }
        while (IsDigit((unsigned char)*q)) q++;
        unit = q;
        while (IsLetter((unsigned char)*q)) q++;
        unitEnd = q;
        const char* allowed = braces ? " +/-*%=(),&^|\t\n\f{}" : " +/-*%=(),&^|\t\n\f";
        // The *q test comes first because strchr also finds the terminator. "1e3.5" stops at the
        // second '.', which is not in the list, and returns 6.
        if (*q && !std::strchr(allowed, *q)) {
            out->errorAt = q;
            return 6;
        }
        end = q;
    } else if (*p && (std::strchr(scale, *p) ||
                      (Use3k4Notation && dots == 0 && (*p == 'r' || *p == 'R')))) {
        // The scale letter is not part of the unit: "10kHz" gives "Hz". Digits are taken too, so
        // "4k7" is one literal.
        const char* q = p + 1;
        unit = q;
        while (IsLetter((unsigned char)*q) || IsDigit((unsigned char)*q) || *q == '%') q++;
        unitEnd = end = q;
    } else {
        const char* q = p;
        while (IsLetter((unsigned char)*q)) q++;
        unitEnd = end = q;
    }
    out->end = end;
    std::string literal(text, size_t(end - text));
    out->value = EngAtof(literal.c_str());
    // With complexLetters 'i' is a scale letter, so "3i" is imaginary with an empty unit; without
    // it the 'i' would be read as a unit.
    if (complexLetters && literal.size() >= 2 && (literal.back() == 'i' || literal.back() == 'I'))
        out->imaginary = true;
    if (wantUnits && unitEnd > unit) {
        // "MEG" and "MIL" leave "EG" or "IL" after the first letter; skipping it turns "10MEGHz"
        // into "Hz".
        if (strncasecmp(unit, "eg", 2) == 0 || strncasecmp(unit, "il", 2) == 0) unit += 2;
        if (Use3k4Notation)
            while (unit < unitEnd && IsDigit((unsigned char)*unit)) unit++;
        size_t n = size_t(unitEnd > unit ? unitEnd - unit : 0);
        // Longer units are cut to 31 characters to leave room for the terminator.
        if (n > 31) n = 31;
        std::memcpy(out->unit, unit, n);
        out->unit[n] = '\0';
    }
    return 0;
}

// The marked part is the half-open range [a, b). A null tokStart marks from the start, a null pos
// to the end. For "1..2+x" with the token at 0 and pos on the '2', the mark encloses "1..2".
std::string PlotLexErrorText(const char* text, const char* tokStart, const char* pos, int code) {
    size_t len = std::strlen(text);
    size_t a = tokStart ? size_t(tokStart - text) : 0;
    size_t b = pos ? size_t(pos - text) + 1 : len;
    if (a > len) a = len;
    if (b > len) b = len;
    if (b < a) b = a;
    std::string s = "Error: ";
    // Codes outside 1..16 fall back to entry 1, which keeps the index inside the table.
    s += RawExprErrorMessage[code >= 1 && code <= 16 ? code : 1];
    s += " in: \"";
    s.append(text, a);
    s += '\xAB';
    s.append(text + a, b - a);
    s += '\xBB';
    s.append(text + b);
    s += '"';
    return s;
}

std::string PlotSyntaxErrorText(const char* text, const char* prevStart, const char* tokStart) {
    size_t len = std::strlen(text);
    size_t a = prevStart ? size_t(prevStart - text) + 1 : 0;
    // With "a+*b", the previous token at '+' and the offending one at '*', a is 2 and b is 3, so
    // only the '*' is enclosed.
    size_t b = tokStart && *tokStart ? size_t(tokStart - text) + 1 : len;
    if (a > len) a = len;
    if (b > len) b = len;
    if (b < a) b = a;
    std::string s = "-- Syntax Error --\n";
    s.append(text, a);
    s += '\xAB';
    s.append(text + a, b - a);
    s += '\xBB';
    s.append(text + b);
    return s;
}

// Leaves *pos and *step alone when it returns false, so the caller can try another reading at the
// same place.
bool PlotTakeStep(const char** pos, int64_t* step) {
    const char* p = *pos;
    if (p[0] != '@' || !IsDigit((unsigned char)p[1])) return false;
    int64_t n = 0;
    // Once n exceeds 10^11, further digits are consumed but not added. n thus stays near 10^12 at
    // most and cannot overflow.
    for (p++; IsDigit((unsigned char)*p); p++) n = n > 100000000000LL ? n : n * 10 + (*p - '0');
    *step = n;
    *pos = p;
    return true;
}

// Each loop stops where the two ends meet, so an all-blank range becomes empty and nothing outside
// it is read.
void PlotTrim(const char** begin, const char** end) {
    while (*begin < *end && PlotIsSpace((unsigned char)**begin)) (*begin)++;
    while (*end > *begin && PlotIsSpace((unsigned char)(*end)[-1])) (*end)--;
}

// Expects open to be on a bracket, which brings the depth to 1. In "(a{b}c)" the depth runs 1, 2,
// 1, 0 and the last ')' is returned.
const char* PlotMatchingClose(const char* open) {
    int depth = 0;
    for (const char* p = open; *p; p++) {
        if (*p == '(' || *p == '{')
            depth++;
        else if ((*p == ')' || *p == '}') && --depth == 0)
            return p;
    }
    return nullptr;
}

// Compares the whole name, so "pin" does not match pi. *value is untouched when the result is
// false.
bool PlotNamedConstant(const char* name, double* value) {
    if (strcasecmp(name, "e") == 0)
        *value = 2.718281828459045;
    else if (strcasecmp(name, "pi") == 0)
        *value = 3.141592653589793;
    else if (strcasecmp(name, "k") == 0)
        *value = 1.3806503e-23;
    else if (strcasecmp(name, "q") == 0)
        *value = 1.602176462e-19;
    else
        return false;
    return true;
}
