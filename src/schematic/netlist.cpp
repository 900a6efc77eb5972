/*
 * Turns a sheet into a SPICE netlist: a header, the element lines, a definition for each block
 * symbol used, the text of included subcircuit files, default models and the sheet's own
 * directives. WriteSpiceNetlist drives the sequence, and NetlistComponents writes the element
 * lines of one sheet while adding symbols to two shared lists. The block list grows while it is
 * being walked, which is how deeper levels of the hierarchy get written. Each sheet must have its
 * ports set and its nets named before its element lines are written. A result of 3 stops the run,
 * and what was already written stays in the output.
 */
#include "schematic/netlist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/attrexpr.h"
#include "schematic/buses.h"
#include "schematic/connectivity.h"
#include "schematic/helpers.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "waveform/validexpr.h"

namespace {

// Library paths gathered while element lines are written, in the order met and with duplicates.
// The list outlives a call, so WriteSpiceNetlist empties it at its start: a run that stopped on an
// error returns before the list is printed and cleared.
std::vector<std::string> dynamicLibs;

std::string Attr(const sComp* c, int32_t id) { return GetComponentAttributeValue(c, id); }
bool Present(const std::string& v) { return IsValidAttributeValue(v.c_str()); }


// The separating blank is written together with the value, so an absent attribute leaves no gap in
// the line.
void AppendAttribute(FILE* out, const sComp* c, int32_t id) {
    const std::string v = Attr(c, id);
    if (Present(v)) std::fprintf(out, " %s", v.c_str());
}

// The order of the ids is the order of the columns on the element line, so it must not be
// rearranged.
void AppendFive(FILE* out, const sComp* c) {
    for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2})
        AppendAttribute(out, c, id);
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Removes every brace, not just an outer pair: {W*{k}} becomes W*k.
std::string NoBraces(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '{' || c == '}'; }), s.end());
    return s;
}

// Writes the format with the value when the value is present.
void Item(FILE* out, const char* format, const std::string& v) {
    if (Present(v)) std::fprintf(out, format, v.c_str());
}

// The position is the average of the part's pin locations, so it need not coincide with a pin or
// with the symbol's origin.
void XLoc(FILE* out, const sComp* c) {
    if (!APT) return;
    const sPoint p = PinCenterOfMass(c);
    std::fprintf(out, " X_LOC=%d Y_LOC=%d", p.x, p.y);
}

// The LVS value part of resistors and inductors; true when a value was written.
bool LvsValue(FILE* out, const sComp* c, bool shortTest) {
    // The short test comes before the value is looked at, so a resistor marked as shorted is
    // written as 0.01 even when it has no value, and the result still reports that a value was
    // written.
    if (shortTest) {
        const std::string sh = Attr(c, ATTR_LVS_SHORT);
        if (!sh.empty() && (sh[0] == 'Y' || sh[0] == 'y')) {
            std::fputs(" 0.01", out);
            return true;
        }
    }
    const std::string v = Upper(Attr(c, ATTR_VALUE));
    const std::string d = Upper(Attr(c, ATTR_LVS_VALUE_DELTA));
    if (!Present(v)) return false;
    // A value of {10k} with a delta of 5 is written as 10K*(1+(5)/100): upper-cased, with the
    // braces dropped and the delta taken as a percentage.
    if (Present(d))
        std::fprintf(out, " %s*(1+(%s)/100)", NoBraces(v).c_str(), d.c_str());
    else
        std::fprintf(out, " %s", NoBraces(v).c_str());
    return true;
}

// In the predecessor-compatible mode a value is written only when it has the form of an
// expression (the syntax checker of the plot expressions): 2*, 1..2 and !x are not written.
bool IsValidNonZeroAttrValue(const std::string& v) {
    // Only the exact text 0 counts as zero here; 0.0 or {0} gets past that comparison. The syntax
    // check is reached only in the predecessor-compatible mode.
    return Present(v) && v != "0" && (!VRK511 || ValidExpression(v.c_str()));
}

// The text after the nodes for every letter but X and blocks.
void Tail(FILE* out, const sComp* c, char t, bool compat) {
    // The layout forms take precedence over the other two column sets. Each letter with a layout
    // form returns from inside the switch, so compat matters only outside LVS mode or for V, I, T
    // and A.
    if (LVS) {
        switch (t) {
        case 'R':
            LvsValue(out, c, true);
            Item(out, " $[%s]", Attr(c, ATTR_LVS_TYPE));
            Item(out, " $SUB=%s", Attr(c, ATTR_DEFSUBSTRATE));
            Item(out, " $W=%s", NoBraces(Attr(c, ATTR_WIDTH)));
            Item(out, " $L=%s", NoBraces(Attr(c, ATTR_LENGTH)));
            XLoc(out, c);
            return;
        case 'L':
            // An inductor gets its type only after a value was written, whereas a resistor above
            // gets its type either way.
            if (LvsValue(out, c, false)) Item(out, " $[%s]", Attr(c, ATTR_LVS_TYPE));
            XLoc(out, c);
            return;
        case 'C':
            Item(out, " %s", Attr(c, ATTR_VALUE));
            Item(out, " $[%s]", Attr(c, ATTR_LVS_TYPE));
            XLoc(out, c);
            return;
        case 'D':
            Item(out, " %s", Upper(Attr(c, ATTR_LVS_TYPE)));
            Item(out, " %s", Upper(Attr(c, ATTR_DAREA)));
            Item(out, " %s", Upper(Attr(c, ATTR_DPERIM)));
            Item(out, " $SUB=%s", Upper(Attr(c, ATTR_DEFSUBSTRATE)));
            XLoc(out, c);
            return;
        case 'Q':
            Item(out, " %s", Upper(Attr(c, ATTR_LVS_TYPE)));
            Item(out, " $EA=%s", NoBraces(Upper(Attr(c, ATTR_AREA))));
            Item(out, " M=%s", Upper(Attr(c, ATTR_MULTI)));
            Item(out, " %s", Upper(Attr(c, ATTR_SPICELINE3)));
            XLoc(out, c);
            return;
        case 'M':
        case 'J': {
            const std::string type = Attr(c, ATTR_LVS_TYPE);
            Item(out, " %s", type);
            Item(out, " L=%s", NoBraces(Attr(c, ATTR_LENGTH)));
            Item(out, " W=%s", NoBraces(Attr(c, ATTR_WIDTH)));
            Item(out, " M=%s", Upper(Attr(c, ATTR_MULTI)));
            std::string ldd = Attr(c, ATTR_LVS_LDD);
            // Only an M part has this text upper-cased, so y selects the first form for M while a
            // J part needs a capital Y. That form puts the type in the brackets: Y with type NCH
            // gives $LDD[NCH]. Any other valid text goes into the brackets itself.
            if (t == 'M') ldd = Upper(ldd);
            if (!ldd.empty() && ldd[0] == 'Y')
                std::fprintf(out, " $LDD[%s]", Present(type) ? type.c_str() : "");
            else
                Item(out, " $LDD[%s]", ldd);
            Item(out, " %s", Attr(c, ATTR_SPICELINE3));
            XLoc(out, c);
            return;
        }
        case 'V': case 'I': case 'T': case 'A':
            break;  // no form of their own: the other columns apply
        default:
            AppendFive(out, c);
            XLoc(out, c);
            return;
        }
    }
    // compat is set by the caller for parts outside the symbol library root in the
    // predecessor-compatible mode. All other parts share one column set whatever their letter.
    if (!compat) {
        AppendFive(out, c);
        return;
    }
    switch (t) {
    case 'R':
    case 'L':
        AppendAttribute(out, c, ATTR_SPICEMODEL);
        AppendAttribute(out, c, ATTR_VALUE);
        Item(out, " m=%s", Attr(c, ATTR_MULTI));
        AppendAttribute(out, c, ATTR_SPICELINE);
        AppendAttribute(out, c, ATTR_SPICELINE2);
        break;
    case 'C':
        AppendAttribute(out, c, ATTR_SPICEMODEL);
        AppendAttribute(out, c, ATTR_VALUE);
        AppendAttribute(out, c, ATTR_SPICELINE);
        break;
    case 'D':
    case 'Q':
        AppendAttribute(out, c, ATTR_SPICEMODEL);
        // For D and Q the multiplier is a bare column between model and spice line, without the m=
        // that R and L put in front of it.
        AppendAttribute(out, c, ATTR_MULTI);
        AppendAttribute(out, c, ATTR_SPICELINE);
        break;
    case 'M': {
        AppendAttribute(out, c, ATTR_SPICEMODEL);
        const struct {
            const char* key;
            const char* unit;
            int32_t id;
        } scaled[] = {{"L", "u", ATTR_LENGTH}, {"W", "u", ATTR_WIDTH}, {"AS", "p", ATTR_AREAS},
                      {"AD", "p", ATTR_AREAD}, {"PS", "u", ATTR_PERIS}, {"PD", "u", ATTR_PERID}};
        // Lengths and perimeters carry the unit u and areas the unit p, so a length of 2 is
        // written as L=2u. A value whose text is 0 leaves its key out altogether, and the array
        // order fixes the order on the line.
        for (const auto& sc : scaled) {
            const std::string v = Attr(c, sc.id);
            if (IsValidNonZeroAttrValue(v)) PrintScaledAttribute(out, sc.key, v.c_str(), sc.unit);
        }
        const struct {
            const char* format;
            int32_t id;
        } plain[] = {{" NRS=%s", ATTR_NRS}, {" NRD=%s", ATTR_NRD}, {" M=%s", ATTR_MULTI}};
        for (const auto& pl : plain) {
            const std::string v = Attr(c, pl.id);
            if (IsValidNonZeroAttrValue(v)) std::fprintf(out, pl.format, CurlyBraceIfNecessary(v.c_str()));
        }
        AppendAttribute(out, c, ATTR_SPICELINE);
        break;
    }
    case 'J': {
        AppendAttribute(out, c, ATTR_SPICEMODEL);
        // Unlike the M case, these two are not filtered for zero first. An absent value is dropped
        // inside PrintScaledAttribute, so L or W may be missing on its own.
        const std::string l = Attr(c, ATTR_LENGTH), w = Attr(c, ATTR_WIDTH);
        PrintScaledAttribute(out, "L", l.c_str(), "u");
        PrintScaledAttribute(out, "W", w.c_str(), "u");
        AppendAttribute(out, c, ATTR_SPICELINE);
        break;
    }
    case 'V':
    case 'I':
        AppendAttribute(out, c, ATTR_VALUE);
        AppendAttribute(out, c, ATTR_SPICELINE);
        AppendAttribute(out, c, ATTR_SPICELINE2);
        break;
    case 'T':
        Item(out, " z0=%s", Attr(c, ATTR_IMPEDANCE));
        Item(out, " td=%s", Attr(c, ATTR_VALUE));
        AppendAttribute(out, c, ATTR_SPICELINE);
        AppendAttribute(out, c, ATTR_SPICELINE2);
        break;
    default:
        AppendFive(out, c);
        break;
    }
}

