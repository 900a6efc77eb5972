// E, G, F and H sources run end to end in batch mode: their gains in the operating point, a
// DC sweep and an AC sweep, and the card errors that stop a run.
#include "run_program.h"

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

#include "deck_run.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using e2e::LastLine;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "ctrl";

struct CtrlRun : e2e::DeckRun {
    using DeckRun::DeckRun;
    explicit CtrlRun(const std::string& fixture)
        : DeckRun(fixture, ReadFile(kFixtures / (fixture + ".cir"))) {}
};

TEST(ControlledSourcesBatch, GainsAtTheOperatingPoint) {
    CtrlRun run("ctrl_gains");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    struct Expect {
        const char* name;
        double value;
    };
    // E: 10 x 0.5 V. G: 0.5 mA out of node 3 into ground. F: 10 mA out of node 4.
    // H: 1k x 1 mA.
    for (Expect e : {Expect{"V(2)", 5.0}, Expect{"V(3)", -0.5}, Expect{"V(4)", -1.0},
                     Expect{"V(5)", 1.0}}) {
        auto v = run.raw.Real(e.name);
        ASSERT_TRUE(v.has_value()) << e.name << " " << run.raw.Error();
        EXPECT_NEAR((*v)[0], e.value, 1e-9) << e.name;
    }
}

TEST(ControlledSourcesBatch, GainsFollowADCSweep) {
    CtrlRun run("ctrl_gains_dc");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto v2 = run.raw.Real("V(2)");
    auto v3 = run.raw.Real("V(3)");
    ASSERT_TRUE(v2 && v3) << run.raw.Error();
    ASSERT_EQ(v2->size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const double v1 = 0.5 * double(i);
        EXPECT_NEAR((*v2)[i], 10.0 * v1, 1e-9) << i;
        EXPECT_NEAR((*v3)[i], -v1, 1e-9) << i;
    }
}

TEST(ControlledSourcesBatch, GainsInTheACSweep) {
    CtrlRun run("ctrl_gains_ac");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto v2 = run.raw.Complex("V(2)");
    auto v3 = run.raw.Complex("V(3)");
    ASSERT_TRUE(v2 && v3) << run.raw.Error();
    ASSERT_EQ(v2->size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_NEAR(std::abs((*v2)[i] - std::complex<double>(10.0, 0.0)), 0.0, 1e-9) << i;
        EXPECT_NEAR(std::abs((*v3)[i] - std::complex<double>(-1.0, 0.0)), 0.0, 1e-9) << i;
    }
}

TEST(ControlledSourcesBatch, BadCardsStopTheRun) {
    struct Case {
        const char* card;
        const char* fatal;
    };
    const Case cases[] = {
        {"H1 5 0 Vsense", "Fatal Error: H1: Missing transresistance value"},
        {"F1 5 0 Vsense", "Fatal Error: F1: Missing gain value"},
        // The control is named as the parser hands it over (names are folded to lower case).
        {"F1 5 0 R4 2", "Fatal Error: F1: Unknown controlling source r4"},
        {"E1 5 0 1 0", "Fatal Error: E1: Missing gain value"},
        {"G1 5 0 1 0", "Fatal Error: Missing value of transconductance for \"G1\""},
        {"E1 5 0 1 0 table=(0 1)",
         "Fatal Error: E1: a table needs to be followed by at least two pairs of numbers"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("* a bad controlled source\n"
                                             "V1 1 0 1\nR1 1 0 1k\nV2 in 0 1\nR4 in s 1k\n"
                                             "Vsense s 0 0\nR5 5 0 1k\n") +
                                 c.card + "\n.op\n.end\n";
        CtrlRun run("bad", text);
        EXPECT_NE(run.status, 0) << c.card;
        EXPECT_EQ(LastLine(run.log), c.fatal) << c.card << "\n" << run.log;
    }
}

}  // namespace
