// Pass 2 over whole decks: walks, dispatch, shorted devices and card counts.
#include "cards_fixture.h"

#include "spice/ckt/devdefs.h"
#include "spice/fte/save.h"
#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {
namespace cardstest {
namespace {

// Sends whole decks through INPpas2 and checks the circuit, the globals and the edited cards it
// leaves behind. SetUp adds the analysis task that the pass needs, and Run, NodeNumber and Find
// start the pass and look up nodes and devices in the result. Some tests call the pass's helpers
// directly, such as the one that turns a shorted device's card into a comment. Forever, DumpOpInfo
// and the component counts are global, so a test that runs several decks must reset what it
// compares.
class Pass2 : public CardsTest {
protected:
    sTSKtask* task = nullptr;
    void SetUp() override {
        CardsTest::SetUp();
        char name[] = "task";
        task = CKTnewTask(ckt, name);
        // A global count, cleared so that a test sees only the components of its own deck.
        ParsedComponents = 0;
    }
    void TearDown() override {
        CancelSpiceRun = 0;
        // The task belongs to the circuit, so it goes before the base class destroys the circuit.
        CKTdelTask(ckt, task);
        CardsTest::TearDown();
    }
    void Run(sCard* deck) { INPpas2(ckt, deck, tab, task); }
    int NodeNumber(const char* name) {
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n->number;
        // 0 is the ground node's number, so a missing node needs a value of its own.
        return -1;
    }
    sGENinstance* Find(const char* name) {
        int type = -1;
        sGENinstance* inst = nullptr;
        return CKTfndDev(ckt, &type, &inst, name, nullptr, nullptr) == OK ? inst : nullptr;
    }
};

TEST_F(Pass2, TransientStopTime) {
    // With two numbers the second is the stop time, 10m; a lone number, as in the next deck, is
    // the stop time itself.
    Run(Deck({"r1 a 0 1k", ".tran 1u 10m", ".end"}));
    EXPECT_DOUBLE_EQ(10e-3, Forever);
    Forever = 0.0;
    Run(Deck({"r1 a 0 1k", ".tran 5m", ".end"}));
    EXPECT_DOUBLE_EQ(5e-3, Forever);
    EXPECT_EQ("Missing stop time for transient analysis",
              Fatal([&] { Run(Deck({".tran", ".end"})); }));
}

TEST_F(Pass2, NodesFollowCardOrderThoughSourcesAreParsedLast) {
    Run(Deck({"v1 b 0 1", "r1 a b 1k", ".end"}));
    EXPECT_EQ(0, NodeNumber("0"));
    // b is numbered first because v1 is the first card, although v1 is parsed after r1. Numbering
    // in parse order would give a the 1.
    EXPECT_EQ(1, NodeNumber("b"));
    EXPECT_EQ(2, NodeNumber("a"));
    sGENinstance* v1 = Find("v1");
    ASSERT_NE(nullptr, v1);
    EXPECT_EQ(1, v1->GENnode[0]);
    EXPECT_EQ(2, ParsedComponents);
}

TEST_F(Pass2, ShortedDevicesAreDroppedUnlessTheyMatter) {
    // A shorted device stays if it can still have an effect or cannot be judged: a voltage source
    // with a nonzero rser, a current output, a coupling, or a card with too few nodes. rser=0
    // counts as no resistance, so v3 is dropped.
    struct {
        const char* card;
        bool kept;
    } cases[] = {
        {"r1 a a 1k", false},          {"r2 a 0 1k", true},
        {"r3 0 gnd 1k", false},        {"r4 a", true},  // incomplete: left to its parser
        {"v1 0 gnd 1 rser=1", true},   {"v2 b b 1", false},
        {"v3 c c 1 rser=0", false},    {"v4 c c 1 rser = 2k", true},
        {"g1 d d d d table=(0,0)", true}, {"e1 d d d d 1", false},
        {"e2 d d d x 1", true},        {"b1 e e i=1", true},
        {"b2 e e v=1", false},         {"k1 l1 l1 1", true},
        {"m1 d d d d nch", false},     {"q1 c c c qmod", true},
        // Nodes compare as nets: annotations cut, square brackets stripped.
        {"r5 a\xABx\xBB a 1k", false},  {"r6 [n] n 1k", false},
        {"r7 ab abc 1k", true},        {"r8 [] 0 1k", true},
    };
    for (auto& c : cases) {
        char* text = copy(c.card);
        CommentIfShorted(text);
        // Dropping a device means overwriting the first character of its card with a star.
        EXPECT_EQ(c.kept, text[0] != '*') << c.card;
        std::free(text);
    }
    EXPECT_TRUE(IsOnIgnoredDeviceList("R1")) << "names compare ignoring case";
    EXPECT_TRUE(IsOnIgnoredDeviceList("e1"));
    EXPECT_FALSE(IsOnIgnoredDeviceList("v1"));
    std::string log = Log();
    // Two-pin devices are reported with "both pins", others with "all pins", and the name is
    // printed in upper case.
    EXPECT_NE(std::string::npos, log.find("R1: both pins shorted together -- ignoring.\n")) << log;
    EXPECT_NE(std::string::npos, log.find("E1: all pins shorted together -- ignoring.\n")) << log;
}

TEST_F(Pass2, NodesCompareAsAliasedNets) {
    sCard alias{};
    alias.line = copy(".nodealias x=y");
    ParseNetAliasCards(&alias);
    struct {
        const char* card;
        bool kept;
    } cases[] = {{"r1 x y 1k", false}, {"r2 x z 1k", true}, {"r3 y y 1k", false}};
    // With x and y one net, r1 has both pins on it and is dropped. z has no alias, so r2 stays.
    for (auto& c : cases) {
        char* text = copy(c.card);
        CommentIfShorted(text);
        EXPECT_EQ(c.kept, text[0] != '*') << c.card;
        std::free(text);
    }
    // The aliases outlive the circuit, so they are cleared here before another test can use the
    // names x and y.
    ClearNetAliases();
    std::free(alias.line);
}

TEST_F(Pass2, ShortedDeviceMakesNoInstance) {
    sCard* deck = Deck({"r1 a a 1k", "r2 a 0 1k", ".end"});
    Run(deck);
    EXPECT_EQ('*', deck->line[0]);
    EXPECT_EQ(nullptr, Find("r1"));
    EXPECT_NE(nullptr, Find("r2"));
}

TEST_F(Pass2, OpBesideAnotherAnalysisIsCommentedOut) {
    sCard* deck = Deck({"r1 a 0 1k", ".op", ".tran 1u 1m", ".end"});
    Run(deck);
    // The .op card is disabled beside .tran, yet DumpOpInfo is still set, so the request for
    // operating-point output survives.
    EXPECT_EQ('*', deck->nextcard->line[0]);
    EXPECT_EQ(1, DumpOpInfo);
}

TEST_F(Pass2, OpAloneStays) {
    sCard* deck = Deck({"r1 a 0 1k", ".op", ".end"});
    Run(deck);
    EXPECT_EQ('.', deck->nextcard->line[0]);
    EXPECT_EQ(1, DumpOpInfo);
}

TEST_F(Pass2, FatalCards) {
    EXPECT_EQ("Unknown subcircuit called in:\n   x1 a b sub",
              Fatal([&] { Run(Deck({"x1 a b sub", ".end"})); }));
    EXPECT_EQ("Unknown SPICE device type \"N\" in \"n1 a b\"",
              Fatal([&] { Run(Deck({"n1 a b", ".end"})); }));
    // A card whose first word is an analysis name gets the extra hint, as a forgotten dot makes it
    // look like a device of type N.
    EXPECT_EQ("Unknown SPICE device type \"N\" in \"noise v(a) v1 dec 10 1 1k\"\n  Did you forget "
              "the dot(.) in front of \"noise\"?",
              Fatal([&] { Run(Deck({"noise v(a) v1 dec 10 1 1k", ".end"})); }));
    EXPECT_EQ("Bad closing machine syntax",
              Fatal([&] { Run(Deck({".mach", ".state s1 0", ".end"})); }));
    CancelSpiceRun = 1;
    EXPECT_EQ("Canceled during second pass through deck.",
              Fatal([&] { Run(Deck({"r1 a 0 1k", ".end"})); }));
    StepState = kStepStepped;
    EXPECT_EQ("", Fatal([&] { Run(Deck({"r1 a 0 1k", ".end"})); }));
}

TEST_F(Pass2, CardsAfterEndAreNotRead) {
    // x9 calls no known subcircuit and would raise an error if it were read, so a normal return
    // already shows that the pass stopped at .end.
    Run(Deck({"r1 a 0 1k", ".end", "r2 b 0 1k", "x9 q"}));
    EXPECT_NE(nullptr, Find("r1"));
    EXPECT_EQ(nullptr, Find("r2"));
}

TEST_F(Pass2, ComponentCounts) {
    Run(Deck({"* a comment", "r1 a 0 1k", "r2 a 0 1k", "v1 a 0 1", "i1 a 0 1", ".end"}));
    EXPECT_EQ(2, ComponentStatistics['R']);
    EXPECT_EQ(1, ComponentStatistics['V']);
    // Comment cards are counted under the star but left out of the printed total: 1 I, 2 R and 1 V
    // make 4.
    EXPECT_EQ(1, ComponentStatistics['*']);
    DumpComponentStatistics();
    EXPECT_EQ("\n   --- Expanded Deck Component Count ---\nI's 1\nR's 2\nV's 1\ntot: 4\n", Log());
    EXPECT_EQ("<none>", Fatal([&] { CheckComponentStatistics(); }));
}

TEST_F(Pass2, CurrentSourcesAloneAreRefused) {
    Run(Deck({"i1 a 0 1", "i2 a 0 2", ".end"}));
    EXPECT_EQ("A circuit can not consist solely of current sources.",
              Fatal([&] { CheckComponentStatistics(); }));
}

TEST_F(Pass2, SmallHelpers) {
    EXPECT_STREQ("zeroth", ordinalAdjective(0));
    EXPECT_STREQ("third", ordinalAdjective(3));
    EXPECT_STREQ("12th", ordinalAdjective(12));
    EXPECT_TRUE(IsGround("gnd"));
    EXPECT_FALSE(IsGround("GND"));
    // Forty names make the list grow beyond its start, and its capacity ends at 64. The last name
    // must survive the growth.
    for (int i = 0; i < 40; i++) AddToIgnoredDeviceList(("r" + std::to_string(i)).c_str());
    EXPECT_TRUE(IsOnIgnoredDeviceList("R39"));
    EXPECT_EQ(64, NmaxIgnoredDevices);
    ClearIgnoredDeviceList();
    EXPECT_FALSE(IsOnIgnoredDeviceList("r1"));
}

}  // namespace
}  // namespace cardstest
}  // namespace SPICE_NS
