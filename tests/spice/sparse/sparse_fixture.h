// Circuit-like test matrices and a dense reference for the sparse solver tests.
#pragma once

#include "spice/sparse/spdefs.h"
#include "spice/sparse/spmatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sparsetest {

using SPICE_NS::MatrixElement;
using SPICE_NS::MatrixFrame;
using cplx = std::complex<double>;

// The bytes that hold a real's value: 8 for a double, 10 for the x87 extended format (the
// rest of its 16-byte slot is padding of any content).
constexpr std::size_t kRealValueBytes = SPICE_NS::Build::kExtended ? 10 : sizeof(SPICE_NS::Real);
// True when no x87 register is in use (the generated code must leave the stack empty).
inline bool X87StackEmpty() {
    unsigned char env[28];
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
    uint16_t tags;
    std::memcpy(&tags, env + 8, 2);
    return tags == 0xFFFF;
}

inline bool SameBits(const SPICE_NS::Real& a, const SPICE_NS::Real& b) {
    return std::memcmp(&a, &b, kRealValueBytes) == 0;
}
inline bool SameBits(const std::vector<SPICE_NS::Real>& a, const std::vector<SPICE_NS::Real>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (!SameBits(a[i], b[i])) return false;
    return true;
}

// One stamp at external (row, col); stamps at one position add up, ground stamps vanish.
struct Stamp {
    int row, col;
    cplx value;
};

struct Circuit {
    int size = 0;  // external equations 1..size
    std::vector<Stamp> stamps;

    void add(int r, int c, cplx v) { stamps.push_back({r, c, v}); }
    // A two-terminal admittance between nodes a and b (0 is ground).
    void admittance(int a, int b, cplx y) {
        add(a, a, y);
        add(b, b, y);
        add(a, b, -y);
        add(b, a, -y);
    }
    // A voltage source branch: its current equation br has a zero diagonal and unit twins.
    void vsource(int plus, int minus, int br) {
        add(plus, br, 1.0);
        add(br, plus, 1.0);
        add(minus, br, -1.0);
        add(br, minus, -1.0);
    }
    // Voltage-controlled current source from (cp, cn) into (p, n): unsymmetric entries.
    void vccs(int p, int n, int cp, int cn, double g) {
        add(p, cp, g);
        add(p, cn, -g);
        add(n, cp, -g);
        add(n, cn, g);
    }
    std::vector<cplx> dense() const {  // row-major, (size+1)^2, row and column 0 unused
        std::vector<cplx> a(static_cast<size_t>(size + 1) * (size + 1));
        for (const Stamp& s : stamps)
            if (s.row && s.col) a[static_cast<size_t>(s.row) * (size + 1) + s.col] += s.value;
        return a;
    }
};

// RC ladder of n nodes driven by a voltage source at node 1; equations n + 1.
inline Circuit Ladder(int n, double omega = 0.0) {
    Circuit c;
    c.size = n + 1;
    for (int i = 1; i <= n; i++) {
        c.admittance(i, i - 1 == 0 ? 0 : i - 1, 1.0e-3);  // 1 kOhm along the ladder
        c.admittance(i, 0, cplx(1.0e-6, omega * 1.0e-9));  // leak and 1 nF to ground
    }
    c.vsource(1, 0, n + 1);
    return c;
}

// A 2-D resistor grid of side k (k^2 nodes), one corner grounded through a source.
inline Circuit Grid(int k) {
    Circuit c;
    int n = k * k;
    c.size = n + 1;
    auto node = [k](int x, int y) { return y * k + x + 1; };
    for (int y = 0; y < k; y++)
        for (int x = 0; x < k; x++) {
            if (x + 1 < k) c.admittance(node(x, y), node(x + 1, y), 1.0);
            if (y + 1 < k) c.admittance(node(x, y), node(x, y + 1), 1.0);
            c.admittance(node(x, y), 0, 1.0e-9);
        }
    c.vsource(node(0, 0), 0, n + 1);
    return c;
}

