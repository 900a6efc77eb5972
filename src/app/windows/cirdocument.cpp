/*
 * Shows a netlist as coloured text, runs the simulator on its file and follows the run to its end.
 * The path determines the raw and log file names, and by these names the waveform and log windows
 * are found later. RunSimulation saves, starts the run and polls its status with a timer; while it
 * runs, MarchInit, MarchUpdate and their neighbours pass its messages on, and OnSpiceDone settles
 * the end. m_amRunningSPICE is the window's own mark of a run, beside the global pause, cancel and
 * done flags. m_loadingText tells text set by the program from an edit of the user.
 */
#include "app/windows/cirdocument.h"

#include "app/startup.h"
#include "app/windows/rawdocument.h"
#include "app/windows/sheets.h"
#include "app/windows/simrun.h"
#include "app/windows/textwindow.h"
#include "dialogs/qt/stepeditwindow.h"
#include "dialogs/simcmd.h"
#include "documents/doctypes.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/runloop.h"
#include "schematic/symlib.h"
#include "settings/folders.h"
#include "settings/userdefaults.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

// Colours the netlist line by line: the title line (the first) as a comment, the rest by the
// netlist rules. Qt colours again every line an edit touches, which is the range the rules
// name for an edit.
class NetlistHighlighter : public QSyntaxHighlighter {
public:
    explicit NetlistHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

protected:
    // Keeps the low byte of each UTF-16 unit, so that one byte stands for one character and the
    // start and length of a colour run can be used as text positions unchanged. With a multi-byte
    // encoding, the colours after an accented letter would be shifted.
    void highlightBlock(const QString& text) override {
        std::string bytes(size_t(text.size()), '\0');
        const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
        for (qsizetype i = 0; i < text.size(); i++) bytes[size_t(i)] = char(u[i] & 0xFF);
        runs.clear();
        ColourNetlistLine(bytes.data(), bytes.size(), 0, currentBlock().blockNumber() == 0, true,
                          runs);
        for (const ColourRun& r : runs) {
            QTextCharFormat format;
            format.setForeground(NSColorRGB(NetColor[r.colour]));
            setFormat(int(r.start), int(r.length), format);
        }
    }

private:
    std::vector<ColourRun> runs;
};

namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Shift is left out on purpose of the test: with Shift alone a key is ordinary typing and has to
// reach the text.
bool ShortcutModifier(Qt::KeyboardModifiers m) {
    return m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// Forwards the key events of the text view to its document.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, std::function<bool(QKeyEvent*)> handler)
        : QObject(parent), m_handler(std::move(handler)) {}

protected:
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing the menu action that owns the shortcut. KeyDown must therefore trigger such actions
    // itself. For a key press, the handler's true means the text view does not see the key.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // Our own key mapping comes first for the shortcut keys it maps.
            auto* key = static_cast<QKeyEvent*>(event);
            if (ShortcutModifier(key->modifiers()) || key->key() == Qt::Key_F9) {
                event->accept();
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress) return m_handler(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent*)> m_handler;
};

// The keys the netlist window answers wherever its focus is (a toolbar button, the search
// field): a key that the focused widget leaves alone comes up to the window.
class WindowKeys : public QObject {
public:
    WindowKeys(QObject* parent, std::function<bool(QKeyEvent*)> handler)
        : QObject(parent), m_handler(std::move(handler)) {}

protected:
    // Sits on the window, so it sees a key after the focused widget has ignored it. What KeyDown
    // has consumed in the text view does not get here and is not carried out twice.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event))) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent*)> m_handler;
};

}  // namespace

CIRdocument::CIRdocument() = default;

// The window is dealt with first, because its actions, filters and timers hold this document's
// pointer. Then the document leaves the run, which must not report to it any more.
CIRdocument::~CIRdocument() {
    deleteWindowUnlessClosed();
    LeaveRun(this, &m_logFilePtr);
}

QWidget* CIRdocument::window() const { return m_window; }

// Sets the path and everything derived from it in one place, so that the raw and log names match
// the netlist's. m_NoRun is derived again as well, so a mark made by SetNoRun lasts until the
// names are next computed.
void CIRdocument::ComputeFileNames(const std::string& path) {
    m_path = path;
    NetlistNames names = ComputeNetlistFileNames(path);
    m_rawFile = names.raw;
    m_logFile = names.log;
    m_NoRun = names.noRun;
}

bool CIRdocument::readFromFile(const std::string& path, std::string* error) {
    ComputeFileNames(path);
    std::string bytes;
    ReadStatus status = ReadDocumentBytes(path, true, &bytes, error);
    if (status == ReadStatus::kEmpty) {
        *error = "The file \"" + path + "\" is empty.";
        return false;
    }
    if (status == ReadStatus::kMissing) {
        *error = "The file \"" + path + "\" does not exist.";
        return false;
    }
    if (status != ReadStatus::kOk) return false;
    // There is no text view yet, so the bytes wait in the document. The separate flag tells
    // makeWindow that a file was read.
    m_fileData = std::move(bytes);
    m_haveFileData = true;
    return true;
}

