// The directive editors as sheets: each analysis card written from its tab's fields and an
// existing card read back into them, the step and .lib/.include editors likewise, and the
// check that may be overridden.
#include "dialogs_env.h"

#include "dialogs/qt/libincwindow.h"
#include "dialogs/qt/simcmdwindow.h"
#include "dialogs/qt/stepeditwindow.h"
#include "editors/qt/schematicview.h"
#include "editors/qt/schsheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMainWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

using namespace dlgtest;

namespace {

// The editors answer through the callback from Done(), which stores its two arguments in code and
// line for the test to read after a click. GoogleTest builds a new fixture for each test, so every
// test starts with its own window and with code at -1.
class DirectiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        window.show();
    }
    // The tests install hooks that capture their own local variables by reference. Those locals
    // are gone once the test body returns, so the hook is cleared here before a later test could
    // reach them.
    void TearDown() override { SetContinueAnywayHook(nullptr); }
    // Finds the sheet by object name among the window's descendants and waits until it is visible.
    // A failed expectation does not stop the test, so the result may be null or a hidden dialog.
    QDialog* Shown(const char* name) {
        auto* d = window.findChild<QDialog*>(name);
        EXPECT_TRUE(d && WaitFor([&] { return d->isVisible(); })) << name;
        return d;
    }
    // The callback captures the fixture, not copies, so each answer overwrites the one before. The
    // tests see 1 for OK and 0 for Cancel.
    LineEditorDone Done() {
        return [this](int c, const std::string& l) {
            code = c;
            line = l;
        };
    }
    // Sends the signal a user's click on the tab bar would send. The signal alone does not change
    // the current page; that is left to whatever is connected to it. The assertion leaves only
    // this helper, not the calling test.
    void ClickTab(QDialog* d, const char* tabs, int index) {
        auto* t = Child<QTabWidget>(d, tabs);
        ASSERT_NE(t, nullptr);
        emit t->tabBarClicked(index);
    }
    QMainWindow window;
    // Neither 0 nor 1, so an editor that has not answered yet can be told from a cancelled one.
    int code = -1;
    std::string line;
};

TEST_F(DirectiveTest, EachAnalysisIsWrittenFromItsTab) {
    // Arguments are positional: a stop time alone gives ".tran 10m", but a maximum timestep of 1u
    // comes fourth, so the places before it are filled with zeros, as in ".tran 0 10m 0 1u".
    struct Case {
        int tab;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* statement;
    } cases[] = {
        {0, {{"m_textTRANtstop", "10m"}}, ".tran 10m"},
        {0, {{"m_textTRANtstop", "10m"}, {"m_textTRANtmaxTimestep", "1u"}}, ".tran 0 10m 0 1u"},
        {1, {{"m_textACnumPnts", "100"}, {"m_textACstartFreq", "1"}, {"m_textACstopFreq", "1Meg"}},
         ".ac oct 100 1 1Meg"},
        {2, {{"m_textSource1", "V1"}, {"m_textDCstart1", "0"}, {"m_textDCstop1", "5"}, {"m_textDCincrement1", "0.1"}},
         ".dc V1 0 5 0.1"},
        {3, {{"m_textNOISEoutput", "V(out)"}, {"m_textNOISEinput", "V1"}, {"m_textNOISEnumPnts", "10"},
             {"m_textNOISEstartFreq", "1"}, {"m_textNOISEstopFreq", "1k"}},
         ".noise V(out) V1 oct 10 1 1k"},
        {4, {{"m_textTFoutput", "V(out)"}, {"m_textTFsource", "V1"}}, ".tf V(out) V1"},
        {5, {}, ".op"},
    };
    for (const Case& c : cases) {
        // An empty line opens the editor with nothing to read back, so the oct in the expected .ac
        // and .noise cards comes from the sheet's own default.
        OpenSimulationCmdEditor(&window, "", Done());
        QDialog* d = Shown("SimulationCmdEditor");
        ClickTab(d, "m_simlulationType", c.tab);
        for (const auto& [field, text] : c.fields) Type(d, field, text);
        // The statement is compared before OK is clicked, which shows that it follows the typing.
        EXPECT_EQ(Text(d, "m_textStatement").toStdString(), c.statement);
        Click(d, "m_OKbutton");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(line, c.statement);
    }
}

