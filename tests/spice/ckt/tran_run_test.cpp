// The transient run on small circuits built in memory, with the points read back from a
// text raw file: RC and RLC responses against their closed forms, breakpoints, the initial
// conditions, tstart, a failing operating point and the end of a run whose step collapses.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "op_fixture.h"
#include "raw_output_fixture.h"

#include "spice/ckt/acan.h"
#include "spice/fte/outplot.h"
#include "spice/fte/save.h"
#include "spice/inp/inppas.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace SPICE_NS;
using optest::OpCircuit;

struct Raw {
    std::string text;
    std::vector<std::string> names;
    std::vector<std::vector<double>> points;  // scale first

    // The column of a node voltage, -1 when missing.
    int Column(const std::string& node) const {
        const std::string wrapped = "V(" + node + ")";
        for (size_t i = 0; i < names.size(); i++)
            if (strcasecmp(names[i].c_str(), node.c_str()) == 0 ||
                strcasecmp(names[i].c_str(), wrapped.c_str()) == 0)
                return int(i);
        return -1;
    }
    std::vector<double> Times() const {
        std::vector<double> t;
        for (const auto& p : points) t.push_back(p[0]);
        return t;
    }
};

Raw ReadRaw(const std::string& path) {
    Raw raw;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    raw.text = ss.str();
    const size_t vars = raw.text.find("Variables:\n");
    const size_t values = raw.text.find("Values:\n");
    if (vars == std::string::npos || values == std::string::npos) return raw;
    std::istringstream list(raw.text.substr(vars + 11, values - vars - 11));
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream f(line);
        int index;
        std::string name;
        if (f >> index >> name) raw.names.push_back(name);
    }
    // Transient times are stored from the first written point on; the header's offset is
    // that point's time.
    double offset = 0.0;
    const size_t off = raw.text.find("Offset:");
    if (off != std::string::npos && off < vars) offset = std::strtod(raw.text.c_str() + off + 7, nullptr);
    std::istringstream body(raw.text.substr(values + 8));
    long index;
    while (body >> index) {
        std::vector<double> point(raw.names.size());
        for (double& v : point) body >> v;
        if (!body) break;
        point[0] += offset;
        raw.points.push_back(point);
    }
    return raw;
}

// ---- Test devices --------------------------------------------------------------------------

// Times every breakpoint device sets when the transient accepts its first point.
std::vector<Real>& BreakTimes() {
    static std::vector<Real> times;
    return times;
}

// A 1 uS conductance whose acceptance at t = 0 sets the breakpoints of BreakTimes(), the
// way a source with corners in its waveform does.
sDeviceInfo MakeBreaker() {
    sDeviceInfo d = optest::MakeFlaky();
    d.load = [](sGENmodel* models, sCKTcircuit*, sQZthreadState* ts) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<optest::sFlakyInstance*>(g);
                QZmakeRoom(ts, 2);
                QZstampConductance(ts, i->pp, i->nn, i->pn, i->np, 1e-6);
            }
    };
    d.accept = [](sCKTcircuit* ckt, sGENmodel*) {
        if ((ckt->CKTmode & MODETRAN) && ckt->CKTtime == 0.0)
            for (Real t : BreakTimes()) CKTsetBreak(ckt, t);
    };
    return d;
}

// A 1 mS conductance whose convergence test objects in every DC solve and in the
// pseudo-transient, so that no operating point is ever found; the transient itself is fine.
sDeviceInfo MakeNoDC() {
    sDeviceInfo d = optest::MakeFlaky();
    d.load = [](sGENmodel* models, sCKTcircuit*, sQZthreadState* ts) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<optest::sFlakyInstance*>(g);
                QZmakeRoom(ts, 2);
                QZstampConductance(ts, i->pp, i->nn, i->pn, i->np, 1e-3);
            }
    };
    d.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
        if ((ckt->CKTmode & MODEDC) || ckt->CKTinPseudoTran) {
            ckt->CKTnoncon = 1;
            ckt->CKTtroubleElt = models->GENinstances;
        }
    };
    return d;
}

// Objects at every transient point past 0.5 ms until a gmin of 7 pS is reached, once: the
// recovery has to raise gmin three times before the run can go on. Past 1.5 ms (when
// CancelLate() is set) it asks the run to stop instead.
bool& GatePassed() {
    static bool passed = false;
    return passed;
}
bool& CancelLate() {
    static bool on = false;
    return on;
}

sDeviceInfo MakeGate() {
    sDeviceInfo d = MakeBreaker();
    d.accept = [](sCKTcircuit*, sGENmodel*) {};
    d.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
        if (!(ckt->CKTmode & MODETRAN) || ckt->CKTinPseudoTran) return;
        if (CancelLate()) {
            if (ckt->CKTtime > 1.5e-3) CancelSpiceRun = 1;
            return;
        }
        if (GatePassed() || ckt->CKTtime <= 0.5e-3) return;
        if (ckt->CKTgmin >= 7e-12) {
            GatePassed() = true;
            return;
        }
        ckt->CKTnoncon = 1;
        ckt->CKTtroubleElt = models->GENinstances;
    };
    return d;
}

