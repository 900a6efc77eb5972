// Frequency-response analysis of a batch transient: the FRA raw file and the diagnostic files
// are companions of the netlist, named after it.
#include "run_program.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

// A divider of two equal resistors driven by the FRA stimulus: a flat gain of 0.5. A
// transient in FRA mode needs a steady-state detector: an error amplifier (an OTA at the
// divider's output) clocked by a buffer. Files of the user's that carry the names the
// diagnostics once had, and another netlist's results, stay untouched.
TEST(FraBatch, OutputsAreNamedAfterTheNetlist) {
    TempDir dir;
    const fs::path& d = dir.path();
    for (const char* mine : {"fraTime.xg", "xfer.xg", "other.fra"})
        std::ofstream(d / mine) << "the user's own " << mine << "\n";
    std::ofstream(d / "div.cir") << "* divider\n"
                                    "B1 in 0 V=fra(1)\n"
                                    "R1 in out 1k\nR2 out 0 1k\n"
                                    "Vclk clk 0 pulse(0 1 0 10n 10n 5u 10u)\n"
                                    "Aclk clk 0 0 0 0 0 c 0 buf\nRc c 0 1k\n"
                                    "Aea out 0 0 0 0 0 e 0 ota g=1m eaclk=Aclk\n"
                                    "Re e 0 1k\n"
                                    ".options frain=in fraout=out frastart=1k frastop=8k "
                                    "oversample=2\n"
                                    ".tran 1m fra\n.end\n";
    const int status = RunProgram(d, {"-b", "div.cir"}).status;
    ASSERT_EQ(status, 0) << ReadFile(d / "div.log");

    for (const char* mine : {"fraTime.xg", "xfer.xg", "other.fra"})
        EXPECT_EQ(ReadFile(d / mine), std::string("the user's own ") + mine + "\n");
    EXPECT_TRUE(fs::exists(d / "div.fraTime.xg"));
    EXPECT_TRUE(fs::exists(d / "div.xfer.xg"));
    const std::string xfer = ReadFile(d / "div.xfer.xg");
    EXPECT_EQ(xfer.rfind("\n\"mag\n", 0), 0u) << xfer;
    EXPECT_NE(xfer.find("\n\n\"phase\n"), std::string::npos);

    RawFile fra;
    ASSERT_TRUE(fra.Open((d / "div.fra").string())) << fra.Error();
    EXPECT_EQ(fra.PlotName(), "FRA Analysis");
    ASSERT_GT(fra.NumPoints(), 2u);
    auto freq = fra.Complex(0);
    auto gain = fra.Complex("gain");
    ASSERT_TRUE(freq && gain);
    EXPECT_EQ((*freq)[0], std::complex<double>(0.0, 0.0));
    // Every frequency below the band edge but the first sees the divider's ratio.
    for (size_t i = 1; i < gain->size(); i++) {
        EXPECT_NEAR(std::abs((*gain)[i]), 0.5, 0.02) << "point " << i;
        EXPECT_NEAR(std::arg((*gain)[i]), 0.0, 0.05) << "point " << i;
    }
}

}  // namespace
