// The delete, copy, move and drag tools over annotations and trace labels, the held objects and
// their drop.
#include "viewer/plotobjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/canvas.h"
#include "foundation/miscutil.h"
#include "schematic/orient.h"
#include "viewer/annot.h"
#include "viewer/cursorattach.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"

namespace {

// The order in which held graphics are released, drawn and dropped; the box tools collect from the
// panes in the order below.
constexpr AnnoKind kHeldOrder[] = {AnnoKind::Arrow, AnnoKind::Line, AnnoKind::Rect, AnnoKind::Circle};
constexpr AnnoKind kPaneOrder[] = {AnnoKind::Line, AnnoKind::Arrow, AnnoKind::Rect, AnnoKind::Circle};

// Line and every kind not named share slot 0, so Text must not be used to pick a shape list.
int KindSlot(AnnoKind kind) {
    switch (kind) {
    case AnnoKind::Arrow: return 1;
    case AnnoKind::Rect: return 2;
    case AnnoKind::Circle: return 3;
    default: return 0;
    }
}

ViewPoint Mid(ViewPoint a, ViewPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The first pane whose pane rectangle spans the point's height (x is not tested), or -1.
int PaneUnder(RawView* view, ViewPoint p) {
    for (int i = 0; i < view->m_Npanes; i++) {
        const ViewRect& r = view->Pane(i)->m_paneRect;
        if (r.Bottom() <= p.y && p.y <= r.Top()) return i;
    }
    return -1;
}

// Whether the pane is still one of the view's panes.
bool Live(RawView* view, const sPane* pane) {
    // Compares addresses only and never reads through the pointer, so it can be asked about a pane
    // that has since been deleted.
    for (int i = 0; i < view->m_Npanes; i++)
        if (view->Pane(i) == pane) return true;
    return false;
}

// The original of a moved object, when it is still where it was taken.
sAnnoShape* Original(RawView* view, const HeldShape& h, AnnoKind kind) {
    // Live has to come before ShapeCount, which reads the pane. Copies have no source pane and
    // stop at the first test.
    if (!h.from || !Live(view, h.from) || h.index < 0 || h.index >= ShapeCount(h.from, kind)) return nullptr;
    sAnnoShape* s = &ShapeArray(h.from, kind)[h.index];
    // A taken original stays in its array with hidden set; if the flag is clear, the record at
    // this index is not one that is being moved.
    return s->hidden ? s : nullptr;
}
sAnnoText* Original(RawView* view, const HeldText& h) {
    if (!h.from || !Live(view, h.from) || h.index < 0 || h.index >= h.from->m_Ntexts) return nullptr;
    sAnnoText* t = &h.from->m_texts[h.index];
    return t->hidden ? t : nullptr;
}

// Shows the originals of the held moved objects again and frees the held records.
void Release(RawView* view, std::vector<HeldShape>& list, AnnoKind kind) {
    for (const HeldShape& h : list)
        if (sAnnoShape* s = Original(view, h, kind)) s->hidden = 0;
    list.clear();
}
void Release(RawView* view, std::vector<HeldText>& list) {
    for (HeldText& h : list) {
        if (sAnnoText* t = Original(view, h)) t->hidden = 0;
        // Each held text owns its own copy of the string, so it is freed here and the list cleared
        // straight after.
        std::free(h.text.text);
    }
    list.clear();
}

struct Box {
    double x0, x1, y0, y1;
    bool Holds(ViewPoint p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    bool HoldsStrictly(const ViewRect& r) const {
        return r.Left() > x0 && r.Right() < x1 && r.Bottom() > y0 && r.Top() < y1;
    }
};
// The corners may come in any order, and a margin of one pixel is added all round: a press and
// release at (10, 20) give x from 9 to 11 and y from 19 to 21.
Box BoxOf(ViewPoint a, ViewPoint b) {
    return {std::min(a.x, b.x) - 1, std::max(a.x, b.x) + 1, std::min(a.y, b.y) - 1, std::max(a.y, b.y) + 1};
}

// The box of a text annotation in view pixels.
ViewRect TextPixels(RawView* view, const sPane* pane, int axis, const sAnnoText& t) {
    return TextBox(AnnoToPixels(pane, axis, t.pos), view->GetTextExtent(t.text), t.justify);
}

// Which points of a graphic (in pixels) lie in the box: bit 0x20 p1, 0x40 p2; an arrow counts
// as whole only with both ends of its head inside too.
uint32_t InsideBits(const Box& box, AnnoKind kind, ViewPoint P1, ViewPoint P2) {
    uint32_t bits = (box.Holds(P1) ? kHeldP1 : 0) | (box.Holds(P2) ? kHeldP2 : 0);
    if (kind == AnnoKind::Arrow && bits == kHeldBoth) {
        ViewPoint plus, minus;
        ArrowHead(P1, P2, WaveFontSize, &plus, &minus);
        // Reporting only p1 makes the whole-object tests of copy, move and delete pass this arrow
        // by, while the drag tool still moves its p1 end.
        if (!box.Holds(plus) || !box.Holds(minus)) bits = kHeldP1;  // the head sticks out: not whole
    }
    return bits;
}

// A held graphic is kept in pixels, so it can be dropped on a pane with other limits; its units
// stay with it to find the axis there. A null source pane marks a copy.
HeldShape PixelShape(const sPane* pane, int axis, const sAnnoShape& s, uint32_t hidden, sPane* from, int index) {
    HeldShape h{s, from, index};
    h.shape.p1 = AnnoToPixels(pane, axis, s.p1);
    h.shape.p2 = AnnoToPixels(pane, axis, s.p2);
    h.shape.hidden = hidden;
    return h;
}

HeldText PixelText(const sPane* pane, int axis, const sAnnoText& t, sPane* from, int index) {
    HeldText h{t, from, index};
    // The brace initialisation copied only the pointer; without a string of its own, releasing the
    // held text would free the annotation's.
    h.text.text = copy(t.text);
    h.text.pos = AnnoToPixels(pane, axis, t.pos);
    h.text.hidden = kHeldBoth;
    return h;
}

// Takes the graphic or text of a hit: moved (held in place) or copied.
int TakeHit(RawView* view, const AnnoHit& hit, bool move) {
    HeldObjects& held = view->m_objects;
    sPane* pane = hit.pane;
    if (hit.kind == AnnoKind::Text) {
        sAnnoText& t = pane->m_texts[hit.index];
        const int axis = AnnoAxis(pane, t.units);
        // Units that match no axis end the attempt before Release, so whatever is already held
        // stays held.
        if (axis < 0) return 0;
        Release(view, held.texts);
        held.texts.push_back(PixelText(pane, axis, t, move ? pane : nullptr, hit.index));
        // The original is only hidden, not removed: its index stays valid, and cancelling just
        // shows it again.
        if (move) t.hidden = kHeldBoth;
        return 1;
    }
    sAnnoShape& s = ShapeArray(pane, hit.kind)[hit.index];
    const int axis = AnnoAxis(pane, s.units);
    if (axis < 0) return 0;
    std::vector<HeldShape>& list = held.Shapes(hit.kind);
    // A click holds a single graphic of its kind, so an earlier one is given back first.
    Release(view, list, hit.kind);
    list.push_back(PixelShape(pane, axis, s, kHeldBoth, move ? pane : nullptr, hit.index));
    if (move) s.hidden = kHeldBoth;
    return 1;
}

int ClickGraphic(RawView* view, ViewPoint press, ViewPoint release, bool move) {
    AnnoHit hit;
    if (!WhatAnnotationIsAtThisPosition(view, Mid(press, release), &hit)) return 0;
    return TakeHit(view, hit, move);
}

// Every annotation at rest inside the box, in pane and index order: copied, moved, or (drag
// tool) moved with only the points inside following.
int GraphicsInBox(RawView* view, ViewPoint press, ViewPoint release, bool move) {
    HeldObjects& held = view->m_objects;
    const Box box = BoxOf(press, release);
    const bool drag = move && (view->m_state & kStateDragTool);
    int taken = 0;
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        for (AnnoKind kind : kPaneOrder) {
            std::vector<HeldShape>& list = held.Shapes(kind);
            // The list is not emptied beforehand, so a box adds to what is already held, up to
            // kMaxHeld for each kind.
            for (int k = 0; k < ShapeCount(pane, kind) && int(list.size()) < kMaxHeld; k++) {
                sAnnoShape& s = ShapeArray(pane, kind)[k];
                const int axis = AnnoAxis(pane, s.units);
                // A hidden annotation is already in hand; skipping it keeps a second box from
                // taking it twice.
                if (s.hidden || axis < 0) continue;
                const uint32_t bits =
                    InsideBits(box, kind, AnnoToPixels(pane, axis, s.p1), AnnoToPixels(pane, axis, s.p2));
                // Both ends inside always take the graphic whole. With one end inside only the
                // drag tool takes it: p2 alone gives 0x40, so p2 follows the pointer while p1
                // stays put.
                const uint32_t follow = bits == kHeldBoth ? kHeldBoth : drag ? bits : 0;
                if (!follow) continue;
                list.push_back(PixelShape(pane, axis, s, follow, move ? pane : nullptr, k));
                if (move) s.hidden = follow;
                taken++;
            }
        }
        for (int k = 0; k < pane->m_Ntexts && int(held.texts.size()) < kMaxHeld; k++) {
            sAnnoText& t = pane->m_texts[k];
            const int axis = AnnoAxis(pane, t.units);
            if (t.hidden || !t.text || !*t.text || axis < 0) continue;
            const ViewRect r = TextPixels(view, pane, axis, t);
            // Two opposite corners are enough, because both the box and the text rectangle are
            // aligned with the axes.
            const bool whole = box.Holds({r.Left(), r.Bottom()}) && box.Holds({r.Right(), r.Top()});
            // The drag tool also accepts a text by its anchor alone, and the text then moves
            // whole.
            if (!whole && !(drag && box.Holds(AnnoToPixels(pane, axis, t.pos)))) continue;
            held.texts.push_back(PixelText(pane, axis, t, move ? pane : nullptr, k));
            if (move) t.hidden = kHeldBoth;
            taken++;
        }
    }
    return taken;
}

// The label of trace i of a pane: its anchor (centre, top) and box in view pixels.
ViewRect TraceLabelBox(RawView* view, const sPane* pane, int i, ViewPoint* anchor) {
    // Labels fill a grid row by row, with at least one column to avoid dividing by zero. With 3
    // per row, label 4 falls in column 1 of row 1; at a plot width of 300 the cell is 100 wide and
    // its centre 150 from the left.
    const int perRow = std::max(1, pane->m_labelGrid.x);
    const int c = i % perRow, r = i / perRow;
    const double cw = std::trunc(pane->m_plotRect.width / perRow);
    const double cx = c * cw + pane->m_plotRect.x + cw / 2;
    // y grows upward, so later rows are subtracted from the top of the label strip.
    const double top = pane->m_plotRect.Top() + pane->m_labelStripHeight - r * pane->m_traceLabelSize.height;
    const ViewSize s = view->GetTextExtent(TraceText(pane->m_traces[i]));
    if (anchor) *anchor = {cx, top};
    return {cx - s.width / 2, top - s.height, s.width, s.height};
}

bool Strictly(const ViewRect& r, ViewPoint q) {
    return q.x > r.Left() && q.x < r.Right() && q.y > r.Bottom() && q.y < r.Top();
}

void HoldTrace(RawView* view, const sPane* pane, int i) {
    ViewPoint anchor;
    TraceLabelBox(view, pane, i, &anchor);
    const sTrace& t = pane->m_traces[i];
    // Only position, colour and a copy of the text are kept, not the trace; the drop adds it again
    // from the text.
    view->m_objects.traces.push_back({anchor, int(t.flags & 0xFF), copy(TraceText(t))});
}

// The labels a click (box null) or a box picks, per pane in trace order; each pane's list.
std::vector<std::vector<int>> PickLabels(RawView* view, ViewPoint press, ViewPoint release, bool inBox) {
    std::vector<std::vector<int>> picked(size_t(view->m_Npanes));
    const ViewPoint q = Mid(press, release);
    const Box box = BoxOf(press, release);
    for (int i = 0; i < view->m_Npanes; i++) {
        const sPane* pane = view->Pane(i);
        for (int k = 0; k < pane->m_Ntraces; k++) {
            const ViewRect r = TraceLabelBox(view, pane, k, nullptr);
            if (inBox ? box.HoldsStrictly(r) : Strictly(r, q)) {
                picked[size_t(i)].push_back(k);
                // A click picks the first label that contains it, so at most one index is returned
                // for all panes together.
                if (!inBox) return picked;
            }
        }
    }
    return picked;
}

// Holds (and, with remove, takes out of their panes) the picked trace labels.
int TakeLabels(RawView* view, ViewPoint press, ViewPoint release, bool inBox, bool remove) {
    // The whole choice is made before anything is taken out, since a removal renumbers the later
    // traces and shifts their labels.
    const auto picked = PickLabels(view, press, release, inBox);
    int n = 0;
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        const std::vector<int>& ks = picked[size_t(i)];
        for (int k : ks)
            if (int(view->m_objects.traces.size()) < kMaxHeld) {
                HoldTrace(view, pane, k);
                n++;
            }
        // Highest index first, so the lower ones still point at the right traces: for picks 1 and
        // 3, trace 3 goes first and 1 is unaffected.
        if (remove)
            for (size_t j = ks.size(); j-- > 0;) RemoveTraceFromList(pane, ks[j]);
    }
    return n;
}

int DeleteLabels(RawView* view, ViewPoint press, ViewPoint release, bool inBox) {
    // The cursor attachments are recorded while the trace numbers are still the old ones, and
    // restored only if a trace was really removed.
    SaveAttachedCurorConfig(view);
    const auto picked = PickLabels(view, press, release, inBox);
    int n = 0;
    for (int i = 0; i < view->m_Npanes; i++)
        for (size_t j = picked[size_t(i)].size(); j-- > 0; n++) RemoveTraceFromList(view->Pane(i), picked[size_t(i)][j]);
    if (n) RestoreAttachedCurorConfig(view);
    return n;
}

void SetTool(RawView* view, uint32_t bit) {
    // Cancelling clears the state bits from 0x8 to 0x8000, so the new tool's bit can only be set
    // after it.
    CancelHeldObjects(view);
    view->m_state |= bit;
}

const char* HeldOrientation(const HeldObjects& held) {
    // The turn matrix widened to the six entries the lookup takes, with a zero translation.
    const int32_t m[6] = {held.rot[0], held.rot[1], held.rot[2], held.rot[3], 0, 0};
    return MirRotStringLookUp(m);
}

// An end that does not follow keeps its pixel position, which is what stretches a graphic held by
// one end.
ViewPoint Follow(const HeldObjects& held, ViewPoint p, bool follows) { return follows ? CalcSpritedCoords(held, p) : p; }

// Multiplies the new turn from the left, so it acts after the turns already made. The product is
// built aside because every old entry is read more than once.
void Turn(HeldObjects& held, const int32_t* T) {
    const int* r = held.rot;
    const int out[4] = {T[0] * r[0] + T[1] * r[2], T[0] * r[1] + T[1] * r[3], T[2] * r[0] + T[3] * r[2],
                        T[2] * r[1] + T[3] * r[3]};
    std::memcpy(held.rot, out, sizeof out);
}

}  // namespace

