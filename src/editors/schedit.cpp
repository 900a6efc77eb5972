/*
 * Turns pointer, key and menu input into edits of one schematic view and its sheet, and hands back
 * SchEffects that tell the caller what to redraw, show, beep or plot. The bits of m_state hold the
 * current mode: a command clears the view and sets them, MouseDown acts by them, and MouseDragged
 * and MouseUp carry a gesture on to its end. Elements in hand are raw pointers into the sheet's
 * arrays, kept in the sprite and rubber-band lists, so an array must not be changed while such a
 * pointer is still to be used. An edit takes its undo snapshot first and updates connectivity
 * last.
 */
#include "editors/schedit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "editors/schhittest.h"
#include "editors/schplace.h"
#include "editors/schselect.h"
#include "editors/schsprite.h"
#include "editors/schutil.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/helpers.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"

const char* const kRotateStatus = "Type Ctrl-R to rotate/Ctrl-E to mirror";
// The style StartGraphic gives to each new line, rectangle, circle and arc.
int32_t ASClineType = 2;

namespace {

// Turns are kept as 2 x 2 matrices. Both of these are diagonal, so reading them by rows or by
// columns gives the same; the second negates x alone.
constexpr int32_t kIdentity[4] = {1, 0, 0, 1};
constexpr int32_t kPlainMirror[4] = {-1, 0, 0, 1};

// Sheet coordinates are integers, so points meet only when they are exactly equal; there is no
// tolerance.
bool Same(sPoint a, sPoint b) { return a.x == b.x && a.y == b.y; }

// A line, rectangle, circle or arc is being drawn.
bool DrawingGraphic(const SchViewState& v) {
    // The rubber-band list of a shape holds an entry from its first point until it is finished.
    // Wires have their own list and do not count here.
    return !v.m_lineRat.empty() || !v.m_rectRat.empty() || !v.m_circRat.empty() ||
           !v.m_arcRat.empty();
}

// The placing modes and the pick-up modes.
constexpr uint32_t kPlacingModes = kSchPlacingComponent | kSchPlacingLabel | kSchPlacingText |
                                   kSchPlacingDataFlag | kSchPlacingBusTap;
// In these modes a first press opens a selection box, and a later press drops what the box picked
// up.
constexpr uint32_t kPickUpModes = kSchDeleteMode | kSchDuplicateMode | kSchMoveMode | kSchDragMode;
constexpr uint32_t kGraphicModes = kSchDrawingArc | kSchDrawingCircle | kSchDrawingRect | kSchDrawingLine;

}  // namespace

SchEditor::SchEditor(SchViewState& view, std::string dir) : m_view(view), m_dir(std::move(dir)) {}

// Undoes the view mapping, then rounds to the nearest multiple of s. With mx = 2, bx = 10 and s =
// 16, a pointer x of 60 is sheet x 25; 25 / 16 = 1.56 rounds to 2, giving 32. mx, my and s must
// not be zero.
sPoint SchEditor::SnapScreenPointToGrid(CanvasPoint pointer, int s) const {
    const double x = (pointer.x - m_view.bx) / m_view.mx, y = (pointer.y - m_view.by) / m_view.my;
    return {Round(x * (1.0 / s)) * s, Round(y * (1.0 / s)) * s};
}

// Shift or the turning modifier frees graphics to single units; otherwise they keep to steps of 4.
int SchEditor::GraphicSnap(uint32_t modifiers) {
    return (modifiers & (kModShift | kModTurning)) ? 1 : 4;
}

// The order of the tests decides: an attribute window moves by single units whatever else is set,
// then graphics alone take their fine grid, and anything not marked as text only keeps to 16, the
// grid that wires are drawn on.
int SchEditor::SnapSize(uint32_t modifiers) const {
    if (m_view.m_state & kSchAttributeWindow) return 1;
    if (m_view.m_graphicsOnlyFlaged) return GraphicSnap(modifiers);
    if (!m_view.m_textOnlyFlaged) return 16;
    // Even with the text flag set, a graphic among the sprites or being drawn brings in the
    // graphic grid; only without one does the text step of 8 apply.
    const SchViewState& v = m_view;
    const bool graphics = !v.m_lineSprite.empty() || !v.m_rectSprite.empty() ||
                          !v.m_circSprite.empty() || !v.m_arcSprite.empty() || !v.m_lineRat.empty() ||
                          !v.m_rectRat.empty() || !v.m_circRat.empty() || !v.m_arcRat.empty();
    return graphics ? GraphicSnap(modifiers) : 8;
}

// The offset keeps sprites from jumping to the pointer when they are picked up. With a mark at x
// 32 and the pointer snapped to 48 the offset is -16, so a pointer at 64 puts the sprites at 48.
sPoint SchEditor::SpritePoint(CanvasPoint pointer, uint32_t modifiers) const {
    const sPoint p = SnapScreenPointToGrid(pointer, SnapSize(modifiers));
    return {p.x + m_pointerOffset.x, p.y + m_pointerOffset.y};
}

// Brings the view back to idle: unfinished elements are deleted, marks and sprites dropped, and
// the turn and pointer offset reset. A caller passes redraw to force one, and renetlist to choose
// the full connectivity update over the light one.
SchEffects SchEditor::ClearViewState(bool redraw, bool renetlist) {
    SchEffects fx;
    SchViewState& v = m_view;
    // Read before m_state is zeroed below; afterwards no bit would be left to test.
    fx.showPointer = (v.m_state & 0x3f) != 0;
    v.m_ReferenceNode.clear();
    // Marked elements and highlighted search text look different on the sheet, so dropping either
    // needs a redraw even when the caller asked for none.
    if (OneIsMarkedByMask(v.m_sch, ~0u) || !v.searchString.empty()) redraw = true;
    v.searchString.clear();
    // Wires and graphics being drawn carry flag 4 and go with everything else that is new.
    if (v.m_state & (kSchDrawingWires | kSchDrawingArc | kSchDrawingCircle | kSchDrawingRect |
                     kSchDrawingLine))
        redraw = true;
    if (v.m_sch) {
        // The deletion finds its elements by their flags, so it has to run before the next call
        // wipes them.
        DeleteByMask(v.m_sch, kFloating);
        AndOffFlags(v.m_sch, 0);
    }
    v.ClearSprites();
    v.m_state = 0;
    if (v.m_sch) {
        if (renetlist) VRKgrandUpdate(v.m_sch, false);
        else VRKpetitUpdate(v.m_sch);
    }
    v.m_spriteMark = v.m_sprite = {0, 0};
    // A caller that wants to keep the turn across this call must save and restore it, as
    // DropNewElement does for components.
    std::memcpy(v.m_spriteRot, kIdentity, sizeof kIdentity);
    m_pointerOffset = {0, 0};
    fx.redraw = redraw;
    return fx;
}

