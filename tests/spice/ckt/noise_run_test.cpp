// The noise sweep on resistor networks against the thermal-noise closed forms, its plot
// names and header, its errors, and the helpers the device families call.
#include "ac_fixture.h"

#include <gmock/gmock.h>

#include <cmath>

namespace ckttest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using NoiseRun = SmallSignalTest;

constexpr double kBoltz = 1.3806503e-23, kT = 300.15;

// 4kTR: the open-circuit thermal noise density of R, V^2/Hz.
double FourKTR(double r) { return 4.0 * kBoltz * kT * r; }

class NoiseSweep : public NoiseRun {
protected:
    NOISEAN* Job(const char* out, const char* ref, const char* src) {
        auto* job = NewJob<NOISEAN>(ANAL_NOISE, "Noise Analysis");
        job->NoutputNode = Node(out);
        job->NoutputRef = std::strcmp(ref, "0") == 0 ? ground : Node(ref);
        job->NinputSrc = Name(src);
        job->NstepType = AC_DECADE;
        job->NnumSteps = 1;
        job->NstartFreq = 1;
        job->NstopFreq = 100;
        PreInitNOISE(job);
        return job;
    }
    // Runs the analysis; the plot, or an empty one after a failure.
    RawPlot Sweep() {
        int rc = -1;
        const std::string fatal = Run([&] { return NOISEan(ckt); }, &rc);
        EXPECT_EQ("", fatal);
        EXPECT_EQ(0, rc);
        if (!fatal.empty() || rc != 0) return {};
        return ReadRawText(RawPath());
    }
};

TEST_F(NoiseSweep, ResistorDividerWithVoltageInput) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 3e3);
    // A second AC source is silenced: the input source is the only excitation.
    sISRCinstance* other = ISource("i2", "0", "out", 0.0, 1.0);
    ASSERT_EQ("", Build());
    Job("out", "0", "v1");
    const RawPlot plot = Sweep();
    ASSERT_EQ(3u, plot.points.size());
    EXPECT_EQ(0, other->ISRCflags & ISRC_AC_GIVEN);
    EXPECT_EQ(0.0, other->ISRCacReal);
    EXPECT_THAT(plot.header, HasSubstr("Plotname: Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)"));
    EXPECT_THAT(plot.header, HasSubstr("Output: out\n"));
    EXPECT_THAT(plot.header, Not(HasSubstr("Output Reference:")));

    // Each resistor's noise current 4kT/R sees the output impedance R1 || R2 = 750 ohm.
    const double zout = 750.0, gain = 0.75;
    for (const auto& p : plot.points) {
        EXPECT_NEAR(gain, p[plot.Column("gain")].real(), 1e-12);
        const double r1 = std::sqrt(4.0 * kBoltz * kT / 1e3) * zout;
        const double r2 = std::sqrt(4.0 * kBoltz * kT / 3e3) * zout;
        EXPECT_NEAR(r1, p[plot.Column("r1")].real(), 1e-9 * r1);
        EXPECT_NEAR(r2, p[plot.Column("r2")].real(), 1e-9 * r2);
        const double onoise = std::sqrt(FourKTR(zout));
        EXPECT_NEAR(onoise, p[plot.Column("onoise")].real(), 1e-6 * onoise);
        EXPECT_NEAR(onoise / gain, p[plot.Column("inoise")].real(), 1e-6 * onoise);
    }
}

TEST_F(NoiseSweep, OneResistorWithCurrentInputNamesItsVariablesInOrder) {
    // i1 delivers into out: the "gain" is the transimpedance R and inoise is in A/sqrt(Hz).
    ISource("i1", "0", "out", 0.0);
    Resistor("r1", "out", "0", 1e3);
    ASSERT_EQ("", Build());
    Job("out", "0", "i1");
    const RawPlot plot = Sweep();
    // Noise densities are voltages in the file; inoise of a current input is a current.
    EXPECT_THAT(plot.names, ElementsAre("frequency", "gain", "V(r1)", "V(onoise)", "inoise"));
    ASSERT_EQ(3u, plot.points.size());
    const auto& p = plot.points[1];
    EXPECT_NEAR(10.0, p[0].real(), 1e-12);
    EXPECT_NEAR(1e3, p[1].real(), 1e-9);
    const double onoise = std::sqrt(FourKTR(1e3));
    EXPECT_NEAR(onoise, p[2].real(), 1e-6 * onoise);
    EXPECT_NEAR(onoise, p[3].real(), 1e-6 * onoise);
    EXPECT_NEAR(std::sqrt(4.0 * kBoltz * kT / 1e3), p[4].real(), 1e-6 * onoise / 1e3);
}

