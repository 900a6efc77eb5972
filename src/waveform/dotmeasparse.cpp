// .meas statements: the parser, the consistency check and the text forms.
#include "waveform/dotmeas.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/shared/run/settings.h"
#include "waveform/traceline.h"
#include "waveform/wfalloc.h"

namespace {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Comparing codes
// keeps the result free of the locale, and a negative char just compares false.
bool IsWhiteChar(char c) { return c == ' ' || (c >= 9 && c <= 13); }
// Separators between the items of a statement.
bool IsSep(char c) { return IsWhiteChar(c) || c == '='; }

const char* SkipSeps(const char* p) {
    while (*p && IsSep(*p)) p++;
    return p;
}

// Unlike SkipSeps this stops at '=', so a following '=' is still there for NextExpression or
// ReadCount to step over.
const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// The keyword stands at p (any case) and a separator follows it; at the very end of the text
// nothing counts.
bool KeyThenSep(const char* p, const char* word) {
    size_t n = std::strlen(word);
    // p[n] is read only after n characters have matched, so the read stays inside the string or on
    // its terminator. The separator test keeps longer words out: "TDX=1" does not count as TD.
    return strncasecmp(p, word, n) == 0 && p[n] && IsSep(p[n]);
}

bool KeyThenWhite(const char* p, const char* word) {
    size_t n = std::strlen(word);
    return strncasecmp(p, word, n) == 0 && p[n] && IsWhiteChar(p[n]);
}

// The next expression after the separators, or null.
char* NextExpression(const char** p) {
    *p = SkipSeps(*p);
    // A keyword at the very end of the text gives null here. AddMeasurement turns that into an
    // empty string, while the fields of an event keep the null.
    if (!**p) return nullptr;
    return ParseExpression(p);
}

// A crossing count: LAST is -1, anything else an engineering number rounded to the nearest
// integer, halves away from zero.
int ReadCount(const char** p) {
    *p = SkipSeps(*p);
    const char* field = GetField(p);
    // A written -1 gives the same value as LAST, and EventString prints both as LAST.
    if (strcasecmp(field, "LAST") == 0) return -1;
    double v = EngAtof(field);
    // Only NaN differs from itself. It has to be caught here because it would pass both range
    // tests below and reach the cast.
    if (!(v == v)) return 0;
    v = std::round(v);
    // The limits are applied while the value is still a double, since converting an out-of-range
    // double to int is undefined. In range, 2.5 gives 3 and -2.5 gives -3.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN + 1) return INT_MIN + 1;
    return int(v);
}

void FreeEventTexts(sMEvent& e) {
    WfFree(e.expr);
    WfFree(e.value);
    WfFree(e.at);
    WfFree(e.td);
    // The pointers are cleared because the same event can be filled again by a repeated keyword or
    // freed again by DestroyDotMeasureCmdElements.
    e.expr = e.value = e.at = e.td = nullptr;
}

enum class EventForm { Crossing, When, Abscissa };

// TD, CROSS, RISE and FALL after an event; the word that ends them is left.
void ParseEventOptions(const char** p, sMEvent& e) {
    // Options may come in any order and repeat, the last one winning. In "RISE=2 TARG ..." the
    // loop stores EV_RISE with count 2, then returns with p on TARG, which ParseRestDotMeasure
    // reads as its next keyword.
    for (;;) {
        *p = SkipBlanks(*p);
        if (KeyThenSep(*p, "TD")) {
            *p += 2;
            WfFree(e.td);
            e.td = NextExpression(p);
        } else if (KeyThenSep(*p, "CROSS")) {
            *p += 5;
            e.kind = EV_CROSS;
            e.count = ReadCount(p);
        } else if (KeyThenSep(*p, "RISE")) {
            *p += 4;
            e.kind = EV_RISE;
            e.count = ReadCount(p);
        } else if (KeyThenSep(*p, "FALL")) {
            *p += 4;
            e.kind = EV_FALL;
            e.count = ReadCount(p);
        } else {
            return;
        }
    }
}

void ParseEvent(const char** p, sMEvent& e, EventForm form) {
    // A repeated TRIG, TARG or WHEN replaces the earlier event completely, so its texts are
    // released before new ones are stored.
    FreeEventTexts(e);
    e.count = 0;
    *p = SkipSeps(*p);
    e.kind = EV_CROSS;
    switch (form) {
    case EventForm::Abscissa:
        e.at = NextExpression(p);
        e.kind = EV_AT;
        // FROM and TO take a single expression and skip ParseEventOptions. A TD or RISE written
        // after them goes back to the statement loop and is dropped there as an unknown word.
        return;
    case EventForm::When:
        e.expr = NextExpression(p);
        e.value = NextExpression(p);
        // This kind lasts only when no count follows: a CROSS, RISE or FALL option overwrites it
        // with its own kind.
        e.kind = EV_WHEN;
        break;
    case EventForm::Crossing:
        if (KeyThenSep(*p, "AT")) {
            *p += 2;
            e.at = NextExpression(p);
            e.kind = EV_AT;
        } else if (KeyThenWhite(*p, "WHEN")) {
            *p += 4;
            e.expr = NextExpression(p);
            e.value = NextExpression(p);
        } else {
            e.expr = NextExpression(p);
            *p = SkipBlanks(*p);
            // VAL is optional. With it, NextExpression steps over the '=' behind the word and
            // reads the level; without it, the next expression is the level itself.
            if (KeyThenSep(*p, "VAL")) *p += 3;
            e.value = NextExpression(p);
        }
        break;
    }
    ParseEventOptions(p, e);
}

// Takes ownership of expr. Each entry must own a string that WfFree can release, so a missing
// expression becomes an allocated empty one, which CheckDotMeasurement reports for the kinds that
// need an expression.
void AddMeasurement(sDotMeasureCmd& cmd, int kind, char* expr) {
    cmd.meas = static_cast<sMeasurement*>(WfRealloc(cmd.meas, sizeof(sMeasurement) * cmd.nMeas,
                                                    sizeof(sMeasurement) * (cmd.nMeas + 1)));
    sMeasurement& m = cmd.meas[cmd.nMeas++];
    m.kind = kind;
    m.expr = expr ? expr : WfCopy("");
    // The grown slot is filled field by field; values must start as null because the destroy
    // function passes it to WfFree.
    m.values = nullptr;
}

struct KindName {
    const char* word;
    int kind;
};
// Whole words are compared, so INTEG and INTEGRAL need an entry each. PARAM is missing here
// because the statement loop handles it before it looks at this table.
constexpr KindName kKinds[] = {
    {"AVG", MK_AVG},   {"MAX", MK_MAX},     {"MIN", MK_MIN},        {"PP", MK_PP},
    {"RMS", MK_RMS},   {"INTEG", MK_INTEG}, {"INTEGRAL", MK_INTEG}, {"FIND", MK_FIND},
    {"DERIV", MK_DERIV},
};

// The order is tied to the analysis codes: the parser stores index + 1 and DotMeasurementString
// subtracts it again, so TRAN at index 3 is stored as 4. The parser's loop bound of 6 must follow
// the number of entries.
constexpr const char* kAnalyses[] = {"AC", "DC", "OP", "TRAN", "TF", "NOISE"};

}  // namespace

