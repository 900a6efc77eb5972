// Numbers in engineering notation: reading scale suffixes (1.5k, 10u, 2meg, 3mil, 4k7) and
// writing values with an SI prefix and a unit.
//
// Text is 8-bit: the micro sign is the Latin-1 byte 0xB5, the degree sign 0xB0. Parsing and
// formatting always use the "C" numeric locale.
#pragma once

// Settings. Use3k4Notation (on): EngAtof reads a suffix letter followed by digits as the
// decimal point (3k4 is 3400). NoGreekMus (off): output uses 'u' in place of the micro sign.
extern bool Use3k4Notation;
extern bool NoGreekMus;

constexpr char kMicroSign = '\xB5';
constexpr char kDegreeSign = '\xB0';

// The number at the start of the text times its suffix scale (case-insensitive: m and M are
// milli, "meg" mega, "mil" 25.4e-6); 0 for null or for a text without a number.
double EngAtof(const char* text);
// As EngAtof, but 'M' is mega and 'm' milli; no 3k4 notation.
double CaseEngAtof(const char* text);

// 20·log10(x) and its inverse.
double db(double x);
double invdb(double x);
// |a − b| / max(|a|, |b|) > 1e-6; two zeros are not different.
bool tooDifferent(double a, double b);
bool _isnan(double x);

// In place: the two-byte mu of GB2312 (A6 CC) and of Shift-JIS (83 CA) become 0xB5.
void ConvertGreekMus(char* text);

// key=value extraction from attribute texts; each returns a static result of its own.
// The word after a whole-word key, '_' read as blank; null when the key is absent.
const char* ExtractParam(const char* text, const char* key);
// The double-quoted text after the key; null when absent or not quoted.
const char* ExtractString(const char* text, const char* key);
// The word after the key, quotes and '=' skipped; null when absent.
const char* ExtractString2(const char* text, const char* key);

// The SI prefix for the larger of |a| and |b|: 'f' 'p' 'n' micro 'm' ' ' 'K' 'M' 'G' 'T', or
// NUL from 1e15 and for NaN.
char EngineeringMult(double a, double b);
// Writes the value with an SI prefix and the unit into out and returns out. prefix NUL
// chooses one from the magnitude. digits −1: "%.8g"; below −1: first rounded to
// 1 + min(15, −digits) significant digits; 0 or more: that many decimals. out holds at least
// 64 bytes; the result never exceeds 63 characters (an overlong unit is cut).
char* EngineeringFormat(double value, const char* unit, char* out, char prefix, int digits);
constexpr int kEngineeringFormatSize = 64;
// "time" "s", "voltage" "V", "current" "A", "frequency" "Hz", "temperature" "°C"
// (case-insensitive); else "".
const char* UnitAbbreviation(const char* quantity);
