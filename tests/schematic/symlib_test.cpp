/*
 * Checks how the names of symbols, schematics and library files are turned into paths, and how
 * symbols are loaded into the shared Symbol table. The tests write small files into a temporary
 * directory, date them where two files compete, and mostly compare just the end of the path, since
 * the directories differ from machine to machine. The library root and the VRK511 flag are global
 * to the process, so a test that changes one puts it back for the tests after it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/symlib.h"
#include "schematic_env.h"

namespace fs = std::filesystem;
using schtest::TempDir;
using schtest::WriteBytes;

namespace {

// A small symbol file that passes the validity check, which wants a SymbolType line second. It has
// one pin and no type attribute, and the reload test relies on both.
const char kAsy[] = "Version 4\r\nSymbolType CELL\r\nSYMATTR Prefix X\r\nPIN 0 0 NONE 0\r\n";

// The shortest binary symbol file the tests use: two leading bytes and zeros up to 32. One byte
// less is refused.
std::string Sym32() {
    std::string s(32, '\0');
    s[0] = char(0xAC);
    s[1] = char(0x57);
    return s;
}

// The terms add up to the present time minus ten days plus the given seconds, so the files are
// always dated in the past. The clock is read at each call, and steps of 1000 seconds far outweigh
// the moment between two calls.
void SetTime(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(seconds)) +
                                  (fs::file_time_type::clock::now() -
                                   fs::file_time_type(std::chrono::seconds(0))) -
                                  std::chrono::hours(24 * 10));
}

// A null path becomes an empty string, so a failed search shows up as a failed comparison and not
// as a crash.
std::string Tail(const char* path, size_t n) {
    const std::string s = path ? path : "";
    return s.size() > n ? s.substr(s.size() - n) : s;
}

}  // namespace

TEST(SymbolLibrary, ResolvesInRootSubfolderAndDesignDirectory) {
    const char* root = HierarchicallyResolveSymbolPath("res", nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Tail(root, 8), "/res.asy");
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("res.ASY", nullptr), 8), "/res.asy");
    // A bare name is also looked for in the library's subfolders.
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("and", nullptr), 16), "/Digital/and.asy");
    // A directory part the library does not have is found by the scan.
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("Gates/and", nullptr), 16), "/Digital/and.asy");
    // This part is not in the library: it is found through the design directory, and without one
    // the same name gives null.
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("my part", schtest::FixtureDir().c_str()), 12),
              "/my part.asy");
    EXPECT_EQ(HierarchicallyResolveSymbolPath("my part", nullptr), nullptr);
    EXPECT_EQ(HierarchicallyResolveSymbolPath("nowhere", nullptr), nullptr);
    // A full path whose file is gone falls back on the base name.
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("/gone/away/cap.asy", nullptr), 8), "/cap.asy");

    sSymbol* sym = LookUpSymbol("res", nullptr, nullptr);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(Tail(sym->name, 8), "/res.asy");
    EXPECT_STREQ(GetAttributeStringByID(sym, ATTR_TYPE), "res");
    EXPECT_EQ(LookUpSymbol("res", nullptr, nullptr), sym);  // loaded once
    EXPECT_EQ(LookUpSymbol("nowhere", nullptr, nullptr), nullptr);
}

TEST(SymbolLibrary, NewerOfAsyAndSymAndInvalidFiles) {
    TempDir dir;
    WriteBytes(dir / "p.asy", kAsy);
    WriteBytes(dir / "p.sym", Sym32());
    SetTime(dir / "p.asy", 2000);
    SetTime(dir / "p.sym", 1000);
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("p", dir.path().c_str()), 6), "/p.asy");
    SetTime(dir / "p.sym", 2000);  // the same time: the binary file
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("p", dir.path().c_str()), 6), "/p.sym");
    SetTime(dir / "p.sym", 3000);
    // Asking for the .asy by its full name still gives the .sym when that is newer.
    EXPECT_EQ(Tail(HierarchicallyResolveSymbolPath("p.asy", dir.path().c_str()), 6), "/p.sym");
    // An .asy whose second line is not a SymbolType line is passed over.
    WriteBytes(dir / "res.asy", "Version 4\r\nLINE Normal 0 0 1 1\r\nPIN 0 0 NONE 0\r\n");
    EXPECT_FALSE(ValidAsyFileExists((dir / "res.asy").c_str()));
    // A path is still found, and the next check shows it is not the refused file: the search went
    // on to another res.
    EXPECT_NE(Tail(HierarchicallyResolveSymbolPath("res", dir.path().c_str()), 8), "");
    EXPECT_NE(std::string(HierarchicallyResolveSymbolPath("res", dir.path().c_str())),
              dir / "res.asy");
    EXPECT_FALSE(ValidSymFileExists((dir / "p.asy").c_str()));
    WriteBytes(dir / "short.sym", Sym32().substr(0, 31));
    EXPECT_FALSE(ValidSymFileExists((dir / "short.sym").c_str()));
}

TEST(SymbolLibrary, LoadSymbolsCompletesComponents) {
    MessageCollector messages;
    TempDir dir;
    // The first symbol names a directory that does not exist, so it is found by its base name and
    // the component's symbolName is shortened to match. The other two share one unknown symbol.
    const std::string text = "Version 4\nSHEET 1 880 680\nSYMBOL " + dir.path() +
                             "/gone/res 0 0 R0\nSYMBOL lost 0 0 R0\nSYMBOL lost 64 0 R0\n";
    WriteBytes(dir / "t.asc", text);
    sSchematic* sch = LoadSchematic(dir.path().c_str(), (dir / "t.asc").c_str(), nullptr, false);
    ASSERT_NE(sch, nullptr);
    EXPECT_STREQ(sch->comp[0].symbolName, "res");
    EXPECT_NE(sch->comp[0].symIdx, -1);
    EXPECT_STREQ(GetAttributeStringByID(&sch->comp[0], ATTR_PREFIX), "R");
    // The two lost components give one message that names the symbol once.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Couldn't find symbol(s):\n   lost ");
    DestroySchematic(sch, true);
}

TEST(SymbolLibrary, SchematicAndLibraryFiles) {
    TempDir dir;
    WriteBytes(dir / "blk.asc", "Version 4\n");
    WriteBytes(dir / "blk.sch", "x");
    SetTime(dir / "blk.asc", 1000);
    SetTime(dir / "blk.sch", 2000);
    EXPECT_EQ(Tail(HierarchicallyResolveSchematicPath("blk", dir.path().c_str()), 8), "/blk.sch");
    // The newer .sch wins even over a full path that names the .asc.
    EXPECT_EQ(Tail(HierarchicallyResolveSchematicPath((dir / "blk.asc").c_str(), nullptr), 8),
              "/blk.sch");
    EXPECT_EQ(HierarchicallyResolveSchematicPath("blk", nullptr), nullptr);
    EXPECT_EQ(HierarchicallyResolveSchematicPath("res", nullptr), nullptr);  // never the library
    WriteBytes(dir / "models.lib", "* models\n");
    EXPECT_EQ(Tail(HierarchicallyResolveLibraryFile("models.lib", dir.path().c_str()), 11),
              "/models.lib");
    EXPECT_EQ(HierarchicallyResolveLibraryFile("none.lib", dir.path().c_str()), nullptr);
    EXPECT_EQ(Tail(HierarchicallyResolveKXRsimNetlistPath("models.lib", dir.path().c_str()), 11),
              "/models.lib");
}

TEST(SymbolLibrary, NamesAndPaths) {
    EXPECT_STREQ(BaseSymbolName("/a/b/Res.ASY"), "Res");
    EXPECT_STREQ(BaseSymbolName("c:\\x\\q.sym"), "q");
    // Just the known symbol endings are cut off; an unknown one stays part of the name.
    EXPECT_STREQ(BaseSymbolName("dir/name.ext"), "name.ext");
    EXPECT_STREQ(BaseSchematicName("top/sheet.asc"), "sheet");
    EXPECT_TRUE(hasDotAsyExt("x.AsY"));
    EXPECT_FALSE(hasDotAsyExt("x.asy.bak"));
    EXPECT_STREQ(LastSwitchChar("a/b\\c"), "\\c");
    EXPECT_EQ(LastSwitchChar("abc"), nullptr);
    EXPECT_EQ(IsGlobalNet("$g_vdd"), 32);
    EXPECT_EQ(IsGlobalNet("vdd"), 0);
    const std::string root = VRKsymbolPath;
    // The root is removed together with the doubled slash after it. A relative path is kept whole,
    // and one outside the root is cut to its last part.
    EXPECT_STREQ(PertinentPath((root + "//Digital/and").c_str()), "Digital/and");
    EXPECT_STREQ(PertinentPath("Digital/and"), "Digital/and");
    EXPECT_STREQ(PertinentPath("/elsewhere/thing"), "thing");
    EXPECT_EQ(FileSize(nullptr), 0);
    EXPECT_EQ(FileSize(root.c_str()), 0);  // a directory
    char buffer[1024];
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string h = home;
        EXPECT_EQ(std::string(tildeExpand("~/x", buffer)), h + "/x");
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        // Another user's home is taken to lie beside HOME: with HOME=/home/me, ~bob/x becomes
        // /home/bob/x. Trailing slashes are dropped first, or rfind would stop at the last of
        // them.
        EXPECT_EQ(std::string(tildeExpand("~bob/x", buffer)), h.substr(0, h.rfind('/') + 1) + "bob/x");
    }
    EXPECT_STREQ(tildeExpand("plain/~", buffer), "plain/~");
}

TEST(SymbolLibrary, ScanAndBrowserList) {
    TempDir dir;
    fs::create_directories(dir / "zeta");
    fs::create_directories(dir / "Alpha/inner");
    fs::create_directories(dir / ".hidden");
    WriteBytes(dir / "b.asy", kAsy);
    WriteBytes(dir / "A.asy", kAsy);
    WriteBytes(dir / "zeta/c.asy", kAsy);
    WriteBytes(dir / "Alpha/inner/d.ASY", kAsy);
    WriteBytes(dir / ".hidden/e.asy", kAsy);
    WriteBytes(dir / "notes.txt", "x");
    // Copied into a string of its own, because the next call changes the root.
    const std::string root = VRKsymbolPath;
    SetSymbolLibraryRoot(dir.path().c_str());
    std::vector<std::string> scan, list;
    for (char** p = AllSymbolFiles(false); p && *p; ++p) scan.push_back(*p);
    for (char** p = SymbolDirectoryList(false); p && *p; ++p) list.push_back(*p);
    // The root is restored as soon as both lists are copied, before anything is compared.
    SetSymbolLibraryRoot(root.c_str());
    // The order ignores case, folders are entries of their own, and the hidden folder and the text
    // file are left out.
    const std::vector<std::string> expectedScan = {"A.asy", "Alpha", "Alpha/inner",
                                                   "Alpha/inner/d.ASY", "b.asy", "zeta",
                                                   "zeta/c.asy"};
    EXPECT_EQ(scan, expectedScan);
    // Folders come first, in brackets. [Alpha/inner] precedes [Alpha] because the brackets take
    // part in the sort and a slash (47) is less than a closing bracket (93).
    const std::vector<std::string> expectedList = {"[Alpha/inner]", "[Alpha]", "[zeta]", "A",
                                                   "Alpha/inner/d", "b", "zeta/c"};
    EXPECT_EQ(list, expectedList);
}

TEST(SymbolLibrary, ReloadKeepsIndicesAndReadsTheFileAgain) {
    TempDir dir;
    WriteBytes(dir / "Mixed.asy", kAsy);
    sSymbol* sym = LookUpSymbol("Mixed", nullptr, dir.path().c_str());
    ASSERT_NE(sym, nullptr);
    // The index is kept, not the pointer, as the index is what a reload promises to preserve.
    const uint32_t index = uint32_t(sym - Symbol);
    EXPECT_EQ(sym->nPins, 1u);
    WriteBytes(dir / "Mixed.asy", std::string(kAsy) + "PIN 16 0 NONE 0\r\n");
    ReloadSymbols();
    EXPECT_EQ(Symbol[index].nPins, 2u);  // found again although the key is lower-cased
    // The file gives no type, so it comes from the file's name in lower case.
    EXPECT_STREQ(GetAttributeStringByID(&Symbol[index], ATTR_TYPE), "mixed");
    EXPECT_EQ(LoadSymbol((dir / "absent.asy").c_str(), true), -1);
}

// Falling back on ever shorter names has to end with null when no usable name is left, and must
// not go round for ever.
TEST(SymbolLibrary, DegenerateNamesEndTheSearch) {
    for (const char* name : {"", "~", "~/", "/", "/a/~/", "~/~/~", "\\", "//"})
        EXPECT_EQ(HierarchicallyResolveSymbolPath(name, "/nonexistent"), nullptr) << name;
    EXPECT_EQ(HierarchicallyResolveSymbolPath(nullptr, nullptr), nullptr);
    EXPECT_EQ(HierarchicallyResolveSchematicPath("/x/", "/nonexistent"), nullptr);
}

TEST(SymbolLibrary, CompatibleModeTurnsOverfullSymbolsIntoBlocks) {
    TempDir dir;
    // Three pins are more than a part with prefix R can have, so the symbol loses its prefix and
    // counts as a block, with the schematic of the same name beside it.
    WriteBytes(dir / "wide.asy", "Version 4\r\nSymbolType CELL\r\nSYMATTR Prefix R\r\n"
                                 "PIN 0 0 NONE 0\r\nPIN 16 0 NONE 0\r\nPIN 32 0 NONE 0\r\n");
    WriteBytes(dir / "wide.asc", "Version 4\n");
    VRK511 = true;
    MessageCollector quiet;
    sSymbol* sym = LookUpSymbol("wide", nullptr, dir.path().c_str());
    // Cleared before the assertion, which would leave the test on failure with the flag still set.
    VRK511 = false;
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(GetAttributeStringByID(sym, ATTR_PREFIX), nullptr);
    EXPECT_EQ(sym->pin[2].spiceOrder, 3u);  // numbered in order outside the library
}