void CIRdocument::LoadText(std::string bytes) {
    NormalizeDocumentText(bytes);
    // A large text takes the main thread a while to lay out and colour: the wait cursor says so.
    const bool large = bytes.size() > kLargeDocumentBytes;
    if (large) QApplication::setOverrideCursor(Qt::WaitCursor);
    // setPlainText reports its change before it returns, so the flag has to enclose the call;
    // otherwise merely opening a file would mark it as edited.
    m_loadingText = true;
    m_textView->setPlainText(TextFromBytes(bytes));
    m_loadingText = false;
    if (large) QApplication::restoreOverrideCursor();
}

void CIRdocument::makeWindow() {
    m_window = new DocumentWindow(this);
    m_window->setObjectName("CIRdocument");
    m_window->resize(800, 600);
    CascadeWindow(m_window);

    const SimulationToolbar bar =
        AddSimulationToolbar(m_window, [this] { RunSimulation(); }, [this] { HaltSimulation(); });
    m_runButton = bar.run;
    m_stopButton = bar.stop;
    m_toolsButton = bar.tools;
    m_searchField = bar.search;
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_window, [this] { OnSearchField(); });
    QObject::connect(m_searchField, &QLineEdit::returnPressed, m_window, [this] { OnSearchField(); });

    m_textView = new QPlainTextEdit;
    m_textView->setFont(DocumentTextFont());
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_textView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_window->setCentralWidget(m_textView);
    // The keys go to the text, as in a text editor, from the moment the window opens.
    m_textView->setFocus();
    m_highlighter = new NetlistHighlighter(m_textView->document());
    UpdateColors();
    // Two filters share the keys: this one sees them before the text view does and maps the
    // editing keys, while the one on the window below handles those that no widget wanted.
    m_textView->installEventFilter(new KeyFilter(m_textView, [this](QKeyEvent* e) { return KeyDown(e); }));
    // Find and View Log work from anywhere in the window.
    m_window->installEventFilter(new WindowKeys(m_window, [this](QKeyEvent* e) {
        if (!ShortcutModifier(e->modifiers())) return false;
        if (e->key() == Qt::Key_L) OpenLogFile();
        else if (e->key() == Qt::Key_F) OnFind();
        else return false;
        return true;
    }));
    // Every change the user makes counts as an edit, whichever way it came (keys, the context
    // menu, a drop), so that closing never loses it silently.
    QObject::connect(m_textView->document(), &QTextDocument::contentsChange, m_window,
                     [this](int, int removed, int added) {
                         // Text put in by the program is left out, and so is a notification in
                         // which nothing was removed or added.
                         if (!m_loadingText && (removed || added)) {
                             m_isModified = true;
                             m_window->setWindowModified(true);
                         }
                     });

    m_statusText = new QLabel;
    m_statusText->setMinimumWidth(100);
    m_window->statusBar()->addWidget(m_statusText, 1);

    QMenu* edit = AddStandardMenus(m_window, this, m_textView);
    edit->addSeparator();
    edit->addAction("Find", [this] { OnFind(); });
    QMenu* sim = m_window->menuBar()->addMenu("&Simulate");
    auto add = [&](QMenu* menu, const char* title, const char* name, std::function<void()> f,
                   QKeySequence key = QKeySequence()) {
        QAction* a = menu->addAction(title, key, std::move(f));
        // validateMenus recognises an entry by this object name and not by its title. An entry
        // whose name is not tested there stays enabled.
        a->setObjectName(name);
        m_actions.push_back(a);
        return a;
    };
    add(sim, "Run", "RunSimulation:", [this] { RunSimulation(); }, QKeySequence("Ctrl+R"));
    add(sim, "Halt", "HaltSimulation:", [this] { HaltSimulation(); });
    sim->addSeparator();
    add(sim, "View Log", "OpenLogFile:", [this] { OpenLogFile(); });
    add(sim, "Visible Traces", "VisibleTraces:", [this] { VisibleTraces(); });
    add(sim, "Open Included File", "OpenIncLibFile:", [this] { OpenIncLibFile(); });
    add(sim, "Create Symbol", "CreateSymbol:", [this] { CreateSymbol(); });
    sim->addSeparator();
    add(sim, "Edit Simulation Command", "OnEditSimulationCommand:",
        [this] { OnEditSimulationCommand(); });
    add(sim, "Edit .step Command", "OnEditDotStep:", [this] { OnEditDotStep(); });
    add(sim, "Generate Expanded Listing", "GenerateExpandedListing:",
        [this] { GenerateExpandedListing(); });
    // The states depend on the caret line and on files on disk, neither of which announces a
    // change, so they are worked out each time the menu is about to open.
    QObject::connect(sim, &QMenu::aboutToShow, m_window, [this] { validateMenus(); });
    AddHelpMenu(m_window);
    m_window->validateMenus = [this] { validateMenus(); };
    m_window->resized = [this] { SetStatusBar(""); };

    // The context menu: the simulation commands.
    auto* context = new QMenu(m_window);
    context->setObjectName("contextMenu");
    SetMenuItemOffStateImage(context->addAction("Run", [this] { RunSimulation(); }), "Run.icns");
    SetMenuItemOffStateImage(context->addAction("Halt", [this] { HaltSimulation(); }),
                             "Stop.icns");
    context->addSeparator();
    context->addAction("Cut", [this] { m_textView->cut(); });
    context->addAction("Copy", [this] { m_textView->copy(); });
    context->addAction("Paste", [this] { m_textView->paste(); });
    context->addSeparator();
    context->addAction("View Log", [this] { OpenLogFile(); });
    SetMenuItemOffStateImage(context->addAction("Visible Traces", [this] { VisibleTraces(); }),
                             "Waveform.icns");
    SetMenuItemOffStateImage(context->addAction("Create Symbol", [this] { CreateSymbol(); }),
                             "NewSymbol.icns");
    QObject::connect(m_textView, &QWidget::customContextMenuRequested, m_window,
                     [this, context](const QPoint& p) {
                         context->exec(m_textView->viewport()->mapToGlobal(p));
                     });

    if (m_haveFileData) {
        // Hands over the bytes that readFromFile kept. A moved-from string has no guaranteed
        // content, hence the clear after it, and the flag is reset because the data are used up.
        LoadText(std::move(m_fileData));
        m_fileData.clear();
        m_haveFileData = false;
    } else {
        // Untitled, or a new file that its first save makes (openNew).
        ComputeFileNames(m_path);
    }
    m_search = TextSearch();
    SetStatusBar("");
    ConfigureToolBar(false);
    m_window->setWindowTitle(QString::fromLocal8Bit(displayName().c_str()) + "[*]");
}

