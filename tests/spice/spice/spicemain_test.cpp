// The simulator entry: argument handling and result codes, opening the netlist from another
// folder, the failure path and the helpers of the run.
#include "spice/precision.h"

#include "../entry_fixture.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// Each build numbers its own argument errors.
const std::string kInternal151 =
    "                       --- Internal Error " + std::to_string(Build::ErrorNumber(151, 146)) +
    " ---\n"
    "Please report this problem with all required files to duplicate the crash\n"
    "to the e-mail address on the Help=>About Corvena IV dialog box\n";
// Expected when the command line does not name exactly one netlist: the cases below reach it with
// two names, with none, and with a -r whose value leaves no name over. The 151 text belongs to a
// -r that has no value after it.
const std::string kInternal152 =
    "                       --- Internal Error " + std::to_string(Build::ErrorNumber(152, 147)) +
    " ---\n"
    "Please report this problem with all required files to duplicate the crash\n"
    "to the e-mail address on the Help=>About Corvena IV dialog box\n";

// The log's fatal line of a message of several lines: the lines on one, the line ends gone.
std::string OneLine(const std::string& message) {
    // Blanks are dropped only where they follow a line end, so "a\n  b\n" becomes "a b", while the
    // run of spaces that opens the internal error texts is kept.
    std::string s;
    // The header has no increment because both branches advance i themselves, one by a character,
    // the other past a whole run of line ends and blanks.
    for (size_t i = 0; i < message.size();) {
        if (message[i] != '\n') {
            s += message[i++];
            continue;
        }
        while (i < message.size() && (message[i] == '\n' || message[i] == ' ')) i++;
        // The separator is added only when text follows, so a message ending in a line end gets no
        // trailing blank.
        if (i < message.size()) s += ' ';
    }
    return s;
}

// The stream is a temporary, closed at the end of its statement, so the text is on disk before a
// run opens the file. Binary mode keeps the line ends as written.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs SpiceMain in a fresh temporary folder with the caller's log stream, as the batch
// entry and the interface do; puts the working directory back afterwards (the run moves it
// into the netlist's folder).
class SpiceMainTest : public EntryRunTest {
protected:
    SpiceMainTest() : EntryRunTest("spicemain") {}
    // The null stands where the program name would be, so an empty list still gives a count of 1.
    // The list is taken by value, so the insertion leaves the caller's copy alone. The array has
    // no null after its last entry: the count is its only end mark.
    int Run(std::vector<const char*> args) {
        args.insert(args.begin(), nullptr);
        return SpiceMain(int(args.size()), args.data());
    }
};

// Two kinds of refusal are told apart. Option errors return 1, write a plain line to the log and
// leave SpiceErrMessage empty; fatal errors return -1, keep the message with its line ends in
// SpiceErrMessage and log it folded onto one line.
TEST_F(SpiceMainTest, ArgumentErrorsAndTheirResults) {
    WriteFile(dir_ / "a.cir", "* title\nr1 1 0 1k\n.op\n.end\n");
    struct Case {
        std::vector<const char*> args;
        int result;
        std::string log;      // everything the run wrote to the log
        std::string message;  // SpiceErrMessage afterwards
    };
    const Case cases[] = {
        {{"-z", "a.cir"}, 1, "Error: bad option -z\n", ""},
        {{"a.cir", "-Zap"}, 1, "Error: bad option -Zap\n", ""},
        {{"a.cir", "-"}, 1, "Error: bad option -\n", ""},
        {{"a.cir", "-o"}, 1, "bad options\n", ""},
        {{"-Q", "-z"}, 1, "", ""},  // -q in either case: no log
        {{"a.cir", "-r"}, -1, "Fatal Error: " + OneLine(kInternal151) + "\n", kInternal151},
        {{"a.cir", "b.cir"}, -1, "Fatal Error: " + OneLine(kInternal152) + "\n", kInternal152},
        {{}, -1, "Fatal Error: " + OneLine(kInternal152) + "\n", kInternal152},
        {{"-a", "-r", "x.raw"}, -1, "Fatal Error: " + OneLine(kInternal152) + "\n", kInternal152},
    };
    for (const Case& c : cases) {
        // Both steps are needed before the stream is reused: ftruncate drops the text but does not
        // move the stream's position, and without rewind the next write could land at the old
        // offset behind a gap of zero bytes.
        ftruncate(fileno(log_), 0);
        rewind(log_);
        EXPECT_EQ(Run(c.args), c.result) << c.log;
        EXPECT_EQ(Logged(), c.log);
        EXPECT_EQ(std::string(SpiceErrMessage), c.message);
        // The unwind target must not stay armed once SpiceMain has returned, since a later jump
        // would land in a stack frame that no longer exists.
        EXPECT_FALSE(IsValidJmpBuf()) << "every exit disarms the unwind target";
        EXPECT_EQ(dummyMatrixElement, nullptr);
    }
}

