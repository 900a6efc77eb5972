// The ladder reference's state space against the same ladder written as a netlist of
// discrete parts (coupled inductors, the mutual resistances as current-controlled voltage
// sources, the Maxwell capacitances and conductances as parts between the nodes) and run by
// ngspice: the assembly of every matrix, sign and termination is checked by a program that
// shares none of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "../../e2e/peer_ngspice.h"
#include "line.h"
#include "reference.h"

namespace cplref {
namespace {

std::string Num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The ladder of `sections` pi sections as a netlist, with the line's terminations and sources.
std::string LadderNetlist(const Line& k, int sections, double step, double stop) {
    const int n = k.n;
    const double d = k.length / sections;
    const Matrix<double> r = k.ModelR();
    std::string net = "* ladder of " + std::to_string(sections) + " sections\n";
    auto node = [&](int at, int i) {
        if (at == 0) return "n" + std::to_string(i + 1);
        if (at == sections) return "f" + std::to_string(i + 1);
        return "a" + std::to_string(at) + "_" + std::to_string(i + 1);
    };
    // The terminations as the line's decks have them.
    const std::string deck = Deck(k, false);
    for (size_t at = 0; at < deck.size();) {
        const size_t end = deck.find('\n', at);
        const std::string line = deck.substr(at, end - at);
        at = end + 1;
        if (line[0] == 'V' || line[0] == 'R') net += line + "\n";
    }
    for (int at = 0; at <= sections; at++) {
        const double w = at == 0 || at == sections ? 0.5 * d : d;
        for (int i = 0; i < n; i++) {
            double cg = 0.0, gg = 0.0;
            for (int j = 0; j < n; j++) cg += k.C(i, j), gg += k.G(i, j);
            const std::string a = node(at, i), tag = std::to_string(at) + "_" + std::to_string(i + 1);
            net += "C" + tag + " " + a + " 0 " + Num(w * cg) + "\n";
            if (gg != 0.0) net += "G" + tag + " " + a + " 0 " + a + " 0 " + Num(w * gg) + "\n";
            for (int j = i + 1; j < n; j++) {
                const std::string b = node(at, j), pair = tag + "_" + std::to_string(j + 1);
                net += "C" + pair + " " + a + " " + b + " " + Num(-w * k.C(i, j)) + "\n";
                if (k.G(i, j) != 0.0)
                    net += "G" + pair + " " + a + " " + b + " " + a + " " + b + " " + Num(-w * k.G(i, j)) + "\n";
            }
        }
    }
    for (int br = 1; br <= sections; br++)
        for (int i = 0; i < n; i++) {
            const std::string tag = std::to_string(br) + "_" + std::to_string(i + 1);
            net += "Vs" + tag + " " + node(br - 1, i) + " m" + tag + " 0\n";
            net += "L" + tag + " m" + tag + " p" + tag + " " + Num(k.L(i, i) * d) + "\n";
            std::string from = "p" + tag;
            for (int j = 0; j < n; j++) {
                const std::string to = j == n - 1 ? node(br, i) : "q" + tag + "_" + std::to_string(j);
                if (j == i)
                    net += "R" + tag + " " + from + " " + to + " " + Num(r(i, i) * d) + "\n";
                else
                    net += "H" + tag + "_" + std::to_string(j + 1) + " " + from + " " + to + " Vs" +
                           std::to_string(br) + "_" + std::to_string(j + 1) + " " + Num(r(i, j) * d) + "\n";
                from = to;
            }
            for (int j = i + 1; j < n; j++)
                net += "K" + tag + "_" + std::to_string(j + 1) + " L" + tag + " L" + std::to_string(br) +
                       "_" + std::to_string(j + 1) + " " + Num(k.L(i, j) / std::sqrt(k.L(i, i) * k.L(j, j))) + "\n";
        }
    net += ".options reltol=1e-7 abstol=1e-15 vntol=1e-12 chgtol=1e-22\n";
    net += ".tran " + Num(step) + " " + Num(stop) + " 0 " + Num(step) + "\n.end\n";
    return net;
}

TEST(CplReferencePeer, LadderStateSpaceIsTheNetlistLadderThatNgspiceRuns) {
    // A line of the table with three conductors, full R (mutual resistances through
    // controlled sources) and full G, in 8 sections: ngspice's trapezoidal steps of a 200th of
    // the fastest delay against the exact solution of the same ladder. Agreement within 1e-6
    // of the swing: the integration error of ngspice's steps on the ladder's fastest modes
    // (measured 9.4e-8); a sign or a factor of a section's part would be percents.
    const std::string ngspice = peer::NgspicePath();
    if (ngspice.empty()) GTEST_SKIP() << "ngspice is not installed";
    const Line k = Draw(kTableSeed, 26);
    ASSERT_EQ(k.n, 3);
    ASSERT_NE(k.R(0, 1), 0.0);
    ASSERT_NE(k.G(0, 1), 0.0);
    const double horizon = OpTime(k) + 12.0 * k.Delays().second;
    const LadderWave w = SolveLadder(k, 8, horizon);
    char pattern[] = "/tmp/cplpeerXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "ladder.cir") << LadderNetlist(k, 8, k.Delays().first / 200.0, horizon);
    ASSERT_EQ(0, peer::RunIn(dir, {ngspice, "-b", "-r", "ladder.raw", "ladder.cir"}, "ladder.log", true))
        << std::ifstream(dir / "ladder.log").rdbuf();
    std::vector<peer::PeerPlot> plots;
    std::string error;
    ASSERT_TRUE(peer::ReadPeerRaw(dir / "ladder.raw", &plots, &error)) << error;
    ASSERT_FALSE(plots.empty());
    const peer::PeerPlot& tran = plots.back();
    const std::vector<double> t = tran.Real(0);
    double worst = 0.0, moved = 0.0;
    for (int e = 0; e < 2 * k.n; e++) {
        const std::string name = std::string(e < k.n ? "v(n" : "v(f") + std::to_string(e % k.n + 1) + ")";
        const int col = tran.Find(name);
        ASSERT_GE(col, 0) << name;
        const std::vector<double> y = tran.Real(col);
        for (size_t p = 0; p < t.size(); p++) {
            worst = std::max(worst, std::fabs(y[p] - w.At(e, t[p])));
            moved = std::max(moved, std::fabs(y[p] - y[0]));
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("worst %g of the swing\n", worst / k.Swing());
    EXPECT_LT(worst, 1e-6 * k.Swing());
    EXPECT_GT(moved, 0.05 * k.Swing());
}

}  // namespace
}  // namespace cplref