TEST_F(DirectiveTest, AnExistingCardIsReadBackIntoItsFields) {
    struct Case {
        const char* line;
        int tab;
        std::vector<std::pair<const char*, const char*>> fields;
    } cases[] = {
        {".tran 0 10m 1m 10u startup", 0,
         {{"m_textTRANtstop", "10m"}, {"m_textTRANtstartData", "1m"}, {"m_textTRANtmaxTimestep", "10u"}}},
        {".ac dec 20 10 100k", 1,
         {{"m_textACnumPnts", "20"}, {"m_textACstartFreq", "10"}, {"m_textACstopFreq", "100k"}}},
        {".dc V1 0 5 1 V2 0 1 0.5", 2,
         {{"m_textSource1", "V1"}, {"m_textDCstop1", "5"}, {"m_textSource2", "V2"}, {"m_textDCincrement2", "0.5"}}},
        {".noise V(out) V1 dec 10 1 1Meg", 3,
         {{"m_textNOISEoutput", "V(out)"}, {"m_textNOISEinput", "V1"}, {"m_textNOISEstopFreq", "1Meg"}}},
        {".tf V(out) V1", 4, {{"m_textTFoutput", "V(out)"}, {"m_textTFsource", "V1"}}},
        {".op", 5, {}},
    };
    for (const Case& c : cases) {
        // The blanks around the card must hinder neither its reading nor the choice of tab, and
        // must not come back in the answer.
        OpenSimulationCmdEditor(&window, std::string("  ") + c.line + " ", Done());
        QDialog* d = Shown("SimulationCmdEditor");
        EXPECT_EQ(Child<QTabWidget>(d, "m_simlulationType")->currentIndex(), c.tab) << c.line;
        for (const auto& [field, text] : c.fields) EXPECT_EQ(Text(d, field).toStdString(), text) << c.line;
        // Index 1 of this list is dec, as in the .ac card above; in the step editor index 1 is
        // oct.
        if (c.tab == 1) { EXPECT_EQ(Child<QComboBox>(d, "m_comboAC")->currentIndex(), 1); }
        if (c.tab == 0) { EXPECT_TRUE(Child<QCheckBox>(d, "m_TRANstartup")->isChecked()); }
        Click(d, "m_OKbutton");
        EXPECT_EQ(line, c.line);  // unchanged, trimmed
    }
}

TEST_F(DirectiveTest, AFailedCheckMayBeOverridden) {
    std::string asked;
    bool answer = false;
    // The hook reads answer at the time of the call, so the test can switch from no to yes between
    // two clicks on the same sheet.
    SetContinueAnywayHook([&](const std::string& m) {
        asked = m;
        return answer;
    });
    OpenSimulationCmdEditor(&window, ".tran", Done());
    QDialog* d = Shown("SimulationCmdEditor");
    // Set after the sheet is opened, so the check below sees only what the click on OK does.
    code = -1;
    Click(d, "m_OKbutton");
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(code, -1);  // NO: the sheet stays
    EXPECT_TRUE(d->isVisible());
    answer = true;
    Click(d, "m_OKbutton");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(line, ".tran");
}

TEST_F(DirectiveTest, StepEditorBothWays) {
    OpenDotStepEditor(&window, ".step oct param C 1p 1n 5", Done());
    QDialog* d = Shown("DotStepEditor");
    EXPECT_EQ(Text(d, "m_textParamName"), "C");
    EXPECT_EQ(Child<QComboBox>(d, "m_combo")->currentIndex(), 1);
    EXPECT_EQ(Child<QLabel>(d, "m_labelIncrement")->text(), "Number of points per octave:");
    // Only the stop value is retyped; the kind, name, start and count must survive in the rebuilt
    // statement.
    Type(d, "m_textStopValue", "10n");
    EXPECT_EQ(Text(d, "m_textStatement"), ".step oct param C 1p 10n 5");
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, ".step oct param C 1p 10n 5");
    std::string asked;
    SetContinueAnywayHook([&](const std::string& m) {
        asked = m;
        return false;
    });
    // The word param is absent, so the check asks; the hook refuses, the sheet stays open and can
    // still be cancelled. The first OK left code at 1, so the 0 at the end must come from Cancel.
    OpenDotStepEditor(&window, ".step R 1 10 1", Done());
    d = Shown("DotStepEditor");
    Click(d, "m_OKbutton");
    EXPECT_EQ(asked, "Expected \"param\"");
    Click(d, "m_CancelButton");
    EXPECT_EQ(code, 0);
}

TEST_F(DirectiveTest, LibIncEditorSwitchesKindAndWritesTheLine) {
    OpenLibIncEditor(&window, ".lib my models.lib", "/tmp", Done());
    QDialog* d = Shown("LibIncEditor");
    EXPECT_TRUE(Child<QRadioButton>(d, "m_radiobuttons0")->isChecked());
    EXPECT_TRUE(Child<QPushButton>(d, "m_buttonOpen")->isEnabled());
    QTest::mouseClick(Child<QRadioButton>(d, "m_radiobuttons1"), Qt::LeftButton);
    // The file name holds a blank, so the rebuilt statement puts it in quotes although the line
    // read had none.
    EXPECT_EQ(Text(d, "m_textStatement"), ".inc \"my models.lib\"");
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, ".inc \"my models.lib\"");
    // Without its leading dot the line is no .lib or .inc directive: browsing is disabled, and OK
    // returns the text unchanged.
    OpenLibIncEditor(&window, "lib models.lib", "/tmp", Done());
    d = Shown("LibIncEditor");
    EXPECT_FALSE(Child<QPushButton>(d, "m_buttonBrowse")->isEnabled());
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, "lib models.lib");
}

