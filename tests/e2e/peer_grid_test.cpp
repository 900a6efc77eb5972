// The operating point of a resistor grid large enough that the direct Newton iteration gives
// way to Gmin stepping (each step with its own ordering), against Debian's ngspice: a linear
// circuit, so the two solutions agree to rounding. Skips when ngspice is not installed.
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

std::string GridNode(int r, int c) { return "g" + std::to_string(r) + "_" + std::to_string(c); }

// The grid of the whole-run benchmark: n x n nodes, resistors of about 1 kOhm between
// neighbours, 1 V at one corner and 500 Ohm to ground at the other.
std::string Grid(int n, const std::string& options) {
    std::string t = "* resistor grid\nV1 " + GridNode(0, 0) + " 0 1\n";
    int k = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (c + 1 < n) {
                ++k;
                t += "R" + std::to_string(k) + " " + GridNode(r, c) + " " + GridNode(r, c + 1) +
                     " " + std::to_string(1000 + (7 * k) % 97) + "\n";
            }
            if (r + 1 < n) {
                ++k;
                t += "R" + std::to_string(k) + " " + GridNode(r, c) + " " + GridNode(r + 1, c) +
                     " " + std::to_string(1000 + (11 * k) % 89) + "\n";
            }
        }
    t += "Rload " + GridNode(n - 1, n - 1) + " 0 500\n";
    return t + options + ".op\n.end\n";
}

TEST(PeerGrid, OperatingPointAgreesToRounding) {
    const std::string ng = peer::NgspicePath();
    if (ng.empty()) GTEST_SKIP() << "ngspice is not installed";
    const int n = 30;
    TempDir dir;
    // Double columns in our file, so that the comparison is not limited by float.
    std::ofstream(dir.path() / "grid.cir") << Grid(n, ".options numdgt=15\n");
    std::ofstream(dir.path() / "peer.cir") << Grid(n, "");
    ASSERT_EQ(peer::RunIn(dir.path(), {testpaths::Exe(), "-b", "grid.cir"}, "grid.out"), 0)
        << ReadFile(dir.path() / "grid.log");
    ASSERT_EQ(peer::RunIn(dir.path(), {ng, "-b", "-r", "peer.raw", "peer.cir"}, "peer.log", true),
              0)
        << ReadFile(dir.path() / "peer.log");
    RawFile ours;
    ASSERT_TRUE(ours.Open((dir.path() / "grid.raw").string())) << ours.Error();
    std::vector<peer::PeerPlot> theirs;
    std::string error;
    ASSERT_TRUE(peer::ReadPeerRaw(dir.path() / "peer.raw", &theirs, &error)) << error;
    ASSERT_FALSE(theirs.empty());
    const peer::PeerPlot& op = theirs.front();

    double worst = 0.0;
    int compared = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const std::string v = "V(" + GridNode(r, c) + ")";
            const std::optional<std::vector<double>> mine = ours.Real(v);
            const int at = op.Find(v);
            ASSERT_TRUE(mine && mine->size() == 1) << v;
            ASSERT_GE(at, 0) << v;
            const double a = (*mine)[0], b = op.columns[size_t(at)][0].real();
            worst = std::max(worst, std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)));
            ++compared;
        }
    EXPECT_EQ(compared, n * n);
    EXPECT_LE(worst, 1e-9) << "largest relative difference of a node voltage";
}

}  // namespace
