// Services of the plot view around the cursors: keeping the cursors on the same traces while
// the trace lists change, dropping vertical axes that no trace uses, the queries of the data
// export, and the pauses a view holds on a running simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/records.h"

class RawView;

// The two saved cursor attachments (one per cursor number) with their own copies of the
// trace's texts.
struct SavedCursors {
    sCursorConfig rec[2];
    SavedCursors() = default;
    SavedCursors(const SavedCursors&) = delete;
    SavedCursors& operator=(const SavedCursors&) = delete;
    ~SavedCursors() { Clear(); }
    void Clear();
};

// The record of cursor number c in the first pane where it is on (its pane index through
// paneIdx when given); null when no pane has it on.
sCursor* FindEnabledCursor(RawView* view, int c, int* paneIdx);

// Saves, for each cursor number, the first pane where it is on and the trace it reads.
void SaveAttachedCurorConfig(RawView* view);
// Switches every cursor off, re-attaches each saved one to the trace of the same text in its
// pane (at the same abscissa), refreshes the readouts and culls unused axes.
void RestoreAttachedCurorConfig(RawView* view);
// The same for panes made anew (an undo or redo adopts a stored view): each saved cursor comes
// back whole, at its abscissa with its readout, on the trace of the same text; no axis is culled.
void CarrySavedCursorsOver(RawView* view);
// Removes the vertical axes no trace uses (real data only).
void CullUnusedAxes(RawView* view);

// Whether some trace of some pane has the text (ignoring case).
bool IsPlottedInAnyPane(RawView* view, const char* text);
// The texts of the plotted traces that are not variables of the data set, in pane and trace
// order.
std::vector<std::string> NonDataFileExpressions(RawView* view);

// The pause of a running simulation: taken only when the view's document runs it; a release
// without a pause of this view lowers nothing. Clearing closes the view's sheets first when it
// holds pauses.
void PauseGUI(RawView* view);
void ReleaseGUI(RawView* view);
void ClearGUIpauses(RawView* view);

// The view's cursor commands.
// Switches every cursor of every pane off.
void DeleteAllCursors(RawView* view);
// The left and right arrows: the active cursor (cursor 1 when on and active, else cursor 0 when
// on) moves by delta points in the first pane where it is on, and is snapped again.
void BumpActiveCursorOrdinate(RawView* view, int delta);
// The up (+1) and down (-1) arrows: on data that are not stepped every cursor that is on moves
// to the next (previous) trace of its pane, round from the last to the first and back; on
// stepped data the active pane's active cursor moves to the next (previous) run.
void CycleCursorTraces(RawView* view, int dir);
// The complex readout's buttons: mode 1 the cursor follows the left-axis quantity, 2 and 3 the
// right-axis one (complex data only; the first pane where cursor which is on).
void SetCursorAttactment(RawView* view, int mode, int which);