class TranRunTest : public OpCircuit {
protected:
    static constexpr int kBreakerType = DEV_MES;
    static constexpr int kNoDCType = DEV_JFET;
    static constexpr int kGateType = DEV_SW2;

    void SetUp() override {
        OpCircuit::SetUp();
        ASSERT_TRUE(rawtest::StartRawOutput("tran", "tran.raw", true, &dir, &path));
        ckt->CKTplotWinSize = 0;  // every point written
        ckt->CKTvoltTol = 1e-6;
        ckt->CKTabstol = 1e-12;
        savedBreaker_ = DEVices[kBreakerType];
        savedNoDC_ = DEVices[kNoDCType];
        breaker_ = MakeBreaker();
        noDC_ = MakeNoDC();
        DEVices[kBreakerType] = &breaker_;
        DEVices[kNoDCType] = &noDC_;
        savedGate_ = DEVices[kGateType];
        gate_ = MakeGate();
        DEVices[kGateType] = &gate_;
        BreakTimes().clear();
        GatePassed() = false;
        CancelLate() = false;
    }
    void TearDown() override {
        if (CurrentPlot) EndPlot(CurrentPlot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        AsciiRawFile = false;
        ckt->CKTcurJob = nullptr;
        std::free(job);
        job = nullptr;
        TranCircuit = nullptr;
        DefCon = 0;
        OpCircuit::TearDown();
        DEVices[kBreakerType] = savedBreaker_;
        DEVices[kNoDCType] = savedNoDC_;
        DEVices[kGateType] = savedGate_;
        GatePassed() = false;
        CancelLate() = false;
        StepState = 0;
        rawtest::RemoveRawOutput(dir);
    }

    sGENinstance* Capacitor(const char* name, const char* a, const char* b, Real farads) {
        return WithValue(Element(DEV_CAP, name, {a, b}), DEV_CAP, "capacitance", farads);
    }
    sGENinstance* Inductor(const char* name, const char* a, const char* b, Real henries) {
        return WithValue(Element(DEV_IND, name, {a, b}), DEV_IND, "inductance", henries);
    }
    void SetIC(const char* node, Real volts) {
        uIFvalue v;
        v.rValue = volts;
        CKTsetNodPm(ckt, Node(node), 2, &v);
    }

    // 1 V through r1 = 1k into c1 = 1u: RC = 1 ms.
    void RC() {
        VSource("v1", "in", "0", 1.0);
        Resistor("r1", "in", "out", 1e3);
        Capacitor("c1", "out", "0", 1e-6);
    }

    // Runs a transient; returns the fatal text ("" when it finished).
    std::string Run(Real tstop, Real tstep, uint32_t flags = 0, Real tstart = 0.0,
                    Real tmax = 0.0) {
        std::free(job);
        job = rawtest::NewTranJob(tstop, tstep, flags, tstart, tmax);
        ckt->CKTstat->STATnumIter = 0;
        std::string fatal = rawtest::RunTranJob(ckt, job, &result);
        raw = ReadRaw(path);
        return fatal;
    }

    // Largest deviation of the node's waveform from f(t) over the points at or after `from`.
    template <class F>
    double MaxError(const char* node, F f, double from = 0.0) {
        const int col = raw.Column(node);
        EXPECT_GE(col, 1) << node;
        if (col < 1) return 1e300;
        double worst = 0.0;
        for (const auto& p : raw.points)
            if (p[0] >= from) worst = std::max(worst, std::fabs(p[size_t(col)] - f(p[0])));
        return worst;
    }

    sTRANan* job = nullptr;
    int result = -1;
    Raw raw;
    std::string dir, path;

private:
    sDeviceInfo* savedBreaker_ = nullptr;
    sDeviceInfo* savedNoDC_ = nullptr;
    sDeviceInfo breaker_{};
    sDeviceInfo noDC_{};
    sDeviceInfo* savedGate_ = nullptr;
    sDeviceInfo gate_{};
};

// ---- Responses against closed forms --------------------------------------------------------

TEST_F(TranRunTest, RcStepFollowsTheExponential) {
    RC();
    Build();
    optest::LogCapture log;
    ASSERT_EQ(Run(5e-3, 1e-5, MODEUIC), "");
    EXPECT_EQ(result, 0);
    ASSERT_GT(raw.points.size(), 20u);
    EXPECT_EQ(raw.points.front()[0], 0.0);
    EXPECT_DOUBLE_EQ(raw.points.back()[0], 5e-3);
    const auto expected = [](double t) { return 1.0 - std::exp(-t / 1e-3); };
    EXPECT_LT(MaxError("out", expected), 2e-3);
    // The times increase and the analysis counted what it did.
    const auto t = raw.Times();
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    EXPECT_EQ(std::adjacent_find(t.begin(), t.end()), t.end());
    EXPECT_EQ(ckt->CKTstat->STATaccepted, int(raw.points.size()));
    EXPECT_GE(ckt->CKTstat->STATtimePts, ckt->CKTstat->STATaccepted);
    EXPECT_GT(ckt->CKTstat->STATtranIter, 0);
    EXPECT_NE(log.Text().find("Per .tran options, skipping operating point for transient "
                              "analysis.\n"),
              std::string::npos);
    EXPECT_EQ(TranCircuit, nullptr);
    EXPECT_EQ(StatusBarString, nullptr);
}

TEST_F(TranRunTest, SeriesRlcRingsAtItsDampedFrequency) {
    // 10 Ohm, 1 mH, 1 uF: w0 = 31623/s, alpha = R / 2L = 5000/s.
    const double R = 10.0, L = 1e-3, C = 1e-6;
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "a", R);
    Inductor("l1", "a", "out", L);
    Capacitor("c1", "out", "0", C);
    Build();
    ASSERT_EQ(Run(1e-3, 1e-6, MODEUIC), "");
    const double alpha = R / (2.0 * L);
    const double wd = std::sqrt(1.0 / (L * C) - alpha * alpha);
    const auto vc = [&](double t) {
        return 1.0 - std::exp(-alpha * t) * (std::cos(wd * t) + alpha / wd * std::sin(wd * t));
    };
    EXPECT_LT(MaxError("out", vc), 1e-2);

