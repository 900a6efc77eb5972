// The commands of the plot view that act on a dialog's answer: adding traces, choosing the
// .step runs a pane shows, and what the FFT dialogs are given.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/miscutil.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"

// Does nothing without data or when ReadMissingTraces fails. The full range flag goes out only
// when the plot name differs from the last one seen, so later calls for the same plot pass 0
// instead. m_haveLastPlotname tells a first call from a plot whose name is empty. Axes are
// assigned in every pane before the first pane is ranged.
void RawView::Autorange() {
    if (!m_data || !ReadMissingTraces()) return;
    unsigned flags = 0;
    const char* plot = m_data->m_plotName ? m_data->m_plotName : "";
    if (!m_haveLastPlotname || m_LastPlotname != plot) {
        m_LastPlotname = plot;
        m_haveLastPlotname = true;
        flags = kRangeFull;
    }
    for (auto& p : m_Pane) AssignVariablesToAxes(p.get(), m_data);
    for (auto& p : m_Pane) AutoRange(p.get(), m_data, flags | (p->m_Representation == 1 ? kRangeHorzNice : 0));
}

void RawView::AddTraces(int n, const char* const* texts) {
    if (n < 0 || !m_data || !m_Npanes) return;
    // The snapshot has to come before the active index and the trace list change. With n equal to
    // 0 nothing is added, yet the snapshot and the ranging still happen.
    HistorySnapShot();
    m_activePane = std::clamp(m_activePane, 0, m_Npanes - 1);
    sPane* pane = Pane(m_activePane);
    for (int i = 0; i < n; i++) AddTraceToList(pane, m_data, texts[i]);
    Autorange();
}

bool RawView::CanSelectSteps(const sStepInfo* steps) const {
    return m_data && (m_data->m_flags & RAW_STEPPED) && steps && steps->nParams >= 1 && steps->nRuns >= 2;
}

uint8_t* RawView::StepFlagsForDialog(const sStepInfo* steps) {
    if (!CanSelectSteps(steps) || !m_Npanes) return nullptr;
    sPane* pane = ActivePane();
    // Flags are made on the first request, one per run and all 1, so every run starts out shown.
    // The caller gets the pane's own array, so what it writes there changes the pane directly.
    if (!pane->m_stepFlags) {
        pane->m_stepFlags = static_cast<uint8_t*>(tmalloc(size_t(steps->nRuns)));
        std::memset(pane->m_stepFlags, 1, size_t(steps->nRuns));
        pane->m_NstepFlags = uint64_t(steps->nRuns);
    }
    return pane->m_stepFlags;
}

void RawView::ApplyStepSelection(const sStepInfo* steps, const sPane* dialogPane, int paneIdx, int allPanes) {
    if (!m_data || !steps || steps->nRuns <= 0) return;
    HistorySnapShot();
    sPane* from = Pane(paneIdx);
    // The index is trusted only if it still leads to the pane the dialog was opened for.
    if (from != dialogPane || !from || allPanes != 1 || !from->m_stepFlags) return;
    const uint64_t runs = uint64_t(steps->nRuns);
    for (auto& p : m_Pane) {
        if (p.get() == from) continue;
        if (!p->m_stepFlags) {
            p->m_stepFlags = static_cast<uint8_t*>(tmalloc(size_t(runs)));
            std::memset(p->m_stepFlags, 1, size_t(runs));
            p->m_NstepFlags = runs;
        }
        // Only as many flags as both arrays hold.
        const uint64_t n = std::min(p->m_NstepFlags, from->m_NstepFlags);
        // With 3 flags in the source and 5 here, the first 3 are copied and the last 2 keep their
        // values.
        std::memcpy(p->m_stepFlags, from->m_stepFlags, size_t(n));
    }
}

bool RawView::CanFFT() const { return m_data && m_data->m_nPoints > 16; }

std::string RawView::FFTBasePath() const {
    const size_t n = m_dataPath.size();
    // The length test keeps n - 4 from wrapping below zero for short paths.
    if (n >= 4 && cieq(m_dataPath.c_str() + n - 4, ".raw")) return m_dataPath.substr(0, n - 4);
    return m_dataPath;
}

void FFTTimeRange(CRawSimDataSet* data, double* start, double* end) {
    *start = *end = 0.0;
    if (!data || data->IsComplex() || !data->m_data || !data->m_nVars || !data->m_nPoints) return;
    const double* x = static_cast<const double*>(data->Columns()[0]);
    if (!x) return;
    const uint64_t n = data->m_nPoints;
    if (data->m_flags & RAW_STEPPED) {
        *start = x[0];
        *end = x[0];
        for (uint64_t p = 0; p < n; p++) {
            *end = std::max(*end, x[p]);
            // Abscissas 0, 1, 2, 0, 1, 3 give 0 to 3: a first value of 0 stays the start, since no
            // positive value is below it.
            if (x[p] > 0.0 && x[p] < *start) *start = x[p];
        }
        return;
    }
    *start = x[0];
    *end = x[n - 1];
    if (data->IsQuadratic() && data->m_plotName && std::strcmp(data->m_plotName, "Transient Analysis") == 0) {
        *start = std::fabs(*start);
        *end = std::fabs(*end);
    }
}
