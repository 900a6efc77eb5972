// Annotation records, their pixel geometry, drawing and hit test.
#include "viewer/annot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/canvas.h"
#include "foundation/miscutil.h"
#include "settings/userdefaults.h"
#include "viewer/cursor.h"
#include "viewer/paneengine.h"
#include "viewer/plotobjects.h"
#include "viewer/rawview.h"

namespace {

constexpr double kCos20 = 0.939692620785908, kSin20 = 0.342020143325669;
constexpr AnnoKind kShapeKinds[] = {AnnoKind::Line, AnnoKind::Arrow, AnnoKind::Rect, AnnoKind::Circle};

// The distance helpers work in whole squared pixels: points farther out than this are not
// tested, so that no squared distance leaves the range of a 64-bit integer.
constexpr double kFarPixel = 5e8;
// Two points that pass differ by less than 1e9 on each axis, so their squared distance stays below
// 2e18, under the signed 64-bit limit of about 9.2e18. A NaN coordinate fails the comparison and
// is refused too.
bool Testable(ViewPoint p) { return std::fabs(p.x) < kFarPixel && std::fabs(p.y) < kFarPixel; }

CanvasPenStyle PenStyle(int style) {
    switch (style) {
    case 1: return CanvasPenStyle::Dash;
    case 2: return CanvasPenStyle::Dot;
    case 3: return CanvasPenStyle::DashDot;
    case 4: return CanvasPenStyle::DashDotDot;
    default: return CanvasPenStyle::Solid;
    }
}

}  // namespace

// Returns the pane's own pointer by reference, so that growing or freeing the array through it
// updates the pane. Text falls into the default and would yield the lines, so callers must deal
// with that kind first, as RemoveAnnotation and FindAnnotation do. ShapeCount must map the kinds
// the same way.
sAnnoShape*& ShapeArray(sPane* pane, AnnoKind kind) {
    switch (kind) {
    case AnnoKind::Arrow: return pane->m_arrows;
    case AnnoKind::Rect: return pane->m_rects;
    case AnnoKind::Circle: return pane->m_circles;
    default: return pane->m_lines;
    }
}

int32_t& ShapeCount(sPane* pane, AnnoKind kind) {
    switch (kind) {
    case AnnoKind::Arrow: return pane->m_Narrows;
    case AnnoKind::Rect: return pane->m_Nrects;
    case AnnoKind::Circle: return pane->m_Ncircles;
    default: return pane->m_Nlines;
    }
}

// Grows the array by one record per call. The block may move, so pointers to the pane's records of
// this kind must be fetched again afterwards, and shape must not refer to a record in that same
// array.
void AppendAnnotation(sPane* pane, AnnoKind kind, const sAnnoShape& shape) {
    sAnnoShape*& a = ShapeArray(pane, kind);
    int32_t& n = ShapeCount(pane, kind);
    a = static_cast<sAnnoShape*>(trealloc(a, sizeof(sAnnoShape) * size_t(n + 1)));
    a[n++] = shape;
}

// The pane takes over the heap string in text.text, which RemoveAnnotation later frees, so the
// caller must not free it.
void AppendAnnotation(sPane* pane, const sAnnoText& text) {
    pane->m_texts = static_cast<sAnnoText*>(trealloc(pane->m_texts, sizeof(sAnnoText) * size_t(pane->m_Ntexts + 1)));
    pane->m_texts[pane->m_Ntexts++] = text;
}

void RemoveAnnotation(sPane* pane, AnnoKind kind, int index) {
    if (kind == AnnoKind::Text) {
        if (index < 0 || index >= pane->m_Ntexts) return;
        // The string goes first, because the shift can overwrite its pointer. Closing the gap
        // keeps the order and lowers later indexes by one: with three texts, removing index 1
        // moves record 2 to slot 1.
        std::free(pane->m_texts[index].text);
        std::copy(pane->m_texts + index + 1, pane->m_texts + pane->m_Ntexts, pane->m_texts + index);
        if (--pane->m_Ntexts == 0) {
            std::free(pane->m_texts);
            pane->m_texts = nullptr;
        }
        return;
    }
    sAnnoShape*& a = ShapeArray(pane, kind);
    int32_t& n = ShapeCount(pane, kind);
    if (index < 0 || index >= n) return;
    std::copy(a + index + 1, a + n, a + index);
    if (--n == 0) {
        std::free(a);
        a = nullptr;
    }
}

int AnnoAxis(const sPane* pane, const char* units) { return FindDrawnAxis(pane, units); }

