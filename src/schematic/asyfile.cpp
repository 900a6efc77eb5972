/*
 * Reads and writes symbol definitions as text lines and holds the pin rules that go with them.
 * ReadSymbol counts the elements, sizes the arrays, fills them on a second pass and then finishes
 * the symbol in a set order: missing pin numbers are assigned by device letter, pins are sorted,
 * the numbering is checked, old units are converted and pin sides are guessed. The check compares
 * neighbours, so it depends on the sort. The two value tests at the top also serve the schematic
 * reader.
 */
#include "schematic/asyfile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/orient.h"
#include "schematic/parse.h"
#include "schematic/shapes.h"
#include "schematic/symlib.h"

// Tells whether a value counts as absent: null, empty, starting with a comment mark, a lone
// underscore, or parentheses holding nothing but blanks. So ( ) is absent, while (a) is a value.
bool BogusValue(const char* text) {
    if (!text || !*text || *text == '*' || *text == ';') return true;
    if (std::strcmp(text, "_") == 0) return true;
    if (*text == '(') {
        const char* p = text + 1;
        while (IsBlankOrWhite(*p)) ++p;
        if (*p == ')') {
            ++p;
            if (*p == 0 || std::strcmp(p, "\n") == 0 || std::strcmp(p, "\r\n") == 0 ||
                std::strcmp(p, "\r") == 0)
                return true;
        }
    }
    return false;
}

// Accepts blanks before, inside and after the parentheses, where BogusValue wants the opening one
// first. An empty text gives false, because a placeholder has to be written out.
bool EmptyPlaceHolder(const char* text) {
    if (!text || !*text) return false;
    const char* p = text;
    while (IsBlankOrWhite(*p)) ++p;
    if (*p++ != '(') return false;
    while (IsBlankOrWhite(*p)) ++p;
    if (*p++ != ')') return false;
    while (IsBlankOrWhite(*p)) ++p;
    return *p == 0;
}

// Takes a line style as a number or as a name in any case: 3 and dashdot both give 3. Unknown
// words and numbers with a sign fall back to 0.
int32_t LineFromType(const char* word) {
    if (!word || !*word) return 0;
    if (*word >= '0' && *word <= '9') return int32_t(std::strtol(word, nullptr, 10));
    if (strcasecmp(word, "Dash") == 0) return 1;
    if (strcasecmp(word, "Dot") == 0) return 2;
    if (strcasecmp(word, "DashDot") == 0) return 3;
    if (strcasecmp(word, "DashDotDot") == 0) return 4;
    return 0;
}

// Bubble sort by spiceOrder, repeated until a pass makes no exchange. The strict comparison keeps
// pins with equal numbers in file order; exchanging equals would never end. Pins move as whole
// structs, so a pointer to a pin taken earlier may refer to another one afterwards.
void SortPins(sPin* pins, uint32_t n) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (uint32_t i = 1; i < n; ++i)
            if (pins[i].spiceOrder < pins[i - 1].spiceOrder) {
                const sPin t = pins[i];
                pins[i] = pins[i - 1];
                pins[i - 1] = t;
                exchanged = true;
            }
    }
}

// Needs pins sorted by spiceOrder, because duplicates are looked for between neighbours. The
// result is 0 if acceptable, -1 for a mix of numbered and unnumbered pins, or else the repeated
// number: 0,0,0 gives 0, 0,1,2 gives -1 and 1,2,2 gives 2.
int pinNumberingIsNotOK(const sPin* pins, uint32_t n) {
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) any = any || pins[i].spiceOrder != 0;
    if (!any) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (pins[i].spiceOrder == 0) return -1;
        if (i && pins[i].spiceOrder == pins[i - 1].spiceOrder) return int(pins[i].spiceOrder);
    }
    return 0;
}

