/*
 * Decides which elements of a sheet a box or click chooses, and turns the choice into the sprites
 * that follow the mouse. The state passes through each element's flag word: FlagSelections sets
 * the bits, CanSpriteSelections counts them against the capacities, and SpriteSelections or
 * CopyAndSpriteSelections reads them to fill the view's sprite lists, so they run in that order.
 * Sprites are pointers into the sheet's arrays, and appending can move an array; elements are
 * therefore added first and listed afterwards. In drag mode, elements with only some points chosen
 * become rubber bands that stretch instead of moving whole.
 */
#include "editors/schselect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editors/schhittest.h"
#include "editors/schplace.h"
#include "editors/schutil.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/helpers.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"

// Moves never change the setting: a slanted wire grabbed in drag mode is bent.
static constexpr bool CutAngledWiresOnDrag = true;

namespace {

bool Same(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }

// Calls f with the sheet point of every pin of the component that the connectivity counts.
template <typename F>
void ForEachPin(const sComp* c, F f) {
    // A component without a symbol has no pins to offer, so it attracts no wires and counts as
    // touching nothing.
    const sSymbol* sym = ComponentSymbol(c);
    if (!sym) return;
    // Pins whose name starts with a backslash are passed over.
    for (uint32_t p = 0; p < sym->nPins; ++p)
        if (PinName(sym->pin[p])[0] != '\\') f(PinLocation(c, &sym->pin[p]));
}

// Calls f with every element's flag word, junctions last.
template <typename F>
void ForEachFlagWord(sSchematic* sch, F f) {
    // The walk ends with the bus taps and leaves the junctions out. AndOffFlags therefore masks
    // these itself, and OneIsMarkedByMask does not see a marked junction.
    for (uint32_t i = 0; i < sch->nComps; ++i) f(sch->comp[i].uflags);
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) f(sch->dataFlag[i].uflags);
    for (uint32_t i = 0; i < sch->nFlags; ++i) f(sch->flag[i].uflags);
    for (uint32_t i = 0; i < sch->nTexts; ++i) f(sch->text[i].uflags);
    for (uint32_t i = 0; i < sch->nLines; ++i) f(sch->line[i].uflags);
    for (uint32_t i = 0; i < sch->nRects; ++i) f(sch->rect[i].uflags);
    for (uint32_t i = 0; i < sch->nCircles; ++i) f(sch->circle[i].uflags);
    for (uint32_t i = 0; i < sch->nArcs; ++i) f(sch->arc[i].uflags);
    for (uint32_t i = 0; i < sch->nWires; ++i) f(sch->wire[i].uflags);
    for (uint32_t i = 0; i < sch->nTaps; ++i) f(sch->tap[i].uflags);
}

// The edges belong to the box. In relies on the minimum not exceeding the maximum, which
// FlagSelections ensures by sorting the corners.
struct Box {
    int32_t xmin, xmax, ymin, ymax;
    bool In(sPoint p) const { return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax; }
};

// Flags of a graphic from its points: chosen when all lie in the box; with partial choice the
// point bits of those inside.
uint32_t FlagPoints(const Box& b, const sPoint* pts, int n, bool partial) {
    // Point i takes the bit kPoint0 << i, so the point bits must be consecutive. For a line with
    // only its second point inside, the result is kPoint0 << 1 with partial choice and 0 without.
    uint32_t bits = 0;
    int inside = 0;
    for (int i = 0; i < n; ++i)
        if (b.In(pts[i])) {
            ++inside;
            bits |= kPoint0 << i;
        }
    // A fully enclosed graphic gets kSelected alone, without point bits, so it later moves whole
    // and is not taken for a rubber band.
    if (inside == n) return kSelected;
    return partial ? bits : 0;
}

