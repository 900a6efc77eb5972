// Parameter tables, .param and .func cards, and the substitution of brace expressions.
#include "spice/precision.h"

#include "spice/fte/param.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/fte/deckexpr.h"
#include "spice/fte/inpdeck.h"
#include "spice/shared/deck/paramscan.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/precond/precond.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"

namespace SPICE_NS {

char* CurrentLine = nullptr;
int LineCount = 0;

namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* CopyRange(const char* from, const char* to) {
    size_t n = size_t(to - from);
    char* text = static_cast<char*>(tmalloc(n + 1));
    memcpy(text, from, n);
    return text;
}

// Sets *errorOut to a new message, or stops the run with it. Returns only in the first case,
// or when no run is armed.
void Complain(char** errorOut, const std::string& message) {
    if (errorOut) {
        free(*errorOut);
        *errorOut = copy(message.c_str());
        return;
    }
    SpiceError("%s", message.c_str());
}

std::string Quoted(const char* format, const char* a, const char* b = nullptr) {
    DString s;
    // Texts may be long; build them piecewise rather than through one bounded Format.
    for (const char* p = format; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            s.Cat(a ? a : "");
            a = b;
            b = nullptr;
            p++;
        } else {
            s.Cat(*p);
        }
    }
    return s.str();
}

// The text after the first word of a card (the keyword) and the white space around it.
const char* AfterKeyword(const char* text) {
    while (IsWhite(*text)) text++;
    while (*text && !IsWhite(*text)) text++;
    while (IsWhite(*text)) text++;
    return text;
}

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\xA7' ||
           (c && strchr("#$.:@\\_", c));
}

}  // namespace

// ---- Scanners --------------------------------------------------------------------------------

namespace {
// The partner of the bracket at text; with raise off the faults give null without a message.
char* MatchBracket(const char* text, bool raise) {
    static const char pairs[] = "{}()[]<>";
    const char* slot = *text ? strchr(pairs, *text) : nullptr;
    if (!slot || (slot - pairs) % 2) {
        if (raise) SpiceInternalError(*text == '>' ? 40 : 39);
        return nullptr;
    }
    char open = slot[0], close = slot[1];
    int depth = 0;
    for (const char* p = text; *p; p++) {
        if (*p == open) {
            depth++;
        } else if (*p == close) {
            if (depth == 0) {
                if (raise) SpiceError("Too many closing '%c''s", close);
                return nullptr;
            }
            if (--depth == 0) return const_cast<char*>(p);
        }
    }
    if (raise) SpiceError("Missing closing '%c' in \"%s\"", close, text);
    return nullptr;
}

}  // namespace

char* ClosingBrace(const char* text) { return MatchBracket(text, true); }

char* NextAssignment(const char* text) { return paramscan::NextAssignment(text); }

char* ExpressionEnd(const char* text) {
    if (*text == '{') return ClosingBrace(text);
    return paramscan::PlainValueEnd(text);
}

void ConvertCurlies(char* text) { paramscan::ConvertCurlies(text); }

void RemoveWhiteSpaceInsideCurlies(char* text) {
    if (!text) return;
    char* p = text;
    while ((p = strchr(p, '{'))) {
        char* close = ClosingBrace(p);
        if (!close) return;
        char* w = p + 1;
        for (char* r = p + 1; r < close; r++)
            if (*r != ' ' && *r != '\t') *w++ = *r;
        // Move the closing brace and the rest of the text down.
        size_t rest = strlen(close);
        memmove(w, close, rest + 1);
        p = w + 1;
    }
}

char* ClosingCurlyBrace(const char* text) {
    if (!text) return nullptr;
    int depth = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '{') {
            depth++;
        } else if (*p == '}') {
            if (depth == 0) return nullptr;
            if (--depth == 0) return const_cast<char*>(p);
        }
    }
    return nullptr;
}

char* openCurlyBrace(const char* text) {
    if (!text) return nullptr;
    for (const char* p = text; *p && *p != ';'; p++)
        if (*p == '{') return const_cast<char*>(p);
    return nullptr;
}

