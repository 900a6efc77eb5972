// Platform shims: the thread starter, the memory-exhaustion stop, the allocator's block size
// and stubs for services this platform does not have; and the file utilities that succeed
// where a plain open would not (read-only targets, missing directories).
#pragma once

#include <cstddef>
#include <cstdio>
#include <pthread.h>

// ---- Platform layer -------------------------------------------------------------------------

typedef pthread_t HANDLE;
typedef void* (*LPTHREAD_START_ROUTINE)(void*);

// Starts a POSIX thread with default attributes running routine(argument). The handle is
// stored through threadId (when not null) and returned; both are 0 on failure. security,
// stackSize and flags are ignored. The caller joins the thread (pthread_join).
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE routine,
                    void* argument, unsigned flags, HANDLE* threadId);

// Shows nothing; returns 0.
int MessageBox(...);

// Shows "Unable to allocate %lu byes." and ends the process with status -1. The text goes to
// OutOfMemoryNotify when one is installed (the windowed program shows an alert there), and
// always to the standard error stream. Safe on any thread; never returns.
[[noreturn]] void OutOfMemory(size_t size);
// Installed by the windowed program; called with the message before the process ends. Null
// by default (batch mode).
extern void (*OutOfMemoryNotify)(const char* message);

// The usable size of a block from malloc, as the allocator reports it.
size_t _msize(void* block);

// n as a plain decimal ("%d"), in a static buffer.
const char* MyStrFormatByteSize(unsigned n);

// Nothing is downloaded on this platform: null.
char* DownLoadAndOpenHttpFile(const char* address, int flag);
// Null.
void* FindOpenSchematic(const char* path);
// Does nothing.
void RefreashSplash();

// ---- Files ----------------------------------------------------------------------------------

// Creates the directory (mode 0777), its missing parents first when needed. Null, "" and "."
// do nothing; a trailing '\' is dropped. With a counter, every call raises it and nothing is
// done once it exceeds 500.
void TryToMakeDirectoryIfNotPresent(const char* path, int* counter);
// Opens for binary writing; retries after making the file writable (0644), then after
// creating the missing directories.
FILE* ForceFopenWB(const char* path);
// unlink; retried after making the file writable. Returns unlink's result.
int ForceDeleteFile(const char* path);
// Copies in blocks of 4096 bytes, opening the destination with ForceFopenWB. 1 on success,
// 0 on failure (unreadable source, destination not creatable, short write or failed close).
int CopyCreatingDirectories(const char* source, const char* destination);
// As CopyCreatingDirectories, but the destination is only retried after making it writable
// (no directories are made).
int CopyFileUtility(const char* source, const char* destination);
