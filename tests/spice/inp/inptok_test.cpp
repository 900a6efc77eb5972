/*
 * Checks how the input reader takes tokens, numbers and typed values off a card. The readers move
 * the caller's line pointer on, so cases compare both the result and the rest of the line; gobble
 * set to 1 also swallows the separator behind a token. INPgetValue reads by type, and its PWL
 * lists expand repeats, scale factors and value files. With a run armed a fatal error unwinds with
 * a message; without one the reader returns normally. Use3k4Notation, Forever and TheNetlistDir
 * are globals, so tests that change them put them back.
 */
#include "spice/precision.h"

#include "spice/inp/inptok.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/reader.h"
#include "spice/spice/runstate.h"
#include "testpaths.h"

namespace SPICE_NS {
namespace {

const std::string kPWLDir = std::string(testpaths::Fixtures()) + "/reader/pwl";

// Runs f with a run armed; the fatal message, or "" when f returned normally.
std::string fatalOf(const std::function<void()>& f) {
    ArmJmpBuf();
    // Emptied first, so that an older message cannot pass for this one.
    SpiceErrMessage[0] = '\0';
    try {
        f();
    } catch (const SpiceUnwind&) {
        ClearJmpBuf();
        return SpiceErrMessage;
    }
    // Both ways out disarm, because other checks call the readers without a run and expect them to
    // return.
    ClearJmpBuf();
    return "";
}

// saved is initialised before the constructor body writes the global, so it holds the old value.
// The destructor restores it even when an assertion leaves the test early.
struct Use3k4 {
    bool saved = Use3k4Notation;
    explicit Use3k4(bool on) { Use3k4Notation = on; }
    ~Use3k4() { Use3k4Notation = saved; }
};

struct NumberCase {
    const char* text;
    double value;
    int error;
    const char* rest;  // the line after a gobbling read
};

TEST(INPevaluate, NumbersAndSuffixes) {
    Use3k4 on(true);
    // Letters after a suffix are passed over, so 10kohm is 10000. M is milli in either case, and
    // mega needs meg. Digits after a suffix become the fraction, 3k4 = 3400, unless the number
    // already has a decimal point: 1.5k2 stays 1500. 1000e-310 must give 1e-307 although 1e-310
    // alone is below a double's normal range, and 0e999 must give 0, not zero times infinity.
    const NumberCase cases[] = {
        {"1.5k", 1500, 0, ""},
        {"1MEG", 1e6, 0, ""},
        {"1meg", 1e6, 0, ""},
        {"1M", 1e-3, 0, ""},
        {"2mil", 50.8e-6, 0, ""},
        {"50%", 0.5, 0, ""},
        {"-.5u", -5e-7, 0, ""},
        {"+3", 3, 0, ""},
        {"++3", 3, 0, ""},
        {"1e3k", 1e6, 0, ""},
        {"1e-3", 1e-3, 0, ""},
        {"2D2", 200, 0, ""},
        {"1e", 1, 0, ""},
        {"3.", 3, 0, ""},
        {"10f", 10e-15, 0, ""},
        {"4p", 4e-12, 0, ""},
        {"7n", 7e-9, 0, ""},
        {"2G", 2e9, 0, ""},
        {"1t", 1e12, 0, ""},
        {"5\xB5", 5e-6, 0, ""},
        {"5\xC2\xB5", 5e-6, 0, ""},  // the micro sign in UTF-8
        {"5volts", 5, 0, ""},
        {"10kohm", 10000, 0, ""},
        {"5V 6", 5, 0, "6"},
        {"1m,2", 1e-3, 0, "2"},
        {"3k4", 3400, 0, ""},
        {"4r7", 4.7, 0, ""},
        {"2u2", 2.2e-6, 0, ""},
        {"1meg5", 1.5e6, 0, ""},
        {"1.5k2", 1500, 0, ""},
        {"4u5f", 4.5e-6, 0, ""},  // letters after the fraction digits are passed over
        {"5nu0=0.015", 5e-9, 0, "0.015"},
        {"1:2", 0, 1, "1:2"},
        {"abc", 0, 1, "abc"},
        {"", 0, 1, ""},
        {"-x", 0, 1, "-x"},
        {"1e-999", 0, 0, ""},
        {"0e999", 0, 0, ""},
        {"1000e-310", 1e-307, 0, ""},
    };
    for (const NumberCase& c : cases) {
        const char* line = c.text;
        int error = -1;
        Real v = INPevaluate(&line, &error, 1);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_DOUBLE_EQ(double(v), c.value) << c.text;
        EXPECT_STREQ(line, c.rest) << c.text;
    }
}

TEST(INPevaluate, ThreeKFourNotationOff) {
    Use3k4 off(false);
    const char* line = "3k4";
    int error;
    // With the notation off, k still scales but the 4 after it is dropped.
    EXPECT_DOUBLE_EQ(double(INPevaluate(&line, &error, 1)), 3000);
    line = "4r7";
    EXPECT_DOUBLE_EQ(double(INPevaluate(&line, &error, 1)), 4);
}

TEST(INPevaluate, InPlaceLeavesTheLineAfterTheNumber) {
    const char* line = "10kohm+2";
    int error;
    // Gobble 0 still passes the letters ohm but stops at the plus sign. After a failed read 1:2 is
    // left whole, while -x has lost its sign; the gobbling read leaves -x whole too.
    EXPECT_DOUBLE_EQ(double(INPevaluate(&line, &error, 0)), 1e4);
    EXPECT_STREQ(line, "+2");
    line = "1:2";
    INPevaluate(&line, &error, 0);
    EXPECT_EQ(error, 1);
    EXPECT_STREQ(line, "1:2");
    line = "-x";
    INPevaluate(&line, &error, 0);
    EXPECT_EQ(error, 1);
    EXPECT_STREQ(line, "x");
}

struct TokCase {
    const char* line;
    int gobble;
    const char* token;
    const char* rest;
};

template <typename Reader>
void checkTokens(Reader read, const std::vector<TokCase>& cases) {
    for (const TokCase& c : cases) {
        const char* line = c.line;
        char* token = nullptr;
        // Even an empty token comes back as a string, which the caller frees.
        read(&line, &token, c.gobble);
        EXPECT_STREQ(token, c.token) << c.line;
        EXPECT_STREQ(line, c.rest) << c.line;
        std::free(token);
    }
}

TEST(Tokens, GetTok) {
    // With gobble 1 the equals sign after w goes too; with 0 it stays, though the blank before it
    // is skipped. Brackets come off only as a pair: [bus] gives bus, but [a and a] keep theirs.
    checkTokens([](const char** l, char** t, int g) { INPgetTok(l, t, g); },
                {
                    {"  r1 a b", 1, "r1", "a b"},
                    {"(a,b) c", 1, "a", "b) c"},
                    {"w=1u l=2u", 1, "w", "1u l=2u"},
                    {"w =1u", 0, "w", "=1u"},
                    {"[bus] x", 1, "bus", "x"},
                    {"[] x", 1, "", "x"},
                    {"[a x", 1, "[a", "x"},
                    {"a] x", 1, "a]", "x"},
                    {"", 1, "", ""},
                });
    const char* line = "[[x]]";
    char* token = nullptr;
    // The return value tells whether brackets were taken off, and nested pairs go together.
    EXPECT_TRUE(INPgetTok(&line, &token, 1));
    EXPECT_STREQ(token, "x");
    std::free(token);
    line = "plain";
    EXPECT_FALSE(INPgetTok(&line, &token, 1));
    std::free(token);
}

TEST(Tokens, GetUTok) {
    // Operators end a token here, so 2-3 stops at 2 and leaves -3, but the sign of an exponent
    // belongs to the number. One leading plus is dropped, so ++5 gives +5, while a leading minus
    // is kept.
    checkTokens([](const char** l, char** t, int g) { INPgetUTok(l, t, g); },
                {
                    {"\"ab\" cd", 1, "ab", "cd"},
                    {"'a b',c", 1, "a b", "c"},
                    {"1e-3 x", 1, "1e-3", "x"},
                    {"2-3", 1, "2", "-3"},
                    {"+5", 1, "5", ""},
                    {"++5", 1, "+5", ""},
                    {"-5", 1, "-5", ""},
                    {"a+b", 1, "a", "+b"},
                    {"* 2", 1, "*", "2"},
                    {"= 3*4", 1, "3", "*4"},
                    {"1.5e+3,2", 1, "1.5e+3", "2"},
                    {"(1/2)", 1, "1", "/2)"},
                });
}

TEST(Tokens, GetStrAndUnterminatedQuote) {
    checkTokens([](const char** l, char** t, int g) { INPgetStr(l, t, g); },
                {
                    {"= \"a b\" c", 1, "a b", "c"},
                    {"'x', y", 1, "x", "y"},
                    {"[plain] z", 1, "[plain]", "z"},
                });
    std::string message = fatalOf([] {
        const char* line = "\"abc";
        char* token = nullptr;
        INPgetStr(&line, &token, 1);
        std::free(token);
    });
    EXPECT_EQ(message, "Unterminated quoted string in \"abc\n");
    // Without a run the rest of the line is the string.
    const char* line = "\"abc";
    char* token = nullptr;
    INPgetStr(&line, &token, 1);
    EXPECT_STREQ(token, "abc");
    std::free(token);
}

TEST(Tokens, StripHelpers) {
    char a[] = " (( x ))";
    StripParentheses(a + 1);
    EXPECT_STREQ(a + 1, "x");
    // Parentheses and blanks inside the square braces go as well, down to the bare y.
    char b[] = " ([ (y) ]) ";
    EXPECT_TRUE(StripSquareBraces(b));
    EXPECT_STREQ(b, "y");
    EXPECT_TRUE(IsLeadByPlus(" ({[=+1"));
    EXPECT_FALSE(IsLeadByPlus(" -1"));
    char c[] = "a\tb\nc\rd";
    ConvertWhiteSpice(c);
    EXPECT_STREQ(c, "a b c d");
}

// ---------------------------------------------------------------------------------------

std::vector<double> pwl(const char* text, std::string* rest = nullptr) {
    const char* line = text;
    uIFvalue* v = INPgetValue(nullptr, &line, IF_PWLLIST, nullptr, "v1");
    std::vector<double> out;
    // A PWL list holds pairs, so a single -999 can mark a refused list and cannot be mistaken for
    // a real or empty one.
    if (!v) return {-999};
    for (int i = 0; i < v->v.numValue; ++i) out.push_back(double(v->v.vec.rVec[i]));
    std::free(v->v.vec.rVec);
    if (rest) *rest = line;
    return out;
}

using Numbers = std::vector<double>;

void expectNear(const Numbers& got, const Numbers& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-15 + 1e-12 * std::fabs(want[i])) << what << " #" << i;
}

TEST(PWL, Lists) {
    // A plus sign makes a time relative to the point before. A repeated block is shifted by its
    // last time, so three copies of (1m 1 2m 0) start at 0, 2m and 4m. Where times meet, one point
    // stays: with (0 1 1m 2) twice, the block's 1 replaces the earlier 0 at time 0, and at 1m the
    // first copy's closing 2 stands. A count of 0 drops the block with whatever is nested in it.
    struct {
        const char* text;
        Numbers want;
    } cases[] = {
        {"0 0 1m 1 +1m 0", {0, 0, 1e-3, 1, 2e-3, 0}},
        {"+1m 1 +1m 2", {1e-3, 1, 2e-3, 2}},  // the first time is never relative
        {"0 0 repeat for 2 (0 1 1m 2) endrepeat", {0, 1, 1e-3, 2, 2e-3, 2}},
        {"0 0 repeat for 3 (1m 1 2m 0) endrepeat", {0, 0, 1e-3, 1, 2e-3, 0, 3e-3, 1, 4e-3, 0, 5e-3, 1, 6e-3, 0}},
        {"0 0 repeat for 0 (1m 1 2m 0) endrepeat 5m 5", {0, 0, 5e-3, 5}},
        {"0 0 repeat for 0 (1m 1 repeat for 3 (1 2) endrepeat 2m 0) endrepeat 5m 5", {0, 0, 5e-3, 5}},
        {"time_scale_factor=2 value_scale_factor 10 0 1 1m 2", {0, 10, 2e-3, 20}},
        {"(0, 0) (1m, 1)", {0, 0, 1e-3, 1}},
        {"", {}},
        {"0 0 1 1 td=5", {0, 0, 1, 1}},
    };
    for (auto& c : cases) expectNear(pwl(c.text), c.want, c.text);
    std::string rest;
    // A word that is no part of the list ends it without an error and stays on the line.
    pwl("0 0 1 1 td=5", &rest);
    EXPECT_EQ(rest, "td=5");
}

TEST(PWL, RepeatForeverRunsToTheStopTime) {
    Real saved = Forever;
    Forever = 3.5e-3;
    Numbers got = pwl("0 0 repeat forever (1m 1 2m 0) endrepeat");
    Forever = saved;
    // (int)(3.5m / 2m + 1.001) = 2 copies: points up to 4m.
    expectNear(got, {0, 0, 1e-3, 1, 2e-3, 0, 3e-3, 1, 4e-3, 0}, "forever");
}

TEST(PWL, Errors) {
    Real saved = Forever;
    Forever = 1.0;
    // A block that ends at time 0 would never bring the next copy nearer to the stop time. Two
    // billion copies of four numbers would make 8 billion, far over the limit of 67108864.
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0 0 endrepeat", "Syntax problem parsing PWL.\n\"endrepeat\" without a matching \"repeat\""},
        {"time_scale_factor=0 0 0", "Bad value of time_scale_factor"},
        {"value_scale_factor=x 0 0", "Bad value of value_scale_factor"},
        {"0 0 repeat", "Expected \"for\" after PWL \"repeat\""},
        {"0 0 repeat for x", "Expected repeat count after \"for\" in PWL"},
        {"0 0 repeat for -1 (1 1) endrepeat", "Expected repeat count after \"for\" in PWL"},
        {"0 0 repeat often", "Syntax problem parsing PWL.\nDidn't expect \"often\" after \"repeat for\""},
        {"0 0 repeat for 2 (1 1 2) endrepeat", "Syntax error in PWL repeat data.  incomplete (time,value) pairs"},
        // Faults that would hang or exhaust memory are errors.
        {"0 0 repeat forever (0 1 0 2) endrepeat", "PWL \"repeat forever\" needs a block whose last time is above 0"},
        {"0 0 repeat for 2000000000 (1m 1 2m 0) endrepeat", "PWL repeat would make more than 67108864 numbers"},
        {"file", "Expected file name after \"file\" keyword in PWL\n"},
        {"file=\"no such.pwl\"", "Could not open file \"no such.pwl\" in PWL\n"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(fatalOf([&] { pwl(c.text); }), c.message) << c.text;
        // Without a run the card gets no value instead of a half-read one.
        EXPECT_EQ(pwl(c.text), Numbers{-999}) << c.text;
    }
    std::string deep = "0 0";
    // The loop includes kMaxRepeatNesting itself, so it opens 1025 blocks, one more than allowed.
    for (int i = 0; i <= kMaxRepeatNesting; ++i) deep += " repeat for 1";
    EXPECT_EQ(fatalOf([&] { pwl(deep.c_str()); }), "PWL repeat blocks nested more than 1024 deep");
    Forever = saved;
}

