// Rewriting POLY controlled sources into behavioral sources.
#include "spice/precision.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/fte/param.h"   // ClosingBrace
#include "spice/inp/inp2.h"    // ordinalAdjective
#include "spice/inp/inppoly.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/precond/precond.h"

namespace SPICE_NS {

namespace {

// PolyTranslate reads a card from left to right through one cursor: name, two nodes, dimension,
// one control per dimension, then the coefficients, so a helper has to leave the cursor just past
// what it took. Controls are plain texts such as v(a,b), and the products of the higher orders are
// built and searched as text too, through IsPureTerm and FirstPureTerm. GetVoltage and GetCurrent
// each answer from one static string, so a result must be copied before the next call to the same
// function. A null from PolyTranslate tells the caller that no new card was made.
bool IsBlankOrControl(char c) { return c == ' ' || std::iscntrl((unsigned char)c); }
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only the exact text 0, or gnd in any case, counts as ground; a node written 00 does not and
// stays visible in v(a,00).
bool IsDatumGround(const std::string& name) {
    return name == "0" || strcasecmp(name.c_str(), "gnd") == 0;
}

// The result buffer of GetVoltage and GetCurrent; released by a call with a null line.
std::string* Buffer(std::string*& slot, bool release) {
    if (release) {
        delete slot;
        slot = nullptr;
        return nullptr;
    }
    if (!slot) slot = new std::string;
    return slot;
}

// A coefficient is zero when it reads as a number of value 0. A coefficient that is no
// number (a parameter in braces) is kept whatever it would read as.
bool IsZeroCoefficient(const char* text) {
    // One sign is skipped, then a digit, or a dot and a digit, is required. So -0.0 and .0 can
    // count as zero, while {gain} cannot.
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p) && !(*p == '.' && IsDigit(p[1]))) return false;
    return StrtodC(text, nullptr) == 0.0;
}

}  // namespace

// In the bracketed form *line moves even when the number read is 0, as in poly(), so a 0 result
// does not prove that the cursor stayed put. PolyTranslate passes its own cursor and gives up on
// 0.
int ParsePolyDim(const char** line) {
    const char* p = *line;
    if (!p || strncasecmp(p, "poly", 4) != 0) return 0;
    p += 4;
    const char* q = p;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '(') {
        const char* close = ClosingBrace(q);
        if (!close) return 0;
        int n = 0;
        // Digits are taken only while n is below 100000, so the largest possible result is 999999
        // and the int cannot overflow.
        for (const char* d = q + 1; IsDigit(*d) && n < 100000; ++d) n = n * 10 + (*d - '0');
        *line = close + 1;
        return n;
    }
    // A bare number counts only when a coefficient list follows two more fields, so that a
    // node named poly followed by a number is left alone.
    while (*q == ' ' || *q == '\t' || *q == '(' || *q == ')') ++q;
    if (!IsDigit(*q)) return 0;
    int n = 0;
    while (IsDigit(*q)) {
        if (n < 100000) n = n * 10 + (*q - '0');
        ++q;
    }
    const char* s = q;
    if (!(IsWhite(*s) || *s == ',')) return 0;
    while (IsWhite(*s) || *s == ',') ++s;
    // In "poly 2 a b 1.5" the number is 2, field stays at "a", and the loop steps over "a" and "b"
    // only to look at "1.5". The caller then resumes at "a", since those fields are the controls.
    const char* field = s;
    for (int k = 0; k < 2; ++k) {
        if (!*s || IsWhite(*s)) return 0;
        while (*s && !IsWhite(*s)) ++s;
        if (!IsWhite(*s)) return 0;
        while (IsWhite(*s)) ++s;
    }
    if (!IsDigit(*s) && *s != '.') return 0;
    *line = field;
    return n;
}