    // The first maximum lies at pi / wd with the overshoot exp(-alpha pi / wd); the second
    // one a period later, smaller by exp(-alpha 2 pi / wd).
    const int col = raw.Column("out");
    ASSERT_GE(col, 1);
    std::vector<std::pair<double, double>> peaks;
    for (size_t i = 1; i + 1 < raw.points.size(); i++) {
        const double a = raw.points[i - 1][size_t(col)], b = raw.points[i][size_t(col)],
                     c = raw.points[i + 1][size_t(col)];
        if (b > a && b >= c && b > 1.0) peaks.push_back({raw.points[i][0], b - 1.0});
    }
    ASSERT_GE(peaks.size(), 2u);
    const double period = 2.0 * M_PI / wd;
    EXPECT_NEAR(peaks[0].first, M_PI / wd, 0.02 * period);
    EXPECT_NEAR(peaks[1].first - peaks[0].first, period, 0.02 * period);
    EXPECT_NEAR(peaks[0].second, std::exp(-alpha * M_PI / wd), 0.02);
    EXPECT_NEAR(peaks[1].second / peaks[0].second, std::exp(-alpha * period), 0.03);
}

TEST_F(TranRunTest, RunsThroughTheAnalysisTable) {
    // The job as the .tran card makes it, dispatched by CKTdoJob (setup, init, the initial
    // conditions, the analysis).
    RC();
    sTSKtask* task = CKTnewTask(ckt, nitest::Name("task"));
    const sAnalysisInfo* info = AnalInfo[ANAL_TRAN];
    EXPECT_EQ(info->size, int(sizeof(sTRANan)));
    ASSERT_NE(info->an_func, nullptr);
    sJOB* tran = CKTnewAnal(ckt, ANAL_TRAN, kTranPlotName, task, ".tran 2m uic");
    ASSERT_NE(tran, nullptr);
    uIFvalue v{};
    v.rValue = 2e-3;
    EXPECT_EQ(0, info->setParm(ckt, tran, 2, &v));
    EXPECT_EQ(0, info->setParm(ckt, tran, 5, &v));
    EXPECT_EQ(0, info->askQuest(ckt, tran, 5, &v));
    EXPECT_EQ(v.iValue, 1);
    task->TSKplotWinSize = 0;
    int r = -1;
    EXPECT_EQ(optest::FatalText([&] { r = CKTdoJob(ckt, task); }), "");
    EXPECT_EQ(r, 0);
    if (CurrentPlot) EndPlot(CurrentPlot);
    if (rawfileFp) std::fclose(rawfileFp);
    rawfileFp = nullptr;
    raw = ReadRaw(path);
    ASSERT_FALSE(raw.points.empty());
    EXPECT_DOUBLE_EQ(raw.points.back()[0], 2e-3);
    EXPECT_LT(MaxError("out", [](double x) { return 1.0 - std::exp(-x / 1e-3); }), 2e-3);
    ckt->CKTcurJob = nullptr;
    CKTdelTask(ckt, task);
}

// ---- Initial conditions --------------------------------------------------------------------

