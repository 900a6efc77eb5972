/*
 * Provides sheet and component operations that depend on directive texts and the symbol table:
 * giving inductors coupled by K lines the dotted symbol, swapping symbols while keeping a
 * component's own settings, renumbering, spotting stacked components and listing symbol files.
 * Coupled inductors are found by one template that walks the directives line by line with the
 * small line helpers. Symbol swaps go through LookUpSymbol, which may move the Symbol table, so
 * symbol pointers taken earlier must not be used after it. The overlap message and the path prefix
 * length live in file-level variables between calls.
 */
#include "schematic/schutil.h"

#include <dirent.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include <algorithm>

#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"

namespace {

// Codes 9 to 13 include LF and CR, so SkipBlanks can run past empty lines to a later one.
inline bool LineBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* SkipBlanks(const char* p) {
    while (*p && LineBlank(*p)) ++p;
    return p;
}

// After the introducing ".", ".." or ",": the rest of the line; null when it has none.
const char* AfterDot(const char* line) {
    if (!line) return nullptr;
    line = SkipBlanks(line);
    if (*line == ',') return line + 1;
    if (*line != '.') return nullptr;
    ++line;
    if (*line == '.') ++line;
    return line;
}

// Calls visit(name) for every inductor named in a K line at nesting depth 0 of the sheet's
// directives; stops when visit returns true.
template <typename F>
bool ForEachCoupledInductor(sSchematic* sch, F visit) {
    for (uint32_t t = 0; t < sch->nTexts; ++t) {
        const sText& text = sch->text[t];
        if (!text.kind || !text.text || !*text.text) continue;
        // Nesting starts afresh in each text, so a .subckt left open in one does not hide the K
        // lines of the next.
        int depth = 0;
        for (const char* line = text.text; *line; line = NextLine(line)) {
            line = SkipBlanks(line);
            if (!*line) break;
            if (IsSubcktStart(line))
                ++depth;
            else if (IsSubcktEnd(line) && depth >= 1)
                --depth;
            else if (depth == 0 && (*line == 'K' || *line == 'k')) {
                const char* end = line;
                while (*end && *end != '\n' && *end != '\r') ++end;
                // The line is cut out so that GetField cannot read on into the next one.
                std::string one(line, end);
                const char* cursor = one.c_str();
                // Drops the K name itself; "K1 L1 L2 0.98" then visits L1 and L2 and stops at
                // 0.98, the first word not starting with L.
                GetField(&cursor);
                for (;;) {
                    const std::string f = GetField(&cursor);
                    if (f.empty() || (f[0] != 'L' && f[0] != 'l')) break;
                    if (visit(f.c_str())) return true;
                }
            }
        }
    }
    return false;
}

// Backs the pointer returned by OverlappingComponents, which holds until a later call finds a pair
// or gets a null sheet.
std::string overlapMessage;

}  // namespace

// Skips a whole run of CR and LF, so empty lines are passed over. After the last line it returns
// the terminating NUL, not null.
const char* NextLine(const char* p) {
    while (*p && *p != '\n' && *p != '\r') ++p;
    while (*p == '\n' || *p == '\r') ++p;
    return p;
}
char* NextLine(char* p) { return const_cast<char*>(NextLine(static_cast<const char*>(p))); }

bool IsSubcktStart(const char* line) {
    const char* p = AfterDot(line);
    return p && ciprefix("subckt", p);
}
bool IsSubcktEnd(const char* line) {
    const char* p = AfterDot(line);
    return p && ciprefix("ends", p);
}

bool IsDotOp(const char* line) {
    const char* p = AfterDot(line);
    if (!p) return false;
    // The whole field is compared, so ".options" is not taken for ".op".
    return cieq(GetFieldSemicolon(&p), "op");
}

int CountAnalysisCmds(char** list) {
    int n = 0;
    if (list)
        while (list[n]) ++n;
    return n;
}

