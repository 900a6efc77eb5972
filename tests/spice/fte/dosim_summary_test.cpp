// The run summary at the end of the log: elapsed time, statistics, solver, thread vector and
// matrix compilers, line for line.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <utility>
#include <vector>
#include <string>

#include "decktest_util.h"
#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/dosim.h"
#include "spice/fte/inpdeck.h"
#include "spice/fte/runsum.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

using namespace decktest;
using namespace SPICE_NS;

namespace {

// Every global the summary reads, put at a quiet start (one thread, nothing tuned, the
// compilers off and unmeasured) and restored afterwards.
class RunSummary : public ::testing::Test {
protected:
    void SetUp() override {
        saved_.nthreads = Nthreads;
        saved_.printListing = PrintListing;
        saved_.stampCache = StampCacheSize;
        saved_.mode1 = CompileMatrix1;
        saved_.mode2 = CompileMatrix2;
        Nthreads = 1;
        // A true value would suppress the component count that one of the tests expects.
        PrintListing = false;
        ClearProfilingState();
        // State 0 means a profile is off; with one thread and all four off, no thread vector is
        // written.
        for (sProfile* p : {&spClearProfile, &LoadProfile, &TruncProfile, &ConvProfile})
            p->state = 0;
        FastAccessConversionTime = 0.0;
        AccumulatedSeconds = 0.0;
        // Elapsed time is counted from here, so it stays small unless a test adds seconds of its
        // own.
        TimeNow(&timebegin);
        // The summary starts without a circuit and therefore without statistics; a test that wants
        // them calls Parse.
        ft_curckt = nullptr;
    }
    void TearDown() override {
        // Some tests never parse, so there may be no circuit to free.
        if (ft_curckt) FreeCurrentCircuit();
        FreeTrash();
        Nthreads = saved_.nthreads;
        PrintListing = saved_.printListing;
        StampCacheSize = saved_.stampCache;
        CompileMatrix1 = saved_.mode1;
        CompileMatrix2 = saved_.mode2;
        // Tests point these at arrays on their own stack or clear them by hand, so they are reset
        // without being freed. Left alone, they would dangle into the next test.
        ObjectCode = SolveObjectCode = nullptr;
        NobjectCode = NsolveObjectCode = 0;
        FactorOpCode = nullptr;
        SolveOpCode = nullptr;
        NfactorOpCodes = NsolveOpCodes = 0;
        ClearProfilingState();
        FastAccessConversionTime = 0.0;
        AccumulatedSeconds = 0.0;
        StepState = 0;
    }

    // Puts a small parsed circuit, one source and one resistor, into ft_curckt. What the parser
    // logs goes to a temporary file that is dropped on return, so it can't mix with a summary
    // captured later.
    void Parse() {
        LogCapture quiet;
        inp_dodeck(MakeDeck({"Summary", "v1 a 0 1", "r1 a 0 1k", ".op"}), copy("Summary"),
                   nullptr, nullptr, "unused.cir");
        // An ASSERT leaves the function with a bare return, which is why Parse returns void.
        ASSERT_NE(ft_curckt, nullptr);
        // The temperatures as a run copies them from the task, in kelvin.
        ft_curckt->ci_ckt->CKTnomTemp = ft_curckt->ci_ckt->CKTtemp = 300.15;
    }

    // The summary's text with the elapsed seconds written as T.
    static std::string Summary(void (*write)(), uint32_t stepState = 0) {
        LogCapture capture;
        // The capture's constructor sets StepState to 0, so the wanted state has to be assigned
        // after it; in the other order it would be lost.
        StepState = stepState;
        write();
        // Only a time with exactly three decimals is replaced. Any other format stays in the text
        // and fails the comparisons with T.
        return std::regex_replace(capture.Text(),
                                  std::regex("Total elapsed time: [0-9]+\\.[0-9]{3} seconds"),
                                  "Total elapsed time: T seconds");
    }

