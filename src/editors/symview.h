// The symbol editor's view logic, free of widgets: the mode word, the undo history of whole
// symbol copies, the mapping between symbol units and view points, the grid snap and zoom,
// choosing, picking up, turning and dropping elements, drawing new shapes and placing pins,
// texts and attribute windows. A window feeds it pointer and key events in view points (y
// growing upward, as the drawing maps it) and gives it a host for what only a window can do.
#pragma once

#include "editors/schkeys.h"

#include <cstdint>
#include <vector>

#include "schematic/records.h"

// Mode word bits.
enum : uint32_t {
    kSymNewPin = 1,
    kSymDelete = 4,
    kSymCopy = 8,
    kSymMove = 16,
    kSymDrag = 32,
    kSymSelecting = 64,
    kSymSprites = 128,
    kSymNewText = 0x100,
    kSymArcs = 0x200,
    kSymCircles = 0x400,
    kSymRects = 0x800,
    kSymLines = 0x1000,
    kSymDragged = 0x2000,
    kSymDrawing = kSymArcs | kSymCircles | kSymRects | kSymLines,
};

// Modifier keys of an event: the schematic view's flags, and the function key.
enum : uint32_t { kModFunction = 0x200000 };

// Keys that are not characters.
enum : int {
    kSymKeyEscape = 27,
    kSymKeyF1 = 0x10001,  // F1 ... F12 follow in order
};

enum class SymCursor { kArrow, kScissors, kCopy, kOpenHand, kClosedHand, kHand, kIBeam,
                       kPencilLine, kPencilRect, kPencilCircle, kPencilArc };

// What a right click or a command asks the window to open.
enum class SymSheet { kPin, kNewPin, kAttribute, kText, kNewText, kLineStyle, kPinTable,
                      kAttributeTable, kContextMenu };

class SymViewHost {
public:
    virtual ~SymViewHost() = default;
    virtual void Beep() {}
    // A dismissible message on the window; the text stays valid while it is shown.
    virtual void Alert(const char* /*message*/) {}
    virtual void Redraw() {}
    // Only what follows the pointer moved: the picture of the last full redraw stays.
    virtual void RedrawPointerLayer() { Redraw(); }
    // Moves the pointer to a point of the view.
    virtual void WarpPointer(double /*x*/, double /*y*/) {}
    // Opens an editing sheet on an element (null for new elements and the tables).
    virtual void OpenSheet(SymSheet /*sheet*/, void* /*element*/) {}
};

class SymbolEditor {
public:
    static constexpr int kHistoryMaxSize = 700;
    static constexpr int kGrid = 16;

    explicit SymbolEditor(sSymbol* sym, SymViewHost* host = nullptr);
    ~SymbolEditor();
    SymbolEditor(const SymbolEditor&) = delete;
    SymbolEditor& operator=(const SymbolEditor&) = delete;

    sSymbol* Symbol() const { return m_sym; }
    uint32_t State() const { return m_state; }
    SymCursor Cursor() const { return m_cursor; }
    bool IsModified() const { return m_isModified; }
    // A full redraw of the window (the editing sheets call it as they change the symbol).
    void Redraw() { if (m_host) m_host->Redraw(); }
    void SetModified(bool modified) { m_isModified = modified; }

    // ---- Coordinates ----
    // Fits the shown range (when auto-scaling) and the scale to a frame of w by h points at
    // (fx, fy); the drawing calls it before every full redraw.
    void Fit(double w, double h, double fx = 0, double fy = 0);
    sPoint InverseMap(double x, double y) const;
    sPoint Snap(int step, double x, double y) const;
    double MapX(double X) const { return m_mx * X + m_bx; }
    double MapY(double Y) const { return m_my * Y + m_by; }
    double Scale() const { return m_mx; }
    void ShownRange(double* xmin, double* xmax, double* ymin, double* ymax) const;
    bool AutoScale() const { return m_AutoScale; }
    // The symbol's box as measured for fitting (with the -20..20 square), from the last Fit.
    const sPoint* Box() const { return m_box; }
    // Zoom by factor f about a view point; the frame as in Fit.
    void Magnify(double f, double x, double y, double fx, double fy, double fw, double fh);
    void ScrollWheel(double deltaY, double x, double y, double fx, double fy, double fw,
                     double fh) {
        Magnify(deltaY * 0.01 / m_mx, x, y, fx, fy, fw, fh);
    }
    void OnZoomToFit();

    // ---- Events (view points) ----
    void MouseDown(double x, double y, uint32_t mods);
    void MouseDragged(double x, double y, uint32_t mods);
    void MouseUp(double x, double y, uint32_t mods);
    void MouseMoved(double x, double y, uint32_t mods);
    void RightMouseDown(double x, double y);
    void KeyDown(int key, uint32_t mods);
    // The last known pointer position, from events and warps.
    double PointerX() const { return m_pointerX; }
    double PointerY() const { return m_pointerY; }
    void SetPointer(double x, double y) { m_pointerX = x; m_pointerY = y; }

