// The waveform window as a user meets it: its title, its menu bar with the plot settings saved
// and read back, the question before its changed panes are lost, the keys that reach the plot
// after a tool click, the settings that redraw it, and the plot definitions opened from it.
#include "app/windows/rawdocument.h"
#include "app/windows/sheets.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "settings/userdefaults.h"
#include "viewer/qt/plotwidget.h"
#include "waveform/plotdefs.h"
#include "waveform/rawdataset.h"

#include "../imagecompare.h"
#include "testpaths.h"
#include "until.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

bool Until(const std::function<bool()>& condition, int ms = 20000) {
    return windowtest::ServeUntil(condition, ms);
}

// The pictures are drawn in one font, whatever the machine's default.
struct FontScope {
    const char* name = RawFontName;
    int size = WaveFontSize;
    FontScope() {
        RawFontName = "DejaVu Sans";
        WaveFontSize = 12;
    }
    ~FontScope() {
        RawFontName = name;
        WaveFontSize = size;
    }
};

class WaveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvena-waveXXXXXX";
        dir = mkdtemp(pattern);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        SetSaveQuestionHook([this](const std::string& name) {
            questions.push_back(name);
            return answer;
        });
        fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "flat5.raw", dir / "flat5.raw");
    }
    void TearDown() override {
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        SetSaveQuestionHook(nullptr);
        SetAlertHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    RAWdocument* Open() {
        std::string error;
        auto* doc = dynamic_cast<RAWdocument*>(OpenDocument((dir / "flat5.raw").string(), "RAWdocument", false, &error));
        EXPECT_TRUE(doc) << error;
        return doc;
    }
    // The traces typed into the add-trace dialog that a new window opens by itself.
    void AddThroughTheDialog(RAWdocument* doc, const char* traces) {
        if (!(doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning())) doc->m_dialogs->AddTraces();
        AddTrace* add = doc->m_dialogs->m_theAddTrace;
        ASSERT_TRUE(add && add->isRunning());
        add->m_expressions->setText(traces);
        QTest::mouseClick(add->m_OKbutton, Qt::LeftButton);
    }
    // The data file of the fixture folder opened in its window, shown, with the traces typed
    // into the add-trace dialog it opens by itself.
    RAWdocument* OpenPlotting(const char* file, const char* traces) {
        fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / file, dir / file,
                      fs::copy_options::skip_existing);
        std::string error;
        auto* doc = dynamic_cast<RAWdocument*>(OpenDocument((dir / file).string(), "RAWdocument", false, &error));
        EXPECT_TRUE(doc) << error;
        if (!doc) return nullptr;
        WaitForTheFirstQuestion(doc);
        AddThroughTheDialog(doc, traces);
        doc->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
        return doc;
    }
    void WaitForTheFirstQuestion(RAWdocument* doc) {
        ASSERT_TRUE(Until([&] { return doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning(); }));
    }
    // The window opened with V(out) typed into the question it asks first; null on failure.
    RAWdocument* OpenPlottingVout() {
        RAWdocument* doc = Open();
        if (!doc) return nullptr;
        WaitForTheFirstQuestion(doc);
        AddThroughTheDialog(doc, "V(out)");
        return ::testing::Test::HasFatalFailure() ? nullptr : doc;
    }
    static QAction* Item(QWidget* window, const QString& menu, const QString& item) {
        auto* bar = window->findChild<QMenuBar*>();
        if (!bar) return nullptr;
        for (QAction* m : bar->actions())
            if (m->text().remove('&') == menu && m->menu())
                for (QAction* a : m->menu()->actions())
                    if (a->text() == item) return a;
        return nullptr;
    }
    static std::string Text(const sPane* p, int i) { return TraceText(p->m_traces[i]); }
    // What a file panel showed when it was answered.
    struct Panel {
        bool seen = false;
        QString title, proposed;
    };
    // Answers the next file panel as a user does: the path typed, the panel accepted. The
    // panel's title and the file it proposed are kept. Gives up after 10 s.
    static std::unique_ptr<QTimer> AnswerNextPanel(const fs::path& path, std::shared_ptr<Panel> panel) {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(10);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QTimer* t = timer.get();
        QObject::connect(t, &QTimer::timeout, [t, path, panel, end] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (std::chrono::steady_clock::now() > end) t->stop();
                return;
            }
            t->stop();
            panel->seen = true;
            panel->title = dialog->windowTitle();
            panel->proposed = dialog->selectedFiles().value(0);
            // Written into the name field, as a user types it: the panel gives that field the
            // focus as it opens, and from then on a selection made from outside leaves the
            // field as it was.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            const QString wanted = QString::fromLocal8Bit(path.c_str());
            if (name) name->setText(wanted);
            if (dialog->selectedFiles().value(0) != wanted) {
                ADD_FAILURE() << "the file panel did not take " << path;
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            static_cast<QDialog*>(dialog)->accept();
        });
        timer->start();
        return timer;
    }
    // A menu bar item chosen with the mouse: a click on the menu's title, then on the item in
    // the menu that opens.
    static void Choose(QWidget* window, const QString& menu, const QString& item) {
        auto* bar = window->findChild<QMenuBar*>();
        ASSERT_TRUE(bar);
        QAction* title = nullptr;
        for (QAction* m : bar->actions())
            if (m->text().remove('&') == menu && m->menu()) title = m;
        ASSERT_TRUE(title) << menu.toStdString();
        QMenu* opened = title->menu();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        ASSERT_TRUE(Until([&] { return opened->isVisible(); }, 5000)) << menu.toStdString();
        QAction* chosen = nullptr;
        for (QAction* a : opened->actions())
            if (a->text() == item) chosen = a;
        ASSERT_TRUE(chosen) << item.toStdString();
        QTest::mouseClick(opened, Qt::LeftButton, {}, opened->actionGeometry(chosen).center());
        QApplication::processEvents();
    }
    // A key as the window system delivers it to the window, made the active one first as the
    // window system does when a dialog or panel over it has closed.
    static void Keys(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods) {
        QApplication::processEvents();
        window->activateWindow();
        ASSERT_TRUE(Until([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000));
        QTest::keyClick(window->windowHandle(), key, mods);
        QApplication::processEvents();
    }

    fs::path dir;
    std::vector<std::string> alerts, questions;
    SaveAnswer answer = SaveAnswer::kCancel;
};

