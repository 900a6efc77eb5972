// VBIC circuits against the reference simulator (Debian's ngspice, its VBIC at level 9): the
// Gummel plot and the output characteristics of an npn and a pnp with every element of the
// model, a common-emitter amplifier's AC gain and output noise, and a ring oscillator's
// period. Both programs stop iterating at reltol 1e-3, so DC currents agree to about that;
// the small-signal results, linear about the same operating point, agree much closer. The
// peer leaves the overlap capacitances cbeo and cbco out of its AC analysis (its response
// with cbco = 5 fF stays flat to 10 GHz), so the AC decks do without them (the device bench
// checks them). The cases skip when ngspice is not installed.
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"
#include "vbic_netlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::TempDir;

namespace {

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
};

// Our column against the peer's at every point: |ours - theirs| within rel x |theirs| plus
// abs.
void ExpectAlike(Runs& r, const std::string& ours, const std::string& theirs, double rel,
                 double abs) {
    const std::optional<std::vector<double>> y = r.ours.Real(ours);
    ASSERT_TRUE(y) << r.ours.Error();
    const peer::PeerPlot& plot = r.theirs.front();
    const int col = plot.Find(theirs);
    ASSERT_GE(col, 0) << theirs;
    const std::vector<double> p = plot.Real(col);
    ASSERT_EQ(y->size(), p.size());
    for (size_t k = 0; k < p.size(); k++)
        EXPECT_NEAR((*y)[k], p[k], rel * std::fabs(p[k]) + abs) << ours << " at " << k;
}

TEST(VbicPeer, GummelPlotOfAnNpnAndAPnp) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(e2e::RunBoth(r.dir, "gummel",
                             "* vbic gummel plot\n"
                             "vb b 0 0.7\nvc c 0 2\nvcp cp 0 -2\nvbp bp 0 -0.7\n"
                             "q1 c b 0 qn\nq2 cp bp 0 qp\n" +
                                 e2e::VbicModel("qn", "npn") + e2e::VbicModel("qp", "pnp") +
                                 ".dc vb 0.3 1.0 0.02\n.end\n",
                             &r.ours, &r.theirs));
    // The collector and base currents over nine decades: within 2e-3 (twice reltol), plus
    // 2e-12 A at the lowest currents, gmin (1e-12 S) times the 2 V across the junctions it
    // sits beside, which the two programs attach to different branches.
    ExpectAlike(r, "I(Vc)", "i(vc)", 2e-3, 2e-12);
    ExpectAlike(r, "I(Vb)", "i(vb)", 2e-3, 2e-12);
}

TEST(VbicPeer, OutputCharacteristicsWithQuasiSaturationAvalancheAndSubstrate) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(e2e::RunBoth(r.dir, "output",
                             "* vbic output characteristics\n"
                             "vb b 0 0.8\nvc c 0 2\nvs s 0 -1\n"
                             "vbp bp 0 -0.8\nvcp cp 0 -2\nvsp sp 0 1\n"
                             "q1 c b 0 s qn\nq2 cp bp 0 sp qp\n" +
                                 e2e::VbicModel("qn", "npn") + e2e::VbicModel("qp", "pnp") +
                                 ".dc vc 0 8 0.2\n.end\n",
                             &r.ours, &r.theirs));
    ExpectAlike(r, "I(Vc)", "i(vc)", 2e-3, 1e-12);
    ExpectAlike(r, "I(Vb)", "i(vb)", 2e-3, 1e-12);
    ExpectAlike(r, "I(Vs)", "i(vs)", 2e-3, 1e-12);
    ExpectAlike(r, "I(Vcp)", "i(vcp)", 2e-3, 1e-12);
}

TEST(VbicPeer, CommonEmitterGainAndNoise) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    {
        Runs r;
        ASSERT_TRUE(e2e::RunBoth(r.dir, "ceac",
                                 e2e::VbicCommonEmitter() + ".ac dec 10 10 10g\n.end\n", &r.ours,
                                 &r.theirs));
        // The same linearisation: measured within 3e-5 up to 10 GHz.
        e2e::ExpectSameResponse(r.ours, r.theirs, "V(c)", 1e-3);
    }
    Runs r;
    ASSERT_TRUE(e2e::RunBoth(r.dir, "cenoise",
                             e2e::VbicCommonEmitter() + ".noise v(c) vin dec 10 10 1g\n.end\n",
                             &r.ours, &r.theirs));
    // Thermal, shot and flicker sources: measured within 2e-4.
    e2e::ExpectSameNoise(r.ours, r.theirs, 2e-3);
}

TEST(VbicPeer, RingOscillatorPeriod) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(e2e::RunBoth(r.dir, "ring", e2e::VbicRing(11, 3e-6), &r.ours, &r.theirs));
    e2e::PeerWaves w;
    ASSERT_TRUE(e2e::RisingWaves(r.ours, r.theirs.front(), "V(c1)", 2.5, 0.5e-6, 4, &w));
    // The same charges integrated by the trapezoidal rule, each program with its own step
    // control: measured 0.15 % apart; the tolerance is 1 %.
    EXPECT_NEAR(1.0, w.period / w.peerPeriod, 1e-2) << w.period << " " << w.peerPeriod;
}

}  // namespace
