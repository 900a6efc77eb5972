/*
 * Keeps the panes of one plot window, allocates and frees the slots of its history, and works out
 * which variables the data set has to read for the traces shown. Code here that changes m_Pane
 * sets m_Npanes along with it.
 */
#include "viewer/rawview.h"

#include <algorithm>
#include <cstdlib>

#include "viewer/paneengine.h"
#include "viewer/viewhistory.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

const char* RawFontName = "Menlo";
int WaveFontSize = 14;
int HistorySize = 500;
char GridStyle = 0;

RawView::RawView() {
    // A setting of 500 gives 502 slots, and a negative one still gives 2. calloc leaves them null,
    // so the destructor can delete every slot, used or not.
    m_historyMaxSize = uint32_t(std::max(HistorySize, 0)) + 2;
    m_history = static_cast<RawViewState**>(std::calloc(m_historyMaxSize, sizeof(RawViewState*)));
}

RawView::~RawView() {
    for (uint32_t i = 0; i < m_historyMaxSize; i++) delete m_history[i];
    std::free(m_history);
    ClearHistogram();
}

sPane* RawView::AddPane() {
    auto pane = std::make_unique<sPane>();
    if (m_Pane.empty())
        InitalializePane(pane.get(), m_data, this);
    else
        CopyPaneSettings(pane.get(), *m_Pane.back());
    m_Pane.push_back(std::move(pane));
    m_Npanes = int32_t(m_Pane.size());
    // The new pane is the one the next traces go to.
    m_activePane = m_Npanes - 1;
    return m_Pane.back().get();
}

// m_activePane is left alone; ActivePane clamps it, so an index of 3 over two panes means pane 1.
void RawView::ReplacePanes(int n) {
    m_Pane.clear();
    for (int i = 0; i < n; i++) {
        auto pane = std::make_unique<sPane>();
        pane->m_view = this;
        pane->m_cursors[0].m_state = pane->m_cursors[1].m_state = kCursorLeftAxis;
        m_Pane.push_back(std::move(pane));
    }
    m_Npanes = n;
}

sPane* RawView::ActivePane() {
    if (!m_Npanes) return nullptr;
    return Pane(std::clamp(m_activePane, 0, m_Npanes - 1));
}

void RawView::DismissibleAlert(const char* msg) {
    if (m_alert) m_alert(msg);
}

bool RawView::IsPlotable(const char* expr) { return m_data && expr && m_data->IsPlotable(expr); }

bool RawView::ReadMissingTraces() {
    if (!m_data) return false;
    if (m_data->IsComplex()) return true;
    // Starts from a clean set of marks; variable 0 is then wanted whatever the traces are.
    for (uint32_t v = 0; v < m_data->m_nVars; v++) m_data->m_vars[v].flags &= ~VAR_WANTED;
    if (m_data->m_nVars) m_data->m_vars[0].flags |= VAR_WANTED;
    const bool noise = m_data->IsNoiseAnal();
    auto mark = [&](const char* text) {
        CRealExpression expr;
        // Compiling against the data set is all that is needed here, so the result is freed at
        // once.
        std::free(expr.Compile(text, m_data, false, noise, false));
    };
    for (auto& pane : m_Pane) {
        if (pane->m_Parametric && *pane->m_Parametric) mark(pane->m_Parametric);
        for (int i = 0; i < pane->m_Ntraces; i++) {
            const sTrace& t = pane->m_traces[i];
            // TraceVar gives 0 for an expression, which then has to be compiled, as does an index
            // out of range.
            if (const uint32_t v = TraceVar(t); v && v < m_data->m_nVars)
                m_data->m_vars[v].flags |= VAR_WANTED;
            else
                mark(TraceText(t));
        }
    }
    return m_data->ReadMissingPaneTraces(true);
}
