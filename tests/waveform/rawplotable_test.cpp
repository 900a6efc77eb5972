// A data set plots what compiles against it, real and complex alike.
#include <gtest/gtest.h>

#include "plotexprdata.h"

namespace {

// Refusal covers a name the set lacks, an unclosed parenthesis and a null expression, and each
// gives false.
TEST(RawPlotable, WhatCompilesAgainstTheSet) {
    auto real = MakeRealSet("Transient Analysis", {{"time", 0}, {"V(a)", 0}, {"I(R1)", 0}},
                            {{0, 1, 2}, {0, 1, 4}, {1, 1, 1}});
    EXPECT_TRUE(real->IsPlotable("V(a)"));
    EXPECT_TRUE(real->IsPlotable("V(a)*I(R1)"));
    EXPECT_FALSE(real->IsPlotable("V(nosuch)"));
    EXPECT_FALSE(real->IsPlotable("V(a"));
    EXPECT_FALSE(real->IsPlotable(nullptr));

    // V(in) is refused here although the set holds another voltage, so the name inside the
    // parentheses has to match.
    auto ac = MakeComplexSet("AC Analysis", {{"frequency", 0}, {"V(out)", 0}},
                             {{{1, 0}, {1, 0}}, {{10, 0}, {0.5, -0.5}}});
    EXPECT_TRUE(ac->IsPlotable("mag(V(out))"));
    EXPECT_FALSE(ac->IsPlotable("V(in)"));
}

}  // namespace
