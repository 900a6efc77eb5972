// Data extents and autoranging: the horizontal range from the abscissa (or a parametric
// expression), the vertical ranges from the values inside the horizontal window, rounded to
// nice limits, and the grid alignment of the left and right axes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/helpers.h"
#include "viewer/axislimits.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace normal {
// CplxExtents passes this function phases in radians, so it converts its degrees back before the
// call.
double BranchlessGroupDelay(double phaseA, double phaseB, double freqA, double freqB);
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Loaded(const CRawSimDataSet* data) { return data && data->m_data; }

// Null for complex data, for data not loaded and for a set without variables, so callers test the
// result. Column 0 is read as double whatever RAW_DOUBLE says about the trace columns.
const double* AbscissaColumn(const CRawSimDataSet* data) {
    if (!data->m_data || data->IsComplex() || !data->m_nVars) return nullptr;
    return static_cast<const double*>(data->Columns()[0]);
}

// Complex data lies point by point, m_nVars values to a record with the abscissa as value 0. With
// m_nVars = 3, point 2 starts at element 6. The point number is not checked here.
const sComplex* Record(const CRawSimDataSet* data, uint64_t p) {
    return static_cast<const sComplex*>(data->m_data) + p * data->m_nVars;
}

// Both tests must hold: quadratic data and exactly this plot name. The range functions then take
// the absolute value of the first and last abscissa.
bool TransientAbscissa(const CRawSimDataSet* data) {
    CRawSimDataSet* d = const_cast<CRawSimDataSet*>(data);
    return d->IsQuadratic() && data->m_plotName && std::strcmp(data->m_plotName, "Transient Analysis") == 0;
}

// Callers start with lo = +infinity and hi = -infinity, so the first finite value sets both.
// Infinities and NaN are skipped; if nothing finite arrives, the infinities remain and callers
// recognise an empty result by them.
void Extend(double v, double* lo, double* hi) {
    if (!std::isfinite(v)) return;
    if (v < *lo) *lo = v;
    if (v > *hi) *hi = v;
}

// Reads one real trace point by point: a loaded column, or the compiled expression.
class RealTrace {
public:
    RealTrace(CRawSimDataSet* data, const sTrace& t) : m_data(data) {
        // Index 0 does not count as a direct column. A trace with index 0, with an index past the
        // variables or with a column not yet loaded is compiled as an expression instead.
        if (const uint32_t v = TraceVar(t); v && v < data->m_nVars && data->ColumnLoaded(v)) {
            const void* col = data->Columns()[v];
            // The flag decides the element type of the column; exactly one of m_d and m_f is set,
            // and Value uses whichever is not null.
            if (data->m_flags & RAW_DOUBLE)
                m_d = static_cast<const double*>(col);
            else
                m_f = static_cast<const float*>(col);
            m_ok = true;
            return;
        }
        // A null result means success. A message is owned by the caller and is freed here unread;
        // ok() then reports the failure and free accepts the null of the good case.
        char* err = m_expr.Compile(TraceText(t), data, data->IsQuadratic(), data->IsNoiseAnal(), false);
        m_ok = !err;
        std::free(err);
    }
    bool ok() const { return m_ok; }
    // The abscissa x matters only to a compiled expression; a direct column is indexed by the
    // point alone.
    double Value(uint64_t p, double x) {
        if (m_d) return m_d[p];
        if (m_f) return m_f[p];
        return m_expr.Execute(p, x);
    }

private:
    CRawSimDataSet* m_data;
    CRealExpression m_expr;
    const float* m_f = nullptr;
    const double* m_d = nullptr;
    bool m_ok = false;
};

// Reads one complex trace: a variable's pair, or the compiled expression.
class CplxTrace {
public:
    CplxTrace(CRawSimDataSet* data, const sTrace& t) : m_data(data) {
        // Unlike in RealTrace no column has to be loaded first, because a record holds the values
        // of all variables together.
        if (const uint32_t v = TraceVar(t); v && v < data->m_nVars) {
            m_var = int(v);
            m_ok = true;
            return;
        }
        char* err = m_expr.Compile(TraceText(t), data, false);
        m_ok = !err;
        std::free(err);
    }
    bool ok() const { return m_ok; }
    sComplex Value(uint64_t p) {
        const sComplex* rec = Record(m_data, p);
        if (m_var > 0) return rec[m_var];
        // The expression receives the whole record as a flat row of doubles, real and imaginary
        // parts alternating, beginning with the abscissa.
        return m_expr.Execute(const_cast<double*>(&rec[0].re));
    }

private:
    CRawSimDataSet* m_data;
    CCplxExpression m_expr;
    int m_var = 0;
    bool m_ok = false;
};

