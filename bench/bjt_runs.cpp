// Whole batch runs of a 101-stage resistor-transistor ring oscillator over 30 us (Gummel-Poon
// transistors) and of one of VBIC transistors over 10 us, ours and
// the reference simulator's (Debian's ngspice, when installed) on the same machine in the
// same run. Each iteration is one run of the program on the netlist (written once
// beforehand), timed by the wall clock, raw file and log included.
#include "bjt_netlists.h"
#include "vbic_netlists.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

namespace {

using bench::Run;

void BM_RingOscillator101_Ours(benchmark::State& s) {
    Run(s, "ring", e2e::RingOscillator(101, 30e-6), false);
}
void BM_RingOscillator101_Ngspice(benchmark::State& s) {
    Run(s, "ring", e2e::RingOscillator(101, 30e-6), true);
}

void BM_VbicRing101_Ours(benchmark::State& s) { Run(s, "vring", e2e::VbicRing(101, 10e-6), false); }
void BM_VbicRing101_Ngspice(benchmark::State& s) {
    Run(s, "vring", e2e::VbicRing(101, 10e-6), true);
}

}  // namespace

BENCHMARK(BM_RingOscillator101_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RingOscillator101_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(BM_VbicRing101_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VbicRing101_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