TEST_F(SpiceMainTest, DashOSendsStandardOutputToTheFile) {
    // In a child process: the redirection is process-wide.
    WriteFile(dir_ / "n.cir", "* title\n");
    // Runs SpiceMain in a forked copy and returns its exit code: 99 if stderr could not be
    // redirected, and -1 if the child did not exit normally. The child's change of folder does not
    // reach the parent either.
    auto child = [&](std::vector<const char*> args) {
        // Text still buffered at the fork would exist in both processes and be written twice, so
        // all streams are flushed first.
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // The child's stderr goes to a file so that the parent can read the complaint about an
            // output file that cannot be opened. Mode "w" empties it for each child.
            FILE* err = freopen((dir_ / "stderr.txt").c_str(), "w", stderr);
            int result = err ? Run(args) : 99;
            // Printed after SpiceMain returns, this line shows that standard output is still
            // redirected at that point.
            printf("after the run\n");
            // _exit ends the process without flushing the standard streams, so the printed line
            // would be lost without this. It also keeps the child from running the test program's
            // own exit handlers.
            fflush(nullptr);
            _exit(result & 0xff);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // A deck with just a title fails with -1, and -1 & 0xff is 255. The redirection has taken
    // place by then, so the file can be checked although the run failed.
    EXPECT_EQ(child({"-o", "out.txt", "n.cir"}), 255);
    std::ifstream out(dir_ / "out.txt");
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "after the run");

    // The folder is missing, so the file cannot be created; the result is 1, as for the other
    // option errors, not the 255 of a fatal one.
    EXPECT_EQ(child({"-o", "nodir/out.txt", "n.cir"}), 1);
    std::ifstream err(dir_ / "stderr.txt");
    std::getline(err, line);
    EXPECT_EQ(line, "nodir/out.txt: No such file or directory");
}

TEST_F(SpiceMainTest, RunOptionsDoNotOutliveTheRun) {
    WriteFile(dir_ / "a.cir", "* title\n");
    // The two settings start opposite to what a run with -a and -q would want, so a value that
    // leaked out of the run would show. The deck has no circuit, which means the settings must
    // come back on a failing run too.
    AsciiRawFile = false;
    PrintListing = true;
    Run({"-a", "-q", "a.cir"});
    EXPECT_FALSE(AsciiRawFile);
    EXPECT_TRUE(PrintListing);
    PrintListing = false;
}