    // ---- Commands ----
    void OnDeleteStuff();
    void OnCopyStuff();
    void OnMoveStuff();
    void OnDragStuff();
    void OnDrawLines() { StartDrawing(kSymLines, SymCursor::kPencilLine); }
    void OnDrawRects() { StartDrawing(kSymRects, SymCursor::kPencilRect); }
    void OnDrawCircles() { StartDrawing(kSymCircles, SymCursor::kPencilCircle); }
    void OnDrawArcs() { StartDrawing(kSymArcs, SymCursor::kPencilArc); }
    void OnPlacePin();
    void OnPlaceText();
    void OnPinTable();
    void OnAttrEditor();
    void OnRotate();
    void OnMirror();
    void OnQuitMode() { ClearViewState(); }
    void OnViewAnchor();
    void ClearViewState();

    // ---- Sheet results ----
    // The pin sheet for a new pin was confirmed: the pin follows the pointer.
    void SpriteUpNewPin(const sPin& data);
    // The text sheet for a new text was confirmed (an empty text places nothing).
    void PlaceNewText(const char* text, int32_t justify);
    // The attribute table chose the window of an attribute id.
    void PlaceAttributeWindow(int32_t id);
    bool AlreadyGotAPinHere(sPoint p) const;

    // ---- Undo ----
    void HistorySnapShot();
    bool CanUndo() const { return m_histIdx != 0; }
    bool CanRedo() const;
    void OnUndoStep();
    void OnRedoStep();

    // ---- Between windows ----
    bool GotSomethingForADifferentSymbol() const;
    void PasteFromDifferentView(SymbolEditor* source);

    // ---- What the drawing needs ----
    sPoint SpriteRotatePoint(sPoint q) const;
    sPoint CalcSpritedCoords(sPoint q, sPoint p) const;
    const int32_t* SpriteRot() const { return m_spriteRot; }
    sPoint SpritePoint() const { return m_sprite; }
    sPoint SpriteMark() const { return m_spriteMark; }
    const sPoint* SelectionBox() const { return m_selectionBox; }
    struct Lists {
        std::vector<uint32_t> pin, attr, text, line, rect, circ, arc;  // sprites
        std::vector<uint32_t> lineRat, rectRat, circRat, arcRat;      // rubber bands
    };
    const Lists& Sprites() const { return m_lists; }
    // The snap step for the pointer now (moves and drags of the sprites).
    int SpriteStep(uint32_t mods, bool withFunction) const;

    // Choosing, listing and placing, as the mouse drives them.
    int FlagSelections();
    int SpriteSelections();
    int CopyAndSpriteSelections();
    void AdoptThisSpritePosition(sPoint p);

private:
    void StartDrawing(uint32_t mode, SymCursor cursor);
    void ResetThen(uint32_t state, SymCursor cursor);
    void DrawingMouseDown(sPoint p);
    void DrawingMouseUp(sPoint p);
    void DropSprites(uint32_t mods);
    void FreeRedo();
    void FreeSlot(int i);
    void Restore(int slot);
    void SetMousePosition(sPoint p);
    void ZeroSprites();
    bool PointerMovesSprites() const;
    void Beep() { if (m_host) m_host->Beep(); }
    void Alert(const char* m) { if (m_host) m_host->Alert(m); }

    sSymbol* m_sym;
    SymViewHost* m_host;
    double m_mx = 0, m_my = 0, m_bx = 0, m_by = 0;
    double m_Xmin = 0, m_Xmax = 0, m_Ymin = 0, m_Ymax = 0;
    bool m_AutoScale = true;
    sPoint m_box[2] = {};
    double m_dragX = 0, m_dragY = 0;
    double m_pointerX = 0, m_pointerY = 0;
    uint32_t m_state = 0;
    int m_histIdx = 0;
    sSymbol* m_history[kHistoryMaxSize + 2] = {};
    uint32_t m_undoState = 0;
    SymCursor m_cursor = SymCursor::kArrow;
    sPoint m_selectionBox[2] = {};
    Lists m_lists;
    sPoint m_sprite = {}, m_spriteMark = {};
    int32_t m_spriteRot[4] = {1, 0, 0, 1};
    bool m_isModified = false;
};

// Anchor marks on committed elements, shared by every symbol window; initially on.
extern bool MarkObjectAnchors;
// The style of new shapes, shared by every symbol window (the line-style sheet sets it).
extern int32_t ASYlineType;

// Sets name to "Symbol%d.asy" with the first number from 1 for which no non-empty file of that
// name exists in folder (the current directory when none).
struct DString;
void NextNewSymbolName(DString* name, const char* folder = nullptr);
