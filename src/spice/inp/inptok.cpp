// Token, string and number readers, and INPgetValue with the PWL lists and value files.
#include "spice/precision.h"

#include "spice/inp/inptok.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/inp/inpalias.h"
#include "spice/fte/param.h"  // kInfiniteDeckValue
#include "spice/inp/inptables.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/spice/runstate.h"  // Forever

namespace SPICE_NS {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// The cast matters because plain char may be signed: bytes from 128 up, such as those of a UTF-8
// letter, would compare as negative and not count as letters.
bool isAlphaByte(char c) {
    unsigned char u = (unsigned char)c;
    return isLetter(c) || c == '_' || c == '$' || u >= 128;
}

// Copies the half-open range [begin, end). An empty range gives an empty string, not null, and the
// caller owns the result.
char* heapCopy(const char* begin, const char* end) {
    size_t n = size_t(end - begin);
    char* p = (char*)tmalloc(n + 1);
    std::memcpy(p, begin, n);
    p[n] = '\0';
    return p;
}

// Compares without regard to ASCII case. The last line holds only when both strings end together,
// so "file" does not match "files".
bool cieqText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Works in place. n is the length after the tail was cut, so the move of n - lead + 1 bytes takes
// the terminator along. A text of blanks alone is emptied by the first loop, which leaves nothing
// for the second.
void trimBlanks(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
    size_t lead = 0;
    while (text[lead] == ' ' || text[lead] == '\t') ++lead;
    if (lead) std::memmove(text, text + lead, n - lead + 1);
}

// Blanks go in either mode; gobble adds ',' and '='. From the blank after the name in "a = 5" the
// cursor lands on the 5 with gobble and on the '=' without. Parentheses stay for the next reader,
// which skips them at its start.
const char* skipAfterToken(const char* p, int gobble) {
    while (*p == ' ' || *p == '\t' || (gobble && (*p == ',' || *p == '='))) ++p;
    return p;
}

// Exact powers of ten while they are representable, so that 1.5k and -.5u come out as the
// correctly rounded values of their decimal text.
Real pow10(int n) {
    Real r = 1.0;
    // 10^22 is the largest power of ten a double holds exactly, so each product in this loop is
    // exact. Above it std::pow gives a rounded value.
    if (n <= 22) {
        for (int i = 0; i < n; ++i) r *= Real(10.0);
        return r;
    }
    return std::pow(Real(10.0), Real(n));
}

Real scale(Real mantissa, int exponent) {
    if (mantissa == 0.0) return mantissa;  // 0e999 is 0, not 0 times infinity
    if (exponent >= 0) return mantissa * pow10(exponent);
    // A negative exponent divides by the positive power because 10^-n has no exact binary form.
    // 1.5 arrives as 15 with exponent -1 and becomes 15/10, with a single rounding. Below -300 the
    // division is split: -310 divides by 1e300 and then by 1e10, as 1e310 itself is beyond a
    // double.
    if (exponent >= -300) return mantissa / pow10(-exponent);
    return mantissa / pow10(300) / pow10(-exponent - 300);  // keeps 1000e-310 from becoming 0
}

// Reports a fatal error of a card. While no run is armed SpiceError returns, and the
// caller carries on with what it has.
void fatal(const std::string& message) { SpiceError("%s", message.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Tokens

void StripParentheses(char* text) {
    // Each turn takes off one enclosing pair and the blanks just inside it, so "( (a) )" becomes
    // "a". After the cut, n - 2 characters and the terminator follow the opening parenthesis,
    // hence the move of n - 1 bytes.
    for (;;) {
        size_t n = std::strlen(text);
        if (n < 2 || text[0] != '(' || text[n - 1] != ')') return;
        text[n - 1] = '\0';
        std::memmove(text, text + 1, n - 1);
        trimBlanks(text);
    }
}

// Parentheses and brackets may enclose each other in turn, so the parentheses are stripped again
// after each bracket pair: "([(a)])" ends as "a". The result tells whether square brackets came
// off; parentheses alone leave it false.
bool StripSquareBraces(char* text) {
    bool removed = false;
    trimBlanks(text);
    StripParentheses(text);
    for (;;) {
        size_t n = std::strlen(text);
        if (n < 2 || text[0] != '[' || text[n - 1] != ']') break;
        text[n - 1] = '\0';
        std::memmove(text, text + 1, n - 1);
        removed = true;
        trimBlanks(text);
        StripParentheses(text);
    }
    return removed;
}

namespace {

// The bytes that part tokens, and those that end one (the separators and the end of the text).
constexpr auto kTokenSeparator = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '(', ')', ',', '='}) table[c] = true;
    return table;
}();
// The two tables differ at byte 0 alone. The loop that skips separators must stop at the
// terminator, so it is no separator; the loop that runs through a token must stop there too, so it
// is an end.
constexpr auto kTokenEnd = [] {
    std::array<bool, 256> table = kTokenSeparator;
    table[0] = true;
    return table;
}();

}  // namespace

