// The view history: bounded snapshots of all panes, undo and redo by adopting them.
#include "viewer/viewhistory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/miscutil.h"
#include "viewer/cursorattach.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

// The caller owns the array and releases it with std::free; a count of zero or less gives null.
sAnnoShape* CopyShapes(const sAnnoShape* from, int n) {
    if (n <= 0 || !from) return nullptr;
    auto* to = static_cast<sAnnoShape*>(tmalloc(sizeof(sAnnoShape) * size_t(n)));
    std::copy(from, from + n, to);
    // A saved state holds nothing: an object held while it was taken comes back at rest.
    for (int i = 0; i < n; i++) to[i].hidden = 0;
    return to;
}

sAnnoText* CopyTexts(const sAnnoText* from, int n) {
    if (n <= 0 || !from) return nullptr;
    auto* to = static_cast<sAnnoText*>(tmalloc(sizeof(sAnnoText) * size_t(n)));
    for (int i = 0; i < n; i++) {
        to[i] = from[i];
        // The assignment above copied only the pointer; without a text of its own, both owners
        // would free the same one.
        to[i].text = copy(from[i].text);
        to[i].hidden = 0;
    }
    return to;
}

PaneState::PaneState() = default;

// Copies what RestorePaneState needs to rebuild the pane. Scales, rectangles, step flags and
// cursors are left out, and so is m_EyeBitTime, which is recomputed from the baud rate.
PaneState::PaneState(const sPane* p) {
    for (int k = 0; k < kMaxYaxes; k++) {
        m_fixedAxis[k] = p->m_fixedAxis[k];
        m_Ylow[k] = p->m_Ylow[k];
        m_Yhigh[k] = p->m_Yhigh[k];
        m_Ygrid[k] = p->m_Ygrid[k];
        m_NdigitsY[k] = p->m_NdigitsY[k];
        m_Ymult[k] = p->m_Ymult[k];
        m_LogY[k] = p->m_LogY[k];
    }
    m_Representation = p->m_Representation;
    if (p->m_Ntraces > 0) {
        m_traces = static_cast<sTrace*>(tmalloc(sizeof(sTrace) * size_t(p->m_Ntraces)));
        for (int i = 0; i < p->m_Ntraces; i++) {
            const sTrace& t = p->m_traces[i];
            sTrace& c = m_traces[i];
            // The memory from tmalloc holds no constructed record, so the defaults go in first;
            // units and tree then stay null in the saved trace.
            c = sTrace();
            c.var = t.var;
            c.flags = t.flags;
            c.axis = t.axis;
            c.name = copy(t.name);
            c.expression = copy(t.expression);
        }
        m_Ntraces = p->m_Ntraces;
    }
    m_Xmult = p->m_Xmult;
    m_NdigitsX = p->m_NdigitsX;
    m_GridStyle = p->m_GridStyle;
    m_PltMag = p->m_PltMag;
    m_PltPhi = p->m_PltPhi;
    m_PltPhiWrapped = p->m_PltPhiWrapped;
    m_PltDel = p->m_PltDel;
    m_PltReal = p->m_PltReal;
    m_PltImag = p->m_PltImag;
    m_LargePixels = p->m_LargePixels;
    m_Xlow = p->m_Xlow;
    m_Xhigh = p->m_Xhigh;
    m_Xgrid = p->m_Xgrid;
    m_LogX = p->m_LogX;
    m_NeyeDiagPeriods = p->m_NeyeDiagPeriods;
    m_EyeDiagram = p->m_EyeDiagram;
    m_EyeBaudRate = p->m_EyeBaudRate;
    m_EyeDiagDelay = p->m_EyeDiagDelay;
    m_TeyeStart = p->m_TeyeStart;
    m_TeyeEnd = p->m_TeyeEnd;
    m_Parametric = copy(p->m_Parametric);
    // The count member is set inside the argument, so the array and its count come from the same
    // clamped number.
    m_lines = CopyShapes(p->m_lines, m_Nlines = std::max(p->m_Nlines, 0));
    m_arrows = CopyShapes(p->m_arrows, m_Narrows = std::max(p->m_Narrows, 0));
    m_rects = CopyShapes(p->m_rects, m_Nrects = std::max(p->m_Nrects, 0));
    m_circles = CopyShapes(p->m_circles, m_Ncircles = std::max(p->m_Ncircles, 0));
    m_texts = CopyTexts(p->m_texts, m_Ntexts = std::max(p->m_Ntexts, 0));
}

