// Whole batch runs of a 101-stage resistor-transistor ring oscillator over 30 us, ours and
// the reference simulator's (Debian's ngspice, when installed) on the same machine in the
// same run. Each iteration is one run of the program on the netlist (written once
// beforehand), timed by the wall clock, raw file and log included.
#include "bjt_netlists.h"
#include "peer_ngspice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path Folder(const std::string& name, const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvena-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::filesystem::path dir = made ? made : std::filesystem::temp_directory_path();
    std::ofstream(dir / (name + ".cir")) << text;
    return dir;
}

void Run(benchmark::State& state, const std::string& name, const std::string& text, bool peer) {
    const std::string program = peer ? peer::NgspicePath() : std::string(CORVENA_EXE);
    if (program.empty()) {
        state.SkipWithError("ngspice is not installed");
        return;
    }
    const std::filesystem::path dir = Folder(name, text);
    const std::vector<std::string> args =
        peer ? std::vector<std::string>{program, "-b", "-r", "peer.raw", name + ".cir"}
             : std::vector<std::string>{program, "-b", name + ".cir"};
    for (auto _ : state) {
        if (peer::RunIn(dir, args, "out.txt", /*homeHere=*/peer) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BM_RingOscillator101_Ours(benchmark::State& s) {
    Run(s, "ring", e2e::RingOscillator(101, 30e-6), false);
}
void BM_RingOscillator101_Ngspice(benchmark::State& s) {
    Run(s, "ring", e2e::RingOscillator(101, 30e-6), true);
}

}  // namespace

BENCHMARK(BM_RingOscillator101_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RingOscillator101_Ngspice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
