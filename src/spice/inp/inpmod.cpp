// Model cards: registration by type and level, and the first-use lookup with binning and
// "ako:" inheritance.
#include "spice/precision.h"

#include "spice/inp/inpmod.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/fte/devnames.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"

namespace SPICE_NS {

sINPmodel* ModelList = nullptr;

const int MOStypes[] = {DEV_B1,   DEV_B2,   DEV_B3,   DEV_B4,   DEV_B3SOI,  DEV_EKV,     DEV_MOS1,
                        DEV_MOS2, DEV_MOS3, DEV_MOS6, DEV_VDMOS1, DEV_HISIMHV, -1};

namespace {

// The name with A-Z folded to a-z, the folding of cieq.
std::string FoldedName(const char* name) {
    std::string out = name ? name : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return out;
}

// The registered models by name, by that name folded and by binned name, each list in the
// order of registration.
struct ModelIndex {
    std::unordered_map<std::string, std::vector<sINPmodel*>> byName, byFolded, byBinned;
    unsigned long registered = 0;

    void Add(sINPmodel* m) {
        m->INPorder = ++registered;
        byName[m->INPmodName ? m->INPmodName : ""].push_back(m);
        byFolded[FoldedName(m->INPmodName)].push_back(m);
        if (m->INPbinnedName) byBinned[m->INPbinnedName].push_back(m);
    }
    void Clear() {
        byName.clear();
        byFolded.clear();
        byBinned.clear();
    }
    static void Append(const std::unordered_map<std::string, std::vector<sINPmodel*>>& map,
                       const std::string& key, std::vector<sINPmodel*>& out) {
        if (auto it = map.find(key); it != map.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    }
};
ModelIndex Models;

// Deepest chain of "ako:" references before the chain is taken for a loop.
constexpr int kMaxAkoDepth = 8193;

char* Formatted(const char* format, const char* a, const char* b = "") {
    size_t n = std::strlen(format) + std::strlen(a) + std::strlen(b) + 1;
    char* text = static_cast<char*>(tmalloc(n));
    std::snprintf(text, n, format, a, b);
    return text;
}

bool IsSkipChar(char c) {
    return c == ' ' || c == '\t' || c == '=' || c == ',' || c == '(' || c == ')' || c == '+';
}

// The number after a keyword: blanks and the separators are skipped first.
double NumberAfter(const char* p) {
    while (*p && IsSkipChar(*p)) ++p;
    return EngAtof(p);
}

// Rounded half away from zero; beyond the range of int (and NaN) the nearest end of it, which
// names no level.
int RoundHalfAway(double x) {
    const double r = x < 0 ? x - 0.5 : x + 0.5;
    if (!(r > double(INT_MIN) && r < double(INT_MAX))) return r < 0 ? INT_MIN : INT_MAX;
    return int(r);
}

// Interns a name taken from a card and keeps it for the step.
char* InternTrashed(char* name, sINPtables* tab) {
    if (INPinsert(&name, tab) == OK) AddTrash(name);
    return name;
}

// The last place where a keyword stands as a word of a card's text: at its start or after a
// blank, tab, ',', '(' or ')', and before a blank, tab, '=', ',', '(', ')' or the end.
const char* LastWord(const char* text, const char* keyword) {
    const size_t n = std::strlen(keyword);
    const char* last = nullptr;
    for (const char* p = std::strstr(text, keyword); p; p = std::strstr(p + 1, keyword)) {
        const char before = p == text ? ' ' : p[-1];
        const char after = p[n];
        const bool startOk = before == ' ' || before == '\t' || before == ',' || before == '(' ||
                             before == ')';
        const bool endOk = after == '\0' || after == ' ' || after == '\t' || after == '=' ||
                           after == ',' || after == '(' || after == ')';
        if (startOk && endOk) last = p;
    }
    return last;
}

// The number after the last keyword "level" of a card's text, unrounded; 1 when it names
// none. A parameter whose name ends in "level" (EKV's nlevel) is not the level.
double LevelNumber(const char* text) {
    if (!text) return 1;
    const char* last = LastWord(text, "level");
    return last ? NumberAfter(last + 5) : 1;
}

// The family of a type keyword and level (the card's number and its rounded value); -1 when
// the card is to be ignored.
int TypeOfModel(const char* type, double given, int level, const char* name) {
    auto is = [type](const char* k) { return std::strcmp(type, k) == 0; };
    if (is("npn") || is("pnp") || is("lpnp") || is("lnpn")) {
        switch (level) {
        case 0:
        case 1:
            return DEV_BJT;
        case 2:
        case 6:
        case 504:
            return DEV_MEX504;
        case 4:
            QuietSpiceLog("Model %s: Using VBIC99(level 9) for VBIC95(level 4)\n", name);
            return DEV_VBIC;
        case 9:
            return DEV_VBIC;
        default:
            SpiceLog("Ignoring Unknown BJT level: %d\n", level);
            return DEV_BJT;
        }
    }
    if (is("d")) return level == 2 ? DEV_FND : DEV_DIO;
    if (is("njf") || is("pjf")) return DEV_JFET;
    if (is("nmf") || is("pmf")) return DEV_MES;
    if (is("nigbt")) return DEV_IGBT;
    if (is("urc")) return DEV_URC;
    if (is("nmos") || is("pmos")) {
        // Each MOSFET level is a different model: a fraction names none of them.
        if (std::isfinite(given) && given != std::trunc(given)) {
            SpiceLog("Unknown MOS level: %g\n", given);
            return -1;
        }
        switch (level) {
        case 0:
        case 1:
            return DEV_MOS1;
        case 2:
            return DEV_MOS2;
        case 3:
            return DEV_MOS3;
        case 4:
            return DEV_B1;
        case 5:
            return DEV_B2;
        case 6:
            return DEV_MOS6;
        case 7:
        case 8:
        case 49:
            return DEV_B3;
        case 9:
            return DEV_B3SOI;
        case 12:
            return DEV_EKV;
        case 14:
        case 54:
            return DEV_B4;
        case 73:
            return DEV_HISIMHV;
        default:
            SpiceLog("Unknown MOS level: %d\n", level);
            return -1;
        }
    }
    if (is("vdmos") || is("nvdmos") || is("pvdmos")) {
        if (level == 1) return DEV_VDMOS1;
        SpiceError("Unknown VDMOS level: %d", level);
        return -1;
    }
    if (is("r") || is("res")) return DEV_RES;
    if (is("c") || is("cap")) return DEV_CAP;
    if (is("sw") || is("vswitch")) return level == 2 ? DEV_SW2 : DEV_SW;
    if (is("csw") || is("iswitch")) return DEV_CSW;
    if (is("ltra")) return DEV_LTRA;
    if (is("txl")) return DEV_TXL;
    if (is("cpl")) return DEV_CPL;
    SpiceLog("Unknown model type \"%s\" -- ignored\n", type);
    return -1;
}

// The card letter of a type, with the IGBT counted as a Z card.
char LetterOfType(int type) { return type == DEV_IGBT ? 'Z' : DevicePrefixFromType(type); }

bool InBins(const sINPmodel* m, Real L, Real W) {
    return InBinRange(m->INPlmin, L, m->INPlmax) && InBinRange(m->INPwmin, W, m->INPwmax);
}

// A parameter token that is not in the table but is passed over without a message.
bool SilentlyIgnored(const char* token) {
    char c = token[0];
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '%') return true;
    return std::strncmp(token, "lot/", 4) == 0 || std::strncmp(token, "dev/", 4) == 0;
}

// Reads the parameters of a card into its new circuit model; the joined messages or null.
char* ParseModelParameters(sCKTcircuit* ckt, sINPmodel* m, const char* line,
                           sINPtables* tab) {
    const sDeviceInfo* info = DEVices[m->INPmodType];
    // A quote left open makes the rest of the card one unreadable text, whatever family
    // and parameter it follows: the run stops before any parameter is set, as it does where
    // a text parameter's value is read.
    if (const char* quote = INPunclosedQuote(line))
        SpiceError("Unterminated quoted string in %s\n", quote);
    INPheldText messages;
    while (*line) {
        char* token = nullptr;
        INPgetTok(&line, &token, 1);
        if (!token) break;
        if (!*token) {
            std::free(token);
            if (*line) ++line;
            continue;
        }
        if (std::strcmp(token, "level") == 0) {
            int error = 0;
            INPevaluate(&line, &error, 1);
            std::free(token);
            continue;
        }
        const sIFparm* row = nullptr;
        for (int i = 0; i < info->numModelParms; i++)
            if (info->modelParms[i].keyword &&
                std::strcmp(info->modelParms[i].keyword, token) == 0) {
                row = &info->modelParms[i];
                break;
            }
        if (!row) {
            if (!SilentlyIgnored(token))
                messages.text = INPerrCat(
                    messages.text, Formatted("* Unrecognized parameter \"%s\" -- ignored", token));
            std::free(token);
            continue;
        }
        // Freed before the value is read: an expression that fails unwinds the run.
        std::free(token);
        Real outOfRange = 0.0;
        uIFvalue* value =
            INPgetDeviceValue(ckt, &line, row->dataType, tab, m->INPmodName, &outOfRange);
        if (!value && (row->dataType == IF_INTEGER || row->dataType == IF_REAL)) {
            char* text = INPdeviceValueMessage(row->keyword, row->dataType, outOfRange);
            messages.text =
                INPerrCat(messages.text, Formatted("model \"%s\", %s", m->INPmodName, text));
            std::free(text);
        } else if (!value || CKTmodParam(ckt, m->INPmodfast, row->id, value) != OK) {
            messages.text = INPerrCat(messages.text,
                                      Formatted("model \"%s\", no such input parameter \"%s\"",
                                                m->INPmodName, row->keyword));
        }
    }
    return messages.Take();
}

// Skips one token of the card text.
void SkipToken(const char** line) {
    char* token = nullptr;
    INPgetTok(line, &token, 1);
    std::free(token);
}

char* GetModel(sCKTcircuit* ckt, char* name, sINPmodel** out, sINPtables* tab, int depth,
               signed char ask, const int* expectedTypes, Real L, Real W) {
    *out = nullptr;
    if (depth >= kMaxAkoDepth) {
        SpiceError("Infinite recursion in \"AKO:\" model processing.");
        return copy("Infinite recursion in \"AKO:\" model processing.");
    }
    ++depth;
    if (!name) name = const_cast<char*>("");

    sINPmodel* found = nullptr;
    for (sINPmodel* m : ModelCandidates(name)) {
        if (found) break;
        if (!IsExpectedType(m->INPmodType, expectedTypes)) continue;
        if (m->INPbinnedName && std::strcmp(m->INPbinnedName, name) == 0 && InBins(m, L, W))
            found = m;
        else if (std::strcmp(m->INPmodName, name) == 0)
            found = m;
        else if (m->INPbinnedName && OutScopedMatch(m->INPbinnedName, name) && InBins(m, L, W))
            found = m;
    }

    if (!found) {
        if (ask) {
            if (!TheChartWindow || !GetMessageReceiver()) {
                // A batch run has nobody to ask.
                SpiceError(" Unable to find definition of model \"%s\"\n", name);
            } else if (SendMessage(TheChartWindow, kMsgMissingModel, WPARAM(intptr_t(name)), 0) ==
                       2) {
                SpiceError(nullptr);
                return nullptr;
            }
        }
        return Formatted(" Unable to find definition of model \"%s\"\n", name);
    }
    if (found->INPmodType < 0) return Formatted("Unknown device type for model %s\n", name);
    if (found->INPmodUsed) {
        *out = found;
        return nullptr;
    }

    found->INPmodfast = CKTmodCrt(ckt, found->INPmodType, found->INPmodName);
    if (!found->INPmodfast) {
        SpiceInternalError(64);
        return copy("Internal Error");
    }
    const char* line = found->INPmodLine ? found->INPmodLine->line : "";
    SkipToken(&line);  // .model
    SkipToken(&line);  // the name
    while (*line == ' ' || *line == '\t') ++line;
    if (std::strncmp(line, "ako:", 4) == 0) {
        char* token = nullptr;
        INPgetTok(&line, &token, 1);
        char* baseName = InternTrashed(copy(token + 4), tab);
        std::free(token);
        sINPmodel* base = nullptr;
        char* err = GetModel(ckt, baseName, &base, tab, depth, ask, expectedTypes, L, W);
        if (err) return err;
        if (!base) return nullptr;  // the run was stopped
        if (base->INPmodType != found->INPmodType) {
            SpiceError("AKO syntax error: different types referenced between \"%s\" and \"%s\"",
                       name, baseName);
            return copy("AKO syntax error");
        }
        // The base's values are taken over, the way its family copies a model; the head
        // (type, list link, instances, name) stays this model's own.
        DEVcopyModel(found->INPmodType, found->INPmodfast, base->INPmodfast);
    }
    // The type keyword: a family whose table has it as a flag (nmos/pmos, npn/pnp) takes it
    // as its polarity; otherwise it is skipped.
    {
        const char* afterType = line;
        char* type = nullptr;
        INPgetTok(&afterType, &type, 1);
        const sDeviceInfo* info = DEVices[found->INPmodType];
        bool isFlag = false;
        for (int i = 0; type && i < info->numModelParms && !isFlag; i++)
            isFlag = info->modelParms[i].keyword && info->modelParms[i].dataType == IF_FLAG &&
                     std::strcmp(info->modelParms[i].keyword, type) == 0;
        std::free(type);
        if (!isFlag) line = afterType;
    }

    char* messages = ParseModelParameters(ckt, found, line, tab);
    found->INPmodUsed = 1;
    if (found->INPmodLine) {
        std::free(found->INPmodLine->error);
        found->INPmodLine->error = messages;
    } else {
        std::free(messages);
    }
    *out = found;
    return nullptr;
}

}  // namespace

int INPfindLev(const char* text) { return RoundHalfAway(LevelNumber(text)); }

Real FindParameter(const char* text, const char* keyword, Real def) {
    if (!text || !keyword || !*keyword) return def;
    const char* last = LastWord(text, keyword);
    if (!last) return def;
    return Real(NumberAfter(last + std::strlen(keyword)));
}

char* BaseBinnedName(const char* name) {
    if (!name || !*name) return nullptr;
    const char* dot = std::strrchr(name + 1, '.');
    if (!dot) return nullptr;
    size_t n = size_t(dot - name);
    char* base = static_cast<char*>(tmalloc(n + 1));
    std::memcpy(base, name, n);
    base[n] = '\0';
    return base;
}

bool IsMOStype(int type) {
    for (const int* t = MOStypes; *t >= 0; ++t)
        if (*t == type) return true;
    return false;
}

bool IsDefaultModel(const char* name, int type) {
    if (!name) return false;
    auto is = [name](const char* k) { return std::strcmp(name, k) == 0; };
    switch (LetterOfType(type)) {
    case 'D':
        return is("d");
    case 'J':
        return is("njf") || is("pjf");
    case 'M':
        return is("nmos") || is("pmos");
    case 'Q':
        return is("npn") || is("pnp");
    default:
        return false;
    }
}

void INPmakeMod(char* name, char* akoBase, int type, sCard* card) {
    char letter = LetterOfType(type);
    for (sINPmodel* m : ModelCandidates(name)) {
        if (std::strcmp(m->INPmodName, name) != 0 || LetterOfType(m->INPmodType) != letter)
            continue;
        if (!IsDefaultModel(name, type))
            QuietSpiceLog("Warning: Multiple definitions of model \"%s\" Type: %s\n", name,
                          DeviceNameFromType(type));
        return;
    }
    auto* m = static_cast<sINPmodel*>(tmalloc(sizeof(sINPmodel)));
    m->INPmodName = name;
    m->INPakoName = akoBase;
    m->INPmodType = type;
    m->INPmodLine = card;
    m->INPlmin = 0.0;
    m->INPlmax = 1.0;
    m->INPwmin = 0.0;
    m->INPwmax = 1.0;
    if (IsMOStype(type)) {
        m->INPbinnedName = BaseBinnedName(name);
        if (m->INPbinnedName && card) {
            m->INPlmin = FindParameter(card->line, "lmin", 0.0);
            m->INPlmax = FindParameter(card->line, "lmax", 1.0);
            m->INPwmin = FindParameter(card->line, "wmin", 0.0);
            m->INPwmax = FindParameter(card->line, "wmax", 1.0);
        }
    }
    m->INPnextModel = ModelList;
    ModelList = m;
    Models.Add(m);
}

void INPdomodel(sCKTcircuit* ckt, sCard* card, sINPtables* tab) {
    (void)ckt;
    if (!card || !card->line) return;
    const char* line = card->line;
    SkipToken(&line);  // .model
    char* name = nullptr;
    INPgetTok(&line, &name, 1);
    name = InternTrashed(name, tab);

    // The type keyword stays on the trash list: an unknown VDMOS level unwinds from below.
    char* type = nullptr;
    INPgetTok(&line, &type, 1);
    AddTrash(type);
    char* akoBase = nullptr;
    if (std::strncmp(type, "ako:", 4) == 0) {
        bool emptyBase = type[4] == '\0';
        if (!emptyBase) akoBase = InternTrashed(copy(type + 4), tab);
        type = nullptr;
        INPgetTok(&line, &type, 1);
        AddTrash(type);
        if (emptyBase || !*type) {
            SpiceLog("Incorrect \"AKO:\" syntax in \"%s\"\n", card->line);
            return;
        }
    }
    const double given = LevelNumber(line);
    int family = TypeOfModel(type, given, RoundHalfAway(given), name);
    if (family < 0) return;
    if (std::strcmp(type, "r") == 0 || std::strcmp(type, "c") == 0) {
        const char* form = type[0] == 'r' ? ".model %s res %s" : ".model %s cap %s";
        char* text = Formatted(form, name, line);
        std::free(card->line);
        card->line = text;
    }
    INPmakeMod(name, akoBase, family, card);
}

char* INPgetMod(sCKTcircuit* ckt, char* name, sINPmodel** out, sINPtables* tab,
                const int* expectedTypes, Real L, Real W) {
    return GetModel(ckt, name, out, tab, 0, 1, expectedTypes, L, W);
}

char* INPgetModNoWarnMissing(sCKTcircuit* ckt, char* name, sINPmodel** out, sINPtables* tab,
                             const int* expectedTypes, Real L, Real W) {
    return GetModel(ckt, name, out, tab, 0, 0, expectedTypes, L, W);
}

std::vector<sINPmodel*> ModelCandidates(const char* name) {
    std::vector<sINPmodel*> out;
    if (!name) return out;
    const std::string key = name;
    ModelIndex::Append(Models.byName, key, out);
    ModelIndex::Append(Models.byBinned, key, out);
    if (const char* colon = std::strrchr(name, ':'))
        ModelIndex::Append(Models.byBinned, std::string(colon + 1), out);
    std::sort(out.begin(), out.end(),
              [](const sINPmodel* a, const sINPmodel* b) { return a->INPorder > b->INPorder; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool INPlookMod(const char* name) {
    return name && Models.byName.count(name) != 0;
}

bool INPlookMod2(const char* name, Real L, Real W) {
    if (!name) return false;
    if (Models.byName.count(name) != 0) return true;
    const auto binned = Models.byBinned.find(name);
    if (binned == Models.byBinned.end()) return false;
    for (const sINPmodel* m : binned->second)
        if (m->INPlmin <= L && L < m->INPlmax && m->INPwmin <= W && W < m->INPwmax) return true;
    return false;
}

bool IsUsedModel(const char* name) {
    if (!name) return false;
    std::vector<sINPmodel*> candidates;
    ModelIndex::Append(Models.byFolded, FoldedName(name), candidates);
    ModelIndex::Append(Models.byBinned, name, candidates);
    for (sINPmodel* m : candidates) {
        if (!m->INPmodUsed) continue;
        if (cieq(m->INPmodName, name)) return true;
        if (m->INPbinnedName && std::strcmp(m->INPbinnedName, name) == 0) return true;
    }
    return false;
}

bool OutScopedMatch(const char* modelName, const char* name) {
    if (!modelName || !name) return false;
    const char* colon = std::strrchr(name, ':');
    return colon && std::strcmp(colon + 1, modelName) == 0;
}

bool InBinRange(Real min, Real x, Real max) {
    return x >= min * 0.99999999999999 && max * 1.00000000000001 > x;
}

bool IsExpectedType(int type, const int* list) {
    if (!list) return true;
    for (; *list >= 0; ++list)
        if (*list == type) return true;
    return false;
}

void INPkillMods() {
    while (ModelList) {
        sINPmodel* next = ModelList->INPnextModel;
        std::free(ModelList->INPbinnedName);
        std::free(ModelList);
        ModelList = next;
    }
    Models.Clear();
}

}  // namespace SPICE_NS
