#include "exact.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "waveform/dfft.h"

namespace cplref {

namespace {

using Cx = std::complex<double>;

// A small dense complex matrix, row by row.
struct CMatrix {
    int n = 0;
    std::vector<Cx> a;
    explicit CMatrix(int order = 0) : n(order), a(size_t(order) * size_t(order)) {}
    Cx& operator()(int i, int j) { return a[size_t(i) * size_t(n) + size_t(j)]; }
    Cx operator()(int i, int j) const { return a[size_t(i) * size_t(n) + size_t(j)]; }
};

// z = x y, into z's storage (z is neither x nor y).
void MulInto(CMatrix& z, const CMatrix& x, const CMatrix& y) {
    z.n = x.n;
    z.a.assign(x.a.size(), Cx(0.0));
    for (int i = 0; i < x.n; i++)
        for (int k = 0; k < x.n; k++) {
            const Cx f = x(i, k);
            if (f == Cx(0.0)) continue;
            for (int j = 0; j < x.n; j++) z(i, j) += f * y(k, j);
        }
}

// b = x^-1 b by Gaussian elimination with partial pivoting (b has the same order); x is
// overwritten.
void SolveInPlace(CMatrix& x, CMatrix& b) {
    const int n = x.n;
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::abs(x(r, c)) > std::abs(x(p, c))) p = r;
        if (!(std::abs(x(p, c)) > 0.0)) throw std::runtime_error("exact line: singular system");
        if (p != c)
            for (int j = 0; j < n; j++) std::swap(x(c, j), x(p, j)), std::swap(b(c, j), b(p, j));
        const Cx inv = 1.0 / x(c, c);
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const Cx f = x(r, c) * inv;
            if (f == Cx(0.0)) continue;
            for (int j = c; j < n; j++) x(r, j) -= f * x(c, j);
            for (int j = 0; j < n; j++) b(r, j) -= f * b(c, j);
        }
    }
    for (int r = 0; r < n; r++) {
        const Cx inv = 1.0 / x(r, r);
        for (int j = 0; j < n; j++) b(r, j) *= inv;
    }
}

// b = the block of the given order at (i, j) of m.
void BlockInto(CMatrix& b, const CMatrix& m, int i, int j, int size) {
    b.n = size;
    b.a.resize(size_t(size) * size_t(size));
    for (int p = 0; p < size; p++)
        for (int q = 0; q < size; q++) b(p, q) = m(i + p, j + q);
}

// m's block at (i, j) = sign b, or base + sign b where a base is given.
void Place(CMatrix& m, int i, int j, const CMatrix& b, double sign = 1.0,
           const CMatrix* base = nullptr) {
    for (int p = 0; p < b.n; p++)
        for (int q = 0; q < b.n; q++)
            m(i + p, j + q) = (base ? (*base)(p, q) : Cx(0.0)) + sign * b(p, q);
}

double Norm1(const CMatrix& m) {
    double most = 0.0;
    for (int j = 0; j < m.n; j++) {
        double s = 0.0;
        for (int i = 0; i < m.n; i++) s += std::abs(m(i, j));
        most = std::max(most, s);
    }
    return most;
}

// The matrices that one frequency's work needs, kept from one frequency to the next so that
// the loop allocates nothing.
struct Scratch {
    CMatrix y11, y12, y21, y22, z11, z12, z21, z22, middle, product;
    CMatrix Z, Y, a, t, term, A, B, C, D, bi, bia, dbi, cascaded;
};

// r = the admittance 2n-port (currents into the line at both ends) of two 2n-ports in
// cascade, the middle node eliminated (y and z may be one matrix; r is neither).
void Cascade(CMatrix& r, const CMatrix& y, const CMatrix& z, Scratch& w) {
    const int n = y.n / 2;
    BlockInto(w.y11, y, 0, 0, n), BlockInto(w.y12, y, 0, n, n), BlockInto(w.y21, y, n, 0, n),
        BlockInto(w.y22, y, n, n, n);
    BlockInto(w.z11, z, 0, 0, n), BlockInto(w.z12, z, 0, n, n), BlockInto(w.z21, z, n, 0, n),
        BlockInto(w.z22, z, n, n, n);
    // my21 = middle^-1 y21 (into y21), mz12 = middle^-1 z12 (into z12).
    w.middle = w.y22;
    for (size_t q = 0; q < w.middle.a.size(); q++) w.middle.a[q] += w.z11.a[q];
    w.product = w.middle;
    SolveInPlace(w.product, w.y21);
    SolveInPlace(w.middle, w.z12);
    r.n = 2 * n;
    r.a.resize(size_t(r.n) * size_t(r.n));
    MulInto(w.product, w.y12, w.y21);
    Place(r, 0, 0, w.product, -1.0, &w.y11);
    MulInto(w.product, w.y12, w.z12);
    Place(r, 0, n, w.product, -1.0);
    MulInto(w.product, w.z21, w.y21);
    Place(r, n, 0, w.product, -1.0);
    MulInto(w.product, w.z21, w.z12);
    Place(r, n, n, w.product, -1.0, &w.z22);
}