void CIRdocument::UpdateColors() {
    if (!m_textView) return;
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, NSColorRGB(NetColor[kNetBackground]));
    palette.setColor(QPalette::Text, NSColorRGB(NetColor[kNetText]));
    m_textView->setPalette(palette);
    // The palette changes only the background and the default text; the colours of the netlist
    // elements sit in the formats of each line and have to be computed again.
    m_highlighter->rehighlight();
}

// Has three cases. A netlist that cannot run has both buttons off. With idle set, as OnSpiceDone
// passes it, the run is taken as over without asking the simulator. Otherwise Run depends on
// whether the simulator is in use by anyone, and Halt on whether this document is the one using
// it.
void CIRdocument::ConfigureToolBar(bool idle) {
    if (!m_runButton) return;
    if (m_NoRun) {
        m_runButton->setEnabled(false);
        m_stopButton->setEnabled(false);
    } else if (idle) {
        m_runButton->setEnabled(true);
        m_stopButton->setEnabled(false);
    } else {
        m_runButton->setEnabled(!SpiceIsInUse());
        m_stopButton->setEnabled(IamRunningSPICE(this));
    }
    m_searchField->setPlaceholderText(Solver == 1 ? "(alternate)" : "(normal)");
}

// Reads the text and finds the caret's line once, then tests each entry against the result.
// Passing no name to IncLibFileName only asks whether the line names a file.
void CIRdocument::validateMenus() {
    std::string text = ViewBytes(m_textView);
    size_t caret = size_t(m_textView->textCursor().position());
    ::ActiveLine active = FindActiveLine(text, caret);
    for (QAction* a : m_actions) {
        std::string name = a->objectName().toStdString();
        if (name == "HaltSimulation:") a->setEnabled(m_amRunningSPICE);
        else if (name == "RunSimulation:") a->setEnabled(!m_NoRun && !m_amRunningSPICE);
        else if (name == "OpenIncLibFile:") a->setEnabled(IncLibFileName(text, caret, nullptr));
        else if (name == "CreateSymbol:") a->setEnabled(IsSubcktLine(active.line.c_str()));
        else if (name == "OpenLogFile:") a->setEnabled(FileExists(m_logFile));
        else if (name == "OnEditSimulationCommand:" || name == "OnEditDotStep:")
            a->setEnabled(LineEditorFits(name == "OnEditDotStep:", active.line));
    }
}

