// The cursor engine. Searches start from the cursor's m_cache and walk point by point, so a drag
// costs what the cursor moved since the last event; the walks of parametric and Nyquist panes
// stop after 200 points per call.
#include "viewer/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "viewer/annot.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace normal {
double BranchlessGroupDelay(double phaseA, double phaseB, double freqA, double freqB);
double interpQuadCoded2(const double* times, const float* values, double t, bool hasPrevious, bool hasNext2);
double interpQuadCoded2(const double* times, const double* values, double t, bool hasPrevious, bool hasNext2);
}  // namespace normal

namespace {

constexpr double kPi = 3.14159265358979323846;
// When the limit ends a walk on real data, the place reached is kept in m_cache, and the next call
// goes on from there.
constexpr int kWalkLimit = 200;

CRawSimDataSet* DataOf(const sPane* pane) { return pane && pane->m_view ? pane->m_view->m_data : nullptr; }

// Masking the index lets callers name the other cursor as c + 1: for c = 1 that is 2, which
// selects cursor 0.
sCursor& Cur(sPane* pane, int c) { return pane->m_cursors[c & 1]; }

bool Complex(const CRawSimDataSet* data) { return data && data->IsComplex(); }
// Representation 1 counts only for complex data. MoveCursor and SnapCursor both choose their path
// by this test and RealParametric, so the two must keep using the same conditions.
bool Nyquist(const sPane* pane, const CRawSimDataSet* data) { return Complex(data) && pane->m_Representation == 1; }
bool RealParametric(const sPane* pane, const CRawSimDataSet* data) {
    return data && !data->IsComplex() && pane->m_Parametric && *pane->m_Parametric;
}

double MidX(const sPane* pane) { return pane->m_plotRect.x + pane->m_plotRect.width / 2; }

// The abscissa column of real data, read as magnitudes for a transient.
struct RealAxis {
    const double* a = nullptr;
    uint64_t n = 0;
    // Only reads through operator() drop the sign. The quadratic search and interpolation helpers
    // are handed the raw array a, signs included.
    bool quad = false;
    double operator()(uint64_t i) const { return quad ? std::fabs(a[i]) : a[i]; }
};

RealAxis AxisOf(CRawSimDataSet* data) {
    RealAxis ax;
    // The result keeps a null a for complex or empty data, and callers test that pointer before
    // reading any abscissa.
    if (!data || data->IsComplex() || !data->m_data || !data->m_nVars) return ax;
    ax.a = static_cast<const double*>(data->Columns()[0]);
    ax.n = data->m_nPoints;
    ax.quad = data->IsQuadratic();
    return ax;
}

// The complex values of one trace at the records of a complex data set: the trace's variable,
// or its expression compiled once.
class ComplexTrace {
public:
    ComplexTrace(CRawSimDataSet* data, const sTrace& t) : m_data(data) {
        m_rec = static_cast<const sComplex*>(data->m_data);
        m_nVars = data->m_nVars;
        if (t.expression && *t.expression) {
            m_expr = std::make_unique<CCplxExpression>();
            std::free(m_expr->Compile(t.expression, data, false));
            m_ok = true;
        } else {
            m_var = t.var;
            // Variable 0 is refused because each record begins with the frequency, which F reads.
            m_ok = m_var > 0 && m_var < m_nVars;
        }
    }
    bool Ok() const { return m_ok && m_rec; }
    bool IsExpression() const { return m_expr != nullptr; }
    double F(uint64_t i) const { return m_rec[i * m_nVars].re; }
    sComplex Z(uint64_t i) const {
        // An expression is given the start of record i, not one value, so that it can reach the
        // other variables of the same record. A plain variable is indexed directly: with 3
        // variables, variable 1 of record 2 is element 7.
        if (m_expr) return m_expr->Execute(const_cast<double*>(&m_rec[i * m_nVars].re));
        return m_rec[i * m_nVars + m_var];
    }
    double Arg(uint64_t i) const {
        const sComplex z = Z(i);
        return std::atan2(z.im, z.re);
    }

private:
    CRawSimDataSet* m_data;
    const sComplex* m_rec = nullptr;
    uint32_t m_nVars = 0;
    uint32_t m_var = 0;
    std::unique_ptr<CCplxExpression> m_expr;
    bool m_ok = false;
};

// The real trace's value at point k (interval k .. k+1) and abscissa x.
double RealTraceValue(CRawSimDataSet* data, const sTrace& t, const RealAxis& ax, uint64_t k, double x,
                      bool* missing) {
    *missing = false;
    const uint64_t n = ax.n;
    if (t.expression && *t.expression) {
        CRealExpression expr;
        char* err = expr.Compile(t.expression, data, ax.quad, data->IsNoiseAnal(), false);
        // A compile error yields 0 but leaves missing false, so the cursor stays on its trace.
        // Only a variable that can't be read sets missing, and FindRealValue then detaches the
        // cursor.
        if (err) {
            std::free(err);
            return 0.0;
        }
        return expr.Execute(k, n == 1 ? ax.a[0] : x);
    }
    if (t.var == 0 || t.var >= data->m_nVars || !data->Columns()[t.var]) {
        *missing = true;
        return 0.0;
    }
    const void* col = data->Columns()[t.var];
    // Columns hold either float or double for the whole data set; reading one through the wrong
    // type would give garbage, so each access goes by this flag.
    const bool dbl = (data->m_flags & RAW_DOUBLE) != 0;
    auto y = [&](uint64_t i) {
        return dbl ? static_cast<const double*>(col)[i] : double(static_cast<const float*>(col)[i]);
    };
    if (n == 1) return y(0);
    // The quadratic segments need a third point: with two points the line is used.
    if (ax.quad && n >= 3) {
        if (k == 0)
            return dbl ? interpQuadCoded1(ax.a, static_cast<const double*>(col), x)
                       : interpQuadCoded1(ax.a, static_cast<const float*>(col), x);
        // The pointers passed below are moved to point k, so the point before it lies at index -1
        // and exists because k is at least 1 here. The last argument says whether k + 2 exists:
        // with 5 points it does for k = 2 but not for k = 3.
        const bool next2 = k + 2 < n;
        return dbl ? normal::interpQuadCoded2(ax.a + k, static_cast<const double*>(col) + k, x, true, next2)
                   : normal::interpQuadCoded2(ax.a + k, static_cast<const float*>(col) + k, x, true, next2);
    }
    const double a0 = ax(k), a1 = ax(k + 1), y0 = y(k), y1 = y(k + 1);
    // Two points at one abscissa, as at a vertical step, would divide by zero; the left value is
    // used. Otherwise abscissas 1 and 3 with values 10 and 20 give 17.5 at x = 2.5.
    if (a1 == a0) return y0;
    return y0 + (y1 - y0) * (x - a0) / (a1 - a0);
}

double Off(sPane* pane, sCursor& cur) {
    // The trace number and m_cache stay, so a cursor switched on again resumes its search from the
    // old place. The 0.0 returned is also a legal reading: callers who must tell the two apart
    // have to look at m_state.
    cur.m_state &= ~kCursorOn;
    cur.m_coordinate = 0.0;
    UpdateCursorReadout(pane);
    return 0.0;
}

double FindRealValue(sPane* pane, CRawSimDataSet* data, sCursor& cur, double x) {
    const RealAxis ax = AxisOf(data);
    if (!ax.a) return Off(pane, cur);
    const uint64_t n = ax.n;
    const double* a = ax.a;
    // The cached index may lie past the end of the present data, so it is capped first. The cap
    // needs n of at least 1, which FindWaveValue has checked.
    uint64_t k = std::min<uint64_t>(cur.m_cache, n - 1);
    if (ax.quad) {
        while (NeedToDecreaseQuad(k, x, a)) k--;
        while (NeedToIncreaseQuad(k, n, x, a)) k++;
    } else if (data->ForwardData()) {
        while (NeedToDecreaseForward(k, x, a) && StaysOnDataSet(data, k, -1, true)) k--;
        while (NeedToIncreaseForward(k, n, x, a) && StaysOnDataSet(data, k, 1, true)) k++;
    } else {
        while (NeedToDecreaseReverse(k, x, a)) k--;
        while (NeedToIncreaseReverse(k, n, x, a) && StaysOnDataSet(data, k, 1, false)) k++;
    }
    // From here on k is the left end of an interval, so k + 1 must exist: with 5 points the
    // highest k is 3. A single point has no interval and uses 0.
    k = n >= 2 ? std::min(k, n - 2) : 0;
    cur.m_cache = k;
    bool missing = false;
    const double v = RealTraceValue(data, pane->m_traces[cur.m_trace], ax, k, x, &missing);
    if (missing) {
        cur.m_state &= ~(kCursorOn | kCursorPhaseValid);
        // Trace -1 makes later calls to FindWaveValue end in Off instead of trying the same
        // unreadable column again.
        cur.m_trace = -1;
        cur.m_coordinate = 0.0;
        UpdateCursorReadout(pane);
        return 0.0;
    }
    cur.m_coordinate = v;
    UpdateCursorReadout(pane);
    return v;
}

// The continuous phase at point i entered from the point whose phase is m_phicache.
void EnterPhase(const sPane* pane, sCursor& cur, const ComplexTrace& z, uint64_t i) {
    const double arg = z.Arg(i);
    // In wrapped mode the principal angle is taken as it is and the accumulator stays untouched.
    if (pane->m_PltPhiWrapped) {
        cur.m_phicache = arg;
        return;
    }
    double p = arg + cur.m_accumphase;
    // A jump of more than half a turn is read as a crossing of the branch cut. With m_phicache
    // 3.0, an angle of -3.1 and nothing accumulated, the difference is -6.1, so one turn is added
    // and the phase becomes 3.18. Only one turn is corrected for each point entered, which is why
    // callers must come here point by point in either direction.
    if (std::fabs(p - cur.m_phicache) > kPi) {
        cur.m_accumphase += p - cur.m_phicache > 0 ? -2 * kPi : 2 * kPi;
        p = arg + cur.m_accumphase;
    }
    cur.m_phicache = p;
}

// The runs of the data: a run ends where the abscissa turns back.
struct Runs {
    CRawSimDataSet* data;
    RealAxis ax;
    // Null for real data, which then uses ax and forward; with a trace present, those two are
    // ignored.
    const ComplexTrace* z;  // complex data
    bool forward;
    uint64_t n;
    double A(uint64_t i) const { return z ? z->F(i) : ax(i); }
    bool Restart(uint64_t i) const {  // between i and i + 1
        // Equal frequencies already count as a restart here, whereas in real data two equal
        // abscissas stay in one run. Callers must make sure that i + 1 exists.
        if (z) return z->F(i + 1) <= z->F(i);
        return forward ? A(i + 1) < A(i) : A(i + 1) > A(i);
    }
    uint64_t Start(uint64_t k) const {
        while (k > 0 && !Restart(k - 1)) k--;
        return k;
    }
    uint64_t End(uint64_t k) const {
        while (k + 1 < n && !Restart(k)) k++;
        return k;
    }
    // The neighbouring run in the direction dir, or false when there is none.
    bool Neighbour(uint64_t k, int dir, uint64_t* first, uint64_t* last) const {
        if (dir < 0) {
            const uint64_t s = Start(k);
            // A start of 0 means there is no earlier run. A start of 1 would leave a single point
            // before it, which holds no interval, and is refused too.
            if (s <= 1) return false;
            *last = s - 1;
            *first = Start(s - 1);
            return true;
        }
        const uint64_t next = End(k) + 1;
        // A lone last point is refused for the same reason. With runs 0 to 4 and 5 to 9, going
        // forward from k = 2 finds next = 5 and the run 5 to 9.
        if (next >= n - 1) return false;
        *first = next;
        *last = End(next);
        return true;
    }
};

// The phase accumulator rebuilt for point m_cache: from zero at point first (the start of the
// cursor's run), carried point by point.
void RebuildPhase(const sPane* pane, sCursor& cur, const ComplexTrace& z, uint64_t first) {
    // The caller must have set m_cache first, to a point not before first, because the loop
    // carries the phase exactly up to there. Setting the valid flag lets the next FindComplexValue
    // walk on from this state instead of starting over.
    cur.m_accumphase = 0.0;
    cur.m_state |= kCursorPhaseValid;
    cur.m_phicache = z.Arg(first);
    for (uint64_t i = first + 1; i <= cur.m_cache; i++) EnterPhase(pane, cur, z, i);
}

double FindComplexValue(sPane* pane, CRawSimDataSet* data, sCursor& cur, double x) {
    // The trace is looked up, or its expression compiled, anew for each reading. The search then
    // leaves magnitude, phase and delay in the cursor record, and the switch at the end picks
    // which reading is returned.
    const ComplexTrace z(data, pane->m_traces[cur.m_trace]);
    if (!z.Ok()) return Off(pane, cur);
    const uint64_t n = data->m_nPoints;
    uint64_t k;
    // m_accumphase and m_phicache are meaningful only for the point in m_cache. When they are not
    // marked valid, the phase is started afresh from a known point and the forward walk below
    // builds it up.
    if (!(cur.m_state & kCursorPhaseValid) || cur.m_cache == 0) {
        // From the first point of the cursor's run: point 0 unless the data are stepped.
        k = data->m_flags & RAW_STEPPED ? Runs{data, {}, &z, true, n}.Start(std::min<uint64_t>(cur.m_cache, n - 1)) : 0;
        cur.m_accumphase = 0.0;
        cur.m_state |= kCursorPhaseValid;
        cur.m_phicache = z.Arg(k);
    } else {
        k = std::min<uint64_t>(cur.m_cache, n - 1);
        // The walks here end at n - 2 at most, but BumpCursorOrdinate can leave the cursor on the
        // last point. The step back goes through EnterPhase so that the phase state follows the
        // index.
        if (k == n - 1 && k > 0) {  // the last point: its interval is the one before it
            k--;
            EnterPhase(pane, cur, z, k);
        }
        // StaysOnDataSet keeps the walk from leaving the cursor's run, since in stepped data the
        // same frequency occurs once in each run.
        while (k > 0 && NeedToDecreaseCache(x, z.F(k), z.F(k - 1)) && StaysOnDataSet(data, k, -1, true)) {
            k--;
            EnterPhase(pane, cur, z, k);
        }
    }
    // Stopping while k + 2 < n fails leaves k at n - 2 or lower, so the interval's right end
    // exists: with 5 points the last k is 3.
    while (k + 2 < n && NeedToIncreaseCache(x, z.F(k), z.F(k + 1)) && StaysOnDataSet(data, k, 1, true)) {
        k++;
        EnterPhase(pane, cur, z, k);
    }
    const bool stoppedEarly = k + 2 < n;
    // Saved together with the phase state just carried to k; the three values must always describe
    // the same point.
    cur.m_cache = k;
    const uint64_t k1 = std::min(k + 1, n - 1);
    const double f0 = z.F(k), f1 = z.F(k1);
    const sComplex z0 = z.Z(k), z1 = z.Z(k1);
    // Two equal frequencies have no width to divide by, so the left point's values are taken.
    const double s = f1 != f0 ? (x - f0) / (f1 - f0) : 0.0;
    const double m0 = std::hypot(z0.re, z0.im), m1 = std::hypot(z1.re, z1.im);
    cur.m_coordinate = cur.m_mag = m0 + s * (m1 - m0);
    const double arg0 = std::atan2(z0.im, z0.re), arg1 = std::atan2(z1.im, z1.re);
    double p0 = arg0 + cur.m_accumphase, p1 = arg1 + cur.m_accumphase;
    // The right end is brought within half a turn of the left before interpolating. Angles 3.0 and
    // -3.1 become 3.0 and 3.18, with 3.09 halfway instead of -0.05. The accumulator is not
    // changed, because the cursor has not entered the point k + 1.
    if (std::fabs(p1 - p0) > kPi) p1 += p1 - p0 > 0 ? -2 * kPi : 2 * kPi;
    if (pane->m_PltPhiWrapped) {
        p0 = arg0;
        p1 = arg1;
    }
    cur.m_phi = p0 + s * (p1 - p0);

    auto delay = [&](uint64_t i, uint64_t j) { return normal::BranchlessGroupDelay(z.Arg(i), z.Arg(j), z.F(i), z.F(j)); };
    if (n < 2) {
        cur.m_delay = 0.0;
    } else if (n < 3) {
        cur.m_delay = delay(k, k1);
    } else {
        // A third point: after the interval unless the cursor sits nearer its left end.
        uint64_t third = (k <= 1 || (stoppedEarly && std::fabs(f1 - x) <= std::fabs(f0 - x))) ? k + 2 : k - 1;
        // With n = 3 and k = 1 the choice above gives point 3, which does not exist, so point 0 is
        // used.
        if (third >= n) third = k - 1;  // k = n - 2 >= 1 here
        double mid0, mid1, d0, d1;
        // A third point at a lower or equal frequency belongs to another run and would spoil the
        // slope. Each interval's delay is taken to hold at its middle frequency, and the reading
        // is interpolated or extrapolated between two such middles. For frequencies 10, 20 and 30
        // the middles are 15 and 25, so x = 12 gives d0 - 0.3 * (d1 - d0).
        if (third == k + 2 && z.F(third) > f1) {
            mid0 = (f0 + f1) / 2, d0 = delay(k, k1);
            mid1 = (f1 + z.F(k + 2)) / 2, d1 = delay(k1, k + 2);
        } else if (k >= 1) {
            mid0 = (z.F(k - 1) + f0) / 2, d0 = delay(k - 1, k);
            mid1 = (f0 + f1) / 2, d1 = delay(k, k1);
        } else {
            // At the first point, with no usable point after the interval, one interval's delay
            // serves for both ends; the equal middles then select d0 below.
            mid0 = mid1 = (f0 + f1) / 2;
            d0 = d1 = delay(k, k1);
        }
        cur.m_delay = mid1 != mid0 ? d0 + (x - mid0) * (d1 - d0) / (mid1 - mid0) : d0;
    }

    double result = cur.m_mag;
    switch (pane->m_Representation) {
    case 2:
        cur.m_re = z0.re + s * (z1.re - z0.re);
        cur.m_im = z0.im + s * (z1.im - z0.im);
        result = (cur.m_state & kCursorLeftAxis) ? cur.m_re : cur.m_im;
        break;
    case 1:
        cur.m_re = z0.re + s * (z1.re - z0.re);
        cur.m_im = z0.im + s * (z1.im - z0.im);
        // A Nyquist pane draws the imaginary part vertically, so it replaces the magnitude stored
        // earlier. The phase is likewise replaced by one interpolated from the principal angles,
        // without accumulated turns.
        cur.m_coordinate = cur.m_im;
        cur.m_phi = arg0 + s * (arg1 - arg0);
        result = cur.m_im;
        break;
    case 0:
        if (cur.m_state & kCursorLeftAxis) result = cur.m_mag;
        else if (pane->m_PltDel) result = cur.m_delay;
        else result = cur.m_phi * 180.0 / kPi;
        break;
    default: break;
    }
    UpdateCursorReadout(pane);
    return result;
}

void OneWrap(sPane* pane, int c, CRawSimDataSet* data, int dir) {
    sCursor& cur = Cur(pane, c);
    const uint64_t n = data->m_nPoints;
    const uint64_t k = std::min<uint64_t>(cur.m_cache, n - 1);
    if (!data->IsComplex()) {
        const RealAxis ax = AxisOf(data);
        if (!ax.a) return;
        if (pane->m_EyeDiagram) {
            // One wrap in an eye diagram moves by the time the eye's width covers. With P = 2 and
            // the cursor at 5, going forward stops at the first point at 7 or later; if there is
            // none, the search ends at the last point.
            const double P = pane->m_NeyeDiagPeriods * pane->m_EyeBitTime;
            const double here = ax(k);
            uint64_t j = k;
            if (dir < 0) {
                while (j > 0 && !(ax(j) <= here - P)) j--;
            } else {
                while (j + 1 < n && !(ax(j) >= here + P)) j++;
            }
            // The cache needs an interval to its right and is capped at n - 2, while the ordinate
            // may be the last point's own time.
            cur.m_cache = std::min(j, n - 2);
            cur.m_ordinate = ax(j);
            return;
        }
        const Runs runs{data, ax, nullptr, data->ForwardData(), n};
        uint64_t first, last;
        // With no neighbouring run the cursor stays exactly as it was.
        if (!runs.Neighbour(k, dir, &first, &last)) return;
        // Searches start from m_cache, so placing it in the middle of the neighbouring run decides
        // which run the following MoveCursor searches. The old pixel is passed on, so the cursor
        // keeps its horizontal place: for a run of 5 to 9 the search starts at 7.
        cur.m_cache = (first + last) / 2;
        cur.m_ordinate = ax(cur.m_cache);
        MoveCursor(pane, c, cur.m_point, 0);
        return;
    }
    if (cur.m_trace < 0 || cur.m_trace >= pane->m_Ntraces) return;
    const ComplexTrace z(data, pane->m_traces[cur.m_trace]);
    if (!z.Ok()) return;
    const Runs runs{data, {}, &z, true, n};
    uint64_t first, last;
    if (!runs.Neighbour(k, dir, &first, &last)) return;
    cur.m_cache = (first + last) / 2;
    cur.m_ordinate = z.F(cur.m_cache);
    // Must come before MoveCursor, whose search carries the phase on from m_cache and would
    // otherwise continue from the phase of the old run.
    RebuildPhase(pane, cur, z, first);
    MoveCursor(pane, c, cur.m_point, 0);
}

// The walk of a parametric pane (real data) or a Nyquist pane (complex data) for the data
// interval where the horizontal quantity passes the target pixel's value.
void WalkToPixel(sPane* pane, int c, CRawSimDataSet* data, double xpix, int resnap) {
    sCursor& cur = Cur(pane, c);
    const bool complex = data->IsComplex();
    const uint64_t n = data->m_nPoints;
    const RealAxis ax = AxisOf(data);
    const bool traceOk = cur.m_trace >= 0 && cur.m_trace < pane->m_Ntraces;
    if (n <= 2 || (!complex && !ax.a) || (complex && !traceOk)) {
        cur.m_state &= ~kCursorOn;
        UpdateCursorReadout(pane);
        return;
    }
    std::unique_ptr<ComplexTrace> z;
    std::unique_ptr<CRealExpression> param;
    if (complex) {
        z = std::make_unique<ComplexTrace>(data, pane->m_traces[cur.m_trace]);
        if (!z->Ok()) {
            cur.m_state &= ~kCursorOn;
            UpdateCursorReadout(pane);
            return;
        }
    } else {
        param = std::make_unique<CRealExpression>();
        std::free(param->Compile(pane->m_Parametric, data, ax.quad, data->IsNoiseAnal(), false));
    }
    // A is the data's own abscissa, H the quantity drawn horizontally: the real part for Nyquist,
    // the parametric expression otherwise. H can rise and fall along the data, so a pixel may
    // match several places, and the walk settles on one it reaches from m_cache.
    auto A = [&](uint64_t i) { return complex ? z->F(i) : ax(i); };
    auto H = [&](uint64_t i) { return complex ? z->Z(i).re : param->Execute(i, ax(i)); };

    const uint64_t k = std::min<uint64_t>(cur.m_cache, n - 1);
    uint64_t lower = 0, upper = n - 1;
    // Bounds confine the walk to the cursor's run. Complex data have no such bounds here; instead,
    // a pair whose frequency does not rise is never accepted as a bracket.
    if (!complex && (data->m_flags & RAW_STEPPED)) {
        lower = std::min<uint64_t>(data->RealStartOfStep(k), n - 1);
        upper = std::min<uint64_t>(data->RealEndOfStep(k), n - 1);
        if (upper <= lower) lower = 0, upper = n - 1;
    }
    // The pair is always two neighbouring points. From the last point it is the interval before,
    // and the next two lines move it back inside the bounds.
    uint64_t lo = k + 1 < n ? k : k - 1, hi = lo + 1;
    if (lo < lower) lo = lower, hi = lower + 1;
    if (hi > upper) hi = upper, lo = upper - 1;
    const double v = HorzPixelInverseMap(pane, xpix);
    int motion = 1;
    bool moved = false, bracketed = false;
    double hl = 0, hh = 0;
    for (int it = 0; it < kWalkLimit; it++) {
        hl = H(lo), hh = H(hi);
        // This slack, relative to the pair's span, lets a target that rounding puts just outside
        // an end still count as inside. Without it the walk could step back and forth across that
        // point.
        const double tol = 1e-12 * std::fabs(hh - hl);
        bool br = (hl - tol <= v && v <= hh + tol) || (hh - tol <= v && v <= hl + tol);
        if (complex) br = (br || hl == hh) && z->F(hi) > z->F(lo);
        if (br) {
            bracketed = true;
            break;
        }
        const uint64_t oldLo = lo, oldHi = hi;
        // A flat first pair gives no slope to steer by, so the walk restarts from the middle of
        // the bounds: for 0 to 9 that is the pair 4 and 5.
        if (!complex && hl == hh && it == 0) {
            lo = (lower + upper) / 2;
            hi = lo + 1;
        } else {
            // The local slope tells which way the target lies. With values 2 then 3 and a target
            // of 7 the walk goes forward; with 3 then 2 it goes back. A flat pair met later keeps
            // the last direction, which carries the walk across plateaus.
            int dir = motion;
            if (hh > hl) dir = v > hh ? 1 : -1;
            else if (hl > hh) dir = v > hh ? -1 : 1;
            motion = dir;
            const uint64_t w = hi - lo;
            if (dir > 0) {
                lo = lo + w, hi = hi + w;
            } else {
                lo = lo >= w ? lo - w : 0;
                hi = hi >= w ? hi - w : 0;
            }
        }
        lo = std::clamp(lo, lower, upper);
        hi = std::clamp(hi, lower, upper);
        // Clamping at a bound can press both ends onto one point; the pair is opened again to one
        // interval. It then equals the old pair, and the test below ends the walk.
        if (lo == hi) {
            if (lo == lower) hi = lo + 1;
            else if (hi == upper) lo = hi - 1;
        }
        moved = true;
        if (lo == oldLo && hi == oldHi) break;  // against a bound: no further progress
    }
    const uint64_t nearer = std::fabs(v - hh) > std::fabs(v - hl) ? lo : hi;
    if (bracketed || (!complex && !moved)) {
        const double q = hh != hl ? (v - hl) / (hh - hl) : 0.0;
        const double alo = A(lo), ahi = A(hi);
        // Each reading runs its own search and changes m_cache and the stored values. That is why
        // the cursor's cache, ordinate and coordinate are written only after both.
        const double y0 = FindWaveValue(pane, c, alo);
        const double y1 = FindWaveValue(pane, c, ahi);
        const double value = y0 + q * (y1 - y0);
        cur.m_cache = nearer;
        // The abscissa is interpolated by the fraction at which the horizontal quantity meets the
        // target: 0.25 of the way from H(lo) to H(hi) also means 0.25 of the way from A(lo) to
        // A(hi).
        cur.m_ordinate = alo + q * (ahi - alo);
        cur.m_paramOrdinate = v;
        if (!complex) cur.m_coordinate = value;
        if (complex) {
            // The readings at the two ends left the record (and the readout) with those of the
            // upper end: they are read again at the cursor's own frequency, so that the
            // readout's frequency, magnitude and phase belong to one point.
            FindWaveValue(pane, c, cur.m_ordinate);
            cur.m_cache = nearer;
        }
        cur.m_point = {xpix, VertCursorPixelMap(pane, value, c)};
        return;
    }
    if (!complex) {
        cur.m_cache = nearer;
        cur.m_ordinate = A(nearer);
        cur.m_paramOrdinate = H(nearer);
        // This variant places the cursor from its data and does not call MoveCursor, so it cannot
        // lead back into this walk.
        if (resnap) ReSnapCursorNoRecursion(pane, c);
        return;
    }
    if (z->IsExpression()) return;  // the record stays as it was
    const sComplex zn = z->Z(nearer);
    cur.m_cache = nearer;
    cur.m_ordinate = z->F(nearer);
    cur.m_paramOrdinate = cur.m_re = zn.re;
    cur.m_im = zn.im;
    // Without a bracket the cursor is drawn at the data point itself, not at the pixel asked for.
    cur.m_point = {HorzPixelMap(pane, zn.re), VertCursorPixelMap(pane, zn.im, c)};
}

void SwitchOff(sPane* pane, sCursor& cur) {
    // Unlike Off, this leaves m_coordinate at its last reading.
    cur.m_state &= ~kCursorOn;
    UpdateCursorReadout(pane);
}

}  // namespace

