// Local models of subcircuit bodies: each instance gets its own copy of every .model card
// of the body under the name instance:model, and the body's device cards are pointed at it.
#include "spice/precision.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/fte/subckt.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

LevelModelNames Modnames;
sModelNameList* Submod = nullptr;

namespace {

struct TypeWord {
    const char* word;
    char letter;
};
// Model texts are lower-case by the time they get here; the match is exact. urc stands for
// the upper-case U, which CardTakesModel pairs with the u card.
constexpr TypeWord TypeLookUp[] = {
    {"c", 'c'},     {"cap", 'c'},    {"csw", 'w'},   {"d", 'd'},      {"iswitch", 'w'},
    {"lnpn", 'q'},  {"lpnp", 'q'},   {"pmf", 'z'},   {"ltra", 'o'},   {"njf", 'j'},
    {"nmf", 'z'},   {"nmos", 'm'},   {"npn", 'q'},   {"nvdmos", 'm'}, {"pjf", 'j'},
    {"pmos", 'm'},  {"pnp", 'q'},    {"pvdmos", 'm'}, {"r", 'r'},     {"res", 'r'},
    {"sw", 's'},    {"urc", 'U'},    {"vdmos", 'm'}, {"vswitch", 's'},
    {"txl", 'y'},   {"cpl", 'p'},
};

// Whether a card of that letter may name a model of that type letter: its own, a uniform RC
// line's for a u card, and a coupled line's for a y card (read then as a one-conductor
// coupled line).
bool CardTakesModel(char card, char model) {
    return model == card || (card == 'u' && model == 'U') || (card == 'y' && model == 'p');
}

// The local models of one subcircuit body, looked up by name: a body expanded from nested
// instances holds a copy of each inner instance's models, thousands of them in a deep
// hierarchy, and each of its device cards asks after one or two words.
class LocalModels {
public:
    explicit LocalModels(const char* subckt) {
        for (const sModelNameList* m = Submod; m; m = m->next) {
            if (!m->modelName || !m->subcktName || std::strcmp(m->subcktName, subckt) != 0)
                continue;
            const std::string name = m->modelName;
            exact_[name] += m->devLetter;
            // MOSFET cards also take a binned model word.N under its base name.
            if (CardTakesModel('m', m->devLetter))
                for (size_t dot = name.find('.'); dot != std::string::npos;
                     dot = name.find('.', dot + 1))
                    binnedBases_.insert(name.substr(0, dot));
        }
    }

    // Whether word names a local model for a device of that letter.
    bool Has(const std::string& word, char letter) const {
        if (auto it = exact_.find(word); it != exact_.end())
            for (char model : it->second)
                if (CardTakesModel(letter, model)) return true;
        return letter == 'm' && binnedBases_.count(word) != 0;
    }

private:
    std::unordered_map<std::string, std::string> exact_;  // name -> the models' type letters
    std::unordered_set<std::string> binnedBases_;
};

}  // namespace

void AddModelName(sModelNameList** list, const char* model, const char* subckt, char letter) {
    sModelNameList* m = static_cast<sModelNameList*>(tmalloc(sizeof(sModelNameList)));
    m->modelName = copy(model ? model : "");
    m->subcktName = subckt ? copy(subckt) : nullptr;
    m->devLetter = letter;
    m->next = *list;
    if (*list) (*list)->prev = m;
    *list = m;
}

char LookUpTypeFromModel(const char* word) {
    if (!word) return 0;
    for (const TypeWord& t : TypeLookUp)
        if (std::strcmp(t.word, word) == 0) return t.letter;
    return 0;
}

char parseModelType(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') text++;
    std::string word(text);
    for (char cut : {'(', ')', ' '}) {
        size_t at = word.find(cut);
        if (at != std::string::npos) word.erase(at);
    }
    size_t tab = word.find('\t');
    if (tab != std::string::npos) word.erase(tab);
    if (word.empty()) return 0;
    return LookUpTypeFromModel(word.c_str());
}

