/*
 * Copies, trims, marks and searches the element arrays of one symbol, each a heap block with its
 * own count. The private templates do the array work: a removal that empties an array also frees
 * it and nulls its pointer. Cloning and assigning give a symbol its own strings, and the deletions
 * free them again. Choices live in the elements' uflags words, which FlagPoints computes and the
 * mask functions read, clear or delete by. The hit tests for pins, windows and texts try the
 * anchor before the text box. Removals shift later elements down, so indices and pointers saved
 * earlier go stale.
 */
#include "editors/symelements.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "editors/schhittest.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"

namespace {

// The copy is bytewise, so string pointers inside the elements still refer to the source's strings
// until the caller replaces them. An empty array gives null, which matches the null pointer with
// zero count that the removals leave.
template <class T>
T* CopyArray(const T* a, uint32_t n) {
    return n && a ? static_cast<T*>(CloneRam(a, n * sizeof(T))) : nullptr;
}

// Removes element i of a counted array; the array is freed when it becomes empty.
template <class T>
void RemoveAt(T*& a, uint32_t& n, uint32_t i) {
    // Requires i < n, because the count is unsigned and would wrap. With n = 4 and i = 1, the two
    // elements 2 and 3 move down one place.
    std::memmove(a + i, a + i + 1, (n - i - 1) * sizeof(T));
    if (--n == 0) {
        std::free(a);
        a = nullptr;
    }
}

// A false result means that the address lies outside this array, which lets DeleteByAddress try
// one array after another with the same pointer.
template <class T>
bool RemoveByAddress(T*& a, uint32_t& n, const void* element) {
    const T* e = static_cast<const T*>(element);
    if (!a || e < a || e >= a + n) return false;
    const uint32_t i = uint32_t(e - a);
    if (reinterpret_cast<const char*>(e) != reinterpret_cast<const char*>(a + i)) return false;
    RemoveAt(a, n, i);
    return true;
}

// Keeps the elements whose marks miss the mask; drop frees what a removed element owns.
template <class T, class Flags, class Drop>
void RemoveMarked(T*& a, uint32_t& n, uint32_t mask, Flags flags, Drop drop) {
    // Compacts in place: kept never passes i, so no element is overwritten before it has been
    // read. If only element 1 of three is marked, element 2 is written to slot 1 and the count
    // becomes 2. The block itself is not shrunk.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (flags(a[i]) & mask)
            drop(a[i]);
        else
            a[kept++] = a[i];
    }
    n = kept;
    if (!n) {
        std::free(a);
        a = nullptr;
    }
}

// Frees only the strings. The sText itself is a slot of the symbol's array and goes away with the
// compaction.
void DropText(sText& t) {
    std::free(t.text);
    std::free(t.netText);
}

void DropAttribute(sAttribute& a) {
    std::free(a.value);
    std::free(a.derivedValue);
    std::free(a.netValue);
}

// The eight matrices in the order R0, R90, R180, R270, M0, M90, M180, M270.
const int32_t* const kMatrices[8] = {XlationR0, XlationR90, XlationR180, XlationR270,
                                     XlationM0, XlationM90, XlationM180, XlationM270};

// Follows the box that InSymbolTextBox gives each code one quarter turn clockwise on screen. The
// cycles are 1, 36, 2, 40 (text right of, below, left of and above the anchor) and 4, 34, 8, 33,
// while 16 and 48 swap. Other codes stay as they are, so four turns bring back the start.
int32_t QuarterTurn(int32_t code) {
    switch (code) {
        case 1: return 36;
        case 2: return 40;
        case 4: return 34;
        case 8: return 33;
        case 16: return 48;
        case 33: return 4;
        case 34: return 8;
        case 36: return 2;
        case 40: return 1;
        case 48: return 16;
        default: return code;
    }
}

// Swaps left and right. Only 1 with 2 and 33 with 34 change, because the boxes of the other known
// codes are centred on the anchor's x and look the same after mirroring.
int32_t Mirror(int32_t code) {
    switch (code) {
        case 1: return 2;
        case 2: return 1;
        case 33: return 34;
        case 34: return 33;
        default: return code;
    }
}

