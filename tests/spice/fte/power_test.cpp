// The power report over a hand-built circuit of a test family whose instances carry their
// present current and voltage.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/fte/outplot.h"
#include "spice/fte/power.h"

using namespace SPICE_NS;

namespace {

struct TestInst : sGENinstance {
    Real i;  // current into terminal 1, amperes
    Real v;  // voltage from terminal 1 to 2, volts
};

Real Current(sCKTcircuit*, sGENinstance* g) { return static_cast<TestInst*>(g)->i; }
Real Voltage(sCKTcircuit*, sGENinstance* g) { return static_cast<TestInst*>(g)->v; }

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        info_.terminals = 2;
        info_.ports[0] = {Current, nullptr, "I(%s)", Voltage, "V(%s)"};
        info_.power[0] = {Current, Voltage};
        saved_ = DEVices[DEV_RES];
        DEVices[DEV_RES] = &info_;
        ckt_.CKThead[DEV_RES] = &model_;
        plot_.circuit = &ckt_;
        DestroyPowerCalcResults();
    }
    void TearDown() override {
        DestroyPowerCalcResults();
        DEVices[DEV_RES] = saved_;
        ContnSteadyStateSet = BurstSteadyStateSet = 0;
        for (TestInst* i : insts_) {
            std::free(i->GENname);
            std::free(i->GENpwr);
            delete i;
        }
    }
    TestInst* Add(const char* name, Real i, Real v) {
        auto* inst = new TestInst{};
        inst->GENname = strdup(name);
        inst->i = i;
        inst->v = v;
        inst->GENnextInstance = model_.GENinstances;
        model_.GENinstances = inst;
        insts_.push_back(inst);
        return inst;
    }
    // Opens the continuous window at time 0 and integrates n points dt apart with the values
    // set by step(k) before point k.
    template <typename F>
    void Run(int n, double dt, F step) {
        ContnSteadyStateSet = 1;
        ckt_.CKTsteadystate = 2;
        ckt_.CKTtime = 0.0;
        InitializePwrCalcReq(&plot_, kPwrContinuous);
        for (int k = 1; k <= n; k++) {
            step(k);
            ckt_.CKTtime = k * dt;
            UpdatePwrCalcReq(&plot_, dt);
        }
        EndPwrCalcReq(&plot_, 0);
    }

    sDeviceInfo info_{};
    sDeviceInfo* saved_ = nullptr;
    sCKTcircuit ckt_{};
    sGENmodel model_{};
    sRunDesc plot_{};
    std::vector<TestInst*> insts_;
};

TEST_F(PowerTest, ResistorWithOneVoltAndOneAmp) {
    Add("r1", 1.0, 1.0);
    AddPwrCalcDeviceEntry("r1");
    InitializePwrCalcReq(&plot_, kPwrBurst);  // opened, but never active
    Run(10, 1e-4, [](int) {});
    EXPECT_TRUE(PowerCalcsFinished);
    EXPECT_DOUBLE_EQ(PwrCalcResultsPeriod, 1e-3);
    double power = 0, energy = -1;
    int branches = 0;
    const int e = LookUpPowerCalcResult("R1", &power, &energy, &branches);
    ASSERT_EQ(e, 0);
    EXPECT_DOUBLE_EQ(power, 1.0);
    EXPECT_EQ(energy, 0.0);
    ASSERT_EQ(branches, 5);
    const sPwrCalcPort* port = LookUpPowerCalcBranchResult(e, 0);
    ASSERT_NE(port, nullptr);
    const double expected[] = {1.0, 1.0, 1.0, 1.0, 1.0};  // avg, |avg|, rms, min, max
    for (int k = 0; k < 5; k++) {
        EXPECT_DOUBLE_EQ(port->current[k], expected[k]) << k;
        EXPECT_DOUBLE_EQ(port->voltage[k], expected[k]) << k;
    }
    // The burst window never saw an active point: its extremes keep their start values.
    EXPECT_EQ(port->burstCurrent.minimum, std::numeric_limits<Real>::infinity());
    EXPECT_EQ(port->burstCurrent.maximum, -std::numeric_limits<Real>::infinity());
    EXPECT_EQ(LookUpPowerCalcBranchResult(e, 5), nullptr);
    EXPECT_EQ(LookUpPowerCalcResult("r2", nullptr, nullptr, nullptr), -1);
}