// Drops what merely echoed the old symbol and keeps the component's own overrides, packed to the
// front of the same array. When path yields no symbol, the component is left untouched.
void SwitchComponentSymbol(sComp* comp, const char* path) {
    if (!comp || !path) return;
    sSymbol* sym = LookUpSymbol(path, nullptr, nullptr);
    if (!sym) return;
    // Taken after the lookup, which may have grown the table.
    const sSymbol* oldSym = ComponentSymbol(comp);
    int32_t kept = 0;
    for (int32_t i = 0; i < comp->nAttributes; ++i) {
        sAttribute& a = comp->attribute[i];
        const sAttribute* was = oldSym ? GetAttributeByID(oldSym, a.id) : nullptr;
        const sAttribute* now = GetAttributeByID(sym, a.id);
        bool inheritedValue = false, inheritedWindow = false;
        if (was) {
            // With "10u" on both the component and the old symbol and "1u" on the new one, the
            // component ends with "1u"; its own "22u" would stay.
            inheritedValue = a.value && *a.value && was->value && strcasecmp(a.value, was->value) == 0;
            inheritedWindow = a.window.justify == kJustifyInherit ||
                              SameAsSymbolWindow(oldSym, &a.window, a.id);
        }
        // What only repeated the old symbol is the new symbol's now.
        if (inheritedValue && now) {
            std::free(a.value);
            std::free(a.derivedValue);
            std::free(a.netValue);
            a.value = now->value ? copy(now->value) : nullptr;
            // Both texts were computed from the old value, and either would win over the new one
            // when the attribute is read.
            a.derivedValue = a.netValue = nullptr;
            inheritedValue = false;
        }
        // The inherit marker needs no change, since it resolves to the new symbol's window;
        // coordinates repeated from the old symbol must be rewritten.
        const bool ownWindowRecord = a.window.justify != kJustifyInherit;
        if (inheritedWindow && now) {
            if (ownWindowRecord) {
                a.window.pnt = now->window.pnt;
                a.window.justify = now->window.justify;
            }
            inheritedWindow = false;
        }
        // An attribute that the new symbol does not have and that held nothing of the
        // component's own goes with the old symbol.
        if (inheritedValue && inheritedWindow) {
            if (comp->spritedWindow == &a) comp->spritedWindow = nullptr;
            std::free(a.value);
            std::free(a.derivedValue);
            std::free(a.netValue);
            continue;
        }
        // The value is the component's own, but its place came from the old symbol and the new one
        // offers none, so the text is hidden.
        if (inheritedWindow && ownWindowRecord) a.window.justify = kJustifyInvisible;
        // kept never exceeds i, so the copy lands on a slot already handled. The dragged-text
        // pointer moves along with its attribute.
        if (comp->spritedWindow == &a) comp->spritedWindow = &comp->attribute[kept];
        comp->attribute[kept++] = a;
    }
    comp->nAttributes = kept;
    std::snprintf(comp->symbolName, sizeof comp->symbolName, "%s", path);
    // The subtraction needs sym to lie in the current Symbol array, so no table addition may come
    // between the lookup and here.
    comp->symIdx = int32_t(sym - Symbol);
}

bool DotInductor(sSchematic* sch, const char* name) {
    if (!sch || !name) return false;
    bool changed = false;
    const std::string plain = PathConcatenate(VRKsymbolPath, "ind", "");
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (!cieq(GetComponentName(&c), name)) continue;
        // Only the plain inductor symbol qualifies, by full path or bare name, so a part already
        // switched is left alone.
        if (!cieq(c.symbolName, plain.c_str()) && !cieq(c.symbolName, "ind")) continue;
        const std::string dotted = PathConcatenate(VRKsymbolPath, "ind2", "");
        // SwitchComponentSymbol reports no failure, so the lookup is tried first to keep the
        // result truthful.
        if (!LookUpSymbol(dotted.c_str(), nullptr, nullptr)) continue;
        SwitchComponentSymbol(&c, dotted.c_str());
        changed = true;
    }
    return changed;
}

