// The editing modes of the schematic view, free of widgets: what a mode command, a press, a
// drag and a release do in each mode, as operations on the view state. The Qt view passes
// pointer positions in view coordinates and modifier flags (schkeys.h) and carries out the
// returned effects (redraw, beep, status text, message).
//
// The pointer is never moved: where the pointer would jump onto the mark of what was picked
// up, the sprites are drawn offset by the difference instead (m_pointerOffset), and every
// later snapped pointer point is taken with that offset.
#pragma once

#include <string>

#include "editors/schkeys.h"
#include "editors/schprobe.h"
#include "editors/schviewstate.h"

// The pointer shapes of the pointer feedback; Probe takes the cursor of probeCode.
enum class SchCursor { Arrow, Magnify, Manicule, PointingHand, IBeam, Probe };

struct SchEffects {
    bool redraw = false;
    bool beep = false;
    bool showPointer = false;
    bool evaluateDataFlags = false;  // the document evaluates every data flag from its data
    std::string status;   // the document's status text (empty clears it)
    std::string message;  // an alert to show, empty when none
    SchCommand command = SchCommand::None;  // a key command the view carries out itself
    // A probe to hand over (HandProbeToSink; with 16 added the user first picks an element);
    // 0 when none.
    int probeCode = 0;
    std::string probeExpression;
    SchCursor cursor = SchCursor::Arrow;  // the pointer feedback's shape
};

class SchEditor {
public:
    // dir: the sheet's directory, where symbols are looked up first.
    explicit SchEditor(SchViewState& view, std::string dir = {});

    SchViewState& view() { return m_view; }
    void SetDir(std::string dir) { m_dir = std::move(dir); }
    // What probe clicks in idle read: the results and the sheet's place in its hierarchy.
    void SetProbeSource(const SchProbeSource& source) { m_probe = source; }
    sPoint PointerOffset() const { return m_pointerOffset; }

    // The sheet point of a view point on a grid of step s (halves away from zero).
    sPoint SnapScreenPointToGrid(CanvasPoint pointer, int s) const;
    // 1 with Shift, Control, Option or Command held, otherwise 4.
    static int GraphicSnap(uint32_t modifiers);
    // The step of the current mode.
    int SnapSize(uint32_t modifiers) const;
    // Where what follows the pointer is drawn: the snapped pointer with the sprite offset.
    sPoint SpritePoint(CanvasPoint pointer, uint32_t modifiers) const;

    // Mode commands; each first returns the view to idle. Accepts DrawWires, DrawLines,
    // DrawRects, DrawCircles, DrawArcs, DeleteMode, DuplicateMode, MoveMode, DragMode and Zoom.
    SchEffects EnterMode(SchCommand mode, CanvasPoint pointer);
    // Starts placing: a component of a symbol, labels (ground: "0"), bus taps, data flags, a
    // text (its strings pass to the sheet).
    SchEffects PlaceComponent(const char* symbolName, CanvasPoint pointer);
    SchEffects PlaceLabel(const std::string& name, uint32_t port, CanvasPoint pointer);
    SchEffects PlaceBusTap(CanvasPoint pointer, int32_t dx = 16, int32_t dy = 0);
    SchEffects PlaceDataFlag(CanvasPoint pointer);
    SchEffects PlaceText(sText* record, CanvasPoint pointer);

    // The click that opened the window does not act in it: while m_justCreated, a press within
    // 1.1 double-click intervals (seconds) of the view's creation is ignored.
    SchEffects MouseDown(CanvasPoint pointer, int clickCount, uint32_t modifiers,
                         double doubleClickInterval = 0.4);
    SchEffects MouseDragged(CanvasPoint pointer, uint32_t modifiers);
    SchEffects MouseUp(CanvasPoint pointer, uint32_t modifiers);
    SchEffects KeyDown(int key, uint32_t scanCode, uint32_t modifiers);
    // Pointer feedback: the cursor and status text for the pointer at rest; in a mode in
    // which something follows the pointer, a redraw of the sprites.
    SchEffects PointerMoved(CanvasPoint pointer, uint32_t modifiers);

    SchEffects Rotate();
    SchEffects Mirror();
    SchEffects Undo();
    SchEffects Redo();
    // Back to idle: what is new goes, every flag is cleared; renetlist runs the full
    // connectivity update, otherwise the light one.
    SchEffects ClearViewState(bool redraw, bool renetlist);

    // A right click while the view is not idle: in wire mode with a wire being drawn only that
    // wire goes and the mode stays; otherwise back to idle with the full connectivity update.
    SchEffects RightMouseDownInMode();
    // Takes over what follows the pointer in another view, which returns to idle: copies here
    // in the other view's mode and turn; a move takes the originals out of the other sheet.
    SchEffects TakeSpritesFrom(SchEditor& other, CanvasPoint pointer, uint32_t modifiers);

    // Exactly one wire ends at p and no bus tap, label or counted pin is there.
    bool AtDanglingWireEnd(sPoint p) const;

private:
    SchEffects DropNewElement(CanvasPoint pointer, uint32_t modifiers);
    SchEffects DropSprites(CanvasPoint pointer, uint32_t modifiers);
    SchEffects WireStep(CanvasPoint pointer);
    SchEffects FinishSelection(CanvasPoint pointer, uint32_t modifiers);
    SchEffects GraphicStep(CanvasPoint pointer, uint32_t modifiers);
    SchEffects FinishDraggedGraphic(CanvasPoint pointer, uint32_t modifiers);
    bool AdvanceGraphic(sPoint p, bool release);
    void StartWire(sPoint p);
    void StartGraphic(sPoint p);
    SchEffects ProbeClick(sPoint at, uint32_t modifiers);
    SchEffects ProbeRelease(sPoint at);
    bool Plotable(const std::string& expression) const;

    SchViewState& m_view;
    std::string m_dir;
    sPoint m_pointerOffset{0, 0};
    CanvasPoint m_lastPan{};
    SchProbeSource m_probe;
};

extern const char* const kRotateStatus;
// The line style of new lines, rectangles, circles and arcs: the style last chosen in the
// line-style sheet.
extern int32_t ASClineType;
