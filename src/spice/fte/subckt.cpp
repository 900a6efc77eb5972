// Subcircuit expansion: takes the .subckt definitions out of a deck and replaces every
// instance card by a translated copy of its definition's body.
//
// Card ownership: a card is either on exactly one chain (the deck, a definition's body, an
// expanded copy) or on the trash list. Cards go to the trash list at the moment they leave
// their chain (definition cards when collected, instance cards when expanded or dropped), so
// CurrentLine and the messages that quote it stay valid until the step ends.
#include "spice/precision.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/fte/param.h"
#include "spice/fte/subckt.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

sSubcktDef* Subs = nullptr;
sSubcktDef* EnclosingSubs = nullptr;
char CurrentSubcircuit[104] = "";

namespace {

// The deepest hierarchy expanded: this many passes (and name levels). A subcircuit that
// instantiates itself is stopped earlier, by the ancestry of its instance cards.
constexpr int kMaxNestLevel = 64;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The definitions whose bodies are being expanded on the levels that enclose the one being
// worked on (a body with definitions of its own is expanded in full before its level goes
// on). A definition met again while its body is on this stack calls itself.
std::vector<const sSubcktDef*> ExpandingBodies;

struct ExpandingBody {
    explicit ExpandingBody(const sSubcktDef* def) { ExpandingBodies.push_back(def); }
    ~ExpandingBody() { ExpandingBodies.pop_back(); }
};

// The definitions an instance card was copied out of, innermost first. Definitions are told
// apart by their record, not their name: a local definition that reuses an outer name is a
// different subcircuit.
struct Ancestry {
    const sSubcktDef* def;
    std::shared_ptr<const Ancestry> parent;
};
using AncestryMap = std::unordered_map<const sCard*, std::shared_ptr<const Ancestry>>;

bool CallsItself(const sSubcktDef* def, const Ancestry* chain) {
    for (const sSubcktDef* d : ExpandingBodies)
        if (d == def) return true;
    for (; chain; chain = chain->parent.get())
        if (chain->def == def) return true;
    return false;
}

// Unwinds inside a run; outside one the caller gives up on the deck.
void RecursionError() {
    SpiceError("Infinite subckt recursion.\nMaximum allowed nest level is %d levels.",
               kMaxNestLevel);
}

void TrashCard(sCard* card) { AddTrash(card, card->line, card->error); }

// The start of the first name=value assignment: the white space or ',' in front of its
// name. Null when the text holds no '='.
char* AssignmentStart(char* text) {
    char* eq = std::strchr(text, '=');
    if (!eq) return nullptr;
    char* p = eq;
    while (p > text && (p[-1] == ' ' || p[-1] == '\t')) --p;
    while (p > text && !IsSpace(p[-1]) && p[-1] != ',') --p;
    return p > text ? p - 1 : text;
}

void RemoveAll(char* text, const char* word) {
    const size_t n = std::strlen(word);
    while (char* at = std::strstr(text, word)) std::memmove(at, at + n, std::strlen(at + n) + 1);
}

void FreeEntry(sParamTable& e) {
    std::free(e.name);
    std::free(e.text);
    if (e.args) {
        std::free(e.args[0]);
        std::free(e.args);
    }
    e = sParamTable{nullptr, nullptr, 0.0, -1, nullptr};
}

// Growable parameter table: entries [0, count) in use, then room for the terminating entry.
// The first `owned` entries own what they point to; the others are shallow copies of the
// entries of another table.
struct WorkTable {
    sParamTable* entries = nullptr;
    int count = 0;
    int owned = 0;
    int capacity = 0;

