// The lossy transmission line (O cards) run in batch mode: its lossless case against the
// lossless line T, its RC case against the analytic diffusion step, its RLC case against a
// fine lumped ladder, the operating point, the exact AC equations, the history compaction,
// and the messages of bad line cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// y at time t, linear between the raw file's points.
constexpr auto At = peer::Interpolate;

// The mean of v over [from, to], by the trapezoids of the run's own points and the values at
// the interval's ends.
double MeanOver(const std::vector<double>& time, const std::vector<double>& v, double from,
                double to) {
    double area = 0.0, t0 = from, v0 = At(time, v, from);
    for (size_t k = 0; k < v.size(); k++) {
        const double t = time[k];
        if (t <= from) continue;
        const double t1 = std::min(t, to), v1 = t < to ? v[k] : At(time, v, to);
        area += 0.5 * (v0 + v1) * (t1 - t0);
        t0 = t1, v0 = v1;
        if (t >= to) break;
    }
    return area / (to - from);
}

// The largest difference of two columns of the same run over its points.
double WorstDifference(RawFile& raw, const std::string& a, const std::string& b,
                       double* at = nullptr) {
    const auto time = raw.Scale();
    const auto x = Column(raw, a), y = Column(raw, b);
    double worst = 0.0;
    if (!time || x.size() != y.size()) return 1e300;
    for (size_t k = 0; k < x.size(); k++) {
        const double d = std::fabs(x[k] - y[k]);
        if (d > worst) {
            worst = d;
            if (at) *at = (*time)[k];
        }
    }
    return worst;
}

TEST(LossyLine, LosslessCaseEqualsTheLosslessLine) {
    // The same 50 ohm, 1 ns line as an O card (l and c only) and as a T card, side by side
    // in one circuit so that both see the same time points, between a matched source and a
    // mismatched load (reflections come back twice within the run). With quadratic
    // interpolation (no compaction) both interpolate the far end's history through the same
    // three points: measured 3e-17 apart. With the default linear interpolation (compaction
    // on) the difference is that of linear against quadratic interpolation across the
    // points of the 200 ps edges, measured 5e-4; the tolerance is 2e-3 of the 1 V step.
    for (const char* options : {".options trytocompact=0\n", ""}) {
        const std::string deck = std::string("lc against t\n") + options +
                                 "V1 src 0 pulse(0 1 0.2n 200p 200p 3n 20n)\n"
                                 "R1 src a 50\nO1 a 0 b 0 lline\nR2 b 0 200\nC2 b 0 1p\n"
                                 "R3 src c 50\nT1 c 0 d 0 z0=50 td=1n\nR4 d 0 200\nC4 d 0 1p\n"
                                 ".model lline ltra l=50n c=20p len=1\n"
                                 ".tran 10p 8n\n.end\n";
        DeckRun run("lc", deck);
        ASSERT_EQ(0, run.status) << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        const double tolerance = *options ? 1e-12 : 2e-3;
        double at = 0.0;
        EXPECT_LE(WorstDifference(run.raw, "V(b)", "V(d)", &at), tolerance) << options << at;
        EXPECT_LE(WorstDifference(run.raw, "V(a)", "V(c)", &at), tolerance) << options << at;
    }
}

// The voltage at the open end of an RC line of total resistance R and capacitance C driven
// by a unit step at its near end: the diffusion equation's image series.
double OpenEndStep(double rc, double t) {
    double v = 0.0;
    for (int k = 0; k < 40; k++)
        v += (k % 2 ? -2.0 : 2.0) * std::erfc((2 * k + 1) * std::sqrt(rc / (4.0 * t)));
    return v;
}

