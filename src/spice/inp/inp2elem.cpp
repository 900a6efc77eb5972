// Element card parsers of the passive parts, the sources and the switches.
//
// Every parser follows one pattern: intern the device name, read and enter the nodes, find
// or make the model, make the instance, bind its terminals, read the remaining parameters.
// What the families do with each value is theirs; a family that does not know a keyword
// answers with the parser's "no such parameter" texts in the card's error text.
#include "spice/precision.h"

#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

const int CAPtypes[] = {DEV_CAP, -1};
const int DIOtypes[] = {DEV_DIO, DEV_FND, -1};
const int JFETtypes[] = {DEV_JFET, -1};
const int LTRAtypes[] = {DEV_LTRA, -1};
const int CPLtypes[] = {DEV_CPL, -1};
const int BJTtypes[] = {DEV_BJT, DEV_VBIC, DEV_MEX504, -1};
const int REStypes[] = {DEV_RES, -1};
const int SWtypes[] = {DEV_SW, DEV_SW2, -1};
const int Utypes[] = {DEV_URC, -1};
const int CSWtypes[] = {DEV_CSW, -1};
const int TXLtypes[] = {DEV_TXL, -1};
const int MEStypes[] = {DEV_MES, DEV_IGBT, -1};

namespace inp2card {

const char* Capitalized(const char* name) {
    static char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", name ? name : "");
    buffer[0] = char(std::toupper((unsigned char)buffer[0]));
    return buffer;
}

void AddError(sCard* card, char* message) {
    if (message) card->error = INPerrCat(card->error, message);
}

// Interns a name read from the card; a newly stored name is kept for the step.
char* Intern(char* name, sINPtables* tab, bool* isNew) {
    int code = INPinsert(&name, tab);
    if (code == OK) AddTrash(name);
    if (isNew) *isNew = code == OK;
    return name;
}

// Reads and interns the device name. False, with the card's error text set, when a device
// of that name exists already: the card makes no second instance of the same name.
bool ReadName(sCardParse& p) {
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    bool isNew = false;
    p.name = Intern(token, p.tab, &isNew);
    if (isNew) return true;
    int type = -1;
    sGENinstance* existing = nullptr;
    if (CKTfndDev(p.ckt, &type, &existing, p.name, nullptr, nullptr) != OK) return true;
    AddError(p.card, INPerror(E_EXISTS));
    return false;
}

// Reads count node tokens (the first `annotated` of them with their annotation split off),
// checks the last and enters them. False when the run was stopped.
bool ReadNodes(sCardParse& p, int count, int annotated) {
    // The tokens are read in place; only a name met for the first time, or one that needs
    // rewriting, is copied out to be entered.
    const char* starts[kMaxNodes];
    size_t lengths[kMaxNodes] = {};
    for (int i = 0; i < count; i++) {
        lengths[i] = INPtokSpan(&p.line, &starts[i], 1);
        p.nodeNames[i] = nullptr;
    }
    if (lengths[count - 1] == 0) {
        InsistNodeNotMissing(nullptr, p.name);
        return false;
    }
    for (int i = 0; i < count; i++) {
        p.nodes[i] = nullptr;
        if (INPtermFindInPlace(starts[i], lengths[i], p.tab, &p.nodes[i], 0)) continue;
        char* token = static_cast<char*>(std::malloc(lengths[i] + 1));
        if (!token) token = static_cast<char*>(tmalloc(lengths[i] + 1));  // reports the failure
        std::memcpy(token, starts[i], lengths[i]);
        token[lengths[i]] = '\0';
        if (i < annotated) p.nodeNames[i] = OrigSubName(token);
        INPtermInsert(p.ckt, &token, p.tab, &p.nodes[i], 0);
    }
    p.numNodes = count;
    return true;
}

sGENinstance* MakeInstance(sCardParse& p, sGENmodel* model) {
    sGENinstance* inst = CKTcrtElt(p.ckt, model, p.name);
    if (!inst) return nullptr;
    for (int i = 0; i < p.numNodes; i++) CKTbindNode(inst, i + 1, p.nodes[i], p.nodeNames[i]);
    p.bound = true;
    return inst;
}

// Reads the rest of the card; the unlabeled value, when one was given, goes to *leading.
bool ReadParameters(sCardParse& p, sGENinstance* inst, Real* leading) {
    signed char given = 0;
    Real value = 0.0;
    char* message = INPdevParse(&p.line, p.ckt, inst->GENmodPtr->GENmodType, inst, &value,
                                &given, p.tab, p.name);
    AddError(p.card, message);
    if (given && leading) *leading = value;
    return given != 0;
}

void SetReal(sGENinstance* inst, const char* keyword, Real value, sCard* card) {
    uIFvalue v;
    v.rValue = value;
    INPpName(keyword, &v, inst->GENmodPtr->GENmodType, inst, &card->error);
}

// Sets a device-name parameter from the next token of the card.
void SetInstanceName(sCardParse& p, sGENinstance* inst, const char* keyword) {
    uIFvalue* v = INPgetValue(p.ckt, &p.line, IF_INSTANCE, p.tab, p.name);
    if (!v || !v->sValue || !*v->sValue) return;
    uIFvalue copyOfValue = *v;
    INPpName(keyword, &copyOfValue, inst->GENmodPtr->GENmodType, inst, &p.card->error);
}

ModelLookup FindCardModelQuiet(sCardParse& p, char* modelName, const int* types,
                               sGENmodel** out) {
    sINPmodel* m = nullptr;
    char* message = INPgetModNoWarnMissing(p.ckt, modelName, &m, p.tab, types, 0.0, 0.0);
    if (!message && m) {
        *out = m->INPmodfast;
        return ModelLookup::Found;
    }
    std::free(message);
    if (INPlookMod(modelName)) {
        AddError(p.card, copy("incorrect model type"));
        return ModelLookup::WrongType;
    }
    return ModelLookup::UseDefault;
}

// Finds the model a card names among the expected types. A model of that name of another
// family is "incorrect model type"; a missing one is reported by the lookup and the
// card goes on with its default model.
ModelLookup FindCardModel(sCardParse& p, char* modelName, const int* types, sGENmodel** out) {
    const ModelLookup found = FindCardModelQuiet(p, modelName, types, out);
    if (found != ModelLookup::UseDefault) return found;
    sINPmodel* m = nullptr;
    char* message = INPgetMod(p.ckt, modelName, &m, p.tab, types, 0.0, 0.0);
    AddError(p.card, message);
    if (m) {
        *out = m->INPmodfast;
        return ModelLookup::Found;
    }
    return ModelLookup::UseDefault;
}

bool RestIsEmpty(const char* line) {
    while (*line == ' ' || *line == '\t' || *line == ',' || *line == '(' || *line == ')')
        ++line;
    return *line == '\0';
}

// The number at the cursor, read and stepped over; false (cursor unchanged) when none.
bool ReadLeadingNumber(const char** line, Real* value) {
    int error = 0;
    Real v = INPevaluate(line, &error, 1);
    if (error) return false;
    *value = v;
    return true;
}

// The common form: fixed nodes, a default model, parameters, an optional unlabeled value.
sGENinstance* ParseSimple(sCKTcircuit* ckt, sINPtables* tab, sCard* card, int nodes,
                          int annotated, sGENmodel** slot, int type, const char* modelName,
                          const char* unlabeled) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, nodes, annotated)) return nullptr;
    sGENinstance* inst = MakeInstance(p, INPdefaultModel(ckt, tab, slot, type, modelName));
    if (!inst) return nullptr;
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading) && unlabeled) SetReal(inst, unlabeled, leading, card);
    return inst;
}

