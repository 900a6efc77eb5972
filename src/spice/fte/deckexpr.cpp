// The deck expression evaluator (see deckexpr.h).
#include "spice/precision.h"

#include "spice/fte/deckexpr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

// Entries are looked up by the code passed to Fail, and Message indexes the array directly, so the
// order is a contract: 9 is an undefined symbol, 13 a parameter not yet evaluated, 19 too deep a
// nesting.
const char* const DeckExprErrorMessage[20] = {
    "",
    "syntax error",
    "unbalanced parentheses",
    "no expression present",
    "too many decimal points",
    "bad scientific notation",
    "non-integer exponent",
    "invalid exponentiation range",
    "garbage at end of expression",
    "undefined symbol",
    "no digits in number",
    "unknown token",
    "token field overrun",
    "yet unevaluated parameter",
    "bad call of user defined function",
    "bad call of user defined func., too many arguments",
    "bad call of user defined func., not enough arguments",
    "unexpected token",
    "infinite recursion",
    "nested too deeply (more than 5000 levels)",
};

namespace {

// Bounds of the textual expansion.
constexpr size_t kMaxPassInput = 1048560;      // longer texts are not expanded
// Evaluate increments before it compares with >, so 1001 expanding passes are accepted and the
// 1002nd is reported as infinite recursion.
constexpr int kMaxEvaluatePasses = 1001;

// "meg" and 3k4 numbers, and "!=" as one operator; braces are no parentheses here.
constexpr sDeckScanRules kEvaluatorRules = {true, false, false, 2, false};

// Entry 0 of the table is a placeholder, which leaves index 0 free to mean "not a constant".
struct Constant {
    const char* name;
    Real value;
};
// Process-wide; temp is set by SetTemp.
Constant Constants[8] = {
    {nullptr, 0.0},
    {"pi", 3.141592653589793},
    {"echarge", 1.6021917e-19},
    {"kelvin", -273.15},
    {"boltz", 1.38062e-23},
    {"planck", 6.6262e-34},
    {"gmin", 1e-12},
    {"temp", 27.0},
};
// Must stay the position of "temp" in Constants: SetTemp writes through it and primitive compares
// with it.
constexpr int kConstTemp = 7;

// The position in the table is also the case label in level6, so an entry inserted in the middle
// would shift every function after it.
struct Function {
    const char* name;
    int nargs;  // -1: table lookup with any number of values
};
// Aliases have entries of their own and share a case label in level6, as asin (4) and arcsin (6)
// do. "log" (20) is the natural logarithm like "ln"; only "log10" is decimal.
const Function Functions[50] = {
    {nullptr, 0},   {"sin", 1},    {"cos", 1},     {"tan", 1},    {"asin", 1},
    {"acos", 1},    {"arcsin", 1}, {"arccos", 1},  {"atan", 1},   {"arctan", 1},
    {"sinh", 1},    {"cosh", 1},   {"tanh", 1},    {"asinh", 1},  {"acosh", 1},
    {"atanh", 1},   {"sqrt", 1},   {"cbrt", 1},    {"exp", 1},    {"ln", 1},
    {"log", 1},     {"log10", 1},  {"rand", 1},    {"random", 1}, {"abs", 1},
    {"int", 1},     {"round", 1},  {"floor", 1},   {"ceil", 1},   {"fabs", 1},
    {"sgn", 1},     {"u", 1},      {"buf", 1},     {"inv", 1},    {"uramp", 1},
    {"flat", 1},    {"gauss", 1},  {"mc", 2},      {"min", 2},    {"max", 2},
    {"atan2", 2},   {"pow", 2},    {"pwr", 2},     {"pwrs", 2},   {"hypot", 2},
    {"limit", 3},   {"if", 3},     {"table", -1},  {"tbl", -1},   {"softstart", 2},
};

// The second normal deviate of the polar method, valid while GotGauss is set.
Real GaussSpare = 0.0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Truncation toward zero through a 64-bit integer. Values the integer cannot hold saturate
// at its limits (the conversion itself would be undefined); NaN stays NaN, so that the
// substitution can refuse it.
Real Trunc64(Real x) {
    if (std::isnan(x)) return x;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, hence >=
    // and not >.
    if (x >= Real(9223372036854775807.0)) return Real(INT64_MAX);
    if (x <= Real(-9223372036854775808.0)) return Real(INT64_MIN);
    return Real(int64_t(x));
}

// The quotient's truncation for a remainder: through the 64-bit integer where it holds the
// quotient, beyond it in floating point, where saturating would leave a remainder larger
// than the divisor.
Real TruncQuotient(Real q) {
    // The bounds lie a little inside the integer's limits. NaN and infinite quotients fail the
    // test as well and go to trunc, so the cast never sees them.
    if (q > Real(-9.2e18) && q < Real(9.2e18)) return Real(int64_t(q));
    return std::trunc(q);
}

Real Uniform() { return Real(rand()) / Real(2147483647.0); }

// Repeated multiplication in the order the factors come; a very long run is done by squaring
// so that a huge exponent does not stall the run.
Real IntegerPower(Real a, int64_t n) {
    // The product starts at the factor itself, so n must be at least 1; level4 passes the
    // magnitude of a nonzero exponent. For n = 3 the loop multiplies twice.
    if (n <= 1048576) {
        Real v = a;
        for (int64_t i = 1; i < n; i++) v *= a;
        return v;
    }
    Real v = 1.0, base = a;
    while (n) {
        // Each set bit of n takes in the matching power: n = 5 is binary 101 and multiplies base^1
        // and base^4.
        if (n & 1) v *= base;
        base *= base;
        n >>= 1;
    }
    return v;
}

// Scratch text that is freed on every way out, the unwinding ones included.
struct OwnedText {
    // Released with free, so it has to hold text from the malloc family.
    char* p = nullptr;
    explicit OwnedText(char* text) : p(text) {}
    ~OwnedText() { free(p); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    void reset(char* text) {
        // The old text goes first, so the new one must not point into it.
        free(p);
        p = text;
    }
};

}  // namespace

bool Delimited(char c) { return c == '\0' || strchr(" (){}=,+-*/|^&~", c) != nullptr; }

// Null and empty text count as ending in a delimiter, because nothing precedes that could run into
// the next token.
bool EndsInDelimiter(const char* text) {
    size_t n = text ? strlen(text) : 0;
    return n == 0 || Delimited(text[n - 1]);
}

// The first character may not be a digit: "n1" passes, "2n1" does not. Bytes above 127 count as
// letters, so multibyte names pass; the unsigned casts are needed because plain char may be
// signed.
bool IsAllAlphaNumberic(const char* text) {
    auto alpha = [](unsigned char c) { return IsLetter(char(c)) || c == '$' || c == '_' || c > 127; };
    if (!text || !alpha(static_cast<unsigned char>(*text))) return false;
    for (const char* p = text + 1; *p; p++)
        if (!alpha(static_cast<unsigned char>(*p)) && !IsDigit(*p)) return false;
    return true;
}

// Returns either the text itself or the buffer, so the result lives only as long as the one it
// points to. A cut text needs 1028 bytes: 1024 characters, three dots and the terminator.
const char* TruncateLongExpression(const char* text, char* buffer, size_t size) {
    if (strlen(text) < 1024) return text;
    snprintf(buffer, size, "%.1024s...", text);
    return buffer;
}

// ---- Random functions ------------------------------------------------------------------------

Real gasdev() {
    // Deviates are made in pairs, and every second call just hands out the spare. Clearing
    // GotGauss elsewhere discards the spare and forces a fresh pair.
    if (GotGauss) {
        GotGauss = false;
        return GaussSpare;
    }
    Real p, q, s;
    // Draws points in the square from -1 to 1 until one falls inside the unit circle. The centre
    // is refused too, since s = 0 would break the logarithm and the division below.
    do {
        p = 2.0 * Uniform() - 1.0;
        q = 2.0 * Uniform() - 1.0;
        s = p * p + q * q;
    } while (s >= 1.0 || s == 0.0);
    Real f = std::sqrt(-2.0 * std::log(s) / s);
    GaussSpare = p * f;
    GotGauss = true;
    return q * f;
}

// The argument is the standard deviation; the mean is zero.
Real PTgauss(Real x) { return x * gasdev(); }

// Uniform between -x and x.
Real PTflat(Real x) { return (Uniform() - 0.5) * 2.0 * x; }

// Uniform within a relative tolerance around x: x = 100 and tol = 0.05 give values from 95 to 105.
Real PTmc(Real x, Real tol) { return x + (Uniform() - 0.5) * 2.0 * x * tol; }

// Holds SoftStartFactor between a and b, the lower bound being tested first. With a = 0.1 and b =
// 1 a factor of 0.5 comes back as it is, and a factor of 0 gives 0.1.
Real PTsoftstart(Real a, Real b) {
    if (a > SoftStartFactor) return a;
    return b < SoftStartFactor ? b : SoftStartFactor;
}

// ---- The evaluator ---------------------------------------------------------------------------

CDeckExpr::CDeckExpr() : CDeckExpander(true), result(0.0), flattening(false) {}

// Changes the value for every evaluator in the process. Results computed earlier are not
// refreshed; an expression that reads temp has to be evaluated again.
void CDeckExpr::SetTemp(Real t) { Constants[kConstTemp].value = t; }

// Starts at 1 because entry 0 has a null name that strcmp could not take. The comparison is
// case-sensitive, so only lower-case names match.
int CDeckExpr::IsConstant(const char* name) {
    for (int i = 1; i <= 7; i++)
        if (strcmp(Constants[i].name, name) == 0) return i;
    return 0;
}

int CDeckExpr::IsFunction(const char* name) {
    for (int i = 1; i <= 49; i++)
        if (strcmp(Functions[i].name, name) == 0) return i;
    return 0;
}

// The kind is compared as well as the text, so a token of another kind with the same spelling is
// not taken for an operator.
bool CDeckExpr::Is(const char* op) const {
    return tokenKind == kTokOperator && strcmp(token, op) == 0;
}

// ScanToken returns true only for a name that still has to be classified. The order of the lookups
// decides which meaning wins: user functions, parameters, built-in functions, constants. A
// parameter called "pi" therefore hides the constant.
void CDeckExpr::GetToken() {
    if (!ScanToken(kEvaluatorRules)) return;
    if ((tokenIndex = IsUserFunc(token))) {
        tokenKind = kTokUserFunc;
    } else if (flattening) {
        // While calls are being expanded, other names are not looked up, so an undefined one is
        // copied through and refused only in the real evaluation.
        tokenKind = kTokUnknown;
        tokenIndex = -1;
    } else if ((tokenIndex = IsParam(token))) {
        tokenKind = kTokParam;
    } else if ((tokenIndex = IsFunction(token))) {
        tokenKind = kTokFunction;
    } else if ((tokenIndex = IsConstant(token))) {
        tokenKind = kTokConstant;
    } else {
        // Message puts the character at readPos inside its brackets, hence the step back. The same
        // position later yields undefinedNameAt.
        readPos--;
        undefinedName = readPos;
        Fail(9);
    }
}

char* CDeckExpr::GetArgument() { return ScanArgument(kEvaluatorRules, 18); }

// One pass over the text that replaces calls of user functions and copies the other tokens.
// Returns new text that the caller frees, or null when there is nothing more to expand; calls that
// an expansion brings in are left to the next pass. The flattening flag stays set, so callers must
// clear it before they read values.
char* CDeckExpr::FlattenPass(const char* text) {
    if (strlen(text) > kMaxPassInput) return nullptr;
    flattening = true;
    exprStart = readPos = tokenStart = text;
    GetToken();
    if (AtEnd()) Fail(3);
    DString out;
    bool replaced = false;
    while (!AtEnd()) {
        if (tokenKind != kTokUserFunc) {
            out.Cat(token);
            GetToken();
            continue;
        }
        if (!ExpandCall(out, kEvaluatorRules)) return nullptr;
        replaced = true;
        GetToken();
    }
    // Null instead of an equal copy is what ends the loop in Evaluate.
    if (!replaced) return nullptr;
    return out.TakeRAM();
}

// Expands the calls inside the user functions of the new table up front. A failure there is not
// passed on: it is logged if logErrors is set, and the table stays in use.
void CDeckExpr::SetTable(sParamTable* t, signed char logErrors) {
    UseTable(t);
    if (!table) return;
    try {
        if (!FlattenUserFuncs())
            SpiceLog("WARNING: Infinite recursion detected in user defined .func cards\n\n");
    } catch (const Failure& failure) {
        char* text = Message("WARNING: %s in: ", failure.code);
        if (logErrors) SpiceLog("%s\n", text);
        free(text);
    }
    flattening = false;
    ClearArgs();
}

// Builds the message around the expression with the offending token in brackets: for "2+foo" with
// tokenStart at index 2 and readPos at 4 it shows "2+[foo]". The caller frees the result. It reads
// exprStart, so it must run before that pointer is cleared.
char* CDeckExpr::Message(const char* format, int code) const {
    DString out;
    out.Format(format, DeckExprErrorMessage[code]);
    out.Cat('"');
    const char* text = exprStart ? exprStart : "";
    size_t length = strlen(text);
    if (length >= 1024) {
        char buffer[1032];
        out.Cat(TruncateLongExpression(text, buffer, sizeof buffer));
    } else {
        // Positions outside the text fall back to its start or to the token's start, so the loops
        // below cannot run past the buffer.
        const char* start = tokenStart && tokenStart >= text && tokenStart <= text + length
                                ? tokenStart : text;
        const char* at = readPos && readPos >= start && readPos <= text + length ? readPos : start;
        if (at < start) at = start;
        if (code == 7) {
            // The power that failed: the last '^' at or before the read position.
            const char* caret = nullptr;
            for (const char* p = text; p <= at && *p; p++)
                if (*p == '^') caret = p;
            start = at = caret ? caret : text;
        }
        for (const char* p = text; p < start; p++) out.Cat(*p);
        out.Cat('[');
        for (const char* p = start; p <= at && *p; p++) out.Cat(*p);
        out.Cat(']');
        // Only if the bracket did not end on the terminator; otherwise at + 1 would lie beyond the
        // text.
        if (*at) out.Cat(at + 1);
    }
    out.Cat('"');
    return out.TakeRAM();
}

namespace {

// The deepest nesting of parentheses in the text.
int DeepestParenthesis(const char* text) {
    // A stray closing parenthesis does not take the count below zero, so it cannot hide nesting
    // that follows it.
    int depth = 0, deepest = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '(') deepest = std::max(deepest, ++depth);
        else if (*p == ')' && depth > 0) depth--;
    }
    return deepest;
}

}  // namespace