// Whatever was in hand is given up first, so modes never mix. A command without a case here just
// leaves the view idle.
SchEffects SchEditor::EnterMode(SchCommand mode, CanvasPoint pointer) {
    SchEffects fx = ClearViewState(false, false);
    SchViewState& v = m_view;
    // The graphics flag makes SnapSize choose the fine grid for the clicks that follow. m_sprite
    // starts at the pointer, so that no stale position is left from an earlier gesture.
    auto graphic = [&](uint32_t state) {
        v.m_state = state;
        v.m_textOnlyFlaged = false;
        v.m_graphicsOnlyFlaged = true;
        v.m_sprite = SnapScreenPointToGrid(pointer, 4);
        fx.redraw = true;
    };
    switch (mode) {
        case SchCommand::DrawWires:
            v.m_state = kSchDrawingWires;
            v.m_textOnlyFlaged = v.m_graphicsOnlyFlaged = false;
            v.m_sprite = SnapScreenPointToGrid(pointer, 16);
            fx.redraw = true;
            break;
        case SchCommand::DrawLines: graphic(kSchDrawingLine); break;
        case SchCommand::DrawRects: graphic(kSchDrawingRect); break;
        case SchCommand::DrawCircles: graphic(kSchDrawingCircle); break;
        case SchCommand::DrawArcs: graphic(kSchDrawingArc); break;
        // The pick-up modes need nothing but their bit; the next press opens the selection box.
        case SchCommand::DeleteMode: v.m_state = kSchDeleteMode; break;
        case SchCommand::DuplicateMode: v.m_state = kSchDuplicateMode; break;
        case SchCommand::MoveMode: v.m_state = kSchMoveMode; break;
        case SchCommand::DragMode: v.m_state = kSchDragMode; break;
        // Only arms the zoom: the next press changes this bit for kSchZoomBoxDragged and records
        // the first corner.
        case SchCommand::Zoom: v.m_state = kSchZoomBoxNext; break;
        default: break;
    }
    return fx;
}

// When no sprite can be made for the symbol, only the effects of the clearing are returned and no
// rotate hint is shown.
SchEffects SchEditor::PlaceComponent(const char* symbolName, CanvasPoint pointer) {
    SchEffects fx = ClearViewState(false, false);
    if (SpriteUpNewComp(m_view, symbolName, SnapScreenPointToGrid(pointer, 16), m_dir.c_str())) {
        fx.redraw = true;
        fx.status = kRotateStatus;
    }
    return fx;
}

SchEffects SchEditor::PlaceLabel(const std::string& name, uint32_t port, CanvasPoint pointer) {
    SchEffects fx = ClearViewState(false, false);
    fx.redraw = SpriteUpNewFlag(m_view, name, port, SnapScreenPointToGrid(pointer, 16));
    return fx;
}

SchEffects SchEditor::PlaceBusTap(CanvasPoint pointer, int32_t dx, int32_t dy) {
    SchEffects fx = ClearViewState(false, false);
    fx.redraw = SpriteUpNewBusTap(m_view, dx, dy, SnapScreenPointToGrid(pointer, 16));
    return fx;
}

SchEffects SchEditor::PlaceDataFlag(CanvasPoint pointer) {
    SchEffects fx = ClearViewState(false, false);
    fx.redraw = SpriteUpNewDataFlag(m_view, SnapScreenPointToGrid(pointer, 16));
    return fx;
}

// Text snaps to 8 instead of 16, the same step DropNewElement uses when it puts the text down.
SchEffects SchEditor::PlaceText(sText* record, CanvasPoint pointer) {
    SchEffects fx = ClearViewState(false, false);
    fx.redraw = SpriteUpNewText(m_view, record, SnapScreenPointToGrid(pointer, 8));
    return fx;
}

