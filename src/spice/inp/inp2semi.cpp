// Element card parsers of the semiconductor devices: D, Q, J, Z and M.
//
// Each card names a model; without one of that name the card uses the kind's default model.
// A card whose model belongs to a family this program does not simulate yet stops the run
// with the message that names the family, once its nodes and model have been read.
#include "spice/precision.h"

#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/settings.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

using namespace inp2card;

namespace {

// Reads one node token, stops the run with the message when it is missing, and enters it
// with its annotation as node number p.numNodes.
bool ReadNode(sCardParse& p, const char* missingFormat);

// The message of a model of the wrong kind (model name and type), as a heap text.
char* WrongTypeText(const char* format, const char* modelName, int type) {
    char text[1024];
    std::snprintf(text, sizeof text, format, modelName, type);
    return copy(text);
}

// Enters an already read token as the next node.
void EnterNode(sCardParse& p, char* token) {
    const int i = p.numNodes;
    p.nodeNames[i] = OrigSubName(token);
    p.nodes[i] = nullptr;
    INPtermInsert(p.ckt, &token, p.tab, &p.nodes[i], 0);
    p.numNodes++;
}

bool ReadNode(sCardParse& p, const char* missingFormat) {
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        InsistNotMissing(nullptr, missingFormat, p.name);
        return false;
    }
    EnterNode(p, token);
    return true;
}

// True when the text after a token holds no further node: nothing, or a parameter
// assignment (a word followed by '=').
bool ModelMustBeHere(const char* rest) {
    while (*rest == ' ' || *rest == '\t' || *rest == ',') ++rest;
    if (!*rest) return true;
    while (*rest && *rest != ' ' && *rest != '\t' && *rest != '=' && *rest != ',') ++rest;
    while (*rest == ' ' || *rest == '\t') ++rest;
    return *rest == '=';
}

// The type of the registered model of that name among the expected types (by exact name,
// binned base name or scoped name), or -1.
int RegisteredType(const char* name, const int* types) {
    for (sINPmodel* m : ModelCandidates(name)) {
        if (!IsExpectedType(m->INPmodType, types)) continue;
        if (std::strcmp(m->INPmodName, name) == 0 ||
            (m->INPbinnedName && (std::strcmp(m->INPbinnedName, name) == 0 ||
                                  OutScopedMatch(m->INPbinnedName, name))))
            return m->INPmodType;
    }
    return -1;
}

// A family that is not built yet (its descriptor is the empty one of the table) makes no
// instances.
bool FamilyBuilt(int type) {
    if (type < 0 || type >= DEVmaxnum || !DEVices[type]) return false;
    const sDeviceInfo* d = DEVices[type];
    return d->numInstanceParms > 0 || d->numModelParms > 0;
}

// Stops the run with the table's message for a card of a family not built yet.
void StopUnbuilt(sCardParse& p, int type) {
    sDEVfamily family = DEVfamilies[type];
    family.parse = nullptr;
    DEVparseCard(&family, p.ckt, p.tab, p.card, nullptr);
}

// The model of a D, J, Z or Q card. A model of that name of another kind puts the message
// (model name and type) into the card's error text: no instance. A missing model is
// reported by the lookup (fatal in a batch run) and the kind's default model is used.
ModelLookup FindSemiModel(sCardParse& p, char* modelName, const int* types,
                          const char* wrongTypeFormat, sGENmodel** out) {
    sINPmodel* m = nullptr;
    char* message = INPgetModNoWarnMissing(p.ckt, modelName, &m, p.tab, types, 0.0, 0.0);
    if (!message && m) {
        *out = m->INPmodfast;
        return ModelLookup::Found;
    }
    std::free(message);
    for (sINPmodel* other : ModelCandidates(modelName))
        if (std::strcmp(other->INPmodName, modelName) == 0) {
            AddError(p.card, WrongTypeText(wrongTypeFormat, modelName, other->INPmodType));
            return ModelLookup::WrongType;
        }
    message = INPgetMod(p.ckt, modelName, &m, p.tab, types, 0.0, 0.0);
    AddError(p.card, message);
    if (m) {
        *out = m->INPmodfast;
        return ModelLookup::Found;
    }
    return ModelLookup::UseDefault;
}

