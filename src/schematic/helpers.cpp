/*
 * Small text and number helpers that work on plain C strings and keep no state of their own. The
 * natural-order comparison walks two names together and compares whole numbers wherever digits
 * meet, while the other functions classify, measure or round a single value.
 */
#include "schematic/helpers.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "foundation/miscutil.h"

int32_t Round(double x) {
    return x >= 0 ? int32_t(x + 0.5) : int32_t(x - 0.5);
}

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// Reads the decimal number at p (saturating).
unsigned long long ReadNumber(const char* p) {
    unsigned long long n = 0;
    // Once n reaches 10^17 further digits are skipped but still consumed, so long digit runs
    // cannot overflow.
    for (; Digit(*p); ++p) n = n < 100000000000000000ULL ? n * 10 + unsigned(*p - '0') : n;
    return n;
}

int Compare(unsigned long long a, unsigned long long b) { return a < b ? -1 : a > b ? 1 : 0; }

int Sign(int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

}  // namespace

int astricmp(const void* pa, const void* pb) {
    const char* a = *static_cast<const char* const*>(pa);
    const char* b = *static_cast<const char* const*>(pb);
    if (!a) a = "";
    if (!b) b = "";
    while (*a && *b) {
        if (Lower(*a) == Lower(*b)) {
            if (Digit(*a) && Digit(*b)) {
                // Comparing at the first shared digit settles R10 against R12 as 10 < 12. Equal
                // values, as in R01 and R1, fall through to the character comparison.
                const int c = Compare(ReadNumber(a), ReadNumber(b));
                if (c) return c;
            }
            ++a;
            ++b;
            continue;
        }
        if (Digit(*a) && Digit(*b)) {
            const int c = Compare(ReadNumber(a), ReadNumber(b));
            if (c) return c;
        }
        return Sign(strcasecmp(a, b));
    }
    return Sign(strcasecmp(a, b));
}

bool MightBeQZname(const char* name, char* out) {
    if (!name) return false;
    auto fourDigits = [](const char* p) {
        // The && chain stops at the terminator, so a short name is never read past its end.
        return Digit(p[0]) && Digit(p[1]) && Digit(p[2]) && Digit(p[3]);
    };
    size_t prefixLen = 0;
    if (ciprefix("QZ", name)) prefixLen = 2;
    else if (ciprefix("KXR", name) || ciprefix("KXM", name)) prefixLen = 3;
    if (prefixLen) {
        if (!fourDigits(name + prefixLen)) return false;
        // Only the four digits are kept here, whereas the unprefixed form below copies the whole
        // name, suffix included.
        std::memcpy(out, name + prefixLen, 4);
        out[4] = 0;
        return true;
    }
    if (fourDigits(name) && (name[4] == 0 || name[4] == '-')) {
        std::strcpy(out, name);
        return true;
    }
    return false;
}

bool IsValidAttributeValue(const char* text) {
    if (!text || !*text || *text == '*' || *text == ';') return false;
    return !(text[0] == '(' && text[1] == '*');
}

int PrtStrLen(const char* text) { return text ? int(std::strlen(text)) + 1 : 6; }
