// Element cards of the passive parts, sources and switches parsed into a circuit.
#include "cards_fixture.h"

#include <cctype>

#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

namespace SPICE_NS {
namespace cardstest {
namespace {

// Parses single element cards into a circuit that already has its ground node.
class ElementCards : public CardsTest {
protected:
    // Finds a node by name, so that the tests need not know which numbers the parser hands out.
    // Nodes without a name are passed over, and -1 means that the name is not there.
    int NodeNumber(const char* name) {
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n->number;
        return -1;
    }
    void SetUp() override {
        CardsTest::SetUp();
        // Ground goes in under the name 0 before any card is parsed. The call takes the address of
        // the string pointer, and the string goes on the trash list only if the result is OK.
        char* zero = copy("0");
        sCKTnode* ground = nullptr;
        if (INPgndInsert(ckt, &zero, tab, &ground) == OK) AddTrash(zero);
    }
};

TEST_F(ElementCards, ResistorValuesAndModels) {
    Models({".model rmod res rsh=2", ".model dmod d"});
    // A value may be bare, follow a model name or come as resistance=. Where both forms are given
    // the keyword wins, so r7 has 8 ohms and not 7. A card that names no model gets the default
    // one, R.
    struct {
        const char* card;
        Real resistance;
        const char* model;
        const char* error;
    } cases[] = {
        {"r1 a b 1k", 1000.0, "R", ""},
        {"r2 a b rmod 2k", 2000.0, "rmod", ""},
        {"r3 a b rmod resistance=3", 3.0, "rmod", ""},
        {"r4 a b 4 tc1=0.001 m=2", 4.0, "R", ""},
        {"r5 a b 5 tc1=0.001 foo=2 m=3", 5.0, "R",
         " Unknown parameter \"foo\"\n The rest of the card is not read: \"m=3\"\n"},
        {"r6 a b 6 $ m=4", 6.0, "R", ""},
        {"r7 a b 7 resistance=8", 8.0, "R", ""},
    };
    for (auto& c : cases) {
        sCard* card = Card(c.card);
        sGENinstance* inst = INP2R(ckt, tab, card);
        ASSERT_NE(nullptr, inst) << c.card;
        auto* r = static_cast<sRESinstance*>(inst);
        EXPECT_EQ(DEV_RES, inst->GENmodPtr->GENmodType) << c.card;
        EXPECT_STREQ(c.model, inst->GENmodPtr->GENmodName) << c.card;
        EXPECT_DOUBLE_EQ(c.resistance, r->RESresist) << c.card;
        EXPECT_EQ(c.error, Error(card)) << c.card;
        EXPECT_EQ(NodeNumber("a"), inst->GENnode[0]) << c.card;
        EXPECT_EQ(NodeNumber("b"), inst->GENnode[1]) << c.card;
    }
    // Later parameters of a card with an unknown keyword are not read.
    sGENinstance* inst = nullptr;
    int type = -1;
    ASSERT_EQ(OK, CKTfndDev(ckt, &type, &inst, "r5", nullptr, nullptr));
    // tc1 stands before the unknown foo, so it has been set by the time the reading stops.
    EXPECT_DOUBLE_EQ(0.001, static_cast<sRESinstance*>(inst)->REStc1);
    EXPECT_NE(3.0, static_cast<sRESinstance*>(inst)->RESm);
    // Cleared so that a failed search cannot leave r5 to be checked in place of r6.
    inst = nullptr;
    ASSERT_EQ(OK, CKTfndDev(ckt, &type, &inst, "r6", nullptr, nullptr));
    EXPECT_NE(4.0, static_cast<sRESinstance*>(inst)->RESm) << "text after \"$ \" is a comment";
}

TEST_F(ElementCards, ResistorCardErrors) {
    Models({".model dmod d"});
    // A missing value or node ends the parse, with the device name in capitals in the message.
    EXPECT_EQ("R1: Missing resistance value.", Fatal([&] { INP2R(ckt, tab, Card("r1 a b")); }));
    EXPECT_EQ("R2: Missing node(s).", Fatal([&] { INP2R(ckt, tab, Card("r2 a")); }));

    // A model of another family does not unwind: the parser returns null and leaves the text on
    // the card.
    sCard* wrong = Card("r3 a b dmod 1k");
    EXPECT_EQ(nullptr, INP2R(ckt, tab, wrong));
    EXPECT_EQ("incorrect model type", Error(wrong));

    // With a chart window set and ContinueReceiver taking the messages, an undefined model does
    // not end the run. The card falls back on the default model R and the complaint stays on it.
    int window = 0;
    TheChartWindow = &window;
    SetMessageReceiver(ContinueReceiver);
    sCard* missing = Card("r4 a b nosuch 1k");
    sGENinstance* inst = INP2R(ckt, tab, missing);
    ASSERT_NE(nullptr, inst);
    EXPECT_STREQ("R", inst->GENmodPtr->GENmodName);
    EXPECT_EQ(" Unable to find definition of model \"nosuch\"\n", Error(missing));
}

TEST_F(ElementCards, DuplicateInstanceIsRejected) {
    sGENinstance* first = INP2R(ckt, tab, Card("r1 a b 1k"));
    ASSERT_NE(nullptr, first);
    // The second r1 has other nodes and another value, so a change to the first would show. The
    // first keeps its 1000 ohms and stays the only instance of its model.
    sCard* again = Card("r1 c d 2k");
    EXPECT_EQ(nullptr, INP2R(ckt, tab, again));
    EXPECT_EQ("Device already exists, existing one being used", Error(again));
    EXPECT_DOUBLE_EQ(1000.0, static_cast<sRESinstance*>(first)->RESresist);
    EXPECT_EQ(first, ckt->CKThead[DEV_RES]->GENinstances);
    EXPECT_EQ(nullptr, first->GENnextInstance);
}

TEST_F(ElementCards, SourcesTakeTheirDcAndAcValues) {
    // A bare number is the DC value until a dc keyword replaces it, so "5 dc 1" gives 1. Both ac
    // and acmag set the AC magnitude, which is 0 when neither is given.
    struct {
        const char* card;
        Real dc;
        Real acMag;
    } cases[] = {
        {"v1 a 0 5", 5.0, 0.0},
        {"v2 a 0 5 dc 1", 1.0, 0.0},
        {"v3 a 0 dc 2 ac 1", 2.0, 1.0},
        {"v4 a 0 3 acmag 0.5", 3.0, 0.5},
    };
    for (auto& c : cases) {
        sCard* card = Card(c.card);
        sGENinstance* inst = INP2V(ckt, tab, card);
        ASSERT_NE(nullptr, inst) << c.card;
        auto* v = static_cast<sVSRCinstance*>(inst);
        EXPECT_EQ(DEV_VSRC, inst->GENmodPtr->GENmodType);
        EXPECT_STREQ("V", inst->GENmodPtr->GENmodName);
        EXPECT_DOUBLE_EQ(c.dc, v->VSRCdcValue) << c.card;
        EXPECT_DOUBLE_EQ(c.acMag, v->VSRCacMag) << c.card;
        EXPECT_EQ("", Error(card)) << c.card;
    }
    sCard* card = Card("i1 a 0 2m");
    sGENinstance* inst = INP2I(ckt, tab, card);
    ASSERT_NE(nullptr, inst);
    EXPECT_EQ(DEV_ISRC, inst->GENmodPtr->GENmodType);
    EXPECT_DOUBLE_EQ(2e-3, static_cast<sISRCinstance*>(inst)->ISRCdcValue);
    sGENinstance* i2 = INP2I(ckt, tab, Card("i2 a 0 7 dc 3"));
    ASSERT_NE(nullptr, i2);
    EXPECT_DOUBLE_EQ(3.0, static_cast<sISRCinstance*>(i2)->ISRCdcValue);
    EXPECT_EQ("V9: Missing node(s).", Fatal([&] { INP2V(ckt, tab, Card("v9 a")); }));
}

// Families whose parameter tables are not linked answer every keyword with the parser's
// "no such parameter" text; the card still makes its instance of the right family.
TEST_F(ElementCards, EveryLetterMakesItsFamily) {
    Models({".model smod sw", ".model wmod csw", ".model cmod cap"});
    // The letter does not settle the family alone: a q= expression takes c3 to DEV_NLC and its
    // model !NLC. k1 has no terminals because its two words name inductors.
    struct {
        const char* card;
        sGENinstance* (*parse)(sCKTcircuit*, sINPtables*, sCard*);
        int type;
        const char* model;
        int terminals;
        const char* complaint;  // a keyword the family's table lacks (for its setter), or null
    } cases[] = {
        {"c1 a b 1p", INP2C, DEV_CAP, "C", 2, "capacitance"},
        {"c2 a b cmod", INP2C, DEV_CAP, "cmod", 2, nullptr},
        {"c3 a b q=v(a)*1p 5", INP2C, DEV_NLC, "!NLC", 2, " Unknown parameter \"q\"\n"},
        {"l1 a b 1u", INP2L, DEV_IND, "L", 2, "inductance"},
        {"k1 l1 l2 0.5", INP2K, DEV_MUT, "K", 0, "inductor1"},
        {"e1 a b c d 2", INP2E, DEV_VCVS, "E", 4, "gain"},
        {"g1 a b c d 2", INP2G, DEV_VCCS, "G", 4, "gain"},
        {"f1 a b vsense 2", INP2F, DEV_CCCS, "F", 2, "control"},
        {"h1 a b vsense 2", INP2H, DEV_CCVS, "H", 2, "control"},
        {"s1 a b c d smod", INP2S, DEV_SW, "smod", 4, nullptr},
        {"s2 a b c d smod ron=1", INP2S, DEV_SW, "smod", 4, " Unknown parameter \"ron\"\n"},
        {"w1 a b vsense wmod", INP2W, DEV_CSW, "wmod", 2, "control"},
        {"b1 a b", INP2B, DEV_ASRC, "B", 2, nullptr},
    };
    for (auto& c : cases) {
        sCard* card = Card(c.card);
        sGENinstance* inst = c.parse(ckt, tab, card);
        ASSERT_NE(nullptr, inst) << c.card;
        EXPECT_EQ(c.type, inst->GENmodPtr->GENmodType) << c.card;
        EXPECT_STREQ(c.model, inst->GENmodPtr->GENmodName) << c.card;
        const char* nodes[] = {"a", "b", "c", "d"};
        // Terminal t is checked against nodes[t], so cards with terminals must name a, b, c and d
        // in that order. With 0 terminals nothing is checked.
        for (int t = 0; t < c.terminals; t++)
            EXPECT_EQ(NodeNumber(nodes[t]), inst->GENnode[t]) << c.card << " terminal " << t;
        // The complaints below hold only while the family's parameter table is empty, so a linked
        // family is done at this point.
        if (DEVices[c.type]->numInstanceParms > 0) continue;  // the family is linked
        // A complaint has three forms. Null wants no error, a leading blank wants exactly that
        // text, and a bare word wants the setter's message at the start of the error; the word
        // itself is not compared.
        if (!c.complaint)
            EXPECT_EQ("", Error(card)) << c.card;
        else if (c.complaint[0] == ' ')
            EXPECT_EQ(c.complaint, Error(card)) << c.card;
        else
            EXPECT_EQ(0u, Error(card).find("No such parameter on this device")) << c.card;
    }
}

TEST_F(ElementCards, SwitchAndCapacitorErrors) {
    Models({".model dmod d"});
    // Leaving the model out is fatal, while naming an undefined one can go on with the default
    // model S, as s4 does below.
    EXPECT_EQ("Missing model value for S1", Fatal([&] { INP2S(ckt, tab, Card("s1 a b c d")); }));
    EXPECT_EQ("S2: Missing node(s).", Fatal([&] { INP2S(ckt, tab, Card("s2 a b c")); }));
    sCard* wrong = Card("s3 a b c d dmod");
    EXPECT_EQ(nullptr, INP2S(ckt, tab, wrong));
    EXPECT_EQ("incorrect model type", Error(wrong));

    int window = 0;
    TheChartWindow = &window;
    SetMessageReceiver(ContinueReceiver);
    sCard* missing = Card("s4 a b c d nosuch");
    sGENinstance* inst = INP2S(ckt, tab, missing);
    ASSERT_NE(nullptr, inst);
    EXPECT_STREQ("S", inst->GENmodPtr->GENmodName);
    EXPECT_EQ(" Unable to find definition of model \"nosuch\"\n", Error(missing));

    EXPECT_EQ("C1: Missing capacitance value.", Fatal([&] { INP2C(ckt, tab, Card("c1 a b")); }));
}

TEST_F(ElementCards, BehavioralSourceErrorsAreFatal) {
    // Both errors unwind and quote the card, whereas an unknown keyword on an r card leaves its
    // text there and still makes the instance.
    EXPECT_EQ("Unlabeled value in:\n\"b1 a b 5\"", Fatal([&] { INP2B(ckt, tab, Card("b1 a b 5")); }));
    std::string message = Fatal([&] { INP2B(ckt, tab, Card("b2 a b zork=1")); });
    EXPECT_EQ(" Unknown parameter \"zork\"\n in line:\n\"b2 a b zork=1\"", message);
}

TEST_F(ElementCards, CapacitorMultiplierBecomesM) {
    // A trailing x with a plain number is rewritten to m= inside the card, and the text after it
    // is kept. x3k is left alone because more than digits follows the x. The new text is one
    // character longer, so the line is read from the card again after the parse.
    struct {
        const char* card;
        const char* rewritten;
    } cases[] = {
        {"c1 a b 1p x3", "c1 a b 1p m=3"},
        {"c2 a b 1p x3k", "c2 a b 1p x3k"},
        {"c3 a b 1p x12 ic=0", "c3 a b 1p m=12 ic=0"},
    };
    for (auto& c : cases) {
        sCard* card = Card(c.card);
        ASSERT_NE(nullptr, INP2C(ckt, tab, card));
        EXPECT_STREQ(c.rewritten, card->line);
    }
    // The result points at the x, which must start a word and have a number after it.
    EXPECT_STREQ("x3", FindXmult("x3"));
    EXPECT_EQ(nullptr, FindXmult("ax3"));
    EXPECT_EQ(nullptr, FindXmult(" x"));
}

TEST_F(ElementCards, KeywordWalks) {
    // The search for q= steps over flags such as noiseless and pairs such as ic=1, but a leading
    // plain value such as 1p ends it.
    EXPECT_TRUE(ChargeExpressionIsPresent("q=v(a)*1p"));
    EXPECT_TRUE(ChargeExpressionIsPresent("noiseless q=x"));
    EXPECT_TRUE(ChargeExpressionIsPresent("ic=1 q=x"));
    EXPECT_FALSE(ChargeExpressionIsPresent("1p q=x"));
    EXPECT_FALSE(ChargeExpressionIsPresent(""));
    // The search for r= steps over the flag nojacob but not over a pair, so "x=1 r=2" gives false
    // where the charge search would go on. The equals sign is required, though blanks may stand
    // before it.
    EXPECT_TRUE(ResistanceExpressionIsPresent("r=v(a)"));
    EXPECT_TRUE(ResistanceExpressionIsPresent("nojacob r = 2"));
    EXPECT_FALSE(ResistanceExpressionIsPresent("r v(a)"));
    EXPECT_FALSE(ResistanceExpressionIsPresent("x=1 r=2"));
    EXPECT_TRUE(IsAnonLinearExpression("r \t= 5"));
    EXPECT_FALSE(IsAnonLinearExpression("rr=5"));
    EXPECT_TRUE(NextNonSpaceIsEqualSign("\n\t =1"));
    EXPECT_FALSE(TypeInList(DEV_RES, nullptr));
    EXPECT_TRUE(TypeInList(DEV_MEX504, BJTtypes));
}

TEST_F(ElementCards, AnnotationsBecomeTerminalNames) {
    // The text between the two marks is cut from the node name and kept as the terminal's name.
    // The node itself is plain a, and a terminal without a mark has a null name.
    std::string text = "r1 a\xAB" "x1.in\xBB b 1k";
    sGENinstance* inst = INP2R(ckt, tab, Card(text.c_str()));
    ASSERT_NE(nullptr, inst);
    EXPECT_STREQ("x1.in", inst->GENnodeName[0]);
    EXPECT_EQ(nullptr, inst->GENnodeName[1]);
    EXPECT_EQ(NodeNumber("a"), inst->GENnode[0]);
}

TEST_F(ElementCards, CardsOfUnbuiltFamiliesStopTheRun) {
    // Every card letter whose families are not built gets the one message, naming the
    // letter's first family; the letters of built families parse.
    const sDEVfamily* diode = DEVcardFamily('d');
    ASSERT_NE(nullptr, diode);
    EXPECT_EQ(diode, DEVcardFamily('D'));
    EXPECT_EQ(nullptr, DEVcardFamily('n'));
    EXPECT_EQ(nullptr, DEVcardFamily('x'));
    EXPECT_NE(nullptr, DEVcardFamily('r')->parse);
    // Bytes above 127 are tried as well, since a family may be listed under one. 0 is left out
    // because it would end the card's text, and ASCII capitals because they would repeat their
    // small letters.
    for (int c = 1; c < 256; c++) {
        if (c < 128 && std::isupper(c)) continue;
        const sDEVfamily* f = DEVcardFamily((unsigned char)c);
        if (!f || f->parse) continue;
        // Adds the character's number to a failure, as the character itself may not be printable.
        SCOPED_TRACE(c);
        const std::string text = std::string(1, char(c)) + "1 a b m";
        // The expected text comes from the family's own cardNoun and the card, so a family added
        // to the table is covered without a change here.
        const std::string message =
            Fatal([&] { DEVparseCard(f, ckt, tab, Card(text.c_str()), nullptr); });
        EXPECT_EQ(std::string(f->cardNoun) +
                      " devices are not available in this version of the simulator:\n\"" +
                      text + "\"",
                  message);
    }
    // Spells one message out in full, without leaning on cardNoun. It applies only while diodes
    // are not built, since otherwise the card would go to their parser.
    if (!diode->parse) {
        EXPECT_EQ("diode devices are not available in this version of the simulator:\n"
                  "\"d1 a b dmod\"",
                  Fatal([&] { DEVparseCard(diode, ckt, tab, Card("d1 a b dmod"), nullptr); }));
    }
}

}  // namespace
}  // namespace cardstest
}  // namespace SPICE_NS