// Callers widen to 64 bits before subtracting, so the difference of two extreme 32-bit coordinates
// cannot overflow.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

sSymbol* CloneSymbol(const sSymbol* sym) {
    if (!sym) return nullptr;
    // This first copy shares every pointer with the source. Each array and string pointer must be
    // replaced below, or destroying one symbol would free storage of the other.
    sSymbol* c = static_cast<sSymbol*>(CloneRam(sym, sizeof *sym));
    c->attribute = CopyArray(sym->attribute, sym->nAttributes);
    for (uint32_t i = 0; i < c->nAttributes; ++i) {
        sAttribute& a = c->attribute[i];
        a.value = copy(a.value);
        a.derivedValue = copy(a.derivedValue);
        a.netValue = copy(a.netValue);
    }
    c->line = CopyArray(sym->line, sym->nLines);
    c->rect = CopyArray(sym->rect, sym->nRects);
    c->circle = CopyArray(sym->circle, sym->nCircles);
    c->arc = CopyArray(sym->arc, sym->nArcs);
    // Pins own their names, so they go through ClonePins instead of the bytewise CopyArray.
    c->pin = ClonePins(sym->pin, sym->nPins);
    c->text = CopyArray(sym->text, sym->nTexts);
    for (uint32_t i = 0; i < c->nTexts; ++i) {
        c->text[i].text = copy(c->text[i].text);
        c->text[i].netText = copy(c->text[i].netText);
    }
    return c;
}

void AssignSymbol(sSymbol* dst, const sSymbol* src) {
    if (!dst || !src || dst == src) return;
    // The clone is made before dst is destroyed. The record at dst keeps its address, but pointers
    // to its former elements are no longer valid.
    sSymbol* c = CloneSymbol(src);
    DestroyOneSymbol(dst);
    *dst = *c;
    // Only the outer record is freed, since its arrays and strings now belong to dst.
    std::free(c);
}

bool IsEmpty(const sSymbol* sym) {
    if (!sym) return true;
    if (sym->nLines || sym->nRects || sym->nCircles || sym->nArcs || sym->nTexts || sym->nPins)
        return false;
    // A negative justify marks a hidden window, so a symbol that has nothing but hidden attributes
    // counts as empty.
    for (uint32_t i = 0; i < sym->nAttributes; ++i)
        if (sym->attribute[i].window.justify >= 0) return false;
    return true;
}

// The box must come with x0 <= x1 and y0 <= y1, otherwise no point is inside. For a line with only
// its second point in the box, a partial test gives 0x20 << 1 = 0x40. A one-point element gives
// either kSelected or 0, never a point bit.
uint32_t FlagPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const sPoint* points, int n,
                    bool partial) {
    uint32_t bits = 0;
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        const sPoint& p = points[i];
        if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) {
            ++inside;
            bits |= 0x20u << i;
        }
    }
    // Full containment returns the whole-element mark instead of the point bits, so the element is
    // moved as a unit rather than stretched.
    if (inside == n) return kSelected;
    return partial ? bits : 0;
}

bool CanSpriteSelections(const sSymbol* sym) {
    if (!sym) return true;
    // The limit holds for each kind by itself, not for the sum: 2047 lines together with 2047 pins
    // pass, while 2048 lines fail.
    auto over = [](const auto* a, uint32_t n) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (a[i].uflags & kSymAnyChoice) ++count;
        return count > kSymMaxSprites;
    };
    // Attributes are counted apart because their marks sit in window.uflags, which the generic
    // lambda does not read.
    uint32_t attrs = 0;
    for (uint32_t i = 0; i < sym->nAttributes; ++i)
        if (sym->attribute[i].window.uflags & kSymAnyChoice) ++attrs;
    return !(over(sym->line, sym->nLines) || over(sym->rect, sym->nRects) ||
             over(sym->circle, sym->nCircles) || over(sym->arc, sym->nArcs) ||
             over(sym->text, sym->nTexts) || over(sym->pin, sym->nPins) ||
             attrs > kSymMaxSprites);
}

