// The level-6 MOSFET in batch runs: the power law through a model card, the refusal of
// small-signal analyses, its fatal model errors, the terminal currents, and the time steps of
// an inverter with a large drain junction against the reference simulator.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace e2e {
namespace {

const std::string kModel =
    ".model n6 nmos level=6 vto=0.8 kc=2e-4 nc=1.3 kv=1.5 nv=0.7 lambda=0.03 gamma=0.45 "
    "phi=0.65\n";

// Saturation and triode of the power law: kc W/L (vgs - vto)^nc (1 + lambda vds), times
// r (2 - r) below vdsat = kv (vgs - vto)^nv.
TEST(Mos6Batch, DcSweepFollowsThePowerLaw) {
    DeckRun run("law", "level 6\nvd d 0 0\nvg g 0 2\nm1 d g 0 0 n6 l=5u w=20u\n" + kModel +
                           ".dc vd 0 3 0.25\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> vd = Column(run.raw, "V(d)"), id = Column(run.raw, "Id(M1)");
    ASSERT_EQ(13u, id.size());
    const double vgon = 2.0 - 0.8, vdsat = 1.5 * std::pow(vgon, 0.7);
    for (size_t k = 0; k < id.size(); k++) {
        const double sat = 2e-4 * 4.0 * std::pow(vgon, 1.3) * (1.0 + 0.03 * vd[k]);
        const double r = std::min(1.0, vd[k] / vdsat);
        const double expect = sat * r * (2.0 - r);
        EXPECT_NEAR(id[k], expect, 1e-6 * expect + 1e-11) << vd[k];
    }
}

TEST(Mos6Batch, SmallSignalAnalysesAreRefusedOthersRun) {
    const std::string circuit = "level 6\nvd d 0 3\nvg g 0 dc 2 ac 1\nrg g 0 1k\n"
                                "m1 d g 0 0 n6 l=5u w=20u\n" + kModel;
    const struct {
        const char* analysis;
        const char* message;
    } cases[] = {
        {".ac dec 10 1 1meg", "The level 6 MOS device is not supported in small signal AC analysis."},
        {".noise v(d) vg dec 10 1 1meg", "The level 6 MOS device is not supported in noise analysis."},
        {".op", nullptr},
        {".dc vg 0 3 1", nullptr},
        {".tf v(d) vg", nullptr},
        {".tran 1n 20n", nullptr},
    };
    for (const auto& c : cases) {
        DeckRun run("ss", circuit + c.analysis + "\n.end\n");
        if (c.message) {
            EXPECT_NE(0, run.status) << c.analysis;
            EXPECT_EQ(std::string("Fatal Error: ") + c.message, LastLine(run.log)) << run.log;
        } else {
            EXPECT_EQ(0, run.status) << c.analysis << "\n" << run.log;
        }
    }
}

TEST(Mos6Batch, ModelErrorsStopTheRun) {
    const struct {
        const char* model;
        const char* message;
    } cases[] = {
        {".model n6 nmos level=6 tox=5e-8 nsub=1e10", "Fatal Error: n6: Nsub < Ni"},
        {".model n6 nmos level=6 ld=3u", "Fatal Error: N6: effective channel length less than zero"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad\nvd d 0 3\nvg g 0 2\nm1 d g 0 0 n6 l=5u w=20u\n") +
                               c.model + "\n.op\n.end\n");
        EXPECT_NE(0, run.status);
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << run.log;
    }
}

// The four terminal currents sum to zero; at the operating point the gate carries none and
// the source current is -(Id + Ib).
TEST(Mos6Batch, TerminalCurrentsSumToZero) {
    const std::string circuit =
        "currents\nvdd vdd 0 5\nrl vdd d 2k\nvg g 0 pulse(0 3 2n 2n 2n 10n 30n)\nvb b 0 -1\n"
        "m1 d g 0 b n6 l=5u w=20u ad=1e-10 as=1e-10 pd=4e-5 ps=4e-5\n"
        ".model n6 nmos level=6 vto=0.8 kc=2e-4 nc=1.3 kv=1.5 nv=0.7 lambda=0.03 gamma=0.45 "
        "tox=3e-8 cgso=2e-10 cgdo=2e-10 cgbo=1e-10 cj=2e-4 cjsw=1e-9\n";
    DeckRun op("op", circuit + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double id = Column(op.raw, "Id(M1)")[0], ig = Column(op.raw, "Ig(M1)")[0],
                 ib = Column(op.raw, "Ib(M1)")[0], is = Column(op.raw, "Is(M1)")[0];
    EXPECT_EQ(0.0, ig);
    EXPECT_NEAR(is, -(id + ib), 1e-6 * std::fabs(is));  // the raw file keeps floats
    EXPECT_EQ(std::string::npos, op.log.find("MOSFET Transistors")) << op.log;

    DeckRun tran("tran", circuit + ".options plotwinsize=0\n.tran 0.2n 30n\n.end\n");
    ASSERT_EQ(0, tran.status) << tran.log;
    const std::vector<double> t = Column(tran.raw, "time"), d = Column(tran.raw, "Id(M1)"),
                              g = Column(tran.raw, "Ig(M1)"), b = Column(tran.raw, "Ib(M1)"),
                              s = Column(tran.raw, "Is(M1)");
    ASSERT_GT(t.size(), 50u);
    double gatePeak = 0.0;
    for (size_t k = 0; k < t.size(); k++) {
        const double scale = std::max({std::fabs(d[k]), std::fabs(g[k]), std::fabs(b[k])});
        EXPECT_NEAR(d[k] + g[k] + b[k] + s[k], 0.0, 1e-6 * scale + 1e-15) << t[k];
        gatePeak = std::max(gatePeak, std::fabs(g[k]));
    }
    EXPECT_GT(gatePeak, 1e-5);  // the gate charges while the gate moves
}

// An inverter whose output carries a 1 nF drain junction once took millions of steps of
// about 1e-13 s: the convergence test counted the rounding of the output voltage, times the
// junction charge's companion conductance, as a change of the device currents. Now it takes
// as many points as the same inverter at levels 1 to 3 (1078, at the program's own bound on
// the step); the reference simulator takes 432, so three times its count leaves a margin of
// 20% over ours and catches anything near the old million. Every point is written
// (plotwinsize=0) so the raw file counts the accepted steps. The small n-channel device
// pulls the 1 nF down by 5 mV while its gate is high; the output follows the
// reference's within 10 uV (measured 1 uV, four steps of the single-precision raw values).
TEST(Mos6Batch, InverterWithALargeDrainJunctionStepsLikeTheReference) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const std::string deck =
        "level-6 inverter\n"
        ".options plotwinsize=0\n"
        "Vdd vdd 0 3.3\n"
        "Vin in 0 PULSE(0 3.3 1n 1n 1n 10n 20n)\n"
        "M1 out in 0 0 nm l=1u w=2u ad=4p as=4p pd=6u ps=6u\n"
        "M2 out in vdd vdd pm l=1u w=4u\n"
        ".model nm nmos level=6 vto=0.7 gamma=0.4 phi=0.7 tox=50n cbd=1n cbs=10f cgso=1p "
        "cgdo=1p\n"
        ".model pm pmos level=6 vto=-0.7 gamma=0.5 phi=0.7 tox=50n\n"
        ".tran 0.1n 40n\n"
        ".end\n";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunBoth(dir, "inv", deck, &ours, &theirs));
    const size_t peerPoints = theirs.front().columns.front().size();
    EXPECT_GT(peerPoints, 100u);
    EXPECT_LE(ours.NumPoints(), 3 * peerPoints);
    RecordProperty("points", std::to_string(ours.NumPoints()));
    RecordProperty("reference points", std::to_string(peerPoints));
    ExpectTransientAlike(ours, theirs.front(), {"V(out)"}, 40e-9, 0.01e-9, 1e-5);
}

// Each terminal on its own 0 V source: at every transient point of a 2 ns gate edge the saved
// terminal current is the ammeter's, the gate-drain charge current included. The reported
// currents come from the last load, the ammeters from the solve after it, so they part by
// the Newton's last step; reltol = 1e-5 holds that to 1e-5 of the peak (the junctions' gmin
// shunts add under 1e-11 A).
TEST(Mos6Batch, TerminalCurrentsAreTheAmmeters) {
    DeckRun run("amm",
                "ammeters\nvdd vdd 0 5\nrl vdd d1 5k\nvad d1 d 0\n"
                "vg g1 0 pulse(0 3 2n 2n 2n 10n 30n)\nvag g1 g 0\nvb b1 0 -1\nvab b1 b 0\n"
                "vas s 0 0\nm1 d g s b n6 l=5u w=20u ad=1e-10 as=1e-10 pd=4e-5 ps=4e-5\n"
                ".model n6 nmos level=6 vto=0.8 kc=2e-4 nc=1.3 kv=1.5 nv=0.7 lambda=0.03 "
                "gamma=0.45 tox=3e-8 cgso=2e-9 cgdo=2e-9 cgbo=1e-9 cj=2e-4 cjsw=1e-9\n"
                ".options plotwinsize=0 reltol=1e-5\n.tran 0.1n 20n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const struct {
        const char* reported;
        const char* ammeter;
        double sign;  // the source current flows into its first node
    } terminals[] = {{"Id(M1)", "I(Vad)", 1.0},
                     {"Ig(M1)", "I(Vag)", 1.0},
                     {"Ib(M1)", "I(Vab)", 1.0},
                     {"Is(M1)", "I(Vas)", -1.0}};
    for (const auto& c : terminals) {
        const std::vector<double> i = Column(run.raw, c.reported), a = Column(run.raw, c.ammeter);
        ASSERT_EQ(i.size(), a.size());
        ASSERT_GT(a.size(), 100u);
        double peak = 0.0;
        for (double x : a) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-4) << c.ammeter;
        for (size_t k = 0; k < a.size(); k++)
            EXPECT_NEAR(i[k], c.sign * a[k], 1e-5 * peak + 1e-11) << c.reported << " " << k;
    }
}

}  // namespace
}  // namespace e2e
