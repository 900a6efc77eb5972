// The scanners and the call expansion shared by the deck evaluator and the behavioral
// expander (see deckexpr.h).
#include "spice/precision.h"

#include "spice/fte/deckexpr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

constexpr size_t kMaxExpansion = 16777216;    // a pass gives up past this size
constexpr size_t kMaxArgumentTail = 262144;   // text from an argument's start to the end
constexpr int kMaxFuncCardPasses = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWideNameChar(char c, const sDeckScanRules& rules) {
    return rules.wideNames && (c == '#' || c == ':' || c == '@');
}
bool IsNameStart(char c, const sDeckScanRules& rules) {
    return IsLower(c) || c == '$' || c == '_' || IsWideNameChar(c, rules);
}
// Characters that continue a name after its first.
bool IsNameChar(char c) {
    return IsLower(c) || IsDigit(c) || c == '\xA7' || (c && strchr("#$.:@\\_", c));
}
// Trailing letters of a number (10kohm, 1e3k).
bool IsNumberTail(char c, const sDeckScanRules& rules) {
    return IsLetter(c) || c == '$' || c == '_' || IsWideNameChar(c, rules);
}

// Length of the operator at p (not at the end of the text), or 0 when there is none.
size_t OperatorLength(const char* p, const sDeckScanRules& rules) {
    char c = *p;
    if (c == '<' || c == '>' || c == '=' || (c == '!' && rules.bang == 2))
        return p[1] == '=' ? 2 : 1;
    if (c == '*') return p[1] == '*' ? 2 : 1;
    if (c == '!') return rules.bang == 1 ? 1 : 0;
    if (strchr("+-/%(),&|^", c)) return 1;
    if (rules.braces && (c == '{' || c == '}')) return 1;
    if (rules.spacedColons && (c == ':' || c == '?') && IsBlank(p[1])) return 1;
    return 0;
}

// Reads a number token from p into buf: digits and dots, then an exponent or a scale
// suffix, then trailing letters. Without longNumbers a single scale character is taken,
// which gives the same text once the trailing letters are appended.
template <typename FailFn>
void ScanNumber(const char*& p, char* buf, const sDeckScanRules& rules, FailFn fail) {
    const bool longSuffix = rules.longNumbers;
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
    } else if (*p && (strchr("fpnumkgt", *p) || *p == '\xB5' ||
                      (longSuffix && Use3k4Notation && *p == 'r'))) {
        if (longSuffix && (p[0] == 'm' || p[0] == 'M') && (p[1] == 'e' || p[1] == 'E') &&
            (p[2] == 'g' || p[2] == 'G')) {
            put(*p++);
            put(*p++);
            put(*p++);
        } else {
            put(*p++);
        }
        if (longSuffix && Use3k4Notation && dots == 0)
            while (IsDigit(*p)) put(*p++);
    }
    while (IsNumberTail(*p, rules)) put(*p++);
    buf[n] = '\0';
}

// Reads a name from p into buf; its first character is already known to begin one.
template <typename FailFn>
void ScanName(const char*& p, char* buf, FailFn fail) {
    size_t n = 0;
    while (n == 0 || IsNameChar(*p)) {
        if (n >= kDeckTokenSize - 1) fail(12);
        buf[n++] = *p++;
    }
    buf[n] = '\0';
}

}  // namespace

CDeckExpander::CDeckExpander(bool owns)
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
      args(nullptr),
      ownsActuals(owns) {}

CDeckExpander::~CDeckExpander() {
    ClearArgs();
    free(args);
}

void CDeckExpander::ClearArgs() {
    for (int i = 0; i < nArgs; i++) {
        if (ownsActuals) free(args[i].actual);
        args[i].actual = nullptr;
    }
    nArgs = 0;
}

void CDeckExpander::Fail(int code) { throw Failure{code}; }

void CDeckExpander::UseTable(sParamTable* t) {
    table = t;
    index_ = NameIndex{};
    recursive_.clear();
    recursiveTable_ = nullptr;
}

// Tables up to this many entries are searched entry by entry; longer ones through the index,
// so that every name a deck's expressions hold costs the same however many parameters
// the deck has.
constexpr int kSearchedEntries = 16;

const CDeckExpander::NameIndex& CDeckExpander::Index() const {
    if (!index_.made) {
        index_.made = true;
        int n = 0;
        while (table[n].name) n++;
        if (n > kSearchedEntries)
            for (int i = 0; i < n; i++)
                (table[i].nargs == -1 ? index_.params : index_.funcs)
                    .emplace(table[i].name, i + 1);  // the first of a name stays
    }
    return index_;
}

int CDeckExpander::IsParam(const char* name) const {
    if (!table) return 0;
    const NameIndex& index = Index();
    if (!index.params.empty() || !index.funcs.empty()) {
        const auto it = index.params.find(name);
        return it == index.params.end() ? 0 : it->second;
    }
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs == -1 && strcmp(table[i].name, name) == 0) return i + 1;
    return 0;
}

