// The log writers' .step rules, their guards and the marker stripping of QuietSpiceLogII.
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"

#include <gtest/gtest.h>

#include <locale.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A log stream in memory for one test; restores the globals it touches.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream_ = tmpfile();
        ASSERT_NE(stream_, nullptr);
        cp_out = stream_;
        StepState = 0;
        NetListOnlyLogPath = nullptr;
    }
    void TearDown() override {
        cp_out = nullptr;
        StepState = 0;
        NetListOnlyLogPath = nullptr;
        fclose(stream_);
    }
    // What was written since the last call.
    std::string Logged() {
        fflush(stream_);
        fseek(stream_, 0, SEEK_END);
        long end = ftell(stream_);
        fseek(stream_, read_, SEEK_SET);
        std::string text;
        for (long i = read_; i < end; i++) text += char(fgetc(stream_));
        read_ = end;
        fseek(stream_, 0, SEEK_END);
        return text;
    }
    FILE* stream_ = nullptr;
    long read_ = 0;
};

enum Writer { kSpiceLog, kQuiet, kLog2, kQuiet2, kQuiet3, kQuietII, kPutc, kFputs };

void Write(Writer w) {
    switch (w) {
        case kSpiceLog: SpiceLog("%s", "x"); break;
        case kQuiet: QuietSpiceLog("%s", "x"); break;
        case kLog2: SpiceLog2("%s", "x"); break;
        case kQuiet2: QuietSpiceLog2("%s", "x"); break;
        case kQuiet3: QuietSpiceLog3("%s", "x"); break;
        case kQuietII: QuietSpiceLogII("x"); break;
        case kPutc: Putc('x'); break;
        case kFputs: Fputs("x"); break;
    }
}

TEST_F(LogTest, EachWriterFollowsItsStepRule) {
    // Columns: SpiceLog, QuietSpiceLog, SpiceLog2, QuietSpiceLog2, QuietSpiceLog3,
    // QuietSpiceLogII, Putc, Fputs; 1 means the writer writes in that step state.
    struct Row {
        uint32_t state;
        const char* what;
        int writes[8];
    };
    const Row rows[] = {
        {0, "not stepped", {1, 1, 1, 1, 1, 1, 1, 1}},
        {kStepStepped | kStepFirst, "first of several", {1, 1, 1, 1, 0, 1, 1, 1}},
        {kStepStepped, "a middle step", {0, 0, 1, 1, 0, 0, 1, 1}},
        {kStepStepped | kStepInnerRestart, "middle, inner sweep restarted", {0, 0, 1, 1, 0, 0, 1, 1}},
        {kStepStepped | kStepLast, "the last step", {0, 0, 1, 1, 1, 0, 1, 1}},
        {kStepStepped | kStepInnerRestart | kStepLast, "last, inner restarted", {0, 0, 1, 1, 1, 0, 1, 1}},
        {kStepStepped | kStepFirst | kStepLast, "the only step", {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        for (int w = kSpiceLog; w <= kFputs; w++) {
            StepState = row.state;
            Write(Writer(w));
            EXPECT_EQ(Logged(), row.writes[w] ? "x" : "") << row.what << ", writer " << w;
        }
    }
}

TEST_F(LogTest, NothingIsWrittenWhileTheLogIsTheParseOnlyOutput) {
    char path[] = "out.sp";
    NetListOnlyLogPath = path;
    for (int w = kSpiceLog; w <= kFputs; w++) Write(Writer(w));
    EXPECT_EQ(Logged(), "");
}

TEST_F(LogTest, NoStreamAndNullArgumentsWriteNothing) {
    cp_out = nullptr;
    for (int w = kSpiceLog; w <= kFputs; w++) Write(Writer(w));  // must not crash
    cp_out = stream_;
    SpiceLog(nullptr);  // flushes only
    QuietSpiceLog3(nullptr);
    QuietSpiceLogII(nullptr);
    Fputs(nullptr);
    EXPECT_EQ(Logged(), "");
}

TEST_F(LogTest, QuietSpiceLogIILeavesOutMarkedStretches) {
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"ab\xAB" "cd\xBB" "ef", "abef"},
        {"ab\xBB" "cd", "ab\xBB" "cd"},              // a closing mark alone is text
        {"\xAB" "x\xBB\xAB" "y\xBB" "z", "z"},       // two stretches
        {"a\xAB\xBB" "b", "ab"},                     // an empty stretch
        {"ab\xAB" "cd", "ab\xAB" "cd"},              // an opening mark alone marks nothing
        {"\xAB" "a\xAB" "b\xBB" "c", "c"},           // the first closing mark ends the stretch
        {"", ""},
    };
    for (const Case& c : cases) {
        QuietSpiceLogII(c.text);
        EXPECT_EQ(Logged(), c.logged) << c.text;
    }
}