// Reads the model token of a two- or three-node card ("Missing model value for %s").
char* ReadModelToken(sCardParse& p) {
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        InsistNotMissing(nullptr, "Missing model value for %s", p.name);
        return nullptr;
    }
    return Intern(token, p.tab);
}

// The common end of D, J, Z and Q: stop for a family not built yet, make the instance on the
// model, read the parameters, an unlabeled value being the area.
sGENinstance* Finish(sCardParse& p, sGENmodel* model) {
    if (!model) return nullptr;
    if (!FamilyBuilt(model->GENmodType)) {
        StopUnbuilt(p, model->GENmodType);
        return nullptr;
    }
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading)) SetReal(inst, "area", leading, p.card);
    return inst;
}

// The type a card would use before its model record is made: the registered model's, or
// the default kind's.
bool StopIfUnbuilt(sCardParse& p, const char* modelName, const int* types, int defaultType) {
    int type = RegisteredType(modelName, types);
    if (type < 0 && !INPlookMod(modelName)) type = defaultType;
    if (type >= 0 && !FamilyBuilt(type)) {
        StopUnbuilt(p, type);
        return true;
    }
    return false;
}

// J and Z: drain, gate, source, model.
sGENinstance* ParseFet(sCKTcircuit* ckt, sINPtables* tab, sCard* card, const int* types,
                       int defaultType, const char* defaultName, const char* wrongTypeFormat) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNode(p, "Missing Drain node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Gate node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Source node for %s")) return nullptr;
    char* modelName = ReadModelToken(p);
    if (!modelName) return nullptr;
    if (StopIfUnbuilt(p, modelName, types, defaultType)) return nullptr;
    sGENmodel* model = nullptr;
    if (FindSemiModel(p, modelName, types, wrongTypeFormat, &model) == ModelLookup::WrongType)
        return nullptr;
    if (!model) model = INPdefaultModel(ckt, tab, nullptr, defaultType, defaultName);
    return Finish(p, model);
}

}  // namespace

void EngineeringFormat(char* buffer, double value) {
    const double a = std::fabs(value);
    if (value == 0.0)
        std::strcpy(buffer, "0");
    else if (a < 1e-12)
        std::sprintf(buffer, "%gf", value * 1e15);
    else if (a < 1e-9)
        std::sprintf(buffer, "%gp", value * 1e12);
    else if (a < 1e-6)
        std::sprintf(buffer, "%gn", value * 1e9);
    else if (a < 1e-3)
        std::sprintf(buffer, NoGreekMus ? "%gu" : "%g\xB5", value * 1e6);
    else if (a < 1.0)
        std::sprintf(buffer, "%gm", value * 1e3);
    else if (a < 1e3)
        std::sprintf(buffer, "%g", value);
    else if (a < 1e6)
        std::sprintf(buffer, "%gK", value * 1e-3);
    else if (a < 1e9)
        std::sprintf(buffer, "%gMeg", value * 1e-6);
    else if (a < 1e12)
        std::sprintf(buffer, "%gG", value * 1e-9);
    else
        std::sprintf(buffer, "%gT", value * 1e-12);
}

sGENinstance* INP2D(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNode(p, "Missing Anode node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Cathode node for %s")) return nullptr;
    char* modelName = ReadModelToken(p);
    if (!modelName) return nullptr;
    if (StopIfUnbuilt(p, modelName, DIOtypes, DEV_DIO)) return nullptr;
    sGENmodel* model = nullptr;
    if (FindSemiModel(p, modelName, DIOtypes, "Incorrect model type: %s(%d) for a Diode",
                      &model) == ModelLookup::WrongType)
        return nullptr;
    if (!model) model = INPdefaultModel(ckt, tab, nullptr, DEV_DIO, "D");
    return Finish(p, model);
}