int CountCurlies(const char* text) {
    int n = 0;
    if (text)
        for (const char* p = text; *p; p++)
            if (*p == '{') n++;
    return n;
}

// ---- Assignments and definitions -------------------------------------------------------------

char* ParseParameter(const char* text, sParamTable* entry, char** errorOut) {
    // The split is the one the plot definitions read their cards with (paramscan.h).
    paramscan::sAssignment a;
    const paramscan::AssignmentFault fault = paramscan::ScanAssignment(text, &a);
    // Callers with an out-pointer get every fault as a message, never an unwind; the others
    // stop the run with the bracket's own message first.
    if (fault == paramscan::AssignmentFault::kUnclosedBrace && !errorOut) ClosingBrace(a.value);
    if (fault != paramscan::AssignmentFault::kNone) {
        Complain(errorOut, Quoted("Missing expression in \"%s\"", text));
        return nullptr;
    }
    if (entry) {
        char* name = CopyRange(a.name, a.nameEnd);
        char* value = CopyRange(a.value, a.valueEnd + 1);
        ConvertCurlies(value);
        if (!*name || !*value) {
            free(name);
            free(value);
            if (CurrentLine && *CurrentLine)
                Complain(errorOut, Quoted(".param line parsing problem in \"%s\"\nLine: \"%s\"",
                                          text, CurrentLine));
            else
                Complain(errorOut, Quoted(".param line parsing problem in \"%s\"", text));
            return nullptr;
        }
        entry->name = name;
        entry->text = value;
        entry->value = 0.0;
        entry->nargs = -1;
        entry->args = nullptr;
    }
    return const_cast<char*>(a.after);
}

bool ParseFunction(const char* text, sParamTable* entry, char** errorOut) {
    paramscan::sFunction f;
    switch (paramscan::ScanFunction(text, &f)) {
        case paramscan::FunctionFault::kNoClosingParenthesis:
            Complain(errorOut,
                     Quoted(".func syntax error: missing closing parenthesis after argument "
                            "list: %s", text));
            return false;
        case paramscan::FunctionFault::kEmptyFirstArgument:
            SpiceInternalError(Build::ErrorNumber(41, 105));
            if (errorOut && !*errorOut) *errorOut = copy("Internal Error 41");
            return false;
        case paramscan::FunctionFault::kNoNameOrBody:
            // Definitions without a name or a body cannot be used at all.
            Complain(errorOut, Quoted(".func line parsing problem in \"%s\"", text));
            return false;
        case paramscan::FunctionFault::kNone:
            break;
    }
    // A body whose brace is left open is refused here as the deck's reader refuses it: the
    // table is built without the reader too (plot definitions, the expression tests), and
    // such a body that calls itself would grow threefold with every flattening pass.
    for (const char* open = strchr(f.body, '{'); open; open = strchr(open, '{')) {
        const char* close = MatchBracket(open, false);
        if (!close) {
            Complain(errorOut, Quoted("Missing closing '}' in \"%s\"", open));
            return false;
        }
        open = close + 1;
    }
    size_t blockSize = 0;
    for (const std::string& n : f.formal) blockSize += n.size() + 1;
    entry->name = copy(f.name.c_str());
    entry->text = copy(f.body);
    ConvertCurlies(entry->text);
    entry->value = 0.0;
    entry->nargs = int32_t(f.formal.size());
    entry->args = nullptr;
    if (!f.formal.empty()) {
        char* block = static_cast<char*>(tmalloc(blockSize));
        entry->args = static_cast<char**>(tmalloc((f.formal.size() + 1) * sizeof(char*)));
        char* w = block;
        for (size_t i = 0; i < f.formal.size(); i++) {
            memcpy(w, f.formal[i].c_str(), f.formal[i].size() + 1);
            entry->args[i] = w;
            w += f.formal[i].size() + 1;
        }
    }
    return true;
}

