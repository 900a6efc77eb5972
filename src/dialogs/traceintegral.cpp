/*
 * Integrates a trace by cutting each visible interval into small steps and sampling the middle of
 * each. IntegrateTrace turns away views it can't handle, then picks the real or the complex
 * routine. Both go over the points twice: once to count the intervals that reach into the view,
 * which sets the step size, and once to sample them. Sums and texts gather in one
 * IntegrationResult, whose kind stays Nothing when there is no usable data.
 */
#include "dialogs/traceintegral.h"

#include "foundation/engineering.h"
#include "spice/fte/four.h"
#include "spice/shared/output/rawheader.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace {

const char kTooLittle[] =
    "There isn't enough data displayed to compute averages.\nPlease zoom back and try again.";

std::string Eng(double value, const std::string& unit, int digits) {
    char out[kEngineeringFormatSize];
    EngineeringFormat(value, unit.c_str(), out, 0, digits);
    return out;
}

// The sub-step as a fraction of an interval's width, finer when fewer intervals are visible.
double Fraction(uint64_t m, bool complexData) {
    // The fraction's inverse is the number of samples per interval. For real data, 20 visible
    // intervals get 10 samples each, while a lone interval gets 10,000; complex data gets 1,000
    // and 1,000,000.
    if (m >= 20) return complexData ? 0.001 : 0.1;
    if (m >= 5) return complexData ? 0.0001 : 0.01;
    if (m >= 2) return complexData ? 0.00001 : 0.001;
    return complexData ? 0.000001 : 0.0001;
}

// The running sums of one integration.
struct Sums {
    IntegrationResult& r;
    bool any = false;
    // Takes a sample's midpoint f, its width s and its value v. The first sample fixes startX at
    // its near edge and each one moves endX to its far edge. Where x falls, s is negative; S1, S2
    // and W then change sign together and their ratios still hold.
    void Real(double f, double s, double v) {
        if (!any) r.startX = f - s / 2;
        any = true;
        r.endX = f + s / 2;
        r.S1 += s * v;
        r.S2 += s * v * v;
        r.W += s;
        r.n++;
    }
};

void Message(IntegrationResult& r, const std::string& text) {
    r.kind = IntegrationResult::Message;
    r.message = text;
}

// Turns the finished sums into texts. With single set, the data has one point, so the minimum of
// nine samples does not apply and there is no span to show.
void RealResults(IntegrationResult& r, CRawSimDataSet* set, const IntegrationView& view,
                 const std::string& text, bool single) {
    if (r.n < 9 && !single) return Message(r, kTooLittle);
    r.title = text;
    if (set->IsNoiseAnal()) {
        r.start = Eng(r.startX, view.xUnit, -1);
        r.end = Eng(r.endX, view.xUnit, -1);
        char check[4096];
        // Compiled only for its unit, never executed. A density in V per root hertz squares to
        // V²/Hz, the 1Hz factor leaves V², and the root gives V. Anything that does not end in
        // plain V or A, or fails to compile, is refused below.
        std::snprintf(check, sizeof check, "sqrt(1Hz*(%s)**2)", text.c_str());
        CRealExpression e;
        char* error = e.Compile(check, set, set->IsQuadratic(), true, true);
        const std::string unit = error ? "" : (e.m_units.str() ? e.m_units.str() : "");
        std::free(error);
        if (strcasecmp(unit.c_str(), "V") == 0 || strcasecmp(unit.c_str(), "A") == 0) {
            // The samples were squared before summing, so S1 is the integral of the squared
            // density and its root is the total RMS.
            r.kind = IntegrationResult::Noise;
            r.total = Eng(std::sqrt(r.S1), unit, -4);
        } else {
            Message(r, "The .noise data integrator is intended to integrate noise "
                       "densities([V,A]/Hz\xBD) to total RMS noise.\n\"" +
                           text + "\" does not have the units of noise density.");
        }
        return;
    }
    r.kind = IntegrationResult::Waveform;
    // A trace at 2 for 1 s and at 4 for 3 s gives S1 = 14, S2 = 52 and W = 4: average 3.5, RMS the
    // root of 13, about 3.61.
    const double A = r.S1 / r.W, rms = std::sqrt(r.S2 / r.W);
    r.start = single ? "-- N/A --" : Eng(r.startX, view.xUnit, -1);
    r.end = single ? "-- N/A --" : Eng(r.endX, view.xUnit, -1);
    r.ave = Eng(A, view.yUnit, -4);
    r.rms = Eng(rms, view.yUnit, -4);
    r.noRMS = !(view.yUnit == "A" || view.yUnit == "V");
    r.energy = r.noRMS && view.xUnit == "s" && view.yUnit == "W";
    // Average power times the span is the energy, and it takes the place of the RMS text: 2 W over
    // 3 s shows as 6 J.
    if (r.energy) r.rms = Eng((r.endX - r.startX) * A, "J", -4);
}

