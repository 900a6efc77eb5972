/*
 * Reads numbers with scale suffixes, picks values out of attribute texts, and prints values with a
 * prefix and a unit. Both readers parse with StrtodC and share SuffixScale; only EngAtof treats a
 * suffix letter as a decimal point. EngineeringFormat rounds, chooses a prefix with PrefixFor,
 * multiplies by PrefixScale, prints, and appends prefix and unit. The two global switches are read
 * at each call, so a change takes effect at once. The extractors return per-thread buffers that
 * the next call of the same function overwrites.
 */
#include "foundation/engineering.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"

bool Use3k4Notation = true;
bool NoGreekMus = false;

namespace {

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The multiplier of the suffix at *pos. caseSensitive: 'M' is mega. moveOverWords: for "mil"
// and "meg" the position moves to the suffix's last letter.
double SuffixScale(const char*& pos, bool caseSensitive, bool moveOverWords) {
    switch (*pos) {
        case 'f': case 'F': return 1e-15;
        case 'p': case 'P': return 1e-12;
        case 'n': case 'N': return 1e-9;
        case 'u': case 'U': case kMicroSign: return 1e-6;
        case 'k': case 'K': return 1e3;
        case 'g': case 'G': return 1e9;
        case 't': case 'T': return 1e12;
        case '%': return 0.01;
        case 'm': case 'M': {
            // The words are tested before the single letter, otherwise "mil" and "meg" would both
            // read as milli. They match in either case even when caseSensitive is set, so "2MEG"
            // is 2e6 for both readers.
            if (ciprefix("mil", pos)) {
                if (moveOverWords) pos += 2;
                return 25.4e-6;
            }
            if (ciprefix("meg", pos)) {
                if (moveOverWords) pos += 2;
                return 1e6;
            }
            return caseSensitive && *pos == 'M' ? 1e6 : 1e-3;
        }
        default: return 1.0;
    }
}

}  // namespace

double EngAtof(const char* text) {
    if (!text) return 0.0;
    char* end;
    double number = StrtodC(text, &end);
    const char* pos = end;
    // No number was read, so a suffix alone, as in "k", gives 0.
    if (pos == text) return 0.0;
    double scale = SuffixScale(pos, false, true);
    // Any letter will do here, not only a scale suffix: "4R7" has scale 1 and gives 4.7. For
    // "2meg5" SuffixScale has moved pos to the 'g', so pos[1] is the 5 and the result is 2.5e6.
    if (Use3k4Notation && (IsAlpha(static_cast<unsigned char>(*pos)) || *pos == '%') &&
        IsDigit(pos[1])) {
        // The suffix letter stands for the decimal point: 4k7 is 4.7k. The fraction takes the
        // number's sign, so -4k7 is -4.7k.
        double place = 0.1;
        double fraction = 0.0;
        for (const char* d = pos + 1; IsDigit(*d); ++d) {
            fraction += (*d - '0') * place;
            place *= 0.1;
        }
        // signbit is used because a negative zero does not compare below 0: "-0k5" reads as -0.0,
        // takes off 0.5 and gives -500.
        number = std::signbit(number) ? number - fraction : number + fraction;
    }
    return number * scale;
}

double CaseEngAtof(const char* text) {
    if (!text) return 0.0;
    char* end;
    double number = StrtodC(text, &end);
    const char* pos = end;
    if (pos == text) return 0.0;
    return number * SuffixScale(pos, true, false);
}

// Twenty times the logarithm, so 10 gives 20 and invdb(20) gives 10 again. Zero gives minus
// infinity and a negative x gives NaN.
double db(double x) { return 20.0 * std::log10(x); }
double invdb(double x) { return std::pow(10.0, x * 0.05); }

bool tooDifferent(double a, double b) {
    double m = std::fmax(std::fabs(a), std::fabs(b));
    // Two zeros would otherwise divide 0 by 0. The test is relative: 1000 and 1000.01 differ by
    // 1e-5 of the larger and count as different, 1000 and 1000.0001 do not.
    if (m == 0.0) return false;
    return std::fabs(a - b) / m > 1e-6;
}