int32_t RotatePinJustification(int32_t code, const int32_t* matrix) {
    if (code == 0 || !matrix) return code;
    // The index into kMatrices encodes the operation: index % 4 is the number of quarter turns,
    // and 4 or more adds a mirror after them. For code 1 under XlationM180 (index 6), two turns
    // give 36 and then 2, and the mirror gives 1.
    int which = -1;
    for (int i = 0; i < 8; ++i)
        if (firstFourAgree(matrix, kMatrices[i])) which = i;
    if (which < 0) return code;
    for (int turns = which % 4; turns > 0; --turns) code = QuarterTurn(code);
    return which >= 4 ? Mirror(code) : code;
}

void DeleteByAddress(sSymbol* sym, const void* element) {
    if (!sym || !element) return;
    if (RemoveByAddress(sym->line, sym->nLines, element)) return;
    if (RemoveByAddress(sym->rect, sym->nRects, element)) return;
    if (RemoveByAddress(sym->circle, sym->nCircles, element)) return;
    if (RemoveByAddress(sym->arc, sym->nArcs, element)) return;
    const sPin* pin = static_cast<const sPin*>(element);
    if (sym->pin && pin >= sym->pin && pin < sym->pin + sym->nPins) {
        // The copy keeps the name pointers, because the removal overwrites this slot or frees the
        // whole array. The strings can then be freed afterwards.
        sPin copyOf = *pin;
        if (RemoveByAddress(sym->pin, sym->nPins, element)) FreePinNames(&copyOf, 1);
        return;
    }
    const sAttribute* a = static_cast<const sAttribute*>(element);
    if (sym->attribute && a >= sym->attribute && a < sym->attribute + sym->nAttributes) {
        sAttribute copyOf = *a;
        RemoveByAddress(sym->attribute, sym->nAttributes, element);
        DropAttribute(copyOf);
        return;
    }
    const sText* t = static_cast<const sText*>(element);
    if (sym->text && t >= sym->text && t < sym->text + sym->nTexts) {
        sText copyOf = *t;
        RemoveByAddress(sym->text, sym->nTexts, element);
        DropText(copyOf);
    }
}

// Plain shapes own no strings and need no clean-up, while texts, pins and attributes free theirs.
// Survivors move to lower indices, so index lists into these arrays must be rebuilt or emptied
// after a call.
void DeleteByMask(sSymbol* sym, uint32_t mask) {
    if (!sym) return;
    auto flags = [](const auto& e) { return e.uflags; };
    auto none = [](auto&) {};
    RemoveMarked(sym->line, sym->nLines, mask, flags, none);
    RemoveMarked(sym->rect, sym->nRects, mask, flags, none);
    RemoveMarked(sym->circle, sym->nCircles, mask, flags, none);
    RemoveMarked(sym->arc, sym->nArcs, mask, flags, none);
    RemoveMarked(sym->text, sym->nTexts, mask, flags, DropText);
    RemoveMarked(sym->pin, sym->nPins, mask, flags, [](sPin& p) { FreePinNames(&p, 1); });
    RemoveMarked(sym->attribute, sym->nAttributes, mask,
                 [](const sAttribute& a) { return a.window.uflags; }, DropAttribute);
}

namespace {
// Calls f with the marks word of every element, kind by kind: lines, rectangles, circles,
// arcs, texts, pins, attribute windows.
template <class F>
void ForEachMark(sSymbol* sym, F f) {
    // The word is passed by reference, so the same walk serves for clearing marks and for testing
    // them.
    for (uint32_t i = 0; i < sym->nLines; ++i) f(sym->line[i].uflags);
    for (uint32_t i = 0; i < sym->nRects; ++i) f(sym->rect[i].uflags);
    for (uint32_t i = 0; i < sym->nCircles; ++i) f(sym->circle[i].uflags);
    for (uint32_t i = 0; i < sym->nArcs; ++i) f(sym->arc[i].uflags);
    for (uint32_t i = 0; i < sym->nTexts; ++i) f(sym->text[i].uflags);
    for (uint32_t i = 0; i < sym->nPins; ++i) f(sym->pin[i].uflags);
    for (uint32_t i = 0; i < sym->nAttributes; ++i) f(sym->attribute[i].window.uflags);
}
}  // namespace

void ClearFlags(sSymbol* sym) {
    if (sym) ForEachMark(sym, [](uint32_t& f) { f = 0; });
}