TEST(LossyLine, RcCaseFollowsTheDiffusionStep) {
    // r = 1k, c = 1p per unit length over 1: RC = 1 ns. A 1 ps edge stands in for the
    // step; the far end is open. Every point of the run (uncompressed) is compared. The
    // responses are convolved through erfc by its rational approximation (absolute error
    // 1.5e-7), whose smooth error the differences of the coefficients sum up over the
    // history: measured 1.1e-3 at 0.37 ns, the same with 5 ps and with free steps and the
    // same in the reference simulator's line. The tolerance is 2e-3 of the 1 V step.
    DeckRun run("rc",
                "rc line\n.options trytocompact=0 plotwinsize=0\n"
                "V1 a 0 pulse(0 1 0 1p 1p 1 2)\nO1 a 0 b 0 rcline\n"
                ".model rcline ltra r=1k c=1p len=1\n.tran 1p 5n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    EXPECT_NE(std::string::npos, run.log.find("Rcline: lossy line series inductance not given"));
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const auto vb = Column(run.raw, "V(b)");
    ASSERT_GT(vb.size(), 100u);
    double worst = 0.0, at = 0.0;
    for (size_t k = 0; k < vb.size(); k++) {
        const double t = (*time)[k];
        if (t < 0.05e-9) continue;
        const double d = std::fabs(vb[k] - OpenEndStep(1e-9, t - 0.5e-12));
        if (d > worst) worst = d, at = t;
    }
    EXPECT_LE(worst, 2e-3) << at;
    RecordProperty("worst", testing::PrintToString(worst));
}

// An RC line (R = 987 ohm, r c len^2 = 0.49 us) fed from 395 kohm, in effect a current
// source, into 50 ohm, under a pulse train of 103 ns periods. Once the line has settled
// (about a microsecond) its capacitive currents average to nil over each period, so the
// period's mean voltages divide as the resistances: v(n) / v(f) = (R + 50) / 50 exactly.
// Each step's truncation error, left as charge in the line, never drains: it moved the near
// end's mean as the root of the run's length, 0.16 % over the periods from 25 to 31 us (1.0 %
// by 1 ms). Kept in the line's charge account and drawn back, it leaves -0.035 % there
// (-0.13 % by 1 ms; with the history's compaction off -0.022 % and -0.044 %). The tolerance
// is 0.06 %.
TEST(LossyLine, RcLineKeepsItsDcDivisionOnLongPulseTrains) {
    const double r = 312.660123136, len = 3.15614488722;
    DeckRun run("rcdc",
                "rc line from a high impedance\n.options plotwinsize=0\n"
                "V1 s 0 PULSE(0 1 7e-09 1.7e-08 1.7e-08 4.1e-08 1.03e-07)\n"
                "Rs s n 394694.07861\nO1 n 0 f 0 lm\n"
                ".model lm ltra r=312.660123136 c=1.55606652619e-10 len=3.15614488722\n"
                "Rf f 0 50\n.tran 5e-09 31.5u 0 5e-09\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const auto vn = Column(run.raw, "V(n)"), vf = Column(run.raw, "V(f)");
    ASSERT_EQ(vn.size(), time->size());
    ASSERT_EQ(vf.size(), time->size());
    const double period = 1.03e-7, from = 7e-9 + 240 * period, to = from + 60 * period;
    ASSERT_GT(time->back(), to);
    const double sn = MeanOver(*time, vn, from, to), sf = MeanOver(*time, vf, from, to);
    const double exact = (r * len + 50.0) / 50.0;
    EXPECT_NEAR(sn / sf / exact, 1.0, 6e-4) << sn / sf;
}

// A ladder of n sections of r/n, l/n in series and c/n to ground, as subcircuit text.
std::string Ladder(int n, double r, double l, double c) {
    std::ostringstream s;
    s << ".subckt ladder in out\n";
    for (int k = 0; k < n; k++) {
        const std::string a = k == 0 ? "in" : "n" + std::to_string(k);
        const std::string b = k == n - 1 ? "out" : "n" + std::to_string(k + 1);
        s << "R" << k << " " << a << " m" << k << " " << r / n << "\n";
        s << "L" << k << " m" << k << " " << b << " " << l / n << " rser=0\n";
        s << "C" << k << " " << b << " 0 " << c / n << "\n";
    }
    s << ".ends\n";
    return s.str();
}

TEST(LossyLine, RlcCaseMatchesAFineLumpedLadder) {
    // 50 ohm, 1 ns, r = 10 ohm over the line (attenuation e^-0.1 per pass), between a
    // matched source and a 200 ohm load, against 1000 sections of the same line in the same
    // circuit (same time points). The ladder's own dispersion sets in near N / (pi td) =
    // 300 GHz, far above the 400 ps edges; its inductors have no series resistance.
    // Between the edges (the plateaus, 0.1 ns clear of every arrival) the two agree within
    // 4e-4 (measured); across the corners of the edges the ladder's many resonances are
    // damped by the integration (the ladder alone differs there from the reference
    // simulator's ladder by 2e-2, while the line agrees with the reference simulator's line
    // within 5e-4), so there the tolerance is 3e-2 of the 1 V step.
    const std::string deck = "rlc against ladder\n.options trytocompact=0 plotwinsize=0\n"
                             "V1 src 0 pulse(0 1 0.2n 400p 400p 2n 20n)\n"
                             "R1 src a 50\nO1 a 0 b 0 rlc\nR2 b 0 200\n"
                             "R3 src c 50\nX1 c d ladder\nR4 d 0 200\n"
                             ".model rlc ltra r=10 l=50n c=20p len=1\n" +
                             Ladder(1000, 10.0, 50e-9, 20e-12) + ".tran 5p 8n\n.end\n";
    DeckRun run("rlc", deck);
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const struct {
        const char *line, *ladder;
        std::vector<std::pair<double, double>> plateaus;  // ns
    } ports[] = {{"V(a)", "V(c)", {{0.7, 2.1}, {3.1, 4.5}, {5.1, 8.0}}},
                 {"V(b)", "V(d)", {{1.7, 3.5}, {4.1, 5.5}, {6.1, 8.0}}}};
    for (const auto& p : ports) {
        const auto x = Column(run.raw, p.line), y = Column(run.raw, p.ladder);
        ASSERT_EQ(x.size(), y.size());
        double worst = 0.0, flat = 0.0;
        for (size_t k = 0; k < x.size(); k++) {
            const double d = std::fabs(x[k] - y[k]), t = (*time)[k] * 1e9;
            worst = std::max(worst, d);
            for (const auto& [from, to] : p.plateaus)
                if (t >= from && t <= to) flat = std::max(flat, d);
        }
        EXPECT_LE(worst, 3e-2) << p.line;
        EXPECT_LE(flat, 1e-3) << p.line;
        RecordProperty(std::string("worst ") + p.line, testing::PrintToString(worst));
        RecordProperty(std::string("plateau ") + p.line, testing::PrintToString(flat));
    }
}

TEST(LossyLine, OperatingPointIsTheSeriesResistance) {
    // RLC and RC lines are r len between their ports (i1 = -i2), an LC line a short; the RG
    // line is its distributed network: V2 / V1 = RL / (RL cosh(gl) + Z0 sinh(gl)). The same
    // point when it is found by pseudo-transient stepping (the other methods skipped).
    const struct {
        const char* model;
        double expected;  // V(b) with 1 V through 10 ohm into the line, 100 ohm load
        bool series;      // no shunt path: i1 = -i2
    } cases[] = {
        {"r=0.5 l=1n c=1p len=20", 100.0 / 120.0, true},
        {"r=5 c=1p len=2", 100.0 / 120.0, true},
        {"l=1n c=1p len=3", 100.0 / 110.0, true},
        {"r=1 g=1m len=2", 0.0, false},
    };
    for (const char* options : {"", ".options noopiter gminsteps=0 srcsteps=0\n"}) {
        for (const auto& c : cases) {
            DeckRun run("op", std::string("line op\n") + options +
                                  "V1 s 0 1\nR1 s a 10\nO1 a 0 b 0 m\nR2 b 0 100\n"
                                  ".model m ltra " + c.model + "\n.op\n.end\n");
            ASSERT_EQ(0, run.status) << c.model << run.log;
            if (*options) {
                ASSERT_NE(std::string::npos, run.log.find("Pseudo Transient succeeded"))
                    << run.log;
            }
            ASSERT_TRUE(run.opened) << run.raw.Error();
            double expected = c.expected;
            if (expected == 0.0) {
                // r = 1, g = 1m over 2: gamma l = 2 sqrt(1e-3), Z0 = sqrt(1e3). The near end
                // sees R1 in series with the line's input impedance.
                const double gl = 2.0 * std::sqrt(1e-3), z0 = std::sqrt(1e3), rl = 100.0;
                const double zin = z0 * (rl + z0 * std::tanh(gl)) / (z0 + rl * std::tanh(gl));
                const double va = zin / (zin + 10.0);
                expected = va * rl / (rl * std::cosh(gl) + z0 * std::sinh(gl));
            }
            const auto vb = Column(run.raw, "V(b)");
            ASSERT_EQ(1u, vb.size()) << c.model;
            EXPECT_NEAR(expected, vb[0], 1e-6) << c.model;  // single-precision raw values
            const auto ia = Column(run.raw, "Ia(O1)"), ib = Column(run.raw, "Ib(O1)");
            if (c.series) {
                EXPECT_NEAR(-ia[0], ib[0], 1e-9) << c.model;
            }
        }
    }
}

TEST(LossyLine, CompactedHistoryKeepsTheDcOfALineEndedFarAboveItsImpedance) {
    // A line of 1138 ohm in all and 67.5 ohm impedance between 12.5 kohm and 158 kohm carries
    // a current 2400 times below y0 |v|, so its convolutions weigh the voltage histories far
    // above what the current is held to. Joining straight stretches of those histories
    // within reltol |v| shifted the far end's mean down by 0.97 mV at 100 us (3.4 mV by 1 ms,
    // growing with the run). Once the line has settled (its slowest time constant is 6.5 us),
    // each end's mean over a period is the pulse's mean through the resistive divider, whatever
    // the line's dynamics; the run holds it within 1e-5 V (measured), held here to 1e-4 V,
    // below reltol of the 0.18 V level.
    const double rs = 12540.8711524, rl = 158364.602822, r = 172.175089141, len = 6.60945406191;
    const std::string deck =
        "line ended far above its impedance\n.options plotwinsize=0\n"
        "V1 s 0 PULSE(0 1 1.2e-08 9e-09 1.2e-08 3.4e-08 2.24e-07)\n"
        "Rs s n 12540.8711524\nO1 n 0 f 0 lm\n"
        ".model lm ltra r=172.175089141 l=3.88656314319e-07 c=8.51955372868e-11 "
        "len=6.60945406191\nRf f 0 158364.602822\n.tran 5e-09 1e-04 0 5e-09\n.end\n";
    DeckRun run("rlcdc", deck);
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const double period = 2.24e-7, delay = 1.2e-8;
    const double mean = (3.4e-8 + 0.5 * (9e-9 + 1.2e-8)) / period, total = rs + r * len + rl;
    const double to = delay + std::floor((1e-4 - delay) / period) * period, from = to - period;
    const struct {
        const char* node;
        double exact;
    } ends[] = {{"V(n)", mean * (r * len + rl) / total}, {"V(f)", mean * rl / total}};
    for (const auto& e : ends) {
        const auto v = Column(run.raw, e.node);
        ASSERT_EQ(v.size(), time->size());
        // The mean over the last whole period.
        const double got = MeanOver(*time, v, from, to);
        EXPECT_NEAR(got, e.exact, 1e-4) << e.node;
        RecordProperty(std::string("mean error ") + e.node, testing::PrintToString(got - e.exact));
    }
}

TEST(LossyLine, AcIsTheExactLineEquation) {
    // Every kind against V2 / V1 = ZL / (ZL cosh(gamma len) + Z0 sinh(gamma len)) with
    // Z0 = sqrt(z / y), gamma = sqrt(z y), z = r + j w l, y = g + j w c, for a 75 ohm load.
    using C = std::complex<double>;
    const struct {
        const char* model;
        double r, l, g, c, len;
    } cases[] = {
        {"r=2 l=250n c=100p len=0.5", 2, 250e-9, 0, 100e-12, 0.5},
        {"r=100 c=10p len=3", 100, 0, 0, 10e-12, 3},
        {"l=250n c=100p len=1.5", 0, 250e-9, 0, 100e-12, 1.5},
        {"r=3 g=0.01", 3, 0, 0.01, 0, 1},
    };
    for (const auto& c : cases) {
        DeckRun run("ac", std::string("line ac\nV1 a 0 ac 1\nO1 a 0 b 0 m\nR2 b 0 75\n"
                                      ".model m ltra ") +
                              c.model + "\n.ac dec 5 1meg 1g\n.end\n");
        ASSERT_EQ(0, run.status) << c.model << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        const auto f = ComplexColumn(run.raw, "frequency");
        const auto vb = ComplexColumn(run.raw, "V(b)");
        ASSERT_EQ(f.size(), vb.size());
        ASSERT_GT(f.size(), 10u);
        for (size_t k = 0; k < f.size(); k++) {
            const double w = 2.0 * M_PI * f[k].real();
            const C z(c.r, w * c.l), y(c.g, w * c.c);
            const C z0 = std::sqrt(z / y), gl = std::sqrt(z * y) * c.len;
            const C expected = 75.0 / (75.0 * std::cosh(gl) + z0 * std::sinh(gl));
            EXPECT_NEAR(0.0, std::abs(vb[k] - expected) / std::abs(expected), 1e-9)
                << c.model << " at " << f[k].real();
        }
    }
}

TEST(LossyLine, InitialConditionsStartTheLineCharged) {
    // With uic the line starts from its "ic" values instead of the operating point: a 1 ns
    // LC line charged to 1 V, open at port 1 and closed by a matched load at port 2, halves
    // at port 2 at once (the load meets the line's 50 ohm) while port 1 keeps its 1 V until
    // the discharge wave arrives there after td.
    DeckRun run("uic", "charged line\nO1 a 0 b 0 m ic=1,0,1,0\nR1 a 0 1e12\nR2 b 0 50\n"
                       ".ic v(a)=1 v(b)=1\n"
                       ".model m ltra l=50n c=20p len=1\n.tran 10p 0.9n uic\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto time = run.raw.Scale();
    const auto va = Column(run.raw, "V(a)"), vb = Column(run.raw, "V(b)");
    ASSERT_TRUE(time);
    EXPECT_NEAR(1.0, At(*time, va, 0.5e-9), 1e-6);
    EXPECT_NEAR(0.5, At(*time, vb, 0.5e-9), 1e-6);
}

TEST(LossyLine, RgLineStartedFromInitialConditionsDividesAsAtDc) {
    // Without an operating point the RG line still has its network: 1 V into r = 1, g = 1m
    // over 2 with a 100 ohm load (as in the operating-point case above, without R1).
    DeckRun run("rguic", "rg uic\nV1 a 0 1\nO1 a 0 b 0 m\nR2 b 0 100\n"
                         ".model m ltra r=1 g=1m len=2\n.tran 1n 10n uic\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const double gl = 2.0 * std::sqrt(1e-3), z0 = std::sqrt(1e3), rl = 100.0;
    const auto vb = Column(run.raw, "V(b)");
    ASSERT_FALSE(vb.empty());
    EXPECT_NEAR(rl / (rl * std::cosh(gl) + z0 * std::sinh(gl)), vb.back(), 1e-6);
}

TEST(LossyLine, NoiseAnalysisNotesTheLossyLinesItLeavesOut) {
    for (const char* model : {"r=1 l=50n c=20p", "l=50n c=20p"}) {
        DeckRun run("noise", std::string("line noise\nV1 s 0 ac 1\nR1 s a 50\nO1 a 0 b 0 m\n"
                                         "R2 b 0 50\n.model m ltra ") +
                                 model + "\n.noise v(b) V1 dec 2 1meg 10meg\n.end\n");
        ASSERT_EQ(0, run.status) << model << run.log;
        const bool noted =
            run.log.find("Note: thermal noise of lossy transmissions lines is ignored.") !=
            std::string::npos;
        EXPECT_EQ(model[0] == 'r', noted) << model;
    }
}

TEST(LossyLine, CardsNamingAnotherFamilyOrNoModel) {
    // A model of another family refuses the card (the run goes on without the line); a
    // card naming no model gets the default model "O", which has no line parameters.
    DeckRun wrong("wrong", "wrong model\nV1 a 0 1\nR1 b 0 1\nO1 a 0 b 0 dd\n.model dd d\n"
                           ".op\n.end\n");
    EXPECT_EQ(0, wrong.status) << wrong.log;
    EXPECT_NE(std::string::npos, wrong.log.find("o1 a 0 b 0 dd\n\tincorrect model type"))
        << wrong.log;
    DeckRun none("none", "no model\nV1 a 0 1\nR1 b 0 1\nO1 a 0 b 0\n.op\n.end\n");
    EXPECT_EQ(255, none.status);
    EXPECT_NE(std::string::npos,
              none.log.find("O: At least two of R,L,G,C must be specified and nonzero"))
        << none.log;
}

TEST(LossyLine, BadCardsAndModelsStopTheRun) {
    const struct {
        const char* card;
        const char* model;
        const char* message;
    } cases[] = {
        {"O1 a 0 b 0 m", "l=1n c=1p len=0", "M: lossy line length must be positive (len=0)"},
        {"O1 a 0 b 0 m", "l=1n c=1p len=-2", "M: lossy line length must be positive (len=-2)"},
        {"O1 a 0 b 0 m", "r=1 l=1n", "M: RL line not supported yet"},
        {"O1 a 0 b 0 m", "g=1m c=1p", "M: Nonzero G (except RG) line not supported yet"},
        {"O1 a 0 b 0 m", "c=1p", "M: At least two of R,L,G,C must be specified and nonzero"},
        {"O1 a 0 b 0 m", "l=1n c=-1p",
         "M: lossy line r, l, g and c must be finite and not negative"},
        {"O1 a 0 b", "l=1n c=1p", "O1: Missing node(s)."},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad line\nV1 a 0 1\nR1 b 0 1\n") + c.card +
                               "\n.model m ltra " + c.model + "\n.tran 1n 10n\n.end\n");
        EXPECT_EQ(255, run.status) << c.model;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.model << "\n" << run.log;
    }
}

}  // namespace
}  // namespace e2e
