/*
 * Runs the symbol editor: it maps between canvas points and symbol units, turns mouse and key
 * events into edits, and keeps the undo history. Fit sets the mapping that InverseMap and Snap
 * then use. The bits of m_state decide what an event means, and a selection goes from a box to
 * marks in uflags, then to index lists, and is written into the symbol when dropped. Until then
 * the lists, the mark point and a 2 x 2 matrix describe the movement. Unfinished elements carry
 * kFloating, which snapshots leave out and ClearViewState deletes, so cancelling needs no undo.
 */
#include "editors/symview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editors/symelements.h"
#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/helpers.h"
#include "schematic/orient.h"

// Shared by every editor, so toggling it in one changes the setting for all of them.
bool MarkObjectAnchors = true;
// The style given to each newly drawn line, rectangle, circle and arc.
int32_t ASYlineType = 2;

namespace {

constexpr uint32_t kAnyModifier = kModShift | kModControl | kModOption | kModCommand;

// The step is 4 units normally and 1 with a modifier held. The Function key counts only where the
// caller asks for it, which the button presses and drags do and the releases and plain moves do
// not.
int StepFor(uint32_t mods, bool withFunction) {
    const uint32_t mask = withFunction ? kAnyModifier | kModFunction : kAnyModifier;
    return (mods & mask) ? 1 : 4;
}

// The matrix is stored row by row: {0, -1, 1, 0} takes (1,0) to (0,1).
sPoint Turn(const int32_t* r, sPoint d) {
    return {r[0] * d.x + r[1] * d.y, r[2] * d.x + r[3] * d.y};
}

// Replaces r by left * r, so the new operation applies after those already collected in r. All
// four products are formed first because r is both input and output.
void Multiply(const int32_t* left, int32_t* r) {
    const int32_t a = left[0] * r[0] + left[1] * r[2], b = left[0] * r[1] + left[1] * r[3];
    const int32_t c = left[2] * r[0] + left[3] * r[2], d = left[2] * r[1] + left[3] * r[3];
    r[0] = a; r[1] = b; r[2] = c; r[3] = d;
}

bool SamePoint(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }

// Appends one zero-filled element to a counted array and returns its index.
template <class T>
uint32_t Append(T*& a, uint32_t& n) {
    // The block may move, so references and pointers to elements do not survive a call, and
    // callers work with the returned index. Zero filling leaves owned string pointers null.
    a = static_cast<T*>(trealloc(a, (n + 1) * sizeof(T)));
    std::memset(&a[n], 0, sizeof(T));
    return n++;
}

}  // namespace

SymbolEditor::SymbolEditor(sSymbol* sym, SymViewHost* host) : m_sym(sym), m_host(host) {}

SymbolEditor::~SymbolEditor() {
    // Only the snapshots are freed; the edited symbol is left to whoever supplied it.
    for (int i = 0; i < kHistoryMaxSize + 2; ++i) FreeSlot(i);
}

// ---- Coordinates ----------------------------------------------------------------------------

void SymbolEditor::Fit(double w, double h, double fx, double fy) {
    // The symbol's box as a placed component at R0 measures it, attribute texts as shown.
    sComp comp = {};
    comp.symIdx = -1;
    comp.tmpSym = m_sym;
    comp.nAttributes = m_sym ? int32_t(m_sym->nAttributes) : 0;
    comp.attribute = comp.nAttributes
                         ? static_cast<sAttribute*>(tmalloc(comp.nAttributes * sizeof(sAttribute)))
                         : nullptr;
    for (int32_t i = 0; i < comp.nAttributes; ++i) {
        comp.attribute[i] = m_sym->attribute[i];
        // Each shown text is copied, because AttributeString reuses its buffer and the component's
        // strings are released by DestroyAttributes below.
        comp.attribute[i].value = copy(AttributeString(m_sym, m_sym->attribute[i].id));
        // The struct assignment above also copied these pointers, which belong to the symbol. Left
        // in place, they would be released together with the temporary component.
        comp.attribute[i].derivedValue = comp.attribute[i].netValue = nullptr;
    }
    SetUptranslationMatrix(&comp, 0, 0, "R0");
    CalcComponentBoundingBox(&comp, false);
    m_box[0] = comp.boundBox[0];
    m_box[1] = comp.boundBox[1];
    DestroyAttributes(&comp);
    // The box is widened to reach at least from -20 to 20 on both axes, so it contains the origin
    // even when the drawing lies far from it.
    m_box[0].x = std::min(m_box[0].x, -20);
    m_box[0].y = std::min(m_box[0].y, -20);
    m_box[1].x = std::max(m_box[1].x, 20);
    m_box[1].y = std::max(m_box[1].y, 20);
    if (m_AutoScale) {
        // An empty symbol gets a fixed range and automatic scaling is switched off, so the view
        // does not jump when the first shapes are drawn.
        if (IsEmpty(m_sym)) {
            m_AutoScale = false;
            m_Xmin = m_Ymin = -64;
            m_Xmax = m_Ymax = 64;
        } else {
            m_Xmin = m_box[0].x - 4;
            m_Xmax = m_box[1].x + 7;
            m_Ymin = m_box[0].y - 8;
            m_Ymax = m_box[1].y + 4;
        }
    }
    // The range is kept at 64 units or more about its middle, which also keeps the divisions below
    // away from zero. A range of 0 to 20 becomes -22 to 42.
    if (m_Xmax - m_Xmin < 64) {
        const double mid = (m_Xmin + m_Xmax) / 2;
        m_Xmin = mid - 32;
        m_Xmax = mid + 32;
    }
    if (m_Ymax - m_Ymin < 64) {
        const double mid = (m_Ymin + m_Ymax) / 2;
        m_Ymin = mid - 32;
        m_Ymax = mid + 32;
    }
    // The smaller scale serves both axes, so shapes keep their proportions and the whole range
    // fits. With 640 x 480 points and 128 x 128 units, the candidates are 4.95 and 3.7125, and
    // 3.7125 is used.
    const double s = std::min(0.99 * w / (m_Xmax - m_Xmin), 0.99 * h / (m_Ymax - m_Ymin));
    m_mx = s;
    // Negative because symbol y grows downward while canvas y grows upward.
    m_my = -s;
    // These offsets put the middle of the range at the middle of the frame, shifted by 2 points in
    // x and 5 in y.
    m_bx = w / 2 + fx + 2 - s * (m_Xmin + m_Xmax) / 2;
    m_by = h / 2 + fy + 5 - m_my * (m_Ymin + m_Ymax) / 2;
}

