// The splitting rules of .param and .func cards (paramscan.h).
#include "spice/shared/deck/paramscan.h"

#include <cstring>

namespace paramscan {

namespace {

// A fixed set of six characters, so the result depends neither on the locale nor on the sign of
// char.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Steps from one '=' to the next: in "x==1 y<=2 z=3" it passes over the first two operators and
// returns the '=' after z.
char* NextAssignment(const char* text) {
    const char* p = text;
    while ((p = std::strchr(p, '='))) {
        if (p[1] == '=') {
            // Both characters are skipped together, or the second '=' would be tested on its own
            // and taken for an assignment.
            p += 2;
            continue;
        }
        if (p > text && (p[-1] == '<' || p[-1] == '>')) {
            p++;
            continue;
        }
        return const_cast<char*>(p);
    }
    return nullptr;
}

char* MatchingBracket(const char* text) {
    static const char pairs[] = "{}()[]<>";
    // Openers stand at even offsets of pairs, each followed by its closer. The empty text is
    // tested first because strchr would find the terminating NUL, at an even offset.
    const char* slot = *text ? std::strchr(pairs, *text) : nullptr;
    if (!slot || (slot - pairs) % 2) return nullptr;
    const char open = slot[0], close = slot[1];
    // Only brackets of the opening kind are counted; other kinds in between are passed over
    // unchecked.
    int depth = 0;
    for (const char* p = text; *p; p++) {
        if (*p == open) {
            depth++;
        } else if (*p == close) {
            if (depth == 0) return nullptr;
            if (--depth == 0) return const_cast<char*>(p);
        }
    }
    return nullptr;
}

// With "1 + 2, b=3" the scan starts before the '=', backs over b, then over the blank and comma,
// and returns the '2'. With "b=3" it runs off the front and gives null.
char* PlainValueEnd(const char* text) {
    const char* r;
    if (const char* next = NextAssignment(text)) {
        // Back over the '=' and the blanks before it, the next name, and the blanks and
        // commas before that name.
        r = next - 1;
        while (r >= text && (IsWhite(*r) || *r == '=')) r--;
        while (r >= text && !IsWhite(*r) && *r != ',') r--;
        while (r >= text && (IsWhite(*r) || *r == ',')) r--;
    } else {
        r = text + std::strlen(text) - 1;
        while (r >= text && (IsWhite(*r) || *r == ',')) r--;
    }
    return r >= text ? const_cast<char*>(r) : nullptr;
}

void ConvertCurlies(char* text) {
    if (!text) return;
    const size_t n = std::strlen(text);
    if (n >= 2 && text[0] == '{') {
        int depth = 0;
        size_t match = 0;
        for (size_t i = 0; i < n; i++) {
            if (text[i] == '{') {
                depth++;
            } else if (text[i] == '}' && --depth == 0) {
                match = i;
                break;
            }
        }
        // The outer pair goes only when the first brace closes at the very end: "{a+{b}}" becomes
        // "a+(b)", but "{a}+{b}" becomes "(a)+(b)".
        if (match == n - 1) {
            std::memmove(text, text + 1, n - 2);
            text[n - 2] = '\0';
        }
    }
    for (char* p = text; *p; p++) {
        if (*p == '{')
            *p = '(';
        else if (*p == '}')
            *p = ')';
    }
}

AssignmentFault ScanAssignment(const char* text, sAssignment* out) {
    const char* p = text;
    while (IsWhite(*p) || *p == ',') p++;
    out->name = p;
    while (*p && !IsWhite(*p) && *p != '=') p++;
    out->nameEnd = p;
    while (IsWhite(*p) || *p == '=') p++;
    out->value = p;
    if (!*p) return AssignmentFault::kNoValue;
    // A brace value may itself contain '=', which PlainValueEnd would take for the next
    // assignment.
    const char* end = *p == '{' ? MatchingBracket(p) : PlainValueEnd(p);
    if (!end) return *p == '{' ? AssignmentFault::kUnclosedBrace : AssignmentFault::kNoValue;
    out->valueEnd = end;
    const char* after = end + 1;
    while (IsWhite(*after)) after++;
    out->after = after;
    return AssignmentFault::kNone;
}

// For "f(x, y) = {x*y}" the name is f, the formals are x and y, and the body starts at the '{'.
// The body points into text, which must outlive its use.
FunctionFault ScanFunction(const char* text, sFunction* out) {
    const char* p = text;
    while (IsWhite(*p) || *p == ',') p++;
    const char* nameStart = p;
    while (*p && !IsWhite(*p) && *p != '(') p++;
    out->name.assign(nameStart, p);
    while (IsWhite(*p) || *p == '(') p++;
    // The formal names, white space dropped and ',' separating.
    std::vector<std::string> names(1);
    for (; *p != ')'; p++) {
        if (!*p) return FunctionFault::kNoClosingParenthesis;
        if (IsWhite(*p)) continue;
        if (*p == ',')
            names.emplace_back();
        else
            names.back() += *p;
    }
    p++;
    // "f()" also yields one empty name, but is accepted as a function without arguments.
    if (names.size() > 1 && names[0].empty()) return FunctionFault::kEmptyFirstArgument;
    out->formal.clear();
    for (const std::string& n : names)
        if (!n.empty()) out->formal.push_back(n);
    while (IsWhite(*p) || *p == '(' || *p == ')' || *p == '=') p++;
    out->body = p;
    if (out->name.empty() || !*p) return FunctionFault::kNoNameOrBody;
    return FunctionFault::kNone;
}

}  // namespace paramscan
