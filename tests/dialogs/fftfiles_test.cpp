// The FFT tools' files: spectra of sines and constants against their closed forms, stepped
// sets, the window preview, the field checks, and the inverse FFT of an RC low-pass's AC
// response against its impulse response.
#include "dialogs/fftfiles.h"

#include "dialogs/fftprep.h"

#include "../waveform/rawtestfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The base path the dialogs get: the data file's path without ".raw".
std::string Base(const std::string& rawPath) { return rawPath.substr(0, rawPath.size() - 4); }

class FftFiles : public RawFileTest {
protected:
    // Reads a file the tool wrote (its path is removed after the test).
    std::unique_ptr<CRawSimDataSet> ReadBack(const std::string& path) {
        m_paths.push_back(path);
        auto set = Read(path);
        if (set)
            for (uint32_t v = 0; v < set->m_nVars; v++) set->m_vars[v].flags |= VAR_WANTED;
        if (set) set->ReadMissingPaneTraces(false);
        return set;
    }

    // A transient of the function over [0, tEnd], sampled densely, values in doubles.
    template <class F>
    std::string Transient(F f, double tEnd, int samples, const std::string& name,
                          const std::string& flags = " real forward double nocompression") {
        TestRaw raw;
        raw.flags = flags;
        raw.dbl = true;
        raw.vars = {{"time", "time"}, {"V(out)", "voltage"}};
        for (int i = 0; i <= samples; i++) {
            const double t = tEnd * i / samples;
            raw.rows.push_back({t, f(t)});
        }
        return Write(raw.Bytes(), name);
    }
};

}  // namespace

TEST_F(FftFiles, ASineOnABinShowsItsRmsValueThroughEveryWindow) {
    // 50 periods of a 1 kHz sine of amplitude 1 in 50 ms; 4096 samples; bin 50 is 1 kHz.
    const std::string raw = Transient([](double t) { return std::sin(2 * kPi * 1e3 * t); }, 50e-3,
                                      40000, "sine.raw");
    auto set = Read(raw);
    ASSERT_NE(set, nullptr);
    for (int w = 1; w < kWindowCount; w++) {
        FftSettings s;
        s.points = 4096;
        s.window = w;
        s.parameter = w == 14 ? 7.0 : (w == 10 || w == 19) ? 0.5 : 2.0;
        s.smoothing = 0;
        s.t0 = 0;
        s.t1 = 50e-3;
        ASSERT_EQ(FftValuesCheck(s, false, 0, 50e-3), "") << w;
        const FftFileResult r = GenerateTheDFFTfile(set.get(), {"v(out)"}, s, Base(raw));
        ASSERT_TRUE(r.ok) << r.message;
        auto fft = ReadBack(r.path);
        ASSERT_NE(fft, nullptr);
        ASSERT_EQ(fft->m_nPoints, 2047u);  // bins 1 .. 2047: bin 0 goes with a window
        uint64_t peak = 0;
        double best = 0;
        for (uint64_t p = 0; p < fft->m_nPoints; p++) {
            const sComplex z = fft->ComplexValue(1, p);
            const double m = std::hypot(z.re, z.im);
            if (m > best) best = m, peak = p;
        }
        EXPECT_NEAR(fft->ComplexValue(0, peak).re, 1000.0, 1e-9) << WindowPreviewName(w);
        // Unit coherent gain puts A/sqrt(2) in the sine's bin; what remains is the leakage of
        // the mirrored component 100 bins away (at most 5e-5, the Gaussian's) and the
        // resampling's few 1e-8: 1e-4 holds those and no wrong gain or bin.
        EXPECT_NEAR(best, std::sqrt(0.5), 1e-4) << WindowPreviewName(w);
    }
}