TEST_F(TranRunTest, InitialConditionsWithAndWithoutUic) {
    struct Case {
        const char* what;
        bool uic;
        bool nodeIc;    // .ic v(out) = 0.25 (else the capacitor's own ic = 0.5)
        double start;   // v(out) at t = 0
        bool opFile;    // the operating point goes to the companion file
    };
    const Case cases[] = {
        {"uic with the capacitor's ic", true, false, 0.5, false},
        {"uic with a node .ic", true, true, 0.25, false},
        {".ic without uic holds the node in the operating point", false, true, 0.25, true},
        {"no uic: the capacitor's ic is its operating point", false, false, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        RC();
        if (!c.nodeIc) {
            uIFvalue v;
            v.rValue = 0.5;
            sGENinstance* cap = nullptr;
            int type = DEV_CAP;
            ASSERT_EQ(0, CKTfndDev(ckt, &type, &cap, "c1", nullptr, nullptr));
            ASSERT_EQ(0, CKTparam(cap, 2, &v));
        } else {
            SetIC("out", 0.25);
        }
        Build();
        const std::string opFile = DotOpRawDataFile(ft_rawfile);
        ASSERT_EQ(Run(3e-3, 1e-5, c.uic ? uint32_t(MODEUIC) : 0u), "");
        const int col = raw.Column("out");
        ASSERT_GE(col, 1);
        // With uic the first point shows the node's .ic; a capacitor's own ic is a state of
        // the capacitor, seen from the first step on.
        if (!c.uic || c.nodeIc) {
            EXPECT_NEAR(raw.points.front()[size_t(col)], c.start, 1e-3);
        }
        const auto expected = [&](double t) { return 1.0 - (1.0 - c.start) * std::exp(-t / 1e-3); };
        EXPECT_LT(MaxError("out", expected, 1e-5), 3e-3);
        std::ifstream op(opFile);
        EXPECT_EQ(op.good(), c.opFile);
        if (c.opFile) {
            std::stringstream ss;
            ss << op.rdbuf();
            EXPECT_NE(ss.str().find("Plotname: Operating Point"), std::string::npos);
        }
    }
}

TEST_F(TranRunTest, FailedOperatingPointStartsFromZeroWithoutItsPoint) {
    RC();
    Element(kNoDCType, "nodc", {"out", "0"});
    Build();
    optest::LogCapture log;
    ASSERT_EQ(Run(2e-3, 1e-5), "");
    EXPECT_NE(log.Text().find("Trouble finding operating point....skipping operating point for "
                              "Transient analysis.\n"),
              std::string::npos);
    ASSERT_FALSE(raw.points.empty());
    EXPECT_GT(raw.points.front()[0], 0.0);  // the t = 0 point is left out
    // From the zero state: 1 V through 1k into 1u || 1 mS, tau = 0.5 ms, final 0.5 V.
    const auto expected = [](double t) { return 0.5 * (1.0 - std::exp(-t / 0.5e-3)); };
    EXPECT_LT(MaxError("out", expected), 3e-3);
}

// ---- Breakpoints and tstart ----------------------------------------------------------------

TEST_F(TranRunTest, BreakpointsLandExactlyOnTimePoints) {
    RC();
    Element(kBreakerType, "brk", {"out", "0"});
    BreakTimes() = {0.3e-3, 0.7e-3, 1.25e-3};
    Build();
    ASSERT_EQ(Run(2e-3, 1e-5, MODEUIC), "");
    const auto t = raw.Times();
    for (size_t b = 0; b < BreakTimes().size(); b++) {
        const double bp = BreakTimes()[b];
        auto it = std::find(t.begin(), t.end(), bp);
        ASSERT_NE(it, t.end()) << "no point at " << bp;
        // The step after a breakpoint is at most a tenth of the distance to the next one.
        ASSERT_NE(it + 1, t.end());
        const double next = b + 1 < BreakTimes().size() ? BreakTimes()[b + 1] : 2e-3;
        EXPECT_LE(*(it + 1) - bp, 0.1 * (next - bp) * (1 + 1e-9)) << bp;
    }
    EXPECT_DOUBLE_EQ(t.back(), 2e-3);
    EXPECT_LT(MaxError("out", [](double x) { return 1.0 - std::exp(-x / 1e-3); }), 2e-3);
}

TEST_F(TranRunTest, PulseCornersBecomeTimePoints) {
    // 0 -> 1 V at 0.2 ms with 1 us edges, 0.3 ms wide, into the RC of 1 ms.
    sGENinstance* v1 = VSource("v1", "in", "0", 0.0);
    const Real pulse[] = {0.0, 1.0, 0.2e-3, 1e-6, 1e-6, 0.3e-3, 1.0};
    uIFvalue v{};
    v.v.numValue = 7;
    v.v.vec.rVec = static_cast<Real*>(std::malloc(sizeof pulse));
    std::copy(std::begin(pulse), std::end(pulse), v.v.vec.rVec);
    ASSERT_EQ(0, CKTparam(v1, 5, &v));
    Resistor("r1", "in", "out", 1e3);
    Capacitor("c1", "out", "0", 1e-6);
    Build();
    ASSERT_EQ(Run(1e-3, 1e-5), "");
    const auto t = raw.Times();
    for (double corner : {0.2e-3, 0.201e-3, 0.501e-3, 0.502e-3}) {
        const auto near = std::find_if(t.begin(), t.end(), [&](double x) {
            return std::fabs(x - corner) <= 1e-12 * corner;
        });
        EXPECT_NE(near, t.end()) << "no point at " << corner;
    }
    const int in = raw.Column("in"), out = raw.Column("out");
    ASSERT_GE(in, 1);
    ASSERT_GE(out, 1);
    for (const auto& p : raw.points) {
        if (p[0] <= 0.2e-3) {
            EXPECT_NEAR(p[size_t(out)], 0.0, 1e-9) << p[0];
        }
        if (p[0] >= 0.201e-3 && p[0] <= 0.501e-3) {
            EXPECT_NEAR(p[size_t(in)], 1.0, 1e-9) << p[0];
        }
    }
    // Past the rising edge: charged from the edge's middle for 0.3 ms, then discharged
    // from the middle of the falling edge.
    const auto rc = [](double x) {
        if (x <= 0.501e-3) return 1.0 - std::exp(-(x - 0.2005e-3) / 1e-3);
        const double top = 1.0 - std::exp(-0.3e-3 / 1e-3);
        return top * std::exp(-(x - 0.5015e-3) / 1e-3);
    };
    EXPECT_LT(MaxError("out", rc, 0.202e-3), 2e-3);
}

TEST_F(TranRunTest, OutputStartsAtTstart) {
    RC();
    Build();
    ASSERT_EQ(Run(4e-3, 1e-5, MODEUIC, 1e-3), "");
    ASSERT_FALSE(raw.points.empty());
    EXPECT_DOUBLE_EQ(raw.points.front()[0], 1e-3);
    EXPECT_LE(ckt->CKTmaxStep, 0.004 * (4e-3 - 1e-3) * (1 + 1e-12));
    EXPECT_LT(MaxError("out", [](double x) { return 1.0 - std::exp(-x / 1e-3); }), 2e-3);
    // The waveform keeps the 0.4% step: at least 250 points over the window.
    EXPECT_GE(raw.points.size(), 250u);
}

TEST_F(TranRunTest, StopAndStartTimesAreChecked) {
    RC();
    Build();
    struct Case {
        Real tstop, tstart;
        uint32_t flags;
        uint32_t stepState;
        const char* text;
    };
    const char* conflict =
        "NOTE: Automatic steady state detection conflicts with .STEP\n"
        "when \"Don't reset T=0 when steady state is detected(nodiscard)\"\n"
        "is not selected.  Support for this will be added at a later time.\n";
    const Case cases[] = {
        {0.0, 0.0, MODEUIC, 0, "The .TRAN stop time, 0, must be greater than zero."},
        {-1e-3, 0.0, MODEUIC, 0, "The .TRAN stop time, -0.001, must be greater than zero."},
        {1e-3, 1e-3, MODEUIC, 0,
         "The .TRAN start time, 0.001, is not chronologically before the end time, 0.001\n"
         "No data would be generated."},
        {1e-3, 2e-3, MODEUIC, 0,
         "The .TRAN start time, 0.002, is not chronologically before the end time, 0.001\n"
         "No data would be generated."},
        {1e-3, 0.0, MODESTEP, kStepStepped | kStepFirst, conflict},
    };
    for (const Case& c : cases) {
        StepState = c.stepState;
        // The steady-state kinds are checked against the .step run before TRANinit's own
        // test for a detector, so the job's flags are set after TRANinit here.
        std::free(job);
        job = static_cast<sTRANan*>(std::calloc(1, sizeof(sTRANan)));
        job->JOBtype = ANAL_TRAN;
        job->JOBname = const_cast<char*>(kTranPlotName);
        job->TRANfinalTime = c.tstop;
        job->TRANinitTime = c.tstart;
        job->TRANmode = MODEUIC;
        ckt->CKTcurJob = job;
        const std::string fatal = optest::FatalText([&] {
            TRANinit(ckt, job);
            job->TRANmode = c.flags;
            DCtran(ckt);
        });
        EXPECT_EQ(fatal, c.text);
        EXPECT_EQ(CurrentPlot, nullptr);
    }
    StepState = 0;
}

// ---- A step that collapses -----------------------------------------------------------------

TEST_F(TranRunTest, NeverConvergingDeviceEndsWithTimeStepTooSmall) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "out", 1e3);
    Capacitor("c1", "out", "0", 1e-9);
    Diode("d1", "out", "0");
    Build();
    nitest::TDalwaysObject() = true;
    optest::LogCapture log;
    const std::string fatal = Run(1e-3, 1e-6, MODEUIC);
    EXPECT_EQ(fatal.rfind("Analysis:  Time step too small; initial timepoint: ", 0), 0u) << fatal;
    EXPECT_NE(fatal.find("trouble with default-instance d1\n"), std::string::npos) << fatal;
    EXPECT_EQ(ckt->CKTcurrentAnalysis, 8);
    EXPECT_EQ(CurrentPlot, nullptr);
    EXPECT_EQ(StatusBarString, nullptr);

    const std::string text = log.Text();
    // Twelve seeds: 10x, 0.1x, 100x ... of the first proposal.
    const size_t seed = text.find("Changing Tseed to ");
    ASSERT_NE(seed, std::string::npos);
    const double first = std::strtod(text.c_str() + seed + 18, nullptr);
    const size_t second = text.find("Changing Tseed to ", seed + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NEAR(std::strtod(text.c_str() + second + 18, nullptr) / first, 0.01, 1e-6);
    // The recovery starts once and is raised 50 more times before the run ends.
    // The recovery starts once, is raised 50 more times ("+" each) and never ends.
    EXPECT_EQ(text.find("Heightened Def Con from 0 "), text.rfind("Heightened Def Con from "));
    EXPECT_NE(text.find("Heightened Def Con from 0 "), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '+'), 50);
    EXPECT_EQ(text.find("\nto "), std::string::npos);
    EXPECT_EQ(text.find("+to "), std::string::npos);
    EXPECT_GT(ckt->CKTgmin, 1e-12 * std::pow(2.0, 50));
}

