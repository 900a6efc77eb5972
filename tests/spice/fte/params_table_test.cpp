// Parameter tables: reading .param and .func cards, resolution, substitution into cards,
// bare names as values, the brace scanners and the stepped-parameter deck fix.
#include "params_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "spice/spice/spicemain.h"

namespace params_test {
namespace {

class ParamTableTest : public ParamsTest {};

TEST_F(ParamTableTest, ReadsAssignmentsAndFunctions) {
    sParamTable* t = Table({".param a=1 b={a*2}, c = 3", ".param d {x+{y}}"},
                           {".func f(x, y) {x*y+1}", ".func two() 2"});
    ASSERT_NE(t, nullptr);
    const char* names[] = {"a", "b", "c", "d", "f", "two"};
    const char* texts[] = {"1", "a*2", "3", "x+(y)", "x*y+1", "2"};
    for (int i = 0; i < 6; i++) {
        EXPECT_STREQ(t[i].name, names[i]);
        EXPECT_STREQ(t[i].text, texts[i]);
        EXPECT_EQ(t[i].value, 0.0);
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[i].nargs, -1);
    EXPECT_EQ(t[4].nargs, 2);
    ASSERT_NE(t[4].args, nullptr);
    EXPECT_STREQ(t[4].args[0], "x");
    EXPECT_STREQ(t[4].args[1], "y");
    EXPECT_EQ(t[4].args[2], nullptr);
    EXPECT_EQ(t[4].args[1], t[4].args[0] + 2);  // one block
    EXPECT_EQ(t[5].nargs, 0);
    EXPECT_EQ(t[5].args, nullptr);
    EXPECT_EQ(t[6].name, nullptr);
    EXPECT_EQ(t[6].nargs, -1);

    EXPECT_EQ(BuildParamTable(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ParamTableTest, LongFunctionNamesAndArgumentListsAreReadWhole) {
    // Far beyond any working buffer a definition might be read into.
    const std::string name(6000, 'f');
    std::string args, body;
    for (int i = 0; i < 2000; i++) {
        args += (i ? ", a" : "a") + std::to_string(i);
        body += (i ? "+a" : "a") + std::to_string(i);
    }
    sParamTable* t = Table({}, {".func " + name + "(" + args + ") " + body});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].name, name);
    EXPECT_EQ(t[0].nargs, 2000);
    EXPECT_STREQ(t[0].args[1999], "a1999");
    EXPECT_EQ(t[0].text, body);
}

TEST_F(ParamTableTest, ReadingErrors) {
    struct Case {
        std::vector<std::string> params, funcs;
        const char* message;
        const char* fatal = nullptr;  // the unwinding text when it differs
    } cases[] = {
        {{".param x=1", ".param x=2"}, {}, "Duplicate definitions for x"},
        {{".param x=1"}, {".func x(a) a"}, "Duplicate definitions for x"},
        {{".param a="}, {}, "Missing expression in \"a=\""},
        {{".param a=1 b="}, {}, "Missing expression in \"b=\""},
        {{".param a={}"}, {}, ".param line parsing problem in \"a={}\""},
        {{".param a={1+2"}, {}, "Missing expression in \"a={1+2\"",
         "Missing closing '}' in \"{1+2\""},
        {{}, {".func f(x y"},
         ".func syntax error: missing closing parenthesis after argument list: f(x y"},
        {{}, {".func f(x)"}, ".func line parsing problem in \"f(x)\""},
        // A body whose brace is left open, refused as the deck's reader refuses the card: the
        // fuzzed self-call below grew threefold with every flattening pass, for seconds.
        {{}, {".func g(v) {g(x)func g(x) {g(x)}"},
         "Missing closing '}' in \"{g(x)func g(x) {g(x)}\""},
        {{}, {".func f(x) {x} + {x*2"}, "Missing closing '}' in \"{x*2\""},
    };
    for (const Case& c : cases) {
        sCard* p = MakeDeck(c.params);
        sCard* f = MakeDeck(c.funcs);
        char* error = nullptr;
        EXPECT_EQ(BuildParamTable(p, f, &error), nullptr);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error, c.message);
        free(error);
        // Without an out-pointer the same text stops the run.
        SpiceErrMessage[0] = '\0';
        EXPECT_TRUE(Unwinds([&] { BuildParamTable(p, f, nullptr); })) << c.message;
        EXPECT_STREQ(SpiceErrMessage, c.fatal ? c.fatal : c.message);
        DestroyDeck(p);
        DestroyDeck(f);
    }
    FreeTrash();

