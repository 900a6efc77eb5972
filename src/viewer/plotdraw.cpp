// The frame of a pane (pixel maps, ticks, tick labels, grid lines, axis titles) and its traces:
// data variables and expressions against the abscissa, parametric (x-y) plots, eye diagrams
// and the Bode, Nyquist and Cartesian plots of complex data.
#include "viewer/plotdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/engineering.h"
#include "viewer/axislimits.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

// The points are const, so the flip is done on a copy: with a height of 600, y = 100 goes to the
// target as 500.
void FlipCanvas::DrawPolyline(const CanvasPoint* p, size_t n) {
    std::vector<CanvasPoint> q(p, p + n);
    for (CanvasPoint& c : q) c.y = m_h - c.y;
    m_t.DrawPolyline(q.data(), q.size());
}

void FlipCanvas::DrawPolygon(const CanvasPoint* p, size_t n) {
    std::vector<CanvasPoint> q(p, p + n);
    for (CanvasPoint& c : q) c.y = m_h - c.y;
    m_t.DrawPolygon(q.data(), q.size());
}

namespace {

// Bounds the tick loops, so that a step too small to move the running value cannot keep the
// drawing going for ever.
constexpr int kMaxTickWalk = 10000;

// Pairs the view with the axis colour. The canvas is fetched again at each call, and without one
// the pen and line calls do nothing.
struct Ink {
    RawView* view;
    CanvasColor color;
    Canvas* canvas() const { return view->m_canvas; }
    void Pen() const {
        if (Canvas* c = canvas()) c->SetPen(color, 1.0, CanvasPenStyle::Solid);
    }
    void Line(double x0, double y0, double x1, double y1) const {
        if (Canvas* c = canvas()) c->DrawLine(x0, y0, x1, y1);
    }
    // Text bypasses the flipping canvas: it goes to the target behind it, together with the frame
    // height.
    void Text(double x, double y, const char* s, int justify) const {
        if (view->m_drawing) view->DrawText(view->m_drawing->Target(), {x, y}, s, justify, &color, view->m_drawing->Height());
    }
    // A grid line changes the pen; the pane's pending polyline goes first, the axis pen after.
    void Grid(sPane* pane, double x0, double y0, double x1, double y1) const {
        if (Canvas* c = canvas()) {
            DrawGridLine(*c, x0, y0, x1, y1);
            Flush(pane);
            Pen();
        }
    }
};

// Ticks are placed at the value their label prints, not at the exact one, so that the mark and the
// number beside it agree.
double ReadBack(const char* label) { return CaseEngAtof(label); }

// Where vertical axis i stands: walking the axes below it, odd ones push the right edge out and
// even ones the left edge.
double AxisPosition(const sPane* pane, int i, double tickSize, bool whole) {
    double left = pane->m_plotRect.Left(), right = pane->m_plotRect.Right();
    for (int j = 0; j < i; j++) {
        // Each axis takes its label width plus one and a half tick lengths: a width of 40 and
        // ticks of 8 put axis 2 at 52 left of the plot, since only axis 0 precedes it on that
        // side.
        double w = pane->m_YlabelSize[j].width + tickSize + 0.5 * tickSize;
        if (whole) w = std::trunc(w);
        if (j & 1)
            right += w;
        else
            left -= w;
    }
    return (i & 1) ? right : left;
}

// Walks whole decades from the one at or below the left limit. Powers of ten get a full tick and,
// where there is room, a label; the multiples 2 to 9 get half a tick.
void HorizontalLogTicks(sPane* pane, const Ink& ink, double tickSize) {
    const ViewRect& r = pane->m_plotRect;
    const double left = r.Left(), right = r.Right(), bottom = r.Bottom(), top = r.Top();
    // The logarithm needs a positive left limit; written as negated comparisons, the tests turn
    // away NaN too.
    if (!(r.width > 0) || !(pane->m_Xlow > 0) || !std::isfinite(pane->m_Xhigh)) return;
    double lastRight = 0;
    bool anyLabel = false;
    double d = std::pow(10.0, std::floor(std::log10(pane->m_Xlow)));
    // The one percent of slack keeps a decade that equals the right limit: with a limit of 1000, d
    // = 1000 still passes because 1010 is greater.
    for (int decades = 0; 1.01 * pane->m_Xhigh > d && decades < kMaxTickWalk; decades++, d *= 10) {
        for (int k = 1; k <= 9; k++) {
            const double x = k * d;
            if (!ShouldDrawTick(pane->m_Xlow, x, pane->m_Xhigh)) continue;
            double px = pane->m_Xscale * std::log10(x) + pane->m_Xoffset;
            if (pane->m_drawHorzAxis && px >= left - 0.5 && px <= right + 0.5) {
                if (k == 1) {
                    char label[kEngineeringFormatSize];
                    EngineeringFormat(d, pane->m_XUnitAbbrev, label, 0, -1);
                    const double v = ReadBack(label);
                    if (v > 0) px = pane->m_Xscale * std::log10(v) + pane->m_Xoffset;
                    const double w = pane->m_view->GetTextExtent(label).width;
                    // A label that would run into the previous one is dropped, but its tick is
                    // still drawn. The flag lets the first label through whatever its position.
                    if (!anyLabel || px - (w + 1) / 2 > lastRight) {
                        ink.Text(px, bottom - tickSize, label, 4);
                        lastRight = px + (w + 1) / 2;
                        anyLabel = true;
                    }
                    ink.Line(px, bottom, px, bottom - tickSize);
                } else {
                    ink.Line(px, bottom, px, bottom - 0.5 * tickSize);
                }
            }
            // Minor multiples get grid lines too; lines within a tenth of a pixel of the left or
            // right edge are left to the frame.
            if (pane->m_Ntraces && pane->m_GridStyle == 1 && px <= right + 0.001 && std::fabs(px - left) > 0.1 &&
                std::fabs(px - right) > 0.1)
                ink.Grid(pane, px, bottom, px, top);
        }
    }
}

// Serves linear axes and also logarithmic ones spanning less than 1.5 decades, where the ticks are
// even in value but placed through log10.
void HorizontalLinearTicks(sPane* pane, CRawSimDataSet* data, const Ink& ink, double tickSize) {
    const ViewRect& r = pane->m_plotRect;
    const double left = r.Left(), right = r.Right(), bottom = r.Bottom(), top = r.Top();
    const bool narrow = pane->m_LogX && pane->m_NarrowLogX;
    double step = pane->m_Xgrid, start, limit;
    if (pane->m_Xhigh > pane->m_Xlow) {
        start = pane->m_Xlow;
        limit = pane->m_Xhigh + 1.5 * step;
    } else {
        // With reversed limits the walk still runs upward from the smaller one, so the step is
        // made positive and stored back in the pane.
        pane->m_Xgrid = step = std::fabs(step);
        start = pane->m_Xhigh;
        limit = pane->m_Xlow + 1.5 * step;
    }
    const double room = pane->m_XlabelSize.width + tickSize;
    double labelStep = step;
    // Finds the smallest multiple of the step, up to 15, whose labels fit: 20 pixels a step and a
    // room of 50 give k = 3, as 41 is too little and 61 enough. A narrow log axis has uneven
    // spacing and relies on the distance test in the loop instead.
    if (!narrow) {
        int k = 1;
        while (k < 15 && std::fabs(k * step * pane->m_Xscale + 0.999999) < room) k++;
        labelStep = k * step;
    }
    if (!(r.width > 0) || data->m_nPoints < 2 || !(labelStep > 0) || !(start <= limit + 0.1 * labelStep)) return;
    limit += 0.1 * labelStep;
    double last = -1e308, x = start;
    for (int n = 0; x <= limit && n < kMaxTickWalk; n++, x += labelStep) {
        // Repeated addition can leave a tiny remainder where zero is meant; snapping it makes the
        // label read as zero.
        if (std::fabs(x) < 0.001 * labelStep) x = 0;
        if (!ShouldDrawTick(pane->m_Xlow, x, pane->m_Xhigh)) continue;
        char label[kEngineeringFormatSize];
        EngineeringFormat(x, pane->m_XUnitAbbrev, label, pane->m_Xmult, pane->m_NdigitsX);
        const double v = ReadBack(label);
        const double px = pane->m_Xscale * (narrow ? std::log10(v) : v) + pane->m_Xoffset;
        if (!(px >= left - 0.5 && px <= right + 0.5) || std::fabs(px - last) < room) continue;
        if (pane->m_drawHorzAxis) ink.Line(px, bottom, px, bottom - tickSize);
        // A left limit the label shows rounded gets its tick only.
        if (n == 0 && std::fabs(v - x) >= 1e-10) continue;
        if (pane->m_drawHorzAxis) ink.Text(px, bottom - tickSize, label, 4);
        if (n && pane->m_Ntraces && pane->m_GridStyle == 1 && std::fabs(px - right) > 0.1)
            ink.Grid(pane, px, bottom, px, top);
        // Only labelled ticks move this mark, so the room is measured from the last printed label.
        last = px;
    }
}

// Multiplies up from the lower limit itself, so the ticks fall on decades when that limit is a
// power of ten: 0.01 gives 0.01 to 0.09, then 0.1.
void VerticalDecades(sPane* pane, int i, const Ink& ink, double tickSize) {
    const ViewRect& r = pane->m_plotRect;
    const double ax = AxisPosition(pane, i, tickSize, false);
    // Axes 0 and 1 lie on the sides of the frame, which is drawn at the end; axes further out need
    // a line of their own.
    if (i >= 2) ink.Line(ax, r.Bottom(), ax, r.Top());
    const double out = (i & 1) ? 1 : -1;
    double lastY = 0;
    bool anyLabel = false;
    double d = pane->m_Ylow[i];
    if (!(d > 0)) return;
    for (int decades = 0; decades < kMaxTickWalk; decades++, d *= 10) {
        for (int k = 1; k <= 9; k++) {
            const double y = k * d;
            if (!ShouldDrawTick(pane->m_Ylow[i], y, pane->m_Yhigh[i])) continue;
            // No axis is passed here; the caller has to set m_curAxis to i before this walk.
            const double py = VertPixelMap(pane, y);
            if (k == 1) {
                char label[64];
                std::snprintf(label, sizeof label, "%g", d);
                if (!anyLabel || py > pane->m_YlabelSize[i].height + lastY) {
                    ink.Text(ax + out * tickSize, py, label, (i & 1) ? 1 : 2);
                    lastY = py;
                    anyLabel = true;
                }
                ink.Line(ax, py, ax + out * tickSize, py);
                if (i == 0 && pane->m_GridStyle == 1 && std::fabs(py - r.Bottom()) > 0.1 && std::fabs(py - r.Top()) > 0.1)
                    ink.Grid(pane, r.Left(), py, r.Right(), py);
            } else {
                ink.Line(ax, py, ax + out * 0.5 * tickSize, py);
            }
        }
        if (!(1.01 * pane->m_Yhigh[i] > d * 10)) break;
    }
}

// Steps evenly in decibels although the limits are stored as plain magnitudes: they are converted
// with db for the walk, and each label goes back through invdb for the pixel map.
void DecibelTicks(sPane* pane, const double* work, const Ink& ink, double tickSize) {
    const ViewRect& r = pane->m_plotRect;
    const double lo = db(pane->m_Ylow[0]), hi = db(pane->m_Yhigh[0]), step = work[0];
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || hi == lo) return;
    // Widens the label step until lines no longer crowd: 1 dB steps over 100 dB in 300 pixels are
    // 3 pixels apart, so a label height of 14 gives n = 5.
    int n = 1;
    while (n < 100 && std::fabs(n * step * r.height / (hi - lo)) < pane->m_YlabelSize[0].height - 1) n++;
    const double labelStep = n * step;
    double y = lo;
    for (int count = 0; y < hi + step && count < kMaxTickWalk; count++, y += labelStep) {
        if (std::fabs(y) < 0.001 * labelStep) y = 0;
        if (!ShouldDrawTick(lo, y, hi)) continue;
        char label[kEngineeringFormatSize];
        EngineeringFormat(y, pane->m_YUnitAbbrev[0], label, pane->m_Ymult[0], pane->m_NdigitsY[0]);
        const double py = VertPixelMap(pane, invdb(ReadBack(label)));
        ink.Text(r.Left() - tickSize, py, label, 2);
        ink.Line(r.Left(), py, r.Left() - tickSize, py);
        if (count && pane->m_GridStyle == 1 && std::fabs(py - r.Top()) > 0.1) ink.Grid(pane, r.Left(), py, r.Right(), py);
    }
}

