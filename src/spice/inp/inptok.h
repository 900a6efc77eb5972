// Token, string and number readers of the card parsers, and the parameter value reader.
//
// Every reader takes a cursor into the card text and moves it past what it read. Tokens and
// strings are returned as heap copies that the caller owns.
#pragma once

#include "spice/precision.h"

#include <cstdint>
#include <cstdio>

#include "spice/ckt/ifsim.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;

// One open repeat block of a PWL list: indexes into the list of numbers.
struct sRepeat {
    int32_t start;  // the block's first number
    int32_t end;    // after its last number
    int32_t count;  // repeat count, -1 for forever
};
// Deepest nesting of PWL repeat blocks.
constexpr int kMaxRepeatNesting = 1024;
// Most numbers (times and values together) one PWL list may hold.
constexpr int64_t kMaxPWLNumbers = int64_t(1) << 26;

// Names and keywords. Skips blanks, tabs, '(', ')', ',' and '='; the token ends at the next
// of those; the cursor moves past blanks and tabs after it (with gobble also ',' and '=').
// The token is trimmed and stripped of enclosing parentheses and square brackets; returns
// true when square brackets were removed.
bool INPgetTok(const char** line, char** token, int gobble);
bool INPgetTok(char** line, char** token, int gobble);
// The token INPgetTok would read, in place: *start and the returned length, the cursor moved
// as INPgetTok moves it; *bracketed (when not null) tells whether square brackets were removed.
size_t INPtokSpan(const char** line, const char** start, int gobble, bool* bracketed = nullptr);
// While the text is wrapped in parentheses, removes them and trims blanks; in place.
void StripParentheses(char* text);
// Trims blanks, strips parentheses, then removes enclosing square brackets (repeatedly);
// true when brackets were removed. In place.
bool StripSquareBraces(char* text);
// Numbers. One leading '+' is skipped; a quoted token ends at its matching quote; an unquoted
// one ends before a blank, tab, '(', ')', '*', ',', '/', '=', '^', and before a sign that
// follows a digit or a letter other than the 'e' of a mantissa (1e-3 is one token, 2-3 two).
void INPgetUTok(const char** line, char** token, int gobble);
void INPgetUTok(char** line, char** token, int gobble);
// A string: quoted (without its quotes) or a plain token.
void INPgetStr(const char** line, char** token, int gobble);
void INPgetStr(char** line, char** token, int gobble);
// The quote of a text that no later quote of its kind closes, taking the quoted strings from
// the left as INPgetStr reads them; null when every quote is closed.
const char* INPunclosedQuote(const char* text);

// One number with scale suffixes. *error is 1 (and 0 returned) when the text is no number.
// With gobble the number is the next INPgetUTok token; without, it is read in place and the
// cursor is left after the number and its suffix letters.
Real INPevaluate(const char** line, int* error, int gobble);
Real INPevaluate(char** line, int* error, int gobble);
// Skips the letters after a scale suffix. With the 3k4 notation on and fractionAllowed (no
// '.' was read), digits right after a suffix letter or '%' become the fraction of *mantissa
// and *fractionDigits counts them.
void GobbleText(const char** pos, Real* mantissa, bool fractionAllowed = false,
                int* fractionDigits = nullptr);

// A card's number as an integer: truncated toward zero, held at the limits of int beyond them,
// 0 for a value that is not a number.
int32_t INPtruncatedInteger(Real v);
// Whether a card's number is a device's integer parameter: its truncation lies within
// +-2147483647, so that the value and its negation are both ints.
bool INPdeviceIntegerInRange(Real v);
// The message for the integer parameter keyword of a device card whose number v is out of that
// range; the parameter is ignored. A heap text.
char* INPintegerRangeMessage(const char* keyword, Real v);
// Whether a card's number is a device's real parameter: finite, and below the +-1e308 that
// stands for a brace expression's infinite result.
bool INPdeviceRealFinite(Real v);
// The message for the parameter keyword of a device card, of the data type IF_INTEGER or
// IF_REAL, whose number v was refused (an integer out of range, infinite ones included; a
// real that is not finite); the parameter is ignored. A heap text.
char* INPdeviceValueMessage(const char* keyword, int type, Real v);
// Reads one value of a device card's parameter of the given data type, as INPgetValue does;
// an integer out of the device range, or a real that is not finite, is read but gives null,
// with *outOfRange set to its number.
uIFvalue* INPgetDeviceValue(sCKTcircuit* ckt, const char** line, int type, sINPtables* tab,
                            const char* context, Real* outOfRange);

// Reads one value of the given data type; the result is a static record overwritten by the
// next call. Null for an unknown type and for an expression that could not be read.
uIFvalue* INPgetValue(sCKTcircuit* ckt, const char** line, int type, sINPtables* tab,
                      const char* context);
uIFvalue* INPgetValue(sCKTcircuit* ckt, char** line, int type, sINPtables* tab,
                      const char* context);

// The number reader of PWL lists: from the open PWL value file first, else from the line;
// "file name" on the line opens a value file. *leadByPlus (when given) tells whether the
// number was written with a leading '+'. *error is 1 when no number was read, 2 when a value
// file named on the line could not be read (reported through SpiceError).
Real INPevaluateFILE(const char** line, int* error, signed char* leadByPlus);
// The first character that is not a blank, tab, '(', ')', ',', '=', '[', ']', '{' or '}'
// is a '+'.
bool IsLeadByPlus(const char* text);
// The whole file in a new NUL-ended heap buffer.
char* ReadEntireFile(FILE* file);
// Tabs, line feeds and carriage returns become blanks; in place.
void ConvertWhiteSpice(char* text);
// Of consecutive (time, value) pairs with equal times only the last stays; *count is the
// number of numbers (twice the pairs).
void ClearDuplicateTimes(Real* list, int* count);
// The time a repeat block's own times are relative to: the time of the point before the
// block, 0 when the block opens the list or opens together with its enclosing block.
Real FindTstart(const Real* list, const sRepeat* blocks, int k);
// "Expanding repeating PWL()"
char* ExpandingPWLstatusBar();
// Drops an open PWL value file (the end of a run or a failed card).
void INPclosePWLfile();

}  // namespace SPICE_NS
