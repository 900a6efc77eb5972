// The traces of one pane: colour, label and clip of each trace, stepped runs, logarithmic
// floors, and the drawing of real, parametric, eye-diagram and complex traces.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/engineering.h"
#include "spice/dev/laplace/laplace.h"
#include "spice/fte/four.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spicelog.h"
#include "viewer/paneengine.h"
#include "viewer/plotdraw.h"
#include "viewer/rawview.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {

// Colours cycle through 2 to 13: 5 gives 6, 13 wraps to 2, and a number outside the range also
// restarts at 2.
int NextColor(int c) { return c >= 13 || c < 2 ? 2 : c + 1; }

// The state one DrawTraces call carries from trace to trace and run to run.
struct Walk {
    sPane* pane;
    CRawSimDataSet* data;
    // When set, NewRun moves to the next colour at each turn, so the runs of a single stepped
    // trace can be told apart.
    bool runColour = false;
    int color = 2;
    int direction = 0;  // +1 forward, -1 backward, 0 not yet known
    // Index of the current run within the trace. It selects the entry of m_stepFlags, so hidden
    // runs must be counted too.
    uint64_t run = 0;
    // False while the current run is switched off. The drawing routines then keep their position
    // up to date without painting.
    bool drawn = true;

    bool Flag(uint64_t r) const {
        // Without a flag array, or for a run past its end, the run counts as switched on.
        return !pane->m_stepFlags || r >= pane->m_NstepFlags ? true : pane->m_stepFlags[r] != 0;
    }
    void SetColor() {
        // The flush comes before the pen change so that segments already queued keep the colour of
        // the run they belong to.
        Flush(pane);
        pane->m_view->m_penColor = ColorFromWord(Color[color]);
    }
    // Counts the run and refreshes its visibility and colour, but does not move the pen. The
    // caller must start a new line itself, or the retrace would be joined to the old run.
    void NewRun() {
        run++;
        drawn = Flag(run);
        if (runColour) {
            color = NextColor(color);
            SetColor();
        }
    }
    // Whether the step from a to b turns against the run direction (settling an unknown one).
    bool Turns(double a, double b) {
        // The first unequal pair fixes the direction and is never reported as a turn. Equal
        // abscissas leave an unknown direction unknown and are no turn later: running forward, 3
        // to 3 continues and 3 to 1 turns.
        if (direction == 0) {
            if (b != a) direction = b > a ? 1 : -1;
            return false;
        }
        return direction > 0 ? b < a : b > a;
    }
};

// The clamp keeps the index inside m_LogY whatever m_curAxis holds; the other axis lookups here do
// the same.
bool LogAxis(const sPane* pane) { return pane->m_LogY[std::clamp(pane->m_curAxis, 0, kMaxYaxes - 1)] != 0; }

// The logarithmic floor between two points; below values stand at the axis's low limit.
struct Floor {
    sPane* pane;
    // False for stored columns, whose low values are lifted to the axis limit. True for computed
    // values, where only values that are not positive count as below and nothing is lifted.
    bool expression;
    ViewPoint prev;
    bool prevBelow = false;
    bool Below(double y) const {
        if (!LogAxis(pane)) return false;
        const int k = std::clamp(pane->m_curAxis, 0, kMaxYaxes - 1);
        // Writing the test as !(y > 0) makes a NaN count as below too. With a low limit of 1e-3, a
        // value of 1e-4 is below for a stored column but not for an expression.
        return expression ? !(y > 0) : !(y > 0) || y < pane->m_Ylow[k];
    }
    ViewPoint Shown(ViewPoint p, bool below) const {
        if (below && !expression) p.y = pane->m_Ylow[std::clamp(pane->m_curAxis, 0, kMaxYaxes - 1)];
        return p;
    }
    // Begins a line at p without joining it to what came before, and sets the state that the next
    // Connect relies on.
    void Start(ViewPoint p) {
        prevBelow = Below(p.y);
        prev = Shown(p, prevBelow);
        MoveTo(pane, prev, prevBelow);
    }
    // Joins p to the previous point. Two points above the floor give a plain segment, and two
    // below give none. With a stored column and a floor of 1, going from (2, 5) to (3, 0.1) drops
    // vertically to (2, 1), and a following (4, 8) rises vertically from (4, 1).
    void Connect(ViewPoint p, bool draw) {
        const bool below = Below(p.y);
        const ViewPoint s = Shown(p, below);
        if (draw) {
            if (!below && !prevBelow) {
                LineTo(pane, s);
            } else if (prevBelow && !below) {
                MoveTo(pane, {s.x, prev.y}, true);
                LineTo(pane, s);
            } else if (!prevBelow && below) {
                LineTo(pane, {prev.x, s.y});
            }
        }
        // The state advances even when nothing is drawn, so the next step compares with the true
        // neighbour.
        prev = s;
        prevBelow = below;
    }
};

