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
constexpr int kMaxPasses = 1002;  // a further changing pass stops the run

bool NextCharIsOpenParenthesis(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return *p == '(' || *p == '{';
}

// Names may begin with '#', ':' or '@', braces are parentheses, '!' stands alone, and '?'
// and ':' are operators before white space. Numbers take a single scale character.
constexpr sDeckScanRules kExpressionRules = {false, true, true, 1, true};
// Inside .func bodies '!', '?' and ':' are no operators.
constexpr sDeckScanRules kBodyRules = {false, true, true, 0, false};

}  // namespace

BehavioralExpr::BehavioralExpr() : CDeckExpander(false) {}

int BehavioralExpr::IsFunction(const char* name) { return CDeckExpr::IsFunction(name); }
int BehavioralExpr::IsConstant(const char* name) { return CDeckExpr::IsConstant(name); }

// Unknown names are never an error here; a user function is one only when called.
void BehavioralExpr::GetToken() {
    if (!ScanToken(kExpressionRules)) return;
    int f = IsUserFunc(token);
    if (f && NextCharIsOpenParenthesis(readPos)) {
        tokenKind = kTokUserFunc;
        tokenIndex = f;
    } else {
        tokenKind = kTokUnknown;
        tokenIndex = -1;
    }
}

// The actual texts belong to the step's trash list once they are made.
char* BehavioralExpr::GetArgument() { return AddTrashT(ScanArgument(kExpressionRules, 17)); }

char* BehavioralExpr::FlattenPass(const char* text) {
    if (strlen(text) > kMaxPassInput) return nullptr;
    exprStart = readPos = tokenStart = text;
    GetToken();
    if (AtEnd()) Fail(3);
    DString out;
    bool replaced = false;
    int previousKind = 0;
    while (!AtEnd()) {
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
        if (!ExpandCall(out, kBodyRules)) return nullptr;
        // The replacement is one parenthesised operand: no blank is needed before it.
        previousKind = kTokOperator;
        replaced = true;
        GetToken();
    }
    if (!replaced) return nullptr;
    return out.TakeRAM();
}

char* BehavioralExpr::SubstituteUserFuncs(const char* text, sParamTable* t) {
    if (!text) return nullptr;
    UseTable(t);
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
        // A call whose expansion multiplies without end is refused before the first pass.
        if (CallsRecursiveFunc(current)) {
            free(current);
            current = nullptr;
            ClearArgs();
            SpiceError("Infinite recursion encountered in \"%s\"", text);
            return nullptr;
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
