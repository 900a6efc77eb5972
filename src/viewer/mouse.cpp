// The mouse gestures and keys of the plot view, its cursor drawing and the overlay the window
// shows over the kept picture.
#include "viewer/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/canvas.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/helpers.h"
#include "viewer/annot.h"
#include "viewer/axislimits.h"
#include "viewer/cursor.h"
#include "viewer/cursorattach.h"
#include "viewer/paneengine.h"
#include "viewer/plotobjects.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

namespace {

ViewPoint Mid(ViewPoint a, ViewPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The size is the one stored by the last MouseDown, so the test has a meaning only after a press.
bool Outside(const PlotMouse& m, ViewPoint q) { return q.x < 0 || q.y < 0 || q.x > m.m_width || q.y > m.m_height; }

// A press or release kept 1 pixel inside the view's edges.
ViewPoint ClampIntoView(const PlotMouse& m, ViewPoint p) {
    if (p.x < 1) p.x = 1;
    if (p.y < 1) p.y = 1;
    if (p.x > m.m_width - 1) p.x = m.m_width - 1;
    if (p.y > m.m_height - 1) p.y = m.m_height - 1;
    return p;
}

// Compares addresses without following them, so a remembered pane that has since been deleted is
// simply not found.
int PaneIndex(const RawView* view, const sPane* pane) {
    for (int i = 0; i < view->m_Npanes; i++)
        if (view->m_Pane[size_t(i)].get() == pane) return i;
    return -1;
}

void SetStatus(PlotMouse& m, std::string text) {
    // The flag tells an empty text, which clears the status, from a gesture that has nothing to
    // say about it.
    m.m_haveStatus = true;
    m.m_status = std::move(text);
}

// The press's remembered label, when its pane and trace still exist.
bool LabelStillThere(RawView* view) {
    const PlotMouse& m = view->m_mouse;
    const int i = PaneIndex(view, m.m_autoDraggedLabelPane);
    // The pane has to be found before its trace count is read: the remembered pointer may be to a
    // pane that is gone.
    return i >= 0 && m.m_autoDraggedLabelpIdx >= 0 && m.m_autoDraggedLabelpIdx < m.m_autoDraggedLabelPane->m_Ntraces;
}

// The trace label under a point: its pane index and trace index.
bool LabelAt(RawView* view, ViewPoint p, int* paneIdx, int* trace) {
    if (!view->m_metrics) return false;
    for (int i = 0; i < view->m_Npanes; i++) {
        int index = -1;
        if (LabelHit(view->Pane(i), p, *view->m_metrics, &index) && index >= 0) {
            *paneIdx = i;
            *trace = index;
            return true;
        }
    }
    return false;
}


// The box in the pane's data: the horizontal ends and each axis's vertical ends.
void Zoom(RawView* view, sPane* Z, int zIndex, ViewPoint a, ViewPoint b) {
    CRawSimDataSet* data = view->m_data;
    // Equals zIndex only when the sampled part of the box lies in this one pane; otherwise the
    // vertical limits are left alone.
    const int Z2 = ZoomRectHitPane(view, a.x, a.y, b.x, b.y);
    // From here on MarchUpdate no longer widens the axes of a running simulation, and MarchFinish
    // does not fit the real data over the chosen range.
    view->m_state &= ~kStateFitAtEnd;
    view->HistorySnapShot();
    double x0 = HorzPixelInverseMap(Z, a.x), x1 = HorzPixelInverseMap(Z, b.x);
    ClipToDataRange(Z, data, &x0, &x1, false);
    if (x0 > x1) std::swap(x0, x1);
    if (Z->m_Xlow > Z->m_Xhigh) std::swap(x0, x1);  // a reversed axis stays reversed
    if (Z->m_NYaxes <= 0) {
        if (x0 != x1) {
            Z->m_Xlow = x0;
            Z->m_Xhigh = x1;
        }
    } else {
        double y0[kMaxYaxes], y1[kMaxYaxes];
        const int n = std::min(Z->m_NYaxes, kMaxYaxes);
        for (int k = 0; k < n; k++) {
            Z->m_curAxis = k;
            y0[k] = VertPixelInverseMap(Z, a.y, k);
            y1[k] = VertPixelInverseMap(Z, b.y, k);
            if (y0[k] > y1[k]) std::swap(y0[k], y1[k]);
        }
        // A box that clipping has reduced to a single value would give an axis of no length, so
        // the limits stay as they were.
        if (x0 != x1 && y0[0] != y1[0]) {
            Z->m_Xlow = x0;
            Z->m_Xhigh = x1;
            // A box over several panes zooms only the horizontal axis.
            if (Z2 == zIndex)
                for (int k = 0; k < n; k++) {
                    Z->m_Ylow[k] = y0[k];
                    Z->m_Yhigh[k] = y1[k];
                }
        }
    }
    // The axis is copied before the loop below, so that each pane rounds its limits from the same
    // ends.
    if (view->m_lockHorzAxis) CopyHorzAxis(view, Z);
    for (auto& p : view->m_Pane) {
        NiceXLimits(p.get(), data, true);
        NiceYLimits(p.get(), data);
    }
    NoteFixedAxis(Z, data);
}

bool ShowsAQuantity(const RawView* view, const sPane* P) {
    if (!view->m_data->IsComplex()) return true;
    return P->m_PltMag || P->m_PltPhi || P->m_PltDel || P->m_PltReal || P->m_PltImag;
}

void AttachAt(sCursor& c, int trace) {
    c.m_trace = trace;
    // The phase mark and the cache belong to the trace the cursor was on before, so both are
    // dropped.
    c.m_state = (c.m_state | kCursorOn | kCursorAttached) & ~kCursorPhaseValid;
    c.m_cache = 0;
}

// A click on the label of trace t of pane P attaches the cursors.
void LabelClick(RawView* view, sPane* P, int t) {
    // With no cursor on, cursor 0 starts on the trace. With one on, a click on its own trace
    // brings in the second cursor, and a click on another moves the first there. With both on, one
    // of them moves and the other stays where it is.
    int i0 = -1, i1 = -1;
    sCursor* c0 = FindEnabledCursor(view, 0, &i0);
    sCursor* c1 = FindEnabledCursor(view, 1, &i1);
    if (!c0 && !c1) {
        if (ShowsAQuantity(view, P)) ChangeCursorActivation(P, 0, t);
        return;
    }
    if (!c0 || !c1) {
        const int n = c0 ? 0 : 1;
        sCursor* on = c0 ? c0 : c1;
        if (P->m_cursors[n].m_trace == t) {
            if (ShowsAQuantity(view, P)) ChangeCursorActivation(P, 1 - n, t);
            return;
        }
        // The cursor moves to the label, keeping its abscissa.
        const sCursor copyOf = *on;
        // The copy is taken before the bits are cleared, because on may point to the very slot of
        // P that is written next.
        on->m_state &= ~(kCursorOn | kCursorAttached);
        P->m_cursors[n] = copyOf;
        AttachAt(P->m_cursors[n], t);
        return;
    }
    // Has to be read before the loop below clears the attached bit of every cursor.
    const bool zeroWasActive = c0->m_state & kCursorAttached;
    for (auto& p : view->m_Pane)
        for (sCursor& c : p->m_cursors) c.m_state &= ~(kCursorOn | kCursorAttached | kCursorMirror);
    const sPane* pane0 = view->Pane(i0);
    const sPane* pane1 = view->Pane(i1);
    // A cursor outside P is fetched first, cursor 0 before cursor 1. If both are already in P, the
    // inactive one moves and becomes the active one, so repeated clicks move the two in turn: with
    // cursor 0 active, the next click moves 1 and the one after moves 0.
    int move = 0;
    if (pane0 != P)
        move = 0;
    else if (pane1 != P)
        move = 1;
    else
        move = zeroWasActive ? 1 : 0;
    const int other = 1 - move;
    const int otherPane = other == 0 ? i0 : i1;
    // Copying the whole cursor brings its abscissa along; AttachAt then replaces only the trace
    // and the state that depends on it.
    if (move == 0 && pane0 != P) P->m_cursors[0] = *c0;
    if (move == 1 && pane1 != P) P->m_cursors[1] = *c1;
    AttachAt(P->m_cursors[move], t);
    P->m_cursors[move].m_state |= kCursorOn;
    view->Pane(otherPane)->m_cursors[other].m_state |= kCursorOn;
}

// The dx and dy of the rubber band in the pane under its centre.
std::string BandStatus(RawView* view, ViewPoint a, ViewPoint q) {
    const int k = HitPane(view, Mid(a, q));
    if (k < 0) return "";
    const sPane* p = view->Pane(k);
    char v[kEngineeringFormatSize];
    const double dx = std::fabs(HorzPixelInverseMap(p, q.x) - HorzPixelInverseMap(p, a.x));
    std::string s = std::string("dx = ") + EngineeringFormat(dx, p->m_XUnitAbbrev, v, 0, -1);
    // On a time axis the reciprocal is shown as a frequency: 1 ms also reads as 1 kHz. A band of
    // no width has none, and the test avoids the division by zero.
    if (!strcasecmp(p->m_XUnitAbbrev, "s") && dx != 0) s += std::string("(") + EngineeringFormat(1 / dx, "Hz", v, 0, -1) + ")";
    const bool complex = view->m_data && view->m_data->IsComplex();
    bool first = true;
    for (int ax = 0; ax < std::min(p->m_NYaxes, kMaxYaxes); ax++) {
        if (complex && !PlotComplexAxis(p, ax)) continue;
        const double y0 = VertPixelInverseMap(p, a.y, ax), y1 = VertPixelInverseMap(p, q.y, ax);
        double dy = std::fabs(y1 - y0);
        char buf[kEngineeringFormatSize + 16];
        if (complex && ax == 0) {
            if (p->m_LogY[0]) {
                // On a log axis the distance is the difference of two dB values, which is not the
                // dB value of the difference.
                dy = std::fabs(db(y1) - db(y0));
                ThreeFiguresEngineeringFormat(dy, p->m_YUnitAbbrev[ax], buf);
            } else {
                std::snprintf(buf, sizeof buf, "%g", dy);
            }
        } else {
            ThreeFiguresEngineeringFormat(dy, p->m_YUnitAbbrev[ax], buf);
        }
        s += first ? "    dy = " : ", ";
        s += buf;
        first = false;
    }
    return s;
}

// Completes the held object of the drawing tool in m_state; false when there is none.
bool CompleteTool(RawView* view, bool* stays) {
    static const struct {
        uint32_t bit;
        AnnoKind kind;
    } tools[] = {{kStateArrowTool, AnnoKind::Arrow},
                 {kStateLineTool, AnnoKind::Line},
                 {kStateRectTool, AnnoKind::Rect},
                 {kStateCircleTool, AnnoKind::Circle}};
    HeldObjects& held = view->m_objects;
    for (const auto& t : tools) {
        if (!(view->m_state & t.bit)) continue;
        auto& list = held.Shapes(t.kind);
        if (list.empty()) return false;
        const ViewPoint p1 = list.front().shape.p1;
        // The shape still has no size, as after a press and release on one spot. It stays held
        // instead of being completed, so it can be drawn by two separate clicks as well as by one
        // drag.
        if (p1.x == held.sprite.x && p1.y == held.sprite.y) {
            *stays = true;
            return false;
        }
        CompleteDrawnShape(view, t.kind);
        return true;
    }
    return false;
}

}  // namespace

void ConsistentRepresentation(sPane* p) {
    // Representation 2 needs linear Y axes on the first two. Representation 1 also needs a linear
    // X axis and shows the magnitude without phase or delay. CopyHorzAxis relies on this to remove
    // flags that the copied axis contradicts.
    if (p->m_Representation == 2) {
        p->m_LogY[0] = p->m_LogY[1] = 0;
        p->m_NarrowLogY[0] = p->m_NarrowLogY[1] = 0;
    } else if (p->m_Representation == 1) {
        p->m_LogX = p->m_NarrowLogX = 0;
        p->m_LogY[0] = p->m_LogY[1] = 0;
        p->m_PltPhi = p->m_PltDel = 0;
        p->m_NarrowLogY[0] = p->m_NarrowLogY[1] = 0;
        p->m_PltMag = 1;
    }
}

// ---- Hit tests and queries ------------------------------------------------------------------

int HitPane(const RawView* view, ViewPoint p) {
    for (int i = 0; i < view->m_Npanes; i++) {
        const ViewRect& r = view->m_Pane[size_t(i)]->m_paneRect;
        // Only the height counts, so a point left or right of a pane still hits it. Both edges are
        // included; on a shared edge the pane with the lower index wins.
        if (r.Bottom() <= p.y && p.y <= r.Top()) return i;
    }
    return -1;
}

bool HitCursor(RawView* view, ViewPoint p, sPane** pane, int* index) {
    const int k = HitPane(view, p);
    if (k < 0) return false;
    sPane* P = view->Pane(k);
    for (int c = 0; c < 2; c++) {
        const sCursor& cur = P->m_cursors[c];
        if (!(cur.m_state & (kCursorOn | kCursorMirror)) || !CursorInView(P, cur)) continue;
        // Being within 3 pixels of either line of the cross is enough. A mirror stands at a height
        // of -1e30, so only its vertical line can be caught.
        if (std::fabs(cur.m_point.x - p.x) < 3.0 || std::fabs(cur.m_point.y - p.y) < 3.0) {
            if (pane) *pane = P;
            if (index) *index = c;
            return true;
        }
    }
    return false;
}

int ZoomRectHitPane(const RawView* view, double x1, double y1, double x2, double y2) {
    int common = -2;
    // Eight points from 10 % to 80 % of the diagonal are tested and the ends left out, so a box
    // that just touches a neighbouring pane still counts as one. From y of 100 to 300 the samples
    // run from 120 to 260. The starting -2 differs from HitPane's -1, which is itself a possible
    // common answer.
    for (int i = 1; i <= 8; i++) {
        const double f = i / 10.0;
        const ViewPoint p{double(Round(x1 + f * (x2 - x1))), double(Round(y1 + f * (y2 - y1)))};
        const int k = HitPane(view, p);
        if (common == -2)
            common = k;
        else if (k != common)
            return -1;
    }
    return common;
}

void CopyHorzAxis(RawView* view, sPane* S) {
    for (auto& pp : view->m_Pane) {
        sPane* P = pp.get();
        ConsistentRepresentation(P);
        // The source has to be skipped: its m_Parametric would be freed below and then read. The
        // other panes get their own duplicate, since each one frees its string itself.
        if (P == S) continue;
        std::free(P->m_Parametric);
        P->m_Parametric = S->m_Parametric ? copy(S->m_Parametric) : nullptr;
        P->m_LogX = S->m_LogX;
        P->m_NarrowLogX = S->m_NarrowLogX;
        P->m_Xgrid = S->m_Xgrid;
        P->m_Xtol = S->m_Xtol;
        P->m_Xscale = S->m_Xscale;
        P->m_Xoffset = S->m_Xoffset;
        P->m_Xlow = S->m_Xlow;
        P->m_Xhigh = S->m_Xhigh;
        P->m_NeyeDiagPeriods = S->m_NeyeDiagPeriods;
        P->m_EyeDiagram = S->m_EyeDiagram;
        P->m_EyeBitTime = S->m_EyeBitTime;
        P->m_EyeDiagDelay = S->m_EyeDiagDelay;
        P->m_EyeBaudRate = S->m_EyeBaudRate;
        // Representation is shared only where one pane uses 1 and the other does not; 0 and 2 can
        // stand side by side over the same horizontal axis.
        if ((S->m_Representation == 1) != (P->m_Representation == 1)) {
            P->m_Representation = S->m_Representation;
            P->m_PltMag = S->m_PltMag;
            P->m_PltPhi = S->m_PltPhi;
            P->m_PltDel = S->m_PltDel;
            P->m_PltReal = S->m_PltReal;
            P->m_PltImag = S->m_PltImag;
        }
        ConsistentRepresentation(P);
    }
}

void ClearViewState(RawView* view) {
    const HeldObjects& held = view->m_objects;
    // Both this and undoMove are worked out before the held objects are dropped and the state bits
    // cleared, since they depend on them.
    const bool pending = !held.Empty() || (view->m_state & kStateZoomBox);
    view->m_state &= ~kStateZoomBox;
    // A held copy needs no undo, because copying leaves the originals in the plot.
    const bool undoMove = (view->m_state & (kStateMoveTool | kStateDragTool)) && (view->m_state & kStateHolding);
    // The originals of moved objects are shown again; trace labels taken out of their panes come
    // back with the undo step of the pick-up.
    CancelHeldObjects(view);
    if (undoMove) view->undo();
    view->m_state &= ~(kStateAnyTool | kStateHolding);
    PlotMouse& m = view->m_mouse;
    m.m_overlay = MouseOverlay::Cursors;
    if (pending) m.m_repaint = true;
    m.m_pointer = MousePointer::Arrow;
    view->ClearGUIpauses();
}

// ---- The gestures ---------------------------------------------------------------------------

void MouseDown(RawView* view, ViewPoint p, bool control, double width, double height) {
    PlotMouse& m = view->m_mouse;
    m.m_width = width;
    m.m_height = height;
    m.m_redraw = m.m_repaint = m.m_haveStatus = false;
    m.m_autoDraggedLabelpIdx = -1;
    m.m_autoDraggedLabelPane = nullptr;
    m.m_labelDragged = false;
    p = ClampIntoView(m, p);
    m.m_MouseDown = p;
    m.m_band = p;
    // Without a tool, the press is offered to the labels first, then to the cursors, and starts a
    // zoom box only if neither takes it. With a tool, labels and cursors are passed over.
    if (!(view->m_state & kStateAnyTool)) {
        int pi = -1, t = -1;
        sPane* cp = nullptr;
        int ci = -1;
        if (LabelAt(view, p, &pi, &t)) {
            if (view->m_data && control) {
                // The return comes before the label is remembered, so the release after a control
                // click does not also attach a cursor.
                if (m.m_integrate) m.m_integrate(view->Pane(pi), t);
                return;
            }
            m.m_autoDraggedLabelPane = view->Pane(pi);
            m.m_autoDraggedLabelpIdx = t;
        } else if (HitCursor(view, p, &cp, &ci)) {
            view->m_state |= kStateCursorDrag;
            m.m_draggedCursorIdx = ci;
            m.m_draggedCursorPane = cp;
            // The dragged cursor becomes the only active one.
            for (auto& pane : view->m_Pane)
                for (int k = 0; k < 2; k++) {
                    sCursor& c = pane->m_cursors[k];
                    if (pane.get() == cp && k == ci && (c.m_state & kCursorOn))
                        c.m_state |= kCursorAttached;
                    else
                        c.m_state &= ~kCursorAttached;
                }
        } else {
            view->m_state |= kStateZoomBox;
            m.m_pointer = MousePointer::Magnify;
            // Holds the simulator while the box is drawn. ReleaseGUI in MouseUp is the
            // counterpart, or ClearGUIpauses if the gesture is broken off through ClearViewState.
            view->PauseGUI();
        }
        return;
    }
    view->m_objects.sprite = p;
    if (view->m_state & kStatePlacingText) {
        AdoptThisSpritePosition(view);
        view->m_state &= 0xFFFF0007u;
        m.m_redraw = true;
        return;
    }
    static const struct {
        uint32_t bit;
        AnnoKind kind;
    } tools[] = {{kStateArrowTool, AnnoKind::Arrow},
                 {kStateLineTool, AnnoKind::Line},
                 {kStateRectTool, AnnoKind::Rect},
                 {kStateCircleTool, AnnoKind::Circle}};
    for (const auto& t : tools) {
        if (!(view->m_state & t.bit)) continue;
        auto& list = view->m_objects.Shapes(t.kind);
        if (list.empty()) {
            StartShape(view, t.kind);
            m.m_repaint = true;
            return;
        }
        const ViewPoint p1 = list.front().shape.p1;
        // A second press on the starting point would complete a shape of no size, so it is ignored
        // and the shape stays held.
        if (p1.x == p.x && p1.y == p.y) return;
        CompleteDrawnShape(view, t.kind);
        // Successive presses of the line tool draw connected segments.
        if (t.kind == AnnoKind::Line) StartShape(view, AnnoKind::Line);
        m.m_redraw = true;
        return;
    }
    if ((view->m_state & (kStateCopyTool | kStateMoveTool | kStateDragTool)) && (view->m_state & kStateHolding)) {
        AdoptThisSpritePosition(view);
        // The tool bit stays set for the next pick-up. kStateDropped makes MouseDragged and
        // MouseUp ignore the rest of this press; otherwise the release would at once pick up what
        // has just been put down.
        view->m_state = (view->m_state & ~(kStateHolding | kStateDropped)) | kStateDropped;
        m.m_redraw = true;
    }
}

void MouseDragged(RawView* view, ViewPoint q) {
    PlotMouse& m = view->m_mouse;
    m.m_redraw = m.m_repaint = m.m_haveStatus = false;
    if (view->m_state & kStateDropped) return;
    if (m.m_autoDraggedLabelPane && m.m_autoDraggedLabelpIdx >= 0) {
        if (!LabelStillThere(view)) return;
        m.m_labelDragged = true;
        m.m_labelAt = q;
        m.m_overlay = MouseOverlay::Label;
        // The pointer announces what the release will do: outside the view the trace is removed
        // from its pane.
        m.m_pointer = Outside(m, q) ? MousePointer::Disappearing : MousePointer::ClosedHand;
        m.m_repaint = true;
        SetStatus(m, "");
        return;
    }
    if (view->m_state & kStateCursorDrag) {
        sPane* D = m.m_draggedCursorPane;
        const int n = m.m_draggedCursorIdx;
        // The pane is looked up again at every move, as it may have been removed since the press.
        if (PaneIndex(view, D) >= 0 && (n == 0 || n == 1)) {
            if (!(D->m_cursors[n].m_state & kCursorMirror)) {
                MoveCursor(D, n, q, 1);
            } else {
                // A mirror line moves the real cursor of the pane that owns it.
                sPane* T = nullptr;
                for (auto& p : view->m_Pane) {
                    const uint32_t s = p->m_cursors[n].m_state;
                    if ((s & kCursorOn) && !(s & kCursorMirror)) {
                        T = p.get();
                        break;
                    }
                }
                if (T) {
                    const double x = HorzPixelInverseMap(D, q.x);
                    double at = x;
                    const double ord = T->m_cursors[n].m_ordinate;
                    if (D->m_EyeDiagram && !T->m_EyeDiagram) {
                        // The mirror shows a folded time, so the real cursor is moved by the same
                        // distance within the period it is in. With no delay, a period of 2 and
                        // m_Xhigh of 2, an ordinate of 7 is shown at f = 1; a pointer at 1.5 then
                        // gives 7 + 0.5 = 7.5.
                        double f = std::fabs(ord) - D->m_EyeDiagDelay;
                        const double period = D->m_NeyeDiagPeriods * D->m_EyeBitTime;
                        if (period > 0 && f > D->m_Xhigh) f -= std::ceil((f - D->m_Xhigh) / period) * period;
                        at = ord + (x - f);
                    } else if (T->m_EyeDiagram && !D->m_EyeDiagram) {
                        // The opposite case: a plain time is folded into the owner's eye diagram.
                        // With a delay of 1, a period of 2 and m_Xhigh of 2, x = 6 becomes 5, and
                        // two whole periods are taken off to give 1.
                        at = std::fabs(x) - T->m_EyeDiagDelay;
                        const double period = T->m_NeyeDiagPeriods * T->m_EyeBitTime;
                        if (period > 0 && at > T->m_Xhigh) at -= std::ceil((at - T->m_Xhigh) / period) * period;
                    }
                    // MoveCursor takes a view position, so the value is turned back into one with
                    // the scale of the owning pane, not of the pane under the pointer.
                    MoveCursor(T, n, {HorzPixelMap(T, at), q.y}, 1);
                }
            }
        }
        m.m_overlay = MouseOverlay::Cursors;
        m.m_repaint = true;
        return;
    }
    // The delete, copy, move and drag tools use the same rubber band as the zoom, to choose what
    // they act on.
    if (view->m_state & (kStateZoomBox | kStateDeleteTool | kStateCopyTool | kStateMoveTool | kStateDragTool)) {
        m.m_band = q;
        m.m_overlay = MouseOverlay::Band;
        m.m_repaint = true;
        SetStatus(m, BandStatus(view, m.m_MouseDown, q));
        return;
    }
    if (view->m_state & (kStateCircleTool | kStateRectTool | kStateLineTool | kStateArrowTool)) {
        view->m_state |= kStateDrawingOut;
        view->m_objects.sprite = q;
        m.m_repaint = true;
    }
    SetStatus(m, "");
}

void MouseUp(RawView* view, ViewPoint r) {
    PlotMouse& m = view->m_mouse;
    m.m_redraw = m.m_repaint = m.m_haveStatus = false;
    m.m_draggedCursorIdx = -1;
    m.m_draggedCursorPane = nullptr;
    m.m_overlay = MouseOverlay::Cursors;
    // A cursor drag has done its work while the mouse moved, and a drop was finished by the press,
    // so the release only clears the bits.
    if (view->m_state & (kStateDropped | kStateCursorDrag)) {
        view->m_state &= ~(kStateDropped | kStateCursorDrag);
        m.m_repaint = true;
        return;
    }
    const ViewPoint press = m.m_MouseDown;
    if (m.m_labelDragged && LabelStillThere(view)) {
        sPane* from = m.m_autoDraggedLabelPane;
        const int t = m.m_autoDraggedLabelpIdx;
        const int to = HitPane(view, r);
        // Tested with the true release point; the clamping further down would bring it back into
        // the view and a trace could not be dragged out.
        if (Outside(m, r)) {
            view->HistorySnapShot();
            RemoveTraceFromList(from, t);
            view->AutorangePane(from);
            m.m_redraw = true;
        } else if (to >= 0 && view->Pane(to) != from) {
            view->HistorySnapShot();
            // The text is copied before the removal, because the trace it is read from is then no
            // longer in the list.
            const std::string text = TraceText(from->m_traces[t]);
            RemoveTraceFromList(from, t);
            sPane* other = view->Pane(to);
            AddTraceToList(other, view->m_data, text.c_str());
            view->AutorangePane(from);
            view->AutorangePane(other);
            m.m_redraw = true;
        } else {
            m.m_repaint = true;
        }
        m.m_pointer = MousePointer::Arrow;
        // The label is forgotten here, so the code further down does not take the end of a drag
        // for a click on the label. Control still runs on, and the pane under the release can
        // become the active one.
        m.m_autoDraggedLabelPane = nullptr;
        m.m_autoDraggedLabelpIdx = -1;
        m.m_labelDragged = false;
    }
    const uint32_t s = view->m_state;
    if (s & kStateDeleteTool) {
        // The snapshot has to precede the deletion. It is taken off again when nothing was
        // deleted, so undo does not get a step without effect.
        view->HistorySnapShot();
        // Both box deletions run and their counts add up. Only if the box caught nothing is the
        // gesture treated as a click, and the first kind of object found under it ends the search.
        int n = DeleteGraphicsInBox(view, press, r) + DeleteTraceLabelsInBox(view, press, r);
        if (!n)
            n = DeleteClickedGraphic(view, press, r) || DeleteClickedTraceLabel(view, press, r) ||
                DeleteClickedEmptyPane(view, press, r);
        if (n) {
            m.m_redraw = true;
        } else {
            view->PopHistorySnapShot();
            m.m_repaint = true;
        }
        return;
    }
    if (s & (kStateCopyTool | kStateMoveTool | kStateDragTool)) {
        const bool copying = s & kStateCopyTool;
        view->HistorySnapShot();
        // The tries stop at the first that succeeds: a box around graphics takes them and leaves
        // the trace labels alone, and clicked objects count only when the box held neither.
        const bool taken = copying ? (CopyGraphicsInBox(view, press, r) || CopyTraceLabelsInBox(view, press, r) ||
                                      CopyClickedGraphic(view, press, r) || CopyClickedTrace(view, press, r))
                                   : (SpriteGraphicsInBox(view, press, r) || SpriteTraceLabelsInBox(view, press, r) ||
                                      SpriteClickedGraphic(view, press, r) || SpriteClickedTrace(view, press, r));
        if (taken) {
            // mark and sprite start out equal, so the held objects begin without displacement.
            // MouseMovedHolding then moves sprite alone, and the distance between the two is how
            // far they have been carried.
            view->m_objects.mark = view->m_objects.sprite = Mid(press, r);
            if (m.m_warpPointer) m.m_warpPointer(view->m_objects.mark);
            view->m_state |= kStateHolding;
            // Moving and dragging take the originals out of the plot, which has to be drawn
            // without them; a copy changes nothing there.
            if (!copying) m.m_redraw = true;
        } else {
            view->PopHistorySnapShot();
        }
        m.m_repaint = true;
        return;
    }
    r = ClampIntoView(m, r);
    // The middle of the box chooses the pane, so a box that starts a little outside still zooms
    // the pane it mostly covers. If the middle is in no pane, the active one is used.
    int zi = HitPane(view, Mid(press, r));
    if (zi < 0) {
        view->ActivePane();
        zi = view->m_activePane;
    }
    sPane* Z = view->Pane(zi);
    if (HitPane(view, r) == zi && Z && zi != view->m_activePane) {
        view->m_activePane = zi;
        m.m_redraw = true;
    }
    // More than 10 pixels are needed in both directions. A smaller box is taken for a click, which
    // at most makes the pane the active one.
    if ((view->m_state & kStateZoomBox) && Z && view->m_data && std::fabs(press.x - r.x) > 10 &&
        std::fabs(press.y - r.y) > 10) {
        Zoom(view, Z, zi, press, r);
        m.m_redraw = true;
    }
    if (view->m_state & kStateZoomBox) {
        // Pairs with PauseGUI in MouseDown and is called whether or not the box was large enough
        // to zoom.
        view->ReleaseGUI();
        view->m_state &= ~kStateZoomBox;
        if (!m.m_redraw) m.m_repaint = true;
        m.m_pointer = MousePointer::Arrow;
    } else if (view->m_state & kStateDrawingOut) {
        view->m_state &= ~kStateDrawingOut;
        // The line ends at the clamped release point, while the other shapes keep the last
        // position of the drag.
        if (view->m_state & kStateLineTool) view->m_objects.sprite = r;
        bool stays = false;
        if (CompleteTool(view, &stays)) m.m_redraw = true;
        if (stays) return;
    } else if (view->m_data && LabelStillThere(view)) {
        int pi = -1, t = -1;
        // A click counts only if press and release are on the same label of the same pane; sliding
        // to another label does nothing.
        if (LabelAt(view, r, &pi, &t) && view->Pane(pi) == m.m_autoDraggedLabelPane && t == m.m_autoDraggedLabelpIdx) {
            LabelClick(view, view->Pane(pi), t);
            m.m_repaint = true;
            if (m.m_readoutsToFront) m.m_readoutsToFront();
        }
    }
    m.m_autoDraggedLabelPane = nullptr;
    m.m_autoDraggedLabelpIdx = -1;
    SetStatus(m, "");
}

bool RightClickEndsMouseMode(RawView* view) {
    // The comparison relies on the mode bits lying at or above kStateZoomBox. With only lower bits
    // set no mode is active, and the caller keeps the click.
    if (view->m_state < kStateZoomBox) return false;
    auto& line = view->m_objects.Shapes(AnnoKind::Line);
    // The first right click ends a chain of connected segments but keeps the line tool; with no
    // segment held, the next one leaves the tool.
    if ((view->m_state & kStateLineTool) && !line.empty()) {
        line.clear();
        view->m_mouse.m_repaint = true;
    } else {
        ClearViewState(view);
    }
    return true;
}

void MouseMovedHolding(RawView* view, ViewPoint q) {
    if (!(view->m_state & kStateHolding)) return;
    view->m_objects.sprite = q;
    view->m_mouse.m_repaint = true;
}

// ---- Keys ----------------------------------------------------------------------------------

KeyAction KeyDown(RawView* view, PlotKey key, int ch, unsigned mods) {
    int step = 1;
    // The factors multiply, so Shift moves the cursor by 4 and Shift with Control by 16.
    for (unsigned bit : {kKeyShift, kKeyControl, kKeyOption, kKeyCommand})
        if (mods & bit) step *= 4;
    bool control = mods & kKeyControl;
    if (mods & (kKeyOption | kKeyCommand)) {
        if (ch == 'e' || ch == 'r') control = true;
        if (ch == 0xE5) ch = 'a';
    }
    PlotMouse& m = view->m_mouse;
    m.m_repaint = m.m_redraw = false;
    switch (key) {
        case PlotKey::Delete:
        case PlotKey::ForwardDelete:
        case PlotKey::F5: OnDeleteStuff(view); return KeyAction::Done;
        case PlotKey::F6: OnCopyStuff(view); return KeyAction::Done;
        case PlotKey::F7: OnMoveStuff(view); return KeyAction::Done;
        case PlotKey::F8: OnDragStuff(view); return KeyAction::Done;
        case PlotKey::F9:
            if (mods & kKeyShift)
                view->redo();
            else
                view->undo();
            m.m_redraw = true;
            return KeyAction::Done;
        case PlotKey::Space: return KeyAction::ReloadPlotSettings;
        case PlotKey::Escape: ClearViewState(view); return KeyAction::Done;
        case PlotKey::Left:
        case PlotKey::Right:
            BumpActiveCursorOrdinate(view, key == PlotKey::Left ? -step : step);
            m.m_repaint = true;
            return KeyAction::Done;
        case PlotKey::Up:
        case PlotKey::Down:
            CycleCursorTraces(view, key == PlotKey::Up ? 1 : -1);
            m.m_repaint = true;
            return KeyAction::Done;
        case PlotKey::Other: break;
    }
    const int lower = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
    if (lower == 'a' || ch == 1) return KeyAction::AddTraces;
    if (lower == 'e' && control) {
        if (!OnMirror(view)) return KeyAction::Beep;
        m.m_repaint = true;
        return KeyAction::Done;
    }
    if (lower == 'r' && control) {
        if (!OnRotate(view)) return KeyAction::Beep;
        m.m_repaint = true;
        return KeyAction::Done;
    }
    return KeyAction::None;
}

// ---- Drawing -------------------------------------------------------------------------------

void DrawCursors(RawView* view, Canvas& canvas, double h) {
    const double width = MirroredToProjector ? std::max(2.0, PlotLineThickness) : std::max(1.0, PlotLineThickness / 2);
    const CanvasColor ink = ColorFromWord(Color[1]);
    // The canvas counts y downward from the top, the view upward from the bottom, so each height
    // is subtracted from h.
    auto line = [&](double x0, double y0, double x1, double y1) { canvas.DrawLine(x0, h - y0, x1, h - y1); };
    // A mirror whose owner went away is no longer shown.
    for (auto& p : view->m_Pane)
        for (sCursor& c : p->m_cursors) c.m_state &= ~kCursorMirror;
    canvas.Save();
    canvas.SetNoBrush();
    canvas.SetPen(ink, width, CanvasPenStyle::Dot);
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* pane = view->Pane(i);
        const ViewRect& r = pane->m_plotRect;
        for (int c = 0; c < 2; c++) {
            sCursor& cur = pane->m_cursors[c];
            if (!(cur.m_state & kCursorOn) || (cur.m_state & kCursorMirror)) continue;
            // Frames the label of the cursor's trace. The trace index is checked because traces
            // can be removed while the cursor keeps its number, and a squeezed strip has no grid
            // to place the frame in.
            if (!pane->m_squeezeLabels && cur.m_trace >= 0 && cur.m_trace < pane->m_Ntraces && r.width > 0) {
                const int columns = std::max(1, pane->m_labelGrid.x);
                const int col = cur.m_trace % columns, row = cur.m_trace / columns;
                const ViewSize s = view->GetTextExtent(TraceText(pane->m_traces[cur.m_trace]));
                const double cx = r.x + (col + 0.5) * r.width / columns;
                const double cy = pane->m_paneRect.Top() - (row + 0.5) * s.height;
                canvas.DrawRect(cx - s.width / 2 - 1, h - (cy + s.height / 2), s.width + 2, s.height);
            }
            // A cursor beyond the plot area is not drawn; it keeps its place for when it is in view.
            if (CursorInView(pane, cur)) {
                // The cursor is snapped before its lines are drawn, since they are placed at the
                // m_point it then has.
                SnapCursor(pane, c, cur.m_point.x);
                if (cur.m_point.y >= r.Bottom() && cur.m_point.y <= r.Top())
                    line(r.Left(), cur.m_point.y, r.Right(), cur.m_point.y);
                line(cur.m_point.x, r.Bottom(), cur.m_point.x, r.Top());
            }
            for (int j = 0; j < view->m_Npanes; j++) {
                sPane* other = view->Pane(j);
                if (other == pane) continue;
                sCursor& mirror = other->m_cursors[c];
                // A position carries over only between axes of the same unit; a time cursor has no
                // place on a frequency axis.
                if (strcasecmp(other->m_XUnitAbbrev, pane->m_XUnitAbbrev) != 0) {
                    mirror.m_state &= ~kCursorMirror;
                    continue;
                }
                mirror.m_state |= kCursorMirror;
                double t = cur.m_ordinate;
                // An eye diagram shows time folded into its window, so the mirror is placed at the
                // folded time. MouseDragged undoes this when the mirror is dragged.
                if (other->m_EyeDiagram) t = EyeDaigramTimeXlation(other, t);
                mirror.m_ordinate = t;
                const double x = HorzPixelMap(other, t);
                // A mirror is a vertical line only: its height never catches the pointer.
                mirror.m_point = {x, -1e30};
                const ViewRect& o = other->m_plotRect;
                if (x >= o.Left() && x <= o.Right()) line(x, o.Bottom(), x, o.Top());
            }
        }
    }
    canvas.Restore();
}

