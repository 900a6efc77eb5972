// A whole run of a netlist through this build's simulator, for tests that look at what a run
// logs: its log text and status, and an operating-point voltage read from the log.
#pragma once

#include "spice/precision.h"

#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace SPICE_NS {

// Runs `deck` in a fresh folder; returns its log, and the run's result in *status.
inline std::string RunDeckLog(const std::string& deck, int* status) {
    namespace fs = std::filesystem;
    const fs::path saved = fs::current_path();
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/deltasXXXXXX";
    *status = -100;
    if (!mkdtemp(dir.data())) return "";
    const std::string cir = dir + "/d.cir", raw = dir + "/d.raw";
    std::ofstream(cir, std::ios::binary) << deck;
    FILE* log = std::tmpfile();
    LogFilePtr = log;
    const char* argv[] = {nullptr, "-r", raw.c_str(), cir.c_str()};
    *status = SpiceMain(4, argv);
    LogFilePtr = nullptr;
    fs::current_path(saved);
    std::string text;
    std::rewind(log);
    for (int c; (c = std::fgetc(log)) != EOF;) text += char(c);
    std::fclose(log);
    fs::remove_all(dir);
    return text;
}

// The operating-point voltage of `node` that a whole run of `deck` logs.
inline double OperatingPoint(const std::string& deck, const std::string& node) {
    int status = 0;
    const std::string text = RunDeckLog(deck, &status);
    EXPECT_EQ(status, 0) << text;
    const size_t at = text.find(" V(" + node + ")");
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + node.size() + 4, nullptr);
}

}  // namespace SPICE_NS