// y = the line's exact admittance 2n-port at s.
void LineAdmittance(CMatrix& y, const Line& k, const Matrix<double>& R, Cx s, Scratch& w) {
    const int n = k.n;
    for (CMatrix* m : {&w.Z, &w.Y}) m->n = n, m->a.resize(size_t(n) * size_t(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            w.Z(i, j) = R(i, j) + s * k.L(i, j);
            w.Y(i, j) = k.G(i, j) + s * k.C(i, j);
        }
    // A piece short enough that the Taylor series of its chain matrix converges at once.
    const double size = k.length * std::max(Norm1(w.Z), Norm1(w.Y));
    int doublings = 0;
    while (std::ldexp(size, -doublings) > 0.25) doublings++;
    const double d = std::ldexp(k.length, -doublings);
    w.a.n = 2 * n;
    w.a.a.assign(size_t(4 * n * n), Cx(0.0));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            w.a(i, n + j) = -d * w.Z(i, j);
            w.a(n + i, j) = -d * w.Y(i, j);
        }
    w.t.n = w.term.n = 2 * n;
    w.t.a.assign(size_t(4 * n * n), Cx(0.0));
    w.term.a.assign(size_t(4 * n * n), Cx(0.0));
    for (int i = 0; i < 2 * n; i++) w.t(i, i) = w.term(i, i) = 1.0;
    for (int p = 1; p <= 18; p++) {
        MulInto(w.product, w.term, w.a);
        std::swap(w.term, w.product);
        for (Cx& v : w.term.a) v /= double(p);
        for (size_t q = 0; q < w.t.a.size(); q++) w.t.a[q] += w.term.a[q];
    }
    // [V(d); I(d)] = t [V(0); I(0)], I flowing from the near end: currents into the piece
    // I(0) = B^-1 (V(d) - A V(0)) and -I(d).
    BlockInto(w.A, w.t, 0, 0, n), BlockInto(w.B, w.t, 0, n, n), BlockInto(w.C, w.t, n, 0, n),
        BlockInto(w.D, w.t, n, n, n);
    w.bi.n = n;
    w.bi.a.assign(size_t(n) * size_t(n), Cx(0.0));
    for (int i = 0; i < n; i++) w.bi(i, i) = 1.0;
    SolveInPlace(w.B, w.bi);
    MulInto(w.bia, w.bi, w.A);
    MulInto(w.dbi, w.D, w.bi);
    y.n = 2 * n;
    y.a.resize(size_t(4 * n * n));
    Place(y, 0, 0, w.bia, -1.0);
    Place(y, 0, n, w.bi);
    MulInto(w.product, w.D, w.bia);
    for (size_t q = 0; q < w.product.a.size(); q++) w.product.a[q] -= w.C.a[q];
    Place(y, n, 0, w.product);
    Place(y, n, n, w.dbi, -1.0);
    for (int p = 0; p < doublings; p++) {
        Cascade(w.cascaded, y, y, w);
        std::swap(y, w.cascaded);
    }
}

}  // namespace