int CDeckExpander::IsUserFunc(const char* name) const {
    if (!table) return 0;
    const NameIndex& index = Index();
    if (!index.params.empty() || !index.funcs.empty()) {
        const auto it = index.funcs.find(name);
        return it == index.funcs.end() ? 0 : it->second;
    }
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs != -1 && strcmp(table[i].name, name) == 0) return i + 1;
    return 0;
}

int CDeckExpander::IsFuncArg(const char* name) const {
    for (int i = 0; i < nArgs; i++)
        if (strcmp(args[i].formal, name) == 0) return i + 1;
    return 0;
}

bool CDeckExpander::ScanToken(const sDeckScanRules& rules) {
    tokenStart = readPos;
    const char* p = readPos;
    while (IsBlank(*p)) p++;
    readPos = p;
    tokenIndex = 0;
    tokenKind = kTokOperator;
    char c = *p;
    if (c == '\0') {
        token[0] = '\0';
        return false;
    }
    if (size_t len = OperatorLength(p, rules)) {
        memcpy(token, p, len);
        token[len] = '\0';
        readPos = p + len;
        return false;
    }
    auto fail = [&](int code) {
        readPos = p;
        Fail(code);
    };
    if (IsDigit(c) || c == '.') {
        ScanNumber(p, token, rules, fail);
        readPos = p;
        tokenKind = kTokNumber;
        return false;
    }
    if (IsNameStart(c, rules)) {
        ScanName(p, token, fail);
        readPos = p;
        return true;
    }
    Fail(11);
}

void CDeckExpander::GetToken2(const char** pos, const sDeckScanRules& rules, bool unknownOk) {
    const char* p = *pos;
    while (IsBlank(*p)) p++;
    token2Index = 0;
    token2Kind = kTokOperator;
    char c = *p;
    auto fail = [&](int code) { Fail(code); };
    if (c == '\0') {
        token2[0] = '\0';
    } else if (size_t len = OperatorLength(p, rules)) {
        memcpy(token2, p, len);
        token2[len] = '\0';
        p += len;
    } else if (IsDigit(c) || c == '.') {
        ScanNumber(p, token2, rules, fail);
        token2Kind = kTokNumber;
    } else if (IsNameStart(c, rules)) {
        ScanName(p, token2, fail);
        if ((token2Index = IsFuncArg(token2))) token2Kind = kTokFuncArg;
        else if ((token2Index = IsUserFunc(token2))) token2Kind = kTokUserFunc;
        else if ((token2Index = IsParam(token2))) token2Kind = kTokParam;
        else if ((token2Index = CDeckExpr::IsFunction(token2))) token2Kind = kTokFunction;
        else if ((token2Index = CDeckExpr::IsConstant(token2))) token2Kind = kTokConstant;
        else if (unknownOk) {
            token2Kind = kTokUnknown;
            token2Index = -1;
        } else {
            Fail(9);
        }
    } else {
        Fail(11);
    }
    *pos = p;
}