    // Settings that may have had any value before the test, so they go back to what they were; the
    // other globals are reset to fixed values in TearDown.
    struct {
        int nthreads, stampCache, mode1, mode2;
        bool printListing;
    } saved_{};
};

// The end of a summary with nothing compiled and no times measured. The blank line that closes it
// is part of the text.
const std::string kQuietTail =
    std::string("solver = ") + Build::kSolverName + "\n"
    "Matrix Compiler1: off\n"
    "Matrix Compiler2: off\n"
    "\n";

TEST_F(RunSummary, OneThreadAndCompilersOff) {
    EXPECT_EQ(Summary(com_rusage),
              std::string("Total elapsed time: T seconds.\n") + kQuietTail);

    // With a circuit its statistics follow the time after a blank line.
    Parse();
    std::string text = Summary(com_rusage);
    // A search with rfind from position 0 can match only at the start, so a result of 0 means the
    // text begins with this string. The 27 is the 300.15 K set in Parse less 273.15.
    EXPECT_EQ(text.rfind("Total elapsed time: T seconds.\n\ntnom = 27\ntemp = 27\nmethod = ", 0),
              0u)
        << text;
    // fillins is the last statistic, so this tail also shows that nothing stands between the
    // statistics and the solver line.
    const std::string tail = std::string("fillins = 0\n") + kQuietTail;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.find("Thread vector"), std::string::npos);
}

TEST_F(RunSummary, DateLineComesFirstAndOnlyWithACircuit) {
    // Without a circuit ft_cktcoms writes nothing at all, whereas com_rusage still writes the
    // time, solver and compiler lines.
    EXPECT_EQ(Summary(ft_cktcoms), "");
    Parse();
    std::string text = Summary(ft_cktcoms);
    EXPECT_EQ(text.rfind("\nDate: ", 0), 0u) << text;
    // The text opens with a line feed, so the search starts at 1 to find the end of the date line.
    size_t line = text.find('\n', 1);
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(text.compare(line + 1, 20, "Total elapsed time: "), 0) << text;
}

