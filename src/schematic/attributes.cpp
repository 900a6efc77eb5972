/*
 * Stores, looks up and lays out the attributes of components and symbols. An attribute pairs an id
 * with up to three owned texts and a text window, given in symbol coordinates, whose negative
 * justify means hidden. Setters reuse the entry with the id or append one to the counted list,
 * which may move the list and so ends the life of pointers into it. The effective-value lookup
 * asks the component first and then its symbol, so a component needs entries just for what
 * differs. The arranging functions rewrite component windows, using the rotation matrix to decide
 * on which side and in which direction the texts are stacked.
 */
#include "schematic/attributes.h"

#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/helpers.h"
#include "schematic/orient.h"

namespace {

bool IsWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Null stays null, while a text of blanks alone becomes an owned empty string. The two differ
// later: a null value lets the symbol's text show through, an empty one hides it. For "  10k " the
// loops leave n = 3 and four bytes are allocated.
char* TrimmedCopy(const char* text) {
    if (!text) return nullptr;
    while (IsWhite(*text)) ++text;
    size_t n = std::strlen(text);
    while (n && IsWhite(text[n - 1])) --n;
    char* s = static_cast<char*>(tmalloc(n + 1));
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

// The first entry with the id wins, so a later duplicate is invisible to lookups and setters.
sAttribute* FindIn(sAttribute* list, uint32_t n, int32_t id) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].id == id) return &list[i];
    return nullptr;
}

// Appends a zero-filled attribute to a counted list.
template <typename Count>
sAttribute* Append(sAttribute*& list, Count& n) {
    // The list may move here, so an sAttribute or window pointer taken earlier must be fetched
    // again.
    list = static_cast<sAttribute*>(trealloc(list, (size_t(n) + 1) * sizeof(sAttribute)));
    sAttribute* a = &list[n];
    // Zero filling leaves the three texts null, so freeing them later is harmless even if no text
    // was ever set.
    std::memset(a, 0, sizeof *a);
    ++n;
    return a;
}

// Replacing a text drops the derived and net texts too, since they would otherwise outrank the new
// value in the effective lookup. The window of an existing entry is kept. The old strings are
// freed before the copy is made, so text must not point into them.
template <typename Count>
void SetAttribute(sAttribute*& list, Count& n, int32_t id, const char* text) {
    sAttribute* a = FindIn(list, uint32_t(n), id);
    if (a) {
        std::free(a->value);
        std::free(a->derivedValue);
        std::free(a->netValue);
    } else {
        a = Append(list, n);
        a->id = id;
        a->window = {0, {0, 0}, kJustifyInherit};
    }
    a->value = TrimmedCopy(text);
    a->derivedValue = nullptr;
    a->netValue = nullptr;
}

// An entry created here has a position but a null value, so the component can place a text that
// still comes from its symbol. The window must not lie in this same list, because appending can
// move it before it is read.
template <typename Count>
void SetWindow(sAttribute*& list, Count& n, int32_t id, const sTextWindow* window) {
    sAttribute* a = FindIn(list, uint32_t(n), id);
    if (!a) {
        a = Append(list, n);
        a->id = id;
    }
    a->window = *window;
}

// The accepted codes are 1, 2, 4, 8 and 16, alone or with 32 added. Negative (hidden) codes fail
// the test.
bool RealCode(int32_t j) {
    switch (j) {
        case 1: case 2: case 4: case 8: case 16: case 33: case 34: case 36: case 40: case 48:
            return true;
        default:
            return false;
    }
}

}  // namespace

void SetComponentAttribute(sComp* comp, int32_t id, const char* text) {
    if (!comp) return;
    SetAttribute(comp->attribute, comp->nAttributes, id, text);
}

void SetSymbolAttribute(sSymbol* sym, int32_t id, const char* text) {
    if (!sym) return;
    SetAttribute(sym->attribute, sym->nAttributes, id, text);
}

void SetComponentName(sComp* comp, const char* name) {
    SetComponentAttribute(comp, ATTR_INSTNAME, name);
}

void SetSymbolWindow(sSymbol* sym, int32_t id, const sTextWindow* window) {
    if (!sym || !window) return;
    SetWindow(sym->attribute, sym->nAttributes, id, window);
}

void SetComponentWindow(sComp* comp, int32_t id, const sTextWindow* window) {
    if (!comp || !window) return;
    SetWindow(comp->attribute, comp->nAttributes, id, window);
}

