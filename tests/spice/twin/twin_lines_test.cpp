// Transmission lines in AC through both builds, against closed forms: the frequencies at
// which a lossless line's delay is a whole number of half periods, where the refactorisation
// meets a pivot of rounding size, a single lossy line below its loss corner, and a coupled
// pair whose crosstalk below 1 MHz differed between the builds; in the transient, a pair whose
// even and odd modes have one speed and three weakly terminated conductors whose tails
// differed between the builds.
#include "twin_harness.h"

#include <cmath>
#include <complex>
#include <string>

namespace twintest {
namespace {

using C = std::complex<double>;

// The complex column of a variable named `name` (as in "V(c)") of an AC plot.
std::vector<C> ComplexValues(const Plot& p, const std::string& name) {
    std::vector<C> values;
    size_t column = p.variables.size();
    for (size_t j = 0; j < p.variables.size(); j++)
        if (p.variables[j].find("\t" + name + "\t") != std::string::npos) column = j;
    EXPECT_LT(column, p.variables.size()) << name;
    if (column == p.variables.size()) return values;
    for (const auto& point : p.points) values.emplace_back(point[2 * column], point[2 * column + 1]);
    return values;
}

TEST_F(TwinTest, ALosslessLineInAcHoldsItsClosedFormWhereItsDelayIsHalfPeriods) {
    // At 100 MHz e^(-j w td) = 1 and the pivot of the kept order that takes the line's two
    // waves apart is a difference of rounding size; reused, it left 0.03 of error in both
    // builds (-0.663853 + 0.043220j against -0.666374 + 0.013957j). The line's chain matrix
    // (cos, j z0 sin, j sin / z0, cos of w td) gives V(c) to rounding: 1e-12 holds some
    // hundred roundings of the 4-by-4 solve at every point (measured 2e-15).
    const char* deck =
        "* lossless line at half periods\nV1 a 0 ac 1\nrs a b 50\ncb b 0 1p\n"
        "t1 b 0 c 0 z0=50 td=5n\nrl c 0 100\n.ac dec 10 1meg 1g\n.end\n";
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        const std::vector<C> f = ComplexValues(plots[0], "frequency");
        const std::vector<C> vc = ComplexValues(plots[0], "V(c)");
        ASSERT_EQ(f.size(), 31u);
        ASSERT_EQ(vc.size(), f.size());
        for (size_t i = 0; i < f.size(); i++) {
            const double w = 2.0 * M_PI * f[i].real(), th = w * 5e-9, z0 = 50.0, rl = 100.0;
            const C a = std::cos(th), b(0.0, z0 * std::sin(th)), c(0.0, std::sin(th) / z0);
            const C zin = (a * rl + b) / (c * rl + a);
            const C vb = 1.0 / (1.0 + 50.0 * (1.0 / zin + C(0.0, w * 1e-12)));
            const C expected = vb / (a + b / rl);
            EXPECT_NEAR(0.0, std::abs(vc[i] - expected), 1e-12) << "at " << f[i].real();
        }
    }
}

TEST_F(TwinTest, ASingleLossyLineInAcHoldsItsClosedFormFromOneHertz) {
    // r = 10, l = 250n, c = 100p over 1 m: its loss corner r / (2 pi l) is 6.4 MHz. At 1 Hz
    // V(c) is 0.625 - 2.04e-8j, the divider of the line's 10 ohm; the fitted admittance gave
    // 0.61855 + 2.3e-8j. Against the chain matrix (cosh, z0 sinh, sinh / z0, cosh of gamma
    // length) the solve holds to rounding at every point (measured 4e-15 relative).
    const char* deck =
        "* single lossy line\nV1 a 0 ac 1\nrs a b 50\ncb b 0 1p\ny1 b 0 c 0 ym\n"
        ".model ym txl r=10 l=250n c=100p length=1\nrl c 0 100\n.ac dec 10 1 1g\n.end\n";
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        const std::vector<C> f = ComplexValues(plots[0], "frequency");
        const std::vector<C> vc = ComplexValues(plots[0], "V(c)");
        ASSERT_EQ(f.size(), 91u);
        ASSERT_EQ(vc.size(), f.size());
        EXPECT_NEAR(0.625, vc[0].real(), 1e-12);
        EXPECT_NEAR(-2.0424442866e-8, vc[0].imag(), 1e-16);
        for (size_t i = 0; i < f.size(); i++) {
            const double w = 2.0 * M_PI * f[i].real();
            const C z(10.0, w * 250e-9), y(0.0, w * 100e-12);
            const C z0 = std::sqrt(z / y), gl = std::sqrt(z * y);
            const C a = std::cosh(gl), b = z0 * std::sinh(gl), c = std::sinh(gl) / z0;
            const C zin = (a * 100.0 + b) / (c * 100.0 + a);
            const C vb = 1.0 / (1.0 + 50.0 * (1.0 / zin + C(0.0, w * 1e-12)));
            const C expected = vb / (a + b / 100.0);
            EXPECT_NEAR(0.0, std::abs(vc[i] - expected) / std::abs(expected), 1e-10)
                << "at " << f[i].real();
        }
    }
}

