// The vertical power MOSFET against the reference simulator's own vertical MOSFET, on a buck
// converter's switching transient, with the parameters where the two models' equations are
// the same: the square law with its smooth subthreshold (ksubthres given), series
// resistances, the constant gate-source and the bias-dependent gate-drain capacitance, and
// the body diode with its depletion charge behind rb.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace e2e {
namespace {

const char* const kBuck =
    "* buck converter\n"
    "vin in 0 24\n"
    "vgs gs sw pulse(0 10 1u 20n 20n 2u 5u)\n"
    "rg gs g 2\n"
    "m1 in g sw pw\n"
    "d1 0 sw dfw\n"
    "l1 sw out 22u\n"
    "c1 out 0 47u\n"
    "rl out 0 5\n"
    ".model dfw d is=1e-12 n=1.5 rs=0.01 cjo=300p\n"
    ".model pw vdmos vto=3 kp=10 ksubthres=0.1 rd=0.01 rs=0.005 cgdmin=50p cgdmax=1n a=1 "
    "cgs=1n is=1e-12 n=1.2 cjo=500p rb=0.01\n"
    ".options plotwinsize=0\n"
    ".tran 10n 60u 0 10n\n"
    ".end\n";

struct sWave {
    std::vector<double> t, v;
};

sWave Ours(RawFile& raw, const char* node) {
    auto t = raw.Scale();
    auto v = raw.Real(node);
    EXPECT_TRUE(t && v) << node << ": " << raw.Error();
    return t && v ? sWave{*t, *v} : sWave{};
}

sWave Theirs(const peer::PeerPlot& plot, const char* node) {
    const int col = plot.Find(node);
    EXPECT_GE(col, 0) << node;
    return col >= 0 ? sWave{plot.Real(0), plot.Real(col)} : sWave{};
}

// The times the waveform crosses `level`, by linear interpolation between its points.
std::vector<double> Crossings(const sWave& w, double level) {
    std::vector<double> out;
    for (size_t k = 1; k < w.t.size(); k++) {
        const double a = w.v[k - 1] - level, b = w.v[k] - level;
        if ((a < 0.0) != (b < 0.0) && w.t[k] > w.t[k - 1])
            out.push_back(w.t[k - 1] + (w.t[k] - w.t[k - 1]) * a / (a - b));
    }
    return out;
}

double Distance(const std::vector<double>& times, double t) {
    double d = 1e300;
    for (double x : times) d = std::min(d, std::fabs(x - t));
    return d;
}

// 24 V to 10 V at 200 kHz (duty 0.4) into 5 ohm through 22 uH and 47 uF: ten switching
// periods from start-up, the diode catching the inductor current at every turn-off. Both
// programs solve the same device equations; what differs is where each one's truncation
// control puts its points. So the smooth output is compared point by point (measured within
// 5.5 mV of about 9 V, tolerance 20 mV: the ripple's curvature between the peer's 10 ns
// points), the switching node's edges by the times they cross half the input (measured
// within 1 ns, tolerance 3 ns of the 20 ns gate edges), and its on and off levels (channel
// and series-resistance drop, diode drop) at the peer's points 300 ns or more away from the
// edges: there the peer's trapezoidal integration rings from point to point by about
// +-16 mV around the diode voltage that ours settles to (measured within 31 mV, tolerance
// 50 mV).
TEST(VdmosPeer, BuckConverterSwitchingTransient) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunBoth(dir, "buck", kBuck, &ours, &theirs));

    const sWave out = Ours(ours, "V(out)"), outPeer = Theirs(theirs.front(), "V(out)");
    ASSERT_GT(out.t.size(), 1000u);
    double worstOut = 0.0, atOut = 0.0;
    for (size_t k = 0; k < out.t.size(); k++) {
        const double d = std::fabs(out.v[k] - peer::Interpolate(outPeer.t, outPeer.v, out.t[k]));
        if (d > worstOut) worstOut = d, atOut = out.t[k];
    }
    EXPECT_LT(worstOut, 0.02) << "V(out) at " << atOut;
    EXPECT_GT(out.v.back(), 5.0);

    const sWave sw = Ours(ours, "V(sw)"), swPeer = Theirs(theirs.front(), "V(sw)");
    const std::vector<double> edges = Crossings(sw, 12.0), edgesPeer = Crossings(swPeer, 12.0);
    ASSERT_EQ(edgesPeer.size(), edges.size());
    EXPECT_GE(edges.size(), 20u);
    double worstEdge = 0.0;
    for (size_t k = 0; k < edges.size(); k++)
        worstEdge = std::max(worstEdge, std::fabs(edges[k] - edgesPeer[k]));
    EXPECT_LT(worstEdge, 3e-9);

    double worstLevel = 0.0, atLevel = 0.0;
    for (size_t k = 0; k < swPeer.t.size(); k++) {
        if (swPeer.t[k] < 1e-6 || Distance(edgesPeer, swPeer.t[k]) < 300e-9) continue;
        const double d = std::fabs(swPeer.v[k] - peer::Interpolate(sw.t, sw.v, swPeer.t[k]));
        if (d > worstLevel) worstLevel = d, atLevel = swPeer.t[k];
    }
    EXPECT_LT(worstLevel, 0.05) << "V(sw) at " << atLevel;
}

}  // namespace
}  // namespace e2e
