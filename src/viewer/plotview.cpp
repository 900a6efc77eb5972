// The full drawing of the plot view: the first-drawing set-up, the pane layout, then axes and
// traces pane by pane; and the live points drawn over the kept picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "viewer/annot.h"
#include "viewer/cursor.h"
#include "viewer/paneengine.h"
#include "viewer/plotdraw.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"
#include "foundation/engineering.h"

namespace {

// A null name counts as an empty one, and case is ignored, so null matches "" and "V(a)" matches
// "v(A)".
bool SameParametric(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// Complex data passes as soon as its block exists; real data also needs at least one loaded
// column.
bool AnyColumn(CRawSimDataSet* d) {
    if (!d->m_data) return false;
    if (d->IsComplex()) return true;
    for (uint32_t i = 0; i < d->m_nVars; i++)
        if (d->ColumnLoaded(i)) return true;
    return false;
}

// Ignores case; the length test comes first so that the pointer cannot start before a string
// shorter than the extension.
bool EndsWith(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

// Points the view's drawing at a canvas for one drawing and back.
struct DrawingScope {
    // Both view pointers lead into this object's own flip member, so they are valid only while the
    // scope lives. The destructor runs on early returns too; it restores the previous canvas but
    // sets m_drawing to null, so scopes on one view must not be nested.
    RawView& v;
    FlipCanvas flip;
    Canvas* oldCanvas;
    DrawingScope(RawView& view, Canvas& c, double h) : v(view), flip(c, h), oldCanvas(view.m_canvas) {
        v.m_drawing = &flip;
        v.m_canvas = &flip;
    }
    ~DrawingScope() {
        v.m_drawing = nullptr;
        v.m_canvas = oldCanvas;
    }
};

}  // namespace

// The flag is set before the data test, so the request is remembered even when nothing can be
// ranged yet. Variables are assigned to the axes of all panes before any range is computed.
void RawView::ZoomToFit() {
    m_state |= kStateFitAtEnd;
    if (!m_data || !ReadMissingTraces()) return;
    for (auto& p : m_Pane) AssignVariablesToAxes(p.get(), m_data);
    for (auto& p : m_Pane) AutoRange(p.get(), m_data, kRangeHorzData | (p->m_Representation == 1 ? kRangeHorzNice : 0));
}

void RawView::ZoomVerticalToFit() {
    if (!m_data || !ReadMissingTraces()) return;
    for (auto& p : m_Pane) AutoRange(p.get(), m_data, 0);
}

// Stacks the panes upward from the frame's y, with pane 0 lowest. All share one plot x, width and
// height, so the margins come from the largest labels of any pane.
void RawView::LayoutPanes(ViewRect frame) {
    if (m_Pane.empty()) return;
    sPane* p0 = Pane(0);
    ViewSize L = LabelSizeRequirements(p0, 0), R = LabelSizeRequirements(p0, 1), X = p0->m_XlabelSize;
    int A = 0;
    for (int i = 0; i < m_Npanes; i++) {
        sPane* p = Pane(i);
        if (i) {
            const ViewSize l = LabelSizeRequirements(p, 0), r = LabelSizeRequirements(p, 1);
            L = {std::max(L.width, l.width), std::max(L.height, l.height)};
            R = {std::max(R.width, r.width), std::max(R.height, r.height)};
            X = {std::max(X.width, p->m_XlabelSize.width), std::max(X.height, p->m_XlabelSize.height)};
        } else {
            if (X.height == 0) X = GetTextExtent("W");
            if (L.height == 0) L = X;
            if (R.height == 0) R = X;
        }
        A = std::max(A, p->m_NYaxes);
    }
    m_TickSize = 0.5 * std::max(L.height, R.height);
    m_LargePixelRadius = std::max(2.0, 0.5 * m_TickSize);
    // With X.width 41, L.width and R.width 30 and a tick size of 5, left starts at 21 and becomes
    // 35 once there is a Y axis; right becomes 30 + 16 / 2 = 38 only with a second one.
    double left = (1 + X.width) / 2;
    if (A != 0 && L.width + m_TickSize > left) left = L.width + m_TickSize;
    double right = (1 + X.width) / 2;
    if (A >= 2 && right <= R.width + m_TickSize) right = R.width + (3 * m_TickSize + 1) / 2;
    const double plotX = frame.x + left, plotW = frame.width - left - right;

    // Totals the heights that are not plot area: label strips, N axis rows and T for titles. It
    // also stores the choices in each pane, so the last call decides what the layout below uses.
    // It needs plotW, because the trace labels are arranged to that width.
    auto sums = [&](bool squeezed, double* strips, int* N, double* T) {
        *strips = 0;
        *N = 0;
        *T = 0;
        for (int i = 0; i < m_Npanes; i++) {
            sPane* p = Pane(i);
            p->m_squeezeLabels = squeezed;
            p->m_labelStripHeight = ArrangeTraceLabels(p, plotW, m_TickSize);
            *strips += p->m_labelStripHeight;
            // A pane shares the axis of the pane below it unless their horizontal axes differ;
            // pane 0 always has its own.
            p->m_drawHorzAxis = i == 0 || HaveDiffHorzAxes(p, Pane(i - 1));
            const sPane* neighbour = i ? Pane(i - 1) : m_Npanes >= 2 ? Pane(1) : nullptr;
            const bool differs = neighbour && (!!p->m_Parametric != !!neighbour->m_Parametric ||
                                               (p->m_Parametric && !SameParametric(p->m_Parametric, neighbour->m_Parametric)));
            p->m_showXtitle = (i == 0 && p->m_Parametric) || differs;
            const double labelH = std::max(p->m_XlabelSize.height, X.height);
            if (!squeezed) {
                *N += p->m_drawHorzAxis;
                if (p->m_showXtitle) *T += labelH;
            } else {
                if (i == 0 || p->m_drawHorzAxis) *N += 1;
                if (p->m_Parametric) *T += labelH;
            }
        }
    };
    double strips;
    int N;
    double T;
    sums(false, &strips, &N, &T);
    // For example, a frame 400 high with 40 of strips, one axis row of 10 + 5, no titles and three
    // panes gives (400 - 40 - 15) / 3 = 115 each.
    double h = (frame.height - strips - ((X.height + m_TickSize) * N + T)) / m_Npanes;
    // When less than half a tick would remain per pane, the labels are arranged again squeezed and
    // the height is recomputed from the new totals.
    if (h < 0.5 * m_TickSize) {
        sums(true, &strips, &N, &T);
        h = (frame.height - strips - ((X.height + m_TickSize) * N + T)) / m_Npanes;
    }
    // Also true for a negative height; traces are then skipped here and in DrawIncrement.
    m_tooSmall = h <= 5;
    double y = frame.y;
    for (int i = 0; i < m_Npanes; i++) {
        sPane* p = Pane(i);
        const double paneBottom = y;
        if (p->m_drawHorzAxis) y += m_TickSize + X.height;
        const sPane* below = i ? Pane(i - 1) : nullptr;
        if (p->m_showXtitle || p->m_Parametric || (below && below->m_Parametric && *below->m_Parametric))
            y += p->m_XlabelSize.height;
        p->m_plotRect = {plotX, y, plotW, h};
        // The pane's rectangle takes in its axis row, title, plot and label strip, and its top is
        // where the next pane starts, so panes neither overlap nor leave gaps.
        p->m_paneRect = {frame.x, paneBottom, frame.width, y + h + p->m_labelStripHeight - paneBottom};
        y = p->m_paneRect.Top();
    }
}

// The order matters: ranges are settled first, then label sizes, which the layout needs, and only
// then are axes and traces drawn.
void RawView::DrawAll(Canvas& canvas, double w, double h, bool screen) {
    DrawingScope scope(*this, canvas, h);
    m_NcfltPoints = 0;
    m_flushCount = 0;
    m_column.open = false;
    if (screen) canvas.FillRect(0, 0, w, h, ColorFromWord(Color[0]));
    if (!m_data || !AnyColumn(m_data) || !ReadMissingTraces()) return;
    if (m_Pane.empty()) AddPane();
    // The limit may not exceed kBatchPoints, the size of the array into which a batch is copied
    // when it is stroked.
    m_maxNcfltPoints = EndsWith(m_dataPath, ".fft") ? kBatchPoints : kBatchPoints - 1;
    CRawSimDataSet* d = m_data;
    const bool complex = d->IsComplex();
    const char* xunit = d->m_nVars && d->m_vars[0].type ? UnitAbbreviation(d->m_vars[0].type) : "";
    sPane* p0 = Pane(0);
    auto setUnit = [](sPane* p, const char* u) {
        std::snprintf(p->m_XUnitAbbrev, sizeof p->m_XUnitAbbrev, "%s", u ? u : "");
    };
    // Runs once, as the flag is cleared below. The trace is added before ZoomToFit so that there
    // is something to range, and remembering the plot name keeps later drawings out of the branch
    // after this one.
    if (m_unInitialedFFTfile && *m_unInitialedFFTfile) {
        setUnit(p0, xunit);
        if (std::strcmp(p0->m_XUnitAbbrev, "s") != 0) {
            p0->m_LogX = 1;
            p0->m_LogY[0] = 2;
            p0->m_PltMag = 1;
            p0->m_PltPhi = 0;
        }
        if (d->m_nVars >= 2) AddTraceToList(p0, d, d->m_vars[1].displayName);
        *m_unInitialedFFTfile = false;
        m_LastPlotname = d->m_plotName ? d->m_plotName : "";
        m_haveLastPlotname = true;
        ZoomToFit();
    } else if (!m_haveLastPlotname) {
        if (complex) {
            p0->m_LogX = 1;
            p0->m_LogY[0] = 2;
            p0->m_PltMag = p0->m_PltPhi = 1;
            ClipToDataRange(p0, d, &p0->m_Xlow, &p0->m_Xhigh, true);
            NiceXLimits(p0, d, true);
            setUnit(p0, xunit);
        }
        m_LastPlotname = d->m_plotName ? d->m_plotName : "";
        m_haveLastPlotname = true;
    }
    for (auto& p : m_Pane) {
        if (complex && p->m_Representation != 1) setUnit(p.get(), xunit);
        // While live points arrive, the range is left alone; clipping would cut it down to the
        // data present so far.
        if (!(m_state & kStateLivePoints) && !p->m_Parametric) ClipToDataRange(p.get(), d, &p->m_Xlow, &p->m_Xhigh, false);
    }
    for (auto& p : m_Pane) AssignVariablesToAxes(p.get(), d);
    for (auto& pp : m_Pane) {
        sPane* p = pp.get();
        if (!complex) {
            // Real data does not keep mode 2: the axis goes back to linear and is ranged anew,
            // since its old limits belonged to the other scale.
            if (p->m_LogY[0] == 2) {
                p->m_LogY[0] = 0;
                AutoRange(p, d, 0);
            }
            // Written as a negation so that a NaN limit, like an empty range such as 1 to 1, also
            // leads to a new range.
            for (int k = 0; k < std::min(p->m_NYaxes, kMaxYaxes); k++)
                if (!(p->m_Yhigh[k] > p->m_Ylow[k])) AutoRangeOneAxisOnly(p, k, d);
            if (!(p->m_EyeBaudRate > 0)) {
                p->m_EyeBitTime = 0;
                p->m_EyeDiagram = 0;
            } else if (p->m_NeyeDiagPeriods < 1) {
                p->m_NeyeDiagPeriods = 2;
                p->m_EyeBitTime = 1 / p->m_EyeBaudRate;
                PhysicalSimulationRange(d, &p->m_TeyeStart, &p->m_TeyeEnd);
                AutoRange(p, d, kRangeHorzNice);
            }
        }
    }
    for (auto& p : m_Pane) CalcLabelSizes(p.get(), d);
    LayoutPanes({0, 0, w, h});
    DivyUpColors();
    // Testing pane 0 is enough, because the layout gives every pane the same width.
    if (d->m_nPoints && p0->m_plotRect.width > 0) {
        for (int i = 0; i < m_Npanes; i++) DrawTicksAndAxes(Pane(i), d, m_tooSmall, m_TickSize, i == m_activePane);
        int single = 0;
        bool many = false;
        for (auto& p : m_Pane) {
            if (p->m_Ntraces >= 2) many = true;
            if (p->m_Ntraces == 1) single++;
        }
        // Colours tell steps apart only if no pane has two or more traces and at least two panes
        // have exactly one; otherwise they are needed for the traces.
        m_colorIsStep = (d->m_flags & RAW_STEPPED) && d->GetNsteps() >= 2 && m_Npanes >= 2 && !many && single >= 2;
        if (!m_tooSmall) {
            m_amDrawing++;
            for (auto& p : m_Pane)
                if (DrawTraces(p.get(), d, m_colorIsStep, false)) break;
            m_amDrawing = std::max(0, m_amDrawing - 1);
        }
    }
    DrawAnnotations(this, canvas, h);
    // The cursors follow the axes just laid out; they are drawn over the picture, never in it.
    if (screen)
        for (auto& p : m_Pane) ReSnapCursors(p.get());
}

// Relies on the scales, layout and colour choice left by the last DrawAll; it neither clears the
// background nor lays out anything.
void RawView::DrawIncrement(Canvas& canvas, double h) {
    if (!m_data || m_tooSmall) return;
    DrawingScope scope(*this, canvas, h);
    // Points left in the batch or an open column run would otherwise be joined to the new ones by
    // a stray line.
    m_NcfltPoints = 0;
    m_column.open = false;
    m_amDrawing++;
    for (auto& p : m_Pane)
        if (DrawTraces(p.get(), m_data, m_colorIsStep, true)) break;
    m_amDrawing = std::max(0, m_amDrawing - 1);
}
