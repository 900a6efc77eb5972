#include "reference.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

namespace cplref {

using Wide = long double;

namespace {

Matrix<Wide> Widen(const Matrix<double>& m) {
    Matrix<Wide> w(m.rows, m.cols);
    for (size_t q = 0; q < m.a.size(); q++) w.a[q] = m.a[q];
    return w;
}

// The admittance two-port of two two-ports in cascade, the middle node eliminated.
Matrix<Wide> Cascade(const Matrix<Wide>& y, const Matrix<Wide>& z) {
    const int n = y.rows / 2;
    const Matrix<Wide> y11 = y.Block(0, 0, n, n), y12 = y.Block(0, n, n, n);
    const Matrix<Wide> y21 = y.Block(n, 0, n, n), y22 = y.Block(n, n, n, n);
    const Matrix<Wide> z11 = z.Block(0, 0, n, n), z12 = z.Block(0, n, n, n);
    const Matrix<Wide> z21 = z.Block(n, 0, n, n), z22 = z.Block(n, n, n, n);
    const Lu<Wide> middle(y22 + z11);
    const Matrix<Wide> my21 = middle.Solve(y21), mz12 = middle.Solve(z12);
    Matrix<Wide> r(2 * n, 2 * n);
    r.SetBlock(0, 0, y11 - y12 * my21);
    r.SetBlock(0, n, Wide(-1) * (y12 * mz12));
    r.SetBlock(n, 0, Wide(-1) * (z21 * my21));
    r.SetBlock(n, n, z22 - z21 * mz12);
    return r;
}

}  // namespace

Matrix<Wide> DcAdmittance(const Line& k) {
    const int n = k.n;
    const Matrix<Wide> r = Widen(k.ModelR()), g = Widen(k.G);
    // Pieces short enough that their chain matrix is well conditioned: the attenuation
    // sqrt(|R| |G|) d of a piece below 1/4.
    const Wide atten = std::sqrt(Norm1(r) * Norm1(g)) * Wide(k.length);
    int doublings = 0;
    while (std::ldexp(atten, -doublings) > Wide(0.25)) doublings++;
    const Wide d = std::ldexp(Wide(k.length), -doublings);
    Matrix<Wide> m(2 * n, 2 * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            m(i, n + j) = -d * r(i, j);
            m(n + i, j) = -d * g(i, j);
        }
    // [V(d); I(d)] = T [V(0); I(0)], I flowing away from the near end; the currents into
    // the piece are I(0) and -I(d).
    const Matrix<Wide> t = Expm(m);
    const Matrix<Wide> a = t.Block(0, 0, n, n), b = t.Block(0, n, n, n);
    const Matrix<Wide> c = t.Block(n, 0, n, n), dd = t.Block(n, n, n, n);
    const Matrix<Wide> bi = Inverse(b);
    Matrix<Wide> y(2 * n, 2 * n);
    y.SetBlock(0, 0, Wide(-1) * (bi * a));
    y.SetBlock(0, n, bi);
    y.SetBlock(n, 0, dd * bi * a - c);
    y.SetBlock(n, n, Wide(-1) * (dd * bi));
    for (int p = 0; p < doublings; p++) y = Cascade(y, y);
    return y;
}

std::vector<double> DcSolution(const Line& k, double t) {
    const int n = k.n, m = 2 * n;
    Matrix<Wide> a = DcAdmittance(k), rhs(m, 1);
    for (int e = 0; e < m; e++) {
        const End& end = e < n ? k.near[size_t(e)] : k.far[size_t(e - n)];
        const Wide vs = end.source.At(t);
        if (end.ohms == 0.0) {
            // The source stands on the node.
            for (int j = 0; j < m; j++) a(e, j) = 0;
            a(e, e) = 1;
            rhs(e, 0) = vs;
        } else if (std::isfinite(end.ohms)) {
            a(e, e) += Wide(1) / Wide(end.ohms);
            rhs(e, 0) = vs / Wide(end.ohms);
        }
    }
    const Matrix<Wide> v = Lu<Wide>(a).Solve(rhs);
    std::vector<double> out(static_cast<size_t>(m));
    for (int e = 0; e < m; e++) out[size_t(e)] = double(v(e, 0));
    return out;
}

namespace {

// The ladder's state space in scaled states (each voltage times the square root of its
// node's self capacitance, each current times that of its branch's self inductance, so that
// the matrix's norm is near its spectral radius). States: the node voltages of nodes 0..N
// (conductor fastest), then the branch currents of branches 1..N, branch k flowing from node
// k - 1 to node k. Inputs: the driven ends' sources, in end order.
struct StateSpace {
    int states = 0;
    Matrix<double> a, b;
    std::vector<int> endState;      // the state of each end's node voltage
    std::vector<double> endScale;   // volts per unit of that state
    std::vector<const Waveform*> inputs;
    std::vector<double> Inputs(double t) const {
        std::vector<double> u(inputs.size());
        for (size_t q = 0; q < inputs.size(); q++) u[q] = inputs[q]->At(t);
        return u;
    }
};

// The smallest resistance a source is seen through: an ideal source is taken behind 1 mohm.
constexpr double kLeastOhms = 1e-3;

StateSpace Ladder(const Line& k, int sections) {
    const int n = k.n, nodes = sections + 1;
    const double delta = k.length / sections;
    StateSpace s;
    s.states = (nodes + sections) * n;
    const int S = s.states;
    const Matrix<double> cInv = Inverse(k.C), lInv = Inverse(k.L);
    const Matrix<double> r = k.ModelR();
    const Matrix<double> lr = lInv * r;
    // Per node: its share w of a section's shunt (1/2 at the ends).
    std::vector<double> scale(static_cast<size_t>(S));
    for (int node = 0; node < nodes; node++)
        for (int j = 0; j < n; j++) {
            const double w = node == 0 || node == sections ? 0.5 : 1.0;
            scale[size_t(node * n + j)] = std::sqrt(k.C(j, j) * delta * w);
        }
    for (int br = 0; br < sections; br++)
        for (int j = 0; j < n; j++) scale[size_t((nodes + br) * n + j)] = std::sqrt(k.L(j, j) * delta);

    std::vector<const End*> driven;
    for (int e = 0; e < 2 * n; e++) {
        const End& end = e < n ? k.near[size_t(e)] : k.far[size_t(e - n)];
        if (end.Driven() && std::isfinite(end.ohms)) {
            driven.push_back(&end);
            s.inputs.push_back(&end.source);
        }
    }
    if (driven.size() < s.inputs.size()) throw std::logic_error("ladder inputs");
    Matrix<double> a(S, S), b(S, int(s.inputs.size()));
    // Node equations: w C delta v' = i_in - i_out - w G delta v + Gt (u - v).
    for (int node = 0; node < nodes; node++) {
        const double w = node == 0 || node == sections ? 0.5 : 1.0;
        const double f = 1.0 / (w * delta);
        // The node's shunt and termination conductances, n by n.
        Matrix<double> shunt(n, n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) shunt(i, j) = w * delta * k.G(i, j);
        std::vector<double> gt(size_t(n), 0.0);
        if (node == 0 || node == sections) {
            const auto& ends = node == 0 ? k.near : k.far;
            for (int j = 0; j < n; j++) {
                const End& end = ends[size_t(j)];
                if (std::isfinite(end.ohms)) gt[size_t(j)] = 1.0 / std::max(end.ohms, kLeastOhms);
                shunt(j, j) += gt[size_t(j)];
            }
        }
        const Matrix<double> cs = cInv * shunt;
        for (int i = 0; i < n; i++) {
            const int row = node * n + i;
            for (int j = 0; j < n; j++) {
                a(row, node * n + j) -= cs(i, j) / (w * delta);
                if (node >= 1) a(row, (nodes + node - 1) * n + j) += cInv(i, j) * f;
                if (node < sections) a(row, (nodes + node) * n + j) -= cInv(i, j) * f;
            }
            if (node == 0 || node == sections)
                for (size_t q = 0; q < s.inputs.size(); q++)
                    for (int j = 0; j < n; j++) {
                        const End& end = (node == 0 ? k.near : k.far)[size_t(j)];
                        if (&end == driven[q]) b(row, int(q)) += cInv(i, j) * f * gt[size_t(j)];
                    }
        }
    }
    // Branch equations: L delta i' = v_(k-1) - v_k - R delta i.
    for (int br = 0; br < sections; br++)
        for (int i = 0; i < n; i++) {
            const int row = (nodes + br) * n + i;
            for (int j = 0; j < n; j++) {
                a(row, br * n + j) += lInv(i, j) / delta;
                a(row, (br + 1) * n + j) -= lInv(i, j) / delta;
                a(row, (nodes + br) * n + j) -= lr(i, j);
            }
        }
    for (int i = 0; i < S; i++) {
        for (int j = 0; j < S; j++) a(i, j) *= scale[size_t(i)] / scale[size_t(j)];
        for (int q = 0; q < b.cols; q++) b(i, q) *= scale[size_t(i)];
    }
    s.a = std::move(a);
    s.b = std::move(b);
    for (int e = 0; e < 2 * n; e++) {
        const int state = e < n ? e : sections * n + (e - n);
        s.endState.push_back(state);
        s.endScale.push_back(1.0 / scale[size_t(state)]);
    }
    return s;
}

// The exact step of the state space over h with inputs linear over it:
// x(h) = phi x(0) + g0 u(0) + g1 (u(h) - u(0)) / h, from e^(h [[A, B, 0], [0, 0, I], [0, 0, 0]]).
struct Step {
    double h = 0.0;
    Matrix<double> e;  // the augmented exponential
};

Matrix<double> Augmented(const StateSpace& s, double h) {
    const int S = s.states, m = s.b.cols;
    Matrix<double> aug(S + 2 * m, S + 2 * m);
    for (int i = 0; i < S; i++) {
        for (int j = 0; j < S; j++) aug(i, j) = s.a(i, j) * h;
        for (int q = 0; q < m; q++) aug(i, S + q) = s.b(i, q) * h;
    }
    for (int q = 0; q < m; q++) aug(S + q, S + m + q) = h;
    return aug;
}

}  // namespace

double SlowestDecay(const Line& k, int sections) {
    const StateSpace s = Ladder(k, sections);
    const double tau = k.Delays().second;
    // Gelfand's formula: |Phi^(2^j)|^(1/2^j) tends to the spectral radius of Phi, which is
    // e^(-sigma tau) for the slowest decay rate sigma; each square is scaled back to norm 1.
    Matrix<double> p = Expm(tau * s.a);
    double logs = std::log(Norm1(p));
    p = (1.0 / Norm1(p)) * p;
    double rate = 0.0;
    for (int j = 1; j <= 48; j++) {
        p = p * p;
        const double c = Norm1(p);
        if (!(c > 0.0)) return 1e300;
        logs = 2.0 * logs + std::log(c);
        p = (1.0 / c) * p;
        rate = -logs / std::ldexp(tau, j);
    }
    return std::max(rate, 1e-300);
}

double LadderHorizon(const Line& k) {
    const double tauMax = k.Delays().second;
    const double last = k.Corners().empty() ? 0.0 : k.Corners().back();
    const double slow = std::min(3.0 / SlowestDecay(k), 300.0 * tauMax);
    return std::min(k.stop, last + std::max(60.0 * tauMax, slow));
}

double LadderWave::Swing(const Line& k) const {
    double most = 0.0;
    for (size_t e = 0; !y.empty() && e < y.front().size(); e++) {
        double lo = y.front()[e], hi = lo;
        for (const auto& v : y) lo = std::min(lo, v[e]), hi = std::max(hi, v[e]);
        most = std::max(most, hi - lo);
    }
    return std::max(most, 1e-3 * k.Swing());
}

double LadderWave::At(int end, double time) const {
    if (t.empty()) return NAN;
    if (time <= t.front()) return y.front()[size_t(end)];
    if (time >= t.back()) return y.back()[size_t(end)];
    const size_t j = size_t(std::upper_bound(t.begin(), t.end(), time) - t.begin());
    const size_t i = j - 1;
    const double h = t[j] - t[i], s = (time - t[i]) / h;
    const double y0 = y[i][size_t(end)], y1 = y[j][size_t(end)];
    const double d0 = dy[i][size_t(end)] * h, d1 = dy[j][size_t(end)] * h;
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * d0 + (-2 * s3 + 3 * s2) * y1 +
           (s3 - s2) * d1;
}

LadderWave SolveLadder(const Line& k, int sections, double horizon, double stepsPerDelay) {
    const StateSpace s = Ladder(k, sections);
    const int S = s.states, m = s.b.cols, ends = 2 * k.n;
    const auto [tauMin, tauMax] = k.Delays();
    const std::vector<double> corners = k.Corners();
    const double last = corners.empty() ? 0.0 : corners.back();
    // The grid: a twentieth of the fastest delay (an eighth of the shortest edge) up to 60
    // slow delays after the last corner, then steps of a power of two times that.
    double shortest = tauMin;
    {
        double prev = 0.0;
        for (double c : corners) {
            if (c - prev > 0.0) shortest = std::min(shortest, c - prev);
            prev = c;
        }
    }
    // One step for the whole fine grid where every span between corners is a whole number
    // of a common unit (a table's lines are drawn so): the unit cut to the target. Else each
    // span takes its own.
    double h0 = std::min(tauMin / stepsPerDelay, shortest / 8.0);
    for (int parts = 1; parts <= 64; parts++) {
        const double unit = shortest / parts;
        bool whole = true;
        double prev = 0.0;
        for (double c : corners) {
            const double m = (c - prev) / unit;
            whole = whole && std::fabs(m - std::round(m)) < 1e-6 * std::max(1.0, m);
            prev = c;
        }
        if (!whole) continue;
        h0 = unit / std::ceil(unit / (tauMin / stepsPerDelay) - 1e-9);
        break;
    }
    const double fineEnd = std::min(horizon, last + 60.0 * tauMax);

    std::deque<std::pair<double, Matrix<double>>> cache;
    auto stepOf = [&](double h) -> const Matrix<double>& {
        for (const auto& [hh, e] : cache)
            if (std::fabs(hh - h) <= 1e-9 * h) return e;
        cache.emplace_back(h, Expm(Augmented(s, h)));
        return cache.back().second;
    };

    LadderWave w;
    w.sections = sections;
    w.horizon = horizon;
    std::vector<double> x(static_cast<size_t>(S)), u = s.Inputs(0.0);
    {
        // The ladder's own DC at the start: A x = -B u(0).
        Matrix<double> rhs(S, 1);
        for (int i = 0; i < S; i++)
            for (int q = 0; q < m; q++) rhs(i, 0) -= s.b(i, q) * u[size_t(q)];
        const Matrix<double> x0 = Lu<double>(s.a).Solve(rhs);
        for (int i = 0; i < S; i++) x[size_t(i)] = x0(i, 0);
    }
    auto record = [&](double t, const std::vector<double>& uu) {
        w.t.push_back(t);
        std::vector<double> y(static_cast<size_t>(ends)), dy(static_cast<size_t>(ends));
        for (int e = 0; e < ends; e++) {
            const int st = s.endState[size_t(e)];
            y[size_t(e)] = x[size_t(st)] * s.endScale[size_t(e)];
            double d = 0.0;
            const double* row = s.a.Row(st);
            for (int j = 0; j < S; j++) d += row[j] * x[size_t(j)];
            for (int q = 0; q < m; q++) d += s.b(st, q) * uu[size_t(q)];
            dy[size_t(e)] = d * s.endScale[size_t(e)];
        }
        w.y.push_back(std::move(y));
        w.dy.push_back(std::move(dy));
    };
    record(0.0, u);
    // Breakpoints: the corners within the horizon, the end of the fine grid, the horizon.
    std::vector<double> marks;
    for (double c : corners)
        if (c < horizon) marks.push_back(c);
    if (fineEnd > (marks.empty() ? 0.0 : marks.back())) marks.push_back(fineEnd);
    if (horizon > marks.back()) marks.push_back(horizon);
    std::vector<double> next(static_cast<size_t>(S));
    double t = 0.0, h = h0;
    const Matrix<double>* e = nullptr;
    for (double mark : marks) {
        const double span = mark - t;
        if (span <= 0.0) continue;
        if (t < fineEnd) {
            // On the fine grid: steps that end on the mark.
            const double steps = std::ceil(span / h0 - 1e-9);
            h = span / steps;
            e = &stepOf(h);
        } else {
            // Past it: the fine step's exponential squared until the rest takes some 4000
            // steps.
            double hc = h;
            Matrix<double> ec = *e;
            while (span / hc > 4000.0) {
                ec = ec * ec;
                hc *= 2.0;
            }
            cache.emplace_back(hc, std::move(ec));
            e = &cache.back().second;
            h = hc;
        }
        const long count = std::lround(std::ceil(span / h - 1e-9));
        const double t0 = t;
        for (long step = 1; step <= count; step++) {
            const double t1 = step == count ? mark : t0 + double(step) * h;
            const std::vector<double> u1 = s.Inputs(t1);
            const double hh = t1 - (t0 + double(step - 1) * h);
            for (int i = 0; i < S; i++) {
                const double* row = e->Row(i);
                double v = 0.0;
                for (int j = 0; j < S; j++) v += row[j] * x[size_t(j)];
                for (int q = 0; q < m; q++)
                    v += row[S + q] * u[size_t(q)] + row[S + m + q] * (u1[size_t(q)] - u[size_t(q)]) / hh;
                next[size_t(i)] = v;
            }
            x.swap(next);
            u = u1;
            record(t1, u);
        }
        t = mark;
    }
    return w;
}

std::vector<double> LadderDc(const Line& k, int sections, double t) {
    const StateSpace s = Ladder(k, sections);
    const std::vector<double> u = s.Inputs(t);
    Matrix<double> rhs(s.states, 1);
    for (int i = 0; i < s.states; i++)
        for (int q = 0; q < s.b.cols; q++) rhs(i, 0) -= s.b(i, q) * u[size_t(q)];
    const Matrix<double> x = Lu<double>(s.a).Solve(rhs);
    std::vector<double> v;
    for (size_t e = 0; e < s.endState.size(); e++) v.push_back(x(s.endState[e], 0) * s.endScale[e]);
    return v;
}

double LargestChange(const LadderWave& a, const LadderWave& b) {
    double change = 0.0;
    for (size_t p = 0; p < a.t.size() && p < b.t.size(); p++)
        for (size_t e = 0; e < a.y[p].size(); e++) change = std::max(change, std::fabs(a.y[p][e] - b.y[p][e]));
    return change;
}

double LadderOffDcAtStop(const Line& k, int sections) {
    const LadderWave w = SolveLadder(k, sections, k.stop);
    const std::vector<double> dc = LadderDc(k, sections, k.stop);
    double off = 0.0;
    for (size_t e = 0; e < dc.size(); e++) off = std::max(off, std::fabs(w.y.back()[e] - dc[e]));
    return off;
}

LadderWave ConvergedLadder(const Line& k, double horizon, double share, int maxStates) {
    LadderWave previous;
    for (int sections = 8;; sections *= 2) {
        if ((2 * sections + 1) * k.n > maxStates && sections > 8) return previous;
        LadderWave w = SolveLadder(k, sections, horizon);
        if (!previous.t.empty()) {
            previous.coarser.reset();
            w.coarser = std::make_shared<const LadderWave>(previous);
            w.change = LargestChange(w, previous);
            if (w.change < share * w.Swing(k)) {
                w.converged = true;
                return w;
            }
        }
        previous = std::move(w);
    }
}

}  // namespace cplref
