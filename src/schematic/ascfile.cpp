/*
 * Turns the text of a schematic sheet into an sSchematic and back. The reader goes through the
 * file twice, first to count elements and size the arrays, then to fill them. After that, ports
 * and flags are settled, old units converted and symbols loaded, and then the text windows,
 * junctions, boxes and net names are worked out. WINDOW and SYMATTR lines apply to the latest
 * SYMBOL line, so line order matters there. The writer stores a component's windows and attributes
 * where they differ from the symbol's.
 */
#include "schematic/ascfile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/binsch.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/parse.h"
#include "schematic/shapes.h"
#include "schematic/symlib.h"

// ---- Lines and escapes ----------------------------------------------------------------------

namespace {
// One buffer per escape function, kept between calls, so a returned pointer holds good until the
// same function runs again. A caller that needs two results at once has to copy the first.
DString g_escapeSpaces, g_escapeNewLines;
}

const char* escapeSpaces(const char* text) {
    if (!text) {
        g_escapeSpaces.Set(static_cast<const char*>(nullptr));
        return nullptr;
    }
    if (!std::strpbrk(text, " \\")) return text;
    g_escapeSpaces.Set("");
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\\') g_escapeSpaces.Cat('\\');
        g_escapeSpaces.Cat(*p);
    }
    return g_escapeSpaces.str();
}

// Folds a text onto one line, since a TEXT element ends at the line end. Backslashes are doubled
// so that processEscapes can tell a typed backslash followed by n from a coded line break.
const char* escapeNewLines(const char* text) {
    if (!text) {
        g_escapeNewLines.Set(static_cast<const char*>(nullptr));
        return nullptr;
    }
    if (!std::strpbrk(text, "\r\n\\")) return text;
    g_escapeNewLines.Set("");
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            g_escapeNewLines.Cat("\\\\");
        } else if (*p == '\r' || *p == '\n') {
            if (p[1] == '\r' || p[1] == '\n') ++p;
            g_escapeNewLines.Cat("\\n");
        } else {
            g_escapeNewLines.Cat(*p);
        }
    }
    return g_escapeNewLines.str();
}

char* processEscapes(const char* text) {
    if (!text) return nullptr;
    DString out;
    out.Set("");
    for (const char* p = text; *p; ++p) {
        // Both characters of a doubled backslash are consumed here. For \\n this gives a backslash
        // and a plain n; consuming one character would leave \n to be read as a line break.
        if (p[0] == '\\' && p[1] == '\\') {
            out.Cat('\\');
            ++p;
        } else if (p[0] == '\\' && p[1] == 'n') {
            out.Cat("\r\n");
            ++p;
        } else {
            out.Cat(*p);
        }
    }
    return out.TakeRAM();
}

// Checks three words by their first letters, without case: K1 L1 L2 0.9 passes, while K1 L1 fails
// for want of a third word. ReadSchematic uses this for texts that carry no ! or ; marker.
bool CouldBeKcard(const char* text) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p != 'K' && *p != 'k') return false;
    while (*p && !IsBlankOrWhite(*p)) ++p;
    while (IsBlankOrWhite(*p)) ++p;
    if (*p != 'L' && *p != 'l') return false;
    while (*p && !IsBlankOrWhite(*p)) ++p;
    if (!IsBlankOrWhite(*p)) return false;
    while (IsBlankOrWhite(*p)) ++p;
    return *p == 'L' || *p == 'l';
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// The position in this table is the index into counts in ReadSchematic, where the array sizes are
// picked by number. Reordering or inserting an entry means changing those numbers and the bound 11
// as well.
const char* const kCountedKeywords[] = {"WIRE ", "SYMBOL ", "FLAG ",      "DATAFLAG ",
                                        "TEXT ", "LINE ",   "RECTANGLE ", "CIRCLE ",
                                        "ARC ",  "IOPIN ",  "BUSTAP "};

struct IoPin {
    uint32_t direction;
    sPoint pnt;
};

// Rounds to the nearest multiple of 8, halves going away from zero: 11 gives 8, 12 gives 16 and
// -12 gives -16. In C++ the remainder takes the sign of v, so negative values need a branch of
// their own.
int32_t SnapTo8(int32_t v) {
    const int32_t r = v % 8;
    if (r == 0) return v;
    if (v > 0) return r >= 4 ? v - r + 8 : v - r;
    return -r >= 4 ? v - r - 8 : v - r;
}

}  // namespace