sPoint SymbolEditor::InverseMap(double x, double y) const {
    if (m_mx == 0) return {0, 0};
    // Truncation is toward zero, so 0.9 and -0.9 both give 0. Hit tests and selection corners use
    // this unsnapped position.
    return {int32_t(std::trunc((x - m_bx) / m_mx)), int32_t(std::trunc((y - m_by) / m_my))};
}

sPoint SymbolEditor::Snap(int step, double x, double y) const {
    if (m_mx == 0) return {0, 0};
    // Rounds to a multiple of step: 10.3 with step 4 is 2.575 steps, so 3 steps or 12, while step
    // 1 gives 10.
    return {Round((x - m_bx) / m_mx / step) * step, Round((y - m_by) / m_my / step) * step};
}

void SymbolEditor::ShownRange(double* xmin, double* xmax, double* ymin, double* ymax) const {
    *xmin = m_Xmin;
    *xmax = m_Xmax;
    *ymin = m_Ymin;
    *ymax = m_Ymax;
}

void SymbolEditor::Magnify(double f, double x, double y, double fx, double fy, double fw,
                           double fh) {
    const double w = m_Xmax - m_Xmin, h = m_Ymax - m_Ymin;
    // A negative f zooms in and stops once both spans are down to 64 units, with a small allowance
    // for rounding. Zooming out stops when both exceed 10000.
    if (f < 0 && w < 64.0000064 && h < 64.0000064) return;
    if (f >= 0 && w > 10000 && h > 10000) return;
    f = std::clamp(f, -0.25, 0.25);
    // Each side moves in proportion to its distance from the pointer, which keeps the spot under
    // the pointer nearly still. In a frame 800 wide with the pointer 200 from the left, f = 0.1
    // adds 60 on the right and 20 on the left.
    m_Xmax += (fx + fw - x) * f;
    m_Xmin -= (x - fx) * f;
    // The y distances are taken the other way round, since m_Ymax is at the bottom edge, where
    // canvas y is smallest.
    m_Ymax += (y - fy) * f;
    m_Ymin -= (fy + fh - y) * f;
    const double bw = double(m_box[1].x) - m_box[0].x, bh = double(m_box[1].y) - m_box[0].y;
    // The view may reach at most two box sizes beyond the box that Fit measured last.
    m_Xmin = std::max(m_Xmin, m_box[0].x - 2 * bw);
    m_Xmax = std::min(m_Xmax, m_box[1].x + 2 * bw);
    m_Ymin = std::max(m_Ymin, m_box[0].y - 2 * bh);
    m_Ymax = std::min(m_Ymax, m_box[1].y + 2 * bh);
    // A strong zoom in can push the limits past each other: a span of 65 loses 200 units at f =
    // -0.25 in a frame 800 wide. The swap restores the order and Fit widens a span that is too
    // small.
    if (m_Xmin > m_Xmax) std::swap(m_Xmin, m_Xmax);
    if (m_Ymin > m_Ymax) std::swap(m_Ymin, m_Ymax);
    // Without this the next Fit would replace the new range with the automatic one.
    m_AutoScale = false;
    Redraw();
}

void SymbolEditor::OnZoomToFit() {
    m_AutoScale = true;
    Redraw();
}

void SymbolEditor::SetMousePosition(sPoint p) {
    // The remembered position is updated along with the real pointer, so a later Snap agrees with
    // where the host shows it.
    m_pointerX = MapX(p.x);
    m_pointerY = MapY(p.y);
    if (m_host) m_host->WarpPointer(m_pointerX, m_pointerY);
}

// ---- Reset and modes ------------------------------------------------------------------------

void SymbolEditor::ZeroSprites() {
    // The lists hold array indices, so they have to be emptied whenever elements are deleted or
    // the symbol is replaced.
    for (std::vector<uint32_t>* l :
         {&m_lists.pin, &m_lists.attr, &m_lists.text, &m_lists.line, &m_lists.rect,
          &m_lists.circ, &m_lists.arc, &m_lists.lineRat, &m_lists.rectRat, &m_lists.circRat,
          &m_lists.arcRat})
        l->clear();
}

void SymbolEditor::ClearViewState() {
    if (m_sym) {
        // The shape being drawn is temporary, so the deletion of the temporary elements below
        // removes it with the copies and new elements.
        DeleteByMask(m_sym, kFloating);
        // Must follow the deletion: with the marks cleared first, the temporary elements could no
        // longer be recognised and would stay in the symbol.
        ClearFlags(m_sym);
    }
    ZeroSprites();
    m_cursor = SymCursor::kArrow;
    m_spriteMark = m_sprite = {0, 0};
    m_spriteRot[0] = 1; m_spriteRot[1] = 0; m_spriteRot[2] = 0; m_spriteRot[3] = 1;
    m_state = 0;
    Redraw();
}

void SymbolEditor::ResetThen(uint32_t state, SymCursor cursor) {
    // The state is set after the reset because the reset zeroes it.
    ClearViewState();
    m_state = state;
    m_cursor = cursor;
}

void SymbolEditor::OnDeleteStuff() { ResetThen(kSymDelete, SymCursor::kScissors); }
void SymbolEditor::OnCopyStuff() { ResetThen(kSymCopy, SymCursor::kCopy); }
void SymbolEditor::OnMoveStuff() { ResetThen(kSymMove, SymCursor::kOpenHand); }
void SymbolEditor::OnDragStuff() { ResetThen(kSymDrag, SymCursor::kClosedHand); }

void SymbolEditor::OnViewAnchor() {
    MarkObjectAnchors = !MarkObjectAnchors;
    Redraw();
}

void SymbolEditor::StartDrawing(uint32_t mode, SymCursor cursor) {
    ClearViewState();
    m_sprite = Snap(4, m_pointerX, m_pointerY);
    SetMousePosition(m_sprite);
    m_cursor = cursor;
    m_state = mode;
    Redraw();
}

