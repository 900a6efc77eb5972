// Element card parsers of the single lossy line (Y) and the coupled lines (P).
#include "spice/precision.h"

#include "spice/inp/inp2.h"
#include "spice/inp/inp2card.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

using namespace inp2card;

namespace {

// Most conductors of a coupled line.
constexpr int kMaxConductors = 16;

// The next token of the text (empty at its end); the cursor moves past it.
std::string NextToken(const char** line) {
    char* token = nullptr;
    INPgetTok(line, &token, 1);
    std::string s = token ? token : "";
    std::free(token);
    return s;
}

// The registered model card of that name, or null.
const sINPmodel* RegisteredModel(const char* name) {
    for (const sINPmodel* m : ModelCandidates(name))
        if (m->INPmodName && std::strcmp(m->INPmodName, name) == 0) return m;
    return nullptr;
}

// Calls word(text, &cursor) with each word of a model card after its name and type, the
// cursor past the word (word may move it on over the word's values); stops, false, where word
// returns false.
template <class Fn>
bool EachModelWord(const sINPmodel* m, Fn word) {
    if (!m || !m->INPmodLine || !m->INPmodLine->line) return true;
    const char* look = m->INPmodLine->line;
    for (int i = 0; i < 3; i++) NextToken(&look);
    while (*look) {
        const std::string t = NextToken(&look);
        if (t.empty()) {
            if (*look) ++look;
            continue;
        }
        if (!word(t, &look)) return false;
    }
    return true;
}

// A node of the circuit under the name, made on first sight.
sCKTnode* EnterNode(sCardParse& p, const std::string& name) {
    char* text = copy(name.c_str());
    sCKTnode* node = nullptr;
    INPtermInsert(p.ckt, &text, p.tab, &node, 0);
    return node;
}

// One element of the RC form of a Y card between nodes a and b.
bool LadderElement(sCardParse& p, sGENmodel* model, const char* suffix, sCKTnode* a,
                   sCKTnode* b, const char* keyword, Real value) {
    const std::string name = std::string(p.name) + "#" + suffix;
    char* interned = Intern(copy(name.c_str()), p.tab);
    sGENinstance* inst = CKTcrtElt(p.ckt, model, interned);
    if (!inst) return false;
    CKTbindNode(inst, 1, a, nullptr);
    CKTbindNode(inst, 2, b, nullptr);
    SetReal(inst, keyword, value, p.card);
    return true;
}

// The lossy line of r per length with no inductance worth a line: three resistor sections
// and four capacitors to the input reference.
void RcLadder(sCardParse& p, Real R, Real C, Real length) {
    sCKTnode* in = p.nodes[0];
    sCKTnode* ref = p.nodes[1];
    sCKTnode* out = p.nodes[2];
    sCKTnode* nd1 = EnterNode(p, std::string(p.name) + "#txlnd1");
    sCKTnode* nd2 = EnterNode(p, std::string(p.name) + "#txlnd2");
    sGENmodel* res = INPdefaultModel(p.ckt, p.tab, &p.tab->defRmod, DEV_RES, "R");
    sGENmodel* cap = INPdefaultModel(p.ckt, p.tab, &p.tab->defCmod, DEV_CAP, "C");
    if (!res || !cap) return;
    const Real r = R * length / 3.0;
    LadderElement(p, res, "txlres1", in, nd1, "resistance", r);
    LadderElement(p, res, "txlres2", nd1, nd2, "resistance", r);
    LadderElement(p, res, "txlres3", nd2, out, "resistance", r);
    LadderElement(p, cap, "txlcap1", in, ref, "capacitance", C * length / 6.0);
    LadderElement(p, cap, "txlcap2", nd1, ref, "capacitance", C * length / 3.0);
    LadderElement(p, cap, "txlcap3", nd2, ref, "capacitance", C * length / 3.0);
    LadderElement(p, cap, "txlcap4", out, ref, "capacitance", C * length / 6.0);
}

// The number after the cursor; false (value unchanged) when none is there.
bool ReadNumber(const char** line, Real* value) {
    int error = 0;
    const Real v = INPevaluate(line, &error, 1);
    if (error) return false;
    *value = v;
    return true;
}

// A word that stands where a number should: "nan", "inf" or "infinity" with a sign or in
// parentheses, or one that begins as a number does.
bool ValueLike(std::string t) {
    while (!t.empty() && (t[0] == '(' || t[0] == '{' || t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    while (!t.empty() && (t.back() == ')' || t.back() == '}')) t.pop_back();
    if (t == "nan" || t == "inf" || t == "infinity") return true;
    return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == '.');
}

// Checks what the card of a coupled line's model gives that the model cannot take: a length
// that is not a finite number, or a matrix value that is not one (the model card reads past
// both with a note, and the line would run as another). Stops the run naming the line, the
// model and the value; false then.
bool ModelCardGivesNumbers(const char* lineName, const char* modelName) {
    const sDeviceInfo* info = DEVices[DEV_CPL];
    auto keyword = [&](const std::string& t) {
        for (int i = 0; i < info->numModelParms; i++)
            if (info->modelParms[i].keyword && t == info->modelParms[i].keyword) return true;
        return false;
    };
    return EachModelWord(RegisteredModel(modelName), [&](const std::string& t, const char** look) {
        if (!keyword(t) || t == "cpl") return true;
        Real v = 0.0;
        if (t == "length") {
            const char* at = *look;
            const std::string text = NextToken(&at);
            if (ReadNumber(look, &v) && INPdeviceRealFinite(v)) return true;
            if (text.empty())
                SpiceError("CPL: %s: the \"length\" of model \"%s\" has no value", lineName,
                           modelName);
            else
                SpiceError("CPL: %s: the length \"%s\" of model \"%s\" is not a finite "
                           "number",
                           lineName, text.c_str(), modelName);
            return false;
        }
        for (int index = 1;; index++) {
            const char* at = *look;
            const std::string text = NextToken(&at);
            const bool number = ReadNumber(look, &v);
            if (number && INPdeviceRealFinite(v)) continue;
            if (!number && (text.empty() || keyword(text) || !ValueLike(text))) return true;
            SpiceError("CPL: %s: the \"%s\" matrix of model \"%s\" holds \"%s\" (value %d), "
                       "which is not a finite number",
                       lineName, t.c_str(), modelName, text.c_str(), index);
            return false;
        }
    });
}

}  // namespace

// Y name in inRef out outRef model [length=value]. A Y card naming a coupled-line model is
// a coupled line of one conductor.
sGENinstance* INP2Y(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    {
        const char* look = card->line;
        std::string token;
        for (int i = 0; i < 6; i++) token = NextToken(&look);
        const sINPmodel* named = token.empty() ? nullptr : RegisteredModel(token.c_str());
        if (named && named->INPmodType == DEV_CPL) return INP2P(ckt, tab, card);
    }
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;
    if (!ReadNodes(p, 4, 0)) return nullptr;
    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token) {
        std::free(token);
        SpiceError("Missing model name in TXL statement: \"%s\"", card->line);
        return nullptr;
    }
    char* modelName = Intern(token, tab);
    Real length = 0.0;
    bool lengthGiven = false;
    {
        const char* look = p.line;
        if (NextToken(&look) == "length") lengthGiven = ReadNumber(&look, &length);
    }