// Both passes rewind the file, so it must be seekable; it stays open and belongs to the caller. A
// known keyword with bad values does not stop the read, while an unknown line destroys the partly
// filled sheet.
sSchematic* ReadSchematic(FILE* file, const char* dir, bool* missing, bool flag) {
    if (!file) return nullptr;
    std::rewind(file);
    uint32_t counts[11] = {};
    while (const char* line = ReadLine(file))
        for (int k = 0; k < 11; ++k)
            if (ciprefix(kCountedKeywords[k], line)) ++counts[k];
    std::rewind(file);

    // The code further down tests fields that a failed line never set, such as a flag's name, so
    // it depends on tmalloc returning cleared memory.
    auto* sch = static_cast<sSchematic*>(tmalloc(sizeof(sSchematic)));
    auto alloc = [](auto*& arr, uint32_t n) {
        using T = std::remove_reference_t<decltype(*arr)>;
        arr = static_cast<T*>(tmalloc(size_t(n) * sizeof(T)));
    };
    // Index 9, the IOPIN count, is passed over because those lines go into a vector that grows as
    // needed.
    const uint32_t nWires = counts[0], nComps = counts[1], nFlags = counts[2],
                   nDataFlags = counts[3], nTexts = counts[4], nLines = counts[5],
                   nRects = counts[6], nCircles = counts[7], nArcs = counts[8],
                   nTaps = counts[10];
    sch->nWires = nWires;
    alloc(sch->wire, nWires);
    sch->nComps = nComps;
    alloc(sch->comp, nComps);
    sch->nFlags = nFlags;
    alloc(sch->flag, nFlags);
    sch->nDataFlags = nDataFlags;
    alloc(sch->dataFlag, nDataFlags);
    sch->nTexts = nTexts;
    alloc(sch->text, nTexts);
    sch->nLines = nLines;
    alloc(sch->line, nLines);
    sch->nRects = nRects;
    alloc(sch->rect, nRects);
    sch->nCircles = nCircles;
    alloc(sch->circle, nCircles);
    sch->nArcs = nArcs;
    alloc(sch->arc, nArcs);
    sch->nTaps = nTaps;
    alloc(sch->tap, nTaps);
    std::vector<IoPin> ioPins;
    std::unordered_map<std::string, bool> inLibrary;  // names with a directory part

    uint32_t slotWire = 0, filledWire = 0, slotComp = 0, slotFlag = 0, filledFlag = 0,
             slotData = 0, slotText = 0, filledText = 0, slotLine = 0, filledLine = 0,
             slotRect = 0, filledRect = 0, slotCircle = 0, filledCircle = 0, slotArc = 0,
             filledArc = 0, slotTap = 0;
    // The component that WINDOW and SYMATTR lines apply to. It stays valid during the read because
    // comp is not reallocated, and it is null before the first SYMBOL line and after a dropped
    // one.
    sComp* last = nullptr;

    while (const char* line = ReadLine(file)) {
        if (ciprefix("WIRE ", line)) {
            // Keeps the second pass within the array sized by the first. The other counted kinds
            // that fill arrays have the same guard.
            if (slotWire >= nWires) continue;
            // The slot is taken before the numbers are parsed, so a bad line leaves an unfilled
            // entry behind. filledWire then falls short of nWires, which brings up the message
            // after the loop.
            sWire& w = sch->wire[slotWire++];
            const char* p = line + 5;
            int32_t v[4];
            if (ReadInt(p, v[0]) && ReadInt(p, v[1]) && ReadInt(p, v[2]) && ReadInt(p, v[3])) {
                w.pnt[0] = {v[0], v[1]};
                w.pnt[1] = {v[2], v[3]};
                ++filledWire;
            }
        } else if (ciprefix("BUSTAP ", line)) {
            if (slotTap >= nTaps) continue;
            sTap& t = sch->tap[slotTap++];
            const char* p = line + 7;
            int32_t v[4];
            if (ReadInt(p, v[0]) && ReadInt(p, v[1]) && ReadInt(p, v[2]) && ReadInt(p, v[3])) {
                t.pnt[0] = {v[0], v[1]};
                t.pnt[1] = {v[2], v[3]};
            }
        } else if (ciprefix("SYMATTR ", line)) {
            if (!last) continue;
            const char* p = line + 8;
            char name[128];
            if (!ReadWord(p, name, sizeof name)) continue;
            while (IsBlankOrWhite(*p)) ++p;
            // In this mode an empty pair of parentheses sets the attribute to an empty string. The
            // test has to come before BogusValue, which rejects () and would drop the line.
            if (VRK511 && EmptyPlaceHolder(p)) {
                const int32_t id = AttributeIDbyName(name);
                if (id < 0) vMessageBox("Unknown Symbol Attribute:  %s", name);
                else SetComponentAttribute(last, id, "");
                continue;
            }
            if (BogusValue(p)) continue;
            const int32_t id = AttributeIDbyName(name);
            if (id < 0) continue;
            std::string value = p;
            while (!value.empty() && IsBlankOrWhite(value.back())) value.pop_back();
            // A pair of quotes is how WriteSchematic stores an attribute that is empty on the
            // component while its symbol has a value. Turning it back into an empty string carries
            // that override through a save and reload.
            if (value == "\"\"") value.clear();
            SetComponentAttribute(last, id, value.c_str());
        } else if (ciprefix("SYMBOL ", line)) {
            if (slotComp >= sch->nComps) continue;
            sComp& c = sch->comp[slotComp];
            const char* p = line + 7;
            ReadEscapedName(p, c.symbolName, sizeof c.symbolName);
            // A name with a directory part is kept whole if its .asy file exists under
            // VRKsymbolPath; otherwise it is cut down to the part after the last separator. The
            // answer is remembered per name, so a symbol used many times is looked up on disk
            // once.
            if (!VRK511 && LastSwitchChar(c.symbolName)) {
                auto known = inLibrary.find(c.symbolName);
                if (known == inLibrary.end())
                    known = inLibrary
                                .emplace(c.symbolName,
                                         VRKsymbolPath[0] &&
                                             FileExists(JoinPath(VRKsymbolPath, c.symbolName,
                                                                 ".asy").c_str()))
                                .first;
                if (!known->second) {
                    const char* sep = LastSwitchChar(c.symbolName);
                    std::memmove(c.symbolName, sep + 1, std::strlen(sep + 1) + 1);
                }
            }
            if (!c.symbolName[0]) {
                // A component without a name is dropped.
                std::memset(&c, 0, sizeof c);
                // The slot is cleared but not advanced, so the next SYMBOL line reuses it and the
                // lowered count matches the entries in use at the end. With last null, the WINDOW
                // and SYMATTR lines of the dropped component are ignored.
                --sch->nComps;
                last = nullptr;
                continue;
            }
            ++slotComp;
            last = &c;
            // -1 means no symbol is attached yet; WriteSchematic skips components still in that
            // state.
            c.symIdx = -1;
            int32_t x, y;
            char orientation[17];
            if (ReadInt(p, x) && ReadInt(p, y) && ReadWord(p, orientation, sizeof orientation)) {
                c.uflags = 0;
                SetUptranslationMatrix(&c, x, y, orientation);
                c.boundBox[0] = {kEmptyBoxMin, kEmptyBoxMin};
                c.boundBox[1] = {-kEmptyBoxMin, -kEmptyBoxMin};
            }
        } else if (ciprefix("FLAG ", line)) {
            if (slotFlag >= nFlags) continue;
            sFlag& f = sch->flag[slotFlag++];
            const char* p = line + 5;
            int32_t x, y;
            if (!ReadInt(p, x) || !ReadInt(p, y)) continue;
            while (IsBlankOrWhite(*p)) ++p;
            const char* end = p;
            while (*end && !IsBlankOrWhite(*end)) ++end;
            // A flag without a name is not counted as filled. It gets an empty name after the
            // loop, and the Name syntax message appears.
            if (end == p) continue;
            SetFlagName(nullptr, &f, std::string(p, end).c_str());
            f.pnt = {x, y};
            ++filledFlag;
        } else if (ciprefix("DATAFLAG ", line)) {
            if (slotData >= nDataFlags) continue;
            sDataFlag& d = sch->dataFlag[slotData++];
            const char* p = line + 9;
            int32_t x, y;
            if (!ReadInt(p, x) || !ReadInt(p, y)) continue;
            d.pnt = {x, y};
            const char* open = std::strchr(p, '"');
            if (open) {
                const char* close = std::strchr(open + 1, '"');
                // Without a closing quote the rest of the line is taken. An empty expression is
                // stored as null, which WriteSchematic prints as an empty pair of quotes.
                const std::string expr =
                    close ? std::string(open + 1, close) : std::string(open + 1);
                d.expression = expr.empty() ? nullptr : copy(expr.c_str());
            }
        } else if (ciprefix("IOPIN ", line)) {
            const char* p = line + 6;
            int32_t x, y;
            char word[9];
            if (!ReadInt(p, x) || !ReadInt(p, y)) continue;
            if (!ReadWord(p, word, sizeof word)) word[0] = 0;
            // Anything other than In or Out, a missing word included, counts as 3. The numbers
            // index kPort in WriteSchematic, where 3 is BiDir.
            const uint32_t dir = cieq(word, "In") ? 1 : cieq(word, "Out") ? 2 : 3;
            ioPins.push_back({dir, {x, y}});
        } else if (ciprefix("WINDOW ", line)) {
            if (!last) continue;
            const char* p = line + 7;
            int32_t n, x, y, size;
            char just[32];
            if (ReadInt(p, n) && ReadInt(p, x) && ReadInt(p, y) &&
                ReadWord(p, just, sizeof just) && ReadInt(p, size))
                SetComponentWindow(last, n, x, y, justifyCode(just), size);
        } else if (ciprefix("TEXT ", line)) {
            if (slotText >= nTexts) continue;
            sText& t = sch->text[slotText++];
            const char* p = line + 5;
            const std::string xs = GetField(&p);
            const std::string ys = GetField(&p);
            int32_t x, y;
            if (!ParseInt(xs.c_str(), x) || !ParseInt(ys.c_str(), y)) continue;
            const std::string just = GetField(&p);
            const std::string sizeWord = GetField(&p);
            int32_t size = 0;
            // Zero and unreadable sizes become 2 before the limits apply, so 0 gives 2, -3 gives 0
            // and 9 gives 7. With the limits first, -3 would end as 2.
            if (!ParseInt(sizeWord.c_str(), size) || size == 0) size = 2;
            if (size < 0) size = 0;
            if (size > 7) size = 7;
            std::string rest = p;
            TrimBlanks(rest);
            t.pnt = {SnapTo8(x), SnapTo8(y)};
            t.justify = justifyCode(just.c_str());
            t.size = size;
            if (!rest.empty() && rest[0] == '!') {
                t.kind = 1;
                rest.erase(0, 1);
            } else if (!rest.empty() && rest[0] == ';') {
                t.kind = 0;
                rest.erase(0, 1);
            } else {
                // Unmarked text is classed by its content: .tran 1m or K1 L1 L2 1 gets kind 1,
                // other text kind 0.
                t.kind = (!rest.empty() && rest[0] == '.') || CouldBeKcard(rest.c_str()) ? 1 : 0;
            }
            t.text = processEscapes(rest.c_str());
            ++filledText;
        } else if (ciprefix("Version 3", line) || ciprefix("Version 4", line)) {
            sch->version = line[8] - '0';
        } else if (ciprefix("SHEET ", line)) {
            const char* p = line + 6;
            int32_t n, w, h;
            if (ReadInt(p, n) && ReadInt(p, w) && ReadInt(p, h)) sch->sheet = {w, h};
        } else if (ciprefix("LINE ", line)) {
            if (slotLine >= nLines) continue;
            sLine& l = sch->line[slotLine++];
            if (ReadShape<2>(line + 5, l.pnt, &l.style)) ++filledLine;
        } else if (ciprefix("RECTANGLE ", line)) {
            if (slotRect >= nRects) continue;
            sRect& r = sch->rect[slotRect++];
            if (ReadShape<2>(line + 10, r.pnt, &r.style)) ++filledRect;
        } else if (ciprefix("CIRCLE ", line)) {
            if (slotCircle >= nCircles) continue;
            sCircle& c = sch->circle[slotCircle++];
            if (ReadShape<2>(line + 7, c.pnt, &c.style)) ++filledCircle;
        } else if (ciprefix("ARC ", line)) {
            if (slotArc >= nArcs) continue;
            sArc& a = sch->arc[slotArc++];
            if (ReadShape<4>(line + 4, a.pnt, &a.style)) ++filledArc;
        } else if (ciprefix("PINATTR ", line) || ciprefix("TABLE ", line) ||
                   ciprefix("TABLEATTR ", line) || ciprefix("TABLEDATA ", line) ||
                   ciprefix("NETATTR ", line) || ciprefix("ATTRFLAG ", line)) {
            // Accepted and ignored.
        } else {
            const std::string shown = PrintableText(std::string(line).substr(0, 128));
            vMessageBox("Aborting:\n\n  Unknown schematic syntax:\n\n  %s", shown.c_str());
            ReadLine(nullptr);
            DestroySchematic(sch, true);
            return nullptr;
        }
    }

    if (filledLine < nLines) vMessageBox1("Problem in schematic:  Line syntax");
    if (filledRect < nRects) vMessageBox1("Problem in schematic:  Rectangle syntax");
    if (filledCircle < nCircles) vMessageBox1("Problem in schematic:  Circle syntax");
    if (filledArc < nArcs) vMessageBox1("Problem in schematic:  Arc syntax");
    if (filledWire < nWires) vMessageBox1("Problem in schematic:  Wire syntax");
    if (filledFlag < nFlags) vMessageBox1("Problem in schematic:  Name syntax");
    // Later steps compare and print flag names as strings, so a slot whose line failed gets an
    // empty name instead of null.
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (!sch->flag[i].name) SetFlagName(nullptr, &sch->flag[i], "");
    if (filledText < nTexts) vMessageBox1("Problem in schematic:  Text syntax");

    // Matches ports to flags by exact coordinates. This has to run before the version conversion,
    // which scales the flags but not this list: a pin at 10,20 would then be compared with a flag
    // at 40,80. With several flags on one point, the first takes the port.
    for (const IoPin& io : ioPins) {
        bool found = false;
        for (uint32_t i = 0; i < sch->nFlags && !found; ++i)
            if (sch->flag[i].pnt.x == io.pnt.x && sch->flag[i].pnt.y == io.pnt.y) {
                sch->flag[i].port = io.direction;
                found = true;
            }
        if (!found) vMessageBox1("Trouble finding flags associated with iopins!");
    }
    // A flag called GND, in any case, becomes node 0, the SPICE ground. A flag with a port keeps
    // its name, so the ports must be set before this loop.
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (!sch->flag[i].port && cieq(sch->flag[i].name, "GND"))
            SetFlagName(nullptr, &sch->flag[i], "0");

    // Saved because the conversion sets sch->version to 4, while the attribute arrangement below
    // is meant for sheets that came in as version 3.
    const int32_t versionRead = sch->version;
    // Runs before symbol windows are inherited. ReadSymbol leaves symbols in version 4 units, so
    // windows copied from them earlier would be scaled a second time here.
    ConvertVersion3SchematicTo4(sch, false);
    const bool someMissing = LoadSymbols(sch, dir, missing) != 0;
    // Must follow LoadSymbols: a component without its symbol has its inherited windows turned
    // invisible.
    InheritTextWindows(sch);
    if (versionRead == 3) AutoArrangeAllComponentAttributes(sch);
    FindAllJunctions(sch);
    MarkUnconnedNetLabels(sch);
    CalcSchematicBoundingBoxes(sch);
    FindWireNetNames(sch);
    FindPinNetNames(sch);
    if (!someMissing) ShortJumpers(sch, flag);
    ReadLine(nullptr);
    // Also clears away the entries left by malformed TEXT lines, whose string is still null.
    RemoveEmptyTextStrings(sch);
    return sch;
}

