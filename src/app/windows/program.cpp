#include "app/windows/program.h"

#include "app/launchdefaults.h"
#include "app/libupdate.h"
#include "app/simserver.h"
#include "app/softupdate.h"
#include "app/startup.h"
#include "app/windows/about.h"
#include "app/windows/ascdocument.h"
#include "app/windows/asydocument.h"
#include "app/windows/cirdocument.h"
#include "app/windows/logdocument.h"
#include "app/windows/modelupdate.h"
#include "app/windows/rawdocument.h"
#include "app/windows/sheets.h"
#include "app/windows/textwindow.h"
#include "dialogs/qt/dbdocument.h"
#include "dialogs/qt/settingspanel.h"
#include "documents/doctypes.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/runloop.h"
#include "platform/windowfit.h"
#include "settings/folders.h"
#include "settings/machine.h"
#include "settings/modeflags.h"
#include "settings/userdefaults.h"
#include "spice/shared/run/runflags.h"
#include "waveform/plotdefs.h"

#include <QToolButton>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

namespace {

void AskForSymbolFolder() {
    QFileDialog panel(nullptr, "Trouble finding symbol directory.\nPlease specify a direcotry to use.",
                      QString::fromLocal8Bit(HomeDirectory().c_str()));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        vMessageBox1("Aborting.");
        exit(0);
    }
    std::string folder = panel.selectedFiles().first().toLocal8Bit().toStdString();
    panel.close();
    // The open schematics were read with the old library.
    if (SymbolFolderChosen(folder)) CloseAllSchematics();
}

// Polls until a window (the start-up window or a document's) is exposed, then quits.
void QuitOnceAWindowIsUp() {
    QTimer::singleShot(5, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed()) {
                if (StartWindow()->isVisible()) StartWindow()->OnCancel();
                QApplication::exit(0);
                return;
            }
        QuitOnceAWindowIsUp();
    });
}

// The updates report to the settings panel that started them.
class PanelUpdateReporter : public UpdateReporter {
public:
    explicit PanelUpdateReporter(const UpdateProgress& progress) : m_progress(progress) {}
    void Status(const char* text) override { m_progress.status(text); }
    void Busy(bool busy) override { m_progress.busy(busy); }

private:
    const UpdateProgress& m_progress;
};

void InstallSettingsPanelCalls() {
    SettingsPanelCalls calls;
    calls.simulationRunning = [] { return SpiceIsInUse(); };
    calls.modelUpdate = [](const UpdateProgress& progress) {
        PanelUpdateReporter reporter(progress);
        return RunModelUpdate(&reporter);
    };
    calls.softwareUpdate = [](const UpdateProgress& progress) {
        PanelUpdateReporter reporter(progress);
        return RunSoftwareUpdate(&reporter);
    };
    SetSettingsPanelCalls(std::move(calls));
}

}  // namespace

namespace {

// A model database (".bjt", ".dio", ".jft", ".mos") in the netlist editor: only its toolbar
// differs, the run and stop buttons being off whatever the simulator does.
class BJTdocument : public CIRdocument {
public:
    void makeWindow() override {
        CIRdocument::makeWindow();
        ConfigureToolBar(true);
    }
    void ConfigureToolBar(bool) override {
        if (m_runButton) m_runButton->setEnabled(false);
        if (m_stopButton) m_stopButton->setEnabled(false);
    }
};

}  // namespace

void RegisterDocumentTypes() {
    DocumentController& c = DocumentController::shared();
    if (c.hasType("CIRdocument")) return;
    c.registerType("CIRdocument", [] { return new CIRdocument; });
    c.registerType("LOGdocument", [] { return new LOGdocument; });
    c.registerType("ASCdocument", [] { return new ASCdocument; });
    c.registerType("RAWdocument", [] { return new RAWdocument; });
    c.registerType("ASYdocument", [] { return new ASYdocument; });
    // The model databases are netlists too, whose run and stop buttons stay off.
    for (const char* type : {"BJTdocument", "DIOdocument", "JFTdocument", "MOSdocument"})
        c.registerType(type, [] { return new BJTdocument; });
    // The binary component databases are tables.
    c.registerType("CAPdocument", [] { return new DbDocument(DbKind::Capacitor, "CAPdocument"); });
    c.registerType("INDdocument", [] { return new DbDocument(DbKind::Inductor, "INDdocument"); });
    c.registerType("RESdocument", [] { return new DbDocument(DbKind::Resistor, "RESdocument"); });
}