// Returns null on success, with the value in result, or a message the caller must free. On failure
// result keeps its former value, except that a null text sets it to 0. The text is first expanded
// pass by pass until no user function is left, then run once through the grammar from level0.
char* CDeckExpr::Evaluate(const char* text) {
    // Both describe this call alone and are reset first, so a caller never sees the cause of an
    // earlier failure.
    unresolvedParam = 0;
    undefinedNameAt = -1;
    if (!text) {
        result = 0.0;
        return copy("Null string expression");
    }
    OwnedText current(copy(text));
    ConvertCurlies(current.p);
    // Braces around the whole text are taken off: the text read starts one character later.
    const long shift = long(strlen(text) - strlen(current.p)) / 2;
    // Once a call has been expanded, positions in the working text no longer match the caller's
    // text.
    bool rewritten = false;
    try {
        // Parentheses nested to the limit fail in the grammar only after the descent to the
        // limit and the unwinding of every level; counting them first refuses such a text at
        // once. Each parenthesis is one level of the grammar, and expanding names never
        // removes one, so nothing that would evaluate is refused here.
        if (DeepestParenthesis(current.p) >= kMaxDeckExprDepth) {
            exprStart = readPos = tokenStart = current.p;
            Fail(19);
        }
        // A call whose expansion multiplies without end is refused before the first pass.
        const bool endless = CallsRecursiveFunc(current.p);
        for (int passes = 0;;) {
            char* expanded = endless ? nullptr : FlattenPass(current.p);
            if (!endless && !expanded) break;
            if (expanded) {
                current.reset(expanded);
                rewritten = true;
            }
            if (endless || ++passes > kMaxEvaluatePasses) {
                flattening = false;
                exprStart = readPos = tokenStart = nullptr;
                SpiceError("Infinite recursion encountered in \"%s\"", text);
                // No run to stop: the caller gets the message.
                DString message;
                message.Cat("Infinite recursion encountered in \"");
                message.Cat(text);
                message.Cat('"');
                return message.TakeRAM();
            }
        }
        // Must come before the first GetToken, which would otherwise class parameters and
        // constants as unknown.
        flattening = false;
        undefinedName = nullptr;
        exprStart = readPos = tokenStart = current.p;
        GetToken();
        if (AtEnd()) Fail(3);
        Real v = level0();
        // A complete expression followed by another token, as in "1 2", ends up here.
        if (!AtEnd()) Fail(8);
        result = v;
        // The working text is freed on return, so no pointer into it may survive the call.
        exprStart = readPos = tokenStart = nullptr;
        return nullptr;
    } catch (const Failure& failure) {
        flattening = false;
        ClearArgs();
        // Translated to an index in the caller's text: with "{foo}" the working text is "foo", and
        // its index 2 becomes 3. After an expansion the index stays -1.
        if (failure.code == 9 && undefinedName && !rewritten)
            undefinedNameAt = long(undefinedName - current.p) + shift;
        undefinedName = nullptr;
        char* message = Message("Error: %s in: ", failure.code);
        exprStart = readPos = tokenStart = nullptr;
        return message;
    } catch (...) {
        // Any other exception passes through, but the evaluator is first put back in a usable
        // state.
        flattening = false;
        ClearArgs();
        exprStart = readPos = tokenStart = nullptr;
        throw;
    }
}

