// Moving, copying and deleting plot objects: the annotations and the trace labels of the panes,
// taken by a click (the object under the midpoint of the press and release points) or by a box
// (everything inside the rectangle between them, widened by one pixel). Taken objects are held
// in view pixels and follow the pointer, optionally rotated or mirrored about the point where
// they were taken, and are put down in data coordinates of the pane where they are dropped.
//
// Every held object is a record of its own. An object being moved also remembers where it came
// from (pane and index); its original stays in place, hidden, until the drop, so that no held
// entry ever points into an array that the drop changes. Cancelling the hold shows the
// originals again unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/records.h"

class Canvas;
class RawView;
enum class AnnoKind;

// Mode bits of RawView::m_state owned by these tools and by the drawing tools.
constexpr uint32_t kStateDeleteTool = 0x10, kStateCopyTool = 0x20, kStateMoveTool = 0x40, kStateDragTool = 0x80;
constexpr uint32_t kStateHolding = 0x200;
constexpr uint32_t kStateCircleTool = 0x800, kStateRectTool = 0x1000, kStateLineTool = 0x2000, kStateArrowTool = 0x4000;

// Points of a held graphic that follow the pointer.
constexpr uint32_t kHeldP1 = 0x20, kHeldP2 = 0x40, kHeldBoth = 0x60;
// A graphic being drawn out: p1 fixed, p2 following.
constexpr uint32_t kHeldDrawing = 0x44;
// A text being placed.
constexpr uint32_t kHeldPlacing = 0x4;

// At most this many objects of one kind are held; a box over more takes the first ones.
constexpr int kMaxHeld = 2047;

struct HeldShape {
    sAnnoShape shape;     // view pixels; hidden says which points follow
    sPane* from = nullptr;  // the pane of a moved object, null for a new object or a copy
    int index = -1;       // its index there
};
struct HeldText {
    sAnnoText text;       // owns its text
    sPane* from = nullptr;
    int index = -1;
};

// The view's held objects, with the rotation of the hold.
struct HeldObjects {
    std::vector<HeldShape> shapes[4];  // lines, arrows, rectangles, circles
    std::vector<HeldText> texts;
    std::vector<sTraceSprite> traces;  // each owns its text
    ViewPoint mark;                    // where the objects were taken: the centre of rotation
    ViewPoint sprite;                  // the pointer
    int rot[4] = {1, 0, 0, 1};         // r0 r1 / r2 r3

    HeldObjects() = default;
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;
    ~HeldObjects() { Clear(); }
    // Frees every held record; the originals of moved objects are not touched.
    void Clear();
    bool Empty() const;
    std::vector<HeldShape>& Shapes(AnnoKind kind);
    int Count() const;
};

// The held graphic list of a kind (Line, Arrow, Rect or Circle).
// SpriteRotatePoint: mark + R (p - mark); CalcSpritedCoords: that plus (sprite - mark).
ViewPoint SpriteRotatePoint(const HeldObjects& held, ViewPoint p);
ViewPoint CalcSpritedCoords(const HeldObjects& held, ViewPoint p);

// The tools: clear the view's mode and choose one (its bit in m_state).
void OnDeleteStuff(RawView* view);
void OnCopyStuff(RawView* view);
void OnMoveStuff(RawView* view);
void OnDragStuff(RawView* view);
// Cancels the tools and any hold: the held objects are dropped, the originals of moved objects
// shown again where they were.
void CancelHeldObjects(RawView* view);

// Click operations (the press and release points): 1 when something was taken or deleted.
int SpriteClickedGraphic(RawView* view, ViewPoint press, ViewPoint release);
int CopyClickedGraphic(RawView* view, ViewPoint press, ViewPoint release);
int DeleteClickedGraphic(RawView* view, ViewPoint press, ViewPoint release);
int SpriteClickedTrace(RawView* view, ViewPoint press, ViewPoint release);
int CopyClickedTrace(RawView* view, ViewPoint press, ViewPoint release);
int DeleteClickedTraceLabel(RawView* view, ViewPoint press, ViewPoint release);
int DeleteClickedEmptyPane(RawView* view, ViewPoint press, ViewPoint release);
// Box operations: the number of objects taken or deleted.
int SpriteGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release);
int CopyGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release);
int DeleteGraphicsInBox(RawView* view, ViewPoint press, ViewPoint release);
int SpriteTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release);
int CopyTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release);
int DeleteTraceLabelsInBox(RawView* view, ViewPoint press, ViewPoint release);

// Begin a drawing tool's object at the pointer (m_objects.sprite) when it lies in a pane.
bool StartShape(RawView* view, AnnoKind kind);
// Completes the drawing tool's held object at the pointer: in the pane under its middle (after
// an undo snapshot) it takes the unit of that pane's axis 0 and is appended in data coordinates.
// The hold of that kind is emptied in every case; false when nothing was added.
bool CompleteDrawnShape(RawView* view, AnnoKind kind);
// Holds a new text for placing at the middle of the pane (the text sheet's OK); an empty or
// blank text holds nothing.
bool HoldNewText(RawView* view, sPane* pane, const char* text, int color, int justify, const char* units);

// Rotate a quarter turn counter-clockwise, or mirror left-right; false (the view beeps) when
// nothing is held.
bool OnRotate(RawView* view);
bool OnMirror(RawView* view);
// Draws the held objects in view pixels (the canvas's y runs down from viewHeight).
void DrawSprites(RawView* view, Canvas& canvas, double viewHeight);
// Puts every held object down where the pointer is and empties the hold.
void AdoptThisSpritePosition(RawView* view);
