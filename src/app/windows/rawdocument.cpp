#include "app/windows/rawdocument.h"

#include "app/windows/ascdocument.h"
#include "app/windows/sheets.h"
#include "app/windows/simrun.h"
#include "app/windows/textwindow.h"
#include "dialogs/qt/cursorreadout.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/settingspanel.h"
#include "viewer/cursorreadout.h"
#include "platform/qtcanvas.h"
#include "viewer/qt/plotwidget.h"
#include "waveform/plotdefs.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"

#include <strings.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/alerts.h"
#include "platform/cursors.h"
#include "spice/shared/run/runflags.h"

RAWdocument::RAWdocument() = default;

RAWdocument::~RAWdocument() {
    UnhookView();
    deleteWindowUnlessClosed();
}

// The view outlives the windows that it calls back.
void RAWdocument::UnhookView() {
    RawView& view = m_doc.m_view;
    view.m_cursorReadout = nullptr;
    view.m_mouse.m_integrate = nullptr;
    view.m_mouse.m_readoutsToFront = nullptr;
    view.m_alert = nullptr;
    view.m_closeSheets = nullptr;
}

void RAWdocument::close() {
    if (m_closed) return;
    // Where the keys go is judged while the window and its dialogs are still shown.
    PassKeysOnFrom(m_window);
    // The circuit hears of it first: its run halts and it forgets this window.
    if (auto* circuit = dynamic_cast<WaveformCircuit*>(m_Circuit.data())) {
        m_Circuit = nullptr;
        circuit->RemoveRawDoc();
    }
    UnhookView();
    m_theDismissibleAlert = nullptr;  // goes with the window
    m_readouts.reset();
    m_dialogs.reset();
    // The plot goes first, so that a pause a held mouse button took is released while the
    // view still exists.
    m_doc.m_view.ClearGUIpauses();
    delete m_plot;
    m_plot = nullptr;
    Document::close();
}

QWidget* RAWdocument::window() const { return m_window; }

bool RAWdocument::readFromFile(const std::string& path, std::string* error) {
    m_path = path;
    // The block instances' pin currents take their symbols' pin names as the data are read,
    // from the schematic this window opens for, else the open schematic of the data file: the
    // plot settings read next find the traces under those names.
    const ASCdocument* sheet = RequestingASCdocument;
    if (!sheet)
        sheet = dynamic_cast<ASCdocument*>(FindOpenDoc(WaveformDocument::SiblingPath(path, ".asc"), false));
    const PinNameTables pins = sheet ? sheet->SubcktPinNameTables() : PinNameTables();
    if (!m_doc.OpenWaveFile(path.c_str(), &pins)) {
        if (error) *error = RawReadError() && *RawReadError() ? RawReadError() : "The data file cannot be read.";
        return false;
    }
    m_doc.m_view.m_unInitialedFFTfile = &m_doc.m_unInitialedFFTfile;
    return true;
}

PinNameTables RAWdocument::CircuitPinNames() const {
    if (auto* sheet = dynamic_cast<const ASCdocument*>(m_Circuit.data())) return sheet->SubcktPinNameTables();
    return {};
}

void RAWdocument::DismissibleAlert(const char* text) {
    if (!text || !*text) return;
    m_alertMsg = text;
    ShowDismissibleAlert(&m_theDismissibleAlert, m_window, m_alertMsg.c_str());
}

std::string RAWdocument::writeToFile(const std::string&) {
    const std::string error = m_doc.Save();
    if (error.empty()) m_savedChangeCount = m_doc.m_view.m_changeCount;
    return error;
}

bool RAWdocument::isDocumentEdited() const {
    return m_doc.m_rawSimData && m_doc.m_view.m_changeCount != m_savedChangeCount;
}

void RAWdocument::UpdateColors() {
    if (m_plot) m_plot->Redraw();
}

