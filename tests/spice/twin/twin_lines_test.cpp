// Transmission lines in AC through both builds, against closed forms: the frequencies at
// which a lossless line's delay is a whole number of half periods, where the refactorisation
// meets a pivot of rounding size, a single lossy line below its loss corner, and a coupled
// pair whose crosstalk below 1 MHz differed between the builds; in the transient, a pair whose
// even and odd modes have one speed and three weakly terminated conductors whose tails
// differed between the builds.
#include "twin_harness.h"

#include "testpaths.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <cstdio>
#include <vector>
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


namespace randomlines {

using Wide = long double;

// A small generator of its own, so that every platform draws the same lines.
struct Draw {
    uint64_t state;
    double Unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double Log(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }
};

// One line of the table and its circuit: conductor 1 pulsed to `pulse` through its near
// resistor, conductor 2 (or 1 of a single conductor, as the pulse's base) held at `level`.
struct Line {
    int n;
    std::vector<double> R, L, C, G;  // full n by n
    double length, pulse, level;
    std::vector<double> near, far;   // terminations
    double tauMax;
};

Line MakeLine(Draw& d, int index) {
    Line k;
    k.n = 1 + index % 6;
    const int n = k.n;
    k.R.assign(size_t(n * n), 0.0);
    k.L = k.C = k.G = k.R;
    std::vector<double> l(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        // Per-conductor speeds spread up to 3 to 1.
        l[size_t(i)] = d.Log(2e-7, 9e-7);
        c[size_t(i)] = d.Log(5e-11, 1.5e-10);
        k.R[size_t(i * n + i)] = d.Log(0.1, 500.0);
    }
    const bool shunt = index % 2 == 1;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const size_t ij = size_t(i * n + j);
            if (i == j) {
                k.L[ij] = l[size_t(i)];
                k.C[ij] = c[size_t(i)];
                if (shunt) k.G[ij] = d.Log(1e-5, 5e-3);
            } else if (j > i) {
                const double near = j == i + 1 ? 1.0 : 0.3;
                const double kl = near * d.Unit() * 0.35, kc = near * d.Unit() * 0.2;
                k.L[ij] = k.L[size_t(j * n + i)] = kl * std::sqrt(l[size_t(i)] * l[size_t(j)]);
                k.C[ij] = k.C[size_t(j * n + i)] = -kc * std::sqrt(c[size_t(i)] * c[size_t(j)]);
            }
        }
    if (shunt)
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                const double g = -0.1 * d.Unit() * std::sqrt(k.G[size_t(i * n + i)] * k.G[size_t(j * n + j)]);
                k.G[size_t(i * n + j)] = k.G[size_t(j * n + i)] = g;
            }
    k.length = d.Log(0.05, 3.0);
    k.pulse = 1.0 + 2.0 * d.Unit();
    k.level = 0.5 + d.Unit();
    for (int i = 0; i < n; i++) {
        k.near.push_back(d.Log(20.0, 500.0));
        k.far.push_back(d.Log(20.0, 500.0));
    }
    double most = 0.0;
    for (int i = 0; i < n; i++) most = std::max(most, l[size_t(i)] * c[size_t(i)]);
    k.tauMax = 1.6 * k.length * std::sqrt(most);
    return k;
}

std::string Upper(const std::vector<double>& m, int n) {
    std::string text;
    char buffer[40];
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            std::snprintf(buffer, sizeof buffer, " %.9g", m[size_t(i * n + j)]);
            text += buffer;
        }
    return text;
}

// The deck; `op` holds both sources at their final values and asks for the operating point.
std::string Deck(const Line& k, bool op, double stop) {
    const int n = k.n;
    char buffer[200];
    std::string deck = "* random coupled line\n";
    const double base = n == 1 ? k.level : 0.0;
    if (op)
        std::snprintf(buffer, sizeof buffer, "Vp sp 0 %.9g\n", base + k.pulse);
    else
        std::snprintf(buffer, sizeof buffer, "Vp sp 0 pulse(%.9g %.9g 1n 0.5n 0.5n 1 2)\n", base,
                      base + k.pulse);
    deck += buffer;
    std::string nearNodes, farNodes;
    for (int i = 0; i < n; i++) {
        const std::string ni = "n" + std::to_string(i + 1), fi = "f" + std::to_string(i + 1);
        nearNodes += " " + ni;
        farNodes += " " + fi;
        const std::string from = i == 0 ? "sp" : i == 1 ? "sd" : "0";
        std::snprintf(buffer, sizeof buffer, "Rn%d %s %s %.9g\nRf%d %s 0 %.9g\n", i + 1,
                      from.c_str(), ni.c_str(), k.near[size_t(i)], i + 1, fi.c_str(),
                      k.far[size_t(i)]);
        deck += buffer;
    }
    if (n > 1) {
        std::snprintf(buffer, sizeof buffer, "Vd sd 0 %.9g\n", k.level);
        deck += buffer;
    }
    deck += "P1" + nearNodes + " 0" + farNodes + " 0 lm\n.model lm cpl r=" + Upper(k.R, n) +
            " l=" + Upper(k.L, n) + " c=" + Upper(k.C, n) + " g=" + Upper(k.G, n);
    std::snprintf(buffer, sizeof buffer, " length=%.9g\n", k.length);
    deck += buffer;
    deck += ".options plotwinsize=0 numdgt=15\n";
    if (op) {
        deck += ".op\n";
    } else {
        std::snprintf(buffer, sizeof buffer, ".tran %.6g %.6g\n", stop / 200.0, stop);
        deck += buffer;
    }
    return deck + ".end\n";
}