void UpdateCursorReadout(const sPane* pane) {
    if (pane && pane->m_view && pane->m_view->m_cursorReadout) pane->m_view->m_cursorReadout();
}

double FindWaveValue(sPane* pane, int c, double x) {
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return 0.0;
    sCursor& cur = Cur(pane, c);
    if (!data->m_data || !data->m_nPoints || cur.m_trace < 0 || cur.m_trace >= pane->m_Ntraces)
        return Off(pane, cur);
    // Limiting works on both the argument and the stored ordinate, so callers that pass m_ordinate
    // find it limited afterwards and can map it to a pixel. A single point has no range to limit
    // to.
    if (data->m_nPoints >= 2) {
        x = LimitOrdinate(pane, c, x);
        cur.m_ordinate = LimitOrdinate(pane, c, cur.m_ordinate);
    }
    return data->IsComplex() ? FindComplexValue(pane, data, cur, x) : FindRealValue(pane, data, cur, x);
}

double VertCursorPixelMap(const sPane* pane, double value, int c) {
    const CRawSimDataSet* data = DataOf(pane);
    const sCursor& cur = pane->m_cursors[c & 1];
    int a = 0;
    if (Complex(data))
        a = (cur.m_state & kCursorLeftAxis) ? 0 : 1;
    else if (pane->m_NYaxes >= 2 && cur.m_trace >= 0 && cur.m_trace < pane->m_Ntraces)
        a = pane->m_traces[cur.m_trace].axis;
    return VertPixelMap(pane, value, a);
}