TEST_F(SpiceMainTest, AMissingNetlistIsAFatalError) {
    // The folder exists, so the missing file is the sole cause of the failure. The log must name
    // the path as the caller gave it, not as seen from inside the folder.
    fs::create_directories(dir_ / "sub");
    EXPECT_EQ(Run({"sub/missing.cir", "-r", "sub/missing.raw"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: SPICE could not open file sub/missing.cir\n");
}

TEST_F(SpiceMainTest, ARelativeNetlistInAnotherFolderIsOpened) {
    // The run enters the netlist's folder; the netlist and the raw file keep naming the files
    // they named before.
    WriteFile(dir_ / "sub" / "n.cir", "* divider\nv1 in 0 1\nr1 in 0 1k\n.op\n.end\n");
    // A decoy: if the run entered sub and then opened the relative name unchanged, it would find
    // sub/sub/n.cir, and the title in the log would be this one.
    WriteFile(dir_ / "sub" / "sub" / "n.cir", "* the wrong file\n");
    WriteFile(dir_ / "sub" / "empty.cir", "");
    Run({"sub/n.cir", "-r", "out/n.raw"});
    // rfind with position 0 can match at the start only, so a result of 0 means that the log
    // begins with this text.
    EXPECT_EQ(Logged().rfind("Circuit: * divider\n\n", 0), 0u) << Logged();
    // The relative raw path is resolved against the folder the run started in, giving out/n.raw
    // and not sub/out/n.raw.
    EXPECT_EQ(fs::path(ft_rawfile), dir_ / "out" / "n.raw");
    EXPECT_EQ(fs::current_path(), dir_ / "sub");
    ASSERT_NE(TheNetlistDir, nullptr);
    EXPECT_EQ(fs::path(TheNetlistDir), dir_ / "sub");

    // The first run left the process in sub. From there "sub/empty.cir" would mean
    // sub/sub/empty.cir, so the test goes back before the second run.
    fs::current_path(dir_);
    ftruncate(fileno(log_), 0);
    rewind(log_);
    EXPECT_EQ(Run({"sub/empty.cir"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: Empty netlist file: \"sub/empty.cir\"\n");
    EXPECT_EQ(fs::path(ft_rawfile), dir_ / "Corvena.raw") << "the default raw file stays put";
}

TEST_F(SpiceMainTest, TheFailurePathRemovesAnEmptyRawFileOnly) {
    WriteFile(dir_ / "n.cir", "* title\n");
    WriteFile(dir_ / "empty.raw", "");
    WriteFile(dir_ / "kept.raw", "Title: earlier run\n");
    // Both runs fail on a deck without a circuit. The raw file of no length disappears, while one
    // that holds an earlier run's data survives the failure.
    EXPECT_EQ(Run({"n.cir", "-r", "empty.raw"}), -1);
    EXPECT_FALSE(fs::exists(dir_ / "empty.raw"));
    EXPECT_EQ(Run({"n.cir", "-r", "kept.raw"}), -1);
    EXPECT_TRUE(fs::exists(dir_ / "kept.raw"));
}

TEST_F(SpiceMainTest, TheFatalLineStopsAtTheErrorLogHint) {
    // The file name carries the hint text into the error message. The logged line must end before
    // the hint and without the line end in front of it, which leaves just "x".
    EXPECT_EQ(Run({"x\nTry menu command View=>SPICE Error Log. more"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: SPICE could not open file x\n");
}

TEST_F(SpiceMainTest, AnOverlongRawPathIsRefused) {
    // 1100 characters exceed the limit of 1023 named in the message. The netlist a.cir is never
    // written here, so the path must be refused before the missing netlist is reported.
    std::string raw(1100, 'r');
    EXPECT_EQ(Run({"a.cir", "-r", raw.c_str()}), -1);
    EXPECT_NE(std::string(SpiceErrMessage).find("The raw file path is longer than 1023"),
              std::string::npos);
}

TEST_F(SpiceMainTest, ARunStartsFromCleanState) {
    // Whatever a previous run left behind is put back before the next one reads anything.
    StepState = kStepStepped;
    // Each value differs from the one expected after the run, so a reset that was skipped shows
    // up. Not all of them go back to zero: SoftStartFactor returns to 1.0 and ExpandSubcktCount to
    // 25.
    CurrentStep = 5;
    SoftStartFactor = 0.5;
    ExpandSubcktCount = 3;
    StatusBarString = reinterpret_cast<StatusFunction>(&PausedStatusBar);
    AccumulatedSeconds = 10.0;
    // The bad option ends the run at its arguments, so the reset cannot depend on a netlist having
    // been read.
    EXPECT_EQ(Run({"-z"}), 1);
    EXPECT_EQ(StepState, 0u);
    EXPECT_EQ(CurrentStep, 0u);
    EXPECT_EQ(SoftStartFactor, 1.0);
    EXPECT_EQ(ExpandSubcktCount, 25);
    EXPECT_EQ(StatusBarString, nullptr);
    EXPECT_EQ(AccumulatedSeconds, 0.0);
}

TEST(SetTheNetlistDir, KeepsTheFolderAndEntersIt) {
    fs::path saved = fs::current_path();
    char pattern[] = "/tmp/netdirXXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name from here
    // on and must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "sub");

    SetTheNetlistDir(nullptr);
    EXPECT_EQ(TheNetlistDir, nullptr);
    // A name without a separator has no folder part, so the pointer stays null and the working
    // directory stays as it is.
    SetTheNetlistDir("plain.cir");
    EXPECT_EQ(TheNetlistDir, nullptr);
    // The folder part is what precedes the last separator, here nothing. That gives an empty
    // string, not null, so callers have to tell the two apart.
    SetTheNetlistDir("/root.cir");
    ASSERT_NE(TheNetlistDir, nullptr);
    EXPECT_STREQ(TheNetlistDir, "");
    EXPECT_EQ(fs::current_path(), saved) << "an empty folder is not entered";
    std::string path = (dir / "sub" / "x.cir").string();
    SetTheNetlistDir(path.c_str());
    EXPECT_EQ(fs::path(TheNetlistDir), dir / "sub");
    EXPECT_EQ(fs::current_path(), dir / "sub");
    // A backslash separates as well: the path mixes both kinds, and the cut falls at the last one,
    // which leaves dir itself.
    std::string back = dir.string() + "\\x.cir";
    SetTheNetlistDir(back.c_str());
    EXPECT_EQ(fs::path(TheNetlistDir), dir);

    // Clears the global and leaves the folder before it is deleted; otherwise the tests that
    // follow would start in a directory that is gone.
    SetTheNetlistDir(nullptr);
    fs::current_path(saved);
    fs::remove_all(dir);
}

TEST(RunHelpers, FileIsEmpty) {
    char pattern[] = "/tmp/emptyXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // mkstemp has already created the file with no bytes in it; from here the test needs its name,
    // not the descriptor.
    close(fd);
    EXPECT_TRUE(FileIsEmpty(pattern));
    WriteFile(pattern, "x");
    EXPECT_FALSE(FileIsEmpty(pattern));
    unlink(pattern);
    // A file that does not exist, like a null path, counts as not empty. A false result therefore
    // does not prove that there is data.
    EXPECT_FALSE(FileIsEmpty(pattern));
    EXPECT_FALSE(FileIsEmpty(nullptr));
}

TEST(RunHelpers, ParamLinePrints22Digits) {
    struct Case {
        const char* name;
        Real value;
        const char* text;
    };
    // The values are printed to 22 significant digits with trailing zeros dropped. 1.5 is exact in
    // binary and stays short, while 0.1 shows the digits of its nearest double.
    const Case cases[] = {
        {"r", 1.5, ".param r=1.5"},
        {"c", 0.1, ".param c=0.1000000000000000055511"},
        {"big", -1e300, ".param big=-1.000000000000000052505e+300"},
    };
    for (const Case& c : cases) {
        // The returned line is on the heap and belongs to the caller, who releases it with free.
        char* text = ParamLine(c.name, c.value);
        EXPECT_STREQ(text, c.text);
        free(text);
    }
    // The name alone takes 500 characters and the value another 29, so the result has to be sized
    // by the name and not by a fixed short buffer.
    std::string longName(500, 'n');
    char* text = ParamLine(longName.c_str(), -1.2345678901234567e-300);
    EXPECT_EQ(std::string(text), ".param " + longName + "=-1.234567890123456756702e-300");
    free(text);
}

TEST(RunHelpers, DotMeasureSearchAndTitle) {
    // The cards are built from last to first because each one points to its successor. The
    // upper-case .MEASURE also checks that the search ignores case.
    sCard third{3, 0, const_cast<char*>(".MEASURE tran x max v(1)"), nullptr, nullptr};
    sCard second{2, 0, const_cast<char*>("r1 1 0 1k"), nullptr, &third};
    sCard title{1, 0, const_cast<char*>(".meas in the title does not count"), nullptr, &second};
    EXPECT_TRUE(ThereIsADotMeasureStatement(&title));
    // With the chain cut only the title is left, and its .meas must not be taken for a statement.
    title.nextcard = nullptr;
    EXPECT_FALSE(ThereIsADotMeasureStatement(&title));
    EXPECT_FALSE(ThereIsADotMeasureStatement(nullptr));

    // The title is an empty string, never null, both without a current circuit and for a circuit
    // that has no deck yet.
    EXPECT_STREQ(CircuitTitle(), "");
    sCurrentCircuit circuit{};
    ft_curckt = &circuit;
    EXPECT_STREQ(CircuitTitle(), "");
    circuit.ci_deck = &title;
    EXPECT_STREQ(CircuitTitle(), ".meas in the title does not count");
    // The circuit is a local of this test, so the global must let go of it before the function
    // returns.
    ft_curckt = nullptr;
}

TEST(Profiling, ThreadCountsAndTheReset) {
    struct Case {
        bool multi;
        int wanted;
        int budget;  // Nthreads afterwards
        int used;    // the pass counts
    };
    // With the pool on, a wish of 0 becomes 1 and 40 is held to 16. With it off, the budget of 8
    // is kept but each pass gets one thread.
    const Case cases[] = {
        {true, 0, 1, 1}, {true, 5, 5, 5}, {true, 40, 16, 16}, {false, 8, 8, 1},
    };
    bool savedMulti = MultiThreadedSolver;
    for (const Case& c : cases) {
        MultiThreadedSolver = c.multi;
        Nthreads = c.wanted;
        SetThreadCount();
        EXPECT_EQ(Nthreads, c.budget) << c.wanted;
        for (int n : {NloadThreads, NtruncThreads, NconvThreads, NspClearThreads})
            EXPECT_EQ(n, c.used) << c.wanted;
    }

    MultiThreadedSolver = true;
    Nthreads3 = 4;
    LoadProfile = sProfile{3, 2, 31, {5.0}};
    FactorProfile.state = 3;
    SingleThreadedConvTime = 9.0;
    MatrixSolveTime1 = 2.0;
    ClearProfilingState();
    EXPECT_EQ(Nthreads3, 0);
    EXPECT_EQ(LoadProfile.state, 1);
    EXPECT_EQ(LoadProfile.reprofiles, 0);
    EXPECT_EQ(LoadProfile.nsamples, 0);
    EXPECT_EQ(LoadProfile.samples[0], 0.0);
    EXPECT_EQ(FactorProfile.state, 1);
    EXPECT_EQ(SingleThreadedConvTime, 0.0);
    // This time is reset to a huge value and not to zero, unlike SingleThreadedConvTime above.
    EXPECT_EQ(MatrixSolveTime1, 1e308);
    MultiThreadedSolver = false;
    ClearProfilingState();
    EXPECT_EQ(LoadProfile.state, 0) << "without the thread pool nothing is profiled";
    MultiThreadedSolver = savedMulti;
}


// ---- The run sequence ----------------------------------------------------------------------

const char* const kDivider = "* divider\nv1 in 0 1\nr1 in 0 1k\n.op\n.end\n";

TEST_F(SpiceMainTest, ParseOnlyWritesTheExpandedDeckAndNothingElse) {
    struct Case {
        const char* netlist;
        const char* listing;
    };
    // Element names come out in lower case while the title keeps its capitals. In the stepped
    // decks the first step is filled in: k=2 turns {k*1k} into 2000, and the first temperature
    // becomes .options temp=20.
    const Case cases[] = {
        // Output and post-processing cards leave the deck (.op stays), comments and blank
        // lines go, the options come last.
        {"* Control cards\n"
         "V1 in 0 1\n"
         "\n"
         "r1 in out 1k\n"
         "* a comment line\n"
         "R2 out 0 1k\n"
         ".save v(out)\n"
         ".print tran v(out)\n"
         ".probe\n"
         ".four 1k v(out)\n"
         ".MEAS tran x max v(out)\n"
         ".width out=80\n"
         ".options reltol=1e-4\n"
         ".op\n"
         ".end\n",
         "* Control cards\n"
         "v1 in 0 1\n"
         "r1 in out 1k\n"
         "r2 out 0 1k\n"
         ".op\n"
         ".options reltol=1e-4\n"
         ".end\n"},
        // Stepped: only the first step, whose parameter value wins over the .param card.
        {"* param\n.param k=5\n.step param k list 2 3 4\nr1 1 0 {k*1k} tc1=0\nv1 1 0 1\n"
         ".op\n.end\n",
         "* param\nr1 1 0 2000 tc1=0\nv1 1 0 1\n.op\n.end\n"},
        {"* temp\n.step temp list 20 30\nr1 1 0 1k\nv1 1 0 1\n.op\n.end\n",
         "* temp\nr1 1 0 1k\nv1 1 0 1\n.op\n.options temp=20\n.end\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "c.cir", c.netlist);
        // Whatever the stream held before is overwritten.
        ftruncate(fileno(log_), 0);
        rewind(log_);
        // The filler is longer than any of the listings, so a run that wrote over it without
        // cutting the stream would leave a tail of x behind the deck.
        fputs(std::string(5000, 'x').c_str(), log_);
        // A path that is set makes this a parse-only run. The string stays the test's own: it is
        // freed here after the run and the pointer cleared, so that later runs simulate again.
        NetListOnlyLogPath = strdup("c.sp");
        int result = Run({"c.cir"});
        free(NetListOnlyLogPath);
        NetListOnlyLogPath = nullptr;
        EXPECT_EQ(result, 0) << SpiceErrMessage;
        EXPECT_EQ(Logged(), c.listing);
        EXPECT_EQ(ft_curckt, nullptr);
        EXPECT_EQ(StepJob, nullptr);
        EXPECT_EQ(NdotSteps, 0);
    }
}

TEST_F(SpiceMainTest, ARunLogsTheCircuitAndGetsToTheAnalysis) {
    // Twice in one process: the second run starts from the same state as the first.
    WriteFile(dir_ / "d.cir", kDivider);
    std::string first;
    for (int run = 0; run < 2; run++) {
        ftruncate(fileno(log_), 0);
        rewind(log_);
        int result = Run({"d.cir", "-r", "d.raw"});
        std::string log = Logged();
        EXPECT_EQ(log.rfind("Circuit: * divider\n\n", 0), 0u) << log;
        EXPECT_EQ(log.find("Error on line"), std::string::npos) << log;
        // Either outcome is accepted, but a failure has to be consistent: result -1, a fatal line
        // in the log and no raw file left over.
        if (result != 0) {
            EXPECT_EQ(result, -1);
            EXPECT_NE(log.find("\nFatal Error: "), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(dir_ / "d.raw")) << "a raw file without data is removed";
        }
        // The date and the elapsed time are the only lines allowed to differ between runs.
        std::string stable;
        // Takes the log apart line by line, each with its line end; a last line without one runs
        // to the end of the text. As end lies beyond at, the loop moves on each time.
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            end = end == std::string::npos ? log.size() : end + 1;
            std::string line = log.substr(at, end - at);
            if (line.rfind("Date: ", 0) != 0 && line.rfind("Total elapsed time: ", 0) != 0)
                stable += line;
            at = end;
        }
        if (run == 0)
            first = stable;
        else
            EXPECT_EQ(stable, first);
        EXPECT_EQ(ft_curckt, nullptr);
        EXPECT_EQ(Ntrash, 0);
    }
}

TEST_F(SpiceMainTest, TheLogStreamIsLetGoWhenTheRunReturns) {
    // The caller closes its stream after the run (the windowed program after every run), so a
    // log line written later, by another circuit's setup for instance, must not reach it.
    WriteFile(dir_ / "d.cir", kDivider);
    // These are three different ways out of SpiceMain, and the stream must be released on each of
    // them.
    const std::vector<const char*> runs[] = {
        {"d.cir", "-r", "d.raw"},  // to the end
        {"missing.cir"},           // a fatal error
        {"-z", "d.cir"},           // an argument error
    };
    for (const auto& args : runs) {
        ftruncate(fileno(log_), 0);
        rewind(log_);
        Run(args);
        EXPECT_EQ(cp_out, nullptr) << args[0];
        SpiceLog("after the run\n");
        QuietSpiceLog2("after the run\n");
        EXPECT_EQ(Logged().find("after the run"), std::string::npos) << args[0];
    }
}

// -a asks for the text form of the raw file for this run only; -b for the binary form.
TEST_F(SpiceMainTest, AsciiAndBinaryRawFileOptions) {
    WriteFile(dir_ / "d.cir", kDivider);
    // Runs with the given options and returns the whole raw file, so the checks can look at the
    // data as well as the header.
    auto header = [&](std::initializer_list<const char*> args) {
        EXPECT_EQ(Run(args), 0) << Logged();
        std::ifstream in(dir_ / "d.raw", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string text = header({"-a", "d.cir", "-r", "d.raw"});
    EXPECT_NE(text.find("\nValues:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nBinary:\n"), std::string::npos);
    EXPECT_NE(text.find("1.000000000000000e+00"), std::string::npos) << text;  // V(in)
    // The second run writes the same d.raw again, so the binary marker also shows that the text
    // file was replaced.
    const std::string binary = header({"-b", "d.cir", "-r", "d.raw"});
    EXPECT_NE(binary.find("\nBinary:\n"), std::string::npos);
    EXPECT_FALSE(AsciiRawFile);  // the setting itself is left as it was
}

TEST_F(SpiceMainTest, PrintListingLogsTheExpandedNetlistInsteadOfTheCircuitLine) {
    WriteFile(dir_ / "d.cir", kDivider);
    // The flag is cleared straight after the run, before any check, so that a failing expectation
    // cannot leave it set.
    PrintListing = true;
    Run({"d.cir"});
    PrintListing = false;
    std::string log = Logged();
    EXPECT_NE(log.find("\n    --- Expanded Netlist ---\n* divider\nv1 in 0 1\nr1 in 0 1k\n.op\n"
                       ".end\n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Circuit:"), std::string::npos);
}

TEST_F(SpiceMainTest, ADeckWithoutCircuitCards) {
    struct Case {
        const char* netlist;
        const char* log;
    };
    // The warning comes when nothing follows the title except perhaps .end. The third deck does
    // have lines, so it passes that point without a warning and fails once its cards have been
    // taken out.
    const Case cases[] = {
        {"* only a title\n",
         "Warning: No lines in input\nFatal Error: No circuit found in source\n"},
        {"* only a title\n.end\n",
         "Warning: No lines in input\nFatal Error: No circuit found in source\n"},
        // Cards that leave the deck before the parser sees it.
        {"* title\n* a comment\n.save v(1)\n.print tran v(1)\n",
         "Fatal Error: No circuit found in source\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir_ / "n.cir", c.netlist);
        ftruncate(fileno(log_), 0);
        rewind(log_);
        EXPECT_EQ(Run({"n.cir"}), -1) << c.netlist;
        EXPECT_EQ(Logged(), c.log) << c.netlist;
        EXPECT_EQ(Ntrash, 0);
    }
}

TEST_F(SpiceMainTest, ACancelSeenAfterTheExpansionEndsTheRun) {
    WriteFile(dir_ / "d.cir", kDivider);
    // Raised before the run starts, the flag must survive the run's own reset of state. The
    // circuit line is still logged, as the flag is first acted on after the subcircuit expansion.
    CancelSpiceRun = 1;
    int result = Run({"d.cir"});
    // The run does not clear the request by itself here, so the test does; a flag left set would
    // cancel the next run as well.
    CancelSpiceRun = 0;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Logged(),
              "Circuit: * divider\n\nFatal Error: Simulation canceled during subcircuit "
              "expansion.\n");
}

TEST_F(SpiceMainTest, TheFlatNetlistOption) {
    WriteFile(dir_ / "f.cir", "* flat\nv1 1 0 1\nr1 1 0 1k\n.options flatnetlist=flat.net\n"
                              ".op\n.end\n");
    WriteFile(dir_ / "g.cir", "* flat\nv1 1 0 1\nr1 1 0 1k\n.options flatnetlist=no/flat.net\n"
                              ".op\n.end\n");
    Run({"f.cir"});
    EXPECT_EQ(Logged().find("Couldn't open"), std::string::npos);
    std::ifstream in(dir_ / "flat.net");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the expanded deck, not the source: the options card has moved behind .op,
    // although it came before it in the netlist.
    EXPECT_EQ(text, "* flat\nv1 1 0 1\nr1 1 0 1k\n.op\n.options flatnetlist=flat.net\n.end\n");
    EXPECT_EQ(Flatnetlist, nullptr);

    ftruncate(fileno(log_), 0);
    rewind(log_);
    // The folder "no" does not exist, so the file cannot be created, and the log must name the
    // path as the option gave it.
    Run({"g.cir"});
    EXPECT_NE(Logged().find("Couldn't open file \"no/flat.net\" for flat netlist.\n"),
              std::string::npos)
        << Logged();
    EXPECT_EQ(Flatnetlist, nullptr);
}

TEST_F(SpiceMainTest, AFailureAfterTheFlatNetlistOptionIsParsed) {
    // The failure path frees the option's path once.
    WriteFile(dir_ / "e.cir", "* flat\nv1 1 0 1\nr1 1 0 1k\n.options flatnetlist=e.net\n"
                              ".end\n");
    // Unlike f.cir this deck has no .op card, and the run fails after the option has stored its
    // path. A null pointer afterwards shows that the failure path has let go of it too.
    EXPECT_EQ(Run({"e.cir"}), -1);
    EXPECT_EQ(Flatnetlist, nullptr);
    EXPECT_EQ(Ntrash, 0);
}

}  // namespace
