// Fuzz target: a netlist through the reader, the deck assembly, the subcircuit expansion and
// the card parser's passes, as a parse-only batch run writes its listing (no analysis).
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/spiceentry.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string listing = fuzz::Folder() + "/out.sp";
    static char cwd[4096];
    if (!cwd[0] && !getcwd(cwd, sizeof cwd)) return 0;
    const std::string netlist = fuzz::WriteInput("f.cir", data, size);

    BatchMode = 1;
    ParseOnly = 1;
    if (!NetListOnlyLogPath) NetListOnlyLogPath = copy(listing.c_str());
    LogFilePtr = std::fopen(listing.c_str(), "w");
    if (!LogFilePtr) return 0;
    const char* argv[] = {nullptr, netlist.c_str()};
    SpiceMain(2, argv);
    std::fclose(LogFilePtr);
    LogFilePtr = nullptr;
    // The run moves into the netlist's folder.
    if (chdir(cwd) != 0) return 0;
    return 0;
}
