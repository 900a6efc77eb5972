// A .step run writes every step into one raw file with one header.
#include "output_fixture.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// Stands in for the run control of a .step run. The step state travels to BeginPlot in globals, so
// Step sets them before each plot and TearDown resets those that would turn later tests into
// stepped runs.
class SteppedTest : public OutputTest {
protected:
    void TearDown() override {
        StepState = 0;
        NdotSteps = 0;
        StepQuantityName = StepQuantityUnit = nullptr;
        SteppedOrdinate = 0;
        SkipFreq = 0;
        OutputTest::TearDown();
    }

    // Step 0 of 3 is stepped and first, step 1 only stepped, step 2 stepped and last; a run of a
    // single step would carry all three bits.
    static uint32_t StepBits(int step, int steps) {
        uint32_t bits = kStepStepped;
        if (step == 0) bits |= kStepFirst;
        if (step == steps - 1) bits |= kStepLast;
        return bits;
    }

    // One step of the run: its plot, then the run control closes the file.
    void Step(int step, int steps, const char* plotName, const char* scale, int points,
              double value) {
        StepState = StepBits(step, steps);
        CurrentStep = uint64_t(step);
        NdotSteps = steps;
        StepValue = value;
        auto names = NodeNames();
        sRunDesc* plot = BeginPlot(ckt, plotName, scale, int(names.size()), names.data(),
                                   PLOT_REAL | PLOT_FORWARD, 1);
        ASSERT_NE(plot, nullptr);
        // V(out) holds the step's value at each point and so tells the steps apart in the file,
        // while time starts again at 0.
        for (int i = 0; i < points; i++)
            Point(plot, i * 1e-6, {value * std::sin(i * 0.05), value});
        Close(plot);
    }
};

TEST_F(SteppedTest, TransientStepsShareOneHeaderAndRepeatEachFirstRecord) {
    ckt->CKTplotWinSize = 50;
    for (int s = 0; s < 3; s++) Step(s, 3, kTranPlotName, "time", 200, 1.0 + s);
    const std::string header = Header();
    const std::string bytes = Bytes();
    // The first and the last hit coincide, so the later steps added no title of their own.
    EXPECT_EQ(bytes.find("Title:"), bytes.rfind("Title:"));
    EXPECT_NE(header.find("Flags: real forward stepped\n"), std::string::npos) << header;

    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    // One record is an 8-byte time and two 4-byte node values, 16 bytes in all.
    const size_t R = 8 + 4 * 2;
    ASSERT_EQ(bytes.size(), header.size() + raw.NumPoints() * R);
    auto t = raw.Real(0);
    auto v = raw.Real("V(out)");
    ASSERT_TRUE(t && v);
    std::vector<size_t> starts;
    for (size_t i = 0; i < t->size(); i++) {
        EXPECT_GE((*t)[i], 0.0) << i;  // no quadratic markers in a .step run
        // Only a drop in time marks a new step. The repeated first record has an equal time and is
        // not counted, so three steps give two starts.
        if (i > 0 && (*t)[i] < (*t)[i - 1]) starts.push_back(i);
    }
    ASSERT_EQ(starts.size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        const size_t at = starts[k];
        ASSERT_LT(at + 1, t->size());
        EXPECT_EQ((*t)[at], 0.0);
        EXPECT_EQ((*t)[at + 1], 0.0) << "the first record of a later step is written twice";
        EXPECT_EQ((*v)[at], 2.0 + double(k));
        EXPECT_EQ((*v)[at - 1], 1.0 + double(k)) << "the previous step's last record stays";
    }
    EXPECT_EQ(raw.NumSteps(), 3);
}

TEST_F(SteppedTest, SteppedOperatingPointListsTheStepQuantityFirst) {
    StepQuantityName = "rload";
    StepQuantityUnit = "resistance";
    // An operating point has no scale and one point per step; the step values run from 10 to 50
    // and fill column 0.
    for (int s = 0; s < 5; s++) Step(s, 5, kOPPlotName, nullptr, 1, 10.0 * (s + 1));
    const std::string header = Header();
    EXPECT_NE(header.find("No. Variables: 3\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\t0\trload\tresistance\n\t1\tV(in)\tvoltage\n\t2\tV(out)\tvoltage\n"),
              std::string::npos)
        << header;
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    // One record for each step: the first record is not doubled here as it is in a transient run.
    ASSERT_EQ(raw.NumPoints(), 5u);
    auto step = raw.Real(0);
    auto v = raw.Real(2);
    ASSERT_TRUE(step && v);
    for (int s = 0; s < 5; s++) {
        EXPECT_EQ((*step)[size_t(s)], 10.0 * (s + 1));
        EXPECT_FLOAT_EQ(float((*v)[size_t(s)]), float(10.0 * (s + 1)));
    }
}

TEST_F(SteppedTest, LaterStepWithOtherVariablesIsRejected) {
    Step(0, 2, kTranPlotName, "time", 10, 1.0);
    // Step 0 has already fixed the variable list in the shared header, so one more node in the
    // next step no longer fits it.
    CKTnewNode(ckt, strdup("extra"));
    StepState = StepBits(1, 2);
    auto names = NodeNames();
    ArmJmpBuf();
    EXPECT_THROW(BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                           PLOT_REAL | PLOT_FORWARD, 1),
                 SpiceUnwind);
    ClearJmpBuf();
    EXPECT_STREQ(SpiceErrMessage, "Invalid .stepped circuit!");
}

}  // namespace
}  // namespace SPICE_NS
