// The text work of the netlist and log documents without any window: document types, companion
// names, colouring as (range, colour) runs, the line tests, the active line, the search, the
// include-line file, the block symbol, the expanded listing and the status line.
#include "documents/doctypes.h"
#include "documents/netlisttext.h"
#include "documents/uitext.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/docs/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DocTypes, ExtensionDecidesTheClass) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"/a/b/amp.ASC", "ASCdocument"},   {"x.sch", "ASCdocument"},  {"s.Asy", "ASYdocument"},
        {"w.raw", "RAWdocument"},          {"w.FFT", "RAWdocument"},  {"beads.BEAD", "INDdocument"},
        {"c.cap", "CAPdocument"},          {"m.mos", "MOSdocument"},  {"j.jft", "JFTdocument"},
        {"run.log", "LOGdocument"},        {"r.bom", "LOGdocument"},  {"notes.txt", "CIRdocument"},
        {"Makefile", "CIRdocument"},       {".cir", "CIRdocument"},   {".log", "LOGdocument"},
        {"dir.asc/netlist", "CIRdocument"},
        // 13 characters after the '.' are found, 14 are not.
        {"a.abcdefghijklm", "CIRdocument"}, {"a.logabcdefghij", "CIRdocument"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(typeForExt(CorvenaFileTypeFromName(c.name).c_str()), c.type) << c.name;
    EXPECT_EQ(CorvenaFileTypeFromName("a.abcdefghijklm"), "abcdefghijklm");
    EXPECT_EQ(CorvenaFileTypeFromName("a.abcdefghijklmn"), "");
    EXPECT_EQ(CorvenaFileTypeFromName("noext"), "");
    EXPECT_STREQ(typeForExt(nullptr), "CIRdocument");
    EXPECT_STREQ(TypeForPathSuffix("/x/y.z/file"), "CIRdocument");
    EXPECT_STREQ(TypeForPathSuffix("/x/run.LOG"), "LOGdocument");
}

TEST(NetlistNames, CompanionsAndRunPermission) {
    struct Case {
        const char* path;
        const char* raw;
        const char* log;
        bool noRun;
    } cases[] = {
        {"/d/a.txt", "/d/a.txt.raw", "/d/a.txt.log", true},
        {"/d/a.CIR", "/d/a.raw", "/d/a.log", false},
        {"/d/b.net", "/d/b.raw", "/d/b.log", false},
        {"/d/c.Sp", "/d/c.raw", "/d/c.log", false},
        {"/d.x/plain", "/d.x/plain.raw", "/d.x/plain.log", true},
        {"/d.cir/plain", "/d.cir/plain.raw", "/d.cir/plain.log", true},
        {"/d/none", "/d/none.raw", "/d/none.log", true},
    };
    for (const Case& c : cases) {
        NetlistNames n = ComputeNetlistFileNames(c.path);
        EXPECT_EQ(n.raw, c.raw) << c.path;
        EXPECT_EQ(n.log, c.log) << c.path;
        EXPECT_EQ(n.noRun, c.noRun) << c.path;
    }
}

TEST(NetlistText, NormalisedLineEndsAndTrailingBlanks) {
    std::string t = "x  \t\ny \n";
    NormalizeDocumentText(t);
    EXPECT_EQ(t, "x\ny\n");
    t = "a\r\nb  \r\nc \t";
    NormalizeDocumentText(t);
    EXPECT_EQ(t, "a\nb\nc");
    t = "mac\rlines\r";
    NormalizeDocumentText(t);
    EXPECT_EQ(t, "mac\nlines\n");
}