// Fixes the new element in the sheet and, except for a text, at once makes another sprite of the
// same kind, so that repeated clicks place repeated elements until the mode is left.
SchEffects SchEditor::DropNewElement(CanvasPoint pointer, uint32_t) {
    SchViewState& v = m_view;
    sSchematic* sch = v.m_sch;
    // Copied because ClearViewState zeroes m_state while the branches below still depend on which
    // kind was being placed.
    const uint32_t state = v.m_state;
    const bool text = state & kSchPlacingText;
    const bool empty = (state & kSchPlacingComponent) ? v.m_compSprite.empty()
                       : (state & kSchPlacingLabel)   ? v.m_flagSprite.empty()
                       : (state & kSchPlacingDataFlag) ? v.m_dataFlagSprite.empty()
                       : (state & kSchPlacingBusTap)  ? v.m_tapSprite.empty()
                                                      : v.m_textSprite.empty();
    // With nothing to drop the mode simply ends. Text has no part in connectivity, so only the
    // other kinds ask for the full update.
    if (empty || !sch) return ClearViewState(true, !text);
    const sPoint p = SnapScreenPointToGrid(pointer, text ? 8 : 16);
    // Taken before the position is adopted, so that one undo step takes back exactly this
    // placement.
    v.HistorySnapShot();
    SchEffects fx;
    if (state & kSchPlacingComponent) {
        // Copied because the next sprite is made from this name after the sprite list has been
        // emptied.
        const std::string symbolName = v.m_compSprite.front()->symbolName;
        sComp* placed = v.m_compSprite.front();
        AdoptThisSpritePosition(v, p);
        // Without this the placed component would still be marked as new, and the deletion inside
        // ClearViewState would take it away again.
        AndOffFlags(sch, 0);
        // The attribute texts are laid out while the pointer to the component still holds;
        // ClearViewState below may change the array.
        LobotimizeAttributeWindowLocations(placed);
        AutoArrangeComponentAttributes(placed, false);
        int32_t turn[4];
        // ClearViewState resets the turn to the identity. Saving it here and putting it back
        // before the next sprite is made lets a row of components be placed with one turn.
        std::memcpy(turn, v.m_spriteRot, sizeof turn);
        ClearViewState(false, true);
        std::memcpy(v.m_spriteRot, turn, sizeof turn);
        SpriteUpNewComp(v, symbolName.c_str(), p, m_dir.c_str());
        fx.status = kRotateStatus;
    } else if (state & kSchPlacingLabel) {
        const sFlag* placed = v.m_flagSprite.front();
        // Name and port are copied out before the deletion below, which may move the label array
        // and leave the pointer stale.
        const std::string name = placed->name;
        const uint32_t port = placed->port;
        AdoptThisSpritePosition(v, p);
        AndOffFlags(sch, 0);
        // A label dropped onto another replaces it.
        for (uint32_t i = 0; i < sch->nFlags; ++i)
            if (&sch->flag[i] != placed && Same(sch->flag[i].pnt, placed->pnt))
                sch->flag[i].uflags = kSelected;
        // All flags were wiped just before the loop, so only labels sharing the new label's point
        // carry kSelected now. With an old label at (32, 48) and a new one dropped there, the old
        // one goes and the new one, skipped by its address, stays.
        DeleteByMask(sch, kSelected);
        ClearViewState(true, true);
        SpriteUpNewFlag(v, name, port, p);
    } else if (state & kSchPlacingDataFlag) {
        AdoptThisSpritePosition(v, p);
        AndOffFlags(sch, 0);
        ClearViewState(false, true);
        // A new data label has no value yet, so the caller is asked to evaluate the labels.
        fx.evaluateDataFlags = true;
        SpriteUpNewDataFlag(v, p);
    } else if (state & kSchPlacingBusTap) {
        const sTap* t = v.m_tapSprite.front();
        AdoptThisSpritePosition(v, p);
        // The direction is measured on the adopted tap, so the next one points the same way: ends
        // at (0, 0) and (16, 16) give dx = 16 and dy = 16.
        const int32_t dx = t->pnt[1].x - t->pnt[0].x, dy = t->pnt[1].y - t->pnt[0].y;
        AndOffFlags(sch, 0);
        ClearViewState(true, true);
        SpriteUpNewBusTap(v, dx, dy, p);
    } else {
        // A text is placed once per command: no further sprite follows, and the view goes idle
        // with the light update only.
        AdoptThisSpritePosition(v, p);
        AndOffFlags(sch, 0);
        ClearViewState(true, false);
    }
    fx.redraw = true;
    return fx;
}

// Puts picked-up elements down at the pointer and ends the pick-up, but keeps the mode itself.
// Positions, attribute layout, deletions and flags must be handled in this order, because the
// later steps invalidate pointers or marks that the earlier ones use.
SchEffects SchEditor::DropSprites(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    sSchematic* sch = v.m_sch;
    SchEffects fx;
    if (!sch) return fx;
    // Comes before the new positions are adopted, so undo brings the old ones back. With nothing
    // marked, no history step is spent.
    if (OneIsMarkedByMask(sch, ~0u)) v.HistorySnapShot();
    // A turn counts only when it is neither the identity nor the plain left-right mirror, and only
    // for whole components, not for an attribute window being moved.
    const bool turned = !v.m_compSprite.empty() && !(v.m_state & kSchAttributeWindow) &&
                        std::memcmp(v.m_spriteRot, kIdentity, sizeof kIdentity) != 0 &&
                        std::memcmp(v.m_spriteRot, kPlainMirror, sizeof kPlainMirror) != 0;
    const bool connectivity = AdoptThisSpritePosition(v, SpritePoint(pointer, modifiers));
    // Components are rearranged before the deletion below moves the component array.
    if (turned)
        for (sComp* c : v.m_compSprite)
            if (!InstanceHasVisibleAttributeWindowsNotInSymbol(c)) {
                // Components that have visible attribute windows of their own keep them as they
                // are; only the others are laid out afresh for the new turn.
                LobotimizeAttributeWindowLocations(c);
                AutoArrangeComponentAttributes(c, false);
            }
    // The sprite lists are emptied before the deletion, since moved arrays would leave their
    // pointers dangling.
    v.ClearSprites();
    DeleteByMask(sch, kCutSlantedWire);
    AndOffFlags(sch, 0);
    // The mode bit survives: kSchMoveMode with kSchSprites becomes kSchMoveMode alone, so the next
    // press opens a new selection box.
    v.m_state &= ~(kSchSprites | kSchAttributeWindow);
    m_pointerOffset = {0, 0};
    if (connectivity) VRKgrandUpdate(sch, false);
    else VRKpetitUpdate(sch);
    // Data labels need new values only when the drop changed connectivity; moving a text, for
    // instance, should not cost an evaluation.
    fx.evaluateDataFlags = connectivity;
    fx.redraw = true;
    return fx;
}

// Appends a wire with both ends at p and makes it the one being drawn. The sheet must not be null.
// The pointer kept in m_wireRat is good only until the wire array changes again.
void SchEditor::StartWire(sPoint p) {
    sSchematic* sch = m_view.m_sch;
    sWire& w = SchAppend(sch->wire, sch->nWires);
    // kFloating marks the wire as unfinished, by which ClearViewState and a right click find and
    // delete it.
    w.uflags = kPoint1 | kFloating;
    w.pnt[0] = w.pnt[1] = p;
    m_view.m_spriteMark = p;
    m_view.m_wireRat.assign(1, &w);
}