TEST_F(TwinTest, ACoupledPairInAcGivesBothBuildsOneCrosstalk) {
    // The fitted terms gave the crosstalk at 1 kHz as 5.0e-4 (double) and 7.5e-5 (extended)
    // where a fine ladder has 7.8e-8 (tests/e2e holds the line against the ladder). The
    // line's own functions, formed in each build's precision, agree to 1e-9 of each value
    // and 1e-15 of the source: the square root's iteration stops at some hundred roundings
    // and the exponential's squarings add about ten more (measured 3e-11).
    const char* deck =
        "* coupled pair\nV1 s 0 ac 1\nRs s b 50\nRq q 0 50\nRc c 0 50\nRd d 0 50\n"
        "p1 b q 0 c d 0 pmod\n.model pmod cpl r=1 0 1 l=500n 50n 500n c=100p -10p 100p "
        "g=0 0 0 length=0.1\n.ac dec 5 1 1g\n.end\n";
    std::vector<C> values[2][3];
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        int k = 0;
        for (const char* node : {"V(c)", "V(d)", "V(q)"}) values[extended][k++] = ComplexValues(plots[0], node);
    }
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(values[0][k].size(), 46u);
        ASSERT_EQ(values[1][k].size(), values[0][k].size());
        for (size_t i = 0; i < values[0][k].size(); i++) {
            const C a = values[0][k][i], b = values[1][k][i];
            EXPECT_NEAR(0.0, std::abs(a - b), 1e-9 * std::abs(a) + 1e-15) << k << " at " << i;
        }
    }
    // The crosstalk at 1 kHz: the far end of the quiet conductor, -7.37e-13 - 7.82e-8j.
    EXPECT_NEAR(7.8226e-8, std::abs(values[0][1][15]), 1e-12);
}

// The value of the column `name` of a transient plot at time t, linear between its points.
double ValueAt(const Plot& p, const std::string& name, double t) {
    size_t column = p.variables.size();
    for (size_t j = 0; j < p.variables.size(); j++)
        if (p.variables[j].find("\t" + name + "\t") != std::string::npos) column = j;
    EXPECT_LT(column, p.variables.size()) << name;
    if (column == p.variables.size() || p.points.empty()) return NAN;
    size_t k = 1;
    while (k + 1 < p.points.size() && p.points[k][0] < t) k++;
    const auto& a = p.points[k - 1];
    const auto& b = p.points[k];
    return a[column] + (b[column] - a[column]) * (t - a[0]) / (b[0] - a[0]);
}