// A line without content fits both editors, as a new command can be written there. For .step the
// first word is cut out: in "  .step param R" b is 2 and e is 7, which gives ".step". A ';' ends
// the word too, so ".step;note" is recognised.
bool CIRdocument::LineEditorFits(bool step, const std::string& line) {
    if (IsNoContentString(line)) return true;
    if (!step) return AnalysisCommand(line.c_str()) != 0;
    size_t b = 0;
    while (b < line.size() && IsFieldWhite(line[b])) b++;
    size_t e = b;
    while (e < line.size() && !IsFieldWhite(line[e]) && line[e] != ';') e++;
    return IsDotCmd(line.substr(b, e - b), "step");
}

void CIRdocument::OnEditSimulationCommand() {
    // Stores the line and its place before the editor opens. The callback changes m_activeLine
    // only on a non-zero code, and endLineEditor then compares it with the stored original to see
    // whether the text needs replacing.
    ActiveLine();
    OpenSimulationCmdEditor(m_window, m_activeLine.str(), [this](int code, const std::string& line) {
        if (code) m_activeLine.Set(line.c_str());
        endLineEditor(code);
    });
}

void CIRdocument::OnEditDotStep() {
    ActiveLine();
    OpenDotStepEditor(m_window, m_activeLine.str(), [this](int code, const std::string& line) {
        if (code) m_activeLine.Set(line.c_str());
        endLineEditor(code);
    });
}

// Keys never mark the document edited by themselves: a change of the text does (the
// contentsChange connection of makeWindow), so that an arrow key, a copy or a search leaves an
// unchanged netlist unchanged.
bool CIRdocument::KeyDown(QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    const int key = e->key();
    // These keys are carried out here and reported as consumed, so the text view does not act on
    // them a second time. Other keys leave the switch and are tried against the menu shortcuts
    // below.
    if (ShortcutModifier(m)) {
        switch (key) {
            case Qt::Key_F: OnFind(); return true;
            case Qt::Key_L: OpenLogFile(); return true;
            case Qt::Key_A: SelectAll(); return true;
            case Qt::Key_Z:
                if (m & Qt::ShiftModifier) m_textView->redo(); else m_textView->undo();
                return true;
            case Qt::Key_X: m_textView->cut(); return true;
            case Qt::Key_C: m_textView->copy(); return true;
            case Qt::Key_V: m_textView->paste(); return true;
            default: break;
        }
    }
    if (key == Qt::Key_F9) {
        if (m & Qt::ShiftModifier) m_textView->redo(); else m_textView->undo();
        return true;
    }
    // The shortcuts of the menus (Save, Run, ...) go to their actions.
    if (ShortcutModifier(m)) {
        // Does the work Qt would have done if KeyFilter had not claimed the shortcut keys. Ctrl+R,
        // for example, matches the shortcut of Run. The first enabled action that fits is
        // triggered and ends the search, so one key press starts one command.
        QKeySequence pressed(int(m) | key);
        for (QAction* a : m_window->findChildren<QAction*>())
            if (a->isEnabled() && a->shortcut() == pressed) {
                a->trigger();
                return true;
            }
        return false;
    }
    return false;
}

std::string CIRdocument::writeToFile(const std::string& path) {
    // The former names are filled in by saveDocumentAs, so an ordinary save finds them empty and
    // deletes nothing. m_path still holds the old name at this point, which lets the comparison
    // spare the files when the new path is the same.
    if (!m_rawFileFormer.empty() && strcasecmp(path.c_str(), m_path.c_str()) != 0 &&
        AutoDotRawDeletion) {
        unlink(m_rawFileFormer.c_str());
        unlink(m_logFileFormer.c_str());
    }
    // Forgotten after one use; otherwise a later save could act on names left over from an earlier
    // Save As.
    m_rawFileFormer.clear();
    m_logFileFormer.clear();
    std::string error = WriteDocumentFile(path, ViewBytes(m_textView));
    // Leaves the old names, the title and the edited mark in place, so that closing still treats
    // the text as unsaved.
    if (!error.empty()) return error;
    ComputeFileNames(path);
    m_isModified = false;
    m_window->setWindowModified(false);
    m_window->setWindowTitle(QString::fromLocal8Bit(displayName().c_str()) + "[*]");
    ConfigureToolBar(false);
    return "";
}

bool CIRdocument::saveDocumentAs() {
    // Save As would give the document new raw and log names while the run still writes to the old
    // ones, and the windows of the run are looked up by these names.
    if (IamRunningSPICE(this) && m_amRunningSPICE) {
        vMessageBox1("Please stop the simulation before attempting \"Save As\".");
        return false;
    }
    // The old names have to be put aside now, since writeToFile replaces them with those of the
    // new path.
    m_rawFileFormer = m_rawFile;
    m_logFileFormer = m_logFile;
    return Document::saveDocumentAs();
}

