// Circuit-like matrices for the sparse solver benchmarks: RC ladder, resistor grid and a
// random MNA pattern with netlist locality, set up the way the circuit does it.
#pragma once

#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <time.h>

namespace benchcircuits {

using namespace normal;

struct Stamp {
    int row, col;
    double value;
};

struct Circuit {
    int size = 0;
    std::vector<Stamp> stamps;
    void admittance(int a, int b, double g) {
        stamps.push_back({a, a, g});
        stamps.push_back({b, b, g});
        stamps.push_back({a, b, -g});
        stamps.push_back({b, a, -g});
    }
    void vsource(int p, int m, int br) {
        stamps.push_back({p, br, 1.0});
        stamps.push_back({br, p, 1.0});
        stamps.push_back({m, br, -1.0});
        stamps.push_back({br, m, -1.0});
    }
};

enum Pattern { kLadder, kGrid, kMna };

// RC ladder (companion conductances of the capacitors on the diagonal) driven by a source.
inline Circuit Ladder(int equations) {
    Circuit c;
    int n = equations - 1;
    c.size = equations;
    for (int i = 1; i <= n; i++) {
        c.admittance(i, i - 1, 1e-3);
        c.admittance(i, 0, 1e-6);
    }
    c.vsource(1, 0, n + 1);
    return c;
}

// Resistor grid 32 nodes wide (a mesh, a power grid strip), one corner driven by a source.
// The width is fixed so that the three sizes have the same structure per node.
inline Circuit Grid(int equations) {
    const int k = 32;
    int rows = (equations - 1) / k;
    Circuit c;
    c.size = k * rows + 1;
    auto node = [](int x, int y) { return y * k + x + 1; };
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < k; x++) {
            if (x + 1 < k) c.admittance(node(x, y), node(x + 1, y), 1.0);
            if (y + 1 < rows) c.admittance(node(x, y), node(x, y + 1), 1.0);
            c.admittance(node(x, y), 0, 1e-9);
        }
    c.vsource(1, 0, k * rows + 1);
    return c;
}

// Square resistor grid of n x n nodes with uneven resistances, one corner driven by a source
// and the opposite one loaded: the structure of the whole-run grids, whose operating point
// reorders on every Gmin step.
inline Circuit SquareGrid(int n) {
    Circuit c;
    c.size = n * n + 1;
    auto node = [n](int r, int col) { return r * n + col + 1; };
    int k = 0;
    for (int r = 0; r < n; r++)
        for (int col = 0; col < n; col++) {
            if (col + 1 < n) c.admittance(node(r, col), node(r, col + 1), 1.0 / (1000 + (7 * ++k) % 97));
            if (r + 1 < n) c.admittance(node(r, col), node(r + 1, col), 1.0 / (1000 + (11 * ++k) % 89));
        }
    c.admittance(node(n - 1, n - 1), 0, 1.0 / 500);
    c.vsource(1, 0, n * n + 1);
    return c;
}

// Random MNA pattern with the locality of a real netlist: each node meets a few random
// neighbours within a window, one equation in ten is a voltage-source branch, and controlled
// sources add unsymmetric entries.
inline Circuit Mna(int equations) {
    std::mt19937 rng(12345);
    int sources = equations / 10;
    int nodes = equations - sources;
    const int window = 12;
    std::uniform_int_distribution<int> near(1, window);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    auto value = [&] { return std::pow(10.0, exponent(rng)); };
    Circuit c;
    c.size = equations;
    for (int i = 1; i <= nodes; i++) {
        c.admittance(i, i - 1, value());
        int j = std::min(nodes, i + near(rng));
        if (j != i) c.admittance(i, j, value());
        if (i % 4 == 0) {
            int p = i, q = std::min(nodes, i + near(rng)), cp = std::max(1, i - near(rng));
            double g = 0.1 * value();
            c.stamps.push_back({p, cp, g});
            c.stamps.push_back({q, cp, -g});
        }
    }
    for (int s = 0; s < sources; s++) {
        int p = 1 + static_cast<int>((static_cast<long>(s) * nodes) / sources);
        int m = std::max(0, p - near(rng));
        c.vsource(p, m, nodes + 1 + s);
    }
    return c;
}

inline Circuit Make(Pattern p, int equations) {
    switch (p) {
        case kLadder: return Ladder(equations);
        case kGrid: return Grid(equations);
        default: return Mna(equations);
    }
}

// A matrix set up as the circuit does it: positions asked for once, loaded through the
// addresses, preordered after the first load.
struct Prepared {
    Circuit circuit;
    MatrixFrame* m = nullptr;
    std::vector<Real*> where;

    explicit Prepared(Circuit c) : circuit(std::move(c)) {
        m = spCreate(0, 0);
        where.reserve(circuit.stamps.size());
        for (const Stamp& s : circuit.stamps) where.push_back(spGetElement(m, s.row, s.col));
        load();
        spMNA_Preorder(m);
    }
    ~Prepared() { spDestroy(m); }
    void load() {
        spClear(m);
        for (size_t k = 0; k < where.size(); k++) *where[k] += circuit.stamps[k].value;
    }
    long elements() const {
        long n = 0;
        for (int i = 1; i <= m->Size; i++)
            for (MatrixElement* e = m->FirstInCol[i]; e; e = e->NextInCol) n++;
        return n;
    }
};

// Thread CPU time: on a shared machine the wall clock also counts the time other processes
// hold the core, which would swamp a chain of dependent arithmetic of a few dozen microseconds.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec));
    }
};

inline double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace benchcircuits