TEST_F(TranRunTest, RecoveryRaisesGminUntilThePointConvergesThenEnds) {
    RC();
    Element(kGateType, "gate", {"out", "0"});
    Build();
    optest::LogCapture log;
    ASSERT_EQ(Run(1e-3, 1e-5, MODEUIC), "");
    EXPECT_TRUE(GatePassed());
    const std::string text = log.Text();
    // Entered once before 0.5 ms, raised twice (2, 4 then 8 pS) and ended just after.
    const size_t from = text.find("Heightened Def Con from ");
    ASSERT_NE(from, std::string::npos) << text;
    const double entered = std::strtod(text.c_str() + from + 24, nullptr);
    EXPECT_LE(entered, 0.5e-3);
    EXPECT_GT(entered, 0.4e-3);
    const size_t ended = text.find("++to ", from);
    ASSERT_NE(ended, std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin() + long(from), text.begin() + long(ended), '+'), 0);
    const double left = std::strtod(text.c_str() + ended + 5, nullptr);
    EXPECT_GT(left, 0.5e-3);
    EXPECT_LT(left, 0.5e-3 + 1e-8);
    // The steps solved with the raised gmin say so once, on a line after the recovery's.
    const std::string note = "so they need not solve the circuit (";
    const size_t said = text.find(note);
    ASSERT_NE(said, std::string::npos) << text;
    EXPECT_GT(said, ended);
    EXPECT_EQ(text.find(note, said + 1), std::string::npos) << text;
    EXPECT_EQ(text.compare(text.rfind('\n', said) + 1, 9, "Warning: "), 0) << text;
    EXPECT_EQ(DefCon, 0);
    EXPECT_EQ(ckt->CKTgmin, 1e-12);
    EXPECT_DOUBLE_EQ(raw.points.back()[0], 1e-3);
    EXPECT_LT(MaxError("out", [](double x) { return 1.0 - std::exp(-x / 1e-3); }), 2e-3);
}

