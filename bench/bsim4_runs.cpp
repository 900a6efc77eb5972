// The BSIM4 load: evaluations per second of one instance of the 65 nm-like n-channel card
// on one thread (bias, limiting, currents, charges, stamps into the cache and its flush), in
// a DC iteration and in a transient step, at a bias that stays and at one that moves; and
// whole batch runs of a 21-stage ring oscillator (3 ns), ours and the reference simulator's
// (Debian's ngspice, when installed) on the same machine in the same run.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4eval.h"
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

std::string Process(bool peer) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/bsim4/cmos65.lib");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (peer)
        for (size_t at; (at = text.find("version=4.6.1")) != std::string::npos;)
            text.replace(at, 13, "version=4.6.5");
    return text;
}

OneMosfet& Instance() {
    static OneMosfet* one = new OneMosfet(
        DEV_B4, B4info, Process(false), ".model nch.1 ",
        {{B4_L, 60e-9}, {B4_W, 1e-6}, {B4_AD, 1e-13}, {B4_AS, 1e-13}, {B4_PD, 1.2e-6}, {B4_PS, 1.2e-6}},
        0.9, 0.8, -0.1);
    return *one;
}

void BM_B4LoadDc(benchmark::State& s) { Instance().Loads(s, MODEDCOP | INITFLOAT); }
void BM_B4LoadTransient(benchmark::State& s) { Instance().Loads(s, MODETRAN | INITFLOAT); }

// The same loads with the gate moving by a millivolt between them, as in a Newton iteration:
// the loads above meet an unmoved bias and take the kept evaluation, these evaluate every time.
void MovingLoads(benchmark::State& state, long mode) {
    OneMosfet& one = Instance();
    one.ckt->CKTmode = mode;
    const Real vg = one.rhsOld[2];
    bool up = false;
    for (auto _ : state) {
        one.rhsOld[2] = up ? vg + 1e-3 : vg;
        up = !up;
        one.info.load(one.ckt->CKThead[one.type], one.ckt, &QZthreadState[0]);
        HandleCritialStamp(&QZthreadState[0]);
        benchmark::DoNotOptimize(one.rhs.data());
    }
    one.rhsOld[2] = vg;
    state.SetItemsProcessed(state.iterations());
}
void BM_B4LoadDcMoving(benchmark::State& s) { MovingLoads(s, MODEDCOP | INITFLOAT); }
void BM_B4LoadTransientMoving(benchmark::State& s) { MovingLoads(s, MODETRAN | INITFLOAT); }

// The evaluation alone with its charges at a gate that moves, in the form this processor runs
// and in the baseline build (the same results), side by side in one run.
template <bool kBaseline>
void Evaluations(benchmark::State& state) {
    OneMosfet& one = Instance();
    const sGENmodel* model = one.ckt->CKThead[one.type];
    const auto* m = static_cast<const sBSIM4model*>(model);
    auto* h = static_cast<sBSIM4instance*>(model->GENinstances);
    sB4bias b{};
    b.vds = b.vdes = b.vdbs = 0.6;
    b.vbs = b.vsbs = -0.1;
    b.vbd = b.vdbd = b.vbs - b.vds;
    b.vbs_jct = b.vbs;
    b.vbd_jct = b.vbd;
    bool up = false;
    for (auto _ : state) {
        b.vgs = b.vges = b.vgms = up ? 0.801 : 0.8;
        b.vgd = b.vged = b.vgmd = b.vgs - b.vds;
        b.vgb = b.vgmb = b.vgs - b.vbs;
        up = !up;
        sB4evalOut out{};
        if constexpr (kBaseline) BSIM4evaluateBaseline(m, h, one.ckt, b, true, &out);
        else BSIM4evaluate(m, h, one.ckt, b, true, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_B4Evaluate(benchmark::State& s) { Evaluations<false>(s); }

// An instance's four output columns after a transient load: asked for one by one as the
// column functions give them (the source column forms the other three again), and formed
// by the one call the raw-file writer makes.
template <bool kAtOnce>
void PortCurrents(benchmark::State& state) {
    PortCurrentsRun<kAtOnce, B4portCurrents, B4_id, B4_ig, B4_ib, B4_is>(Instance(), state);
}
void BM_B4PortCurrentsByColumn(benchmark::State& s) { PortCurrents<false>(s); }
void BM_B4PortCurrentsAtOnce(benchmark::State& s) { PortCurrents<true>(s); }
void BM_B4EvaluateBaseline(benchmark::State& s) { Evaluations<true>(s); }

std::string Ring(bool peer) {
    std::ostringstream o;
    o << "ring\n" << Process(peer) << "vdd vdd 0 1.2\n";
    for (int i = 0; i < 21; i++) {
        const int j = (i + 1) % 21;
        o << "mp" << i << " n" << j << " n" << i
          << " vdd vdd pch l=60n w=1u ad=1e-13 as=1e-13 pd=1.2u ps=1.2u\n"
          << "mn" << i << " n" << j << " n" << i
          << " 0 0 nch l=60n w=0.5u ad=5e-14 as=5e-14 pd=0.7u ps=0.7u\n";
    }
    o << ".ic v(n0)=0\n.tran 1p 3n\n.end\n";
    return o.str();
}

void BM_Ring21_Ours(benchmark::State& s) { bench::Run(s, "ring", Ring(false), false); }
void BM_Ring21_Ngspice(benchmark::State& s) { bench::Run(s, "ring", Ring(true), true); }

}  // namespace

BENCHMARK(BM_B4LoadDc)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4LoadTransient)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4LoadDcMoving)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4LoadTransientMoving)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4Evaluate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4EvaluateBaseline)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4PortCurrentsByColumn)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_B4PortCurrentsAtOnce)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Ring21_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring21_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