    // The instance card being expanded is quoted.
    CurrentLine = copy("x1 a b sub");
    sParamTable entry = {};
    char* error = nullptr;
    EXPECT_EQ(ParseParameter("=3", &entry, &error), nullptr);
    EXPECT_STREQ(error, ".param line parsing problem in \"=3\"\nLine: \"x1 a b sub\"");
    free(error);
    free(CurrentLine);
    CurrentLine = nullptr;
}

TEST_F(ParamTableTest, ResolvesInAnyOrder) {
    sParamTable* t = Table({".param a=b", ".param b=c c=1", ".param d={sq(a+1)}"},
                           {".func sq(x) x*x"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[i].text, nullptr) << t[i].name;
    EXPECT_EQ(t[0].value, 1.0);
    EXPECT_EQ(t[1].value, 1.0);
    EXPECT_EQ(t[2].value, 1.0);
    EXPECT_EQ(t[3].value, 4.0);
    EXPECT_EQ(Logged(), "");
}

// Long chains in either order, through the name index of a long table: every link
// resolves, and a cycle leaves itself and what waits on it unresolved, reported in table
// order.
class ParamChainTest : public ParamTableTest, public testing::WithParamInterface<bool> {};

TEST_P(ParamChainTest, ResolvesAndReportsWhatWaitsOnACycle) {
    const bool rising = GetParam();
    std::vector<std::string> cards;
    const int n = 200;
    for (int k = 0; k <= n; k++) {
        const int i = rising ? k : n - k;
        cards.push_back(i == 0 ? ".param q0=0"
                               : ".param q" + std::to_string(i) + "={q" + std::to_string(i - 1) +
                                     "+1}");
    }
    cards.push_back(".param x=y+q7 y={x} z={sq(x)}");
    sParamTable* t = Table(cards, {".func sq(v) v*v"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    for (int k = 0; k <= n; k++) {
        EXPECT_EQ(t[k].text, nullptr) << t[k].name;
        EXPECT_EQ(t[k].value, rising ? k : n - k) << t[k].name;
    }
    EXPECT_EQ(Logged(),
              "WARNING: Can't resolve .param x=y+q7\n"
              "WARNING: Can't resolve .param y=x\n"
              "WARNING: Can't resolve .param z=sq(x)\n");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ParamChainTest, testing::Bool());

// Random tables of entries that read each other, names that nothing defines, functions, user
// functions, cycles, texts that do not parse and texts with a character that does not scan:
// resolution leaves what evaluating every entry again until nothing changes leaves, with the
// same values, whether an entry is evaluated or seen to fail or wait by the names it reads.
TEST_F(ParamTableTest, RandomTablesResolveAsPassesUntilNothingChanges) {
    const unsigned seed = 20270102;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const int n = 24;
    for (int round = 0; round < 300; round++) {
        std::string card = ".param";
        for (int i = 0; i < n; i++) {
            std::string text;
            const int terms = 1 + pick(3);
            for (int k = 0; k < terms; k++) {
                // Now and then two operands in a row: the evaluation fails there, before the
                // names after them.
                if (k) text += pick(8) == 0 ? " " : pick(2) ? "+" : "*";
                // Now and then a character that no token begins with.
                if (pick(40) == 0) text += "@";
                switch (pick(round % 2 ? 6 : 5)) {
                case 0: text += std::to_string(pick(9)); break;
                case 1: text += "u" + std::to_string(pick(3)); break;  // nothing defines these
                case 2: text += "max(p" + std::to_string(pick(n)) + ",1)"; break;
                case 5: text += "f(p" + std::to_string(pick(n)) + ")"; break;
                default: text += "p" + std::to_string(pick(n)); break;
                }
            }
            card += " p" + std::to_string(i) + "={" + text + "}";
        }
        sParamTable* t = Table({card}, {".func f(x) {x+1}"});
        sParamTable* reference = Table({card}, {".func f(x) {x+1}"});
        ASSERT_NE(t, nullptr);
        ResolveParams(t, -1);
        CDeckExpr evaluator;
        evaluator.SetTable(reference, 0);
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 0; i < n; i++) {
                if (!reference[i].text) continue;
                char* message = evaluator.Evaluate(reference[i].text);
                if (message) {
                    free(message);
                    continue;
                }
                reference[i].value = evaluator.result;
                free(reference[i].text);
                reference[i].text = nullptr;
                changed = true;
            }
        }
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) +
                         ": " + card + " entry " + std::to_string(i));
            ASSERT_EQ(t[i].text == nullptr, reference[i].text == nullptr);
            if (!t[i].text) EXPECT_EQ(double(t[i].value), double(reference[i].value));
        }
        Logged();
    }
}