bool OneIsMarkedByMask(const sSymbol* sym, uint32_t mask) {
    if (!sym) return false;
    bool any = false;
    // The cast only satisfies ForEachMark's parameter type, as this lambda reads the marks and
    // writes none.
    ForEachMark(const_cast<sSymbol*>(sym), [&](uint32_t& f) { any = any || (f & mask); });
    return any;
}

uint32_t LowestAvailableSpiceOrder(const sSymbol* sym) {
    if (!sym) return 1;
    // Orders above nPins + 1 cannot be the answer, so a bitmap of that size decides.
    const uint32_t n = sym->nPins;
    // There are n + 2 flags, for orders 0 to n + 1, and up to 255 pins fit in the stack array.
    // With orders 1, 2 and 4 the result is 3. Since n pins can occupy at most n of the n + 1
    // candidates, the search ends at n + 1 at the latest.
    bool stackTaken[257] = {};
    bool* taken = n + 2 <= 257 ? stackTaken : static_cast<bool*>(tmalloc(n + 2));
    for (uint32_t i = 0; i < n; ++i)
        if (sym->pin[i].spiceOrder <= n + 1) taken[sym->pin[i].spiceOrder] = true;
    uint32_t order = 1;
    while (taken[order]) ++order;
    if (taken != stackTaken) std::free(taken);
    return order;
}

bool PinNameIsUnique(const sSymbol* sym, const char* name) {
    if (!sym || !name) return true;
    // The pin that carries the name is counted as well, so one match still means unique. This lets
    // MakePinUnique pass the name of a pin that is already in the array.
    int count = 0;
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (strcasecmp(PinName(sym->pin[i]), name) == 0 && ++count > 1) return false;
    return true;
}

const char* UniquePinName(const char* name) {
    static std::string result;
    // The buffer is emptied before name is read, so name must not be the pointer returned by an
    // earlier call.
    result.clear();
    if (!name || !*name) return result.c_str();
    const size_t len = std::strlen(name);
    size_t head = len;
    while (head > 0 && std::isdigit(static_cast<unsigned char>(name[head - 1]))) --head;
    // The digit run plus one, as decimal without leading zeros, done on the digits so that any
    // length of run is raised exactly.
    size_t start = head;
    while (start < len && name[start] == '0') ++start;
    // Leading zeros are dropped before the increment: "A09" has the digits "9", which become "0"
    // with a carry and give "A10", and "A007" gives "A8". Without digits the carry stays 1, so "A"
    // gives "A1".
    std::string digits(name + start, name + len);
    int carry = 1;
    for (size_t i = digits.size(); i-- > 0 && carry;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            carry = 0;
        }
    }
    result.assign(name, head);
    if (carry) result += '1';
    result += digits;
    return result.c_str();
}

// The pin must be an element of sym->pin, because it is told apart from the others by address.
void MakePinUnique(sSymbol* sym, sPin* pin) {
    if (!sym || !pin) return;
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (&sym->pin[i] != pin && sym->pin[i].spiceOrder == pin->spiceOrder) {
            // The pin's own duplicate order still counts as taken here, which does no harm: orders
            // 1, 2, 2 give 3.
            pin->spiceOrder = LowestAvailableSpiceOrder(sym);
            break;
        }
    // Each round copies the raised name into a std::string first, so SetPinName does not work from
    // the shared buffer. After 1000 rounds the name is left as it is, even if it is still a
    // duplicate.
    for (int i = 0; i < 1000 && !PinNameIsUnique(sym, PinName(*pin)); ++i)
        SetPinName(pin, std::string(UniquePinName(PinName(*pin))).c_str());
}

// ---- Hit tests ----------------------------------------------------------------------------

