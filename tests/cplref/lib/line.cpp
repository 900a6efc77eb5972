/*
 * Builds the coupled lines that the references are checked on, either drawn at random or read from
 * a deck, and writes a line out as a deck. A waveform is held twice, as a table of corners for the
 * references and as deck text for the simulator, and the two must describe the same curve. Draw
 * makes the random line; DrawFastEdge and DrawLongLine start from its result and replace the edges
 * and the run. Each drawing function takes its values from one generator in sequence, so adding,
 * removing or moving a draw changes all the values after it for the same seed. ParseDeck accepts
 * the small set of cards that Deck writes, with a few variants, and throws std::runtime_error on
 * cards it does not know.
 */
#include "line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "reference.h"

namespace cplref {

// Linear between corners and held level outside them. With corners (0, 0) and (1, 2), At(0.25) is
// 0.5 and At(5) is 2. Where two corners share one time, that time gives the value before the jump,
// because the first of the pair already ends the search. The corners must be in time order.
double Waveform::At(double t) const {
    if (corners.empty()) return 0.0;
    if (t <= corners.front().first) return corners.front().second;
    for (size_t k = 1; k < corners.size(); k++)
        if (t <= corners[k].first) {
            const auto& [t0, v0] = corners[k - 1];
            const auto& [t1, v1] = corners[k];
            return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
        }
    return corners.back().second;
}

// The comparison is exact, and a waveform without corners counts as constant, since the loop then
// finds nothing that differs.
bool Waveform::Constant() const {
    for (const auto& c : corners)
        if (c.second != corners.front().second) return false;
    return true;
}

namespace {

// Seventeen significant digits bring a double back unchanged when it is read again, so the deck
// carries the same values as the tables in memory.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

// One corner is enough, because At holds the first and last values on both sides of it.
Waveform Waveform::Dc(double v) {
    Waveform w;
    w.corners = {{0.0, v}};
    w.deck = Number(v);
    return w;
}

Waveform Waveform::Step(double v0, double v1, double delay, double rise) {
    Waveform w;
    // The corner at the delay repeats v0 to keep the level flat until the edge; without it the
    // table would ramp from time 0.
    w.corners = {{0.0, v0}, {delay, v0}, {delay + rise, v1}};
    w.deck = "pwl(0 " + Number(v0) + " " + Number(delay) + " " + Number(v0) + " " +
             Number(delay + rise) + " " + Number(v1) + ")";
    return w;
}

Waveform Waveform::Pulse(double v0, double v1, double delay, double rise, double width,
                         double fall) {
    Waveform w;
    w.corners = {{0.0, v0},
                 {delay, v0},
                 {delay + rise, v1},
                 {delay + rise + width, v1},
                 {delay + rise + width + fall, v0}};
    // One pulse: the period is far beyond any run of the table.
    w.deck = "pulse(" + Number(v0) + " " + Number(v1) + " " + Number(delay) + " " + Number(rise) +
             " " + Number(fall) + " " + Number(width) + " 1)";
    return w;
}

// Each edge is half a cosine sampled at segments + 1 points: at s = 0.5 the cosine is 0 and the
// value is half-way from a to b. An infinite width gives a single edge that never falls back. The
// deck text is a pwl of these same corners, so both sides see the straight pieces and not the
// ideal cosine.
Waveform Waveform::Smooth(double v0, double v1, double delay, double rise, double width,
                          double fall, int segments) {
    Waveform w;
    w.corners = {{0.0, v0}};
    auto edge = [&](double from, double span, double a, double b) {
        // Both ends of the edge are included. The point at s = 0 repeats the old level, which
        // keeps the stretch before the edge flat.
        for (int i = 0; i <= segments; i++) {
            const double s = double(i) / segments;
            w.corners.emplace_back(from + span * s, a + (b - a) * 0.5 * (1.0 - std::cos(M_PI * s)));
        }
    };
    edge(delay, rise, v0, v1);
    // With an infinite width the falling edge would have corners at infinite times, so it is left
    // out.
    if (std::isfinite(width)) edge(delay + rise + width, fall, v1, v0);
    w.deck = "pwl(";
    for (size_t i = 0; i < w.corners.size(); i++)
        w.deck += (i ? " " : "") + Number(w.corners[i].first) + " " + Number(w.corners[i].second);
    w.deck += ")";
    return w;
}

// Diagonal resistances below 1e-4 are raised to that floor; the entries off the diagonal stay as
// they are. ExactWave takes its resistance from here and not from R.
Matrix<double> Line::ModelR() const {
    Matrix<double> r = R;
    for (int i = 0; i < n; i++) r(i, i) = std::max(r(i, i), 1e-4);
    return r;
}

// Returns the fastest and the slowest modal delay over the whole length, ignoring losses. For one
// conductor with L = 2.5e-7, C = 1e-10 and length 0.2, the eigenvalue is 2.5e-17, its root 5e-9
// s/m and both delays 1 ns.
std::pair<double, double> Line::Delays() const {
    // The eigenvalues of L C are those of the symmetric U C U^T, L = U^T U.
    Matrix<double> l;
    if (!Cholesky(L, &l)) throw std::runtime_error(name + ": L is not positive definite");
    // This product has the eigenvalues of L C but is symmetric, which the symmetric solver needs.
    // The return below takes the first as the smallest and the last as the largest.
    const Matrix<double> s = Transpose(l) * C * l;
    const std::vector<double> e = SymmetricEigenvalues(s);
    // Written as a negated test so that a NaN eigenvalue is refused too.
    if (!(e.front() > 0.0)) throw std::runtime_error(name + ": C is not positive definite");
    return {std::sqrt(e.front()) * length, std::sqrt(e.back()) * length};
}

// The waveforms are linear between corners, so their extremes lie at corners and no other times
// need a look.
double Line::Drive() const {
    double most = 0.0;
    for (const auto* ends : {&near, &far})
        for (const End& e : *ends)
            for (const auto& c : e.source.corners) most = std::max(most, std::fabs(c.second));
    return most;
}

// The largest change within any one source, where Drive is the largest level: a single source
// going from 1 to 3 has a swing of 2 and a drive of 3. When no source moves, the drive stands in,
// so a tolerance scaled by the result does not become zero while a DC level is present.
double Line::Swing() const {
    double most = 0.0;
    for (const auto* ends : {&near, &far})
        for (const End& e : *ends) {
            if (e.source.corners.empty()) continue;
            double lo = e.source.corners.front().second, hi = lo;
            for (const auto& c : e.source.corners) lo = std::min(lo, c.second), hi = std::max(hi, c.second);
            most = std::max(most, hi - lo);
        }
    return most > 0.0 ? most : Drive();
}

// The times after 0 at which any source has a corner, in order and without repeats. A DC source
// has its one corner at 0 and adds nothing, so the list is empty when all sources are DC, and a
// caller that takes back() must know that a source moves.
std::vector<double> Line::Corners() const {
    std::vector<double> t;
    for (const auto* ends : {&near, &far})
        for (const End& e : *ends)
            for (const auto& c : e.source.corners)
                if (c.first > 0.0) t.push_back(c.first);
    std::sort(t.begin(), t.end());
    // unique drops only neighbours that are exactly equal, hence the sort first; times that differ
    // by rounding both stay.
    t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

namespace {

// A symmetric matrix of the given diagonal whose off-diagonal entries are `sign` times
// k_ij sqrt(d_i d_j), the couplings k drawn up to `most` and weaker between conductors
// further apart; halved until the matrix is positive definite.
Matrix<double> Coupled(Random& r, const std::vector<double>& d, double most, double sign,
                       const std::function<Matrix<double>(const Matrix<double>&)>& held) {
    const int n = int(d.size());
    Matrix<double> k(n, n);
    // Neighbours get the full range, the next conductors 0.6 of it, then 0.36. The draws all
    // happen here, before the halving loop, so the number of halvings does not shift the values
    // drawn later.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            k(i, j) = k(j, i) = most * r.Unit() * std::pow(0.6, j - i - 1);
    // Halving the couplings moves the matrix towards its diagonal. The test is made on held(m),
    // but m itself is returned.
    for (;;) {
        Matrix<double> m(n, n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                m(i, j) = i == j ? d[size_t(i)] : sign * k(i, j) * std::sqrt(d[size_t(i)] * d[size_t(j)]);
        if (PositiveDefinite(held(m))) return m;
        for (double& v : k.a) v *= 0.5;
    }
}

}  // namespace

// The index picks the structure and the generator the values. Index 10 gives 3 conductors (10 % 8
// = 2), a full R (10 / 8 is odd), a diagonal G (10 % 3 = 1) and the ladder (10 % 7 = 3). Conductor
// counts, kinds of R and G and the ladder repeat with different periods, so a run of indices mixes
// them.
Line Draw(uint64_t seed, int index) {
    Random r{seed * 0x2545F4914F6CDD1DULL + uint64_t(index) * 0x9E3779B97F4A7C15ULL + 7};
    for (int i = 0; i < 4; i++) r.Next();
    Line k;
    k.name = "seed " + std::to_string(seed) + " line " + std::to_string(index);
    const int n = k.n = 1 + index % 8;
    k.ladder = index % 7 == 0 || index % 7 == 3;
    const bool fullR = (index / 8) % 2 == 1;
    const int gKind = index % 3;  // none, diagonal, full (positive semidefinite)
    k.length = r.Log(0.01, 20.0);
    const auto same = [](const Matrix<double>& m) { return m; };

    // Conductor speeds spread up to 3 to 1.
    std::vector<double> l(static_cast<size_t>(n)), c(static_cast<size_t>(n)), rr(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        l[size_t(i)] = r.Log(2e-7, 1.2e-6);
        const double v = r.Log(1e8, 3e8);
        // Chosen so that the conductor on its own has speed v: l = 4e-7 and v = 2e8 give c =
        // 6.25e-11.
        c[size_t(i)] = 1.0 / (l[size_t(i)] * v * v);
    }
    // The couplings drawn again until the modes' speeds, too, stay within 3 to 1.
    for (int attempt = 0;; attempt++) {
        // Attempts 0 to 19 use the full coupling range; attempt 20 uses 0.8 of it, attempt 21
        // 0.64, and so on. As the couplings vanish the modes approach the single conductors'
        // speeds, which lets the loop end.
        const double shrink = attempt < 20 ? 1.0 : std::pow(0.8, attempt - 19);
        // Inductive couplings are positive, while a capacitance matrix has negative entries off
        // its diagonal, hence the -1 for C.
        k.L = Coupled(r, l, shrink * 0.6 * std::sqrt(r.Unit()), 1.0, same);
        k.C = Coupled(r, c, shrink * 0.6 * std::sqrt(r.Unit()), -1.0, same);
        const auto [fast, slow] = k.Delays();
        if (slow <= 3.0 * fast) break;
    }

    const double r0 = r.Log(1e-3, 2e3);
    for (int i = 0; i < n; i++) rr[size_t(i)] = std::clamp(r0 * r.Log(0.3, 3.0), 1e-3, 2e3);
    if (fullR) {
        k.R = Coupled(r, rr, 0.6 * std::sqrt(r.Unit()), 1.0, [&](const Matrix<double>& m) {
            Line held;
            held.R = m;
            return held.ModelR();
        });
    } else {
        k.R = Matrix<double>(n, n);
        for (int i = 0; i < n; i++) k.R(i, i) = rr[size_t(i)];
    }

    k.G = Matrix<double>(n, n);
    const double g0 = r.Log(1e-6, 3e-2);
    if (gKind == 1) {
        for (int i = 0; i < n; i++) k.G(i, i) = g0 * r.Log(0.3, 3.0);
    } else if (gKind == 2) {
        // W W^T with W of rank n, or of a smaller rank for a singular G.
        const int rank = r.Unit() < 0.5 ? n : 1 + r.Int(n);
        Matrix<double> w(n, rank);
        for (double& v : w.a) v = 2.0 * r.Unit() - 1.0;
        k.G = w * Transpose(w);
        double mean = 0.0;
        for (int i = 0; i < n; i++) mean += k.G(i, i) / n;
        // Scales G so that the mean of its diagonal is g0. One positive factor for all entries
        // keeps the matrix symmetric and positive semidefinite.
        for (double& v : k.G.a) v *= g0 / mean;
    }

    const auto [tauMin, tauMax] = k.Delays();
    // Source corners on a grid of a 32nd of the fastest delay, each edge of 16 pieces.
    constexpr int kPieces = 16;
    const double q = tauMin / 32.0;
    // Rounds to the nearest multiple of unit grid steps, but never to zero. With q = 1 ps and unit
    // 16, 50 ps becomes 48 ps, so each of an edge's 16 pieces is 3 ps and its inner corners fall
    // on the grid as well.
    auto onGrid = [&](double t, int unit) {
        return std::max(1.0, std::round(t / (q * unit))) * q * unit;
    };
    const bool pulse = r.Unit() < 0.5;
    const double rise = onGrid(r.Log(0.5, 3.0) * tauMax, kPieces);
    const double delay = onGrid(r.Log(0.2, 1.0) * tauMax, 1);
    const double width = pulse ? onGrid(r.Log(1.0, 20.0) * tauMax, 1) : INFINITY;
    const double fall = onGrid(rise * r.Log(0.5, 2.0), kPieces);
    auto wave = [&](double v0, double v1) {
        return Waveform::Smooth(v0, v1, delay, rise, width, fall, kPieces);
    };
    for (int attempt = 0;; attempt++) {
        // Both ends start afresh at each attempt; otherwise a conductor left undriven this time
        // would keep the source of the rejected draw.
        k.near.assign(size_t(n), End{});
        k.far.assign(size_t(n), End{});
        for (int i = 0; i < n; i++) {
            k.near[size_t(i)].ohms = r.Log(1.0, 1e6);
            k.far[size_t(i)].ohms = r.Log(1.0, 1e6);
        }
        // Conductor 1 is driven; each other one carries a DC level or an edge of its own
        // with a chance of one in three.
        const double base = r.Unit() < 0.5 ? 0.0 : r.Sign() * r.Log(0.1, 2.0);
        // This source always moves, so Corners() below is not empty and its back() is valid.
        k.near[0].source = wave(base, base + r.Sign() * r.Log(0.5, 5.0));
        for (int i = 1; i < n; i++) {
            if (r.Unit() > 1.0 / 3.0) continue;
            const double b = r.Sign() * r.Log(0.1, 2.0);
            k.near[size_t(i)].source =
                r.Unit() < 0.5 ? Waveform::Dc(b) : wave(b, b + r.Sign() * r.Log(0.2, 3.0));
        }
        // The run: 400 round trips of the slowest mode, or longer where the terminated line
        // needs it to settle to 1e-9 of its swing. A line that would need more than 4e4
        // round trips (a nearly lossless line between high resistances at both ends) is
        // drawn again with other terminations: no simulator could run the table then.
        const double last = k.Corners().back();
        // e^-21 is about 7.6e-10, just under the 1e-9 asked for.
        const double settle = 21.0 / SlowestDecay(k);
        // A round trip takes 2 tauMax, so 8e4 tauMax is the limit of 4e4 round trips. The matrices
        // and the edge times are kept; just the terminations and levels are drawn again. After 30
        // rejections the next draw is accepted however slow it is.
        if (settle > 8e4 * tauMax && attempt < 30) continue;
        k.stop = last + std::max(800.0 * tauMax, settle);
        // The decay estimate is a coarse ladder's; the run is doubled while a ladder of 8
        // sections is not within 1e-9 of the drive of its DC at its end.
        for (int longer = 0; longer < 4 && LadderOffDcAtStop(k, 8) > 1e-9 * k.Drive(); longer++)
            k.stop = last + 2.0 * (k.stop - last);
        k.step = k.stop / 2000.0;
        return k;
    }
}

namespace {

// The sources of a line redrawn as straight edges of the given rise from their levels: a
// step, or a pulse of a few rises, after `delay`.
void StraightEdges(Line& k, Random& r, double rise, double delay) {
    for (auto* ends : {&k.near, &k.far})
        for (End& e : *ends) {
            // Undriven ends and DC sources keep what they have and use up no draws.
            if (!e.Driven() || e.source.Constant()) continue;
            const double v0 = e.source.Initial();
            double to = v0;
            // Takes the corner value furthest from the start. The last corner would not do: a
            // pulse from 1 to 4 and back ends at 1, while the level wanted is 4.
            for (const auto& c : e.source.corners)
                if (std::fabs(c.second - v0) > std::fabs(to - v0)) to = c.second;
            e.source = r.Unit() < 0.5 ? Waveform::Step(v0, to, delay, rise)
                                      : Waveform::Pulse(v0, to, delay, rise, rise * r.Log(2.0, 40.0), rise);
        }
}

}  // namespace

Line DrawFastEdge(uint64_t seed, int index) {
    // One to four conductors: the exact line's cost grows as n^3 at each of its frequencies.
    Line k = Draw(seed, (index / 4) * 8 + index % 4);
    Random r{seed * 0x9E3779B97F4A7C15ULL + uint64_t(index) * 0x2545F4914F6CDD1DULL + 11};
    k.name = "fast seed " + std::to_string(seed) + " line " + std::to_string(index);
    const auto [tauMin, tauMax] = k.Delays();
    const double rise = tauMin * r.Log(1.0 / 100.0, 1.0 / 20.0);
    StraightEdges(k, r, rise, tauMax * r.Log(0.2, 1.0));
    // Must follow StraightEdges, which has moved the corners. The stop time that Draw chose for
    // settling is replaced by a short window of six of the slowest delays after the last corner.
    const double last = k.Corners().back();
    k.stop = last + 6.0 * tauMax;
    k.step = k.stop / 500.0;
    // Every other line with tmax a fiftieth of the rise; the others with the default steps.
    k.tmax = index % 2 ? rise / 50.0 : 0.0;
    k.ladder = true;
    k.exact = k.stop;
    return k;
}

Line DrawLongLine(uint64_t seed, int index) {
    Line k = Draw(seed, (index / 4) * 8 + index % 4);
    Random r{seed * 0x94D049BB133111EBULL + uint64_t(index) * 0x9E3779B97F4A7C15ULL + 13};
    k.name = "long seed " + std::to_string(seed) + " line " + std::to_string(index);
    // The edges and the stop time from Draw belong to the old length, so both are replaced below.
    k.length = r.Log(100.0, 1e6);
    // Loss from a nearly lossless line to one whose waves die within metres.
    const double r0 = r.Log(0.01, 20.0);
    // With at most four conductors, the entries beside a diagonal add up to at most 0.3 r0,
    // against at least 0.5 r0 on it. R is therefore positive definite without a test like the one
    // in Coupled.
    for (int i = 0; i < k.n; i++)
        for (int j = 0; j < k.n; j++) k.R(i, j) = i == j ? r0 * r.Log(0.5, 2.0) : 0.1 * r0 * r.Unit();
    // The loop above draws the two halves separately, so the upper one is copied over the lower to
    // make R symmetric.
    for (int i = 0; i < k.n; i++)
        for (int j = 0; j < i; j++) k.R(i, j) = k.R(j, i);
    for (double& v : k.G.a) v *= 1e-3;
    // Ends of 10 to 1000 ohms, edges of 0.2 to 2 ns, the first 20 to 60 ns.
    for (auto* ends : {&k.near, &k.far})
        for (End& e : *ends) e.ohms = r.Log(10.0, 1000.0);
    StraightEdges(k, r, r.Log(2e-10, 2e-9), r.Log(2e-10, 2e-9));
    // An absolute time, not tied to the delays: at 3e8 m/s even 100 m takes about 333 ns, far
    // longer than this run.
    k.stop = r.Log(2e-8, 6e-8);
    k.step = k.stop / 400.0;
    k.tmax = 0.0;
    k.ladder = true;
    k.exact = k.stop;
    return k;
}

// Nodes are n1, n2 ... at the near end and f1, f2 ... at the far end. A driven end with a resistor
// gets an extra node, such as sn1, between source and resistor. An end of infinite resistance
// writes no card and stays open. With op set, each source becomes a DC value and .op replaces
// .tran.
std::string Deck(const Line& k, bool op) {
    std::string d = "* coupled line, " + k.name + ": " + std::to_string(k.n) + " conductors, " +
                    Number(k.length) + " m\n";
    const double at = OpTime(k);
    for (int side = 0; side < 2; side++) {
        const auto& ends = side ? k.far : k.near;
        const char s = side ? 'f' : 'n';
        for (int i = 0; i < k.n; i++) {
            const End& e = ends[size_t(i)];
            const std::string node = std::string(1, s) + std::to_string(i + 1);
            // The operating point is taken with all sources frozen at one common time, so that it
            // can differ from the state at time 0.
            const std::string wave = op ? Number(e.source.At(at)) : e.source.deck;
            if (e.ohms == 0.0) {
                d += "V" + node + " " + node + " 0 " + wave + "\n";
            } else if (std::isfinite(e.ohms)) {
                if (e.Driven()) {
                    d += "V" + node + " s" + node + " 0 " + wave + "\n";
                    d += "R" + node + " s" + node + " " + node + " " + Number(e.ohms) + "\n";
                } else {
                    d += "R" + node + " " + node + " 0 " + Number(e.ohms) + "\n";
                }
            }
        }
    }
    std::string nearNodes, farNodes;
    for (int i = 1; i <= k.n; i++) {
        nearNodes += " n" + std::to_string(i);
        farNodes += " f" + std::to_string(i);
    }
    // Each end's nodes are followed by its ground reference, then comes the model name. ParseDeck
    // counts on this order.
    d += "P1" + nearNodes + " 0" + farNodes + " 0 lm\n.model lm cpl\n";
    const std::pair<const char*, const Matrix<double>*> matrices[] = {
        {"R", &k.R}, {"L", &k.L}, {"G", &k.G}, {"C", &k.C}};
    for (const auto& [key, m] : matrices) {
        d += std::string("+") + key + " =";
        // The upper triangle row by row, the order Symmetric reads: for three conductors 11 12 13
        // 22 23 33.
        for (int i = 0; i < k.n; i++)
            for (int j = i; j < k.n; j++) d += " " + Number((*m)(i, j));
        d += "\n";
    }
    d += "+length = " + Number(k.length) + "\n.options numdgt=15 plotwinsize=0\n";
    // The 0 before tmax is the start time, which has to be there for tmax to be the fourth value.
    d += op ? ".op\n"
            : ".tran " + Number(k.step) + " " + Number(k.stop) +
                  (k.tmax > 0.0 ? " 0 " + Number(k.tmax) : std::string()) + "\n";
    return d + ".end\n";
}

// The second corner after time 0. For one delayed Step it is the end of the rise, so the new level
// is seen; for a Smooth edge of 16 pieces it is the end of the first piece, about 1 % of the way
// up. With DC sources alone the time is 0.
double OpTime(const Line& k) {
    const std::vector<double> c = k.Corners();
    return c.size() >= 2 ? c[1] : c.empty() ? 0.0 : c[0];
}

std::string Lower(std::string s) {
    // The cast matters where char is signed: tolower is undefined for negative values other than
    // EOF.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A number with the usual scale suffixes (f p n u m k meg g t); throws when there is none.
double Value(const std::string& word) {
    const std::string w = Lower(word);
    size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(w, &used);
    } catch (const std::exception&) {
        throw std::runtime_error("not a number: \"" + word + "\"");
    }
    const std::string suffix = w.substr(used);
    // Prefixes are tried in order, so "meg" has to come before "m", or 2meg would read as 0.002.
    // Letters after the scale are ignored: 5ns is 5e-9. Case does not count, so 1F is 1e-15.
    static const std::pair<const char*, double> scales[] = {
        {"meg", 1e6}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6},
        {"m", 1e-3},  {"k", 1e3},   {"g", 1e9},   {"t", 1e12}};
    for (const auto& [s, f] : scales)
        if (suffix.rfind(s, 0) == 0) return v * f;
    return v;
}

// The words of a card, parentheses and '=' standing alone.
std::vector<std::string> Words(const std::string& card) {
    std::string spaced;
    for (char c : card) {
        if (c == '(' || c == ')' || c == '=' || c == ',') {
            spaced += ' ';
            spaced += c;
            spaced += ' ';
        } else {
            spaced += c;
        }
    }
    std::istringstream in(spaced);
    std::vector<std::string> words;
    // Commas only separate values and are dropped here, so "R=1,2" gives R, =, 1 and 2.
    for (std::string w; in >> w;)
        if (w != ",") words.push_back(w);
    return words;
}

namespace {

// The waveform of the words after a source's nodes; `stop` bounds a pulse's repetitions.
Waveform Source(const std::vector<std::string>& w, size_t from, double stop) {
    // A source card with nodes but no value is 0 V.
    if (from >= w.size()) return Waveform::Dc(0.0);
    std::string kind = Lower(w[from]);
    // The keyword is skipped by reading again from the next word, so "dc 5" and "5" give the same
    // waveform.
    if (kind == "dc") return Source(w, from + 1, stop);
    std::vector<double> args;
    for (size_t i = from + 1; i < w.size(); i++)
        if (w[i] != "(" && w[i] != ")") args.push_back(Value(w[i]));
    if (kind == "pwl") {
        Waveform s;
        for (size_t i = 0; i + 1 < args.size(); i += 2) s.corners.emplace_back(args[i], args[i + 1]);
        if (s.corners.empty()) throw std::runtime_error("an empty pwl");
        // Holds the first value back to time 0, so that the table starts there like the drawn
        // waveforms.
        if (s.corners.front().first > 0.0) s.corners.insert(s.corners.begin(), {0.0, s.corners.front().second});
        s.deck = "pwl(";
        for (size_t i = 0; i < args.size(); i++) s.deck += (i ? " " : "") + Number(args[i]);
        s.deck += ")";
        return s;
    }
    if (kind == "pulse") {
        // Trailing pulse values that are not given count as zero. A missing or zero period becomes
        // twice the stop time, which leaves a single pulse.
        args.resize(7, 0.0);
        const double v0 = args[0], v1 = args[1], td = args[2], tr = args[3], tf = args[4];
        const double pw = args[5], per = args[6] > 0.0 ? args[6] : 2.0 * stop;
        Waveform s;
        s.corners.emplace_back(0.0, v0);
        // Writes out each repetition that starts before stop. With a delay of 1 ns, a period of 10
        // ns and a stop of 25 ns, pulses start at 1, 11 and 21 ns.
        for (double t = td; t < stop; t += per) {
            s.corners.emplace_back(t, v0);
            s.corners.emplace_back(t + tr, v1);
            s.corners.emplace_back(t + tr + pw, v1);
            s.corners.emplace_back(t + tr + pw + tf, v0);
            // A shorter period would put the next pulse's corners before the end of this one, and
            // At needs them in time order.
            if (per <= tr + pw + tf) throw std::runtime_error("a pulse whose period is not longer than its shape");
        }
        s.deck = "pulse(";
        for (size_t i = 0; i < 7; i++) s.deck += (i ? " " : "") + Number(args[i]);
        s.deck += ")";
        return s;
    }
    if (w.size() == from + 1) return Waveform::Dc(Value(w[from]));
    throw std::runtime_error("a source the references do not read: " + w[from]);
}

// The upper triangle of a symmetric matrix, row by row, filled into the full matrix.
Matrix<double> Symmetric(const std::vector<double>& upper, int n, const std::string& key) {
    // n conductors need n (n + 1) / 2 values, so 6 for three. The values 1 to 6 then fill the rows
    // 1 2 3, 2 4 5 and 3 5 6.
    if (upper.size() != size_t(n * (n + 1) / 2))
        throw std::runtime_error("the model's " + key + " has " + std::to_string(upper.size()) +
                                 " values for " + std::to_string(n) + " conductors");
    Matrix<double> m(n, n);
    size_t q = 0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) m(i, j) = m(j, i) = upper[q++];
    return m;
}

}  // namespace

// Reads all cards first and works out the ends last, since sources and resistors may come in any
// order and a repeating pulse needs the stop time from .tran. Node names are compared in lower
// case.
Line ParseDeck(const std::string& text, const std::string& name) {
    // Cards: continuation lines joined, comments and the title left out.
    std::vector<std::string> cards;
    std::istringstream in(text);
    bool title = true;
    for (std::string line; std::getline(in, line);) {
        // getline leaves the carriage return of a Windows line ending, which would otherwise stick
        // to the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line is the title whatever it holds, even if it looks like a card.
        if (title) {
            title = false;
            continue;
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '*') continue;
        if (line[first] == '+') {
            if (cards.empty()) throw std::runtime_error("a continuation line without a card");
            // Joined to the last card kept, so blank and comment lines in between do not break a
            // continuation.
            cards.back() += " " + line.substr(first + 1);
        } else {
            cards.push_back(line.substr(first));
        }
    }
    Line k;
    k.name = name;
    std::map<std::string, std::vector<std::string>> sources;  // positive node: the card
    std::vector<std::vector<std::string>> resistors;
    std::vector<std::string> lineNodes;
    std::map<std::string, std::vector<double>> model;
    std::string modelName;
    double instanceLength = 0.0;
    for (const std::string& card : cards) {
        const std::vector<std::string> w = Words(card);
        const std::string key = Lower(w[0]);
        if (key[0] == 'v') {
            if (w.size() < 3 || w[2] != "0") throw std::runtime_error("a source not to ground: " + card);
            sources[Lower(w[1])] = w;
        } else if (key[0] == 'r') {
            if (w.size() < 4) throw std::runtime_error("a resistor without a value: " + card);
            resistors.push_back({Lower(w[1]), Lower(w[2]), w[3]});
        } else if (key[0] == 'p') {
            for (size_t i = 1; i < w.size(); i++) {
                if (Lower(w[i]) == "length") {
                    // The card's length, which stands for the model's.
                    if (i + 2 >= w.size() || w[i + 1] != "=") throw std::runtime_error("a length without a value: " + card);
                    instanceLength = Value(w[i + 2]);
                    i += 2;
                    continue;
                }
                lineNodes.push_back(Lower(w[i]));
            }
            // The words other than the length are the nodes followed by the model name, so the
            // last one is taken off.
            modelName = lineNodes.back();
            lineNodes.pop_back();
        } else if (key == ".model") {
            std::string param;
            for (size_t i = 3; i < w.size(); i++) {
                if (w[i] == "=") continue;
                if (std::isalpha(static_cast<unsigned char>(w[i][0]))) {
                    param = Lower(w[i]);
                    // Creates the entry even when no number follows, so a parameter named without
                    // values is still present and fails the count in Symmetric instead of passing
                    // for absent.
                    model[param];
                } else {
                    model[param].push_back(Value(w[i]));
                }
            }
        } else if (key == ".tran") {
            if (w.size() < 3) throw std::runtime_error("a .tran without a stop time");
            k.step = Value(w[1]);
            k.stop = Value(w[2]);
            if (w.size() >= 5 && Lower(w[3]) != "uic") k.tmax = Value(w[4]);
        } else if (key == ".options" || key == ".op" || key == ".end" || key == ".option") {
        } else {
            // Unknown cards are refused, because an element left out silently would make the
            // references solve another circuit than the simulator.
            throw std::runtime_error("a card the references do not read: " + card);
        }
    }
    if (lineNodes.size() < 4 || lineNodes.size() % 2) throw std::runtime_error("no coupled line card");
    // Each end has n conductors and a reference node: n1 n2 0 f1 f2 0 is six nodes, so n = 6 / 2 -
    // 1 = 2.
    const int n = k.n = int(lineNodes.size() / 2) - 1;
    for (const char* key : {"r", "l", "c"})
        if (!model.count(key)) throw std::runtime_error(std::string("the model has no ") + key);
    k.R = Symmetric(model["r"], n, "R");
    k.L = Symmetric(model["l"], n, "L");
    k.C = Symmetric(model["c"], n, "C");
    k.G = model.count("g") ? Symmetric(model["g"], n, "G") : Matrix<double>(n, n);
    k.length = model.count("length") && !model["length"].empty() && model["length"][0] > 0.0
                   ? model["length"][0]
                   : 1.0;
    // A positive length on the line's own card wins over the model's.
    if (instanceLength > 0.0) k.length = instanceLength;
    if (!(k.stop > 0.0)) throw std::runtime_error("no .tran");
    auto endOf = [&](const std::string& node) {
        End e;
        // A source directly on the node fixes its voltage, so the end has zero ohms and any
        // resistor there is not looked at.
        if (sources.count(node)) {
            e.ohms = 0.0;
            e.source = Source(sources[node], 3, k.stop);
            return e;
        }
        int found = 0;
        for (const auto& r : resistors) {
            if (r[0] != node && r[1] != node) continue;
            // Counted before the ground test, so that a resistor to ground beside one to a source
            // is also refused. A node with no resistor keeps End's defaults.
            found++;
            const std::string other = r[0] == node ? r[1] : r[0];
            e.ohms = Value(r[2]);
            if (other == "0") continue;
            if (!sources.count(other)) throw std::runtime_error("node " + node + " meets more than a source");
            e.source = Source(sources[other], 3, k.stop);
        }
        if (found > 1) throw std::runtime_error("node " + node + " has more than one resistor");
        return e;
    };
    for (int i = 0; i < n; i++) {
        k.near.push_back(endOf(lineNodes[size_t(i)]));
        // The far nodes start at n + 1, past the near end's reference node: for two conductors
        // they are entries 3 and 4.
        k.far.push_back(endOf(lineNodes[size_t(n + 1 + i)]));
    }
    return k;
}

Line ReadDeckFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    Line k = ParseDeck(all, std::filesystem::path(path).stem().string());
    // ParseDeck drops the title, so its keywords are looked for here in the raw text.
    const std::string first = Lower(all.substr(0, all.find('\n')));
    k.ladder = first.find("ladder") != std::string::npos;
    // "exact" as the title's first word (after a comment's star).
    const size_t word = first.find_first_not_of("* \t");
    const size_t exact = word != std::string::npos && first.compare(word, 5, "exact") == 0 ? word : std::string::npos;
    if (exact != std::string::npos) {
        k.ladder = true;
        const std::vector<double> corners = k.Corners();
        // Unless the title gives a span, the exact reference covers 20 of the slowest delays after
        // the last corner, but not more than the run.
        k.exact = std::min(k.stop, (corners.empty() ? 0.0 : corners.back()) + 20.0 * k.Delays().second);
        std::istringstream span(first.substr(exact + 5));
        std::string word;
        // The next word is read as a time only if it starts like a number, because Value would
        // throw on ordinary title text. "* exact 5n" sets 5 ns, and "* exact line" keeps the
        // default.
        if (span >> word && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
            const double v = Value(word);
            if (v > 0.0) k.exact = std::min(k.stop, v);
        }
    }
    return k;
}

std::string FileName(const Line& k) {
    std::string name;
    for (char c : k.name) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
    return name;
}

}  // namespace cplref
