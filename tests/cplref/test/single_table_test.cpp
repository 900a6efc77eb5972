// Single lines held to their exact references (tests/cplref/lib/single.h) in both builds: a
// table of random lossless lines, whose far ends the closed form fixes at every point, and
// the reported single-line decks that run for microseconds; a table of random single lossy
// lines (Y cards) and the reported Y deck. tests/cplref/tool/line_table.cpp runs the whole
// tables (every kind, runs to 1 ms; --y for the Y lines) for any seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>

#include "check.h"
#include "single.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

namespace cplref {
namespace {

namespace fs = std::filesystem;

void ExpectEveryLineHolds(const std::vector<Single>& lines, double share) {
    for (bool extended : {false, true}) {
        ScratchDir work;
        ASSERT_FALSE(work.path.empty());
        const auto results = RunSingles(lines, extended, TableJobs(), work.path);
        std::fputs(SingleReport(results, share).c_str(), stdout);
        for (const SingleResult& r : results) {
            SCOPED_TRACE(r.name + (extended ? ", extended" : ", double"));
            EXPECT_TRUE(r.error.empty()) << r.error;
            EXPECT_FALSE(r.refused);
            EXPECT_LE(r.early, share) << r.earlyAt;
            EXPECT_FALSE(r.late > share) << r.lateAt;
            EXPECT_FALSE(r.peak > share) << r.peakAt;  // NaN where it does not apply
        }
    }
}

TEST(SingleLineTable, LosslessLinesFollowTheirClosedFormAtEveryPoint) {
    // 24 lossless lines of seed 20270102 (12 T cards, 12 O cards without loss), 10 cm to
    // 10 m, matched ends and ends of 1 ohm to 1 Mohm, pulse trains of edges from 1 to 20 ns,
    // run for 10 us. A T line within 1e-4 of the swing of its closed form at every point of
    // both ends (a corner is passed on when a step across its arrival could cut a tenth of
    // reltol of the wave, so a wave that bends by less arrives within that; measured 3.7e-5
    // in both builds, most lines 1e-12); an O line within reltol (its history also drops
    // the points that lie within reltol of a straight line; measured 2.9e-5). Before
    // the lines set breakpoints where their delayed corners arrive, the far ends were up to
    // 6 % of the swing off next to each arrival.
    std::vector<Single> t, o;
    for (int i = 0; t.size() < 12 || o.size() < 12; i++) {
        const Single s = DrawSingle(20270102, i, 1e-5);
        if (s.kind == SingleKind::kT && t.size() < 12) t.push_back(s);
        if (s.kind == SingleKind::kLC && o.size() < 12) o.push_back(s);
    }
    ExpectEveryLineHolds(t, 1e-4);
    ExpectEveryLineHolds(o, 1e-3);
}

TEST(SingleLineTable, ARingingLosslessLineTakesTheStepsItsArrivalsNeed) {
    // Seed 64 line 6 (57 ohm between 8.6 kohm and 768 kohm, 10.9 ns) rings through hundreds of
    // reflections, so a corner of the source arrives at one end or the other every 0.16 ns.
    // A step cut short to end on an arrival goes on from the step it was cut from; when the
    // next step grew back from the sliver by doubling, each arrival cost a string of short
    // steps: 267,228 points in 20 us (16.3 million over 1 ms, where the check of the run
    // never ended). Now 122,947 in both builds (ngspice 110,624), within 1e-4 of the swing of
    // the closed form at every point (measured 6.4e-5).
    const std::vector<Single> line = {DrawSingle(64, 6, 2e-5)};
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        ScratchDir work;
        ASSERT_FALSE(work.path.empty());
        const auto results = RunSingles(line, extended, 1, work.path);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].Holds(1e-4, false)) << SingleReport(results, 1e-4);
        EXPECT_LT(results[0].points, 150000);
    }
}

