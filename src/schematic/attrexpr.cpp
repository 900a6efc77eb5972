/*
 * Computes the derived attribute values of a component. For each definition with the derived flag,
 * EvaluateDerivedAttributes takes the formula from the component or else its symbol, lets
 * DoAttributeSubstitutions replace the attribute references, and hands the parenthesised groups
 * that remain to CAttributeExpr. That class is a recursive-descent parser with one token of
 * lookahead, running from Comparison down to Group, one function per precedence level. Errors
 * travel as exceptions inside it and leave Evaluate as a string; a group that fails stays in the
 * text as written.
 */
#include "schematic/attrexpr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/symlib.h"

// Counts references followed, not nesting depth. DoAttributeSubstitutions raises it but does not
// reset it, so a direct caller inherits the earlier count unless it clears it first.
unsigned InfiniteRecursionDetect = 0;

namespace {

bool IsFieldSeparator(char c) { return c && std::strchr(" ,/:;=", c); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool IsWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

const char* NextField(const char* text) {
    while (*text && !IsFieldSeparator(*text)) ++text;
    return *text ? text + 1 : text;
}

// Fields count from 1, and neighbouring separators enclose an empty field: in "a, b" field 2 is
// empty and field 3 is "b". A number below 1 reads as 1, and past the end the result is empty. The
// result lives in a static buffer that the next call overwrites.
const char* IndexField(const char* text, int n) {
    static std::string buffer;
    buffer.clear();
    if (!text) return buffer.c_str();
    if (n < 1) n = 1;
    const char* p = text;
    for (int i = 1; i < n && *p; ++i) p = NextField(p);
    if (n > 1 && p == text) return buffer.c_str();
    while (*p && !IsFieldSeparator(*p)) buffer += *p++;
    return buffer.c_str();
}

// Looks back from p over blanks and compares the whole run of letters found there, so "PULSE ("
// matches in any case but "IMPULSE(" does not.
bool LeadbyForbiddenToken(const char* start, const char* p) {
    if (!start || !p || p <= start) return false;
    const char* e = p;
    while (e > start && IsWhite(e[-1])) --e;
    const char* b = e;
    while (b > start && IsAlpha(static_cast<unsigned char>(b[-1]))) --b;
    if (b == e) return false;
    const std::string word(b, e);
    for (const char* f : {"PULSE", "SINE", "SIN", "PWL", "EXP", "TBL", "TABLE"})
        if (strcasecmp(word.c_str(), f) == 0) return true;
    return false;
}

// Turns "({a}+1)" into "{{a}+1}". The caller's own pointer comes back unless the text starts with
// '(', contains '{' and has its matching brace as the last character. Converted text sits in a
// static buffer that the next conversion overwrites.
const char* CurlyBraceIfNecessary(const char* text) {
    static std::string buffer;
    if (!text) return nullptr;
    if (text[0] != '(' || !std::strchr(text, '{')) return text;
    const char* close = ClosingBrace2(text);
    const size_t n = std::strlen(text);
    if (!close || close != text + n - 1) return text;
    buffer = "{" + std::string(text + 1, n - 2) + "}";
    return buffer.c_str();
}

namespace {

// The value of the component's (else the symbol's) first attribute with that id, or null.
const char* OwnOrSymbolValue(const sComp* comp, const sSymbol* sym, int32_t id) {
    const sAttribute* a = GetAttributeByID(comp, id);
    if (a && a->value) return a->value;
    const sAttribute* s = GetAttributeByID(sym, id);
    return s ? s->value : nullptr;
}

}  // namespace

// Repeats whole passes until one inserts nothing, because an inserted value can complete a new
// reference: if attribute 1 holds "35", then "##1" becomes "#35" and the next pass inserts
// attribute 35. Values are read from value and not from derivedValue, so results do not depend on
// the order in which attributes are evaluated.
void DoAttributeSubstitutions(const char* text, DString& out, const sComp* comp,
                              const sSymbol* sym) {
    std::string current = text ? text : "";
    for (int pass = 0;; ++pass) {
        out.Set("");
        std::string work;
        work.reserve(current.size());
        for (char c : current)
            if (c != '"') work += c;
        int balance = 0;
        for (char c : work) balance += c == '(' ? 1 : c == ')' ? -1 : 0;
        // Missing closing parentheses are added after trimming, so "(2*3 " becomes "(2*3)";
        // surplus closing ones are left alone.
        if (balance > 0) {
            const size_t a = work.find_first_not_of(" \t\r\n\v\f");
            work = a == std::string::npos ? std::string() : work.substr(a);
            while (!work.empty() && IsWhite(work.back())) work.pop_back();
            work.append(size_t(balance), ')');
        }
        bool substituted = false, aborted = false;
        const char* s = work.c_str();
        for (size_t i = 0; i < work.size() && !aborted;) {
            const char* p = s + i;
            // A '$' reference is recognised but gets no value here, so it vanishes from the output
            // together with its field selector.
            const bool global = p[0] == '$' && ((p[1] == '[' && ClosingBrace2(p + 1)) || Digit(p[1]));
            size_t skip = 0;
            if (!global) {
                if (p[0] == '#') skip = 1;
                else if (std::strncmp(p, "@.#", 3) == 0) skip = 3;
                if (skip && !((p[skip] == '[' && ClosingBrace2(p + skip)) || Digit(p[skip])))
                    skip = 0;
            }
            if (!global && !skip) {
                out.Cat(*p);
                ++i;
                continue;
            }
            const char* q = global ? p + 1 : p + skip;
            std::string name;
            bool byName = *q == '[';
            if (byName) {
                const char* close = ClosingBrace2(q);
                name.assign(q + 1, close);
                q = close + 1;
            } else {
                while (Digit(*q)) name += *q++;
            }
            std::string result;
            if (!global) {
                const char* found = nullptr;
                if (byName) {
                    const int32_t id = AttributeIDbyName(name.c_str());
                    if (id >= 0) found = OwnOrSymbolValue(comp, sym, id);
                } else {
                    const long id = std::strtol(name.c_str(), nullptr, 10);
                    found = id <= 0x7FFFFFFF ? OwnOrSymbolValue(comp, sym, int32_t(id)) : nullptr;
                    // A numeric reference without a value yields "0", while a named one yields
                    // nothing.
                    if (!found) found = "0";
                }
                if (found) {
                    // 1025 references may be followed since the last reset; the next one shows the
                    // message and cuts this pass short.
                    if (InfiniteRecursionDetect++ >= 1025) {
                        vMessageBox("Instance: %s\n\nInfinite recursion detected in attribute: "
                                    "#[%s]",
                                    GetComponentName(comp), byName ? name.c_str() : "");
                        aborted = true;
                        break;
                    }
                    DString nested;
                    // The value is expanded completely before a field is picked from it, so
                    // separators brought in by nested references count.
                    DoAttributeSubstitutions(found, nested, comp, sym);
                    result = nested.str();
                }
            }
            if (q[0] == '\\' && Digit(q[1])) {
                ++q;
                int n = 0;
                while (Digit(*q)) n = n < 100000 ? n * 10 + (*q - '0') : n, ++q;
                result = IndexField(result.c_str(), n);
            }
            if (!result.empty()) {
                out.Cat(result.c_str());
                substituted = true;
            }
            i = size_t(q - s);
        }
        if (!substituted && !aborted) return;
        if (pass >= 256) return;
        current = out.str();
    }
}

void ClearDerivedAttributes(sComp* comp) {
    if (comp)
        for (int32_t i = 0; i < comp->nAttributes; ++i) {
            std::free(comp->attribute[i].derivedValue);
            comp->attribute[i].derivedValue = nullptr;
        }
    InfiniteRecursionDetect = 0;
}

// The array may move when an entry is appended, so do not hold pointers into comp->attribute
// across this call. An appended entry has a null value, which lets later lookups still reach the
// symbol's formula.
void SetDerivedAttribute(sComp* comp, int32_t id, const char* text) {
    if (!comp || !text) return;
    if (sAttribute* a = GetAttributeByID(comp, id)) {
        std::free(a->derivedValue);
        a->derivedValue = copy(text);
        return;
    }
    comp->attribute = static_cast<sAttribute*>(
        trealloc(comp->attribute, (size_t(comp->nAttributes) + 1) * sizeof(sAttribute)));
    sAttribute& a = comp->attribute[comp->nAttributes++];
    a.id = id;
    a.value = nullptr;
    a.derivedValue = copy(text);
    a.netValue = nullptr;
    if (const sTextWindow* w = GetSymbolWindow(ComponentSymbol(comp), id)) a.window = *w;
    else a.window = {0, {0, 0}, kJustifyInvisible};
}

// Old results are cleared before the VRK511 test, so with that flag off the component is left
// without derived values.
void EvaluateDerivedAttributes(sComp* comp) {
    if (!comp) return;
    ClearDerivedAttributes(comp);
    if (!VRK511) return;
    const sSymbol* sym = ComponentSymbol(comp);
    for (uint32_t d = 0; d < NsymbolAttributeDefs; ++d) {
        if (!(SymbolAttributeDef[d].flags & kAttrDerived)) continue;
        const int32_t id = SymbolAttributeDef[d].id;
        const char* formula = OwnOrSymbolValue(comp, sym, id);
        if (!formula || !*formula) continue;
        InfiniteRecursionDetect = 0;
        DString substituted;
        DoAttributeSubstitutions(formula, substituted, comp, sym);
        const std::string S = substituted.str();
        std::string R;
        for (size_t i = 0; i < S.size();) {
            const char* p = S.c_str() + i;
            const char* close = *p == '(' ? ClosingBrace2(p) : nullptr;
            // After a word such as PULSE just the '(' is copied and the scan goes on inside, so
            // "PULSE(0 (2*3) 1)" becomes "PULSE(0 6 1)".
            if (close && !LeadbyForbiddenToken(S.c_str(), p)) {
                const std::string group(p, close + 1);
                CAttributeExpr expr;
                if (char* error = expr.Evaluate(group.c_str())) {
                    std::free(error);
                    R += group;
                } else {
                    char number[64];
                    // Rounds to three decimals, then drops trailing zeros and a bare point: 2.5
                    // gives "2.5" and 0.0004 gives "0". The point stops the trimming, so 100 keeps
                    // its zeros.
                    std::snprintf(number, sizeof number, "%.3f", expr.result);
                    std::string t = number;
                    while (!t.empty() && t.back() == '0') t.pop_back();
                    if (!t.empty() && t.back() == '.') t.pop_back();
                    R += t;
                }
                i = size_t(close - S.c_str()) + 1;
                continue;
            }
            R += *p;
            ++i;
        }
        // Done after the evaluation, so that a formula can carry parentheses into the result:
        // "[1+2]" ends as "(1+2)", not as "3".
        for (char& c : R) {
            if (c == ']') c = ')';
            else if (c == '[') c = '(';
        }
        SetDerivedAttribute(comp, id, R.c_str());
    }
}

// ---- The evaluator --------------------------------------------------------------------------

namespace {

struct Func {
    const char* name;
    int args;  // -1 for the table forms
};

// The position in this table is the case number in Apply1 and Apply2 and the 32 tested in Call, so
// entries cannot be moved or inserted without changing those. Entries 0 to 24 take one argument,
// 25 to 31 two, and 32 and 33 three.
const Func kFunctions[36] = {
    {"sin", 1},   {"cos", 1},   {"tan", 1},   {"asin", 1},  {"acos", 1},  {"atan", 1},
    {"sinh", 1},  {"cosh", 1},  {"tanh", 1},  {"asinh", 1}, {"acosh", 1}, {"atanh", 1},
    {"sqrt", 1},  {"cbrt", 1},  {"exp", 1},   {"ln", 1},    {"log", 1},   {"log10", 1},
    {"abs", 1},   {"fabs", 1},  {"sgn", 1},   {"u", 1},     {"buf", 1},   {"inv", 1},
    {"uramp", 1}, {"min", 2},   {"max", 2},   {"atan2", 2}, {"pow", 2},   {"pwr", 2},
    {"pwrs", 2},  {"hypot", 2}, {"limit", 3}, {"if", 3},    {"table", -1}, {"tbl", -1},
};

double Apply1(int f, double x) {
    switch (f) {
        case 0: return std::sin(x);
        case 1: return std::cos(x);
        case 2: return std::tan(x);
        case 3: return std::asin(x);
        case 4: return std::acos(x);
        case 5: return std::atan(x);
        case 6: return std::sinh(x);
        case 7: return std::cosh(x);
        case 8: return std::tanh(x);
        case 9: return std::log(x + std::sqrt(x * x + 1));
        case 10: return x <= 1 ? 0 : std::log(x + std::sqrt(x * x - 1));
        case 11: {
            const double lim = 0.999999999999999;
            // The clamp keeps the divisor above zero, so atanh(1) gives about 17.6 and not
            // infinity.
            x = x > lim ? lim : x < -lim ? -lim : x;
            return 0.5 * std::log((1 + x) / (1 - x));
        }
        case 12: return std::sqrt(x);
        case 13: return x == 0 ? 0 : x > 0 ? std::exp(std::log(x) / 3) : -std::exp(std::log(-x) / 3);
        case 14: return std::exp(x);
        // Both names mean the natural logarithm; base 10 needs log10.
        case 15: case 16: return std::log(x);
        case 17: return std::log10(x);
        case 18: case 19: return std::fabs(x);
        case 20: return x > 0 ? 1 : x < 0 ? -1 : 0;
        case 21: return x > 0 ? 1 : 0;
        case 22: return x > 0.5 ? 1 : 0;
        case 23: return x > 0.5 ? 0 : 1;
        case 24: return x >= 0 ? x : 0;
        default: return 0;
    }
}

double Apply2(int f, double x, double y) {
    switch (f) {
        case 25: return x < y ? x : y;
        case 26: return x > y ? x : y;
        case 27: return std::atan2(x, y);
        // The three powers differ for negative x: pow(-3,2) is 9 but pow(-4,0.5) is 0, pwr(-3,2)
        // is 9 because it drops the sign, and pwrs(-3,2) is -9 because it puts the sign back.
        case 28:
            if (y == 0) return 1;
            if (x > 0 || y == std::floor(y)) return std::pow(x, y);
            return 0;
        case 29: return y == 0 ? 1 : std::pow(std::fabs(x), y);
        case 30: return y == 0 ? 1 : (x < 0 ? -1 : x > 0 ? 1 : 0) * std::pow(std::fabs(x), y);
        case 31: return std::sqrt(x * x + y * y);
        default: return 0;
    }
}

}  // namespace

CAttributeExpr::CAttributeExpr() { token_.clear(); }

// Unwinds to Evaluate, which marks the error from tokenStart_ and pos_, so both must still
// describe the offending token here.
void CAttributeExpr::Fail(const char* message) {
    kind_ = 0;
    throw Failure{message};
}

// Leaves the next token in token_ and its sort in kind_: 1 operator, 2 number, 3 function, with
// the table index in function_. The end of the text is kind 1 with an empty token, which matches
// no operator and so ends the parser's loops.
void CAttributeExpr::Next() {
    const std::string& s = copy_;
    while (pos_ < s.size() && IsWhite(s[pos_])) ++pos_;
    tokenStart_ = pos_;
    token_.clear();
    kind_ = 1;
    if (pos_ >= s.size()) return;
    const unsigned char c = static_cast<unsigned char>(s[pos_]);
    auto two = [&](const char* op) { return s.compare(pos_, 2, op) == 0; };
    // Tried before the single characters, or "<=" would be read as '<' and '='.
    if (two("!=") || two("**") || two("<=") || two(">=")) {
        token_ = s.substr(pos_, 2);
        pos_ += 2;
        return;
    }
    if (std::strchr("*<>=+-/%(),&|^", c) && c) {
        token_ = char(c);
        ++pos_;
        return;
    }
    auto add = [&](char ch) {
        if (token_.size() >= 511) Fail("token field overrun");
        token_ += ch;
    };
    if (Digit(char(c)) || c == '.') {
        int points = 0, digits = 0;
        while (pos_ < s.size() && (Digit(s[pos_]) || s[pos_] == '.')) {
            if (s[pos_] == '.' && ++points > 1) Fail("too many decimal points");
            if (s[pos_] != '.') ++digits;
            add(s[pos_++]);
        }
        if (!digits) Fail("no digits in number");
        if (pos_ < s.size() && (s[pos_] == 'e' || s[pos_] == 'E')) {
            add(s[pos_++]);
            if (pos_ < s.size() && (s[pos_] == '+' || s[pos_] == '-')) add(s[pos_++]);
            if (!(pos_ < s.size() && Digit(s[pos_]))) Fail("bad scientific notation");
            while (pos_ < s.size() && Digit(s[pos_])) add(s[pos_++]);
        } else if (pos_ < s.size() && (std::strchr("fpnumkgtFPNUMKGT", s[pos_]) && s[pos_]) ) {
            add(s[pos_++]);
        } else if (pos_ < s.size() && static_cast<unsigned char>(s[pos_]) == 0xB5) {
            add(s[pos_++]);
        }
        // Further lower-case letters belong to the number, so "2.5kohm" is a single token.
        while (pos_ < s.size() && ((s[pos_] >= 'a' && s[pos_] <= 'z') || s[pos_] == '$' ||
                                   s[pos_] == '_'))
            add(s[pos_++]);
        kind_ = 2;
        return;
    }
    if ((c >= 'a' && c <= 'z') || c == '$' || c == '_') {
        while (pos_ < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[pos_]);
            if ((d >= 'a' && d <= 'z') || Digit(char(d)) || std::strchr("#$.:@\\_", d) ||
                d == 0xA7) {
                if (!d) break;
                add(char(d));
                ++pos_;
            } else {
                break;
            }
        }
        // Names must match in full and in lower case. There are no variables, so references have
        // to be substituted beforehand.
        for (int f = 0; f < 36; ++f)
            if (token_ == kFunctions[f].name) {
                kind_ = 3;
                function_ = f;
                return;
            }
        Fail("undefined symbol");
    }
    ++pos_;
    Fail("unknown token");
}

// On entry the current token is the first of the operand, on return the first one not used; the
// levels below keep the same rule. Comparisons run left to right and yield 1 or 0, so 3>2>1
// becomes 1>1, which is 0.
double CAttributeExpr::Comparison() {
    double v = Sum();
    for (;;) {
        if (kind_ != 1) return v;
        const std::string op = token_;
        if (op != "=" && op != "!=" && op != "<" && op != "<=" && op != ">" && op != ">=")
            return v;
        Next();
        const double w = Sum();
        if (op == "=") v = v == w;
        else if (op == "!=") v = v != w;
        else if (op == "<") v = v < w;
        else if (op == "<=") v = v <= w;
        else if (op == ">") v = v > w;
        else v = v >= w;
    }
}

double CAttributeExpr::Sum() {
    double v = Product();
    while (kind_ == 1 && (token_ == "+" || token_ == "-")) {
        const bool plus = token_ == "+";
        Next();
        const double w = Product();
        v = plus ? v + w : v - w;
    }
    return v;
}

double CAttributeExpr::Product() {
    double v = Power();
    while (kind_ == 1 && (token_ == "*" || token_ == "/" || token_ == "%")) {
        const char op = token_[0];
        Next();
        const double w = Power();
        if (op == '*') v *= w;
        else if (op == '/') v /= w;
        else {
            // The quotient is cut toward zero, so -7%3 is -7 - (-2)*3 = -1. A quotient that is not
            // finite or too large for int32_t counts as 0, so 7%0 gives 7.
            const double q = v / w;
            const int32_t t = std::isfinite(q) && std::fabs(q) < 2147483647.0 ? int32_t(q) : 0;
            v = v - t * w;
        }
    }
    return v;
}

// The left operand includes its sign, so -2**2 is 4, and the right operand is itself a power, so
// 2**3**2 is 2**9 = 512.
double CAttributeExpr::Power() {
    const double x = Signed();
    if (!(kind_ == 1 && token_ == "**")) return x;
    Next();
    const double e = Power();
    if (e == 0) return 1;
    // Whole exponents below a million use repeated multiplication, which also works for a negative
    // base. A negative exponent multiplies 1/x: 2**-3 is 0.5*0.5*0.5 = 0.125.
    if (e == std::floor(e) && std::fabs(e) < 1e6) {
        const long n = long(std::fabs(e));
        const double base = e < 0 ? 1 / x : x;
        double r = 1;
        for (long i = 0; i < n; ++i) r *= base;
        return r;
    }
    if (x < 0) {
        const size_t caret = copy_.rfind('^', pos_ ? pos_ - 1 : 0);
        tokenStart_ = caret == std::string::npos ? 0 : caret;
        throw Failure{"invalid exponentiation range"};
    }
    return std::exp(e * std::log(x));
}

double CAttributeExpr::Signed() {
    bool negative = false;
    while (kind_ == 1 && (token_ == "+" || token_ == "-")) {
        negative = token_ == "-";
        Next();
    }
    const double v = Call();
    return negative ? -v : v;
}

double CAttributeExpr::Call() {
    if (kind_ != 3) return Group();
    // Kept in a local because parsing the arguments can overwrite function_.
    const int f = function_;
    Next();
    const int args = kFunctions[f].args;
    // Takes just the group or number that follows, so sqrt(4)+5 is 2+5 = 7.
    if (args == 1) return Apply1(f, Group());
    if (args == 2 || args == 3) {
        Next();  // '('
        const double a = Comparison();
        Next();  // ','
        const double b = Comparison();
        if (args == 2) {
            Next();  // ')'
            return Apply2(f, a, b);
        }
        Next();  // ','
        const double c = Comparison();
        Next();  // ')'
        // The limits may come in either order: limit(7,5,1) sorts them to 1 and 5 and gives 5.
        if (f == 32) {
            const double lo = b < c ? b : c, hi = b < c ? c : b;
            return a < lo ? lo : a > hi ? hi : a;
        }
        // Both branches are already computed here, so an error in the one not chosen still fails
        // the expression.
        return a > 0.5 ? b : c;
    }
    // table(x, x1, y1, x2, y2, ...)
    Next();  // '('
    const double x = Comparison();
    std::vector<double> values;
    while (kind_ == 1 && token_ == ",") {
        Next();
        values.push_back(Comparison());
    }
    Next();  // whatever ends the list
    if (values.size() < 2) Fail("bad call of user defined func., not enough arguments");
    if (values.size() % 2) Fail("unknown token type");
    const size_t pairs = values.size() / 2;
    // Outside the breakpoints the end values hold. Inside, the first breakpoint not below x closes
    // the segment, so the x values must ascend: table(1.5,1,10,2,20) gives 10 + 10*0.5/1 = 15.
    if (pairs == 1 || x <= values[0]) return values[1];
    if (x >= values[2 * (pairs - 1)]) return values[2 * pairs - 1];
    for (size_t i = 1; i < pairs; ++i) {
        const double x0 = values[2 * (i - 1)], y0 = values[2 * i - 1];
        const double x1 = values[2 * i], y1 = values[2 * i + 1];
        if (x1 >= x) return x1 == x0 ? y1 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return values[2 * pairs - 1];
}

double CAttributeExpr::Group() {
    if (kind_ == 1 && token_ == "(") {
        Next();
        const double v = Comparison();
        if (!(kind_ == 1 && token_ == ")")) Fail("unbalanced parentheses");
        Next();
        return v;
    }
    if (kind_ == 2) {
        const double v = EngAtof(token_.c_str());
        Next();
        return v;
    }
    Fail("unknown token type");
}

// Returns null on success, with the value in result. Otherwise the caller gets a heap string to
// free and must not use result. The parsing state is set up afresh, so an object can be reused.
char* CAttributeExpr::Evaluate(const char* text) {
    if (!text) {
        result = 0;
        return copy("Null string expression");
    }
    copy_ = text;
    pos_ = 0;
    try {
        Next();
        if (token_.empty()) Fail("no expression present");
        result = Comparison();
        // The grammar stops at the first token it cannot use, so the second number in "2 3" is
        // caught here.
        if (!token_.empty()) Fail("garbage at end of expression");
        return nullptr;
    } catch (const Failure& f) {
        std::string out = "Error: ";
        out += f.message;
        out += " in: \"";
        const size_t start = tokenStart_ < copy_.size() ? tokenStart_ : copy_.size();
        // The brackets run from the start of the current token through the character at pos_, so
        // "2 ? 3" is shown as "2 [? ]3".
        const size_t end = pos_ < copy_.size() ? pos_ + 1 : copy_.size();
        out += copy_.substr(0, start);
        out += '[';
        out += copy_.substr(start, end > start ? end - start : 0);
        out += ']';
        out += copy_.substr(end);
        out += '"';
        return copy(out.c_str());
    }
}
