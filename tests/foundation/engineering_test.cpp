/*
 * Checks the conversion between numbers and engineering notation, in both directions, along with
 * the small text helpers used beside it. Parsing and formatting depend on two global settings,
 * Use3k4Notation and NoGreekMus, which the fixture resets around each test. Most tests run a table
 * of inputs through one function. The micro sign is the single byte \xB5 throughout, not a UTF-8
 * sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/engineering.h"

namespace {

// Restores the two settings after each test.
class Engineering : public testing::Test {
protected:
    // Sets the defaults before the test as well, so a test does not depend on what ran earlier in
    // the process.
    void SetUp() override {
        Use3k4Notation = true;
        NoGreekMus = false;
    }
    void TearDown() override {
        Use3k4Notation = true;
        NoGreekMus = false;
    }
};

// An 'm' in either case means milli here, and mega has to be spelled "meg". A mil is 25.4e-6, so
// "3mil" is 7.62e-5. Letters after the suffix are ignored, as in "1kohm". A suffix between digits
// acts as the decimal point: "1k25" is 1.25 * 1000 and "1R5" is 1.5. Text that does not begin with
// a number gives 0.
TEST_F(Engineering, EngAtofSuffixes) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"10meg", 1e7},     {"10MEG", 1e7},      {"10m", 0.01},    {"10M", 0.01},
        {"3mil", 7.62e-5},  {"3MIL", 7.62e-5},   {"50%", 0.5},     {"2.2uF", 2.2e-6},
        {"4.7\xB5", 4.7e-6}, {"1f", 1e-15},      {"1P", 1e-12},    {"2n", 2e-9},
        {"1kohm", 1000},    {"1g", 1e9},         {"1T", 1e12},     {"x", 0},
        {"", 0},            {"1.5e3", 1500},     {"-2k", -2000},   {"7volts", 7},
        {"3k4", 3400},      {"1R5", 1.5},        {"4u7", 4.7e-6},  {"2meg2", 2.2e6},
        {"3k", 3000},       {"-4k7", -4700},     {"x5", 0},        {"1k25", 1250},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EngAtof(c.text), c.value) << c.text;
    EXPECT_EQ(EngAtof(nullptr), 0.0);
}

TEST_F(Engineering, EngAtofWithout3k4Notation) {
    // With the notation off, digits after the suffix are dropped: "3k4" stops at 3k and "1R5" at
    // 1.
    Use3k4Notation = false;
    EXPECT_DOUBLE_EQ(EngAtof("3k4"), 3000);
    EXPECT_DOUBLE_EQ(EngAtof("1R5"), 1);
    EXPECT_DOUBLE_EQ(EngAtof("2meg2"), 2e6);
}

// Here a capital 'M' is mega and a small one milli, while "MEG" and "MIL" keep their meanings.
// "3k4" gives 3000 although the fixture has switched the 3k4 notation on.
TEST_F(Engineering, CaseEngAtofTellsMegaFromMilli) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"10M", 1e7}, {"10m", 0.01}, {"2MEG", 2e6}, {"3MIL", 7.62e-5}, {"3k4", 3000}, {"x", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CaseEngAtof(c.text), c.value) << c.text;
    EXPECT_EQ(CaseEngAtof(nullptr), 0.0);
}

TEST_F(Engineering, EngineeringFormatBytes) {
    struct Case {
        double value;
        const char* unit;
        char prefix;
        int digits;
        const char* text;
    } cases[] = {
        {0.0047, "F", 0, -1, "4.7mF"},
        {4.7e-6, "V", 0, -1, "4.7\xB5V"},
        {1234, "Hz", 0, -1, "1.234KHz"},
        {2.5, "V", 0, -1, "2.5V"},
        {-4.7e-9, "F", 0, -1, "-4.7nF"},
        {1000, " ", 0, -1, "1K"},
        {1000, nullptr, 0, -1, "1K"},
        {0, "V", 0, -1, "0V"},
        {0, "V", 'm', 2, "0.00mV"},
        // A zero has no sign, nor has a value that rounds to zero in the decimals asked.
        {-0.0, "dB", 0, -1, "0dB"},
        {-0.0, "\xB0", ' ', 1, "0.0\xB0"},
        {-0.0004, "V", ' ', 2, "0.00V"},
        {-0.006, "V", ' ', 2, "-0.01V"},
        {1e15, "V", 0, -1, "1e+15V"},
        {3e-16, "s", 0, -1, "0.3fs"},
        {1.23456, "V", 0, 2, "1.23V"},
        {0.0012345, "A", 'u', -1, "1234.5uA"},
        {1.23456e-3, "", 0, -3, "1.235m"},
        {123.456789, "", ' ', -1, "123.45679"},
        {7, "X", 'Q', -1, "7QX"},
        {1e20, "", 'K', 10, "1e+17K"},     // fixed point would need 29 characters
        {1.0, "", 0, 500, "1"},            // as would 500 decimals
        {0.5, "\0V", 0, -1, "500m"},
    };
    for (const Case& c : cases) {
        char out[kEngineeringFormatSize];
        EXPECT_STREQ(EngineeringFormat(c.value, c.unit, out, c.prefix, c.digits), c.text)
            << c.value << " digits " << c.digits;
    }
    // The table needs the \xB5 byte, so the setting changes only after the loop.
    NoGreekMus = true;
    char out[kEngineeringFormatSize];
    EXPECT_STREQ(EngineeringFormat(4.7e-6, "V", out, 0, -1), "4.7uV");
}

TEST_F(Engineering, EngineeringFormatStaysInsideItsBuffer) {
    char out[kEngineeringFormatSize + 16];
    // The 16 extra bytes are a guard zone: a write past the permitted size would replace a '#'.
    memset(out, '#', sizeof out);
    std::string unit(200, 'U');
    EngineeringFormat(-1.23456789e-300, unit.c_str(), out, 0, -1);
    // The overlong unit is cut so that the terminator lands in the last permitted byte.
    EXPECT_EQ(strlen(out), size_t(kEngineeringFormatSize - 1));
    for (size_t i = kEngineeringFormatSize; i < sizeof out; ++i) EXPECT_EQ(out[i], '#');
}

TEST_F(Engineering, EngineeringMult) {
    // The larger magnitude decides: 0.002 gives milli, though 5e-4 is the second argument. A ' '
    // means no scaling is needed, while '\0' means no prefix fits, as for 1e15 or NaN.
    EXPECT_EQ(EngineeringMult(0.002, -5e-4), 'm');
    EXPECT_EQ(EngineeringMult(2e3, 0), 'K');
    EXPECT_EQ(EngineeringMult(5e-5, 0), '\xB5');
    EXPECT_EQ(EngineeringMult(5, 0), ' ');
    EXPECT_EQ(EngineeringMult(1e15, 0), '\0');
    EXPECT_EQ(EngineeringMult(NAN, 1), '\0');
    NoGreekMus = true;
    EXPECT_EQ(EngineeringMult(5e-5, 0), 'u');
}

TEST_F(Engineering, SmallHelpers) {
    EXPECT_DOUBLE_EQ(db(10), 20);
    EXPECT_DOUBLE_EQ(invdb(-20), 0.1);
    EXPECT_FALSE(tooDifferent(0, 0));
    // The tolerance is relative: a difference of 1e-7 passes at 1 and 1e-5 does not. Against zero
    // there is nothing to scale by, so even 1e-300 counts.
    EXPECT_FALSE(tooDifferent(1, 1.0000001));
    EXPECT_TRUE(tooDifferent(1, 1.00001));
    EXPECT_TRUE(tooDifferent(0, 1e-300));
    EXPECT_TRUE(_isnan(NAN));
    EXPECT_FALSE(_isnan(1));
    EXPECT_STREQ(UnitAbbreviation("VOLTAGE"), "V");
    // The literal is split because 'C' is a hex digit and would otherwise join the escape.
    EXPECT_STREQ(UnitAbbreviation("Temperature"), "\xB0" "C");
    EXPECT_STREQ(UnitAbbreviation("frequency"), "Hz");
    EXPECT_STREQ(UnitAbbreviation("charge"), "");

    // Each two-byte sequence shrinks to one byte, so the conversion can work in place.
    char gb[] = "4.7\xA6\xCC" "F and \x83\xCA" "s";
    ConvertGreekMus(gb);
    EXPECT_STREQ(gb, "4.7\xB5" "F and \xB5s");
}

// Keys match in any letter case and only at the start of a word: "XRser=5 rser 7" skips the first
// hit and returns "7". ExtractParam stops at ')' and turns underscores into blanks. ExtractString
// insists on an opening quote but accepts a missing closing one. ExtractString2 also takes
// unquoted values and returns an empty string for "file=", so null means the key is absent.
TEST_F(Engineering, KeyExtraction) {
    struct Case {
        const char* (*extract)(const char*, const char*);
        const char* text;
        const char* key;
        const char* result;  // null: not found
    } cases[] = {
        {ExtractParam, "L=1u Rser=0.1", "Rser", "0.1"},
        {ExtractParam, "XRser=5", "Rser", nullptr},
        {ExtractParam, "XRser=5 rser 7", "Rser", "7"},
        {ExtractParam, "a=my_name) b", "A", "my name"},
        {ExtractParam, "Rser", "Rser", nullptr},
        {ExtractParam, "", "Rser", nullptr},
        {ExtractString, "value=\"1 2\" x", "VALUE", "1 2"},
        {ExtractString, "value = \"open", "value", "open"},
        {ExtractString, "value=3", "value", nullptr},
        {ExtractString, "other=3", "value", nullptr},
        {ExtractString2, "file=\"a.txt\" b", "file", "a.txt"},
        {ExtractString2, "file= x.raw", "FILE", "x.raw"},
        {ExtractString2, "file=", "file", ""},
        {ExtractString2, "none", "file", nullptr},
    };
    for (const Case& c : cases) {
        const char* r = c.extract(c.text, c.key);
        if (!c.result)
            EXPECT_EQ(r, nullptr) << c.text;
        else
            EXPECT_STREQ(r, c.result) << c.text;
    }
    EXPECT_EQ(ExtractParam(nullptr, "a"), nullptr);
    EXPECT_EQ(ExtractString("a", nullptr), nullptr);
}

}  // namespace
