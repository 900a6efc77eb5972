// Tasks, jobs and the dispatch of the one analysis.
#include "ckt_fixture.h"

namespace ckttest {
namespace {

// Runs CKTdoJob on a small circuit of two resistors and checks what the settings of a task turn
// into: circuit fields and flags, log text, fatal text and the returned result. Most tests change
// the task made in SetUp and then call Run, where an empty string means that the job came back
// without a fatal stop. The dispatch tests register other entry points for an analysis before
// creating its job, since the job looks them up when it runs.
class Job : public CircuitTest {
protected:
    void SetUp() override {
        CircuitTest::SetUp();
        Resistor("r1", "a", "0", 1e3);
        Resistor("r2", "a", "0", 1e3);
        task = CKTnewTask(ckt, Name("task"));
    }
    void TearDown() override {
        // CKTdelTask takes the circuit, so the task has to go before the base fixture tears down.
        CKTdelTask(ckt, task);
        CircuitTest::TearDown();
    }
    // Runs the job; returns the fatal text ("" when the job returned) and the log.
    std::string Run(int* result = nullptr, std::string* logged = nullptr) {
        LogCapture log;
        // Stays -99 when a fatal stop cuts the job off before the assignment, so a caller can tell
        // that no result came back.
        int r = -99;
        std::string fatal = FatalText([&] { r = CKTdoJob(ckt, task); });
        if (result) *result = r;
        if (logged) *logged = log.Text();
        return fatal;
    }
    sTSKtask* task = nullptr;
};

TEST(IsOp, OperatingPointSpellings) {
    const std::pair<const char*, int> cases[] = {
        {".op", 1}, {".op ", 1}, {".op\t", 1}, {".op\r", 1}, {".opt", 0},
        {".options", 0}, {"op", 0}, {"", 0}, {".o", 0}};
    for (auto [text, expected] : cases) EXPECT_EQ(expected, isOp(text)) << text;
}

TEST_F(Job, OneAnalysisPerDeck) {
    // The options entry yields the task itself and does not count as the one analysis, so the .op
    // after it is still accepted.
    EXPECT_EQ(task, CKTnewAnal(ckt, ANAL_OPT, "options", task, nullptr));
    sJOB* op = CKTnewAnal(ckt, ANAL_DCO, "op", task, ".op");
    ASSERT_NE(nullptr, op);
    EXPECT_EQ(op, task->jobs);
    EXPECT_EQ(ANAL_DCO, op->JOBtype);
    EXPECT_STREQ(".op", ckt->CKTanalysisCmd);
    // Repeating the operating point is refused quietly with null, trailing blank or not; only a
    // different analysis is fatal.
    EXPECT_EQ("", FatalText([&] { EXPECT_EQ(nullptr, CKTnewAnal(ckt, ANAL_DCO, "op", task, ".op ")); }));
    EXPECT_EQ("", FatalText([&] { EXPECT_EQ(nullptr, CKTnewAnal(ckt, ANAL_DCO, "op", task, ".op")); }));
    EXPECT_EQ("Multiple analyses requested:\n    .op\n    .tran 1m",
              FatalText([&] { CKTnewAnal(ckt, ANAL_TRAN, "tran", task, ".tran 1m"); }));
    // None of the refused requests was linked behind the first job.
    EXPECT_EQ(nullptr, op->JOBnextJob);
}

TEST_F(Job, TaskDefaultsComeFromTheSettings) {
    EXPECT_DOUBLE_EQ(300.15, task->TSKtemp);
    EXPECT_EQ(TrapIntegration ? 1 : 2, task->TSKintegrateMethod);
    EXPECT_EQ(2, task->TSKmaxOrder);
    EXPECT_EQ(33, task->TSKnumSrcSteps);
    EXPECT_EQ(-1.0, task->TSKcshuntintern);
    EXPECT_DOUBLE_EQ(1.4142135623730951, task->TSKzcrit);
    EXPECT_EQ(TSKF_TRYTOCOMPACT | (DampInductors ? TSKF_DAMPINDUCTORS : 0) |
                  (GminCurrents ? TSKF_GMINCURRENTS : 0),
              task->TSKflags);

    // The setting is global and is read while a task is created, so it is set before CKTnewTask
    // and put back afterwards.
    const uint8_t saved = TSKnoGminStepping;
    TSKnoGminStepping = 1;
    sTSKtask* other = CKTnewTask(ckt, Name("other"));
    EXPECT_EQ(0, other->TSKnumGminSteps);
    CKTdelTask(ckt, other);
    TSKnoGminStepping = saved;
}

TEST_F(Job, TaskFlagsReachTheCircuitBitByBit) {
    const std::pair<uint16_t, uint16_t> map[] = {
        {TSKF_GMINCURRENTS, CKTF_GMINCURRENTS}, {TSKF_THEVINDUC, CKTF_THEVINDUC},
        {TSKF_DAMPINDUCTORS, CKTF_DAMPINDUCTORS}, {TSKF_FLAGLOADS, CKTF_FLAGLOADS},
        {TSKF_NOOPITER, CKTF_NOOPITER},         {TSKF_TRYTOCOMPACT, CKTF_TRYTOCOMPACT},
        {TSKF_FASTACCESS, CKTF_FASTACCESS},     {TSKF_ACCT, CKTF_ACCT},
        {TSKF_NOACHACK, CKTF_NOACHACK}};
    for (auto [taskBit, circuitBit] : map) {
        SCOPED_TRACE(taskBit);
        // One circuit serves all rows, so the mark of a finished setup and the solver's state are
        // dropped to make each run set up afresh.
        CKTsetupCalled = false;
        NIdestroy(ckt);
        task->TSKflags = taskBit;
        EXPECT_EQ("", Run());
        // Compares the whole flag word, so a bit that lands in the wrong place or a stray extra
        // one fails too.
        EXPECT_EQ(circuitBit, ckt->CKTflags);
    }
}

TEST_F(Job, GmaxBelowOneIsReplacedByOneOverGmin) {
    struct Case {
        double gmax, expected;
        const char* logged;
    };
    // 0.5 is below one and gives way to 1e12 with a message, 0 gives the same value silently, and
    // 1e9 passes unchanged.
    const Case cases[] = {
        {0.5, 1e12, "Invalid Gmax: 0.5     Reseting to default: 1e+12\n\n"},
        {0.0, 1e12, ""},
        {1e9, 1e9, ""},
    };
    for (const Case& c : cases) {
        CKTsetupCalled = false;
        NIdestroy(ckt);
        task->TSKgmax = c.gmax;
        std::string logged;
        EXPECT_EQ("", Run(nullptr, &logged));
        EXPECT_DOUBLE_EQ(c.expected, ckt->CKTgmax);
        EXPECT_EQ(c.logged, logged);
    }
}

TEST_F(Job, OptionsIntoTheCircuit) {
    task->TSKstepGmin = 1;
    task->TSKnumGminSteps = 0;
    task->TSKcshunt = 1e-15;
    task->TSKminDeltaGmin = -1e-20;
    task->TSKzcrit = 0.0;
    task->TSKeffStart = 1e-3;
    task->TSKeffStop = 2e-3;
    EXPECT_EQ("", Run());
    EXPECT_EQ(1e-3, ckt->CKTeffStart);
    EXPECT_EQ(2e-3, ckt->CKTeffStop);
    // With TSKstepGmin set, a step count of 0 arrives as 10, and the circuit gains NOOPITER
    // although the task's flags lack it.
    EXPECT_EQ(10, ckt->CKTnumGminSteps);
    EXPECT_TRUE(ckt->CKTflags & CKTF_NOOPITER);
    EXPECT_EQ(1e-15, ckt->CKTcshuntintern) << "-1 takes the value of cshunt";
    EXPECT_EQ(1e-20, ckt->CKTminDeltaGmin);
    // The run writes to the task too: -1e-20 reaches the circuit as 1e-20 while the task ends up
    // with 3e-16, so a second run would not start from the value set above.
    EXPECT_EQ(3e-16, task->TSKminDeltaGmin);
    EXPECT_EQ(0.001, ckt->CKTzcrit);
    EXPECT_EQ(1.0, ckt->CKT_fraTbin);
    EXPECT_EQ(task->TSKtemp, ckt->CKTtemp);
}

TEST_F(Job, GroundOnlyCircuitStops) {
    // The fixture's circuit already has node a, and Run is tied to that circuit, hence a separate
    // one and a direct call.
    sCKTcircuit* empty = CKTinit();
    CKTground(empty, nullptr, Name("0"));
    EXPECT_EQ("This circuit does not contain a node other than node \"0\" (GND)",
              FatalText([&] { CKTdoJob(empty, task); }));
    CKTdestroy(empty);
}

TEST_F(Job, AnalysisNotBuiltFailsWithAMessage) {
    // Every analysis registers itself; take one out to stand for one that is not built.
    sAnalysisInfo saved = TRANinfo;
    CKTregisterAnalysis(ANAL_TRAN, nullptr, nullptr, nullptr, nullptr, 0);
    // Creating the job still succeeds; the refusal comes only when it is run.
    CKTnewAnal(ckt, ANAL_TRAN, "tran", task, ".tran 1m");
    EXPECT_EQ("The .tran analysis is not available in this build.", Run());
    TRANinfo = saved;
}

// The entry points are plain function pointers and cannot capture, so they record into globals.
sCKTcircuit* seenCircuit = nullptr;
int seenCurrentAnalysis = -1;
int initCalls = 0;
int FakeInit(sCKTcircuit*, sJOB*) { return ++initCalls, 0; }
int FakeAnalysis(sCKTcircuit* ckt, int) {
    seenCircuit = ckt;
    seenCurrentAnalysis = ckt->CKTcurrentAnalysis;
    return 42;
}

TEST_F(Job, DispatchRunsInitThenTheAnalysis) {
    initCalls = 0;
    sAnalysisInfo saved = ACinfo;
    CKTregisterAnalysis(ANAL_AC, nullptr, nullptr, FakeInit, FakeAnalysis, 0);
    sJOB* ac = CKTnewAnal(ckt, ANAL_AC, "ac", task, ".ac dec 10 1 1k");
    // Set beforehand so that the 0 checked below shows the run cleared it.
    DebugDotOp = 1;
    int result = 0;
    EXPECT_EQ("", Run(&result));
    EXPECT_EQ(42, result);
    EXPECT_EQ(1, initCalls);
    EXPECT_EQ(ckt, seenCircuit);
    EXPECT_EQ(4, seenCurrentAnalysis) << "AC and noise mark the circuit before setup";
    EXPECT_EQ(ac, ckt->CKTcurJob);
    EXPECT_EQ(ac, TheJob);
    EXPECT_EQ(0, DebugDotOp) << "debugop belongs to the operating point only";
    EXPECT_STREQ("Starting analysis run...", StatusBarString());
    ACinfo = saved;
}

TEST_F(Job, StatisticsAndMethodQueries) {
    uIFvalue v{};
    ckt->CKTintegrateMethod = 2;
    ASSERT_EQ(0, CKTacct(ckt, nullptr, 40, &v));
    EXPECT_STREQ("Gear", v.sValue);
    ckt->CKTintegrateMethod = 1;
    CKTacct(ckt, nullptr, 40, &v);
    EXPECT_STREQ("trap", v.sValue);
    // The method is still 1; this flag alone changes the reported name.
    ckt->CKTdoAntiTrap = 1;
    CKTacct(ckt, nullptr, 40, &v);
    EXPECT_STREQ("modified trap", v.sValue);
    ckt->CKTnomTemp = 300.15;
    CKTacct(ckt, nullptr, 9, &v);
    // The circuit holds kelvin and the query answers in Celsius: 300.15 - 273.15 = 27, with a
    // tolerance for rounding.
    EXPECT_NEAR(27.0, v.rValue, 1e-12);
    ckt->CKTstat->STATnumIter = 12;
    ckt->CKTstat->STAToldIter = 5;
    CKTacct(ckt, nullptr, 35, &v);
    // Iterations since the stored mark: 12 - 5 = 7.
    EXPECT_EQ(7, v.iValue);
    EXPECT_EQ(-1, CKTacct(ckt, nullptr, 1, &v));
}

}  // namespace
}  // namespace ckttest
