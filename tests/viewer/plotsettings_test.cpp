// Plot settings files: the text form, round trips, merging with other sections, escaping,
// hostile input and the file that a data file's settings go to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "viewer/plotsettings.h"
#include "viewer/viewhistory.h"
#include "viewerdata.h"

namespace {

namespace fs = std::filesystem;

// Checks plot settings files from both ends: what a save writes and what a read accepts. The save
// tests build a view on the four vectors of Data(), save it into a TempDir and examine the bytes
// on disk. The reading tests pass a text through ReadText() into a RawViewState and look at its
// pane states, and the clamping test then hands such a state to a view. A save or load reports
// success as an empty string, a state read as a null pointer. TempDir deletes its folder at the
// end of its test, so no files carry over.
struct TempDir {
    fs::path dir;
    TempDir() {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/corvena-pltXXXXXX";
        dir = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. An existing file is cut to nothing first.
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the section of a text into a state through a file.
const char* ReadText(RawViewState& state, const std::string& text, const char* plot) {
    // The cast is harmless because the stream is opened for reading only.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    // fmemopen may refuse a size of zero, so an empty text is read from an empty temporary file
    // instead.
    if (!f) f = std::tmpfile();
    const char* err = state.ReadViewState(f, plot);
    std::fclose(f);
    return err;
}

std::unique_ptr<CRawSimDataSet> Data() {
    // Time ends at 1e-3, which is the 0.001 at the end of the X line expected in the save test.
    return Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}},
                     {Ramp(5, 0, 1e-3), Ramp(5, 0, 1), Ramp(5, 2, 3), Ramp(5, -1e-3, 1e-3)});
}