sGENinstance* INP2J(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseFet(ckt, tab, card, JFETtypes, DEV_JFET, "J", "incorrect model type");
}

sGENinstance* INP2Z(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseFet(ckt, tab, card, MEStypes, DEV_MES, "Z", "incorrect model type");
}

sGENinstance* INP2Q(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode* ground) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNode(p, "Missing Collector node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Base node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Emitter node for %s")) return nullptr;
    // The fourth token: the model when it names one and was not bracketed, else the
    // substrate node followed by the model.
    char* token = nullptr;
    const bool bracketed = INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        InsistNotMissing(nullptr, "Missing model value for %s", p.name);
        return nullptr;
    }
    char* modelName;
    if (!bracketed && INPlookMod(token)) {
        modelName = Intern(token, tab);
        p.nodes[p.numNodes] = ground;
        p.nodeNames[p.numNodes] = nullptr;
        p.numNodes++;
    } else {
        EnterNode(p, token);
        modelName = ReadModelToken(p);
        if (!modelName) return nullptr;
    }
    if (StopIfUnbuilt(p, modelName, BJTtypes, DEV_BJT)) return nullptr;
    sGENmodel* model = nullptr;
    if (FindSemiModel(p, modelName, BJTtypes,
                      "Incorrect model type: %s(%d) for a Bipolar Transistor",
                      &model) == ModelLookup::WrongType)
        return nullptr;
    if (!model) model = INPdefaultModel(ckt, tab, nullptr, DEV_BJT, "Q");
    return Finish(p, model);
}

