// Element card parser of the lossy transmission line (O).
#include "spice/precision.h"

#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"

#include <cstdlib>

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

using namespace inp2card;

// O name port1+ port1- port2+ port2- model [parameters]: the model among the lossy-line
// types (a model of another family refuses the card; one not found, or none named, is the
// default model "O"); an unlabeled value is ignored.
sGENinstance* INP2O(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 4, 4)) return nullptr;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    sGENmodel* model = nullptr;
    if (token && *token) {
        char* modelName = Intern(token, tab);
        if (FindCardModel(p, modelName, LTRAtypes, &model) == ModelLookup::WrongType)
            return nullptr;
    } else {
        std::free(token);
    }
    if (!model) model = INPdefaultModel(ckt, tab, &tab->defOmod, DEV_LTRA, "O");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    ReadParameters(p, inst, nullptr);
    return inst;
}

}  // namespace SPICE_NS
