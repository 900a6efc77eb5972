// The real windows under Qt's offscreen platform: a netlist opened, edited with keys, run
// through the simulation server while its status line changes, its log opened; saving,
// closing with unsaved changes, reopening; bad files; the log viewer, the start-up window and
// the about window.
#include "app/simserver.h"
#include "settings/userdefaults.h"
#include "app/windows/about.h"
#include "app/windows/cirdocument.h"
#include "app/windows/logdocument.h"
#include "app/windows/modelupdate.h"
#include "app/windows/rawdocument.h"
#include "app/libupdate.h"
#include "app/windows/program.h"
#include "app/windows/sheets.h"
#include "app/windows/textwindow.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "settings/machine.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/document.h"
#include "platform/images.h"
#include "platform/runloop.h"
#include "schematic/symlib.h"
#include "spice/shared/run/runflags.h"
#include "testpaths.h"
#include "workfolder.h"
#include "until.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The application object for every test, on the offscreen platform; under a window manager
// (scripts/wmcheck.sh) on the platform given.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("CORVENA_WINDOW_MANAGER"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("CORVENA_NO_BROWSER", "1");
        char pattern[] = "/tmp/corvena-winXXXXXX";
        home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        static int argc = 1;
        static char name[] = "windows_tests";
        static char* argv[] = {name, nullptr};
        app = new QZapplication(argc, argv);
        InstallWindowedServices();
        DocumentController::shared().setRecentStore(home + "/recent.ini");
    }
    void TearDown() override {
        JoinSpiceThread();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string home;
    QApplication* app = nullptr;
};

QtEnvironment* const Env =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