const char* AttributeString(const sSymbol* sym, int32_t id) {
    static char buffer[1100];
    buffer[0] = 0;
    // Id 0 is the instance name, shown as the prefix followed by "nnn": prefix "R" shows "Rnnn",
    // and a prefix starting with X shows "Unnn".
    if (id == 0) {
        const char* prefix = sym ? GetPrefix(sym) : "";
        if (!prefix || !*prefix)
            std::snprintf(buffer, sizeof buffer, "<InstName>");
        else
            std::snprintf(buffer, sizeof buffer, "%snnn",
                          prefix[0] == 'X' || prefix[0] == 'x' ? "U" : prefix);
        return buffer;
    }
    const char* value = sym ? GetAttributeStringByID(sym, id) : nullptr;
    if (value && *value) {
        // Values longer than 1099 characters are cut to the buffer, which affects both the text
        // shown and the box measured for hits.
        std::snprintf(buffer, sizeof buffer, "%s", value);
    } else {
        const char* name = AttributeNameByID(id);
        std::snprintf(buffer, sizeof buffer, "<%s>", name ? name : "");
    }
    return buffer;
}

bool InSymbolTextBox(sPoint p, sPoint a, int32_t justify, int32_t w, int32_t h) {
    // Halves are whole numbers, so a width of 5 reaches 2 units to each side. They are 64-bit, so
    // adding them to an anchor near the end of the 32-bit range does not overflow.
    const int64_t hw = w / 2, hh = h / 2;
    int64_t x0, x1, y0, y1;
    switch (justify) {
        case 1: x0 = a.x; x1 = int64_t(a.x) + w; y0 = a.y - hh; y1 = a.y + hh; break;
        case 2: x0 = int64_t(a.x) - w; x1 = a.x; y0 = a.y - hh; y1 = a.y + hh; break;
        case 4: x0 = a.x - hw; x1 = a.x + hw; y0 = a.y; y1 = int64_t(a.y) + h; break;
        case 8: x0 = a.x - hw; x1 = a.x + hw; y0 = int64_t(a.y) - h; y1 = a.y; break;
        case 16: x0 = a.x - hw; x1 = a.x + hw; y0 = a.y - hh; y1 = a.y + hh; break;
        // Codes from 33 up are the codes 1, 2, 4, 8 and 16 plus 32, for text that runs vertically,
        // so w and h trade places. With w 20 and h 10, code 1 spans x 0 to 20 and y -5 to 5 from
        // the anchor, and code 36 spans x -5 to 5 and y 0 to 20.
        case 33: x0 = a.x; x1 = int64_t(a.x) + h; y0 = a.y - hw; y1 = a.y + hw; break;
        case 34: x0 = int64_t(a.x) - h; x1 = a.x; y0 = a.y - hw; y1 = a.y + hw; break;
        case 36: x0 = a.x - hh; x1 = a.x + hh; y0 = a.y; y1 = int64_t(a.y) + w; break;
        case 40: x0 = a.x - hh; x1 = a.x + hh; y0 = int64_t(a.y) - w; y1 = a.y; break;
        case 48: x0 = a.x - hh; x1 = a.x + hh; y0 = a.y - hw; y1 = a.y + hw; break;
        default: return false;
    }
    return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

namespace {
// The tolerance is tested on each axis, so the area is a square with its edges included, not a
// circle.
bool Near(sPoint a, sPoint b, int64_t tolerance) {
    return Abs64(int64_t(a.x) - b.x) <= tolerance && Abs64(int64_t(a.y) - b.y) <= tolerance;
}

bool InTextBox(sPoint p, sPoint anchor, int32_t justify, const char* text) {
    // The text is measured with 2 as the second argument, whatever size the element itself stores.
    const sPoint size = LineSize(text, 2);
    return InSymbolTextBox(p, anchor, justify, size.x, size.y);
}

// The element of least distance below 5; the first on a tie.
template <class T, class D>
T* Nearest(T* a, uint32_t n, sPoint p, D distance) {
    T* best = nullptr;
    int bestDistance = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int d = distance(&a[i], p);
        // The first element is taken whatever its distance, and the limit is applied to the winner
        // at the end.
        if (!best || d < bestDistance) {
            best = &a[i];
            bestDistance = d;
        }
    }
    return best && bestDistance < 5 ? best : nullptr;
}
}  // namespace