// Gives the token as a place inside the caller's line, without a copy, so it lives no longer than
// the line does. For "(n1, n2)" with gobble the token is n1 and the cursor moves on to n2. At the
// end of the text the length is 0 and the cursor rests on the terminator.
size_t INPtokSpan(const char** line, const char** start, int gobble, bool* bracketed) {
    const char* p = *line;
    while (kTokenSeparator[(unsigned char)*p]) ++p;
    const char* begin = p;
    while (!kTokenEnd[(unsigned char)*p]) ++p;
    *line = skipAfterToken(p, gobble);
    // The token holds no blank and no parenthesis, so trimming and the parentheses leave it
    // as it is: only enclosing square brackets come off.
    const char* end = p;
    bool removed = false;
    // Nested pairs come off one by one, and "[]" leaves an empty token. A bracket without its
    // partner in the same token stays: "[a b]" gives "[a" and then "b]".
    while (end - begin >= 2 && *begin == '[' && end[-1] == ']') {
        ++begin;
        --end;
        removed = true;
    }
    if (bracketed) *bracketed = removed;
    *start = begin;
    return size_t(end - begin);
}

// The copy belongs to the caller, who frees it. At the end of the line it is an empty string, so
// callers test the first byte, not the pointer.
bool INPgetTok(const char** line, char** token, int gobble) {
    const char* start = nullptr;
    bool bracketed = false;
    const size_t n = INPtokSpan(line, &start, gobble, &bracketed);
    // Every byte of the copy is written: no need to clear it first.
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) p = static_cast<char*>(tmalloc(n + 1));  // reports the failure
    std::memcpy(p, start, n);
    p[n] = '\0';
    *token = p;
    return bracketed;
}

// A char** does not convert to const char**, so the cursor travels through a const local. The cast
// only hands back a pointer into the caller's own writable text.
bool INPgetTok(char** line, char** token, int gobble) {
    const char* p = *line;
    bool r = INPgetTok(&p, token, gobble);
    *line = const_cast<char*>(p);
    return r;
}

namespace {

// The token INPgetUTok reads: [*start, *end) of the line; the cursor moves as INPgetUTok moves
// it.
void UTokSpan(const char** line, const char** tokenStart, const char** tokenEnd, int gobble) {
    const char* p = *line;
    while (*p == ' ' || *p == '\t' || *p == '=' || *p == '(' || *p == ')' || *p == ',') ++p;
    // One leading plus is dropped from the token. A caller for whom the sign has a meaning must
    // look for it beforehand, as INPevaluateFILE does with IsLeadByPlus.
    if (*p == '+') ++p;
    const char* start = p;
    const char* end;
    // Between quotes blanks, separators and operators are plain text, and the quotes themselves
    // stay out of the token. Without a closing quote the token runs to the end of the line, and no
    // error is raised here.
    if (*p == '"' || *p == '\'') {
        char quote = *p;
        start = ++p;
        while (*p && *p != quote) ++p;
        end = p;
        if (*p == quote) ++p;
    } else {
        while (*p) {
            char c = *p;
            if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == '*' || c == ',' || c == '/' ||
                c == '=' || c == '^')
                break;
            // A sign inside a token is an operator unless it belongs to an exponent: "a-b" stops
            // after a, while "1e-5" and "2.e-3" stay whole because a digit or a point stands
            // before the e. "e-5" is cut after e, since there the e is the start of the token. A
            // sign at the very start stays with its token.
            if ((c == '+' || c == '-') && p > start) {
                char prev = p[-1];
                bool exponentSign = (prev == 'e' || prev == 'E') && p - 1 > start &&
                                    (isDigit(p[-2]) || p[-2] == '.');
                if (!exponentSign && (isDigit(prev) || isAlphaByte(prev))) break;
            }
            ++p;
        }
        // Without this step a token such as "*" would be empty and the cursor would not move, so a
        // loop over the tokens would never get past it.
        if (p == start && *p) ++p;  // a lone operator character is a token of its own
        end = p;
    }
    *tokenStart = start;
    *tokenEnd = end;
    *line = skipAfterToken(p, gobble);
}

}  // namespace

void INPgetUTok(const char** line, char** token, int gobble) {
    const char *start, *end;
    UTokSpan(line, &start, &end, gobble);
    *token = heapCopy(start, end);
}

void INPgetUTok(char** line, char** token, int gobble) {
    const char* p = *line;
    INPgetUTok(&p, token, gobble);
    *line = const_cast<char*>(p);
}

// Differs from INPgetTok in that quotes delimit the text, which lets a file name hold blanks, and
// in that enclosing square brackets are kept.
void INPgetStr(const char** line, char** token, int gobble) {
    const char* p = *line;
    while (*p == ' ' || *p == '\t' || *p == '(' || *p == ')' || *p == ',' || *p == '=') ++p;
    if (*p == '"' || *p == '\'') {
        char quote = *p;
        const char* start = ++p;
        while (*p && *p != quote) ++p;
        // start - 1 is the opening quote, so the message shows the text from there on. When fatal
        // returns, the rest of the text becomes the token.
        if (!*p) fatal(std::string("Unterminated quoted string in ") + (start - 1) + "\n");
        *token = heapCopy(start, p);
        // With no closing quote p already stands on the terminator, and a step further would leave
        // the text.
        if (*p) ++p;
        *line = skipAfterToken(p, gobble);
        return;
    }
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '(' && *p != ')' && *p != ',' && *p != '=') ++p;
    *token = heapCopy(start, p);
    *line = skipAfterToken(p, gobble);
}