// The abscissa that the window test uses at point p: absolute for quadratic data, or the
// parametric expression's value.
struct Abscissa {
    // Null when the data has no real abscissa column. Raw and At index it without a test, so a
    // user checks it once after construction.
    const double* x = nullptr;
    bool quadratic = false;
    CRealExpression param;
    bool parametric = false;
    Abscissa(sPane* pane, CRawSimDataSet* data) {
        x = AbscissaColumn(data);
        quadratic = data->IsQuadratic();
        if (pane->m_Parametric && *pane->m_Parametric) {
            char* err = param.Compile(pane->m_Parametric, data, quadratic, data->IsNoiseAnal(), false);
            std::free(err);
            parametric = true;  // a failed compile evaluates to 0
        }
    }
    // Quadratic data may carry negative abscissa values; the magnitude is the position, hence the
    // absolute value.
    double Raw(uint64_t p) const { return quadratic ? std::fabs(x[p]) : x[p]; }
    double At(uint64_t p) { return parametric ? param.Execute(p, Raw(p)) : Raw(p); }
};

// Detects where a new .step run begins: the abscissa runs against the data's direction.
struct RunCounter {
    // The runs of a stepped set follow one another in the same columns. Data without RAW_STEPPED
    // stays at run 0 however its abscissa moves.
    bool stepped, forward;
    uint64_t run = 0;
    double last = 0.0;
    bool first = true;
    RunCounter(CRawSimDataSet* data) : stepped(data->m_flags & RAW_STEPPED), forward(data->ForwardData()) {}
    // True when the point starts a new run.
    bool Next(double x) {
        bool restart = false;
        // Equal neighbours do not start a run. Forward data 0, 1, 2, 0, 1 gives run 0 for the
        // first three points and run 1 from the second 0 on.
        if (!first && stepped) restart = forward ? x < last : x > last;
        if (restart) run++;
        first = false;
        last = x;
        return restart;
    }
};

// Scans one real trace into lo .. hi. windowTest false: every point of the drawn runs counts.
void ScanRealTrace(sPane* pane, CRawSimDataSet* data, const sTrace& t, uint64_t start, bool windowTest,
                   double* lo, double* hi) {
    RealTrace tr(data, t);
    if (!tr.ok()) return;
    Abscissa ax(pane, data);
    if (!ax.x) return;
    // Run numbers are counted from the first point of the data. A scan that starts later would
    // count from 0 in the middle of some run, so the choice of drawn runs applies just to a scan
    // from point 0.
    const bool useRuns = start == 0;
    RunCounter runs(data);
    // In an eye diagram the window test ends at m_TeyeEnd, or practically nowhere (1e308) when
    // that end does not lie after the start.
    const double right = pane->m_EyeDiagram ? (pane->m_TeyeEnd > pane->m_TeyeStart ? pane->m_TeyeEnd : 1e308)
                                            : pane->m_Xhigh;
    // The code -2 stands for "no previous point" and differs from the results -1, 0 and 1 of
    // Xbetween that are tested below.
    int prev = -2;
    double px = 0.0, pv = 0.0;
    for (uint64_t p = start; p < data->m_nPoints; p++) {
        // Must run for the undrawn points too, before the skip below; otherwise the run number
        // would fall behind the data.
        runs.Next(ax.x[p]);
        if (useRuns && !DrawThisStep(pane, runs.run)) {
            // Forgets the neighbour, so that no line is interpolated across a run that is not
            // drawn.
            prev = -2;
            continue;
        }
        const double x = ax.At(p);
        // The expression gets the plain abscissa, not the parametric value, which serves the
        // window test alone.
        const double v = tr.Value(p, ax.Raw(p));
        if (!windowTest) {
            Extend(v, lo, hi);
            continue;
        }
        const int pos = Xbetween(pane, x, right);
        // A point inside counts as it is. When the trace leaves to the right, its value where it
        // crosses m_Xhigh counts, so a steep last segment is not cut off: with m_Xhigh = 10,
        // points (8, 2) and (12, 6) have slope 1 and contribute 4. The test x != px avoids a
        // division by zero.
        if (pos == 0) {
            Extend(v, lo, hi);
        } else if (pos == 1 && (prev == 0 || prev == -1) && x != px) {
            const double slope = (v - pv) / (x - px);
            Extend(pv + slope * (pane->m_Xhigh - px), lo, hi);
            // The segment jumps over the whole window with no point inside, so its value at the
            // left edge is needed as well.
            if (prev == -1) Extend(pv + slope * (pane->m_Xlow - px), lo, hi);
        }
        prev = pos;
        px = x;
        pv = v;
    }
}

// One real trace's vertical extent, merged into its axis.
void RealExtents(sPane* pane, CRawSimDataSet* data, const sTrace& t, uint64_t start, double* lows, double* highs) {
    double lo = kInf, hi = -kInf;
    ScanRealTrace(pane, data, t, start, true, &lo, &hi);
    // An axis number outside the table is moved to its nearest end, which keeps the array accesses
    // in range.
    const int a = std::clamp(t.axis, 0, kMaxYaxes - 1);
    if (std::isfinite(lo)) lows[a] = std::min(lows[a], lo);
    if (std::isfinite(hi)) highs[a] = std::max(highs[a], hi);
}

