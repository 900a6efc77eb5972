// The simulation server: one simulation at a time, on a thread of its own, for the document
// that owns the run.
//
// The simulator calls SendMessage (spice/shared/run/message.h) with a code and two arguments;
// the server performs the matching method of the owner on the main thread (through the call
// queue of foundation/mainthread.h), waits for it and returns its answer. For the two questions
// (missing model, temperature variable) the owner only opens its question and writes the
// answer into the message later; the simulation thread polls it every 100 ms. The GUI stops a
// run only through CancelSpiceRun.
#pragma once

#include "spice/shared/run/message.h"

#include <atomic>
#include <cstdint>
#include <thread>

// What the document that owns a run answers. Every method but ReceiveMessage runs on the main
// thread; an owner with nothing to do for a request leaves the answer 0.
class SpiceOwner {
public:
    virtual ~SpiceOwner() = default;
    // 1: live plotting starts; lResult = the points the viewer already holds.
    virtual void MarchInit(WindowsMessage* message) {}
    // 2: wParam points at lParam; lResult = the data set's point count afterwards.
    virtual void MarchUpdate(WindowsMessage* message) {}
    // 14 and 17: open the question and return; the answer (1 continue, 2 stop) is written
    // later with AnswerQuestion.
    virtual void WarnMissingModel(WindowsMessage* message) {}
    virtual void WarnUsingTempVar(WindowsMessage* message) {}
    // 15: pull the status text (StatusBarString).
    virtual void UpdateStatusBar() {}
    // 18: lParam the step's description text.
    virtual void DotStepUpdate(WindowsMessage* message) {}
    // 20: wParam a raw data set whose subcircuit pin currents are to be named.
    virtual void AnnotateSubcktPinNamesForCRawSimDataSet(WindowsMessage* message) {}
    // 33: the fast-access status changed.
    virtual void UpdateFastAccessStatus(WindowsMessage* message) {}
    // 28 (transient stop time) and every code the GUI does not act on: simulation thread.
    virtual LRESULT ReceiveMessage(int code, WPARAM wParam, LPARAM lParam) { return 0; }
    // The run ended (SpiceDone is 1 or -1).
    virtual void OnSpiceDone() {}
};

// Writes the answer of a question (codes 14 and 17) into its message; any thread.
void AnswerQuestion(WindowsMessage* message, LRESULT answer);

class SpiceServer {
public:
    // Starts a run of netlist into raw for owner: DoMarchWaves = 1, the paths and arguments
    // kept, the thread started. False when a path does not fit its 1024-character buffer.
    bool RunDeck(const char* netlist, const char* raw, SpiceOwner* owner);
    // The thread's body.
    void doSpice();

    char m_netList[1024] = {};
    char m_rawFile[1024] = {};
    const char* m_argv[4] = {};
    std::thread m_thread;
    std::atomic<SpiceOwner*> m_owner{nullptr};
    std::atomic<bool> m_executing{false};
};

// The one server, made on first use and kept for the life of the process.
extern SpiceServer* TheSPICEservice;

// 1 when the run was started; 0 while a run still executes; -1 when a path is too long (nothing
// starts). Resets GUIpause, makes the server on first use.
int RunSpice(SpiceOwner* document, const char* netlistPath, const char* rawPath);
// The server exists and its thread is executing.
bool SpiceIsInUse();
// The document owns the executing run.
bool IamRunningSPICE(SpiceOwner* document);
// The document no longer owns the run: from now on every request of the run is answered 0 and
// the run's end reaches nobody. Main thread; called after setting CancelSpiceRun.
void BowOutOfSPICE(SpiceOwner* document);
// Waits for the last run's thread to end and joins it (at quitting; tests). Main thread: keeps
// draining the main-thread calls while it waits.
void JoinSpiceThread();

// Called on the main thread after a run starts, so that the documents refresh their toolbars
// (Run buttons off); installed by the windowed program.
extern void (*SpiceRunStarted)();
// Shows a message in an application-modal alert on the main thread and returns when it is
// dismissed; installed by the windowed program. Without one the text goes to standard error.
extern void (*SpiceAlert)(const char* text);

// Answers a request of the simulation thread for the server's owner (installed as the
// simulator's message receiver).
LRESULT ServerReceiveMessage(int code, WPARAM wParam, LPARAM lParam);
