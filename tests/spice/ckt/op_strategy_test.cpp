// The operating-point search: which strategy finds the point, what it logs, and what it
// leaves behind.
#include "op_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace optest {
namespace {

using OpPoint = OpCircuit;

TEST_F(OpPoint, DividerByDirectNewtonIsExactlyHalf) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    LogCapture log;
    ASSERT_EQ(0, Op());
    EXPECT_EQ(5.0, Sol("2"));
    EXPECT_EQ(10.0, Sol("1"));
    EXPECT_EQ("Direct Newton iteration for .op point succeeded.\n", log.Text());
    // Everything the strategies touched is back.
    EXPECT_EQ(0.0, ckt->CKTdiagGmin);
    EXPECT_EQ(1.0, ckt->CKTsrcFact);
    EXPECT_EQ(1e-12, ckt->CKTgmin);
    EXPECT_EQ(0, AlwaysReorder);
    EXPECT_EQ(0, DoNotQuitOnSingularMatrix);
    EXPECT_EQ(2147483647, MaxFillins);
}

TEST_F(OpPoint, ZeroSourcesAreFoundByInspection) {
    VSource("v1", "1", "0", 0.0);
    ISource("i1", "0", "2", 0.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    LogCapture log;
    ASSERT_EQ(0, Op());
    EXPECT_EQ(".OP point found by inspection.\n", log.Text());
    EXPECT_EQ(0, Iterations());
    EXPECT_EQ(0.0, Sol("2"));
}

// A diode fed through 1k from 10 V: from the zero state plain Newton creeps down 25 mV per
// iteration from 10 V and runs out of iterations; Gmin stepping walks there.
TEST_F(OpPoint, GminSteppingTakesOverWhenDirectNewtonFails) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Diode("d1", "2", "0");
    Build();
    LogCapture log;
    ASSERT_EQ(0, Op());
    const std::string text = log.Text();
    const size_t failed = Find(text, "Direct Newton iteration failed to find .op point.  "
                                     "(Use \".option noopiter\" to skip.)\n");
    const size_t start = Find(text, "Starting Gmin stepping\n");
    const size_t step = Find(text, "\nGmin = ", start);
    const size_t zero = Find(text, "Gmin = 0\n", start);
    const size_t done = Find(text, "Gmin stepping succeeded in finding the operating point.\n\n");
    ASSERT_NE(std::string::npos, failed) << text;
    ASSERT_NE(std::string::npos, start) << text;
    ASSERT_NE(std::string::npos, step) << text;
    ASSERT_NE(std::string::npos, done) << text;
    EXPECT_LT(failed, start);
    EXPECT_LT(step, zero);
    EXPECT_LT(zero, done);
    EXPECT_EQ(std::string::npos, Find(text, "source stepping"));
    // The point satisfies the circuit: the resistor current is the diode current.
    const Real v = Sol("2");
    EXPECT_GT(v, 0.5);
    EXPECT_LT(v, 0.8);
    const Real iR = (10.0 - v) / 1000.0;
    const Real iD = kTDis * (std::exp(v / kTDvt) - 1.0);
    EXPECT_NEAR(iR, iD, 1e-3 * iR);
    EXPECT_EQ(0.0, ckt->CKTdiagGmin);
}

// The diode point by source stepping alone, at the default 33 steps and at 5000: a ramp
// that keeps converging at a new highest source factor is never cut short, however long.
class SourceSteps : public OpCircuit, public ::testing::WithParamInterface<int> {};

TEST_P(SourceSteps, SourceSteppingFindsTheDiodePoint) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Diode("d1", "2", "0");
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTnumSrcSteps = GetParam();
    LogCapture log;
    ASSERT_EQ(0, Op());
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, Find(text, "Direct Newton iteration for .op point skipped.\n"));
    EXPECT_NE(std::string::npos, Find(text, "Gmin stepping method for .op point skipped.\n"));
    EXPECT_NE(std::string::npos, Find(text, "Starting source stepping with srcstepmethod=0\n"));
    EXPECT_EQ(std::string::npos, Find(text, "Source stepping gave up")) << text.substr(0, 2000);
    EXPECT_NE(std::string::npos,
              Find(text, "Source stepping succeeded in finding the operating point.\n\n"));
    // Every tenth step is logged: the ramp took at least its srcsteps steps.
    int logged = 0;
    for (size_t at = Find(text, "Source Step = "); at != std::string::npos;
         at = Find(text, "Source Step = ", at + 1))
        logged++;
    EXPECT_GE(logged, GetParam() / 10);
    const Real v = Sol("2");
    EXPECT_NEAR((10.0 - v) / 1000.0, kTDis * (std::exp(v / kTDvt) - 1.0), 1e-5);
    EXPECT_EQ(1e-12, ckt->CKTgmin);
    EXPECT_EQ(1.0, ckt->CKTsrcFact);
}

