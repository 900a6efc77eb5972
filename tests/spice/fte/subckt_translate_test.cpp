/*
 * Expands small pieces of subcircuits and compares the text of the cards that come out. settrans
 * first fills a shared table that pairs the port names with the actual nodes; finishLine and the
 * name lookups then read it, so settrans has to be called before them. numnodes tells how many
 * words after a device name are nodes, and so where the rest of the card begins. Local models take
 * two passes, modtranslate and then devmodtranslate. Errors unwind, and decktest::Unwinds turns
 * them into text, with an empty string for a normal return.
 */
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spice/shared/cp/cpdefs.h"
#include "subckt_fixture.h"

using namespace subckt_test;

namespace {

// One body card translated in instance 1 of a subcircuit with the ports in out, connected
// to a and b.
class TranslateTest : public SubcktTest {
protected:
    // Gives back the translated card, or "error: " and the message if the translation unwinds. The
    // actuals stand in the order of the formals and end with the subcircuit's name, so the
    // defaults tie in to a and out to b.
    std::string One(const char* card, const char* formals = "in out",
                    const char* actuals = " a b cell", const char* instance = "1") {
        sCard* body = decktest::MakeDeck({card});
        std::string message = decktest::Unwinds(
            [&] { Translate(body, formals, actuals, instance, "cell", numnodes); });
        // The line is part of the deck, so it is copied before the deck is destroyed.
        std::string out = message.empty() ? body->line : "error: " + message;
        DestroyDeck(body);
        return out;
    }
};

// On a device card the instance goes in after the letter, so r1 becomes r:1:1; a port becomes its
// actual node with the port name kept in a mark; an inner node gets a prefix, so mid becomes
// 1:mid. Names of other devices on k and f cards follow the device rule and give l:1:1 or v:1:s,
// while i(l1) on an .ic card becomes i(1:l1). A port in .nodeset comes out as the bare node a,
// without a mark.
TEST_F(TranslateTest, CardsOfABody) {
    AddGlobalSpiceNets("vdd");
    const struct {
        const char* card;
        std::string expected;
    } cases[] = {
        {"r1 in mid 1k", "r:1:1 " + Mark("a", ":in") + " 1:mid  1k"},
        {"b1 out 0 v=v(mid)*2", "b:1:1 " + Mark("b", ":out") + " " + Mark("0", ":0") + "  v=v(1:mid)*2"},
        // Global nets keep their names inside every instance.
        {"r2 gnd vdd 1", "r:1:2 " + Mark("gnd", ":gnd") + " " + Mark("vdd", ":vdd") + "  1"},
        {"r3 $g_vdd x 1", "r:1:3 " + Mark("$g_vdd", ":$g_vdd") + " 1:x  1"},
        // A name made by an inner expansion keeps its path after the instance.
        {"r:2:1 in x 1", "r:1:2:1 " + Mark("a", "::in") + " 1:x  1"},
        {"v1 [n1] (in) 0", "v:1:1 [1:n1] " + Mark("a", ":in") + "  0"},
        {"k1 l1 l2 0.9", "k:1:1 l:1:1 l:1:2  0.9"},
        {"f1 out 0 vs 2", "f:1:1 " + Mark("b", ":out") + " " + Mark("0", ":0") + " v:1:s  2"},
        {"q1 in mid 0 qm", "q:1:1 " + Mark("a", ":in") + " 1:mid " + Mark("0", ":0") + "  qm"},
        {".ic v(mid)=1 i(l1)=2m", ".ic v(1:mid)=1 i(1:l1)=2m"},
        {".nodeset v([in])=0.5 v(gnd)=0", ".nodeset v(a)=0.5 v(gnd)=0"},
        {"..lib stuff", "* ..lib stuff"},
        {".output (mid) avg", ".output (1:mid) avg"},
        {".output v(mid)", ".output v(1:mid)"},
        {".rule r1 r2 v(mid)>1", ".rule r1 r2 v(1:mid)>1"},
        {".model qm npn", ".model qm npn"},
        {"* comment v(mid)", "* comment v(mid)"},
        {"r1 in", "error: Too few nodes: r1 in"},
        {"k1 l1", "error: Too few devs: k1 l1"},
        {".ic v(mid=1", "error: Missing closing parenthesis in subckt .ic/.nodeset statement"},
    };
    for (const auto& c : cases) EXPECT_EQ(One(c.card), c.expected) << c.card;
}

// A name in v() is translated as a node and a name in i() or ib() as a device. The function name
// must stand alone: dev(x) and lv(x) end in v but stay as they are. Blanks and brackets around a
// node go away, so v(in, [mid]) turns into v(a,1:mid).
TEST_F(TranslateTest, ReferencesInTheRestOfACard) {
    const struct {
        const char* rest;
        const char* expected;
    } cases[] = {
        {"v(a,b)", "v(1:a,1:b)"},
        {"v(in, [mid])", "v(a,1:mid)"},
        {"i(l1)", "i(l:1:1)"},
        {"ic(q1)+ib (q2)", "ic(q:1:1)+ib(q:1:2)"},
        {"id(m1)", "id(m:1:1)"},
        // Not a current of a resistor: only the i is a function name, and no '(' follows it.
        {"ic(r1)", "ic(r1)"},
        {"dev(x)+lv(x)+2*v(x)", "dev(x)+lv(x)+2*v(1:x)"},
        {"if(v(x)>1,2,3)", "if(v(1:x)>1,2,3)"},
        {"v(max(a,b))", "v(1:max(a,b))"},
    };
    // finishLine has no argument for the ports; without this table, in would not become a.
    settrans("in out", " a b cell", "cell");
    for (const auto& c : cases) {
        std::string out;
        finishLine(out, c.rest, "1");
        EXPECT_EQ(out, c.expected) << c.rest;
    }
}

TEST_F(TranslateTest, PortTable) {
    // The last word of the second list is the subcircuit's name and not a node. The result
    // compares the counts: 0 when they agree, -1 for two nodes on three ports, 1 for four nodes.
    EXPECT_EQ(settrans("a b c", " x y z sub", "sub"), 0);
    EXPECT_EQ(SubcktXlationTableSize(), 3);
    EXPECT_EQ(settrans("a b c", " x y sub", "sub"), -1);
    EXPECT_EQ(settrans("a b c", " x y z w sub", "sub"), 1);
    // (in) and [in] are the port in; the extra text of an actual node is kept.
    EXPECT_EQ(settrans("(in) [out] in", " p" "\xAB" ":q:r" "\xBB" " s t sub", "sub"), 0);
    const char* extra = nullptr;
    // The port in is listed twice, tied to p and to t. The lookup gives the first, while the
    // multiplicity counts both.
    EXPECT_STREQ(GetXlatedSubNodeName("in", &extra), "p");
    EXPECT_STREQ(extra, ":q:r");
    EXPECT_EQ(SubCircuitPinMultiplicity("in"), 2);
    // A mark on the name asked for plays no part in the lookup, so this finds the port out.
    EXPECT_STREQ(GetXlatedSubNodeName("out\xAB:z\xBB", &extra), "s");
    EXPECT_EQ(GetXlatedSubNodeName("mid", &extra), nullptr);
    // Joining ":q" and "in" gives two colons, so a count of 3 puts one more in front. ":q:r" and
    // "in" already make three, and a count of 1 adds nothing.
    EXPECT_STREQ(PortCombine(3, ":q", "in"), ":" ":q:in");
    EXPECT_STREQ(PortCombine(1, ":q:r", "in"), ":q:r:in");

    // Taking the brackets off "()" leaves an empty port name, which is refused.
    EXPECT_EQ(decktest::Unwinds([] { settrans("() b", " x y sub", "sub"); }),
              "Don't use the characters, '(', ')', '[', or ']', around subcircuit port names.");

    // 1023 ports fit; 1024 do not.
    std::string formals, actuals;
    for (int i = 0; i < 1023; i++) {
        formals += " p" + std::to_string(i);
        actuals += " n" + std::to_string(i);
    }
    EXPECT_EQ(decktest::Unwinds([&] {
                  EXPECT_EQ(settrans(formals.c_str(), (actuals + " sub").c_str(), "sub"), 0);
              }),
              "");
    // Both lists grow by one, so their counts still agree and only the limit can stop the call.
    formals += " p1023";
    actuals += " n1023";
    EXPECT_EQ(decktest::Unwinds([&] { settrans(formals.c_str(), (actuals + " sub").c_str(), "sub"); }),
              "The number of subcircuit ports is limited to 1023");

    // The text is cut in place at the mark, so it has to be a writable array.
    char text[] = "n1\xAB:in\xBB";
    TruncateSubcircuitPortInfo(text);
    EXPECT_STREQ(text, "n1");
    // A mark does not make two nodes different, but a common beginning does not make them equal.
    EXPECT_TRUE(nodeNameComp("n1", "n1\xAB:x\xBB"));
    EXPECT_FALSE(nodeNameComp("n1", "n12"));
}

TEST_F(TranslateTest, NodeCounts) {
    // Model names settle where the nodes of a q card end. mod is entered as bipolar, so before
    // area=2 it ends the list after three nodes; dmod is entered as a diode, so in the same place
    // it counts as the fourth node.
    Modnames.Add("mod", 'q');
    Modnames.Add("dmod", 'd');
    // On an m card the count goes no further than mosLimit: with 7, six words before mod give 6
    // and nine plain numbers give 7. Blanks around the equals sign of w = 1u add no nodes. The
    // literal with \xC5 is split because the digit 1 would otherwise be read as part of the hex
    // escape.
    const struct {
        const char* card;
        int mosLimit;
        int nodes;
    } cases[] = {
        {"a1 1 2 3 4 5 6 7 8 chip", 4, 8},
        {"r1 a b 1k", 4, 2},
        {"e1 a b c d 2", 4, 4},
        {"j1 d g s jm", 4, 3},
        {"k1 l1 l2 1", 4, 0},
        {"q1 c b e mod area=2", 4, 3},
        {"q1 c b e dmod area=2", 4, 4},
        {"q1 c b e mod", 4, 3},
        {"q1 c b e s mod", 4, 4},
        {"m1 d g s mod", 4, 3},
        {"m1 d g s b mod w=1u", 4, 4},
        {"m1 d g s b e f mod w=1u", 7, 6},
        {"m1 d g s b mod w = 1u", 7, 4},
        {"m1 1 2 3 4 5 6 7 8 9", 7, 7},
        {"p1 1 2 3 4 cpl length=1", 4, 4},
        {"\xC5" "1 chip", 4, 32},
        {".model x d", 4, 0},
    };
    for (const auto& c : cases) {
        MaxMOSFETnodes = c.mosLimit;
        EXPECT_EQ(numnodes(c.card), c.nodes) << c.card;
    }
    // Leaves the global at 4 whatever limit the last row has, so that a new row with 7 does not
    // carry over into later tests.
    MaxMOSFETnodes = 4;

    // Device letters have to be lower case, so R1 is refused where r1 is a resistor. A bare p1 has
    // nothing to count and gets the same message as an unknown letter.
    const struct {
        const char* card;
        const char* message;
    } errors[] = {
        {"q1 c b e", "Too few nodes: q1 c b e"},
        {"n1 a b", "Unknown SPICE device type \"N\" in \"n1 a b\""},
        {"nodeset a 1",
         "Unknown SPICE device type \"N\" in \"nodeset a 1\"\n  Did you forget the dot(.) in "
         "front of \"nodeset\"?"},
        {"R1 a b 1", "Unknown SPICE device type \"R\" in \"R1 a b 1\""},
        {"p1", "Unknown SPICE device type \"P\" in \"p1\""},
        {"x1 a b nowhere", "Undefined subcircuit: nowhere"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(decktest::Unwinds([&] { numnodes(e.card); }), e.message) << e.card;
}

TEST(SubcktNodeCounts, ByLetter) {
    using namespace SPICE_NS;
    // The letter alone gives 0 for a card without nodes and for x, whose count depends on the
    // subcircuit, and -1 for what is no device type. The cast on 0xC5 is needed because the value
    // does not fit a signed char, and braces do not allow a narrowing conversion.
    const struct {
        char letter;
        int nodes;
    } cases[] = {{'a', 8}, {'b', 2}, {'w', 2}, {'e', 4}, {'y', 4}, {'j', 3}, {'z', 3},
                 {'m', 4}, {'x', 0}, {'k', 0}, {'.', 0}, {'*', 0}, {'n', -1}, {'R', -1},
                 {'1', -1}, {char(0xC5), 32}};
    for (const auto& c : cases) EXPECT_EQ(inp_numnodes(c.letter), c.nodes) << c.letter;

    // Counts the words between the device name and the model name; -1 means that nothing follows
    // the name.
    EXPECT_EQ(NumCPLnodes("p1 1 2 3 4 cpl length=1"), 4);
    EXPECT_EQ(NumCPLnodes("p1 1 2 cpl"), 2);
    EXPECT_EQ(NumCPLnodes("p1"), -1);
    EXPECT_EQ(NumCPLnodes(""), -1);

    // The name is the last word before the parameters, whether these start with a pair, with
    // params: or not at all.
    EXPECT_STREQ(SubcktNameAndParamParse("x1 a b sub k=1 j=2"), "sub");
    EXPECT_STREQ(SubcktNameAndParamParse("x1 a b sub params: k=1"), "sub");
    EXPECT_STREQ(SubcktNameAndParamParse("x1 a b sub \t"), "sub");
    // A card longer than any fixed buffer is read whole.
    std::string longCard = "x1";
    // The finished card has 16896 characters: 16890 for the nodes, 2 for x1 and 4 for the last
    // word.
    for (int i = 0; i < 3000; i++) longCard += " n" + std::to_string(i);
    longCard += " big";
    EXPECT_STREQ(SubcktNameAndParamParse(longCard.c_str()), "big");
}

// Instances must not share the models of their subcircuit. Each gets a copy under its own prefix,
// 1:dd and 2:dd, and the device cards and the ako reference of d2 are renamed to match.
TEST_F(TranslateTest, LocalModelsPerInstance) {
    Read("models.cir");
    ASSERT_EQ(Expand(), "");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {".model 1:dd", ".model 1:dd d(is=1f)"},
        {".model 2:dd", ".model 2:dd d(is=1f)"},
        {".model 1:d2", ".model 1:d2 ako:1:dd d(n=2)"},
        {"d:1:1", "d:1:1 " + Mark("in", ":a") + " " + Mark("out", ":k") + "  1:dd"},
        {"d:2:1", "d:2:1 " + Mark("in", ":a") + " " + Mark("out", ":k") + "  2:dd"},
        {"d:1:2", "d:1:2 " + Mark("out", ":k") + " " + Mark("in", ":a") + "  1:d2"},
        // A model of the top level keeps its name.
        {"d:1:3", "d:1:3 " + Mark("in", ":a") + " " + Mark("0", ":0") + "  dtop"},
        {"r:1:1", "r:1:1 " + Mark("in", ":a") + " " + Mark("out", ":k") + "  1:rmod 1k"},
        // Binned models nch.1 and nch.2 are used under their base name.
        {"m:1:1", "m:1:1 " + Mark("in", ":a") + " " + Mark("out", ":k") + " " + Mark("0", ":0") +
                      "  1:nch"},
        // A local bipolar model as the fourth word: three nodes, the model renamed.
        {"q:1:1", "q:1:1 " + Mark("in", ":a") + " " + Mark("out", ":k") + " " + Mark("0", ":0") +
                      "  1:qn area=2"},
        // An unknown fourth word is the substrate node.
        {"q:1:2", "q:1:2 " + Mark("in", ":a") + " " + Mark("out", ":k") + " " + Mark("0", ":0") +
                      " 1:sub  1:qn"},
    };
    for (const auto& c : cases) EXPECT_EQ(Card(c.name), c.expected) << c.name;
    // The top level has its own dd with is=2f, which stays apart from the local dd with is=1f.
    EXPECT_EQ(Card(".model") , ".model dd d(is=2f)");
}

TEST(SubcktModels, TypeWordsAndDeviceCards) {
    using namespace SPICE_NS;
    const struct {
        const char* word;
        char letter;
    } types[] = {{"cap", 'c'},   {"csw", 'w'},   {"iswitch", 'w'}, {"lpnp", 'q'}, {"pmf", 'z'},
                 {"ltra", 'o'},  {"njf", 'j'},   {"nvdmos", 'm'},  {"res", 'r'},  {"sw", 's'},
                 {"urc", 'U'},   {"vswitch", 's'}, {"NPN", 0},     {"bogus", 0},  {"", 0}};
    // The whole word has to match in lower case, so NPN gives 0 like an unknown word.
    for (const auto& t : types) EXPECT_EQ(LookUpTypeFromModel(t.word), t.letter) << t.word;
    EXPECT_EQ(LookUpTypeFromModel(nullptr), 0);
    // Here the type word ends at the parenthesis or blank, and what follows is ignored.
    EXPECT_EQ(parseModelType("npn(bf=100)"), 'q');
    EXPECT_EQ(parseModelType("vdmos (vto=1)"), 'm');
    EXPECT_EQ(parseModelType(""), 0);

    sCard* body = decktest::MakeDeck({
        ".model pw vdmos(vto=1)",
        ".model sc csw(it=1m)",
        ".model rc urc",
        ".model ln cpl",
        "m1 d g s pw",
        "m2 d g s b pw l=1u",
        "w1 a b vctl sc",
        "u1 a b c rc l=1",
        "y1 a b c d pw",
        "y2 a b c d ln",
        "c1 a b 1p",
    });
    // This pass renames the .model cards and records their names; the next one looks the device
    // cards' models up in that record, so the order is fixed. True means that a local model was
    // found.
    ASSERT_TRUE(modtranslate(body, "3", "cell"));
    devmodtranslate(body, "3", "cell");
    EXPECT_EQ(decktest::Texts(body),
              (std::vector<std::string>{
                  ".model 3:pw vdmos(vto=1)", ".model 3:sc csw(it=1m)", ".model 3:rc urc",
                  ".model 3:ln cpl", "m1 d g s 3:pw", "m2 d g s b 3:pw l=1u",
                  "w1 a b vctl 3:sc",
                  // A u card takes a uniform RC line's model, a y card a coupled line's
                  // (and no other family's).
                  "u1 a b c 3:rc l=1", "y1 a b c d pw", "y2 a b c d 3:ln", "c1 a b 1p"}));
    // A local model of another subcircuit is not this one's.
    devmodtranslate(body, "3", "other");
    EXPECT_EQ(decktest::Texts(body)[4], "m1 d g s 3:pw");
    DestroyDeck(body);
    // There is no fixture to tidy up here, so the test empties the shared model lists itself.
    // Submod is set to null so that the calls below do not follow a freed list.
    mnl_free(Submod);
    Modnames.Clear();
    Submod = nullptr;

    // The three words after j1 are all nodes and leave none for the model. The card is refused
    // even though no local models are recorded at this point.
    sCard* bad = decktest::MakeDeck({"j1 d g s"});
    EXPECT_EQ(decktest::Unwinds([&] { devmodtranslate(bad, "1", "cell"); }),
              "Syntax error in j1 d g s");
    DestroyDeck(bad);
    sCard* none = decktest::MakeDeck({"r1 a b 1k"});
    EXPECT_FALSE(modtranslate(none, "1", "cell"));
    DestroyDeck(none);
}

}  // namespace
