// Traces are drawn as polylines in pixels: points are mapped, points that would not move the
// pen visibly are dropped, the points of one pixel column collapse into its lowest and highest
// point, and the rest is collected in the view's fixed batch, stroked as one path per batch.
// Also the small tests the autorange and cursor code make while they walk along the abscissa.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/miscutil.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

namespace {

// The pixel maps of HorzPixelMap and VertPixelMap, inline for the per-point path.
inline ViewPoint ToPixels(const sPane* pane, ViewPoint p) {
    const double x = pane->m_Xscale * (pane->m_LogX ? std::log10(p.x) : p.x) + pane->m_Xoffset;
    const int k = unsigned(pane->m_curAxis) < unsigned(kMaxYaxes) ? pane->m_curAxis : 0;
    double y;
    if (pane->m_LogY[k] == 0)
        y = p.y * pane->m_Yscale[k] + pane->m_Yoffset[k];
    else
        y = p.y <= 0.0 ? pane->m_plotRect.Bottom() : std::log10(p.y) * pane->m_Yscale[k] + pane->m_Yoffset[k];
    return {x, y};
}

// Strokes the batch: the usable points joined, unusable ones jumped over, dots where flagged.
void Stroke(RawView* v) {
    v->m_flushCount++;
    if (!v->m_NcfltPoints) return;
    if (Canvas* c = v->m_canvas) {
        CanvasPoint pts[kBatchPoints];
        size_t n = 0;
        for (uint32_t i = 0; i < v->m_NcfltPoints; i++)
            if (IsGoodPoint(v->m_Points[i])) pts[n++] = {v->m_Points[i].x, v->m_Points[i].y};
        const double width = PlotLineThickness > 0.5 ? PlotLineThickness : 1.0;
        c->SetPen(v->m_penColor, width, v->m_lineType ? CanvasPenStyle::Dot : CanvasPenStyle::Solid);
        if (n) c->DrawPolyline(pts, n);
        bool dots = false;
        const double r = PlotLineThickness + 2;
        for (uint32_t i = 0; i < v->m_NcfltPoints; i++) {
            if (!v->m_LargePixel[i] || !IsGoodPoint(v->m_Points[i])) continue;
            if (!dots) {
                c->SetBrush(v->m_penColor);
                dots = true;
            }
            c->DrawEllipse(v->m_Points[i].x - r, v->m_Points[i].y - r, 2 * r, 2 * r);
        }
        if (dots) c->SetNoBrush();
    }
    v->m_NcfltPoints = 0;
}

// Appends a pixel point to the batch, continuing the path into a new batch when it is full and
// dropping a point too close to the last one.
void Append(sPane* pane, ViewPoint p) {
    RawView* v = pane->m_view;
    if (v->m_NcfltPoints >= v->m_maxNcfltPoints) {
        const ViewPoint last = v->m_Points[v->m_NcfltPoints - 1];
        Stroke(v);
        v->m_Points[0] = last;
        v->m_LargePixel[0] = 0;
        v->m_NcfltPoints = 1;
    }
    if (v->m_NcfltPoints) {
        double t = PlotLineThickness < 0.15 ? PlotLineThickness * 0.1 : PlotLineThickness / 3;
        if (v->m_NcfltPoints < 3 && (v->m_state & kStateLivePoints)) t = -1;
        const ViewPoint& q = v->m_Points[v->m_NcfltPoints - 1];
        if (std::fabs(p.x - q.x) <= t && std::fabs(p.y - q.y) <= t) return;
    }
    v->m_Points[v->m_NcfltPoints] = p;
    v->m_LargePixel[v->m_NcfltPoints] = pane->m_LargePixels;
    v->m_NcfltPoints++;
}

void CloseColumn(sPane* pane, RawView::ColumnRun& c) {
    if (!c.open) return;
    c.open = false;
    if (c.count == 1) {
        Append(pane, c.first);
        return;
    }
    const bool lowFirst = c.lowAt <= c.highAt;
    Append(pane, lowFirst ? c.low : c.high);
    Append(pane, lowFirst ? c.high : c.low);
}

// One pixel point into the column run c.
inline void Reduce(sPane* pane, RawView::ColumnRun& c, ViewPoint p) {
    // Marked points and unusable ones are kept one by one.
    if (pane->m_LargePixels || !(std::fabs(p.x) < 9e18) || !(std::fabs(p.y) < 1e308)) [[unlikely]] {
        CloseColumn(pane, c);
        Append(pane, p);
        return;
    }
    int64_t column = int64_t(p.x);
    column -= p.x < double(column);  // floor
    if (c.open && c.column == column) [[likely]] {
        // Without branches: which extreme a point replaces depends on the data, not on a pattern.
        const int32_t at = c.count++;
        const bool lower = p.y < c.low.y, higher = p.y > c.high.y;
        c.low.x = lower ? p.x : c.low.x;
        c.low.y = lower ? p.y : c.low.y;
        c.lowAt = lower ? at : c.lowAt;
        c.high.x = higher ? p.x : c.high.x;
        c.high.y = higher ? p.y : c.high.y;
        c.highAt = higher ? at : c.highAt;
        return;
    }
    CloseColumn(pane, c);
    c.open = true;
    c.column = column;
    c.count = 1;
    c.first = c.low = c.high = p;
    c.lowAt = c.highAt = 0;
}

// The end of the points of abscissa below xEnd from i on, in ascending abscissas: a gallop,
// then a bisection, so that a column costs a logarithm of its points in abscissa reads.
size_t EndBelow(const double* x, size_t i, size_t n, double xEnd) {
    size_t lo = i, step = 1;
    while (lo + step < n && x[lo + step] < xEnd) {
        lo += step;
        step *= 2;
    }
    size_t hi = std::min(n, lo + step);
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (x[mid] < xEnd ? lo : hi) = mid;
    }
    return hi;
}

