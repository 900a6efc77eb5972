// The connectivity update, net naming, buses and the netlister's refusals.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/buses.h"
#include "schematic/connectivity.h"
#include "schematic/messages.h"
#include "schematic/netinfo.h"
#include "schematic/netlist.h"
#include "schematic_env.h"

namespace {

// A sheet read from text (symbols from the project's library).
struct Sheet {
    sSchematic* sch = nullptr;
    explicit Sheet(const std::string& body) {
        const std::string text = "Version 4\nSHEET 1 880 680\n" + body;
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        bool missing = false;
        sch = ReadSchematic(f, nullptr, &missing, false);
        std::fclose(f);
        VRKgrandUpdate(sch, false);
    }
    ~Sheet() { DestroySchematic(sch, true); }
    sComp* Comp(const char* name) {
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (cieq(GetComponentName(&sch->comp[i]), name)) return &sch->comp[i];
        return nullptr;
    }
    std::string Pin(const char* comp, int pin) {
        sComp* c = Comp(comp);
        return c && c->net && c->net[pin] ? c->net[pin] : "(none)";
    }
    std::string Netlist(int* result, std::vector<std::string>* messages) {
        MessageCollector collect;
        std::string text = schtest::Capture([&](FILE* f) { *result = WriteSpiceNetlist(nullptr, f, sch); });
        *messages = collect.messages();
        return text;
    }
};

const char kResistor[] = "SYMBOL res %d %d R0\nSYMATTR InstName %s\nSYMATTR Value 1k\n";
std::string Res(int x, int y, const char* name) {
    char b[256];
    std::snprintf(b, sizeof b, kResistor, x, y, name);
    return b;
}

TEST(Connectivity, CutsJoinsAndJunctions) {
    // A label inside a wire cuts it; the pieces share the label's name and stay apart.
    Sheet s("WIRE 0 0 320 0\nFLAG 160 0 A\n");
    ASSERT_EQ(s.sch->nWires, 2u);
    EXPECT_STREQ(s.sch->wire[0].net, "A");
    EXPECT_STREQ(s.sch->wire[1].net, "A");
    EXPECT_EQ(s.sch->nJuncts, 0u);

    // Two collinear wires meeting end to end become one; a wire drawn over part of another
    // ends as one wire covering both.
    Sheet j("WIRE 0 0 96 0\nWIRE 96 0 192 0\nWIRE 0 64 160 64\nWIRE 80 64 240 64\n");
    ASSERT_EQ(j.sch->nWires, 2u);
    EXPECT_EQ(j.sch->wire[0].pnt[0].x, 0);
    EXPECT_EQ(j.sch->wire[0].pnt[1].x, 192);
    EXPECT_EQ(j.sch->wire[1].pnt[1].x, 240);

    // A T gets a dot; a corner does not; a wire over a pin is cut there and dotted.
    Sheet t("WIRE 0 0 192 0\nWIRE 96 0 96 96\nWIRE 300 0 400 0\nWIRE 400 0 400 96\n"
            "WIRE 16 200 16 300\n" + Res(0, 250, "R1"));
    ASSERT_EQ(t.sch->nJuncts, 2u);
    EXPECT_EQ(t.sch->junct[0].pnt.x, 16);
    EXPECT_EQ(t.sch->junct[0].pnt.y, 266);
    EXPECT_EQ(t.sch->junct[1].pnt.x, 96);

    // A slanted wire is cut where a label and another wire's end lie on it, also when they
    // sit in the rows of its ends; points on its line beyond its ends and points in its rows
    // off its line leave it whole.
    Sheet d("WIRE 0 0 128 256\nFLAG 32 64 A\nWIRE 96 192 200 192\nFLAG 160 320 B\n"
            "FLAG 64 64 C\nWIRE 128 256 300 256\n");
    ASSERT_EQ(d.sch->nWires, 5u);
    int slanted = 0;
    for (uint32_t i = 0; i < d.sch->nWires; ++i) {
        const sWire& w = d.sch->wire[i];
        if (w.pnt[0].x != w.pnt[1].x && w.pnt[0].y != w.pnt[1].y) ++slanted;
    }
    EXPECT_EQ(slanted, 3);
}

TEST(Connectivity, ShortedPinsZeroLengthAndLoops) {
    Sheet s("WIRE 16 16 16 96\nWIRE 40 40 40 40\n" + Res(0, 0, "R1"));
    EXPECT_EQ(s.sch->nWires, 0u);
    AllowShortedCompPins = true;
    Sheet keep("WIRE 16 16 16 96\n" + Res(0, 0, "R1"));
    AllowShortedCompPins = false;
    EXPECT_EQ(keep.sch->nWires, 1u);
    // A closed loop of wires is one net and ends.
    Sheet loop("WIRE 0 0 96 0\nWIRE 96 0 96 96\nWIRE 96 96 0 96\nWIRE 0 96 0 0\n");
    ASSERT_EQ(loop.sch->nWires, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(loop.sch->wire[i].net, "N001");
}

TEST(Connectivity, LabelDirections) {
    Sheet s("WIRE 0 0 96 0\nFLAG 0 0 A\nFLAG 300 300 B\nWIRE 500 0 600 100\nFLAG 500 0 C\n");
    for (uint32_t i = 0; i < s.sch->nFlags; ++i) {
        const sFlag& f = s.sch->flag[i];
        const char n = f.name[0];
        EXPECT_EQ(f.wireDir, n == 'A' ? 4u : 0u) << f.name;
        EXPECT_EQ(f.unconnected, n == 'B' ? 1 : 0) << f.name;
    }
    EXPECT_EQ(RotateWireTerm(4, XlationR90), 2u);
    EXPECT_EQ(RotateWireTerm(1, XlationR90), 4u);
    EXPECT_EQ(RotateWireTerm(4 | 1, XlationM0), 8u | 1u);
}

TEST(NetNaming, GeneratedNamesAndPreference) {
    // Unlabelled nets in wire order, skipping a name a label already uses (any case).
    Sheet s("WIRE 0 0 96 0\nWIRE 0 200 96 200\nWIRE 0 400 96 400\nFLAG 0 400 n001\n");
    EXPECT_STREQ(s.sch->wire[0].net, "N002");
    EXPECT_STREQ(s.sch->wire[1].net, "N003");
    // Pins touching without a wire, and pins on nothing.
    Sheet p(Res(0, 0, "R1") + Res(0, 80, "R2") + Res(400, 0, "R3"));
    EXPECT_EQ(p.Pin("R1", 1), "P001");
    EXPECT_EQ(p.Pin("R2", 0), "P001");
    EXPECT_EQ(p.Pin("R1", 0), "NC_01");
    EXPECT_EQ(p.Pin("R2", 1), "NC_02");

    struct Case {
        const char* a;
        const char* b;
        bool secondBetter;
    } cases[] = {{"OUT", "0", true},  {"GND", "OUT", false}, {"N003", "X", true},
                 {"X", "NC_07", false}, {"X", "D[3]", false}, {"D[3]", "X", true},
                 {"5", "VOUT", false},  {"VOUT", "5", true},   {"A", "B", true}};
    for (const auto& c : cases)
        EXPECT_EQ(SecondIsBetter(s.sch, c.a, c.b), c.secondBetter) << c.a << " " << c.b;
}

TEST(NetNaming, BridgesJumpersAndRenaming) {
    // Two labels on one wire net: the better one names it everywhere, even far away.
    Sheet s("WIRE 0 0 96 0\nFLAG 0 0 A\nFLAG 96 0 B\nWIRE 0 200 96 200\nFLAG 0 200 A\n");
    ASSERT_EQ(s.sch->nBridges, 1u);
    for (uint32_t i = 0; i < s.sch->nWires; ++i) EXPECT_STREQ(s.sch->wire[i].net, "B");
    // Expressions follow the renaming in their net-translated copy; the value stays.
    Sheet e("WIRE 0 0 96 0\nFLAG 0 0 A\nFLAG 96 0 B\nSYMBOL bv 300 0 R0\nSYMATTR InstName B1\n"
            "SYMATTR Value V=V(a)*2+V(a,gnd)\n");
    EXPECT_STREQ(GetComponentAttributeValue(e.Comp("B1"), ATTR_VALUE), "V=V(B)*2+V(B,gnd)");
    EXPECT_STREQ(GetAttributeByID(e.Comp("B1"), ATTR_VALUE)->value, "V=V(a)*2+V(a,gnd)");
    // Ground wins over a plain name.
    Sheet g("WIRE 0 0 96 0\nFLAG 0 0 OUT\nFLAG 96 0 0\n");
    EXPECT_STREQ(g.sch->wire[0].net, "0");
    // A resistor of value 0 (with a comment) joins its nets.
    Sheet j("WIRE 16 -64 16 16\nFLAG 16 -64 X\nWIRE 16 96 16 160\nFLAG 16 160 Y\n"
            "SYMBOL res 0 0 R0\nSYMATTR InstName R1\nSYMATTR Value 0 ; a link\n");
    EXPECT_STREQ(j.sch->wire[0].net, j.sch->wire[1].net);

    char* out = nullptr;
    TranslateExpressionNets("V(n003)*2+V(N003,N004)", &out, "N003", "OUT");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "V(OUT)*2+V(OUT,N004)");
    std::free(out);
    out = nullptr;
    TranslateExpressionNets("V(a)", &out, "N003", "OUT");
    EXPECT_EQ(out, nullptr);
}

TEST(NetNaming, ChainedLabelsAreOneNet) {
    // Three wires labelled a and b, c and d, b and c: one net, each resistor to ground on it
    // and the source on a. Pair by pair the renaming split it (R1 and V1 on c, R2 and R3 on d).
    auto res = [](int y, const char* name, const char* value) {
        char b[256];
        std::snprintf(b, sizeof b,
                      "SYMBOL res -16 %d R0\nSYMATTR InstName %s\nSYMATTR Value %s\nFLAG 0 %d 0\n",
                      y - 16, name, value, y + 80);
        return std::string(b);
    };
    Sheet s("WIRE 0 0 96 0\nFLAG 0 0 a\nFLAG 96 0 b\n" + res(0, "R1", "1k") +
            "WIRE 0 200 96 200\nFLAG 0 200 c\nFLAG 96 200 d\n" + res(200, "R2", "2k") +
            "WIRE 0 400 96 400\nFLAG 0 400 b\nFLAG 96 400 c\n" + res(400, "R3", "3k") +
            "SYMBOL voltage 300 0 R0\nSYMATTR InstName V1\nSYMATTR Value 1m\nFLAG 300 0 a\n"
            "FLAG 300 96 0\nTEXT 0 600 Left 2 !.op\n");
    EXPECT_EQ(s.sch->nBridges, 3u);
    int result = -1;
    std::vector<std::string> messages;
    const std::string text = s.Netlist(&result, &messages);
    EXPECT_EQ(result, 0);
    EXPECT_NE(text.find("R1 d 0 1k\nR2 d 0 2k\nR3 d 0 3k\nV1 d 0 1m\n"), std::string::npos) << text;
    for (uint32_t i = 0; i < s.sch->nWires; ++i)
        if (s.sch->wire[i].pnt[0].y == s.sch->wire[i].pnt[1].y) {
            EXPECT_STREQ(s.sch->wire[i].net, "d") << i;
        }
    // A bus bit that a chain of bridges renames takes the chain's name too.
    Sheet bits("WIRE 0 0 96 0\nFLAG 0 0 D[1]\nFLAG 96 0 x\nWIRE 0 200 96 200\nFLAG 0 200 x\n"
               "FLAG 96 200 y\n");
    char** list = nullptr;
    int count = 0;
    ExpandBusBits(bits.sch, "D[0:1]", &list, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0], "D[0]");
    EXPECT_STREQ(list[1], "y");
    EXPECT_STREQ(bits.sch->wire[0].net, "y");
    FreeNodeList(&list, &count);
}