// A random MNA pattern: n nodes kept connected by a chain, random resistors and capacitors,
// voltage sources (zero diagonals), controlled sources (unsymmetric entries).
inline Circuit RandomMna(int nodes, int sources, uint32_t seed, double omega = 0.0) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, nodes);
    std::uniform_real_distribution<double> mag(-3.0, 3.0);
    auto value = [&] { return std::pow(10.0, mag(rng)); };
    Circuit c;
    c.size = nodes + sources;
    for (int i = 1; i <= nodes; i++) c.admittance(i, i - 1, cplx(value(), omega * 1e-6 * value()));
    for (int k = 0; k < 2 * nodes; k++) {
        int a = pick(rng), b = pick(rng);
        if (a != b) c.admittance(a, b, cplx(value(), omega * 1e-6 * value()));
    }
    for (int k = 0; k < nodes / 4; k++) {
        int p = pick(rng), n = pick(rng), cp = pick(rng), cn = pick(rng);
        if (p != n && cp != cn) c.vccs(p, n, cp, cn, 0.1 * value());
    }
    // Each source drives a distinct node from a lower one (or ground): no loop of sources.
    std::vector<int> order(nodes);
    for (int i = 0; i < nodes; i++) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (int s = 0; s < sources && s < nodes; s++) {
        int p = order[s];
        int m = std::uniform_int_distribution<int>(0, p - 1)(rng);
        c.vsource(p, m, nodes + 1 + s);
    }
    return c;
}

// Dense LU with partial pivoting; solves A x = b (or A^T x = b). Vectors indexed 0..size,
// entry 0 unused.
inline std::vector<cplx> DenseSolve(const Circuit& c, std::vector<cplx> b, bool transposed = false) {
    int n = c.size;
    std::vector<cplx> a = c.dense();
    auto at = [&](int r, int col) -> cplx& {
        return transposed ? a[static_cast<size_t>(col) * (n + 1) + r]
                          : a[static_cast<size_t>(r) * (n + 1) + col];
    };
    std::vector<int> perm(n + 1);
    for (int i = 0; i <= n; i++) perm[i] = i;
    for (int k = 1; k <= n; k++) {
        int p = k;
        for (int i = k + 1; i <= n; i++)
            if (std::abs(at(i, k)) > std::abs(at(p, k))) p = i;
        if (p != k) {
            for (int j = 1; j <= n; j++) std::swap(at(k, j), at(p, j));
            std::swap(b[k], b[p]);
        }
        for (int i = k + 1; i <= n; i++) {
            cplx f = at(i, k) / at(k, k);
            if (f == cplx(0.0)) continue;
            for (int j = k; j <= n; j++) at(i, j) -= f * at(k, j);
            b[i] -= f * b[k];
        }
    }
    std::vector<cplx> x(n + 1);
    for (int i = n; i >= 1; i--) {
        cplx s = b[i];
        for (int j = i + 1; j <= n; j++) s -= at(i, j) * x[j];
        x[i] = s / at(i, i);
    }
    return x;
}

// ||A x - b||_inf / (||A||_inf ||x||_inf + ||b||_inf).
inline double RelativeResidual(const Circuit& c, const std::vector<cplx>& x,
                               const std::vector<cplx>& b, bool transposed = false) {
    std::vector<cplx> r(c.size + 1);
    std::vector<double> rowNorm(c.size + 1);
    for (const Stamp& s : c.stamps) {
        if (!s.row || !s.col) continue;
        int i = transposed ? s.col : s.row, j = transposed ? s.row : s.col;
        r[i] += s.value * x[j];
    }
    std::vector<cplx> a = c.dense();
    double an = 0, xn = 0, bn = 0, rn = 0;
    for (int i = 1; i <= c.size; i++) {
        double sum = 0;
        for (int j = 1; j <= c.size; j++)
            sum += std::abs(transposed ? a[static_cast<size_t>(j) * (c.size + 1) + i]
                                       : a[static_cast<size_t>(i) * (c.size + 1) + j]);
        an = std::max(an, sum);
        xn = std::max(xn, std::abs(x[i]));
        bn = std::max(bn, std::abs(b[i]));
        rn = std::max(rn, std::abs(r[i] - b[i]));
    }
    return rn / (an * xn + bn);
}

// A matrix built the way the circuit does it: every position asked for once during setup,
// the addresses kept, then cleared and loaded through them (loaded once on construction).
struct Loaded {
    MatrixFrame* m = nullptr;
    std::vector<MatrixElement*> where;  // one per stamp

