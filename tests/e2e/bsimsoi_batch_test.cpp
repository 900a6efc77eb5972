// BSIM-SOI decks in batch runs: bad cards stop the run naming the card or model (or with the
// parameter check's messages); hostile drives, a thermal runaway and extreme cards end in
// bounded time with finite values; the noise sources of each instance and their total; the
// operating-point table.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using e2e::Column;
using e2e::DeckRun;
using e2e::ReadFile;
using e2e::TempDir;

namespace {

const char* const kCard =
    ".model nsoi nmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 rdsw=300 "
    "alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 isdif=1e-7 isrec=1e-5";

TEST(BsimSoiBatch, BadCardsStopNamingTheCardOrModel) {
    const struct {
        const char* extra;  // on the model card
        const char* message;
        bool stops;  // false: the card error is reported and the run goes on
    } cases[] = {
        {"lint=0.2u", "MOSFET M1, model nsoi: Effective channel length <= 0", true},
        {"dlcb=1u", "B3SOI: mosfet M1, model nsoi: Effective channel length for C-V (body) <= 0",
         true},
        {"tox=-1n", "Fatal: Tox = -1e-09 is not positive.", true},
        {"tox=-1n",
         "Fatal error(s) detected during B3SOIV3 parameter checking for M1 in model nsoi", true},
        {"paramchk=1 nigc=0", "Fatal: nigc = 0 is non-positive.", true},
        {"ddmod=1", "model \"nsoi\", no such input parameter \"ddmod\"", false},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("soi bad card\nvd d 0 1\nvg g 0 1\nve e 0 0\n"
                                       "m1 d g 0 e nsoi l=0.35u w=2u\n") +
                               kCard + " " + c.extra + "\n.op\n.end\n");
        EXPECT_EQ(c.stops, run.status != 0) << c.extra;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.extra << "\n" << run.log;
    }
    // A seven-node card of another family's model stops the run naming the card.
    DeckRun other("other", "soi other\nvd d 0 1\nm1 d d 0 0 e p t n4\n.model n4 nmos level=14\n"
                           ".op\n.end\n");
    EXPECT_NE(0, other.status);
    EXPECT_NE(std::string::npos, other.log.find("M1: Only a level 9 B3SOI can have 7 nodes"))
        << other.log;
}

// Drives far beyond the device's range on a floating body end with finite values; the same
// drives on a device whose thermal resistance (5e7 K/W over its width) would heat it by 1e6 K
// run away, and the run ends within its bound with the time-step message.
TEST(BsimSoiBatch, HostileDecksEndWithFiniteValuesOrAClearMessage) {
    const std::string drives = "vd d 0 pulse(-20 20 0 1n 1n 5n 10n)\nvg g 0 sin(0 15 300meg)\n"
                               "ve e 0 pulse(10 -10 0 2n 2n 3n 8n)\n";
    const std::string hotCard = std::string("\n.model nsh") +
                            std::string(kCard).substr(std::string(".model nsoi").size()) +
                            " shmod=1 rth0=1e3 kt1=-0.3\n";
    TempDir dir;
    ASSERT_TRUE(e2e::RunsWithin(dir, "h", "soi hostile\n" + drives +
                                              "m1 d g 0 e nsoi l=0.35u w=2u\n" + kCard +
                                              "\n.tran 0.05n 30n\n.end\n",
                                120))
        << ReadFile(dir.path() / "h.log");
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir.path() / "h.raw").string()));
    for (const char* name : {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"}) {
        const auto column = Column(raw, name);
        ASSERT_FALSE(column.empty()) << name;
        for (double x : column) ASSERT_TRUE(std::isfinite(x)) << name;
    }
    const int status = e2e::StatusWithin(dir, "r", "soi runaway\n" + drives +
                                                       "m2 d g 0 e t nsh l=0.35u w=20u tnodeout" +
                                                       hotCard + ".tran 0.05n 30n\n.end\n",
                                         120);
    const std::string log = ReadFile(dir.path() / "r.log");
    ASSERT_NE(-1, status) << "no end within 120 s\n" << log;
    EXPECT_NE(0, status);
    EXPECT_NE(std::string::npos, log.find("Time step too small")) << log;
    // The operating point of the runaway device: the rise stops where the mobility's fall
    // balances the power (several hundred kelvin).
    DeckRun hot("hot", std::string("soi hot\nvd d 0 3\nvg g 0 2\nm1 d g 0 0 t nsh l=0.35u w=20u "
                                   "tnodeout\n.model nsh") +
                           std::string(kCard).substr(std::string(".model nsoi").size()) +
                           " shmod=1 rth0=1e3 kt1=-0.3\n.op\n.end\n");
    ASSERT_EQ(0, hot.status) << hot.log;
    const auto rise = Column(hot.raw, "V(t)");
    ASSERT_EQ(1u, rise.size());
    EXPECT_GT(rise[0], 100.0);
    EXPECT_TRUE(std::isfinite(rise[0]));
}

// Ten noise outputs per instance; the total's square is the sum of the nine sources'. The
// body is tied to the source (a five-node card without body resistance).
TEST(BsimSoiBatch, NoiseSourcesAndTheirTotal) {
    DeckRun run("noise", std::string("soi noise\nvdd vdd 0 2.5\nvin in 0 dc 1 ac 1\n"
                                     "rl vdd out 5k\nm1 out in 0 0 0 nsoi l=0.35u w=2u rgatemod=1\n") +
                             kCard + " rshg=5 kf=1e-26\n.noise v(out) vin dec 2 1k 1g\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto total = Column(run.raw, "V(m1)");
    ASSERT_FALSE(total.empty());
    std::vector<double> sum(total.size(), 0.0);
    for (const char* suffix : {".rd", ".rs", ".rg", ".id", ".1overf", ".fb", ".igs", ".igd", ".igb"}) {
        const auto v = Column(run.raw, std::string("V(m1") + suffix + ")");
        ASSERT_EQ(total.size(), v.size()) << suffix;
        for (size_t k = 0; k < v.size(); k++) {
            ASSERT_TRUE(std::isfinite(v[k])) << suffix;
            sum[k] += v[k] * v[k];
        }
    }
    // The raw file keeps the densities in single precision.
    for (size_t k = 0; k < total.size(); k++)
        EXPECT_NEAR(total[k] * total[k], sum[k], 1e-6 * sum[k]) << k;
    // The channel's thermal noise and the gate electrode's are there; the flicker noise falls
    // with the frequency.
    EXPECT_GT(Column(run.raw, "V(m1.id)").at(0), 0.0);
    EXPECT_GT(Column(run.raw, "V(m1.rg)").at(0), 0.0);
    const auto flicker = Column(run.raw, "V(m1.1overf)");
    EXPECT_GT(flicker.front(), flicker.back());
}

TEST(BsimSoiBatch, OperatingPointTable) {
    DeckRun run("op", std::string("soi op\nvd d 0 1.5\nvg g 0 1.2\nm1 d g 0 0 0 nsoi l=0.35u w=2u\n") +
                          kCard + "\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("--- MOSFET Transistors ---")) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("nsoi")) << run.log;
}

}  // namespace
