/*
 * Runs tables of short texts through the brace, substring, token and named-parameter searches. The
 * first three return pointers into the text, which At turns into offsets, with -1 for null.
 * Parameter values are compared as strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "waveform/textsearch.h"

namespace {

// Offset of a result inside its text, -1 for null.
long At(const char* text, const char* found) { return found ? long(found - text) : -1; }

// The text must begin with the opener, so "x(a)" gives null. Other kinds are not counted: "{a(}b)"
// closes at 3.
TEST(TextSearch, ClosingBrace2CountsOnlyItsOwnKind) {
    struct Case {
        const char* text;
        long at;
    } cases[] = {
        {"{a{b}c}d", 6}, {"(a", -1}, {"x(a)", -1}, {"<v>", 2}, {"{a(}b)", 3},
        {"[x[y]]", 5},   {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(At(c.text, ClosingBrace2(c.text)), c.at) << c.text;
    EXPECT_EQ(ClosingBrace2(nullptr), nullptr);
}

TEST(TextSearch, ParseStristrSkipsBracedBlocks) {
    struct Case {
        const char* text;
        const char* word;
        long at;
    } cases[] = {
        {"{vin} VIN", "vin", 6}, {"{vin", "vin", -1}, {"a Pulse(1 2)", "pulse", 2},
        {"{x}", "{x}", -1},      {"", "a", -1},        {"abc", "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.text, ParseStristr(c.text, c.word)), c.at) << c.text << " / " << c.word;
}

TEST(TextSearch, DelimiterSets) {
    for (char c : std::string("(){}=, \t\n\v\f\r")) EXPECT_TRUE(IsDelimiter(c)) << int(c);
    // Tested apart from the loop, since a std::string built from a literal ends at the first NUL.
    EXPECT_TRUE(IsDelimiter('\0'));
    EXPECT_FALSE(IsDelimiter('a'));
    EXPECT_FALSE(IsDelimiter(';'));
    EXPECT_FALSE(IsIgnorableDelimiter('{'));
    EXPECT_FALSE(IsIgnorableDelimiter('}'));
    EXPECT_TRUE(IsIgnorableDelimiter('='));
    EXPECT_TRUE(IsIgnorableDelimiter('\0'));
}

// The result points just past the word, while ParseStristr gives its start: "x SER=1" matches at 2
// and yields 5.
TEST(TextSearch, FindTokenNeedsAWholeToken) {
    struct Case {
        const char* text;
        const char* word;
        long at;
    } cases[] = {
        {"Rser=1", "ser", -1}, {"x SER=1", "ser", 5}, {"pulse", "PULSE", 5},
        {"baaa", "aa", -1},    {"ac ac=1", "ac", 2},   {"{uic} uic", "uic", 9},
        {"trac tran", "tran", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.text, FindToken(c.text, c.word)), c.at) << c.text << " / " << c.word;
}

// An unclosed quote keeps the text up to the blank, but an unclosed brace gives an empty value, as
// does a missing name.
TEST(TextSearch, NamedParameterValues) {
    struct Case {
        const char* name;
        const char* text;
        const char* value;
    } cases[] = {
        {"rin", "X1 a b rin = 10k rout=1", "10k"},
        {"rout", "rin=1 rout", ""},
        {"f", "f='a b.txt' x", "'a b.txt'"},
        {"f", "f='ab x", "'ab"},
        {"p", "p={a b} q", "{a b}"},
        {"p", "p={a b", ""},
        {"tbl", "tbl({a b})", "{a b}"},
        {"rser", "Rser,22m", "22m"},
        {"v", "v(x}y) z", "x}y"},
        {"q", "a=1", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ParseNamedParamter(c.name, c.text), c.value) << c.name << " in " << c.text;

    // The calls share one DString, so their order matters: a missing name leaves "kept", an empty
    // value clears it yet still returns false.
    DString out;
    out.Set("kept");
    EXPECT_FALSE(ParseOutNamedParamter("zz", "a=1 b=2", out));
    EXPECT_STREQ(out.str(), "kept");
    EXPECT_FALSE(ParseOutNamedParamter("b", "a=1 b=", out));
    EXPECT_STREQ(out.str(), "");
    EXPECT_TRUE(ParseOutNamedParamter("a", "a=1 b=", out));
    EXPECT_STREQ(out.str(), "1");
}

}  // namespace
