// The AC sweep on circuits built in memory: an RC low-pass against its closed form over every
// sweep kind, the operating-point companion file, the missing-stimulus warning and a singular
// point.
#include "ac_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

namespace ckttest {
namespace {

using ::testing::HasSubstr;
using AcRun = SmallSignalTest;

// Builds small circuits in memory, runs ACan on them and checks the raw file, the log and the
// return code. Each test keeps one order: add devices, Build, make and fill a job, PreInitACan,
// then ACan inside Run. Run returns the fatal text and hands the return code back through rc, so a
// fatal stop and an error code are told apart. These two values are shared by the circuits and by
// the closed forms they are compared with.
constexpr double kR = 1e3, kC = 1e-6;  // corner 159.15 Hz

struct SweepCase {
    const char* what;
    int kind;
    int points;
    double start, stop;
    std::vector<double> list;
};

TEST_F(AcRun, RcLowPassMatchesTheClosedFormOverEverySweepKind) {
    // The list case is unsorted and holds 3 twice. The corner check further down reads point 1, so
    // it relies on the list not being put in ascending order, which would place a 3 there.
    const SweepCase cases[] = {
        {"decade", AC_DECADE, 5, 1, 1e5, {}},
        {"octave", AC_OCTAVE, 2, 10, 1e4, {}},
        {"linear", AC_LINEAR, 7, 50, 650, {}},
        {"list", AC_LIST, 0, 0, 0, {1e4, 159.15494309189535, 3, 3}},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already called SetUp once, so each pass discards that circuit before
        // starting a new one. The circuit of the last pass is left to the framework's own
        // TearDown.
        TearDown();
        SetUp();
        VSource("v1", "in", "0", 0.0, 1.0);
        Resistor("r1", "in", "out", kR);
        Capacitor("c1", "out", "0", kC);
        ASSERT_EQ("", Build());

        auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
        uIFvalue v{};
        if (c.kind == AC_LIST) {
            v.v.numValue = int(c.list.size());
            v.v.vec.rVec = static_cast<Real*>(std::malloc(sizeof(Real) * c.list.size()));
            for (size_t i = 0; i < c.list.size(); i++) v.v.vec.rVec[i] = c.list[i];
            ASSERT_EQ(0, ACsetParm(ckt, job, 7, &v));
        } else {
            // The sweep kind doubles as the parameter id here and is sent with a zeroed value. The
            // ids after it are 6 for the number of points, 4 for the start and 5 for the stop; the
            // list above goes in under 7.
            ASSERT_EQ(0, ACsetParm(ckt, job, c.kind, &v));
            v.iValue = c.points;
            ASSERT_EQ(0, ACsetParm(ckt, job, 6, &v));
            v.rValue = c.start;
            ASSERT_EQ(0, ACsetParm(ckt, job, 4, &v));
            v.rValue = c.stop;
            ASSERT_EQ(0, ACsetParm(ckt, job, 5, &v));
        }
        const int n = PreInitACan(job);
        // Copied before the run, because ACan leaves ACfreqList null and the expected frequencies
        // would be gone.
        std::vector<double> freqs(job->ACfreqList, job->ACfreqList + n);

        int rc = -1;
        ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
        ASSERT_EQ(0, rc);
        EXPECT_EQ(nullptr, job->ACfreqList);  // freed at the end

        const RawPlot plot = ReadRawText(RawPath());
        EXPECT_THAT(plot.header, HasSubstr("Plotname: AC Analysis"));
        ASSERT_EQ(size_t(n), plot.points.size());
        const int in = plot.Column("V(in)"), out = plot.Column("V(out)");
        ASSERT_EQ("frequency", plot.names[0]);
        for (int k = 0; k < n; k++) {
            const double f = plot.points[k][0].real();
            EXPECT_DOUBLE_EQ(freqs[k], f);
            // The divider R against 1/(jwC) gives 1/(1 + j*2*pi*f*R*C). At 1e4 Hz the imaginary
            // part is 62.8, so the output is about 0.0159 of the input.
            const std::complex<double> h = 1.0 / std::complex<double>(1.0, 2 * M_PI * f * kR * kC);
            const std::complex<double> got = plot.points[k][out];
            EXPECT_NEAR(std::abs(h), std::abs(got), 1e-12) << f;
            EXPECT_NEAR(std::arg(h), std::arg(got), 1e-12) << f;
            // The source fixes this node at its AC value of 1 with zero phase, so the output can
            // be compared with h without dividing by the input.
            EXPECT_NEAR(1.0, plot.points[k][in].real(), 1e-15);
            EXPECT_NEAR(0.0, plot.points[k][in].imag(), 1e-15);
        }
        if (c.kind == AC_LIST) {
            // At the corner the output is 1/sqrt(2) at -45 degrees.
            EXPECT_NEAR(M_SQRT1_2, std::abs(plot.points[1][out]), 1e-12);
            EXPECT_NEAR(-M_PI / 4, std::arg(plot.points[1][out]), 1e-12);
        }
    }
}

// A file with junk in it is planted first, so the final check passes only if the run itself
// removes it. The job fields are filled directly here, without ACsetParm, as a list of the single
// frequency 100 Hz.
TEST_F(AcRun, LinearCircuitSkipsTheOperatingPointAndDeletesALeftoverCompanionFile) {
    { std::ofstream(OpRawPath()) << "stale"; }
    VSource("v1", "in", "0", 2.0, 1.0);
    Resistor("r1", "in", "out", kR);
    Capacitor("c1", "out", "0", kC);
    ASSERT_EQ("", Build());
    auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
    job->ACstepType = AC_LIST;
    job->ACfreqList = static_cast<Real*>(std::malloc(sizeof(Real)));
    job->ACfreqList[0] = 100;
    job->ACnumFreqs = 1;
    PreInitACan(job);
    int rc = -1;
    ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_FALSE(std::ifstream(OpRawPath()).good());
}

TEST_F(AcRun, NonlinearCircuitWritesItsOperatingPointToTheCompanionFile) {
    // The linear test leaves this flag alone and ends with no companion file; with it set, the run
    // solves the operating point and writes it out.
    TCnonlinear() = true;
    VSource("v1", "in", "0", 2.0, 1.0);
    Resistor("r1", "in", "out", kR);
    Resistor("r2", "out", "0", kR);
    TestElement("y1", "out", "0", kC);
    ASSERT_EQ("", Build());
    auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
    job->ACstepType = AC_LINEAR;
    job->ACnumberSteps = 2;
    job->ACstartFreq = 10;
    job->ACstopFreq = 20;
    PreInitACan(job);
    int rc = -1;
    ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
    EXPECT_EQ(0, rc);

    const RawPlot op = ReadRawText(OpRawPath());
    EXPECT_THAT(op.header, HasSubstr("Plotname: Operating Point"));
    ASSERT_EQ(1u, op.points.size());
    EXPECT_NEAR(2.0, op.points[0][op.Column("V(in)")].real(), 1e-12);
    // Two equal resistors halve the 2 V source, so the test element must draw no DC current for
    // this to hold.
    EXPECT_NEAR(1.0, op.points[0][op.Column("V(out)")].real(), 1e-12);

    // The sweep itself is still the small-signal response around that point.
    const RawPlot ac = ReadRawText(RawPath());
    ASSERT_EQ(2u, ac.points.size());
    const double f = 10;
    // Seen from the output, the divider is a source of 0.5 behind R/2 = 500 ohms. At 10 Hz the
    // imaginary part is 2*pi*10*500*1e-6 = 0.0314, so the magnitude is about 0.49975.
    const std::complex<double> h =
        0.5 / std::complex<double>(1.0, 2 * M_PI * f * (kR / 2) * kC);
    EXPECT_NEAR(std::abs(h), std::abs(ac.points[0][ac.Column("V(out)")]), 1e-12);
}

TEST_F(AcRun, MissingStimulusIsAWarningAndTheResponseIsZero) {
    LogCapture log;
    // Without the last argument the source has a DC value only, so nothing drives the AC solution.
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "out", kR);
    Capacitor("c1", "out", "0", kC);
    ASSERT_EQ("", Build());
    auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
    job->ACstepType = AC_DECADE;
    job->ACnumberSteps = 1;
    job->ACstartFreq = 1;
    job->ACstopFreq = 10;
    PreInitACan(job);
    int rc = -1;
    ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_THAT(log.Text(), HasSubstr("No AC stimulus found:\n     Set the value of a current or "
                                      "voltage source to \"AC 1.\"\n     to make it behave as a "
                                      "signal generator for AC analysis.\n"));
    const RawPlot plot = ReadRawText(RawPath());
    // One point per decade from 1 to 10 Hz gives the two ends. The response is compared with
    // exactly 0.0, since a zero right-hand side solves to zeros without rounding.
    ASSERT_EQ(2u, plot.points.size());
    for (const auto& p : plot.points) EXPECT_EQ(0.0, std::abs(p[plot.Column("V(out)")]));
}

TEST_F(AcRun, SingularPointReturnsItsCode) {
    // Two voltage sources across the same node pair: their branch rows are equal.
    VSource("v1", "in", "0", 0.0, 1.0);
    VSource("v2", "in", "0", 0.0);
    Resistor("r1", "in", "0", kR);
    ASSERT_EQ("", Build());
    auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
    job->ACstepType = AC_LINEAR;
    job->ACnumberSteps = 3;
    job->ACstartFreq = 1;
    job->ACstopFreq = 3;
    PreInitACan(job);
    int rc = -1;
    // The run ends without a fatal error: a singular matrix comes back as the return code, so the
    // caller can decide what to do.
    ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
    EXPECT_EQ(E_SINGULAR, rc);
}

TEST_F(AcRun, CancelStopsAfterThePresentPointAndClosesThePlot) {
    VSource("v1", "in", "0", 0.0, 1.0);
    Resistor("r1", "in", "out", kR);
    Capacitor("c1", "out", "0", kC);
    ASSERT_EQ("", Build());
    auto* job = NewJob<sACAN>(ANAL_AC, "AC Analysis");
    job->ACstepType = AC_LINEAR;
    job->ACnumberSteps = 5;
    job->ACstartFreq = 1;
    job->ACstopFreq = 5;
    PreInitACan(job);
    // Raised before the run starts, yet one of the five points is still written, so the flag takes
    // effect only after a point is complete. A cancelled run returns 0 and leaves no current plot,
    // which lets the file be read back.
    CancelSpiceRun = 1;
    int rc = -1;
    ASSERT_EQ("", Run([&] { return ACan(ckt); }, &rc));
    EXPECT_EQ(0, rc);
    EXPECT_EQ(nullptr, CurrentPlot);
    EXPECT_EQ(1u, ReadRawText(RawPath()).points.size());
}

}  // namespace
}  // namespace ckttest