// Tells whether drawing should go on from p: exactly one wire must end there, and no tap, label or
// pin may touch it. When a new wire meets the end of another, two ends are counted and the chain
// stops.
bool SchEditor::AtDanglingWireEnd(sPoint p) const {
    const sSchematic* sch = m_view.m_sch;
    if (!sch) return false;
    int ends = 0;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        ends += Same(sch->wire[i].pnt[0], p) || Same(sch->wire[i].pnt[1], p);
    if (ends != 1) return false;
    for (uint32_t i = 0; i < sch->nTaps; ++i)
        if (Same(sch->tap[i].pnt[0], p) || Same(sch->tap[i].pnt[1], p)) return false;
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (Same(sch->flag[i].pnt, p)) return false;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        const sSymbol* sym = ComponentSymbol(&sch->comp[i]);
        if (!sym) continue;
        // Pins whose name begins with a backslash do not stop the wire, and components without a
        // symbol have no pins to test.
        for (uint32_t k = 0; k < sym->nPins; ++k)
            if (PinName(sym->pin[k])[0] != '\\' && Same(PinLocation(&sch->comp[i], &sym->pin[k]), p))
                return false;
    }
    return true;
}

// The first click starts a wire; each later one fixes its end and, if that end is left dangling,
// starts the next wire there.
SchEffects SchEditor::WireStep(CanvasPoint pointer) {
    SchViewState& v = m_view;
    sSchematic* sch = v.m_sch;
    SchEffects fx;
    if (!sch) return fx;
    const sPoint p = SnapScreenPointToGrid(pointer, 16);
    v.m_sprite = p;
    // Fetched before ClearSprites, after which the list can no longer be relied on to hold it.
    sWire* drawn = v.m_wireRat.empty() ? nullptr : v.m_wireRat.front();
    v.ClearSprites();
    if (!drawn) {
        StartWire(p);
        return fx;
    }
    // A click where the wire started draws nothing: no wire of zero length is kept.
    if (Same(drawn->pnt[0], p)) {
        // Puts the wire back on the list, so it goes on following the pointer.
        v.m_wireRat.assign(1, drawn);
        return fx;
    }
    // An index finds the wire again even if its array has moved, which a pointer would not.
    const uint32_t index = uint32_t(drawn - sch->wire);
    v.HistorySnapShot();  // the wire being drawn is new: the undo copy leaves it out
    sWire& w = sch->wire[index];
    w.pnt[1] = CalcSpritedCoords(v, w.pnt[1], p);
    if (v.m_orthosnapped) OrthoSnapWire(&w);
    // Read after the orthogonal snapping, so the next wire starts where this one really ends,
    // which need not be the clicked point. It is a copy because the update below may change the
    // wire array.
    const sPoint end = w.pnt[1];
    // Makes the wire permanent. It must happen before StartWire appends the next one, whose
    // kFloating mark has to stay.
    AndOffFlags(sch, 0);
    v.m_sprite = end;
    VRKgrandUpdate(sch, false);
    if (AtDanglingWireEnd(end)) StartWire(end);
    fx.redraw = true;
    return fx;
}

// Chooses the action by mode, from the most specific down: zoom box, placing, pick-up, wires,
// graphics, and last the idle view, where a press probes or takes hold of a data label.
SchEffects SchEditor::MouseDown(CanvasPoint pointer, int clickCount, uint32_t modifiers,
                                double doubleClickInterval) {
    SchViewState& v = m_view;
    SchEffects fx;
    if (v.m_justCreated) {
        timeb now{};
        TimeNow(&now);
        // Seconds since the view was created; the millisecond part may be negative. From 100.900
        // to 102.100 it is 2 - 0.800 = 1.2 s. Presses within 1.1 double-click intervals of the
        // creation are ignored.
        const double since = double(now.time - v.m_creationtimeb.time) +
                             (int(now.millitm) - int(v.m_creationtimeb.millitm)) * 0.001;
        if (since <= 1.1 * doubleClickInterval) return fx;
        v.m_justCreated = false;
    }
    if (v.m_state & kSchZoomBoxNext) {
        v.m_mouseDragLocation = pointer;
        v.m_state = (v.m_state & ~kSchZoomBoxNext) | kSchZoomBoxDragged;
        return fx;
    }
    // In any mode the first click of a double click has already acted, so the second must not act
    // again.
    if (clickCount >= 2 && v.m_state != 0) return fx;
    v.m_mouseDownNode.clear();
    v.m_mouseDragLocation = pointer;
    m_lastPan = pointer;
    v.m_mouseSelectionBox[0] = v.m_mouseSelectionBox[1] = v.InverseMap(pointer);
    if (v.m_state & kPlacingModes) return DropNewElement(pointer, modifiers);
    if (v.m_state & kPickUpModes) {
        // The box's corner was already set above; the release completes the selection.
        if (!(v.m_state & (kSchSelectionBox | kSchSprites))) {
            v.m_state |= kSchSelectionBox;
            return fx;
        }
        if ((v.m_state & kSchSprites) &&
            (v.m_state & (kSchAttributeWindow | kSchDuplicateMode | kSchMoveMode | kSchDragMode)))
            return DropSprites(pointer, modifiers);
        // Reached when a box is still open, or when sprites are held in a mode that cannot drop
        // them: everything in hand is given up.
        return ClearViewState(true, true);
    }
    if (v.m_state & kSchDrawingWires) return WireStep(pointer);
    if (v.m_state & kGraphicModes) return GraphicStep(pointer, modifiers);
    if (v.m_state == 0 && v.m_sch) {
        if (clickCount != 1 || !MousedDataFlag(v.m_sch, v.InverseMap(pointer)))
            return ProbeClick(v.InverseMap(pointer), modifiers);
        // A data flag clicked in idle follows the pointer until the button is released.
        if (sDataFlag* d = MousedDataFlag(v.m_sch, v.InverseMap(pointer))) {
            v.m_sprite = v.m_spriteMark = d->pnt;
            const sPoint at = SnapScreenPointToGrid(pointer, 16);
            // Keeps the distance between the label and the snapped pointer, so a label that lies
            // off the grid does not jump when it is pressed.
            m_pointerOffset = {d->pnt.x - at.x, d->pnt.y - at.y};
            d->uflags = kSelected;
            // The label owns this string. It is set to null at once because the release frees it
            // again, and freeing null does nothing.
            std::free(d->net);
            d->net = nullptr;
            v.ClearSprites();
            v.m_dataFlagSprite.push_back(d);
            v.m_state = kSchDraggingDataFlag;
            fx.redraw = true;
        }
    }
    return fx;
}

// Without simulation data nothing can be plotted.
bool SchEditor::Plotable(const std::string& expression) const {
    return m_probe.data && m_probe.data->IsPlotable(expression.c_str());
}

