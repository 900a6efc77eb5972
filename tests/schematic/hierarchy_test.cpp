// Hierarchical names of a sub-sheet and the block symbol made from a sheet's port labels.
#include <string>

#include <strings.h>

#include "foundation/miscutil.h"
#include "schematic/hierarchy.h"
#include "schematic/messages.h"
#include "schematic/records.h"
#include "schematic_env.h"

namespace {

// A sheet whose ports are given directly (name and parent net).
struct Ports {
    sSchematic sch{};
    explicit Ports(std::initializer_list<std::pair<const char*, const char*>> ports) {
        sch.nPorts = uint32_t(ports.size());
        // The array comes from calloc and the strings from strdup, to match the std::free calls in
        // the destructor.
        sch.port = static_cast<sPort*>(std::calloc(ports.size(), sizeof(sPort)));
        int i = 0;
        for (const auto& [name, net] : ports) {
            sch.port[i].pinName = strdup(name);
            sch.port[i++].parentNet = strdup(net);
        }
    }
    // The sheet never goes through DestroySchematic; this object owns the port array and its
    // strings and releases them itself.
    ~Ports() {
        for (uint32_t i = 0; i < sch.nPorts; ++i) {
            std::free(sch.port[i].pinName);
            std::free(sch.port[i].parentNet);
        }
        std::free(sch.port);
    }
};

TEST(Hierarchy, MangledNames) {
    Ports p({{"IN", "N005"}, {"D[0:1]", "BUS[4:5]"}});
    SheetPlace x1;
    x1.topSchematic = "/d/top.asc";
    x1.instanceName = "X1";
    std::string b;
    // A net that is not a port is local to the sheet and gets the instance name in front.
    EXPECT_STREQ(MangleNetName(x1, &p.sch, "N", b), "X1:N");
    // A port takes the name of the net it joins in the parent sheet, and letter case does not
    // matter. Node 0 and names starting with $G_ are global and pass unchanged.
    EXPECT_STREQ(MangleNetName(x1, &p.sch, "in", b), "N005");
    EXPECT_STREQ(MangleNetName(x1, &p.sch, "0", b), "0");
    EXPECT_STREQ(MangleNetName(x1, &p.sch, "$G_VDD", b), "$G_VDD");
    // Bus ports map by position: D[1] is the second bit of D[0:1], so it takes the second bit of
    // BUS[4:5].
    EXPECT_STREQ(MangleNetName(x1, &p.sch, "D[1]", b), "BUS[5]");
    EXPECT_EQ(Mangle(x1), "X1");

    SheetPlace x2 = x1;
    // Places X2 inside X1: mangle carries the path of the enclosing sheet and instanceName adds
    // the last step.
    x2.mangle = Mangle(x1);
    x2.instanceName = "X2";
    EXPECT_STREQ(MangleNetName(x2, nullptr, "N", b), "X1:X2:N");
    EXPECT_EQ(MangleComponentName(x2, "R"), "X1:X2:R");
    // The parent net lives in the sheet of X1, so it gets that prefix only, without X2.
    EXPECT_STREQ(MangleNetName(x2, &p.sch, "D[0]", b), "X1:BUS[4]");

    SheetPlace unnamed;
    unnamed.topSchematic = "/d/top.asc";
    unnamed.instanceName = " ";
    // A blank instance name counts as empty, but the colon is still written.
    EXPECT_STREQ(MangleNetName(unnamed, nullptr, "N", b), ":N");
}

TEST(Hierarchy, BlockSymbolFromPortLabels) {
    sSchematic sch{};
    sFlag flags[5] = {};
    // Port kind 1 is an input, 2 an output and 0 a plain label that makes no pin.
    auto set = [](sFlag& f, const char* name, uint32_t port) {
        f.name = const_cast<char*>(name);  // borrowed: the sheet here is never destroyed
        f.port = port;
    };
    set(flags[0], "B", 1);
    set(flags[1], "Y", 2);
    set(flags[2], "A", 1);
    set(flags[3], "free", 0);
    sch.flag = flags;
    sch.nFlags = 4;
    std::string text;
    ASSERT_TRUE(BlockSymbolText(&sch, &text));
    // Inputs go on the left in name order, 32 units apart around the centre, so A sits at -16 and
    // B at 16. The single output Y sits at 0. Order numbers run through the inputs first and then
    // the right side.
    EXPECT_EQ(text,
              "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -32 -40 32 40\nWINDOW 0 0 -40 Bottom 2\n"
              "PIN -32 -16 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
              "PIN -32 16 LEFT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n"
              "PIN 32 0 RIGHT 8\nPINATTR PinName Y\nPINATTR SpiceOrder 3\n");
    // One name used as input and as output becomes one bidirectional pin on the right.
    set(flags[3], "a", 2);
    ASSERT_TRUE(BlockSymbolText(&sch, &text));
    // A leaves the left side, so B alone is numbered there and A becomes 2. It shares the right
    // side with Y, which puts it at -16.
    EXPECT_NE(text.find("PIN 32 -16 RIGHT 8\nPINATTR PinName A\nPINATTR SpiceOrder 2\n"), std::string::npos)
        << text;
    // Without port labels there is no symbol, only the message.
    MessageCollector collect;
    sch.nFlags = 0;
    EXPECT_FALSE(BlockSymbolText(&sch, &text));
    ASSERT_EQ(collect.messages().size(), 1u);
    sch.flag = nullptr;
}

}  // namespace

