// Refactorisation and real solve in the three forms (0 loops, 1 op-code interpreter,
// 2 generated code) on circuit-like matrices of 1e3, 1e4 and 1e5 equations; the square grids
// whose refactorisation runs by columns, against the stream and the loops, with the bytes that
// each recorded form holds; the complex refactorisation and solve of the AC analysis (loops or
// recorded form); the floor that the ladder's chain of dependent arithmetic sets; the square
// grids' orderings in the kept order (a Gmin step of their operating point); and the bytes per
// element of the factor that each part of a square grid's matrix holds where their sum peaks
// in a run of its operating point. The tuner is off: each benchmark runs the form it names.
// Times are the thread's processor time.
#include "circuit_matrices.h"
#include "spice/sparse/spcompile.h"
#include "spice/sparse/spdefs.h"
#include "spice/sparse/spmatrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace normal;
using namespace benchcircuits;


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
    state.counters["columns"] = spcFactorColumnsMade() ? 1 : 0;
    // The bytes held by each recorded form (list, stream, columns, code), with the arena's
    // elements beside them.
    sMemoryPart parts[16];
    const int n = spcRecordedFormParts(parts, 16);
    for (int i = 0; i < n; i++)
        if (parts[i].bytes)
            state.counters[std::string(parts[i].name) + "_bytes"] = double(parts[i].bytes);
    state.counters["element_bytes"] = double(p.elements()) * sizeof(MatrixElement);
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
        state.SetIterationTime(Seconds(t0, t1));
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
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, p, mode);
}

// The Newton iteration's refactorisation and solve (spFactorSolve): in mode 1 the two streams
// as one pass, the forward sweep along with the refactorisation; against BM_Refactor plus
// BM_Solve of the same mode.
void BM_RefactorSolve(benchmark::State& state, Pattern pattern) {
    Prepared& p = Ordered(pattern, static_cast<int>(state.range(0)));
    int mode = static_cast<int>(state.range(1));
    UseMode(p, mode);
    std::vector<Real> rhs(p.m->ExtSize + 1), x;
    for (size_t i = 1; i < rhs.size(); i++) rhs[i] = std::sin(static_cast<double>(i));
    // The solve lists of an ordering are made by its second solve.
    for (int k = 0; k < 2; k++) {
        x = rhs;
        spSolve(p.m, x.data());
    }
    for (auto _ : state) {
        p.load();
        x = rhs;
        auto t0 = Clock::now();
        int err = spFactorSolve(p.m, x.data());
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        benchmark::DoNotOptimize(x.data());
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, p, mode);
    state.counters["one_pass"] = spcFactorSolveReady(p.m) ? 1 : 0;
}

// The refactorisation of a square grid of n x n nodes (the whole-run grids and RC meshes,
// whose stream would hold many times the factor) in the form named by `form`: 0 the loops,
// 1 the stream, 2 the columns; real (spFactor) or complex.
Prepared& OrderedSquare(int n, bool complex) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{n, complex}];
    if (!slot) {
        CompileMatrix1 = CompileMatrix2 = 0;
        slot = std::make_unique<Prepared>(SquareGrid(n));
        slot->m->Complex = complex;
        slot->load();
        spOrderAndFactor(slot->m, nullptr, 1e-3, 0.0, 1);
    }
    return *slot;
}

void BM_SquareRefactor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), form = static_cast<int>(state.range(1));
    const bool complex = state.range(2) != 0;
    Prepared& p = OrderedSquare(n, complex);
    const double ratio = spcColumnsAboveMatrix;
    spcColumnsAboveMatrix = form == 2 ? 0.0 : 1e30;
    UseMode(p, form == 0 ? 0 : 1);
    if (form > 0 && spcFactorColumnsMade() != (form == 2)) state.SkipWithError("form not made");
    for (auto _ : state) {
        p.load();
        auto t0 = Clock::now();
        int err = spFactor(p.m);
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, p, form == 0 ? 0 : 1);
    spcColumnsAboveMatrix = ratio;
}

// The bytes that each part of a square grid's matrix holds, per element of its factor, at the
// point of the grid's operating point where their sum is largest: a full ordering, then Gmin
// steps, each an ordering (in the kept order once the memo has it) and a solve followed by a
// refactorisation with the solve in the recorded forms. The parts are the element arena, the
// per-row arrays of the frame, the clear list, the building table, each list of the ordering
// memo and each recorded form.
struct MemoryReading {
    std::vector<std::pair<std::string, double>> parts;
    double total = 0.0;
};