void SymbolEditor::KeyDown(int key, uint32_t mods) {
    // Option or Command with e or r is turned into 5 and 18, the control codes of Ctrl-E and
    // Ctrl-R, so both ways of typing reach the same cases.
    if ((mods & (kModOption | kModCommand)) && (key == 'e' || key == 'r')) key = key == 'e' ? 5 : 18;
    switch (key) {
        case kSymKeyF1 + 1: OnAttrEditor(); return;
        case kSymKeyF1 + 3: OnPinTable(); return;
        case kSymKeyF1 + 4: OnDeleteStuff(); return;
        case kSymKeyF1 + 5: OnCopyStuff(); return;
        case kSymKeyF1 + 6: OnMoveStuff(); return;
        case kSymKeyF1 + 7: OnDragStuff(); return;
        case kSymKeyF1 + 8:
            if (mods & kModShift)
                OnRedoStep();
            else
                OnUndoStep();
            return;
        case 5: OnMirror(); return;
        case 18: OnRotate(); return;
        case kSymKeyEscape: ClearViewState(); return;
        case ' ': OnZoomToFit(); return;
        case 'A': case 'a': OnDrawArcs(); return;
        case 'C': case 'c': OnDrawCircles(); return;
        case 'L': case 'l': OnDrawLines(); return;
        case 'P': case 'p': OnPlacePin(); return;
        case 'T': case 't': OnPlaceText(); return;
        case 'W': case 'w': OnDrawRects(); return;
        default: return;
    }
}

// ---- Undo history ---------------------------------------------------------------------------

void SymbolEditor::FreeSlot(int i) {
    if (!m_history[i]) return;
    DestroyOneSymbol(m_history[i]);
    std::free(m_history[i]);
    m_history[i] = nullptr;
}

void SymbolEditor::FreeRedo() {
    // Starts at m_histIdx itself, since after an undo that slot holds the state now shown, which a
    // new snapshot will replace.
    for (int i = m_histIdx; i < kHistoryMaxSize; ++i) FreeSlot(i);
}

// Has to be called before a change, as it stores the state that undo returns to. It leaves m_sym
// untouched, so references to its elements stay valid across the call.
void SymbolEditor::HistorySnapShot() {
    if (!m_sym) return;
    m_isModified = true;
    m_undoState = 0;
    FreeRedo();
    sSymbol* clone = CloneSymbol(m_sym);
    // The shape or copy in progress is left out, so undoing its placement brings back the symbol
    // without it.
    DeleteByMask(clone, kFloating);
    m_history[m_histIdx++] = clone;
    // When the last slot is filled, the oldest snapshot is freed and the others move down one. The
    // last slot is then nulled, because its pointer now also stands one place lower and would
    // otherwise be freed twice.
    if (m_histIdx == kHistoryMaxSize) {
        FreeSlot(0);
        std::memmove(m_history, m_history + 1, (kHistoryMaxSize - 1) * sizeof m_history[0]);
        m_histIdx = kHistoryMaxSize - 1;
        m_history[kHistoryMaxSize - 1] = nullptr;
    }
}

bool SymbolEditor::CanRedo() const {
    // Redo needs the state now shown at m_histIdx and a later one after it.
    return m_histIdx < kHistoryMaxSize - 1 && m_history[m_histIdx] && m_history[m_histIdx + 1];
}

void SymbolEditor::Restore(int slot) {
    // The record keeps its own storage; its contents become a copy of the snapshot.
    AssignSymbol(m_sym, m_history[slot]);
}

void SymbolEditor::OnUndoStep() {
    if (!m_sym) return;
    if (m_histIdx == 0) {
        Alert("Nothing to Undo");
        return;
    }
    // The first undo after an edit also stores the present state, without advancing the index, so
    // that redo can come back to it. After three edits the index is 3: the present goes into slot
    // 3, slot 2 is restored, and redo returns to slot 3.
    if (m_undoState == 0) {
        FreeRedo();
        sSymbol* clone = CloneSymbol(m_sym);
        DeleteByMask(clone, kFloating);
        m_history[m_histIdx] = clone;
    }
    --m_histIdx;
    Restore(m_histIdx);
    // Restoring replaces every array, so the index lists are stale and any marks in the snapshot
    // no longer apply; both are cleared here.
    ClearViewState();
    m_undoState = 1;
    m_isModified = true;
}

void SymbolEditor::OnRedoStep() {
    if (!m_sym) return;
    if (!CanRedo()) {
        Alert("Nothing to Redo");
        return;
    }
    ++m_histIdx;
    Restore(m_histIdx);
    ClearViewState();
    m_undoState = 2;
    m_isModified = true;
}

// ---- Selection and sprites ------------------------------------------------------------------

sPoint SymbolEditor::SpriteRotatePoint(sPoint q) const {
    // Turns the offset from the mark point, so the mark itself stays fixed and the sprites turn
    // about it.
    const sPoint d = Turn(m_spriteRot, {q.x - m_spriteMark.x, q.y - m_spriteMark.y});
    return {m_spriteMark.x + d.x, m_spriteMark.y + d.y};
}

sPoint SymbolEditor::CalcSpritedCoords(sPoint q, sPoint p) const {
    const sPoint r = SpriteRotatePoint(q);
    // Moves the turned point by the distance from the mark to p. With no rotation, mark (10,10)
    // and p (30,10), the point (12,14) goes to (32,14).
    return {r.x + p.x - m_spriteMark.x, r.y + p.y - m_spriteMark.y};
}

int SymbolEditor::SpriteStep(uint32_t mods, bool withFunction) const {
    // Once a pin is among the sprites the whole group moves by kGrid, whatever the modifiers, so
    // the pins do not leave their grid.
    return !m_lists.pin.empty() ? kGrid : StepFor(mods, withFunction);
}