// F and H: the controlling device is read before the parameters.
sGENinstance* ParseCurrentControlled(sCKTcircuit* ckt, sINPtables* tab, sCard* card,
                                     sGENmodel** slot, int type, const char* modelName) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    sGENinstance* inst = MakeInstance(p, INPdefaultModel(ckt, tab, slot, type, modelName));
    if (!inst) return nullptr;
    SetInstanceName(p, inst, "control");
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading)) SetReal(inst, "gain", leading, card);
    return inst;
}

// V and I: an unlabeled value is the DC value unless a dc parameter was given.
sGENinstance* ParseSource(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sGENmodel** slot,
                          int type, const char* modelName, bool (*dcGiven)(sGENinstance*)) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    sGENinstance* inst = MakeInstance(p, INPdefaultModel(ckt, tab, slot, type, modelName));
    if (!inst) return nullptr;
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading) && !dcGiven(inst)) SetReal(inst, "dc", leading, card);
    return inst;
}

// Whether the multiplier at x (x followed by digits only) ends there.
bool IsMultiplierAt(const char* x) {
    if (*x != 'x' || !std::isdigit((unsigned char)x[1])) return false;
    const char* p = x + 1;
    while (std::isdigit((unsigned char)*p)) ++p;
    return *p == '\0' || *p == ' ' || *p == '\t';
}

}  // namespace inp2card

using namespace inp2card;

void InsistNodeNotMissing(const char* token, const char* deviceName) {
    if (token && *token) return;
    const char* name = deviceName ? deviceName : "";
    SpiceError("%c%s: Missing node(s).", std::toupper((unsigned char)name[0]),
               *name ? name + 1 : "");
}

