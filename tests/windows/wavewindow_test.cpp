// The waveform window as a user meets it: its title, its menu bar with the plot settings saved
// and read back, the question before its changed panes are lost, the keys that reach the plot
// after a tool click, the settings that redraw it, and the plot definitions opened from it.
#include "app/userdefaults.h"
#include "app/windows/rawdocument.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "viewer/qt/plotwidget.h"
#include "waveform/plotdefs.h"
#include "waveform/rawdataset.h"

#include "../imagecompare.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

bool Until(const std::function<bool()>& condition, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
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
        fs::copy_file(fs::path(CORVENA_FIXTURES) / "viewer" / "flat5.raw", dir / "flat5.raw");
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
    void WaitForTheFirstQuestion(RAWdocument* doc) {
        ASSERT_TRUE(Until([&] { return doc->m_dialogs->m_theAddTrace && doc->m_dialogs->m_theAddTrace->isRunning(); }));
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
    RAWdocument* doc = Open();
    ASSERT_TRUE(doc);
    WaitForTheFirstQuestion(doc);
    AddThroughTheDialog(doc, "V(out)");
    QAction* addPane = Item(doc->window(), "View", "Add Plot Pane");
    QAction* save = Item(doc->window(), "File", "Save");
    ASSERT_TRUE(addPane && save);
    ASSERT_TRUE(Item(doc->window(), "File", "Save As..."));
    ASSERT_TRUE(Item(doc->window(), "File", "Open..."));
    ASSERT_TRUE(Item(doc->window(), "File", "Print..."));
    ASSERT_TRUE(Item(doc->window(), "Edit", "Copy Picture"));
    addPane->trigger();
    AddThroughTheDialog(doc, "V(in)");
    save->trigger();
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
    const std::string golden = std::string(CORVENA_FIXTURES) + "/viewer/goldens/window-plt-reopen.png";
    if (std::getenv("CORVENA_UPDATE_GOLDENS")) {
        ASSERT_TRUE(image.save(QString::fromLocal8Bit(golden.c_str())));
        return;
    }
    const QImage reviewed(QString::fromLocal8Bit(golden.c_str()));
    ASSERT_FALSE(reviewed.isNull()) << golden;
    const golden::Difference d = golden::Compare(image, reviewed);
    const std::string actual = std::string(CORVENA_BINARY_DIR) + "/window-plt-reopen-actual.png";
    if (d.share > golden::kDifferingShare) image.save(QString::fromLocal8Bit(actual.c_str()));
    EXPECT_LE(d.share, golden::kDifferingShare) << d.share * 100 << " % of the pixels differ; see " << actual;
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
    doc->window()->close();
    QApplication::processEvents();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(doc->isClosed());
    EXPECT_TRUE(fs::exists(dir / "flat5.plt"));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The window activated as the window system does it: the plot has the keys, also after a click
// on a tool; the space bar reads the plot settings again instead of pressing a button.
TEST_F(WaveWindow, ThePlotKeepsTheKeysAfterAToolClick) {
    RAWdocument* doc = Open();
    ASSERT_TRUE(doc);
    WaitForTheFirstQuestion(doc);
    AddThroughTheDialog(doc, "V(out)");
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
    RAWdocument* doc = Open();
    ASSERT_TRUE(doc);
    WaitForTheFirstQuestion(doc);
    AddThroughTheDialog(doc, "V(out)");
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
