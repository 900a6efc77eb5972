// .four cards of batch runs: the table in the log after the transient.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

std::string RunDeck(const std::string& text, int expectedStatus = 0, bool* rawKept = nullptr) {
    TempDir dir;
    std::ofstream(dir.path() / "f.net") << text;
    const int status = RunProgram(dir.path(), {"-b", "f.net"}).status;
    EXPECT_EQ(status, expectedStatus);
    if (rawKept) *rawKept = std::filesystem::file_size(dir.path() / "f.raw") > 0;
    return ReadFile(dir.path() / "f.log");
}

// The number after key in text, NAN when key is missing.
double After(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST(FourBatch, SineTableAfterTheTransient) {
    const std::string log = RunDeck(
        "* sine\nV1 out 0 SIN(0 2 1k 0 0 30)\nR1 out 0 1k\n.tran 0 3m 0 1u\n"
        ".four 1k V(out)\n.end\n");
    const std::string table =
        "N-Period=1\n"
        "Fourier components of V(out)\n"
        "DC component:";
    EXPECT_NE(log.find(table), std::string::npos) << log;
    EXPECT_NE(log.find("\n\nHarmonic\tFrequency\t Fourier \tNormalized\t Phase  \tNormalized\n"
                       " Number \t  [Hz]   \tComponent\t Component\t[degree]\tPhase [deg]\n"
                       "    1   \t 1.000e+3\t 2.000e+0\t 1.000e+0\t   30.00\xB0\t    0.00\xB0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n    9   \t 9.000e+3\t"), std::string::npos);
    EXPECT_EQ(log.find("\n   10   \t"), std::string::npos);
    EXPECT_LT(After(log, "Total Harmonic Distortion: "), 0.5);  // percent
}

// A fundamental far above the record's time scale needs more samples than the analysis takes:
// that waveform is left out with a note (it once sampled without end), and the next is
// analysed. All periods of a 3 ms record at 1 THz with 100 harmonics: some 1e12 samples.
TEST(FourBatch, AnAnalysisBeyondItsWorkIsLeftOutWithANote) {
    const std::string log = RunDeck(
        "* far\nV1 out 0 SIN(0 2 1k)\nR1 out 0 1k\n.tran 0 3m 0 1u\n"
        ".four 1T 100 -1 V(out)\n.four 1k V(out)\n.end\n");
    EXPECT_NE(log.find(".fourier of V(out): "), std::string::npos) << log;
    EXPECT_NE(log.find(" samples of 100 harmonics are more than the analysis takes (1e+09); give "
                       "fewer periods or harmonics.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("    1   \t 1.000e+3\t 2.000e+0\t 1.000e+0\t"), std::string::npos) << log;
}

TEST(FourBatch, TwoSinesInSeriesGiveTheirDistortion) {
    // V(a) = sin(2 pi 1k t) + 0.3 sin(2 pi 3k t): THD 30 %, third harmonic normalised 0.3.
    const std::string log = RunDeck(
        "* two\nV1 a b SIN(0 1 1k)\nV2 b 0 SIN(0 0.3 3k)\nR1 a 0 1k\n.tran 0 2m 0 1u\n"
        ".options plotwinsize=0\n.four 1k 3 V(a)\n.end\n");
    EXPECT_NE(log.find("    3   \t 3.000e+3\t 3.000e-1\t 3.000e-1\t"), std::string::npos) << log;
    EXPECT_NEAR(After(log, "Total Harmonic Distortion: "), 30.0, 0.01) << log;
}

TEST(FourBatch, SourceCurrentGetsAPowerFactor) {
    const std::string log = RunDeck(
        "* pf\nV1 in 0 SIN(0 1 1k)\nR1 in 0 100\n.tran 0 2m 0 1u\n.four 1k i(v1)\n.end\n");
    EXPECT_NE(log.find("Fourier components of I(v1)\n"), std::string::npos) << log;
    EXPECT_NEAR(After(log, "PF="), 1.0, 1e-3) << log;
}

TEST(FourBatch, NegativeHarmonicCountStopsTheRunAndKeepsTheRawFile) {
    bool rawKept = false;
    const std::string log = RunDeck(
        "* bad count\nV1 out 0 SIN(0 1 1k)\nR1 out 0 1k\n.tran 0 2m 0 1u\n"
        ".four 1k -3 V(out)\n.end\n",
        255, &rawKept);
    EXPECT_NE(log.find("Fatal Error: Bad number given for the number of harmonics, -3, is not a "
                       "positive definite number."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Fourier components of V(out)\n"), std::string::npos) << log;
    EXPECT_TRUE(rawKept);
}

TEST(FourBatch, WithoutTransientOnlyTheNote) {
    const std::string log =
        RunDeck("* op\nV1 in 0 1\nR1 in 0 1k\n.op\n.four 1k V(in)\n.end\n");
    EXPECT_NE(log.find("Note: .fourier statements are only valid with a .tran command.\n"
                       "      No Fourier analysis performed.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Fourier components"), std::string::npos);
}

}  // namespace
