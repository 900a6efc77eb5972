// The deck expression evaluator: operators, functions, numbers, names, user functions and
// the error messages with their marked position.
#include "params_fixture.h"

#include <cmath>
#include <cstring>

namespace params_test {
namespace {

struct Case {
    const char* text;
    const char* expected;  // "%.15g" of the value, or the whole message
};

class DeckExprTest : public ParamsTest {};

TEST_F(DeckExprTest, OperatorsAndNumbers) {
    const Case cases[] = {
        // Precedence and associativity.
        {"2**3**2", "512"},
        {"-2**2", "4"},
        {"2**-1", "0.5"},
        {"--2", "-2"},
        {"+-+2", "2"},
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"8/2/2", "2"},
        {"10-3-2", "5"},
        {"1+2<4", "1"},
        {"1<2 & 3>2", "1"},
        {"1<2 & 2>3", "0"},
        {"0 | 0.6", "1"},
        {"2^3", "0"},
        {"2^0", "1"},
        {"1==1.0", "1"},
        {"1!=1", "0"},
        {"2>=2", "1"},
        {"2<=1", "0"},
        // Remainder truncates toward zero.
        {"5%3", "2"},
        {"-7%3", "-1"},
        {"7.5%2", "1.5"},
        {"1e30%7", "0"},
        // The extended build's quotient keeps the digits that the double one rounds away.
        {"-1e19%3", Build::kExtended ? "-1" : "0"},
        // Powers.
        {"(-2)**3", "-8"},
        {"0**0", "1"},
        {"2**0.5", Build::kExtended ? "1.4142135623731" : "1.41421356237309"},
        {"4**-2", "0.0625"},
        {"(-2)**-3", "-0.125"},
        {"2**10", "1024"},
        // Division is not checked.
        {"1/0", "inf"},
        {"1/3", "0.333333333333333"},
        // Numbers with suffixes.
        {"10meg", "10000000"},
        {"2.2u", "2.2e-06"},
        {"10kohm", "10000"},
        {"1e3", "1000"},
        {"1.5e-3", "0.0015"},
        {"3k4", "3400"},
        {"3r3", "3.3"},
        {"1.5e3k", "1500000"},  // one token
        {".5", "0.5"},
        {"pi", "3.14159265358979"},
        {"kelvin", "-273.15"},
        {"  1 +\t2 ", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text;
}

TEST_F(DeckExprTest, Functions) {
    const Case cases[] = {
        {"sqrt(-1)", "0"},
        {"sqrt(16)", "4"},
        {"exp(1)", "2.71828182845905"},
        {"ln(exp(2))", "2"},
        {"log(1)", "0"},
        {"log10(1000)", "3"},
        {"sin 0", "0"},
        {"cos(0)", "1"},
        {"asin(2)", "1.5707963267949"},
        {"arcsin(-2)", "-1.5707963267949"},
        {"acos(2)", "0"},
        {"arccos(-2)", "3.14159265358979"},
        {"atan(1)*4", "3.14159265358979"},
        {"asinh(0)", "0"},
        {"acosh(0.5)", "0"},
        {"acosh(1)", "0"},
        {"atanh(0)", "0"},
        {"atanh(1)", "17.6163615864504"},
        {"cbrt(-8)", "-2"},
        {"cbrt(0)", "0"},
        {"abs(-3)", "3"},
        {"fabs(-3)", "3"},
        {"int(-2.7)", "-2"},
        {"int(2.7)", "2"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        // Beyond a 64-bit integer the conversions saturate; NaN is passed on.
        {"int(1e30)", "9.22337203685478e+18"},
        {"int(-1e30)", "-9.22337203685478e+18"},
        {"round(1/0)", "9.22337203685478e+18"},
        {"floor(-1.5)", "-2"},
        {"ceil(-1.5)", "-1"},
        {"sgn(-4)", "-1"},
        {"sgn(0)", "0"},
        {"u(0)", "0"},
        {"u(0.1)", "1"},
        {"buf(0.5)", "0"},
        {"buf(0.6)", "1"},
        {"inv(0.6)", "0"},
        {"inv(0.5)", "1"},
        {"uramp(-1)", "0"},
        {"uramp(2)", "2"},
        {"min(3, -1)", "-1"},
        {"max(3, -1)", "3"},
        {"atan2(1, 0)", "1.5707963267949"},
        {"pow(2, 10)", "1024"},
        {"pow(-2, 3)", "-8"},
        {"pow(-2, 0.5)", "0"},
        {"pow(0, 0)", "1"},
        {"pwr(-2, 2)", "4"},
        {"pwr(-2, 0)", "1"},
        {"pwrs(-2, 2)", "-4"},
        {"pwrs(2, 2)", "4"},
        {"hypot(3, 4)", "5"},
        {"limit(5, 2, 0)", "2"},
        {"limit(-5, 2, 0)", "0"},
        {"limit(1, 0, 2)", "1"},
        {"if(0.6, 1, 2)", "1"},
        {"if(0.5, 1, 2)", "2"},
        {"if(1>0, 10+1, 2)", "11"},
        {"table(1.5, 1,10, 2,20)", "15"},
        {"table(0, 1,10, 2,20)", "10"},
        {"table(3, 1,10, 2,20)", "20"},
        {"tbl(2.5, 1,10, 2,20, 3,40)", "30"},
        {"table(7, 1,10)", "10"},
        {"softstart(2, 5)", "2"},
        {"softstart(0.5, 5)", "1"},
        {"softstart(0.5, 0.25)", "0.25"},
        {"max(min(1,2), 3)*2", "6"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text;
}

TEST_F(DeckExprTest, ErrorsMarkTheToken) {
    const Case cases[] = {
        {"", "Error: no expression present in: \"[]\""},
        {"(-8)**(1/3)", "Error: invalid exponentiation range in: \"[(]-8)**(1/3)\""},
        {"log(e)", "Error: undefined symbol in: \"log([e])\""},
        {"1+2)", "Error: garbage at end of expression in: \"1+2[)]\""},
        {"1 2", "Error: garbage at end of expression in: \"1[ 2]\""},
        {"(1+2", "Error: unbalanced parentheses in: \"(1+2[]\""},
        {"1.2.3", "Error: too many decimal points in: \"[1.2.3]\""},
        {"1e+", "Error: bad scientific notation in: \"[1e+]\""},
        {".", "Error: no digits in number in: \"[.]\""},
        {"1+#", "Error: unknown token in: \"1+[#]\""},
        {"2*A", "Error: unknown token in: \"2*[A]\""},
        {"1+", "Error: unexpected token in: \"1+[]\""},
        {"table(1, 1,10, 2)", "Error: unexpected token in: \"table(1, 1,10, 2)[]\""},
        {"table(1, 5)",
         "Error: bad call of user defined func., not enough arguments in: \"table(1, 5)[]\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text;
    EXPECT_EQ(Eval(nullptr), "Null string expression");

    std::string longName(600, 'a');
    EXPECT_NE(Eval(longName.c_str()).find("token field overrun"), std::string::npos);

    // Long texts are quoted by their first 1024 characters.
    std::string longText = "1+" + std::string(1100, ' ') + "#";
    std::string message = Eval(longText.c_str());
    EXPECT_EQ(message.find("Error: unknown token in: \"1+"), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 4), "...\"");
    EXPECT_EQ(message.size(), strlen("Error: unknown token in: \"") + 1024 + 4);
}

TEST_F(DeckExprTest, NamesAndParameters) {
    sParamTable* t = Table({".param x1.r2=5 pi=3 rv=1k", ".param late={rv*2}"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    EXPECT_EQ(Eval("x1.r2*2", t), "10");  // a dotted name is one name
    EXPECT_EQ(Eval("pi", t), "3");        // the parameter hides the constant
    EXPECT_EQ(Eval("{late/rv}", t), "2"); // outer braces are removed
    EXPECT_EQ(Eval("sin x1.r2 - sin(5)", t), "0");

    // A parameter that is not resolved yet.
    sParamTable entry[2] = {};
    entry[0].name = copy("p");
    entry[0].text = copy("q+1");
    entry[0].nargs = -1;
    entry[1].nargs = -1;
    EXPECT_EQ(Eval("2*p", entry), "Error: yet unevaluated parameter in: \"2*[p]\"");
    free(entry[0].name);
    free(entry[0].text);
}

TEST_F(DeckExprTest, TemperatureConstant) {
    Temperature = 50.0;
    EXPECT_EQ(Eval("temp+1"), "51");
    EXPECT_TRUE(TempuratureUsedInDeckExpression);
    Temperature = 27.0;
    EXPECT_EQ(Eval("temp"), "27");
}

TEST_F(DeckExprTest, UserFunctions) {
    sParamTable* t = Table({".param b=2"}, {".func sq(x) x*x", ".func g(a, b) {a-b}",
                                            ".func two() 2", ".func h(y) sq(y)+g(y,1)"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    const Case cases[] = {
        {"sq(b+1)", "9"},
        {"sq(b)*2", "8"},
        {"g(5, 3)", "2"},
        {"g(g(5,1), 3)", "1"},
        {"two()*3", "6"},
        {"h(3)", "11"},
        {"sq(-3)", "9"},
        {"sq (4)", "16"},
        {"sq 3", "Error: bad call of user defined function in: \"[sq 3]\""},
        {"sq(1,2)", "Error: bad call of user defined func., too many arguments in: \"[sq(1,]2)\""},
        {"sq()", "Error: bad call of user defined func., not enough arguments in: \"[sq()]\""},
        {"g(1)", "Error: bad call of user defined func., not enough arguments in: \"[g(1)]\""},
        {"g(1,2,3)", "Error: bad call of user defined function in: \"[g(1,2,3])\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text, t), c.expected) << c.text;
    EXPECT_EQ(Logged(), "");
}

TEST_F(DeckExprTest, SelfCallingFunctionStopsTheRun) {
    // The faulty first body abandons the expansion of the bodies, so f keeps its small
    // body and every evaluation pass grows the text by two characters only.
    sParamTable* t = Table({}, {".func bad(x) sq(x,1)", ".func sq(x) x*x", ".func f() f()"});
    ASSERT_NE(t, nullptr);
    CDeckExpr e;
    e.SetTable(t, 0);
    EXPECT_STREQ(t[2].text, "f()");
    EXPECT_TRUE(Unwinds([&] { free(e.Evaluate("f()+1")); }));
    EXPECT_STREQ(SpiceErrMessage, "Infinite recursion encountered in \"f()+1\"");
    // Outside a run the message comes back instead.
    char* message = e.Evaluate("f()");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Infinite recursion encountered in \"f()\"");
    free(message);
    // The evaluator is usable afterwards.
    EXPECT_EQ(Eval("sq(3)", t), "9");
}

// A body whose calls of itself multiply with every expansion (here three a pass, directly
// or through another function, or reached from a caller) is left as written, with the
// warning logged at once, and a call of it is refused before any expansion; the other
// functions of the table expand and evaluate as before.
TEST_F(DeckExprTest, MultiplyingSelfCallsAreRefusedBeforeTheyExpand) {
    sParamTable* t = Table({}, {".func g(v) {g(v)+g(v)+g(v)}", ".func a(x) {b(x)*2}",
                                ".func b(x) {a(x)+a(x)}", ".func top(x) {g(x)-1}",
                                ".func sq(x) {x*x}", ".func quad(x) {sq(sq(x))}"});
    ASSERT_NE(t, nullptr);
    std::vector<std::string> written;
    for (int i = 0; i < 4; i++) written.push_back(t[i].text);
    CDeckExpr e;
    e.SetTable(t, 1);
    EXPECT_EQ(Logged(), "WARNING: Infinite recursion detected in user defined .func cards\n\n");
    for (int i = 0; i < 4; i++) EXPECT_EQ(written[size_t(i)], t[i].text) << i;
    for (const char* call : {"g(1)", "1+a(2)", "top(3)*2"}) {
        char* message = e.Evaluate(call);
        ASSERT_NE(message, nullptr) << call;
        EXPECT_EQ(std::string(message), "Infinite recursion encountered in \"" +
                                            std::string(call) + "\"");
        free(message);
        EXPECT_TRUE(Unwinds([&] { free(e.Evaluate(call)); })) << call;
        EXPECT_EQ(std::string(SpiceErrMessage),
                  "Infinite recursion encountered in \"" + std::string(call) + "\"");
    }
    EXPECT_EQ(Eval("quad(2)", t), "16");
    Logged();
    // A name that only looks like a call inside a number (1e3g) is none.
    sParamTable* u = Table({}, {".func g(v) {v*1e3g}", ".func h(v) {g(v)+g(v)}"});
    CDeckExpr f;
    f.SetTable(u, 1);
    EXPECT_EQ(Logged(), "");
    EXPECT_STREQ(u[1].text, "(v*1e3g)+(v*1e3g)");
}

// The deck-expression fuzz target's path: the table from the input's .func lines, its
// parameters resolved, then the expression of the last line.
TEST_F(DeckExprTest, MultiplyingSelfCallOnTheFuzzTargetsPath) {
    sCard* funcs = MakeDeck({".func g(v) {g(v)+g(v)+g(v)}"});
    char* error = nullptr;
    sParamTable* table = BuildParamTable(nullptr, funcs, &error);
    free(error);
    ASSERT_NE(table, nullptr);
    CDeckExpr evaluator;
    evaluator.SetTable(table, 0);
    ResolveParams(table, 0x7fffffff);
    EXPECT_TRUE(Unwinds([&] { free(evaluator.Evaluate("g(1)")); }));
    EXPECT_STREQ(SpiceErrMessage, "Infinite recursion encountered in \"g(1)\"");
    // The body was never expanded.
    EXPECT_STREQ(table[0].text, "g(v)+g(v)+g(v)");
    DestroyParamTable(table);
    DestroyDeck(funcs);
}

TEST_F(DeckExprTest, SelfCallingFunctionBodies) {
    // The expansion of the bodies gives up after ten passes with a warning; evaluating then
    // grows the argument past its limit: an ordinary error, the run goes on.
    sParamTable* t = Table({}, {".func k(x) k(x)+1"});
    ASSERT_NE(t, nullptr);
    CDeckExpr e;
    e.SetTable(t, 1);
    EXPECT_EQ(Logged(), "WARNING: Infinite recursion detected in user defined .func cards\n\n");
    char* message = e.Evaluate("k(1)");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(strstr(message, "Error: infinite recursion in: \"(((("), message);
    EXPECT_EQ(strlen(message), strlen("Error: infinite recursion in: \"") + 1024 + 4);
    free(message);
}

TEST_F(DeckExprTest, FaultyFunctionBodyIsLoggedWhenAsked) {
    sParamTable* t = Table({}, {".func f(x) x+sq(x,1)", ".func sq(x) x*x"});
    ASSERT_NE(t, nullptr);
    CDeckExpr quiet;
    quiet.SetTable(t, 0);
    EXPECT_EQ(Logged(), "");
    CDeckExpr loud;
    loud.SetTable(t, 1);
    EXPECT_EQ(Logged(),
              "WARNING: bad call of user defined func., too many arguments in: "
              "\"x+[sq(x,]1)\"\n");
}

TEST_F(DeckExprTest, RandomFunctions) {
    srand(12345);
    for (int i = 0; i < 200; i++) {
        std::string flat = Eval("flat(2)");
        double v = atof(flat.c_str());
        EXPECT_GE(v, -2.0);
        EXPECT_LE(v, 2.0);
        double mc = atof(Eval("mc(10, 0.1)").c_str());
        EXPECT_GE(mc, 9.0);
        EXPECT_LE(mc, 11.0);
        double r = atof(Eval("rand(7)").c_str());
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    EXPECT_EQ(Eval("rand(0)"), "0.5");
    EXPECT_EQ(Eval("rand(3.7)"), Eval("rand(3)"));
    EXPECT_EQ(Eval("random(4.1)"), Eval("rand(4)"));

    // The polar method hands out its second number on the next call without drawing.
    GotGauss = false;
    srand(7);
    Real first = gasdev();
    EXPECT_TRUE(GotGauss);
    int drawn = rand();
    srand(7);
    GotGauss = false;
    EXPECT_EQ(gasdev(), first);
    Real second = gasdev();
    EXPECT_FALSE(GotGauss);
    EXPECT_EQ(rand(), drawn);  // the second call drew nothing
    EXPECT_NE(second, first);
    double sum = 0, squares = 0;
    for (int i = 0; i < 20000; i++) {
        double g = atof(Eval("gauss(2)").c_str());
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR(sum / 20000, 0.0, 0.06);
    EXPECT_NEAR(std::sqrt(squares / 20000), 2.0, 0.06);
}

TEST(DeckExprScanners, Delimiters) {
    using namespace SPICE_NS;
    EXPECT_TRUE(IsAllAlphaNumberic("a1_$"));
    EXPECT_FALSE(IsAllAlphaNumberic("1a"));
    EXPECT_FALSE(IsAllAlphaNumberic("v(in)"));
    EXPECT_TRUE(EndsInDelimiter(""));
    EXPECT_TRUE(EndsInDelimiter("2*"));
    EXPECT_FALSE(EndsInDelimiter("2"));
    EXPECT_TRUE(Delimited('\0'));
    EXPECT_TRUE(Delimited('~'));
    EXPECT_FALSE(Delimited('.'));
}

}  // namespace
}  // namespace params_test