// Representation 2 puts the real part on axis 0 and the imaginary part on axis 1; representation 1
// puts the imaginary part on axis 0, its real part being the horizontal value that ClipToDataRange
// ranges. Representation 0 delivers axis 0 as squared magnitude, and FindVerticalExtents takes the
// root once all traces are merged.
void CplxExtents(sPane* pane, CRawSimDataSet* data, const sTrace& t, double* lows, double* highs) {
    CplxTrace tr(data, t);
    if (!tr.ok()) return;
    RunCounter runs(data);
    const int rep = pane->m_Representation;
    if (rep == 1 || rep == 2) {
        for (uint64_t p = 0; p < data->m_nPoints; p++) {
            runs.Next(Record(data, p)[0].re);
            if (!DrawThisStep(pane, runs.run)) continue;
            const sComplex c = tr.Value(p);
            if (rep == 2) {
                Extend(c.re, &lows[0], &highs[0]);
                Extend(c.im, &lows[1], &highs[1]);
            } else {
                Extend(c.im, &lows[0], &highs[0]);
            }
        }
        return;
    }
    if (rep != 0) return;
    // Bode: squared magnitude, phase in degrees and group delay of the points inside the
    // frequency window and of the neighbours just outside it.
    struct Pt {
        double mag2, deg, delay;
        bool hasDelay;
    } last{};
    int prev = -2;
    double prevF = 0.0, prevPhase = 0.0;
    // Phase state kept in the pane for the unwrapping in Atan2. It is cleared for each trace here
    // and for each run below, so that no phase offset carries over from the data before.
    pane->m_lastPhase = pane->m_phaseOffset = 0.0;
    auto count = [&](const Pt& q) {
        // A magnitude of 0 has no logarithm and must not become the lower limit. It may still take
        // part in the upper one.
        if (q.mag2 > 0.0 && q.mag2 < lows[0]) lows[0] = q.mag2;
        if (std::isfinite(q.mag2) && q.mag2 > highs[0]) highs[0] = q.mag2;
        // Axis 1 holds either the delay or the phase; the delay wins when m_PltDel is set. A point
        // without a delay adds nothing to that axis.
        if (pane->m_PltDel) {
            if (q.hasDelay) Extend(q.delay, &lows[1], &highs[1]);
        } else {
            Extend(q.deg, &lows[1], &highs[1]);
        }
    };
    for (uint64_t p = 0; p < data->m_nPoints; p++) {
        const double f = Record(data, p)[0].re;
        // Next stands first in the condition because it must be called for each point; after the
        // || it would be skipped at point 0.
        if (runs.Next(f) || p == 0) {
            pane->m_lastPhase = pane->m_phaseOffset = 0.0;
            prev = -2;
        }
        if (!DrawThisStep(pane, runs.run)) {
            prev = -2;
            continue;
        }
        const sComplex c = tr.Value(p);
        Pt q;
        q.mag2 = c.re * c.re + c.im * c.im;
        // The factor is 180 / pi. The wrapped phase comes straight from atan2, so -1 + 0i gives
        // 180 degrees; the other branch works on the pane's phase state and depends on the points
        // arriving in order.
        q.deg = pane->m_PltPhiWrapped ? std::atan2(c.im, c.re) * 57.29577951308232 : Atan2(pane, c.im, c.re);
        const double phase = q.deg / 57.29577951308232;
        // A delay needs a previous point at another frequency. The first point of a run has none,
        // nor has a point that repeats the frequency before it.
        q.hasDelay = prev != -2 && f != prevF;
        q.delay = q.hasDelay ? normal::BranchlessGroupDelay(prevPhase, phase, prevF, f) : 0.0;
        const int pos = Xbetween(pane, f);
        if (pos == 0) {
            // The neighbour left of the window is known only once the next point falls inside, so
            // it is kept in last until then. For a window of 10 to 100 and frequencies 5, 8, 20,
            // 200, 300 the points 8, 20 and 200 count.
            if (prev == -1) count(last);
            count(q);
        } else if (pos == 1 && (prev == 0 || prev == -1)) {
            count(q);
        }
        prev = pos;
        prevF = f;
        prevPhase = phase;
        last = q;
    }
}

// Number of grid intervals in a span, for example 5 for a span of 10 and a grid of 2. A zero grid
// or a quotient that is not finite gives 0.
int Ticks(double span, double grid) { return grid != 0.0 && std::isfinite(span / grid) ? Round(span / grid) : 0; }

// The repair of a flat or unusable axis after an extent search.
void RepairAxis(sPane* pane, CRawSimDataSet* data, int k) {
    double& lo = pane->m_Ylow[k];
    double& hi = pane->m_Yhigh[k];
    // An axis that received no finite value still holds infinities from the search; they become 0
    // and then fall under the flat case below.
    if (!std::isfinite(lo)) lo = 0.0;
    if (!std::isfinite(hi)) hi = 0.0;
    const bool log = pane->m_LogY[k] == 1;
    if (lo == hi) {
        if (data->IsNoiseAnal()) {
            if (hi > 0.0)
                lo = 0.0;
            else if (hi == 0.0)
                hi = 1e-9;
        } else {
            // Widens by a thousandth of the value, but by at least 0.001 on an axis that is not
            // logarithmic: 5 becomes 4.995 to 5.005, and 0.2 becomes 0.199 to 0.201.
            double d = std::fabs(0.001 * lo);
            if (d < 0.001 && !log) d = 0.001;
            lo -= d;
            hi += d;
        }
    }
    // A logarithmic axis needs positive limits. The upper one is repaired first because the lower
    // one is derived from it, 16 decades below.
    if (log) {
        if (hi <= 0.0) hi = 0.001;
        if (lo <= 0.0) lo = hi * 1e-16;
    }
}

