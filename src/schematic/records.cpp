/*
 * Holds the growing symbol table and creates, copies and frees the records of symbols and
 * schematics. Strings and arrays are owned by the record that holds them, but the net pointers of
 * wires, taps and component pins are borrowed, so freeing a schematic never frees a name through
 * them. CloneSchematic copies the struct bytewise, replaces the arrays with its own, and lets
 * CloneNetInfo point the nets at names looked up in the copy. Ports stand apart: cloning leaves
 * them shared with the source, and destroying them is a separate choice.
 */
#include "schematic/records.h"

#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"

sSymbol* Symbol = nullptr;
uint32_t Nsymbols = 0;
uint32_t NmaxSymbols = 0;

// Returns the index of a zeroed entry. Growing may move the table, so sSymbol pointers taken
// before this call can become stale; keep the index instead.
uint32_t AddSymbolTableEntry() {
    if (!Symbol) {
        NmaxSymbols = 128;
        Symbol = static_cast<sSymbol*>(tmalloc((NmaxSymbols + 1) * sizeof(sSymbol)));
    } else if (Nsymbols + 1 > NmaxSymbols) {
        const uint32_t old = NmaxSymbols;
        NmaxSymbols += 128;
        Symbol = static_cast<sSymbol*>(trealloc(Symbol, (NmaxSymbols + 1) * sizeof(sSymbol)));
        // The table has one slot more than NmaxSymbols. Growing from 128 to 256 clears entries 129
        // to 256; entry 128 is cleared below as the new one.
        std::memset(Symbol + old + 1, 0, (NmaxSymbols - old) * sizeof(sSymbol));
    }
    std::memset(&Symbol[Nsymbols], 0, sizeof(sSymbol));
    return Nsymbols++;
}

// An index inside the table selects a shared entry, -1 the component's own tmpSym, and other
// values give null, so callers have to test the result.
sSymbol* ComponentSymbol(const sComp* comp) {
    if (!comp) return nullptr;
    if (comp->symIdx >= 0 && uint32_t(comp->symIdx) < Nsymbols) return &Symbol[comp->symIdx];
    if (comp->symIdx == -1) return comp->tmpSym;
    return nullptr;
}

// The copy is shallow: pointers inside it still refer to the source's memory until the caller
// replaces them. Null or zero-length input gives null, so a count kept beside the pointer has to
// be cleared too.
void* CloneRam(const void* p, size_t n) {
    if (!p || !n) return nullptr;
    void* q = tmalloc(n);
    std::memcpy(q, p, n);
    return q;
}

namespace {

template <typename T>
T* CloneArray(const T* p, uint32_t n) {
    return static_cast<T*>(CloneRam(p, size_t(n) * sizeof(T)));
}

// Frees just the array, so strings owned by its elements must go first. Resetting pointer and
// count through the references makes a repeated call harmless.
template <typename T>
void FreeArray(T*& p, uint32_t& n) {
    std::free(p);
    p = nullptr;
    n = 0;
}

void FreeAttributeTexts(sAttribute& a) {
    std::free(a.value);
    std::free(a.derivedValue);
    std::free(a.netValue);
    a.value = a.derivedValue = a.netValue = nullptr;
}

}  // namespace

void SetPinName(sPin* pin, const char* name) {
    if (!pin) return;
    // Copied before the old name is freed, so name may point at the pin's current name. An empty
    // name is stored as null.
    char* fresh = name && *name ? copy(name) : nullptr;
    std::free(pin->name);
    pin->name = fresh;
}

sPin ClonePin(const sPin& pin) {
    sPin c = pin;
    c.name = pin.name && *pin.name ? copy(pin.name) : nullptr;
    return c;
}

sPin* ClonePins(const sPin* pins, uint32_t n) {
    if (!pins || n == 0) return nullptr;
    sPin* c = static_cast<sPin*>(tmalloc(size_t(n) * sizeof(sPin)));
    for (uint32_t i = 0; i < n; ++i) c[i] = ClonePin(pins[i]);
    return c;
}

void FreePinNames(sPin* pins, uint32_t n) {
    if (!pins) return;
    for (uint32_t i = 0; i < n; ++i) {
        std::free(pins[i].name);
        pins[i].name = nullptr;
    }
}