    sGENmodel* model = nullptr;
    const ModelLookup found = FindCardModel(p, modelName, TXLtypes, &model);
    if (found == ModelLookup::WrongType) return nullptr;
    if (found == ModelLookup::Found) {
        // The per-length values as the model card writes them.
        const sINPmodel* m = RegisteredModel(modelName);
        Real R = 0.0, L = 0.0, C = 0.0, modelLength = 0.0;
        EachModelWord(m, [&](const std::string& t, const char** look) {
            if (t[0] == 'r' || t[0] == 'R')
                ReadNumber(look, &R);
            else if (t == "l" || t == "L")
                ReadNumber(look, &L);
            else if (t == "c" || t == "C")
                ReadNumber(look, &C);
            else if (t == "length" || t == "len")
                ReadNumber(look, &modelLength);
            return true;
        });
        // The model card's values are doubles in both builds; the ladder is then formed in
        // the build's precision.
        if constexpr (Build::kExtended) {
            R = Real(double(R));
            L = Real(double(L));
            C = Real(double(C));
            modelLength = Real(double(modelLength));
        }
        if (!lengthGiven) length = modelLength;
        // As the line itself does, a length not given (or not positive) is 1.
        const Real ladderLength = length > 0.0 ? length : Real(1.0);
        if (R / L > 1.6e10) {
            RcLadder(p, R, C, ladderLength);
            return nullptr;
        }
    } else {
        model = INPdefaultModel(ckt, tab, &tab->defYmod, DEV_TXL, "Y");
    }
    if (!model) return nullptr;
    // The signal nodes are terminals 1 and 2; the references are not used.
    p.nodes[1] = p.nodes[2];
    p.numNodes = 2;
    sGENinstance* inst = MakeInstance(p, model);
    if (!inst) return nullptr;
    if (lengthGiven) SetReal(inst, "length", length, card);
    return inst;
}