void SetSymbolWindow(sSymbol* sym, int32_t windowNumber, int32_t x, int32_t y, int32_t justify,
                     int32_t) {
    // A window number without an attribute gives a negative id and the call does nothing. The last
    // parameter is ignored.
    const int32_t id = AttrIDbyWindowNumber(windowNumber);
    if (id < 0) return;
    const sTextWindow w = {0, {x, y}, justify};
    SetSymbolWindow(sym, id, &w);
}

void SetComponentWindow(sComp* comp, int32_t windowNumber, int32_t x, int32_t y,
                        int32_t justify, int32_t) {
    const int32_t id = AttrIDbyWindowNumber(windowNumber);
    if (id < 0) return;
    const sTextWindow w = {0, {x, y}, justify};
    SetComponentWindow(comp, id, &w);
}

// Clears the texts but keeps the entry and its window, so the count and the positions of other
// entries stay valid. The loop goes on after a match to cover duplicates of the id.
void RemoveAttributeStringByID(sComp* comp, int32_t id) {
    if (!comp) return;
    for (int32_t i = 0; i < comp->nAttributes; ++i) {
        sAttribute& a = comp->attribute[i];
        if (a.id != id) continue;
        std::free(a.value);
        std::free(a.derivedValue);
        std::free(a.netValue);
        // The nulls keep a later SetAttribute from freeing the same strings twice, and let the
        // effective lookup fall back to the symbol.
        a.value = a.derivedValue = a.netValue = nullptr;
    }
}

sAttribute* GetAttributeByID(const sSymbol* sym, int32_t id) {
    return sym ? FindIn(sym->attribute, sym->nAttributes, id) : nullptr;
}

sAttribute* GetAttributeByID(const sComp* comp, int32_t id) {
    // The component's count is signed. Testing it first keeps a negative one from turning into a
    // huge unsigned loop limit.
    return comp && comp->nAttributes > 0
               ? FindIn(comp->attribute, uint32_t(comp->nAttributes), id)
               : nullptr;
}

const char* GetAttributeStringByID(const sSymbol* sym, int32_t id) {
    const sAttribute* a = GetAttributeByID(sym, id);
    return a ? a->value : nullptr;
}

const char* GetAttributeStringByID(const sComp* comp, int32_t id) {
    const sAttribute* a = GetAttributeByID(comp, id);
    return a ? a->value : nullptr;
}

const char* GetPrefix(const sSymbol* sym) {
    const char* p = GetAttributeStringByID(sym, ATTR_PREFIX);
    return p ? p : "";
}

// An empty prefix on the component counts as none and gives way to the symbol's.
const char* GetPrefix(const sComp* comp) {
    const char* own = GetAttributeStringByID(comp, ATTR_PREFIX);
    if (own && *own) return own;
    const sSymbol* sym = ComponentSymbol(comp);
    return sym ? GetPrefix(sym) : "";
}

const char* GetComponentName(const sComp* comp) {
    const char* name = GetAttributeStringByID(comp, ATTR_INSTNAME);
    return name ? name : "";
}

// The result lives in one static buffer that the next call overwrites, whatever the component or
// id. Use or copy it before asking again.
const char* GetComponentAttributeValue(const sComp* comp, int32_t id) {
    static DString result;
    const char* chosen = nullptr;
    // Net text goes before derived text, and that before the plain value. The tests are for null,
    // so an empty string at a higher rank still wins.
    if (const sAttribute* a = GetAttributeByID(comp, id))
        chosen = a->netValue ? a->netValue : a->derivedValue ? a->derivedValue : a->value;
    if (!chosen)
        if (const sAttribute* a = GetAttributeByID(ComponentSymbol(comp), id))
            chosen = a->netValue ? a->netValue : a->derivedValue ? a->derivedValue : a->value;
    result.Set("");
    result.Cat(chosen);
    if (NoGreekMus) result.Replace('\xB5', 'u');
    result.ConditionSPICEwhiteSpace();
    return result.str();
}

// Unlike the effective lookup, this skips empty texts, ignores netValue and the symbol, and
// returns the attribute's own string, which lasts until the attribute is changed.
const char* GetDerivedComponentAttributeValue(const sComp* comp, int32_t id) {
    const sAttribute* a = GetAttributeByID(comp, id);
    if (!a) return nullptr;
    if (a->derivedValue && *a->derivedValue) return a->derivedValue;
    if (a->value && *a->value) return a->value;
    return nullptr;
}