// Takes either a bracketed group, (a,b) or (a b), or two plain node fields. On a null return, from
// an unclosed bracket or a further comma in the group, *line has not moved.
const char* GetVoltage(const char** line) {
    static std::string* slot = nullptr;
    std::string* out = Buffer(slot, !line);
    if (!line) return nullptr;
    const char* p = *line;
    while (*p && (IsBlankOrControl(*p) || *p == ',')) ++p;
    std::string first, second;
    if (*p == '(') {
        const char* close = ClosingBrace(p);
        if (!close) return nullptr;
        const char* q = p + 1;
        while (q < close && IsBlankOrControl(*q)) ++q;
        while (q < close && !IsBlankOrControl(*q) && *q != ',') first += *q++;
        while (q < close && (IsBlankOrControl(*q) || *q == ',')) ++q;
        for (; q < close; ++q) {
            if (*q == ',') return nullptr;
            if (!IsBlankOrControl(*q)) second += *q;
        }
        *line = close + 1;
        if (first.empty()) return "";
    } else {
        first = GetNodeField(&p);
        second = GetNodeField(&p);
        *line = p;
        if (first.empty() || second.empty()) return "";
    }
    // A group with one name is that node against ground.
    if (second.empty() || IsDatumGround(second)) *out = "v(" + first + ")";
    else *out = "v(" + first + "," + second + ")";
    return out->c_str();
}

// Three spellings end up alike: v1, (v1) and i(v1) all give i(v1). Blanks inside brackets are
// dropped and do not end the token, so "( v1 )" gives i(v1) too.
const char* GetCurrent(const char** line) {
    static std::string* slot = nullptr;
    std::string* out = Buffer(slot, !line);
    if (!line) return nullptr;
    const char* p = *line;
    while (*p && (IsBlankOrControl(*p) || *p == ',')) ++p;
    std::string token;
    int depth = 0;
    for (; *p; ++p) {
        if (depth == 0 && (IsBlankOrControl(*p) || *p == ',')) break;
        if (*p == '(') ++depth;
        else if (*p == ')' && depth > 0) --depth;
        if (depth > 0 && IsBlankOrControl(*p)) continue;
        token += *p;
    }
    *line = p;
    if (token.empty()) *out = "";
    else if (token[0] == '(') *out = "i" + token;
    else if (strncasecmp(token.c_str(), "i(", 2) == 0) *out = token;
    else *out = "i(" + token + ")";
    return out->c_str();
}

// A braced group keeps its own commas and brackets, because they belong to a parameter expression:
// "(1,{max(a,b)})" becomes " 1 {max(a,b)} ", which still splits into two coefficients.
void RemoveParenthesisAndCommas(char* text) {
    if (!text) return;
    int depth = 0;
    for (char* p = text; *p; ++p) {
        if (*p == '{') {
            ++depth;
        } else if (*p == '}') {
            if (depth == 0) {
                SpiceError("Miss-matched curly braces");
                return;
            }
            --depth;
        } else if (depth == 0 && IsAsinineChar(*p)) {
            *p = ' ';
        }
    }
}

// Each match must be followed by a separator or the end, so term "a" does not match text "ab". A
// text holding nothing but separators passes as zero repetitions; an empty term fails, as it would
// match without advancing.
bool IsPureTerm(const char* term, const char* text) {
    size_t n = std::strlen(term);
    if (!n) return false;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '*' || (*p >= 9 && *p <= 13)) ++p;
        if (!*p) return true;
        if (std::strncmp(p, term, n) != 0) return false;
        p += n;
        if (*p && !(*p == ' ' || *p == '*' || (*p >= 9 && *p <= 13))) return false;
    }
}

int FirstPureTerm(const char* term, char** list, int n) {
    for (int i = 0; i < n && list[i]; ++i)
        if (IsPureTerm(term, list[i])) return i;
    return -1;
}