void InsistNotMissing(const char* token, const char* format, const char* deviceName) {
    if (token && *token) return;
    SpiceError(format, Capitalized(deviceName));
}

bool TypeInList(int type, const int* list) {
    if (!list) return false;
    for (; *list >= 0; ++list)
        if (*list == type) return true;
    return false;
}

const char* FindXmult(const char* text) {
    if (!text) return nullptr;
    for (const char* p = std::strstr(text, " x"); p; p = std::strstr(p + 1, " x"))
        if (IsMultiplierAt(p + 1)) return p + 1;
    if (IsMultiplierAt(text)) return text;
    return nullptr;
}

void ConvertXtoM(char** cardText, const char** line) {
    const char* x = FindXmult(*line);
    if (!x) return;
    size_t offset = size_t(*line - *cardText);
    size_t head = size_t(x - *cardText);
    size_t n = std::strlen(*cardText) + 2;
    char* text = static_cast<char*>(tmalloc(n));
    std::memcpy(text, *cardText, head);
    std::snprintf(text + head, n - head, "m=%s", x + 1);
    std::free(*cardText);
    *cardText = text;
    *line = text + offset;
}

namespace {

// Whether a word can be a capacitor keyword at all, by its first byte: most cards carry a
// number there, which is none.
bool MayBeCapacitorKeyword(const char* word) {
    static const std::array<bool, 256> first = [] {
        std::array<bool, 256> f{};
        for (const sIFparm& parm : CAPpTable)
            if (parm.keyword) f[(unsigned char)parm.keyword[0]] = true;
        return f;
    }();
    return first[(unsigned char)word[0]];
}

}  // namespace

bool ChargeExpressionIsPresent(const char* text) {
    if (!text || !std::strchr(text, 'q')) return false;  // no field can be "q"
    const char* p = text;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return false;
        if (std::strcmp(word, "q") == 0) return true;
        if (!MayBeCapacitorKeyword(word) || !CAPvariableTypeIsValid(word)) return false;
        if (std::strcmp(word, "noiseless") != 0) GetEquField(&p);  // its value
    }
}

bool ResistanceExpressionIsPresent(const char* text) {
    if (!text || !std::strchr(text, '=')) return false;  // no "r" can be followed by '='
    const char* p = text;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return false;
        if (std::strcmp(word, "r") == 0 && NextNonSpaceIsEqualSign(p)) return true;
        if (!ASRCvariableTypeIsValid(word)) return false;
        if (std::strcmp(word, "nojacob") != 0) GetEquField(&p);  // its value
    }
}

bool IsAnonLinearExpression(const char* text) {
    if (!text || *text != 'r') return false;
    ++text;
    while (*text == ' ' || *text == '\t') ++text;
    return *text == '=';
}

bool NextNonSpaceIsEqualSign(const char* text) {
    if (!text) return false;
    while (*text == ' ' || (*text >= 9 && *text <= 13)) ++text;
    return *text == '=';
}

sGENmodel* INPdefaultModel(sCKTcircuit* ckt, sINPtables* tab, sGENmodel** slot, int type,
                           const char* name) {
    (void)tab;
    if (slot && *slot) return *slot;
    // CKTmodCrt hands back the model of this type and name when it exists, so a card kind
    // without a slot of its own still shares one default model.
    sGENmodel* model = CKTmodCrt(ckt, type, IFnewUid(nullptr, name, 8, nullptr));
    if (slot) *slot = model;
    return model;
}

sGENinstance* INP2R(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    if (RestIsEmpty(p.line)) {
        SpiceError("%s: Missing resistance value.", Capitalized(p.name));
        return nullptr;
    }
    sGENmodel* model = nullptr;
    Real resistance = 0.0;
    bool numberFirst = ReadLeadingNumber(&p.line, &resistance);
    bool expression = !numberFirst && IsAnonLinearExpression(p.line);
    if (!numberFirst && !expression) {
        char* token = nullptr;
        INPgetTok(&p.line, &token, 1);
        char* modelName = Intern(token, tab);
        if (FindCardModel(p, modelName, REStypes, &model) == ModelLookup::WrongType)
            return nullptr;
    }
    if (!model) model = INPdefaultModel(ckt, tab, &tab->defRmod, DEV_RES, "R");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    if (numberFirst || expression) SetReal(inst, "resistance", resistance, card);
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading)) SetReal(inst, "resistance", leading, card);
    return inst;
}

