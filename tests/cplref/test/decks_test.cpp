// The reported coupled-line decks (tests/fixtures/cpl) through both builds, held to their
// exact DC and, where their first line names a ladder, to it point by point. Their sources'
// straight ramps are corners that a ladder converges on only as N^(-2/3): where the ladder
// did not converge within 1 % of the swing, the deck's peak, ladder and front are not judged
// (the row shows why), its exit, operating point and late level are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "check.h"
#include "testpaths.h"

namespace cplref {
namespace {

namespace fs = std::filesystem;

TEST(CplDecks, ReportedLineDecksHoldTheirExactDcAndLadderInBothBuilds) {
    std::vector<Line> lines;
    for (const auto& f : fs::directory_iterator(fs::path(testpaths::Fixtures()) / "cpl"))
        if (f.path().extension() == ".cir") lines.push_back(ReadDeckFile(f.path().string()));
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
    ASSERT_GE(lines.size(), 14u);
    char pattern[] = "/tmp/cpldecksXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const int jobs = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
    const std::vector<LineResult> results = RunTable(lines, 3, jobs, pattern);
    fs::remove_all(pattern);
    std::fputs(Report(results, 3).c_str(), stdout);
    for (const LineResult& r : results)
        for (int b = 0; b < 2; b++) {
            SCOPED_TRACE(r.name + (b ? ", extended" : ", double"));
            const BuildResult& x = r.build[b];
            const Verdict v = Judge(r, b);
            EXPECT_TRUE(r.error.empty()) << r.error;
            EXPECT_TRUE(v.exit) << x.message;
            EXPECT_TRUE(v.op) << x.op << " " << x.opAt;
            EXPECT_TRUE(v.peak) << x.peak << " " << x.peakAt;
            EXPECT_TRUE(v.late) << x.late << " " << x.lateAt;
            EXPECT_TRUE(v.ladder) << x.ladder << " " << x.ladderAt;
            EXPECT_TRUE(v.front) << x.front;
        }
}

}  // namespace
}  // namespace cplref