ViewPoint AnnoToPixels(const sPane* pane, int axis, ViewPoint p) {
    return {HorzPixelMap(pane, p.x), VertPixelMap(pane, p.y, axis)};
}

ViewPoint PixelsToAnno(const sPane* pane, int axis, ViewPoint p) {
    return {HorzPixelInverseMap(pane, p.x), VertPixelInverseMap(pane, p.y, axis)};
}

// The vector from the tip P2 back towards P1 is scaled to size and turned by 20 degrees each way.
// From (0, 0) to (100, 0) with size 10 the ends are about (90.6, -3.4) and (90.6, 3.4). When both
// points coincide, nothing is divided and both ends fall on the tip.
void ArrowHead(ViewPoint P1, ViewPoint P2, double size, ViewPoint* plus, ViewPoint* minus) {
    double dx = P1.x - P2.x, dy = P1.y - P2.y;
    const double len = std::hypot(dx, dy);
    if (len > 0) {
        dx *= size / len;
        dy *= size / len;
    }
    *plus = {P2.x + kCos20 * dx - kSin20 * dy, P2.y + kSin20 * dx + kCos20 * dy};
    *minus = {P2.x + kCos20 * dx + kSin20 * dy, P2.y - kSin20 * dx + kCos20 * dy};
}

// The codes 33 to 48 are the first five plus 32 and give a box with width and height exchanged.
// For an anchor at (100, 50) and a text 40 wide and 12 high, code 2 gives x 60, y 44, 40 by 12,
// while code 34 gives x 91, y 30, 12 by 40. An unknown code gives a box of no size at the anchor.
ViewRect TextBox(ViewPoint a, ViewSize s, int justify) {
    const double w = s.width, h = s.height;
    switch (justify) {
    case 1: return {a.x, a.y - h / 2, w, h};
    case 2: return {a.x - w, a.y - h / 2, w, h};
    case 4: return {a.x - w / 2, a.y - h, w, h};
    case 8: return {a.x - w / 2, a.y, w, h};
    case 16: return {a.x - w / 2, a.y - h / 2, w, h};
    case 33: return {a.x - h / 4, a.y - w / 2, h, w};
    case 34: return {a.x - 3 * h / 4, a.y - w / 2, h, w};
    case 36: return {a.x - h / 2, a.y - w, h, w};
    case 40: return {a.x - h / 2, a.y, h, w};
    case 48: return {a.x - h / 2, a.y - w / 2, h, w};
    default: return {a.x, a.y, 0, 0};
    }
}

CanvasColor AnnoColor(int index) { return ColorFromWord(Color[std::clamp(index, 0, kNcolors - 1)]); }

void DrawAnnoShape(Canvas& canvas, AnnoKind kind, ViewPoint P1, ViewPoint P2, int style, const CanvasColor& color,
                   double viewHeight) {
    canvas.SetPen(color, 1.0, PenStyle(style));
    // View y grows upwards and canvas y downwards, so y is subtracted from viewHeight here and in
    // the calls below.
    auto line = [&](ViewPoint a, ViewPoint b) { canvas.DrawLine(a.x, viewHeight - a.y, b.x, viewHeight - b.y); };
    switch (kind) {
    case AnnoKind::Line: line(P1, P2); break;
    case AnnoKind::Arrow: {
        line(P1, P2);
        ViewPoint plus, minus;
        ArrowHead(P1, P2, WaveFontSize, &plus, &minus);
        const CanvasPoint head[3] = {{plus.x, viewHeight - plus.y}, {P2.x, viewHeight - P2.y}, {minus.x, viewHeight - minus.y}};
        canvas.DrawPolyline(head, 3);
        break;
    }
    case AnnoKind::Rect: {
        const CanvasPoint box[5] = {{P1.x, viewHeight - P1.y}, {P1.x, viewHeight - P2.y}, {P2.x, viewHeight - P2.y},
                                    {P2.x, viewHeight - P1.y}, {P1.x, viewHeight - P1.y}};
        canvas.DrawPolyline(box, 5);
        break;
    }
    case AnnoKind::Circle:
        // P1 and P2 may be any two opposite corners of the bounding box. With viewHeight 300, (10,
        // 40) and (60, 20) give left 10, top 260, width 50 and height 20.
        canvas.DrawEllipse(std::min(P1.x, P2.x), viewHeight - std::max(P1.y, P2.y), std::fabs(P2.x - P1.x),
                           std::fabs(P2.y - P1.y));
        break;
    default: break;
    }
}