// The circuit's exact DC solution, V(n_i) then V(f_i): the line's two-port
// [V2; -I2] = e^(length [[0, -R], [-G, 0]]) [V1; I1] with R as the line holds it (each
// conductor's own resistance below 1e-4 raised, the mutual ones as written), the
// terminations and sources by Kirchhoff's current law.
std::vector<double> ExactDc(const Line& k) {
    const int n = k.n, m = 2 * n;
    std::vector<Wide> A(size_t(m * m), 0.0L);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const double r = k.R[size_t(i * n + j)];
            A[size_t(i * m + n + j)] = -Wide(k.length) * Wide(i == j ? std::max(r, 1e-4) : r);
            A[size_t((n + i) * m + j)] = -Wide(k.length) * Wide(k.G[size_t(i * n + j)]);
        }
    // e^A by squaring (I + A / 2^s + ...): a Taylor series of the scaled matrix.
    int s = 0;
    Wide norm = 0.0L;
    for (Wide v : A) norm = std::max(norm, std::fabs(v));
    while (norm * m > 0.1L) norm /= 2.0L, s++;
    std::vector<Wide> X(size_t(m * m)), T(size_t(m * m), 0.0L), term(size_t(m * m), 0.0L);
    for (size_t q = 0; q < A.size(); q++) X[q] = std::ldexp(A[q], -s);
    for (int i = 0; i < m; i++) T[size_t(i * m + i)] = term[size_t(i * m + i)] = 1.0L;
    auto mul = [&](const std::vector<Wide>& a, const std::vector<Wide>& b) {
        std::vector<Wide> c(size_t(m * m), 0.0L);
        for (int i = 0; i < m; i++)
            for (int p = 0; p < m; p++)
                for (int j = 0; j < m; j++) c[size_t(i * m + j)] += a[size_t(i * m + p)] * b[size_t(p * m + j)];
        return c;
    };
    for (int p = 1; p < 25; p++) {
        term = mul(term, X);
        for (size_t q = 0; q < T.size(); q++) T[q] += (term[q] /= Wide(p));
    }
    for (int p = 0; p < s; p++) T = mul(T, T);
    // Unknowns V1, V2, I1, I2 (I into the line at either end).
    const int u = 4 * n;
    std::vector<Wide> M(size_t(u * (u + 1)), 0.0L);
    auto at = [&](int r, int c) -> Wide& { return M[size_t(r * (u + 1) + c)]; };
    for (int i = 0; i < n; i++) {
        // (V1 - Vsource) / Rn + I1 = 0 and V2 / Rf + I2 = 0.
        at(i, i) = 1.0L / Wide(k.near[size_t(i)]);
        at(i, 2 * n + i) = 1.0L;
        const double source = i == 0 ? (n == 1 ? k.level : 0.0) + k.pulse : i == 1 ? k.level : 0.0;
        at(i, u) = Wide(source) / Wide(k.near[size_t(i)]);
        at(n + i, n + i) = 1.0L / Wide(k.far[size_t(i)]);
        at(n + i, 3 * n + i) = 1.0L;
        // V2 - T11 V1 - T12 I1 = 0 and -I2 - T21 V1 - T22 I1 = 0.
        at(2 * n + i, n + i) = 1.0L;
        at(3 * n + i, 3 * n + i) = -1.0L;
        for (int j = 0; j < n; j++) {
            at(2 * n + i, j) = -T[size_t(i * m + j)];
            at(2 * n + i, 2 * n + j) = -T[size_t(i * m + n + j)];
            at(3 * n + i, j) = -T[size_t((n + i) * m + j)];
            at(3 * n + i, 2 * n + j) = -T[size_t((n + i) * m + n + j)];
        }
    }
    for (int c = 0; c < u; c++) {
        int p = c;
        for (int r = c + 1; r < u; r++)
            if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
        for (int j = 0; j <= u; j++) std::swap(at(c, j), at(p, j));
        for (int r = 0; r < u; r++) {
            if (r == c) continue;
            const Wide f = at(r, c) / at(c, c);
            for (int j = c; j <= u; j++) at(r, j) -= f * at(c, j);
        }
    }
    std::vector<double> v(size_t(2 * n));
    for (int i = 0; i < 2 * n; i++) v[size_t(i)] = double(at(i, u) / at(i, i));
    return v;
}