int SymbolEditor::FlagSelections() {
    // The box may have been pulled in any direction, while FlagPoints needs its corners in order.
    const int32_t x0 = std::min(m_selectionBox[0].x, m_selectionBox[1].x);
    const int32_t x1 = std::max(m_selectionBox[0].x, m_selectionBox[1].x);
    const int32_t y0 = std::min(m_selectionBox[0].y, m_selectionBox[1].y);
    const int32_t y1 = std::max(m_selectionBox[0].y, m_selectionBox[1].y);
    // Only dragging picks single points; the other modes take an element when all its points are
    // inside.
    const bool partial = (m_state & kSymDrag) != 0;
    int count = 0;
    auto flag = [&](uint32_t& flags, const sPoint* pts, int n) {
        // Overwrites the element's former marks, so each selection starts afresh.
        flags = FlagPoints(x0, y0, x1, y1, pts, n, partial);
        if (flags & kSymAnyChoice) ++count;
    };
    sSymbol* s = m_sym;
    for (uint32_t i = 0; i < s->nLines; ++i) flag(s->line[i].uflags, s->line[i].pnt, 2);
    for (uint32_t i = 0; i < s->nRects; ++i) flag(s->rect[i].uflags, s->rect[i].pnt, 2);
    for (uint32_t i = 0; i < s->nCircles; ++i) flag(s->circle[i].uflags, s->circle[i].pnt, 2);
    for (uint32_t i = 0; i < s->nArcs; ++i) flag(s->arc[i].uflags, s->arc[i].pnt, 4);
    for (uint32_t i = 0; i < s->nTexts; ++i) flag(s->text[i].uflags, &s->text[i].pnt, 1);
    for (uint32_t i = 0; i < s->nPins; ++i) flag(s->pin[i].uflags, &s->pin[i].pnt, 1);
    for (uint32_t i = 0; i < s->nAttributes; ++i) {
        sTextWindow& w = s->attribute[i].window;
        if (w.justify >= 0)
            flag(w.uflags, &w.pnt, 1);
        else
            w.uflags = 0;
    }
    // With nothing in the box the gesture is treated as a click at its middle. Rectangles come
    // last because MousedRect accepts their whole interior and would otherwise hide what is drawn
    // inside them.
    if (count > 0) return count;
    const sPoint c = {int32_t((int64_t(x0) + x1) / 2), int32_t((int64_t(y0) + y1) / 2)};
    if (sLine* e = MousedLine(s, c)) { e->uflags = kSelected; return 1; }
    if (sArc* e = MousedArc(s, c)) { e->uflags = kSelected; return 1; }
    if (sCircle* e = MousedCircle(s, c)) { e->uflags = kSelected; return 1; }
    if (sPin* e = MousedPin(s, c)) { e->uflags = kSelected; return 1; }
    if (sText* e = MousedText(s, c)) { e->uflags = kSelected; return 1; }
    if (sAttribute* e = MousedAttr(s, c)) { e->window.uflags = kSelected; return 1; }
    if (sRect* e = MousedRect(s, c)) { e->uflags = kSelected; return 1; }
    return 0;
}

int SymbolEditor::SpriteSelections() {
    m_spriteRot[0] = 1; m_spriteRot[1] = 0; m_spriteRot[2] = 0; m_spriteRot[3] = 1;
    ZeroSprites();
    const bool drag = (m_state & kSymDrag) != 0;
    int count = 0;
    // A wholly chosen element goes to the list that moves as a unit; in a drag, one with single
    // points chosen goes to the list that stretches. No element lands in both. Texts, pins and
    // windows have one point and therefore no stretch list.
    auto list = [&](uint32_t& flags, std::vector<uint32_t>& sprites,
                    std::vector<uint32_t>* rats, uint32_t i) {
        if (flags & kSelected) {
            flags &= ~kSymPointBits;
            sprites.push_back(i);
            ++count;
        } else if (drag && rats && (flags & kSymPointBits)) {
            rats->push_back(i);
            ++count;
        }
    };
    sSymbol* s = m_sym;
    for (uint32_t i = 0; i < s->nLines; ++i) list(s->line[i].uflags, m_lists.line, &m_lists.lineRat, i);
    for (uint32_t i = 0; i < s->nRects; ++i) list(s->rect[i].uflags, m_lists.rect, &m_lists.rectRat, i);
    for (uint32_t i = 0; i < s->nCircles; ++i) list(s->circle[i].uflags, m_lists.circ, &m_lists.circRat, i);
    for (uint32_t i = 0; i < s->nArcs; ++i) list(s->arc[i].uflags, m_lists.arc, &m_lists.arcRat, i);
    for (uint32_t i = 0; i < s->nTexts; ++i) list(s->text[i].uflags, m_lists.text, nullptr, i);
    for (uint32_t i = 0; i < s->nPins; ++i) list(s->pin[i].uflags, m_lists.pin, nullptr, i);
    for (uint32_t i = 0; i < s->nAttributes; ++i)
        list(s->attribute[i].window.uflags, m_lists.attr, nullptr, i);
    return count;
}

namespace {
// Appends a temporary copy of every chosen element of one kind; the copies are listed.
template <class T, class Own>
int CopyChosen(T*& a, uint32_t& n, std::vector<uint32_t>& list, Own own) {
    // The count is fixed beforehand so that the loop does not visit the copies it appends.
    const uint32_t original = n;
    int count = 0;
    for (uint32_t i = 0; i < original; ++i) {
        if (!(a[i].uflags & kSelected)) continue;
        a[i].uflags &= ~kSelected;
        const uint32_t j = Append(a, n);
        // Indexing is needed here because Append may have moved the array. The assignment still
        // shares the original's strings until own replaces them.
        a[j] = a[i];
        // Marked temporary, the copy disappears if the user cancels and is missing from the
        // snapshot taken before it is dropped.
        a[j].uflags = kFloating;
        own(a[j]);
        list.push_back(j);
        ++count;
    }
    return count;
}
}  // namespace

int SymbolEditor::CopyAndSpriteSelections() {
    ZeroSprites();
    sSymbol* s = m_sym;
    auto none = [](auto&) {};
    int count = 0;
    count += CopyChosen(s->line, s->nLines, m_lists.line, none);
    count += CopyChosen(s->rect, s->nRects, m_lists.rect, none);
    count += CopyChosen(s->circle, s->nCircles, m_lists.circ, none);
    count += CopyChosen(s->arc, s->nArcs, m_lists.arc, none);
    count += CopyChosen(s->pin, s->nPins, m_lists.pin, [](sPin& p) { p = ClonePin(p); });
    count += CopyChosen(s->text, s->nTexts, m_lists.text, [](sText& t) {
        t.text = copy(t.text);
        t.netText = copy(t.netText);
    });
    // Attribute windows are not copied, only unmarked, so a selection of nothing but windows
    // returns 0 and no sprites start.
    for (uint32_t i = 0; i < s->nAttributes; ++i) s->attribute[i].window.uflags = 0;
    return count;
}