// Symbols are compared by name ignoring case, so two table entries with the same name yield one
// definition. New entries go at the end, which keeps the positions of those already walked. The
// array may move when it grows, so callers must reach it through their own pointer and an index,
// not through a saved element address.
void AddUnique(int** list, int* count, int symIdx) {
    for (int i = 0; i < *count; ++i)
        if (cieq(Symbol[(*list)[i]].name, Symbol[symIdx].name)) return;
    *list = static_cast<int*>(trealloc(*list, size_t(*count + 1) * sizeof(int)));
    (*list)[(*count)++] = symIdx;
}

// Owns an expanded node list and frees it on leaving the scope, which covers the error returns in
// the middle of a line. Hand on its members rather than the struct by value, as a copy would free
// the same list again.
struct Bits {
    char** list = nullptr;
    int count = 0;
    ~Bits() { FreeNodeList(&list, &count); }
};

// One sheet level's netlisting state.
struct Level {
    FILE* out;
    sSchematic* sch;
    // One counter serves all placeholder formats, so MP_01 may be followed by NC_02 and numbers do
    // not repeat within a sheet. It starts at 1 again for each call of NetlistComponents, whose
    // placeholders are local to the level it writes.
    int dummy = 1;

    void Dummy(const char* format) { std::fprintf(out, format, dummy++); }

    // The plain node rule for one pin net and instance index.
    void Plain(const char* net, int index) {
        // For an arrayed part the index picks the bus bit: on a three-bit net copy 2 gets the
        // third bit, and copy 3 finds none and gets a placeholder. A single-wire net goes to every
        // copy alike. The name is copied first because the filter may answer from a static buffer.
        const std::string name = NetGndNameFilter(sch, net);
        if (IsBusName(name.c_str())) {
            Bits b;
            ExpandBusBits(sch, name.c_str(), &b.list, &b.count);
            if (index < b.count)
                std::fprintf(out, " %s", b.list[index]);
            else
                Dummy(" NC_%02d");
            return;
        }
        std::fprintf(out, " %s", name.c_str());
    }
};

// Looks at the first n entries without knowing the pin count, so the caller must test that the
// symbol has at least n pins before calling.
bool MissingNet(const sComp* c, int n) {
    if (!c->net) return true;
    for (int i = 0; i < n; ++i)
        if (!c->net[i]) return true;
    return false;
}

}  // namespace

// ---- Small text helpers ---------------------------------------------------------------------

const char* StripCurlies(const char* text) {
    // The result lives here until the next call, so a caller that needs two stripped texts at once
    // must copy the first. Calling with null gives the memory back.
    static std::string buffer;
    if (!text) {
        buffer.clear();
        buffer.shrink_to_fit();
        return nullptr;
    }
    // Only a pair that encloses the whole text is dropped: {a+b} gives a+b, while {a}*{b} stays as
    // it is because its first brace closes before the last character.
    if (text[0] == '{') {
        const char* close = ClosingBrace2(text);
        if (close && !close[1]) {
            buffer.assign(text + 1, close);
            return buffer.c_str();
        }
    }
    buffer = text;
    return buffer.c_str();
}

// Any listed character counts wherever it stands, so 1e-6 and (a) get parentheses too, while 10k
// does not. Extra parentheses leave the value of an expression unchanged.
bool NeedParenthesis(const char* text) {
    return text && std::strpbrk(text, "+-*/ %^&()[]{}<>=") != nullptr;
}

const char* ParenthesizeIfRequired(const char* text) {
    static std::string buffer;
    if (!text) {
        buffer.clear();
        buffer.shrink_to_fit();
        return nullptr;
    }
    buffer = NeedParenthesis(text) ? "(" + std::string(text) + ")" : std::string(text);
    return buffer.c_str();
}

// Works in place: the write position never passes the read position, so the text can only shrink
// and needs no new storage.
void RemoveCurlies(char* text) {
    if (!text) return;
    char* d = text;
    for (const char* s = text; *s; ++s)
        if (*s != '{' && *s != '}') *d++ = *s;
    *d = 0;
}

const char* DollarBraceStrip(const char* text) {
    static std::string buffer;
    if (!text) {
        buffer.clear();
        return nullptr;
    }
    const size_t n = std::strlen(text);
    // $[VDD] gives VDD, and $[] gives an empty text, which the block header code treats as an
    // absent attribute. Anything not wrapped in this way comes back unchanged.
    if (n >= 3 && text[0] == '$' && text[1] == '[' && text[n - 1] == ']')
        buffer.assign(text + 2, text + n - 1);
    else
        buffer = text;
    return buffer.c_str();
}

void PrintScaledAttribute(FILE* out, const char* key, const char* value, const char* unit) {
    if (!IsValidAttributeValue(value)) return;
    // Without a key the value is written bare and the unit is ignored.
    if (!key) {
        std::fprintf(out, " %s", value);
        return;
    }
    if (!unit) unit = "";
    std::string s;
    // A value in parentheses is an expression, so a unit letter cannot simply be appended. (a+b)
    // with key L and unit u becomes L={((a+b))*1u}.
    if (value[0] == '(') {
        s = *unit ? std::string(key) + "={(" + value + ")*1" + unit + "}" : std::string(key) + "=" + value;
    } else if (value[0] == '{') {
        // A braced value that already mentions 1E-6 or 1E-12 is taken as scaled by its writer and
        // goes out unchanged; otherwise the factor would be applied twice.
        if (!*unit || stristr(value, "1E-6") || stristr(value, "1E-12")) {
            s = std::string(key) + "=" + value;
        } else {
            // The two helpers keep separate static buffers, so the calls can be nested. {2*w} with
            // key L and unit u becomes L={(2*w)*1E-6}, where the parentheses make the factor apply
            // to the whole expression; {w} with key AS and unit p becomes AS={w*1p}.
            const std::string inner = ParenthesizeIfRequired(StripCurlies(value));
            s = std::string(key) + "={" + inner + (std::strcmp(unit, "u") == 0 ? "*1E-6}" : std::string("*1") + unit + "}");
        }
    } else {
        s = std::string(key) + "=" + value + unit;
    }
    std::fprintf(out, " %s", s.c_str());
}

