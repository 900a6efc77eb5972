// The single lossy line (Y) and the coupled lines (P) run in batch mode: the lossless case
// against the lossless line T, a lossy line against a fine lumped ladder, the even and odd
// modes of two coupled conductors, and the messages of bad cards and models.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace e2e {
namespace {

// y at time t, linear between the raw file's points.
double At(const std::vector<double>& time, const std::vector<double>& y, double t) {
    const size_t hi = size_t(std::upper_bound(time.begin(), time.end(), t) - time.begin());
    if (hi == 0) return y.front();
    if (hi >= time.size()) return y.back();
    const size_t lo = hi - 1;
    const double w = (t - time[lo]) / (time[hi] - time[lo]);
    return y[lo] + w * (y[hi] - y[lo]);
}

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

// A lumped ladder of n sections of the line r, l, c per length over len from `in` to `out`:
// each an inductor with the section's resistance as its series resistance (given, so that
// inductors keep no series resistance of their own) and a shunt capacitor, the shunt
// capacitance split in half at both ends.
std::string Ladder(const std::string& name, const std::string& in, const std::string& out,
                   int n, double r, double l, double c, double len) {
    std::string text;
    char line[200];
    const double R = r * len / n, L = l * len / n, C = c * len / n;
    for (int k = 0; k < n; k++) {
        const std::string a = k == 0 ? in : name + "n" + std::to_string(k);
        const std::string b = k + 1 == n ? out : name + "n" + std::to_string(k + 1);
        std::snprintf(line, sizeof line, "L%s%d %s %s %.12g rser=%.12g\nC%s%d %s 0 %.12g\n",
                      name.c_str(), k, a.c_str(), b.c_str(), L, R, name.c_str(), k, b.c_str(),
                      k + 1 == n ? C / 2 : C);
        text += line;
    }
    std::snprintf(line, sizeof line, "C%sfirst %s 0 %.12g\n", name.c_str(), in.c_str(), C / 2);
    text += line;
    return text;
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

}  // namespace
}  // namespace e2e
