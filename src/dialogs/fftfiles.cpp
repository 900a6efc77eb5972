/*
 * Writes raw files computed from data in memory: spectra of time traces, impulse responses of
 * frequency traces, and the weights of a window. Both transform tools look up the selected names,
 * compute the first step, and then open the file and write header and data. For further steps a
 * cursor over the source set is shared by the transform and the step loop: each transform leaves
 * it inside the step just read, and MoreSteps moves it on to the next one. The header's point
 * count is rewritten after each further step, and a result counts as good when the closing of the
 * file has succeeded too.
 */
#include "dialogs/fftfiles.h"

#include "dialogs/fftprep.h"
#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/fte/outplot.h"
#include "spice/shared/output/rawheader.h"
#include "spice/shared/run/settings.h"
#include "waveform/dfft.h"
#include "waveform/rawdataset.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The variable of that display name among variables 1 and up (case ignored), or -1.
int FindVariable(const CRawSimDataSet* set, const std::string& name) {
    // Variable 0 is the abscissa and is skipped; of several variables with the same name the first
    // is taken.
    for (uint32_t v = 1; v < set->m_nVars; v++)
        if (set->m_vars[v].displayName && strcasecmp(set->m_vars[v].displayName, name.c_str()) == 0)
            return int(v);
    return -1;
}

// The variables of the selected names; false with the internal error's message when one is
// missing.
bool FindVariables(const CRawSimDataSet* set, const std::vector<std::string>& selected,
                   std::vector<int>* vars, FftFileResult* result) {
    // The indices keep the order of the selection, which becomes the column order in the file.
    // Both callers run this before opening the output, so a missing name creates no file.
    for (const std::string& name : selected) {
        const int v = FindVariable(set, name);
        if (v < 0) {
            result->message = "Internal Error in - (void)GenerateTheDFFTfile\n";
            return false;
        }
        vars->push_back(v);
    }
    return true;
}

// The output path: the base without a suffix of its file name (a '.' in a folder name stays),
// plus the new suffix.
std::string WithSuffix(const std::string& base, const char* suffix) {
    // A dot counts when it stands after the last slash: "/d/amp.v2" with ".fft" gives
    // "/d/amp.fft", while "/d.x/amp" gives "/d.x/amp.fft".
    const size_t slash = base.rfind('/');
    const size_t dot = base.rfind('.');
    const bool inName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (inName ? base.substr(0, dot) : base) + suffix;
}