// Stops at the first line end, so callers can pass a pointer into a longer text. A text that
// starts on a line end would give an empty line, which is why callers skip those first.
void PrintOneLine(FILE* out, const char* text) {
    if (!text || !*text) return;
    const char* end = text;
    while (*end && *end != '\n' && *end != '\r') ++end;
    std::fwrite(text, 1, size_t(end - text), out);
    std::fputc('\n', out);
}

// Decides which directive lines of a sheet may go inside its subcircuit. Lines without a leading
// dot pass unless they are marked as comments, and dot lines pass only when they begin with a
// listed word: .param passes through .par, while .tran is held back.
bool IncludedCmdAllLevels(const char* line) {
    if (!line) return false;
    while (*line == ' ' || *line == '\t') ++line;
    if (!*line) return false;
    if (*line == '*' || *line == ',' || *line == ';') return false;
    if (*line != '.') return true;
    if (line[1] == '.') return false;
    for (const char* k : {".func", ".par", ".glo", ".ic", ".inc", ".lib", ".model", ".node",
                          ".subckt", ".ends"})
        if (ciprefix(k, line)) return true;
    return false;
}

// A null name counts as unconnected. The prefix must be followed by at least one digit and nothing
// else, so nc_07 matches while NC_ and NC_A do not.
bool IsUnconnectedPinNode(const char* name) {
    if (!name) return true;
    if (!ciprefix("NC_", name) || !name[3]) return false;
    for (const char* p = name + 3; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Too little information counts as shorted: no nets, fewer than two pins or a null first net all
// give true. Later pins without a net are skipped, so only a pin with a different name clears the
// part.
bool CompIsShortedOut(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!comp || !comp->net || !sym || sym->nPins < 2) return true;
    const char* first = comp->net[0];
    if (!first) return true;
    for (uint32_t p = 1; p < sym->nPins; ++p)
        if (comp->net[p] && !cieq(comp->net[p], first)) return false;
    return true;
}

// The first pin with that name wins. A null result covers both a missing pin and a pin without a
// net, and a non-null one is the component's own string, which the caller must not free.
const char* NetConnectedtoPort(const sComp* comp, const char* pinName) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || !comp->net || !pinName) return nullptr;
    for (uint32_t p = 0; p < sym->nPins; ++p)
        if (cieq(PinName(sym->pin[p]), pinName)) return comp->net[p];
    return nullptr;
}

sPoint PinCenterOfMass(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || !sym->nPins) return {0, 0};
    // Summed in 64 bits so that many large coordinates cannot overflow. The division truncates
    // toward zero: pins at 0 and 5 give 2, pins at 0 and -5 give -2.
    int64_t x = 0, y = 0;
    for (uint32_t p = 0; p < sym->nPins; ++p) {
        x += PinLocation(comp, &sym->pin[p]).x;
        y += PinLocation(comp, &sym->pin[p]).y;
    }
    return {int32_t(x / int64_t(sym->nPins)), int32_t(y / int64_t(sym->nPins))};
}

bool LVSremove(const sComp* comp) {
    if (!LVS) return false;
    const char* v = GetAttributeStringByID(comp, ATTR_LVS_REMOVE);
    return v && (v[0] == 'y' || v[0] == 'Y');
}

// Anything but a text starting with N or 0 turns this on, so 1, y and 2 all count while an absent
// value does not. NetlistComponents then puts an X before a capacitor's name.
bool LVSlevel(const sComp* comp) {
    if (!LVS) return false;
    const char* v = GetAttributeStringByID(comp, ATTR_LVS_LEVEL);
    if (!v || !*v) return false;
    const char c = char(std::toupper(static_cast<unsigned char>(v[0])));
    return c != 'N' && c != '0';
}

const char* NetlistName(const sComp* comp) {
    // Valid until the next call; a name of any length is kept whole.
    static std::string buffer;
    // The letter at the front decides how the simulator reads the line, so a name that does not
    // start with its type letter gets one. R1 with type R stays R1; an M part named Q5 becomes MQ5
    // in LVS mode and has the \xA7 byte between M and Q5 otherwise. Blocks and X parts get an X
    // even when the name already begins with one: X1 becomes XX1.
    const char* name = GetComponentName(comp);
    const char t = GetSpiceType(comp);
    if (!t || t == 'X')
        buffer = std::string("X") + name;
    else if (std::toupper(static_cast<unsigned char>(name[0])) == t)
        buffer = name;
    else if (LVS)
        buffer = std::string(1, t) + name;
    else
        buffer = std::string(1, t) + "\xA7" + name;
    return buffer.c_str();
}

void AddDynamicLib(const char* path) {
    if (path) dynamicLibs.emplace_back(path);
}
void DestroyDynamicLinkLibs() {
    dynamicLibs.clear();
    dynamicLibs.shrink_to_fit();
}
void NetlistDynamicLinkLibs(FILE* out) {
    // Only pointers are sorted, so the stored paths stay where they are. The order ignores case,
    // which puts equal paths next to each other, and comparing with the previous entry is then
    // enough to write each library once.
    std::vector<const char*> v;
    for (const auto& s : dynamicLibs) v.push_back(s.c_str());
    std::sort(v.begin(), v.end(), [](const char* a, const char* b) { return astricmp(&a, &b) < 0; });
    for (size_t i = 0; i < v.size(); ++i)
        if (i == 0 || !cieq(v[i], v[i - 1])) std::fprintf(out, ".lib %s\n", v[i]);
}

// ---- Element lines --------------------------------------------------------------------------

