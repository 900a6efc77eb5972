// Whole runs of netlists in the simulator's own process, each in a scratch folder: the text is
// written as name.cir, its log to name.log and its raw file to name.raw.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/devdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SPICE_NS {

class InProcessRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        DEVregister();
        saved_ = std::filesystem::current_path();
        char pattern[] = "/tmp/runXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(dir_);
    }

    // Runs the text as name.cir with the log in name.log; returns SpiceMain's result.
    int Run(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / (name + ".cir"), std::ios::binary) << text;
        FILE* log = std::fopen((dir_ / (name + ".log")).c_str(), "wb");
        LogFilePtr = log;
        const std::string cir = name + ".cir", raw = name + ".raw";
        const char* args[] = {nullptr, cir.c_str(), "-r", raw.c_str()};
        const int result = SpiceMain(4, args);
        LogFilePtr = nullptr;
        std::fclose(log);
        return result;
    }
    std::string Log(const std::string& name) {
        std::ifstream in(dir_ / (name + ".log"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every column of the raw file; offset, when given, gets the file's time offset.
    std::vector<std::vector<double>> Columns(const std::string& name, double* offset = nullptr) {
        RawFile raw;
        EXPECT_TRUE(raw.Open((dir_ / (name + ".raw")).string())) << raw.Error();
        if (offset) *offset = raw.Offset();
        std::vector<std::vector<double>> columns;
        for (size_t i = 0; i < raw.NumVariables(); i++) {
            auto column = raw.Real(int(i));
            EXPECT_TRUE(column.has_value()) << i;
            columns.push_back(column.value_or(std::vector<double>{}));
        }
        return columns;
    }

    std::filesystem::path saved_, dir_;
};

}  // namespace SPICE_NS
