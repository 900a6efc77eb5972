// The BSIM3 load: evaluations per second of one instance of the 0.18 um-like n-channel card
// on one thread (bias, limiting, currents, charges, stamps into the cache and its flush), in
// a DC iteration and in a transient step; and whole batch runs of a 21-stage ring
// oscillator (8 ns), ours and the reference simulator's (Debian's ngspice, when installed) on
// the same machine in the same run.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/bsim3/bsim3eval.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/sparse/spmatrix.h"
#include "one_mosfet.h"
#include "testpaths.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace SPICE_NS;

namespace {

std::string Process() {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/bsim3/cmos180.lib");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

OneMosfet& Instance() {
    static OneMosfet* one = new OneMosfet(
        DEV_B3, B3info, Process(), ".model nch ",
        {{B3_L, 0.18e-6}, {B3_W, 2e-6}, {B3_AD, 1e-12}, {B3_AS, 1e-12}, {B3_PD, 3e-6}, {B3_PS, 3e-6}},
        1.2, 1.0, -0.1);
    return *one;
}

void BM_B3LoadDc(benchmark::State& s) { Instance().Loads(s, MODEDCOP | INITFLOAT); }
void BM_B3LoadTransient(benchmark::State& s) { Instance().Loads(s, MODETRAN | INITFLOAT); }

// The evaluation alone with its charges, in the form this processor runs and in the baseline
// build (the same results), side by side in one run.
template <bool kBaseline>
void Evaluations(benchmark::State& state) {
    OneMosfet& one = Instance();
    const sGENmodel* model = one.ckt->CKThead[one.type];
    const auto* m = static_cast<const sBSIM3model*>(model);
    auto* h = static_cast<sBSIM3instance*>(model->GENinstances);
    bool up = false;
    for (auto _ : state) {
        sB3evalOut out{};
        const Real vbs = up ? -0.101 : -0.1;  // the body chain is evaluated every time
        up = !up;
        if constexpr (kBaseline) BSIM3evaluateBaseline(m, h, one.ckt, 1.2, 1.0, vbs, true, &out);
        else BSIM3evaluate(m, h, one.ckt, 1.2, 1.0, vbs, true, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_B3Evaluate(benchmark::State& s) { Evaluations<false>(s); }

// An instance's four output columns after a transient load: asked for one by one as the
// column functions give them (the source column forms the other three again), and formed
// by the one call the raw-file writer makes.
template <bool kAtOnce>
void PortCurrents(benchmark::State& state) {
    PortCurrentsRun<kAtOnce, B3portCurrents, B3_id, B3_ig, B3_ib, B3_is>(Instance(), state);
}
void BM_B3PortCurrentsByColumn(benchmark::State& s) { PortCurrents<false>(s); }
void BM_B3PortCurrentsAtOnce(benchmark::State& s) { PortCurrents<true>(s); }
void BM_B3EvaluateBaseline(benchmark::State& s) { Evaluations<true>(s); }

std::string Ring() {
    std::ostringstream o;
    o << "ring\n" << Process() << "vdd vdd 0 1.8\n";
    for (int i = 0; i < 21; i++) {
        const int j = (i + 1) % 21;
        o << "mp" << i << " n" << j << " n" << i
          << " vdd vdd pch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n"
          << "mn" << i << " n" << j << " n" << i
          << " 0 0 nch l=0.18u w=1u ad=5e-13 as=5e-13 pd=2u ps=2u nrd=1 nrs=1\n";
    }
    o << ".ic v(n0)=0\n.tran 2p 8n\n.end\n";
    return o.str();
}

void BM_Ring21_Ours(benchmark::State& s) { bench::Run(s, "ring", Ring(), false); }
void BM_Ring21_Ngspice(benchmark::State& s) { bench::Run(s, "ring", Ring(), true); }

}  // namespace

BENCHMARK(BM_B3LoadDc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3LoadTransient)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3Evaluate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3EvaluateBaseline)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3PortCurrentsByColumn)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B3PortCurrentsAtOnce)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Ring21_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring21_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