    explicit Loaded(const Circuit& c, bool preorder = true, int complex = 0) {
        m = SPICE_NS::spCreate(0, complex);
        for (const Stamp& s : c.stamps)
            where.push_back(
                reinterpret_cast<MatrixElement*>(SPICE_NS::spGetElement(m, s.row, s.col)));
        // The preordering looks for unit entries, so it runs on loaded values, as the
        // Newton iteration does it before its first factorisation.
        load(c);
        if (preorder) SPICE_NS::spMNA_Preorder(m);
    }
    ~Loaded() { SPICE_NS::spDestroy(m); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    void load(const Circuit& c, double scale = 1.0) {
        SPICE_NS::spClear(m);
        for (size_t k = 0; k < c.stamps.size(); k++) {
            where[k]->Real += scale * c.stamps[k].value.real();
            if (m->Complex) where[k]->Imag += scale * c.stamps[k].value.imag();
        }
    }
};

// Lists sorted (the rows once linked), Col and Row fields right, Diag right, maps inverse.
inline void CheckStructure(MatrixFrame* m) {
    for (int c = 1; c <= m->Size; c++) {
        int last = 0;
        for (MatrixElement* e = m->FirstInCol[c]; e; e = e->NextInCol) {
            ASSERT_GT(e->Row, last) << "column " << c;
            ASSERT_EQ(e->Col, c);
            last = e->Row;
            if (e->Row == c) {
                ASSERT_EQ(m->Diag[c], e);
            }
        }
    }
    for (int r = 1; r <= m->Size; r++) {
        int last = 0;
        for (MatrixElement* e = m->RowsLinked ? m->FirstInRow[r].get() : nullptr; e; e = e->NextInRow) {
            ASSERT_GT(e->Col, last) << "row " << r;
            ASSERT_EQ(e->Row, r);
            last = e->Col;
        }
        ASSERT_NE(m->Diag[r], nullptr) << r;
        ASSERT_EQ(m->ExtToIntRowMap[m->IntToExtRowMap[r]], r);
        ASSERT_EQ(m->ExtToIntColMap[m->IntToExtColMap[r]], r);
    }
}

// Sets whether the passes leave out the fill-in runs that hold zero, for a scope; each pass
// that leaves runs out checks that they hold zero.
struct SkipZeroFillins {
    bool savedSkip = SPICE_NS::spcSkipZeroFillins, savedCheck = SPICE_NS::spcCheckSkippedRuns;
    explicit SkipZeroFillins(bool skip) {
        SPICE_NS::spcSkipZeroFillins = skip;
        SPICE_NS::spcCheckSkippedRuns = true;
    }
    ~SkipZeroFillins() {
        SPICE_NS::spcSkipZeroFillins = savedSkip;
        SPICE_NS::spcCheckSkippedRuns = savedCheck;
    }
    SkipZeroFillins(const SkipZeroFillins&) = delete;
    SkipZeroFillins& operator=(const SkipZeroFillins&) = delete;
};

// The netlist of a k x k grid of uneven resistors from a 1 V source (AC 1 as well), loaded at
// the far corner, with `rest` (analyses and other cards) before its end: its operating point
// takes Gmin stepping from about k = 30 on.
inline std::string GridNetlist(int k, const std::string& rest) {
    std::ostringstream d;
    d << "* grid\nV1 g0_0 0 DC 1 AC 1\n";
    int n = 0;
    for (int y = 0; y < k; y++) {
        for (int x = 0; x < k; x++) {
            if (x + 1 < k) {
                n++;
                d << "R" << n << " g" << y << "_" << x << " g" << y << "_" << x + 1 << " " << 1000 + (7 * n) % 97 << "\n";
            }
            if (y + 1 < k) {
                n++;
                d << "R" << n << " g" << y << "_" << x << " g" << y + 1 << "_" << x << " " << 1000 + (11 * n) % 89 << "\n";
            }
        }
    }
    d << "Rload g" << k - 1 << "_" << k - 1 << " 0 500\n" << rest << ".end\n";
    return d.str();
}

// The first step of a real factor whose pivot is not above the relative threshold times the
// largest number below it in its column (a NaN there is no number), or 0: the promise of
// spSmallPivot, read from the element lists. The diagonal holds the reciprocal pivots (an
// ordering may leave its factor with its memo: it is written in first).
inline int FirstFallenPivot(SPICE_NS::MatrixFrame* m) {
    SPICE_NS::spcWriteFactor(m);
    for (int step = 1; step < m->Size; step++) {
        SPICE_NS::Real largest = 0.0;
        for (const SPICE_NS::MatrixElement* e = m->Diag[step]->NextInCol; e; e = e->NextInCol)
            if (std::fabs(e->Real) > largest) largest = std::fabs(e->Real);
        if (largest == 0.0) continue;
        if (!(m->RelThreshold * largest * std::fabs(m->Diag[step]->Real) < 1.0)) return step;
    }
    return 0;
}

}  // namespace sparsetest