// A free text's drawn extent fits the box.
bool TextInBox(const sText& t, const Box& b) {
    // H is two thirds of the font height. A size outside the table falls back to entry 2, which
    // keeps the index in range.
    const int32_t H = int32_t(FontSizes[t.size >= 0 && t.size < NumberFontSizes ? t.size : 2] *
                              FontSize * 2.0 / 3.0);
    const sPoint size = LineSize(t.text, t.size);
    const int32_t w = size.x, h = size.y, x = t.pnt.x, y = t.pnt.y;
    // Bit 32 of the justification marks vertical text. Its length then runs along y, so width and
    // height change roles in the extents and the margins.
    const bool vertical = t.justify & 32;
    const int32_t e1 = vertical ? h : w, e2 = vertical ? w : h;
    const int32_t mx = vertical ? H / 5 : H / 8, my = vertical ? H / 8 : H / 5;
    // X is the low x edge and Y the high y edge of the drawn text; the other edges are X + e1 and
    // Y - e2. The codes below shift this corner from the anchor point. Example: code 2 with the
    // anchor at x = 100 and a width of 80 gives X = 20, so the text ends at its anchor.
    int32_t X = x, Y = vertical ? y + w : y + h;
    switch (t.justify) {
        case 1: Y = y + h - H / 2; break;
        case 2: X = x - w; Y = y + h - H / 2; break;
        case 4: X = x - w / 2; Y = y + h; break;
        case 8: X = x - w / 2; Y = y; break;
        case 16: X = x - w / 2; Y = y + h - H / 2; break;
        case 33: Y = y + w - w / 2; break;
        case 34: X = x - h; Y = y + w - w / 2; break;
        case 36: X = x - H / 2; Y = y + w; break;
        case 40: X = x - H / 2; Y = y; break;
        case 48: X = x - H / 2; Y = y + w - w / 2; break;
        default: break;
    }
    auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    // In x the box is widened by mx on both sides. In y the upper limit rises by my for both
    // edges, while the lower limit rises for Y and falls for Y - e2. With H = 40 a horizontal text
    // has mx = 5 and my = 8.
    return within(X, b.xmin - mx, b.xmax + mx) && within(X + e1, b.xmin - mx, b.xmax + mx) &&
           within(Y, b.ymin + my, b.ymax + my) && within(Y - e2, b.ymin - my, b.ymax + my);
}

// The middle of two coordinates on the wire grid (halves away from zero).
int32_t Round16(int32_t sum) { return Round(sum / 32.0) * 16; }

// The click test of FlagSelections: chooses what lies at the box's centre.
int ChooseAtClick(SchViewState& view, const Box& b) {
    sSchematic* sch = view.m_sch;
    // The centre is used because FlagSelections comes here whenever the box caught nothing,
    // whether it was a mere click or a larger empty box.
    const sPoint c{(b.xmin + b.xmax) / 2, (b.ymin + b.ymax) / 2};
    // FlagSelections leaves both marks set when it counted nothing. They are cleared here and set
    // again only where a graphic or a text is found.
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = false;
    int kind = 0;
    void* object = nullptr;
    sAttribute* attribute = nullptr;
    if (!WhatIsAtThisPosition(sch, c, &kind, nullptr, &object, &attribute, nullptr) || !object) {
        bool any = false;
        auto mark = [&](auto* e) {
            if (!e) return;
            e->uflags |= kSelected;
            view.m_graphicsOnlyFlaged = any = true;
        };
        // All four kinds are tried, so overlapping graphics of different kinds are chosen
        // together. The result is still 1, as callers need to know only that something was hit.
        mark(MousedLine(sch, c));
        mark(MousedArc(sch, c));
        mark(MousedCircle(sch, c));
        mark(MousedRect(sch, c));
        return any ? 1 : 0;
    }
    const uint32_t moveOrDrag = kSchMoveMode | kSchDragMode;
    if (kind >= kHitNet) {
        // For kinds from kHitNet upwards the object may be a component or a wire. The address
        // decides: inside the component array it is a component, otherwise it is taken as an
        // element of the wire array.
        if (isInRange(sch->comp, object, sch->comp + sch->nComps)) {
            static_cast<sComp*>(object)->uflags |= kSelected;
            return 1;
        }
        // The index and a copy of the wire are kept instead of the pointer, because the SchAppend
        // calls below can move the wire array.
        const uint32_t index = uint32_t(static_cast<sWire*>(object) - sch->wire);
        const sWire w = sch->wire[index];
        const bool slanted = w.pnt[0].x != w.pnt[1].x && w.pnt[0].y != w.pnt[1].y;
        if ((view.m_state & kSchDragMode) && CutAngledWiresOnDrag && slanted) {
            // The sums passed on are twice the centre, as Round16 expects. The bend point thus
            // lies on the wire grid even when the click does not.
            const sPoint m{Round16(b.xmin + b.xmax), Round16(b.ymin + b.ymax)};
            // The slanted wire stays in the array under its own mark, and two new halves take its
            // place for the drag. Each half has only its end at the bend point flagged, so both
            // stretch from the mouse while the outer ends stay put.
            sch->wire[index].uflags |= kCutSlantedWire;
            sWire& first = SchAppend(sch->wire, sch->nWires);
            first.uflags = kPoint1 | kFloating;
            first.isBus = w.isBus;
            first.pnt[0] = w.pnt[0];
            first.pnt[1] = m;
            // The first half is complete before this append, since its reference may no longer be
            // valid afterwards.
            sWire& second = SchAppend(sch->wire, sch->nWires);
            second.uflags = kPoint0 | kFloating;
            second.isBus = w.isBus;
            second.pnt[0] = m;
            second.pnt[1] = w.pnt[1];
        } else {
            sch->wire[index].uflags |= kSelected;
        }
        return 1;
    }
    switch (kind) {
        case kHitGraphic:  // every graphic record begins with its flag word
        case kHitDataFlag:
        case kHitBusTap:
        case kHitLabel:
        case kHitComponent:
            *static_cast<uint32_t*>(object) |= kSelected;
            break;
        case kHitAttribute: {
            auto* comp = static_cast<sComp*>(object);
            comp->uflags |= kSelected;
            // Only a move or drag takes the attribute text by itself. In other modes clicking the
            // text chooses the whole component. The state bit set here also makes FlagSelections
            // skip the attachments, as the pins do not move.
            if (view.m_state & moveOrDrag) {
                comp->spritedWindow = attribute;
                comp->uflags |= kAttributeOnly;
                view.m_state |= kSchAttributeWindow;
            }
            break;
        }
        case kHitText:
            static_cast<sText*>(object)->uflags |= kSelected;
            view.m_textOnlyFlaged = true;
            break;
        default:
            break;
    }
    return 1;
}

