// Fatal-error path of a simulation run.
//
// SpiceError formats one message into SpiceErrMessage and unwinds to the run's entry by
// throwing SpiceUnwind, but only while a run has armed the unwind target; outside a run it
// returns and does nothing, so code that may also run outside a simulation must be ready
// to continue after it.
#pragma once

#include <exception>

// Thrown by SpiceError while a run is armed; caught only by the run entry.
struct SpiceUnwind final : std::exception {
    const char* what() const noexcept override { return "simulation run unwound"; }
};

void SpiceError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SpiceInternalError(int number);