// With no reference node set, a click on a wire only begins a differential probe and reports
// nothing yet, while other objects are plotted at once. With a reference set, nets are plotted
// against it straight away.
SchEffects SchEditor::ProbeClick(sPoint at, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchEffects fx;
    std::string expression;
    if (v.m_ReferenceNode.empty()) {
        const int code = IsXprobeable(v, m_probe, &expression, at, modifiers);
        if (code == kProbeNothing) return fx;
        if (code == kProbeVoltage) {
            // On a wire of one net a differential probe starts: the release decides.
            int count = 0;
            const sWire* w = MousedWire(v.m_sch, at, &count);
            if (w && count == 1 && w->net && *w->net) {
                const std::string net = m_probe.Net(w->net);
                // A net without data starts no differential probe; it falls through to the plain
                // probe result below.
                if (Plotable("V(" + net + ")")) {
                    v.m_xprobeLocation = at;
                    v.m_mouseDownNode = net;
                    v.m_needsXprobeDrawn = true;
                    return fx;
                }
            }
        }
        fx.probeCode = code;
        fx.probeExpression = expression;
        return fx;
    }
    // An alias, not a copy: clearing m_ReferenceNode empties it too, so the branch that does so
    // returns without using it again.
    const std::string& ref = v.m_ReferenceNode;
    if (HitReferenceProbe(v, at)) {
        v.m_ReferenceNode.clear();
        v.m_state = kSchMovingReference;
        fx.redraw = true;
        return fx;
    }
    // With the reference "out", net "in" gives V(in,out); for ground the difference is just the
    // negated reference, -V(out).
    auto against = [&](const std::string& net) {
        return IsDatumGround(net.c_str()) ? "-V(" + ref + ")" : "V(" + net + "," + ref + ")";
    };
    int count = 0;
    if (const sFlag* f = MousedFlag(v.m_sch, at)) {
        fx.probeCode = kProbeVoltage;
        fx.probeExpression = against(f->name);
    } else if (const sWire* w = MousedWire(v.m_sch, at, &count);
               w && count == 1 && w->net && *w->net && Plotable(against(w->net))) {
        fx.probeCode = kProbeVoltage;
        fx.probeExpression = against(w->net);
    } else {
        fx.probeCode = IsXprobeable(v, m_probe, &expression, at, modifiers);
        if (fx.probeCode) fx.probeExpression = expression;
    }
    return fx;
}

// Ends the two gestures that finish on a net: moving the reference, and the differential probe
// begun in ProbeClick.
SchEffects SchEditor::ProbeRelease(sPoint at) {
    SchViewState& v = m_view;
    SchEffects fx;
    fx.redraw = true;
    int kind = 0;
    const char* name = nullptr;
    if (v.m_state & kSchMovingReference) {
        v.m_state &= ~kSchMovingReference;
        name = WhatIsAtThisPosition(v.m_sch, at, &kind, nullptr, nullptr, nullptr, nullptr);
        // The press already cleared the reference, so releasing it anywhere but on a net with data
        // removes it.
        if (name && *name && kind == kHitNet && Plotable("V(" + m_probe.Net(name) + ")")) {
            v.m_ReferenceNode = m_probe.Net(name);
            v.m_referenceLocation = at;
        }
        return fx;
    }
    const std::string start = v.m_mouseDownNode;
    v.m_mouseDownNode.clear();
    v.m_needsXprobeDrawn = false;
    name = WhatObjectIsAtThisPosition(v.m_sch, at, &kind, nullptr, nullptr, nullptr);
    if (!name || !*name || (kind != kHitNet && kind != kHitLabel)) return fx;
    const std::string u = m_probe.Net(name);
    std::string expression;
    // Names are compared without regard to case. Starting on "a", a release on "a" or on ground
    // plots V(a), and a release on "b" plots V(a,b).
    if (strcasecmp(u.c_str(), start.c_str()) == 0) expression = "V(" + u + ")";
    else if (IsDatumGround(u.c_str())) expression = "V(" + start + ")";
    else expression = "V(" + start + "," + u + ")";
    if (Plotable(expression)) {
        fx.probeCode = kProbeVoltage;
        fx.probeExpression = expression;
    }
    return fx;
}

void SchEditor::StartGraphic(sPoint p) {
    SchViewState& v = m_view;
    sSchematic* sch = v.m_sch;
    // Every point starts at p, two for most shapes and four for an arc, so the record is complete
    // before the later points are known. The sheet must not be null.
    auto start = [&](auto*& array, uint32_t& n, auto& rat, uint32_t flags, int points) {
        auto& e = SchAppend(array, n);
        e.uflags = flags;
        e.style = ASClineType;
        for (int i = 0; i < points; ++i) e.pnt[i] = p;
        rat.assign(1, &e);
    };
    if (v.m_state & kSchDrawingLine) start(sch->line, sch->nLines, v.m_lineRat, 0x44, 2);
    else if (v.m_state & kSchDrawingRect) start(sch->rect, sch->nRects, v.m_rectRat, 0x44, 2);
    else if (v.m_state & kSchDrawingCircle) start(sch->circle, sch->nCircles, v.m_circRat, 0x44, 2);
    else start(sch->arc, sch->nArcs, v.m_arcRat, 0x1c4, 4);
    v.m_spriteMark = p;
}

