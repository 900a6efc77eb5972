#include "app/windows/simrun.h"

#include "app/windows/sheets.h"
#include "app/windows/textwindow.h"
#include "dialogs/qt/settingspanel.h"
#include "documents/netlisttext.h"
#include "platform/alerts.h"
#include "platform/cursors.h"
#include "platform/document.h"
#include "settings/folders.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void SetOwnedText(char*& target, const char* value) {
    free(target);
    target = value ? strdup(value) : nullptr;
}

}  // namespace

bool RunnablePaths(const char* what, const std::string& shown,
                   std::initializer_list<const std::string*> paths, bool refused) {
    size_t longest = 0;
    for (const std::string* p : paths) longest = std::max(longest, p->size());
    if (!refused && longest <= kMaxRunPath) return true;
    vMessageBox("The %s cannot be simulated: its path is too long (%zu characters; the "
                "simulator takes paths of at most %zu, its .raw and .log files included).\n\n%s",
                what, longest, kMaxRunPath, shown.c_str());
    return false;
}

RunStart StartDocumentRun(SpiceOwner* owner, const std::string& netlist, const std::string& raw,
                          const std::string& log, bool logRequired, FILE** logPtr) {
    *logPtr = fopen(log.c_str(), "w");
    if (!*logPtr && logRequired) return RunStart::kNoLog;
    LogFilePtr = *logPtr;
    TheChartWindow = owner;
    CancelSpiceRun.store(0);
    EscapeKeyHit.store(0);
    SpiceDone.store(0);
    SetOwnedText(TheSpiceDir, m_SubDir[0] ? m_SubDir : nullptr);
    SetOwnedText(TheLibDir, m_CmpDir[0] ? m_CmpDir : nullptr);
    const int started = RunSpice(owner, netlist.c_str(), raw.c_str());
    if (started == 1) return RunStart::kStarted;
    if (*logPtr) {
        fclose(*logPtr);
        // A refused run leaves no empty log behind.
        if (started == -1) unlink(log.c_str());
    }
    *logPtr = LogFilePtr = nullptr;
    if (TheChartWindow == owner) TheChartWindow = nullptr;
    return started == -1 ? RunStart::kRefused : RunStart::kBusy;
}

