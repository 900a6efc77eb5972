#include "spice/precision.h"

#include "spice/fte/inpdeck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/ifinp.h"
#include "spice/fte/inpdeckhooks.h"
#include "spice/fte/param.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inppas.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inptok.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

namespace {

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void ReplaceText(sCard* card, char* text) {
    free(card->line);
    card->line = text;
}

// The card rewrites, in the order they are tried; the first that answers wins.
char* RewriteCard(char* text) {
    if (char* t = PreconditionASRCs(text)) return t;
    if (char* t = PreconditionNLCs(text)) return t;
    if (char* t = PreconditionRs(text)) return t;
    if (char* t = ValueTranslate(text)) return t;
    if (char* t = TableTranslate(text)) return t;
    if (char* t = LaplaceTranslate(text)) return t;
    if (char* t = FreqLookupTblTranslate(text)) return t;
    return PreconditionLaplace(text);
}

}  // namespace

sCard* InputDeck(FILE* stream, const char* path, sCard** paramDeck, sCard** funcDeck,
                 sCard** aliasDeck, sCard** stepDeck) {
    *paramDeck = *funcDeck = *aliasDeck = *stepDeck = nullptr;

    StatusFunction saved = InstallStatusBar(readingStatusBar);
    sCard* deck = nullptr;
    char* error = inp_readall(stream, path, &deck, false, nullptr, nullptr, true);
    StatusBarString = saved;
    if (error) {
        DestroyDeck(deck);
        const std::string message(error);  // freed by the unwinding
        free(error);
        SpiceError("%s", message.c_str());
        return nullptr;  // no run armed: hand back nothing
    }
    if (!deck) return nullptr;
    // A rewrite that stops the run (an unbalanced brace, say) must not lose the deck.
    struct DeckGuard {
        sCard* deck;
        ~DeckGuard() { DestroyDeck(deck); }
    } guard{deck};

    for (sCard* c = deck->nextcard; c; c = c->nextcard) strtolower(c->line);

    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!c->line) continue;
        if (c->line[0] != '*') RemoveWhiteSpaceInsideCurlies(c->line);
        if (char* rewritten = RewriteCard(c->line)) ReplaceText(c, rewritten);
        if (c->line[0] == '.' && (ciprefix(".nodealias", c->line) || ciprefix(".meas", c->line) ||
                                  ciprefix(".par", c->line)))
            continue;
        // Each call braces one more bare name; a text that comes back unchanged would
        // never end the loop.
        while (char* braced = CurlyBraceOneSimpleton(c->line)) {
            if (std::strcmp(braced, c->line) == 0) {
                free(braced);
                break;
            }
            ReplaceText(c, braced);
        }
    }

    guard.deck = nullptr;

    DCtoSTEP(deck->nextcard);

    *paramDeck = GetTheseCards(deck, ".par");
    *funcDeck = GetTheseCards(deck, ".fun");
    *aliasDeck = GetTheseCards(deck, ".nodealias");
    *stepDeck = GetSTEPcards(deck);
    if (*stepDeck && (*stepDeck)->nextcard) ConsolodateSteps(*stepDeck);
    return deck;
}

void DCtoSTEP(sCard* first) {
    for (sCard* c = first; c; c = c->nextcard) {
        const char* text = c->line;
        if (!text || std::strncmp(text, ".dc", 3) != 0 || (text[3] != ' ' && text[3] != '\t'))
            continue;
        const char* p = text + 3;
        char* token = nullptr;
        INPgetTok(&p, &token, 1);
        if (token && (std::strcmp(token, "lin") == 0 || std::strcmp(token, "oct") == 0 ||
                      std::strcmp(token, "dec") == 0)) {
            free(token);
            token = nullptr;
            INPgetTok(&p, &token, 1);
        }
        const bool sweepsParameter =
            token && (cieq(token, "param") || ModelNameEnumeration(token) > 0);
        free(token);
        if (!sweepsParameter) continue;

        DString step;
        step.Set(".step");
        step.Cat(text + 3);
        ReplaceText(c, step.TakeRAM());
        sCard* op = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        op->linenum = 0;
        op->fromLib = c->fromLib;
        op->line = copy(".op");
        op->nextcard = c->nextcard;
        c->nextcard = op;
        c = op;
    }
}

void FindSoftStart(sCard* first) {
    for (const sCard* c = first; c; c = c->nextcard) {
        const char* text = c->line;
        if (text && text[0] == '.' && ciprefix(".softstart", text)) {
            SoftStartFactor = EngAtof(text + 10);
            return;
        }
    }
}

void SupplyMissingEqualSigns(char* text) {
    if (!text) return;
    char* p = text;
    while (IsWhite(*p)) ++p;
    while (*p && !IsWhite(*p)) ++p;
    while (IsWhite(*p)) ++p;
    for (;;) {
        const char* field = GetField(&p);
        if (!*field) break;
        const int type = ExpectedDataType(const_cast<char*>(field));
        if (!(type & (IF_INTEGER | IF_REAL)) || !IsWhite(*p)) continue;
        const char* q = p;
        while (IsWhite(*q)) ++q;
        if (*q && std::strchr("+-.0123456789{}", *q)) *p = '=';
    }
}

