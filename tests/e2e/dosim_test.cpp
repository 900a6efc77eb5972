// Netlists run to their end in batch mode: the analysis, the raw file it leaves, and the run
// summary that closes the log.
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "testpaths.h"
#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using e2e::LastLine;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

// The fixtures folder sits two levels below the folder that holds the examples: if Fixtures()
// gives /r/tests/fixtures, the two parent_path() calls lead to /r and kExamples is /r/examples. A
// trailing slash in Fixtures() would use up the first parent_path() and end one level too low.
const fs::path kFixtures = fs::path(testpaths::Fixtures()) / "e2e";
const fs::path kExamples = fs::path(testpaths::Fixtures()).parent_path().parent_path() / "examples";

// Runs one netlist in a fresh folder; the log's text.
struct BatchRun {
    TempDir dir;
    // Neither 0 nor 255, the two statuses the tests expect, so a run that set no status can't pass
    // for a finished one.
    int status = -1;
    std::string log;
    // The netlist is copied first and passed by its bare name, so the program works on the copy in
    // `dir`. The log is looked up by the netlist's stem: divider.cir leaves divider.log. A missing
    // netlist makes copy_file throw before anything runs.
    BatchRun(const fs::path& netlist) {
        fs::copy_file(netlist, dir.path() / netlist.filename());
        status = RunProgram(dir.path(), {"-b", netlist.filename().string()}).status;
        log = ReadFile(dir.path() / (netlist.stem().string() + ".log"));
    }
    // Only builds the path, so it serves equally for a file that must not exist.
    fs::path File(const std::string& name) const { return dir.path() / name; }
};

// Occurrences of `what`, overlapping ones included, since the search resumes one character after
// each hit: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The summary of a single-threaded run with the matrix compilers off, from the date on.
const std::regex kSummary(
    "\nDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n"
    "Total elapsed time: \\d+\\.\\d{3} seconds\\.\n"
    "\n"
    "tnom = 27\n"
    "temp = 27\n"
    "method = (trap|modified trap|gear)\n"
    "totiter = [1-9]\\d*\n"
    "traniter = 0\n"
    "tranpoints = 0\n"
    "accept = 0\n"
    "rejected = 0\n"
    "matrix size = 3\n"
    "fillins = 0\n"
    "solver = Normal\n"
    // The compiler lines depend on the matrix-compiler setting: "off" or the code figures.
    "Matrix Compiler1: [^\n]+\n"
    "Matrix Compiler2: [^\n]+\n"
    "\n$");

}  // namespace

TEST(DoSimBatch, TheDividerRunsToItsSummaryAndItsRawFile) {
    BatchRun run(kExamples / "divider.cir");
    ASSERT_EQ(run.status, 0) << run.log;
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(run.log.rfind("Circuit: * A resistive divider: out is half of in\n\n", 0), 0u)
        << run.log;
    const size_t table = run.log.find("Operating Bias Point Solution:\n");
    const size_t date = run.log.find("\nDate: ");
    ASSERT_NE(table, std::string::npos) << run.log;
    ASSERT_NE(date, std::string::npos) << run.log;
    EXPECT_LT(table, date);
    // The search starts one character ahead of the newline that opens kSummary; regex_search skips
    // that character.
    EXPECT_TRUE(std::regex_search(run.log.substr(date - 1), kSummary)) << run.log.substr(date);

    RawFile raw;
    ASSERT_TRUE(raw.Open(run.File("divider.raw").string())) << raw.Error();
    EXPECT_EQ(raw.PlotName(), "Operating Point");
    // Fatal, because element 0 of each column is read below.
    ASSERT_EQ(raw.NumPoints(), 1u);
    auto out = raw.Real("V(out)");
    ASSERT_TRUE(out.has_value()) << raw.Error();
    // Exact comparison is possible here: 10 and its half, 5, both have exact binary
    // representations.
    EXPECT_EQ((*out)[0], 5.0);
    auto in = raw.Real("V(in)");
    ASSERT_TRUE(in.has_value()) << raw.Error();
    EXPECT_EQ((*in)[0], 10.0);
}

TEST(DoSimBatch, ADeckWithoutAnalysisEndsWithTheFatalLine) {
    BatchRun run(kFixtures / "dosim_noanalysis.cir");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(LastLine(run.log), "Fatal Error: No analysis request found.") << run.log;
    // The fatal line replaces the summary, and no raw file is left behind either.
    EXPECT_EQ(run.log.find("Total elapsed time"), std::string::npos) << run.log;
    EXPECT_FALSE(fs::exists(run.File("dosim_noanalysis.raw")));
}

TEST(DoSimBatch, FastAccessConversionIsTimedBeforeTheTotal) {
    BatchRun run(kFixtures / "dosim_fastaccess.cir");
    ASSERT_EQ(run.status, 0) << run.log;
    // The pattern leaves no room between its lines: the conversion time must directly follow the
    // date and directly precede the total.
    EXPECT_TRUE(std::regex_search(run.log,
                                  std::regex("\nDate: [^\n]*\n"
                                             "Time to convert to fast access format: "
                                             "\\d+\\.\\d{3} seconds\\.\n"
                                             "Total elapsed time: \\d+\\.\\d{3} seconds\\.\n")))
        << run.log;
    RawFile raw;
    ASSERT_TRUE(raw.Open(run.File("dosim_fastaccess.raw").string())) << raw.Error();
    // Flags() is a bit mask, so only the fast access bit is tested and other flags may be set.
    EXPECT_NE(raw.Flags() & RAW_FASTACCESS, 0u);
    auto out = raw.Real("V(out)");
    ASSERT_TRUE(out.has_value()) << raw.Error();
    EXPECT_EQ((*out)[0], 5.0);
}

TEST(DoSimBatch, AConversionThatFailsIsLoggedAndTheDataStay) {
    BatchRun run(kFixtures / "dosim_acfast.cir");
    ASSERT_EQ(run.status, 0) << run.log;
    // The match stops at the indentation after the blank line, leaving the reason that follows
    // unchecked.
    EXPECT_NE(run.log.find("Trouble converting " + run.File("dosim_acfast.raw").string() +
                           " to Fast Access format.\n\n   "),
              std::string::npos)
        << run.log;
    // A line of the summary: the failed conversion doesn't cut the log short, just as it leaves
    // the exit status at 0.
    EXPECT_NE(run.log.find("\nsolver = Normal\n"), std::string::npos) << run.log;
    RawFile raw;
    ASSERT_TRUE(raw.Open(run.File("dosim_acfast.raw").string())) << raw.Error();
    EXPECT_TRUE(raw.IsComplex());
    // With the bit clear and all 11 complex points readable, the file is still in its unconverted
    // form.
    EXPECT_EQ(raw.Flags() & RAW_FASTACCESS, 0u);
    EXPECT_EQ(raw.NumPoints(), 11u);
}

TEST(DoSimBatch, ASteppedRunWritesOneSummaryAtItsEnd) {
    BatchRun run(kFixtures / "dosim_stepped.cir");
    ASSERT_EQ(run.status, 0) << run.log;
    // Three separate lines are counted, so a summary repeated even in part for each step would
    // show up.
    EXPECT_EQ(Count(run.log, "\nDate: "), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "Total elapsed time: "), 1u) << run.log;
    EXPECT_EQ(Count(run.log, "solver = Normal\n"), 1u) << run.log;
    const size_t date = run.log.find("\nDate: ");
    ASSERT_NE(date, std::string::npos);
    EXPECT_TRUE(std::regex_search(run.log.substr(date - 1), kSummary)) << run.log.substr(date);
}
