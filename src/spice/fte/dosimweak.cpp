// Weak defaults of the post-processing services that DoSim calls (declared in dosim.h).
// Each owner's definition replaces its default at link time:
// - .meas: nothing is evaluated;
// - the fast-access conversion: done by the shared raw-file converter into a companion file
//   that then replaces the raw file, so the option works before the waveform side has its own.
#include "spice/precision.h"

#include "spice/fte/dosim.h"

#include <cstdio>
#include <string>

#include "spice/shared/output/rawfast.h"

#define WEAK __attribute__((weak))

WEAK const char* ConvertToFastAccess(const char* inputPath, const char* outputPath) {
    static std::string error;
    if (!inputPath || !*inputPath) {
        error = "No raw file to convert to Fast Access format.";
        return error.c_str();
    }
    const std::string source = inputPath;
    const std::string target = outputPath ? outputPath : source + ".fastaccess";
    error.clear();
    if (!ConvertRawToFastAccess(source.c_str(), target.c_str(), &error)) {
        if (!outputPath) std::remove(target.c_str());
        if (error.empty()) error = "The raw file could not be converted.";
        return error.c_str();
    }
    if (!outputPath && std::rename(target.c_str(), source.c_str()) != 0) {
        std::remove(target.c_str());
        error = "Could not replace " + source + " by its Fast Access form.";
        return error.c_str();
    }
    return nullptr;
}

WEAK const char* RawFastAccessConvertStatus() { return "Converting to Fast Access format..."; }

namespace SPICE_NS {

WEAK void DoDotMeasureCommands(const char*) {}

}  // namespace SPICE_NS