void CIRdocument::ReloadFile() {
    if (!m_textView) return;
    std::string bytes, error;
    // If the file cannot be read or is empty, the text on screen stays as it is.
    if (ReadDocumentBytes(m_path, true, &bytes, &error) != ReadStatus::kOk) return;
    LoadText(std::move(bytes));
    // The search position is an offset into the text just replaced, so the next search starts from
    // the top.
    m_search.location = 0;
}

void CIRdocument::SetNoRun() {
    m_NoRun = true;
    ConfigureToolBar(false);
}

// ---- Running --------------------------------------------------------------------------------

void CIRdocument::RunSimulation() {
    if (m_NoRun || m_amRunningSPICE) return;
    // The run reads the file: an edit that could not be saved is not run, and a new netlist
    // is written first.
    if (m_isModified || m_path.empty() || !FileExists(m_path))
        if (!saveDocument()) return;
    SaveAllOpenSimulationDocuments();
    // m_NoRun is tested again because a save computes it anew from the path and may have changed
    // the answer. The simulator serves one run at a time, so a run of another document also ends
    // the attempt here.
    if (m_NoRun || SpiceIsInUse()) return;
    // The simulator keeps its paths in 1024-character buffers and refuses longer ones: the run
    // says so instead of doing nothing (and no empty log is left behind).
    if (!RunnablePath()) return;
    m_MaxTranSimTime = 0;
    // Set before the start, so that whatever the start sets off finds the document marked as
    // running. It is taken back when the start fails, or the document would refuse to run again.
    m_amRunningSPICE = true;
    const RunStart started =
        StartDocumentRun(this, m_path, m_rawFile, m_logFile, true, &m_logFilePtr);
    if (started != RunStart::kStarted) m_amRunningSPICE = false;
    if (started == RunStart::kNoLog) vMessageBox("Could not create .log file: %s", m_logFile.c_str());
    // The start itself turned the paths down, so the check is made once more with refused set.
    if (started == RunStart::kRefused) RunnablePath(true);
    if (started != RunStart::kStarted) return;
    ShowWaveformsOfRun(m_path, m_rawFile);
    ConfigureToolBar(false);
    ScheduleOnce(200, m_window, [this] { OnTimer(); });
}

bool CIRdocument::RunnablePath(bool refused) {
    return RunnablePaths("netlist", m_path, {&m_path, &m_rawFile, &m_logFile}, refused);
}

// Each call schedules exactly one successor, so a run has a single chain of calls 200 ms apart.
// The chain ends by itself at the first call after the run's mark is cleared or the document is
// closed.
void CIRdocument::OnTimer() {
    if (m_Iclosed || !m_amRunningSPICE) return;
    SetStatusBar(CurrentRunStatus());
    ScheduleOnce(200, m_window, [this] { OnTimer(); });
}

void CIRdocument::SetStatusBar(const std::string& text) {
    if (!m_statusText) return;
    ShowStatusText(m_statusText, text);
    // Empty texts only clear the line and are kept out of the history.
    if (!text.empty()) m_statusHistory.push_back(text);
}

void CIRdocument::HaltSimulation() {
    // The waveform window's open dialogs hold the run's pause: they end first, so that the
    // run can see that it is cancelled.
    if (auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false))) raw->CloseModalSheets();
    // The cancel flag is raised only if the run is not paused at this moment. A caller that must
    // stop a paused run has to clear PauseSpiceRun first, as close does.
    if (!PauseSpiceRun.load() && IamRunningSPICE(this)) CancelSpiceRun.store(1);
    m_amRunningSPICE = false;
    UpdateToolBars(true);
    SetStatusBar("");
}

void CIRdocument::MarchInit(WindowsMessage* message) {
    if (CancelSpiceRun.load()) return;
    // The waveform window reads what the run has written so far and follows the run; without
    // one live plotting cannot start.
    const bool wasOpen = FindOpenDoc(m_rawFile, false) != nullptr;
    // wasOpen has to be taken before this line, because LoadUpRawFile may open the window itself.
    // raw stays null when no waveform window can be had, and the message is passed on even then.
    auto* raw = LoadUpRawFile() ? dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)) : nullptr;
    RAWdocument::MarchInit(raw, m_rawFile, message);
    // A window already open comes forward with the run it follows.
    if (wasOpen && raw && !raw->isClosed()) raw->showWindows();
}

void CIRdocument::RemoveRawDoc() {
    if (IamRunningSPICE(this)) {
        // The pause is lifted before the cancel is set, so that a waiting run can go on and notice
        // that it has been cancelled.
        PauseSpiceRun.store(0);
        CancelSpiceRun.store(1);
        // Every window may run again, as after Halt: a cancelled run's end refreshes none.
        UpdateToolBars(true);
    }
    m_amRunningSPICE = false;
    SetStatusBar("");
}

