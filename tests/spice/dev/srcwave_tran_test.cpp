// The independent sources in the transient: loads that take the waveform's value, the step
// limits of truncation, the breakpoints of acceptance and a wave file read at setup.
#include "devbench.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/inp/inptok.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include <unistd.h>

namespace SPICE_NS {
namespace {

struct SrcBench : DevBench {
    sGENmodel* vmodel = Model(DEV_VSRC, "V");
    sGENmodel* imodel = Model(DEV_ISRC, "I");
    SrcBench() {
        ckt->CKTstep = 1e-6;
        ckt->CKTfinalTime = 1e-3;
        ckt->CKTdelmin = 1e-17;
        ckt->CKTminBreak = 1e-12;
    }
    ~SrcBench() { std::free(ckt->CKTbreaks); }
    sVSRCinstance* V(const char* name, const char* a, const char* b) {
        return static_cast<sVSRCinstance*>(Inst(vmodel, name, a, b));
    }
    sISRCinstance* I(const char* name, const char* a, const char* b) {
        return static_cast<sISRCinstance*>(Inst(imodel, name, a, b));
    }
    void At(long mode, Real t) {
        ckt->CKTmode = mode;
        ckt->CKTtime = t;
        Load();
    }
    std::vector<Real> Breaks() const {
        return std::vector<Real>(ckt->CKTbreaks, ckt->CKTbreaks + ckt->CKTbreakSize);
    }
    Real Trunc(void (*trunc)(sGENmodel*, sCKTcircuit*, sQZthreadState*), sGENmodel* m) {
        QZthreadState[0].stepLimit = 1.0;
        trunc(m, ckt, &QZthreadState[0]);
        return QZthreadState[0].stepLimit;
    }
};

TEST(SourceTransient, VoltagePulseLoadsItsValue) {
    SrcBench b;
    auto* v = b.V("v1", "a", "0");
    DevBench::SetVec(v, "pulse", {-1.0, 1.0, 2e-6, 1e-6, 1e-6, 3e-6, 10e-6});
    auto* d = b.V("v2", "b", "0");
    DevBench::Set(d, "dc", 0.25);
    DevBench::SetVec(d, "sin", {0.0, 1.0, 1e3});
    b.Setup();
    const int br = v->VSRCbranch;

    // The operating point takes the value at time 0, or the DC value when one is given.
    b.At(MODEDCOP | INITFLOAT, 5e-6);
    EXPECT_EQ(b.rhs[br], -1.0);
    EXPECT_EQ(d->VSRCvalue, 0.25);

    struct Case { Real t, v; };
    for (Case c : {Case{1e-6, -1.0}, Case{2.5e-6, 0.0}, Case{4e-6, 1.0}, Case{6.5e-6, 0.0},
                   Case{12.5e-6, 0.0}})
        for (Real srcFact : {1.0, 0.5}) {
            b.ckt->CKTsrcFact = srcFact;
            b.At(MODETRAN | INITFLOAT, c.t);
            EXPECT_NEAR(b.rhs[br], c.v * srcFact, 1e-12) << c.t;
            EXPECT_NEAR(v->VSRCvalue, c.v * srcFact, 1e-12) << c.t;
        }
    b.ckt->CKTsrcFact = 1.0;
    b.At(MODETRAN | INITFLOAT, 0.25e-3);
    EXPECT_NEAR(d->VSRCvalue, 1.0, 1e-12);  // the sine, not the DC value
    EXPECT_EQ(VsourcesNotOKwithUIC(b.vmodel, b.ckt), 1);  // v1 is -1 at 0
}

TEST(SourceTransient, VoltageBreakpointsAndStepLimits) {
    SrcBench b;
    auto* v = b.V("v1", "a", "0");
    DevBench::SetVec(v, "pulse", {0.0, 1.0, 2e-6, 1e-6, 1e-6, 3e-6, 10e-6});
    auto* quiet = b.V("v2", "b", "0");
    DevBench::SetVec(quiet, "pwl", {0.0, 0.0, 100e-6, 1.0});
    DevBench::SetFlag(quiet, "nobrkpnts", 1);
    b.Setup();

    b.ckt->CKTmode = MODETRAN | MODESTARTUP;
    b.ckt->CKTtime = 0.0;
    b.ckt->CKTbreak = 1;
    VSRCaccept(b.ckt, b.vmodel);
    EXPECT_EQ(b.Breaks(), (std::vector<Real>{2e-6, StartUpRampTime}));

    // Not on a breakpoint: only the start-up ramp's end is asked for again.
    b.ckt->CKTbreak = 0;
    b.ckt->CKTtime = 2e-6;
    VSRCaccept(b.ckt, b.vmodel);
    EXPECT_EQ(b.Breaks(), (std::vector<Real>{2e-6, StartUpRampTime}));
    b.ckt->CKTbreak = 1;
    VSRCaccept(b.ckt, b.vmodel);
    const std::vector<Real> breaks = b.Breaks();
    EXPECT_EQ(std::vector<double>(breaks.begin(), breaks.end()),
              (std::vector<double>{2e-6, 3e-6, StartUpRampTime}));

    // Truncation: the pulse's next corner (the rise's end); the PWL's limit, 3 % of its
    // span (3 us), is longer.
    b.ckt->CKTtime = 2.5e-6;
    EXPECT_NEAR(b.Trunc(VSRCtrunc, b.vmodel), 0.5e-6, 1e-18);
    b.ckt->CKTinPseudoTran = 1;
    EXPECT_EQ(b.Trunc(VSRCtrunc, b.vmodel), 1.0);
}

TEST(SourceTransient, CurrentSineAndExp) {
    SrcBench b;
    b.Node("a");
    auto* s = b.I("i1", "a", "0");
    DevBench::SetVec(s, "sine", {1e-3, 2e-3, 1e3, 1e-4});
    auto* e = b.I("i2", "0", "a");
    DevBench::SetVec(e, "exp", {0.0, 1e-3, 2e-6, 1e-6, 1e-3, 1e-6});
    b.Setup();
    const int a = b.Node("a");

    b.At(MODETRAN | INITFLOAT, 0.35e-3);
    const Real is = 1e-3 + 2e-3 * std::sin(2.0 * std::numbers::pi * 1e3 * 0.25e-3);
    const Real ie = 1e-3 * (1.0 - std::exp(-(0.35e-3 - 2e-6) / 1e-6));
    EXPECT_NEAR(s->ISRCpresent, is, 1e-15);
    EXPECT_NEAR(e->ISRCpresent, ie, 1e-15);
    // i1 drives its current out of a, i2 into it.
    EXPECT_NEAR(b.rhs[a], -is + ie, 1e-15);

    b.ckt->CKTmode = MODETRAN;
    b.ckt->CKTtime = 0.0;
    b.ckt->CKTbreak = 1;
    ISRCaccept(b.ckt, b.imodel);
    EXPECT_EQ(b.Breaks(), (std::vector<Real>{2e-6, 1e-4}));
    b.ckt->CKTtime = 2.5e-6;
    EXPECT_NEAR(b.Trunc(ISRCtrunc, b.imodel), 1e-7, 1e-20);  // the rise: Tau1 / 10
}

TEST(SourceTransient, CurrentAcceptanceOnlyOnBreakpoints) {
    SrcBench b;
    auto* s = b.I("i1", "a", "0");
    DevBench::SetVec(s, "step", {1e-3, 2e-3});
    b.ckt->CKTstepSlewRate = 1e3;  // a 1 us ramp between the steps
    b.Setup();
    b.ckt->CKTmode = MODETRAN | MODESTEP | MODESTARTUP;
    b.ckt->CKTlastLoadStepTime = 5e-6;
    b.ckt->CKTtime = 5e-6;
    b.ckt->CKTbreak = 0;
    ISRCaccept(b.ckt, b.imodel);
    EXPECT_TRUE(b.Breaks().empty());
    b.ckt->CKTbreak = 1;
    ISRCaccept(b.ckt, b.imodel);
    ASSERT_EQ(b.Breaks().size(), 2u);
    EXPECT_DOUBLE_EQ(b.Breaks()[0], 6e-6);  // the end of the step's ramp
    EXPECT_EQ(b.Breaks()[1], StartUpRampTime);
}

TEST(SourceTransient, RepeatedAndScaledPwlFromTheCard) {
    SrcBench b;
    auto* v = b.V("v1", "a", "0");
    const char* line = "time_scale_factor=2 0 0 repeat for 3 (1m 1 2m 0) endrepeat";
    uIFvalue* list = INPgetValue(b.ckt, &line, IF_PWLLIST, nullptr, "v1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(VSRCparam(8, list, v), OK);
    b.Setup();
    // A triangle of period 4 ms, three times, then held at its last value.
    struct Case { Real t, v; };
    for (Case c : {Case{1e-3, 0.5}, Case{2e-3, 1.0}, Case{7e-3, 0.5}, Case{9e-3, 0.5},
                   Case{10e-3, 1.0}, Case{11.5e-3, 0.25}, Case{20e-3, 0.0}, Case{3e-3, 0.5}}) {
        b.At(MODETRAN | INITFLOAT, c.t);
        EXPECT_NEAR(v->VSRCvalue, c.v, 1e-12) << c.t;
    }
}

TEST(SourceTransient, WaveFileReadAtSetup) {
    const auto dir = std::filesystem::path(::testing::TempDir()) /
                     ("srcwave_tran_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 8-bit mono at 1 kHz: 128 (0), 255 (1), 255, 255, 1 (-1).
    std::string s("RIFF\0\0\0\0WAVEfmt ", 16);
    s += std::string("\x10\0\0\0\x01\0\x01\0\xe8\x03\0\0\xe8\x03\0\0\x01\0\x08\0", 20);
    s += std::string("data\x05\0\0\0", 8);
    s += std::string("\x80\xff\xff\xff\x01", 5);
    const std::string path = (dir / "w.wav").string();
    std::ofstream(path, std::ios::binary) << std::string(s.data(), s.size());

    SrcBench b;
    auto* v = b.V("v1", "a", "0");
    v->VSRCwaveFile = strdup(path.c_str());
    auto* i = b.I("i1", "a", "0");
    i->ISRCwaveFile = strdup(path.c_str());
    {
        LogCapture log;
        b.Setup();
        EXPECT_EQ(log.Text(), "");  // a wave file is thinned without notes
    }
    EXPECT_EQ(v->VSRCfunctionType, SRC_PWL);
    EXPECT_EQ(v->VSRCfunctionOrder, 8);  // the middle 1 of three is dropped
    EXPECT_EQ(i->ISRCfunctionOrder, 8);
    struct Case { Real t, v; };
    for (Case c : {Case{0.5e-3, 0.5}, Case{2.5e-3, 1.0}, Case{3.5e-3, 0.0}, Case{9e-3, -1.0}}) {
        b.At(MODETRAN | INITFLOAT, c.t);
        EXPECT_NEAR(v->VSRCvalue, c.v, 1e-12) << c.t;
        EXPECT_NEAR(i->ISRCpresent, c.v, 1e-12) << c.t;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace SPICE_NS