INSTANTIATE_TEST_SUITE_P(OpPoint, SourceSteps, ::testing::Values(33, 5000));

// A singular matrix met halfway up the source ramp, after which the ramp goes on and
// succeeds: the solution found must survive the final reset.
TEST_F(OpPoint, SingularStepThenSuccessKeepsTheSolution) {
    VSource("v1", "1", "0", 1.0);
    Flaky("f1", "1", "2");  // node 2 hangs on the flaky conductance alone
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTnumSrcSteps = 2;
    FlakyDropLoads() = 2;  // the load after a failed factorisation drops out too
    LogCapture log;
    ASSERT_EQ(0, Op());
    EXPECT_EQ(0, FlakyDropLoads());  // the singular step did happen
    EXPECT_NE(std::string::npos,
              Find(log.Text(), "Source stepping succeeded in finding the operating point.\n\n"));
    EXPECT_NEAR(1.0, Sol("2"), 1e-9);
    EXPECT_NEAR(1.0, Sol("1"), 1e-9);
}

// With the default method the gmin follows the sources logarithmically: sqrt(gmin) with
// the sources off, gmin at full sources.
TEST_F(OpPoint, SourceSteppingScalesGminWithTheSources) {
    VSource("v1", "1", "0", 1.0);
    Flaky("f1", "1", "2");
    Resistor("r1", "2", "0", 1000.0);
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTnumSrcSteps = 2;
    LogCapture log;
    ASSERT_EQ(0, Op());
    bool off = false, half = false, full = false;
    for (const auto& [factor, gmin] : FlakyLoads()) {
        if (factor == 0.0) {
            off = true;
            EXPECT_DOUBLE_EQ(1e-6, gmin);
        } else if (factor == 0.5) {
            half = true;
            EXPECT_NEAR(1e-9, gmin, 1e-20);
        } else if (factor == 1.0) {
            full = true;
            EXPECT_DOUBLE_EQ(1e-12, gmin);
        }
    }
    EXPECT_TRUE(off && half && full);
    EXPECT_NEAR(0.5, Sol("2"), 1e-9);
}

// A convergence test that always objects: every attempt fails without a singular matrix.
// The Gmin ramp-up must stop at its bound and the search must report the iteration limit.
TEST_F(OpPoint, EveryStrategyFailingEndsWithIterationLimit) {
    VSource("v1", "1", "0", 1.0);
    Resistor("r1", "1", "2", 1000.0);
    Diode("d1", "2", "0");
    Build();
    ckt->CKTnumSrcSteps = 0;
    ckt->CKTptranTau = 0.0;
    TDalwaysObject() = true;
    LogCapture log;
    EXPECT_EQ(E_ITERLIM, Op());
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, Find(text, "Increasing initial diagonal Gmin to 100\n"));
    EXPECT_NE(std::string::npos, Find(text, "Increasing initial diagonal Gmin to 1e+06\n"));
    EXPECT_EQ(std::string::npos, Find(text, "Increasing initial diagonal Gmin to 1e+07\n"));
    EXPECT_NE(std::string::npos, Find(text, "Initial Gmin=1e+06 failed\n"));
    EXPECT_NE(std::string::npos, Find(text, "Gmin stepping failed\n\n"));
    EXPECT_NE(std::string::npos, Find(text, "Source stepping method for .op point skipped.\n"));
    EXPECT_EQ(0.0, ckt->CKTdiagGmin);
    EXPECT_EQ(1e-12, ckt->CKTgmin);
}

