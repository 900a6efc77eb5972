#include "single.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "check.h"
#include "dense.h"
#include "line.h"
#include "reference.h"
#include "waveform/rawfile.h"

namespace cplref {

namespace fs = std::filesystem;
using Cx = std::complex<double>;

const char* KindName(SingleKind k) {
    switch (k) {
        case SingleKind::kT: return "T";
        case SingleKind::kLC: return "LC";
        case SingleKind::kRLC: return "RLC";
        case SingleKind::kRC: return "RC";
        case SingleKind::kRG: return "RG";
        case SingleKind::kRLCG: return "RLCG";
    }
    return "?";
}

double PulseTrain::SlopeAfter(double t) const {
    if (t < delay) return 0.0;
    const double p = std::fmod(t - delay, period);
    if (p < rise) return (v1 - v0) / rise;
    if (p < rise + width) return 0.0;
    if (p < rise + width + fall) return (v0 - v1) / fall;
    return 0.0;
}

double PulseTrain::At(double t) const {
    if (t <= delay) return v0;
    const double p = std::fmod(t - delay, period);
    if (p < rise) return v0 + (v1 - v0) * p / rise;
    if (p <= rise + width) return v1;
    if (p < rise + width + fall) return v1 + (v0 - v1) * (p - rise - width) / fall;
    return v0;
}

double Single::Td() const { return len * std::sqrt(l * c); }
double Single::Z0() const { return std::sqrt(l / c); }

namespace {

// A difference below this many volts is not counted: a tenth of the circuit's voltage
// tolerance, far below what any line's figure is held to, where a line behind a megohm
// moves by millivolts.
constexpr double kFloor = 1e-7;

bool Lossless(const Single& s) { return s.kind == SingleKind::kT || s.kind == SingleKind::kLC; }

// The pulse train's corners over one period from its start (time, slope change).
std::vector<std::pair<double, double>> Kinks(const PulseTrain& p) {
    const double d = p.v1 - p.v0;
    return {{0.0, d / p.rise},
            {p.rise, -d / p.rise},
            {p.rise + p.width, -d / p.fall},
            {p.rise + p.width + p.fall, d / p.fall}};
}

// The source's corners up to `until` as a waveform for the ladder.
Waveform Corners(const PulseTrain& p, double until) {
    Waveform w;
    w.corners.push_back({0.0, p.v0});
    // The times in whole picoseconds (the trains are drawn so), so that corners that meet
    // are one corner.
    // The first corner past the end is kept too: an edge that the end of the run cuts keeps
    // its slope up to the end (the waveform holds its last corner's value beyond it).
    bool past = false;
    auto add = [&](double t, double v) {
        t = std::round(t * 1e12) * 1e-12;
        if (past || !(t > w.corners.back().first + 1e-14)) return;
        past = t > until * (1.0 + 1e-12);
        w.corners.push_back({t, v});
    };
    for (long k = 0; p.delay + double(k) * p.period < until; k++) {
        const double start = p.delay + double(k) * p.period;
        add(start, p.v0);
        add(start + p.rise, p.v1);
        add(start + p.rise + p.width, p.v1);
        add(start + p.rise + p.width + p.fall, p.v0);
    }
    return w;
}

// The one-conductor line of the coupled-line references.
Line AsLine(const Single& s, double until) {
    Line k;
    k.name = s.name;
    k.n = 1;
    k.R = Matrix<double>(1, 1);
    k.L = Matrix<double>(1, 1);
    k.G = Matrix<double>(1, 1);
    k.C = Matrix<double>(1, 1);
    k.R(0, 0) = s.r;
    k.L(0, 0) = s.l;
    k.G(0, 0) = s.g;
    k.C(0, 0) = s.c;
    k.length = s.len;
    k.near.resize(1);
    k.far.resize(1);
    k.near[0].ohms = s.rs;
    k.near[0].source = Corners(s.drive, until);
    k.far[0].ohms = s.rl;
    k.stop = until;
    k.step = s.step;
    return k;
}

// The lossless line's ends by its waves: the wave a leaving the near end is the source's
// share plus the reflections of its own earlier self, a(t) = ks u(t) + p a(t - 2 td).
struct Bounce {
    double ks, gl, p, td, adc;
    const PulseTrain* u;
    explicit Bounce(const Single& s) : u(&s.drive) {
        const double z0 = s.kind == SingleKind::kT ? s.l : s.Z0();
        td = s.kind == SingleKind::kT ? s.c : s.Td();
        ks = z0 / (s.rs + z0);
        const double gs = (s.rs - z0) / (s.rs + z0);
        gl = std::isfinite(s.rl) ? (s.rl - z0) / (s.rl + z0) : 1.0;
        p = gs * gl;
        adc = ks * s.drive.v0 / (1.0 - p);
    }
    double A(double t) const {
        double sum = 0.0, w = 1.0;
        for (;;) {
            if (t < 0.0) return sum + w * adc;
            sum += w * ks * u->At(t);
            w *= p;
            t -= 2.0 * td;
            if (std::fabs(w) < 1e-13) return sum + w * adc;
        }
    }
    // The terms the sum takes before the rest counts as the train's first level.
    int Terms() const {
        int k = 1;
        for (double w = p; std::fabs(w) >= 1e-13 && k < 10000000; w *= p) k++;
        return k;
    }
    // a's slope just after t, term by term.
    double SlopeAfter(double t) const {
        double sum = 0.0, w = 1.0;
        for (int k = Terms(); k > 0 && t >= 0.0; k--, w *= p, t -= 2.0 * td)
            sum += w * ks * u->SlopeAfter(t);
        return sum;
    }
    double Near(double t) const { return A(t) + gl * A(t - 2.0 * td); }
    double Far(double t) const { return (1.0 + gl) * A(t - td); }
};

// a(t) at ascending times by a sweep over its corners. Each corner of the source reaches a
// in every term ks p^k u(t - 2k td), so a is linear between those arrivals; the sweep takes
// them in time order (a heap of one stream of the source's corners per term) and carries a's
// value and slope across them. That costs per corner, not per term and point: a line that
// rings through thousands of reflections under millions of points is still checked at
// every point. Every few thousand corners the value and slope are taken afresh from the
// sums, so rounding cannot build up.
class BounceSweep {
public:
    BounceSweep(const Bounce& b, double shift) : b_(b), shift_(shift) {
        const auto kinks = Kinks(*b.u);
        for (int j = 0; j < 4; j++) kinkAt_[j] = kinks[size_t(j)].first, kinkSlope_[j] = kinks[size_t(j)].second;
        double w = 1.0;
        for (int k = 0, n = b.Terms(); k < n; k++, w *= b.p) {
            weight_.push_back(w * b.ks);
            heap_.push_back({Corner(k, 0), k, 0});
        }
        std::make_heap(heap_.begin(), heap_.end(), Later);
        value_ = b.adc;
    }
    // a(t - shift); t not before the last time asked (else by the sums).
    double At(double t) {
        t -= shift_;
        if (t < at_) return b_.A(t);
        while (heap_.front().time <= t) {
            std::pop_heap(heap_.begin(), heap_.end(), Later);
            Next& e = heap_.back();
            value_ += slope_ * (e.time - at_);
            at_ = e.time;
            slope_ += weight_[size_t(e.k)] * kinkSlope_[e.n % 4];
            e.n++;
            e.time = Corner(e.k, e.n);
            std::push_heap(heap_.begin(), heap_.end(), Later);
            passed_++;
        }
        // Afresh only well between corners, where the slope is a's on both sides.
        if (passed_ > 4096 && t - at_ > 1e-15 && heap_.front().time - t > 1e-15) {
            value_ = b_.A(t), slope_ = b_.SlopeAfter(t), at_ = t, passed_ = 0;
            return value_;
        }
        return value_ + slope_ * (t - at_);
    }

private:
    struct Next {
        double time;
        int k;
        long n;  // the source's corner: period n / 4, its corner n % 4
    };
    static bool Later(const Next& a, const Next& b) { return a.time > b.time; }
    double Corner(int k, long n) const {
        const PulseTrain& p = *b_.u;
        return p.delay + double(n / 4) * p.period + kinkAt_[n % 4] + 2.0 * double(k) * b_.td;
    }
    const Bounce& b_;
    double shift_;
    double kinkAt_[4], kinkSlope_[4];
    std::vector<double> weight_;
    std::vector<Next> heap_;
    double value_ = 0.0, slope_ = 0.0, at_ = -1e300;  // from rest long before the run
    long passed_ = 0;
};

// The line's ends per volt of the source at complex frequency f (j w on the axis), from the
// exact line equations: V2 = U / ((A + B gl) + rs (C + A gl)), V1 = (A + B gl) V2, with
// A = cosh(gamma len), B = Z len sinhc, C = Y len sinhc, all scaled by e^(-gamma len).
void LineEnds(const Single& s, Cx f, Cx* v1, Cx* v2) {
    const double gl = std::isfinite(s.rl) ? 1.0 / s.rl : 0.0;
    const Cx z = s.r + f * s.l, y = s.g + f * s.c;
    const Cx gamma = std::sqrt(z * y) * s.len;
    const Cx e = std::exp(-2.0 * gamma), decay = std::exp(-gamma);
    const Cx a = 0.5 * (1.0 + e);
    // sinh(x) / x e^-x, also for small x.
    const Cx sh = std::abs(gamma) < 1e-6 ? decay * (1.0 + gamma * gamma / 6.0)
                                         : 0.5 * (1.0 - e) / gamma;
    const Cx b = z * s.len * sh, c = y * s.len * sh;
    const Cx den = (a + b * gl) + s.rs * (c + a * gl);
    *v2 = decay / den;
    *v1 = (a + b * gl) / den;
}
void LineEnds(const Single& s, double w, Cx* v1, Cx* v2) { LineEnds(s, Cx(0.0, w), v1, v2); }

// The Laplace transform at f, over a period, of a piecewise-linear waveform that starts and
// ends at rest, from its slope changes (time, change): the sum of change e^(-f t) / (P f^2).
// On the axis (f = j w, w > 0) the Fourier coefficient of its periodic extension.
Cx Coefficient(const std::vector<std::pair<double, double>>& kinks, double period, Cx f) {
    Cx u = 0.0;
    for (const auto& [t, slope] : kinks) u += slope * std::exp(-f * t);
    return u / (period * f * f);
}
Cx Coefficient(const std::vector<std::pair<double, double>>& kinks, double period, double w) {
    return Coefficient(kinks, period, Cx(0.0, w));
}

// The pulse train's periodic steady state at both ends, harmonic by harmonic.
struct Harmonics {
    double w0 = 0.0, start = 0.0;
    double dc[2] = {0.0, 0.0};
    std::vector<Cx> h[2];  // per end: response times the source's coefficient, k = 1..K
    Harmonics(const Single& s, int count) {
        const PulseTrain& p = s.drive;
        w0 = 2.0 * M_PI / p.period;
        start = p.delay;
        const double mean =
            p.v0 + (p.v1 - p.v0) * (0.5 * p.rise + p.width + 0.5 * p.fall) / p.period;
        Cx v1, v2;
        LineEnds(s, 0.0, &v1, &v2);
        dc[0] = (v1 * mean).real();
        dc[1] = (v2 * mean).real();
        const auto kinks = Kinks(p);
        for (int k = 1; k <= count; k++) {
            const Cx u = Coefficient(kinks, p.period, k * w0);
            LineEnds(s, k * w0, &v1, &v2);
            h[0].push_back(2.0 * v1 * u);
            h[1].push_back(2.0 * v2 * u);
        }
    }
    double At(int end, double t) const {
        const Cx turn = std::exp(Cx(0.0, w0 * (t - start)));
        Cx r = turn, sum = 0.0;
        for (const Cx& c : h[end]) {
            sum += c * r;
            r *= turn;
        }
        return dc[end] + sum.real();
    }
};

// In-place inverse discrete Fourier transform (radix 2): x_n = sum of X_k e^(2 pi j k n / M).
void InverseFft(std::vector<Cx>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2.0 * M_PI / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; k++) {
                const Cx w = std::polar(1.0, ang * double(k));
                const Cx u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// The grids a line's exact references try, finest first: a 400th of its round trip where
// that is shorter than the train's shortest edge (up to 16 times finer), then a 400th of the
// edge. The harmonics the grid keeps round each corner of a wave that arrives unsmoothed by
// about a tenth of its slope change times the grid step, and a short line's end can turn at
// every reflection by the source's slope shared through z0 while its swing stays a small
// share of that (seed 707 line 2: 0.42 ns between 1.1 kohm and 1.7 ohm, its near end's
// crests rounded by 1 % of its swing on the edge's grid).
std::vector<double> FineSteps(const Single& s) {
    const double edge = std::min(s.drive.rise, s.drive.fall);
    const double trip = s.l > 0.0 && s.kind != SingleKind::kT ? 2.0 * s.Td() : edge;
    const double finer = std::max(trip, edge / 16.0);
    if (finer < edge) return {finer / 400.0, edge / 400.0};
    return {edge / 400.0};
}

// The points (a power of two) of that grid over `span`; 0 where they would be too many.
size_t GridPoints(double span, double fine) {
    size_t points = 1;
    while (double(points) * fine < span && points < (size_t(1) << 23)) points <<= 1;
    return double(points) * fine >= span ? points : 0;
}

// The run from its operating point over [0, until] as one period of a longer train: the
// source's corners up to `until` (where the train stands at v0), then v0 for `settle`, long
// enough for the line's own transients to die out, so that each period starts from the DC
// of v0 as the run does. Its ends on a uniform grid of `points` (a power of two) over the
// period, by the exact line equations at each harmonic.
// With `damping` (a rate, 1/s) the departure from that DC is taken times e^(-damping t), its
// harmonics at damping + j w: what is left of the earlier periods is then smaller by
// e^(-damping period) as well, so a line whose slowest transient outlasts any grid
// settles within a shorter period; the ends are multiplied back by e^(damping t), which
// magnifies the sums' own error by at most e^(damping until) over the window.
struct Transient {
    double dt = 0.0;
    std::vector<double> y[2];
    Transient(const Single& s, double until, double settle, size_t points, double damping = 0.0) {
        const PulseTrain& p = s.drive;
        const double period = until + settle;
        std::vector<std::pair<double, double>> kinks;
        for (long k = 0; p.delay + double(k) * p.period < until * (1.0 - 1e-12); k++)
            for (const auto& [t, slope] : Kinks(p)) kinks.push_back({p.delay + double(k) * p.period + t, slope});
        const double area = double(kinks.size() / 4) * (p.v1 - p.v0) * (0.5 * p.rise + p.width + 0.5 * p.fall);
        const double w0 = 2.0 * M_PI / period;
        std::vector<Cx> x[2] = {std::vector<Cx>(points), std::vector<Cx>(points)};
        Cx v1, v2;
        LineEnds(s, 0.0, &v1, &v2);
        const double rest[2] = {v1.real() * p.v0, v2.real() * p.v0};
        for (size_t k = 0; k < points / 2; k++) {
            const Cx f(damping, double(k) * w0);
            // The departure's mean over the period where f is 0.
            const Cx u = k == 0 && damping == 0.0 ? Cx(area / period) : Coefficient(kinks, period, f);
            LineEnds(s, f, &v1, &v2);
            x[0][k] = v1 * u, x[1][k] = v2 * u;
            if (k > 0) x[0][points - k] = std::conj(v1 * u), x[1][points - k] = std::conj(v2 * u);
        }
        dt = period / double(points);
        for (int e = 0; e < 2; e++) {
            InverseFft(x[e]);
            for (size_t i = 0; i < points; i++)
                y[e].push_back(rest[e] + x[e][i].real() * std::exp(damping * dt * double(i)));
        }
    }
    double At(int end, double t) const {
        const double f = t / dt;
        const size_t i = std::min(size_t(f), y[end].size() - 2);
        const double a = f - double(i);
        return y[end][i] + a * (y[end][i + 1] - y[end][i]);
    }
};

// The run by superposing each edge of the train: the exact responses of the line's ends to
// one rising and one falling edge from rest (computed once, as one transient of a single
// pulse whose edges are `hold` apart, `hold` long enough for the line to settle), shifted
// to every edge of the train. An edge older than `hold` has settled to the line's DC, so a
// pulse whose fall is that old adds nothing, and each point sums only the recent pulses.
// Sharp at every edge, however long the run and its periods.
struct Edges {
    const PulseTrain* p;
    double hold = 0.0;
    double dc[2] = {0.0, 0.0};  // per volt of the drive
    std::unique_ptr<Transient> pulse;
    Edges(const Single& s, double hold_, double fine, size_t points) : p(&s.drive), hold(hold_) {
        Single one = s;
        one.drive = PulseTrain{0.0, 1.0, 0.0, s.drive.rise, hold - s.drive.rise, s.drive.fall, 1e300};
        const double until = hold + s.drive.fall;
        pulse = std::make_unique<Transient>(one, until, double(points) * fine - until, points);
        Cx v1, v2;
        LineEnds(s, 0.0, &v1, &v2);
        dc[0] = v1.real();
        dc[1] = v2.real();
    }
    // The response to a unit rising edge `u` after it starts, and to a unit falling edge.
    double Rise(int end, double u) const {
        return u <= 0.0 ? 0.0 : u >= hold ? dc[end] : pulse->At(end, u);
    }
    double Fall(int end, double u) const {
        return u <= 0.0 ? 0.0 : u >= hold ? dc[end] : dc[end] - pulse->At(end, hold + u);
    }
    double At(int end, double t) const {
        double sum = 0.0;
        if (t > p->delay) {
            const double fallAt = p->rise + p->width;
            for (long k = long(std::floor((t - p->delay) / p->period)); k >= 0; k--) {
                const double u = t - p->delay - double(k) * p->period;
                if (u - fallAt >= hold) break;
                sum += Rise(end, u) - Fall(end, u - fallAt);
            }
        }
        return dc[end] * p->v0 + (p->v1 - p->v0) * sum;
    }
};

// The RC line (no inductance for the coupled-line ladder): N sections of r len / N with
// the shunt c, g len / N split half to each end node, solved exactly by the matrix
// exponential on a grid that lands on the source's corners. Ends at the grid points.
struct RcLadder {
    std::vector<double> t;
    std::vector<std::array<double, 2>> y;
    double At(int end, double time) const {
        if (time <= t.front()) return y.front()[size_t(end)];
        if (time >= t.back()) return y.back()[size_t(end)];
        const size_t j = size_t(std::upper_bound(t.begin(), t.end(), time) - t.begin());
        const double f = (time - t[j - 1]) / (t[j] - t[j - 1]);
        return y[j - 1][size_t(end)] + f * (y[j][size_t(end)] - y[j - 1][size_t(end)]);
    }
};

RcLadder SolveRc(const Single& s, int sections, double until, double h) {
    const int n = sections + 1;
    const double d = s.len / sections, gr = 1.0 / (s.r * d);
    const double gs = 1.0 / std::max(s.rs, 1e-3), gl = std::isfinite(s.rl) ? 1.0 / s.rl : 0.0;
    // x' = A x + b u, x the node voltages; augmented with the input's value and slope.
    const int S = n + 2;
    Matrix<double> aug(S, S);
    for (int i = 0; i < n; i++) {
        const double w = i == 0 || i == sections ? 0.5 : 1.0;
        const double cap = w * s.c * d;
        double diag = w * s.g * d;
        if (i > 0) aug(i, i - 1) += gr / cap, diag += gr;
        if (i < sections) aug(i, i + 1) += gr / cap, diag += gr;
        if (i == 0) diag += gs, aug(i, n) = gs / cap;
        if (i == sections) diag += gl;
        aug(i, i) -= diag / cap;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < S; j++) aug(i, j) *= h;
    aug(n, n + 1) = h;
    const Matrix<double> e = Expm(aug);
    // The start: the DC of the source's first level.
    std::vector<double> x(static_cast<size_t>(n)), next(static_cast<size_t>(n));
    {
        Matrix<double> a(n, n), rhs(n, 1);
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) a(i, j) = aug(i, j);
            rhs(i, 0) = -aug(i, n) * s.drive.v0;
        }
        const Matrix<double> x0 = Lu<double>(a).Solve(rhs);
        for (int i = 0; i < n; i++) x[size_t(i)] = x0(i, 0);
    }
    RcLadder out;
    const long steps = std::lround(std::ceil(until / h));
    double u = s.drive.At(0.0);
    for (long k = 0; k <= steps; k++) {
        const double t = double(k) * h;
        out.t.push_back(t);
        out.y.push_back({x.front(), x.back()});
        const double u1 = s.drive.At(t + h);
        const double slope = (u1 - u) / h;
        for (int i = 0; i < n; i++) {
            const double* row = e.Row(i);
            double v = row[n] * u + row[n + 1] * slope;
            for (int j = 0; j < n; j++) v += row[j] * x[size_t(j)];
            next[size_t(i)] = v;
        }
        x.swap(next);
        u = u1;
    }
    return out;
}

// The greatest common step of the train's times (all whole picoseconds), at most `most`.
double GridStep(const PulseTrain& p, double most) {
    auto ps = [](double v) { return std::llround(v * 1e12); };
    long long g = 0;
    for (double v : {p.delay, p.rise, p.width, p.fall, p.period}) g = std::gcd(g, ps(v));
    double h = double(g) * 1e-12;
    while (h > most) h /= 2.0;
    return h;
}

std::string Num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.12g", v);
    return b;
}

