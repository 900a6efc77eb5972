// The plot definitions server: the file created on request, read into cards and a table,
// edits saved from the editor picked up, faults of the cards kept as the build's message.
#include "waveform/plotdefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plotexprdata.h"
#include "plothome.h"
#include "spice/fte/param.h"
#include "spice/shared/reader/card.h"
#include "waveform/realexpr.h"

namespace {

// Fixture for the server Pserver, with an editor hook that records the path instead of opening
// anything. The hook's lambda captures nothing, so the path goes into a static member.
class PlotDefs : public PlotHomeTest {
protected:
    PlotDefs() : PlotHomeTest("corvena_plotdefs_") {}
    void SetUp() override {
        PlotHomeTest::SetUp();
        // opened_ is static and outlives a test, so a path left by an earlier test has to be
        // cleared.
        opened_.clear();
        CParamServ::OpenEditor = [](const char* path) { opened_ = path; };
    }
    // The hooks are static members of CParamServ; left set, they would still act in the next test.
    void TearDown() override {
        CParamServ::OpenEditor = nullptr;
        CParamServ::SaveIfEdited = nullptr;
        CParamServ::Alert = nullptr;
        PlotHomeTest::TearDown();
    }
    // Valid after SetUp, which is where home_ gets its value.
    std::filesystem::path File() const { return home_ / "Documents" / "Corvena" / "plot.defs"; }
    // Binary mode keeps the bytes as they are for exact comparison. A missing file reads as an
    // empty string.
    std::string Read() const {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream closes at the end of its statement, so the text is in the file when
    // Write returns.
    void Write(const std::string& text) const {
        std::filesystem::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << text;
    }
    // Compiles text against a set whose one variable is time, so a name such as a can come only
    // from the definitions file. The compile consults the server, which is how the tests make it
    // read the file. A message from Compile is reported and freed, and the result is the value at
    // point 0.
    static double Value(const char* text) {
        auto ds = MakeRealSet("Transient Analysis", {{"time", VAR_TIME}}, {{0, 1}});
        CRealExpression e;
        char* m = e.Compile(text, ds.get(), false, false, false);
        EXPECT_EQ(m, nullptr) << text << ": " << (m ? m : "");
        free(m);
        return e.Execute(0, 0.0);
    }
    static std::string opened_;
};
std::string PlotDefs::opened_;

// Compiling works without the file, as pi is built in, and asking for the table must not create
// the file; OpenDatabase does that.
TEST_F(PlotDefs, MissingFileMeansNoDefinitionsAndIsNotCreated) {
    EXPECT_EQ(Value("2*pi"), 2 * 3.141592653589793);
    EXPECT_EQ(Pserver.GetParamTbl(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(PlotDefs, OpenCreatesTheHeaderThatDefinesNothing) {
    ASSERT_TRUE(Pserver.OpenDatabase());
    EXPECT_EQ(opened_, File().string());
    EXPECT_EQ(Read(), "* File: " + File().string() +
                          "\n*\n* Define parameters and functions that you which to\n* be able "
                          "to use in data plots in this file with .param\n* and .func "
                          "statements.\n");
    // Forces the new file to be read. It holds nothing but comments, so the table is null and so
    // is m_error; a null table with a message means faulty cards instead.
    Pserver.InvalidateDatabase();
    EXPECT_EQ(Pserver.GetParamTbl(), nullptr);
    EXPECT_EQ(Pserver.m_error, nullptr);
    // An existing file is opened as it is.
    Write("* mine\n");
    ASSERT_TRUE(Pserver.OpenDatabase());
    EXPECT_EQ(Read(), "* mine\n");
}

TEST_F(PlotDefs, FileReadIntoCardsAndTable) {
    // The text covers the reading rules: keywords in either case, .parameters as another form of
    // .param, comments after ; and $, a + line joined to the card before it, runs of blanks and
    // tabs reduced to one blank, trailing blanks dropped and unknown lines ignored.
    Write(
        "* comment\n.PARAM a=1 b={a*2} ; the rest is a comment\n"
        ".parameters c=3 $ a comment\n\n.func  sq(x)\n+\t{x*x}\nanything else\n.param d=4\t\n");
    Pserver.UpdateDatabase();
    ASSERT_EQ(Pserver.m_params.size(), 3u);
    EXPECT_EQ(Pserver.m_params[0], ".param d=4");  // reverse order of the file
    EXPECT_EQ(Pserver.m_params[2], ".PARAM a=1 b={a*2}");
    ASSERT_EQ(Pserver.m_funcs.size(), 1u);
    EXPECT_EQ(Pserver.m_funcs[0], ".func sq(x) {x*x}");
    EXPECT_EQ(Value("a+b+c+d+sq(3)"), 1 + 2 + 3 + 4 + 9);
    // Each compile gets a copy: the server's entries keep their texts.
    for (int i = 0; Pserver.m_table[i].name; i++) EXPECT_NE(Pserver.m_table[i].text, nullptr);
}

TEST_F(PlotDefs, UnsavedEditsAreSavedAndUsed) {
    Write(".param a=1\n");
    EXPECT_EQ(Value("a"), 1.0);
    // Saved outside the program: not seen until the next invalidation.
    Write(".param a=2\n");
    // The table read earlier is still in use, since nothing has told the server that the file
    // changed.
    EXPECT_EQ(Value("a"), 1.0);
    // Returning true reports that an edit was saved, so the server reads the file again without
    // being invalidated and finds 3.
    CParamServ::SaveIfEdited = [](const char* path) {
        std::ofstream(path, std::ios::binary) << ".param a=3\n";
        return true;
    };
    EXPECT_EQ(Value("a"), 3.0);
    // Left in place, the hook would overwrite the next text with a=3 when the expression is
    // compiled.
    CParamServ::SaveIfEdited = nullptr;
    Write(".param a=5\n");
    Pserver.InvalidateDatabase();
    EXPECT_EQ(Value("a"), 5.0);
}

TEST_F(PlotDefs, FaultyCardsLeaveTheMessage) {
    // One name defined twice refuses the whole file: there is no table, not one with the first or
    // last value.
    Write(".param a=1\n.param a=2\n");
    EXPECT_EQ(Pserver.GetParamTbl(), nullptr);
    ASSERT_NE(Pserver.m_error, nullptr);
    EXPECT_STREQ(Pserver.m_error, "Duplicate definitions for a");
    // The message quotes the card without its keyword, and it replaces the one about duplicates.
    Write(".func f(x x*2\n");
    Pserver.InvalidateDatabase();
    EXPECT_EQ(Pserver.GetParamTbl(), nullptr);
    EXPECT_STREQ(Pserver.m_error,
                 ".func syntax error: missing closing parenthesis after argument list: f(x x*2");
    // The compile goes on without user definitions.
    EXPECT_EQ(Value("1+1"), 2.0);
}

// The cards are split by the rules of the netlist's parameter table: blanks around '=' and
// inside a value, several assignments on a card with braces and commas between them.
TEST_F(PlotDefs, CardsReadAsTheNetlistReadsThem) {
    Write(".param b=3\n.param a = 2 * b\n.param x=1 y={x*2}, z = 3\n.func g( u , v ) = {u-v}\n");
    Pserver.UpdateDatabase();
    EXPECT_EQ(Pserver.m_error, nullptr) << Pserver.m_error;
    ASSERT_NE(Pserver.m_table, nullptr);
    std::vector<std::string> names;
    for (int i = 0; Pserver.m_table[i].name; i++) names.emplace_back(Pserver.m_table[i].name);
    // Cards come in reverse order of the file, but the assignments on one card keep theirs: x, y,
    // z from the last card, then a, then b. Functions follow the parameters.
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z", "a", "b", "g"}));
    // a is 2 * b with b = 3, although b follows a in the table.
    EXPECT_EQ(Value("a"), 6.0);
    EXPECT_EQ(Value("y"), 2.0);
    EXPECT_EQ(Value("z"), 3.0);
    EXPECT_EQ(Value("g(5,2)"), 3.0);

    // Entry by entry the same names, texts and formal names as the netlist's table.
    const char* params[] = {".param a = 2 * b", ".param x=1 y={x*2}, z = 3", ".param p={q} r=v(a,b)*2",
                            ".param s = { 1 + 2 } t=1"};
    // Three forms of body: after an equals sign, bare with an empty argument list, and in braces
    // directly after the list.
    const char* funcs[] = {".func g( u , v ) = {u-v}", ".func h() 4", ".func k(a,b) {a*(b+1)}"};
    char* error = nullptr;
    sPlotParam* plot = BuildPlotParamTable(params, 4, funcs, 3, &error);
    ASSERT_NE(plot, nullptr) << error;
    sCard* paramDeck = nullptr;
    sCard* funcDeck = nullptr;
    // Appends at the tail so the deck keeps the order of the array. calloc leaves nextcard null,
    // which ends the list, and the line is a heap copy because the deck is freed below.
    auto push = [](sCard** deck, const char* text) {
        sCard** end = deck;
        while (*end) end = &(*end)->nextcard;
        *end = static_cast<sCard*>(calloc(1, sizeof(sCard)));
        (*end)->line = strdup(text);
    };
    for (const char* c : params) push(&paramDeck, c);
    for (const char* c : funcs) push(&funcDeck, c);
    char* netError = nullptr;
    normal::sParamTable* net = normal::BuildParamTable(paramDeck, funcDeck, &netError);
    ASSERT_NE(net, nullptr) << netError;
    int n = 0;
    // Both tables end at an entry with a null name. The loop follows the netlist's table; the
    // assertion stops it if the other one ends sooner, and the check after it catches one that is
    // longer.
    for (; net[n].name; n++) {
        ASSERT_NE(plot[n].name, nullptr) << n;
        EXPECT_STREQ(plot[n].name, net[n].name) << n;
        EXPECT_STREQ(plot[n].text, net[n].text) << n;
        EXPECT_EQ(plot[n].nargs, net[n].nargs) << n;
        for (int k = 0; k < net[n].nargs; k++) EXPECT_STREQ(plot[n].args[k], net[n].args[k]) << n;
    }
    EXPECT_EQ(plot[n].name, nullptr);
    // The four parameter cards give 1 + 3 + 2 + 2 = 8 entries and the functions 3. The comma
    // inside v(a,b) does not start a new assignment.
    EXPECT_EQ(n, 11);
    DestroyPlotParamTable(plot);
    for (sCard* deck : {paramDeck, funcDeck})
        while (deck) {
            sCard* next = deck->nextcard;
            free(deck->line);
            free(deck);
            deck = next;
        }
    // The netlist's table is freed by hand, up to the null name. The formal names are released
    // through args[0] alone, then the pointer array.
    for (int i = 0; net[i].name; i++) {
        free(net[i].name);
        free(net[i].text);
        if (net[i].args) {
            free(net[i].args[0]);
            free(net[i].args);
        }
    }
    free(net);
}

TEST_F(PlotDefs, UncreatableFileAlerts) {
    // Static, so the lambda can reach it without a capture.
    static std::string alert;
    CParamServ::Alert = [](const char* text) { alert = text; };
    // A plain file where the folder should be: nothing can be created below it.
    std::ofstream(home_ / "Documents") << "not a folder";
    // When the file cannot be created the call returns false, the alert names the path and the
    // editor is not opened.
    EXPECT_FALSE(Pserver.OpenDatabase());
    EXPECT_EQ(alert, "Trouble creating file:\n  " + File().string());
    EXPECT_TRUE(opened_.empty());
}

}  // namespace
