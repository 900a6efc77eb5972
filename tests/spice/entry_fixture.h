// Runs of the simulator entry in the test's own process: each test works in a scratch folder
// of its own with its log in a temporary file, and the globals a run changes (the log streams,
// the operating point analysis) are put back afterwards. A stand-in for the operating point
// lets a test decide what the analysis writes and how it ends.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace SPICE_NS {

class EntryRunTest : public ::testing::Test {
protected:
    // The scratch folder is /tmp/<prefix>XXXXXX.
    explicit EntryRunTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::string pattern = "/tmp/" + prefix_ + "XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        LogFilePtr = log_;
        savedLog_ = cp_out;
        savedOp_ = DCOinfo;
    }
    void TearDown() override {
        DCOinfo = savedOp_;
        // The run took its log stream from LogFilePtr; neither may outlive the file.
        LogFilePtr = nullptr;
        cp_out = savedLog_;
        if (log_) std::fclose(log_);
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(dir_);
    }

    // Everything written to the log so far; later writes go on at its end.
    std::string Logged() {
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        int c;
        while ((c = std::fgetc(log_)) != EOF) text += char(c);
        std::fseek(log_, 0, SEEK_END);
        return text;
    }

    std::filesystem::path saved_, dir_;
    FILE* log_ = nullptr;
    FILE* savedLog_ = nullptr;
    sAnalysisInfo savedOp_{};

private:
    std::string prefix_;
};

// What the stand-in analysis does: writes `points` points of an unsqueezed plot, closes the
// plot unless told not to, returns `code`, and optionally asks for a cancel.
struct FakeBehaviour {
    int points = 3;
    bool closePlot = true;
    int code = 0;
    bool cancel = false;
};
inline FakeBehaviour Fake;

inline int FakeAnalysis(sCKTcircuit* ckt, int) {
    char** names = nullptr;
    const int n = CKTnames(ckt, &names);
    sRunDesc* plot =
        BeginPlot(ckt, "Fake Analysis", "sweep", n, names, PLOT_REAL | PLOT_NOCOMPRESS, 0);
    std::free(names);
    for (int i = 0; i < Fake.points; ++i) {
        ckt->CKTrhsOld[1] = Real(i);
        CKTdump(ckt, Real(i), plot);
    }
    if (Fake.closePlot) EndPlot(plot);
    if (Fake.cancel) CancelSpiceRun = 1;
    return Fake.code;
}

// Puts the stand-in in place of the operating point analysis until the test ends.
inline void UseFake() {
    DCOinfo.init = nullptr;
    DCOinfo.an_func = FakeAnalysis;
}

}  // namespace SPICE_NS