size_t ColumnOf(const Plot& p, const std::string& name) {
    for (size_t j = 0; j < p.variables.size(); j++)
        if (p.variables[j].find("\t" + name + "\t") != std::string::npos) return j;
    ADD_FAILURE() << "no " << name;
    return 0;
}

}  // namespace randomlines

TEST_F(TwinTest, RandomCoupledLinesHoldTheirEnergyAndSettleAtTheirExactDc) {
    // Forty lines drawn with a fixed seed: 1 to 6 conductors, L and C not proportional
    // (speeds up to 3 to 1), 0.1 to 500 ohm/m, no shunt loss in half of them, 5 cm to 3 m,
    // 20 to 500 ohm at both ends. The operating point is the line's exact DC two-port
    // (computed here from R and G alone) within 1e-6 of the drive: the solve is exact, what is
    // left is the raw file's rounding. No point of the transient goes beyond 2.5 times the
    // drive (a line that gains energy grows past any bound). After 400 round trips the last
    // point is at the operating point within kLate, 1e-6 of the drive (measured up to 9.8e-7,
    // line 17, six conductors with shunt loss; 6.9e-7 without, line 38).
    // What held the lines without shunt loss off their DC: the tails of their slowest poles,
    // down to a twentieth of the slowest loss corner, from the fits' misses where the line is
    // electrically short (5.37e-4 before their two-port was held to the line's there; 9.39e-5
    // on line 20, three conductors of 124, 309 and 1 ohm/m, before that hold took more poles
    // where it missed by more than 1e-2), and from the wave fronts that steps of one delay do
    // not follow (2.25e-6 on line 36 before the steps followed the ends' bends). With shunt
    // loss: the tails of poles down where the line is electrically short (2.35e-3), and a
    // slope at DC that fits whose poles stop above both of a mode's corners took (line 13,
    // 5 cm, 1.23e-6 in a tail of 2e7 1/s, where a 200-section ladder of it is within 1.2e-5 of
    // its DC after 14 ns; 3.7e-8 now).
    using namespace randomlines;
    constexpr double kLate = 1e-6;
    Draw draw{20261231};
    double worstOp = 0.0, worstLate = 0.0, worstPeak = 0.0;
    for (int index = 0; index < 40; index++) {
        const Line k = MakeLine(draw, index);
        const std::vector<double> exact = ExactDc(k);
        const double drive = std::max(k.pulse + (k.n == 1 ? k.level : 0.0), k.level);
        const double stop = 800.0 * k.tauMax + 1e-9;
        for (bool extended : {false, true}) {
            SCOPED_TRACE("line " + std::to_string(index) + (extended ? ", extended" : ", double") +
                         "\n" + Deck(k, false, stop));
            const std::vector<Plot> op = Run(Deck(k, true, stop), extended);
            const std::vector<Plot> tran = Run(Deck(k, false, stop), extended);
            ASSERT_EQ(op.size(), 1u);
            ASSERT_EQ(tran.size(), 1u);
            ASSERT_FALSE(tran[0].points.empty());
            for (int i = 0; i < 2 * k.n; i++) {
                const std::string node = std::string(i < k.n ? "V(n" : "V(f") +
                                         std::to_string(i % k.n + 1) + ")";
                const double atOp = op[0].points[0][ColumnOf(op[0], node)];
                const size_t column = ColumnOf(tran[0], node);
                const double last = tran[0].points.back()[column];
                double peak = 0.0;
                for (const auto& point : tran[0].points) peak = std::max(peak, std::fabs(point[column]));
                worstOp = std::max(worstOp, std::fabs(atOp - exact[size_t(i)]) / drive);
                worstLate = std::max(worstLate, std::fabs(last - exact[size_t(i)]) / drive);
                worstPeak = std::max(worstPeak, peak / drive);
                EXPECT_NEAR(atOp, exact[size_t(i)], 1e-6 * drive) << node;
                EXPECT_LE(peak, 2.5 * drive) << node;
                EXPECT_NEAR(last, exact[size_t(i)], kLate * drive) << node;
            }
        }
    }
    RecordProperty("worst op", testing::PrintToString(worstOp));
    RecordProperty("worst late", testing::PrintToString(worstLate));
    RecordProperty("worst peak", testing::PrintToString(worstPeak));
    std::printf("worst op %.3g late %.3g peak %.3g\n", worstOp, worstLate, worstPeak);
}