TEST(NetlistColouring, FixtureAgainstTheRules) {
    const std::string text = Fixture("colours.cir");
    ASSERT_EQ(text.size(), 170u);
    const std::vector<ColourRun> expected = {
        {0, 170, kNetText},          // the whole text first
        {0, 19, kNetComment},        // the title line
        {33, 6, kNetComment},        // "; load"
        {40, 8, kNetDot},            // ".tran 1m"
        {49, 4, kNetContinuation},   // "+ 2m"
        {54, 11, kNetComment},       // "*!Corvena: "
        {65, 10, kNetDot},           // ".param a=1" after the prefix
        {78, 18, kNetComment},       // "* indented comment"
        {107, 8, kNetComment},       // "$ supply" after a blank
        {129, 12, kNetComment},      // "$ whole line"  ("a$b" on the line before gives nothing)
        {143, 11, kNetComment},      // "; semicolon"
        {155, 3, kNetDot},           // ",op"
    };
    EXPECT_EQ(SyntaxHighlight(text, 0, text.size()), expected);

    // A part of the text: the line holding the start is left alone, each later line that
    // begins before the end is first made ordinary text.
    const std::vector<ColourRun> part = {
        {49, 4, kNetText}, {49, 4, kNetContinuation}, {54, 21, kNetText},
        {54, 11, kNetComment}, {65, 10, kNetDot},
    };
    EXPECT_EQ(SyntaxHighlight(text, 45, 60), part);
    // An end beyond the text is clipped, a start beyond it becomes 0.
    EXPECT_EQ(SyntaxHighlight(text, 9999, 9999), expected);
}

TEST(NetlistColouring, RangeAfterAnEdit) {
    const std::string text = "title\nR1 a b 1\nC1 a 0 1p\n";
    size_t s, e;
    ColouringRangeAfterEdit(text, 8, 1, &s, &e);  // inside "R1 a b 1"
    EXPECT_EQ(s, 4u);                             // just before the line feed ending the title
    EXPECT_EQ(e, 14u);                            // the line feed after the edit
    ColouringRangeAfterEdit(text, 2, 0, &s, &e);  // in the title
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 5u);
}

TEST(NetlistLines, CommandEditorTests) {
    for (const char* yes : {".tran 1m", "  ..ac dec 10 1 1k", ",op", ".options gmin=1", "\t.Noise v(o) v1",
                            ".TF v(o) v1", ".dc v1 0 1 .1"})
        EXPECT_TRUE(IsAnalysisLine(yes)) << yes;
    for (const char* no : {"R1 a b 1", "* .tran", ".param x=1", "", "   ", "\x80.tran", ".step"})
        EXPECT_FALSE(IsAnalysisLine(no)) << no;
    EXPECT_TRUE(IsStepLine(".step param r 1 2 1"));
    EXPECT_TRUE(IsStepLine(" .STEP"));
    EXPECT_FALSE(IsStepLine(".tran 1"));
    EXPECT_TRUE(IsBlankLine(" \t"));
    EXPECT_FALSE(IsBlankLine(" x"));
    for (const char* yes : {".Subckt amp a b", ".subcktx", "   .subckt foo"})
        EXPECT_TRUE(IsSubcktLine(yes)) << yes;
    EXPECT_FALSE(IsSubcktLine("* .subckt"));
    EXPECT_FALSE(IsSubcktLine(".subck"));
}

// Whether a run of a netlist plots: by its analysis card, the card's word whole; an operating
// point plots only when a .step sweeps it.
TEST(NetlistLines, WhetherARunPlots) {
    for (const char* yes : {"* t\nV1 a 0 1\n.tran 1m\n", "* t\n  .AC dec 10 1 1k\n.end\n", "* t\n.dc v1 0 1 .1",
                            "* t\n\t.noise v(o) v1 dec 1 1 1k\n", "* t\n.tf v(o) v1\n",
                            "* t\n.op\n.step param r 1 2 1\n", "* t\n.step param r 1 2 1\n.OP\n"})
        EXPECT_TRUE(NetlistPlotsWaveforms(yes)) << yes;
    for (const char* no : {"* t\n.op\n.end\n", "* t\n* .tran 1m\n.op\n", "* .tran\n.options acct\n.end",
                            "* t\nR1 a b 1\n.acx 1\n.transient\n", "", "* t\n.step param r 1 2 1\n",
                            ".tran title\nR1 a 0 1\n.op\n"})
        EXPECT_FALSE(NetlistPlotsWaveforms(no)) << no;
}