void RAWdocument::makeWindow() {
    m_window = new DocumentWindow(this);
    m_window->setObjectName("RAWdocument");
    m_window->resize(900, 560);
    auto* toolbar = m_window->addToolBar("Plot");
    toolbar->setMovable(false);
    auto button = [&](const char* image, const char* tip, std::function<void()> action) {
        auto* b = new QToolButton;
        SetButtonImage(b, image, tip);
        // The plot keeps the keys: a click on a tool leaves the focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        if (action)
            QObject::connect(b, &QToolButton::clicked, m_window, action);
        else
            b->setEnabled(false);  // its dialog is not part of this program yet
        toolbar->addWidget(b);
        return b;
    };
    m_ZoomToFitButton = button("NoZoom.icns", "Zoom to Fit", [this] {
        m_doc.m_view.HistorySnapShot();
        m_doc.m_view.ZoomToFit();
        if (m_plot) m_plot->Redraw();
    });
    m_ZoomVerticalToFitButton = button("Autorange.icns", "Autorange", [this] {
        m_doc.m_view.HistorySnapShot();
        m_doc.m_view.ZoomVerticalToFit();
        if (m_plot) m_plot->Redraw();
    });
    m_AddTracesButton = button("AddTrace.icns", "Add Trace(s)", [this] {
        if (m_dialogs) m_dialogs->AddTraces();
    });
    // The settings panel on its Wave tab, with the export and conversion of this window's data.
    m_toolsButton = button("Tools.icns", "Control Panel",
                           [this] { OpenSettingsPanel(m_window, 0, nullptr, &m_doc); });
    m_plot = new PlotWidget(m_doc.m_view);
    m_plot->statusText = [this](const std::string& text) { SetStatusBar(text.c_str()); };
    m_plot->reloadPlotSettings = [this] { m_doc.ReloadPlotSettings(); };
    m_plot->addTraces = [this] {
        if (m_dialogs) m_dialogs->AddTraces();
    };
    m_window->setCentralWidget(m_plot);
    KeepEditedMark(m_plot, m_window, [this] { return isDocumentEdited(); });
    // The plot is the window's first responder: it has the focus whenever the window is active.
    m_window->setFocusProxy(m_plot);
    m_plot->setFocus();
    m_dialogs = std::make_unique<PlotDialogs>(m_doc, m_window, [this] {
        if (m_plot) m_plot->Redraw();
    });
    m_readouts = std::make_unique<CursorReadouts>(m_window, m_doc.m_view, [this] {
        if (m_plot) m_plot->Repaint();
    });
    RawView& view = m_doc.m_view;
    // Readouts closed with the window's dialogs stay closed while the plot changes under them
    // (a halted run's last points, its fit); the cursors going, or the user bringing them
    // forward (a click on a trace label), ends that.
    view.m_cursorReadout = [this] {
        if (!m_readouts) return;
        if (m_readoutsClosed && CursorReadoutKind(&m_doc.m_view)) return;
        m_readoutsClosed = false;
        m_readouts->UpdateCursorReadout();
    };
    view.m_mouse.m_readoutsToFront = [this] {
        if (!m_readouts) return;
        if (m_readoutsClosed) {
            m_readoutsClosed = false;
            m_readouts->UpdateCursorReadout();
        }
        m_readouts->BringCursorReadoutsToFront();
    };
    view.m_mouse.m_integrate = [this](sPane* pane, int trace) {
        if (m_dialogs) m_dialogs->IntegrateLabel(pane, trace);
    };
    view.m_alert = [this](const char* text) { DismissibleAlert(text); };
    // What closes the plot's dialogs (a new plot, a halt) closes the window's others too.
    view.m_closeSheets = [this] { CloseModalSheets(); };
    m_dialogs->m_openDataFile = [this](const std::string& path) {
        // The circuit counts the file among those written for it.
        if (auto* circuit = dynamic_cast<WaveformCircuit*>(m_Circuit.data())) circuit->DataFileWritten(path);
        // A file the FFT tools wrote replaces a window already open on it.
        if (Document* old = FindOpenDoc(path, false)) old->close();
        std::string error;
        auto* opened = dynamic_cast<RAWdocument*>(OpenDocument(path, "RAWdocument", false, &error));
        if (!opened) {
            vMessageBox1(TroubleOpeningFile(path, error).c_str());
            return;
        }
        // Its first trace is plotted (an FFT file plots it on its first drawing).
        RawView& view = opened->m_doc.m_view;
        if (view.m_Npanes && !view.Pane(0)->m_Ntraces && !opened->m_doc.m_unInitialedFFTfile)
            if (const char* first = opened->m_doc.FirstTraceName()) view.Xprobe(first);
    };
    // The context menu's "Control Panel" opens the settings panel.
    m_dialogs->m_controlPanel = [this] { OpenSettingsPanel(m_window, 0); };
    m_plot->contextMenu = [this](const QPoint& local, const QPoint& global) {
        if (m_dialogs && m_plot) m_dialogs->RightClick(local, global, m_plot->height());
    };
    m_statusText = new QLabel;
    m_window->statusBar()->addWidget(m_statusText, 1);
    AddMenus();
    m_window->setWindowTitle(QString::fromLocal8Bit(displayName().c_str()) + "[*]");
    m_doc.ApplyInitialSettings();
    m_savedChangeCount = m_doc.m_view.m_changeCount;
    // The schematic of this data file, when it is open, attaches this window and names the
    // pin currents of its block instances.
    if (m_doc.m_rawSimData)
        if (auto* sheet = dynamic_cast<ASCdocument*>(
                FindOpenDoc(WaveformDocument::SiblingPath(m_path, ".asc"), false)))
            sheet->ConnectWaveFormIfAvalible();
    SetStatusBar("");
    // A new window with nothing plotted asks what to plot (an FFT file plots its first trace).
    if (m_doc.m_rawSimData && m_doc.m_view.m_Npanes && !m_doc.m_view.Pane(0)->m_Ntraces &&
        !m_doc.m_unInitialedFFTfile)
        QMetaObject::invokeMethod(
            m_window,
            [this] {
                const sPane* first = m_doc.m_view.Pane(0);
                if (m_dialogs && first && !first->m_Ntraces) m_dialogs->AddTraces();
            },
            Qt::QueuedConnection);
}