// Two panes made from the menus, saved with File > Save beside the data file, and the window
// opened again: the same panes, drawn at once on the first drawing (the reviewed picture),
// without a key or a zoom.
TEST_F(WaveWindow, PlotSettingsSavedFromTheMenuComeBackDrawn) {
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
    FontScope font;
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    QAction* addPane = Item(doc->window(), "View", "Add Plot Pane");
    QAction* save = Item(doc->window(), "File", "Save");
    ASSERT_TRUE(addPane && save);
    ASSERT_TRUE(Item(doc->window(), "File", "Save As..."));
    ASSERT_TRUE(Item(doc->window(), "File", "Open..."));
    ASSERT_TRUE(Item(doc->window(), "File", "Print..."));
    ASSERT_TRUE(Item(doc->window(), "Edit", "Copy Picture"));
    doc->window()->show();
    Choose(doc->window(), "View", "Add Plot Pane");
    AddThroughTheDialog(doc, "V(in)");
    Keys(doc->window(), Qt::Key_S, Qt::ControlModifier);  // File > Save
    const fs::path plt = dir / "flat5.plt";
    ASSERT_TRUE(fs::exists(plt));
    EXPECT_FALSE(doc->isDocumentEdited());
    doc->close();
    QApplication::processEvents();

    doc = Open();
    ASSERT_TRUE(doc);
    RawView& view = doc->m_doc.m_view;
    ASSERT_EQ(view.m_Npanes, 2);
    ASSERT_EQ(view.Pane(0)->m_Ntraces, 1);
    ASSERT_EQ(view.Pane(1)->m_Ntraces, 1);
    EXPECT_EQ(Text(view.Pane(0), 0), "V(out)");
    EXPECT_EQ(Text(view.Pane(1), 0), "V(in)");
    // Nothing is asked: the window has what it plots.
    QApplication::processEvents();
    EXPECT_FALSE(doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning());
    const QImage image = RenderPlotImage(view, 640, 400);
    const std::string golden = std::string(testpaths::Fixtures()) + "/viewer/goldens/window-plt-reopen.png";
    if (std::getenv("CORVENA_UPDATE_GOLDENS")) {
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(golden.c_str())));
        return;
    }
    const QImage reviewed(QString::fromLocal8Bit(golden.c_str()));
    ASSERT_FALSE(reviewed.isNull()) << golden;
    const golden::Difference d = golden::Compare(image, reviewed);
    const std::string actual = std::string(testpaths::BinaryDir()) + "/window-plt-reopen-actual.png";
    if (d.share > golden::kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
    EXPECT_LE(d.share, golden::kDifferingShare) << d.share * 100 << " % of the pixels differ; see " << actual;
    // The window's own first drawing is that picture at the window's size: the panes are there
    // before any key or zoom.
    doc->window()->show();
    ASSERT_TRUE(Until([&] { return !doc->m_plot->completeBitmap().isNull(); }, 5000));
    const QImage shown = doc->m_plot->completeBitmap();
    const golden::Difference w = golden::Compare(shown, RenderPlotImage(view, doc->m_plot->width(), doc->m_plot->height()));
    EXPECT_LE(w.share, golden::kDifferingShare) << w.share * 100 << " % of the window's pixels differ";
}