// Finds out which parameters an expression reads without computing it. The list holds one-based
// table indexes, 0 for each undefined name, and keeps duplicates. It is complete only for kRead,
// since the other results can return partway.
CDeckExpr::Names CDeckExpr::ReadsNames(const char* text, std::vector<int>& params) {
    params.clear();
    if (!text) return Names::kUnscanned;
    OwnedText current(copy(text));
    ConvertCurlies(current.p);
    // Declared after the working text and so destroyed before it: the scan pointers are cleared on
    // every way out before the text is freed.
    struct Reset {
        CDeckExpr* e;
        ~Reset() { e->exprStart = e->readPos = e->tokenStart = nullptr; }
    } reset{this};
    exprStart = readPos = tokenStart = current.p;
    try {
        for (;;) {
            if (!ScanToken(kEvaluatorRules)) {
                // False means either the end or a token that is no name, such as a number or an
                // operator.
                if (AtEnd()) return Names::kRead;
                continue;
            }
            // User functions are not expanded here, so what their bodies read or draw stays
            // unknown.
            if (IsUserFunc(token)) return Names::kOrdered;
            if (const int i = IsParam(token)) {
                params.push_back(i);
            } else if (const int f = IsFunction(token)) {
                const char* name = Functions[f].name;
                // These draw from the shared random sequence, so their values depend on the order
                // in which expressions are evaluated.
                if (!strcmp(name, "rand") || !strcmp(name, "random") || !strcmp(name, "flat") ||
                    !strcmp(name, "gauss") || !strcmp(name, "mc"))
                    return Names::kOrdered;
            } else if (!IsConstant(token)) {
                params.push_back(0);
            }
        }
    } catch (const Failure&) {
        return Names::kUnscanned;
    }
}

