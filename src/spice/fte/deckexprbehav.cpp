// Expansion of user functions in behavioral-source expressions (see deckexpr.h).
//
// The same textual expansion as the deck evaluator's, without evaluating: names are looked
// up only to find user functions and their formal arguments, and unknown names are never an
// error, since the expression is evaluated while the circuit runs.
#include "spice/precision.h"

#include "spice/fte/deckexpr.h"

#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

const char* const BehavioralExprErrorMessage[18] = {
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
    "infinite recursion",
};

namespace {

constexpr size_t kMaxPassInput = 1048560;
constexpr size_t kMaxExpansion = 16777216;
constexpr size_t kMaxArgumentTail = 262144;
constexpr int kMaxPasses = 1002;  // a further changing pass stops the run
constexpr int kMaxFuncCardPasses = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Characters that may begin a name here.
bool IS_ALPHA2(char c) { return (c >= 'a' && c <= 'z') || (c && strchr("#$:@_", c)); }
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '\xA7' || (c && strchr("#$.:@\\_", c));
}
bool IsTail(char c) { return IsLetter(c) || (c && strchr("#$:@_", c)); }

bool NextCharIsOpenParenthesis(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return *p == '(' || *p == '{';
}

// Digits and dots, then an exponent or one scale character, then trailing letters.
template <typename FailFn>
void ScanNumber(const char*& p, char* buf, FailFn fail) {
    size_t n = 0;
    auto put = [&](char c) {
        if (n >= kDeckTokenSize - 1) fail(12);
        buf[n++] = c;
    };
    int dots = 0, digits = 0;
    while (IsDigit(*p) || *p == '.') {
        if (*p == '.') dots++;
        else digits++;
        put(*p++);
    }
    if (dots >= 2) fail(4);
    if (digits == 0) fail(10);
    if (*p == 'e' || *p == 'E') {
        put(*p++);
        if (*p == '+' || *p == '-') put(*p++);
        if (!IsDigit(*p)) fail(5);
        while (IsDigit(*p)) put(*p++);
    } else if (*p && (strchr("fpnumkgt", *p) || *p == '\xB5')) {
        put(*p++);
    }
    while (IsTail(*p)) put(*p++);
    buf[n] = '\0';
}

}  // namespace

BehavioralExpr::BehavioralExpr()
    : table(nullptr),
      token{},
      tokenKind(0),
      tokenIndex(0),
      token2{},
      token2Kind(0),
      token2Index(0),
      exprStart(nullptr),
      readPos(nullptr),
      tokenStart(nullptr),
      nArgs(0),
      maxArgs(0),
      args(nullptr) {}

BehavioralExpr::~BehavioralExpr() {
    ClearArgs();
    free(args);
}

// The actual texts belong to the step's trash list once they are made; here they are only
// let go.
void BehavioralExpr::ClearArgs() {
    for (int i = 0; i < nArgs; i++) args[i].actual = nullptr;
    nArgs = 0;
}

void BehavioralExpr::Fail(int code) { throw Failure{code}; }

int BehavioralExpr::IsUserFunc(const char* name) const {
    if (!table) return 0;
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs != -1 && strcmp(table[i].name, name) == 0) return i + 1;
    return 0;
}

int BehavioralExpr::IsParam(const char* name) const {
    if (!table) return 0;
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs == -1 && strcmp(table[i].name, name) == 0) return i + 1;
    return 0;
}

int BehavioralExpr::IsFuncArg(const char* name) const {
    for (int i = 0; i < nArgs; i++)
        if (strcmp(args[i].formal, name) == 0) return i + 1;
    return 0;
}

int BehavioralExpr::IsFunction(const char* name) { return CDeckExpr::IsFunction(name); }
int BehavioralExpr::IsConstant(const char* name) { return CDeckExpr::IsConstant(name); }