// In drag mode, the wires that rubber-band from what is chosen and the labels and junctions
// carried with chosen wires.
void SelectDragAttachments(sSchematic* sch) {
    // Components and labels come first because they give unchosen wires their point bits. The wire
    // loop then reads these bits to take along the labels at the moving ends.
    for (uint32_t i = 0; i < sch->nComps; ++i)
        if (sch->comp[i].uflags & kSelected)
            ForEachPin(&sch->comp[i], [&](sPoint p) { SelectWiresAttachedToThisPoint(sch, p); });
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (sch->flag[i].uflags & kSelected) SelectWiresAttachedToThisPoint(sch, sch->flag[i].pnt);
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        const sWire w = sch->wire[i];
        if (w.uflags & kSelected) {
            // A chosen wire moves with both ends, so each end pulls in neighbouring wires, labels
            // and junctions. A wire held at one end, below, brings only the labels there.
            for (sPoint p : w.pnt) {
                SelectWiresAttachedToThisPoint(sch, p);
                SelectFlagsAttachedToThisPoint(sch, p);
                SelectJunctionsAttachedToThisPoint(sch, p);
            }
        } else if (w.uflags & kPoint0) {
            SelectFlagsAttachedToThisPoint(sch, w.pnt[0]);
        } else if (w.uflags & kPoint1) {
            SelectFlagsAttachedToThisPoint(sch, w.pnt[1]);
        }
    }
}

// The points at which the drag-mode pick-up adds a connecting wire.
std::vector<sPoint> ConnectingWirePoints(const sSchematic* sch) {
    // A connecting wire is needed where a chosen element touches something that stays behind with
    // no wire between them. Without it the drag would silently break the connection.
    std::vector<sPoint> out;
    for (uint32_t i = 0; i < sch->nDataFlags; ++i) {
        const sDataFlag& d = sch->dataFlag[i];
        // A chosen data flag or label matters here only when it sits directly on a pin of a
        // component that is not chosen.
        if ((d.uflags & kSelected) && PointTouchesPinOfNonselectedComp(sch, d.pnt, nullptr))
            out.push_back(d.pnt);
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i) {
        const sFlag& f = sch->flag[i];
        if ((f.uflags & kSelected) && PointTouchesPinOfNonselectedComp(sch, f.pnt, nullptr))
            out.push_back(f.pnt);
    }
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp* c = &sch->comp[i];
        // A component of which only an attribute text moves keeps its pins in place, so it needs
        // no connecting wires.
        if ((c->uflags & (kSelected | kAttributeOnly)) != kSelected) continue;
        ForEachPin(c, [&](sPoint p) {
            // One pin yields at most one point, even when it meets both a label and another pin
            // that stay.
            if (NonselectedFlagAtThisPoint(sch, p) || PointTouchesPinOfNonselectedComp(sch, p, c))
                out.push_back(p);
        });
    }
    return out;
}

// Lists the elements of one kind whose flags satisfy the test.
template <typename T, typename Test>
void ListKind(T* array, uint32_t n, std::vector<T*>& list, Test test) {
    // The list holds addresses of array elements, so the array must not grow while the list is in
    // use.
    for (uint32_t i = 0; i < n; ++i)
        if (test(array[i].uflags)) list.push_back(&array[i]);
}