// The title is the data file's name; closing a window whose panes changed asks first, and a
// window saved or unchanged closes without a question.
TEST_F(WaveWindow, ClosingChangedPanesAsksAndTheTitleNamesTheFile) {
    RAWdocument* doc = Open();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->window()->windowTitle().startsWith("flat5.raw")) << doc->window()->windowTitle().toStdString();
    WaitForTheFirstQuestion(doc);
    AddThroughTheDialog(doc, "V(out)");
    EXPECT_TRUE(doc->isDocumentEdited());
    answer = SaveAnswer::kCancel;
    doc->window()->close();
    QApplication::processEvents();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "flat5.raw");
    ASSERT_FALSE(doc->isClosed());
    // An undo takes the change back: nothing is left to lose.
    QAction* undo = Item(doc->window(), "Edit", "Undo");
    QAction* redo = Item(doc->window(), "Edit", "Redo");
    ASSERT_TRUE(undo && redo);
    undo->trigger();
    EXPECT_EQ(doc->m_doc.m_view.Pane(0)->m_Ntraces, 0);
    EXPECT_FALSE(doc->isDocumentEdited());
    redo->trigger();
    EXPECT_TRUE(doc->isDocumentEdited());
    answer = SaveAnswer::kSave;
    // The closed document deletes itself once the events are processed.
    const QPointer<RAWdocument> alive(doc);
    doc->window()->close();
    QApplication::processEvents();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(Until([&] { return alive.isNull(); }, 5000));
    EXPECT_TRUE(fs::exists(dir / "flat5.plt"));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The window activated as the window system does it: the plot has the keys, also after a click
