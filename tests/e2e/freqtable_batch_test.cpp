// Frequency-table forms of the controlled sources: the deck rewrite turns them into filtered
// behavioral sources, and the table is interpolated in dB over log frequency and in phase over
// linear frequency; below the first row the first row holds.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "deck_run.h"
#include "waveform/rawfile.h"

namespace {

TEST(FrequencyTableBatch, EAndGTablesInterpolateLikeTheBehavioralForm) {
    e2e::DeckRun run("freqtable_ac",
                     "* E and G frequency tables\n"
                     "V1 in 0 0 AC 1\n"
                     "R0 in 0 1k\n"
                     "E1 e 0 freq {v(in)} = db deg (10,0,0) (1k,-40,-57.29577951308232)\n"
                     "R1 e 0 1k\n"
                     "G1 0 g freq {v(in)*1m} = db deg (10,0,0) (1k,-40,-57.29577951308232)\n"
                     "R2 g 0 1k\n"
                     ".ac dec 1 0.1 100\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Real("frequency");
    auto e = run.raw.Complex("V(e)");
    auto g = run.raw.Complex("V(g)");
    ASSERT_TRUE(f && e && g) << run.raw.Error();
    ASSERT_EQ(f->size(), 4u);
    for (auto* v : {&*e, &*g}) {
        // 0.1 Hz lies below the table: the first row, 0 dB and no phase.
        EXPECT_NEAR(std::abs((*v)[0] - std::complex<double>(1.0, 0.0)), 0.0, 1e-9);
        // 100 Hz is half way in log frequency (-20 dB) and 90/990 of the way in frequency
        // (-1 rad x 90/990).
        EXPECT_NEAR(std::abs((*v)[3]), 0.1, 1e-9);
        EXPECT_NEAR(std::arg((*v)[3]), -90.0 / 990.0, 1e-9);
    }
}

}  // namespace
