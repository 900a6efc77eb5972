// .ac in batch runs, read back from the complex raw file.
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

#include "waveform/rawfile.h"

using e2e::RunProgram;
using e2e::TempDir;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs the deck in a fresh folder and opens its raw file.
void RunAc(TempDir& dir, const std::string& deck, RawFile& raw) {
    std::ofstream(dir.path() / "ac.cir") << deck;
    ASSERT_EQ(RunProgram(dir.path(), {"-b", "ac.cir"}).status, 0);
    ASSERT_TRUE(raw.Open((dir.path() / "ac.raw").string())) << raw.Error();
    ASSERT_TRUE(raw.IsComplex());
}

TEST(AcBatch, RcLowPassAgainstItsClosedForm) {
    TempDir dir;
    RawFile raw;
    RunAc(dir, "* rc\nV1 in 0 dc 0 ac 1\nR1 in out 1k\nC1 out 0 1u\n.ac dec 10 1 100k\n.end\n",
          raw);
    auto f = raw.Complex("frequency");
    auto out = raw.Complex("V(out)");
    ASSERT_TRUE(f && out);
    ASSERT_EQ(f->size(), 51u);  // 5 decades, 10 points each, both ends
    const double rc = 1e3 * 1e-6;
    for (size_t i = 0; i < f->size(); ++i) {
        const double w = 2 * kPi * (*f)[i].real();
        const std::complex<double> expected = 1.0 / std::complex<double>(1.0, w * rc);
        // The raw file keeps values in double precision for AC data.
        EXPECT_NEAR(std::abs((*out)[i]), std::abs(expected), 1e-9 * std::abs(expected) + 1e-12)
            << (*f)[i].real();
        EXPECT_NEAR(std::arg((*out)[i]), std::arg(expected), 1e-9) << (*f)[i].real();
    }
}

TEST(AcBatch, ParallelLcTankPeaksAtItsResonance) {
    // 1 mA into L || C || R: |V| peaks at 1/(2 pi sqrt(LC)) with the value I*R.
    TempDir dir;
    RawFile raw;
    RunAc(dir,
          "* tank\nI1 0 t dc 0 ac 1m\nL1 t 0 1m Rser=0\nC1 t 0 1u\nR1 t 0 1k\n"
          ".ac lin 2001 4k 6k\n.end\n",
          raw);
    auto f = raw.Complex("frequency");
    auto v = raw.Complex("V(t)");
    ASSERT_TRUE(f && v);
    size_t peak = 0;
    for (size_t i = 1; i < v->size(); ++i)
        if (std::abs((*v)[i]) > std::abs((*v)[peak])) peak = i;
    const double f0 = 1.0 / (2 * kPi * std::sqrt(1e-3 * 1e-6));
    EXPECT_NEAR((*f)[peak].real(), f0, 1.0 + 1e-9);  // the grid is 1 Hz
    EXPECT_NEAR(std::abs((*v)[peak]), 1.0, 1e-3);     // at resonance the tank is R alone
}

TEST(AcBatch, IdealTransformerRatioFollowsTheInductances) {
    // k = 1, L2 = 4 L1: the open secondary sees sqrt(L2/L1) = 2 times the primary voltage.
    TempDir dir;
    RawFile raw;
    RunAc(dir,
          "* xfmr\nV1 p 0 dc 0 ac 1\nL1 p 0 1m Rser=0\nL2 s 0 4m Rser=0\nK1 L1 L2 1\n"
          "R2 s 0 1meg\n.ac list 1k 10k\n.end\n",
          raw);
    auto s = raw.Complex("V(s)");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 2u);
    for (const auto& v : *s) EXPECT_NEAR(std::abs(v), 2.0, 1e-6) << v;
}

}  // namespace
