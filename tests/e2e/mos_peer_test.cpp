// MOSFET levels 1, 2 and 3 against the reference simulator (Debian's ngspice): a 51-stage
// CMOS ring oscillator and a five-transistor transconductance amplifier (DC, AC and
// transient). The netlists are plain SPICE and run unchanged in both programs; the cases
// skip when ngspice is not installed.
//
// Tolerances. The drain-current laws and the bulk junctions are the same in both programs,
// so the DC operating points agree to rounding and the low-frequency gain to 1e-5. The gate
// charges are not: our levels 1 to 3 take them from the Yang-Chatterjee charge model (flat
// band at -1 V, body coefficient k1, all channel charge to the source in saturation), the
// reference from Meyer's capacitances. Without an oxide (level 1 without tox, so no intrinsic
// charge in either program) the ring oscillator's period agrees to 0.1 %; with an oxide our
// gate capacitance is larger and the period is 10 % (level 1) to 15 % (levels 2, 3) longer, so
// there the period is held to 25 % and the swing to 2 %; the amplifier's gain at 10 MHz,
// where the gate capacitances load the output, to 3 % and its transient output to 1 mV of a
// 180 mV swing. The reference's level-2 and level-3 AC conductances differ from the slopes of
// its own currents, so the OTA's gain is compared with the slope of its DC sweep (see below).
#include "mos_netlists.h"
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

std::string Ota(int level, const std::string& analysis) {
    return "five transistor ota\n" + corvena_test::MosModels(level, true) +
           "vdd vdd 0 3.3\nvcm cm 0 1.5\nvin inp cm dc 0 ac 1 sin(0 1m 100k)\nvinn inn cm 0\n"
           "ib vdd bias 20u\n"
           "m5 bias bias 0 0 nch w=10u l=2u ad=20p as=20p pd=24u ps=24u\n"
           "m0 tail bias 0 0 nch w=20u l=2u ad=40p as=40p pd=44u ps=44u\n"
           "m1 x inp tail 0 nch w=20u l=2u ad=40p as=40p pd=44u ps=44u\n"
           "m2 out inn tail 0 nch w=20u l=2u ad=40p as=40p pd=44u ps=44u\n"
           "m3 x x vdd vdd pch w=20u l=2u ad=40p as=40p pd=44u ps=44u\n"
           "m4 out x vdd vdd pch w=20u l=2u ad=40p as=40p pd=44u ps=44u\n"
           "cl out 0 1p\n" +
           analysis + "\n.options plotwinsize=0\n.end\n";
}

// Runs the netlist through both programs; our raw file and the reference's first plot.
struct Runs {
    TempDir dir;  // the raw file is read from it on demand
    RawFile ours;
    peer::PeerPlot theirs;
    bool ok = false;
};

void RunBoth(const std::string& netlist, Runs* r) {
    std::vector<peer::PeerPlot> plots;
    ASSERT_TRUE(e2e::RunBoth(r->dir, "c", netlist, &r->ours, &plots));
    r->theirs = plots.front();
    r->ok = true;
}

std::vector<double> Ours(Runs& r, const std::string& name) {
    std::optional<std::vector<double>> y = r.ours.Real(name);
    EXPECT_TRUE(y) << name << ": " << r.ours.Error();
    return y ? *y : std::vector<double>();
}

std::vector<double> Theirs(const Runs& r, const std::string& name) {
    const int col = r.theirs.Find(name);
    EXPECT_GE(col, 0) << name;
    return col >= 0 ? r.theirs.Real(col) : std::vector<double>();
}

// Mean period of the rising crossings of half the supply after `from`.
double Period(const std::vector<double>& t, const std::vector<double>& y, double from) {
    std::vector<double> at;
    for (size_t k = 1; k < t.size(); k++)
        if (std::fabs(t[k]) > from && y[k - 1] < 1.65 && y[k] >= 1.65) {
            const double t0 = std::fabs(t[k - 1]), t1 = std::fabs(t[k]);
            at.push_back(t0 + (1.65 - y[k - 1]) * (t1 - t0) / (y[k] - y[k - 1]));
        }
    if (at.size() < 2) return 0.0;
    return (at.back() - at.front()) / double(at.size() - 1);
}

std::vector<double> Abs(std::vector<double> t) {
    for (double& v : t) v = std::fabs(v);
    return t;
}