namespace {

// The fields of a waveform data set that the relabelling uses.
struct FakeVar {
    // Both names are heap strings. The test frees whatever the relabelling leaves in them, so any
    // replacement has to suit std::free.
    char* lookupName;
    char* displayName;
    uint8_t annotated;
};
// DoAnnotateSubcktPinNames accepts this local type, so the member names and the lookup method must
// match the ones it uses.
struct FakeDataSet {
    uint32_t m_nVars = 0;
    FakeVar* m_vars = nullptr;
    std::string backAnno;
    // Compares the start of the line without regard to case and returns what follows the name and
    // one separator: for xu1 the line XU1 1 2 gives 1 2.
    const char* FindBackAnnoInfo(const char* name) {
        return strncasecmp(backAnno.c_str(), name, std::strlen(name)) == 0
                   ? backAnno.c_str() + std::strlen(name) + 1
                   : nullptr;
    }
};

TEST(Hierarchy, SubcircuitPinCurrentsTakeThePinNames) {
    FakeVar vars[3] = {{copy("time"), copy("time"), 0},
                       {copy("ix(xu1:1)"), copy("Ix(XU1:1)"), 0},
                       {copy("ix(xu1:2)"), copy("Ix(XU1:2)"), 0}};
    FakeDataSet data;
    data.m_nVars = 3;
    data.m_vars = vars;
    data.backAnno = "XU1 1 2";
    // The instance name comes first, then the pin names in order, so pin 1 becomes IN and pin 2
    // becomes OUT.
    const std::vector<std::string> table = {"XU1", "IN", "OUT"};
    DoAnnotateSubcktPinNames(&data, table);
    EXPECT_STREQ(vars[1].displayName, "Ix(XU1:IN)");
    // The lookup name is in lower case and loses the ix( ) wrapper that the display name keeps.
    EXPECT_STREQ(vars[1].lookupName, "xu1:in");
    EXPECT_STREQ(vars[2].displayName, "Ix(XU1:OUT)");
    DoAnnotateSubcktPinNames(&data, table);  // a second pass changes nothing
    EXPECT_STREQ(vars[2].displayName, "Ix(XU1:OUT)");
    for (FakeVar& v : vars) {
        std::free(v.lookupName);
        std::free(v.displayName);
    }
}

}  // namespace