void InstallWindowedServices() {
    InstallMainThreadCalls();
    InstallAlertHandler();
    SpiceAlert = [](const char* text) { vMessageBox1(text); };
    SpiceRunStarted = [] { UpdateToolBars(false); };
    InstallSettingsPanelCalls();
    FitWindowsAsTheyShow();
    // The plot definitions are edited in a text window; edits left unsaved there are saved
    // before a plot expression reads the file again.
    CParamServ::OpenEditor = [](const char* path) {
        std::string error;
        if (!FindOrOpenDocument(path, false, &error))
            vMessageBox1(TroubleOpeningFile(path, error).c_str());
    };
    CParamServ::SaveIfEdited = [](const char* path) { return SaveIfModifed(path) == 1; };
    CParamServ::Alert = [](const char* text) { vMessageBox1(text); };
    DocumentController::shared().setRecentStore(UserDefaultsPath());
    RegisterDocumentTypes();
}

namespace {
// The folder the program was started in (start-up moves to the document folder).
std::string StartFolder;
}  // namespace

std::string CommandLineFilePath(const std::string& name) { return PathInFolder(name, StartFolder); }

Document* OpenCommandLineFile(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // A netlist that does not exist yet is a new one, written where it is named at its
        // first save, as an editor starts a new file; a document of another kind must exist.
        const size_t dot = path.find_last_of('.');
        const char* type = dot == std::string::npos ? "CIRdocument" : typeForExt(path.c_str() + dot + 1);
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        if (strcmp(type, "CIRdocument") == 0 && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (Document* open = FindOpenDoc(path, true)) return open;
            return DocumentController::shared().openNew(path, type);
        }
    }
    return FindOrOpenDocument(path, true, error);
}

bool WindowedStartUp(int argc, char** argv, int* status) {
    StartFolder = WorkingFolder();
    // The width table of the schematic font is measured in the font the windows draw with.
    FontMeasure = FontTextWidthInPoints;
    return RunStartUp(argc, argv, status);
}

int WindowedMain(int argc, char** argv) {
    int status = 0;
    const int batch = IsCmdLineFlag(argc, argv, "b", false);
    if (batch && batch + 1 < argc) {
        // A batch run needs no display and no font: start-up runs it.
        RunStartUp(argc, argv, &status);
        return status;
    }
    QZapplication app(argc, argv);
    if (WindowedStartUp(argc, argv, &status)) return status;
    return RunWindowedProgram(argc, argv);
}

int RunWindowedProgram(int argc, char** argv) {
    QApplication& app = *qApp;
    QApplication::setApplicationName("Corvena");
    QApplication::setApplicationDisplayName("Corvena");
    QApplication::setQuitOnLastWindowClosed(false);
    InstallWindowedServices();

    UserDefaults defaults;
    const LaunchOutcome launch = LaunchWithDefaults(defaults, time(nullptr));

    if (SymbolFolderChooserWanted) AskForSymbolFolder();

    // The files named on the command line (arguments that are not flags or their values).
    std::vector<std::string> files;
    for (int i : CommandLineFiles(argc, argv)) files.push_back(argv[i]);
    QTimer::singleShot(0, &app, [files, launch] {
        // The alerts start-up had for the user (-KXRsim), then the update reminder.
        for (const std::string& alert : StartupAlerts) vMessageBox1(alert.c_str());
        if (!launch.reminder.empty()) vMessageBox1(launch.reminder.c_str());
        bool opened = false;
        for (const std::string& name : files) {
            const std::string f = CommandLineFilePath(name);
            std::string error;
            if (OpenCommandLineFile(f, &error))
                opened = true;
            else
                vMessageBox1(TroubleOpeningFile(f, error).c_str());
        }
        // For the start-time benchmark: quit as soon as the first window is on the screen.
        if (!qEnvironmentVariableIsEmpty("CORVENA_QUIT_AFTER_START")) QuitOnceAWindowIsUp();
        if (launch.modelUpdate) {
            // After a software update: a new document instead of the start-up window, and the
            // model library brought up to date (the maintainer's run then quits).
            DocumentController::shared().openUntitled("CIRdocument");
            StartModelLibraryUpdate(launch.quitAfter);
        } else if (!opened) {
            openUntitledDocumentAndDisplay(false);
        }
        // Without a document there is no window and no menu left to use: the program ends.
        if (DocumentController::shared().documents().empty()) QApplication::quit();
    });
    DocumentController::shared().lastDocumentClosed = [] {
        QTimer::singleShot(0, [] {
            if (DocumentController::shared().documents().empty() && !StartWindow()->isVisible())
                QApplication::quit();
        });
    };
    int status = app.exec();
    if (SpiceIsInUse()) {
        CancelSpiceRun.store(1);
        JoinSpiceThread();
    }
    TerminateWithDefaults(defaults);
    return status;
}