// A single point has no segment to draw, so its value is shown as a horizontal line across the
// whole plot, such as an operating point.
void SinglePointLine(sPane* pane, double y) {
    RawView* v = pane->m_view;
    Canvas* c = v->m_canvas;
    if (!c) return;
    const int k = std::clamp(pane->m_curAxis, 0, kMaxYaxes - 1);
    // The negated comparison also catches NaN, so on a logarithmic axis both low and NaN values
    // stand at the low limit.
    if (pane->m_LogY[k] && !(y >= pane->m_Ylow[k])) y = pane->m_Ylow[k];
    const double py = VertPixelMap(pane, y);
    // A thickness of 0.5 or less is drawn as 1.
    c->SetPen(v->m_penColor, PlotLineThickness > 0.5 ? PlotLineThickness : 1.0,
              v->m_lineType ? CanvasPenStyle::Dot : CanvasPenStyle::Solid);
    c->DrawLine(pane->m_plotRect.Left(), py, pane->m_plotRect.Right(), py);
}

// Draws a stored column whose abscissa may turn back at the start of each stepped run. Points pass
// one by one through Floor, or in whole stretches to the batch when both axes are linear.
template <class Y>
void DrawVariable(Walk& w, const double* x, const Y* y, uint64_t start, uint64_t n) {
    sPane* pane = w.pane;
    Floor f{pane, false};
    f.Start({x[start], double(y[start])});
    if (n == 1) {
        SinglePointLine(pane, double(y[start]));
        return;
    }
    // The batch path bypasses both the floor handling and the test for negative abscissas, so it
    // is allowed only when neither axis is logarithmic.
    const bool plain = !LogAxis(pane) && !pane->m_LogX;
    uint64_t i = start + 1;
    while (i < n) {
        // A negative abscissa has no place on a logarithmic axis, so the point is left out.
        if (pane->m_LogX && x[i] < 0) {
            i++;
            continue;
        }
        if (w.Turns(x[i - 1], x[i])) {
            w.NewRun();
            f.Start({x[i], double(y[i])});
            i++;
            continue;
        }
        if (plain && w.direction != 0) {
            // A stretch without a turn goes to the batch in one call.
            uint64_t j = i + 1;
            // j stops at the first point that turns back. For x = 0, 1, 2, 3, 0, 1 the scan from i
            // = 1 ends at j = 4, so points 1 to 3 go out together and point 4 then starts a new
            // run.
            if (w.direction > 0)
                while (j < n && !(x[j] < x[j - 1])) j++;
            else
                while (j < n && !(x[j] > x[j - 1])) j++;
            if (w.drawn) {
                if (w.direction > 0)
                    LineToAscending(pane, x + i, y + i, size_t(j - i));
                else
                    LineTo(pane, x + i, y + i, size_t(j - i));
            }
            // The batch went around Connect, so the last point has to be recorded here. prevBelow
            // needs no update because nothing is below on a linear axis.
            f.prev = {x[j - 1], double(y[j - 1])};
            i = j;
            continue;
        }
        f.Connect({x[i], double(y[i])}, w.drawn);
        i++;
    }
}