void ShowWaveformsOfRun(const std::string& netlist, const std::string& raw) {
    Document* window = FindOpenDoc(raw, false);
    if (!window) return;
    std::ifstream in(netlist, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (NetlistPlotsWaveforms(text)) window->showWindows();
}

std::string CurrentRunStatus() {
    StatusFunction status = StatusBarString;
    if (!status) return "";
    return RunStatusText(status(), NdotSteps, CurrentStep, SpiceIsEscapable.load());
}

void ShowStatusText(QLabel* field, const std::string& text) {
    if (!field) return;
    QFontMetricsF metrics(field->font());
    const double width = field->width();
    const std::string shown =
        text.empty() || width <= 0
            ? text
            : ShortenToFit(text, width, [&](const std::string& s) {
                  return metrics.horizontalAdvance(TextFromBytes(s));
              });
    field->setText(TextFromBytes(shown));
}

void CloseRunLog(FILE** logPtr) {
    if (!*logPtr) return;
    if (LogFilePtr == *logPtr) LogFilePtr = nullptr;
    fclose(*logPtr);
    *logPtr = nullptr;
}

void CloseLogWhenRunEnds(FILE* log) {
    if (!log) return;
    if (!SpiceIsInUse()) {
        fclose(log);
        return;
    }
    QTimer::singleShot(100, QCoreApplication::instance(), [log] { CloseLogWhenRunEnds(log); });
}

void LeaveRun(SpiceOwner* owner, FILE** logPtr) {
    // The run names its owner by the owner's own address, not the document's.
    if (TheChartWindow.load() == static_cast<void*>(owner)) TheChartWindow = nullptr;
    if (IamRunningSPICE(owner)) {
        PauseSpiceRun.store(0);
        CancelSpiceRun.store(1);
        BowOutOfSPICE(owner);
    }
    if (*logPtr) {
        // The run goes on writing its log until it has unwound; the stream is closed then.
        if (LogFilePtr == *logPtr) LogFilePtr = nullptr;
        CloseLogWhenRunEnds(*logPtr);
        *logPtr = nullptr;
    }
}

void AskMissingModel(WarnMissingModel** sheet, QWidget* owner, WindowsMessage* message,
                     WindowsMessage** pending) {
    *pending = message;
    if (!*sheet) *sheet = new WarnMissingModel(owner);
    WarnMissingModel* s = *sheet;
    const char* model = reinterpret_cast<const char*>(message->wParam);
    const char* text = reinterpret_cast<const char*>(message->lParam);
    if (model && *model) {
        s->m_model.Set(model);
        s->m_model.MakeUpper();
        s->m_message.Set("");
    } else {
        s->m_message.Set(text ? text : "");
        s->m_model.Set("");
    }
    s->m_mouseAutoPositioned = false;
    s->UpdateGUIfromData();
    s->runSheet([pending](int code) {
        if (*pending) AnswerQuestion(*pending, code ? 1 : 2);
        *pending = nullptr;
    });
}

void AskUsingTempVar(WarnUsingTempVar** sheet, QWidget* owner, WindowsMessage* message,
                     WindowsMessage** pending) {
    *pending = message;
    if (!*sheet) *sheet = new WarnUsingTempVar(owner);
    (*sheet)->runSheet([pending](int code) {
        if (*pending) AnswerQuestion(*pending, code ? 1 : 2);
        *pending = nullptr;
    });
}

void EndRunQuestions(WarnMissingModel* missing, WarnUsingTempVar* tempVar,
                     WindowsMessage** pending) {
    if (missing && missing->isRunning()) {
        *pending = nullptr;
        missing->endSheet(0);
    }
    if (tempVar && tempVar->isRunning()) {
        *pending = nullptr;
        tempVar->endSheet(0);
    }
}

void ShowDismissibleAlert(DismissibleAlert** sheet, QWidget* owner, const char* text) {
    if (AlertsHooked()) {
        NoteAlert(text);
        return;
    }
    if (!*sheet) *sheet = new DismissibleAlert(owner);
    (*sheet)->m_msg = text;
    (*sheet)->UpdateGUIfromData();
    (*sheet)->runSheet([](int) {});
}

SimulationToolbar AddSimulationToolbar(QMainWindow* window, std::function<void()> onRun,
                                       std::function<void()> onHalt) {
    auto* toolbar = window->addToolBar("Simulation");
    toolbar->setMovable(false);
    SimulationToolbar t{new QToolButton, new QToolButton, new QToolButton, new QLineEdit};
    SetButtonImage(t.run, "Run.icns", "Run!");
    SetButtonImage(t.stop, "Stop.icns", "Stop!");
    SetButtonImage(t.tools, "Tools.icns", "Control Panel");
    // The document's view keeps the keys: a click on a button leaves them where they were, and
    // a button that a run turns off hands none on to the next.
    for (QToolButton* b : {t.run, t.stop, t.tools}) b->setFocusPolicy(Qt::NoFocus);
    // The settings panel: a schematic opens it on its Drafting tab, a netlist on its SPICE tab.
    QObject::connect(t.tools, &QToolButton::clicked, window, [window] {
        OpenSettingsPanel(window, window->objectName() == "ASCdocument" ? 3 : 2);
    });
    QObject::connect(t.run, &QToolButton::clicked, window, std::move(onRun));
    QObject::connect(t.stop, &QToolButton::clicked, window, std::move(onHalt));
    toolbar->addWidget(t.run);
    toolbar->addWidget(t.stop);
    toolbar->addWidget(t.tools);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    t.search->setClearButtonEnabled(true);
    t.search->setMaximumWidth(220);
    toolbar->addWidget(t.search);
    return t;
}