// The early window: the first three periods of the train (and at least its first delay).
double EarlyUntil(const Single& s) {
    const PulseTrain& p = s.drive;
    return std::min(s.stop, p.delay + 3.0 * p.period);
}

// How fast the line's own transients die out (a line with inductance, or an RC line).
double DecayRate(const Single& s) {
    if (s.kind == SingleKind::kRC) {
        // The slowest time constant is at most the line's capacitance through its
        // resistance and the smaller end's.
        const double rmin = std::min(s.rs, std::isfinite(s.rl) ? s.rl : s.rs);
        return 1.0 / (s.c * s.len * (rmin + s.r * s.len));
    }
    return SlowestDecay(AsLine(s, EarlyUntil(s)));
}

// The run's exact ends over [0, until] from its operating point, for a line whose slowest
// transient decays at `rate`: one period of the train that rests until the line has settled
// (to e^-20), on the first of the line's grids (FineSteps) that is not too fine. Where each
// would be, a damped period: settled within about 20 windows by the damping and the line's
// own decay together, the damping no more than one e-fold over the window. None where even
// that is too fine.
// (`damped`: the damped period even where the settled one fits, the damping alone
// settling it.)
std::unique_ptr<Transient> EarlyTransient(const Single& s, double until, double rate, bool damped = false) {
    const std::vector<double> grids = FineSteps(s);
    for (const double fine : grids)
        if (const size_t points = damped ? 0 : GridPoints(until + 20.0 / rate, fine))
            return std::make_unique<Transient>(s, until, double(points) * fine - until, points);
    const double decay = damped ? 0.0 : rate;
    for (const double fine : grids)
        if (const size_t points = GridPoints(until + 20.0 / (decay + 1.0 / until), fine)) {
            const double settle = double(points) * fine - until;
            return std::make_unique<Transient>(s, until, settle, points, std::max(0.0, 20.0 / settle - decay));
        }
    return nullptr;
}