// Takes the graphic being drawn one point further at p; false when p would make it
// degenerate (nothing changes). A finished graphic leaves its rubber-band list.
bool SchEditor::AdvanceGraphic(sPoint p, bool release) {
    SchViewState& v = m_view;
    // The snapshot must come while uflags still marks the graphic as new; with the flags cleared
    // first, the undo copy would contain it.
    auto finish = [&](auto& rat, auto* e, int point) {
        v.HistorySnapShot();  // the graphic being drawn is new: the undo copy leaves it out
        e->pnt[point] = p;
        e->uflags = 0;
        rat.clear();
        return true;
    };
    if (!v.m_lineRat.empty()) {
        sLine* l = v.m_lineRat.front();
        // Only a line of zero length is refused; horizontal and vertical lines may share one
        // coordinate.
        if (l->pnt[0].x == p.x && l->pnt[0].y == p.y) return false;
        return finish(v.m_lineRat, l, 1);
    }
    auto corners = [&](auto& rat) {
        auto* e = rat.front();
        // A rectangle or circle needs a box with both width and height, so agreement in either
        // coordinate is refused.
        if (e->pnt[0].x == p.x || e->pnt[0].y == p.y) return false;
        return finish(rat, e, 1);
    };
    if (!v.m_rectRat.empty()) return corners(v.m_rectRat);
    if (!v.m_circRat.empty()) return corners(v.m_circRat);
    if (v.m_arcRat.empty()) return false;
    sArc* a = v.m_arcRat.front();
    // Comparing doubled values avoids halves. For a box from x 0 to 8, p.x = 4 gives 8 = 8 and
    // lies on the centre; from 0 to 5 the centre is 2.5, which no integer x can hit.
    const bool offCentreX = 2 * p.x != a->pnt[0].x + a->pnt[1].x;
    const bool offCentreY = 2 * p.y != a->pnt[0].y + a->pnt[1].y;
    // An arc advances in three stages, told apart by the flags still set: the far corner of its
    // box, then pnt[2], then pnt[3]. Each accepted stage clears its flag, so a refused point can
    // be tried again.
    if (a->uflags & kPoint1) {
        if (a->pnt[0].x == p.x || a->pnt[0].y == p.y) return false;
        a->pnt[1] = p;
        a->uflags &= ~kPoint1;
        return true;
    }
    if (a->uflags & kPoint2) {
        // By click the start must be off the centre in both coordinates, by release only
        // not on the centre itself.
        if (release ? !(offCentreX || offCentreY) : !(offCentreX && offCentreY)) return false;
        a->pnt[2] = p;
        a->uflags &= ~kPoint2;
        return true;
    }
    // A click must differ from pnt[2] in both coordinates, a release only in one. With a box from
    // (0, 0) to (8, 8) and pnt[2] at (8, 0), the point (8, 12) is refused by click and taken by
    // release.
    const bool atStart = a->pnt[2].x == p.x || a->pnt[2].y == p.y;
    const bool refused = release ? (!(offCentreX || offCentreY) || (a->pnt[2].x == p.x && a->pnt[2].y == p.y))
                                 : (!offCentreX || !offCentreY || atStart);
    if (refused) return false;
    return finish(v.m_arcRat, a, 3);
}

// Handles a press in a graphic mode: it starts a shape when none is under way and otherwise takes
// it a point further. An arc thus needs four accepted clicks.
SchEffects SchEditor::GraphicStep(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchEffects fx;
    if (!v.m_sch) return fx;
    const sPoint p = SnapScreenPointToGrid(pointer, SnapSize(modifiers));
    v.m_sprite = p;
    const bool drawing = DrawingGraphic(v);
    if (v.m_state & kSchDrawingLine) {
        // Every click ends one line and starts the next where it ended.
        if (drawing) fx.redraw = AdvanceGraphic(p, false);
        // The list is empty at the first click or after a finished line. A refused click leaves it
        // filled, so the same line goes on.
        if (v.m_lineRat.empty()) StartGraphic(p);
        return fx;
    }
    if (!drawing) StartGraphic(p);
    else fx.redraw = AdvanceGraphic(p, false);
    return fx;
}

// A release after a drag sets the next point just as a click would, with a beep when it is
// refused; the shape then stays in hand. Unlike a click, it does not start a further line.
SchEffects SchEditor::FinishDraggedGraphic(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchEffects fx;
    v.m_state &= ~kSchGraphicDragged;
    const bool drawing = DrawingGraphic(v);
    if (!drawing) return fx;
    const sPoint p = SnapScreenPointToGrid(pointer, SnapSize(modifiers));
    fx.redraw = AdvanceGraphic(p, true);
    fx.beep = !fx.redraw;
    return fx;
}

SchEffects SchEditor::MouseDragged(CanvasPoint pointer, uint32_t) {
    SchViewState& v = m_view;
    SchEffects fx;
    if (v.m_state & kSchZoomBoxDragged) return fx;
    if (v.m_state & kSchSelectionBox) {
        v.m_mouseSelectionBox[1] = v.InverseMap(pointer);
    } else if (v.m_state & kGraphicModes) {
        // Lets MouseUp tell a drag, which sets a point on release, from a plain click, which does
        // not.
        v.m_state |= kSchGraphicDragged;
    } else if (!v.m_mouseDownNode.empty()) {
        // A differential probe: the net under the pointer tells what the release plots.
        int kind = 0;
        const char* name = WhatObjectIsAtThisPosition(v.m_sch, v.InverseMap(pointer), &kind,
                                                       nullptr, nullptr, nullptr);
        if (name && *name && (kind == kHitNet || kind == kHitLabel) &&
            strcasecmp(m_probe.Net(name).c_str(), v.m_mouseDownNode.c_str()) != 0) {
            const std::string net = m_probe.Net(name);
            fx.status = IsDatumGround(net.c_str())
                            ? "Release to plot voltage: V(" + v.m_mouseDownNode + ")"
                            : "Release to plot voltage: V(" + v.m_mouseDownNode + "," + net + ")";
        }
        fx.redraw = v.m_needsXprobeDrawn;
        return fx;
    } else if (!(v.m_state & (kSchMovingReference | kSchDraggingDataFlag))) {
        // Pan: the visible window follows the pointer's motion.
        const double dx = (m_lastPan.x - pointer.x) / v.mx, dy = (m_lastPan.y - pointer.y) / v.my;
        v.Xmin += dx;
        v.Xmax += dx;
        v.Ymin += dy;
        v.Ymax += dy;
        // Otherwise the next redraw would fit the window to the sheet again and undo the pan.
        v.autoScale = false;
        // Each step is measured from the last one, so motion already applied is not added twice.
        m_lastPan = pointer;
    }
    fx.redraw = true;
    return fx;
}