TEST_F(RunSummary, MatrixCompilerLines) {
    // The arrays only supply addresses that aren't null; the sizes in the text come from the
    // counters set beside them.
    unsigned char code[1];
    sFactorOpCode factorOps[1];
    sSolveOpCode solveOps[1];
    struct Case {
        const char* what;
        bool objectCode;
        int opCodes;
        bool measured;
        int mode;
        const char* line;
    };
    // Object code takes precedence over op codes: the first row has both, 1234 and 5, and only
    // 1234 is printed. The brackets mark the time of the mode in use, so mode 1 gives
    // 0.5/[1.5]/2.5. An op code count fills eight columns, an object code size doesn't.
    const Case factor[] = {
        {"object code, mode 1", true, 5, true, 1, "Matrix Compiler1: 1234 object code size  0.5/[1.5]/2.5\n"},
        {"op codes, unmeasured", false, 42, false, 0, "Matrix Compiler1:      42 opcodes\n"},
        {"off, mode 0", false, 0, true, 0, "Matrix Compiler1: off  [0.5]/1.5/2.5\n"},
        // Mode 3 runs as mode 2.
        {"mode 3", false, 0, true, 3, "Matrix Compiler1: off  0.5/1.5/[2.5]\n"},
    };
    for (const Case& c : factor) {
        ObjectCode = c.objectCode ? code : nullptr;
        NobjectCode = c.objectCode ? 1234 : 0;
        FactorOpCode = c.opCodes ? factorOps : nullptr;
        NfactorOpCodes = c.opCodes;
        // One unmeasured time is enough to leave out all three: the second row still has 1.5 and
        // 2.5 set, yet its line ends after "opcodes".
        MatrixCompileTime0 = c.measured ? 0.5 : kNotMeasured;
        MatrixCompileTime1 = 1.5;
        MatrixCompileTime2 = 2.5;
        CompileMatrix1 = c.mode;
        std::string text = Summary(com_rusage);
        // Starting at the solver's name ties the compiler line to the place right after the solver
        // line.
        const std::string tail =
            std::string(Build::kSolverName) + "\n" + c.line + "Matrix Compiler2: off\n\n";
        EXPECT_NE(text.find(tail), std::string::npos)
            << c.what << "\n" << text;
    }

    // The first compiler goes back to "off" so that its line is the same in every row below.
    // CompileMatrix1 keeps its last mode, which doesn't show once the times are unmeasured.
    ObjectCode = nullptr;
    NobjectCode = 0;
    FactorOpCode = nullptr;
    NfactorOpCodes = 0;
    MatrixCompileTime0 = MatrixCompileTime1 = MatrixCompileTime2 = kNotMeasured;
    const Case solve[] = {
        // The second compiler's timings, when measured, end with a blank line.
        {"op codes, mode 0", false, 7, true, 0, "Matrix Compiler2:       7 opcodes  [0.1]/0.2/0.3\n\n"},
        {"object code, mode 2", true, 0, true, 2, "Matrix Compiler2: 99 object code size  0.1/0.2/[0.3]\n\n"},
        // Unmeasured: nothing after the name but the line feed.
        {"op codes, unmeasured", false, 7, false, 1, "Matrix Compiler2:       7 opcodes\n"},
    };
    for (const Case& c : solve) {
        SolveObjectCode = c.objectCode ? code : nullptr;
        NsolveObjectCode = c.objectCode ? 99 : 0;
        SolveOpCode = c.opCodes ? solveOps : nullptr;
        NsolveOpCodes = c.opCodes;
        MatrixSolveTime0 = 0.1;
        // Here the middle time is the unmeasured one, while the loop above uses the first.
        MatrixSolveTime1 = c.measured ? 0.2 : kNotMeasured;
        MatrixSolveTime2 = 0.3;
        CompileMatrix2 = c.mode;
        std::string text = Summary(com_rusage);
        // The summary's closing line feed comes on top of the row's own, so a measured row ends
        // with two blank lines and an unmeasured one with a single blank line.
        const std::string expected = std::string("Matrix Compiler1: off\n") + c.line + "\n";
        ASSERT_GE(text.size(), expected.size());
        EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << c.what << "\n" << text;
    }
}

