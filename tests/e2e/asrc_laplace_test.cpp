// Behavioral sources filtered by a Laplace transfer function or a frequency table: their
// AC response, their DC gain at the operating point and the step response in a transient.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "deck_run.h"
#include "waveform/rawfile.h"

namespace {

TEST(BehavioralLaplaceBatch, AcResponseOfTheFilter) {
    e2e::DeckRun run("asrc_lap_ac",
                     "* filtered B sources in AC\n"
                     "V1 in 0 0 AC 1\n"
                     "R0 in 0 1k\n"
                     "B1 0 n1 I=V(in)*1m laplace=1/(1+s)\n"
                     "R1 n1 0 1k\n"
                     "B2 n2 0 V=2*V(in) freq=10 0 0 1k -40 -57.29577951308232\n"
                     "R2 n2 0 1k\n"
                     ".ac dec 1 0.1 100\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Real("frequency");
    auto n1 = run.raw.Complex("V(n1)");
    auto n2 = run.raw.Complex("V(n2)");
    auto i1 = run.raw.Complex("I(B1)");
    ASSERT_TRUE(f && n1 && n2 && i1) << run.raw.Error();
    ASSERT_EQ(f->size(), 4u);
    for (size_t i = 0; i < f->size(); ++i) {
        const double w = 2.0 * M_PI * (*f)[i];
        const std::complex<double> want = 1.0 / std::complex<double>(1.0, w);
        EXPECT_NEAR(std::abs((*n1)[i] - want), 0.0, 1e-9) << (*f)[i];
        // The source's own current: 1m x V(in) through the filter.
        EXPECT_NEAR(std::abs((*i1)[i] - 1e-3 * want), 0.0, 1e-12) << (*f)[i];
    }
    // 0.1 Hz lies below the table: 0 dB; 100 Hz: -20 dB and -1 x 90/990 rad, times 2.
    EXPECT_NEAR(std::abs((*n2)[0] - std::complex<double>(2.0, 0.0)), 0.0, 1e-9);
    EXPECT_NEAR(std::abs((*n2)[3]), 0.2, 1e-9);
    EXPECT_NEAR(std::arg((*n2)[3]), -90.0 / 990.0, 1e-9);
}

TEST(BehavioralLaplaceBatch, DcGainAtTheOperatingPoint) {
    e2e::DeckRun run("asrc_lap_op",
                     "* Laplace B source at the operating point\n"
                     "V1 in 0 0.5\n"
                     "R0 in 0 1k\n"
                     "B1 out 0 V=V(in)*V(in) laplace=10/(1+s)\n"
                     "R1 out 0 1k\n"
                     ".op\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto out = run.raw.Real("V(out)");
    ASSERT_TRUE(out) << run.raw.Error();
    EXPECT_NEAR((*out)[0], 2.5, 1e-9);
}

TEST(BehavioralLaplaceBatch, StepResponseOfAFirstOrderLag) {
    e2e::DeckRun run("asrc_lap_tran",
                     "* step through a first-order lag\n"
                     "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                     "R0 in 0 1k\n"
                     "B1 out 0 V=V(in) laplace=1/(1+s*1m)\n"
                     "R1 out 0 1k\n"
                     ".tran 10u 5m\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = run.raw.Real("time");
    auto out = run.raw.Real("V(out)");
    ASSERT_TRUE(t && out) << run.raw.Error();
    ASSERT_GT(t->size(), 5u);
    for (size_t i = 0; i < t->size(); ++i)
        // The sign of a time value is a flag of the raw format.
        EXPECT_NEAR((*out)[i], 1.0 - std::exp(-std::fabs((*t)[i]) / 1e-3), 3e-3) << (*t)[i];
}

}  // namespace
