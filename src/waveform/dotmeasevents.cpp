// The numeric core of .meas: where an event happens within one run of a data set, and the
// statistics of an expression between two events.
#include "waveform/dotmeas.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "waveform/complex.h"
#include "waveform/cplxexpr.h"
#include "waveform/dotmeasint.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {

// Finds the place of an event within one run and reduces an expression to a statistic between two
// such places. LocateEvent chooses a search by event kind and stores an abscissa in times[run] and
// a point interval in index; IntegrateWaveform takes two such pairs as its bounds. Interval i
// reaches from point i to point i + 1, so a run's last interval starts one point before its last
// point. Expressions are compiled first and the abscissa is loaded before it is read, since
// columns of real data may still be absent from memory. Complex data is read point by point from
// one block instead.
int Sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// The abscissa of point p as this code reads it: column 0 of real data (by magnitude with the
// quadratic flag), the real part of the first value of a complex point.
struct Abscissa {
    // Exactly one of the two pointers is set, by MakeAbscissa. Both point into the data set's own
    // memory.
    const double* t = nullptr;
    const sComplex* c = nullptr;
    uint32_t nVars = 0;
    bool magnitude = false;
    double operator()(uint64_t p) const {
        // Complex points are stored one after another with nVars values each, so with 5 variables
        // the abscissa of point 2 is element 10.
        if (c) return c[p * nVars].re;
        // Taking the magnitude drops a sign stored with the abscissa: -2e-6 is read as 2e-6.
        return magnitude ? std::fabs(t[p]) : t[p];
    }
};

// Real data: the abscissa loaded (false when it cannot be).
bool LoadAbscissa(CRawSimDataSet* data) {
    if (data->IsComplex()) return data->m_data != nullptr && data->m_nVars > 0;
    if (data->m_nVars == 0) return false;
    if (!data->m_data || !data->Columns()[0]) {
        // The column has to be marked before the load, which fetches marked columns. The outcome
        // is judged by the pointers below and not by the load's return value.
        data->m_vars[0].flags |= VAR_WANTED;
        data->ReadMissingPaneTraces(false);
    }
    return data->m_data && data->Columns()[0];
}

// LoadAbscissa must have returned true before this is called, because the column pointer is used
// unchecked. The magnitude flag has no effect on complex data.
Abscissa MakeAbscissa(CRawSimDataSet* data, bool magnitude) {
    Abscissa x;
    if (data->IsComplex()) {
        x.c = static_cast<const sComplex*>(data->m_data);
        x.nVars = data->m_nVars;
    } else {
        x.t = static_cast<const double*>(data->Columns()[0]);
        x.magnitude = magnitude;
    }
    return x;
}

// Points first .. last of run `run` (from 0); false when the set has no points.
bool RunRange(CRawSimDataSet* data, unsigned long run, unsigned long* first, unsigned long* last) {
    if (data->m_nPoints == 0) return false;
    *first = data->StartOfStep(run);
    *last = data->EndOfThisStep(*first);
    // This keeps last at or above first, so that the unsigned differences formed by the callers
    // cannot wrap around.
    if (*last < *first) *last = *first;
    return true;
}

// The direction of the abscissa over the run by its first change (forward when it never
// changes).
bool RunsForward(const Abscissa& x, unsigned long first, unsigned long last) {
    double x0 = x(first);
    for (unsigned long j = first + 1; j <= last; j++) {
        double v = x(j);
        // Repeated abscissas are passed over: 5, 5, 3 runs backward, because the first value that
        // differs is smaller.
        if (v != x0) return !(v < x0);
    }
    return true;
}

