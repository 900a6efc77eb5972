// The editing state of one schematic view, free of any widget: the mode word, the objects
// that follow the pointer and the rubber bands being drawn, the visible window of the sheet
// and its mapping to the view, the probe markers and nets, and the undo history. The view
// owns nothing of the sheet: m_sch and everything the sprite lists point at belong to the
// document's sSchematic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editors/schdrawcontext.h"
#include "editors/schtransform.h"
#include "editors/schundo.h"
#include "foundation/canvas.h"
#include "foundation/miscutil.h"
#include "schematic/records.h"

// Mode bits of m_state (several may be combined; the sprite bit goes with the kind bits
// 0x2 to 0x20). 0 is idle.
enum : uint32_t {
    kSchDrawingWires = 0x1,         // m_wireRat holds the wire being drawn
    kSchPlacingComponent = 0x2,
    kSchPlacingLabel = 0x4,
    kSchPlacingText = 0x8,
    kSchPlacingDataFlag = 0x10,
    kSchPlacingBusTap = 0x20,
    kSchAttributeWindow = 0x80,     // a single attribute window moves, in steps of 1 unit
    kSchDeleteMode = 0x100,
    kSchDuplicateMode = 0x200,
    kSchMoveMode = 0x400,           // wires do not follow
    kSchDragMode = 0x800,           // attached wires stretch
    kSchSelectionBox = 0x1000,
    kSchSprites = 0x2000,           // sprites follow the pointer
    kSchDrawingArc = 0x4000,
    kSchDrawingCircle = 0x8000,
    kSchDrawingRect = 0x10000,
    kSchDrawingLine = 0x20000,
    kSchGraphicDragged = 0x80000,   // the graphic being drawn is dragged with the button held
    kSchMovingReference = 0x100000,
    kSchDraggingDataFlag = 0x200000,
    kSchZoomBoxNext = 0x400000,     // the next mouse-down starts a zoom rectangle
    kSchZoomBoxDragged = 0x800000,
    // The modes in which the pointer is hidden while the object or wire follows it.
    kSchHidesPointer = 0x3f,
    // The modes in which the redraw draws the sprites and rubber bands.
    kSchDrawsSprites = kSchDrawingWires | kSchSprites | kSchDraggingDataFlag,
};

// Capacities of the pointer lists: a selection of more objects of one kind cannot be picked
// up (the move is refused).
constexpr size_t kSchSpriteCapacity = 2047;
constexpr size_t kSchWireSpriteCapacity = 6143;
constexpr size_t kSchWireRatCapacity = 2047;

// The view's state: what the drawing reads (the window, the mapping, zoom to fit, the search
// text, the colours: SchDrawContext) and the editing state.
struct SchViewState : SchDrawContext {
    explicit SchViewState(int historySize = kSchHistorySize);

    CanvasPoint m_saveMousePoint{};  // where the pointer stood when a sheet was opened
    SchHistory m_history;            // whole-sheet copies for undo and redo
    bool m_textOnlyFlaged = false;     // the selection holds texts only (moves snap to 8)
    bool m_graphicsOnlyFlaged = false; // drawing graphics only (moves snap to their grid)
    bool m_orthosnapped = false;       // the wire being drawn is held level or plumb
    bool m_needsXprobeDrawn = false;   // a differential probe is dragged: draw its marker
    bool m_justCreated = true;         // until the first accepted mouse-down
    sPoint m_mouseSelectionBox[2]{};   // the selection rectangle, sheet coordinates
    sPoint m_spriteMark{};             // grid point where the sprites were picked up
    sPoint m_sprite{};                 // snapped pointer at which the sprites are drawn
    int32_t m_spriteRot[4] = {1, 0, 0, 1};  // turn and mirror of the sprites, row-major
    uint32_t m_state = 0;              // mode bits above

    // Objects that follow the pointer and rubber bands: pointers into the sheet's arrays.
    std::vector<sText*> m_textSprite;
    std::vector<sComp*> m_compSprite;
    std::vector<sFlag*> m_flagSprite;
    std::vector<sDataFlag*> m_dataFlagSprite;
    std::vector<sWire*> m_wireSprite;
    std::vector<sWire*> m_wireRat;
    std::vector<sJunct*> m_junctSprite;
    std::vector<sTap*> m_tapSprite;
    std::vector<sLine*> m_lineSprite;
    std::vector<sRect*> m_rectSprite;
    std::vector<sCircle*> m_circSprite;
    std::vector<sArc*> m_arcSprite;
    std::vector<sLine*> m_lineRat;
    std::vector<sRect*> m_rectRat;
    std::vector<sCircle*> m_circRat;
    std::vector<sArc*> m_arcRat;

    // A copy of the component a component editor is editing: made before the editor opens,
    // freed after it closes, by the right-click editing.
    sComp* m_oldComp = nullptr;

    sPoint m_xprobeLocation{};        // where a differential voltage probe started
    std::string m_mouseDownNode;      // the net it started on; empty when none
    CanvasPoint m_mouseDragLocation{};  // the last mouse-down, window coordinates
    sPoint m_referenceLocation{};     // where the reference-probe marker stands
    sPoint m_rightMouseDownLocation{};
    timeb m_creationtimeb{};
    std::string m_ReferenceNode;      // voltage probes are measured against it; empty: ground
    std::string m_rightMouseDownNode;

    sSchematic* m_sch = nullptr;  // the document's sheet (not owned)
    bool m_isModified = false;


    // Undo history. Every command that changes the sheet calls HistorySnapShot first.
    // Undo and redo return the message to show ("Nothing to Undo", "Nothing to Redo", after
    // a beep) when there is no step, else null; after a step the caller returns every open
    // schematic view to idle with the light connectivity update.
    void HistorySnapShot();
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    const char* HistoryUndoStep();
    const char* HistoryRedoStep();

    // The sprite and rubber-band lists emptied.
    void ClearSprites();
};
