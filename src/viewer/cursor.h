// The cursor engine: the two cursors of every pane. A cursor is attached to one trace of its
// pane and sits at one abscissa value; the engine reads the trace there, keeps the cursor's
// pixel position, moves it when it is dragged, steps it point by point from the keyboard,
// moves it between the runs of stepped data and writes a cursor-position label into the pane.
//
// Every operation reaches the data set through the pane's view; without a view or a data set
// it does nothing and value functions return 0. A cursor number is 0 or 1 (other numbers are
// taken modulo 2). Every data index the engine reads is kept inside the data set, whatever the
// cursor record holds.
#pragma once

#include "viewer/records.h"

// Cursor state bits beyond those of records.h.
constexpr uint32_t kCursorPhaseValid = 0x40;
constexpr uint32_t kCursorMirror = 0x80;

// Tells the view that cursor values changed (the readout windows refresh).
void UpdateCursorReadout(const sPane* pane);

// Evaluates cursor c's trace at abscissa x, fills the cursor's readout fields and m_cache and
// returns the value that the cursor's vertical position stands for.
double FindWaveValue(sPane* pane, int c, double x);
// The vertical pixel of a value on the axis cursor c reads.
double VertCursorPixelMap(const sPane* pane, double value, int c);
// The horizontal pixel of a time folded into the eye diagram.
double EyeHorzPixelMap(const sPane* pane, double t);
// The horizontal pixel of the cursor's position (limits m_ordinate into the data first).
double ParametricHorzPixelMap(sPane* pane, int c);

// Puts the cursor at a horizontal pixel on its trace.
void SnapCursor(sPane* pane, int c, double xpix);
// Moves the cursor to a view point (dragging); resnap lets a walk that did not reach its
// target re-snap the cursor.
void MoveCursor(sPane* pane, int c, ViewPoint point, int resnap);
// Recompute pixel positions from the abscissa after the axes changed. A zoom changes only
// what is shown: a cursor whose abscissa lies left or right of the new plot area keeps its
// abscissa and its readout, and its pixel lies beyond the area until it is in view again.
void ReSnapCursor(sPane* pane, int c);
void ReSnapCursorNoRecursion(sPane* pane, int c);
void ReSnapCursors(sPane* pane);
// Whether a cursor's pixel lies within the horizontal extent of the pane's plot area (half a
// pixel either side counts in): only such a cursor is drawn and caught by the pointer.
bool CursorInView(const sPane* pane, const sCursor& cur);

// Moving between the runs of stepped data: |n| runs in the direction of the sign of n.
void wrapCursorOrdinate(sPane* pane, int c, int n);
// One move to the next shown run in the direction dir (-1 or +1).
void WrapCursorOrdinate(sPane* pane, int c, int dir);
bool CanWrapToVisibleStep(sPane* pane, long step, long nsteps, int dir);
// A cursor whose run is hidden moves to the nearest shown run, below first; with none shown
// it is switched off.
void SnapCursorStepAttachment(sPane* pane, int c);

// Attaches cursor c to trace index trace and turns it on (it becomes the active cursor).
void ChangeCursorActivation(sPane* pane, int c, int trace);
// Moves the cursor (one of the pane's two records) by n data points; the arrow keys.
void BumpCursorOrdinate(sPane* pane, sCursor* cursor, int n);
// The cursor the arrow keys move: cursor 1 when it is on and active, else cursor 0.
int ActiveCursorNumber(const sPane* pane);

// Appends a cursor-position label (a text and an arrow pointing at the cursor) to the pane.
void AddLabel(sPane* pane, sCursor* cursor);
