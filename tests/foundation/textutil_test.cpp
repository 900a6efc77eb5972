/*
 * Checks the text helpers, the environment expansion and the time arithmetic against exact
 * expected results. The tokenisers run through one collecting loop, the expansion cases share
 * variables set anew before each test, and the time test writes the global timebegin, so its steps
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/miscutil.h"

namespace {

// Only a null return ends the loop, so an empty token is kept: ",x" gives "" and then "x". Each
// token is copied into a string before the next call.
std::vector<std::string> Tokens(const char* text, const char* (*next)(const char**)) {
    std::vector<std::string> out;
    const char* cursor = text;
    while (const char* t = next(&cursor)) out.emplace_back(t);
    return out;
}

const char* ParseTok(const char** c) { return parseTok(c); }
const char* ParseNodeTok(const char** c) { return parseNodeTok(c); }

// A comma separates only outside parentheses, while white space separates even inside them: "a(b,
// c)" breaks into "a(b," and "c)".
TEST(Tokenisers, ParseTok) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a(b,c) d", {"a(b,c)", "d"}},
        {"a(b, c)", {"a(b,", "c)"}},
        {"x,y", {"x", "y"}},
        {",x", {"", "x"}},
        {"  \t\r\n ", {}},
        {"one\ttwo\n", {"one", "two"}},
        {"f(g(h,i),j),k", {"f(g(h,i),j)", "k"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text, ParseTok), c.tokens) << c.text;
}

// Parentheses and commas all separate here, and a run of separators gives no empty token, unlike
// the leading comma in the ParseTok cases.
TEST(Tokenisers, ParseNodeTok) {
    EXPECT_EQ(Tokens("(a, b)", ParseNodeTok), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Tokens("v(out,in) x", ParseNodeTok),
              (std::vector<std::string>{"v", "out", "in", "x"}));
    EXPECT_EQ(Tokens(" ( ) , ", ParseNodeTok), std::vector<std::string>{});
}

TEST(Tokenisers, CursorAndCopies) {
    char text[] = "first  second";
    char* cursor = text;
    char* t = gettok(&cursor);
    EXPECT_STREQ(t, "first");
    // The cursor has moved past both spaces, not just past the token. The returned token is the
    // caller's to free.
    EXPECT_STREQ(cursor, "second");
    free(t);
    t = gettok(&cursor);
    EXPECT_STREQ(t, "second");
    free(t);
    EXPECT_EQ(gettok(&cursor), nullptr);
    EXPECT_EQ(*cursor, '\0');
}

TEST(TextHelpers, PrefixesAndComparisons) {
    EXPECT_TRUE(prefix("", "abc"));
    EXPECT_TRUE(prefix("ab", "abc"));
    EXPECT_FALSE(prefix("abcd", "abc"));
    EXPECT_FALSE(prefix("AB", "abc"));
    EXPECT_FALSE(prefix("", nullptr));
    EXPECT_TRUE(ciprefix(".INC", ".include"));
    EXPECT_FALSE(ciprefix(".incx", ".inc"));
    EXPECT_FALSE(ciprefix("a", nullptr));
    EXPECT_TRUE(cieq("Hello", "hELLO"));
    EXPECT_FALSE(cieq("Hello", "Hell"));
    EXPECT_FALSE(cieq("\xC4", "\xE4"));  // no folding above ASCII
    EXPECT_STREQ(stristr("a Needle here", "NEEDLE"), "Needle here");
    // An empty search text finds nothing, whereas strstr would return the whole string.
    EXPECT_EQ(stristr("abc", ""), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr("ab", "abc"), nullptr);

    char text[] = "MiXed \xC4";
    strtolower(text);
    EXPECT_STREQ(text, "mixed \xC4");
    strtoupper(text);
    EXPECT_STREQ(text, "MIXED \xC4");
    strtolower(nullptr);

    EXPECT_TRUE(IsAlpha('$'));
    EXPECT_TRUE(IsAlpha('_'));
    EXPECT_TRUE(IsAlpha(0xB5));
    EXPECT_TRUE(IsAlpha('\xB5'));  // a signed char
    EXPECT_FALSE(IsAlpha('1'));
    EXPECT_TRUE(IsUpper('Q'));
    EXPECT_FALSE(IsUpper('q'));
    EXPECT_TRUE(IsNodeWhiteSpace(','));
    EXPECT_TRUE(IsNodeWhiteSpace('\v'));
    EXPECT_FALSE(IsNodeWhiteSpace('<'));
}

class Environment : public testing::Test {
protected:
    void SetUp() override {
        setenv("CV_LIB", "/opt/lib", 1);
        setenv("CV_NESTED", "${CV_LIB}/sub", 1);
        setenv("CV_SELF", "${CV_SELF}", 1);
        // Both loop values end in '/' because a bare name must be followed by something to be
        // expanded. Each round trip therefore adds slashes and the text keeps growing.
        setenv("CV_LOOP_A", "$CV_LOOP_B/", 1);
        setenv("CV_LOOP_B", "$CV_LOOP_A/", 1);
        setenv("CV_LONG", std::string(1023, 'L').c_str(), 1);
        unsetenv("CV_UNSET");
    }
};

// A text that cannot be expanded comes back whole: after the unset name, the later $CV_LIB stays
// as written too.
TEST_F(Environment, Expansion) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"$CV_LIB/x.lib", "/opt/lib/x.lib"},
        {"${CV_LIB}/x.lib", "/opt/lib/x.lib"},
        {"${CV_LIB}", "/opt/lib"},
        {"$CV_LIB", "$CV_LIB"},  // a name running to the end is not expanded
        {"a/$CV_UNSET/b/$CV_LIB/c", "a/$CV_UNSET/b/$CV_LIB/c"},
        {"$CV_LIB/$CV_LIB/", "/opt/lib//opt/lib/"},
        {"${CV_NESTED}/y", "/opt/lib/sub/y"},
        {"\\$CV_LIB/x", "\\$CV_LIB/x"},
        {"cost$", "cost$"},
        {"${CV_LIB", "${CV_LIB"},
        {"plain", "plain"},
        {"${CV_SELF}", "${CV_SELF}"},       // refers to itself: left unexpanded
        {"${CV_LOOP_A}", "${CV_LOOP_A}"},   // grows until it no longer fits
        {"$CV_LONG/x", "$CV_LONG/x"},       // value too long
    };
    for (const Case& c : cases) EXPECT_STREQ(evalEnvironment(c.text), c.result) << c.text;
    EXPECT_EQ(evalEnvironment(nullptr), nullptr);
}

TEST_F(Environment, ResultsLiveUntilTheNextButOneCall) {
    const char* a = evalEnvironment("$CV_LIB/a");
    const char* b = evalEnvironment("$CV_LIB/b");
    // Both results are compared only after the second call, so shared storage would show up as a
    // wrong first string.
    EXPECT_STREQ(a, "/opt/lib/a");
    EXPECT_STREQ(b, "/opt/lib/b");
    // A result handed back in is safe.
    EXPECT_STREQ(evalEnvironment(evalEnvironment("${CV_NESTED}/$CV_LIB/")),
                 "/opt/lib/sub//opt/lib/");
}

TEST(Time, DifferencesAndAdjustment) {
    timeb later{100, 200}, earlier{98, 700};
    int s, ms;
    timediff(&later, &earlier, &s, &ms);
    // 100.200 s less 98.700 s is 1.500 s: the milliseconds give 200 - 700 = -500, so one second is
    // borrowed.
    EXPECT_EQ(s, 1);
    EXPECT_EQ(ms, 500);

    timebegin = {1000, 600};
    AdjustBeginTime(2, 500);
    // 600 + 500 = 1100 ms carries one second: 1000 + 2 + 1 = 1003, with 100 ms left.
    EXPECT_EQ(timebegin.time, 1003);
    EXPECT_EQ(timebegin.millitm, 100);
    timebegin = {1000, 600};
    AdjustBeginTime(0, 400);  // exactly 1000 stays
    EXPECT_EQ(timebegin.time, 1000);
    EXPECT_EQ(timebegin.millitm, 1000);

    // The steps above left timebegin at 1000 s, so it is set to the present before the elapsed
    // time is checked.
    TimeNow(&timebegin);
    double t = seconds();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 5.0);
    // 1.6e9 seconds after the start of 1970 falls in 2020, so this count cannot be relative to the
    // timebegin just set.
    EXPECT_GT(AbsSeconds(), 1.6e9);
    std::string date = datestring();
    EXPECT_EQ(date.size(), 24u);  // "Mon Dec 21 20:19:10 2026", no line feed
}

}  // namespace
