// The field readers of the card rewrites of deck assembly (the rewrites themselves brace
// names with the expression lexer and live with the front end, fte/precondexpr.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/precond/precond.h"

namespace {

// Format words of a frequency table.
const char* KEYWORD[] = {"mag", "db", "rad", "deg", "r_i", nullptr};

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool InList(const char* word, const char* const* list) {
    for (; *list; ++list)
        if (std::strcmp(word, *list) == 0) return true;
    return false;
}

}  // namespace

// ---- Field readers ---------------------------------------------------------------------------

const char* GetEquField(const char** cursor) {
    // Each reader has its own buffer, so a field from here survives a ParseField call but not
    // another GetEquField call.
    static DString field;
    field.Set("");
    if (!cursor || !*cursor) return field.str();
    const char* p = *cursor;
    while (*p && (IsWhite(*p) || *p == '=')) ++p;
    // From "v=1k" the first call gives "v" and stops on the '='; the next one skips that and gives
    // "1k".
    for (; *p && !IsWhite(*p) && *p != '='; ++p) field.Cat(*p);
    *cursor = p;
    return field.str();
}

const char* ParseField(const char** cursor) {
    static DString field;
    field.Set("");
    if (!cursor || !*cursor) return field.str();
    // '=' does not separate here: "(a=1,b)" gives "a=1", then "b".
    auto sep = [](char c) { return IsWhite(c) || c == '(' || c == ')' || c == ','; };
    const char* p = *cursor;
    while (*p && sep(*p)) ++p;
    for (; *p && !sep(*p); ++p) field.Cat(*p);
    *cursor = p;
    return field.str();
}

bool iskeyword(const char* word) { return word && InList(word, KEYWORD); }

bool LaplaceExpressionIsPresent(const char* text) {
    if (!text) return false;
    const char* p = text;
    // Ends because each field that is not empty moves p forward. The search runs through
    // GetEquField's buffer, so a field the caller still holds from there is overwritten.
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return false;
        if (std::strcmp(word, "laplace") == 0) return true;
    }
}

void Commatize(char* text) {
    if (!text) return;
    for (char* p = text; *p; ++p)
        if (*p == '(' || *p == ')') *p = ' ';
    char* out = text;
    // out never passes p, since each step writes one character for one or more read. "(1, 2)"
    // becomes " 1, 2 ", then ",1,2," and finally ",1,2": a leading comma stays.
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\t' || *p == ',') {
            while (*p == ' ' || *p == '\t' || *p == ',') ++p;
            *out++ = ',';
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    if (out > text && out[-1] == ',') out[-1] = '\0';
}