// Frees the strings and sets the turn back to the identity. It does not show hidden originals
// again, so they have to be released or placed beforehand.
void HeldObjects::Clear() {
    for (auto& list : shapes) list.clear();
    for (HeldText& t : texts) std::free(t.text.text);
    texts.clear();
    for (sTraceSprite& t : traces) std::free(t.text);
    traces.clear();
    rot[0] = rot[3] = 1;
    rot[1] = rot[2] = 0;
}

bool HeldObjects::Empty() const { return Count() == 0; }

int HeldObjects::Count() const {
    size_t n = texts.size() + traces.size();
    for (const auto& list : shapes) n += list.size();
    return int(n);
}

std::vector<HeldShape>& HeldObjects::Shapes(AnnoKind kind) { return shapes[KindSlot(kind)]; }

// Turns about the mark: with rot {0, -1, 1, 0} and the mark at (100, 100), the point (110, 100)
// goes to (100, 110).
ViewPoint SpriteRotatePoint(const HeldObjects& held, ViewPoint p) {
    const ViewPoint M = held.mark;
    const int* r = held.rot;
    return {M.x + r[0] * (p.x - M.x) + r[1] * (p.y - M.y), M.y + r[2] * (p.x - M.x) + r[3] * (p.y - M.y)};
}

// Turns first and then shifts by the way the pointer has gone from the mark: with the sprite 50 to
// the right of it, (100, 110) becomes (150, 110).
ViewPoint CalcSpritedCoords(const HeldObjects& held, ViewPoint p) {
    const ViewPoint q = SpriteRotatePoint(held, p);
    return {q.x + held.sprite.x - held.mark.x, q.y + held.sprite.y - held.mark.y};
}

