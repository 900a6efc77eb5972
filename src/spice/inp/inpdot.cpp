// The dot cards of one run: the analysis job, initial conditions, node sets and two-port
// requests. Card texts arrive lower-cased, so every keyword is compared in lower case.
#include "spice/precision.h"

#include "spice/inp/inpdot.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/param.h"
#include "spice/inp/inpdotneeds.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

// The noise input is a current source (set by the .noise card).
bool NoiseCurrentInput = false;

char* DotErrCat(char* a, char* b) { return INPerrCat(a, b); }

// The text is duplicated with copy() because DotErrCat takes writable strings, and the joined
// result replaces card->error. A null card drops the message. Unlike SpiceError this does not end
// the run, so callers must return by themselves when the rest of the card makes no sense.
void DotCardError(sCard* card, const char* text) {
    if (!card) return;
    card->error = DotErrCat(card->error, copy(text));
}

namespace {

// Codes 9 to 13 are tab, newline, vertical tab, form feed and carriage return. Callers cast to
// unsigned char first, so bytes above 127 do not arrive as negative numbers. The terminating zero
// is not white.
bool IsWhite(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* SkipWhite(const char* p) {
    while (*p && IsWhite(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// The caller owns the token and must free it, intern it or put it on the trash list. Callers test
// the first character for the end of the card. They pass gobble 0 where they look at *line for a
// ')' afterwards, so that argument may not be changed freely.
char* NextTok(const char** line, int gobble) {
    char* token = nullptr;
    INPgetTok(line, &token, gobble);
    return token;
}

// A device name entered in the deck's symbol table; the stored copy is returned. A name that
// is new to the table is stored as it is and belongs to the run from then on.
char* Intern(char* name, sINPtables* tab) {
    // INPinsert may redirect the local pointer to the stored copy, so callers must go on with the
    // return value and not with the pointer they passed in. Only a result of OK means that the
    // table took over this very string, which is then due for the trash list.
    if (INPinsert(&name, tab) == OK) AddTrash(name);
    return name;
}

// The node of that name, or null when the circuit has none. *name becomes the stored copy
// when found; otherwise it stays the caller's.
sCKTnode* FindNode(sCKTcircuit* ckt, char** name, sINPtables* tab) {
    // An empty name, as left by a card that ends too early, counts as not found and so runs into
    // the caller's handling of unknown nodes.
    if (!**name) return nullptr;
    return INPtermFind(ckt, name, tab);
}

// Reports a fatal problem that names an owned string: the string goes on the trash list
// first, since SpiceError does not return while a run is armed.
#define FATAL_WITH(str, ...)        \
    do {                            \
        AddTrash(str);              \
        SpiceError(__VA_ARGS__);    \
    } while (0)

uIFvalue Flag() {
    uIFvalue v;
    v.iValue = 1;
    return v;
}

uIFvalue Node(sCKTnode* node) {
    uIFvalue v;
    v.nValue = node;
    return v;
}

// Only the pointer is stored. A string passed to a job this way must outlive the call, which is
// why callers pass interned names or strings on the trash list.
uIFvalue Text(char* text) {
    uIFvalue v;
    v.sValue = text;
    return v;
}

// Copies the result of INPgetValue into a value of the caller's own; a null result gives a value
// with all bytes zero. The copy is shallow: for IF_REALVEC the array behind v.vec.rVec is not
// duplicated, so it needs exactly one owner afterwards (see the vector argument of DotSetJobParm).
uIFvalue ReadValue(sCKTcircuit* ckt, const char** line, int type, sINPtables* tab,
                   const char* context) {
    uIFvalue* v = INPgetValue(ckt, line, type, tab, context);
    uIFvalue out;
    std::memset(&out, 0, sizeof out);
    if (v) out = *v;
    return out;
}

sJOB* NewAnalysis(sCKTcircuit* ckt, int kind, const char* name, sTSKtask* task, sCard* card) {
    // A run holds one analysis, and a non-empty command text shows that it is already taken.
    // SpiceError can return when no run is armed, so null is handed back and each caller checks it
    // before touching the job.
    if (ckt->CKTanalysisCmd && *ckt->CKTanalysisCmd) {
        SpiceError("Previous analysis already found: %s", ckt->CKTanalysisCmd);
        return nullptr;
    }
    return CKTnewAnal(ckt, kind, name, task, card->line);
}

// The frequency sweep of .ac and .noise: "list" and its numbers, or dec|oct|lin with the
// number of points, start and stop. Returns false after a fatal error.
bool ParseFrequencySweep(sCKTcircuit* ckt, sINPtables* tab, sJOB* job, sCard* card,
                         const char** line, const char* syntax, const char* context) {
    // For "dec 10 1 1000" this sets dec to 1, numsteps to 10, start to 1 and stop to 1000, in the
    // order of the text. Each number is checked with NextTokenIsNumber before it is read, so a
    // missing one is reported by its role in the sweep.
    char* word = NextTok(line, 1);
    if (std::strcmp(word, "list") == 0) {
        std::free(word);
        uIFvalue list = ReadValue(ckt, line, IF_REALVEC, tab, context);
        // The last argument marks the value as a vector, so that DotSetJobParm frees the array if
        // the job cannot take it.
        DotSetJobParm(ckt, job, "list", &list, card, true);
        return true;
    }
    if (std::strcmp(word, "dec") != 0 && std::strcmp(word, "oct") != 0 &&
        std::strcmp(word, "lin") != 0) {
        std::free(word);
        SpiceError("%s\nExpected one of \"oct\", \"dec\", \"lin\", or \"list\"", syntax);
        return false;
    }
    uIFvalue flag = Flag();
    // The word itself serves as the parameter keyword, so the analysis table needs rows named dec,
    // oct and lin. The word may be freed only after this call.
    DotSetJobParm(ckt, job, word, &flag, card);
    std::free(word);

    if (!NextTokenIsNumber(*line)) {
        SpiceError("%s\nExpected the number of points", syntax);
        return false;
    }
    uIFvalue points = ReadValue(ckt, line, IF_INTEGER, tab, context);
    DotSetJobParm(ckt, job, "numsteps", &points, card);
    if (!NextTokenIsNumber(*line)) {
        SpiceError("%s\nExpected start frequency", syntax);
        return false;
    }
    uIFvalue start = ReadValue(ckt, line, IF_REAL, tab, context);
    DotSetJobParm(ckt, job, "start", &start, card);
    if (!NextTokenIsNumber(*line)) {
        SpiceError("%s\nExpected stop frequency", syntax);
        return false;
    }
    uIFvalue stop = ReadValue(ckt, line, IF_REAL, tab, context);
    DotSetJobParm(ckt, job, "stop", &stop, card);
    return true;
}

// The job's own record only exists once the analysis is installed; before that there is no
// frequency list to prepare.
bool AnalysisInstalled(int kind) { return AnalInfo[kind]->setParm != nullptr; }

void DotAc(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, const char* line) {
    sJOB* job = NewAnalysis(ckt, ANAL_AC, "AC Analysis", task, card);
    if (!job) return;
    const char* syntax = "Syntax error in .AC command.";
    line = SkipWhite(line);
    if (!*line) {
        SpiceError("%s\nExpected one of \"oct\", \"dec\", \"lin\", or \"list\"", syntax);
        return;
    }
    if (!ParseFrequencySweep(ckt, tab, job, card, &line, syntax, ".ac")) return;
    // The step count comes last because it is worked out from the job, which has to hold the sweep
    // parameters by then. The cast to sACAN is valid only for an installed analysis.
    if (AnalysisInstalled(ANAL_AC))
        ACANsteps = PreInitACan(reinterpret_cast<sACAN*>(job));
}

// Reads a card such as "v(out,ref) vin dec 10 1 1000": output node, optional reference node, input
// source, then the same sweep as .ac. The text must be writable, since bracketed node names are
// rewritten in place before the first token is taken.
void DotNoise(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, char* rest,
              sCKTnode* gnd) {
    sJOB* job = NewAnalysis(ckt, ANAL_NOISE, "Noise Analysis", task, card);
    if (!job) return;
    FixupSquareBracesIfPresent(rest);
    const char* line = rest;
    char* v = NextTok(&line, 0);
    bool isV = std::strcmp(v, "v") == 0;
    std::free(v);
    if (!isV) {
        DotCardError(card, "Bad .noise syntax: .noise V(<out>[,<ref>]) <src> <oct, dec, lin> "
                           "Npoints StartFreq <EndFreq>\n");
        return;
    }
    char* out = NextTok(&line, 0);
    sCKTnode* outNode = FindNode(ckt, &out, tab);
    if (!outNode) {
        // The name is put on the trash list and still used in the message; it is not freed here,
        // because SpiceError may leave the function for good.
        FATAL_WITH(out, "Unknown node in .NOISE card: %s", out);
        return;
    }
    uIFvalue value = Node(outNode);
    DotSetJobParm(ckt, job, "output", &value, card);

    // Ground is the reference unless a second node is named. For "v(out)" the token was read with
    // gobble 0, so the ')' is still at *line and the lookup is skipped.
    sCKTnode* refNode = gnd;
    if (*line != ')') {
        char* ref = NextTok(&line, 0);
        refNode = FindNode(ckt, &ref, tab);
        if (!refNode) {
            FATAL_WITH(ref, "Unknown node in .NOISE card: %s", ref);
            return;
        }
    }
    value = Node(refNode);
    DotSetJobParm(ckt, job, "outputref", &value, card);

    char* src = Intern(NextTok(&line, 1), tab);
    value = Text(src);
    DotSetJobParm(ckt, job, "input", &value, card);
    // The first letter decides the source type. One lower-case comparison is enough because card
    // texts are lower-cased, and an empty name compares as not a current source.
    NoiseCurrentInput = src[0] == 'i';

    if (!ParseFrequencySweep(ckt, tab, job, card, &line, "Syntax error in .NOISE command.",
                             ".noise"))
        return;
    if (AnalysisInstalled(ANAL_NOISE)) NOISEsteps = PreInitNOISE(job);
}

// Reads up to three sweeps and numbers their keywords. "vin 0 5 1 temp 0 100 50" gives name1=vin,
// start1=0, stop1=5, step1=1, then name2=temp, start2=0, stop2=100, step2=50.
void DotDc(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, const char* line) {
    sJOB* job = NewAnalysis(ckt, ANAL_DCT, "DC transfer characteristic", task, card);
    if (!job) return;
    const char* syntax = "Syntax error in .DC command.";
    line = SkipWhite(line);
    if (!*line) {
        SpiceError("%s\nExpected name of a source to sweep", syntax);
        return;
    }
    // Has room for the longest key built here, "start3", with its terminator. A longer keyword
    // would be cut by snprintf and then not be found in the parameter table.
    char key[16];
    for (int sweep = 1; sweep <= 3; ++sweep) {
        char* name = NextTok(&line, 1);
        // An optional spacing word comes before the swept name and sets a numbered flag such as
        // "dec2". It cannot be mistaken for a source, whose name must begin with 'i' or 'v'.
        if (std::strcmp(name, "dec") == 0 || std::strcmp(name, "oct") == 0 ||
            std::strcmp(name, "lin") == 0) {
            std::snprintf(key, sizeof key, "%s%d", name, sweep);
            uIFvalue flag = Flag();
            DotSetJobParm(ckt, job, key, &flag, card);
            std::free(name);
            name = NextTok(&line, 1);
        }
        if (NameIsAnIndependentSource(name)) {
            name = Intern(name, tab);
        } else if (std::strcmp(name, "temp") == 0) {
            // "temp" is no device, so it stays out of the symbol table. The job is given this
            // pointer all the same, so the string goes on the trash list and is not freed at once.
            AddTrash(name);
        } else {
            FATAL_WITH(name, "%s\n   \"%s\" is not the name of an independent source or \"temp\".",
                       syntax, name);
            return;
        }
        std::snprintf(key, sizeof key, "name%d", sweep);
        uIFvalue value = Text(name);
        DotSetJobParm(ckt, job, key, &value, card);

        if (NextTokenIsList(line)) {
            // NextTokenIsList has just confirmed the four letters and a blank after them, so
            // stepping over "list" cannot run past the end of the text.
            line = SkipWhite(line) + 4;
            uIFvalue list = ReadValue(ckt, &line, IF_REALVEC, tab, ".dc");
            std::snprintf(key, sizeof key, "list%d", sweep);
            DotSetJobParm(ckt, job, key, &list, card, true);
        } else {
            if (!NextTokenIsNumber(line)) {
                SpiceError("%s\nExpected sweep starting value of source \"%s\"", syntax, name);
                return;
            }
            value = ReadValue(ckt, &line, IF_REAL, tab, ".dc");
            std::snprintf(key, sizeof key, "start%d", sweep);
            DotSetJobParm(ckt, job, key, &value, card);
            if (!NextTokenIsNumber(line)) {
                SpiceError("%s\nExpected sweep last value of source \"%s\"", syntax, name);
                return;
            }
            value = ReadValue(ckt, &line, IF_REAL, tab, ".dc");
            std::snprintf(key, sizeof key, "stop%d", sweep);
            DotSetJobParm(ckt, job, key, &value, card);
            // The step is optional. In "vin 0 5 temp 0 100" the text after 5 is no number, so
            // step1 is left unset and "temp" is read as the name of the second sweep.
            if (NextTokenIsNumber(line)) {
                value = ReadValue(ckt, &line, IF_REAL, tab, ".dc");
                std::snprintf(key, sizeof key, "step%d", sweep);
                DotSetJobParm(ckt, job, key, &value, card);
            }
        }
        line = SkipWhite(line);
        if (!*line) return;
    }
    // Text after the third sweep is ignored.
}

// Takes "v(out) vin", "v(a,b) vin" or "i(vsense) vin". Either output form is consumed first, and
// the input source that follows is then read by common code at the end.
void DotTf(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, const char* line,
           sCKTnode* gnd) {
    sJOB* job = NewAnalysis(ckt, ANAL_TF, "Transfer Function", task, card);
    if (!job) return;
    char* kind = NextTok(&line, 0);
    uIFvalue value;
    if (std::strcmp(kind, "i") == 0) {
        std::free(kind);
        // The source name is read with gobble 1 since no ')' has to be looked for here; the next
        // token is already the input source.
        value = Text(Intern(NextTok(&line, 1), tab));
        DotSetJobParm(ckt, job, "outsrc", &value, card);
    } else if (std::strcmp(kind, "v") == 0) {
        std::free(kind);
        char* pos = NextTok(&line, 0);
        sCKTnode* posNode = FindNode(ckt, &pos, tab);
        if (!posNode) {
            FATAL_WITH(pos, "Unknown node in .tf card: %s", pos);
            return;
        }
        value = Node(posNode);
        DotSetJobParm(ckt, job, "outpos", &value, card);
        std::string outName;
        sCKTnode* negNode = gnd;
        // With a single node the negative side stays at ground and the name becomes "V(out)"; with
        // two nodes it becomes "V(a,b)". The test needs the ')' that the gobble 0 read leaves in
        // place.
        if (*line == ')') {
            outName = std::string("V(") + pos + ")";
        } else {
            char* neg = NextTok(&line, 0);
            negNode = FindNode(ckt, &neg, tab);
            if (!negNode) {
                FATAL_WITH(neg, "Unknown node in .tf card: %s", neg);
                return;
            }
            outName = std::string("V(") + pos + "," + neg + ")";
        }
        value = Node(negNode);
        DotSetJobParm(ckt, job, "outneg", &value, card);
        // The output name lives for the run, in either form.
        value = Text(static_cast<char*>(AddTrash(copy(outName.c_str()))));
        DotSetJobParm(ckt, job, "outname", &value, card);
    } else {
        std::free(kind);
        DotCardError(card, "Syntax error: voltage or current expected.\n");
        return;
    }
    value = Text(Intern(NextTok(&line, 1), tab));
    DotSetJobParm(ckt, job, "insrc", &value, card);
}

// A flag keyword of the transient's parameter table.
bool IsTranFlagWord(const char* word) {
    // The accepted words come from the analysis table, so a new flag row there is recognized on
    // the card without a change here. Rows of another data type are refused as bare words.
    const sAnalysisInfo* info = AnalInfo[ANAL_TRAN];
    for (int i = 0; i < info->numParms; ++i)
        if (info->parms[i].dataType == IF_FLAG && std::strcmp(info->parms[i].keyword, word) == 0)
            return true;
    return false;
}

// A single time is the stop time: "5m" sets only tstop. With two or more the order is tstep,
// tstop, tstart, tmax, so "1u 5m 0 10u" sets all four. Flag words may follow either form.
void DotTran(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task,
             const char* line) {
    sJOB* job = NewAnalysis(ckt, ANAL_TRAN, "Transient Analysis", task, card);
    if (!job) return;
    (void)tab;
    int error = 0;
    line = SkipWhite(line);
    bool empty = !*line;
    Real first = empty ? Real(0.0) : INPevaluate(&line, &error, 1);
    if (empty || error) {
        SpiceError("Missing stop time for transient analysis");
        return;
    }
    // Times that are no finite numbers, or a negative maximum step, would never end the run.
    // A brace expression's infinite result reaches the card as +-1e308, so that magnitude
    // counts as infinite too.
    const char* text = card && card->line ? card->line : ".tran";
    // Reports the problem itself, so callers only have to return. The isfinite test also catches
    // NaN, and the magnitude test covers both signs.
    auto finite = [&](Real t) {
        if (std::isfinite(double(t)) && std::fabs(double(t)) < kInfiniteDeckValue) return true;
        SpiceError("The times of a .tran card must be finite numbers: \"%s\"", text);
        return false;
    };
    if (!finite(first)) return;
    uIFvalue value;
    // A failed read here is not an error but the sign of the one-number form, as in "5m uic". The
    // flag loop further down relies on the unread word still being at line.
    Real second = INPevaluate(&line, &error, 1);
    if (!error && !finite(second)) return;
    if (!error) {
        value.rValue = first;
        DotSetJobParm(ckt, job, "tstep", &value, card);
        value.rValue = second;
        DotSetJobParm(ckt, job, "tstop", &value, card);
        Real third = INPevaluate(&line, &error, 1);
        if (!error) {
            if (!finite(third)) return;
            value.rValue = third;
            DotSetJobParm(ckt, job, "tstart", &value, card);
            Real fourth = INPevaluate(&line, &error, 1);
            if (!error) {
                if (!finite(fourth)) return;
                // Zero passes this test; only values below zero are refused.
                if (fourth < 0.0) {
                    SpiceError("The maximum time step of a .tran card may not be negative: "
                               "\"%s\"", text);
                    return;
                }
                value.rValue = fourth;
                DotSetJobParm(ckt, job, "tmax", &value, card);
            }
        }
    } else {
        value.rValue = first;
        DotSetJobParm(ckt, job, "tstop", &value, card);
    }
    for (;;) {
        char* word = NextTok(&line, 1);
        if (!*word) {
            std::free(word);
            break;
        }
        if (!IsTranFlagWord(word)) {
            FATAL_WITH(word, "Unknown parameter on .tran card: \"%s\"", word);
            return;
        }
        value = Flag();
        DotSetJobParm(ckt, job, word, &value, card);
        std::free(word);
    }
}

// One item word of .ic and .nodeset: a single 'i' or 'v'; 0 at the end of the card, -1 for
// anything else.
int ItemKind(const char** line) {
    // Returns the letter itself as the kind, so callers compare with 'i' or 'v'. The empty word is
    // tested first, so word[1] is looked at only when there is a first character.
    char* word = NextTok(line, 1);
    int kind = -1;
    if (!*word) kind = 0;
    else if (!word[1] && (word[0] == 'i' || word[0] == 'v')) kind = word[0];
    std::free(word);
    return kind;
}

// Works through items such as "v(out)=1.5 v(a,b)=2 i(l1)=1m" until the card ends. A wrong item
// stops the loop, but conditions set by the items before it remain.
void DotIc(sCKTcircuit* ckt, sINPtables* tab, sCard* card, const char* line) {
    for (;;) {
        int kind = ItemKind(&line);
        if (kind == 0) return;
        if (kind < 0) {
            DotCardError(card, " Error: .ic syntax error.\n");
            return;
        }
        int error = 0;
        if (kind == 'i') {
            char* name = NextTok(&line, 1);
            // The result lies in a static buffer that the next call overwrites, so it is copied
            // before the token is replaced. The rewrite also moves the device letter to the front,
            // which the check for 'l' below depends on.
            if (const char* expanded = FromNewStyleName(name)) {
                char* replaced = copy(expanded);
                std::free(name);
                name = replaced;
            }
            if (name[0] != 'l') {
                AddTrash(name);
                SpiceError("Only inductor currents or node voltages may be specified on a .ic line");
                return;
            }
            Real current = INPevaluate(&line, &error, 1);
            if (error) {
                FATAL_WITH(name, "Trouble parsing initial condition current for I(%s)", name);
                return;
            }
            SetInductorDotIC(ckt, name, current);
            std::free(name);
            continue;
        }
        // V(a,b)=value when a ',' comes before the next ')'.
        const char* p = SkipWhite(line);
        const char* comma = std::strchr(p, ',');
        const char* close = std::strchr(p, ')');
        // The order of comma and ')' matters because strchr searches the whole remaining card. In
        // "(a)=1 v(b,c)=2" the first ')' comes before the comma, so V(a) is read as a plain node
        // voltage.
        if (*p == '(' && comma && (!close || comma < close)) {
            char* a = NextTok(&line, 1);
            char* b = NextTok(&line, 1);
            Real v = INPevaluate(&line, &error, 1);
            if (error || !*a || !*b) {
                std::string both = std::string(a) + "," + b;
                std::free(a);
                std::free(b);
                char* text = copy(both.c_str());
                FATAL_WITH(text, "Trouble parsing initial condition value for V(%s)", text);
                return;
            }
            // Both names are freed right after this call, so CKTaddDiffIC must not keep the
            // pointers. The same holds for the names given to SetInductorDotIC and CKTaddIC.
            CKTaddDiffIC(ckt, a, b, v);
            std::free(a);
            std::free(b);
            continue;
        }
        char* name = NextTok(&line, 1);
        Real v = INPevaluate(&line, &error, 1);
        if (error) {
            FATAL_WITH(name, "Trouble parsing initial condition value for V(%s)", name);
            return;
        }
        // For a known node, name now points to the table's copy and must not be freed. An unknown
        // name is not an error: it is passed on by name with its value, and the token is freed
        // here. The code 2 marks an initial condition, where .nodeset passes 1.
        if (sCKTnode* node = FindNode(ckt, &name, tab)) {
            uIFvalue value;
            value.rValue = v;
            CKTsetNodPm(ckt, node, 2, &value);
        } else {
            CKTaddIC(ckt, name, v);
            std::free(name);
        }
    }
}

void DotNodeset(sCKTcircuit* ckt, sINPtables* tab, sCard* card, const char* line) {
    for (;;) {
        int kind = ItemKind(&line);
        if (kind == 0) return;
        if (kind < 0) {
            DotCardError(card, " Error: .nodeset syntax error.\n");
            return;
        }
        int error = 0;
        char* name = NextTok(&line, 1);
        if (kind == 'i') {  // accepted for compatibility, without effect
            // The value is read and dropped to move line on to the next item; without this the
            // number would be taken for an item word.
            INPevaluate(&line, &error, 1);
            std::free(name);
            continue;
        }
        if (sCKTnode* node = FindNode(ckt, &name, tab)) {
            uIFvalue value;
            value.rValue = INPevaluate(&line, &error, 1);
            CKTsetNodPm(ckt, node, 1, &value);
            continue;
        }
        Real v = INPevaluate(&line, &error, 1);
        if (error) {
            FATAL_WITH(name, "Trouble parsing nodeset condition for V(%s)", name);
            return;
        }
        CKTaddNodeSet(ckt, name, v);
        std::free(name);
    }
}

// The value text of name=value anywhere in the text (the name as a whole word, any case);
// "" when absent. A value in braces or single quotes is taken whole.
std::string NamedValue(const char* name, const char* text) {
    // In "vin rin=75 rout={2*r0}" the name "rin" gives "75" and "rout" gives "{2*r0}", braces
    // included. "xrin=5" fails the word start test, and "rin2=5" fails because '=' does not follow
    // the name; the search then goes on behind the match.
    size_t n = std::strlen(name);
    for (const char* p = text; (p = stristr(p, name)) != nullptr; p += n) {
        bool wordStart = p == text || !(std::isalnum(static_cast<unsigned char>(p[-1])) ||
                                        p[-1] == '_');
        const char* q = p + n;
        while (*q == ' ' || *q == '\t') ++q;
        if (!wordStart || *q != '=') continue;
        ++q;
        while (*q == ' ' || *q == '\t') ++q;
        const char* end = q;
        if (*q == '{' || *q == '\'') {
            char closing = *q == '{' ? '}' : '\'';
            // Without a closing brace or quote the value runs to the end of the text.
            end = std::strchr(q + 1, closing);
            end = end ? end + 1 : q + std::strlen(q);
        } else {
            while (*end && !IsWhite(static_cast<unsigned char>(*end)) && *end != ',' &&
                   *end != ')')
                ++end;
        }
        return std::string(q, end);
    }
    return "";
}

void DotNet(sCKTcircuit* ckt, sINPtables* tab, sCard* card, const char* line) {
    // Both resistances are looked up by name in the whole text before any token is taken, so they
    // may stand in any order and the token reads below cannot skip them.
    Real rin = EngAtof(NamedValue("rin", line).c_str());
    Real rout = EngAtof(NamedValue("rout", line).c_str());
    char* first = NextTok(&line, 0);
    if (std::strcmp(first, "i") == 0) {
        std::free(first);
        char* device = Intern(NextTok(&line, 0), tab);
        bool good = false;
        // Both the ')' after the device and a source name behind it are required; if either is
        // missing, good stays false and the one syntax message covers both cases.
        if (*line == ')') {
            char* src = NextTok(&line, 1);
            if (*src) {
                src = Intern(src, tab);
                AddDotNet(src, nullptr, nullptr, device, rin, rout);
                good = true;
            } else {
                std::free(src);
            }
        }
        if (!good)
            DotCardError(card, "Bad .net syntax: .net I(Rout) <Vin|Iin> [Rin=50] [Rout=50]\n");
        return;
    }
    if (std::strcmp(first, "v") == 0) {
        std::free(first);
        char* out = NextTok(&line, 0);
        if (!FindNode(ckt, &out, tab)) {
            FATAL_WITH(out, "Unknown node in .NET card: %s", out);
            return;
        }
        // The default reference is the node "0", made with copy() so that ref is a heap string in
        // either case and can go through the same lookup and trash handling.
        char* ref = *line != ')' ? NextTok(&line, 0) : copy("0");
        if (!FindNode(ckt, &ref, tab)) {
            FATAL_WITH(ref, "Unknown node in .NET card: %s", ref);
            return;
        }
        char* src = Intern(NextTok(&line, 1), tab);
        AddDotNet(src, out, ref, nullptr, rin, rout);
        return;
    }
    // A bare source name, with no output given. The second character is required, since a lone "i"
    // or "v" is the start of the forms handled above.
    if ((first[0] == 'i' || first[0] == 'v') && first[1]) {
        char* src = Intern(first, tab);
        AddDotNet(src, nullptr, nullptr, nullptr, rin, rout);
        return;
    }
    std::free(first);
    DotCardError(card, "Bad .net syntax: .net V(out) <Vin|Iin> [Rin=50] [Rout=50]\n");
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool Starts(const char* word, const char* start) {
    return std::strncmp(word, start, std::strlen(start)) == 0;
}

// The position of the bracket that closes the one at open, nesting counted; null (after a
// fatal error) when it is not closed.
char* MatchingBracket(char* open) {
    // Only brackets of the same kind as the opening one are counted. For "[a[3]]" the depth runs
    // 1, 2, 1, 0 and the last ']' is returned. The caller must point at an opening bracket;
    // whatever is not '[', '(' or '{' is closed by '>'.
    char opening = *open;
    char closing = opening == '[' ? ']' : opening == '(' ? ')' : opening == '{' ? '}' : '>';
    int depth = 0;
    for (char* p = open; *p; ++p) {
        if (*p == opening) ++depth;
        else if (*p == closing && --depth == 0) return p;
    }
    SpiceError("Missing closing '%c' in \"%s\"", closing, open);
    return nullptr;
}

}  // namespace

// Checks the keyword against the table of the job's analysis before INPapName is called. With
// vector set, the caller gives up the array in value: it is either passed on or freed here, so the
// caller must not touch it afterwards.
void DotSetJobParm(sCKTcircuit* ckt, sJOB* job, const char* keyword, uIFvalue* value,
                   sCard* card, bool vector) {
    const sAnalysisInfo* info =
        job && job->JOBtype >= 0 && job->JOBtype < kNumAnalyses ? AnalInfo[job->JOBtype] : nullptr;
    const sIFparm* row = nullptr;
    for (int i = 0; info && i < info->numParms; ++i)
        if (std::strcmp(info->parms[i].keyword, keyword) == 0) {
            row = &info->parms[i];
            break;
        }
    // A job that is null or has a type out of range leaves info null and therefore row null too,
    // so the first test keeps info->setParm from being read through a null pointer.
    if (!row || !info->setParm) {
        // Unknown keyword, or an analysis that is not installed yet (the run then stops in
        // CKTdoJob naming it): the value has no one to own it.
        if (vector) std::free(value->v.vec.rVec);
        if (!row) DotCardError(card, "No such parameter for this analysis.");
        return;
    }
    char* scratch = nullptr;
    // Messages are collected in card->error, or without a card in a local string that is thrown
    // away.
    INPapName(ckt, job->JOBtype, job, keyword, value, card ? &card->error : &scratch);
    std::free(scratch);
}

// Looks only at an optional sign, an optional point and one digit: "-.5" passes, while "-x", "."
// and "{a}" do not. The rest of the token is not examined, so "1abc" counts as a number as well.
bool NextTokenIsNumber(const char* text) {
    const char* p = SkipWhite(text);
    if (*p == '+' || *p == '-') ++p;
    if (*p == '.') ++p;
    return *p >= '0' && *p <= '9';
}

// A blank must follow the word, so "list1" and a "list" that ends the card are refused. DotDc
// depends on this when it steps over the four letters.
bool NextTokenIsList(const char* text) {
    const char* p = SkipWhite(text);
    return std::strncmp(p, "list", 4) == 0 && p[4] && IsWhite(static_cast<unsigned char>(p[4]));
}

// Judges by the first letter alone and expects lower case. Whether such a source exists in the
// circuit is not looked up.
bool NameIsAnIndependentSource(const char* name) {
    return name && (name[0] == 'i' || name[0] == 'v');
}

// Turns "v[out] vin" and "v([out]) vin" both into "v(out) vin". The text never gets longer, so it
// can be rewritten in its own buffer. Text that does not begin with one of these two forms stays
// as it is.
void FixupSquareBracesIfPresent(char* text) {
    char* v = text;
    while (*v == ' ' || *v == '\t') ++v;
    if (v[0] != 'v' || !(v[1] == '[' || (v[1] == '(' && v[2] == '['))) return;
    char* open = std::strchr(v, '[');
    char* close = MatchingBracket(open);
    if (!close) return;
    char* paren = std::strchr(text, '(');
    // A '(' that does not enclose the bracket (one further on in the card) is not the
    // voltage's: the bracket pair itself becomes the parentheses.
    if (!paren || paren > open) {
        *open = '(';
        *close = ')';
        return;
    }
    char* parenClose = MatchingBracket(paren);
    if (!parenClose) return;
    *open = ' ';
    *close = ' ';
    // Closes the gaps in place: blanks before the closing parenthesis are dropped, and those after
    // it are kept because they separate the tokens that follow. The write position never overtakes
    // the read position.
    char* dst = v;
    for (char* src = v; *src; ++src) {
        if (src < parenClose && *src == ' ') continue;
        *dst++ = *src;
    }
    *dst = '\0';
}

// Moves the device letter after the last ':' to the front: "x1:l1" becomes "l:", then "x1:", then
// "1", giving "l:x1:1". Null means there is no ':' or nothing behind it, and the name is to be
// used unchanged. The result is valid only until the next call.
const char* FromNewStyleName(const char* name) {
    static std::string buffer;
    if (!name || !*name) return nullptr;
    const char* last = std::strrchr(name, ':');
    if (!last || !last[1]) return nullptr;
    buffer.assign(1, last[1]);
    buffer += ':';
    buffer.append(name, size_t(last + 1 - name));
    buffer += last + 2;
    return buffer.c_str();
}

// Runs one card: the keyword is split off and the rest goes to the handler for that card. Analysis
// cards create the job in task, while .ic, .nodeset and .net act without one.
void INP2dot(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sTSKtask* task, sCKTnode* gnd) {
    if (!card || !card->line) return;
    const char* line = card->line;
    char* keyword = NextTok(&line, 1);
    std::string word(keyword);
    std::free(keyword);
    const char* k = word.c_str();
    // The rest of the card, writable (.noise rewrites its brackets in place).
    char* rest = card->line + (line - card->line);

    // These cards need no work here but must be listed, or they would reach the end and be marked
    // as unknown.
    if (Is(k, ".model") || Starts(k, ".par") || Starts(k, ".func") || Is(k, ".width") ||
        Is(k, ".print") || Is(k, ".plot"))
        return;
    if (Is(k, ".temp")) {
        DotCardError(card, " Warning: .TEMP card obsolete -- use .options TEMP and TNOM\n");
        return;
    }
    if (Is(k, ".op")) {
        CKTnewAnal(ckt, ANAL_DCO, "Operating Point", task, card->line);
        return;
    }
    if (Is(k, ".nodeset")) return DotNodeset(ckt, tab, card, line);
    if (Is(k, ".disto")) return SpiceError("Distortion analysis is not supported.");
    if (Is(k, ".noise")) return DotNoise(ckt, tab, card, task, rest, gnd);
    if (Is(k, ".watch") || Is(k, ".title")) return;
    if (Is(k, ".ic")) return DotIc(ckt, tab, card, line);
    if (Is(k, ".ac")) return DotAc(ckt, tab, card, task, line);
    if (Is(k, ".dc")) return DotDc(ckt, tab, card, task, line);
    if (Is(k, ".tf")) return DotTf(ckt, tab, card, task, line, gnd);
    // Compared by prefix, so longer spellings such as ".transient" are accepted as well.
    if (Starts(k, ".tran")) return DotTran(ckt, tab, card, task, line);
    if (Is(k, ".sens")) return SpiceError("Sensitivity Analysis not supported");
    if (Is(k, ".net")) return DotNet(ckt, tab, card, line);
    if (Is(k, ".timedomain") || ciprefix(".softstart", k)) return;
    DotCardError(card, " Unknown control card\n");
}

}  // namespace SPICE_NS