double EyeHorzPixelMap(const sPane* pane, double t) {
    return HorzPixelMap(pane, pane->m_EyeDiagram ? EyeDaigramTimeXlation(pane, t) : t);
}

double ParametricHorzPixelMap(sPane* pane, int c) {
    CRawSimDataSet* data = DataOf(pane);
    sCursor& cur = Cur(pane, c);
    if (data && data->m_nPoints >= 2) cur.m_ordinate = LimitOrdinate(pane, c, cur.m_ordinate);
    const double t = pane->m_EyeDiagram ? EyeDaigramTimeXlation(pane, cur.m_ordinate) : cur.m_ordinate;
    // The frequency alone does not give a Nyquist cursor's horizontal place, so the stored pixel
    // is returned unchanged.
    if (Nyquist(pane, data)) return cur.m_point.x;
    if (RealParametric(pane, data) && data->m_data && data->m_nPoints) {
        CRealExpression expr;
        std::free(expr.Compile(pane->m_Parametric, data, data->IsQuadratic(), data->IsNoiseAnal(), false));
        // The expression is evaluated in the interval m_cache names, so m_cache and m_ordinate
        // must belong together when this is called.
        const uint64_t k = std::min<uint64_t>(cur.m_cache, data->m_nPoints - 1);
        return HorzPixelMap(pane, expr.Execute(k, t));
    }
    return HorzPixelMap(pane, t);
}