void AssignSpiceOrder(sSymbol* sym, bool inLibrary) {
    if (!sym) return;
    // One numbered pin is enough to leave the symbol alone, so explicit numbers are not mixed with
    // guesses.
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (sym->pin[i].spiceOrder) return;
    const char letter = char(std::toupper(static_cast<unsigned char>(GetPrefix(sym)[0])));
    sPin* pin = sym->pin;
    const uint32_t n = sym->nPins;
    auto first = [](const sPin& p) {
        return char(std::toupper(static_cast<unsigned char>(PinName(p)[0])));
    };
    switch (letter) {
        case 'D':
        case 'F':
        case 'I':
        case 'V': {
            // These letters are handled as two-terminal devices; with another pin count the pins
            // stay unnumbered.
            if (n != 2) return;
            if (letter == 'D' && VRK511 && !inLibrary) {
                if (cieq(PinName(pin[0]), "T1")) {
                    pin[0].spiceOrder = 1;
                    pin[1].spiceOrder = 2;
                    return;
                }
                if (cieq(PinName(pin[0]), "T2")) {
                    pin[0].spiceOrder = 2;
                    pin[1].spiceOrder = 1;
                    return;
                }
            }
            // If the first pin's name does not start with +, that pin gets 2, whatever the second
            // is called. Pins named - and + thus get 2 and 1, and SortPins then swaps them.
            const bool plus = PinName(pin[0])[0] == '+';
            pin[0].spiceOrder = plus ? 1 : 2;
            pin[1].spiceOrder = plus ? 2 : 1;
            return;
        }
        case 'E':
        case 'G':
        case 'H':
            for (uint32_t i = 0; i < n; ++i) {
                const char c = first(pin[i]);
                // No pin is left out here: names beginning with P, N and + give 3, 4 and 1, and
                // anything else, an empty name included, gives 2.
                pin[i].spiceOrder = c == 'P' ? 3 : c == 'N' ? 4 : c == '+' ? 1 : 2;
            }
            return;
        case 'J':
        case 'M':
        case 'Z':
            for (uint32_t i = 0; i < n; ++i) {
                const char* k = std::strchr("DGSB", first(pin[i]));
                // strchr also finds the terminator of its string, so an empty name would count as
                // a match without the first test. A letter outside the set leaves the pin at 0,
                // which the numbering check objects to if other pins have numbers.
                if (first(pin[i]) && k) pin[i].spiceOrder = uint32_t(k - "DGSB" + 1);
            }
            return;
        case 'Q':
            for (uint32_t i = 0; i < n; ++i) {
                const char* k = std::strchr("CBES", first(pin[i]));
                if (first(pin[i]) && k) pin[i].spiceOrder = uint32_t(k - "CBES" + 1);
            }
            return;
        case 'T':
            for (uint32_t i = 0; i < n; ++i) {
                const char* nm = PinName(pin[i]);
                if (ciprefix("I1", nm)) pin[i].spiceOrder = 1;
                else if (ciprefix("R1", nm)) pin[i].spiceOrder = 2;
                else if (ciprefix("I2", nm)) pin[i].spiceOrder = 3;
                else if (ciprefix("R2", nm)) pin[i].spiceOrder = 4;
            }
            return;
        default:
            return;
    }
}

