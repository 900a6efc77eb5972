// The unit algebra on bracket texts: reduction to display units, literal units, powers.
#include "waveform/plotunits.h"

#include <gtest/gtest.h>

// Each factor is [unit,power], with power 1 left out. V times A becomes W, and a further s makes
// it J, while ohm times A is not turned into V. Units that cancel and unknown units both give an
// empty text. The expected signs are single Latin-1 bytes, such as \xB2 for a square.
TEST(PlotUnits, Reduction) {
    struct Row {
        const char* brackets;
        const char* shown;
    } rows[] = {
        {"[V][A]", "W"},
        {"[V][A][s]", "J"},
        {"[V][A,-1]", "ohm"},
        {"[A][V,-1]", "ohm-1"},
        {"[V][s,-1]", "V/s"},
        {"[s,-1]", "s-1"},
        {"[V,2]", "V\xB2"},
        {"[V,0.5]", "V\xBD"},
        {"[V][Hz,-.5]", "V/Hz\xBD"},
        {"[V,2][Hz,-1]", "V\xB2/Hz"},
        {"[V,0.25]", "V\xBC"},
        {"[V,0.75]", "V\xBE"},
        {"[V,3]", "V\xB3"},
        {"[V,1.5]", "V1.5"},
        {"[W][s]", "J"},
        {"[J][s,-1]", "W"},
        {"[W][A,-1]", "V"},
        {"[ohm][A]", "Aohm"},
        {"[V,2][A,2]", "W\xB2"},
        {"[V,-1][A,-1]", "W-1"},
        {"[V,-1][Hz,-1]", "V-1/Hz"},
        {"[\xB0][s,-1]", "\xB0/s"},
        {"[V][V,-1]", ""},
        {"[furlong]", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(ReduceUnits(r.brackets), r.shown) << r.brackets;
}

TEST(PlotUnits, LiteralsPowersAndHelpers) {
    EXPECT_EQ(FlattenUnits("V"), "[V]");
    EXPECT_EQ(FlattenUnits("Vs"), "[V][s]");
    EXPECT_EQ(FlattenUnits("AA"), "[A,2]");
    EXPECT_EQ(FlattenUnits("Ohm"), "[ohm]");
    EXPECT_EQ(FlattenUnits("Hz"), "[Hz]");
    EXPECT_EQ(FlattenUnits("deg"), "[\xB0]");
    EXPECT_EQ(FlattenUnits("V/A"), "[V][A]");  // a slash is ignored
    EXPECT_EQ(FlattenUnits("xyz"), "");
    // Each exponent is multiplied by the power: V goes from 1 to 2 and Hz from -0.5 to -1. An
    // exponent that comes out as 1 is not written, as the next line shows.
    EXPECT_EQ(UnitPower("[V][Hz,-0.5]", 2), "[V,2][Hz,-1]");
    EXPECT_EQ(UnitPower("[V,2]", 0.5), "[V]");
    EXPECT_EQ(InvertPower("[V]"), "[V,-1]");
    EXPECT_EQ(InvertPower("[V,-1][A,2]"), "[V][A,-2]");
    // The sign is dropped, so a caller has to show it by other means. With true the digit is used
    // in place of the raised sign.
    EXPECT_EQ(NiceExponent(-2, false), "\xB2");
    EXPECT_EQ(NiceExponent(2, true), "2");
    EXPECT_EQ(NiceExponent(1, false), "");
    const char* t = "abC";
    EXPECT_EQ(strichr(t, 'c'), t + 2);
    // Searching for the zero character finds the terminator, as strchr does.
    EXPECT_EQ(strichr(t, 0), t + 3);
    EXPECT_EQ(strichr(t, 'x'), nullptr);
    EXPECT_EQ(strichr(nullptr, 'a'), nullptr);
}