// The edges of the line at decay rate `rate`, held until it has settled (to e^-20); none
// where their grid would be too fine.
std::unique_ptr<Edges> MakeEdges(const Single& s, double rate) {
    const double hold = 20.0 / rate + std::max(s.drive.rise, s.drive.fall);
    for (const double fine : FineSteps(s))
        if (const size_t points = GridPoints(2.0 * hold + s.drive.fall, fine))
            return std::make_unique<Edges>(s, hold, fine, points);
    return nullptr;
}

}  // namespace

Single DrawSingle(uint64_t seed, int index, double stop) {
    // Each line its own stream: the seed and the index mixed.
    Random mix{seed ^ (uint64_t(index) << 32)};
    Random r{mix.Next()};
    Single s;
    s.kind = SingleKind(index % 6);
    s.name = "seed " + std::to_string(seed) + " line " + std::to_string(index) + " " +
             KindName(s.kind);
    s.len = r.Log(0.1, 10.0);
    const double l = 250e-9 * r.Log(0.5, 2.0), c = 100e-12 * r.Log(0.5, 2.0);
    switch (s.kind) {
        case SingleKind::kT:
        case SingleKind::kLC: s.l = l, s.c = c; break;
        case SingleKind::kRLC: s.l = l, s.c = c, s.r = r.Log(0.1, 500.0); break;
        case SingleKind::kRC: s.c = c, s.r = r.Log(1.0, 500.0); break;
        case SingleKind::kRG: s.r = r.Log(1.0, 500.0), s.g = r.Log(1e-4, 1e-1); break;
        case SingleKind::kRLCG:
            s.l = l, s.c = c, s.r = r.Log(0.1, 500.0), s.g = r.Log(1e-5, 1e-2);
            break;
    }
    // Ends: matched to the lossless part, or anything from 1 ohm to 1 Mohm.
    const double z0 = s.l > 0.0 ? std::sqrt(s.l / s.c) : 50.0;
    auto end = [&]() { return r.Unit() < 0.3 ? z0 : r.Log(1.0, 1e6); };
    s.rs = end();
    s.rl = end();
    if (s.kind == SingleKind::kT || s.kind == SingleKind::kLC) {
        // Ends that reflect nearly everything would ring for longer than any run.
        const double gs = (s.rs - z0) / (s.rs + z0), gl = (s.rl - z0) / (s.rl + z0);
        if (std::fabs(gs * gl) > 0.99) s.rs = z0 * r.Log(0.5, 2.0);
    }
    // The train, in whole nanoseconds: edges of 1 to 20 ns, many periods.
    auto ns = [&](int lo, int hi) { return 1e-9 * (lo + r.Int(hi - lo + 1)); };
    PulseTrain& p = s.drive;
    p.v0 = 0.0;
    p.v1 = 1.0;
    p.delay = ns(0, 20);
    p.rise = ns(1, 20);
    p.fall = ns(1, 20);
    p.width = ns(5, 200);
    p.period = p.rise + p.width + p.fall + ns(5, 300);
    // The run: 10 us, 100 us or 1 ms, as long as the steps the delay allows stay few.
    const double td = s.Td();
    const double choice[3] = {1e-5, 1e-4, 1e-3};
    s.stop = stop > 0.0 ? stop : choice[r.Int(3)];
    while (s.stop > 1e-5 && td > 0.0 && s.stop / (0.5 * td) > 2e5) s.stop /= 10.0;
    s.step = std::min(p.period / 20.0, 5e-9);
    if (s.kind == SingleKind::kT) {
        // A T card takes z0 and td: kept in l and c.
        s.l = z0;
        s.c = td;
        s.len = 1.0;
    }
    return s;
}