// Picks a side for pins without a justification by comparing them with the box around pins, lines,
// rectangles and circles. Arcs and texts do not count towards the box.
void GuessSymbolPinOrientation(sSymbol* sym) {
    if (!sym) return;
    sPoint mn = {kEmptyBoxMin, kEmptyBoxMin}, mx = {-kEmptyBoxMin, -kEmptyBoxMin};
    for (uint32_t i = 0; i < sym->nPins; ++i) UpdateTheseLimists(sym->pin[i].pnt, mn, mx);
    for (uint32_t i = 0; i < sym->nLines; ++i)
        for (const sPoint& p : sym->line[i].pnt) UpdateTheseLimists(p, mn, mx);
    for (uint32_t i = 0; i < sym->nRects; ++i)
        for (const sPoint& p : sym->rect[i].pnt) UpdateTheseLimists(p, mn, mx);
    for (uint32_t i = 0; i < sym->nCircles; ++i)
        for (const sPoint& p : sym->circle[i].pnt) UpdateTheseLimists(p, mn, mx);
    // A box that is flat in one direction has no sides there. When all points share one y, height
    // is false and pins go left or right instead of all to the bottom.
    const bool height = mx.y > mn.y, width = mx.x > mn.x;
    for (uint32_t i = 0; i < sym->nPins; ++i) {
        sPin& p = sym->pin[i];
        if (p.justify != 0) continue;
        // y grows downwards, so the largest y is the bottom edge. The order of tests decides
        // corners: with a box from 0,0 to 64,32, a pin at 0,32 gets 8 and not 1. Pins inside the
        // box keep their orientation.
        if (height && p.pnt.y == mx.y) p.orientation = 8;
        else if (height && p.pnt.y == mn.y) p.orientation = 4;
        else if (width && p.pnt.x == mn.x) p.orientation = 1;
        else if (width && p.pnt.x == mx.x) p.orientation = 2;
    }
}

// Multiplies the coordinates and pin offsets by 4, then marks the symbol as version 4 so that a
// repeated call does nothing.
void ConvertVersion3SymbolTo4(sSymbol* sym) {
    if (!sym || sym->version != 3) return;
    auto x4 = [](sPoint& p) {
        p.x *= 4;
        p.y *= 4;
    };
    for (uint32_t i = 0; i < sym->nAttributes; ++i) x4(sym->attribute[i].window.pnt);
    for (uint32_t i = 0; i < sym->nLines; ++i) for (sPoint& p : sym->line[i].pnt) x4(p);
    for (uint32_t i = 0; i < sym->nRects; ++i) for (sPoint& p : sym->rect[i].pnt) x4(p);
    for (uint32_t i = 0; i < sym->nCircles; ++i) for (sPoint& p : sym->circle[i].pnt) x4(p);
    for (uint32_t i = 0; i < sym->nArcs; ++i) for (sPoint& p : sym->arc[i].pnt) x4(p);
    for (uint32_t i = 0; i < sym->nTexts; ++i) x4(sym->text[i].pnt);
    for (uint32_t i = 0; i < sym->nPins; ++i) {
        x4(sym->pin[i].pnt);
        sym->pin[i].offset *= 4;
    }
    sym->version = 4;
}

