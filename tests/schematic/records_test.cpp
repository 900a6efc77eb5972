/*
 * Checks who owns what in the schematic records: cloning, destroying, the growing symbol table and
 * the lookup of flag names. Sheets come from fixture files and get hand-made net information, so
 * that pointers between records are known exactly. The tests then compare addresses as well as
 * texts, since a copy with the right words can still point into its source. Destruction is tried
 * in both orders, with the surviving sheet written out afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/records.h"
#include "schematic_env.h"

namespace {

sSchematic* LoadFixture(const char* name) {
    const std::string path = schtest::FixtureDir() + "/" + name;
    return LoadSchematic(schtest::FixtureDir().c_str(), path.c_str(), nullptr, false);
}

// Gives the sheet the net information the connectivity update would: one generated name,
// wire nets and the first component's pin nets.
void AddNetInfo(sSchematic* sch) {
    // What the reader's own connectivity update made gives way to the hand-made set.
    RemoveNetInfo(sch);
    // These strings and the array are freed first because the assignments below overwrite the
    // pointers to them.
    for (uint32_t i = 0; i < sch->nBuses; ++i) std::free(sch->bus[i].name);
    std::free(sch->bus);
    std::free(sch->text[0].netText);
    sch->nNetNames = 1;
    sch->netName = static_cast<char**>(tmalloc(sizeof(char*)));
    sch->netName[0] = copy("N001");
    // Wire and pin nets borrow their strings: from the name list, from a flag, or from a literal.
    // The sheet must therefore have at least two wires, three flags, a component and a text.
    sch->wire[0].net = sch->netName[0];
    sch->wire[1].net = sch->flag[2].name;
    sComp& c = sch->comp[0];
    c.net = static_cast<const char**>(tmalloc(2 * sizeof(char*)));
    c.net[0] = sch->netName[0];
    c.net[1] = "0";
    sch->nBuses = 1;
    sch->bus = static_cast<sBus*>(tmalloc(sizeof(sBus)));
    sch->bus[0].name = copy("D[0:7]");
    sch->text[0].netText = copy(".tran 20u");
}

}  // namespace

TEST(SchematicRecords, CloneIsIndependentOfItsSource) {
    for (bool destroySourceFirst : {true, false}) {
        sSchematic* source = LoadFixture("rc.asc");
        ASSERT_NE(source, nullptr);
        AddNetInfo(source);
        sSchematic* clone = CloneSchematic(source);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone->netName, source->netName);
        EXPECT_STREQ(clone->netName[0], "N001");
        // The borrowed pointers must have been moved over to the clone's own strings. Otherwise
        // they would dangle once the source is destroyed.
        EXPECT_EQ(clone->wire[0].net, clone->netName[0]);  // into the copy's own storage
        EXPECT_EQ(clone->wire[1].net, clone->flag[2].name);
        EXPECT_EQ(clone->comp[0].net[0], clone->netName[0]);
        EXPECT_STREQ(clone->comp[0].net[1], "0");
        EXPECT_STREQ(clone->bus[0].name, "D[0:7]");
        EXPECT_EQ(clone->text[0].netText, nullptr);
        // The port list is shared and not copied. That is why the clone is destroyed with false
        // and the source with true in both branches; true on both would free the list twice.
        EXPECT_EQ(clone->port, source->port);
        EXPECT_NE(clone->comp[0].attribute, source->comp[0].attribute);
        // Taken while both sheets exist, so that the survivor can be compared after the other is
        // gone.
        const std::string expected = schtest::Capture([&](FILE* f) { WriteSchematic(f, source); });
        if (destroySourceFirst) {
            DestroySchematic(source, true);
            EXPECT_EQ(schtest::Capture([&](FILE* f) { WriteSchematic(f, clone); }), expected);
            DestroySchematic(clone, false);
        } else {
            DestroySchematic(clone, false);
            EXPECT_EQ(schtest::Capture([&](FILE* f) { WriteSchematic(f, source); }), expected);
            DestroySchematic(source, true);
        }
    }
    EXPECT_EQ(CloneSchematic(nullptr), nullptr);
    EXPECT_EQ(CloneRam(nullptr, 4), nullptr);
}

TEST(SchematicRecords, DestroyMembersLeavesAnEmptySheet) {
    sSchematic* sch = LoadFixture("elements.asc");
    ASSERT_NE(sch, nullptr);
    // The ports are added by hand, so the test knows that there is a list which could be lost. The
    // final DestroySchematic with true releases it.
    sch->nPorts = 1;
    sch->port = static_cast<sPort*>(tmalloc(sizeof(sPort)));
    sch->port[0] = {copy("a"), copy("N002")};
    DestroySchematicMembers(sch);
    EXPECT_EQ(sch->nComps, 0u);
    EXPECT_EQ(sch->comp, nullptr);
    EXPECT_EQ(sch->nTexts + sch->nWires + sch->nFlags + sch->nArcs, 0u);
    EXPECT_EQ(sch->path, nullptr);
    EXPECT_EQ(sch->nPorts, 1u);  // the port list stays with the sheet
    DestroySchematicMembers(nullptr);
    DestroySchematic(sch, true);
}

TEST(SchematicRecords, SymbolTableGrowsInSteps) {
    if (!Symbol) AddSymbolTableEntry();
    EXPECT_GE(NmaxSymbols, 128u);
    EXPECT_EQ(NmaxSymbols % 128, 0u);
    // Kept as an index and not as a pointer, because the table may move when it grows. The marker
    // shows that the old entries move with it.
    const uint32_t first = AddSymbolTableEntry();
    std::strcpy(Symbol[first].name, "marker");
    while (Nsymbols <= NmaxSymbols - 0 && Nsymbols % 128 != 0) AddSymbolTableEntry();
    // The loop has filled the table to a multiple of 128, so the next entry forces one more step,
    // for example from 128 to 256.
    const uint32_t before = NmaxSymbols;
    AddSymbolTableEntry();  // one past the capacity
    EXPECT_EQ(NmaxSymbols, before + 128);
    EXPECT_STREQ(Symbol[first].name, "marker");
    EXPECT_EQ(Symbol[Nsymbols].nPins, 0u);  // the spare record after the last
}

TEST(SchematicRecords, FlagNameHelpers) {
    char a[] = "a", b[] = "B";
    sFlag flags[2] = {};
    flags[0].name = a;
    flags[1].name = b;
    // This helper compares addresses: the flag's own pointer is found, a literal with the same
    // letters is not.
    EXPECT_TRUE(NetWasAmoungTheseFlags(flags, 2, flags[1].name));
    EXPECT_FALSE(NetWasAmoungTheseFlags(flags, 2, "B"));
    EXPECT_FALSE(NetWasAmoungTheseFlags(flags, 0, flags[0].name));
    // This one compares the text and returns the flag's own pointer, so a caller can borrow it.
    // Without an exact match, as for b against B, the argument itself comes back.
    EXPECT_EQ(FindNetNameAmoungTheseFlags(flags, 2, "B"), flags[1].name);
    const char* other = "b";
    EXPECT_EQ(FindNetNameAmoungTheseFlags(flags, 2, other), other);
    EXPECT_EQ(FindNetNameAmoungTheseFlags(flags, 2, nullptr), nullptr);
}