// Quadratic coding: parabola segments are sampled, straight ones joined.
template <class Y>
void DrawQuadratic(Walk& w, const double* x, const Y* y, uint64_t start, uint64_t n) {
    sPane* pane = w.pane;
    Floor f{pane, false};
    f.Start({std::fabs(x[start]), double(y[start])});
    if (n == 1) {
        SinglePointLine(pane, double(y[start]));
        return;
    }
    const char dot = pane->m_LargePixels;
    const bool plain = !LogAxis(pane);
    for (uint64_t i = start; i < n; i++) {
        // For x = 1, 2, 3, -4, 5 the batch gets points 1 and 2. Point 3 already begins a parabola
        // and is drawn as the first sample of the curved part.
        if (plain && i + 2 < n && x[i] >= 0 && x[i + 1] >= 0 && !(x[i] > pane->m_Xhigh)) {
            // A stretch of straight segments goes to the batch in one call: the start points of
            // the segments up to the next parabola, the last point or the right edge.
            uint64_t k = i + 1;
            while (k + 1 < n && x[k + 1] >= 0 && !(x[k] > pane->m_Xhigh)) k++;
            if (w.drawn) LineToAscending(pane, x + i, y + i, size_t(k - i));
            f.prev = {x[k - 1], double(y[k - 1])};
            f.prevBelow = false;
            // The loop's own increment then lands on k, the first point not handed over.
            i = k - 1;
            continue;
        }
        // The first point beyond the right edge is still joined so that the line reaches the edge,
        // and then the walk ends. On a logarithmic axis a closing value that is not positive is
        // dropped.
        if (i + 1 >= n || x[i] > pane->m_Xhigh) {
            if (!LogAxis(pane) || y[i] > 0) f.Connect({std::fabs(x[i]), double(y[i])}, w.drawn);
            break;
        }
        if (x[i] >= 0 && x[i + 1] >= 0) {
            f.Connect({x[i], double(y[i])}, w.drawn);
            continue;
        }
        const double x0 = std::fabs(x[i]), x1 = std::fabs(x[i + 1]);
        // The segment ends left of the visible range, so sampling it would be wasted.
        if (x1 < pane->m_Xlow) continue;
        // The scaled width sets the number of samples, held between 1 and 10: a width of 3.2 gives
        // 3, 0.1 gives 1 and 40 gives 10.
        const int sub = std::clamp(int(pane->m_Xscale * (x1 - x0) + 0.5), 1, 10);
        for (int s = 0; s < sub; s++) {
            const double t = x0 + (x1 - x0) * s / sub;
            // The first segment has no point before it and needs the other interpolation. Later
            // ones pass along whether a point i + 2 exists.
            const double v = i == 0 ? interpQuadCoded1(x + i, y + i, t) : normal::interpQuadCoded2(x + i, y + i, t, true, i + 2 < n);
            // The pane's setting applies only to the sample that is a stored point and is cleared
            // for the interpolated ones. It must be put back after the loop because it belongs to
            // the pane.
            pane->m_LargePixels = s == 0 ? dot : 0;
            f.Connect({t, v}, w.drawn);
        }
        pane->m_LargePixels = dot;
    }
}