sDotMeasureCmd* ParseRestDotMeasure(const char* text, const char** error) {
    // One record; the previous caller owns what the last parse put into it.
    static thread_local sDotMeasureCmd cmd;
    // The old contents are overwritten without being freed, so a caller must take over or destroy
    // the fields before the next parse on the same thread.
    cmd = sDotMeasureCmd{};
    cmd.cplxFormat = DefaultComplexFormat;
    if (error) *error = nullptr;
    if (!text) return nullptr;

    const char* p = text;
    std::string first = GetField(&p);
    if (first.empty()) return nullptr;
    // Only the first word can name an analysis. "TRAN t1 AVG ..." gives analysis 4 and name t1,
    // while "t1 AVG ..." leaves the analysis at its default.
    for (int a = 0; a < 6; a++)
        if (strcasecmp(first.c_str(), kAnalyses[a]) == 0) {
            cmd.analysis = a + 1;
            first = GetField(&p);
            if (first.empty()) return nullptr;
            break;
        }
    cmd.name = WfCopy(first.c_str());

    for (;;) {
        p = SkipSeps(p);
        if (!*p) break;
        if (KeyThenSep(p, "PARAM")) {
            p += 5;
            // Setting a point kind sends CheckDotMeasurement down its point branch, so an AVG
            // written before PARAM is rejected.
            cmd.when.kind = EV_PARAM;
            AddMeasurement(cmd, MK_PARAM, NextExpression(&p));
            break;  // the rest of the text is ignored
        }
        if (KeyThenSep(p, "AT")) {
            p += 2;
            WfFree(cmd.when.at);
            cmd.when.at = NextExpression(&p);
            cmd.when.kind = EV_AT;
            continue;
        }
        // A keyword: a run of letters, or up to white space when no letter begins it.
        const char* start = p;
        // Stopping at the first non-letter lets an expression follow directly: "AVG(V(x))" splits
        // into the word AVG and the expression from the parenthesis on.
        if (std::isalpha(static_cast<unsigned char>(*p)))
            while (std::isalpha(static_cast<unsigned char>(*p))) p++;
        else
            while (*p && !IsWhiteChar(*p)) p++;
        if (p == start) p++;  // a lone separator the skip did not take
        std::string word(start, p);
        p = SkipBlanks(p);
        const char* w = word.c_str();
        if (strcasecmp(w, "TRIG") == 0) {
            ParseEvent(&p, cmd.trig, EventForm::Crossing);
        } else if (strcasecmp(w, "TARG") == 0) {
            ParseEvent(&p, cmd.targ, EventForm::Crossing);
        } else if (strcasecmp(w, "WHEN") == 0) {
            ParseEvent(&p, cmd.when, EventForm::When);
        } else if (strcasecmp(w, "FROM") == 0) {
            // FROM and TO fill the same two events as TRIG and TARG, so whichever comes later in
            // the statement wins.
            ParseEvent(&p, cmd.trig, EventForm::Abscissa);
        } else if (strcasecmp(w, "TO") == 0) {
            ParseEvent(&p, cmd.targ, EventForm::Abscissa);
        } else {
            for (const KindName& k : kKinds)
                if (strcasecmp(w, k.word) == 0) {
                    AddMeasurement(cmd, k.kind, NextExpression(&p));
                    break;
                }
            // GOAL, MINVAL, WEIGHT and every other word: ignored (their values are read as
            // further unknown words).
        }
    }

    if (const char* message = CheckDotMeasurement(&cmd)) {
        // The message is a string literal and outlives the record. Resetting the record afterwards
        // also clears the event kinds, which the destroy function leaves as they were.
        DestroyDotMeasureCmdElements(&cmd);
        cmd = sDotMeasureCmd{};
        if (error) *error = message;
        return nullptr;
    }
    return &cmd;
}