TEST(SingleLineTable, LossyLinesHoldTheirExactReferences) {
    // The RC lines of seeds 1 to 4 (r c len^2 from picoseconds to microseconds, ends of 1 ohm
    // to 1 Mohm), run for 10 us, within 1 % of the swing of the exact line early and late.
    // A short line whose source charges it within a few steps was 1.1 % to 6.6 % off when
    // the ports were taken as straight across each step and the line set no step limit of
    // its own (seed 8 line 3, r c len^2 = 49 ps against 5 ns steps: now 0.53 %).
    std::vector<Single> lines;
    for (uint64_t seed = 1; seed <= 4; seed++)
        for (int i : {3, 9}) lines.push_back(DrawSingle(seed, i, 1e-5));
    lines.push_back(DrawSingle(8, 3, 1e-5));
    // A line of 12 pF and 0.7 ohm (seed 57 line 9) that its 50 ohm source charges in half a
    // nanosecond: the step straight from each corner of the train went unchecked, and the
    // tenth of a step the transient takes there put 1.2 % on both ends (measured now 0.4 %
    // and 0.7 % in the double build, 0.6 % and 0.5 % in the extended one).
    lines.push_back(DrawSingle(57, 9, 1e-5));
    for (const Single& s : lines) ASSERT_EQ(s.kind, SingleKind::kRC) << s.name;
    // An RLC line of 16 cm, 125 ohm/m (seed 4 line 2): its history's compaction joins long
    // straight stretches, over which one Simpson panel of h2 put 1.1 % early and 2.1 % late
    // on the near end each time it ran (measured now 0.18 %).
    lines.push_back(DrawSingle(4, 2, 1e-5));
    ASSERT_EQ(lines.back().kind, SingleKind::kRLC);
    // A short RLC line (23 cm, 0.86 ns, 0.2 ohm of loss) between 13 ohm and 620 kohm (seed
    // 606 line 8): its steps of half a delay alternate with slivers at its arrivals, and the
    // charge account's current set for a sliver flowed on over the long step after it, so
    // the account rang up to 1e108 V from a 0-1 V drive, exit 0 (measured now 0.05 % early,
    // 0.07 % late, both builds).
    lines.push_back(DrawSingle(606, 8, 1e-5));
    ASSERT_EQ(lines.back().kind, SingleKind::kRLC);
    ExpectEveryLineHolds(lines, 0.01);
}

// The ratio of the period means of v(n) and v(f) over the last whole period of the train
// before `stop` in the raw file `raw`; NaN when the raw file cannot be read.
double LastPeriodMeanRatio(const std::string& raw, const PulseTrain& p, double stop) {
    RawFile file;
    if (!file.Open(raw)) return NAN;
    const auto time = file.Scale();
    const auto vn = file.Real("V(n)"), vf = file.Real("V(f)");
    if (!time || !vn || !vf || time->size() < 2) return NAN;
    const std::vector<double>& t = *time;
    const double lo = p.delay + std::floor((stop - p.delay) / p.period - 1.0) * p.period;
    const double hi = lo + p.period;
    // The integral over lo .. hi of the piecewise-linear run.
    auto integral = [&](const std::vector<double>& y) {
        auto at = [&](double s, size_t j) {
            return y[j] + (s - t[j]) / (t[j + 1] - t[j]) * (y[j + 1] - y[j]);
        };
        double sum = 0.0;
        for (size_t j = 0; j + 1 < t.size(); j++) {
            const double a = std::max(t[j], lo), b = std::min(t[j + 1], hi);
            if (b > a) sum += 0.5 * (b - a) * (at(a, j) + at(b, j));
        }
        return sum;
    };
    return integral(*vn) / integral(*vf);
}