// Draws a computed trace by evaluating the expression at the stored points and also between them,
// so curvature that the expression adds is visible.
void DrawExpression(Walk& w, CRealExpression& e, const double* x, uint64_t start, uint64_t n, bool quad) {
    sPane* pane = w.pane;
    auto X = [&](uint64_t i) { return quad ? std::fabs(x[i]) : x[i]; };
    Floor f{pane, true};
    // Tells whether a line is in progress. A result that is not a good number closes it, and the
    // next good one starts afresh, leaving a gap instead of a bridge.
    bool open = false;
    auto point = [&](ViewPoint p, bool startNew) {
        if (!normal::IsGoodNumber(p.y)) {
            open = false;
            return;
        }
        if (!open || startNew) {
            f.Start(p);
            open = true;
        } else {
            f.Connect(p, w.drawn);
        }
    };
    point({X(start), e.Execute(start, X(start))}, true);
    if (n == 1) {
        SinglePointLine(pane, e.Execute(start, X(start)));
        return;
    }
    const bool up = pane->m_Xhigh >= pane->m_Xlow;
    // The axis may run from high to low, so the limits are sorted before intervals are compared
    // with them.
    const double lo = std::min(pane->m_Xlow, pane->m_Xhigh), hi = std::max(pane->m_Xlow, pane->m_Xhigh);
    (void)up;
    const char dot = pane->m_LargePixels;
    for (uint64_t i = start; i + 1 < n; i++) {
        const double a = X(i), b = X(i + 1);
        if (std::max(a, b) < lo || std::min(a, b) > hi) continue;
        if (w.direction != 0 && w.Turns(a, b)) {
            w.NewRun();
            point({b, e.Execute(i + 1, b)}, true);
            continue;
        }
        if (w.direction == 0) w.Turns(a, b);
        // One sample for about five units of scaled width, from 1 to 10: a width of 23 gives 0.2 *
        // 23 + 0.5 = 5.1, hence 5.
        const int sub = std::clamp(int(0.2 * std::fabs(b - a) * std::fabs(pane->m_Xscale) + 0.5), 1, 10);
        for (int s = 0; s < sub; s++) {
            // Samples begin at a and stop short of b, since the next interval begins with b. The
            // very last point is therefore added after the loop.
            const double t = a + (b - a) * s / sub;
            pane->m_LargePixels = s == 0 ? dot : 0;
            point({t, e.Execute(i, t)}, false);
        }
        pane->m_LargePixels = dot;
    }
    const double last = X(n - 1), v = e.Execute(n - 1, last);
    if (normal::IsGoodNumber(v) && w.drawn && (!LogAxis(pane) || v > 0)) point({last, v}, false);
}

// x against y with both taken at the same abscissa.
template <class Y>
void DrawParametric(Walk& w, CRealExpression& px, const double* t, const Y* y, uint64_t start, uint64_t n,
                    bool quad) {
    sPane* pane = w.pane;
    const bool forward = w.data->ForwardData();
    Floor f{pane, true};
    bool open = false;
    auto point = [&](double xv, double yv, bool startNew) {
        if (!normal::IsGoodNumber(xv)) return;
        if (!open || startNew) {
            f.Start({xv, yv});
            open = true;
        } else {
            f.Connect({xv, yv}, w.drawn);
        }
    };
    bool newLine = true;
    for (uint64_t i = start; i + 1 < n;) {
        uint64_t j = i + 1;
        // Repeated abscissas collapse to the last of them: for t = 0, 1, 1, 1, 2 the segment after
        // the first runs from the third 1 to 2.
        if (!quad)
            while (j + 1 < n && t[j] == t[i]) {
                i = j;
                j++;
            }
        const double t0 = quad ? std::fabs(t[i]) : t[i], t1 = quad ? std::fabs(t[j]) : t[j];
        // A step against the data's direction begins a new run, but not within the first points
        // after start. Nothing is drawn across the step, and newLine makes the next point restart
        // the line.
        if (!quad && i > start + 2 && (forward ? t1 < t0 : t1 > t0)) {
            w.NewRun();
            newLine = true;
            i = j;
            continue;
        }
        // A hidden run still evaluates its first segment, which positions the line without
        // painting; its later segments are skipped.
        if (w.drawn || newLine) {
            const double y0 = double(y[i]), y1 = double(y[j]);
            const int sub = std::clamp(int(0.2 * (y1 - y0) * pane->m_Yscale[0] + 0.5), 1, 10);
            for (int s = 0; s < sub; s++) {
                const double at = t0 + (t1 - t0) * s / sub;
                // y is interpolated linearly in t. With equal abscissas the division would be by
                // zero, so y0 is used.
                const double yv = t1 != t0 ? y0 + (y1 - y0) * (at - t0) / (t1 - t0) : y0;
                point(px.Execute(i, at), yv, newLine);
                newLine = false;
            }
        }
        i = j;
    }
    const double tl = quad ? std::fabs(t[n - 1]) : t[n - 1], xl = px.Execute(n - 1, tl);
    if (normal::IsGoodNumber(xl) && w.drawn && (!LogAxis(pane) || y[n - 1] > 0)) point(xl, double(y[n - 1]), false);
}

