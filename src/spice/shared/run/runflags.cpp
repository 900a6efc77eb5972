/*
 * Gives the shared run flags their start values and adds two small services: sizing the machine's
 * memory and ending the process. PhysicalMemory returns 0 until InitMemoryStatistics has run.
 */
#include "spice/shared/run/runflags.h"

#include <cstdio>
#include <unistd.h>

#include <algorithm>

std::atomic<uint8_t> CancelSpiceRun{0};
std::atomic<uint8_t> PauseSpiceRun{0};
std::atomic<uint8_t> EscapeKeyHit{0};
std::atomic<uint8_t> SpiceIsEscapable{0};
std::atomic<int> GUIpause{0};
std::atomic<int> SpiceDone{0};

std::atomic<int> DoMarchWaves{0};
std::atomic<int> ReadingForMarching{0};
std::atomic<int> LockSpiceThreadData{0};
std::atomic<void*> ActiveRawDataSet{nullptr};
std::atomic<uint64_t> NumberPoints{0};

uint8_t DebugDotOp = 0;

uint8_t BatchMode = 0;
uint8_t ParseOnly = 0;
char* NetListOnlyLogPath = nullptr;
uint8_t ProcessEndsAfterRun = 0;
uint8_t RunMemoryLeft = 0;
FILE* LogFilePtr = nullptr;

std::atomic<void*> TheChartWindow{nullptr};

int Solver = 0;

int MaxMOSFETnodes = 4;

uint64_t MemoryStatistics[2] = {0, 0};

double PhysicalMemory() {
    return double(std::min(MemoryStatistics[0], MemoryStatistics[1]));
}

void InitMemoryStatistics() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, so the signs are tested before the unsigned casts. 4194304
    // pages of 4096 bytes give 17179869184.
    uint64_t bytes = (pages > 0 && pageSize > 0) ? uint64_t(pages) * uint64_t(pageSize) : 0;
    MemoryStatistics[0] = MemoryStatistics[1] = bytes;
}

void EndProcessAfterRun(int status) {
    // _exit does not flush stdio buffers, so pending output would be lost without this call.
    fflush(nullptr);
    _exit(status);
}