void CancelHeldObjects(RawView* view) {
    HeldObjects& held = view->m_objects;
    // The originals must be shown again while the held records still say where they are; Clear
    // then drops the records.
    for (AnnoKind kind : kHeldOrder) Release(view, held.Shapes(kind), kind);
    Release(view, held.texts);
    held.Clear();
    view->m_state &= ~(0xFFF8u | kStateHolding);
}

void OnDeleteStuff(RawView* view) { SetTool(view, kStateDeleteTool); }
void OnCopyStuff(RawView* view) { SetTool(view, kStateCopyTool); }
void OnMoveStuff(RawView* view) { SetTool(view, kStateMoveTool); }
void OnDragStuff(RawView* view) { SetTool(view, kStateDragTool); }

int SpriteClickedGraphic(RawView* view, ViewPoint press, ViewPoint release) {
    return ClickGraphic(view, press, release, true);
}
int CopyClickedGraphic(RawView* view, ViewPoint press, ViewPoint release) {
    return ClickGraphic(view, press, release, false);
}
int DeleteClickedGraphic(RawView* view, ViewPoint press, ViewPoint release) {
    AnnoHit hit;
    if (!WhatAnnotationIsAtThisPosition(view, Mid(press, release), &hit)) return 0;
    RemoveAnnotation(hit.pane, hit.kind, hit.index);
    return 1;
}

int SpriteGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    return GraphicsInBox(view, press, release, true);
}
int CopyGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    return GraphicsInBox(view, press, release, false);
}
int DeleteGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    const Box box = BoxOf(press, release);
    int n = 0;
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        // Runs from the last index down, because a removal moves later entries forward and an
        // upward walk would skip one.
        for (AnnoKind kind : kPaneOrder)
            for (int k = ShapeCount(pane, kind); k-- > 0;) {
                const sAnnoShape& s = ShapeArray(pane, kind)[k];
                const int axis = AnnoAxis(pane, s.units);
                if (s.hidden || axis < 0) continue;
                // Deleting takes whole graphics only; one with a single end in the box, or an
                // arrow whose head sticks out, is left alone.
                if (InsideBits(box, kind, AnnoToPixels(pane, axis, s.p1), AnnoToPixels(pane, axis, s.p2)) != kHeldBoth)
                    continue;
                RemoveAnnotation(pane, kind, k);
                n++;
            }
        for (int k = pane->m_Ntexts; k-- > 0;) {
            const sAnnoText& t = pane->m_texts[k];
            const int axis = AnnoAxis(pane, t.units);
            if (t.hidden || !t.text || !*t.text || axis < 0) continue;
            const ViewRect r = TextPixels(view, pane, axis, t);
            if (!box.Holds({r.Left(), r.Bottom()}) || !box.Holds({r.Right(), r.Top()})) continue;
            RemoveAnnotation(pane, AnnoKind::Text, k);
            n++;
        }
    }
    return n;
}