TEST(PWL, ValueFiles) {
    char* savedDir = TheNetlistDir;
    // Relative file names are looked up in this directory. It is a heap copy because it is freed
    // below, before the saved pointer returns.
    TheNetlistDir = strdup(kPWLDir.c_str());
    // Three points from the file (its trailing word ends the data), then the card goes on.
    expectNear(pwl("file=three.pwl 5m 7"), {0, 0, 1e-3, 1, 2e-3, 500, 5e-3, 7}, "relative name");
    expectNear(pwl(("FILE \"" + kPWLDir + "/three.pwl\"").c_str()), {0, 0, 1e-3, 1, 2e-3, 500}, "absolute");
    setenv("CORVENA_PWL_DIR", kPWLDir.c_str(), 1);
    expectNear(pwl("file $CORVENA_PWL_DIR/three.pwl"), {0, 0, 1e-3, 1, 2e-3, 500}, "environment");
    unsetenv("CORVENA_PWL_DIR");
    // The factor applies to values from the file as well: 1 and 500 become 2 and 1000.
    expectNear(pwl("value_scale_factor=2 file three.pwl"), {0, 0, 1e-3, 2, 2e-3, 1000}, "scaled");
    std::free(TheNetlistDir);
    TheNetlistDir = savedDir;
}

