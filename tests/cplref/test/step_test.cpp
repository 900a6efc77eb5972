// The coupled line's step control on fast edges, run through both builds: with a largest step
// set, halving it moves the waveform by little (the corners of the waves are carried on
// samples that stand within a small share of the tolerance of them), and by about a quarter
// of that at the next halving (that share falls as the square of a finer step); steps cut to a
// section's delay are taken alike by the two precisions, so that their runs do not part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "line.h"
#include "waveform/rawfile.h"

namespace cplref {
namespace {

struct Ends {
    std::vector<double> t;
    std::vector<std::vector<double>> ends;  // V(n1)..V(nN), V(f1)..V(fN)
};

// The line's deck through one build; its ends' waveforms.
Ends RunLine(const Line& k, const std::string& folder, const std::string& name, bool extended) {
    Ends r;
    const std::string deck = folder + "/" + name + ".cir", raw = folder + "/" + name + ".raw";
    std::ofstream(deck) << Deck(k, false);
    double wall = 0.0;
    EXPECT_EQ(0, RunDeckIsolated(deck, raw, extended, 120, &wall)) << name;
    RawFile file;
    if (!file.Open(raw)) {
        ADD_FAILURE() << name << ": " << file.Error();
        return r;
    }
    r.t = file.Scale().value_or(std::vector<double>{});
    for (int e = 0; e < 2 * k.n; e++) {
        const std::string end = std::string(e < k.n ? "v(n" : "v(f") + std::to_string(e % k.n + 1) + ")";
        r.ends.push_back(file.Real(end).value_or(std::vector<double>{}));
        EXPECT_EQ(r.t.size(), r.ends.back().size()) << name << " " << end;
    }
    return r;
}

// The largest difference of run a's ends from run b's (b linearly interpolated at a's
// points), over the largest range any end of b sweeps.
double Apart(const Ends& a, const Ends& b) {
    double range = 0.0, most = 0.0;
    for (const std::vector<double>& y : b.ends)
        if (!y.empty()) range = std::max(range, *std::max_element(y.begin(), y.end()) - *std::min_element(y.begin(), y.end()));
    for (size_t e = 0; e < a.ends.size() && e < b.ends.size(); e++) {
        size_t j = 0;
        for (size_t i = 0; i < a.t.size() && i < a.ends[e].size(); i++) {
            while (j + 2 < b.t.size() && b.t[j + 1] < a.t[i]) j++;
            if (j + 1 >= b.t.size() || b.ends[e].size() != b.t.size()) break;
            const double u = (a.t[i] - b.t[j]) / (b.t[j + 1] - b.t[j]);
            const double y = b.ends[e][j] + u * (b.ends[e][j + 1] - b.ends[e][j]);
            most = std::max(most, std::fabs(a.ends[e][i] - y));
        }
    }
    return range > 0.0 ? most / range : INFINITY;
}

// The line through both builds: their ends within 1e-6 of the largest range of each other.
void ExpectBuildsAgree(const Line& k) {
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    const Ends d = RunLine(k, work.path, "double", false);
    const Ends l = RunLine(k, work.path, "extended", true);
    EXPECT_LT(Apart(d, l), 1e-6) << k.name;
}

// The differences of the line's runs at tmax / 2^from and the next halving, and of that one
// and the halving after it, as a share of the largest range of an end, in one build.
std::pair<double, double> Halvings(const Line& k, int from, bool extended, const std::string& folder) {
    std::vector<Ends> runs;
    for (int halving = from; halving < from + 3; halving++) {
        Line held = k;
        held.tmax = std::ldexp(k.tmax, -halving);
        runs.push_back(RunLine(held, folder, (extended ? "L" : "D") + std::to_string(halving), extended));
    }
    return {Apart(runs[0], runs[1]), Apart(runs[1], runs[2])};
}

// Fast line `index` of `seed` in both builds, from tmax / 2^from: the first difference below
// 1e-3 of the largest range and the ratio of the two within [fewest, most].
void ExpectHalvingsFall(uint64_t seed, int index, int from, double fewest, double most) {
    const Line k = DrawFastEdge(seed, index);
    ASSERT_GT(k.tmax, 0.0);
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const auto [first, second] = Halvings(k, from, extended, work.path);
        EXPECT_LT(first, 1e-3);
        EXPECT_GT(first / second, fewest) << first << " then " << second;
        EXPECT_LT(first / second, most) << first << " then " << second;
    }
}

TEST(CplStepControl, AHeldStepCarriesTheCornersOfAFastEdgeAndConvergesAsItsSquare) {
    // Fast seed 14 line 7: 6.4 cm, 4 conductors, 38 sections, 13.7 ps edges, tmax a fiftieth
    // of the rise, and a half and a quarter of that. Its corners cross every junction of the
    // line on each of some 14 traversals; where the samples that served them might stand a
    // part of a step off, the misses added up as the first power of the step: the run was
    // 1.21 % of the swing off the exact line at tmax and 0.68 % at half of it, 5.5e-3 of the
    // largest range of an end apart. Now both are 0.08 % off the exact line and 4.1e-4 apart.
    // The exact line cannot show the step's order here: the sections' own error (0.064 % of
    // the swing) is far above the step's part and the same in every run, so the order is
    // taken from successive halvings, whose differences fall by four a halving at second
    // order. Where a corner's share of the tolerance was fixed below tmax, the differences
    // stopped at that share (4.7e-4 then 3.9e-4 of the largest range, 1.19); now the share
    // falls as the square of the step below a fiftieth of the edge (4.1e-4 then 8.4e-5,
    // 4.8), and the least slope change worth a sample falls as the square of the step too
    // (4.2e-4 then 4.4e-5, 9.6: the first run, at a fiftieth, keeps the table's rule).
    // Bounds: whether a corner is worth a sample is a threshold, so one halving's ratio
    // scatters about 4 (2.4 to 13 over the halvings measured on this line and on seeds 2, 5,
    // 41 and 84); a fixed floor gives about 1, a first-order part 2.
    ExpectHalvingsFall(14, 7, 0, 3.0, 16.0);
}

TEST(CplStepControl, ASharpCornerTightensTheReachOfAKnotAlreadyDueForASmallerOne) {
    // Fast seed 84 line 1: 16.9 m, 2 conductors, 30 sections, one 2.3 ns edge, tmax a
    // hundredth of the rise and halvings of it. The edge's end reaches junction 25 at the
    // very time a smaller corner of the other side had asked a knot for, with a reach of
    // 1.5e-13 s; the sharp corner found that knot due and left it so, the knot gave way to a
    // point of the circuit 1.4e-13 s after it, and the corner went on from there to the
    // port: the run at tr/400 stood a part of its step off the run at tr/200, 1.98e-5 of the
    // largest range after 3.22e-5 at the halving before (1.6). The knot due now keeps the
    // nearer reach: 3.21e-5 then 1.03e-5 (3.1); with the least slope change worth a sample
    // falling as the square of the step, 2.0e-5 then 1.5e-6. Bound 2.5: second order with
    // the corner rule's thresholds scatters 2.4 to 13 a halving (see the test above), a
    // stand-in a fixed share of a step off gives the 1.6 of first order and less.
    ExpectHalvingsFall(84, 1, 1, 2.5, INFINITY);
}

TEST(CplStepControl, DefaultStepsServeACornerOnlyWithAKnotNearIt) {
    // Fast seed 7 line 2 (12.7 cm, 3 conductors, 5.4 ps edges) with the default steps: a
    // knot counted as a corner's sample within the whole tolerance, though the
    // corner's own share is a tenth of it; samples most of a step off the corners stood in
    // for them, the next junctions took the corners from there, and V(f2) was 3.85 % of the
    // swing off the exact line at 1.09 ns (the bound is 3 %; now 0.36 %). Held here against
    // a run of a largest step a fiftieth of the rise: 3.9e-2 of the largest range apart
    // before, now 2.6e-3.
    const Line k = DrawFastEdge(7, 2);
    ASSERT_EQ(k.tmax, 0.0);
    Line held = k;
    held.tmax = 5.4419612941297099e-12 / 50.0;  // a fiftieth of its edges
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    const Ends coarse = RunLine(k, work.path, "default", false);
    const Ends fine = RunLine(held, work.path, "held", false);
    EXPECT_LT(Apart(coarse, fine), 1e-2);
}

TEST(CplStepControl, DefaultStepsLandAFastModesArrivalAtTheFarPorts) {
    // Fast seed 96 line 2 (24 cm, 3 conductors, 102 sections, 20 ps edge) with the default
    // steps: the fastest mode's last section (5.1 ps) is shorter than the steps there
    // (5.7 ps), so the corner at the last junction was found only after the step that passed
    // its arrival at the far port, and the edge's start reached V(f1) a step early: 6.4 % of
    // the swing off the exact line at 1.178 ns (the bound is 3 %; now 0.36 %). Held here
    // against a run of a largest step a fiftieth of the rise: 5.8e-2 of the largest range
    // apart before, now 3.3e-3, in both builds.
    const Line k = DrawFastEdge(96, 2);
    ASSERT_EQ(k.tmax, 0.0);
    Line held = k;
    held.tmax = (4.7154874210650328e-10 - 4.5128645727830436e-10) / 50.0;  // a fiftieth of its edge
    ScratchDir work;
    ASSERT_FALSE(work.path.empty());
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const Ends coarse = RunLine(k, work.path, extended ? "defaultL" : "default", extended);
        const Ends fine = RunLine(held, work.path, extended ? "heldL" : "held", extended);
        EXPECT_LT(Apart(coarse, fine), 1e-2);
    }
}