int SpriteClickedTrace(RawView* view, ViewPoint press, ViewPoint release) {
    return TakeLabels(view, press, release, false, true);
}
int CopyClickedTrace(RawView* view, ViewPoint press, ViewPoint release) {
    return TakeLabels(view, press, release, false, false);
}
int SpriteTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    return TakeLabels(view, press, release, true, true);
}
int CopyTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    return TakeLabels(view, press, release, true, false);
}
int DeleteClickedTraceLabel(RawView* view, ViewPoint press, ViewPoint release) {
    return DeleteLabels(view, press, release, false) ? 1 : 0;
}
int DeleteTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release) {
    return DeleteLabels(view, press, release, true);
}

int DeleteClickedEmptyPane(RawView* view, ViewPoint press, ViewPoint release) {
    // The last remaining pane is never deleted, so the view keeps at least one.
    if (view->m_Npanes < 2) return 0;
    const ViewPoint q = Mid(press, release);
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        const ViewRect& r = pane->m_plotRect;
        if (!IsContained(q, r.Left(), r.Right(), r.Bottom(), r.Top())) continue;
        // The pane under the click decides: if it still has traces, nothing is deleted and no
        // other pane is tried.
        if (pane->m_Ntraces) return 0;
        // Nothing held may keep referring to the pane.
        CancelHeldObjects(view);
        view->m_Pane.erase(view->m_Pane.begin() + i);
        // The count is kept beside the vector and has to follow its size, since the loops over the
        // panes run to m_Npanes.
        view->m_Npanes = int32_t(view->m_Pane.size());
        return 1;
    }
    return 0;
}