    // Keeps at least two free entries.
    void Room() {
        if (capacity - count >= 2) return;
        int grown = capacity < 8 ? 8 : 2 * capacity;
        while (grown - count < 2) grown *= 2;
        entries = static_cast<sParamTable*>(trealloc(entries, sizeof(sParamTable) * size_t(grown)));
        capacity = grown;
    }
    sParamTable& Add() {
        Room();
        sParamTable& e = entries[count++];
        e = sParamTable{nullptr, nullptr, 0.0, -1, nullptr};
        return e;
    }
    void AddOwned(const sParamTable& entry) {
        // Shallow entries are never followed by owned ones.
        count = owned;
        Add() = entry;
        owned = count;
    }
    void Terminate() {
        Room();
        entries[count] = sParamTable{nullptr, nullptr, 0.0, -1, nullptr};
    }
    // Frees what the owned entries point to and forgets every entry.
    void Release() {
        for (int i = 0; i < owned; i++) FreeEntry(entries[i]);
        count = owned = 0;
    }
    ~WorkTable() {
        Release();
        std::free(entries);
    }
};

// Owns a chain of cards until it is handed on: a fatal error frees the chain (cards that
// are instances or definition cards through the trash list).
struct ChainOwner {
    sCard** head;
    ~ChainOwner() {
        if (head) TrashDeck(*head);
    }
};

// Reads name=value assignments from text on into the table. Stops at the end or after an
// error that did not unwind.
void ParseAssignments(const char* text, WorkTable& table) {
    const char* p = text;
    for (;;) {
        while (*p && (IsSpace(*p) || *p == ',')) p++;
        if (!*p) return;
        sParamTable entry{nullptr, nullptr, 0.0, -1, nullptr};
        const char* next = ParseParameter(p, &entry, nullptr);
        if (!next) return;
        table.AddOwned(entry);
        if (next == p) return;
        p = next;
    }
}

sParamTable* FinishTable(WorkTable& table) {
    if (table.count == 0) return nullptr;
    table.Terminate();
    sParamTable* out = table.entries;
    table.entries = nullptr;
    table.count = table.owned = table.capacity = 0;
    return out;
}

int CountWords(const char* text) {
    int n = 0;
    for (const char* p = text; *p;) {
        while (*p && IsSpace(*p)) p++;
        if (!*p) break;
        n++;
        while (*p && !IsSpace(*p)) p++;
    }
    return n;
}

// Collects the definition that starts at card. Returns the .ends card that closes it.
sCard* CollectDefinition(sCard* card, sSubcktDef** out) {
    char* text = card->line;
    WorkTable params;
    // The parameter part, cut off the text.
    char* cut = nullptr;
    if (char* s = std::strstr(text, " params:")) {
        std::memmove(s + 1, s + 8, std::strlen(s + 8) + 1);
        cut = s;
    } else {
        cut = AssignmentStart(text);
    }
    if (cut) {
        ParseAssignments(cut, params);
        *cut = '\0';
    }
    if (!card->nextcard) {
        SpiceError("No \".ENDS\" line.");
        return nullptr;
    }

    // New definition: the local-model records of the previous one are done with.
    mnl_free(Submod);
    Submod = nullptr;

    uint8_t timeDomain = 0;
    int depth = 0;
    sCard* ends = nullptr;
    for (sCard* b = card->nextcard; b; b = b->nextcard) {
        const char* t = b->line;
        if (!t) continue;
        if (prefix(".subckt", t)) {
            depth++;
        } else if (prefix(".ends", t)) {
            if (depth == 0) {
                ends = b;
                break;
            }
            depth--;
        } else {
            if (prefix(".timedomain", t)) timeDomain = 1;
            if (depth == 0 && prefix(".par", t)) {
                const char* p = t;
                while (*p && !IsSpace(*p)) p++;
                ParseAssignments(p, params);
            } else if (depth == 0 && prefix(".func", t)) {
                const char* p = t;
                while (*p && !IsSpace(*p)) p++;
                sParamTable entry{nullptr, nullptr, 0.0, -1, nullptr};
                if (ParseFunction(p, &entry, nullptr)) params.AddOwned(entry);
            }
        }
    }
    if (!ends) {
        SpiceError("No \".ENDS\" line.");
        return nullptr;
    }

    sSubcktDef* def = static_cast<sSubcktDef*>(tmalloc(sizeof(sSubcktDef)));
    const char* p = text + 7;
    while (*p && IsSpace(*p)) p++;
    const char* nameStart = p;
    while (*p && !IsSpace(*p)) p++;
    def->name = copy(std::string(nameStart, p).c_str());
    while (*p && IsSpace(*p)) p++;
    std::string ports(p);
    while (!ports.empty() && IsSpace(ports.back())) ports.pop_back();
    def->ports = copy(ports.c_str());
    def->nports = CountWords(def->ports);
    if (card->nextcard != ends) {
        def->body = card->nextcard;
        sCard* last = def->body;
        while (last->nextcard != ends) last = last->nextcard;
        last->nextcard = nullptr;
    }
    def->params = FinishTable(params);
    def->timeDomain = timeDomain;
    *out = def;
    return ends;
}

const sSubcktDef* Lookup(const sSubcktDef* list, const char* name) {
    for (; list; list = list->next)
        if (std::strcmp(list->name, name) == 0) return list;
    return nullptr;
}

void RecordLevelModels(sCard* deck) {
    for (sCard* c = deck; c; c = c->nextcard) {
        if (!c->line || !prefix(".model", c->line)) continue;
        const char* p = c->line + 6;
        const char* token = parseTok(&p);
        if (!token) continue;
        std::string name = token;
        if (std::strncmp(p, "ako:", 4) == 0) {
            p += 4;
            parseTok(&p);
        }
        Modnames.Add(name, parseModelType(p));
    }
}

sCard* doit(sCard* deck, sParamTable* table);

// One deck level: saves the enclosing level's definitions and model lists on entry and puts
// them back on every exit, unwinding included, after freeing this level's.
struct LevelScope {
    sSubcktDef* subs = Subs;
    sSubcktDef* enclosing = EnclosingSubs;
    LevelModelNames modnames;
    sModelNameList* submod = Submod;
    LevelScope() {
        EnclosingSubs = Subs;
        Subs = nullptr;
        modnames.Swap(Modnames);
        Submod = nullptr;
    }
    ~LevelScope() {
        DestroySubs();
        Subs = subs;
        EnclosingSubs = enclosing;
        Modnames.Swap(modnames);
        Submod = submod;
    }
};

struct CurrentLineScope {
    ~CurrentLineScope() { CurrentLine = nullptr; }
};

sCard* doit(sCard* deck, sParamTable* table) {
    if (CancelSpiceRun) {
        TrashDeck(deck);
        return nullptr;
    }
    LevelScope level;
    ChainOwner owner{&deck};

    // Collect this level's definitions.
    bool found = false;
    sCard** link = &deck;
    for (sCard* c = deck; c;) {
        const char* t = c->line;
        if (t && prefix(".ends", t)) {
            SpiceError("Misplaced \".ends\" in line: %s", t);
            return nullptr;
        }
        if (t && prefix(".subckt", t)) {
            sSubcktDef* def = nullptr;
            sCard* ends = CollectDefinition(c, &def);
            if (!ends) return nullptr;
            def->next = Subs;
            Subs = def;
            found = true;
            *link = ends->nextcard;
            TrashCard(c);
            TrashCard(ends);
            c = *link;
            continue;
        }
        link = &c->nextcard;
        c = c->nextcard;
    }
    if (!found) {
        owner.head = nullptr;
        return deck;
    }

    // Bodies first, with the run's table.
    for (sSubcktDef* d = Subs; d; d = d->next) {
        if (!d->body) continue;
        sCard* body = d->body;
        d->body = nullptr;  // the inner level owns it until it returns
        ExpandingBody expanding(d);
        d->body = doit(body, table);
        if (!d->body) QuietSpiceLog("WARNING: Trouble expanding subcircuit \"%s\"\n", d->name);
    }

    RecordLevelModels(deck);

    WorkTable work;
    // The run's entries resolved once for every instance whose scope adds no names (no values
    // of its own, no defaults in its definition): they resolve there as they do anywhere else
    // unless a text draws a random number or calls a user function, and resolving them again
    // for each of thousands of instances cost more than the rest of the expansion.
    WorkTable runOnly;
    bool runResolved = false;
    long runReused = 0;  // instances that took the resolved entries after the first
    const bool resolveAlike = table && ParamsResolveAlike(table);
    CurrentLineScope currentLine;
    // Instance cards of the bodies spliced into this level, with the definitions they came
    // from; a card of the deck itself has none. A subcircuit that instantiates itself,
    // directly or through others, is stopped at its first repetition, before its copies
    // multiply.
    AncestryMap ancestry;
    for (int pass = 0; pass < kMaxNestLevel; pass++) {
        bool treated = false;
        sCard** at = &deck;
        for (sCard* c = deck; c;) {
            char* text = c->line;
            if (!text || text[0] != 'x') {
                at = &c->nextcard;
                c = c->nextcard;
                continue;
            }
            CurrentLine = text;
            AddTopLevelSubckt(text);

            // The instance's own parameters.
            work.Release();
            std::string copyText;
            if (std::strstr(text, " params:")) {
                RemoveAll(text, "params:");
                copyText = text;
                treated = true;
            } else if (char* start = AssignmentStart(text)) {
                ParseAssignments(start, work);
                copyText.assign(text, start);
            } else {
                copyText = text;
            }
            while (!copyText.empty() && IsSpace(copyText.back())) copyText.pop_back();

            // Instance name: first word without the 'x' and the blanks, tabs and ':' after it.
            size_t first = 0;
            while (first < copyText.size() && !IsSpace(copyText[first])) first++;
            size_t from = 1;
            while (from < first && (copyText[from] == ':' || copyText[from] == ' ' ||
                                    copyText[from] == '\t'))
                from++;
            const std::string instance = copyText.substr(from, first - from);

            StatusBarString = expandCurrentSubcircuitStatusBar;
            if (ExpandSubcktCount++ >= 25) {
                SetCurrentSubcircuit(copyText.substr(0, first).c_str());
                SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
                ExpandSubcktCount = 0;
            }

            // Definition name: the last word.
            size_t last = copyText.size();
            while (last > 0 && !IsSpace(copyText[last - 1])) last--;
            const std::string defName = copyText.substr(last);
            const sSubcktDef* def = Lookup(Subs, defName.c_str());
            const bool here = def != nullptr;
            if (!def) def = Lookup(EnclosingSubs, defName.c_str());
            if (here && def->timeDomain && !TimeDomainModelUsed)
                TimeDomainModelUsed = copy(def->name);

            if (!def) {
                work.Release();
                CurrentLine = nullptr;
                at = &c->nextcard;
                c = c->nextcard;
                continue;
            }
            treated = true;
            std::shared_ptr<const Ancestry> chain;
            if (auto known = ancestry.find(c); known != ancestry.end()) chain = known->second;
            if (CallsItself(def, chain.get())) {
                RecursionError();
                return nullptr;
            }

            // Instance values first, then the definition's defaults, then the run's globals:
            // the first match wins, and the globals are evaluated again in this scope.
            const int own = work.owned;
            work.count = own;
            if (def->params)
                for (const sParamTable* e = def->params; e->name; e++) {
                    sParamTable& w = work.Add();
                    w = *e;
                    w.value = 0.0;
                }
            if (table)
                for (const sParamTable* e = table; e->name; e++) work.Add() = *e;
            work.Terminate();

            if (def->body) {
                sCard* body = inp_deckcopy(def->body);
                ChainOwner copyOwner{&body};
                sParamTable* scope = work.entries;
                if (resolveAlike && own == 0 && !def->params) {
                    if (!runResolved) {
                        for (const sParamTable* e = table; e->name; e++) runOnly.Add() = *e;
                        runOnly.Terminate();
                        ResolveParams(runOnly.entries, 0);
                        runResolved = true;
                    } else {
                        runReused++;
                    }
                    scope = runOnly.entries;
                } else {
                    ResolveParams(work.entries, own);
                }
                if (CancelSpiceRun) return nullptr;
                SubstituteParams(body, scope);
                work.Release();
                if (modtranslate(body, instance.c_str(), def->name))
                    devmodtranslate(body, instance.c_str(), def->name);
                const char* actuals = copyText.c_str() + first;
                Translate(body, def->ports, actuals, instance.c_str(), def->name, numnodes);
                if (IncludeSubcktBackAnnoInfo) AddBackAnnoInfo(instance.c_str(), def->ports);
                std::shared_ptr<const Ancestry> inside;
                for (const sCard* b = body; b; b = b->nextcard) {
                    if (!b->line || b->line[0] != 'x') continue;
                    if (!inside) inside = std::make_shared<const Ancestry>(Ancestry{def, chain});
                    ancestry[b] = inside;
                }

                sCard* tail = body;
                while (tail->nextcard) tail = tail->nextcard;
                tail->nextcard = c->nextcard;
                *at = body;
                copyOwner.head = nullptr;
                sCard* next = c->nextcard;
                TrashCard(c);
                at = &tail->nextcard;
                c = next;
            } else {
                work.Release();
                if (c == deck) {
                    SpiceError("Can't expand empty subcircuit: %s", def->name);
                    return nullptr;
                }
                SpiceLog("Expanding empty subcircuit: %s\n", def->name);
                *at = c->nextcard;
                TrashCard(c);
                c = *at;
            }
            CurrentLine = nullptr;
        }
        if (!treated) break;
    }
    // The warnings of the entries left unresolved count once for each instance, as they did
    // when each instance resolved them again.
    if (runResolved) RepeatUnresolvedWarnings(runOnly.entries, runReused);

    for (sCard* c = deck; c; c = c->nextcard) {
        if (!c->line || c->line[0] != 'x') continue;
        int colons = 0;
        for (const char* p = c->line; *p && !IsSpace(*p); p++)
            if (*p == ':') colons++;
        if (colons >= kMaxNestLevel) {
            RecursionError();
            return nullptr;
        }
    }
    owner.head = nullptr;
    return deck;
}

}  // namespace

