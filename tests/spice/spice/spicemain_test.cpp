// The simulator entry: argument handling and result codes, opening the netlist from another
// folder, the failure path and the helpers of the run.
#include "spice/precision.h"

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
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

const std::string kInternal151 =
    "                       --- Internal Error 151 ---\n"
    "Please report this problem with all required files to duplicate the crash\n"
    "to the e-mail address on the Help=>About Corvena IV dialog box\n";
const std::string kInternal152 =
    "                       --- Internal Error 152 ---\n"
    "Please report this problem with all required files to duplicate the crash\n"
    "to the e-mail address on the Help=>About Corvena IV dialog box\n";

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs SpiceMain in a fresh temporary folder with the caller's log stream, as the batch
// entry and the interface do; puts the working directory back afterwards (the run moves it
// into the netlist's folder).
class SpiceMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        char pattern[] = "/tmp/spicemainXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        log_ = tmpfile();
        ASSERT_NE(log_, nullptr);
        LogFilePtr = log_;
    }
    void TearDown() override {
        LogFilePtr = nullptr;
        fclose(log_);
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    int Run(std::vector<const char*> args) {
        args.insert(args.begin(), nullptr);
        return SpiceMain(int(args.size()), args.data());
    }
    std::string Logged() {
        fflush(log_);
        rewind(log_);
        std::string text;
        int c;
        while ((c = fgetc(log_)) != EOF) text += char(c);
        fseek(log_, 0, SEEK_END);
        return text;
    }
    fs::path saved_;
    fs::path dir_;
    FILE* log_ = nullptr;
};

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
        {{"a.cir", "-r"}, -1, "Fatal Error: " + kInternal151 + "\n", kInternal151},
        {{"a.cir", "b.cir"}, -1, "Fatal Error: " + kInternal152 + "\n", kInternal152},
        {{}, -1, "Fatal Error: " + kInternal152 + "\n", kInternal152},
        {{"-a", "-r", "x.raw"}, -1, "Fatal Error: " + kInternal152 + "\n", kInternal152},
    };
    for (const Case& c : cases) {
        ftruncate(fileno(log_), 0);
        rewind(log_);
        EXPECT_EQ(Run(c.args), c.result) << c.log;
        EXPECT_EQ(Logged(), c.log);
        EXPECT_EQ(std::string(SpiceErrMessage), c.message);
        EXPECT_FALSE(IsValidJmpBuf()) << "every exit disarms the unwind target";
        EXPECT_EQ(dummyMatrixElement, nullptr);
    }
}

TEST_F(SpiceMainTest, DashOSendsStandardOutputToTheFile) {
    // In a child process: the redirection is process-wide.
    WriteFile(dir_ / "n.cir", "* title\n");
    auto child = [&](std::vector<const char*> args) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            FILE* err = freopen((dir_ / "stderr.txt").c_str(), "w", stderr);
            int result = err ? Run(args) : 99;
            printf("after the run\n");
            fflush(nullptr);
            _exit(result & 0xff);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child({"-o", "out.txt", "n.cir"}), 255);
    std::ifstream out(dir_ / "out.txt");
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "after the run");

    EXPECT_EQ(child({"-o", "nodir/out.txt", "n.cir"}), 1);
    std::ifstream err(dir_ / "stderr.txt");
    std::getline(err, line);
    EXPECT_EQ(line, "nodir/out.txt: No such file or directory");
}

TEST_F(SpiceMainTest, RunOptionsDoNotOutliveTheRun) {
    WriteFile(dir_ / "a.cir", "* title\n");
    AsciiRawFile = false;
    PrintListing = true;
    Run({"-a", "-q", "a.cir"});
    EXPECT_FALSE(AsciiRawFile);
    EXPECT_TRUE(PrintListing);
    PrintListing = false;
}

