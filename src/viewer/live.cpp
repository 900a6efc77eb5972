// Live waveforms of a running simulation (the axes grow with headroom, the new points are drawn
// over the kept picture), the pauses of the simulator while the user holds the plot, and
// cross-probing from the schematic.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "spice/shared/run/runflags.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

void RawView::ReInitPanes(bool full) {
    for (auto& p : m_Pane) {
        if (full) {
            std::free(p->m_Parametric);
            p->m_Parametric = nullptr;
            p->m_LogX = p->m_NarrowLogX = 0;
            std::fill(p->m_LogY, p->m_LogY + kMaxYaxes, 0);
            std::fill(p->m_NarrowLogY, p->m_NarrowLogY + kMaxYaxes, 0);
        }
        ReInitPane(p.get(), m_data);
    }
}

// The first call after a start reads the columns, ranges the panes and asks for a full display.
// Later calls widen axes that the data has outgrown; when none changed, only the new points are
// drawn. MarchFinish clears the bit that tells the two apart.
void RawView::MarchUpdate(double x, double tmax) {
    if (!m_data) return;
    m_liveUpdates++;
    const bool first = !(m_state & kStateLivePoints);
    m_state |= kStateLivePoints;
    auto full = [&] {
        if (m_needsDisplay) m_needsDisplay();
    };
    // Zoom clears kStateFitAtEnd, so once the user has chosen a range the live data no longer
    // moves the axes; points are just added.
    if (!(m_state & kStateFitAtEnd)) {
        if (first)
            full();
        else if (m_drawIncrement)
            m_drawIncrement();
        return;
    }
    bool changed = false;
    if (first) {
        // The columns read so far are dropped and the wanted ones read again from the file.
        m_data->CheckMemoryAndFreeData(true);
        if (!ReadMissingTraces()) return;
        for (auto& p : m_Pane) AutoRange(p.get(), m_data, kRangeHorzNice);
        changed = true;
    }
    // A sweep may also run downward; the growth test and the cap at tmax are then reversed.
    const bool forward = m_data->ForwardData() || (m_data->m_flags & RAW_STEPPED);
    for (int i = 0; i < m_Npanes; i++) {
        sPane* p = Pane(i);
        double lo0[kMaxYaxes], hi0[kMaxYaxes];
        std::copy(p->m_Ylow, p->m_Ylow + kMaxYaxes, lo0);
        std::copy(p->m_Yhigh, p->m_Yhigh + kMaxYaxes, hi0);
        FindVerticalExtents(p, m_data, p->m_Ylow, p->m_Yhigh, !first);
        bool paneChanged = false;
        if (!first) {
            for (int k = 0; k < std::min(p->m_NYaxes, kMaxYaxes); k++) {
                const double lo = p->m_Ylow[k], hi = p->m_Yhigh[k];
                if (lo < lo0[k] || hi > hi0[k]) {
                    // 20 % more than the growth, shared by how far the data went past each end.
                    const double grow = 1.2 * ((hi - lo) - (hi0[k] - lo0[k]));
                    // The share of the upper end. If 0 to 10 has become -1 to 14, the growth is 5,
                    // grow is 6 and r is 4 / (1 + 4) = 0.8, so the new limits are -2.2 and 18.8.
                    const double r = (hi - hi0[k]) / ((lo0[k] - lo) + (hi - hi0[k]));
                    p->m_Ylow[k] = lo - (1 - r) * grow;
                    p->m_Yhigh[k] = hi + r * grow;
                    paneChanged = true;
                } else {
                    // FindVerticalExtents has overwritten the limits; the old ones return, so an
                    // axis does not shrink during the run.
                    p->m_Ylow[k] = lo0[k];
                    p->m_Yhigh[k] = hi0[k];
                }
            }
        }
        if (paneChanged) changed = true;
        if (paneChanged || first) NiceYLimits(p, m_data);
        // With locked horizontal axes only the first pane grows; CopyHorzAxis hands its axis to
        // the others after the loop.
        if (i == 0 || !m_lockHorzAxis) {
            const bool grows = forward ? x > p->m_Xhigh : x < p->m_Xhigh;
            if (grows) {
                // A quarter of the span so far is added as headroom, up to tmax: with m_Xlow at 0
                // and x at 8 the axis ends at 10, or at 9 if tmax is 9.
                double hi = x + (x - p->m_Xlow) * 0.25;
                if (forward ? (tmax > 0 && hi > tmax) : (tmax < 0 && tmax > hi)) hi = tmax;
                p->m_Xhigh = hi;
                NiceXLimits(p, m_data, false);
                changed = true;
            }
        }
    }
    if (m_lockHorzAxis && m_Npanes >= 2) CopyHorzAxis(this, Pane(0));
    if (changed || first)
        full();
    else if (m_drawIncrement)
        m_drawIncrement();
}

void RawView::MarchFinish(const std::function<void()>& reloadPlotSettings) {
    m_state &= ~kStateLivePoints;
    ReadMissingTraces();
    if (m_data && m_data->IsComplex()) {
        // The ranging comes before reloadPlotSettings, so what the reload sets is not overwritten
        // by it.
        for (auto& p : m_Pane) AutoRange(p.get(), m_data, kRangeFull);
        if (reloadPlotSettings) reloadPlotSettings();
        if (m_needsDisplay) m_needsDisplay();
    } else if (m_state & kStateFitAtEnd) {
        ZoomToFit();
        if (m_needsDisplay) m_needsDisplay();
    }
    m_state &= ~kStateFitAtEnd;
}