// on a tool; the space bar reads the plot settings again instead of pressing a button.
TEST_F(WaveWindow, ThePlotKeepsTheKeysAfterAToolClick) {
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    QWidget* w = doc->window();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    ASSERT_TRUE(Until([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), doc->m_plot);
    RawView& view = doc->m_doc.m_view;
    view.HistorySnapShot();
    view.Pane(0)->m_Xhigh = 2e-3;  // a zoom the tool takes back
    QTest::mouseClick(doc->m_ZoomToFitButton, Qt::LeftButton);
    EXPECT_NE(view.Pane(0)->m_Xhigh, 2e-3);
    EXPECT_EQ(QApplication::focusWidget(), doc->m_plot);
    // "a" opens the add-trace dialog from the plot.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_TRUE(doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning());
}

// The settings panel and the palette redraw every open plot in full, not its kept picture.
TEST_F(WaveWindow, ChangedColoursRedrawTheOpenPlot) {
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    doc->window()->show();
    doc->m_plot->repaint();
    const QImage before = doc->m_plot->completeBitmap();
    ASSERT_FALSE(before.isNull());
    const uint32_t background = Color[0];
    Color[0] = 0x3060A0;  // red 0xA0, green 0x60, blue 0x30 in the word's byte order
    RedrawAllWaveforms();
    doc->m_plot->repaint();
    const QImage after = doc->m_plot->completeBitmap();
    Color[0] = background;
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(after.pixel(2, 2), before.pixel(2, 2));
}

// The File and Edit commands as the user gives them, from the menu bar or by their keys in the
// active window: Save As proposes the plot settings file beside the data and writes the chosen one; Open reads a
// chosen file's panes back; Print writes the plot as a PDF file; Copy Picture puts the plot's
// picture on the clipboard.
TEST_F(WaveWindow, SaveAsOpenPrintAndCopyFromTheMenus) {
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    QWidget* w = doc->window();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    RawView& view = doc->m_doc.m_view;

    auto saveAs = std::make_shared<Panel>();
    {
        auto answer = AnswerNextPanel(dir / "chosen.plt", saveAs);
        Choose(w, "File", "Save As...");
    }
    ASSERT_TRUE(saveAs->seen);
    EXPECT_EQ(saveAs->title.toStdString(), "Save Plot Settings(.plt) File");
    EXPECT_EQ(saveAs->proposed.toStdString(), (dir / "flat5.plt").string());
    ASSERT_TRUE(fs::exists(dir / "chosen.plt"));
    EXPECT_FALSE(fs::exists(dir / "flat5.plt"));
    EXPECT_FALSE(doc->isDocumentEdited());

    // A second pane, then the saved file opened: one pane with V(out) again.
    QAction* addPane = Item(w, "View", "Add Plot Pane");
    ASSERT_TRUE(addPane);
    addPane->trigger();
    AddThroughTheDialog(doc, "V(in)");
    ASSERT_EQ(view.m_Npanes, 2);
    auto open = std::make_shared<Panel>();
    {
        auto answer = AnswerNextPanel(dir / "chosen.plt", open);
        Keys(w, Qt::Key_O, Qt::ControlModifier);
    }
    ASSERT_TRUE(open->seen);
    // The program's Open panel: a plot settings file is one of the files it opens.
    EXPECT_EQ(open->title.toStdString(), "Open");
    ASSERT_EQ(view.m_Npanes, 1);
    ASSERT_EQ(view.Pane(0)->m_Ntraces, 1);
    EXPECT_EQ(Text(view.Pane(0), 0), "V(out)");
    EXPECT_FALSE(doc->isDocumentEdited());
    // Save now writes the file last opened.
    EXPECT_EQ(doc->m_doc.m_PlotSettingsFile, (dir / "chosen.plt").string());

    auto print = std::make_shared<Panel>();
    {
        auto answer = AnswerNextPanel(dir / "plot.pdf", print);
        Keys(w, Qt::Key_P, Qt::ControlModifier);
    }
    ASSERT_TRUE(print->seen);
    EXPECT_EQ(print->proposed.toStdString(), (dir / "flat5.pdf").string());
    std::ifstream pdf(dir / "plot.pdf", std::ios::binary);
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");

    doc->m_plot->repaint();
    const QImage drawn = doc->m_plot->completeBitmap();
    ASSERT_FALSE(drawn.isNull());
    QGuiApplication::clipboard()->clear();
    Keys(w, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), drawn.size());
    // The same picture, pixel for pixel (a PNG on the clipboard is lossless).
    EXPECT_EQ(golden::Compare(copied, drawn).largest, 0);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The settings panel opened from the window's View menu: a new trace thickness typed and OK
// clicked redraws the open plot in full (its kept picture changes), not only on the next zoom.
TEST_F(WaveWindow, TheSettingsPanelRedrawsTheOpenPlot) {
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    QWidget* w = doc->window();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    doc->m_plot->repaint();
    const QImage before = doc->m_plot->completeBitmap();
    ASSERT_FALSE(before.isNull());
    QAction* panelItem = Item(w, "View", "Control Panel");
    ASSERT_TRUE(panelItem);
    panelItem->trigger();
    QWidget* panel = nullptr;
    ASSERT_TRUE(Until([&] {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == "ControlPanel" && t->isVisible()) panel = t;
        return panel != nullptr;
    }, 5000));
    auto* thickness = panel->findChild<QLineEdit*>("m_waveLineThickness");
    auto* ok = panel->findChild<QPushButton*>("m_OKbutton");
    ASSERT_TRUE(thickness && ok);
    const double saved = PlotLineThickness;
    thickness->setText("6");
    QTest::mouseClick(ok, Qt::LeftButton);
    const bool redrawn = Until([&] { return doc->m_plot->completeBitmap() != before; }, 5000);
    PlotLineThickness = saved;
    EXPECT_TRUE(redrawn);
}