void RAWdocument::ReloadFile() {
    const PinNameTables pins = CircuitPinNames();
    if (!m_doc.ReloadSimData(&pins)) {
        close();
        return;
    }
    if (m_plot) m_plot->Redraw();
}

bool RAWdocument::MarchInit(RAWdocument* raw, const std::string& rawPath, WindowsMessage* message,
                            const PinNameTables* pins) {
    message->lResult = 0;
    if (!raw) {
        // Said once: the simulator asks again at once when the answer falls short.
        if (DoMarchWaves.exchange(0) != 0) vMessageBox1("Can't start marching waves");
        return false;
    }
    if (!raw->m_doc.MarchRestart(rawPath.c_str(), pins)) {
        DoMarchWaves.store(0);
        return false;
    }
    raw->m_doc.YouAreMarching();
    DoMarchWaves.store(2);
    message->lResult = LRESULT(raw->m_doc.PointsHeld());
    return true;
}

void RAWdocument::MarchUpdate(RAWdocument* raw, WindowsMessage* message, double tmax) {
    if (!raw || !raw->m_doc.m_rawSimData || !message->lParam) {
        DoMarchWaves.store(0);
        message->lResult = 0;
        return;
    }
    if (raw->m_doc.MarchUpdate((unsigned long)message->wParam, reinterpret_cast<const void*>(message->lParam), tmax)) {
        DoMarchWaves.store(0);
        vMessageBox1("Out of memory: the waveforms of this run are no longer plotted while it runs.");
    }
    message->lResult = LRESULT(raw->m_doc.PointsHeld());
}

void RAWdocument::DotStepUpdate(RAWdocument* raw, WindowsMessage* message) {
    const auto* text = reinterpret_cast<const char*>(message ? message->lParam : 0);
    if (raw && text) ParseOneStep(&raw->m_doc.m_stepinfo, text);
}

void RAWdocument::UpdateFastAccessStatus(RAWdocument* raw) {
    if (raw && raw->m_doc.m_rawSimData) raw->m_doc.m_rawSimData->UpdateFastAccessStatus();
}

void RAWdocument::MarchFinish() {
    if (!isClosed()) m_doc.MarchFinish();
}

void RAWdocument::CloseModalSheets() {
    if (m_dialogs) m_dialogs->CloseModalSheets();
    if (m_theDismissibleAlert && m_theDismissibleAlert->isRunning()) m_theDismissibleAlert->closeSheet(1);
    if (m_readouts) {
        m_readouts->HideRealCursorReadout();
        m_readouts->HideCplxCursorReadout();
        m_readoutsClosed = true;
    }
    if (Sheet* panel = m_window ? SettingsPanelOf(m_window) : nullptr; panel && panel->isRunning())
        panel->closeSheet(0);
}