void BehavioralExpr::GetToken() {
    tokenStart = readPos;
    const char* p = readPos;
    while (IsBlank(*p)) p++;
    readPos = p;
    tokenIndex = 0;
    tokenKind = kTokOperator;
    char c = *p;
    auto take = [&](size_t len) {
        memcpy(token, p, len);
        token[len] = '\0';
        readPos = p + len;
    };
    if (c == '\0') {
        token[0] = '\0';
    } else if (c == '<' || c == '>' || c == '=') {
        take(p[1] == '=' ? 2 : 1);
    } else if (c == '*') {
        take(p[1] == '*' ? 2 : 1);
    } else if (strchr("!+-/%=(){},&|^", c)) {
        take(1);
    } else if ((c == ':' || c == '?') && IsBlank(p[1])) {
        take(1);
    } else if (IsDigit(c) || c == '.') {
        ScanNumber(p, token, [&](int code) {
            readPos = p;
            Fail(code);
        });
        readPos = p;
        tokenKind = kTokNumber;
    } else if (IS_ALPHA2(c)) {
        size_t n = 0;
        while (n == 0 || IsNameChar(*p)) {
            if (n >= kDeckTokenSize - 1) {
                readPos = p;
                Fail(12);
            }
            token[n++] = *p++;
        }
        token[n] = '\0';
        readPos = p;
        int f = IsUserFunc(token);
        if (f && NextCharIsOpenParenthesis(p)) {
            tokenKind = kTokUserFunc;
            tokenIndex = f;
        } else {
            tokenKind = kTokUnknown;
            tokenIndex = -1;
        }
    } else {
        Fail(11);
    }
}

void BehavioralExpr::GetToken2(const char** pos) {
    const char* p = *pos;
    while (IsBlank(*p)) p++;
    token2Index = 0;
    token2Kind = kTokOperator;
    char c = *p;
    auto take = [&](size_t len) {
        memcpy(token2, p, len);
        token2[len] = '\0';
        p += len;
    };
    if (c == '\0') {
        token2[0] = '\0';
    } else if (c == '<' || c == '>' || c == '=') {
        take(p[1] == '=' ? 2 : 1);
    } else if (c == '*') {
        take(p[1] == '*' ? 2 : 1);
    } else if (strchr("+-/%=(){},&|^", c)) {
        take(1);
    } else if (IsDigit(c) || c == '.') {
        ScanNumber(p, token2, [&](int code) { Fail(code); });
        token2Kind = kTokNumber;
    } else if (IS_ALPHA2(c)) {
        size_t n = 0;
        while (n == 0 || IsNameChar(*p)) {
            if (n >= kDeckTokenSize - 1) Fail(12);
            token2[n++] = *p++;
        }
        token2[n] = '\0';
        if ((token2Index = IsFuncArg(token2))) token2Kind = kTokFuncArg;
        else if ((token2Index = IsUserFunc(token2))) token2Kind = kTokUserFunc;
        else if ((token2Index = IsParam(token2))) token2Kind = kTokParam;
        else if ((token2Index = IsFunction(token2))) token2Kind = kTokFunction;
        else if ((token2Index = IsConstant(token2))) token2Kind = kTokConstant;
        else {
            token2Kind = kTokUnknown;
            token2Index = -1;
        }
    } else {
        Fail(11);
    }
    *pos = p;
}

char* BehavioralExpr::GetArgument() {
    const char* p = readPos;
    while (IsBlank(*p)) p++;
    readPos = p;
    if (strlen(p) >= kMaxArgumentTail) Fail(17);
    int depth = 0;
    const char* q = p;
    for (; *q; q++) {
        if (*q == '(' || *q == '{') {
            depth++;
        } else if (*q == ')' || *q == '}') {
            if (depth == 0) break;
            depth--;
        } else if (*q == ',' && depth == 0) {
            break;
        }
    }
    readPos = q;
    size_t n = size_t(q - p);
    char* text = static_cast<char*>(tmalloc(n + 1));
    memcpy(text, p, n);
    return AddTrashT(text);
}