// A text with a character that does not scan fails wherever it is evaluated: a table holding
// one resolves alike in every scope, as it does without it, and one that draws a random
// number does not.
TEST_F(ParamTableTest, AnUnscannedTextResolvesAlikeAndARandomOneDoesNot) {
    sParamTable* plain = Table({".param a=1 b={a+1}"}, {});
    sParamTable* unscanned = Table({".param a=1 b={@a+1} c={b+1}"}, {});
    sParamTable* random = Table({".param a=1 b={a+rand()}"}, {});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(unscanned, nullptr);
    ASSERT_NE(random, nullptr);
    EXPECT_TRUE(ParamsResolveAlike(plain));
    EXPECT_TRUE(ParamsResolveAlike(unscanned));
    EXPECT_FALSE(ParamsResolveAlike(random));
    ResolveParams(unscanned, -1);
    EXPECT_EQ(unscanned[0].text, nullptr);
    EXPECT_EQ(unscanned[0].value, 1.0);
    EXPECT_NE(unscanned[1].text, nullptr);
    EXPECT_NE(unscanned[2].text, nullptr);
    Logged();
}

TEST_F(ParamTableTest, LimitKeepsSharedTexts) {
    sParamTable* t = Table({".param a=1 b=2"});
    ASSERT_NE(t, nullptr);
    char* shared = t[1].text;
    ResolveParams(t, 1);  // entry 1 and up belong to another table
    EXPECT_EQ(t[1].text, nullptr);
    EXPECT_STREQ(shared, "2");  // not freed
    free(shared);
}