// Null with no message means that the line is not a .meas statement or has no name; null with a
// message means that the check rejected it.
sDotMeasureCmd* ParseDotMeasure(const char* line, const char** error) {
    if (error) *error = nullptr;
    if (!line) return nullptr;
    const char* p = line;
    while (IsWhiteChar(*p)) p++;
    const char* word = p;
    while (*p && !IsWhiteChar(*p)) p++;
    std::string first(word, p);
    if (!ciprefix(".meas", first.c_str()) && !ciprefix(",meas", first.c_str()) &&
        !ciprefix(".,meas", first.c_str()))
        return nullptr;

    // Quotes pair from left to right into braces (an unpaired last one stays), then every
    // brace becomes a parenthesis: 'expr' and {expr} both reach the parser as (expr).
    std::string rest(p);
    std::vector<size_t> quotes;
    for (size_t i = 0; i < rest.size(); i++)
        if (rest[i] == '\'') quotes.push_back(i);
    // Stopping at q + 1 leaves an odd last quote alone: 'a'*'b becomes (a)*'b.
    for (size_t q = 0; q + 1 < quotes.size(); q += 2) {
        rest[quotes[q]] = '{';
        rest[quotes[q + 1]] = '}';
    }
    for (char& c : rest) {
        if (c == '{') c = '(';
        if (c == '}') c = ')';
    }
    return ParseRestDotMeasure(rest.c_str(), error);
}

// Returns a literal message for the first problem, or null. It must leave the statement unchanged,
// because DotMeasurementString also calls it while printing.
const char* CheckDotMeasurement(sDotMeasureCmd* cmd) {
    if (!cmd->name || !*cmd->name) return "Missing name for result.";
    // Without a WHEN, AT or PARAM the statement covers an interval, where FIND and DERIV have no
    // meaning; otherwise it is a point, which excludes AVG to INTEG as well as TRIG, TARG, FROM
    // and TO.
    if (cmd->when.kind == EV_NONE) {
        static const char* const kMissing[] = {
            "Missing expression for AVG.  ", "Missing expression for MAX.  ",
            "Missing expression for MIN.  ", "Missing expression for PP.   ",
            "Missing expression for RMS.  ", "Missing expression for INTEG.",
        };
        for (int i = 0; i < cmd->nMeas; i++) {
            const sMeasurement& m = cmd->meas[i];
            if (m.kind == MK_FIND) return "FIND can not be evaluated over an interval.";
            if (m.kind == MK_DERIV) return "DERIV can not be evaluated over an interval.";
            // The message tables here and below follow the order of the kinds from MK_AVG to
            // MK_INTEG, with MK_AVG as 1; a new kind between them needs an entry in both.
            if (m.kind >= MK_AVG && m.kind <= MK_INTEG && (!m.expr || !*m.expr))
                return kMissing[m.kind - 1];
        }
        return nullptr;
    }
    if (cmd->trig.kind != EV_NONE) return "Both a point and interval trigger are specified.";
    if (cmd->targ.kind != EV_NONE) return "Both a point and interval target are specified.";
    static const char* const kAtPoint[] = {
        "AVG can not be measured at a point.", "MAX can not be measured at a point.",
        "MIN can not be measured at a point.", "PP can not be measured at a point.",
        "RMS can not be measured at a point.", "INTEG can not be measured at a point.",
    };
    for (int i = 0; i < cmd->nMeas; i++) {
        const sMeasurement& m = cmd->meas[i];
        if (m.kind >= MK_AVG && m.kind <= MK_INTEG) return kAtPoint[m.kind - 1];
        bool empty = !m.expr || !*m.expr;
        if (m.kind == MK_FIND && empty) return "Missing expression for FIND. ";
        if (m.kind == MK_DERIV && empty) return "Missing expression for DERIV.";
    }
    return nullptr;
}

