/*
 * Checks how a trace line is split into expressions, how one expression is read from a moving
 * cursor, and which codes the lexer gives. The split cases go through Split, which copies the C
 * strings into a vector and frees them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "waveform/traceline.h"

namespace {

std::vector<std::string> Split(const char* line) {
    // Starting at -1 keeps the loop from running if the count is never set. Each string is freed
    // as well as the array.
    int n = -1;
    char** parts = BreakLineIntoExpressions(line, &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        out.emplace_back(parts[i]);
        std::free(parts[i]);
    }
    std::free(parts);
    return out;
}

// Pieces keep a trailing blank, which also stands in for a semicolon or tab. A blank before "("
// splits after a number but not after a name: "2 (V(a))" gives two pieces, "f (V(a))" one.
TEST(TraceLine, SplitsALineIntoItsExpressions) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V parts;
    } cases[] = {
        {"V(a) V(b) I(R1)*2", {"V(a) ", "V(b) ", "I(R1)*2"}},
        {"V(a)-V(b)", {"V(a)-V(b)"}},
        {"V(a) -V(b)", {"V(a) -V(b)"}},
        {"2 (V(a))", {"2 ", "(V(a))"}},
        {"f (V(a))", {"f (V(a))"}},
        {"V(N001:a-b)@2 V(c)", {"V(N001:a-b)@2 ", "V(c)"}},
        {"V(a);V(b)\tV(c)", {"V(a) ", "V(b) ", "V(c)"}},
        {"10mV*V(a)", {"10mV*V(a)"}},
        {"2N2222 x", {"2N2222 ", "x"}},
        {"-a**-b c", {"-a**-b ", "c"}},
        {"V(a,b) I(x)", {"V(a,b) ", "I(x)"}},
        {"a != b c<>d", {"a != b ", "c<>d"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.parts) << c.line;
}

TEST(TraceLine, ParseExpressionStopsAtTheNextKeyword) {
    const char* text = "V(out)=0.5 rise=1";
    const char* p = text;
    char* e = ParseExpression(&p);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "V(out)");
    std::free(e);
    // The cursor has moved past the "=", which belongs to neither part.
    EXPECT_STREQ(p, "0.5 rise=1");

    const char* empty = "";
    EXPECT_EQ(ParseExpression(&empty), nullptr);

    // A deeply nested expression ends at the full stack instead of overrunning it.
    std::string deep(400, '(');
    deep += "a";
    const char* d = deep.c_str();
    e = ParseExpression(&d);
    EXPECT_NE(e, nullptr);
    std::free(e);
}

TEST(TraceLine, LexerCodes) {
    const char* text = "a<=b>=c==d|e&f^g/h,i";
    const char* p = text;
    ParseLexer(nullptr);
    std::vector<int> codes;
    // The text yields 17 codes, so 40 leaves room and still ends the loop if TL_END never comes.
    for (int k = 0; k < 40; k++) {
        int c = ParseLexer(&p);
        if (c == TL_END) break;
        codes.push_back(c);
    }
    EXPECT_EQ(codes, (std::vector<int>{TL_VALUE, TL_LE, TL_VALUE, TL_GE, TL_VALUE, TL_EQ,
                                       TL_VALUE, TL_OR, TL_VALUE, TL_AND, TL_VALUE, TL_XOR,
                                       TL_VALUE, TL_DIVIDE, TL_VALUE, TL_COMMA, TL_VALUE}));
}

}  // namespace