// A crossing of f between (x1, f1) and (x2, f2), refined by at most ten steps of false
// position.
template <class F>
double Refine(F&& f, double x1, double f1, double x2, double f2) {
    // The bracket may run in either direction, since a backward sweep has x2 below x1.
    auto inside = [&](double x) { return x1 < x2 ? (x > x1 && x < x2) : (x < x1 && x > x2); };
    double x = x1;
    for (int step = 0; step < 10; step++) {
        // The straight line through both ends is followed to zero: from (0, -1) to (1, 3) it gives
        // 0.25.
        x = x1 - (x2 - x1) * f1 / (f2 - f1);
        double fx = f(x);
        // Besides an exact zero, a value equal to one of the ends also stops the search. That
        // happens where the function steps or is flat, and another round would bring little or
        // nothing new.
        if (fx == 0.0 || fx == f1 || fx == f2) return x;
        if (inside(x)) {
            // The estimate replaces the end that has its sign, so a bracket with opposite signs
            // keeps the crossing inside. Estimates outside the bracket are not used to narrow it.
            if (Sign(fx) == Sign(f1)) {
                x1 = x;
                f1 = fx;
            } else if (Sign(fx) == Sign(f2)) {
                x2 = x;
                f2 = fx;
            }
        }
    }
    // If the last estimate lies outside the bracket, the middle of what remains is returned
    // instead.
    return inside(x) ? x : (x1 + x2) / 2.0;
}

}  // namespace

// ---- Compiles against the data set ----------------------------------------------------------

void MarkColumnsWanted(const sParseNode* n, CRawSimDataSet* data) {
    if (!n) return;
    // The bound on var keeps the mark from being written past the end of the variable table.
    if ((n->type == NODE_COLUMN || n->type == NODE_DERIV) && n->var < data->m_nVars)
        data->m_vars[n->var].flags |= VAR_WANTED;
    // Operands can hang on the fixed links or in the argument list, so both are walked. The null
    // test at the top ends the recursion.
    for (const sParseNode* link : n->link) MarkColumnsWanted(link, data);
    for (int32_t k = 0; n->args && k < n->nargs; k++) MarkColumnsWanted(n->args[k], data);
}

MeasResults::MeasResults(const sDotMeasureCmd* statements, int count) {
    // Without statements the list stays empty, and the expression is compiled with no results to
    // refer to.
    if (!statements || count <= 0) return;
    values.resize(size_t(count));
    for (int i = 0; i < count; i++) {
        sMeasValue& v = values[size_t(i)];
        v.name = statements[i].name;
        // Values are copied as they stand now. A new list is therefore built for each compile, so
        // that it sees statements finished since the last one.
        v.evaluated = statements[i].done != 0;
        v.value[0] = statements[i].result;
        v.value[1] = statements[i].resultIm;
    }
}

bool CompileMeasReal(CRealExpression& e, const char* text, CRawSimDataSet* data, bool quadratic,
                     bool noise, const sDotMeasureCmd* statements, int count, sPlotParam* table) {
    if (!text || !*text) return false;
    MeasResults results(statements, count);
    char* message = e.Compile(text, data, quadratic, noise, results.Data(), results.Count(), table);
    // The text of the message is dropped and only the failure is reported. The caller cannot tell
    // a faulty expression from one whose operands are not ready yet.
    if (message) {
        std::free(message);
        return false;
    }
    // The compiler marks a column only when an evaluation first meets it unloaded; the
    // measurement loads every column of the expression before it evaluates anything.
    MarkColumnsWanted(e.Root(), data);
    // A column that cannot be read makes the whole compile fail, so no evaluation starts on
    // missing data.
    return data->ReadMissingPaneTraces(false);
}

// Unlike the real version this marks and loads no columns, as complex data is already in memory.
bool CompileMeasCplx(CCplxExpression& e, const char* text, CRawSimDataSet* data,
                     const sDotMeasureCmd* statements, int count, sPlotParam* table) {
    if (!text || !*text) return false;
    MeasResults results(statements, count);
    char* message = e.Compile(text, data, results.Data(), results.Count(), table);
    if (message) {
        std::free(message);
        return false;
    }
    return true;
}

// ---- Events ---------------------------------------------------------------------------------

