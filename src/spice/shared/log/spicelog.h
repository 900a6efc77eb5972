// The run's log, its step state, the trash list, the deck and variable destroyers, the
// status-text convention and the pause point.
//
// All of this is process-wide state of the one simulation that runs at a time; both solvers
// use it. The run entry resets it at the start of each run and of each step.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "spice/shared/log/spiceerror.h"

struct sCard;
struct variable;

// ---- Log ----------------------------------------------------------------------------------

// The log stream of the current run, or null for no log. The run entry copies LogFilePtr
// into it and clears it again when the run returns; the argument -q clears it.
extern FILE* cp_out;

// .step state of the current run, written only by the run entry. 0: not stepped. Bits:
// kStepStepped, kStepFirst, kStepInnerRestart (a later step at which the innermost sweep is
// back at its first value), kStepLast.
extern uint32_t StepState;
enum : uint32_t {
    kStepStepped = 1,
    kStepFirst = 2,
    kStepInnerRestart = 4,
    kStepLast = 8,
};
// Stepped and past its first step.
inline bool StepPastFirst() { return (StepState & 3) == 1; }
// Stepped and not yet at its last step.
inline bool StepBeforeLast() { return (StepState & 9) == 1; }

// Index of the current step (0 for the first; 0 throughout an unstepped run).
extern uint64_t CurrentStep;
// Number of steps of the run; 0 when not stepped.
extern int NdotSteps;

// Seconds of run time gathered before the last pause; added to the elapsed time in the run
// summary.
extern double AccumulatedSeconds;