TEST_F(PowerTest, EnergyIsTheTrapezoidOfBothFactors) {
    TestInst* r = Add("r1", 0.0, 0.0);
    AddPwrCalcDeviceEntry("r1");
    // Current and voltage both ramp 0 -> 2 over one interval of 1 s: 0.25 * 1 * 2 * 2 = 1 J
    // (the exact integral of t^2 would be 4/3). Current -1 -> 1 gives RMS of the midpoint 0.
    Run(1, 1.0, [&](int) {
        r->i = 2.0;
        r->v = 2.0;
    });
    double power = 0;
    LookUpPowerCalcResult("r1", &power, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(power, 1.0);
    const sPwrCalcPort* port = LookUpPowerCalcBranchResult(0, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_DOUBLE_EQ(port->current[0], 1.0);  // midpoint value
}

TEST_F(PowerTest, SourceToLoadEfficiency) {
    // 10 V source, 1 ohm series resistance, 4 ohm load: 2 A. The source's current flows into
    // its positive terminal against the voltage, so it dissipates -20 W.
    Add("v1", -2.0, 10.0);
    Add("rs", 2.0, 2.0);
    Add("rl", 2.0, 8.0);
    for (const char* n : {"v1", "rs", "rl"}) AddPwrCalcDeviceEntry(n);
    Run(100, 1e-5, [](int) {});
    double source = 0, load = 0, series = 0;
    LookUpPowerCalcResult("v1", &source, nullptr, nullptr);
    LookUpPowerCalcResult("rs", &series, nullptr, nullptr);
    LookUpPowerCalcResult("rl", &load, nullptr, nullptr);
    EXPECT_NEAR(source, -20.0, 1e-9);
    EXPECT_NEAR(series, 4.0, 1e-9);
    EXPECT_NEAR(load, 16.0, 1e-9);
    EXPECT_NEAR(load / -source, 0.8, 1e-12);
}

TEST_F(PowerTest, SubcircuitSumsItsInstancesAndSpecialDevicesReportZero) {
    Add("r1:x1", 1.0, 3.0);
    Add("r2:x1:x2", 1.0, 2.0);
    Add("a1:x1", 5.0, 5.0);   // special-function device inside x1: reported as 0 W
    Add("r3:x10", 1.0, 7.0);  // a different subcircuit
    sPwrCalcPort pin{};
    sPwrCalcPort* pins[] = {&pin};
    AddPwrCalcSubcktEntry("x1", 1, pins);
    Run(4, 0.25, [](int) {});
    double power = 0;
    int branches = 0;
    const int e = LookUpPowerCalcResult("X1", &power, nullptr, &branches);
    ASSERT_EQ(e, 0);
    EXPECT_DOUBLE_EQ(power, 5.0);
    EXPECT_EQ(branches, 1);
    const sPwrCalcPort* snap = LookUpPowerCalcBranchResult(e, 0);
    ASSERT_NE(snap, nullptr);
    EXPECT_NE(snap, &pin);  // an owned copy, not the live record
}

TEST_F(PowerTest, NoWindowLeavesResultsUnfinished) {
    Add("r1", 1.0, 1.0);
    AddPwrCalcDeviceEntry("r1");
    InitializePwrCalcReq(&plot_, kPwrContinuous);
    UpdatePwrCalcReq(&plot_, 1e-3);  // no steady state marked: nothing is active
    EndPwrCalcReq(&plot_, 0);
    EXPECT_FALSE(PowerCalcsFinished);
    EXPECT_EQ(PwrCalcResultsPeriod, 0.0);
    double power = -1;
    int branches = 0;
    EXPECT_EQ(LookUpPowerCalcResult("r1", &power, nullptr, &branches), 0);
    EXPECT_EQ(power, 0.0);
    EXPECT_EQ(LookUpPowerCalcBranchResult(0, 0), nullptr);
}

TEST_F(PowerTest, BurstWindowIsChosenByItsBit) {
    TestInst* r = Add("r1", 1.0, 1.0);
    AddPwrCalcDeviceEntry("r1");
    BurstSteadyStateSet = ContnSteadyStateSet = 1;
    ckt_.CKTsteadystate = 3;
    InitializePwrCalcReq(&plot_, kPwrBurst | kPwrContinuous);
    ckt_.CKTtime = 1.0;
    UpdatePwrCalcReq(&plot_, 1.0);
    ckt_.CKTsteadystate = 1;  // only the burst window goes on
    r->i = r->v = 3.0;
    ckt_.CKTtime = 2.0;
    UpdatePwrCalcReq(&plot_, 1.0);
    EXPECT_DOUBLE_EQ(plot_.burstDuration, 2.0);
    EXPECT_DOUBLE_EQ(plot_.contnDuration, 1.0);
    EndPwrCalcReq(&plot_, kPwrBurst);
    double power = 0;
    LookUpPowerCalcResult("r1", &power, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(power, (1.0 + 0.25 * 4 * 4) / 2.0);
}

// A window opens at a time point whose own interval (from the point before) is integrated
// right after: that interval lies before the window and counts neither in its length nor in
// its sums. Each window is judged alone: the burst window, open since before, takes it.
TEST_F(PowerTest, TheIntervalBeforeAWindowOpensIsNotPartOfIt) {
    TestInst* r = Add("r1", 1.0, 1.0);
    AddPwrCalcDeviceEntry("r1");
    BurstSteadyStateSet = 1;
    ckt_.CKTsteadystate = 3;
    ckt_.CKTtime = 0.0;
    InitializePwrCalcReq(&plot_, kPwrBurst);
    // The point at t = 2 (two seconds after the last one) opens the continuous window.
    r->i = r->v = 2.0;
    ckt_.CKTtime = 2.0;
    ContnSteadyStateSet = 1;
    InitializePwrCalcReq(&plot_, kPwrContinuous);
    UpdatePwrCalcReq(&plot_, 2.0);
    // One second inside both windows, at 2 V and 2 A throughout.
    ckt_.CKTtime = 3.0;
    UpdatePwrCalcReq(&plot_, 1.0);
    EXPECT_DOUBLE_EQ(plot_.contnDuration, 1.0);
    EXPECT_DOUBLE_EQ(plot_.burstDuration, 3.0);
    EndPwrCalcReq(&plot_, kPwrContinuous);
    EXPECT_DOUBLE_EQ(PwrCalcResultsPeriod, 1.0);
    double power = 0;
    LookUpPowerCalcResult("r1", &power, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(power, 4.0);
    const sPwrCalcPort* port = LookUpPowerCalcBranchResult(0, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_DOUBLE_EQ(port->current[0], 2.0);  // the mean current over the window
    EXPECT_DOUBLE_EQ(port->current[3], 2.0);  // its smallest value
}

TEST(PowerIssues, RatingIssuesByDeviceIgnoringCase) {
    DestroyPowerCalcResults();
    AddDeviceRatingIssue("D1", "Vr %g V exceeds %d V", 120.5, 100);
    AddDeviceRatingIssue("q1", "Ic too high");
    AddDeviceRatingIssue("d1", "Pd too high");
    char** list = nullptr;
    ASSERT_EQ(LookUpDeviceRatingIssues("d1", &list), 2);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[0], "Vr 120.5 V exceeds 100 V");
    EXPECT_STREQ(list[1], "Pd too high");
    EXPECT_EQ(list[2], nullptr);
    for (char** p = list; *p; p++) std::free(*p);
    std::free(list);
    list = reinterpret_cast<char**>(1);
    EXPECT_EQ(LookUpDeviceRatingIssues("m1", &list), 0);
    EXPECT_EQ(list, nullptr);
    DestroyPowerCalcResults();
    EXPECT_EQ(NdeviceRatingIssues, 0);
}

TEST(PowerNames, InsideSubcktAndSortOrder) {
    const struct {
        const char* name;
        const char* path;
        bool inside;
    } cases[] = {{"r1", "x1", false},     {"r1:x1", "x1", true},     {"r1:x1:x2", "x1", true},
                 {"r1:x10", "x1", false}, {"r1:x2:x1", "x1", false}, {"r1:x1:x2", "x1:x2", true}};
    for (const auto& c : cases)
        EXPECT_EQ(isInsideSubckt(c.name, c.path), c.inside) << c.name << " in " << c.path;
    const char* names[] = {"b", nullptr, "a", nullptr, "c"};
    std::qsort(names, 5, sizeof(char*), astrcmp);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[2], "c");
    EXPECT_EQ(names[3], nullptr);
    EXPECT_EQ(names[4], nullptr);
}

}  // namespace
