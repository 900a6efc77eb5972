// The windows as a new user meets them: the program started from a folder of the user's with
// names relative to it, a netlist window that takes the typed keys in its text from the moment
// it opens and after a run, its Ctrl-L without a log, and netlist windows over each other that
// show on the screen what they draw. The UnderWindowManager suites type through the X server
// under openbox (scripts/wmcheck.sh; elsewhere they skip) and check where the next typed key
// went; the others drive the same windows under the offscreen platform.
#include "schwindows_env.h"

#include "app/windows/cirdocument.h"
#include "app/windows/rawdocument.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <map>
#include <string>

namespace {

const char kDivider[] = "* divider\nV1 in 0 10\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n";

// A netlist window opened from its file, as the command line or File > Open opens it.
class NetlistWindows : public Schematics {
protected:
    CIRdocument* OpenNetlist(const std::string& name, const std::string& text) {
        Write(dir / name, text);
        std::string error;
        auto* doc = dynamic_cast<CIRdocument*>(OpenCommandLineFile((dir / name).string(), &error));
        EXPECT_TRUE(doc) << error;
        return doc;
    }
    std::string Text(CIRdocument* doc) { return doc->m_textView->toPlainText().toStdString(); }
    // The waveform windows a run opened, closed as the user closes them.
    static void CloseWaveforms() {
        const std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open)
            if (dynamic_cast<RAWdocument*>(d)) d->close();
        QApplication::processEvents();
    }
};

// The window's keys are its text's from the start, and still after a run started by the Run
// button (which the run turns off while it goes on).
TEST_F(NetlistWindows, TheTextHasTheKeysWhenTheWindowOpensAndAfterARun) {
    CIRdocument* doc = OpenNetlist("divider.cir", kDivider);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QTest::qWaitForWindowActive(doc->window()));
    EXPECT_EQ(QApplication::focusWidget(), doc->m_textView);
    QTest::mouseClick(doc->m_runButton, Qt::LeftButton);
    ASSERT_TRUE(doc->m_amRunningSPICE);
    WaitForRunEnd();
    CloseWaveforms();
    EXPECT_EQ(doc->m_window->focusWidget(), doc->m_textView);
}

// The dismissible message goes with a key pressed on it, a modifier too, but neither with the
// modifier of the shortcut that opened it let go nor with that shortcut's key repeating.
TEST_F(NetlistWindows, TheDismissibleMessageOutlastsTheKeysThatOpenedIt) {
    QWidget owner;
    owner.show();
    DismissibleAlert alert(&owner);
    const char text[] = "Could not find file";
    alert.m_msg = text;
    struct Case {
        QEvent::Type type;
        Qt::Key key;
        bool autoRepeat;
        bool dismissed;
    };
    const Case cases[] = {
        {QEvent::KeyRelease, Qt::Key_Control, false, false},
        {QEvent::KeyRelease, Qt::Key_Shift, false, false},
        {QEvent::KeyPress, Qt::Key_L, true, false},
        {QEvent::KeyRelease, Qt::Key_L, false, false},
        {QEvent::KeyPress, Qt::Key_Control, false, true},
        {QEvent::KeyPress, Qt::Key_Shift, false, true},
        {QEvent::KeyPress, Qt::Key_X, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() +
                     (c.type == QEvent::KeyPress ? " pressed" : " released"));
        alert.UpdateGUIfromData();
        alert.runSheet([](int) {});
        ASSERT_TRUE(alert.isRunning());
        QKeyEvent key(c.type, c.key, Qt::NoModifier, QString(), c.autoRepeat);
        QApplication::sendEvent(alert.m_button, &key);
        EXPECT_EQ(!alert.isRunning(), c.dismissed);
        alert.endSheet(0);
    }
}