// ---- Grammar -----------------------------------------------------------------------------------

Real CDeckExpr::level0() {
    Real v = level1();
    while (Is("&") || Is("|") || Is("^")) {
        char op = token[0];
        GetToken();
        Real w = level1();
        bool a = v > 0.5, b = w > 0.5;
        v = (op == '&' ? (a && b) : op == '|' ? (a || b) : (a != b)) ? 1.0 : 0.0;
    }
    return v;
}

// One more grammar level for the evaluator; past the limit the expression is refused before
// the recursion can exhaust the stack.
class CDeckExpr::LevelGuard {
public:
    explicit LevelGuard(int& depth) : depth_(depth) {
        if (++depth_ > kMaxDeckExprDepth) {
            // The destructor does not run when the constructor throws, so the count is taken back
            // here.
            --depth_;
            throw CDeckExpander::Failure{19};
        }
    }
    ~LevelGuard() { --depth_; }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;

private:
    int& depth_;
};

// Comparisons yield 1 or 0 and chain from the left: 3>2>1 becomes 1>1, which is 0. Parentheses
// lead back through this level, so the guard here counts their nesting.
Real CDeckExpr::level1() {
    LevelGuard guard(depth);
    Real v = level2();
    for (;;) {
        int op;
        if (Is("<")) op = 0;
        else if (Is("<=")) op = 1;
        else if (Is(">")) op = 2;
        else if (Is(">=")) op = 3;
        else if (Is("==")) op = 4;
        else if (Is("!=")) op = 5;
        else return v;
        GetToken();
        Real w = level2();
        bool r = op == 0 ? v < w : op == 1 ? v <= w : op == 2 ? v > w : op == 3 ? v >= w
               : op == 4 ? v == w : v != w;
        v = r ? 1.0 : 0.0;
    }
}