// A device that converges only with an extra gmin of 1e-9 or more: at full sources the ramp
// halves the extra gmin after every success and raises it tenfold after every failure, so
// it never reaches zero. Once the extra gmin has stopped falling, each method gives up after
// 2000 steps without progress (about 2400 and 2200 steps in all, where the bound on the total
// would take 100000) and the search reports the iteration limit (the run is cancelled, and
// the test fails, if it has not ended in time).
TEST_F(OpPoint, SourceSteppingThatNeverSettlesGivesUpAtItsBound) {
    VSource("v1", "1", "0", 1.0);
    Flaky("f1", "1", "2");
    Resistor("r1", "2", "0", 1000.0);
    FlakyGminFloor() = 1e-9;
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTptranTau = 0.0;
    LogCapture log;
    // A watchdog cancels the search when it has not ended within nine minutes. The two
    // methods' 4500 steps take well under a second in a release build and a few seconds in
    // the debug build under the sanitizers; a search without its bound never ends.
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false, cancelled = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(540), [&] { return ended; })) {
            cancelled = true;
            CancelSpiceRun = 1;
        }
    });
    const int r = Op();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    done.notify_one();
    watchdog.join();
    CancelSpiceRun = 0;
    ASSERT_FALSE(cancelled) << "source stepping did not end";
    EXPECT_EQ(E_ITERLIM, r);
    const std::string text = log.Text();
    // The method's budget of Newton iterations ends it before its 2000 steps without progress.
    const char* const gaveUp =
        "Source stepping gave up: its Newton iterations at this point are spent.\n";
    const size_t first = Find(text, gaveUp);
    ASSERT_NE(std::string::npos, first) << text.substr(0, 2000);
    EXPECT_NE(std::string::npos,
              Find(text, (std::string(gaveUp) + "Source stepping failed\n\n").c_str(), first + 1));
    EXPECT_EQ(std::string::npos, Find(text, "Source stepping gave up after 100000 steps."));
    EXPECT_EQ(1.0, ckt->CKTsrcFact);
    EXPECT_EQ(1e-12, ckt->CKTgmin);
}

TEST_F(OpPoint, AllStrategiesDisabledAreResetToDefaults) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTnumSrcSteps = 0;
    ckt->CKTptranTau = 0.0;
    LogCapture log;
    ASSERT_EQ(0, Op());
    const std::string text = log.Text();
    EXPECT_EQ(0u, Find(text, "All DC solution strategies were disabled!  Resetting to defaults.\n"));
    EXPECT_NE(std::string::npos, Find(text, "Direct Newton iteration for .op point succeeded.\n"));
    EXPECT_EQ(0, ckt->CKTflags & CKTF_NOOPITER);
    EXPECT_EQ(10, ckt->CKTnumGminSteps);
    EXPECT_EQ(33, ckt->CKTnumSrcSteps);
    EXPECT_EQ(0.1, ckt->CKTptranTau);
}

// Only the pseudo-transient is left: srcsteps=1 neither runs nor mentions source stepping.
TEST_F(OpPoint, PseudoTransientIsTheLastResort) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    ckt->CKTflags |= CKTF_NOOPITER;
    ckt->CKTnumGminSteps = 0;
    ckt->CKTnumSrcSteps = 1;
    ckt->CKTmaxOrder = 2;
    const Real trtol = ckt->CKTtrtol;
    LogCapture log;
    ASSERT_EQ(0, Op());
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, Find(text, "ource stepping")) << text;
    EXPECT_NE(std::string::npos,
              Find(text, "Pseudo Transient succeeded in finding the operating point.\n"));
    EXPECT_NEAR(5.0, Sol("2"), 1e-6);
    // The transient settings are back.
    EXPECT_EQ(2, ckt->CKTmaxOrder);
    EXPECT_EQ(trtol, ckt->CKTtrtol);
    EXPECT_EQ(0.0, ckt->CKTtime);
    EXPECT_EQ(1.0, ckt->CKTsrcFact);
    EXPECT_EQ(0, ckt->CKTinPseudoTran);
    EXPECT_EQ(nullptr, ckt->CKTptranWork);
}

TEST_F(OpPoint, PseudoTransientStopsAtPtranMax) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    ckt->CKTptranMax = 1.5 * ckt->CKTptranTau;  // before the first comparison at 3 tau
    PseudoTranInit(ckt);
    const int r = PseudoTran(ckt);
    const Real t = ckt->CKTtime;
    PseudoTranUnInit(ckt);
    EXPECT_EQ(100, r);
    EXPECT_GT(t, ckt->CKTptranMax);
    EXPECT_EQ(0.0, ckt->CKTtime);
}

// A circuit that settles: the first mark is taken at 2 tau and compared once the time is
// past 1.5 times the mark, so the earliest settled answer comes after 3 tau.
TEST_F(OpPoint, PseudoTransientSettlesAfterThreeTimeConstants) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    const Real tau = ckt->CKTptranTau;
    PseudoTranInit(ckt);
    const int r = PseudoTran(ckt);
    const Real t = ckt->CKTtime;
    PseudoTranUnInit(ckt);
    EXPECT_EQ(0, r);
    EXPECT_GT(t, 3.0 * tau);
    EXPECT_NEAR(5.0, Sol("2"), 1e-9);
}