void CIRdocument::MarchUpdate(WindowsMessage* message) {
    if (CancelSpiceRun.load()) return;
    // The window is looked up by file name for every message, as the user may have closed it
    // meanwhile. A cast of null gives null, so the function called has to accept a missing window.
    RAWdocument::MarchUpdate(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)), message, m_MaxTranSimTime);
}

void CIRdocument::DotStepUpdate(WindowsMessage* message) {
    RAWdocument::DotStepUpdate(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)), message);
}

void CIRdocument::UpdateFastAccessStatus(WindowsMessage*) {
    RAWdocument::UpdateFastAccessStatus(dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false)));
}

void CIRdocument::WarnMissingModel(WindowsMessage* message) {
    // The message is remembered in m_msg while the question is open. OnSpiceDone and close both
    // use that member to drop a question whose run is gone.
    AskMissingModel(&m_theWarnMissingModel, m_window, message, &m_msg);
}

void CIRdocument::WarnUsingTempVar(WindowsMessage* message) {
    AskUsingTempVar(&m_theWarnUsingTempVar, m_window, message, &m_msg);
}

void CIRdocument::UpdateStatusBar() {
    if (m_Iclosed) return;
    if (CancelSpiceRun.load()) {
        SetStatusBar("");
        return;
    }
    // The function pointer is copied first, so that the pointer tested is the one called even if
    // the global changes in between.
    StatusFunction status = StatusBarString;
    SetStatusBar(status ? std::string(status()) : std::string());
}

LRESULT CIRdocument::ReceiveMessage(int code, WPARAM wParam, LPARAM) {
    // wParam carries the address of a double. The value is copied here and the address is not
    // kept; 0 means no value and is ignored.
    if (code == kMsgTranStopTime && wParam) m_MaxTranSimTime = *reinterpret_cast<const double*>(wParam);
    return 0;
}

// Settles a run that finished, failed or was cancelled. The log is closed before anything reads it
// again. After a cancel the result windows and messages are skipped, as halting has already
// refreshed the toolbars, but the run's mark and the waveform window's link to it are ended in
// every case.
void CIRdocument::OnSpiceDone() {
    CloseRunLog(&m_logFilePtr);
    // The question of a run that ended is no longer answered.
    EndRunQuestions(m_theWarnMissingModel, m_theWarnUsingTempVar, &m_msg);
    if (!CancelSpiceRun.load()) {
        if (Document* log = FindOpenDoc(m_logFile, false)) log->ReloadFile();
        // The value 1 leads to the results: the waveform window is reloaded or opened, and failing
        // that the log is shown. With any other value, the simulator's error text is shown if
        // there is one.
        if (SpiceDone.load() == 1) {
            // The waveform window is read again and fitted; without one the log is shown.
            if (auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false))) {
                raw->ReloadFile();
            } else if (!LoadUpRawFile() && !FindOpenDoc(m_logFile, false)) {
                OpenLogFile();
            }
        } else if (SpiceErrMessage[0]) {
            m_alertMsg.Set(SpiceErrMessage);
            DismissibleAlert();
        }
        UpdateToolBars(true);
        SetStatusBar("");
    }
    // However the run ended (done, failed, halted), its window no longer follows it.
    if (auto* raw = dynamic_cast<RAWdocument*>(FindOpenDoc(m_rawFile, false))) raw->MarchFinish();
    m_amRunningSPICE = false;
    ConfigureToolBar(true);
}

// Finds or opens the waveform window and ties it to this document. A window already open is tied
// again too, since it may have been opened without a circuit. Returns whether a document for the
// raw file exists.
bool CIRdocument::LoadUpRawFile() {
    Document* raw = FindOpenDoc(m_rawFile, false);
    if (!raw && DocumentController::shared().hasType("RAWdocument"))
        raw = OpenDocument(m_rawFile, "RAWdocument", true);
    if (auto* waveform = dynamic_cast<RAWdocument*>(raw)) waveform->SetCircuit(this);
    return raw != nullptr;
}

void CIRdocument::VisibleTraces() {
    // A window that is already open only comes forward; its data are not read again here.
    if (FindOpenDoc(m_rawFile, true)) return;
    if (DocumentController::shared().hasType("RAWdocument"))
        if (auto* raw = dynamic_cast<RAWdocument*>(OpenDocument(m_rawFile, "RAWdocument", true))) {
            raw->SetCircuit(this);
            return;
        }
    // Until this program has its waveform viewer, a run's data are on disk only.
    if (FileExists(m_rawFile)) {
        vMessageBox("The simulation data are in\n\n\"%s\"\n\nThis program has no waveform "
                    "viewer yet to show their traces; the run's results are in its log (View Log).",
                    m_rawFile.c_str());
        return;
    }
    vMessageBox1("No simulation data available.\nYou need to run a simulation first.");
}