LadderWave ExactWave(const Line& k, double horizon, double resolution) {
    const int n = k.n, m = 2 * n;
    const Matrix<double> R = k.ModelR();
    // The finest time scale: the shortest span between corners of one source, and the
    // fastest delay.
    double finest = k.Delays().first;
    for (const auto* ends : {&k.near, &k.far})
        for (const End& e : *ends)
            for (size_t c = 1; c < e.source.corners.size(); c++) {
                const double span = e.source.corners[c].first - e.source.corners[c - 1].first;
                if (span > 0.0) finest = std::min(finest, span);
            }
    // The period and its damping: the wrapped-round tail e^(-c T) below 1e-11 of the level,
    // amplified by at most e^(c horizon) = e^10 at the span's end.
    const double period = 2.5 * horizon, damping = 25.0 / period;
    size_t count = 1024;
    while (double(count) < resolution * period / finest && count < (size_t(1) << 22)) count *= 2;
    const size_t grid = 2 * count;  // the FFT's length: the terms, zero-padded to twice
    // The sources' slope changes.
    struct Kink {
        int end;
        double t, ds;
    };
    std::vector<Kink> kinks;
    for (int e = 0; e < m; e++) {
        const End& end = e < n ? k.near[size_t(e)] : k.far[size_t(e - n)];
        const auto& c = end.source.corners;
        if (!end.Driven() || !std::isfinite(end.ohms)) continue;
        double slope = 0.0;
        for (size_t q = 0; q < c.size(); q++) {
            const double next = q + 1 < c.size() && c[q + 1].first > c[q].first
                                    ? (c[q + 1].second - c[q].second) / (c[q + 1].first - c[q].first)
                                    : 0.0;
            if (next != slope) kinks.push_back({e, c[q].first, next - slope});
            slope = next;
        }
    }
    std::vector<std::vector<sComplex>> spectrum(size_t(m), std::vector<sComplex>(grid, sComplex{0.0, 0.0}));
    const double dw = 2.0 * M_PI / period;
    Scratch scratch;
    CMatrix a, rhs(m);
    for (size_t q = 0; q <= count; q++) {
        const Cx s(damping, double(q) * dw);
        LineAdmittance(a, k, R, s, scratch);
        rhs.a.assign(rhs.a.size(), Cx(0.0));
        for (int e = 0; e < m; e++) {
            const End& end = e < n ? k.near[size_t(e)] : k.far[size_t(e - n)];
            Cx u = 0.0;
            for (const Kink& kink : kinks)
                if (kink.end == e) u += kink.ds * std::exp(-s * kink.t) / (s * s);
            if (end.ohms == 0.0) {
                for (int j = 0; j < m; j++) a(e, j) = 0.0;
                a(e, e) = 1.0;
                rhs(e, 0) = u;
            } else if (std::isfinite(end.ohms)) {
                a(e, e) += 1.0 / end.ohms;
                rhs(e, 0) = u / end.ohms;
            }
        }
        SolveInPlace(a, rhs);
        const CMatrix& v = rhs;
        // The cut: the last terms taper off (Lanczos' sigma factors), so that the truncated
        // series does not ring at the sources' corners.
        const double x = M_PI * double(q) / double(count + 1);
        const double sigma = q == 0 ? 1.0 : std::sin(x) / x;
        const double weight = (q == 0 ? 1.0 : 2.0) * sigma / period;
        for (int e = 0; e < m; e++) {
            const Cx value = weight * v(e, 0);
            spectrum[size_t(e)][q] = {value.real(), value.imag()};
        }
    }
    LadderWave w;
    w.sections = 0;
    w.converged = true;
    w.horizon = horizon;
    const double dt = period / double(grid);
    const size_t points = size_t(std::ceil(horizon / dt)) + 1;
    const std::vector<double> start = DcSolution(k, 0.0);
    w.t.resize(points);
    w.y.assign(points, std::vector<double>(size_t(m)));
    w.dy.assign(points, std::vector<double>(size_t(m)));
    for (int e = 0; e < m; e++) {
        std::vector<sComplex>& f = spectrum[size_t(e)];
        // sum_q F_q e^(j 2 pi q p / grid): the inverse transform unscaled.
        if (DFFT(f.data(), 1, long(grid)) != 0) throw std::runtime_error("exact line: FFT");
        for (size_t p = 0; p < points; p++) {
            const double t = double(p) * dt;
            w.t[p] = t;
            w.y[p][size_t(e)] = start[size_t(e)] + std::exp(damping * t) * f[p].re * double(grid);
        }
    }
    for (size_t p = 0; p < points; p++)
        for (int e = 0; e < m; e++) {
            const size_t lo = p ? p - 1 : p, hi = std::min(p + 1, points - 1);
            w.dy[p][size_t(e)] = (w.y[hi][size_t(e)] - w.y[lo][size_t(e)]) / (w.t[hi] - w.t[lo]);
        }
    return w;
}

}  // namespace cplref
