// Fuzz target: a netlist through the reader, the deck assembly, the subcircuit expansion and
// the card parser's passes, as a parse-only batch run writes its listing; then the same deck
// simulated with its own analyses under the work budget of fuzz_run.h.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/spiceentry.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string listing = fuzz::Folder() + "/out.sp";
    static char cwd[4096];
    if (!cwd[0] && !getcwd(cwd, sizeof cwd)) return 0;
    const std::string netlist = fuzz::WriteInput("f.cir", data, size);

    BatchMode = 1;
    ParseOnly = 1;
    NetListOnlyLogPath = copy(listing.c_str());
    LogFilePtr = std::fopen(listing.c_str(), "w");
    if (LogFilePtr) {
        const char* argv[] = {nullptr, netlist.c_str()};
        SpiceMain(2, argv);
        std::fclose(LogFilePtr);
        LogFilePtr = nullptr;
    }
    std::free(NetListOnlyLogPath);
    NetListOnlyLogPath = nullptr;
    ParseOnly = 0;
    // The run moves into the netlist's folder.
    if (chdir(cwd) != 0) return 0;

    // The run, without the cards that would write files of their own.
    const std::string deck =
        fuzz::CleanDeck(std::string(reinterpret_cast<const char*>(data), size), true, nullptr);
    const std::string runnable = fuzz::WriteInput(
        "g.cir", reinterpret_cast<const uint8_t*>(deck.data()), deck.size());
    fuzz::RunDeck(runnable, fuzz::Folder() + "/g.raw", fuzz::Folder() + "/g.log");
    return 0;
}