bool CheckUnique(const sParamTable* table, char** errorOut) {
    if (!table) return true;
    // Every name against every later one, counted through the names' occurrences: an entry
    // is reported once per later entry of its name, in the order of the pairs.
    std::unordered_map<std::string_view, int> later;
    for (int i = 0; table[i].name; i++) later[table[i].name]++;
    bool unique = true;
    for (int i = 0; table[i].name; i++) {
        for (int left = --later[table[i].name]; left > 0; left--) {
            unique = false;
            Complain(errorOut, Quoted("Duplicate definitions for %s", table[i].name));
            if (!errorOut) return false;
        }
    }
    return unique;
}

namespace {
// Frees a table that never left the builder.
void FreeTableNow(sParamTable* table) {
    for (int i = 0; table[i].name; i++) {
        free(table[i].name);
        free(table[i].text);
        if (table[i].args) {
            free(table[i].args[0]);
            free(table[i].args);
        }
    }
    free(table);
}
}  // namespace

sParamTable* BuildParamTable(sCard* paramDeck, sCard* funcDeck, char** errorOut) {
    int count = 0;
    for (sCard* card = paramDeck; card; card = card->nextcard) {
        if (!card->line || !card->line[0]) continue;
        const char* p = AfterKeyword(card->line);
        while (*p) {
            p = ParseParameter(p, nullptr, errorOut);
            if (!p) return nullptr;
            count++;
        }
    }
    int functions = 0;
    for (sCard* card = funcDeck; card; card = card->nextcard) functions++;
    if (count == 0 && functions == 0) return nullptr;

    // One zeroed entry more than needed: the terminator. Zeroed entries that are not filled
    // (empty .func cards) also read as terminators, so they are kept at the end.
    sParamTable* table =
        static_cast<sParamTable*>(tmalloc(size_t(count + functions + 1) * sizeof(sParamTable)));
    for (int i = 0; i <= count + functions; i++) table[i].nargs = -1;
    // Frees the table when a fault unwinds the run from inside the builder.
    struct Guard {
        sParamTable* table;
        ~Guard() {
            if (table) FreeTableNow(table);
        }
    } guard{table};
    int filled = 0;
    bool failed = false;
    for (sCard* card = paramDeck; card && !failed; card = card->nextcard) {
        if (!card->line || !card->line[0]) continue;
        const char* p = AfterKeyword(card->line);
        while (*p) {
            if (filled >= count) break;
            p = ParseParameter(p, &table[filled], errorOut);
            if (!p) {
                failed = true;
                break;
            }
            filled++;
        }
    }
    if (!failed && filled != count) {
        Complain(errorOut, ".param count error");
        failed = true;
    }
    for (sCard* card = funcDeck; card && !failed; card = card->nextcard) {
        if (!card->line || !card->line[0]) continue;
        sParamTable* entry = &table[filled];
        if (!ParseFunction(AfterKeyword(card->line), entry, errorOut)) {
            failed = true;
            break;
        }
        filled++;
    }
    if (failed || !CheckUnique(table, errorOut)) return nullptr;  // the guard frees it
    guard.table = nullptr;
    return table;
}

void DestroyParamTable(sParamTable* table) {
    if (!table) return;
    for (int i = 0; table[i].name; i++) {
        AddTrash(table[i].name, table[i].text);
        if (table[i].nargs != -1 && table[i].args) AddTrash(table[i].args[0], table[i].args);
    }
    AddTrash(table);
}

sParamTable* FindParamEntry(sParamTable* table, const char* name) {
    if (!table || !name) return nullptr;
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs == -1 && strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

// ---- Resolution ------------------------------------------------------------------------------

namespace {

// The warning of an entry that stays unresolved, without its line end.
std::string UnresolvedWarning(const sParamTable& e) {
    return Quoted("WARNING: Can't resolve .param %s=%s", e.name, EchoedText(e.text).c_str());
}

}  // namespace

void RepeatUnresolvedWarnings(const sParamTable* table, long times) {
    if (!table || times <= 0) return;
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs == -1 && table[i].text)
            CountRepeatedNote((UnresolvedWarning(table[i]) + "\n").c_str(), times);
}

bool ParamsResolveAlike(sParamTable* table) {
    if (!table) return true;
    CDeckExpr evaluator;
    evaluator.SetTable(table, 0);
    std::vector<int> names;
    // A text that does not scan fails alike everywhere.
    for (int i = 0; table[i].name; i++)
        if (table[i].nargs == -1 && table[i].text &&
            evaluator.ReadsNames(table[i].text, names) == CDeckExpr::Names::kOrdered)
            return false;
    return true;
}