int NetlistComponents(const char* refPath, FILE* out, sSchematic* sch, bool exteriorTest,
                      bool* diodesUsed, bool* mosfetsUsed, bool* bjtsUsed, bool* jfetsUsed,
                      int** blocks, int* nBlocks, int** incNetlists, int* nIncNetlists,
                      bool topLevel, const char* parentGateBP, const char* parentGateBN) {
    // The checks ahead of the part loop refuse a sheet before any of its element lines is written.
    // Errors found inside the loop can leave a started line in the output. 0 means success and 3
    // an error, which has been reported except for a null sheet.
    if (!sch) return 3;
    // Duplicate instance names.
    {
        // The pointers sorted below refer into this vector, so it must be complete before the
        // first one is taken. Sorting without regard to case puts R1 and r1 side by side, where
        // they count as duplicates. Every component takes part, even one whose symbol is not
        // found.
        std::vector<std::string> names;
        names.reserve(sch->nComps);
        for (uint32_t i = 0; i < sch->nComps; ++i) names.emplace_back(GetComponentName(&sch->comp[i]));
        std::vector<const char*> ptrs;
        for (const auto& n : names) ptrs.push_back(n.c_str());
        std::sort(ptrs.begin(), ptrs.end(), [](const char* a, const char* b) { return astricmp(&a, &b) < 0; });
        for (size_t i = 1; i < ptrs.size(); ++i)
            if (cieq(ptrs[i], ptrs[i - 1])) {
                if (sch->path)
                    vMessageBox("Netlist error: Duplicated Instance Name, \"%s\" in %s", ptrs[i], sch->path);
                else
                    vMessageBox("Netlist error: Duplicated Instance Name, \"%s\"", ptrs[i]);
                return 3;
            }
    }
    // Overlapping parts only bring a warning; the netlist is still written, unlike with a
    // duplicate name.
    if (const char* overlap = OverlappingComponents(sch)) {
        if (sch->path)
            vMessageBox("%s: \nDuplicate overlapping components found: %s\n\nYou might want to fix that.",
                        sch->path, overlap);
        else
            vMessageBox("Duplicate overlapping components found: %s\n\nYou might want to fix that.", overlap);
    }
    // Bus names beyond the width limit are refused before anything expands them.
    auto tooWide = [](const char* name) { return IsBusName(name) && BusWidth(name) > kMaxBusBits; };
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (tooWide(sch->flag[i].name)) {
            vMessageBox("Netlist error:  Net label, %s, names a bus of more than %llu bits",
                        sch->flag[i].name, (unsigned long long)kMaxBusBits);
            return 3;
        }
    // Instance names and pin names can be buses too: an instance name expands to one element line
    // per bit and a pin name to one node per bit. Parts without a symbol are passed over, as in
    // the writing loop below.
    for (uint32_t ci = 0; ci < sch->nComps; ++ci) {
        const sComp* c = &sch->comp[ci];
        const sSymbol* sym = c->symIdx >= 0 ? ComponentSymbol(c) : nullptr;
        if (!sym) continue;
        if (tooWide(GetComponentName(c))) {
            vMessageBox("Netlist error:  Instance name, %s, names an array of more than %llu parts",
                        GetComponentName(c), (unsigned long long)kMaxBusBits);
            return 3;
        }
        for (uint32_t p = 0; p < sym->nPins; ++p)
            if (tooWide(PinName(sym->pin[p]))) {
                vMessageBox("Netlist error:  Pin %s of %s names a bus of more than %llu bits",
                            PinName(sym->pin[p]), GetComponentName(c), (unsigned long long)kMaxBusBits);
                return 3;
            }
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (InBusNetList(sch, sch->flag[i].name) && !IsBusName(sch->flag[i].name)) {
            vMessageBox("Netlist error:  Net label, %s, needs to be a BUS", sch->flag[i].name);
            return 3;
        }
    Level L{out, sch};
    for (uint32_t ci = 0; ci < sch->nComps; ++ci) {
        sComp* c = &sch->comp[ci];
        // Placed ahead of the skips below, so in LVS mode even a jumper or a part without pins is
        // refused when its symbol comes from the library root.
        if (LVS && IsNativeCorvena(c)) {
            vMessageBox("LVS Netlist Error:  Native Corvena symbols don't have an LVS equivalent.\n\n"
                        "A symbol is considered native to Corvena instead of KXRsim if it is in or under "
                        "Corvena's local \nsymbol directory: \"%s\"",
                        VRKsymbolPath);
            return 3;
        }
        c->nPwrLegs = 0;
        const sSymbol* sym = c->symIdx >= 0 ? ComponentSymbol(c) : nullptr;
        if (!sym) continue;
        EvaluateDerivedAttributes(c);
        // Only the top sheet of a subcircuit-mode netlist is written with this test on. The K
        // lines that name such parts are dropped later by CouplesExterior, so that no coupling
        // refers to an inductor left out here.
        if (exteriorTest && cieq(Attr(c, ATTR_DEFSUBSTRATE).c_str(), "exterior")) continue;
        if (!sym->nPins || SymbolIsAJumper(c)) continue;
        char t = GetSpiceType(c);
        const bool native = IsNativeCorvena(c);
        const bool compat = VRK511 && !native;
        // In the predecessor-compatible mode a part whose symbol name resolves to a sheet is
        // handled as a block whatever its prefix says. An X part with a sheet therefore gets its
        // definition from that sheet and not from a subcircuit file.
        if (VRK511) {
            const char* sheet = HierarchicallyResolveSchematicPath(BaseSymbolName(sym->name), refPath);
            if (sheet && *sheet) t = 0;
        }
        const std::string n = NetlistName(c);
        // An arrayed instance name gives one element line per entry, and a plain name gives a list
        // of one, so both go through the same loop. copyIndex then selects the bus bit for each
        // copy.
        Bits copies;
        if (IsBusName(n.c_str()))
            ExpandOneNode(n.c_str(), &copies.list, &copies.count);
        else
            AddNodeToList(n.c_str(), &copies.list, &copies.count);
        const bool arrayed = IsBusName(n.c_str());
        // These flags decide which default models are written near the end. They are only ever
        // set, never cleared, so they gather over all sheets of the run. In the
        // predecessor-compatible mode only parts from the library root raise them.
        if (!VRK511 || native) {
            if (t == 'D') *diodesUsed = true;
            if (t == 'M') *mosfetsUsed = true;
            if (t == 'Q') *bjtsUsed = true;
            if (t == 'J') *jfetsUsed = true;
        }
        const int np = int(sym->nPins);
        for (int copyIndex = 0; copyIndex < copies.count; ++copyIndex) {
            const char* name = copies.list[copyIndex];
            // A part marked for removal is let through, since its line is commented out just
            // below.
            if (LVS && (t == 'A' || t == 'V' || t == 'I' || t == 'T') && !LVSremove(c)) {
                const char* what = t == 'A' ? "%s: A- devices are not allowed in LVS netlists."
                                   : t == 'V' ? "%s: Voltage sources are not allowed in LVS netlists."
                                   : t == 'I' ? "%s: Current sources are not allowed in LVS netlists."
                                              : "%s: Transmission devices are not allowed in LVS netlists.";
                vMessageBox(what, n.c_str());
                return 3;
            }
            // A removed part keeps its line behind a star. Its nodes are still worked out, so
            // missing nodes still stop the run and placeholder numbers still move on.
            if (LVSremove(c)) std::fputc('*', out);
            // C1 becomes XC1, which SPICE reads as a call of a subcircuit instead of a plain
            // capacitor.
            if (t == 'C' && LVSlevel(c)) std::fputc('X', out);
            std::fputs(name, out);
            switch (t) {
            case 'R': case 'L': case 'C': case 'D': case 'V': case 'I': {
                // The pin count is tested before the nets, so MissingNet does not read beyond
                // them. Only the first two pins become nodes; further pins on such a symbol are
                // ignored.
                if (np < 2 || MissingNet(c, 2)) {
                    const char* what = t == 'R' ? "%s: Missing resistor Nodes"
                                       : t == 'L' ? "%s: Missing Inductor Nodes"
                                       : t == 'C' ? "%s: Missing capacitor Nodes"
                                       : t == 'D' ? "%s: Missing diode Nodes"
                                       : t == 'V' ? "%s: Missing Voltage source Nodes"
                                                  : "%s: Missing current source Nodes";
                    vMessageBox(what, n.c_str());
                    return 3;
                }
                L.Plain(c->net[0], copyIndex);
                L.Plain(c->net[1], copyIndex);
                Tail(out, c, t, compat);
                break;
            }
            case 'J': {
                if (np < 3 || MissingNet(c, 3)) {
                    vMessageBox("%s: Missing JFET Nodes", n.c_str());
                    return 3;
                }
                for (int k = 0; k < 3; ++k) L.Plain(c->net[k], copyIndex);
                Tail(out, c, t, compat);
                break;
            }
            case 'Q': {
                if (np < 3 || MissingNet(c, 3)) {
                    vMessageBox("%s: Missing transistor Nodes", n.c_str());
                    return 3;
                }
                for (int k = 0; k < 3; ++k) L.Plain(c->net[k], copyIndex);
                // The substrate node is the fourth pin's net when there is one. Otherwise it is 0,
                // or the default substrate in the compatible form. In LVS mode a symbol without
                // exactly four pins gets no substrate node at all, while one with an open fourth
                // pin still gets a default.
                std::string sub;
                if (np == 4 && c->net[3])
                    sub = NetGndNameFilter(sch, c->net[3]);
                else if (!(LVS && np != 4)) {
                    sub = "0";
                    const std::string ds = Attr(c, ATTR_DEFSUBSTRATE);
                    if (compat && Present(ds)) sub = ds;
                }
                if (IsBusName(sub.c_str())) {
                    Bits b;
                    ExpandBusBits(sch, sub.c_str(), &b.list, &b.count);
                    if (copyIndex < b.count) sub = b.list[copyIndex];
                    else {
                        // The placeholder is written here with its brackets, so sub is emptied to
                        // keep the block below from adding a second substrate node.
                        L.Dummy(" [NC_%02d]");
                        sub.clear();
                    }
                }
                if (!sub.empty()) {
                    // The substrate node is optional and stands right before the model name, so
                    // the brackets keep a named node from being read as the model. 0 is written
                    // bare and VSUB as [VSUB]; in LVS mode both get brackets.
                    const bool digits = IsAllNumeric(sub.c_str());
                    std::fprintf(out, digits && !LVS ? " %s" : " [%s]", sub.c_str());
                }
                Tail(out, c, t, compat);
                break;
            }
            case 'M': {
                // At least four nodes are written. A three-pin symbol takes its fourth from the
                // default substrate, or from its third pin when that attribute is empty or says
                // exterior. With fewer pins the net stays null and the name filter supplies an
                // unconnected name.
                const int nodes = std::max(np, 4);
                for (int k = 0; k < nodes; ++k) {
                    const char* net = k < np && c->net ? c->net[k] : nullptr;
                    if (k == 3 && np <= 3) {
                        const std::string ds = Attr(c, ATTR_DEFSUBSTRATE);
                        if (!ds.empty() && !cieq(ds.c_str(), "exterior")) {
                            std::fprintf(out, " %s", ds.c_str());
                            continue;
                        }
                        net = np >= 3 && c->net ? c->net[2] : nullptr;
                    }
                    L.Plain(net, copyIndex);
                }
                Tail(out, c, t, compat);
                break;
            }
            case 'A': {
                // The net on the last pin serves as the common node: open pins and gaps in the pin
                // order are all tied to it. When the last pin itself is open, ground takes its
                // place.
                const char* last = c->net ? c->net[np - 1] : nullptr;
                const std::string common =
                    NetGndNameFilter(sch, !last || IsUnconnectedPinNode(last) ? "0" : last);
                // k is the SPICE order expected next. With pins of order 1, 2 and 5 the inner loop
                // writes the common node for 3 and 4 before the third pin. The count relies on the
                // pins being sorted by rising order.
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    for (; k < sym->pin[p].spiceOrder; ++k) {
                        std::fprintf(out, " %s", common.c_str());
                        ++L.dummy;
                    }
                    const char* net = c->net ? c->net[p] : nullptr;
                    if (!net || IsUnconnectedPinNode(net))
                        std::fprintf(out, " %s", common.c_str());
                    else
                        L.Plain(net, copyIndex);
                    ++k;
                }
                Tail(out, c, t, compat);
                break;
            }
            case 'X':
            case 0: {
                if (t == 0 && VRK511) {
                    // Power, return and the two gate bias nodes of a predecessor-mode block.
                    std::string pwr = Attr(c, ATTR_PWR), rtn = Attr(c, ATTR_RTN);
                    std::string gbp = Attr(c, ATTR_GATE_BP), gbn = Attr(c, ATTR_GATE_BN);
                    // Turns the gate attribute into a node name. The text GATE_BP means the power
                    // rail: with PWR set to VDD the result is VDD, and without that attribute it
                    // is the net at the pin named PWR. PASS_GATE_BP means the node the enclosing
                    // block received, which is an error when there is none. Any other text is kept
                    // as the node name. The BN case does the same with RTN.
                    auto resolve = [&](std::string& g, const char* own, const std::string& rail,
                                       const char* pin, const char* pass, const char* parent,
                                       const char* message) {
                        if (cieq(g.c_str(), own)) {
                            const char* net = NetConnectedtoPort(c, pin);
                            g = !rail.empty() ? rail : net ? net : "";
                        } else if (cieq(g.c_str(), pass)) {
                            if (!parent || !*parent) {
                                vMessageBox(message, n.c_str());
                                return false;
                            }
                            g = parent;
                        }
                        return true;
                    };
                    if (!resolve(gbp, "GATE_BP", pwr, "PWR", "PASS_GATE_BP", parentGateBP,
                                 "%s: Calling PASS_GATE_BP without GATE_BP defined") ||
                        !resolve(gbn, "GATE_BN", rtn, "RTN", "PASS_GATE_BN", parentGateBN,
                                 "%s: Calling PASS_GATE_BN without GATE_BN defined"))
                        return 3;
                    // Nodes are matched by position, so this order must stay the same as in the
                    // block header that WriteSpiceNetlist writes: power, return, then the two gate
                    // nodes, all ahead of the pins.
                    for (const std::string* v : {&pwr, &rtn, &gbp, &gbn})
                        if (!v->empty()) std::fprintf(out, " %s", NetGndNameFilter(sch, v->c_str()));
                }
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    const char* pinName = PinName(sym->pin[p]);
                    const bool P = IsBusName(pinName);
                    for (; k < sym->pin[p].spiceOrder; ++k) {
                        // Each missing order is filled with as many placeholders as the pin after
                        // the gap has bits. With a four-bit pin of order 3 after a pin of order 1,
                        // the one missing order takes four nodes.
                        const int times = P ? NexpandedBusBits(pinName) : 1;
                        for (int r = 0; r < times; ++r) L.Dummy(" MP_%02d");
                    }
                    ++k;
                    const char* net = c->net ? c->net[p] : nullptr;
                    const bool N = IsBusName(net);
                    if (P && N) {
                        Bits nb;
                        ExpandBusBits(sch, net, &nb.list, &nb.count);
                        const int m = NexpandedBusBits(pinName);
                        for (int j = 0; j < m; ++j) {
                            if (j < nb.count) {
                                // Each copy takes its own slice of the net and wraps round at the
                                // end. With a two-bit pin on a four-bit net, copy 1 gets entries 2
                                // and 3, and copy 2 starts again at entry 0. Pin bits beyond the
                                // width of the net get placeholders above.
                                const char* bit = nb.list[(copyIndex * m + j) % nb.count];
                                const char* best = BestConnectedNetName(sch, bit);
                                std::fprintf(out, " %s", best ? best : bit);
                            } else {
                                L.Dummy(" NC_%02d");
                            }
                        }
                    } else if (P) {
                        // Copied into a string because later filter calls may overwrite the static
                        // buffer behind the result.
                        const std::string filtered = NetGndNameFilter(sch, net);
                        if (net && InBusNetList(sch, net)) {
                            Bits pb;
                            ExpandBusBits(sch, pinName, &pb.list, &pb.count);
                            for (int j = 0; j < pb.count; ++j) {
                                // The pin's own bit suffix is put on the net name: pin bit A[2] on
                                // net DATA is written as DATA[2].
                                const char* br = std::strrchr(pb.list[j], '[');
                                std::string bit = std::string(net) + (br ? br : "");
                                std::fprintf(out, " %s", NetGndNameFilter(sch, bit.c_str()));
                            }
                        } else {
                            // One conductor feeds all bits of the pin. Without a net the filter is
                            // called afresh for each bit, so each gets its own unconnected name
                            // and the bits are not tied together.
                            const int m = NexpandedBusBits(pinName);
                            for (int j = 0; j < m; ++j)
                                std::fprintf(out, " %s", net ? filtered.c_str() : NetGndNameFilter(sch, nullptr));
                        }
                    } else if (N) {
                        // A bus on a single-conductor pin has a meaning only for an arrayed part,
                        // where each copy takes one bit.
                        if (!arrayed) {
                            vMessageBox("A bus, %s, is connected to single conductor pin %s(%s)", net,
                                        n.c_str(), pinName);
                            return 3;
                        }
                        Bits nb;
                        ExpandBusBits(sch, net, &nb.list, &nb.count);
                        if (copyIndex < nb.count)
                            std::fprintf(out, " %s", t == 0 ? NetGndNameFilter(sch, nb.list[copyIndex])
                                                           : nb.list[copyIndex]);
                        else
                            L.Dummy(" NC_%02d");
                    } else if (!net) {
                        L.Dummy(" NC_%02d");
                    } else if (t == 'X' && IsDatumGround(net)) {
                        std::fputs(LVS ? " GND" : " 0", out);
                    } else if (InBusNetList(sch, net)) {
                        vMessageBox("A bus, %s, is connected to single conductor pin %s(%s)", net,
                                    n.c_str(), pinName);
                        return 3;
                    } else {
                        std::fprintf(out, " %s", NetGndNameFilter(sch, net));
                    }
                }
                if (t == 'X' && compat) {
                    // These extra nodes must stay between the pins and the subcircuit name, since
                    // SPICE takes the names before it as nodes. The tub comes first, then the
                    // substrate, and an empty attribute adds no node.
                    for (int32_t id : {ATTR_XDEF_TUB, ATTR_XDEF_SUB}) {
                        const std::string v = Attr(c, id);
                        if (!v.empty()) std::fprintf(out, " %s", NetGndNameFilter(sch, v.c_str()));
                    }
                    const std::string model = Attr(c, ATTR_SPICEMODEL);
                    // The level text is joined to the name without a blank: model AMP with level 2
                    // calls AMP2. LVS mode leaves the level out.
                    const std::string level = LVS ? "" : Attr(c, ATTR_SIM_LEVEL);
                    std::fprintf(out, " %s%s", Present(model) ? model.c_str() : BaseSymbolName(c->symbolName),
                                 level.c_str());
                    // Remembers the symbol so that its definition file is copied into the netlist
                    // after the blocks. One copy is enough, as the others of an array share the
                    // symbol.
                    if (copyIndex == 0) AddUnique(incNetlists, nIncNetlists, c->symIdx);
                    AppendAttribute(out, c, ATTR_SPICELINE);
                    if (LVS) XLoc(out, c);
                } else if (t == 'X') {
                    // For these parts VALUE2 gives the name to call and SPICEMODEL the library,
                    // which is kept for the .lib lines at the end. Other library parts name their
                    // file in MODEL_FILE.
                    if (IsDynamicallyLinkedComponent(c)) {
                        std::fprintf(out, " %s", Attr(c, ATTR_VALUE2).c_str());
                        const std::string model = Attr(c, ATTR_SPICEMODEL);
                        if (!model.empty()) AddDynamicLib(model.c_str());
                    } else {
                        const std::string mf = Attr(c, ATTR_MODEL_FILE);
                        if (!mf.empty()) AddDynamicLib(mf.c_str());
                        AppendFive(out, c);
                    }
                } else {
                    // WriteSpiceNetlist may be walking this very list, so a block found inside a
                    // block gets its definition in a later round. As names are kept unique, each
                    // definition is written once, and a block that contains itself does not make
                    // the walk endless.
                    if (copyIndex == 0) AddUnique(blocks, nBlocks, c->symIdx);
                    if (VRK511) {
                        const std::string model = Attr(c, ATTR_SPICEMODEL);
                        std::fprintf(out, " %s", Present(model) ? model.c_str() : BaseSymbolName(sym->name));
                        AppendAttribute(out, c, ATTR_SPICELINE);
                        if (LVS) XLoc(out, c);
                        // Leaves the switch, so the params: list below belongs to the other mode
                        // only.
                        break;
                    }
                    std::fprintf(out, " %s", BaseSymbolName(sym->name));
                    // The keyword params: may stand only once and only before something, so the
                    // parts are joined first: a VALUE of R=1 and a SPICELINE of C=2 give params:
                    // R=1 C=2.
                    std::string params;
                    for (int32_t id : {ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2}) {
                        const std::string v = Attr(c, id);
                        if (!Present(v)) continue;
                        if (!params.empty()) params += ' ';
                        params += v;
                    }
                    if (!params.empty()) std::fprintf(out, " params: %s", params.c_str());
                }
                break;
            }
            default: {
                uint32_t k = 1;
                for (int p = 0; p < np; ++p) {
                    // The letter tells the two kinds of placeholder apart: p for an order no pin
                    // has, u for a pin without a net. Both draw on the same counter, so p001 is
                    // followed by u002.
                    for (; k < sym->pin[p].spiceOrder; ++k) L.Dummy(" p%03d");
                    ++k;
                    const char* net = c->net ? c->net[p] : nullptr;
                    if (!net)
                        L.Dummy(" u%03d");
                    else
                        L.Plain(net, copyIndex);
                }
                Tail(out, c, t, compat);
                break;
            }
            }
            std::fputc('\n', out);
        }
    }
    // For a sheet written as a subcircuit the permitted directives go here, ahead of the closing
    // line, so that its parameters and models stay with it. Texts of kind 0 are left out.
    if (!topLevel) {
        for (uint32_t i = 0; i < sch->nTexts; ++i) {
            const sText& tx = sch->text[i];
            if (!tx.kind || !tx.text || !*tx.text) continue;
            for (const char* line = tx.text; *line; line = NextLine(line)) {
                if (*line == '\n' || *line == '\r') continue;
                if (IncludedCmdAllLevels(line) && !(line[0] == '.' && line[1] == '.') &&
                    *line != '*' && *line != ',' && *line != ';')
                    PrintOneLine(out, line);
            }
        }
    }
    return 0;
}