void SnapCursor(sPane* pane, int c, double xpix) {
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    // MoveCursor sends these two kinds of pane to WalkToPixel and all others back here. Were the
    // conditions to differ, the two functions could call each other without end.
    if (RealParametric(pane, data) || Nyquist(pane, data)) {
        MoveCursor(pane, c, {xpix, 0.0}, 0);
        return;
    }
    sCursor& cur = Cur(pane, c);
    cur.m_point.x = xpix;
    double t = HorzPixelInverseMap(pane, xpix);
    const double P = pane->m_NeyeDiagPeriods * pane->m_EyeBitTime;
    if (pane->m_EyeDiagram && !data->IsComplex() && P > 0.0 && std::isfinite(P) && std::isfinite(t)) {
        // Of the times t + n P, the one nearest the cursor's place in the eye.
        const double r = cur.m_ordinate - pane->m_EyeDiagDelay;
        // All times one period apart share a pixel. With P = 2, no delay, a clicked time of 0.5
        // and the cursor at 6.3, the quotient 2.9 rounds to 3 and t becomes 6.5. The loops below
        // then settle what rounding may have left one period off.
        if (std::isfinite(r)) t += std::round((r - t) / P) * P;
        while (std::fabs(t + P - r) < std::fabs(t - r)) t += P;
        while (std::fabs(t - P - r) < std::fabs(t - r)) t -= P;
        cur.m_ordinate = std::max(0.0, t) + pane->m_EyeDiagDelay;
        cur.m_point.y = VertCursorPixelMap(pane, FindWaveValue(pane, c, cur.m_ordinate), c);
        // Mapped after FindWaveValue, which may have limited the ordinate, so the pixel shows the
        // time actually read.
        cur.m_point.x = EyeHorzPixelMap(pane, cur.m_ordinate);
        return;
    }
    cur.m_ordinate = t;
    const RealAxis ax = AxisOf(data);
    if (ax.a && ax.quad && ax.n) cur.m_ordinate = std::min(cur.m_ordinate, ax(ax.n - 1));
    cur.m_point.y = VertCursorPixelMap(pane, FindWaveValue(pane, c, cur.m_ordinate), c);
    // A single point has no horizontal extent, so its cursor stands in the middle of the plot.
    // Otherwise the pixel comes from the ordinate as FindWaveValue limited it.
    cur.m_point.x = data->m_nPoints >= 2 ? HorzPixelMap(pane, cur.m_ordinate) : MidX(pane);
}

