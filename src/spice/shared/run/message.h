// The simulator's one channel to the interface, and the process-wide stamping lock.
//
// The simulator never touches a window. It calls SendMessage on the simulation thread with a
// code and two arguments; the simulation server (when there is one and a document owns the
// run) performs the request for that document and returns its answer. In batch mode the
// window is null and every request is dropped with the answer 0.
#pragma once

#include <atomic>
#include <cstdint>

typedef int64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;

// One request of the simulation thread: its two arguments and the answer, all starting 0.
struct WindowsMessage {
    WPARAM wParam;
    LPARAM lParam;
    LRESULT lResult;
};

// Codes of the requests. The interface acts on 1, 2, 14, 15, 17, 18, 20, 28 and 33; the rest
// reach the owner's receiver on the simulation thread and are answered 0.
enum : int {
    kMsgMarchInit = 1,         // live plotting starts; answer: points already in the viewer
    kMsgMarchUpdate = 2,       // wparam point count, lparam address of the point records
    kMsgPointsReset = 3,
    kMsgEndPlot = 6,
    kMsgPastCleared = 11,      // wparam a text
    kMsgAnalysisStart = 13,    // wparam model name, lparam command word; answer 2 stops
    kMsgMissingModel = 14,     // answer 1 continue, 2 stop
    kMsgStatusBar = 15,        // refresh the status line from StatusBarString
    kMsgTempVarUsed = 17,      // answer 1 continue, 2 stop
    kMsgStepInfo = 18,         // lparam the step's description text
    kMsgAnnotatePins = 20,     // wparam a raw data set
    kMsgTranStopTime = 28,     // wparam the address of the transient stop time
    kMsgEndPlot2 = 29,
    kMsgFastAccessStatus = 33,
};

// What the simulation server installs to carry requests to the document that owns the run.
// Called on the simulation thread; returns the answer. Null: no server or no owner.
typedef LRESULT (*MessageReceiver)(int code, WPARAM wparam, LPARAM lparam);
void SetMessageReceiver(MessageReceiver receiver);
MessageReceiver GetMessageReceiver();

// Answers 0 at once when window is null or no receiver is installed. Otherwise waits in steps
// of 250 ms while GUIpause is non-zero, hands the request to the receiver and returns its
// answer; the answer to code 1 is also stored in NumberPoints. window is only tested: the
// request always goes to the run's owner.
LRESULT SendMessage(void* window, int code, WPARAM wparam, LPARAM lparam);

// The process-wide mutex that serialises the stamp-cache flushes of the load threads. Tries
// the lock, spinning a short while, then waits for it; gives up when CancelSpiceRun is set
// before it waits and returns false then. A caller that did not get the lock leaves the shared matrix alone and does not
// call UnLockMutex.
bool LockMutex();
void UnLockMutex();

// A short pause of a spinning thread that keeps the processor (the x86 pause instruction).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}