// Puts the pane's axis settings in line with the representation before ranging: representation 2
// makes both vertical axes linear, and representation 1 also makes the horizontal axis linear and
// leaves just the magnitude flag on. Real data and representation 0 are left alone.
void ComplexResets(sPane* pane, CRawSimDataSet* data) {
    if (!data->IsComplex()) return;
    if (pane->m_Representation == 2) {
        pane->m_LogY[0] = pane->m_LogY[1] = 0;
        pane->m_NarrowLogY[0] = pane->m_NarrowLogY[1] = 0;
    } else if (pane->m_Representation == 1) {
        pane->m_LogX = 0;
        pane->m_LogY[0] = pane->m_LogY[1] = 0;
        pane->m_PltMag = 1;
        pane->m_PltPhi = pane->m_PltDel = 0;
        pane->m_NarrowLogX = 0;
        std::memset(pane->m_NarrowLogY, 0, sizeof pane->m_NarrowLogY);
    }
}

// In this case the horizontal axis shows the real part of the traces instead of the abscissa, so
// its range depends on the traces and their drawn runs.
bool Nyquist(const sPane* pane, const CRawSimDataSet* data) { return data->IsComplex() && pane->m_Representation == 1; }

// The real data range of a pane's horizontal axis (ClipToDataRange's cases 2 to 4).
void RealDataRange(sPane* pane, CRawSimDataSet* data, double* lo, double* hi) {
    const double* x = AbscissaColumn(data);
    const uint64_t n = data->m_nPoints;
    if (!x || !n) {
        *lo = *hi = 0.0;
        return;
    }
    if (pane->m_Parametric && *pane->m_Parametric) {
        // Leaves lo and hi as the caller set them when the expression does not compile or yields
        // no finite value.
        FindHorizontalExtents(pane, data, lo, hi);
        return;
    }
    // The ends of a stepped set are merely the ends of its first and last run, so the whole column
    // is searched.
    if (data->m_flags & RAW_STEPPED) {
        uint64_t first = 0;
        // A logarithmic axis cannot show 0. The start point at 0 is passed over, and further down
        // values of 0 or less do not lower the minimum.
        if (pane->m_LogX && x[0] == 0.0 && n > 1) first = 1;
        *lo = *hi = x[first];
        for (uint64_t p = first; p < n; p++) {
            if (x[p] > *hi) *hi = x[p];
            if (x[p] < *lo && (!pane->m_LogX || x[p] > 0.0)) *lo = x[p];
        }
        return;
    }
    // Takes the first and last point in data order, so lo is greater than hi for data that runs
    // backwards. ClipToDataRange sorts them before it clamps.
    const uint64_t first = pane->m_LogX && x[0] == 0.0 && n > 1 ? 1 : 0;
    *lo = x[first];
    *hi = x[n - 1];
    if (TransientAbscissa(data)) {
        *lo = std::fabs(*lo);
        *hi = std::fabs(*hi);
    }
}

}  // namespace

// Writes the results only on success. With no abscissa column, a compile error or no finite value,
// the caller's limits stay.
void FindHorizontalExtents(sPane* pane, CRawSimDataSet* data, double* low, double* high) {
    const double* x = AbscissaColumn(data);
    if (!x) return;
    CRealExpression expr;
    const bool quadratic = data->IsQuadratic();
    char* err = expr.Compile(pane->m_Parametric, data, quadratic, data->IsNoiseAnal(), false);
    if (err) {
        std::free(err);
        return;
    }
    double lo = kInf, hi = -kInf;
    for (uint64_t p = 0; p < data->m_nPoints; p++)
        Extend(expr.Execute(p, quadratic ? std::fabs(x[p]) : x[p]), &lo, &hi);
    if (!std::isfinite(lo)) return;  // no finite value: the range stays as it was
    // A constant expression gets a width before the rounding: 2 is widened to 1.9 to 2.1.
    if (lo == hi) {
        lo -= 0.1;
        hi += 0.1;
    }
    double step = 0.0;
    niceLimits(&lo, &hi, &step);
    *low = lo;
    *high = hi;
}

