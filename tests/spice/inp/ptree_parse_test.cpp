/*
 * Feeds expression text to the parser and checks what comes out: the simplified tree printed by
 * the fixture, the fatal message, or the place where reading stopped. The tests on the fixture
 * share its four nodes "a", "b", "c" and "1", and a printed "$n" is an index into the variables of
 * that one tree. Plain tests call the lookup, lexer and brace helpers directly and need no symbol
 * table. The last tests check no exact result; they require that broken or random text gives
 * either a tree or a message, and that such trees survive the later steps.
 */
#include "spice/precision.h"

#include "ptree_fixture.h"

#include "foundation/engineering.h"
#include "spice/inp/inptok.h"

#include <random>

namespace SPICE_NS {
namespace {

TEST(PtreeRecords, NamesCodesAndLookups) {
    EXPECT_STREQ(PT_STRING(0), "PT_PLACEHOLDER");
    EXPECT_STREQ(PT_STRING(14), "PT_POWER");
    // Code 15 has an entry with empty text, which is not the same as 19 and 24, where the answer
    // is "PT_UNKNOWN".
    EXPECT_STREQ(PT_STRING(15), "");
    EXPECT_STREQ(PT_STRING(19), "PT_UNKNOWN");
    EXPECT_STREQ(PT_STRING(23), "PT_QUESTION");
    EXPECT_STREQ(PT_STRING(24), "PT_UNKNOWN");
    EXPECT_EQ(LookUpFunctionIndex(48), 38);
    EXPECT_EQ(LookUpFunctionIndex(9), 10);
    EXPECT_TRUE(OpTypeIsGood(PT_COLON));
    EXPECT_FALSE(OpTypeIsGood(PT_QUESTION));
    // Each pair must carry one code, since the code and not the spelling is what the two names
    // have in common.
    const std::pair<const char*, const char*> sameCode[] = {
        {"ln", "log"},   {"u", "stp"},      {"!", "~"},          {"idt", "sdt"},
        {"delay", "absdelay"}, {"table", "tbl"}, {"arccos", "acos"}, {"arcsin", "asin"},
        {"arctan", "atan"}};
    auto codeOf = [](const char* name) {
        for (const auto& f : Funcs)
            if (std::strcmp(f.name, name) == 0) return f.code;
        return -100;
    };
    for (auto [a, b] : sameCode) EXPECT_EQ(codeOf(a), codeOf(b)) << a;
    // Pins the last row of the table, so a function appended after it makes this line fail until
    // the number is updated.
    EXPECT_EQ(Funcs[kNumFuncs - 1].code, 69);
    // (1+2i) squared is 1-4 + 4i, that is -3+4i.
    sComplex z = CplxSquare(sComplex{1.0, 2.0});
    EXPECT_EQ(z.re, -3.0);
    EXPECT_EQ(z.im, 4.0);
}

TEST_F(PtreeTest, PrecedenceAndGrouping) {
    // Constant operands fold, so the printed number reveals the grouping. In "1 ? 2 : 0 ? 3 : 4"
    // the left grouping gives 2 ? 3 : 4 = 3, while grouping to the right would give 2. "2**3**2"
    // is 2**9 = 512, where left grouping would give 64.
    const std::pair<const char*, const char*> cases[] = {
        {"2**3**2", "512"},             // right-associative power
        {"-2**2", "4"},                 // the unary minus binds tighter
        {"1^1^1", "1"},                 // (1 xor 1) xor 1
        {"1+2*3-4/2", "5"},
        {"1 ? 2 : 0 ? 3 : 4", "3"},     // (1 ? 2 : 0) ? 3 : 4
        {"0 ? 1 ? 5 : 6 : 7", "7"},
        {"1 ? 1 ? 5 : 6 : 7", "5"},
        {"1 < 2 & 3 >= 3", "1"},
        {"2 <> 2 | 3 != 3", "0"},
        {"{2+1}*(1+1)", "6"},
        {"c ? -a : b", "if(?c,-(?a),?b)"},
    };
    for (auto [expr, want] : cases) {
        // Indices follow the order in which the nodes are first read, so v(c) is $0, v(a) is $1
        // and v(b) is $2.
        if (std::strcmp(expr, "c ? -a : b") == 0) {
            // Unknown names fail the final check; c ? -v(a) : v(b) shows the grouping.
            EXPECT_EQ(Text("v(c) ? -v(a) : v(b)"), "if($0,-($1),$2)");
            continue;
        }
        EXPECT_EQ(Text(expr), want) << expr;
    }
    // Node voltages cannot fold, so the tree keeps its shape. The constant case 1^1^1 gives 1
    // under either grouping and could not tell them apart.
    EXPECT_EQ(Text("v(a)^v(b)^v(c)"), "(($0^$1)^$2)");
    EXPECT_EQ(Text("v(a)**v(b)**v(c)"), "($0**($1**$2))");
    EXPECT_EQ(Text("v(a)^v(b)", 1), "($0**$1)");  // Laplace: "^" is the power
}

TEST_F(PtreeTest, Simplification) {
    // The expected text is the exact shape of the tree, not merely an equal value. Constants move
    // to the left operand, and a constant on the right merges into the one inside: (3*v(a))*2
    // becomes 6*$0, yet 2*(3*v(a)) stays as it is. Variables are numbered before a branch is
    // dropped, hence "$1" for if(v(c), v(a), v(a)), where v(c) has already taken $0. A negative
    // base with a fractional exponent gives 0, while (-8)**3 keeps its sign.
    const std::pair<const char*, const char*> cases[] = {
        {"v(a)/4", "(0.25*$0)"},
        {"8/(2*v(a))", "(4/$0)"},
        {"5-(v(a)-2)", "(7-$0)"},
        {"(3*v(a))*2", "(6*$0)"},
        {"(v(a)*3)*2", "(6*$0)"},
        {"2*(3*v(a))", "(2*(3*$0))"},
        {"(v(a)+3)+2", "(5+$0)"},
        {"2+(v(a)+3)", "(2+(3+$0))"},  // the inner sum is already 3+x
        {"v(a)-v(a)", "0"},
        {"v(a)/v(a)", "1"},
        {"v(a)**1", "$0"},
        {"v(a)**0", "1"},
        {"0**0", "1"},
        {"v(a)**2", "square($0)"},
        {"v(a)**0.5", "sqrt($0)"},
        {"pow(v(a),2)", "square($0)"},
        {"1*v(a)", "$0"},
        {"-1*v(a)", "-($0)"},
        {"v(a)*-1", "-($0)"},
        {"0*v(a)", "0"},
        {"-(-v(a))", "$0"},
        {"-(2*v(a))", "(-2*$0)"},
        {"1 & v(a)", "buf($0)"},
        {"0 | v(a)", "buf($0)"},
        {"1 ^ v(a)", "inv($0)"},
        {"0 & v(a)", "0"},
        {"if(1, v(a), v(b))", "$0"},
        {"if(v(c), v(a), v(a))", "$1"},
        {"(-8)**(1/3)", "0"},
        {"(-8)**3", "-512"},
        {"v(a,b)", "($0-$1)"},
        {"v(0)+v(gnd)", "0"},
        {"table(v(a), 1, 5)", "5"},
        {"sin(0)+rand(3)*0", "0"},
    };
    for (auto [expr, want] : cases) EXPECT_EQ(Text(expr), want) << expr;
}

TEST_F(PtreeTest, VariablesOfNodesCurrentsAndSpecials) {
    // Repeated uses share one entry: v(a,b) finds a at index 0 and adds only b, and the second
    // time reuses index 5.
    sINPparseTree* t = Parse("v(a)+v(1)+v(a,b)+i(r1)+ib(q1)+time+temp+time");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->numVars, 7);  // a, 1, b, i(r1), ib(q1), time, temp
    EXPECT_EQ(static_cast<sCKTnode*>(t->vars[0].ref), &nodes[0]);
    // The lookup goes by name and not by number: the node whose number is 1 is nodes[0], called
    // "a".
    EXPECT_EQ(static_cast<sCKTnode*>(t->vars[1].ref), &nodes[3]);  // v(1) names node "1"
    EXPECT_EQ(static_cast<sCKTnode*>(t->vars[2].ref), &nodes[1]);
    EXPECT_EQ(t->varTypes[3], PT_VAR_CURRENT);
    EXPECT_STREQ(static_cast<char*>(t->vars[3].ref), "i(r1)");
    EXPECT_STREQ(static_cast<char*>(t->vars[4].ref), "ib(q1)");
    EXPECT_EQ(t->varTypes[5], PT_VAR_SPECIAL);
    EXPECT_EQ(t->vars[5].ref, SpecSigList[0]);  // the list's own text
    EXPECT_EQ(t->vars[6].ref, SpecSigList[1]);
    // The functions that begin with "i" are no currents.
    EXPECT_EQ(Text("inv(v(a))+int(v(a))+if(v(a),1,2)"), "((inv($0)+int($0))+if($0,1,2))");
}

TEST_F(PtreeTest, WhereTheExpressionEnds) {
    bool saved3k4 = Use3k4Notation;
    // The switch is global, so its value is saved first and put back at the end. With it off,
    // "2n5" reads as 2n and leaves the 5 unread.
    Use3k4Notation = false;
    const char* rest = nullptr;
    sINPparseTree* t = Parse("2(3)", nullptr, 0, &rest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PtText(t->tree), "2");
    EXPECT_STREQ(rest, "(3)");
    t = Parse("v(a) v(b)", nullptr, 0, &rest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PtText(t->tree), "$0");
    // The blank between the two values is consumed as well, so the rest starts at the next token.
    EXPECT_STREQ(rest, "v(b)");
    t = Parse("2n5", nullptr, 0, &rest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(double(t->tree->constant), 2e-9);
    EXPECT_STREQ(rest, "5");
    Use3k4Notation = saved3k4;
}

TEST(PtreeLexer, NamesThatBeginWithDigits) {
    // True means that the text starts with a digit but goes on as a name. A complete exponent
    // ("2e5") or a scale suffix ("2k", "2n5") still counts as a number, whereas "2e" has no
    // exponent digits and "2ex" runs on into letters.
    const std::pair<const char*, bool> cases[] = {
        {"2x", true},  {"2$", true},  {"2e", true},   {"2e5", false}, {"2n5", false},
        {"25", false}, {"2.5", false}, {"2+x", false}, {"2k", false},  {"2ex", true},
        {"x2", false}, {"2_a", true}};
    for (auto [text, want] : cases) EXPECT_EQ(isStringLeadByNumber(text), want) << text;
    const char* specials[] = {"time", "temp", nullptr};
    EXPECT_TRUE(IsAspecialName("temp", specials));
    EXPECT_FALSE(IsAspecialName("x", specials));
    EXPECT_FALSE(IsAspecialName(nullptr, specials));
    // The second argument is the device letter, and the same current name can be valid for one
    // letter and not for another.
    EXPECT_TRUE(isDeviceCurrent("ib", 'm'));
    EXPECT_FALSE(isDeviceCurrent("ib", 'j'));
    EXPECT_TRUE(isDeviceCurrent("iint2", 't'));
    // On success the pointer moves past the keyword, the blanks and an optional "=". In
    // "laplace(s)" it stops at the parenthesis, and "laplacex" is a longer name and does not
    // match.
    const char* l = "laplace = 1/(1+s)";
    EXPECT_TRUE(LaplaceIsNext(&l));
    EXPECT_STREQ(l, "1/(1+s)");
    l = "laplace(s)";
    EXPECT_TRUE(LaplaceIsNext(&l));
    EXPECT_STREQ(l, "(s)");
    l = "laplacex";
    EXPECT_FALSE(LaplaceIsNext(&l));
}

TEST_F(PtreeTest, SyntaxErrors) {
    // The bytes \xAB and \xBB enclose the token at which parsing stopped, with nothing between
    // them when the text ran out, as in "(v(a)". A hex escape swallows every hex digit after it,
    // so an expected text with such a digit right behind one must be split into two literals. "B1"
    // is the source name "b1" that the fixture passes in.
    const std::pair<const char*, std::string> cases[] = {
        {"", "B1: Empty behavioral expression"},
        {"v(a))", "B1:\n-- Syntax Error --\nv(a)\xAB)\xBB"},
        {"(v(a)", "B1:\n-- Syntax Error --\n(v(a)\xAB\xBB"},
        {"v(a) = 2", "Unexpected equal sign in behavioral expression"},
        {"foo+1", "B1:  -- Syntax Error --\nUnknown symbol: foo"},
        {"v(zz)", "B1: Unknown circuit node: \"zz\" requested in behavioral source"},
        {"bogus(1)", "    -- Syntax Error --\nbogus(): No such function"},
        {"sin(1,2)", "Syntax Error: function sin(): requires exactly one argument"},
        {"min(1)", "Syntax Error: function min(): requires exactly two arguments"},
        {"limit(1,2)", "Syntax Error: function limit(): requires exactly three arguments"},
        {"ddt(1,2)", "Syntax Error: function ddt(): requires exactly one argument"},
        {"idt(1,2,3,4)", "Syntax Error: function idt(): no more than 3 arguments are allowed"},
        {"idtmod(1,2,3,4,5)",
         "Syntax Error: function idtmod(): requires no more than four arguments"},
        {"delay(v(a))", "Syntax Error: function delay(): requires at least two arguments"},
        {"delay(v(a),-1)", "A constant delay must be specified as positive definite."},
        {"delay(v(a),v(b),0)", "Maximum delay must be specified as a positive definite constant."},
        {"table(v(a),1)", "B1: The table function requires at less three arguments"},
        {"table(v(a),1,2,3)",
         "B1: The table function requires the ordinate followed by pairs of table points, i.e., "
         "it requires the total number of arguments to be odd"},
        {"ic(2)", "B1: Bad branch current syntax"},
        {"v(c) ? !v(a) : v(b)", "B1:\n-- Syntax Error --\nv(c) ? !v(a)\xAB :\xBB v(b)"},
        {"v(c) ? v(a)", "Bad <cond> ? <true> : <false> syntax."},
        {"1,2", "B1: Syntax Error in:\n\"1,2\""},
        {"2 < 3", "Less than, \"<\" not supported in Laplace expressions."},
        {"s & 1", "Boolean AND, \"&\" not supported in Laplace expressions."},
    };
    for (const auto& [expr, want] : cases) {
        std::string err;
        // Only these two rows are parsed in Laplace mode; a new Laplace row has to be named here
        // too.
        int laplace = (std::strcmp(expr, "2 < 3") == 0 || std::strcmp(expr, "s & 1") == 0);
        Parse(expr, &err, laplace);
        EXPECT_EQ(err, want) << expr;
    }
    // Laplace mode: a non-constant comparison is left to the evaluation; equality folds.
    EXPECT_EQ(Text("s < 3", 1), "($0<3)");
    EXPECT_EQ(Text("2 == 2", 1), "1");
    // Laplace constants fold in complex arithmetic.
    sINPparseTree* t = Parse("sqrt(-4)", nullptr, 1);
    ASSERT_NE(t, nullptr);
    // The root of -4 is 2i, with the real part in constant and the imaginary part in imag. Its
    // reciprocal below is -0.5i.
    EXPECT_NEAR(t->tree->constant, 0.0, 1e-15);
    EXPECT_NEAR(t->tree->imag, 2.0, 1e-15);
    t = Parse("1/sqrt(-4)", nullptr, 1);
    EXPECT_NEAR(t->tree->imag, -0.5, 1e-15);
    // Both terms are 2i and cancel. The looser tolerance leaves room for rounding in the complex
    // power.
    t = Parse("(-4)**0.5 - sqrt(-4)", nullptr, 1);
    EXPECT_NEAR(t->tree->constant, 0.0, 1e-12);
    EXPECT_NEAR(t->tree->imag, 0.0, 1e-12);
}

TEST_F(PtreeTest, StackDepthIsBounded) {
    // 250 levels must be refused, with the whole text quoted, and 150 must parse. The exact limit
    // lies between them and is not pinned.
    std::string deep(250, '(');
    deep += "1";
    deep += std::string(250, ')');
    std::string err;
    Parse(deep.c_str(), &err);
    EXPECT_EQ(err, "B1: Syntax Error in:\n\"" + deep + "\"");
    std::string ok(150, '(');
    ok += "1" + std::string(150, ')');
    EXPECT_EQ(Text(ok.c_str()), "1");
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

TEST(PtreeBraces, UnknownNamesAreBraced) {
    const char* specials[] = {"time", "temp", nullptr};
    struct Case {
        const char* text;
        int laplace;
        const char* want;  // null: nothing braced
    };
    // The result is rebuilt from tokens, so blanks around operators vanish, as in the "i(r1)*k +
    // ib(q1)" row.
    const Case cases[] = {
        {"a*v(out)+time", 0, "{a}*v(out)+time"},
        {"sin(b)", 0, "sin({b})"},
        {"v(out)*2+temp", 0, nullptr},
        {"i(r1)*k + ib(q1)", 0, "i(r1)*{k}+ib(q1)"},
        {"ic(r1)", 0, "ic({r1})"},  // no collector current for a resistor
        {"gain x", 0, "{gain}  x"},  // ends where two values meet; the rest kept as it is
        {"v(a) laplace = 1/(1+s*tau)", 1, "v(a) laplace = 1/(1+s*{tau})"},
    };
    for (const auto& c : cases) {
        char* out = CurlyBraceUnRecognizedStuff(c.text, specials, c.laplace);
        if (!c.want) {
            EXPECT_EQ(out, nullptr) << c.text;
        } else {
            ASSERT_NE(out, nullptr) << c.text;
            EXPECT_STREQ(out, c.want) << c.text;
        }
        // The caller owns the returned text; free accepts null, so one call serves both outcomes.
        std::free(out);
    }
    EXPECT_EQ(PtFatalOf([&] { std::free(CurlyBraceUnRecognizedStuff("a = b", specials, 0)); }),
              "Unexpected equal sign in behavioral expression");
    // This test does not use the fixture, whose TearDown would otherwise make this call.
    FreeTrash();
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// Malformed input ends in a message (or a tree), never in a crash.
TEST_F(PtreeTest, MalformedInputGivesAMessage) {
    const char* cases[] = {"()",       "(",         ")",          "+",         "1+",
                           "*1",       "?:",        "1?:2",       "sin(",      "v(",
                           "v()",      "sin()",     ",",          "1,,2",      "::",
                           "!",        "-",         "table()",    "i()",       "((((",
                           "v(a,b,c)", "idt()",     "delay(1,,2)", "1 ? 2 : ", "min(,)",
                           "if(1,2)",  "2**",       "{1",         "1}",        "a:b",
                           "v(a)(1)",  "sin(1)(2)", "-(",         "1 ? (2:3)", "&&"};
    for (const char* text : cases) {
        std::string err;
        sINPparseTree* t = Parse(text, &err);
        // Either outcome passes, because some of these texts may parse up to a point and leave a
        // rest, as "2(3)" does. Only a null tree without a message fails.
        EXPECT_TRUE(t != nullptr || !err.empty()) << text;
    }
}

// Random soups of tokens: every text parses or gives a message, and every tree that parses
// can be differentiated, evaluated, shared and braced.
TEST_F(PtreeTest, RandomTokenSoupsNeverCrash) {
    const char* atoms[] = {"v(a)", "v(", "a", "1", "2.5", "(", ")", "+", "-", "*", "/", "**",
                           "^", "?", ":", ",", "!", "<", ">=", "==", "&", "|", "sin", "min",
                           "if", "table", "idt", "ddt", "delay", "i(r1)", "time", " ", "{", "}",
                           "idtmod", "limit", "v(a,b)", "ib(q1)", "pow", "uplim"};
    // The fixed seed yields the same sequence in every run, so a failing soup can be reproduced.
    // Adding or reordering atoms changes the soups.
    std::mt19937 rng(1);
    for (int it = 0; it < 20000; ++it) {
        std::string s;
        int n = 1 + int(rng() % 12);
        for (int k = 0; k < n; ++k) s += atoms[rng() % (sizeof atoms / sizeof *atoms)];
        std::string err;
        sINPparseTree* t = Parse(s.c_str(), &err);
        ASSERT_TRUE(t != nullptr || !err.empty()) << s;
        if (!t || !t->tree) continue;
        IFcomputeDerivs(t, 1);
        // The first eight entries hold the variable values and the other eight receive the
        // derivatives. Atoms that could bring more than eight distinct variables into one soup
        // would need a larger array.
        Real vals[16] = {};
        for (int i = 0; i < t->numVars && i < 8; ++i) vals[i] = 0.3;
        // A fatal message during evaluation is acceptable here, so the returned text is dropped.
        PtFatalOf([&] {
            IFevalWithDerivs(t, vals, vals + 8);
            PTnoiseEval(t->tree, vals);
        });
        // Sharing comes after the evaluation, because shared nodes need their stored values filled
        // in before a tree that uses them can be evaluated.
        CoalescePredication(t);
        std::free(CurlyBraceUnRecognizedStuff(s.c_str(), nullptr, 1));
    }
}

}  // namespace
}  // namespace SPICE_NS