TEST_F(TranRunTest, CancelledRunEndsQuietlyWithWhatItHas) {
    RC();
    Element(kGateType, "gate", {"out", "0"});
    Build();
    CancelLate() = true;
    optest::LogCapture log;
    ASSERT_EQ(Run(3e-3, 1e-5, MODEUIC), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.Text().find("Def Con"), std::string::npos);
    ASSERT_FALSE(raw.points.empty());
    EXPECT_LE(raw.points.back()[0], 1.5e-3 + 1e-4);
    EXPECT_GT(raw.points.back()[0], 1e-3);
    EXPECT_EQ(CurrentPlot, nullptr);
}

TEST_F(TranRunTest, BiasFilesAtTheirTimes) {
    RC();
    Build();
    const std::string once = dir + "/once.bias", repeat = dir + "/repeat.bias",
                      op = dir + "/op.bias";
    sSaveBiasCmd requests[3] = {};
    requests[0].fileName = const_cast<char*>(once.c_str());
    requests[0].analysis = 4;
    requests[0].nextTime = 1e-3;
    requests[0].flags = kSaveBiasTimeGiven;
    requests[1].fileName = const_cast<char*>(repeat.c_str());
    requests[1].analysis = 0;
    requests[1].nextTime = 0.5e-3;
    requests[1].period = 0.5e-3;
    requests[1].flags = kSaveBiasTimeGiven | kSaveBiasRepeat;
    requests[2].fileName = const_cast<char*>(op.c_str());
    requests[2].analysis = 3;
    ckt->CKTsaveBias = requests;
    ckt->CKTnumSaveBias = 3;
    const std::string fatal = Run(2e-3, 1e-5);
    ckt->CKTsaveBias = nullptr;
    ckt->CKTnumSaveBias = 0;
    ASSERT_EQ(fatal, "");
    EXPECT_TRUE(requests[0].flags & kSaveBiasWritten);
    EXPECT_FALSE(requests[1].flags & kSaveBiasWritten);
    EXPECT_GT(requests[1].nextTime, 2e-3);  // moved on at 0.5, 1, 1.5 and 2 ms
    EXPECT_TRUE(requests[2].flags & kSaveBiasWritten);
    for (const std::string& f : {once, repeat, op}) EXPECT_TRUE(std::ifstream(f).good()) << f;
}

TEST_F(TranRunTest, EfficiencyWindowProblemsAreLogged) {
    RC();
    Build();
    struct Case {
        Real start, stop;
        const char* note;
    };
    const Case cases[] = {
        {0.0, -1.0, "Negative values for \"effstop\" are not allowed -- setting to zero.\n"},
        {2e-3, 1e-3, "\"effstop\" must be later than \"effstart\" -- ignoring.\n"},
    };
    for (const Case& c : cases) {
        optest::LogCapture log;
        ckt->CKTeffStart = c.start;
        ckt->CKTeffStop = c.stop;
        ASSERT_EQ(Run(1e-4, 1e-6, MODEUIC), "");
        EXPECT_NE(log.Text().find(c.note), std::string::npos) << c.note;
        EXPECT_EQ(ckt->CKTeffStop, 0.0);
    }
}

