// Whole batch runs of one generated netlist, by our program or the reference simulator
// (Debian's ngspice, when installed). Each benchmark iteration is one run of the program on
// the netlist (written once beforehand into a folder of its own), timed by the wall clock,
// raw file and log included.
#pragma once

#include "peer_ngspice.h"
#include "testpaths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// A folder of its own for the runs of one netlist, holding it as <name>.cir.
inline std::filesystem::path Folder(const std::string& name, const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvena-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    std::filesystem::path dir = made ? made : std::filesystem::temp_directory_path();
    std::ofstream(dir / (name + ".cir")) << text;
    return dir;
}

// Runs the netlist once per iteration, with ngspice when `peer` is set and with ours otherwise.
inline void Run(benchmark::State& state, const std::string& name, const std::string& text, bool peer) {
    const std::string program = peer ? peer::NgspicePath() : std::string(testpaths::Exe());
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

}  // namespace bench
