// The corvena program.
#include "app/startup.h"
#include "spice/shared/run/runflags.h"

// The sanitizers check the memory at exit: under them the run frees everything.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVENA_ORDERLY_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(leak_sanitizer)
#define CORVENA_ORDERLY_EXIT 1
#endif
#endif

int main(int argc, char** argv) {
#ifndef CORVENA_ORDERLY_EXIT
    // A batch run is this process's only run.
    ProcessEndsAfterRun = 1;
#endif
    int status = CorvenaMain(argc, argv);
    // The run's files and the log are closed; its memory goes back with the process.
    if (RunMemoryLeft) EndProcessAfterRun(status);
    return status;
}