// The array pointers are overwritten without being freed, so sym must not own any arrays yet. Its
// name must already be set, as the messages print it, and type keeps the caller's value when no
// usable SymbolType line comes.
void ReadSymbol(FILE* file, sSymbol* sym, bool inLibrary) {
    if (!file || !sym) return;
    sym->nAttributes = sym->nLines = sym->nRects = sym->nCircles = sym->nArcs = 0;
    sym->nTexts = sym->nPins = 0;
    sym->attribute = nullptr;
    sym->line = nullptr;
    sym->rect = nullptr;
    sym->circle = nullptr;
    sym->arc = nullptr;
    sym->text = nullptr;
    sym->pin = nullptr;
    std::rewind(file);
    uint32_t nPins = 0, nLines = 0, nRects = 0, nCircles = 0, nArcs = 0, nTexts = 0;
    while (const char* line = ReadLine(file)) {
        if (ciprefix("PIN ", line)) ++nPins;
        else if (ciprefix("LINE ", line)) ++nLines;
        else if (ciprefix("RECTANGLE ", line)) ++nRects;
        else if (ciprefix("CIRCLE ", line)) ++nCircles;
        else if (ciprefix("ARC ", line)) ++nArcs;
        else if (ciprefix("TEXT ", line)) ++nTexts;
    }
    std::rewind(file);
    sym->pin = static_cast<sPin*>(tmalloc(nPins * sizeof(sPin)));
    sym->nPins = nPins;
    sym->line = static_cast<sLine*>(tmalloc(nLines * sizeof(sLine)));
    sym->nLines = nLines;
    sym->rect = static_cast<sRect*>(tmalloc(nRects * sizeof(sRect)));
    sym->nRects = nRects;
    sym->circle = static_cast<sCircle*>(tmalloc(nCircles * sizeof(sCircle)));
    sym->nCircles = nCircles;
    sym->arc = static_cast<sArc*>(tmalloc(nArcs * sizeof(sArc)));
    sym->nArcs = nArcs;
    sym->text = static_cast<sText*>(tmalloc(nTexts * sizeof(sText)));
    sym->nTexts = nTexts;

    uint32_t pinSlot = 0, lineSlot = 0, lineFilled = 0, rectSlot = 0, rectFilled = 0,
             circleSlot = 0, circleFilled = 0, arcSlot = 0, arcFilled = 0, textSlot = 0,
             textFilled = 0;
    sPin* lastPin = nullptr;
    while (const char* line = ReadLine(file)) {
        if (line[0] == ';' || line[0] == '.' || line[0] == '#') continue;
        if (ciprefix("PIN ", line)) {
            if (pinSlot >= nPins) continue;
            const char* p = line + 4;
            int32_t x, y, offset;
            char just[32];
            // All four fields are checked before a slot is taken, unlike the shapes below, so
            // pinSlot counts good PIN lines and can be compared with nPins directly.
            if (!ReadInt(p, x) || !ReadInt(p, y) || !ReadWord(p, just, sizeof just) ||
                !ReadInt(p, offset))
                continue;
            sPin& pin = sym->pin[pinSlot++];
            pin.pnt = {x, y};
            pin.justify = justifyCode(just);
            pin.offset = offset;
            pin.spiceOrder = 0;
            lastPin = &pin;
        } else if (ciprefix("LINE ", line)) {
            if (lineSlot >= nLines) continue;
            sLine& l = sym->line[lineSlot++];
            if (ReadShape<2>(line + 5, l.pnt, &l.style)) ++lineFilled;
        } else if (ciprefix("RECTANGLE ", line)) {
            if (rectSlot >= nRects) continue;
            sRect& r = sym->rect[rectSlot++];
            if (ReadShape<2>(line + 10, r.pnt, &r.style)) ++rectFilled;
        } else if (ciprefix("CIRCLE ", line)) {
            if (circleSlot >= nCircles) continue;
            sCircle& c = sym->circle[circleSlot++];
            if (ReadShape<2>(line + 7, c.pnt, &c.style)) ++circleFilled;
        } else if (ciprefix("ARC ", line)) {
            if (arcSlot >= nArcs) continue;
            sArc& a = sym->arc[arcSlot++];
            if (ReadShape<4>(line + 4, a.pnt, &a.style)) ++arcFilled;
        } else if (ciprefix("PINATTR ", line)) {
            // The attribute belongs to the latest PIN line; before the first one there is nothing
            // to attach it to.
            if (!lastPin) continue;
            const char* p = line + 8;
            while (IsBlankOrWhite(*p)) ++p;
            if (ciprefix("PinName ", p)) {
                std::string name = p + 8;
                TrimBlanks(name);
                SetPinName(lastPin, name.c_str());
            } else if (ciprefix("SpiceOrder ", p)) {
                std::string n = p + 11;
                TrimBlanks(n);
                const long v = std::strtol(n.c_str(), nullptr, 10);
                // Numbers from 1 to 999999 are kept. Anything else, such as -3 or a word, gives 0
                // and so counts as unnumbered.
                lastPin->spiceOrder = v > 0 && v < 1000000 ? uint32_t(v) : 0;
            }
        } else if (ciprefix("SYMATTR ", line)) {
            const char* p = line + 8;
            char name[128];
            if (!ReadWord(p, name, sizeof name)) continue;
            while (IsBlankOrWhite(*p)) ++p;
            if (BogusValue(p)) continue;
            int32_t id = AttributeIDbyName(name);
            if (id < 0) {
                int32_t n;
                // An unknown name may be the attribute id itself: SYMATTR 123 text uses id 123.
                // Zero and numbers with a sign are refused.
                if (ParseInt(name, n) && n > 0 && name[0] != '+' && name[0] != '-') {
                    id = n;
                } else {
                    vMessageBox("Unknown Symbol Attribute: %s", name);
                    continue;
                }
            }
            SetSymbolAttribute(sym, id, p);
        } else if (ciprefix("WINDOW ", line)) {
            const char* p = line + 7;
            int32_t n, x, y, size;
            char just[32];
            if (ReadInt(p, n) && ReadInt(p, x) && ReadInt(p, y) &&
                ReadWord(p, just, sizeof just) && ReadInt(p, size))
                SetSymbolWindow(sym, n, x, y, justifyCode(just), size);
        } else if (ciprefix("Version 3", line) || ciprefix("Version 4", line)) {
            sym->version = line[8] - '0';
        } else if (ciprefix("SymbolType ", line)) {
            std::string t = line + 11;
            TrimBlanks(t);
            // Index 0 of an empty string gives the zero character, so a missing word ends in the
            // default case. The second letter is consulted for C and G: CO is a component, CE a
            // cell, GR a graphic and GA a gate.
            const char a = char(std::toupper(static_cast<unsigned char>(t[0])));
            const char b = t.size() > 1 ? char(std::toupper(static_cast<unsigned char>(t[1]))) : 0;
            switch (a) {
                case 'B': sym->type = kSymBlock; break;
                case 'C': sym->type = b == 'O' ? kSymComponent : kSymCell; break;
                case 'G': sym->type = b == 'R' ? kSymGraphic : kSymGate; break;
                case 'M': sym->type = kSymMaster; break;
                case 'P': sym->type = kSymPin; break;
                default: break;
            }
        } else if (ciprefix("TEXT ", line)) {
            if (textSlot >= nTexts) continue;
            sText& t = sym->text[textSlot++];
            const char* p = line + 5;
            int32_t x, y;
            char just[32], size[32];
            if (!ReadInt(p, x) || !ReadInt(p, y) || !ReadWord(p, just, sizeof just) ||
                !ReadWord(p, size, sizeof size))
                continue;
            std::string rest = p;
            TrimBlanks(rest);
            t.pnt = {x, y};
            t.justify = justifyCode(just);
            // The size word has to be present, but its value is not kept. The text is stored
            // without resolving escapes, unlike in ReadSchematic.
            t.size = 0;
            t.kind = 0;
            t.text = copy(rest.c_str());
            ++textFilled;
        } else if (*line) {
            // Reading goes on after an unknown line, where ReadSchematic gives up.
            vMessageBox("Unknown symbol syntax: \"%s\"", line);
        }
    }
    if (pinSlot < nPins) vMessageBox("%s:  Pin syntax problem", sym->name);
    if (lineFilled < nLines) vMessageBox("%s:  Line syntax problem", sym->name);
    if (rectFilled < nRects) vMessageBox("%s:  Rectangle syntax problem", sym->name);
    if (circleFilled < nCircles) vMessageBox("%s:  Circle syntax problem", sym->name);
    if (arcFilled < nArcs) vMessageBox("%s:  Arc syntax problem", sym->name);
    if (textFilled < nTexts) vMessageBox("%s:  Text syntax problem", sym->name);

    // Has to come before the sort, which orders by the numbers assigned here.
    AssignSpiceOrder(sym, inLibrary);
    SortPins(sym->pin, sym->nPins);
    // Renumbers in sorted order, so 2, 5, 9 become 1, 2, 3. After this the check below finds
    // neither duplicates nor zeros.
    if (VRK511 && !inLibrary)
        for (uint32_t i = 0; i < sym->nPins; ++i) sym->pin[i].spiceOrder = i + 1;
    ReportPinNumbering(sym);
    for (uint32_t i = 0; i < sym->nAttributes; ++i) sym->attribute[i].window.uflags = 0;
    ConvertVersion3SymbolTo4(sym);
    GuessSymbolPinOrientation(sym);
}