bool StartShape(RawView* view, AnnoKind kind) {
    HeldObjects& held = view->m_objects;
    if (kind == AnnoKind::Text || PaneUnder(view, held.sprite) < 0) return false;
    std::vector<HeldShape>& list = held.Shapes(kind);
    Release(view, list, kind);
    HeldShape h;
    h.shape.p1 = h.shape.p2 = held.sprite;
    h.shape.color = 1;
    h.shape.style = 0;
    h.shape.hidden = kHeldDrawing;
    // Mark and sprite start out equal, so the shift is zero until the pointer moves.
    held.mark = held.sprite;
    list.push_back(h);
    return true;
}

bool HoldNewText(RawView* view, sPane* pane, const char* text, int color, int justify, const char* units) {
    // A text that trims to nothing is refused before the held text is released or a history step
    // taken.
    const std::string t = TrimmedText(text);
    if (!pane || t.empty()) return false;
    HeldObjects& held = view->m_objects;
    Release(view, held.texts);
    view->HistorySnapShot();
    HeldText h;
    // The colour is clamped into the palette before it is narrowed to a byte; clamping afterwards
    // would let large values wrap.
    h.text.color = uint8_t(std::clamp(color, 0, kWaveColors - 1));
    h.text.justify = justify;
    h.text.text = copy(t.c_str());
    SetUnitText(h.text.units, units ? units : "");
    h.text.hidden = kHeldPlacing;
    const ViewRect& r = pane->m_paneRect;
    // The text starts in the middle of the pane, and mark and sprite go there too, so it first
    // appears unshifted.
    h.text.pos = {r.x + r.width / 2, r.y + r.height / 2};
    held.mark = held.sprite = h.text.pos;
    // The list takes over the string with this copy of the record, so it is not freed here.
    held.texts.push_back(h);
    view->m_state |= kStateHolding | 0x8;
    return true;
}

bool OnRotate(RawView* view) {
    // Turning makes sense only with something in hand; the result tells the caller whether the
    // command was used.
    if (!(view->m_state & kStateHolding)) return false;
    Turn(view->m_objects, XlationR90);
    return true;
}

bool OnMirror(RawView* view) {
    if (!(view->m_state & kStateHolding)) return false;
    Turn(view->m_objects, XlationM0);
    return true;
}

void DrawSprites(RawView* view, Canvas& canvas, double viewHeight) {
    const HeldObjects& held = view->m_objects;
    canvas.Save();
    canvas.SetNoBrush();
    // The hidden bits say which ends go with the pointer, so a graphic held by one end is drawn
    // stretched from the other.
    for (AnnoKind kind : kHeldOrder)
        for (const HeldShape& h : const_cast<HeldObjects&>(held).Shapes(kind)) {
            const sAnnoShape& s = h.shape;
            DrawAnnoShape(canvas, kind, Follow(held, s.p1, s.hidden & kHeldP1), Follow(held, s.p2, s.hidden & kHeldP2),
                          s.style, AnnoColor(s.color), viewHeight);
        }
    // A turned text also needs its justification turned to hang on the same side of its anchor;
    // trace labels below move but keep justification 4.
    const char* orient = HeldOrientation(held);
    for (const HeldText& h : held.texts) {
        const CanvasColor ink = AnnoColor(h.text.color);
        view->DrawText(canvas, CalcSpritedCoords(held, h.text.pos), h.text.text,
                       RotateJustification(h.text.justify, orient), &ink, viewHeight);
    }
    for (const sTraceSprite& t : held.traces) {
        const CanvasColor ink = AnnoColor(t.color);
        view->DrawText(canvas, CalcSpritedCoords(held, t.pos), t.text, 4, &ink, viewHeight);
    }
    canvas.Restore();
}