char* BehavioralExpr::FlattenPass(const char* text) {
    if (strlen(text) > kMaxPassInput) return nullptr;
    exprStart = readPos = tokenStart = text;
    GetToken();
    if (tokenKind == kTokOperator && !token[0]) Fail(3);
    DString out;
    bool replaced = false;
    int previousKind = 0;
    while (!(tokenKind == kTokOperator && !token[0])) {
        if (tokenKind != kTokUserFunc) {
            if (previousKind && previousKind != kTokOperator && tokenKind != kTokOperator)
                out.Cat(' ');
            out.Cat(token);
            // '?' and ':' are operators only before white space; keep it for the next pass.
            if (tokenKind == kTokOperator && (token[0] == '?' || token[0] == ':') && !token[1])
                out.Cat(' ');
            previousKind = tokenKind;
            GetToken();
            continue;
        }
        const sParamTable& f = table[tokenIndex - 1];
        if (f.nargs > 0 && !f.args) Fail(14);  // a malformed entry made elsewhere
        const char* p = readPos;
        while (IsBlank(*p)) p++;
        if (*p != '(' && *p != '{') {
            readPos = p;
            Fail(14);
        }
        readPos = p + 1;
        ClearArgs();
        if (f.nargs > maxArgs) {
            int grown = maxArgs ? 2 * maxArgs : 32;
            if (grown < f.nargs) grown = f.nargs;
            args = static_cast<sDeckExprArg*>(trealloc(args, size_t(grown) * sizeof *args));
            maxArgs = grown;
        }
        for (int i = 0; i < f.nargs; i++) {
            args[i].formal = f.args[i];
            args[i].actual = GetArgument();
            nArgs = i + 1;
            if (!args[i].actual[0]) Fail(16);
            if (f.nargs >= 2) {
                while (IsBlank(*readPos)) readPos++;
                if (*readPos == ',') readPos++;
            }
        }
        while (IsBlank(*readPos)) readPos++;
        if (*readPos == ',') Fail(15);
        if (*readPos != ')' && *readPos != '}') Fail(14);
        readPos++;

        DString body;
        body.Cat('(');
        const char* b = f.text ? f.text : "";
        for (;;) {
            GetToken2(&b);
            if (token2Kind == kTokOperator && !token2[0]) break;
            if (token2Kind == kTokFuncArg) {
                const char* actual = args[token2Index - 1].actual;
                if (IsAllAlphaNumberic(actual) && EndsInDelimiter(out.str()) && Delimited(*b)) {
                    body.Cat(actual);
                } else {
                    body.Cat('(');
                    body.Cat(actual);
                    body.Cat(')');
                }
            } else {
                body.Cat(token2);
            }
            if (size_t(body.m_len) + out.m_len > kMaxExpansion) {
                ClearArgs();
                return nullptr;
            }
        }
        body.Cat(')');
        if (size_t(body.m_len) + out.m_len > kMaxExpansion) {
            ClearArgs();
            return nullptr;
        }
        // The replacement is one parenthesised operand: no blank is needed before it.
        out.Cat(body.str());
        previousKind = kTokOperator;
        ClearArgs();
        replaced = true;
        GetToken();
    }
    if (!replaced) return nullptr;
    return out.TakeRAM();
}

bool BehavioralExpr::FlattenUserFuncs() {
    for (int pass = 0; pass < kMaxFuncCardPasses; pass++) {
        bool changed = false;
        for (int i = 0; table[i].name; i++) {
            if (table[i].nargs == -1 || !table[i].text) continue;
            char* expanded = FlattenPass(table[i].text);
            if (!expanded) continue;
            AddTrash(table[i].text, expanded);
            table[i].text = expanded;
            changed = true;
        }
        if (!changed) return true;
    }
    return false;
}

char* BehavioralExpr::SubstituteUserFuncs(const char* text, sParamTable* t) {
    if (!text) return nullptr;
    table = t;
    char* current = copy(text);
    try {
        if (table) {
            try {
                if (!FlattenUserFuncs())
                    SpiceLog("WARNING: Infinite recursion detected in user defined .func "
                             "cards\n\n");
            } catch (const Failure&) {
                // A faulty body fails again, and is reported, when it is called below.
            }
            ClearArgs();
        }
        char* expanded = FlattenPass(current);
        if (!expanded) {
            free(current);
            return nullptr;
        }
        free(current);
        current = expanded;
        for (int passes = 1;; passes++) {
            expanded = FlattenPass(current);
            if (!expanded) break;
            free(current);
            current = expanded;
            if (passes + 1 > kMaxPasses) {
                free(current);
                current = nullptr;
                ClearArgs();
                SpiceError("Infinite recursion encountered in \"%s\"", text);
                return nullptr;
            }
        }
        ClearArgs();
        return current;
    } catch (const Failure& failure) {
        DString message;
        message.Format("Error: %s in: ", BehavioralExprErrorMessage[failure.code]);
        message.Cat('"');
        const char* s = exprStart ? exprStart : "";
        size_t length = strlen(s);
        const char* start = tokenStart && tokenStart >= s && tokenStart <= s + length ? tokenStart : s;
        const char* at = readPos && readPos >= start && readPos <= s + length ? readPos : start;
        for (const char* p = s; p < start; p++) message.Cat(*p);
        message.Cat('[');
        for (const char* p = start; p <= at && *p; p++) message.Cat(*p);
        message.Cat(']');
        if (*at) message.Cat(at + 1);
        message.Cat('"');
        QuietSpiceLog("%s\n", message.str());
        ClearArgs();
        free(current);
        return nullptr;
    } catch (...) {
        ClearArgs();
        free(current);
        throw;
    }
}

}  // namespace SPICE_NS
