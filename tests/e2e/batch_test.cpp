// Batch mode of the corvena program: where the log goes, the exit status, and the messages
// when the output files cannot be created.
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2e::LastLine;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "e2e";

TEST(Batch, AMissingNetlistEndsWithTheFatalErrorInItsLog) {
    // The flag in either case and wherever it stands.
    const std::vector<std::vector<std::string>> forms = {
        {"-b", "dir/missing.cir"},
        {"-B", "dir/missing.cir"},
        {"-soi", "-b", "dir/missing.cir"},
    };
    for (const auto& args : forms) {
        TempDir tmp;
        fs::create_directories(tmp.path() / "dir");
        e2e::ProgramResult r = RunProgram(tmp.path(), args);
        EXPECT_EQ(r.status, 255) << args[0];
        std::string log = ReadFile(tmp.path() / "dir" / "missing.log");
        EXPECT_EQ(LastLine(log), "Fatal Error: SPICE could not open file dir/missing.cir")
            << args[0];
        EXPECT_FALSE(fs::exists(tmp.path() / "dir" / "missing.raw"));
    }
}

TEST(Batch, ANetlistInAnotherFolderIsOpenedThere) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "sub");
    fs::copy_file(kFixtures / "divider.cir", tmp.path() / "sub" / "divider.cir");
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", "sub/divider.cir"});
    std::string log = ReadFile(tmp.path() / "sub" / "divider.log");
    EXPECT_EQ(log.find("could not open"), std::string::npos) << log;
    if (r.status != 0) { EXPECT_EQ(LastLine(log).rfind("Fatal Error: ", 0), 0u) << log; }
}

TEST(Batch, LogAndRawAreNamedAfterTheNetlistsFileName) {
    struct Case {
        std::string netlist;  // the file is created empty
        std::string log;
    };
    const Case cases[] = {
        {"d/x.y.cir", "d/x.y.log"},
        {"a.b/netlist", "a.b/netlist.log"},  // a '.' in a folder name is not an extension
        {"plain", "plain.log"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        fs::create_directories((tmp.path() / c.netlist).parent_path());
        { std::ofstream(tmp.path() / c.netlist); }
        e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", c.netlist});
        EXPECT_EQ(r.status, 255) << c.netlist;
        EXPECT_EQ(LastLine(ReadFile(tmp.path() / c.log)),
                  "Fatal Error: Empty netlist file: \"" + c.netlist + "\"")
            << c.netlist;
    }
}

// A netlist without an extension in a folder with a '.' in its name: the raw file and the log
// are named after the file, beside it (cut at the folder's '.' they would land beside the
// folder as d.raw and d.log).
TEST(Batch, AFolderWithADotKeepsTheOutputBesideTheNetlist) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "d.x");
    fs::copy_file(kFixtures / "divider.cir", tmp.path() / "d.x" / "netlist");
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", "d.x/netlist"});
    EXPECT_EQ(r.status, 0) << ReadFile(tmp.path() / "d.x" / "netlist.log");
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "d.x" / "netlist.raw"));
    EXPECT_NE(ReadFile(tmp.path() / "d.x" / "netlist.log").find("Total elapsed time"),
              std::string::npos);
    for (const char* beside : {"d.raw", "d.log", "d.x.raw", "d.x.log"})
        EXPECT_FALSE(fs::exists(tmp.path() / beside)) << beside;
    // The same from inside the folder, and with the folder named absolutely.
    e2e::ProgramResult inside = RunProgram(tmp.path() / "d.x", {"-b", "netlist"});
    EXPECT_EQ(inside.status, 0);
    const std::string absolute = (tmp.path() / "d.x" / "netlist").string();
    fs::remove(tmp.path() / "d.x" / "netlist.raw");
    e2e::ProgramResult whole = RunProgram(tmp.path(), {"-b", absolute});
    EXPECT_EQ(whole.status, 0);
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "d.x" / "netlist.raw"));
}

TEST(Batch, OutputThatCannotBeCreated) {
    TempDir tmp;
    fs::copy_file(kFixtures / "divider.cir", tmp.path() / "divider.cir");
    e2e::ProgramResult r = RunProgram(tmp.path(), {"-b", "nodir/divider.cir"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.stderrText, "Could not create .log file: nodir/divider.log\n");

    r = RunProgram(tmp.path(), {"-b", "divider.cir", "-ParseOnly", "nodir/out.sp"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.stderrText, "Could not create .sp file: nodir/out.sp\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "divider.log"));
}

TEST(Batch, ParseOnlyWritesItsOwnFileInsteadOfTheLog) {
    TempDir tmp;
    fs::copy_file(kFixtures / "divider.cir", tmp.path() / "divider.cir");
    RunProgram(tmp.path(), {"-ParseOnly", "out.sp", "-b", "divider.cir"});
    EXPECT_TRUE(fs::exists(tmp.path() / "out.sp"));
    EXPECT_FALSE(fs::exists(tmp.path() / "divider.log"));
    EXPECT_FALSE(fs::exists(tmp.path() / "divider.raw"));

    // Without its path the flag is ignored and the netlist runs as usual.
    RunProgram(tmp.path(), {"-b", "divider.cir", "-ParseOnly"});
    EXPECT_TRUE(fs::exists(tmp.path() / "divider.log"));
}

}  // namespace
