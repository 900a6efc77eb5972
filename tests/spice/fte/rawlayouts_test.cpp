// Every kind of raw file the simulator writes, read back through the waveform data set: the
// values equal the circuit's closed forms (or those of the same run in another layout).
#include "spice/precision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../entry_fixture.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"
#include "waveform/stepinfo.h"

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// V1 steps to 10 V at t = 0 (1 ns rise) into R1 = 1k and C1 = 1u: V(out) = 10 (1 - e^(-t/RC)).
const char* const kRc =
    "* rc\nv1 in 0 pulse(0 10 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1u\n.tran 5m\n";
// The same RC driven by a 5 V operating point and an AC source.
const char* const kAc = "* ac\nv1 in 0 dc 5 ac 1\nr1 in out 1k\nc1 out 0 1u\n.ac dec 10 1 100k\n";

// The source reaches half its step at 0.5 ns.
double Charge(double t) { return t <= 0.5e-9 ? 0.0 : 10.0 * (1.0 - std::exp(-(t - 0.5e-9) / 1e-3)); }

std::complex<double> LowPass(double f) {
    return 1.0 / std::complex<double>(1.0, 2.0 * M_PI * f * 1e-3);
}

class RawLayouts : public EntryRunTest {
protected:
    RawLayouts() : EntryRunTest("rawlayouts") {}
    void TearDown() override {
        AsciiRawFile = false;
        EntryRunTest::TearDown();
    }
    // Runs the deck as name.cir into name.raw, "-a" for an ASCII file; opens the raw file.
    void Run(const std::string& name, const std::string& deck, RawFile* raw, bool ascii = false) {
        std::ofstream(dir_ / (name + ".cir")) << deck << ".end\n";
        const std::string cir = name + ".cir", rawName = name + ".raw";
        std::vector<const char*> args = {nullptr, cir.c_str(), "-r", rawName.c_str()};
        if (ascii) args.push_back("-a");
        ASSERT_EQ(SpiceMain(int(args.size()), args.data()), 0) << Logged();
        AsciiRawFile = false;
        ASSERT_TRUE(raw->Open((dir_ / rawName).string())) << raw->Error();
    }
};

TEST_F(RawLayouts, TransientBinaryWithMidpointMarksAndAscii) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        RawFile raw;
        Run(ascii ? "a" : "b", kRc, &raw, ascii);
        EXPECT_EQ(raw.IsComplex(), false);
        auto x = raw.Real(0);
        auto t = raw.Scale();
        auto v = raw.Real("V(out)");
        ASSERT_TRUE(x && t && v) << raw.Error();
        size_t marks = 0;
        for (size_t p = 0; p < v->size(); p++) {
            if ((*x)[p] < 0) marks++;
            EXPECT_NEAR((*v)[p], Charge((*t)[p]), 2e-3) << "t = " << (*t)[p];
        }
        // Window compression marks parabola midpoints in binary files only.
        if (ascii)
            EXPECT_EQ(marks, 0u);
        else
            EXPECT_GT(marks, 0u);
        EXPECT_NEAR(t->back(), 5e-3, 1e-15);
    }
}

TEST_F(RawLayouts, OperatingPointCompanionAndDoubleColumns) {
    RawFile raw;
    Run("d", std::string(kRc) + ".options numdgt=8\n", &raw);
    EXPECT_NE(raw.Flags() & RAW_DOUBLE, 0u);
    auto v = raw.Real("V(out)");
    ASSERT_TRUE(v) << raw.Error();
    EXPECT_NEAR(v->back(), Charge(5e-3), 2e-3);

    // A transient writes its operating point beside its own file.
    RawFile tran, op;
    Run("o", "* op\nv1 in 0 pulse(5 10 1m 1n 1n 1 2)\nr1 in out 1k\nr2 out 0 3k\n.tran 2m\n", &tran);
    ASSERT_TRUE(op.Open((dir_ / "o.op.raw").string())) << op.Error();
    EXPECT_EQ(op.PlotName(), "Operating Point");
    EXPECT_EQ(op.NumPoints(), 1u);
    auto vo = op.Real("V(out)");
    ASSERT_TRUE(vo) << op.Error();
    EXPECT_NEAR((*vo)[0], 3.75, 1e-9);
}

TEST_F(RawLayouts, ComplexBinaryAndAscii) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        RawFile raw;
        Run(ascii ? "ca" : "cb", kAc, &raw, ascii);
        ASSERT_TRUE(raw.IsComplex());
        auto f = raw.Real(0);
        auto v = raw.Complex("V(out)");
        ASSERT_TRUE(f && v) << raw.Error();
        ASSERT_EQ(f->size(), 51u);
        for (size_t p = 0; p < f->size(); p++) {
            const std::complex<double> want = LowPass((*f)[p]);
            EXPECT_NEAR(std::abs((*v)[p] - want), 0.0, 1e-9 * std::abs(want) + 1e-13) << (*f)[p];
        }
    }
}

