/*
 * Reads integers, words and escaped names from text through a cursor p that moves past what was
 * consumed. ReadInt works on its own copy of the cursor, so a failed read leaves p where it was,
 * which ParseInt builds on.
 */
#include "schematic/parse.h"

#include <cstring>

bool ReadInt(const char*& p, int32_t& value) {
    const char* q = p;
    while (IsBlankOrWhite(*q)) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!(*q >= '0' && *q <= '9')) return false;
    int64_t v = 0;
    // Digits past the limit are consumed but not added, so v cannot overflow: 700000000 stops at
    // 70000000 and is then cut to 67108864.
    for (; *q >= '0' && *q <= '9'; ++q)
        if (v <= kMaxCoordinate) v = v * 10 + (*q - '0');
    if (v > kMaxCoordinate) v = kMaxCoordinate;
    value = int32_t(negative ? -v : v);
    p = q;
    return true;
}

bool ParseInt(const char* text, int32_t& value) {
    const char* p = text;
    if (!ReadInt(p, value)) return false;
    while (IsBlankOrWhite(*p)) ++p;
    return *p == 0;
}

bool ReadWord(const char*& p, char* out, size_t size) {
    while (IsBlankOrWhite(*p)) ++p;
    if (!*p) {
        if (size) out[0] = 0;
        return false;
    }
    size_t n = 0;
    while (*p && !IsBlankOrWhite(*p)) {
        // An overlong word is cut, yet p still moves past its end.
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
    return true;
}

void SkipWord(const char*& p) {
    while (IsBlankOrWhite(*p)) ++p;
    while (*p && !IsBlankOrWhite(*p)) ++p;
}

void ReadEscapedName(const char*& p, char* out, size_t size) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t') {
        char c = *p++;
        // The escaped character is taken here, before the loop can see it as a terminator; other
        // backslashes stay literal.
        if (c == '\\' && (*p == ' ' || *p == '\\')) c = *p++;
        if (n + 1 < size) out[n++] = c;
    }
    out[n] = 0;
}

void TrimBlanks(std::string& s) {
    size_t a = 0;
    while (a < s.size() && IsBlankOrWhite(s[a])) ++a;
    size_t b = s.size();
    while (b > a && IsBlankOrWhite(s[b - 1])) --b;
    s = s.substr(a, b - a);
}