TEST(SingleLineTable, ACompactedRcLineKeepsItsDcLevel) {
    // Seed 18 line 9: an RC line of 987 ohm and 491 pF (r c len^2 = 485 ns) fed through
    // 395 kohm into 50 ohm by a 103 ns train. The history's compaction joins about a third of
    // the run's points. Each joined stretch that lost its charge (a chord) left it in the
    // line's convolutions, whose responses fade as the root of the lag, and the period mean of
    // v(n) / v(f) drifted from its uncompacted level as the root of the run: 3.1e-4 of it by
    // 100 us, 1.1e-3 by 1 ms (the uncompacted run stays within 2.4e-4 of the exact
    // (R + 50) / 50 to 1 ms). A join that keeps each stretch's integral and first moment
    // leaves 1e-5 at 100 us (3.7e-5 at 1 ms, 5.4e-5 at 3 ms); held to 1e-4, a tenth of
    // reltol, the share of the line's tolerance the compaction may take.
    const Single s = DrawSingle(18, 9, 1e-4);
    ASSERT_EQ(s.kind, SingleKind::kRC);
    std::string deck = SingleDeck(s);
    const std::string options = ".options ";
    const size_t at = deck.find(options);
    ASSERT_NE(at, std::string::npos);
    const std::string uncompacted =
        deck.substr(0, at) + options + "trytocompact=0 " + deck.substr(at + options.size());
    // The double build's uncompacted run is the reference of both builds (the builds'
    // uncompacted runs agree to 6e-6).
    struct Run {
        bool extended, compacted;
    };
    const Run runs[] = {{false, false}, {false, true}, {true, true}};
    double ratio[3] = {NAN, NAN, NAN};
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    RunInProcesses(
        3, TableJobs(), work.path, "run",
        [&](size_t k, const std::string& dir) {
            const std::string path = (fs::path(dir) / "line.cir").string(), raw = path + ".raw";
            std::ofstream(path) << (runs[k].compacted ? deck : uncompacted);
            double wall = 0.0;
            const int status = RunDeckIsolated(path, raw, runs[k].extended, 120, &wall);
            const double r = status == 0 ? LastPeriodMeanRatio(raw, s.drive, s.stop) : NAN;
            std::ofstream(fs::path(dir) / "ratio.txt") << std::setprecision(17) << r;
        },
        [&](size_t k, const std::string& dir, int) {
            std::ifstream(fs::path(dir) / "ratio.txt") >> ratio[k];
        });
    for (int k : {1, 2}) {
        SCOPED_TRACE(runs[k].extended ? "extended" : "double");
        EXPECT_NEAR(ratio[k] / ratio[0], 1.0, 1e-4)
            << std::setprecision(9) << ratio[k] << " against " << ratio[0];
    }
}

TEST(SingleLineDecks, ReportedShortDecksHoldTheirExactReferences) {
    // The matched 5 ns lines (T, and O without loss) exact to 1e-6 of the swing where they
    // were 4.9 % off before the wave arrived; the low-loss matched RLC line within 1 % where
    // it was 6.0 % off next to each arriving edge (measured 0.17 %).
    const fs::path dir = fs::path(testpaths::Fixtures()) / "lines";
    std::vector<Single> exact, lossy;
    for (const char* name : {"tline-matched-far-end-moves-early.cir", "ltra-lc-matched-far-end-moves-early.cir"})
        exact.push_back(ReadSingleDeck((dir / name).string()));
    lossy.push_back(ReadSingleDeck((dir / "ltra-rlc-lowloss-matched-edge-error.cir").string()));
    ExpectEveryLineHolds(exact, 1e-6);
    ExpectEveryLineHolds(lossy, 0.01);
}