// Appends a copy (flag 4) of every chosen element of one kind, which loses its choice, lists
// the copies and lets own() give each copy its own strings; the number of copies.
template <typename T, typename Own>
int AppendCopies(T*& array, uint32_t& n, const std::vector<T>& records, std::vector<T*>& list,
                 Own own) {
    // The count before appending marks where the copies begin. Their addresses are collected in a
    // second loop, after the last append, because each append can move the array and leave earlier
    // addresses dangling.
    const uint32_t before = n;
    for (const T& record : records) {
        T& copy = SchAppend(array, n);
        copy = record;
        // This replaces the whole flag word, so no choice or point bits of the original pass to
        // the copy.
        copy.uflags = kFloating;
        // Up to this call the copy shares its pointers with the original. The callback must
        // replace those the record owns, or both would free the same memory.
        own(copy);
    }
    for (uint32_t i = before; i < n; ++i) list.push_back(&array[i]);
    return int(n - before);
}

// The chosen elements of one kind, by value; each loses its choice.
template <typename T>
std::vector<T> TakeChosen(T* array, uint32_t n) {
    std::vector<T> chosen;
    for (uint32_t i = 0; i < n; ++i)
        if (array[i].uflags & kSelected) {
            // The choice is cleared before the record is stored, so originals stay behind
            // unchosen. The stored record is shallow: its strings still belong to the sheet until
            // AppendSpriteCopies duplicates them.
            array[i].uflags &= ~kSelected;
            chosen.push_back(array[i]);
        }
    return chosen;
}

// The elements a sprite list points at, by value.
template <typename T>
std::vector<T> Records(const std::vector<T*>& list) {
    std::vector<T> out;
    out.reserve(list.size());
    // Copying by value frees the caller from the source list, which may be cleared or whose array
    // may move afterwards. Pointers inside the records are still shared.
    for (const T* e : list) out.push_back(*e);
    return out;
}

auto NoStrings = [](auto&) {};

}  // namespace

void AndOffFlags(sSchematic* sch, uint32_t mask) {
    if (!sch) return;
    // The mask names the bits to keep, not those to remove: passing ~kSelected clears the choice
    // and leaves everything else.
    ForEachFlagWord(sch, [mask](uint32_t& f) { f &= mask; });
    for (uint32_t i = 0; i < sch->nJuncts; ++i) sch->junct[i].uflags &= mask;
}

bool OneIsMarkedByMask(const sSchematic* sch, uint32_t mask) {
    if (!sch) return false;
    bool any = false;
    // One bit of the mask on one element is enough. The cast serves only the shared walker, which
    // hands out writable words; the function called here just reads them.
    ForEachFlagWord(const_cast<sSchematic*>(sch), [&](uint32_t& f) { any |= (f & mask) != 0; });
    return any;
}

void SelectWiresAttachedToThisPoint(sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        sWire& w = sch->wire[i];
        // A chosen wire moves whole and needs no point bits.
        if (w.uflags & kSelected) continue;
        // One call marks at most one end, so a wire of zero length gets kPoint0 only. Calls for
        // different points can add up: a wire between pins of two chosen components ends with both
        // bits and follows at both ends.
        if (Same(w.pnt[0], p)) w.uflags |= kPoint0;
        else if (Same(w.pnt[1], p)) w.uflags |= kPoint1;
    }
}

void SelectFlagsAttachedToThisPoint(sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (Same(sch->flag[i].pnt, p)) sch->flag[i].uflags |= kSelected;
}

void SelectJunctionsAttachedToThisPoint(sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; i < sch->nJuncts; ++i)
        if (Same(sch->junct[i].pnt, p)) sch->junct[i].uflags |= kSelected;
}

bool PointTouchesPinOfNonselectedComp(const sSchematic* sch, sPoint p, const sComp* except) {
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sComp* c = &sch->comp[i];
        // Chosen components are passed over because they move along with the point, so a contact
        // with them is not broken.
        if (c == except || (c->uflags & kSelected)) continue;
        bool hit = false;
        ForEachPin(c, [&](sPoint q) { hit |= Same(p, q); });
        if (hit) return true;
    }
    return false;
}

bool NonselectedFlagAtThisPoint(const sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (!(sch->flag[i].uflags & kSelected) && Same(sch->flag[i].pnt, p)) return true;
    return false;
}

