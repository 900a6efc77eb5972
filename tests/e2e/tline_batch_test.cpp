// Transmission lines run in batch mode: the lossless line in DC, AC and transient (delay,
// reflections by the termination, the slope-change step control), the uniform RC line's
// expansion into named sections and its local model in a subcircuit, and the messages of bad
// line cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace e2e {
namespace {

// y at time t, linear between the raw file's points.
constexpr auto At = peer::Interpolate;

TEST(LosslessLine, MatchedLineInAcIsAPureDelay) {
    DeckRun run("tac",
                "matched line\nV1 in 0 ac 1\nT1 in 0 out 0 z0=50 td=1.3n\nR2 out 0 50\n"
                ".ac lin 7 1meg 900meg\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto f = run.raw.Complex("frequency");
    ASSERT_TRUE(f) << run.raw.Error();
    const auto v2 = ComplexColumn(run.raw, "V(out)"), v1 = ComplexColumn(run.raw, "V(in)");
    ASSERT_EQ(7u, v2.size());
    for (size_t k = 0; k < v2.size(); k++) {
        const double w = 2.0 * M_PI * (*f)[k].real();
        const std::complex<double> h = v2[k] / v1[k];
        EXPECT_NEAR(1.0, std::abs(h), 1e-9) << (*f)[k].real();
        const std::complex<double> expected = std::polar(1.0, -w * 1.3e-9);
        EXPECT_NEAR(0.0, std::abs(h - expected), 1e-9) << (*f)[k].real();
    }
    // The source sees z0 at every frequency: Ia = V1 / 50.
    const auto ia = ComplexColumn(run.raw, "Ia(T1)");
    ASSERT_EQ(7u, ia.size());
    for (size_t k = 0; k < ia.size(); k++) EXPECT_NEAR(0.0, std::abs(ia[k] - 1.0 / 50.0), 1e-9);
}

TEST(LosslessLine, OperatingPointIsAThroughConnection) {
    // Port 2 open: V2 = V1 and no current flows; the delay defaults to nl/f.
    DeckRun run("top", "dc line\nV1 in 0 2.5\nR1 in a 10\nT1 a 0 out 0 z0=75\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto vout = Column(run.raw, "V(out)"), va = Column(run.raw, "V(a)");
    ASSERT_EQ(1u, vout.size());
    EXPECT_NEAR(2.5, va[0], 1e-9);
    EXPECT_NEAR(2.5, vout[0], 1e-9);
    const auto ia = Column(run.raw, "Ia(T1)");
    ASSERT_EQ(1u, ia.size());
    EXPECT_NEAR(0.0, ia[0], 1e-12);
}

TEST(LosslessLine, PseudoTransientOperatingPointIsAThroughConnection) {
    // 1 V through 10 ohm into the line, 50 ohm at its far end: V(b) = 50 / 60, also when the
    // point is found by pseudo-transient stepping alone.
    for (const char* options : {"", ".options noopiter gminsteps=0 srcsteps=0\n"}) {
        DeckRun run("pop", std::string("line op\n") + options +
                               "V1 s 0 1\nR1 s a 10\nT1 a 0 b 0 z0=50 td=1n\nR2 b 0 50\n"
                               ".op\n.end\n");
        ASSERT_EQ(0, run.status) << run.log;
        if (*options) {
            ASSERT_NE(std::string::npos, run.log.find("Pseudo Transient succeeded")) << run.log;
        }
        ASSERT_TRUE(run.opened) << run.raw.Error();
        const auto vb = Column(run.raw, "V(b)");
        ASSERT_EQ(1u, vb.size());
        EXPECT_NEAR(50.0 / 60.0, vb[0], 1e-6) << options;  // single-precision raw values
    }
}

TEST(LosslessLine, PulseArrivesAfterTdAndReflectsAsTheTerminationSays) {
    // A 1 V step through 50 ohm launches 0.5 V into a 50 ohm line of 1 ns. At the far end
    // the load reflects (R - 50) / (R + 50) of it, which returns to the source at 2 ns,
    // where the matched source absorbs it.
    const struct {
        const char* load;
        double gamma;
    } cases[] = {{"50", 0.0}, {"1e12", 1.0}, {"150", 0.5}, {"10", -2.0 / 3.0}};
    for (const auto& c : cases) {
        DeckRun run("tpulse", std::string("pulse on a line\n"
                                          "V1 src 0 pulse(0 1 0.1n 10p 10p 100n 200n)\n"
                                          "R1 src in 50\nT1 in 0 out 0 z0=50 td=1n\nR2 out 0 ") +
                                  c.load + "\n.tran 10p 4n\n.end\n");
        ASSERT_EQ(0, run.status) << c.load << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        const auto time = run.raw.Scale();
        ASSERT_TRUE(time) << run.raw.Error();
        const auto vin = Column(run.raw, "V(in)"), vout = Column(run.raw, "V(out)");
        ASSERT_FALSE(vout.empty());
        const double arrived = 0.5 * (1.0 + c.gamma);
        for (double t : {0.05e-9, 0.6e-9, 1.05e-9}) EXPECT_NEAR(0.0, At(*time, vout, t), 1e-3)
            << c.load << " t=" << t;
        for (double t : {1.3e-9, 2.0e-9, 3.5e-9}) EXPECT_NEAR(arrived, At(*time, vout, t), 2e-3)
            << c.load << " t=" << t;
        for (double t : {0.3e-9, 1.5e-9, 2.05e-9}) EXPECT_NEAR(0.5, At(*time, vin, t), 2e-3)
            << c.load << " t=" << t;
        for (double t : {2.3e-9, 3.5e-9}) EXPECT_NEAR(arrived, At(*time, vin, t), 2e-3)
            << c.load << " t=" << t;
        // The edge arrives whole: it starts at 1.1 ns and is complete 10 ps later.
        EXPECT_NEAR(0.0, At(*time, vout, 1.098e-9), 0.15 * std::fabs(arrived) + 1e-3) << c.load;
        EXPECT_NEAR(arrived, At(*time, vout, 1.116e-9), 0.05 * std::fabs(arrived) + 1e-3)
            << c.load;
    }
}

TEST(LosslessLine, InitialConditionsUnderUic) {
    // Charged to 1 V with no current: under uic both ports start at 1 V and the line
    // discharges through the matched load in one trip of each wave.
    DeckRun run("tuic", "uic\nR1 in 0 50\nT1 in 0 out 0 z0=50 td=1n ic=1,0,1,0\nR2 out 0 50\n"
                        ".tran 10p 3n uic\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time) << run.raw.Error();
    const auto vout = Column(run.raw, "V(out)");
    ASSERT_FALSE(vout.empty());
    EXPECT_NEAR(0.5, At(*time, vout, 0.5e-9), 2e-3);
    EXPECT_NEAR(0.0, At(*time, vout, 2.0e-9), 2e-3);
}

TEST(LineCards, BadInputStopsWithTheLineNamed) {
    const struct {
        const char* deck;
        const char* message;
    } cases[] = {
        {"T1 in 0 out 0 td=1n\nR2 out 0 50\n.tran 1p 1n\n", "T1: transmission line Z0 must be given"},
        {"T1 in 0 out 0 z0=50 td=0\nR2 out 0 50\n.tran 1p 1n\n",
         "T1: Td must be positive definite in a transient analysis."},
        {"T1 in 0 out 0 z0=50 td=-1n\nR2 out 0 50\n.tran 1p 1n\n",
         "T1: Td must be positive definite in a transient analysis."},
        {"T1 in 0 out 0 z0=0 td=1n\nR2 out 0 50\n.op\n", "T1: transmission line Z0 must be positive"},
        {"T1 in 0 out 0 z0=-50 td=1n\nR2 out 0 50\n.ac lin 1 1 1\n",
         "T1: transmission line Z0 must be positive"},
        {"T1 in 0 out 0 z0=50 f=0\nR2 out 0 50\n.tran 1p 1n\n",
         "T1: Td must be positive definite in a transient analysis."},
        {"T1 in 0 out\n.op\n", "T1: Missing node(s)."},
        {"U1 in out\n.op\n", "Missing node(s) for uniform RC-line U1"},
        {"U1 in out 0 um l=0\n.model um urc\n.op\n",
         "URC instance U1: Lenght must be positive definite."},
        {"U1 in out 0 um l=1\n.model um urc k=1\n.op\n", "URC model Um: K must be greater than 1."},
        {"U1 in out 0 um l=1\n.model um urc rperl=-5\n.op\n",
         "URC model Um: RperL must be positive definite."},
    };
    for (const auto& c : cases) {
        DeckRun run("badline", std::string("bad line\nV1 in 0 1\nR1 out 0 1k\n") + c.deck +
                                   ".end\n");
        EXPECT_NE(0, run.status) << c.deck << run.log;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.deck << run.log;
    }
    // A delay of zero is fine outside a transient.
    DeckRun op("tdzero", "td 0\nV1 in 0 1\nT1 in 0 out 0 z0=50 td=0\nR2 out 0 50\n.op\n.end\n");
    EXPECT_EQ(0, op.status) << op.log;
}

TEST(LineCards, UnlabeledValueIsIgnoredAndAModelOfAnotherKindIsReported) {
    DeckRun run("cards", "cards\nV1 in 0 ac 1\nR1 out 0 1k\nU1 in out 0 dm l=1m\n.model dm d\n"
                         "T1 in 0 o2 0 75 z0=50 td=1n\nR3 o2 0 50\n.ac lin 1 70meg 70meg\n"
                         ".end\n");
    ASSERT_EQ(0, run.status) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("incorrect model type")) << run.log;
    // The 75 was ignored: the 50 ohm line is matched, so the source sees 50 ohm (a 75 ohm
    // line, 25 degrees long at 70 MHz, would show it 56 + 18j ohm).
    const auto i = ComplexColumn(run.raw, "Ia(T1)");
    ASSERT_EQ(1u, i.size());
    EXPECT_NEAR(0.0, std::abs(i[0] - 0.02), 1e-9);
}

TEST(UniformRcLine, ExpandsIntoNamedSections) {
    // Defaults with l = 1m: R = 1 ohm, C = 1 fF, three sections.
    DeckRun run("urc", "urc\nV1 in 0 1\nU1 in out 0 um l=1m\nR2 out 0 1\n.model um urc\n"
                       ".save V(out) V(u1#lo1) V(u1#lo2) V(u1#hi1) V(u1#hi2) V(u1#hi3)\n"
                       ".op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    // The whole line is 1 ohm in series: 0.5 V across the load, the nodes in between.
    const auto vout = Column(run.raw, "V(out)");
    ASSERT_EQ(1u, vout.size());
    EXPECT_NEAR(0.5, vout[0], 1e-7);
    // r0 = R (k - 1) / (2 k^3 - 2) = 1 x 0.5 / 4.75; sections 1, 1.5, 2.25 from each end.
    const double r0 = 0.5 / 4.75;
    const double current = 0.5;
    const auto lo1 = Column(run.raw, "V(u1#lo1)"), lo2 = Column(run.raw, "V(u1#lo2)");
    const auto hi1 = Column(run.raw, "V(u1#hi1)"), hi2 = Column(run.raw, "V(u1#hi2)");
    const auto hi3 = Column(run.raw, "V(u1#hi3)");
    ASSERT_FALSE(hi3.empty());
    // The raw file keeps the node voltages as single-precision numbers.
    EXPECT_NEAR(1.0 - current * r0, lo1[0], 1e-7);
    EXPECT_NEAR(1.0 - current * r0 * 2.5, lo2[0], 1e-7);
    EXPECT_NEAR(0.75, hi3[0], 1e-7);
    EXPECT_NEAR(0.5 + current * r0 * 2.5, hi2[0], 1e-7);
    EXPECT_NEAR(0.5 + current * r0, hi1[0], 1e-7);
    EXPECT_FALSE(run.raw.Real("V(u1#lo3)")) << "the chains meet in the middle";
}

TEST(UniformRcLine, ALineInASubcircuitUsesItsLocalModel) {
    // 10k per metre over 100u: 1 ohm in series with the 1k load.
    DeckRun run("usub", "urc in a subcircuit\nV1 s 0 1\nX1 s b cell\nR2 b 0 1k\n"
                        ".subckt cell p q\nU1 p q 0 rline l=100u n=5\n"
                        ".model rline urc rperl=10k cperl=1p\n.ends\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto vb = Column(run.raw, "V(b)");
    ASSERT_EQ(1u, vb.size());
    EXPECT_NEAR(1000.0 / 1001.0, vb[0], 1e-6);
}

TEST(UniformRcLine, DistributedDelayInAc) {
    // R = 1k, C = 1p, open end: H(s) = 1 / cosh(sqrt(s R C)). The ladder's sections are
    // chosen for fmax = 1 GHz; at 10 MHz the lumped line is within a fraction of a percent.
    DeckRun run("urcac", "urc ac\nV1 in 0 ac 1\nU1 in out 0 um l=1 n=12\n"
                         ".model um urc rperl=1k cperl=1p k=1.3\n.ac lin 3 1meg 100meg\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto f = run.raw.Complex("frequency");
    ASSERT_TRUE(f) << run.raw.Error();
    const auto vout = ComplexColumn(run.raw, "V(out)");
    ASSERT_EQ(3u, vout.size());
    for (size_t k = 0; k < vout.size(); k++) {
        const std::complex<double> s(0.0, 2.0 * M_PI * (*f)[k].real());
        const std::complex<double> h = 1.0 / std::cosh(std::sqrt(s * 1e3 * 1e-12));
        EXPECT_NEAR(0.0, std::abs(vout[k] - h), 1e-2 * std::abs(h)) << (*f)[k].real();
    }
}

}  // namespace
}  // namespace e2e
