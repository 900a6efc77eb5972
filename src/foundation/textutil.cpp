// Text helpers and the two netlist tokenisers.
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"

namespace {

// Folds ASCII letters only, whatever the locale; other values come back unchanged.
inline int FoldLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline bool IsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Two nulls are equal, but null and "" are not.
bool cieq(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (FoldLower(static_cast<unsigned char>(*a)) != FoldLower(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the first end of either string, so this holds only when both ended
    // together: "ab" and "abc" differ.
    return *a == *b;
}

// A null s fails even when p is null too; otherwise a null or empty p matches everything.
bool prefix(const char* p, const char* s) {
    if (!s) return false;
    if (!p) return true;
    for (; *p; ++p, ++s)
        if (*p != *s) return false;
    return true;
}

bool ciprefix(const char* p, const char* s) {
    if (!s) return false;
    if (!p) return true;
    for (; *p; ++p, ++s)
        if (FoldLower(static_cast<unsigned char>(*p)) != FoldLower(static_cast<unsigned char>(*s)))
            return false;  // also stops at the end of s, since *p is not NUL
    return true;
}

void strtolower(char* text) {
    if (!text)
        return;
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text += 'a' - 'A';
}

void strtoupper(char* text) {
    if (!text)
        return;
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text -= 'a' - 'A';
}

bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }

bool IsAlpha(int c) {
    // The cast brings a negative char into 128..255, so bytes of UTF-8 letters count as
    // alphabetic.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '$' || u == '_' || u >= 128;
}

bool IsNodeWhiteSpace(int c) {
    unsigned char u = static_cast<unsigned char>(c);
    return IsWhite(u) || u == '(' || u == ')' || u == ',';
}

char* stristr(const char* haystack, const char* needle) {
    // An empty needle finds nothing here, whereas strstr would return the haystack.
    if (!haystack || !needle || !*haystack || !*needle) return nullptr;
    for (const char* h = haystack; *h; ++h) {
        const char* a = h;
        const char* b = needle;
        while (*a && *b &&
               FoldLower(static_cast<unsigned char>(*a)) == FoldLower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (!*b) return const_cast<char*>(h);
        // The haystack ended inside a partial match; later starts leave even less text, so none
        // can succeed.
        if (!*a) break;
    }
    return nullptr;
}

// ---- Tokenisers -------------------------------------------------------------------------------

const char* parseTok(const char** cursor) {
    // One buffer per thread, shared by both overloads: the next parseTok call on the thread
    // overwrites the returned text.
    static thread_local DString token;
    if (!cursor || !*cursor) return nullptr;
    const char* s = *cursor;
    while (*s && IsWhite(static_cast<unsigned char>(*s))) ++s;
    if (!*s) {
        *cursor = s;
        return nullptr;
    }
    token.Set("");
    int depth = 0;
    for (; *s && !IsWhite(static_cast<unsigned char>(*s)); ++s) {
        if (*s == '(') {
            ++depth;
        } else if (*s == ')') {
            // The depth may go below zero on a stray ')'; commas still split there.
            --depth;
        } else if (*s == ',' && depth < 1) {
            // A comma splits only outside parentheses: "v(1,2),x" gives "v(1,2)" then "x". White
            // space splits at any depth, so "v(1, 2)" gives "v(1," and "2)".
            break;
        }
        token.Cat(*s);
    }
    while (*s && (IsWhite(static_cast<unsigned char>(*s)) || *s == ',')) ++s;
    *cursor = s;
    return token.str();
}

const char* parseTok(char** cursor) {
    // The callee moves the cursor but never writes to the text, so the cast does not expose it to
    // change.
    return parseTok(const_cast<const char**>(cursor));
}

char* gettok(const char** cursor) { return copy(parseTok(cursor)); }
char* gettok(char** cursor) { return copy(parseTok(cursor)); }

// Parentheses and commas are plain separators here: "(a,b) c" gives a, b, c. Its buffer is
// separate from parseTok's, so the two do not overwrite each other's tokens.
const char* parseNodeTok(const char** cursor) {
    static thread_local DString token;
    if (!cursor || !*cursor) return nullptr;
    const char* s = *cursor;
    while (*s && IsNodeWhiteSpace(*s)) ++s;
    if (!*s) {
        *cursor = s;
        return nullptr;
    }
    token.Set("");
    for (; *s && !IsNodeWhiteSpace(*s); ++s) token.Cat(*s);
    while (*s && IsNodeWhiteSpace(*s)) ++s;
    *cursor = s;
    return token.str();
}

const char* parseNodeTok(char** cursor) {
    return parseNodeTok(const_cast<const char**>(cursor));
}

std::string PrintableText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0..15 for bytes from 128 up. A tab becomes \x09; a
    // backslash is kept as it is, so the result cannot always be turned back.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
            continue;
        }
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 15];
    }
    return shown;
}