TEST(PseudoRamp, IsSmoothFromZeroToOne) {
    const struct {
        Real t, expected;
    } cases[] = {{0.0, 0.0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1.0, 1.0}, {2.0, 1.0}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, PseudoRamp(c.t, 1.0)) << "t = " << c.t;
}

// A nodeset pulls node 2 towards 3 V through CKTnodeSetCond; once released the divider's
// own 5 V comes back.
TEST_F(OpPoint, NodesetIsReleased) {
    VSource("v1", "1", "0", 10.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    SetNodeset("2", 3.0);
    Build();
    ASSERT_EQ(1, NnodeSetAsserts);
    LogCapture log;
    ASSERT_EQ(0, Op());
    EXPECT_NEAR(5.0, Sol("2"), 1e-9);
    EXPECT_EQ(0.0, ckt->CKTnodeSetCond);

    // Asserted, the node sits near the nodeset value; released, at the divider's.
    ckt->CKTnodeSetCond = 1.0;
    ASSERT_EQ(0, Solve(MODEDCOP | INITFLOAT));
    EXPECT_NEAR((10.0 / 1000.0 + 3.0) / (2e-3 + 1.0), V("2"), 1e-6);
    EXPECT_EQ(0, RampDownNodeSetCond(ckt, 50));
    EXPECT_EQ(0.0, ckt->CKTnodeSetCond);
    EXPECT_NEAR(5.0, V("2"), 1e-9);
}

TEST_F(OpPoint, NodesetReleaseThatNeverConvergesGivesUp) {
    VSource("v1", "1", "0", 1.0);
    Resistor("r1", "1", "2", 1000.0);
    Diode("d1", "2", "0");
    SetNodeset("2", 0.6);
    Build();
    ckt->CKTnodeSetCond = 1.0;
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    TDalwaysObject() = true;
    EXPECT_EQ(E_NODESETS, RampDownNodeSetCond(ckt, 20));
    EXPECT_EQ(0.0, ckt->CKTnodeSetCond);
    // The release step starts at 0.01 and shrinks by 0.128 per failure until it falls below
    // 1e-5 (double build) or 1e-6 (extended build): the last step tried tells which.
    const double last = 0.01 * std::pow(0.128, Build::kExtended ? 4 : 3);
    EXPECT_NEAR(double(NodeSetDelta), last, 1e-9 * last);
}

TEST_F(OpPoint, TroubleTexts) {
    VSource("v1", "1", "0", 1.0);
    Resistor("r1", "1", "n2", 1000.0);
    sTDinstance* d1 = Diode("d1", "n2", "0");
    Build();
    sJOB tran{ANAL_TRAN, nullptr, nullptr};
    sJOB op{ANAL_DCO, nullptr, nullptr};

    EXPECT_EQ(nullptr, CKTtrouble(nullptr, "x"));
    ckt->CKTcurJob = nullptr;
    EXPECT_EQ(nullptr, CKTtrouble(ckt, "x"));

    const struct {
        sJOB* job;
        const char* text;
        Real time;
        int node;
        sGENinstance* elt;
        const char* expected;
    } cases[] = {
        {&tran, "Time step too small", 0.0, 0, nullptr,
         "Analysis:  Time step too small; initial timepoint: cause unrecorded.\n"},
        {&tran, "Time step too small", 1e-3, Eq("n2"), nullptr,
         "Analysis:  Time step too small; time = 0.001, timestep = 1e-09: trouble with node "
         "\"n2\"\n"},
        {&op, nullptr, 0.0, 0, d1, "Analysis:  trouble with default-instance d1\n"},
    };
    for (const auto& c : cases) {
        ckt->CKTcurJob = c.job;
        ckt->CKTtime = c.time;
        ckt->CKTdelta = 1e-9;
        ckt->CKTtroubleNode = c.node;
        ckt->CKTtroubleElt = c.elt;
        const char* got = CKTtrouble(ckt, c.text);
        ASSERT_NE(nullptr, got);
        EXPECT_STREQ(c.expected, got);
    }
    ckt->CKTcurJob = nullptr;
    ckt->CKTtroubleElt = nullptr;
}

}  // namespace
}  // namespace optest
