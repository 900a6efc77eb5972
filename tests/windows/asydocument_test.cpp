// The symbol document under Qt's offscreen platform: shipped symbols opened and saved back,
// the ".asy" extension forced on saves, untitled symbols named, malformed and binary files,
// long names, the hierarchy command's messages and the library refreshed after a save.
#include "app/windows/asydocument.h"
#include "app/windows/program.h"
#include "editors/qt/symbolview.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/symlib.h"
#include "settings/folders.h"
#include "testpaths.h"
#include "workfolder.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The path keeps its "/../.." parts here; SetUpTestSuite makes it canonical before handing it to
// the library, and that call throws if the folder does not exist.
const std::string kLibrary = std::string(testpaths::Fixtures()) + "/../../lib/sym";

// Reads in binary so that CR LF pairs survive and comparisons are byte for byte. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the next line opens it. The string's own length is written, embedded NUL bytes included.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Gives each test its own temporary folder and replaces the alert, question and beep hooks, so
// nothing waits for a user and the alert texts can be checked in `alerts`.
class Symbols : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitSchematicAttributes();
        SetSymbolLibraryRoot(fs::canonical(kLibrary).c_str());
    }
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvena-asyXXXXXX";
        dir = mkdtemp(pattern);
        // Untitled symbols are saved in the user's document folder: this test's own.
        documents = UsrDocumentsDirectory.str();
        UsrDocumentsDirectory.Set(dir.c_str());
        // The hook captures this fixture, so TearDown has to clear it before the object goes away.
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        // Documents that a test leaves edited are closed in TearDown without being saved.
        SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
        SetBeepHook([] {});
    }
    void TearDown() override {
        UsrDocumentsDirectory.Set(documents.c_str());
        // Works on a copy of the list, since closing a document may change the controller's own
        // list during the loop.
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        // The hooks go only after the documents are closed and pending events have run, so alerts
        // raised by closing still reach them.
        SetAlertHook(nullptr);
        SetSaveQuestionHook(nullptr);
        SetBeepHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Returns null both when opening fails and when the opened document is not a symbol document.
    // `error`, if given, is overwritten on success too.
    ASYdocument* Open(const fs::path& path, std::string* error = nullptr) {
        std::string e;
        auto* doc = dynamic_cast<ASYdocument*>(OpenCommandLineFile(path.string(), &e));
        if (error) *error = e;
        return doc;
    }
    testpaths::KeepWorkingFolder folder;
    fs::path dir;
    std::string documents;
    std::vector<std::string> alerts;
};

TEST_F(Symbols, ShippedSymbolsOpenDrawAndSaveBackUnchanged) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kLibrary)) {
        if (entry.path().extension() != ".asy") continue;
        const fs::path copy = dir / entry.path().filename();
        // Subfolders are flattened into one folder, so two symbols with the same file name would
        // collide; overwriting keeps the copy from throwing.
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        ASYdocument* doc = Open(copy);
        ASSERT_NE(doc, nullptr) << copy;
        EXPECT_EQ(std::string(doc->m_symbol.name), copy.stem().string());
        doc->m_view->grab();  // drawn once
        EXPECT_FALSE(doc->m_view->completeBitmap().isNull());
        ASSERT_TRUE(doc->saveDocument()) << copy;
        EXPECT_EQ(Read(copy), Read(entry.path())) << copy;
        doc->close();
        QApplication::processEvents();
        ++count;
    }
    // Keeps the test from passing on an empty or nearly empty library folder, where the loop would
    // check little or nothing.
    EXPECT_GT(count, 20);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Symbols, SavesForceTheAsyExtension) {
    Write(dir / "amp.txt", "Version 4\r\nSymbolType CELL\r\nLINE Normal 0 0 16 16\r\n");
    // Opened as a symbol (by its extension the controller would take it for a netlist).
    auto* doc = dynamic_cast<ASYdocument*>(
        OpenDocument((dir / "amp.txt").string(), "ASYdocument", false));
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->m_symbol.name, "amp");
    EXPECT_EQ(doc->m_symbol.nLines, 1u);
    // An empty string from writeToFile means success; each write is also confirmed by looking for
    // the file.
    EXPECT_EQ(doc->writeToFile((dir / "notes").string()), "");
    EXPECT_TRUE(fs::exists(dir / "notes.asy"));
    // An existing extension is replaced, not added to: x.sym becomes x.asy, and the document's
    // path follows the last write.
    EXPECT_EQ(doc->writeToFile((dir / "x.sym").string()), "");
    EXPECT_TRUE(fs::exists(dir / "x.asy"));
    EXPECT_FALSE(fs::exists(dir / "x.sym"));
    EXPECT_EQ(doc->path(), (dir / "x.asy").string());
    // The dot in the folder name counts: everything from it on, "/c" included, is replaced. The
    // next case shows that a matching extension is recognised whatever its letter case and left as
    // typed.
    EXPECT_EQ(ForceExtension("a.b/c", ".asy"), "a.asy");  // the last '.' of the whole path
    EXPECT_EQ(ForceExtension("X.ASY", ".asy"), "X.ASY");
}

