// The add-trace dialog's name filter, list and expression check.
#include <gtest/gtest.h>

#include "viewer/addtrace.h"
#include "viewerdata.h"

namespace {

// A filter without wildcards matches anywhere in the name, so "out" passes "V(vout2)". A "?" takes
// exactly one character and "*" takes none or more, so "a?*b" passes "axyb" but not "ab". Case is
// ignored.
TEST(AddTraceFilter, WildcardMode) {
    const struct {
        const char* filter;
        const char* name;
        bool passes;
    } cases[] = {
        {"out", "V(out)", true},     {"out", "V(vout2)", true}, {"out", "V(o1)", false},
        {"V(o*", "V(out)", true},    {"V(o*", "V(o1)", true},   {"V(o*", "V(n1)", false},
        {"V(?1)", "V(n1)", true},    {"V(?1)", "V(x1)", true},  {"V(?1)", "V(n11)", false},
        {"V(?1)", "V(n12)", false},  {"a?*b", "axyb", true},    {"a?*b", "ab", false},
        {"", "anything", true},      {"*", "x", true},          {"?", "", false},
        {"V(OUT)", "v(out)", true},  {"a*?", "a", false},       {"*b", "xyzb", true},
    };
    for (const auto& c : cases) EXPECT_EQ(NamePassesFilter(c.name, c.filter), c.passes) << c.filter << " " << c.name;
    // The result points into the string passed in, so the text is kept in a variable to compare
    // addresses; t + 2 is the "?", the first of its two wildcards.
    const char* t = "ab?c*";
    EXPECT_EQ(NextWildCard(t), t + 2);
    EXPECT_EQ(NextWildCard("abc"), nullptr);
    EXPECT_EQ(removeAllSpaces("  V(a) * 2 "), "V(a)*2");
    EXPECT_TRUE(IsInList({"V(a)", "I(R1)"}, "i(r1)"));
    EXPECT_FALSE(IsInList({"V(a)"}, nullptr));
}

TEST(AddTraceFilter, ListsAndClicks) {
    auto d = Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}, {"V(x1:n2)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}},
                       {Ramp(3, 0, 1), Ramp(3, 0, 1), Ramp(3, 0, 1), Ramp(3, 0, 1)});
    EXPECT_EQ(TraceListNames(d.get(), "", true, 0).size(), 4u);
    // Without the wildcard mode "*" does not reach across ':'.
    EXPECT_EQ(TraceListNames(d.get(), "  ", false, 0), (std::vector<std::string>{"time", "V(out)", "I(R1)"}));
    EXPECT_EQ(TraceListNames(d.get(), "out", false, 1), std::vector<std::string>{"V(out)"});
    EXPECT_TRUE(TraceListNames(nullptr, "", true, 0).empty());
    // After a trailing operator the clicked name completes the expression; otherwise a space
    // starts a new one.
    EXPECT_EQ(AppendClickedName("V(in)-", "V(out)"), "V(in)-V(out)");
    EXPECT_EQ(AppendClickedName("V(in)", "V(out)"), "V(in) V(out)");
    EXPECT_EQ(AppendClickedName("", "V(out)"), "V(out)");

    // Spaces separate expressions, but those around an operator do not: "I(R1) * 2" stays one
    // expression and loses its blanks.
    TraceExpressions r = CheckTraceExpressions(d.get(), "  V(out)  I(R1) * 2 ");
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.expressions, (std::vector<std::string>{"V(out)", "I(R1)*2"}));
    // One unknown name rejects the whole line, so even the valid V(out) is not returned. The
    // selection marks the culprit in the typed text: offset 7, length 10.
    r = CheckTraceExpressions(d.get(), "V(out) V(nothere)");
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.expressions.empty());
    EXPECT_EQ(std::string("V(out) V(nothere)").substr(r.selectFrom, r.selectLength), "V(nothere)");
    EXPECT_EQ(CheckTraceExpressions(d.get(), "   ").status, 0);

    // The FFT dialogs: a re-filter keeps the selection of names still listed; opening selects
    // the plotted ones.
    EXPECT_EQ(KeepSelection({"V(out)", "I(R1)"}, {"i(r1)", "V(gone)"}), (std::vector<bool>{false, true}));
    // The fixture takes the data set over here, so checks that use d belong above this line.
    ViewFixture f(std::move(d));
    ASSERT_TRUE(AddTraceToList(f.pane(), nullptr, "V(out)"));
    EXPECT_EQ(InitialSelection(f.pane(), {"V(x1:n2)", "v(OUT)"}), (std::vector<bool>{false, true}));
}

}  // namespace
