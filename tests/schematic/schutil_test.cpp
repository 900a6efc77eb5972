// Coupled inductors, reannotation, emptiness, stacked parts and symbol-file listings.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/messages.h"
#include "schematic/schutil.h"
#include "schematic_env.h"

namespace {

// Puts the version and sheet lines before the body, so a test writes just the elements it needs.
// The stream reads straight from the text's own buffer, so the text has to live until fclose. The
// caller destroys the schematic.
sSchematic* Read(const std::string& body) {
    const std::string text = "Version 4\nSHEET 1 880 680\n" + body;
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    bool missing = false;
    MessageCollector quiet;
    sSchematic* sch = ReadSchematic(f, nullptr, &missing, false);
    std::fclose(f);
    return sch;
}

// Gives the symbol name without its directory. With no slash, find_last_of returns npos, and npos
// + 1 wraps to 0, so the whole name is kept. An unknown component gives an empty string.
std::string SymbolOf(sSchematic* sch, const char* name) {
    for (uint32_t i = 0; i < sch->nComps; ++i)
        if (cieq(GetComponentName(&sch->comp[i]), name)) {
            const std::string s = sch->comp[i].symbolName;
            return s.substr(s.find_last_of('/') + 1);
        }
    return "";
}

TEST(SchematicUtilities, CoupledInductorsGetTheDottedSymbol) {
    const std::string parts =
        "SYMBOL ind 0 0 R0\nSYMATTR InstName L1\nSYMBOL ind 100 0 R0\nSYMATTR InstName L2\n"
        "SYMBOL ind 200 0 R0\nSYMATTR InstName L3\n";
    // X2 is no inductor and ends the list of coupled names: L1 before it is dotted, L3 after it is
    // not.
    sSchematic* a = Read(parts + "TEXT 0 300 Left 2 !K1 L1 X2 L3 1\n");
    EXPECT_TRUE(DotMutualInductors(a));
    EXPECT_EQ(SymbolOf(a, "L1"), "ind2");
    EXPECT_EQ(SymbolOf(a, "L3"), "ind");
    EXPECT_TRUE(InductorIsCoupled(a, "l1"));
    EXPECT_FALSE(InductorIsCoupled(a, "L3"));
    DestroySchematic(a, true);
    // Neither coupling counts: the first lies inside a subcircuit definition, the second in a text
    // that starts with a semicolon, which makes it a comment.
    sSchematic* b = Read(parts + "TEXT 0 300 Left 2 !,subckt x\\nK1 L1 L2 1\\n.ends\n"
                                 "TEXT 0 400 Left 2 ;K2 L2 L3 1\n");
    EXPECT_FALSE(DotMutualInductors(b));
    DestroySchematic(b, true);
}

TEST(SchematicUtilities, ReannotationEmptinessAndStacks) {
    sSchematic* s = Read(
        "SYMBOL res 0 0 R0\nSYMATTR InstName Rx\nSYMATTR Value 1k\nSYMBOL cap 100 0 R0\n"
        "SYMATTR InstName Cy\nSYMBOL nmos 200 0 R0\nSYMBOL nmos 300 0 R0\nSYMBOL njf 400 0 R0\n"
        "SYMBOL res 500 0 R0\nSYMATTR Value 0\n");
    ReannotateSchematic(s);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < s->nComps; ++i) names.emplace_back(GetComponentName(&s->comp[i]));
    // The names stand in placement order. The two nmos and the njf share one Q count, and the
    // resistor of value 0 becomes J1 instead of R2.
    EXPECT_EQ(names, (std::vector<std::string>{"R1", "C1", "Q1", "Q2", "Q3", "J1"}));
    EXPECT_EQ(OverlappingComponents(s), nullptr);
    DestroySchematic(s, true);

    // Both resistors have the same origin and rotation, so one covers the other.
    sSchematic* stacked = Read("SYMBOL res 0 0 R0\nSYMATTR InstName R1\nSYMBOL res 0 0 R0\n"
                               "SYMATTR InstName R2\n");
    ASSERT_NE(OverlappingComponents(stacked), nullptr);
    EXPECT_STREQ(OverlappingComponents(stacked), "R1 and R2");
    OverlappingComponents(nullptr);
    DestroySchematic(stacked, true);

    sSchematic* dataOnly = Read("DATAFLAG 0 0 \"V(a)\"\n");
    EXPECT_TRUE(IsEmpty(dataOnly));
    DestroySchematic(dataOnly, true);
}

TEST(SchematicUtilities, DirectiveLines) {
    EXPECT_TRUE(IsSubcktStart("  ..subckt a"));
    EXPECT_TRUE(IsSubcktStart(",SUBCKT a"));
    EXPECT_FALSE(IsSubcktStart("subckt a"));
    EXPECT_TRUE(IsSubcktEnd(".ends"));
    EXPECT_TRUE(IsDotOp(" .op"));
    EXPECT_TRUE(IsDotOp("..OP;x"));
    EXPECT_FALSE(IsDotOp(".options"));
}

TEST(SchematicUtilities, SymbolFilesOfADirectory) {
    schtest::TempDir dir;
    for (const char* f : {"a.asy", "B.ASY", "c.txt"}) schtest::WriteBytes(dir / f, "Version 4\n");
    std::filesystem::create_directory(dir / "sub.asy");
    char** list = AllSymbolFilesFromTopDir(dir.path().c_str());
    std::vector<std::string> names;
    // The strings and the array are separate allocations, and the caller frees both.
    for (char** p = list; *p; ++p) {
        names.emplace_back(*p);
        std::free(*p);
    }
    std::free(list);
    // A directory has no fixed order, so the names are sorted by byte, which puts B before a. The
    // folder sub.asy is left out despite its ending.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));
}

}  // namespace