// Under openbox: the X server hands the typed keys to the window the window manager made active.
class UnderWindowManagerNetlists : public NetlistWindows {
protected:
    void SetUp() override {
        NetlistWindows::SetUp();
        if (qEnvironmentVariableIsEmpty("CORVENA_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs a window manager (scripts/wmcheck.sh)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    static std::string Xdo(const QStringList& args) { return windowtest::Xdo(args); }
    // The shown windows of the process by their names, as the window manager shows them.
    static std::map<std::string, QString> WindowsOf(qint64 pid) {
        QProcess p;
        p.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
        p.waitForFinished(10000);
        std::map<std::string, QString> windows;
        for (const QString& id : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            windows[Xdo({"getwindowname", id})] = id;
        return windows;
    }
    static bool IsActive(QWidget* w) { return windowtest::IsActive(w); }
    // The window manager activates the window, as a click on its title bar does.
    static bool Activate(QWidget* w) {
        Xdo({"windowactivate", "--sync", windowtest::XId(w)});
        return Until([&] { return IsActive(w); }, 10000);
    }
    static bool FocusedOn(QWidget* w) {
        return Until([&] { return QApplication::focusWidget() == w && IsActive(w); }, 10000);
    }
    static void Keys(const QString& keys) { Xdo({"key", "--clearmodifiers", keys}); }
    static void Type(const QString& text) { Xdo({"type", "--delay", "30", text}); }
    static void ClickOn(QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        Until([&] { return QCursor::pos() == at; }, 5000);
        Xdo({"click", "1"});
    }
    CIRdocument* ShowNetlist(const std::string& name, const std::string& text) {
        CIRdocument* doc = OpenNetlist(name, text);
        if (!doc) return nullptr;
        EXPECT_TRUE(windowtest::Place(doc->window(), QRect(200, 60, 700, 500)));
        return doc;
    }
};

// "corvena sheet.asc fresh.cir" typed in a folder of the user's, ten times: the sheet there
// opens, and the new netlist, typed and saved with Ctrl-S, is written there too.
TEST_F(UnderWindowManagerNetlists, FilesNamedOnTheCommandLineAreTheStartFoldersOwn) {
    const fs::path documents = fs::path(getenv("HOME")) / "Documents" / "Corvena";
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path work = dir / ("work" + std::to_string(round));
        fs::create_directories(work);
        Write(work / "sheet.asc", RCSheet(""));
        const std::string fresh = "fresh" + std::to_string(round) + ".cir";
        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(work.string()));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(testpaths::Exe(), {"sheet.asc", QString::fromStdString(fresh)});
        ASSERT_TRUE(program.waitForStarted(10000));
        struct Ends {  // the program this round started, and only it
            QProcess& p;
            ~Ends() {
                p.kill();
                p.waitForFinished(10000);
            }
        } ends{program};
        const qint64 pid = program.processId();
        const std::string sheet = "sheet.asc \u2014 Corvena", netlist = fresh + " \u2014 Corvena";
        std::map<std::string, QString> shown;
        ASSERT_TRUE(Until([&] {
            shown = WindowsOf(pid);
            return shown.count(sheet) && shown.count(netlist);
        }, 30000)) << "the sheet's window: " << shown.count(sheet)
                   << ", the netlist's: " << shown.count(netlist);
        EXPECT_FALSE(shown.count("Corvena")) << "an alert is up";
        const QString id = shown[netlist];
        Xdo({"windowactivate", "--sync", id});
        ASSERT_TRUE(Until([&] { return windowtest::ActiveWindow() == id.toStdString(); }, 10000));
        Type("* fresh");
        Keys("ctrl+s");
        ASSERT_TRUE(Until([&] { return Read(work / fresh) == "* fresh"; }, 10000))
            << "written: \"" << Read(work / fresh) << "\"";
        EXPECT_FALSE(fs::exists(documents / fresh));
    }
}

// A netlist opened from its file, ten times: the typed text goes into it, Space types a space
// and runs nothing, and after a run started by a click on Run the next typed key goes into the
// text too, not to the Control Panel button.
TEST_F(UnderWindowManagerNetlists, ANetlistJustOpenedTypesIntoItsTextAlsoAfterARun) {
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "divider" + std::to_string(round);
        CIRdocument* doc = ShowNetlist(name + ".cir", kDivider);
        ASSERT_TRUE(doc && Activate(doc->window()));
        ASSERT_TRUE(FocusedOn(doc->m_textView));
        Type("xyz ");
        ASSERT_TRUE(Until([&] { return Text(doc) == "xyz " + std::string(kDivider); }, 10000))
            << Text(doc);
        EXPECT_FALSE(doc->m_amRunningSPICE);
        ClickOn(doc->m_runButton);
        // The run writes its log (an operating point is over at once).
        ASSERT_TRUE(Until([&] { return fs::exists(dir / (name + ".log")); }, 10000));
        WaitForRunEnd();
        // The run's waveform window closed, the keys are the netlist window's again, for the
        // window manager and the program alike: the next key goes into the text, and the
        // window's shortcuts work (Ctrl-S saves what it shows).
        CloseWaveforms();
        ASSERT_TRUE(FocusedOn(doc->m_textView));
        Type("q");
        EXPECT_TRUE(Until([&] { return Text(doc) == "xyz q" + std::string(kDivider); }, 10000))
            << Text(doc);
        Keys("ctrl+s");
        EXPECT_TRUE(Until([&] { return Read(dir / (name + ".cir")) == Text(doc); }, 10000))
            << "saved: \"" << Read(dir / (name + ".cir")) << "\"";
        EXPECT_EQ(doc->m_window->focusWidget(), doc->m_textView);
        doc->close();
    }
}

// Ctrl-L in a netlist without a log, ten times, from the text and from the search field: the
// message stays up when Ctrl is let go, the next key (Return) takes it away, and the key after
// that goes where the keys were.
TEST_F(UnderWindowManagerNetlists, ControlLWithoutALogSaysSoUntilAKeyIsPressed) {
    SetAlertHook(nullptr);
    CIRdocument* doc = ShowNetlist("nolog.cir", kDivider);
    ASSERT_TRUE(doc && Activate(doc->window()));
    for (int round = 0; round < 10; round++) {
        const bool search = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (search ? ", search field" : ", text"));
        QWidget* keys = search ? static_cast<QWidget*>(doc->m_searchField) : doc->m_textView;
        if (search) Keys("ctrl+f");
        ASSERT_TRUE(FocusedOn(keys));
        const std::string before = Text(doc);
        Xdo({"keydown", "ctrl"});
        Xdo({"key", "l"});
        DismissibleAlert* alert = nullptr;
        const bool shown = Until([&] {
            alert = doc->m_theDismissibleAlert;
            return alert && alert->isRunning() && QApplication::focusWidget() == alert->m_button;
        }, 10000);
        QTest::qWait(200);
        Xdo({"keyup", "ctrl"});
        ASSERT_TRUE(shown);
        EXPECT_EQ(alert->m_text->text().toStdString(),
                  "Could not find file\n\n\"" + (dir / "nolog.log").string() + "\"");
        QTest::qWait(500);
        ASSERT_TRUE(alert->isRunning()) << "letting go of Ctrl took the message away";
        Keys("Return");
        ASSERT_TRUE(Until([&] { return !alert->isRunning(); }, 10000));
        ASSERT_TRUE(FocusedOn(keys));
        Type("k");
        if (search) {
            // Ctrl-F selected the field's text: the key typed replaced it.
            EXPECT_TRUE(Until([&] { return doc->m_searchField->text() == "k"; }, 10000))
                << doc->m_searchField->text().toStdString();
            EXPECT_EQ(Text(doc), before);
        } else {
            EXPECT_TRUE(Until([&] { return Text(doc) == "k" + before; }, 10000)) << Text(doc);
        }
        // Back to the start of the text for the next round.
        QTextCursor start = doc->m_textView->textCursor();
        start.setPosition(0);
        doc->m_textView->setTextCursor(start);
        doc->m_textView->setFocus();
    }
}

}  // namespace

