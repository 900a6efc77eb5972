// Bipolar circuits against the reference simulator (Debian's ngspice): a 101-stage
// resistor-transistor ring oscillator (period and waveform) and the DC transfer of a
// differential pair. Plain Gummel-Poon parameters, where the two models' forms coincide;
// they differ in where gmin sits (ours in parallel to both junctions, theirs as well but
// also across the collector-emitter path in some versions) and in the continuation of the
// junction exponentials above gmax, which these circuits never reach. The cases skip when
// ngspice is not installed.
#include "bjt_netlists.h"
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
};

bool RunBoth(Runs& r, const std::string& name, const std::string& netlist) {
    return e2e::RunBoth(r.dir, name, netlist, &r.ours, &r.theirs);
}

TEST(BjtPeer, RingOscillatorPeriodAndWaveform) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(RunBoth(r, "ring", e2e::RingOscillator(101, 30e-6)));
    e2e::PeerWaves w;
    ASSERT_TRUE(e2e::RisingWaves(r.ours, r.theirs.front(), "V(c1)", 2.5, 5e-6, 3, &w));
    // Both integrate the same charges with the trapezoidal rule, each with its own step
    // control (ours also bounds the error of the substrate charge): measured the periods
    // differ by 0.52 %; the tolerance is 1 %.
    EXPECT_NEAR(1.0, w.period / w.peerPeriod, 1e-2) << w.period << " " << w.peerPeriod;
    // The waveform over one period, aligned at a rising crossing: the swing and the shape.
    const double lo = *std::min_element(w.y.begin() + long(w.y.size() / 2), w.y.end());
    const double hi = *std::max_element(w.y.begin() + long(w.y.size() / 2), w.y.end());
    const double plo = *std::min_element(w.py.begin() + long(w.py.size() / 2), w.py.end());
    const double phi = *std::max_element(w.py.begin() + long(w.py.size() / 2), w.py.end());
    EXPECT_NEAR(lo, plo, 0.01);
    EXPECT_NEAR(hi, phi, 0.01);
    double worst = 0.0;
    for (int k = 0; k <= 100; k++) {
        const double f = k / 100.0;
        const double ours = peer::Interpolate(w.t, w.y, w.rising[1] + f * w.period);
        const double theirs = peer::Interpolate(w.pt, w.py, w.peerRising[1] + f * w.peerPeriod);
        worst = std::max(worst, std::fabs(ours - theirs));
    }
    EXPECT_LT(worst, 0.05 * (phi - plo));
}

TEST(BjtPeer, DifferentialPairDcTransfer) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(RunBoth(r, "diff",
                        "* differential pair\n"
                        "vcc vcc 0 10\nvee vee 0 -10\n"
                        "vin in1 0 0\nvref in2 0 0\n"
                        "rc1 vcc c1 5k\nrc2 vcc c2 5k\n"
                        "q1 c1 in1 e qn\nq2 c2 in2 e qn\n"
                        "iee e vee 1m\n"
                        ".model qn npn is=1e-15 bf=150 br=2 vaf=80 var=20 ikf=10m ise=1e-14 "
                        "ne=1.6 rb=100 rbm=20 irb=0 re=2 rc=20\n"
                        ".dc vin -0.2 0.2 0.005\n.end\n"));
    const std::optional<std::vector<double>> v1 = r.ours.Real("V(c1)"), v2 = r.ours.Real("V(c2)");
    ASSERT_TRUE(v1 && v2) << r.ours.Error();
    const peer::PeerPlot& dc = r.theirs.front();
    const int c1 = dc.Find("v(c1)"), c2 = dc.Find("v(c2)");
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    const std::vector<double> p1 = dc.Real(c1), p2 = dc.Real(c2);
    ASSERT_EQ(v1->size(), p1.size());
    for (size_t k = 0; k < p1.size(); k++) {
        // Within the run's tolerances: 1 mV on a 5 V swing.
        EXPECT_NEAR((*v1)[k], p1[k], 1e-3) << k;
        EXPECT_NEAR((*v2)[k] - (*v1)[k], p2[k] - p1[k], 1e-3) << k;
    }
}

// A transistor's instance ic is its bias at the start of a transient with uic: the junction
// charges at those voltages share themselves with the 5 fF on base and collector in the first
// step (without it both nodes stay at 0 V). The reference lands at V(c) = 1.978 V and
// V(b) = 0.692 V. Both runs settle the sharing within a picosecond, where the slow decay
// after it has moved the nodes by about 1e-4 V, so 1e-5 V over the first picosecond is the
// runs' own tolerance. (The decay after that parts by a few percent of its slope.)
TEST(BjtPeer, InstanceInitialConditionsStartTheTransientUnderUic) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(RunBoth(r, "uic",
                        "uic\nq1 c b 0 qn ic=0.7,2\nrc c 0 100k\ncc c 0 5f\nrb b 0 100k\n"
                        "cb b 0 5f\n.model qn npn bf=100 is=1e-16 cje=1p cjc=1p\n"
                        ".tran 0.5p 200p 0 0.5p uic\n.end\n"));
    const std::optional<std::vector<double>> time = r.ours.Scale();
    ASSERT_TRUE(time) << r.ours.Error();
    const peer::PeerPlot& tran = r.theirs.front();
    const std::vector<double> peerTime = tran.Real(tran.Find("time"));
    for (const char* node : {"V(c)", "V(b)"}) {
        const std::optional<std::vector<double>> y = r.ours.Real(node);
        ASSERT_TRUE(y) << node;
        const int k = tran.Find(node);
        ASSERT_GE(k, 0) << node;
        const std::vector<double> z = tran.Real(k);
        EXPECT_GT(peer::Interpolate(*time, *y, 1e-12), 0.5) << node;
        for (double t = 0.1e-12; t <= 1e-12; t += 0.1e-12)
            EXPECT_NEAR(peer::Interpolate(*time, *y, t), peer::Interpolate(peerTime, z, t), 1e-5)
                << node << " at " << t;
    }
}

}  // namespace