Single DrawYLine(uint64_t seed, int index, double stop) {
    static constexpr int kLossy[3] = {int(SingleKind::kLC), int(SingleKind::kRLC),
                                      int(SingleKind::kRLCG)};
    Single s = DrawSingle(seed, 6 * (index / 3) + kLossy[index % 3], stop);
    s.txl = true;
    s.name += " Y";
    return s;
}

std::string SingleDeck(const Single& s) {
    const PulseTrain& p = s.drive;
    std::string d = "* " + s.name + "\n";
    d += "V1 s 0 PULSE(" + Num(p.v0) + " " + Num(p.v1) + " " + Num(p.delay) + " " +
         Num(p.rise) + " " + Num(p.fall) + " " + Num(p.width) + " " + Num(p.period) + ")\n";
    d += "Rs s n " + Num(s.rs) + "\n";
    if (s.kind == SingleKind::kT) {
        d += "T1 n 0 f 0 z0=" + Num(s.l) + " td=" + Num(s.c) + "\n";
    } else if (s.txl) {
        d += "Y1 n 0 f 0 ym\n.model ym txl r=" + Num(s.r) + " l=" + Num(s.l) + " g=" + Num(s.g) +
             " c=" + Num(s.c) + " length=" + Num(s.len) + "\n";
    } else {
        d += "O1 n 0 f 0 lm\n.model lm ltra";
        if (s.r > 0.0) d += " r=" + Num(s.r);
        if (s.l > 0.0) d += " l=" + Num(s.l);
        if (s.g > 0.0) d += " g=" + Num(s.g);
        if (s.c > 0.0) d += " c=" + Num(s.c);
        d += " len=" + Num(s.len) + "\n";
    }
    if (std::isfinite(s.rl)) d += "Rf f 0 " + Num(s.rl) + "\n";
    d += ".options numdgt=15 plotwinsize=0\n.save v(n) v(f)\n";
    d += ".tran " + Num(s.step) + " " + Num(s.stop) + " 0 " + Num(s.step) + "\n.end\n";
    return d;
}

