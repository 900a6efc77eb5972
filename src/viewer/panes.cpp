// Pane set-up from a data set, and the trace list: adding by name or expression, removing by
// index.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {

// A missing display name reads as an empty string, so callers can compare without a null test; v
// must be below m_nVars.
const char* VarName(const CRawSimDataSet* data, uint32_t v) {
    const char* n = data->m_vars[v].displayName;
    return n ? n : "";
}

CRawSimDataSet* DataOf(sPane* pane, CRawSimDataSet* data) {
    if (data) return data;
    return pane->m_view ? pane->m_view->m_data : nullptr;
}

// Takes a slot at the end of the list first and fills it afterwards, from a data variable if one
// matches the text, otherwise from a compiled expression; a text that does not compile gives the
// slot back. The returned pointer lies inside m_traces, so it holds only until the next add or
// removal.
sTrace* AddTrace(sPane* pane, CRawSimDataSet* data, const char* text, bool force) {
    if (!text || !*text) return nullptr;
    data = DataOf(pane, data);
    if (!force)
        for (int i = 0; i < pane->m_Ntraces; i++)
            if (cieq(TraceText(pane->m_traces[i]), text)) return &pane->m_traces[i];
    if (!data) return nullptr;
    const uint32_t color = pane->m_view ? pane->m_view->FindPreviouslyUsedColor(text) : 0;
    pane->m_traces = static_cast<sTrace*>(
        trealloc(pane->m_traces, sizeof(sTrace) * size_t(pane->m_Ntraces + 1)));
    const int k = pane->m_Ntraces++;
    sTrace& t = pane->m_traces[k];
    // The grown slot holds indeterminate bytes; it needs its defaults before a failed compile lets
    // RemoveTraceFromList free its strings.
    t = sTrace();
    // Variable 0 is the abscissa, so a text naming it is not matched here and goes on to the
    // expression compiler.
    for (uint32_t v = 1; v < data->m_nVars; v++)
        if (cieq(VarName(data, v), text)) {
            t.var = v;
            t.name = copy(VarName(data, v));
            t.flags = (data->m_vars[v].flags & kQuantityBits) | (color & kColorBits);
            return &t;
        }
    char* err;
    if (!data->IsComplex()) {
        CRealExpression expr;
        err = expr.Compile(text, data, data->IsQuadratic(), data->IsNoiseAnal(), true);
        if (!err) pane->m_traces[k].flags = expr.Units() | (color & kColorBits);
    } else {
        CCplxExpression expr;
        err = expr.Compile(text, data, false);
    }
    // A non-null result is an allocated message that has to be freed here; the failure shows only
    // as a null return.
    if (err) {
        std::free(err);
        RemoveTraceFromList(pane, k);
        return nullptr;
    }
    pane->m_traces[k].expression = copy(text);
    return &pane->m_traces[k];
}

}  // namespace

void InitalializePane(sPane* pane, CRawSimDataSet* data, RawView* view) {
    pane->Reset();
    pane->m_view = view;
    pane->m_cursors[0].m_state = pane->m_cursors[1].m_state = kCursorLeftAxis;
    if (!data) return;
    if (!data->IsComplex()) {
        pane->m_LogX = 0;
        pane->m_LogY[0] = pane->m_LogY[1] = 0;
        pane->m_PltMag = pane->m_PltPhi = pane->m_PltDel = 0;
        pane->m_EyeDiagram = data->m_baudRate != 0.0;
    } else {
        pane->m_Representation = 0;
        pane->m_LogX = 1;
        // The value 2 on axis 0 still counts as logarithmic for the pixel map but selects decibel
        // ticks, where 1 would select decades.
        pane->m_LogY[0] = 2;
        pane->m_LogY[1] = 0;
        pane->m_PltMag = 1;
        pane->m_PltDel = 0;
        pane->m_EyeDiagram = 0;
        const bool fft = cieq(data->m_plotName ? data->m_plotName : "", "FFT of time domain data");
        pane->m_PltPhi = !fft;
        pane->m_PltPhiWrapped = fft;
    }
    if (data->m_flags & RAW_LOG) pane->m_LogX = 1;
    // Tested after RAW_LOG, so linear wins when a data set carries both flags.
    if (data->m_flags & RAW_LINEAR) pane->m_LogX = 0;
    ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
    pane->m_Ylow[0] = pane->m_Ylow[1] = 0.0;
    pane->m_Yhigh[0] = pane->m_Yhigh[1] = 1.0;
    pane->m_Xtol = 1e-10;
    pane->m_Ytol[0] = pane->m_Ytol[1] = 0.0;
    SetUnitText(pane->m_XUnitAbbrev,
                data->m_nVars ? UnitAbbreviation(data->m_vars[0].type ? data->m_vars[0].type : "")
                              : "");
    NiceXLimits(pane, data, true);
    NiceYLimits(pane, data);
    pane->m_EyeBaudRate = data->m_baudRate;
    pane->m_EyeDiagDelay = data->m_eyeDelay;
    pane->m_GridStyle = GridStyle;
}