// The abscissa folded into the eye window, with the wrap into the next period drawn across the
// edges.
template <class Y>
void DrawEye(Walk& w, const double* stored, const Y* y, uint64_t start, uint64_t n, bool quad) {
    sPane* pane = w.pane;
    // Quadratic coding marks parabola middles by a negated abscissa; the fold takes the time.
    std::vector<double> abs;
    const double* t = stored;
    if (quad) {
        abs.resize(n);
        for (uint64_t i = 0; i < n; i++) abs[i] = std::fabs(stored[i]);
        t = abs.data();
    }
    if (pane->m_NeyeDiagPeriods < 1) pane->m_NeyeDiagPeriods = 1;
    // Width of the eye window on the time axis, used to move points by one whole window at a wrap.
    const double span = pane->m_NeyeDiagPeriods * pane->m_EyeBitTime;
    // An end that is not later than the start means no upper limit.
    const double end = pane->m_TeyeEnd > pane->m_TeyeStart ? pane->m_TeyeEnd : 1e308;
    // Skips the lead-in before the eye's start time, keeping the last point before it so that the
    // first visible segment is complete. At least six points are left.
    if (n - start >= 6 && t[start] < pane->m_TeyeStart && t[start] < t[start + 1]) {
        while (start + 6 < n && t[start + 1] < pane->m_TeyeStart && t[start + 1] > t[start]) start++;
    }
    Floor f{pane, true};
    double prevE = EyeDaigramTimeXlation(pane, t[start]);
    f.Start({prevE, double(y[start])});
    double prevY = double(y[start]);
    for (uint64_t i = start + 1; i < n; i++) {
        const bool decrease = t[i] < t[i - 1];
        const bool beyond = std::fabs(t[i]) > end;
        if (decrease || beyond) {
            w.NewRun();
            if (decrease) {
                prevE = EyeDaigramTimeXlation(pane, t[i]);
                prevY = double(y[i]);
                f.Start({prevE, prevY});
                continue;
            }
        }
        if (beyond) continue;
        const double e = EyeDaigramTimeXlation(pane, t[i]), v = double(y[i]);
        // A folded time that falls back has wrapped. With a span of 10, going from 9 to 1 draws 9
        // to 11 past the right edge, then restarts at -1 and draws to 1, so the segment meets both
        // edges. The clip removes the excess.
        if (e < prevE && span > 0) {
            f.Connect({e + span, v}, w.drawn);
            f.Start({prevE - span, prevY});
        }
        f.Connect({e, v}, w.drawn);
        prevE = e;
        prevY = v;
    }
}

