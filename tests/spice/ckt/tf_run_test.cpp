// The transfer-function analysis on resistor networks: gain, input and output resistance for
// voltage and current inputs and outputs, and its errors.
#include "ac_fixture.h"

#include "spice/ckt/tfan.h"

#include <gmock/gmock.h>

namespace ckttest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sets up a job through the numbered parameters of TFsetParm: 1 and 2 are the output nodes, 3 is
// the output source, 4 the input source and 5 the label of the output. A job sets either the nodes
// or the output source.
class TfRun : public SmallSignalTest {
protected:
    TFan* VoltageOutput(const char* pos, const char* neg, const char* in) {
        auto* job = NewJob<TFan>(ANAL_TF, "Transfer Function");
        uIFvalue v{};
        v.nValue = Node(pos);
        EXPECT_EQ(0, TFsetParm(ckt, job, 1, &v));
        // Ground is passed as the fixture's own node and is not looked up by name.
        v.nValue = std::strcmp(neg, "0") == 0 ? ground : Node(neg);
        EXPECT_EQ(0, TFsetParm(ckt, job, 2, &v));
        // This label ends up in the name of the third plot vector, as in
        // output_impedance_at_V(out).
        v.sValue = Name((std::string("V(") + pos + ")").c_str());
        EXPECT_EQ(0, TFsetParm(ckt, job, 5, &v));
        v.sValue = Name(in);
        EXPECT_EQ(0, TFsetParm(ckt, job, 4, &v));
        return job;
    }
    TFan* CurrentOutput(const char* src, const char* in) {
        auto* job = NewJob<TFan>(ANAL_TF, "Transfer Function");
        uIFvalue v{};
        v.sValue = Name(src);
        EXPECT_EQ(0, TFsetParm(ckt, job, 3, &v));
        v.sValue = Name(in);
        EXPECT_EQ(0, TFsetParm(ckt, job, 4, &v));
        return job;
    }
    // The plot's one point; empty after a failure.
    std::vector<double> Point(RawPlot* plotOut = nullptr) {
        // Starts as a failure, so a run that ends before TFanal returns cannot pass for a success.
        int rc = -1;
        const std::string fatal = Run([&] { return TFanal(ckt); }, &rc);
        EXPECT_EQ("", fatal);
        EXPECT_EQ(0, rc);
        // The callers assert three values, so an empty result stops them before they index it.
        if (!fatal.empty() || rc) return {};
        RawPlot plot = ReadRawText(RawPath());
        if (plotOut) *plotOut = plot;
        if (plot.points.size() != 1) {
            ADD_FAILURE() << "points: " << plot.points.size();
            return {};
        }
        std::vector<double> values;
        // Only the real parts are kept, in the order gain, input resistance, output resistance.
        for (const auto& c : plot.points[0]) values.push_back(c.real());
        return values;
    }
};

// The gain is 1k / (1k + 1k) = 0.5. The source sees both resistors in series, 2000 ohms, and the
// output sees them in parallel, 500 ohms, because vin counts as a short.
TEST_F(TfRun, DividerDrivenByAVoltageSource) {
    VSource("vin", "in", "0", 1.0);
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 1e3);
    ASSERT_EQ("", Build());
    TFan* job = VoltageOutput("out", "0", "vin");
    RawPlot plot;
    const std::vector<double> p = Point(&plot);
    ASSERT_EQ(3u, p.size());
    EXPECT_NEAR(0.5, p[0], 1e-12);
    EXPECT_NEAR(2000.0, p[1], 1e-9);
    EXPECT_NEAR(500.0, p[2], 1e-9);
    EXPECT_EQ(TF_OUT_VOLTAGE | TF_IN_VSRC, job->TFflags);
    EXPECT_THAT(plot.header, HasSubstr("Plotname: Transfer Function"));
    ASSERT_EQ(3u, plot.names.size());
    EXPECT_STRCASEEQ("Transfer_function", plot.names[0].c_str());
    EXPECT_STRCASEEQ("vin#Input_impedance", plot.names[1].c_str());
    EXPECT_STRCASEEQ("output_impedance_at_V(out)", plot.names[2].c_str());
    // The operating point went to the companion file.
    EXPECT_THAT(ReadRawText(OpRawPath()).header, HasSubstr("Plotname: Operating Point"));
}

// The source pushes current into a, so V(0) - V(a), taken across its own terminals, falls as the
// current rises. The sign has to be turned for the result to be +1000.
TEST_F(TfRun, CurrentSourceInputSeesAPositiveResistance) {
    ISource("iin", "0", "a", 1e-3);  // into a
    Resistor("r1", "a", "0", 1e3);
    ASSERT_EQ("", Build());
    TFan* job = VoltageOutput("a", "0", "iin");
    const std::vector<double> p = Point();
    ASSERT_EQ(3u, p.size());
    EXPECT_NEAR(1000.0, p[0], 1e-9);  // V per A
    EXPECT_NEAR(1000.0, p[1], 1e-9);
    EXPECT_NEAR(1000.0, p[2], 1e-9);
    EXPECT_EQ(TF_OUT_VOLTAGE | TF_IN_ISRC, job->TFflags);
}