TEST(NetlistLines, ActiveLineAndPuttingItBack) {
    const std::string text = "title\n.tran 1m\n\nR1 a b 1";
    ActiveLine a = FindActiveLine(text, 8);
    EXPECT_EQ(a.line, ".tran 1m");
    EXPECT_EQ(a.start, 6u);
    EXPECT_EQ(a.end, 14u);
    // A caret at the end of a line (on its line feed) belongs to that line.
    EXPECT_EQ(FindActiveLine(text, 14).line, ".tran 1m");
    // The empty line, and a caret beyond the end (clipped to the last character).
    EXPECT_EQ(FindActiveLine(text, 15).line, "");
    EXPECT_EQ(FindActiveLine(text, 999).line, "R1 a b 1");
    EXPECT_EQ(FindActiveLine("", 3).line, "");
    EXPECT_EQ(ReplaceActiveLine(text, a, ".tran 5m 10m"), "title\n.tran 5m 10m\n\nR1 a b 1");
}

TEST(TextSearchTest, RepeatsWrapAndMisses) {
    const std::string text = "V1 in 0 1\nR1 IN out 1k\nC1 out 0 1n\n";
    TextSearch s;
    size_t at = 0;
    EXPECT_EQ(IncrementalSearch(s, text, "in", &at), SearchOutcome::kFound);
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(IncrementalSearch(s, text, "IN", &at), SearchOutcome::kFound);  // a repeat
    EXPECT_EQ(at, 13u);
    EXPECT_EQ(IncrementalSearch(s, text, "in", &at), SearchOutcome::kFound);  // wraps
    EXPECT_EQ(at, 3u);
    // Typing on: the longer text is a new search from the last match.
    EXPECT_EQ(IncrementalSearch(s, text, "in ", &at), SearchOutcome::kFound);
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(IncrementalSearch(s, text, "zz", &at), SearchOutcome::kNotFound);
    EXPECT_EQ(IncrementalSearch(s, text, "", &at), SearchOutcome::kCleared);
    EXPECT_EQ(s.location, 0u);
    EXPECT_EQ(s.last, "");
    TextSearch empty;
    EXPECT_EQ(IncrementalSearch(empty, "", "x", &at), SearchOutcome::kEmptyText);
}

