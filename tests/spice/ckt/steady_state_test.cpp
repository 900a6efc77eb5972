// Steady-state detection: the detectors over a stand-in special-function family, and whole
// transients of a pulse-driven RLC that stop once the circuit has settled, with the power
// report over the steady-state window.
#include "spice/precision.h"

#include "spice/ckt/steadystate.h"

#include "op_fixture.h"
#include "raw_output_fixture.h"

#include "spice/ckt/dctran.h"
#include "spice/fte/outplot.h"
#include "spice/fte/power.h"
#include "spice/fte/save.h"
#include "spice/inp/inppas.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace SPICE_NS;

// ---- A stand-in special-function family ---------------------------------------------------

// An instance: its steady-state settings, and the level, current and burst state it shows
// (read through the functions below when they are set, else the stored values).
struct FakeQZ : optest::sFlakyInstance {
    sQZsteadyStateSettings s;
    bool level;
    Real current;
    bool burst;
};

std::function<bool(sCKTcircuit*)>& ClockFn() {
    static std::function<bool(sCKTcircuit*)> f;
    return f;
}
std::function<Real(sCKTcircuit*)>& CurrentFn() {
    static std::function<Real(sCKTcircuit*)> f;
    return f;
}

FakeQZ* Fake(sQZinstance* q) { return reinterpret_cast<FakeQZ*>(q); }

const sSteadyStateDeviceServices kFakeServices = {
    [](sCKTcircuit*, sQZinstance* q, sQZsteadyStateSettings* out) {
        *out = Fake(q)->s;
        out->name = Fake(q)->GENname;
        return true;
    },
    [](sCKTcircuit*, sQZinstance* q) { return Fake(q)->burst; },
    [](sCKTcircuit* ckt, sQZinstance* q) { return ClockFn() ? ClockFn()(ckt) : Fake(q)->level; },
    [](sCKTcircuit* ckt, sQZinstance* q) {
        return CurrentFn() ? CurrentFn()(ckt) : Fake(q)->current;
    },
};

sDeviceInfo MakeFakeQZ() {
    sDeviceInfo d = optest::MakeFlaky();
    d.instanceSize = int(sizeof(FakeQZ));
    d.setup = [](MatrixFrame*, sGENmodel*, sCKTcircuit*, int*) {};
    d.load = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    d.convTest = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    return d;
}

// A binary raw file read back: the times with the offset added, and the columns.
struct BinaryRaw {
    std::vector<std::string> names;
    std::vector<std::vector<double>> points;  // absolute time first
    double offset = 0.0;
    int Column(const std::string& name) const {
        for (size_t i = 0; i < names.size(); i++)
            if (strcasecmp(names[i].c_str(), name.c_str()) == 0) return int(i);
        return -1;
    }
};

BinaryRaw ReadBinaryRaw(const std::string& path) {
    BinaryRaw raw;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const size_t vars = text.find("Variables:\n");
    const size_t data = text.find("Binary:\n");
    if (vars == std::string::npos || data == std::string::npos) return raw;
    const size_t pts = text.find("No. Points:");
    const long count = std::strtol(text.c_str() + pts + 11, nullptr, 10);
    const size_t off = text.find("Offset:");
    raw.offset = std::strtod(text.c_str() + off + 7, nullptr);
    std::istringstream list(text.substr(vars + 11, data - vars - 11));
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream f(line);
        int index;
        std::string name;
        if (f >> index >> name) raw.names.push_back(name);
    }
    const size_t n = raw.names.size();
    const size_t record = 8 + 4 * (n - 1);
    const char* p = text.data() + data + 8;
    for (long k = 0; k < count && p + record <= text.data() + text.size(); k++, p += record) {
        std::vector<double> point(n);
        double t;
        std::memcpy(&t, p, 8);
        point[0] = std::fabs(t) + raw.offset;
        for (size_t c = 1; c < n; c++) {
            float v;
            std::memcpy(&v, p + 8 + 4 * (c - 1), 4);
            point[c] = v;
        }
        raw.points.push_back(point);
    }
    return raw;
}