// Closes the selection box. Delete mode removes what it caught at once; duplicate, move and drag
// turn it into sprites that follow the pointer.
SchEffects SchEditor::FinishSelection(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    sSchematic* sch = v.m_sch;
    SchEffects fx;
    fx.redraw = true;
    v.m_mouseSelectionBox[1] = v.InverseMap(pointer);
    v.m_state &= ~kSchSelectionBox;
    if (!sch) return fx;
    if (!(v.m_state & (kSchDuplicateMode | kSchMoveMode | kSchDragMode))) {
        // An empty selection costs no history step and changes nothing.
        if (FlagSelections(v) && OneIsMarkedByMask(sch, kSelected)) {
            v.HistorySnapShot();
            DeleteByMask(sch, kSelected);
            VRKgrandUpdate(sch, false);
            v.m_state = kSchDeleteMode;
        }
        return fx;
    }
    // On failure the mode stays set, so the next press opens another box.
    if (!FlagSelections(v) || !CanSpriteSelections(v)) return fx;
    const int s = SnapSize(modifiers);
    const sPoint* b = v.m_mouseSelectionBox;
    // The centre of the box on the grid: corners at x 10 and 50 with s = 16 give 60 * 0.5 / 16 =
    // 1.875, which rounds to 2 and puts the mark at 32.
    const sPoint mark{Round((b[0].x + b[1].x) * (0.5 / s)) * s, Round((b[0].y + b[1].y) * (0.5 / s)) * s};
    v.m_sprite = v.m_spriteMark = mark;
    // Only duplicating works on copies; the other modes take up the selected elements themselves.
    const int listed = (v.m_state & kSchDuplicateMode) ? CopyAndSpriteSelections(v) : SpriteSelections(v);
    if (listed) {
        // In place of moving the pointer onto the mark, the sprites keep the offset.
        const sPoint at = SnapScreenPointToGrid(pointer, SnapSize(modifiers));
        m_pointerOffset = {mark.x - at.x, mark.y - at.y};
        v.m_state |= kSchSprites;
    }
    return fx;
}

SchEffects SchEditor::MouseUp(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchEffects fx;
    if (v.m_state & kSchZoomBoxDragged) {
        v.m_state &= ~kSchZoomBoxDragged;
        const CanvasPoint a = v.m_mouseDragLocation;
        // A box must exceed 5 points both ways; a smaller motion counts as a click and leaves the
        // window alone. The minima and maxima below allow a drag in any direction.
        if (std::fabs(pointer.x - a.x) > 5 && std::fabs(pointer.y - a.y) > 5) {
            v.autoScale = false;
            const sPoint p = v.InverseMap(a), q = v.InverseMap(pointer);
            v.Xmin = std::min(p.x, q.x);
            v.Xmax = std::max(p.x, q.x);
            v.Ymin = std::min(p.y, q.y);
            v.Ymax = std::max(p.y, q.y);
        }
        fx.redraw = true;
    }
    if (v.m_state & kSchSelectionBox) return FinishSelection(pointer, modifiers);
    if (v.m_state & kSchGraphicDragged) return FinishDraggedGraphic(pointer, modifiers);
    if ((v.m_state & kSchMovingReference) || !v.m_mouseDownNode.empty())
        return ProbeRelease(v.InverseMap(pointer));
    if ((v.m_state & kSchDraggingDataFlag) && v.m_sch) {
        // The label still stands at its old point here, so undo returns it there.
        v.HistorySnapShot();
        if (!v.m_dataFlagSprite.empty()) {
            sDataFlag* d = v.m_dataFlagSprite.front();
            const sPoint at = SnapScreenPointToGrid(pointer, 16);
            // A label at x 40 pressed with the pointer snapped to 48 has the offset -8; released
            // at 96 it lands at 88.
            d->pnt = {at.x + m_pointerOffset.x, at.y + m_pointerOffset.y};
            d->uflags = 0;
            std::free(d->net);
            d->net = nullptr;
        }
        v.ClearSprites();
        v.m_state &= ~kSchDraggingDataFlag;
        m_pointerOffset = {0, 0};
        VRKgrandUpdate(v.m_sch, false);
        fx.evaluateDataFlags = fx.redraw = true;
    }
    return fx;
}

// The first right click during a wire drops only the unfinished segment and stays in wire mode;
// segments already fixed are no longer floating and remain. With no segment open, it leaves the
// mode.
SchEffects SchEditor::RightMouseDownInMode() {
    SchViewState& v = m_view;
    if ((v.m_state & kSchDrawingWires) && !v.m_wireRat.empty() && v.m_sch) {
        DeleteByMask(v.m_sch, kFloating);
        v.ClearSprites();
        SchEffects fx;
        fx.redraw = true;
        return fx;
    }
    return ClearViewState(true, true);
}

// Carries a drag from one view into another. other must be a different editor, since this one
// clears its own sprites first.
SchEffects SchEditor::TakeSpritesFrom(SchEditor& other, CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchViewState& o = other.m_view;
    ClearViewState(false, false);
    v.m_spriteMark = o.m_spriteMark;
    v.m_textOnlyFlaged = o.m_textOnlyFlaged;
    v.m_graphicsOnlyFlaged = o.m_graphicsOnlyFlaged;
    std::memcpy(v.m_spriteRot, o.m_spriteRot, sizeof v.m_spriteRot);
    if (CopyOtherSprites(v, o) > 0) {
        // The mode is taken over only when something was copied; otherwise this view stays idle.
        v.m_state = o.m_state;
        m_pointerOffset = other.m_pointerOffset;
    }
    // A move across sheets is a copy followed by deleting the originals. This must come after the
    // copying, and the snapshot lets the source sheet undo its loss.
    if ((o.m_state & kSchMoveMode) && o.m_sch) {
        o.HistorySnapShot();
        DeleteByMask(o.m_sch, kSelected);
        o.m_isModified = true;
    }
    other.ClearViewState(true, true);
    // Gives the status for the new state, such as the rotate hint while sprites are in hand.
    SchEffects fx = PointerMoved(pointer, modifiers);
    fx.redraw = true;
    return fx;
}

// A turn that cannot be made beeps and leaves the drawing as it is; otherwise it redraws.
SchEffects SchEditor::Rotate() {
    SchEffects fx;
    fx.beep = !OnRotate(m_view);
    fx.redraw = !fx.beep;
    return fx;
}

SchEffects SchEditor::Mirror() {
    SchEffects fx;
    fx.beep = !OnMirror(m_view);
    fx.redraw = !fx.beep;
    return fx;
}