TEST_F(TwinTest, SharedCoupledLineDecksHoldTheirExactDcAtTheOperatingPointAndLate) {
    // The decks of the issue, their sources at their final levels, against the DC solutions
    // worked out for them (the resistive network, and for shunt loss the matrix exponential of
    // the line's two-port): within 1e-6 of the drive. The operating point once took each
    // conductor's own resistance alone and left the shunt conductance out (0.954 V for
    // 0.842 V on the shunt-loss deck's third near end).
    const std::string three =
        "Rs1 s1 n1 50\nRf1 f1 0 200\nV2 s2 0 0\nRs2 s2 n2 50\nRf2 f2 0 100\nV3 s3 0 1\n"
        "Rs3 s3 n3 50\nRf3 f3 0 1000\nP1 n1 n2 n3 0 f1 f2 f3 0 lm\n.model lm cpl\n"
        "+R = 20 0 0 20 0 25\n+L = 6e-07 2e-07 5e-08 6e-07 2e-07 6e-07\n"
        "+C = 8e-11 -1.5e-11 -3e-12 8e-11 -1.5e-11 8e-11\n";
    const std::string pair = "P1 n1 n2 0 f1 f2 0 cplm\nRf1 f1 0 50\nRf2 f2 0 50\nR2n n2 0 50\n"
                             ".model cplm cpl\n+L = 4e-07 1e-07 4e-07\n"
                             "+C = 6.66667e-11 -1.66667e-11 6.66667e-11\n+G = 0 0 0\n+length = 1\n";
    const struct {
        const char* what;
        std::string deck;
        double drive;
        std::vector<std::pair<const char*, double>> levels;
    } decks[] = {
        {"grows", "* g0\nV1 s1 0 3\n" + three + "+G = 0 0 0 0 0 0\n+length = 1.5\n", 3.0,
         {{"V(f1)", 2.142857}}},
        {"shunt", "* shunt\nV1 s1 0 3\n" + three +
                      "+G = 0.002 -0.0002 0 0.002 -0.0002 0.002\n+length = 1.5\n",
         3.0,
         {{"V(n1)", 2.230180114}, {"V(n2)", 0.02453922055}, {"V(n3)", 0.8422074207},
          {"V(f1)", 1.862317308}, {"V(f2)", 0.02743455049}, {"V(f3)", 0.7692958186}}},
        {"drifts",
         "* drifts\nV1 s1 0 2\nRs1 s1 n1 30\nRf1 f1 0 120\nV2 s2 0 1\nRs2 s2 n2 80\n"
         "Rf2 f2 0 60\nP1 n1 n2 0 f1 f2 0 lm\n.model lm cpl\n+R = 3 0 6\n"
         "+L = 5e-07 1.5e-07 4e-07\n+C = 9e-11 -2e-11 1.1e-10\n+G = 0 0 0\n+length = 0.4\n",
         2.0,
         {{"V(n1)", 1.603174603}, {"V(n2)", 0.4382022472}, {"V(f1)", 1.587301587},
          {"V(f2)", 0.4213483146}}},
        {"10 ohm", "* 10\nV1 n1 0 5\n" + pair + "+R = 10.0 0 10.0\n", 5.0, {{"V(f1)", 5.0 * 50 / 60}}},
        {"200 ohm", "* 200\nV1 n1 0 5\n" + pair + "+R = 200 0 200\n", 5.0, {{"V(f1)", 1.0}}},
        {"2000 ohm", "* 2000\nV1 n1 0 5\n" + pair + "+R = 2000 0 2000\n", 5.0,
         {{"V(f1)", 5.0 * 50 / 2050}}},
    };
    // The same decks with each source stepped on at 1 ns: after 10 us (some thousand round
    // trips) the last point stands at the same levels within 1e-6 of the drive. They once grew
    // without bound (2.1e5 V from the 3 V drive) or settled 1e-2 off; measured within 5.1e-7
    // (the shunt-loss deck's third far end, which also holds the mutual resistances' floor of
    // 1e-4 ohm/m that the levels above leave out).
    auto stepped = [](const std::string& deck) {
        std::string out, line;
        for (size_t at = 0; at < deck.size();) {
            const size_t end = deck.find('\n', at);
            line = deck.substr(at, end - at);
            at = end + 1;
            char name[16], plus[16], minus[16];
            double level = 0.0;
            if (line[0] == 'V' &&
                std::sscanf(line.c_str(), "%15s %15s %15s %lf", name, plus, minus, &level) == 4) {
                char text[160];
                std::snprintf(text, sizeof text, "%s %s %s pulse(0 %.12g 1n 1n 1n 1 2)", name,
                              plus, minus, level);
                line = text;
            }
            out += line + "\n";
        }
        return out;
    };
    for (const auto& d : decks)
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (extended ? ", extended" : ", double"));
            const std::vector<Plot> op =
                Run(d.deck + ".options numdgt=15 plotwinsize=0\n.op\n.end\n", extended);
            ASSERT_EQ(op.size(), 1u);
            for (const auto& [node, level] : d.levels)
                EXPECT_NEAR(op[0].points[0][randomlines::ColumnOf(op[0], node)], level,
                            1e-6 * d.drive)
                    << node;
            const std::vector<Plot> tran = Run(
                stepped(d.deck) + ".options numdgt=15 plotwinsize=0\n.tran 1n 10u\n.end\n",
                extended);
            ASSERT_EQ(tran.size(), 1u);
            ASSERT_FALSE(tran[0].points.empty());
            for (const auto& [node, level] : d.levels) {
                const size_t column = randomlines::ColumnOf(tran[0], node);
                double peak = 0.0;
                for (const auto& point : tran[0].points)
                    peak = std::max(peak, std::fabs(point[column]));
                EXPECT_LE(peak, 2.5 * d.drive) << node;
                EXPECT_NEAR(tran[0].points.back()[column], level, 1e-6 * d.drive) << node;
            }
        }
}