TEST_F(TwinTest, APairWithModesOfOneSpeedHoldsItsLatticeValues) {
    // L = 500n 50n 500n and C = 100p -10p 100p per metre: the even mode (L11 + L12, C11 +
    // C12, 78.2 ohm) and the odd mode (L11 - L12, C11 - C12, 64.0 ohm) have one speed, so the
    // lossless line gives them no vectors of their own and only the loss (the floor of 1e-4
    // per metre) tells them apart. Taken in the conductors' vectors at some samples and in
    // their own at others, the pair's far end stood at 0.559 V instead of 0.5 at 15 ns with
    // -56 mV of crosstalk (0.1 m); at 0.01 m it grew past 1e41 V. With 50 ohm at every end
    // each mode is a line of its own between 50 ohm, driven by half the source: between the
    // arrivals of its reflections (every delay td) the ends stand at the lattice values. The
    // floor's resistance (up to 5e-5 ohm against 128 ohm) moves them by up to 2e-7; 1e-6
    // holds that and the fitted terms' residue (measured within 5e-7 in both builds).
    const double Ze = std::sqrt(550e-9 / 90e-12), Zo = std::sqrt(450e-9 / 110e-12);
    const struct {
        double length, r;
        const char* tran;
    } cases[] = {{0.1, 0, "10p 15n 0 10p"}, {0.01, 0, "1p 2n 0 1p"}, {0.1, 5e-4, "10p 15n 0 10p"}};
    for (const auto& k : cases) {
        char deck[600];
        std::snprintf(deck, sizeof deck,
                      "* one speed\nV1 s 0 pulse(0 1 0.2n 20p 20p 1 2)\nRs s b 50\nRq q 0 50\n"
                      "Rc c 0 50\nRd d 0 50\np1 b q 0 c d 0 pmod\n"
                      ".model pmod cpl r=%g 0 %g l=500n 50n 500n c=100p -10p 100p g=0 0 0 "
                      "length=%g\n.options plotwinsize=0\n.tran %s\n.end\n",
                      k.r, k.r, k.length, k.tran);
        const double td = std::sqrt(550e-9 * 90e-12) * k.length;
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(extended ? "extended " : "double ") + deck);
            const std::vector<Plot> plots = Run(deck, extended);
            ASSERT_EQ(plots.size(), 1u);
            const Plot& p = plots[0];
            const double stop = p.points.back()[0];
            int compared = 0;
            for (int m = 0; 0.22e-9 + (m + 0.5) * td < stop; m++) {
                const double t = 0.22e-9 + (m + 0.5) * td;
                // Each mode's near and far end after m delays, half the source driving it.
                double near[2], far[2];
                for (int mode = 0; mode < 2; mode++) {
                    const double z = mode ? Zo : Ze, g = (50.0 - z) / (50.0 + z);
                    const double a = 0.5 * z / (z + 50.0);
                    near[mode] = a, far[mode] = 0.0;
                    for (int j = 1; j <= m; j++) {
                        if (j % 2) far[mode] += a * (1.0 + g) * std::pow(g, j - 1);
                        else near[mode] += a * (1.0 + g) * std::pow(g, j - 1);
                    }
                }
                const double expected[4] = {near[0] + near[1], near[0] - near[1], far[0] + far[1],
                                            far[0] - far[1]};
                const char* nodes[4] = {"V(b)", "V(q)", "V(c)", "V(d)"};
                for (int i = 0; i < 4; i++)
                    EXPECT_NEAR(expected[i], ValueAt(p, nodes[i], t), 1e-6)
                        << nodes[i] << " at " << t;
                
                compared++;
            }
            EXPECT_GT(compared, 10);
        }
    }
}

TEST_F(TwinTest, ThreeWeaklyTerminatedConductorsGiveBothBuildsOneTail) {
    // Three lossy conductors driven through 1 kohm with open far ends: the transfers of the
    // far-end currents change by a few 1e-3 from their high-frequency gain to DC, slowly, as
    // the series resistance takes over. Their fits from the series at high frequency alone
    // put slow poles where rounding chose them: the tails after the pulse differed by 6.7 mV
    // between the builds (tests/e2e holds the line against a fine ladder). Fitted through two
    // points of the functions' way to DC as well, the builds agree within 1e-5 (measured
    // 2.2e-6; the two builds take their own time points, and the tolerance holds the linear
    // interpolation between them).
    const char* deck =
        "* three conductors, open far ends\nVS1 1 0 PWL(1NS 0 1.2NS 5 17NS 5 17.2NS 0)\n"
        "Ra 1 n1 1K\nRn2 n2 0 1K\nRn3 n3 0 1K\nRf1 f1 0 1Meg\nRf2 f2 0 1Meg\nRf3 f3 0 1Meg\n"
        "P1 n1 n2 n3 0 f1 f2 f3 0 LM\n"
        ".MODEL LM CPL R=0.3 0 0 0.3 0 0.3 L=9e-9 5.4e-9 0 9e-9 5.4e-9 9e-9\n"
        "+ G=0 0 0 0 0 0 C=3.5e-13 -3e-14 0 3.5e-13 -3e-14 3.5e-13 length=6.3\n"
        ".options plotwinsize=0\n.TRAN 0.2NS 200NS 0 0.05N\n.end\n";
    const std::vector<Plot> normal = Run(deck, false), extended = Run(deck, true);
    ASSERT_EQ(normal.size(), 1u);
    ASSERT_EQ(extended.size(), 1u);
    int compared = 0;
    for (double t = 25e-9; t <= 200e-9; t += 0.5e-9) {
        for (const char* node : {"V(n1)", "V(n2)", "V(n3)", "V(f1)", "V(f2)", "V(f3)"})
            EXPECT_NEAR(ValueAt(normal[0], node, t), ValueAt(extended[0], node, t), 1e-5)
                << node << " at " << t;
        compared++;
    }
    EXPECT_GT(compared, 300);
}

// The largest |V(node) - level| / scale over the points of [from, to].
double WorstOff(const Plot& p, const std::string& node, double level, double scale, double from,
                double to) {
    size_t column = p.variables.size();
    for (size_t j = 0; j < p.variables.size(); j++)
        if (p.variables[j].find("\t" + node + "\t") != std::string::npos) column = j;
    EXPECT_LT(column, p.variables.size()) << node;
    if (column == p.variables.size()) return INFINITY;
    double worst = 0.0;
    int points = 0;
    for (const auto& point : p.points)
        if (point[0] >= from && point[0] <= to) {
            worst = std::max(worst, std::fabs(point[column] - level) / scale);
            points++;
        }
    EXPECT_GT(points, 100) << node;
    return worst;
}

