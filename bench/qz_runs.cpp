// Whole batch runs of circuits of special-function blocks: a chain of delayed buffers that a
// pulse ripples through, and sections of counters, flip-flops and OTAs, on one load thread
// and on eight. Each iteration is one run of the program on the netlist (written once
// beforehand), timed by the wall clock, raw file and log included.
#include "whole_run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Chain(int gates, const std::string& options) {
    std::string text = "* chain\nV1 n0 0 pulse(0 1 0 1n 1n 50n 100n)\n";
    for (int k = 1; k <= gates; k++) {
        const std::string n = std::to_string(k), prev = std::to_string(k - 1);
        text += "A" + n + " n" + prev + " 0 0 0 0 0 n" + n + " 0 buf td=1n\nR" + n + " n" + n +
                " 0 1k\n";
    }
    return text + ".options " + options + "\n.tran 1n 500n\n.end\n";
}

std::string Sections(int sections, const std::string& options) {
    std::string text = "* sections\nVclk clk 0 pulse(0 1 0 5n 5n 100n 200n)\n";
    for (int k = 1; k <= sections; k++) {
        const std::string n = std::to_string(k);
        text += "R" + n + " clk i" + n + " " + std::to_string(100 + k % 50) + "\nC" + n + " i" +
                n + " 0 1p\n";
        text += "Ad" + n + " qb" + n + " 0 i" + n + " 0 0 qb" + n + " q" + n + " 0 dflop\n";
        text += "Ac" + n + " i" + n + " 0 0 0 0 c6" + n + " c7" + n + " 0 counter cycles=4\n";
        text += "Ao" + n + " 0 i" + n + " 0 0 0 0 o" + n + " 0 ota g=1m iout=1m vlow=-2\n";
        text += "Ro" + n + " o" + n + " 0 10k\nRq" + n + " q" + n + " 0 1k\nRc" + n + " c7" + n +
                " 0 1k\n";
    }
    return text + ".options " + options + "\n.tran 1n 2u\n.end\n";
}

void BM_QzChain1000(benchmark::State& s) {
    bench::Run(s, "chain", Chain(1000, s.range(0) == 1 ? "threads=1" : "threads=8"), false);
}
void BM_QzSections500(benchmark::State& s) {
    bench::Run(s, "sections", Sections(500, s.range(0) == 1 ? "threads=1" : "threads=8"), false);
}

}  // namespace

BENCHMARK(BM_QzChain1000)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QzSections500)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
