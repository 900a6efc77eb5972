// Whole runs whose clears, memo comparisons and records leave out the fill-in runs that hold
// zero give the raw files and logs of runs over every element, and every pass that leaves runs
// out finds them zero: operating points by Gmin stepping on a grid, alone, with .nodeset rows
// (whose look-ups reach fill-ins) and before a transient; noise (which asks for elements after
// its ordering); and a pole-zero analysis (which zeroes and adds columns).
#include "../sparse/sparse_fixture.h"

#include "spice/precision.h"

#include "spice/shared/run/runflags.h"
#include "spice/sparse/spdefs.h"
#include "spice/spice/spiceentry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

using namespace SPICE_NS;

struct RunOutput {
    int status = -100;
    std::string log, raw;
};

// Runs `deck` in a fresh folder: its status, its log without the lines of times and dates
// (and of the matrix compilers, whose forms the timings choose),
// and its raw file without its date.
RunOutput RunDeck(const std::string& deck) {
    namespace fs = std::filesystem;
    const fs::path saved = fs::current_path();
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zerofillXXXXXX";
    RunOutput out;
    if (!mkdtemp(dir.data())) return out;
    const std::string cir = dir + "/d.cir", raw = dir + "/d.raw";
    std::ofstream(cir, std::ios::binary) << deck;
    FILE* log = std::tmpfile();
    LogFilePtr = log;
    const char* argv[] = {nullptr, "-r", raw.c_str(), cir.c_str()};
    out.status = SPICE_NS::SpiceMain(4, argv);
    LogFilePtr = nullptr;
    fs::current_path(saved);
    std::rewind(log);
    std::string line;
    for (int c; (c = std::fgetc(log)) != EOF;) {
        line += char(c);
        if (c != '\n') continue;
        if (line.find("time") == std::string::npos && line.find("Date") == std::string::npos &&
            line.find("Matrix Compiler") == std::string::npos)
            out.log += line;
        line.clear();
    }
    out.log += line;
    std::fclose(log);
    std::ifstream in(raw, std::ios::binary);
    out.raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.raw = std::regex_replace(out.raw, std::regex("Date: [^\n]*\n"), "Date:\n");
    fs::remove_all(dir);
    return out;
}

TEST(ZeroFillins, WholeRunsLeavingZeroFillinsOutGiveTheSameFiles) {
    struct Case {
        const char* name;
        std::string deck;
        bool leavesOut;  // some pass leaves runs out
    };
    const Case cases[] = {
        {"operating point", sparsetest::GridNetlist(30, ".op\n"), true},
        // The node sets' rows are found by look-ups, which reach fill-ins: nothing is left out.
        {"with node sets", sparsetest::GridNetlist(30, ".nodeset v(g3_4)=0.5 v(g20_20)=0.2\n.op\n"), false},
        {"noise", sparsetest::GridNetlist(30, ".noise v(g29_29) V1 dec 3 1 1k\n"), false},
        {"then a transient", sparsetest::GridNetlist(30, "C1 g29_29 0 1n\n.op\n.tran 1u 20u\n"), true},
        {"then poles and zeros", sparsetest::GridNetlist(12, "C1 g11_11 0 1n\nC2 g5_5 0 2n\n.op\n.pz g0_0 0 g11_11 0 vol pz\n"), false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const uint64_t faults = spcSkippedRunFaults, passes = spcPassesLeavingRunsOut;
        RunOutput leaving, every;
        {
            sparsetest::SkipZeroFillins on(true);
            leaving = RunDeck(tc.deck);
        }
        const uint64_t passesLeavingOut = spcPassesLeavingRunsOut - passes;
        {
            sparsetest::SkipZeroFillins off(false);
            every = RunDeck(tc.deck);
        }
        EXPECT_EQ(leaving.status, 0) << leaving.log;
        EXPECT_EQ(leaving.status, every.status);
        EXPECT_FALSE(leaving.raw.empty());
        EXPECT_TRUE(leaving.raw == every.raw);
        EXPECT_EQ(leaving.log, every.log);
        EXPECT_EQ(spcSkippedRunFaults - faults, 0u);
        EXPECT_EQ(spcPassesLeavingRunsOut - passes, passesLeavingOut);
        if (tc.leavesOut) {
            EXPECT_GT(passesLeavingOut, 0u);
        }
    }
}

}  // namespace
