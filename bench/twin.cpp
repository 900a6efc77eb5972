// The same RC ladder transient through the double-precision simulator and its extended-
// precision twin: the ratio of their times is the cost of the 80-bit arithmetic (loads,
// generated factor and solve code, integration) on a circuit whose work is all matrix and
// companion models.
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// n sections of 1 kOhm and 1 nF driven by a pulse; 2 ms of transient with a 1 us ceiling.
void WriteLadder(const fs::path& path, int n) {
    std::ofstream out(path);
    out << "rc ladder\nV1 n0 0 pulse(0 1 0 1u 1u 0.5m 1m)\n";
    for (int k = 1; k <= n; k++) {
        out << "R" << k << " n" << (k - 1) << " n" << k << " 1k\n";
        out << "C" << k << " n" << k << " 0 1n\n";
    }
    out << ".tran 0 2m 0 1u\n.end\n";
}

void Ladder(benchmark::State& state, bool extended) {
    const int n = int(state.range(0));
    char pattern[] = "/tmp/corvena-twinXXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    const fs::path deck = dir / "ladder.cir";
    WriteLadder(deck, n);
    const std::string raw = (dir / "ladder.raw").string();
    const fs::path cwd = fs::current_path();
    BatchMode = 1;
    for (auto _ : state) {
        LogFilePtr = std::fopen((dir / "ladder.log").c_str(), "w");
        const char* argv[] = {nullptr, deck.c_str(), "-r", raw.c_str()};
        const int result = extended ? SpiceMainL(4, argv) : SpiceMain(4, argv);
        std::fclose(LogFilePtr);
        LogFilePtr = nullptr;
        fs::current_path(cwd);
        if (result != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    fs::remove_all(dir);
}

void BM_RcLadderDouble(benchmark::State& state) { Ladder(state, false); }
void BM_RcLadderExtended(benchmark::State& state) { Ladder(state, true); }

BENCHMARK(BM_RcLadderDouble)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcLadderExtended)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