namespace {

// Kind 4: the abscissa of an AT, FROM or TO.
bool LocateAbscissa(CRawSimDataSet* data, unsigned long run, sMEvent* event,
                    sDotMeasureCmd* statements, int count, sPlotParam* table) {
    const bool quadratic = data->IsQuadratic();
    const bool noise = AnalysisType(data) == MEAS_NOISE;
    unsigned long first, last;
    if (data->IsComplex()) {
        CCplxExpression e;
        if (!CompileMeasCplx(e, event->at, data, statements, count, table)) return false;
        // Evaluated once without a data point: every data variable counts as 0.
        std::vector<sComplex> zero(data->m_nVars ? data->m_nVars : 1, sComplex{0.0, 0.0});
        // The vector has at least one element, so the pointer is valid even without variables. Its
        // real and imaginary parts lie side by side, as the double pointer expects.
        const double A = e.Execute(reinterpret_cast<double*>(zero.data())).re;
        event->times[run] = A;
        if (!RunRange(data, run, &first, &last)) {
            event->index = 0;
            return true;
        }
        Abscissa x = MakeAbscissa(data, false);
        // For a run of points 10 to 14 the last interval is 13. A run of one point has no
        // interval, and its only point stands in.
        const unsigned long lastInterval = last > first ? last - 1 : first;
        unsigned long i = first;
        while (i < lastInterval && A > x(i + 1)) i++;
        // With abscissas 1, 2, 4, 8 and A = 3 the search stops at interval 1, between 2 and 4. It
        // also stops at the last interval when A lies beyond the run, and complex data still
        // counts this as found.
        event->index = i;
        return true;
    }
    CRealExpression e;
    if (!CompileMeasReal(e, event->at, data, quadratic, noise, statements, count, table))
        return false;
    if (!LoadAbscissa(data)) return false;
    Abscissa x = MakeAbscissa(data, quadratic);
    // The expression is evaluated at point 0 of the whole data set, whichever run is being
    // measured, so a waveform in it contributes its value there.
    const double A = e.Execute(0, x(0));
    event->times[run] = A;
    // With fewer than three points the abscissa is accepted without a range check and interval 0
    // is used.
    if (data->m_nPoints < 3) {
        event->index = 0;
        return true;
    }
    // The return value can be ignored because there are at least three points here.
    RunRange(data, run, &first, &last);
    if (last == first) {  // a run of one point
        event->index = first;
        return A == x(first);
    }
    const unsigned long lastInterval = last - 1;
    // Data with the quadratic flag is read by magnitude and taken as ascending, so its direction
    // is not searched.
    const bool forward = quadratic || RunsForward(x, first, last);
    unsigned long i = first;
    if (forward) {
        // An abscissa before the start of the run is not found, and neither is one past its end:
        // with 1, 2, 4 and A = 5 the search stops in the last interval, where 5 > 4 gives false.
        if (x(i) > A) return false;
        while (i < lastInterval && A > x(i + 1)) i++;
        event->index = i;
        return !(A > x(i + 1));
    }
    // The same search with the comparisons turned round, for a sweep whose abscissa falls.
    if (x(i) < A) return false;
    while (i < lastInterval && A < x(i + 1)) i++;
    event->index = i;
    return !(A < x(i + 1));
}

// Kinds 1, 2, 3 and 5: the count-th crossing of expr through value.
bool LocateCrossing(CRawSimDataSet* data, unsigned long run, sMEvent* event,
                    sDotMeasureCmd* statements, int count, sPlotParam* table) {
    const int wanted = event->count == 0 ? 1 : event->count;
    if (!event->expr || !event->value) return false;
    // The search for a level becomes a search for zero: "V(out)" and "2" give "(V(out))-(2)". The
    // brackets keep a level such as "a-b" from losing its sign rule when it is subtracted.
    const std::string text = "(" + std::string(event->expr) + ")-(" + event->value + ")";
    const bool complex = data->IsComplex();
    const bool quadratic = !complex && data->IsQuadratic();
    const bool noise = AnalysisType(data) == MEAS_NOISE;
    const bool delayed = event->td && *event->td;

    CRealExpression f, td;
    CCplxExpression cf, ctd;
    if (complex) {
        if (!CompileMeasCplx(cf, text.c_str(), data, statements, count, table)) return false;
        if (delayed && !CompileMeasCplx(ctd, event->td, data, statements, count, table))
            return false;
    } else {
        if (!CompileMeasReal(f, text.c_str(), data, quadratic, noise, statements, count, table))
            return false;
        if (delayed &&
            !CompileMeasReal(td, event->td, data, quadratic, noise, statements, count, table))
            return false;
        // The abscissa column is loaded separately, because the expression need not contain it.
        if (!LoadAbscissa(data)) return false;
    }
    unsigned long first, last;
    if (!RunRange(data, run, &first, &last)) return false;
    Abscissa x = MakeAbscissa(data, quadratic);
    const unsigned long lastInterval = last > first ? last - 1 : first;
    // A crossing needs two points, so a run of one point fails.
    if (last == first) {
        event->index = lastInterval;
        return false;
    }
    // For complex data the crossing is sought in the real part of the difference; the imaginary
    // part is ignored.
    auto F = [&](unsigned long i, double at) {
        return complex ? cf.Execute(i, at).re : f.Execute(i, at);
    };
    auto Delay = [&](unsigned long i, double at) {
        return complex ? ctd.Execute(i, at).re : td.Execute(i, at);
    };
    // The direction is needed only to decide which samples lie before the delay.
    const bool forward = complex || quadratic || RunsForward(x, first, last);

    double x1 = x(first);
    double f1 = F(first, x1);
    int rises = 0, falls = 0, previous = 0;  // previous counted direction: 1 rising, -1 falling
    bool matched = false;
    unsigned long matchInterval = 0;
    for (unsigned long i = first; i <= lastInterval; i++) {
        const double a = x(i), b = x(i + 1);
        // Each interval is examined in ten steps, so crossings inside it are seen even if both its
        // data points lie on the same side. From 2 to 4, step 3 falls at 2.6. The tenth step takes
        // b itself, so rounding cannot shift the end of the interval.
        for (int k = 1; k <= 10; k++) {
            const double at = k == 10 ? b : a + k * (b - a) / 10.0;
            const double fx = F(i, at);
            if (delayed) {
                const double d = Delay(i, at);
                // Samples before the delay only move the start of the bracket along, so a crossing
                // there is not counted. The delay is evaluated at each sample, as it may be an
                // expression that varies over the run.
                if (forward ? at < d : at > d) {
                    x1 = at;
                    f1 = fx;
                    continue;
                }
            }
            // Zero counts as a sign of its own, so reaching the level is already a crossing. For
            // -1, 0, 1 both steps have direction 1, and the previous direction makes them count as
            // one rise.
            const int s1 = Sign(f1), s2 = Sign(fx);
            bool crossing = s1 != s2;
            int direction = s2 - s1 > 0 ? 1 : -1;
            // The function coming to rest at the level at the end of the run.
            if (!crossing && !complex && i == lastInterval &&
                std::fabs(fx) < 0.001 * std::fabs(f1)) {
                crossing = true;
                // The direction is chosen to differ from the last one counted, so this approach
                // always raises one of the two counters.
                direction = previous == 1 ? -1 : 1;
            }
            if (crossing) {
                if (direction == 1) {
                    if (previous != 1) rises++;
                } else if (previous != -1) {
                    falls++;
                }
                previous = direction;
                bool match = false;
                switch (event->kind) {
                case EV_RISE: match = direction == 1 && (wanted == -1 || rises == wanted); break;
                case EV_FALL: match = direction == -1 && (wanted == -1 || falls == wanted); break;
                // CROSS and WHEN count both directions together: after rise, fall, rise the third
                // crossing matches a count of 3, while RISE would be at its second.
                default: match = wanted == -1 || rises + falls == wanted; break;
                }
                if (match) {
                    // The bracket is the step just examined, from the previous sample to this one,
                    // and not the whole interval.
                    event->times[run] = Refine([&](double v) { return F(i, v); }, x1, f1, at, fx);
                    if (wanted != -1) {
                        event->index = i;
                        return true;
                    }
                    // LAST cannot stop at a match. Each later one overwrites times[run], and the
                    // interval is kept aside until the end of the run is reached.
                    matched = true;
                    matchInterval = i;
                }
            }
            x1 = at;
            f1 = fx;
        }
    }
    if (matched) {
        event->index = matchInterval;
        return true;
    }
    if (complex) event->index = lastInterval;
    return false;
}

}  // namespace

