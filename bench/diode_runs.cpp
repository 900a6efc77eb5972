// Whole batch runs of two diode circuits, ours and the reference simulator's (Debian's
// ngspice, when installed) on the same machine in the same run: a bridge rectifier with its
// smoothing capacitor over 50 mains cycles, and a chain of 1000 resistor-diode-capacitor
// branches driven by a sine over 5 us. Each iteration is one run of the program on the
// netlist (written once beforehand), timed by the wall clock, raw file and log included.
#include "diode_netlists.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

namespace {

using bench::Run;

void BM_BridgeRectifier_Ours(benchmark::State& s) {
    Run(s, "bridge", corvena_test::BridgeRectifier(50), false);
}
void BM_BridgeRectifier_Ngspice(benchmark::State& s) {
    Run(s, "bridge", corvena_test::BridgeRectifier(50), true);
}
void BM_DiodeChain1000_Ours(benchmark::State& s) {
    Run(s, "chain", corvena_test::DiodeChain(1000), false);
}
void BM_DiodeChain1000_Ngspice(benchmark::State& s) {
    Run(s, "chain", corvena_test::DiodeChain(1000), true);
}

}  // namespace

BENCHMARK(BM_BridgeRectifier_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BridgeRectifier_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DiodeChain1000_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DiodeChain1000_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