// Serves the event loop until the condition holds or the time is up.
// The bound is wide: the sanitizer builds on a loaded machine run these circuits slowly.
bool Until(const std::function<bool()>& condition, int ms = 300000) {
    return windowtest::ServeUntil(condition, ms);
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A temporary folder, alerts and questions caught, every document closed at the end.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvena-docXXXXXX";
        dir = mkdtemp(pattern);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        SetSaveQuestionHook([this](const std::string& name) {
            questions.push_back(name);
            return answer;
        });
        SetBeepHook([this] { beeps++; });
    }
    void TearDown() override {
        JoinSpiceThread();
        SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        SetSaveQuestionHook(nullptr);
        SetBeepHook(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Text(CIRdocument* d) { return d->m_textView->toPlainText().toStdString(); }

    testpaths::KeepWorkingFolder folder;
    fs::path dir;
    std::vector<std::string> alerts, questions;
    SaveAnswer answer = SaveAnswer::kCancel;
    int beeps = 0;
};

const char kRC[] =
    "* RC transient\r\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\r\nR1 in out 1k  \r\nC1 out 0 1n\r\n"
    ".tran 0 1m 0 10n\r\n.end\r\n";

TEST_F(Windows, NetlistEditRunSaveCloseReopen) {
    const fs::path netlist = dir / "rc.cir";
    Write(netlist, kRC);
    std::string error;
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true, &error));
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(Text(doc), "* RC transient\nV1 in 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 in out 1k\n"
                         "C1 out 0 1n\n.tran 0 1m 0 10n\n.end\n");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_FALSE(doc->m_stopButton->isEnabled());
    EXPECT_EQ(doc->m_searchField->placeholderText(), "(normal)");

    // Edit the resistor's line with keys: the end of line 3, two characters off, "2k" typed.
    QTextCursor cursor(doc->m_textView->document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    doc->m_textView->setTextCursor(cursor);
    doc->m_textView->setFocus();
    QTest::keyClick(doc->m_textView, Qt::Key_Backspace);
    QTest::keyClick(doc->m_textView, Qt::Key_Backspace);
    QTest::keyClicks(doc->m_textView, "2k");
    EXPECT_NE(Text(doc).find("R1 in out 2k\n"), std::string::npos);
    EXPECT_TRUE(doc->isDocumentEdited());

    // Run: the document is saved first, the status line follows the run, the log opens.
    QTest::mouseClick(doc->m_runButton, Qt::LeftButton);
    EXPECT_NE(Read(netlist).find("R1 in out 2k\n"), std::string::npos);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->m_amRunningSPICE);
    EXPECT_FALSE(doc->m_runButton->isEnabled());
    EXPECT_TRUE(doc->m_stopButton->isEnabled());
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
    EXPECT_FALSE(doc->m_statusHistory.empty());
    EXPECT_EQ(doc->m_statusText->text(), "");
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    // The waveform window shows the run's data; the log is on disk.
    auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc((dir / "rc.raw").string(), false));
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->m_doc.m_rawSimData);
    // Nothing is plotted yet: the window asks what to plot.
    ASSERT_TRUE(Until([&] { return raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning(); }, 5000));
    EXPECT_EQ(raw->m_doc.m_view.Pane(0)->m_Ntraces, 0);
    QTest::mouseClick(raw->m_dialogs->m_theAddTrace->m_cancelButton, Qt::LeftButton);
    EXPECT_EQ(raw->m_doc.m_view.Pane(0)->m_Ntraces, 0);
    raw->close();
    std::string logText = Read(dir / "rc.log");
    EXPECT_NE(logText.find("Circuit: * RC transient"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Total elapsed time"), std::string::npos) << logText;
    EXPECT_TRUE(fs::exists(dir / "rc.raw"));

    // Save with Control-S after one more edit.
    QTest::keyClicks(doc->m_textView, "0");
    EXPECT_TRUE(doc->isDocumentEdited());
    QTest::keyClick(doc->m_textView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_NE(Read(netlist).find("R1 in out 2k0\n"), std::string::npos);

    // Close with unsaved changes: the question; Cancel keeps it, Don't Save closes it and
    // the file keeps the saved text.
    QTest::keyClick(doc->m_textView, Qt::Key_Backspace);
    answer = SaveAnswer::kCancel;
    EXPECT_FALSE(doc->window()->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "rc.cir");
    EXPECT_EQ(FindOpenDoc(netlist.string(), false), doc);
    answer = SaveAnswer::kDontSave;
    doc->window()->close();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(FindOpenDoc(netlist.string(), false), nullptr);
    EXPECT_EQ(FindOpenDoc((dir / "rc.log").string(), false), nullptr);  // its log closed too
    EXPECT_EQ(TheChartWindow.load(), nullptr);  // the simulator names the closed netlist no more
    QApplication::processEvents();

    auto* again = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(again);
    EXPECT_NE(Text(again).find("R1 in out 2k0\n"), std::string::npos);
    EXPECT_FALSE(again->isDocumentEdited());
    // Closing it unedited asks nothing; then it is in the recent list.
    again->window()->close();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(DocumentController::shared().recentDocuments().front(), netlist.string());
}

TEST_F(Windows, HaltAndClosingDuringARun) {
    const fs::path netlist = dir / "long.cir";
    std::string text = kRC;
    text.replace(text.find(" 1m "), 4, " 2 ");  // two seconds of simulated time: a long run
    Write(netlist, text);
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    ASSERT_TRUE(doc->m_amRunningSPICE);
    // A second Run while it goes on starts nothing.
    doc->RunSimulation();
    ASSERT_TRUE(Until([&] { return !doc->m_statusHistory.empty(); }));
    QTest::mouseClick(doc->m_stopButton, Qt::LeftButton);
    EXPECT_FALSE(doc->m_amRunningSPICE);
    EXPECT_EQ(doc->m_statusText->text(), "");
    ASSERT_TRUE(Until([] { return !SpiceIsInUse(); }));
    EXPECT_EQ(FindOpenDoc((dir / "long.log").string(), false), nullptr);  // a cancelled run
    EXPECT_TRUE(doc->m_runButton->isEnabled());

    // Closed while running: the run stops, the document goes, and the log stream is closed
    // once the run has unwound.
    doc->RunSimulation();
    ASSERT_TRUE(doc->m_amRunningSPICE);
    QTest::qWait(100);
    doc->window()->close();
    EXPECT_EQ(FindOpenDoc(netlist.string(), false), nullptr);
    ASSERT_TRUE(Until([] { return !SpiceIsInUse(); }));
    QTest::qWait(300);  // the log's closing poll
    EXPECT_TRUE(alerts.empty());
}

// The simulation command and .step editors of the netlist window edit the line of the caret:
// their menu items are enabled on a line of their kind or a blank one, and OK writes the
// edited card in place of the line.
TEST_F(Windows, NetlistLineEditorsWriteTheirCardBack) {
    const fs::path netlist = dir / "rc.cir";
    Write(netlist, "* RC\nR1 in out 1k\n.tran 1m\n.step param R 1 2 1\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    auto caretOn = [&](const char* line) {
        QTextCursor c = doc->m_textView->textCursor();
        c.setPosition(doc->m_textView->toPlainText().indexOf(line) + 1);
        doc->m_textView->setTextCursor(c);
        doc->validateMenus();
    };
    auto action = [&](const char* name) { return doc->window()->findChild<QAction*>(name); };
    ASSERT_TRUE(action("OnEditSimulationCommand:") && action("OnEditDotStep:"));
    caretOn("R1 in");
    EXPECT_FALSE(action("OnEditSimulationCommand:")->isEnabled());
    EXPECT_FALSE(action("OnEditDotStep:")->isEnabled());
    caretOn(".step");
    EXPECT_FALSE(action("OnEditSimulationCommand:")->isEnabled());
    EXPECT_TRUE(action("OnEditDotStep:")->isEnabled());
    struct Case {
        const char* line;
        const char* action;
        const char* editor;
        const char* field;
        const char* typed;
        const char* card;
    } cases[] = {
        {".tran", "OnEditSimulationCommand:", "SimulationCmdEditor", "m_textTRANtstop", "20m", ".tran 20m"},
        {".step", "OnEditDotStep:", "DotStepEditor", "m_textStopValue", "5", ".step param R 1 5 1"},
    };
    for (const Case& c : cases) {
        caretOn(c.line);
        ASSERT_TRUE(action(c.action)->isEnabled()) << c.line;
        action(c.action)->trigger();
        auto* editor = doc->window()->findChild<QDialog*>(c.editor);
        ASSERT_TRUE(editor && Until([&] { return editor->isVisible(); })) << c.editor;
        auto* field = editor->findChild<QLineEdit*>(c.field);
        ASSERT_TRUE(field) << c.field;
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::mouseClick(editor->findChild<QPushButton*>("m_OKbutton"), Qt::LeftButton);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_NE(Text(doc).find(std::string("\n") + c.card + "\n"), std::string::npos) << Text(doc);
        EXPECT_EQ(doc->m_textView->textCursor().selectedText().toStdString(), c.card);
    }
    EXPECT_EQ(Text(doc), "* RC\nR1 in out 1k\n.tran 20m\n.step param R 1 5 1\n.end\n");
}

TEST_F(Windows, MissingModelQuestion) {
    const fs::path netlist = dir / "switch.cir";
    Write(netlist, "* switch\nV1 a 0 1\nR1 a b 1k\nS1 b 0 a 0 mysw\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    for (int answer : {1, 0}) {
        doc->RunSimulation();
        ASSERT_TRUE(Until([&] {
            return doc->m_theWarnMissingModel && doc->m_theWarnMissingModel->isRunning();
        })) << "answer " << answer;
        std::string text = doc->m_theWarnMissingModel->m_text->text().toStdString();
        EXPECT_NE(text.find("Missing model definition for MYSW\n\nPress OK"), std::string::npos)
            << text;
        if (answer)
            doc->m_theWarnMissingModel->OnOK();
        else
            doc->m_theWarnMissingModel->OnCancel();
        ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
        // OK runs on with the default model and shows its waveforms; Cancel stops the run.
        EXPECT_EQ(FindOpenDoc((dir / "switch.raw").string(), false) != nullptr, answer == 1);
        if (Document* raw = FindOpenDoc((dir / "switch.raw").string(), false)) raw->close();
    }
}

// Return answers the missing-model question with OK every time it is shown, also after a
// click on Cancel the time before.
TEST_F(Windows, MissingModelQuestionTakesReturnAsOKEveryTime) {
    const fs::path netlist = dir / "switch.cir";
    Write(netlist, "* switch\nV1 a 0 1\nR1 a b 1k\nS1 b 0 a 0 mysw\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->window()->show();
    for (const bool click : {true, false, true, false}) {
        SCOPED_TRACE(click ? "Cancel clicked" : "Return typed");
        doc->RunSimulation();
        // A failed step leaves no run waiting for its answer.
        struct Answer {
            CIRdocument* doc;
            ~Answer() {
                if (doc->m_theWarnMissingModel && doc->m_theWarnMissingModel->isRunning())
                    doc->m_theWarnMissingModel->OnCancel();
            }
        } answerLeft{doc};
        WarnMissingModel* q = nullptr;
        ASSERT_TRUE(Until([&] { return q = doc->m_theWarnMissingModel, q && q->isRunning(); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(q));
        if (click) {
            QTest::mouseClick(q->m_cancel, Qt::LeftButton);
        } else {
            ASSERT_TRUE(Until([&] { return QApplication::focusWidget() == q->m_ok; }, 5000))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                : "no focus");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_FALSE(q->isRunning());
        ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
        EXPECT_EQ(FindOpenDoc((dir / "switch.raw").string(), false) != nullptr, !click);
        if (Document* raw = FindOpenDoc((dir / "switch.raw").string(), false)) raw->close();
    }
}

TEST_F(Windows, FailedRunShowsItsMessage) {
    const fs::path netlist = dir / "bad.cir";
    Write(netlist, "* bad\nR1 a 0 1k\nQ9 x y z nomodel\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(FindOpenDoc((dir / "bad.log").string(), false), nullptr);
    // The log is there for View Log (Control-L).
    QTest::keyClick(doc->m_textView, Qt::Key_L, Qt::ControlModifier);
    auto* log = dynamic_cast<LOGdocument*>(FindOpenDoc((dir / "bad.log").string(), false));
    ASSERT_TRUE(log);
    EXPECT_NE(log->m_textView->toPlainText().toStdString().find("Fatal Error"), std::string::npos);
}

TEST_F(Windows, BadFilesGiveAnErrorAndOverwriteNothing) {
    std::string error;
    EXPECT_FALSE(OpenDocument(dir.string(), "CIRdocument", true, &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;

    const fs::path binary = dir / "data.cir";
    Write(binary, std::string("\x7f" "ELF\0\0\x01\x02", 8));
    EXPECT_FALSE(OpenDocument(binary.string(), "CIRdocument", true, &error));
    EXPECT_NE(error.find("binary data"), std::string::npos) << error;
    EXPECT_EQ(Read(binary).size(), 8u);

    // A 200 MB netlist (sparse: the size alone refuses it).
    const fs::path huge = dir / "huge.cir";
    Write(huge, "* huge\n");
    ASSERT_EQ(truncate(huge.c_str(), off_t(200) << 20), 0);
    EXPECT_FALSE(OpenDocument(huge.string(), "CIRdocument", true, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(huge), uintmax_t(200) << 20);

    EXPECT_FALSE(OpenDocument((dir / "empty.cir").string(), "CIRdocument", true, &error));
    EXPECT_TRUE(DocumentController::shared().documents().empty());

    // A large netlist is read off the main thread and opens.
    const fs::path large = dir / "large.cir";
    std::string text = "* large\n";
    while (text.size() < (3u << 20)) text += "R1 a b 1k ; a resistor with a comment\n";
    Write(large, text);
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(large.string(), "CIRdocument", true, &error));
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->m_textView->document()->blockCount(), int(std::count(text.begin(), text.end(), '\n')) + 1);

    // Saving where the folder is gone: an alert, and the document stays edited.
    const fs::path sub = dir / "sub";
    fs::create_directory(sub);
    Write(sub / "n.cir", "* n\n.op\n");
    auto* n = dynamic_cast<CIRdocument*>(OpenDocument((sub / "n.cir").string(), "CIRdocument", true));
    ASSERT_TRUE(n);
    QTest::keyClicks(n->m_textView, "x");
    fs::remove_all(sub);
    EXPECT_FALSE(n->saveDocument());
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().find("could not be saved"), std::string::npos) << alerts.back();
    EXPECT_TRUE(n->isDocumentEdited());
    if (geteuid() != 0) {
        fs::create_directory(sub);
        Write(sub / "m.cir", "* m\n.op\n");
        auto* m = dynamic_cast<CIRdocument*>(OpenDocument((sub / "m.cir").string(), "CIRdocument", true));
        ASSERT_TRUE(m);
        QTest::keyClicks(m->m_textView, "x");
        chmod(sub.c_str(), 0555);
        chmod((sub / "m.cir").c_str(), 0444);
        EXPECT_FALSE(m->saveDocument());
        EXPECT_TRUE(m->isDocumentEdited());
        EXPECT_EQ(Read(sub / "m.cir"), "* m\n.op\n");
    }
}

TEST_F(Windows, NetlistKeysAndRunPermission) {
    const fs::path text = dir / "notes.txt";
    Write(text, "* notes\n.tran 1\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(text.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->m_NoRun);
    EXPECT_FALSE(doc->m_runButton->isEnabled());
    EXPECT_EQ(doc->m_rawFile, (dir / "notes.txt.raw").string());
    // Control-A selects all, Control-F goes to the search field: neither marks an edit.
    QTest::keyClick(doc->m_textView, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(doc->m_textView->textCursor().selectedText().size(), 16);
    QTest::keyClick(doc->m_textView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(doc->m_searchField->hasFocus() || QApplication::focusWidget() == nullptr ||
                doc->m_window->focusWidget() == doc->m_searchField);
    EXPECT_FALSE(doc->isDocumentEdited());
    // The search field searches; a text that is not there beeps.
    doc->m_searchField->setText("tran");
    EXPECT_EQ(doc->m_textView->textCursor().selectedText(), "tran");
    doc->m_searchField->setText("nothing");
    EXPECT_EQ(beeps, 1);
    // Control-L without a log says so.
    QTest::keyClick(doc->m_textView, Qt::Key_L, Qt::ControlModifier);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back(), "Could not find file\n\n\"" + (dir / "notes.txt.log").string() + "\"");
    // A pasted text marks the document edited too.
    QApplication::clipboard()->setText("R9 x y 1");
    doc->m_textView->paste();
    EXPECT_TRUE(doc->isDocumentEdited());
}

TEST_F(Windows, IncludedFileOpensWithoutRun) {
    Write(dir / "models.lib", "* models\n.model mysw sw\n");
    const fs::path netlist = dir / "top.cir";
    Write(netlist, "* top\n.include models.lib\n.op\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    QTextCursor c(doc->m_textView->document()->findBlockByNumber(1));
    doc->m_textView->setTextCursor(c);
    std::string name;
    ASSERT_TRUE(doc->IncLibFile(&name));
    EXPECT_EQ(name, (dir / "models.lib").string());
    doc->OpenIncLibFile();
    auto* lib = dynamic_cast<CIRdocument*>(FindOpenDoc((dir / "models.lib").string(), false));
    ASSERT_TRUE(lib);
    EXPECT_TRUE(lib->m_NoRun);
    EXPECT_FALSE(lib->m_runButton->isEnabled());
    // A missing file is said so.
    c = QTextCursor(doc->m_textView->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText("x");
    doc->m_textView->setTextCursor(c);
    doc->OpenIncLibFile();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().substr(0, 21), "Could not find file\n\n");
}

TEST_F(Windows, ColouringInTheWindow) {
    const fs::path netlist = dir / "c.cir";
    Write(netlist, "* title\n.op\nR1 a 0 1 ; note\n+ 2\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    auto colourAt = [&](int block, int column) {
        QTextBlock b = doc->m_textView->document()->findBlockByNumber(block);
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (column >= r.start && column < r.start + r.length)
                return r.format.foreground().color();
        return doc->m_textView->palette().color(QPalette::Text);
    };
    EXPECT_EQ(colourAt(0, 2), NSColorRGB(NetColor[kNetComment]));
    EXPECT_EQ(colourAt(1, 1), NSColorRGB(NetColor[kNetDot]));
    EXPECT_EQ(colourAt(2, 1), NSColorRGB(NetColor[kNetText]));
    EXPECT_EQ(colourAt(2, 12), NSColorRGB(NetColor[kNetComment]));
    EXPECT_EQ(colourAt(3, 0), NSColorRGB(NetColor[kNetContinuation]));
    EXPECT_EQ(doc->m_textView->palette().color(QPalette::Base), NSColorRGB(NetColor[kNetBackground]));
    // An edit is coloured as it is typed: the ordinary line becomes a dot command.
    QTextCursor c(doc->m_textView->document()->findBlockByNumber(2));
    doc->m_textView->setTextCursor(c);
    QTest::keyClicks(doc->m_textView, ".");
    EXPECT_EQ(colourAt(2, 3), NSColorRGB(NetColor[kNetDot]));
}

TEST_F(Windows, LogViewerSearchAndEscape) {
    const fs::path log = dir / "run.log";
    Write(log, "Circuit: x  \r\nstep 1 value\r\nstep 2 value\r\n");
    auto* doc = dynamic_cast<LOGdocument*>(OpenDocument(log.string(), "LOGdocument", true));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->m_textView->toPlainText().toStdString(), "Circuit: x\nstep 1 value\nstep 2 value\n");
    EXPECT_TRUE(doc->m_textView->isReadOnly());
    doc->m_searchField->setText("value");
    EXPECT_EQ(doc->m_textView->textCursor().selectionStart(), 18);
    doc->OnSearchField();  // Return: the next one
    EXPECT_EQ(doc->m_textView->textCursor().selectionStart(), 31);
    doc->OnSearchField();  // wraps to the first
    EXPECT_EQ(doc->m_textView->textCursor().selectionStart(), 18);
    doc->m_searchField->setText("absent");
    EXPECT_EQ(beeps, 1);
    // A reload shows the file as it is now.
    Write(log, "new text\n");
    doc->ReloadFile();
    EXPECT_EQ(doc->m_textView->toPlainText().toStdString(), "new text\n");
    QTest::keyClick(doc->m_textView, Qt::Key_Escape);
    EXPECT_EQ(FindOpenDoc(log.string(), false), nullptr);
}

TEST_F(Windows, LogPlotsItsSteppedMeasurements) {
    const fs::path log = dir / "steps.log";
    Write(log, "Circuit: * s\n\n.step r=1000\n.step r=2000\n\n"
               "Measurement: vmax\n  step\tMAX(v(out))\tFROM\tTO\n"
               "     1\t5\t0\t0.001\n     2\t3.3\t0\t0.001\n");
    auto* doc = dynamic_cast<LOGdocument*>(OpenDocument(log.string(), "LOGdocument", true));
    ASSERT_TRUE(doc);
    doc->OnPlotLogData();
    // The data file is written under the log's full name and opens in the waveform viewer.
    EXPECT_TRUE(fs::exists(dir / "steps.log.raw"));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    Document* raw = FindOpenDoc((dir / "steps.log.raw").string(), false);
    ASSERT_TRUE(raw);
    raw->close();

    Write(log, "no measurements here\n");
    doc->ReloadFile();
    doc->OnPlotLogData();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].substr(0, 36), "Troubling parsing data out of file:\n");
}

TEST_F(Windows, StartWindowChoices) {
    DocumentController::shared().clearRecentDocuments();
    StartCorvena* start = StartWindow();
    // New Netlist from the start-up window makes an untitled netlist.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(start->isVisible());
        EXPECT_FALSE(start->m_recentButton->isEnabled());
        start->OnNewDeck();
    });
    Document* made = openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->typeName(), "CIRdocument");
    EXPECT_EQ(made->path(), "");
    EXPECT_FALSE(start->isVisible());
    // Cancel: no document and no alert.
    QTimer::singleShot(0, [&] { start->OnCancel(); });
    EXPECT_EQ(openUntitledDocumentAndDisplay(false), nullptr);
    EXPECT_TRUE(alerts.empty());
    // Recent with a file: the sheet lists it; a file that cannot be opened keeps the window up.
    const fs::path netlist = dir / "recent.cir";
    Write(netlist, "* recent\n.op\n");
    DocumentController::shared().noteNewRecentDocument(netlist.string());
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(start->m_recentButton->isEnabled());
        start->OnRecentFile();
        start->m_theSelectRecentFile->endSheet(0);  // nothing chosen: nothing opens
        EXPECT_TRUE(start->isVisible());
        Write(netlist, "");  // now it cannot be opened
        start->m_File.Set(netlist.c_str());
        start->TryToOpen();
        EXPECT_TRUE(start->isVisible());
        Write(netlist, "* recent\n.op\n");
        start->OnRecentFile();
        start->m_theSelectRecentFile->m_tableView->setCurrentRow(0);
        start->m_theSelectRecentFile->OnOK();
    });
    Document* opened = openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path(), netlist.string());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].substr(0, 26), "Trouble opening that file.");
    // A New command skips the window; a type without a class says so.
    m_newDocType = "NoSuchdocument";
    EXPECT_EQ(openUntitledDocumentAndDisplay(true), nullptr);
    EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(Windows, AboutWindow) {
    QZapplication::orderFrontStandardAboutPanel();
    QZabout* about = QZapplication::aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->m_timestamp->text().toStdString(), BuildStampText());
    EXPECT_EQ(BuildStampText().substr(0, 6), "Build ");
    QZapplication::orderFrontStandardAboutPanel();
    EXPECT_EQ(QZapplication::aboutWindow(), about);
    // A click on the web line hands its address over.
    QPoint web = about->m_url->geometry().center();
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, web);
    EXPECT_EQ(about->m_lastOpened, kMakerWebAddress);
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, about->m_email->geometry().center());
    EXPECT_EQ(about->m_lastOpened.substr(0, 7), "mailto:");
    // A two-character key event leaves it; Escape hides it.
    QKeyEvent two(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "ab");
    QApplication::sendEvent(about, &two);
    EXPECT_TRUE(about->isVisible());
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