void RawView::PauseGUI() {
    if (!m_isRunning || !m_isRunning()) return;
    m_IpausedGUI++;
    GUIpause.fetch_add(1);
}

void RawView::ReleaseGUI() {
    if (m_IpausedGUI <= 0) return;
    m_IpausedGUI--;
    // Never below 0, even when a new run reset the counter under this view's pauses.
    int v = GUIpause.load();
    // A failed exchange loads the current count into v, so the test for 0 is made afresh on each
    // turn. A plain subtraction could slip below 0 if another thread changed the count in between.
    while (v > 0 && !GUIpause.compare_exchange_weak(v, v - 1)) {
    }
}

void RawView::ClearGUIpauses() {
    if (m_IpausedGUI <= 0) return;
    if (m_closeSheets) m_closeSheets();
    while (m_IpausedGUI > 0) ReleaseGUI();
}

// ---- Cross-probing ---------------------------------------------------------------------------

void RawView::findUnits(const char* expr, std::string* units) {
    if (!expr || !units || !m_data) return;
    units->clear();
    if (m_data->IsComplex()) return;
    CRealExpression e;
    char* err = e.Compile(expr, m_data, m_data->IsQuadratic(), m_data->IsNoiseAnal(), true);
    if (!err && e.m_units.str()) *units = e.m_units.str();
    std::free(err);
}

void RawView::savePaneScaling(const sPane* pane, const char* u1, const char* u2) {
    m_affectedUnits1 = u1 ? u1 : "";
    m_affectedUnits2 = u2 ? u2 : "";
    m_formerNYaxes = std::clamp(pane->m_NYaxes, 0, kMaxYaxes);
    for (int k = 0; k < m_formerNYaxes; k++) {
        AxisInfo& a = m_former[k];
        a.low = pane->m_Ylow[k];
        a.high = pane->m_Yhigh[k];
        a.grid = pane->m_Ygrid[k];
        a.mult = pane->m_Ymult[k];
        a.ndigits = pane->m_NdigitsY[k];
        a.log = pane->m_LogY[k];
        std::snprintf(a.units, sizeof a.units, "%s", pane->m_YUnitAbbrev[k]);
    }
}

void RawView::RestoreValidScaling(sPane* pane) {
    if (!m_formerNYaxes || !pane->m_NYaxes) return;
    for (int k = 0; k < std::min(pane->m_NYaxes, kMaxYaxes); k++) {
        // Axes are matched by unit, not by number, because adding a trace can renumber them. An
        // axis with an affected unit keeps its new range: with "A" affected, a "V" axis gets its
        // former scaling back and the "A" axis does not.
        const char* u = pane->m_YUnitAbbrev[k];
        if (!strcasecmp(u, m_affectedUnits1.c_str()) || !strcasecmp(u, m_affectedUnits2.c_str())) continue;
        for (int j = 0; j < m_formerNYaxes; j++) {
            const AxisInfo& a = m_former[j];
            if (strcasecmp(a.units, u) != 0) continue;
            pane->m_Ylow[k] = a.low;
            pane->m_Yhigh[k] = a.high;
            pane->m_Ymult[k] = a.mult;
            pane->m_Ygrid[k] = a.grid;
            pane->m_NdigitsY[k] = a.ndigits;
            pane->m_LogY[k] = char(a.log);
        }
    }
}

void RawView::AutorangePane(sPane* pane) {
    if (!m_data || !ReadMissingTraces()) return;
    const char* plot = m_data->m_plotName ? m_data->m_plotName : "";
    // While the plot name is unchanged only this pane is ranged, though variables are assigned to
    // axes in all of them. With another name, or none remembered, the whole view is ranged.
    if (m_haveLastPlotname && m_LastPlotname == plot) {
        for (auto& p : m_Pane) AssignVariablesToAxes(p.get(), m_data);
        AutoRange(pane, m_data, pane->m_Representation == 1 ? kRangeHorzNice : 0);
    } else {
        Autorange();
    }
}

void RawView::Xprobe(const char* expr) {
    if (!m_data || !expr || !IsPlotable(expr)) return;
    if (m_Pane.empty()) AddPane();
    sPane* pane = ActivePane();
    HistorySnapShot();
    const char* last = pane->m_lastProbed.str();
    // A new expression is added to the pane, and the scaling saved beforehand is put back after
    // the ranging on axes of other units. Probing the same expression again clears the pane down
    // to that one trace.
    if (strcasecmp(expr, last) != 0) {
        const bool real = !m_data->IsComplex() && !m_data->IsNoiseAnal();
        std::string units;
        if (real) {
            findUnits(expr, &units);
            savePaneScaling(pane, units.c_str(), nullptr);
        }
        pane->m_lastProbed.Set(expr);
        AddTraceToList(pane, m_data, expr);
        AutorangePane(pane);
        if (real) RestoreValidScaling(pane);
    } else if (!AlreadyOnlyPlottedTrace(pane, expr)) {
        DestroyTraces(pane);
        AddTraceToList(pane, m_data, expr);
        AutorangePane(pane);
    }
    if (m_needsDisplay) m_needsDisplay();
}