void DestroyAttributes(sComp* comp) {
    if (!comp) return;
    for (int32_t i = 0; i < comp->nAttributes; ++i) FreeAttributeTexts(comp->attribute[i]);
    std::free(comp->attribute);
    comp->attribute = nullptr;
    comp->nAttributes = 0;
    comp->spritedWindow = nullptr;
}

void DestroyAttributes(sSymbol* sym) {
    if (!sym) return;
    for (uint32_t i = 0; i < sym->nAttributes; ++i) FreeAttributeTexts(sym->attribute[i]);
    FreeArray(sym->attribute, sym->nAttributes);
}

// Frees the contents but not the sSymbol itself, which may be an entry inside the table.
void DestroyOneSymbol(sSymbol* sym) {
    if (!sym) return;
    DestroyAttributes(sym);
    FreeArray(sym->line, sym->nLines);
    FreeArray(sym->rect, sym->nRects);
    FreeArray(sym->circle, sym->nCircles);
    FreeArray(sym->arc, sym->nArcs);
    // Needs the pin array and its count, both of which the next call clears.
    FreePinNames(sym->pin, sym->nPins);
    FreeArray(sym->pin, sym->nPins);
    for (uint32_t i = 0; i < sym->nTexts; ++i) {
        std::free(sym->text[i].text);
        std::free(sym->text[i].netText);
    }
    FreeArray(sym->text, sym->nTexts);
}

void DestroySchematicMembers(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        DestroyAttributes(&c);
        // Releases the pointer array alone; the names it points to are not the component's to
        // free.
        std::free(c.net);
        c.net = nullptr;
        std::free(c.pwrLegInfo);
        c.pwrLegInfo = nullptr;
        c.nPwrLegs = 0;
    }
    FreeArray(sch->comp, sch->nComps);
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        std::free(sch->dataFlag[i].expression);
        std::free(sch->dataFlag[i].net);
    }
    FreeArray(sch->dataFlag, sch->nDataFlags);
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        std::free(sch->text[i].text);
        std::free(sch->text[i].netText);
    }
    FreeArray(sch->text, sch->nTexts);
    for (uint32_t i = 0; i < sch->nNetNames; ++i) std::free(sch->netName[i]);
    FreeArray(sch->netName, sch->nNetNames);
    for (uint32_t i = 0; i < sch->nBuses; ++i) std::free(sch->bus[i].name);
    FreeArray(sch->bus, sch->nBuses);
    std::free(sch->path);
    sch->path = nullptr;
    FreeArray(sch->line, sch->nLines);
    FreeArray(sch->rect, sch->nRects);
    FreeArray(sch->circle, sch->nCircles);
    FreeArray(sch->arc, sch->nArcs);
    FreeArray(sch->wire, sch->nWires);
    for (uint32_t i = 0; i < sch->nFlags; ++i) std::free(sch->flag[i].name);
    FreeArray(sch->flag, sch->nFlags);
    FreeRetiredNames(sch);
    FreeArray(sch->junct, sch->nJuncts);
    FreeArray(sch->bridge, sch->nBridges);
    FreeArray(sch->tap, sch->nTaps);
}

// Needs a non-null schematic, unlike the other destroy functions here.
void DestroyPorts(sSchematic* sch) {
    for (uint32_t i = 0; i < sch->nPorts; ++i) {
        std::free(sch->port[i].pinName);
        std::free(sch->port[i].parentNet);
    }
    FreeArray(sch->port, sch->nPorts);
}

// With withPorts false the port array outlives the struct, so something else must still hold it. A
// schematic and its CloneSchematic copy share one port array, so at most one of the two may be
// destroyed with withPorts true.
void DestroySchematic(sSchematic* sch, bool withPorts) {
    if (!sch) return;
    DestroySchematicMembers(sch);
    if (withPorts) DestroyPorts(sch);
    std::free(sch);
}

sSchematic* NewBlankSchematic() {
    auto* sch = static_cast<sSchematic*>(tmalloc(sizeof(sSchematic)));
    // Nothing else is assigned here, so the counts and pointers that the calls below read must
    // come zeroed from tmalloc.
    sch->sheet = {880, 680};
    FindAllJunctions(sch);
    CalcSchematicBoundingBoxes(sch);
    FindWireNetNames(sch);
    FindPinNetNames(sch);
    return sch;
}