namespace {

// Netlist windows opened one after the other, where the window manager places them over each
// other, ten times: every part of each window that no later window covers shows on the screen
// what the window draws (its menu titles, toolbar icons and text), without being activated;
// and so again once the later windows have closed and uncovered the earlier ones.
TEST_F(UnderWindowManagerNetlists, NetlistWindowsPartlyCoveredShowWhatTheyDraw) {
    // The uncovered parts of the first count windows, as the screen shows them, against what
    // each window draws: the windows that differ ("" when none does).
    auto differing = [](const std::vector<CIRdocument*>& docs, size_t count) {
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
        std::string windows;
        for (size_t i = 0; i < count; i++) {
            QWidget* w = docs[i]->window();
            const QImage drawn = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect at(w->mapToGlobal(QPoint(0, 0)), w->size());
            QRegion visible(at);
            for (size_t j = i + 1; j < count; j++) visible -= docs[j]->window()->frameGeometry();
            int compared = 0, differ = 0;
            for (const QRect& r : visible)
                for (int y = r.top(); y <= r.bottom(); y += 3)
                    for (int x = r.left(); x <= r.right(); x += 3) {
                        if (!shown.rect().contains(x, y)) continue;
                        compared++;
                        differ += shown.pixel(x, y) != drawn.pixel(x - at.x(), y - at.y());
                    }
            // A blinking caret may differ.
            if (differ > compared / 50)
                windows += " window " + std::to_string(i) + " (" + std::to_string(differ) + " of " +
                           std::to_string(compared) + " points)";
        }
        return windows;
    };
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<CIRdocument*> docs;
        for (int i = 0; i < 8; i++) {
            std::string text = "* net " + std::to_string(i) + "\n";
            for (int k = 1; k < 40; k++)
                text += "R" + std::to_string(k) + " n" + std::to_string(k) + " n" +
                        std::to_string(k + 1) + " " + std::to_string(k) + "k\n";
            docs.push_back(OpenNetlist("w" + std::to_string(round) + "_" + std::to_string(i) + ".cir", text));
            ASSERT_TRUE(docs.back());
        }
        for (CIRdocument* d : docs) ASSERT_TRUE(QTest::qWaitForWindowExposed(d->window()));
        std::string differ;
        EXPECT_TRUE(Until([&] { return (differ = differing(docs, docs.size())).empty(); }, 10000))
            << "shown otherwise than drawn:" << differ;
        for (size_t i = docs.size() / 2; i < docs.size(); i++) docs[i]->close();
        EXPECT_TRUE(Until([&] { return (differ = differing(docs, docs.size() / 2)).empty(); }, 10000))
            << "uncovered, shown otherwise than drawn:" << differ;
        for (size_t i = 0; i < docs.size() / 2; i++) docs[i]->close();
        QApplication::processEvents();
    }
}

}  // namespace