void ResolveParams(sParamTable* table, int limit) {
    if (!table) return;
    CDeckExpr evaluator;
    evaluator.SetTemp(Temperature);
    evaluator.SetTable(table, 0);
    // In the order of the dependencies: an entry that reads one not yet resolved waits on a
    // stack while that one is resolved first, and is then evaluated again. An entry that
    // fails otherwise, or reads one that waits (a cycle), stays unresolved, and so do the
    // entries waiting for it: the entries that passes until nothing changes would leave, each
    // evaluated about twice instead of once per pass.
    int count = 0;
    while (table[count].name) count++;
    enum : char { kUntried, kWaiting, kDone };
    std::vector<char> state(size_t(count), kUntried);
    std::vector<int> waiting;
    // Each instance of a subcircuit resolves the run's entries again, and an evaluation that
    // fails unwinds its grammar, which costs far more than reading the names of its text. What
    // each text reads is therefore read once: an entry whose first name that is not defined or
    // not resolved has failed, or waits, fails without its evaluation; one whose first such
    // name is not tried yet waits for it as its evaluation would have it. An evaluation that
    // fails before that name would not wait, so the entry waits only where the order in which
    // the entries are evaluated cannot change a value: where no text draws a random number or
    // calls a user function.
    std::vector<int> names, scratch;
    std::vector<size_t> start(size_t(count) + 1, 0);
    std::vector<char> known(size_t(count), 0);
    bool orderFree = true;
    for (int i = 0; i < count; i++) {
        if (table[i].nargs == -1 && table[i].text) {
            // A text that does not scan is evaluated (and fails) without changing what the
            // others evaluate to, whenever it is evaluated.
            const CDeckExpr::Names read = evaluator.ReadsNames(table[i].text, scratch);
            known[size_t(i)] = read == CDeckExpr::Names::kRead;
            if (known[size_t(i)]) names.insert(names.end(), scratch.begin(), scratch.end());
            else if (read == CDeckExpr::Names::kOrdered) orderFree = false;
        }
        start[size_t(i) + 1] = names.size();
    }
    // The first name of the entry's text that keeps it from resolving now: 0 for one that
    // nothing defines, the 1-based index of an entry not resolved, -1 for none.
    auto firstMissing = [&](int i) {
        for (size_t n = start[size_t(i)]; n < start[size_t(i) + 1]; n++) {
            const int k = names[n];
            if (k == 0 || table[k - 1].text) return k;
        }
        return -1;
    };
    for (int first = 0; first < count && !CancelSpiceRun; first++) {
        if (table[first].nargs != -1 || !table[first].text || state[size_t(first)] != kUntried)
            continue;
        waiting.push_back(first);
        state[size_t(first)] = kWaiting;
        while (!waiting.empty() && !CancelSpiceRun) {
            const int i = waiting.back();
            sParamTable& e = table[i];
            if (const int k = known[size_t(i)] ? firstMissing(i) : -1; k >= 0) {
                if (k > 0 && state[size_t(k - 1)] == kUntried && orderFree) {
                    waiting.push_back(k - 1);
                    state[size_t(k - 1)] = kWaiting;
                    continue;
                }
                if (k == 0 || state[size_t(k - 1)] != kUntried) {
                    state[size_t(i)] = kDone;
                    waiting.pop_back();
                    continue;
                }
            }
            char* message = evaluator.Evaluate(e.text);
            if (!message) {
                e.value = evaluator.result;
                if (limit == -1 || i < limit) free(e.text);
                e.text = nullptr;
            } else {
                free(message);
                const int needed = evaluator.unresolvedParam - 1;
                if (needed >= 0 && state[size_t(needed)] == kUntried) {
                    waiting.push_back(needed);
                    state[size_t(needed)] = kWaiting;
                    continue;
                }
            }
            state[size_t(i)] = kDone;
            waiting.pop_back();
        }
    }
    if (CancelSpiceRun) return;
    for (int i = 0; table[i].name; i++) {
        const sParamTable& e = table[i];
        if (e.nargs != -1 || !e.text) continue;
        // Every instance of a subcircuit resolves the run's entries again, and each level of
        // a hierarchy its own: the same warning is logged and asked once, then counted.
        std::string message = UnresolvedWarning(e);
        if (!QuietSpiceLogOnce((message + "\n").c_str())) continue;
        // The question shows this text as it stands (LPARAM); WPARAM would name a model.
        LRESULT answer = SendMessage(TheChartWindow, kMsgMissingModel, 0,
                                     LPARAM(reinterpret_cast<intptr_t>(message.c_str())));
        if (answer == 2) {
            SpiceError(nullptr);
            return;
        }
    }
}