TEST_F(FftFiles, WithoutAWindowBinZeroIsTheMeanAndTheTypedCountIsUsed) {
    const std::string raw = Transient([](double) { return 2.5; }, 1e-3, 1000, "dc.raw");
    auto set = Read(raw);
    ASSERT_NE(set, nullptr);
    FftSettings s;
    s.points = 1000;  // not a power of two: used as typed
    s.t1 = 1e-3;
    const FftFileResult r = GenerateTheDFFTfile(set.get(), {"V(OUT)"}, s, Base(raw));
    ASSERT_TRUE(r.ok) << r.message;
    auto fft = ReadBack(r.path);
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->m_nPoints, 500u);  // bins 0 .. 499
    EXPECT_EQ(fft->ComplexValue(0, 0).re, 0.0);
    EXPECT_NEAR(fft->ComplexValue(1, 0).re, 2.5, 1e-12);
    EXPECT_NEAR(std::abs(fft->ComplexValue(1, 7).re), 0.0, 1e-12);
    EXPECT_STREQ(fft->m_plotName, "FFT of time domain data");
    const std::string text = Slurp(r.path);
    EXPECT_NE(text.find("Title: * test circuit(FFT)\n"), std::string::npos);
    EXPECT_NE(text.find("Flags: complex forward\n"), std::string::npos);
    EXPECT_NE(text.find("\t0\tfrequency\tfrequency\n\t1\tV(out)\tvoltage\n"), std::string::npos);
    EXPECT_EQ(r.path, Base(raw) + ".fft");

    // The constant inverted again gives the constant at every time: the two tools' scalings
    // undo each other.
    const FftFileResult back = GenerateImpulseFile(fft.get(), {"V(out)"}, 1000,
                                                   fft->ComplexValue(0, 499).re, Base(r.path));
    ASSERT_TRUE(back.ok) << back.message;
    auto imp = ReadBack(back.path);
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->m_nPoints, 1001u);
    for (uint64_t p = 0; p < imp->m_nPoints; p += 97) EXPECT_NEAR(imp->RealValue(1, p), 2.5, 1e-9) << p;
}

TEST_F(FftFiles, EachStepOfASteppedSetGetsItsSpectrum) {
    TestRaw raw;
    raw.flags = " real forward double stepped";
    raw.dbl = true;
    raw.vars = {{"time", "time"}, {"V(out)", "voltage"}};
    for (int step = 1; step <= 3; step++)
        for (int i = 0; i <= 200; i++) raw.rows.push_back({i * 1e-5, double(step)});
    const std::string path = Write(raw.Bytes(), "steps.raw");
    auto set = Read(path);
    ASSERT_NE(set, nullptr);
    FftSettings s;
    s.points = 64;
    s.t1 = 2e-3;
    const FftFileResult r = GenerateTheDFFTfile(set.get(), {"V(out)"}, s, Base(path));
    ASSERT_TRUE(r.ok) << r.message;
    auto fft = ReadBack(r.path);
    ASSERT_NE(fft, nullptr);
    EXPECT_NE(Slurp(r.path).find("Flags: complex forward stepped\n"), std::string::npos);
    ASSERT_EQ(fft->m_nPoints, 3u * 32u);
    for (int step = 0; step < 3; step++) {
        EXPECT_EQ(fft->ComplexValue(0, step * 32).re, 0.0) << step;  // each step restarts
        EXPECT_NEAR(fft->ComplexValue(1, step * 32).re, step + 1.0, 1e-12) << step;
    }
}

TEST_F(FftFiles, ChecksAndFailures) {
    FftSettings s;
    s.points = 15;
    EXPECT_EQ(FftValuesCheck(s, false, 0, 1), "Please use more frequency bins than 15");
    s.points = 16;
    s.smoothing = -4;
    s.t0 = -1;
    s.t1 = 5;
    EXPECT_EQ(FftValuesCheck(s, true, 0, 1), "");
    EXPECT_EQ(s.smoothing, 1);
    EXPECT_EQ(s.t0, 0.0);
    EXPECT_EQ(s.t1, 1.0);
    const struct {
        int window;
        double p;
        const char* message;
    } cases[] = {
        {8, 1.0, "Dolph-Chebyshev Parameter Alpha, 1, should be about 2 or greater."},
        {10, 0.0, "Gaussian Parameter Sigma, 0, should between greater than 0."},
        {13, -1.0, "Poisson Parameter Alpha, -1, should between greater than 0."},
        {18, 0.0, "Poisson Parameter Alpha, 0, should between greater than 0."},
        {14, 0.5, "Kaiser-Bessel Parameter Beta, 0.5, should be 1. or greater."},
        {19, 1.0, "Tukey Parameter Alpha, 1, should between 0. and 1."},
        {19, 0.5, ""},
        {12, -3.0, ""},
    };
    for (const auto& c : cases) {
        s.window = c.window;
        s.parameter = c.p;
        EXPECT_EQ(FftValuesCheck(s, false, 0, 1), c.message) << c.window;
    }
    EXPECT_EQ(InverseFftValuesCheck(15), "Please use more frequency bins than 15");
    EXPECT_EQ(InverseFftValuesCheck(16), "");

    const std::string raw = Transient([](double t) { return t; }, 1e-3, 10, "ramp.raw");
    auto set = Read(raw);
    ASSERT_NE(set, nullptr);
    FftSettings ok;
    ok.points = 16;
    ok.t1 = 1e-3;
    EXPECT_EQ(GenerateTheDFFTfile(set.get(), {"V(nothere)"}, ok, Base(raw)).message,
              "Internal Error in - (void)GenerateTheDFFTfile\n");
    const FftFileResult unwritable =
        GenerateTheDFFTfile(set.get(), {"V(out)"}, ok, "/nonexistent-folder/x");
    EXPECT_FALSE(unwritable.ok);
    EXPECT_EQ(unwritable.message, "Trouble writing to FFT file:\n\n/nonexistent-folder/x.fft");
    // A '.' in a folder's name is not the file's suffix.
    const std::string dotted = ::testing::TempDir() + "fft.dir.d";
    mkdir(dotted.c_str(), 0755);
    const FftFileResult inDotted =
        GenerateTheDFFTfile(set.get(), {"V(out)"}, ok, dotted + "/ramp");
    EXPECT_TRUE(inDotted.ok) << inDotted.message;
    EXPECT_EQ(inDotted.path, dotted + "/ramp.fft");
    std::remove(inDotted.path.c_str());
    rmdir(dotted.c_str());
}

