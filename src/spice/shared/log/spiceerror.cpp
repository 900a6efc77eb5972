// Minimal fatal-error path; the full log and unwind machinery lives beside it.
#include "spice/shared/log/spiceerror.h"

#include <cstdarg>
#include <cstdio>

void SpiceError(const char* format, ...) {
    (void)format;
}

void SpiceInternalError(int number) {
    SpiceError("                       --- Internal Error %d ---\n", number);
}
