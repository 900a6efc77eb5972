/*
 * Checks how the first passes over a circuit deck rewrite its cards. Helpers build a deck from
 * lines of text, run one pass, read the lines back and destroy the deck, so cases compare plain
 * lists of strings. INPpas0 edits the text in place; INPpas1 then resolves inherited models, moves
 * the model cards down and files .savebias requests in the circuit. FatalOf turns a fatal error
 * into its message, empty when there was none.
 */
#include "spice/precision.h"

#include "spice/inp/inppas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dots_fixture.h"
#include "spice/shared/reader/reader.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {
// Present once the model-card registry is linked.
void INPkillMods() __attribute__((weak));
namespace dots_test {
namespace {

using Lines = std::vector<std::string>;

// The pass starts at the card after the title, so a title that looks like a card is never touched.
Lines Pass0(const Lines& lines) {
    sCard* deck = MakeDeck(lines);
    INPpas0(deck->nextcard);
    Lines out = DeckLines(deck);
    DestroyDeck(deck);
    return out;
}

TEST(Pass0, AliasesGlobalsAndBackanno) {
    // INPpas0 raises this global when it meets .backanno. It is false before both runs, so a true
    // can only come from the run itself.
    IncludeSubcktBackAnnoInfo = false;
    Lines out = Pass0({"title", ".global vdd vss", "r1 a b 1", ".aliases", "r2 a b 1",
                       ".endaliases", "r3 a b 1", ".backanno", ".end"});
    // An asterisk is written over the first character, not put in front: r2 in the alias block
    // becomes *2, and the line keeps its length.
    EXPECT_EQ(out, (Lines{"title", "*global vdd vss", "r1 a b 1", "*aliases", "*2 a b 1",
                          "*endaliases", "r3 a b 1", "*backanno", ".end"}));
    EXPECT_TRUE(IncludeSubcktBackAnnoInfo);
    IncludeSubcktBackAnnoInfo = false;
    // A .backanno after the .end card is past the walk.
    Pass0({"title", ".end", ".backanno"});
    EXPECT_FALSE(IncludeSubcktBackAnnoInfo);
}

TEST(Pass0, AkoSpellings) {
    Lines out = Pass0({"title", ".model q2 ako : q1 pnp", ".model q3 ako:q1 npn",
                       ".model q4 ako :\tq1", ".model q5 ako: q1", ".model q6 ako q1",
                       ".model q7 akox q1", ".model ako ako", ".aliases",
                       ".model q8 ako : q1", ".endaliases"});
    // Blanks around the colon go, so the base name follows directly. The word must stand whole
    // after the model name, so akox is kept. Cards in the alias block are commented out with their
    // blanks still there.
    EXPECT_EQ(out, (Lines{"title", ".model q2 ako:q1 pnp", ".model q3 ako:q1 npn",
                          ".model q4 ako:q1", ".model q5 ako:q1", ".model q6 akoq1",
                          ".model q7 akox q1", ".model ako ako", "*aliases",
                          "*model q8 ako : q1", "*endaliases"}));
}

// The deck is read back even after a fatal error. A caller that passes no fatal drops the message.
Lines Flatten(const Lines& lines, std::string* fatal = nullptr) {
    sCard* deck = MakeDeck(lines);
    std::string f = FatalOf([&] { FlattenAKOs(deck); });
    if (fatal) *fatal = f;
    Lines out = DeckLines(deck);
    DestroyDeck(deck);
    return out;
}

TEST(FlattenAKOs, InheritanceByText) {
    // The new card takes the inheriting card's type, then the base's parameters, then its own. For
    // q2 that is pnp, bf=100 is=1f and last bf=50, so bf stands twice. The model cards also land
    // behind the device card, in the reverse of their deck order.
    EXPECT_EQ(Flatten({"t", ".model q1 npn bf=100 is=1f", "q1 c b e q2",
                       ".model q2 ako:q1 pnp bf=50", ".end"}),
              (Lines{"t", "q1 c b e q2", ".model q2 pnp bf=100 is=1f bf=50",
                     ".model q1 npn bf=100 is=1f", ".end"}));
    EXPECT_EQ(Flatten({"t", ".model q1 npn bf=100 is=1f", ".model q2 ako:q1 npn bf=50",
                       ".end"}),
              (Lines{"t", ".model q2 npn bf=100 is=1f bf=50", ".model q1 npn bf=100 is=1f",
                     ".end"}));
    // No type of its own: the base text and the own part as they stand.
    EXPECT_EQ(Flatten({"t", ".model d1 d is=1n", ".model d2 ako:d1 rs=2", ".end"}),
              (Lines{"t", ".model d2 d is=1n rs=2", ".model d1 d is=1n", ".end"}));
    // A scoped base falls back to its shorter forms; a missing base stays as it is.
    EXPECT_EQ(Flatten({"t", ".model m1 nmos vto=1", ".model m2 ako:x1:x2:m1 nmos kp=2",
                       ".model m3 ako:nowhere pmos", ".end"}),
              (Lines{"t", ".model m3 ako:nowhere pmos", ".model m2 nmos vto=1 kp=2",
                     ".model m1 nmos vto=1", ".end"}));
}

TEST(FlattenAKOs, ChainsResolveToTenLevels) {
    // chain(n) makes a base m0 and n models that each inherit from the one before, so the last
    // needs n steps to reach m0.
    auto chain = [](int levels) {
        Lines deck{"t", ".model m0 npn bf=1"};
        for (int i = 1; i <= levels; ++i)
            deck.push_back(".model m" + std::to_string(i) + " ako:m" + std::to_string(i - 1) +
                           " p" + std::to_string(i) + "=1");
        deck.push_back(".end");
        return deck;
    };
    std::string fatal;
    Lines out = Flatten(chain(10), &fatal);
    EXPECT_EQ(fatal, "");
    EXPECT_EQ(out[1], ".model m10 npn bf=1 p1=1 p2=1 p3=1 p4=1 p5=1 p6=1 p7=1 p8=1 p9=1 p10=1");
    Flatten(chain(11), &fatal);
    EXPECT_EQ(fatal, "Excessive AKO recursion");
    // A model that names itself never reaches a base, and the same depth limit ends it.
    Flatten({"t", ".model q1 ako:q1 npn", ".end"}, &fatal);
    EXPECT_EQ(fatal, "Excessive AKO recursion");
}

TEST(FlattenAKOs, ModelsGoBeforeTheLastCard) {
    // Models are taken out and put back in front of the last card that remains. Here b is last and
    // leaves too, so r1 becomes the last card and both models land before it.
    EXPECT_EQ(Flatten({"t", ".model a d", "r1 1 2 3", ".model b d"}),
              (Lines{"t", ".model b d", ".model a d", "r1 1 2 3"}));
    // The last card is a model card itself: it is taken out first.
    EXPECT_EQ(Flatten({"t", ".model a d"}), (Lines{"t", ".model a d"}));
    EXPECT_EQ(Flatten({"t"}), (Lines{"t"}));
}

TEST(PassText, Helpers) {
    EXPECT_TRUE(IsDotEndCard(".end"));
    EXPECT_TRUE(IsDotEndCard(".END x"));
    EXPECT_TRUE(IsDotEndCard(".eNd\t"));
    EXPECT_FALSE(IsDotEndCard(".ends"));
    EXPECT_FALSE(IsDotEndCard(".en"));
    EXPECT_FALSE(IsDotEndCard("end"));
    EXPECT_TRUE(AnotherTemp("  27"));
    EXPECT_TRUE(AnotherTemp("\t-5"));
    EXPECT_TRUE(AnotherTemp(".5"));
    EXPECT_FALSE(AnotherTemp("x"));
    EXPECT_FALSE(AnotherTemp(""));
    EXPECT_FALSE(AnotherTemp(" \n"));
    // The type word is matched whole and may end at a parenthesis: "d(is=1)" gives 17, but "diode"
    // gives 0, the answer when no type matches.
    EXPECT_EQ(DeviceType("npn bf=1"), 1);
    EXPECT_EQ(DeviceType("pigbt"), 25);
    EXPECT_EQ(DeviceType("d(is=1)"), 17);
    EXPECT_EQ(DeviceType("diode"), 0);
    EXPECT_EQ(DeviceType(""), 0);
    char text[] = "x[1] y[[2]]";
    FixSquareBraces(text);
    EXPECT_STREQ(text, "x(1) y((2))");
}

// Runs INPpas1 on a new deck with the circuit and tables of the fixture. The deck is destroyed
// before Run returns while ckt lives on, so whatever a test reads from ckt afterwards must not
// point into the cards.
class Pass1 : public CircuitFixture {
protected:
    std::string Run(const Lines& lines, Lines* out = nullptr) {
        sCard* deck = MakeDeck(lines);
        std::string fatal = FatalOf([&] { INPpas1(ckt, deck, tab); });
        if (out) *out = DeckLines(deck);
        DestroyDeck(deck);
        return fatal;
    }
};

TEST_F(Pass1, DuplicateInstanceNames) {
    EXPECT_EQ(Run({"t", "r1 a b 1", "c1 a b 1", "r2 a b 1", ".end"}), "");
    EXPECT_EQ(Run({"t", "r1 a b 1", "c1 a b 1", "r1 a 0 2", ".end"}),
              "Multiple instances of \"R1\"");
    // Of several names given twice, the first in sorted order is named; a name ends at a comma.
    EXPECT_EQ(Run({"t", "r9 a b 1", "c5 a b 1", "r9,x a b 1", "c5 a 0 2", ".end"}),
              "Multiple instances of \"C5\"");
    EXPECT_EQ(Run({"t", "r1 a b 1", "r10 a b 1", "r1x a b 1", ".end"}), "");
    // The title and dot cards do not count.
    EXPECT_EQ(Run({"r1 title", "r1 a b 1", ".op", ".end"}), "");
}

TEST_F(Pass1, SaveBiasRequests) {
    char* savedDir = TheNetlistDir;
    TheNetlistDir = copy("/work/nets");
    Lines out;
    ASSERT_EQ(Run({"t", ".savebias bias.txt internal time=1m repeat", ".savebias \"/abs/x y.txt\" "
                   "op temp=27 nosubckt", ".savebias 'b.txt' dc dc=1 dc2 2 dc3=-3 step=4 zz",
                   ".savebias", ".savebias tran.txt tran", ".end"},
                  &out),
              "");
    EXPECT_EQ(out, (Lines{"t", "*savebias bias.txt internal time=1m repeat",
                          "*savebias \"/abs/x y.txt\" op temp=27 nosubckt",
                          "*savebias 'b.txt' dc dc=1 dc2 2 dc3=-3 step=4 zz", "*savebias",
                          "*savebias tran.txt tran", ".end"}));
    // Five .savebias cards make four requests: the one without a file name is commented out like
    // the others but files nothing.
    ASSERT_EQ(ckt->CKTnumSaveBias, 4);
    const sSaveBiasCmd& a = ckt->CKTsaveBias[0];
    EXPECT_STREQ(a.fileName, "/work/nets/bias.txt");
    EXPECT_EQ(a.analysis, 0);
    EXPECT_EQ(a.flags, kSaveBiasInternal | kSaveBiasTimeGiven | kSaveBiasRepeat);
    EXPECT_EQ(a.nextTime, 1e-3);
    EXPECT_EQ(a.period, 1e-3);
    const sSaveBiasCmd& b = ckt->CKTsaveBias[1];
    EXPECT_STREQ(b.fileName, "/abs/x y.txt");
    EXPECT_EQ(b.analysis, 3);
    EXPECT_EQ(b.flags, kSaveBiasTempGiven | kSaveBiasNoSubckt);
    // Temperatures are given in Celsius and kept in kelvin: 27 + 273.15 = 300.15.
    EXPECT_DOUBLE_EQ(double(b.temperature), 300.15);
    const sSaveBiasCmd& c = ckt->CKTsaveBias[2];
    EXPECT_STREQ(c.fileName, "/work/nets/b.txt");
    EXPECT_EQ(c.analysis, 2);
    // The bare dc picks the analysis, while dc=1 sets a value. Values are read with or without an
    // equals sign, and the unknown word zz raises no error.
    EXPECT_EQ(c.flags, kSaveBiasDc1Given | kSaveBiasDc2Given | kSaveBiasDc3Given |
                           kSaveBiasStepGiven);
    EXPECT_EQ(c.dc1, 1.0);
    EXPECT_EQ(c.dc2, 2.0);
    EXPECT_EQ(c.dc3, -3.0);
    EXPECT_EQ(c.step, 4);
    // Flags belong to their own card.
    EXPECT_EQ(ckt->CKTsaveBias[3].flags, 0);
    EXPECT_EQ(ckt->CKTsaveBias[3].analysis, 4);
    std::free(TheNetlistDir);
    TheNetlistDir = savedDir;
}

TEST_F(Pass1, SaveBiasValueErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {".savebias f time", "TIME"}, {".savebias f temp=x", "TEMP"},
        {".savebias f step =", "STEP"}, {".savebias f op dc=a", "DC"},
        {".savebias f dc1", "DC1"},   {".savebias f DC2 q", "DC2"},
        {".savebias f dc3=", "DC3"},
    };
    // The message quotes the card as written but gives the keyword in upper case. A missing value
    // and a non-numeric one are reported alike.
    for (const auto& [card, word] : cases) {
        EXPECT_EQ(Run({"t", card, ".end"}), std::string("Bad .savebias syntax: ") + card +
                                                "\n    Expected a numeric value after \"" +
                                                word + "\".");
    }
}

TEST_F(Pass1, ModelCardsMoveAndBracketsTurn) {
    Lines out;
    ASSERT_EQ(Run({"t", ".model m1 nmos vto=[1] l=[2]", "m1 d g s b m1", ".end"}, &out), "");
    EXPECT_EQ(out, (Lines{"t", "m1 d g s b m1", ".model m1 nmos vto=(1) l=(2)", ".end"}));
    // A weak function that nothing defines has a null address, so it must be tested before the
    // call.
    if (INPkillMods) INPkillMods();
}

TEST_F(Pass1, AfterPass0) {
    // What each pass picks up: pass 0 the text forms, pass 1 the models and requests.
    sCard* deck = MakeDeck({"title", ".global vdd", ".model q2 ako : q1 pnp bf=50", ".aliases",
                            "q9 c b e q1", ".endaliases", "q1 c b e q2",
                            ".model q1 npn bf=100 is=1f", ".savebias /b.txt op", ".end"});
    INPpas0(deck->nextcard);
    EXPECT_EQ(DeckLines(deck),
              (Lines{"title", "*global vdd", ".model q2 ako:q1 pnp bf=50", "*aliases",
                     "*9 c b e q1", "*endaliases", "q1 c b e q2", ".model q1 npn bf=100 is=1f",
                     ".savebias /b.txt op", ".end"}));
    ASSERT_EQ(FatalOf([&] { INPpas1(ckt, deck, tab); }), "");
    // A base may stand later in the deck than the model that inherits from it. The move turns the
    // order round, so q1 now comes before q2.
    EXPECT_EQ(DeckLines(deck),
              (Lines{"title", "*global vdd", "*aliases", "*9 c b e q1", "*endaliases",
                     "q1 c b e q2", "*savebias /b.txt op", ".model q1 npn bf=100 is=1f",
                     ".model q2 pnp bf=100 is=1f bf=50", ".end"}));
    ASSERT_EQ(ckt->CKTnumSaveBias, 1);
    EXPECT_EQ(ckt->CKTsaveBias[0].analysis, 3);
    DestroyDeck(deck);
    if (INPkillMods) INPkillMods();
}

TEST(SaveBias, AddCopiesOnlyNamedRequests) {
    sCKTcircuit* ckt = CKTinit();
    // A request whose file name is null or empty is ignored, so the count stays 0.
    sSaveBiasCmd cmd{};
    AddSaveBiasCmd(ckt, &cmd);
    char empty[] = "";
    cmd.fileName = empty;
    AddSaveBiasCmd(ckt, &cmd);
    EXPECT_EQ(ckt->CKTnumSaveBias, 0);
    char name[] = "/x";
    cmd.fileName = name;
    cmd.flags = kSaveBiasRepeat;
    AddSaveBiasCmd(ckt, &cmd);
    // The same request twice makes two entries. The name in them is a copy, so the caller's buffer
    // may go before the circuit does.
    AddSaveBiasCmd(ckt, &cmd);
    ASSERT_EQ(ckt->CKTnumSaveBias, 2);
    EXPECT_NE(ckt->CKTsaveBias[1].fileName, name);
    EXPECT_STREQ(ckt->CKTsaveBias[1].fileName, "/x");
    EXPECT_EQ(ckt->CKTsaveBias[1].flags, kSaveBiasRepeat);
    CKTdestroy(ckt);
    FreeTrash();
}

}  // namespace
}  // namespace dots_test
}  // namespace SPICE_NS