// Log writers. Each writes nothing while NetListOnlyLogPath is set or cp_out is null; the
// formatted ones flush the stream instead of writing when the format is null. Numbers are
// formatted in the "C" locale. Write errors of the stream are ignored.
//
// Warnings and errors of the deck: not stepped, or on the first step.
void SpiceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Notes, listings, analysis results: not stepped, or on the first step.
void QuietSpiceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Warnings that can differ between steps: every step.
void SpiceLog2(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Notes of every step; flushes the stream after every call.
void QuietSpiceLog2(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The run summary: not stepped, or on the last step.
void QuietSpiceLog3(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text as it stands, leaving out every stretch from a byte 0xAB to the next byte 0xBB
// (both markers included): the marks that the expression compilers put around an offending
// token. Not stepped, or on the first step; a null text writes nothing.
void QuietSpiceLogII(const char* text);
// One character / one text, on every step.
void Putc(int c);
void Fputs(const char* text);

// ---- Warnings that repeat -----------------------------------------------------------------

// A warning that a model may give at every evaluation, named by its text. Due() tells
// whether this occurrence is to be logged: the first kLogged of a run (or as many as the
// warning says) are; later ones are only counted, and EndRepeatedWarnings logs once for each
// warning how many were left out. An occurrence that the log would not write (no log, a later
// step unless the warning is one of every step) is neither logged nor counted. Safe on the
// load threads; a warning is a static object of its caller's.
class RepeatedWarning {
public:
    static constexpr uint64_t kLogged = 20;

    explicit constexpr RepeatedWarning(const char* text, uint64_t logged = kLogged,
                                       bool everyStep = false)
        : text_(text), logged_(logged), everyStep_(everyStep) {}
    RepeatedWarning(const RepeatedWarning&) = delete;
    RepeatedWarning& operator=(const RepeatedWarning&) = delete;

    bool Due();
    const char* text() const { return text_; }
    // Occurrences counted in this run.
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    friend void EndRepeatedWarnings();
    friend void ResetRepeatedWarnings();
    const char* text_;
    const uint64_t logged_;
    const bool everyStep_;  // logged on every step, as SpiceLog2 and QuietSpiceLog2 log
    std::atomic<uint64_t> count_{0};
    // When it first came in this run, on a count that runs through the process: the summary
    // lists a run's warnings in the order they came in that run, whatever came before it.
    std::atomic<uint64_t> came_{0};
    std::atomic<bool> listed_{false};
    RepeatedWarning* next_ = nullptr;  // the list of warnings that have occurred
};
// Logs, for each warning and each repeated note (below) that was left out in this run, the
// text and how often it was left out, and starts the counts afresh. Called at the end of a
// run, also of a failed one.
void EndRepeatedWarnings();
// Starts every count afresh without logging (run start).
void ResetRepeatedWarnings();

// ---- Notes that repeat --------------------------------------------------------------------

// A note that a run may give again and again with the very same text (a card's note in every
// instance of its subcircuit): the first time the text comes in a run it is logged as
// QuietSpiceLog logs it; later times it is only counted, and EndRepeatedWarnings logs the
// note's first line and how often it was left out. True the first time, also when no log is
// open or the step writes none: what goes with the note (a question) is then due too.
bool QuietSpiceLogOnce(const char* text);
// Counts `times` more repetitions of a note that QuietSpiceLogOnce has already taken, as that
// many further calls with its text would.
void CountRepeatedNote(const char* text, long times);

// A text that a message echoes (a card, a value): as it stands up to kLongestEchoedText
// characters, a longer one cut there with "..." appended.
constexpr size_t kLongestEchoedText = 1000;
std::string EchoedText(const char* text);

// A pass that may run many times in a run (the temperature pass, at every point of a
// temperature sweep). While one lives, a text of SpiceLog or QuietSpiceLog that an earlier
// pass of the run has written is a repeated note: counted, not written. A pass writes every
// text the earlier ones did not, as often as it gives it. Passes nest: the outermost counts.
class RepeatedNotesPass {
public:
    RepeatedNotesPass();
    ~RepeatedNotesPass();
    RepeatedNotesPass(const RepeatedNotesPass&) = delete;
    RepeatedNotesPass& operator=(const RepeatedNotesPass&) = delete;
};

// ---- Trash list ---------------------------------------------------------------------------

// Allocations owned by the current step, freed together by FreeTrash. The array grows by
// doubling from 64 entries and always keeps a free slot after an append.
extern void** Trash;
extern int Ntrash;
extern int MaxTrashSize;

// Registers p (a block from malloc/tmalloc) and returns it; null is ignored.
void* AddTrash(void* p);
void AddTrash(void* p, void* q);
void AddTrash(void* p, void* q, void* r);
// Typed convenience: registers p and returns it with its own type.
template <typename T>
T* AddTrashT(T* p) {
    return static_cast<T*>(AddTrash(static_cast<void*>(p)));
}
// Moves a name (a block from malloc/tmalloc, freed here) into the step's name store and
// returns the stored copy, which lives until FreeTrash; null gives null. The store packs the
// names into large blocks, so that a name costs its bytes and not an allocation of its own.
// A stored name is never freed on its own: AddTrash ignores it, FreeTrashItem leaves it.
char* AddTrashName(char* name);
// Frees every distinct registered pointer once, and the name store, and empties the list.
void FreeTrash();
// Takes every occurrence of p out of the list and frees p once when it was there; a pointer
// that is not in the list is neither touched nor freed.
void FreeTrashItem(void* p);

// ---- Destroyers ---------------------------------------------------------------------------

// Frees every card of the chain with its text and error text; null is accepted.
void DestroyDeck(sCard* deck);
// Frees a chain of option variables with their names, string values and (recursively) list
// values; null is accepted.
void DestroyVars(variable* v);

// ---- Status text --------------------------------------------------------------------------

// A status function returns the text of the current phase, usually StatusBuffer after
// writing into it. The interface calls the installed one on its own poll while the run goes
// on, so a status function reads only plain counters and writes only StatusBuffer.
typedef char* (*StatusFunction)();
extern StatusFunction StatusBarString;
extern char StatusBuffer[1024];

// Installs a status function and asks the interface to refresh its status line; returns the
// function that was installed before, for the caller to put back.
StatusFunction InstallStatusBar(StatusFunction function);

// "<< Simulation Paused >>"
char* PausedStatusBar();
// "Reducing parameter expressions..."
char* resolvingingStatusBar();

// ---- Pause point --------------------------------------------------------------------------

// Called by the long analyses between points. Returns at once unless PauseSpiceRun is set;
// otherwise waits until it is cleared, showing the paused status, and keeps the paused time
// out of the run time.
void PauseSpiceThread();

// Worker hold and release of each solver (index Solver), called around a pause. Null: the
// solver's workers need nothing (they spin on their own job flags).
extern void (*SuspendWorkerThreads[2])();
extern void (*ResumeWorkerThreads[2])();