sCard* inp_subcktexpand(sCard* first, sParamTable* table) {
    // The cards are this function's from here on, also when a bracket error unwinds.
    sCard* held = first;
    ChainOwner heldOwner{&held};
    // Each level of nested definitions is expanded by a level of its own: a nesting deeper
    // than any hierarchy could reach is refused before it takes the stack.
    int depth = 0;
    for (const sCard* c = first; c; c = c->nextcard) {
        const char* text = c->line;
        if (!text) continue;
        if (prefix(".subckt", text) && ++depth > kMaxNestLevel) {
            SpiceError("Subcircuit definitions nested deeper than %d levels at line %u: %s",
                       kMaxNestLevel, unsigned(c->linenum), EchoedText(text).c_str());
            return nullptr;
        }
        if (prefix(".ends", text) && depth > 0)
            depth--;
    }
    for (sCard* c = first; c; c = c->nextcard) {
        char* text = c->line;
        if (!text || text[0] == '*' || !prefix(".subckt", text)) continue;
        // .subckt amp (in out) reads like .subckt amp in out.
        const char* params = std::strstr(text, "params:");
        const char* equals = std::strchr(text, '=');
        for (char* p = text; *p; p++) {
            if ((params && p >= params) || (equals && p >= equals)) break;
            if (*p != '(') continue;
            char* close = ClosingBrace(p);
            if (!close) break;
            *p = ' ';
            *close = ' ';
        }
    }

    heldOwner.head = nullptr;
    sCard* deck = doit(first, table);

    for (sCard* c = deck; c; c = c->nextcard)
        if (c->line && c->line[0] == 'x') {
            const std::string text = c->line;
            TrashDeck(deck);
            SpiceError("Unknown subcircuit called in:\n   %s", text.c_str());
            return nullptr;
        }
    return deck;
}

