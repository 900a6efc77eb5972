/*
 * Runs schematic and symbol text through the readers and writers, then checks the records, the
 * bytes written back and the messages raised. ReadText and ReadSym put literal text in a temporary
 * stream for the reader, and Written turns a schematic back into a string for comparison. A
 * MessageCollector gathers the messages shown while it is alive, so it has to be declared before
 * the calls whose messages a test counts. Schematics come back as pointers that end in
 * DestroySchematic, while symbols are held by value and end in DestroyOneSymbol.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "schematic_env.h"

namespace fs = std::filesystem;
using schtest::Capture;
using schtest::FixtureDir;
using schtest::ReadBytes;
using schtest::WriteBytes;

namespace {

// The stream is handed over still positioned at its end after the write, so these tests depend on
// ReadSchematic going back to the start by itself. The result is null when the read is aborted;
// otherwise the caller has to destroy it.
sSchematic* ReadText(const std::string& text, const std::string& dir = FixtureDir()) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    bool missing = false;
    sSchematic* sch = ReadSchematic(f, dir.c_str(), &missing, false);
    std::fclose(f);
    return sch;
}

// Capture lends the writer a stream and returns what was put in it, so the result can be compared
// directly with ReadBytes of a file.
std::string Written(const sSchematic* sch) {
    return Capture([&](FILE* f) { WriteSchematic(f, sch); });
}

}  // namespace

TEST(SchematicFile, FixturesRoundTripByteForByte) {
    std::vector<std::string> names;
    // v3.asc is left out because loading converts it, so its output differs from its input. The
    // expected result, v3_converted.asc, does take part and must therefore survive a second round
    // trip unchanged.
    for (const auto& e : fs::directory_iterator(FixtureDir()))
        if (e.path().extension() == ".asc" && e.path().filename() != "v3.asc")
            names.push_back(e.path().filename().string());
    // Without a minimum count, an empty fixture directory would let the loop below pass without
    // checking a single file.
    ASSERT_GE(names.size(), 3u);
    for (const std::string& name : names) {
        MessageCollector messages;
        const std::string path = FixtureDir() + "/" + name;
        // Starts as true so that the check below shows the load clearing it.
        bool missing = true;
        sSchematic* sch = LoadSchematic(FixtureDir().c_str(), path.c_str(), &missing, false);
        ASSERT_NE(sch, nullptr) << name;
        EXPECT_FALSE(missing);
        EXPECT_STREQ(sch->path, path.c_str());
        EXPECT_EQ(Written(sch), ReadBytes(path)) << name;
        // The streamed messages()[0] is evaluated only when the expectation fails, which means
        // that at least one message exists; an empty list is never indexed.
        EXPECT_TRUE(messages.messages().empty()) << name << ": " << messages.messages()[0];
        DestroySchematic(sch, true);
    }
}

// A round trip would also succeed if reader and writer shared the same mistake, so this test looks
// at the fields themselves.
TEST(SchematicFile, FixtureContentIsRead) {
    sSchematic* sch = LoadSchematic(FixtureDir().c_str(), (FixtureDir() + "/elements.asc").c_str(),
                                    nullptr, false);
    ASSERT_NE(sch, nullptr);
    ASSERT_EQ(sch->nFlags, 4u);
    EXPECT_EQ(sch->flag[0].port, 1u);
    EXPECT_EQ(sch->flag[2].port, 3u);
    ASSERT_EQ(sch->nComps, 5u);
    EXPECT_STREQ(sch->comp[2].symbolName, "my part");
    EXPECT_NE(sch->comp[2].symIdx, -1);
    EXPECT_STREQ(sch->comp[3].symbolName, "Digital/and");
    // The micro sign is held as the single byte B5, not as the two bytes it takes in UTF-8.
    EXPECT_STREQ(GetComponentAttributeValue(&sch->comp[4], ATTR_VALUE), "10\xB5");
    // An empty value has to come back as an empty string; EXPECT_STREQ would fail on a null
    // pointer.
    EXPECT_STREQ(GetComponentAttributeValue(&sch->comp[0], ATTR_VALUE), "");
    EXPECT_EQ(GetAttributeByID(&sch->comp[0], ATTR_VALUE)->window.justify, -1);
    ASSERT_EQ(sch->nTexts, 5u);
    // In memory a line break is CR LF and a backslash stands alone, the same form that
    // processEscapes produces in the Escapes test.
    EXPECT_STREQ(sch->text[0].text, "A path C:\\lib\\x and a\r\nsecond line");
    EXPECT_EQ(sch->text[0].kind, 0);
    EXPECT_EQ(sch->text[2].kind, 1);
    EXPECT_EQ(sch->text[4].size, 1);
    EXPECT_EQ(sch->arc[1].style, 3);
    // A data flag without an expression holds null, not an empty string.
    EXPECT_EQ(sch->dataFlag[1].expression, nullptr);
    DestroySchematic(sch, true);
}

TEST(SchematicFile, Version3IsConverted) {
    sSchematic* sch = LoadSchematic(FixtureDir().c_str(), (FixtureDir() + "/v3.asc").c_str(),
                                    nullptr, false);
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->version, 4);
    // Version 3 coordinates are multiplied by 4, so 96 corresponds to 24 old units.
    EXPECT_EQ(sch->wire[0].pnt[0].x, 96);
    EXPECT_EQ(sch->flag[0].pnt.y, 176);
    EXPECT_EQ(sch->comp[0].rotation[4], 80);
    // Texts become Left-justified and move 6 old units down before scaling.
    EXPECT_EQ(sch->text[0].pnt.x, 32);
    // The order matters: (64 + 6) * 4 gives 280, whereas scaling first and moving afterwards would
    // give 64 * 4 + 6 = 262.
    EXPECT_EQ(sch->text[0].pnt.y, (64 + 6) * 4);
    EXPECT_EQ(sch->text[0].justify, 1);
    // The rotated component's attribute windows are arranged afresh.
    const sSymbol* res = ComponentSymbol(&sch->comp[1]);
    ASSERT_NE(res, nullptr);
    // The component's window must differ from the one its symbol supplies, which shows that the
    // conversion gave the component a placement of its own.
    EXPECT_FALSE(SameAsSymbolWindow(res, &GetAttributeByID(&sch->comp[1], ATTR_VALUE)->window,
                                    ATTR_VALUE));
    // Comparing the whole output also covers the converted fields that are not checked one by one
    // above.
    EXPECT_EQ(Written(sch), ReadBytes(FixtureDir() + "/v3_converted.asc"));
    DestroySchematic(sch, true);
}

TEST(SchematicFile, LineRules) {
    MessageCollector messages;
    // Keywords in any case; the TEXT anchor snaps to a multiple of 8; sizes are limited.
    sSchematic* sch = ReadText(
        "version 4\nsheet 1 880 680\nwire 0 0 16 0\n  * a comment\n; another\n\n"
        "TEXT 12 -12 Left 9 plain comment\nTEXT 4 20 Left 0 .op\nTEXT 0 0 Left 2 K1 L1 L2 1\n"
        "FLAG 0 0 gnd\nFLAG 16 0 GND\nIOPIN 16 0 Out\nIOPIN 96 96 In\n");
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->nWires, 1u);
    ASSERT_EQ(sch->nTexts, 3u);
    // Halves snap away from zero: 12 / 8 = 1.5 becomes 2, giving 16, and -12 becomes -16. In the
    // second text, 4 becomes 8 and 20 becomes 24.
    EXPECT_EQ(sch->text[0].pnt.x, 16);
    EXPECT_EQ(sch->text[0].pnt.y, -16);
    // The size 9 in the text is cut down to the upper limit of 7.
    EXPECT_EQ(sch->text[0].size, 7);
    EXPECT_EQ(sch->text[0].kind, 0);
    EXPECT_EQ(sch->text[1].pnt.x, 8);
    EXPECT_EQ(sch->text[1].pnt.y, 24);
    // Kind 1 marks a directive, here the leading dot of .op. The next text has no dot, but it has
    // the K card form that CouldBeKcard accepts.
    EXPECT_EQ(sch->text[1].kind, 1);
    EXPECT_EQ(sch->text[2].kind, 1);
    // The gnd label at (0, 0) has no IOPIN and is renamed to node 0. The one at (16, 0) has an
    // IOPIN, which makes it a port.
    EXPECT_STREQ(sch->flag[0].name, "0");
    EXPECT_STREQ(sch->flag[1].name, "GND");  // a port keeps its name
    // The single message comes from the IOPIN at (96, 96), where no flag stands. The empty line
    // and the comment lines, even the indented one, raise nothing.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Trouble finding flags associated with iopins!");
    DestroySchematic(sch, true);
}

// A collector inside another keeps the messages shown inside it; the outer one keeps what it
// had and gets what comes after.
TEST(SchematicFile, ACollectorInsideAnotherLeavesItsMessages) {
    MessageCollector outer;
    vMessageBox1("before");
    {
        MessageCollector inner;
        vMessageBox1("inside");
        EXPECT_EQ(inner.messages(), std::vector<std::string>{"inside"});
    }
    // The closing brace has destroyed inner, and that is what puts outer back in charge.
    vMessageBox1("after");
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"before", "after"}));
}

TEST(SchematicFile, UnknownLinesAbortTheRead) {
    // An unknown keyword, a line holding only blanks and a known keyword after a leading blank all
    // count as unknown syntax. LineRules shows the contrast: a completely empty line and an
    // indented comment are accepted.
    for (const char* bad : {"Version 4\nSHEET 1 880 680\nBOGUS 1 2\n", "Version 4\n   \n",
                            "Version 4\n WIRE 0 0 1 1\n"}) {
        // Declared inside the loop so that the count of one applies to each text separately.
        MessageCollector messages;
        EXPECT_EQ(ReadText(bad), nullptr) << bad;
        ASSERT_EQ(messages.messages().size(), 1u);
        // Calling rfind with position 0 can match only at the start, so this tests the prefix and
        // leaves the quoted line after it open.
        EXPECT_EQ(messages.messages()[0].rfind("Aborting:\n\n  Unknown schematic syntax:\n\n  ", 0),
                  0u);
    }
    // The file on disk is not touched by a failed read.
    schtest::TempDir dir;
    const std::string path = dir / "bad.asc";
    const std::string bytes = "Version 4\nNONSENSE\n";
    WriteBytes(path, bytes);
    MessageCollector messages;
    EXPECT_EQ(LoadSchematic(dir.path().c_str(), path.c_str(), nullptr, false), nullptr);
    EXPECT_EQ(ReadBytes(path), bytes);
    // Starts as false so that the check shows the failed load setting it.
    bool missing = false;
    // A path that names a directory is reported as missing, just like a file that does not exist.
    EXPECT_EQ(LoadSchematic(nullptr, dir.path().c_str(), &missing, false), nullptr);
    EXPECT_TRUE(missing);
    EXPECT_EQ(LoadSchematic(nullptr, (dir / "none.asc").c_str(), &missing, false), nullptr);
    EXPECT_TRUE(missing);
    // The collector already holds messages from the loads above, so only the last one is compared.
    // The slash binds tighter than the plus signs, so the path is joined before the quotes go
    // round it.
    EXPECT_EQ(messages.messages().back(), "Schematic not found: \"" + dir / "none.asc" + "\"");
}

// Bad operands after a known keyword are only reported and reading goes on, whereas an unknown
// keyword aborts the whole read.
TEST(SchematicFile, SyntaxProblemsAndLongNames) {
    MessageCollector messages;
    const std::string longName(140, 'n');
    sSchematic* sch = ReadText("Version 4\nWIRE 1 2 x\nLINE Normal 1 2\nFLAG 5 6 " + longName +
                               " tail\nFLAG x\nTEXT a b Left 2 ;t\n");
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->nWires, 1u);  // the unreadable element stays, zero-filled
    EXPECT_EQ(sch->nFlags, 2u);
    EXPECT_EQ(sch->flag[0].name, longName);  // kept whole; the next word is not part of it
    EXPECT_STREQ(sch->flag[1].name, "");      // the unreadable label gets an empty name
    const auto& m = messages.messages();
    // One message each for WIRE, LINE, the short FLAG and TEXT; the long name with its extra word
    // raises none. The searches below fix the wording but not the order.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_NE(std::find(m.begin(), m.end(), "Problem in schematic:  Wire syntax"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "Problem in schematic:  Line syntax"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "Problem in schematic:  Name syntax"), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), "Problem in schematic:  Text syntax"), m.end());
    DestroySchematic(sch, true);
}

TEST(SchematicFile, AttributeLinesAndMissingSymbols) {
    MessageCollector messages;
    sSchematic* sch = ReadText(
        "Version 4\nSYMBOL res 0 0 R0\nSYMATTR InstName R5\nSYMATTR Value *hidden\n"
        "SYMATTR SpiceLine ( )\nSYMATTR Nonsense 1\nSYMATTR SpiceModel \"\"\n"
        "SYMBOL nosuchsymbol 64 0 R0\nSYMATTR InstName X1\nSYMBOL nosuchsymbol 128 0 R0\n"
        "SYMBOL sub/dir/res 0 64 R90\n");
    ASSERT_NE(sch, nullptr);
    // Components whose symbol was not found still count after reading, so both nosuchsymbol
    // entries are included.
    ASSERT_EQ(sch->nComps, 4u);
    // A value starting with an asterisk is one that BogusValue rejects, so *hidden does not
    // replace the symbol's own value.
    EXPECT_STREQ(GetComponentAttributeValue(&sch->comp[0], ATTR_VALUE), "R");  // the symbol's
    // The two quote characters in the file stand for an empty value and are not part of the
    // string.
    EXPECT_STREQ(GetAttributeStringByID(&sch->comp[0], ATTR_SPICEMODEL), "");
    EXPECT_EQ(sch->comp[1].symIdx, -1);
    EXPECT_STREQ(sch->comp[3].symbolName, "res");  // the directory part goes
    // The missing symbol is placed twice but named once. The unknown attribute Nonsense is passed
    // over silently here, while the symbol reader reports such a name.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Couldn't find symbol(s):\n   nosuchsymbol ");
    const std::string out = Written(sch);
    EXPECT_EQ(out.find("nosuchsymbol"), std::string::npos);  // dropped by the next save
    DestroySchematic(sch, true);
}

TEST(SchematicFile, Escapes) {
    EXPECT_STREQ(escapeSpaces("a b\\c"), "a\\ b\\\\c");
    // A CR LF pair counts as one break, so the input yields one \n after a, one for the pair after
    // b and one for the lone LF before c.
    EXPECT_STREQ(escapeNewLines("a\nb\r\n\nc\\"), "a\\nb\\n\\nc\\\\");
    // A doubled backslash becomes one, \n becomes CR LF, and the unknown \q keeps its backslash.
    // The result is an allocated string that the caller has to free.
    char* t = processEscapes("x\\\\y\\nz\\q");
    EXPECT_STREQ(t, "x\\y\r\nz\\q");
    std::free(t);
    // Leading blanks and letter case do not matter, but a K name must be followed by two L names
    // and a further word. K1 L1 is too short, and C1 is not an inductor name.
    EXPECT_TRUE(CouldBeKcard("  k1 L1 l2 0.9"));
    EXPECT_STREQ(escapeSpaces("plain"), "plain");
    EXPECT_FALSE(CouldBeKcard("K1 L1"));
    EXPECT_FALSE(CouldBeKcard("K1 C1 L2 1"));
    // A symbol name with a blank and a backslash survives writing and reading when the
    // library holds it under that name.
    schtest::TempDir dir;
    fs::copy_file(FixtureDir() + "/my part.asy", dir / "odd \\name.asy");
    // Copied into a string before the global changes, so that the old library root can be put
    // back.
    const std::string root = VRKsymbolPath;
    SetSymbolLibraryRoot(dir.path().c_str());
    sSchematic* sch = ReadText("Version 4\nSHEET 1 880 680\nSYMBOL odd\\ \\\\name 0 0 R0\n",
                               dir.path());
    // The output is taken and the root restored before the first ASSERT. A failing ASSERT leaves
    // the test at once, and the tests after it would then run with the temporary library.
    const std::string out = sch ? Written(sch) : "";
    SetSymbolLibraryRoot(root.c_str());
    ASSERT_NE(sch, nullptr);
    EXPECT_STREQ(sch->comp[0].symbolName, "odd \\name");
    EXPECT_NE(sch->comp[0].symIdx, -1);
    EXPECT_NE(out.find("SYMBOL odd\\ \\\\name 0 0 R0\n"), std::string::npos) << out;
    DestroySchematic(sch, true);
}

TEST(SymbolFile, LibraryAndFixturesRoundTripByteForByte) {
    std::vector<std::string> files = {FixtureDir() + "/my part.asy"};
    for (const auto& e : fs::recursive_directory_iterator(schtest::LibraryDir()))
        if (e.path().extension() == ".asy") files.push_back(e.path().string());
    // Guards against a library directory that is empty or not found, which would leave almost
    // nothing to compare.
    ASSERT_GT(files.size(), 30u);
    for (const std::string& path : files) {
        MessageCollector messages;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        sSymbol sym = {};
        ReadSymbol(f, &sym, true);
        std::fclose(f);
        EXPECT_EQ(Capture([&](FILE* out) { WriteASCIIsymbol(out, &sym); }), ReadBytes(path))
            << path;
        EXPECT_TRUE(messages.messages().empty()) << path;
        EXPECT_TRUE(ValidAsyFileExists(path.c_str())) << path;
        // Releases what the record holds; the record itself is a local variable of the loop.
        DestroyOneSymbol(&sym);
    }
}

namespace {

// The name is filled in beforehand because a stream carries none and the pin messages quote it.
// The caller receives the record by value and has to pass it to DestroyOneSymbol once.
sSymbol ReadSym(const std::string& text, bool inLibrary = false) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    sSymbol sym = {};
    std::strcpy(sym.name, "test");
    ReadSymbol(f, &sym, inLibrary);
    std::fclose(f);
    return sym;
}

}  // namespace

TEST(SymbolFile, ReaderRules) {
    MessageCollector messages;
    sSymbol sym = ReadSym(
        "Version 3\r\nLINE Normal 0 0 4 8 Dash\r\nTEXT 1 2 Left 2 a\\b  \r\n"
        "WINDOW 3 1 2 Right 2\r\nSYMATTR 500 x\r\nSYMATTR Value *no\r\nSYMATTR Bogus y\r\n"
        "SYMATTR Prefix R\r\nPIN 0 0 NONE 0\r\nPIN 4 8 LEFT 2\r\n#ignored\r\n.ignored\r\n"
        "FROB\r\n");
    EXPECT_EQ(sym.type, kSymBlock);  // no SymbolType line
    EXPECT_EQ(sym.version, 4);
    // The second point's y of 8 becomes 8 * 4 = 32. The pin offset checked further down follows
    // the same rule, 2 * 4 = 8.
    EXPECT_EQ(sym.line[0].pnt[1].y, 32);  // version 3 scaled by 4
    EXPECT_EQ(sym.line[0].style, 1);
    // The two trailing blanks are cut, but the backslash is plain text and stays as it is.
    EXPECT_STREQ(sym.text[0].text, "a\\b");
    EXPECT_EQ(GetAttributeByID(&sym, ATTR_VALUE)->window.justify, 2);
    // The WINDOW line has created the attribute entry, so the lookup succeeds, but the value *no
    // is refused and stays null.
    EXPECT_EQ(GetAttributeByID(&sym, ATTR_VALUE)->value, nullptr);
    // An attribute may be given by its number instead of a name.
    EXPECT_STREQ(GetAttributeStringByID(&sym, 500), "x");
    EXPECT_EQ(sym.pin[1].offset, 8);
    EXPECT_EQ(sym.pin[0].spiceOrder, 0u);  // prefix R assigns nothing and says nothing
    const auto& m = messages.messages();
    // Lines starting with # or a dot are skipped silently. An unknown symbol line is reported
    // without ending the read, unlike in a schematic.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], "Unknown Symbol Attribute: Bogus");
    EXPECT_EQ(m[1], "Unknown symbol syntax: \"FROB\"");
    DestroyOneSymbol(&sym);
}

TEST(SymbolFile, PinOrder) {
    struct Case {
        const char* prefix;
        const char* names[4];
        int n;
        unsigned order[4];  // after sorting, by pin name order in the file
        const char* sortedFirst;
    } cases[] = {
        {"D", {"+", "-"}, 2, {1, 2}, "+"},
        {"D", {"K", "A"}, 2, {1, 2}, "A"},
        {"E", {"N", "+", "P", "-"}, 4, {1, 2, 3, 4}, "+"},
        {"Q", {"E", "B", "C"}, 3, {1, 2, 3}, "C"},
        {"M", {"S", "G", "D", "B"}, 4, {1, 2, 3, 4}, "D"},
        {"T", {"R2", "I2", "R1", "I1"}, 4, {1, 2, 3, 4}, "I1"},
    };
    // No pin here has a SpiceOrder, so the prefix and the pin names decide it. For Q the file
    // lists E, B, C; after the read C comes first and the array carries the orders 1, 2, 3.
    for (const Case& c : cases) {
        std::string text = "SymbolType CELL\r\nSYMATTR Prefix " + std::string(c.prefix) + "\r\n";
        for (int i = 0; i < c.n; ++i)
            text += "PIN " + std::to_string(16 * i) + " 0 NONE 0\r\nPINATTR PinName " +
                    c.names[i] + "\r\n";
        sSymbol sym = ReadSym(text);
        ASSERT_EQ(sym.nPins, unsigned(c.n));
        EXPECT_STREQ(PinName(sym.pin[0]), c.sortedFirst) << c.prefix;
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(sym.pin[i].spiceOrder, c.order[i]) << c.prefix;
        DestroyOneSymbol(&sym);
    }
    MessageCollector messages;
    sSymbol dup = ReadSym("PIN 0 0 NONE 0\r\nPINATTR SpiceOrder 1\r\nPIN 1 0 NONE 0\r\n"
                          "PINATTR SpiceOrder 2\r\nPIN 2 0 NONE 0\r\nPINATTR SpiceOrder 2\r\n");
    sSymbol gap = ReadSym("PIN 0 0 NONE 0\r\nPINATTR SpiceOrder 1\r\nPIN 1 0 NONE 0\r\n");
    // One collector spans both reads, so message 0 belongs to dup and message 1 to gap. Either
    // fault still yields a usable record that has to be destroyed.
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[0], "Symbol \"test\" incorrectly defined.\n  Duplicate pin number: 2");
    EXPECT_EQ(messages.messages()[1], "Symbol \"test\" incorrectly defined.\n  Pin order problem");
    EXPECT_EQ(gap.pin[0].spiceOrder, 0u);  // the pin without order sorts first
    DestroyOneSymbol(&dup);
    DestroyOneSymbol(&gap);
}

TEST(SymbolFile, ValueTestsAndPinSides) {
    // Refused are null, empty text, a leading asterisk or semicolon, a lone underscore, and
    // parentheses holding only blanks, even before a line end. A trailing blank after the
    // parentheses makes the value acceptable again, though EmptyPlaceHolder ignores blanks on both
    // sides.
    for (const char* bogus : {"", "*x", ";x", "_", "(  )", "( )\n"}) EXPECT_TRUE(BogusValue(bogus));
    EXPECT_TRUE(BogusValue(nullptr));
    for (const char* fine : {"() x", "( ) ", "x", "__"}) EXPECT_FALSE(BogusValue(fine)) << fine;
    EXPECT_TRUE(EmptyPlaceHolder("  ( )  "));
    EXPECT_FALSE(EmptyPlaceHolder("(x)"));
    // A line style may be a name or a number; an unknown name falls back to 0.
    EXPECT_EQ(LineFromType("dashdot"), 3);
    EXPECT_EQ(LineFromType("7"), 7);
    EXPECT_EQ(LineFromType("Wavy"), 0);
    sSymbol sym = ReadSym("RECTANGLE Normal 0 0 64 64\r\nPIN 0 32 NONE 0\r\nPIN 64 32 NONE 0\r\n"
                          "PIN 32 0 NONE 0\r\nPIN 32 64 NONE 0\r\nPIN 32 32 LEFT 8\r\n");
    // The side comes from the rectangle's edge a pin lies on: x = 0 gives 1, x = 64 gives 2, y = 0
    // gives 4 and y = 64 gives 8. The pin at (32, 32) touches no edge and gets 0, despite its LEFT
    // label.
    const int32_t expected[5] = {1, 2, 4, 8, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sym.pin[i].orientation, expected[i]) << i;
    // Writing never emits Type, InstName or RefName values, nor empty ones.
    SetSymbolAttribute(&sym, ATTR_TYPE, "t");
    SetSymbolAttribute(&sym, ATTR_INSTNAME, "U1");
    SetSymbolAttribute(&sym, ATTR_VALUE, "");
    const std::string out = Capture([&](FILE* f) { WriteASCIIsymbol(f, &sym); });
    EXPECT_EQ(out.find("SYMATTR"), std::string::npos) << out;
    // Symbols are written with CR LF line ends, whereas schematics are written with LF alone.
    EXPECT_EQ(out.rfind("Version 4\r\nSymbolType BLOCK\r\n", 0), 0u);
    DestroyOneSymbol(&sym);
}

TEST(SchematicFile, AnyLineEndReadsAndLfIsWritten) {
    std::string crlf = ReadBytes(FixtureDir() + "/rc.asc"), cr = crlf;
    // After each replacement the position moves 2 characters on, past the new CR LF; otherwise the
    // search would find the same LF again and never end.
    size_t at = 0;
    while ((at = crlf.find('\n', at)) != std::string::npos) crlf.replace(at, 1, "\r\n"), at += 2;
    for (char& c : cr)
        if (c == '\n') c = '\r';
    for (const std::string& text : {crlf, cr}) {
        sSchematic* sch = ReadText(text);
        ASSERT_NE(sch, nullptr);
        EXPECT_EQ(Written(sch), ReadBytes(FixtureDir() + "/rc.asc"));
        DestroySchematic(sch, true);
    }
}

TEST(SchematicFile, ModelDatabaseLinesAndSelfUsingBlocks) {
    FILE* f = std::tmpfile();
    const char text[] = "* header\r\n.model  d1 D( is = 1e-14\tn=2 )\r\n";
    // One byte less than sizeof, so that the terminating null does not get into the stream.
    std::fwrite(text, 1, sizeof text - 1, f);
    // Needed because ReadLineNoCRLF reads from the current position, which is the end after the
    // write.
    std::rewind(f);
    // The comment line is skipped, the blanks around the equals sign go and the tab becomes a
    // blank, while the double blank after .model stays.
    EXPECT_STREQ(ReadLineNoCRLF(f), ".model  d1 D( is=1e-14 n=2 )");
    EXPECT_EQ(ReadLineNoCRLF(f), nullptr);
    std::fclose(f);
    ReadLine(nullptr);
    // A block sheet that places its own block symbol reads once, without looking further.
    schtest::TempDir dir;
    fs::copy_file(FixtureDir() + "/my part.asy", dir / "blk.asy");
    WriteBytes(dir / "blk.asc", "Version 4\nSHEET 1 880 680\nSYMBOL blk 64 64 R0\n"
                                "SYMATTR InstName X1\n");
    MessageCollector messages;
    sSchematic* sch = LoadSchematic(dir.path().c_str(), (dir / "blk.asc").c_str(), nullptr, false);
    ASSERT_NE(sch, nullptr);
    EXPECT_NE(sch->comp[0].symIdx, -1);
    EXPECT_TRUE(messages.messages().empty());
    DestroySchematic(sch, true);
}
