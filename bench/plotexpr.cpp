// Plot-expression evaluation over a long transient data set: one Execute per point, as the
// waveform viewer and .meas call it. Reports the time per point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/miscutil.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {

// At 8 bytes for the time and 4 for each of three traces, the set takes 200 MB.
constexpr uint64_t kPoints = 10000000;

// time, V(a), V(b) (floats), I(R1) (floats): the layout of a binary transient file in memory.
CRawSimDataSet* LongSet() {
    // Built on the first call and shared by all three benchmarks, as filling it is slow; callers
    // borrow the pointer and must not free it.
    static std::unique_ptr<CRawSimDataSet> ds;
    if (ds) return ds.get();
    ds = std::make_unique<CRawSimDataSet>();
    ds->m_plotName = copy("Transient Analysis");
    ds->m_flags = RAW_REAL | RAW_FORWARD;
    const char* names[] = {"time", "V(a)", "V(b)", "I(R1)"};
    const uint32_t kinds[] = {VAR_TIME, VAR_VOLTAGE, VAR_VOLTAGE, VAR_CURRENT};
    ds->m_nVars = 4;
    ds->m_vars = static_cast<sVariableProperties*>(tmalloc(4 * sizeof(sVariableProperties)));
    // The columns are untyped because their elements differ: doubles for the time, floats for the
    // traces. Evaluate casts column 0 back to double, so the two must change together.
    void** cols = static_cast<void**>(tmalloc(4 * sizeof(void*)));
    for (int v = 0; v < 4; v++) {
        ds->m_vars[v].displayName = copy(names[v]);
        ds->m_vars[v].lookupName = copy(names[v]);
        ds->m_vars[v].type = copy("voltage");
        ds->m_vars[v].flags = kinds[v];
    }
    double* t = static_cast<double*>(tmalloc(kPoints * sizeof(double)));
    float* a = static_cast<float*>(tmalloc(kPoints * sizeof(float)));
    float* b = static_cast<float*>(tmalloc(kPoints * sizeof(float)));
    float* i = static_cast<float*>(tmalloc(kPoints * sizeof(float)));
    for (uint64_t p = 0; p < kPoints; p++) {
        t[p] = 1e-9 * double(p);
        // The traces have different periods, about 62832, 20944 and 31416 points, so each changes
        // only slightly from one point to the next.
        a[p] = float(std::sin(1e-4 * double(p)));
        b[p] = float(std::cos(3e-4 * double(p)));
        i[p] = float(1e-3 * std::sin(2e-4 * double(p)));
    }
    cols[0] = t;
    cols[1] = a;
    cols[2] = b;
    cols[3] = i;
    ds->m_data = cols;
    ds->m_nPoints = kPoints;
    return ds.get();
}

void Evaluate(benchmark::State& state, const char* text, bool between) {
    CRawSimDataSet* ds = LongSet();
    CRealExpression e;
    // Compiled once, outside the timing. A null result means success; otherwise it is a message
    // the caller has to free, after SkipWithError has taken its text.
    char* m = e.Compile(text, ds, false, false, false);
    if (m) {
        state.SkipWithError(m);
        free(m);
        return;
    }
    const double* t = static_cast<const double*>(ds->Columns()[0]);
    double sum = 0.0;
    for (auto _ : state) {
        // Stopping one short keeps t[p + 1] in range, and holds for both modes so that their
        // counts agree: kPoints - 1 evaluations per pass. With between set, p = 0 asks at 0.5 ns.
        for (uint64_t p = 0; p + 1 < kPoints; p++)
            sum += e.Execute(p, between ? 0.5 * (t[p] + t[p + 1]) : t[p]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints - 1));
    // Inverting the rate gives seconds per evaluation, printed with an SI prefix: 5 passes in 1 s
    // of measured time show as about 20n.
    state.counters["ns_per_point"] = benchmark::Counter(
        double(kPoints - 1) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_Column(benchmark::State& s) { Evaluate(s, "V(a)", false); }
void BM_Power(benchmark::State& s) { Evaluate(s, "V(a)*I(R1)", true); }
// The slope of V(b) reaches 3e-4 per 1 ns step, or 3e5 per second; the factor 1n brings it back to
// 3e-4, near the size of the product beside it.
void BM_Mixed(benchmark::State& s) { Evaluate(s, "abs(V(a)-V(b))*I(R1)+d(V(b))*1n", true); }

}  // namespace

BENCHMARK(BM_Column)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Power)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
