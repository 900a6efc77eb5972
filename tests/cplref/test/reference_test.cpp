// The coupled lines' references against closed forms: the DC two-port of lines whose modes
// are known (one conductor, and a symmetric pair whose even and odd modes decouple) up to
// attenuations far beyond what a chain matrix holds, the terminated DC against hand
// solutions, and the ladder against the lossless matched line's delayed step, converging as
// 1/N^2, with a time stepping that is exact (independent of the step). The random lines are
// valid and survive their decks; the shared decks are read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "line.h"
#include "exact.h"
#include "reference.h"
#include "testpaths.h"

namespace cplref {
namespace {

// A line of n conductors with the given matrices, every end on `ohms` to ground.
Line Plain(int n, double length, const std::vector<double>& r, const std::vector<double>& l,
           const std::vector<double>& g, const std::vector<double>& c, double ohms) {
    Line k;
    k.name = "plain";
    k.n = n;
    k.length = length;
    auto full = [n](const std::vector<double>& v) {
        Matrix<double> m(n, n);
        m.a = v;
        return m;
    };
    k.R = full(r), k.L = full(l), k.G = full(g), k.C = full(c);
    k.near.assign(size_t(n), End{ohms, {}});
    k.far.assign(size_t(n), End{ohms, {}});
    k.stop = 1e-6;
    k.step = k.stop / 2000;
    return k;
}

// The admittance two-port of one mode of resistance r and conductance g per metre.
struct ModeY {
    double self, transfer;
};
ModeY Mode(double r, double g, double length) {
    if (g == 0.0) return {1.0 / (r * length), -1.0 / (r * length)};
    const double gamma = std::sqrt(r * g), z0 = std::sqrt(r / g), x = gamma * length;
    // coth and 1 / sinh written so that they hold for any attenuation.
    const double e = std::exp(-2.0 * x);
    return {(1.0 + e) / (1.0 - e) / z0, -2.0 * std::exp(-x) / (1.0 - e) / z0};
}

TEST(CplReference, DcTwoPortHoldsTheModesClosedFormAtAnyAttenuation) {
    // One conductor and a symmetric pair (R = r [[1, k], [k, 1]], G = g [[1, -m], [-m, 1]]: an
    // even mode of r (1 + k), g (1 - m) and an odd one of r (1 - k), g (1 + m)), from no shunt
    // loss to 240 nepers, where the far end's transfer is 1e-104 of the near end's and a chain
    // matrix of the whole line would hold nothing of it. Every entry within 1e-13 of itself:
    // the pieces add some tens of roundings of long double to the closed form's few of
    // double.
    const struct {
        double r, g, length;
    } cases[] = {{10.0, 0.0, 2.0}, {1e-3, 1e-6, 20.0}, {200.0, 1e-3, 3.0},
                 {2000.0, 3e-2, 20.0}, {1.0, 1e-2, 0.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << " g " << c.g << " length " << c.length);
        const Line one = Plain(1, c.length, {c.r}, {5e-7}, {c.g}, {1e-10}, 50.0);
        const Matrix<long double> y = DcAdmittance(one);
        const ModeY m = Mode(c.r, c.g, c.length);
        EXPECT_NEAR(double(y(0, 0)), m.self, 1e-13 * std::fabs(m.self));
        EXPECT_NEAR(double(y(1, 1)), m.self, 1e-13 * std::fabs(m.self));
        EXPECT_NEAR(double(y(0, 1)), m.transfer, 1e-13 * std::fabs(m.transfer));
        EXPECT_NEAR(double(y(1, 0)), m.transfer, 1e-13 * std::fabs(m.transfer));

        const double k = 0.3, mm = 0.4;
        const Line pair = Plain(2, c.length, {c.r, k * c.r, k * c.r, c.r}, {5e-7, 1e-7, 1e-7, 5e-7},
                                {c.g, -mm * c.g, -mm * c.g, c.g}, {1e-10, -2e-11, -2e-11, 1e-10}, 50.0);
        const Matrix<long double> y2 = DcAdmittance(pair);
        const ModeY even = Mode(c.r * (1 + k), c.g * (1 - mm), c.length);
        const ModeY odd = Mode(c.r * (1 - k), c.g * (1 + mm), c.length);
        // Conductor i at end a, conductor j at end b: the modes' sum or difference, halved.
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++)
                for (int a = 0; a < 2; a++)
                    for (int b = 0; b < 2; b++) {
                        const double se = a == b ? even.self : even.transfer;
                        const double so = a == b ? odd.self : odd.transfer;
                        const double expected = 0.5 * (se + (i == j ? so : -so));
                        const double scale = 0.5 * (std::fabs(se) + std::fabs(so));
                        EXPECT_NEAR(double(y2(a * 2 + i, b * 2 + j)), expected, 1e-13 * scale)
                            << i << j << a << b;
                    }
    }
}

TEST(CplReference, TerminatedDcSolvesHandWorkedCircuits) {
    // 10 ohm/m over 2 m between a 1 V source behind 50 ohm and 30 ohm: 0.5 V and 0.3 V. The
    // same line on the source itself: 1 V and 0.6 V. Open at the far end with shunt loss: the
    // far end is cosh(gamma l) below the near end, and the near end the divider of 50 ohm and
    // z0 coth(gamma l). R of 1e-4 ohm/m and less is held at 1e-4, as the element holds it.
    Line k = Plain(1, 2.0, {10.0}, {5e-7}, {0.0}, {1e-10}, 30.0);
    k.near[0] = End{50.0, Waveform::Dc(1.0)};
    std::vector<double> v = DcSolution(k, 0.0);
    EXPECT_NEAR(v[0], 0.5, 1e-15);
    EXPECT_NEAR(v[1], 0.3, 1e-15);
    k.near[0].ohms = 0.0;
    v = DcSolution(k, 0.0);
    EXPECT_NEAR(v[0], 1.0, 1e-15);
    EXPECT_NEAR(v[1], 0.6, 1e-15);

    Line s = Plain(1, 3.0, {200.0}, {5e-7}, {1e-3}, {1e-10}, INFINITY);
    s.near[0] = End{50.0, Waveform::Step(0.0, 2.0, 1e-9, 1e-9)};
    const double gamma = std::sqrt(0.2), z0 = std::sqrt(2e5), x = gamma * 3.0;
    const double zin = z0 / std::tanh(x), near = 2.0 * zin / (zin + 50.0);
    v = DcSolution(s, 5e-9);
    EXPECT_NEAR(v[0], near, 1e-14);
    EXPECT_NEAR(v[1], near / std::cosh(x), 1e-14);
    EXPECT_EQ(DcSolution(s, 0.0)[0], 0.0);

    Line floor = Plain(1, 1.0, {0.0}, {5e-7}, {0.0}, {1e-10}, 1.0);
    floor.near[0] = End{1.0, Waveform::Dc(1.0)};
    EXPECT_NEAR(DcSolution(floor, 0.0)[1], 1.0 / (2.0 + 1e-4), 1e-15);
}

// A lossless line (R at the element's floor) matched at both ends, driven by an edge of one
// delay: the near end is half the source and the far end that, one delay later.
Line Matched(bool smooth) {
    const double l = 4e-7, c = 1e-10, z0 = std::sqrt(l / c), length = 1.0;
    Line k = Plain(1, length, {1e-4}, {l}, {0.0}, {c}, z0);
    const double tau = length * std::sqrt(l * c);
    k.near[0] = End{z0, smooth ? Waveform::Smooth(0.0, 2.0, tau, tau, INFINITY, 0.0, 16)
                               : Waveform::Step(0.0, 2.0, tau, tau)};
    k.stop = 6 * tau;
    return k;
}

double WorstAgainstDelayedEdge(const LadderWave& w, const Line& k) {
    const double tau = k.Delays().second, z0 = k.near[0].ohms, loss = 1e-4 * k.length / (2 * z0);
    double worst = 0.0;
    for (size_t p = 0; p < w.t.size(); p++) {
        const double near = 0.5 * k.near[0].source.At(w.t[p]);
        const double far = 0.5 * k.near[0].source.At(w.t[p] - tau) * (1 - loss);
        worst = std::max({worst, std::fabs(w.y[p][0] - near), std::fabs(w.y[p][1] - far)});
    }
    return worst;
}

TEST(CplReference, LadderConvergesAsOneOverNSquaredAtDcAndFollowsTheMatchedLine) {
    // The pi sections put half the shunt at each end of each section, so that the ladder's DC
    // converges to the line's exact DC as 1/N^2: on a lossy three-conductor line with full G
    // the error falls by 4.0 for each doubling (a ladder with whole shunts at one end of its
    // sections would converge as 1/N, by 2).
    const Line lossy = Draw(kTableSeed, 2);
    ASSERT_EQ(lossy.n, 3);
    const double at = OpTime(lossy);
    const std::vector<double> exact = DcSolution(lossy, at);
    double previous = 0.0;
    for (int sections : {8, 16, 32, 64}) {
        const std::vector<double> v = LadderDc(lossy, sections, at);
        double worst = 0.0;
        for (size_t e = 0; e < v.size(); e++) worst = std::max(worst, std::fabs(v[e] - exact[e]));
        if (previous > 0.0) EXPECT_NEAR(previous / worst, 4.0, 0.1) << sections;
        previous = worst;
    }
    // In time: on a lossless matched line the edge of raised-cosine shape (16 straight
    // pieces) is followed at the far end one delay later. The pieces' corners are smeared by
    // the sections' dispersion over a width that shrinks only as N^(-2/3) (a straight ramp's
    // error falls by 1.56 and 1.62 for each doubling); the 16 pieces make each corner small,
    // and from 16 to 64 sections the error falls by 2.5 and 1.6. The converged ladder (a
    // doubling changes it by less than 3e-3 of the ends' 1 V swing) is the closed form within
    // 3e-3 of the source's 2 V swing (measured 9.1e-4, at 64 sections).
    const Line k = Matched(true);
    const double horizon = 6 * k.Delays().second;
    const LadderWave w = ConvergedLadder(k, horizon);
    EXPECT_TRUE(w.converged);
    EXPECT_LT(WorstAgainstDelayedEdge(w, k), 3e-3 * 2.0);
    const Line ramp = Matched(false);
    const double r16 = WorstAgainstDelayedEdge(SolveLadder(ramp, 16, horizon), ramp);
    const double r32 = WorstAgainstDelayedEdge(SolveLadder(ramp, 32, horizon), ramp);
    EXPECT_NEAR(r16 / r32, std::pow(2.0, 2.0 / 3.0), 0.1);
}

TEST(CplReference, ExactLineFollowsTheLatticeOfAMismatchedLine) {
    // A lossless line (R 1e-4 ohm/m, whose loss moves the waves by 1e-6) between 20 ohm and
    // 300 ohm, driven by a ramp of a twentieth of its delay: each end is the lattice sum of
    // the delayed ramps, near v = T (u(t) + sum_k (1 + Gs) Gl^k Gs^(k-1) u(t - 2 k tau)) and
    // far v = T (1 + Gl) sum_k (Gl Gs)^k u(t - (2 k + 1) tau), T = Z0 / (Z0 + Rs). The damped
    // inverse transform holds it at every grid point within 5e-4 of the 1 V drive (measured
    // 2.2e-4, at the ramps' corners, which the tapered spectrum rounds over some 1e-4 of the
    // delay); away from them within roundoff. No time step and no sections stand between.
    const double l = 4e-7, c = 1e-10, z0 = std::sqrt(l / c), tau = std::sqrt(l * c);
    Line k = Plain(1, 1.0, {1e-4}, {l}, {0.0}, {c}, 20.0);
    k.far[0].ohms = 300.0;
    k.near[0].source = Waveform::Step(0.0, 1.0, tau / 2, tau / 20);
    k.stop = 12 * tau;
    const LadderWave w = ExactWave(k, k.stop);
    const double gs = (20.0 - z0) / (20.0 + z0), gl = (300.0 - z0) / (300.0 + z0), t = z0 / (20.0 + z0);
    const Waveform& u = k.near[0].source;
    double worst = 0.0;
    for (size_t p = 0; p < w.t.size(); p++) {
        const double time = w.t[p];
        double near = t * u.At(time), far = 0.0;
        for (int j = 0; (2 * j + 1) * tau < time + tau; j++) {
            far += t * (1 + gl) * std::pow(gl * gs, j) * u.At(time - (2 * j + 1) * tau);
            if (j > 0) near += t * (1 + gs) * std::pow(gl, j) * std::pow(gs, j - 1) * u.At(time - 2 * j * tau);
        }
        worst = std::max({worst, std::fabs(w.y[p][0] - near), std::fabs(w.y[p][1] - far)});
    }
    EXPECT_LT(worst, 5e-4) << "measured worst " << worst;
    std::printf("lattice: worst %.3g V of a 1 V drive over %zu points\n", worst, w.t.size());
}

TEST(CplReference, LadderStepsAreExactWhateverTheirSize) {
    // The transition and the inputs' ramps come from one exponential of the augmented matrix,
    // so the ladder's values at a time do not depend on the grid that reaches it: a coupled
    // lossy line of three conductors on grids of a twentieth and a hundredth of the fastest
    // delay agree where both grids meet (the sources' corners, the end of the fine grid and
    // the horizon) within 1e-12 of the swing, some thousand steps' roundings. An input taken
    // as constant over a step would put them 1e-3 apart.
    const Line k = Draw(kTableSeed, 2);
    ASSERT_EQ(k.n, 3);
    const double horizon = OpTime(k) + 40 * k.Delays().second;
    const LadderWave a = SolveLadder(k, 8, horizon, 20.0), b = SolveLadder(k, 8, horizon, 100.0);
    ASSERT_GT(b.t.size(), 3 * a.t.size());
    int met = 0;
    double worst = 0.0;
    for (size_t p = 0, q = 0; p < a.t.size(); p++) {
        while (q + 1 < b.t.size() && b.t[q] < a.t[p]) q++;
        if (b.t[q] != a.t[p]) continue;
        met++;
        for (size_t e = 0; e < a.y[p].size(); e++) worst = std::max(worst, std::fabs(a.y[p][e] - b.y[q][e]));
    }
    EXPECT_GE(met, 4);
    EXPECT_LT(worst, 1e-12 * k.Swing());
    double moved = 0.0;
    for (const auto& y : a.y) moved = std::max(moved, std::fabs(y[0] - a.y.front()[0]));
    EXPECT_GT(moved, 0.01 * k.Swing());
}

TEST(CplReference, RandomLinesAreValidAndSurviveTheirDecks) {
    // Every line of two seeds: R (as the element holds it), L and C positive definite, G
    // positive semidefinite, the conductors' speeds within 3 to 1 (so the modes' within a
    // little more, coupled), the ends and lengths in their ranges; and the deck read back
    // gives the same line to the last bit.
    int shapes[9][2][3] = {};
    for (uint64_t seed : {kTableSeed, uint64_t(987654321)})
        for (int i = 0; i < 48; i++) {
            const Line k = Draw(seed, i);
            SCOPED_TRACE(k.name);
            EXPECT_TRUE(PositiveDefinite(k.ModelR()));
            EXPECT_TRUE(PositiveDefinite(k.L));
            EXPECT_TRUE(PositiveDefinite(k.C));
            const std::vector<double> g = SymmetricEigenvalues(k.G);
            double most = 0.0;
            for (double v : k.G.a) most = std::max(most, std::fabs(v));
            EXPECT_GE(g.front(), -1e-12 * most);
            const auto [fast, slow] = k.Delays();
            EXPECT_LE(slow / fast, 3.0 + 1e-12);
            EXPECT_GE(k.length, 0.01);
            EXPECT_LE(k.length, 20.0);
            for (const auto* ends : {&k.near, &k.far})
                for (const End& e : *ends) {
                    EXPECT_GE(e.ohms, 1.0);
                    EXPECT_LE(e.ohms, 1e6);
                }
            EXPECT_GE(k.stop, 800 * slow);
            bool fullR = false, singular = false;
            for (int a = 0; a < k.n; a++)
                for (int b = 0; b < k.n; b++) fullR = fullR || (a != b && k.R(a, b) != 0.0);
            singular = k.n > 1 && g.front() < 1e-9 * g.back();
            const int gKind = most == 0.0 ? 0 : singular ? 2 : 1;
            shapes[k.n][fullR][gKind]++;

            const Line back = ParseDeck(Deck(k, false), k.name);
            EXPECT_EQ(back.n, k.n);
            EXPECT_EQ(back.R.a, k.R.a);
            EXPECT_EQ(back.L.a, k.L.a);
            EXPECT_EQ(back.G.a, k.G.a);
            EXPECT_EQ(back.C.a, k.C.a);
            EXPECT_EQ(back.length, k.length);
            EXPECT_EQ(back.stop, k.stop);
            for (int e = 0; e < k.n; e++) {
                EXPECT_EQ(back.near[size_t(e)].ohms, k.near[size_t(e)].ohms);
                EXPECT_EQ(back.far[size_t(e)].ohms, k.far[size_t(e)].ohms);
                EXPECT_EQ(back.near[size_t(e)].source.corners, k.near[size_t(e)].source.corners);
            }
        }
    // Every count of conductors from 2 on with diagonal and full R, and nil and singular G.
    for (int n = 2; n <= 8; n++) {
        EXPECT_GT(shapes[n][0][0] + shapes[n][0][1] + shapes[n][0][2], 0) << n;
        EXPECT_GT(shapes[n][1][0] + shapes[n][1][1] + shapes[n][1][2], 0) << n;
    }
    int nil = 0, singular = 0;
    for (int n = 2; n <= 8; n++)
        for (int r = 0; r < 2; r++) nil += shapes[n][r][0], singular += shapes[n][r][2];
    EXPECT_GT(nil, 6);
    EXPECT_GT(singular, 3);
}

TEST(CplReference, SharedLineDecksAreRead) {
    // The decks of the coupled lines' reports: each read as its circuit (the refused deck's
    // eight conductors and pulse, the settling decks' ideal sources on the near ends).
    const std::filesystem::path dir = std::filesystem::path(testpaths::Fixtures()) / "cpl";
    int read = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().extension() != ".cir") continue;
        SCOPED_TRACE(f.path().string());
        Line k;
        ASSERT_NO_THROW(k = ReadDeckFile(f.path().string()));
        // As many conductors as the name says, where it says (the settling decks are pairs).
        const std::string name = f.path().stem().string();
        const size_t said = name.find("-conductor");
        if (said != std::string::npos) {
            const size_t from = name.rfind('-', said - 1) + 1;
            EXPECT_EQ(k.n, std::stoi(name.substr(from, said - from)));
        } else {
            EXPECT_EQ(k.n, 2);
        }
        EXPECT_TRUE(k.near[0].Driven() || k.near[0].ohms == 0.0);
        read++;
    }
    EXPECT_GE(read, 14);
    const Line eight = ReadDeckFile((dir / "cpl-refused-long-high-loss-8-conductors.cir").string());
    EXPECT_EQ(eight.n, 8);
    EXPECT_NEAR(DcSolution(eight, 3e-7)[0], 2.5389, 1e-4);
}

}  // namespace
}  // namespace cplref