TEST(MosPeer, RingOscillatorPeriodAndSwing) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    struct Case {
        int level;
        bool oxide;
        double periodTolerance;  // relative
    } cases[] = {{1, false, 1e-3}, {1, true, 0.25}, {2, true, 0.25}, {3, true, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.oxide ? " with tox" : " without tox"));
        Runs r;
        RunBoth(corvena_test::RingOscillator(c.level, c.oxide, "0.1n 200n 0 0.02n"), &r);
        if (!r.ok) continue;
        const std::vector<double> t1 = Abs(*r.ours.Scale()), y1 = Ours(r, "V(n10)");
        const std::vector<double> t2 = r.theirs.Real(0), y2 = Theirs(r, "v(n10)");
        ASSERT_FALSE(y1.empty());
        ASSERT_FALSE(y2.empty());
        const double p1 = Period(t1, y1, 50e-9), p2 = Period(t2, y2, 50e-9);
        ASSERT_GT(p2, 0.0);
        EXPECT_NEAR(p1, p2, c.periodTolerance * p2);
        const auto [lo1, hi1] = std::minmax_element(y1.begin(), y1.end());
        const auto [lo2, hi2] = std::minmax_element(y2.begin(), y2.end());
        EXPECT_NEAR(*hi1 - *lo1, *hi2 - *lo2, 0.02 * (*hi2 - *lo2));
        if (!c.oxide) {
            // The same charges: the waveforms agree over the first cycles too.
            double worst = 0.0;
            for (size_t k = 0; k < t2.size() && t2[k] < 60e-9; k++)
                worst = std::max(worst, std::fabs(peer::Interpolate(t1, y1, t2[k]) - y2[k]));
            EXPECT_LT(worst, 0.1);
        }
    }
}

// The time steps of the ring oscillator against the reference's at the same truncation
// factor. Our default factor (trtol) is 2, the reference's 7; the allowed second-order step
// grows with its square root, so at the defaults we take about twice the points (the
// whole-run benchmark's rings, whose rejected steps are all truncation rejections, none a
// Newton failure). With the factor written on both decks we take no more accepted points
// than the reference: measured 0.87, 0.62 and 0.75 of its count at 7 (levels 1 to 3, where the
// reference's levels 2 and 3 sit at their step ceiling of 0.1 ns) and 0.96 and 0.95 at 2
// (levels 1 and 2). A quarter above the reference's count leaves room for both programs'
// small changes and still catches a charge or a truncation rule gone wrong, which multiplies
// the points. Every point is written (plotwinsize=0), so the raw files count them.
TEST(MosPeer, RingOscillatorStepsLikeTheReferenceAtTheSameTruncationFactor) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    struct Case {
        int level;
        const char* trtol;
    } cases[] = {{1, "7"}, {2, "7"}, {3, "7"}, {1, "2"}, {2, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " at trtol " + c.trtol);
        std::string deck = corvena_test::RingOscillator(c.level, true, "0.1n 200n");
        const std::string options = ".options plotwinsize=0";
        deck.replace(deck.find(options), options.size(), options + " trtol=" + c.trtol);
        Runs r;
        RunBoth(deck, &r);
        if (!r.ok) continue;
        const size_t theirs = r.theirs.columns.front().size();
        EXPECT_GT(theirs, 1000u);
        EXPECT_LE(double(r.ours.NumPoints()), 1.25 * double(theirs)) << "reference " << theirs;
    }
}

