// Annotations of the plot panes: lines, arrows, rectangles, ellipses ("circles") and texts in
// data coordinates (x in abscissa units, y in the units of the vertical axis their unit text
// names). They follow zooming and are neither drawn nor found while no drawn axis has their
// unit. Adding and removing records, the pixel geometry, the drawing through the canvas and the
// hit test.
#pragma once

#include <string>

#include "viewer/records.h"

class Canvas;
class RawView;
struct CanvasColor;

enum class AnnoKind { Line = 1, Arrow = 2, Circle = 3, Rect = 4, Text = 5 };

// The array and count of a graphic kind (not Text).
sAnnoShape*& ShapeArray(sPane* pane, AnnoKind kind);
int32_t& ShapeCount(sPane* pane, AnnoKind kind);

// Appends a copy of the record; a text record's text is taken over by the pane.
void AppendAnnotation(sPane* pane, AnnoKind kind, const sAnnoShape& shape);
void AppendAnnotation(sPane* pane, const sAnnoText& text);
// Removes record index of the kind (a text's text is freed); an array that becomes empty is
// freed. An index out of range does nothing.
void RemoveAnnotation(sPane* pane, AnnoKind kind, int index);

// Data point to view pixels on vertical axis a, and back (log10 and 10^ on logarithmic axes).
ViewPoint AnnoToPixels(const sPane* pane, int axis, ViewPoint p);
ViewPoint PixelsToAnno(const sPane* pane, int axis, ViewPoint p);
// The drawn axis of an annotation's unit, or -1 when the pane draws no axis with that unit.
int AnnoAxis(const sPane* pane, const char* units);

// The two outer ends of an arrow's head at P2: P2 + R(+20°) d and P2 + R(-20°) d, with d the
// direction from P2 to P1 scaled to length size.
void ArrowHead(ViewPoint P1, ViewPoint P2, double size, ViewPoint* plus, ViewPoint* minus);
// The box of a text of size s anchored at a by a justification code; an unknown code spans the
// anchor only.
ViewRect TextBox(ViewPoint a, ViewSize s, int justify);

// Draws one graphic in view pixels (y up; the canvas's y runs down from viewHeight).
void DrawAnnoShape(Canvas& canvas, AnnoKind kind, ViewPoint P1, ViewPoint P2, int style, const CanvasColor& color,
                   double viewHeight);
// The waveform colour of a colour index (clamped into the table).
CanvasColor AnnoColor(int index);
// Draws every annotation at rest of every pane, each pane clipped to its plot area.
void DrawAnnotations(RawView* view, Canvas& canvas, double viewHeight);

// The annotation under a view point: its pane, kind and index; false when none.
struct AnnoHit {
    sPane* pane = nullptr;
    AnnoKind kind = AnnoKind::Line;
    int index = -1;
};
bool WhatAnnotationIsAtThisPosition(RawView* view, ViewPoint q, AnnoHit* hit);
// The pane whose array of the kind holds the record, with its index; null when none.
sPane* FindAnnotation(RawView* view, AnnoKind kind, const void* record, int* index);

// The cursor-position command: labels the active cursor (cursor 0 when only it is on, cursor 1
// when only it is on, and of two cursors cursor 1 only when it is the active one) after an
// undo snapshot. False when no cursor is on.
bool OnDrawCursorPosition(RawView* view);

// The annotation sheets' completions and the drawing-tool commands. The press point of the last
// right click picks the pane (the first pane whose rectangle spans its height).
// A drawing tool (Line, Arrow, Rect, Circle): clears the view's mode, empties the tool's hold and
// sets the holding and tool bits; false when no pane lies under the point.
bool OnDrawTool(RawView* view, AnnoKind kind, ViewPoint rightMouseDown);
// The pane for a new text, or null.
sPane* PaneForNewText(RawView* view, ViewPoint rightMouseDown);
// The text without blanks (space, tab, line ends) at either end.
std::string TrimmedText(const char* text);
// The text sheet's completion for an existing text (its undo snapshot taken when the sheet
// opened): code 1 with a text not blank takes the colour, justification and trimmed text;
// anything else drops the snapshot and changes nothing. True when the text changed.
bool EndEditText(RawView* view, sAnnoText* text, int code, const char* string, int color, int justify);
// The graphic sheet's completion (its snapshot taken when it opened): code 0 drops the
// snapshot; otherwise a unit that differs from the record's (ignoring case) re-expresses its y
// values on that unit's axis at the same pixel height.
void EndEditGraphic(RawView* view, sPane* pane, sAnnoShape* shape, int code, const char* units);