namespace {

// The text of an options card after its keyword: the '.' and as many of the following
// characters as match "options" in order.
const char* AfterOptionsKeyword(const char* text) {
    if (text[0] != '.') return text;
    ++text;
    for (const char* k = "options"; *k && *text == *k; ++k) ++text;
    return text;
}

// Logs the error text of every card, each line of it cut as an echo is. The copies of a card
// in the instances of its subcircuit share its line number, and mostly its error: an error met
// again on the same line is counted, and the count logged after the others.
void LogCardErrors(const sCard* deck) {
    struct Repeats {
        unsigned linenum;
        std::string first;  // the error's first line
        unsigned long long count;
    };
    std::vector<Repeats> repeats;
    std::unordered_map<std::string, size_t> seen;  // line number and error text: the index
    for (const sCard* c = deck; c; c = c->nextcard) {
        if (!c->error) continue;
        const char* error = c->error;
        const char* lf = std::strchr(error, '\n');
        const std::string first = lf ? std::string(error, lf) : std::string(error);
        const auto [at, added] =
            seen.try_emplace(std::to_string(c->linenum) + '\n' + error, repeats.size());
        if (!added) {
            repeats[at->second].count++;
            continue;
        }
        repeats.push_back({c->linenum, first, 0});
        SpiceLog("Error on line %d : %s\n\t%s\n", int(c->linenum),
                 EchoedText(c->line ? c->line : "").c_str(), EchoedText(first.c_str()).c_str());
        while (lf) {
            const char* line = lf + 1;
            lf = std::strchr(line, '\n');
            const std::string more = lf ? std::string(line, lf) : std::string(line);
            // A trailing line feed ends the text; it starts no further line.
            if (!lf && more.empty()) break;
            SpiceLog("\t%s\n", EchoedText(more.c_str()).c_str());
        }
    }
    for (const Repeats& r : repeats)
        if (r.count)
            SpiceLog("Error on line %d :\t%s: repeated %llu more times (not logged).\n",
                     int(r.linenum), EchoedText(r.first.c_str()).c_str(), r.count);
}

}  // namespace

void inp_dodeck(sCard* deck, char* title, sWordlist* commands, sCard* options,
                const char* path) {
    (void)path;
    FreeCurrentCircuit();  // a record left by an unwound step
    sCurrentCircuit* cc = static_cast<sCurrentCircuit*>(tmalloc(sizeof(sCurrentCircuit)));
    ft_curckt = cc;
    cc->ci_name = title;
    cc->ci_deck = deck;
    cc->ci_options = options;
    cc->ci_commands = commands;

    // defl and defw may stand on any options card; the last occurrence wins.
    DString joined;
    for (const sCard* o = options; o; o = o->nextcard)
        if (o->line) joined.Cat(AfterOptionsKeyword(o->line));
    TSKdefaultMosL = FindParameter(joined.str(), "defl", 0.0001);
    TSKdefaultMosW = FindParameter(joined.str(), "defw", 0.0001);

    if_inpdeck(deck, &cc->ci_ckt, &cc->ci_symtab);

    LogCardErrors(deck);

    // The option variables of all cards, in card order; each card's chain lists its last
    // assignment first.
    if (!cp_ExpectedDataType) cp_ExpectedDataType = ExpectedDataType;
    variable** tail = &cc->ci_vars;
    while (*tail) tail = &(*tail)->va_next;
    for (sCard* o = options; o; o = o->nextcard) {
        if (!o->line) continue;
        SupplyMissingEqualSigns(o->line);
        PreConditionWhiteSpace(o->line);
        const char* p = o->line;
        while (*p == ' ' || *p == '\t') ++p;
        // Freed also when cp_setparse unwinds on a syntax error.
        struct Words {
            sWordlist* list;
            ~Words() { wl_free(list); }
        } lexed{cp_lexer(p)};
        sWordlist* words = lexed.list;
        if (words && words->wl_word && *words->wl_word) {
            // The first word is the card's keyword; the assignments follow it.
            sWordlist* assignments = words->wl_word[0] == '.' ? words->wl_next : words;
            if (variable* vars = cp_setparse(assignments)) {
                *tail = vars;
                while (*tail) tail = &(*tail)->va_next;
            }
        }
    }

    static int flagMarker = 1;
    for (variable* v = cc->ci_vars; v; v = v->va_next) {
        void* value = nullptr;
        switch (v->va_type) {
        case CP_BOOL: value = &flagMarker; break;
        case CP_NUM: value = &v->va_num; break;
        case CP_REAL: value = &v->va_real; break;
        case CP_STRING: value = v->va_string; break;
        default: break;
        }
        if_option(cc->ci_ckt, v->va_name, v->va_type, value);
    }

    if (PrintListing) {
        DumpComponentStatistics();
        QuietSpiceLog("\n");
    }
    CheckComponentStatistics();
}

}  // namespace SPICE_NS
