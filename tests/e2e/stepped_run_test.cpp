// .step runs end to end: one raw file for all steps, the step boundaries, the per-step log
// lines and the values of each step, for .op, .dc and .tran decks.
#include "run_program.h"

#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

struct SteppedRun {
    TempDir dir;  // the raw file is read lazily, so the folder lives as long as the run
    int status = -1;
    std::string log;
    RawFile raw;
    bool opened = false;
};

// Runs the deck in a fresh folder and opens its raw file.
void RunStepped(const std::string& deck, SteppedRun* run) {
    const TempDir& dir = run->dir;
    std::ofstream(dir.path() / "s.cir") << deck;
    run->status = RunProgram(dir.path(), {"-b", "s.cir"}).status;
    run->log = ReadFile(dir.path() / "s.log");
    run->opened = run->raw.Open((dir.path() / "s.raw").string());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The divider V1 (10 V) - R1 - out - R2 (1k) gives V(out) = 10 * 1k / (R1 + 1k).
double Divider(double r1) { return 10.0 * 1e3 / (r1 + 1e3); }

// One header, the step flag, "Circuit:" and the run summary once.
void ExpectOneRun(const SteppedRun& run) {
    EXPECT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.log;
    EXPECT_TRUE(run.raw.IsStepped());
    EXPECT_EQ(Count(run.log, "Circuit: "), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "Total elapsed time:"), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "Date: "), 1u) << run.log;
}

// A stepped operating point has one record per step with the step value in column 0.
struct OpCase {
    const char* name;
    const char* step;     // the .step card
    const char* column0;  // variable 0 of the file
    std::vector<double> values;
    std::vector<double> vout;
};

class SteppedOp : public ::testing::TestWithParam<OpCase> {};

TEST_P(SteppedOp, OneRecordPerStepWithTheStepValueFirst) {
    const OpCase& c = GetParam();
    SteppedRun run;
    RunStepped(std::string("divider\n.param rv=1k\nV1 in 0 10\nR1 in out {rv}\nR2 out 0 rm 1k\n"
                    ".model rm res(r=1)\n") +
            c.step + "\n.op\n.end\n",
        &run);
    ExpectOneRun(run);
    ASSERT_FALSE(run.raw.Variables().empty());
    EXPECT_EQ(run.raw.Variables()[0].name, c.column0);
    ASSERT_EQ(run.raw.NumPoints(), c.values.size());
    auto scale = run.raw.Real(0);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(scale && vout);
    for (size_t i = 0; i < c.values.size(); i++) {
        EXPECT_NEAR((*scale)[i], c.values[i], 1e-9 * c.values[i]) << i;
        EXPECT_NEAR((*vout)[i], c.vout[i], 1e-5 * c.vout[i]) << i;
    }
    // The step value is on the axis, so there is no ".step" line for a single sweep.
    EXPECT_EQ(Count(run.log, "\n.step"), 0u) << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SteppedOp,
    ::testing::Values(
        OpCase{"List", ".step param rv list 1k 3k 9k", "rv", {1e3, 3e3, 9e3},
               {Divider(1e3), Divider(3e3), Divider(9e3)}},
        OpCase{"Lin", ".step param rv 1k 3k 1k", "rv", {1e3, 2e3, 3e3},
               {Divider(1e3), Divider(2e3), Divider(3e3)}},
        OpCase{"Oct", ".step oct param rv 1k 4k 1", "rv", {1e3, 2e3, 4e3},
               {Divider(1e3), Divider(2e3), Divider(4e3)}},
        OpCase{"Dec", ".step dec param rv 1k 100k 1", "rv", {1e3, 1e4, 1e5},
               {Divider(1e3), Divider(1e4), Divider(1e5)}},
        // V(out) = V1 / 2 with both resistors at 1k.
        OpCase{"Source", ".step V1 list 2 4 6", "v1", {2.0, 4.0, 6.0}, {1.0, 2.0, 3.0}},
        // The model's r scales R2: 1k * r against R1 = 1k.
        OpCase{"ModelParameter", ".step res rm r list 1 3", "r", {1.0, 3.0},
               {5.0, 7.5}}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

TEST(SteppedOpNested, TheOuterSweepIsLoggedWhenItMoves) {
    // rv is on the axis; rw is logged at the first point of every pass over rv, the first
    // step included, and never together with rv.
    SteppedRun run;
    RunStepped("nested\n.param rv=1k rw=1k\nV1 in 0 10\nR1 in out {rv}\nR2 out 0 {rw}\n"
               ".step param rv list 1k 3k param rw list 1k 2k\n.op\n.end\n",
               &run);
    ExpectOneRun(run);
    EXPECT_EQ(Count(run.log, "\n.step"), 2u) << run.log;
    EXPECT_EQ(Count(run.log, "\n.step rw=1000\n"), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "\n.step rw=2000\n"), 1u) << run.log;
    ASSERT_EQ(run.raw.NumPoints(), 4u);
    auto scale = run.raw.Real(0);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(scale && vout);
    const double rv[] = {1e3, 3e3, 1e3, 3e3};
    const double rw[] = {1e3, 1e3, 2e3, 2e3};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ((*scale)[i], rv[i]) << i;
        EXPECT_NEAR((*vout)[i], 10.0 * rw[i] / (rv[i] + rw[i]), 1e-5) << i;
    }
}

