// The directive editors as sheets: each analysis card written from its tab's fields and an
// existing card read back into them, the step and .lib/.include editors likewise, and the
// check that may be overridden.
#include "dialogs_env.h"

#include "dialogs/qt/libincwindow.h"
#include "dialogs/qt/simcmdwindow.h"
#include "dialogs/qt/stepeditwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

using namespace dlgtest;

namespace {

class DirectiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override { SetContinueAnywayHook(nullptr); }
    QDialog* Shown(const char* name) {
        auto* d = window.findChild<QDialog*>(name);
        EXPECT_TRUE(d && WaitFor([&] { return d->isVisible(); })) << name;
        return d;
    }
    LineEditorDone Done() {
        return [this](int c, const std::string& l) {
            code = c;
            line = l;
        };
    }
    void ClickTab(QDialog* d, const char* tabs, int index) {
        auto* t = Child<QTabWidget>(d, tabs);
        ASSERT_NE(t, nullptr);
        emit t->tabBarClicked(index);
    }
    QMainWindow window;
    int code = -1;
    std::string line;
};

TEST_F(DirectiveTest, EachAnalysisIsWrittenFromItsTab) {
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
        OpenSimulationCmdEditor(&window, "", Done());
        QDialog* d = Shown("SimulationCmdEditor");
        ClickTab(d, "m_simlulationType", c.tab);
        for (const auto& [field, text] : c.fields) Type(d, field, text);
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
        OpenSimulationCmdEditor(&window, std::string("  ") + c.line + " ", Done());
        QDialog* d = Shown("SimulationCmdEditor");
        EXPECT_EQ(Child<QTabWidget>(d, "m_simlulationType")->currentIndex(), c.tab) << c.line;
        for (const auto& [field, text] : c.fields) EXPECT_EQ(Text(d, field).toStdString(), text) << c.line;
        if (c.tab == 1) EXPECT_EQ(Child<QComboBox>(d, "m_comboAC")->currentIndex(), 1);
        if (c.tab == 0) EXPECT_TRUE(Child<QCheckBox>(d, "m_TRANstartup")->isChecked());
        Click(d, "m_OKbutton");
        EXPECT_EQ(line, c.line);  // unchanged, trimmed
    }
}

TEST_F(DirectiveTest, AFailedCheckMayBeOverridden) {
    std::string asked;
    bool answer = false;
    SetContinueAnywayHook([&](const std::string& m) {
        asked = m;
        return answer;
    });
    OpenSimulationCmdEditor(&window, ".tran", Done());
    QDialog* d = Shown("SimulationCmdEditor");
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
    Type(d, "m_textStopValue", "10n");
    EXPECT_EQ(Text(d, "m_textStatement"), ".step oct param C 1p 10n 5");
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, ".step oct param C 1p 10n 5");
    std::string asked;
    SetContinueAnywayHook([&](const std::string& m) {
        asked = m;
        return false;
    });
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
    EXPECT_EQ(Text(d, "m_textStatement"), ".inc \"my models.lib\"");
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, ".inc \"my models.lib\"");
    OpenLibIncEditor(&window, "lib models.lib", "/tmp", Done());
    d = Shown("LibIncEditor");
    EXPECT_FALSE(Child<QPushButton>(d, "m_buttonBrowse")->isEnabled());
    Click(d, "m_OKbutton");
    EXPECT_EQ(line, "lib models.lib");
}

}  // namespace