void ReportPinNumbering(const sSymbol* sym) {
    const int bad = pinNumberingIsNotOK(sym->pin, sym->nPins);
    if (!VRK511) {
        if (bad > 0)
            vMessageBox("Symbol \"%s\" incorrectly defined.\n  Duplicate pin number: %d",
                        sym->name, bad);
        else if (bad < 0)
            vMessageBox("Symbol \"%s\" incorrectly defined.\n  Pin order problem", sym->name);
    }
}

// The V codes are a plain code plus 32, but the names do not line up: 33 is VTOP although 1 is
// LEFT. Code 0 and unknown codes give NONE, so a PIN line keeps its four fields.
const char* pinJustifyName(int32_t code) {
    switch (code) {
        case 1: return "LEFT";
        case 2: return "RIGHT";
        case 4: return "TOP";
        case 8: return "BOTTOM";
        case 33: return "VTOP";
        case 34: return "VBOTTOM";
        case 36: return "VRIGHT";
        case 40: return "VLEFT";
        default: return "NONE";
    }
}

// The table is indexed by the type's number, so its order must follow the kSym constants. A value
// out of range is written as CELL.
const char* SymbolTypeStr(int32_t type) {
    static const char* const kTypes[] = {"BLOCK", "CELL",   "COMPONENT", "GATE",
                                         "PIN",   "MASTER", "GRAPHIC"};
    return type >= 0 && type <= 6 ? kTypes[type] : "CELL";
}