TEST_F(FftFiles, TheWindowPreviewIsNamedAfterTheWindow) {
    const std::string base = Base(PathFor("data.raw"));
    const FftFileResult r = WriteWindowPreview(14, 7.0, 1024, base);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.path, base.substr(0, base.rfind('/') + 1) + "Kaiser-Bessel_7.raw");
    const std::string text = Slurp(r.path);
    EXPECT_NE(text.find("\t1\tKaiser\x96" "Bessel\twindow\n"), std::string::npos);
    auto preview = ReadBack(r.path);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->m_nPoints, 1024u);
    EXPECT_EQ(preview->RealValue(0, 1023), 1.0);
    double sum = 0;
    for (uint64_t p = 0; p < 1024; p++) sum += preview->RealValue(1, p);
    EXPECT_NEAR(sum / 1024, 1.0, 1e-6);  // weights stored as floats
    const FftFileResult hann = WriteWindowPreview(12, 0.0, 16, base);
    ASSERT_TRUE(hann.ok);
    m_paths.push_back(hann.path);
    EXPECT_EQ(hann.path.substr(hann.path.rfind('/') + 1), "Hann.raw");
}

TEST_F(FftFiles, TheInverseOfAnRcLowPassIsItsImpulseResponse) {
    // H(f) = 1 / (1 + j 2 pi f RC), RC = 10 us, from 0 to 10 MHz in 500 Hz steps.
    const double RC = 10e-6, fEnd = 10e6;
    TestRaw raw;
    raw.plot = "AC Analysis";
    raw.flags = " complex forward";
    raw.vars = {{"frequency", "frequency"}, {"V(out)", "voltage"}};
    const int rows = 20001;
    for (int i = 0; i < rows; i++) {
        const double f = fEnd * i / (rows - 1);
        raw.crows.push_back({f, 1.0 / std::complex<double>(1.0, 2 * kPi * f * RC)});
    }
    const std::string path = Write(raw.Bytes(), "rc.raw");
    auto set = Read(path);
    ASSERT_NE(set, nullptr);
    const long N = 65536;
    const FftFileResult r = GenerateImpulseFile(set.get(), {"V(out)"}, N, fEnd, Base(path));
    ASSERT_TRUE(r.ok) << r.message;
    auto imp = ReadBack(r.path);
    ASSERT_NE(imp, nullptr);
    ASSERT_EQ(imp->m_nPoints, uint64_t(N + 1));
    const double df = 2 * fEnd / (N - 2), dt = 1 / (N * df);
    EXPECT_NEAR(imp->RealValue(0, 1), dt, 1e-18);
    // h(t) = e^(-t/RC) / RC. The errors: the spectrum's end at 10 MHz (about 1/(pi^2 fEnd t),
    // 1e-3 of h(0) at t = RC), the halved first sample (0.2 df RC, 6e-4) and the straight
    // lines between the AC points; 5e-3 of h(0) holds them and no factor-of-two slip.
    for (double t : {1.0 * RC, 1.5 * RC, 2.0 * RC, 3.0 * RC}) {
        const uint64_t i = uint64_t(std::llround(t / dt));
        const double ti = double(i) * dt;
        EXPECT_NEAR(imp->RealValue(1, i), std::exp(-ti / RC) / RC, 5e-3 / RC) << t;
    }
    EXPECT_NE(Slurp(r.path).find("Flags: real forward double nocompression\n"), std::string::npos);
}