void SymbolEditor::AdoptThisSpritePosition(sPoint p) {
    sSymbol* s = m_sym;
    auto move = [&](sPoint& q) { q = CalcSpritedCoords(q, p); };
    for (uint32_t i : m_lists.text) {
        s->text[i].justify = RotatePinJustification(s->text[i].justify, m_spriteRot);
        move(s->text[i].pnt);
    }
    for (uint32_t i : m_lists.line) { move(s->line[i].pnt[0]); move(s->line[i].pnt[1]); }
    for (uint32_t i : m_lists.rect) { move(s->rect[i].pnt[0]); move(s->rect[i].pnt[1]); }
    for (uint32_t i : m_lists.circ) { move(s->circle[i].pnt[0]); move(s->circle[i].pnt[1]); }
    const bool mirrored = IsMirrored(m_spriteRot);
    for (uint32_t i : m_lists.arc) {
        sArc& a = s->arc[i];
        for (sPoint& q : a.pnt) move(q);
        // Mirroring reverses the sense in which the arc runs from its start to its end, so the two
        // end points are exchanged to keep the same part of the curve.
        if (mirrored) std::swap(a.pnt[2], a.pnt[3]);
    }
    for (uint32_t i : m_lists.pin) {
        sPin& pin = s->pin[i];
        move(pin.pnt);
        pin.justify = RotatePinJustification(pin.justify, m_spriteRot);
        // Needed for copied and new pins, which arrive with the order and name of their model. A
        // pin that was only moved keeps both unless they clash with another's.
        MakePinUnique(s, &pin);
    }
    for (uint32_t i : m_lists.attr) {
        sTextWindow& w = s->attribute[i].window;
        if (w.justify < 0) continue;
        move(w.pnt);
        w.justify = RotatePinJustification(w.justify, m_spriteRot);
    }
    if (m_state & kSymDrag) {
        // A two-point shape in these lists has exactly one point chosen, as both inside the box
        // would have marked it whole. That point moves and the other stays fixed.
        auto stretch = [&](auto& e) {
            if (e.uflags & 0x20)
                move(e.pnt[0]);
            else
                move(e.pnt[1]);
        };
        for (uint32_t i : m_lists.lineRat) stretch(s->line[i]);
        for (uint32_t i : m_lists.rectRat) stretch(s->rect[i]);
        for (uint32_t i : m_lists.circRat) stretch(s->circle[i]);
        for (uint32_t i : m_lists.arcRat)
            for (int k = 0; k < 4; ++k)
                if (s->arc[i].uflags & (0x20u << k)) move(s->arc[i].pnt[k]);
    }
}

void SymbolEditor::OnRotate() {
    if (!(m_state & kSymSprites)) {
        Beep();
        return;
    }
    // Only the collected matrix changes. The elements keep their stored coordinates until they are
    // dropped, so cancelling needs no turning back.
    Multiply(XlationR90, m_spriteRot);
    Redraw();
}

void SymbolEditor::OnMirror() {
    if (!(m_state & kSymSprites)) {
        Beep();
        return;
    }
    Multiply(XlationM0, m_spriteRot);
    Redraw();
}

void SymbolEditor::DropSprites(uint32_t mods) {
    // Taken while the chosen elements still have their old coordinates, and skipped when nothing
    // in the symbol is marked.
    if (OneIsMarkedByMask(m_sym, 0xffffffffu)) HistorySnapShot();
    // The step depends on the pin list, so it must be worked out before ZeroSprites empties the
    // lists.
    const sPoint p = Snap(SpriteStep(mods, true), m_pointerX, m_pointerY);
    AdoptThisSpritePosition(p);
    // Clearing the marks is also what makes temporary copies a permanent part of the symbol.
    ClearFlags(m_sym);
    ZeroSprites();
    // The mode bit stays set, so the next press starts another selection in the same mode.
    m_state &= ~kSymSprites;
    Redraw();
}

// ---- Mouse ----------------------------------------------------------------------------------

void SymbolEditor::MouseDown(double x, double y, uint32_t mods) {
    if (!m_sym) return;
    m_pointerX = x;
    m_pointerY = y;
    m_dragX = x;
    m_dragY = y;
    m_selectionBox[0] = m_selectionBox[1] = InverseMap(x, y);
    if (m_state & kSymDrawing) {
        m_sprite = Snap(StepFor(mods, true), x, y);
        DrawingMouseDown(m_sprite);
        return;
    }
    if (m_state & kSymNewPin) {
        m_sprite = Snap(kGrid, x, y);
        if (m_lists.pin.empty()) return;
        // The new pin itself is left out of this check. On a refusal it goes on following the
        // pointer, so another place can be tried.
        if (AlreadyGotAPinHere(m_sprite)) {
            Alert("There's already a pin at that location.");
            return;
        }
        HistorySnapShot();
        AdoptThisSpritePosition(m_sprite);
        // The temporary mark has to go before ClearViewState runs, or that call would delete the
        // pin just placed.
        m_sym->pin[m_lists.pin[0]].uflags = 0;
        m_lists.pin.clear();
        ClearViewState();
        return;
    }
    if (m_state & kSymNewText) {
        if (!m_lists.text.empty()) {
            HistorySnapShot();
            sText& t = m_sym->text[m_lists.text[0]];
            t.pnt = Snap(StepFor(mods, true), x, y);
            t.uflags = 0;
            m_lists.text.clear();
        }
        m_state = 0;
        Redraw();
        return;
    }
    // Without a mode the press only records its position, which a drag then uses for panning.
    if (!(m_state & (kSymDelete | kSymCopy | kSymMove | kSymDrag))) return;
    // The first press in a mode starts the selection box, a press while sprites follow the pointer
    // drops them, and other combinations cancel.
    if (!(m_state & (kSymSelecting | kSymSprites))) {
        m_state |= kSymSelecting;
    } else if ((m_state & kSymSprites) && (m_state & (kSymCopy | kSymMove | kSymDrag)) &&
               !(m_state & kSymSelecting)) {
        DropSprites(mods);
    } else {
        ClearViewState();
    }
}

void SymbolEditor::MouseDragged(double x, double y, uint32_t mods) {
    if (!m_sym) return;
    m_pointerX = x;
    m_pointerY = y;
    if (m_state & kSymSelecting) {
        m_selectionBox[1] = InverseMap(x, y);
        if (m_host) m_host->RedrawPointerLayer();
        return;
    }
    if (m_state & kSymDrawing) {
        // Remembers that the button moved, so that the release can tell a pull from a click.
        m_state |= kSymDragged;
        m_sprite = Snap(StepFor(mods, true), x, y);
        if (m_host) m_host->RedrawPointerLayer();
        return;
    }
    // Panning.
    const double dx = (m_dragX - x) / m_mx, dy = (m_dragY - y) / m_my;
    // Both ends shift by the same amount, so the scale is kept. At 4 points per unit, moving the
    // pointer 20 points to the right shifts the range by -5, and the drawing follows the pointer.
    m_Xmin += dx;
    m_Xmax += dx;
    m_Ymin += dy;
    m_Ymax += dy;
    m_AutoScale = false;
    // The next drag event measures from here, so the shifts add up instead of repeating.
    m_dragX = x;
    m_dragY = y;
    Redraw();
}

