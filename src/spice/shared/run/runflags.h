// Flags and handles that the interface and a simulation run share.
//
// One simulation runs at a time in the process, on the simulation thread (or on the only
// thread in batch mode). The interface writes a few of these words while the run polls them;
// those are atomics, so every read and write is a single untorn access with a defined order.
// Both solvers (double and extended precision) use these same globals.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

// Stop request: set by the interface (Halt, closing the running document or its waveform
// window), cleared by a document when it starts a run. Polled by the analyses, the Newton
// iteration, the operating-point strategies, parameter resolution and subcircuit expansion.
extern std::atomic<uint8_t> CancelSpiceRun;
// Pause request: while set the run waits in PauseSpiceThread. Only ever cleared.
extern std::atomic<uint8_t> PauseSpiceRun;
// Escape request of the operating-point strategies; cleared when a run starts.
extern std::atomic<uint8_t> EscapeKeyHit;
// The current phase may be cut short (its status text says so).
extern std::atomic<uint8_t> SpiceIsEscapable;
// Sets SpiceIsEscapable for a scope; the value it found there is put back at every way out
// of it, a fatal error that unwinds the run included, so that no later phase or run of the
// session starts with it.
class EscapableScope {
public:
    explicit EscapableScope(uint8_t value = 1) : saved_(SpiceIsEscapable.exchange(value)) {}
    ~EscapableScope() { SpiceIsEscapable = saved_; }
    EscapableScope(const EscapableScope&) = delete;
    EscapableScope& operator=(const EscapableScope&) = delete;

private:
    uint8_t saved_;
};
// Raised while the user holds a mouse button in a running plot; SendMessage waits while it is
// non-zero.
extern std::atomic<int> GUIpause;
// 0 running, 1 finished with usable results, -1 failed.
extern std::atomic<int> SpiceDone;

// Live plotting: 0 off, 1 requested, 2 marching.
extern std::atomic<int> DoMarchWaves;
// Non-zero while the writer hands points to the viewer.
extern std::atomic<int> ReadingForMarching;
// Raised by one by every reader of the raw file of a running simulation for the time of its
// read; the raw writer hands no points over while it is non-zero.
extern std::atomic<int> LockSpiceThreadData;
// The data set that live points are appended to (opaque here), or null.
extern std::atomic<void*> ActiveRawDataSet;
// Points the viewer already holds (answer to message 1).
extern std::atomic<uint64_t> NumberPoints;

// Set by the ".options debugop" keyword: a failed run still counts as finished.
extern uint8_t DebugDotOp;

// Batch run from the command line; batch run that only writes the expanded netlist.
extern uint8_t BatchMode;
extern uint8_t ParseOnly;
// Path of the parse-only output file (heap text), or null. While it is set the log stream is
// that file and the log writers write nothing.
extern char* NetListOnlyLogPath;
// Set by a program that ends as soon as its one run is over (the batch program). A run that
// ends without error then leaves the memory of its circuit and its run state to the operating
// system, once every output file is written and closed, and raises RunMemoryLeft; the program
// must then end the process without the static destructors (see EndProcessAfterRun).
extern uint8_t ProcessEndsAfterRun;
extern uint8_t RunMemoryLeft;
// Flushes every open stream and ends the process with the status, freeing nothing.
[[noreturn]] void EndProcessAfterRun(int status);

// The log stream opened by whoever starts the run (the document's .log file, in batch mode
// the .log file or the parse-only output), or null. The run's fatal-error line goes to it.
extern FILE* LogFilePtr;

// Handle of the window that follows the run (opaque; null in batch mode). Messages to a
// null window are dropped. The window side sets and clears it while the run reads it.
extern std::atomic<void*> TheChartWindow;

// 0 runs the double-precision simulator, 1 the extended-precision one.
extern int Solver;

// The most nodes a MOSFET card may carry (4; 7 with -SOI).
extern int MaxMOSFETnodes;

// Physical memory of the machine in bytes, both words set at start-up.
extern uint64_t MemoryStatistics[2];
// The smaller of the two MemoryStatistics figures, in bytes.
double PhysicalMemory();
// Fills MemoryStatistics from the system.
void InitMemoryStatistics();