void MoveCursor(sPane* pane, int c, ViewPoint point, int resnap) {
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    // The inner maximum keeps the upper bound from falling below the lower, which std::clamp does
    // not allow; a plot area of negative width gives its left edge.
    const double xpix = std::clamp(point.x, pane->m_plotRect.Left(), std::max(pane->m_plotRect.Left(), pane->m_plotRect.Right()));
    if (Nyquist(pane, data) || RealParametric(pane, data)) {
        WalkToPixel(pane, c, data, xpix, resnap);
        return;
    }
    Cur(pane, c).m_point = {xpix, point.y};
    SnapCursor(pane, c, xpix);
}

void ReSnapCursorNoRecursion(sPane* pane, int c) {
    CRawSimDataSet* data = DataOf(pane);
    sCursor& cur = Cur(pane, c);
    if (!data || !(cur.m_state & kCursorOn)) return;
    if (data->m_nPoints < 2) {
        cur.m_point.x = MidX(pane);
        cur.m_point.y = VertCursorPixelMap(pane, FindWaveValue(pane, c, cur.m_ordinate), c);
        return;
    }
    // Outside the plot area too: the cursor stays where it was put, however the axes change.
    cur.m_point.x = ParametricHorzPixelMap(pane, c);
    // Follows the horizontal mapping on purpose: ParametricHorzPixelMap limits m_ordinate first,
    // and it needs m_cache as it was before this reading moves it.
    cur.m_point.y = VertCursorPixelMap(pane, FindWaveValue(pane, c, cur.m_ordinate), c);
}