sPin* MousedPin(const sSymbol* sym, sPoint p) {
    if (!sym) return nullptr;
    // All pin points are tested before any label, so a pin stays reachable where another pin's
    // label covers it.
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (Near(sym->pin[i].pnt, p, 4)) return &sym->pin[i];
    for (uint32_t i = 0; i < sym->nPins; ++i) {
        const sPin& pin = sym->pin[i];
        // Labels with these justifications cannot be hit, so such a pin is found only by its
        // point.
        if (pin.justify == 0 || pin.justify == 16 || pin.justify == 48) continue;
        if (InTextBox(p, AdjustPinLabelPoint(pin.pnt, pin.offset, pin.justify), pin.justify,
                      PinName(pin)))
            return &sym->pin[i];
    }
    return nullptr;
}

sAttribute* MousedAttr(const sSymbol* sym, sPoint p) {
    if (!sym) return nullptr;
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        const sTextWindow& w = sym->attribute[i].window;
        if (w.justify >= 0 && Near(w.pnt, p, 2)) return &sym->attribute[i];
    }
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        const sAttribute& a = sym->attribute[i];
        if (a.window.justify < 0) continue;
        // The string lives in the shared buffer, so it has to be used before the next iteration
        // overwrites it.
        const char* shown = AttributeString(sym, a.id);
        if (*shown && InTextBox(p, a.window.pnt, a.window.justify, shown))
            return &sym->attribute[i];
    }
    return nullptr;
}

sText* MousedText(const sSymbol* sym, sPoint p) {
    if (!sym) return nullptr;
    for (uint32_t i = 0; i < sym->nTexts; ++i)
        if (Near(sym->text[i].pnt, p, 4)) return &sym->text[i];
    for (uint32_t i = 0; i < sym->nTexts; ++i) {
        const sText& t = sym->text[i];
        // The logo is hit in a fixed box reaching just under 30 units sideways and 16 up and down
        // from its anchor, whatever its justification.
        if (t.text && std::strcmp(t.text, kSymLogoText) == 0) {
            if (Abs64(int64_t(p.x) - t.pnt.x) < 30 && Abs64(int64_t(p.y) - t.pnt.y) < 16)
                return &sym->text[i];
        } else if (InTextBox(p, t.pnt, t.justify, t.text)) {
            return &sym->text[i];
        }
    }
    return nullptr;
}

sLine* MousedLine(const sSymbol* sym, sPoint p) {
    return sym ? Nearest(sym->line, sym->nLines, p, dxSqrBetweenLineAndPoint) : nullptr;
}

sCircle* MousedCircle(const sSymbol* sym, sPoint p) {
    return sym ? Nearest(sym->circle, sym->nCircles, p, dxSqrBetweenCircleAndPoint) : nullptr;
}

sArc* MousedArc(const sSymbol* sym, sPoint p) {
    return sym ? Nearest(sym->arc, sym->nArcs, p, dxSqrBetweenArcAndPoint) : nullptr;
}

sRect* MousedRectEdge(const sSymbol* sym, sPoint p) {
    if (!sym) return nullptr;
    // The two corners may be stored in either order, so the range test accepts both.
    auto between = [](int64_t a, int64_t v, int64_t b) {
        return (a <= v && v <= b) || (b <= v && v <= a);
    };
    for (uint32_t i = 0; i < sym->nRects; ++i) {
        const sPoint a = sym->rect[i].pnt[0], b = sym->rect[i].pnt[1];
        // For corners (0,0) and (40,20), the point (2,10) hits the left edge and (20,22) the
        // bottom one, while (20,10) in the interior misses.
        const bool onVertical = (Abs64(int64_t(p.x) - a.x) <= 3 || Abs64(int64_t(p.x) - b.x) <= 3) &&
                                between(a.y, p.y, b.y);
        const bool onHorizontal =
            (Abs64(int64_t(p.y) - a.y) <= 3 || Abs64(int64_t(p.y) - b.y) <= 3) &&
            between(a.x, p.x, b.x);
        if (onVertical || onHorizontal) return &sym->rect[i];
    }
    return nullptr;
}

sRect* MousedRect(const sSymbol* sym, sPoint p) {
    if (!sym) return nullptr;
    // Here the interior counts too, and the first rectangle in array order wins. Callers that want
    // smaller elements to take precedence must test those first.
    for (uint32_t i = 0; i < sym->nRects; ++i)
        if (inBoundingBox(p, sym->rect[i].pnt)) return &sym->rect[i];
    return nullptr;
}