sGENinstance* INP2C(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    ConvertXtoM(&card->line, &p.line);

    sGENmodel* model = nullptr;
    Real capacitance = 0.0;
    bool numberFirst = false;
    if (ChargeExpressionIsPresent(p.line)) {
        // A charge-defined capacitor: its own family, one shared default model.
        model = INPdefaultModel(ckt, tab, nullptr, DEV_NLC, "!NLC");
    } else {
        if (RestIsEmpty(p.line)) {
            SpiceError("%s: Missing capacitance value.", Capitalized(p.name));
            return nullptr;
        }
        numberFirst = ReadLeadingNumber(&p.line, &capacitance);
        if (!numberFirst) {
            char* token = nullptr;
            INPgetTok(&p.line, &token, 1);
            char* modelName = Intern(token, tab);
            if (FindCardModel(p, modelName, CAPtypes, &model) == ModelLookup::WrongType)
                return nullptr;
        }
        if (!model) model = INPdefaultModel(ckt, tab, &tab->defCmod, DEV_CAP, "C");
    }
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    if (numberFirst) SetReal(inst, "capacitance", capacitance, card);
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading)) SetReal(inst, "capacitance", leading, card);
    return inst;
}

sGENinstance* INP2L(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseSimple(ckt, tab, card, 2, 2, &tab->defLmod, DEV_IND, "L", "inductance");
}

sGENinstance* INP2K(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    sGENinstance* inst =
        MakeInstance(p, INPdefaultModel(ckt, tab, &tab->defKmod, DEV_MUT, "K"));
    if (!inst) return nullptr;
    // The inductors are recorded as written; the mutual inductance's setup resolves them.
    SetInstanceName(p, inst, "inductor1");
    SetInstanceName(p, inst, "inductor2");
    Real leading = 0.0;
    if (ReadParameters(p, inst, &leading)) SetReal(inst, "coefficient", leading, card);
    return inst;
}

sGENinstance* INP2V(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseSource(ckt, tab, card, &tab->defVmod, DEV_VSRC, "V", VSRC_DCset);
}

sGENinstance* INP2I(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseSource(ckt, tab, card, &tab->defImod, DEV_ISRC, "I", ISRC_DCset);
}

sGENinstance* INP2E(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseSimple(ckt, tab, card, 4, 2, &tab->defEmod, DEV_VCVS, "E", "gain");
}

sGENinstance* INP2G(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseSimple(ckt, tab, card, 4, 2, &tab->defGmod, DEV_VCCS, "G", "gain");
}

sGENinstance* INP2F(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseCurrentControlled(ckt, tab, card, &tab->defFmod, DEV_CCCS, "F");
}

sGENinstance* INP2H(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    return ParseCurrentControlled(ckt, tab, card, &tab->defHmod, DEV_CCVS, "H");
}

sGENinstance* INP2B(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    sGENinstance* inst =
        MakeInstance(p, INPdefaultModel(ckt, tab, &tab->defBmod, DEV_ASRC, "B"));
    if (!inst) return nullptr;
    signed char given = 0;
    Real value = 0.0;
    char* message = INPdevParse(&p.line, ckt, DEV_ASRC, inst, &value, &given, tab, p.name);
    if (given) {
        std::free(message);
        SpiceError("Unlabeled value in:\n\"%s\"", card->line);
        return nullptr;
    }
    if (message) {
        AddTrash(message);
        SpiceError("%s in line:\n\"%s\"", message, card->line);
        return nullptr;
    }
    return inst;
}

sGENinstance* INP2S(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 4, 2)) return nullptr;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        InsistNotMissing(nullptr, "Missing model value for %s", p.name);
        return nullptr;
    }
    char* modelName = Intern(token, tab);
    sGENmodel* model = nullptr;
    if (FindCardModel(p, modelName, SWtypes, &model) == ModelLookup::WrongType) return nullptr;
    if (!model) model = INPdefaultModel(ckt, tab, &tab->defSmod, DEV_SW, "S");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    ReadParameters(p, inst, nullptr);  // an unlabeled value has no meaning here
    return inst;
}

sGENinstance* INP2W(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 2, 2)) return nullptr;
    // The controlling device comes before the model; it is set once the instance exists.
    uIFvalue control = {};
    if (uIFvalue* v = INPgetValue(ckt, &p.line, IF_INSTANCE, tab, p.name)) control = *v;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    sGENmodel* model = nullptr;
    if (token && *token) {
        char* modelName = Intern(token, tab);
        if (FindCardModel(p, modelName, CSWtypes, &model) == ModelLookup::WrongType)
            return nullptr;
    } else {
        std::free(token);
    }
    if (!model) model = INPdefaultModel(ckt, tab, &tab->defWmod, DEV_CSW, "W");
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    if (control.sValue && *control.sValue)
        INPpName("control", &control, DEV_CSW, inst, &card->error);
    ReadParameters(p, inst, nullptr);  // an unlabeled value has no meaning here
    return inst;
}

}  // namespace SPICE_NS