bool LocateEvent(CRawSimDataSet* data, unsigned long run, sMEvent* event,
                 sDotMeasureCmd* statements, int count, sPlotParam* table) {
    if (!data) return true;
    // Evaluate relies on this: it asks for trig, targ and when in turn, and unused events must not
    // count as failures.
    if (event->kind == EV_NONE) return true;
    // Complex data is always in memory, or there is none.
    if (data->IsComplex() && !LoadAbscissa(data)) return false;
    switch (event->kind) {
    case EV_START: {
        if (!LoadAbscissa(data)) return false;
        unsigned long first, last;
        if (!RunRange(data, run, &first, &last)) return false;
        event->index = first;
        // The start is read with the same rule for magnitudes as the searches use, so that its
        // abscissa can be compared with theirs.
        event->times[run] = MakeAbscissa(data, data->IsQuadratic())(first);
        return true;
    }
    case EV_END:
    case EV_PARAM: {
        if (!LoadAbscissa(data)) return false;
        unsigned long first, last;
        if (!RunRange(data, run, &first, &last)) return false;
        // The event lies on the last point but is stored with the interval that ends there: for
        // points 0 to 100 the index is 99 and the abscissa that of point 100. IntegrateWaveform
        // then covers the run up to its final point.
        event->index = last > 0 ? last - 1 : 0;
        // Only transient data without steps is read by magnitude here. Elsewhere the sign is kept,
        // so a DC sweep that ends at -5 gives -5.
        const bool magnitude = AnalysisType(data) == MEAS_TRAN && !(data->m_flags & RAW_STEPPED);
        event->times[run] = MakeAbscissa(data, magnitude)(last);
        return true;
    }
    case EV_AT: return LocateAbscissa(data, run, event, statements, count, table);
    default: return LocateCrossing(data, run, event, statements, count, table);
    }
}