bool DotMutualInductors(sSchematic* sch) {
    if (!sch) return false;
    bool changed = false;
    std::vector<std::string> names;
    ForEachCoupledInductor(sch, [&](const char* n) {
        names.emplace_back(n);
        return false;
    });
    // The |= makes the call even when changed is already true, so no name is skipped; a repeated
    // name changes nothing more.
    for (const auto& n : names) changed |= DotInductor(sch, n.c_str());
    return changed;
}

bool InductorIsCoupled(sSchematic* sch, const char* name) {
    if (!sch || !name) return false;
    return ForEachCoupledInductor(sch, [&](const char* n) { return cieq(n, name); });
}

const char* GetSpiceLine(sComp* comp) { return GetComponentAttributeValue(comp, ATTR_SPICELINE); }
const char* GetSpiceLine2(sComp* comp) { return GetComponentAttributeValue(comp, ATTR_SPICELINE2); }

bool IsDynamicallyLinkedSymbol(const sSymbol* sym) {
    if (!sym) return false;
    const char* prefixText = GetPrefix(sym);
    if (prefixText[0] != 'X' && prefixText[0] != 'x') return false;
    const char* v2 = GetAttributeStringByID(sym, ATTR_VALUE2);
    const char* mf = GetAttributeStringByID(sym, ATTR_MODEL_FILE);
    return v2 && *v2 && (!mf || !*mf);
}

bool IsDynamicallyLinkedComponent(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym) return false;
    const char* prefixText = GetPrefix(sym);
    if (prefixText[0] != 'X' && prefixText[0] != 'x') return false;
    // The prefix comes from the symbol, but these two are read through the component so that its
    // overrides count.
    const std::string v2 = GetComponentAttributeValue(comp, ATTR_VALUE2);
    const std::string mf = GetComponentAttributeValue(comp, ATTR_MODEL_FILE);
    return !v2.empty() && mf.empty();
}

// Sets the count to n at once; added records are zero-filled, so their names are null until
// SetFlagName gives one. A smaller n is ignored, and earlier sFlag pointers are invalid after a
// resize.
void ReallocFlags(sSchematic* sch, int n) {
    if (!sch || n < int(sch->nFlags)) return;
    // The names are heap texts of their own: net pointers to them stay valid as the array moves.
    auto* fresh = static_cast<sFlag*>(tmalloc(size_t(n ? n : 1) * sizeof(sFlag)));
    std::memset(fresh, 0, size_t(n ? n : 1) * sizeof(sFlag));
    if (sch->flag) std::memcpy(fresh, sch->flag, sch->nFlags * sizeof(sFlag));
    std::free(sch->flag);
    sch->flag = fresh;
    sch->nFlags = uint32_t(n);
}

// Numbers start at 1 for each letter and follow component order: types M, Q, X and R become Q1,
// Q2, U1 and R1. Components without a symbol keep their names.
void ReannotateSchematic(sSchematic* sch) {
    if (!sch) return;
    int counter[256];
    for (int& c : counter) c = 1;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (!ComponentSymbol(&c)) continue;
        char t = GetSpiceType(&c);
        if (t >= 'a' && t <= 'z') t = char(t - 'a' + 'A');
        char letter;
        // Jumpers can have the J series to themselves because type J is numbered under Q.
        if (SymbolIsAJumper(&c)) letter = 'J';
        else if (!t) letter = 'X';
        else if (t == 'J' || t == 'M') letter = 'Q';
        else if (t == 'X') letter = 'U';
        else letter = t;
        char name[32];
        std::snprintf(name, sizeof name, "%c%d", letter, counter[static_cast<unsigned char>(letter)]++);
        SetComponentAttribute(&c, ATTR_INSTNAME, name);
    }
}

bool IsEmpty(const sSchematic* sch) {
    if (!sch) return true;
    return !sch->nPorts && !sch->nComps && !sch->nLines && !sch->nRects && !sch->nCircles &&
           !sch->nArcs && !sch->nWires && !sch->nFlags && !sch->nTexts && !sch->nBridges &&
           !sch->nNetNames && !sch->nTaps && !sch->nBuses;
}

bool IsTitleBox(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    return sym && sym->type == kSymMaster && sym->nPins == 0;
}

int NumberOfPins(const sComp* comp) {
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    return sym ? int(sym->nPins) : 0;
}

