// Fuzz target: a small deck simulated three times, through a short operating point, a short DC
// sweep and a short transient, under a work budget. The deck's own analyses, .step and .end go;
// the target appends the iteration limits of the budget and one analysis of its own:
//   .op
//   .dc of the first independent source from -1 to 1 in nine points (a temperature sweep of
//       six points when the deck has none)
//   .tran to 1 us with steps of at most 10 ns
// Each run has a wall-time budget and a bound on its raw file and log (see fuzz_run.h), so an
// input whose sweep points all fail, whose transient crawls or whose log floods ends within a
// fraction of a second while the sanitizers watch how the run ends.
#include "spice/precision.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.h"
#include "fuzz_run.h"

namespace {

// Newton iterations of an operating point, of a sweep point and of a time step, and the steps
// of the gmin and source ladders.
const char kLimits[] = ".options itl1=60 itl2=30 itl4=15 gminsteps=4 srcsteps=4\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::string source;
    const std::string deck =
        fuzz::CleanDeck(std::string(reinterpret_cast<const char*>(data), size), false, &source);
    const std::string dc = source.empty() ? ".dc temp -40 85 25\n" : ".dc " + source + " -1 1 0.25\n";
    const std::string raw = fuzz::Folder() + "/r.raw", log = fuzz::Folder() + "/r.log";
    for (const std::string& analysis : {std::string(".op\n"), dc, std::string(".tran 0 1u 0 10n\n")}) {
        const std::string text = deck + kLimits + analysis + ".end\n";
        const std::string netlist = fuzz::WriteInput(
            "r.cir", reinterpret_cast<const uint8_t*>(text.data()), text.size());
        fuzz::RunDeck(netlist, raw, log);
    }
    return 0;
}