TEST_F(NoiseSweep, DifferentialOutput) {
    // in -r1- a -r2- b -r3- 0, all 1k; output V(a, b). With in held by the source, the
    // transfer impedances from a and b to V(a) - V(b) are +R/3 and -R/3.
    VSource("v1", "in", "0", 0.0);
    Resistor("r1", "in", "a", 1e3);
    Resistor("r2", "a", "b", 1e3);
    Resistor("r3", "b", "0", 1e3);
    ASSERT_EQ("", Build());
    Job("a", "b", "v1");
    const RawPlot plot = Sweep();
    ASSERT_FALSE(plot.points.empty());
    EXPECT_THAT(plot.header, HasSubstr("Output Reference: b\n"));
    const auto& p = plot.points[0];
    const double r = 1e3, i2 = 4.0 * kBoltz * kT / r;
    EXPECT_NEAR(1.0 / 3.0, p[plot.Column("gain")].real(), 1e-12);
    EXPECT_NEAR(std::sqrt(i2) * r / 3, p[plot.Column("r1")].real(), 1e-21);
    EXPECT_NEAR(std::sqrt(i2) * 2 * r / 3, p[plot.Column("r2")].real(), 1e-21);
    EXPECT_NEAR(std::sqrt(i2) * r / 3, p[plot.Column("r3")].real(), 1e-21);
    const double onoise = std::sqrt(FourKTR(r * 2 / 3));
    EXPECT_NEAR(onoise, p[plot.Column("onoise")].real(), 1e-6 * onoise);
    EXPECT_NEAR(3 * onoise, p[plot.Column("inoise")].real(), 3e-6 * onoise);
}

TEST_F(NoiseSweep, ResistorFlickerNoiseUsesTheOperatingPointCurrent) {
    // A linear circuit, but r1's model has a flicker coefficient: the operating point is
    // found first and r1's current (0.25 mA) sets its 1/f noise.
    VSource("v1", "in", "0", 1.0);
    sGENinstance* r1 = Param(Element(DEV_RES, "r1", {"in", "out"}, "noisy"), DEV_RES,
                             "resistance", 1e3);
    Resistor("r2", "out", "0", 3e3);
    auto model = [&](int id, double value) {
        uIFvalue v;
        v.rValue = value;
        EXPECT_EQ(0, CKTmodParam(ckt, r1->GENmodPtr, id, &v));
    };
    model(119, 1e-12);  // kf
    model(120, 2.0);    // af
    model(123, 1.0);    // ef
    ASSERT_EQ("", Build());
    Job("out", "0", "v1");
    const RawPlot plot = Sweep();
    ASSERT_EQ(3u, plot.points.size());
    const int fid = plot.Column("r1.fid"), th = plot.Column("r1.r"), sum = plot.Column("r1");
    const auto& lo = plot.points[0];
    const auto& hi = plot.points[2];
    EXPECT_GT(lo[fid].real(), 0.0);
    // Density 1/f: its root falls by 10 over two decades; the thermal part stays.
    EXPECT_NEAR(10.0, lo[fid].real() / hi[fid].real(), 1e-9);
    EXPECT_NEAR(lo[th].real(), hi[th].real(), 1e-12 * lo[th].real());
    EXPECT_NEAR(std::hypot(lo[th].real(), lo[fid].real()), lo[sum].real(), 1e-9 * lo[sum].real());
    // The operating current was noted for the flicker term.
    auto* r = static_cast<sRESinstance*>(r1);
    EXPECT_NEAR(0.25e-3, std::fabs(r->RESopCurrent), 1e-12);
}