template <class Y>
void LineToAll(sPane* pane, const double* x, const Y* y, size_t n, bool ascending = false) {
    RawView* v = pane->m_view;
    if (!v) return;
    RawView::ColumnRun& c = v->m_column;
    const int k = unsigned(pane->m_curAxis) < unsigned(kMaxYaxes) ? pane->m_curAxis : 0;
    if (pane->m_LargePixels || pane->m_LogX || pane->m_LogY[k]) {
        for (size_t i = 0; i < n; i++) Reduce(pane, c, ToPixels(pane, {x[i], double(y[i])}));
        return;
    }
    // Linear axes: the maps are fixed over the loop, and while the points stay in one pixel
    // column only its extremes are kept, in locals.
    const double xs = pane->m_Xscale, xo = pane->m_Xoffset, ys = pane->m_Yscale[k], yo = pane->m_Yoffset[k];
    size_t i = 0;
    while (i < n) {
        Reduce(pane, c, {x[i] * xs + xo, double(y[i]) * ys + yo});
        i++;
        if (!c.open) continue;
        const double left = double(c.column), right = left + 1.0;
        double lowX = c.low.x, lowY = c.low.y, highX = c.high.x, highY = c.high.y;
        int32_t count = c.count, lowAt = c.lowAt, highAt = c.highAt;
        if (ascending && xs > 0) {
            // The column's points found by their abscissas, then only their values scanned.
            const size_t end = EndBelow(x, i, n, (right - xo) / xs);
            // Two passes that vectorise: the extremes (and whether every value is a number),
            // then where each first occurs.
            Y vlo = y[i < end ? i : 0], vhi = vlo;
            int bad = 0;
            size_t at = i;
            if (end - i >= 16) {
                // Eight lanes of independent extremes.
                Y lo8[8], hi8[8];
                int bad8[8] = {};
                for (int l = 0; l < 8; l++) lo8[l] = hi8[l] = y[i];
                for (; at + 8 <= end; at += 8)
                    for (int l = 0; l < 8; l++) {
                        const Y v = y[at + l];
                        bad8[l] |= !(std::fabs(v) <= std::numeric_limits<Y>::max());
                        lo8[l] = v < lo8[l] ? v : lo8[l];
                        hi8[l] = v > hi8[l] ? v : hi8[l];
                    }
                for (int l = 0; l < 8; l++) {
                    bad |= bad8[l];
                    vlo = lo8[l] < vlo ? lo8[l] : vlo;
                    vhi = hi8[l] > vhi ? hi8[l] : vhi;
                }
            }
            for (; at < end; at++) {
                const Y v = y[at];
                bad |= !(std::fabs(v) <= std::numeric_limits<Y>::max());
                vlo = v < vlo ? v : vlo;
                vhi = v > vhi ? v : vhi;
            }
            size_t atLo = i, atHi = i;
            if (!bad && end > i) {
                while (y[atLo] != vlo) atLo++;
                while (y[atHi] != vhi) atHi++;
            }
            if (!bad && end > i) {
                // y grows upward on the canvas's map when ys > 0; else the extremes swap.
                const size_t a = ys > 0 ? atLo : atHi, b = ys > 0 ? atHi : atLo;
                const double pa = double(y[a]) * ys + yo, pb = double(y[b]) * ys + yo;
                if (pa < lowY) {
                    lowX = x[a] * xs + xo;
                    lowY = pa;
                    lowAt = count + int32_t(a - i);
                }
                if (pb > highY) {
                    highX = x[b] * xs + xo;
                    highY = pb;
                    highAt = count + int32_t(b - i);
                }
                count += int32_t(end - i);
                i = end;
            }
        }
        for (; i < n; i++) {
            const double px = x[i] * xs + xo, py = double(y[i]) * ys + yo;
            if (!(px >= left && px < right) || !(std::fabs(py) < 1e308)) break;
            const bool lower = py < lowY, higher = py > highY;
            lowX = lower ? px : lowX;
            lowY = lower ? py : lowY;
            lowAt = lower ? count : lowAt;
            highX = higher ? px : highX;
            highY = higher ? py : highY;
            highAt = higher ? count : highAt;
            count++;
        }
        c.low = {lowX, lowY};
        c.high = {highX, highY};
        c.count = count;
        c.lowAt = lowAt;
        c.highAt = highAt;
    }
}

}  // namespace