void ReSnapCursor(sPane* pane, int c) {
    CRawSimDataSet* data = DataOf(pane);
    sCursor& cur = Cur(pane, c);
    if (!data || !(cur.m_state & kCursorOn)) return;
    ReSnapCursorNoRecursion(pane, c);
    if (data->m_nPoints < 2) return;
    if (RealParametric(pane, data)) {
        // The walk would pull a cursor beyond the plot area onto its edge.
        if (CursorInView(pane, cur)) MoveCursor(pane, c, cur.m_point, 0);
        UpdateCursorReadout(pane);
    } else if (Nyquist(pane, data)) {
        // The call above has just refreshed m_re and m_im at the cursor's frequency, so both
        // pixels follow from them without another walk.
        cur.m_point = {HorzPixelMap(pane, cur.m_re), VertCursorPixelMap(pane, cur.m_im, c)};
    }
}

void ReSnapCursors(sPane* pane) {
    ReSnapCursor(pane, 0);
    ReSnapCursor(pane, 1);
}

bool CursorInView(const sPane* pane, const sCursor& cur) {
    const ViewRect& r = pane->m_plotRect;
    // Half a pixel of slack absorbs rounding: edges at 50 and 450 accept 49.5 to 450.5. The
    // vertical place is not tested.
    return cur.m_point.x >= r.Left() - 0.5 && cur.m_point.x <= std::max(r.Left(), r.Right()) + 0.5;
}

// Takes the sign of n as the direction and its size as the number of wraps, and ignores which runs
// are shown. WrapCursorOrdinate, which differs only in its first letter, also skips hidden runs.
// The check for two points protects OneWrap, which subtracts from n.
void wrapCursorOrdinate(sPane* pane, int c, int n) {
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    sCursor& cur = Cur(pane, c);
    if (!(cur.m_state & kCursorOn) || !data->m_data || data->m_nPoints < 2) return SwitchOff(pane, cur);
    const int dir = n < 0 ? -1 : 1;
    for (long m = 0; m < std::labs(long(n)); m++) OneWrap(pane, c, data, dir);
}

bool CanWrapToVisibleStep(sPane* pane, long step, long nsteps, int dir) {
    // Without flags every run is shown, and the answer is true even at the first or last run;
    // OneWrap then finds no neighbour and leaves the cursor alone.
    if (!pane->m_stepFlags) return true;
    if (nsteps <= 0) return false;
    ExtendStepFlagArray(pane, uint64_t(nsteps));
    const long from = step + dir;
    if (dir < 0) {
        if (from < 0) return false;
        for (long s = std::min(from, nsteps - 1); s >= 0; s--)
            if (DrawThisStep(pane, uint64_t(s))) return true;
        return false;
    }
    if (from > nsteps - 1) return false;
    // Looks past hidden runs: with flags 1, 0, 1 and the cursor in run 0, going forward finds run
    // 2.
    for (long s = std::max(from, 0L); s < nsteps; s++)
        if (DrawThisStep(pane, uint64_t(s))) return true;
    return false;
}