sGENinstance* INP2M(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNode(p, "Missing Drain node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Gate node for %s")) return nullptr;
    if (!ReadNode(p, "Missing Source node for %s")) return nullptr;
    char* fourth = nullptr;
    INPgetTok(&p.line, &fourth, 1);
    if (!fourth || !*fourth) {
        std::free(fourth);
        InsistNotMissing(nullptr, "Missing bulk node or model value for %s", p.name);
        return nullptr;
    }
    const char* afterFourth = p.line;
    char* fifth = nullptr;
    INPgetTok(&p.line, &fifth, 1);
    const Real L = FindParameter(afterFourth, "l", Real(TSKdefaultMosL));
    const Real W = FindParameter(afterFourth, "w", Real(TSKdefaultMosW));

    char* modelName = nullptr;
    sINPmodel* found = nullptr;
    bool threeNodes = false;
    int extraNodes = 0;  // nodes past the bulk
    // Three nodes: the fourth token names a model and nothing but parameters follow it
    // ("m1 d g s mod m=2" as well as "m1 d g s mod").
    if (INPlookMod2(fourth, L, W) && (!fifth || !*fifth || ModelMustBeHere(afterFourth))) {
        threeNodes = true;
        std::free(fifth);
        p.line = afterFourth;
        modelName = Intern(fourth, tab);
    } else {
        EnterNode(p, fourth);
        // The model is the first of the following tokens that names one.
        char* candidate = fifth;
        for (;;) {
            if (!candidate || !*candidate) {
                std::free(candidate);
                candidate = nullptr;
                break;
            }
            // The first use of a model reads its card, which may stop the run (a quote
            // left open): the token, not yet a node's or a model's, is freed then.
            char* message = nullptr;
            try {
                message = INPgetModNoWarnMissing(ckt, candidate, &found, tab, MOStypes, L, W);
            } catch (const SpiceUnwind&) {
                std::free(candidate);
                throw;
            }
            std::free(message);
            // The last token, or one followed by parameters, is the model in any case.
            if (found || extraNodes == 3 || ModelMustBeHere(p.line)) break;
            // Not a model: another node, and the next token is tried.
            EnterNode(p, candidate);
            extraNodes++;
            candidate = nullptr;
            INPgetTok(&p.line, &candidate, 1);
        }
        if (extraNodes > 0) {
            const int type = found ? found->INPmodType : -1;
            const bool soi = type == DEV_B3SOI, hv = type == DEV_HISIMHV;
            if (!(soi || (hv && extraNodes < 3))) {
                std::free(candidate);
                SpiceError("%s: Only a level 9 B3SOI can have %d nodes", Cap(p.name),
                           4 + extraNodes);
                return nullptr;
            }
        }
        modelName = candidate ? Intern(candidate, tab) : Intern(copy(""), tab);
    }

    if (!found) {
        // A model of that name of another kind.
        for (sINPmodel* other : ModelCandidates(modelName))
            if (std::strcmp(other->INPmodName, modelName) == 0 && !IsMOStype(other->INPmodType)) {
                AddError(card, WrongTypeText("Incorrect model type: %s(%d) for a MOSFET",
                                             modelName, other->INPmodType));
                return nullptr;
            }
        sINPmodel* m = nullptr;
        char* message = INPgetModNoWarnMissing(ckt, modelName, &m, tab, MOStypes, L, W);
        if (m) {
            std::free(message);
            found = m;
        } else {
            std::free(card->error);
            card->error = message;
            char text[512], lText[64], wText[64];
            if (L != Real(TSKdefaultMosL) || W != Real(TSKdefaultMosW)) {
                EngineeringFormat(lText, double(L));
                EngineeringFormat(wText, double(W));
                std::snprintf(text, sizeof text,
                              "%s: Can't find definition of model \"%s\" L=%s W=%s",
                              Cap(p.name), modelName, lText, wText);
            } else {
                std::snprintf(text, sizeof text, "%s: Can't find definition of model \"%s\"",
                              Cap(p.name), modelName);
            }
            if (!TheChartWindow || !GetMessageReceiver()) {
                SpiceError(" Unable to find definition of model \"%s\"\n", modelName);
                return nullptr;
            }
            // A whole message, not a model name: it goes where the question shows it as it
            // stands (LPARAM, with no model name).
            if (SendMessage(TheChartWindow, kMsgMissingModel, 0, LPARAM(intptr_t(text))) == 2) {
                SpiceError(nullptr);
                return nullptr;
            }
        }
    }

    sGENmodel* model = found ? found->INPmodfast : nullptr;
    int type = found ? found->INPmodType : DEV_MOS1;
    if (found && type == DEV_VDMOS1) {
        const char* sourceName = p.nodes[2] ? p.nodes[2]->name : nullptr;
        const char* bulk = p.numNodes > 3 && p.nodes[3] ? p.nodes[3]->name : nullptr;
        if (!threeNodes && !(sourceName && bulk && std::strcmp(sourceName, bulk) == 0)) {
            SpiceError("MOSFET %s: the Vertical DMOS FET requires the source and bulk to be "
                       "the same node.",
                       p.name);
            return nullptr;
        }
        // The bulk is the source: the device has three terminals, and the bulk's token
        // binds none (its annotation would be owned by no one).
        for (int t = 3; t < p.numNodes; t++) {
            std::free(p.nodeNames[t]);
            p.nodeNames[t] = nullptr;
        }
        if (p.numNodes > 3) p.numNodes = 3;
    } else if (found && !((type >= DEV_B1 && type <= DEV_MOS6) || type == DEV_HISIMHV)) {
        AddError(card, WrongTypeText("Incorrect model type: %s(%d) for a MOSFET", modelName, type));
        return nullptr;
    }
    if (!FamilyBuilt(type)) {
        StopUnbuilt(p, type);
        return nullptr;
    }
    if (!model) model = INPdefaultModel(ckt, tab, nullptr, DEV_MOS1, "M");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    if (type == DEV_HISIMHV || type == DEV_B3SOI) {
        const int last = type == DEV_B3SOI ? 7 : 6;
        for (int t = 4 + extraNodes + 1; t <= last; t++) inst->GENnode[t - 1] = -1;
    }
    signed char given = 0;
    Real value = 0.0;
    char* message = INPdevParse(&p.line, ckt, type, inst, &value, &given, tab, p.name);
    AddError(card, message);
    if (given) AddError(card, copy("Error:  No unlabeled parameter permitted for MOSFET's\n"));
    return inst;
}

}  // namespace SPICE_NS