void Flush(sPane* pane) {
    if (!pane->m_view) return;
    CloseColumn(pane, pane->m_view->m_column);
    Stroke(pane->m_view);
}

void MoveTo(sPane* pane, ViewPoint point, bool noDot) {
    RawView* v = pane->m_view;
    if (!v) return;
    Flush(pane);
    v->m_Points[0] = ToPixels(pane, point);
    v->m_LargePixel[0] = pane->m_LargePixels && !noDot;
    v->m_NcfltPoints = 1;
}

void LineTo(sPane* pane, ViewPoint point) {
    if (RawView* v = pane->m_view) Reduce(pane, v->m_column, ToPixels(pane, point));
}

void LineTo(sPane* pane, const double* x, const double* y, size_t n) { LineToAll(pane, x, y, n); }
void LineTo(sPane* pane, const double* x, const float* y, size_t n) { LineToAll(pane, x, y, n); }
void LineToAscending(sPane* pane, const double* x, const double* y, size_t n) { LineToAll(pane, x, y, n, true); }
void LineToAscending(sPane* pane, const double* x, const float* y, size_t n) { LineToAll(pane, x, y, n, true); }

CanvasColor ColorFromWord(uint32_t bgr) {
    return CanvasColor{uint8_t(bgr & 0xFF), uint8_t((bgr >> 8) & 0xFF), uint8_t((bgr >> 16) & 0xFF), 255};
}

void DrawLine(Canvas& canvas, double x0, double y0, double x1, double y1) { canvas.DrawLine(x0, y0, x1, y1); }

void DrawGridLine(Canvas& canvas, double x0, double y0, double x1, double y1) {
    canvas.SetPen(ColorFromWord(GridColor), 1.0, CanvasPenStyle::Dot);
    canvas.DrawLine(x0, y0, x1, y1);
}

