// The steps the element card parsers share: one card being parsed, the device name, the
// nodes, the model lookup, the instance and its parameters.
#pragma once

#include "spice/precision.h"

#include <cstdlib>

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sGENinstance;
struct sGENmodel;
struct sINPtables;

namespace inp2card {

// Most node tokens a card carries.
constexpr int kMaxNodes = 8;

// The device name with its first letter in upper case, for messages (static buffer).
const char* Capitalized(const char* name);

// One card being parsed.
struct sCardParse {
    sCKTcircuit* ckt;
    sINPtables* tab;
    sCard* card;
    const char* line;  // cursor into card->line
    char* name;        // interned device name
    sCKTnode* nodes[kMaxNodes];
    char* nodeNames[kMaxNodes];  // annotation of the node, bound as the terminal's name
    int numNodes;
    bool bound;  // the instance owns the node names from binding on

    ~sCardParse() {
        if (bound) return;
        for (int i = 0; i < numNodes; i++) std::free(nodeNames[i]);
    }
};

// Joins a heap message (null: nothing) to the card's error text.
void AddError(sCard* card, char* message);
// Interns a name read from the card; a newly stored name is kept for the step.
char* Intern(char* name, sINPtables* tab, bool* isNew = nullptr);
// Reads and interns the device name. False, with the card's error text set, when a device
// of that name exists already: the card makes no second instance of the same name.
bool ReadName(sCardParse& p);
// Reads count node tokens (the first `annotated` of them with their annotation split off),
// checks the last and enters them. False when the run was stopped.
bool ReadNodes(sCardParse& p, int count, int annotated);
// Makes the instance on the model and binds the nodes read so far as terminals 1, 2, ...
sGENinstance* MakeInstance(sCardParse& p, sGENmodel* model);
// Reads the rest of the card; the unlabeled value, when one was given, goes to *leading.
bool ReadParameters(sCardParse& p, sGENinstance* inst, Real* leading);
void SetReal(sGENinstance* inst, const char* keyword, Real value, sCard* card);

enum class ModelLookup { Found, WrongType, UseDefault };
// Finds the model a card names among the expected types (see inp2elem.cpp).
ModelLookup FindCardModel(sCardParse& p, char* modelName, const int* types, sGENmodel** out);
// The same without a report of a missing model: UseDefault leaves the card's default model
// to the caller.
ModelLookup FindCardModelQuiet(sCardParse& p, char* modelName, const int* types,
                               sGENmodel** out);

}  // namespace inp2card

}  // namespace SPICE_NS
