// The block symbol generated from a sheet's port labels: its geometry, the columns' order and
// shift, merged labels, and the sheets that get none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editors/symblock.h"

namespace {

struct Label {
    const char* name;
    uint32_t port;
};

std::string Generate(std::vector<Label> labels, bool valueWindow, std::string* message) {
    std::vector<sFlag> flags(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        flags[i] = sFlag{};
        flags[i].name = const_cast<char*>(labels[i].name);  // borrowed: not destroyed
        flags[i].port = labels[i].port;
    }
    sSchematic sch{};
    sch.nFlags = uint32_t(flags.size());
    sch.flag = flags.data();
    return BlockSymbolText(&sch, valueWindow, message);
}

TEST(BlockSymbol, TwoInputsAndOneOutput) {
    std::string message;
    // Out of order on the sheet; the shorter right column moves down by one pin's 16.
    EXPECT_EQ(Generate({{"Y", 2}, {"B", 1}, {"A", 1}, {"gnd", 0}}, false, &message),
              "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -32 -40 32 40\n"
              "WINDOW 0 0 -40 Bottom 2\n"
              "PIN -32 -16 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
              "PIN -32 16 LEFT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n"
              "PIN 32 0 RIGHT 8\nPINATTR PinName Y\nPINATTR SpiceOrder 3\n");
    EXPECT_EQ(message, "");
}

TEST(BlockSymbol, LongNamesMergedPortsAndTheValueWindow) {
    std::string message;
    // "clk" in and "CLK" out merge into one bidirectional pin on the right; the names' lengths
    // (3 left, 4 right) set the width: W = 112, xL = -16 * (144 / 32) = -64, xR = 80, xC = 8.
    EXPECT_EQ(Generate({{"clk", 1}, {"Rst", 1}, {"CLK", 2}, {"Data", 3}, {"en", 1}}, true,
                       &message),
              "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -64 -40 80 40\n"
              "WINDOW 0 8 -40 Bottom 2\nWINDOW 1 8 40 Top 2\n"
              "PIN -64 -16 LEFT 8\nPINATTR PinName en\nPINATTR SpiceOrder 1\n"
              "PIN -64 16 LEFT 8\nPINATTR PinName Rst\nPINATTR SpiceOrder 2\n"
              "PIN 80 -16 RIGHT 8\nPINATTR PinName clk\nPINATTR SpiceOrder 3\n"
              "PIN 80 16 RIGHT 8\nPINATTR PinName Data\nPINATTR SpiceOrder 4\n");
}

TEST(BlockSymbol, NoPortLabelsNoSymbol) {
    std::string message;
    EXPECT_EQ(Generate({{"a", 0}, {"b", 0}}, false, &message), "");
    EXPECT_EQ(message, kNoPortLabels);
    message.clear();
    EXPECT_EQ(BlockSymbolText(nullptr, false, &message), "");
    EXPECT_EQ(message, kNoPortLabels);
}

}  // namespace
