// The file side of the schematic document: companion names, the save path of a binary sheet,
// and the tab stops of the reports.
#include "documents/schdocfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SchematicFiles, CompanionNamesAndSavePath) {
    struct Case {
        const char *path, *net, *opRaw, *save;
    } cases[] = {
        {"/d/amp.asc", "/d/amp.net", "/d/amp.op.raw", "/d/amp.asc"},
        {"/d/AMP.ASC", "/d/AMP.net", "/d/AMP.op.raw", "/d/AMP.ASC"},
        {"/d/old.Sch", "/d/old.net", "/d/old.op.raw", "/d/old.asc"},
        // Any other extension stays in the base; a '.' of a folder is no extension.
        {"/d/amp.txt", "/d/amp.txt.net", "/d/amp.txt.op.raw", "/d/amp.txt"},
        {"/d.asc/amp", "/d.asc/amp.net", "/d.asc/amp.op.raw", "/d.asc/amp"},
    };
    for (const Case& c : cases) {
        SchematicNames n = ComputeSchematicFileNames(c.path);
        EXPECT_EQ(n.netlist, c.net) << c.path;
        EXPECT_EQ(n.dotOpRaw, c.opRaw) << c.path;
        EXPECT_EQ(SchematicSavePath(c.path), c.save) << c.path;
    }
    EXPECT_EQ(ComputeSchematicFileNames("/d/amp.asc").dir, "/d");
    EXPECT_EQ(ComputeSchematicFileNames("/d/amp.asc").eff, "/d/amp.eff");
}

TEST(SchematicFiles, ReportTabStops) {
    // Short fields: the second, third and fourth start at 10, 35 and 50; the fourth tab also
    // stops at 50, so the fifth follows the fourth directly; the sixth starts at 60.
    EXPECT_EQ(TabStopped("a\tb\tc\t\td\te"),
              "a" + std::string(9, ' ') + "b" + std::string(24, ' ') + "c" +
                  std::string(14, ' ') + "d" + std::string(9, ' ') + "e");
    EXPECT_EQ(TabStopped("a\tb\tc\td\te"),
              "a" + std::string(9, ' ') + "b" + std::string(24, ' ') + "c" +
                  std::string(14, ' ') + "de");
    // A field that reaches its stop gets no space.
    EXPECT_EQ(TabStopped("0123456789AB\tx"), "0123456789ABx");
}

}  // namespace
