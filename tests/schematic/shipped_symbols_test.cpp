// The shipped symbol library: every pin lies on the wire grid, so that a wire drawn to it
// connects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testpaths.h"

namespace fs = std::filesystem;

TEST(ShippedSymbols, EveryPinLiesOnTheWireGrid) {
    const fs::path sym = fs::path(testpaths::Fixtures()).parent_path().parent_path() / "lib" / "sym";
    constexpr int kWireGrid = 16;
    int pins = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sym)) {
        if (entry.path().extension() != ".asy") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PIN ", 0) != 0) continue;
            std::istringstream words(line.substr(4));
            int x = 0, y = 0;
            ASSERT_TRUE(words >> x >> y) << entry.path() << ": " << line;
            EXPECT_TRUE(x % kWireGrid == 0 && y % kWireGrid == 0) << entry.path() << ": " << line;
            pins++;
        }
    }
    EXPECT_GT(pins, 0);
}