TEST(SingleLineDecks, ALossyLineKeepsItsDcLevelUnderAPulseTrain) {
    // A lossy line (seed 99 line 2: r len = 274 ohm, alpha td = 2.8) between a 4.4 ohm
    // source and a 1.6 kohm load. Once settled, the far end's mean over a period of the train
    // is the train's mean through the resistive divider. The convolutions take each port as
    // straight between points; the uneven steps after every corner left the same charge
    // each period, and the line's DC, resting on its responses' root-of-time tails, moved
    // with the root of the run's length: +2.6 mV by 10 us (+26 mV, 3 % of the swing, by
    // 1 ms). Bound: 0.3 mV, 7e-4 of the level, within the run's reltol of it and seven times
    // what either build now leaves (-0.043 mV; the near end, which its source holds, shows
    // -0.019 mV for the trapezoid of the points alone).
    // The second deck adds to the train a 10 mV one whose corners lie 1 ps and 4 ps after
    // the first one's: the breakpoints crowd each corner with tiny steps, and the latest two
    // dozen slope changes, which the account once counted alone, spanned a sliver of the
    // responses' bending; the far end drifted +0.70 mV by 5 us (+2.5 mV by 50 us, as the
    // root of the run). Now it wanders within 0.05 mV (to 200 us).
    const double rs = 4.35741506915, rf = 1637.86457582, rlen = 60.6945721361 * 4.50603818677;
    const double period = 1.04e-7, delay = 1e-9;
    const double mean = (4.5e-8 + 0.5 * (1e-9 + 1.4e-8)) / period;
    struct Deck {
        const char* name;
        const char* extra;  // a second source in series
        double stop, level;
    };
    const Deck decks[] = {
        {"rlcdc", "", 1e-5, mean * rf / (rs + rlen + rf)},
        {"rlccrowd", "Vx s s1 PULSE(0 0.01 1.001e-09 1.003e-09 1.4e-08 4.5e-08 1.04e-07)\n", 5e-6,
         (mean + 0.01 * (4.5e-8 + 0.5 * (1.003e-9 + 1.4e-8)) / period) * rf / (rs + rlen + rf)},
    };
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    for (const Deck& d : decks) {
        const std::string deck = work.path + "/" + d.name + ".cir";
        char tran[64];
        std::snprintf(tran, sizeof tran, ".tran 5e-09 %g 0 5e-09\n", d.stop);
        std::ofstream(deck) << "rlc line under a pulse train\nV1 " << (*d.extra ? "s1" : "s")
                            << " 0 PULSE(0 1 1e-09 1e-09 1.4e-08 4.5e-08 1.04e-07)\n"
                            << d.extra
                            << "Rs s n 4.35741506915\nO1 n 0 f 0 lm\n"
                               ".model lm ltra r=60.6945721361 l=1.56592081502e-07 "
                               "c=6.40622920808e-11 len=4.50603818677\n"
                               "Rf f 0 1637.86457582\n.options numdgt=15 plotwinsize=0\n"
                               ".save v(n) v(f)\n"
                            << tran << ".end\n";
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (extended ? ", extended" : ", double"));
            const std::string raw = work.path + "/" + d.name + (extended ? "_L.raw" : ".raw");
            double wall = 0.0;
            ASSERT_EQ(0, RunDeckIsolated(deck, raw, extended, 120, &wall));
            RawFile file;
            ASSERT_TRUE(file.Open(raw)) << file.Error();
            const auto time = file.Scale();
            const auto vf = file.Real("v(f)");
            ASSERT_TRUE(time && vf && time->size() == vf->size());
            const double to = delay + std::floor((d.stop - delay) / period) * period,
                         from = to - period;
            ASSERT_GE(time->back(), to);
            // The mean by the trapezoids of the run's points, the ends interpolated.
            auto at = [&](double x) {
                const size_t k = std::lower_bound(time->begin(), time->end(), x) - time->begin();
                if (k == 0) return (*vf)[0];
                const double f = (x - (*time)[k - 1]) / ((*time)[k] - (*time)[k - 1]);
                return (*vf)[k - 1] + f * ((*vf)[k] - (*vf)[k - 1]);
            };
            double area = 0.0, t0 = from, v0 = at(from);
            for (size_t k = 0; k < time->size() && t0 < to; k++) {
                if ((*time)[k] <= from) continue;
                const double t1 = std::min((*time)[k], to),
                             v1 = (*time)[k] < to ? (*vf)[k] : at(to);
                area += 0.5 * (v0 + v1) * (t1 - t0);
                t0 = t1, v0 = v1;
            }
            EXPECT_NEAR(area / period, d.level, 3e-4);
        }
    }
}

TEST(SingleLineReferences, EdgesSuperposedFollowTheWholeRunAsOneTransient) {
    // The late reference sums one pulse's exact response shifted to every edge of the train;
    // over the first periods it must give what the whole run taken as one transient gives:
    // the same line equations, but another grid, another period and no superposition. Both
    // take the harmonics up to their grid's (a 400th of the shortest edge), which rounds each
    // corner of a wave that arrives unsmoothed (RLC) by up to 4.3e-4 of the swing, falling
    // with the grid (a grid 4 times finer: 1e-4); an RC line's smooth waves agree to 4e-6.
    // An edge left out or shifted costs a share of the swing.
    int checked = 0;
    for (uint64_t seed : {20270242u, 20270243u, 20270244u})
        for (int index : {2, 3, 5}) {
            const Single s = DrawSingle(seed, index);
            SCOPED_TRACE(s.name);
            const double until = s.drive.delay + 3.0 * s.drive.period;
            std::vector<double> t;
            for (int i = 0; i <= 3000; i++) t.push_back(until * i / 3000.0);
            std::vector<double> a[2], b[2];
            if (!ExactByEdges(s, t, a) || !ExactByTransient(s, t, b)) continue;
            for (int e = 0; e < 2; e++) {
                const auto [lo, hi] = std::minmax_element(b[e].begin(), b[e].end());
                const double swing = std::max(*hi - *lo, 1e-6);
                double worst = 0.0;
                for (size_t i = 0; i < t.size(); i++) worst = std::max(worst, std::fabs(a[e][i] - b[e][i]) / swing);
                EXPECT_LT(worst, 1e-3) << (e ? "far" : "near");
            }
            checked++;
        }
    EXPECT_EQ(checked, 9);
}