TEST(Buses, WidthsBeyondTheLimitAreRefusedWithTheLabelsName) {
    EXPECT_EQ(BusWidth("D[0:7]"), 8u);
    EXPECT_EQ(BusWidth("A,B[0:1],C*3"), 6u);
    EXPECT_EQ(BusWidth("D[0:5:2]*2"), 6u);
    EXPECT_EQ(BusWidth("D[0:65535]"), kMaxBusBits);
    EXPECT_EQ(BusWidth("D[0:65536]"), kMaxBusBits + 1);
    EXPECT_EQ(BusWidth("A*2000000000"), kMaxBusBits + 1);
    EXPECT_EQ(BusWidth("D[0:50000000]"), kMaxBusBits + 1);
    EXPECT_EQ(BusWidth("D[0:9223372036854775807]"), kMaxBusBits + 1);
    EXPECT_EQ(BusWidth("A*99999999999999999999"), kMaxBusBits + 1);
    EXPECT_EQ(BusWidth("X[0:3]*20000"), kMaxBusBits + 1);
    // Such a name expands to nothing, at once.
    for (const char* wide : {"A*2000000000", "D[0:50000000]", "A,D[1:9999999]"}) {
        char** list = nullptr;
        int count = 0;
        ExpandBusBits(nullptr, wide, &list, &count);
        EXPECT_EQ(count, 0) << wide;
        FreeNodeList(&list, &count);
        EXPECT_EQ(NexpandedBusBits(wide), 0) << wide;
    }
    EXPECT_EQ(NexpandedBusBits("D[0:65535]"), 65536);
    EXPECT_EQ(NexpandedBusBits("D[9223372036854775806:9223372036854775807]"), 2);

    // The netlister refuses the label (or the instance, or the pin) with a message naming it.
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {"WIRE 0 0 96 0\nFLAG 0 0 A*2000000000\n" + Res(200, 0, "R1"),
         "Netlist error:  Net label, A*2000000000, names a bus of more than 65536 bits"},
        {"WIRE 0 0 96 0\nFLAG 0 0 D[0:50000000]\nBUSTAP 96 0 112 16\n",
         "Netlist error:  Net label, D[0:50000000], names a bus of more than 65536 bits"},
        {Res(0, 0, "R[0:99999999]"),
         "Netlist error:  Instance name, R[0:99999999], names an array of more than 65536 parts"},
    };
    for (const auto& c : cases) {
        Sheet sheet(c.body);
        int result = -1;
        std::vector<std::string> messages;
        sheet.Netlist(&result, &messages);
        EXPECT_EQ(result, 3) << c.body;
        ASSERT_FALSE(messages.empty()) << c.body;
        EXPECT_EQ(messages.back(), c.message);
    }
    // At the limit a bus still netlists.
    Sheet wide("WIRE 0 0 96 0\nFLAG 0 0 D[1:65536]\n" + Res(0, 200, "R[1:65536]"));
    int result = -1;
    std::vector<std::string> messages;
    const std::string text = wide.Netlist(&result, &messages);
    EXPECT_EQ(result, 0);
    EXPECT_NE(text.find("\nR[65536] "), std::string::npos) << text.substr(0, 200);
}