// Adds opening, closing and the sheet's path to ReadSchematic. missing may be null here; it is
// reset before the read, so a value set while symbols are loaded survives.
sSchematic* LoadSchematic(const char* dir, const char* path, bool* missing, bool flag) {
    // Only a regular file is a sheet: a directory opens but reads as nothing.
    FILE* f = path && FileExists(path) ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        vMessageBox("Schematic not found: \"%s\"", path ? path : "");
        if (missing) *missing = true;
        return nullptr;
    }
    if (missing) *missing = false;
    sSchematic* sch = ReadSchematic(f, dir, missing, flag);
    if (sch) {
        std::free(sch->path);
        sch->path = copy(path);
    }
    std::fclose(f);
    return sch;
}

// Unlike LoadSchematic, this leaves opening the file and setting missing to the binary reader. A
// null path returns without touching missing.
sSchematic* LoadBinaryVRKschematic(const char* dir, const char* path, bool* missing, bool flag) {
    if (!path) return nullptr;
    sSchematic* sch = ReadBinaryVRKschematic(dir, path, missing, flag);
    if (sch) {
        std::free(sch->path);
        sch->path = copy(path);
    }
    return sch;
}

void InheritTextWindows(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        const sSymbol* sym = ComponentSymbol(&c);
        for (int32_t a = 0; a < c.nAttributes; ++a) {
            sAttribute& at = c.attribute[a];
            // Windows with a justification of their own, hidden ones included, stay as they are,
            // so a second call changes nothing.
            if (at.window.justify != kJustifyInherit) continue;
            if (!sym) continue;
            const sAttribute* s = GetAttributeByID(sym, at.id);
            if (s) {
                at.window.pnt = s->window.pnt;
                at.window.justify = s->window.justify;
            } else {
                at.window.justify = kJustifyInvisible;
            }
        }
        // What is still marked (no symbol, or a symbol attribute without a window of its own)
        // is invisible.
        for (int32_t a = 0; a < c.nAttributes; ++a)
            if (c.attribute[a].window.justify == kJustifyInherit)
                c.attribute[a].window.justify = kJustifyInvisible;
    }
}