void AdoptThisSpritePosition(RawView* view) {
    HeldObjects& held = view->m_objects;
    // Everything is placed first; the originals of objects moved to another pane are taken out
    // of their arrays afterwards, from the highest index down, so that every held entry still
    // finds its original where it was taken.
    struct Removal {
        sPane* pane;
        AnnoKind kind;
        int index;
    };
    std::vector<Removal> removals;
    for (AnnoKind kind : kHeldOrder) {
        for (HeldShape& h : held.Shapes(kind)) {
            sAnnoShape s = h.shape;
            const ViewPoint P1 = Follow(held, s.p1, s.hidden & kHeldP1), P2 = Follow(held, s.p2, s.hidden & kHeldP2);
            sAnnoShape* original = Original(view, h, kind);
            // The midpoint decides the pane, so a graphic reaching over two panes lands whole in
            // the one that holds its centre.
            const int t = PaneUnder(view, Mid(P1, P2));
            if (t < 0) {
                if (original) original->hidden = 0;  // dropped outside: it stays where it was
                continue;
            }
            sPane* target = view->Pane(t);
            // If the target shows no axis with these units, the position is converted on axis 0
            // instead.
            const int axis = std::max(AnnoAxis(target, s.units), 0);
            s.p1 = PixelsToAnno(target, axis, P1);
            s.p2 = PixelsToAnno(target, axis, P2);
            s.hidden = 0;
            // Back in its own pane the original is overwritten in place, which keeps its index and
            // therefore those of the other held entries.
            if (original && h.from == target) {
                *original = s;
                continue;
            }
            // From here on the original pointer serves only as a yes or no; the removal later
            // works by pane and index.
            AppendAnnotation(target, kind, s);
            if (original) removals.push_back({h.from, kind, h.index});
        }
        held.Shapes(kind).clear();
    }
    const char* orient = HeldOrientation(held);
    for (HeldText& h : held.texts) {
        sAnnoText s = h.text;
        const ViewPoint P = CalcSpritedCoords(held, s.pos);
        sAnnoText* original = Original(view, h);
        const int t = PaneUnder(view, P);
        if (t < 0) {
            if (original) original->hidden = 0;
            // Dropped outside all panes, the held string finds no new owner and is freed.
            std::free(h.text.text);
            continue;
        }
        sPane* target = view->Pane(t);
        s.pos = PixelsToAnno(target, std::max(AnnoAxis(target, s.units), 0), P);
        s.justify = RotateJustification(s.justify, orient);
        s.hidden = 0;
        if (original && h.from == target) {
            std::free(original->text);
            *original = s;  // takes over the held copy of the text
            continue;
        }
        AppendAnnotation(target, s);
        if (original) removals.push_back({h.from, AnnoKind::Text, h.index});
    }
    // These strings have been freed or handed on by now, so the records must go before held.Clear,
    // which frees the string of every text still listed.
    held.texts.clear();
    for (sTraceSprite& tr : held.traces) {
        ViewPoint p = CalcSpritedCoords(held, tr.pos);
        // A label hangs from its top, so half the font size is taken off to test a point inside
        // it: a size of 16 lowers the point by 8.
        p.y -= WaveFontSize / 2.0;
        const int t = PaneUnder(view, p);
        // The forcing variant is used because the pane may already show this trace; the ordinary
        // one would return the existing entry and add nothing.
        if (t >= 0) FourceAddTraceToList(view->Pane(t), view->m_data, tr.text);
        std::free(tr.text);
    }
    held.traces.clear();
    // Sorting by index alone is enough: entries from different panes or kinds may mix, but within
    // each array the higher index goes first.
    std::sort(removals.begin(), removals.end(), [](const Removal& a, const Removal& b) { return a.index > b.index; });
    for (const Removal& r : removals) RemoveAnnotation(r.pane, r.kind, r.index);
    // Also puts the turn back to the identity, so the next thing held starts upright.
    held.Clear();
    view->m_state &= ~kStateHolding;
}

bool CompleteDrawnShape(RawView* view, AnnoKind kind) {
    HeldObjects& held = view->m_objects;
    std::vector<HeldShape>& list = held.Shapes(kind);
    if (list.empty()) return false;
    sAnnoShape s = list.front().shape;
    // The shape leaves the held list whatever happens next, so a drawing that ends outside the
    // panes is simply dropped.
    list.clear();
    s.p2 = held.sprite;
    s.hidden = 0;
    const int t = PaneUnder(view, Mid(s.p1, s.p2));
    if (t < 0) return false;
    // The snapshot comes before the shape is added, so history holds the view without it.
    view->HistorySnapShot();
    sPane* target = view->Pane(t);
    if (target->m_NYaxes <= 0) return false;
    // The shape takes the units of axis 0 and is converted on that same axis, so the stored values
    // and their units belong together.
    SetUnitText(s.units, target->m_YUnitAbbrev[0]);
    s.p1 = PixelsToAnno(target, 0, s.p1);
    s.p2 = PixelsToAnno(target, 0, s.p2);
    AppendAnnotation(target, kind, s);
    return true;
}