MemoryReading ReadMemory(const MatrixFrame* m) {
    MemoryReading r;
    auto add = [&r](const std::string& name, double bytes) {
        r.parts.push_back({name, bytes});
        r.total += bytes;
    };
    add("arena", double(m->Arena.Used));
    const double rows = double(m->AllocatedSize) + 1;
    add("frame", rows * (3 * sizeof(MatrixElement*) + 4 * sizeof(int)) +
                     (m->MarkowitzRow ? rows * (2 * sizeof(int) + sizeof(int64_t)) : 0.0) +
                     (m->ColFinger ? rows * sizeof(MatrixElement*) : 0.0) +
                     (m->ColBiggest ? rows * (sizeof(Real) + 1) : 0.0));
    add("clearList", double(m->ClearRuns) * (sizeof(int) + sizeof(MatrixElement*)));
    add("buildTable", double(m->BuildTableSize) * sizeof(MatrixElement*) +
                          double(m->BuildFingerSize + 1) * sizeof(MatrixFrame::sBuildFinger));
    sMemoryPart parts[32];
    int n = spcOrderingMemoParts(m, parts, 32);
    for (int i = 0; i < n; i++) add(std::string("memo_") + parts[i].name, double(parts[i].bytes));
    n = spcRecordedFormParts(parts, 32);
    for (int i = 0; i < n; i++) add(parts[i].name, double(parts[i].bytes));
    return r;
}

void BM_SquareMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MemoryReading peak;
    long elements = 0;
    int kept = 0;
    for (auto _ : state) {
        ClearMatrixObjectCode();
        ResetFactorProfile();
        ResetSolveProfile();
        CompileMatrix1 = CompileMatrix2 = UICompileMatrix;
        Prepared p(SquareGrid(n));
        std::vector<Real> rhs(size_t(p.m->ExtSize) + 1);
        auto keep = [&] {
            MemoryReading r = ReadMemory(p.m);
            if (r.total > peak.total) peak = r;
        };
        p.load();
        spOrderAndFactor(p.m, nullptr, 1e-3, 1e-13, 1);
        keep();
        for (double gmin = 1e-2; gmin > 1e-13; gmin /= 10) {
            for (int iteration = 0; iteration < 2; iteration++) {
                p.load();
                LoadGmin(p.m, gmin);
                rhs.assign(rhs.size(), 0.0);
                rhs[size_t(p.m->ExtSize)] = 1.0;
                if (iteration == 0) {
                    p.m->NeedsOrdering = 1;
                    if (spOrderAndFactor(p.m, nullptr, 1e-3, 1e-13, 1)) state.SkipWithError("singular");
                    spSolve(p.m, rhs.data());
                } else if (spFactorSolve(p.m, rhs.data())) {
                    state.SkipWithError("singular");
                }
                keep();
            }
        }
        elements = p.elements();
        kept = spcKeptOrderings(p.m);
    }
    state.counters["elements"] = double(elements);
    state.counters["kept_orderings"] = kept;
    for (const auto& [name, bytes] : peak.parts)
        if (bytes > 0) state.counters[name] = bytes / double(elements);
    state.counters["total"] = peak.total / double(elements);
}

// The ordering of a Gmin step on a square grid whose last ordering kept its order: the
// factorisation in the kept order, with the memo's passes over the values around it.
void BM_SquareKeptOrdering(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Prepared& p = OrderedSquare(n, false);
    double gmin = 1e-3;
    auto order = [&] {
        p.load();
        LoadGmin(p.m, gmin);
        gmin = gmin == 1e-3 ? 1e-4 : 1e-3;
        p.m->NeedsOrdering = 1;
        return spOrderAndFactor(p.m, nullptr, 1e-3, 1e-13, 1);
    };
    for (int k = 0; k < 3; k++) order();
    const int before = spcKeptOrderings(p.m);
    for (auto _ : state) {
        auto t0 = Clock::now();
        int err = order();
        auto t1 = Clock::now();
        if (err) state.SkipWithError("singular");
        state.SetIterationTime(Seconds(t0, t1));
    }
    if (spcKeptOrderings(p.m) - before != int(state.iterations())) state.SkipWithError("not kept");
    state.counters["elements"] = double(p.elements());
}

// The 30 x 30 grid's refactorisation is listed (below the list's limit): it has no column form.
void SquareSizes(benchmark::internal::Benchmark* b) {
    for (int n : {30, 50, 100})
        for (int complex : {0, 1})
            for (int form = 0; form <= (n >= 50 ? 2 : 1); form++) b->Args({n, form, complex});
    b->ArgNames({"n", "form", "complex"})->UseManualTime()->Unit(benchmark::kMillisecond);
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
        state.SetIterationTime(Seconds(t0, t1));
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
        state.SetIterationTime(Seconds(t0, t1));
    }
    Report(state, p, mode);
}