TEST(PWL, Helpers) {
    // count is in numbers, two per point. The last point at a given time is kept, so five points
    // shrink to (0,2) (1,4) (2,5) and count goes from 10 to 6.
    Real list[] = {0, 1, 0, 2, 1, 3, 1, 4, 2, 5};
    int count = 10;
    ClearDuplicateTimes(list, &count);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[3], 4);
    EXPECT_EQ(list[4], 2);
    // The first field of a block is the index of its first number, and the block starts at the
    // time of the point before. Block 2 begins at index 4, so its start is times[2], which is 5.
    Real times[] = {0, 0, 5, 1, 6, 2};
    sRepeat blocks[] = {{2, 0, 2}, {2, 0, 3}, {4, 0, 1}};
    EXPECT_EQ(FindTstart(times, blocks, 0), 0);  // the point before the block is at 0
    EXPECT_EQ(FindTstart(times, blocks, 1), 0);  // opens with its enclosing block
    EXPECT_EQ(FindTstart(times, blocks, 2), 5);
    EXPECT_STREQ(ExpandingPWLstatusBar(), "Expanding repeating PWL()");
}

TEST(Values, ByType) {
    // Integers are cut towards zero, 2.9 to 2 and -2.9 to -2, and a number that is too large is
    // held at the largest int.
    const char* line = "2.9 x";
    EXPECT_EQ(INPgetValue(nullptr, &line, IF_INTEGER, nullptr, "")->iValue, 2);
    line = "-2.9";
    EXPECT_EQ(INPgetValue(nullptr, &line, IF_INTEGER, nullptr, "")->iValue, -2);
    line = "1e30";
    EXPECT_EQ(INPgetValue(nullptr, &line, IF_INTEGER, nullptr, "")->iValue, 2147483647);
    line = "bad";
    EXPECT_EQ(INPgetValue(nullptr, &line, IF_REAL, nullptr, "")->rValue, 0);
    line = "";
    EXPECT_EQ(INPgetValue(nullptr, &line, IF_FLAG, nullptr, "")->iValue, 1);
    line = "= 'hello world' rest";
    uIFvalue* v = INPgetValue(nullptr, &line, IF_STRING, nullptr, "");
    EXPECT_STREQ(v->sValue, "hello world");
    std::free(v->sValue);
    EXPECT_STREQ(line, "rest");
    // A vector ends at the first word that is no number and leaves it on the line. The array is
    // the caller's to free.
    line = "1 2.5 3k x 4";
    v = INPgetValue(nullptr, &line, IF_REALVEC, nullptr, "");
    ASSERT_EQ(v->v.numValue, 3);
    EXPECT_EQ(v->v.vec.rVec[2], 3000);
    std::free(v->v.vec.rVec);
    EXPECT_STREQ(line, "x 4");
    line = "1.7 2 -3.2";
    v = INPgetValue(nullptr, &line, IF_INTVEC, nullptr, "");
    ASSERT_EQ(v->v.numValue, 3);
    EXPECT_EQ(v->v.vec.iVec[0], 1);
    EXPECT_EQ(v->v.vec.iVec[2], -3);
    std::free(v->v.vec.iVec);
    line = "x";
    EXPECT_EQ(INPgetValue(nullptr, &line, 0x400, nullptr, ""), nullptr);
}

}  // namespace
}  // namespace SPICE_NS