char* PolyTranslate(char* cardText) {
    if (!cardText) return nullptr;
    const char* p = cardText;
    std::string name = GetField(&p);
    std::string n1 = GetField(&p);
    std::string n2 = GetField(&p);
    while (*p == ' ') ++p;
    if (strncasecmp(p, "poly", 4) != 0 || !(p[4] == ' ' || std::iscntrl((unsigned char)p[4]) ||
                                            p[4] == '('))
        return nullptr;
    int dims = ParsePolyDim(&p);
    if (dims <= 0) return nullptr;

    char letter = char(std::tolower((unsigned char)name[0]));
    bool voltageControls = letter == 'e' || letter == 'g';
    std::vector<std::string> controls;
    for (int i = 0; i < dims; ++i) {
        const char* control = voltageControls ? GetVoltage(&p) : GetCurrent(&p);
        if (!control || !*control) {
            SpiceLog("WARNING: Missing the %s variable in the POLY() statement for element %s "
                     "-- assuming poly is node name\n",
                     ordinalAdjective(i + 1), name.c_str());
            return nullptr;
        }
        controls.push_back(control);
    }

    std::string rest(p);
    // RemoveParenthesisAndCommas returns nothing, so the braces are counted here first. The count
    // turns negative at the same '}' which that call reports, and the function can then leave with
    // null.
    int depth = 0;
    for (char c : rest)
        if (c == '{') ++depth;
        else if (c == '}' && --depth < 0) break;
    RemoveParenthesisAndCommas(rest.data());
    if (depth < 0) return nullptr;  // reported; no run to stop
    std::vector<std::string> coefficients;
    for (const char* q = rest.c_str();;) {
        const char* field = GetField(&q);
        if (!*field) break;
        coefficients.push_back(field);
    }

    // Terms in coefficient order: the constant (empty), the controls, then every further
    // order made from the one before until each coefficient has its term.
    std::vector<std::string> terms{""};
    // For distinct controls x and y the terms come out as 1, x, y, x*x, x*y, y*y, x*x*x, x*x*y,
    // x*y*y, y*y*y, so coefficient number 4, counted from 0, belongs to x*y.
    std::vector<std::string> order = controls;
    terms.insert(terms.end(), order.begin(), order.end());
    while (terms.size() < coefficients.size()) {
        // These pointers reach into the strings of order, so order must stay unchanged while the
        // controls are walked; it is replaced only after that loop.
        std::vector<char*> previous;
        for (std::string& t : order) previous.push_back(t.data());
        std::vector<std::string> next;
        for (const std::string& x : controls) {
            // Starting at the control's own pure power avoids making a product twice. From x*x,
            // x*y, y*y the control y starts at y*y, since x*y already came from x.
            int first = FirstPureTerm(x.c_str(), previous.data(), int(previous.size()));
            if (first < 0) {
                SpiceInternalError(65);
                return nullptr;
            }
            for (size_t j = size_t(first); j < order.size(); ++j) next.push_back(x + "*" + order[j]);
            // Stopping early can leave an order incomplete, but the outer loop then ends as well,
            // so a partial order does not become the base of the next one.
            if (terms.size() + next.size() >= coefficients.size()) break;
        }
        order = std::move(next);
        terms.insert(terms.end(), order.begin(), order.end());
    }

    std::string expression;
    // A lone zero is kept as it was written; several coefficients that are all zero, or none at
    // all, give "0." instead.
    if (coefficients.size() == 1 && IsZeroCoefficient(coefficients[0].c_str())) {
        expression = coefficients[0];
    } else {
        for (size_t k = 0; k < coefficients.size(); ++k) {
            const std::string& c = coefficients[k];
            if (IsZeroCoefficient(c.c_str())) continue;
            // A negative coefficient leads to text such as v(a)+-2*v(b). The expression lexer
            // accepts this, as it takes a '-' that follows an operator for a sign.
            if (!expression.empty()) expression += '+';
            if (k == 0) {
                expression += c;
                continue;
            }
            // A factor that reads as 1 is left out: controls v(a) and v(b) with coefficients 0 1 2
            // give v(a)+2*v(b).
            if (EngAtof(c.c_str()) != 1.0) expression += c + "*";
            expression += terms[k];
        }
        if (expression.empty()) expression = "0.";
    }

    std::string out = std::string("b\xA7") + name + " " + n1 + " " + n2 + " " +
                      (letter == 'e' || letter == 'h' ? "v=" : "i=") + expression;
    return copy(out.c_str());
}

}  // namespace SPICE_NS