void INPgetStr(char** line, char** token, int gobble) {
    const char* p = *line;
    INPgetStr(&p, token, gobble);
    *line = const_cast<char*>(p);
}

// Hands back the opening quote that has no partner, or null. Inside a quoted stretch the other
// kind of quote is plain text, so "it's" in double quotes counts as closed. A null text gives
// null.
const char* INPunclosedQuote(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        if (*p != '"' && *p != '\'') continue;
        const char* close = std::strchr(p + 1, *p);
        if (!close) return p;
        p = close;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Numbers

void GobbleText(const char** pos, Real* mantissa, bool fractionAllowed, int* fractionDigits) {
    const char* p = *pos;
    // Digits after a scale letter are decimals. For 3k4 the mantissa 3 becomes 34 and one fraction
    // digit is reported, which the caller takes off the exponent. Without a mantissa or without
    // permission the digits are left unread.
    if (fractionAllowed && Use3k4Notation && isDigit(*p) && mantissa) {
        int digits = 0;
        while (isDigit(*p)) {
            *mantissa = *mantissa * Real(10.0) + Real(*p - '0');
            ++digits;
            ++p;
        }
        if (fractionDigits) *fractionDigits += digits;
    }
    while (isAlphaByte(*p) || *p == '%') ++p;
    *pos = p;
}

namespace {

// Reads a number at p; on success *end is after the number and its suffix letters.
Real parseNumber(const char* p, int* error, const char** end) {
    *error = 0;
    *end = p;
    Real sign = 1.0;
    // Up to two plus signs and then one minus are taken, so "++5" and "+-5" are numbers and "-+5"
    // is not. INPevaluate repeats this rule to place the line after an error, so the two must
    // change together.
    for (int i = 0; i < 2 && *p == '+'; ++i) ++p;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    const char* afterSign = p;
    if (!isDigit(*p) && *p != '.') {
        *error = 1;
        *end = afterSign;
        return 0.0;
    }
    Real mantissa = 0.0;
    int exponent = 0;
    while (isDigit(*p)) mantissa = mantissa * Real(10.0) + Real(*p++ - '0');
    if (*p == ':') {  // a time of day or a node list, not a number
        *error = 1;
        return 0.0;
    }
    bool sawDot = false;
    if (*p == '.') {
        sawDot = true;
        ++p;
        if (*p == '\0') {
            *end = p;
            return sign * mantissa;
        }
        // Decimals join the mantissa as whole digits and the exponent counts them: 4.7 becomes 47
        // with exponent -1. The power of ten is then applied once, in scale.
        while (isDigit(*p)) {
            mantissa = mantissa * Real(10.0) + Real(*p++ - '0');
            --exponent;
        }
    }
    // A d marks an exponent just as e does. The digits after it may be missing, in which case the
    // exponent stays as it was.
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        ++p;
        if (*p == '+') ++p;
        int esign = 1;
        if (*p == '-') {
            esign = -1;
            ++p;
        }
        int e = 0;
        while (isDigit(*p)) {
            // Growth stops once e has reached 100000, so e stays below a million and cannot
            // overflow. Further digits are still consumed, so they are not taken for a suffix.
            if (e < 100000) e = e * 10 + (*p - '0');
            ++p;
        }
        exponent += esign * e;
    }
    const char* suffix = p;
    unsigned char c = (unsigned char)lower(*p);
    // One scale letter at most is taken here; letters after it are unit text for GobbleText to
    // skip. Case does not count, so 1F is 1e-15 and 1M is 1e-3. A letter without a case leaves the
    // value alone: 5V is 5.
    switch (c) {
    case 'f': exponent -= 15; ++p; break;
    case 'p': exponent -= 12; ++p; break;
    case 'n': exponent -= 9; ++p; break;
    case 'u':
    case 0xB5: exponent -= 6; ++p; break;
    case 'k': exponent += 3; ++p; break;
    case 'g': exponent += 9; ++p; break;
    case 't': exponent += 12; ++p; break;
    case '%': exponent -= 2; ++p; break;
    // Leaves the exponent alone but counts as a suffix, so it can stand for the decimal point:
    // with Use3k4Notation on, 4r7 becomes 47 with exponent -1, that is 4.7.
    case 'r': ++p; break;
    case 0xC2:
        // The micro sign written in UTF-8.
        if ((unsigned char)p[1] == 0xB5) {
            exponent -= 6;
            p += 2;
        }
        break;
    case 'm':
        // The three-letter words must be tested before the plain m, or 1meg would read as 1e-3. A
        // mil is 25.4e-6, so 10mil gives 254 with exponent -6, or 2.54e-4. Testing p[1] and p[2]
        // first stops the comparison at the end of the text.
        if (p[1] && p[2] && lower(p[1]) == 'e' && lower(p[2]) == 'g') {
            exponent += 6;
            p += 3;
        } else if (p[1] && p[2] && lower(p[1]) == 'i' && lower(p[2]) == 'l') {
            mantissa *= Real(25.4);
            exponent -= 6;
            p += 3;
        } else {
            exponent -= 3;
            ++p;
        }
        break;
    default: break;
    }
    int fraction = 0;
    if (p == suffix && (isAlphaByte(*p) || *p == '%') && isDigit(p[1]) && !sawDot && Use3k4Notation) {
        ++p;  // any letter serves as the decimal point: 1x5 reads as 1.5
    }
    // Digits may follow only when a letter was consumed and no point was seen. In 3k4 the k gives
    // exponent 3, the 4 makes the mantissa 34 and takes one off the exponent, so 34 times 100 is
    // 3400. In 10pF this call just skips the F.
    GobbleText(&p, &mantissa, !sawDot && p != suffix, &fraction);
    exponent -= fraction;
    *end = p;
    return sign * scale(mantissa, exponent);
}

}  // namespace