// Coordinates go out as held, without scaling, so sym->version must match the units they are in.
void WriteASCIIsymbol(FILE* file, const sSymbol* sym) {
    if (!file || !sym) return;
    // Only versions 3 and 4 are readable; a symbol built without a version is written as 4.
    std::fprintf(file, "Version %d\r\n", sym->version == 3 ? 3 : 4);
    std::fprintf(file, "SymbolType %s\r\n", SymbolTypeStr(sym->type));
    WriteShapes(file, *sym, "\r\n");
    for (uint32_t i = 0; i < sym->nTexts; ++i) {
        const sText& t = sym->text[i];
        if (!t.text || !*t.text) continue;
        std::fprintf(file, "TEXT %d %d %s 2 %s\r\n", t.pnt.x, t.pnt.y, justifyName(t.justify),
                     t.text);
    }
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        const sAttribute& a = sym->attribute[i];
        // A negative justification means the window is hidden, and no line is written for it.
        if (a.window.justify < 0) continue;
        std::fprintf(file, "WINDOW %d %d %d %s 2\r\n", AttributeWindowByID(a.id), a.window.pnt.x,
                     a.window.pnt.y, justifyName(a.window.justify));
    }
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        const sAttribute& a = sym->attribute[i];
        const char* name = AttributeNameByID(a.id);
        if (!name || !a.value || !*a.value) continue;
        // These three ids are kept out of the SYMATTR lines, though a visible window of theirs has
        // already been written above.
        if (a.id == ATTR_TYPE || a.id == ATTR_INSTNAME || a.id == ATTR_REFNAME) continue;
        std::fprintf(file, "SYMATTR %s %s\r\n", name, a.value);
    }
    for (uint32_t i = 0; i < sym->nPins; ++i) {
        const sPin& p = sym->pin[i];
        // The PINATTR lines must come right after their own PIN line, because ReadSymbol attaches
        // them to the latest pin.
        std::fprintf(file, "PIN %d %d %s %d\r\n", p.pnt.x, p.pnt.y, pinJustifyName(p.justify), p.offset);
        if (PinName(p)[0]) std::fprintf(file, "PINATTR PinName %s\r\n", PinName(p));
        // Written even when it is 0, which ReadSymbol takes back as unnumbered.
        std::fprintf(file, "PINATTR SpiceOrder %u\r\n", p.spiceOrder);
    }
}