TEST_F(SpiceMainTest, AMissingNetlistIsAFatalError) {
    fs::create_directories(dir_ / "sub");
    EXPECT_EQ(Run({"sub/missing.cir", "-r", "sub/missing.raw"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: SPICE could not open file sub/missing.cir\n");
}

TEST_F(SpiceMainTest, ARelativeNetlistInAnotherFolderIsOpened) {
    // The run enters the netlist's folder; the netlist and the raw file keep naming the files
    // they named before.
    WriteFile(dir_ / "sub" / "n.cir", "* divider\nv1 in 0 1\nr1 in 0 1k\n.op\n.end\n");
    WriteFile(dir_ / "sub" / "sub" / "n.cir", "* the wrong file\n");
    WriteFile(dir_ / "sub" / "empty.cir", "");
    EXPECT_EQ(Run({"sub/n.cir", "-r", "out/n.raw"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: Netlist reading is not available in this build.\n");
    EXPECT_EQ(fs::path(ft_rawfile), dir_ / "out" / "n.raw");
    EXPECT_EQ(fs::current_path(), dir_ / "sub");
    ASSERT_NE(TheNetlistDir, nullptr);
    EXPECT_EQ(fs::path(TheNetlistDir), dir_ / "sub");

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
    EXPECT_EQ(Run({"n.cir", "-r", "empty.raw"}), -1);
    EXPECT_FALSE(fs::exists(dir_ / "empty.raw"));
    EXPECT_EQ(Run({"n.cir", "-r", "kept.raw"}), -1);
    EXPECT_TRUE(fs::exists(dir_ / "kept.raw"));
}

TEST_F(SpiceMainTest, TheFatalLineStopsAtTheErrorLogHint) {
    EXPECT_EQ(Run({"x\nTry menu command View=>SPICE Error Log. more"}), -1);
    EXPECT_EQ(Logged(), "Fatal Error: SPICE could not open file x\n");
}

TEST_F(SpiceMainTest, AnOverlongRawPathIsRefused) {
    std::string raw(1100, 'r');
    EXPECT_EQ(Run({"a.cir", "-r", raw.c_str()}), -1);
    EXPECT_NE(std::string(SpiceErrMessage).find("The raw file path is longer than 1023"),
              std::string::npos);
}

TEST_F(SpiceMainTest, ARunStartsFromCleanState) {
    // Whatever a previous run left behind is put back before the next one reads anything.
    StepState = kStepStepped;
    CurrentStep = 5;
    SoftStartFactor = 0.5;
    ExpandSubcktCount = 3;
    StatusBarString = reinterpret_cast<StatusFunction>(&PausedStatusBar);
    AccumulatedSeconds = 10.0;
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
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    fs::create_directories(dir / "sub");

    SetTheNetlistDir(nullptr);
    EXPECT_EQ(TheNetlistDir, nullptr);
    SetTheNetlistDir("plain.cir");
    EXPECT_EQ(TheNetlistDir, nullptr);
    SetTheNetlistDir("/root.cir");
    ASSERT_NE(TheNetlistDir, nullptr);
    EXPECT_STREQ(TheNetlistDir, "");
    EXPECT_EQ(fs::current_path(), saved) << "an empty folder is not entered";
    std::string path = (dir / "sub" / "x.cir").string();
    SetTheNetlistDir(path.c_str());
    EXPECT_EQ(fs::path(TheNetlistDir), dir / "sub");
    EXPECT_EQ(fs::current_path(), dir / "sub");
    std::string back = dir.string() + "\\x.cir";
    SetTheNetlistDir(back.c_str());
    EXPECT_EQ(fs::path(TheNetlistDir), dir);

    SetTheNetlistDir(nullptr);
    fs::current_path(saved);
    fs::remove_all(dir);
}

TEST(RunHelpers, FileIsEmpty) {
    char pattern[] = "/tmp/emptyXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(FileIsEmpty(pattern));
    WriteFile(pattern, "x");
    EXPECT_FALSE(FileIsEmpty(pattern));
    unlink(pattern);
    EXPECT_FALSE(FileIsEmpty(pattern));
    EXPECT_FALSE(FileIsEmpty(nullptr));
}

TEST(RunHelpers, ParamLinePrints22Digits) {
    struct Case {
        const char* name;
        Real value;
        const char* text;
    };
    const Case cases[] = {
        {"r", 1.5, ".param r=1.5"},
        {"c", 0.1, ".param c=0.1000000000000000055511"},
        {"big", -1e300, ".param big=-1.000000000000000052505e+300"},
    };
    for (const Case& c : cases) {
        char* text = ParamLine(c.name, c.value);
        EXPECT_STREQ(text, c.text);
        free(text);
    }
    std::string longName(500, 'n');
    char* text = ParamLine(longName.c_str(), -1.2345678901234567e-300);
    EXPECT_EQ(std::string(text), ".param " + longName + "=-1.234567890123456756702e-300");
    free(text);
}

TEST(RunHelpers, DotMeasureSearchAndTitle) {
    sCard third{3, 0, const_cast<char*>(".MEASURE tran x max v(1)"), nullptr, nullptr};
    sCard second{2, 0, const_cast<char*>("r1 1 0 1k"), nullptr, &third};
    sCard title{1, 0, const_cast<char*>(".meas in the title does not count"), nullptr, &second};
    EXPECT_TRUE(ThereIsADotMeasureStatement(&title));
    title.nextcard = nullptr;
    EXPECT_FALSE(ThereIsADotMeasureStatement(&title));
    EXPECT_FALSE(ThereIsADotMeasureStatement(nullptr));

    EXPECT_STREQ(CircuitTitle(), "");
    sCurrentCircuit circuit{};
    ft_curckt = &circuit;
    EXPECT_STREQ(CircuitTitle(), "");
    circuit.ci_deck = &title;
    EXPECT_STREQ(CircuitTitle(), ".meas in the title does not count");
    ft_curckt = nullptr;
}

TEST(Profiling, ThreadCountsAndTheReset) {
    struct Case {
        bool multi;
        int wanted;
        int budget;  // Nthreads afterwards
        int used;    // the pass counts
    };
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
    EXPECT_EQ(MatrixSolveTime1, 1e308);
    MultiThreadedSolver = false;
    ClearProfilingState();
    EXPECT_EQ(LoadProfile.state, 0) << "without the thread pool nothing is profiled";
    MultiThreadedSolver = savedMulti;
}

}  // namespace
