// The schematics shipped in examples/: each is read, connected, drawn and netlisted; the
// netlists are written to the build folder, where the batch program's runs pick them up.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/recordcanvas.h"
#include "schdraw_env.h"
#include "schematic/attributes.h"
#include "schematic/netlist.h"
#include "testpaths.h"

using namespace schdrawtest;

TEST(ShippedSchematics, DrawAndNetlist) {
    InitLibrary();
    const std::string dir = std::string(testpaths::Fixtures()) + "/../../examples/";
    struct Case {
        const char* name;
        std::vector<std::string> cards;  // lines the netlist holds
    } cases[] = {
        {"rc_filter", {"R1 out in 1k", "C1 out 0 1\xb5", ".tran 8m"}},
        {"ce_amplifier", {"Q1 N002 N001 N003 0 QGEN", "RL out 0 10k", ".tran 5m"}},
        {"hierarchy", {"XU1 in mid lowpass params: R=1k\n", "XU2 mid out lowpass params: R=10k\n", ".subckt lowpass IN OUT"}},
        {"lowpass", {"R1 OUT IN {R}", ".param R=1k"}},
    };
    for (const Case& k : cases) {
        const std::string path = dir + k.name + ".asc";
        bool missing = false;
        sSchematic* sch = LoadSchematic(dir.c_str(), path.c_str(), &missing, false);
        ASSERT_NE(sch, nullptr) << path;
        EXPECT_FALSE(missing) << path;
        VRKgrandUpdate(sch, false);
        RecordingCanvas canvas;
        SchDrawContext ctx = GreyContext();
        RedrawSchematic(canvas, ctx, sch, 800, 600, false);
        EXPECT_GT(canvas.Calls("Line").size(), 5u) << k.name;

        const std::string out = std::string(testpaths::BinaryDir()) + "/example_" + k.name + ".net";
        FILE* f = std::fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(WriteSpiceNetlist(dir.c_str(), f, sch), 0) << k.name;
        std::fclose(f);
        // A block's parameters are where its navigator edits them: a new value replaces the
        // old one in the netlist.
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (const sSymbol* sym = ComponentSymbol(&sch->comp[i]); sym && sym->type == kSymBlock) {
                const char* value = GetAttributeStringByID(&sch->comp[i], ATTR_VALUE);
                EXPECT_TRUE(!value || !*value) << k.name << ": " << value;
                const char* params = GetAttributeStringByID(&sch->comp[i], ATTR_SPICELINE);
                EXPECT_TRUE(params && std::strncmp(params, "R=", 2) == 0) << k.name;
            }
        DestroySchematic(sch, true);
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& card : k.cards)
            EXPECT_NE(text.str().find(card), std::string::npos) << k.name << ": " << card << "\n"
                                                                 << text.str();
    }
}