namespace {

// Eight netlist windows opened in a row, then eight log windows, all left open: each sits
// where the window manager shows no other of them.
TEST_F(UnderWindowManagerNetlists, NetlistAndLogWindowsCascadeOntoPlacesOfTheirOwn) {
    std::vector<QWidget*> windows;
    for (int i = 0; i < 8; i++) {
        CIRdocument* doc = OpenNetlist("c" + std::to_string(i) + ".cir", kDivider);
        ASSERT_TRUE(doc);
        windows.push_back(doc->window());
    }
    for (int i = 0; i < 8; i++) {
        const fs::path log = dir / ("l" + std::to_string(i) + ".log");
        Write(log, "Circuit: * log " + std::to_string(i) + "\n");
        Document* doc = OpenDocument(log.string(), "LOGdocument", false);
        ASSERT_TRUE(doc);
        windows.push_back(doc->window());
    }
    std::map<std::string, size_t> at;  // the place the window manager shows, and whose it is
    for (size_t i = 0; i < windows.size(); i++) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(windows[i]));
        const std::string geometry = Xdo({"getwindowgeometry", windowtest::XId(windows[i])});
        const std::string place = geometry.substr(geometry.find("Position:"));
        const std::string position = place.substr(0, place.find('\n'));
        EXPECT_TRUE(at.emplace(position, i).second)
            << "window " << i << " and window " << at[position] << " at " << position;
    }
}

}  // namespace
