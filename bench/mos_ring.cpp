// Whole batch runs of a 51-stage CMOS ring oscillator (MOSFET levels 1, 2 and 3, 1 us of
// oscillation) and of an inverter with a 1 nF drain junction (levels 1 and 6, 40 ns), ours
// and the reference simulator's (Debian's ngspice, when installed) on the same machine in
// the same run. Each iteration is one run of the program on the netlist (written once
// beforehand), timed by the wall clock, raw file and log included.
#include "mos_netlists.h"
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The ring at the MOSFET level given by the benchmark's argument.
void Ring(benchmark::State& state, bool peer) {
    bench::Run(state, "ring", corvena_test::RingOscillator(int(state.range(0)), true, "0.1n 1u"), peer);
}

void BM_Ring51_Ours(benchmark::State& s) { Ring(s, false); }
void BM_Ring51_Ngspice(benchmark::State& s) { Ring(s, true); }

// The inverter at the MOSFET level given by the benchmark's argument.
void Inverter(benchmark::State& state, bool peer) {
    const std::string level = std::to_string(state.range(0));
    bench::Run(state, "inverter",
               "inverter with a large drain junction\n"
               "Vdd vdd 0 3.3\n"
               "Vin in 0 PULSE(0 3.3 1n 1n 1n 10n 20n)\n"
               "M1 out in 0 0 nm l=1u w=2u ad=4p as=4p pd=6u ps=6u\n"
               "M2 out in vdd vdd pm l=1u w=4u\n"
               ".model nm nmos level=" + level +
                   " vto=0.7 gamma=0.4 phi=0.7 tox=50n cbd=1n cbs=10f cgso=1p cgdo=1p\n"
                   ".model pm pmos level=" + level + " vto=-0.7 gamma=0.5 phi=0.7 tox=50n\n"
                   ".tran 0.1n 40n\n"
                   ".end\n",
               peer);
}

void BM_Inverter_Ours(benchmark::State& s) { Inverter(s, false); }
void BM_Inverter_Ngspice(benchmark::State& s) { Inverter(s, true); }

}  // namespace

BENCHMARK(BM_Ring51_Ours)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring51_Ngspice)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK(BM_Inverter_Ours)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Inverter_Ngspice)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
