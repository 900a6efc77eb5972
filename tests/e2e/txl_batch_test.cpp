// The single lossy line (Y) and the coupled lines (P) run in batch mode: the lossless case
// against the lossless line T, a lossy line against a fine lumped ladder, the even and odd
// modes of two coupled conductors, and the messages of bad cards and models.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e {
namespace {

// y at time t, linear between the raw file's points.
constexpr auto At = peer::Interpolate;

// The largest difference of two columns over [0, stop] on a grid of `step`; *where gets its
// time.
double WorstDifference(RawFile& raw, const std::string& a, const std::string& b, double stop,
                       double step, double* where) {
    const auto time = raw.Scale();
    EXPECT_TRUE(time) << raw.Error();
    if (!time) return 1e9;
    const auto ya = Column(raw, a), yb = Column(raw, b);
    double worst = 0.0;
    for (double t = 0.0; t <= stop; t += step) {
        const double d = std::fabs(At(*time, ya, t) - At(*time, yb, t));
        if (d > worst) worst = d, *where = t;
    }
    return worst;
}

// The largest difference of two columns over [0, stop] on a grid of `step`, where the
// reference b stays within `flat` volts over 50 ps on either side (away from its edges).
double WorstFlatDifference(RawFile& raw, const std::string& a, const std::string& b,
                           double stop, double step, double flat, double* where) {
    const auto time = raw.Scale();
    EXPECT_TRUE(time) << raw.Error();
    if (!time) return 1e9;
    const auto ya = Column(raw, a), yb = Column(raw, b);
    double worst = 0.0;
    for (double t = step; t + step <= stop; t += step) {
        const double here = At(*time, yb, t);
        bool edge = false;
        for (int k = -5; k <= 5 && !edge; k++)
            edge = std::fabs(At(*time, yb, t + k * 10e-12) - here) > flat;
        if (edge) continue;
        const double d = std::fabs(At(*time, ya, t) - At(*time, yb, t));
        if (d > worst) worst = d, *where = t;
    }
    return worst;
}

// The first time after `from` at which the column crosses `level` upward.
double Crossing(RawFile& raw, const std::string& name, double level, double from) {
    const auto time = raw.Scale();
    const auto y = Column(raw, name);
    if (!time) return -1.0;
    for (size_t k = 1; k < y.size(); k++)
        if ((*time)[k] > from && y[k - 1] < level && y[k] >= level)
            return (*time)[k - 1] +
                   (level - y[k - 1]) / (y[k] - y[k - 1]) * ((*time)[k] - (*time)[k - 1]);
    return -1.0;
}

TEST(SingleLossyLine, LosslessCaseEqualsTheLosslessLine) {
    // r / l below 5e5 and no g: the line is an exact delay of sqrt(l c) len = 1 ns with
    // z0 = sqrt(l / c) = 50; both lines sit between the same source and a mismatched load.
    // The single line interpolates its history linearly, the lossless line quadratically;
    // across the corners of the 100 ps edges at 10 ps steps that is worth up to a few mV
    // (measured 1.1 mV at the input); the tolerance is 5 mV of the 1 V step.
    DeckRun run("ylossless",
                "lossless single line against T\n"
                "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 10n)\n"
                "R1 src in 50\n"
                "Y1 in 0 out 0 ymod length=0.2\n"
                "R2 out 0 100\n"
                "R3 src in2 50\n"
                "T1 in2 0 out2 0 z0=50 td=1n\n"
                "R4 out2 0 100\n"
                ".model ymod txl r=0.1 l=250n c=100p g=0\n"
                ".options plotwinsize=0\n.tran 10p 8n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    double at = 0.0;
    const double dOut = WorstDifference(run.raw, "V(out)", "V(out2)", 8e-9, 5e-12, &at);
    RecordProperty("worst out", std::to_string(dOut));
    EXPECT_LE(dOut, 5e-3) << "at " << at;
    const double dIn = WorstDifference(run.raw, "V(in)", "V(in2)", 8e-9, 5e-12, &at);
    RecordProperty("worst in", std::to_string(dIn));
    EXPECT_LE(dIn, 5e-3) << "at " << at;
}

// A lumped ladder of n sections of the coupled line R, L, C per length (m conductors, full
// m-by-m matrices row by row, R diagonal) over len from the nodes `in` to `out`: per section
// and conductor an inductor with the section's resistance as its series resistance (given,
// so that inductors keep no series resistance of their own), K couplings between the
// section's inductors, and the Maxwell capacitance as capacitors to ground (the row sums)
// and between conductors (the off-diagonal entries turned), halved at both ends. Without
// `damped` the transient's damping of inductors (a conductance of 1 ps / L across each) is
// switched off: across the sections of a ladder it is a loss of the line itself, about
// w^2 L 1 ps per length (9 ohm/m at 5 GHz on a line of 9 nH/m), the same at every number of
// sections, which rounded the corners of the waves on a weakly terminated line by up to
// 46 mV of 5 V after three reflections (undamped ladders of 200 and 400 sections at 1.25 ps
// steps stay within 4.5 and 1.5 mV of the exact lossless line there). Long after the edges
// the damping changes nothing but the ladder's own ringing of its sections, which it takes
// away: tails are compared against damped ladders (in a bus tail an undamped ladder of 100
// sections is 32 uV off one of 200, damped ones 1e-12 V).
std::string CoupledLadder(const std::string& name, const std::vector<std::string>& in,
                          const std::vector<std::string>& out, int n, const std::vector<double>& R,
                          const std::vector<double>& L, const std::vector<double>& C,
                          double len, bool damped = true, const std::vector<double>& G = {}) {
    const size_t m = in.size();
    auto node = [&](size_t i, int k) {
        if (k == 0) return in[i];
        return k == n ? out[i] : name + std::to_string(i) + "n" + std::to_string(k);
    };
    std::string text = damped ? "" : ".options dampinductors=0\n";
    char line[300];
    for (int k = 0; k < n; k++) {
        for (size_t i = 0; i < m; i++) {
            std::snprintf(line, sizeof line, "L%s%zu_%d %s %s %.12g rser=%.12g\n", name.c_str(), i,
                          k, node(i, k).c_str(), node(i, k + 1).c_str(), L[i * m + i] * len / n,
                          R[i * m + i] * len / n);
            text += line;
        }
        for (size_t i = 0; i < m; i++)
            for (size_t j = i + 1; j < m; j++) {
                if (L[i * m + j] == 0.0) continue;
                std::snprintf(line, sizeof line, "K%s%zu%zu_%d L%s%zu_%d L%s%zu_%d %.12g\n",
                              name.c_str(), i, j, k, name.c_str(), i, k, name.c_str(), j, k,
                              L[i * m + j] / std::sqrt(L[i * m + i] * L[j * m + j]));
                text += line;
            }
    }
    for (int k = 0; k <= n; k++) {
        const double share = (k == 0 || k == n ? 0.5 : 1.0) * len / n;
        for (size_t i = 0; i < m; i++) {
            double ground = 0.0;
            for (size_t j = 0; j < m; j++) ground += C[i * m + j];
            std::snprintf(line, sizeof line, "C%s%zu_%d %s 0 %.12g\n", name.c_str(), i, k,
                          node(i, k).c_str(), ground * share);
            text += line;
            for (size_t j = i + 1; j < m; j++) {
                if (C[i * m + j] == 0.0) continue;
                std::snprintf(line, sizeof line, "C%s%zu%zu_%d %s %s %.12g\n", name.c_str(), i, j,
                              k, node(i, k).c_str(), node(j, k).c_str(), -C[i * m + j] * share);
                text += line;
            }
            if (G.empty()) continue;
            // The shunt conductances as resistors: to ground the row's sum, between conductors
            // the negated mutual entries.
            double leak = 0.0;
            for (size_t j = 0; j < m; j++) leak += G[i * m + j];
            if (leak != 0.0) {
                std::snprintf(line, sizeof line, "RG%s%zu_%d %s 0 %.12g\n", name.c_str(), i, k,
                              node(i, k).c_str(), 1.0 / (leak * share));
                text += line;
            }
            for (size_t j = i + 1; j < m; j++) {
                if (G[i * m + j] == 0.0) continue;
                std::snprintf(line, sizeof line, "RG%s%zu%zu_%d %s %s %.12g\n", name.c_str(), i,
                              j, k, node(i, k).c_str(), node(j, k).c_str(),
                              -1.0 / (G[i * m + j] * share));
                text += line;
            }
        }
    }
    return text;
}

// The full n-by-n matrix of a packed upper triangle, row by row.
std::vector<double> Full(const std::vector<double>& v, size_t n) {
    std::vector<double> m(n * n);
    size_t at = 0;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i; j < n; j++) m[i * n + j] = m[j * n + i] = v[at++];
    return m;
}

// The largest difference of the node voltages of two transient runs over [from, to] on a
// 0.1 ns grid; the first difference beyond `tolerance` fails, naming the node and the time.
double WorstBetween(RawFile& a, RawFile& b, const std::vector<std::string>& nodes, double from,
                    double to, double tolerance, const std::string& label) {
    const auto ta = a.Scale(), tb = b.Scale();
    EXPECT_TRUE(ta && tb) << label;
    if (!ta || !tb) return 1e9;
    double worst = 0.0;
    for (const std::string& node : nodes) {
        const std::string v = "V(" + node + ")";
        const auto ya = Column(a, v), yb = Column(b, v);
        EXPECT_FALSE(ya.empty() || yb.empty()) << label << " " << v;
        if (ya.empty() || yb.empty()) return 1e9;
        for (double t = from; t <= to; t += 0.1e-9) {
            const double d = std::fabs(At(*ta, ya, t) - At(*tb, yb, t));
            worst = std::max(worst, d);
            if (d > tolerance) {
                ADD_FAILURE() << label << " " << v << " at " << t << ": " << d << " beyond "
                              << tolerance;
                return worst;
            }
        }
    }
    return worst;
}

// The ladder of a single line r, l, c per length.
std::string Ladder(const std::string& name, const std::string& in, const std::string& out,
                   int n, double r, double l, double c, double len) {
    return CoupledLadder(name, {in}, {out}, n, {r}, {l}, {c}, len);
}

TEST(SingleLossyLine, LossyCaseFollowsAFineLumpedLadder) {
    // r = 50 ohm/m over 0.2 m (10 ohm in series with a 50 ohm line of 1 ns): the wave
    // arrives attenuated by about e^-0.1 and the series resistance leaves a slow tail. The
    // ladder of 1000 sections has its cut-off near 320 GHz, far above the edges of 100 ps.
    const double r = 50.0, l = 250e-9, c = 100e-12, len = 0.2;
    const std::string netlist =
        "lossy single line against a ladder\n"
        "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 10n)\n"
        "R1 src in 50\n"
        "Y1 in 0 out 0 ymod length=0.2\n"
        "R2 out 0 100\n"
        "R3 src in2 50\n" +
        Ladder("x", "in2", "out2", 1000, r, l, c, len) +
        "R4 out2 0 100\n"
        ".model ymod txl r=50 l=250n c=100p g=0\n"
        ".options plotwinsize=0\n.tran 5p 8n 0 5p\n.end\n";
    DeckRun run("ylossy", netlist);
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    // Between the edges the two agree within 0.4 mV (measured); the tolerance is 1 mV of
    // the 0.6 V plateau. On the edges the ladder, integrated by the simulator at 5 ps steps,
    // rises earlier and slower than the line's sharp front (its sections ring a little
    // ahead of the wave), so the edges are compared by their crossing times: the midpoint
    // of the first arrival lies within 10 ps (1 % of the delay) of the ladder's.
    double at = 0.0;
    for (const char* node : {"out", "in"}) {
        const std::string ours = std::string("V(") + node + ")";
        const std::string ladder = std::string("V(") + node + "2)";
        const double d = WorstFlatDifference(run.raw, ours, ladder, 8e-9, 5e-12, 5e-3, &at);
        RecordProperty(std::string("worst flat ") + node, std::to_string(d));
        EXPECT_LE(d, 1e-3) << node << " at " << at;
    }
    const double tOurs = Crossing(run.raw, "V(out)", 0.3, 0.0);
    const double tLadder = Crossing(run.raw, "V(out2)", 0.3, 0.0);
    RecordProperty("arrival ps", std::to_string(tOurs * 1e12));
    RecordProperty("ladder arrival ps", std::to_string(tLadder * 1e12));
    EXPECT_NEAR(1.25e-9, tOurs, 5e-12);
    EXPECT_NEAR(tLadder, tOurs, 10e-12);
}

TEST(SingleLossyLine, AcFollowsTheLineEquation) {
    // V(b) / V(s) of a line between rs and rl against the line's own two-port (its chain
    // matrix cosh, Z0 sinh, sinh / Z0, cosh of gamma len). The stamps are the line's exact
    // functions at s = j w, so every case holds to rounding from 1 Hz up: 1e-9 allows the
    // cancellation of the chain matrix's cosh and sinh where the loss is large (measured
    // 4e-15). The fitted admittance, whose three poles cannot follow its sqrt(s) below the
    // loss corner, left up to 1.03 % there, with the imaginary part's sign wrong at 1 Hz.
    using C = std::complex<double>;
    const struct {
        double r, l, g, c, len, rs, rl;
    } cases[] = {
        {10, 500e-9, 0, 200e-12, 0.1, 10, 50},
        {50, 250e-9, 0, 100e-12, 0.2, 50, 100},
        {50, 250e-9, 1e-3, 100e-12, 0.2, 50, 100},
        {0, 250e-9, 0, 100e-12, 0.2, 50, 100},
        // Below its loss corner, with the load and the card of the fitted admittance's 1 %.
        {10, 250e-9, 0, 100e-12, 1, 50, 100},
    };
    for (const auto& k : cases) {
        char deck[400];
        std::snprintf(deck, sizeof deck,
                      "line ac\nV1 s 0 ac 1\nRs s a %g\nY1 a 0 b 0 ymod\nRl b 0 %g\n"
                      ".model ymod txl r=%g l=%g g=%g c=%g length=%g\n"
                      ".ac dec 5 1 3g\n.end\n",
                      k.rs, k.rl, k.r, k.l, k.g, k.c, k.len);
        DeckRun run("yac", deck);
        ASSERT_EQ(0, run.status) << deck << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        const auto f = ComplexColumn(run.raw, "frequency");
        const auto vb = ComplexColumn(run.raw, "V(b)");
        ASSERT_EQ(f.size(), vb.size());
        ASSERT_GT(f.size(), 30u);
        for (size_t i = 0; i < f.size(); i++) {
            const double w = 2.0 * M_PI * f[i].real();
            const C z(k.r, w * k.l), y(k.g, w * k.c);
            const C z0 = std::sqrt(z / y), gl = std::sqrt(z * y) * k.len;
            // The line loaded by rl seen from its input, and the divider with rs.
            const C a = std::cosh(gl), b = z0 * std::sinh(gl), cc = std::sinh(gl) / z0;
            const C vin = (a * k.rl + b) / (a * k.rl + b + k.rs * (cc * k.rl + a));
            const C expected = vin * k.rl / (a * k.rl + b);
            EXPECT_NEAR(0.0, std::abs(vb[i] - expected) / std::abs(expected), 1e-9)
                << deck << " at " << f[i].real();
        }
    }
}

TEST(CoupledLines, AcFollowsAFineCoupledLadder) {
    // The coupled lines' stamps in AC are the line's exact functions at s = j w (its current
    // waves e^(-x sqrt(Y Z)) and characteristic admittance sqrt(Y Z) Z^-1). Against the same
    // lines built as ladders of 100 and 200 sections (inductors with K couplings, capacitors
    // to ground and between conductors), extrapolated to an endless ladder from the two (the
    // ladder's error falls with the square of the sections), from 1 Hz to 1 GHz every end
    // holds within 2e-4 of its own size and 1e-9 of the 1 V source (measured: the crosstalk
    // below 1 MHz to 1e-6 of itself, the extrapolation's residue at 1 GHz some 1e-5 of the
    // source). The fitted terms of the transient left the crosstalk below 1 MHz wrong by
    // orders of magnitude (5.0e-4 for 2.35e-7 at 1 kHz), and the floor that raised a zero
    // mutual resistance to 1e-4 gave crosstalk of 5e-8 at DC.
    struct Case {
        const char* label;
        int n;
        std::vector<double> r, l, c;  // upper triangles
        const char* terminations;
        double length = 0.2;
    };
    const Case cases[] = {
        {"pair", 2, {2, 0, 2}, {300e-9, 60e-9, 300e-9}, {100e-12, -10e-12, 100e-12},
         "R1 src a1 50\nR2 a2 0 50\nR3 b1 0 50\nR4 b2 0 50\n"},
        // Even and odd modes of one speed in the lossless line: the loss alone sets them
        // apart, at every length.
        {"equal speeds", 2, {1, 0, 1}, {500e-9, 50e-9, 500e-9}, {100e-12, -10e-12, 100e-12},
         "R1 src a1 50\nR2 a2 0 50\nR3 b1 0 50\nR4 b2 0 50\n"},
        {"equal speeds, short", 2, {1, 0, 1}, {500e-9, 50e-9, 500e-9}, {100e-12, -10e-12, 100e-12},
         "R1 src a1 50\nR2 a2 0 50\nR3 b1 0 50\nR4 b2 0 50\n", 0.1},
        // Lossless: the floor of 1e-4 per length serves each conductor alone.
        {"lossless", 2, {0, 0, 0}, {500e-9, 50e-9, 500e-9}, {100e-12, -10e-12, 100e-12},
         "R1 src a1 50\nR2 a2 0 50\nR3 b1 0 50\nR4 b2 0 50\n", 0.1},
        {"bus", 4, {2, 0, 0, 0, 2, 0, 0, 2, 0, 2},
         {300e-9, 60e-9, 10e-9, 0, 300e-9, 60e-9, 10e-9, 300e-9, 60e-9, 300e-9},
         {100e-12, -10e-12, -1e-12, 0, 100e-12, -10e-12, -1e-12, 100e-12, -10e-12, 100e-12},
         "R1 src a1 50\nR2 a2 0 50\nR3 a3 0 50\nR4 a4 0 50\n"
         "R5 b1 0 1k\nR6 b2 0 1k\nR7 b3 0 1k\nR8 b4 0 1k\n"},
    };
    for (const Case& k : cases) {
        const size_t n = size_t(k.n);
        std::vector<std::string> in, out, nodes;
        for (size_t i = 0; i < n; i++) {
            in.push_back("a" + std::to_string(i + 1));
            out.push_back("b" + std::to_string(i + 1));
        }
        nodes = in;
        nodes.insert(nodes.end(), out.begin(), out.end());
        auto full = [&](const std::vector<double>& v) { return Full(v, n); };
        auto list = [](const std::vector<double>& v) {
            std::string s;
            for (double x : v) s += " " + testing::PrintToString(x);
            return s;
        };
        const std::string head = std::string("coupled ac\nV1 src 0 ac 1\n") + k.terminations;
        const std::string tail = ".ac dec 5 1 1g\n.end\n";
        std::string card = "P1";
        for (const auto& s : in) card += " " + s;
        card += " 0";
        for (const auto& s : out) card += " " + s;
        card += " 0 pm\n.model pm cpl r=" + list(k.r) + " l=" + list(k.l) + " c=" + list(k.c) +
                " length=" + testing::PrintToString(k.length) + "\n";
        DeckRun line("pac", head + card + tail);
        ASSERT_EQ(0, line.status) << k.label << line.log;
        DeckRun coarse("l100", head + CoupledLadder("x", in, out, 100, full(k.r), full(k.l),
                                                    full(k.c), k.length) + tail);
        DeckRun fine("l200", head + CoupledLadder("x", in, out, 200, full(k.r), full(k.l),
                                                  full(k.c), k.length) + tail);
        ASSERT_EQ(0, coarse.status) << coarse.log;
        ASSERT_EQ(0, fine.status) << fine.log;
        double worst = 0.0;
        for (const std::string& node : nodes) {
            const std::string v = "V(" + node + ")";
            const auto p = ComplexColumn(line.raw, v), a = ComplexColumn(coarse.raw, v),
                       b = ComplexColumn(fine.raw, v);
            ASSERT_EQ(p.size(), b.size());
            ASSERT_EQ(a.size(), b.size());
            ASSERT_GT(p.size(), 6u);
            for (size_t i = 0; i < p.size(); i++) {
                const std::complex<double> endless = b[i] + (b[i] - a[i]) / 3.0;
                const double d = std::abs(p[i] - endless);
                const double allowed = 2e-4 * std::abs(endless) + 1e-9;
                worst = std::max(worst, d / allowed);
                EXPECT_LE(d, allowed) << k.label << " " << v << " at point " << i;
            }
        }
        RecordProperty(std::string("worst share ") + k.label, testing::PrintToString(worst));
    }
}

TEST(SingleLossyLine, DcCurrentThroughTheLineStartsSteady) {
    // A DC source through the line into a load: the operating point's current flows from
    // the start, so the transient stays flat at the DC divider (the line's 10 ohm in series
    // with the 50 ohm load: 5 V * 50 / 60).
    DeckRun run("ydc",
                "dc through the line\nV1 in 0 5\nY1 in 0 out 0 ymod length=0.2\nR2 out 0 50\n"
                ".model ymod txl r=50 l=250n c=100p g=0\n"
                ".options plotwinsize=0\n.tran 10p 5n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto out = Column(run.raw, "V(out)");
    ASSERT_FALSE(out.empty());
    for (double v : out) EXPECT_NEAR(5.0 * 50.0 / 60.0, v, 1e-6);
    // The same for a coupled pair carrying DC on one conductor.
    DeckRun pair("pdc",
                 "dc through the pair\nV1 in 0 5\n"
                 "P1 in a 0 out b 0 pmod length=0.2\nR2 out 0 50\nR3 a 0 50\nR4 b 0 50\n"
                 ".model pmod cpl r=50 0 50 l=300n 60n 300n c=100p -10p 100p\n"
                 ".options plotwinsize=0\n.tran 10p 5n\n.end\n");
    ASSERT_EQ(0, pair.status) << pair.log;
    ASSERT_TRUE(pair.opened) << pair.raw.Error();
    const auto pout = Column(pair.raw, "V(out)");
    ASSERT_FALSE(pout.empty());
    for (double v : pout) EXPECT_NEAR(pout.front(), v, 1e-5);
}

TEST(CoupledLines, TwoConductorsShowTheEvenAndOddModeDelays) {
    // A symmetric pair, conductor 1 driven through 50 ohm, all ends terminated in 50 ohm.
    // The odd mode (L11 - L12, C11 - C12) arrives after 1.028 ns, the even mode (L11 + L12,
    // C11 + C12) after 1.138 ns: the far end of the driven conductor rises in two halves
    // and its neighbour carries the far-end crosstalk (the difference of the two) between
    // the arrivals only.
    DeckRun run("pcoupled",
                "two coupled lines\n"
                "V1 src 0 pulse(0 1 0.2n 20p 20p 5n 10n)\n"
                "R1 src in1 50\nR2 in2 0 50\n"
                "P1 in1 in2 0 out1 out2 0 pmod length=0.2\n"
                "R3 out1 0 50\nR4 out2 0 50\n"
                ".model pmod cpl r=0.1 0 0.1 l=300n 60n 300n c=100p -10p 100p\n"
                ".options plotwinsize=0\n.tran 5p 3n 0 5p\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const double odd = std::sqrt(240e-9 * 110e-12) * 0.2, even = std::sqrt(360e-9 * 90e-12) * 0.2;
    const double t1 = Crossing(run.raw, "V(out1)", 0.125, 0.0);
    const double t2 = Crossing(run.raw, "V(out1)", 0.375, 0.0);
    RecordProperty("odd arrival ps", std::to_string(t1 * 1e12));
    RecordProperty("even arrival ps", std::to_string(t2 * 1e12));
    // Each half crosses its own midpoint 10 ps (half the edge) after the edge starts.
    EXPECT_NEAR(0.2e-9 + odd + 10e-12, t1, 3e-12);
    EXPECT_NEAR(0.2e-9 + even + 10e-12, t2, 3e-12);
    const auto time = *run.raw.Scale();
    const auto out1 = Column(run.raw, "V(out1)"), out2 = Column(run.raw, "V(out2)");
    const double between = 0.2e-9 + (odd + even) / 2.0 + 10e-12;
    EXPECT_NEAR(0.25, At(time, out1, between), 0.01);
    EXPECT_NEAR(-0.25, At(time, out2, between), 0.01);
    EXPECT_NEAR(0.0, At(time, out2, 0.2e-9 + even + 100e-12), 0.01);
    EXPECT_NEAR(0.0, At(time, out2, 0.2e-9 + odd - 50e-12), 1e-6);
}

TEST(LineCards, SixteenConductorsAreAcceptedAndSeventeenRefused) {
    // Each conductor coupled to its neighbours.
    auto deck = [](int n) {
        std::string card = "P1", model = ".model pm cpl length=0.1";
        for (int k = 0; k < n; k++) card += " a" + std::to_string(k);
        card += " 0";
        for (int k = 0; k < n; k++) card += " b" + std::to_string(k);
        card += " 0 pm\n";
        std::string load;
        for (int k = 0; k < n; k++)
            load += "R" + std::to_string(k) + " b" + std::to_string(k) + " 0 50\n" + "Rs" +
                    std::to_string(k) + " in a" + std::to_string(k) + " 50\n";
        for (const char* key : {" r=", " l=", " c="}) {
            model += key;
            for (int i = 0; i < n; i++)
                for (int j = i; j < n; j++)
                    model += j > i + 1 ? " 0"
                             : key[1] == 'r' ? (i == j ? " 1" : " 0.2")
                             : key[1] == 'l' ? (i == j ? " 300n" : " 60n")
                                             : (i == j ? " 100p" : " -10p");
        }
        return "wide bus\nV1 in 0 pulse(0 1 0 50p 50p 1n 2n)\n" + card + load + model +
               "\n.tran 10p 1n\n.end\n";
    };
    DeckRun sixteen("p16", deck(16));
    EXPECT_EQ(0, sixteen.status) << sixteen.log;
    DeckRun seventeen("p17", deck(17));
    EXPECT_NE(0, seventeen.status);
    EXPECT_NE(std::string::npos, seventeen.log.find("Number of KSPICE cpl lines exceeded 16"))
        << seventeen.log;
}

TEST(LineCards, BadLineCardsStopTheRunWithTheirMessages) {
    const struct {
        const char* deck;
        const char* message;
    } cases[] = {
        {"P1 pm\n.model pm cpl r=1 l=1u c=1p\n.tran 1p 1n\n",
         "Syntax error in coupled transmission line statement: \"p1 pm\""},
        {"P1 in 0 out 0\n.tran 1p 1n\n", "Missing model name in CPL statement: \"p1 in 0 out 0\""},
        {"P1 in 0 out 0 pm length=1\n.model pm cpl l=1u c=1p\n.tran 1p 1n\n",
         "Missing resistance per length of coupled transmission line model \"pm\""},
        {"P1 in 0 out 0 pm length=0\n.model pm cpl r=1 l=1u c=1p\n.tran 1p 1n\n",
         "CPL: P1: the length of a coupled line must be positive and finite; the card gives 0"},
        // Bad input on the model and the card names the line, the model and the value (the
        // table of them runs through both builds beside the coupled lines' twin tests).
        {"P1 in 0 out 0 pm\n.model pm cpl r=1 l=1u c=1p length=-0.5\n.tran 1p 1n\n",
         "CPL: P1: the length of a coupled line must be positive and finite; model \"pm\" "
         "gives -0.5"},
        {"P1 in 0 out 0 pm\n.model pm cpl r=1 l=1u c=1p length=nan\n.tran 1p 1n\n",
         "CPL: P1: the length \"nan\" of model \"pm\" is not a finite number"},
        {"P1 in 0 out 0 pm length=inf\n.model pm cpl r=1 l=1u c=1p\n.tran 1p 1n\n",
         "CPL: P1: the length \"inf\" on the card is not a finite number"},
        {"P1 in x 0 out 0 pm\n.model pm cpl r=1 0 1 l=1u 0 1u c=1p 0 1p\n.tran 1p 1n\n",
         "CPL: P1: the card gives 5 nodes before model \"pm\""},
        {"P1 in 0 out 0 pm\n.model pm cpl r=1 c=1p\n.tran 1p 1n\n",
         "CPL: P1: A mode frequency is not positive. Model \"pm\" gives no \"l\" matrix"},
        {"P1 in x 0 out y 0 pm\n.model pm cpl r=1 0 1 l=1u 0.5u 1u c=1p 2p 1p\n.tran 1p 1n\n",
         "The capacitance matrix of the multiconductor system is not positive definite."},
        {"Y1 in 0 out 0\n.tran 1p 1n\n", "Missing model name in TXL statement: \"y1 in 0 out 0\""},
        // A model that is not defined is named, for both cards.
        {"Y1 in 0 out 0 nosuch\n.tran 1p 1n\n", "Unable to find definition of model \"nosuch\""},
        {"P1 in 0 out 0 nosuch\n.tran 1p 1n\n", "Unable to find definition of model \"nosuch\""},
        {"Y1 in 0 out 0 ym length=0\n.model ym txl r=1 l=1u c=1p\n.tran 1p 1n\n",
         "TXL: transmission line of zero length"},
        {"Y1 in 0 out 0 ym length=-2\n.model ym txl r=1 l=1u c=1p\n.tran 1p 1n\n",
         "TXL: Y1: the transmission line's length must be positive"},
        {"Y1 in 0 out 0 ym\n.model ym txl r=1 l=1u\n.tran 1p 1n\n",
         "TXL: Y1: the capacitance per length of model \"ym\" must be positive"},
    };
    for (const auto& c : cases) {
        DeckRun run("badtxl", std::string("bad line\nV1 in 0 1\nR1 out 0 1k\n") + c.deck +
                                  ".end\n");
        EXPECT_NE(0, run.status) << c.deck << run.log;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.deck << run.log;
    }
}

TEST(LineCards, YCardsInTheirOtherForms) {
    // R / L above 1.6e10: a three-section RC ladder of R len / 3 with C len / 6, / 3, / 3,
    // / 6 to the input reference (R = 1k, C = 1p, length 2: 666.67 ohm, 1/3, 2/3, 2/3 and
    // 1/3 pF), named after the card. At DC the ladder passes the input through 2 k.
    DeckRun rc("yrc", "rc form\nV1 in 0 1\nY1 in 0 out 0 ym length=2\nR2 out 0 2k\n"
                      ".model ym txl r=1k l=0 c=1p\n.op\n.end\n");
    ASSERT_EQ(0, rc.status) << rc.log;
    const auto out = Column(rc.raw, "V(out)");
    ASSERT_EQ(1u, out.size());
    EXPECT_NEAR(0.5, out[0], 1e-9);
    EXPECT_EQ(1u, Column(rc.raw, "V(y1#txlnd1)").size());
    // R = 1, L = 1n (R / L = 1e9) stays a line; R = 100, L = 1n (1e11) is the ladder.
    for (const char* r : {"1", "100"}) {
        DeckRun run("yrl", std::string("r over l\nV1 in 0 1\nY1 in 0 out 0 ym length=2\n"
                                       "R2 out 0 2k\n.model ym txl r=") +
                               r + " l=1n c=1p\n.op\n.end\n");
        ASSERT_EQ(0, run.status) << run.log;
        bool ladder = false;
        for (const auto& v : run.raw.Variables()) ladder = ladder || v.name == "V(y1#txlnd1)";
        EXPECT_EQ(std::string(r) == "100", ladder) << r;
    }
    // A Y card naming a coupled-line model is a coupled line of one conductor.
    DeckRun cpl("ycpl", "y as cpl\nV1 in 0 1\nR1 in a 50\nY1 a 0 out 0 pm\nR2 out 0 50\n"
                        ".model pm cpl r=1 l=250n c=100p length=0.2\n.tran 10p 2n\n.end\n");
    ASSERT_EQ(0, cpl.status) << cpl.log;
    EXPECT_FALSE(Column(cpl.raw, "y1#branch1_0").empty());
    const auto v = Column(cpl.raw, "V(out)");
    ASSERT_FALSE(v.empty());
    EXPECT_NEAR(50.0 / 100.2, v.back(), 1e-6);
}

TEST(LineCards, BranchCurrentsAreCurrents) {
    // The line's end currents are branch equations; the raw header and the operating-point
    // listing give them as currents, under their own names.
    DeckRun run("ybranch",
                "branch currents\nV1 s 0 1\nRs s a 10\nY1 a 0 b 0 ymod\nRl b 0 50\n"
                "P1 s c 0 d e 0 pmod\nR3 c 0 50\nR4 d 0 50\nR5 e 0 50\n"
                ".model ymod txl r=10 l=500n c=200p length=0.1\n"
                ".model pmod cpl r=1 0 1 l=300n 60n 300n c=100p -10p 100p length=0.2\n"
                ".op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    int branches = 0;
    for (const auto& v : run.raw.Variables()) {
        if (v.name.find("#branch") == std::string::npos) continue;
        branches++;
        EXPECT_EQ("current", v.type) << v.name;
        EXPECT_EQ(std::string::npos, v.name.find("V(")) << v.name;
    }
    EXPECT_EQ(6, branches);
    for (const char* name : {"y1#branch1", "y1#branch2", "p1#branch1_0", "p1#branch2_1"})
        EXPECT_EQ(1u, Column(run.raw, name).size()) << name;
    // 1 V through 10 ohm, the line's 1 ohm and 50 ohm: 1 / 61 A into the first end.
    EXPECT_NEAR(1.0 / 61.0, Column(run.raw, "y1#branch1")[0], 1e-8);
    EXPECT_NE(std::string::npos, run.log.find("y1#branch2         -0.0163934   current"))
        << run.log;
}

TEST(SingleLossyLine, RunsPastTwoMillisecondsKeepTheDelay) {
    // The history keeps exact times, so a run longer than 2^31 ps (2.147 ms) needs no
    // picosecond counter: a ramp of 20 us from 2.5 ms reaches the matched far end of a 1 us
    // lossless line 1 us later, at half the source's amplitude (the midpoint at 2.511 ms).
    DeckRun run("ylong",
                "long run\nV1 src 0 pwl(0 0 2.5m 0 2.52m 1)\nR1 src in 50\n"
                "Y1 in 0 out 0 ymod length=200\nR2 out 0 50\n"
                ".model ymod txl r=0 l=250n c=100p\n"
                ".options plotwinsize=0\n.tran 1u 2.53m\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const double t = Crossing(run.raw, "V(out)", 0.25, 2e-3);
    EXPECT_NEAR(2.511e-3, t, 10e-9);
}

TEST(CoupledLines, OneConductorFollowsTheSingleLossyLine) {
    // The same lossy line as a coupled line of one conductor (fitted on the j omega axis
    // from its modes) and as a single lossy line (fitted from its series). The wave fronts
    // arrive together (measured within 0.01 ps). Between them the coupled line, weighted
    // near infinite frequency by its distance from the gain, keeps the series the single
    // line takes: measured within 21 uV of the single line (which follows the exact line
    // within 0.4 mV); the tolerance is 0.1 mV (weighted by the distance from DC alone the
    // fits were 0.11 mV off; samples spread out to z = 56 left 5.3 mV).
    DeckRun run("pone",
                "one conductor\n"
                "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 10n)\n"
                "R1 src in 50\nP1 in 0 out 0 pmod length=0.2\nR2 out 0 100\n"
                "R3 src in2 50\nY1 in2 0 out2 0 ymod length=0.2\nR4 out2 0 100\n"
                ".model pmod cpl r=50 l=250n c=100p\n"
                ".model ymod txl r=50 l=250n c=100p\n"
                ".options plotwinsize=0\n.tran 5p 5n 0 5p\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    double at = 0.0;
    for (const char* node : {"in", "out"}) {
        const std::string a = std::string("V(") + node + ")", b = std::string("V(") + node + "2)";
        const double d = WorstFlatDifference(run.raw, a, b, 5e-9, 5e-12, 5e-3, &at);
        RecordProperty(std::string("worst flat ") + node, std::to_string(d));
        EXPECT_LE(d, 1e-4) << node << " at " << at;
    }
    const double tP = Crossing(run.raw, "V(out)", 0.3, 0.0);
    const double tY = Crossing(run.raw, "V(out2)", 0.3, 0.0);
    RecordProperty("arrival difference ps", std::to_string((tP - tY) * 1e12));
    EXPECT_NEAR(tY, tP, 3e-12);
}

TEST(CoupledLines, ABusSettlesLikeAFineLadder) {
    // A four-conductor bus (each conductor coupled to its neighbours and weakly to the next
    // but one), 50 ohm at the near ends, 1 kohm at the far ends, one 3 ns pulse on the first
    // conductor: from 40 to 80 ns, long after the pulse has died away in the ladder of 200
    // sections (whose tail is within 1e-12 V of a ladder of 100), every end of the line stays
    // within 0.05 mV of the ladder up to 2 ohm/m (measured up to 9.5 uV over the table) and
    // within 0.1 mV at 5 ohm/m (measured 46 uV); one admittance fit for the sum of the
    // modes, with the modes in a fixed order at every sample, left tails of 0.6 mV at
    // 2 ohm/m and 24 mV at 5 ohm/m.
    const struct {
        double r, lm, cm;  // series resistance, neighbour inductance and capacitance per m
        double tolerance;
    } cases[] = {{0.5, 60e-9, 10e-12, 5e-5}, {2, 60e-9, 10e-12, 5e-5},
                 {2, 120e-9, 20e-12, 5e-5}, {5, 60e-9, 10e-12, 1e-4}};
    const std::vector<std::string> in = {"a1", "a2", "a3", "a4"}, out = {"b1", "b2", "b3", "b4"};
    for (const auto& k : cases) {
        const std::vector<double> r = {k.r, 0, 0, 0, k.r, 0, 0, k.r, 0, k.r};
        const std::vector<double> l = {300e-9, k.lm, k.lm / 6, 0, 300e-9, k.lm, k.lm / 6, 300e-9,
                                       k.lm, 300e-9};
        const std::vector<double> c = {100e-12, -k.cm, -k.cm / 10, 0, 100e-12, -k.cm,
                                       -k.cm / 10, 100e-12, -k.cm, 100e-12};
        auto list = [](const std::vector<double>& v) {
            std::string text;
            for (double x : v) text += " " + testing::PrintToString(x);
            return text;
        };
        const std::string head =
            "bus tail\nV1 src 0 pulse(0 1 1n 100p 100p 3n 1)\n"
            "R1 src a1 50\nR2 a2 0 50\nR3 a3 0 50\nR4 a4 0 50\n"
            "R5 b1 0 1k\nR6 b2 0 1k\nR7 b3 0 1k\nR8 b4 0 1k\n";
        const std::string tail = ".options plotwinsize=0\n.tran 10p 80n 0 10p\n.end\n";
        DeckRun line("pbus", head + "P1 a1 a2 a3 a4 0 b1 b2 b3 b4 0 pm\n.model pm cpl r=" +
                                 list(r) + " l=" + list(l) + " c=" + list(c) + " length=0.2\n" +
                                 tail);
        DeckRun ladder("lbus",
                       head +
                           CoupledLadder("x", in, out, 200, Full(r, 4), Full(l, 4), Full(c, 4),
                                         0.2) +
                           tail);
        ASSERT_EQ(0, line.status) << line.log;
        ASSERT_EQ(0, ladder.status) << ladder.log;
        std::vector<std::string> nodes = in;
        nodes.insert(nodes.end(), out.begin(), out.end());
        const double worst =
            WorstBetween(line.raw, ladder.raw, nodes, 40e-9, 80e-9, k.tolerance,
                         testing::PrintToString(k.r) + " " + testing::PrintToString(k.lm));
        RecordProperty("worst tail r=" + testing::PrintToString(k.r) + " lm=" +
                           testing::PrintToString(k.lm),
                       testing::PrintToString(worst));
    }
}

// Three conductors with series resistance and inductive coupling to the next, driven
// through 1 kohm, the other near ends on 1 kohm and the far ends open (1 Mohm).
const std::vector<double> kThreeR = {0.3, 0, 0, 0.3, 0, 0.3};
const std::vector<double> kThreeL = {9e-9, 5.4e-9, 0, 9e-9, 5.4e-9, 9e-9};
const std::vector<double> kThreeC = {3.5e-13, -3e-14, 0, 3.5e-13, -3e-14, 3.5e-13};
const char* const kThreeHead =
    "open far ends\nVS1 1 0 PWL(1NS 0 1.2NS 5 17NS 5 17.2NS 0)\nRa 1 n1 1K\n"
    "Rn2 n2 0 1K\nRn3 n3 0 1K\nRf1 f1 0 1Meg\nRf2 f2 0 1Meg\nRf3 f3 0 1Meg\n";
const char* const kThreeLine =
    "P1 n1 n2 n3 0 f1 f2 f3 0 LM\n"
    ".MODEL LM CPL R=0.3 0 0 0.3 0 0.3 L=9e-9 5.4e-9 0 9e-9 5.4e-9 9e-9\n"
    "+ G=0 0 0 0 0 0 C=3.5e-13 -3e-14 0 3.5e-13 -3e-14 3.5e-13 length=6.3\n";

// The undamped ladder of the three conductors, of n sections.
std::string ThreeLadder(int n) {
    return CoupledLadder("x", {"n1", "n2", "n3"}, {"f1", "f2", "f3"}, n, Full(kThreeR, 3),
                         Full(kThreeL, 3), Full(kThreeC, 3), 6.3, false);
}

TEST(CoupledLines, ThreeConductorsWithOpenFarEndsDecayLikeAFineLadder) {
    // After the 16 ns pulse the ends decay to 0 within a few ns in a ladder of 200 sections.
    // The line once ran away (5.7 V at 200 ns) where fitted terms parted on an electrically
    // short lossy line, and fits of its transfers left a slow excursion of up to 6.6 mV. The
    // tolerance is 3.5 mV from 25 ns on: a ladder converged in sections and steps (400
    // sections at 2.5 ps) and this one, at the deck's 50 ps steps, differ by 0.5 mV there.
    // The sectioned line is within 1.33 mV of the 200 sections from 25 ns on (measured), and
    // from 40 ns on within 5 uV of the converged ladder.
    const std::string tail = ".options plotwinsize=0\n.TRAN 0.2NS 200NS 0 0.05N\n.end\n";
    DeckRun line("p3", std::string(kThreeHead) + kThreeLine + tail);
    DeckRun ladder("l3", kThreeHead + ThreeLadder(200) + tail);
    ASSERT_EQ(0, line.status) << line.log;
    ASSERT_EQ(0, ladder.status) << ladder.log;
    const double worst = WorstBetween(line.raw, ladder.raw, {"n1", "n2", "n3", "f1", "f2", "f3"},
                                      25e-9, 200e-9, 3.5e-3, "three conductors");
    RecordProperty("worst", testing::PrintToString(worst));
}

TEST(CoupledLines, ThreeConductorsRingLikeAnUndampedLadder) {
    // The edges of the pulse ring between the open far ends and the 1 kohm near ends, one
    // round trip in 0.71 ns. At 5 ps steps the line follows an undamped ladder of 200 sections
    // at 2.5 ps steps within 10 mV of 5 V over the first 40 ns (measured 6.2 mV): the
    // ladder's own 5.5 mV against 400 sections at 1.25 ps and the line's own 3.1 mV against
    // that, rounded up. The ringing is the step's, not the fits': at 50, 10 and 2.5 ps steps
    // the line is 82, 5.5 and 3.7 mV off the converged ladder, whatever the fit (the sweep of
    // the other test moved it by at most 0.7 mV at 10 ps; two poles alone left 15 mV). Against
    // a damped ladder the line seemed 41 to 51 mV off at those fine steps, and the peer
    // simulator's line is 46 mV off at 50 ps steps and 170 mV at 10 ps.
    DeckRun line("p3r", std::string(kThreeHead) + kThreeLine +
                            ".options plotwinsize=0\n.TRAN 0.1NS 40NS 0 5P\n.end\n");
    DeckRun ladder("l3r", kThreeHead + ThreeLadder(200) +
                              ".options plotwinsize=0\n.TRAN 0.1NS 40NS 0 2.5P\n.end\n");
    ASSERT_EQ(0, line.status) << line.log;
    ASSERT_EQ(0, ladder.status) << ladder.log;
    const double worst = WorstBetween(line.raw, ladder.raw, {"n1", "n2", "n3", "f1", "f2", "f3"},
                                      0.0, 40e-9, 10e-3, "three conductors ringing");
    RecordProperty("worst", testing::PrintToString(worst));
}

TEST(CoupledLines, APairSettlesLikeAFineLadderAtEveryEnd) {
    // The first two of those conductors, driven through 1 kohm with the other near end on
    // 1 kohm, the far ends on 1 Mohm, 1 kohm or 160 ohm (about the line's own impedance).
    // From 40 ns on, long after the pulse, the line stays within 0.0092, 0.0027 and 0.0014 mV
    // of a damped ladder of 200 sections at the deck's 50 ps steps (measured; that ladder is
    // within 9 uV of one converged in sections and steps there). The error is the fitted
    // terms' slow excursion and grows with the far ends' mismatch; third-order fits from the
    // series alone left 0.93, 0.25 and 0.043 mV, fitted through two points of the way to DC
    // as well 0.34, 0.092 and 0.026 mV, before their two-port was held to the line's where it
    // is electrically short 0.093, 0.023 and 0.0018 mV, and before the steps followed the
    // bends of the ends' waves 0.028, 0.010 and 0.0019 mV. The tolerances are the
    // measured figures with half again as margin. The peer simulator's line is 1.8, 0.25 and 0.0 mV off at 50 ps steps
    // and 5.0, 2.1 and 0.67 mV at 10 ps.
    const struct {
        const char* ends;
        double tolerance;
    } cases[] = {{"1Meg", 0.014e-3}, {"1K", 0.004e-3}, {"160", 0.0021e-3}};
    const std::vector<double> r = {0.3, 0, 0.3}, l = {9e-9, 5.4e-9, 9e-9},
                              c = {3.5e-13, -3e-14, 3.5e-13};
    for (const auto& k : cases) {
        const std::string head = std::string("pair\nVS1 1 0 PWL(1NS 0 1.2NS 5 17NS 5 17.2NS 0)\n") +
                                 "Ra 1 n1 1K\nRn2 n2 0 1K\nRf1 f1 0 " + k.ends + "\nRf2 f2 0 " +
                                 k.ends + "\n";
        const std::string tail = ".options plotwinsize=0\n.TRAN 0.2NS 200NS 0 0.05N\n.end\n";
        DeckRun line("p2", head +
                               "P1 n1 n2 0 f1 f2 0 LM\n.MODEL LM CPL R=0.3 0 0.3 "
                               "L=9e-9 5.4e-9 9e-9 G=0 0 0 C=3.5e-13 -3e-14 3.5e-13 length=6.3\n" +
                               tail);
        DeckRun ladder("l2", head +
                                 CoupledLadder("x", {"n1", "n2"}, {"f1", "f2"}, 200, Full(r, 2),
                                               Full(l, 2), Full(c, 2), 6.3) +
                                 tail);
        ASSERT_EQ(0, line.status) << line.log;
        ASSERT_EQ(0, ladder.status) << ladder.log;
        const double worst = WorstBetween(line.raw, ladder.raw, {"n1", "n2", "f1", "f2"}, 40e-9,
                                          200e-9, k.tolerance, std::string("pair ") + k.ends);
        RecordProperty(std::string("worst tail ") + k.ends, testing::PrintToString(worst));
    }
}

TEST(CoupledLines, ALossyPairSettlesAtItsDcLevel) {
    // A pair without shunt loss, 10 ohm along each conductor, driven by an ideal 5 V step into
    // 50 ohm, the other conductor on 50 ohm at both ends. At DC the driven conductor is the
    // divider of 10 and 50 ohm and the other carries nothing; a ladder of 200 sections is
    // there within 0.11 mV from 20 ns on. Below the loss corner the line's resistance is the
    // ratio of 1 - P and Yc, both vanishing as sqrt(s), while each fitted term, exact at DC,
    // vanishes linearly: the ratio of the fits' slopes set it, and the line settled at
    // 4.249 V with 0.19 V on the quiet conductor (8.84 ohm for 10). With the slopes held to
    // the line's resistance and the fits following the functions on the j omega axis over
    // the decades above their slowest pole, the line was within 0.29 mV of the divider and
    // 0.19 mV of 0 from 0.5 to 1 us: the tail of the fits' slowest poles, twenty times below
    // the corner, where the line is electrically short and its series impedance and shunt
    // admittance are small differences of the fitted terms. With the fits' two-port held to the
    // line's there, it was within 1.6 uV of the divider and 2.7 and 0.83 uV of 0; with the
    // steps following the bends of the ends' waves too, 0.16 uV (the raw file's single
    // precision rounds 4.17 V to 0.24 uV) and 0.77 and 0.81 uV. The tolerances are those
    // figures with half again, at least one unit of the raw file's last place.
    DeckRun run("p1050",
                "pair into 50 ohm\n"
                "V1 in 0 pwl(0 0 1n 5)\n"
                "P1 in a 0 out b 0 pmod length=0.2\n"
                "R2 out 0 50\nR3 a 0 50\nR4 b 0 50\n"
                ".model pmod cpl r=50 0 50 l=300n 60n 300n c=100p -10p 100p g=0 0 0\n"
                ".options plotwinsize=0\n.tran 1n 1u\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const struct {
        const char* node;
        double level, tolerance;
    } ends[] = {{"V(out)", 5.0 * 50.0 / 60.0, 4.8e-7}, {"V(a)", 0.0, 1.2e-6}, {"V(b)", 0.0, 1.2e-6}};
    for (const auto& e : ends) {
        const auto v = Column(run.raw, e.node);
        ASSERT_FALSE(v.empty()) << e.node;
        double worst = 0.0;
        for (double t = 0.5e-6; t <= 1e-6; t += 10e-9)
            worst = std::max(worst, std::fabs(At(*time, v, t) - e.level));
        RecordProperty(std::string("worst ") + e.node, testing::PrintToString(worst));
        EXPECT_LE(worst, e.tolerance) << e.node;
    }
}

TEST(CoupledLines, MutualResistanceHoldsAtTheOperatingPointAndWhereTheTransientSettles) {
    // A pair with 2 ohm of mutual resistance beside its 10 ohm, conductor 1 driven at 1 V into
    // 10 ohm, conductor 2 on 10 ohm at both ends. The network's DC solution: i1 = 15/298 A,
    // i2 = -1/298 A, so V(b) = 150/298, V(c) = 10/298 and V(d) = -10/298 V. The operating
    // point once took only each conductor's own resistance (V(b) = 0.5, nothing on the other
    // conductor) while the transient settled on the whole matrix. The operating point is a
    // linear solve, held to the single-precision values of the raw file. The transient is
    // within 2.3e-8 of it from 1 to 2 us (measured; fitted terms once left a slow tail of
    // 0.22 mV and then 2.7 uV, and a trapezoidal step of the short sections' delays an
    // alternating wave of 6.6 uV); the tolerance is the fits' figure with half again.
    const char* model = ".model pmod cpl r=10 2 10 l=300n 60n 300n c=100p -10p 100p g=0 0 0\n";
    const std::string body = std::string("P1 a c 0 b d 0 pmod length=1\nRb b 0 10\nRc c 0 10\n"
                                         "Rd d 0 10\n") + model + ".options plotwinsize=0\n";
    const struct {
        const char* node;
        double level;
    } ends[] = {{"V(b)", 150.0 / 298.0}, {"V(c)", 10.0 / 298.0}, {"V(d)", -10.0 / 298.0}};
    DeckRun op("mutualop", "mutual resistance\nV1 a 0 1\n" + body + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    ASSERT_TRUE(op.opened) << op.raw.Error();
    for (const auto& e : ends) {
        const auto v = Column(op.raw, e.node);
        ASSERT_EQ(v.size(), 1u) << e.node;
        EXPECT_NEAR(v[0], e.level, 1e-7) << e.node;
    }
    DeckRun tran("mutualtran", "mutual resistance\nV1 a 0 pwl(0 0 1n 1)\n" + body +
                                   ".tran 1n 2u\n.end\n");
    ASSERT_EQ(0, tran.status) << tran.log;
    ASSERT_TRUE(tran.opened) << tran.raw.Error();
    const auto time = tran.raw.Scale();
    ASSERT_TRUE(time);
    for (const auto& e : ends) {
        const auto v = Column(tran.raw, e.node);
        ASSERT_FALSE(v.empty()) << e.node;
        double worst = 0.0;
        for (double t = 1e-6; t <= 2e-6; t += 10e-9)
            worst = std::max(worst, std::fabs(At(*time, v, t) - e.level));
        RecordProperty(std::string("worst ") + e.node, testing::PrintToString(worst));
        EXPECT_LE(worst, 4.1e-6) << e.node;
    }
}

TEST(CoupledLines, AFourConductorBusStaysBoundedOverALongRun) {
    // A fit of this bus has poles in the right half-plane; left in, they grew past any
    // bound within 200 ns. Over 1 us of pulses every end stays within the source's 1 V.
    DeckRun run("pbus",
                "coupled bus\n"
                "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 5n)\n"
                "R1 src a1 50\nR2 a2 0 50\nR3 a3 0 50\nR4 a4 0 50\n"
                "P1 a1 a2 a3 a4 0 b1 b2 b3 b4 0 pmod\n"
                "R5 b1 0 50\nR6 b2 0 50\nR7 b3 0 50\nR8 b4 0 50\n"
                ".model pmod cpl r=2 0.5 0 0 2 0.5 0 2 0.5 2\n"
                "+ l=300n 60n 10n 0 300n 60n 10n 300n 60n 300n\n"
                "+ c=100p -10p -1p 0 100p -10p -1p 100p -10p 100p length=0.2\n"
                ".tran 10p 1u\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    for (const char* node : {"V(a1)", "V(a2)", "V(b1)", "V(b2)", "V(b3)", "V(b4)"}) {
        const auto v = Column(run.raw, node);
        ASSERT_FALSE(v.empty()) << node;
        for (double x : v) ASSERT_LT(std::fabs(x), 1.0) << node;
    }
}

TEST(LineCards, LinesInASubcircuitUseItsLocalModels) {
    // The subcircuit's own txl and cpl models; the lines inside it carry the same waves as
    // the same lines at the top level.
    DeckRun run("ysub",
                "lines in a subcircuit\n"
                "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 10n)\n"
                "X1 src o1 o2 two\nR1 o1 0 50\nR2 o2 0 50\n"
                "R3 src i1 50\nY1 i1 0 t1 0 ym length=0.2\nR4 t1 0 50\n"
                "R5 src i2 50\nP1 i2 q 0 t2 d 0 pm length=0.2\nR6 q 0 50\nR7 d 0 50\nR8 t2 0 50\n"
                ".model ym txl r=5 l=250n c=100p\n"
                ".model pm cpl r=1 0 1 l=300n 60n 300n c=100p -10p 100p\n"
                ".subckt two a b c\n"
                "R1 a i1 50\nY1 i1 0 b 0 ymod length=0.2\n"
                "R2 a i2 50\nP1 i2 q 0 c d 0 pmod length=0.2\nR3 q 0 50\nR4 d 0 50\n"
                ".model ymod txl r=5 l=250n c=100p\n"
                ".model pmod cpl r=1 0 1 l=300n 60n 300n c=100p -10p 100p\n"
                ".ends\n"
                ".options plotwinsize=0\n.tran 10p 3n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    double at = 0.0;
    EXPECT_LE(WorstDifference(run.raw, "V(o1)", "V(t1)", 3e-9, 5e-12, &at), 1e-9) << at;
    EXPECT_LE(WorstDifference(run.raw, "V(o2)", "V(t2)", 3e-9, 5e-12, &at), 1e-9) << at;
}

TEST(LineCards, AYCardInASubcircuitNamesItsOwnCoupledLineModel) {
    // A one-conductor coupled line of 5 ohm per metre over 2 m between 1 V and 100 ohm.
    DeckRun run("ycpl", "y card cpl in a subcircuit\nV1 s 0 1\nX1 s b cell\nR2 b 0 100\n"
                        ".subckt cell p q\nY1 p 0 q 0 ln\n"
                        ".model ln cpl r=5 l=250n c=100p length=2\n.ends\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto vb = Column(run.raw, "V(b)");
    ASSERT_EQ(1u, vb.size());
    EXPECT_NEAR(100.0 / 110.0, vb[0], 1e-6);
}

TEST(LineCards, PseudoTransientOperatingPointTakesTheLinesAtDc) {
    // The operating point found by pseudo-transient stepping alone (the other methods
    // skipped): 1 V through 10 ohm into the line's 1 ohm (10 ohm/m over 0.1 m) and a 50 ohm
    // load, V(b) = 50 / 61; the transient that follows starts there and stays. The run
    // must end well within the bound (it stepped at the line's delay for ever before).
    const char* lines[] = {
        "Y1 a 0 b 0 ymod\n.model ymod txl r=10 l=500n g=0 c=200p length=0.1\n",
        "P1 a 0 b 0 pmod length=0.1\n.model pmod cpl R=10 L=500n G=0 C=200p length=0.1\n",
    };
    for (const char* line : lines) {
        TempDir dir;
        const std::string deck = std::string("pseudo-transient op\nV1 s 0 1\nRs s a 10\n") +
                                 line + "Rl b 0 50\n.options noopiter gminsteps=0 srcsteps=0\n"
                                 ".tran 0.1n 10n\n.end\n";
        ASSERT_TRUE(RunsWithin(dir, "ptran", deck, 60)) << line;
        const std::string log = ReadFile(dir.path() / "ptran.log");
        EXPECT_NE(std::string::npos, log.find("Pseudo Transient succeeded")) << log;
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir.path() / "ptran.raw").string())) << raw.Error();
        const auto vb = Column(raw, "V(b)");
        ASSERT_FALSE(vb.empty()) << line;
        for (double v : vb) EXPECT_NEAR(50.0 / 61.0, v, 1e-6) << line;  // raw values are floats
    }
}

TEST(CoupledLines, LinesOfUnequalModeSpeedsFollowAConvergedLadderAtBothEnds) {
    // Two lines whose modes travel at unequal speeds, the one of two conductors asymmetric in
    // R, the other of three conductors (the two decks that once drifted off their DC and grew
    // without bound), against ladders of 100 and 200 sections extrapolated in the section
    // count as the ladder's error goes, with 1 / N^2: at every 50 ps of the run, at both ends
    // of every conductor, within 3 % of the swing, and the first wave at the driven far end
    // crossing a sixth of the swing within 1 % of the extrapolated ladder's delay. The
    // ladders' inductors are not damped: the transient's damping adds a series loss of
    // w^2 L 1 ps per length that is the same at every section count, so the extrapolation
    // keeps it, and on a conductor of little R it is as large as the line's own loss (line 7
    // below, 1.9 ohm/m and 313 nH/m: 3 ohm/m at 0.5 GHz; against damped ladders the line
    // with its corners on points is 3.3 % off, against undamped ladders of 200 and 400 or
    // of 400 and 800 sections 1.7 % and 1.4 %, and damped ladders of 400 and 800 sections
    // stay 3.2 % off; the line table's exact line by an inverse transform puts the line
    // within 0.15 % over the first 40 ns). Measured 1.03 % and 1.95 % of the swing (the ladders of 100 and 200
    // sections still differ by 4 % on the first wavefronts, so the extrapolation itself is
    // good to about 1 %). The three conductors also made short (0.2 m) with shunt loss:
    // 0.39 %. Lines of the twin tests' random table: line 20, three conductors of very
    // different loss, 0.68 %; line 13, 5 cm with shunt loss, 0.50 %, its first wave within
    // 1 % of its fastest mode's delay of 307 ps (the wave reaches the far end within the
    // source's edge, so the ladder's crossing is no measure of the delay there); line 7,
    // 0.74 m with shunt loss and conductors of 36 and 1.9 ohm/m, whose modes turn with
    // frequency where R matters: 1.97 %.
    const struct {
        const char* what;
        std::string sources;
        std::vector<std::string> near, far;
        std::vector<double> r, l, c;
        double length, swing, edge, stop;
        std::vector<double> g;
        double delay = 0.0;  // the arrival's scale where it is not the ladder's crossing
        double bound = 0.03;  // share of the swing
    } lines[] = {
        {"pair",
         "V1 s1 0 pulse(0 2 1n 0.5n 0.5n 1 2)\nRs1 s1 n1 30\nRf1 f1 0 120\n"
         "V2 s2 0 pulse(0 1 3n 0.5n 0.5n 1 2)\nRs2 s2 n2 80\nRf2 f2 0 60\n",
         {"n1", "n2"}, {"f1", "f2"}, {3, 0, 6}, {5e-7, 1.5e-7, 4e-7}, {9e-11, -2e-11, 1.1e-10},
         0.4, 2.0, 1.25e-9, 60e-9},
        {"three",
         "V1 s1 0 pulse(0 3 2n 1n 1n 1 2)\nRs1 s1 n1 50\nRf1 f1 0 200\nV2 s2 0 0\n"
         "Rs2 s2 n2 50\nRf2 f2 0 100\nV3 s3 0 1\nRs3 s3 n3 50\nRf3 f3 0 1000\n",
         {"n1", "n2", "n3"}, {"f1", "f2", "f3"}, {20, 0, 0, 20, 0, 25},
         {6e-7, 2e-7, 5e-8, 6e-7, 2e-7, 6e-7}, {8e-11, -1.5e-11, -3e-12, 8e-11, -1.5e-11, 8e-11},
         1.5, 3.0, 2.5e-9, 80e-9},
        {"shunt",
         "V1 s1 0 pulse(0 3 2n 1n 1n 1 2)\nRs1 s1 n1 50\nRf1 f1 0 200\nV2 s2 0 0\n"
         "Rs2 s2 n2 50\nRf2 f2 0 100\nV3 s3 0 1\nRs3 s3 n3 50\nRf3 f3 0 1000\n",
         {"n1", "n2", "n3"}, {"f1", "f2", "f3"}, {2, 0, 0, 2, 0, 2.5},
         {6e-7, 2e-7, 5e-8, 6e-7, 2e-7, 6e-7}, {8e-11, -1.5e-11, -3e-12, 8e-11, -1.5e-11, 8e-11},
         0.2, 3.0, 2.0e-9, 40e-9, {2e-4, -2e-5, 0, 2e-4, -2e-5, 2e-4}},
        // Line 20 of the twin tests' table of random lines: conductors of 124, 309 and 1 ohm/m.
        {"random20",
         "Vp sp 0 pulse(0 1.02787585 1n 0.5n 0.5n 1 2)\nRn1 sp n1 140.998145\n"
         "Rf1 f1 0 380.419016\nRn2 sd n2 38.5666908\nRf2 f2 0 214.582665\n"
         "Rn3 0 n3 23.5611371\nRf3 f3 0 241.580206\nVd sd 0 0.8320705\n",
         {"n1", "n2", "n3"}, {"f1", "f2", "f3"}, {124.121411, 0, 0, 309.390024, 0, 1.04147351},
         {3.74588568e-07, 5.64225376e-08, 1.27969997e-08, 2.7816971e-07, 3.29746446e-09,
          2.31403153e-07},
         {6.05209698e-11, -1.00827253e-11, -2.61015583e-12, 1.44312573e-10, -5.55966238e-12,
          7.00523466e-11},
         1.57250009, 1.02787585, 1.25e-9, 80e-9},
        // Line 13 of that table: 5 cm with shunt loss, conductors of 196 and 1.1 ohm/m.
        {"random13",
         "Vp sp 0 pulse(0 1.3628242 1n 0.5n 0.5n 1 2)\nRn1 sp n1 50.8792216\n"
         "Rf1 f1 0 157.430815\nRn2 sd n2 489.36974\nRf2 f2 0 77.7253369\nVd sd 0 1.40196741\n",
         {"n1", "n2"}, {"f1", "f2"}, {195.68822, 0, 1.13087331},
         {5.75585296e-07, 8.47731546e-09, 4.83820214e-07},
         {6.47083704e-11, -1.19721473e-11, 1.02277509e-10}, 0.0519087388, 1.3628242, 1.25e-9,
         40e-9, {3.10690274e-05, -1.05720619e-05, 0.000542144484}, 3.07e-10},
        // Line 7 of that table: 0.74 m with shunt loss, conductors of 36 and 1.9 ohm/m.
        {"random7",
         "Vp sp 0 pulse(0 1.80371289 1n 0.5n 0.5n 1 2)\nRn1 sp n1 26.2044354\n"
         "Rf1 f1 0 300.077548\nRn2 sd n2 127.214884\nRf2 f2 0 297.253912\nVd sd 0 0.631404132\n",
         {"n1", "n2"}, {"f1", "f2"}, {36.4628811, 0, 1.85112611},
         {2.03724241e-07, 4.20242653e-08, 3.13421652e-07},
         {1.20516685e-10, -1.82118678e-11, 1.37393036e-10}, 0.738646565, 1.80371289, 1.25e-9,
         40e-9, {0.000102610992, -3.50941734e-06, 2.03381125e-05}},
    };
    for (const auto& k : lines) {
        SCOPED_TRACE(k.what);
        char tran[80];
        std::snprintf(tran, sizeof tran, ".options plotwinsize=0\n.tran 10p %g 0 10p\n.end\n",
                      k.stop);
        std::string ends = "P1";
        for (const auto& v : k.near) ends += " " + v;
        ends += " 0";
        for (const auto& v : k.far) ends += " " + v;
        ends += " 0 lm\n";
        const size_t m = k.near.size();
        // The element's model from the same matrices as the ladder's (upper triangles).
        std::string model = ".model lm cpl";
        const std::vector<double> g = k.g.empty() ? std::vector<double>(k.r.size(), 0.0) : k.g;
        for (const auto& [key, values] : {std::pair{"r", &k.r}, {"l", &k.l}, {"c", &k.c}, {"g", &g}}) {
            model += std::string(" ") + key + "=";
            for (double v : *values) {
                char number[32];
                std::snprintf(number, sizeof number, " %.17g", v);
                model += number;
            }
        }
        char length[48];
        std::snprintf(length, sizeof length, " length=%.17g\n", k.length);
        model += length;
        DeckRun line(std::string("pu") + k.what,
                     "unequal speeds\n" + k.sources + ends + model + tran);
        auto ladder = [&](int sections) {
            return "unequal speeds\n" + k.sources +
                   CoupledLadder("x", k.near, k.far, sections, Full(k.r, m), Full(k.l, m),
                                 Full(k.c, m), k.length, false,
                                 k.g.empty() ? std::vector<double>{} : Full(k.g, m)) +
                   tran;
        };
        DeckRun coarse(std::string("pc") + k.what, ladder(100));
        DeckRun fine(std::string("pf") + k.what, ladder(200));
        for (DeckRun* run : {&line, &coarse, &fine}) {
            ASSERT_EQ(0, run->status) << run->log;
            ASSERT_TRUE(run->opened) << run->raw.Error();
        }
        const auto tl = line.raw.Scale(), tc = coarse.raw.Scale(), tf = fine.raw.Scale();
        ASSERT_TRUE(tl && tc && tf);
        std::vector<std::string> nodes = k.near;
        nodes.insert(nodes.end(), k.far.begin(), k.far.end());
        double worst = 0.0;
        for (const std::string& node : nodes) {
            const std::string v = "V(" + node + ")";
            const auto yl = Column(line.raw, v), yc = Column(coarse.raw, v),
                       yf = Column(fine.raw, v);
            ASSERT_FALSE(yl.empty() || yc.empty() || yf.empty()) << v;
            for (double t = 0.5e-9; t < k.stop; t += 50e-12) {
                const double ladder = (4.0 * At(*tf, yf, t) - At(*tc, yc, t)) / 3.0;
                const double d = std::fabs(At(*tl, yl, t) - ladder) / k.swing;
                worst = std::max(worst, d);
                if (d > k.bound) {
                    ADD_FAILURE() << v << " at " << t << ": " << d << " of the swing";
                    break;
                }
            }
        }
        RecordProperty(std::string("worst share of the swing ") + k.what,
                       testing::PrintToString(worst));
        const double level = k.swing / 6.0;
        const double tLine = Crossing(line.raw, "V(f1)", level, 0.0);
        const double tLadder = (4.0 * Crossing(fine.raw, "V(f1)", level, 0.0) -
                                Crossing(coarse.raw, "V(f1)", level, 0.0)) /
                               3.0;
        EXPECT_NEAR(tLine, tLadder, 0.01 * (k.delay > 0.0 ? k.delay : tLadder - k.edge));
    }
}

}  // namespace
}  // namespace e2e