Single ReadSingleDeck(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Single s;
    s.name = fs::path(path).filename().string();
    std::string line, source, nearNode, farNode;
    std::vector<std::vector<std::string>> resistors;
    bool first = true, lossless = false;
    std::map<std::string, double> model;
    while (std::getline(in, line)) {
        if (first) {
            first = false;
            continue;
        }
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '*') continue;
        const std::string head = Lower(w[0]);
        if (head[0] == 'v' && w.size() >= 11 && Lower(w[3]) == "pulse") {
            source = Lower(w[1]);
            PulseTrain& p = s.drive;
            p.v0 = Value(w[5]), p.v1 = Value(w[6]), p.delay = Value(w[7]);
            p.rise = Value(w[8]), p.fall = Value(w[9]), p.width = Value(w[10]);
            p.period = w.size() > 11 && w[11] != ")" ? Value(w[11]) : 1e300;
        } else if (head[0] == 'r' && w.size() >= 4) {
            resistors.push_back({Lower(w[1]), Lower(w[2]), w[3]});
        } else if ((head[0] == 't' || head[0] == 'o' || head[0] == 'y') && w.size() >= 5) {
            nearNode = Lower(w[1]);
            farNode = Lower(w[3]);
            lossless = head[0] == 't';
            s.txl = head[0] == 'y';
            for (size_t i = 5; i + 2 < w.size(); i++)
                if (w[i + 1] == "=") model[Lower(w[i])] = Value(w[i + 2]);
        } else if (head == ".model") {
            for (size_t i = 3; i + 2 < w.size(); i++)
                if (w[i + 1] == "=") model[Lower(w[i])] = Value(w[i + 2]);
        } else if (head == ".tran" && w.size() >= 3) {
            s.step = Value(w[1]);
            s.stop = Value(w[2]);
        }
    }
    s.rl = INFINITY;
    for (const auto& r : resistors) {
        const bool toSource = (r[0] == source && r[1] == nearNode) || (r[1] == source && r[0] == nearNode);
        const bool toLoad = (r[0] == farNode && r[1] == "0") || (r[1] == farNode && r[0] == "0");
        if (toSource) s.rs = Value(r[2]);
        if (toLoad) s.rl = Value(r[2]);
    }
    auto get = [&](const char* k) { return model.count(k) ? model[k] : 0.0; };
    if (lossless) {
        s.kind = SingleKind::kT;
        s.l = get("z0");
        s.c = get("td");
    } else {
        s.r = get("r"), s.l = get("l"), s.g = get("g"), s.c = get("c");
        s.len = model.count("length") ? get("length") : get("len");
        s.kind = s.l > 0.0 ? (s.r > 0.0 ? (s.g > 0.0 ? SingleKind::kRLCG : SingleKind::kRLC)
                                         : SingleKind::kLC)
                           : (s.c > 0.0 ? SingleKind::kRC : SingleKind::kRG);
    }
    if (s.drive.period > 1e299 || !(s.stop > 0.0) || source.empty() || nearNode.empty())
        throw std::runtime_error(path + ": not a single line driven by a pulse train");
    return s;
}