TEST(Buses, NamesAndExpansion) {
    struct Name {
        const char* name;
        bool bus;
    } names[] = {{"D[0:7]", true}, {"A,B", true}, {"A,", false}, {"D[3]", false},
                 {"D[2-3]", true}, {"X*2", true}, {"X*", false}, {"(a;b)", true}};
    for (const auto& n : names) EXPECT_EQ(IsBusName(n.name), n.bus) << n.name;

    struct Expansion {
        const char* text;
        std::vector<std::string> bits;
    } expansions[] = {
        {"D[0:3]", {"D[0]", "D[1]", "D[2]", "D[3]"}},
        {"D[3:1]", {"D[3]", "D[2]", "D[1]"}},
        {"D{0:1}", {"D[0]", "D[1]"}},
        {"D[0:5:2]", {"D[0]", "D[2]", "D[4]"}},
        {"A[1:2]x", {"A[1]x", "A[2]x"}},
        {"P[q]R[0:1]", {"P[q]R[0]", "P[q]R[1]"}},
        {"CLK*3", {"CLK", "CLK", "CLK"}},
        {"D[0:1]*2", {"D[0]", "D[1]", "D[0]", "D[1]"}},
        {"A,B[0:1]", {"A", "B[0]", "B[1]"}},
        {"plain", {"plain"}},
    };
    for (const auto& e : expansions) {
        char** list = nullptr;
        int count = 0;
        ExpandBusBits(nullptr, e.text, &list, &count);
        std::vector<std::string> got(list, list + count);
        EXPECT_EQ(got, e.bits) << e.text;
        FreeNodeList(&list, &count);
    }
    const char* cursor = "A,{B,C},,D";
    DString node;
    std::vector<std::string> parts;
    while (GetNodeName(&cursor, &node)) parts.emplace_back(node.str());
    EXPECT_EQ(parts, (std::vector<std::string>{"A", "{B,C}", "", "D"}));
    const char* m = "X*Y*3";
    EXPECT_EQ(ParseBusMultifier(&m), 1);
    m = "X*0";
    EXPECT_EQ(ParseBusMultifier(&m), 0);
}