int FlagSelections(SchViewState& view) {
    sSchematic* sch = view.m_sch;
    if (!sch) return 0;
    const sPoint* c = view.m_mouseSelectionBox;
    // The two stored corners can come in any order, depending on the direction in which the box
    // was drawn.
    const Box b{std::min(c[0].x, c[1].x), std::max(c[0].x, c[1].x), std::min(c[0].y, c[1].y),
                std::max(c[0].y, c[1].y)};
    // Both marks start out true and are withdrawn as other kinds are counted, which makes the
    // order of the sections below part of the logic.
    view.m_textOnlyFlaged = view.m_graphicsOnlyFlaged = true;
    view.m_state &= ~kSchAttributeWindow;
    const bool partial = view.m_state & kSchDragMode;
    int count = 0;
    auto choose = [&count](uint32_t& flags, bool in) {
        // Only the choice bit is rewritten, so an element outside the box loses an earlier choice
        // but keeps its other flags.
        flags = in ? flags | kSelected : flags & ~kSelected;
        count += in;
    };
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& comp = sch->comp[i];
        // Both corners of the body box must lie inside, so touching a component is not enough. A
        // title box can be chosen only while title boxes are shown.
        const bool in = b.In(comp.bodyBoundBox[0]) && b.In(comp.bodyBoundBox[1]) &&
                        (ShowTitleBox || !IsTitleBox(&comp));
        choose(comp.uflags, in);
    }
    for (uint32_t i = 0; i < sch->nFlags; ++i) choose(sch->flag[i].uflags, b.In(sch->flag[i].pnt));
    for (uint32_t i = 0; i < sch->nDataFlags; ++i)
        choose(sch->dataFlag[i].uflags, b.In(sch->dataFlag[i].pnt));
    for (uint32_t i = 0; i < sch->nWires; ++i) {
        sWire& w = sch->wire[i];
        const bool in0 = b.In(w.pnt[0]), in1 = b.In(w.pnt[1]);
        if (in0 && in1) {
            // With both ends inside, the wire moves whole, and point bits left on it would
            // contradict that.
            w.uflags = (w.uflags | kSelected) & ~(kPoint0 | kPoint1);
        } else {
            w.uflags &= ~kSelected;
            // Only drag mode records a single end. In the other modes a wire that is cut by the
            // box stays unchosen and is not counted.
            if (partial && in0) w.uflags |= kPoint0;
            if (partial && in1) w.uflags |= kPoint1;
        }
        if (w.uflags & (kSelected | kPoint0 | kPoint1)) ++count;
    }
    for (uint32_t i = 0; i < sch->nTaps; ++i)
        choose(sch->tap[i].uflags, b.In(sch->tap[i].pnt[0]) && b.In(sch->tap[i].pnt[1]));
    for (uint32_t i = 0; i < sch->nJuncts; ++i) {
        // Junctions are flagged but not counted, so a box holding nothing else still goes on to
        // the click test.
        uint32_t& f = sch->junct[i].uflags;
        f = b.In(sch->junct[i].pnt) ? f | kSelected : f & ~kSelected;
    }
    // So far components, labels, data flags, wires and taps have been counted, and any of them
    // rules out a choice of texts only.
    if (count) view.m_textOnlyFlaged = false;
    for (uint32_t i = 0; i < sch->nTexts; ++i) {
        sText& t = sch->text[i];
        // A text with a negative justification is not tested, and its flags stay as they were.
        if (t.justify >= 0) choose(t.uflags, TextInBox(t, b));
    }
    // The count now includes the texts, so everything chosen before the graphics rules out a
    // choice of graphics only.
    if (count) view.m_graphicsOnlyFlaged = false;
    auto graphic = [&](uint32_t& flags, const sPoint* pts, int n) {
        // Here the whole flag word is replaced, not just the choice bit as for the other kinds.
        flags = FlagPoints(b, pts, n, partial);
        if (flags & (kSelected | kPointBits)) ++count;
    };
    for (uint32_t i = 0; i < sch->nLines; ++i) graphic(sch->line[i].uflags, sch->line[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nRects; ++i) graphic(sch->rect[i].uflags, sch->rect[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nCircles; ++i)
        graphic(sch->circle[i].uflags, sch->circle[i].pnt, 2);
    for (uint32_t i = 0; i < sch->nArcs; ++i) graphic(sch->arc[i].uflags, sch->arc[i].pnt, 4);
    if (count <= 0) count = ChooseAtClick(view, b);
    // This must follow the click test, which may have chosen the element whose attachments are
    // wanted or set the attribute state that rules them out. The attached elements are not
    // included in the returned count.
    if ((view.m_state & kSchDragMode) && !(view.m_state & kSchAttributeWindow))
        SelectDragAttachments(sch);
    return count;
}

bool CanSpriteSelections(const SchViewState& view) {
    const sSchematic* sch = view.m_sch;
    if (!sch) return false;
    // One more than the capacity, so that the >= tests below refuse only what exceeds it: a list
    // filled exactly to the capacity still passes.
    constexpr size_t cap = kSchSpriteCapacity + 1;
    auto chosen = [](const auto* array, uint32_t n) {
        size_t k = 0;
        for (uint32_t i = 0; i < n; ++i) k += (array[i].uflags & kSelected) != 0;
        return k;
    };
    auto bands = [](const auto* array, uint32_t n) {
        size_t k = 0;
        // A chosen element does not count as a band even if it has point bits, just as
        // SpriteSelections puts it into the sprite list only.
        for (uint32_t i = 0; i < n; ++i)
            k += !(array[i].uflags & kSelected) && (array[i].uflags & kPointBits);
        return k;
    };
    if (chosen(sch->comp, sch->nComps) >= cap || chosen(sch->flag, sch->nFlags) >= cap ||
        chosen(sch->dataFlag, sch->nDataFlags) >= cap || chosen(sch->text, sch->nTexts) >= cap ||
        chosen(sch->tap, sch->nTaps) >= cap || chosen(sch->junct, sch->nJuncts) >= cap ||
        chosen(sch->line, sch->nLines) >= cap || chosen(sch->rect, sch->nRects) >= cap ||
        chosen(sch->circle, sch->nCircles) >= cap || chosen(sch->arc, sch->nArcs) >= cap ||
        chosen(sch->wire, sch->nWires) >= kSchWireSpriteCapacity + 1)
        return false;
    if (view.m_state & kSchDragMode) {
        // The connecting wires do not exist yet but will join the wire bands in SpriteSelections,
        // so they are counted in advance from the same function.
        const size_t wireBands = bands(sch->wire, sch->nWires) + ConnectingWirePoints(sch).size();
        if (wireBands >= cap || bands(sch->line, sch->nLines) >= cap ||
            bands(sch->rect, sch->nRects) >= cap || bands(sch->circle, sch->nCircles) >= cap ||
            bands(sch->arc, sch->nArcs) >= cap)
            return false;
    }
    return true;
}

int SpriteSelections(SchViewState& view) {
    sSchematic* sch = view.m_sch;
    if (!sch) return 0;
    // Rotation starts from the identity matrix, so turns made during an earlier pick-up do not
    // carry over.
    const int32_t identity[4] = {1, 0, 0, 1};
    std::memcpy(view.m_spriteRot, identity, sizeof identity);
    view.ClearSprites();
    const bool drag = view.m_state & kSchDragMode;
    if (drag)
        for (sPoint p : ConnectingWirePoints(sch)) {
            // The points were all collected before this loop, so the new wires do not influence
            // the search. They have to be appended before any wire address is listed below.
            sWire& w = SchAppend(sch->wire, sch->nWires);
            // Flagged new as well, so that a return to idle before the drop removes it and no
            // undo copy keeps it as a wire of zero length.
            w.uflags = kPoint1 | kFloating;
            // Both ends start at the contact point. Only point 1 is flagged, so point 0 stays on
            // the part left behind while point 1 follows the sprite.
            w.pnt[0] = w.pnt[1] = p;
        }
    auto graphics = [&](auto* array, uint32_t n, auto& sprites, auto& rats, uint32_t bandBits) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t& f = array[i].uflags;
            if (f & kSelected) {
                // The choice wins over point bits: the element moves whole, and leftover bits
                // would make single points move as well.
                f &= ~kPointBits;
                sprites.push_back(&array[i]);
            } else if (drag && (f & bandBits)) {
                rats.push_back(&array[i]);
            }
        }
    };
    // Each call names the point bits that count for its kind: the two end points for lines,
    // circles and wires, all point bits for rectangles and arcs.
    graphics(sch->line, sch->nLines, view.m_lineSprite, view.m_lineRat, kPoint0 | kPoint1);
    graphics(sch->rect, sch->nRects, view.m_rectSprite, view.m_rectRat, kPointBits);
    graphics(sch->circle, sch->nCircles, view.m_circSprite, view.m_circRat, kPoint0 | kPoint1);
    graphics(sch->arc, sch->nArcs, view.m_arcSprite, view.m_arcRat, kPointBits);
    auto isChosen = [](uint32_t f) { return (f & kSelected) != 0; };
    ListKind(sch->comp, sch->nComps, view.m_compSprite, isChosen);
    ListKind(sch->flag, sch->nFlags, view.m_flagSprite, isChosen);
    ListKind(sch->dataFlag, sch->nDataFlags, view.m_dataFlagSprite, isChosen);
    ListKind(sch->text, sch->nTexts, view.m_textSprite, isChosen);
    graphics(sch->wire, sch->nWires, view.m_wireSprite, view.m_wireRat, kPoint0 | kPoint1);
    ListKind(sch->tap, sch->nTaps, view.m_tapSprite, isChosen);
    ListKind(sch->junct, sch->nJuncts, view.m_junctSprite, isChosen);
    // The test reads the wire, wire band and component lists, so it has to wait until these are
    // filled.
    MarkSpritedFlagsAsUnConnOrNot(view);
    return int(view.m_lineSprite.size() + view.m_lineRat.size() + view.m_rectSprite.size() +
               view.m_rectRat.size() + view.m_circSprite.size() + view.m_circRat.size() +
               view.m_arcSprite.size() + view.m_arcRat.size() + view.m_compSprite.size() +
               view.m_flagSprite.size() + view.m_dataFlagSprite.size() +
               view.m_textSprite.size() + view.m_wireSprite.size() + view.m_wireRat.size() +
               view.m_tapSprite.size() + view.m_junctSprite.size());
}

