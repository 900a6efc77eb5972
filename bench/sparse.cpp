// Sparse solver on circuit-like matrices of 1e3, 1e4 and 1e5 equations: the first ordering
// with factorisation, a refactorisation with the same order, and a real solve. Counters give
// the equations, the stored elements after factoring and the fill-ins.
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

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
Circuit Ladder(int equations) {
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
Circuit Grid(int equations) {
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

// Random MNA pattern with the locality of a real netlist: each node meets a few random
// neighbours within a window, one equation in ten is a voltage-source branch, and controlled
// sources add unsymmetric entries.
Circuit Mna(int equations) {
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

Circuit Make(Pattern p, int equations) {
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Counters(benchmark::State& state, Prepared& p) {
    state.counters["equations"] = p.m->Size;
    state.counters["elements"] = static_cast<double>(p.elements());
    state.counters["fillins"] = p.m->Fillins;
}

void BM_OrderAndFactor(benchmark::State& state, Pattern pattern) {
    Circuit c = Make(pattern, static_cast<int>(state.range(0)));
    std::unique_ptr<Prepared> p;
    for (auto _ : state) {
        p = std::make_unique<Prepared>(c);
        auto t0 = Clock::now();
        int err = spOrderAndFactor(p->m, nullptr, 1e-3, 0.0, 1);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, *p);
}

Prepared& Ordered(Pattern pattern, int equations) {
    static std::map<std::pair<int, int>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{pattern, equations}];
    if (!slot) {
        slot = std::make_unique<Prepared>(Make(pattern, equations));
        spOrderAndFactor(slot->m, nullptr, 1e-3, 0.0, 1);
    }
    return *slot;
}

void BM_Refactor(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.load();
        auto t0 = Clock::now();
        int err = spFactor(p.m);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, p);
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(p.elements()), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_Solve(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    std::vector<Real> rhs(p.m->ExtSize + 1), x;
    for (size_t i = 1; i < rhs.size(); i++) rhs[i] = std::sin(static_cast<double>(i));
    for (auto _ : state) {
        x = rhs;
        auto t0 = Clock::now();
        spSolve(p.m, x.data());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(x.data());
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, p);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_OrderAndFactor, ladder, kLadder)->Apply(Sizes)->Iterations(3);
BENCHMARK_CAPTURE(BM_OrderAndFactor, grid, kGrid)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_OrderAndFactor, mna, kMna)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_Refactor, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Refactor, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Refactor, mna, kMna)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, mna, kMna)->Apply(Sizes);

BENCHMARK_MAIN();