class SteadyStateTest : public optest::OpCircuit {
protected:
    void SetUp() override {
        OpCircuit::SetUp();
        savedQZ_ = DEVices[DEV_QZ];
        qz_ = MakeFakeQZ();
        DEVices[DEV_QZ] = &qz_;
        SteadyStateDevices = &kFakeServices;
        ClockFn() = nullptr;
        CurrentFn() = nullptr;
        ClearSteadyStateConditions();
        ResetSteadyStateControl();
        FirstPointThisStep = 0;
        ckt->CKTsstol = 0.001;
        ckt->CKTminClocks = 10;
        plot_.circuit = ckt;
        plot_.isTran = 1;
        ASSERT_TRUE(rawtest::StartRawOutput("steady", "steady.raw", false, &dir_, &path_));
        ckt->CKTplotWinSize = 0;  // every point written
    }
    void TearDown() override {
        if (CurrentPlot) EndPlot(CurrentPlot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        ckt->CKTcurJob = nullptr;
        std::free(job_);
        job_ = nullptr;
        TranCircuit = nullptr;
        ClearSteadyStateConditions();
        ResetSteadyStateControl();
        ClearHistorySince = 0.0;
        MarkStartOfEff = 0;
        DestroyPowerCalcResults();
        OpCircuit::TearDown();
        SteadyStateDevices = &kDefault;
        DEVices[DEV_QZ] = savedQZ_;
        ClockFn() = nullptr;
        CurrentFn() = nullptr;
        rawtest::RemoveRawOutput(dir_);
    }

    FakeQZ* QZ(const char* name) { return static_cast<FakeQZ*>(Element(DEV_QZ, name, {})); }
    // An error amplifier clocked by the instance named clock, with a given ierr.
    FakeQZ* Amp(const char* name, const char* clock, Real ierr) {
        FakeQZ* a = QZ(name);
        a->s.eaclk = clock;
        a->s.ierrGiven = true;
        a->s.ierr = ierr;
        return a;
    }
    sQZinstance* Q(FakeQZ* f) { return reinterpret_cast<sQZinstance*>(f); }

    // One point of the detectors at time t with the clock level and error current given; the
    // plot's point count grows as UpdatePlot counts points.
    bool Point(Real t, bool level, Real current) {
        ckt->CKTtime = t;
        ClockFn() = [level](sCKTcircuit*) { return level; };
        CurrentFn() = [current](sCKTcircuit*) { return current; };
        plot_.pointCount++;
        return UpdateErrorAmps(&plot_);
    }
    // n clock periods of 1 us from t0 (rising edges at t0 + k us), each with its own mean
    // error current; returns the time after them.
    Real Periods(Real t0, const std::vector<Real>& averages) {
        Real t = t0;
        for (Real a : averages) {
            Point(t, true, a);
            Point(t + 0.5e-6, false, a);
            Point(t + 0.999e-6, false, a);  // the period's current up to its end
            t += 1e-6;
        }
        Point(t, true, averages.empty() ? 0.0 : averages.back());
        return t;
    }

    // Runs a transient with the given flags; returns the fatal text ("" when it finished).
    std::string Run(Real tstop, Real tstep, uint32_t flags) {
        std::free(job_);
        job_ = rawtest::NewTranJob(tstop, tstep, flags);
        std::string fatal = rawtest::RunTranJob(ckt, job_);
        raw_ = ReadBinaryRaw(path_);
        return fatal;
    }

    static const sSteadyStateDeviceServices kDefault;
    sRunDesc plot_{};
    sTRANan* job_ = nullptr;
    BinaryRaw raw_;
    std::string dir_, path_;

private:
    sDeviceInfo* savedQZ_ = nullptr;
    sDeviceInfo qz_{};
};

const sSteadyStateDeviceServices SteadyStateTest::kDefault = *SteadyStateDevices;

// ---- Registration --------------------------------------------------------------------------

TEST(SteadyStateClockName, TheClockIsLookedUpInTheAmplifiersSubcircuit) {
    struct Case {
        const char* amp;
        const char* eaclk;
        const char* clock;
    } cases[] = {
        {"aea", "aclk", "aclk"},
        {"a:1:ea", "aclk", "a:1:clk"},
        {"a:1:2:ea", "aosc", "a:1:2:osc"},
    };
    for (const Case& c : cases) {
        char out[64];
        SteadyStateClockName(c.amp, c.eaclk, out);
        EXPECT_STREQ(out, c.clock) << c.amp;
    }
}

TEST_F(SteadyStateTest, ReferenceMagnitudeFromTheAmplifiersSettings) {
    static const Real table[] = {0.0, -2e-3, 1.0, 0.5e-3, 2.0, 4e-3};
    struct Case {
        const char* what;
        std::function<void(sQZsteadyStateSettings&)> set;
        double ref;
        const char* fatal;
    };
    const Case cases[] = {
        {"ierr given", [](auto& s) { s.ierrGiven = true; s.ierr = -5e-6; }, 5e-6, ""},
        {"linear", [](auto& s) { s.errorAmpModel = s.linear = true; s.ref = 2.0; s.g = -3e-4; },
         6e-4, ""},
        {"table: first and last output", [](auto& s) {
             s.errorAmpModel = true;
             s.table = table;
             s.tableLength = 6;
         }, 3e-3, ""},
        {"output coefficient", [](auto& s) { s.errorAmpModel = true; s.outputCoefficient = -7e-5; },
         7e-5, ""},
        {"not an error amplifier", [](auto&) {}, 0.0, "Model error, impossible error amp."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSteadyStateConditions();
        CKTdestroy(ckt);
        ckt = CKTinit();
        FakeQZ* clk = QZ("aclk");
        (void)clk;
        FakeQZ* a = QZ("aea");
        a->s.eaclk = "aclk";
        c.set(a->s);
        int found = -1;
        EXPECT_EQ(optest::FatalText([&] { found = FindSteadyStateErroramps(ckt); }), c.fatal);
        if (*c.fatal) continue;
        EXPECT_EQ(found, 1);
        ASSERT_EQ(NsteadyStateErrorAmps, 1);
        EXPECT_EQ(SteadyStateErrorAmp[0].amp, Q(a));
        EXPECT_EQ(SteadyStateErrorAmp[0].clock, Q(clk));
        EXPECT_DOUBLE_EQ(SteadyStateErrorAmp[0].refMagnitude, c.ref);
    }
}

TEST_F(SteadyStateTest, RegistrationLimitsAndAMissingClock) {
    QZ("aclk");
    for (int k = 0; k < 17; k++) Amp(circuittest::Name(("aea" + std::to_string(k)).c_str()), "aclk", 1e-3);
    EXPECT_EQ(optest::FatalText([&] { FindSteadyStateErroramps(ckt); }),
              "Too many error amp steady state conditions.");
    EXPECT_EQ(NsteadyStateErrorAmps, 16);

    ClearSteadyStateConditions();
    EXPECT_EQ(NsteadyStateErrorAmps, 0);
    for (int k = 0; k < 17; k++) QZ(circuittest::Name(("ab" + std::to_string(k)).c_str()))->s.burst = true;
    EXPECT_EQ(optest::FatalText([&] { FindBurstControllers(ckt); }),
              "Too many burst controllers in circuit.");

    ClearSteadyStateConditions();
    CKTdestroy(ckt);
    ckt = CKTinit();
    Amp("a:1:ea", "aclk", 1e-3);
    QZ("aclk");  // the clock of the top level, not of subcircuit 1
    EXPECT_NE(optest::FatalText([&] { FindSteadyStateErroramps(ckt); }), "");
    EXPECT_EQ(NsteadyStateErrorAmps, 0);
}

// ---- Per point -----------------------------------------------------------------------------

TEST_F(SteadyStateTest, RisingEdgesRecordThePeriodsMeanCurrent) {
    QZ("aclk");
    Amp("aea", "aclk", 1e-3);
    ASSERT_EQ(FindSteadyStateErroramps(ckt), 1);
    const sSteadyStateErrorAmp& a = SteadyStateErrorAmp[0];
    // The first point is a rising edge at the start: no time has passed, nothing recorded.
    EXPECT_FALSE(Point(0.0, true, 2.0));
    EXPECT_FALSE(Point(1.0, false, 2.0));  // a falling edge records nothing
    EXPECT_FALSE(Point(2.0, false, 4.0));
    EXPECT_TRUE(Point(3.0, true, 4.0));
    ASSERT_EQ(a.count, 1);
    EXPECT_DOUBLE_EQ(a.periods[0].time, 1.5);
    // Trapezoids 2 + 3 + 4 over 3 s.
    EXPECT_DOUBLE_EQ(a.periods[0].average, 3.0);
    EXPECT_EQ(a.capacity, 64);
    for (int k = 0; k < 64; k++) AddClkAve(&SteadyStateErrorAmp[0], k, 0.0);
    EXPECT_EQ(a.capacity, 128);
    EXPECT_EQ(a.count, 65);
}

TEST_F(SteadyStateTest, BurstControllersCountRisingBurstStates) {
    FakeQZ* c = QZ("ab");
    c->s.burst = true;
    c->burst = true;
    ASSERT_EQ(FindBurstControllers(ckt), 1);
    EXPECT_EQ(BurstController[0].prevState, 1);
    const bool states[] = {false, true, true, false, true};
    const bool began[] = {false, true, false, false, true};
    for (int k = 0; k < 5; k++) {
        c->burst = states[k];
        plot_.pointCount++;
        EXPECT_EQ(UpdateBurstControllers(&plot_), began[k]) << k;
    }
    EXPECT_EQ(BurstController[0].count, 2);
}

// Twenty quiet periods with one of the given mean in the middle.
std::vector<Real> Spike(Real a) {
    std::vector<Real> v(21, 0.0);
    v[10] = a;
    return v;
}

TEST_F(SteadyStateTest, ConvergenceNeedsTwiceMinclocksPeriodsWithinTolerance) {
    QZ("aclk");
    Amp("aea", "aclk", 10e-6);  // 10 uA: mean within 10 nA, every period within 30 nA
    ASSERT_EQ(FindSteadyStateErroramps(ckt), 1);
    MarkContnTime = 0.0;
    Real t = Periods(0.0, std::vector<Real>(19, 5e-9));
    EXPECT_EQ(SteadyStateErrorAmp[0].count, 19);
    EXPECT_FALSE(ErrorAmpsAreInSteadyState(&plot_));
    t = Periods(t, {5e-9});
    EXPECT_TRUE(ErrorAmpsAreInSteadyState(&plot_));

    struct Case {
        const char* what;
        std::vector<Real> tail;
        bool steady;
    } cases[] = {
        {"mean 9 nA", std::vector<Real>(30, 9e-9), true},
        {"mean 11 nA", std::vector<Real>(30, 11e-9), false},
        {"one period at 29 nA", Spike(29e-9), true},
        {"one period at 31 nA", Spike(31e-9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkContnTime = double(t);  // the window starts anew: only these periods count
        t = Periods(t, c.tail);
        EXPECT_EQ(ErrorAmpsAreInSteadyState(&plot_), c.steady);
    }
    // An old large period drops out once the condition is marked again (the period right
    // before the mark still joins the window as its left end).
    t = Periods(t, {1e-6, 0.0});
    EXPECT_FALSE(ErrorAmpsAreInSteadyState(&plot_));
    ckt->CKTtime = t;
    MarkContnSteadyStateDeviceCondition(&plot_);
    t = Periods(t, std::vector<Real>(5, 0.0));
    EXPECT_TRUE(ErrorAmpsAreInSteadyState(&plot_));
}

TEST_F(SteadyStateTest, StepLoadLatchesAndAnEfficiencyWindowDecides) {
    QZ("aclk");
    Amp("aea", "aclk", 1e-3);
    ASSERT_EQ(FindSteadyStateErroramps(ckt), 1);
    Periods(0.0, std::vector<Real>(25, 0.0));
    ckt->CKTmode = MODETRAN | MODESTEP;
    EXPECT_TRUE(ContnModeHasConverged(&plot_));
    EXPECT_EQ(LatchConvergence, 1);
    Periods(30e-6, std::vector<Real>(25, 1e-3));  // no longer settled: the latch holds
    EXPECT_FALSE(ErrorAmpsAreInSteadyState(&plot_));
    EXPECT_TRUE(ContnModeHasConverged(&plot_));
    ckt->CKTeffStart = 1e-3;
    EXPECT_FALSE(ContnModeHasConverged(&plot_));
}

TEST_F(SteadyStateTest, BurstModeSettlesAfterSixBurstsOfOneWindow) {
    FakeQZ* c = QZ("ab");
    c->s.burst = true;
    ASSERT_EQ(FindBurstControllers(ckt), 1);
    ckt->CKTsteadystate = 1;
    ckt->CKTmode = MODETRAN | MODESTEADY;
    // One point per microsecond; the controller bursts at every even one from 2 us on. The
    // first three bursts open the window again each time (clearing the past up to them), the
    // fourth and fifth keep it, the sixth declares the steady state found at the third.
    struct Expect {
        int past;
        int done;
    };
    const Expect at[] = {{kKeepPast, 0}, {kClearPastAfterPoint, 0}, {kClearPastAfterPoint, 0},
                         {kClearPastAfterPoint, 0}, {kKeepPast, 0}, {kKeepPast, 0},
                         {kKeepPast, 1}};
    for (int k = 0; k <= 12; k++) {
        ckt->CKTtime = k * 1e-6;
        c->burst = k >= 2 && k % 2 == 0;
        plot_.pointCount++;
        const int past = SteadyStateSideDuties(&plot_, 1e-6, nullptr);
        if (k % 2) {
            EXPECT_EQ(past, kKeepPast) << k;
            continue;
        }
        EXPECT_EQ(past, at[k / 2].past) << k;
        EXPECT_EQ(ckt->CKTtranDone, at[k / 2].done) << k;
    }
    EXPECT_EQ(BurstController[0].count, 6);
    EXPECT_DOUBLE_EQ(ClearHistorySince, 6e-6);
    // Outside steady-state mode the sequence does nothing.
    ckt->CKTmode = MODETRAN;
    ckt->CKTtranDone = 0;
    c->burst = false;
    EXPECT_EQ(SteadyStateSideDuties(&plot_, 1e-6, nullptr), kKeepPast);
    EXPECT_EQ(ckt->CKTtranDone, 0);
}

// ---- Whole transients ----------------------------------------------------------------------

// A pulse-driven series RLC with a load resistor across the capacitor: 10 V pulses of 10 us
// period through rs = 10 ohm and l1 = 100 uH into c1 = 1 uF || rl = 100 ohm. The error
// amplifier watches the capacitor current, whose mean over a clock period is 0 once the
// circuit runs periodically; the clock is the drive.
class SteadyRlcTest : public SteadyStateTest {
protected:
    void RLC() {
        sGENinstance* v1 = Element(DEV_VSRC, "v1", {"in", "0"});
        uIFvalue v{};
        Real wave[] = {0.0, 10.0, 0.0, 0.1e-6, 0.1e-6, 4.9e-6, 10e-6};
        v.v.numValue = 7;
        v.v.vec.rVec = static_cast<Real*>(std::malloc(sizeof wave));
        std::memcpy(v.v.vec.rVec, wave, sizeof wave);
        ASSERT_EQ(DEVices[DEV_VSRC]->param(5, &v, v1), OK);
        Resistor("rs", "in", "a", 10.0);
        WithValue(Element(DEV_IND, "l1", {"a", "out"}), DEV_IND, "inductance", 100e-6);
        cap_ = WithValue(Element(DEV_CAP, "c1", {"out", "0"}), DEV_CAP, "capacitance", 1e-6);
        Resistor("rl", "out", "0", 100.0);
        QZ("aclk");
        Amp("aea", "aclk", 0.1);
        ClockFn() = [this](sCKTcircuit* c) { return c->CKTrhsOld[Eq("in")] > 5.0; };
        CurrentFn() = [this](sCKTcircuit* c) {
            return DEVices[DEV_CAP]->ports[0].current(c, cap_);
        };
        Build();
    }
    double Power(const char* name) {
        double p = 0.0;
        EXPECT_GE(LookUpPowerCalcResult(name, &p, nullptr, nullptr), 0) << name;
        return p;
    }
    sGENinstance* cap_ = nullptr;
};

TEST_F(SteadyRlcTest, TheRunStopsOnceSettledAndKeepsTheSteadyStateWindow) {
    RLC();
    const Real tstop = 20e-3;
    ASSERT_EQ(Run(tstop, 0.1e-6, MODESTEADY), "");
    EXPECT_EQ(ckt->CKTsteadystate, 2);
    EXPECT_EQ(ckt->CKTtranDone, 2);
    // The run ended well before tstop, and the file starts at the window's start.
    ASSERT_GT(raw_.points.size(), 20u);
    const double end = raw_.points.back()[0];
    EXPECT_LT(end, 0.5 * double(tstop));
    EXPECT_GT(ClearHistorySince, 0.0);
    EXPECT_NEAR(raw_.points.front()[0], double(ClearHistorySince), 0.2e-6);
    EXPECT_NEAR(raw_.offset, double(ClearHistorySince), 0.2e-6);
    // At least twice minclocks periods were seen before it stopped; the window holds at
    // least minclocks of them.
    const double window = end - raw_.points.front()[0];
    EXPECT_GE(end, 20 * 10e-6);
    EXPECT_GE(window, 10 * 10e-6 - 0.2e-6);
    // The detectors were forgotten with the plot.
    EXPECT_EQ(NsteadyStateErrorAmps, 0);
    EXPECT_EQ(ContnSteadyStateSet, 0);

    // The power report covers the window: the load's power agrees with its voltage in the
    // file, the source delivers what the two resistors take (l1 and c1 return what they
    // stored over whole periods), and the efficiency is the load's share.
    ASSERT_TRUE(PowerCalcsFinished);
    EXPECT_NEAR(PwrCalcResultsPeriod, window, 0.2e-6);
    const int out = raw_.Column("V(out)");
    ASSERT_GT(out, 0);
    double energy = 0.0;
    for (size_t k = 1; k < raw_.points.size(); k++) {
        const double a = raw_.points[k - 1][size_t(out)], b = raw_.points[k][size_t(out)];
        energy += 0.5 * (a * a + b * b) / 100.0 * (raw_.points[k][0] - raw_.points[k - 1][0]);
    }
    const double load = Power("rl"), series = Power("rs"), source = Power("v1");
    EXPECT_NEAR(load, energy / window, 0.01 * load);
    EXPECT_LT(source, 0.0);
    EXPECT_NEAR(load + series + Power("l1") + Power("c1"), -source, 1e-3 * -source);
    EXPECT_NEAR(Power("l1") + Power("c1"), 0.0, 0.01 * -source);
    const double efficiency = load / -source;
    EXPECT_GT(efficiency, 0.5);
    EXPECT_LT(efficiency, 1.0);
}

TEST_F(SteadyRlcTest, NodiscardKeepsTheWholeRunAndAnUndetectableCircuitIsFatal) {
    RLC();
    ASSERT_EQ(Run(20e-3, 0.1e-6, MODESTEADY | MODENODISCARD), "");
    EXPECT_EQ(ckt->CKTtranDone, 2);
    EXPECT_EQ(ClearHistorySince, 0.0);
    ASSERT_FALSE(raw_.points.empty());
    EXPECT_EQ(raw_.points.front()[0], 0.0);
    EXPECT_LT(raw_.points.back()[0], 10e-3);

    // Without an error amplifier or a burst controller nothing can tell the steady state.
    SteadyStateDevices = &kDefault;
    EXPECT_EQ(Run(1e-3, 1e-6, MODESTEADY),
              "Don't know how to detect this circuit's steady state.");
}

TEST_F(SteadyRlcTest, TheEfficiencyWindowOpensTheReportAndItsEndStopsTheRun) {
    RLC();
    ckt->CKTeffStart = 1e-3;
    ckt->CKTeffStop = 1.5e-3;
    ASSERT_EQ(Run(20e-3, 0.1e-6, MODESTEADY), "");
    EXPECT_EQ(ckt->CKTtranDone, 2);
    ASSERT_FALSE(raw_.points.empty());
    // The past was cleared at effstart; the run ended at effstop, and its last point is in
    // the file (the steps before it are long: it is the one that fills a window).
    EXPECT_NEAR(raw_.points.front()[0], 1e-3, 0.5e-6);
    EXPECT_NEAR(raw_.points.back()[0], 1.5e-3, 0.5e-6);
    // Both ends are corners of the pulse, so points fall on them: the report covers exactly
    // the window, up to the rounding of the summed steps (about 1e-16 s), and none of the
    // step that reached its start.
    EXPECT_NEAR(PwrCalcResultsPeriod, 0.5e-3, 1e-12);
    EXPECT_GT(Power("rl"), 0.0);
    MarkStartOfEff = 0;
    ckt->CKTeffStart = ckt->CKTeffStop = 0.0;
}

}  // namespace