void WrapCursorOrdinate(sPane* pane, int c, int dir) {
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    if (!pane->m_stepFlags) return wrapCursorOrdinate(pane, c, dir);
    sCursor& cur = Cur(pane, c);
    const long nsteps = data->GetNsteps();
    // Asked before anything moves, so that the cursor is not left in a hidden run when no shown
    // one lies that way.
    if (!CanWrapToVisibleStep(pane, long(data->GetStep(cur.m_cache)), nsteps, dir)) return;
    wrapCursorOrdinate(pane, c, dir);
    // The count bounds the loop even if a wrap cannot move the cursor.
    for (long i = 0; i < nsteps && (cur.m_state & kCursorOn) && !DrawThisStep(pane, data->GetStep(cur.m_cache)); i++)
        wrapCursorOrdinate(pane, c, dir);
}

void SnapCursorStepAttachment(sPane* pane, int c) {
    CRawSimDataSet* data = DataOf(pane);
    sCursor& cur = Cur(pane, c);
    if (!data || !pane->m_stepFlags || !(cur.m_state & kCursorOn)) return;
    const long nsteps = data->GetNsteps();
    const long step = long(data->GetStep(cur.m_cache));
    if (DrawThisStep(pane, uint64_t(step))) return;
    // Earlier runs are preferred to later ones. If neither direction has a shown run, the cursor
    // is switched off and detached.
    if (CanWrapToVisibleStep(pane, step, nsteps, -1))
        WrapCursorOrdinate(pane, c, -1);
    else if (CanWrapToVisibleStep(pane, step, nsteps, 1))
        WrapCursorOrdinate(pane, c, 1);
    else
        cur.m_state &= ~(kCursorOn | kCursorAttached);
}

void ChangeCursorActivation(sPane* pane, int c, int trace) {
    if (!pane || trace < 0 || trace >= pane->m_Ntraces) return;
    sCursor& cur = Cur(pane, c);
    const bool wasOn = cur.m_state & kCursorOn;
    cur.m_trace = trace;
    // The accumulated phase belongs to the previous trace, so its valid flag is cleared and the
    // next complex reading rebuilds it.
    cur.m_state = (cur.m_state | kCursorOn | kCursorAttached) & ~kCursorPhaseValid;
    // At most one cursor holds the attached flag after this, which ActiveCursorNumber relies on.
    Cur(pane, c + 1).m_state &= ~kCursorAttached;
    // The run is settled before the cursor is placed, because the searches that follow stay within
    // the run of m_cache.
    SnapCursorStepAttachment(pane, c);
    // A cursor that was already on keeps its abscissa and only changes trace; a new one starts in
    // the middle of the plot.
    if (!wasOn) {
        const double mx = MidX(pane), my = pane->m_plotRect.y + pane->m_plotRect.height / 2;
        SnapCursor(pane, c, mx);
        MoveCursor(pane, c, {mx, my}, 1);
    }
    ReSnapCursors(pane);
}

int ActiveCursorNumber(const sPane* pane) {
    const uint32_t s = pane->m_cursors[1].m_state;
    // Cursor 0 is the answer in all other cases, also when neither cursor is on.
    return (s & kCursorOn) && (s & kCursorAttached) ? 1 : 0;
}

void BumpCursorOrdinate(sPane* pane, sCursor* cursor, int n) {
    if (!pane || n == 0 || !cursor) return;
    // The index is found by address, so a copy of a cursor is not accepted.
    const int c = cursor == &pane->m_cursors[0] ? 0 : cursor == &pane->m_cursors[1] ? 1 : -1;
    if (c < 0 || !(cursor->m_state & kCursorOn)) return;
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    sCursor& cur = *cursor;
    const uint64_t N = data->m_nPoints;
    if (!data->m_data || N < 2) return SwitchOff(pane, cur);
    const bool complex = data->IsComplex();
    const RealAxis ax = AxisOf(data);
    if (!complex && !ax.a) return SwitchOff(pane, cur);
    std::unique_ptr<ComplexTrace> z;
    if (complex) {
        if (cur.m_trace < 0 || cur.m_trace >= pane->m_Ntraces) return SwitchOff(pane, cur);
        z = std::make_unique<ComplexTrace>(data, pane->m_traces[cur.m_trace]);
        if (!z->Ok()) return SwitchOff(pane, cur);
    }
    auto A = [&](uint64_t i) { return complex ? z->F(i) : ax(i); };
    // Widened before taking the absolute value, since the lowest int has no positive counterpart.
    const uint64_t steps = uint64_t(std::abs(int64_t(n)));

    if (!Nyquist(pane, data)) {
        const uint64_t k = std::min<uint64_t>(cur.m_cache, N - 1);
        uint64_t j;
        const bool stepped = data->m_flags & RAW_STEPPED;
        // The indices are unsigned: going 5 back from point 3 would wrap to a huge number without
        // this case.
        if (n < 0 && steps > k) {
            j = 0;
        } else if (stepped) {
            const bool forward = complex || data->ForwardData();
            // One point at a time, each only while the pair stays in the run.
            auto inRun = [&](uint64_t i) {  // i and i + 1 belong to one run
                // Equal frequencies end a run here just as in Runs::Restart, while equal abscissas
                // in real data do not.
                if (complex) return A(i + 1) > A(i);
                return forward ? A(i) <= A(i + 1) : A(i) >= A(i + 1);
            };
            j = k;
            for (uint64_t m = 0; m < steps; m++) {
                if (n > 0 && j + 1 < N && inRun(j)) j++;
                else if (n < 0 && j > 0 && inRun(j - 1)) j--;
                else break;
            }
        } else {
            j = n > 0 ? k + steps : k - steps;
        }
        j = std::min(j, N - 1);
        // Between two points, one step back should reach the left end of the interval, not the
        // point before it. At points 1, 2, 3 with the cursor at 2.4, k is 1 and j is 0; 2.4
        // matches neither 1 nor 2, so j becomes 1. A cursor exactly on 2 matches a1 and goes to 1.
        if (n == -1 && j + 1 < N && !RealParametric(pane, data)) {
            const double o = cur.m_ordinate, a0 = A(j), a1 = A(j + 1);
            const double mean = (std::fabs(o) + std::fabs(a0) + std::fabs(a1)) / 3;
            const double scale = mean > 1e-15 ? mean : 1.0;
            if (std::fabs(o - a0) > 1e-6 * scale && std::fabs(o - a1) > 1e-6 * scale) j++;
        }
        if (RealParametric(pane, data) && N > 3) {
            CRealExpression expr;
            std::free(expr.Compile(pane->m_Parametric, data, ax.quad, data->IsNoiseAnal(), false));
            // Set before MoveCursor, whose walk starts from m_cache; the curve may pass the same
            // pixel elsewhere, and the walk should find it here.
            cur.m_cache = j;
            cur.m_ordinate = A(j);
            cur.m_paramOrdinate = expr.Execute(j, A(j));
            MoveCursor(pane, c, {HorzPixelMap(pane, cur.m_paramOrdinate), cur.m_point.y}, 1);
        } else {
            // Only the data place changes in this branch; m_point and the readings wait for
            // ReSnapCursor or another reading.
            cur.m_cache = j;
            cur.m_ordinate = A(j);
        }
        // A jump of several points would carry the phase across turns it never saw.
        if (complex) RebuildPhase(pane, cur, *z, Runs{data, {}, z.get(), true, N}.Start(j));
        return;
    }
    // Nyquist: by point index, never across a frequency restart.
    const uint64_t cc = cur.m_cache < N ? cur.m_cache : N / 2;
    // After a walk the frequency can lie between points, so the count starts from whichever of the
    // cached point and its two neighbours is nearest to m_ordinate.
    uint64_t p = cc > 0 ? cc - 1 : 0;
    for (uint64_t q = p + 1; q <= std::min(cc + 1, N - 1); q++)
        if (std::fabs(A(q) - cur.m_ordinate) < std::fabs(A(p) - cur.m_ordinate)) p = q;
    const int64_t target = int64_t(p) + n;
    uint64_t j = uint64_t(std::clamp<int64_t>(target, 0, int64_t(N - 1)));
    // A move forward that lands on a lower frequency, or back onto a higher one, has crossed into
    // another run; the cursor stays at cc instead.
    if ((j > cc && A(j) < A(cc)) || (j <= cc && A(j) > A(cc))) j = cc;
    const sComplex zj = z->Z(j);
    cur.m_point = {HorzPixelMap(pane, zj.re), VertCursorPixelMap(pane, zj.im, c)};
    cur.m_cache = j;
    cur.m_ordinate = A(j);
    cur.m_paramOrdinate = zj.re;
    // Needs m_cache already at j, the point up to which the phase is carried.
    RebuildPhase(pane, cur, *z, Runs{data, {}, z.get(), true, N}.Start(j));
}