// A pair (or one conductor) of the bad-input table as the line it is: conductor 1 driven at
// `drive` through `near`, the others through it from ground, every far end on `far`.
randomlines::Line TableLine(int n, std::vector<double> R, std::vector<double> G, double length,
                            double drive, double near, double far) {
    randomlines::Line k{};
    k.n = n;
    k.R = std::move(R);
    k.G = G.empty() ? std::vector<double>(size_t(n * n), 0.0) : std::move(G);
    k.length = length;
    k.pulse = drive;
    k.level = 0.0;
    k.near.assign(size_t(n), near);
    k.far.assign(size_t(n), far);
    return k;
}

std::string FixtureText(const std::string& name) {
    std::ifstream in(fs::path(testpaths::Fixtures()) / "cplinput" / name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

TEST_F(TwinTest, BadCoupledLineInputIsRefusedNamingTheLineOrRunsAsTheLineItIs) {
    // Lengths, matrix sizes (a full matrix, symmetric or not, is not the upper triangle),
    // definiteness, values that are not finite numbers and node counts, on the card and on the
    // model: each is refused in both builds with a message that names the line (and the model
    // where the model's value is wrong) and the value, or the line runs as the line it is, its
    // operating point the exact DC two-port of its R, G and length within 1e-6 of the drive.
    // A model length of -0.5, 0 or nan once ran as a 1 m line and the card's nan or inf as the
    // model's length; a mutual resistance of -2 or 0 was raised to 1e-4 (9.0e-4 of the drive
    // off); a capacitance of 1e10 F/m moved the operating point by 12 %.
    const std::string head = "* bad input\nV1 s1 0 1\nRs1 s1 n1 50\nRf1 f1 0 1e3\nV2 s2 0 0\n"
                             "Rs2 s2 n2 50\nRf2 f2 0 1e3\n";
    const std::string card = "P1 n1 n2 0 f1 f2 0 lm";
    struct Model {
        std::string r = "10 1 10", l = "4e-7 1e-7 4e-7", c = "1e-10 -2e-11 1e-10", g = "",
                    length = "0.5";
    };
    auto deck = [&](const std::string& line, const Model& m) {
        std::string text = head + line + "\n.model lm cpl";
        for (const auto& [key, value] : {std::pair{" r=", m.r}, {" l=", m.l}, {" c=", m.c},
                                         {" g=", m.g}, {" length=", m.length}})
            if (!value.empty()) text += key + value;
        return text + "\n.op\n.end\n";
    };
    auto with = [](std::string Model::*field, const std::string& value) {
        Model m;
        m.*field = value;
        return m;
    };
    const std::string length = "CPL: P1: the length of a coupled line must be positive and "
                               "finite; ";
    const std::string cNotDefinite = "CPL: P1: The capacitance matrix of the multiconductor "
                                     "system is not positive definite. ";
    const std::string lNotDefinite = "CPL: P1: A mode frequency is not positive. ";
    std::string seventeen = "P1";
    for (const char* end : {" a", " b"}) {
        for (int k = 0; k < 17; k++) seventeen += end + std::to_string(k);
        seventeen += " 0";
    }
    seventeen += " lm";
    const struct {
        const char* what;
        std::string deck, message;
    } refused[] = {
        {"model length -0.5", FixtureText("cpl-bad-length-negative-runs-as-1m.cir"),
         length + "model \"lm\" gives -0.5"},
        {"model length 0", FixtureText("cpl-bad-length-zero-runs-as-1m.cir"),
         length + "model \"lm\" gives 0"},
        {"model length nan", FixtureText("cpl-bad-length-nan-runs-as-1m.cir"),
         "CPL: P1: the length \"nan\" of model \"lm\" is not a finite number"},
        {"model length inf", deck(card, with(&Model::length, "inf")),
         "CPL: P1: the length \"inf\" of model \"lm\" is not a finite number"},
        {"model length 1e400", deck(card, with(&Model::length, "1e400")),
         "CPL: P1: the length \"1e400\" of model \"lm\" is not a finite number"},
        {"card length 0", deck(card + " length=0", {}), length + "the card gives 0"},
        {"card length -1", deck(card + " length=-1", {}), length + "the card gives -1"},
        {"card length nan", deck(card + " length=nan", {}),
         "CPL: P1: the length \"nan\" on the card is not a finite number"},
        {"card length inf", deck(card + " length=inf", {}),
         "CPL: P1: the length \"inf\" on the card is not a finite number"},
        {"card length 1e400", deck(card + " length=1e400", {}),
         "CPL: P1: the length \"1e400\" on the card is not a finite number"},
        {"card length of no value", deck(card + " length=", {}),
         "CPL: P1: the card's \"length\" has no value"},
        {"r a full matrix", deck(card, with(&Model::r, "10 1 1 10")),
         "CPL: P1: the \"r\" matrix of model \"lm\" has 4 values; 2 conductors need 3"},
        {"r not symmetric", deck(card, with(&Model::r, "10 1 2 10")),
         "CPL: P1: the \"r\" matrix of model \"lm\" has 4 values; 2 conductors need 3"},
        {"l too short", deck(card, with(&Model::l, "4e-7 1e-7")),
         "CPL: P1: the \"l\" matrix of model \"lm\" has 2 values; 2 conductors need 3"},
        {"c of one conductor", deck(card, with(&Model::c, "1e-10")),
         "CPL: P1: the \"c\" matrix of model \"lm\" has 1 values; 2 conductors need 3"},
        {"g too long", deck(card, with(&Model::g, "0 0 0 0")),
         "CPL: P1: the \"g\" matrix of model \"lm\" has 4 values; 2 conductors need 3"},
        {"r missing", deck(card, with(&Model::r, "")),
         "CPL: P1: Missing resistance per length of coupled transmission line model \"lm\""},
        {"r negative eigenvalue", deck(card, with(&Model::r, "1 5 1")),
         "CPL: P1: the resistance matrix of model \"lm\" has a negative eigenvalue (-4)"},
        {"r negative own", deck(card, with(&Model::r, "-10 0 10")),
         "CPL: P1: the resistance matrix of model \"lm\" has a negative eigenvalue (-10)"},
        {"g negative eigenvalue", deck(card, with(&Model::g, "1e-3 2e-3 1e-3")),
         "CPL: P1: the conductance matrix of model \"lm\" has a negative eigenvalue (-0.001)"},
        {"l not positive definite", FixtureText("cpl-l-not-positive-definite-names-no-line.cir"),
         lNotDefinite + "The \"l\" matrix of model \"lm\" has the eigenvalue -1e-07."},
        {"l missing", deck(card, with(&Model::l, "")),
         lNotDefinite + "Model \"lm\" gives no \"l\" matrix (the inductance per length)."},
        {"l zero", deck(card, with(&Model::l, "0 0 0")),
         lNotDefinite + "The \"l\" matrix of model \"lm\" has the eigenvalue 0."},
        {"c not positive definite", FixtureText("cpl-c-not-positive-definite-names-no-line.cir"),
         cNotDefinite + "The \"c\" matrix of model \"lm\" has the eigenvalue -1e-10."},
        {"c missing", deck(card, with(&Model::c, "")),
         cNotDefinite + "Model \"lm\" gives no \"c\" matrix (the capacitance per length)."},
        {"c zero", deck(card, with(&Model::c, "0 0 0")),
         cNotDefinite + "The \"c\" matrix of model \"lm\" has the eigenvalue 0."},
        {"r nan", deck(card, with(&Model::r, "10 nan 10")),
         "CPL: P1: the \"r\" matrix of model \"lm\" holds \"nan\" (value 2), which is not a "
         "finite number"},
        {"r nan after its values", deck(card, with(&Model::r, "10 1 10 nan")),
         "CPL: P1: the \"r\" matrix of model \"lm\" holds \"nan\" (value 4)"},
        {"l inf", deck(card, with(&Model::l, "4e-7 inf 4e-7")),
         "CPL: P1: the \"l\" matrix of model \"lm\" holds \"inf\" (value 2)"},
        {"c 1e400", deck(card, with(&Model::c, "1e-10 -2e-11 1e400")),
         "CPL: P1: the \"c\" matrix of model \"lm\" holds \"1e400\" (value 3)"},
        {"g nan", deck(card, with(&Model::g, "0 0 nan")),
         "CPL: P1: the \"g\" matrix of model \"lm\" holds \"nan\" (value 3)"},
        {"5 nodes", FixtureText("cpl-odd-node-count-misleading-message.cir"),
         "CPL: P1: the card gives 5 nodes before model \"lm\"; a line of n conductors has "
         "2 n + 2"},
        {"3 nodes", deck("P1 n1 0 f1 lm", {}),
         "CPL: P1: the card gives 3 nodes before model \"lm\""},
        {"7 nodes", deck("P1 n1 n2 0 f1 f2 0 0 lm", {}),
         "CPL: P1: the card gives 7 nodes before model \"lm\""},
        {"4 nodes, no model", deck("P1 n1 0 f1 0", {}),
         "Missing model name in CPL statement: \"p1 n1 0 f1 0\""},
        {"17 conductors", deck(seventeen, {}),
         "CPL: P1: Number of KSPICE cpl lines exceeded 16 (the card gives 17 conductors)"},
        {"2 nodes", deck("P1 n1 lm", {}),
         "Syntax error in coupled transmission line statement: \"p1 n1 lm\""},
        {"one conductor's nodes for a pair's model", deck("P1 n1 0 f1 0 lm", {}),
         "CPL: P1: the \"r\" matrix of model \"lm\" has 3 values; 1 conductor needs 1"},
    };
    for (const auto& row : refused)
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (extended ? ", extended" : ", double") + "\n" +
                         row.deck);
            Run(row.deck, extended, false);
            EXPECT_NE(status[extended], 0);
            EXPECT_NE(message[extended].find(row.message), std::string::npos)
                << message[extended] << "\n" << log[extended];
        }

    const std::string huge = FixtureText("cpl-op-depends-on-huge-capacitance.cir");
    const randomlines::Line hugeLine = TableLine(1, {1.993460385}, {1.382970573e-05},
                                                 0.03683566573, 3.3, 20.07074803, 3695.095105);
    auto pair = [](std::vector<double> R, std::vector<double> G = {}) {
        return TableLine(2, std::move(R), std::move(G), 0.5, 1.0, 50.0, 1e3);
    };
    Model singular;
    singular.r = "10 -10 10";
    singular.g = "1e-3 0 2e-3";
    const struct {
        const char* what;
        std::string deck;
        randomlines::Line line;
    } runs[] = {
        {"r negative mutual", FixtureText("cpl-valid-negative-mutual-r-raised.cir"),
         pair({10, -2, -2, 10})},
        {"r zero mutual", deck(card, with(&Model::r, "10 0 10")), pair({10, 0, 0, 10})},
        {"r zero own", deck(card, with(&Model::r, "0 0 10")), pair({0, 0, 0, 10})},
        {"r singular", deck(card, with(&Model::r, "10 -10 10")), pair({10, -10, -10, 10})},
        {"r singular, g", deck(card, singular), pair({10, -10, -10, 10}, {1e-3, 0, 0, 2e-3})},
        {"c 1e10", huge, hugeLine},
        {"c 1e20", std::regex_replace(huge, std::regex("C=1e10"), "C=1e20"), hugeLine},
        {"c 1e-3", std::regex_replace(huge, std::regex("C=1e10"), "C=1e-3"), hugeLine},
    };
    for (const auto& row : runs) {
        const std::vector<double> exact = randomlines::ExactDc(row.line);
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (extended ? ", extended" : ", double") + "\n" +
                         row.deck);
            const std::vector<Plot> op = Run(row.deck, extended);
            ASSERT_EQ(op.size(), 1u);
            for (int i = 0; i < 2 * row.line.n; i++) {
                const std::string node = std::string(i < row.line.n ? "V(n" : "V(f") +
                                         std::to_string(i % row.line.n + 1) + ")";
                EXPECT_NEAR(op[0].points[0][randomlines::ColumnOf(op[0], node)],
                            exact[size_t(i)], 1e-6 * row.line.pulse)
                    << node;
            }
        }
    }
}