// A stepped sweep or transient: the scale restarts at each step, later steps repeat their
// first record, and every step logs its ".step" line.
TEST(SteppedSweep, DcStepsOfAParameterRestartTheScale) {
    SteppedRun run;
    RunStepped("divider\n.param rv=1k\nV1 in 0 10\nR1 in out {rv}\nR2 out 0 1k\n"
        ".step param rv list 1k 3k 9k\n.dc V1 0 10 5\n.end\n",
        &run);
    ExpectOneRun(run);
    for (const char* line : {"\n.step rv=1000\n", "\n.step rv=3000\n", "\n.step rv=9000\n"})
        EXPECT_EQ(Count(run.log, line), 1u) << run.log;
    ASSERT_EQ(run.raw.NumSteps(), 3);
    // 3 points, then 1 + 3 for each later step.
    EXPECT_EQ(run.raw.NumPoints(), 11u);
    auto scale = run.raw.Real(0);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(scale && vout);
    const double r1[] = {1e3, 3e3, 9e3};
    for (long s = 1; s <= 3; s++) {
        uint64_t first = 0, last = 0;
        ASSERT_TRUE(run.raw.StepRange(s, &first, &last)) << s;
        EXPECT_EQ((*scale)[first], 0.0) << s;
        EXPECT_EQ((*scale)[last], 10.0) << s;
        EXPECT_NEAR((*vout)[last], Divider(r1[s - 1]), 1e-5) << s;
    }
    EXPECT_EQ((*scale)[3], (*scale)[4]);  // the repeated first record of step 2
    EXPECT_EQ((*vout)[3], (*vout)[4]);
}

TEST(SteppedSweep, TemperatureStepsChangeATc1Resistor) {
    // R2 = 1k * (1 + 0.01 * (T - 27)): 2k at 127 degrees.
    SteppedRun run;
    RunStepped("temp\nV1 in 0 10\nR1 in out 1k\nR2 out 0 1k tc1=0.01\n.step temp list 27 127\n"
        ".dc V1 0 10 5\n.end\n",
        &run);
    ExpectOneRun(run);
    EXPECT_EQ(Count(run.log, "\n.step temp=27\xB0" "C\n"), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "\n.step temp=127\xB0" "C\n"), 1u) << run.log;
    ASSERT_EQ(run.raw.NumSteps(), 2);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(vout);
    uint64_t first = 0, last = 0;
    ASSERT_TRUE(run.raw.StepRange(1, &first, &last));
    EXPECT_NEAR((*vout)[last], 5.0, 1e-5);
    ASSERT_TRUE(run.raw.StepRange(2, &first, &last));
    EXPECT_NEAR((*vout)[last], 10.0 * 2.0 / 3.0, 1e-5);
}

TEST(SteppedSweep, TransientStepsOfASourceAppendToOneFile) {
    SteppedRun run;
    RunStepped("source\nV1 in 0 10\nR1 in out 1k\nR2 out 0 1k\nC1 out 0 1n\n.step oct V1 1 4 1\n"
        ".tran 1u 3u\n.end\n",
        &run);
    ExpectOneRun(run);
    EXPECT_EQ(run.raw.PlotName(), "Transient Analysis");
    for (const char* line : {"\n.step v1=1\n", "\n.step v1=2\n", "\n.step v1=4\n"})
        EXPECT_EQ(Count(run.log, line), 1u) << run.log;
    ASSERT_EQ(run.raw.NumSteps(), 3);
    auto time = run.raw.Real(0);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(time && vout);
    for (double t : *time) EXPECT_GE(t, 0.0);  // never a compression marker in a stepped file
    const double v1[] = {1.0, 2.0, 4.0};
    for (long s = 1; s <= 3; s++) {
        uint64_t first = 0, last = 0;
        ASSERT_TRUE(run.raw.StepRange(s, &first, &last)) << s;
        EXPECT_EQ((*time)[first], 0.0) << s;
        EXPECT_NEAR((*time)[last], 3e-6, 1e-12) << s;
        EXPECT_NEAR((*vout)[last], v1[s - 1] / 2.0, 1e-5) << s;
        if (s > 1) {
            EXPECT_EQ((*time)[first + 1], 0.0) << s;  // the repeated first record
            EXPECT_EQ((*vout)[first + 1], (*vout)[first]) << s;
        }
    }
}

TEST(SteppedSweep, MeasurementDecksKeepEveryStepRunning) {
    // With a .meas card each step's resolved table (with its .func) is saved for the
    // measurements; the steps and their values must not change for it.
    std::ifstream in(std::string(testpaths::Fixtures()) + "/stepped/meas_func.cir");
    std::stringstream deck;
    deck << in.rdbuf();
    ASSERT_FALSE(deck.str().empty());
    SteppedRun run;
    RunStepped(deck.str(), &run);
    ExpectOneRun(run);
    ASSERT_EQ(run.raw.NumSteps(), 3);
    auto vout = run.raw.Real("V(out)");
    ASSERT_TRUE(vout);
    const double r1[] = {1e3, 3e3, 9e3};
    for (long s = 1; s <= 3; s++) {
        uint64_t first = 0, last = 0;
        ASSERT_TRUE(run.raw.StepRange(s, &first, &last)) << s;
        EXPECT_NEAR((*vout)[last], Divider(r1[s - 1]), 1e-5) << s;
    }
}

}  // namespace