// ---- Substitution ----------------------------------------------------------------------------

char* substitutingStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "Substituting parameters(line %d)", LineCount);
    return StatusBuffer;
}

namespace {

struct BraceValue {
    size_t open, close;  // offsets of '{' and '}'
    Real value;
};

std::string FormatValue(Real v) {
    char buffer[64];
    ScopedCNumericLocale c;
    // The card takes the value as a double in both builds; the extended build clips it to
    // the double range first.
    if constexpr (Build::kExtended)
        v = std::max<Real>(-kInfiniteDeckValue, std::min<Real>(kInfiniteDeckValue, v));
    snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(v));
    return buffer;
}

// Expands user functions in the expression of a behavioral-source card.
void ExpandBehavioralCard(sCard* card, sParamTable* table) {
    char* equals = strchr(card->line, '=');
    BehavioralExpr expander;
    char* expanded = expander.SubstituteUserFuncs(equals + 1, table);
    if (!expanded) return;
    // Names the user functions brought in are braced so that substitution gives their values.
    static const char* specials[] = {"time", "temp", nullptr};
    if (char* braced = ::CurlyBraceUnRecognizedStuff(expanded, specials, 0)) {
        free(expanded);
        expanded = braced;
    }
    DString text;
    for (const char* p = card->line; p < equals; p++) text.Cat(*p);
    text.Cat('=');
    text.Cat(expanded);
    free(expanded);
    free(card->line);
    card->line = text.TakeRAM();
}

// The braces of a card in one pass: for each '{' its matching '}' (as ClosingBrace finds
// it; -1 when there is none) and how deep parentheses and braces nest inside the pair, at
// least (a ')' without its '(' lowers the count, so no nesting is overstated).
struct BracePairs {
    std::vector<long> close;
    std::vector<int> deepest;
    explicit BracePairs(const char* line) {
        const size_t n = strlen(line);
        close.assign(n, -1);
        deepest.assign(n, 0);
        struct Open {
            size_t at;
            long depth, deepest;  // the nesting inside the pair, and the deepest seen in it
        };
        std::vector<Open> open;
        long depth = 0;
        for (size_t i = 0; i < n; i++) {
            const char c = line[i];
            if (c == '(' || c == '{') {
                depth++;
                if (!open.empty()) open.back().deepest = std::max(open.back().deepest, depth);
                if (c == '{') open.push_back({i, depth, depth});
            } else if (c == ')' || c == '}') {
                if (c == '}' && !open.empty()) {
                    const Open o = open.back();
                    open.pop_back();
                    close[o.at] = long(i);
                    deepest[o.at] = int(std::min<long>(INT32_MAX, o.deepest - o.depth));
                    if (!open.empty())
                        open.back().deepest = std::max(open.back().deepest, o.deepest);
                }
                depth--;
            }
        }
    }
};

// The note of a card whose brace expressions failed, logged once the card is done (also when
// a fatal error leaves it): a card that every instance of a subcircuit repeats gives the very
// same note, which the log writes once and then counts.
struct CardNote {
    std::string text;
    ~CardNote() { Write(); }
    void Write() {
        QuietSpiceLogOnce(text.c_str());
        text.clear();
    }
};

