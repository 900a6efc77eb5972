/*
 * Runs formulas through the derived attributes of a bare component, then calls the expression
 * evaluator and its text helpers directly. Part stores a formula as SpiceLine, evaluates the
 * component and hands back the derived text. Derivation happens only while VRK511 is set, so tests
 * that expect a result hold a ModeGuard first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/dstring.h"
#include "schematic/attrdefs.h"
#include "schematic/attrexpr.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/symlib.h"
#include "schematic_env.h"

namespace {

// A component without symbol whose SpiceLine holds the formula under test.
struct Part {
    sComp comp = {};
    Part() {
        // The zero from the initialiser would be a valid index into Symbol.
        comp.symIdx = -1;
        SetComponentAttribute(&comp, ATTR_INSTNAME, "R1");
        SetComponentAttribute(&comp, ATTR_VALUE, "10k");
        SetComponentAttribute(&comp, ATTR_SPICEMODEL, "R=5 ohm");
    }
    ~Part() { DestroyAttributes(&comp); }
    const char* Derive(const char* formula) {
        SetComponentAttribute(&comp, ATTR_SPICELINE, formula);
        EvaluateDerivedAttributes(&comp);
        const sAttribute* a = GetAttributeByID(&comp, ATTR_SPICELINE);
        return a->derivedValue ? a->derivedValue : "<none>";
    }
};

// The destructor also runs when an ASSERT leaves the test early, so the mode does not leak into
// the next test.
struct ModeGuard {
    ModeGuard() { VRK511 = true; }
    ~ModeGuard() { VRK511 = false; }
};

}  // namespace

TEST(DerivedAttributes, FormulasGiveTheirTexts) {
    ModeGuard mode;
    // Only parenthesised groups are computed: sqrt(4) becomes sqrt4, and a group that fails, like
    // (1+), stays as written. Unary minus binds before **, so -2**2 is 4. % binds before +, so 7 +
    // 3 % 2 is 8. table interpolates, 2 lying halfway between (1, 10) and (3, 30), and holds the
    // last value beyond its end.
    struct Case {
        const char* formula;
        const char* derived;
    } cases[] = {
        {"(#[Value]*2)", "20000"},
        {"#38\\2", "5"},
        {"#38\\9", ""},
        {"pulse(0 (1+1) 1n)", "pulse(0 2 1n)"},
        {"sqrt(4)", "sqrt4"},
        {"(1+)", "(1+)"},
        {"\"(1+2)\"", "3"},
        {"(1+2", "3"},
        {"(3.0)", "3"},
        {"(1/3)", "0.333"},
        {"(2**-1)", "0.5"},
        {"(-2**2)", "4"},
        {"((-8)**(1/3))", "((-8)**(1/3))"},
        {"[a]", "(a)"},
        {"$[x] y $12\\3 z $q", " y  z $q"},
        {"@.#3 #[nosuch] #999", "10k  0"},
        {"(table(2, 1, 10, 3, 30))", "20"},
        {"(tbl(9, 1, 10, 3, 30))", "30"},
        {"(if(1 > 0, 7, 8) + max(2, 3) % 2)", "8"},
        {"(2.2meg/1k)", "2200"},
        {"(--5)", "-5"},
        {"(5 = 5)", "1"},
        {"(7 % 3)", "1"},
    };
    Part part;
    for (const Case& c : cases) EXPECT_STREQ(part.Derive(c.formula), c.derived) << c.formula;
}

TEST(DerivedAttributes, RecursionIsCutOnce) {
    ModeGuard mode;
    MessageCollector messages;
    Part part;
    // Value now refers to itself. The evaluator must stop, report it once and leave an empty
    // derived text.
    SetComponentAttribute(&part.comp, ATTR_VALUE, "#[Value]");
    EvaluateDerivedAttributes(&part.comp);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0],
              "Instance: R1\n\nInfinite recursion detected in attribute: #[Value]");
    EXPECT_STREQ(GetAttributeByID(&part.comp, ATTR_VALUE)->derivedValue, "");
}

TEST(DerivedAttributes, OutsideTheModeNothingIsDerived) {
    Part part;
    // With no ModeGuard the derived text stays null and readers get the formula itself.
    EXPECT_STREQ(part.Derive("(1+2)"), "<none>");
    EXPECT_STREQ(GetComponentAttributeValue(&part.comp, ATTR_SPICELINE), "(1+2)");
}

TEST(DerivedAttributes, EvaluatorErrorsAndTextHelpers) {
    CAttributeExpr e;
    // Evaluate returns null on success and leaves the number in result. Otherwise it returns a
    // message the caller must free. The brackets mark where parsing stopped.
    char* error = e.Evaluate("2 3");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "Error: garbage at end of expression in: \"2 [3]\"");
    std::free(error);
    // "(1" is an error here, although a derived attribute accepts "(1+2" without its closing
    // parenthesis.
    for (const char* bad : {"", "1..2", "1e+", "Q", "foo(1)", "(1", "table(1, 2)", "table(1,2,3,4)"}) {
        char* err = e.Evaluate(bad);
        EXPECT_NE(err, nullptr) << bad;
        std::free(err);
    }
    char* null = e.Evaluate(nullptr);
    EXPECT_STREQ(null, "Null string expression");
    std::free(null);
    // -2 + 5 = 3, computed by the same object after all the failures above.
    EXPECT_EQ(e.Evaluate("cbrt(-8) + hypot(3, 4)"), nullptr);
    EXPECT_DOUBLE_EQ(e.result, 3.0);
    // Fields count from 1, and 0 also gives the first. Two commas in a row enclose an empty field.
    EXPECT_STREQ(IndexField("a,,b", 3), "b");
    EXPECT_STREQ(IndexField("a,,b", 2), "");
    EXPECT_STREQ(IndexField("a b", 0), "a");
    // Braces replace the outer parentheses only if these are a pair and the text inside has braces
    // already. In (1)(2) the first and last do not match each other.
    EXPECT_STREQ(CurlyBraceIfNecessary("({x}*2)"), "{{x}*2}");
    EXPECT_STREQ(CurlyBraceIfNecessary("(1)(2)"), "(1)(2)");
    EXPECT_STREQ(CurlyBraceIfNecessary("(x)"), "(x)");
    // Offset 6 is the opening parenthesis; the space between it and PWL does not hide the word.
    const char* text = "v=PWL (1 2)";
    EXPECT_TRUE(LeadbyForbiddenToken(text, text + 6));
    const char* other = "2*(1)";
    EXPECT_FALSE(LeadbyForbiddenToken(other, other + 2));
}
