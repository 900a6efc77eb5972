// What the netlist and schematic documents share when they run a netlist: starting the run
// with its log stream, the live status text, the simulator's two questions and the end of a
// run's log stream.
#pragma once

#include "app/simserver.h"

#include <cstdio>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QMainWindow;
class QToolButton;
class QWidget;
class WarnMissingModel;
class WarnUsingTempVar;

// The longest path the simulator takes (its 1024-character buffers).
constexpr size_t kMaxRunPath = 1023;

// True when every path fits the simulator; otherwise (and always when refused is set: the
// server refused them) an alert names what cannot be simulated and why.
bool RunnablePaths(const char* what, const std::string& shown,
                   std::initializer_list<const std::string*> paths, bool refused = false);

enum class RunStart { kStarted, kBusy, kRefused, kNoLog };

// Starts a run of netlist into raw for owner: the log file opened for writing (its stream in
// *logPtr and the simulator's LogFilePtr), the run flags cleared, the include folders set,
// RunSpice called. Without a log (it cannot be created) the run goes on when logRequired is
// false, else nothing starts (kNoLog). Anything but kStarted leaves *logPtr null.
RunStart StartDocumentRun(SpiceOwner* owner, const std::string& netlist, const std::string& raw,
                          const std::string& log, bool logRequired, FILE** logPtr);

// A run of the netlist that has just started and plots (its analysis gives waveforms) brings
// the open waveform window of its data file forward, whatever its analysis: a transient's
// live plotting starts later, the other analyses show their data only at their end.
void ShowWaveformsOfRun(const std::string& netlist, const std::string& raw);

// The status text of the run as it stands ("" without a status function).
std::string CurrentRunStatus();

// Shows text in the status field, shortened with "..." to fit its width.
void ShowStatusText(QLabel* field, const std::string& text);

// Closes the run's log stream (and the simulator's, when it is the same).
void CloseRunLog(FILE** logPtr);

// A run's log stream whose document closed while the run went on: closed once it has ended.
void CloseLogWhenRunEnds(FILE* log);

// The owner leaves the simulator, whichever way it ends (closed or destroyed): the simulator
// no longer names it, a run it still owns is stopped and from then on answers nobody, and its
// log stream (*logPtr) is closed once the run has unwound.
void LeaveRun(SpiceOwner* owner, FILE** logPtr);

// The two questions of a running simulation, asked in a sheet on owner (made on first use);
// *pending keeps the message until the sheet ends, which answers it (1 continue, 2 stop).
void AskMissingModel(WarnMissingModel** sheet, QWidget* owner, WindowsMessage* message,
                     WindowsMessage** pending);
void AskUsingTempVar(WarnUsingTempVar** sheet, QWidget* owner, WindowsMessage* message,
                     WindowsMessage** pending);
// Ends the questions still open (the run they belong to has ended): nothing is answered.
void EndRunQuestions(WarnMissingModel* missing, WarnUsingTempVar* tempVar,
                     WindowsMessage** pending);

// Shows text in the dismissible alert sheet on owner (made on first use); without a person at
// the screen (alerts hooked) the text goes to the alert hook.
class DismissibleAlert;
void ShowDismissibleAlert(DismissibleAlert** sheet, QWidget* owner, const char* text);

// The simulation toolbar of a runnable document's window: Run, Stop and the (not yet built)
// control panel, then the search field at the right end.
struct SimulationToolbar {
    QToolButton* run;
    QToolButton* stop;
    QToolButton* tools;
    QLineEdit* search;
};
SimulationToolbar AddSimulationToolbar(QMainWindow* window, std::function<void()> onRun,
                                       std::function<void()> onHalt);