// Substitutes the brace expressions of one card.
void SubstituteCard(sCard* card, CDeckExpr& evaluator) {
    char* line = card->line;
    std::vector<BraceValue> values;
    // The card is named with its first failure; later ones add their messages, up to a few.
    constexpr int kLoggedFailures = 10;
    int failures = 0;
    CardNote note;
    // A pair nested past the evaluator's limit fails, and so do the pairs inside it down to
    // the limit; a pair around a name that an outer pair found undefined fails as well. Past
    // the logged failures they are counted without their evaluation, which keeps a card of
    // thousands of such pairs linear.
    const BracePairs pairs(line);
    long undefinedName = -1;  // offset in the line of the last name found undefined
    for (char* p = line; *p && *p != ';';) {
        if (*p != '{') {
            p++;
            continue;
        }
        const long match = pairs.close[size_t(p - line)];
        char* close = match >= 0 ? line + match : ClosingBrace(p);
        if (!close) return;
        if (failures > kLoggedFailures &&
            (pairs.deepest[size_t(p - line)] >= kMaxDeckExprDepth ||
             (undefinedName > p - line && undefinedName < close - line))) {
            failures++;
            *p = '(';
            *close = ')';
            p++;
            continue;
        }
        std::string expression(p + 1, close);
        char* message = evaluator.Evaluate(expression.c_str());
        if (message) {
            if (evaluator.undefinedNameAt >= 0)
                undefinedName = long(p + 1 - line) + evaluator.undefinedNameAt;
            if (failures == 0)
                note.text = Quoted("Questionable use of curly braces in \"%s\"\n    %s\n",
                                   EchoedText(line).c_str(), message);
            else if (failures < kLoggedFailures)
                note.text += Quoted("    %s\n", message);
            else if (failures == kLoggedFailures)
                note.text += "    (further failures on this card are not listed)\n";
            failures++;
            if (strstr(message, "unexpected token")) {
                std::string text = Quoted("Incorrect use of curly braces in \"%s\"\n    %s\n",
                                          line, message);
                free(message);
                note.Write();
                SpiceError("%s", text.c_str());
            } else {
                free(message);
            }
            // The expression stays for the card parser; an inner pair gets its own try.
            *p = '(';
            *close = ')';
            p++;
            continue;
        }
        Real v = evaluator.result;
        if (std::isnan(v)) {
            // No number stands for an undefined result (0/0, inf-inf): a value in the card
            // would silently be wrong, so the run stops and names the expression.
            std::string text = Quoted("Singular deck expression: \"%s\"=nan\nLine: \"%s\"",
                                      expression.c_str(), line);
            SpiceError("%s", text.c_str());
            return;
        }
        if (v < -kInfiniteDeckValue || v > kInfiniteDeckValue) {
            char number[32];
            {
                ScopedCNumericLocale c;
                snprintf(number, sizeof number, "%g", double(v));
            }
            QuietSpiceLogOnce(("Singular deck expression: \"" + EchoedText(expression.c_str()) +
                               "\"=" + number + "\n")
                                  .c_str());
            v = v < 0.0 ? Real(-kInfiniteDeckValue) : Real(kInfiniteDeckValue);
        }
        values.push_back({size_t(p - line), size_t(close - line), v});
        p = close + 1;
    }
    if (values.empty()) return;
    DString text;
    size_t from = 0;
    for (const BraceValue& bv : values) {
        for (size_t i = from; i < bv.open; i++) text.Cat(line[i]);
        text.Cat(' ');
        text.Cat(FormatValue(bv.value).c_str());
        text.Cat(' ');
        from = bv.close + 1;
    }
    text.Cat(line + from);
    free(card->line);
    card->line = text.TakeRAM();
}

}  // namespace

void SubstituteParams(sCard* first, sParamTable* table) {
    FindSoftStart(first);
    LineCount = 0;
    StatusFunction saved = StatusBarString;
    StatusBarString = substitutingStatusBar;
    struct Restore {
        StatusFunction f;
        ~Restore() { StatusBarString = f; }
    } restore{saved};

    CDeckExpr evaluator;
    evaluator.SetTemp(Temperature);
    evaluator.SetTable(table, 1);
    int depth = 0;
    for (sCard* card = first; card; card = card->nextcard) {
        LineCount++;
        if (!card->line) continue;
        if (ciprefix(".subckt", card->line)) depth++;
        else if (ciprefix(".ends", card->line)) depth--;
        if (depth > 0) continue;
        if (table && card->line[0] == 'b' && strchr(card->line, '='))
            ExpandBehavioralCard(card, table);
        const char* text = card->line;
        if (!text[0] || text[0] == '*' || prefix(".func", text) || !strchr(text, '{')) continue;
        if (CancelSpiceRun) break;
        SubstituteCard(card, evaluator);
    }
}