// The schematic text sheet opens each command editor from its context menu on the line of the
// caret; OK writes the edited line in its place and the rest of the text stays.
TEST(SchematicTextSheet, CommandEditorsRewriteTheLineOfTheCaret) {
    // Declared before the window so that it is destroyed after it: the view, owned by the window,
    // holds a plain pointer to this schematic.
    auto sheet = LoadSheet("parts.asc");
    QMainWindow window;
    auto* view = new SchematicView;
    window.setCentralWidget(view);
    window.resize(600, 400);
    view->setSchematic(sheet.get());
    view->commandEditor = SchematicCommandEditors();
    window.show();
    view->command(SchCommand::PlaceDirective);
    SchTextEditor* t = view->m_theTextEditor;
    ASSERT_TRUE(t && WaitFor([&] { return t->isVisible(); }));
    t->text->setPlainText("* a note\n.lib a.lib\n.tran 1m\n.step param X 1 2 1");
    auto* menu = t->m_contextMenu->findChild<QMenu*>("commandEditors");
    ASSERT_TRUE(menu && menu->actions().size() == 3);
    struct Case {
        const char* line;
        int item;
        const char* editor;
        const char* field;  // typed into, or a radio button clicked when no text
        const char* typed;
        const char* result;
    } cases[] = {
        {".tran", 0, "SimulationCmdEditor", "m_textTRANtstop", "5m", ".tran 5m"},
        {".lib", 1, "LibIncEditor", "m_radiobuttons1", nullptr, ".inc a.lib"},
        {".step", 2, "DotStepEditor", "m_textStopValue", "9", ".step param X 1 9 1"},
    };
    for (const Case& c : cases) {
        QTextCursor cur = t->text->textCursor();
        // Two characters past the start puts the caret inside the command word. ".lib" also occurs
        // in "a.lib", but indexOf returns the first match, the directive itself at 9, so the caret
        // goes to 11.
        cur.setPosition(t->text->toPlainText().indexOf(c.line) + 2);
        t->text->setTextCursor(cur);
        // The menu is not popped up here, so its signal is sent by hand before the state of its
        // items is read.
        emit menu->aboutToShow();
        ASSERT_TRUE(menu->actions()[c.item]->isEnabled());
        menu->actions()[c.item]->trigger();
        // These editors are children of the text sheet, not of the main window.
        auto* e = t->findChild<QDialog*>(c.editor);
        ASSERT_TRUE(e && WaitFor([&] { return e->isVisible(); })) << c.editor;
        if (c.typed) {
            auto* f = Child<QLineEdit>(e, c.field);
            ASSERT_NE(f, nullptr) << c.field;
            f->selectAll();
            QTest::keyClicks(f, c.typed);
        } else {
            auto* r = Child<QRadioButton>(e, c.field);
            ASSERT_NE(r, nullptr) << c.field;
            QTest::mouseClick(r, Qt::LeftButton);
        }
        Click(e, "m_OKbutton");
        EXPECT_FALSE(e->isVisible());
        // After OK the rewritten line is left selected in the text.
        EXPECT_EQ(t->text->textCursor().selectedText().toStdString(), c.result);
    }
    EXPECT_EQ(t->text->toPlainText().toStdString(),
              "* a note\n.inc a.lib\n.tran 5m\n.step param X 1 9 1");
    // Cancel leaves the line as it was.
    menu->actions()[0]->trigger();
    auto* e = t->findChild<QDialog*>("SimulationCmdEditor");
    ASSERT_TRUE(e && WaitFor([&] { return e->isVisible(); }));
    Type(e, "m_textStatement", ".op");
    Click(e, "m_CancelButton");
    EXPECT_EQ(t->text->toPlainText().toStdString(),
              "* a note\n.inc a.lib\n.tran 5m\n.step param X 1 9 1");
    t->OnCancel();
}

// The line of the caret: line feed, carriage return and U+2028 end lines; a caret right
// before a break belongs to the line the break ends.
TEST(SchematicTextSheet, ActiveLineOfTheCaret) {
    // The breaks stand at 2, 5 and 8 and the length is 11. Caret 5 therefore still gives "cd", and
    // caret 20, past the end, gives the last line.
    const std::u16string s = u"ab\ncd\ref\u2028gh";
    struct {
        size_t caret;
        const char* line;
    } cases[] = {{0, "ab"}, {2, "ab"}, {3, "cd"}, {5, "cd"}, {7, "ef"}, {9, "gh"}, {20, "gh"}};
    for (const auto& c : cases) EXPECT_EQ(FindSheetActiveLine(s, c.caret).line, c.line) << c.caret;
    EXPECT_EQ(FindSheetActiveLine(u"", 0).line, "");
    const SheetActiveLine a = FindSheetActiveLine(s, 4);
    // Caret 4 lies in "cd", so only offsets 3 to 5 are replaced and the three different breaks
    // stay as they are.
    EXPECT_EQ(ReplaceSheetActiveLine(s, a, ".op"), u"ab\n.op\ref\u2028gh");
}

}  // namespace