namespace {

// Records of every kind that become new sprites of a sheet.
struct SpriteRecords {
    std::vector<sLine> lines;
    std::vector<sRect> rects;
    std::vector<sCircle> circles;
    std::vector<sArc> arcs;
    std::vector<sComp> comps;
    std::vector<sFlag> flags;
    std::vector<sDataFlag> dataFlags;
    std::vector<sText> texts;
    std::vector<sWire> wires;
    std::vector<sTap> taps;
    std::vector<sJunct> juncts;
};

// Appends copies of the records to the view's sheet (flag new), each with its own strings,
// components with the next free names, and lists them as the view's sprites.
// Derived attribute values are kept only for copies within one sheet.
int AppendSpriteCopies(SchViewState& view, const SpriteRecords& r, bool keepDerived) {
    sSchematic* sch = view.m_sch;
    // Clearing the lists here does no harm to the source, since the records were taken by value
    // beforehand.
    view.ClearSprites();
    int copies = 0;
    copies += AppendCopies(sch->line, sch->nLines, r.lines, view.m_lineSprite, NoStrings);
    copies += AppendCopies(sch->rect, sch->nRects, r.rects, view.m_rectSprite, NoStrings);
    copies += AppendCopies(sch->circle, sch->nCircles, r.circles, view.m_circSprite, NoStrings);
    copies += AppendCopies(sch->arc, sch->nArcs, r.arcs, view.m_arcSprite, NoStrings);

    const uint32_t compsBefore = sch->nComps;
    copies += AppendCopies(sch->comp, sch->nComps, r.comps, view.m_compSprite, [&](sComp& c) {
        // The copy needs its own attribute array before anything is renamed. With a shared array,
        // SetComponentName below would rename the original as well.
        auto* own = static_cast<sAttribute*>(CloneRam(c.attribute, size_t(c.nAttributes) * sizeof(sAttribute)));
        for (int32_t a = 0; a < c.nAttributes; ++a) {
            own[a].value = copy(own[a].value);
            own[a].derivedValue = keepDerived ? copy(own[a].derivedValue) : nullptr;
            own[a].netValue = keepDerived ? copy(own[a].netValue) : nullptr;
        }
        c.attribute = own;
        // These pointers lead to data of the original component, so the copy starts without them
        // and with a leg count to match.
        c.spritedWindow = nullptr;
        c.net = nullptr;
        c.pwrLegInfo = nullptr;
        c.nPwrLegs = 0;
        c.ratingIssues = nullptr;
    });
    CachePrefix(nullptr);
    // Renaming waits until every copy is in place, so component addresses no longer change. Going
    // one by one lets each new name be stored before the next search starts.
    for (uint32_t i = compsBefore; i < sch->nComps; ++i) {
        sComp* c = &sch->comp[i];
        const int n = LookUpPrefixCache(c);
        // A cached number below 1 gives no usable start, so the search runs without one; otherwise
        // the number is passed on to it.
        const std::string name = n < 1 ? NextLowestName(sch, c, i) : NextLowestName(sch, c, i, n);
        SetComponentName(c, name.c_str());
        CachePrefix(c);
    }

    // Each copied label gets a name of its own.
    if (!r.flags.empty()) {
        const uint32_t before = sch->nFlags;
        // The label array grows once for all copies. Addresses can therefore be listed inside the
        // loop, unlike in AppendCopies, which appends one at a time.
        ReallocFlags(sch, int(before + r.flags.size()));
        for (size_t k = 0; k < r.flags.size(); ++k) {
            sch->flag[before + k] = CloneFlag(r.flags[k]);
            // Set after the clone, which would otherwise bring along the flags of the source
            // label.
            sch->flag[before + k].uflags = kFloating;
            view.m_flagSprite.push_back(&sch->flag[before + k]);
        }
        copies += int(r.flags.size());
    }
    copies += AppendCopies(sch->dataFlag, sch->nDataFlags, r.dataFlags, view.m_dataFlagSprite,
                           [](sDataFlag& d) {
                               d.expression = copy(d.expression);
                               d.net = copy(d.net);
                           });
    copies += AppendCopies(sch->text, sch->nTexts, r.texts, view.m_textSprite, [](sText& t) {
        t.text = copy(t.text);
        t.netText = copy(t.netText);
    });
    copies += AppendCopies(sch->wire, sch->nWires, r.wires, view.m_wireSprite,
                           [](sWire& w) { w.net = nullptr; });
    copies += AppendCopies(sch->tap, sch->nTaps, r.taps, view.m_tapSprite, [](sTap& t) { t.net = nullptr; });
    copies += AppendCopies(sch->junct, sch->nJuncts, r.juncts, view.m_junctSprite, NoStrings);
    MarkSpritedFlagsAsUnConnOrNot(view);
    return copies;
}

}  // namespace