int Xbetween(const sPane* pane, double x, double hi) {
    const double lo = pane->m_Xlow, t = pane->m_Xtol;
    if (hi > lo) {
        if (x >= lo - t && x <= hi + t) return 0;
        return x < lo - t ? -1 : 1;
    }
    if (x >= hi - t && x <= lo + t) return 0;
    return x > lo + t ? -1 : 1;
}

int Xbetween(const sPane* pane, double x) { return Xbetween(pane, x, pane->m_Xhigh); }

int EndPointCase(int previous, int current) {
    if (previous == -2 || previous == current) return 0;
    if (previous == -1 && current == 0) return -1;
    if (previous == -1 && current == 1) return 2;
    if (previous == 0 && current == 1) return 1;
    return 0;
}

double LimitOrdinate(sPane* pane, int k, double x) {
    CRawSimDataSet* data = pane->m_view ? pane->m_view->m_data : nullptr;
    if (!data || !data->m_data || data->m_nPoints < 2 || !data->m_nVars) return 0.0;
    const uint64_t n = data->m_nPoints;
    if (data->IsComplex()) {
        const sComplex* rec = static_cast<const sComplex*>(data->m_data);
        x = std::max(x, rec[0].re);
        return std::min(x, rec[(n - 1) * data->m_nVars].re);
    }
    const double* col = static_cast<const double*>(data->Columns()[0]);
    if (!col) return 0.0;
    const bool quad = data->IsQuadratic();
    auto at = [&](uint64_t p) { return quad ? std::fabs(col[p]) : col[p]; };
    uint64_t first = 0, last = n - 1;
    if (data->m_flags & RAW_STEPPED) {
        const uint64_t cache = std::min<uint64_t>(pane->m_cursors[k & 1].m_cache, n - 1);
        first = std::min<uint64_t>(data->RealStartOfStep(cache), n - 1);
        last = std::min<uint64_t>(data->RealEndOfStep(cache), n - 1);
    }
    if (data->ForwardData()) {
        x = std::max(x, at(first));
        return std::min(x, at(last));
    }
    x = std::min(x, at(first));
    return std::max(x, at(last));
}

void ExtendStepFlagArray(sPane* pane, uint64_t n) {
    if (pane->m_stepFlags && pane->m_NstepFlags && pane->m_NstepFlags >= n) return;
    const uint64_t old = pane->m_stepFlags ? pane->m_NstepFlags : 0;
    pane->m_stepFlags = static_cast<uint8_t*>(trealloc(pane->m_stepFlags, size_t(n)));
    for (uint64_t i = old; i < n; i++) pane->m_stepFlags[i] = 1;
    pane->m_NstepFlags = n;
}

bool NeedToDecreaseForward(uint64_t i, double v, const double* x) {
    return i > 0 && x[i] - 1e-6 * std::fabs(x[i - 1] - x[i]) > v;
}
bool NeedToDecreaseReverse(uint64_t i, double v, const double* x) {
    return i > 0 && v > x[i] + 1e-6 * std::fabs(x[i - 1] - x[i]);
}
bool NeedToDecreaseQuad(uint64_t i, double v, const double* x) {
    return i > 0 && std::fabs(x[i]) - 1e-6 * std::fabs(std::fabs(x[i - 1]) - std::fabs(x[i])) > v;
}
bool NeedToDecreaseCache(double v, double a, double b) { return a - 1e-6 * std::fabs(b - a) > v; }
bool NeedToIncreaseForward(uint64_t i, uint64_t n, double v, const double* x) {
    return i + 1 < n && v > x[i + 1] + 1e-6 * std::fabs(x[i + 1] - x[i]);
}
bool NeedToIncreaseReverse(uint64_t i, uint64_t n, double v, const double* x) {
    return i + 1 < n && x[i + 1] - 1e-6 * std::fabs(x[i + 1] - x[i]) > v;
}
bool NeedToIncreaseQuad(uint64_t i, uint64_t n, double v, const double* x) {
    return i + 1 < n && v > std::fabs(x[i + 1]) + 1e-6 * std::fabs(std::fabs(x[i + 1]) - std::fabs(x[i]));
}
bool NeedToIncreaseCache(double v, double a, double b) { return v > b + 1e-6 * std::fabs(b - a); }