TEST_F(Windows, EveryCursorHasItsImageAndHotSpot) {
    for (int i = 0; i < kCursorCount; i++) {
        const CursorId id = CursorId(i);
        SCOPED_TRACE(CursorTable(id).name);
        QCursor c = CustomCursor(id, 0);
        ASSERT_EQ(c.shape(), Qt::BitmapCursor);
        EXPECT_TRUE(CustomCursorLoaded(id));
        const QSize size = c.pixmap().size();
        ASSERT_EQ(size, QSize(32, 32));
        double x, y;
        CursorHotSpot(id, size.width(), size.height(), &x, &y);
        EXPECT_EQ(c.hotSpot(), QPoint(int(x), int(y)));
        // The image is a drawing, not an empty square.
        QImage image = c.pixmap().toImage();
        int opaque = 0;
        for (int py = 0; py < image.height(); py++)
            for (int px = 0; px < image.width(); px++) opaque += qAlpha(image.pixel(px, py)) > 0;
        EXPECT_GT(opaque, 40);
    }
    // The hot spots of the table, at the images' own size.
    EXPECT_EQ(LeftAxisCursor(0).hotSpot(), QPoint(31, 16));
    EXPECT_EQ(PencilCursor(0).hotSpot(), QPoint(0, 31));
    EXPECT_EQ(HorzAxisCursor(0).hotSpot(), QPoint(16, 0));
    EXPECT_EQ(CurrentCursor(0).hotSpot(), QPoint(3, 27));

    // A size makes a cursor of that size, kept by later calls with 0; −1 releases it.
    QCursor sized = MagnifyCursor(20);
    EXPECT_EQ(sized.pixmap().size(), QSize(20, 20));
    EXPECT_EQ(sized.hotSpot(), QPoint(6, 6));
    EXPECT_EQ(MagnifyCursor(0).pixmap().size(), QSize(20, 20));
    EXPECT_EQ(MagnifyCursor(-1).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(CustomCursorLoaded(kMagnifyCursor));
    EXPECT_EQ(MagnifyCursor(0).pixmap().size(), QSize(32, 32));

    auto held = std::make_unique<QCursor>(ScissorsCursor(0));
    EXPECT_EQ(AbortCursor(&held).shape(), Qt::ArrowCursor);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(AbortCursor(&held).shape(), Qt::ArrowCursor);

    // A name we neither find nor draw has no image.
    EXPECT_TRUE(ResourcePixmap("NoSuchImage.ico").isNull());
    EXPECT_EQ(NSColorRGB(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(NSColorRGB(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ToProgramText(QString::fromUtf8("1k\xCE\xA9")), "1kOhm");
}

TEST_F(Windows, ButtonsAndContextMenuShowTheirImages) {
    const fs::path netlist = dir / "images.cir";
    Write(netlist, "* images\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    for (QToolButton* button : {doc->m_runButton, doc->m_stopButton, doc->m_toolsButton}) {
        EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
        EXPECT_TRUE(button->text().isEmpty());
    }
    EXPECT_EQ(doc->m_runButton->toolTip(), "Run!");
    EXPECT_EQ(doc->m_toolsButton->toolTip(), "Control Panel");
    auto* context = doc->window()->findChild<QMenu*>("contextMenu");
    ASSERT_NE(context, nullptr);
    std::vector<std::string> withImages;
    for (QAction* a : context->actions())
        if (!a->icon().isNull()) withImages.push_back(a->text().toStdString());
    EXPECT_EQ(withImages, (std::vector<std::string>{"Run", "Halt", "Visible Traces", "Create Symbol"}));
    for (const char* name : {"Run.icns", "Stop.icns", "Tools.icns", "Waveform.icns",
                             "NewSchematic.icns", "NewSymbol.icns", "NewDeck.icns", "QZ.icns"})
        EXPECT_FALSE(BuiltInImage(name).isNull()) << name;
}

TEST_F(Windows, NetlistPrintsToAPdfFile) {
    const fs::path netlist = dir / "print.cir";
    Write(netlist, "* printed\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    const fs::path pdf = dir / "print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromLocal8Bit(pdf.c_str()));
    ASSERT_TRUE(PrintTextDocumentOn(&printer, doc->m_textView->document()));
    std::ifstream in(pdf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 500u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("%%EOF", bytes.size() - 64), std::string::npos);
    EXPECT_NE(bytes.find("/Type /Page"), std::string::npos);
    // No printer at all: nothing is printed and nothing fails.
    EXPECT_FALSE(PrintTextDocumentOn(nullptr, doc->m_textView->document()));
}

TEST_F(Windows, ModelLibraryUpdateReportsInItsWindow) {
    // A server that is not there: the update ends with its message in the window's status line.
    const std::string server = ModelUpdateServer;
    const long connect = ModelUpdateConnectSeconds;
    ModelUpdateServer = "http://127.0.0.1:9";
    ModelUpdateConnectSeconds = 2;
    bool finished = false;
    std::string last;
    StartModelLibraryUpdate(false, [&](const std::string& text) {
        finished = true;
        last = text;
    });
    EXPECT_TRUE(ModelUpdateWindow()->isVisible());
    EXPECT_TRUE(Until([&] { return finished; }, 60000));
    EXPECT_FALSE(ModelUpdateRunning());
    EXPECT_FALSE(last.empty());
    EXPECT_EQ(ModelUpdateStatus(), last);
    ModelUpdateWindow()->hide();
    ModelUpdateServer = server;
    ModelUpdateConnectSeconds = connect;
}

TEST_F(Windows, CreateSymbolWritesABlockSymbolTheLibraryThenLists) {
    const std::string root = VRKsymbolPath;
    const fs::path library = dir / "sym";
    fs::create_directories(library);
    SetSymbolLibraryRoot(library.c_str());
    auto listed = [] {
        std::vector<std::string> names;
        for (char** f = AllSymbolFiles(false); f && *f; f++) names.push_back(*f);
        return names;
    };
    EXPECT_TRUE(listed().empty());  // the scan is made before the symbol exists

    const fs::path netlist = dir / "amp.cir";
    Write(netlist, "* amp\n.subckt amp in out vcc\nR1 in out 1k\n.ends amp\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->m_textView->setTextCursor(QTextCursor(doc->m_textView->document()->findBlockByNumber(1)));
    doc->CreateSymbol();
    const fs::path symbol = library / "AutoGenerated" / "amp.asy";
    ASSERT_TRUE(fs::exists(symbol));
    EXPECT_EQ(Read(symbol).substr(0, 27), "Version 4\nSymbolType BLOCK\n");
    const std::vector<std::string> names = listed();
    EXPECT_NE(std::find_if(names.begin(), names.end(),
                           [](const std::string& n) {
                               return n.find("AutoGenerated/amp.asy") != std::string::npos;
                           }),
              names.end());
    SetSymbolLibraryRoot(root.c_str());
}

// Keys that change nothing leave the netlist unedited; only a change of the text marks it.
TEST_F(Windows, OnlyChangesToTheTextMarkTheNetlistEdited) {
    const fs::path netlist = dir / "keys.cir";
    Write(netlist, kRC);
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->m_textView->setFocus();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_End,
                        Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Shift,
                        Qt::Key_Escape, Qt::Key_Insert})
        QTest::keyClick(doc->m_textView, key);
    QTest::keyClick(doc->m_textView, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(doc->m_textView, Qt::Key_C, Qt::ControlModifier);  // a copy
    QTest::keyClick(doc->m_textView, Qt::Key_Z, Qt::ControlModifier);  // nothing to undo
    QTest::keyClick(doc->m_textView, Qt::Key_F9);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->m_window->isWindowModified());
    QTest::keyClick(doc->m_textView, Qt::Key_End);
    QTest::keyClicks(doc->m_textView, "x");
    EXPECT_TRUE(doc->isDocumentEdited());
    // Undone by a key, the change still counts (the text was changed twice).
    QTest::keyClick(doc->m_textView, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(doc).find("x"), std::string::npos);
    EXPECT_TRUE(doc->isDocumentEdited());
}

// After a successful run Visible Traces shows the run's waveforms instead of asking for a
// run; before any run it asks for one.
TEST_F(Windows, VisibleTracesAfterARunSaysWhereItsDataAre) {
    const fs::path netlist = dir / "traces.cir";
    Write(netlist, kRC);
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->VisibleTraces();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back(), "No simulation data available.\nYou need to run a simulation first.");
    doc->RunSimulation();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
    ASSERT_TRUE(fs::exists(dir / "traces.raw"));
    // The run opened its waveform window; closed, Visible Traces opens it again.
    Document* raw = FindOpenDoc((dir / "traces.raw").string(), false);
    ASSERT_TRUE(raw);
    raw->close();
    QApplication::processEvents();
    doc->VisibleTraces();
    EXPECT_EQ(alerts.size(), 1u);
    ASSERT_TRUE(FindOpenDoc((dir / "traces.raw").string(), false));
}

// A netlist whose path the simulator cannot take: Run says why, and leaves no empty log.
TEST_F(Windows, ANetlistPathTooLongToRunSaysWhy) {
    fs::path deep = dir;
    while (deep.string().size() < 1040) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const fs::path netlist = deep / "long.cir";
    Write(netlist, kRC);
    ASSERT_GT(netlist.string().size(), 1023u);
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    EXPECT_FALSE(doc->m_amRunningSPICE);
    EXPECT_FALSE(SpiceIsInUse());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back().rfind("The netlist cannot be simulated: its path is too long (", 0), 0u)
        << alerts.back();
    EXPECT_NE(alerts.back().find(netlist.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(deep / "long.log"));
}

// A file that is not there: "does not exist", not "is empty"; named on the command line, a
// netlist that is not there yet starts as a new netlist of that name.
TEST_F(Windows, AMissingFileDoesNotExistAndANewNetlistStartsEmpty) {
    std::string error;
    EXPECT_FALSE(OpenDocument((dir / "gone.cir").string(), "CIRdocument", true, &error));
    EXPECT_EQ(error, "The file \"" + (dir / "gone.cir").string() + "\" does not exist.");
    EXPECT_FALSE(OpenDocument((dir / "gone.log").string(), "LOGdocument", true, &error));
    EXPECT_EQ(error, "The file \"" + (dir / "gone.log").string() + "\" does not exist.");
    Write(dir / "empty.cir", "");
    EXPECT_FALSE(OpenDocument((dir / "empty.cir").string(), "CIRdocument", true, &error));
    EXPECT_EQ(error, "The file \"" + (dir / "empty.cir").string() + "\" is empty.");
    // The alert names the file once: in its first line.
    EXPECT_EQ(TroubleOpeningFile((dir / "empty.cir").string(), error),
              "Trouble opening file " + (dir / "empty.cir").string() + "\n\nThe file is empty.");

    // As corvena-windows new.cir opens it.
    const fs::path fresh = dir / "new.cir";
    auto* doc = dynamic_cast<CIRdocument*>(OpenCommandLineFile(fresh.string(), &error));
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->path(), fresh.string());
    EXPECT_EQ(Text(doc), "");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(doc->m_logFile, (dir / "new.log").string());
    EXPECT_TRUE(doc->m_runButton->isEnabled());
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(doc->m_window->windowTitle().toStdString(), "new.cir[*]");
    // Named again, it is the same window.
    EXPECT_EQ(OpenCommandLineFile(fresh.string(), &error), doc);
    // Typed and run: the first save writes the file where it was named.
    doc->m_textView->setFocus();
    for (const char* line : {"* new", "R1 a 0 1k", "V1 a 0 1", ".op", ".end"}) {
        QTest::keyClicks(doc->m_textView, line);
        QTest::keyClick(doc->m_textView, Qt::Key_Return);
    }
    doc->RunSimulation();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
    EXPECT_EQ(Read(fresh), "* new\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    EXPECT_TRUE(fs::exists(dir / "new.log"));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    // Not left as new: saved once, it is an ordinary netlist.
    EXPECT_FALSE(doc->isDocumentEdited());
    // A run with nothing typed saves the empty netlist first too.
    auto* blank = dynamic_cast<CIRdocument*>(OpenCommandLineFile((dir / "blank.cir").string(), &error));
    ASSERT_TRUE(blank) << error;
    blank->RunSimulation();
    ASSERT_TRUE(Until([&] { return !blank->m_amRunningSPICE && !SpiceIsInUse(); }));
    EXPECT_TRUE(fs::exists(dir / "blank.cir"));

    // Only a netlist starts new: a missing log, or a netlist in a missing folder, is refused.
    EXPECT_EQ(OpenCommandLineFile((dir / "none.log").string(), &error), nullptr);
    EXPECT_EQ(error, "The file \"" + (dir / "none.log").string() + "\" does not exist.");
    EXPECT_EQ(OpenCommandLineFile((dir / "nofolder" / "x.cir").string(), &error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

// The question about a message that is not a model name shows that message as it stands.
TEST_F(Windows, AnUnresolvedParameterIsAskedAboutInItsOwnWords) {
    const fs::path netlist = dir / "param.cir";
    Write(netlist, "* param\n.param a=b+1\nR1 in 0 {a}\nV1 in 0 1\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    ASSERT_TRUE(Until([&] {
        return doc->m_theWarnMissingModel && doc->m_theWarnMissingModel->isRunning();
    }));
    EXPECT_EQ(doc->m_theWarnMissingModel->m_text->text().toStdString(),
              "WARNING: Can't resolve .param a=b+1");
    doc->m_theWarnMissingModel->OnCancel();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }));
}

