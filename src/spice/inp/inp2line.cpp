// Element card parsers of the transmission lines: the lossless line (T) and the uniform
// distributed RC line (U).
#include "spice/precision.h"

#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"

#include <cstdlib>

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

using namespace inp2card;

// T name port1+ port1- port2+ port2- [parameters]: every line shares the default model "T";
// an unlabeled value is ignored.
sGENinstance* INP2T(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 4, 4)) return nullptr;
    sGENinstance* inst = MakeInstance(p, INPdefaultModel(ckt, tab, &tab->defTmod, DEV_TRA, "T"));
    if (!inst) return nullptr;
    ReadParameters(p, inst, nullptr);
    return inst;
}

// U name end1 end2 reference model [parameters]; an unlabeled value is ignored.
sGENinstance* INP2U(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    {
        // The line's own message for a missing third node.
        const char* look = p.line;
        char* token = nullptr;
        bool present = false;
        for (int i = 0; i < 3; i++) {
            std::free(token);
            token = nullptr;
            INPgetTok(&look, &token, 1);
        }
        present = token && *token;
        std::free(token);
        if (!present) {
            SpiceError("Missing node(s) for uniform RC-line %s", Capitalized(p.name));
            return nullptr;
        }
    }
    if (!ReadNodes(p, 3, 3)) return nullptr;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    sGENmodel* model = nullptr;
    if (token && *token) {
        char* modelName = Intern(token, tab);
        if (FindCardModel(p, modelName, Utypes, &model) == ModelLookup::WrongType)
            return nullptr;
    } else {
        std::free(token);
    }
    if (!model) model = INPdefaultModel(ckt, tab, &tab->defUmod, DEV_URC, "U");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    ReadParameters(p, inst, nullptr);
    return inst;
}

}  // namespace SPICE_NS
