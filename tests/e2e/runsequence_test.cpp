// A netlist through the simulator in batch mode: the parse-only listing, and a normal run
// that reads, expands and parses the deck before it reaches the analyses.
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using e2e::LastLine;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "e2e";

TEST(RunSequence, ParseOnlyWritesTheExpandedDeckAndEnd) {
    struct Case {
        const char* fixture;
        const char* listing;
    };
    const Case cases[] = {
        {"divider.cir",
         "* A resistive divider: out is half of in\n"
         "v1 in 0 10\n"
         "r1 in out 1k\n"
         "r2 out 0 1k\n"
         ".op\n"
         ".end\n"},
        // Output and post-processing cards leave the deck, comments and blank lines go, the
        // options are listed last.
        {"control.cir",
         "* Output requests and options around a small RC\n"
         "v1 in 0 pulse(0 1 0 1n 1n 5u 10u)\n"
         "r1 in out 1k\n"
         "c1 out 0 1n\n"
         ".tran 1u 20u\n"
         ".options reltol=1e-4 abstol=1e-12\n"
         ".end\n"},
        // Only the first step is written: the first value of the sorted list wins over the
        // .param card.
        {"stepped.cir",
         "* A stepped divider\n"
         "v1 in 0 10\n"
         "r1 in out 9000 tc1=0\n"
         "r2 out 0 1k\n"
         ".op\n"
         ".end\n"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        fs::copy_file(kFixtures / c.fixture, tmp.path() / c.fixture);
        e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", c.fixture, "-ParseOnly", "out.sp"});
        EXPECT_EQ(r.status, 0) << c.fixture << ": " << ReadFile(tmp.path() / "out.sp");
        EXPECT_EQ(ReadFile(tmp.path() / "out.sp"), c.listing) << c.fixture;
    }
}

TEST(RunSequence, ParseOnlyOfADeckWithoutCircuitHoldsTheFatalLineOnly) {
    TempDir tmp;
    { std::ofstream(tmp.path() / "t.cir") << "* only a title\n"; }
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", "t.cir", "-ParseOnly", "t.sp"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadFile(tmp.path() / "t.sp"), "Fatal Error: No circuit found in source\n");
}

TEST(RunSequence, ANormalRunParsesTheCircuitBeforeTheAnalysis) {
    for (const char* fixture : {"divider.cir", "control.cir"}) {
        TempDir tmp;
        fs::copy_file(kFixtures / fixture, tmp.path() / fixture);
        e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", fixture});
        std::string stem = fs::path(fixture).stem().string();
        std::string log = ReadFile(tmp.path() / (stem + ".log"));
        std::string title;
        std::getline(std::ifstream(kFixtures / fixture), title);
        EXPECT_EQ(log.rfind("Circuit: " + title + "\n\n", 0), 0u) << log;
        EXPECT_EQ(log.find("Error on line"), std::string::npos) << log;
        if (r.status != 0) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(LastLine(log).rfind("Fatal Error: ", 0), 0u) << log;
            EXPECT_FALSE(fs::exists(tmp.path() / (stem + ".raw")))
                << "a raw file without data is removed";
        }
    }
}

}  // namespace