void DrawAnnotations(RawView* view, Canvas& canvas, double viewHeight) {
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        const ViewRect& r = pane->m_plotRect;
        canvas.Save();
        canvas.ClipRect(r.x, viewHeight - r.Top(), r.width, r.height);
        canvas.SetNoBrush();
        for (AnnoKind kind : kShapeKinds) {
            const sAnnoShape* a = ShapeArray(pane, kind);
            for (int k = 0; k < ShapeCount(pane, kind); k++) {
                const int axis = AnnoAxis(pane, a[k].units);
                // A negative axis means that the pane has no drawn axis for the record's units;
                // the record is passed over but stays in the pane.
                if (a[k].hidden || axis < 0) continue;
                DrawAnnoShape(canvas, kind, AnnoToPixels(pane, axis, a[k].p1), AnnoToPixels(pane, axis, a[k].p2),
                              a[k].style, AnnoColor(a[k].color), viewHeight);
            }
        }
        for (int k = 0; k < pane->m_Ntexts; k++) {
            const sAnnoText& t = pane->m_texts[k];
            const int axis = AnnoAxis(pane, t.units);
            if (t.hidden || !t.text || !*t.text || axis < 0) continue;
            const CanvasColor ink = AnnoColor(t.color);
            view->DrawText(canvas, AnnoToPixels(pane, axis, t.pos), t.text, t.justify, &ink, viewHeight);
        }
        canvas.Restore();
    }
}

bool WhatAnnotationIsAtThisPosition(RawView* view, ViewPoint q, AnnoHit* hit) {
    if (!view || !Testable(q)) return false;
    // The limit is compared with squared distances: at a line thickness of 1 it is 2.5, so a
    // squared distance of 2 still hits and 3 misses.
    const double T = 1.5 * PlotLineThickness + 1.0;
    auto nearSegment = [&](ViewPoint a, ViewPoint b) { return double(dxSqrBetweenLineAndPoint(q, a, b)) < T; };
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        for (AnnoKind kind : kShapeKinds) {
            const sAnnoShape* a = ShapeArray(pane, kind);
            for (int k = 0; k < ShapeCount(pane, kind); k++) {
                const int axis = AnnoAxis(pane, a[k].units);
                if (axis < 0 || axis >= pane->m_NYaxes) continue;
                const ViewPoint P1 = AnnoToPixels(pane, axis, a[k].p1), P2 = AnnoToPixels(pane, axis, a[k].p2);
                if (!Testable(P1) || !Testable(P2)) continue;
                bool found = false;
                switch (kind) {
                case AnnoKind::Line:
                case AnnoKind::Arrow:
                    found = pythag(q, P1) < T || pythag(q, P2) < T || nearSegment(P1, P2);
                    if (!found && kind == AnnoKind::Arrow) {
                        ViewPoint plus, minus;
                        ArrowHead(P1, P2, WaveFontSize, &plus, &minus);
                        found = pythag(q, plus) < T || nearSegment(plus, P2) || nearSegment(P2, minus);
                    }
                    break;
                case AnnoKind::Rect:
                    // The four edges are tested one by one, so a point well inside the rectangle
                    // is no hit.
                    found = nearSegment(P1, {P1.x, P2.y}) || nearSegment({P1.x, P2.y}, P2) ||
                            nearSegment(P2, {P2.x, P1.y}) || nearSegment({P2.x, P1.y}, P1);
                    break;
                case AnnoKind::Circle: found = double(dxSqrBetweenCircleAndPoint(q, P1, P2)) < T; break;
                default: break;
                }
                // The first match wins: lower panes' indexes first, then the kinds in kShapeKinds
                // order, then texts. hit is written only on success.
                if (found) {
                    *hit = {pane, kind, k};
                    return true;
                }
            }
        }
        for (int k = 0; k < pane->m_Ntexts; k++) {
            const sAnnoText& t = pane->m_texts[k];
            const int axis = AnnoAxis(pane, t.units);
            if (!t.text || !*t.text || axis < 0 || axis >= pane->m_NYaxes) continue;
            // Unlike the shapes, a text is hit anywhere inside its box.
            const ViewRect b = TextBox(AnnoToPixels(pane, axis, t.pos), view->GetTextExtent(t.text), t.justify);
            if (IsContained(q, b.Left(), b.Right(), b.Bottom(), b.Top())) {
                *hit = {pane, AnnoKind::Text, k};
                return true;
            }
        }
    }
    return false;
}