void VerticalLinearTicks(sPane* pane, int i, const double* work, bool complex, bool axis0Shown, const Ink& ink,
                         double tickSize) {
    const ViewRect& r = pane->m_plotRect;
    const double step = work[i];
    double labelStep = step;
    // Only a linear axis has even spacing to work out a multiple from; a narrow log axis on the
    // left is thinned tick by tick below.
    if (pane->m_LogY[i] == 0) {
        int k = 1;
        while (k < 15 && std::fabs(k * step * pane->m_Yscale[i]) + 0.999999 < pane->m_YlabelSize[i].height - 1) k++;
        labelStep = k * step;
    }
    const double ax = AxisPosition(pane, i, tickSize, true);
    if (i >= 2) ink.Line(ax, r.Bottom(), ax, r.Top());
    if (!(labelStep > 0)) return;
    const double lo = std::min(pane->m_Ylow[i], pane->m_Yhigh[i]), hi = std::max(pane->m_Ylow[i], pane->m_Yhigh[i]);
    // Grid lines: axis 0 always; another axis only where a complex plot hides its left axis.
    const bool leftHidden = pane->m_Representation == 2 ? !pane->m_PltReal : !pane->m_PltMag;
    const bool grid = pane->m_GridStyle == 1 && (i == 0 || (complex && leftHidden));
    const double gridLeft = axis0Shown ? AxisPosition(pane, i, tickSize, true) : r.Left();
    double last = 0, y = lo;
    bool anyLabel = false;
    for (int count = 0; y < hi + 1.5 * step && count < kMaxTickWalk; count++, y += labelStep) {
        if (std::fabs(y) < 0.001 * labelStep) y = 0;
        if (!ShouldDrawTick(pane->m_Ylow[i], y, pane->m_Yhigh[i])) continue;
        char label[kEngineeringFormatSize];
        EngineeringFormat(y, pane->m_YUnitAbbrev[i], label, pane->m_Ymult[i], pane->m_NdigitsY[i]);
        const double py = VertPixelMap(pane, ReadBack(label));
        if (py < r.Bottom() - 0.001 || py > r.Top() + 0.001) continue;
        if (i & 1) {
            // The text is anchored beyond the full label width with the justification the left
            // axes use, so the numbers line up at their far end.
            ink.Text(ax + tickSize + 2.0 + pane->m_YlabelSize[i].width, py, label, 2);
            ink.Line(ax, py, ax + tickSize, py);
        } else if (pane->m_LogY[i] == 0 || !anyLabel || py >= last + pane->m_YlabelSize[i].height) {
            ink.Text(ax - tickSize, py, label, 2);
            ink.Line(ax, py, ax - tickSize, py);
            last = py;
            anyLabel = true;
        }
        if (grid && std::fabs(py - r.Bottom()) > 0.1 && std::fabs(py - r.Top()) > 0.1)
            ink.Grid(pane, i == 0 ? gridLeft : r.Left(), py, (i & 1) ? ax : r.Right(), py);
    }
}

}  // namespace