Real CDeckExpr::level2() {
    Real v = level3();
    while (Is("+") || Is("-")) {
        char op = token[0];
        GetToken();
        Real w = level3();
        v = op == '+' ? v + w : v - w;
    }
    return v;
}

Real CDeckExpr::level3() {
    Real v = level4();
    while (Is("*") || Is("/") || Is("%")) {
        char op = token[0];
        GetToken();
        Real w = level4();
        // The remainder takes the sign of the dividend: 7.5 % 2 truncates 3.75 to 3 and leaves
        // 1.5, while -7 % 3 leaves -1. A zero divisor raises no failure; the floating-point result
        // is passed on.
        if (op == '*') v = v * w;
        else if (op == '/') v = v / w;
        else v = v - TruncQuotient(v / w) * w;
    }
    return v;
}

// Groups from the right, so 2**3**2 is 2**9 = 512. Signs are read one level below and bind
// tighter: -2**2 is 4, and 2**-1 is 0.5.
Real CDeckExpr::level4() {
    Real a = level5();
    if (!Is("**")) return a;
    GetToken();
    // The exponent recurses without passing level1, so a long chain of powers needs a guard of its
    // own.
    LevelGuard guard(depth);
    Real b = level4();
    if (b == 0.0) return 1.0;
    // Whole exponents are done by multiplication, which also allows a negative base: (-2)**3 is
    // -8. The logarithm below could not handle that.
    if (b == std::trunc(b) && b >= -2147483648.0 && b <= 2147483647.0) {
        int64_t n = int64_t(b);
        if (n > 0) return IntegerPower(a, n);
        if (n == -1) return 1.0 / a;
        return 1.0 / IntegerPower(a, -n);
    }
    // Left here are fractional exponents and whole ones beyond 32 bits; both need the logarithm of
    // the base.
    if (a < 0.0) Fail(7);
    return std::exp(b * std::log(a));
}

