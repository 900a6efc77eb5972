/*
 * Keeps cursors on their traces while the trace lists change, and carries out the view's cursor
 * commands. A save has to come before the lists change: it copies the cursor records and the trace
 * texts into the view's m_cursorConfig, and Reattach later finds each trace by its text, because
 * its index may have moved. Where a cursor is looked up by number, FindEnabledCursor picks the
 * first pane that has it on. The code here sets state bits and trace indexes and leaves positions
 * and pixels to the cursor engine.
 */
#include "viewer/cursorattach.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "spice/shared/run/runflags.h"
#include "viewer/cursor.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

// The records own these texts. Assigning a default record drops the freed pointers, so a later
// call, from the next save or the destructor, does not free them again.
void SavedCursors::Clear() {
    for (sCursorConfig& r : rec) {
        std::free(r.m_trace.name);
        std::free(r.m_trace.expression);
        std::free(r.m_trace.units);
        r = sCursorConfig();
    }
}

// The result points at the pane's own record, so writing through it changes the cursor itself.
// When nothing is found paneIdx is left untouched, which is why callers preset their index.
sCursor* FindEnabledCursor(RawView* view, int c, int* paneIdx) {
    for (int i = 0; i < view->m_Npanes; i++) {
        sCursor& cur = view->Pane(i)->m_cursors[c & 1];
        if (cur.m_state & kCursorOn) {
            if (paneIdx) *paneIdx = i;
            return &cur;
        }
    }
    return nullptr;
}

void SaveAttachedCurorConfig(RawView* view) {
    view->m_cursorConfig.Clear();
    for (int c = 0; c < 2; c++) {
        sCursorConfig& r = view->m_cursorConfig.rec[c];
        int idx = -1;
        const sCursor* cur = FindEnabledCursor(view, c, &idx);
        if (!cur) continue;
        const sPane* pane = view->Pane(idx);
        r.m_paneIdx = idx;
        r.m_cursor = *cur;
        if (cur->m_trace < 0 || cur->m_trace >= pane->m_Ntraces) {
            r.m_cursor.m_state &= ~kCursorOn;  // attached to nothing: restores as off
            continue;
        }
        const sTrace& t = pane->m_traces[cur->m_trace];
        // The assignment also copies the live trace's text pointers. They must be replaced at
        // once, since Clear frees all three; units plays no part in the matching and is simply
        // nulled.
        r.m_trace = t;
        r.m_trace.name = copy(t.name);
        r.m_trace.expression = copy(t.expression);
        r.m_trace.units = nullptr;
    }
}

namespace {

// Switches every cursor off and attaches each saved one that was on to the trace of the saved
// text in its pane; whole brings the saved record's other fields back too.
void Reattach(RawView* view, bool whole) {
    // Everything goes off first, so a saved cursor whose trace has gone stays off, and no second
    // pane keeps the same cursor number on.
    for (int i = 0; i < view->m_Npanes; i++)
        for (sCursor& cur : view->Pane(i)->m_cursors) cur.m_state &= ~(kCursorOn | kCursorAttached | kCursorMirror);
    for (int c = 0; c < 2; c++) {
        const sCursorConfig& r = view->m_cursorConfig.rec[c];
        sPane* pane = view->Pane(r.m_paneIdx);
        if (!(r.m_cursor.m_state & kCursorOn) || !pane) continue;
        const char* text = TraceText(r.m_trace);
        for (int k = 0; k < pane->m_Ntraces; k++) {
            if (!SameText(TraceText(pane->m_traces[k]), text)) continue;
            sCursor& cur = pane->m_cursors[c];
            // This copy has to precede the assignment of m_trace, because the saved record still
            // holds the old index. Without whole the pane's own record stays in place, and with it
            // the abscissa.
            if (whole) cur = r.m_cursor;
            cur.m_trace = k;
            // A whole record keeps which cursor was the active one.
            const uint32_t active = whole ? r.m_cursor.m_state & kCursorAttached : kCursorAttached;
            cur.m_state = ((cur.m_state | kCursorOn) & ~(kCursorPhaseValid | kCursorMirror | kCursorAttached)) | active;
            // The cache was filled for the trace read before, so it must not survive the change.
            // If several traces have the same text, the first one gets the cursor.
            cur.m_cache = 0;
            break;
        }
    }
    if (view->m_Npanes) UpdateCursorReadout(view->Pane(0));
}

}  // namespace

void RestoreAttachedCurorConfig(RawView* view) {
    Reattach(view, false);
    CullUnusedAxes(view);
}

void CarrySavedCursorsOver(RawView* view) { Reattach(view, true); }