void CIRdocument::OpenLogFile() {
    if (FileExists(m_logFile)) {
        // The file may have grown or been rewritten since the window was opened, so it is read
        // again as well as brought forward.
        if (Document* log = FindOpenDoc(m_logFile, true)) {
            log->ReloadFile();
            return;
        }
        std::string error;
        if (!OpenDocument(m_logFile, "LOGdocument", true, &error))
            vMessageBox1(TroubleOpeningFile(m_logFile, error).c_str());
        return;
    }
    char text[1200];
    // A path too long for the buffer is cut off in the message; snprintf still ends the text
    // properly.
    snprintf(text, sizeof text, "Could not find file\n\n\"%s\"", m_logFile.c_str());
    m_alertMsg.Set(text);
    DismissibleAlert();
}

void CIRdocument::DismissibleAlert() {
    ShowDismissibleAlert(&m_theDismissibleAlert, m_window, m_alertMsg.str());
}

// ---- Editing tools --------------------------------------------------------------------------

void CIRdocument::OnFind() {
    m_searchField->setFocus();
    // The old search text is selected, so that typing replaces it.
    m_searchField->selectAll();
}

void CIRdocument::SelectAll() { m_textView->selectAll(); }

void CIRdocument::OnSearchField() {
    std::string text = ViewBytes(m_textView);
    size_t match = 0;
    std::string needle = ToProgramText(m_searchField->text());
    // Both typing and Return lead here, and m_search carries the position from one call to the
    // next. The match offset and the needle's length are used directly as positions in the view,
    // so the text must have one byte per character.
    switch (IncrementalSearch(m_search, text, needle, &match)) {
        case SearchOutcome::kFound: SelectRange(m_textView, match, needle.size()); break;
        case SearchOutcome::kNotFound: Beep(); break;
        default: break;
    }
}

// Records the line at the start of the selection, its range and a second copy that later shows
// whether an editor changed it. The type of the same name is written with :: because this method
// hides it inside the class.
void CIRdocument::ActiveLine() {
    std::string text = ViewBytes(m_textView);
    ::ActiveLine a = FindActiveLine(text, size_t(m_textView->textCursor().selectionStart()));
    m_activeStart = a.start;
    m_activeEnd = a.end;
    m_activeLine.Set(a.line.c_str());
    m_origActiveLine.Set(a.line.c_str());
}

void CIRdocument::endLineEditor(int returnCode) {
    // A cancelled editor or an unchanged line leaves the text, the caret and the undo history
    // alone.
    if (returnCode == 0 || strcmp(m_activeLine.str(), m_origActiveLine.str()) == 0) return;
    std::string text = ViewBytes(m_textView);
    ::ActiveLine where;
    where.start = m_activeStart;
    where.end = m_activeEnd;
    // Start and end were recorded when the editor opened, so the text must not have changed since,
    // or another stretch would be replaced.
    std::string replaced = ReplaceActiveLine(text, where, m_activeLine.str());
    const bool edited = m_isModified;
    m_loadingText = true;
    m_textView->setPlainText(TextFromBytes(replaced));
    m_loadingText = false;
    m_isModified = edited;
    SelectRange(m_textView, m_activeStart, strlen(m_activeLine.str()));
}

// Tells whether the caret's line names an included file and, if name is given, where it lies. A
// name that cannot be resolved comes back as it was written, so that the caller can show it in its
// message.
bool CIRdocument::IncLibFile(std::string* name) {
    std::string text = ViewBytes(m_textView);
    std::string file;
    if (!IncLibFileName(text, size_t(m_textView->textCursor().position()), &file)) return false;
    if (name) {
        // Takes the netlist's folder: "/a/b.cir" has its last '/' at 2, which gives "/a". A path
        // without '/' gives an empty folder instead of the whole name.
        std::string dir = m_path.substr(0, m_path.find_last_of('/') == std::string::npos
                                               ? 0
                                               : m_path.find_last_of('/'));
        // Absolute (or ~) names as they stand, else the component-database folder, the
        // subcircuit folder and the netlist's folder, in that order.
        const char* resolved = HierarchicallyResolveLibraryFile(file.c_str(), dir.c_str());
        *name = resolved ? resolved : file;
    }
    return true;
}