IntegrationResult IntegrateReal(CRawSimDataSet* set, const IntegrationView& view,
                                const IntegrationTrace& trace, const std::string& text) {
    IntegrationResult r;
    void** columns = set->Columns();
    if (!columns || !columns[0]) return r;
    std::unique_ptr<CRealExpression> expr;
    const bool coded = set->IsQuadratic(), noise = set->IsNoiseAnal();
    const bool dbl = (set->m_flags & RAW_DOUBLE) != 0;
    if (!trace.expression.empty()) {
        expr = std::make_unique<CRealExpression>();
        char* error = expr->Compile(trace.expression.c_str(), set, coded, noise, false);
        if (error) {
            std::string text2 = error;
            // The error text belongs to the caller and comes from malloc, so it is copied first
            // and then released with free.
            std::free(error);
            Message(r, text2);
            return r;
        }
    } else if (trace.var < 1 || uint32_t(trace.var) >= set->m_nVars ||
               !set->ColumnLoaded(uint32_t(trace.var))) {
        // Variable 0 is the horizontal axis, so a trace starts at 1, and its column must be loaded
        // before it is read.
        return r;
    }
    const double* X = static_cast<const double*>(columns[0]);
    const void* Y = trace.expression.empty() ? columns[trace.var] : nullptr;
    const uint64_t N = set->m_nPoints;
    // In a quadratic set the sign of a stored x is not part of the position, so it is dropped
    // here. The interpolation further down gets the raw column, sign included.
    auto x = [&](uint64_t i) { return coded ? std::fabs(X[i]) : X[i]; };
    // Valid only without an expression, since Y is null otherwise.
    auto stored = [&](uint64_t i) {
        return dbl ? static_cast<const double*>(Y)[i] : double(static_cast<const float*>(Y)[i]);
    };
    Sums sums{r};
    if (N == 1) {
        const double v = expr ? expr->Execute(0, x(0)) : stored(0);
        // A weight of 1 makes the average the value itself and the RMS its magnitude.
        r.S1 = v;
        r.S2 = v * v;
        r.W = 1;
        r.n = 1;
        RealResults(r, set, view, text, true);
        return r;
    }
    const double xl = view.xl, xh = view.xh;
    // The limits may run downwards, as the data then does too; the overlap and inside tests are
    // mirrored for that case. Overlap includes the edges, inside does not.
    const bool forward = xh > xl;
    auto reaches = [&](double a, double b) {
        return forward ? (xl <= b && a <= xh) : (b <= xl && a >= xh);
    };
    auto inside = [&](double f) { return forward ? (xl < f && f < xh) : (xh < f && f < xl); };
    uint64_t m = 0;
    for (uint64_t i = 1; i < N; i++) m += reaches(x(i - 1), x(i));
    const double F = Fraction(m, false);
    bool first = true;
    for (uint64_t i = 1; i < N; i++) {
        const double a = x(i - 1), b = x(i);
        if (!reaches(a, b)) continue;
        double x1 = a, x2 = b;
        // The first visible interval starts at the view's limit: with points at 1 and 3 and a view
        // from 2, sampling covers 2 to 3.
        if (first) x1 = xl;
        first = false;
        if (forward ? x2 > xh : x2 < xh) x2 = xh;
        double s = F * (x2 - x1);
        long samples = -1;  // no cap
        if (expr) {
            // Caps the expression loop slightly above the planned count, 12 samples for a fraction
            // of 0.1, so that rounding in f can't stretch it.
            samples = std::lround(1.0 / F) + 2;
        } else {
            // A step that is tiny beside x would be lost in double precision. Such an interval is
            // taken as one sample; otherwise the step doubles until a quarter of it changes x at
            // both ends, with eleven doublings at most shared between them.
            if (std::fabs((x2 - x1) / (std::fabs(x1) + std::fabs(x2))) * F < 1e-14) s = x2 - x1;
            int count = 1;
            while (x1 + s / 4 == x1 && count < 12) s *= 2, count++;
            if (count <= 11)
                while (x2 + s / 4 == x2 && count < 12) s *= 2, count++;
        }
        // A zero width (the view's edge on a point) has no sample.
        if (s == 0.0 || !std::isfinite(s)) continue;
        // Starts half a step in, so each sample stands for the step around it: from 0 to 1 with s
        // = 0.1 the samples lie at 0.05, 0.15 and so on to 0.95.
        for (double f = x1 + s / 2; s > 0 ? f <= x2 : f >= x2; f += s) {
            if (samples >= 0 && samples-- == 0) break;
            double v;
            if (expr) {
                v = expr->Execute(i - 1, f);
            } else if (coded) {
                // Tells the interpolation whether a point exists before and after this interval,
                // so that it reads neighbours only inside the column.
                const bool hasPrevious = i - 1 > 0, hasNext2 = i + 1 < N;
                v = dbl ? normal::interpQuadCoded2(X + (i - 1),
                                                   static_cast<const double*>(Y) + (i - 1), f,
                                                   hasPrevious, hasNext2)
                        : normal::interpQuadCoded2(X + (i - 1),
                                                   static_cast<const float*>(Y) + (i - 1), f,
                                                   hasPrevious, hasNext2);
            } else {
                // The line through the interval's own points, also where the view cuts it.
                const double ya = stored(i - 1), yb = stored(i);
                v = b == a ? ya : ya + (yb - ya) * (f - a) / (b - a);
            }
            // Noise adds as power, so the density is squared here, whether it came from an
            // expression or a column.
            if (noise) v *= v;
            // A rejected sample adds neither value nor width, so the average covers just what was
            // summed.
            if (inside(f) && std::isfinite(v)) sums.Real(f, s, v);
        }
    }
    RealResults(r, set, view, text, false);
    return r;
}