PeakExcess ExcessOverPeaks(const std::vector<double>& t, const std::vector<double>* const y[2],
                           const std::vector<double> ref[2], double early, double lateFrom,
                           double swing) {
    auto span = [&](double v) { return v <= early ? 0 : v >= lateFrom ? 1 : 2; };
    double peak[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int e = 0; e < 2; e++)
        for (size_t i = 0; i < t.size(); i++)
            if (!std::isnan(ref[e][i])) peak[span(t[i])] = std::max(peak[span(t[i])], std::fabs(ref[e][i]));
    PeakExcess x;
    for (int e = 0; e < 2; e++)
        for (size_t i = 0; i < t.size(); i++) {
            const double bound = peak[span(t[i])], v = (*y[e])[i];
            if (bound == -INFINITY) continue;
            const double over = (std::isfinite(v) ? std::fabs(v) - bound : INFINITY) / swing;
            if (std::isnan(x.over) || over > x.over) x.over = over, x.point = i, x.end = e;
        }
    return x;
}

bool SingleResult::Holds(double share, bool refusals) const {
    if (refused) return refusals;
    if (unjudged) return false;
    auto ok = [&](double v) { return std::isnan(v) || v <= share; };
    return error.empty() && status == 0 && ok(early) && ok(late) && ok(peak);
}