TEST_F(TwinTest, RandomLinesOfAnyMutualResistanceAndCapacitanceHoldTheirExactDc) {
    // Forty lines of the random table's shapes (another seed) whose mutual resistances are a
    // third each zero, negative and positive (R = D^1/2 (I + E) D^1/2 with |E_ij| below
    // 0.9 / (n - 1): positive definite), and whose capacitance is scaled by 1e4 to 1e12 in
    // a quarter of them: the operating point is the exact DC two-port of R, G and the length
    // within 1e-6 of the drive in both builds, whatever C is (or, where C is scaled, the
    // line is refused naming it: its sections cannot follow it; 2 to 10 of the 80 runs over
    // thirteen seeds). Mutual terms raised to 1e-4 once moved it by up to 4.9e-5 of the drive.
    // (The bad-input table's decks of 1e10 and 1e20 F/m are the ones whose operating point a
    // reference of L and C moved, by 12 % and more.) Measured within 3.5e-9 over thirteen seeds.
    using namespace randomlines;
    Draw draw{20270102};
    double worst = 0.0;
    int held = 0, refused = 0;
    for (int index = 0; index < 40; index++) {
        Line k = MakeLine(draw, index);
        const int n = k.n;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                const double kind = draw.Unit(), e = 0.9 / (n - 1) * draw.Unit();
                const double r = kind < 1.0 / 3.0 ? 0.0 : (kind < 2.0 / 3.0 ? -e : e) *
                                 std::sqrt(k.R[size_t(i * n + i)] * k.R[size_t(j * n + j)]);
                k.R[size_t(i * n + j)] = k.R[size_t(j * n + i)] = r;
            }
        const double scale = index % 4 == 1 ? std::pow(10.0, 4.0 + 8.0 * draw.Unit()) : 1.0;
        for (double& c : k.C) c *= scale;
        const std::vector<double> exact = ExactDc(k);
        const double drive = std::max(k.pulse + (n == 1 ? k.level : 0.0), k.level);
        for (bool extended : {false, true}) {
            SCOPED_TRACE("line " + std::to_string(index) + (extended ? ", extended" : ", double") +
                         "\n" + Deck(k, true, 1e-9));
            const std::vector<Plot> op = Run(Deck(k, true, 1e-9), extended, scale == 1.0);
            if (status[extended] != 0) {
                // The line's sections cannot follow what so large a C makes of it: refused,
                // naming it.
                EXPECT_NE(message[extended].find("CPL: P1: the line cannot be represented"),
                          std::string::npos)
                    << message[extended];
                refused++;
                continue;
            }
            ASSERT_EQ(op.size(), 1u);
            held++;
            for (int i = 0; i < 2 * n; i++) {
                const std::string node =
                    std::string(i < n ? "V(n" : "V(f") + std::to_string(i % n + 1) + ")";
                const double v = op[0].points[0][ColumnOf(op[0], node)];
                worst = std::max(worst, std::fabs(v - exact[size_t(i)]) / drive);
                EXPECT_NEAR(v, exact[size_t(i)], 1e-6 * drive) << node;
            }
        }
    }
    RecordProperty("worst op", testing::PrintToString(worst));
    std::printf("worst op %.3g; %d runs held, %d refused\n", worst, held, refused);
}