// ---- The whole netlist ----------------------------------------------------------------------

char** FindAllAnalysisCmds(const sSchematic* sch) {
    // Gives null when there is no analysis line, else a null-ended array. The caller frees the
    // array but not its entries, which point into the sheet's own texts and last only as long as
    // those do.
    if (!sch) return nullptr;
    std::vector<char*> all;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.kind || !tx.text) continue;
        for (char* line = tx.text; *line; line = NextLine(line)) {
            if (*line == '\n' || *line == '\r') continue;
            if (AnalysisCommand(line)) all.push_back(line);
        }
    }
    if (all.empty()) return nullptr;
    // Lines of code 4 give way to any other analysis. When there is nothing else, the first of
    // them alone is kept, so the list is not empty once an analysis line was found.
    std::vector<char*> chosen;
    for (char* l : all)
        if (AnalysisCommand(l) != 4) chosen.push_back(l);
    if (chosen.empty()) chosen.push_back(all[0]);
    auto** list = static_cast<char**>(tmalloc((chosen.size() + 1) * sizeof(char*)));
    for (size_t i = 0; i < chosen.size(); ++i) list[i] = chosen[i];
    list[chosen.size()] = nullptr;
    return list;
}

void CheckIfPortIsUsed(const sSchematic* sch, bool* shorted, DString* messages,
                       const char* portName) {
    // A port counts as used when a component pin, a bit of a bus on a pin, or a wire carries its
    // name. A label by itself is not enough. Nets must have been named before this is called.
    if (!sch || !portName || !*portName) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        const sSymbol* sym = ComponentSymbol(&c);
        if (!sym || !c.net) continue;
        for (uint32_t p = 0; p < sym->nPins; ++p) {
            const char* net = c.net[p];
            if (!net) continue;
            if (cieq(net, portName)) return;
            if (IsBusName(net)) {
                Bits b;
                ExpandBusBits(sch, net, &b.list, &b.count);
                for (int k = 0; k < b.count; ++k)
                    if (cieq(b.list[k], portName)) return;
            }
        }
    }
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net && cieq(sch->wire[i].net, portName)) return;
    for (uint32_t f = 0; f < sch->nFlags; ++f) {
        if (!cieq(sch->flag[f].name, portName)) continue;
        // Any wire name found at the label's point differs from the port's, since a wire carrying
        // the port name would have returned above. The port is thus joined to another net whose
        // name won. Only the first label of that name is examined.
        const char* net = nullptr;
        for (uint32_t w = 0; w < sch->nWires; ++w) {
            const sWire& wire = sch->wire[w];
            for (const sPoint& p : wire.pnt)
                if (p.x == sch->flag[f].pnt.x && p.y == sch->flag[f].pnt.y) net = wire.net;
        }
        if (net) {
            *shorted = true;
            messages->Cat("\n   Port ");
            messages->Cat(portName);
            messages->Cat(" is shorted to ");
            messages->Cat(net);
            return;
        }
        break;
    }
    messages->Cat("\n   Unused port: ");
    messages->Cat(portName);
}