bool _isnan(double x) { return std::isnan(x); }

void ConvertGreekMus(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r;) {
        unsigned char a = static_cast<unsigned char>(r[0]);
        // At the last character this reads the terminator, which matches neither pair. The output
        // never grows, so the write position stays at or behind the read position.
        unsigned char b = static_cast<unsigned char>(r[1]);
        if ((a == 0xA6 && b == 0xCC) || (a == 0x83 && b == 0xCA)) {
            *w++ = kMicroSign;
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

const char* ExtractParam(const char* text, const char* key) {
    static thread_local DString result;
    if (!text || !key || !*text || !*key) return nullptr;
    size_t lk = strlen(key);
    const char* s = text;
    const char* at = nullptr;
    // A match inside a longer word is passed over and the search resumes one character later. With
    // key "rpar", the text "Crpar=3 rpar=a_b)" skips the first match and yields "a b".
    while ((s = stristr(s, key)) != nullptr) {
        bool startOk = s == text || IsWhite(s[-1]);
        char after = s[lk];
        bool endOk = after == '=' || IsWhite(after);
        if (startOk && endOk) {
            at = s;
            break;
        }
        s += 1;
    }
    if (!at) return nullptr;
    // A blank or '=' was required after the key, so this step cannot pass the terminator.
    const char* p = at + lk + 1;  // the blank or '=' after the key
    while (*p && (*p == '=' || IsWhite(*p))) ++p;
    // Setting an empty text allocates a buffer, and a key without a value returns "" rather than
    // null.
    result.Set("");
    for (; *p && !IsWhite(*p) && *p != ')'; ++p) result.Cat(*p == '_' ? ' ' : *p);
    return result.str();
}

const char* ExtractString(const char* text, const char* key) {
    static thread_local DString result;
    if (!text || !key || !*text || !*key) return nullptr;
    const char* p = stristr(text, key);
    if (!p) return nullptr;
    p += strlen(key);
    while (*p && (*p == '=' || IsWhite(*p))) ++p;
    // Only the first occurrence of the key is looked at. A missing closing quote lets the value
    // run to the end of the text.
    if (*p != '"') return nullptr;
    ++p;
    result.Set("");
    for (; *p && *p != '"'; ++p) result.Cat(*p);
    return result.str();
}

const char* ExtractString2(const char* text, const char* key) {
    static thread_local DString result;
    if (!text || !key || !*text || !*key) return nullptr;
    const char* p = stristr(text, key);
    if (!p) return nullptr;
    p += strlen(key);
    while (*p && (*p == '=' || *p == '"' || IsWhite(*p))) ++p;
    result.Set("");
    // A blank ends the value even inside quotes: key="two words" yields "two", where ExtractString
    // yields both words.
    for (; *p && *p != '"' && !IsWhite(*p); ++p) result.Cat(*p);
    return result.str();
}

namespace {

char MicroPrefix() { return NoGreekMus ? 'u' : kMicroSign; }

// The prefix for a magnitude m; NUL from 1e15 up and for NaN.
char PrefixFor(double m) {
    // Written as a negation so that NaN, for which each comparison is false, leaves here too. A
    // magnitude of 0 falls through to 'f'.
    if (!(m < 1e15)) return 0;
    if (m < 1e-12) return 'f';
    if (m < 1e-9) return 'p';
    if (m < 1e-6) return 'n';
    if (m < 1e-3) return MicroPrefix();
    if (m < 1.0) return 'm';
    if (m < 1e3) return ' ';
    if (m < 1e6) return 'K';
    if (m < 1e9) return 'M';
    if (m < 1e12) return 'G';
    return 'T';
}

// The factor that turns a value into its prefixed number, so the reciprocal of the prefix: 4700
// with 'K' is 4700 * 1e-3 = 4.7. Blank and NUL leave the value unscaled.
double PrefixScale(char p) {
    switch (p) {
        case 'f': return 1e15;
        case 'p': return 1e12;
        case 'n': return 1e9;
        case 'u': case kMicroSign: return 1e6;
        case 'm': return 1e3;
        case 'K': return 1e-3;
        case 'M': return 1e-6;
        case 'G': return 1e-9;
        case 'T': return 1e-12;
        default: return 1.0;
    }
}

// Appends the prefix (unless blank or NUL) and the unit (unless null or starting with a blank
// or NUL) to out, which holds len characters; the unit is cut to fit 63 characters.
void AppendPrefixAndUnit(char* out, size_t len, char prefix, const char* unit) {
    constexpr size_t kMax = kEngineeringFormatSize - 1;
    if (prefix && prefix != ' ' && len < kMax) out[len++] = prefix;
    if (unit && *unit && *unit != ' ')
        for (; *unit && len < kMax; ++unit) out[len++] = *unit;
    out[len] = 0;
}

// A number that prints as zero prints without a sign: "-0", "-0.00" lose their '-'.
void DropSignOfZero(char* number) {
    if (number[0] != '-') return;
    for (const char* p = number + 1; *p; p++)
        if (*p != '0' && *p != '.') return;
    // The length of the signed text equals the length of the rest plus its terminator.
    memmove(number, number + 1, strlen(number));
}

}  // namespace

char EngineeringMult(double a, double b) {
    // fmax ignores a single NaN, so it has to be caught beforehand.
    if (std::isnan(a) || std::isnan(b)) return 0;
    return PrefixFor(std::fmax(std::fabs(a), std::fabs(b)));
}

char* EngineeringFormat(double value, const char* unit, char* out, char prefix, int digits) {
    ScopedCNumericLocale cLocale;
    char format[32];
    if (digits < -1) {
        // Rounding comes before the prefix is chosen, as it can carry into the next decade. With
        // digits -3, four significant digits, 999.96 becomes 1000 and prints as "1K" instead of
        // "1000".
        int significant = 1 + (-digits < 15 ? -digits : 15);
        char rounded[64];
        snprintf(rounded, sizeof rounded, "%.*e", significant - 1, value);
        value = StrtodC(rounded, nullptr);
        strcpy(format, "%.8g");
    } else if (digits == -1) {
        strcpy(format, "%.8g");
    } else {
        snprintf(format, sizeof format, "%%.%df", digits);
    }

    // Printed into a scratch buffer first: a fixed-point format can be long.
    char number[400];
    // Zero has no magnitude to choose a prefix from, so only the caller's prefix is used. Negative
    // zero takes this path as well.
    if (value == 0.0) {
        int n = snprintf(number, sizeof number, format, value);
        if (n < 0 || n >= 21) snprintf(number, sizeof number, "%g", value);
        DropSignOfZero(number);
        strcpy(out, number);
        AppendPrefixAndUnit(out, strlen(out), prefix, unit);
        return out;
    }
    if (prefix == 0) {
        prefix = PrefixFor(std::fabs(value));
        // No prefix fits from 1e15 up or for NaN, so the value is printed unscaled with "%g"
        // whatever digits says: 2e15 gives "2e+15".
        if (prefix == 0) strcpy(format, "%g");
    }
    double scaled = value * PrefixScale(prefix);
    int n = snprintf(number, sizeof number, format, scaled);
    // A result of 21 or more characters is replaced by the short "%g" form, which keeps the copy
    // into out within its 64 bytes.
    if (n < 0 || n >= 21) snprintf(number, sizeof number, "%g", scaled);
    DropSignOfZero(number);
    strcpy(out, number);
    AppendPrefixAndUnit(out, strlen(out), prefix, unit);
    return out;
}

const char* UnitAbbreviation(const char* quantity) {
    if (!quantity) return "";
    if (cieq(quantity, "time")) return "s";
    if (cieq(quantity, "voltage")) return "V";
    if (cieq(quantity, "current")) return "A";
    if (cieq(quantity, "frequency")) return "Hz";
    // The literal is split because 'C' is a hexadecimal digit and would otherwise be taken into
    // the escape.
    if (cieq(quantity, "temperature")) return "\xB0" "C";
    return "";
}