PaneState::~PaneState() {
    for (int i = 0; i < m_Ntraces; i++) {
        std::free(m_traces[i].name);
        std::free(m_traces[i].expression);
        std::free(m_traces[i].units);
    }
    std::free(m_traces);
    std::free(m_Parametric);
    std::free(m_lines);
    std::free(m_arrows);
    std::free(m_rects);
    std::free(m_circles);
    for (int i = 0; i < m_Ntexts; i++) std::free(m_texts[i].text);
    std::free(m_texts);
}

// Unused slots carry the unit text "uninitialized", so asking for that text finds the first free
// slot.
AxisInfo* PaneState::FindAxis(const char* units) {
    if (!units) return nullptr;
    for (AxisInfo& a : m_fixedAxis)
        if (cieq(a.units, units)) return &a;
    return nullptr;
}

// Overwrites the pane with copies, so the state stays usable for another undo or redo. Traces are
// added again from their text rather than copied, which ties them to the data now loaded; one that
// AddTraceToList refuses is dropped.
void PaneState::RestorePaneState(sPane* p) const {
    DestroyTraces(p);
    std::free(p->m_Parametric);
    p->m_Parametric = nullptr;
    for (int i = 0; i < m_Ntraces; i++) {
        const char* text = TraceText(m_traces[i]);
        if (!*text) continue;
        if (sTrace* t = AddTraceToList(p, nullptr, text)) {
            // The quantity bits come from the new trace and the colour from the saved one: 0x40002
            // now and 0x10005 saved give 0x50005.
            t->flags = (t->flags & kQuantityBits) | (m_traces[i].flags & kColorBits);
            t->axis = m_traces[i].axis;
        }
    }
    // The settings follow the traces, so the saved limits and axes win over whatever adding a
    // trace left in these fields.
    for (int k = 0; k < kMaxYaxes; k++) {
        p->m_fixedAxis[k] = m_fixedAxis[k];
        p->m_Ylow[k] = m_Ylow[k];
        p->m_Yhigh[k] = m_Yhigh[k];
        p->m_Ygrid[k] = m_Ygrid[k];
        p->m_NdigitsY[k] = m_NdigitsY[k];
        p->m_Ymult[k] = m_Ymult[k];
        p->m_LogY[k] = char(m_LogY[k]);
    }
    p->m_Representation = m_Representation;
    p->m_Xmult = m_Xmult;
    p->m_NdigitsX = m_NdigitsX;
    p->m_GridStyle = char(m_GridStyle);
    p->m_PltMag = char(m_PltMag);
    p->m_PltPhi = char(m_PltPhi);
    p->m_PltPhiWrapped = char(m_PltPhiWrapped);
    p->m_PltDel = char(m_PltDel);
    p->m_PltReal = char(m_PltReal);
    p->m_PltImag = char(m_PltImag);
    p->m_LargePixels = char(m_LargePixels);
    p->m_Xlow = m_Xlow;
    p->m_Xhigh = m_Xhigh;
    p->m_Xgrid = m_Xgrid;
    p->m_LogX = char(m_LogX);
    p->m_NeyeDiagPeriods = m_NeyeDiagPeriods;
    p->m_EyeDiagram = char(m_EyeDiagram);
    p->m_EyeBaudRate = m_EyeBaudRate;
    p->m_EyeDiagDelay = m_EyeDiagDelay;
    p->m_TeyeStart = m_TeyeStart;
    p->m_TeyeEnd = m_TeyeEnd;
    p->m_Parametric = copy(m_Parametric);
    // The pane's own arrays must go before their pointers are overwritten below, or they would
    // leak.
    DestroyAnnotations(p);
    p->m_lines = CopyShapes(m_lines, p->m_Nlines = m_Nlines);
    p->m_arrows = CopyShapes(m_arrows, p->m_Narrows = m_Narrows);
    p->m_rects = CopyShapes(m_rects, p->m_Nrects = m_Nrects);
    p->m_circles = CopyShapes(m_circles, p->m_Ncircles = m_Ncircles);
    p->m_texts = CopyTexts(m_texts, p->m_Ntexts = m_Ntexts);
    // Derived, not saved: a rate of 2e6 gives 5e-7, and a rate of zero or less gives 0 instead of
    // a division by zero.
    p->m_EyeBitTime = m_EyeBaudRate > 0.0 ? 1.0 / m_EyeBaudRate : 0.0;
}