// Redirects borrowed net pointers to the string FindNetName returns for the same schematic. Where
// it finds none, the old pointer stays.
void CompressNetInfo(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        const sSymbol* sym = ComponentSymbol(&c);
        // The net array carries no length of its own; the symbol's pin count is its length, so
        // without a symbol it cannot be walked.
        if (!c.net || !sym) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p) {
            if (!c.net[p]) continue;
            if (const char* own = FindNetName(sch, c.net[p])) c.net[p] = own;
        }
    }
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net)
            if (const char* own = FindNetName(sch, sch->wire[i].net)) sch->wire[i].net = own;
    for (uint32_t i = 0; i < sch->nTaps; ++i)
        if (sch->tap[i].net)
            if (const char* own = FindNetName(sch, sch->tap[i].net)) sch->tap[i].net = own;
}

// Overwrites the target's name, junction and pin net pointers without freeing them, so the target
// must arrive with these empty. Components, wires and taps are matched by index, up to the smaller
// count.
void CloneNetInfo(const sSchematic* from, sSchematic* to) {
    if (!from || !to) return;
    if (from->nNetNames) {
        // The names have to be in place first, because the lookups below search the target for its
        // own strings.
        to->netName = static_cast<char**>(tmalloc(from->nNetNames * sizeof(char*)));
        for (uint32_t i = 0; i < from->nNetNames; ++i) to->netName[i] = copy(from->netName[i]);
        to->nNetNames = from->nNetNames;
    }
    const uint32_t nComps = from->nComps < to->nComps ? from->nComps : to->nComps;
    for (uint32_t i = 0; i < nComps; ++i) {
        const sComp& src = from->comp[i];
        sComp& dst = to->comp[i];
        const sSymbol* sym = ComponentSymbol(&src);
        if (!src.net || !sym || !sym->nPins) continue;
        dst.net = static_cast<const char**>(tmalloc(sym->nPins * sizeof(char*)));
        for (uint32_t p = 0; p < sym->nPins; ++p) dst.net[p] = FindNetName(to, src.net[p]);
    }
    const uint32_t nWires = from->nWires < to->nWires ? from->nWires : to->nWires;
    for (uint32_t i = 0; i < nWires; ++i)
        to->wire[i].net = from->wire[i].net ? FindNetName(to, from->wire[i].net) : nullptr;
    const uint32_t nTaps = from->nTaps < to->nTaps ? from->nTaps : to->nTaps;
    for (uint32_t i = 0; i < nTaps; ++i)
        to->tap[i].net = from->tap[i].net ? FindNetName(to, from->tap[i].net) : nullptr;
    to->junct = CloneArray(from->junct, from->nJuncts);
    to->nJuncts = to->junct ? from->nJuncts : 0;
    to->nextPinNetNumber = from->nextPinNetNumber;
    to->nextNcNetNumber = from->nextNcNetNumber;
}