// ---- Bare names as values --------------------------------------------------------------------

bool PossiblyIF_STRING(const char* text, const char* equals) {
    static const char* const keywords[] = {
        "burst",       "burstnode", "clknode",   "eaclk",    "flatnetlist", "frain",
        "fraout",      "impulse",   "innode",    "input",    "meascplxfmt", "method",
        "mfg",         "model1",    "model2",    "model3",   "name1",       "name2",
        "name3",       "neg_nodes", "outname",   "outnode",  "output",      "outputref",
        "param1",      "param2",    "param3",    "pn",       "pos_nodes",   "type",
        "vcnode",      "version",   "wavefile",  "option_angle", "file",
    };
    const char* r = equals;
    while (r >= text && (*r == ' ' || *r == '=')) r--;
    const char* end = r + 1;
    auto keywordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '\xA7' || (c && strchr("#$.:@\\_", c));
    };
    while (r >= text && keywordChar(*r)) r--;
    size_t n = size_t(end - (r + 1));
    if (n == 0 || n > 15) return false;
    std::string keyword(r + 1, end);
    for (const char* k : keywords)
        if (keyword == k) return true;
    return false;
}

bool StartSimpleton(const char* text, const char** start, const char** end) {
    if (!text) return false;
    const char* p = text;
    while ((p = strchr(p, '='))) {
        if (p[1] == '=') return false;
        const char* q = p + 1;
        while (*q == ' ' || *q == '\t') q++;
        if (!*q) return false;
        if (!((*q >= 'a' && *q <= 'z') || *q == '$' || *q == '_')) {
            p = q;
            continue;
        }
        // This '=' decides the card.
        const char* e = q;
        while (IsNameByte(*e)) e++;
        if (*e && *e != ' ') return false;
        if (*e == ' ') {
            const char* n = e;
            while (*n == ' ' || *n == '\t') n++;
            if (*n == '(') return false;
        }
        if (PossiblyIF_STRING(text, p)) return false;
        *start = q;
        *end = e;
        return true;
    }
    return false;
}

char* CurlyBraceOneSimpleton(const char* text) {
    const char* start;
    const char* end;
    if (!StartSimpleton(text, &start, &end)) return nullptr;
    DString out;
    for (const char* p = text; p < start; p++) out.Cat(*p);
    out.Cat('{');
    for (const char* p = start; p < end; p++) out.Cat(*p);
    out.Cat('}');
    out.Cat(end);
    return out.TakeRAM();
}

// ---- Stepped parameters ----------------------------------------------------------------------

void FixParamDeck(sCard** deck, const char* name, Real value) {
    auto newCard = [&](sCard* next) {
        sCard* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        card->linenum = uint32_t(-1);
        card->line = ParamLine(name, value);
        card->nextcard = next;
        return card;
    };
    if (!*deck) {
        *deck = newCard(nullptr);
        return;
    }
    for (sCard* card = *deck; card; card = card->nextcard) {
        if (!card->line) continue;
        const char* p = AfterKeyword(card->line);
        while (*p) {
            sParamTable entry = {};
            const char* after = ParseParameter(p, &entry, nullptr);
            if (!after) break;
            bool match = cieq(entry.name, name);
            free(entry.name);
            free(entry.text);
            if (match) {
                DString text;
                for (const char* c = card->line; c < p; c++) text.Cat(*c);
                text.Cat(' ');
                text.Cat(after);
                free(card->line);
                card->line = text.TakeRAM();
                break;
            }
            p = after;
        }
    }
    *deck = newCard(*deck);
}

}  // namespace SPICE_NS