// Complex traces: Bode, Nyquist or Cartesian by the pane's representation.
void DrawComplex(Walk& w, const sComplex* z, const double* freq, uint64_t n, int startColor) {
    sPane* pane = w.pane;
    RawView* view = pane->m_view;
    // Prepares one walk over the data. Every pass returns to run 0 and the starting colour, so a
    // run has the same colour and visibility on both axes.
    auto pass = [&](int axis, int lineType) {
        pane->m_curAxis = axis;
        w.color = startColor;
        w.run = 0;
        w.drawn = w.Flag(0);
        w.SetColor();
        view->m_lineType = lineType;
    };
    // A falling frequency marks the start of the next stepped run.
    auto runs = [&](uint64_t i) { return i > 0 && freq[i] < freq[i - 1]; };
    if (pane->m_Representation == 1) {
        pass(pane->m_curAxis, 0);
        MoveTo(pane, {z[0].re, z[0].im}, false);
        // A single point would leave no line in the real-imaginary plane, so it is shown as a
        // filled dot slightly larger than the line width.
        if (n == 1 && view->m_canvas) {
            const double r = PlotLineThickness + 2;
            const double px = HorzPixelMap(pane, z[0].re), py = VertPixelMap(pane, z[0].im);
            view->m_canvas->SetBrush(view->m_penColor);
            view->m_canvas->DrawEllipse(px - r, py - r, 2 * r, 2 * r);
            view->m_canvas->SetNoBrush();
        }
        for (uint64_t i = 1; i < n; i++) {
            if (runs(i)) {
                w.NewRun();
                MoveTo(pane, {z[i].re, z[i].im}, false);
            } else if (w.drawn) {
                LineTo(pane, {z[i].re, z[i].im});
            }
        }
        Flush(pane);
        pane->m_curAxis = 0;
        return;
    }
    for (int a = 0; a < 2; a++) {
        if (pane->m_Yscale[a] == 0) continue;
        const bool cart = pane->m_Representation == 2;
        if (cart ? !(a == 0 ? pane->m_PltReal : pane->m_PltImag)
                 : !(a == 0 ? pane->m_PltMag : (pane->m_PltPhi || pane->m_PltDel)))
            continue;
        // Axis 1 takes line type 1, the dotted one, which tells phase, delay or imaginary part
        // from the solid curve of axis 0.
        pass(a, a);
        const bool delay = !cart && a == 1 && pane->m_PltDel;
        // Returns the imaginary or real part, the magnitude, or the phase in degrees. Phase calls
        // depend on state kept in the pane, so they must go through the points in order, once
        // each.
        auto value = [&](uint64_t i) {
            if (cart) return a == 0 ? z[i].re : z[i].im;
            if (a == 0) return std::hypot(z[i].re, z[i].im);
            if (pane->m_PltPhiWrapped) {
                pane->m_lastPhase = std::atan2(z[i].im, z[i].re);
                return pane->m_lastPhase * 57.29577951308232;
            }
            return Atan2(pane, z[i].im, z[i].re);
        };
        if (a == 1) pane->m_lastPhase = pane->m_phaseOffset = 0;
        // Needed for the delay as well, although it draws nothing here: it establishes the phase
        // that the first difference starts from.
        const double first = value(0);
        if (!delay) {
            MoveTo(pane, {freq[0], first}, false);
            if (n == 1) SinglePointLine(pane, first);
        }
        bool delayStart = true;
        // A straight segment between two points is curved once an axis is logarithmic, so extra
        // points are put in between for the magnitude.
        const bool bend = a == 0 && !cart && (pane->m_LogX || pane->m_LogY[0]);
        for (uint64_t i = 1; i < n; i++) {
            const bool turn = runs(i);
            if (turn) {
                w.NewRun();
                view->m_lineType = a;
                // Each run starts its phase afresh; otherwise the offset gathered in the previous
                // run would carry over. This must precede the call of value for the point.
                if (a == 1) pane->m_lastPhase = pane->m_phaseOffset = 0;
            }
            if (delay) {
                // Read before value(i), because evaluating the wrapped phase overwrites
                // m_lastPhase with the new one.
                const double p0 = pane->m_lastPhase;
                const double p1 = value(i) * 0.017453292519943295;
                const double f0 = freq[i - 1], f = freq[i];
                // No delay can be formed across a run boundary or between equal frequencies, where
                // the difference is zero. The next valid one starts a new line.
                if (turn || f == f0) {
                    delayStart = true;
                    continue;
                }
                // The delay belongs to the interval, so it is placed at its middle: points at 100
                // and 200 Hz give a value at 150 Hz.
                const ViewPoint p{(f0 + f) / 2, normal::BranchlessGroupDelay(p0, p1, f0, f)};
                if (delayStart)
                    MoveTo(pane, p, true);
                else if (w.drawn)
                    LineTo(pane, p);
                delayStart = false;
                continue;
            }
            const double v = value(i);
            if (turn) {
                MoveTo(pane, {freq[i], v}, false);
                continue;
            }
            if (bend) {
                const double f0 = freq[i - 1], m0 = std::hypot(z[i - 1].re, z[i - 1].im);
                const double px0 = HorzPixelMap(pane, f0), px1 = HorzPixelMap(pane, freq[i]);
                // Up to ten dots a bend; none where one end maps outside the numbers (0 Hz).
                const double room = std::fabs(px1 - px0) * 0.25;
                // A gap of 24 pixels gives k = 6 and thus five points between the ends. Values of
                // k below 2 add none.
                const int k = room < 10.0 ? int(room) : std::isfinite(room) ? 10 : 0;
                if (k > 1 && px1 > pane->m_plotRect.Left() && px0 < pane->m_plotRect.Right() && w.drawn) {
                    const char dot = pane->m_LargePixels;
                    pane->m_LargePixels = 0;
                    for (int j = 1; j < k; j++) LineTo(pane, {f0 + j * (freq[i] - f0) / k, m0 + j * (v - m0) / k});
                    pane->m_LargePixels = dot;
                }
            }
            if (w.drawn) LineTo(pane, {freq[i], v});
        }
        Flush(pane);
    }
    view->m_lineType = 0;
    pane->m_curAxis = 0;
}