TEST_F(TwinTest, LossyLinesSettleAtTheirResistiveDivider) {
    // n conductors of 1 m with equal mode speeds (L = C^-1 / v^2, v = 2e8 m/s: a 5 ns delay),
    // r ohm/m each and no shunt loss; conductor 1 driven by an ideal 5 V step, every other
    // end on 50 ohm. At DC the driven far end is the divider 5 * 50 / (50 + r) and every
    // other node is 0; a ladder of 200 sections stands there from 1 us on. The line's DC
    // resistance lies in its fitted functions' slopes, and what the steps left of the
    // equations' time integrals at the start of a run used to stay there: from 15 to 20 us
    // the 2000 ohm/m pair stood 9.8e-3 above its divider (0.123150 V), the 200 ohm/m pair
    // 1.5e-3 and the 10 ohm/m pair 3e-4. With those integrals taken back, what was left was
    // the slow tail of the fits' poles below the frequencies where the line is electrically
    // short: up to 5e-5 of the divider (two conductors of 200 ohm/m), still moving at 20 us.
    // With no poles there, every case holds 1e-5 of its divider from 15 us on, alike in both
    // builds: measured at most 2.3e-7 on the driven far end (the 2000 ohm/m lines' last
    // ringing; 1e-10 for the others), and on the quiet conductors 9.1e-7, 3.3e-7 and 1.3e-7
    // (10, 200 and 2000 ohm/m), the coupling through the mutual resistances' floor of
    // 1e-4 ohm/m. The quiet conductors' ends are held to 0 within the same share of the
    // divider.
    const struct {
        int n;
        double r;
    } cases[] = {{2, 2000}, {2, 200}, {2, 10}, {3, 2000}, {3, 10}, {4, 2000}, {4, 200}};
    const double tolerance = 1e-5;
    const char* L[5] = {nullptr, nullptr, "4e-07 1e-07 4e-07",
                        "4.017856e-07 1.07143e-07 2.678579e-08 4.285714e-07 1.07143e-07 "
                        "4.017856e-07",
                        "4.019138e-07 1.076557e-07 2.870822e-08 7.177067e-09 4.30622e-07 "
                        "1.148327e-07 2.870822e-08 4.30622e-07 1.076557e-07 4.019138e-07"};
    for (const auto& k : cases) {
        std::string near = "n1", far = "f1", ends, r, c, g;
        for (int i = 2; i <= k.n; i++) {
            near += " n" + std::to_string(i);
            ends += "Rn" + std::to_string(i) + " n" + std::to_string(i) + " 0 50\n";
        }
        for (int i = 2; i <= k.n; i++) far += " f" + std::to_string(i);
        for (int i = 1; i <= k.n; i++) ends += "Rf" + std::to_string(i) + " f" + std::to_string(i) + " 0 50\n";
        for (int i = 0; i < k.n; i++)
            for (int j = i; j < k.n; j++) {
                r += j == i ? " " + testing::PrintToString(k.r) : " 0";
                c += j == i ? " 6.66667e-11" : j == i + 1 ? " -1.66667e-11" : " 0";
                g += " 0";
            }
        const std::string deck = "* lossy line into 50 ohm\nV1 n1 0 pulse(0 5 1n 1n 1n 1 2)\n" + ends +
                                 "P1 " + near + " 0 " + far + " 0 cplm\n.model cplm cpl r=" + r +
                                 " l=" + L[k.n] + " c=" + c + " g=" + g +
                                 " length=1\n.options plotwinsize=0\n.tran 1n 20u\n.end\n";
        const double level = 5.0 * 50.0 / (50.0 + k.r);
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(extended ? "extended, " : "double, ") +
                         std::to_string(k.n) + " conductors of " + testing::PrintToString(k.r) +
                         " ohm/m");
            const std::vector<Plot> plots = Run(deck, extended);
            ASSERT_EQ(plots.size(), 1u);
            EXPECT_LE(WorstOff(plots[0], "V(f1)", level, level, 15e-6, 20e-6), tolerance);
            for (int i = 2; i <= k.n; i++)
                for (const char* end : {"V(n", "V(f"}) {
                    const std::string node = end + std::to_string(i) + ")";
                    EXPECT_LE(WorstOff(plots[0], node, 0.0, level, 15e-6, 20e-6), tolerance)
                        << node;
                }
        }
    }
}

}  // namespace
}  // namespace twintest
