// BSIM2 (level 5) in batch runs: the card errors that stop a run, the terminal currents of a
// p-channel device, and hostile decks that end.
#include "bsim2_netlists.h"
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(Bsim2Batch, CardErrorsStopTheRunNamingInstanceOrModel) {
    const struct {
        const char* cards;
        const char* message;
    } cases[] = {
        {"m1 d g 0 0 nch l=0.15u w=20u", "MOSFET M1, model nch: Effective channel length <= 0"},
        {"m1 d g 0 0 nch l=3u w=0.2u", "MOSFET M1, model nch: Effective channel width <= 0"},
        {"m1 d g 0 0 bad\n.model bad nmos level=5 phi=-0.2", "MOSFET M1, model bad: Surface "
                                                              "potential phi <= 0"},
        {"m1 d g 0 0 bad\n.model bad nmos level=5 tox=0", "MOSFET model bad: Oxide thickness "
                                                           "tox <= 0"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad\nvd d 0 3\nvg g 0 2\n") + c.cards + "\n" +
                               corvena_test::kBsim2Models + ".op\n.end\n");
        EXPECT_NE(0, run.status);
        EXPECT_EQ(std::string("Fatal Error: ") + c.message, LastLine(run.log)) << run.log;
    }
}

// A p-channel device reports its currents with the type's sign: the drain current is that of
// an ammeter in series, the four sum to zero, and the gate carries none at the operating point.
TEST(Bsim2Batch, PchannelTerminalCurrents) {
    const std::string circuit =
        "currents\nvdd vdd 0 -5\nrl vdd dd 2k\nvam dd d 0\nvg g 0 pulse(-4 0 2n 2n 2n 10n 30n)\n"
        "vb b 0 1\nm1 d g 0 b pch l=3u w=20u ad=40p as=40p pd=44u ps=44u\n" +
        std::string(corvena_test::kBsim2Models) +
        ".options reltol=1e-7 abstol=1e-16 vntol=1e-12 plotwinsize=0\n";
    DeckRun op("op", circuit + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double id = Column(op.raw, "Id(M1)")[0];
    EXPECT_EQ(0.0, Column(op.raw, "Ig(M1)")[0]);
    EXPECT_LT(id, -1e-5);  // into the drain of a conducting p-channel device: negative
    // Both are single-precision values of the raw file.
    EXPECT_NEAR(id, Column(op.raw, "I(vam)")[0], 1e-6 * std::fabs(id));
    EXPECT_NEAR(Column(op.raw, "Is(M1)")[0], -(id + Column(op.raw, "Ib(M1)")[0]), 1e-6 * std::fabs(id));

    DeckRun tran("tran", circuit + ".tran 0.2n 30n\n.end\n");
    ASSERT_EQ(0, tran.status) << tran.log;
    const std::vector<double> d = Column(tran.raw, "Id(M1)"), am = Column(tran.raw, "I(vam)");
    ASSERT_GT(d.size(), 50u);
    double scale = 0.0;
    for (double v : am) scale = std::max(scale, std::fabs(v));
    // The device reports its last load, one Newton iterate behind the ammeter's solution:
    // reltol 1e-7 holds the two within 1e-6 of the largest current.
    for (size_t k = 0; k < d.size(); k++) EXPECT_NEAR(d[k], am[k], 1e-6 * scale) << k;
}

// Hostile decks end, successfully or with a message, within a bounded time and never write a
// NaN: a kilovolt drain, a 30 V forward bulk, a card of defaults only, and cards whose values
// leave the equations' usual ranges (a negative subthreshold slope, a negative velocity
// saturation, a hot-electron exponent that grows towards saturation, an empty transition
// region, a junction grading of 1, no substrate range, negative mobilities, a subthreshold
// offset that would overflow, a drain-induced lowering of 100 V per volt).
TEST(Bsim2Batch, HostileDecksEnd) {
    const std::string stage = "vdd vdd 0 VDD\nvin in 0 pulse(0 VDD 0 1n 1n 5n 10n)\n"
                              "m1 out in 0 0 h l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"
                              "m2 out in vdd vdd pch l=3u w=30u\nc1 out 0 10f\n";
    const char* cases[][2] = {
        {"1e3", "tox=0.02"},
        {"5", "nb=-3 nd=-1 n0=0.1"},
        {"5", "u10=-2 u1b=0.5 u1d=5"},
        {"5", "ai0=50 bi0=-20 bib=-5"},
        {"5", "vghigh=-0.2 vglow=0.3"},
        {"5", "mj=1 mjsw=1 cj=1e-3 cjsw=1e-9"},
        {"5", "vbb=0 vdd=0 vgg=0"},
        {"5", "ua0=-5 ub0=-3 mu20=-50 mu30=-1e3"},
        {"5", "vof0=1000"},
        {"5", "u10=-50"},
        {"5", "eta0=100"},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::string deck = "hostile\n" + stage + corvena_test::kBsim2Models +
                           ".model h nmos level=5 " + c[1] + "\n.tran 0.1n 20n\n.end\n";
        for (size_t at; (at = deck.find("VDD")) != std::string::npos;) deck.replace(at, 3, c[0]);
        ExpectEndsCleanly("hostile" + std::to_string(k++), deck, "V(out)", c[1]);
    }
    ExpectEndsCleanly("forward",
                      "hostile\nvd d 0 1\nvg g 0 1\nvb b 0 30\nm1 d g 0 b nch l=3u w=20u\n" +
                          std::string(corvena_test::kBsim2Models) + ".op\n.end\n",
                      "V(d)", "forward bulk");
}

}  // namespace
}  // namespace e2e
