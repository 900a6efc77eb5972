// The simulation command editor: statements read into the tabs, tabs rebuilt into statements,
// the transient flags, the tab change's keyword, and the check before OK.
#include "dialogs/simcmd.h"

#include <gtest/gtest.h>

// Both readers take a position by pointer and move it past what they return, so repeated calls
// walk the line. It has to be set back to 0 before another string is read.
TEST(SimCmdFields, DirectiveLinesAreReadFieldByField) {
    size_t pos = 0;
    const std::string out = "V(out,ref) {a*(b+c)} x";
    EXPECT_EQ(GetNextField(out, &pos), "V");
    EXPECT_EQ(GetNextField(out, &pos), "out");
    EXPECT_EQ(GetNextField(out, &pos), "ref");
    // Braces hold an expression together although it contains parentheses, which separate fields
    // elsewhere on the line. Once the text is used up the reader returns an empty string, which
    // callers can take as the end.
    EXPECT_EQ(GetNextField(out, &pos), "{a*(b+c)}");
    EXPECT_EQ(GetNextField(out, &pos), "x");
    EXPECT_EQ(GetNextField(out, &pos), "");
    pos = 0;
    // Here the parentheses belong to the field, so the output expression survives in one piece,
    // blank included. Without a closing parenthesis the rest of the line is taken.
    EXPECT_EQ(GetIorVfield(" V(out, ref) V1", &pos), "V(out, ref)");
    pos = 0;
    EXPECT_EQ(GetIorVfield("V(out V1", &pos), "V(out V1");
    size_t firstWordEnd = 0;
    // The continuation line is joined, its plus sign and the comment dropped, and one blank is
    // left after the last field. The word end counts in the raw text: two blanks and the five
    // characters of .tran give 7, though in the returned string the word ends at 5.
    EXPECT_EQ(ProcessCmd("  .tran 1m\n  + 2m ; comment", &firstWordEnd), ".tran 1m 2m ");
    EXPECT_EQ(firstWordEnd, 7u);
    // A second line without a plus sign is not a continuation and is left out.
    EXPECT_EQ(ProcessCmd(".op\n.tran 1m"), ".op");
    // The result is the index of the parenthesis matching the first one: the inner pair closes at
    // 4, the outer at 6. Unbalanced text gives npos, so test for that before using the index.
    EXPECT_EQ(ClosingBrace2("(a(b)c)d"), 6u);
    EXPECT_EQ(ClosingBrace2("(a"), std::string::npos);
    EXPECT_EQ(ClosingBrace2("a)"), std::string::npos);
    // A braced expression counts as a number because its value is not known while the statement is
    // being parsed.
    EXPECT_TRUE(IsNummeric(" -1"));
    EXPECT_TRUE(IsNummeric("{x}"));
    EXPECT_FALSE(IsNummeric("  "));
    EXPECT_FALSE(IsNummeric("V1"));
    // Case is ignored, and a run of dots or a comma passes for the leading dot, but some such
    // character must be there.
    EXPECT_TRUE(IsDotCmd("..TRAN", "tran"));
    EXPECT_TRUE(IsDotCmd(",tran", "tran"));
    EXPECT_FALSE(IsDotCmd("tran", "tran"));
}

