/*
 * Checks the small text and number helpers of the schematic code, mostly by running tables of
 * inputs against expected results. The tests stand alone except for the ground test, which drives
 * IsDatumGround through global settings and therefore has to set them before each call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "schematic/helpers.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"
#include "schematic/valuetext.h"

TEST(SchematicHelpers, RoundHalfAwayFromZero) {
    // Adding 0.5 and truncating would turn -2.5 into -2, so the negative half needs its own check.
    EXPECT_EQ(Round(2.5), 3);
    EXPECT_EQ(Round(-2.5), -3);
    EXPECT_EQ(Round(-0.4), 0);
    EXPECT_EQ(Round(1.49), 1);
}

TEST(SchematicHelpers, NaturalOrder) {
    std::vector<const char*> names = {"R20", "R10", "R2", "C1", "R1", "ic", "IC1"};
    // Digit runs compare as numbers, so R2 precedes R10, and letter case is ignored. astricmp
    // takes the addresses of string pointers, as a qsort comparison does, hence &a and &b.
    std::sort(names.begin(), names.end(),
              [](const char* a, const char* b) { return astricmp(&a, &b) < 0; });
    const std::vector<const char*> expected = {"C1", "ic", "IC1", "R1", "R2", "R10", "R20"};
    for (size_t i = 0; i < names.size(); ++i) EXPECT_STREQ(names[i], expected[i]);
    const char* a = "r3";
    const char* b = "R3";
    EXPECT_EQ(astricmp(&a, &b), 0);
}

TEST(SchematicHelpers, PartNumbersAndValueTests) {
    char out[32];
    // A QZ or KXR prefix in any case is dropped from the result. Without a prefix the dash form
    // passes, but bare digits do not.
    EXPECT_TRUE(MightBeQZname("QZ1234", out));
    EXPECT_STREQ(out, "1234");
    EXPECT_TRUE(MightBeQZname("1234-1", out));
    EXPECT_STREQ(out, "1234-1");
    EXPECT_FALSE(MightBeQZname("QZ12a", out));
    EXPECT_TRUE(MightBeQZname("kxr0042", out));
    EXPECT_STREQ(out, "0042");
    EXPECT_FALSE(MightBeQZname("12345", out));
    EXPECT_EQ(PrtStrLen(""), 1);
    EXPECT_EQ(PrtStrLen(nullptr), 6);
    EXPECT_FALSE(IsValidAttributeValue("(*x"));
    EXPECT_FALSE(IsValidAttributeValue(";x"));
    EXPECT_TRUE(IsValidAttributeValue("1k"));
}

TEST(SchematicHelpers, OverbarFlags) {
    struct Case {
        const char* text;
        std::vector<int> flags;
    } cases[] = {{"_RESET", {0, 2, 2, 2, 2, 2}},
                 {"A_B", {1, 1, 1}},
                 {"/_CS", {1, 0, 2, 2}},
                 {"_", {1}},
                 {"_)", {1, 1}},
                 {"_EN/X", {0, 2, 2, 1, 1}}};
    // Each character gets one flag: 0 for an underscore that starts a bar, 2 under the bar, 1 for
    // plain text. In _EN/X the slash ends the bar, so / and X get 1.
    for (const Case& c : cases) {
        // Filled with 9, which is no valid flag, so an entry left unwritten shows up.
        std::vector<char> flags(std::strlen(c.text), 9);
        FindBarFlags(c.text, flags.data());
        for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], c.flags[i]) << c.text << i;
    }
}

TEST(SchematicHelpers, DatumGroundFollowsTheModeAndItsSettings) {
    struct Case {
        bool vrk511, gndTo0, xgndx;
        const char* name;
        bool ground;
    };
    const Case cases[] = {
        {false, true, false, "0", true},      {false, true, false, "GnD", true},
        {false, false, true, "gnd", true},    {false, true, true, "agnd", false},
        {true, true, false, "gnd", true},     {true, false, false, "gnd", false},
        {true, false, false, "0", true},      {true, false, true, "AGND1", true},
        {true, true, false, "AGND1", false},  {false, true, false, "00", false},
    };
    for (const Case& c : cases) {
        // These are globals, so each row sets all three and depends on nothing left by the row
        // before.
        VRK511 = c.vrk511;
        Registry_GNDTo0 = c.gndTo0;
        Registry_XGNDXto0 = c.xgndx;
        EXPECT_EQ(IsDatumGround(c.name), c.ground) << c.name << " " << c.vrk511;
    }
    EXPECT_FALSE(IsDatumGround(nullptr));
    VRK511 = false;
    Check511Registry();
    EXPECT_TRUE(Registry_GNDTo0);
    EXPECT_FALSE(Registry_XGNDXto0);
}