TEST(Buses, BusListAndMarks) {
    Sheet s("WIRE 0 0 320 0\nFLAG 0 0 D[0:7]\nFLAG 500 500 d[0:7]\nWIRE 0 200 96 200\n"
            "BUSTAP 0 200 16 216\n");
    ASSERT_EQ(s.sch->nBuses, 1u);
    EXPECT_STREQ(s.sch->bus[0].name, "D[0:7]");
    for (uint32_t i = 0; i < s.sch->nWires; ++i)
        EXPECT_EQ(s.sch->wire[i].isBus, s.sch->wire[i].net && !std::strcmp(s.sch->wire[i].net, "D[0:7]"));
}

TEST(Netlister, BadInputIsRefusedWithItsMessage) {
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {Res(0, 0, "R1") + Res(200, 0, "r1"), "Netlist error: Duplicated Instance Name, \"r1\""},
        {"SYMBOL nosuchpart 0 0 R0\nSYMATTR InstName U9\n" + Res(200, 0, "R1"), ""},
        {"WIRE 0 0 96 0\nFLAG 0 0 D[0:1]\nWIRE 0 0 0 -50\nFLAG 0 -50 X\n", ""},
    };
    for (const auto& c : cases) {
        MessageCollector quiet;
        Sheet s(c.body);
        const bool readerWarned = !quiet.messages().empty();
        int result = -1;
        std::vector<std::string> messages;
        const std::string text = s.Netlist(&result, &messages);
        if (!c.message.empty()) {
            EXPECT_EQ(result, 3) << c.body;
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back(), c.message);
        } else {
            EXPECT_EQ(result, 0) << c.body;
            EXPECT_NE(text.find(".end\n"), std::string::npos);
        }
        if (c.body.find("nosuchpart") != std::string::npos) {
            // The reader said the symbol is missing; the part is left out of the netlist.
            EXPECT_TRUE(readerWarned);
            EXPECT_EQ(text.find("U9"), std::string::npos) << text;
            EXPECT_NE(text.find("R1 NC_01 NC_02 1k\n"), std::string::npos) << text;
        }
    }
}