#if !CORVENA_EXTENDED
// A refactorisation above the cap of listed records runs by columns: the summary counts the
// records they stand for, as it counts a list's.
TEST_F(RunSummary, TheColumnFormCountsItsRecords) {
    // These two limits are not among the values the fixture saves, so the test puts them back
    // itself at its end.
    const long long cap = spcMaxFactorOpCodes, listed = spcListedFactorOpCodes;
    // Raised far beyond what this small matrix needs, so that lowering spcMaxFactorOpCodes further
    // down is what brings on the column form.
    spcListedFactorOpCodes = 1LL << 40;
    // A grid of 8 x 8 nodes, each tied to ground.
    constexpr int k = 8, size = k * k;
    MatrixFrame* m = spCreate(size, 0);
    // Each stamp keeps the element's address with its value, so the matrix can be filled again
    // after a clear without looking the elements up.
    std::vector<std::pair<Real*, Real>> stamps;
    // Stamps a conductance g between nodes a and b: +g on both diagonals and -g on the two
    // elements that couple them. Node 0 is ground and has no row, so a tie to it adds to the
    // diagonal of a alone.
    auto tie = [&](int a, int b, Real g) {
        stamps.push_back({spGetElement(m, a, a), g});
        if (b == 0) return;
        stamps.push_back({spGetElement(m, b, b), g});
        stamps.push_back({spGetElement(m, a, b), -g});
        stamps.push_back({spGetElement(m, b, a), -g});
    };
    for (int y = 0; y < k; y++)
        for (int x = 0; x < k; x++) {
            // Nodes count from 1 because 0 is ground: x = 2, y = 1 gives 1 * 8 + 2 + 1 = 11. Tying
            // each node only to its right and lower neighbour stamps every link once.
            const int n = y * k + x + 1;
            if (x + 1 < k) tie(n, n + 1, 1.0);
            if (y + 1 < k) tie(n, n + k, 1.0);
            // Without the ties to ground each row would sum to zero and the matrix would be
            // singular.
            tie(n, 0, 1e-3);
        }
    // Factoring overwrites the values in place, so every pass clears the matrix and adds the
    // stamps again first.
    auto factor = [&] {
        spClear(m);
        for (auto& [at, g] : stamps) *at += g;
        return spFactor(m);
    };
    auto opCodesLine = [&](int records) {
        char line[64];
        std::snprintf(line, sizeof line, "Matrix Compiler1:%8d opcodes\n", records);
        return std::string(line);
    };
    CompileMatrix1 = CompileMatrix2 = 0;
    ClearMatrixObjectCode();
    spClear(m);
    for (auto& [at, g] : stamps) *at += g;
    // The pivot order has to exist before spFactor can reuse it, and it is made here with both
    // compilers off.
    ASSERT_EQ(spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = 1;
    ASSERT_EQ(factor(), 0);
    ASSERT_NE(FactorOpCode, nullptr);
    const int records = NfactorOpCodes;
    ASSERT_GT(records, size);
    // With measured times the line would go on after "opcodes" and not match.
    MatrixCompileTime0 = MatrixCompileTime1 = MatrixCompileTime2 = kNotMeasured;
    EXPECT_NE(Summary(com_rusage).find(opCodesLine(records)), std::string::npos);

    // One below the count just seen, the closest limit that the same factorisation exceeds.
    spcMaxFactorOpCodes = records - 1;
    ClearMatrixObjectCode();
    // Cleared so that the number printed below must come from the column run and not be left over
    // from the list.
    NfactorOpCodes = 0;
    ASSERT_EQ(factor(), 0);
    EXPECT_TRUE(spcFactorColumnsMade());
    EXPECT_EQ(FactorOpCode, nullptr);
    const std::string text = Summary(com_rusage);
    EXPECT_NE(text.find(opCodesLine(records)), std::string::npos) << text;

    // The compiled code made for this matrix is dropped before the matrix itself.
    ClearMatrixObjectCode();
    spDestroy(m);
    spcMaxFactorOpCodes = cap;
    spcListedFactorOpCodes = listed;
}
#endif

TEST_F(RunSummary, ThreadVectorOnceTuningHasFinished) {
    double single[] = {10.0, 20.0, 30.0, 40.0};
    // The order of the vector's entries; the single-thread times and the states of the cases
    // follow it too.
    sProfile* profiles[] = {&LoadProfile, &TruncProfile, &ConvProfile, &spClearProfile};
    for (sProfile* p : profiles) {
        p->samples[0] = 1000.0;  // the first sample is left out
        // A plain mean of these samples would print 2.9, so the 3.0 in the expected text fixes the
        // divisor at 29.
        for (int i = 1; i < 31; ++i) p->samples[i] = 2.9;  // 30 x 2.9 / 29 = 3.0
    }
    SingleThreadedLoadTime = single[0];
    SingleThreadedTruncTime = single[1];
    SingleThreadedConvTime = single[2];
    SingleThreadedspClearTime = single[3];
    // Four different counts, so an entry printed with another profile's threads would show.
    NloadThreads = 2;
    NtruncThreads = 1;
    NconvThreads = 3;
    NspClearThreads = 4;
    StampCacheSize = 2592;
    // Each entry is the single-thread time, the averaged time and the thread count in brackets:
    // 10.0/3.0[2] for loading. The stamp cache size and the spin count follow.
    const std::string vector =
        std::string("solver = ") + Build::kSolverName +
        "\nThread vector: 10.0/3.0[2] 20.0/3.0[1] 30.0/3.0[3] 40.0/3.0[4]  2592/" +
        std::to_string(SpinCount) + "\nMatrix Compiler1: off\n";

    struct Case {
        const char* what;
        int nthreads;
        uint8_t states[4];
        bool shown;
    };
    // The vector appears with more than one thread or a profile in state 3, but not while a
    // profile is in state 1 or 2: {3, 3, 2, 3} hides it even with 4 threads.
    const Case cases[] = {
        {"several threads, all profiles off", 4, {0, 0, 0, 0}, true},
        {"one thread, one profile settled", 1, {0, 3, 0, 0}, true},
        {"one thread, nothing tuned", 1, {0, 0, 0, 0}, false},
        {"tuning still measuring", 4, {3, 3, 2, 3}, false},
        {"tuning about to start", 4, {1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Nthreads = c.nthreads;
        for (int i = 0; i < 4; ++i) profiles[i]->state = c.states[i];
        std::string text = Summary(com_rusage);
        EXPECT_EQ(text.find(vector) != std::string::npos, c.shown) << c.what << "\n" << text;
        if (!c.shown) {
            // A hidden vector must be missing altogether, not merely printed with other numbers.
            EXPECT_EQ(text.find("Thread vector"), std::string::npos) << c.what;
        }
    }
}

TEST_F(RunSummary, PrintresByName) {
    Parse();
    // printres takes a name, so it doesn't fit Summary's function pointer and gets a capture of
    // its own.
    auto named = [](const char* name) {
        LogCapture capture;
        printres(name);
        return std::regex_replace(capture.Text(), std::regex("[0-9]+\\.[0-9]{3} seconds"),
                                  "T seconds");
    };
    EXPECT_EQ(named("reset"), "");
    EXPECT_EQ(named("cputime"), "");
    EXPECT_EQ(named("totalcputime"), "Total elapsed time: T seconds.\n");
    EXPECT_EQ(named("tnom"), "tnom = 27\n");
    EXPECT_EQ(named("nosuch"), "");

    // A conversion time comes first; the time before a pause is added.
    FastAccessConversionTime = 0.25;
    // The few seconds since SetUp are added to these 100, so the total begins with "10" as long as
    // the test stays under 10 seconds.
    AccumulatedSeconds = 100.0;
    LogCapture capture;
    printres("totalcputime");
    std::string text = capture.Text();
    EXPECT_EQ(text.rfind("Time to convert to fast access format: 0.250 seconds.\n"
                         "Total elapsed time: 10",
                         0),
              0u)
        << text;
}

TEST_F(RunSummary, ComponentCountWhenAskedForAndNotListed) {
    Parse();
    // This flag on the circuit is what asks for the count.
    ft_curckt->ci_ckt->CKTflags |= CKTF_ACCT;
    // The deck of Parse has one resistor and one source, hence 1 and 1 with a total of 2. The
    // count closes the summary, after the compiler lines.
    const std::string count =
        "Matrix Compiler2: off\n\n   --- Expanded Deck Component Count ---\nR's 1\nV's 1\ntot: 2\n"
        "\n\n";
    std::string text = Summary(com_rusage);
    ASSERT_GE(text.size(), count.size());
    EXPECT_EQ(text.substr(text.size() - count.size()), count) << text;

    // The flag is still set, so it is the listing alone that makes the count go away.
    PrintListing = true;
    text = Summary(com_rusage);
    EXPECT_EQ(text.find("Component Count"), std::string::npos) << text;
}

TEST_F(RunSummary, AStepBeforeTheLastWritesNoSummaryLine) {
    Parse();
    // The state is a step that is the first but not the last, so the date, time and solver lines
    // are all held back.
    std::string text = Summary(ft_cktcoms, kStepStepped | kStepFirst);
    EXPECT_EQ(text.find("Date:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Total elapsed"), std::string::npos) << text;
    EXPECT_EQ(text.find("solver"), std::string::npos) << text;

    // The same circuit in its last step writes the summary again.
    text = Summary(ft_cktcoms, kStepStepped | kStepLast);
    EXPECT_NE(text.find("Total elapsed time: T seconds.\n"), std::string::npos) << text;
    const std::string solver = std::string("solver = ") + Build::kSolverName + "\n";
    EXPECT_NE(text.find(solver), std::string::npos) << text;
}

}  // namespace