TEST_F(ParamTableTest, CycleAndUnknownNameAreReported) {
    sParamTable* t = Table({".param a=b b=a", ".param c=nowhere+1 d=2"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    EXPECT_EQ(Logged(),
              "WARNING: Can't resolve .param a=b\n"
              "WARNING: Can't resolve .param b=a\n"
              "WARNING: Can't resolve .param c=nowhere+1\n");
    EXPECT_EQ(t[3].text, nullptr);
    EXPECT_EQ(t[3].value, 2.0);

    // Substituting {a} later fails, and the braces become parentheses.
    sCard* deck = MakeDeck({"r1 1 0 {a}"});
    SubstituteParams(deck, t);
    EXPECT_EQ(DeckLines(deck)[0], "r1 1 0 (a)");
    EXPECT_EQ(Logged(),
              "Questionable use of curly braces in \"r1 1 0 {a}\"\n"
              "    Error: yet unevaluated parameter in: \"[a]\"\n");
    DestroyDeck(deck);
}

LRESULT StopReceiver(int code, WPARAM, LPARAM) { return code == kMsgMissingModel ? 2 : 0; }

TEST_F(ParamTableTest, UserMayStopAtAnUnresolvedParameter) {
    sParamTable* t = Table({".param a=b"});
    ASSERT_NE(t, nullptr);
    int dummyWindow = 0;
    TheChartWindow = &dummyWindow;
    SetMessageReceiver(StopReceiver);
    strcpy(SpiceErrMessage, "old");
    EXPECT_TRUE(Unwinds([&] { ResolveParams(t, -1); }));
    EXPECT_STREQ(SpiceErrMessage, "");
    EXPECT_EQ(Logged(), "WARNING: Can't resolve .param a=b\n");
}

int Questions = 0;
LRESULT GoOnReceiver(int code, WPARAM, LPARAM) {
    if (code == kMsgMissingModel) Questions++;
    return 1;
}

// Each instance of a subcircuit resolves the run's entries again: a warning of the same text
// is logged and asked once in the run and then counted; a long value is cut as an echo is.
TEST_F(ParamTableTest, TheSameUnresolvedParameterIsWarnedOfOnceInARun) {
    const std::string deep = std::string(3000, '(') + "q" + std::string(3000, ')');
    sParamTable* t = Table({".param a=b", ".param d=" + deep});
    ASSERT_NE(t, nullptr);
    int dummyWindow = 0;
    TheChartWindow = &dummyWindow;
    SetMessageReceiver(GoOnReceiver);
    Questions = 0;
    ResetRepeatedWarnings();
    for (int instance = 0; instance < 50; instance++) {
        sParamTable* copy = Table({".param a=b", ".param d=" + deep});
        ResolveParams(copy, -1);
    }
    ResolveParams(t, -1);
    EXPECT_EQ(Questions, 2);
    EXPECT_EQ(Logged(), "WARNING: Can't resolve .param a=b\nWARNING: Can't resolve .param d=" +
                            deep.substr(0, 1000) + "...\n");
    EndRepeatedWarnings();
    EXPECT_EQ(Logged(), "WARNING: Can't resolve .param a=b: repeated 50 more times (not "
                        "logged).\nWARNING: Can't resolve .param d=" +
                            deep.substr(0, 1000) + "...: repeated 50 more times (not logged).\n");
}

TEST_F(ParamTableTest, CancelStopsResolutionQuietly) {
    sParamTable* t = Table({".param a=1 b=c"});
    ASSERT_NE(t, nullptr);
    CancelSpiceRun = 1;
    ResolveParams(t, -1);
    CancelSpiceRun = 0;
    EXPECT_STREQ(t[0].text, "1");
    EXPECT_EQ(Logged(), "");
}

TEST_F(ParamTableTest, SubstitutesBraceExpressions) {
    sParamTable* t = Table({".param rv=1k big=1e300"}, {".func sq(x) x*x"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    sCard* deck = MakeDeck({
        "title {rv}",
        "r1 a b {2*rv}",
        "r2 a b {rv} ; {rv}",
        "c1 a b {1/3}",
        "r3 a b {sq(3)} tc={rv/1k}",
        "* r4 a b {rv}",
        ".func {rv}",
        ".subckt s 1 2 w={rv}",
        "r5 1 2 {rv}",
        ".ends",
        "r6 a b {big*big}",
        "c2 a b {c0}",
        "c3 a b {2*{rv}}",
    });
    StatusBarString = PausedStatusBar;
    SubstituteParams(deck->nextcard, t);
    std::vector<std::string> expected = {
        "title {rv}",
        "r1 a b  2000 ",
        "r2 a b  1000  ; {rv}",
        "c1 a b  0.333333333333333 ",
        "r3 a b  9  tc= 1 ",
        "* r4 a b {rv}",
        ".func {rv}",
        ".subckt s 1 2 w={rv}",
        "r5 1 2 {rv}",
        ".ends",
        "r6 a b  1e+308 ",
        "c2 a b (c0)",
        "c3 a b  2000 ",
    };
    EXPECT_EQ(DeckLines(deck), expected);
    EXPECT_EQ(Logged(),
              "Singular deck expression: \"big*big\"=inf\n"
              "Questionable use of curly braces in \"c2 a b {c0}\"\n"
              "    Error: undefined symbol in: \"[c0]\"\n");
    EXPECT_STREQ(substitutingStatusBar(), "Substituting parameters(line 12)");
    EXPECT_EQ(StatusBarString, &PausedStatusBar);  // put back
    StatusBarString = nullptr;
    DestroyDeck(deck);
}

TEST_F(ParamTableTest, SubstitutionEdgeCases) {
    sCard* deck = MakeDeck({"r1 a b {1e309}", "r2 a b {-1e309}", "r3 a b {(2)*c0}"});
    SubstituteParams(deck, nullptr);
    EXPECT_EQ(DeckLines(deck),
              (std::vector<std::string>{"r1 a b  1e+308 ", "r2 a b  -1e+308 ", "r3 a b ((2)*c0)"}));
    std::string log = Logged();
    EXPECT_NE(log.find("Singular deck expression: \"1e309\"=inf\n"), std::string::npos);
    // The outer pair failed; the inner (2) got its own try and was left as parentheses
    // because it is no brace pair.
    EXPECT_NE(log.find("Questionable use of curly braces in \"r3 a b {(2)*c0}\""),
              std::string::npos);
    DestroyDeck(deck);

    // An operand that cannot start is fatal.
    deck = MakeDeck({"r1 a b {2*}"});
    EXPECT_TRUE(Unwinds([&] { SubstituteParams(deck, nullptr); }));
    EXPECT_STREQ(SpiceErrMessage,
                 "Incorrect use of curly braces in \"r1 a b {2*}\"\n"
                 "    Error: unexpected token in: \"2*[]\"\n");
    DestroyDeck(deck);

    // An undefined result gets no number: the run stops and names the expression, also when
    // it comes through a parameter.
    const struct {
        const char* card;
        const char* message;
    } undefined[] = {
        {"r1 a b {0/0}", "Singular deck expression: \"0/0\"=nan\nLine: \"r1 a b {0/0}\""},
        {"r1 a b 1 tc={1/0-1/0}",
         "Singular deck expression: \"1/0-1/0\"=nan\nLine: \"r1 a b 1 tc={1/0-1/0}\""},
        {"c1 a b {sqrt(2)*(0/0)}",
         "Singular deck expression: \"sqrt(2)*(0/0)\"=nan\nLine: \"c1 a b {sqrt(2)*(0/0)}\""},
    };
    for (const auto& c : undefined) {
        deck = MakeDeck({c.card});
        EXPECT_TRUE(Unwinds([&] { SubstituteParams(deck, nullptr); })) << c.card;
        EXPECT_STREQ(SpiceErrMessage, c.message);
        EXPECT_STREQ(deck->line, c.card);  // the card is left as it was
        DestroyDeck(deck);
    }

    {
        sParamTable* t = Table({".param z={0/0}"});
        ResolveParams(t, -1);
        deck = MakeDeck({"r1 a b {2*z}"});
        EXPECT_TRUE(Unwinds([&] { SubstituteParams(deck, t); }));
        EXPECT_STREQ(SpiceErrMessage,
                     "Singular deck expression: \"2*z\"=nan\nLine: \"r1 a b {2*z}\"");
        DestroyDeck(deck);
    }

    // A missing partner is fatal too.
    deck = MakeDeck({"r1 a b {2"});
    EXPECT_TRUE(Unwinds([&] { SubstituteParams(deck, nullptr); }));
    EXPECT_STREQ(SpiceErrMessage, "Missing closing '}' in \"{2\"");
    DestroyDeck(deck);

    // Soft start and temperature reach the evaluator.
    Temperature = 100.0;
    deck = MakeDeck({".softstart 0.25", "v1 a 0 {softstart(0.1, 1)} {temp}"});
    SubstituteParams(deck, nullptr);
    EXPECT_EQ(DeckLines(deck)[1], "v1 a 0  0.25   100 ");
    EXPECT_EQ(SoftStartFactor, 0.25);
    DestroyDeck(deck);
}

// A random expression: numbers, names defined or not, operators, calls, and brace pairs and
// parentheses nested around them; sometimes two operands in a row.
std::string RandomExpression(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char* const leaves[] = {"1", "2.5", "a", "b", "pi", "x", "y", "3k"};
    if (depth <= 0 || pick(5) == 0) return leaves[pick(8)];
    switch (pick(6)) {
    case 0:
    case 1: return "{" + RandomExpression(rng, depth - 1) + "}";
    case 2: return "(" + RandomExpression(rng, depth - 1) + ")";
    case 3: {
        static const char* const ops[] = {"+", "-", "*", "/", "^"};
        return RandomExpression(rng, depth - 1) + ops[pick(5)] + RandomExpression(rng, depth - 1);
    }
    case 4:
        return pick(2) ? "sin(" + RandomExpression(rng, depth - 1) + ")"
                       : "max(" + RandomExpression(rng, depth - 1) + "," +
                             RandomExpression(rng, depth - 1) + ")";
    default: return RandomExpression(rng, depth - 1) + " " + RandomExpression(rng, depth - 1);
    }
}

// The card as substitution makes it when every brace pair gets its own try: a pair that
// fails becomes parentheses and the pairs inside it are tried in turn; one that succeeds is
// replaced by its value, held to the number range. A pair whose operand cannot start, or
// whose value is undefined, stops the run: "fatal".
std::string EveryPairTried(std::string line, sParamTable* table) {
    CDeckExpr evaluator;
    evaluator.SetTable(table, 0);
    std::string out;
    size_t from = 0;
    for (size_t p = 0; p < line.size(); p++) {
        if (line[p] != '{') continue;
        size_t close = p;
        for (int depth = 0; close < line.size(); close++) {
            if (line[close] == '{') depth++;
            if (line[close] == '}' && --depth == 0) break;
        }
        char* message = evaluator.Evaluate(line.substr(p + 1, close - p - 1).c_str());
        if (message) {
            const bool fatal = strstr(message, "unexpected token") != nullptr;
            free(message);
            if (fatal) return "fatal";
            line[p] = '(';
            line[close] = ')';
            continue;
        }
        const double v = double(evaluator.result);
        if (std::isnan(v)) return "fatal";
        char value[64];
        snprintf(value, sizeof value, " %.15g ", std::max(-1e308, std::min(1e308, v)));
        out += line.substr(from, p - from) + value;
        from = close + 1;
        p = close;
    }
    return out + line.substr(from);
}

// Past its first failures a card counts a pair around a name that an enclosing pair found
// undefined as failed without its evaluation (thousands of such pairs nested once took a
// descent and an unwinding each, 75 s under the sanitizers): the card comes out as when every
// pair is tried, whatever the expressions around and inside the name.
TEST_F(ParamTableTest, PairsAroundAnUndefinedNameComeOutAsWhenEachIsTried) {
    sParamTable* t = Table({".param a=1 b=2"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    const unsigned seed = 20270101;
    std::mt19937 rng(seed);
    int skipped = 0;
    for (int i = 0; i < 400; i++) {
        std::string card = "r1 1 0";
        for (int k = 0; k < 4; k++) card += " {" + RandomExpression(rng, 9) + "}";
        const std::string expected = EveryPairTried(card, t);
        sCard* deck = MakeDeck({card});
        const bool unwound = Unwinds([&] { SubstituteParams(deck, t); });
        EXPECT_EQ(unwound ? "fatal" : deck->line, expected)
            << "seed " << seed << " case " << i << ": " << card;
        DestroyDeck(deck);
        skipped += !unwound && Logged().find("(further failures") != std::string::npos;
    }
    EXPECT_GT(skipped, 40);  // cards with more failures than are logged
}

TEST_F(ParamTableTest, ExpandsUserFunctionsInBehavioralSources) {
    sParamTable* t = Table({".param k=2"}, {".func sq(x) x*x"});
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    sCard* deck = MakeDeck({"b1 out 0 v=sq(v(in))+1", "b2 out 0 v=v(in)*k", "b3 out 0 i=sq(k)"});
    SubstituteParams(deck, t);
    std::vector<std::string> lines = DeckLines(deck);
    EXPECT_EQ(lines[0], "b1 out 0 v=((v(in))*(v(in)))+1");
    EXPECT_EQ(lines[1], "b2 out 0 v=v(in)*k");  // nothing to expand: untouched
    DestroyDeck(deck);
}

TEST_F(ParamTableTest, BehavioralExpansion) {
    sParamTable* t = Table({".param p=1"}, {".func sq(x) x*x", ".func g(a,b) a-b",
                                            ".func bad(x) !x"});
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* text;
        const char* expected;  // null: no expansion
    } cases[] = {
        {"sq{a}", "(a*a)"},
        {"sq(a}", "(a*a)"},
        {"sq (a)", "(a*a)"},
        {"sq", nullptr},
        {"v(a)*unknown", nullptr},
        {"2*sq(v(x))", "2*((v(x))*(v(x)))"},
        {"g(sq(a), b) + time", "(((a*a))-b)+time"},
        {"sq(a) ? b : c", "(a*a)? b: c"},
        {"a b sq(c)", "a b((c)*(c))"},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        BehavioralExpr expander;
        char* out = expander.SubstituteUserFuncs(c.text, t);
        if (c.expected) {
            EXPECT_STREQ(out, c.expected) << c.text;
        } else {
            EXPECT_EQ(out, nullptr) << (c.text ? c.text : "null");
        }
        free(out);
        EXPECT_EQ(Logged(), "") << c.text;
    }

    const struct {
        const char* text;
        const char* log;
    } errors[] = {
        {"a?b:sq(c)", "Error: unknown token in: \"a[?]b:sq(c)\"\n"},
        {"sq(1,2)", "Error: bad call of user defined func., too many arguments in: \"[sq(1,]2)\"\n"},
        {"bad(1)", "Error: unknown token in: \"[bad(1)]\"\n"},
    };
    for (const auto& e : errors) {
        BehavioralExpr expander;
        EXPECT_EQ(expander.SubstituteUserFuncs(e.text, t), nullptr) << e.text;
        EXPECT_EQ(Logged(), e.log) << e.text;
    }
}

TEST_F(ParamTableTest, BehavioralSelfCallStopsTheRun) {
    // As in the evaluator: the faulty first body leaves f unexpanded, so each pass grows
    // the text by two characters until the pass limit.
    sParamTable* t = Table({}, {".func bad(x) sq(x,1)", ".func sq(x) x*x", ".func f() f()"});
    ASSERT_NE(t, nullptr);
    BehavioralExpr expander;
    EXPECT_TRUE(Unwinds([&] { expander.SubstituteUserFuncs("f()*v(a)", t); }));
    EXPECT_STREQ(SpiceErrMessage, "Infinite recursion encountered in \"f()*v(a)\"");

    // A growing body runs into the argument limit: logged quietly, the card stays.
    sCard* deck = MakeDeck({".func k(x) k(x)+1"});
    sParamTable* grows = BuildParamTable(nullptr, deck, nullptr);
    DestroyDeck(deck);
    BehavioralExpr second;
    EXPECT_EQ(second.SubstituteUserFuncs("k(v(a))", grows), nullptr);
    std::string log = Logged();
    EXPECT_EQ(log.find("WARNING: Infinite recursion detected in user defined .func cards\n\n"
                       "Error: infinite recursion in: "), 0u) << log.substr(0, 200);
    DestroyParamTable(grows);
}

// The behavioral expander refuses a call of a multiplying self-call before expanding it.
TEST_F(ParamTableTest, BehavioralMultiplyingSelfCallIsRefusedAtOnce) {
    sParamTable* t = Table({}, {".func g(v) {g(v)+g(v)+g(v)}"});
    ASSERT_NE(t, nullptr);
    BehavioralExpr expander;
    EXPECT_TRUE(Unwinds([&] { expander.SubstituteUserFuncs("g(v(a))*2", t); }));
    EXPECT_STREQ(SpiceErrMessage, "Infinite recursion encountered in \"g(v(a))*2\"");
    EXPECT_STREQ(t[0].text, "g(v)+g(v)+g(v)");
}

TEST(ParamScanners, BareNamesAsValues) {
    using namespace SPICE_NS;
    struct Case {
        const char* text;
        const char* expected;  // null: nothing braced
    } cases[] = {
        {".model d1 d is=isat n=1", ".model d1 d is={isat} n=1"},
        {"x1 a b sub w=wid", "x1 a b sub w={wid}"},
        {"x1 a b sub w={wid} l=len", "x1 a b sub w={wid} l={len}"},
        {"x1 a b sub w=x1.w_0", "x1 a b sub w={x1.w_0}"},
        {"r1 a b r= \tval", "r1 a b r= \t{val}"},
        {"b1 a b v=if(x==1,1,0)", nullptr},
        {"e1 a b x==y", nullptr},
        {"q1 c b e type=npn", nullptr},
        {".model m nmos version=abc", nullptr},
        {"r1 a b r=val (x)", nullptr},
        {"r1 a b r=val+1", nullptr},
        {"r1 a b r=Val", nullptr},
        {"r1 a b r=val\t", nullptr},
        {"r1 a b r=1k", nullptr},
        {"r1 a b r=", nullptr},
        {"r1 a b 1k", nullptr},
        {"x1 a b sub averyveryverylongkey=wid", "x1 a b sub averyveryverylongkey={wid}"},
    };
    for (const Case& c : cases) {
        char* out = CurlyBraceOneSimpleton(c.text);
        if (c.expected) {
            ASSERT_NE(out, nullptr) << c.text;
            EXPECT_STREQ(out, c.expected) << c.text;
        } else {
            EXPECT_EQ(out, nullptr) << c.text << " -> " << (out ? out : "");
        }
        free(out);
    }
}

TEST(ParamScanners, BracesAndAssignments) {
    using namespace SPICE_NS;
    const char* text = "a={b*(c+1)} d";
    EXPECT_EQ(ClosingBrace(text + 2), text + 10);
    const char* par = "(a(b)c)x";
    EXPECT_EQ(ClosingBrace(par), par + 6);
    const char* angle = "<a<b>>";
    EXPECT_EQ(ClosingBrace(angle), angle + 5);
    // Outside a run the error paths return null.
    EXPECT_EQ(ClosingBrace("{abc"), nullptr);

    const char* s = "x==1 y<=2 z=3";
    EXPECT_EQ(NextAssignment(s), s + 11);
    const char* eq = "=1";
    EXPECT_EQ(NextAssignment(eq), eq);
    EXPECT_EQ(NextAssignment("a<b"), nullptr);

    const char* v = "1 2 , b=3";
    EXPECT_EQ(ExpressionEnd(v), v + 2);
    const char* w = "{x} c=1";
    EXPECT_EQ(ExpressionEnd(w), w + 2);
    EXPECT_EQ(ExpressionEnd(" , "), nullptr);
    const char* z = "7 ,  ";
    EXPECT_EQ(ExpressionEnd(z), z);

    struct Edit {
        const char* in;
        const char* out;
    };
    for (Edit e : {Edit{"{a*{b}}", "a*(b)"}, Edit{"{a}+{b}", "(a)+(b)"}, Edit{"a", "a"},
                   Edit{"{}", ""}, Edit{"{a", "(a"}}) {
        char* t = copy(e.in);
        ConvertCurlies(t);
        EXPECT_STREQ(t, e.out) << e.in;
        free(t);
    }
    for (Edit e : {Edit{"r1 a b { 2 * x } c { y\t}", "r1 a b {2*x} c {y}"},
                   Edit{"no braces", "no braces"}, Edit{"{ {a} }", "{{a}}"}}) {
        char* t = copy(e.in);
        RemoveWhiteSpaceInsideCurlies(t);
        EXPECT_STREQ(t, e.out) << e.in;
        free(t);
    }
    const char* c = "x{a{b}}c}";
    EXPECT_EQ(ClosingCurlyBrace(c), c + 6);
    EXPECT_EQ(ClosingCurlyBrace("}{a}"), nullptr);
    EXPECT_EQ(ClosingCurlyBrace("{a"), nullptr);
    const char* o = "ab{c";
    EXPECT_EQ(openCurlyBrace(o), o + 2);
    EXPECT_EQ(openCurlyBrace("a;{b"), nullptr);
    EXPECT_EQ(CountCurlies("{a}{b{c}}"), 3);
    EXPECT_EQ(CountCurlies(nullptr), 0);
}

TEST_F(ParamTableTest, FixParamDeckMakesTheSteppedValueWin) {
    sCard* deck = MakeDeck({".param r=1k c=2", ".param x=1 R=5 r=6", ".param q=3",
                            ".param r={2*q}"});
    FixParamDeck(&deck, "r", 4.7);
    char* head = ParamLine("r", 4.7);
    EXPECT_STREQ(head, ".param r=4.700000000000000177636");
    std::vector<std::string> expected = {head, ".param  c=2", ".param x=1  r=6", ".param q=3",
                                         ".param  "};
    free(head);
    EXPECT_EQ(DeckLines(deck), expected);

    DestroyDeck(deck);

    // The stepped value wins in the table built from the fixed deck.
    deck = MakeDeck({".param c={2*r}", ".param r=1k"});
    FixParamDeck(&deck, "r", 4.7);
    sParamTable* t = BuildParamTable(deck, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    ResolveParams(t, -1);
    EXPECT_EQ(FindParamEntry(t, "r")->value, 4.7);
    EXPECT_EQ(FindParamEntry(t, "c")->value, 9.4);
    DestroyParamTable(t);
    DestroyDeck(deck);

    sCard* empty = nullptr;
    FixParamDeck(&empty, "w", -1e-6);
    ASSERT_NE(empty, nullptr);
    head = ParamLine("w", -1e-6);
    EXPECT_EQ(DeckLines(empty), (std::vector<std::string>{head}));
    free(head);
    DestroyDeck(empty);
}

}  // namespace
}  // namespace params_test