// Compares addresses, not contents, so record must point into a pane's current array; a pointer
// kept across an append or a removal may match nothing or another record. index may be null and is
// left alone when nothing is found.
sPane* FindAnnotation(RawView* view, AnnoKind kind, const void* record, int* index) {
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        const int n = kind == AnnoKind::Text ? pane->m_Ntexts : ShapeCount(pane, kind);
        for (int k = 0; k < n; k++) {
            const void* r = kind == AnnoKind::Text ? static_cast<const void*>(&pane->m_texts[k])
                                                   : static_cast<const void*>(&ShapeArray(pane, kind)[k]);
            if (r == record) {
                if (index) *index = k;
                return pane;
            }
        }
    }
    return nullptr;
}

bool OnDrawCursorPosition(RawView* view) {
    CancelHeldObjects(view);
    int p0 = -1, p1 = -1;
    sCursor* c0 = FindEnabledCursor(view, 0, &p0);
    sCursor* c1 = FindEnabledCursor(view, 1, &p1);
    sCursor* use = nullptr;
    int pane = -1;
    if (c0 && !c1) use = c0, pane = p0;
    else if (c1 && !c0) use = c1, pane = p1;
    else if (c0 && c1) {
        // With both cursors enabled, cursor 1 is used only when it is attached and cursor 0 is
        // not; in the other cases cursor 0 is.
        const bool one = (c1->m_state & kCursorAttached) && !(c0->m_state & kCursorAttached);
        use = one ? c1 : c0;
        pane = one ? p1 : p0;
    }
    if (!use) return false;
    // The snapshot comes before the label is added, so that it holds the state without it, and
    // only once a cursor is found, so that a refused call adds no history entry.
    view->HistorySnapShot();
    AddLabel(view->Pane(pane), use);
    return true;
}

namespace {

// Looks at y only, so a point to the left or right of a pane still belongs to it. Both edges
// count, and on a shared edge the lower index wins.
int PaneAt(RawView* view, ViewPoint p) {
    for (int i = 0; i < view->m_Npanes; i++) {
        const ViewRect& r = view->Pane(i)->m_paneRect;
        if (r.Bottom() <= p.y && p.y <= r.Top()) return i;
    }
    return -1;
}

}  // namespace

std::string TrimmedText(const char* s) {
    std::string t = s ? s : "";
    const char* blanks = " \t\r\n";
    // For a text of blanks only, the search gives npos and this erases everything; the next line
    // then computes npos + 1, which wraps to 0, and erases from 0 in an empty string.
    t.erase(0, t.find_first_not_of(blanks));
    t.erase(t.find_last_not_of(blanks) + 1);
    return t;
}

bool OnDrawTool(RawView* view, AnnoKind kind, ViewPoint rightMouseDown) {
    // Refused before anything is cancelled, so a failed call leaves the view's state as it was.
    // Texts have no tool bit and start from PaneForNewText.
    if (kind == AnnoKind::Text || PaneAt(view, rightMouseDown) < 0) return false;
    CancelHeldObjects(view);
    const uint32_t bit = kind == AnnoKind::Arrow  ? kStateArrowTool
                         : kind == AnnoKind::Line ? kStateLineTool
                         : kind == AnnoKind::Rect ? kStateRectTool
                                                  : kStateCircleTool;
    view->m_state |= kStateHolding | bit;
    return true;
}

sPane* PaneForNewText(RawView* view, ViewPoint rightMouseDown) {
    const int i = PaneAt(view, rightMouseDown);
    if (i < 0) return nullptr;
    CancelHeldObjects(view);
    return view->Pane(i);
}

// Expects a history snapshot taken before the edit began: a cancelled or blank edit pops it, an
// accepted one keeps it. Only code 1 accepts.
bool EndEditText(RawView* view, sAnnoText* text, int code, const char* string, int color, int justify) {
    const std::string t = TrimmedText(string);
    if (code != 1 || !text || t.empty()) {
        view->PopHistorySnapShot();
        return false;
    }
    // Clamped before the narrowing to 8 bits, since a value such as 300 would otherwise wrap to
    // 44.
    text->color = uint8_t(std::clamp(color, 0, kWaveColors - 1));
    text->justify = justify;
    // t already holds its own copy, so string may even point at the old text that is freed here.
    std::free(text->text);
    text->text = copy(t.c_str());
    return true;
}

// Also relies on an earlier snapshot, but here any code except 0 accepts. The points go along with
// the units, because their y values are read on the axis that the units select.
void EndEditGraphic(RawView* view, sPane* pane, sAnnoShape* shape, int code, const char* units) {
    if (code == 0 || !pane || !shape) {
        view->PopHistorySnapShot();
        return;
    }
    if (units && !SameText(units, shape->units)) ChangeAnnoUnits(pane, units, shape->units, &shape->p1, &shape->p2);
}