void SymbolEditor::MouseUp(double x, double y, uint32_t mods) {
    if (!m_sym) return;
    m_pointerX = x;
    m_pointerY = y;
    if (m_state & kSymDrawing) {
        // A plain click leaves the shape open, and the next press sets its following point.
        if (!(m_state & kSymDragged)) return;
        m_state &= ~kSymDragged;
        m_sprite = Snap(StepFor(mods, false), x, y);
        DrawingMouseUp(m_sprite);
        return;
    }
    if (!(m_state & kSymSelecting)) return;
    m_selectionBox[1] = InverseMap(x, y);
    m_state &= ~kSymSelecting;
    if (!(m_state & (kSymCopy | kSymMove | kSymDrag))) {
        if (FlagSelections() && OneIsMarkedByMask(m_sym, kSelected)) {
            HistorySnapShot();
            DeleteByMask(m_sym, kSelected);
            ClearViewState();
            // ClearViewState has just ended the mode, so it is set again to let the user go on
            // deleting.
            m_state = kSymDelete;
            m_cursor = SymCursor::kScissors;
        }
    } else if (FlagSelections() && CanSpriteSelections(m_sym)) {
        bool anyPin = false;
        // FlagSelections has rewritten all the pin marks, so a nonzero word means that this pin
        // was chosen.
        for (uint32_t i = 0; i < m_sym->nPins; ++i) anyPin = anyPin || m_sym->pin[i].uflags;
        const int step = anyPin ? kGrid : StepFor(mods, false);
        const double cx = (double(m_selectionBox[0].x) + m_selectionBox[1].x) * 0.5;
        const double cy = (double(m_selectionBox[0].y) + m_selectionBox[1].y) * 0.5;
        // The mark is the middle of the selection box on the step grid: corners at x 3 and 20 have
        // their middle at 11.5, which with step 4 becomes 12.
        m_sprite = m_spriteMark = {Round(cx / step) * step, Round(cy / step) * step};
        const int listed = (m_state & kSymCopy) ? CopyAndSpriteSelections() : SpriteSelections();
        if (listed) {
            // Moving the pointer onto the mark makes the first displacement zero, so the sprites
            // do not jump.
            SetMousePosition(m_spriteMark);
            m_state |= kSymSprites;
        }
    }
    Redraw();
}

bool SymbolEditor::PointerMovesSprites() const {
    return (m_state & (kSymSprites | kSymDrawing)) != 0;
}

void SymbolEditor::MouseMoved(double x, double y, uint32_t mods) {
    if (!m_sym) return;
    m_pointerX = x;
    m_pointerY = y;
    // When idle, a move only chooses the cursor shape, testing pins before windows and texts.
    if (m_state == 0) {
        const sPoint p = InverseMap(x, y);
        if (MousedPin(m_sym, p))
            m_cursor = SymCursor::kHand;
        else if (MousedAttr(m_sym, p) || MousedText(m_sym, p))
            m_cursor = SymCursor::kIBeam;
        else
            m_cursor = SymCursor::kArrow;
        return;
    }
    if (PointerMovesSprites()) {
        m_sprite = Snap(SpriteStep(mods, false), x, y);
        if (m_host) m_host->RedrawPointerLayer();
    }
}

void SymbolEditor::RightMouseDown(double x, double y) {
    if (!m_sym) return;
    // During an operation the right button cancels it; only an idle editor opens a sheet.
    if (m_state != 0) {
        ClearViewState();
        return;
    }
    const sPoint p = InverseMap(x, y);
    auto open = [&](SymSheet sheet, void* element) {
        if (m_host) m_host->OpenSheet(sheet, element);
    };
    // The sheet gets a pointer into the symbol's array, which is valid until elements of that kind
    // are added or removed. Rectangles are tested by their edges, so a click in an empty interior
    // opens the context menu.
    if (sPin* e = MousedPin(m_sym, p)) return open(SymSheet::kPin, e);
    if (sAttribute* e = MousedAttr(m_sym, p)) return open(SymSheet::kAttribute, e);
    if (sText* e = MousedText(m_sym, p)) return open(SymSheet::kText, e);
    if (sLine* e = MousedLine(m_sym, p)) return open(SymSheet::kLineStyle, e);
    if (sCircle* e = MousedCircle(m_sym, p)) return open(SymSheet::kLineStyle, e);
    if (sArc* e = MousedArc(m_sym, p)) return open(SymSheet::kLineStyle, e);
    if (sRect* e = MousedRectEdge(m_sym, p)) return open(SymSheet::kLineStyle, e);
    open(SymSheet::kContextMenu, nullptr);
}

// ---- Drawing shapes -------------------------------------------------------------------------

