// Whole batch runs of a 51-stage CMOS ring oscillator of EKV MOSFETs over 1 us of
// oscillation, with either interpolation function (the argument is ekvint). The reference
// simulator has no EKV model: the level-1 rings of bench/wholerun.py (mosring1) are the comparison on the
// same topology. Each iteration is one run of the program on the netlist (written once
// beforehand), timed by the wall clock, raw file and log included.
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

std::string EkvRing(int ekvint) {
    std::ostringstream s;
    s << "ring oscillator of 51 ekv inverters\n"
      << ".model nch nmos level=12 ekvint=" << ekvint
      << " vto=0.6 kp=150u gamma=0.6 phi=0.8 cox=3.45m xj=0.15u ucrit=2e6 lambda=0.4 leta=0.2"
         " weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n"
      << ".model pch pmos level=12 ekvint=" << ekvint
      << " vto=-0.65 kp=40u gamma=0.5 phi=0.8 cox=3.45m xj=0.15u ucrit=1.2e7 lambda=0.4"
         " leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n"
      << "vdd vdd 0 3.3\n";
    for (int k = 0; k < 51; k++) {
        const int out = (k + 1) % 51;
        s << "mn" << k << " n" << out << " n" << k << " 0 0 nch w=4u l=1u ad=8p as=8p pd=12u ps=12u\n";
        s << "mp" << k << " n" << out << " n" << k
          << " vdd vdd pch w=10u l=1u ad=20p as=20p pd=24u ps=24u\n";
    }
    s << ".ic v(n0)=0 v(n1)=3.3\n.tran 0.1n 1u\n.options plotwinsize=0\n.end\n";
    return s.str();
}

void BM_EkvRing51_Ours(benchmark::State& state) {
    bench::Run(state, "ring", EkvRing(int(state.range(0))), false);
}

}  // namespace

BENCHMARK(BM_EkvRing51_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