namespace {

void SetPorts(sSchematic* sch, const sSymbol* sym) {
    // Must run before the grand update of the sheet, as net naming prefers port names to others.
    // The old ports are released first, so a symbol without pins leaves the sheet with none.
    DestroyPorts(sch);
    if (!sym->nPins) return;
    sch->port = static_cast<sPort*>(tmalloc(sym->nPins * sizeof(sPort)));
    std::memset(sch->port, 0, sym->nPins * sizeof(sPort));
    for (uint32_t p = 0; p < sym->nPins; ++p) sch->port[p].pinName = copy(PinName(sym->pin[p]));
    sch->nPorts = sym->nPins;
}

void WriteDefaultLib(FILE* out, const char* file) {
    // An unset directory or an absent file is no error: the line is left out and the built-in
    // model lines stand alone.
    if (!m_CmpDir[0]) return;
    const std::string path = JoinPath(m_CmpDir, file, "");
    if (FileExists(path.c_str())) std::fprintf(out, ".lib %s\n", path.c_str());
}

// Exterior-substrate inductors of a K line, in subcircuit mode.
bool CouplesExterior(const sSchematic* sch, const char* line) {
    // The argument points into a longer text, so it is cut to one line first. The K name is
    // skipped, then fields are read while they begin with L. For K1 L1 L2 0.9 both L1 and L2 are
    // looked up, and 0.9 ends the list.
    std::string one(line);
    const size_t e = one.find_first_of("\r\n");
    if (e != std::string::npos) one.erase(e);
    const char* cursor = one.c_str();
    GetField(&cursor);
    for (;;) {
        const std::string f = GetField(&cursor);
        if (f.empty() || (f[0] != 'L' && f[0] != 'l')) return false;
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (cieq(GetComponentName(&sch->comp[i]), f.c_str()) &&
                cieq(GetComponentAttributeValue(&sch->comp[i], ATTR_DEFSUBSTRATE), "exterior"))
                return true;
    }
}

}  // namespace