SchEffects SchEditor::Undo() {
    SchEffects fx;
    // A message from the history means that no step was taken, so the current mode and sprites are
    // left alone.
    if (const char* msg = m_view.HistoryUndoStep()) {
        fx.beep = true;
        fx.message = msg;
        return fx;
    }
    // Sprites and marks belong to the sheet as it was before the step, so they are dropped.
    fx = ClearViewState(true, false);
    fx.redraw = true;
    return fx;
}

SchEffects SchEditor::Redo() {
    SchEffects fx;
    if (const char* msg = m_view.HistoryRedoStep()) {
        fx.beep = true;
        fx.message = msg;
        return fx;
    }
    fx = ClearViewState(true, false);
    fx.redraw = true;
    return fx;
}

// Carries out the editing commands itself and passes the rest back in fx.command. The key mapping
// is told whether the view is idle, so one key can mean different things in a mode.
SchEffects SchEditor::KeyDown(int key, uint32_t scanCode, uint32_t modifiers) {
    const SchKeyResult k = SchKeyDown(key, scanCode, modifiers, m_view.m_state == 0);
    SchEffects fx;
    switch (k.command) {
        case SchCommand::Escape: return ClearViewState(true, false);
        case SchCommand::Rotate: return Rotate();
        case SchCommand::Mirror: return Mirror();
        case SchCommand::Undo: return Undo();
        case SchCommand::Redo: return Redo();
        case SchCommand::Renumber:
            if (m_view.m_sch) {
                m_view.HistorySnapShot();
                ReannotateSchematic(m_view.m_sch);
            }
            fx.redraw = true;
            fx.message = "Resetting Reference Designators";
            return fx;
        default:
            fx.command = k.command;
            return fx;
    }
}

namespace {

// Replaces the first "%s" and nothing else, so a percent sign inside a name is plain text. A
// format without one comes back unchanged.
std::string Format(const char* format, const std::string& a) {
    std::string out = format;
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, a);
    return out;
}

}  // namespace

// In a mode, only the cursor, hint and redraw follow the pointer. When idle, a possible probe
// takes precedence, and only then is the object under the pointer described for editing.
SchEffects SchEditor::PointerMoved(CanvasPoint pointer, uint32_t modifiers) {
    SchViewState& v = m_view;
    SchEffects fx;
    if (v.m_state != 0) {
        if (v.m_state & kSchZoomBoxNext) {
            fx.cursor = SchCursor::Magnify;
        } else if (v.m_state & (kSchDrawingWires | kSchSprites | kGraphicModes)) {
            if (v.m_state & kSchSprites) fx.status = kRotateStatus;
            fx.redraw = true;
        }
        return fx;
    }
    if (!v.m_sch) return fx;
    const sPoint at = v.InverseMap(pointer);
    std::string expression;
    const int code = IsXprobeable(v, m_probe, &expression, at, modifiers);
    // The extra bit is removed so that the code can serve as an index into the texts below.
    const int base = code & ~kProbeSeveral;
    if (base >= kProbeVoltage && base <= kProbePinCurrent) {
        // Indexed by the probe code, so the order must follow the codes, and a new code within the
        // tested range needs its own entry.
        static const char* const kProbeStatus[] = {
            "", "Click to plot voltage: %s", "hit reference", "Click to plot power: %s",
            "click to plot wire current: %s", "Click to plot wire current: %s",
            "Click to plot wire current: %s", "Click to plot device current: %s",
            "Click to plot device current: %s", "Click to plot device current: %s",
            "Click to plot device current: %s", "Click to plot device current: %s",
            "Click to plot current into pin: %s"};
        // With this bit on a device current, the expression is wrapped here in I(...).
        const bool several = (code & kProbeSeveral) && base >= kProbeCurrent && base <= kProbeCurrentRight;
        fx.cursor = SchCursor::Probe;
        fx.probeCode = code;
        fx.status = Format(several ? "Click to plot device current: I(%s)" : kProbeStatus[base], expression);
        return fx;
    }
    int kind = 0;
    bool editable = false;
    void* object = nullptr;
    sAttribute* attribute = nullptr;
    const char* text = WhatIsAtThisPosition(v.m_sch, at, &kind, &editable, &object, &attribute, nullptr);
    if (!text) return fx;
    switch (kind) {
        case kHitComponent:
            fx.cursor = SchCursor::Manicule;
            if (editable) fx.status = Format("Right click to edit %s.", text);
            break;
        case kHitGraphic:
            fx.cursor = SchCursor::PointingHand;
            // For graphics the first letter of the returned text tells the shape; anything but L,
            // R or C is taken as an arc.
            fx.status = *text == 'L'   ? "Right click to edit this line."
                        : *text == 'R' ? "Right click to edit this rectangle."
                        : *text == 'C' ? "Right click to edit this circle."
                                       : "Right click to edit this arc.";
            break;
        case kHitDataFlag: fx.cursor = SchCursor::IBeam; break;
        case kHitAttribute: {
            const auto* comp = static_cast<const sComp*>(object);
            const bool isName = attribute && attribute->id == ATTR_INSTNAME;
            // The text cursor appears for editable attributes and for the instance name, which
            // counts even when not reported as editable.
            fx.cursor = (!attribute || (!editable && !isName)) ? SchCursor::Manicule : SchCursor::IBeam;
            const std::string name = GetComponentName(comp);
            if (isName) {
                fx.status = Format("Right click to edit the Name of %s", name);
            } else if (attribute) {
                const char* what = AttributeNameByID(attribute->id);
                // An attribute without a known name yields a null pointer, which must not reach
                // the string concatenation.
                fx.status = "Right click to edit \"" + std::string(text) + "\", the " +
                            (what ? what : "") + " of " + name;
            }
            break;
        }
        case kHitText: {
            std::string shown = text;
            // Line breaks are escaped so that a text of several lines fits the one-line status.
            ExcapeNewLines(shown);
            fx.cursor = SchCursor::IBeam;
            fx.status = "Right click to edit \"" + shown + "\"";
            break;
        }
        case kHitLabel:
            fx.cursor = SchCursor::IBeam;
            fx.status = "Right click to edit net flag \"" + std::string(text) + "\"";
            break;
        default: break;
    }
    return fx;
}
