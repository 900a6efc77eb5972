// Whole batch runs of a 51-stage CMOS ring oscillator (MOSFET levels 1, 2 and 3, 1 us of
// oscillation), ours and the reference simulator's (Debian's ngspice, when installed) on the
// same machine in the same run. Each iteration is one run of the program on the netlist
// (written once beforehand), timed by the wall clock, raw file and log included.
#include "mos_netlists.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

namespace {

// The ring at the MOSFET level given by the benchmark's argument.
void Ring(benchmark::State& state, bool peer) {
    bench::Run(state, "ring", corvena_test::RingOscillator(int(state.range(0)), true, "0.1n 1u"), peer);
}

void BM_Ring51_Ours(benchmark::State& s) { Ring(s, false); }
void BM_Ring51_Ngspice(benchmark::State& s) { Ring(s, true); }

}  // namespace

BENCHMARK(BM_Ring51_Ours)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring51_Ngspice)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
