// Element cards of the semiconductor devices: nodes, models, messages.
#include "cards_fixture.h"

#include "foundation/engineering.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/dio/diodefs.h"

namespace SPICE_NS {
namespace cardstest {
namespace {

class SemiCards : public CardsTest {
protected:
    int NodeNumber(const char* name) {
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n->number;
        return -1;
    }
    void SetUp() override {
        CardsTest::SetUp();
        char* zero = copy("0");
        if (INPgndInsert(ckt, &zero, tab, &ground) == OK) AddTrash(zero);
    }
    sCKTnode* ground = nullptr;
};

TEST_F(SemiCards, DiodeNodesModelAndArea) {
    Models({".model dmod d is=2e-14", ".model fn d level=2", ".model rmod res"});
    sCard* card = Card("d1 a b dmod 3 m=2");
    sGENinstance* inst = INP2D(ckt, tab, card);
    ASSERT_NE(nullptr, inst);
    EXPECT_EQ(DEV_DIO, inst->GENmodPtr->GENmodType);
    EXPECT_STREQ("dmod", inst->GENmodPtr->GENmodName);
    EXPECT_EQ(NodeNumber("a"), inst->GENnode[0]);
    EXPECT_EQ(NodeNumber("b"), inst->GENnode[1]);
    auto* d = static_cast<sDIOinstance*>(inst);
    EXPECT_DOUBLE_EQ(3.0, d->DIOarea);
    EXPECT_DOUBLE_EQ(2.0, d->DIOm);
    EXPECT_EQ("", Error(card));

    sGENinstance* fn = INP2D(ckt, tab, Card("d2 a b fn"));
    ASSERT_NE(nullptr, fn);
    EXPECT_EQ(DEV_FND, fn->GENmodPtr->GENmodType);

    sCard* wrong = Card("d3 a b rmod");
    EXPECT_EQ(nullptr, INP2D(ckt, tab, wrong));
    EXPECT_EQ("Incorrect model type: rmod(" + std::to_string(DEV_RES) + ") for a Diode",
              Error(wrong));

    sCard* unknown = Card("d4 a b dmod foo=1");
    EXPECT_NE(nullptr, INP2D(ckt, tab, unknown));
    EXPECT_NE(std::string::npos, Error(unknown).find("foo")) << Error(unknown);
}

TEST_F(SemiCards, DiodeCardErrors) {
    EXPECT_EQ("Missing Anode node for D1", Fatal([&] { INP2D(ckt, tab, Card("d1")); }));
    EXPECT_EQ("Missing Cathode node for D2", Fatal([&] { INP2D(ckt, tab, Card("d2 a")); }));
    EXPECT_EQ("Missing model value for D3", Fatal([&] { INP2D(ckt, tab, Card("d3 a b")); }));
    // A batch run has nobody to ask about a missing model.
    EXPECT_EQ(" Unable to find definition of model \"nosuch\"\n",
              Fatal([&] { INP2D(ckt, tab, Card("d4 a b nosuch")); }));
    // With somebody to ask who answers "go on", the card uses the default model "D".
    int window = 0;
    TheChartWindow = &window;
    SetMessageReceiver(ContinueReceiver);
    sGENinstance* inst = INP2D(ckt, tab, Card("d5 a b nosuch"));
    ASSERT_NE(nullptr, inst);
    EXPECT_STREQ("D", inst->GENmodPtr->GENmodName);
    EXPECT_EQ(DEV_DIO, inst->GENmodPtr->GENmodType);
}

TEST_F(SemiCards, CardsOfFamiliesNotBuiltNameTheFamily) {
    Models({".model q1mod npn level=504", ".model jmod njf", ".model zm nmf"});
    const struct {
        const char* card;
        const char* family;
    } cases[] = {
        {"q1 c b e q1mod", "Mextram (bipolar model level 504)"},
        {"q2 c b e s q1mod", "Mextram (bipolar model level 504)"},
    };
    for (const auto& c : cases) {
        const std::string text = Fatal([&] {
            sCard* card = Card(c.card);
            if (c.card[0] == 'q')
                INP2Q(ckt, tab, card, ground);
            else if (c.card[0] == 'j')
                INP2J(ckt, tab, card);
            else if (c.card[0] == 'm')
                INP2M(ckt, tab, card);
            else
                INP2Z(ckt, tab, card);
        });
        EXPECT_EQ(std::string(c.family) +
                      " devices are not available in this version of the simulator:\n\"" +
                      c.card + "\"",
                  text);
    }
}

TEST_F(SemiCards, MissingNodeMessages) {
    const struct {
        const char* card;
        const char* message;
    } cases[] = {
        {"q1 c", "Missing Base node for Q1"},
        {"q2 c b", "Missing Emitter node for Q2"},
        {"q3 c b e", "Missing model value for Q3"},
        {"j1 d", "Missing Gate node for J1"},
        {"j2 d g", "Missing Source node for J2"},
        {"j3 d g s", "Missing model value for J3"},
        {"z1", "Missing Drain node for Z1"},
        {"m1 d g", "Missing Source node for M1"},
        {"m2 d g s", "Missing bulk node or model value for M2"},
    };
    for (const auto& c : cases) {
        const std::string text = Fatal([&] {
            sCard* card = Card(c.card);
            switch (c.card[0]) {
            case 'q': INP2Q(ckt, tab, card, ground); break;
            case 'j': INP2J(ckt, tab, card); break;
            case 'z': INP2Z(ckt, tab, card); break;
            default: INP2M(ckt, tab, card); break;
            }
        });
        EXPECT_EQ(c.message, text) << c.card;
    }
}

TEST_F(SemiCards, MosfetNodeCountsAndModelKinds) {
    Models({".model n4 nmos level=14", ".model soi nmos level=9", ".model hv nmos level=73",
            ".model vd vdmos", ".model dm d"});
    EXPECT_EQ("M1: Only a level 9 B3SOI can have 5 nodes",
              Fatal([&] { INP2M(ckt, tab, Card("m1 d g s b x n4")); }));
    EXPECT_EQ("M2: Only a level 9 B3SOI can have 7 nodes",
              Fatal([&] { INP2M(ckt, tab, Card("m2 d g s b x y z hv")); }));
    EXPECT_EQ("MOSFET m3: the Vertical DMOS FET requires the source and bulk to be the same "
              "node.",
              Fatal([&] { INP2M(ckt, tab, Card("m3 d g s b vd")); }));
    // Five to seven nodes are allowed for a B3SOI model; the terminals the card leaves out
    // are marked absent.
    sGENinstance* soi7 = nullptr;
    EXPECT_EQ("<none>", Fatal([&] { soi7 = INP2M(ckt, tab, Card("m4 d g s b e p t soi")); }));
    ASSERT_NE(nullptr, soi7);
    EXPECT_EQ(DEV_B3SOI, soi7->GENmodPtr->GENmodType);
    sGENinstance* soi5 = nullptr;
    EXPECT_EQ("<none>", Fatal([&] { soi5 = INP2M(ckt, tab, Card("m8 d g s b e soi")); }));
    ASSERT_NE(nullptr, soi5);
    EXPECT_NE(-1, soi5->GENnode[4]);
    EXPECT_EQ(-1, soi5->GENnode[5]);
    EXPECT_EQ(-1, soi5->GENnode[6]);
    // A HiSIM-HV device takes a fifth (and sixth) node.
    sGENinstance* hv5 = nullptr;
    EXPECT_EQ("<none>", Fatal([&] { hv5 = INP2M(ckt, tab, Card("m5 d g s b e hv")); }));
    ASSERT_NE(nullptr, hv5);
    EXPECT_GT(hv5->GENnode[4], 0);
    sCard* wrong = Card("m6 d g s b dm");
    EXPECT_EQ("<none>", Fatal([&] { EXPECT_EQ(nullptr, INP2M(ckt, tab, wrong)); }));
    EXPECT_EQ("Incorrect model type: dm(" + std::to_string(DEV_DIO) + ") for a MOSFET",
              Error(wrong));
    EXPECT_EQ(" Unable to find definition of model \"nosuch\"\n",
              Fatal([&] { INP2M(ckt, tab, Card("m7 d g s b nosuch l=2u")); }));
}

TEST_F(SemiCards, VdmosBulkBindsNoTerminal) {
    Models({".model vd vdmos"});
    // As in a subcircuit, every node token carries its annotation; the bulk, the source's
    // node, is no terminal of the three-terminal device and keeps no name of its own.
    const std::string text = "m1 d\xAB" "x1.out\xBB g\xAB" "x1.in\xBB s\xAB" "x1.vdd\xBB "
                             "s\xAB" "x1.vdd\xBB vd";
    sGENinstance* inst = nullptr;
    EXPECT_EQ("<none>", Fatal([&] { inst = INP2M(ckt, tab, Card(text.c_str())); }));
    ASSERT_NE(nullptr, inst);
    EXPECT_EQ(DEV_VDMOS1, inst->GENmodPtr->GENmodType);
    EXPECT_STREQ("x1.vdd", inst->GENnodeName[2]);
    EXPECT_EQ(nullptr, inst->GENnodeName[3]);
    EXPECT_EQ(NodeNumber("s"), inst->GENnode[2]);
}

TEST_F(SemiCards, DiodeFieldsOffIcTemp) {
    Models({".model dmod d"});
    sCard* card = Card("d1 a b dmod 2 off ic=0.3 temp=50 perim=4 n=2");
    auto* d = static_cast<sDIOinstance*>(INP2D(ckt, tab, card));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("", Error(card));
    EXPECT_DOUBLE_EQ(2.0, d->DIOarea);
    EXPECT_TRUE(d->DIOflags & DIO_OFF);
    EXPECT_DOUBLE_EQ(0.3, d->DIOic);
    EXPECT_DOUBLE_EQ(323.15, d->DIOtemp);
    EXPECT_DOUBLE_EQ(4.0, d->DIOperim);
    EXPECT_DOUBLE_EQ(2.0, d->DIOn);
}

TEST_F(SemiCards, BipolarFourthTokenIsModelOrSubstrate) {
    Models({".model qmod npn"});
    // A model name: the substrate is ground and no node of that name is made.
    Fatal([&] { INP2Q(ckt, tab, Card("q1 c b e qmod"), ground); });
    EXPECT_EQ(-1, NodeNumber("qmod"));
    // In square brackets the same name is the substrate node, and the model follows.
    Fatal([&] { INP2Q(ckt, tab, Card("q2 c b e [qmod] qmod"), ground); });
    EXPECT_NE(-1, NodeNumber("qmod"));
}

// The M card's question is a whole message: it comes as the text to show (LPARAM), with no
// model name (WPARAM), so that it is not shown as "Missing model definition for M1: ...".
std::string LastMissingModelText;
LRESULT RecordingReceiver(int, WPARAM model, LPARAM text) {
    LastMissingModelText = model ? "model name " + std::string(reinterpret_cast<const char*>(model))
                                 : reinterpret_cast<const char*>(text);
    return 1;
}

TEST_F(SemiCards, MosfetMissingModelNamesLengthAndWidth) {
    int window = 0;
    TheChartWindow = &window;
    SetMessageReceiver(RecordingReceiver);
    const bool saved = NoGreekMus;
    NoGreekMus = true;
    // The user goes on: the card takes the default model (level 1).
    EXPECT_EQ("<none>", Fatal([&] { INP2M(ckt, tab, Card("m1 d g s b nosuch l=2u w=10u")); }));
    EXPECT_EQ("M1: Can't find definition of model \"nosuch\" L=2u W=10u", LastMissingModelText);
    Fatal([&] { INP2M(ckt, tab, Card("m2 d g s b nosuch")); });
    EXPECT_EQ("M2: Can't find definition of model \"nosuch\"", LastMissingModelText);
    NoGreekMus = saved;
}

TEST_F(SemiCards, EngineeringFormatForMessages) {
    char buffer[64];
    const bool saved = NoGreekMus;
    NoGreekMus = false;
    EngineeringFormat(buffer, 2.2e-6);
    EXPECT_STREQ("2.2\xB5", buffer);
    NoGreekMus = true;
    EngineeringFormat(buffer, 2.2e-6);
    EXPECT_STREQ("2.2u", buffer);
    NoGreekMus = saved;
    EngineeringFormat(buffer, 0.0);
    EXPECT_STREQ("0", buffer);
    EngineeringFormat(buffer, 1500.0);
    EXPECT_STREQ("1.5K", buffer);
    EngineeringFormat(buffer, 3e-13);
    EXPECT_STREQ("300f", buffer);
    EngineeringFormat(buffer, 4.7e7);
    EXPECT_STREQ("47Meg", buffer);
}

}  // namespace
}  // namespace cardstest
}  // namespace SPICE_NS
