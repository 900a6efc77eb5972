// Whole batch runs of an 11-stage BSIM1 (level 4) CMOS ring oscillator (1 us), ours and the
// reference simulator's (Debian's ngspice, when installed) on the same machine in the same
// run; each iteration is one run of the program on the netlist, raw file and log included.
#include "bsim1_netlists.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

namespace {

void Ring(benchmark::State& state, bool peer) {
    bench::Run(state, "bsim1ring", corvena_test::Bsim1Ring("0.1n 1u"), peer);
}

void BM_Bsim1Ring11_Ours(benchmark::State& s) { Ring(s, false); }
void BM_Bsim1Ring11_Ngspice(benchmark::State& s) { Ring(s, true); }

}  // namespace

BENCHMARK(BM_Bsim1Ring11_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Bsim1Ring11_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