const char* MeasurementString(int kind) {
    switch (kind) {
    case MK_AVG: return "AVG";
    case MK_MAX: return "MAX";
    case MK_MIN: return "MIN";
    case MK_PP: return "PP";
    case MK_RMS: return "RMS";
    case MK_INTEG: return "INTEG";
    case MK_FIND: return "FIND";
    case MK_DERIV: return "DERIV";
    default: return "";
    }
}

namespace {
const char* OrNull(const char* text) { return text ? text : "(null)"; }
}  // namespace

// The result lives in a per-thread buffer and holds until the next call on that thread. It starts
// with a space so that it can be appended straight after TRIG, TARG or WHEN.
const char* EventString(sMEvent* event) {
    static thread_local std::string out;
    out.clear();
    if (event->kind == EV_START || event->kind == EV_END) {
        out = " (default)";
        return out.c_str();
    }
    if (event->kind == EV_AT) {
        out = " AT=";
        out += OrNull(event->at);
        return out.c_str();
    }
    out = " ";
    out += OrNull(event->expr);
    out += "=";
    out += OrNull(event->value);
    if (event->td) {
        out += " TD=";
        out += event->td;
    }
    if (event->kind >= EV_RISE && event->kind <= EV_CROSS) {
        static const char* const kWords[] = {" RISE=", " FALL=", " CROSS="};
        // The words stand in the order of the kinds, starting with EV_RISE as 1. EV_FALL with
        // count 2 prints " FALL=2".
        out += kWords[event->kind - 1];
        out += event->count == -1 ? std::string("LAST") : std::to_string(event->count);
    }
    return out.c_str();
}

const char* DotMeasurementString(sDotMeasureCmd* cmd) {
    static thread_local std::string out;
    out = ".measure";
    if (cmd->analysis >= MEAS_AC && cmd->analysis <= MEAS_NOISE) {
        out += " ";
        out += kAnalyses[cmd->analysis - 1];
    }
    out += " ";
    out += OrNull(cmd->name);
    for (int i = 0; i < cmd->nMeas; i++) {
        out += " ";
        out += MeasurementString(cmd->meas[i].kind);
        out += " ";
        out += OrNull(cmd->meas[i].expr);
    }
    if (cmd->trig.kind != EV_NONE) {
        out += " TRIG";
        out += EventString(&cmd->trig);
    }
    if (cmd->targ.kind != EV_NONE) {
        out += " TARG";
        out += EventString(&cmd->targ);
    }
    if (cmd->when.kind != EV_NONE) {
        // The AT form brings its own keyword from EventString, so WHEN is left out for it.
        if (cmd->when.kind != EV_AT) out += " WHEN";
        out += EventString(&cmd->when);
    }
    // An inconsistent statement is still printed in full, with the reason at the end.
    if (const char* message = CheckDotMeasurement(cmd)) {
        out += " ERROR: ";
        out += message;
    }
    return out.c_str();
}

namespace {
void DestroyEvent(sMEvent& e) {
    FreeEventTexts(e);
    WfFree(e.times);
    e.times = nullptr;
}
}  // namespace

// Frees what the statement owns but not the record itself, which suits the parser's static record.
// Cleared pointers and a zero count make a second call harmless.
void DestroyDotMeasureCmdElements(sDotMeasureCmd* cmd) {
    if (!cmd) return;
    WfFree(cmd->name);
    cmd->name = nullptr;
    DestroyEvent(cmd->trig);
    DestroyEvent(cmd->targ);
    DestroyEvent(cmd->when);
    // The texts and values of the entries go first, since they can only be reached through the
    // array freed after the loop.
    for (int i = 0; i < cmd->nMeas; i++) {
        WfFree(cmd->meas[i].expr);
        WfFree(cmd->meas[i].values);
    }
    WfFree(cmd->meas);
    cmd->meas = nullptr;
    cmd->nMeas = 0;
    WfFree(cmd->results);
    WfFree(cmd->tally);
    cmd->results = nullptr;
    cmd->tally = nullptr;
}

// Only for a record that was itself allocated for WfFree; the one returned by the parser is static
// and must go to DestroyDotMeasureCmdElements instead.
void DestroyDotMeasureCmd(sDotMeasureCmd* cmd) {
    if (!cmd) return;
    DestroyDotMeasureCmdElements(cmd);
    WfFree(cmd);
}
