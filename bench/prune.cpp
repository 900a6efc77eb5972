// A batch run of a deck whose setup removes many dangling devices (topologycheck=2): n
// resistors hanging from one node and a chain of n resistors with an open end. The time per
// removal stays flat when the removals cost what they touch.
#include "spice/precision.h"

#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void WriteDeck(const fs::path& path, int n) {
    std::ofstream out(path);
    out << "dangling devices\nV1 in 0 1\nR0 in 0 1k\n";
    for (int k = 0; k < n; k++) out << "Rh" << k << " in h" << k << " 1\n";
    out << "Rc0 in c0 1\n";
    for (int k = 1; k < n; k++) out << "Rc" << k << " c" << (k - 1) << " c" << k << " 1\n";
    out << ".options topologycheck=2\n.op\n.end\n";
}

void BM_PruneDangling(benchmark::State& state) {
    const int n = int(state.range(0));
    char pattern[] = "/tmp/corvena-pruneXXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    const fs::path deck = dir / "prune.cir";
    WriteDeck(deck, n);
    const std::string raw = (dir / "prune.raw").string();
    const fs::path cwd = fs::current_path();
    BatchMode = 1;
    for (auto _ : state) {
        LogFilePtr = std::fopen((dir / "prune.log").c_str(), "w");
        const char* argv[] = {nullptr, deck.c_str(), "-r", raw.c_str()};
        benchmark::DoNotOptimize(SpiceMain(4, argv));
        std::fclose(LogFilePtr);
        LogFilePtr = nullptr;
        fs::current_path(cwd);
    }
    state.counters["removals"] = 2.0 * n;
    state.counters["us_per_removal"] = benchmark::Counter(
        2.0 * n * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(dir);
}
BENCHMARK(BM_PruneDangling)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
