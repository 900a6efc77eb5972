// The left mouse button and the keys of the plot view: the zoom box, dragging a plot cursor,
// clicking a trace label to attach the cursors, dragging a trace label to another pane or out of
// the view, and completing what the annotation and edit tools began; the arrow keys, the tool
// keys, undo and redo. The small hit tests the view's other parts share live here too. All of it
// is free of widgets: the window hands in view coordinates (y up) and shows what the view asks
// for (a full redraw, or the kept picture with an overlay: the cursors, the held objects, the
// rubber band or a dragged label).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "viewer/records.h"

class Canvas;
class RawView;

// Mode bits of RawView::m_state owned by the mouse.
constexpr uint32_t kStateZoomBox = 0x4;
constexpr uint32_t kStatePlacingText = 0x8;
constexpr uint32_t kStateDrawingOut = 0x8000;
constexpr uint32_t kStateDropped = 0x10000;
constexpr uint32_t kStateCursorDrag = 0x20000;
// Every tool bit: no tool is chosen when all are clear.
constexpr uint32_t kStateAnyTool = 0xFFF8;

// The pointer shapes the mouse asks for.
enum class MousePointer { Unchanged, Arrow, Magnify, ClosedHand, Disappearing };

// What the window shows over the kept picture between full drawings.
enum class MouseOverlay { Cursors, Band, Label };

// The mouse's state within one view.
struct PlotMouse {
    ViewPoint m_MouseDown;
    // The trace label the press hit (null and -1 when none), and whether it was dragged.
    sPane* m_autoDraggedLabelPane = nullptr;
    int32_t m_autoDraggedLabelpIdx = -1;
    bool m_labelDragged = false;
    // The plot cursor being dragged.
    sPane* m_draggedCursorPane = nullptr;
    int32_t m_draggedCursorIdx = -1;
    // The view's frame (its size; view coordinates run from 0 to it).
    double m_width = 0, m_height = 0;

    // What the last event asked of the window.
    MousePointer m_pointer = MousePointer::Arrow;
    MouseOverlay m_overlay = MouseOverlay::Cursors;
    bool m_redraw = false;   // a full drawing
    bool m_repaint = false;  // the kept picture and the overlay, at once
    // The status text of the last drag or release; unset leaves the status line as it is.
    bool m_haveStatus = false;
    std::string m_status;
    // The rubber band (press point to the pointer) and the dragged label's point.
    ViewPoint m_band;
    ViewPoint m_labelAt;

    // The owner's services, unset when there are none: integrating a trace (a control-click on
    // its label), moving the pointer onto a view point, and bringing the cursor readouts to the
    // front.
    std::function<void(sPane* pane, int trace)> m_integrate;
    std::function<void(ViewPoint)> m_warpPointer;
    std::function<void()> m_readoutsToFront;
};

// ---- Hit tests and queries ------------------------------------------------------------------

// The first pane whose pane rectangle spans the point's height (x is not tested), or -1.
int HitPane(const RawView* view, ViewPoint p);
// The first cursor (on, or a mirror) of the pane under the point whose lines pass within 3
// pixels of it; its pane and number through the outputs.
bool HitCursor(RawView* view, ViewPoint p, sPane** pane, int* index);
// The pane under the points at 10 %, 20 %, ... 80 % of the way from (x1, y1) to (x2, y2), when
// all eight agree (which may be -1), else -1.
int ZoomRectHitPane(const RawView* view, double x1, double y1, double x2, double y2);
// Makes a pane consistent with its own complex representation: Cartesian panes have linear
// vertical axes, Nyquist panes a linear horizontal one and the magnitude only.
void ConsistentRepresentation(sPane* p);
// Makes every pane's horizontal axis that of the source pane (each pane first made consistent
// with its own complex representation).
void CopyHorzAxis(RawView* view, sPane* source);
// Cancels whatever the mouse is doing: the held objects are dropped (a move taken back), the
// tools cleared, the view's pauses of a run released.
void ClearViewState(RawView* view);

// ---- The gestures (view coordinates; the frame's size given) ---------------------------------

void MouseDown(RawView* view, ViewPoint p, bool control, double width, double height);
void MouseDragged(RawView* view, ViewPoint q);
void MouseUp(RawView* view, ViewPoint r);
// A right click while a mouse mode is active ends it instead of opening the menu: in the line
// tool the segment that follows the pointer is dropped (the tool stays), any other mode is
// cancelled. False when no mode is active (the menu may open).
bool RightClickEndsMouseMode(RawView* view);
// The pointer moved without a button: held objects follow it.
void MouseMovedHolding(RawView* view, ViewPoint q);

// ---- Keys ----------------------------------------------------------------------------------

enum class PlotKey {
    Other, Delete, ForwardDelete, F5, F6, F7, F8, F9, Space, Escape, Left, Right, Up, Down,
};
// Modifier bits of a key event.
constexpr unsigned kKeyShift = 1, kKeyControl = 2, kKeyOption = 4, kKeyCommand = 8;

// What a key asks of the owner besides what the view does itself.
enum class KeyAction { None, Done, AddTraces, ReloadPlotSettings, Beep };
// A key: either a named key or one character (Latin-1; 0 for none), with its modifiers.
KeyAction KeyDown(RawView* view, PlotKey key, int character, unsigned modifiers);

// ---- Drawing -------------------------------------------------------------------------------

// The cursor lines of every pane, the boxes around the labels of their traces and the mirror
// lines of the panes with the same horizontal unit (view coordinates; the canvas's y runs down
// from viewHeight).
void DrawCursors(RawView* view, Canvas& canvas, double viewHeight);
// What the window draws over the kept picture: the dragged label alone, or the cursors, the held
// objects and the rubber band.
void DrawOverlay(RawView* view, Canvas& canvas, double viewHeight);