TEST_F(TfRun, CurrentOutputs) {
    VSource("vin", "in", "0", 1.0);
    Resistor("r1", "in", "m", 1e3);
    VSource("vsense", "m", "x", 0.0);  // ammeter in series with r2
    Resistor("r2", "x", "0", 3e3);
    ASSERT_EQ("", Build());
    {
        SCOPED_TRACE("through the input source itself: no second solve");
        // With one source as both input and output, the two resistances must be identical, hence
        // the exact comparison below.
        TFan* job = CurrentOutput("vin", "vin");
        const std::vector<double> p = Point();
        ASSERT_EQ(3u, p.size());
        // 1 V drives -0.25 mA through vin (current flows into its + terminal).
        EXPECT_NEAR(-0.25e-3, p[0], 1e-15);
        EXPECT_NEAR(4000.0, p[1], 1e-9);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(TF_OUT_CURRENT | TF_IN_VSRC, job->TFflags);
    }
    {
        SCOPED_TRACE("through another source");
        // Point accepts exactly one point, so the output of the first run is cleared before the
        // same circuit runs again.
        ResetRaw();
        CurrentOutput("vsense", "vin");
        const std::vector<double> p = Point();
        ASSERT_EQ(3u, p.size());
        // The same 0.25 mA as above, 1 V over 4k, but positive: here the current enters the +
        // terminal of vsense at m.
        EXPECT_NEAR(0.25e-3, p[0], 1e-15);
        EXPECT_NEAR(4000.0, p[1], 1e-9);
        EXPECT_NEAR(4000.0, p[2], 1e-9);  // r1 + r2 with vin shorted
    }
}

// No element joins node a to anything but vin, so the input current does not change and a
// resistance cannot be computed by division. The result is exactly 1e20 instead. The output still
// sees r1 alone, because a current source counts as open.
TEST_F(TfRun, SourceDrivingNothingHasAHugeInputResistance) {
    VSource("vin", "a", "0", 1.0);
    Resistor("r1", "b", "0", 1e3);
    ISource("i1", "0", "b", 1e-3);
    ASSERT_EQ("", Build());
    VoltageOutput("b", "0", "vin");
    const std::vector<double> p = Point();
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(0.0, p[0]);
    EXPECT_EQ(1e20, p[1]);
    EXPECT_NEAR(1000.0, p[2], 1e-9);
}

TEST_F(TfRun, Errors) {
    VSource("vin", "in", "0", 1.0);
    Resistor("r1", "in", "0", 1e3);
    // A series resistance makes vr unusable as the input. It is otherwise an ordinary source in
    // the circuit, so the other cases run with it present.
    Param(VSource("vr", "in", "y", 1.0), DEV_VSRC, "rser", 10.0);
    Resistor("r2", "y", "0", 1e3);
    ASSERT_EQ("", Build());
    struct Case {
        const char* what;
        const char* in;
        const char* outSrc;  // null: voltage output at "in"
        const char* message;
    };
    // The circuit is built once and each case adds a new job to it, so the cases differ only in
    // the sources they name.
    const Case cases[] = {
        {"unknown input", "vnone", nullptr, "Transfer function source vnone not in circuit"},
        {"unknown output source", "vin", "vnone", "Transfer function source vnone not in circuit"},
        {"input with series resistance", "vr", nullptr,
         ".tf error: Voltage source, \"Vr\", can not have non-zero Rser."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.outSrc)
            CurrentOutput(c.outSrc, c.in);
        else
            VoltageOutput("in", "0", c.in);
        int rc = -1;
        EXPECT_EQ(c.message, Run([&] { return TFanal(ckt); }, &rc));
    }
}

// The setter runs without a circuit here. Setting the output source after a node must replace the
// voltage bit under TF_OUT_MASK; if both bits stayed set, the comparison with TF_OUT_CURRENT would
// fail.
TEST(TfParameters, OutputKindFollowsTheLastParameter) {
    TFan job{};
    uIFvalue v{};
    sCKTnode n{};
    v.nValue = &n;
    EXPECT_EQ(0, TFsetParm(nullptr, &job, 1, &v));
    EXPECT_EQ(TF_OUT_VOLTAGE, job.TFflags & TF_OUT_MASK);
    // A writable array, since sValue is not a pointer to const. It lives on the stack and must not
    // be freed.
    char src[] = "v1";
    v.sValue = src;
    EXPECT_EQ(0, TFsetParm(nullptr, &job, 3, &v));
    EXPECT_EQ(TF_OUT_CURRENT, job.TFflags & TF_OUT_MASK);
    // Ids 1 to 5 are valid, so 0 and 6 are the nearest values on either side.
    EXPECT_EQ(-1, TFsetParm(nullptr, &job, 6, &v));
    EXPECT_EQ(-1, TFsetParm(nullptr, &job, 0, &v));
}

}  // namespace
}  // namespace ckttest