// With reset the limits are replaced by the range found; without it they are only clamped into
// that range and keep their direction.
void ClipToDataRange(sPane* pane, CRawSimDataSet* data, double* low, double* high, bool reset) {
    if (!data) return;
    double lo = 0.0, hi = 0.0;
    if (!data->IsComplex()) {
        RealDataRange(pane, data, &lo, &hi);
    } else {
        if (!data->m_data || !data->m_nPoints) return;
        const uint64_t n = data->m_nPoints;
        if (pane->m_Representation == 1) {
            lo = 1e308;
            hi = -1e308;
            for (int i = 0; i < pane->m_Ntraces; i++) {
                CplxTrace tr(data, pane->m_traces[i]);
                if (!tr.ok()) continue;
                RunCounter runs(data);
                for (uint64_t p = 0; p < n; p++) {
                    runs.Next(Record(data, p)[0].re);
                    if (DrawThisStep(pane, runs.run)) Extend(tr.Value(p).re, &lo, &hi);
                }
            }
            // A single real value is widened by a tenth of itself, at least 1e-6: 2 becomes 1.8 to
            // 2.2 before the rounding.
            if (lo == hi) {
                const double w = std::max(1e-6, 0.1 * std::fabs(lo));
                lo -= w;
                hi += w;
            }
            double step = 0.0;
            if (lo < hi) niceLimits(&lo, &hi, &step);
        } else {
            const uint64_t first = pane->m_LogX && Record(data, 0)[0].re == 0.0 && n > 1 ? 1 : 0;
            lo = Record(data, first)[0].re;
            hi = Record(data, n - 1)[0].re;
        }
    }
    // An eye diagram replaces the range found above: its axis runs over the folded time, from 0 to
    // the shown number of bit periods.
    if (pane->m_EyeDiagram) {
        lo = 0.0;
        hi = pane->m_NeyeDiagPeriods * pane->m_EyeBitTime;
    }
    if (reset) {
        *low = lo;
        *high = hi;
        return;
    }
    if (Nyquist(pane, data)) return;
    // std::clamp requires ordered bounds, while lo and hi may be descending for reversed data.
    const double a = std::min(lo, hi), b = std::max(lo, hi);
    *low = std::clamp(*low, a, b);
    *high = std::clamp(*high, a, b);
}

// The range of the stored abscissa itself, independent of any pane: no logarithmic start,
// parametric expression or eye diagram enters. Without points both limits are 0.
void PhysicalSimulationRange(CRawSimDataSet* data, double* low, double* high) {
    *low = *high = 0.0;
    if (!data || !data->m_data || !data->m_nPoints) return;
    const uint64_t n = data->m_nPoints;
    if (data->IsComplex()) {
        *low = Record(data, 0)[0].re;
        *high = Record(data, n - 1)[0].re;
        return;
    }
    const double* x = AbscissaColumn(data);
    if (!x) return;
    if (data->m_flags & RAW_STEPPED) {
        *low = *high = x[0];
        for (uint64_t p = 0; p < n; p++) Extend(x[p], low, high);
        return;
    }
    *low = x[0];
    *high = x[n - 1];
    if (TransientAbscissa(data)) {
        *low = std::fabs(*low);
        *high = std::fabs(*high);
    }
}

void FindVerticalExtents(sPane* pane, CRawSimDataSet* data, double* lows, double* highs, bool incremental) {
    // The missing traces are read first because the scans want the columns in memory. On failure
    // or without data the function returns with lows and highs untouched, so a caller has to
    // preset them.
    if (!pane->m_view || !pane->m_view->ReadMissingTraces()) return;
    if (!data || !data->m_nPoints || !data->m_data) return;
    std::fill(pane->m_Ytol, pane->m_Ytol + kMaxYaxes, 0.0);
    if (!incremental) {
        // Inverted infinities mark an axis as empty. An incremental search keeps the caller's
        // limits and can only widen them.
        std::fill(lows, lows + kMaxYaxes, kInf);
        std::fill(highs, highs + kMaxYaxes, -kInf);
    }
    // Starts at the last old point, so that the segment joining old and new data is included: with
    // 100 points before, the scan begins at index 99. Complex data is scanned in full regardless.
    const uint64_t start = incremental && data->m_nPointsBefore ? data->m_nPointsBefore - 1 : 0;
    for (int i = 0; i < pane->m_Ntraces; i++) {
        const sTrace& t = pane->m_traces[i];
        pane->m_curAxis = std::clamp(t.axis, 0, kMaxYaxes - 1);
        if (data->IsComplex())
            CplxExtents(pane, data, t, lows, highs);
        else
            RealExtents(pane, data, t, start, lows, highs);
    }
    if (data->IsComplex() && pane->m_Representation == 0) {
        if (lows[0] != kInf) lows[0] = std::sqrt(lows[0]);
        if (highs[0] != -kInf) highs[0] = std::sqrt(highs[0]);
    }
}

// Returns 1 only when the traces could not be read, which is also reported to the user; complex
// data, a bad axis number or an empty set give 0 and change no limits.
int AutorangeAxis(sPane* pane, int axis) {
    RawView* view = pane->m_view;
    CRawSimDataSet* data = view ? view->m_data : nullptr;
    if (!data || data->IsComplex() || axis < 0 || axis >= kMaxYaxes) return 0;
    if (!view->ReadMissingTraces()) {
        view->DismissibleAlert("Trouble reading waveform file");
        return 1;
    }
    if (!data->m_nPoints) return 0;
    pane->m_Ytol[axis] = 0.0;
    double lo = kInf, hi = -kInf;
    // With a parametric horizontal axis the points are not tested against the window, and the
    // whole of the drawn runs counts.
    const bool window = !(pane->m_Parametric && *pane->m_Parametric);
    for (int i = 0; i < pane->m_Ntraces; i++)
        if (pane->m_traces[i].axis == axis) ScanRealTrace(pane, data, pane->m_traces[i], 0, window, &lo, &hi);
    pane->m_Ylow[axis] = lo;
    pane->m_Yhigh[axis] = hi;
    NiceYLimits(pane, data);
    return 0;
}