sCard* inp_deckcopy(sCard* deck) {
    sCard* head = nullptr;
    sCard** tail = &head;
    for (const sCard* c = deck; c; c = c->nextcard) {
        sCard* n = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        n->linenum = c->linenum;
        n->fromLib = c->fromLib;
        n->line = c->line ? copy(c->line) : nullptr;
        n->error = c->error ? copy(c->error) : nullptr;
        *tail = n;
        tail = &n->nextcard;
    }
    return head;
}

void TrashDeck(sCard* deck) {
    while (deck) {
        sCard* next = deck->nextcard;
        const char* t = deck->line;
        if (t && (t[0] == 'x' || prefix(".subckt", t) || prefix(".ends", t))) {
            TrashCard(deck);
        } else {
            std::free(deck->line);
            std::free(deck->error);
            std::free(deck);
        }
        deck = next;
    }
}

void DestroySubs() {
    while (Subs) {
        sSubcktDef* d = Subs;
        Subs = d->next;
        std::free(d->name);
        std::free(d->ports);
        TrashDeck(d->body);
        DestroyParamTable(d->params);
        std::free(d);
    }
    Modnames.Clear();
    mnl_free(Submod);
    Submod = nullptr;
}

char* expandCurrentSubcircuitStatusBar() {
    if (CurrentSubcircuit[0])
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "Expanding subcircuit %s",
                      CurrentSubcircuit);
    else
        std::snprintf(StatusBuffer, sizeof StatusBuffer, "Expanding subcircuits...");
    return StatusBuffer;
}

void SetCurrentSubcircuit(const char* name) {
    if (!name) {
        CurrentSubcircuit[0] = '\0';
        return;
    }
    const size_t n = std::strlen(name);
    if (n >= 100) {
        std::memcpy(CurrentSubcircuit, name, 100);
        std::memcpy(CurrentSubcircuit + 100, "...", 4);
    } else {
        std::memcpy(CurrentSubcircuit, name, n + 1);
    }
}

}  // namespace SPICE_NS