// The largest difference of two ends' waves over the times, of b's swing.
double WorstOfSwing(const std::vector<double>& a, const std::vector<double>& b) {
    const auto [lo, hi] = std::minmax_element(b.begin(), b.end());
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst / std::max(*hi - *lo, 1e-6);
}

TEST(SingleLineReferences, DampedPeriodGivesTheSettledTransient) {
    // A line whose slowest transient outlasts any grid that could settle it (seed 141 line 8:
    // 452 pF behind 32 kohm, 14.5 us, against 1 ns edges) takes its early reference from a
    // damped period: the departure from the DC times e^(-damping t), which also damps what the
    // earlier periods leave, multiplied back afterwards. Where the settled period fits it must
    // give what that gives (another period, another grid, no damping), here the damping
    // alone settling the period over the train's first pulse: measured up to 3e-8 of the
    // swing, bound 1e-6 (the sums' rounding, magnified by at most e). A damping that settles
    // too little (over the line's own decay where the test damps alone) was off by 0.77 of
    // the swing on the RC line and by 1e17 on an RLC line.
    int checked = 0;
    for (uint64_t seed : {20270242u, 20270243u})
        for (int index : {2, 3, 5}) {
            const Single s = DrawSingle(seed, index);
            SCOPED_TRACE(s.name);
            const double until = s.drive.delay + s.drive.period;
            if (seed == 20270242u && index != 3) continue;  // two RC lines, keeping the test quick
            std::vector<double> t;
            for (int i = 0; i <= 3000; i++) t.push_back(until * i / 3000.0);
            std::vector<double> settled[2], damped[2];
            ASSERT_TRUE(ExactByTransient(s, t, settled));
            ASSERT_TRUE(ExactByTransient(s, t, damped, true));
            for (int e = 0; e < 2; e++) EXPECT_LT(WorstOfSwing(damped[e], settled[e]), 1e-6) << (e ? "far" : "near");
            checked++;
        }
    EXPECT_EQ(checked, 4);
    // Seed 141 line 8 itself with edges of 20 ns, where its ladder converges: the damped
    // period against the ladder (which holds its own change to 3e-3 of the swing): measured
    // 1.0e-3 near, 1.2e-3 far.
    Single s = DrawSingle(141, 8, 1e-6);
    s.drive.rise = s.drive.fall = 20e-9;
    std::vector<double> t;
    for (int i = 0; i <= 2000; i++) t.push_back(s.drive.delay + 3.0 * s.drive.period * i / 2000.0);
    std::vector<double> ladder[2], damped[2];
    ASSERT_TRUE(ExactByLadder(s, t, ladder));
    ASSERT_TRUE(ExactByTransient(s, t, damped, true));
    for (int e = 0; e < 2; e++) EXPECT_LT(WorstOfSwing(damped[e], ladder[e]), 3e-3) << (e ? "far" : "near");
}