int AutorangeBadVerticalAxes(sPane* pane) {
    CRawSimDataSet* data = pane->m_view ? pane->m_view->m_data : nullptr;
    if (!data || data->IsComplex() || pane->m_NYaxes <= 0) return 0;
    int result = 0;
    bool ranged = false;
    for (int k = 0; k < pane->m_NYaxes && k < kMaxYaxes; k++) {
        const double lo = pane->m_Ylow[k], hi = pane->m_Yhigh[k];
        // An axis with finite, distinct limits is kept as it is; flat or non-finite ones are
        // ranged anew.
        if (lo != hi && std::isfinite(lo) && std::isfinite(hi)) continue;
        result = AutorangeAxis(pane, k);
        if (result == 1) return 1;
        ranged = true;
    }
    if (ranged) NiceYLimits(pane, data);
    return result;
}

void AutoRange(sPane* pane, CRawSimDataSet* data, unsigned what) {
    if (!Loaded(data)) return;
    ComplexResets(pane, data);
    // With a Nyquist plot the horizontal range is renewed whatever was asked for, since it follows
    // from the traces.
    if ((what & (kRangeHorzNice | kRangeFull)) || Nyquist(pane, data))
        ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
    if (what & kRangeFull) {
        pane->m_EyeDiagram = 0;
        if (!data->IsComplex() && data->m_baudRate != 0.0) pane->m_EyeBaudRate = data->m_baudRate;
        pane->m_LogX = !Nyquist(pane, data) && (data->m_flags & RAW_LOG);
        pane->m_LogY[0] = data->IsComplex() && pane->m_Representation == 0 ? 2 : 0;
        pane->m_LogY[1] = 0;
        pane->m_PltMag = pane->m_PltPhi = 1;
        if (data->m_nPoints == 1) pane->m_PltDel = 0;
        // Repeated on purpose: the range depends on the eye diagram and logarithmic settings that
        // were changed just above.
        ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
        pane->m_Ylow[0] = pane->m_Ylow[1] = 0.0;
        pane->m_Yhigh[0] = pane->m_Yhigh[1] = 1.0;
        pane->m_Xtol = 1e-10;
        pane->m_Ytol[0] = pane->m_Ytol[1] = 0.0;
        SetUnitText(pane->m_XUnitAbbrev,
                    data->m_nVars && data->m_vars[0].type ? UnitAbbreviation(data->m_vars[0].type) : "");
        NiceXLimits(pane, data, true);
        NiceYLimits(pane, data);
    }
    if (what & kRangeHorzData) {
        ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
        // A range without width is opened in the direction of the data, so that reversed data
        // keeps a descending axis.
        if (pane->m_Xlow == pane->m_Xhigh) pane->m_Xhigh += data->ForwardData() ? 0.01 : -0.01;
        NiceXLimits(pane, data, true);
    }
    // The traces need their axes before the extents are searched, because the search merges each
    // trace into the axis it carries.
    AssignVariablesToAxes(pane, data);
    // If the search returns early these zeros remain, and RepairAxis turns them into a usable
    // range on the first two axes.
    std::fill(pane->m_Ylow, pane->m_Ylow + kMaxYaxes, 0.0);
    std::fill(pane->m_Yhigh, pane->m_Yhigh + kMaxYaxes, 0.0);
    FindVerticalExtents(pane, data, pane->m_Ylow, pane->m_Yhigh, false);
    RepairAxis(pane, data, 0);
    RepairAxis(pane, data, 1);
    if (what & kRangeHorzNice) {
        NiceXLimits(pane, data, true);
        NiceYLimits(pane, data);
    } else {
        NiceYLimits(pane, data);
        if (Nyquist(pane, data)) NiceXLimits(pane, data, true);
    }
    NoteFixedAxis(pane, data);
}

void AutoRangeOneAxisOnly(sPane* pane, int axis, CRawSimDataSet* data) {
    if (!data || axis < 0 || axis >= kMaxYaxes) return;
    ComplexResets(pane, data);
    double lo[kMaxYaxes], hi[kMaxYaxes], grid[kMaxYaxes];
    // The search and the rounding work on all axes at once, so limits and grids are saved here and
    // put back for all but the chosen axis.
    std::copy(pane->m_Ylow, pane->m_Ylow + kMaxYaxes, lo);
    std::copy(pane->m_Yhigh, pane->m_Yhigh + kMaxYaxes, hi);
    std::copy(pane->m_Ygrid, pane->m_Ygrid + kMaxYaxes, grid);
    pane->m_Ylow[axis] = pane->m_Yhigh[axis] = 0.0;
    FindVerticalExtents(pane, data, pane->m_Ylow, pane->m_Yhigh, false);
    RepairAxis(pane, data, axis);
    NiceYLimits(pane, data);
    for (int k = 0; k < kMaxYaxes; k++) {
        if (k == axis) continue;
        pane->m_Ylow[k] = lo[k];
        pane->m_Yhigh[k] = hi[k];
        pane->m_Ygrid[k] = grid[k];
    }
    NoteFixedAxis(pane, data);
}