bool AttributeIsVisible(const sComp* comp, int32_t id) {
    const sAttribute* a = GetAttributeByID(comp, id);
    return a && a->window.justify >= 0;
}

int32_t DefaultWindowJustification(const sComp* comp, int32_t id) {
    const sAttribute* a = GetAttributeByID(ComponentSymbol(comp), id);
    // A hidden or unlisted justification on the symbol gives the default 1, so the result is
    // always a visible code.
    return a && RealCode(a->window.justify) ? a->window.justify : 1;
}

sTextWindow* GetSymbolWindow(const sSymbol* sym, int32_t id) {
    sAttribute* a = GetAttributeByID(sym, id);
    return a ? &a->window : nullptr;
}

// A component entry wins even when hidden. Otherwise the pointer is to the symbol's own window,
// and writing through it would change the symbol rather than this component.
sTextWindow* GetComponentWindow(const sComp* comp, int32_t id) {
    if (sAttribute* a = GetAttributeByID(comp, id)) return &a->window;
    return GetSymbolWindow(ComponentSymbol(comp), id);
}

bool SameAsSymbolWindow(const sSymbol* sym, const sTextWindow* window, int32_t id) {
    const sAttribute* a = GetAttributeByID(sym, id);
    return a && window && a->window.justify == window->justify &&
           a->window.pnt.x == window->pnt.x && a->window.pnt.y == window->pnt.y;
}

void UpdateTheseLimists(sPoint p, sPoint& min, sPoint& max) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
}

// The limits start out crossed over, so the first point sets both corners. A null or empty symbol
// leaves them that way, which callers must expect.
void ComputeSymbolBodyBoundingBox(const sSymbol* sym, sPoint& min, sPoint& max) {
    min = {kEmptyBoxMin, kEmptyBoxMin};
    max = {-kEmptyBoxMin, -kEmptyBoxMin};
    if (!sym) return;
    for (uint32_t i = 0; i < sym->nLines; ++i)
        for (const sPoint& p : sym->line[i].pnt) UpdateTheseLimists(p, min, max);
    for (uint32_t i = 0; i < sym->nRects; ++i)
        for (const sPoint& p : sym->rect[i].pnt) UpdateTheseLimists(p, min, max);
    for (uint32_t i = 0; i < sym->nCircles; ++i)
        for (const sPoint& p : sym->circle[i].pnt) UpdateTheseLimists(p, min, max);
    // Arcs gather in a box of their own that is merged once at the end. Without the count test,
    // its untouched starting corners would be merged as if they were drawn points.
    if (sym->nArcs) {
        sPoint box[2] = {{kEmptyBoxMin, kEmptyBoxMin}, {-kEmptyBoxMin, -kEmptyBoxMin}};
        for (uint32_t i = 0; i < sym->nArcs; ++i) CalcArcBoundingBox(sym->arc[i].pnt, box, false);
        UpdateTheseLimists(box[0], min, max);
        UpdateTheseLimists(box[1], min, max);
    }
    // Pins whose name starts with a backslash do not widen the box.
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (PinName(sym->pin[i])[0] != '\\') UpdateTheseLimists(sym->pin[i].pnt, min, max);
}

// Puts the windows of a two-pin component back to the symbol's, hidden state included, where both
// have the attribute. Texts are not touched.
void LobotimizeAttributeWindowLocations(sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || sym->nPins != 2) return;
    for (uint32_t d = 0; d < NsymbolAttributeDefs; ++d) {
        const int32_t id = SymbolAttributeDef[d].id;
        const sAttribute* s = GetAttributeByID(sym, id);
        sAttribute* c = GetAttributeByID(comp, id);
        if (s && c) c->window = s->window;
    }
}