// Only finite numbers reach the file: infinities become plus or minus 1e308 and NaN becomes 0. One
// third shows the limit of 15 significant digits. Minus zero loses its sign, but a tiny negative
// number such as -1e-300 keeps it.
TEST(NumberText, Cases) {
    EXPECT_EQ(LongDoubleFormat(0.1), "0.1");
    EXPECT_EQ(LongDoubleFormat(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(LongDoubleFormat(INFINITY), "1e+308");
    EXPECT_EQ(LongDoubleFormat(-INFINITY), "-1e+308");
    EXPECT_EQ(LongDoubleFormat(NAN), "0");
    EXPECT_EQ(LongDoubleFormat(1e-3), "0.001");
    EXPECT_EQ(LongDoubleFormat(-0.0), "0");
    EXPECT_EQ(LongDoubleFormat(-1e-300), "-1e-300");
}

TEST(Escapes, QuotesBlanksAndLineBreaksComeBackWhole) {
    const char* texts[] = {"V(a) + V(b)", "say \"hi\"", "two\nlines\r", "back\\slash", ""};
    for (const char* t : texts) {
        std::string e = EscapeText(t, true), back;
        // A raw line break inside a quoted text would split its line in the file.
        EXPECT_EQ(e.find('\n'), std::string::npos);
        // A closing quote and a tail are added as they would stand in a file. Reading must pass
        // over the escaped quotes of the second text and stop at this one. For the empty text it
        // is the very first character.
        e += "\" rest";
        // The result points just behind the closing quote, where a caller goes on parsing.
        const char* after = UnescapeText(e.c_str(), back, true);
        EXPECT_EQ(back, t);
        EXPECT_STREQ(after, " rest");
    }
    // Old files: a backslash before any other character stays as it was.
    std::string back;
    // Here the text is unquoted and runs to its end. The \t of \temp must not turn into a tab.
    UnescapeText("C:\\temp\\x", back, false);
    EXPECT_EQ(back, "C:\\temp\\x");
}

TEST(PlotFile, WritesTheDocumentedLines) {
    TempDir tmp;
    ViewFixture f(Data());
    sPane* p = f.pane();
    AddTraceToList(p, nullptr, "V(a)");
    AddTraceToList(p, nullptr, "V(a) - V(b)");  // a blank inside
    // Fills in the axis limits that the X and Volts lines below are written from.
    AutoRange(p, f.data.get(), kRangeFull);
    p->m_Nlines = 1;
    p->m_lines = CopyShapes(nullptr, 0);
    p->m_lines = static_cast<sAnnoShape*>(tmalloc(sizeof(sAnnoShape)));
    // tmalloc runs no constructor, so a default value is assigned before the few fields under test
    // are set.
    p->m_lines[0] = sAnnoShape();
    p->m_lines[0].color = 3;
    p->m_lines[0].p1 = {1e-4, 0.5};
    p->m_lines[0].p2 = {2e-4, 0.25};
    SetUnitText(p->m_lines[0].units, "V");
    p->m_Ntexts = 1;
    p->m_texts = static_cast<sAnnoText*>(tmalloc(sizeof(sAnnoText)));
    p->m_texts[0] = sAnnoText();
    p->m_texts[0].color = 1;
    // Colour and justification share one number in the file: 8 * 256 + 1 gives the 2049 expected
    // below.
    p->m_texts[0].justify = 8;
    p->m_texts[0].text = copy("first line\nsecond; line");
    SetUnitText(p->m_texts[0].units, "V");
    const std::string path = tmp.Path("x.plt");
    ASSERT_EQ(SavePlotSetting(&f.view, path), "");
    const std::string text = ReadAll(path);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(text.rfind("[Transient Analysis]\n{\n   Npanes: 1\n   {\n      traces: 2 {", 0), 0u) << text;
    EXPECT_NE(text.find(",\"V(a) - V(b)\"}"), std::string::npos) << text;
    // The last three numbers are the low limit, the step and the high limit: 0 to 0.001 in steps
    // of 0.0001.
    EXPECT_NE(text.find("      X: ('m',0,0,0.0001,0.001)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      Volts: ("), std::string::npos) << text;
    // The first number belongs to the X axis, the other two to the two Y axes.
    EXPECT_NE(text.find("      Log: 0 0 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      Line: \"V\" 3 0 (0.0001,0.5) (0.0002,0.25)\n"), std::string::npos) << text;
    // The line break is written as a backslash and an n, so the annotation stays on one line. Only
    // the first semicolon starts the text; the one inside it is plain content.
    EXPECT_NE(text.find("      Text: \"V\" 2049 (0,0) ;first line\\nsecond; line\n"), std::string::npos) << text;
    // Seven characters: the pane's closing brace with its indent and line end (5), then the
    // section's (2).
    EXPECT_EQ(text.substr(text.size() - 7), "   }\n}\n");
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : fs::directory_iterator(tmp.dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // Read back into a fresh view: the blank-holding expression and the two-line text whole,
    // and a second save gives the same bytes.
    ViewFixture g(Data());
    ASSERT_EQ(LoadPlotSetting(&g.view, path), "");
    ASSERT_EQ(g.pane()->m_Ntraces, 2);
    EXPECT_STREQ(TraceText(g.pane()->m_traces[1]), "V(a) - V(b)");
    ASSERT_EQ(g.pane()->m_Ntexts, 1);
    EXPECT_STREQ(g.pane()->m_texts[0].text, "first line\nsecond; line");
    EXPECT_EQ(g.pane()->m_texts[0].color, 1);
    EXPECT_EQ(g.pane()->m_texts[0].justify, 8);
    const std::string again = tmp.Path("y.plt");
    ASSERT_EQ(SavePlotSetting(&g.view, again), "");
    // Equal bytes show that whatever the save writes also survives the read, including fields not
    // checked one by one above.
    EXPECT_EQ(ReadAll(again), text);
}

TEST(PlotFile, SectionsKeepTheirOrderAfterAMerge) {
    TempDir tmp;
    const std::string path = tmp.Path("m.plt");
    // The old file has a section on either side of the one being replaced, a comment ahead of them
    // all, blank lines between and one CRLF ending.
    WriteAll(path,
             "; a comment before the sections\n"
             "[AC Analysis]\n{\n   Npanes: 1\n   {\n      traces: 0\n   }\n}\n\n\n"
             "[Transient Analysis]\n{\n   Npanes: 1\n   {\n      traces: 1 {524290,0,\"V(x)\"}\n   }\n}\r\n"
             "[Noise]\n{\n   Npanes: 1\n}\n");
    ViewFixture f(Data());
    AddTraceToList(f.pane(), nullptr, "V(a)");
    ASSERT_EQ(SavePlotSetting(&f.view, path), "");
    const std::string text = ReadAll(path);
    const size_t tran = text.find("[Transient Analysis]"), comment = text.find("; a comment"),
                 ac = text.find("[AC Analysis]"), noise = text.find("[Noise]");
    // The saved section moves to the top, although it stood second; the rest follows in its former
    // order.
    EXPECT_EQ(tran, 0u);
    EXPECT_LT(tran, comment);
    EXPECT_LT(comment, ac);
    EXPECT_LT(ac, noise);
    EXPECT_EQ(text.find("V(x)"), std::string::npos);  // the old transient section is gone
    EXPECT_EQ(text.find("\n\n"), std::string::npos);  // and so are blank lines
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(PlotFile, ReadingCases) {
    // One state takes each text in turn, so an expectation holds only for the text read just
    // before it.
    RawViewState s;
    // An empty file is a syntax failure, while a well-formed file without the wanted section gets
    // a message that names the analysis.
    EXPECT_STREQ(ReadText(s, "", "Transient Analysis"), SyntaxError);
    EXPECT_STREQ(ReadText(s, "[AC Analysis]\n{\n   Npanes: 1\n}\n", "Transient Analysis"),
                 "No plot setting available for a Transient Analysis");
    // Letter case of the header does not matter, nor what follows the bracket.
    EXPECT_EQ(ReadText(s, "[transient analysis] old\n{\n   Npanes: 1\n}\n", "Transient Analysis"), nullptr);
    EXPECT_EQ(s.m_Npanes, 1);
    // The section has no pane block, yet pane 0 exists and holds its defaults.
    EXPECT_EQ(s.m_paneState[0]->m_NeyeDiagPeriods, 2);
    EXPECT_EQ(s.m_paneState[0]->m_Xlow, 0);
    // A count of zero and a missing count both fail, so a successful read leaves at least one
    // pane.
    EXPECT_STREQ(ReadText(s, "[T]\n{\n   Npanes: 0\n}\n", "T"), SyntaxError);
    EXPECT_STREQ(ReadText(s, "[T]\n{\n}\n", "T"), SyntaxError);
    // Missing closing braces are accepted; a fourth block of three is ignored.
    EXPECT_EQ(ReadText(s, "[T]\n{\n   Npanes: 3\n   {\n   },\n   {\n   },\n   {\n   },\n   {\n      GridStyle: 1\n",
                       "T"),
              nullptr);
    EXPECT_EQ(s.m_Npanes, 3);
    // The fourth block sets GridStyle to 1; had it landed in one of the three panes, a 1 would
    // show here.
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.m_paneState[i]->m_GridStyle, 0);
    // An empty single-number value changes nothing; a letter is a syntax failure.
    EXPECT_EQ(ReadText(s, "[T]\n{\n   Npanes: 1\n   {\n      GridStyle:\n   }\n}\n", "T"), nullptr);
    EXPECT_STREQ(ReadText(s, "[T]\n{\n   Npanes: 1\n   {\n      GridStyle: x\n   }\n}\n", "T"), SyntaxError);
    // Unlike an empty single number, a tuple that is too short is refused.
    EXPECT_STREQ(ReadText(s, "[T]\n{\n   Npanes: 1\n   {\n      X: (1)\n   }\n}\n", "T"), SyntaxError);
    // Text annotations: 2049 is colour 1 justified 8; below 256 centred; the text keeps blanks.
    EXPECT_EQ(ReadText(s, "[T]\n{\n   Npanes: 1\n   {\n      Text: \"V\" 2049 (1,2) ;  a b \n"
                          "      Text: \"V\" 3 (1,2) ;x\n   }\n}\n",
                       "T"),
              nullptr);
    ASSERT_EQ(s.m_paneState[0]->m_Ntexts, 2);
    EXPECT_EQ(s.m_paneState[0]->m_texts[0].color, 1);
    EXPECT_EQ(s.m_paneState[0]->m_texts[0].justify, 8);
    // The text starts right after the semicolon, so both leading blanks and the trailing one are
    // part of it.
    EXPECT_STREQ(s.m_paneState[0]->m_texts[0].text, "  a b ");
    // The number 3 has nothing above its low 8 bits, so no justification is given and 16, centred,
    // is used.
    EXPECT_EQ(s.m_paneState[0]->m_texts[1].justify, 16);
    // '_' multipliers read as none.
    EXPECT_EQ(ReadText(s, "[T]\n{\n   Npanes: 1\n   {\n      X: ('_',2,0,1,10)\n      Units: \"W\" ('_',0,0,1,0,0.1,1)\n   }\n}\n",
                       "T"),
              nullptr);
    EXPECT_EQ(s.m_paneState[0]->m_Xmult, 0);
    EXPECT_EQ(s.m_paneState[0]->m_Xhigh, 10);
    // The file says "W" and the lookup "w": units match without regard to case. This is an
    // assertion because the next line dereferences the result.
    ASSERT_TRUE(s.m_paneState[0]->FindAxis("w"));
    EXPECT_EQ(s.m_paneState[0]->FindAxis("w")->mult, 0);
}

TEST(PlotFile, HostileValuesAreClamped) {
    RawViewState s;
    // Values lie beyond both ends of their ranges, and the counts promise far more than the text
    // holds. Reading must still succeed, with values pulled into range rather than refused.
    const std::string text =
        "[T]\n{\n   Npanes: 2000000000\n   Active Pane: 99999\n   {\n"
        "      traces: 1000000000 {65535,99999,\"V(a)\"} {-1,-5,\"V(b)\"}\n"
        "      Log: 7 -3 9\n      Representation: 44\n      NeyeDiagPeriods: 2000000000\n"
        "      X: ('m',2000000000,0,1,2)\n      Volts: ('m',9,1,-77,0,1,2)\n"
        "      Line: \"V\" 300 999 (0,0) (1,1)\n      Text: \"V\" 4294967295 (0,0) ;t\n   }\n}\n";
    ASSERT_EQ(ReadText(s, text, "T"), nullptr);
    EXPECT_LE(s.m_Npanes, 256);
    EXPECT_GE(s.m_Npanes, 1);
    // The active pane is an index into the panes, so 99999 has to come down below the reduced
    // count.
    EXPECT_LT(s.m_activePane, s.m_Npanes);
    const PaneState* p = s.m_paneState[0];
    ASSERT_EQ(p->m_Ntraces, 2);  // no more records than tuples
    for (int i = 0; i < 2; i++) {
        EXPECT_GE(p->m_traces[i].axis, 0);
        EXPECT_LT(p->m_traces[i].axis, kMaxYaxes);
        // The masked bits are a colour index, so they must stay below the number of wave colours.
        EXPECT_LT(p->m_traces[i].flags & kColorMask, uint32_t(kWaveColors));
    }
    // The ranges differ: X goes up to 1, the Y axes up to 2.
    EXPECT_LE(p->m_LogX, 1);
    EXPECT_GE(p->m_LogY[0], 0);
    EXPECT_LE(p->m_LogY[1], 2);
    EXPECT_LE(p->m_Representation, 2);
    EXPECT_LE(p->m_NeyeDiagPeriods, 1000);
    EXPECT_LE(p->m_NdigitsX, 15);
    // Out-of-range numbers go to the nearest allowed one: the 9 comes back as 2 and the -77 as 0.
    EXPECT_EQ(p->m_fixedAxis[0].log, 2);
    EXPECT_EQ(p->m_fixedAxis[0].ndigits, 0);
    EXPECT_LT(p->m_lines[0].color, kWaveColors);
    // 4294967295 has all 32 bits set, so its colour part is as large as it can be.
    EXPECT_LT(p->m_texts[0].color, kWaveColors);
    // Adopting it into a view indexes nothing past its tables.
    ViewFixture f(Data());
    f.view.AdoptState(&s, true);
    f.view.DivyUpColors();
    for (auto& pane : f.view.m_Pane) {
        CalcLabelSizes(pane.get(), f.data.get());
        for (int i = 0; i < pane->m_Ntraces; i++) EXPECT_LT(pane->m_traces[i].axis, kMaxYaxes);
    }
}

TEST(PlotFile, DataFilesOtherThanRawNeverTakeTheSettings) {
    bool own = true;
    // The ending is matched without regard to case and replaced. Other endings are kept and .plt
    // is added, so run.raw and run.fft in one folder get separate settings files.
    EXPECT_EQ(DefaultPlotSettingsPath("/a/run.RAW", &own), "/a/run.plt");
    EXPECT_TRUE(own);
    EXPECT_EQ(DefaultPlotSettingsPath("/a/run.fft", &own), "/a/run.fft.plt");
    EXPECT_FALSE(own);
    EXPECT_EQ(DefaultPlotSettingsPath("/a/run.imp", &own), "/a/run.imp.plt");

    TempDir tmp;
    const std::string fft = tmp.Path("run.fft");
    WriteAll(fft, "raw bytes");
    ViewFixture f(Data());
    // Tells the view which file holds its data, the one a save must refuse to overwrite.
    f.view.m_dataPath = fft;
    EXPECT_NE(SavePlotSetting(&f.view, fft), "");
    EXPECT_EQ(ReadAll(fft), "raw bytes");
    fs::create_symlink(fft, tmp.Path("alias.plt"));  // the same file under another name
    // A comparison of path names would miss this case, since the link's name differs and even ends
    // in .plt.
    EXPECT_NE(SavePlotSetting(&f.view, tmp.Path("alias.plt")), "");
    EXPECT_EQ(ReadAll(fft), "raw bytes");
    EXPECT_EQ(SavePlotSetting(&f.view, DefaultPlotSettingsPath(fft, nullptr)), "");
    EXPECT_EQ(ReadAll(fft), "raw bytes");
}

TEST(PlotFile, AFailedWriteLeavesTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    TempDir tmp;
    const std::string path = tmp.Path("ro.plt");
    WriteAll(path, "[AC Analysis]\n{\n   Npanes: 1\n}\n");
    chmod(path.c_str(), 0444);
    // Both modes are needed. A read-only file can still be replaced by a rename while its folder
    // is writable.
    chmod(tmp.dir.c_str(), 0555);
    ViewFixture f(Data());
    // An expectation, not an assertion, so a failure here still reaches the chmod that follows.
    EXPECT_NE(SavePlotSetting(&f.view, path), "");
    // Without write permission on the folder TempDir could not delete the file in it.
    chmod(tmp.dir.c_str(), 0755);
    EXPECT_EQ(ReadAll(path), "[AC Analysis]\n{\n   Npanes: 1\n}\n");
}

}  // namespace