// The windowed program's start-up fills the schematic font's width table with the font its
// windows draw: the measure is installed before start-up runs (the built-in widths are only
// the batch program's).
TEST_F(Windows, StartUpMeasuresTheFontWidthsInTheWindowsFont) {
    // (An earlier run in this process may have left the working folder in a folder since
    // removed.)
    fs::current_path(dir);
    static char name[] = "corvena-windows";
    static char* argv[] = {name, nullptr};
    int status = -1;
    EXPECT_FALSE(WindowedStartUp(1, argv, &status));
    fs::current_path(dir);
    std::vector<float> measured(FontCharSize, FontCharSize + 256);
    QFont font(QString::fromLatin1(SchematicFontName));
    font.setPointSizeF(FontSize * 1.5);
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(2835);  // 72 dots per inch: a dot is a point
    device.setDotsPerMeterY(2835);
    QFontMetricsF metrics(font, &device);
    for (int c = ' '; c <= '~'; c++) {
        const char one = char(c);
        EXPECT_FLOAT_EQ(measured[size_t(c)], float(metrics.horizontalAdvance(QString::fromLatin1(&one, 1))))
            << "'" << one << "'";
    }
    for (int c = 128; c < 256; c++) EXPECT_EQ(measured[size_t(c)], 0.0f) << c;
    // Not the built-in table.
    RunFontLizard();
    int differ = 0;
    for (int c = ' '; c <= '~'; c++) differ += FontCharSize[c] != measured[size_t(c)];
    EXPECT_GT(differ, 0);
    std::copy(measured.begin(), measured.end(), FontCharSize);
}

}  // namespace

