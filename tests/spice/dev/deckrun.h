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

// v(f) at time `at` of a transient run of `circuit` (its elements, with a node f) to `stop`,
// at reltol 1e-3, vntol 1e-6, abstol 1e-12 and chgtol 1e-14, all `tighter` times smaller: for
// the tests of a node held only by charge, whose deck run must end where a much tighter one
// does.
inline double HeldNodeAt(const std::string& circuit, double tighter, const char* at,
                         const char* stop) {
    char tail[256];
    std::snprintf(tail, sizeof tail,
                  ".options reltol=%g vntol=%g abstol=%g chgtol=%g\n.tran 0.05n %s\n"
                  ".meas tran vend find v(f) at=%s\n.end\n",
                  1e-3 / tighter, 1e-6 / tighter, 1e-12 / tighter, 1e-14 / tighter, stop, at);
    int status = 0;
    const std::string log = RunDeckLog("held node\n" + circuit + tail, &status);
    EXPECT_EQ(status, 0) << log;
    const size_t found = log.find("vend: v(f)=");
    EXPECT_NE(found, std::string::npos) << log;
    return found == std::string::npos ? NAN : std::strtod(log.c_str() + found + 11, nullptr);
}

// That v(f) at `at` of the deck run of `circuit` lies within one tolerance (reltol 1e-3 of its
// value plus vntol 1e-6) of the run a thousand times tighter.
inline void ExpectHeldNodeAsTight(const std::string& circuit, const char* at, const char* stop) {
    const double deck = HeldNodeAt(circuit, 1.0, at, stop);
    const double tight = HeldNodeAt(circuit, 1000.0, at, stop);
    EXPECT_NEAR(deck, tight, 1e-3 * std::fabs(tight) + 1e-6) << circuit;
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