namespace {

void Arrange(sComp* comp, const int32_t* m, const char* orientation) {
    const sSymbol* sym = ComponentSymbol(comp);
    // The layout is defined for two pins with the same x, that is, one above the other in the
    // unrotated symbol.
    if (!sym || sym->nPins != 2 || sym->pin[0].pnt.x != sym->pin[1].pnt.x) return;
    const int32_t a = m[0], c = m[2], d = m[3];
    const int32_t step = FontSize / 4;
    const sPoint mean = {(sym->pin[0].pnt.x + sym->pin[1].pnt.x) / 2,
                         (sym->pin[0].pnt.y + sym->pin[1].pnt.y) / 2};
    sPoint bmin, bmax;
    ComputeSymbolBodyBoundingBox(sym, bmin, bmax);

    // With m[0] zero, symbol x runs along sheet y. The name goes to the body side with the smaller
    // sheet y and the rest to the other: for c = -1 and a body from x = -16 to 16, the value side
    // is -16, which maps to +16.
    if (a == 0) {
        const int32_t valueSide = c > 0 ? bmax.x : bmin.x;
        const int32_t nameSide = c > 0 ? bmin.x : bmax.x;
        int k = 0;
        for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i) {
            const int32_t id = SymbolAttributeDef[i].id;
            sAttribute* at = GetAttributeByID(comp, id);
            if (!at || at->window.justify < 0) continue;
            if (id == ATTR_INSTNAME) {
                at->window = {0, {nameSide, mean.y}, DeRotateJustification(8, orientation)};
            } else {
                // Multiplying by c makes each further text grow in sheet y for either sign. With
                // FontSize 16, step is 4 and the offsets are 0, 12 and 24 times c. Hidden
                // attributes do not advance k, so they leave no gap.
                at->window = {0, {valueSide + k * 3 * step * c, mean.y},
                              DeRotateJustification(4, orientation)};
                ++k;
            }
        }
        return;
    }

    int32_t anchorId = -1;
    sTextWindow anchor = {};
    // Symbol y keeps its direction here, so the anchor is the symbol's visible window with the
    // largest y, and the other texts are stacked beyond it.
    if (d == 1) {
        for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i) {
            const sAttribute* s = GetAttributeByID(sym, SymbolAttributeDef[i].id);
            if (!s || s->window.justify < 0) continue;
            if (anchorId < 0 || s->window.pnt.y > anchor.pnt.y) {
                anchorId = s->id;
                anchor = s->window;
            }
        }
    } else {
        const sTextWindow* symValue = GetSymbolWindow(sym, ATTR_VALUE);
        const bool symValueVisible = symValue && symValue->justify >= 0;
        sTextWindow* nameW = GetComponentWindow(comp, ATTR_INSTNAME);
        sTextWindow* valueW = GetComponentWindow(comp, ATTR_VALUE);
        const bool bothVisible = nameW && valueW && nameW->justify >= 0 && valueW->justify >= 0;
        // Symbol y is reversed here, so name and value trade windows to keep their order on the
        // sheet. The former name window then becomes the anchor for the rest.
        if (IsValidAttributeValue(GetComponentAttributeValue(comp, ATTR_VALUE)) &&
            symValueVisible && bothVisible) {
            // Copies are needed: both pointers lead into attribute lists, and the first
            // SetComponentWindow overwrites one window and may move the list.
            const sTextWindow nameCopy = *nameW, valueCopy = *valueW;
            SetComponentWindow(comp, ATTR_INSTNAME, &valueCopy);
            SetComponentWindow(comp, ATTR_VALUE, &nameCopy);
            anchorId = ATTR_VALUE;
            anchor = nameCopy;
        } else if (IsValidAttributeValue(GetComponentAttributeValue(comp, ATTR_VALUE2)) &&
                   symValueVisible && !GetAttributeByID(sym, ATTR_VALUE2) && bothVisible) {
            const sTextWindow nameCopy = *nameW, valueCopy = *valueW;
            SetComponentWindow(comp, ATTR_INSTNAME, &valueCopy);
            SetComponentWindow(comp, ATTR_VALUE2, &nameCopy);
            anchorId = ATTR_VALUE2;
            anchor = nameCopy;
        }
    }
    // Nothing was chosen above, so the stack starts from the name's window.
    if (anchorId < 0) {
        const sTextWindow* w = GetComponentWindow(comp, ATTR_INSTNAME);
        if (!w) return;
        anchorId = ATTR_INSTNAME;
        anchor = *w;
    }
    int k = 1;
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i) {
        const int32_t id = SymbolAttributeDef[i].id;
        if (id == ATTR_INSTNAME || id == anchorId) continue;
        sAttribute* at = GetAttributeByID(comp, id);
        if (!at || at->window.justify < 0) continue;
        // d gives the direction in symbol coordinates. With step 4, d = -1 and an anchor at y =
        // 16, the next texts land at y = 4 and -8.
        at->window = {anchor.uflags, {anchor.pnt.x, anchor.pnt.y + 3 * step * k * d},
                      anchor.justify};
        ++k;
    }
}

}  // namespace