// With gobble the token is cut out first and the line moves past the whole of it, separators
// included: "5V, 3" gives 5 and leaves the line at the 3. Without gobble the line stops right
// after the number and its suffix. The error flag is 1 when no number was found, and error may be
// null.
Real INPevaluate(const char** line, int* error, int gobble) {
    int dummy;
    if (!error) error = &dummy;
    if (gobble) {
        const char* p = *line;
        const char *start, *stop;
        UTokSpan(&p, &start, &stop, 1);
        // The token as a string of its own: on the stack when it is short.
        char small[64];
        const size_t n = size_t(stop - start);
        // Tokens of up to 63 bytes fit on the stack with their terminator. A longer one is on the
        // heap and must be freed before the error return below.
        char* token = n < sizeof small ? small : static_cast<char*>(tmalloc(n + 1));
        std::memcpy(token, start, n);
        token[n] = '\0';
        const char* end;
        Real v = parseNumber(token, error, &end);
        if (token != small) std::free(token);
        if (*error) return 0.0;  // the line stays at the token
        *line = p;
        return v;
    }
    const char* end;
    Real v = parseNumber(*line, error, &end);
    if (*error) {
        // A ':' leaves the line at the start of the text; no digit leaves it after the signs.
        const char* p = *line;
        for (int i = 0; i < 2 && *p == '+'; ++i) ++p;
        if (*p == '-') ++p;
        if (isDigit(*p) || *p == '.') return 0.0;
        *line = p;
        return 0.0;
    }
    *line = end;
    return v;
}

Real INPevaluate(char** line, int* error, int gobble) {
    const char* p = *line;
    Real v = INPevaluate(&p, error, gobble);
    *line = const_cast<char*>(p);
    return v;
}

// ---------------------------------------------------------------------------------------
// PWL value files

namespace {

// The open PWL value file: its whole text and the read position. One at a time.
char* PWLFileBuffer = nullptr;
// Points into PWLFileBuffer, so the two are set and cleared together; a non-null buffer implies a
// valid position.
const char* PWLFilePos = nullptr;

// Line ends count as separators here because numbers in a file may go on over several lines.
bool isPWLSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' || c == ',' ||
           c == '=' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The next number of the open file, or error 1 when the file is used up (it is then closed).
Real readFromFile(int* error, signed char* leadByPlus) {
    const char* p = PWLFilePos;
    while (isPWLSeparator(*p)) ++p;
    // The sign must be noted before the number is read, since parseNumber skips it without a
    // trace.
    bool plus = *p == '+';
    const char* end;
    Real v = parseNumber(p, error, &end);
    // Text that is not a number ends the file just as its last byte does; what follows it is not
    // read. Closing the file here is what lets INPevaluateFILE return to the card.
    if (*error || !*p) {
        *error = 1;
        INPclosePWLfile();
        return 0.0;
    }
    PWLFilePos = end;
    if (leadByPlus) *leadByPlus = plus ? 1 : 0;
    return v;
}

// Opens the value file named after "file"; false when it could not be read.
bool openPWLfile(const char** line) {
    // The caller's line moves only once a name has been read; a missing name leaves it where it
    // was.
    const char* p = *line;
    char* name = nullptr;
    INPgetStr(&p, &name, 1);
    if (!*name) {
        std::free(name);
        fatal("Expected file name after \"file\" keyword in PWL\n");
        return false;
    }
    *line = p;
    // Variables are expanded before the test, so that $HOME/x.pwl counts as absolute.
    const char* expanded = evalEnvironment(name);
    std::string path = expanded ? expanded : name;
    // A path that starts with neither '/' nor '~' is taken relative to the netlist's directory:
    // "./x.pwl" with the directory /d becomes /d/x.pwl. When TheNetlistDir is null or empty the
    // path is used as it is.
    if (!(path[0] == '/' || path[0] == '~')) {
        std::string dir = TheNetlistDir ? TheNetlistDir : "";
        if (!dir.empty()) {
            if (dir.back() != '/') dir += '/';
            std::string n = path;
            if (n.compare(0, 2, "./") == 0) n.erase(0, 2);
            path = dir + n;
        }
    }
    bool notRegular = false;
    // A path of 1024 bytes or more is not tried and ends in the "Could not open" message.
    FILE* f = path.size() < 1024 ? efopenRegular(path.c_str(), "rb", &notRegular) : nullptr;
    if (!f) {
        std::string msg = notRegular ? std::string("The PWL file \"") + name +
                                           "\" is not a regular file\n"
                                     : std::string("Could not open file \"") + name +
                                           "\" in PWL\n";
        // The message holds a copy of the name, so the name can go before fatal, which may not
        // return.
        std::free(name);
        fatal(msg);
        return false;
    }
    std::free(name);
    char* text = ReadEntireFile(f);
    std::fclose(f);
    if (!text) return false;
    ConvertWhiteSpice(text);
    // A buffer still held must be freed before its pointer is overwritten.
    INPclosePWLfile();
    PWLFileBuffer = text;
    PWLFilePos = text;
    return true;
}

}  // namespace