char* CDeckExpander::ScanArgument(const sDeckScanRules& rules, int tooLongCode) {
    const char* p = readPos;
    while (IsBlank(*p)) p++;
    readPos = p;
    if (strlen(p) >= kMaxArgumentTail) Fail(tooLongCode);
    int depth = 0;
    const char* q = p;
    for (; *q; q++) {
        if (*q == '(' || (rules.braces && *q == '{')) {
            depth++;
        } else if (*q == ')' || (rules.braces && *q == '}')) {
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
    return text;
}

bool CDeckExpander::ExpandCall(DString& out, const sDeckScanRules& rules) {
    auto opens = [&](char c) { return c == '(' || (rules.braces && c == '{'); };
    auto closes = [&](char c) { return c == ')' || (rules.braces && c == '}'); };
    const sParamTable& f = table[tokenIndex - 1];
    if (f.nargs > 0 && !f.args) Fail(14);  // a malformed entry made elsewhere
    const char* p = readPos;
    while (IsBlank(*p)) p++;
    if (!opens(*p)) {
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
    if (!closes(*readPos)) Fail(14);
    readPos++;

    // The body with every formal argument replaced by its actual text. Whether the text so
    // far ends in a delimiter is asked once: it does not change while the body is built.
    const bool outEndsInDelimiter = out.m_len == 0 || Delimited(out.str()[out.m_len - 1]);
    DString body;
    body.Cat('(');
    const char* b = f.text ? f.text : "";
    for (;;) {
        GetToken2(&b, rules, true);
        if (token2Kind == kTokOperator && !token2[0]) break;
        if (token2Kind == kTokFuncArg) {
            const char* actual = args[token2Index - 1].actual;
            if (IsAllAlphaNumberic(actual) && outEndsInDelimiter && Delimited(*b)) {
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
            return false;
        }
    }
    body.Cat(')');
    if (size_t(body.m_len) + out.m_len > kMaxExpansion) {
        ClearArgs();
        return false;
    }
    out.Cat(body.str());
    ClearArgs();
    return true;
}

void CDeckExpander::CalledFuncs(const char* text, std::vector<int>& out) const {
    out.clear();
    // Names as the scanners read them: a number's trailing letters (1e3k, 10meg) are no name.
    for (const char* p = text ? text : ""; *p;) {
        if (IsDigit(*p) || *p == '.') {
            while (IsDigit(*p) || *p == '.') p++;
            if ((*p == 'e' || *p == 'E') && (IsDigit(p[1]) || ((p[1] == '+' || p[1] == '-') &&
                                                               IsDigit(p[2])))) {
                p += 2;
                while (IsDigit(*p)) p++;
            }
            while (IsLetter(*p) || *p == '$' || *p == '_' || *p == '#' || *p == ':' ||
                   *p == '@')
                p++;
            continue;
        }
        if (!(IsLower(*p) || *p == '$' || *p == '_')) {
            p++;
            continue;
        }
        char name[kDeckTokenSize];
        size_t n = 0;
        bool fits = true;
        do {
            if (n < kDeckTokenSize - 1) name[n++] = *p;
            else fits = false;
            p++;
        } while (IsNameChar(*p));
        name[n] = '\0';
        if (!fits) continue;
        if (const int f = IsUserFunc(name)) out.push_back(f - 1);
    }
}

bool CDeckExpander::CallsRecursiveFunc(const char* text) const {
    if (!table || recursiveTable_ != table || recursive_.empty()) return false;
    std::vector<int> called;
    CalledFuncs(text, called);
    for (const int f : called)
        if (recursive_[size_t(f)] == kMultiplies) return true;
    return false;
}

bool CDeckExpander::FlattenUserFuncs() {
    // The functions whose bodies call, directly or through others, a function that calls
    // itself: peel off the functions whose callees all settle; what remains never does.
    int count = 0;
    while (table[count].name) count++;
    std::vector<std::vector<int>> callers(static_cast<size_t>(count));
    std::vector<int> unsettled(static_cast<size_t>(count), 0);
    std::vector<std::vector<int>> calls(static_cast<size_t>(count));
    std::vector<int> ready;
    for (int i = 0; i < count; i++) {
        if (table[i].nargs == -1 || !table[i].text) continue;
        std::vector<int>& called = calls[size_t(i)];
        CalledFuncs(table[i].text, called);
        unsettled[size_t(i)] = int(called.size());
        for (const int f : called) callers[size_t(f)].push_back(i);
        if (called.empty()) ready.push_back(i);
    }
    while (!ready.empty()) {
        const int f = ready.back();
        ready.pop_back();
        for (const int caller : callers[size_t(f)])
            if (--unsettled[size_t(caller)] == 0) ready.push_back(caller);
    }
    recursive_.assign(size_t(count), 0);
    recursiveTable_ = table;
    bool anyRecursive = false;
    for (int i = 0; i < count; i++)
        if (unsettled[size_t(i)] > 0) recursive_[size_t(i)] = kRecurses, anyRecursive = true;
    // A body holding two calls that never settle doubles its calls with every expansion,
    // and so does every function that reaches it: such bodies are not expanded at all.
    for (bool grew = anyRecursive; grew;) {
        grew = false;
        for (int i = 0; i < count; i++) {
            if (recursive_[size_t(i)] != kRecurses) continue;
            int endless = 0;
            bool reaches = false;
            for (const int f : calls[size_t(i)]) {
                endless += recursive_[size_t(f)] != 0;
                reaches = reaches || recursive_[size_t(f)] == kMultiplies;
            }
            if (endless >= 2 || reaches) recursive_[size_t(i)] = kMultiplies, grew = true;
        }
    }
    const bool multiplies =
        std::find(recursive_.begin(), recursive_.end(), char(kMultiplies)) != recursive_.end();
    if (!anyRecursive) recursive_.clear();

    for (int pass = 0; pass < kMaxFuncCardPasses; pass++) {
        bool changed = false;
        for (int i = 0; table[i].name; i++) {
            if (table[i].nargs == -1 || !table[i].text) continue;
            if (anyRecursive && recursive_[size_t(i)] == kMultiplies) continue;
            char* expanded = FlattenPass(table[i].text);
            if (!expanded) continue;
            // Other tables may share the old text; both go to the step's trash list.
            AddTrash(table[i].text, expanded);
            table[i].text = expanded;
            changed = true;
        }
        if (!changed) return !multiplies;
    }
    return false;
}

}  // namespace SPICE_NS