TEST(SimCmdEditor, TransientStatementsAndTheirFields) {
    SimulationCmdEditor e;
    // The meaning of the numbers depends on how many there are: a single one is the stop time,
    // while with two or more the first is the step and the second the stop.
    e.Show("  .tran 10m  ");
    EXPECT_EQ(e.tab, SimTab::Tran);
    EXPECT_EQ(e.tranStop, "10m");
    EXPECT_EQ(e.tranStart, "");
    EXPECT_EQ(e.syntaxHelp, "Syntax:  .tran <Tstop> [<option> [<option>] ...]");
    e.Show(".tran 1n 10m 0 1u uic");
    EXPECT_EQ(e.tranStop, "10m");
    EXPECT_EQ(e.tranStart, "0");
    EXPECT_EQ(e.tranMaxStep, "1u");
    EXPECT_TRUE(e.uic);
    // skipbp sets the same field as uic, so the two spellings share one check box state.
    e.Show(".tran 1n 10m 5m skipbp");
    EXPECT_TRUE(e.uic);
    EXPECT_EQ(e.tranStart, "5m");
    // The first flag ends the numbers. The editor is reused, so this also shows that Show empties
    // what the previous statement left: the start of 5m and the uic flag are gone.
    e.Show(".tran 1n 10m startup");
    EXPECT_EQ(e.tranStop, "10m");
    EXPECT_EQ(e.tranStart, "");
    EXPECT_EQ(e.tranMaxStep, "");
    EXPECT_TRUE(e.startup);
    EXPECT_FALSE(e.uic);

    // The numbers are positional, so a gap before a later value has to be filled: a maximum step
    // without a start writes 0 for the start, and anything beyond the stop time needs a leading 0
    // for the step.
    const struct {
        const char *stop, *start, *max, *statement;
    } rebuilds[] = {
        {"10m", "", "1u", ".tran 0 10m 0 1u"},
        {"10m", "1m", "", ".tran 0 10m 1m"},
        {"10m", "", "", ".tran 10m"},
    };
    for (const auto& r : rebuilds) {
        SimulationCmdEditor t;
        t.Show(".tran 1");
        t.tranStop = r.stop;
        t.tranStart = r.start;
        t.tranMaxStep = r.max;
        t.UpdateTRANsimulationCommand();
        EXPECT_EQ(t.statement, r.statement);
    }
    // The comment stays after every rebuild, one blank before it.
    e.Show(".tran 10m ; fast");
    e.tranStop = "20m";
    e.UpdateTRANsimulationCommand();
    EXPECT_EQ(e.statement, ".tran 20m ; fast");
    // The flag goes in ahead of the comment; behind the semicolon it would be part of the comment.
    e.UpdateFlag("uic", true);
    EXPECT_EQ(e.statement, ".tran 20m uic ; fast");
    e.Show(".tran 1m uic skipbp");
    // Clearing uic takes out both spellings, since either one alone would set the flag again on
    // the next read.
    e.UpdateFlag("uic", false);
    EXPECT_EQ(e.statement, ".tran 1m");
    // Setting a flag that is already there must not write it twice.
    e.UpdateFlag("steady", true);
    e.UpdateFlag("steady", true);
    EXPECT_EQ(e.statement, ".tran 1m steady");
}

TEST(SimCmdEditor, DcSweepsAcAndNoiseStatements) {
    SimulationCmdEditor e;
    // Kind 0 is a sweep without a keyword, 1 is oct, 3 a list, and -1 marks a sweep the statement
    // does not have.
    e.Show(".dc V1 0 5 0.1 V2 0 3 1");
    EXPECT_EQ(e.tab, SimTab::DC);
    EXPECT_EQ(e.dc[0].source, "V1");
    EXPECT_EQ(e.dc[0].kind, 0);
    EXPECT_EQ(e.dc[1].source, "V2");
    EXPECT_EQ(e.dc[1].increment, "1");
    EXPECT_EQ(e.dc[2].kind, -1);
    // A list has no fixed length, so the next source name ends it. The first three values land in
    // start, stop and increment; the 4 has no field of its own.
    e.Show(".dc V1 list 1 2 3 4 V2 0 1 0.5");
    EXPECT_EQ(e.dc[0].kind, 3);
    EXPECT_EQ(e.dc[0].start, "1");
    EXPECT_EQ(e.dc[0].increment, "3");
    EXPECT_EQ(e.dc[1].source, "V2");
    EXPECT_EQ(e.dc[1].kind, 0);
    EXPECT_EQ(e.dc[1].stop, "1");
    e.Show(".dc oct V1 1 100 10");
    EXPECT_EQ(e.dc[0].kind, 1);
    EXPECT_EQ(e.dc[0].source, "V1");
    // A second sweep by octaves without an increment.
    e.dc[1].source = "V2";
    e.dc[1].kind = 1;
    e.dc[1].start = "1";
    e.dc[1].stop = "10";
    // A missing increment is simply left off, unlike the missing values further down that become a
    // question mark.
    e.UpdateDCsimulationCommand();
    EXPECT_EQ(e.statement, ".dc oct V1 1 100 10 oct V2 1 10");
    // The caret picks the source tab: past the first sweep's end, the second.
    e.StatementEdited(".dc V1 0 5 0.1 V2 0 3 1", 20);
    EXPECT_EQ(e.dcTab, 1);

    e.Show(".ac dec 10 1 1Meg");
    EXPECT_EQ(e.tab, SimTab::AC);
    EXPECT_EQ(e.acKind, 1);
    EXPECT_EQ(e.acLabelPoints, "Number of points per decade:");
    // An emptied required field is written as a question mark, which keeps the other values in
    // their positions.
    e.acStop.clear();
    e.UpdateACsimulationCommand();
    EXPECT_EQ(e.statement, ".ac dec 10 1 ?");
    // A list keeps its values beyond the third and the comment.
    e.Show(".ac list 1 2 3 4 5 ; five");
    EXPECT_EQ(e.acLabelPoints, "1st frequency point:");
    // For a list the points field holds the first value. The 4 and 5 have no field and must be
    // carried over from the old statement.
    e.acPoints = "10";
    e.UpdateACsimulationCommand();
    EXPECT_EQ(e.statement, ".ac list 10 2 3 4 5 ; five");
    e.Show(".ac foo 10 1 1k");
    EXPECT_EQ(e.acKind, -1);

    e.Show(".noise V(out,ref) V1 dec 10 1 1k");
    EXPECT_EQ(e.tab, SimTab::Noise);
    EXPECT_EQ(e.noiseOutput, "V(out,ref)");
    EXPECT_EQ(e.noiseInput, "V1");
    EXPECT_EQ(e.noiseStop, "1k");
    e.noiseInput.clear();
    e.UpdateNOISEsimulationCommand();
    EXPECT_EQ(e.statement, ".noise V(out,ref) ? dec 10 1 1k");
    e.Show(".tf V(out) V1");
    EXPECT_EQ(e.tfOutput, "V(out)");
    e.tfSource.clear();
    e.UpdateTFsimulationCommand();
    EXPECT_EQ(e.statement, ".tf V(out) ?");
}

