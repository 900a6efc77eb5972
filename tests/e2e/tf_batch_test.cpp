// .tf in batch runs.
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

// When only the pseudo-transient finds the operating point, the matrix it factored last holds
// the capacitor's companion conductance; the transfer function must solve with the DC Jacobian
// (with the companion stamps reused the output resistance would not be 500).
TEST(TfBatch, AfterAPseudoTransientOperatingPoint) {
    TempDir dir;
    std::ofstream(dir.path() / "tf.cir")
        << "* tf\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\nC1 out 0 1m\n"
           ".options noopiter gminsteps=0 srcsteps=0 ptrantau=0.1\n.tf v(out) v1\n.end\n";
    ASSERT_EQ(RunProgram(dir.path(), {"-b", "tf.cir"}).status, 0);
    const std::string log = ReadFile(dir.path() / "tf.log");
    ASSERT_NE(log.find("Pseudo Transient succeeded"), std::string::npos) << log;
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir.path() / "tf.raw").string())) << raw.Error();
    ASSERT_EQ(raw.NumVariables(), 3);
    auto value = [&](int i) { return (*raw.Real(i))[0]; };
    EXPECT_NEAR(value(0), 0.5, 1e-6);     // gain
    EXPECT_NEAR(value(1), 2000.0, 1e-3);  // input resistance
    EXPECT_NEAR(value(2), 500.0, 1e-3);   // output resistance
}

}  // namespace