void RAWdocument::SetStatusBar(const char* text) {
    if (!m_statusText) return;
    QtTextMetrics metrics;
    CanvasFont font{m_statusText->font().family().toStdString(), m_statusText->font().pixelSize() > 0
                                                                      ? double(m_statusText->font().pixelSize())
                                                                      : 13.0};
    m_statusText->setText(QString::fromLatin1(
        WaveformDocument::FitStatusText(text, m_statusText->width(), metrics, font).c_str()));
}

bool RAWdocument::saveDocumentAs() {
    // Only plot settings are saved; the data file is never written.
    std::string proposed = m_doc.m_PlotSettingsFile.empty() ? m_path : m_doc.m_PlotSettingsFile;
    if (proposed.size() >= 4 && strcasecmp(proposed.c_str() + proposed.size() - 4, ".raw") == 0)
        proposed.replace(proposed.size() - 4, 4, ".plt");
    const QString chosen = QFileDialog::getSaveFileName(window(), "Save Plot Settings(.plt) File",
                                                        QString::fromLocal8Bit(proposed.c_str()), "*.plt");
    if (chosen.isEmpty()) return false;
    const std::string error = m_doc.SavePlotSettings(chosen.toLocal8Bit().toStdString());
    if (!error.empty()) {
        vMessageBox("The plot settings could not be saved.\n\n%s", error.c_str());
        return false;
    }
    m_savedChangeCount = m_doc.m_view.m_changeCount;
    ShowEditedMark();
    return true;
}

void RAWdocument::PasteBitmapToPasteboard() {
    if (m_plot && !m_plot->completeBitmap().isNull()) QGuiApplication::clipboard()->setImage(m_plot->completeBitmap());
}

// The menus of the waveform window: the standard File, Edit and Help menus, where Open also
// reads a plot settings file into this window and Save writes one, and the window's View and
// Plot Settings menus.
void RAWdocument::AddMenus() {
    QMenu* edit = AddStandardMenus(m_window, this, nullptr);
    QMenu* file = m_window->menuBar()->actions().first()->menu();
    for (QAction* a : file->actions())
        if (a->text() == "Open...") {
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            QObject::connect(a, &QAction::triggered, m_window, [this] { OnOpen(); });
        }
    // Printing goes before the File menu's last separator and Quit.
    auto* print = new QAction("Print...", file);
    print->setShortcut(QKeySequence::Print);
    QObject::connect(print, &QAction::triggered, m_window, [this] { OnPrint(); });
    const QList<QAction*> fileItems = file->actions();
    file->insertAction(fileItems.size() >= 2 ? fileItems[fileItems.size() - 2] : nullptr, print);

    auto redraw = [this] {
        if (m_plot) m_plot->Redraw();
        ShowEditedMark();
    };
    RawView& view = m_doc.m_view;
    QAction* undo = edit->addAction("Undo", QKeySequence::Undo, [this, redraw] {
        m_doc.m_view.undo();
        redraw();
    });
    QAction* redo = edit->addAction("Redo", QKeySequence::Redo, [this, redraw] {
        m_doc.m_view.redo();
        redraw();
    });
    edit->addSeparator();
    QAction* copy = edit->addAction("Copy Picture", QKeySequence::Copy, [this] { PasteBitmapToPasteboard(); });

    QMenu* viewMenu = m_window->menuBar()->addMenu("&View");
    viewMenu->addAction("Zoom to Fit", [this, redraw] {
        m_doc.m_view.HistorySnapShot();
        m_doc.m_view.ZoomToFit();
        redraw();
    });
    viewMenu->addAction("Autorange Y-Axis", [this, redraw] {
        m_doc.m_view.HistorySnapShot();
        m_doc.m_view.ZoomVerticalToFit();
        redraw();
    });
    viewMenu->addSeparator();
    viewMenu->addAction("Add Traces", [this] {
        if (m_dialogs) m_dialogs->AddTraces();
    });
    viewMenu->addAction("Add Plot Pane", [this] {
        if (m_dialogs) m_dialogs->AddPane();
    });
    QAction* sync = viewMenu->addAction("Sync Horizontal Axes", [this] {
        if (m_dialogs) m_dialogs->OnLockHorzPaneAxes();
    });
    sync->setCheckable(true);
    viewMenu->addSeparator();
    QAction* steps = viewMenu->addAction("Select Steps", [this] {
        if (m_dialogs) m_dialogs->OnSelectSteps();
    });
    QAction* fft = viewMenu->addAction("FFT", [this] {
        if (m_dialogs) m_dialogs->OnFFT();
    });
    viewMenu->addSeparator();
    viewMenu->addAction("Control Panel", [this] { OpenSettingsPanel(m_window, 0, nullptr, &m_doc); });

    QMenu* plot = m_window->menuBar()->addMenu("&Plot Settings");
    plot->addAction("Open Plot Settings File...", [this] { OnOpenPlotSettings(); });
    plot->addAction("Save Plot Settings", [this] { saveDocument(); });
    plot->addAction("Save Plot Settings As...", [this] { saveDocumentAs(); });
    plot->addAction("Reload Plot Settings", [this, redraw] {
        m_doc.ReloadPlotSettings();
        redraw();
    });
    plot->addSeparator();
    plot->addAction("Edit Plot Defs File", [this] { OnPlotDefs(); });
    AddHelpMenu(m_window);

    for (QMenu* m : {viewMenu, plot})
        QObject::connect(m, &QMenu::aboutToShow, m_window, [this] {
            if (m_window->validateMenus) m_window->validateMenus();
        });
    m_window->validateMenus = [this, &view, undo, redo, copy, sync, steps, fft] {
        const bool data = m_doc.m_rawSimData != nullptr;
        undo->setEnabled(data);
        redo->setEnabled(data);
        copy->setEnabled(m_plot && !m_plot->completeBitmap().isNull());
        sync->setChecked(view.m_lockHorzAxis);
        steps->setEnabled(view.CanSelectSteps(m_doc.m_stepinfo));
        fft->setEnabled(view.CanFFT());
        ShowEditedMark();
    };
}