// A locale whose decimal point is a comma: the system's, or one built for the test.
locale_t CommaLocale() {
    locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (l != static_cast<locale_t>(0)) return l;
    char dir[] = "/tmp/commalocaleXXXXXX";
    if (!mkdtemp(dir)) return l;
    std::string command = std::string("localedef -i de_DE -c -f UTF-8 ") + dir +
                          "/de_DE.UTF-8 >/dev/null 2>&1";
    if (system(command.c_str()) == 0) {
        const char* old = getenv("LOCPATH");
        std::string saved = old ? old : "";
        setenv("LOCPATH", dir, 1);
        {
#ifdef __SANITIZE_ADDRESS__
            // The C library keeps its copy of the search path for good.
            __lsan::ScopedDisabler leaksOfTheCLibrary;
#endif
            l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
        }
        if (old) setenv("LOCPATH", saved.c_str(), 1); else unsetenv("LOCPATH");
    }
    // The locale object keeps what it loaded; the files can go.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return l;
}

TEST_F(LogTest, NumbersUseThePointInAnyLocale) {
    locale_t comma = CommaLocale();
    if (comma == static_cast<locale_t>(0)) GTEST_SKIP() << "no locale with a decimal comma";
    locale_t previous = uselocale(comma);
    char probe[16];
    snprintf(probe, sizeof probe, "%g", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the test locale is in force";
    SpiceLog("%g", 1.5);
    QuietSpiceLog2("%.2f", 2.25);
    ArmJmpBuf();
    EXPECT_THROW(SpiceError("%g V", 0.5), SpiceUnwind);
    ClearJmpBuf();
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(Logged(), "1.52.25");
    EXPECT_STREQ(SpiceErrMessage, "0.5 V");
    SpiceErrMessage[0] = '\0';
}

}  // namespace

namespace {

// A warning that repeats is logged kLogged times, then only counted; the end of the run logs
// the count of those left out once and starts afresh. Later steps neither log nor count it,
// and threads that give it at once count every occurrence.
TEST_F(LogTest, RepeatedWarningIsLoggedABoundedNumberOfTimesThenCounted) {
    static RepeatedWarning warning("w: iteration maximum");
    ResetRepeatedWarnings();
    int logged = 0;
    for (int i = 0; i < 1000; i++)
        if (warning.Due()) logged++;
    EXPECT_EQ(logged, int(RepeatedWarning::kLogged));
    EXPECT_EQ(warning.count(), 1000u);
    Logged();
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "w: iteration maximum: repeated 980 more times (not logged).\n");
    EXPECT_EQ(warning.count(), 0u);
    // Nothing left out: nothing to say.
    EXPECT_TRUE(warning.Due());
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "");

    // A later step of a stepped run writes nothing, so nothing is counted.
    StepState = kStepStepped;
    for (int i = 0; i < 100; i++) EXPECT_FALSE(warning.Due());
    EXPECT_EQ(warning.count(), 0u);
    StepState = 0;

    // Four threads at once.
    std::vector<std::thread> threads;
    std::atomic<int> due{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; i++)
                if (warning.Due()) due++;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(due.load(), int(RepeatedWarning::kLogged));
    EXPECT_EQ(warning.count(), 20000u);
    ResetRepeatedWarnings();
    EXPECT_EQ(warning.count(), 0u);
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "");
}

// A warning may give its own bound, and one of every step is logged and counted on the later
// steps of a stepped run too, up to the same bound for the whole run.
TEST_F(LogTest, RepeatedWarningOfItsOwnBoundAndOfEveryStep) {
    static RepeatedWarning lines("step lines", 3, true);
    ResetRepeatedWarnings();
    int logged = 0;
    for (int i = 0; i < 2; i++)
        if (lines.Due()) logged++;
    StepState = kStepStepped;
    for (int i = 0; i < 5; i++)
        if (lines.Due()) logged++;
    StepState = 0;
    EXPECT_EQ(logged, 3);
    EXPECT_EQ(lines.count(), 7u);
    Logged();
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "step lines: repeated 4 more times (not logged).\n");
}