// As corvena-windows x.raw opens it: the waveform window with the first trace, its panes
// autoranged; a file that is no data file says why and opens nothing.
TEST_F(Windows, ARawFileOpensTheWaveformViewer) {
    const fs::path raw = dir / "flat5.raw";
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "flat5.raw", raw);
    std::string error;
    auto* doc = dynamic_cast<RAWdocument*>(OpenCommandLineFile(raw.string(), &error));
    ASSERT_TRUE(doc) << error;
    ASSERT_TRUE(doc->window());
    EXPECT_TRUE(doc->window()->isVisible());
    ASSERT_TRUE(doc->m_doc.m_rawSimData);
    const sPane* pane = doc->m_doc.m_view.Pane(0);
    ASSERT_TRUE(pane);
    // Nothing is plotted yet: the Add Trace dialog asks what to plot, and its OK plots it.
    ASSERT_TRUE(Until([&] { return doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning(); }, 5000));
    EXPECT_EQ(pane->m_Ntraces, 0);
    AddTrace* add = doc->m_dialogs->m_theAddTrace;
    add->m_expressions->setText(doc->m_doc.FirstTraceName());
    QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(add->isRunning());
    ASSERT_EQ(pane->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(pane->m_traces[0]), doc->m_doc.FirstTraceName());
    EXPECT_STREQ(pane->m_XUnitAbbrev, "s");
    EXPECT_LT(pane->m_Ylow[0], pane->m_Yhigh[0]);
    // The tool buttons; Zoom to Fit brings back the limits of the data.
    EXPECT_EQ(doc->m_ZoomToFitButton->toolTip().toStdString(), "Zoom to Fit");
    EXPECT_EQ(doc->m_ZoomVerticalToFitButton->toolTip().toStdString(), "Autorange");
    EXPECT_EQ(doc->m_AddTracesButton->toolTip().toStdString(), "Add Trace(s)");
    // The Add Trace button opens the dialog again; Cancel adds nothing.
    QTest::mouseClick(doc->m_AddTracesButton, Qt::LeftButton);
    EXPECT_TRUE(add->isRunning());
    QTest::mouseClick(add->m_cancelButton, Qt::LeftButton);
    EXPECT_EQ(pane->m_Ntraces, 1);
    EXPECT_EQ(doc->m_toolsButton->toolTip().toStdString(), "Control Panel");
    const double xhigh = pane->m_Xhigh;
    doc->m_doc.m_view.Pane(0)->m_Xhigh = xhigh / 2;
    QTest::mouseClick(doc->m_ZoomToFitButton, Qt::LeftButton);
    EXPECT_EQ(pane->m_Xhigh, xhigh);
    // Named again, it is the same window; closed, it is gone.
    EXPECT_EQ(OpenCommandLineFile(raw.string(), &error), doc);
    doc->close();
    QApplication::processEvents();
    EXPECT_EQ(FindOpenDoc(raw.string(), false), nullptr);

    Write(dir / "text.raw", "not a data file\n");
    EXPECT_EQ(OpenCommandLineFile((dir / "text.raw").string(), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// The Add Trace dialog a new window opens stays open while the data is read anew (a run's end
// rereads its file): it lists and checks what the file holds now, not the set that was freed.
TEST_F(Windows, TheAddTraceDialogFollowsDataReadAnew) {
    const fs::path raw = dir / "run.raw";
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "flat5.raw", raw);
    std::string error;
    auto* doc = dynamic_cast<RAWdocument*>(OpenCommandLineFile(raw.string(), &error));
    ASSERT_TRUE(doc) << error;
    ASSERT_TRUE(Until([&] { return doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning(); }, 5000));
    AddTrace* add = doc->m_dialogs->m_theAddTrace;
    auto listed = [&](const std::string& name) {
        const std::vector<std::string> names = add->m_collection->Content();
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(listed("V(drv)"));
    // The file now holds a run without V(drv).
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "eye.raw", raw,
                  fs::copy_options::overwrite_existing);
    doc->ReloadFile();
    ASSERT_TRUE(add->isRunning());
    EXPECT_FALSE(listed("V(drv)"));
    EXPECT_TRUE(listed("V(out)"));
    add->m_expressions->setText("V(drv)");
    QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(add->isRunning());
    EXPECT_FALSE(add->m_errorText->text().isEmpty());
    add->m_expressions->setText("V(out)");
    QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(add->isRunning());
    const sPane* pane = doc->m_doc.m_view.Pane(0);
    ASSERT_EQ(pane->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(pane->m_traces[0]), "V(out)");
    doc->close();
}