// The sums mean something else here than for real data: S1 integrates the squared magnitude and S2
// the magnitude itself, and W stays unused.
IntegrationResult IntegrateComplex(CRawSimDataSet* set, const IntegrationView& view,
                                   const IntegrationTrace& trace, const std::string& text) {
    IntegrationResult r;
    if (!set->m_data) return r;
    std::unique_ptr<CCplxExpression> expr;
    if (!trace.expression.empty()) {
        expr = std::make_unique<CCplxExpression>();
        char* error = expr->Compile(trace.expression.c_str(), set, false);
        if (error) {
            std::string text2 = error;
            std::free(error);
            Message(r, text2);
            return r;
        }
    } else if (trace.var < 1 || uint32_t(trace.var) >= set->m_nVars) {
        return r;
    }
    const uint64_t N = set->m_nPoints;
    auto z = [&](uint64_t p) {
        if (!expr) return set->ComplexValue(uint32_t(trace.var), p);
        // The data is stored point by point, m_nVars complex values to a row, and the expression
        // is handed the whole row of point p.
        double* row = reinterpret_cast<double*>(static_cast<sComplex*>(set->m_data) + p * set->m_nVars);
        return expr->Execute(row);
    };
    auto freq = [&](uint64_t p) { return set->ComplexValue(0, p).re; };
    const double xl = view.xl, xh = view.xh;
    auto reaches = [&](double a, double b) { return xl <= b && a <= xh; };
    uint64_t m = 0;
    for (uint64_t i = 1; i < N; i++) m += reaches(freq(i - 1), freq(i));
    const double F = Fraction(m, true);
    bool any = false;
    // Also called for the stored points, which the midpoints never hit, so that a sharp peak on a
    // point is not missed. Of equal peaks the first one stays.
    auto peak = [&](double f, sComplex v) {
        const double p = v.re * v.re + v.im * v.im;
        if (xl <= f && f <= xh && std::isfinite(p) && p > r.Pmax) r.Pmax = p, r.fmax = f;
    };
    // Intervals that do not reach into the view add nothing: they are not sampled.
    for (uint64_t i = 1; i < N; i++) {
        const double f0 = freq(i - 1), f1 = freq(i);
        if (!reaches(f0, f1)) continue;
        // The expression runs only at the two stored ends; between them the real and imaginary
        // parts are each interpolated linearly.
        const sComplex z0 = z(i - 1), z1 = z(i);
        peak(f0, z0);
        // The step spans the whole interval, and samples outside the view are dropped one by one
        // instead of clipping the ends. Repeated or falling frequencies give no positive step and
        // add only their end points to the peak search.
        const double s = F * (f1 - f0);
        if (s > 0.0 && std::isfinite(s)) {
            for (double f = f0 + s / 2; f < f1; f += s) {
                const double u = (f - f0) / (f1 - f0);
                const double re = z0.re + (z1.re - z0.re) * u, im = z0.im + (z1.im - z0.im) * u;
                const double p = re * re + im * im;
                if (!(xl < f && f < xh) || !std::isfinite(p)) continue;
                if (!any) r.startX = f - s / 2;
                any = true;
                r.endX = f + s / 2;
                if (p > r.Pmax) r.Pmax = p, r.fmax = f;
                r.S1 += s * p;
                r.S2 += s * std::sqrt(p);
                r.n++;
            }
        }
        peak(f1, z1);
    }
    if (r.n < 10) {
        Message(r, kTooLittle);
        return r;
    }
    r.kind = IntegrationResult::Bandwidth;
    r.title = text;
    r.start = Eng(r.startX, view.xUnit, -1);
    r.end = Eng(r.endX, view.xUnit, -1);
    const double top = std::sqrt(r.Pmax);
    const bool linear = view.yUnit == "A" || view.yUnit == "V";
    r.reference = (linear ? Eng(top, view.yUnit, -3) : Eng(db(top), "dB", -3)) + " @ " +
                  Eng(r.fmax, "Hz", -3);
    // The width of a rectangle as high as the peak with the same area. A magnitude of 1 over 1 kHz
    // and 0.5 over the next 1 kHz gives 1.5 kHz here and 1.25 kHz for the power bandwidth below.
    r.bw = Eng(r.S2 / top, view.xUnit, -4);
    r.powerBW = Eng(r.S1 / r.Pmax, view.xUnit, -4);
    return r;
}

}  // namespace

IntegrationResult IntegrateTrace(CRawSimDataSet* set, const IntegrationView& view,
                                 const IntegrationTrace& trace) {
    IntegrationResult r;
    if (set->m_flags & RAW_STEPPED) {
        Message(r, ".step'ed data sets can't be integrated.");
        return r;
    }
    if (view.parametric) {
        Message(r, "Parametric plots can't be integrated.");
        return r;
    }
    const bool complexData = set->IsComplex();
    if (complexData && view.representation == 1) {
        Message(r, "The bandwidth can not be computed in Nyquist plots.");
        return r;
    }
    // An eye diagram yields kind Nothing, without a message.
    if (!complexData && view.eyeDiagram) return r;
    // This text is the title and, for noise data, also what RealResults compiles to find the unit.
    const std::string text = trace.expression.empty() ? trace.name : trace.expression;
    return complexData ? IntegrateComplex(set, view, trace, text)
                       : IntegrateReal(set, view, trace, text);
}