TEST_F(TranRunTest, FraStimulusIsBandLimitedNoise) {
    const int n = 64;
    ckt->CKT_NfraStim = n;
    ckt->CKToversample = 4;
    TranCircuit = ckt;
    InitializeFRArandomNumbers(17.0);
    ASSERT_NE(ckt->CKT_fraStim, nullptr);
    ASSERT_NE(ckt->CKT_fraBufIn, nullptr);
    ASSERT_NE(ckt->CKT_fraBufOut, nullptr);
    std::vector<double> first(ckt->CKT_fraStim, ckt->CKT_fraStim + n);
    InitializeFRArandomNumbers(17.4);  // the seed is rounded: the same stimulus
    EXPECT_EQ(first, std::vector<double>(ckt->CKT_fraStim, ckt->CKT_fraStim + n));
    InitializeFRArandomNumbers(18.0);
    EXPECT_NE(first, std::vector<double>(ckt->CKT_fraStim, ckt->CKT_fraStim + n));

    // Only bins below n / (2 oversample) = 8 (and their mirror images) carry power, and
    // none of the band's bins is left near zero.
    double peak = 0.0;
    std::vector<double> mag(n);
    for (int k = 0; k < n; k++) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < n; j++) {
            re += first[size_t(j)] * std::cos(2 * M_PI * k * j / n);
            im -= first[size_t(j)] * std::sin(2 * M_PI * k * j / n);
        }
        mag[size_t(k)] = std::hypot(re, im);
        peak = std::max(peak, mag[size_t(k)]);
    }
    ASSERT_GT(peak, 0.0);
    for (int k = 8; k <= n - 8; k++) EXPECT_LT(mag[size_t(k)], 1e-9 * peak) << k;
    for (int k = 1; k < 8; k++) EXPECT_GT(mag[size_t(k)], 0.05 * peak) << k;
    TranCircuit = nullptr;
}

TEST_F(TranRunTest, StatusTextsDuringARun) {
    TransFinalTime = 1e-3;
    TransSimTime = 2.5e-4;
    DefCon = 0;
    const std::string plain = TranStatusBar();
    EXPECT_EQ(plain.rfind("Simulation Time = 250 \xB5s  Transient Analysis 25.0% done. "
                          "Simulation Speed: ",
                          0),
              0u)
        << plain;
    DefCon = 3;
    const std::string recovering = TranStatusBar();
    EXPECT_NE(recovering.find("25.0% done. Def Con 3  inter="), std::string::npos) << recovering;
    DefCon = 0;
    TransFinalTime = 0.0;
    EXPECT_STREQ(TranStatusBar(), "Simulation Time = 250 \xB5s  Transient Analysis 0% done.");
    EXPECT_STREQ(FRAstatusBar(), "Simulation Time = 250 \xB5s  FRA Analysis 0% done.");
    EXPECT_EQ(std::string(BurstStatusBar()).rfind("Simulation Time = 250 \xB5s  Simulation Speed: ", 0),
              0u);
    EXPECT_STREQ(initializingPlotStatusBar(), "Initializing waveform file...");
    TransSimTime = 0.0;
}

}  // namespace

// ---- Accepted steps without progress -------------------------------------------------------

// A run of accepted points by tiny steps ends the loop after kTinyRun of them; a step that is
// not tiny (against the length, or against the largest step the loop may take) starts the
// count anew, so a user's small maximum step never counts.
TEST(StepProgressTest, TinyAcceptedStepsInARowEndTheLoop) {
    struct Case {
        double step, maxStep;
        bool tiny;
    };
    const Case cases[] = {
        {1e-16, 1e-9, true},    // below 1e-8 of the length 1e-7 and 1e-4 of the maximum step
        {2e-15, 1e-9, false},   // not below 1e-8 of the length
        {1e-16, 1e-13, false},  // what the maximum step allows
        {9.9e-16, 1e-10, true},
    };
    for (const Case& c : cases) {
        StepProgress p(Real(1e-7));
        bool going = true;
        for (int i = 0; i < StepProgress::kTinyRun && going; i++)
            going = p.Accepted(Real(c.step), Real(c.maxStep));
        EXPECT_TRUE(going) << c.step;
        EXPECT_EQ(p.Accepted(Real(c.step), Real(c.maxStep)), !c.tiny) << c.step;
    }
    // One ordinary step within the run starts it over.
    StepProgress p(Real(1e-7));
    for (int i = 0; i < StepProgress::kTinyRun; i++) ASSERT_TRUE(p.Accepted(1e-16, 1e-9));
    EXPECT_TRUE(p.Accepted(1e-10, 1e-9));
    for (int i = 0; i < StepProgress::kTinyRun; i++) ASSERT_TRUE(p.Accepted(1e-16, 1e-9));
    EXPECT_FALSE(p.Accepted(1e-16, 1e-9));
}