TEST_F(TwinTest, LinesOfOneModelGiveWhatLinesOfTheirOwnModelsGive) {
    // Lines of one model, conductor count and length share their set-up and their factored
    // steps; a line of that model of another length has its own. Three lines driven apart,
    // over steps both within and beyond the sections' delays (thirteen step lengths, more
    // than the cache keeps), give in both builds the same values at the same points as the
    // same lines each of a model of its own.
    const char* deck =
        "* lines of %s\nV1 s1 0 pulse(0 1 0.3n 0.1n 0.1n 2n 1)\n"
        "V2 s2 0 pwl(0 0 1n 0 1.3n -0.7 4n 0.4 6n 0.4)\nV3 s3 0 pulse(0 -1 2n 0.3n 0.3n 1n 1)\n"
        "R1 s1 a1 50\nR2 s2 c1 30\nR3 s3 e1 60\nRa2 a2 0 50\nRb1 b1 0 75\nRb2 b2 0 1k\n"
        "Rc2 c2 0 50\nRd1 d1 0 75\nRd2 d2 0 20\nRe2 e2 0 40\nRf1 f1 0 90\nRf2 f2 0 300\n"
        "P1 a1 a2 0 b1 b2 0 lm\nP2 c1 c2 0 d1 d2 0 %s\nP3 e1 e2 0 f1 f2 0 %s length=0.45\n"
        ".model lm cpl r=3 0.5 3 l=400n 60n 400n c=100p -10p 100p g=1m 0 1m length=0.6\n"
        ".model ln cpl r=3 0.5 3 l=400n 60n 400n c=100p -10p 100p g=1m 0 1m length=0.6\n"
        ".model lo cpl r=3 0.5 3 l=400n 60n 400n c=100p -10p 100p g=1m 0 1m length=0.6\n"
        ".options plotwinsize=0\n.tran 20p 150n 0 2n\n.end\n";
    char shared[1400], own[1400];
    std::snprintf(shared, sizeof shared, deck, "one model", "lm", "lm");
    std::snprintf(own, sizeof own, deck, "their own models", "ln", "lo");
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const std::vector<Plot> a = Run(shared, extended), b = Run(own, extended);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(a[0].variables, b[0].variables);
        ASSERT_EQ(a[0].points.size(), b[0].points.size());
        EXPECT_GT(a[0].points.size(), 1000u);
        for (size_t k = 0; k < a[0].points.size(); k++)
            ASSERT_EQ(a[0].points[k], b[0].points[k]) << "point " << k;
    }
}

}  // namespace
}  // namespace twintest