// Half-open: low is inside and high is not, so an array's start and its one-past-the-end pointer
// bound its elements.
bool isInRange(const void* low, const void* p, const void* high) {
    return static_cast<const char*>(low) <= static_cast<const char*>(p) &&
           static_cast<const char*>(p) < static_cast<const char*>(high);
}

const char* OverlappingComponents(sSchematic* sch) {
    if (!sch) {
        overlapMessage.clear();
        overlapMessage.shrink_to_fit();
        return nullptr;
    }
    // Components grouped by symbol and matrix; the first stacked pair in array order is the
    // earliest component that is no title box with the next member of its group.
    std::map<std::array<int32_t, 7>, std::vector<uint32_t>> groups;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        // The matrix includes the translation, so equal keys mean the same symbol index,
        // orientation and place.
        std::array<int32_t, 7> key{c.symIdx};
        std::copy(c.rotation, c.rotation + 6, key.begin() + 1);
        groups[key].push_back(i);
    }
    uint32_t bestI = UINT32_MAX, bestJ = 0;
    for (const auto& [key, members] : groups)
        for (size_t k = 0; k + 1 < members.size(); ++k)
            if (!IsTitleBox(&sch->comp[members[k]])) {
                // The map is ordered by key, not by sheet position, so the smallest index is
                // sought across groups: with {4, 9} and {2, 7}, the pair 2 and 7 is reported.
                if (members[k] < bestI) {
                    bestI = members[k];
                    bestJ = members[k + 1];
                }
                break;
            }
    if (bestI == UINT32_MAX) return nullptr;
    overlapMessage = GetComponentName(&sch->comp[bestI]);
    overlapMessage += " and ";
    overlapMessage += GetComponentName(&sch->comp[bestJ]);
    return overlapMessage.c_str();
}

namespace {
// Characters cut from the front of each listed path; AllSymbolFilesFromTopDir sets it and
// FindAllSymbolFilesInDir reads it.
size_t symbolPrefixLength = 0;
}

char** AllSymbolFilesFromTopDir(const char* dir) {
    std::string d(dir ? dir : "");
    const bool slash = !d.empty() && (d.back() == '/' || d.back() == '\\');
    // The separator is counted too: "lib/sym" gives 8, so "lib/sym/res.asy" is listed as "res".
    symbolPrefixLength = d.size() + (slash ? 0 : 1);
    if (!slash) d += '/';
    char** list = nullptr;
    int count = 0, capacity = 0;
    FindAllSymbolFilesInDir(d.c_str(), &list, &count, &capacity);
    return list;
}

void FindAllSymbolFilesInDir(const char* dir, char*** list, int* count, int* capacity) {
    // A null list or zero capacity starts a new list; otherwise entries are appended to the one
    // passed in.
    if (!*list || !*capacity) {
        *capacity = 2048;
        *list = static_cast<char**>(tmalloc(size_t(*capacity) * sizeof(char*)));
        *count = 0;
    }
    DIR* d = opendir(dir);
    if (!d) {
        (*list)[*count] = nullptr;
        return;
    }
    std::string base(dir);
    if (!base.empty() && base.back() == '*') base.pop_back();
    if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
    while (dirent* e = readdir(d)) {
        if (!e->d_name[0] || !(e->d_type == DT_REG || e->d_type == DT_LNK)) continue;
        if (!hasDotAsyExt(e->d_name)) continue;
        // Keeps room for the new entry and the closing null, so a capacity of 2048 doubles at 2046
        // entries.
        if (*count + 2 >= *capacity) {
            *capacity *= 2;
            *list = static_cast<char**>(trealloc(*list, size_t(*capacity) * sizeof(char*)));
        }
        std::string path = base + e->d_name;
        path.erase(path.size() - 4);
        // The limit keeps the cut inside the string when the path is shorter than the prefix.
        const size_t cut = std::min(symbolPrefixLength, path.size());
        (*list)[(*count)++] = copy(path.c_str() + cut);
    }
    closedir(d);
    (*list)[*count] = nullptr;
}
