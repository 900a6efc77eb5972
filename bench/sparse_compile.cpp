// Refactorisation and real solve in the three forms (0 loops, 1 op-code interpreter,
// 2 generated code) on circuit-like matrices of 1e3, 1e4 and 1e5 equations, and the complex
// refactorisation and solve of the AC analysis (loops or recorded form). The tuner is off:
// each benchmark runs the form it names.
#include "circuit_matrices.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace normal;
using namespace benchcircuits;

using Clock = std::chrono::steady_clock;

Prepared& Ordered(Pattern pattern, int equations) {
    static std::map<std::pair<int, int>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{pattern, equations}];
    if (!slot) {
        CompileMatrix1 = CompileMatrix2 = 0;
        slot = std::make_unique<Prepared>(Make(pattern, equations));
        spOrderAndFactor(slot->m, nullptr, 1e-3, 0.0, 1);
    }
    return *slot;
}

// The forms of `mode` for this matrix, built as the first factorisation after an ordering
// builds them.
void UseMode(Prepared& p, int mode) {
    ClearMatrixObjectCode();
    ResetFactorProfile();
    ResetSolveProfile();
    CompileMatrix1 = CompileMatrix2 = mode;
    p.m->Partitioned = 0;
    p.load();
    spFactor(p.m);
}

void Report(benchmark::State& state, Prepared& p, int mode) {
    state.counters["equations"] = p.m->Size;
    state.counters["elements"] = static_cast<double>(p.elements());
    state.counters["mode_used"] = mode == 2 ? (ObjectCode && SolveObjectCode ? 2 : 1) : mode;
    state.counters["factor_ops"] = NfactorOpCodes;
    state.counters["factor_code_bytes"] = NobjectCode;
    state.counters["solve_code_bytes"] = NsolveObjectCode;
}

void BM_Refactor(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    int mode = static_cast<int>(state.range(1));
    UseMode(p, mode);
    for (auto _ : state) {
        p.load();
        auto t0 = Clock::now();
        int err = spFactor(p.m);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, p, mode);
}

void BM_Solve(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    int mode = static_cast<int>(state.range(1));
    UseMode(p, mode);
    std::vector<Real> rhs(p.m->ExtSize + 1), x;
    for (size_t i = 1; i < rhs.size(); i++) rhs[i] = std::sin(static_cast<double>(i));
    for (auto _ : state) {
        x = rhs;
        auto t0 = Clock::now();
        spSolve(p.m, x.data());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(x.data());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, p, mode);
}

void LoadComplex(Prepared& p);

// The complex refactorisation and solve of the AC analysis (modes 0 and 1; there is no
// generated code for complex values), on the same patterns with a reactive part per position.
Prepared& OrderedComplex(Pattern pattern, int equations) {
    static std::map<std::pair<int, int>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{pattern, equations}];
    if (!slot) {
        CompileMatrix1 = CompileMatrix2 = 0;
        slot = std::make_unique<Prepared>(Make(pattern, equations));
        slot->m->Complex = 1;
        LoadComplex(*slot);
        spOrderAndFactor(slot->m, nullptr, 1e-3, 0.0, 1);
    }
    return *slot;
}

void LoadComplex(Prepared& p) {
    p.load();
    for (size_t k = 0; k < p.where.size(); k++) p.where[k][1] += 1e-4 * p.circuit.stamps[k].value;
}

void UseComplexMode(Prepared& p, int mode) {
    ClearMatrixObjectCode();
    ResetFactorProfile();
    ResetSolveProfile();
    CompileMatrix1 = CompileMatrix2 = mode;
    p.m->Partitioned = 0;
    LoadComplex(p);
    spFactor(p.m);
}

void BM_ComplexRefactor(benchmark::State& state, Pattern pattern) {
    Prepared& p = OrderedComplex(pattern, static_cast<int>(state.range(0)));
    int mode = static_cast<int>(state.range(1));
    UseComplexMode(p, mode);
    for (auto _ : state) {
        LoadComplex(p);
        auto t0 = Clock::now();
        int err = spFactor(p.m);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, p, mode);
}

void BM_ComplexSolve(benchmark::State& state, Pattern pattern) {
    Prepared& p = OrderedComplex(pattern, static_cast<int>(state.range(0)));
    int mode = static_cast<int>(state.range(1));
    UseComplexMode(p, mode);
    std::vector<Real> re0(p.m->ExtSize + 1), im0(p.m->ExtSize + 1), re, im;
    for (size_t i = 1; i < re0.size(); i++) {
        re0[i] = std::sin(static_cast<double>(i));
        im0[i] = std::cos(static_cast<double>(i));
    }
    for (auto _ : state) {
        re = re0;
        im = im0;
        auto t0 = Clock::now();
        SolveComplexMatrix(p.m, re.data(), im.data());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(re.data());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, p, mode);
}

void ComplexSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000})
        for (int mode : {0, 1}) b->Args({n, mode});
    b->ArgNames({"n", "mode"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000})
        for (int mode : {0, 1, 2}) b->Args({n, mode});
    b->ArgNames({"n", "mode"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Refactor, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Refactor, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Refactor, mna, kMna)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Solve, mna, kMna)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ComplexRefactor, ladder, kLadder)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexRefactor, mna, kMna)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexSolve, ladder, kLadder)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexSolve, mna, kMna)->Apply(ComplexSizes);

BENCHMARK_MAIN();