// The view's messages reach the user: F9 and Shift-F9 in the plot beyond the ends of its
// history say "Nothing to Undo" and "Nothing to Redo"; without a hook the message shows as a
// sheet on the window, which a key dismisses.
TEST_F(WaveWindow, TheViewsMessagesShowOnTheWindow) {
    RAWdocument* doc = OpenPlottingVout();
    ASSERT_TRUE(doc);
    QWidget* w = doc->window();
    w->show();
    Keys(w, Qt::Key_F9, Qt::NoModifier);
    EXPECT_EQ(doc->m_doc.m_view.Pane(0)->m_Ntraces, 0);
    EXPECT_TRUE(alerts.empty());
    Keys(w, Qt::Key_F9, Qt::NoModifier);
    Keys(w, Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(doc->m_doc.m_view.Pane(0)->m_Ntraces, 1);
    Keys(w, Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(alerts, (std::vector<std::string>{"Nothing to Undo", "Nothing to Redo"}));


    // The sheet itself, on the waveform window.
    SetAlertHook(nullptr);
    Keys(w, Qt::Key_F9, Qt::ShiftModifier);
    auto* sheet = static_cast<::DismissibleAlert*>(w->findChild<QDialog*>("DismissibleAlert"));
    const bool shown = sheet && Until([&] { return sheet->isVisible(); }, 5000);
    const QString text = sheet ? sheet->m_text->text() : QString();
    if (sheet && shown) {
        // A key typed into the sheet, the active window, dismisses it.
        sheet->activateWindow();
        if (QTest::qWaitForWindowActive(sheet)) QTest::keyClick(sheet->windowHandle(), Qt::Key_Space);
    }
    SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text.toStdString(), "Nothing to Redo");
    EXPECT_TRUE(Until([&] { return !sheet->isVisible(); }, 5000));
}

// "Edit Plot Defs File" makes the file when it is missing and opens it in a text window.
TEST_F(WaveWindow, ThePlotDefinitionsOpenInAnEditor) {
    RAWdocument* doc = Open();
    ASSERT_TRUE(doc);
    QAction* defs = Item(doc->window(), "Plot Settings", "Edit Plot Defs File");
    ASSERT_TRUE(defs);
    const std::string path = CParamServ::Path();
    defs->trigger();
    EXPECT_TRUE(fs::exists(path));
    Document* editor = FindOpenDoc(path, false);
    ASSERT_TRUE(editor);
    EXPECT_STREQ(editor->typeName(), "CIRdocument");
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace

namespace {

// The title's unsaved-changes mark says what Close would ask about, at once and without a
// menu opened: a trace added sets it, Ctrl+S clears it as it writes the plot settings, a zoom
// box dragged with the mouse sets it again, and the key of Close then asks; saved, the window
// closes without a question.
TEST_F(WaveWindow, TheTitleMarkFollowsChangesAndSaves) {
    RAWdocument* doc = OpenPlotting("flat5.raw", "V(out)");
    ASSERT_TRUE(doc);
    QWidget* w = doc->window();
    auto marked = [w] { return w->windowHandle()->title().endsWith("*"); };
    ASSERT_TRUE(Until(marked, 5000));

    const fs::path plt = dir / "flat5.plt";
    Keys(w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(plt));
    EXPECT_TRUE(Until([&] { return !marked(); }, 5000));

    const sPane* pane = doc->m_doc.m_view.Pane(0);
    const double low = pane->m_Xlow, high = pane->m_Xhigh;
    PlotWidget* plot = doc->m_plot;
    auto at = [&](double fx, double fy) {
        return plot->mapTo(w, QPoint(int(plot->width() * fx), int(plot->height() * fy)));
    };
    QWindow* window = w->windowHandle();
    QTest::mouseMove(window, at(0.3, 0.4));
    QTest::mousePress(window, Qt::LeftButton, {}, at(0.3, 0.4));
    QTest::mouseMove(window, at(0.6, 0.7));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(0.6, 0.7));
    pane = doc->m_doc.m_view.Pane(0);
    ASSERT_TRUE(pane->m_Xlow != low || pane->m_Xhigh != high);  // the box zoomed
    EXPECT_TRUE(Until(marked, 5000));

    // The key of File > Close (Ctrl+W or Ctrl+F4, as the platform binds it).
    QAction* close = Item(w, "File", "Close");
    ASSERT_TRUE(close && !close->shortcut().isEmpty());
    const QKeyCombination closeKey = close->shortcut()[0];
    answer = SaveAnswer::kCancel;
    Keys(w, closeKey.key(), closeKey.keyboardModifiers());
    EXPECT_EQ(questions.size(), 1u);
    ASSERT_FALSE(doc->isClosed());
    Keys(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Until([&] { return !marked(); }, 5000));
    const QPointer<RAWdocument> alive(doc);
    Keys(w, closeKey.key(), closeKey.keyboardModifiers());
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(Until([&] { return alive.isNull(); }, 5000));
}

}  // namespace

namespace {

// The plot settings saved with Ctrl+S write every number as the reader takes it: a limit that
// the autorange left at minus zero is written "0", never "-0".
TEST_F(WaveWindow, SavedPlotSettingsHoldNoMinusZero) {
    RAWdocument* doc = OpenPlotting("lowpass.raw", "V(out)");
    ASSERT_TRUE(doc);
    Keys(doc->window(), Qt::Key_S, Qt::ControlModifier);
    std::ifstream in(dir / "lowpass.plt");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::regex minusZero(R"(-0([^.0-9e]|$))");
    EXPECT_FALSE(std::regex_search(text.str(), minusZero)) << text.str();
}

}  // namespace