RawViewState::RawViewState(int activePane, int Npanes, const sPane* const* panes) {
    m_activePane = activePane;
    if (Npanes <= 0) return;
    m_paneState = static_cast<PaneState**>(tmalloc(sizeof(PaneState*) * size_t(Npanes)));
    for (int i = 0; i < Npanes; i++) m_paneState[i] = new PaneState(panes[i]);
    m_Npanes = Npanes;
}

RawViewState::~RawViewState() { Empty(); }

// Leaves null and zero behind, so MakePanes can refill the state and the destructor can run after
// it. m_activePane is kept.
void RawViewState::Empty() {
    for (int i = 0; i < m_Npanes; i++) delete m_paneState[i];
    std::free(m_paneState);
    m_paneState = nullptr;
    m_Npanes = 0;
}

void RawViewState::MakePanes(int n) {
    Empty();
    if (n <= 0) return;
    m_paneState = static_cast<PaneState**>(tmalloc(sizeof(PaneState*) * size_t(n)));
    for (int i = 0; i < n; i++) m_paneState[i] = new PaneState();
    m_Npanes = n;
}

namespace {

// Exact equality; a value that is not a number never compares equal.
bool Same(double a, double b) { return a == b; }

}  // namespace

// Comparing each pane with the first is enough, because equality carries over between the others.
// A limit that is not a number unlocks the panes, even when all of them have it.
bool RawViewState::LockedHorizontal() const {
    if (m_Npanes < 2) return true;
    const PaneState* a = m_paneState[0];
    for (int i = 1; i < m_Npanes; i++) {
        const PaneState* b = m_paneState[i];
        if (!Same(a->m_Xlow, b->m_Xlow) || !Same(a->m_Xgrid, b->m_Xgrid) || !Same(a->m_Xhigh, b->m_Xhigh) ||
            a->m_LogX != b->m_LogX || a->m_EyeDiagram != b->m_EyeDiagram ||
            a->m_NeyeDiagPeriods != b->m_NeyeDiagPeriods || !Same(a->m_EyeBaudRate, b->m_EyeBaudRate) ||
            !SameText(a->m_Parametric, b->m_Parametric))
            return false;
    }
    return true;
}

// ---- The view's history ----------------------------------------------------------------------

namespace {

// Entries below m_histIdx are the states undo can reach. The slot at m_histIdx is either null or
// the stored form of the view now shown, and it is deleted here along with the redo states after
// it.
void CutRedoBranch(RawView* v) {
    for (uint32_t i = v->m_histIdx; i < v->m_historyMaxSize; i++) {
        delete v->m_history[i];
        v->m_history[i] = nullptr;
    }
}

// The pointers are only borrowed: the constructor copies every pane before the vector goes away.
RawViewState* Snapshot(RawView* v) {
    std::vector<const sPane*> panes;
    for (auto& p : v->m_Pane) panes.push_back(p.get());
    return new RawViewState(v->m_activePane, v->m_Npanes, panes.data());
}

}  // namespace

// Called before a change, so that the stored state is the one undo returns to. The change is
// counted even when the history is too small to store it.
void RawView::HistorySnapShot() {
    m_changeCount++;
    if (m_historyMaxSize < 2) return;
    CutRedoBranch(this);
    m_history[m_histIdx++] = Snapshot(this);
    // A full history drops its oldest state and keeps the last slot free. With size 4, storing
    // into slot 3 moves slots 1 to 3 down to 0 to 2 and leaves m_histIdx at 3.
    if (m_histIdx >= m_historyMaxSize) {
        delete m_history[0];
        std::memmove(m_history, m_history + 1, sizeof(RawViewState*) * (m_historyMaxSize - 1));
        m_history[m_historyMaxSize - 1] = nullptr;
        m_histIdx--;
        m_history[m_histIdx] = nullptr;
    }
}

