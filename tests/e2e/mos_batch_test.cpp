// MOSFET netlists run in batch mode: a CMOS inverter, a common-source stage's gain and noise,
// the "MOSFET Transistors" table, m = 0, and the messages of bad cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

namespace e2e {
namespace {

constexpr double kBoltz = 1.3806503e-23;

const char* kInverterModels =
    ".model nch nmos level=LEVEL vto=0.7 kp=50u gamma=0.4 phi=0.7 lambda=0.02 tox=2e-8\n"
    ".model pch pmos level=LEVEL vto=-0.7 kp=50u gamma=0.4 phi=0.7 lambda=0.02 tox=2e-8\n";

std::string ForLevel(std::string text, int level) {
    for (size_t at; (at = text.find("LEVEL")) != std::string::npos;)
        text.replace(at, 5, std::to_string(level));
    return text;
}

// Matched devices: the transfer curve is point-symmetric about (Vdd/2, Vdd/2).
TEST(MosBatch, MatchedInverterTransferCurveIsSymmetric) {
    for (int level : {1, 2}) {
        DeckRun run("inv", ForLevel(std::string("cmos inverter\n") + kInverterModels +
                                        "vdd vdd 0 5\nvin in 0 0\n"
                                        "m1 out in 0 0 nch w=10u l=2u\n"
                                        "m2 out in vdd vdd pch w=10u l=2u\n"
                                        ".dc vin 0 5 0.25\n.end\n",
                                    level));
        ASSERT_EQ(0, run.status) << run.log;
        const std::vector<double> vout = Column(run.raw, "V(out)");
        ASSERT_EQ(21u, vout.size());
        // Within the run's Newton tolerance (reltol 1e-3 of the node voltage) where the
        // curve is steep.
        for (size_t k = 0; k < vout.size(); k++)
            EXPECT_NEAR(vout[k] + vout[vout.size() - 1 - k], 5.0, 5e-3) << level << " at " << k;
        EXPECT_NEAR(vout[10], 2.5, 5e-3);
        EXPECT_GT(vout[0], 4.99);
        EXPECT_LT(vout[20], 0.01);
    }
}

const char* kCommonSource =
    "common source\nvdd vdd 0 5\nvg g 0 dc 1.5 ac 1\nrd vdd d 10k\n"
    "m1 d g 0 0 nch w=10u l=2u\n.model nch nmos level=1 vto=0.7 kp=50u\n";

// Saturation with lambda = 0: gm = beta (vgs - vto) = 200 uS, so the gain is -gm RD = -2.
TEST(MosBatch, CommonSourceGainIsMinusGmTimesRd) {
    DeckRun run("cs", std::string(kCommonSource) + ".ac dec 1 1k 1k\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<std::complex<double>> v = ComplexColumn(run.raw, "V(d)");
    ASSERT_EQ(1u, v.size());
    EXPECT_NEAR(v[0].real(), -2.0, 1e-6);
    EXPECT_NEAR(v[0].imag(), 0.0, 1e-6);
}

// nlev 2: the channel noise is that of (2/3) gm, 4 k T (2/3) gm through RD to the output.
TEST(MosBatch, ChannelNoiseIsFourKtTwoThirdsGm) {
    DeckRun run("csnoise", std::string(kCommonSource) + ".noise V(d) vg dec 1 1k 10k\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> sid = Column(run.raw, "V(m1.sid)");
    const std::vector<double> fid = Column(run.raw, "V(m1.fid)");
    ASSERT_FALSE(sid.empty());
    const double T = 300.15, gm = 200e-6, rd = 10e3;
    for (size_t k = 0; k < sid.size(); k++) {
        EXPECT_NEAR(sid[k], std::sqrt(4.0 * kBoltz * T * 2.0 / 3.0 * gm) * rd, 1e-4 * sid[k]);
        EXPECT_EQ(0.0, fid[k]);
    }
}

TEST(MosBatch, OperatingPointTableAndMZero) {
    DeckRun run("table", "table\nvdd d 0 5\nvg g 0 2\n"
                         "m1 d g 0 0 nch w=10u l=2u\nm2 d g 0 0 nch w=10u l=2u m=0\n"
                         "m3 d g 0 0 n2 w=10u l=2u\n"
                         ".model nch nmos level=1 vto=0.7 kp=50u\n"
                         ".model n2 nmos level=2 vto=0.7 kp=50u\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    EXPECT_NE(std::string::npos,
              run.log.find("M2: Setting m to zero removes the MOSFET from the circuit"));
    const size_t table = run.log.find("--- MOSFET Transistors ---");
    ASSERT_NE(std::string::npos, table) << run.log;
    // One table for both levels, m = 0 included with zero values.
    EXPECT_EQ(std::string::npos, run.log.find("--- MOSFET Transistors ---", table + 1));
    const std::string rest = run.log.substr(table);
    for (const char* row : {"Name:     ", "Vth:      ", "Gmb:      ", "Cgsov:    ", "Cgb:      "})
        EXPECT_NE(std::string::npos, rest.find(row)) << row;
    const size_t names = rest.find("Name:");
    const std::string nameRow = rest.substr(names, rest.find('\n', names) - names);
    for (const char* m : {"m1", "m2", "m3"}) EXPECT_NE(std::string::npos, nameRow.find(m)) << nameRow;
    // Id = 0.5 * 250 uS/V * 1.3^2 V^2 on both working devices.
    EXPECT_NE(std::string::npos, rest.find("2.11e-04")) << rest;
}

// An instance's ic under uic is where the transistor starts. Without an oxide the device is its
// two 2 fF overlap capacitors, charged to vgs = 0.9 V and vgd = 0.1 V; at the first steps their
// charge is shared with the 5 fF on gate and drain, which start at 0 V: 9 Vg - 2 Vd = 2.0 and
// 7 Vd - 2 Vg = -0.2 (in fC), Vg = 13.6/59 V and Vd = 2.2/59 V. Read at 0.1 ps, when 100 kOhm
// have drained under 0.05 % of it (time constants near 1 ns). With ic = 0 all stays at 0 V.
// Levels 2 and 3 have a default oxide, whose channel charge adds to the overlaps' there;
// levels 1 and 6 have none.
TEST(MosBatch, InstanceInitialConditionsStartTheTransientUnderUic) {
    for (int level : {1, 2, 3, 6}) {
        for (const bool given : {true, false}) {
            const std::string ic = given ? "0.8,0.9,0" : "0,0,0";
            SCOPED_TRACE(std::to_string(level) + " ic=" + ic);
            DeckRun run("uic", ForLevel("uic\nm1 d g 0 0 n1 l=1u w=2u ic=" + ic +
                                            "\nrd d 0 100k\ncd d 0 5f\nrg g 0 100k\ncg g 0 5f\n"
                                            ".model n1 nmos level=LEVEL vto=0.5 kp=1e-4 "
                                            "cgso=1e-9 cgdo=1e-9\n.options plotwinsize=0\n"
                                            ".tran 0.5p 200p 0 0.5p uic\n.end\n",
                                        level));
            ASSERT_EQ(0, run.status) << run.log;
            const std::vector<double> t = Column(run.raw, "time"), d = Column(run.raw, "V(d)"),
                                      g = Column(run.raw, "V(g)");
            ASSERT_GT(t.size(), 100u);
            const double g1 = peer::Interpolate(t, g, 1e-13), d1 = peer::Interpolate(t, d, 1e-13);
            if (!given) {
                EXPECT_EQ(0.0, g1);
                EXPECT_EQ(0.0, d1);
                continue;
            }
            if (level == 1 || level == 6) {
                EXPECT_NEAR(g1, 13.6 / 59.0, 5e-4 * 13.6 / 59.0);
                EXPECT_NEAR(d1, 2.2 / 59.0, 5e-4 * 2.2 / 59.0);
            } else {
                EXPECT_GT(g1, 13.6 / 59.0);
                EXPECT_GT(d1, 2.2 / 59.0);
            }
            EXPECT_LT(g.back(), 0.9 * g1);  // then the decay
            EXPECT_GT(g.back(), 0.0);
        }
    }
}

// The output forms the four currents of an instance whose columns are all saved with one
// call; an instance with some of its columns saved has each read on its own (the columns
// come in the order of the ports whatever the order of the request). Both must write the
// same bits: level 1, level 2 with drain, source and bulk resistances (the currents through
// them), level 3 and m = 0, over a transient that switches the inverters.
TEST(MosBatch, TerminalCurrentsSavedTogetherMatchEachOnItsOwn) {
    const std::string deck =
        "currents\nvdd vdd 0 3.3\nvin in 0 pulse(0 3.3 0.1n 0.2n 0.2n 1n 2n)\n"
        "m1 a in 0 0 n1 w=4u l=1u ad=8p as=8p\nm2 a in vdd vdd p2 w=10u l=1u ad=20p as=20p\n"
        "m3 b a 0 0 n3 w=4u l=1u ad=8p as=8p\nm4 b a vdd vdd p2 w=10u l=1u m=0\n"
        "m5 b a vdd vdd p2 w=10u l=1u\ncb b 0 10f\n"
        ".model n1 nmos level=1 vto=0.7 kp=60u gamma=0.5 phi=0.7 cgso=0.3n cj=3e-4 tox=2e-8\n"
        ".model p2 pmos level=2 vto=-0.8 kp=25u gamma=0.45 phi=0.7 rd=50 rs=40 rb=30 "
        "cgdo=0.3n cj=3e-4 tox=2e-8\n"
        ".model n3 nmos level=3 vto=0.7 kp=60u gamma=0.5 phi=0.7 theta=0.05 eta=0.5 "
        "kappa=0.3 cgso=0.3n cj=3e-4 tox=2e-8\n"
        ".options plotwinsize=0 numdgt=7\n.tran 0.05n 3n\n";  // double columns
    const char* devices[] = {"M1", "M2", "M3", "M4", "M5"};
    // Three ports of every instance (more columns than a record read column by column), and
    // the fourth.
    std::string three = ".save V(a) V(b)", sources = ".save V(a) V(b)";
    for (const char* d : devices) {
        for (const char* port : {"Id", "Ig", "Ib"}) three += std::string(" ") + port + "(" + d + ")";
        sources += std::string(" Is(") + d + ")";
    }
    DeckRun ports("ports", deck + ".end\n");
    DeckRun each("each", deck + three + "\n.end\n");
    DeckRun source("source", deck + sources + "\n.end\n");
    ASSERT_EQ(0, ports.status) << ports.log;
    ASSERT_EQ(0, each.status) << each.log;
    ASSERT_EQ(0, source.status) << source.log;
    ASSERT_GT(ports.raw.NumVariables(), 16u);
    ASSERT_GT(each.raw.NumVariables(), 16u);
    for (const char* d : devices)
        for (const char* port : {"Id", "Ig", "Ib", "Is"}) {
            const std::string name = std::string(port) + "(" + d + ")";
            SCOPED_TRACE(name);
            const std::vector<double> a = Column(ports.raw, name);
            const std::vector<double> b = Column(port[1] == 's' ? source.raw : each.raw, name);
            ASSERT_EQ(a.size(), b.size());
            ASSERT_GT(a.size(), 20u);
            bool moves = false;
            for (size_t k = 0; k < a.size(); k++) {
                EXPECT_EQ(std::signbit(a[k]), std::signbit(b[k])) << k;
                EXPECT_EQ(a[k], b[k]) << k;
                moves = moves || a[k] != a[0];
            }
            // With m = 0 every current is a positive zero; otherwise every port but a gate
            // without overlap capacitance carries a changing current.
            if (std::string(d) == "M4") {
                EXPECT_FALSE(moves);
                EXPECT_EQ(0.0, a[0]);
                EXPECT_FALSE(std::signbit(a[0]));
            } else if (std::string(port) != "Ig") {
                EXPECT_TRUE(moves);
            }
        }
}

TEST(MosBatch, BadCardsStopWithTheirMessages) {
    const struct {
        const char* deck;
        const char* message;
    } cases[] = {
        {"m1 d g 0 0 nch l=1u w=10u\n.model nch nmos level=1 ld=1u\n",
         "M1: effective channel length less than zero"},
        {"m1 d g 0 0 nch l=2u w=1u\n.model nch nmos level=3 wd=1u\n",
         "M1: effective channel width less than zero"},
        {"m1 d g 0 0 nch\n.model nch nmos level=2 nsub=1e9\n", "Nch: Nsub < Ni"},
        {"m1 d g 0 0 nosuch\n", "Unable to find definition of model \"nosuch\""},
        {"m1 d g 0 0 nch\n.model nch nmos level=1 tox=-1e-8\n", "tox"},
        {"m1 d g 0 0 nch\n.model nch nmos level=17\n", "Unknown MOS level: 17"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad\nvd d 0 1\nvg g 0 1\n") + c.deck + ".op\n.end\n");
        EXPECT_EQ(255, run.status) << c.deck;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << run.log;
        EXPECT_EQ(std::string::npos, run.log.find("nan")) << run.log;
    }
}

}  // namespace
}  // namespace e2e