namespace {

// The figures of one run against the line's references.
SingleResult Check(const Single& s, bool extended, const fs::path& dir) {
    SingleResult out;
    out.name = s.name;
    const fs::path deck = dir / "line.cir", raw = dir / "line.raw";
    std::ofstream(deck) << SingleDeck(s);
    double wall = 0.0;
    out.status = RunDeckIsolated(deck.string(), raw.string(), extended, 1800, &wall);
    out.seconds = wall;
    if (out.status != 0) {
        std::ifstream log(raw.string() + ".log");
        std::stringstream text;
        text << log.rdbuf();
        std::string t = text.str();
        for (char& c : t)
            if (c == '\n') c = ' ';
        // The simulator's own refusal of a line names it (the deck's O1 or T1, or its model lm).
        out.refused = t.find("rror: O1:") != std::string::npos ||
                      t.find("rror: Lm:") != std::string::npos || t.find("rror: T1:") != std::string::npos ||
                      t.find(": Y1:") != std::string::npos;
        const size_t at = t.find("rror");
        out.error = "status " + std::to_string(out.status) + ": " +
                    t.substr(at == std::string::npos ? 0 : (at > 6 ? at - 6 : 0), 200);
        return out;
    }
    RawFile file;
    if (!file.Open(raw.string())) {
        out.error = "raw: " + file.Error();
        return out;
    }
    const auto time = file.Scale();
    const auto vn = file.Real("V(n)"), vf = file.Real("V(f)");
    if (!time || !vn || !vf) {
        out.error = "raw has no time, V(n) or V(f)";
        return out;
    }
    const std::vector<double>& t = *time;
    const std::vector<double>* y[2] = {&*vn, &*vf};
    out.points = long(t.size());
    const double stop = t.back();
    const PulseTrain& p = s.drive;
    double early = EarlyUntil(s);
    const double lateFrom = std::max(early, stop - 2.0 * p.period);

    // The references at the run's points: early, late (NaN where none applies).
    std::vector<double> ref[2], between[2];
    for (auto& r : ref) r.assign(t.size(), NAN);
    for (auto& r : between) r.assign(t.size(), NAN);
    const char* stage = "the closed form";
    try {
        if (Lossless(s)) {
            LosslessEnds(s, t, ref);
        } else if (s.kind == SingleKind::kRG) {
            const Line k = AsLine(s, stop);
            for (size_t i = 0; i < t.size(); i++) {
                const std::vector<double> v = DcSolution(k, t[i]);
                ref[0][i] = v[0];
                ref[1][i] = v[1];
            }
        } else {
            stage = "the decay";
            const double rate = DecayRate(s);
            // Early: the exact line equations, the early window taken as one period of a
            // train that then rests until the line has settled (to e^-20), or a damped
            // period (EarlyTransient); where every grid would be too fine, the converged
            // ladder.
            stage = "the early transient";
            if (const std::unique_ptr<Transient> tr = EarlyTransient(s, early, rate)) {
                for (size_t i = 0; i < t.size() && t[i] <= early; i++)
                    for (int e = 0; e < 2; e++) ref[e][i] = tr->At(e, t[i]);
            } else if (s.kind == SingleKind::kRC) {
                // A ladder steps through its window on a grid of the edges: the first 2 us.
                early = std::min(early, p.delay + 2e-6);
                stage = "the early ladder";
                const double h = GridStep(p, std::min(p.rise, p.fall) / 8.0);
                RcLadder coarse = SolveRc(s, 64, early, h), fine = SolveRc(s, 128, early, h);
                double change = 0.0, lo = INFINITY, hi = -INFINITY;
                for (size_t i = 0; i < fine.t.size(); i++)
                    for (int e = 0; e < 2; e++) {
                        change = std::max(change, std::fabs(fine.y[i][e] - coarse.y[i][e]));
                        lo = std::min(lo, fine.y[i][e]), hi = std::max(hi, fine.y[i][e]);
                    }
                if (change > 3e-3 * std::max(hi - lo, 1e-3)) fine = SolveRc(s, 256, early, h);
                for (size_t i = 0; i < t.size() && t[i] <= early; i++)
                    for (int e = 0; e < 2; e++) ref[e][i] = fine.At(e, t[i]);
            } else {
                early = std::min(early, p.delay + 2e-6);
                stage = "the early ladder";
                const Line k = AsLine(s, early);
                const LadderWave w = ConvergedLadder(k, early, 3e-3, 1100);
                if (!w.converged) out.error = "the early ladder did not converge", out.unjudged = true;
                for (size_t i = 0; i < t.size() && t[i] <= early; i++)
                    for (int e = 0; e < 2; e++) ref[e][i] = w.At(e, t[i]);
            }
            // Late: the train's edges superposed, where the grid of one settled pulse is
            // not too fine; else the periodic steady state, where the line's own transients
            // have died out by then (to e^-14), which smears edges much shorter than the
            // period over its last harmonics.
            stage = "the edge responses";
            const std::unique_ptr<Edges> edges = lateFrom > early ? MakeEdges(s, rate) : nullptr;
            if (edges) {
                for (size_t i = 0; i < t.size(); i++)
                    if (t[i] >= lateFrom)
                        for (int e = 0; e < 2; e++) ref[e][i] = edges->At(e, t[i]);
                // Between the windows, for the peak alone: where the sums stay cheap.
                size_t gap = 0;
                for (double v : t) gap += v > early && v < lateFrom;
                if (double(gap) * (edges->hold / p.period + 2.0) < 1e9)
                    for (size_t i = 0; i < t.size(); i++)
                        if (t[i] > early && t[i] < lateFrom)
                            for (int e = 0; e < 2; e++) between[e][i] = edges->At(e, t[i]);
            } else if (rate * (lateFrom - p.delay) > 14.0 && lateFrom > early) {
                stage = "the steady state";
                const int count = int(std::min(2e5, 40.0 * p.period / std::min(p.rise, p.fall)));
                const Harmonics hm(s, count);
                for (size_t i = 0; i < t.size(); i++)
                    if (t[i] >= lateFrom)
                        for (int e = 0; e < 2; e++) ref[e][i] = hm.At(e, t[i]);
            }
        }
    } catch (const std::exception& e) {
        out.error = std::string("reference (") + stage + "): " + e.what();
        out.unjudged = true;
        return out;
    }
    // The points and their references, for a look at where a line goes wrong.
    if (std::getenv("LINE_TABLE_DUMP")) {
        std::ofstream o(dir / "points.txt");
        char b[160];
        for (size_t i = 0; i < t.size(); i++) {
            std::snprintf(b, sizeof b, "%.12e %.9g %.9g %.9g %.9g\n", t[i], (*y[0])[i], ref[0][i],
                          (*y[1])[i], ref[1][i]);
            o << b;
        }
    }
    // The swing of the references, then the figures.
    double lo = INFINITY, hi = -INFINITY;
    for (int e = 0; e < 2; e++)
        for (double v : ref[e])
            if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    const double swing = std::max(hi - lo, 1e-3 * std::fabs(p.v1 - p.v0));
    double fe = 0.0, fl = NAN;
    bool anyLate = false;
    for (int e = 0; e < 2; e++)
        for (size_t i = 0; i < t.size(); i++) {
            const double v = (*y[e])[i];
            if (std::isnan(ref[e][i])) continue;
            const double d =
                std::isfinite(v) ? std::max(0.0, std::fabs(v - ref[e][i]) - kFloor) / swing : INFINITY;
            const std::string at = std::string(e ? "far" : "near") + " at " + Num(t[i]);
            if (t[i] <= early) {
                if (d > fe) fe = d, out.earlyAt = at;
            } else if (t[i] >= lateFrom) {
                if (!anyLate) fl = 0.0, anyLate = true;
                if (d > fl) fl = d, out.lateAt = at;
            } else if (d > fe) {
                fe = d, out.earlyAt = at;  // a lossless line's middle counts with its start
            }
        }
    out.early = fe;
    out.late = fl;
    // The peak: between the windows the exact ends bound the points where they were formed.
    for (int e = 0; e < 2; e++)
        for (size_t i = 0; i < t.size(); i++)
            if (std::isnan(ref[e][i])) ref[e][i] = between[e][i];
    const PeakExcess x = ExcessOverPeaks(t, y, ref, early, lateFrom, swing);
    out.peak = x.over;
    if (!std::isnan(x.over)) out.peakAt = std::string(x.end ? "far" : "near") + " at " + Num(t[x.point]);
    out.earlyUntil = Lossless(s) || s.kind == SingleKind::kRG ? lateFrom : early;
    out.lateFrom = anyLate ? lateFrom : NAN;
    return out;
}

void WriteResult(const SingleResult& r, const fs::path& p) {
    std::ofstream o(p);
    char b[64];
    auto num = [&](double v) {
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    auto text = [](std::string s) {
        for (char& c : s)
            if (c == '\n') c = ' ';
        return s;
    };
    o << text(r.error) << "\n" << r.status << " " << int(r.refused) << " " << int(r.unjudged) << "\n" << num(r.early) << "\n" << num(r.late) << "\n"
      << num(r.peak) << "\n" << num(r.earlyUntil) << "\n" << num(r.lateFrom) << "\n"
      << text(r.earlyAt) << "\n" << text(r.lateAt) << "\n" << text(r.peakAt) << "\n"
      << num(r.seconds) << "\n" << r.points << "\n";
}

bool ReadResult(const fs::path& p, SingleResult* r) {
    std::ifstream in(p);
    std::string v[12];
    for (auto& s : v)
        if (!std::getline(in, s)) return false;
    r->error = v[0];
    {
        std::istringstream f(v[1]);
        int refused = 0, unjudged = 0;
        f >> r->status >> refused >> unjudged;
        r->refused = refused != 0;
        r->unjudged = unjudged != 0;
    }
    double* d[] = {&r->early, &r->late, &r->peak, &r->earlyUntil, &r->lateFrom};
    for (int i = 0; i < 5; i++) *d[i] = std::strtod(v[2 + i].c_str(), nullptr);
    r->earlyAt = v[7], r->lateAt = v[8], r->peakAt = v[9];
    r->seconds = std::strtod(v[10].c_str(), nullptr);
    r->points = std::stol(v[11]);
    return true;
}

}  // namespace

std::vector<SingleResult> RunSingles(const std::vector<Single>& lines, bool extended, int jobs,
                                     const std::string& work) {
    std::vector<SingleResult> results(lines.size());
    RunInProcesses(
        lines.size(), jobs, work, "single",
        [&](size_t i, const std::string& dir) {
            WriteResult(Check(lines[i], extended, dir), fs::path(dir) / "result.txt");
        },
        [&](size_t i, const std::string& dir, int status) {
            if (status < 0)
                results[i].error = "could not start the line's checker";
            else if (!ReadResult(fs::path(dir) / "result.txt", &results[i]))
                results[i].error = "the line's checker died (status " + std::to_string(status) + ")";
            results[i].name = lines[i].name;
        });
    return results;
}

std::string SingleReport(const std::vector<SingleResult>& results, double share) {
    std::string out;
    char row[1024];
    int held = 0, refused = 0, unjudged = 0;
    for (const SingleResult& r : results) {
        const bool ok = r.Holds(share, false);
        held += ok;
        refused += r.refused;
        unjudged += r.unjudged;
        std::snprintf(row, sizeof row,
                      "%-5s %-40s early %9.3g (to %8.3g s, %s) late %9.3g (from %8.3g s, %s) "
                      "peak %9.3g (%s) %7ld points %6.1f s %s\n",
                      r.refused ? "REF" : r.unjudged ? "NOREF" : ok ? "ok" : "FAIL", r.name.c_str(), r.early, r.earlyUntil, r.earlyAt.c_str(),
                      r.late, r.lateFrom, r.lateAt.c_str(), r.peak, r.peakAt.c_str(), r.points,
                      r.seconds, r.error.c_str());
        out += row;
    }
    std::snprintf(row, sizeof row,
                  "%d of %zu lines hold %.3g of the swing, %d refused naming the line, %d without a "
                  "converged reference\n",
                  held, results.size(), share, refused, unjudged);
    return out + row;
}

void LosslessEnds(const Single& s, const std::vector<double>& t, std::vector<double> y[2],
                  bool direct) {
    const Bounce b(s);
    BounceSweep a(b, 0.0), back(b, 2.0 * b.td), there(b, b.td);
    for (int e = 0; e < 2; e++) y[e].resize(t.size());
    for (size_t i = 0; i < t.size(); i++) {
        y[0][i] = direct ? b.Near(t[i]) : a.At(t[i]) + b.gl * back.At(t[i]);
        y[1][i] = direct ? b.Far(t[i]) : (1.0 + b.gl) * there.At(t[i]);
    }
}

bool ExactByEdges(const Single& s, const std::vector<double>& t, std::vector<double> y[2]) {
    const std::unique_ptr<Edges> edges = MakeEdges(s, DecayRate(s));
    if (!edges) return false;
    for (int e = 0; e < 2; e++)
        for (double v : t) y[e].push_back(edges->At(e, v));
    return true;
}

bool ExactByLadder(const Single& s, const std::vector<double>& t, std::vector<double> y[2]) {
    const double until = t.empty() ? 0.0 : t.back();
    const LadderWave w = ConvergedLadder(AsLine(s, until), until, 3e-3, 1100);
    for (int e = 0; e < 2; e++)
        for (double v : t) y[e].push_back(w.At(e, v));
    return w.converged;
}

bool ExactByTransient(const Single& s, const std::vector<double>& t, std::vector<double> y[2],
                      bool damped) {
    const std::unique_ptr<Transient> tr = EarlyTransient(s, t.empty() ? 0.0 : t.back(), DecayRate(s), damped);
    if (!tr) return false;
    for (int e = 0; e < 2; e++)
        for (double v : t) y[e].push_back(tr->At(e, v));
    return true;
}

}  // namespace cplref