// Compacts the array in place and keeps the order. Survivors are copied down as whole structs, so
// their string pointers move with them: A, empty, B becomes A, B with nTexts 2.
void RemoveEmptyTextStrings(sSchematic* sch) {
    if (!sch) return;
    uint32_t out = 0;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        sText& t = sch->text[i];
        if (!t.text || !*t.text) {
            std::free(t.text);
            std::free(t.netText);
            continue;
        }
        sch->text[out++] = t;
    }
    // Slots past out may still hold pointers that now belong to earlier entries, so the shorter
    // count must be stored before anything walks the array to free it.
    sch->nTexts = out;
    if (!out) {
        std::free(sch->text);
        sch->text = nullptr;
    }
}

void ConvertVersion3SchematicTo4(sSchematic* sch, bool keepTextJustification) {
    if (!sch || sch->version != 3) return;
    auto x4 = [](sPoint& p) {
        p.x *= 4;
        p.y *= 4;
    };
    x4(sch->boundBox[0]);
    x4(sch->boundBox[1]);
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        // Elements 4 and 5 of rotation are the component's position, the two numbers
        // WriteSchematic puts after the name. The other elements are not lengths and stay
        // unscaled.
        c.rotation[4] *= 4;
        c.rotation[5] *= 4;
        x4(c.boundBox[0]);
        x4(c.boundBox[1]);
        for (int32_t a = 0; a < c.nAttributes; ++a) x4(c.attribute[a].window.pnt);
    }
    for (uint32_t i = 0; i < sch->nLines; ++i) for (sPoint& p : sch->line[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nRects; ++i) for (sPoint& p : sch->rect[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nCircles; ++i) for (sPoint& p : sch->circle[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nArcs; ++i) for (sPoint& p : sch->arc[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nWires; ++i) for (sPoint& p : sch->wire[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nFlags; ++i) x4(sch->flag[i].pnt);
    for (uint32_t i = 0; i < sch->nJuncts; ++i) x4(sch->junct[i].pnt);
    for (uint32_t i = 0; i < sch->nTaps; ++i) for (sPoint& p : sch->tap[i].pnt) x4(p);
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        sText& t = sch->text[i];
        if (!keepTextJustification) {
            t.justify = 1;
            // Added in version 3 units, before the scaling: y 10 becomes 16 and then 64, so the
            // shift amounts to 24 in version 4 units.
            t.pnt.y += 6;
        }
        x4(t.pnt);
    }
    sch->version = 4;
}

// ---- Writing --------------------------------------------------------------------------------

void WriteSchematic(FILE* file, const sSchematic* sch) {
    if (!file || !sch) return;
    // Version 4 is written whatever sch->version holds, so a version 3 sheet has to be converted
    // before it gets here.
    std::fprintf(file, "Version 4\nSHEET 1 %d %d\n", sch->sheet.x, sch->sheet.y);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        const sWire& w = sch->wire[i];
        std::fprintf(file, "WIRE %d %d %d %d\n", w.pnt[0].x, w.pnt[0].y, w.pnt[1].x, w.pnt[1].y);
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i) {
        const sFlag& f = sch->flag[i];
        std::fprintf(file, "FLAG %d %d %s\n", f.pnt.x, f.pnt.y, f.name);
        static const char* const kPort[] = {nullptr, "In", "Out", "BiDir"};
        if (f.port >= 1 && f.port <= 3)
            std::fprintf(file, "IOPIN %d %d %s\n", f.pnt.x, f.pnt.y, kPort[f.port]);
    }
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        const sDataFlag& d = sch->dataFlag[i];
        std::fprintf(file, "DATAFLAG %d %d \"%s\"\n", d.pnt.x, d.pnt.y,
                     d.expression ? d.expression : "");
    }
    for (uint32_t i = 0; i < sch->nTaps; ++i) {
        const sTap& t = sch->tap[i];
        std::fprintf(file, "BUSTAP %d %d %d %d\n", t.pnt[0].x, t.pnt[0].y, t.pnt[1].x,
                     t.pnt[1].y);
    }
    std::unordered_map<std::string, std::string> savedNames;  // each name's saved form, once
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp& c = sch->comp[i];
        if (c.symIdx == -1) continue;
        const sSymbol* sym = ComponentSymbol(&c);
        auto saved = savedNames.find(c.symbolName);
        // escapeSpaces may return its shared buffer, which the next name overwrites, so the map
        // stores a copy.
        if (saved == savedNames.end())
            saved = savedNames.emplace(c.symbolName, escapeSpaces(PertinentPath(c.symbolName))).first;
        std::fprintf(file, "SYMBOL %s %d %d %s\n", saved->second.c_str(), c.rotation[4],
                     c.rotation[5], c.mirRotStr);
        for (int32_t a = 0; a < c.nAttributes; ++a) {
            const sAttribute& at = c.attribute[a];
            if (!AttributeNameByID(at.id)) continue;
            bool write;
            // A visible window is written when it differs from the symbol's. A hidden one matters
            // when the symbol shows that attribute, and is then written as Invisible to override
            // it.
            if (at.window.justify >= 0) {
                write = !SameAsSymbolWindow(sym, &at.window, at.id);
            } else {
                const sTextWindow* sw = GetSymbolWindow(sym, at.id);
                write = sw && sw->justify >= 0;
            }
            if (!write) continue;
            std::fprintf(file, "WINDOW %d %d %d %s %d\n", AttributeWindowByID(at.id),
                         at.window.pnt.x, at.window.pnt.y,
                         at.window.justify < 0 ? "Invisible" : justifyName(at.window.justify), 2);
        }
        for (int32_t a = 0; a < c.nAttributes; ++a) {
            const sAttribute& at = c.attribute[a];
            const char* name = AttributeNameByID(at.id);
            if (!name) continue;
            const char* symValue = GetAttributeStringByID(sym, at.id);
            if (at.value && *at.value) {
                if (symValue && strcasecmp(symValue, at.value) == 0) continue;
                std::fprintf(file, "SYMATTR %s %s\n", name, at.value);
            } else if (symValue && *symValue) {
                // Records that the component blanks a value its symbol has; without this line a
                // reload could not tell it from an untouched attribute.
                std::fprintf(file, "SYMATTR %s \"\"\n", name);
            }
        }
    }
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        const sText& t = sch->text[i];
        // The marker is written for both kinds, so reading back does not depend on guessing the
        // kind from the content.
        std::fprintf(file, "TEXT %d %d %s %d %c%s\n", t.pnt.x, t.pnt.y,
                     t.justify < 0 ? "Invisible" : justifyName(t.justify), t.size,
                     t.kind == 1 ? '!' : ';', escapeNewLines(t.text ? t.text : ""));
    }
    WriteShapes(file, *sch, "\n");
    escapeSpaces(nullptr);
    escapeNewLines(nullptr);
}