Real CDeckExpr::level5() {
    char sign = 0;
    while (Is("+") || Is("-")) {
        sign = token[0];
        GetToken();
    }
    Real v = level6();
    return sign == '-' ? -v : v;
}

// Interpolates linearly between x,y pairs, whose x values are expected to ascend, and holds the
// end values outside them. For table(1.5, 1,10, 2,20) it returns 10 + 0.5 * 10 / 1 = 15.
Real CDeckExpr::tableLookup() {
    GetToken();  // the name
    GetToken();  // '('
    // Arguments start at level1, so a logical &, | or ^ inside one needs parentheses.
    Real x = level1();
    std::vector<Real> values;
    values.reserve(4);
    while (Is(",")) {
        GetToken();
        values.push_back(level1());
    }
    GetToken();  // ')'
    size_t n = values.size();
    if (n < 2) Fail(16);
    if (n % 2) Fail(17);
    if (n == 2) return values[1];
    if (x <= values[0]) return values[1];
    if (x >= values[n - 2]) return values[n - 1];
    // When a point matches, the x before it was already found to be below the argument. So x0 < x
    // <= x1, and the division cannot be by zero.
    for (size_t i = 2; i < n; i += 2) {
        if (values[i] >= x) {
            Real x0 = values[i - 2], y0 = values[i - 1], x1 = values[i], y1 = values[i + 1];
            return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
        }
    }
    // With a NaN argument every comparison above is false, and the last value is returned.
    return values[n - 1];
}