int CopyAndSpriteSelections(SchViewState& view) {
    sSchematic* sch = view.m_sch;
    if (!sch) return 0;
    const int32_t identity[4] = {1, 0, 0, 1};
    std::memcpy(view.m_spriteRot, identity, sizeof identity);
    // All kinds are taken out before the first append, so that neither a moving array nor a fresh
    // copy can disturb the collection.
    SpriteRecords r;
    r.lines = TakeChosen(sch->line, sch->nLines);
    r.rects = TakeChosen(sch->rect, sch->nRects);
    r.circles = TakeChosen(sch->circle, sch->nCircles);
    r.arcs = TakeChosen(sch->arc, sch->nArcs);
    r.comps = TakeChosen(sch->comp, sch->nComps);
    r.flags = TakeChosen(sch->flag, sch->nFlags);
    r.dataFlags = TakeChosen(sch->dataFlag, sch->nDataFlags);
    r.texts = TakeChosen(sch->text, sch->nTexts);
    r.wires = TakeChosen(sch->wire, sch->nWires);
    // Copies within a sheet start as plain wires, whereas CopyOtherSprites carries the bus mark
    // along.
    for (sWire& w : r.wires) w.isBus = 0;
    r.taps = TakeChosen(sch->tap, sch->nTaps);
    r.juncts = TakeChosen(sch->junct, sch->nJuncts);
    return AppendSpriteCopies(view, r, true);
}