TEST_F(NoiseSweep, Errors) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "0", 1e3);
    ASSERT_EQ("", Build());
    struct Case {
        const char* what;
        bool output, reference;
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"no output node", false, true, "v1", "Syntax error in .NOISE command."},
        {"no reference node", true, false, "v1", "Syntax error in .NOISE command."},
        {"unknown source", true, true, "vnone", "Noise input source "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NOISEAN* job = Job("in", "0", c.source);
        if (!c.output) job->NoutputNode = nullptr;
        if (!c.reference) job->NoutputRef = nullptr;
        int rc = -1;
        const std::string fatal = Run([&] { return NOISEan(ckt); }, &rc);
        EXPECT_THAT(fatal, HasSubstr(c.message));
        if (std::strcmp(c.source, "vnone") == 0) {
            EXPECT_THAT(fatal, HasSubstr("not in circuit."));
        }
        acdetail::ReleaseFreqList(&job->NfreqList);
    }
}

// ---- Helpers of the device families ---------------------------------------------------------

TEST_F(NoiseRun, DensitiesFromTheAdjointSolution) {
    Real rhs[3] = {0.0, 3.0, 1.0}, spare[3] = {0.0, 4.0, 1.0};
    ckt->CKTrhs = rhs;
    ckt->CKTrhsSpare = spare;
    // |(3 + 4j) - (1 + 1j)|^2 = 4 + 9.
    EXPECT_DOUBLE_EQ(13.0, NTransconductance(ckt, 1, 2));
    EXPECT_DOUBLE_EQ(25.0, NTransconductance(ckt, 1, 0));
    EXPECT_DOUBLE_EQ(4.0 * 1.3806503e-23 * 300.0 * 2e-3 * 13.0,
                     NevalThermNoise(ckt, 1, 2, 2e-3, 300.0));
    // Shot noise of a negative current is still a positive density.
    EXPECT_DOUBLE_EQ(2.0 * 1.602176462e-19 * 1e-3 * 25.0, NevalShotNoise(ckt, 0, 1, -1e-3));
    ckt->CKTrhs = ckt->CKTrhsSpare = nullptr;
    // g = 0 answers without reading the (here absent) solution.
    EXPECT_EQ(0.0, NevalThermNoise(ckt, 1, 2, 0.0, 300.0));
    ckt->CKTrhs = nullptr;
}

TEST_F(NoiseRun, SourceAndOutputRegistration) {
    sNdata data{};
    NOISEaddSourceName(&data, Name("a"));
    NOISEaddSourceName(&data, Name("b"));
    ASSERT_EQ(2, data.numNames);
    EXPECT_STREQ("b", data.namelist[1]);
    data.outpVector = static_cast<Real*>(std::calloc(2, sizeof(Real)));
    data.freq = 42.0;
    EXPECT_EQ(42.0, NOISEfrequency(&data));
    NOISEaddOutput(&data, 1.0);
    NOISEaddOutput(&data, 2.0);
    NOISEaddOutput(&data, 3.0);  // past the names: dropped, nothing overrun
    EXPECT_EQ(2, data.outNumber);
    EXPECT_EQ(2.0, data.outpVector[1]);
    std::free(data.outpVector);
    std::free(data.namelist);
}

TEST_F(NoiseRun, IsNotNoiseOutput) {
    sCKTnode* out = Node("Out");
    sCKTnode* ref = Node("ref");
    auto* job = NewJob<NOISEAN>(ANAL_NOISE, "Noise Analysis");
    job->NoutputNode = out;
    job->NoutputRef = ground;
    struct Row {
        const char* name;
        int expected;
    };
    for (Row r : {Row{"out", 0}, Row{"OUT", 0}, Row{"0", 1}, Row{"ref", 1}, Row{nullptr, 1}})
        EXPECT_EQ(r.expected, IsNotNoiseOutput(r.name, job)) << (r.name ? r.name : "(null)");
    job->NoutputRef = ref;
    EXPECT_EQ(0, IsNotNoiseOutput("REF", job));
    // The circuit-level form asks the running job.
    EXPECT_EQ(0, IsNotNoiseOutput(ckt, "out"));
    EXPECT_EQ(1, IsNotNoiseOutput(ckt, "other"));
    job->JOBtype = ANAL_AC;
    EXPECT_EQ(1, IsNotNoiseOutput("out", job));
    EXPECT_EQ(1, IsNotNoiseOutput(ckt, "out"));
}

}  // namespace
}  // namespace ckttest