// A raw file being written: text or binary by the program's switch, every write checked at the
// end, and the point count line rewritable in place.
class RawOut {
public:
    // Opening can fail, so Open() must be checked before the first write. The destructor closes
    // the file on early returns; after Close() the pointer is null and it does nothing.
    explicit RawOut(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~RawOut() {
        if (m_file) std::fclose(m_file);
    }
    bool Open() const { return m_file != nullptr; }
    bool Binary() const { return m_binary; }
    void Text(const char* format, ...) {
        // Covers the formatting below: a decimal comma could not be told from the comma that
        // Complex puts between its two parts.
        ScopedCNumericLocale c;
        va_list args;
        va_start(args, format);
        std::vfprintf(m_file, format, args);
        va_end(args);
    }
    // "No. Points: " with the count, remembering where the count stands.
    void PointCount(uint64_t count) {
        Text("No. Points: ");
        m_countAt = std::ftell(m_file);
        Text("%s\n", normal::pointCountStr(count, 0.0));
    }
    void RewritePointCount(uint64_t count) {
        // Overwrites bytes and inserts none, so the new count must take as much room as the first
        // one, or it would run into the next header line. The old end is restored because the next
        // step's data is appended there.
        const long end = std::ftell(m_file);
        std::fseek(m_file, m_countAt, SEEK_SET);
        Text("%s\n", normal::pointCountStr(count, 0.0));
        std::fseek(m_file, end, SEEK_SET);
    }
    void Double(double v) {
        if (m_binary) std::fwrite(&v, sizeof v, 1, m_file);
        else Text("\t%.15e\n", v);
    }
    void Complex(double re, double im) {
        if (m_binary) {
            const double pair[2] = {re, im};
            std::fwrite(pair, sizeof(double), 2, m_file);
        } else {
            Text("\t%.15e,%.15e\n", re, im);
        }
    }
    // Writes raw bytes whatever the mode, so the caller has to test Binary() first.
    void Float(float v) { std::fwrite(&v, sizeof v, 1, m_file); }
    void Number(long i) {
        if (!m_binary) Text("%ld\t", i);
    }
    const char* DataKeyword() const { return m_binary ? "Binary" : "Values"; }
    bool Close() {
        // The error flag is read first because the stream is gone after fclose. The close itself
        // flushes buffered data and can fail too, for instance on a full disk, so both results
        // count.
        const bool ok = !std::ferror(m_file);
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok && closed;
    }

private:
    FILE* m_file;
    // Taken once at construction, so the data keyword in the header and the form of the data after
    // it agree for the whole file.
    bool m_binary = !AsciiRawFile;
    long m_countAt = 0;
};

// The header both tools write, up to the data keyword: the set's title, the plot name, the
// flags (with " stepped" for a stepped set), the abscissa and the traces with their type words.
void WriteHeader(RawOut& out, const CRawSimDataSet* set, const char* plotName, const char* flags,
                 const std::vector<int>& vars, uint64_t points, const char* abscissa) {
    out.Text("Title: %s(FFT)\n", set->m_title ? set->m_title : "");
    out.Text("Date: %s\n", datestring());
    out.Text("Plotname: %s\n", plotName);
    out.Text("Flags: %s%s\n", flags, (set->m_flags & RAW_STEPPED) != 0 ? " stepped" : "");
    // The abscissa counts as a variable: two selected traces give 3, numbered 0 to 2 below.
    out.Text("No. Variables: %d\n", int(vars.size()) + 1);
    out.PointCount(points);
    out.Text("Command: %s\n", normal::RawCommandText());
    out.Text("Variables:\n");
    out.Text("\t0\t%s\t%s\n", abscissa, abscissa);
    for (size_t k = 0; k < vars.size(); k++)
        out.Text("\t%d\t%s\t%s\n", int(k) + 1, set->m_vars[vars[k]].displayName,
                 set->m_vars[vars[k]].type ? set->m_vars[vars[k]].type : "");
    out.Text("%s:\n", out.DataKeyword());
}

constexpr double kSqrt2 = 1.41421356237309504880;

}  // namespace

std::string FftValuesCheck(FftSettings& s, bool typed, double simStart, double simEnd) {
    // Returns before anything in the settings is changed, whereas a refused window parameter below
    // comes after the smoothing and the range were already corrected.
    if (s.points < 16) return Formatted("Please use more frequency bins than %ld", s.points);
    if (s.smoothing < 0) s.smoothing = 1;
    if (typed) {
        if (s.t0 < simStart) s.t0 = simStart;
        if (s.t1 > simEnd) s.t1 = simEnd;
    }
    const double p = s.parameter;
    // The case numbers are the window indices that ApplyWindow uses and must stay in step with it;
    // windows without a case ignore the parameter.
    switch (s.window) {
        case 8:
            if (p < 1.1) return Formatted("Dolph-Chebyshev Parameter Alpha, %g, should be about 2 or greater.", p);
            break;
        case 10:
            // GaussWindow divides by sigma, so 0 would give NaN at the centre sample.
            if (p <= 0) return Formatted("Gaussian Parameter Sigma, %g, should between greater than 0.", p);
            break;
        case 13:
        case 18:
            if (p <= 0) return Formatted("Poisson Parameter Alpha, %g, should between greater than 0.", p);
            break;
        case 14:
            if (p < 1) return Formatted("Kaiser-Bessel Parameter Beta, %g, should be 1. or greater.", p);
            break;
        case 19:
            if (p <= 0 || p >= 1) return Formatted("Tukey Parameter Alpha, %g, should between 0. and 1.", p);
            break;
        default:
            break;
    }
    return "";
}

std::string InverseFftValuesCheck(long points) {
    return points < 16 ? Formatted("Please use more frequency bins than %ld", points) : "";
}