int CopyOtherSprites(SchViewState& view, const SchViewState& other) {
    if (!view.m_sch) return 0;
    // Only whole sprites are taken; rubber bands are tied to elements that stay on the other
    // sheet. The other view is only read, and its strings must stay alive until the copies have
    // been made.
    SpriteRecords r;
    r.comps = Records(other.m_compSprite);
    r.flags = Records(other.m_flagSprite);
    r.texts = Records(other.m_textSprite);
    r.wires = Records(other.m_wireSprite);
    r.juncts = Records(other.m_junctSprite);
    r.lines = Records(other.m_lineSprite);
    r.rects = Records(other.m_rectSprite);
    r.circles = Records(other.m_circSprite);
    r.arcs = Records(other.m_arcSprite);
    r.taps = Records(other.m_tapSprite);
    r.dataFlags = Records(other.m_dataFlagSprite);
    // Derived values were worked out on the other sheet and do not apply here, so false drops
    // them.
    return AppendSpriteCopies(view, r, false);
}

void MarkSpritedFlagsAsUnConnOrNot(SchViewState& view) {
    // The test compares exact coordinates at the time of the call and looks only at elements being
    // carried. A label touching the end of a carried or stretched wire, or a pin of a carried
    // component, counts as connected; one resting on the middle of a wire does not.
    for (sFlag* f : view.m_flagSprite) {
        bool connected = false;
        for (const auto* list : {&view.m_wireSprite, &view.m_wireRat})
            for (const sWire* w : *list) connected |= Same(w->pnt[0], f->pnt) || Same(w->pnt[1], f->pnt);
        for (const sComp* c : view.m_compSprite)
            ForEachPin(c, [&](sPoint p) { connected |= Same(p, f->pnt); });
        f->unconnected = connected ? 0 : 1;
    }
}
