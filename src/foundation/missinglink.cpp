// Platform shims and the forced file operations.
#include "foundation/missinglink.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/miscutil.h"

// ---- Platform layer ---------------------------------------------------------------------------

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE routine, void* argument, unsigned,
                    HANDLE* threadId) {
    pthread_t t;
    if (!routine || pthread_create(&t, nullptr, routine, argument) != 0) t = 0;
    if (threadId) *threadId = t;
    return t;
}

int MessageBox(...) { return 0; }

void (*OutOfMemoryNotify)(const char* message) = nullptr;

void OutOfMemory(size_t size) {
    // Nothing here may allocate: the message is formatted on the stack and written with
    // write(2). Only the first thread to get here reports; the process ends either way.
    static std::atomic<bool> reported{false};
    char message[64];
    int n = snprintf(message, sizeof message, "Unable to allocate %lu byes.",
                     static_cast<unsigned long>(size));
    if (!reported.exchange(true)) {
        if (n > 0) {
            ssize_t ignored = write(STDERR_FILENO, message, static_cast<size_t>(n));
            ignored = write(STDERR_FILENO, "\n", 1);
            (void)ignored;
        }
        if (OutOfMemoryNotify) OutOfMemoryNotify(message);
        // Keep what the log and the raw file have buffered.
        fflush(nullptr);
    }
    _exit(-1);
}

size_t _msize(void* block) { return block ? malloc_usable_size(block) : 0; }

const char* MyStrFormatByteSize(unsigned n) {
    static thread_local char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", static_cast<int>(n));
    return buffer;
}

char* DownLoadAndOpenHttpFile(const char*, int) { return nullptr; }
void* FindOpenSchematic(const char*) { return nullptr; }
void RefreashSplash() {}

// ---- Files ------------------------------------------------------------------------------------

namespace {

// The parent directory of a path ("." when it has no '/', "/" for the root).
std::string ParentOf(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies in blocks of 4096 bytes; true when every byte was read and written.
bool CopyStream(FILE* in, FILE* out) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        if (fwrite(buffer, 1, n, out) != n) return false;
    return !ferror(in);
}

int CopyTo(const char* source, const char* destination, bool makeDirectories) {
    if (!source || !destination) return 0;
    FILE* in = fopen(source, "rb");
    if (!in) return 0;
    // Opening the destination for writing would empty the source itself.
    if (SameFile(source, destination)) {
        fclose(in);
        return 1;
    }
    FILE* out;
    if (makeDirectories) {
        out = ForceFopenWB(destination);
    } else {
        out = fopen(destination, "wb");
        if (!out) {
            chmod(destination, 0644);
            out = fopen(destination, "wb");
        }
    }
    if (!out) {
        fclose(in);
        return 0;
    }
    bool ok = CopyStream(in, out);
    fclose(in);
    // A failed close loses buffered data: it counts as a failed copy.
    if (fclose(out) != 0) ok = false;
    return ok ? 1 : 0;
}

}  // namespace

void TryToMakeDirectoryIfNotPresent(const char* path, int* counter) {
    if (!path || !*path) return;
    if (counter && ++*counter > 500) return;
    std::string p = path;
    if (p.back() == '\\') p.pop_back();
    if (p.empty() || p == ".") return;
    if (mkdir(p.c_str(), 0777) == 0 || errno == EEXIST) return;
    std::string parent = ParentOf(p);
    if (parent == p || parent == "." || parent == "/") return;
    TryToMakeDirectoryIfNotPresent(parent.c_str(), counter);
    mkdir(p.c_str(), 0777);
}

FILE* ForceFopenWB(const char* path) {
    if (!path || !*path) return nullptr;
    FILE* f = fopen(path, "wb");
    if (f) return f;
    chmod(path, 0644);
    if ((f = fopen(path, "wb"))) return f;
    int counter = 0;
    TryToMakeDirectoryIfNotPresent(ParentOf(path).c_str(), &counter);
    return fopen(path, "wb");
}

int ForceDeleteFile(const char* path) {
    int r = unlink(path);
    if (r == 0) return r;
    chmod(path, 0644);
    return unlink(path);
}

int CopyCreatingDirectories(const char* source, const char* destination) {
    return CopyTo(source, destination, true);
}

int CopyFileUtility(const char* source, const char* destination) {
    return CopyTo(source, destination, false);
}
