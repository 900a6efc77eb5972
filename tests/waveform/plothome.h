// A test fixture with a home folder of the test's own, so the user's plot definitions stay
// out; the plot-definition server forgets what it had read when the home changes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "waveform/plotdefs.h"

class PlotHomeTest : public ::testing::Test {
protected:
    // prefix names the folders this fixture makes under the temporary folder.
    explicit PlotHomeTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        const char* old = std::getenv("HOME");
        oldHome_ = old ? old : "";
        home_ = std::filesystem::temp_directory_path() /
                (prefix_ + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        Pserver.InvalidateDatabase();
    }
    void TearDown() override {
        setenv("HOME", oldHome_.c_str(), 1);
        Pserver.InvalidateDatabase();
        std::filesystem::remove_all(home_);
    }

    std::filesystem::path home_;
    std::string oldHome_;

private:
    std::string prefix_;
};