TEST(CplStepControl, StepsCutToASectionsDelayPartNeitherBuild) {
    // Fast seed 7 line 2 (12.7 cm, 3 conductors, 5.4 ps edges, default steps): the steps
    // that a junction's knots limit to its shortest section's delay come back from the sum
    // and difference of their ends a digit off, and a section whose delay the step then
    // just exceeded in one build stepped as a short section there (its wave damped by the
    // weight above a half) and as a delay in the other, and a knot due at the step's end
    // was formed in one and dropped in the other: the runs parted at 0.71 ns and ended
    // 1.7e-2 of the range apart. Now the two precisions take such a step alike (5e-8 apart).
    ExpectBuildsAgree(DrawFastEdge(7, 2));
}

TEST(CplStepControl, CornerTimesChainedOverAllJunctionsPartNeitherBuild) {
    // Fast seed 10 line 2 (24.7 cm, 3 conductors, 9.7 ps edges, default steps): a corner's
    // arrival at a junction is the arrival at the one before plus a section's delay, summed
    // over thousands of junctions in the run. Summed as they came, the times carried each
    // precision's own rounding, and once they lay 3e-10 of the time apart (at 4.6 ns) the
    // knot and serving tests on them fell either way: the builds parted there, 1.12 % and
    // 1.35 % off the exact line. The times are now held on a grid both precisions sum alike.
    ExpectBuildsAgree(DrawFastEdge(10, 2));
}

}  // namespace
}  // namespace cplref
