// BSIM1 (level 4) in batch runs: the geometry errors that stop a run, the terminal currents
// (sum, the gate at the operating point, the drain against an ammeter) of both channel types,
// and hostile decks that end.
#include "bsim1_netlists.h"
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(Bsim1Batch, GeometryErrorsStopTheRunNamingInstanceAndModel) {
    const struct {
        const char* instance;
        const char* message;
    } cases[] = {
        {"m1 d g 0 0 nch l=0.3u w=20u", "MOSFET M1, model nch: Effective channel length <= 0"},
        {"m1 d g 0 0 nch l=3u w=0.2u", "MOSFET M1, model nch: Effective channel width <= 0"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad\nvd d 0 3\nvg g 0 2\n") + c.instance + "\n" +
                               corvena_test::kBsim1Models + ".op\n.end\n");
        EXPECT_NE(0, run.status);
        EXPECT_EQ(std::string("Fatal Error: ") + c.message, LastLine(run.log)) << run.log;
    }
}

// The four terminal currents sum to zero in both channel types; at the operating point the
// gate carries none; along a transient the drain current is that of an ammeter in series.
TEST(Bsim1Batch, TerminalCurrentsSumToZeroAndMatchAnAmmeter) {
    for (const bool p : {false, true}) {
        SCOPED_TRACE(p ? "p-channel" : "n-channel");
        const std::string s = p ? "-" : "";
        const std::string circuit =
            "currents\nvdd vdd 0 " + s + "5\nrl vdd dd 2k\nvam dd d 0\nvg g 0 pulse(0 " + s +
            "4 2n 2n 2n 10n 30n)\nvb b 0 " + (p ? "" : "-") + "1\nm1 d g 0 b " +
            (p ? "pch" : "nch") + " l=3u w=20u ad=40p as=40p pd=44u ps=44u\n" +
            corvena_test::kBsim1Models;
        DeckRun op("op", circuit + ".op\n.end\n");
        ASSERT_EQ(0, op.status) << op.log;
        const double id = Column(op.raw, "Id(M1)")[0], ig = Column(op.raw, "Ig(M1)")[0],
                     ib = Column(op.raw, "Ib(M1)")[0], is = Column(op.raw, "Is(M1)")[0];
        EXPECT_EQ(0.0, ig);
        EXPECT_NEAR(is, -(id + ib), 1e-6 * std::fabs(is));  // the raw file keeps floats
        EXPECT_NEAR(id, Column(op.raw, "I(vam)")[0], 1e-6 * std::fabs(id) + 1e-15);

        DeckRun tran("tran", circuit + ".options plotwinsize=0\n.tran 0.2n 30n\n.end\n");
        ASSERT_EQ(0, tran.status) << tran.log;
        const std::vector<double> t = Column(tran.raw, "time"), d = Column(tran.raw, "Id(M1)"),
                                  g = Column(tran.raw, "Ig(M1)"), b = Column(tran.raw, "Ib(M1)"),
                                  sc = Column(tran.raw, "Is(M1)"), am = Column(tran.raw, "I(vam)");
        ASSERT_GT(t.size(), 50u);
        double gatePeak = 0.0;
        for (size_t k = 1; k < t.size(); k++) {
            const double scale = std::max(
                {std::fabs(d[k]), std::fabs(g[k]), std::fabs(b[k]), std::fabs(sc[k])});
            // Four values of the raw file; at the sub-nanoampere currents of the off device
            // their sum is some 1e-5 of the largest (measured 1.7e-5): 1e-4 of it.
            EXPECT_NEAR(d[k] + g[k] + b[k] + sc[k], 0.0, 1e-4 * scale + 1e-15) << t[k];
            // The device reports the currents of its last load, one Newton iterate behind the
            // solution the ammeter reads. The convergence test holds the channel and junction
            // currents to reltol (1e-3) but not the charge currents, which at the steepest
            // edges trail by up to 1.4e-3 here: 5e-3 of the current.
            EXPECT_NEAR(d[k], am[k], 5e-3 * std::fabs(am[k]) + 1e-12) << t[k];
            gatePeak = std::max(gatePeak, std::fabs(g[k]));
        }
        EXPECT_GT(gatePeak, 1e-6);  // the gate charges while the gate moves
    }
}

// Hostile decks end, with results or a message: a kilovolt on the drain, a forward-biased
// bulk of 30 V, a card with nothing but the oxide.
TEST(Bsim1Batch, HostileDecksEnd) {
    const std::string cases[] = {
        "vd d 0 1e3\nvg g 0 5\nm1 d g 0 0 nch l=3u w=20u\n" + std::string(corvena_test::kBsim1Models) +
            ".op\n",
        "vd d 0 1\nvg g 0 1\nvb b 0 30\nm1 d g 0 b nch l=3u w=20u\n" +
            std::string(corvena_test::kBsim1Models) + ".op\n",
        "vd d 0 1\nvg g 0 1\nm1 d g 0 0 bare l=3u w=20u\n.model bare nmos level=4 tox=0.02\n"
        ".dc vd 0 5 1\n",
    };
    for (const std::string& c : cases) {
        DeckRun run("hostile", "hostile\n" + c + ".end\n");
        if (run.status == 0) {
            for (const char* v : {"V(d)"})
                for (double x : Column(run.raw, v)) EXPECT_TRUE(std::isfinite(x)) << c;
        } else {
            EXPECT_EQ(0u, LastLine(run.log).rfind("Fatal Error: ", 0)) << run.log;
        }
    }
}

}  // namespace
}  // namespace e2e