void ReInitPane(sPane* pane, CRawSimDataSet* data) {
    pane->m_cursors[0].m_cache = pane->m_cursors[1].m_cache = 0;
    struct Saved {
        std::string text;
        uint32_t flags;
    };
    // Texts and flags are saved before DestroyTraces, because the rebuild below adds each trace
    // again by its text from the new data.
    std::vector<Saved> saved;
    for (int i = 0; i < pane->m_Ntraces; i++)
        saved.push_back({TraceText(pane->m_traces[i]), pane->m_traces[i].flags});
    std::free(pane->m_stepFlags);
    pane->m_stepFlags = nullptr;
    pane->m_NstepFlags = 0;
    DestroyTraces(pane);
    if (!data) {
        pane->m_EyeDiagram = 0;
        return;
    }
    for (const Saved& s : saved) {
        if (!pane->m_view || !pane->m_view->IsPlotable(s.text.c_str())) continue;
        if (sTrace* t = AddTraceToList(pane, data, s.text.c_str()))
            t->flags = (t->flags & kQuantityBits) | (s.flags & kColorBits);
    }
    if (!data->IsComplex()) {
        if (data->m_baudRate <= 0.0) pane->m_EyeDiagram = 0;
        // Only a nonzero rate may be inverted: 2e9 gives a bit time of 5e-10.
        if (data->m_baudRate != 0.0) {
            pane->m_EyeBaudRate = data->m_baudRate;
            pane->m_EyeBitTime = 1.0 / data->m_baudRate;
        }
    } else {
        pane->m_EyeDiagram = 0;
    }
}

sTrace* AddTraceToList(sPane* pane, CRawSimDataSet* data, const char* text) {
    return AddTrace(pane, data, text, false);
}

sTrace* FourceAddTraceToList(sPane* pane, CRawSimDataSet* data, const char* text) {
    return AddTrace(pane, data, text, true);
}

void RemoveTraceFromList(sPane* pane, int k) {
    if (!pane || k < 0 || k >= pane->m_Ntraces) return;
    // A cursor on the removed trace is switched off; one on a later trace follows it down, so with
    // trace 1 removed a cursor on 2 ends on 1.
    for (sCursor& c : pane->m_cursors) {
        if (!(c.m_state & kCursorOn)) continue;
        if (c.m_trace == k)
            c.m_state &= ~(kCursorOn | kCursorAttached);
        else if (c.m_trace > k)
            c.m_trace--;
    }
    sTrace& t = pane->m_traces[k];
    std::free(t.name);
    std::free(t.expression);
    std::free(t.units);
    for (int i = k; i + 1 < pane->m_Ntraces; i++) pane->m_traces[i] = pane->m_traces[i + 1];
    // After the shift the last slot repeats the string pointers of its neighbour, or holds freed
    // ones when k was last; the reset leaves each string with one owner.
    pane->m_traces[pane->m_Ntraces - 1] = sTrace();
    pane->m_Ntraces--;
}

bool IsNativeDataTrace(CRawSimDataSet* data, const char* text) {
    if (!data || !text || !*text || !data->m_nVars) return false;
    for (uint32_t v = 0; v < data->m_nVars; v++)
        if (cieq(VarName(data, v), text)) return true;
    return false;
}

void ChangeAnnoUnits(sPane* pane, const char* newUnits, char (&annoUnits)[kUnitTextSize],
                     ViewPoint* p1, ViewPoint* p2) {
    const int a = FindDrawnAxis(pane, annoUnits), b = FindDrawnAxis(pane, newUnits);
    if (a < 0 || b < 0) return;
    // Each point keeps its pixel height while its value changes axis: y = 2 at scale 100 and
    // offset 50 stands at 250, which at scale 10 and offset 20 reads 23.
    for (ViewPoint* p : {p1, p2})
        p->y = (p->y * pane->m_Yscale[a] + pane->m_Yoffset[a] - pane->m_Yoffset[b]) /
               pane->m_Yscale[b];
    SetUnitText(annoUnits, newUnits);
}