// Sets the pixel maps first, as everything drawn afterwards goes through them; with computeOnly it
// stops there and needs no view. Axis limits, grid steps and label sizes must already be set.
void DrawTicksAndAxes(sPane* pane, CRawSimDataSet* data, int computeOnly, double tickSize, bool active) {
    if (!pane || !data) return;
    const ViewRect& r = pane->m_plotRect;
    pane->m_Xmult = EngineeringMult(pane->m_Xlow, pane->m_Xhigh);
    // Limits of 10 and 200 span 1.3 decades and count as narrow; 10 and 1000 span 2 and get decade
    // ticks.
    pane->m_NarrowLogX = pane->m_LogX && std::fabs(std::log10(pane->m_Xhigh / pane->m_Xlow)) < 1.5;
    const bool complex = data->IsComplex();
    // A working copy of the grid steps, so that the coarser step chosen below does not overwrite
    // m_Ygrid.
    double work[kMaxYaxes] = {};
    const int nAxes = std::clamp(pane->m_NYaxes, 0, kMaxYaxes);
    std::copy(pane->m_Ygrid, pane->m_Ygrid + nAxes, work);
    bool big[kMaxYaxes] = {};
    const double labelHeight = std::max(pane->m_YlabelSize[0].height, pane->m_YlabelSize[1].height);
    for (int i = 0; i < nAxes; i++)
        if (!pane->m_LogY[i]) big[i] = UseBigGrid(labelHeight, r.height, pane->m_Ylow[i], pane->m_Yhigh[i], pane->m_Ygrid[i]);
    // With a grid shown, the first two axes use the coarse step together or not at all, and not at
    // all if either is logarithmic.
    if (nAxes >= 2 && pane->m_GridStyle == 1) {
        if (pane->m_LogY[0] || pane->m_LogY[1])
            big[0] = big[1] = false;
        else if (big[0] || big[1])
            big[0] = big[1] = true;
    }
    // The pixel maps.
    if (pane->m_LogX) {
        // The map is scale * log10(x) + offset: limits of 10 and 1000 over 400 pixels from a left
        // edge of 50 give 200 and -150, so x = 100 lands at 250.
        pane->m_Xscale = r.width / (std::log10(pane->m_Xhigh) - std::log10(pane->m_Xlow));
        pane->m_Xoffset = r.Left() - pane->m_Xscale * std::log10(pane->m_Xlow);
        pane->m_Xtol = std::min(0.1 * pane->m_Xlow, 1e-6 * pane->m_Xhigh);
    } else {
        if (pane->m_Xhigh != pane->m_Xlow) {
            pane->m_Xscale = r.width / (pane->m_Xhigh - pane->m_Xlow);
            pane->m_Xoffset = r.Left() - pane->m_Xlow * pane->m_Xscale;
        } else {
            pane->m_Xscale = 1;
            pane->m_Xoffset = 0;
        }
        pane->m_Xtol = 0;
    }
    for (int i = 0; i < nAxes; i++) {
        pane->m_curAxis = i;
        if (pane->m_LogY[i]) {
            pane->m_NarrowLogY[i] = std::fabs(std::log10(pane->m_Yhigh[i] / pane->m_Ylow[i])) < 1.5;
            pane->m_Yscale[i] = r.height / (std::log10(pane->m_Yhigh[i]) - std::log10(pane->m_Ylow[i]));
            pane->m_Yoffset[i] = r.Bottom() - pane->m_Yscale[i] * std::log10(pane->m_Ylow[i]);
            pane->m_Ytol[i] = 1e-12;
        } else {
            pane->m_NarrowLogY[i] = 0;
            pane->m_Yscale[i] = r.height / (pane->m_Yhigh[i] - pane->m_Ylow[i]);
            pane->m_Yoffset[i] = r.Bottom() - pane->m_Ylow[i] * pane->m_Yscale[i];
            pane->m_Ytol[i] = 0;
            // Half the range as the step leaves three ticks: limits of 0 and 10 give 0, 5 and 10.
            if (big[i]) work[i] = (pane->m_Yhigh[i] - pane->m_Ylow[i]) * 0.5;
        }
        // Empty or invalid limits give no finite scale; zero marks such an axis, and the drawing
        // loop skips it.
        if (!std::isfinite(pane->m_Yscale[i])) pane->m_Yscale[i] = 0;
    }
    if (!std::isfinite(pane->m_Xscale)) pane->m_Xscale = 0;
    if (computeOnly) return;

    RawView* view = pane->m_view;
    if (!view) return;
    const Ink ink{view, ColorFromWord(active ? Color[1] : InActiveAxisColor)};
    Flush(pane);
    ink.Pen();
    if (pane->m_Ntraces || pane->m_drawHorzAxis) {
        if (pane->m_showXtitle) {
            const char* title = pane->m_Parametric ? pane->m_Parametric
                                : data->m_nVars && data->m_vars[0].displayName ? data->m_vars[0].displayName
                                                                               : "";
            ink.Text(r.Left() + r.width * 0.5, pane->m_paneRect.Bottom(), title, 8);
        }
        if (std::isfinite(pane->m_Xlow) && std::isfinite(pane->m_Xhigh)) {
            if (pane->m_LogX && !pane->m_NarrowLogX)
                HorizontalLogTicks(pane, ink, tickSize);
            else
                HorizontalLinearTicks(pane, data, ink, tickSize);
        }
        if (pane->m_Ntraces && nAxes > 0) {
            // PlotAxis is passed no axis number, so the current axis is set before asking about
            // axis 0.
            pane->m_curAxis = 0;
            const bool axis0Shown = PlotAxis(pane, complex);
            for (int i = 0; i < nAxes; i++) {
                pane->m_curAxis = i;
                if (!PlotAxis(pane, complex) || pane->m_Yscale[i] == 0) continue;
                if (!std::isfinite(pane->m_Ylow[i]) || !std::isfinite(pane->m_Yhigh[i])) continue;
                // A narrow axis with mode 1 falls through to the linear walk, while mode 2 on axis
                // 0 takes the decibel walk whatever its span.
                if (pane->m_LogY[i] == 1 && !pane->m_NarrowLogY[i])
                    VerticalDecades(pane, i, ink, tickSize);
                else if (i == 0 && pane->m_LogY[0] == 2)
                    DecibelTicks(pane, work, ink, tickSize);
                else
                    VerticalLinearTicks(pane, i, work, complex, axis0Shown, ink, tickSize);
            }
        }
    }
    // The frame comes last, over the ends of the grid lines, and needs the axis pen again after
    // the pending polyline has gone out.
    Flush(pane);
    ink.Pen();
    if (Canvas* c = view->m_canvas) c->DrawRect(r.x, r.y, r.width, r.height);
}