// Keeps the direction of the axis: a descending range is rounded in ascending order and swapped
// back. The order of steps matters: widen, clamp to the data, then round, so the rounded limits
// may lie somewhat outside the data.
void NiceXLimits(sPane* pane, CRawSimDataSet* data, bool clamp) {
    double& lo = pane->m_Xlow;
    double& hi = pane->m_Xhigh;
    if (lo == 0.0 && hi == 0.0)
        hi = 1e-6;
    else if (lo == hi)
        hi *= 1.000001;
    const double m = std::max(std::fabs(lo), std::fabs(hi));
    // Ensures a relative width of about 1e-7, below which the limits would be too close to divide.
    // Equal limits of 1 were already opened to 1 and 1.000001 above and pass unchanged.
    if (std::fabs(lo - hi) / m < 1e-7) {
        const double d = m * 5e-8;
        if (lo <= hi) {
            lo -= d;
            hi += d;
        } else {
            lo += d;
            hi -= d;
        }
    }
    if (clamp) ClipToDataRange(pane, data, &lo, &hi, false);
    const bool reversed = lo > hi;
    double a = std::min(lo, hi), b = std::max(lo, hi);
    if (!pane->m_LogX) {
        niceLimits(&a, &b, &pane->m_Xgrid);
    } else {
        pane->m_Xgrid = 0.0;
        pane->m_NarrowLogX = char(niceLogLimits(&a, &b, &pane->m_Xgrid, false));
    }
    lo = reversed ? b : a;
    hi = reversed ? a : b;
    pane->m_Xmult = EngineeringMult(lo, hi);
}

void NiceYLimits(sPane* pane, CRawSimDataSet* data) {
    const bool complex = data && data->IsComplex();
    const int naxes = std::clamp(pane->m_NYaxes, 0, kMaxYaxes);
    int n = 0;
    for (int k = 0; k < naxes; k++) {
        // PlotAxis is handed only the pane, so the axis in question is set in m_curAxis first. The
        // count n decides below whether two sides have to be aligned.
        pane->m_curAxis = k;
        if (PlotAxis(pane, complex)) n++;
    }
    const bool forceLog = pane->m_GridStyle == 1 && n > 1 && complex && (pane->m_PltPhi || pane->m_PltDel);
    int ticks[kMaxYaxes] = {};
    for (int k = 0; k < naxes; k++) {
        double& lo = pane->m_Ylow[k];
        double& hi = pane->m_Yhigh[k];
        const double m = std::max(std::fabs(hi), std::fabs(lo));
        // Opens a nearly flat axis by 1e-5 of its larger limit on each side: 100 to 100.001
        // becomes about 99.999 to 100.002.
        if (std::fabs(hi - lo) / m < 2e-5) {
            hi += 1e-5 * m;
            lo -= 1e-5 * m;
        }
        switch (pane->m_LogY[k]) {
        case 0:
            niceLimits(&lo, &hi, &pane->m_Ygrid[k]);
            pane->m_Ymult[k] = EngineeringMult(lo, hi);
            ticks[k] = Ticks(hi - lo, pane->m_Ygrid[k]);
            break;
        case 2:
            niceDBlimits(&lo, &hi, &pane->m_Ygrid[k]);
            // On a decibel axis the limits are stored as plain magnitudes but the grid in dB,
            // hence the conversion. Limits of -60 dB and 20 dB with a grid of 20 give 4 intervals.
            ticks[k] = Ticks(db(hi) - db(lo), pane->m_Ygrid[k]);
            pane->m_Ymult[k] = EngineeringMult(db(lo), db(hi));
            break;
        default:
            pane->m_Ygrid[k] = 0.0;
            pane->m_NarrowLogY[k] = char(niceLogLimits(&lo, &hi, &pane->m_Ygrid[k], forceLog));
            // A narrow logarithmic range has an additive grid like a linear axis; otherwise the
            // intervals are decades, so 0.01 to 1000 counts 5.
            if (pane->m_NarrowLogY[k]) {
                pane->m_Ymult[k] = EngineeringMult(lo, hi);
                ticks[k] = Ticks(hi - lo, pane->m_Ygrid[k]);
            } else {
                pane->m_Ymult[k] = 0;
                ticks[k] = Ticks(std::log10(hi) - std::log10(lo), 1.0);
            }
            break;
        }
    }
    if (pane->m_GridStyle == 0 || n <= 1 || naxes < 2) return;
    // The same number of grid intervals on both sides; bounded for limits read from a file.
    int d = ticks[1] - ticks[0];
    // The left axis has more intervals, so the right one grows by whole grid steps, alternating
    // between its ends. With d = -3 it gains one at the top, one at the bottom and one more at the
    // top.
    for (int guard = 0; d < 0 && guard < 10000; guard++, d++) {
        if (d % 2 == 0)
            pane->m_Ylow[1] -= pane->m_Ygrid[1];
        else
            pane->m_Yhigh[1] += pane->m_Ygrid[1];
    }
    // A linear right axis with at least twice the intervals of a logarithmic left one gets a
    // coarser grid instead of stretching the left by many decades. For 8 against 3, doubling the
    // grid leaves 4, and the left axis needs just one more.
    if (d > 0 && pane->m_LogY[1] == 0 && pane->m_LogY[0] == 1 && ticks[0] > 0 && ticks[1] / ticks[0] > 1) {
        pane->m_Ygrid[1] *= 2.0;
        ticks[1] -= ticks[1] / 2;
        d = ticks[1] - ticks[0];
    }
    for (int guard = 0; d > 0 && guard < 10000; guard++, d--) {
        double& lo = pane->m_Ylow[0];
        double& hi = pane->m_Yhigh[0];
        const double g = pane->m_Ygrid[0];
        if (pane->m_LogY[0] == 0 || (pane->m_LogY[0] == 1 && pane->m_NarrowLogY[0])) {
            if (d % 2 == 0) {
                // A lower limit that is not negative is not pushed below zero; the step goes to
                // the top instead. For 0 to 5 with a grid of 1 the axis becomes 0 to 6.
                if (lo >= 0.0 && lo - g < 0.0)
                    hi += g;
                else
                    lo -= g;
            } else {
                hi += g;
            }
        } else if (pane->m_LogY[0] == 2) {
            // One grid step in dB is a factor on the stored magnitude, so the limits are divided
            // or multiplied rather than shifted.
            if (d % 2 == 0)
                lo /= invdb(g);
            else
                hi *= invdb(g);
        } else {
            if (d % 2 == 0)
                lo *= 0.1;
            else
                hi *= 10.0;
        }
    }
}