TEST(SingleLineReferences, EachPointIsHeldToThePeakOfItsOwnSpan) {
    // Three spans: the early window to 1, the late one from 3, the stretch between. Each
    // point is held to the largest exact magnitude of its own span: seed 414 line 2 (a Y
    // line) peaks at 2.871 V between the windows, whose peaks are 2.744 V and less, so against
    // the windows' peak its true crest was 2.2 % "over".
    const std::vector<double> t = {0.0, 0.5, 1.0, 2.0, 2.5, 3.0, 4.0};
    const std::vector<double> ref0 = {0.0, 2.744, 2.7, 2.871, 2.8, 2.5, 2.6};
    const double nan = NAN;
    struct Case {
        const char* what;
        std::vector<double> run, ref;
        double over;  // the worst excess of the swing (1 V)
        size_t at;
    } cases[] = {
        {"on the references", ref0, ref0, 0.0, 1},
        {"overshoot between the windows", {0.0, 2.7, 2.7, 2.891, 2.8, 2.5, 2.6}, ref0, 0.02, 3},
        {"an early point above its window's peak but below the crest", {0.0, 2.80, 2.7, 2.871, 2.8, 2.5, 2.6}, ref0, 0.056, 1},
        {"a late point above its window's peak", {0.0, 2.7, 2.7, 2.8, 2.8, 2.5, 2.65}, ref0, 0.05, 6},
        {"no reference between the windows: not judged there", {0.0, 2.7, 2.7, 9.0, 9.0, 2.5, 2.55}, {0.0, 2.744, 2.7, nan, nan, 2.5, 2.6}, -0.044, 1},
        {"a point that is not finite", {0.0, 2.7, 2.7, INFINITY, 2.8, 2.5, 2.6}, ref0, INFINITY, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The near end rests where the far end has references.
        const std::vector<double> quiet(t.size(), 0.0);
        std::vector<double> still = c.ref;
        for (double& v : still) v *= 0.0;
        const std::vector<double>* y[2] = {&quiet, &c.run};
        const std::vector<double> ref[2] = {still, c.ref};
        const PeakExcess x = ExcessOverPeaks(t, y, ref, 1.0, 3.0, 1.0);
        if (std::isinf(c.over)) {
            EXPECT_EQ(x.over, c.over);
        } else {
            EXPECT_NEAR(x.over, c.over, 1e-12);
        }
        if (std::isfinite(c.over)) {
            EXPECT_EQ(x.point, c.at);
        }
        EXPECT_EQ(x.end, 1);
    }
    // No reference anywhere: nothing judged.
    const std::vector<double> none(t.size(), NAN), run(t.size(), 1.0);
    const std::vector<double>* y[2] = {&run, &run};
    const std::vector<double> ref[2] = {none, none};
    EXPECT_TRUE(std::isnan(ExcessOverPeaks(t, y, ref, 1.0, 3.0, 1.0).over));
}

TEST(SingleLineReferences, LosslessSweepGivesTheReflectionsSumAtEveryTime) {
    // The closed form of a lossless line swept corner by corner must give what summing every
    // reflection at each time gives, at times between corners and on them (the source's
    // corners and their arrivals, where the run's points lie). Seed 64 line 6 rings through
    // about 2,200 reflections (ends of 8.6 kohm and 768 kohm on 57 ohm); summed at each of its
    // 16 million points over 1 ms the check took hours. Over 20 us the sweep passes about
    // 10^5 corners, so it takes its value afresh from the sums many times; between those it
    // carries only rounding, where a corner missed or weighted wrongly is a share of the
    // swing. Measured up to 1.8e-11 of the swing (the sums' own rounding of times shifted by
    // a thousand delays); the bound 1e-9.
    std::vector<Single> lines = {DrawSingle(64, 6, 2e-5)};
    for (int i = 0; lines.size() < 4; i++)
        if (const Single s = DrawSingle(20270102, i, 2e-5); s.kind == SingleKind::kT || s.kind == SingleKind::kLC)
            lines.push_back(s);
    Random r{7};
    for (const Single& s : lines) {
        SCOPED_TRACE(s.name);
        const PulseTrain& p = s.drive;
        const double td = s.kind == SingleKind::kT ? s.c : s.Td();
        std::vector<double> t;
        for (double c = p.delay; c < s.stop; c += p.period)
            for (double at : {c, c + p.rise, c + p.rise + p.width})
                for (int m = 0; m < 3; m++) t.push_back(at + m * td);
        for (int i = 0; i < 20000; i++) t.push_back(s.stop * r.Unit());
        std::sort(t.begin(), t.end());
        std::vector<double> swept[2], summed[2];
        LosslessEnds(s, t, swept);
        LosslessEnds(s, t, summed, true);
        for (int e = 0; e < 2; e++) {
            const auto [lo, hi] = std::minmax_element(summed[e].begin(), summed[e].end());
            double worst = 0.0;
            for (size_t i = 0; i < t.size(); i++) {
                const double d = std::fabs(swept[e][i] - summed[e][i]);
                worst = d > worst || std::isnan(d) ? d : worst;
            }
            EXPECT_LT(worst / (*hi - *lo), 1e-9) << (e ? "far" : "near");
        }
    }
}

TEST(YLineTable, RandomSingleLossyLinesHoldTheirExactReferences) {
    // 12 Y lines of seed 20270113 (4 each without loss, with series loss of 0.1 to 500 ohm/m,
    // and with shunt loss too), 10 cm to 10 m, matched ends and ends of 1 ohm to 1 Mohm,
    // pulse trains of edges from 1 to 20 ns, run for 10 us. A line without loss is an exact
    // delay line (measured within 2.7e-5 of the swing of its closed form); one whose fits
    // are passive and within 5e-3 of the exact line's reflections runs on them (within
    // 1.3e-3); the others run as coupled lines of one conductor. Before, the fitted lines
    // gained energy: 11 of these 12 were 1.1 % to 287 % of the swing off.
    // Then lines of other seeds without shunt loss that run as coupled lines: three whose
    // sections are shorter than a step, 1.4 %, 1.2 % and 1.0 % off where the corners the
    // sections' waves turned were found only at the load after the accepted point, too late
    // to land a point within the step already chosen; and one of 1 ns edges between 18 and
    // 46 kohm, whose waves ring for many passes, 1.1 % off where each corner left between
    // points could cost the coupled line's whole tolerance (now 0.65 %). And a line with
    // shunt loss between 156 and 27 kohm whose fits were within 3.2e-3 of its reflections
    // at its own impedance but 0.11 off at 15 kohm: it ran on them 2.8 % off while the line
    // charged; now it runs as a coupled line (0.25 %). A line with shunt loss whose 42
    // sections are all shorter than its steps, 1.1 % off where the steps' damping rounded
    // each arriving corner (the steps held only their lag); now 0.64 %. And a line on its
    // fits between 403 and 1.1 ohm, 1.03 % off late against the pulse train's harmonics,
    // which rounded its 6 ns edges; against the edges superposed it is 0.31 %.
    // And two lines that were off by some ten times reltol of their ports' swing: a ringing
    // coupled-path line (0.38 ohm of loss between 31.7 and 4.2 kohm, its waves bouncing for
    // hundreds of passes) 1.39 % off where each pass's arrivals took the whole corner share
    // (now 0.05 %); and a line on its fits between 75 kohm and 39 ohm, 1.15 % off where
    // steps of a whole delay took its curved ends as straight (now 0.42 %).
    std::vector<Single> lines;
    for (int i = 0; i < 12; i++) lines.push_back(DrawYLine(20270113, i, 1e-5));
    for (auto [seed, index] : {std::pair{20270204, 7}, {20270208, 1}, {20270209, 7}, {20270215, 4},
                               {20270228, 5}, {20270222, 2}, {20270234, 5}, {405, 1}, {402, 11}})
        lines.push_back(DrawYLine(uint64_t(seed), index, 1e-5));
    ExpectEveryLineHolds(lines, 0.01);
    // A coupled line driven by a ramp from the run's start: that corner was never found
    // (nothing came before it), so a share of the wave crossed the first section by the
    // straight line from the point before its arrival and reached the far end 3 ns before
    // the delay, 0.97 % of the swing off. Now 4.7e-4: within 2e-3, the sections' own
    // accuracy at the drive's edges with a margin.
    ExpectEveryLineHolds({DrawYLine(20270201, 1, 1e-5)}, 2e-3);
}

TEST(YLineDecks, ReportedYDecksHoldTheirExactReferences) {
    // R 200 ohm/m over 1 m between 5 ohm and 10 kohm: it grew to 3.7e35 V by 10 us; now
    // within 0.35 % of the swing early and late, nowhere beyond the exact peak. The low-loss
    // matched line of the lossy-line deck (R 1 ohm/m, 5 ns) as a Y card: 5.9 % off next to
    // each arriving edge before, now 0.71 %.
    const fs::path dir = fs::path(testpaths::Fixtures()) / "lines";
    std::vector<Single> lines = {
        ReadSingleDeck((dir / "ytxl-high-loss-grows-without-bound.cir").string()),
        ReadSingleDeck((dir / "ltra-rlc-lowloss-matched-edge-error.cir").string())};
    lines[1].txl = true;
    lines[1].name += " Y";
    ExpectEveryLineHolds(lines, 0.01);
}

}  // namespace
}  // namespace cplref