// The floor of a ladder's refactorisation and solve: only the chain of dependent arithmetic of
// one step after the other (the operations of the factor and solve forms, in their order), on
// values that never leave the registers, with the matrix values read from plain arrays. What a
// form costs above these is the cost of its interpretation and of its memory.
// Keeps the compiler from folding the chain, with the value left in its register (DoNotOptimize
// would pass it through memory, which adds a store and a load to every step).
inline void Keep(Real& v) {
#if defined(__x86_64__)
    __asm__ volatile("" : "+x"(v));
#else
    benchmark::DoNotOptimize(v);
#endif
}

void BM_ChainFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));  // 0 real factor, 1 real solve, 2 complex factor, 3 complex solve
    std::vector<Real> a(2 * n), l(2 * n), d(2 * n), x(n + 1);
    for (int k = 0; k < n; k++) {
        a[2 * k] = l[2 * k] = -1e-3;
        a[2 * k + 1] = l[2 * k + 1] = -1e-9 * k;
        d[2 * k] = 2.001e-3;
        d[2 * k + 1] = 6e-3;
        x[k] = std::sin(static_cast<double>(k));
    }
    x[n] = 0.0;
    Real sink = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (which == 0) {
            Real recip = 1.0 / d[0];
            for (int k = 1; k < n; k++) {
                Real mult = a[k] * recip;
                Real pivot = d[k] - mult * l[k];
                recip = 1.0 / pivot;
                Keep(recip);
            }
            sink += recip;
        } else if (which == 1) {
            Real last = x[0];
            for (int k = 0; k < n; k++) {
                Real t = last * d[k];
                Keep(t);
                last = x[k + 1] - t * l[k];
            }
            Real previous = 0.0;
            for (int k = n - 1; k >= 0; k--) {
                previous = x[k] - a[k] * previous;
                Keep(previous);
            }
            sink += last + previous;
        } else if (which == 3) {
            Real lr = x[0], li = 0.5 * x[0];
            for (int k = 0; k < n; k++) {
                Real r = lr * d[2 * k] - li * d[2 * k + 1];
                Real m = lr * d[2 * k + 1] + li * d[2 * k];
                Keep(r);
                Keep(m);
                lr = x[k + 1] - (r * l[2 * k] - m * l[2 * k + 1]);
                li = x[k] - (r * l[2 * k + 1] + m * l[2 * k]);
            }
            Real pr = 0.0, pi = 0.0;
            for (int k = n - 1; k >= 0; k--) {
                Real tr = x[k] - (a[2 * k] * pr - a[2 * k + 1] * pi);
                Real ti = x[k + 1] - (a[2 * k] * pi + a[2 * k + 1] * pr);
                pr = tr;
                pi = ti;
                Keep(pr);
                Keep(pi);
            }
            sink += lr + li + pr + pi;
        } else {
            Real rr = 1.0 / d[0], ri = 0.0;
            for (int k = 1; k < n; k++) {
                Real ar = a[2 * k], ai = a[2 * k + 1];
                Real mr = ar * rr - ai * ri, mi = ar * ri + ai * rr;
                Real vr = d[2 * k] - (mr * l[2 * k] - mi * l[2 * k + 1]);
                Real vi = d[2 * k + 1] - (mr * l[2 * k + 1] + mi * l[2 * k]);
                CmplxReciprocal(vr, vi);
                rr = vr;
                ri = vi;
                Keep(rr);
                Keep(ri);
            }
            sink += rr + ri;
        }
        auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["equations"] = n;
}

void FloorSizes(benchmark::internal::Benchmark* b) {
    for (int n : {10000, 100000})
        for (int which : {0, 1, 2, 3}) b->Args({n, which});
    b->ArgNames({"n", "chain"})->UseManualTime()->Unit(benchmark::kMicrosecond);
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
BENCHMARK_CAPTURE(BM_RefactorSolve, ladder, kLadder)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RefactorSolve, grid, kGrid)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RefactorSolve, mna, kMna)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ComplexRefactor, ladder, kLadder)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexRefactor, mna, kMna)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexSolve, ladder, kLadder)->Apply(ComplexSizes);
BENCHMARK_CAPTURE(BM_ComplexSolve, mna, kMna)->Apply(ComplexSizes);

BENCHMARK(BM_ChainFloor)->Apply(FloorSizes);
BENCHMARK(BM_SquareRefactor)->Apply(SquareSizes);
BENCHMARK(BM_SquareKeptOrdering)->Arg(30)->Arg(50)->Arg(100)->ArgName("n")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareMemory)->Arg(30)->Arg(50)->Arg(100)->ArgName("n")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
