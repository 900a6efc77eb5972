// Fuzz target: a small deck simulated three times, through a short operating point, a short DC
// sweep and a short transient, under a work budget. The deck's own analyses, .step and .end go;
// the target appends the iteration limits of the budget and one analysis of its own:
//   .op
//   .dc of the first independent source from -1 to 1 in nine points (a temperature sweep of
//       six points when the deck has none); a deck's own .dc card that sweeps the temperature,
//       alone or nested, is run instead
//   .tran to 1 us with steps of at most 10 ns
// Each run has a wall-time budget and a bound on its raw file and log (see fuzz_run.h), so an
// input whose sweep points all fail, whose transient crawls or whose log floods ends within a
// fraction of a second while the sanitizers watch how the run ends.
#include "spice/precision.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <strings.h>

#include "fuzz_files.h"
#include "fuzz_run.h"

namespace {

// Newton iterations of an operating point, of a sweep point and of a time step, and the steps
// of the gmin and source ladders.
const char kLimits[] = ".options itl1=60 itl2=30 itl4=15 gminsteps=4 srcsteps=4\n";

// The deck's first .dc card after the title (with its continuation lines), when it names
// "temp" as one of its words; else "".
std::string TemperatureSweep(const std::string& text) {
    std::string card;
    size_t at = text.find_first_of("\r\n");
    bool taking = false;
    while (at != std::string::npos && ++at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        at = end;
        for (char& c : line)
            if (c == '\0') c = ' ';
        const size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos) continue;
        if (taking) {
            if (line[lead] == '+') {
                card += line + "\n";
                continue;
            }
            break;
        }
        if (strncasecmp(line.c_str() + lead, ".dc", 3) != 0 ||
            std::isalnum(static_cast<unsigned char>(line[lead + 3])))
            continue;
        card = line + "\n";
        taking = true;
    }
    std::string lower;
    for (char c : card) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (size_t p = lower.find("temp"); p != std::string::npos; p = lower.find("temp", p + 1)) {
        const bool starts = p == 0 || !std::isalnum(static_cast<unsigned char>(lower[p - 1]));
        const bool ends = p + 4 >= lower.size() ||
                          !std::isalnum(static_cast<unsigned char>(lower[p + 4]));
        if (starts && ends) return card;
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::string source;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string deck = fuzz::CleanDeck(text, false, &source);
    std::string dc = TemperatureSweep(text);
    if (dc.empty())
        dc = source.empty() ? ".dc temp -40 85 25\n" : ".dc " + source + " -1 1 0.25\n";
    const std::string raw = fuzz::Folder() + "/r.raw", log = fuzz::Folder() + "/r.log";
    for (const std::string& analysis : {std::string(".op\n"), dc, std::string(".tran 0 1u 0 10n\n")}) {
        const std::string run = deck + kLimits + analysis + ".end\n";
        const std::string netlist = fuzz::WriteInput(
            "r.cir", reinterpret_cast<const uint8_t*>(run.data()), run.size());
        fuzz::RunDeck(netlist, raw, log);
    }
    return 0;
}