// P name in1 ... inN inRef out1 ... outN outRef model [length=value].
sGENinstance* INP2P(sCKTcircuit* ckt, sINPtables* tab, sCard* card) {
    sCardParse p{ckt, tab, card, card->line};
    if (!ReadName(p)) return nullptr;

    // The words before "length" give the number of conductors.
    int words = 0;
    Real length = 0.0;
    bool lengthGiven = false;
    std::string last;
    {
        const char* look = p.line;
        while (true) {
            const std::string t = NextToken(&look);
            if (t.empty()) {
                if (*look) {
                    ++look;
                    continue;
                }
                break;
            }
            if (t == "length") {
                const char* at = look;
                const std::string text = NextToken(&at);
                lengthGiven = ReadNumber(&look, &length);
                if (text.empty()) {
                    SpiceError("CPL: %s: the card's \"length\" has no value", Cap(p.name));
                    return nullptr;
                }
                if (!lengthGiven || !INPdeviceRealFinite(length)) {
                    SpiceError("CPL: %s: the length \"%s\" on the card is not a finite number",
                               Cap(p.name), text.c_str());
                    return nullptr;
                }
                break;
            }
            words++;
            last = t;
        }
    }
    if (words - 2 < 2) {
        SpiceError("Syntax error in coupled transmission line statement: \"%s\"", card->line);
        return nullptr;
    }
    // n conductors have 2 n + 2 nodes: an odd count before a model's name is a node too few or
    // too many.
    if (words % 2 == 0 && INPlookMod(last.c_str())) {
        SpiceError("CPL: %s: the card gives %d nodes before model \"%s\"; a line of n "
                   "conductors has 2 n + 2 (n near-end nodes and their reference, then n "
                   "far-end nodes and theirs)",
                   Cap(p.name), words - 1, last.c_str());
        return nullptr;
    }
    const int n = (words - 2) / 2;
    if (n > kMaxConductors) {
        SpiceError("CPL: %s: Number of KSPICE cpl lines exceeded %d (the card gives %d "
                   "conductors)\n",
                   Cap(p.name), kMaxConductors, n);
        return nullptr;
    }

    std::vector<std::string> in, out;
    for (int k = 0; k < n; k++) in.push_back(NextToken(&p.line));
    EnterNode(p, NextToken(&p.line));
    for (int k = 0; k < n; k++) out.push_back(NextToken(&p.line));
    EnterNode(p, NextToken(&p.line));
    std::vector<std::string> inNames, outNames;
    for (const std::string& s : in) inNames.push_back(EnterNode(p, s)->name);
    for (const std::string& s : out) outNames.push_back(EnterNode(p, s)->name);

    char* token = nullptr;
    INPgetTok(&p.line, &token, 1);
    if (!token || !*token || std::strcmp(token, "length") == 0) {
        std::free(token);
        SpiceError("Missing model name in CPL statement: \"%s\"", card->line);
        return nullptr;
    }
    char* modelName = Intern(token, tab);
    sGENmodel* model = nullptr;
    const ModelLookup found = FindCardModel(p, modelName, CPLtypes, &model);
    if (found == ModelLookup::WrongType) return nullptr;
    if (found == ModelLookup::Found && !ModelCardGivesNumbers(Cap(p.name), modelName))
        return nullptr;
    if (found == ModelLookup::UseDefault)
        model = INPdefaultModel(ckt, tab, &tab->defPmod, DEV_CPL, "P");
    if (!model) return nullptr;
    sGENinstance* inst = CKTcrtElt(ckt, model, p.name);
    if (!inst) return nullptr;
    p.bound = true;

    uIFvalue v;
    v.iValue = n;
    INPpName("dimension", &v, DEV_CPL, inst, &card->error);
    for (int side = 0; side < 2; side++) {
        const std::vector<std::string>& names = side == 0 ? inNames : outNames;
        uIFvalue vec;
        vec.v.numValue = n;
        vec.v.vec.sVec = static_cast<char**>(tmalloc(sizeof(char*) * size_t(n)));
        for (int k = 0; k < n; k++) vec.v.vec.sVec[k] = copy(names[size_t(k)].c_str());
        INPpName(side == 0 ? "pos_nodes" : "neg_nodes", &vec, DEV_CPL, inst, &card->error);
    }
    if (lengthGiven) SetReal(inst, "length", length, card);
    return inst;
}

}  // namespace SPICE_NS