// The summary lists the warnings left out in the order they first came in the run, whatever
// order they came in a run before it.
TEST_F(LogTest, RepeatedWarningsAreSummedUpInTheOrderOfTheirRun) {
    static RepeatedWarning first("first note", 1), second("second note", 1);
    ResetRepeatedWarnings();
    for (int i = 0; i < 3; i++) second.Due();
    Logged();
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "second note: repeated 2 more times (not logged).\n");
    for (int i = 0; i < 3; i++) first.Due();
    for (int i = 0; i < 4; i++) second.Due();
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(),
              "first note: repeated 2 more times (not logged).\n"
              "second note: repeated 3 more times (not logged).\n");
    // Started afresh at a run's start, the order is that of the new run.
    second.Due();
    ResetRepeatedWarnings();
    for (int i = 0; i < 2; i++) second.Due();
    for (int i = 0; i < 2; i++) first.Due();
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(),
              "second note: repeated 1 more times (not logged).\n"
              "first note: repeated 1 more times (not logged).\n");
}

}  // namespace

namespace {

// A note given with the same text is written the first time in a run and counted after
// that; the end of the run names it by its first line. Different texts are different notes,
// and a later step neither writes nor counts one.
TEST_F(LogTest, RepeatedNoteIsWrittenOnceThenCounted) {
    ResetRepeatedWarnings();
    for (int i = 0; i < 100; i++) {
        QuietSpiceLogOnce("Questionable use of curly braces in \"r 1 2 {x}\"\n    Error: x\n");
        QuietSpiceLogOnce("note b\n");
    }
    QuietSpiceLogOnce("\nnote c\n");
    QuietSpiceLogOnce("\nnote c\n");
    EXPECT_EQ(Logged(), "Questionable use of curly braces in \"r 1 2 {x}\"\n    Error: x\n"
                        "note b\n\nnote c\n");
    StepState = kStepStepped;
    QuietSpiceLogOnce("note d\n");
    StepState = 0;
    EXPECT_EQ(Logged(), "");
    // Whether the note came for the first time, also where no log writes it.
    EXPECT_FALSE(QuietSpiceLogOnce("note b\n"));
    FILE* log = cp_out;
    cp_out = nullptr;
    EXPECT_TRUE(QuietSpiceLogOnce("note e\n"));
    EXPECT_FALSE(QuietSpiceLogOnce("note e\n"));
    cp_out = log;
    EXPECT_EQ(Logged(), "");
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(),
              "Questionable use of curly braces in \"r 1 2 {x}\": repeated 99 more times (not "
              "logged).\nnote b: repeated 100 more times (not logged).\nnote c: repeated 1 more "
              "times (not logged).\n");
    // The next run starts afresh.
    QuietSpiceLogOnce("note b\n");
    EXPECT_EQ(Logged(), "note b\n");
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "");
}

// A pass writes what the passes before it did not, as often as it gives it; what an earlier
// pass wrote is counted. Outside a pass every text is written.
TEST_F(LogTest, APassCountsTheNotesThatAnEarlierPassWrote) {
    ResetRepeatedWarnings();
    auto pass = [](double temperature) {
        RepeatedNotesPass notes;
        QuietSpiceLog("Model \"%s\": note\n", "nm");
        QuietSpiceLog("Model \"%s\": note\n", "nm");
        SpiceLog("%s: Nsub < Ni\n", "nm");
        if (temperature > 40) SpiceLog("hot: %g\n", temperature);
    };
    pass(27);
    EXPECT_EQ(Logged(), "Model \"nm\": note\nModel \"nm\": note\nnm: Nsub < Ni\n");
    for (double t = 0; t <= 50; t += 10) pass(t);
    EXPECT_EQ(Logged(), "hot: 50\n");
    QuietSpiceLog("Model \"%s\": note\n", "nm");
    EXPECT_EQ(Logged(), "Model \"nm\": note\n");
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(),
              "Model \"nm\": note: repeated 12 more times (not logged).\n"
              "nm: Nsub < Ni: repeated 6 more times (not logged).\n");
}

}  // namespace