// Without force, components in the R0 and M0 orientations keep the windows they have.
void AutoArrangeComponentAttributes(sComp* comp, bool force) {
    if (!comp) return;
    if (!force && (firstFourAgree(comp->rotation, XlationR0) ||
                   firstFourAgree(comp->rotation, XlationM0)))
        return;
    Arrange(comp, comp->rotation, comp->mirRotStr);
}

void AutoArrangeComponentAttributes2(sComp* comp, const int32_t* matrix) {
    if (!comp || !matrix) return;
    Arrange(comp, matrix, MirRotStringLookUp(matrix));
}

// Finds the first visible attribute that sits exactly on an earlier one with the same
// justification, both having valid values. The later one is returned, so the earlier keeps its
// place.
sAttribute* DuplicatedWindow(sComp* comp) {
    if (!comp) return nullptr;
    for (int32_t j = 1; j < comp->nAttributes; ++j) {
        sAttribute& later = comp->attribute[j];
        if (later.window.justify < 0) continue;
        for (int32_t i = 0; i < j; ++i) {
            const sAttribute& earlier = comp->attribute[i];
            if (earlier.window.justify != later.window.justify ||
                earlier.window.pnt.x != later.window.pnt.x ||
                earlier.window.pnt.y != later.window.pnt.y)
                continue;
            if (!IsValidAttributeValue(GetComponentAttributeValue(comp, earlier.id))) continue;
            if (!IsValidAttributeValue(GetComponentAttributeValue(comp, later.id))) continue;
            return &later;
        }
    }
    return nullptr;
}

// Gives a place to attributes that are shown in after but were not in before, lining them up from
// the lowest text of before. Returns whether a window in after was changed.
bool AutoArrangeComponentAttributes2(const sComp* before, sComp* after) {
    if (!before || !after) return false;
    const int32_t* m = after->rotation;
    const sAttribute* lowest = nullptr;
    int64_t lowestY = 0;
    for (int32_t i = 0; i < before->nAttributes; ++i) {
        const sAttribute& a = before->attribute[i];
        if (a.window.justify < 0) continue;
        if (!IsValidAttributeValue(GetComponentAttributeValue(before, a.id))) continue;
        // This is the sheet y of the text under the new rotation, where larger means lower. The
        // products are formed in 64 bits so that large coordinates cannot overflow.
        const int64_t y = int64_t(m[2]) * a.window.pnt.x + int64_t(m[3]) * a.window.pnt.y + m[5];
        if (!lowest || y > lowestY) {
            lowest = &a;
            lowestY = y;
        }
    }
    if (!lowest) return false;
    const bool back = firstFourAgree(m, XlationR180) || firstFourAgree(m, XlationM180) ||
                      firstFourAgree(m, XlationR270) || firstFourAgree(m, XlationM270);
    const int32_t stepLen = back ? -FontSize : FontSize;
    const bool alongX = (lowest->window.justify & 32) != 0;
    const sTextWindow found = lowest->window;
    sPoint pos = found.pnt;
    bool moved = false;
    auto advance = [&](sPoint p) {
        if (alongX) p.x += stepLen;
        else p.y += stepLen;
        return p;
    };
    for (int32_t i = 0; i < after->nAttributes; ++i) {
        sAttribute& a = after->attribute[i];
        if (a.window.justify < 0) continue;
        if (!IsValidAttributeValue(GetComponentAttributeValue(after, a.id))) continue;
        const sAttribute* was = GetAttributeByID(before, a.id);
        // Attributes that already had a visible, valid text keep their position.
        if (was && was->window.justify >= 0 &&
            IsValidAttributeValue(GetComponentAttributeValue(before, a.id)))
            continue;
        // pos accumulates, so several new texts do not coincide. From y = 32 with FontSize 16 they
        // get 48 and 64, or 16 and 0 when stepping back.
        pos = advance(pos);
        a.window = {found.uflags, pos, found.justify};
        moved = true;
    }
    // One remaining overlap is handled per call, moving the later text a step from its own
    // position rather than from pos.
    if (sAttribute* dup = DuplicatedWindow(after)) {
        dup->window = {found.uflags, advance(dup->window.pnt), found.justify};
        moved = true;
    }
    return moved;
}

void AutoArrangeAllComponentAttributes(sSchematic* sch) {
    if (!sch) return;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        // The reset must come first, as it would undo the arrangement if run afterwards. It also
        // makes repeated calls stable: arranging twice in a row would swap name and value back.
        LobotimizeAttributeWindowLocations(&sch->comp[i]);
        AutoArrangeComponentAttributes(&sch->comp[i], false);
    }
}