TEST(MosPeer, TransconductanceAmplifierDcAcAndTransient) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        {
            Runs r;
            RunBoth(Ota(level, ".dc vcm 1.5 1.5 0.1"), &r);
            if (r.ok)
                for (const char* node : {"out", "x", "tail", "bias"}) {
                    const std::vector<double> a = Ours(r, std::string("V(") + node + ")"),
                                              b = Theirs(r, std::string("v(") + node + ")");
                    ASSERT_FALSE(a.empty());
                    ASSERT_FALSE(b.empty());
                    EXPECT_NEAR(a[0], b[0], 1e-5 * std::fabs(b[0]) + 1e-6) << node;
                }
        }
        // The low-frequency gain is the slope of the DC transfer curve. Both programs' DC
        // sweeps give it alike; the reference's AC gain of levels 2 and 3 does not (its written
        // conductances leave out terms of its own drain current: 0.9 % of the gain on level 2,
        // 0.05 % on level 3), so our AC gain is held to the slope of its DC sweep.
        double slope = 0.0;
        {
            Runs r;
            RunBoth(Ota(level, ".dc vin -1e-4 1e-4 1e-4\n"
                               ".options reltol=1e-10 abstol=1e-20 vntol=1e-14"),
                    &r);
            if (r.ok) {
                const std::vector<double> a = Ours(r, "V(out)"), b = Theirs(r, "v(out)");
                ASSERT_EQ(3u, a.size());
                ASSERT_EQ(3u, b.size());
                slope = (b[2] - b[0]) / 2e-4;
                EXPECT_NEAR((a[2] - a[0]) / 2e-4, slope, 1e-4 * std::fabs(slope));
            }
        }
        {
            Runs r;
            RunBoth(Ota(level, ".ac dec 10 1k 1g"), &r);
            if (r.ok) {
                std::optional<std::vector<std::complex<double>>> a = r.ours.Complex("V(out)");
                ASSERT_TRUE(a) << r.ours.Error();
                const int col = r.theirs.Find("v(out)");
                ASSERT_GE(col, 0);
                const auto& b = r.theirs.columns[size_t(col)];
                ASSERT_EQ(a->size(), b.size());
                EXPECT_NEAR(std::abs((*a)[0]), std::fabs(slope), 1e-4 * std::fabs(slope));
                if (level == 1) {
                    EXPECT_NEAR(std::abs((*a)[0]), std::abs(b[0]), 1e-5 * std::abs(b[0]));
                }
                EXPECT_NEAR(std::abs((*a)[40]), std::abs(b[40]), 0.03 * std::abs(b[40]));
            }
        }
        {
            Runs r;
            RunBoth(Ota(level, ".tran 0.1u 30u"), &r);
            if (r.ok) {
                const std::vector<double> t1 = Abs(*r.ours.Scale()), y1 = Ours(r, "V(out)");
                const std::vector<double> t2 = r.theirs.Real(0), y2 = Theirs(r, "v(out)");
                double worst = 0.0;
                for (size_t k = 0; k < t2.size(); k++)
                    worst = std::max(worst, std::fabs(peer::Interpolate(t1, y1, t2[k]) - y2[k]));
                EXPECT_LT(worst, 1e-3);
            }
        }
    }
}

// A gate driven through a resistor across its edge while the drain, held by a resistor alone,
// swings a little below the source: the device runs in reverse with its bulk forward of the
// reversed source. Levels 1 to 3 and both channel types run to the end at a tight reltol, and
// the final levels (the gate charges settled) agree with the reference to the run's tolerance.
// During the edge the two charge models differ, by up to 46 mV.
TEST(MosPeer, GateEdgeThroughAResistorWithTheDrainReversedRunsToTheEnd) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (int level : {1, 2, 3})
        for (const char* type : {"pmos", "nmos"}) {
            SCOPED_TRACE(std::string(type) + " level " + std::to_string(level));
            const bool p = type[0] == 'p';
            const std::string netlist =
                std::string("gate edge, drain to ground\nrg3 n3 0 538.692\nrg4 n4 0 15265\n") +
                "v1 s1 0 pulse(0 " + (p ? "4.02567" : "-4.02567") + " 5n 1n 1n 1 2)\n" +
                "rs1 s1 n4 344.053\nm1 n3 n4 0 0 mp1 w=10u l=2u\n.model mp1 " + type +
                " level=" + std::to_string(level) + " vto=" + (p ? "-0.7" : "0.7") +
                " kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
                ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 trtol=7 numdgt=15\n"
                ".tran 0.5n 20n\n.end\n";
            Runs r;
            RunBoth(netlist, &r);
            if (!r.ok) continue;
            const std::vector<double> t = Abs(*r.ours.Scale());
            ASSERT_FALSE(t.empty());
            EXPECT_NEAR(20e-9, t.back(), 1e-21);
            for (const char* node : {"n3", "n4"}) {
                const std::vector<double> a = Ours(r, std::string("V(") + node + ")"),
                                          b = Theirs(r, std::string("v(") + node + ")");
                ASSERT_FALSE(a.empty());
                ASSERT_FALSE(b.empty());
                // reltol |v| + vntol of the deck, the tolerance each run converges to.
                EXPECT_NEAR(a.back(), b.back(), 1e-7 * std::fabs(b.back()) + 1e-10) << node;
                double worst = 0.0;
                const std::vector<double> pt = r.theirs.Real(0);
                for (size_t k = 0; k < pt.size(); k++)
                    worst = std::max(worst, std::fabs(peer::Interpolate(t, a, pt[k]) - b[k]));
                // 46 mV at the drain and 39 mV at the gate, the charge models' difference
                // over the edge; a run that stalls or rings from point to point is far off.
                EXPECT_LT(worst, 0.06) << node;
            }
        }
}

}  // namespace