int WriteSpiceNetlist(const char* refPath, FILE* out, sSchematic* sch) {
    // Gives 0 for a complete netlist, 1 when the sheet was written as a subcircuit by its own
    // .subckt directive, and 3 after an error. A caller must therefore not take every nonzero
    // result as a failure.
    if (!sch || !out) return 3;
    DestroyDynamicLinkLibs();
    ResetUnconnectedPinCounter();
    bool diodes = false, mosfets = false, bjts = false, jfets = false;
    int* blocks = nullptr;
    int nBlocks = 0;
    int* incs = nullptr;
    int nIncs = 0;
    // Frees the two index lists on every return path. It holds the addresses of the pointers, not
    // their values, because AddUnique may move the arrays after this point.
    struct Release {
        int** a;
        int** b;
        ~Release() {
            std::free(*a);
            std::free(*b);
        }
    } release{&blocks, &incs};

    std::string subcktName;
    const sText* subcktText = nullptr;
    bool hasEnd = false;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.kind || !tx.text) continue;
        if (ciprefix(".subckt", tx.text)) {
            // 7 is the length of .subckt, so the next field is the subcircuit's name. With several
            // such texts the last one counts.
            const char* cursor = tx.text + 7;
            subcktName = GetField(&cursor);
            subcktText = &tx;
        }
        // The end may be a later line of the same directive: a text that holds a whole
        // .subckt ... .ends block defines a subcircuit inside the sheet, not the sheet.
        for (const char* line = tx.text; *line; line = NextLine(line)) {
            while (*line == ' ' || *line == '\t') ++line;
            if (ciprefix(".ends", line)) hasEnd = true;
        }
    }
    // Clearing the name switches subcircuit mode off, and the text with the whole block is then
    // written with the other directives.
    if (hasEnd) subcktName.clear();
    const bool subcktMode = !subcktName.empty();

    if (!LVS) {
        if (sch->path)
            std::fprintf(out, "* %s\n", sch->path);
        else
            std::fputs("*\n", out);
    }
    if (subcktMode) std::fprintf(out, "%s\n", subcktText->text);

    int r = 0;
    if (!LVS) {
        // Names the nets, so it must come before any element line is written.
        VRKgrandUpdate(sch, false);
        r = NetlistComponents(refPath, out, sch, subcktMode, &diodes, &mosfets, &bjts, &jfets,
                              &blocks, &nBlocks, &incs, &nIncs, true, "", "");
    } else {
        // The top level of a layout netlist is a subcircuit of its own.
        std::string base = sch->path ? sch->path : "";
        // The extension is removed to look for a symbol file next to the sheet. If there is one,
        // its pins give the port list; otherwise the port-typed labels do.
        if (base.size() >= 4 && (cieq(base.c_str() + base.size() - 4, ".sch") ||
                                 cieq(base.c_str() + base.size() - 4, ".asc")))
            base.erase(base.size() - 4);
        const sSymbol* topSym = nullptr;
        if (sch->path && (FileExists((base + ".asy").c_str()) || FileExists((base + ".sym").c_str())))
            topSym = LookUpSymbol(base.c_str(), nullptr, nullptr);
        std::string name;
        std::string spiceLine2;
        if (topSym) {
            // Held by value, as with the blocks below, so that growth of the symbol table does not
            // pull it away while it is in use.
            const sSymbol symCopy = *topSym;
            name = BaseSymbolName(symCopy.name);
            SetPorts(sch, &symCopy);
            VRKgrandUpdate(sch, false);
            std::fprintf(out, ".SUBCKT %s", name.c_str());
            for (uint32_t p = 0; p < symCopy.nPins; ++p) {
                const char* pin = PinName(symCopy.pin[p]);
                if (IsBusName(pin)) {
                    Bits bits;
                    ExpandBusBits(nullptr, pin, &bits.list, &bits.count);
                    for (int k = 0; k < bits.count; ++k) std::fprintf(out, " %s", bits.list[k]);
                } else {
                    std::fprintf(out, " %s", pin);
                }
            }
            const char* s2 = GetAttributeStringByID(&symCopy, ATTR_SPICELINE2);
            spiceLine2 = s2 ? s2 : "";
        } else {
            name = sch->path ? BaseSchematicName(sch->path) : "IC";
            VRKgrandUpdate(sch, false);
            std::fprintf(out, ".SUBCKT %s", name.c_str());
            if (!sch->flag)
                vMessageBox("%s: No nets are flagged as Inputs or Outputs.", name.c_str());
            // Counts down without an unsigned wrap, since the test is made before the decrement.
            // Ports come out in reverse label order: labels IN then OUT give OUT IN.
            for (uint32_t i = sch->nFlags; i-- > 0;)
                if (sch->flag[i].port) std::fprintf(out, " %s", sch->flag[i].name);
        }
        // The text joins the header line, so leading blanks and continuation signs are dropped: "+
        // W=1" is written as " W=1".
        size_t b = 0;
        while (b < spiceLine2.size() && (spiceLine2[b] == ' ' || spiceLine2[b] == '+')) ++b;
        if (b < spiceLine2.size()) std::fprintf(out, " %s", spiceLine2.c_str() + b);
        std::fputc('\n', out);
        r = NetlistComponents(refPath, out, sch, false, &diodes, &mosfets, &bjts, &jfets, &blocks,
                              &nBlocks, &incs, &nIncs, false, "", "");
        if (!r) std::fprintf(out, ".ENDS %s\n", name.c_str());
    }
    if (r) return r;

    if (nBlocks) {
        std::fputs("\n* block symbol definitions\n", out);
        std::vector<std::string> missingSheets;
        // nBlocks and blocks are read anew on each round, as NetlistComponents below may append to
        // the list and move it. Caching the count or an element address here would lose nested
        // blocks or read freed memory.
        for (int b = 0; b < nBlocks; ++b) {
            const std::string name = BaseSymbolName(Symbol[blocks[b]].name);
            const char* found = HierarchicallyResolveSchematicPath(name.c_str(), refPath);
            if (!found || !*found) {
                // A missing sheet leaves a marker in the output and the walk goes on, so that one
                // message at the end can list all missing sheets. Names are listed once. With
                // netlistonly set the program ends at the first one.
                bool listed = false;
                for (const auto& m : missingSheets) listed |= cieq(m.c_str(), name.c_str());
                if (!listed) missingSheets.push_back(name);
                std::fprintf(out, "\n>>> ERROR: Couldn't find schematic for symbol: %s\n\n", name.c_str());
                std::fflush(out);
                if (netlistonly) std::exit(-1);
                continue;
            }
            const std::string path = found;
            bool missing = false;
            sSchematic* sub = path.size() >= 4 && cieq(path.c_str() + path.size() - 4, ".sch")
                                  ? LoadBinaryVRKschematic(refPath, path.c_str(), &missing, false)
                                  : LoadSchematic(refPath, path.c_str(), &missing, false);
            if (!sub) return 3;
            const sSymbol blockSym = Symbol[blocks[b]];  // the table may grow while loading
            SetPorts(sub, &blockSym);
            VRKgrandUpdate(sub, false);
            std::fprintf(out, LVS ? ".SUBCKT %s" : ".subckt %s", name.c_str());
            std::string gateBP, gateBN;
            if (VRK511) {
                auto stripped = [&](int32_t id) {
                    const char* v = GetAttributeStringByID(&blockSym, id);
                    const std::string r2 = DollarBraceStrip(v ? v : "");
                    return r2;
                };
                // Power and return appear under the fixed names PWR and RTN, while each gate node
                // appears under its stripped attribute text. The gate names are also passed on to
                // NetlistComponents, where PASS_GATE_BP and PASS_GATE_BN in the parts of this
                // sheet resolve to them.
                if (!stripped(ATTR_PWR).empty()) std::fputs(" PWR", out);
                if (!stripped(ATTR_RTN).empty()) std::fputs(" RTN", out);
                gateBP = stripped(ATTR_GATE_BP);
                gateBN = stripped(ATTR_GATE_BN);
                if (!gateBP.empty()) std::fprintf(out, " %s", gateBP.c_str());
                if (!gateBN.empty()) std::fprintf(out, " %s", gateBN.c_str());
            }
            DString messages;
            bool shorted = false;
            for (uint32_t p = 0; p < blockSym.nPins; ++p) {
                const char* pin = PinName(blockSym.pin[p]);
                if (IsBusName(pin)) {
                    Bits bits;
                    ExpandBusBits(sch, pin, &bits.list, &bits.count);
                    for (int k = 0; k < bits.count; ++k) std::fprintf(out, " %s", bits.list[k]);
                } else {
                    // Only single-conductor pins are checked; the bits of a bus pin are listed
                    // without a test. The findings are gathered and shown after the definition is
                    // complete.
                    CheckIfPortIsUsed(sub, &shorted, &messages, pin);
                    std::fprintf(out, " %s", pin);
                }
            }
            {
                const char* v = GetAttributeStringByID(&blockSym, ATTR_SPICELINE2);
                std::string s2 = v ? v : "";
                if (LVS) {
                    size_t b = 0;
                    while (b < s2.size() && (s2[b] == ' ' || s2[b] == '+')) ++b;
                    if (b < s2.size()) std::fprintf(out, " %s", s2.c_str() + b);
                } else if (VRK511 && !s2.empty()) {
                    // Here the symbol's text supplies the subcircuit's default parameters; the
                    // layout form above puts the same text on the header without the keyword.
                    std::fprintf(out, " params: %s", s2.c_str());
                }
            }
            std::fputc('\n', out);
            r = NetlistComponents(refPath, out, sub, false, &diodes, &mosfets, &bjts, &jfets,
                                  &blocks, &nBlocks, &incs, &nIncs, false, gateBP.c_str(),
                                  gateBN.c_str());
            // Released before the result is tested, so an error return does not leak the sheet.
            DestroySchematic(sub, true);
            if (r) return r;
            std::fprintf(out, LVS ? ".ENDS %s\n\n" : ".ends %s\n\n", name.c_str());
            if (messages.m_len) {
                // An unused port only brings a warning and the run goes on. A port joined to
                // another net stops it, since two nodes of the subcircuit would then be one net.
                if (shorted) {
                    vMessageBox("Netlist Error(s) in block \"%s\":\n%s", name.c_str(), messages.str());
                    return 3;
                }
                vMessageBox("Netlist Warning(s) in block \"%s\":\n%s", name.c_str(), messages.str());
            }
        }
        if (!missingSheets.empty()) {
            std::string text = "Missing schematic(s) of the hierarchy:";
            for (const auto& m : missingSheets) text += "\r\n     " + m;
            vMessageBox1(text.c_str());
            return 3;
        }
    }

    if (nIncs) {
        std::fputs("\n* subcircuit definitions\n", out);
        std::vector<std::string> missingFiles;
        for (int i = 0; i < nIncs; ++i) {
            const std::string base = BaseSymbolName(Symbol[incs[i]].name);
            // The suffix depends on the kind of netlist: for a symbol amp the file is amp.p for
            // simulation, amp.l for LVS, and with ASSURA amp.a, falling back to amp.l when that is
            // not found.
            std::string file = base + (LVS ? (ASSURA ? ".a" : ".l") : ".p");
            const char* found = HierarchicallyResolveKXRsimNetlistPath(file.c_str(), refPath);
            if ((!found || !*found) && LVS && ASSURA) {
                file = base + ".l";
                found = HierarchicallyResolveKXRsimNetlistPath(file.c_str(), refPath);
            }
            // Unlike a missing sheet, a missing definition file does not stop the run: a comment
            // line marks the place and the remaining files are still copied.
            if (!found || !*found) {
                missingFiles.push_back(file);
                std::fprintf(out, "* ERROR:  Couldn't find subcircuit definition file, %s, for symbol: %s\n",
                             file.c_str(), base.c_str());
                std::fflush(out);
                continue;
            }
            const std::string path = found;
            FILE* in = std::fopen(path.c_str(), "r");
            if (!in) continue;
            std::fprintf(out, "\n* %s\n", path.c_str());
            while (char* line = ReadLine(in)) {
                std::string l(line);
                // Tabs become blanks first, so that the search below has only one separator to
                // look for.
                std::replace(l.begin(), l.end(), '\t', ' ');
                // Drops the $G_ mark from names that follow a blank: " $G_VDD" becomes " VDD". LVS
                // netlists keep it. Afterwards each line is trimmed at both ends, and lines left
                // empty are not written.
                if (!LVS)
                    for (size_t at = 0; (at = l.find(' ', at)) != std::string::npos; ++at)
                        if (ciprefix("$G_", l.c_str() + at + 1)) l.erase(at + 1, 3);
                while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r' || l.back() == '\n'))
                    l.pop_back();
                size_t b = 0;
                while (b < l.size() && (l[b] == ' ' || l[b] == '\t')) ++b;
                if (b < l.size()) std::fprintf(out, "%s\n", l.c_str() + b);
            }
            std::fclose(in);
        }
        if (!missingFiles.empty()) std::fputc('\n', out);
        ReadLine(nullptr);
    }
    // Default models go only into a netlist that stands on its own. The bare type models let a
    // part that still carries a plain type name, such as D or NPN, find a model. The flags cover
    // the sub-sheets as well as this one.
    if (!subcktMode) {
        if (diodes) {
            std::fputs(".model D D\n", out);
            WriteDefaultLib(out, "standard.dio");
        }
        if (bjts) {
            std::fputs(".model NPN NPN\n.model PNP PNP\n", out);
            WriteDefaultLib(out, "standard.bjt");
        }
        if (jfets) {
            std::fputs(".model NJF NJF\n.model PJF PJF\n", out);
            WriteDefaultLib(out, "standard.jft");
        }
        if (mosfets) {
            std::fputs(".model NMOS NMOS\n.model PMOS PMOS\n", out);
            WriteDefaultLib(out, "standard.mos");
        }
    }

    char** analyses = FindAllAnalysisCmds(sch);
    const char* chosen = analyses ? analyses[0] : nullptr;
    // Frees the array only; chosen still points into the sheet's text and stays valid.
    std::free(analyses);
    bool opWritten = false;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& tx = sch->text[i];
        if (!tx.text) continue;
        if (!tx.kind) {
            // The line ends are escaped so that a note of several lines stays behind its one star.
            // A bare second line would be read as an element.
            if (!subcktMode) std::fprintf(out, "* %s\n", escapeNewLines(tx.text));
            continue;
        }
        if (subcktMode && &tx == subcktText) continue;  // already written after the header
        const char* body = tx.netText && *tx.netText ? tx.netText : tx.text;
        for (const char* line = body; *line; line = NextLine(line)) {
            if (*line == '\n' || *line == '\r') continue;
            const int code = AnalysisCommand(line);
            // Of the analyses only the chosen line passes, plus at most one line of code 4 beside
            // it. Other lines of a nonzero code are dropped, so the simulator is not given several
            // competing analyses.
            if (chosen && code) {
                if (line == chosen) {
                    if (code == 4) opWritten = true;
                } else {
                    if (code != 4 || opWritten) continue;
                    opWritten = true;
                }
            }
            // The inductors with an exterior substrate were left out of the element lines in this
            // mode, so a coupling that names one would refer to a part that does not exist.
            if (subcktMode && (*line == 'K' || *line == 'k') && CouplesExterior(sch, line)) continue;
            PrintOneLine(out, line);
        }
    }
    escapeNewLines(nullptr);
    // Has to follow all element lines, since those are what fill the library list.
    NetlistDynamicLinkLibs(out);
    DestroyDynamicLinkLibs();
    if (subcktMode) {
        std::fprintf(out, ".ends %s\n", subcktName.c_str());
        return 1;
    }
    if (!LVS) std::fputs(".backanno\n.end\n", out);
    return 0;
}