FftFileResult GenerateTheDFFTfile(CRawSimDataSet* set, const std::vector<std::string>& selected,
                                  const FftSettings& s, const std::string& basePathName) {
    FftFileResult result;
    // An empty selection ends with ok false and no message.
    if (selected.empty()) return result;
    const long N = s.points;
    // The step is the range over N, not N - 1, so t1 itself is not sampled: 0 to 1 ms with N =
    // 1000 ends at 0.999 ms. This makes the bins fall on multiples of 1 / (t1 - t0).
    const double t0 = s.t0, t1 = s.t1, dt = (t1 - t0) / double(N);
    std::vector<int> vars;
    if (!FindVariables(set, selected, &vars, &result)) return result;
    std::vector<std::vector<sComplex>> spectra(vars.size(), std::vector<sComplex>(size_t(N)));
    ResamplingCursor cursor;
    // Samples, smooths, windows and transforms every trace from the cursor's position.
    auto transform = [&](uint64_t start) -> bool {
        // Every trace restarts from the same position, since the cursor moves only forward. The
        // column is loaded before Set, which takes over its pointer, and the position is given
        // after Set, which puts it back to 0.
        for (size_t k = 0; k < vars.size(); k++) {
            if (!LoadColumnForFFT(set, uint32_t(vars[k]))) return false;
            cursor.Set(set, uint32_t(vars[k]));
            cursor.SetPosition(start);
            sComplex* buf = spectra[k].data();
            for (long j = 0; j < N; j++)
                buf[j] = sComplex{cursor.InterpolateWaveform(s.quadratic, t0 + double(j) * dt), 0.0};
            for (int i = 0; i < s.smoothing; i++) BinomialSmooth(buf, (unsigned long)N);
            if (s.window != 0) {
                // The mean goes before the weighting; otherwise the window would spread the
                // constant part into the bins next to 0.
                RemoveDC(buf, (unsigned long)N);
                ApplyWindow(s.window, buf, (unsigned long)N, s.parameter);
            }
            // If DFFT sums without normalising, a sine of amplitude A gives N * A / 2 in its bin,
            // which this factor turns into the RMS value A / sqrt(2). A constant has no such
            // factor, so bin 0 is divided by it again after the transform and holds the mean.
            for (long j = 0; j < N; j++) buf[j].re *= kSqrt2 / double(N);
            DFFT(buf, 0, N);
            buf[0].re /= kSqrt2;
        }
        return true;
    };
    if (!transform(0)) {
        result.message = "Error loading data for FFT.";
        return result;
    }
    // With a window the mean was removed, so bin 0 is left out. For N = 1024 that leaves bins 1 to
    // 511, 511 points a step; without a window it is bins 0 to 511, 512 points.
    const long b0 = s.window != 0 ? 1 : 0;
    const long P = N / 2 - b0;
    result.path = WithSuffix(basePathName, ".fft");
    RawOut out(result.path);
    if (!out.Open()) {
        result.message = Formatted("Trouble writing to FFT file:\n\n%s", result.path.c_str());
        return result;
    }
    WriteHeader(out, set, "FFT of time domain data", "complex forward", vars,
                uint64_t(P > 0 ? P : 0), "frequency");
    // Counts on through all steps; it does not restart with each spectrum.
    long number = 0;
    auto writeStep = [&] {
        for (long b = b0; b < N / 2; b++) {
            out.Number(number++);
            out.Complex(double(b) / (t1 - t0), 0.0);
            for (const auto& spectrum : spectra) out.Complex(spectrum[b].re, spectrum[b].im);
        }
    };
    writeStep();
    uint64_t steps = 1;
    // MoreSteps leaves the cursor on the first point of the next step, and that position is where
    // all traces of the step begin.
    while (cursor.MoreSteps()) {
        const uint64_t start = cursor.Position();
        // The path is already set and the earlier steps are written, so callers must go by ok and
        // not by the path.
        if (!transform(start)) {
            result.message = "Error loading data for FFT.";
            return result;
        }
        writeStep();
        steps++;
        out.RewritePointCount(steps * uint64_t(P > 0 ? P : 0));
    }
    if (!out.Close()) {
        result.message = Formatted("Trouble writing to FFT file:\n\n%s", result.path.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

std::string NoDashOrSpace(const char* name) {
    std::string out;
    for (const char* p = name; *p; p++) {
        // "Flat Top" becomes "FlatTop". The name must not be null.
        if (*p == ' ') continue;
        out += *p == '-' ? char(0x96) : *p;
    }
    return out;
}

FftFileResult WriteWindowPreview(int window, double parameter, long points,
                                 const std::string& basePathName) {
    FftFileResult result;
    const long N = points;
    // Windowing a buffer of ones yields the weights themselves, already scaled to a mean of 1; so
    // Hann peaks at 2, not 1.
    std::vector<sComplex> w(size_t(N > 0 ? N : 0), sComplex{1.0, 0.0});
    ApplyWindow(window, w.data(), (unsigned long)w.size(), parameter);
    std::string name = WindowPreviewName(window);
    // The parameter in the name, as in "Tukey_0.5", keeps previews with different parameters from
    // overwriting each other.
    if (WindowHasParameter(window)) name = Formatted("%s_%g", name.c_str(), parameter);
    const size_t slash = basePathName.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : basePathName.substr(0, slash + 1);
    result.path = JoinPath(dir.c_str(), name.c_str(), ".raw");
    RawOut out(result.path);
    if (!out.Open()) {
        result.message = Formatted("Could not create path %s for window function.", result.path.c_str());
        return result;
    }
    out.Text("Title: Window Function\nPlotname: Transient Analysis\nFlags: real forward\n"
             "No. Variables: 2\nNo. Points: %s\nVariables:\n\t0\ttime\ttime\n\t1\t%s\twindow\n%s:\n",
             normal::pointCountStr(uint64_t(N), 0.0),
             NoDashOrSpace(WindowPreviewName(window)).c_str(), out.DataKeyword());
    for (long i = 0; i < N; i++) {
        // Dividing by N - 1 makes the last abscissa exactly 1: N = 5 gives 0, 0.25, 0.5, 0.75, 1.
        // A single point would divide by zero and gets 0.
        const double x = N > 1 ? double(i) / double(N - 1) : 0.0;
        if (out.Binary()) {
            // The flags above lack the "double" of the impulse file, so a point is a double
            // abscissa and a float value.
            out.Double(x);
            out.Float(float(w[size_t(i)].re));
        } else {
            out.Text("%ld\t\t%.15le\n\t%.15le\n", i, x, w[size_t(i)].re);
        }
    }
    if (!out.Close()) {
        result.message = Formatted("Could not create path %s for window function.", result.path.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

namespace {

// Reads complex rows of one variable at increasing frequencies; never extrapolates.
class FrequencyCursor {
public:
    explicit FrequencyCursor(const CRawSimDataSet* set) : m_set(set) {}
    uint64_t m_cache = 0;

    double Abscissa(uint64_t p) const { return m_set->ComplexValue(0, p).re; }

    sComplex InterpolateWaveform(uint32_t var, double f) {
        // The position only moves forward, so the frequencies asked for must not fall until
        // m_cache is set again.
        const uint64_t last = m_set->m_nPoints ? m_set->m_nPoints - 1 : 0;
        if (m_set->m_nPoints < 2) return sComplex{0.0, 0.0};
        while (m_cache < last && f > Abscissa(m_cache)) m_cache++;
        // The pair is the point found and the one before it. At the start of a later step the one
        // before belongs to the previous step and has the higher frequency, so the test fq <= fp
        // below gives 0 instead of a line across the step edge.
        uint64_t p = m_cache == 0 ? 1 : m_cache;
        const uint64_t q = p - 1;
        const double fp = Abscissa(p), fq = Abscissa(q);
        // Exact hits are returned first, so the interpolation below does not see two equal
        // abscissas.
        if (fp == f) return m_set->ComplexValue(var, p);
        if (fq == f) return m_set->ComplexValue(var, q);
        if (fq <= fp && fq <= f && f <= fp) {
            const sComplex a = m_set->ComplexValue(var, q), b = m_set->ComplexValue(var, p);
            return sComplex{normal::LinearInterpolate(fq, a.re, fp, b.re, f),
                            normal::LinearInterpolate(fq, a.im, fp, b.im, f)};
        }
        return sComplex{0.0, 0.0};
    }

    bool MoreSteps() {
        const uint64_t last = m_set->m_nPoints ? m_set->m_nPoints - 1 : 0;
        // The loop looks back one point, so position 0 must be excluded. It stops where the
        // abscissa falls, on the first point of the next step.
        if (m_cache == 0 || (m_set->m_flags & RAW_STEPPED) == 0 || m_cache >= last) return false;
        while (m_cache < last) {
            if (Abscissa(m_cache - 1) > Abscissa(m_cache)) return true;
            m_cache++;
        }
        return false;
    }

private:
    const CRawSimDataSet* m_set;
};

}  // namespace

FftFileResult GenerateImpulseFile(CRawSimDataSet* set, const std::vector<std::string>& selected,
                                  long points, double fEnd, const std::string& basePathName) {
    FftFileResult result;
    const long N = points;
    if (selected.empty() || N < 2) return result;
    const long M = N / 2;
    // For an even N the last of the M bins lands on fEnd: N = 1002 and fEnd = 1 MHz give df = 2
    // kHz and 500 * df = 1 MHz.
    const double df = 2.0 * fEnd / double(N - 2);
    const double dt = 1.0 / (double(N) * df);
    // Recognises a file written by GenerateTheDFFTfile; the text must stay equal to the plot name
    // passed there, as the gain depends on it.
    const bool fromFft = set->m_plotName && strcmp(set->m_plotName, "FFT of time domain data") == 0;
    // For other sets 2 / dt is the same as 2 * N * df, the frequency spacing times N, doubled for
    // the one-sided spectrum.
    const double G = fromFft ? kSqrt2 * double(N) : 2.0 / dt;
    std::vector<int> vars;
    if (!FindVariables(set, selected, &vars, &result)) return result;
    std::vector<sComplex> work(static_cast<size_t>(N));
    std::vector<std::vector<double>> outputs(vars.size(), std::vector<double>(size_t(N)));
    FrequencyCursor cursor(set);
    auto transform = [&](uint64_t start) {
        for (size_t k = 0; k < vars.size(); k++) {
            cursor.m_cache = start;
            for (long i = 0; i < M; i++)
                work[size_t(i)] = cursor.InterpolateWaveform(uint32_t(vars[k]), double(i) * df);
            // DFFT works in place, so this half still holds the previous trace's result and must
            // be cleared each time. Negative frequencies can stay 0 because only the real part is
            // used afterwards.
            for (long i = M; i < N; i++) work[size_t(i)] = sComplex{0.0, 0.0};
            work[0].re /= kSqrt2;
            work[0].im = 0.0;
            DFFT(work.data(), 1, N);
            for (long i = 0; i < N; i++) outputs[k][size_t(i)] = work[size_t(i)].re * G;
        }
    };
    transform(0);
    result.path = WithSuffix(basePathName, ".imp");
    RawOut out(result.path);
    if (!out.Open()) {
        result.message = Formatted("Trouble writing to FFT file:\n\n%s", result.path.c_str());
        return result;
    }
    WriteHeader(out, set, "Impulse Response(FFT of Freq. domain data)",
                "real forward double nocompression", vars, uint64_t(N + 1), "time");
    long number = 0;
    auto writeStep = [&] {
        // N + 1 points, as announced in the header, so the time axis reaches the full period N *
        // dt = 1 / df. Last values of 3 and 2 give 1 for the extra point.
        for (long i = 0; i <= N; i++) {
            out.Number(number++);
            out.Double(double(i) * dt);
            for (const auto& o : outputs) {
                // One point past the end: the straight line through the last two.
                const double v = i < N ? o[size_t(i)] : 2.0 * o[size_t(N - 1)] - o[size_t(N - 2)];
                if (out.Binary()) out.Double(v);
                else out.Text("\t%.15le\n", v);
            }
        }
    };
    writeStep();
    uint64_t steps = 1;
    while (cursor.MoreSteps()) {
        transform(cursor.m_cache);
        writeStep();
        steps++;
        out.RewritePointCount(steps * uint64_t(N + 1));
    }
    if (!out.Close()) {
        result.message = Formatted("Trouble writing to FFT file:\n\n%s", result.path.c_str());
        return result;
    }
    result.ok = true;
    return result;
}