// Takes back the last snapshot when the change did not happen. The state stays in its slot as the
// stored form of the unchanged view, so an undo just steps back from it; the next snapshot
// replaces it.
void RawView::PopHistorySnapShot() {
    m_changeCount--;
    CutRedoBranch(this);
    if (m_histIdx) m_histIdx--;
}

void RawView::undo() {
    if (m_histIdx == 0) {
        DismissibleAlert("Nothing to Undo");
        return;
    }
    // A filled slot means that an undo, a redo or a popped snapshot left the shown view stored
    // already, so stepping back is enough.
    if (m_histIdx < m_historyMaxSize && m_history[m_histIdx]) {
        m_histIdx--;
    } else {
        HistorySnapShot();
        m_changeCount--;  // the state stored for the redo is no change
        // One step passes the state just stored, the other reaches the one before it. With
        // m_histIdx 2 and size 8, the view goes to slot 2, the index to 3 and then to 1.
        m_histIdx -= 2;
    }
    m_changeCount--;
    AdoptCurrentHistory();
}

void RawView::redo() {
    // Both slots are needed: an empty current one means the shown view is not stored, so nothing
    // after it can follow from it.
    if (m_histIdx + 1 >= m_historyMaxSize || !m_history[m_histIdx] || !m_history[m_histIdx + 1]) {
        DismissibleAlert("Nothing to Redo");
        return;
    }
    m_histIdx++;
    m_changeCount++;
    AdoptCurrentHistory();
}

void RawView::AdoptCurrentHistory() {
    if (!(m_histIdx < m_historyMaxSize && m_history[m_histIdx])) return;
    // The stored view has no cursors: an undo of a zoom leaves them where they were put.
    SaveAttachedCurorConfig(this);
    // The cursors are saved before this call and put back after it, because the panes holding them
    // are replaced. Passing false keeps the active pane.
    AdoptState(m_history[m_histIdx], false);
    CarrySavedCursorsOver(this);
}

bool RawView::BadAxisSetup() {
    for (auto& p : m_Pane)
        if (::BadAxisSetup(p.get())) return true;
    return false;
}

// Rebuilds the panes from a state, which stays with the caller. With full set, as for a settings
// file, the active pane and the fixed axes of real data are restored too; the history passes
// false.
void RawView::AdoptState(RawViewState* state, bool full) {
    CRawSimDataSet* data = m_data;
    ReplacePanes(state->m_Npanes);
    m_lockHorzAxis = state->LockedHorizontal();
    for (int i = 0; i < m_Npanes; i++) state->m_paneState[i]->RestorePaneState(Pane(i));
    if (full) m_activePane = state->m_activePane;
    // The kept index may lie beyond the new panes: active pane 2 becomes 0 when a single pane is
    // adopted.
    m_activePane = std::clamp(m_activePane, 0, std::max(m_Npanes - 1, 0));
    const bool real = data && !data->IsComplex();
    if (full && real)
        for (auto& p : m_Pane) RestoredFixedAxis(p.get(), 0);
    // Runs after the restore because it judges the limits just written; equal or non-finite ones
    // cannot be scaled to.
    if (real && BadAxisSetup())
        for (auto& p : m_Pane) AutorangeBadVerticalAxes(p.get());
    if (data && data->IsComplex() && (data->m_flags & RAW_STEPPED))
        for (auto& p : m_Pane)
            if (p->m_PltPhi) p->m_PltDel = 0;
    if (data) {
        m_LastPlotname = data->m_plotName ? data->m_plotName : "";
        m_haveLastPlotname = true;
    }
    // The new panes start without cursors: the readouts of the old ones go.
    if (m_cursorReadout) m_cursorReadout();
}