Real CDeckExpr::level6() {
    // Anything that is no built-in function, a parenthesis included, is an operand for level7.
    if (tokenKind != kTokFunction) return level7();
    int f = tokenIndex;
    int nargs = Functions[f].nargs;
    if (nargs < 0) return tableLookup();
    Real a[3] = {0.0, 0.0, 0.0};
    if (nargs == 1) {
        GetToken();
        // A single argument is read as one operand, so "sin(x)" takes the parenthesis through
        // level7, which also checks that it is closed.
        a[0] = level7();
    } else {
        GetToken();
        GetToken();
        // All arguments are evaluated before the function is chosen, so even "if" fails when the
        // branch it does not take holds an undefined name.
        for (int i = 0; i < nargs; i++) {
            a[i] = level0();
            GetToken();
        }
    }
    const Real x = a[0], y = a[1];
    const Real pi = 3.141592653589793;
    switch (f) {
    case 1: return std::sin(x);
    case 2: return std::cos(x);
    case 3: return std::tan(x);
    case 4:
    // Arguments outside -1 to 1 are clamped, so rounding slightly past 1 does not give NaN.
    case 6: return x < -1.0 ? -pi / 2.0 : x > 1.0 ? pi / 2.0 : std::asin(x);
    case 5:
    case 7: return x < -1.0 ? pi : x > 1.0 ? Real(0.0) : std::acos(x);
    case 8:
    case 9: return std::atan(x);
    case 10: return std::sinh(x);
    case 11: return std::cosh(x);
    case 12: return std::tanh(x);
    case 13: return std::log(x + std::sqrt(x * x + 1.0));
    case 14: return x <= 1.0 ? Real(0.0) : std::log(x + std::sqrt(x * x - 1.0));
    case 15: {
        // Kept just short of 1 in magnitude, where the logarithm would become infinite.
        Real c = x < -0.999999999999999 ? Real(-0.999999999999999)
               : x > 0.999999999999999 ? Real(0.999999999999999) : x;
        return 0.5 * std::log((1.0 + c) / (1.0 - c));
    }
    case 16: return x > 0.0 ? std::sqrt(x) : Real(0.0);
    case 17: {
        // The logarithm of zero is infinite, so zero is answered directly; the sign is put back
        // afterwards.
        if (x == 0.0) return 0.0;
        Real r = std::exp(std::log(std::fabs(x)) / 3.0);
        return x < 0.0 ? -r : r;
    }
    case 18: return std::exp(x);
    case 19:
    case 20: return std::log(x);
    case 21: return std::log10(x);
    case 22: return PTrand(x);
    case 23: return PTrandom(x);
    case 24:
    case 29: return std::fabs(x);
    case 25: return Trunc64(x);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    case 26: return x < 0.0 ? Trunc64(x - 0.5) : Trunc64(x + 0.5);
    case 27: return std::floor(x);
    case 28: return std::ceil(x);
    case 30: return x > 0.0 ? Real(1.0) : x < 0.0 ? Real(-1.0) : Real(0.0);
    case 31: return x > 0.0 ? 1.0 : 0.0;
    case 32: return x > 0.5 ? 1.0 : 0.0;
    case 33: return x > 0.5 ? 0.0 : 1.0;
    case 34: return x >= 0.0 ? x : Real(0.0);
    case 35: return PTflat(x);
    case 36: return PTgauss(x);
    case 37: return PTmc(x, y);
    case 38: return x < y ? x : y;
    case 39: return x > y ? x : y;
    case 40: return std::atan2(x, y);
    case 41:
        if (y == 0.0) return 1.0;
        // A zero or negative base with a fractional exponent gives 0 instead of NaN or infinity.
        if (x > 0.0 || y == std::trunc(y)) return std::pow(x, y);
        return 0.0;
    case 42:
        if (y == 0.0) return 1.0;
        // Drops the sign of the base, so pwr(-2, 3) is 8; case 43 carries it over to the result,
        // so pwrs(-2, 2) is -4.
        return std::pow(std::fabs(x), y);
    case 43:
        if (y == 0.0) return 1.0;
        if (x < 0.0) return -std::pow(-x, y);
        return std::pow(x, y);
    case 44: return std::sqrt(x * x + y * y);
    case 45: {
        // The two bounds may come in either order: limit(5, 3, 1) and limit(5, 1, 3) both give 3.
        Real lo = y < a[2] ? y : a[2], hi = y < a[2] ? a[2] : y;
        return x < lo ? lo : x > hi ? hi : x;
    }
    case 46: return x > 0.5 ? y : a[2];
    case 49: return PTsoftstart(x, y);
    default: Fail(17);
    }
}

