// The table of random coupled lines through both builds, held to their exact DC and their
// converged ladders (the bounds and why they are what they are: tests/cplref/lib/check.h).
// scripts/cpl_table.sh runs the same table for any seed, and the reported line decks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "check.h"
#include "testpaths.h"

namespace cplref {
namespace {

namespace fs = std::filesystem;

// Every line in both builds: each check held against a reference that holds (a ladder that
// did not converge has the exact line stand for it), its figure and the end it was worst at
// named.
void ExpectEveryLineHolds(const std::vector<Line>& lines) {
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    const std::vector<LineResult> results = RunTable(lines, 3, TableJobs(), work.path);
    std::fputs(Report(results, 3).c_str(), stdout);
    for (const LineResult& r : results)
        for (int b = 0; b < 2; b++) {
            SCOPED_TRACE(r.name + (b ? ", extended" : ", double"));
            const BuildResult& x = r.build[b];
            const Verdict v = Judge(r, b);
            EXPECT_TRUE(v.reference)
                << r.error << " ladder change " << r.ladderChange << " settled " << r.settled;
            EXPECT_TRUE(v.exit) << x.message;
            EXPECT_TRUE(v.op) << x.op << " " << x.opAt;
            EXPECT_TRUE(v.peak) << x.peak << " " << x.peakAt;
            EXPECT_TRUE(v.late) << x.late << " " << x.lateAt;
            EXPECT_TRUE(v.ladder) << x.ladder << " " << x.ladderAt;
            EXPECT_TRUE(v.front) << x.front;
        }
}

// The lines are dealt to a few shares, each a test of its own, so that the shares go side by
// side with the rest of the suite; the decks, whose exact references take the longest, to
// more.
constexpr int kTableShares = 4, kDeckShares = 8;

template <typename T>
std::vector<T> Share(const std::vector<T>& all, int share, int shares) {
    std::vector<T> part;
    for (size_t i = size_t(share); i < all.size(); i += size_t(shares)) part.push_back(all[i]);
    return part;
}

class CplTable : public ::testing::TestWithParam<int> {};
class CplDecks : public ::testing::TestWithParam<int> {};

TEST_P(CplTable, RandomLinesHoldTheirExactDcAndLadderInBothBuilds) {
    // 64 lines of seed 20270101: 1 to 8 conductors, 1 cm to 20 m, R diagonal and full, G nil,
    // diagonal and full (singular ones among them), couplings up to 0.6, mode speeds up to 3
    // to 1, ends of 1 ohm to 1 Mohm, steps and pulses on one or more conductors; 19 of them
    // held against their ladder point by point. Measured in both builds: the operating point
    // within 7.7e-10 of the drive, the late level within 8.1e-10, no end more than 9.7e-3 of
    // its swing beyond its ladder's peak, the ladder rows within 8.0e-3 of the swing and their
    // first fronts within 2.6e-3 of the fastest delay. The element once grew without bound on
    // some of these lines, stopped with "Time step too small" on one, settled 4.8e-3 of the
    // drive off its DC and left its ladder by up to 1.85 times the swing.
    std::vector<Line> lines;
    int ladders = 0;
    for (int i = 0; i < kTableCount; i++) {
        lines.push_back(Draw(kTableSeed, i));
        ladders += lines.back().ladder;
    }
    ASSERT_GE(ladders, 16);
    ExpectEveryLineHolds(Share(lines, GetParam(), kTableShares));
}

// The reported coupled-line decks (tests/fixtures/cpl) through both builds, held to their
// exact DC and, where their first line names a ladder, to it point by point. Their sources'
// straight ramps are corners that a ladder converges on only as N^(-2/3): four of them
// (cpl-grows-3-conductors-g0, cpl-refused-long-high-loss-8-conductors,
// cpl-shunt-loss-3-conductors, cpl-slow-tail-shunt-4-conductors) have ladders that change by
// 1.8-5.3 % of the swing in their last doubling, and are held to the exact line in their
// place (within 7.5e-4 of the swing point by point, 1.9e-4 beyond the peaks).
TEST_P(CplDecks, ReportedLineDecksHoldTheirExactDcAndLadderInBothBuilds) {
    std::vector<Line> lines;
    for (const auto& f : fs::directory_iterator(fs::path(testpaths::Fixtures()) / "cpl"))
        if (f.path().extension() == ".cir") lines.push_back(ReadDeckFile(f.path().string()));
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
    ASSERT_GE(lines.size(), 18u);
    ExpectEveryLineHolds(Share(lines, GetParam(), kDeckShares));
}

// The fixtures named through both builds, each held to its exact line within the bound
// `tight` gives it (the tight rows' where `tightRows` says they have tmax a fiftieth of the edge).
void ExpectFixturesHoldTheirExactLine(std::initializer_list<const char*> names, const Bounds& tight,
                                      bool tightRows) {
    std::vector<Line> lines;
    for (const char* name : names)
        lines.push_back(ReadDeckFile((fs::path(testpaths::Fixtures()) / "cpl" / name).string()));
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    const std::vector<LineResult> results = RunTable(lines, 3, TableJobs(), work.path);
    std::fputs(Report(results, 3).c_str(), stdout);
    for (const LineResult& r : results)
        for (int b = 0; b < 2; b++) {
            SCOPED_TRACE(r.name + (b ? ", extended" : ", double"));
            const BuildResult& x = r.build[b];
            EXPECT_TRUE(r.exact);
            EXPECT_EQ(r.tight, tightRows);
            EXPECT_TRUE(Judge(r, b, tight).ladder) << x.ladder << " " << x.ladderAt;
        }
}

// The same two coupled conductors at 100 m, 1 km and 1e6 m, driven by 0.5 ns edges over
// 40 ns: no wave returns from the far end within the run, so the exact answer at both near
// ends is the same for the three, and each is held to it within 3.5e-3 of the swing (the
// sections near the ports once left all three 0.56 % off it, and the frequency check of the
// line's own delays alone 5.4 %).
TEST(CplLongLines, VeryLongLinesNearEndsHoldTheExactLinesEarlyResponse) {
    Bounds tight;
    tight.ladder = 3.5e-3;
    ExpectFixturesHoldTheirExactLine({"cpl-very-long-line-near-end-early.cir", "cpl-very-long-line-1km-companion.cir",
                                      "cpl-very-long-line-100m-companion.cir"},
                                     tight, false);
}

// A 1 m lossy line driven by an edge of a hundredth of its delay, with tmax a fiftieth of the
// rise: the edge carries frequencies ten times above those of the line's own delay, and the
// sections near the ports are refined until the near end's response to it holds the exact
// line's within 2e-3 of the edge's swing, so that both builds stay within 2e-3 of the exact
// line at every end (1.2e-3 is measured; the sections checked only against the line's own
// delay left the run 3.1e-3 off, the staircase of their lumped losses steps under the edge).
TEST(CplFastEdges, AShortLinesNearEndHoldsTheExactLineUnderAnEdgeFarFasterThanItsDelay) {
    Bounds tight;
    tight.tight = 2e-3;
    ExpectFixturesHoldTheirExactLine({"cpl-fast-edge-short-lossy-line-1-conductor.cir"}, tight, true);
}

INSTANTIATE_TEST_SUITE_P(Share, CplTable, ::testing::Range(0, kTableShares));
INSTANTIATE_TEST_SUITE_P(Share, CplDecks, ::testing::Range(0, kDeckShares));

}  // namespace
}  // namespace cplref
