// Frequency-response analysis (FRA) of a transient: the stimulus bins collected at each
// point and, when the plot ends, the transfer function written as a text raw file.
//
// Every file of the FRA output is a companion of the run's raw file (which sits beside the
// netlist and is named after it): "name.fra", and the diagnostics "name.fraTime.xg" and
// "name.xfer.xg". Fixed names in the working directory would let two netlists of one folder
// overwrite each other's results, or a run overwrite a file of the user's.
#include "spice/precision.h"

#include "spice/fte/outplot.h"

#include "spice/ckt/dctran.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace SPICE_NS {

int FRAtbin = -1;
Real NextBinTime = 0.0;

namespace {

// Bookkeeping between points. The integrals are twice the trapezoidal areas (volt-seconds);
// the factor 0.5 is applied when a bin closes.
struct FRAState {
    bool started = false;
    Real t0 = 0.0;  // seconds: the first bin starts here, after a fifth of the record
    Real integralIn = 0.0, integralOut = 0.0;
    Real lastIn = 0.0, lastOut = 0.0, lastTime = 0.0;
};
FRAState fra;

using Cplx = std::complex<double>;

// Forward discrete Fourier transform, X[k] = sum x[n] exp(-2 pi i k n / N).
std::vector<Cplx> ForwardDFT(const std::vector<Cplx>& x) {
    const size_t n = x.size();
    std::vector<Cplx> out(n);
    for (size_t k = 0; k < n; k++) {
        Cplx sum = 0.0;
        for (size_t j = 0; j < n; j++) {
            const double a = -2.0 * M_PI * double((k * j) % n) / double(n);
            sum += x[j] * Cplx(std::cos(a), std::sin(a));
        }
        out[k] = sum;
    }
    return out;
}

}  // namespace

void ResetFRAState() {
    fra = FRAState{};
    FRAtbin = -1;
    NextBinTime = 0.0;
}

int FRAUpdate(sRunDesc* plot, Real time) {
    sCKTcircuit* ckt = plot->circuit;
    if (!ckt || !(ckt->CKTmode & MODEFRA) || !ckt->CKTrhsOld) return kKeepPast;
    const int n = ckt->CKT_NfraStim;
    const Real tb = ckt->CKT_fraTbin;
    // The node voltages, the time spans and the bin factor pass through double (in the
    // extended build they are rounded there); the sums are in the build's precision.
    const Real vin = FRAinNode > 0 ? Real(double(ckt->CKTrhsOld[FRAinNode])) : Real(0.0);
    const Real vout = FRAoutNode > 0 ? Real(double(ckt->CKTrhsOld[FRAoutNode])) : Real(0.0);
    const auto binValue = [&](Real integral, Real last, Real at, Real span) -> Real {
        if constexpr (Build::kExtended)
            return (integral + (last + at) * span) * Real(0.5 / double(tb));
        else
            return (integral + (last + at) * span) * 0.5 / tb;
    };
    int past = kKeepPast;

    if (!fra.started) {
        fra.t0 = time + Real(double(n) * 0.2 * double(tb));
        ckt->CKTfinalTime = fra.t0 + Real(double(n) + 0.0001) * tb;
        ckt->CKT_fraCurrentAmp = ckt->CKTfraAmp;
        fra.integralIn = fra.integralOut = 0.0;
        fra.started = true;
        FRAtbin = -1;
        NextBinTime = fra.t0;
    } else if (time > fra.t0 || time == NextBinTime) {
        if (time >= NextBinTime && FRAtbin < n) {
            const Real b = NextBinTime;
            const Real bin = Real(LinearInterpolate(double(fra.lastTime), double(fra.lastIn),
                                                    double(time), double(vin), double(b)));
            const Real bout = Real(LinearInterpolate(double(fra.lastTime), double(fra.lastOut),
                                                     double(time), double(vout), double(b)));
            if (FRAtbin == -1) {
                past = kClearPastAfterPoint;  // the file starts with the measurement
            } else {
                const Real span = Real(double(b - fra.lastTime));
                if (ckt->CKT_fraBufIn) {
                    ckt->CKT_fraBufIn[FRAtbin] = binValue(fra.integralIn, fra.lastIn, bin, span);
                } else {
                    // No fra() source made the stimulus: the bins are set up here, so the
                    // measurement goes on over whatever drives the input.
                    InitializeFRArandomNumbers(0.0);
                    SpiceLog("No Frequency Response Analysis source found!\n\n");
                }
                if (ckt->CKT_fraBufOut && ckt->CKT_fraBufIn)
                    ckt->CKT_fraBufOut[FRAtbin] =
                        binValue(fra.integralOut, fra.lastOut, bout, span);
            }
            const int old = FRAtbin;
            FRAtbin++;
            const Real forward = Real(double(time - b));
            fra.integralIn = (bin + vin) * forward;
            fra.integralOut = (bout + vout) * forward;
            NextBinTime = Real(old + 2) * tb + fra.t0;
        } else if (FRAtbin >= 0) {
            const Real dt = Real(double(time - fra.lastTime));
            fra.integralIn += (fra.lastIn + vin) * dt;
            fra.integralOut += (fra.lastOut + vout) * dt;
        }
        const int eighth = n / 8;
        if (eighth > 0 && FRAtbin > 0 && FRAtbin % eighth == 0 && FRAtbin <= n - eighth)
            past = kClearPastAfterPoint;
    }
    fra.lastIn = vin;
    fra.lastOut = vout;
    fra.lastTime = time;
    return past;
}

