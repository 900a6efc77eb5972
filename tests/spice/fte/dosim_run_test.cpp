// Running the task of a parsed circuit: the checks before the analysis, a failing or
// cancelled analysis turned into the end of the run, and the raw file left behind.
#include "spice/precision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../entry_fixture.h"
#include "decktest_util.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/dosim.h"
#include "spice/fte/outplot.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// Runs whole netlists through the simulator entry in a temporary folder with the .op
// analysis replaced by the stand-in when asked.
class DoSimRun : public EntryRunTest {
protected:
    DoSimRun() : EntryRunTest("dosim") {}
    void SetUp() override {
        EntryRunTest::SetUp();
        Fake = FakeBehaviour{};
    }
    void TearDown() override {
        // The cancel flag is global too and would outlast the test that ran into it.
        CancelSpiceRun = 0;
        EntryRunTest::TearDown();
    }
    // Writes the netlist to dir_ but hands the simulator bare file names, so the two meet only
    // while dir_ is the working directory. Returns the simulator's exit value, which the tests
    // expect to be 0 for a finished run and -1 for a failed or cancelled one.
    int Run(const std::string& netlist) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the simulator opens it.
        std::ofstream(dir_ / "t.cir") << netlist;
        // The first entry takes the place of the program name and is counted in the 4.
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw"};
        return SpiceMain(4, args);
    }
};

// The two equal resistors halve the source: V(out) = 10 * 1k / (1k + 1k) = 5, the value the tests
// look for in the raw file.
const char* const kDivider = "* divider\nv1 in 0 10\nr1 in out 1k\nr2 out 0 1k\n.op\n.end\n";

// A file that can't be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Drops a single line feed at the end and returns what follows the last one left: "a\nb\n" gives
// "b", while "a\n\n" gives "" because the blank line counts as the last.
std::string LastLine(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t cut = t.find_last_of('\n');
    return cut == std::string::npos ? t : t.substr(cut + 1);
}

}  // namespace

TEST(DoSim, RefusesWithoutCircuitParsedCircuitOrAnalysis) {
    ASSERT_EQ(ft_curckt, nullptr);
    EXPECT_EQ(decktest::Unwinds([] { DoSim("x.raw"); }), "No circuits loaded.");
    // Outside a run the refusal returns quietly.
    DoSim("x.raw");

    sCurrentCircuit unparsed{};
    ft_curckt = &unparsed;
    EXPECT_EQ(decktest::Unwinds([] { DoSim("x.raw"); }), "Circuit not parsed.");
    // The global points at an object on this test's stack, so it is cleared before that object
    // goes away.
    ft_curckt = nullptr;
}

TEST_F(DoSimRun, ADeckWithoutAnalysisFailsWithoutRawFile) {
    EXPECT_EQ(Run("* no analysis\nv1 a 0 1\nr1 a 0 1k\n.end\n"), -1);
    // Comparing the last line also shows that nothing is logged after the fatal message.
    EXPECT_EQ(LastLine(Logged()), "Fatal Error: No analysis request found.");
    EXPECT_FALSE(fs::exists(dir_ / "t.raw"));
}

TEST_F(DoSimRun, AnOperatingPointRunClosesItsRawFileAndWritesTheSummary) {
    ASSERT_EQ(Run(kDivider), 0) << Logged();
    EXPECT_EQ(rawfileFp, nullptr);
    EXPECT_STREQ(RawfileName, ft_rawfile);
    const std::string log = Logged();
    const size_t table = log.find("Operating Bias Point Solution:");
    const size_t date = log.find("\nDate: ");
    const size_t total = log.find("Total elapsed time: ");
    const size_t solver = log.find(std::string("\nsolver = ") + Build::kSolverName + "\n");
    ASSERT_NE(table, std::string::npos) << log;
    EXPECT_LT(table, date) << log;
    EXPECT_LT(date, total) << log;
    EXPECT_LT(total, solver) << log;
    // npos is the largest size_t, so a missing solver line would pass the comparison before this
    // one. A missing date or total already fails where it stands on the left.
    EXPECT_NE(solver, std::string::npos) << log;
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    auto out = raw.Real("V(out)");
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0], 5.0);
}

TEST_F(DoSimRun, AFailingAnalysisEndsTheRunWithItsErrorText) {
    UseFake();
    Fake.closePlot = false;  // the analysis stops in the middle of its plot
    Fake.code = E_ITERLIM;
    EXPECT_EQ(Run(kDivider), -1);
    const std::string log = Logged();
    EXPECT_EQ(LastLine(log), "Fatal Error: Analysis Failed: Iteration limit reached") << log;
    EXPECT_EQ(log.find("Total elapsed time"), std::string::npos) << log;
    EXPECT_EQ(rawfileFp, nullptr);

    // The points written before the failure stay readable: the file claims no more points
    // than it holds.
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    EXPECT_LE(raw.NumPoints(), 3u);
    auto scale = raw.Real(0);
    ASSERT_TRUE(scale.has_value());
    EXPECT_EQ(scale->size(), raw.NumPoints());
}

