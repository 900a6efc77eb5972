// A sheet opened as a block instance: hierarchical names two levels deep, probes in those
// names, the ports rebuilt when the block's symbol changes, the operating-point data and the
// subcircuit pin currents of the top-level results, and closing with the top-level sheet.
#include <cstring>
#include <map>
#include <string>

#include "editors/schhierarchy.h"
#include "editors/schpower.h"
#include "editors/schprobe.h"
#include "editors_env.h"

namespace {

using edtest::Part;

struct Hierarchy {
    sSchematic topSheet{}, subSheet{}, subSubSheet{};
    SchHierarchy top{&topSheet}, x1{&subSheet}, x2{&subSubSheet};
    // Block X1 on the top sheet, pins IN and OUT on the top's nets N005 and out; block X2
    // inside X1, pins A and B on X1's nets N and IN.
    Part block1{"X", "X1", {{"IN", {0, 0}}, {"OUT", {64, 0}}}, {"N005", "out"}};
    Part block2{"X", "X2", {{"A", {0, 0}}, {"B", {64, 0}}}, {"N", "IN"}};
    Hierarchy() {
        x1.SetParentInfo("/d/top.asc", "/d", &block1.comp, top.Mangle().c_str(), &top, nullptr);
        x2.SetParentInfo("/d/top.asc", "/d", &block2.comp, x1.Mangle().c_str(), &x1, nullptr);
    }
    ~Hierarchy() {
        DestroyPorts(&subSheet);
        DestroyPorts(&subSubSheet);
    }
};

TEST(SchHierarchy, NamesTwoLevelsDeep) {
    Hierarchy h;
    EXPECT_TRUE(h.top.IamTopSchematic());
    EXPECT_FALSE(h.x1.IamTopSchematic());
    ASSERT_EQ(h.subSheet.nPorts, 2u);
    EXPECT_STREQ(h.subSheet.port[0].parentNet, "N005");
    struct Case {
        const SchHierarchy* sheet;
        const char* net;
        const char* expected;
    };
    const Case cases[] = {
        {&h.x1, "N", "X1:N"},         {&h.x1, "in", "N005"},     {&h.x1, "OUT", "out"},
        {&h.x1, "0", "0"},            {&h.x1, "$G_VDD", "$G_VDD"}, {&h.x1, "", ""},
        {&h.x2, "Q", "X1:X2:Q"},      {&h.x2, "a", "X1:N"},      {&h.x2, "B", "N005"},
        {&h.top, "N005", "N005"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sheet->MangleNetName(c.net), c.expected) << c.net;
    EXPECT_EQ(h.x2.MangleComponentName("R"), "X1:X2:R");
    EXPECT_EQ(h.x2.Mangle(), "X1:X2");
    EXPECT_EQ(h.x1.WindowTitle("/d/sub.asc"), "sub.asc -- Instance X1");

    // A block without a name: the instance is a single blank, dropped in front of the name.
    sSchematic sheet{};
    SchHierarchy unnamed(&sheet);
    Part block("X", "", {{"IN", {0, 0}}}, {"N005"});
    unnamed.SetParentInfo("/d/top.asc", "/d", &block.comp, "", &h.top, nullptr);
    EXPECT_EQ(unnamed.MangleNetName("N"), ":N");
    DestroyPorts(&sheet);
}

TEST(SchHierarchy, ProbesAndPowerInASubSheetUseHierarchicalNames) {
    Hierarchy h;
    edtest::TempDir dir;
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    SchHierarchy place(sheet.get());
    place.SetParentInfo("/d/top.asc", "/d", &h.block1.comp, "", &h.top, nullptr);
    auto data = edtest::ReadRawText(dir / "top.raw",
                                    edtest::AsciiRaw("Transient Analysis",
                                                     {{"time", "time"},
                                                      {"V(x1:n001)", "voltage"},
                                                      {"V(out)", "voltage"},
                                                      {"I(X1:R1)", "device_current"}}));
    ASSERT_TRUE(data);
    SchViewState view;
    view.m_sch = sheet.get();
    SchProbeSource source{data.get(), &place};
    std::string e;
    EXPECT_EQ(IsXprobeable(view, source, &e, {48, 4}, 0), kProbeVoltage);
    EXPECT_EQ(e, "V(X1:N001)");
    EXPECT_EQ(IsXprobeable(view, source, &e, {136, 8}, 0), kProbeCurrentLeft);
    EXPECT_EQ(e, "I(X1:R1)");

    Part r("R", "R1", {{"A", {0, 0}}, {"B", {0, 64}}}, {"N", "0"});
    EXPECT_EQ(ComputePWRexpression({nullptr, &h.x1}, &r.comp), "V(X1:N)*I(X1:R1)");
    DestroyPorts(sheet.get());
}

TEST(SchHierarchy, PortsFollowTheBlockSymbolWhenItIsSaved) {
    Hierarchy h;
    edtest::TempDir dir;
    const std::string path = dir / "block.asy";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("Version 4\nSymbolType BLOCK\nRECTANGLE Normal -32 -32 32 32\n"
               "PIN -32 0 LEFT 8\nPINATTR PinName IN\nPINATTR SpiceOrder 1\n"
               "PIN 32 0 RIGHT 8\nPINATTR PinName OUT\nPINATTR SpiceOrder 2\n"
               "PIN 0 32 BOTTOM 8\nPINATTR PinName EN\nPINATTR SpiceOrder 3\n", f);
    std::fclose(f);
    h.x1.m_place.symbolPath = path;
    EXPECT_FALSE(h.x1.ReReadPortInfo((dir / "other.asy").c_str()));
    ASSERT_TRUE(h.x1.ReReadPortInfo(path.c_str()));
    ASSERT_EQ(h.subSheet.nPorts, 3u);
    EXPECT_STREQ(h.subSheet.port[2].pinName, "EN");
    EXPECT_EQ(h.subSheet.port[0].parentNet, nullptr);
    EXPECT_FALSE(h.x1.ReReadPortInfo(path.c_str()));  // unchanged now
}

TEST(SchHierarchy, OperatingPointDataComesFromTheTopLevelSchematic) {
    Hierarchy h;
    edtest::TempDir dir;
    const auto vars = std::vector<std::pair<std::string, std::string>>{{"V(out)", "voltage"}};
    edtest::ReadRawText(dir / "op.raw", edtest::AsciiRaw("Operating Point", vars));
    edtest::ReadRawText(dir / "tran.raw",
                        edtest::AsciiRaw("Transient Analysis", {{"time", "time"}, {"V(out)", "voltage"}}));
    std::map<std::string, SchHierarchy*> open = {{"/d/top.asc", &h.top}};
    const SchTopLevelFinder find = [&](const std::string& path) {
        auto it = open.find(path);
        return it == open.end() ? nullptr : it->second;
    };
    // A run that wrote only its raw file, with an operating point: the flags show it.
    h.top.m_dotOpRawFile = dir / "missing.op.raw";
    h.top.m_rawFile = dir / "op.raw";
    CRawSimDataSet* op = h.x1.RawDotOpData(find);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op, h.top.RawDotOpData(find));
    // A transient raw file is no operating point.
    h.top.DeleteDotOpData();
    h.top.m_rawFile = dir / "tran.raw";
    EXPECT_EQ(h.x2.RawDotOpData(find), nullptr);
    // The waveform data likewise comes from the top; without its document, none.
    CRawSimDataSet waves;
    h.top.m_waveData = &waves;
    EXPECT_EQ(h.x2.RawSimData(find), &waves);
    open.clear();
    EXPECT_EQ(h.x2.RawSimData(find), nullptr);
}

TEST(SchHierarchy, SubcircuitPinCurrentsAreRenamedOnce) {
    edtest::TempDir dir;
    auto data = edtest::ReadRawText(
        dir / "x.raw", edtest::AsciiRaw("Transient Analysis",
                                        {{"time", "time"},
                                         {"Ix(XU1:1)", "subckt_current"},
                                         {"Ix(XU1:2)", "subckt_current"}},
                                        "real", "Backannotation: XU1 1 2\n"));
    ASSERT_TRUE(data);
    Part xu1("X", "XU1", {{"IN", {0, 0}}, {"OUT", {64, 0}}});
    sSchematic sheet{};
    sheet.comp = &xu1.comp;
    sheet.nComps = 1;
    SchHierarchy top(&sheet);
    ASSERT_EQ(top.SubcktPinNameTables().size(), 1u);
    top.AnnotateSubcktPinNamesForCRawSimDataSet(data.get());
    EXPECT_STREQ(data->m_vars[1].displayName, "Ix(XU1:IN)");
    EXPECT_STREQ(data->m_vars[2].lookupName, "xu1:out");
    EXPECT_TRUE(data->IsPlotable("Ix(XU1:OUT)"));
    top.AnnotateSubcktPinNamesForCRawSimDataSet(data.get());
    EXPECT_STREQ(data->m_vars[1].displayName, "Ix(XU1:IN)");
    top.AnnotateSubcktPinNamesForCRawSimDataSet(nullptr);
}

TEST(SchHierarchy, SubSheetsCloseWithTheirTopLevelSchematic) {
    Hierarchy h;
    EXPECT_TRUE(h.x2.NoteObituary("/D/TOP.asc", "/d/x2.asc"));
    EXPECT_FALSE(h.x2.NoteObituary("/d/other.asc", "/d/x2.asc"));
    EXPECT_FALSE(h.x2.NoteObituary("", "/d/x2.asc"));
    EXPECT_FALSE(h.x2.NoteObituary(nullptr, "/d/x2.asc"));
    EXPECT_FALSE(h.top.NoteObituary("/d/top.asc", "/d/top.asc"));  // its own path
}

TEST(SchHierarchy, TheBlockSymbolOfASheet) {
    edtest::TempDir dir, elsewhere;
    sSchematic sheet{};
    std::string top;
    // Nothing found: the file beside the sheet is the candidate; without labels no symbol
    // can be made.
    SheetSymbol s = FindSheetSymbol(&sheet, dir / "amp.asc", &top);
    EXPECT_TRUE(s.path.empty());
    EXPECT_EQ(s.candidate, dir / "amp.asy");
    ASSERT_NE(s.message, nullptr);
    EXPECT_NE(std::strstr(s.message, "no net labels"), nullptr);
    EXPECT_EQ(top + "/amp.asc", dir / "amp.asc");  // the sheet's folder became the top
    sFlag label{};
    sheet.flag = &label;
    sheet.nFlags = 1;
    EXPECT_EQ(FindSheetSymbol(&sheet, dir / "amp.asc", &top).message, nullptr);
    EXPECT_EQ(FindSheetSymbol(&sheet, dir / "amp", &top).candidate, dir / "amp.asy");
    // A symbol beside the sheet is found; a library symbol of the same name comes first.
    FILE* f = std::fopen((dir / "amp.asy").c_str(), "w");
    std::fputs("Version 4\nSymbolType BLOCK\n", f);
    std::fclose(f);
    EXPECT_EQ(FindSheetSymbol(&sheet, dir / "amp.asc", &top).path, dir / "amp.asy");
    f = std::fopen((dir / "res.asy").c_str(), "w");
    std::fputs("Version 4\nSymbolType BLOCK\n", f);
    std::fclose(f);
    std::string other = elsewhere / "";
    s = FindSheetSymbol(&sheet, dir / "res.asc", &other);
    EXPECT_NE(s.path, dir / "res.asy");
    EXPECT_NE(s.path.find("res.asy"), std::string::npos);
    sheet.flag = nullptr;
}

}  // namespace