void SymbolEditor::DrawingMouseDown(sPoint p) {
    sSymbol* s = m_sym;
    auto start = [&](auto*& a, uint32_t& n, std::vector<uint32_t>& rats, int points) {
        const uint32_t i = Append(a, n);
        // The marks combine the temporary bit 4 with a bit for every point still to be set: 0x44
        // for point 1, and 0x1C4 for points 1, 2 and 3 of an arc.
        a[i].uflags = points == 4 ? 0x1C4 : 0x44;
        a[i].style = ASYlineType;
        for (int k = 0; k < points; ++k) a[i].pnt[k] = p;
        rats.assign(1, i);
        m_spriteMark = p;
    };
    if (m_state & kSymLines) {
        if (!m_lists.lineRat.empty()) {
            sLine& l = s->line[m_lists.lineRat[0]];
            if (!SamePoint(p, l.pnt[0])) {
                // The line is still temporary here, so the snapshot leaves it out. Its marks may
                // be cleared only afterwards.
                HistorySnapShot();
                l.pnt[1] = p;
                l.uflags = 0;
                m_lists.lineRat.clear();
            } else {
                Beep();
            }
        }
        // A finished line is followed at once by a new one from the same point, so clicks draw a
        // connected chain. The append may move the array, so l must not be used after it.
        if (m_lists.lineRat.empty()) start(s->line, s->nLines, m_lists.lineRat, 2);
        Redraw();
        return;
    }
    auto box = [&](auto*& a, uint32_t& n, std::vector<uint32_t>& rats) {
        if (rats.empty()) {
            start(a, n, rats, 2);
        } else {
            auto& e = a[rats[0]];
            // The opposite corner must differ in both x and y, so a shape without width or height
            // is refused.
            if (p.x != e.pnt[0].x && p.y != e.pnt[0].y) {
                HistorySnapShot();
                e.pnt[1] = p;
                e.uflags = 0;
                rats.clear();
            } else {
                Beep();
            }
        }
        Redraw();
    };
    if (m_state & kSymRects) return box(s->rect, s->nRects, m_lists.rectRat);
    if (m_state & kSymCircles) return box(s->circle, s->nCircles, m_lists.circRat);
    if (m_lists.arcRat.empty()) {
        start(s->arc, s->nArcs, m_lists.arcRat, 4);
        Redraw();
        return;
    }
    sArc& a = s->arc[m_lists.arcRat[0]];
    // Doubled coordinates avoid halves: with corners at x 0 and 5 the sum is 5, which no doubled
    // whole number equals. A point on the centre would give no direction for an arc's end.
    const bool centre = 2 * int64_t(p.x) == int64_t(a.pnt[0].x) + a.pnt[1].x &&
                        2 * int64_t(p.y) == int64_t(a.pnt[0].y) + a.pnt[1].y;
    // The remaining bits tell which point is due: the box corner while 0x40 is set, then the start
    // while 0x80 is set, and last the end. Only the last step takes a snapshot, so one undo
    // removes the whole arc.
    if (a.uflags & 0x40) {
        if (p.x == a.pnt[0].x || p.y == a.pnt[0].y) return Beep();
        a.pnt[1] = p;
        a.uflags &= ~0x40u;
    } else if (a.uflags & 0x80) {
        if (centre) return Beep();
        a.pnt[2] = p;
        a.uflags &= ~0x80u;
    } else {
        if (centre || SamePoint(p, a.pnt[2])) return Beep();
        HistorySnapShot();
        a.pnt[3] = p;
        a.uflags = 0;
        m_lists.arcRat.clear();
    }
    Redraw();
}

void SymbolEditor::DrawingMouseUp(sPoint p) {
    sSymbol* s = m_sym;
    if (m_state & kSymLines) {
        if (m_lists.lineRat.empty()) return;
        sLine& l = s->line[m_lists.lineRat[0]];
        // A release on the starting point is ignored without a beep, and the line stays open for a
        // later press.
        if (SamePoint(p, l.pnt[0])) return;
        HistorySnapShot();
        l.pnt[1] = p;
        l.uflags = 0;
        Redraw();
        // Unlike a press, a release starts no following line, so pulling draws separate lines.
        m_lists.lineRat.clear();
        return;
    }
    auto box = [&](auto* a, std::vector<uint32_t>& rats) {
        if (rats.empty()) return;
        auto& e = a[rats[0]];
        if (p.x == e.pnt[0].x || p.y == e.pnt[0].y) return;
        HistorySnapShot();
        e.pnt[1] = p;
        e.uflags = 0;
        rats.clear();
        Redraw();
    };
    if (m_state & kSymRects) return box(s->rect, m_lists.rectRat);
    if (m_state & kSymCircles) return box(s->circle, m_lists.circRat);
    if (m_lists.arcRat.empty()) return;
    sArc& a = s->arc[m_lists.arcRat[0]];
    if (a.uflags & 0x40) {
        if (p.x != a.pnt[0].x && p.y != a.pnt[0].y) {
            a.pnt[1] = p;
            a.uflags &= ~0x40u;
        }
        return;
    }
    const bool offX = 2 * int64_t(p.x) != int64_t(a.pnt[0].x) + a.pnt[1].x;
    const bool offY = 2 * int64_t(p.y) != int64_t(a.pnt[0].y) + a.pnt[1].y;
    if (a.uflags & 0x80) {
        if (offX || offY) {
            a.pnt[2] = p;
            a.uflags &= ~0x80u;
        }
        return;
    }
    if (offX && offY && p.x != a.pnt[2].x && p.y != a.pnt[2].y) {
        HistorySnapShot();
        a.pnt[3] = p;
        a.uflags = 0;
        m_lists.arcRat.clear();
        Redraw();
    }
}

// ---- Pins, texts and attribute windows ------------------------------------------------------

void SymbolEditor::OnPlacePin() {
    ClearViewState();
    if (m_host) m_host->OpenSheet(SymSheet::kNewPin, nullptr);
}

void SymbolEditor::OnPlaceText() {
    ClearViewState();
    if (m_host) m_host->OpenSheet(SymSheet::kNewText, nullptr);
}

void SymbolEditor::OnPinTable() {
    ClearViewState();
    if (m_host) m_host->OpenSheet(SymSheet::kPinTable, nullptr);
}

void SymbolEditor::OnAttrEditor() {
    ClearViewState();
    if (m_host) m_host->OpenSheet(SymSheet::kAttributeTable, nullptr);
}

bool SymbolEditor::AlreadyGotAPinHere(sPoint p) const {
    // With no listed pin this is -1, which matches no index, so every pin is checked. The
    // comparison is in 64 bits to keep -1 apart from unsigned indices.
    const int64_t first = m_lists.pin.empty() ? -1 : int64_t(m_lists.pin[0]);
    for (uint32_t i = 0; i < m_sym->nPins; ++i)
        if (int64_t(i) != first && SamePoint(m_sym->pin[i].pnt, p)) return true;
    return false;
}

void SymbolEditor::SpriteUpNewPin(const sPin& data) {
    if (!m_sym) return;
    m_sprite = m_spriteMark = Snap(kGrid, m_pointerX, m_pointerY);
    SetMousePosition(m_sprite);
    // Append may move the pin array before data is read, so data must not be one of this symbol's
    // own pins.
    const uint32_t i = Append(m_sym->pin, m_sym->nPins);
    m_sym->pin[i] = ClonePin(data);
    m_sym->pin[i].pnt = m_sprite;
    m_sym->pin[i].uflags = kFloating;
    // Both bits are needed: kSymSprites lets the pin follow the pointer and be turned, and
    // kSymNewPin makes MouseDown apply the check for an occupied place.
    m_state = kSymNewPin | kSymSprites;
    m_lists.pin.assign(1, i);
    Redraw();
}