TEST_F(Symbols, ABadBinarySymbolIsRefusedWithItsMessage) {
    Write(dir / "amp.SYM", "not a binary symbol");
    EXPECT_EQ(Open(dir / "amp.SYM"), nullptr);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0], "Trouble reading binary symbol symbol format.");
}

TEST_F(Symbols, MalformedTextNamesTheLineAndBinaryDataIsRefused) {
    // The third line has a word where a coordinate belongs, and the fourth is valid. The document
    // still opens; the alert counts lines from 1.
    Write(dir / "bad.asy", "Version 4\r\nSymbolType CELL\r\nLINE Normal 0 zero 16 16\r\n"
                           "LINE Normal 0 0 32 0\r\n");
    ASYdocument* doc = Open(dir / "bad.asy");
    ASSERT_NE(doc, nullptr);
    // The reader's own notice, then the line that it left out.
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().find("Line 3 of"), std::string::npos) << alerts.back();
    EXPECT_NE(alerts.back().find("LINE Normal 0 zero 16 16"), std::string::npos);
    // The explicit length is needed because a plain literal would end at the first NUL. The 16
    // bytes are 9 of text, 3 NULs, "PIN" and the literal's own terminator.
    Write(dir / "binary.asy", std::string("Version 4\0\0\0PIN", 16));
    std::string error;
    EXPECT_EQ(Open(dir / "binary.asy", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(Symbols, UntitledSymbolsTakeTheNextFreeName) {
    // The working folder and the document folder are now the same, so the files below are found
    // through either.
    fs::current_path(dir);
    // This file has content, so its name is taken. The empty Symbol2.asy does not count as taken,
    // and the save fills it with a new symbol's two lines, type BLOCK.
    Write(dir / "Symbol1.asy", "Version 4\r\n");
    Write(dir / "Symbol2.asy", "");  // empty: free
    Document* doc = DocumentController::shared().openUntitled("ASYdocument");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(fs::path(doc->path()).filename(), "Symbol2.asy");
    EXPECT_EQ(Read(dir / "Symbol2.asy"), "Version 4\r\nSymbolType BLOCK\r\n");
}

TEST_F(Symbols, LongPathsAndNamesStayWhole) {
    const std::string name(200, 'n');
    // Each component stays under the usual 255-byte limit for a file name, while the whole path
    // exceeds 600 characters. A name or path cut to a shorter buffer would fail the comparisons
    // below.
    const fs::path deep = dir / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    Write(deep / (name + ".asy"), "Version 4\r\nSymbolType CELL\r\nLINE Normal 0 0 16 16\r\n");
    ASYdocument* doc = Open(deep / (name + ".asy"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(std::string(doc->m_symbol.name), name);
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(doc->path(), (deep / (name + ".asy")).string());
}

TEST_F(Symbols, HierarchyCommandMessages) {
    // The prefix is written as a lower-case x, yet the message shows it as 'X'.
    Write(dir / "blk.asy", "Version 4\r\nSymbolType BLOCK\r\nSYMATTR Prefix x\r\n");
    ASYdocument* doc = Open(dir / "blk.asy");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->OnOpenSchematic(),
              "Hierarchical symbols must have have an empty Prefix attribute.\n\nThis symbol "
              "has a Prefix attribute of 'X'");
    // Without a Prefix the command gets as far as looking for the schematic: same folder and stem,
    // extension .asc. That file is never created, so the message names its path.
    Write(dir / "sub.asy", "Version 4\r\nSymbolType BLOCK\r\n");
    ASYdocument* sub = Open(dir / "sub.asy");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->OnOpenSchematic(),
              "Trouble finding schematic\n\n\"" + (dir / "sub.asc").string() + "\"");
}

TEST_F(Symbols, SavingReloadsTheLibraryCopy) {
    Write(dir / "Opamp.asy", "Version 4\r\nSymbolType CELL\r\nPIN 0 0 NONE 0\r\n"
                             "PINATTR PinName a\r\nPINATTR SpiceOrder 1\r\n");
    ASSERT_EQ(LoadSymbol((dir / "Opamp.asy").c_str(), false), 0);
    // The symbol just loaded is expected in the last slot. The index is kept so that the same slot
    // can be examined again after the save.
    const uint32_t entry = Nsymbols - 1;
    ASSERT_EQ(Symbol[entry].nPins, 1u);
    ASYdocument* doc = Open(dir / "Opamp.asy");
    ASSERT_NE(doc, nullptr);
    SymbolEditor& e = doc->m_view->editor();
    // Fit comes before the clicks because their positions are given in symbol units and go through
    // MapX and MapY.
    e.Fit(400, 300);
    sPin pin{};
    SetPinName(&pin, "b");
    pin.spiceOrder = 2;
    e.SetPointer(e.MapX(32), e.MapY(0));
    e.SpriteUpNewPin(pin);
    // The name is released before the click that drops the pin, so the test relies on the editor
    // not needing this pin's text any more.
    FreePinNames(&pin, 1);
    e.MouseDown(e.MapX(32), e.MapY(0), 0);
    ASSERT_EQ(doc->m_symbol.nPins, 2u);
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_FALSE(doc->isDocumentEdited());
    // The test does not call LoadSymbol again: the save itself has brought the library entry from
    // one pin to two, in the same slot.
    EXPECT_EQ(Symbol[entry].nPins, 2u);
}

}  // namespace

#include "../e2e/run_program.h"
#include "schematic/ascfile.h"
#include "schematic/connectivity.h"
#include "schematic/netlist.h"

namespace {

// A symbol drawn in the editor, saved, placed in a sheet beside a matching subcircuit: the
// netlist names its pins in the orders given while drawing, and the batch run simulates it.
TEST_F(Symbols, ADrawnSymbolNetlistsAndRuns) {
    Write(dir / "div.asy", "Version 4\r\nSymbolType CELL\r\nSYMATTR Prefix X\r\n"
                           "SYMATTR Value div\r\n");
    ASYdocument* doc = Open(dir / "div.asy");
    ASSERT_NE(doc, nullptr);
    SymbolEditor& e = doc->m_view->editor();
    e.Fit(400, 300);
    // Places one pin at a point in symbol units: the pin is first attached to the pointer, then
    // dropped by a mouse press at the same place.
    auto pin = [&](const char* name, uint32_t order, sPoint at) {
        sPin data{};
        SetPinName(&data, name);
        data.spiceOrder = order;
        e.SetPointer(e.MapX(at.x), e.MapY(at.y));
        e.SpriteUpNewPin(data);
        FreePinNames(&data, 1);
        e.MouseDown(e.MapX(at.x), e.MapY(at.y), 0);
    };
    // Drawn out of order: the netlist follows the orders.
    pin("gnd", 3, {32, 64});
    pin("out", 2, {64, 0});
    pin("in", 1, {0, 0});
    // The key starts a rectangle, and the two presses give its opposite corners.
    e.KeyDown('w', 0);
    e.MouseDown(e.MapX(8), e.MapY(-16), 0);
    e.MouseDown(e.MapX(56), e.MapY(48), 0);
    ASSERT_EQ(doc->m_symbol.nRects, 1u);
    ASSERT_TRUE(doc->saveDocument());

    // The symbol sits unrotated at the origin, so its pins keep their drawn coordinates: "in"
    // meets the wire's end at 0,0, "out" the flag at 64,0 and "gnd" the ground flag at 32,64.
    Write(dir / "top.asc",
          "Version 4\nSHEET 1 880 680\nWIRE -128 0 0 0\nFLAG -128 96 0\nFLAG 32 64 0\n"
          "FLAG 64 0 out\nSYMBOL voltage -128 0 R0\nSYMATTR InstName V1\nSYMATTR Value 2\n"
          "SYMBOL div 0 0 R0\nSYMATTR InstName X1\n"
          "TEXT 0 200 Left 2 !.subckt div a b c\nTEXT 0 232 Left 2 !R1 a b 1k\n"
          "TEXT 0 264 Left 2 !R2 b c 3k\nTEXT 0 296 Left 2 !.ends\n"
          "TEXT 0 328 Left 2 !.tran 1u\n"
          "TEXT 0 360 Left 2 !.meas tran vout FIND V(out) AT 0.5u\n");
    bool missing = false;
    const std::string folder = dir.string() + "/";
    sSchematic* sch = LoadSchematic(folder.c_str(), (dir / "top.asc").c_str(), &missing, false);
    ASSERT_NE(sch, nullptr);
    EXPECT_FALSE(missing);
    VRKgrandUpdate(sch, false);
    FILE* out = std::fopen((dir / "top.net").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WriteSpiceNetlist((dir / "top.asc").c_str(), out, sch), 0);
    // Closing flushes the buffered netlist, which is read back below and then simulated.
    std::fclose(out);
    DestroySchematic(sch, true);
    const std::string netlist = Read(dir / "top.net");
    // Nodes follow orders 1, 2, 3: the unlabelled input net N001, then out, then ground 0,
    // although the pins were drawn 3, 2, 1.
    EXPECT_NE(netlist.find("X1 N001 out 0 div"), std::string::npos) << netlist;
    ASSERT_EQ(e2e::RunBounded(dir, "top.net", std::chrono::seconds(50)), 0)
        << Read(dir / ".stderr");
    // 2 V over 1k and 3k: 1.5 V at the output.
    const std::string log = Read(dir / "top.log");
    EXPECT_NE(log.find("vout: v(out)=1.5"), std::string::npos) << log;
}

}  // namespace