TEST_F(RawLayouts, SteppedRunsAndTheirLogTable) {
    RawFile raw;
    Run("s", "* s\nv1 in 0 10\nr1 in out {r}\nr2 out 0 1k\n.param r=1k\n"
             ".step param r list 1k 2k 3k\n.dc v1 0 10 1\n",
        &raw);
    ASSERT_TRUE(raw.IsStepped());
    ASSERT_EQ(raw.NumSteps(), 3);
    auto out = raw.Real("V(out)");
    auto sweep = raw.Real(0);
    ASSERT_TRUE(out && sweep) << raw.Error();
    for (long s = 1; s <= 3; s++) {
        uint64_t first = 0, last = 0;
        ASSERT_TRUE(raw.StepRange(s, &first, &last));
        // A later run repeats its first sweep point.
        EXPECT_EQ(last - first, s == 1 ? 10u : 11u);
        for (uint64_t p = first; p <= last; p++)
            EXPECT_NEAR((*out)[p], (*sweep)[p] * 1e3 / (1e3 * s + 1e3), 1e-5) << s << " " << p;
    }
    CRawSimDataSet* set = raw.DataSet();
    EXPECT_EQ(set->GetStep(10), 0u);
    EXPECT_EQ(set->GetStep(11), 1u);
    EXPECT_EQ(set->StartOfStep(2), 24u);  // the repeated first point skipped

    // The log's .step lines give the parameter of each run.
    const std::string logPath = (dir_ / "s.log").string();
    std::ofstream(logPath) << Logged();
    sStepInfo* info = ReadSteps(logPath.c_str());
    ASSERT_NE(info, nullptr) << Logged();
    EXPECT_EQ(info->nParams, 1);
    ASSERT_EQ(info->nRuns, 3);
    EXPECT_STREQ(info->names[0], "r");
    for (int r = 0; r < 3; r++) EXPECT_EQ(info->values[r], 1000.0 * (r + 1));
    EXPECT_STREQ(StepInfoStr(info, 1), "R=2K  (Run: 2/3)");
    DestroyStepInfo(info);
}

// A nested sweep of more outer points than any bound on repeated notes: the log's .step lines
// name every curve of the raw file, the last one included.
TEST_F(RawLayouts, ANestedSweepNamesEveryOuterPoint) {
    RawFile raw;
    Run("n", "* n\nv1 in 0 0\nv2 b 0 0\nr1 in 0 1k\nr2 b 0 1k\n.dc v1 0 1 1 v2 0 1200 1\n", &raw);
    ASSERT_TRUE(raw.IsStepped());
    ASSERT_EQ(raw.NumSteps(), 1201);
    const std::string logPath = (dir_ / "n.log").string();
    std::ofstream(logPath) << Logged();
    sStepInfo* info = ReadSteps(logPath.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nParams, 1);
    ASSERT_EQ(info->nRuns, 1201);
    for (int r = 0; r < 1201; r++) EXPECT_EQ(info->values[r], double(r)) << r;
    EXPECT_STREQ(StepInfoStr(info, 1200), "V2=1.2K  (Run: 1201/1201)");
    DestroyStepInfo(info);
}

TEST_F(RawLayouts, SteppedComplex) {
    RawFile raw;
    Run("sc", "* sc\nv1 in 0 ac 1\nr1 in out 1k\nc1 out 0 {c}\n.param c=1u\n"
              ".step param c list 1u 2u\n.ac dec 5 10 10k\n",
        &raw);
    ASSERT_TRUE(raw.IsComplex());
    ASSERT_EQ(raw.NumSteps(), 2);
    auto f = raw.Real(0);
    auto v = raw.Complex("V(out)");
    ASSERT_TRUE(f && v);
    for (long s = 1; s <= 2; s++) {
        uint64_t first = 0, last = 0;
        ASSERT_TRUE(raw.StepRange(s, &first, &last));
        EXPECT_EQ(last - first, 15u);
        for (uint64_t p = first; p <= last; p++) {
            const std::complex<double> want =
                1.0 / std::complex<double>(1.0, 2.0 * M_PI * (*f)[p] * 1e-3 * double(s));
            EXPECT_NEAR(std::abs((*v)[p] - want), 0.0, 1e-9);
        }
    }
}

TEST_F(RawLayouts, FastAccessFileHoldsTheSameValues) {
    RawFile plain, fast;
    Run("p", kRc, &plain);
    Run("f", std::string(kRc) + ".options fastaccess\n", &fast);
    EXPECT_EQ(plain.Flags() & RAW_FASTACCESS, 0u);
    EXPECT_NE(fast.Flags() & RAW_FASTACCESS, 0u);
    EXPECT_EQ(fast.Offset(), 0.0);
    ASSERT_EQ(fast.NumVariables(), plain.NumVariables());
    auto a = plain.Scale(), b = fast.Scale();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    for (int v = 1; v < int(plain.NumVariables()); v++) {
        auto x = plain.Real(v), y = fast.Real(v);
        ASSERT_TRUE(x && y) << fast.Error();
        ASSERT_EQ(x->size(), y->size());
        // Two runs may sum device currents in another order: equal to float rounding.
        for (size_t p = 0; p < x->size(); p++)
            EXPECT_NEAR((*x)[p], (*y)[p], 1e-6 * std::fabs((*x)[p]) + 1e-15)
                << plain.Variables()[v].name << " " << p;
    }
}

}  // namespace
