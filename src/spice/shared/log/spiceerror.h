// Fatal-error path of a simulation run.
//
// SpiceError formats one message into SpiceErrMessage and unwinds to the run's entry by
// throwing SpiceUnwind, but only while a run has armed the unwind target; outside a run it
// returns and does nothing, so code that may also run outside a simulation must be ready
// to continue after it.
//
// The exception passes through the simulator's frames up to the run entry, which is the only
// place that catches it. Code in between that owns resources must release them on unwinding
// or register them on the trash list (spicelog.h). A worker thread never lets it escape: it
// catches it and hands the failure to the simulation thread.
#pragma once

#include <exception>

// Thrown by SpiceError while a run is armed; caught only by the run entry.
struct SpiceUnwind final : std::exception {
    const char* what() const noexcept override { return "simulation run unwound"; }
};

// The fatal-error text of the run, empty when there is none. At most 1003 characters are
// stored: a message of 1000 characters or more keeps its first 1000 followed by "...".
extern char SpiceErrMessage[1024];

// Formats the message and unwinds (does not return) while a run is armed; returns at once,
// changing nothing, when no run is armed. A null format empties SpiceErrMessage and unwinds:
// that is how a cancelled run ends.
void SpiceError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// SpiceError for code that only runs inside a simulation run and cannot go on after the
// failure: formats the message and unwinds, always. Reached outside an armed run (a fault of
// the caller) the unwind has no catcher and ends the program.
[[noreturn]] void SpiceFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// SpiceError with the internal-error text and the number.
void SpiceInternalError(int number);

// The unwind target of the run, shared by both solvers. The run entry arms it before any
// work and disarms it at every exit. Only the simulation thread arms or disarms it.
struct sUnwindTarget {
    bool armed;
};
extern sUnwindTarget JmpBufEnv;

// Arms the target (the run entry, at run start).
void ArmJmpBuf();
// Disarms the target.
void ClearJmpBuf();
// True while the target is armed.
bool IsValidJmpBuf();

// Called by SpiceError before it unwinds, when set: the raw writer installs the reset of its
// waveform-compression window for the current plot here.
extern void (*SpiceErrorResetCompression)();