TEST(Netlister, AnalysisSelectionAndNames) {
    Sheet s(Res(0, 0, "Load") + "TEXT 0 200 Left 2 !.op\\n.tran 1m\\n.ac dec 10 1 1k\n");
    int result = -1;
    std::vector<std::string> messages;
    const std::string text = s.Netlist(&result, &messages);
    EXPECT_EQ(result, 0);
    EXPECT_NE(text.find("R\xA7Load NC_01 NC_02 1k\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".op\n.tran 1m\n.backanno\n.end\n"), std::string::npos) << text;
    EXPECT_EQ(AnalysisCommand("  ..tran 1m"), 5);
    EXPECT_EQ(AnalysisCommand(",ac dec 1 1 2"), 1);
    EXPECT_EQ(AnalysisCommand("tran"), 0);
    Sheet empty("");
    EXPECT_EQ(empty.Netlist(&result, &messages), "*\n.backanno\n.end\n");
}

}  // namespace

namespace {

TEST(Connectivity, RemovalByMaskAndGrowingTheLabelArray) {
    Sheet s("WIRE 0 0 96 0\nWIRE 0 200 96 200\nFLAG 0 0 A\nFLAG 0 200 B\n" + Res(400, 0, "R1") +
            Res(600, 0, "R2") + "TEXT 0 300 Left 2 ;note\n");
    // Label names survive a new label array: the nets point into the new one.
    ReallocFlags(s.sch, 5);
    ASSERT_EQ(s.sch->nFlags, 5u);
    EXPECT_EQ(s.sch->wire[0].net, s.sch->flag[0].name);
    EXPECT_STREQ(s.sch->wire[1].net, "B");
    s.sch->wire[0].uflags = kSelected;
    s.sch->comp[0].uflags = kSelected;
    s.sch->text[0].uflags = kSelected;
    DeleteByMask(s.sch, kSelected);
    EXPECT_EQ(s.sch->nWires, 1u);
    EXPECT_EQ(s.sch->nComps, 1u);
    EXPECT_STREQ(GetComponentName(&s.sch->comp[0]), "R2");
    EXPECT_EQ(s.sch->nTexts, 0u);
    EXPECT_EQ(s.sch->text, nullptr);
    int outside = 0;
    DeleteByAddress(s.sch, &outside);  // not an element of the sheet: nothing happens
    EXPECT_EQ(s.sch->nWires, 1u);
}

}  // namespace