void CIRdocument::OpenIncLibFile() {
    std::string name;
    if (!IncLibFile(&name)) return;
    if (Document* d = FindOpenDoc(name, true)) {
        d->ReloadFile();
        return;
    }
    if (FileExists(name)) {
        std::string error;
        Document* d = OpenDocument(name, "CIRdocument", true, &error);
        // An included file is part of another netlist, so its window is opened without the means
        // to run it.
        if (auto* netlist = dynamic_cast<CIRdocument*>(d))
            netlist->SetNoRun();
        else if (!d)
            vMessageBox1(TroubleOpeningFile(name, error).c_str());
        return;
    }
    char text[1200];
    snprintf(text, sizeof text, "Could not find file\n\n\"%s\"", name.c_str());
    m_alertMsg.Set(text);
    DismissibleAlert();
}

void CIRdocument::CreateSymbol() {
    ActiveLine();
    std::string symbol, name, error;
    if (!BlockSymbolFromSubckt(m_activeLine.str(), m_path, m_CmpDir, m_SubDir, &symbol, &name,
                               &error)) {
        vMessageBox1(error.c_str());
        return;
    }
    std::string folder = std::string(VRKsymbolPath) + "/AutoGenerated";
    // The result is not looked at, because an existing folder is reported as a failure too. The
    // stat below decides whether a folder is there. Only the last level is created, so the library
    // folder itself must exist.
    mkdir(folder.c_str(), 0777);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        vMessageBox("Trouble creating directory \"%s\"\n\nUsually this is a permission problem.",
                    folder.c_str());
        return;
    }
    std::string file = folder + "/" + name + ".asy";
    if (!WriteDocumentFile(file, symbol).empty()) {
        vMessageBox("ERROR: Could not create new file for symbol.\n\nPath: \"%s\"\n\nUsually this "
                    "is a permission problem",
                    file.c_str());
        return;
    }
    // The library's scans and loaded symbols include the new file from now on.
    ReloadSymbols();
    if (!FindOrOpenDocument(file, true))
        vMessageBox("ERROR: Could not open the new symbol.\n\nPath: \"%s\"\n\nUsually this is an "
                    "internal error.",
                    file.c_str());
}

void CIRdocument::GenerateExpandedListing() {
    // The listing is made by a separate program that reads the file, so edits still in the window
    // have to be saved first.
    if (!saveDocument()) return;
    std::string output = ExpandedListingPath(m_path);
    // The window of an earlier listing is closed before its file is replaced and opened anew
    // below.
    if (Document* open = FindOpenDoc(output, false)) open->close();
    // Creates the file only to learn whether that is possible, and so can name the path in the
    // message. It is deleted again right away, which also removes a listing from an earlier run.
    FILE* probe = fopen(output.c_str(), "w");
    if (!probe) {
        vMessageBox("Could not create file \"%s\"", output.c_str());
        return;
    }
    fclose(probe);
    unlink(output.c_str());
    std::string exe = ExecutablePath(nullptr);
    // The windowed program runs the batch program beside it.
    std::string dir = exe.substr(0, exe.find_last_of('/'));
    std::string batch = dir + "/corvena";
    // Falls back to the running program itself when no batch program lies in the same folder.
    if (!FileExists(batch)) batch = exe;
    if (!RunExpandedListing(batch, m_path, output)) {
        m_alertMsg.Set("Trouble expanding netlist.");
        DismissibleAlert();
        return;
    }
    QThread::msleep(200);
    std::string error;
    if (!OpenDocument(output, "CIRdocument", true, &error))
        vMessageBox1(TroubleOpeningFile(output, error).c_str());
}

void CIRdocument::close() {
    // Makes a second call harmless: the files deleted below are not touched twice.
    if (m_closed) return;
    PassKeysOnFrom(window());  // while its question sheet is still shown
    if (IamRunningSPICE(this)) {
        // HaltSimulation does not cancel a paused run, so the pause is lifted before it is called.
        PauseSpiceRun.store(0);
        HaltSimulation();
    }
    LeaveRun(this, &m_logFilePtr);
    // From here on, a timer or status call still on its way returns without touching the status
    // line.
    m_Iclosed = true;
    if (Document* log = FindOpenDoc(m_logFile, false)) log->close();
    if (Document* raw = FindOpenDoc(m_rawFile, false)) raw->close();
    // Done after the log and waveform windows are closed, so that none of them shows a file that
    // is gone. The other two names come from the raw file's stem: "/a/b.raw" gives "/a/b.fft" and
    // "/a/b.imp".
    if (AutoDotRawDeletion && !m_path.empty()) {
        unlink(m_logFile.c_str());
        unlink(m_rawFile.c_str());
        std::string base = m_rawFile.substr(0, m_rawFile.find_last_of('.'));
        unlink((base + ".fft").c_str());
        unlink((base + ".imp").c_str());
    }
    if (m_theWarnMissingModel && m_theWarnMissingModel->isRunning()) {
        // Cleared before the sheet ends, so that its completion finds no message of the abandoned
        // run to answer.
        m_msg = nullptr;
        m_theWarnMissingModel->endSheet(0);
    }
    Document::close();
}
