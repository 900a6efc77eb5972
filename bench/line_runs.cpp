// Whole batch runs of the single lossy line and of a coupled bus over long transients, ours
// and the reference simulator's (Debian's ngspice, when installed): a pulse train through a
// 1 ns line (and a four-conductor bus) with the step held at 10 ps, for a growing number of
// time points. The lines keep only about one delay of history, so the time grows linearly
// with the points and the memory does not: each of our benchmarks reports the largest
// resident size of the runs so far (peak_rss_MB, the children's maximum, so it can only
// grow; ours run before the reference's).
#include "whole_run.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

namespace {

using bench::Run;

// The .tran card of `points` steps of 10 ps.
std::string Tran(int points) {
    return ".tran 10p " + std::to_string(points / 100) + "n 0 10p\n.end\n";
}

std::string SingleLine(int points) {
    return "single lossy line\n"
           "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 5n)\n"
           "R1 src in 50\n"
           "Y1 in 0 out 0 ymod\n"
           "R2 out 0 100\n"
           ".model ymod txl r=50 l=250n c=100p g=1m length=0.2\n" +
           Tran(points);
}

std::string Bus(int points) {
    return "coupled bus\n"
           "V1 src 0 pulse(0 1 0.2n 100p 100p 2n 5n)\n"
           "R1 src a1 50\nR2 a2 0 50\nR3 a3 0 50\nR4 a4 0 50\n"
           "P1 a1 a2 a3 a4 0 b1 b2 b3 b4 0 pmod\n"
           "R5 b1 0 50\nR6 b2 0 50\nR7 b3 0 50\nR8 b4 0 50\n"
           ".model pmod cpl r=2 0.5 0 0 2 0.5 0 2 0.5 2\n"
           "+ l=300n 60n 10n 0 300n 60n 10n 300n 60n 300n\n"
           "+ g=0 0 0 0 0 0 0 0 0 0\n"
           "+ c=100p -10p -1p 0 100p -10p -1p 100p -10p 100p length=0.2\n" +
           Tran(points);
}

void PeakMemory(benchmark::State& s) {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    s.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_SingleLine_Ours(benchmark::State& s) {
    Run(s, "yline", SingleLine(int(s.range(0))), false);
    PeakMemory(s);
}
void BM_SingleLine_Ngspice(benchmark::State& s) {
    Run(s, "yline", SingleLine(int(s.range(0))), true);
}
void BM_CoupledBus_Ours(benchmark::State& s) {
    Run(s, "pbus", Bus(int(s.range(0))), false);
    PeakMemory(s);
}
void BM_CoupledBus_Ngspice(benchmark::State& s) {
    Run(s, "pbus", Bus(int(s.range(0))), true);
}

}  // namespace

// Ours first: the resident size is the largest over all the runs made so far.
BENCHMARK(BM_SingleLine_Ours)->RangeMultiplier(4)->Range(10000, 160000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CoupledBus_Ours)->RangeMultiplier(4)->Range(10000, 160000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SingleLine_Ngspice)->RangeMultiplier(4)->Range(10000, 160000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CoupledBus_Ngspice)->RangeMultiplier(4)->Range(10000, 160000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