// Also changes the source, whose net pointers are redirected by CompressNetInfo before the copy is
// taken.
sSchematic* CloneSchematic(sSchematic* sch) {
    if (!sch) return nullptr;
    CompressNetInfo(sch);
    auto* c = static_cast<sSchematic*>(CloneRam(sch, sizeof(sSchematic)));
    // On entry arr still points at the source's array, copied along with the struct; afterwards it
    // points at the clone's own. The count drops to zero when there was nothing to copy.
    auto cloneCounted = [](auto*& arr, uint32_t& n) {
        arr = CloneArray(arr, n);
        if (!arr) n = 0;
    };
    cloneCounted(c->comp, c->nComps);
    cloneCounted(c->line, c->nLines);
    cloneCounted(c->rect, c->nRects);
    cloneCounted(c->circle, c->nCircles);
    cloneCounted(c->arc, c->nArcs);
    cloneCounted(c->flag, c->nFlags);
    cloneCounted(c->dataFlag, c->nDataFlags);
    cloneCounted(c->wire, c->nWires);
    cloneCounted(c->tap, c->nTaps);
    cloneCounted(c->text, c->nTexts);
    // These still refer to the source's memory. They are emptied here and, apart from bridges and
    // retired names, filled again further down.
    c->nJuncts = 0;
    c->junct = nullptr;
    c->nBridges = 0;
    c->bridge = nullptr;
    c->nNetNames = 0;
    c->netName = nullptr;
    c->nRetiredNames = 0;
    c->retiredName = nullptr;
    c->nBuses = 0;
    for (uint32_t i = 0; i < c->nFlags; ++i) c->flag[i].name = copy(sch->flag[i].name);
    c->bus = nullptr;
    for (uint32_t i = 0; i < c->nDataFlags; ++i) {
        // The argument is still the source's string, since the array was copied bytewise; the
        // result replaces it with one the clone owns.
        c->dataFlag[i].expression = copy(c->dataFlag[i].expression);
        c->dataFlag[i].net = copy(c->dataFlag[i].net);
    }
    for (uint32_t i = 0; i < c->nComps; ++i) {
        sComp& k = c->comp[i];
        const sComp& src = sch->comp[i];
        if (src.nAttributes > 0 && src.attribute) {
            k.attribute = CloneArray(src.attribute, uint32_t(src.nAttributes));
            for (int32_t a = 0; a < k.nAttributes; ++a) {
                k.attribute[a].value = copy(src.attribute[a].value);
                // Left as copied, these two would be freed once with the source and again with the
                // clone.
                k.attribute[a].derivedValue = nullptr;
                k.attribute[a].netValue = nullptr;
            }
        } else {
            k.attribute = nullptr;
            k.nAttributes = 0;
        }
        // The dragged window of the source is not carried over into the copy.
        k.spritedWindow = nullptr;
        // Has to be null before CloneNetInfo runs, as that skips components without nets and would
        // leave the source's array in place.
        k.net = nullptr;
        k.pwrLegInfo = nullptr;
        k.nPwrLegs = 0;
    }
    c->path = copy(sch->path);
    for (uint32_t i = 0; i < c->nTexts; ++i) {
        c->text[i].text = copy(c->text[i].text);
        c->text[i].netText = nullptr;
    }
    for (uint32_t i = 0; i < c->nWires; ++i) c->wire[i].net = nullptr;
    CloneNetInfo(sch, c);
    if (sch->nBuses && sch->bus) {
        c->bus = static_cast<sBus*>(tmalloc(sch->nBuses * sizeof(sBus)));
        for (uint32_t i = 0; i < sch->nBuses; ++i) c->bus[i].name = copy(sch->bus[i].name);
        c->nBuses = sch->nBuses;
    }
    return c;
}

void SetFlagName(sSchematic* sch, sFlag* flag, const char* name) {
    if (!flag) return;
    // Copied before the old name is retired, so name may be the flag's own string even when sch is
    // null and retiring frees it at once. A null name becomes an empty string.
    char* fresh = copy(name ? name : "");
    RetireFlagName(sch, flag);
    flag->name = fresh;
}

// Takes the name away from the flag. With a schematic the string moves to its retired list and
// stays allocated until FreeRetiredNames, so pointers borrowed from the flag remain readable;
// without one it is freed immediately.
void RetireFlagName(sSchematic* sch, sFlag* flag) {
    if (!flag || !flag->name) return;
    if (!sch) {
        std::free(flag->name);
    } else {
        sch->retiredName = static_cast<char**>(
            trealloc(sch->retiredName, (sch->nRetiredNames + 1) * sizeof(char*)));
        sch->retiredName[sch->nRetiredNames++] = flag->name;
    }
    flag->name = nullptr;
}

void FreeRetiredNames(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nRetiredNames; ++i) std::free(sch->retiredName[i]);
    FreeArray(sch->retiredName, sch->nRetiredNames);
}

sFlag CloneFlag(const sFlag& flag) {
    sFlag c = flag;
    c.name = copy(flag.name ? flag.name : "");
    return c;
}

// Compares addresses, not text: a separate copy of "OUT" does not match a flag named "OUT". Pass a
// pointer that was borrowed from a flag.
bool NetWasAmoungTheseFlags(const sFlag* flags, int n, const char* name) {
    if (!flags || !name || n < 1) return false;
    for (int i = 0; i < n; ++i)
        if (flags[i].name == name) return true;
    return false;
}

// Compares text and returns the flag's own pointer, which NetWasAmoungTheseFlags then recognises.
// Without a match the given name comes back unchanged, so null results only from a null name. The
// flags searched need non-null names.
const char* FindNetNameAmoungTheseFlags(const sFlag* flags, int n, const char* name) {
    if (!name) return nullptr;
    if (!flags) return name;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(flags[i].name, name) == 0) return flags[i].name;
    return name;
}
