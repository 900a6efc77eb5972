// The expression syntax checker: forms it accepts that the compiler would not, and forms it
// refuses.
#include "waveform/validexpr.h"

#include <gtest/gtest.h>

#include <string>

TEST(ValidExpression, Table) {
    struct Row {
        const char* text;
        bool valid;
    } rows[] = {
        {"2*R1+{x}", true},  {"V(a,b)*foo(1,2,3)", true},
        {"Vbe(Q1)", true},   {"if(1)", true},
        {"-x**2", true},     {"1e3{2}", false},  // two operands in a row
        {"10mV*V(a)", true}, {"a >= b & c", true},
        {"1e3", true},       {"", false},
        {"=", false},        {"1,2", false},
        {"f()", false},      {"1..2", false},
        {"!x", false},       {"f{x}", false},
        {"I(R1)@2", false},  {"(1+2", false},
        {"1+", false},       {"#", false},
    };
    for (const Row& r : rows) EXPECT_EQ(ValidExpression(r.text), r.valid) << r.text;
    EXPECT_FALSE(ValidExpression(nullptr));
    // Deep and long texts end in an answer.
    EXPECT_FALSE(
        ValidExpression((std::string(10000, '(') + "1" + std::string(10000, ')')).c_str()));
    std::string sum;
    while (sum.size() < (1u << 20)) sum += "a+";
    sum += "b";
    EXPECT_TRUE(ValidExpression(sum.c_str()));
}
