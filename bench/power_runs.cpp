// Whole batch runs of circuits of the power and power-law devices, ours and the reference
// simulator's (Debian's ngspice, when installed) where it has the device: a 51-stage ring
// oscillator of level-6 CMOS inverters, a buck converter switching its vertical MOSFET for
// 100 periods, and (ours only) an IGBT chopper. Each iteration is one run of the program on
// the netlist (written once beforehand), timed by the wall clock, raw file and log included.
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Level6Ring(int stages) {
    std::string t = "* level-6 ring oscillator\nvdd vdd 0 3.3\n";
    for (int k = 0; k < stages; k++) {
        const std::string in = "n" + std::to_string(k), out = "n" + std::to_string((k + 1) % stages);
        t += "mp" + std::to_string(k) + " " + out + " " + in + " vdd vdd p6 l=1u w=4u\n";
        t += "mn" + std::to_string(k) + " " + out + " " + in + " 0 0 n6 l=1u w=2u\n";
        t += "c" + std::to_string(k) + " " + out + " 0 20f\n";
    }
    t += ".model n6 nmos level=6 vto=0.6 kc=6e-5 nc=1.2 kv=1.2 nv=0.8 lambda=0.05 gamma=0.4 "
         "tox=2e-8 cgso=2e-10 cgdo=2e-10 cj=3e-4\n"
         ".model p6 pmos level=6 vto=-0.7 kc=2.5e-5 nc=1.2 kv=1.2 nv=0.8 lambda=0.05 "
         "gamma=0.4 tox=2e-8 cgso=2e-10 cgdo=2e-10 cj=3e-4\n"
         ".ic v(n0)=0\n.tran 0.1n 200n\n.end\n";
    return t;
}

const char* const kBuck =
    "* buck converter\nvin in 0 24\nvgs gs sw pulse(0 10 1u 20n 20n 2u 5u)\nrg gs g 2\n"
    "m1 in g sw pw\nd1 0 sw dfw\nl1 sw out 22u\nc1 out 0 47u\nrl out 0 5\n"
    ".model dfw d is=1e-12 n=1.5 rs=0.01 cjo=300p\n"
    ".model pw vdmos vto=3 kp=10 ksubthres=0.1 rd=0.01 rs=0.005 cgdmin=50p cgdmax=1n a=1 "
    "cgs=1n is=1e-12 n=1.2 cjo=500p rb=0.01\n.tran 10n 500u\n.end\n";

const char* const kChopper =
    "* igbt chopper\nvcc vcc 0 300\nrl vcc l 10\nll l c 100u\ndf c vcc dfw\n"
    ".model dfw d is=1e-12 n=1.5 rs=0.01 cjo=300p\n"
    "vg g0 0 pulse(0 15 1u 100n 100n 10u 20u)\nrg g0 g 10\nz1 c g 0 nig\n"
    ".model nig nigbt\n.tran 10n 200u\n.end\n";

void BM_Level6Ring_Ours(benchmark::State& s) { bench::Run(s, "ring6", Level6Ring(51), false); }
void BM_Level6Ring_Ngspice(benchmark::State& s) { bench::Run(s, "ring6", Level6Ring(51), true); }
void BM_VdmosBuck_Ours(benchmark::State& s) { bench::Run(s, "buck", kBuck, false); }
void BM_VdmosBuck_Ngspice(benchmark::State& s) { bench::Run(s, "buck", kBuck, true); }
void BM_IgbtChopper_Ours(benchmark::State& s) { bench::Run(s, "chopper", kChopper, false); }

}  // namespace

BENCHMARK(BM_Level6Ring_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Level6Ring_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VdmosBuck_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VdmosBuck_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IgbtChopper_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