// Chooses the drawing for a stored column. The eye diagram takes precedence over a parametric
// abscissa, and quadratic coding matters for the choice only when neither is set.
template <class Y>
void DrawRealTrace(Walk& w, sTrace& t, const double* x, const Y* y, uint64_t start, uint64_t n, bool quad,
                   bool noise) {
    sPane* pane = w.pane;
    if (pane->m_EyeDiagram) {
        DrawEye(w, x, y, start, n, quad);
    } else if (pane->m_Parametric) {
        CRealExpression px;
        // Compile returns null on success, otherwise an error text that the caller must free. The
        // trace is then left out.
        char* err = px.Compile(pane->m_Parametric, w.data, quad, noise, false);
        if (err) {
            std::free(err);
            return;
        }
        DrawParametric(w, px, x, y, start, n, quad);
    } else if (quad) {
        DrawQuadratic(w, x, y, start, n);
    } else {
        DrawVariable(w, x, y, start, n);
    }
    (void)t;
}

}  // namespace

// Draws each trace of the pane: label first, then the clip, then the curve through the routine
// that fits the data. Returns 1 when the pane, view, data or traces are missing, else 0.
signed char DrawTraces(sPane* pane, CRawSimDataSet* data, bool colorIsStep, bool live) {
    if (!pane || !data || !pane->m_view) return 1;
    RawView* view = pane->m_view;
    const bool complex = data->IsComplex();
    const bool quad = !complex && data->IsQuadratic();
    const bool noise = !complex && data->IsNoiseAnal();
    const bool stepped = (data->m_flags & RAW_STEPPED) != 0;
    Walk w{pane, data};
    w.runColour = pane->m_NlabeledTraces == 1 && stepped && (!live || (!normal::SkipFreq && !normal::SteppedOrdinate));
    // Forward data has a known direction from the start; otherwise the first unequal pair of
    // abscissas settles it.
    w.direction = data->ForwardData() ? 1 : 0;
    const uint64_t n = data->m_nPoints;
    int column = 0, row = 0;
    const double labelTop = pane->m_plotRect.Top() + pane->m_labelStripHeight;
    const int columns = std::max(1, pane->m_labelGrid.x);
    for (int k = 0; k < pane->m_Ntraces; k++) {
        if (!data->m_data || !pane->m_traces) return 1;
        sTrace& t = pane->m_traces[k];
        Canvas* canvas = view->m_canvas;
        if (canvas) canvas->Save();
        int color = colorIsStep ? 2 : int(t.flags & kColorMask);
        if (color < 2 || color > 13) color = 2;
        // Live drawing starts in the colour the current step would have reached: step 3 from
        // colour 2 gives 5.
        if (live && w.runColour)
            for (uint64_t s = 0; s < CurrentStep; s++) color = NextColor(color);
        w.color = color;
        w.run = 0;
        w.drawn = w.Flag(0);
        w.SetColor();
        view->m_lineType = 0;
        // The label is drawn before the clip to the plot rectangle is set, so the clip cannot cut
        // it off.
        if (!pane->m_squeezeLabels && !live && view->m_drawing) {
            const double cw = std::trunc(pane->m_plotRect.width / columns);
            const CanvasColor ink = view->m_penColor;
            view->DrawText(view->m_drawing->Target(),
                           {pane->m_plotRect.Left() + cw * column + cw * 0.5,
                            std::trunc(labelTop - row * pane->m_traceLabelSize.height)},
                           TraceText(t), 4, &ink, view->m_drawing->Height());
        }
        // The grid position advances even when no label was drawn, so each trace keeps its place.
        if (++column >= columns) {
            column = 0;
            row++;
        }
        if (canvas) {
            const ViewRect& r = pane->m_plotRect;
            canvas->ClipRect(r.x, r.y, r.width, r.height);
        }
        pane->m_curAxis = std::clamp(t.axis, 0, kMaxYaxes - 1);
        // Live drawing begins one point before the new ones so that they join the part already
        // shown: with 500 earlier points it starts at index 499.
        const uint64_t start = live && !complex && data->m_nPointsBefore ? data->m_nPointsBefore - 1 : 0;
        if (n == 0 || start >= n) {
        } else if (complex) {
            const uint32_t vars = data->m_nVars;
            const sComplex* rows = static_cast<const sComplex*>(data->m_data);
            std::vector<double> freq(n);
            std::vector<sComplex> z(n);
            // Complex data is stored row by row with the frequency in the real part of column 0,
            // so frequency and values are gathered into separate arrays for the walk.
            for (uint64_t i = 0; i < n; i++) freq[i] = rows[i * vars].re;
            // A trace that names a column directly is copied from it; variable 0 or one out of
            // range is evaluated as an expression instead.
            if (const uint32_t v = TraceVar(t); v && v < vars) {
                for (uint64_t i = 0; i < n; i++) z[i] = rows[i * vars + v];
            } else {
                CCplxExpression e;
                std::free(e.Compile(TraceText(t), data, false));
                for (uint64_t i = 0; i < n; i++) z[i] = e.Execute(const_cast<double*>(&rows[i * vars].re));
            }
            DrawComplex(w, z.data(), freq.data(), n, color);
        } else {
            void** cols = data->Columns();
            const double* x = static_cast<const double*>(cols[0]);
            if (const uint32_t v = TraceVar(t); v && v < data->m_nVars) {
                if (x && cols[v]) {
                    // The flag decides whether the column holds doubles or floats. The abscissa is
                    // double in both cases.
                    if (data->m_flags & RAW_DOUBLE)
                        DrawRealTrace(w, t, x, static_cast<const double*>(cols[v]), start, n, quad, noise);
                    else
                        DrawRealTrace(w, t, x, static_cast<const float*>(cols[v]), start, n, quad, noise);
                }
            } else if (x) {
                CRealExpression e;
                std::free(e.Compile(TraceText(t), data, quad, noise, false));
                if (pane->m_Parametric && !pane->m_EyeDiagram) {
                    CRealExpression px;
                    char* err = px.Compile(pane->m_Parametric, data, quad, noise, false);
                    if (!err) {
                        // DrawParametric expects a column, so the trace expression is evaluated at
                        // every point beforehand.
                        std::vector<double> y(n);
                        for (uint64_t i = 0; i < n; i++) y[i] = e.Execute(i, quad ? std::fabs(x[i]) : x[i]);
                        DrawParametric(w, px, x, y.data(), start, n, quad);
                    }
                    std::free(err);
                } else if (pane->m_EyeDiagram) {
                    std::vector<double> y(n);
                    for (uint64_t i = 0; i < n; i++) y[i] = e.Execute(i, std::fabs(x[i]));
                    DrawEye(w, x, y.data(), start, n, quad);
                } else {
                    DrawExpression(w, e, x, start, n, quad);
                }
            }
        }
        // Queued lines must reach the canvas before Restore takes away the clip they belong under.
        Flush(pane);
        if (canvas) canvas->Restore();
    }
    return 0;
}