// Harmless when no file is open, as free accepts null. The list reader relies on this and calls it
// before and after each list.
void INPclosePWLfile() {
    std::free(PWLFileBuffer);
    PWLFileBuffer = nullptr;
    PWLFilePos = nullptr;
}

// Looks past the separators for a plus, the mark of a time relative to the one before. It must be
// asked before INPevaluate runs, because the token reader drops the plus.
bool IsLeadByPlus(const char* text) {
    while (*text && (*text == ' ' || *text == '\t' || *text == '(' || *text == ')' || *text == ',' ||
                     *text == '=' || *text == '[' || *text == ']' || *text == '{' || *text == '}'))
        ++text;
    return *text == '+';
}

// Reads from the file's current position, which must be its start. The caller frees the text and
// closes the file. An empty file gives an empty string; null comes only from a failed fstat.
char* ReadEntireFile(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) {
        fatal("Trouble stat()'ing PWL file\n");
        return nullptr;
    }
    size_t size = st.st_size > 0 ? size_t(st.st_size) : 0;
    char* text = (char*)tmalloc(size + 1);
    // The terminator goes after the bytes actually read, so a short read still leaves a proper
    // string.
    size_t got = size ? std::fread(text, 1, size, file) : 0;
    text[got] = '\0';
    return text;
}

void ConvertWhiteSpice(char* text) {
    for (; *text; ++text)
        if (*text == '\t' || *text == '\n' || *text == '\r') *text = ' ';
}

// The error is 0 for a number, 1 when there is none, and 2 after a file that could not be opened
// or read. An open file goes first; once it is used up, reading falls through to the card's text
// after the file name, so numbers may follow a file in the same list.
Real INPevaluateFILE(const char** line, int* error, signed char* leadByPlus) {
    int dummy;
    if (!error) error = &dummy;
    if (leadByPlus) *leadByPlus = 0;
    if (PWLFileBuffer) {
        Real v = readFromFile(error, leadByPlus);
        if (!*error) return v;
    }
    bool plus = IsLeadByPlus(*line);
    const char* probe = *line;
    Real v = INPevaluate(&probe, error, 1);
    if (!*error) {
        *line = probe;
        if (leadByPlus) *leadByPlus = plus ? 1 : 0;
        return v;
    }
    // Not a number: "file" opens a value file; any other word is left on the line.
    const char* p = *line;
    char* word = nullptr;
    INPgetTok(&p, &word, 1);
    bool isFile = cieqText(word, "file");
    std::free(word);
    *error = 1;
    if (!isFile) return 0.0;
    if (!openPWLfile(&p)) {
        *error = 2;  // a fatal error of the card (reported already)
        return 0.0;
    }
    *line = p;
    // The line already stands after the file name, so this second pass takes the first number from
    // the new file and does not open it again. If the file holds no number, it is closed and the
    // card's text goes on.
    return INPevaluateFILE(line, error, leadByPlus);
}

// ---------------------------------------------------------------------------------------
// PWL lists

char* ExpandingPWLstatusBar() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", "Expanding repeating PWL()");
    return StatusBuffer;
}

// Compacts in place; out never passes i, so no point is overwritten before it is read. Only
// neighbours with exactly equal times are merged: (0,1) (1,2) (1,3) becomes (0,1) (1,3) and the
// count drops from 6 to 4. The caller cuts its storage to the new count.
void ClearDuplicateTimes(Real* list, int* count) {
    int n = *count / 2;
    int out = 0;
    for (int i = 0; i < n; ++i) {
        if (out > 0 && list[2 * (out - 1)] == list[2 * i]) --out;  // the later point wins
        list[2 * out] = list[2 * i];
        list[2 * out + 1] = list[2 * i + 1];
        ++out;
    }
    if (*count % 2) {  // an unpaired time at the end stays where it was
        list[2 * out] = list[2 * n];
        *count = 2 * out + 1;
    } else {
        *count = 2 * out;
    }
}

// The time at which block k begins: that of the last point before it, as times inside a block
// count from the block's own start. With 0 0 1 5 before the block, start is 4 and list[2] gives 1.
Real FindTstart(const Real* list, const sRepeat* blocks, int k) {
    int start = blocks[k].start;
    if (start < 2) return 0.0;
    // When the enclosing block starts at the same number, it adds this offset itself on closing;
    // adding it here too would shift the points twice.
    if (k > 0 && blocks[k - 1].start == start) return 0.0;
    return list[start - 2];
}