// ---- Interval statistics --------------------------------------------------------------------

bool IntegrateWaveform(CRawSimDataSet* data, const char* expression, double from, double to,
                       unsigned long fromIndex, unsigned long toIndex, int kind, double* out,
                       sDotMeasureCmd* statements, int count, sPlotParam* table) {
    if (!data) return false;
    const bool complex = data->IsComplex();
    if (complex && !LoadAbscissa(data)) return false;
    const bool quadratic = !complex && data->IsQuadratic();
    const bool noise = !complex && AnalysisType(data) == MEAS_NOISE;
    CRealExpression e;
    CCplxExpression ce;
    if (complex) {
        if (!CompileMeasCplx(ce, expression, data, statements, count, table)) return false;
    } else {
        if (!CompileMeasReal(e, expression, data, quadratic, noise, statements, count, table))
            return false;
        if (!LoadAbscissa(data)) return false;
    }
    if (data->m_nPoints == 0) return false;

    double lo = from, hi = to;
    unsigned long loIndex = fromIndex, hiIndex = toIndex;
    // The bounds are ordered by interval, not by abscissa, so that the loop below can count
    // upward. In a backward sweep lo is therefore the larger of the two.
    if (fromIndex > toIndex) {
        lo = to;
        hi = from;
        loIndex = toIndex;
        hiIndex = fromIndex;
    }
    // Point j + 1 is read for each interval j, so j has to stay below the run's last point; beyond
    // it the next run begins.
    const unsigned long runEnd = data->EndOfThisStep(hiIndex);
    Abscissa x = MakeAbscissa(data, quadratic);

    double sum = 0.0, sumsq = 0.0, length = 0.0;
    double vmax = -INFINITY, vmin = INFINITY;
    sComplex zmax{0.0, 0.0}, zmin{0.0, 0.0};
    // Magnitudes are never negative, so -1 lets the first sample become the maximum.
    double mmax = -1.0, mmin = INFINITY;

    // One value: counted in the sums with step h, or (h = 0) only for the extrema.
    auto take = [&](unsigned long j, double at, double h, bool sums) {
        if (complex) {
            sComplex z = ce.Execute(j, at);
            double m = std::hypot(z.re, z.im);
            if (sums) {
                // The sums of complex data use the magnitude, so AVG, RMS and INTEG come out as
                // real numbers.
                sum += h * m;
                sumsq += h * m * m;
                length += h;
            }
            if (m > mmax) {
                mmax = m;
                // The extremes are compared by magnitude but kept as whole values, so the result
                // retains its phase.
                zmax = z;
            }
            if (m < mmin) {
                mmin = m;
                zmin = z;
            }
            return;
        }
        double v = e.Execute(j, at);
        if (sums) {
            // Noise densities are summed as squares. A constant density of 3 over a length of 4
            // gives sum = 36, from which AVG and RMS become 6 / 2 = 3 and INTEG becomes 6.
            double w = noise ? v * v : v;
            sum += h * w;
            sumsq += h * w * w;
            length += h;
        }
        if (v > vmax) vmax = v;
        if (v < vmin) vmin = v;
    };
    // The midpoint rule over [p0, p1] in interval j with n samples, and both ends for the
    // extrema.
    auto piece = [&](unsigned long j, double p0, double p1, int n) {
        // From 0 to 1 with 10 samples h is 0.1 and the samples lie at 0.05 to 0.95. When p1 is
        // below p0, h is negative, and so is length, which leaves the quotients for AVG
        // unaffected.
        const double h = (p1 - p0) / n;
        for (int k = 0; k < n; k++) take(j, p0 + (k + 0.5) * h, h, true);
        // The midpoints never touch the ends, so a peak on a data point would be missed without
        // these two samples. They carry no weight in the sums.
        take(j, p0, 0.0, false);
        take(j, p1, 0.0, false);
    };

    // Both bounds lie in the same interval, so one piece runs directly between them, with more
    // samples because there is no other.
    if (loIndex == hiIndex) {
        piece(hiIndex, lo, hi, 1000);
    } else {
        // Long ranges take fewer samples per interval, which limits the number of evaluations.
        const int n = hiIndex - loIndex < 1000 ? 100 : 10;
        const double lower = lo < hi ? lo : hi, upper = lo < hi ? hi : lo;
        for (unsigned long j = loIndex; j <= hiIndex && j < runEnd; j++) {
            const double a = x(j), b = x(j + 1);
            // Intervals at the edges are cut at the bounds. With points 0, 1, 2, 3 and bounds 0.5
            // and 2.5 the pieces are 0.5 to 1, 1 to 2 and 2 to 2.5, so length is 2.
            const bool aIn = a >= lower && a <= upper;
            const bool bIn = b >= lower && b <= upper;
            if (aIn && bIn)
                piece(j, a, b, n);
            else if (bIn)
                piece(j, lo, b, n);
            else if (aIn)
                piece(j, a, hi, n);
        }
    }

    // The swap above has lost the order of the bounds, and INTEG restores it: a constant 2 from 3
    // back to 1 sums to 4 and is returned as -4. Bounds within one interval are not swapped, so
    // there the negative step already gives the sign.
    const bool reversed = toIndex < fromIndex;
    // Over an interval of no length (FROM equal to TO, an operating point) the average and the
    // RMS value are the value there and its magnitude, never 0/0.
    const bool point = length == 0.0;
    if (complex) {
        double re = 0.0, im = 0.0;
        const sComplex here = point ? ce.Execute(loIndex, lo) : sComplex{0.0, 0.0};
        const double magnitude = std::hypot(here.re, here.im);
        switch (kind) {
        case MK_AVG: re = point ? magnitude : sum / length; break;
        case MK_RMS: re = point ? magnitude : std::sqrt(std::fabs(sumsq / length)); break;
        case MK_INTEG: re = reversed ? -sum : sum; break;
        case MK_MAX:
            re = zmax.re;
            im = zmax.im;
            break;
        case MK_MIN:
            re = zmin.re;
            im = zmin.im;
            break;
        case MK_PP: {
            // The peak-to-peak value of complex data is the quotient of the extremes, not their
            // difference: 10 and 2 give 5. Shown in dB, this is the distance between the two
            // levels.
            sComplex q = CplxDiv(zmax, zmin);
            re = q.re;
            im = q.im;
            break;
        }
        // An unknown kind counts as success and leaves out as it was, as does the real branch
        // below.
        default: return true;
        }
        out[0] = re;
        out[1] = im;
        return true;
    }
    const double here = point ? e.Execute(loIndex, lo) : 0.0;
    switch (kind) {
    case MK_AVG:
        if (point)
            out[0] = noise ? std::fabs(here) : here;  // a noise density averages as its RMS
        else
            out[0] = noise ? std::sqrt(sum) / std::sqrt(length) : sum / length;
        break;
    case MK_MAX: out[0] = vmax; break;
    case MK_MIN: out[0] = vmin; break;
    case MK_PP: out[0] = vmax - vmin; break;
    case MK_RMS:
        if (point)
            out[0] = std::fabs(here);
        else
            out[0] = noise ? std::sqrt(sum) / std::sqrt(length)
                           : std::sqrt(std::fabs(sumsq / length));
        break;
    case MK_INTEG:
        // Noise is returned as the root of the summed squares and takes no sign from the order of
        // the bounds.
        out[0] = noise ? std::sqrt(sum) : (reversed ? -sum : sum);
        break;
    default: break;
    }
    return true;
}
