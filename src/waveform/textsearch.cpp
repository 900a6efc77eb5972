/*
 * Scans a text for brackets, words and the value behind a name. ParseStristr jumps over blocks in
 * braces with ClosingBrace2, FindToken keeps only its hits that stand between delimiters, and
 * ParseOutNamedParamter reads on from where FindToken stopped.
 */
#include "waveform/textsearch.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr char kBrackets[] = "{}()[]<>";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool IsControlSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

char* ClosingBrace2(const char* text) {
    // An empty text must stop here: strchr would match the NUL that ends kBrackets, and at[1]
    // would lie beyond the array.
    if (!text || !*text) return nullptr;
    const char* at = std::strchr(kBrackets, *text);
    if (!at) return nullptr;
    const char open = *text, close = at[1];
    int depth = 0;
    for (const char* p = text; *p; p++) {
        if (*p == open) {
            depth++;
        } else if (*p == close && --depth == 0) {
            return const_cast<char*>(p);
        }
    }
    return nullptr;
}

char* ParseStristr(const char* text, const char* word) {
    if (!text || !word || !*text || !*word) return nullptr;
    const char first = Upper(*word);
    const size_t n = std::strlen(word);
    for (const char* p = text; *p; p++) {
        if (*p == '{') {
            // p now stands on the closing brace, and the loop's p++ steps past it.
            p = ClosingBrace2(p);
            if (!p) return nullptr;
            continue;
        }
        if (Upper(*p) == first && strncasecmp(p, word, n) == 0) return const_cast<char*>(p);
    }
    return nullptr;
}

bool IsDelimiter(char c) { return c == 0 || IsControlSpace(c) || std::strchr("(){}=,", c); }

bool IsIgnorableDelimiter(char c) { return c == 0 || IsControlSpace(c) || std::strchr("()=,", c); }

char* FindToken(const char* text, const char* word) {
    if (!text || !word) return nullptr;
    const size_t n = std::strlen(word);
    const char* from = text;
    for (;;) {
        const char* m = ParseStristr(from, word);
        if (!m) return nullptr;
        // The test is against text, not from, because m[-1] can be read everywhere but at the very
        // start.
        const bool starts = m == text || IsDelimiter(m[-1]);
        const bool ends = IsDelimiter(m[n]);
        if (starts && ends) return const_cast<char*>(m + n);
        // Searching "Rseries Rser=10" for "Rser", the first hit is followed by 'i' and dropped;
        // the second one counts.
        from = m + 1;
        if (!*from) return nullptr;
    }
}

bool ParseOutNamedParamter(const char* name, const char* text, DString& out) {
    const char* p = FindToken(text, name);
    if (!p) return false;
    out.Set("");
    while (*p && IsIgnorableDelimiter(*p)) p++;
    if (!*p) return false;
    const char* end = nullptr;  // one past the value
    // A quote that is never closed is read as a plain value instead.
    if (*p == '\'' && std::strchr(p + 1, '\'')) {
        end = std::strchr(p + 1, '\'') + 1;
    } else if (*p == '{') {
        const char* close = ClosingBrace2(p);
        if (!close) return false;
        end = close + 1;
    } else {
        end = p;
        while (!IsIgnorableDelimiter(*end)) end++;
    }
    for (const char* q = p; q < end; q++) out.Cat(*q);
    return out.m_len > 0;
}

const char* ParseNamedParamter(const char* name, const char* text) {
    static DString buffer;
    // Needed because a missing name leaves the buffer untouched.
    buffer.Set("");
    ParseOutNamedParamter(name, text, buffer);
    return buffer.str();
}
