/*
 * Builds the net alias table from a deck's cards and resolves names through it. ParseNetAliasCards
 * empties the table and hands each pair to AddAlias, which stores it in the Alias array and enters
 * its position in AliasIndex; LookUpNetName then follows replacements through that index until a
 * name has none. Array and index must change together, since the index holds positions in the
 * array.
 */
#include "spice/precision.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/miscutil.h"
#include "spice/fte/save.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

sNetAlias* Alias = nullptr;
int NnetAliases = 0;
int MaxNnetAliases = 0;

namespace {

// The first alias of each name, by name, so that a look-up costs one hash however many aliases
// the deck has.
std::unordered_map<std::string, int> AliasIndex;

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The candidate read up to its annotation byte 0xAB or its end: the name an alias must equal.
std::string AliasKey(const char* candidate) {
    // The cast matters where char is signed: the byte would read as negative there and never equal
    // 0xAB.
    size_t n = 0;
    while (candidate[n] && static_cast<unsigned char>(candidate[n]) != 0xAB) ++n;
    return std::string(candidate, n);
}

void AddAlias(char* name, char* replacement) {
    // Growing may move the array; AliasIndex stays good because it keeps positions, not pointers.
    if (NnetAliases == MaxNnetAliases) {
        MaxNnetAliases = MaxNnetAliases ? 2 * MaxNnetAliases : 32;
        Alias = static_cast<sNetAlias*>(
            trealloc(Alias, sizeof(sNetAlias) * size_t(MaxNnetAliases)));
    }
    Alias[NnetAliases].name = name;
    Alias[NnetAliases].replacement = replacement;
    AliasIndex.emplace(name, NnetAliases);  // an earlier alias of the same name stays first
    ++NnetAliases;
}

}  // namespace

void ClearNetAliases() {
    for (int i = 0; i < NnetAliases; ++i) {
        free(Alias[i].name);
        free(Alias[i].replacement);
    }
    free(Alias);
    Alias = nullptr;
    NnetAliases = 0;
    MaxNnetAliases = 0;
    AliasIndex.clear();
}

void ParseNetAliasCards(sCard* deck) {
    ClearNetAliases();
    for (const sCard* c = deck; c; c = c->nextcard) {
        if (!c->line) continue;
        char* text = copy(c->line);
        char* p = text;
        while (IsWhite(*p)) ++p;
        while (*p && !IsWhite(*p)) ++p;
        // With '=' blanked, "a=b c d" reads as the pairs (a, b) and (c, d).
        for (char* e = p; *e; ++e)
            if (*e == '=') *e = ' ';
        for (;;) {
            char* name = copy(parseNodeTok(&p));
            char* replacement = copy(parseNodeTok(&p));
            if (!name || !*name || !replacement || !*replacement) {
                free(name);
                free(replacement);
                break;
            }
            // Kept in a flag because name is freed before the message is chosen; SpiceError may
            // unwind, so the freeing comes first.
            const bool ground = std::strcmp(name, "0") == 0;
            if (ground || cieq(name, "gnd")) {
                free(name);
                free(replacement);
                free(text);
                SpiceError(ground ? "Attempt to rename global node \"0\"\n"
                                  : "Attempt to rename global node \"GND\"\n");
                return;
            }
            AddAlias(name, replacement);
        }
        free(text);
    }
}

char* LookUpNetName(char* name) {
    if (!name) return name;
    char* current = name;
    for (int steps = 0;; ++steps) {
        char* next = current;
        if (NnetAliases == 0) return current;
        const auto found = AliasIndex.find(AliasKey(current));
        if (found != AliasIndex.end()) next = Alias[found->second].replacement;
        if (next == current || std::strcmp(next, current) == 0) return current;
        // A walk without repeats follows at most NnetAliases aliases, so one more means a cycle.
        // With a=b and b=a, steps 0 and 1 lead back to a, and step 2 raises the error.
        if (steps >= NnetAliases) {
            SpiceError("Recursive .netalias situation detected.");
            return current;  // no run armed
        }
        current = next;
    }
}

}  // namespace SPICE_NS