bool modtranslate(sCard* body, const char* instance, const char* subckt) {
    // The records of the previous instance are of no further use.
    mnl_free(Submod);
    Submod = nullptr;
    bool found = false;
    for (sCard* card = body; card; card = card->nextcard) {
        if (!card->line || std::strncmp(card->line, ".model", 6) != 0) continue;
        const char* p = card->line + 6;
        char* name = gettok(&p);
        if (!name) continue;
        found = true;
        std::string text = ".model ";
        text += instance;
        text += ':';
        text += name;
        char letter;
        if (std::strncmp(p, "ako:", 4) == 0) {
            p += 4;
            char* base = gettok(&p);
            letter = parseModelType(p);
            text += " ako:";
            text += instance;
            text += ':';
            text += base ? base : "";
            text += ' ';
            text += p;
            std::free(base);
        } else {
            letter = parseModelType(p);
            text += ' ';
            text += p;
        }
        AddModelName(&Submod, name, subckt, letter);
        std::string renamed = std::string(instance) + ":" + name;
        Modnames.Add(renamed, letter);
        std::free(name);
        std::free(card->line);
        card->line = copy(text.c_str());
    }
    return found;
}

void devmodtranslate(sCard* body, const char* instance, const char* subckt) {
    const LocalModels local(subckt);
    for (sCard* card = body; card; card = card->nextcard) {
        const char* text = card->line;
        if (!text || !*text) continue;
        const char letter = text[0];
        const char* p = text;
        std::vector<std::string> words;
        bool replaced = false;
        auto name = [&]() {
            if (const char* t = parseTok(&p)) words.push_back(t);
        };
        auto nodes = [&](int n) {
            for (int i = 0; i < n; i++)
                if (const char* t = parseNodeTok(&p)) words.push_back(t);
        };
        // Reads the next word as a model; false when the card has ended.
        auto model = [&]() {
            const char* t = parseTok(&p);
            if (!t) return false;
            std::string w = t;
            if (local.Has(w, letter)) {
                w = std::string(instance) + ":" + w;
                replaced = true;
            }
            words.push_back(w);
            return true;
        };
        auto syntaxError = [&]() { SpiceError("Syntax error in %s", text); };
        bool rebuild = true;
        switch (letter) {
        case 'c': case 'r':
            name();
            nodes(2);
            model();
            model();
            rebuild = replaced;
            break;
        case 'd':
            name();
            nodes(2);
            model();
            break;
        case 'j': case 'u': case 'w': case 'z':
            name();
            if (letter == 'w') {
                nodes(2);
                if (const char* t = parseTok(&p)) words.push_back(t);
            } else {
                nodes(3);
            }
            if (!model()) {
                syntaxError();
                continue;
            }
            break;
        case 'm': {
            name();
            nodes(3);
            const char* fourth = parseNodeTok(&p);
            if (!fourth) break;
            std::string w = fourth;
            if (!*p) {
                if (local.Has(w, letter)) {
                    w = std::string(instance) + ":" + w;
                    replaced = true;
                }
                words.push_back(w);
            } else {
                words.push_back(w);
                model();
            }
            break;
        }
        case 'o': case 's':
            name();
            nodes(4);
            if (!model()) {
                syntaxError();
                continue;
            }
            break;
        case 'q':
            name();
            nodes(3);
            if (!model()) {
                syntaxError();
                continue;
            }
            if (*p) model();
            break;
        case 'p': {
            const int n = NumCPLnodes(text);
            name();
            if (n > 0) nodes(n);
            model();
            rebuild = replaced;
            break;
        }
        case 'y':
            name();
            nodes(4);
            model();
            rebuild = replaced;
            break;
        default:
            rebuild = false;
            break;
        }
        if (!rebuild) continue;
        std::string out;
        for (const std::string& w : words) {
            if (!out.empty()) out += ' ';
            out += w;
        }
        if (*p) {
            out += ' ';
            out += p;
        }
        std::free(card->line);
        card->line = copy(out.c_str());
    }
}

}  // namespace SPICE_NS