void DrawOverlay(RawView* view, Canvas& canvas, double h) {
    const PlotMouse& m = view->m_mouse;
    // A dragged label replaces the rest of the overlay: its old place is painted over and the text
    // drawn at the pointer. If pane or trace has gone meanwhile, the ordinary overlay is drawn.
    if (m.m_overlay == MouseOverlay::Label && LabelStillThere(view) && view->m_metrics) {
        const sPane* pane = m.m_autoDraggedLabelPane;
        const sTrace& t = pane->m_traces[m.m_autoDraggedLabelpIdx];
        const ViewRect r = LabelSize(pane, m.m_autoDraggedLabelpIdx, *view->m_metrics);
        canvas.FillRect(r.x, h - r.Top(), r.width, r.height, ColorFromWord(Color[0]));
        const CanvasColor ink = AnnoColor(int(t.flags & kColorMask));
        view->DrawText(canvas, m.m_labelAt, TraceText(t), 16, &ink, h);
        return;
    }
    DrawCursors(view, canvas, h);
    if (view->m_state & kStateHolding) DrawSprites(view, canvas, h);
    if (m.m_overlay == MouseOverlay::Band && (m.m_band.x != m.m_MouseDown.x || m.m_band.y != m.m_MouseDown.y)) {
        // The band may be drawn in any direction, so its upper left corner is the smaller x and,
        // with y running upward, the larger y.
        const double x = std::min(m.m_band.x, m.m_MouseDown.x), y = std::max(m.m_band.y, m.m_MouseDown.y);
        const double w = std::fabs(m.m_band.x - m.m_MouseDown.x), bh = std::fabs(m.m_band.y - m.m_MouseDown.y);
        canvas.Save();
        canvas.SetNoBrush();
        canvas.SetPen(ColorFromWord(Color[1]), 1, CanvasPenStyle::Dot);
        canvas.DrawRect(x, h - y, w, bh);
        if (MirroredToProjector) canvas.DrawRect(x + 1, h - y + 1, w - 2, bh - 2);
        canvas.Restore();
    }
}
