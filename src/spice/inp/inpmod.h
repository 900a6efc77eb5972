// Model cards: the list of registered .model cards and the lookup the element parsers use.
//
// Pass 1 registers every .model card with INPdomodel, which only decides the device family
// from the type keyword and the level. The parameters of a card are read the first time an
// element asks for the model (INPgetMod), so models nobody uses are never parsed.
#pragma once

#include "spice/precision.h"

#include <vector>

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;
struct sGENmodel;

// One registered .model card.
struct sINPmodel {
    char* INPmodName;     // interned in the deck's symbol table
    char* INPbinnedName;  // MOSFET families: the name before its last '.', or null (owned)
    char* INPakoName;     // the name after "ako:", or null (interned)
    int INPmodType;       // index into DEVices; negative for none
    sINPmodel* INPnextModel;
    int INPmodUsed;       // parameters parsed, circuit model made
    sCard* INPmodLine;    // the .model card; its error text takes the parameter messages
    sGENmodel* INPmodfast;  // the circuit's model, made at first use
    // Binning ranges of a binned MOSFET name, metres: lmin <= L < lmax, wmin <= W < wmax.
    Real INPlmin, INPlmax, INPwmin, INPwmax;
    unsigned long INPorder;  // registration count: a later card has a larger one
};

// Head of the registered cards; the most recently registered first.
extern sINPmodel* ModelList;

// The device types an M card accepts, ended by -1.
extern const int MOStypes[];

// Registers one .model card (pass 1). Unknown types and levels are logged and the card is
// dropped; an unknown VDMOS level is fatal.
void INPdomodel(sCKTcircuit* ckt, sCard* card, sINPtables* tab);
// The number after the last "level" in the text, rounded half away from zero; 1 without one.
int INPfindLev(const char* text);
// Records a card unless a card of the same name and card letter is already recorded.
void INPmakeMod(char* name, char* akoBase, int type, sCard* card);
// The value after the last whole-word occurrence of keyword, or def.
Real FindParameter(const char* text, const char* keyword, Real def);
// A heap copy of the text before the last '.', when that '.' is past the first character.
char* BaseBinnedName(const char* name);
bool IsMOStype(int type);
// The model names the netlister supplies for parts without a model of their own.
bool IsDefaultModel(const char* name, int type);

// Finds the model for an element: by binned name within L and W, by exact name, or by the
// last component of a scoped name. Null on success (*out set) or a heap message for the
// card's error text (*out null). expectedTypes: types ended by -1, or null for any.
// INPgetMod asks the user about a missing model (fatal in a batch run); the other does not.
char* INPgetMod(sCKTcircuit* ckt, char* name, sINPmodel** out, sINPtables* tab,
                const int* expectedTypes, Real L, Real W);
char* INPgetModNoWarnMissing(sCKTcircuit* ckt, char* name, sINPmodel** out, sINPtables* tab,
                             const int* expectedTypes, Real L, Real W);

// The registered models that a lookup of name can find, newest first as in ModelList: those
// of that name, and MOSFET models whose binned name is name or the last component of the
// scoped name. A lookup tests its own rule on each; a deck with thousands of local models
// (one for each instance of a subcircuit) makes every card's lookup cost the list's length.
std::vector<sINPmodel*> ModelCandidates(const char* name);

bool INPlookMod(const char* name);
bool INPlookMod2(const char* name, Real L, Real W);
bool IsUsedModel(const char* name);
bool OutScopedMatch(const char* modelName, const char* name);
bool InBinRange(Real min, Real x, Real max);
bool IsExpectedType(int type, const int* list);

// Frees every record and its binned name; names and cards belong to others.
void INPkillMods();

}  // namespace SPICE_NS