TEST_F(DoSimRun, AFailureBeforeAnyPointLeavesAFileThatClaimsNoPoint) {
    UseFake();
    Fake.points = 0;
    Fake.closePlot = false;
    Fake.code = E_SINGULAR;
    EXPECT_EQ(Run(kDivider), -1);
    EXPECT_EQ(LastLine(Logged()), "Fatal Error: Analysis Failed: Matrix is singular");
    // Both outcomes are accepted, no file at all or a file whose header says 0 points.
    if (fs::exists(dir_ / "t.raw")) {
        std::smatch count;
        // The match keeps iterators into this string, so it has to be a named object that lives as
        // long as count is read.
        const std::string header = ReadAll(dir_ / "t.raw");
        ASSERT_TRUE(std::regex_search(header, count, std::regex("No. Points: *([0-9]+)")))
            << header;
        EXPECT_EQ(count[1], "0");
    }
}

// A cancelled run shares the -1 of a failed one; what sets it apart is the missing fatal line.
TEST_F(DoSimRun, ACancelledAnalysisEndsWithoutFatalLine) {
    UseFake();
    Fake.cancel = true;
    Fake.code = E_CANCELLED;
    EXPECT_EQ(Run(kDivider), -1);
    const std::string log = Logged();
    EXPECT_EQ(log.find("Fatal Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Total elapsed time"), std::string::npos) << log;
    EXPECT_EQ(rawfileFp, nullptr);
}

TEST_F(DoSimRun, APlotLeftOpenIsClosedWithAllItsPoints) {
    UseFake();
    // The analysis reports success here but leaves its plot open, so closing it falls to the run.
    Fake.closePlot = false;
    ASSERT_EQ(Run(kDivider), 0) << Logged();
    EXPECT_EQ(CurrentPlot, nullptr);
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 3u);
    auto in = raw.Real("V(in)");
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(*in, (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST_F(DoSimRun, TheFastAccessOptionConvertsTheRawFileBeforeTheSummary) {
    // The sweep starts at v1 = 10, so the first point of V(out) is 5.
    ASSERT_EQ(Run("* fa\nv1 in 0 10\nr1 in out 1k\nr2 out 0 1k\n.options fastaccess\n.dc v1 10 20 1\n.end\n"),
              0)
        << Logged();
    const std::string log = Logged();
    const size_t convert = log.find("\nTime to convert to fast access format: ");
    ASSERT_NE(convert, std::string::npos) << log;
    // convert is the index of the line feed before the conversion line. Searching from the next
    // character finds the end of that line, and the 20 characters after it must open the summary.
    EXPECT_EQ(log.compare(log.find('\n', convert + 1) + 1, 20, "Total elapsed time: "), 0) << log;
    EXPECT_GT(FastAccessConversionTime, 0.0);
    EXPECT_FALSE(SimulatorOptionFastAccess);

    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    EXPECT_NE(raw.Flags() & RAW_FASTACCESS, 0u);
    auto out = raw.Real("V(out)");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[0], 5.0);

    // Without the option no conversion line, and the time is back at 0.
    ASSERT_EQ(Run(kDivider), 0);
    EXPECT_EQ(FastAccessConversionTime, 0.0);
    // The log grows from run to run, so the text past the first run's length belongs to the
    // second.
    std::string second = Logged().substr(log.size());
    EXPECT_EQ(second.find("fast access"), std::string::npos) << second;
}

TEST_F(DoSimRun, AFailedConversionIsLoggedAndTheRunGoesOn) {
    UseFake();
    // A text file is not a raw file the converter takes.
    Fake.points = 0;
    Fake.code = 0;
    // A lambda without captures converts to a plain function pointer, so this one reaches the raw
    // file through the globals.
    DCOinfo.an_func = [](sCKTcircuit*, int) {
        // The file is still open when the analysis returns 0; closing it is left to the run.
        rawfileFp = std::fopen(ft_rawfile, "w");
        std::fputs("not a raw file\n", rawfileFp);
        return 0;
    };
    ASSERT_EQ(Run("* fa\nv1 in 0 10\nr1 in 0 1k\n.options fastaccess\n.op\n.end\n"), 0)
        << Logged();
    const std::string log = Logged();
    // The pattern stops after the indent, so the reason the converter gives is not fixed by the
    // test.
    EXPECT_NE(log.find(std::string("Trouble converting ") + ft_rawfile +
                       " to Fast Access format.\n\n   "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Total elapsed time: "), std::string::npos) << log;
    EXPECT_EQ(ReadAll(dir_ / "t.raw"), "not a raw file\n") << "the file is left as it was";
}