void SymbolEditor::PlaceNewText(const char* text, int32_t justify) {
    if (!m_sym || !text || !*text) return;
    HistorySnapShot();
    m_sprite = m_spriteMark = Snap(4, m_pointerX, m_pointerY);
    SetMousePosition(m_sprite);
    const uint32_t i = Append(m_sym->text, m_sym->nTexts);
    sText& t = m_sym->text[i];
    t.uflags = kFloating;
    t.justify = justify;
    // The same number that InTextBox passes to LineSize, so the hit box fits a text placed here.
    t.size = 2;
    t.kind = 0;
    t.text = copy(text);
    t.pnt = m_sprite;
    m_state = kSymNewText | kSymSprites;
    m_lists.text.assign(1, i);
    Redraw();
}

void SymbolEditor::PlaceAttributeWindow(int32_t id) {
    if (!m_sym) return;
    uint32_t index = m_sym->nAttributes;
    for (uint32_t i = 0; i < m_sym->nAttributes; ++i)
        if (m_sym->attribute[i].id == id) {
            index = i;
            break;
        }
    // An existing attribute is marked chosen, so cancelling leaves it in the symbol. A newly added
    // one is marked temporary, so cancelling removes it.
    if (index < m_sym->nAttributes) {
        m_sym->attribute[index].window.justify = 16;
        m_sym->attribute[index].window.uflags = kSelected;
    } else {
        index = Append(m_sym->attribute, m_sym->nAttributes);
        m_sym->attribute[index].id = id;
        m_sym->attribute[index].window.justify = 16;
        m_sym->attribute[index].window.uflags = kFloating;
    }
    m_lists.attr.assign(1, index);
    m_sprite = m_spriteMark = Snap(4, m_pointerX, m_pointerY);
    m_sym->attribute[index].window.pnt = m_sprite;
    // The window is handled as a move in progress, so the next press drops it through DropSprites.
    m_state = kSymMove | kSymSprites;
    Redraw();
}

// ---- Between windows ------------------------------------------------------------------------

bool SymbolEditor::GotSomethingForADifferentSymbol() const {
    if (!(m_state & kSymSprites)) return false;
    // Elements that are merely being stretched do not count, since a single point cannot be
    // carried to another symbol.
    return !(m_lists.pin.empty() && m_lists.attr.empty() && m_lists.text.empty() &&
             m_lists.line.empty() && m_lists.rect.empty() && m_lists.circ.empty() &&
             m_lists.arc.empty());
}

namespace {
template <class T, class Own>
int CopyListed(const T* from, const std::vector<uint32_t>& src, T*& a, uint32_t& n,
               std::vector<uint32_t>& list, Own own) {
    // The source array and its list must belong to another view, because the loop may move a and
    // lengthens list.
    for (uint32_t i : src) {
        const uint32_t j = Append(a, n);
        a[j] = from[i];
        own(a[j]);
        list.push_back(j);
    }
    return int(src.size());
}
}  // namespace

void SymbolEditor::PasteFromDifferentView(SymbolEditor* source) {
    if (!source || !m_sym || !source->m_sym) return;
    ClearViewState();
    // Taking over the mark and matrix keeps the sprites in the same position and turn relative to
    // the pointer. It has to follow ClearViewState, which resets both.
    m_spriteMark = source->m_spriteMark;
    std::memcpy(m_spriteRot, source->m_spriteRot, sizeof m_spriteRot);
    const sSymbol* from = source->m_sym;
    const Lists& l = source->m_lists;
    sSymbol* s = m_sym;
    auto temp = [](auto& e) { e.uflags = kFloating; };
    int copied = 0;
    copied += CopyListed(from->pin, l.pin, s->pin, s->nPins, m_lists.pin, [](sPin& p) {
        p = ClonePin(p);
        p.uflags = kFloating;
    });
    copied += CopyListed(from->attribute, l.attr, s->attribute, s->nAttributes, m_lists.attr,
                         [](sAttribute& a) {
                             a.value = copy(a.value);
                             // After the struct copy these pointers still belong to the source's
                             // attribute, so they are dropped rather than shared.
                             a.derivedValue = a.netValue = nullptr;
                             a.window.uflags = kFloating;
                         });
    copied += CopyListed(from->text, l.text, s->text, s->nTexts, m_lists.text, [](sText& t) {
        t.uflags = kFloating;
        t.text = copy(t.text);
        t.netText = copy(t.netText);
    });
    copied += CopyListed(from->line, l.line, s->line, s->nLines, m_lists.line, temp);
    copied += CopyListed(from->rect, l.rect, s->rect, s->nRects, m_lists.rect, temp);
    copied += CopyListed(from->circle, l.circ, s->circle, s->nCircles, m_lists.circ, temp);
    copied += CopyListed(from->arc, l.arc, s->arc, s->nArcs, m_lists.arc, temp);
    if (copied) {
        // With the source's mode taken over, the next press in this view drops the sprites by the
        // usual path. The state must be read before the source is cleared below.
        m_state = source->m_state;
        m_cursor = source->m_cursor;
    }
    // A move removes the originals after a snapshot, so the source can undo the loss. In a copy,
    // the source's sprites are temporary and ClearViewState deletes them.
    if (source->m_state & kSymMove) {
        source->HistorySnapShot();
        DeleteByMask(source->m_sym, kSelected);
    }
    source->ZeroSprites();
    source->ClearViewState();
    // Snaps the sprites to this view's own pointer and redraws its pointer layer at once.
    MouseMoved(m_pointerX, m_pointerY, 0);
}

// ---- Names ----------------------------------------------------------------------------------

void NextNewSymbolName(DString* name, const char* folder) {
    if (!name) return;
    char buffer[32];
    // Numbers are tried from 1 until one is free: with Symbol1.asy and Symbol2.asy taken, the
    // result is Symbol3.asy. The buffer holds the name for any int.
    for (int i = 1;; ++i) {
        std::snprintf(buffer, sizeof buffer, "Symbol%d.asy", i);
        const std::string file =
            folder && *folder ? std::string(folder) + "/" + buffer : std::string(buffer);
        if (!NonEmptyFileExists(file.c_str())) break;
    }
    // Only the file name is returned; the folder served for the check alone.
    name->Set(buffer);
}