void NiceLimits(sPane* pane, CRawSimDataSet* data) {
    NiceXLimits(pane, data, true);
    NiceYLimits(pane, data);
}

void RestoredFixedAxis(sPane* pane, unsigned what) {
    CRawSimDataSet* data = pane->m_view ? pane->m_view->m_data : nullptr;
    if (!data) return;
    // Taken before ClipToDataRange overwrites the limits. The restored direction is merely the
    // fallback; a direction flag of the data overrides it.
    double nudge = pane->m_Xlow <= pane->m_Xhigh ? 0.01 : -0.01;
    if (data->m_flags & RAW_FORWARD) nudge = 0.01;
    else if (data->m_flags & RAW_REVERSE) nudge = -0.01;
    ComplexResets(pane, data);
    // The horizontal steps match those of AutoRange, but no vertical extents are searched, and the
    // restored axis is settled by JustRestoredFixedAxis at the end.
    if ((what & (kRangeHorzNice | kRangeFull)) || Nyquist(pane, data))
        ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
    if (what & kRangeHorzData) {
        ClipToDataRange(pane, data, &pane->m_Xlow, &pane->m_Xhigh, true);
        if (pane->m_Xlow == pane->m_Xhigh) pane->m_Xhigh += nudge;
        NiceXLimits(pane, data, true);
    }
    AssignVariablesToAxes(pane, data);
    JustRestoredFixedAxis(pane, data);
}

// Folds a time into the eye diagram window after removing the delay. A time at or below m_Xhigh,
// negative ones included, comes back unfolded, as does one for which the period is not positive
// and finite.
double EyeDaigramTimeXlation(const sPane* pane, double t) {
    double u = std::fabs(t) - pane->m_EyeDiagDelay;
    const double period = pane->m_NeyeDiagPeriods * pane->m_EyeBitTime;
    if (!(period > 0.0) || !std::isfinite(period) || !std::isfinite(u) || !(u > pane->m_Xhigh)) return u;
    // As many whole periods as bring u to Xhigh or below, counted by division.
    u -= std::ceil((u - pane->m_Xhigh) / period) * period;
    // Rounding in the division can miss by one period either way; this restores the largest value
    // that does not exceed m_Xhigh.
    if (u > pane->m_Xhigh) u -= period;
    else if (u + period <= pane->m_Xhigh) u += period;
    return u;
}

// Tells whether the point k places from i exists and, in stepped data, whether the neighbour of i
// on that side belongs to the same run. Only that one neighbour is compared, not the whole stretch
// up to i + k.
bool StaysOnDataSet(CRawSimDataSet* data, uint64_t i, int64_t k, bool forward) {
    if (!data) return false;
    const int64_t j = int64_t(i) + k;
    if (j < 0 || uint64_t(j) >= data->m_nPoints) return false;
    if (!data->m_data || !(data->m_flags & RAW_STEPPED)) return true;
    if (k >= 0 && i + 1 >= data->m_nPoints) return true;  // the point itself: on the data
    if (k < 0 && i == 0) return false;
    if (data->IsComplex()) {
        // The pair is put in data order for both signs of k, so one comparison serves both.
        // Complex data counts as rising and ignores forward; equal abscissas stay in the run.
        const double a = Record(data, k < 0 ? i - 1 : i)[0].re, b = Record(data, k < 0 ? i : i + 1)[0].re;
        return b >= a;
    }
    const double* x = AbscissaColumn(data);
    if (!x) return false;
    const double a = x[k < 0 ? i - 1 : i], b = x[k < 0 ? i : i + 1];
    return forward ? b >= a : a >= b;
}
