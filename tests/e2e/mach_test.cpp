// State machines run end to end in batch mode: a counter driving a resistor, rule order,
// the transition timing, and the card errors that stop a run.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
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

const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "mach";

struct MachRun : e2e::DeckRun {
    using DeckRun::DeckRun;
    explicit MachRun(const std::string& fixture)
        : DeckRun(fixture, ReadFile(kFixtures / (fixture + ".cir"))) {}
};

// The value of the first point at or after t.
double At(const std::vector<double>& time, const std::vector<double>& v, double t) {
    for (size_t i = 0; i < time.size(); i++)
        if (time[i] >= t) return v[i];
    return NAN;
}

// A deck with a 1k load at n1 and the given machine block.
std::string Deck(const std::string& block, const std::string& analysis = ".tran 10u 1m") {
    return "* machine\nR1 n1 0 1k\nV1 in 0 1\n" + block + analysis + "\n.end\n";
}

TEST(MachineBatch, CounterStatesAppearAsNodeVoltages) {
    MachRun run("counter");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto time = run.raw.Scale();
    auto v = run.raw.Real("V(n1)");
    ASSERT_TRUE(time && v) << run.raw.Error();
    // The clock rises at 0.5m, 1.5m, ... and falls at 1m, 2m, ...; the rules are levels, so
    // the state counts clock edges modulo 4.
    struct Expect {
        double t, state;
    };
    for (Expect e : {Expect{0.25e-3, 0}, Expect{0.75e-3, 1}, Expect{1.25e-3, 2},
                     Expect{1.75e-3, 3}, Expect{2.25e-3, 0}, Expect{2.75e-3, 1},
                     Expect{3.25e-3, 2}, Expect{3.75e-3, 3}})
        EXPECT_NEAR(At(*time, *v, e.t), e.state, 1e-6) << e.t;
    // The step is cut down until the transition point lies within the window of the moment
    // the rule turned true (the clock crosses 0.5 V at 0.5m + 0.5n).
    size_t first = 0;
    while (first < v->size() && (*v)[first] < 0.5) first++;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, v->size());
    const double taken = (*time)[first - 1];
    EXPECT_GE(taken, 0.5e-3 + 0.5e-9 - 1e-15);
    EXPECT_LT(taken, 0.5e-3 + 0.5e-9 + 1e-11);
}

TEST(MachineBatch, AnyStateRulesComeFirstAndTheFirstWrittenRuleWins) {
    MachRun run("mach_star");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto time = run.raw.Scale();
    auto v = run.raw.Real("V(n1)");
    ASSERT_TRUE(time && v) << run.raw.Error();
    EXPECT_NEAR(At(*time, *v, 0.5e-3), 1.0, 1e-6);
    EXPECT_NEAR(v->back(), 3.0, 1e-6);
    // RUN -> STOP is written first, but the "*" rule is tried ahead of it: STOP never shows.
    for (double x : *v) EXPECT_LT(x, 3.0 + 1e-6);
    // The tolerance of 1u bounds how late after 1m the transition point lies.
    size_t idle = 0;
    while (idle < v->size() && (*v)[idle] < 2.0) idle++;
    ASSERT_GT(idle, 0u);
    ASSERT_LT(idle, v->size());
    EXPECT_GT((*time)[idle - 1], 1e-3);
    EXPECT_LE((*time)[idle - 1], 1e-3 + 1.01e-6);
    // With the "*" rule absent, the first of two true rules from RUN wins.
    std::string text = ReadFile(kFixtures / "mach_star.cir");
    text.replace(text.find(".rule * IDLE time>1m\n"), 21, "");
    MachRun plain("plain", text);
    ASSERT_EQ(plain.status, 0) << plain.log;
    ASSERT_TRUE(plain.opened) << plain.raw.Error();
    auto pv = plain.raw.Real("V(n1)");
    ASSERT_TRUE(pv);
    EXPECT_NEAR(pv->back(), 100.0, 1e-5);
}

TEST(MachineBatch, TemperatureToleranceAndTwoNodeOutputs) {
    // "temp" reads degrees Celsius (27 by default); the output runs from n2 into n1 and the
    // expression's value is in milliamperes.
    MachRun run("temp", "* machine\nR1 n1 0 1k\nR2 n2 0 1k\n"
                        ".machine 1u\n.state COLD=0\n.state WARM=5\n"
                        ".rule COLD WARM temp>26.9&temp<27.1\n.output (n1, n2) state*2\n"
                        ".endmach\n.tran 10u 1m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto v1 = run.raw.Real("V(n1)");
    auto v2 = run.raw.Real("V(n2)");
    ASSERT_TRUE(v1 && v2) << run.raw.Error();
    EXPECT_NEAR(v1->back(), 10.0, 1e-6);
    EXPECT_NEAR(v2->back(), -10.0, 1e-6);
}

TEST(MachineBatch, ABlockWithoutOutputsChangesNothing) {
    MachRun run("idle", Deck(".mach\n.state A 1\n.rule A NOWHERE 1\n.endmach\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto v = run.raw.Real("V(n1)");
    ASSERT_TRUE(v);
    for (double x : *v) EXPECT_EQ(x, 0.0);
}

TEST(MachineBatch, StateCountLimit) {
    auto states = [](int n) {
        std::string s = ".mach\n";
        for (int k = 0; k < n; k++) s += ".state S" + std::to_string(k) + " " + std::to_string(k) + "\n";
        return s + ".output n1 state\n.endmach\n";
    };
    MachRun most("most", Deck(states(511)));
    EXPECT_EQ(most.status, 0) << most.log;
    MachRun over("over", Deck(states(512)));
    EXPECT_NE(over.status, 0);
    EXPECT_NE(over.log.find("Too many state machine states specified."), std::string::npos)
        << over.log;
}

TEST(MachineBatch, CardErrorsStopTheRun) {
    struct Case {
        const char* block;
        const char* message;
    };
    const Case cases[] = {
        {".mach\n.state\n.endmach\n", "Missing state name in \".state\""},
        {".mach\n.state A =\n.endmach\n", "Missing state value in \".state a =\""},
        {".mach\n.state A 1\n.rule\n.endmach\n", "Missing old state name in \".rule\""},
        {".mach\n.state A 1\n.rule A\n.endmach\n", "Missing new state name in \".rule a\""},
        {".mach\n.state A 1\n.rule A A\n.endmach\n", "Bad rule expression given in \".rule a a\""},
        {".mach\n.state A 1\n.output (nowhere) state\n.endmach\n",
         "Bad output node names given in \".output (nowhere) state\""},
        {".mach\n.state A 1\n.output (n1, nowhere) state\n.endmach\n",
         "Bad output node names given in \".output (n1, nowhere) state\""},
        {".mach\n.state A 1\n.output n1\n.endmach\n", "Bad output expression given in \".output n1\""},
        {".mach\n.state A 1\n.rule A B 1\n.output n1 state\n.endmach\n",
         "Unknown machine state name: \"b\""},
        {".mach\n.state A 1\n.rule A A freq>1\n.output n1 state\n.endmach\n",
         "Machine: Unknown quantity in expression: freq"},
        {".mach\n.state A 1\n.output n1 state\n", "Bad closing machine syntax"},
    };
    for (const Case& c : cases) {
        MachRun run("bad", Deck(c.block));
        EXPECT_NE(run.status, 0) << c.block;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << c.block << "\n" << run.log;
    }
}

}  // namespace