void CullUnusedAxes(RawView* view) {
    // Complex panes are left alone because their axes have fixed roles: the complex readout reads
    // the units of slots 0 and 1 by position.
    if (!view->m_data || view->m_data->IsComplex()) return;
    for (int i = 0; i < view->m_Npanes; i++) {
        sPane* p = view->Pane(i);
        int n = std::min(p->m_NYaxes, kMaxYaxes);
        // The index advances only past a used axis, since a removal shifts the next axis into slot
        // a. With units V and A and only A in use, V is dropped, A moves to slot 0 and is then
        // tested there. A pane without traces ends with no axes.
        for (int a = 0; a < n;) {
            bool used = false;
            for (int k = 0; k < p->m_Ntraces && !used; k++) used = SameText(p->m_traces[k].units, p->m_YUnitAbbrev[a]);
            if (used) {
                a++;
                continue;
            }
            // The per-axis arrays run in parallel, so a property added to the pane for each axis
            // has to be shifted here as well.
            for (int b = a; b + 1 < n; b++) {
                p->m_LogY[b] = p->m_LogY[b + 1];
                p->m_Ylow[b] = p->m_Ylow[b + 1];
                p->m_Yhigh[b] = p->m_Yhigh[b + 1];
                p->m_Ygrid[b] = p->m_Ygrid[b + 1];
                p->m_Ytol[b] = p->m_Ytol[b + 1];
                p->m_Ymult[b] = p->m_Ymult[b + 1];
                p->m_fixedAxis[b] = p->m_fixedAxis[b + 1];
                std::memcpy(p->m_YUnitAbbrev[b], p->m_YUnitAbbrev[b + 1], kUnitTextSize);
                p->m_NarrowLogY[b] = p->m_NarrowLogY[b + 1];
                p->m_NdigitsY[b] = p->m_NdigitsY[b + 1];
                p->m_Yscale[b] = p->m_Yscale[b + 1];
                p->m_Yoffset[b] = p->m_Yoffset[b + 1];
            }
            n--;
            p->m_NYaxes = n;
        }
    }
}

bool IsPlottedInAnyPane(RawView* view, const char* text) {
    for (int i = 0; i < view->m_Npanes; i++) {
        const sPane* p = view->Pane(i);
        for (int k = 0; k < p->m_Ntraces; k++)
            if (SameText(TraceText(p->m_traces[k]), text)) return true;
    }
    return false;
}

// An expression plotted in two panes is listed twice; traces with empty text are skipped.
std::vector<std::string> NonDataFileExpressions(RawView* view) {
    std::vector<std::string> out;
    if (!view->m_data) return out;
    for (int i = 0; i < view->m_Npanes; i++) {
        const sPane* p = view->Pane(i);
        for (int k = 0; k < p->m_Ntraces; k++) {
            const char* t = TraceText(p->m_traces[k]);
            if (*t && !IsNativeDataTrace(view->m_data, t)) out.emplace_back(t);
        }
    }
    return out;
}

void PauseGUI(RawView* view) { view->PauseGUI(); }
void ReleaseGUI(RawView* view) { view->ReleaseGUI(); }
void ClearGUIpauses(RawView* view) { view->ClearGUIpauses(); }

void DeleteAllCursors(RawView* view) {
    for (int i = 0; i < view->m_Npanes; i++)
        for (sCursor& c : view->Pane(i)->m_cursors) c.m_state &= ~(kCursorOn | kCursorAttached | kCursorMirror);
}

void BumpActiveCursorOrdinate(RawView* view, int delta) {
    int idx = -1;
    sCursor* one = FindEnabledCursor(view, 1, &idx);
    int c = 1;
    // Cursor 1 is chosen only when it is both on and active. Otherwise the second lookup
    // overwrites idx with cursor 0's pane, and if cursor 0 is off nothing moves, even with cursor
    // 1 on.
    if (!one || !(one->m_state & kCursorAttached)) {
        c = 0;
        if (!FindEnabledCursor(view, 0, &idx)) return;
    }
    sPane* pane = view->Pane(idx);
    BumpCursorOrdinate(pane, &pane->m_cursors[c], delta);
    ReSnapCursor(pane, c);
}

void CycleCursorTraces(RawView* view, int dir) {
    if (view->m_data && !(view->m_data->m_flags & RAW_STEPPED)) {
        for (int c = 0; c < 2; c++) {
            int idx = -1;
            sCursor* cur = FindEnabledCursor(view, c, &idx);
            if (!cur) continue;
            sPane* pane = view->Pane(idx);
            const int n = pane->m_Ntraces;
            if (n <= 0) {  // nothing to read: the cursor goes off
                cur->m_state &= ~(kCursorOn | kCursorAttached);
                continue;
            }
            // A stale index is limited first so that the modulo below works on a small number.
            // With three traces, up from 2 gives 0 and down from 0 gives 2.
            const int t = std::clamp(cur->m_trace, -1, n);
            cur->m_trace = dir > 0 ? (t + 1) % n : (t - 1 + n) % n;
            if (cur->m_trace < 0) cur->m_trace += n;
            // The phase flag and the cache belong to the previous trace; both are dropped before
            // the cursor is snapped to the new one.
            cur->m_state = (cur->m_state | kCursorOn | kCursorAttached) & ~kCursorPhaseValid;
            cur->m_cache = 0;
            ReSnapCursor(pane, c);
        }
        return;
    }
    sPane* pane = view->ActivePane();
    if (!pane) return;
    const sCursor& one = pane->m_cursors[1];
    WrapCursorOrdinate(pane, (one.m_state & kCursorOn) && (one.m_state & kCursorAttached) ? 1 : 0, dir > 0 ? 1 : -1);
}

void SetCursorAttactment(RawView* view, int mode, int which) {
    if (!view->m_data || !view->m_data->IsComplex()) return;
    sCursor* cur = FindEnabledCursor(view, which, nullptr);
    if (!cur) return;
    // Any other mode leaves the choice as it was. UpdateCplxReadout may still turn it round if the
    // pane does not plot the chosen quantity.
    if (mode == 1)
        cur->m_state |= kCursorLeftAxis;
    else if (mode == 2 || mode == 3)
        cur->m_state &= ~kCursorLeftAxis;
}