TEST(SimCmdEditor, ChangingTabRewritesTheKeyword) {
    SimulationCmdEditor e;
    e.Show(".tran 10m");
    // Just the keyword is exchanged; the arguments stay as typed, even where they do not suit the
    // new analysis.
    e.SelectTab(SimTab::AC);
    EXPECT_EQ(e.statement, ".ac 10m");
    EXPECT_EQ(e.syntaxHelp, "Syntax:  .ac <oct, dec, lin> <Npoints> <StartFreq> <EndFreq>");
    e.Show(",TRAN 10m");
    EXPECT_EQ(e.tab, SimTab::Tran);
    EXPECT_EQ(e.statement, ".tran 10m");
    e.Show(".op");
    e.SelectTab(SimTab::OP);
    EXPECT_EQ(e.statement, ".op");
    e.SelectTab(SimTab::TF);
    EXPECT_EQ(e.statement, ".tf");
}

TEST(SimCmdEditor, TheCheckBeforeOk) {
    const struct {
        SimTab tab;
        const char* statement;
        const char* message;
    } cases[] = {
        {SimTab::Tran, ".tran 1n 10m uic", ""},
        {SimTab::Tran, ".tran", "Missing stop time."},
        {SimTab::Tran, ".tran 1 2 3 4 5", "Too many nummeric arguments."},
        {SimTab::Tran, ".tran 1 fast", "Unrecognized flag \"fast\""},
        {SimTab::AC, ".ac dec 10 1", ""},
        {SimTab::AC, ".ac 10 1 1Meg", "Unrecognized sweep \"10\""},
        {SimTab::AC, ".ac ? 10 1", "Missing sweep name(oct, dec, lin, or list)"},
        {SimTab::AC, ".ac dec", "Missing start frequency."},
        {SimTab::AC, ".ac dec 10", "Missing stop frequency."},
        {SimTab::DC, ".dc lin V1 0 5 0.1", "Missing start value"},
        {SimTab::DC, ".dc V1 LIST 1 2", "Missing start value"},
        {SimTab::DC, ".dc ? 0 1 0.1", "Missing source name"},
        {SimTab::DC, ".dc V1 list 1 2 3 V2 0", "Missing stop value for source2."},
        {SimTab::DC, ".dc V1 0 1 V2 list x", "Missing list value for source2."},
        {SimTab::DC, ".dc V1 0 1 0.1 V2 0 1 0.1", ""},
        {SimTab::Noise, ".noise V(out) V1 octave 10 1 1k", ""},
        {SimTab::Noise, ".noise V(out) V1 dec 10 1", "Expected stop frequency."},
        {SimTab::Noise, ".noise ? V1 dec 10 1 1k", "Expected output."},
        {SimTab::TF, ".tf V(out)", "Expected source."},
        {SimTab::OP, ".op ; note", ""},
        {SimTab::OP, ".op 1", "Unexpected text after .op: 1"},
        {SimTab::OP, ".tran 1m", "Expected \".op\""},
        {SimTab::AC, ".tran 1m", "Expected \".ac...\""},
    };
    // Statement and tab are set directly, without Show, so that they can disagree as in the last
    // two rows. An empty message means the statement passes.
    for (const auto& c : cases) {
        SimulationCmdEditor e;
        e.statement = c.statement;
        e.tab = c.tab;
        EXPECT_EQ(e.SyntaxCheck(), c.message) << c.statement;
    }
    // The failing field is the selection.
    SimulationCmdEditor e;
    e.statement = ".ac 10 1 1Meg";
    e.tab = SimTab::AC;
    // The offending 10 starts at offset 4 and is two characters long.
    e.SyntaxCheck();
    EXPECT_EQ(e.errorLocation, 4);
    EXPECT_EQ(e.errorLength, 2);
    e.statement = "  .op  ";
    EXPECT_EQ(e.AcceptedLine(), ".op");
    e.ClearFields();
    EXPECT_EQ(e.statement, "");
}
