// The parameter step editor and the library and include directive editor: statements read
// into fields, rebuilt from them, checked; kinds, file parts and quotes.
#include "dialogs/libinc.h"
#include "dialogs/stepedit.h"

#include <gtest/gtest.h>

TEST(DotStepEditor, StatementsIntoFieldsAndBack) {
    DotStepEditor e;
    e.Show(".step param R 1k 10k 1k");
    EXPECT_EQ(e.name, "R");
    EXPECT_EQ(e.start, "1k");
    EXPECT_EQ(e.stop, "10k");
    EXPECT_EQ(e.increment, "1k");
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.labelIncrement, "Increment:");
    // oct stands before param, whereas list follows the parameter name, so the parser has to look
    // for the kind in both places.
    e.Show(".step oct param C 1p 1n 5");
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.labelIncrement, "Number of points per octave:");
    EXPECT_EQ(e.syntaxHelp,
              "Syntax:  .step <oct, dec> param <Name> <Start Value> <Stop Value> <No. Points>");
    // As the fields hold three values, the third list value goes to the increment and the 4 stays
    // in the statement alone.
    e.Show(".step param X list 1 2 3 4");
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.start, "1");
    EXPECT_EQ(e.increment, "3");
    EXPECT_EQ(e.labelStart, "1st value:");
    // A statement that is no .step leaves the fields.
    e.Show(".tran 1m");
    EXPECT_EQ(e.name, "X");

    e.Show(".step param X list 1 2 3 4 5");
    // The values 4 and 5 come from the old statement, not from a field.
    e.UpdateCommand();
    EXPECT_EQ(e.statement, ".step param X list 1 2 3 4 5");
    e.Show(".step param R 1 10 ; sweep");
    e.start.clear();
    e.increment.clear();
    // The start is required and becomes a question mark; the increment is optional and is left
    // out.
    e.UpdateCommand();
    EXPECT_EQ(e.statement, ".step param R ? 10 ; sweep");
    // Kind 2 puts dec in front of param.
    e.kind = 2;
    e.start = "1";
    e.increment = "10";
    e.UpdateCommand();
    EXPECT_EQ(e.statement, ".step dec param R 1 10 10 ; sweep");
}

TEST(DotStepEditor, TheCheckBeforeOk) {
    const struct {
        const char *statement, *message;
    } cases[] = {
        {".step param R 1 10", ""},
        {".step lin param R 1 10 1", ""},
        {".step param X list 1", ""},
        {".step R 1 10 1", "Expected \"param\""},
        {".step", "Expected more text after .param."},
        {".step param 5 1 10 1", "Expected parameter name to step."},
        {".step oct param C list 1 2", "Expected start value."},
        {".step param R 1", "Expected end value."},
        {".step param X list y", "Expected list of value(s)."},
        {".tran 1m", "Expected \".step\""},
    };
    // Only the statement is set, so the check works on the text and not on the fields.
    for (const auto& c : cases) {
        DotStepEditor e;
        e.statement = c.statement;
        EXPECT_EQ(e.SyntaxCheck(), c.message) << c.statement;
    }
    DotStepEditor e;
    e.statement = ".step R 1 10 1";
    // The R found where param was expected is at offset 6, one character long.
    e.SyntaxCheck();
    EXPECT_EQ(e.errorLocation, 6);
    EXPECT_EQ(e.errorLength, 1);
    e.ClearFields();
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.statement, "");
}

// The result is 1 for a library, 2 for an include and 0 for neither. Leading blanks, a second line
// and a null pointer all give 0.
TEST(LibIncEditor, KindsFilePartsAndQuotes) {
    EXPECT_EQ(IsDotLibOrInc(".lib models.lib"), 1);
    EXPECT_EQ(IsDotLibOrInc(".include sub.inc"), 2);
    EXPECT_EQ(IsDotLibOrInc("..LIBRARY x"), 1);
    EXPECT_EQ(IsDotLibOrInc("lib models.lib"), 0);
    EXPECT_EQ(IsDotLibOrInc("  .lib models.lib"), 0);
    EXPECT_EQ(IsDotLibOrInc(".lib a\n.lib b"), 0);
    EXPECT_EQ(IsDotLibOrInc(nullptr), 0);
    // Blanks inside the name are kept, since an unquoted file name may contain them.
    EXPECT_EQ(FilePart("  .lib   my models.lib  "), "my models.lib");
    EXPECT_EQ(FilePart("models.lib"), "models.lib");

    // Rows count from 0, .lib first and .inc second. A name with blanks gains double quotes, while
    // one already quoted keeps its own quotes and the word after them.
    EXPECT_EQ(StatementForRow(".lib my models.lib", 1), ".inc \"my models.lib\"");
    EXPECT_EQ(StatementForRow(".lib 'my lib.l' FAST", 1), ".inc 'my lib.l' FAST");
    EXPECT_EQ(StatementForRow(".lib x.lib", 0), ".lib x.lib");
    EXPECT_EQ(StatementForBrowsedFile("/a/b c.lib", 0), ".lib \"/a/b c.lib\"");
    EXPECT_EQ(StatementForBrowsedFile("/a/x.inc", 1), ".inc /a/x.inc");
    // With no row selected there is no keyword to write, so the bare path is the statement.
    EXPECT_EQ(StatementForBrowsedFile("/a/x.inc", -1), "/a/x.inc");
    // This argument is a kind as IsDotLibOrInc returns it, not a row: 1 means .lib here but .inc
    // in StatementForRow.
    EXPECT_STREQ(BrowseMessage(1), "Browse for .lib file");
    EXPECT_STREQ(BrowseMessage(0), "Browse");

    EXPECT_EQ(FileToOpen(".lib \"a b.lib\""), "a b.lib");
    EXPECT_EQ(FileToOpen(".lib 'x.l' TT"), "x.l");
    // A lone quote has no partner to strip, so it is kept as the name, and the message then shows
    // three quotes in a row.
    EXPECT_EQ(FileToOpen(".lib \""), "\"");
    EXPECT_EQ(NotFoundMessage("\""), "Couldn't find any hierarchical resolution of:  \"\"\"");
}