void WriteFRAOutputs(sRunDesc* plot) {
    sCKTcircuit* ckt = plot->circuit;
    if (!ckt || !ckt->CKT_fraBufIn || !ckt->CKT_fraBufOut || ckt->CKT_NfraStim < 1) return;
    const int n = ckt->CKT_NfraStim;
    const double tb = double(ckt->CKT_fraTbin);
    const int oversample = ckt->CKToversample > 0 ? ckt->CKToversample : 1;
    ScopedCNumericLocale c;

    // The reference voltage belongs to the input.
    std::vector<Cplx> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    double meanIn = 0.0, meanOut = 0.0;
    for (int i = 0; i < n; i++) {
        in[size_t(i)] = double(ckt->CKT_fraBufIn[i] + ckt->CKTfraVref);
        out[size_t(i)] = double(ckt->CKT_fraBufOut[i]);
        meanIn += in[size_t(i)].real() / n;
        meanOut += out[size_t(i)].real() / n;
    }

    // The bins in time.
    const std::string timePath = RawCompanionPath(ft_rawfile, ".fraTime.xg");
    if (FILE* f = std::fopen(timePath.c_str(), "w")) {
        std::fputs("\"in\n", f);
        for (int i = 0; i < n; i++) std::fprintf(f, "%g %g\n", i * tb, in[size_t(i)].real() - meanIn);
        std::fputs("\"out\n", f);
        for (int i = 0; i < n; i++)
            std::fprintf(f, "%g %g\n", i * tb, out[size_t(i)].real() - meanOut);
        std::fclose(f);
    }

    // H = OUT / IN per frequency.
    const std::vector<Cplx> fin = ForwardDFT(in);
    const std::vector<Cplx> fout = ForwardDFT(out);
    const int m = n / (2 * oversample);
    const double df = 1.0 / (tb * n);
    std::vector<Cplx> h(size_t(m > 0 ? m : 0));
    for (int i = 0; i < m; i++) h[size_t(i)] = fout[size_t(i)] / fin[size_t(i)];

    // Magnitude and phase before smoothing.
    const std::string xferPath = RawCompanionPath(ft_rawfile, ".xfer.xg");
    if (FILE* f = std::fopen(xferPath.c_str(), "w")) {
        std::fputs("\n\"mag\n", f);
        for (int i = 0; i < m; i++) std::fprintf(f, "%g %g\n", i * df, std::abs(h[size_t(i)]));
        std::fputs("\n\"phase\n", f);
        for (int i = 0; i < m; i++)
            std::fprintf(f, "%g %g\n", i * df, std::atan2(h[size_t(i)].imag(), h[size_t(i)].real()));
        std::fclose(f);
    }

    // Smoothing: once weighted by the input power, then five plain passes; ends unchanged.
    if (m >= 3) {
        std::vector<Cplx> next = h;
        for (int i = 1; i <= m - 2; i++) {
            const double p0 = std::norm(fin[size_t(i - 1)]), p1 = std::norm(fin[size_t(i)]),
                         p2 = std::norm(fin[size_t(i + 1)]);
            next[size_t(i)] = (p0 * h[size_t(i - 1)] + 2.0 * p1 * h[size_t(i)] + p2 * h[size_t(i + 1)]) /
                              (p0 + 2.0 * p1 + p2);
        }
        h = next;
        for (int pass = 0; pass < 5; pass++) {
            for (int i = 1; i <= m - 2; i++)
                next[size_t(i)] = (h[size_t(i - 1)] + 2.0 * h[size_t(i)] + h[size_t(i + 1)]) / 4.0;
            h = next;
        }
    }

    // The FRA raw file (text).
    // Static: the path travels with the notice below.
    static std::string fraPath;
    fraPath = RawCompanionPath(ft_rawfile, ".fra");
    const char* name = fraPath.c_str();
    FILE* f = std::fopen(name, "wb");
    if (!f) {
        SpiceError("Could not create file \"%s\" for FRA data", name);
        return;
    }
    std::fprintf(f, "Title: %s\n", plot->title ? plot->title : "");
    std::fprintf(f, "Date: %s\n", datestring());
    std::fprintf(f, "Plotname: %s\n", "FRA Analysis");
    std::fprintf(f, "Flags: %s\n", "complex");
    std::fprintf(f, "No. Variables: %d\n", 2);
    std::fprintf(f, "No. Points: %s\n", pointCountStr(uint64_t(m > 0 ? m : 0), 0.0));
    std::fprintf(f, "Command: %s\n", RawCommandText());
    std::fputs("Variables:\n", f);
    std::fprintf(f, "\t%d\t%s\t%s\n", 0, "frequency", "frequency");
    std::fprintf(f, "\t%d\t%s\t%s\n", 1, "gain", "gain");
    std::fprintf(f, "%s:\n", "Values");
    for (int i = 0; i < m; i++) {
        std::fprintf(f, "%ld\t", long(i));
        std::fprintf(f, "\t%.15e,%.15e\n", i * df, 0.0);
        std::fprintf(f, "\t%.15e,%.15e\n", h[size_t(i)].real(), h[size_t(i)].imag());
    }
    // A short write (a full disk) must not pass for a finished file.
    const bool failed = std::ferror(f) != 0;
    if ((std::fclose(f) != 0) || failed)
        SpiceError("Trouble writing the FRA data to \"%s\"...\n   Full?  Permission problem?", name);

    // A notice to the run's window.
    SendMessage(TheChartWindow, kMsgEndPlot, WPARAM(reinterpret_cast<intptr_t>(name)), 0);
}

}  // namespace SPICE_NS
