// Weak stand-ins for what pass 2 calls in parts that are built elsewhere.
//
// Each definition here is weak: the owner's definition replaces it at link time. The card
// parsers of the special-function and line families, and the state-machine
// parser, stop the run with a message naming the family, so a deck that uses them fails
// plainly instead of simulating without them. The small text helpers are complete.
#include "spice/precision.h"

#include <cstring>

#include "foundation/miscutil.h"
#include "spice/inp/inp2.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

#define WEAK __attribute__((weak))

WEAK sGENinstance* INP2A(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "special-function");
    return nullptr;
}
WEAK sGENinstance* INP2A0(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "co-simulated chip");
    return nullptr;
}
WEAK sGENinstance* INP2O(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "lossy transmission line");
    return nullptr;
}
WEAK sGENinstance* INP2P(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "coupled transmission line");
    return nullptr;
}
WEAK sGENinstance* INP2T(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "lossless transmission line");
    return nullptr;
}
WEAK sGENinstance* INP2U(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "uniform RC line");
    return nullptr;
}
WEAK sGENinstance* INP2Y(sCKTcircuit*, sINPtables*, sCard* card) {
    UnbuiltFamilyCard(card, "single lossy line");
    return nullptr;
}

WEAK int AnalysisCommand(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    if (*p != '.' && *p != ',') return 0;
    ++p;
    if (p[-1] == '.' && *p == '.') ++p;
    const char* word = GetFieldSemicolon(&p);
    if (!word) return 0;
    static const char* const kWords[] = {"ac", "dc", "noise", "op", "tran", "tf"};
    for (int i = 0; i < 6; i++)
        if (cieq(word, kWords[i])) return i + 1;
    return 0;
}

#undef WEAK

}  // namespace SPICE_NS
