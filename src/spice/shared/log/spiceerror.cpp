// The fatal-error path: one message, then an exception that only the run entry catches.
#include "spice/shared/log/spiceerror.h"

#include "foundation/numlocale.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

char SpiceErrMessage[1024] = "";
sUnwindTarget JmpBufEnv = {false};
void (*SpiceErrorResetCompression)() = nullptr;

namespace {
// Longest message kept whole; a longer one is cut there and "..." appended.
constexpr int kMaxErrMessage = 1000;
// Several device-evaluation threads of one pass may fail at once; each message is stored
// whole (the simulation thread rethrows one of them after the pass).
std::mutex ErrorMutex;
}  // namespace

void ArmJmpBuf() { JmpBufEnv.armed = true; }

void ClearJmpBuf() { JmpBufEnv.armed = false; }

bool IsValidJmpBuf() { return JmpBufEnv.armed; }

namespace {

// Stores the formatted message (an empty one for a null format); the caller unwinds.
void StoreMessage(const char* format, va_list args) {
    if (SpiceErrorResetCompression) SpiceErrorResetCompression();
    if (!format) {
        SpiceErrMessage[0] = '\0';
        return;
    }
    // Formatted apart first: an argument may be SpiceErrMessage itself.
    char text[kMaxErrMessage + 1];
    int length;
    {
        ScopedCNumericLocale c;
        // At most kMaxErrMessage characters are written; the result is the full length.
        length = vsnprintf(text, sizeof text, format, args);
    }
    if (length < 0) text[0] = '\0';  // an encoding error: no text to keep
    memcpy(SpiceErrMessage, text, strlen(text) + 1);
    if (length >= kMaxErrMessage) memcpy(SpiceErrMessage + kMaxErrMessage, "...", 4);
}

}  // namespace

void SpiceError(const char* format, ...) {
    if (!IsValidJmpBuf()) return;
    std::unique_lock<std::mutex> lock(ErrorMutex);
    va_list args;
    va_start(args, format);
    StoreMessage(format, args);
    va_end(args);
    throw SpiceUnwind();
}

void SpiceFatal(const char* format, ...) {
    std::unique_lock<std::mutex> lock(ErrorMutex);
    va_list args;
    va_start(args, format);
    StoreMessage(format, args);
    va_end(args);
    throw SpiceUnwind();
}

void SpiceInternalError(int number) {
    SpiceError("                       --- Internal Error %d ---\n"
               "Please report this problem with all required files to duplicate the crash\n"
               "to the e-mail address on the Help=>About Corvena IV dialog box\n",
               number);
}
