#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "../dev/deckrun.h"
#include "spice/fte/outplot.h"
#include "subckt_fixture.h"
#include "testpaths.h"

#include <fstream>
#include <sstream>

using namespace subckt_test;

namespace {

// Runs of blanks made one blank, ends trimmed: the substituted values keep the blanks of
// the brace they replace.
std::string Squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> Squeezed(const std::vector<std::string>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(Squeeze(c));
    return out;
}

const std::string kIn = Mark("n1", ":in");
const std::string kOut = Mark("n2", ":out");

TEST_F(SubcktTest, NestedDefinitionsWithDefaultAndOverriddenParameters) {
    Read("nested.cir");
    ASSERT_EQ(Expand(), "");
    const std::vector<std::string> expected = {
        // x1 n1 n2 div r=2k: the instance value hides the default; (in out) reads as in out.
        "r:1:1 " + kIn + " 1:mid 2000",
        "r:1:2 1:mid " + kOut + " 4000",
        "c:1:1 1:mid " + Mark("0", ":0") + " 1p",
        // x2 n1 n2 div: the default r=1k.
        "r:2:1 " + kIn + " 2:mid 1000",
        "r:2:2 2:mid " + kOut + " 2000",
        "c:2:1 2:mid " + Mark("0", ":0") + " 1p",
        // outer k0=5 hands k=10 to its inner instance, which adds the global g=7.
        "r:3:i:k " + Mark("u", ":a:p") + " " + Mark("v", ":b:q") + " 17",
        // outer without k0: the default k0=1 gives k=2.
        "r:4:i:k " + Mark("u", ":a:p") + " " + Mark("w", ":b:q") + " 9",
        // x5 ... inner params: k=3 takes a second pass and behaves like k=3.
        "r:5:k " + Mark("s", ":p") + " " + Mark("t", ":q") + " 10",
    };
    EXPECT_EQ(Squeezed(Cards()), expected);

    // Every instance card met, without its 'x', once each.
    std::vector<std::string> names(TopLevelSubckts, TopLevelSubckts + NTopLevelSubckts);
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "4", "5", "3:i", "4:i"}));
}

// The run's parameters, resolved once for all the instances whose scope adds no names of its
// own, give each of them the values that resolving them in its own scope gives; an instance
// or definition that sets a name they read evaluates them again with it. An entry that cannot
// be resolved is warned about once.
TEST_F(SubcktTest, RunParametersTakeTheNamesOfTheScopeThatSetsThem) {
    Read("globals.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_EQ(Squeezed(Cards()), (std::vector<std::string>{
                                     "r:1:p " + Mark("n1", ":a") + " " + Mark("n2", ":b") + " 11",
                                     "r:2:w " + Mark("n1", ":a") + " " + Mark("n2", ":b") + " 31",
                                     "r:3:p " + Mark("n1", ":a") + " " + Mark("n2", ":b") + " 11",
                                     "r:4:w " + Mark("n1", ":a") + " " + Mark("n2", ":b") + " 51",
                                     "r:5:p " + Mark("n1", ":a") + " " + Mark("n2", ":b") + " 11",
                                 }));
    const std::string log = Log();
    const std::string warning = "Can't resolve .param miss";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
}

// A run parameter that draws a random number draws anew in each instance's scope, also where
// the scope adds no names.
TEST_F(SubcktTest, ARunParameterThatDrawsDrawsInEachInstance) {
    Read("drawn.cir");
    ASSERT_EQ(Expand(), "");
    const std::vector<std::string> cards = Squeezed(Cards());
    ASSERT_EQ(cards.size(), 2u);
    const double a = std::strtod(cards[0].substr(cards[0].rfind(' ')).c_str(), nullptr);
    const double b = std::strtod(cards[1].substr(cards[1].rfind(' ')).c_str(), nullptr);
    EXPECT_NEAR(a, 1000.0, 100.0);
    EXPECT_NEAR(b, 1000.0, 100.0);
    EXPECT_NE(a, b);
}

