// Sparse solver on circuit-like matrices of 1e3, 1e4 and 1e5 equations: the first ordering
// with factorisation, a refactorisation with the same order, a real solve and the clear before
// a load, and the orderings of a Gmin step. Counters give the equations, the stored elements
// after factoring and the fill-ins; BM_GminMemory gives what the matrix of a Gmin-stepped grid
// holds, part by part.
// Times are the thread's processor time.
#include "circuit_matrices.h"
#include "spice/sparse/spcompile.h"
#include "spice/sparse/spdefs.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace normal;
using namespace benchcircuits;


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

// An ordering with factorisation of a matrix ordered before, with the structure and fill-ins
// of that ordering: what each iteration of a Gmin-stepped operating point costs. With
// `changed` one value differs from the last ordering's (the first iteration of a Gmin step),
// without it the matrix is the same again (the second, for a linear circuit).
void Reorder(benchmark::State& state, bool changed) {
    const int n = static_cast<int>(state.range(0));
    Prepared p(SquareGrid(n));
    spOrderAndFactor(p.m, nullptr, 1e-3, 0.0, 1);
    bool odd = false;
    for (auto _ : state) {
        p.load();
        if (changed && (odd = !odd)) *p.where[0] *= 1.0 + 1e-12;
        p.m->NeedsOrdering = 1;
        auto t0 = Clock::now();
        int err = spOrderAndFactor(p.m, nullptr, 1e-3, 0.0, 1);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, p);
}
void BM_Reorder(benchmark::State& state) { Reorder(state, true); }
void BM_ReorderSame(benchmark::State& state) { Reorder(state, false); }

// One step of a Gmin-stepped operating point of the whole-run grids (n x n nodes), as the
// Newton iteration of a linear circuit makes it: the diagonal conductance falls, the matrix is
// loaded and ordered afresh (an ordering from the order and structure that the one before
// kept), solved, and loaded, ordered and solved again with the same values. Counters give the
// orderings per step that were made as a factorisation in the kept order. Arguments: n, and
// whether the clears, comparisons and records leave out the fill-in runs that hold zero.
void BM_GminStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool saved = spcSkipZeroFillins;
    spcSkipZeroFillins = state.range(1) != 0;
    Prepared p(SquareGrid(n));
    std::vector<Real> rhs(p.m->ExtSize + 1), x;
    rhs[static_cast<size_t>(n) * n + 1] = 1.0;  // the source's branch equation
    Real gmin = 10.0;
    auto iterate = [&] {
        p.load();
        LoadGmin(p.m, gmin);
        p.m->NeedsOrdering = 1;
        int err = spOrderAndFactor(p.m, nullptr, 1e-3, 1e-13, 1);
        x = rhs;
        spSolve(p.m, x.data());
        benchmark::DoNotOptimize(x.data());
        return err;
    };
    // The first ordering, which makes the fill-ins, and the one from its structure.
    iterate();
    iterate();
    const int keptBefore = spcKeptOrderings(p.m);
    for (auto _ : state) {
        gmin = gmin < 1e-12 ? 10.0 : gmin / 1.25;
        auto t0 = Clock::now();
        int err = iterate();
        err |= iterate();
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, p);
    state.counters["kept_per_step"] =
        static_cast<double>(spcKeptOrderings(p.m) - keptBefore) / static_cast<double>(state.iterations());
    spcSkipZeroFillins = saved;
}

// What the matrix of a Gmin-stepped grid (n x n nodes) holds once its orderings are kept, in
// bytes per stored element: the elements themselves (the arena), the clear list and each part
// of the ordering memo, whose total is memo_total.
void BM_GminMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Prepared p(SquareGrid(n));
    std::vector<Real> rhs(p.m->ExtSize + 1), x;
    rhs[static_cast<size_t>(n) * n + 1] = 1.0;
    Real gmin = 10.0;
    for (auto _ : state) {
        for (int i = 0; i < 4; i++) {
            p.load();
            LoadGmin(p.m, gmin);
            gmin /= 10.0;
            p.m->NeedsOrdering = 1;
            if (spOrderAndFactor(p.m, nullptr, 1e-3, 1e-13, 1)) state.SkipWithError("singular");
            x = rhs;
            spSolve(p.m, x.data());
        }
    }
    Counters(state, p);
    const double elements = static_cast<double>(p.elements());
    state.counters["arena"] = static_cast<double>(p.m->Arena.Used) / elements;
    state.counters["clearList"] =
        static_cast<double>(size_t(p.m->ClearRuns) * (sizeof(int) + sizeof(MatrixElement*))) / elements;
    sMemoryPart parts[64];
    const int count = spcOrderingMemoParts(p.m, parts, 64);
    size_t total = 0;
    for (int i = 0; i < count; i++) {
        total += parts[i].bytes;
        if (parts[i].bytes)
            state.counters[std::string("memo_") + parts[i].name] = static_cast<double>(parts[i].bytes) / elements;
    }
    state.counters["memo_total"] = static_cast<double>(total) / elements;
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

