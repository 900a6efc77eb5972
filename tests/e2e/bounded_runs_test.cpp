// Decks that once ran on without bound, for what a person would call nothing: each ends with
// its result or its message, and what it writes (points, log) stays bounded.
#include "deck_run.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunBounded;
using e2e::TempDir;

namespace {

const fs::path kBounded = fs::path(CORVENA_FIXTURES) / "bounded";

// Each run takes well under 10 s in the release build; a run that hangs ends at this bound
// (and fails), also under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kBound{120};

// The "No. Points:" of a raw file's header, or -1.
long RawPoints(const fs::path& raw) {
    const std::string text = ReadFile(raw).substr(0, 4096);
    const size_t at = text.find("No. Points:");
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + 11, nullptr, 10);
}

// Transients whose accepted steps stay far below any progress end with the message of a step
// that is too small, after a bounded number of points (the 10,000 tiny points in a row that
// the loop allows, and what came before them), with the plot closed and readable.
// A bipolar transistor whose collector is connected to nothing else, with tr = 10 s: its
// base-collector charge (0.14 F of diffusion capacitance) holds base and collector together,
// and the transient runs to its end with the points of an ordinary one (1,823 today; it
// once crawled at 2e-16 s from 10 ns on, as the base-collector voltage was held at its last
// value while the base-emitter voltage still moved). ngspice ends at V(4) = 0.748364 V and
// V(5) = -0.375 mV; the steps differ, and the base drifts by a few microvolts a nanosecond,
// hence 0.1 mV and 0.05 mV.
TEST(BoundedRuns, AnOpenCollectorRunsToTheEnd) {
    e2e::DeckRun run("oc", ReadFile(kBounded / "tran_open_collector.cir"));
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 2000);
    ASSERT_TRUE(run.opened);
    const long points = long(e2e::Column(run.raw, "time").size());
    EXPECT_GT(points, 100);
    EXPECT_LE(points, 3000);
    const auto base = e2e::Column(run.raw, "V(4)");
    const auto collector = e2e::Column(run.raw, "V(5)");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(collector.empty());
    EXPECT_NEAR(base.back(), 0.748364, 1e-4);
    EXPECT_NEAR(collector.back(), -0.375e-3, 0.05e-3);
}

TEST(BoundedRuns, CrawlingTransientsEndWithTimeStepTooSmall) {
    struct Case {
        const char* file;
        long mostPoints;
    };
    const Case cases[] = {
        // The crawl starts at the first step.
        {"tran_huge_kp.cir", 10100},
        // Steps shrink through recoveries until the cuts end it; 122,636 points today.
        {"tran_negative_cgso.cir", 130000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::copy_file(kBounded / c.file, dir.path() / c.file);
        EXPECT_EQ(RunBounded(dir.path(), c.file, kBound), 255) << c.file;
        const std::string base = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
        const std::string log = ReadFile(dir.path() / (base + ".log"));
        EXPECT_NE(log.find("Fatal Error: Analysis:  Time step too small; time = "),
                  std::string::npos)
            << c.file << "\n" << log.substr(0, 2000);
        const long points = RawPoints(dir.path() / (base + ".raw"));
        EXPECT_GT(points, 1000) << c.file;
        EXPECT_LE(points, c.mostPoints) << c.file;
    }
}

// A model warning that comes at every evaluation (52,314 times in this operating point, 5.7 MB
// of log) is logged 20 times, then counted once at the end of the run.
TEST(BoundedRuns, RepeatedModelWarningIsCountedNotLogged) {
    TempDir dir;
    const char* file = "hisimhv_warning_flood.cir";
    fs::copy_file(kBounded / file, dir.path() / file);
    EXPECT_EQ(RunBounded(dir.path(), file, kBound), 255);
    const std::string log = ReadFile(dir.path() / "hisimhv_warning_flood.log");
    size_t logged = 0;
    for (size_t at = log.find("*** warning(HiSIM): Went Over Iteration Maximum (");
         at != std::string::npos;
         at = log.find("*** warning(HiSIM): Went Over Iteration Maximum (", at + 1))
        logged++;
    EXPECT_EQ(logged, 20u);
    const std::string counted = "*** warning(HiSIM): Went Over Iteration Maximum: repeated ";
    const size_t at = log.find(counted);
    ASSERT_NE(at, std::string::npos) << log.substr(0, 3000);
    EXPECT_GT(std::strtol(log.c_str() + at + counted.size(), nullptr, 10), 1000);
    EXPECT_NE(log.find("Fatal Error: "), std::string::npos);
    EXPECT_LT(log.size(), 16384u);
}

}  // namespace
