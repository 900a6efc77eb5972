// Whole batch runs of a 51-stage CMOS ring oscillator (MOSFET levels 1, 2 and 3, 1 us of
// oscillation), ours and the reference simulator's (Debian's ngspice, when installed) on the
// same machine in the same run. Each iteration is one run of the program on the netlist
// (written once beforehand), timed by the wall clock, raw file and log included.
#include "mos_netlists.h"
#include "peer_ngspice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path Folder(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvena-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::filesystem::path dir = made ? made : std::filesystem::temp_directory_path();
    std::ofstream(dir / "ring.cir") << text;
    return dir;
}

void Run(benchmark::State& state, bool peer) {
    const int level = int(state.range(0));
    const std::string program = peer ? peer::NgspicePath() : std::string(CORVENA_EXE);
    if (program.empty()) {
        state.SkipWithError("ngspice is not installed");
        return;
    }
    const std::filesystem::path dir =
        Folder(corvena_test::RingOscillator(level, true, "0.1n 1u"));
    const std::vector<std::string> args =
        peer ? std::vector<std::string>{program, "-b", "-r", "peer.raw", "ring.cir"}
             : std::vector<std::string>{program, "-b", "ring.cir"};
    for (auto _ : state) {
        if (peer::RunIn(dir, args, "out.txt", /*homeHere=*/peer) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BM_Ring51_Ours(benchmark::State& s) { Run(s, false); }
void BM_Ring51_Ngspice(benchmark::State& s) { Run(s, true); }

}  // namespace

BENCHMARK(BM_Ring51_Ours)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Ring51_Ngspice)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
