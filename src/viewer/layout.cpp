// Label sizes and the trace-label grid, pixel maps, and the hit tests and distances of the
// mouse code. View coordinates: origin at the bottom left, y upward.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/canvas.h"
#include "foundation/engineering.h"
#include "schematic/helpers.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {

// Bounds each tick loop below: when the grid is far smaller than the limits, adding it to v may no
// longer change v, and the loop would not end.
constexpr int kMaxTicks = 10000;

ViewSize Measure(const TextMetrics& m, const char* text) {
    const CanvasFont font{RawFontName, double(WaveFontSize)};
    if (!text || !*text) return {};
    return {m.Width(font, text), m.Ascent(font) + m.Descent(font)};
}

void Grow(ViewSize* big, ViewSize s) {
    big->width = std::max(big->width, s.width);
    big->height = std::max(big->height, s.height);
}

// Decimals after the decimal point of a formatted number.
int Decimals(const char* text) {
    const char* dot = std::strchr(text, '.');
    if (!dot) return 0;
    int n = 0;
    for (const char* p = dot + 1; *p >= '0' && *p <= '9'; p++) n++;
    return n;
}

// Linear tick labels from min to max: decimals counted without unit, then measured with it.
ViewSize LinearLabels(const RawView* view, double a, double b, double grid, char mult, const char* units,
                      int* ndigits, double zeroBelowCount, double zeroBelowMeasure) {
    ViewSize big;
    const double lo = std::min(a, b), hi = std::max(a, b);
    *ndigits = 0;
    if (!(grid > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return big;
    char buf[kEngineeringFormatSize];
    int n = 0;
    // Half a grid step of slack keeps the last tick when the additions have drifted past hi: from
    // 0 to 1 by 0.1 the limit is 1.05, and 11 ticks are visited.
    for (double v = lo; v < hi + grid / 2 && n < kMaxTicks; v += grid, n++) {
        // A tick at zero can come out as a tiny remainder of the additions, which would print as a
        // long odd number. Values closer to zero than this fraction of the grid are shown as 0.
        const double w = std::fabs(v) < grid * zeroBelowCount ? 0.0 : v;
        *ndigits = std::max(*ndigits, Decimals(EngineeringFormat(w, "", buf, mult, -1)));
    }
    n = 0;
    // The ticks are walked again because the common number of decimals, which changes the widths,
    // is known only after the first pass.
    for (double v = lo; v < hi + grid / 2 && n < kMaxTicks; v += grid, n++) {
        const double w = std::fabs(v) < grid * zeroBelowMeasure ? 0.0 : v;
        Grow(&big, view->GetTextExtent(EngineeringFormat(w, units, buf, mult, *ndigits)));
    }
    return big;
}

// The cell of trace i in the label grid, and the geometry of the strip.
struct Cell {
    double centre, top, labelH;
};
// Cells fill from left to right and rows run downward from the top of the strip. With 3 columns
// and a plot 300 wide, trace 4 falls in column 1, row 1: its centre is 150 right of the plot's
// left edge, its top one label height below the strip's top.
Cell LabelCell(const sPane* pane, int i) {
    const int perRow = std::max(1, pane->m_labelGrid.x);
    const int c = i % perRow, r = i / perRow;
    const double cellW = pane->m_plotRect.width / perRow;
    const double stripTop = pane->m_plotRect.Top() + pane->m_labelStripHeight;
    const double h = pane->m_traceLabelSize.height;
    return {(c + 0.5) * cellW + pane->m_plotRect.Left(), stripTop - r * h, h};
}

}  // namespace

// Needs the limits, grids, multipliers and log flags already set in the pane. Units are settled
// first because the X labels are measured with them; ArrangeTraceLabels and LabelSizeRequirements
// read the resulting sizes, so they have to run afterwards.
void CalcLabelSizes(sPane* pane, CRawSimDataSet* data) {
    RawView* view = pane->m_view;
    if (data && !data->IsComplex() && pane->m_Representation != 1) {
        if (pane->m_Parametric && *pane->m_Parametric) {
            CRealExpression expr;
            char* err = expr.Compile(pane->m_Parametric, data, data->IsQuadratic(), data->IsNoiseAnal(), true);
            SetUnitText(pane->m_XUnitAbbrev, err ? "" : expr.m_units.str());
            std::free(err);
        } else {
            SetUnitText(pane->m_XUnitAbbrev,
                        data->m_nVars && data->m_vars[0].type ? UnitAbbreviation(data->m_vars[0].type) : "");
        }
    }
    pane->m_XlabelSize = {};
    for (ViewSize& s : pane->m_YlabelSize) s = {};
    pane->m_traceLabelSize = {};
    if (!view) return;
    for (int i = 0; i < pane->m_Ntraces; i++) {
        const char* t = TraceText(pane->m_traces[i]);
        Grow(&pane->m_traceLabelSize, view->GetTextExtent(*t ? t : "V(XYZ)"));
    }
    // A pane without traces keeps the height of one text line, which ArrangeTraceLabels then uses
    // for its strip.
    if (pane->m_traceLabelSize.height == 0.0) Grow(&pane->m_traceLabelSize, view->GetTextExtent("XYZ"));

    char buf[kEngineeringFormatSize];
    if (pane->m_LogX && !pane->m_NarrowLogX) {
        int n = 0;
        // One label per decade. The 1 % slack admits the last decade despite rounding, so 1 to
        // 1000 gives four labels. The test v > 0 ends the loop for a lower limit of 0, which
        // multiplying by 10 would never raise.
        for (double v = pane->m_Xlow; v < 1.01 * pane->m_Xhigh && v > 0.0 && n < kMaxTicks; v *= 10.0, n++)
            Grow(&pane->m_XlabelSize, view->GetTextExtent(EngineeringFormat(v, pane->m_XUnitAbbrev, buf, 0, -1)));
    } else {
        pane->m_XlabelSize = LinearLabels(view, pane->m_Xlow, pane->m_Xhigh, pane->m_Xgrid, pane->m_Xmult,
                                          pane->m_XUnitAbbrev, &pane->m_NdigitsX, 0.1, 0.1);
    }
    const bool complex = data && data->IsComplex();
    for (int k = 0; k < std::min(pane->m_NYaxes, kMaxYaxes); k++) {
        // PlotAxis is given no axis number, so m_curAxis is set before the call. The loop leaves
        // it on the last axis visited, and the map overloads without an index read it.
        pane->m_curAxis = k;
        if (!PlotAxis(pane, complex)) continue;
        const double lo = pane->m_Ylow[k], hi = pane->m_Yhigh[k];
        if (pane->m_LogY[k] == 1 && !pane->m_NarrowLogY[k]) {
            int n = 0;
            for (double v = lo; v < 1.01 * hi && v > 0.0 && n < kMaxTicks; v *= 10.0, n++) {
                std::snprintf(buf, sizeof buf, "%g", v);
                Grow(&pane->m_YlabelSize[k], view->GetTextExtent(buf));
            }
        } else if (k == 0 && pane->m_LogY[k] == 2) {
            pane->m_YlabelSize[k] = LinearLabels(view, db(lo), db(hi), pane->m_Ygrid[k], pane->m_Ymult[k],
                                                 pane->m_YUnitAbbrev[k], &pane->m_NdigitsY[k], 0.001, 0.1);
        } else {
            pane->m_YlabelSize[k] = LinearLabels(view, lo, hi, pane->m_Ygrid[k], pane->m_Ymult[k],
                                                 pane->m_YUnitAbbrev[k], &pane->m_NdigitsY[k], 0.1, 0.1);
        }
    }
}

// Axes of equal parity share a side, the even ones on the left. The result is the room from axis k
// outward, each further axis adding its label width plus one label height as a gap: widths of 40
// and 30 with a height of 12 need 40 + 30 + 12 = 82.
ViewSize LabelSizeRequirements(const sPane* pane, int k) {
    if (k < 0 || k >= kMaxYaxes) return {};
    ViewSize s{pane->m_YlabelSize[k].width, pane->m_YlabelSize[k].height};
    for (int j = k + 2; j < std::min(pane->m_NYaxes, kMaxYaxes); j += 2) {
        s.width += pane->m_YlabelSize[j].width + pane->m_YlabelSize[j].height;
        s.height = std::max(s.height, pane->m_YlabelSize[j].height);
    }
    return s;
}

// Uses m_traceLabelSize from CalcLabelSizes. A cell is the widest label with a margin on both
// sides: a width of 500, labels of 100 and margins of 10 give 4 to a row, so 9 labels take 3 rows.
double ArrangeTraceLabels(sPane* pane, double width, double margin) {
    const double h = pane->m_traceLabelSize.height;
    double strip;
    if (pane->m_squeezeLabels) {
        strip = margin / 2;
    } else {
        const int n = pane->m_NlabeledTraces;
        if (n <= 0) {
            pane->m_labelGrid = {1, 1};
            strip = h;
        } else {
            const double cell = 2 * margin + pane->m_traceLabelSize.width;
            // The quotient is capped before the conversion, since turning a double beyond the
            // range of int into an int is undefined.
            int perRow = cell > 0.0 ? int(std::min(width / cell, 1e9)) : n;
            perRow = std::max(perRow, 1);
            if (perRow >= n)
                pane->m_labelGrid = {n, 1};
            else
                pane->m_labelGrid = {perRow, (n + perRow - 1) / perRow};
            strip = pane->m_labelGrid.y * h;
        }
    }
    pane->m_labelStripHeight = strip;
    return strip;
}

// The point is tested against the whole strip, then against each label's own text size rather than
// its cell, so the space between two labels is a miss. Where labels overlap, the lower trace index
// wins. On a miss *index is not written.
const char* LabelHit(const sPane* pane, ViewPoint p, const TextMetrics& metrics, int* index) {
    const ViewRect& r = pane->m_plotRect;
    const double stripTop = r.Top() + pane->m_labelStripHeight;
    if (!(p.x > r.Left() && p.x < r.Right() && p.y > r.Top() && p.y < stripTop) || pane->m_Ntraces <= 0)
        return nullptr;
    for (int i = 0; i < pane->m_Ntraces; i++) {
        const Cell c = LabelCell(pane, i);
        const double cx = std::trunc(c.centre), top = std::trunc(c.top);
        const char* text = TraceText(pane->m_traces[i]);
        const ViewSize s = Measure(metrics, text);
        if (p.x > cx - s.width / 2 && p.x < cx + s.width / 2 && p.y > top - s.height && p.y < top) {
            if (index) *index = i;
            return text;
        }
    }
    return nullptr;
}

ViewRect LabelSize(const sPane* pane, int i, const TextMetrics& metrics) {
    if (!pane || i < 0 || i >= pane->m_Ntraces) return {};
    const Cell c = LabelCell(pane, i);
    const ViewSize s = Measure(metrics, TraceText(pane->m_traces[i]));
    return {c.centre - s.width / 2, c.top - c.labelH + 1, s.width, s.height - 2};
}

const char* ParametricExpressionHit(const sPane* pane, ViewPoint p, const TextMetrics& metrics,
                                    CRawSimDataSet* data) {
    if (!data || !pane->m_showXtitle) return nullptr;
    if (!(p.y > pane->m_paneRect.Bottom() && p.y < pane->m_plotRect.Bottom())) return nullptr;
    const char* title = pane->m_Parametric;
    if (!title) title = data->m_nVars && data->m_vars[0].displayName ? data->m_vars[0].displayName : "";
    const ViewSize s = Measure(metrics, title);
    const double centre = pane->m_plotRect.x + pane->m_plotRect.width / 2;
    if (p.y < pane->m_paneRect.Bottom() + s.height && std::fabs(p.x - centre) < s.width / 2) return title;
    return nullptr;
}

bool InLeftAxis(const sPane* pane, ViewPoint p) {
    const ViewRect& r = pane->m_plotRect;
    return pane->m_NYaxes > 0 && p.x > pane->m_paneRect.Left() && p.x < r.Left() && p.y > r.Bottom() &&
           p.y < r.Top();
}

bool InRightAxis(const sPane* pane, ViewPoint p, CRawSimDataSet* data) {
    const ViewRect& r = pane->m_plotRect;
    if (data && data->IsComplex() && pane->m_Representation == 1) return false;
    if (!(p.x > r.Right() && p.x < pane->m_paneRect.Right() && p.y > r.Bottom() && p.y < r.Top())) return false;
    // Complex data has a right axis whatever m_NYaxes says, unless representation 1 has ruled it
    // out above; real data needs a second axis.
    return (data && data->IsComplex()) || pane->m_NYaxes >= 2;
}

bool InHorizAxis(const sPane* pane, ViewPoint p) {
    const ViewRect& r = pane->m_plotRect;
    return p.x > r.Left() && p.x < r.Right() && p.y < r.Bottom() &&
           (p.y > pane->m_paneRect.Bottom() || p.y > r.Bottom() - 4);
}

namespace {

// Walks outward from the plot edge over the axes of one side, each taking its label width, half a
// label height and 4 more. With the left edge at 100 and labels 30 by 12, axis 0 covers 60 to 100
// and axis 2 begins at 60. An x in no band gets the outermost axis.
int WhichAxis(const sPane* pane, double x, int first) {
    const int n = std::min(pane->m_NYaxes, kMaxYaxes);
    const bool left = first == 0;
    double edge = left ? pane->m_plotRect.Left() : pane->m_plotRect.Right();
    int last = first;
    for (int k = first; k < n; k += 2) {
        const double w = pane->m_YlabelSize[k].height / 2 + pane->m_YlabelSize[k].width + 4.0;
        const double next = left ? edge - w : edge + w;
        if (x >= std::min(edge, next) && x <= std::max(edge, next)) return k;
        edge = next;
        last = k;
    }
    return last;
}

}  // namespace

int WhichLeftAxis(const sPane* pane, double x) { return pane->m_NYaxes <= 0 ? 0 : WhichAxis(pane, x, 0); }
int WhichRightAxis(const sPane* pane, double x) { return pane->m_NYaxes < 2 ? 0 : WhichAxis(pane, x, 1); }

double HorzPixelMap(const sPane* pane, double x) {
    return pane->m_Xscale * (pane->m_LogX ? std::log10(x) : x) + pane->m_Xoffset;
}
double HorzPixelInverseMap(const sPane* pane, double p) {
    const double v = (p - pane->m_Xoffset) / pane->m_Xscale;
    return pane->m_LogX ? std::pow(10.0, v) : v;
}
double VertPixelMap(const sPane* pane, double y, int k) {
    k = std::clamp(k, 0, kMaxYaxes - 1);
    if (pane->m_LogY[k] == 0) return y * pane->m_Yscale[k] + pane->m_Yoffset[k];
    // A value without a logarithm is put on the plot's bottom edge, which keeps the result finite.
    if (y <= 0.0) return pane->m_plotRect.Bottom();
    return std::log10(y) * pane->m_Yscale[k] + pane->m_Yoffset[k];
}
double VertPixelMap(const sPane* pane, double y) { return VertPixelMap(pane, y, pane->m_curAxis); }
double VertPixelInverseMap(const sPane* pane, double p, int k) {
    k = std::clamp(k, 0, kMaxYaxes - 1);
    const double v = (p - pane->m_Yoffset[k]) / pane->m_Yscale[k];
    return pane->m_LogY[k] == 0 ? v : std::pow(10.0, v);
}
double VertPixelInverseMap(const sPane* pane, double p) { return VertPixelInverseMap(pane, p, pane->m_curAxis); }

// Unwraps the phase: a jump of more than half a turn from the previous call shifts m_phaseOffset
// by a full turn. After 3.1 rad, an angle of -3.1 becomes 3.183 and the result 182.4 degrees.
// Points have to come in curve order, since m_lastPhase and m_phaseOffset carry over between
// calls.
double Atan2(sPane* pane, double y, double x) {
    constexpr double kPi = 3.141592653589793;
    const double a = std::atan2(y, x);
    double p = a + pane->m_phaseOffset;
    if (std::fabs(p - pane->m_lastPhase) > kPi) {
        pane->m_phaseOffset += p - pane->m_lastPhase > 0 ? -2 * kPi : 2 * kPi;
        p = a + pane->m_phaseOffset;
    }
    pane->m_lastPhase = p;
    return p * 57.29577951308232;
}

double minDiff(double a, double v, double b) {
    if ((v >= a && v <= b) || (v >= b && v <= a)) return 0.0;
    return std::min(std::trunc(std::fabs(a - v)), std::trunc(std::fabs(b - v)));
}

double pythagSqr(ViewPoint a, ViewPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
double pythag(ViewPoint a, ViewPoint b) { return std::sqrt(pythagSqr(a, b)); }

int64_t dxSqrBetweenLineAndPoint(ViewPoint p, ViewPoint a, ViewPoint b) {
    // Horizontal and vertical lines are handled apart because the general formula divides by the
    // slope and by the difference in x. A line of no length ends here too and counts as a point.
    if (a.y == b.y) {
        const double m = minDiff(a.x, p.x, b.x);
        return int64_t((p.y - a.y) * (p.y - a.y) + m * m);
    }
    if (a.x == b.x) {
        const double m = minDiff(a.y, p.y, b.y);
        return int64_t(m * m + (p.x - a.x) * (p.x - a.x));
    }
    const double m = (b.y - a.y) / (b.x - a.x), q = a.y - a.x * m;
    // The foot of the perpendicular from p, in whole pixels: from (0,10) to the line (0,0)-(10,10)
    // it is (5,5), squared distance 50. If it lies beyond the ends, the nearer end decides.
    const double xf = Round((p.x / m + p.y - q) / (1 / m + m));
    const double yf = Round(m * xf + q);
    const bool inX = (xf >= a.x && xf <= b.x) || (xf >= b.x && xf <= a.x);
    const bool inY = (yf >= a.y && yf <= b.y) || (yf >= b.y && yf <= a.y);
    if (inX && inY) return int64_t(pythagSqr(p, {xf, yf}));
    return std::min(int64_t(pythagSqr(p, b)), int64_t(pythagSqr(p, a)));
}

int64_t dxSqrBetweenCircleAndPoint(ViewPoint p, ViewPoint a, ViewPoint b) {
    const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const double rx = std::max(std::fabs(a.x - b.x) / 2, 0.5), ry = std::max(std::fabs(a.y - b.y) / 2, 0.5);
    const double dx = p.x - cx, dy = p.y - cy;
    auto D = [&](double t) {
        const double u = rx * std::cos(t) - dx, v = ry * std::sin(t) - dy;
        return u * u + v * v;
    };
    const double t0 = std::atan2(dy / ry, dx / rx);
    const double d0 = D(t0);
    const double s = std::sqrt(0.1 * d0 / (rx * rx + ry * ry));
    double best = d0;
    // From t0, exact for a circle, the search steps to one side, then the other, and follows the
    // first on which the distance falls, until it rises or 1 radian is passed. A point on the
    // outline has d0 and s of 0, so neither side is better.
    for (int dir : {-1, 1}) {
        const double first = D(t0 + dir * s);
        if (!(first < d0)) continue;
        best = first;
        for (int i = 2; i < 100000; i++) {
            const double t = t0 + dir * i * s;
            if (dir < 0 ? !(t > t0 - 1) : !(t < t0 + 1)) break;
            const double v = D(t);
            if (!(v < best)) break;
            best = v;
        }
        break;
    }
    return int64_t(best);
}

bool IsContained(ViewPoint p, double x0, double x1, double y0, double y1) {
    return p.x >= std::min(x0, x1) && p.x <= std::max(x0, x1) && p.y >= std::min(y0, y1) && p.y <= std::max(y0, y1);
}

bool isbetween(double a, double v, double b) {
    const double t = std::fabs(b - a) * 1e-12;
    return (a - t <= v && v <= b + t) || (b - t <= v && v <= a + t);
}

double limit(double low, double v, double high) { return low > v ? low : std::min(v, high); }

// Comparisons with NaN are false, so NaN fails just as infinity does.
bool IsGoodPoint(ViewPoint p) { return p.x > -1e308 && p.x < 1e308 && p.y > -1e308 && p.y < 1e308; }

namespace {

template <class T>
double InterpQuad(const double* x, const T* y, double at) {
    // A negative x[1] marks a parabola through three points; otherwise a straight line joins two
    // and the third is not read. The sign is only a mark, the magnitude is the abscissa: x of 0,
    // -1, 2 with y of 0, 1, 4 gives c2 = 1, c1 = 0 and 2.25 at 1.5.
    if (x[1] < 0.0) {
        const double x0 = std::fabs(x[0]);
        const double h1 = -x[1] - x0, h2 = x[2] - x0;
        const double g1 = (double(y[1]) - double(y[0])) / h1;
        const double c2 = ((double(y[2]) - double(y[0])) / h2 - g1) / (h2 - h1);
        const double c1 = g1 - h1 * c2;
        return double(y[0]) + c1 * (at - x0) + c2 * (at - x0) * (at - x0);
    }
    return double(y[0]) + (double(y[1]) - double(y[0])) * (at - x[0]) / (x[1] - x[0]);
}

}  // namespace

double interpQuadCoded1(const double* x, const float* y, double at) { return InterpQuad(x, y, at); }
double interpQuadCoded1(const double* x, const double* y, double at) { return InterpQuad(x, y, at); }