// The clear before each load on the calling thread (real parts, or with `complex` both parts).
void BM_Clear(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    p.m->Complex = p.m->PreviousMatrixWasComplex = static_cast<int>(state.range(1));
    spClear(p.m);
    for (auto _ : state) {
        auto t0 = Clock::now();
        spClearElements(p.m, 0, p.m->ClearCount);
        auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
    p.m->Complex = p.m->PreviousMatrixWasComplex = 0;
    p.load();
    Counters(state, p);
    state.counters["clear_runs"] = p.m->ClearRuns;
}

// The clear of a transient's iteration, which sets every entry to its value from the
// resistors' base instead of zero, warm (the matrix in the caches from the clear before) or
// cold (the caches swept by 32 MB of other data between two clears, as the rest of an
// iteration of a large circuit does): the cost per element of either stays the same as the
// matrix grows.
void BM_ClearToValues(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    const bool cold = state.range(1) != 0;
    p.m->Complex = p.m->PreviousMatrixWasComplex = 0;
    p.load();
    std::vector<Real> values(p.m->ClearCount);
    spClearListValues(p.m, values.data());
    const bool zeroOnFillins = spValuesZeroOnFillins(p.m, values.data());
    std::vector<char> other(cold ? size_t{32} << 20 : 0);
    for (auto _ : state) {
        for (size_t k = 0; k < other.size(); k += 64) other[k]++;
        benchmark::DoNotOptimize(other.data());
        auto t0 = Clock::now();
        spClearToValues(p.m, values.data(), zeroOnFillins);
        auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
    Counters(state, p);
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(p.m->ClearCount), benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// The complex refactorisation with the solve, per point, on the recorded forms: each point on
// its own (spFactorSolveComplex) or two points in one pass (spKeepComplexValues after the
// first load, spFactorSolveComplexPair after the second). The loads are not timed. Arguments:
// equations, paired.
void BM_ComplexPoints(benchmark::State& state) {
    const bool paired = state.range(1) != 0;
    Prepared p(Make(kLadder, static_cast<int>(state.range(0))));
    MatrixFrame* m = p.m;
    auto load = [&](double scale) {
        spClear(m);
        for (size_t k = 0; k < p.where.size(); k++) {
            p.where[k][0] += scale * p.circuit.stamps[k].value;
            p.where[k][1] += 1e-3 * scale * p.circuit.stamps[k].value;
        }
    };
    m->Complex = 1;
    load(1.0);
    if (spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1) != 0) state.SkipWithError("singular");
    const int saved1 = CompileMatrix1, saved2 = CompileMatrix2;
    CompileMatrix1 = CompileMatrix2 = 1;
    const size_t n = static_cast<size_t>(m->Size) + 1;
    std::vector<Real> re[2], im[2];
    auto rhs = [&] {
        for (int k = 0; k < 2; k++) {
            re[k].assign(n, 1.0);
            im[k].assign(n, 0.5 + k);
        }
    };
    for (int pass = 0; pass < 4 && !spFactorSolveComplexPairReady(m); pass++) {
        load(1.0);
        rhs();
        spFactorSolveComplex(m, re[0].data(), im[0].data());
    }
    if (!spFactorSolveComplexPairReady(m)) state.SkipWithError("no fused pass");
    for (auto _ : state) {
        rhs();
        double seconds = 0.0;
        load(1.0);
        auto t0 = Clock::now();
        if (paired)
            spKeepComplexValues(m);
        else
            spFactorSolveComplex(m, re[0].data(), im[0].data());
        seconds += Seconds(t0, Clock::now());
        load(1.5);
        int failed = -1;
        t0 = Clock::now();
        const int error = paired ? spFactorSolveComplexPair(m, re[0].data(), im[0].data(),
                                                            re[1].data(), im[1].data(), &failed)
                                 : spFactorSolveComplex(m, re[1].data(), im[1].data());
        seconds += Seconds(t0, Clock::now());
        if (error) state.SkipWithError("not solved");
        state.SetIterationTime(seconds / 2);
    }
    CompileMatrix1 = saved1;
    CompileMatrix2 = saved2;
    m->Complex = 0;
}

void ClearSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 30000, 100000})
        for (int complex : {0, 1}) b->Args({n, complex});
    b->ArgNames({"n", "complex"})->UseManualTime()->Unit(benchmark::kMicrosecond);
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
BENCHMARK(BM_Reorder)->Arg(30)->Arg(50)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReorderSame)->Arg(30)->Arg(50)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GminStep)
    ->ArgsProduct({{30, 50, 100}, {0, 1}})
    ->ArgNames({"n", "leave_out"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GminMemory)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Solve, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, mna, kMna)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Clear, ladder, kLadder)->Apply(ClearSizes);
BENCHMARK_CAPTURE(BM_Clear, mna, kMna)->Apply(ClearSizes);
BENCHMARK_CAPTURE(BM_ClearToValues, ladder, kLadder)
    ->ArgsProduct({{10000, 30000, 100000}, {0, 1}})
    ->ArgNames({"n", "cold"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ComplexPoints)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