TEST_F(SubcktTest, BodyWithItsOwnDefinitionsExpandsFirstWithTheRunTable) {
    Read("innerdef.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_EQ(Squeezed(Cards()),
              (std::vector<std::string>{
                  // The inner port marks stay inside the outer ones.
                  "r:1:l:1 " + Mark("n1", "::a" + Mark("", ":p")) + " 1:m" + Mark("", ":q") +
                      " 1k",
                  "r:1:2 1:m " + Mark("n2", ":b") + " 1k",
              }));
}

TEST_F(SubcktTest, InnerBodyReachesADefinitionOfTheEnclosingLevel) {
    // leaf is defined at the top; its instance sits in c, which is defined inside a.
    Read("grand.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_EQ(Squeezed(Cards()),
              (std::vector<std::string>{"r:1:c:l:1 " + Mark("in", ":::n1" + Mark("", ":u:p")) +
                                        " " + Mark("out", ":::n2" + Mark("", ":v:q")) + " 1k"}));
}

TEST_F(SubcktTest, InstanceParameterOfAnEnclosingInstanceIsUnknownInsideInnerDefinitions) {
    Read("innerscope.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_NE(Log().find("WARNING: Can't resolve .param k=k0*2"), std::string::npos) << Log();
}

TEST_F(SubcktTest, FatalMessagesWordForWord) {
    const struct {
        const char* fixture;
        const char* message;
    } cases[] = {
        {"unknown.cir", "Unknown subcircuit called in:\n   x1 a b nowhere"},
        {"fewer.cir",
         "Port(pin) count mismatch between the definition of subcircuit \"three\" and instance: "
         "\"x1\"\nThe instance has fewer connection terminals than the definition."},
        {"more.cir",
         "Port(pin) count mismatch between the definition of subcircuit \"three\" and instance: "
         "\"x1\"\nThe instance has more connection terminals than the definition."},
        {"recursion.cir", "Infinite subckt recursion.\nMaximum allowed nest level is 64 levels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TearDown();
        title_ = expanded_ = nullptr;
        params_ = funcs_ = aliases_ = steps_ = nullptr;
        table_ = nullptr;
        SetUp();
        Read(c.fixture);
        EXPECT_EQ(Expand(), c.message);
        EXPECT_EQ(expanded_, nullptr);
    }
}

TEST_F(SubcktTest, SelfInstantiationStopsAtItsFirstRepetition) {
    // Directly, through another definition (each instance holding two of the other, which
    // would double the copies every pass), and through a definition local to the body.
    for (const char* fixture : {"recursion.cir", "mutual.cir", "localcycle.cir"}) {
        SCOPED_TRACE(fixture);
        TearDown();
        title_ = expanded_ = nullptr;
        params_ = funcs_ = aliases_ = steps_ = nullptr;
        table_ = nullptr;
        SetUp();
        Read(fixture);
        EXPECT_EQ(Expand(),
                  "Infinite subckt recursion.\nMaximum allowed nest level is 64 levels.");
        EXPECT_EQ(expanded_, nullptr);
        // Stopped before the copies multiplied.
        EXPECT_LE(NTopLevelSubckts, 4);
    }
}

TEST_F(SubcktTest, LocalDefinitionWithTheOuterNameIsNoRecursion) {
    Read("shadow.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_EQ(Squeezed(Cards()),
              (std::vector<std::string>{
                  "r:1:c:1 " + Mark("n1", "::a" + Mark("", ":p")) + " " +
                      Mark("n2", "::b" + Mark("", ":q")) + " 1k",
                  "r:2:c:1 " + Mark("n2", "::a" + Mark("", ":p")) + " " +
                      Mark("0", "::b" + Mark("", ":q")) + " 1k",
              }));
}

TEST_F(SubcktTest, DefinitionStructureErrors) {
    const struct {
        std::vector<const char*> cards;
        const char* message;
    } cases[] = {
        {{"r1 a 0 1", ".ends"}, "Misplaced \".ends\" in line: .ends"},
        {{"r1 a 0 1", ".subckt s a b"}, "No \".ENDS\" line."},
        {{".subckt s a b", "r1 a b 1", ".subckt t c", ".ends"}, "No \".ENDS\" line."},
        {{".subckt e a b", ".ends", "x1 n1 n2 e"}, "Can't expand empty subcircuit: e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        first_ = decktest::MakeDeck(c.cards);
        EXPECT_EQ(Expand(), c.message);
        EXPECT_EQ(expanded_, nullptr);
        FreeTrash();
    }
}

TEST_F(SubcktTest, EmptyDefinitionInstanceAfterTheFirstCardIsLoggedAndDropped) {
    Read("empty.cir");
    ASSERT_EQ(Expand(), "");
    EXPECT_EQ(Cards(), (std::vector<std::string>{"r1 a 0 1k"}));
    EXPECT_NE(Log().find("Expanding empty subcircuit: e\n"), std::string::npos);
}

TEST_F(SubcktTest, TimeDomainSubcircuitIsNamedOnceInstantiated) {
    Read("timedomain.cir");
    ASSERT_EQ(Expand(), "");
    ASSERT_NE(TimeDomainModelUsed, nullptr);
    EXPECT_STREQ(TimeDomainModelUsed, "td");
}

TEST_F(SubcktTest, BackAnnotationAndSavedTranslations) {
    IncludeSubcktBackAnnoInfo = true;
    Read("nested.cir");
    ASSERT_EQ(Expand(), "");
    ASSERT_EQ(NPortBackAnnoInfo, 7);
    EXPECT_STREQ(PortBackAnnoInfo[0], "1");
    EXPECT_STREQ(PortBackAnnoInfo[1], "in out");
    EXPECT_EQ(PortBackAnnoInfo[14], nullptr);
    EXPECT_EQ(BackAnnoInfo, PortBackAnnoInfo);

    // The output side re-establishes the ports of an instance from the saved records.
    ASSERT_EQ(SetSubCktXlateByName(":3:i"), 1);
    ASSERT_EQ(SubcktXlationTableSize(), 2);
    EXPECT_STREQ(GetSubcircuitPinName(0), "p");
    const char* extra = nullptr;
    EXPECT_STREQ(GetXlatedSubNodeName("q", &extra), "v");
    EXPECT_STREQ(extra, ":b");
    EXPECT_EQ(SetSubCktXlateByName("9"), 0);

    // Two records of one instance name: the first is established; none once the records go.
    AddSubCktXlateInfo("p q", "w1 w2", "sub", "dup");
    AddSubCktXlateInfo("p q", "z1 z2", "sub", "dup");
    ASSERT_EQ(SetSubCktXlateByName(":dup"), 1);
    EXPECT_STREQ(GetXlatedSubNodeName("q", &extra), "w2");
    ResetSubcktXlationTable();
    DestroySubCktXlateInfo();
    EXPECT_EQ(SetSubCktXlateByName("dup"), 0);
    EXPECT_EQ(SetSubCktXlateByName("3:i"), 0);
}

TEST_F(SubcktTest, CancelledRunGivesNothing) {
    Read("nested.cir");
    CancelSpiceRun = 1;
    EXPECT_EQ(Expand(), "");
    EXPECT_EQ(expanded_, nullptr);
    CancelSpiceRun = 0;
}

TEST_F(SubcktTest, StatusLineNamesTheInstanceEveryTwentyFiveCards) {
    SetCurrentSubcircuit(nullptr);
    EXPECT_STREQ(expandCurrentSubcircuitStatusBar(), "Expanding subcircuits...");
    Read("nested.cir");
    ASSERT_EQ(Expand(), "");
    // The count starts at 25, so the first instance is shown and the count starts over; the
    // seven instance cards met after it (x5 twice) count on from 0.
    EXPECT_STREQ(expandCurrentSubcircuitStatusBar(), "Expanding subcircuit x1");
    EXPECT_EQ(ExpandSubcktCount, 7);

    const std::string hundred(100, 'a');
    SetCurrentSubcircuit(hundred.substr(0, 99).c_str());
    EXPECT_EQ(std::string(CurrentSubcircuit), hundred.substr(0, 99));
    SetCurrentSubcircuit((hundred + "bbb").c_str());
    EXPECT_EQ(std::string(CurrentSubcircuit), hundred + "...");
    SetCurrentSubcircuit(nullptr);
}

TEST(SubcktDeckCopy, CopiesEveryFieldIntoNewBuffers) {
    using namespace SPICE_NS;
    EXPECT_EQ(inp_deckcopy(nullptr), nullptr);
    sCard* deck = decktest::MakeDeck({"title", "r1 a b 1k", "c1 a 0 1p"});
    deck->nextcard->fromLib = 1;
    deck->nextcard->error = copy("bad value");
    deck->nextcard->nextcard->linenum = uint32_t(-1);
    sCard* dup = inp_deckcopy(deck);
    const sCard* a = deck;
    const sCard* b = dup;
    for (; a && b; a = a->nextcard, b = b->nextcard) {
        EXPECT_EQ(a->linenum, b->linenum);
        EXPECT_EQ(a->fromLib, b->fromLib);
        EXPECT_STREQ(a->line, b->line);
        EXPECT_NE(a->line, b->line);
        if (a->error) {
            EXPECT_STREQ(a->error, b->error);
            EXPECT_NE(a->error, b->error);
        } else {
            EXPECT_EQ(b->error, nullptr);
        }
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    DestroyDeck(deck);
    DestroyDeck(dup);
}

// A card of a subcircuit whose value is nested past the evaluator's limit, in 100 instances:
// its note quotes the card cut to 1,000 characters and "...", as an error message is cut, and
// is logged once, the other instances counted. The card (5,005 characters) and its message
// were once logged in full for every instance: 1.1 MB from an 11 kB deck.
TEST(SubcktNotes, ACardsNoteIsCutAndLoggedOnceForAllInstances) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/bounded/subckt_deep_expression.cir",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string deck = text.str();
    const size_t card = deck.find("\nR 1 2 {");
    ASSERT_NE(card, std::string::npos);
    std::string line = deck.substr(card + 1, deck.find('\n', card + 1) - card - 1);
    ASSERT_GT(line.size(), 5000u);
    line[0] = 'r';

    int status = 0;
    const std::string log = SPICE_NS::RunDeckLog(deck, &status);
    EXPECT_EQ(status, 0) << log.substr(0, 2000);
    const std::string note = "Questionable use of curly braces in \"" + line.substr(0, 1000) +
                             "...\"\n    Error: nested too deeply (more than 5000 levels) in: ";
    size_t notes = 0;
    for (size_t at = log.find("Questionable use"); at != std::string::npos;
         at = log.find("Questionable use", at + 1))
        notes++;
    // The note, and the count at the end of the run.
    EXPECT_EQ(notes, 2u);
    EXPECT_NE(log.find(note), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("Questionable use of curly braces in \"" + line.substr(0, 1000) +
                       "...\": repeated 99 more times (not logged).\n"),
              std::string::npos);
    EXPECT_LT(log.size(), 32768u);
}

// A value that overflows, in every instance of its subcircuit: its warning quotes the
// expression cut to 1,000 characters and "...", once, and counts the other instances.
TEST(SubcktNotes, AnOverflowingValueIsWarnedOfOnceForAllInstances) {
    std::string expression = "1e200*1e200";
    while (expression.size() < 3000) expression += "+1";
    std::string deck = "t\n.subckt big 1 2\nr 1 2 {" + expression + "}\n.ends\nv1 1 0 1\n";
    for (int i = 0; i < 10; i++) deck += "x" + std::to_string(i) + " 1 0 big\n";
    deck += ".op\n.end\n";
    int status = 0;
    const std::string log = SPICE_NS::RunDeckLog(deck, &status);
    EXPECT_EQ(status, 0) << log.substr(0, 2000);
    const std::string warning =
        "Singular deck expression: \"" + expression.substr(0, 1000) + "...\"=inf\n";
    const size_t at = log.find(warning);
    EXPECT_NE(at, std::string::npos) << log.substr(0, 2000);
    // The next one is the count at the end of the run.
    const size_t count = log.find("Singular deck expression: \"" + expression.substr(0, 1000) +
                                  "...\"=inf: repeated 9 more times (not logged).\n");
    EXPECT_NE(count, std::string::npos);
    EXPECT_EQ(log.find("Singular deck expression", at + 1), count);
    EXPECT_LT(log.size(), 8192u);
}

}  // namespace