namespace {

// The difference is relative to the size of the numbers. The exact test comes first because two
// zeros would give 0/0.
bool nearlyEqual(Real a, Real b) {
    if (a == b) return true;
    return std::fabs(a - b) / (std::fabs(a) + std::fabs(b)) < Real(1e-14);
}

// Reads a PWL list; false after a fatal error (when no run is armed to unwind).
bool readPWL(const char** line, std::vector<Real>& list) {
    Real timeScale = 1.0;
    Real valueScale = 1.0;
    std::vector<sRepeat> blocks;
    std::vector<int64_t> dropped;  // numbers dropped inside each open block of count 0
    int zeroBlocks = 0;            // open blocks repeated 0 times: their numbers are dropped
    bool leading = true;           // before the first number
    bool absoluteNext = true;      // the next number is never relative
    int64_t seen = 0;              // numbers read, kept or dropped: even ones are times

    for (;;) {
        signed char plus = 0;
        int error = 0;
        const char* before = *line;
        Real v = INPevaluateFILE(line, &error, &plus);
        if (error == 2) return false;
        if (!error) {
            bool isTime = seen % 2 == 0;
            ++seen;
            leading = false;
            // Dropped numbers are still counted, so that endrepeat can find an incomplete pair in
            // a block that is repeated 0 times.
            if (zeroBlocks > 0) {
                ++dropped.back();
                absoluteNext = false;
                continue;
            }
            // A plus makes a time relative to the last kept one. In "0 0 +1m 5 +1m 0" the times
            // become 0, 1m and 2m. The first number of a list has nothing before it and is taken
            // as it stands.
            if (isTime && plus && !absoluteNext) {
                size_t n = list.size();
                v += n >= 2 ? list[n - 2] : Real(0.0);
            }
            absoluteNext = false;
            if ((int64_t)list.size() >= kMaxPWLNumbers) {
                fatal("PWL list has more than " + std::to_string(kMaxPWLNumbers) + " numbers");
                return false;
            }
            list.push_back(v);
            continue;
        }
        const char* p = *line;
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '=' || *p == '(' || *p == ')') ++p;
        if (!*p) break;
        char* word = nullptr;
        INPgetTok(&p, &word, 1);
        std::string tok = word;
        std::free(word);
        for (char& c : tok) c = lower(c);

        // Scale factors are accepted only before the first number or repeat. leading stays true
        // after one, so both can be given, in either order.
        if (leading && (tok == "time_scale_factor" || tok == "value_scale_factor")) {
            int err = 0;
            Real f = INPevaluate(&p, &err, 1);
            if (err || f == 0.0) {
                fatal(tok == "time_scale_factor" ? "Bad value of time_scale_factor"
                                                  : "Bad value of value_scale_factor");
                return false;
            }
            (tok == "time_scale_factor" ? timeScale : valueScale) = f;
            *line = p;
            absoluteNext = true;
            continue;
        }
        if (tok == "repeat") {
            char* what = nullptr;
            INPgetTok(&p, &what, 1);
            std::string w = what;
            std::free(what);
            for (char& c : w) c = lower(c);
            int count;
            if (w.empty()) {
                fatal("Expected \"for\" after PWL \"repeat\"");
                return false;
            } else if (w == "forever") {
                count = -1;
            } else if (w == "for") {
                int err = 0;
                Real n = INPevaluate(&p, &err, 1);
                // A negative count would read as "forever"; it is as malformed as a missing one.
                if (err || n < 0.0) {
                    fatal("Expected repeat count after \"for\" in PWL");
                    return false;
                }
                // The limit is tested before the cast because converting a value outside the range
                // of int is undefined. A fraction is cut off: 2.7 repeats twice, 0.5 not at all.
                count = n >= Real(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                       : (int)n;
            } else {
                fatal("Syntax problem parsing PWL.\nDidn't expect \"" + w + "\" after \"repeat for\"");
                return false;
            }
            if ((int)blocks.size() >= kMaxRepeatNesting) {
                fatal("PWL repeat blocks nested more than " + std::to_string(kMaxRepeatNesting) + " deep");
                return false;
            }
            // Records where the block's numbers begin. blocks and dropped are pushed and popped
            // together, one entry for each open block, and a count of -1 stays until endrepeat
            // works out the real number.
            blocks.push_back({(int32_t)list.size(), 0, count});
            dropped.push_back(0);
            if (count == 0) ++zeroBlocks;
            *line = p;
            leading = false;
            continue;
        }
        if (tok == "endrepeat") {
            if (blocks.empty()) {
                fatal("Syntax problem parsing PWL.\n\"endrepeat\" without a matching \"repeat\"");
                return false;
            }
            *line = p;
            int k = (int)blocks.size() - 1;
            sRepeat& b = blocks[k];
            b.end = (int32_t)list.size();
            int64_t size = b.end - b.start;
            if (b.count == 0) --zeroBlocks;
            // Kept and dropped numbers together must form whole pairs. As each inner block has
            // passed this test before it closes, its dropped count is even and need not be passed
            // on to the outer block.
            if ((size + dropped.back()) % 2) {
                fatal("Syntax error in PWL repeat data.  incomplete (time,value) pairs");
                return false;
            }
            if (size > 0) {
                // The earlier status function is put back on each way out of this part, and before
                // fatal is called, since fatal may not return.
                StatusFunction saved = InstallStatusBar(ExpandingPWLstatusBar);
                Real tstart = FindTstart(list.data(), blocks.data(), k);
                // The last time in the block is its period, measured from the block's start.
                Real period = list[b.end - 2];
                int64_t count = b.count;
                if (count < 0) {
                    // The list is still unscaled here, so the period is scaled before it is
                    // compared with Forever. The negated test refuses a NaN as well as zero and
                    // negative spans.
                    Real span = timeScale * period;
                    if (!(span > 0.0)) {
                        InstallStatusBar(saved);
                        fatal("PWL \"repeat forever\" needs a block whose last time is above 0");
                        return false;
                    }
                    // Enough copies to reach Forever: if that were 10 and the span 3, 3.33 + 1.001
                    // gives 4 copies, ending at 12. The limit is applied before the cast to an
                    // integer.
                    Real copies = Forever / span + Real(1.001);
                    count = copies >= Real(kMaxPWLNumbers) ? kMaxPWLNumbers : (int64_t)copies;
                }
                // One copy is already in the list, so count - 1 more are added. The test comes
                // before the first push, so a refused block adds nothing.
                if (count > 1 && (int64_t)list.size() + (count - 1) * size > kMaxPWLNumbers) {
                    InstallStatusBar(saved);
                    fatal("PWL repeat would make more than " + std::to_string(kMaxPWLNumbers) +
                          " numbers");
                    return false;
                }
                // With times 0, 1, 2 repeated twice from tstart 10, the second copy has offset 10
                // + 1 * 2 and gives 12, 13, 14. A point whose time nearly equals the last one in
                // the list is skipped, so copies that start at 0 meet in a single point.
                for (int64_t copy = 2; copy <= count; ++copy) {
                    Real offset = tstart + Real(copy - 1) * period;
                    for (int32_t i = b.start; i < b.end; i += 2) {
                        Real t = list[i] + offset;
                        if (!list.empty() && list.size() >= 2 && nearlyEqual(t, list[list.size() - 2]))
                            continue;
                        list.push_back(t);
                        list.push_back(list[i + 1]);
                    }
                }
                // The first copy is shifted last, since the loop above builds the others from its
                // unshifted times; doing it sooner would add tstart to them twice. In the example
                // it becomes 10, 11, 12, and ClearDuplicateTimes then merges the two points at 12,
                // keeping the later one.
                for (int32_t i = b.start; i < b.end; i += 2) list[i] += tstart;
                int n = (int)list.size();
                ClearDuplicateTimes(list.data(), &n);
                list.resize(n);
                InstallStatusBar(saved);
            }
            blocks.pop_back();
            dropped.pop_back();
            continue;
        }
        if (leading) {  // other words before the first number are skipped
            *line = p;
            absoluteNext = true;
            continue;
        }
        *line = before;  // any other word ends the list
        break;
    }
    // Scaling waits until relative times and repeats are resolved, so each number is scaled
    // exactly once. Even places hold times, odd ones values.
    if (timeScale != 1.0)
        for (size_t i = 0; i < list.size(); i += 2) list[i] *= timeScale;
    if (valueScale != 1.0)
        for (size_t i = 1; i < list.size(); i += 2) list[i] *= valueScale;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Values by data type

int32_t INPtruncatedInteger(Real v) {
    // Cuts towards zero and clamps: 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647. A NaN
    // fails both comparisons and must be caught before the cast, which is undefined for it.
    if (v >= Real(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= Real(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(v == v)) return 0;
    return int32_t(v);
}

// Both bounds are strict, so -2147483648 itself is refused while 2147483647.9 passes and is cut to
// 2147483647. A NaN fails the comparisons and counts as out of range.
bool INPdeviceIntegerInRange(Real v) {
    // The truncation of anything above -2147483648 and below 2147483648 is within the range.
    return v > -2147483648.0 && v < 2147483648.0;
}

// The first snprintf only measures the text and the second writes it. The value is passed as a
// double because %.15g expects one, whatever the width of Real. The caller frees the message.
char* INPintegerRangeMessage(const char* keyword, Real v) {
    const char* format =
        "parameter \"%s\" = %.15g is out of the range of an integer (-2147483647 to 2147483647) "
        "-- ignored";
    const int n = std::snprintf(nullptr, 0, format, keyword, double(v));
    char* text = static_cast<char*>(tmalloc(size_t(n) + 1));
    std::snprintf(text, size_t(n) + 1, format, keyword, double(v));
    return text;
}

// Refuses NaN, infinities and magnitudes from kInfiniteDeckValue upwards, that value itself
// included.
bool INPdeviceRealFinite(Real v) {
    // Compared as a double: the extended build reads the card's 1e+308 a little below the
    // double nearest to it.
    return std::isfinite(double(v)) && std::fabs(double(v)) < kInfiniteDeckValue;
}

char* INPdeviceValueMessage(const char* keyword, int type, Real v) {
    if (type == IF_INTEGER)
        return INPintegerRangeMessage(keyword, v);
    // A refused value may still be a finite number as large as kInfiniteDeckValue. It stands for
    // an infinite result, so the message shows it as inf or -inf by its sign.
    const char* shown = std::isnan(v) ? "nan" : v < 0.0 ? "-inf" : "inf";
    const char* format = "parameter \"%s\" = %s is not a finite number -- ignored";
    const int n = std::snprintf(nullptr, 0, format, keyword, shown);
    char* text = static_cast<char*>(tmalloc(size_t(n) + 1));
    std::snprintf(text, size_t(n) + 1, format, keyword, shown);
    return text;
}

// Null with *outOfRange written means a number was read and refused, and the line has already
// moved past it. *outOfRange is untouched otherwise, so a caller can tell this from the null
// results of INPgetValue by presetting it. The value returned is static and lasts until the next
// call.
uIFvalue* INPgetDeviceValue(sCKTcircuit* ckt, const char** line, int type, sINPtables* tab,
                            const char* context, Real* outOfRange) {
    if (type != IF_INTEGER && type != IF_REAL) return INPgetValue(ckt, line, type, tab, context);
    static uIFvalue value;
    int error = 0;
    const Real v = INPevaluate(line, &error, 1);
    if (type == IF_REAL) {
        // A number that overflowed, or a brace expression's infinite result (written on the
        // card as +-1e308), would reach the device as a value no model can use.
        if (!INPdeviceRealFinite(v)) {
            *outOfRange = v;
            return nullptr;
        }
        value.rValue = v;
        return &value;
    }
    // INPgetValue clamps such a number; here it is refused so that the caller can report it. The
    // test also keeps the cast below within its defined range.
    if (!INPdeviceIntegerInRange(v)) {
        *outOfRange = v;
        return nullptr;
    }
    value.iValue = int32_t(v);
    return &value;
}

// The result is one static record that the next call overwrites, so the caller must take what it
// needs first. Null means a tree that was not built, a failed PWL list or a type not handled here.
uIFvalue* INPgetValue(sCKTcircuit* ckt, const char** line, int type, sINPtables* tab,
                      const char* context) {
    static uIFvalue value;
    int error = 0;
    switch (type) {
    // Nothing is read from the line: naming the flag is what sets it.
    case IF_FLAG:
        value.iValue = 1;
        return &value;
    case IF_INTEGER:
        value.iValue = INPtruncatedInteger(INPevaluate(line, &error, 1));
        return &value;
    case IF_REAL:
        value.rValue = INPevaluate(line, &error, 1);
        return &value;
    case IF_NODE: {
        char* name = nullptr;
        INPgetTok(line, &name, 1);
        sCKTnode* node = nullptr;
        // The name is not freed here, because the node table takes it over or replaces it with its
        // stored copy. Passing internal as 1 means this reference alone does not take
        // NODE_INTERNAL from the node.
        INPtermInsert(ckt, &name, tab, &node, 1);
        value.nValue = node;
        return &value;
    }
    case IF_STRING: {
        char* text = nullptr;
        INPgetStr(line, &text, 1);
        // This is a heap copy made for the caller, unlike the interned name handed out for
        // IF_INSTANCE, which must not be freed by its user.
        value.sValue = text;
        return &value;
    }
    case IF_INSTANCE: {
        char* name = nullptr;
        INPgetTok(line, &name, 1);
        INPinsert(&name, tab);
        value.sValue = name;
        return &value;
    }
    case IF_PARSETREE:
    case IF_PARSETREE2:
    case IF_CPLXTREE: {
        sINPparseTree* tree = nullptr;
        INPgetTree(line, &tree, ckt, tab, context, type == IF_CPLXTREE ? 1 : 0);
        if (!tree) return nullptr;
        value.tValue = tree;
        return &value;
    }
    case IF_INTVEC:
    case IF_REALVEC: {
        std::vector<Real> numbers;
        for (;;) {
            Real v = INPevaluate(line, &error, 1);
            // The first word that is not a number ends the vector and stays on the line, as
            // INPevaluate with gobble does not move on an error.
            if (error) break;
            numbers.push_back(v);
        }
        value.v.numValue = (int32_t)numbers.size();
        if (type == IF_INTVEC) {
            // Room for one element is taken even when the vector is empty; numValue, not the
            // pointer, tells that there are no numbers. The array is separate from the static
            // record and lasts beyond the next call.
            int32_t* vec = (int32_t*)tmalloc(sizeof(int32_t) * (numbers.size() ? numbers.size() : 1));
            for (size_t i = 0; i < numbers.size(); ++i) vec[i] = INPtruncatedInteger(numbers[i]);
            value.v.vec.iVec = vec;
        } else {
            Real* vec = (Real*)tmalloc(sizeof(Real) * (numbers.size() ? numbers.size() : 1));
            for (size_t i = 0; i < numbers.size(); ++i) vec[i] = numbers[i];
            value.v.vec.rVec = vec;
        }
        return &value;
    }
    case IF_PWLLIST: {
        std::vector<Real> list;
        // A file left open by a list that was abandoned midway would otherwise feed its remaining
        // numbers into this one.
        INPclosePWLfile();
        bool ok = readPWL(line, list);
        INPclosePWLfile();
        if (!ok) return nullptr;
        // The numbers move to a heap array of their own because the vector ends with this block.
        // numValue counts single numbers, two for each point.
        Real* vec = (Real*)tmalloc(sizeof(Real) * (list.size() ? list.size() : 1));
        for (size_t i = 0; i < list.size(); ++i) vec[i] = list[i];
        value.v.numValue = (int32_t)list.size();
        value.v.vec.rVec = vec;
        return &value;
    }
    default:
        return nullptr;
    }
}

uIFvalue* INPgetValue(sCKTcircuit* ckt, char** line, int type, sINPtables* tab,
                      const char* context) {
    const char* p = *line;
    uIFvalue* v = INPgetValue(ckt, &p, type, tab, context);
    *line = const_cast<char*>(p);
    return v;
}

}  // namespace SPICE_NS