void AddLabel(sPane* pane, sCursor* cursor) {
    if (!pane || !cursor || !pane->m_view) return;
    if (cursor != &pane->m_cursors[0] && cursor != &pane->m_cursors[1]) return;
    const sCursor& cur = *cursor;
    if (cur.m_trace < 0 || cur.m_trace >= pane->m_Ntraces) return;
    CRawSimDataSet* data = DataOf(pane);
    if (!data) return;
    const sTrace& t = pane->m_traces[cur.m_trace];
    double hv = cur.m_ordinate, vv = cur.m_coordinate, shown;
    const char* hunit = "Hz";
    const char* vunit;
    int axis;
    if (!data->IsComplex()) {
        hv = RealParametric(pane, data) ? cur.m_paramOrdinate : cur.m_ordinate;
        hunit = pane->m_XUnitAbbrev;
        vunit = pane->m_YUnitAbbrev[std::clamp(t.axis, 0, kMaxYaxes - 1)];
        // The label goes on a drawn axis that has the trace's unit; a negative result from the
        // lookup falls back to axis 0.
        axis = std::max(FindDrawnAxis(pane, vunit), 0);
    } else if (pane->m_Representation == 2) {
        axis = (cur.m_state & kCursorLeftAxis) ? 0 : 1;
        vv = axis == 0 ? cur.m_re : cur.m_im;
        vunit = pane->m_YUnitAbbrev[axis];
    } else if (pane->m_Representation == 1) {
        hv = cur.m_re;
        hunit = pane->m_XUnitAbbrev;
        vv = cur.m_im;
        axis = 0;
        vunit = pane->m_YUnitAbbrev[0];
    } else if (cur.m_state & kCursorLeftAxis) {
        vv = cur.m_mag;
        axis = 0;
        vunit = pane->m_YUnitAbbrev[0];
    } else if (pane->m_PltDel) {
        vv = cur.m_delay;
        axis = 1;
        vunit = "s";
    } else {
        vv = cur.m_phi * 180.0 / kPi;
        axis = 1;
        vunit = "\xB0";
    }
    shown = vv;
    // Only the text shows decibels. vv stays linear, because the pixel mapping and the arrow's tip
    // below use it.
    if (data->IsComplex() && pane->m_Representation == 0 && axis == 0 && pane->m_LogY[0] == 2) shown = db(vv);
    const char* annoUnits = pane->m_YUnitAbbrev[axis];
    char hb[kEngineeringFormatSize], vb[kEngineeringFormatSize];
    const std::string text = std::string(EngineeringFormat(hv, hunit, hb, 0, -1)) + "," +
                             EngineeringFormat(shown, vunit, vb, 0, -1);

    const int savedAxis = pane->m_curAxis;
    // The current axis is switched just for the mappings below and put back before the annotations
    // are appended; an early return in between would leave the pane on the wrong axis.
    pane->m_curAxis = axis;
    const double xi = std::trunc(HorzPixelMap(pane, hv)), yi = std::trunc(VertPixelMap(pane, vv, axis));
    const ViewSize X = pane->m_view->GetTextExtent("X");
    const double w = pane->m_view->GetTextExtent(text.c_str()).width;
    double ax = xi + w / 2 + X.width;
    // The text is centred on ax. For a point at 100, text 40 wide and an X of 8 the centre is 128
    // and the right edge 148; if the plot ends at 140, the text moves to the left with its centre
    // at 72.
    if (ax + w / 2 > pane->m_plotRect.Right()) ax = xi - w / 2 - X.width;
    double ay;
    int justify;
    if (yi + 2 * X.height < pane->m_plotRect.Top()) {
        ay = yi + X.height;
        justify = 8;
    } else {
        ay = yi - X.height;
        justify = 4;
    }
    // Stored in axis values rather than pixels, so that the label keeps its place on the plot when
    // the scales change.
    const ViewPoint pos{HorzPixelInverseMap(pane, ax), VertPixelInverseMap(pane, ay, axis)};
    pane->m_curAxis = savedAxis;

    sAnnoText label;
    label.color = uint8_t(t.flags & 0xFF);
    label.justify = justify;
    label.text = copy(text.c_str());
    label.pos = pos;
    SetUnitText(label.units, annoUnits);
    AppendAnnotation(pane, label);
    sAnnoArrow arrow;
    arrow.color = label.color;
    arrow.style = 0;
    // The arrow runs from the label to the cursor's reading and takes the label's colour, which is
    // the low byte of the trace's flags.
    arrow.p1 = pos;
    arrow.p2 = {hv, vv};
    SetUnitText(arrow.units, annoUnits);
    AppendAnnotation(pane, AnnoKind::Arrow, arrow);
}