// Cuts to the smallest step that make no progress are granted one recovery over the stretch
// their count covers, and only one: a second run of them there ends the loop, so a recovery
// that passes a step and fails again at once cannot cycle; a stretch further on is granted
// its own.
TEST(StepProgressTest, CutsWithoutProgressAreGrantedOneRecoveryAStretch) {
    const double length = 1e-8, t = 5e-9;  // the stretch: 1e-3 of the length
    StepProgress p{Real(length)};
    auto cutsFrom = [&](double at) {
        for (int i = 0; i < StepProgress::kStallCuts; i++)
            if (!p.CutToSmallest(Real(at + i * 1e-21))) return false;
        return !p.CutToSmallest(Real(at));
    };
    ASSERT_TRUE(cutsFrom(t));
    EXPECT_TRUE(p.RecoverFromStall());
    ASSERT_TRUE(cutsFrom(t));
    EXPECT_FALSE(p.RecoverFromStall());
    EXPECT_FALSE(p.RecoverFromStall());
    ASSERT_TRUE(cutsFrom(t + 2e-3 * length));
    EXPECT_TRUE(p.RecoverFromStall());
}

// Points that come slowly while the iteration fails often end the loop once the last
// kSlowPoints of them advanced less than kSlowStretch of the length (and less than
// kSlowOfMaxStep of the largest step a point) with kSlowFailures failures among them; a pace
// just above either limit, or one failure fewer in the window, goes on. Steps here of 1e-6
// of the length 1e-8 s take 10,000 points for 1e-2 of it.
TEST(StepProgressTest, SlowPointsWithFrequentFailuresEndTheLoop) {
    const double length = 1e-8;
    struct Case {
        double step, maxStep;
        int failEvery;  // one failure before every failEvery-th point
        bool ends;
    };
    const Case cases[] = {
        {0.99e-14, 1e-11, 10, true},   // below 1e-2 of the length over the window
        {1.01e-14, 1e-11, 10, false},  // just above it
        {0.99e-14, 1e-11, 11, false},  // 909 failures in the window
        {0.99e-14, 1e-11, 3, true},
        {0.99e-14, 1e-13, 10, false},  // the maximum step's own pace (1e-2 of 1e-13 a point)
        {0.99e-15, 1e-13, 10, true},
    };
    const long window = StepProgress::kSlowPoints, every = StepProgress::kSlowEvery;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.maxStep << " " << c.failEvery);
        StepProgress p{Real(length)};
        long endedAt = -1;
        for (long i = 1; i <= 3 * window && endedAt < 0; i++) {
            // A failure at an ordinary step, which the failures at small steps do not count.
            if (i % c.failEvery == 0) ASSERT_TRUE(p.NotConverged(Real(i) * c.step, 1e-9, 1e-9));
            if (!p.Reached(Real(i) * c.step, Real(c.maxStep))) endedAt = i;
        }
        // The first full window ends with the mark after it.
        EXPECT_EQ(endedAt, c.ends ? window + every : -1);
    }
    // A time before the last one (a run starting over) begins the window anew.
    StepProgress p{Real(length)};
    long i = 1;
    for (; i < window + every; i++) {
        ASSERT_TRUE(p.NotConverged(Real(i) * 1e-16, 1e-9, 1e-9));
        ASSERT_TRUE(p.Reached(Real(i) * 1e-16, 1e-11)) << i;
    }
    for (long k = 1; k < window + every; k++) {
        ASSERT_TRUE(p.NotConverged(Real(k) * 1e-16, 1e-9, 1e-9));
        ASSERT_TRUE(p.Reached(Real(k) * 1e-16, 1e-11)) << k;
    }
    EXPECT_FALSE(p.Reached(Real(window + every) * 1e-16, 1e-11));
}

// Iterations that fail at small steps end the loop after kFailCuts of them within kFailStretch
// of the length; a failure at a step that is not small (against the length, or against the
// largest step the loop may take) does not count, and failures the time outruns never add up.
TEST(StepProgressTest, FailuresAtSmallStepsEndTheLoop) {
    const Real length = 1e-7;  // small: below 1e-13 s, and below 1e-3 of the maximum step
    struct Case {
        double step, maxStep;
        bool counts;
    };
    const Case cases[] = {
        {8.7e-16, 1e-10, true},
        {9.9e-14, 1e-10, true},
        {1.01e-13, 1e-10, false},  // not below 1e-3 of the maximum step
        {9.9e-14, 1.0, true},
        {1.01e-13, 1.0, false},    // not below 1e-6 of the length
        {1e-16, 1e-14, false},     // what the maximum step allows
    };
    for (const Case& c : cases) {
        StepProgress p(length);
        bool going = true;
        for (int i = 0; i < StepProgress::kFailCuts && going; i++)
            going = p.NotConverged(Real(i) * 1e-18, Real(c.step), Real(c.maxStep));
        EXPECT_TRUE(going) << c.step << " " << c.maxStep;
        EXPECT_EQ(p.NotConverged(1e-14, Real(c.step), Real(c.maxStep)), !c.counts)
            << c.step << " " << c.maxStep;
    }
    // A cycle that fails every 1e-13 s passes 1e-3 of the length every 1,000 failures.
    StepProgress spread(length);
    for (int i = 0; i < 4 * StepProgress::kFailCuts; i++)
        ASSERT_TRUE(spread.NotConverged(Real(i) * 1e-13, 1e-16, 1e-10)) << i;
}
