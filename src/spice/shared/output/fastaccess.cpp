// The fast-access conversion that DoSim runs on a finished raw file: the raw-file converter
// writes a companion file that then replaces the raw file.
#include "spice/shared/output/fastaccess.h"

#include <cstdio>
#include <string>

#include "spice/shared/output/rawfast.h"

const char* ConvertToFastAccess(const char* inputPath, const char* outputPath) {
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

const char* RawFastAccessConvertStatus() { return "Converting to Fast Access format..."; }