TEST(IncludeLines, FileNames) {
    struct Case {
        const char* text;
        bool ok;
        const char* name;
    } cases[] = {
        {".include models.lib\n", true, "models.lib"},
        {"  .LIB 'quoted name.lib' tt\n", true, "quoted name.lib"},
        {".inc\tsub/amp.sub\r\n", true, "sub/amp.sub"},
        {".library x.lib\n", true, "x.lib"},
        {".includes x.lib\n", false, ""},  // "includes" has 8 characters
        {".includeXX x.lib\n", false, ""},  // a word of more than 7 characters
        {".param x=1\n", false, ""},
        {".include\n", false, ""},
        {".include x", false, ""},  // the name may not be the last character
        {".include ", false, ""},
    };
    for (const Case& c : cases) {
        std::string name = "stale";
        EXPECT_EQ(IncLibFileName(c.text, 1, &name), c.ok) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
}

TEST(BlockSymbol, WorkedExampleAndOnePin) {
    std::string symbol, name, error;
    ASSERT_TRUE(BlockSymbolFromSubckt(".subckt amp in out vcc vee params: g=2", "/lib/sub/amp.sub",
                                      "/lib/cmp", "/lib/sub", &symbol, &name, &error));
    EXPECT_EQ(name, "amp");
    EXPECT_EQ(symbol,
              "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -64 -40 64 40\nWINDOW 0 0 -40 Bottom 2\n"
              "SYMATTR Prefix X\nSYMATTR Value amp\nSYMATTR ModelFile amp.sub\n"
              "SYMATTR SpiceLine g=2\nWINDOW 3 0 40 Top 2\nWINDOW 39 0 64 Top 2\n"
              "PIN -64 -16 LEFT 8\nPINATTR PinName in\nPINATTR SpiceOrder 1\n"
              "PIN -64 16 LEFT 8\nPINATTR PinName out\nPINATTR SpiceOrder 2\n"
              "PIN 64 -16 RIGHT 8\nPINATTR PinName vcc\nPINATTR SpiceOrder 3\n"
              "PIN 64 16 RIGHT 8\nPINATTR PinName vee\nPINATTR SpiceOrder 4\n");

    ASSERT_TRUE(BlockSymbolFromSubckt("  .SUBCKT a/b x ; comment", "/home/u/n.cir", "/lib/cmp",
                                      "/lib/sub", &symbol, &name, &error));
    EXPECT_EQ(name, "a_b");
    EXPECT_NE(symbol.find("RECTANGLE Normal -16 -24 32 24\n"), std::string::npos) << symbol;
    EXPECT_NE(symbol.find("SYMATTR ModelFile /home/u/n.cir\n"), std::string::npos);
    EXPECT_NE(symbol.find("PIN -16 0 LEFT 8\nPINATTR PinName x\nPINATTR SpiceOrder 1\n"),
              std::string::npos);
    EXPECT_EQ(symbol.find("SpiceLine"), std::string::npos);

    EXPECT_FALSE(BlockSymbolFromSubckt(".subckt foo", "", "", "", &symbol, &name, &error));
    EXPECT_EQ(error, "This .SUBCKT statement seems to have a syntax error: no ports found");
    EXPECT_FALSE(BlockSymbolFromSubckt("R1 a b 1", "", "", "", &symbol, &name, &error));
    EXPECT_EQ(error, "Please place the cursor on a .SUBCKT\nline and then exeucte this commmand.");
}

TEST(ExpandedListing, OutputPath) {
    EXPECT_EQ(ExpandedListingPath("/x/My Net.cir"), "/x/My Net.sp");
    EXPECT_EQ(ExpandedListingPath("/x/a.NET"), "/x/a.sp");
    EXPECT_EQ(ExpandedListingPath("/x/a.spi"), "/x/a.sp");
    EXPECT_EQ(ExpandedListingPath("/x/a.sp"), "/x/a.sp.sp");
    EXPECT_EQ(ExpandedListingPath(".cir"), ".cir.sp");  // shorter than 5 characters
}

TEST(StatusLine, TextAndShortening) {
    EXPECT_EQ(RunStatusText("Transient 50%", 0, 0, false), "Transient 50%");
    EXPECT_EQ(RunStatusText("Transient 50%", 3, 1, true),
              "[Run: 2/3] Transient 50%  (Press ESC to quit)");
    auto width = [](const std::string& s) { return double(s.size()); };
    EXPECT_EQ(ShortenToFit("short", 20, width), "short");
    EXPECT_EQ(ShortenToFit("a long status line", 12, width), "a long st...");
    // It stops once fewer than 7 characters stand before the dots.
    EXPECT_EQ(ShortenToFit("abcdefghijk", 3, width), "abcdef...");
}

TEST(InterfaceText, ConversionAndColours) {
    DString out;
    const char16_t typed[] = u"10\u03A9\u2028\u00B5F";
    ConvertUtf16ToDString(typed, 6, &out);
    EXPECT_STREQ(out.str(), "10Ohm\n\xB5" "F");
    RGBColour red = ColourFromWord(0x0000FF), blue = ColourFromWord(0xFF0000);
    EXPECT_EQ(red.red, 1.0);
    EXPECT_EQ(red.blue, 0.0);
    EXPECT_EQ(blue.blue, 1.0);
    EXPECT_EQ(blue.red, 0.0);
    double x, y;
    CursorHotSpot(kLeftAxisCursor, 32, 32, &x, &y);
    EXPECT_EQ(x, 31);
    EXPECT_EQ(y, 16);
    CursorHotSpot(kPencilCursor, 32, 32, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 31);
    EXPECT_STREQ(CursorTable(kYellowScissorsCursor).image, "YellowScissors.ico");
    EXPECT_FALSE(WarpTarget(-1, 5, 800, &x, &y));
    EXPECT_TRUE(WarpTarget(10, 100, 800, &x, &y));
    EXPECT_EQ(y, 700);
}

}  // namespace