Real CDeckExpr::level7() {
    if (!Is("(")) return primitive();
    GetToken();
    // Inside parentheses the grammar starts again from its loosest level.
    Real v = level0();
    if (!Is(")")) Fail(2);
    GetToken();
    return v;
}

Real CDeckExpr::primitive() {
    Real v;
    switch (tokenKind) {
    case kTokNumber:
        v = EngAtof(token);
        break;
    case kTokParam: {
        // Token indexes start at 1 so that 0 can mean "not found"; the table itself starts at 0.
        const sParamTable& e = table[tokenIndex - 1];
        // A remaining text means the parameter has no value yet. Its index is left in
        // unresolvedParam, so the caller can tell which one is needed.
        if (e.text) {
            unresolvedParam = tokenIndex;
            Fail(13);
        }
        v = e.value;
        break;
    }
    case kTokConstant:
        // Records that a result depends on the temperature. A parameter named "temp" hides the
        // constant and does not set it.
        if (tokenIndex == kConstTemp) TempuratureUsedInDeckExpression = true;
        v = Constants[tokenIndex].value;
        break;
    // Reached when an operand is due but another kind of token stands there, as after the operator
    // in "2*)".
    default: Fail(17);
    }
    GetToken();
    return v;
}

}  // namespace SPICE_NS
