// Steady-state transients in batch runs of plain netlists. Settling is judged from
// special-function error amplifiers and burst controllers; a circuit without them cannot
// ask for a steady-state stop.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kDrivenRlc =
    "* driven rlc\n"
    "V1 in 0 PULSE(0 10 0 0.1u 0.1u 4.9u 10u)\n"
    "Rs in a 10\nL1 a out 100u\nC1 out 0 1u\nRl out 0 100\n";

TEST(SteadyBatch, SteadyStateOptionsNeedADetector) {
    struct Case {
        const char* what;
        std::string cards;
        std::string fatal;
    };
    const Case cases[] = {
        {"steady without a detector", ".tran 1m steady\n",
         "Fatal Error: Don't know how to detect this circuit's steady state."},
        {"step load without a detector", ".tran 1m step\n",
         "Fatal Error: Don't know how to detect this circuit's steady state."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::DeckRun run("rlc", std::string(kDrivenRlc) + c.cards + ".end\n");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.log.find(c.fatal), std::string::npos) << run.log;
    }
}

TEST(SteadyBatch, APlainTransientOfTheSameCircuitRunsToItsEnd) {
    e2e::DeckRun run("rlc", std::string(kDrivenRlc) + ".tran 1m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto t = run.raw.Scale();
    ASSERT_TRUE(t && !t->empty());
    EXPECT_NEAR(t->back(), 1e-3, 1e-9);
}

}  // namespace