void RAWdocument::OnOpenPlotSettings() {
    const std::string folder = m_path.substr(0, m_path.find_last_of('/') + 1);
    const QString chosen = QFileDialog::getOpenFileName(m_window, "Open a Plot Settings File",
                                                        QString::fromLocal8Bit(folder.c_str()), "*.plt");
    if (!chosen.isEmpty()) OpenPlotSettings(chosen.toLocal8Bit().toStdString());
}

void RAWdocument::OnOpen() {
    const std::string folder = m_path.substr(0, m_path.find_last_of('/') + 1);
    const QString chosen = QFileDialog::getOpenFileName(m_window, "Open", QString::fromLocal8Bit(folder.c_str()),
                                                        "All Files (*);;Plot Settings (*.plt)");
    if (!chosen.isEmpty()) OpenChosenFile(chosen.toLocal8Bit().toStdString());
}

bool RAWdocument::OpenChosenFile(const std::string& path) {
    if (path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".plt") == 0) return OpenPlotSettings(path);
    std::string error;
    if (FindOrOpenDocument(path, true, &error)) return true;
    vMessageBox1(TroubleOpeningFile(path, error).c_str());
    return false;
}

bool RAWdocument::OpenPlotSettings(const std::string& path) {
    const std::string error = m_doc.OpenPlotSettings(path);
    if (!error.empty()) {
        vMessageBox("The plot settings could not be read from\n\n\"%s\"\n\n%s", path.c_str(), error.c_str());
        return false;
    }
    m_savedChangeCount = m_doc.m_view.m_changeCount;
    ShowEditedMark();
    if (m_plot) m_plot->Redraw();
    return true;
}

void RAWdocument::OnPrint() {
    std::string suggested = m_path;
    const size_t dot = suggested.rfind('.');
    if (dot != std::string::npos && suggested.find('/', dot) == std::string::npos) suggested.erase(dot);
    const QString path = QFileDialog::getSaveFileName(m_window, "Print to PDF",
                                                      QString::fromLocal8Bit((suggested + ".pdf").c_str()),
                                                      "PDF (*.pdf)");
    if (path.isEmpty()) return;
    const std::string error = PrintPlotToPdf(m_doc.m_view, path.toLocal8Bit().toStdString());
    if (!error.empty()) vMessageBox("%s", error.c_str());
}

void RAWdocument::OnPlotDefs() { Pserver.OpenDatabase(); }
